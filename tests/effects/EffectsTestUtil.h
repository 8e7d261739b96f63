#pragma once
// What the effects tests draw into: a recording renderer that hands out named texture records and keeps
// every DrawPolygons and DrawScreenQuad call raw (vertex data as the caller laid it out, with the state,
// flags, sort mode and world matrix of the moment), plus the static ground they cast onto.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/collision/TCollisionMesh.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/TBuffer.h"
#include "library/render/TRender.h"
#include "tests/common/RecordingRender.h"
#include "tools/demogen/CollisionWriter.h"

namespace fxtest
{
struct NamedTexture : TTextureRecord
{
    std::string name;
};

class EffectsRender : public RecordingRender
{
public:
    struct PolygonCall
    {
        uint32_t format;
        int32_t count;
        uint32_t state;
        uint32_t renderFlags;
        int32_t sortMode;
        TTextureRecord* texture;
        Mat34 world;
        std::vector<uint32_t> words;  // the polygon data, whole
    };
    struct QuadCall
    {
        float x, y, depth, width, height;
        uint32_t format;
        uint32_t state;
        int32_t sortMode;
        TTextureRecord* texture;
        uint32_t colour[4];
        float uv[4][2];
    };

    EffectsRender()
    {
        Initialize(640, 480, 32);
        // P[0] = P[5] = 1: a view point (x, y, z) lands at (x / -z, y / -z).
        SetPerspective(1.0f, 2.0f, 2.0f, 0.2f, 200.0f);
        LookFrom(Vec3{0.0f, 0.0f, 0.0f});
    }

    bool software = false;
    std::vector<std::string> loads;
    std::vector<std::string> releases;
    std::vector<PolygonCall> polygonCalls;
    std::vector<QuadCall> quads;

    bool IsSoftware() override { return software; }
    TTextureRecord* LoadTexture(const char* name) override
    {
        loads.push_back(name);
        auto t = std::make_unique<NamedTexture>();
        t->refCount = 1;
        t->name = name;
        RegisterTexture(t.get(), int32_t(m_Textures.size()) + 1);
        m_Textures.push_back(std::move(t));
        return m_Textures.back().get();
    }
    void ReleaseTexture(TTextureRecord* record) override
    {
        RecordingRender::ReleaseTexture(record);
        releases.push_back(record ? static_cast<NamedTexture*>(record)->name : "");
    }
    static std::string NameOf(const TTextureRecord* record)
    {
        return record ? static_cast<const NamedTexture*>(record)->name : "";
    }

    void DrawPolygons(const void* data, int32_t count) override
    {
        PolygonCall c;
        c.format = GetVertexFormat();
        c.count = count;
        c.state = GetRequestedPair().flags;
        c.renderFlags = GetRenderFlags();
        c.sortMode = GetSortMode();
        c.texture = GetRequestedPair().texture;
        GetWorldMatrix(&c.world);
        // Counted polygons: walk the counts to find the end of the data; else triangles.
        const uint32_t* p = static_cast<const uint32_t*>(data);
        const size_t vertexWords = size_t(3 + vfmt_AttributeBytes(c.format) / 4);
        size_t words = 0;
        if (c.format & VFMT_COUNTED)
            for (int32_t i = 0; i < count; ++i)
                words += 1 + size_t(p[words]) * vertexWords;
        else
            words = size_t(count) * 3 * vertexWords;
        c.words.assign(p, p + words);
        polygonCalls.push_back(c);
    }
    void DrawScreenQuad(float x, float y, float depth, float width, float height, const void* corners) override
    {
        QuadCall q{x, y, depth, width, height, GetVertexFormat(), GetRequestedPair().flags, GetSortMode(),
                   GetRequestedPair().texture, {}, {}};
        // Colour and UV corners (the flare's format).
        const uint8_t* c = static_cast<const uint8_t*>(corners);
        for (int i = 0; i < 4; ++i)
        {
            std::memcpy(&q.colour[i], c + 12 * i, 4);
            std::memcpy(q.uv[i], c + 12 * i + 4, 8);
        }
        quads.push_back(q);
    }

    // The camera at eye looking down -z.
    void LookFrom(const Vec3& eye)
    {
        Mat34 view;
        view.SetIdentity();
        view.pos = eye * -1.0f;
        SetViewMatrix(view);
        FlushMatrices();
    }

private:
    std::vector<std::unique_ptr<NamedTexture>> m_Textures;
};

// The vertex i of a counted polygon starting at word `at`, for a format of `vertexWords` words a vertex.
inline Vec3 PolygonPoint(const std::vector<uint32_t>& words, size_t at, size_t i, size_t vertexWords)
{
    Vec3 v;
    std::memcpy(&v, &words[at + 1 + i * vertexWords], 12);
    return v;
}

inline float WordFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// A float's bits, as an event word holds them.
inline uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// An event payload of these words, little-endian, as the emitters write theirs.
inline std::vector<uint8_t> Payload(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// A static collision mesh of these polygons in the level's list for the life of the object.
class StaticGround
{
public:
    explicit StaticGround(const std::vector<TDemoCollisionPolygon>& polygons)
    {
        const std::vector<uint8_t> bytes = demo_WriteCollisionMesh(polygons);
        const TBuffer asset(bytes.data(), int32_t(bytes.size()));
        m_pCollision = std::make_unique<TStaticCollision>(new TCollisionMesh(asset, "test ground", nullptr));
    }

private:
    std::unique_ptr<TStaticCollision> m_pCollision;
};

// A closed box of polygons facing outwards.
inline std::vector<TDemoCollisionPolygon> BoxPolygons(const Vec3& lo, const Vec3& hi)
{
    const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                       {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3}, {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 7, 6, 2}};
    std::vector<TDemoCollisionPolygon> out;
    for (const auto& f : faces)
        out.push_back({0, {c[f[0]], c[f[1]], c[f[2]], c[f[3]]}});
    return out;
}
}  // namespace fxtest
