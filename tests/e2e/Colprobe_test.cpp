// colprobe run as its own process on a collision mesh written into a temporary game folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/collision/CollisionTestUtil.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TempDir.h"

namespace
{
class ColprobeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Two leaves: a floor square at y 0 (attribute 0x00010002) and a wall at x 5 facing -x.
        coltest::MeshSpec mesh;
        mesh.vertices = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10},
                         {5, 0, -10},   {5, 10, -10}, {5, 10, 10}, {5, 0, 10}};
        mesh.leaves = {{0x00010002u, {0, 1, 2, 3}}, {0x00000007u, {4, 7, 6, 5}}};
        mesh.inner = {{0, 1}};
        mesh.root = 2;
        m_Dir.Write("game/assets/tracks/Probe/Probe.col", mesh.Asset().b);
        m_Dir.Write("game/assets/tracks/Probe/Probe_collision.txt", std::string("\"Probe.col\"\n"));
        m_Dir.MakeDir("user");
    }

    ChildResult Probe(std::vector<std::string> args) const
    {
        ChildOptions options;
        options.environment["BKN_GAME_DIR"] = m_Dir / "game";
        options.environment["BKN_USER_DIR"] = m_Dir / "user";
        options.timeoutSeconds = 60.0;
        args.insert(args.begin(), {"--desc", "Probe_collision.txt"});
        return RunChild(BKN_E2E_COLPROBE, args, options);
    }

    TempDir m_Dir{"bkn_colprobe"};
};
}  // namespace

TEST_F(ColprobeTest, RayPrintsTheNearestHitOrMiss)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"--ray", "1", "4", "2", "1", "-4", "2"}, "hit fraction=0.5 point=1 0 2 normal=0 1 0 feature=0x00010002\n"},
        {{"--ray", "0", "5", "0", "10", "5", "0"}, "hit fraction=0.5 point=5 5 0 normal=-1 0 0 feature=0x00000007\n"},
        {{"--ray", "1", "-4", "2", "1", "4", "2"}, "miss\n"},
        {{"--ray", "20", "4", "2", "20", "-4", "2"}, "miss\n"},
        {{"--ray", "0", "5", "0", "10", "5", "0", "--sweep", "1"},
         "hit fraction=0.4 point=4 5 0 normal=-1 0 0 feature=0x00000007\n"},
    };
    for (const Case& c : cases)
    {
        const ChildResult r = Probe(c.args);
        ASSERT_TRUE(r.Exited(0)) << r.Describe();
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1] << " " << c.args[2];
    }
}

TEST_F(ColprobeTest, BoxListsTheTrianglesInside)
{
    const ChildResult r = Probe({"--box", "0", "0", "0", "2", "1", "2"});
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.out.rfind("triangles=2\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("attribute=0x00000002"), std::string::npos) << "triangles keep the low half of the word: " << r.out;
}

TEST_F(ColprobeTest, BadArgumentsAndMissingAssetsFail)
{
    const ChildResult usage = Probe({"--ray", "1", "2"});
    EXPECT_TRUE(usage.Exited(2)) << usage.Describe();
    const ChildResult missing = Probe({"--desc", "Nowhere_collision.txt", "--ray", "0", "1", "0", "0", "-1", "0"});
    EXPECT_TRUE(missing.Exited(1)) << missing.Describe();
    EXPECT_NE(missing.err.find("Nowhere_collision.txt"), std::string::npos) << missing.err;
}

// The demo block's own collision, as the built game folder holds it: the street is at height 0,
// nothing stands over the sky and a wall stands round the ground's edge.
TEST(ColprobeDemoBlock, RaysMeetTheBlocksGroundAndMissTheSky)
{
    TempDir user("bkn_colprobe");
    ChildOptions options;
    options.environment["BKN_GAME_DIR"] = BKN_E2E_GAME_DIR;
    options.environment["BKN_USER_DIR"] = user.Path();
    options.timeoutSeconds = 60.0;
    const ChildResult down = RunChild(BKN_E2E_COLPROBE, {"--ray", "0", "50", "0", "0", "-10", "0"}, options);
    ASSERT_TRUE(down.Exited(0)) << down.Describe();
    EXPECT_EQ(down.out.rfind("hit fraction=0.833333 point=0 0 0 normal=0 1 0 feature=", 0), 0u) << down.out;
    const ChildResult up = RunChild(BKN_E2E_COLPROBE, {"--ray", "0", "50", "0", "0", "200", "0"}, options);
    ASSERT_TRUE(up.Exited(0)) << up.Describe();
    EXPECT_EQ(up.out, "miss\n");

    // The ground ends in a wall on a kerb: out across the grass at a car's height, on every side, the
    // wall turns the ray back onto the block; at its foot the kerb's face does.
    struct Edge
    {
        std::vector<std::string> ray;
        std::string hit;
    };
    const Edge edges[] = {
        {{"50", "0.6", "0", "70", "0.6", "0"}, "hit fraction=0.5 point=60 0.6 0 normal=-1 0 0 feature="},
        {{"-50", "0.6", "10", "-70", "0.6", "10"}, "hit fraction=0.5 point=-60 0.6 10 normal=1 0 0 feature="},
        {{"-20", "0.6", "50", "-20", "0.6", "70"}, "hit fraction=0.5 point=-20 0.6 60 normal=0 0 -1 feature="},
        {{"36", "0.6", "-50", "36", "0.6", "-70"}, "hit fraction=0.5 point=36 0.6 -60 normal=0 0 1 feature="},
        {{"50", "0.1", "0", "70", "0.1", "0"}, "hit fraction=0.475 point=59.5 0.1 0 normal=-1 0 0 feature="},
    };
    for (const Edge& e : edges)
    {
        std::vector<std::string> arguments = {"--ray"};
        arguments.insert(arguments.end(), e.ray.begin(), e.ray.end());
        const ChildResult r = RunChild(BKN_E2E_COLPROBE, arguments, options);
        ASSERT_TRUE(r.Exited(0)) << r.Describe();
        EXPECT_EQ(r.out.rfind(e.hit, 0), 0u) << r.out;
    }
}
