// Animation clips and sets: sampling, the set grammar, the random choice of a clip over the
// generator's whole range, and the refusal of clips and skeletons the bone buffers cannot hold.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "library/anim/TAnimSet.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "tests/anim/SkinTestFiles.h"

using namespace skintest;

namespace
{
// The first output of the generator from a seed.
int32_t FirstOutput(uint32_t seed)
{
    // Reseeding replaces the state of the one generator the program shares, and the draw below
    // moves it on. A caller that wants this same output again must reseed first.
    rnd_Seed(seed);
    return rnd_Rand();
}

// A seed whose first output is r.
uint32_t SeedGiving(int32_t r)
{
    // Brute force: each seed from 1 up is tried until one gives r. The loop stops when s wraps
    // round to 0, so seed 0 is not tried and can stand for "none found".
    for (uint32_t s = 1; s != 0; ++s)
        if (FirstOutput(s) == r)
            return s;
    return 0;
}
}  // namespace

// Each test gets a fresh folder with one 3-bone skeleton and three 3-bone clips. Files go in
// through Put before the first Load, because that call mounts the folder.
class AnimSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder.Put("Walker.skl", Skeleton(3));
        m_Folder.Put("box.shape", BoxShape());
        m_Folder.Put("body.txt", BodyDescriptor("box.shape"));
        // The frame counts differ (2, 3 and 4 at 10 a second), so the clips can be told apart by
        // length: 0.2, 0.3 and 0.4 s.
        m_Folder.Put("default.anm", Clip(2, 10.0f, 3, Numbered));
        m_Folder.Put("walk1.anm", Clip(3, 10.0f, 3, Numbered));
        m_Folder.Put("walk2.anm", Clip(4, 10.0f, 3, Numbered));
    }
    // The generator outlives the fixture, so a seed left by one test would otherwise carry over
    // into the next.
    void TearDown() override { rnd_Seed(1); }

    // Writes a set descriptor from the clip lines and parses it. The lexer and its buffer die on
    // return, so the set has to be complete once its constructor ends. An error raised there
    // passes through to the caller's ErrorOf.
    std::unique_ptr<TAnimSet> Load(const std::vector<TClipLine>& clips, const std::string& skeleton = "Walker.skl")
    {
        if (!m_bMounted)
        {
            m_bMounted = true;
            // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns
            // void.
            EXPECT_TRUE(m_Folder.Mount());
        }
        TLexText text(SetText("Walker", skeleton, "default.anm", "body.txt", clips));
        return std::make_unique<TAnimSet>(text.lex, "peds.txt", g_AnimTypeNames, ANIM_TYPE_COUNT);
    }

    TFolder m_Folder;
    bool m_bMounted = false;
};

TEST_F(AnimSetTest, TypesWithoutClipsOfTheirOwnAnswerWithTheDefaultClip)
{
    // The first line gives cue 0.5 and rate 2.0. The second takes the TClipLine defaults, 0.0 and
    // 1.0.
    const auto set = Load({{"Walk", "walk1.anm", "0.5", "2.0"}, {"Walk", "walk2.anm"}});
    ASSERT_EQ(set->GetBoneCount(), 3);
    // One per CLIPS line: the default clip, named in the head, is not counted.
    ASSERT_EQ(set->GetClipCount(), 2);
    ASSERT_EQ(set->GetTypeCount(), ANIM_TYPE_COUNT);
    const TAnimClipList* walk = set->GetClipList(ANIM_TYPE_WALK);
    ASSERT_EQ(walk->Count(), 2);
    EXPECT_TRUE(walk->m_bHasOwnClips);
    EXPECT_EQ(walk->Get(0), set->GetClip(0));
    EXPECT_EQ(walk->Get(1), set->GetClip(1));
    EXPECT_EQ(set->GetClip(0)->m_FileName, "walk1.anm");
    EXPECT_FLOAT_EQ(set->GetClip(0)->GetCue(), 0.5f);
    EXPECT_FLOAT_EQ(set->GetClip(0)->GetRate(), 2.0f);
    EXPECT_EQ(set->GetClip(0)->m_TypeName, "Walk");
    // 3 frames / 10 a second = 0.3 s. The rate of 2.0 does not shorten it.
    EXPECT_FLOAT_EQ(set->GetClip(0)->GetLength(), 0.3f);
    for (int32_t type = 0; type < ANIM_TYPE_COUNT; ++type)
    {
        if (type == ANIM_TYPE_WALK)
            continue;
        SCOPED_TRACE(g_AnimTypeNames[type]);
        const TAnimClipList* list = set->GetClipList(type);
        ASSERT_EQ(list->Count(), 1);
        EXPECT_FALSE(list->m_bHasOwnClips);
        // With one clip the pick is the same whatever state the generator is in, so no seed is
        // needed here.
        EXPECT_EQ(list->PickRandom(), set->GetDefaultClip());
    }
    // The default clip has no CLIPS line to take a type or rate from, yet it still reports both.
    EXPECT_EQ(set->GetDefaultClip()->m_TypeName, "Default");
    EXPECT_FLOAT_EQ(set->GetDefaultClip()->GetRate(), 1.0f);
    // Valid types run from 0 to ANIM_TYPE_COUNT - 1. Just outside either end the answer is null,
    // not the default clip.
    EXPECT_EQ(set->GetClipList(ANIM_TYPE_COUNT), nullptr);
    EXPECT_EQ(set->GetClipList(-1), nullptr);
    ASSERT_NE(set->m_pBody, nullptr);
    EXPECT_FLOAT_EQ(set->m_pBody->m_mass, 1.0f);
}

TEST_F(AnimSetTest, TheTypeTableIsTheFiftySevenNamesInOrder)
{
    EXPECT_STREQ(g_AnimTypeNames[ANIM_TYPE_DEFAULT], "Default");
    EXPECT_STREQ(g_AnimTypeNames[ANIM_TYPE_WAIT], "Wait");
    EXPECT_STREQ(g_AnimTypeNames[ANIM_TYPE_WALK], "Walk");
    EXPECT_STREQ(g_AnimTypeNames[ANIM_TYPE_RUN], "Run");
    EXPECT_STREQ(g_AnimTypeNames[37], "Backed up against wall dodge left");
    EXPECT_STREQ(g_AnimTypeNames[ANIM_TYPE_COUNT - 1], "Non-standard animation");
    // CLIPS lines select a type by its name, so two equal names would make that choice ambiguous.
    for (int32_t i = 0; i < ANIM_TYPE_COUNT; ++i)
        for (int32_t j = i + 1; j < ANIM_TYPE_COUNT; ++j)
            EXPECT_STRNE(g_AnimTypeNames[i], g_AnimTypeNames[j]) << i << " and " << j;
}

// n = trunc(r / 32768 x count) for every output r of the generator, 0 and 32767 included: a
// generator of a wider range would always give the last clip.
TEST_F(AnimSetTest, TheRandomClipFollowsTheGeneratorsWholeRange)
{
    // Gives lists of three sizes: Walk has 2 clips, Run has 3, and Wait, with no line, has just
    // the default. Types may share a file.
    const auto set = Load({{"Walk", "walk1.anm"}, {"Walk", "walk2.anm"}, {"Run", "walk1.anm"},
                           {"Run", "walk2.anm"}, {"Run", "default.anm"}});
    const TAnimClipList* lists[] = {set->GetClipList(ANIM_TYPE_WALK), set->GetClipList(ANIM_TYPE_RUN),
                                    set->GetClipList(ANIM_TYPE_WAIT)};
    const uint32_t lowest = SeedGiving(0);
    const uint32_t highest = SeedGiving(RND_MAX);
    ASSERT_NE(lowest, 0u);
    ASSERT_NE(highest, 0u);
    for (const TAnimClipList* list : lists)
    {
        const int32_t count = list->Count();
        SCOPED_TRACE(count);
        // PickRandom draws from the shared generator, so every checked pick is preceded by its own
        // seed. Output 0 must give index 0. With 3 clips, 32767 gives 32767 * 3 / 32768 = 2.99,
        // cut to 2, the last index and not one past it.
        rnd_Seed(lowest);
        EXPECT_EQ(list->PickRandom(), list->Get(0));
        rnd_Seed(highest);
        EXPECT_EQ(list->PickRandom(), list->Get(count - 1));
        for (uint32_t seed = 1; seed < 400; ++seed)
        {
            const int32_t r = FirstOutput(seed);
            // FirstOutput has already used up this draw, so the seed is set again to let
            // PickRandom see the same r.
            rnd_Seed(seed);
            // Integer division does the truncation: r = 20000 with 3 clips is 60000 / 32768 =
            // 1.83, so index 1.
            EXPECT_EQ(list->PickRandom(), list->Get(int32_t(int64_t(r) * count / 32768))) << "r = " << r;
        }
    }
    // Two clips: each about half the time.
    rnd_Seed(7);
    int32_t first = 0;
    const int32_t picks = 20000;
    for (int32_t i = 0; i < picks; ++i)
        first += lists[0]->PickRandom() == lists[0]->Get(0) ? 1 : 0;
    // The bound allows 9600 to 10400 hits. The spread of a fair choice over 20000 picks is about
    // 71, so this is wide, and the fixed seed makes the count repeatable.
    EXPECT_NEAR(double(first) / picks, 0.5, 0.02);
    TAnimClipList empty;
    EXPECT_EQ(empty.PickRandom(), nullptr);
}

TEST_F(AnimSetTest, SamplingInterpolatesRowsAndStopsOnTheLastFrame)
{
    const auto set = Load({{"Walk", "walk2.anm"}});
    const TAnimClip& clip = *set->GetClip(0);  // 4 frames at 10 a second
    ASSERT_FLOAT_EQ(clip.GetLength(), 0.4f);
    struct Case
    {
        float t;
        float frame;       // the frame position whose numbers the first three columns hold
        bool copiesFourth;  // the fourth column is the frame's, not what out held
    };
    // The frame position is t * 10, held between 0 and 3: 0.125 s is frame 1.25, while 0.35 s
    // stays on 3 instead of blending back towards the first frame. Only from the last frame on is
    // the whole matrix copied, fourth column included.
    const Case cases[] = {
        {0.0f, 0.0f, false}, {0.05f, 0.5f, false}, {0.125f, 1.25f, false}, {0.3f, 3.0f, true},
        {0.35f, 3.0f, true}, {0.4f, 3.0f, true},   {9.0f, 3.0f, true},     {-1.0f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.t);
        Mat44 out[3];
        // Numbered gives no negative values, so an element still at -7 was not written by Sample.
        for (Mat44& m : out)
            for (float& f : m.m)
                f = -7.0f;
        clip.Sample(c.t, out);
        for (int32_t b = 0; b < 3; ++b)
            for (int32_t i = 0; i < 16; ++i)
            {
                // Elements 3, 7, 11 and 15 form the fourth column. The rest follow Numbered, which
                // is linear in the frame: frame 0.5, bone 1, element 2 gives 50 + 16 + 2 = 68.
                if (i % 4 == 3)
                    EXPECT_FLOAT_EQ(out[b].m[i], c.copiesFourth ? Numbered(3, b, i) : -7.0f) << b << "/" << i;
                else
                    EXPECT_NEAR(out[b].m[i], c.frame * 100.0f + float(b * 16 + i), 1e-3f) << b << "/" << i;
            }
    }
}

// The only frame is also the last, so even at time 0 the fourth column is copied, unlike at the
// start of a longer clip.
TEST(AnimClip, OneFrameAlwaysGivesThatFrame)
{
    TFolder folder;
    folder.Put("single.anm", Clip(1, 30.0f, 2, [](int32_t, int32_t b, int32_t i) { return float(b * 16 + i) + 0.5f; }));
    ASSERT_TRUE(folder.Mount());
    const TAnimClip clip("Wait", "single.anm", 1.0f, 0.0f);
    // 1/30 s is the clip's full length, and 5 s is far beyond it.
    for (const float t : {0.0f, 0.01f, 1.0f / 30.0f, 5.0f})
    {
        Mat44 out[2] = {};
        clip.Sample(t, out);
        for (int32_t b = 0; b < 2; ++b)
            for (int32_t i = 0; i < 16; ++i)
                EXPECT_FLOAT_EQ(out[b].m[i], float(b * 16 + i) + 0.5f) << t;
    }
}

// What a clip file may not be: each is refused with the fatal error naming the file.
TEST(AnimClip, DamagedClipsAreRefusedNamingTheFile)
{
    // A header with no elements after it, for counts that must be refused whatever data follows.
    const auto header = [](int32_t f, float r, int32_t b) {
        std::vector<uint8_t> out;
        le_PutI32(out, f);
        le_PutF32(out, r);
        le_PutI32(out, b);
        return out;
    };
    // A whole clip here is 12 + 2 * 3 * 16 * 4 = 396 bytes, so this one has 395.
    std::vector<uint8_t> shortByOne = Clip(2, 10.0f, 3, Numbered);
    shortByOne.pop_back();
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The bad rates and the excess bone come with complete data, so the size of the file gives no
    // reason to refuse them. For the huge count, frames times 64 bytes a bone already exceeds 32
    // bits, so a size computed in 32 bits would wrap.
    const Case cases[] = {
        {"empty", {}},
        {"no whole header", {1, 0, 0, 0, 0, 0, 0x20, 0x41}},
        {"no frames", header(0, 10.0f, 3)},
        {"negative frames", header(-5, 10.0f, 3)},
        {"rate zero", Clip(2, 0.0f, 3, Numbered)},
        {"negative rate", Clip(2, -10.0f, 3, Numbered)},
        {"rate not a number", Clip(2, std::nanf(""), 3, Numbered)},
        {"rate infinite", Clip(2, INFINITY, 3, Numbered)},
        {"no bones", header(2, 10.0f, 0)},
        {"more bones than the buffers", Clip(1, 10.0f, ANIM_MAX_BONES + 1, Numbered)},
        {"negative bones", header(2, 10.0f, -1)},
        {"a huge count", header(0x7FFFFFFF, 10.0f, ANIM_MAX_BONES)},
        {"one byte short", shortByOne},
    };
    TFolder folder;
    int n = 0;
    for (const Case& c : cases)
        folder.Put("bad" + std::to_string(n++) + ".anm", c.bytes);
    // Exactly ANIM_MAX_BONES is still allowed; the table above holds the case one over.
    folder.Put("good.anm", Clip(1, 10.0f, ANIM_MAX_BONES, Numbered));
    ASSERT_TRUE(folder.Mount());
    // Restarts the numbering, so that case n meets the file written for it: both loops must walk
    // the table in the same order.
    n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string file = "bad" + std::to_string(n++) + ".anm";
        const std::string error = ErrorOf([&] { TAnimClip clip("Walk", file.c_str(), 1.0f, 0.0f); });
        EXPECT_NE(error.find("Animation file \"" + file + "\""), std::string::npos) << error;
    }
    EXPECT_EQ(ErrorOf([] { TAnimClip clip("Walk", "good.anm", 1.0f, 0.0f); }), "");
    EXPECT_NE(ErrorOf([] { TAnimClip clip("Walk", "absent.anm", 1.0f, 0.0f); })
                  .find("Animation file \"absent.anm\" not found."),
              std::string::npos);
}

TEST_F(AnimSetTest, SkeletonsTheBuffersCannotHoldAreRefused)
{
    m_Folder.Put("big.skl", Skeleton(ANIM_MAX_BONES + 1));
    m_Folder.Put("negative.skl", Skeleton(-4));
    // Two bytes, too few for the 4-byte bone count.
    m_Folder.Put("stub.skl", std::vector<uint8_t>{3, 0});
    m_Folder.Put("full.skl", Skeleton(ANIM_MAX_BONES));
    struct Case
    {
        const char* skeleton;
        const char* message;  // empty: loads
    };
    const Case cases[] = {
        {"big.skl", "Skeleton \"big.skl\" is damaged"},
        {"negative.skl", "Skeleton \"negative.skl\" is damaged"},
        {"stub.skl", "Skeleton \"stub.skl\" is damaged"},
        {"absent.skl", "File not found error: absent.skl"},
        {"full.skl", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.skeleton);
        // No clip lines are needed, as the head alone names the skeleton. The default clip has 3
        // bones, so full.skl also shows that a clip may have fewer bones than its skeleton.
        const std::string error = ErrorOf([&] { Load({}, c.skeleton); });
        if (!*c.message)
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST_F(AnimSetTest, TypeNamesMustMatchExactly)
{
    struct Case
    {
        std::vector<TClipLine> clips;
        const char* message;
    };
    // Case and trailing spaces count, and a valid first line does not excuse a bad second one. The
    // last case has a valid type, so the error comes from the clip's file instead.
    const Case cases[] = {
        {{{"walk", "walk1.anm"}}, "Asset peds.txt: Animation Type walk is invalid "},
        {{{"Walk ", "walk1.anm"}}, "Asset peds.txt: Animation Type Walk  is invalid "},
        {{{"Walk", "walk1.anm"}, {"Sprint", "walk2.anm"}}, "Asset peds.txt: Animation Type Sprint is invalid "},
        {{{"Walk", "missing.anm"}}, "Animation file \"missing.anm\" not found."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        const std::string error = ErrorOf([&] { Load(c.clips); });
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // A list that runs into the end of the text, or a cue given as an integer, is a lexical error.
    EXPECT_NE(ErrorOf([&] {
                  // Written out by hand because SetText always adds END. This text stops after the
                  // cue, where the rate should follow.
                  TLexText text("\"Walker\" \"Walker.skl\" \"default.anm\" \"body.txt\" CLIPS \"Walk\" \"walk1.anm\" 0.0");
                  TAnimSet set(text.lex, "peds.txt", g_AnimTypeNames, ANIM_TYPE_COUNT);
              }),
              "");
    EXPECT_NE(ErrorOf([&] { Load({{"Walk", "walk1.anm", "0", "1.0"}}); }), "");
}
