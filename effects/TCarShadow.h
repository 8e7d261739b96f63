#pragma once
// A vehicle's ground shadow: each frame it collects the static triangles under the vehicle, clips them
// below the vehicle's floor, maps the "CarShadow" texture onto them from the vehicle's box and heading,
// and draws them darkened by the shadow's intensity. Cars get theirs through g_pCarShadowFactory
// (InstallFactory, once at start-up); drones make their own.
#include <cstdint>

#include "library/math/MathTypes.h"
#include "library/scene/TCarShadow.h"

struct TTextureRecord;

// One corner of a shadow triangle as it is drawn: world position, colour, texture coordinates.
struct TShadowVertex
{
    Vec3 pos;
    uint32_t colour;
    float u, v;
};

// Triangles longer than this along an edge are halved so that the projected texture stays right.
constexpr float CARSHADOW_MAX_EDGE = 25.0f;
// How far the shadow may fall along the light.
constexpr float CARSHADOW_REACH = 10.0f;
// How many times the splitter halves one triangle at most.
constexpr int32_t CARSHADOW_SPLIT_DEPTH = 16;

class TCarShadow : public TCarShadowBase
{
public:
    // The vehicle's box in its own frame. A box whose maximum x or z is 0 (or whose scales are not
    // finite) leaves the texture mapping undefined: a fatal error.
    TCarShadow(const Vec3& boxMin, const Vec3& boxMax);
    ~TCarShadow() override;
    TCarShadow(const TCarShadow&) = delete;
    TCarShadow& operator=(const TCarShadow&) = delete;

    // Colour = the intensity (0..1) in the top byte, black.
    void SetIntensity(float i);
    // L: the direction the light travels; vehicle: the vehicle's frame (rows X, Y, Z, position).
    void Draw(const Vec3& L, const Mat34& vehicle);
    // The car's form: intensity and draw in one.
    void Draw(const Mat34& bodyMatrix, float intensity, const Vec3& down) override;

    // A shadow over the box of this centre and half extents.
    static TCarShadowBase* Create(const Vec3& boxCentre, const Vec3& boxHalfExtents);
    // The cars' factory, which makes its shadows through Create.
    static TCarShadowFactory& Factory();
    // Installs Factory() in g_pCarShadowFactory (start-up) / takes it out again (shutdown).
    static void InstallFactory();
    static void RemoveFactory();

    float m_uScale;
    float m_vScale;
    uint32_t m_Colour;
    TTextureRecord* m_pTexture;
    // World to shadow frame: a point's coordinates are its dot products with the rows (the two axes
    // across L, then L) plus the translation, which puts the vehicle's position at the origin.
    Mat34 m_Frame;
    AABox m_QueryBox;    // the world box the ground triangles are collected from
    Vec3 m_BoxMin;
    Vec3 m_BoxMax;

    // The splitter: drops a triangle off the texture or with a corner that is not finite, halves one
    // with an edge over CARSHADOW_MAX_EDGE (at most CARSHADOW_SPLIT_DEPTH times), draws the rest.
    void Submit(const TShadowVertex& a, const TShadowVertex& b, const TShadowVertex& c, int32_t depth);
};
