#pragma once
// Writers of the collision files the demo needs: convex shape blocks (alone, or behind the 32-byte
// rigid-body header of body assets) and static collision meshes with their box tree. The loaders in
// library/collision read what these write.
#include <cstdint>
#include <vector>

#include "library/math/MathTypes.h"

// A convex hull given by its corners and its faces; each face lists its corners counter-clockwise
// seen from outside, 3 to 8 of them. Normals, edges and the box are worked out by the writer.
struct TDemoHull
{
    std::vector<Vec3> vertices;
    std::vector<std::vector<int32_t>> faces;
};

// The shape block of the hull: box, no spheres, vertices, faces with their Newell normals, and every
// edge once with the normalised sum of the normals of the faces that share it. A face of fewer than 3
// or more than 8 corners, a corner out of range or an edge not shared by exactly two faces (the hull
// is not closed) is fatal.
std::vector<uint8_t> demo_WriteShapeBlock(const TDemoHull& hull);

// The rigid-body block: mass, dimensions, a reserved word and the centre of mass, then the shape block.
std::vector<uint8_t> demo_WriteBodyBlock(float mass, const Vec3& dimensions, const Vec3& centreOfMass,
                                         const std::vector<uint8_t>& shapeBlock);

// The box of the hull's corners (centre, half extents).
AABox demo_HullBox(const TDemoHull& hull);

// One convex polygon of a static mesh: its corners counter-clockwise about its outward normal, and its
// attribute word.
struct TDemoCollisionPolygon
{
    uint32_t attribute;
    std::vector<Vec3> corners;
};

// The mesh asset: corners shared between polygons are written once; one leaf per polygon, then the
// inner nodes of a tree that halves the leaves along the longest axis of their centres' box until one
// is left, then the root. Fatal for a polygon of fewer than 3 corners.
std::vector<uint8_t> demo_WriteCollisionMesh(const std::vector<TDemoCollisionPolygon>& polygons);
