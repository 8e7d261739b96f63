// The ticker and the pop-ups: wrapping, timing, duplicates, refusals and where they are drawn.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/core_hud/MessageRig.h"

using namespace msgtest;

namespace
{
// Flattens the waiting lines, in list order, to plain strings so a whole queue can be compared
// with one expected list. Times and serials are dropped here; tests that care about them read the
// TickerLines entries directly.
std::vector<std::string> LineTexts(const THudMessages& hud)
{
    std::vector<std::string> out;
    for (const TTickerLine* line : TickerLines(hud))
        out.push_back(line->text.c_str());
    return out;
}

// Puts a space after each word, the last one included, because the ticker keeps that trailing
// space in its stored lines ("next" is queued as "next "). Without it the expected lines would not
// match.
std::string Join(const std::vector<std::string>& words)
{
    std::string s;
    for (const std::string& w : words)
        s += w + " ";
    return s;
}
}  // namespace

TEST(HudTicker, WrapsWordsWhenTheRunningWidthReachesTheWrap)
{
    const std::string w40 = Letters(40, 'x');  // 400 px: under the wrap on its own
    const std::string w41 = Letters(41, 'y');  // 410 px: over it
    // Ten letters count as 100 px. Put after w40, the running width goes from 400 to 500 and the
    // word moves to a second line.
    const std::string w10 = Letters(10, 'q');
    // The running width adds up the words without their spaces: four words of 100 px count as 400
    // and stay together, though they are drawn 440 px wide. With eleven words, the fifth reaches
    // 500 and is carried to line two; that line then counts 100 to 400 for words six to nine, and
    // the tenth reaches 500 again, which gives lines of 4, 5 and 2 words.
    const struct
    {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"four words of 100 px fit", Words(4), {Words(4) + " "}},
        {"the fifth reaches 500 and starts line two", Words(5), {Words(4) + " ", Letters(10, 'e') + " "}},
        // The carried word's width is not counted: line two takes five words before it wraps.
        {"three lines of 4, 5 and 2 words", Words(11),
         {Words(4) + " ", Join({Letters(10, 'e'), Letters(10, 'f'), Letters(10, 'g'), Letters(10, 'h'),
                                Letters(10, 'i')}),
          Join({Letters(10, 'j'), Letters(10, 'k')})}},
        {"400 then 10 reaches 410", w40 + " " + w10, {w40 + " ", w10 + " "}},
        {"runs of spaces make no empty words", "  ab   cd ", {"ab cd "}},
        // Kept as the system has always done it: a first word wider than the wrap gives an empty
        // first line, and the message counts two lines.
        {"a first word wider than the wrap leaves an empty first line", w41, {"", w41 + " "}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MessageRig rig;
        rig.hud->AddTickerMessage(c.text.c_str());
        EXPECT_EQ(LineTexts(*rig.hud), c.lines);
        const std::vector<const TTickerLine*> lines = TickerLines(*rig.hud);
        const int k = int(lines.size());
        ASSERT_GT(k, 0);
        // The first line carries the time of the whole message, and it drains at as many times
        // real time as there are lines waiting. For k = 3 it holds 2 * 3 * 3 = 18 s, which three
        // lines use up in 6 s, or 2k seconds on screen.
        EXPECT_FLOAT_EQ(lines[0]->fTime, 2.0f * float(k * k));
        for (int i = 0; i < k; ++i)
        {
            // All lines cut from one message share its serial, which is what ties them together;
            // the first accepted message gets 1.
            EXPECT_EQ(lines[size_t(i)]->iSerial, 1);
            if (i > 0)
            {
                EXPECT_FLOAT_EQ(lines[size_t(i)]->fTime, 2.0f);
            }
        }
    }
}

TEST(HudTicker, AMessageOfKLinesAloneShowsForTwoKSeconds)
{
    const float dt = 0.125f;  // exact in binary: no rounding in the sums
    // Word counts picked to give one to four lines with the wrap at 4, 5, 5 words: 16 words split
    // into 4, 5, 5 and 2.
    const struct
    {
        int words;
        int lines;
    } cases[] = {{1, 1}, {6, 2}, {11, 3}, {16, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lines);
        MessageRig rig;
        rig.hud->AddTickerMessage(Words(c.words).c_str());
        ASSERT_EQ(int(TickerLines(*rig.hud).size()), c.lines);
        // For three lines this is 6 / 0.125 = 48 frames. After 47 the first line has used 47 *
        // 0.375 = 17.625 of its 18 s, so the message must still be whole. The two frames that
        // follow end one past the exact limit, and by then all its lines must have gone together.
        const int frames = int(2.0f * float(c.lines) / dt);  // 2k seconds of frames
        rig.Update(dt, frames - 1);
        EXPECT_EQ(int(TickerLines(*rig.hud).size()), c.lines) << "gone too early";
        rig.Update(dt, 2);
        EXPECT_TRUE(TickerLines(*rig.hud).empty()) << "still there after 2k seconds";
    }
}

TEST(HudTicker, LinesWaitingBehindDrainTheFirstMessageFaster)
{
    MessageRig rig;
    rig.hud->AddTickerMessage(Words(11).c_str());  // three lines: 18 s
    rig.hud->AddTickerMessage("next");
    ASSERT_EQ(TickerLines(*rig.hud).size(), 4u);
    const float dt = 0.125f;
    // Four lines waiting: 18 s at four times real time, 4.5 s.
    rig.Update(dt, 35);
    EXPECT_EQ(TickerLines(*rig.hud).size(), 4u);
    // At four times real time a frame takes 0.5 s, so 35 frames used 17.5 of the 18 s and the 36th
    // uses up the rest. The three lines leave at once and the waiting message moves to the front.
    rig.Update(dt, 2);
    const std::vector<const TTickerLine*> left = TickerLines(*rig.hud);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_STREQ(left[0]->text.c_str(), "next ");
    EXPECT_EQ(left[0]->iSerial, 2);
    // Only the first line of the list ever ages: the waiting message kept nearly its 2 s.
    EXPECT_GT(left[0]->fTime, 1.0f);
}

TEST(HudTicker, TheSameMessageTwiceInARowShowsOnce)
{
    MessageRig rig;
    rig.hud->AddTickerMessage("Checkpoint!");
    rig.hud->AddTickerMessage("Checkpoint!");
    // Duplicates are dropped by the update, not when they are added, so a frame has to run before
    // the count is checked.
    rig.Update(0.125f);
    ASSERT_EQ(TickerLines(*rig.hud).size(), 1u);
    // Serial 2 means the later copy is the one kept.
    EXPECT_EQ(TickerLines(*rig.hud)[0]->iSerial, 2);
    // Seventeen frames in all, 2.125 s, just over the life of a single line. Had both copies
    // stayed, the first would have taken 1 s at double speed and the second 2 s more, so the list
    // would not be empty yet.
    rig.Update(0.125f, 16);
    EXPECT_TRUE(TickerLines(*rig.hud).empty());

    // Two different messages both show, one after the other.
    rig.hud->AddTickerMessage("one");
    rig.hud->AddTickerMessage("two");
    rig.Update(0.125f);
    EXPECT_EQ(LineTexts(*rig.hud), (std::vector<std::string>{"one ", "two "}));
}

TEST(HudTicker, RefusedTextsAndModeZeroQueueNothing)
{
    MessageRig rig;
    rig.hud->AddTickerMessage(nullptr);
    rig.hud->AddTickerMessage("");
    rig.hud->AddPopupText(nullptr);
    rig.hud->AddTimeBonusPopup(0);
    EXPECT_TRUE(rig.hud->GetTickerLines().IsEmpty());
    EXPECT_TRUE(rig.hud->GetTextPopups().IsEmpty());
    EXPECT_TRUE(rig.hud->GetTimePopups().IsEmpty());
    // A refused text uses up no serial, so the next accepted message still gets 1.
    EXPECT_EQ(rig.hud->GetMessageSerial(), 0);

    rig.hud->SetMode(0);
    rig.hud->AddTickerMessage("dropped");
    rig.hud->AddPopupText("dropped");
    rig.hud->AddTimeBonusPopup(5);
    EXPECT_TRUE(rig.hud->GetTickerLines().IsEmpty());
    EXPECT_TRUE(rig.hud->GetTextPopups().IsEmpty());
    EXPECT_TRUE(rig.hud->GetTimePopups().IsEmpty());
    // The tallies are not the HUD's to refuse: the bonus screen waits on them.
    rig.hud->AddCreditTally("Bonus", 500, 0);
    EXPECT_EQ(rig.hud->GetTallies().Count(), 1);

    // Both non-zero modes accept messages. The same text counts twice here because no update runs
    // between the two calls to drop the duplicate.
    for (int mode : {1, 2})
    {
        rig.hud->SetMode(mode);
        rig.hud->AddTickerMessage("kept");
        rig.hud->AddPopupText("kept");
    }
    EXPECT_EQ(rig.hud->GetTickerLines().Count(), 2);
    EXPECT_EQ(rig.hud->GetTextPopups().Count(), 2);
}

TEST(HudPopups, TimeBonusTextsAndLifetimes)
{
    // Minutes appear only above +60: 60 stays "+60" while 61 becomes "+1:01", with the seconds
    // padded to two digits, and 3600 gives "+60:00" as there is no hours field. Negative amounts
    // stay in plain seconds, so INT_MIN prints in full. INT_MAX is 35791394 minutes and 7 seconds.
    const struct
    {
        int32_t seconds;
        const char* text;
    } cases[] = {
        {60, "+60"}, {61, "+1:01"}, {-90, "-90"}, {1, "+1"}, {-1, "-1"}, {-61, "-61"}, {3600, "+60:00"},
        {125, "+2:05"}, {INT_MIN, "-2147483648"}, {INT_MAX, "+35791394:07"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        MessageRig rig;
        rig.hud->AddTimeBonusPopup(c.seconds);
        EXPECT_EQ(PopupTexts(rig.hud->GetTimePopups()), std::vector<std::string>{c.text});
    }

    // Time pop-ups last 2 s and text pop-ups 1.5 s; every entry ages at once.
    MessageRig rig;
    rig.hud->AddTimeBonusPopup(10);
    rig.hud->AddTimeBonusPopup(20);
    rig.hud->AddPopupText("Bonus");
    rig.Update(0.125f, 11);  // 1.375 s
    EXPECT_EQ(rig.hud->GetTimePopups().Count(), 2);
    EXPECT_EQ(rig.hud->GetTextPopups().Count(), 1);
    // Steps of 0.125 add up exactly, so the twelfth frame lands on 1.5 s and the entry must go in
    // that very frame. A step such as 0.1 would leave the outcome to rounding.
    rig.Update(0.125f, 1);  // 1.5 s
    EXPECT_EQ(rig.hud->GetTextPopups().Count(), 0);
    rig.Update(0.125f, 3);  // 1.875 s
    EXPECT_EQ(rig.hud->GetTimePopups().Count(), 2);
    rig.Update(0.125f, 1);  // 2 s
    EXPECT_EQ(rig.hud->GetTimePopups().Count(), 0);
}

TEST(HudTickerDraw, LinesOfTheFirstMessageAreCentredOneUnderAnotherWithThePopupsBelow)
{
    const struct
    {
        int32_t width, height;
    } sizes[] = {{640, 480}, {1280, 960}, {320, 240}};
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(s.width);
        MessageRig rig(s.width, s.height);
        const float sx = float(s.width) / 640.0f, sy = float(s.height) / 480.0f;
        rig.hud->AddTickerMessage(Words(5).c_str());  // two lines: 440 and 110 px
        rig.hud->AddTickerMessage("later");
        rig.hud->AddTimeBonusPopup(61);
        rig.hud->AddPopupText("Nice");
        const std::vector<Text> texts = rig.Draw(HUD_LAYERS_IN_GAME);
        // Two lines of the first message and the two pop-ups. The second message waits its turn:
        // it is not drawn and takes no room above the pop-ups.
        ASSERT_EQ(texts.size(), 4u);
        const int32_t h = int32_t(float(FONT_B_HEIGHT) * sy);
        // Not capped: the message layers scale up with the viewport.
        EXPECT_EQ(texts[0].text, Words(4) + " ");
        // The line is centred in 640-wide units first, then scaled and cut to a whole pixel. The
        // 440 px are 44 characters, the trailing space included: x is 100 at 640 wide, 200 at 1280
        // and 50 at 320.
        EXPECT_FLOAT_EQ(texts[0].x, float(int32_t(float((640 - 440) / 2) * sx)));
        EXPECT_FLOAT_EQ(texts[0].y, float(int32_t(50.0f * sy)));
        EXPECT_FLOAT_EQ(texts[0].h, float(h));
        EXPECT_NEAR(texts[0].w, float(int32_t(440.0f * sx)), 0.01f);
        EXPECT_EQ(texts[1].text, Letters(10, 'e') + " ");
        EXPECT_FLOAT_EQ(texts[1].x, float(int32_t(float((640 - 110) / 2) * sx)));
        // The top margin and the line height are each cut to whole pixels before they are added,
        // whereas the pop-ups below add first and cut the sum. The order matters at sizes where
        // the scaled values are fractions.
        EXPECT_FLOAT_EQ(texts[1].y, float(int32_t(50.0f * sy) + h));
        EXPECT_EQ(texts[0].top, 0xFFFFFF00u);
        EXPECT_EQ(texts[0].bottom, 0xFFFF5500u);
        // The pop-ups go under the two lines: font A for the time, font B for the text.
        EXPECT_EQ(texts[2].text, "+1:01");
        EXPECT_FLOAT_EQ(texts[2].y, float(int32_t(80.0f * sy + float(2 * h))));
        EXPECT_FLOAT_EQ(texts[2].h, float(int32_t(float(FONT_A_HEIGHT) * sy)));
        EXPECT_EQ(texts[3].text, "Nice");
        EXPECT_FLOAT_EQ(texts[3].y, float(int32_t(110.0f * sy + float(2 * h))));
    }
}

TEST(HudTickerDraw, LayerBitsCaptionAndAutosaveNotice)
{
    MessageRig rig;
    rig.hud->AddTickerMessage("ticker");
    rig.hud->AddTimeBonusPopup(5);
    rig.hud->AddPopupText("popup");
    const struct
    {
        uint32_t layers;
        std::vector<std::string> texts;
    } cases[] = {
        {HUD_LAYER_TICKER, {"ticker "}},
        {HUD_LAYER_TIME_POPUP, {"+5"}},
        {HUD_LAYER_TEXT_POPUP, {"popup"}},
        {HUD_LAYER_TALLIES, {}},
        {HUD_LAYER_PAUSE, {"Paused"}},
        {HUD_LAYERS_IN_GAME, {"ticker ", "+5", "popup"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.layers);
        std::vector<std::string> drawn;
        // Drawing does not age or consume anything, so one rig serves all the cases. Comparing
        // whole lists also fixes the drawing order: ticker, time pop-up, text pop-up.
        for (const Text& t : rig.Draw(c.layers))
            drawn.push_back(t.text);
        EXPECT_EQ(drawn, c.texts);
    }

    // The caption takes the ticker's place while its switch is on and it has a text.
    rig.hud->SetCaption("Player 2 leads");
    std::vector<Text> texts = rig.Draw(HUD_LAYER_TICKER);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "ticker ");
    rig.hud->SetCaptionSwitch(true);
    texts = rig.Draw(HUD_LAYER_TICKER);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Player 2 leads");
    EXPECT_FLOAT_EQ(texts[0].y, 50.0f);
    // The switch is still on here; an empty caption alone is enough to bring the ticker back.
    rig.hud->SetCaption("");
    texts = rig.Draw(HUD_LAYER_TICKER);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "ticker ");

    // The autosave notice shows for 4 s whatever the bits.
    rig.hud->ShowAutosaveNotice("Progress saved");
    texts = rig.Draw(0);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Progress saved");
    EXPECT_FLOAT_EQ(texts[0].y, 420.0f);
    EXPECT_FLOAT_EQ(texts[0].x, float((640 - 140) / 2));
    // 31 frames make 3.875 s, so the notice is still up; the next one reaches 4 s exactly and
    // removes it.
    rig.Update(0.125f, 31);
    EXPECT_EQ(rig.Draw(0).size(), 1u);
    rig.Update(0.125f, 1);
    EXPECT_TRUE(rig.Draw(0).empty());
}

TEST(HudTickerDraw, PauseTextIsLaidOutOnTheWholeSurfaceAndTheViewportComesBack)
{
    MessageRig rig(800, 600);
    // A viewport smaller than the surface and off its corner, so a layout based on it would show.
    // The whole surface gives a scale of 800 / 640 = 1.25, hence x = 290 * 1.25 = 362.5, cut to
    // 362; the viewport would give 400 / 640 = 0.625.
    rig.render.SetViewport(100, 60, 400, 300);
    const std::vector<Text> texts = rig.Draw(HUD_LAYER_PAUSE);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Paused");
    const float sx = 800.0f / 640.0f, sy = 600.0f / 480.0f;
    EXPECT_FLOAT_EQ(texts[0].x, float(int32_t(float((640 - 60) / 2) * sx)));
    EXPECT_FLOAT_EQ(texts[0].y, float(int32_t(50.0f * sy)));
    EXPECT_FLOAT_EQ(texts[0].h, float(int32_t(20.0f * sy)));
    // The pause layer must leave the viewport as it found it, or whatever is drawn next would land
    // in the wrong area.
    TRenderRect vp;
    rig.render.GetViewport(&vp);
    EXPECT_EQ(vp.x, 100);
    EXPECT_EQ(vp.y, 60);
    EXPECT_EQ(vp.width, 400);
    EXPECT_EQ(vp.height, 300);
}

TEST(HudTicker, ABoundModeIsReadLive)
{
    MessageRig rig;
    int32_t displayMode = 2;
    rig.hud->SetMode(0);
    // The bound variable takes over from the mode set above, so the message is accepted although
    // the HUD's own mode is 0. It is read through the pointer at each call and must therefore
    // outlive the binding.
    rig.hud->BindMode(&displayMode);
    rig.hud->AddTickerMessage("shown");
    EXPECT_EQ(rig.hud->GetTickerLines().Count(), 1);
    displayMode = 0;  // the display cycled to off: no update in between
    rig.hud->AddTickerMessage("dropped");
    rig.hud->AddPopupText("dropped");
    rig.hud->AddTimeBonusPopup(3);
    // Switching off refuses new messages but leaves the line already queued in place.
    EXPECT_EQ(rig.hud->GetTickerLines().Count(), 1);
    EXPECT_TRUE(rig.hud->GetTextPopups().IsEmpty());
    EXPECT_TRUE(rig.hud->GetTimePopups().IsEmpty());
    rig.hud->BindMode(nullptr);
    EXPECT_EQ(rig.hud->GetMode(), 0);
}
