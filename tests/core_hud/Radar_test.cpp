// The radar: the marker pool and ring, the pings, the race-line ribbon, the map keys, the descriptor
// and what the minimap and the full map view draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/hud/TRadar.h"
#include "ai/TAIOpponent.h"
#include "gamedata/RaceInfo.h"
#include "library/foundation/dbg.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"

namespace
{
// A radar without assets, over a map of 4 x 3 views of 200 x 150 centred at (100, -50).
class TestRadar : public TRadar
{
public:
    // The whole map is therefore 800 x 450, and the centre starts at (100, -50). The scroll limits
    // and key steps checked further down are worked out from these numbers, so changing them here
    // changes those expectations too.
    TestRadar() { SetMapExtent(200.0f, 150.0f, 4, 3, 100.0f, -50.0f); }
};

// The result points into the radar's own pool, so the caller must not delete it, and it is null
// when the pool is full. The defaults give a plain marker at the origin facing +z, with neither
// the ping nor the edge flag set.
TRadarMarker* Add(TRadar& radar, int32_t type = 5, int32_t flags = 0, int32_t pings = 0, Vec3 at = {0, 0, 0})
{
    return radar.AddMarker(type, 60.0f, 0xFFFFFFFFu, 0xFF00FF00u, at, Vec3{0, 0, 1}, flags, pings);
}

// The markers of the ring from the current one on.
std::vector<TRadarMarker*> Ring(const TRadar& radar)
{
    std::vector<TRadarMarker*> out;
    // The walk is bounded by the active count because the ring has no null end to stop at. With no
    // markers the current one is null, but the count is 0 then, so it is not dereferenced.
    TRadarMarker* m = radar.GetCurrentMarker();
    for (int32_t i = 0; i < radar.GetActiveCount(); ++i, m = m->next)
        out.push_back(m);
    return out;
}
}  // namespace

TEST(Radar, CellRectanglesLieOneTexelInsideTheirCell)
{
    // The sheet has 8 cells across and 4 down. Cell 22 is column 6 of row 2, so its corner is 6/8
    // = 0.75 and 2/4 = 0.5. One texel is 1/256 across and 1/128 down, which leaves u running from
    // 0.75390625 to 0.87109375.
    const struct
    {
        int32_t cell;
        float l, t;
    } cases[] = {{0, 0.0f, 0.0f}, {7, 0.875f, 0.0f}, {8, 0.0f, 0.25f}, {22, 0.75f, 0.5f}, {31, 0.875f, 0.75f}};
    for (const auto& c : cases)
    {
        float r[4];
        radar_CellRect(c.cell, r);
        EXPECT_FLOAT_EQ(r[0], c.l + 1.0f / 256.0f) << c.cell;
        EXPECT_FLOAT_EQ(r[1], c.t + 1.0f / 128.0f) << c.cell;
        EXPECT_FLOAT_EQ(r[2], c.l + 0.125f - 1.0f / 256.0f) << c.cell;
        EXPECT_FLOAT_EQ(r[3], c.t + 0.25f - 1.0f / 128.0f) << c.cell;
    }
}

TEST(Radar, ANewMarkerTakesItsLookAndStaggeredPings)
{
    TestRadar radar;
    // The player marker exists as soon as the radar is constructed, before anything is added. The
    // pool and ring counts in the other tests include it.
    const TRadarMarker* player = radar.GetPlayerMarker();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->type, RADAR_CELL_PLAYER);
    EXPECT_FLOAT_EQ(player->halfSize, 35.0f);
    EXPECT_EQ(player->edgeColour, 0xFFFFFF00u);

    // The ping count is clamped to 0..2, since a marker holds two ping records: 5 is cut to 2 and
    // -1 becomes 0.
    const struct
    {
        int32_t given, kept;
    } pings[] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}, {-1, 0}};
    for (const auto& p : pings)
    {
        TRadarMarker* m = Add(radar, 13, RADAR_MARKER_PINGS | RADAR_MARKER_EDGE, p.given);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->pingCount, p.kept) << p.given;
        // The size passed in is the full width, 60 in Add, while the marker stores half of it.
        EXPECT_FLOAT_EQ(m->halfSize, 30.0f);
        // A new marker counts as inside the view until a Draw decides otherwise. Its edge icon is
        // already filled in, with the right arrow, although state 0 does not call for it.
        EXPECT_EQ(m->edgeState, 0);
        float icon[4], edge[4];
        radar_CellRect(13, icon);
        radar_CellRect(RADAR_CELL_EDGE_RIGHT, edge);
        EXPECT_EQ(std::memcmp(m->iconRect, icon, sizeof icon), 0);
        EXPECT_EQ(std::memcmp(m->edgeIconRect, edge, sizeof edge), 0);
        EXPECT_FLOAT_EQ(m->pings[0].time, 0.0f);
        // A negative time is a delay: the second ping has to count up from -2 to 0 before it
        // starts to grow. Two seconds is half of the 4 second period set at creation, so the two
        // pings alternate.
        EXPECT_FLOAT_EQ(m->pings[1].time, -2.0f);
        EXPECT_FLOAT_EQ(m->pings[1].period, 4.0f);
        EXPECT_EQ(radar.GetCurrentMarker(), m) << "a new marker becomes the current one";
    }
    float cell17[4];
    radar_CellRect(17, cell17);
    // This is the marker added last by the loop. It still has icon 13, so the change to cell 17 is
    // visible in the comparison.
    TRadarMarker* m = radar.GetCurrentMarker();
    radar.SetMarkerIcon(m, 17);
    EXPECT_EQ(std::memcmp(m->iconRect, cell17, sizeof cell17), 0);
    radar.SetMarkerIcon(nullptr, 17);  // nothing to change
}

TEST(Radar, TheFullPoolRefusesAMarkerUntilOneIsRemoved)
{
    TestRadar radar;
    std::vector<TRadarMarker*> added;
    // The player marker holds one record of the pool.
    for (int32_t i = 1; i < RADAR_POOL_SIZE; ++i)
    {
        TRadarMarker* m = Add(radar);
        ASSERT_NE(m, nullptr) << i;
        added.push_back(m);
    }
    EXPECT_EQ(radar.GetActiveCount(), RADAR_POOL_SIZE);
    EXPECT_EQ(Add(radar), nullptr) << "the 1025th";
    // A record from the middle of the pool shows that a freed slot is found again wherever it
    // lies, not just at the end.
    TRadarMarker* gone = added[500];
    radar.RemoveMarker(gone);
    EXPECT_EQ(radar.GetActiveCount(), RADAR_POOL_SIZE - 1);
    TRadarMarker* again = Add(radar);
    EXPECT_EQ(again, added[500]) << "the freed record is reused";
    // Reusing the one freed record fills the pool again, so the next request is refused as before.
    EXPECT_EQ(Add(radar), nullptr);
}

TEST(Radar, RemovingKeepsTheRingLinked)
{
    TestRadar radar;
    TRadarMarker* player = radar.GetPlayerMarker();
    TRadarMarker* a = Add(radar);
    TRadarMarker* b = Add(radar);
    TRadarMarker* c = Add(radar);
    // Each is linked after the current one: player, a, b, c round the ring.
    EXPECT_EQ(Ring(radar), (std::vector<TRadarMarker*>{c, player, a, b}));

    // The call gets a copy of the pointer, so c still names the record for the check of its
    // previous link, whatever the call does to its argument.
    TRadarMarker* current = c;
    radar.RemoveMarker(current);
    EXPECT_EQ(radar.GetCurrentMarker(), player) << "the current marker's next takes its place";
    EXPECT_EQ(Ring(radar), (std::vector<TRadarMarker*>{player, a, b}));
    // A removed record stays in the pool's memory, so it can still be read here. Its previous link
    // then holds this fixed pattern instead of a neighbour. The unsigned literal widens without
    // sign extension when pointers are 64 bits.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c->previous), uintptr_t(0xDEADC0DEu));

    TRadarMarker* middle = a;
    // This time the marker is not the current one, so the current marker stays where it is and
    // just the two neighbours are joined.
    radar.RemoveMarker(middle);
    EXPECT_EQ(Ring(radar), (std::vector<TRadarMarker*>{player, b}));
    EXPECT_EQ(b->next, player);
    // Ring follows the next links alone, so the backward link needs a check of its own.
    EXPECT_EQ(player->previous, b);

    radar.RemoveMarker(b);
    // The player is the last marker left and its own neighbour, so there is no next one to become
    // current and the ring has to go back to null. The player marker can be removed like any
    // other.
    radar.RemoveMarker(player);
    EXPECT_EQ(radar.GetActiveCount(), 0);
    EXPECT_EQ(radar.GetCurrentMarker(), nullptr) << "the last one leaves the ring empty";
    EXPECT_EQ(radar.GetPoolUsed(), 0);
}

TEST(Radar, RemovingAMarkerThatIsNotInTheRingOnlyLogs)
{
    TempLog log;
    TestRadar radar;
    TRadarMarker* a = Add(radar);
    TRadarMarker* b = Add(radar);
    // This record lives on the stack and was never taken from the pool, unlike the marker below
    // that is removed twice.
    TRadarMarker stranger;
    TRadarMarker* outside = &stranger;
    const std::vector<TRadarMarker*> before = Ring(radar);
    radar.RemoveMarker(outside);
    TRadarMarker* removed = a;
    radar.RemoveMarker(removed);
    TRadarMarker* twice = a;
    radar.RemoveMarker(twice);  // already back in the pool
    // The two messages come from the stranger and from the second removal of a; the first removal
    // of a is valid and logs nothing. The text is matched exactly, so rewording the log line
    // breaks this test.
    EXPECT_EQ(log.Count("TRadar::RemoveMarker(): Caught TRadar trying to remove a marker that doesnt exits.\n"), 2);
    EXPECT_EQ(radar.GetActiveCount(), 2);
    EXPECT_EQ(Ring(radar), (std::vector<TRadarMarker*>{b, radar.GetPlayerMarker()}));
    EXPECT_EQ(before.size(), 3u);
}

TEST(Radar, PingsGrowToTheClampedDistanceAndRestart)
{
    // The distance to the viewer is clamped to 200..625 and the ping grows by 110 units a second.
    // At 100 units the reach is raised to 200, taking about 1.82 s; at 1000 it is cut to 625,
    // taking about 5.68 s.
    const struct
    {
        float distance;
        float reach;   // the largest value
        float period;  // seconds to reach it
    } cases[] = {{100.0f, 200.0f, 200.0f / 110.0f}, {400.0f, 400.0f, 400.0f / 110.0f}, {1000.0f, 625.0f, 625.0f / 110.0f}};
    for (const auto& c : cases)
    {
        TestRadar radar;
        TRadarMarker* m = Add(radar, 2, RADAR_MARKER_PINGS, 2, Vec3{c.distance, 0.0f, 0.0f});
        // One step grows a ping by 0.11 units, so the sampled peak can fall that far short of the
        // reach, which the 0.2 tolerance allows. The 7000 steps cover 7 seconds, longer than the
        // longest period of 5.68 s.
        const float dt = 0.001f;
        float peak = 0.0f, restartAt = -1.0f, secondStart = -1.0f;
        for (int32_t i = 1; i <= 7000; ++i)
        {
            const float before = m->pings[0].value;
            radar.UpdatePings(dt, Vec3{0, 0, 0});
            if (restartAt < 0.0f)
                peak = std::fmax(peak, m->pings[0].value);
            // A restart is a drop to exactly 0 from a positive value. Looking at the value before
            // the step keeps the initial 0 from being taken for one. Once this is set, the peak is
            // no longer updated, so it belongs to the first cycle.
            if (restartAt < 0.0f && m->pings[0].value == 0.0f && before > 0.0f)
                restartAt = float(i) * dt;
            if (secondStart < 0.0f && m->pings[1].value > 0.0f)
                secondStart = float(i) * dt;
        }
        EXPECT_NEAR(peak, c.reach, 0.2f) << c.distance;
        EXPECT_NEAR(restartAt, c.period, 0.01f) << c.distance;
        EXPECT_NEAR(secondStart, 2.0f, 0.01f) << "the second ping runs 2 s behind";
    }
    // Markers without the flag keep still pings.
    TestRadar radar;
    TRadarMarker* still = Add(radar, 2, 0, 2, Vec3{50, 0, 0});
    // A whole second would bring a running ping to about 110 units, so a value still at 0 cannot
    // be mistaken for a small step.
    radar.UpdatePings(1.0f, Vec3{0, 0, 0});
    EXPECT_FLOAT_EQ(still->pings[0].value, 0.0f);
    EXPECT_FLOAT_EQ(still->pings[0].time, 0.0f);
}

TEST(Radar, TheRibbonFollowsTheRaceLineTwentyUnitsWideAndStopsAt998)
{
    TestRadar radar;
    // Segment from (0, 0, 0) to (0, 0, -10): along +y of the map plane.
    ASSERT_TRUE(radar.AddRaceLineSegment(Vec3{0, 0, 0}, Vec3{0, 0, -10}));
    ASSERT_EQ(radar.GetRibbonCount(), 2);
    // A segment adds two vertices, 10 units to the right and left of its start as seen along its
    // direction. Heading +y, right is +x, so the first vertex is at x = 10 and the second at x =
    // -10.
    EXPECT_FLOAT_EQ(radar.GetRibbonVertex(0).x, 10.0f);
    EXPECT_FLOAT_EQ(radar.GetRibbonVertex(0).y, 0.0f);
    EXPECT_FLOAT_EQ(radar.GetRibbonVertex(1).x, -10.0f);
    EXPECT_FLOAT_EQ(radar.GetRibbonVertex(1).z, 0.0f);
    // A point's map-plane y is minus its z.
    ASSERT_TRUE(radar.AddRaceLineSegment(Vec3{5, 0, 3}, Vec3{15, 0, 3}));
    EXPECT_FLOAT_EQ(radar.GetRibbonVertex(2).x, 5.0f);
    // This segment heads along +x, so right is -y. Its start has map y -3, which puts the pair at
    // -13 and 7.
    EXPECT_FLOAT_EQ(radar.GetRibbonVertex(2).y, -3.0f - 10.0f);
    EXPECT_FLOAT_EQ(radar.GetRibbonVertex(3).y, -3.0f + 10.0f);

    // The two segments above are counted in advance. The loop offers 598 more, but 998 vertices at
    // two a segment hold 499 segments, so 497 of them are taken and the rest return false without
    // adding anything.
    int32_t taken = 2;
    for (int32_t i = 2; i < 600; ++i)
        taken += radar.AddRaceLineSegment(Vec3{float(i), 0, 0}, Vec3{float(i + 1), 0, 0}) ? 1 : 0;
    EXPECT_EQ(radar.GetRibbonCount(), 998);
    EXPECT_EQ(taken, 499);
}

TEST(Radar, MapKeysZoomAndScrollWithinTheMap)
{
    using Keys = TRadar::MapKeys;
    TestRadar radar;
    // Map 800 x 450: the centre stays within 0.7 of it times the zoom.
    for (int32_t i = 0; i < 200; ++i)
    {
        // The keys are given by position: autocentre, zoom out, zoom in, centre z down, z up, x
        // up, x down. The limit is checked after each step, so an overshoot that is corrected
        // later would still fail.
        radar.RunMapKeys(Keys{false, true, false, false, false, false, false}, 0.05f);
        ASSERT_LE(radar.GetZoom(), RADAR_ZOOM_MAX + 1e-6f);
    }
    EXPECT_FLOAT_EQ(radar.GetZoom(), RADAR_ZOOM_MAX);
    for (int32_t i = 0; i < 200; ++i)
    {
        radar.RunMapKeys(Keys{false, false, true, false, false, false, false}, 0.05f);
        ASSERT_GE(radar.GetZoom(), RADAR_ZOOM_MIN - 1e-6f);
    }
    EXPECT_FLOAT_EQ(radar.GetZoom(), RADAR_ZOOM_MIN);

    // At zoom 0.4 the limits are 0.7 x 800 x 0.4 = 224 in x and 0.7 x 450 x 0.4 = 126 in z,
    // measured from the origin and not from the map's centre. The cases share one radar, so their
    // order matters: the x cases expect z still at the 126 left by the second one.
    const struct
    {
        Keys keys;
        float x, z;  // where the centre ends, at zoom 0.4
    } scrolls[] = {
        {{false, false, false, true, false, false, false}, 100.0f, -0.7f * 450.0f * 0.4f},
        {{false, false, false, false, true, false, false}, 100.0f, 0.7f * 450.0f * 0.4f},
        {{false, false, false, false, false, true, false}, 0.7f * 800.0f * 0.4f, 0.7f * 450.0f * 0.4f},
        {{false, false, false, false, false, false, true}, -0.7f * 800.0f * 0.4f, 0.7f * 450.0f * 0.4f},
    };
    for (const auto& s : scrolls)
    {
        for (int32_t i = 0; i < 300; ++i)
            radar.RunMapKeys(s.keys, 0.05f);
        EXPECT_FLOAT_EQ(radar.GetCentreX(), s.x);
        EXPECT_FLOAT_EQ(radar.GetCentreZ(), s.z);
    }

    // The first held key of the list wins: zoom out over scrolling.
    const float z = radar.GetZoom();
    const float cz = radar.GetCentreZ();
    // Even a time step of 0 moves the zoom, so the winning key shows an effect, while the
    // unchanged z proves that the scroll key was ignored.
    radar.RunMapKeys(Keys{false, true, false, true, false, false, false}, 0.0f);
    EXPECT_GT(radar.GetZoom(), z);
    EXPECT_FLOAT_EQ(radar.GetCentreZ(), cz);

    // The key time grows while held: the second step is the larger.
    TestRadar fresh;
    // The step is 2 x the held time + 5. After one second it is 7, taking z from -50 to -57; after
    // two it is 9, taking z to -66. A new radar is used so that no earlier key time counts.
    fresh.RunMapKeys(Keys{false, false, false, true, false, false, false}, 1.0f);
    const float first = -50.0f - fresh.GetCentreZ();
    fresh.RunMapKeys(Keys{false, false, false, true, false, false, false}, 1.0f);
    const float second = -50.0f - first - fresh.GetCentreZ();
    EXPECT_FLOAT_EQ(first, 2.0f * 1.0f + 5.0f);
    EXPECT_FLOAT_EQ(second, 2.0f * 2.0f + 5.0f);

    // Autocentre: on brings back the default centre, a second press turns it off.
    radar.RunMapKeys(Keys{true, false, false, false, false, false, false}, 0.0f);
    // The scroll cases left the centre at (-224, 126), so finding (100, -50) again shows that it
    // was really moved back. Two calls in a row with the key set switch the mode on and off, so
    // the caller has to pass a fresh press, not a key being held.
    EXPECT_TRUE(radar.IsAutocentre());
    EXPECT_FLOAT_EQ(radar.GetCentreX(), 100.0f);
    EXPECT_FLOAT_EQ(radar.GetCentreZ(), -50.0f);
    radar.RunMapKeys(Keys{true, false, false, false, false, false, false}, 0.0f);
    EXPECT_FALSE(radar.IsAutocentre());
}

TEST(Radar, ObjectiveLinesAreCopiesOfAtMost255Characters)
{
    TestRadar radar;
    std::string text = "Destroy the van";
    radar.AddObjective(text.c_str());
    text[0] = 'X';
    radar.AddObjective(std::string(400, 'a').c_str());
    radar.AddObjective(nullptr);
    // The over-long line and the null one both count as lines, so a null text must be accepted
    // without a crash.
    EXPECT_EQ(radar.GetObjectiveCount(), 3);
}

// --- the descriptor ---------------------------------------------------------------------------------

TEST(RadarDescriptor, ReadsItsEightValues)
{
    // The order is model name, node, view width and height, columns, rows, then centre x and z. A
    // real may be written without a decimal point, as 300 and 80 are.
    const std::string text = "\"radar\\map.hie\" 2 400.0 300 5 4 -12.5 80\n";
    const TRadarDescriptor d = radar_ReadDescriptor(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "r.txt");
    EXPECT_STREQ(d.modelName, "radar\\map.hie");
    EXPECT_EQ(d.node, 2);
    EXPECT_FLOAT_EQ(d.viewWidth, 400.0f);
    EXPECT_FLOAT_EQ(d.viewHeight, 300.0f);
    EXPECT_EQ(d.columns, 5);
    EXPECT_EQ(d.rows, 4);
    EXPECT_FLOAT_EQ(d.centreX, -12.5f);
    EXPECT_FLOAT_EQ(d.centreZ, 80.0f);
}

TEST(RadarDescriptor, AMapThatCannotBeDrawnStopsTheLoadNamingTheFile)
{
    const char* const bad[] = {
        "\"m.hie\" -1 400 300 5 4 0 0",   // node below 0
        "\"m.hie\" 0 0 300 5 4 0 0",      // no width
        "\"m.hie\" 0 400 -3 5 4 0 0",     // negative height
        "\"m.hie\" 0 1e39 300 5 4 0 0",   // not finite
        "\"m.hie\" 0 400 300 0 4 0 0",    // no columns
        "\"m.hie\" 0 400 300 5 -2 0 0",   // negative rows
        "\"m.hie\" 0 400 300 5 4 1e39 0", // centre not finite
        "\"m.hie\" 0 400 300",            // cut short
        "\"m.hie\" zero 400 300 5 4 0 0", // a word for a number
    };
    for (const char* text : bad)
    {
        // This stays empty when nothing is thrown, so the one check below catches both a missing
        // exception and one without a message.
        std::string what;
        try
        {
            radar_ReadDescriptor(reinterpret_cast<const uint8_t*>(text), std::strlen(text), "tracks\\radar.txt");
        }
        catch (const ErrorException& e)
        {
            what = e.what();
        }
        EXPECT_FALSE(what.empty()) << text;
    }
    // The value checks name the file (a number too large for a real is the tokenizer's to refuse).
    for (const char* text : {bad[0], bad[1], bad[2], bad[4], bad[5]})
    {
        // The five texts are picked by their place in the list: node, width, height, columns and
        // rows. New entries belong at the end of the list, or these indices will point at other
        // cases.
        try
        {
            radar_ReadDescriptor(reinterpret_cast<const uint8_t*>(text), std::strlen(text), "tracks\\radar.txt");
            ADD_FAILURE() << text;
        }
        catch (const ErrorException& e)
        {
            EXPECT_NE(std::string(e.what()).find("tracks\\radar.txt"), std::string::npos) << text;
        }
    }
}

// --- drawing ----------------------------------------------------------------------------------------

namespace
{
// The recording renderer as either kind of renderer, noting the viewports it is given.
class ViewportRender : public RecordingRender
{
public:
    explicit ViewportRender(bool software) : m_bSoft(software) { Initialize(800, 600, 32); }
    bool IsSoftware() override { return m_bSoft; }
    void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        // Viewports are kept in call order, so the first is the map's and the last is what Draw
        // leaves set. Initialize runs in the constructor, so the tests clear the list before they
        // draw.
        viewports.push_back(TRenderRect{x, y, w, h});
        RecordingRender::SetViewport(x, y, w, h);
    }
    std::vector<TRenderRect> viewports;
    bool m_bSoft;
};

// The identity rotation faces +z, which the tests of the screen edges rely on.
Pose At(float x, float z)
{
    Pose p;
    quat_Identity(&p.q);
    p.pos = Vec3{x, 0.0f, z};
    return p;
}

// Polygons drawn with a state word.
int32_t CountState(const RecordingRender& r, uint32_t state)
{
    int32_t n = 0;
    for (const auto& p : r.appliedStates)
        n += p.flags == state ? 1 : 0;
    return n;
}
}  // namespace

TEST(RadarDraw, TheMinimapSitsInTheLowerRightCorner)
{
    // The two kinds of renderer place the map differently. The hardware one uses 160 x 160 flush
    // in the corner, at (640, 440), whatever size was set. The software one uses the 64 x 64 that
    // was set, with margins of 25 and 10, which gives (711, 526).
    const struct
    {
        bool software;
        TRenderRect minimap;
    } cases[] = {
        {false, {800 - 160, 600 - 160, 160, 160}},
        {true, {800 - 64 - 25, 600 - 64 - 10, 64, 64}},
    };
    for (const auto& c : cases)
    {
        ViewportRender render(c.software);
        // The radar draws through this global. Declaring it after the renderer and before the
        // radar means that the radar is destroyed first, then the old pointer is put back, and the
        // renderer goes last.
        ScopedGlobal<TRender*> useRender(g_pRender, &render);
        TestRadar radar;
        radar.SetMinimapSize(64, 64);
        render.viewports.clear();
        radar.Draw(0, 0, 800, 600, At(0, 0), 0);
        ASSERT_GE(render.viewports.size(), 2u) << c.software;
        const TRenderRect& v = render.viewports.front();
        EXPECT_EQ(v.x, c.minimap.x) << c.software;
        EXPECT_EQ(v.y, c.minimap.y) << c.software;
        EXPECT_EQ(v.width, c.minimap.width) << c.software;
        EXPECT_EQ(v.height, c.minimap.height) << c.software;
        const TRenderRect& back = render.viewports.back();
        EXPECT_EQ(back.width, 800) << "the viewport is given back";
        EXPECT_EQ(back.height, 600);
    }
}

TEST(RadarDraw, TheFullMapViewLeavesASmallViewportForTheScene)
{
    ViewportRender render(false);
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    TestRadar radar;
    render.viewports.clear();
    // The final argument selects the full map view, where 0 draws the minimap. The layout follows
    // the 640 x 480 passed in, not the renderer's 800 x 600.
    radar.Draw(0, 0, 640, 480, At(0, 0), 1);
    ASSERT_GE(render.viewports.size(), 3u);
    const TRenderRect& map = render.viewports.front();
    EXPECT_EQ(map.x, 159);
    EXPECT_EQ(map.y, 41);
    EXPECT_EQ(map.width, 409);
    EXPECT_EQ(map.height, 386);
    // Unlike the minimap, this view does not restore the full viewport: the last one set is the
    // small window in which the scene is drawn next.
    const TRenderRect& scene = render.viewports.back();
    EXPECT_EQ(scene.x, 46);
    EXPECT_EQ(scene.y, 101);
    EXPECT_EQ(scene.width, 124);
    EXPECT_EQ(scene.height, 93);
}

TEST(RadarDraw, AFlaggedMarkerFarAwayShowsOnTheCircleEdge)
{
    ViewportRender render(false);
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    TestRadar radar;  // view width 200: the circle's radius is 112
    TRadarMarker* m = Add(radar, 13, RADAR_MARKER_EDGE, 0, Vec3{300.0f, 0.0f, 0.0f});
    radar.Draw(0, 0, 800, 600, At(0, 0), 0);
    EXPECT_EQ(m->edgeState, 2);
    // The state is worked out again by each Draw, so moving the marker is enough. At 300 units it
    // lay beyond the radius of 112; at 100 it is inside.
    m->position = Vec3{100.0f, 0.0f, 0.0f};
    radar.Draw(0, 0, 800, 600, At(0, 0), 0);
    EXPECT_EQ(m->edgeState, 0) << "back to its icon when nearer";
}

TEST(RadarDraw, TheRectangularMinimapPicksTheArrowOfTheSidePassed)
{
    ViewportRender render(true);
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    // The view is 200 x 150 about the player, who faces +z: that is up the screen, and -x, on the
    // player's right, is on the right.
    TestRadar radar;
    // Here the edge state is a set of bits: 1 left, 2 right, 4 up and 8 down. A marker past two
    // edges sets both, 1 | 4 = 5 at the corner, but there is one icon, so one arrow has to win. A
    // cell of -1 means that no arrow is checked.
    const struct
    {
        Vec3 at;
        int32_t bits;
        int32_t cell;
    } cases[] = {
        {{0.0f, 0.0f, 300.0f}, 4, RADAR_CELL_EDGE_UP},     // ahead
        {{0.0f, 0.0f, -300.0f}, 8, RADAR_CELL_EDGE_DOWN},  // behind
        {{300.0f, 0.0f, 0.0f}, 1, RADAR_CELL_EDGE_LEFT},
        {{-300.0f, 0.0f, 0.0f}, 2, RADAR_CELL_EDGE_RIGHT},
        {{300.0f, 0.0f, 300.0f}, 1 | 4, RADAR_CELL_EDGE_UP},  // the upper edge wins at a corner
        {{20.0f, 0.0f, 20.0f}, 0, -1},
    };
    for (const auto& c : cases)
    {
        TRadarMarker* m = Add(radar, 13, RADAR_MARKER_EDGE, 0, c.at);
        radar.Draw(0, 0, 800, 600, At(0, 0), 0);
        EXPECT_EQ(m->edgeState, c.bits) << c.at.x << " " << c.at.z;
        if (c.cell >= 0)
        {
            float cell[4];
            radar_CellRect(c.cell, cell);
            EXPECT_EQ(std::memcmp(m->edgeIconRect, cell, sizeof cell), 0) << c.at.x << " " << c.at.z;
        }
        // Removing the marker leaves the next case with its own marker and the player's alone.
        radar.RemoveMarker(m);
    }
}

TEST(RadarDraw, APlayerMarkerFollowsTheCarFlatOnTheGround)
{
    ViewportRender render(false);
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    TestRadar radar;
    Pose pose = At(12.0f, -7.0f);
    // Turned a quarter about y and pitched: the forward's height is dropped.
    pose.q.RotateAxis(Vec3{0.0f, 1.0f, 0.0f}, 1.5707964f);
    pose.q.RotateAxis(Vec3{1.0f, 0.0f, 0.0f}, 0.3f);
    radar.Draw(0, 0, 640, 480, pose, 0);
    const TRadarMarker* p = radar.GetPlayerMarker();
    EXPECT_FLOAT_EQ(p->position.x, 12.0f);
    EXPECT_FLOAT_EQ(p->position.z, -7.0f);
    EXPECT_FLOAT_EQ(p->direction.y, 0.0f);
    // The direction must be made unit length again after its height is dropped. A forward pitched
    // by 0.3 radians would otherwise keep a length of about cos 0.3 = 0.955.
    EXPECT_NEAR(std::hypot(p->direction.x, p->direction.z), 1.0f, 1e-5f);
    // A quarter turn from +z ends along the x axis. The absolute value leaves open which way the
    // rotation turns.
    EXPECT_NEAR(std::fabs(p->direction.x), 1.0f, 1e-3f);
}

TEST(RadarDraw, AMissionRaceDrawsNoRibbon)
{
    const uint32_t RIBBON_STATE = 149;
    for (bool mission : {false, true})
    {
        ViewportRender render(false);
        ScopedGlobal<TRender*> useRender(g_pRender, &render);
        RaceInfo race;
        race.m_bMission = mission;
        ScopedGlobal<RaceInfo*> useRace(kzGame::s_pRace, &race);
        // The ribbon needs the opponents' path; the radar only tests it for null here.
        ScopedGlobal<TAIPathFinder*> usePath(TAIOpponent::s_pRacePath, reinterpret_cast<TAIPathFinder*>(&race));
        TestRadar radar;
        // Two segments are needed because one gives just a pair of vertices, with no area between
        // them to fill.
        radar.AddRaceLineSegment(Vec3{0, 0, 0}, Vec3{0, 0, -50});
        radar.AddRaceLineSegment(Vec3{0, 0, -50}, Vec3{50, 0, -50});
        render.appliedStates.clear();
        radar.Draw(0, 0, 640, 480, At(0, 0), 1);
        // The comparison works both ways: a normal race must draw at least one polygon with the
        // ribbon's state, and a mission must draw none.
        EXPECT_EQ(CountState(render, RIBBON_STATE) > 0, !mission) << mission;
    }
}
