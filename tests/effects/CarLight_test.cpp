#include <gtest/gtest.h>

#include <memory>

#include "effects/TCarLight.h"
#include "tests/effects/EffectsTestUtil.h"

using fxtest::EffectsRender;

namespace
{
// Steps of 1/64 s keep the phase, the timer and the 15-per-second fade exact in binary.
constexpr float STEP = 1.0f / 64.0f;
constexpr float FADE_STEP = 15.0f / 64.0f;

class CarLightFixture : public ::testing::Test
{
protected:
    void SetUp() override { g_pRender = &render; }
    void TearDown() override { g_pRender = nullptr; }

    static void Run(TCarLight& light, int steps)
    {
        for (int i = 0; i < steps; ++i)
            light.Update(STEP);
    }

    EffectsRender render;
};

TEST_F(CarLightFixture, BlinkTimeline)
{
    TCarLight light(0xFFFF8822u, Vec3{1.0f, 0.5f, 2.0f});
    light.Blink();
    EXPECT_EQ(light.m_Mode, CARLIGHT_BLINKING);
    EXPECT_EQ(light.m_ModeTimer, 2.0f);

    // Steps after Blink, the intensity and the mode then. The cycle restarts at step 45 (phase 0.703)
    // and again at step 90; the two seconds run out after step 128 and the mode drops a step later.
    const struct
    {
        int step;
        float intensity;
        int32_t mode;
    } timeline[] = {
        {1, 0.0f, CARLIGHT_BLINKING},              // off lights stay at 0 through the dark part
        {22, 0.0f, CARLIGHT_BLINKING},             // phase 0.344
        {23, FADE_STEP, CARLIGHT_BLINKING},        // phase 0.359: rising
        {26, 4 * FADE_STEP, CARLIGHT_BLINKING},
        {27, 1.0f, CARLIGHT_BLINKING},             // full within 0.07 s of the turn
        {44, 1.0f, CARLIGHT_BLINKING},
        {45, 1.0f, CARLIGHT_BLINKING},             // phase past 0.7: back to 0
        {46, 1.0f - FADE_STEP, CARLIGHT_BLINKING},
        {49, 1.0f - 4 * FADE_STEP, CARLIGHT_BLINKING},
        {50, 0.0f, CARLIGHT_BLINKING},
        {129, 1.0f, CARLIGHT_BLINKING},            // timer -1/64, still blinking
        {130, 1.0f - FADE_STEP, CARLIGHT_OFF},
        {133, 1.0f - 4 * FADE_STEP, CARLIGHT_OFF},
        {134, 0.0f, CARLIGHT_OFF},
        {200, 0.0f, CARLIGHT_OFF},
    };
    int done = 0;
    for (const auto& t : timeline)
    {
        Run(light, t.step - done);
        done = t.step;
        EXPECT_FLOAT_EQ(light.m_Intensity, t.intensity) << "step " << t.step;
        EXPECT_EQ(light.m_Mode, t.mode) << "step " << t.step;
    }
}

TEST_F(CarLightFixture, SwitchOnShinesForTwoSecondsThenFades)
{
    TCarLight light(0xFFFF0000u, Vec3{0, 0, 0}, Vec3{1, 0, 0});
    light.SwitchOn();
    Run(light, 3);
    EXPECT_FLOAT_EQ(light.m_Intensity, 3 * FADE_STEP);
    Run(light, 126);  // step 129: timer past 0 but the mode holds one more step
    EXPECT_EQ(light.m_Mode, CARLIGHT_ON);
    EXPECT_EQ(light.m_Intensity, 1.0f);
    Run(light, 1);
    EXPECT_EQ(light.m_Mode, CARLIGHT_OFF);
    EXPECT_FLOAT_EQ(light.m_Intensity, 1.0f - FADE_STEP);
}

TEST_F(CarLightFixture, CopyStatePutsTwoLightsInStepButKeepsTheirIntensity)
{
    TCarLight left(0xFFFF8822u, Vec3{-1, 0, 2});
    TCarLight right(0xFFFF8822u, Vec3{1, 0, 2});
    left.Blink();
    Run(left, 30);
    right.CopyState(left);
    EXPECT_EQ(right.m_Mode, left.m_Mode);
    EXPECT_EQ(right.m_BlinkPhase, left.m_BlinkPhase);
    EXPECT_EQ(right.m_ModeTimer, left.m_ModeTimer);
    EXPECT_EQ(right.m_Intensity, 0.0f);
    Run(left, 20);
    Run(right, 20);
    EXPECT_EQ(right.m_BlinkPhase, left.m_BlinkPhase);
    EXPECT_EQ(right.m_Intensity, left.m_Intensity) << "both reach full brightness in the same cycle";
}

TEST_F(CarLightFixture, DrawPutsOneGlowPerPositionInTheVehicleFrame)
{
    // The vehicle turned a quarter about y (its X axis along world -z) and standing at (10, 0, 5).
    Mat34 vehicle;
    vehicle.SetIdentity();
    vehicle.rot.m[0][0] = 0.0f;
    vehicle.rot.m[0][2] = -1.0f;
    vehicle.rot.m[2][0] = 1.0f;
    vehicle.rot.m[2][2] = 0.0f;
    vehicle.pos = Vec3{10.0f, 0.0f, 5.0f};

    const struct
    {
        const char* what;
        bool two;
        int glows;
    } cases[] = {{"one position", false, 1}, {"two positions", true, 2}};
    for (const auto& c : cases)
    {
        render.polygonCalls.clear();
        auto made = c.two ? std::make_unique<TCarLight>(0x00FF8822u, Vec3{1, 2, 3}, Vec3{-1, 2, 3})
                          : std::make_unique<TCarLight>(0x00FF8822u, Vec3{1, 2, 3});
        TCarLight& light = *made;
        if (!c.two)
        {
            EXPECT_EQ(light.m_Light2.x, CARLIGHT_NO_POSITION);
            EXPECT_EQ(light.m_Light2.z, CARLIGHT_NO_POSITION);
        }
        light.Draw(vehicle);
        EXPECT_TRUE(render.polygonCalls.empty()) << c.what << ": a dark light draws nothing";

        light.SwitchOn();
        light.Update(STEP);
        light.Draw(vehicle);
        ASSERT_EQ(int(render.polygonCalls.size()), c.glows) << c.what;
        // p = (1, 2, 3): T + 1 X + 2 Y + 3 Z = (10 + 3, 2, 5 - 1).
        EXPECT_EQ(render.polygonCalls[0].world.pos.x, 13.0f);
        EXPECT_EQ(render.polygonCalls[0].world.pos.y, 2.0f);
        EXPECT_EQ(render.polygonCalls[0].world.pos.z, 4.0f);
        if (c.two)
        {
            EXPECT_EQ(render.polygonCalls[1].world.pos.z, 6.0f);
        }
        // Alpha truncate(0.234375 x 255) = 59; the colour's own bytes stay.
        EXPECT_EQ(light.m_Colour, 0x3BFF8822u);
        const EffectsRender::PolygonCall& glow = render.polygonCalls[0];
        EXPECT_EQ(glow.words[4], 0x3BFF8822u) << "the sprite's corners carry the colour";
        EXPECT_EQ(EffectsRender::NameOf(glow.texture), "FlaresFX");
        // The lower-left quarter of the sheet, at size 0.4 (corners 0.2 out).
        EXPECT_EQ(fxtest::WordFloat(glow.words[1]), -0.2f);
        EXPECT_EQ(fxtest::WordFloat(glow.words[5]), 0.0f);
        EXPECT_EQ(fxtest::WordFloat(glow.words[6]), 0.5f);
        EXPECT_EQ(fxtest::WordFloat(glow.words[6 + 6 * 2 - 1]), 0.5f);
    }
}

TEST_F(CarLightFixture, ReleaseGivesBackEveryTextureReferenceOnce)
{
    TCarLight light(0xFFFFFFFFu, Vec3{0, 0, 0});
    ASSERT_EQ(render.loads, std::vector<std::string>{"FlaresFX"});
    TTextureRecord* texture = light.m_pTexture;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->refCount, 2) << "the sprite holds a reference of its own";
    light.Release();
    EXPECT_EQ(light.m_pSprite, nullptr);
    EXPECT_EQ(light.m_pTexture, nullptr);
    EXPECT_EQ(render.releases, (std::vector<std::string>{"FlaresFX", "FlaresFX"})) << "the sprite's and the light's";
    EXPECT_EQ(texture->refCount, 0);
    light.Release();
    EXPECT_EQ(render.releases.size(), 2u) << "a second release does nothing";
}
}  // namespace
