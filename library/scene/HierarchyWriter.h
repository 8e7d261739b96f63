#pragma once
// Writers of what the hierarchy loader reads, for the tools that build assets: ".hie" descriptor
// texts, animator descriptors and stored meshes (one per asset or several in one ".mshs" file).
#include <cstdint>
#include <string>
#include <vector>

#include "library/math/MathTypes.h"

// A descriptor as the loader sees it, section by section.
struct THieWriteDesc
{
    struct Material
    {
        float values[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // Bit 0 two-sided (0x4), bit 1 environment map (0x8), bit 3 additive (0x20).
        int32_t flags = 0;
    };
    struct Matrix
    {
        Mat34 matrix;
        std::string name;  // animator descriptor asset; empty writes "NONE"
    };
    struct Range
    {
        float farDist = -1.0f;
        float nearDist = -1.0f;
    };
    struct Node
    {
        uint32_t kind = 0;
        int32_t index = 0;
        int32_t firstChild = -1;   // -1 writes no link
        int32_t nextSibling = -1;
    };

    // 0 writes no header (no lights, no bodies); 2 adds bodies, 3 lights and bodies.
    int32_t version = 0;
    std::vector<std::vector<float>> lights;  // ten values each
    std::vector<std::string> bodies;
    // Line sets: their count and either one combined ".lins" name or one name per set.
    int32_t lineSetCount = 0;
    std::vector<std::string> lineSetNames;
    std::vector<std::string> textures;
    std::vector<Material> materials;
    std::vector<Matrix> matrices;
    // Meshes: their count and either one combined ".mshs" name or one name per mesh.
    int32_t meshCount = 0;
    std::vector<std::string> meshNames;
    std::vector<Range> ranges;
    std::vector<Node> nodes;
};

// The descriptor text. Names may not hold a double quote; reals must be finite. Fatal otherwise.
std::string hie_WriteDescriptor(const THieWriteDesc& desc);

// One typed field of an animator descriptor.
struct THieAnimatorField
{
    char kind;  // 'I', 'F' or 'S'
    int32_t i;
    float f;
    std::string s;

    static THieAnimatorField Int(int32_t v) { return THieAnimatorField{'I', v, 0.0f, {}}; }
    static THieAnimatorField Float(float v) { return THieAnimatorField{'F', 0, v, {}}; }
    static THieAnimatorField Text(const std::string& v) { return THieAnimatorField{'S', 0, 0.0f, v}; }
};

// The animator descriptor of a named matrix: the subtype, then one key and value per field.
std::string hie_WriteAnimator(uint32_t subtype, const std::vector<THieAnimatorField>& fields);

// --- stored meshes --------------------------------------------------------------------------------
// Colours are given packed (0x00RRGGBB; alpha is not stored) and written as the channel floats that
// the mesh converter turns back into the same bytes. Bounding spheres are worked out from the
// positions.

struct THieMeshVertex
{
    Vec3 position;
    Vec3 normal;
    uint32_t colour;
    float u, v;
};

// Polygon list (type 0): each polygon has its own vertices; its face normal comes from the vertex
// order by the right-hand rule.
void hie_AppendPolygonListMesh(std::vector<uint8_t>& out, const std::vector<std::vector<THieMeshVertex>>& polygons);

// Indexed triangles with per-corner attributes (type 1).
struct THieMeshCorner
{
    int32_t index;
    uint32_t colour;
    float u, v;
    Vec3 normal;
};
struct THieMeshTriangle
{
    THieMeshCorner corners[3];
};
void hie_AppendIndexedCornerMesh(std::vector<uint8_t>& out, const std::vector<Vec3>& positions,
                                 const std::vector<THieMeshTriangle>& triangles);

// Indexed triangles over coloured vertices (type 2), or lit ones with their normals (type 3).
void hie_AppendIndexedVertexMesh(std::vector<uint8_t>& out, bool lit, const std::vector<THieMeshVertex>& vertices,
                                 const std::vector<int32_t>& indices);
