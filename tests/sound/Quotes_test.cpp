// Quote sets drawn from "Quotes.txt": distinct numbered files, the group head's size and flag, the
// two voices, the spans that are too short, and the table limit.
#include <algorithm>
#include <set>

#include "library/foundation/Random.h"
#include "tests/sound/SoundTestUtil.h"

namespace
{
// The quote line for a type: the numbers fixed, the sets given.
std::string Quote(const std::string& type, const std::string& base, int32_t variations, int32_t stopDuplicates,
                  int32_t twoSets, const std::string& ranges)
{
    // The ranges come last, as low and high: one pair for a single set, two pairs when twoSets is
    // 1.
    return type + " " + base + " 0 0 1 500 11025 11025 11025 90 127 4.0 60.0 " + std::to_string(variations) +
           " 1 0 " + std::to_string(stopDuplicates) + " " + std::to_string(twoSets) + " " + ranges + "\n";
}

int32_t NumberOf(const SoundSample& s)
{
    // Takes the two digits before ".wav": "taunt07.wav" has 11 characters, so the cut starts at 5
    // and gives 7. A name without digits there would make stoi throw.
    const std::string f = s.m_FileName;
    return std::stoi(f.substr(f.size() - 6, 2));
}
}  // namespace

class QuotesTest : public SoundTableTest
{
protected:
    void SetUp() override
    {
        for (int i = 1; i <= 12; ++i)
        {
            char n[3];
            std::snprintf(n, sizeof n, "%02d", i);
            WriteWav(std::string("taunt") + n + ".wav");
            // A type with two sets finds its files under the base name with M_ or F_ in front, so
            // "shout" needs both series.
            WriteWav(std::string("M_shout") + n + ".wav");
            WriteWav(std::string("F_shout") + n + ".wav");
        }
        WriteWav("a.wav");
        Write("samplelist.txt", Entry("a.wav", "MAIN"));
        // The loader has to skip the stray tokens to reach the first type. That type is written
        // "Taunt" but asked for as "TAUNT", so the match ignores case.
        Write("Quotes.txt", "// any tokens before\n12 3.5 \"text\" " + Quote("Taunt", "taunt", 2, 0, 0, "1 7") +
                                Quote("SHORT", "taunt", 0, 0, 0, "1 6") +
                                Quote("SHOUT", "shout", 0, 1, 1, "1 12 1 11") +
                                Quote("SHOUTSHARE", "shout", 0, 0, 1, "1 4 1 12") +
                                Quote("FEWTOGETHER", "shout", 0, 1, 1, "1 6 1 5"));
        Mount();
        Sound_LoadSampleLists();
    }
};

TEST_F(QuotesTest, SixOfSevenNumbersGiveSixDistinctFilesInOneGroup)
{
    std::set<std::vector<int32_t>> orders;
    for (uint32_t seed : {1u, 2u, 3u, 4u})
    {
        // Without this the groups of earlier seeds would stay in the table, and the new head would
        // not be at index 1.
        Sound_DropLevelSamples();
        rnd_Seed(seed);
        ASSERT_TRUE(Sound_LoadQuotes("TAUNT", 6));
        ASSERT_EQ(g_iSoundSampleCount, 7);
        std::set<int32_t> numbers;
        std::vector<int32_t> order;
        for (int32_t i = 1; i < 7; ++i)
        {
            const SoundSample& s = g_SoundSamples[i];
            EXPECT_STREQ(s.m_Name, "TAUNT") << "the sample name is the type as asked for";
            EXPECT_EQ(std::string(s.m_FileName).substr(0, 5), "taunt");
            EXPECT_EQ(s.m_iGroupHead, 1);
            const int32_t n = NumberOf(s);
            EXPECT_GE(n, 1);
            EXPECT_LE(n, 7);
            numbers.insert(n);
            order.push_back(n);
        }
        EXPECT_EQ(numbers.size(), 6u);
        orders.insert(order);
        const SoundSample& head = g_SoundSamples[1];
        EXPECT_EQ(head.m_iGroupSize, 6);
        EXPECT_TRUE(head.m_uFlags & SOUNDFLAG_RANDOM_VARIATION);
        // The others keep the entry's variations + 1 (3), cut where the group ends.
        EXPECT_EQ(g_SoundSamples[2].m_iGroupSize, 3);
        // The group fills 1 to 6, so from sample 5 only two entries remain, and from sample 6 one.
        EXPECT_EQ(g_SoundSamples[5].m_iGroupSize, 2);
        EXPECT_EQ(g_SoundSamples[6].m_iGroupSize, 1);
        EXPECT_FALSE(g_SoundSamples[2].m_uFlags & SOUNDFLAG_RANDOM_VARIATION);
        EXPECT_EQ(Sound_FindSample("TAUNT"), 1);
    }
    EXPECT_GT(orders.size(), 1u) << "the files come in random order";

    // Every one of the six can be drawn from the head.
    std::set<int32_t> drawn;
    // Scales the random number to an offset within the group: 16384 / 32768 x 6 is 3, which gives
    // sample 4.
    for (int i = 0; i < 500; ++i)
        drawn.insert(1 + int32_t(float(rnd_Rand()) / 32768.0f * float(g_SoundSamples[1].m_iGroupSize)));
    EXPECT_EQ(drawn.size(), 6u);
}

TEST_F(QuotesTest, SetsTooNarrowOrMissingLoadNothing)
{
    // A set is wide enough when high minus low is at least the number asked for. 1-7 therefore
    // refuses 7 although it holds seven numbers, while SHORT's 1-6 still gives 5, as the last
    // check shows.
    struct Case
    {
        const char* type;
        int32_t n;
    } cases[] = {
        {"SHORT", 6},        // 1-6: span 5
        {"TAUNT", 7},        // 1-7: span 6
        {"TAUNT", 21},       // more than 20 variations
        {"NOSUCHTYPE", 2},
        {"FEWTOGETHER", 5},  // the second set's span 4 is below 5
        {"SHOUT", 11},       // the second set's span 10 is below 11
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        EXPECT_FALSE(Sound_LoadQuotes(c.type, c.n));
        // A refused set leaves the table as it was, with MAIN alone.
        EXPECT_EQ(g_iSoundSampleCount, 1);
    }
    EXPECT_TRUE(Sound_LoadQuotes("SHORT", 5));
}

// The order matters when the voices may not share numbers. Six drawn from 1-11 leave exactly six
// of 1-12 for the other voice. Were the wider set drawn first and missed 12, only five of 1-11
// would remain for the narrower one.
TEST_F(QuotesTest, TwoVoicesDrawTheNarrowerSetFirst)
{
    rnd_Seed(9);
    ASSERT_TRUE(Sound_LoadQuotes("SHOUT", 6));
    ASSERT_EQ(g_iSoundSampleCount, 13);
    std::set<int32_t> all;
    for (int32_t i = 1; i <= 12; ++i)
    {
        SCOPED_TRACE(i);
        const SoundSample& s = g_SoundSamples[i];
        // The second set (1-11) is narrower: it comes first, as the female voice.
        const bool female = i <= 6;
        EXPECT_STREQ(s.m_Name, female ? "F_SHOUT" : "M_SHOUT");
        EXPECT_EQ(std::string(s.m_FileName).substr(0, 7), female ? "F_shout" : "M_shout");
        // MAIN holds index 0, so the first voice's group starts at 1 and the second's at 7.
        EXPECT_EQ(s.m_iGroupHead, female ? 1 : 7);
        EXPECT_LE(NumberOf(s), female ? 11 : 12);
        all.insert(NumberOf(s));
    }
    EXPECT_EQ(all.size(), 12u) << "StopDuplicates keeps the two voices apart";
    EXPECT_EQ(g_SoundSamples[1].m_iGroupSize, 6);
    EXPECT_EQ(g_SoundSamples[7].m_iGroupSize, 6);
    EXPECT_EQ(Sound_FindSample("M_SHOUT"), 7);

    // Without StopDuplicates and equal spans taken in order, each voice is distinct within itself.
    ASSERT_TRUE(Sound_LoadQuotes("SHOUTSHARE", 3));
    // SHOUT's samples stay loaded, so the new groups start at 13 and 16. The first set, 1-4, is
    // the narrower here, so the male voice leads.
    std::set<int32_t> first, second;
    for (int32_t i = 13; i < 16; ++i)
        first.insert(NumberOf(g_SoundSamples[i]));
    for (int32_t i = 16; i < 19; ++i)
        second.insert(NumberOf(g_SoundSamples[i]));
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(second.size(), 3u);
    EXPECT_STREQ(g_SoundSamples[13].m_Name, "M_SHOUTSHARE");
    EXPECT_LE(*first.rbegin(), 4);
}

// MAIN and 296 fillers make 297 samples, and only two of the four quotes still fit. The call
// reports failure, yet those two stay loaded, and the head's size drops to 2 so that a draw from
// the group cannot run past them.
TEST_F(QuotesTest, AFullTableCutsTheHeadToTheFilesLoaded)
{
    std::string list;
    for (int i = 0; i < 296; ++i)
        list += Entry("a.wav", "FILL" + std::to_string(i));
    Write("fill.txt", list);
    Mount();
    ASSERT_TRUE(Sound_LoadSampleList("fill.txt"));
    ASSERT_EQ(g_iSoundSampleCount, 297);
    EXPECT_FALSE(Sound_LoadQuotes("TAUNT", 4));
    EXPECT_EQ(g_iSoundSampleCount, 299);
    EXPECT_EQ(m_Log.Count("Exceeded maximum number of samples while processing 'DriverQuotes.txt'\n"), 1);
    EXPECT_EQ(g_SoundSamples[297].m_iGroupSize, 2);
}
