// The level's pedestrians as the manager makes them from the level file: the flag woman before the
// grid, behaviours the sets cannot play made waiters, horses removed, the free drive's cap, the
// editor's save, and the kinds a description names.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "ai/PedNav.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/anim/TAnimSet.h"
#include "tests/ai/PedTestUtil.h"
#include "tests/common/TempLog.h"

namespace
{
// Builds one placement line in the file's field order: behaviour, skin, standard animation, x, y,
// z and direction. The animation is fixed at -1 for none, the height at 0.0 and the direction at
// 90.0, so the tests vary only what they check.
std::string Line(int32_t behaviour, int32_t skin, float x, float z)
{
    return std::to_string(behaviour) + " " + std::to_string(skin) + " -1 " + std::to_string(x) + " 0.0 " +
           std::to_string(z) + " 90.0\n";
}

// A set that plays neither throws nor charges, named as the female skins' skeleton.
std::string UnarmedSet()
{
    TBuffer text = GetAsset("DemoPedFemale_Anims.txt");
    std::string s(reinterpret_cast<const char*>(text.GetData()), size_t(text.Size()));
    std::string out;
    size_t at = 0;
    while (at < s.size())
    {
        size_t end = s.find('\n', at);
        // The end steps past the newline, so each copied line keeps its own. A last line without a
        // newline ends at the text's size, which also ends the loop.
        end = end == std::string::npos ? s.size() : end + 1;
        const std::string line = s.substr(at, end - at);
        // rfind with position 0 matches only at the start of a line. The closing quote is part of
        // the match, so a longer clip name that merely begins with Charge is kept.
        if (line.rfind("\"Missile attack start\"", 0) != 0 && line.rfind("\"Charge\"", 0) != 0)
            out += line;
        at = end;
    }
    return out;
}
}  // namespace

// Adds a second ped description, UnarmedPeds.txt, to the level fixture. Its first skin plays the
// full male set, while its second pairs the stripped female set with a kind name that the library
// does not know.
class PedLevelTest : public pedtest::PedLevelFixture
{
protected:
    void SetUp() override
    {
        pedtest::PedLevelFixture::SetUp();
        // A fatal assertion returns only from the function it stands in, so a failed base SetUp
        // would otherwise carry on here with half-made folders.
        if (HasFatalFailure())
            return;
        const std::string unarmed = UnarmedSet();
        m_Folders.WriteGame("assets/Animation/Unarmed_Anims.txt", Bytes(unarmed));
        m_Folders.WriteGame("assets/Animation/UnarmedPeds.txt",
                            Bytes("5 \"DemoCity_PedNodes.bin\" \"Unarmed_Peds.txt\"\n"
                                  "2 \"DemoPedMale_Anims.txt\" \"Unarmed_Anims.txt\"\n"
                                  "2 \"M_BASIC\" \"F_BASIC\"\n2\n"
                                  "\"M_BASIC_Head\" \"M_BASIC_Body\" \"M_BASIC_HeadBlood\" \"M_BASIC_BodyBlood\" 0 M_BASIC\n"
                                  "\"F_BASIC_Head\" \"F_BASIC_Body\" \"F_BASIC_HeadBlood\" \"F_BASIC_BodyBlood\" 1 WIZARD\n"));
        // The asset manager is made anew once both files are written, so they are already on disk
        // when its standard sources are added.
        AssetMgr_Destroy();
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        kzGame::s_bFreeDriving = false;
    }
    void TearDown() override
    {
        // The flag is static and outlives the fixture, so it is cleared here whatever the test did
        // with it.
        kzGame::s_bFreeDriving = false;
        pedtest::PedLevelFixture::TearDown();
    }
};

TEST_F(PedLevelTest, ACommentOnlyFileMakesNobodyAndNoFlagWoman)
{
    // The file has not even a count line. The race is not marked as a mission here, so the missing
    // flag woman comes from the empty placement and not from the mission rule.
    PedManager& m = Load("// Ped Placement Desc, nobody yet\n");
    EXPECT_EQ(m.NumPeds(), 0);
    EXPECT_EQ(m.m_iFlagWoman, -1);
}

TEST_F(PedLevelTest, TheFlagWomanComesFirstBeforeARaceAndTheSaveLeavesHerOut)
{
    // Each waiter's z is its index, 0 to 4, so a saved entry can be told apart by its position.
    std::string text = "5\n";
    for (int32_t i = 0; i < 5; ++i)
        text += Line(PED_BEHAVIOUR_WAITER, DEMO_PED_TYPE_MALE, 27.5f, float(i));
    PedManager& m = Load(text);
    // Five from the file and the flag woman, who takes index 0 and moves the others up by one.
    ASSERT_EQ(m.NumPeds(), 6);
    ASSERT_EQ(m.m_iFlagWoman, 0);
    const Pedestrian* woman = m.GetPed(0);
    EXPECT_EQ(woman->m_iBehaviour, PED_BEHAVIOUR_FLAG_WAVER);
    EXPECT_EQ(woman->m_iState, PED_STATE_IDLE);
    EXPECT_EQ(woman->m_iProp, 0);
    EXPECT_STREQ(woman->m_pType->GetModelName(), "FLAG_WOMAN");
    // 35 ahead of the start and 2.2 to the side, turned as the track would turn her.
    const Vec3 start{m_pTrack->m_StartPos[0], m_pTrack->m_StartPos[1], m_pTrack->m_StartPos[2]};
    // Only the distance on the ground is compared, which holds whichever way the track heads: the
    // root of 2.2 squared plus 35 squared is about 35.07.
    const float dx = woman->m_SpawnPosition.x - start.x, dz = woman->m_SpawnPosition.z - start.z;
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), std::sqrt(2.2f * 2.2f + 35.0f * 35.0f), 0.01f);
    EXPECT_EQ(m_pTrack->m_iFlagWaverOn, 1);

    m.SaveLevelPeds();
    std::ifstream in(m_Folders.Root() + "/user/assets/tracks/DemoCity/Level Peds/Test_Peds.txt");
    const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<PedPlacement> back;
    // The save is read back with the level's own parser: five entries from six pedestrians, and
    // the last still at z 4, so the order survives her being left out.
    ped_ReadLevelPeds(TBuffer(saved.data(), int32_t(saved.size())), "saved", DEMO_PED_TYPES, -1, back);
    ASSERT_EQ(back.size(), 5u) << saved;
    EXPECT_FLOAT_EQ(back[4].position.z, 4.0f);
}

TEST_F(PedLevelTest, InAMissionNoFlagWomanStands)
{
    m_Race.m_bMission = true;
    PedManager& m = Load("2\n" + Line(0, 0, 27.5f, 0.0f) + Line(0, 1, 27.5f, 3.0f));
    EXPECT_EQ(m.NumPeds(), 2);
    EXPECT_EQ(m.m_iFlagWoman, -1);
}

TEST_F(PedLevelTest, BehavioursTheSetCannotPlayLoadAsWaiters)
{
    m_Race.m_bMission = true;
    // Skin 0 has the full male set and skin 1 the stripped one, so the thrower and the smasher
    // each appear once with their clips and once without. The shooter loads as a waiter even with
    // the full set.
    const struct
    {
        int32_t behaviour, skin, loads;
    } cases[] = {
        {PED_BEHAVIOUR_SHOOTER, 0, PED_BEHAVIOUR_WAITER},  {PED_BEHAVIOUR_THROWER, 0, PED_BEHAVIOUR_THROWER},
        {PED_BEHAVIOUR_THROWER, 1, PED_BEHAVIOUR_WAITER},  {PED_BEHAVIOUR_SMASHER, 0, PED_BEHAVIOUR_SMASHER},
        {PED_BEHAVIOUR_SMASHER, 1, PED_BEHAVIOUR_WAITER},  {PED_BEHAVIOUR_WANDERER, 0, PED_BEHAVIOUR_WANDERER},
        {PED_BEHAVIOUR_PATH_FOLLOWER, 0, PED_BEHAVIOUR_PATH_FOLLOWER},
    };
    std::string text = std::to_string(std::size(cases)) + "\n";
    for (const auto& c : cases)
        text += Line(c.behaviour, c.skin, 27.5f, 2.0f);
    TempLog log;
    PedManager& m = Load(text, "UnarmedPeds.txt");
    // Two placements use the skin of the unknown kind, yet the message comes once. The type stays
    // in the library with no kind, and its pedestrians still load as active.
    EXPECT_EQ(log.Count("Unknown ped type WIZARD\n"), 1);
    EXPECT_EQ(m.m_Library.types[1].m_iKind, PED_KIND_NONE);
    ASSERT_EQ(m.NumPeds(), int32_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Pedestrian* p = m.GetPed(int32_t(i));
        EXPECT_EQ(p->m_iBehaviour, cases[i].loads) << i;
        EXPECT_TRUE(p->m_bActive) << i;
    }
    EXPECT_EQ(m.GetPed(3)->m_iProp, 0);  // the smasher holds its bat
    EXPECT_EQ(m.GetPed(3)->m_iState, PED_STATE_IDLE);
    const Pedestrian* wanderer = m.GetPed(5);
    EXPECT_EQ(wanderer->m_iState, PED_STATE_WANDER_PAUSE);
    // The home keeps the placed point, while the wanderer itself may start up to 5 away from it on
    // each axis.
    EXPECT_FLOAT_EQ(wanderer->m_Home.z, 2.0f);
    EXPECT_LE(std::fabs(wanderer->m_ModelFrame.pos.x - 27.5f), 5.0f);
    EXPECT_LE(std::fabs(wanderer->m_ModelFrame.pos.z - 2.0f), 5.0f);
    // On the ring, the walker takes its link.
    EXPECT_EQ(m.GetPed(6)->m_iState, PED_STATE_WALK);
}

TEST_F(PedLevelTest, AHorseIsRemovedAtOnce)
{
    m_Race.m_bMission = true;
    PedManager& m = Load("2\n" + Line(0, DEMO_PED_TYPE_HORSE, 5.0f, 5.0f) + Line(0, 0, 27.5f, 1.0f));
    // The removed horse still holds its place in the list, so the indices of those after it do not
    // shift. It is only made inactive and lifted to a height of 1000.
    ASSERT_EQ(m.NumPeds(), 2);
    EXPECT_FALSE(m.GetPed(0)->m_bActive);
    EXPECT_FLOAT_EQ(m.GetPed(0)->m_ModelFrame.pos.y, 1000.0f);
    EXPECT_TRUE(m.GetPed(1)->m_bActive);
}

TEST_F(PedLevelTest, FreeDrivingTakesOnlyTheOptionsNumber)
{
    m_Race.m_bMission = true;
    BleakDB db("Options.txt");
    // This is checked before any global is changed, so a failure here leaves nothing to put back.
    ASSERT_NE(db.m_pOptions, nullptr);
    db.m_pOptions->m_iNumberPeds = 10;
    BleakDB* saved = g_pBleakDB;
    g_pBleakDB = &db;
    kzGame::s_bFreeDriving = true;
    std::string text = "40\n";
    for (int32_t i = 0; i < 40; ++i)
        text += Line(0, i % 2, 27.5f, float(i) - 20.0f);
    PedManager& m = Load(text);
    EXPECT_EQ(m.NumPeds(), 10);
    kzGame::s_bFreeDriving = false;
    // The manager goes while the global still points to the local database, and the global is
    // restored before that database leaves its scope.
    m_pManager.reset();
    g_pBleakDB = saved;
}

TEST_F(PedLevelTest, AStandardAnimationIsTheSetsNonStandardClipOfThatIndex)
{
    m_Race.m_bMission = true;
    // The third field is the standard animation: 1 is the last index of a list of two, 5 lies past
    // its end, and -1 asks for none.
    PedManager& m = Load("3\n0 0 1 27.5 0.0 1.0 90.0\n0 0 5 27.5 0.0 3.0 90.0\n0 0 -1 27.5 0.0 5.0 90.0\n");
    ASSERT_EQ(m.NumPeds(), 3);
    // The non-standard clips are the last of the set's lists, hence the count of types less one.
    const TAnimClipList* list = m.m_Library.types[0].GetAnimSet()->GetClipList(ANIM_TYPE_COUNT - 1);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(m.GetPed(0)->m_iStandardIndex, 1);
    EXPECT_EQ(m.GetPed(0)->m_pStandardClip, list->Get(1));
    // Past the list's end: the index is kept, with no clip.
    EXPECT_EQ(m.GetPed(1)->m_iStandardIndex, 5);
    EXPECT_EQ(m.GetPed(1)->m_pStandardClip, nullptr);
    EXPECT_EQ(m.GetPed(2)->m_iStandardIndex, -1);
    EXPECT_EQ(m.GetPed(2)->m_pStandardClip, nullptr);
}
