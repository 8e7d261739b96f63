#pragma once
// Fixtures of the weather tests: a recording renderer that keeps each polygon draw with the state it
// was made in, and a temporary asset folder for the descriptions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "effects/Weather.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/math/TFrame.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/TempDir.h"

namespace weathertest
{
class WeatherRender : public RecordingRender
{
public:
    struct PolygonDraw
    {
        Mat34 world;
        uint32_t state;
        uint32_t renderFlags;
        uint32_t vertexFormat;
        int32_t sortMode;
        TTextureRecord* texture;
        int32_t count;
        std::vector<float> data;  // the first counted polygon: its count word's bits, then x y z u v
    };

    WeatherRender() { Initialize(640, 480, 32); }

    TTextureRecord* LoadTexture(const char* name) override
    {
        loads.push_back(name);
        texture.handle = 1;
        texture.refCount = 1;
        return &texture;
    }

    void DrawPolygons(const void* data, int32_t count) override
    {
        PolygonDraw d;
        GetWorldMatrix(&d.world);
        d.state = GetRequestedPair().flags;
        d.renderFlags = GetRenderFlags();
        d.vertexFormat = GetVertexFormat();
        d.sortMode = GetSortMode();
        d.texture = GetRequestedPair().texture;
        d.count = count;
        d.data.resize(TWeather::TEMPLATE_FLOATS);
        std::memcpy(d.data.data(), data, d.data.size() * sizeof(float));
        draws.push_back(d);
        RecordingRender::DrawPolygons(data, count);
    }

    std::vector<std::string> loads;
    std::vector<PolygonDraw> draws;
    TTextureRecord texture{};
};

// "kind count fall amplitude divisor R size", the order a description holds them.
inline std::string Description(int kind, int count, float fall, float amplitude, float divisor, float boxHalf,
                               float size)
{
    char text[256];
    std::snprintf(text, sizeof text, "// weather\n%d %d %.4f %.4f %.4f %.4f %.4f\n", kind, count, double(fall),
                  double(amplitude), double(divisor), double(boxHalf), double(size));
    return text;
}

class WeatherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rnd_Seed(1);
        g_pRender = &render;
    }
    void TearDown() override
    {
        g_pRender = nullptr;
        AssetMgr_Destroy();
    }

    // Writes the file below the folder's "assets\stuff" and indexes the folder again.
    void Put(const std::string& name, const std::string& text)
    {
        dir.Write("assets/stuff/" + name, text);
        ASSERT_TRUE(MountAssetFolder(dir.Path()));
    }

    // A camera standing at the point.
    static TFrame CameraAt(float x, float y, float z)
    {
        TFrame f;
        f.SetPosition(Vec3{x, y, z});
        return f;
    }

    // Every particle at the given place relative to the camera.
    static void PlaceAll(TWeather& w, const Vec3& at)
    {
        for (int32_t i = 0; i < w.GetCount(); ++i)
            w.GetParticles()[i].position = at;
    }

    WeatherRender render;
    TempDir dir{"bkn_weather"};
};
}  // namespace weathertest
