#include "library/foundation/TReplayStream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "library/foundation/dbg.h"
#include "tests/common/TempDir.h"

namespace
{

// One hand-back as a client saw it.
struct Call
{
    int32_t channel;
    float blockTime;
    float replayTime;
    bool null;                   // the "no record in this block" call
    std::vector<uint8_t> bytes;  // payload copied during the call

    bool operator==(const Call& o) const
    {
        return channel == o.channel && blockTime == o.blockTime && replayTime == o.replayTime && null == o.null &&
               bytes == o.bytes;
    }
};

std::ostream& operator<<(std::ostream& os, const Call& c)
{
    os << "{ch " << c.channel << ", block " << c.blockTime << ", at " << c.replayTime;
    if (c.null)
        return os << ", null}";
    return os << ", \"" << std::string(c.bytes.begin(), c.bytes.end()) << "\"}";
}

Call Rec(int32_t channel, float blockTime, float replayTime, const std::string& bytes)
{
    return Call{channel, blockTime, replayTime, false, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

Call Null(int32_t channel, float blockTime, float replayTime) { return Call{channel, blockTime, replayTime, true, {}}; }

// A client that writes every hand-back into a journal shared by all clients of a test.
class JournalClient : public TReplayClient
{
public:
    explicit JournalClient(std::vector<Call>* journal) : m_pJournal(journal) {}

    int32_t NewChannel(uint32_t flags) { return g_pReplayStream->AddChannel({flags, m_iClientId}); }

    void OnReplayModeChanged(int32_t newMode) override
    {
        modeCalls.push_back({newMode, g_pReplayStream->GetMode()});
    }

    void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                          const void* payload) override
    {
        Call c{channelId, blockTime, replayTime, payload == nullptr, {}};
        if (payload)
        {
            const auto* p = static_cast<const uint8_t*>(payload);
            c.bytes.assign(p, p + length);
        }
        else
        {
            EXPECT_EQ(length, 0u);
        }
        m_pJournal->push_back(std::move(c));
    }

    struct ModeCall
    {
        int32_t newMode;
        int32_t modeSeen;  // GetMode during the call
    };
    std::vector<ModeCall> modeCalls;

private:
    std::vector<Call>* m_pJournal;
};

class ReplayStreamTest : public ::testing::Test
{
protected:
    void SetUp() override { UseRing(TReplayStream::DEFAULT_RING_SIZE); }
    void TearDown() override
    {
        clients.clear();
        stream.reset();
        EXPECT_EQ(g_pReplayStream, nullptr);
    }

    void UseRing(uint32_t ringSize)
    {
        clients.clear();
        stream = std::make_unique<TReplayStream>(ringSize);
        g_pReplayStream = stream.get();
    }

    JournalClient& NewClient()
    {
        clients.push_back(std::make_unique<JournalClient>(&journal));
        return *clients.back();
    }

    // Records one frame of (channel, payload) records and answers EndFrame's count.
    int32_t Frame(float t, const std::vector<std::pair<int32_t, std::string>>& records)
    {
        stream->BeginFrame(t);
        for (const auto& [channel, bytes] : records)
            stream->WriteRecord(channel, bytes.data(), uint32_t(bytes.size()));
        return stream->EndFrame();
    }

    std::vector<Call> journal;
    std::unique_ptr<TReplayStream> stream;
    std::vector<std::unique_ptr<JournalClient>> clients;
};

// ---------------------------------------------------------------------------------------------------

TEST_F(ReplayStreamTest, ClientAndChannelRegistry)
{
    JournalClient& a = NewClient();
    auto b = std::make_unique<JournalClient>(&journal);
    auto c = std::make_unique<JournalClient>(&journal);
    EXPECT_EQ(a.GetClientId(), 0);
    EXPECT_EQ(b->GetClientId(), 1);
    EXPECT_EQ(c->GetClientId(), 2);
    EXPECT_EQ(stream->GetClient(1), b.get());

    // Channels 0..5: b owns 3 and 5.
    const int32_t owners[] = {0, 2, 0, 1, 2, 1};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(stream->AddChannel({0, owners[i]}), i);
    ASSERT_NE(stream->GetChannel(5), nullptr);
    EXPECT_EQ(stream->GetChannel(6), nullptr);
    EXPECT_EQ(stream->GetChannel(-1), nullptr);

    b.reset();
    EXPECT_EQ(stream->GetClient(1), nullptr);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ((stream->GetChannel(i)->flags & REPLAY_CHANNEL_FREED) != 0, owners[i] == 1) << "channel " << i;

    // Freed entries are reused from the highest index down, then the array grows again.
    EXPECT_EQ(stream->AddChannel({REPLAY_CHANNEL_EVENT, 0}), 5);
    EXPECT_EQ(stream->GetChannel(5)->flags, REPLAY_CHANNEL_EVENT);
    EXPECT_EQ(stream->GetChannel(5)->clientId, 0);
    EXPECT_EQ(stream->AddChannel({0, 0}), 3);
    EXPECT_EQ(stream->AddChannel({0, 0}), 6);
    EXPECT_EQ(stream->GetChannelCount(), 7);

    // The first empty client slot is reused.
    c.reset();
    EXPECT_EQ(stream->GetClient(2), nullptr);
    JournalClient& d = NewClient();
    EXPECT_EQ(d.GetClientId(), 1);
    EXPECT_EQ(stream->GetClientCount(), 3);
    EXPECT_EQ(stream->AddChannel({0, 1}), 4);
    EXPECT_EQ(stream->AddChannel({0, 1}), 1);

    // Disabling uses the low 16 bits of the id and touches only bit 31.
    stream->DisableChannel(0x10000 | 2);
    EXPECT_EQ(stream->GetChannel(2)->flags, REPLAY_CHANNEL_DISABLED);
    stream->EnableChannel(2);
    EXPECT_EQ(stream->GetChannel(2)->flags, 0u);

    // Growing past the initial 64 entries keeps the entries already made.
    for (int32_t i = 7; i < 100; ++i)
        EXPECT_EQ(stream->AddChannel({0, i}), i);
    EXPECT_EQ(stream->GetChannel(5)->flags, REPLAY_CHANNEL_EVENT);
    EXPECT_EQ(stream->GetChannel(99)->clientId, 99);
}

TEST_F(ReplayStreamTest, RecordingStoresOnlyNonEmptyFramesWhileRecording)
{
    float t = -1.0f;
    EXPECT_TRUE(stream->GetFirstTime(t));
    EXPECT_EQ(t, 0.0f);
    EXPECT_FALSE(stream->GetLastTime(t));
    EXPECT_FALSE(stream->GetTime(t)) << "no open block yet";

    // Without an open block nothing is written.
    stream->WriteRecord(0, "x", 1);
    stream->BeginRecord(0);
    stream->WriteData("x", 1);
    EXPECT_EQ(stream->EndFrame(), 0);

    EXPECT_EQ(Frame(1.0f, {{0, "a"}, {1, ""}}), 2);
    EXPECT_EQ(Frame(2.0f, {}), 0);
    EXPECT_EQ(stream->GetBlockCount(), 1);
    ASSERT_TRUE(stream->GetLastTime(t));
    EXPECT_EQ(t, 1.0f);

    stream->BeginFrame(3.0f);
    ASSERT_TRUE(stream->GetTime(t));
    EXPECT_EQ(t, 3.0f);
    stream->EndFrame();

    // Off: the frame time is kept but nothing is recorded.
    stream->SetMode(REPLAY_MODE_OFF);
    EXPECT_EQ(Frame(4.0f, {{0, "off"}}), 0);
    ASSERT_TRUE(stream->GetTime(t));
    EXPECT_EQ(t, 4.0f);
    EXPECT_EQ(stream->GetBlockCount(), 1);

    // Reset empties the ring but keeps clients and channels.
    JournalClient& a = NewClient();
    a.NewChannel(0);
    stream->Reset();
    EXPECT_EQ(stream->GetMode(), REPLAY_MODE_RECORD);
    EXPECT_EQ(stream->GetBlockCount(), 0);
    EXPECT_TRUE(stream->GetFirstTime(t));
    EXPECT_EQ(t, 0.0f);
    EXPECT_FALSE(stream->GetLastTime(t));
    EXPECT_EQ(stream->GetClient(0), &a);
    EXPECT_EQ(stream->GetChannelCount(), 1);
    EXPECT_TRUE(a.modeCalls.empty()) << "Reset tells no client";
}

TEST_F(ReplayStreamTest, RecordsBuiltInPiecesAndEmptyRecordsPlayBack)
{
    JournalClient& a = NewClient();
    const int32_t s = a.NewChannel(0);
    const int32_t e = a.NewChannel(REPLAY_CHANNEL_EVENT);

    stream->BeginFrame(1.0f);
    stream->BeginRecord(s);
    stream->WriteData("ab", 2);
    stream->WriteData(nullptr, 5);  // ignored
    stream->WriteData("c", 0);      // ignored
    stream->WriteData("cde", 3);
    stream->EndRecord();
    stream->WriteData("zz", 2);  // no record open: ignored
    stream->WriteRecord(e, nullptr, 40);  // a null source gives an empty record
    ASSERT_EQ(stream->EndFrame(), 2);

    stream->SetMode(REPLAY_MODE_PLAYBACK);
    EXPECT_EQ(stream->PlayTo(1.0f), 2);
    const std::vector<Call> expected = {Rec(s, 1.0f, 1.0f, "abcde"), Rec(e, 1.0f, 1.0f, "")};
    EXPECT_EQ(journal, expected) << "an empty record still comes with a payload pointer";
}

// Records that would not fit the 16-bit length or the block are dropped whole; the block keeps every
// other record intact, and each drop leaves a line in the log.
TEST_F(ReplayStreamTest, OversizeRecordsAreDroppedAndLogged)
{
    TempDir dir("replay_log");
    {
        ScopedCwd inDir(dir.Path());
        dbg_OpenLog("replay.txt");
    }

    JournalClient& a = NewClient();
    const int32_t ch = a.NewChannel(0);
    const std::vector<uint8_t> big(70000, 0x5A);
    auto bytes = [&](uint32_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); };

    stream->BeginFrame(1.0f);
    stream->WriteRecord(ch, big.data(), 65536);                  // above the length field: dropped
    stream->WriteRecord(ch, bytes(65535, 1).data(), 65535);      // kept
    stream->BeginRecord(ch);                                     // grows past 65,535: dropped whole
    stream->WriteData(bytes(40000, 9).data(), 40000);
    stream->WriteData(bytes(30000, 9).data(), 30000);
    stream->WriteData("late", 4);                                // the dropped record takes nothing more
    stream->EndRecord();
    stream->WriteRecord(ch, bytes(65535, 2).data(), 65535);      // kept
    stream->WriteRecord(ch, bytes(65535, 3).data(), 65535);      // kept: 16 + 3 x 65,539 bytes used
    stream->WriteRecord(ch, bytes(65535, 4).data(), 65535);      // 65,511 bytes left: dropped
    stream->BeginRecord(ch);                                     // outgrows the block: dropped whole
    stream->WriteData(bytes(65000, 6).data(), 65000);
    stream->WriteData(bytes(508, 6).data(), 508);
    stream->WriteRecord(ch, bytes(65507, 5).data(), 65507);      // fills the block exactly
    stream->WriteRecord(ch, nullptr, 0);                         // no room even for a header: dropped
    stream->BeginRecord(ch);                                     // dropped
    stream->WriteData("x", 1);
    EXPECT_EQ(stream->EndFrame(), 4);

    dbg_CloseLog();
    std::ifstream logFile(dbg_GetLogPath());
    std::stringstream log;
    log << logFile.rdbuf();
    size_t drops = 0;
    for (size_t at = log.str().find("dropped"); at != std::string::npos; at = log.str().find("dropped", at + 1))
        ++drops;
    EXPECT_EQ(drops, 6u) << log.str();

    stream->SetMode(REPLAY_MODE_PLAYBACK);
    EXPECT_EQ(stream->PlayTo(1.0f), 4);
    ASSERT_EQ(journal.size(), 4u);
    const std::pair<uint32_t, uint8_t> kept[] = {{65535, 1}, {65535, 2}, {65535, 3}, {65507, 5}};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(journal[i].bytes, bytes(kept[i].first, kept[i].second)) << "record " << i;
}

// Walks the ring from the oldest block and checks the links both ways and that no two blocks overlap.
void ExpectConsistentChain(const TReplayStream& s, const std::vector<uint32_t>& sizeOfBlockAt)
{
    const TReplayBlock* b = s.GetOldest();
    EXPECT_EQ(s.GetPreviousBlock(b), nullptr) << "the oldest block has no previous link";
    int32_t n = 0;
    const TReplayBlock* last = nullptr;
    for (; b && n <= s.GetBlockCount(); b = s.GetNextBlock(b))
    {
        ++n;
        if (last)
        {
            EXPECT_EQ(s.GetPreviousBlock(b), last);
            EXPECT_GT(s.GetBlockTime(b), s.GetBlockTime(last));
        }
        last = b;
    }
    ASSERT_EQ(n, s.GetBlockCount());
    EXPECT_EQ(last, s.GetNewest());
    std::vector<bool> used(sizeOfBlockAt.size(), false);
    for (b = s.GetOldest(); b; b = s.GetNextBlock(b))
    {
        const uint32_t at = s.GetBlockOffset(b);
        for (uint32_t i = at; i < at + sizeOfBlockAt[at]; ++i)
        {
            EXPECT_FALSE(used[i]) << "blocks overlap at byte " << i;
            used[i] = true;
        }
    }
}

TEST_F(ReplayStreamTest, FullRingDropsTheOldestBlocks)
{
    constexpr uint32_t RING = 200;
    UseRing(RING);
    JournalClient& a = NewClient();
    const int32_t ch = a.NewChannel(0);

    // A block takes 16 header bytes plus 4 + payload for its one record.
    struct Step
    {
        float time;
        uint32_t blockSize;
        uint32_t expectOffset;
        int32_t expectCount;
        float expectOldest;
    };
    const Step steps[] = {
        {0, 60, 0, 1, 0},
        {1, 60, 60, 2, 0},
        {2, 60, 120, 3, 0},
        {3, 20, 180, 4, 0},   // fills the ring to its last byte
        {4, 60, 0, 4, 1},     // wraps, replacing block 0
        {5, 60, 60, 4, 2},
        {6, 50, 120, 4, 3},   // ends at 170, block 3 lies beyond
        {7, 40, 0, 3, 5},     // does not fit at 170: block 3 is given up with the tail, block 4 replaced
        {8, 170, 0, 1, 8},    // gives up 5 and 6 in the tail and replaces 7: it is the only block left
        {9, 20, 170, 2, 8},
        {10, 20, 0, 2, 9},
    };
    std::vector<uint32_t> sizeAt(RING, 0);
    std::map<float, std::string> payloads;
    for (const Step& st : steps)
    {
        std::string payload(st.blockSize - 20, char('a' + int(st.time)));
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = char(payload[i] + i % 7);
        payloads[st.time] = payload;
        ASSERT_EQ(Frame(st.time, {{ch, payload}}), 1);
        SCOPED_TRACE(testing::Message() << "block " << st.time);
        EXPECT_EQ(stream->GetBlockOffset(stream->GetNewest()), st.expectOffset);
        EXPECT_EQ(stream->GetBlockCount(), st.expectCount);
        float first = -1;
        stream->GetFirstTime(first);
        EXPECT_EQ(first, st.expectOldest);
        sizeAt[st.expectOffset] = st.blockSize;
        ExpectConsistentChain(*stream, sizeAt);
    }

    // Every block still held plays back with its own bytes.
    stream->SetMode(REPLAY_MODE_PLAYBACK);
    stream->SetDirection(-1);
    stream->PlayTo(9.0f);
    const std::vector<Call> expected = {Rec(ch, 10, 10, payloads[10]), Rec(ch, 9, 9, payloads[9])};
    EXPECT_EQ(journal, expected);
}

// Three blocks at 1.0, 1.1 and 1.2; channel s only has records at 1.0 and 1.2.
class ReplayPlaybackTest : public ReplayStreamTest
{
protected:
    void SetUp() override
    {
        ReplayStreamTest::SetUp();
        JournalClient& a = NewClient();
        s = a.NewChannel(0);
        t = a.NewChannel(0);
        e = a.NewChannel(REPLAY_CHANNEL_EVENT);
        Frame(1.0f, {{s, "s0"}, {t, "t0"}, {e, "e0"}});
        Frame(1.1f, {{t, "t1"}, {e, "e1"}});
        Frame(1.2f, {{t, "t2"}, {s, "s2"}});
        stream->SetMode(REPLAY_MODE_PLAYBACK);
    }

    // Brings the cursor to the 1.0 block, the last pass having been at 1.05.
    void CursorToFirstBlock()
    {
        stream->SetDirection(-1);
        stream->PlayTo(1.05f);
        ASSERT_EQ(stream->GetCursor(), stream->GetOldest());
        stream->SetDirection(1);
        journal.clear();
    }

    int32_t s = 0, t = 0, e = 0;
};

TEST_F(ReplayPlaybackTest, ForwardAppliesPassedBlocksAtTheirTimeAndTheLastAtTheTarget)
{
    CursorToFirstBlock();
    EXPECT_EQ(stream->PlayTo(1.15f), 5);
    std::vector<Call> expected = {
        Rec(s, 1.0f, 1.0f, "s0"), Rec(t, 1.0f, 1.0f, "t0"), Rec(e, 1.0f, 1.0f, "e0"),
        Rec(t, 1.1f, 1.15f, "t1"), Rec(e, 1.1f, 1.15f, "e1"),
        Null(s, 1.1f, 1.15f),  // a state channel without a record in the final block
    };
    EXPECT_EQ(journal, expected);

    journal.clear();
    EXPECT_EQ(stream->PlayTo(1.15f), 0) << "the same time again does nothing";
    EXPECT_TRUE(journal.empty());

    // Staying inside the 1.1 block: the state records again at each time, the event record not again.
    EXPECT_EQ(stream->PlayTo(1.17f), 2);
    EXPECT_EQ(stream->PlayTo(1.19f), 2);
    expected = {Rec(t, 1.1f, 1.17f, "t1"), Null(s, 1.1f, 1.17f), Rec(t, 1.1f, 1.19f, "t1"), Null(s, 1.1f, 1.19f)};
    EXPECT_EQ(journal, expected);

    // Before the cursor's block, forward playback does nothing.
    journal.clear();
    EXPECT_EQ(stream->PlayTo(1.05f), 0);
    EXPECT_TRUE(journal.empty());

    float now = 0;
    ASSERT_TRUE(stream->GetTime(now));
    EXPECT_EQ(now, 1.1f);
}

TEST_F(ReplayPlaybackTest, BackwardHandsABlocksRecordsInReverseOrder)
{
    stream->SetDirection(-1);
    EXPECT_EQ(stream->PlayTo(1.05f), 7);
    const std::vector<Call> expected = {
        Rec(s, 1.2f, 1.2f, "s2"), Rec(t, 1.2f, 1.2f, "t2"),
        Rec(e, 1.1f, 1.1f, "e1"), Rec(t, 1.1f, 1.1f, "t1"),
        Rec(e, 1.0f, 1.05f, "e0"), Rec(t, 1.0f, 1.05f, "t0"), Rec(s, 1.0f, 1.05f, "s0"),
    };
    EXPECT_EQ(journal, expected);

    // A cursor with a next block not after the target means "go forward": backward does nothing.
    journal.clear();
    EXPECT_EQ(stream->PlayTo(1.15f), 0);
    EXPECT_TRUE(journal.empty());
}

TEST_F(ReplayPlaybackTest, DisabledChannelsAreSkippedEntirely)
{
    CursorToFirstBlock();
    stream->DisableChannel(t);
    stream->DisableChannel(e);
    stream->PlayTo(1.15f);
    const std::vector<Call> expected = {Rec(s, 1.0f, 1.0f, "s0"), Null(s, 1.1f, 1.15f)};
    EXPECT_EQ(journal, expected);

    journal.clear();
    stream->EnableChannel(t);
    stream->PlayTo(1.2f);
    const std::vector<Call> after = {Rec(t, 1.1f, 1.1f, "t1"), Rec(t, 1.2f, 1.2f, "t2"), Rec(s, 1.2f, 1.2f, "s2")};
    EXPECT_EQ(journal, after);
}

TEST_F(ReplayPlaybackTest, BackwardPastTheOldestBlockKeepsACursor)
{
    stream->SetDirection(-1);
    EXPECT_EQ(stream->PlayTo(0.5f), 7);
    EXPECT_EQ(stream->GetCursor(), stream->GetOldest());

    // Playback can turn round from there; the oldest block, last handed backwards, is handed forwards
    // again as the cursor passes it.
    stream->SetDirection(1);
    journal.clear();
    EXPECT_EQ(stream->PlayTo(1.1f), 5);
    const std::vector<Call> expected = {
        Rec(s, 1.0f, 1.0f, "s0"), Rec(t, 1.0f, 1.0f, "t0"), Rec(e, 1.0f, 1.0f, "e0"),
        Rec(t, 1.1f, 1.1f, "t1"), Rec(e, 1.1f, 1.1f, "e1"), Null(s, 1.1f, 1.1f),
    };
    EXPECT_EQ(journal, expected);
}

// A client in the manner of the game's event clients: an event handed forwards is done, handed backwards
// it is undone; the state channel keeps what its last call brought ("-" for the no-record call).
class UndoRedoClient : public TReplayClient
{
public:
    UndoRedoClient()
        : events(g_pReplayStream->AddChannel({REPLAY_CHANNEL_EVENT, m_iClientId})),
          state(g_pReplayStream->AddChannel({0, m_iClientId}))
    {
    }

    void ApplyReplayEvent(int32_t channelId, float /*blockTime*/, float /*replayTime*/, uint32_t length,
                          const void* payload) override
    {
        const std::string bytes = payload ? std::string(static_cast<const char*>(payload), length) : "-";
        if (channelId == events)
        {
            const int32_t direction = g_pReplayStream->GetDirection();
            seen.push_back((direction > 0 ? "+" : "-") + bytes);
            done[bytes] += direction;
        }
        else if (channelId == state)
        {
            current = bytes;
        }
    }

    const int32_t events;
    const int32_t state;
    std::vector<std::string> seen;   // event hand-backs in order, with their direction
    std::map<std::string, int> done;  // net count of each event
    std::string current;
};

// Rewound past the oldest block and played forwards again, every event passed is done once, whether the
// forward run is one call across the blocks or several shorter ones.
TEST_F(ReplayStreamTest, PlayingForwardAfterRewindingPastTheOldestBlockRedoesItsEvents)
{
    struct Case
    {
        const char* name;
        std::vector<float> stops;
        std::vector<std::string> seen;
        std::string state;
    };
    const Case cases[] = {
        {"one call across two blocks", {2.5f}, {"+a", "+b"}, "s2"},
        {"two calls", {1.5f, 2.5f}, {"+a", "+b"}, "s2"},
        {"first to the oldest block's own time", {1.0f, 2.5f}, {"+a", "+b"}, "s2"},
        {"one call to the newest block", {3.0f}, {"+a", "+b", "+c"}, "-"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UseRing(1u << 16);
        auto client = std::make_unique<UndoRedoClient>();
        stream->BeginFrame(1.0f);
        stream->WriteRecord(client->events, "a", 1);
        stream->WriteRecord(client->state, "s1", 2);
        stream->EndFrame();
        stream->BeginFrame(2.0f);
        stream->WriteRecord(client->events, "b", 1);
        stream->WriteRecord(client->state, "s2", 2);
        stream->EndFrame();
        stream->BeginFrame(3.0f);
        stream->WriteRecord(client->events, "c", 1);
        stream->EndFrame();

        stream->SetMode(REPLAY_MODE_PLAYBACK);
        stream->SetDirection(-1);
        stream->PlayTo(0.5f);
        ASSERT_EQ(stream->GetCursor(), stream->GetOldest());
        EXPECT_EQ(client->seen, (std::vector<std::string>{"-c", "-b", "-a"}));

        client->seen.clear();
        stream->SetDirection(1);
        for (float stop : c.stops)
            stream->PlayTo(stop);
        EXPECT_EQ(client->seen, c.seen);
        for (const char* name : {"a", "b", "c"})
        {
            const bool passed = std::find(c.seen.begin(), c.seen.end(), "+" + std::string(name)) != c.seen.end();
            EXPECT_EQ(client->done[name], passed ? 0 : -1) << name << ": undone once, redone once when passed";
        }
        EXPECT_EQ(client->current, c.state);
        client.reset();
    }
}

TEST_F(ReplayPlaybackTest, RemovedClientsGetNothingEvenWhenTheirSlotIsReused)
{
    JournalClient& b = NewClient();
    const int32_t bch = b.NewChannel(0);
    stream->SetMode(REPLAY_MODE_RECORD);
    Frame(1.3f, {{s, "s3"}, {bch, "b3"}});
    stream->SetMode(REPLAY_MODE_PLAYBACK);

    clients.front().reset();  // the owner of s, t and e
    auto c = std::make_unique<JournalClient>(&journal);
    ASSERT_EQ(c->GetClientId(), 0) << "the new client takes the emptied slot";

    journal.clear();
    stream->SetDirection(-1);
    stream->PlayTo(1.3f);
    EXPECT_EQ(journal, std::vector<Call>{Rec(bch, 1.3f, 1.3f, "b3")});
    c.reset();
}

TEST_F(ReplayStreamTest, SetModeTellsClientsBeforeSwitching)
{
    JournalClient& a = NewClient();
    JournalClient& b = NewClient();
    const int32_t ch = a.NewChannel(0);

    stream->SetMode(REPLAY_MODE_RECORD);
    EXPECT_TRUE(a.modeCalls.empty()) << "no change, no call";

    // Entering playback stores the open block and puts the cursor on it.
    stream->BeginFrame(5.0f);
    stream->WriteRecord(ch, "r", 1);
    stream->SetMode(REPLAY_MODE_PLAYBACK);
    ASSERT_EQ(a.modeCalls.size(), 1u);
    ASSERT_EQ(b.modeCalls.size(), 1u);
    EXPECT_EQ(a.modeCalls[0].newMode, REPLAY_MODE_PLAYBACK);
    EXPECT_EQ(a.modeCalls[0].modeSeen, REPLAY_MODE_RECORD);
    float t = 0;
    ASSERT_TRUE(stream->GetLastTime(t));
    EXPECT_EQ(t, 5.0f);
    EXPECT_EQ(stream->GetCursor(), stream->GetNewest());
    ASSERT_TRUE(stream->GetTime(t));
    EXPECT_EQ(t, 5.0f);

    stream->SetMode(REPLAY_MODE_OFF);
    stream->SetMode(REPLAY_MODE_RECORD);
    ASSERT_EQ(a.modeCalls.size(), 3u);
    EXPECT_EQ(a.modeCalls[1].modeSeen, REPLAY_MODE_PLAYBACK);
    EXPECT_EQ(a.modeCalls[2].modeSeen, REPLAY_MODE_OFF);
    EXPECT_EQ(stream->PlayTo(5.0f), 0) << "PlayTo works only in playback";

    EXPECT_EQ(stream->GetDirection(), 1);
    stream->SetDirection(-1);
    EXPECT_EQ(stream->GetDirection(), -1);
}

// Blocks at 0..4; channel x has records at 1 and 3, channel y everywhere.
TEST_F(ReplayStreamTest, FindRecordSearchesFromTheCursor)
{
    JournalClient& a = NewClient();
    const int32_t x = a.NewChannel(0);
    const int32_t y = a.NewChannel(0);
    const int32_t absent = a.NewChannel(0);
    for (int i = 0; i < 5; ++i)
    {
        std::vector<std::pair<int32_t, std::string>> records = {{y, "y" + std::to_string(i)}};
        if (i == 1 || i == 3)
        {
            records.push_back({x, "x" + std::to_string(i) + "a"});
            records.push_back({x, "x" + std::to_string(i) + "b"});
        }
        Frame(float(i), records);
    }

    float time = -1;
    const void* payload = &time;
    const TReplayBlock* it = nullptr;
    EXPECT_EQ(stream->FindRecord(0, x, time, payload, 10, it), REPLAY_FIND_NOT_PLAYING);
    EXPECT_EQ(payload, nullptr);

    stream->SetMode(REPLAY_MODE_PLAYBACK);  // cursor on the block at 4

    struct Case
    {
        const char* what;
        float cursorAt;   // playback position set before the search (-1: leave)
        int32_t direction;
        int32_t channel;
        float span;
        bool continueIterator;
        int32_t expectStatus;
        float expectTime;
        const char* expectPayload;  // null: no payload expected
    };
    const Case cases[] = {
        {"backward from 4 finds the last x record of block 3", -1, -1, x, 10, false, REPLAY_FIND_FOUND, 3, "x3b"},
        {"continuing goes on from block 3", -1, -1, x, 10, true, REPLAY_FIND_FOUND, 1, "x1b"},
        {"and then runs out", -1, -1, x, 10, true, REPLAY_FIND_NONE, -1, nullptr},
        {"forward from the newest finds nothing", -1, 1, x, 10, false, REPLAY_FIND_NONE, -1, nullptr},
        {"a match whose step uses the span up", -1, -1, x, 0.5f, false, REPLAY_FIND_SPAN_EXHAUSTED, 3, "x3b"},
        {"forward from 0 takes the first record", 0, 1, x, 10, false, REPLAY_FIND_FOUND, 1, "x1a"},
        {"span used up before a match", 0, 1, absent, 1.5f, false, REPLAY_FIND_SPAN_EXHAUSTED, -1, nullptr},
        {"no span at all", 0, 1, y, 0, false, REPLAY_FIND_SPAN_EXHAUSTED, -1, nullptr},
        {"forward to the end", 0, 1, absent, 100, false, REPLAY_FIND_NONE, -1, nullptr},
        {"direction 0 follows the current one, backward here", 0, 0, x, 10, false, REPLAY_FIND_NONE, -1, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.cursorAt >= 0)
        {
            stream->SetDirection(-1);
            stream->PlayTo(c.cursorAt);
            ASSERT_EQ(stream->GetBlockTime(stream->GetCursor()), c.cursorAt);
        }
        if (!c.continueIterator)
            it = nullptr;
        time = -1;
        payload = &time;
        EXPECT_EQ(stream->FindRecord(c.direction, c.channel, time, payload, c.span, it), c.expectStatus);
        EXPECT_EQ(time, c.expectTime);
        if (c.expectPayload)
        {
            ASSERT_NE(payload, nullptr);
            EXPECT_EQ(std::memcmp(payload, c.expectPayload, 3), 0);
            EXPECT_EQ(stream->GetBlockTime(it), c.expectTime);
        }
        else
        {
            EXPECT_EQ(payload, nullptr);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// A recorded session played back through the stream gives exactly the recorded records, block by
// block, in both directions, and the same journal on every run.

struct Session
{
    std::vector<Call> backward;
    std::vector<Call> forward;
};

// Records a few hundred frames of pseudo-random records from several clients into a ring small enough
// to wrap many times, checks both playback directions against what was recorded, and returns the journals.
Session RunSession(uint32_t seed)
{
    constexpr int CLIENTS = 6;
    constexpr int FRAMES = 400;
    TReplayStream stream(6000);
    g_pReplayStream = &stream;
    std::vector<Call> journal;
    std::vector<std::unique_ptr<JournalClient>> clients;
    std::vector<int32_t> stateChannels, eventChannels;
    for (int i = 0; i < CLIENTS; ++i)
    {
        clients.push_back(std::make_unique<JournalClient>(&journal));
        stateChannels.push_back(clients.back()->NewChannel(0));
        eventChannels.push_back(clients.back()->NewChannel(REPLAY_CHANNEL_EVENT));
    }

    uint32_t rng = seed;
    auto next = [&rng](uint32_t n) {
        rng = rng * 1664525u + 1013904223u;
        return (rng >> 8) % n;
    };

    struct Stored
    {
        float time;
        std::vector<Call> records;  // in recording order, replay time = block time
    };
    std::vector<Stored> stored;
    float t = 0.0f;
    for (int f = 0; f < FRAMES; ++f)
    {
        t += 0.04f;
        stream.BeginFrame(t);
        Stored frame{t, {}};
        const bool quiet = next(10) == 0;
        for (int c = 0; c < CLIENTS && !quiet; ++c)
        {
            for (int k = int(next(3)); k > 0; --k)
            {
                const bool event = next(4) == 0;
                const int32_t ch = event ? eventChannels[c] : stateChannels[c];
                std::vector<uint8_t> bytes(next(24));
                for (auto& b : bytes)
                    b = uint8_t(next(256));
                if (next(2))
                {
                    stream.WriteRecord(ch, bytes.data(), uint32_t(bytes.size()));
                }
                else
                {
                    stream.BeginRecord(ch);
                    const size_t half = bytes.size() / 2;
                    stream.WriteData(bytes.data(), uint32_t(half));
                    stream.WriteData(bytes.data() + half, uint32_t(bytes.size() - half));
                    stream.EndRecord();
                }
                frame.records.push_back(Call{ch, t, t, false, bytes});
            }
        }
        if (stream.EndFrame() > 0)
            stored.push_back(std::move(frame));
        else
            EXPECT_TRUE(frame.records.empty());
    }
    EXPECT_TRUE(stream.IsWrapped());

    // The ring holds the newest blocks.
    const int32_t held = stream.GetBlockCount();
    EXPECT_GT(held, 10);
    EXPECT_LT(held, int32_t(stored.size()));
    stored.erase(stored.begin(), stored.end() - held);
    float first = 0;
    stream.GetFirstTime(first);
    EXPECT_EQ(first, stored.front().time);

    // What the final pass of one block hands out: its records, then a null call per silent state channel.
    auto expectedFor = [&](const Stored& block, bool backward) {
        std::vector<Call> out = block.records;
        if (backward)
            std::reverse(out.begin(), out.end());
        for (int32_t ch : stateChannels)
        {
            bool has = false;
            for (const Call& r : block.records)
                has = has || r.channel == ch;
            if (!has)
                out.push_back(Null(ch, block.time, block.time));
        }
        return out;
    };

    Session session;
    stream.SetMode(REPLAY_MODE_PLAYBACK);
    stream.SetDirection(-1);
    std::vector<Call> expectBackward;
    for (auto b = stored.rbegin(); b != stored.rend(); ++b)
    {
        stream.PlayTo(b->time);
        const std::vector<Call> calls = expectedFor(*b, true);
        expectBackward.insert(expectBackward.end(), calls.begin(), calls.end());
    }
    session.backward = journal;
    EXPECT_EQ(session.backward, expectBackward);

    // Forward again from the oldest block, which was just handed backwards at its own time: turning
    // round hands it forwards at that time.
    journal.clear();
    stream.SetDirection(1);
    std::vector<Call> expectForward;
    for (size_t i = 0; i < stored.size(); ++i)
    {
        stream.PlayTo(stored[i].time);
        const std::vector<Call> calls = expectedFor(stored[i], false);
        expectForward.insert(expectForward.end(), calls.begin(), calls.end());
    }
    session.forward = journal;
    EXPECT_EQ(session.forward, expectForward);

    clients.clear();
    return session;
}

TEST(ReplayDeterminism, RecordedFramesReplayIdenticallyInBothDirections)
{
    const Session one = RunSession(12345);
    const Session two = RunSession(12345);
    EXPECT_EQ(g_pReplayStream, nullptr);
    EXPECT_FALSE(one.forward.empty());
    EXPECT_EQ(one.backward, two.backward);
    EXPECT_EQ(one.forward, two.forward);
}

}  // namespace
