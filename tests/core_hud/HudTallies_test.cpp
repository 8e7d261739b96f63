// The credit tallies: counting, their sounds, the pause after each line, the idle flag and the fast
// switch the bonus screen uses, the log line, and how they are drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/TempLog.h"
#include "tests/core_hud/MessageRig.h"

using namespace msgtest;

namespace
{
struct Step
{
    float time;
    uint32_t shown;
};

// Runs the tallies on a fine clock until they go idle (or the time runs out); the amounts the first
// tally showed, when, and when the idle flag came up.
struct CountRun
{
    std::vector<Step> steps;
    float idleAt = -1.0f;
};

CountRun Count(MessageRig& rig, float seconds)
{
    CountRun run;
    const float dt = 0.001f;
    uint32_t last = Tallies(*rig.hud)[0]->uShown;
    for (int i = 1; i <= int(seconds / dt); ++i)
    {
        rig.Update(dt);
        const uint32_t now = Tallies(*rig.hud)[0]->uShown;
        if (now != last)
            run.steps.push_back(Step{float(i) * dt, now});
        last = now;
        if (rig.hud->AreTalliesIdle())
        {
            run.idleAt = float(i) * dt;
            break;
        }
    }
    return run;
}
}  // namespace

TEST(HudTallies, CountUpInStepsWithAPingEachThenTheBellAndAPause)
{
    const struct
    {
        const char* name;
        bool fast;
        uint32_t target;
        std::vector<uint32_t> amounts;
    } cases[] = {
        {"2300", false, 2300, {500, 1000, 1500, 2000, 2300}},
        {"a round 500 rings at once", false, 500, {500}},
        {"501", false, 501, {500, 501}},
        {"fast 2300", true, 2300, {2000, 2300}},
        {"fast 6000", true, 6000, {2000, 4000, 6000}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MessageRig rig;
        rig.hud->SetTallyFastSwitch(c.fast);
        rig.hud->AddCreditTally("Race bonus", c.target, 0);
        const CountRun run = Count(rig, 5.0f);
        std::vector<uint32_t> amounts;
        for (const Step& s : run.steps)
            amounts.push_back(s.shown);
        EXPECT_EQ(amounts, c.amounts);

        const float period = c.fast ? 0.01f : 0.07f;
        const float pause = c.fast ? 0.05f : 0.5f;
        ASSERT_FALSE(run.steps.empty());
        EXPECT_NEAR(run.steps[0].time, period, 0.0025f);
        for (size_t i = 1; i < run.steps.size(); ++i)
            EXPECT_NEAR(run.steps[i].time - run.steps[i - 1].time, period, 0.0025f) << i;
        // After the bell the clock waits out the pause before the next step, which finds nothing.
        ASSERT_GT(run.idleAt, 0.0f);
        EXPECT_NEAR(run.idleAt - run.steps.back().time, pause + period, 0.0025f);

        const std::vector<Play> pings = PlaysOf(SAMPLE_PING);
        const std::vector<Play> bells = PlaysOf(SAMPLE_BELL);
        EXPECT_EQ(pings.size(), c.amounts.size());
        ASSERT_EQ(bells.size(), 1u);
        EXPECT_TRUE(PlaysOf(SAMPLE_BIG).empty());
        EXPECT_FLOAT_EQ(bells[0].volume, 0.5f);
        for (const Play& p : pings)
            EXPECT_FLOAT_EQ(p.volume, 0.5f);
        // The bell rings in the same step as the last ping.
        EXPECT_EQ(Plays().back().sample, SAMPLE_BELL);
        EXPECT_EQ(Plays()[Plays().size() - 2].sample, SAMPLE_PING);
    }
}

TEST(HudTallies, TitleAndHighlightedLinesShowAtOnceWithTheCrash)
{
    MessageRig rig;
    rig.hud->AddCreditTally("Results", HUD_TALLY_TITLE, 0);
    rig.hud->AddCreditTally("Total", 55250, 1);
    rig.hud->AddCreditTally("Later", 300, 0);
    const std::vector<TCreditTally*> t = Tallies(*rig.hud);
    rig.Update(0.08f);
    EXPECT_EQ(t[0]->uShown, HUD_TALLY_TITLE);
    EXPECT_EQ(t[1]->uShown, 0u) << "one tally changes per step";
    rig.Update(0.08f);
    EXPECT_EQ(t[1]->uShown, 55250u);
    EXPECT_EQ(t[2]->uShown, 0u);
    // No pause after a line shown at once: the next line counts on the next step.
    rig.Update(0.08f);
    EXPECT_EQ(t[2]->uShown, 300u);
    const std::vector<Play> big = PlaysOf(SAMPLE_BIG);
    ASSERT_EQ(big.size(), 2u);
    EXPECT_FLOAT_EQ(big[0].volume, 0.6f);
    EXPECT_EQ(PlaysOf(SAMPLE_PING).size(), 1u);
}

TEST(HudTallies, EachSampleRestartsOnItsOwnVoice)
{
    MessageRig rig;
    rig.hud->AddCreditTally("A", 1200, 0);
    rig.hud->AddCreditTally("B", 700, 0);
    rig.Update(0.08f, 40);
    const std::vector<Play> pings = PlaysOf(SAMPLE_PING);
    const std::vector<Play> bells = PlaysOf(SAMPLE_BELL);
    ASSERT_EQ(pings.size(), 5u);
    ASSERT_EQ(bells.size(), 2u);
    EXPECT_EQ(pings[0].handle, -1);
    EXPECT_EQ(bells[0].handle, -1) << "the bell has a voice of its own";
    for (size_t i = 1; i < pings.size(); ++i)
        EXPECT_EQ(pings[i].handle, pings[1].handle);
    EXPECT_GE(pings[1].handle, 100);
    EXPECT_GE(bells[1].handle, 100);
    EXPECT_NE(bells[1].handle, pings[1].handle);
    for (const Play& p : Plays())
        EXPECT_EQ(p.message, 1u);
}

TEST(HudTallies, IdleFlagComesOnlyFromAStepThatFoundNothing)
{
    MessageRig rig;
    EXPECT_FALSE(rig.hud->AreTalliesIdle());
    rig.Update(0.08f);
    EXPECT_TRUE(rig.hud->AreTalliesIdle()) << "nothing to count";
    rig.hud->AddCreditTally("Bonus", 1000, 0);
    EXPECT_FALSE(rig.hud->AreTalliesIdle());
    // Frames shorter than a step between the steps leave the flag as the last step set it.
    for (int i = 0; i < 200; ++i)
    {
        rig.Update(0.005f);
        if (Tallies(*rig.hud)[0]->uShown != 1000)
        {
            EXPECT_FALSE(rig.hud->AreTalliesIdle()) << i;
        }
    }
    EXPECT_EQ(Tallies(*rig.hud)[0]->uShown, 1000u);
    EXPECT_TRUE(rig.hud->AreTalliesIdle());
    // A tally added later clears it again.
    rig.hud->AddCreditTally("More", 10, 0);
    EXPECT_FALSE(rig.hud->AreTalliesIdle());
}

TEST(HudTallies, AmountsNearTheTopOfTheRangeStillFinish)
{
    for (bool fast : {false, true})
    {
        SCOPED_TRACE(fast);
        MessageRig rig;
        rig.hud->SetTallyFastSwitch(fast);
        rig.hud->AddCreditTally("Huge", 0xFFFFFFFEu, 0);
        TCreditTally* t = Tallies(*rig.hud)[0];
        t->uShown = 0xFFFFFFFEu - 10;
        rig.Update(0.08f);
        EXPECT_EQ(t->uShown, 0xFFFFFFFEu);
        EXPECT_EQ(PlaysOf(SAMPLE_BELL).size(), 1u);
    }
}

TEST(HudTallies, EveryTallyIsLogged)
{
    TempLog log;
    MessageRig rig;
    rig.hud->AddCreditTally("Results", HUD_TALLY_TITLE, 0);
    rig.hud->AddCreditTally("Race bonus", 25000, 0);
    rig.hud->AddCreditTally("Total", 55250, 1);
    rig.hud->AddCreditTally(nullptr, 7, 0);
    const std::string text = log.Text();
    const size_t a = text.find("tally: -1 \"Results\"\n");
    const size_t b = text.find("tally: 25000 \"Race bonus\"\n");
    const size_t c = text.find("tally: 55250 highlight \"Total\"\n");
    const size_t d = text.find("tally: 7 \"\"\n");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    ASSERT_NE(d, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
}

TEST(HudTalliesDraw, LinesAppearFromTheirFirstStepInTheirPlaceAndColours)
{
    MessageRig rig;
    rig.hud->AddCreditTally("Results", HUD_TALLY_TITLE, 0);
    rig.hud->AddCreditTally("Race bonus", 2300, 0);
    rig.hud->AddCreditTally("Total", 2300, 1);
    // Before any step: the title shows, amount lines at 0 do not.
    std::vector<Text> texts = rig.Draw(HUD_LAYER_TALLIES);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Results ");
    EXPECT_FLOAT_EQ(texts[0].x, float((640 - 80) / 2));
    EXPECT_FLOAT_EQ(texts[0].y, 20.0f);
    EXPECT_EQ(texts[0].top, 0xFFE1E700u);
    EXPECT_EQ(texts[0].bottom, 0xFFC53D01u);

    rig.Update(0.08f, 2);  // the title, then the first 500
    texts = rig.Draw(HUD_LAYER_TALLIES);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].text, "Race bonus ");
    EXPECT_FLOAT_EQ(texts[1].x, 50.0f);
    EXPECT_FLOAT_EQ(texts[1].y, 20.0f + 3.5f * 20.0f);
    EXPECT_EQ(texts[1].top, 0xFF6DE219u);
    EXPECT_EQ(texts[1].bottom, 0xFF008560u);
    EXPECT_EQ(texts[2].text, "500");
    EXPECT_FLOAT_EQ(texts[2].x, 640.0f - 150.0f);
    EXPECT_FLOAT_EQ(texts[2].y, texts[1].y);
    EXPECT_EQ(texts[2].top, 0xFF6DE219u);

    rig.Update(0.08f, 20);
    texts = rig.Draw(HUD_LAYER_TALLIES);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[2].text, "2300");
    EXPECT_EQ(texts[3].text, "Total ");
    EXPECT_FLOAT_EQ(texts[3].y, texts[1].y + 2.5f * 20.0f);
    EXPECT_EQ(texts[3].top, 0xFFE1E700u);
    EXPECT_EQ(texts[4].text, "2300");

    // At twice the reference size every place and size doubles.
    MessageRig big(1280, 960);
    big.hud->AddCreditTally("Race bonus", 700, 0);
    big.Update(0.08f);
    texts = big.Draw(HUD_LAYER_TALLIES);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_FLOAT_EQ(texts[0].x, 100.0f);
    EXPECT_FLOAT_EQ(texts[0].y, 40.0f);
    EXPECT_FLOAT_EQ(texts[0].h, 40.0f);
    EXPECT_FLOAT_EQ(texts[1].x, 1280.0f - 300.0f);
}

TEST(HudTalliesDraw, LongTextsBreakAfterFourHundredPixelsAndAreCutToTheBuffer)
{
    MessageRig rig;
    // Each word takes 110 px with its space: three fit under 400, the fourth goes below.
    rig.hud->AddCreditTally(Words(6).c_str(), HUD_TALLY_TITLE, 0);
    rig.hud->AddCreditTally("two\nlines", 900, 0);
    rig.Update(0.08f, 2);
    std::vector<Text> texts = rig.Draw(HUD_LAYER_TALLIES);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].text, Words(3) + " ");
    EXPECT_EQ(texts[1].text, Letters(10, 'd') + " " + Letters(10, 'e') + " " + Letters(10, 'f') + " ");
    EXPECT_FLOAT_EQ(texts[1].y, texts[0].y + 20.0f);
    // A newline separates words like a space.
    EXPECT_EQ(texts[2].text, "two lines ");

    // Texts longer than the HUD's buffer are cut, never written past it.
    MessageRig cut;
    cut.hud->AddCreditTally(Letters(3000, 'z').c_str(), 100, 0);
    cut.hud->AddCreditTally((Letters(30) + " " + Letters(3000, 'w')).c_str(), 100, 0);
    cut.Update(0.08f, 12);
    ASSERT_EQ(Tallies(*cut.hud)[1]->uShown, 100u);
    cut.Draw(HUD_LAYER_TALLIES);
    int zs = 0, ws = 0;
    for (const GlyphRender::Glyph& g : cut.render.glyphs)
    {
        zs += g.code == 'z';
        ws += g.code == 'w';
    }
    EXPECT_EQ(zs, HUD_TEXT_BUFFER - 1);
    EXPECT_EQ(ws, HUD_TEXT_BUFFER - 1);
}
