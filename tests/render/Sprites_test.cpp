/*
 * Checks sprites and image quads by drawing them into a recording renderer and comparing the
 * polygons, render states and texture reference counts that result. Sprites take a texture record
 * the test already holds, and their polygons wait in the depth buckets until flushed. Image quads
 * instead find their texture by name through descriptors mounted from a temporary folder, and draw
 * at once. In both groups the reference counts show when a texture is taken, replaced and let go.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/render/font/Sprites.h"
#include "library/render/TTexture.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"

using namespace rendertest;

namespace
{
// A recorder whose LoadTexture hands out a fresh registered record per call.
class TextureRender : public RecordingRender
{
public:
    // Held by pointer so that a record keeps its address when the vector grows. Records stay until
    // the renderer goes, which lets a test read a count after the quad that used the texture is
    // destroyed.
    std::vector<std::unique_ptr<TTextureRecord>> records;
    std::vector<std::string> names;
    TTextureRecord* LoadTexture(const char* name) override
    {
        records.push_back(std::make_unique<TTextureRecord>(TTextureRecord{0, 1}));
        // The size is taken after the push, so the first load is registered as 11 and the second
        // as 12.
        RegisterTexture(records.back().get(), int32_t(records.size()) + 10);
        names.push_back(name);
        return records.back().get();
    }
};

// Counts the renderer's requests to prepare point lights.
class LightSpy : public TLightSetBase
{
public:
    int prepared = 0;
    void PrepareForObject(const TRenderMatrixBlock&) override { ++prepared; }
    uint32_t GetVertexColour(const Vec3&) override { return 0x00FFFFFFu; }
};

// The camera at the origin looking down -z with P[0] = P[5] = 1.
class Sprites : public ::testing::Test
{
protected:
    // With P[0] = P[5] = 1, the recorded x and y equal the view-space ones before the divide, and
    // w is the distance along -z. The tests can therefore state corners in plain scene units.
    void SetUp() override
    {
        render.Initialize(640, 480, 32);
        render.SetPerspective(1.0f, 2.0f, 2.0f, 0.2f, 200.0f);
        render.RegisterTexture(&texture, 7);
    }

    TextureRender render;
    // The one reference it starts with stands for the test's own hold, so a count of 2 means that
    // the sprite holds one too.
    TTextureRecord texture{0, 1};
    // Opposite corners of the texture window as u, v pairs: u runs from 0.25 to 0.75 and v from
    // 0.5 to 1.
    const float a[2] = {0.25f, 0.5f};
    const float b[2] = {0.75f, 1.0f};
};
}  // namespace

TEST_F(Sprites, SpriteIsAnUnlitCameraFacingSquareDrawnSorted)
{
    TSprite sprite;
    sprite.Init(render, &texture, a, b);
    EXPECT_EQ(texture.refCount, 2);

    LightSpy spy;
    // The spy is a local, so the global pointer has to be cleared again before this test returns;
    // that happens straight after the draw.
    g_pLightSet = &spy;
    // Fog, coloured light and sort mode 2 are set so that a draw which fails to restore any of
    // them is caught below.
    render.SetState(RSTATE_FOG);
    render.AddRenderFlags(RFLAG_COLOUREDLIGHT);
    render.SetSortMode(2);
    // Pending matrix work is flushed while coloured light is on, and the counter zeroed after it,
    // so a later count can come from the sprite alone.
    render.FlushMatrices();
    spy.prepared = 0;

    const uint32_t colour = 0x80FF4020u;
    // The size is the full edge, not half of it: 2 around the centre (1, 2) spans x from 0 to 2
    // and y from 1 to 3, as the corners below expect.
    sprite.Draw(Vec3{1.0f, 2.0f, -10.0f}, 2.0f, &colour);
    g_pLightSet = nullptr;

    EXPECT_EQ(spy.prepared, 0) << "drawn without coloured lighting";
    EXPECT_EQ(render.GetRenderFlags() & RFLAG_COLOUREDLIGHT, uint32_t(RFLAG_COLOUREDLIGHT)) << "the flag comes back";
    EXPECT_EQ(render.GetRenderFlags() & RFLAG_CAMERAFACING, 0u);
    EXPECT_EQ(render.GetSortMode(), 2);
    EXPECT_EQ(render.GetState(), uint32_t(RSTATE_FOG));
    EXPECT_EQ(render.GetStateStackDepth(), 0);
    EXPECT_EQ(render.GetMatrixStackDepth(), 0);

    EXPECT_TRUE(render.polygons.empty()) << "deferred into the depth buckets";
    EXPECT_EQ(render.GetDeferredCount(), 1);
    render.FlushSortedPolygons();
    ASSERT_EQ(render.polygons.size(), 1u);
    const RecordingRender::Polygon& p = render.polygons[0];
    EXPECT_EQ(p.state.flags, 149u);
    EXPECT_EQ(p.state.texture, &texture);
    ASSERT_EQ(p.vertices.size(), 4u);
    // Each row is x, y, u, v. The order starts at low x and low y and goes up first, with v
    // growing along with y.
    const float corners[4][4] = {{0.0f, 1.0f, 0.25f, 0.5f}, {0.0f, 3.0f, 0.25f, 1.0f}, {2.0f, 3.0f, 0.75f, 1.0f},
                                 {2.0f, 1.0f, 0.75f, 0.5f}};
    for (size_t i = 0; i < 4; ++i)
    {
        // Positions pass through the matrices and are compared with a tolerance; the texture
        // coordinates and colour must arrive unchanged.
        EXPECT_NEAR(p.vertices[i].x, corners[i][0], 1e-5f) << i;
        EXPECT_NEAR(p.vertices[i].y, corners[i][1], 1e-5f) << i;
        EXPECT_NEAR(p.vertices[i].w, 10.0f, 1e-5f) << i;
        EXPECT_EQ(p.vertices[i].u, corners[i][2]) << i;
        EXPECT_EQ(p.vertices[i].v, corners[i][3]) << i;
        EXPECT_EQ(p.vertices[i].colour, colour) << i;
    }
    sprite.Release();
}

TEST_F(Sprites, SpriteReferencesItsTextureOnce)
{
    // Across this test the count of the first texture goes 1, 2, 2, 1 and that of this one 1, 2,
    // 1.
    TTextureRecord other{0, 1};
    render.RegisterTexture(&other, 8);

    TSprite sprite;
    EXPECT_FALSE(sprite.Release()) << "nothing to release before Init";
    sprite.Init(render, &texture, a, b);
    EXPECT_EQ(texture.refCount, 2);
    sprite.Init(render, &texture, b, a);
    EXPECT_EQ(texture.refCount, 2) << "the same texture again takes no second reference";
    sprite.Init(render, &other, a, b);
    EXPECT_EQ(texture.refCount, 1) << "a new texture lets go of the old one";
    EXPECT_EQ(other.refCount, 2);

    EXPECT_TRUE(sprite.Release());
    EXPECT_EQ(other.refCount, 1);
    EXPECT_EQ(sprite.GetTexture(), nullptr);
    EXPECT_FALSE(sprite.Release()) << "the second release finds nothing";
    EXPECT_EQ(other.refCount, 1);

    // Without a texture there is nothing to draw and the renderer is left alone.
    const size_t states = render.appliedStates.size();
    const uint32_t colour = 0xFFFFFFFFu;
    sprite.Draw(Vec3{0, 0, -10}, 1.0f, &colour);
    // Flushed before the check, because a sprite waiting in the depth buckets would not yet show
    // in the polygon list.
    render.FlushSortedPolygons();
    EXPECT_TRUE(render.polygons.empty());
    EXPECT_EQ(render.appliedStates.size(), states);
}

// Mounts a folder with two texture descriptors of different shapes, so that width, height and
// replacement can be told apart.
class ImageQuads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("BKN_GAME_DIR", m_Dir.Path().c_str(), 1);
        setenv("BKN_USER_DIR", m_Dir.Path().c_str(), 1);
        WriteDescriptor("radar", 64, 32);
        WriteDescriptor("map2", 128, 256);
        ASSERT_TRUE(MountAssetFolder(m_Dir.Path()));

        render.Initialize(640, 480, 32);
        render.SetPerspective(1.0f, 2.0f, 2.0f, 0.2f, 200.0f);
    }
    void TearDown() override { AssetMgr_Destroy(); }

    // Writes assets/<name>.tx with two levels: for radar, a 64x32 image called "radar" and a 32x16
    // one called "radar_half". The distinct names let a test tell which level was loaded.
    void WriteDescriptor(const char* name, uint32_t w, uint32_t h)
    {
        TTexture t;
        t.SetName(name);
        ASSERT_TRUE(t.AddLevelImage(TEXIMG_RGBA32, w, h, name));
        ASSERT_TRUE(t.AddLevelImage(TEXIMG_RGBA32, w / 2, h / 2, (std::string(name) + "_half").c_str()));
        const TBuffer record = t.Write();
        // Points into the record, which therefore has to stay alive until the bytes are copied
        // into the vector.
        const uint8_t* bytes = record.GetData();
        m_Dir.Write(std::string("assets/") + name + ".tx", std::vector<uint8_t>(bytes, bytes + record.Size()));
    }

    // Both renderers' quads behave the same.
    std::vector<std::function<std::unique_ptr<TImageQuad>()>> Makers()
    {
        // Each call builds a fresh quad on the fixture's renderer. The lambdas hold this, so they
        // may be used only while the fixture lives.
        return {[this] { return std::unique_ptr<TImageQuad>(new TImageQuad_D3D(render)); },
                [this] { return std::unique_ptr<TImageQuad>(new TImageQuad_Soft(render)); }};
    }

    TempFolder m_Dir;
    TextureRender render;
};

TEST_F(ImageQuads, LoadTakesTheLargestSizeAndDrawsTheUnitSquare)
{
    for (auto& make : Makers())
    {
        // Drops what the previous maker's quad drew; otherwise the checks on an empty list and on
        // polygon 0 would see the earlier round.
        render.Clear();
        std::unique_ptr<TImageQuad> quad = make();
        quad->Draw();
        EXPECT_TRUE(render.polygons.empty()) << "nothing before Load";

        // Starting at -1 proves that Load writes both sizes.
        int32_t w = -1, h = -1;
        EXPECT_EQ(quad->Load("radar", &w, &h), 0);
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 32);
        EXPECT_EQ(quad->GetWidth(), 64);
        // The name is that of the 64x32 level, not "radar_half", which shows the larger one was
        // picked.
        EXPECT_EQ(render.names.back(), "radar");
        TTextureRecord* first = quad->GetTexture();
        ASSERT_NE(first, nullptr);

        // The caller's state and world matrix hold; the quad sets texture, sort mode and format.
        render.SetState(RSTATE_TWOSIDED | RSTATE_BLEND);
        render.SetWorldMatrix(Translation(0, 0, -5));
        render.SetSortMode(1);
        quad->Draw();
        ASSERT_EQ(render.polygons.size(), 1u);
        const RecordingRender::Polygon& p = render.polygons[0];
        EXPECT_EQ(p.state.flags, uint32_t(RSTATE_TWOSIDED | RSTATE_BLEND));
        EXPECT_EQ(p.state.texture, first);
        // Rows are x, y, u, v for a square of edge 1 around the origin. Here v grows downwards:
        // the top edge at y = 0.5 has v = 0.
        const float corners[4][4] = {{-0.5f, 0.5f, 0, 0}, {-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 1, 1}, {0.5f, 0.5f, 1, 0}};
        ASSERT_EQ(p.vertices.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(p.vertices[i].x, corners[i][0], 1e-6f);
            EXPECT_NEAR(p.vertices[i].y, corners[i][1], 1e-6f);
            EXPECT_NEAR(p.vertices[i].w, 5.0f, 1e-6f);
            EXPECT_EQ(p.vertices[i].u, corners[i][2]);
            EXPECT_EQ(p.vertices[i].v, corners[i][3]);
        }
        // The sort mode is not put back: the caller's 1 is now 0. A caller that relies on its own
        // mode has to set it again after drawing a quad.
        EXPECT_EQ(render.GetSortMode(), 0);
        EXPECT_EQ(render.GetVertexFormat(), uint32_t(VFMT_COUNTED | VFMT_UV));
        EXPECT_EQ(render.GetTexture(), nullptr) << "the caller's texture comes back";

        // A second image replaces the first texture and releases it.
        EXPECT_EQ(quad->Load("map2", nullptr, nullptr), 0);
        EXPECT_EQ(quad->GetHeight(), 256);
        EXPECT_EQ(first->refCount, 0);
        TTextureRecord* second = quad->GetTexture();
        ASSERT_NE(second, first);
        quad.reset();
        EXPECT_EQ(second->refCount, 0) << "released with the quad";
    }
}

TEST_F(ImageQuads, MissingDescriptorIsTheAssetManagersError)
{
    TImageQuad_Soft quad(render);
    int32_t w = 0, h = 0;
    EXPECT_THROW(quad.Load("nothere", &w, &h), ErrorException);
    // After the failed load the quad can still be drawn and puts out nothing, just as before a
    // first Load.
    quad.Draw();
    EXPECT_TRUE(render.polygons.empty());
}
