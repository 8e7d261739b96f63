// The turning display car: built from the demo car's descriptor, it fades toward its target a share
// of the remaining difference per drawn frame, snaps when close, is not drawn while all but
// invisible, stands where the tree put its node, and turns at a fixed rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/GarageDisplayCar.h"
#include "library/car/TCar.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/render/MeshRecord.h"
#include "library/render/api/TRenderProfile.h"
#include "library/scene/THierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tools/demogen/DemoCity.h"

namespace
{
// Counts the meshes drawn and the clears asked for, without drawing anything.
class CarRender : public RecordingRender
{
public:
    // Nothing reaches a screen. The count is all DrawFrame needs to tell a drawn frame from a
    // hidden one, and true reports the mesh as drawn.
    bool DrawMesh(const TMeshRecord*, uint32_t) override
    {
        ++meshes;
        return true;
    }
    void Clear(uint32_t flags) override
    {
        // Kept in call order, so a test can ask which clear came first.
        clears.push_back(flags);
        RecordingRender::Clear(flags);
    }
    int meshes = 0;
    std::vector<uint32_t> clears;
};

// The alpha byte of the first vertex of every mesh, read from the run-time layout of its type.
std::vector<uint32_t> VertexAlphas(const THierarchy& model)
{
    std::vector<uint32_t> alphas;
    for (int32_t i = 0; i < model.m_iMeshCount; ++i)
    {
        const TMeshRecord* mesh = model.m_ppMeshes[i];
        if (!mesh || mesh->Count() == 0)
            continue;
        const auto* words = static_cast<const uint8_t*>(mesh->Data());
        const auto word = [words](size_t index) {
            uint32_t w;
            std::memcpy(&w, words + index * 4, 4);
            return w;
        };
        // An offset in 32-bit words, not bytes; word() multiplies it by 4. The first two types
        // begin with a count that moves the colour further back. With a count of 2 a polygon list
        // has it at word 1+3+6+3 = 13, and with a count of 4 indexed corners have it at 1+12+3+3 =
        // 19.
        size_t colour = 0;
        switch (mesh->Type())
        {
        case MESH_POLYGONLIST: colour = 1 + 3 + 3 * size_t(word(0)) + 3; break;
        case MESH_INDEXEDCORNERS: colour = 1 + 3 * size_t(word(0)) + 3 + 3; break;
        case MESH_INDEXEDCOLOURED: colour = 1 + 3; break;
        case MESH_INDEXEDLIT: colour = 1 + 3 + 3; break;
        default: continue;
        }
        // Alpha is the top byte of the colour word: 0x0CFFFFFF gives 12.
        alphas.push_back(word(colour) >> 24);
    }
    return alphas;
}

bool AllEqual(const std::vector<uint32_t>& values, uint32_t value)
{
    for (uint32_t v : values)
        if (v != value)
            return false;
    // An empty list fails, so a model whose meshes were all skipped cannot pass an alpha check by
    // having nothing to compare.
    return !values.empty();
}
}  // namespace

class GarageDisplayCarTest : public ::testing::Test
{
protected:
    // The demo's files are written once for the suite; each test indexes them afresh.
    static void SetUpTestSuite()
    {
        s_pFolders = new TestGameFolders("bkn_display_car");
        std::string error;
        // A failure here does not stop the suite, so the result is kept and SetUp asserts it again
        // for each test.
        s_bWritten = demo_WriteFiles(s_pFolders->Root() + "/game", error) > 0;
        EXPECT_TRUE(s_bWritten) << error;
    }
    static void TearDownTestSuite()
    {
        delete s_pFolders;
        s_pFolders = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_bWritten);
        dbg_SetMessageBoxesSuppressed(true);
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        // The asset sources and the renderer are in place before the car is built from its
        // descriptor; TearDown takes them away in the opposite order, car first.
        hie_SetRender(&render);
        car = std::make_unique<GarageDisplayCar>(DEMO_CAR_DESCRIPTOR);
        ASSERT_NE(car->m_pCar->m_pHierarchy, nullptr);
    }
    void TearDown() override
    {
        car.reset();
        hie_SetRender(nullptr);
        AssetMgr_Destroy();
        dbg_SetMessageBoxesSuppressed(false);
    }
    // One drawn frame; true when the car's model was drawn.
    bool DrawFrame()
    {
        // Compares counts instead of resetting them, so calls can follow each other freely.
        const int before = render.meshes;
        car->Draw();
        return render.meshes > before;
    }

    static inline TestGameFolders* s_pFolders = nullptr;
    static inline bool s_bWritten = false;
    CarRender render;
    // Declared after render, so the guard puts the old renderer back before render itself is
    // destroyed. The profile and its guard follow the same order.
    ScopedGlobal<TRender*> useRender{g_pRender, &render};
    TRenderProfile profile;
    ScopedGlobal<TRenderProfile*> useProfile{g_pRenderProfile, &profile};
    std::unique_ptr<GarageDisplayCar> car;
};

TEST_F(GarageDisplayCarTest, FadeInCoversAShareOfTheRestPerFrameThenSnapsOpaque)
{
    EXPECT_STREQ(car->m_pCar->m_DescriptorName.c_str(), DEMO_CAR_DESCRIPTOR);
    EXPECT_FALSE(car->m_pCar->m_bRemote);
    THierarchy& model = *car->m_pCar->m_pHierarchy;

    // Already at 0.05 after the first frame: drawn at once, translucent.
    EXPECT_TRUE(DrawFrame());
    EXPECT_FLOAT_EQ(car->m_fAlpha, 0.05f);
    EXPECT_TRUE(model.m_bTranslucent);
    // 0.05 * 255 is 12.75, and the fraction is cut off: 12, not 13.
    EXPECT_TRUE(AllEqual(VertexAlphas(model), 12u)) << "the vertex alpha follows the fade: 0.05 of 255";

    // 0.95^90 is the first power at or under 0.01: the 91st frame snaps.
    for (int frame = 2; frame <= 90; ++frame)
        ASSERT_TRUE(DrawFrame()) << "frame " << frame;
    // After 90 frames about 0.0099 of the way is left, so alpha is near 0.9901. The tolerance
    // covers the rounding that 90 repeated float steps gather.
    EXPECT_NEAR(car->m_fAlpha, 1.0f - std::pow(0.95f, 90.0f), 1e-4f);
    EXPECT_LT(car->m_fAlpha, 1.0f);
    EXPECT_TRUE(model.m_bTranslucent);
    EXPECT_TRUE(DrawFrame());
    // Compared exactly, because the snap must land on the target itself and not merely near it.
    EXPECT_EQ(car->m_fAlpha, 1.0f);
    EXPECT_FALSE(model.m_bTranslucent);
    EXPECT_TRUE(AllEqual(VertexAlphas(model), 255u)) << "a finished fade leaves every vertex opaque";
}

TEST_F(GarageDisplayCarTest, FadeOutStopsDrawingBelowTheThresholdAndSnapsToZero)
{
    car->m_fAlpha = 1.0f;
    car->m_fTargetAlpha = 0.0f;
    // 0.95^76 is still above 0.02, 0.95^77 below it.
    for (int frame = 1; frame <= 76; ++frame)
        ASSERT_TRUE(DrawFrame()) << "frame " << frame;
    // Frame 77 brings alpha to about 0.0193, under the 0.02 limit: the fade goes on while the
    // model is no longer drawn.
    EXPECT_FALSE(DrawFrame());
    EXPECT_GT(car->m_fAlpha, 0.0f);
    // Ends when the fade snaps to exactly zero; a fade that only crept closer would keep this loop
    // running.
    while (car->m_fAlpha != 0.0f)
        ASSERT_FALSE(DrawFrame());
    EXPECT_FALSE(car->m_pCar->m_pHierarchy->m_bTranslucent);
    // The hidden model gets its opaque vertices back and does not keep the last faint alpha of the
    // fade.
    EXPECT_TRUE(AllEqual(VertexAlphas(*car->m_pCar->m_pHierarchy), 255u));
    EXPECT_FALSE(DrawFrame()) << "a car faded out stays hidden";
}

TEST_F(GarageDisplayCarTest, SlowerRateCoversLessOfTheRest)
{
    car->m_fFadeRate = 0.5f;
    DrawFrame();
    // Half of the way from 0 to 1, then half of the remaining 0.5: 0.5 + 0.25 = 0.75.
    EXPECT_FLOAT_EQ(car->m_fAlpha, 0.5f);
    DrawFrame();
    EXPECT_FLOAT_EQ(car->m_fAlpha, 0.75f);
}

TEST_F(GarageDisplayCarTest, StandsAtRestWhereTheTreePutItsNode)
{
    // Alpha already equals its target, so no fade takes part and the first frame draws the model.
    car->m_fAlpha = car->m_fTargetAlpha = 1.0f;
    TRigidBody& body = *car->m_pCar->m_pBody;
    // A speed the car must lose: the last check expects Draw to have set it to zero.
    body.m_velocity = Vec3{3.0f, 0.0f, 0.0f};
    Mat34 world;
    world.SetIdentity();
    world.RotateY(0.5f);
    world.pos = Vec3{4.0f, 2.0f, -7.0f};
    render.SetWorldMatrix(world);

    ASSERT_TRUE(DrawFrame());
    EXPECT_FLOAT_EQ(body.m_renderPose.pos.x, 4.0f);
    EXPECT_FLOAT_EQ(body.m_renderPose.pos.y, 2.0f);
    EXPECT_FLOAT_EQ(body.m_renderPose.pos.z, -7.0f);
    // A turn of 0.5 about y.
    EXPECT_NEAR(std::fabs(body.m_renderPose.q.y), std::sin(0.25f), 1e-5f);
    EXPECT_NEAR(std::fabs(body.m_renderPose.q.w), std::cos(0.25f), 1e-5f);
    EXPECT_EQ(body.m_velocity.x, 0.0f);
}

TEST_F(GarageDisplayCarTest, ClearsTheDepthFirstExceptOnTheSoftwareRenderer)
{
    car->m_fAlpha = car->m_fTargetAlpha = 1.0f;
    car->Draw();
    ASSERT_FALSE(render.clears.empty());
    EXPECT_EQ(render.clears.front(), 1u);

    render.clears.clear();
    // The same car and renderer object are used again, so the profile's current API alone must
    // decide whether Draw clears.
    profile.SetCurrentAPI(RENDER_API_SOFTWARE);
    car->Draw();
    EXPECT_TRUE(render.clears.empty());
}

TEST_F(GarageDisplayCarTest, TurnsAboutItsOwnYAxisAtItsRate)
{
    car->SetPosition(5.0f, 6.0f, 7.0f);
    car->Update(0.5f);
    // The spin is the turn of the latest update, not a running total: 1.2 radians a second gives
    // 0.6 for half a second, then 0.3 for a quarter.
    EXPECT_FLOAT_EQ(car->m_fSpin, 0.6f);
    car->Update(0.25f);
    EXPECT_FLOAT_EQ(car->m_fSpin, 0.3f);

    Mat34 m;
    car->GetMatrix(&m);
    Mat34 expected;
    expected.SetIdentity();
    // Both updates add up in the matrix: 0.6 + 0.3 = 0.9.
    expected.RotateY(0.9f);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_NEAR(m.At(row, col), expected.At(row, col), 1e-5f) << row << "," << col;
    EXPECT_EQ(m.pos.x, 5.0f) << "it turns in place";
    EXPECT_EQ(m.pos.z, 7.0f);
}
