// The pedestrians' data: the kind and blood tables, the readers' checks on damaged files, and the
// demo's description, walkways and placements as the game loads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ai/PedData.h"
#include "library/anim/TAnimSet.h"
#include "library/anim/TSkinnedModel.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/dbg.h"
#include "tests/common/AssetFolder.h"
#include "tools/demogen/DemoFigure.h"
#include "tools/demogen/DemoPedSounds.h"
#include "tools/demogen/DemoPeds.h"

namespace
{
// The length comes from the string, so its closing zero is not part of the buffer and a reader has
// to stop at the size, as with the bytes of a file.
TBuffer Text(const std::string& s)
{
    return TBuffer(s.data(), int32_t(s.size()));
}

// Runs f and hands back the text of the ErrorException it throws, or an empty string when it
// throws none. A search in the empty string finds nothing, so a reader that wrongly accepts a
// damaged file fails the EXPECT_NE checks below. Other exceptions pass through and fail the test.
template <typename F>
std::string ErrorOf(F&& f)
{
    try
    {
        f();
    }
    catch (const ErrorException& e)
    {
        return e.GetText();
    }
    return std::string();
}

// Reads a placement text with four skin types allowed (0 to 3) and, with cap at -1, no limit on
// the number of pedestrians. The file name is handed over for the error messages, where the
// damaged-file test looks for it.
std::vector<PedPlacement> Level(const std::string& text, int32_t skins = 4, int32_t cap = -1)
{
    std::vector<PedPlacement> out;
    ped_ReadLevelPeds(Text(text), "Peds.txt", skins, cap, out);
    return out;
}
}  // namespace

// Kind names are matched whatever their case ("f_basic" is 2 like "F_BASIC"), and an unknown,
// empty or null name gives kind 0 instead of an error. The blood table does look at case.
TEST(PedDataTables, KindsBloodAndSoundGroups)
{
    const struct
    {
        const char* name;
        int32_t kind;
    } kinds[] = {{"M_BASIC", 1}, {"F_BASIC", 2}, {"f_basic", 2}, {"M_ZOMBIE", 7}, {"HORSE", 12},
                 {"alien3", 19}, {"NONE", 0},    {"ROBOT", 0},   {"", 0}};
    for (const auto& k : kinds)
        EXPECT_EQ(ped_FindKind(k.name), k.kind) << k.name;
    EXPECT_EQ(ped_FindKind(nullptr), 0);
    // Exact comparisons: the lower-case text bleeds red.
    EXPECT_EQ(ped_BloodColour("Zombie"), 0xFF005002u);
    EXPECT_EQ(ped_BloodColour("Alien"), 0xFF005002u);
    EXPECT_EQ(ped_BloodColour("zombie"), 0xFF500000u);
    EXPECT_EQ(ped_BloodColour("Human"), 0xFF500000u);
    EXPECT_EQ(ped_KindSoundGroup(PED_KIND_M_ZOMBIE), 1);
    EXPECT_EQ(ped_KindSoundGroup(PED_KIND_F_BASIC), 2);
    EXPECT_EQ(ped_KindSoundGroup(PED_KIND_HORSE), 0);
    // A number that is no kind falls back to group 0, the one the horse uses, so the result can
    // still index g_PedSoundGroups.
    EXPECT_EQ(ped_KindSoundGroup(99), 0);
    EXPECT_STREQ(g_PedSoundGroups[2][PED_SAMPLE_EXCLAIM], "F_EXCLAIM");
    EXPECT_STREQ(g_PedSoundGroups[0][PED_SAMPLE_SPLAT], "SPLAT");
}

TEST(PedDataLevelFile, CountsCapsAndRoundTrip)
{
    // With no count at all the file means an empty level, not an error.
    EXPECT_TRUE(Level("// only a comment\n").empty());
    std::string forty = "40\n";
    for (int32_t i = 0; i < 40; ++i)
        forty += "1 0 -1 1.0 0.0 2.0 90.0\n";
    // The cap limits what is returned: 40 lines with a cap of 10 give 10 placements, and without
    // one all 40.
    EXPECT_EQ(Level(forty, 4, 10).size(), 10u);
    EXPECT_EQ(Level(forty).size(), 40u);
    // Capped, a count of 40 over ten lines reads those ten.
    std::string ten = "40\n";
    for (int32_t i = 0; i < 10; ++i)
        ten += "0 1 -1 1.0 0.0 2.0 90.0\n";
    EXPECT_EQ(Level(ten, 4, 10).size(), 10u);
    // The same ten lines without the cap are refused, because the count of 40 is then held against
    // what the text can contain.
    EXPECT_NE(ErrorOf([&] { Level(ten); }).find("more than the file holds"), std::string::npos);

    // Formats two placements and reads them back. They differ in every field, so swapped or
    // dropped columns show, and skin 3 is the highest that Level accepts by default.
    std::vector<PedPlacement> peds(2);
    peds[0] = {PED_BEHAVIOUR_WANDERER, 1, 0, Vec3{1.5f, 0.0f, -2.25f}, 45.0f};
    peds[1] = {PED_BEHAVIOUR_SMASHER, 3, -1, Vec3{-4.0f, 1.0f, 8.0f}, 270.0f};
    const std::string saved = ped_FormatLevelPeds(peds);
    // rfind from position 0 tests the prefix only. Both headings stand on one comment line, so the
    // count has to start on the next line; on the same line it would be skipped with the comment.
    EXPECT_EQ(saved.rfind("// Ped Placement Desc// nPeds\n2\n", 0), 0u) << saved;
    const std::vector<PedPlacement> back = Level(saved);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].behaviour, PED_BEHAVIOUR_WANDERER);
    EXPECT_EQ(back[1].skin, 3);
    EXPECT_EQ(back[0].standardAnim, 0);
    EXPECT_FLOAT_EQ(back[0].position.z, -2.25f);
    EXPECT_FLOAT_EQ(back[1].direction, 270.0f);
}

TEST(PedDataLevelFile, DamagedFilesNameFileAndLine)
{
    const struct
    {
        const char* text;
        const char* says;
    } cases[] = {
        {"1\n8 0 -1 0.0 0.0 0.0 0.0\n", "line 2: behaviour 8"},
        {"1\n-1 0 -1 0.0 0.0 0.0 0.0\n", "behaviour -1"},
        {"1\n0 4 -1 0.0 0.0 0.0 0.0\n", "line 2: skin type 4"},
        {"-2\n", "below 0"},
        {"900\n0 0 -1 0.0 0.0 0.0 0.0\n", "more than the file holds"},
        {"2\n0 0 -1 0.0 0.0 0.0 0.0\n0 0 -1 0.0 0.0\n", "line 4: position"},
        {"1\n0 0 -1 0.0 \"x\" 0.0 0.0\n", "position"},
    };
    for (const auto& c : cases)
    {
        // Both the file name and the reason must be in the message; a text that is accepted gives
        // an empty string and fails both checks.
        const std::string error = ErrorOf([&] { Level(c.text); });
        EXPECT_NE(error.find("Peds.txt"), std::string::npos) << c.text << " -> " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(PedDataDescription, ReadsAndRefusesBadIndices)
{
    const std::string good = "5 \"n.bin\" \"l.txt\" 1 \"a.txt\" 2 \"M_BASIC\" \"F_BASIC\"\n"
                             "2 \"h\" \"b\" \"hb\" \"bb\" 0 M_BASIC\n\"h\" \"b2\" \"hb\" \"bb\" 1 WIZARD\n";
    PedDescription d;
    ped_ReadDescription(Text(good), "Desc.txt", d);
    EXPECT_EQ(d.initialCount, 5);
    EXPECT_EQ(d.nodeFile, "n.bin");
    EXPECT_EQ(d.levelFile, "l.txt");
    ASSERT_EQ(d.modelFiles.size(), 2u);
    ASSERT_EQ(d.types.size(), 2u);
    EXPECT_EQ(d.types[1].modelIndex, 1);
    // The kind is kept as the text that was read, not turned into a number here.
    EXPECT_EQ(d.types[1].kind, "WIZARD");
    EXPECT_EQ(d.types[1].textures[1], "b2");
    EXPECT_EQ(d.types[1].line, 3);

    const struct
    {
        // One model makes 0 the only valid index, so both 1 and -1 are refused. The case with -3
        // has empty lists, which leaves the initial count as the only thing to object to, and the
        // last has a number where the level file's name belongs.
        const char* text;
        const char* says;
    } cases[] = {
        {"5 \"n\" \"l\" 0 1 \"M\"\n1\n\"h\" \"b\" \"hb\" \"bb\" 1 M_BASIC\n", "line 3: model index 1"},
        {"5 \"n\" \"l\" 0 1 \"M\" 1 \"h\" \"b\" \"hb\" \"bb\" -1 M_BASIC\n", "model index -1"},
        {"5 \"n\" \"l\" -1\n", "below 0"},
        {"5 \"n\" \"l\" 0 99999 \"M\"\n", "more than the file holds"},
        {"-3 \"n\" \"l\" 0 0 0\n", "initial pedestrian count -3"},
        {"5 \"n\" 7\n", "line 1"},
    };
    for (const auto& c : cases)
    {
        const std::string error = ErrorOf([&] { ped_ReadDescription(Text(c.text), "Desc.txt", d); });
        EXPECT_NE(error.find("Desc.txt"), std::string::npos) << c.text << " -> " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(PedDataBlood, DefaultsStayForValuesThatAreNotFinite)
{
    // The file gives the bleed threshold as a plain distance and the reader stores its square: 3.0
    // becomes 9.0.
    PedBloodDesc b;
    ped_ReadBloodDesc(Text("2.0 0.5 4.0 3.0\n"), "BloodDesc.txt", b);
    EXPECT_FLOAT_EQ(b.bleedFactor, 2.0f);
    EXPECT_FLOAT_EQ(b.splatterLife, 0.5f);
    EXPECT_FLOAT_EQ(b.chunkLife, 4.0f);
    EXPECT_FLOAT_EQ(b.bleedThresholdSq, 9.0f);
    PedBloodDesc d;
    // 1e39 is beyond a float; the square of 1e20 too.
    ped_ReadBloodDesc(Text("1000000000000000000000000000000000000000.0 3.0 1.5 100000000000000000000.0\n"),
                      "BloodDesc.txt", d);
    // Each value is judged on its own: the first and last keep their defaults of 1 and 100, while
    // the 3.0 and 1.5 between them are still taken. 1e20 fits a float by itself, so the check has
    // to look at the square.
    EXPECT_FLOAT_EQ(d.bleedFactor, 1.0f);
    EXPECT_FLOAT_EQ(d.splatterLife, 3.0f);
    EXPECT_FLOAT_EQ(d.chunkLife, 1.5f);
    EXPECT_FLOAT_EQ(d.bleedThresholdSq, 100.0f);
}

TEST(PedDataNodeFile, DemoWalkwaysAndDamagedFiles)
{
    const std::vector<TDemoPedNode> demo = demo_PedNodes();
    const std::vector<uint8_t> bytes = demo_PedNodeFile(demo);
    std::vector<PedNodeRecord> nodes;
    ped_ReadNodeFile(bytes.data(), int64_t(bytes.size()), "Nodes.bin", nodes);
    ASSERT_EQ(nodes.size(), demo.size());
    // The comparisons below add 0 or 1 each, so these are counts of nodes and, for roads, of links
    // with a road flag of 0 or more.
    int32_t ends = 0, passes = 0, roads = 0;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        EXPECT_EQ(nodes[i].links.size(), demo[i].links.size());
        ends += nodes[i].valueA == 1;
        passes += nodes[i].valueA == 3;
        for (const PedNodeLink& l : nodes[i].links)
            roads += l.roadFlag >= 0;
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(roads, 2);  // the crossing, both ways

    const auto error = [](std::vector<uint8_t> b) {
        return ErrorOf([&] {
            std::vector<PedNodeRecord> out;
            ped_ReadNodeFile(b.data(), int64_t(b.size()), "Nodes.bin", out);
        });
    };
    // The file is nothing but its count, and the error must still quote that number.
    std::vector<uint8_t> big;
    le_PutI32(big, 1025);
    EXPECT_NE(error(big).find("Nodes.bin: 1025 nodes"), std::string::npos) << error(big);
    // Three bytes short, the file ends inside its last four-byte value.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
    EXPECT_NE(error(cut).find("past the end"), std::string::npos) << error(cut);
    // One node linking to node 1 of 1.
    std::vector<uint8_t> stray;
    // By hand: the node count, five zero values, a link count of 1 and then the link itself, whose
    // first value is the target. With a single node only index 0 exists.
    le_PutI32(stray, 1);
    for (int i = 0; i < 5; ++i)
        le_PutI32(stray, 0);
    le_PutI32(stray, 1);
    le_PutI32(stray, 1);
    le_PutF32(stray, 1.0f);
    le_PutI32(stray, -1);
    EXPECT_NE(error(stray).find("leads to node 1, outside 0..0"), std::string::npos) << error(stray);
    // The first 24 bytes are the node count and the five values of four bytes each; the link count
    // that followed is replaced by -4.
    std::vector<uint8_t> negative(stray.begin(), stray.begin() + 24);
    le_PutI32(negative, -4);
    EXPECT_NE(error(negative).find("-4 links"), std::string::npos) << error(negative);
}

// Writes the demo's figure and pedestrian files to a test folder and opens the asset manager over
// the standard sources. The folders are a member, so they exist before SetUp and outlast TearDown,
// where the manager is closed.
class PedDataDemoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        std::vector<TDemoFile> files = demo_BuildFigureFiles();
        const std::vector<TDemoFile> peds = demo_BuildPedFiles();
        files.insert(files.end(), peds.begin(), peds.end());
        ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", files, error), 0) << error;
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }
    void TearDown() override { AssetMgr_Destroy(); }

    TestGameFolders m_Folders{"bkn_peddata"};
};

TEST_F(PedDataDemoTest, DescriptionsLoadTheirSetsModelsAndTypes)
{
    for (const char* desc : {DEMO_PEDS_DESCRIPTION, DEMO_ZOMBIES_DESCRIPTION})
    {
        PedLibrary lib;
        const bool zombie = desc == DEMO_ZOMBIES_DESCRIPTION;
        ASSERT_TRUE(ped_LoadLibrary(desc, zombie ? "Zombie" : "Human", true, lib)) << desc;
        ASSERT_EQ(lib.animSets.size(), 3u);
        ASSERT_EQ(lib.types.size(), size_t(DEMO_PED_TYPES));
        EXPECT_EQ(lib.desc.levelFile, DEMO_LEVEL_PEDS);
        EXPECT_EQ(lib.types[0].m_iKind, zombie ? PED_KIND_M_ZOMBIE : PED_KIND_M_BASIC);
        EXPECT_EQ(lib.types[1].m_iKind, zombie ? PED_KIND_F_ZOMBIE : PED_KIND_F_BASIC);
        EXPECT_EQ(lib.types[0].m_uBloodColour, zombie ? PED_BLOOD_GREEN : PED_BLOOD_RED);
        EXPECT_EQ(ped_FindFlagWomanType(lib.types), DEMO_PED_TYPE_FLAG_WOMAN);
        EXPECT_STREQ(lib.types[DEMO_PED_TYPE_HORSE].GetModelName(), "HORSE");
        EXPECT_FLOAT_EQ(lib.types[0].m_fRadiusSq, DEMO_PED_RADIUS * DEMO_PED_RADIUS);
        // Fatal on purpose: the sets are dereferenced further down.
        for (const PedType& t : lib.types)
            ASSERT_NE(t.GetAnimSet(), nullptr) << t.m_Name.c_str();
        // Every clip id but "Default" is the sets' own, except what the plain set leaves out.
        for (int32_t clip = 1; clip < ANIM_TYPE_COUNT; ++clip)
        {
            EXPECT_TRUE(ped_SetHasClip(lib.types[0].GetAnimSet(), clip)) << g_AnimTypeNames[clip];
            // Ids 4 and 35 are the two the horse's set must not have; the equality below fails for
            // a clip too many as well as for one missing.
            const bool plainLacks = clip == 4 || clip == 35;
            EXPECT_EQ(ped_SetHasClip(lib.types[DEMO_PED_TYPE_HORSE].GetAnimSet(), clip), !plainLacks)
                << g_AnimTypeNames[clip];
        }
        const TAnimClip* walk = lib.types[0].GetAnimSet()->PickRandom(5);
        ASSERT_NE(walk, nullptr);
        EXPECT_FLOAT_EQ(walk->GetCue(), DEMO_PED_WALK_SPEED);
        // Each body part has its mesh and its stump at each level.
        for (int32_t part = 0; part < SKIN_PART_COUNT; ++part)
            for (const bool stump : {false, true})
                EXPECT_NE(lib.types[0].m_pModel->GetPartBlock(0, part, stump), nullptr) << part;
    }
    // An empty name and a file that does not exist both give false; an exception would fail the
    // test.
    PedLibrary none;
    EXPECT_FALSE(ped_LoadLibrary("", "Human", false, none));
    EXPECT_FALSE(ped_LoadLibrary("NoSuchPeds.txt", "Human", false, none));
}

// The clips pose the skin where they should: the dead lie flat on the ground, the standing clips keep
// a foot on it and the head up high.
TEST_F(PedDataDemoTest, ClipsLayTheDeadDownAndKeepTheStandingOnTheirFeet)
{
    PedLibrary lib;
    ASSERT_TRUE(ped_LoadLibrary(DEMO_PEDS_DESCRIPTION, "Human", false, lib));
    const TAnimSet* set = lib.types[0].GetAnimSet();
    const TSkinnedModel* model = lib.types[0].m_pModel;
    // Lowest and highest posed point of the whole skin at clip time t.
    const auto extent = [&](int32_t clipId, float share, float& low, float& high) {
        // Takes the first clip of the list, not a random one, so the result repeats. The ASSERT
        // leaves only this lambda, which must return void for it; that is why low and high are
        // references.
        const TAnimClip* clip = set->GetClipList(clipId)->Get(0);
        ASSERT_NE(clip, nullptr);
        Mat44 bones[ANIM_MAX_BONES];
        clip->Sample(clip->GetLength() * share, bones);
        low = 1e9f;
        high = -1e9f;
        for (int32_t part = 0; part < SKIN_PART_COUNT; ++part)
        {
            Vec3 points[512];
            // The returned count is limited to the size of the array, so the loop never reads past
            // the points that fit.
            const int32_t n = std::min(model->BlendPart(bones, 0, part, false, points, 512), 512);
            for (int32_t i = 0; i < n; ++i)
            {
                low = std::min(low, points[i].y);
                high = std::max(high, points[i].y);
            }
        }
    };
    // Sampled at the very start of the clip: the body has to lie flat from the first pose on, not
    // only after a fall.
    for (const int32_t dead : {12, 13, 14, 15})
    {
        float low = 0.0f, high = 0.0f;
        extent(dead, 0.0f, low, high);
        EXPECT_GT(low, -0.1f) << g_AnimTypeNames[dead];
        EXPECT_LT(high, 0.7f) << g_AnimTypeNames[dead];
    }
    // Three moments of each clip are tried, so a walking figure must have its lower foot near the
    // ground in mid-stride too.
    for (const int32_t standing : {1, 2, 4, 5, 8, 45})
        for (const float share : {0.0f, 0.3f, 0.6f})
        {
            float low = 0.0f, high = 0.0f;
            extent(standing, share, low, high);
            EXPECT_GT(low, -0.1f) << g_AnimTypeNames[standing] << " at " << share;
            EXPECT_LT(low, 0.2f) << g_AnimTypeNames[standing] << " at " << share;
            EXPECT_GT(high, 1.5f) << g_AnimTypeNames[standing] << " at " << share;
        }
    // Getting up ends standing.
    float low = 0.0f, high = 0.0f;
    // A share of 1 samples at the full length exactly, which has to give the last pose and not
    // start over.
    extent(33, 1.0f, low, high);
    EXPECT_GT(high, 1.7f);
}

TEST_F(PedDataDemoTest, DemoLevelFilePlacesFortyOnTheWalkways)
{
    const TBuffer text = GetAsset(DEMO_LEVEL_PEDS);
    std::vector<PedPlacement> peds;
    ped_ReadLevelPeds(text, DEMO_LEVEL_PEDS, DEMO_PED_TYPES, -1, peds);
    ASSERT_EQ(peds.size(), size_t(DEMO_LEVEL_PED_COUNT));
    // Indexed directly by the behaviour read; this relies on ped_ReadLevelPeds refusing numbers
    // such as -1 and 8.
    int32_t byBehaviour[PED_BEHAVIOUR_COUNT] = {};
    int32_t horses = 0, crossing = 0;
    for (const PedPlacement& p : peds)
    {
        ++byBehaviour[p.behaviour];
        horses += p.skin == DEMO_PED_TYPE_HORSE;
        // Counts the waiters standing at the road crossing: x between 30 and 42, and less than 1
        // from its z.
        crossing += p.behaviour == PED_BEHAVIOUR_WAITER && p.position.x > 30.0f && p.position.x < 42.0f &&
                    std::fabs(p.position.z - DEMO_PED_CROSSING_Z) < 1.0f;
    }
    for (int32_t b = 0; b < PED_BEHAVIOUR_COUNT; ++b)
        EXPECT_GT(byBehaviour[b], 0) << b;
    EXPECT_GE(byBehaviour[PED_BEHAVIOUR_PATH_FOLLOWER], 20);
    EXPECT_EQ(horses, 1);
    EXPECT_EQ(crossing, 2);
}

TEST(PedDataDemoSounds, EverySampleTheTablesNameIsListed)
{
    std::vector<TDemoFile> files;
    demo_AddPedSampleFiles(files);
    std::string list;
    // Finds the list by the end of its path. The length is compared first, because the unsigned
    // subtraction would wrap for a shorter path and compare would throw.
    for (const TDemoFile& f : files)
        if (f.path.size() >= std::strlen(DEMO_PED_PATCH_LIST) &&
            f.path.compare(f.path.size() - std::strlen(DEMO_PED_PATCH_LIST), std::string::npos, DEMO_PED_PATCH_LIST) == 0)
            list.assign(f.bytes.begin(), f.bytes.end());
    ASSERT_FALSE(list.empty());
    // POLE is in the list without being taken from the group tables, so it is added by hand; blank
    // table entries are skipped.
    std::vector<std::string> names = {"POLE"};
    for (const auto& group : g_PedSoundGroups)
        for (const char* name : group)
            if (name[0])
                names.push_back(name);
    // The spaces on both sides make it a whole-word search: without them EXCLAIM would be found
    // inside F_EXCLAIM.
    for (const std::string& name : names)
        EXPECT_NE(list.find(" " + name + " "), std::string::npos) << name;
    // Both quote types with a male and a female set of seven.
    const std::string quotes = demo_PedQuoteLines();
    EXPECT_EQ(quotes.find("BASIC "), 0u) << quotes;
    EXPECT_NE(quotes.find("\nZOMBIE "), std::string::npos) << quotes;
    std::vector<TDemoFile> recordings;
    demo_AddPedQuoteFiles(recordings);
    // Two quote types, two sexes and seven recordings each: 2 * 2 * 7 = 28.
    EXPECT_EQ(recordings.size(), 28u);
}
