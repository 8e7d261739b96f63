// The cut-scene typewriter: the text operations, the letter timers, how letters appear, wrap,
// scroll and fade, the "TYPE" clicks, the finished flag, and texts longer than the timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/foundation/Random.h"
#include "tests/core_hud/MessageRig.h"

using namespace msgtest;

namespace
{
// The letters (shadows left out) one typewriter frame drew.
std::vector<GlyphRender::Glyph> DrawLetters(MessageRig& rig, float dt)
{
    rig.render.glyphs.clear();
    rig.hud->DrawCutsceneText(dt);
    std::vector<GlyphRender::Glyph> letters;
    for (size_t i = 1; i < rig.render.glyphs.size(); i += 2)
        letters.push_back(rig.render.glyphs[i]);
    return letters;
}

const uint8_t kClampOff = 0;
const uint8_t kClampOn = 1;
}  // namespace

TEST(HudTypewriter, SetAndAppendTurnBackslashesIntoNewlines)
{
    const struct
    {
        const char* name;
        const char* first;  // given to SetCutsceneText, or null for nothing
        const char* append;
        std::string expected;
    } cases[] = {
        {"a backslash between two letters on an empty text", nullptr, "a\\b", "a\nb"},
        {"a word after a text without a newline gets one space", "Go", "now", "Go now"},
        {"after a newline nothing is put between", "Line\\", "next", "Line\nnext"},
        {"set turns every backslash", "a\\b\\\\c", nullptr, "a\nb\n\nc"},
        {"appending nothing changes nothing", "kept", nullptr, "kept"},
        {"a null text sets an empty one", nullptr, nullptr, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MessageRig rig;
        rig.hud->SetCutsceneText("old");
        rig.hud->SetCutsceneText(c.first);
        rig.hud->AppendCutsceneText(c.append);
        EXPECT_STREQ(rig.hud->GetCutsceneText().c_str(), c.expected.c_str());
    }
}

TEST(HudTypewriter, ResetSpacesTheLettersAndEmptiesTheTicker)
{
    MessageRig rig;
    rig.hud->AddTickerMessage("gone with the reset");
    rig.hud->SetCappedScale(0.5f, 0.75f);
    rnd_Seed(7);
    rig.hud->ResetCutsceneText();
    EXPECT_TRUE(rig.hud->GetTickerLines().IsEmpty());
    EXPECT_FALSE(rig.hud->IsCutsceneFinished());
    EXPECT_FLOAT_EQ(rig.hud->GetTypewriterStartY(), 120.0f * 0.75f);
    EXPECT_FLOAT_EQ(rig.hud->GetLetterTimer(0), 0.0f);
    float smallest = 1.0f, largest = 0.0f;
    for (int32_t i = 1; i < HUD_LETTER_TIMERS; ++i)
    {
        const float gap = rig.hud->GetLetterTimer(i - 1) - rig.hud->GetLetterTimer(i);
        smallest = std::min(smallest, gap);
        largest = std::max(largest, gap);
    }
    // 0.03 s apart plus a random delay of up to 0.06 s per letter.
    EXPECT_GE(smallest, 0.03f - 1e-3f);
    EXPECT_LE(largest, 0.09f + 1e-3f);
    EXPECT_GT(largest - smallest, 0.05f) << "the delays are random";
}

TEST(HudTypewriter, LettersTurnFromBlackToGreenOverAQuarterSecond)
{
    MessageRig rig;
    rig.hud->SetCutsceneText("ab");
    rnd_Seed(1);
    rig.hud->ResetCutsceneText();
    const float dueB = -rig.hud->GetLetterTimer(1);
    ASSERT_GE(dueB, 0.03f);
    const uint32_t expectedA[] = {0xFF000000u, 0xFF003300u, 0xFF006600u, 0xFF009900u, 0xFF00CC00u, 0xFF00FF00u};
    for (int frame = 0; frame < 6; ++frame)
    {
        SCOPED_TRACE(frame);
        const std::vector<GlyphRender::Glyph> letters = DrawLetters(rig, 0.05f);
        ASSERT_EQ(letters.size(), 2u);
        EXPECT_EQ(letters[0].code, 'a');
        EXPECT_EQ(letters[0].top, expectedA[frame]);
        // The second letter stays invisible until its timer has reached 0.
        if (float(frame) * 0.05f < dueB - 1e-4f)
        {
            EXPECT_EQ(letters[1].top, 0u);
        }
    }
    // Shadows: one pixel left and down, black with the letter's alpha.
    rig.render.glyphs.clear();
    rig.hud->DrawCutsceneText(0.05f);
    ASSERT_EQ(rig.render.glyphs.size(), 4u);
    EXPECT_EQ(rig.render.glyphs[0].top, 0xFF000000u);
    EXPECT_FLOAT_EQ(rig.render.glyphs[0].x, rig.render.glyphs[1].x - 1.0f);
    EXPECT_FLOAT_EQ(rig.render.glyphs[0].y, rig.render.glyphs[1].y + 1.0f);
    // The column's right edge is the viewport's; it is 200 px wide.
    EXPECT_FLOAT_EQ(rig.render.glyphs[1].x, 440.0f);
    EXPECT_FLOAT_EQ(rig.render.glyphs[1].y, 120.0f);
}

TEST(HudTypewriter, WordsWrapInTheColumnAndNewlinesStartLines)
{
    MessageRig rig;
    // Column 200 px: two words of 90 px with the space take 190; the third goes down.
    rig.hud->SetCutsceneText("aaaaaaaaa bbbbbbbbb ccc\\dd");
    rig.hud->ResetCutsceneText();
    const std::vector<GlyphRender::Glyph> letters = DrawLetters(rig, 0.01f);
    ASSERT_EQ(letters.size(), 23u);
    EXPECT_FLOAT_EQ(letters[0].x, 440.0f);
    EXPECT_FLOAT_EQ(letters[9].x, 540.0f);
    EXPECT_FLOAT_EQ(letters[9].y, 120.0f);
    EXPECT_EQ(letters[18].code, 'c');
    EXPECT_FLOAT_EQ(letters[18].x, 440.0f);
    EXPECT_FLOAT_EQ(letters[18].y, 120.0f + float(FONT_T_HEIGHT));
    EXPECT_EQ(letters[21].code, 'd');
    EXPECT_FLOAT_EQ(letters[21].x, 440.0f);
    EXPECT_FLOAT_EQ(letters[21].y, 120.0f + 2.0f * float(FONT_T_HEIGHT));
}

TEST(HudTypewriter, TypedLettersLowInTheColumnScrollItAndLettersFadeAtTheTop)
{
    MessageRig rig;
    g_pHudFrameClampSwitch = &kClampOff;
    // Thirty lines of one word each: the lower ones lie past 360.
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += Letters(5, char('a' + i % 26)) + "\\";
    rig.hud->SetCutsceneText(text.c_str());
    rig.hud->ResetCutsceneText();
    DrawLetters(rig, 0.0f);
    EXPECT_FALSE(rig.hud->IsTypewriterScrolling());
    DrawLetters(rig, 100.0f);  // everything due
    DrawLetters(rig, 1.0f);    // everything fully green
    EXPECT_TRUE(rig.hud->IsTypewriterScrolling());
    // 16 px a second once scrolling.
    const float before = rig.hud->GetTypewriterStartY();
    const std::vector<GlyphRender::Glyph> letters = DrawLetters(rig, 2.5f);
    EXPECT_FLOAT_EQ(rig.hud->GetTypewriterStartY(), before - 40.0f);
    ASSERT_EQ(letters.size(), 150u);
    for (const GlyphRender::Glyph& g : letters)
    {
        SCOPED_TRACE(g.y);
        uint32_t alpha = 255;
        if (g.y < 120.0f)
            alpha = uint32_t(std::clamp(int((g.y - 60.0f) * 255.0f / 60.0f), 0, 255));
        EXPECT_EQ(g.top, (alpha << 24) | 0x0000FF00u);
    }
    EXPECT_EQ(letters[0].top >> 24, uint32_t(std::clamp(int((before - 40.0f - 60.0f) * 255.0f / 60.0f), 0, 255)));
}

TEST(HudTypewriter, ClicksAndTheFinishedFlag)
{
    MessageRig rig;
    rig.hud->SetCutsceneText("ab");
    rnd_Seed(3);
    rig.hud->ResetCutsceneText();
    // The finish timer is due 1 s after the slot after the last letter.
    const float finishDue = 1.0f - rig.hud->GetFinishTimer();
    EXPECT_GE(finishDue, 1.06f - 1e-3f);
    EXPECT_LE(finishDue, 1.18f + 1e-3f);
    float t = 0.0f;
    while (t + 0.01f < finishDue - 0.005f)
    {
        rig.hud->DrawCutsceneText(0.01f);
        t += 0.01f;
    }
    EXPECT_FALSE(rig.hud->IsCutsceneFinished());
    rig.hud->DrawCutsceneText(0.02f);
    EXPECT_TRUE(rig.hud->IsCutsceneFinished());

    // A letter whose timer crosses 0 clicks half the time, on one voice, quietly.
    MessageRig many;
    many.hud->SetCutsceneText(Letters(400).c_str());
    rnd_Seed(5);
    many.hud->ResetCutsceneText();
    for (int i = 0; i < 400; ++i)
        many.hud->DrawCutsceneText(0.08f);
    const std::vector<Play> clicks = PlaysOf(SAMPLE_TYPE);
    EXPECT_GT(clicks.size(), 120u);
    EXPECT_LT(clicks.size(), 280u);
    ASSERT_FALSE(clicks.empty());
    EXPECT_EQ(clicks[0].handle, -1);
    for (size_t i = 1; i < clicks.size(); ++i)
        EXPECT_EQ(clicks[i].handle, clicks[1].handle);
    for (const Play& p : clicks)
        EXPECT_FLOAT_EQ(p.volume, 0.2f);
}

TEST(HudTypewriter, TheFrameClampLimitsTheStep)
{
    const struct
    {
        const uint8_t* clamp;
        float expected;
    } cases[] = {{nullptr, 0.08f}, {&kClampOn, 0.08f}, {&kClampOff, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        MessageRig rig;
        g_pHudFrameClampSwitch = c.clamp;
        rig.hud->SetCutsceneText("a");
        rig.hud->ResetCutsceneText();
        const float finish = rig.hud->GetFinishTimer();
        rig.hud->DrawCutsceneText(1.0f);
        EXPECT_FLOAT_EQ(rig.hud->GetFinishTimer(), finish + c.expected);
        // With the last frame time THud::Update remembered.
        rig.hud->SetLastFrameTime(0.03f);
        rig.hud->DrawCutsceneTextLastFrame();
        EXPECT_FLOAT_EQ(rig.hud->GetFinishTimer(), finish + c.expected + 0.03f);
    }
}

TEST(HudTypewriter, TextsLongerThanTheTimersDrawWhatTheyHaveAndStillFinish)
{
    for (int letters : {HUD_LETTER_TIMERS - 1, HUD_LETTER_TIMERS, 5000})
    {
        SCOPED_TRACE(letters);
        MessageRig rig;
        g_pHudFrameClampSwitch = &kClampOff;
        rig.render.keepGlyphs = false;
        // Words of ten letters, so the column wraps as usual.
        std::string text;
        for (int i = 0; i < letters; ++i)
            text += (i % 10 == 9 && i + 1 < letters) ? "a " : "a";
        rig.hud->SetCutsceneText(text.c_str());
        rig.hud->ResetCutsceneText();
        // The finish comes after the last letter that has a timer.
        EXPECT_LT(rig.hud->GetFinishTimer(), rig.hud->GetLetterTimer(std::min(letters, HUD_LETTER_TIMERS) - 1) - 0.029f);
        int frames = 0;
        while (!rig.hud->IsCutsceneFinished() && frames < 100)
        {
            EXPECT_LT(rig.hud->GetFinishTimer(), 1.0f);
            rig.render.glyphCount = 0;
            rig.hud->DrawCutsceneText(20.0f);
            ++frames;
        }
        EXPECT_TRUE(rig.hud->IsCutsceneFinished());
        EXPECT_GE(rig.hud->GetFinishTimer(), 1.0f);
        // A letter and its shadow for each letter that has a timer, none for the rest.
        EXPECT_EQ(rig.render.glyphCount, 2 * std::min(letters, HUD_LETTER_TIMERS));
    }
}

TEST(HudTypewriter, TheColumnFollowsTheDisplaysCappedFactors)
{
    MessageRig rig(1280, 960);
    float sx = 1.0f, sy = 1.0f;
    rig.hud->BindCappedScale(&sx, &sy);
    rig.hud->SetCutsceneText("a");
    sy = 0.5f;
    rig.hud->ResetCutsceneText();
    EXPECT_FLOAT_EQ(rig.hud->GetTypewriterStartY(), 60.0f);
    sx = 0.5f;
    const std::vector<GlyphRender::Glyph> letters = DrawLetters(rig, 0.01f);
    ASSERT_EQ(letters.size(), 1u);
    // 200 px wide at the capped factor, against the viewport's right edge.
    EXPECT_FLOAT_EQ(letters[0].x, 1280.0f - 100.0f);
    EXPECT_FLOAT_EQ(letters[0].y, 60.0f);
}

TEST(HudTypewriter, ANewTextTypesOutAgainAndKeepsTheTicker)
{
    MessageRig rig;
    rig.hud->SetCutsceneText("ab");
    for (int i = 0; i < 40 && !rig.hud->IsCutsceneFinished(); ++i)
        rig.hud->DrawCutsceneText(0.05f);
    ASSERT_TRUE(rig.hud->IsCutsceneFinished());
    rig.hud->AddTickerMessage("still there");

    // A shorter text: its letters were shown before, yet it starts dark and finishes a second on.
    rig.hud->SetCutsceneText("c");
    EXPECT_FALSE(rig.hud->IsCutsceneFinished());
    EXPECT_FLOAT_EQ(rig.hud->GetLetterTimer(0), 0.0f);
    EXPECT_LT(rig.hud->GetLetterTimer(1), 0.0f);
    EXPECT_FALSE(rig.hud->GetTickerLines().IsEmpty());
    const std::vector<GlyphRender::Glyph> letters = DrawLetters(rig, 0.01f);
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_NE(letters[0].top, 0xFF00FF00u) << "not yet fully shown";
    EXPECT_FALSE(rig.hud->IsCutsceneFinished());
}
