#pragma once
// Stateless geometric queries on the math value types: closest points, edge contacts, box inertia,
// bounding spheres, polygon normals and segment-plane intersection.
#include "library/math/MathTypes.h"

// Closest point of the segment a-b to p, written to closest; returns the squared distance.
float geom_ClosestPointOnSegment(const Vec3& a, const Vec3& b, const Vec3& p, Vec3* closest);

// Closest points of the edges P0-P1 and Q0-Q1.
// Returns 2 for parallel edges (nothing written) or when the squared distance exceeds reach;
// 1 when it exceeds contactTol but not reach; 0 for a contact, in which case secondOrNormal is
// overwritten by the unit normal from the first edge toward the second (or the normalised product
// of the edge directions when the edges meet).
int geom_ClosestPointsOfEdges(const Vec3& P0, const Vec3& P1, const Vec3& Q0, const Vec3& Q1, Vec3* pointOnFirst,
                              Vec3* secondOrNormal, float* distSq, float contactTol, float reach);

// Does the edge moving linearly from (A0, A1) to (B0, B1) over one step touch the fixed edge Q0-Q1?
// On contact writes the point (on the fixed edge, or on the moving edge at its start position when
// pointOnMoving is set), the unit normal (against the contact point's motion) and the step fraction.
bool geom_SweptEdgeEdge(const Vec3& A0, const Vec3& A1, const Vec3& B0, const Vec3& B1, const Vec3& Q0,
                        const Vec3& Q1, Vec3* contact, Vec3* normal, float* fraction, bool pointOnMoving);

// Inertia tensor of a solid box of the given size and mass, and its inverse.
void geom_BoxInertia(Mat33* inertia, Mat33* inverse, float sizeX, float sizeY, float sizeZ, float mass);

// Largest distance from centre to any of the points; 0 for none.
float geom_BoundingRadius(const Vec3& centre, const Vec3* points, int count);

// A small enclosing sphere by pattern search from the centre of the bounds. No points: zero sphere.
void geom_BoundingSphere(Vec3* centre, float* radius, const Vec3* points, int count);

// The smallest enclosing sphere, exactly (up to rounding), in expected linear time: the sphere the
// pattern search above approaches, for sets too large to search. The radius is measured again over
// the points, so that every point lies within it. No points: zero sphere.
void geom_MinimalSphere(Vec3* centre, float* radius, const Vec3* points, int count);

// Normal of a polygon by Newell's method; points running counter-clockwise seen from the side the
// normal points to. A degenerate polygon gives values that are not numbers.
void geom_NewellNormal(Vec3* normal, const Vec3* points, int count);

inline float geom_PlaneDistance(float x, float y, float z, float nx, float ny, float nz, float d)
{
    return nx * x + ny * y + nz * z + d;
}

// Intersection of the line through p0 and p1 with the plane (not limited to the segment); false and
// nothing written when the line is nearly parallel or both points lie on the plane.
bool geom_SegmentPlaneIntersect(float p0x, float p0y, float p0z, float p1x, float p1y, float p1z, float nx,
                                float ny, float nz, float d, Vec3* out);
