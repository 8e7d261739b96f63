// Guaranteed delivery: numbering per recipient and its survival when old copies are dropped, the
// receiving check's gaps and duplicates, resends found and not found, the probe of a silent
// recipient, purging and the fixed list sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Network/GuaranteedStore.h"
#include "Network/Packet.h"
#include "library/foundation/ByteOrder.h"
#include "tests/common/TempLog.h"

namespace
{
// Builds a whole message, header included, and copies it out because the Packet dies with the
// call. The header takes 11 bytes here, so a payload of 2 gives 13 bytes, with the fill starting
// at byte 11.
std::vector<uint8_t> Make(uint8_t type, uint32_t payloadBytes, uint8_t fill = 0)
{
    Packet p(PACKET_MAX_MESSAGE);
    p.Begin(type);
    for (uint32_t i = 0; i < payloadBytes; ++i)
        p.WriteU8(fill);
    return std::vector<uint8_t>(p.GetBuffer(), p.GetBuffer() + p.GetLength());
}

// Returns the number the store gave the packet, or GUARANTEED_NOT_STORED. The default time suits
// the tests that never ask about silence.
int32_t StoreOne(GuaranteedStore& store, uint32_t to, const std::vector<uint8_t>& packet, float time = 0.0f)
{
    return store.Store(to, packet.data(), uint32_t(packet.size()), time);
}

// Sets the sender's expected number to e by feeding it 0..e-1 in order.
void Expect(GuaranteedStore& store, uint32_t sender, int e)
{
    // Each accepted number moves the expectation on by one, so the loop leaves it at e. Keep e
    // within 0 to 127: bit 7 marks a sequenced packet and only the low seven bits carry the
    // number.
    for (int n = 0; n < e; ++n)
        ASSERT_FALSE(store.CheckReceived(uint8_t(0x80 | n), sender).skip);
    ASSERT_EQ(store.GetExpected(sender), e);
}
} // namespace

TEST(GuaranteedStore, NumbersRunPerRecipientFromZero)
{
    TempLog log;
    GuaranteedStore store;
    const std::vector<uint8_t> p = Make(NETMSG_SCORE, 6);
    EXPECT_EQ(StoreOne(store, 2, p), 0) << "the first to a recipient carries 0 (seq byte 0x80)";
    EXPECT_EQ(StoreOne(store, 2, p), 1);
    EXPECT_EQ(StoreOne(store, 3, p), 0) << "another recipient has its own numbering";
    EXPECT_EQ(StoreOne(store, 2, p), 2);
    // 0, 1 and 2 are already used, so the loop takes 3 to 127 and the next store is the 129th to
    // this recipient.
    for (int i = 3; i < 128; ++i)
        ASSERT_EQ(StoreOne(store, 2, p), i);
    EXPECT_EQ(StoreOne(store, 2, p), 0) << "wraps modulo 128";
    // Entries count recipients, not messages: 129 packets to 2 and one to 3 make two.
    EXPECT_EQ(store.SentEntryCount(), 2);
}

TEST(GuaranteedStore, DroppingOldCopiesKeepsTheNumbering)
{
    TempLog log;
    GuaranteedStore store;
    const std::vector<uint8_t> big = Make(NETMSG_GAME_INFO, 4000);
    // Recipient 5 gets one message, then recipient 6 fills the pool until 5's copy is dropped.
    ASSERT_EQ(StoreOne(store, 5, big), 0);
    // The filler goes to 6 so that nothing but the pool's turnover affects 5; its next number must
    // come from the recipient's entry, not from a copy still held.
    for (int i = 0; i < 40; ++i)
        StoreOne(store, 6, big);
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    ASSERT_FALSE(store.FindStored(0, 5, &bytes, &length)) << "the oldest copy made room";
    EXPECT_EQ(StoreOne(store, 5, big), 1) << "the next number, not 0 again";
    EXPECT_EQ(store.GetNextSeq(5), 2);
    EXPECT_GT(store.StoredCount(), 10) << "a pool of tens of full-size messages";
}

TEST(GuaranteedStore, PacketsThatCannotBeNumberedGoUnsequenced)
{
    TempLog log;
    GuaranteedStore store;
    // One byte over the longest message and one byte short of a header, the nearest lengths that
    // are refused.
    const std::vector<uint8_t> tooBig(PACKET_MAX_MESSAGE + 1, 0);
    const std::vector<uint8_t> tooShort(PACKET_HEADER_SIZE - 1, 0);
    EXPECT_EQ(StoreOne(store, 2, tooBig), GUARANTEED_NOT_STORED);
    EXPECT_EQ(StoreOne(store, 2, tooShort), GUARANTEED_NOT_STORED);
    // The length of 20 is acceptable in itself, so the null data alone causes the refusal.
    EXPECT_EQ(store.Store(2, nullptr, 20, 0.0f), GUARANTEED_NOT_STORED);
    EXPECT_EQ(StoreOne(store, 0, Make(NETMSG_SCORE, 2)), GUARANTEED_NOT_STORED) << "0 is everybody";
    EXPECT_EQ(log.Count("sent unsequenced"), 4);
    EXPECT_EQ(StoreOne(store, 2, Make(NETMSG_SCORE, 2)), 0) << "a refused packet takes no number";

    // A full session's recipients fit; one more is refused rather than tracked past the pool.
    const std::vector<uint8_t> p = Make(NETMSG_SCORE, 2);
    // Recipient 2 already holds an entry, so GUARANTEED_LIST_SIZE - 1 more fill the list.
    // Recipient 100 below has to stay outside this range to count as a new one.
    for (uint32_t to = 3; to < 3 + GUARANTEED_LIST_SIZE - 1; ++to)
        ASSERT_EQ(StoreOne(store, to, p), 0) << to;
    EXPECT_EQ(store.SentEntryCount(), GUARANTEED_LIST_SIZE);
    EXPECT_EQ(StoreOne(store, 100, p), GUARANTEED_NOT_STORED);
    EXPECT_EQ(StoreOne(store, 2, p), 1) << "known recipients go on";
    store.Purge(3);
    EXPECT_EQ(StoreOne(store, 100, p), 0) << "a purged player's entry is free again";
}

TEST(GuaranteedStore, ReceivingCheckGapsAndDuplicates)
{
    struct Case
    {
        int expected;
        int received;
        std::vector<int> requests;
        const char* logged;
    };
    // Distance is counted forward modulo 128. From 126 to 1 is 3 ahead, so four numbers are
    // requested, the received one included because it was skipped too. 9 against 10 is 127 ahead
    // and counts as a duplicate: logged, with nothing requested. 70 ahead is also too far to
    // request, while 63 ahead still asks for all 64.
    const Case cases[] = {
        {5, 7, {5, 6, 7}, "Guaranteed recieved ERROR, 5 expected, 7 recieved.RESENDING[5, 6, 7, ]\n"},
        {126, 1, {126, 127, 0, 1}, "Guaranteed recieved ERROR, 126 expected, 1 recieved.RESENDING[126, 127, 0, 1, ]\n"},
        {10, 9, {}, "Guaranteed recieved ERROR, 10 expected, 9 recieved.RESENDING[]\n"},
        {0, 70, {}, "Guaranteed recieved ERROR, 0 expected, 70 recieved.RESENDING[]\n"},
        {0, 63, {}, nullptr},
    };
    for (const Case& c : cases)
    {
        // A fresh log and store for each case keep the line counts and the sender's expectation
        // from carrying over.
        TempLog log;
        GuaranteedStore store;
        Expect(store, 9, c.expected);
        const GuaranteedCheck check = store.CheckReceived(uint8_t(0x80 | c.received), 9);
        EXPECT_TRUE(check.skip) << c.expected << "/" << c.received;
        // The case without a text is the longest request list; only its count is checked.
        if (c.logged)
        {
            ASSERT_EQ(check.requestCount, int(c.requests.size())) << c.expected << "/" << c.received;
            for (size_t i = 0; i < c.requests.size(); ++i)
                EXPECT_EQ(check.requests[i], c.requests[i]);
            EXPECT_EQ(log.Count(c.logged), 1) << c.expected << "/" << c.received;
        }
        else
            EXPECT_EQ(check.requestCount, 64) << "0 to 63 inclusive";
        // A gap must not move the expectation, or the resent packets would arrive as duplicates
        // and be skipped.
        EXPECT_EQ(store.GetExpected(9), c.expected) << "the expectation stays";
    }
}

TEST(GuaranteedStore, UnsequencedPacketsAndSendersOfTheirOwn)
{
    TempLog log;
    GuaranteedStore store;
    EXPECT_FALSE(store.CheckReceived(0x00, 4).skip);
    EXPECT_FALSE(store.CheckReceived(0x05, 4).skip) << "bit 7 clear: not sequenced, whatever the rest";
    // Unsequenced packets pass without taking up a sender entry.
    EXPECT_EQ(store.ReceivedEntryCount(), 0);
    EXPECT_FALSE(store.CheckReceived(0x80, 4).skip);
    EXPECT_TRUE(store.CheckReceived(0x80, 4).skip) << "a repeat is a duplicate";
    EXPECT_FALSE(store.CheckReceived(0x80, 5).skip) << "each sender is expected from 0";
    EXPECT_EQ(store.GetExpected(4), 1);
    store.Purge(4);
    EXPECT_FALSE(store.CheckReceived(0x80, 4).skip) << "a purged sender starts again at 0";

    // A full session's senders are tracked; one more is reported untracked for the caller to refuse.
    for (uint32_t from = 10; from < 10 + GUARANTEED_LIST_SIZE - 2; ++from)
        ASSERT_FALSE(store.CheckReceived(0x80, from).untracked) << from;
    EXPECT_EQ(store.ReceivedEntryCount(), GUARANTEED_LIST_SIZE);
    const GuaranteedCheck beyond = store.CheckReceived(0x80, 100);
    EXPECT_TRUE(beyond.untracked);
    // An untracked packet isn't marked as skipped, so a caller has to test both flags.
    EXPECT_FALSE(beyond.skip);
    // With the list full, a known sender goes on: 4 has delivered 0, so 1 is next.
    EXPECT_FALSE(store.CheckReceived(0x81, 4).untracked);
}

TEST(GuaranteedStore, AResendFloodIsLimitedPerRequester)
{
    TempLog log;
    GuaranteedStore store;
    StoreOne(store, 2, Make(NETMSG_SCORE, 2));
    // Recipient 3 needs a copy of its own, also numbered 0, for its later request to be Ready.
    StoreOne(store, 3, Make(NETMSG_SCORE, 2));
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    // The requests lie a millisecond apart from 5.0, so the whole allowance is spent within one
    // second. The refusals at 5.5 and 5.6 fall in that same second, and 6.1 is past it.
    for (int i = 0; i < GUARANTEED_MAX_RESENDS_PER_SECOND; ++i)
        ASSERT_EQ(store.PrepareResend(0, 2, 5.0f + 0.001f * float(i), &bytes, &length), ResendResult::Ready) << i;
    EXPECT_EQ(store.PrepareResend(0, 2, 5.5f, &bytes, &length), ResendResult::Limited);
    // A refusal clears the pointer left by the last Ready result.
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(store.PrepareResend(0, 2, 5.6f, &bytes, &length), ResendResult::Limited);
    EXPECT_EQ(log.Count("ERROR: too many resend requests from 2, ignored\n"), 1) << "logged once a second";
    EXPECT_EQ(store.PrepareResend(0, 3, 5.6f, &bytes, &length), ResendResult::Ready) << "each requester its own";
    EXPECT_EQ(store.PrepareResend(0, 2, 6.1f, &bytes, &length), ResendResult::Ready) << "a new second";
}

TEST(GuaranteedStore, ResendFindsTheNewestCopyOrReportsNone)
{
    TempLog log;
    GuaranteedStore store;
    // Both copies get number 0, so the differing fill and length show that the lookup matches the
    // recipient as well as the number.
    const std::vector<uint8_t> first = Make(NETMSG_SCORE, 2, 0x11);
    const std::vector<uint8_t> other = Make(NETMSG_SCORE, 3, 0x22);
    StoreOne(store, 2, first);
    StoreOne(store, 3, other);
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(store.PrepareResend(0, 2, 1.0f, &bytes, &length), ResendResult::Ready);
    ASSERT_EQ(length, first.size());
    // Byte 5 of the header is the sequence byte: bit 7 set, number 0 in the rest.
    EXPECT_EQ(bytes[5], 0x80) << "the copy carries its number now";
    EXPECT_EQ(bytes[11], 0x11);
    EXPECT_EQ(log.Count("INFO: Resending packet 0 to 2 "), 1);
    EXPECT_EQ(log.Count("size 13\n"), 1);

    EXPECT_EQ(store.PrepareResend(1, 2, 1.0f, &bytes, &length), ResendResult::NotFound) << "never sent";
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(log.Count("ERROR: guaranteed packet resend failed. DPID 2 SEQ 1\n"), 1);

    store.Purge(2);
    EXPECT_FALSE(store.FindStored(0, 2, &bytes, &length)) << "a purged player's copies are retired";
    EXPECT_TRUE(store.FindStored(0, 3, &bytes, &length));
    EXPECT_EQ(log.Count("INFO: Purging dpid(2).\n"), 1);
    EXPECT_EQ(log.Count("INFO: RemoveRecieved 1\n"), 1);
    EXPECT_EQ(log.Count("INFO: PurgeSent 0\n"), 1);
    EXPECT_EQ(log.Count("INFO: RemoveFromSentList 0\n"), 1);
    store.Purge(2);
    EXPECT_EQ(log.Count("INFO: PurgeSent 1\n"), 1);
    EXPECT_EQ(log.Count("INFO: RemoveFromSentList 1\n"), 1);
}

TEST(GuaranteedStore, SilentRecipientsAreFoundInTurn)
{
    TempLog log;
    GuaranteedStore store;
    const std::vector<uint8_t> p = Make(NETMSG_SCORE, 2);
    // The store time starts the recipient's silence: at 11.2, 2 has been silent for 1.2 seconds
    // and 3 for only 0.7. A result of 0 means nobody is overdue.
    StoreOne(store, 2, p, 10.0f);
    StoreOne(store, 3, p, 10.5f);
    EXPECT_EQ(store.OldestSilentRecipient(10.9f), 0u);
    EXPECT_EQ(store.OldestSilentRecipient(11.0f), 0u) << "exactly a second is not silence";
    EXPECT_EQ(store.OldestSilentRecipient(11.2f), 2u);
    // The probe is a guaranteed message: it numbers and touches the entry.
    EXPECT_EQ(StoreOne(store, 2, Make(NETMSG_GUARANTEED_PROBE, 0), 11.2f), 1);
    EXPECT_EQ(store.OldestSilentRecipient(11.2f), 0u);
    EXPECT_EQ(store.OldestSilentRecipient(11.6f), 3u);
    // Touch restarts the silence without storing a message or using a number.
    store.Touch(3, 11.6f);
    EXPECT_EQ(store.OldestSilentRecipient(11.6f), 0u);
    // Both are overdue now, 2 by the longer time (1.5 seconds against 1.1), yet 3 is returned: the
    // turn decides, not the length of the silence.
    EXPECT_EQ(store.OldestSilentRecipient(12.7f), 3u) << "the search goes on from where it ended";
    store.Reset();
    // The reset forgets the recipients themselves, so even a much later time finds nobody silent.
    EXPECT_EQ(store.OldestSilentRecipient(100.0f), 0u);
    EXPECT_EQ(store.StoredCount(), 0);
    EXPECT_EQ(StoreOne(store, 3, p), 0) << "a reset starts every numbering again";
}
