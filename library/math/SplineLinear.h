#pragma once
// Linear splines: the closed polylines a model hierarchy carries beside its meshes. The Bezier paths
// use their points as control points; the AI path network, the traffic drones and the path
// followers walk them segment by segment, so each one keeps its segment vectors, unit directions,
// lengths, total length and an enclosing sphere ready.
//
// Segment i runs from point i to point i + 1; the last one (index count - 1) closes the loop back
// to point 0 and is stored but not counted in the total length.
#include <cstdint>
#include <string>
#include <vector>

#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class SplineLinear
{
public:
    // Longest name a ".lins" record may carry; the record reader copies it into a work buffer of
    // this size plus the terminator.
    static constexpr int32_t LINS_NAME_MAX = 1023;
    // The least a ".lins" record that loads takes: name length, point count and one point.
    static constexpr int32_t RECORD_MIN_BYTES = 20;
    // Most points whose enclosing sphere is found by the pattern search; larger sets get the exact one.
    static constexpr int32_t SPHERE_SEARCH_MAX_POINTS = 256;

    SplineLinear();
    ~SplineLinear();
    SplineLinear(const SplineLinear&) = delete;
    SplineLinear& operator=(const SplineLinear&) = delete;

    // Reads one ".lins" record from [data, end) and builds the line set from it; returns the first
    // byte after the record. assetName only names the asset in the fatal error that a damaged record
    // raises (a name too long, or a record running past the end).
    const uint8_t* LoadFromMemory(const uint8_t* data, const uint8_t* end, const char* assetName);

    // Stores the name and builds the line set from the text asset of that name: a point count, then
    // x, y, z reals for each point ("#" comments allowed).
    void LoadFromAsset(const TString& name);

    // Builds the line set from count points. Consecutive equal points are dropped; a line set left
    // without points aborts the load.
    void Build(const Vec3* points, int32_t count);

    // Frees the arrays and clears the name: back to a line set that was never loaded.
    void Release();

    int32_t m_iCount;
    Vec3* m_pPoints;
    Vec3* m_pDirections;  // unit direction of each segment
    float* m_pLengths;    // length of each segment
    Vec3* m_pSegments;    // vector from each point to the next
    Vec3 m_Centre;
    float m_fRadius;
    float m_fRadiusSq;
    TString m_Name;
    float m_fLength;  // sum of all segments but the closing one
};

// Writers of what the readers above read, for the tools that build assets.
// Appends one ".lins" record (name length, name bytes, point count, points) to out.
void SplineLinear_WriteLins(std::vector<uint8_t>& out, const char* name, const Vec3* points, int32_t count);
// The text form of a line set: the count, then one "x y z" line of reals per point.
std::string SplineLinear_WriteText(const Vec3* points, int32_t count);
