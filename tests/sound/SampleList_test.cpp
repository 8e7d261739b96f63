// The sample table filled from sample lists: the fields of an entry, names and their groups, the
// 299-sample limit, the lists that fail part-way, and what level changes drop.
#include <cstring>

#include "library/foundation/Random.h"
#include "tests/sound/SoundTestUtil.h"

// Fills the global sample table from small lists and WAV files written to a test folder, then
// checks records, lookups and counts. A test writes its files first, calls Mount, then
// Sound_LoadSampleLists, whose records are the permanent part; Sound_LoadSampleList adds a level's
// list behind them. Sound_FindSample answers a record index or a negative code: -1 for no name, -2
// before the main list has loaded, -3 for a name the table lacks.
TEST_F(SoundTableTest, FindSampleAnswersByTheLoadedFlagAndTheNameTable)
{
    WriteWav("horn.wav");
    Write("samplelist.txt", Entry("horn.wav", "HORN"));
    Mount();
    EXPECT_EQ(Sound_FindSample("HORN"), -2) << "nothing is found before the main list loads";
    // These answer -1 although nothing is loaded yet, so the check for no name comes before the
    // check of the loaded flag.
    for (const char* none : {"", "none", "NONE", "None"})
        EXPECT_EQ(Sound_FindSample(none), -1) << none;
    EXPECT_EQ(Sound_FindSample(nullptr), -1);

    Sound_LoadSampleLists();
    ASSERT_TRUE(g_bSoundSamplesLoaded);
    EXPECT_EQ(Sound_FindSample("HORN"), 0);
    EXPECT_EQ(Sound_FindSample("NONE"), -1);
    EXPECT_EQ(Sound_FindSample("horn"), -3) << "sample names are matched exactly";
    EXPECT_EQ(Sound_FindSample("BELL"), -3);
    // As a list name, NoNe means no list and succeeds without adding a record, while an empty name
    // fails.
    EXPECT_TRUE(Sound_LoadSampleList("NoNe"));
    EXPECT_FALSE(Sound_LoadSampleList(""));
    EXPECT_EQ(g_iSoundSampleCount, 1);
}

TEST_F(SoundTableTest, AnEntryFillsItsRecord)
{
    WriteWav("mono.wav", 1, 8);
    WriteWav("stereo.wav", 2, 16);
    Write("samplelist.txt", Entry("mono.wav", "MONO", 0, 3, 0x21) + Entry("stereo.wav", "STEREO", 0, 9, 0x1));
    Mount();
    Sound_LoadSampleLists();
    ASSERT_EQ(g_iSoundSampleCount, 2);
    const SoundSample& s = g_SoundSamples[0];
    EXPECT_STREQ(s.m_FileName, "mono.wav");
    EXPECT_STREQ(s.m_Name, "MONO");
    EXPECT_EQ(s.m_iLoopStart, 10);
    EXPECT_EQ(s.m_iLoopEnd, 20);
    EXPECT_EQ(s.m_iLoopCount, 1);
    EXPECT_EQ(s.m_iRetriggerMs, 100);
    EXPECT_EQ(s.m_iDefaultRate, 22050);
    EXPECT_EQ(s.m_iRateFullPitch, 30000);
    EXPECT_EQ(s.m_iRateZeroPitch, 10000);
    // Derived at load: 30000 - 10000 here, 100 - 20 = 80 for the volume range and 50 x 50 = 2500
    // for the squared distance.
    EXPECT_EQ(s.m_iRateRange, 20000);
    EXPECT_EQ(s.m_iVolumeBase, 20);
    EXPECT_EQ(s.m_iVolumeTop, 100);
    EXPECT_EQ(s.m_iVolumeRange, 80);
    EXPECT_EQ(s.m_fMinDistance, 2.5f);
    EXPECT_EQ(s.m_fMaxDistance, 50.0f);
    EXPECT_EQ(s.m_fMaxDistanceSq, 2500.0f);
    EXPECT_EQ(s.m_iGroupSize, 1);
    EXPECT_EQ(s.m_fGroupSizeInv, 1.0f);
    EXPECT_EQ(s.m_uFlags, 0x21u);
    EXPECT_EQ(s.MaxInstances, 3);
    EXPECT_EQ(s.m_iGroupHead, 0);
    EXPECT_EQ(s.m_Spare[0] | s.m_Spare[1] | s.m_Spare[2], 0u);
    ASSERT_NE(s.m_pData, nullptr);
    EXPECT_EQ(std::memcmp(s.m_pData, "RIFF", 4), 0);
    // m_pData holds the whole file, so the offset counts its headers: 12 bytes of RIFF, 24 of
    // format chunk and 8 of data chunk header make 44.
    EXPECT_EQ(s.m_Wav.dataOffset, 44u);
    EXPECT_EQ(s.m_Wav.frameCount, 64u);
    // Two channels add the stereo flag to the list's flags.
    EXPECT_EQ(g_SoundSamples[1].m_uFlags, 0x81u);
    EXPECT_EQ(g_SoundSamples[1].MaxInstances, 9);
    EXPECT_EQ(g_SoundSamples[1].m_Wav.bitsPerSample, 16);
}

TEST_F(SoundTableTest, NamesAreCutTo29Characters)
{
    const std::string longFile = "a_sample_file_name_of_36_chars_x.wav";
    const std::string longName = "A_SAMPLE_NAME_OF_THIRTY_FIVE_CHARS";
    WriteWav(longFile);
    Write("samplelist.txt", Entry(longFile, longName));
    Mount();
    Sound_LoadSampleLists();
    // The cut takes the .wav off the stored name, and an entry without .wav is refused, so a count
    // of 1 means that the full name was used to find the file.
    ASSERT_EQ(g_iSoundSampleCount, 1);
    EXPECT_EQ(std::string(g_SoundSamples[0].m_FileName), longFile.substr(0, 29));
    EXPECT_EQ(std::string(g_SoundSamples[0].m_Name), longName.substr(0, 29));
    EXPECT_EQ(Sound_FindSample(longName.substr(0, 29).c_str()), 0);
    // The lookup does not cut its argument, so a caller has to pass the 29 stored characters.
    EXPECT_EQ(Sound_FindSample(longName.c_str()), -3);
}

// A group's size is the head plus the variations its entry announces, cut to the members present.
// CRASH announces 3, which would make 1 + 3 = 4, but only one more CRASH follows, so the size is
// 2. BANG announces 1 and keeps 1 + 1 = 2. The other members of a group have size 1.
TEST_F(SoundTableTest, RepeatedNamesShareTheLastEnteredHeadAndGroupsStayInside)
{
    WriteWav("a.wav");
    Write("samplelist.txt",
          Entry("a.wav", "HORN", 0) + Entry("a.wav", "HORN", 0) +  // a head whose file says no variations
          Entry("a.wav", "CRASH", 3) + Entry("a.wav", "CRASH", 0) +  // says 4, has 2
          Entry("a.wav", "BANG", 1) + Entry("a.wav", "BANG", 0) + Entry("a.wav", "THUD", 0) +
          Entry("a.wav", "HORN", 0));  // a late repeat takes the last entered index, THUD's
    Mount();
    Sound_LoadSampleLists();
    ASSERT_EQ(g_iSoundSampleCount, 8);
    struct Expect
    {
        int32_t head, groupSize;
    } expect[] = {{0, 1}, {0, 1}, {2, 2}, {2, 1}, {4, 2}, {4, 1}, {6, 1}, {6, 1}};
    for (int32_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_SoundSamples[i].m_iGroupHead, expect[i].head);
        EXPECT_EQ(g_SoundSamples[i].m_iGroupSize, expect[i].groupSize);
        EXPECT_EQ(g_SoundSamples[i].m_fGroupSizeInv, 1.0f / float(expect[i].groupSize));
    }
    EXPECT_EQ(Sound_FindSample("HORN"), 0);
    EXPECT_EQ(Sound_FindSample("CRASH"), 2);
    // A variation drawn from the cut group is always a CRASH.
    rnd_Seed(5);
    for (int i = 0; i < 200; ++i)
    {
        // Head plus offset: a draw of 16384 gives 16384 / 32768 x 2 = 1, so record 3. With the
        // announced size of 4 the offset could reach 3, and record 5 is a BANG.
        const int32_t v = 2 + int32_t(float(rnd_Rand()) / 32768.0f * float(g_SoundSamples[2].m_iGroupSize));
        ASSERT_STREQ(g_SoundSamples[v].m_Name, "CRASH");
    }
}

TEST_F(SoundTableTest, The300thSampleFailsWithTheLimitLine)
{
    WriteWav("a.wav");
    std::string list;
    for (int i = 0; i < 300; ++i)
        list += Entry("a.wav", "S" + std::to_string(i));
    Write("samplelist.txt", list);
    // Shows that the patch lists are still tried after the main list has failed: this one logs its
    // own limit line and adds nothing.
    Write("patchlists.txt", "1");
    Write("Patchlist1.txt", Entry("a.wav", "PATCHED"));
    Mount();
    Sound_LoadSampleLists();
    EXPECT_FALSE(g_bSoundSamplesLoaded);
    EXPECT_EQ(g_iSoundSampleCount, 299);
    EXPECT_EQ(m_Log.Count("Exceeded maximum number of samples while loading samplelist.txt\n"), 1);
    EXPECT_EQ(m_Log.Count("Exceeded maximum number of samples while loading Patchlist1.txt\n"), 1);
    EXPECT_EQ(g_iSoundPermanentCount, 299);
    // Nothing of the refused entries is left in the table.
    EXPECT_STREQ(g_SoundSamples[299].m_FileName, "empty");
    // The failed load left the flag off, and lookups would answer -2. Setting it by hand lets the
    // names in the table be checked.
    g_bSoundSamplesLoaded = true;
    EXPECT_EQ(Sound_FindSample("S298"), 298);
    EXPECT_EQ(Sound_FindSample("S299"), -3);
    EXPECT_EQ(Sound_FindSample("PATCHED"), -3);
}

TEST_F(SoundTableTest, AFailingEntryStopsItsListAndKeepsWhatCameBefore)
{
    WriteWav("good.wav");
    std::vector<uint8_t> damaged = audio_BuildWav(1, 8, 11025, std::vector<uint8_t>(64, 0x80));
    // Byte 40 is the low byte of the data length: 64 (0x40) becomes 255, while only 64 bytes
    // follow the header.
    damaged[40] = 0xFF;  // the data chunk claims more than the file holds
    WriteBytes("damaged.wav", damaged);
    struct Case
    {
        const char* what;
        std::string badEntry;
        const char* logged;  // a piece of the log line, or null
    } cases[] = {
        {"damaged WAV", Entry("damaged.wav", "BAD"), "damaged.wav"},
        {"missing WAV", Entry("nowhere.wav", "BAD"), "nowhere.wav"},
        {"no .wav in the file name", Entry("good.ogg", "BAD"), "list2.txt"},
        {"10 instances", Entry("good.wav", "BAD", 0, 10), "list3.txt"},
        {"a word for a number", "good.wav BAD ten 20 1 100 22050 30000 10000 20 100 2.5 50.0 0 2 0\n", "list4.txt"},
        {"a cut entry", "good.wav BAD 10 20 1\n", "list5.txt"},
    };
    // Case i goes to the list file numbered i, and the last four cases expect that file name in
    // the log, so moving a case means renumbering them.
    for (size_t i = 0; i < std::size(cases); ++i)
        Write("list" + std::to_string(i) + ".txt",
              Entry("good.wav", "BEFORE" + std::to_string(i)) + cases[i].badEntry + Entry("good.wav", "AFTER"));
    Write("samplelist.txt", Entry("good.wav", "MAIN"));
    Mount();
    Sound_LoadSampleLists();
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].what);
        const int32_t before = g_iSoundSampleCount;
        EXPECT_FALSE(Sound_LoadSampleList(("list" + std::to_string(i) + ".txt").c_str()));
        EXPECT_EQ(g_iSoundSampleCount, before + 1);
        EXPECT_GE(Sound_FindSample(("BEFORE" + std::to_string(i)).c_str()), 0);
        EXPECT_EQ(Sound_FindSample("BAD"), -3);
        // AFTER would load by itself, so its absence shows that the loader stopped at the bad
        // entry instead of skipping it.
        EXPECT_EQ(Sound_FindSample("AFTER"), -3);
        EXPECT_GE(m_Log.Count(cases[i].logged), 1) << m_Log.Text();
    }
    EXPECT_FALSE(Sound_LoadSampleList("nolist.txt"));
}

// ENGINE, PATCH3 and PATCH7 are the permanent records 0, 1 and 2. Each level list then fills 3 and
// 4, and a drop brings the count back to 3.
TEST_F(SoundTableTest, StartUpLoadsThePatchListsAndLevelsDropWhatTheyAdded)
{
    int calls = 0;
    static int* s_calls;
    // The hooks are lambdas without captures, so they reach the local counter through a static
    // pointer. Each adds its own power of ten: 1111 means one run of each, and a second run of the
    // ambient hook would give 1211.
    s_calls = &calls;
    g_SoundSampleHooks.pfnResetVoices = [] { ++*s_calls; };
    g_SoundSampleHooks.pfnResetUniqueId = [] { *s_calls += 10; };
    g_SoundSampleHooks.pfnResetAmbients = [] { *s_calls += 100; };
    g_SoundSampleHooks.pfnBuildGainTables = [] { *s_calls += 1000; };
    WriteWav("a.wav");
    Write("samplelist.txt", Entry("a.wav", "ENGINE"));
    Write("patchlists.txt", "3 7");
    Write("Patchlist3.txt", Entry("a.wav", "PATCH3"));
    Write("Patchlist7.txt", Entry("a.wav", "PATCH7"));
    Write("level.txt", Entry("a.wav", "LEVELONLY") + Entry("a.wav", "ENGINE"));
    Write("two.txt", Entry("a.wav", "LEVELONLY") + Entry("a.wav", "OTHER"));
    Write("next.txt", Entry("a.wav", "PATCH3") + Entry("a.wav", "PATCH3"));
    Mount();
    Sound_LoadSampleLists();
    EXPECT_EQ(calls, 1111);
    EXPECT_EQ(g_iSoundPermanentCount, 3);
    EXPECT_EQ(Sound_FindSample("PATCH7"), 2);

    ASSERT_TRUE(Sound_LoadSampleList("level.txt"));
    EXPECT_EQ(g_iSoundSampleCount, 5);
    EXPECT_EQ(Sound_FindSample("LEVELONLY"), 3);
    Sound_DropLevelSamples();
    EXPECT_EQ(g_iSoundSampleCount, 3);
    EXPECT_EQ(Sound_FindSample("LEVELONLY"), -3);
    // The level's repeat of a permanent name did not take the permanent entry with it.
    EXPECT_EQ(Sound_FindSample("ENGINE"), 0);
    EXPECT_STREQ(g_SoundSamples[4].m_FileName, "empty");
    EXPECT_EQ(g_SoundSamples[4].m_fMaxDistance, 1.0f);
    EXPECT_EQ(g_SoundSamples[4].m_Voices[9], -1);
    EXPECT_EQ(g_SoundSamples[4].m_pData, nullptr);

    Sound_ClearSampleList(300);  // outside the table: nothing
    Sound_ClearSampleList(-1);
    EXPECT_EQ(Sound_FindSample("PATCH3"), 1);

    // The next level repeats a permanent name after the last entered record (OTHER, 4) was dropped:
    // its head is a record still loaded, never one past the table's end.
    ASSERT_TRUE(Sound_LoadSampleList("two.txt"));
    Sound_DropLevelSamples();
    ASSERT_TRUE(Sound_LoadSampleList("next.txt"));
    ASSERT_EQ(g_iSoundSampleCount, 5);
    for (int32_t i = 3; i < 5; ++i)
        EXPECT_EQ(g_SoundSamples[i].m_iGroupHead, 1) << i;
}

// The command takes an engine number and a new zero-pitch rate, changes the sample named ENGINE
// plus that number, and answers the new range as text: 30000 - 5000 = 25000. Unusable text gets an
// empty answer and changes nothing.
TEST_F(SoundTableTest, TheEngineRateCommandRetunesOneEngine)
{
    WriteWav("a.wav");
    Write("samplelist.txt", Entry("a.wav", "ENGINE3"));
    Mount();
    Sound_LoadSampleLists();
    EXPECT_EQ(std::string(Sound_EngineRateCommand("3 5000").c_str()), "25000");
    EXPECT_EQ(g_SoundSamples[0].m_iRateZeroPitch, 5000);
    EXPECT_EQ(g_SoundSamples[0].m_iRateRange, 25000);
    for (const char* bad : {"4 5000", "3", "x y", ""})
        EXPECT_TRUE(Sound_EngineRateCommand(bad).IsEmpty()) << bad;
    EXPECT_EQ(g_SoundSamples[0].m_iRateZeroPitch, 5000);
}
