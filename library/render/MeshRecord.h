#pragma once
// Mesh records: static geometry with a bounding sphere and its own vertex format, converted once from
// a stored mesh into the run-time layout the renderer draws directly. The first word holds the type
// (top byte) and the element count (low 24 bits).
//
// Run-time layouts (32-bit words after the six-word header; colours packed ARGB with alpha 0xFF):
//   type 0, polygon list: per polygon n, face normal (3), n positions (3 each), then n attribute
//           records of normal (3), colour, u, v.
//   type 1, indexed triangles with per-corner attributes: V, V positions, then per triangle face
//           normal (3), three indices, three colours, three u, v pairs, three normals (24 words).
//   type 2, indexed coloured triangles: V, V vertices of position, colour, u, v, then 3n indices.
//   type 3, indexed lit triangles: V, V vertices of position, normal, colour, u, v, then 3n indices.
#include <cstdint>

enum : uint32_t
{
    MESH_POLYGONLIST = 0,
    MESH_INDEXEDCORNERS = 1,
    MESH_INDEXEDCOLOURED = 2,
    MESH_INDEXEDLIT = 3,
};

// Vertex formats of the four record types.
constexpr uint32_t MESH_FORMAT_POLYGONLIST = 79;     // counted, face normal, normal, colour, u, v
constexpr uint32_t MESH_FORMAT_INDEXEDCORNERS = 79;
constexpr uint32_t MESH_FORMAT_INDEXEDCOLOURED = 73;  // counted, colour, u, v
constexpr uint32_t MESH_FORMAT_INDEXEDLIT = 77;       // counted, normal, colour, u, v

// The per-draw cache of transformed vertices holds this many; indexed records may not have more.
constexpr uint32_t MESH_VERTEX_CACHE_SIZE = 2048;
// The most vertices one polygon of a polygon list may have (the clipper's limit).
constexpr uint32_t MESH_POLYGON_VERTICES_MAX = 128;

struct TMeshRecord
{
    uint32_t header;  // type << 24 | element count
    float centre[3];
    float radius;
    uint32_t format;
    // The data DrawMeshData reads follows here.

    uint32_t Type() const { return header >> 24; }
    uint32_t Count() const { return header & 0x00FFFFFFu; }
    const void* Data() const { return this + 1; }
    void* Data() { return this + 1; }
};
static_assert(sizeof(TMeshRecord) == 24);
