// The path network read from small path files: joins, twins, the race line, intersections'
// phases, the nearest queries and the files it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ai/TAIPath.h"
#include "ai/TAIPathFinder.h"
#include "library/foundation/dbg.h"
#include "tests/ai/PathFiles.h"
#include "tests/common/TempLog.h"

namespace
{
// Fixture that gives each test its own game folders. The tests share one order of calls: write the
// path files, call MountPathFiles, then build a TAIPath or TAIPathFinder from the name. A test
// with several files writes them all before the one mount.
class PathTest : public ::testing::Test
{
protected:
    // Writes one spec under `base` and returns the name that the path constructors take. Distinct
    // bases keep the files of one test apart.
    std::string Write(const TAIPathWriteSpec& spec, const std::string& base) { return WritePathFiles(m_Folders, spec, base); }

    // Constructed anew for each test, since gtest builds a fresh fixture object per test.
    TestGameFolders m_Folders{"bkn_aipath"};
};

// A square loop of side 20 at height 0, clockwise seen from above, as four race-line sections; the
// start/finish one is `startFinish`.
TAIPathWriteSpec SquareLoop(int startFinish)
{
    // The corners go up z first and then along x, so side i starts at corner i. The tests rely on
    // this when they turn a side number into a section number.
    const Vec3 c[4] = {{0, 0, 0}, {0, 0, 20}, {20, 0, 20}, {20, 0, 0}};
    TAIPathWriteSpec spec;
    for (int i = 0; i < 4; ++i)
    {
        // The modulo closes the loop: side 3 runs from corner 3 back to corner 0. Without it there
        // would be no join from the last section to the first.
        const Vec3 a = c[i], b = c[(i + 1) % 4];
        // Each side has three points, the middle one halfway, so a test can move an end and its
        // midpoint. 10 is the entry speed and 20 the top speed. Exactly one side has the
        // start/finish flag when `startFinish` is 0 to 3.
        spec.sections.push_back(PathSection({a, (a + b) * 0.5f, b}, 10.0f, 20.0f, true, i == startFinish));
    }
    return spec;
}

// Loads a path and gives back the text of the ErrorException it throws, or an empty string when it
// loads. Any other exception type passes through and fails the test.
std::string ErrorOf(const std::string& name, bool both)
{
    try
    {
        TAIPath path(name.c_str(), 0, both, 4);
    }
    catch (const ErrorException& e)
    {
        return e.GetText();
    }
    return "";
}
}  // namespace

// Two sections, the second starting a small gap away from the first's end. The join tolerance is
// compared axis by axis, not as a distance.
TEST_F(PathTest, EndsJoinWithinFiveHundredthsOnEveryAxis)
{
    struct Case
    {
        Vec3 gap;
        bool joined;
    };
    // The first case shows the per-axis rule: 0.04 on all three axes is about 0.069 in a straight
    // line, more than 0.05, yet it joins. The last three exceed the limit on one axis each, so an
    // axis left out of the comparison would be noticed.
    const Case cases[] = {
        {{0.04f, 0.04f, 0.04f}, true}, {{-0.04f, 0.0f, -0.04f}, true}, {{0.06f, 0.0f, 0.0f}, false},
        {{0.0f, 0.06f, 0.0f}, false},  {{0.0f, 0.0f, -0.06f}, false},
    };
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        TAIPathWriteSpec spec;
        spec.sections.push_back(PathSection({{0, 0, 0}, {10, 0, 0}}));
        const Vec3 start = Vec3{10, 0, 0} + cases[i].gap;
        spec.sections.push_back(PathSection({start, {20, 0, 0}}));
        // The case number goes into the name because all five files exist side by side before the
        // mount.
        names.push_back(Write(spec, "join" + std::to_string(i)));
    }
    MountPathFiles();
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        TAIPath path(names[i].c_str(), 0, false, 4);
        ASSERT_EQ(path.GetSectionCount(), 2);
        // The follower comes first and the section being left second: this asks whether 1 may come
        // after 0.
        EXPECT_EQ(path.IsSuccessor(1, 0), cases[i].joined);
        EXPECT_EQ(path.GetSuccessorCount(0), cases[i].joined ? 1 : 0);
        // Nothing starts where the second ends.
        EXPECT_EQ(path.GetSuccessorCount(1), 0);
        // With one successor the random choice has a single possible result, so the test is
        // repeatable. With none the answer is -1 rather than an error.
        EXPECT_EQ(path.RandomNextSection(0), cases[i].joined ? 1 : -1);
    }
}

TEST_F(PathTest, TransformsPlaceTheSectionsAndTheSectionDataCarriesSpeeds)
{
    TAIPathWriteSpec spec;
    // The segments measure 5 (a 3-4-5 triangle) and 6, which gives the round numbers expected
    // below.
    spec.sections.push_back(PathSection({{0, 0, 0}, {3, 0, 4}, {3, 0, 10}}, 12.5f, 40.0f));
    // Three transforms lie above the section, yet the points move by the offset once in total: x
    // of the second point becomes 3 + 100 = 103, not 303.
    spec.transforms = 3;
    spec.offset = Vec3{100.0f, 2.0f, -50.0f};
    const std::string name = Write(spec, "placed");
    MountPathFiles();
    TAIPath path(name.c_str(), 0, false, 4);
    ASSERT_EQ(path.GetSectionCount(), 1);
    EXPECT_EQ(path.GetSectionPointCount(0), 3);
    EXPECT_FLOAT_EQ(path.GetSectionPoint(0, 1).x, 103.0f);
    EXPECT_FLOAT_EQ(path.GetSectionPoint(0, 1).y, 2.0f);
    EXPECT_FLOAT_EQ(path.GetSectionPoint(0, 2).z, -40.0f);
    // 5 + 6 = 11. The closing segment back to the first point is not part of the length, although
    // a direction may be asked for it.
    EXPECT_FLOAT_EQ(path.GetSectionLength(0), 11.0f);
    EXPECT_FLOAT_EQ(path.GetEntrySpeed(0), 12.5f);
    EXPECT_FLOAT_EQ(path.GetTopSpeed(0), 40.0f);
    // The first segment is (3, 0, 4) with length 5, so its unit direction is (0.6, 0, 0.8).
    const Vec3 d = path.GetVecNormalised(0, 0);
    EXPECT_FLOAT_EQ(d.x, 0.6f);
    EXPECT_FLOAT_EQ(d.z, 0.8f);
    // The last segment closes back to the first point and may be asked for; past it is fatal.
    EXPECT_NO_THROW(path.GetVecNormalised(0, 2));
    EXPECT_THROW(path.GetVecNormalised(0, 3), ErrorException);
}

// Puts the start/finish flag on each side in turn. The race line must begin at the flagged
// section, whatever its number, and follow the joins from there.
TEST_F(PathTest, RaceLineRunsFromTheStartFinishSectionRoundTheLoop)
{
    std::vector<std::string> names;
    for (int sf = 0; sf < 4; ++sf)
        names.push_back(Write(SquareLoop(sf), "square" + std::to_string(sf)));
    MountPathFiles();
    for (int sf = 0; sf < 4; ++sf)
    {
        SCOPED_TRACE(sf);
        TAIPath path(names[size_t(sf)].c_str(), 0, false, 4);
        const int32_t L = path.GetRaceLineLength();
        ASSERT_EQ(L, 4);
        EXPECT_EQ(path.GetRaceLineSection(0), sf);
        for (int32_t i = 0; i < L; ++i)
        {
            const int32_t s = path.GetRaceLineSection(i);
            // On the last pass i + 1 equals the length, so the index wraps to 0 and the check also
            // covers the join that closes the loop.
            const int32_t next = path.GetRaceLineSection(i + 1);
            EXPECT_TRUE(path.IsOnRaceLine(s));
            EXPECT_TRUE(path.IsSuccessor(next, s)) << i;
        }
        // Taken modulo the length.
        EXPECT_EQ(path.GetRaceLineSection(2 * L + 3), path.GetRaceLineSection(3));
        // Sections were written in driving order, so three places on from the start is three
        // numbers on, modulo 4. With the start at 2 that is (2 + 3) % 4 = 1.
        EXPECT_EQ(path.GetRaceLineSection(3), (sf + 3) % 4);
    }
}

TEST_F(PathTest, RaceLineWithAGapStopsThereWithOneLogLine)
{
    TAIPathWriteSpec spec = SquareLoop(0);
    // The third side ends short of the fourth's start.
    spec.sections[2].points.back() = Vec3{20.0f, 0.0f, 3.0f};
    // The midpoint follows the moved end: halfway between z = 20 and z = 3 is 11.5. The end is now
    // 3 short of the next start, far beyond the 0.05 tolerance.
    spec.sections[2].points[1] = Vec3{20.0f, 0.0f, 11.5f};
    const std::string name = Write(spec, "gap");
    MountPathFiles();
    // Must exist before the path is built, because the gap is found while loading and the log line
    // would otherwise be missed.
    TempLog log;
    TAIPath path(name.c_str(), 0, false, 4);
    // Sides 0, 1 and 2 are kept. Side 3 carries the race-line flag in the file but cannot be
    // reached, so it does not count as on the line.
    EXPECT_EQ(path.GetRaceLineLength(), 3);
    EXPECT_EQ(path.GetRaceLineSection(2), 2);
    EXPECT_FALSE(path.IsOnRaceLine(3));
    EXPECT_EQ(log.Count("the race line has a gap"), 1);
}

// TAIPathFinder adds to each section a twin that runs the other way. Originals keep numbers 0 to 3
// and their twins get 4 to 7.
TEST_F(PathTest, TwinsRunTheSameRoadBackAndNeverRace)
{
    const std::string name = Write(SquareLoop(1), "twins");
    MountPathFiles();
    TAIPathFinder finder(name.c_str(), 0);
    ASSERT_EQ(finder.GetSectionCount(), 8);
    // Doubling the sections leaves the race line at four, because the twins are kept off it.
    EXPECT_EQ(finder.GetRaceLineLength(), 4);
    for (int32_t s = 0; s < 4; ++s)
    {
        SCOPED_TRACE(s);
        const int32_t twin = finder.GetTwin(s);
        EXPECT_EQ(twin, s + 4);
        EXPECT_EQ(finder.GetTwin(twin), s);
        const int32_t n = finder.GetSectionPointCount(s);
        ASSERT_EQ(finder.GetSectionPointCount(twin), n);
        for (int32_t k = 0; k < n; ++k)
        {
            // The twin has the same points in reverse: with n = 3 its point 0 is the original's
            // point 2.
            EXPECT_FLOAT_EQ(finder.GetSectionPoint(twin, k).x, finder.GetSectionPoint(s, n - 1 - k).x);
            EXPECT_FLOAT_EQ(finder.GetSectionPoint(twin, k).z, finder.GetSectionPoint(s, n - 1 - k).z);
        }
        EXPECT_FLOAT_EQ(finder.GetSectionLength(twin), finder.GetSectionLength(s));
        EXPECT_FLOAT_EQ(finder.GetEntrySpeed(twin), finder.GetEntrySpeed(s));
        EXPECT_FALSE(finder.IsOnRaceLine(twin));
        // Section 1 is the start/finish in this file, so its twin, 5, shows that the flag is not
        // copied.
        EXPECT_EQ(finder.GetGraph(twin).m_bStartFinish, 0);
        // Turning back onto the road it came along.
        EXPECT_TRUE(finder.IsSuccessor(s, twin));
        // The twin of the previous side follows the twin.
        EXPECT_TRUE(finder.IsSuccessor(4 + (s + 3) % 4, twin));
    }
}

TEST_F(PathTest, IntersectionPhasesAndCrossings)
{
    TAIPathWriteSpec spec;
    spec.sections.push_back(PathSection({{-10, 0, 0}, {0, 0, 0}}));
    spec.sections.push_back(PathSection({{0, 0, 0}, {10, 0, 0}}));
    spec.sections.push_back(PathSection({{0, 0, 30}, {0, 0, 40}}));
    // A 4 s period with the timer at zero, so the first update already changes the phase. The last
    // two values give two phases besides 0, and a start in phase 0.
    spec.intersections.push_back({Vec3{0, 0, 0}, 4.0f, 0.0f, 2, 0});
    spec.intersections.push_back({Vec3{0, 0, 35}, 4.0f, 4.0f, 1, 0});
    spec.subIntersections.push_back({0, 2});
    // Puts section 1 under the sub-intersection that goes in phase 2. Sections 0 and 2 stay under
    // none.
    spec.sections[1].subIntersection = 0;
    const std::string name = Write(spec, "lights");
    MountPathFiles();
    TAIPath path(name.c_str(), 0, false, 4);
    ASSERT_EQ(path.GetIntersectionCount(), 2);
    // The halfway point between the two intersections is z = 17.5, so 20 belongs to the second and
    // 17 to the first. The sideways 1 changes neither answer.
    EXPECT_EQ(path.NearestIntersection(Vec3{1, 0, 20}), 1);
    EXPECT_EQ(path.NearestIntersection(Vec3{1, 0, 17}), 0);
    // Sections under no sub-intersection always go.
    EXPECT_TRUE(path.SectionMayGo(0));
    EXPECT_TRUE(path.SectionMayGo(2));
    // 2 is the intersection count, one past the last valid index; the next line tries one below
    // the first.
    EXPECT_THROW(path.pedsCanCross(2), ErrorException);
    EXPECT_THROW(path.pedsCanCross(-1), ErrorException);

    // Steps of 1/64 s: the phase runs and the crossing windows, measured in steps. The intersection
    // node's fields hold its phase.
    const THierarchyNode* light = path.GetGraph(1).m_pSubIntersection->m_pParent;
    ASSERT_NE(light, nullptr);
    // 1/64 is exact in binary, so adding it up again and again brings no rounding drift into the
    // measured times.
    const float dt = 1.0f / 64.0f;
    std::vector<std::pair<int32_t, int32_t>> runs;  // phase, steps it was shown
    int32_t crossing = 0, crossingWindows = 0;
    bool wasCrossing = false;
    // 2560 steps are 40 s. One round takes 4 + 4 + 10 = 18 s, so two full rounds fit and a third
    // begins.
    for (int32_t step = 0; step < 64 * 40; ++step)
    {
        path.UpdateIntersections(dt);
        // Read after the update, so the phase, the section's permission and the crossing all
        // describe the same step.
        const int32_t phase = light->GetFieldInt(3);
        // Section 1 goes only in phase 2.
        EXPECT_EQ(path.SectionMayGo(1), phase == 2);
        const bool cross = path.pedsCanCross(0);
        if (cross)
        {
            EXPECT_EQ(phase, 0);
            ++crossing;
        }
        if (cross && !wasCrossing)
            ++crossingWindows;
        wasCrossing = cross;
        // A run starts whenever the phase differs from the last one seen, so consecutive equal
        // phases add up in one entry.
        if (runs.empty() || runs.back().first != phase)
            runs.push_back({phase, 0});
        ++runs.back().second;
    }
    // Phase 0 at the start with the timer run out: 1, 2, then 0 for 2.5 periods, and round again.
    ASSERT_GE(runs.size(), 6u);
    EXPECT_EQ(runs[0].first, 1);
    // The last run is left out because the end of the loop cuts it short.
    for (size_t i = 0; i + 1 < runs.size(); ++i)
    {
        const float seconds = float(runs[i].second) * dt;
        const float expected = runs[i].first == 0 ? 10.0f : 4.0f;
        // A phase change can fall only on a step, so the measured time may be off by about one
        // step.
        EXPECT_NEAR(seconds, expected, 1.5f * dt) << "run " << i << " phase " << runs[i].first;
    }
    // Pedestrians cross only in the first 3 s of each phase 0.
    EXPECT_EQ(crossingWindows, 2);
    // Two phase 0 runs fit into the 40 s, each with a 3 s window, which makes 6 s of crossing.
    EXPECT_NEAR(float(crossing) * dt, 6.0f, 3.0f * dt);
}

TEST_F(PathTest, NearestQueriesMeasureSignedDistancesToTheRoad)
{
    TAIPathWriteSpec spec;
    // Two roads north along x = 0 and x = 50, the first raised by 2.
    spec.sections.push_back(PathSection({{0, 2, 0}, {0, 2, 20}, {0, 2, 40}}, 0, 0, true, true));
    spec.sections.push_back(PathSection({{50, 0, 0}, {50, 0, 40}}));
    const std::string name = Write(spec, "nearest");
    MountPathFiles();
    TAIPath path(name.c_str(), 0, false, 4);

    struct Case
    {
        Vec3 point;
        int32_t section;
        int32_t segment;
        float distance;
    };
    // The third case is measured to the end point, not to the extended line: from (20, -15) to (0,
    // 0) is sqrt(400 + 225) = 25. Each point lies at the height of its nearest road, which is why
    // the height comes out as 0 below.
    const Case cases[] = {
        {{-1, 2, 30}, 0, 1, 1.0f},    // beside the second segment
        {{45, 0, 10}, 1, 0, 5.0f},    // nearer the second road
        {{20, 2, -15}, 0, 0, 25.0f},  // beyond the first point
        {{0, 2, 55}, 0, 1, 15.0f},    // beyond the last
    };
    for (const Case& c : cases)
    {
        // The starting values are no valid answers, so an output that is left unwritten fails the
        // checks.
        float distance = -1.0f, height = 99.0f;
        int32_t segment = -1;
        EXPECT_EQ(path.NearestSection(c.point, &distance, &segment, &height), c.section);
        EXPECT_EQ(segment, c.segment);
        EXPECT_NEAR(distance, c.distance, 1e-4f);
        EXPECT_FLOAT_EQ(height, 0.0f);
    }
    float distance = 0.0f, height = 0.0f;
    int32_t segment = 0;
    // Below the road: the route is above, a positive offset.
    EXPECT_EQ(path.NearestRaceLineIndex(Vec3{0.0f, -1.0f, 10.0f}, &distance, &segment, &height), 0);
    // The height is the road's minus the point's: 2 - (-1) = 3. The point is straight below the
    // line, so the distance, which includes height, is also 3.
    EXPECT_FLOAT_EQ(height, 3.0f);
    EXPECT_FLOAT_EQ(distance, 3.0f);

    // The lateral distance changes sign from one side of the route to the other.
    const int32_t route[] = {0, 1};
    // Both input and output: the search starts at this place in the route, and the place of the
    // best match is written back.
    int32_t routeIndex = 0;
    float lateralWest = 0.0f, lateralEast = 0.0f, toEnd = 0.0f;
    EXPECT_EQ(path.NearestRoutePoint(route, 2, Vec3{-2, 2, 10}, &routeIndex, &segment, &lateralWest, &toEnd, &height), 0);
    EXPECT_NEAR(std::fabs(lateralWest), 2.0f, 1e-5f);
    // The distance to the end is a straight line from the point, not the way along the road: from
    // (-2, 10) to (0, 40) is sqrt(4 + 900).
    EXPECT_NEAR(toEnd, std::sqrt(4.0f + 900.0f), 1e-3f);
    EXPECT_EQ(path.NearestRoutePoint(route, 2, Vec3{3, 2, 10}, &routeIndex, &segment, &lateralEast, &toEnd, &height), 0);
    EXPECT_NEAR(std::fabs(lateralEast), 3.0f, 1e-5f);
    // A negative product means opposite signs, without fixing which side is the positive one.
    EXPECT_LT(lateralWest * lateralEast, 0.0f);
    // From route index 1 on only the second road is looked at, and the index follows the best.
    routeIndex = 1;
    EXPECT_EQ(path.NearestRoutePoint(route, 2, Vec3{3, 2, 10}, &routeIndex, &segment, &lateralEast, &toEnd, &height), 1);
    EXPECT_EQ(routeIndex, 1);
    // The first road is only 3 away but lies before the starting index. The second is 47 to the
    // side and 2 lower.
    EXPECT_NEAR(std::fabs(lateralEast), std::sqrt(47.0f * 47.0f + 4.0f), 1e-3f);

    // The segment form agrees in sign with the route's.
    float west = 0.0f, east = 0.0f;
    TAIPath::SignedDistanceToSegment(Vec3{0, 2, 0}, Vec3{0, 2, 20}, Vec3{-2, 2, 10}, &west);
    TAIPath::SignedDistanceToSegment(Vec3{0, 2, 0}, Vec3{0, 2, 20}, Vec3{3, 2, 10}, &east);
    EXPECT_FLOAT_EQ(west, lateralWest);
    // Compared with a plain 3 because the query from index 1 has overwritten lateralEast with the
    // distance to the second road.
    EXPECT_FLOAT_EQ(std::fabs(east), 3.0f);
    EXPECT_LT(west * east, 0.0f);
}

// A table of files and the text each must fail with. Most limits come with a neighbouring case
// that still loads, so a check that is too strict fails here too.
TEST_F(PathTest, BrokenFilesAreRefusedNamingThem)
{
    struct Case
    {
        const char* base;
        TAIPathWriteSpec spec;
        bool both;
        const char* text;  // empty: the file loads
    };
    std::vector<Case> cases;
    {
        TAIPathWriteSpec s;
        s.sections.push_back(PathSection({{0, 0, 0}, {5, 0, 0}, {9, 0, 1}}));
        // The same points in reverse order count as a duplicate as well.
        s.sections.push_back(PathSection({{9, 0, 1}, {5, 0, 0}, {0, 0, 0}}));
        cases.push_back({"dupreversed", s, false, "AI path failed duplicates"});
        // The spec was copied into the table, so it can be changed and used again for the next
        // case.
        s.sections[1] = s.sections[0];
        cases.push_back({"dupsame", s, false, "AI path failed duplicates"});
    }
    {
        TAIPathWriteSpec s;
        s.sections.push_back(PathSection({{0, 0, 0}, {5, 0, 0}}));
        // The trailing 3 overrides how many data fields the node gets; four are needed.
        s.intersections.push_back({Vec3{0, 0, 0}, 4.0f, 4.0f, 1, 0, 3});
        cases.push_back({"fields3", s, false, "AI get intersection failed numDataTypes"});
        // Made correct again so that the next case can fail on the sub-intersection alone, which
        // has two fields where one is expected.
        s.intersections[0].fields = 4;
        s.subIntersections.push_back({0, 1, 2});
        cases.push_back({"subfields2", s, false, "AI get intersection sub failed numDataTypes"});
        s.subIntersections[0].fields = 1;
        cases.push_back({"lightsok", s, false, ""});
    }
    for (int32_t levels : {7, 8})
    {
        // The section's data node is a transform too: 8 and 9 levels.
        TAIPathWriteSpec s;
        s.sections.push_back(PathSection({{0, 0, 0}, {5, 0, 0}}));
        s.transforms = levels;
        cases.push_back({levels == 7 ? "deep8" : "deep9", s, false, levels == 7 ? "" : "more than 8 levels"});
    }
    for (int32_t leaving : {10, 11})
    {
        // One road into a point that `leaving` roads leave.
        TAIPathWriteSpec s;
        s.sections.push_back(PathSection({{0, 0, -10}, {0, 0, 0}}));
        for (int32_t k = 0; k < leaving; ++k)
        {
            // Half a radian apart, eleven roads span 5 radians, less than a full circle, so no two
            // end at the same point and none is taken for a duplicate.
            const float a = float(k) * 0.5f;
            s.sections.push_back(PathSection({{0, 0, 0}, {10.0f * std::cos(a), 0.0f, 10.0f * std::sin(a) + 1.0f}}));
        }
        cases.push_back({leaving == 10 ? "fan10" : "fan11", s, false, leaving == 10 ? "" : "more than 10 successors"});
    }
    // All files are written before the mount, and the loads follow in a second pass over the
    // table.
    for (Case& c : cases)
        Write(c.spec, c.base);
    MountPathFiles();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.base);
        const std::string name = std::string(c.base) + ".hie";
        const std::string error = ErrorOf(name, c.both);
        if (c.text[0] == '\0')
        {
            EXPECT_EQ(error, "");
            // The checks below do not suit a file that loads: an empty error cannot contain the
            // file's name.
            continue;
        }
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
}

TEST_F(PathTest, SubIntersectionOutsideAnIntersectionIsFatalWhenAsked)
{
    // The writer puts sub-intersections under their intersection; a file can still name a section
    // under a sub-intersection whose intersection node is of another kind.
    TAIPathWriteSpec spec;
    spec.sections.push_back(PathSection({{0, 0, 0}, {5, 0, 0}}));
    // The intersection starts in phase 1, the same phase the sub-intersection goes in, so section
    // 0 may go without any update.
    spec.intersections.push_back({Vec3{0, 0, 0}, 4.0f, 4.0f, 1, 1});
    spec.subIntersections.push_back({0, 1});
    spec.sections[0].subIntersection = 0;
    const std::string name = Write(spec, "subok");
    MountPathFiles();
    TAIPath path(name.c_str(), 0, false, 4);
    EXPECT_TRUE(path.SectionMayGo(0));
    // The path hands out its nodes as const. The cast lets the test spoil the loaded tree in
    // place, as the writer would not produce such a file.
    THierarchyNode* sub = const_cast<THierarchyNode*>(path.GetGraph(0).m_pSubIntersection);
    ASSERT_NE(sub, nullptr);
    sub->m_pParent->m_uSubtype = 0;
    EXPECT_THROW(path.SectionMayGo(0), ErrorException);
    // The parent is repaired first, so that the second throw can come only from the
    // sub-intersection's own kind.
    sub->m_pParent->m_uSubtype = AI_DATA_INTERSECTION;
    sub->m_uSubtype = AI_DATA_SECTION;
    EXPECT_THROW(path.SectionMayGo(0), ErrorException);
    sub->m_uSubtype = AI_DATA_SUB_INTERSECTION;
    // A network driven both ways has no lights.
    TAIPathFinder finder(name.c_str(), 0);
    EXPECT_EQ(finder.GetGraph(0).m_pSubIntersection, nullptr);
}

// The same dead end gives two answers: RandomNextSection reports -1 and leaves the decision to the
// caller, while GetNextSection throws.
TEST_F(PathTest, DeadEndIsFatalOnlyForTheNextSection)
{
    TAIPathWriteSpec spec;
    spec.sections.push_back(PathSection({{0, 0, 0}, {5, 0, 0}}));
    spec.sections.push_back(PathSection({{5, 0, 0}, {9, 0, 0}}));
    const std::string name = Write(spec, "deadend");
    MountPathFiles();
    TAIPath path(name.c_str(), 0, false, 4);
    EXPECT_EQ(path.GetNextSection(0), 1);
    EXPECT_EQ(path.RandomNextSection(1), -1);
    EXPECT_THROW(path.GetNextSection(1), ErrorException);
}
