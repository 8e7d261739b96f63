// The route search: its edge cases, the 2001-node limit, and the search beside a plain Dijkstra on
// random networks; and the block race's opponent path as the demo writes it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "ai/AIPathInternal.h"
#include "ai/TAIPathFinder.h"
#include "tests/ai/PathFiles.h"

namespace
{
class PathFinderTest : public ::testing::Test
{
protected:
    std::string Write(const TAIPathWriteSpec& spec, const std::string& base) { return WritePathFiles(m_Folders, spec, base); }

    TestGameFolders m_Folders{"bkn_aifinder"};
};

// The route goal first, as the parent chain holds it; bounded so that a broken chain cannot hang.
std::vector<int32_t> RouteOf(const TAIPathFinder& finder)
{
    std::vector<int32_t> route;
    for (const TAISearchNode* n = finder.GetGoalNode(); n && route.size() <= 100000; n = n->m_pParent)
        route.push_back(n->m_iSection);
    return route;
}

// A straight road east of n sections of length 1.
TAIPathWriteSpec Chain(int32_t n)
{
    TAIPathWriteSpec spec;
    for (int32_t i = 0; i < n; ++i)
        spec.sections.push_back(PathSection({{float(i), 0, 0}, {float(i + 1), 0, 0}}));
    return spec;
}
}  // namespace

TEST_F(PathFinderTest, EdgeCases)
{
    // A loop of four, and a spur of two sections from its second corner: the spur's end (5) is
    // reached through the spur's start (4) alone.
    TAIPathWriteSpec spec;
    const Vec3 c[4] = {{0, 0, 0}, {0, 0, 20}, {20, 0, 20}, {20, 0, 0}};
    for (int i = 0; i < 4; ++i)
        spec.sections.push_back(PathSection({c[i], c[(i + 1) % 4]}));
    spec.sections.push_back(PathSection({{0, 0, 20}, {-10, 0, 30}}));
    spec.sections.push_back(PathSection({{-10, 0, 30}, {-20, 0, 30}}));
    const std::string name = Write(spec, "edges");
    MountPathFiles();
    TAIPathFinder finder(name.c_str(), 0);
    ASSERT_EQ(finder.GetSectionCount(), 12);

    // Start equal to goal: a route of one node.
    ASSERT_TRUE(finder.FindRoute(2, 2, finder.GetTwin(2)));
    EXPECT_EQ(RouteOf(finder), std::vector<int32_t>({2}));

    ASSERT_TRUE(finder.FindRoute(2, 5, finder.GetTwin(2)));
    EXPECT_EQ(RouteOf(finder), std::vector<int32_t>({5, 4, 0, 3, 2}));
    EXPECT_FALSE(finder.FindRoute(2, 5, 4));
    EXPECT_EQ(finder.GetGoalNode(), nullptr);

    // From a section to its own twin with the section excluded: the chain leaves the start once and
    // never comes back onto it.
    const int32_t twin = finder.GetTwin(1);
    ASSERT_TRUE(finder.FindRoute(1, twin, 1));
    const std::vector<int32_t> route = RouteOf(finder);
    ASSERT_GE(route.size(), 2u);
    EXPECT_EQ(route.front(), twin);
    EXPECT_EQ(route.back(), 1);
    for (size_t i = 0; i + 1 < route.size(); ++i)
    {
        EXPECT_TRUE(finder.IsSuccessor(route[i], route[i + 1])) << i;
        if (i + 1 < route.size() - 1)
        {
            EXPECT_NE(route[i + 1], 1);
        }
    }
    EXPECT_FALSE(finder.FindRoute(finder.GetTwin(0), 5, 4));
}

TEST_F(PathFinderTest, TwoThousandAndFirstNodeTakenMayBeTheGoal)
{
    // Along a straight road each section's twin ties with the next section and is taken first: the
    // forward section k is the (2k + 1)th node taken, the twin of k the (2k + 2)th.
    const int32_t n = 1003;
    const std::string name = Write(Chain(n), "chain");
    MountPathFiles();
    TAIPathFinder finder(name.c_str(), 0);
    ASSERT_EQ(finder.GetSectionCount(), 2 * n);
    struct Case
    {
        int32_t goal;
        bool found;
    };
    const Case cases[] = {
        {n + 999, true},    // 2000th
        {1000, true},       // 2001st
        {n + 1000, false},  // 2002nd
        {1001, false},      // 2003rd
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.goal);
        EXPECT_EQ(finder.FindRoute(0, c.goal, -1), c.found);
        if (c.found)
        {
            const std::vector<int32_t> route = RouteOf(finder);
            ASSERT_FALSE(route.empty());
            EXPECT_EQ(route.front(), c.goal);
            EXPECT_EQ(route.back(), 0);
        }
    }
}

TEST_F(PathFinderTest, AgreesWithAPlainDijkstraOnRandomNetworks)
{
    // Points on a coarse grid joined by random one-way roads; the finder adds every road's twin.
    struct Net
    {
        std::vector<int32_t> from, to;  // point of each road's start and end
        std::vector<Vec3> points;
    };
    std::mt19937 random(1234);
    std::vector<Net> nets;
    std::vector<std::string> names;
    for (int32_t k = 0; k < 12; ++k)
    {
        Net net;
        const int32_t pointCount = 8 + int32_t(random() % 10);
        for (int32_t p = 0; p < pointCount; ++p)
            net.points.push_back(Vec3{float(random() % 40), 0.0f, float(random() % 40) + float(p) * 41.0f * float(k % 2)});
        std::vector<std::vector<bool>> used(size_t(pointCount), std::vector<bool>(size_t(pointCount), false));
        std::vector<int32_t> degree(size_t(pointCount), 0);
        const int32_t roads = pointCount + int32_t(random() % size_t(pointCount));
        for (int32_t r = 0; r < roads * 3 && int32_t(net.from.size()) < roads; ++r)
        {
            const int32_t a = int32_t(random() % size_t(pointCount)), b = int32_t(random() % size_t(pointCount));
            // One road per pair either way (a road and its reverse are the same road), few at a point.
            if (a == b || used[size_t(a)][size_t(b)] || degree[size_t(a)] >= 4 || degree[size_t(b)] >= 4)
                continue;
            used[size_t(a)][size_t(b)] = used[size_t(b)][size_t(a)] = true;
            ++degree[size_t(a)];
            ++degree[size_t(b)];
            net.from.push_back(a);
            net.to.push_back(b);
        }
        TAIPathWriteSpec spec;
        for (size_t r = 0; r < net.from.size(); ++r)
            spec.sections.push_back(PathSection({net.points[size_t(net.from[r])], net.points[size_t(net.to[r])]}));
        names.push_back(Write(spec, "random" + std::to_string(k)));
        nets.push_back(net);
    }
    MountPathFiles();

    for (size_t k = 0; k < nets.size(); ++k)
    {
        SCOPED_TRACE(k);
        const Net& net = nets[k];
        TAIPathFinder finder(names[k].c_str(), 0);
        const int32_t N = int32_t(net.from.size());
        ASSERT_EQ(finder.GetSectionCount(), 2 * N);
        // The reference network, from the roads as written: section s runs start(s) to end(s).
        std::vector<int32_t> start(size_t(2 * N)), end(size_t(2 * N));
        for (int32_t s = 0; s < N; ++s)
        {
            start[size_t(s)] = end[size_t(s + N)] = net.from[size_t(s)];
            end[size_t(s)] = start[size_t(s + N)] = net.to[size_t(s)];
        }
        const auto cost = [&](int32_t a, int32_t b) {
            return (net.points[size_t(start[size_t(a)])] - net.points[size_t(start[size_t(b)])]).Length();
        };
        const auto follows = [&](int32_t j, int32_t i) { return j != i && start[size_t(j)] == end[size_t(i)]; };

        for (int32_t trial = 0; trial < 40; ++trial)
        {
            const int32_t from = int32_t(random() % size_t(2 * N)), goal = int32_t(random() % size_t(2 * N));
            const int32_t excluded = trial % 3 == 0 ? -1 : finder.GetTwin(from);
            // Plain Dijkstra over sections.
            std::vector<float> best(size_t(2 * N), std::numeric_limits<float>::infinity());
            using Item = std::pair<float, int32_t>;
            std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
            best[size_t(from)] = 0.0f;
            queue.push({0.0f, from});
            while (!queue.empty())
            {
                const auto [g, s] = queue.top();
                queue.pop();
                if (g > best[size_t(s)])
                    continue;
                for (int32_t j = 0; j < 2 * N; ++j)
                {
                    if (j == excluded || !follows(j, s))
                        continue;
                    const float next = g + cost(s, j);
                    if (next < best[size_t(j)])
                    {
                        best[size_t(j)] = next;
                        queue.push({next, j});
                    }
                }
            }
            const bool reachable = from == goal || std::isfinite(best[size_t(goal)]);
            SCOPED_TRACE(testing::Message() << "from " << from << " to " << goal << " without " << excluded);
            ASSERT_EQ(finder.FindRoute(from, goal, excluded), reachable);
            if (!reachable)
                continue;
            const std::vector<int32_t> route = RouteOf(finder);
            ASSERT_FALSE(route.empty());
            EXPECT_EQ(route.front(), goal);
            EXPECT_EQ(route.back(), from);
            float length = 0.0f;
            for (size_t i = 0; i + 1 < route.size(); ++i)
            {
                EXPECT_TRUE(follows(route[i], route[i + 1])) << i;
                EXPECT_TRUE(finder.IsSuccessor(route[i], route[i + 1])) << i;
                EXPECT_NE(route[i], excluded);
                length += cost(route[i + 1], route[i]);
            }
            // An improved open node keeps its place in the list, so the route need not be a shortest
            // one; it is never shorter than the shortest.
            EXPECT_GE(length + 1e-3f * (1.0f + length), from == goal ? 0.0f : best[size_t(goal)]);
        }
    }
}

TEST_F(PathFinderTest, SearchesReuseTheirNodes)
{
    const std::string name = Write(Chain(300), "reuse");
    MountPathFiles();
    TAIPathFinder finder(name.c_str(), 0);
    ASSERT_TRUE(finder.FindRoute(0, 299, finder.GetTwin(0)));
    const int32_t chunks = ai_SearchNodes().GetChunkCount();
    const int32_t live = ai_SearchNodes().GetLiveCount();
    EXPECT_GT(live, 299);
    for (int32_t i = 0; i < 20; ++i)
        ASSERT_TRUE(finder.FindRoute(i, 299 - i, finder.GetTwin(i)));
    EXPECT_EQ(ai_SearchNodes().GetChunkCount(), chunks);
    finder.ResetSearch();
    EXPECT_EQ(ai_SearchNodes().GetLiveCount(), 0);
    EXPECT_EQ(finder.GetGoalNode(), nullptr);
}

TEST_F(PathFinderTest, BlockRacePathIsAClosedLoopWithArmsAndTwins)
{
    for (const TDemoFile& f : demo_AIPathFiles(demo_RacePathSpec(), "assets/paths", DEMO_RACE_PATHS_BASE))
        m_Folders.WriteGame(f.path, f.bytes);
    MountPathFiles();
    TAIPathFinder finder(DEMO_RACE_PATHS_FILE, 0);
    const int32_t forward = DEMO_RACE_LINE_SECTIONS + DEMO_RACE_CROSS_STREETS;
    ASSERT_EQ(finder.GetSectionCount(), 2 * forward);
    ASSERT_EQ(finder.GetRaceLineLength(), DEMO_RACE_LINE_SECTIONS);
    EXPECT_EQ(finder.GetIntersectionCount(), 5);
    // Entry 0 starts on checkpoint A (x 30..42, z -1..1) and the line closes on itself.
    const Vec3& first = finder.GetSectionPoint(finder.GetRaceLineSection(0), 0);
    EXPECT_NEAR(first.x, 36.0f, 6.0f);
    EXPECT_NEAR(first.z, 0.0f, 1.0f);
    EXPECT_TRUE(finder.GetGraph(finder.GetRaceLineSection(0)).m_bStartFinish);
    float lap = 0.0f;
    for (int32_t i = 0; i < DEMO_RACE_LINE_SECTIONS; ++i)
    {
        const int32_t s = finder.GetRaceLineSection(i);
        EXPECT_TRUE(finder.IsSuccessor(finder.GetRaceLineSection(i + 1), s)) << i;
        EXPECT_FALSE(finder.IsOnRaceLine(finder.GetTwin(s)));
        EXPECT_GT(finder.GetTopSpeed(s), 0.0f);
        lap += finder.GetSectionLength(s);
        // Every point on the middle of the ring road.
        for (int32_t k = 0; k < finder.GetSectionPointCount(s); ++k)
        {
            const Vec3& p = finder.GetSectionPoint(s, k);
            const float out = std::fmax(std::fabs(p.x), std::fabs(p.z));
            EXPECT_GT(out, DEMO_BLOCK_HALF) << i << " " << k;
            EXPECT_LT(out, DEMO_ROAD_HALF) << i << " " << k;
        }
    }
    // Eight half sides, each straight for mid - r, and four quarter circles of radius r.
    const float mid = 0.5f * (DEMO_BLOCK_HALF + DEMO_ROAD_HALF), r = demo_RaceTurnRadius();
    EXPECT_NEAR(lap, 8.0f * (mid - r) + 4.0f * r * 1.5707963f, 0.5f);
    // The arms are off the line, reachable from it and lead back to it.
    for (int32_t s = 0; s < forward; ++s)
    {
        if (finder.IsOnRaceLine(s))
            continue;
        EXPECT_TRUE(finder.FindRoute(finder.GetRaceLineSection(0), s, -1)) << s;
        EXPECT_TRUE(finder.FindRoute(s, finder.GetRaceLineSection(5), -1)) << s;
    }
}
