/*
 * Checks what the heads-up display draws, plays and releases by running it against a recording
 * renderer and reading the record back. A test typically sets the race, player, car, clock or
 * target state that the display reads, runs Update or DrawFrame, and then looks for quads by
 * texture and texts by string, font or position. Update moves timers and plays beeps, while
 * drawing turns the current state into quads, so tests of timed effects call them in a fixed
 * order. Text scales, played samples and the visibility flag are globals that outlast a single
 * frame, which is why some tests reset or clear them midway. Later groups add a network game
 * fixture, the renderer's own quad path and the functions that manage the level's display through
 * its global.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/hud/HudMessages.h"
#include "Network/NetGame.h"
#include "ai/PedManager.h"
#include "rules/PowerupManager.h"
#include "tests/common/QuietNetGame.h"
#include "tests/core_hud/HudFixture.h"
#include "vehicles/TCamera.h"

namespace
{
using namespace hudtest;

// Equals 1.2 / 256, a little over one texel on a 256-texel sheet. The dial test adds it to the top
// edge and takes it off the right and bottom edges; the left edge gets none.
constexpr float INSET = 0.0046875f;

// Releases are compared as differences because m_Render outlives the display and keeps counting.
// The eight names loaded on a hardware renderer must match eight releases; the software renderer
// adds HUD_soft, so nine.
TEST_F(HudTest, CreationLoadsTheTexturesAndLabelsAndDestructionReleasesThem)
{
    // The comparison is between whole vectors, so the loading order counts as well as the names.
    const std::vector<std::string> expected = {"HUD",       "revcounter", "Powerups1",    "Powerups2",
                                               "Powerups3", "Powerups4",  "Powerups5",    "MissionTarget"};
    std::vector<std::string> hudTextures(m_Render.loaded.begin() + 1 + 1, m_Render.loaded.end());  // after the fonts
    EXPECT_EQ(hudTextures, expected) << "no soft copy on a hardware renderer";
    EXPECT_EQ(m_pHud->GetMode(), 2);
    EXPECT_EQ(m_pHud->m_iCDTrackShown, -1);
    EXPECT_STREQ(m_pHud->GetLabel(HUD_LABEL_WOW).c_str(), "WOW!");
    EXPECT_STREQ(m_pHud->GetLabel(HUD_LABEL_HEALTH).c_str(), "Health");

    const int before = m_Render.releasedTextures;
    m_pHud.reset();
    EXPECT_EQ(m_Render.releasedTextures - before, 8);

    // The flag has to be set before MakeHud, since the display decides on the soft copy while it
    // is being created.
    m_Render.software = true;
    m_Render.loaded.clear();
    MakeHud();
    EXPECT_NE(std::find(m_Render.loaded.begin(), m_Render.loaded.end(), "HUD_soft"), m_Render.loaded.end());
    const int soft = m_Render.releasedTextures;
    m_pHud.reset();
    EXPECT_EQ(m_Render.releasedTextures - soft, 9);
}

// The dial sheet is a grid of 80 x 55 cells that runs down the columns, four cells to a column.
// Cell 9 is therefore column 9 / 4 = 2 and row 9 % 4 = 1, with its left edge at 160 / 256 and its
// top at 55 / 256 plus the inset.
TEST_F(HudTest, TheDialShowsTheCellOfTheRevs)
{
    struct Case
    {
        float revs;
        int cell;
    };
    // One cell covers 860 revs: 859 is still cell 0, 860 is cell 1 and 4300 / 860 gives 5. The
    // result is held to 0..9, so 8600, which would be cell 10, stays on 9 and negative revs stay
    // on 0.
    const Case cases[] = {{8600.0f, 9}, {-5.0f, 0}, {0.0f, 0}, {859.0f, 0}, {860.0f, 1}, {4300.0f, 5}, {8500.0f, 9}};
    for (const Case& c : cases)
    {
        g_PlayerCar.revs = c.revs;
        DrawFrame();
        const auto dial = m_Render.QuadsOf("revcounter");
        ASSERT_EQ(dial.size(), 1u) << c.revs;
        const float u0 = float(80 * (c.cell / 4)) / 256.0f;
        const float v0 = float(55 * (c.cell % 4)) / 256.0f + INSET;
        EXPECT_FLOAT_EQ(dial[0].uv[0][0], u0) << c.revs;
        EXPECT_FLOAT_EQ(dial[0].uv[0][1], v0) << c.revs;
        EXPECT_FLOAT_EQ(dial[0].uv[2][0], u0 + 80.0f / 256.0f - INSET) << c.revs;
        EXPECT_FLOAT_EQ(dial[0].uv[2][1], float(55 * (c.cell % 4 + 1)) / 256.0f - INSET) << c.revs;
        EXPECT_FLOAT_EQ(dial[0].x, 14.0f);
        EXPECT_FLOAT_EQ(dial[0].w, 80.0f);
    }
}

// Speeds come in as m/s and are shown as km/h, so 20 becomes 20 x 3.6 = 72. Gear 0 is reverse, 1
// is neutral and higher gears show one less than their number.
TEST_F(HudTest, SpeedAndGearTexts)
{
    struct Case
    {
        float speed;  // m/s
        int gear;
        const char* speedText;
        const char* gearText;
    };
    // 277.5 m/s is 999 km/h and already shows the WOW! label, as do huge values and NaN, so no
    // overlong or meaningless number reaches the dial. Gear 7 shows 6, and gear 9 is held to 6
    // too.
    const Case cases[] = {
        {0.0f, 0, "0", "R"},        {10.0f, 1, "36", "N"},      {20.0f, 2, "72", "1"},
        {50.0f, 7, "180", "6"},     {277.5f, 9, "WOW!", "6"},   {1.0e9f, 3, "WOW!", "2"},
        {NAN, 1, "WOW!", "N"},
    };
    for (const Case& c : cases)
    {
        g_PlayerCar.speed = c.speed;
        g_PlayerCar.gear = c.gear;
        DrawFrame();
        const auto texts = m_Render.Texts();
        // The speed is centred on 55 and the gear sits at 87, both on the dial's line.
        bool speedSeen = false, gearSeen = false;
        // Matching the string alone would not be enough, because a short number such as "0" can
        // turn up elsewhere on the display. The speed is matched by its line only, since its x
        // moves with the width of the centred text.
        for (const Text& t : texts)
        {
            if (t.text == c.speedText && t.y == 55.0f)
                speedSeen = true;
            if (t.text == c.gearText && t.x == 87.0f && t.y == 56.0f)
                gearSeen = true;
        }
        EXPECT_TRUE(speedSeen) << c.speed;
        EXPECT_TRUE(gearSeen) << c.gear;
    }
    EXPECT_STREQ(hud_GearText(-3), "1") << "a gear below reverse still names a digit";
}

// The cases sit on both sides of the steps: 20 is level 0 and 21 level 1, 81 is level 3 and 82
// level 4. INT_MAX and INT_MIN check that the result is still held to 0..4 at the ends of the int
// range, where arithmetic done in int could overflow.
TEST_F(HudTest, DamageLevelsAreHeldToZeroToFour)
{
    struct Case
    {
        int damage;
        int level;
    };
    const Case cases[] = {{0, 0}, {20, 0}, {21, 1}, {41, 2}, {62, 3}, {81, 3}, {82, 4},
                          {1000, 4}, {INT_MAX, 4}, {-50, 0}, {INT_MIN, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(hud_DamageLevel(c.damage), c.level) << c.damage;
}

// Levels 1 to 3 alternate between their own colour and a neighbour's: level 1 with level 0's,
// level 2 with level 3's, level 3 with level 4's. The parity of the truncated phase picks the
// look, so level 2 at t = 0.25 has phase trunc(4 x 0.25) = 1, which is odd, and shows level 3's
// red. The rate doubles from level to level.
TEST_F(HudTest, TheDiagramBlinksLevelsOneToThreeInBothPhases)
{
    struct Case
    {
        int damage;
        double t;
        uint32_t colour;
    };
    // The times are exact binary fractions, so the products with 2, 4 and 8 land exactly on a
    // phase change and the truncation cannot fall on the wrong side.
    const Case cases[] = {
        {0, 0.0, 0xFF5C80BAu},   {0, 0.5, 0xFF5C80BAu},                               // level 0 steady
        {21, 0.0, 0xFF2EFF8Eu},  {21, 0.5, 0xFF5C80BAu},                              // level 1, trunc(2t)
        {41, 0.0, 0xFFF0FF2Bu},  {41, 0.25, 0xFFFF2E34u}, {41, 0.5, 0xFFF0FF2Bu},     // level 2, trunc(4t)
        {81, 0.0, 0xFFFF2E34u},  {81, 0.125, 0xFF071D29u}, {81, 0.25, 0xFFFF2E34u},   // level 3, trunc(8t)
        {82, 0.0, 0xFF071D29u},  {82, 0.125, 0xFF071D29u},                            // level 4 steady
    };
    for (const Case& c : cases)
    {
        THudCarState car;
        for (int& d : car.partDamage)
            d = c.damage;
        g_Clock = c.t;
        DrawFrame(&car);
        std::vector<Quad> diagram;
        // Text glyphs can also be recorded as rectangles, so the font textures have to be left out
        // before the eleven car parts are counted.
        for (const Quad& q : m_Render.quads)
            if (q.rect && !HudRender::IsFont(q.texture))
                diagram.push_back(q);
        ASSERT_EQ(diagram.size(), 11u);
        for (const Quad& q : diagram)
            for (uint32_t corner : q.colour)
                EXPECT_EQ(corner, c.colour) << c.damage << " at " << c.t;
        // Car part 0 of the plan: (14, 3, 25, 19) from the diagram's corner at w - 138 + 70, 27.
        EXPECT_FLOAT_EQ(diagram[0].x, 640.0f - 138.0f + 84.0f);
        EXPECT_FLOAT_EQ(diagram[0].y, 30.0f);
        // The part rectangle holds edges, not sizes: the width is 25 - 14 = 11 and the height 19 -
        // 3 = 16.
        EXPECT_FLOAT_EQ(diagram[0].w, 11.0f);
        EXPECT_FLOAT_EQ(diagram[0].h, 16.0f);
        EXPECT_EQ(diagram[0].texture, "HUD");
        // The plan sits at texel (216, 128) of the sheet, so the left edge is 14 + 216 = 230 and
        // the bottom edge 19 + 128 = 147. Corner 0 is the top left one and corner 2 the bottom
        // right.
        EXPECT_FLOAT_EQ(diagram[0].uv[0][0], 230.0f / 255.0f);
        EXPECT_FLOAT_EQ(diagram[0].uv[2][1], 147.0f / 255.0f);
    }
    DrawFrame(nullptr);
    for (const Quad& q : m_Render.quads)
        EXPECT_TRUE(!q.rect || HudRender::IsFont(q.texture)) << "no car, no diagram";
}

// On the software renderer the damage colour comes from the texture: damaged levels read one of
// four ready-coloured plans in HUD_soft, while level 0 keeps the plan in HUD.
TEST_F(HudTest, TheSoftwareDiagramTakesPrecolouredCopies)
{
    m_Render.software = true;
    // The display made earlier for a hardware renderer has no HUD_soft, so it must be made again
    // once the flag is set.
    MakeHud();
    struct Case
    {
        int damage;
        const char* texture;
        float du, dv;  // texel offsets of the part rectangle
        float divisor;
    };
    // The four coloured plans lie 64 texels apart in a two by two grid: levels 1 and 2 on top, 3
    // and 4 below. For part 1 at level 1 the left edge is (16 + 19) / 127 and the top edge (21 +
    // 1) / 127.
    const Case cases[] = {{0, "HUD", 216, 128, 255}, {21, "HUD_soft", 19, 1, 127}, {41, "HUD_soft", 83, 1, 127},
                          {81, "HUD_soft", 19, 65, 127}, {82, "HUD_soft", 83, 65, 127}};
    for (const Case& c : cases)
    {
        THudCarState car;
        for (int& d : car.partDamage)
            d = c.damage;
        g_Clock = 0.0;  // every blinking level in its own look
        DrawFrame(&car);
        std::vector<Quad> diagram;
        for (const Quad& q : m_Render.quads)
            if (q.rect && !HudRender::IsFont(q.texture))
                diagram.push_back(q);
        ASSERT_EQ(diagram.size(), 11u);
        EXPECT_EQ(diagram[1].texture, c.texture) << c.damage;
        // Car part 1: (16, 21, 23, 56).
        EXPECT_FLOAT_EQ(diagram[1].uv[0][0], (16.0f + c.du) / c.divisor) << c.damage;
        EXPECT_FLOAT_EQ(diagram[1].uv[0][1], (21.0f + c.dv) / c.divisor) << c.damage;
        EXPECT_FLOAT_EQ(diagram[1].uv[2][0], (23.0f + c.du) / c.divisor) << c.damage;
        EXPECT_FLOAT_EQ(diagram[1].uv[2][1], (56.0f + c.dv) / c.divisor) << c.damage;
    }
}

// A counter appears when its total is above zero, and a mission hides both the checkpoint and the
// lap counter whatever their totals are. The credits do not depend on either.
TEST_F(HudTest, CountersShowWhatTheRaceHas)
{
    struct Case
    {
        int checkpoints, laps;
        bool mission;
        bool cpShown, lapShown;
    };
    const Case cases[] = {{0, 0, false, false, false},
                          {3, 0, false, true, false},
                          {0, 2, false, false, true},
                          {3, 2, false, true, true},
                          {3, 2, true, false, false}};
    m_pPlayer->m_uCredits = 1234;
    // The checkpoint number is printed as it stands, while the lap text adds one to m_iLaps, so 1
    // and 0 both read as "1/" below.
    m_pPlayer->m_iNextCheckpoint = 1;
    m_pPlayer->m_iLaps = 0;
    for (const Case& c : cases)
    {
        m_pRace->m_iNumCheckpoints = c.checkpoints;
        m_pRace->m_iLaps = c.laps;
        m_pRace->m_bMission = c.mission;
        DrawFrame();
        EXPECT_EQ(ShowsPrefix("CP: 1/"), c.cpShown) << c.checkpoints << " " << c.laps << " " << c.mission;
        EXPECT_EQ(ShowsPrefix("Lap: 1/"), c.lapShown) << c.checkpoints << " " << c.laps << " " << c.mission;
        EXPECT_TRUE(Shows("Credits: 1234")) << "credits always show in mode 2";
    }
}

TEST_F(HudTest, TheLapCounterKeepsClearOfTheCheckpointText)
{
    // Three-digit numbers are needed to make the checkpoint text reach the lap text. "CP: 1/2"
    // would be 7 glyphs, about 44 pixels, ending near 162 and well short of the lap text's own
    // place.
    m_pRace->m_iNumCheckpoints = 120;
    m_pRace->m_iLaps = 3;
    m_pPlayer->m_iNextCheckpoint = 100;
    DrawFrame();
    // The pointers below refer to elements of this vector, so it has to stay alive and unchanged
    // until the last check.
    const auto texts = m_Render.Texts();
    const Text* cp = nullptr;
    const Text* lap = nullptr;
    for (const Text& t : texts)
    {
        if (t.text == "CP: 100/120")
            cp = &t;
        if (t.text == "Lap: 1/3")
            lap = &t;
    }
    ASSERT_NE(cp, nullptr);
    ASSERT_NE(lap, nullptr);
    // The middle of the 640-pixel view less 127 gives 193. The checkpoint text starts 75 to the
    // left of that, at 118, and the lap text's usual place is 5 to the left, at 188.
    const float left = 320.0f - 127.0f;
    EXPECT_FLOAT_EQ(cp->x, left - 75.0f);
    // "CP: 100/120" is 11 glyphs of 8 at 0.8: 70 pixels, so the lap text starts at 118 + 70 + 4,
    // right of its own place at 188.
    EXPECT_FLOAT_EQ(lap->x, float(int(left - 75.0f) + 70 + 4));
    EXPECT_GT(lap->x, left - 5.0f);
}

// Both counters vanish when the total they would show is zero, and the kill counter also needs a
// pedestrian manager.
TEST_F(HudTest, WastedAndKillCountersFollowTheirTotals)
{
    g_Wasted = 2;
    g_Total = 5;
    m_pRace->m_iPedestrianTotal = 10;
    DrawFrame();
    EXPECT_TRUE(Shows("Wasted: 2/5"));
    EXPECT_FALSE(ShowsPrefix("Kills")) << "no pedestrian manager";

    PedManager peds;
    ScopedGlobal usePeds(kzGame::s_pPedManager, &peds);
    m_pPlayer->m_iPedsKilled = 4;
    struct Case
    {
        int difficulty;
        const char* text;
    };
    ScopedGlobal keepDifficulty(g_GameDataSettings.iDifficulty);
    // The goal is a share of the race's 10 pedestrians that grows with the difficulty: 5, 7 and 9.
    for (const Case& c : {Case{0, "Kills: 4/5"}, Case{1, "Kills: 4/7"}, Case{2, "Kills: 4/9"}})
    {
        g_GameDataSettings.iDifficulty = c.difficulty;
        DrawFrame();
        EXPECT_TRUE(Shows(c.text)) << c.difficulty;
    }
    g_Total = 0;
    // The test is made on the truncated goal and not on the race's own total, so a single
    // pedestrian leaves nothing to count and the text is dropped.
    m_pRace->m_iPedestrianTotal = 1;  // trunc(0.7) is 0
    DrawFrame();
    EXPECT_FALSE(ShowsPrefix("Wasted"));
    EXPECT_FALSE(ShowsPrefix("Kills"));
}

// Seconds are truncated, and minutes appear only from 60 s on, with the seconds then padded to two
// digits: 59.9 reads "59" and 61 reads "1:01". A countdown that is frozen or not running shows
// dashes in place of its value.
TEST_F(HudTest, TheRaceClockReadsTheCountdown)
{
    struct Case
    {
        float countdown;
        bool running, frozen;
        const char* text;
    };
    // Values too large for an int are held to its maximum before the split: 2147483647 s is
    // 35791394 minutes and 7 seconds. NaN reads as 0.
    const Case cases[] = {{59.0f, true, false, "59"},    {59.9f, true, false, "59"},   {61.0f, true, false, "1:01"},
                          {600.5f, true, false, "10:00"}, {0.0f, true, false, "0"},    {30.0f, true, true, "--:--"},
                          {30.0f, false, false, "--:--"},
                          {3.0e9f, true, false, "35791394:07"}, {NAN, true, false, "0"}};
    for (const Case& c : cases)
    {
        m_pRace->m_fCountdown = c.countdown;
        m_pRace->m_bCountdownRunning = c.running;
        m_pRace->m_bCountdownFrozen = c.frozen;
        DrawFrame();
        bool seen = false;
        for (const Text& t : m_Render.Texts())
            if (t.font == "handelLarge" && t.text == c.text)
            {
                seen = true;
                // Each glyph is 8 wide, so "1:01" takes 32 pixels and starts at 320 - 16 = 304.
                EXPECT_FLOAT_EQ(t.x, float(320 - int(t.text.size()) * 8 / 2)) << "centred";
                EXPECT_FLOAT_EQ(t.y, 16.0f);
            }
        EXPECT_TRUE(seen) << c.countdown;
    }
    DropRace();
    DrawFrame();
    for (const Text& t : m_Render.Texts())
        EXPECT_NE(t.font, "handelLarge") << "no race, no clock: " << t.text;
}

// The steps form one sequence, because the display remembers the last second it beeped for. A beep
// comes when the whole second changes and is below 10: 9.9, 9.1 and 9.0 share second 9 and give
// one beep, 8.95 opens second 8 and gives the next.
TEST_F(HudTest, TheCountdownBeepsOnceASecondUnderTenSeconds)
{
    struct Step
    {
        float countdown;
        int beepsSoFar;
    };
    const Step steps[] = {{11.0f, 0}, {10.0f, 0}, {9.9f, 1}, {9.1f, 1}, {9.0f, 1}, {8.95f, 2}, {8.0f, 2}, {7.5f, 3}};
    for (const Step& s : steps)
    {
        m_pRace->m_fCountdown = s.countdown;
        m_pHud->Update(0.02f);
        // The record is not cleared between steps, so the count is a running total. The volume is
        // part of the match because the mission power-up beeps with the same sample at 0.18.
        const auto beeps = std::count_if(g_Played.begin(), g_Played.end(),
                                         [](const Played& p) { return p.sample == BEEP && p.volume == 1.0f; });
        EXPECT_EQ(beeps, s.beepsSoFar) << s.countdown;
    }
    // The second changes from 7 to 5 here, which would beep on a running clock, so silence can
    // only come from the freeze.
    g_Played.clear();
    m_pRace->m_bCountdownFrozen = true;
    m_pRace->m_fCountdown = 5.0f;
    m_pHud->Update(0.02f);
    EXPECT_TRUE(g_Played.empty()) << "a stopped clock does not beep";
    DropRace();
    m_pHud->Update(0.02f);
    EXPECT_TRUE(g_Played.empty());
}

// The display compares the current track with the last one it took. A change to a positive track
// starts the notice; 0 and negative numbers are taken over without one.
TEST_F(HudTest, TheCDNoticeShowsANewTrackForTwoSeconds)
{
    g_CDAudio.currentTrack = 3;
    // The limit is inclusive: the fourth frame brings the time to 2.0 s and still shows the
    // notice, the fifth at 2.5 s does not.
    const bool shown[] = {true, true, true, true, false, false};  // 0.5 s frames: 0.5 .. 2.0 show
    for (int i = 0; i < 6; ++i)
    {
        DrawFrame(nullptr, 0.5f);
        EXPECT_EQ(Shows("TRK:"), shown[i]) << i;
        EXPECT_EQ(Shows("3"), shown[i]) << i;
    }
    EXPECT_EQ(m_pHud->m_iCDTrackShown, 3);
    const auto icons = m_Render.QuadsOf("Powerups4");
    EXPECT_TRUE(icons.empty());

    for (int track : {0, -2})
    {
        g_CDAudio.currentTrack = track;
        DrawFrame(nullptr, 0.5f);
        EXPECT_FALSE(Shows("TRK:")) << track;
        EXPECT_EQ(m_pHud->m_iCDTrackShown, track) << "taken at once";
    }

    g_CDAudio.currentTrack = 7;
    DrawFrame(nullptr, 0.1f);
    const auto cd = m_Render.QuadsOf("Powerups4");
    ASSERT_EQ(cd.size(), 1u) << "the CD icon: atlas 3, cell 4";
    // The icon cells run along the rows, four to a row, so cell 4 is the first one of the second
    // row, a quarter of the way down the sheet.
    EXPECT_FLOAT_EQ(cd[0].uv[0][0], 0.0f);
    EXPECT_FLOAT_EQ(cd[0].uv[0][1], 0.25f);
    EXPECT_FLOAT_EQ(cd[0].x, 640.0f - 91.0f + 19.0f);
    EXPECT_FLOAT_EQ(cd[0].y, 361.0f);
}

// One frame is drawn in the full mode 2 as a baseline, then the same state is drawn in mode 1.
// Without the baseline a missing text could simply mean that it had nothing to show.
TEST_F(HudTest, ModeOneDropsCountersBarsPowerupsAndTheTargetLine)
{
    PowerupManager powerups{PowerupManager::EmptyTag{}};
    ScopedGlobal<PowerupManager*> usePowerups(kzGame::s_pPowerups, &powerups);
    // A pedestrian effect: its icon is in the second sheet.
    powerups.Timers().Append(new PowerupEffectTimer{46, 3.21f, m_pPlayer.get(), PowerupTimerFlags(46)});
    g_ActiveOpponents = 1;
    g_HaveTarget = true;
    g_Target.driverName = "Rex";
    g_Target.objective = "Chase";
    g_Target.healthPercent = 50;
    g_Target.distance = 12.7f;
    g_PlayerCar.upgrades[0][0] = 5;
    m_pRace->m_iNumCheckpoints = 2;
    m_pRace->m_fCountdown = 42.0f;
    m_pPlayer->m_uCredits = 5000;
    THudCarState followed;

    DrawFrame(&followed);
    EXPECT_TRUE(Shows("Credits: 5000"));
    EXPECT_TRUE(Shows("3.2")) << "an effect with bit 0 alone shows one decimal";
    // The distance is truncated, so 12.7 reads 12m.
    EXPECT_TRUE(Shows("Rex: Chase: Health: 50% : Dist: 12m"));
    EXPECT_EQ(m_Render.QuadsOf("Powerups2").size(), 1u);
    const size_t fullQuads = m_Render.QuadsOf("HUD").size();

    m_pHud->CycleMode();  // 0
    m_pHud->CycleMode();  // 1
    ASSERT_EQ(m_pHud->GetMode(), 1);
    DrawFrame(&followed);
    EXPECT_FALSE(ShowsPrefix("Credits"));
    EXPECT_FALSE(ShowsPrefix("CP"));
    EXPECT_FALSE(ShowsPrefix("Rex"));
    EXPECT_FALSE(Shows("3.2"));
    EXPECT_TRUE(m_Render.QuadsOf("Powerups2").empty());
    EXPECT_TRUE(Shows("42")) << "the clock stays";
    EXPECT_EQ(m_Render.QuadsOf("revcounter").size(), 1u) << "the dial stays";
    size_t diagram = 0, panels = 0;
    // The car's damage parts are recorded as rectangles and the panel pieces as plain quads, which
    // tells them apart although they share one texture.
    for (const Quad& q : m_Render.QuadsOf("HUD"))
        (q.rect ? diagram : panels) += 1;
    EXPECT_EQ(diagram, 11u) << "the damage diagram stays";
    EXPECT_EQ(panels, 6u) << "left, two centre pieces, two stretch bars, right: no extension, bars or frames";
    EXPECT_LT(m_Render.QuadsOf("HUD").size(), fullQuads);
}

// The display starts in mode 2, so the first step wraps to 0. The global visibility flag has to
// follow every step, being 0 in mode 0 and 1 otherwise.
TEST_F(HudTest, CycleModeStepsTwoZeroOneAndZeroDrawsNothing)
{
    const int expected[] = {0, 1, 2, 0};
    for (int mode : expected)
    {
        m_pHud->CycleMode();
        EXPECT_EQ(m_pHud->GetMode(), mode);
        EXPECT_EQ(kzGame::s_bHudVisible, mode != 0 ? 1 : 0);
    }
    DrawFrame();
    EXPECT_TRUE(m_Render.quads.empty());
    // Mode 0 has left the global flag at 0; one more step to mode 1 puts it back to 1 before the
    // test ends.
    m_pHud->CycleMode();
}

// When a text would come out smaller than its minimum height, its factor is raised to minimum /
// (font height x view factor). The font's 16 at half size is 8, so the status text with minimum 9
// gets 9 / 8 and the speed with minimum 10 gets 10 / 8.
TEST_F(HudTest, AScaledTextUnderItsMinimumRaisesTheScaleOnceForGood)
{
    // Font height 16: at 320 x 240 the status text would be trunc(16 x 0.8 x 0.5) = 6 < 9.
    m_Render.SetViewport(0, 0, 320, 240);
    DrawFrame();
    EXPECT_FLOAT_EQ(g_HudDraw.status.scale, 9.0f / 8.0f);
    EXPECT_FLOAT_EQ(g_HudDraw.speed.scale, 10.0f / 8.0f);
    for (const Text& t : m_Render.Texts())
        if (t.text.rfind("Credits", 0) == 0)
        {
            EXPECT_FLOAT_EQ(t.h, 9.0f);
        }
    DrawFrame();
    EXPECT_FLOAT_EQ(g_HudDraw.status.scale, 9.0f / 8.0f) << "raised once, not again";

    // The factor lives in the global g_HudDraw and is never lowered by drawing, so at full size
    // the text becomes 16 x 9 / 8 = 18 high, larger than at the start.
    m_Render.SetViewport(0, 0, 640, 480);
    DrawFrame();
    EXPECT_FLOAT_EQ(g_HudDraw.status.scale, 9.0f / 8.0f) << "the raised factor stays";
    for (const Text& t : m_Render.Texts())
        if (t.text.rfind("Credits", 0) == 0)
        {
            EXPECT_FLOAT_EQ(t.h, 18.0f);
        }

    hud_ResetTextScales();
    DrawFrame();
    EXPECT_FLOAT_EQ(g_HudDraw.status.scale, 0.8f) << "640 x 480 keeps the start-up factor";
    EXPECT_FLOAT_EQ(g_HudDraw.speed.scale, 1.0f);
}

// A bar is drawn as a block of full rows for the tens and a partial row for the units. A row is 50
// wide and 4 high and stands for 10, so 23 gives a block of 50 x 8 and below it a strip 3 / 10 x
// 50 = 15 wide.
TEST_F(HudTest, UpgradeBarsDrawTensAndUnits)
{
    g_PlayerCar.upgrades[0][0] = 23;  // armour, top layer
    g_PlayerCar.upgrades[0][1] = 0;   // no middle layer
    DrawFrame();
    std::vector<Quad> row;
    // Picks out the armour bar by its left edge and its vertical band, since the other bars and
    // panels use the same texture.
    for (const Quad& q : m_Render.QuadsOf("HUD"))
        if (!q.rect && q.x == 42.0f && q.y >= 81.0f && q.y < 105.0f)
            row.push_back(q);
    ASSERT_EQ(row.size(), 3u) << "background 30 in one block, then 23 as tens and units";
    EXPECT_FLOAT_EQ(row[0].h, 12.0f);
    EXPECT_FLOAT_EQ(row[0].uv[2][1], 172.0f / 256.0f);
    EXPECT_FLOAT_EQ(row[1].w, 50.0f);
    EXPECT_FLOAT_EQ(row[1].h, 8.0f);
    // The texture is cut in the same proportion as the bar, so it is cropped and not squeezed: two
    // of three rows take 8 of the 12 texels, and three units take 15 of the 50 across.
    EXPECT_FLOAT_EQ(row[1].uv[2][1], (128.0f + 12.0f * 2.0f / 3.0f) / 256.0f);
    EXPECT_FLOAT_EQ(row[2].y, 89.0f);
    EXPECT_FLOAT_EQ(row[2].w, 15.0f);
    EXPECT_FLOAT_EQ(row[2].uv[2][0], (128.0f + 50.0f * 0.3f) / 256.0f);
}

// With opponents but no target, the draw asks the player record to choose one after the line would
// have been drawn, so the text appears a frame later.
TEST_F(HudTest, TheTargetLineAndTheMissionStatusLine)
{
    g_ActiveOpponents = 2;
    DrawFrame();
    ASSERT_EQ(m_Field.size(), 2u);
    EXPECT_EQ(m_pPlayer->m_pTarget, m_Field[0]) << "no target: the player record chooses one";
    // The chosen driver's name and objective are not fixed by the test, so the lines are counted
    // by the part that follows them.
    const auto targetLines = [&] {
        int n = 0;
        for (const Text& t : m_Render.Texts())
            n += t.text.find(": Health: 100% : Dist: 0m") != std::string::npos ? 1 : 0;
        return n;
    };
    EXPECT_EQ(targetLines(), 0);
    DrawFrame();
    EXPECT_EQ(targetLines(), 1) << "the chosen target shows from the next frame";

    g_HaveTarget = true;
    g_Target.driverName = "Ann";
    g_Target.objective = "Race";
    g_Target.healthPercent = 100;
    g_Target.distance = 3.9f;
    m_pHud->SetMissionStatusText("Find the key");
    DrawFrame();
    bool target = false, status = false;
    for (const Text& t : m_Render.Texts())
    {
        if (t.text == "Ann: Race: Health: 100% : Dist: 3m")
        {
            target = true;
            EXPECT_FLOAT_EQ(t.x, 16.0f);
            EXPECT_FLOAT_EQ(t.y, 480.0f - 31.0f + 4.0f);
        }
        if (t.text == "Find the key")
        {
            status = true;
            // The status line sits at 430 while the target line takes the bottom place at 453.
            // Once no opponent is active the target line goes and the status line drops into that
            // place.
            EXPECT_FLOAT_EQ(t.y, 480.0f - 54.0f + 4.0f) << "above the target line";
        }
    }
    EXPECT_TRUE(target);
    EXPECT_TRUE(status);

    g_ActiveOpponents = 0;
    DrawFrame();
    EXPECT_FALSE(ShowsPrefix("Ann"));
    for (const Text& t : m_Render.Texts())
        if (t.text == "Find the key")
        {
            EXPECT_FLOAT_EQ(t.y, 480.0f - 31.0f + 4.0f) << "down to the bottom line";
        }
}

// Texts are built in one buffer of fixed size, whose last character is the terminator. Longer
// input is cut to the size less one and must not run past the end.
TEST_F(HudTest, LongTextsAreCutAtTheSharedBuffer)
{
    const std::string longText(3000, 'x');
    m_pHud->SetMissionStatusText(longText.c_str());
    DrawFrame();
    size_t longest = 0;
    for (const Text& t : m_Render.Texts())
        longest = std::max(longest, t.text.size());
    EXPECT_EQ(longest, size_t(HUD_TEXT_BUFFER_SIZE - 1));

    // The name alone fills the buffer, so the parts that follow it in the target line, such as the
    // health, have no room and are missing from the result.
    const std::string name(2000, 'n');
    g_ActiveOpponents = 1;
    g_HaveTarget = true;
    g_Target.driverName = name.c_str();
    m_pHud->SetMissionStatusText("");
    DrawFrame();
    bool cut = false;
    for (const Text& t : m_Render.Texts())
        if (t.text.rfind("nnnn", 0) == 0)
            cut = t.text.size() == size_t(HUD_TEXT_BUFFER_SIZE - 1) && t.text.find("Health") == std::string::npos;
    EXPECT_TRUE(cut);
}

TEST_F(HudTest, PowerupPanelLabelsAndTheSelectorStrip)
{
    PowerupManager p{PowerupManager::EmptyTag{}};
    ScopedGlobal<PowerupManager*> usePowerups(kzGame::s_pPowerups, &p);
    PlayerInfo other;
    // The free recoveries count uses (flags 3), a lasting car effect counts down (5), and the
    // pedestrians' slow-down lasts until it is ended (0); another player's timer is not shown.
    p.Timers().Append(new PowerupEffectTimer{75, 7.75f, m_pPlayer.get(), PowerupTimerFlags(75)});
    // This timer sits between two of the player's own, so it also checks that a skipped effect
    // leaves no gap: the three icons below stand at 151, 186 and 221, evenly 35 apart.
    p.Timers().Append(new PowerupEffectTimer{24, 5.5f, &other, PowerupTimerFlags(24)});
    p.Timers().Append(new PowerupEffectTimer{24, 2.21f, m_pPlayer.get(), PowerupTimerFlags(24)});
    p.Timers().Append(new PowerupEffectTimer{48, 9.0f, m_pPlayer.get(), PowerupTimerFlags(48)});
    p.Held1().Append(new HeldItem{27, 1.5f, 0});
    p.Held1().Append(new HeldItem{41, 4.0f, 0});
    p.Held1().Append(new HeldItem{33, 2.0f, HELD_ITEM_STORED});
    // Selects the second held item, type 41 with 4.0, so that a display that merely took the head
    // of the list would show the wrong value.
    p.Selected1() = static_cast<HeldItem*>(p.Held1().Head()->pNext->pItem);

    DrawFrame();
    EXPECT_TRUE(Shows("7")) << "bits 0 and 1: a whole number";
    EXPECT_TRUE(Shows("2.2")) << "bit 0 alone: one decimal";
    EXPECT_FALSE(Shows("5.5")) << "only the player's own effects";
    EXPECT_FALSE(Shows("9")) << "no countdown, no label";
    EXPECT_TRUE(Shows("4")) << "the selected held kind";
    EXPECT_FALSE(Shows("1.5")) << "the strip waits for the selector";
    // Each icon in its own sheet: type 75 in the third, 24 in the first, 48 in the second.
    ASSERT_EQ(m_Render.QuadsOf("Powerups3").size(), 1u);
    EXPECT_FLOAT_EQ(m_Render.QuadsOf("Powerups3")[0].y, 151.0f);
    const auto effectIcons = m_Render.QuadsOf("Powerups1");
    ASSERT_EQ(effectIcons.size(), 2u) << "type 24's effect and the selected held 41";
    EXPECT_FLOAT_EQ(effectIcons[0].y, 186.0f);
    ASSERT_EQ(m_Render.QuadsOf("Powerups2").size(), 1u);
    EXPECT_FLOAT_EQ(m_Render.QuadsOf("Powerups2")[0].y, 221.0f);

    m_pHud->ShowPowerupSelector();
    DrawFrame();
    EXPECT_TRUE(Shows("T")) << "flag bit 1 labels T";
    EXPECT_TRUE(Shows("1.5")) << "type 27 keeps a decimal";
    // Six seconds run past the selector's time. The exact comparison with 0 shows that the timer
    // stops there and does not go negative.
    m_pHud->Update(3.0f);
    m_pHud->Update(3.0f);
    EXPECT_EQ(m_pHud->m_fPowerupSelectorTimer, 0.0f);
    DrawFrame();
    EXPECT_FALSE(Shows("1.5"));

    // The mission power-up: a new value blinks for 2.5 s, beeping as each blink ends.
    p.AddMissionItem(100, 3.0f);
    g_Played.clear();
    m_pHud->Update(0.01f);
    EXPECT_FLOAT_EQ(m_pHud->m_fMissionPowerupTimer, 2.5f);
    int shown = 0;
    // Twelve steps of 0.125 s cover 1.5 s and stay within the 2.5 s of blinking, so the value must
    // be seen in some frames and missing in others.
    for (int i = 0; i < 12; ++i)
    {
        m_pHud->Update(0.125f);
        DrawFrame();
        shown += Shows("3") ? 1 : 0;
    }
    const auto quiet = std::count_if(g_Played.begin(), g_Played.end(),
                                     [](const Played& pl) { return pl.sample == BEEP && pl.volume == 0.18f; });
    EXPECT_GT(quiet, 0);
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 12);
}

// The level's message layers, run by the display: its update ages them, its draw draws them and,
// while the typewriter switch is on, the typewriter, restarted on each frame the switch turned on.
TEST_F(HudTest, TheMessageLayersRunInsideTheDisplaysUpdateAndDraw)
{
    THudMessages messages(&m_Render, 640, 480);
    messages.SetMessageFonts(m_pSmall.get(), m_pLarge.get(), m_pSmall.get());
    // The layers read the mode through this pointer into the display, so they follow CycleMode
    // without being told.
    messages.BindMode(&m_pHud->m_iMode);
    ScopedGlobal useMessages(g_pHudMessages, &messages);
    messages.AddPopupText("Hi");
    messages.SetCutsceneText("Go");
    const auto popupTime = [&] { return static_cast<const THudPopup*>(messages.GetTextPopups().Head()->pItem)->fTime; };
    // The first letter typed in full, so that a restart shows.
    for (int i = 0; i < 4; ++i)
        messages.DrawCutsceneText(0.08f);
    // Four steps of 0.08 s add up to 0.32 s, past the fade-in time. One long step would not do,
    // because the typewriter limits its step to 0.08 s by default.
    ASSERT_GT(messages.GetLetterTimer(0), HUD_LETTER_FADE_IN);

    m_pHud->Update(0.1f);
    EXPECT_FLOAT_EQ(m_pHud->GetLastFrameTime(), 0.1f);
    EXPECT_FLOAT_EQ(popupTime(), HUD_TEXT_POPUP_TIME - 0.1f) << "the update ages the layers";
    DrawFrame();
    EXPECT_TRUE(Shows("Hi")) << "the draw draws the layers";
    EXPECT_GT(messages.GetLetterTimer(0), HUD_LETTER_FADE_IN) << "no typewriter while its switch is off";

    // The restart happens on the change from off to on and not while the switch stays on. The
    // timer goes from 0.32 to 0, then up by 0.02 a frame to 0.04, rests while the switch is off,
    // and starts from 0 again.
    const struct
    {
        uint8_t typewriter;
        float letterTimer;  // the first letter's, after the frame
    } frames[] = {
        {1, 0.02f},  // just on: restarted, then typed
        {1, 0.04f},  // typed on
        {0, 0.04f},  // off: left alone
        {1, 0.02f},  // on again: restarted
    };
    for (const auto& f : frames)
    {
        m_pHud->m_bTypewriter = f.typewriter;
        DrawFrame(nullptr, 0.02f);
        EXPECT_TRUE(Shows("Hi"));
        EXPECT_NEAR(messages.GetLetterTimer(0), f.letterTimer, 1e-6f) << int(f.typewriter);
    }

    m_pHud->CycleMode();  // 0
    DrawFrame();
    EXPECT_FALSE(Shows("Hi")) << "mode 0 hides the layers too";
    // The switch is still on here, so the unchanged timer shows that mode 0 stops the typing
    // itself and not just its picture.
    EXPECT_NEAR(messages.GetLetterTimer(0), 0.02f, 1e-6f) << "and the typewriter";

    ScopedGlobal noMessages(g_pHudMessages, static_cast<THudMessages*>(nullptr));
    m_pHud->CycleMode();
    m_pHud->Update(0.1f);
    DrawFrame();  // no layers: nothing to age or draw
    // The value still lacks only the first update's 0.1 s: the frames drawn since then did not age
    // the popup, and the update without layers did not reach it.
    EXPECT_FLOAT_EQ(popupTime(), HUD_TEXT_POPUP_TIME - 0.1f);
}

// Counts the polygons drawn in the arrow's vertex format: positions, colours, one texture pair.
class ArrowRender : public RecordingRender
{
public:
    int arrows = 0;
    void DrawPolygons(const void* data, int32_t count) override
    {
        // Adds the number of polygons, not of calls, so a batch of several arrows would be seen.
        // The call then goes on to the base class and is recorded as usual.
        arrows += GetVertexFormat() == 0x49u ? count : 0;
        RecordingRender::DrawPolygons(data, count);
    }
};

// The arrow towards the target turns while the current camera looks at it, outside missions.
TEST_F(HudTest, TheTargetArrowTurnsWhileTheCameraLooksAtTheTarget)
{
    g_ActiveOpponents = 1;
    g_HaveTarget = true;
    // The arrow is the mission's marker quad, drawn through the game's renderer; the field's drivers,
    // made at the first frame, bring a renderer of their own.
    SyncField();
    ArrowRender arrowRender;
    arrowRender.Initialize(640, 480, 32);
    ScopedGlobal<TRender*> useRender(g_pRender, &arrowRender);
    // Reads the count and sets it back to 0 in one go, so each check covers just the frame drawn
    // since the previous one.
    const auto arrowsDrawn = [&] { return std::exchange(arrowRender.arrows, 0); };
    TFrame camera;
    ScopedGlobal useCamera(kzGame::s_pCurrentCamera, &camera);
    const struct
    {
        int32_t mode;
        bool mission;
        int arrows;
    } cases[] = {
        {CAMERA_CHASE_TRY, false, 0},
        {CAMERA_LOOK_AT, false, 1},
        {CAMERA_LOOK_AT, true, 0},
    };
    for (const auto& c : cases)
    {
        camera.m_nMode = c.mode;
        m_pRace->m_bMission = c.mission;
        const float before = m_pHud->m_fTargetArrowAngle;
        DrawFrame(nullptr, 0.25f);
        EXPECT_EQ(arrowsDrawn(), c.arrows) << c.mode << " " << c.mission;
        // The angle grows by 2 per second, here 0.25 x 2 = 0.5, and it stands still in frames that
        // do not draw the arrow.
        if (c.arrows != 0)
            EXPECT_FLOAT_EQ(m_pHud->m_fTargetArrowAngle, before + 0.5f);
        else
            EXPECT_FLOAT_EQ(m_pHud->m_fTargetArrowAngle, before);
    }
    ScopedGlobal noCamera(kzGame::s_pCurrentCamera, static_cast<TFrame*>(nullptr));
    // The last case left the mission on, which hides the arrow by itself. With it off, the missing
    // camera is the one thing left that can hide it.
    m_pRace->m_bMission = false;
    DrawFrame();
    EXPECT_EQ(arrowsDrawn(), 0) << "no camera: no arrow";
}

// The frame's own road: the player's car read through the local player record's driver, the
// followed car from the one given.
TEST_F(HudTest, DrawReadsThePlayersCarThroughTheRecordsDriver)
{
    // Draw is called directly here, without DrawFrame supplying the car's state, so the record has
    // to be emptied by hand.
    m_Render.quads.clear();
    m_pHud->Draw(nullptr, 0.02f);
    const auto dial = m_Render.QuadsOf("revcounter");
    ASSERT_EQ(dial.size(), 1u);
    EXPECT_FLOAT_EQ(dial[0].uv[0][0], 0.0f) << "no driver: the dial at rest";
    EXPECT_FALSE(Shows("N")) << "and no gear";
    for (const Quad& q : m_Render.quads)
        EXPECT_FALSE(q.rect && !HudRender::IsFont(q.texture)) << "no followed car: no diagram";
}

// The display draws with settings of its own and has to put back the caller's state word and sort
// mode, or whatever is drawn next would inherit them.
TEST_F(HudTest, DrawingLeavesTheRendererStateAsItFoundIt)
{
    m_Render.SetState(0x95);
    m_Render.SetSortMode(1);
    m_Render.SetVertexFormat(9);
    THudCarState car;
    DrawFrame(&car);
    EXPECT_EQ(m_Render.GetState(), 0x95u);
    EXPECT_EQ(m_Render.GetSortMode(), 1);
}
}  // namespace

namespace
{
using namespace hudtest;

// A network mode whose in-game list says where it was asked to draw and ends at 240, with a clock
// of 75.5 s that the game shows.
class PanelMode : public QuietNetGame
{
public:
    bool ShowTimer() override { return showTimer; }
    // The return value is the y where the list ends; the display places the power-up icons from
    // there.
    float DrawScoreList(float x, float y) override
    {
        panelX = x;
        panelY = y;
        return 240.0f;
    }
    bool showTimer = true;
    // Both start at -1, a position the display does not use, to tell "never asked to draw" from a
    // real place.
    float panelX = -1.0f;
    float panelY = -1.0f;
};

class NetworkHudTest : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        g_GameDataSettings.bNetworkGame = true;
        m_Mode.m_fTimeRemaining = 75.5f;
    }
    // Member initialisers run before SetUp, so this is set up before SetUp switches the network
    // flag on. Members are destroyed in reverse order, so m_UseMode goes before the m_Mode it
    // points to.
    ScopedGlobal<bool> m_KeepNetworkGame{g_GameDataSettings.bNetworkGame};
    PanelMode m_Mode;
    ScopedGlobal<NetGame*> m_UseMode{kzGame::s_pNetGame, &m_Mode};
};

// The panel moves what is below it: without it the first effect icon is at 151, and with a list
// that ends at 240 the icon moves to 241.
TEST_F(NetworkHudTest, ThePanelSwitchPlacesTheNetworkPanelAndThePowerupsBelowIt)
{
    PowerupManager powerups{PowerupManager::EmptyTag{}};
    ScopedGlobal<PowerupManager*> usePowerups(kzGame::s_pPowerups, &powerups);
    powerups.Timers().Append(new PowerupEffectTimer{24, 1.0f, m_pPlayer.get(), PowerupTimerFlags(24)});

    DrawFrame();
    EXPECT_EQ(m_Mode.panelX, -1.0f) << "the switch starts as the options have it: off";
    ASSERT_EQ(m_Render.QuadsOf("Powerups1").size(), 1u);
    EXPECT_FLOAT_EQ(m_Render.QuadsOf("Powerups1")[0].y, 151.0f);
    EXPECT_TRUE(Shows("1:15")) << "the network game mode's clock";

    m_pHud->ToggleNetworkPanel();
    EXPECT_EQ(m_pHud->m_bNetworkPanel, 1);
    DrawFrame();
    EXPECT_EQ(m_Mode.panelX, 10.0f);
    EXPECT_EQ(m_Mode.panelY, 150.0f);
    ASSERT_EQ(m_Render.QuadsOf("Powerups1").size(), 1u);
    EXPECT_FLOAT_EQ(m_Render.QuadsOf("Powerups1")[0].y, 241.0f) << "the effects start below the panel";

    // From mode 2 the two steps pass through 0 and end in mode 1.
    m_pHud->CycleMode();
    m_pHud->CycleMode();
    DrawFrame();
    EXPECT_EQ(m_Mode.panelY, 82.0f) << "mode 1 places the panel higher";

    m_Mode.showTimer = false;
    DrawFrame();
    EXPECT_FALSE(Shows("1:15")) << "a game without its time limit shows no clock";

    g_GameDataSettings.bNetworkGame = false;
    m_pHud->ToggleNetworkPanel();
    EXPECT_EQ(m_pHud->m_bNetworkPanel, 1) << "only a network game toggles it";
}
}  // namespace

namespace
{
using namespace hudtest;

// The same frame through the renderer's own screen-quad road: every panel, bar, icon and frame quad
// lies inside the view and at a depth inside the planes, so none is clipped away or rejected.
TEST_F(HudTest, EveryQuadSurvivesTheRenderersScreenQuadRoad)
{
    g_ActiveOpponents = 1;
    g_HaveTarget = true;
    g_PlayerCar.upgrades[1][0] = 17;
    g_CDAudio.currentTrack = 2;
    m_pRace->m_iNumCheckpoints = 2;
    m_pHud->SetMissionStatusText("Go");
    DrawFrame();
    size_t quads = 0;
    // Leaves out the rectangles, so what is counted is the display's panels, bars, icons and
    // frames.
    for (const Quad& q : m_Render.quads)
        quads += q.rect ? 0 : 1;
    // Guards the comparison below, which would prove little if hardly anything had been drawn.
    ASSERT_GT(quads, 10u);

    RecordingRender plain;
    plain.Initialize(640, 480, 32);
    // A second display is needed because a display is tied to its renderer. Being new, it also
    // sees the CD track as changed and shows the notice again, so both frames hold the same quads;
    // the status text has to be set once more.
    THud hud(&plain, 640, 480);
    hud.SetMissionStatusText("Go");
    hud.DrawState(&g_PlayerCar, nullptr, 0.02f);
    EXPECT_EQ(plain.polygons.size(), quads);
    EXPECT_EQ(plain.GetStats().polygonsRejected, 0);
}
}  // namespace

namespace
{
using namespace hudtest;

// Creating a display ends the one before it, and both updating and destroying do nothing while the
// global is null, so callers need not check it first.
TEST_F(HudTest, TheLevelsDisplayIsMadeReplacedAndEndedThroughItsGlobal)
{
    hud_Update(0.1f);  // none yet: nothing happens
    THud* first = hud_CreateForLevel(&m_Render, 640, 480);
    ASSERT_EQ(g_pHud, first);
    m_pRace->m_fCountdown = 5.0f;
    hud_Update(0.1f);
    // A countdown of 5 s is a new second below 10, so one beep proves that the update was passed
    // on.
    EXPECT_EQ(std::count_if(g_Played.begin(), g_Played.end(), [](const Played& p) { return p.sample == BEEP; }), 1)
        << "the hook reaches the display";
    const int released = m_Render.releasedTextures;
    THud* second = hud_CreateForLevel(&m_Render, 640, 480);
    EXPECT_EQ(g_pHud, second);
    EXPECT_EQ(m_Render.releasedTextures - released, 8) << "the one left over is ended first";
    hud_DestroyForLevel();
    EXPECT_EQ(g_pHud, nullptr);
    hud_DestroyForLevel();
    hud_Update(0.1f);
}
}  // namespace

namespace
{
using namespace hudtest;

// With no height there is nothing to fit a minimum to: the raise would be 9 / (16 x 0). As the
// factors are global and drawing does not lower them, such a value would spoil the texts of later
// frames too.
TEST_F(HudTest, AnEmptyViewportRaisesNoScale)
{
    m_Render.SetViewport(0, 0, 0, 0);
    THudCarState car;
    DrawFrame(&car);
    EXPECT_FLOAT_EQ(g_HudDraw.status.scale, 0.8f) << "no height to fit: the factor is left alone";
    EXPECT_FLOAT_EQ(g_HudDraw.speed.scale, 1.0f);
    EXPECT_FLOAT_EQ(g_HudDraw.label.scale, 0.6f);
}
}  // namespace
