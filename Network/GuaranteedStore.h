#pragma once
// Guaranteed delivery on top of the transport: guaranteed packets are numbered per recipient with a
// 7-bit sequence number, a copy of each recent one is kept for resending, and the receiving side
// checks that numbers arrive without a gap. Fixed pools: nothing is allocated per message.
#include <cstdint>

#include "library/foundation/VarQueue.h"

// The sent store: records of {time f32, seq u8, dpid u32, packet} in one pool, oldest first. Big
// enough for several seconds of guaranteed traffic to a full session, so that a gap can still be
// filled after a burst.
constexpr uint32_t GUARANTEED_POOL_SIZE = 64 * 1024;
constexpr uint32_t GUARANTEED_BLOCK_COUNT = 4096;
constexpr uint32_t GUARANTEED_RECORD_HEADER = 9;
// Recipients and senders tracked at a time: the other players of the largest session, a dedicated
// server's sixteen clients and its own player.
constexpr int32_t GUARANTEED_LIST_SIZE = 17;
// Store's answer when the packet is not numbered (too big for the store, or no list entry left):
// the caller sends it unsequenced.
constexpr int32_t GUARANTEED_NOT_STORED = -1;
// Seconds of guaranteed silence to a recipient before it is probed.
constexpr float GUARANTEED_PROBE_AFTER = 1.0f;
// Most resend requests one received packet can cause (a gap of 64 numbers and the one received).
constexpr int32_t GUARANTEED_MAX_REQUESTS = 65;
// Resends one requester is answered within a second: a few whole gaps, but not a flood that turns
// every small request into a stored packet sent again.
constexpr int32_t GUARANTEED_MAX_RESENDS_PER_SECOND = 4 * GUARANTEED_MAX_REQUESTS;

enum class ResendResult
{
    Ready,    // the copy is ready to go
    NotFound, // no copy kept: the gap can never be filled
    Limited,  // the requester asked for too many this second: ignored
};

// What the receiving check decided for one packet.
struct GuaranteedCheck
{
    bool skip = false;
    // The sender is beyond the tracked senders, so the packet went unchecked: the caller refuses it.
    bool untracked = false;
    // Numbers to ask the sender for again, in order: the first requestCount are set.
    int32_t requestCount = 0;
    uint8_t requests[GUARANTEED_MAX_REQUESTS];
};

class GuaranteedStore
{
public:
    GuaranteedStore();
    ~GuaranteedStore();
    GuaranteedStore(const GuaranteedStore&) = delete;
    GuaranteedStore& operator=(const GuaranteedStore&) = delete;

    // Numbers a guaranteed packet (header included, seq byte 0) for the recipient and keeps a copy;
    // the recipient's next number is kept in its list entry, so dropping old copies to make room
    // never restarts the numbering. Touches the recipient with the time. Answers the number 0-127, or
    // GUARANTEED_NOT_STORED (logged) for a packet shorter than a header or too big to store, for
    // recipient 0 (everybody), or for a recipient beyond the list's size.
    int32_t Store(uint32_t recipient, const uint8_t* packet, uint32_t length, float time);
    // The newest copy sent to the recipient under the number; false when none is kept.
    bool FindStored(uint8_t seq, uint32_t recipient, uint8_t** packet, uint32_t* length);
    // For a resend request at time now: finds the copy, writes its number with bit 7 into its seq
    // byte and logs "INFO: Resending packet ..."; without one logs "ERROR: guaranteed packet resend
    // failed. DPID %d SEQ %d\n" and answers NotFound, which the caller must act on (the gap can never
    // be filled); past GUARANTEED_MAX_RESENDS_PER_SECOND for the requester answers Limited, logged once
    // a second.
    ResendResult PrepareResend(uint8_t seq, uint32_t requester, float now, uint8_t** packet, uint32_t* length);
    // The first recipient, from the rotating head, whose last guaranteed send is more than a second
    // from now (the head left on it); 0 when none.
    uint32_t OldestSilentRecipient(float now);
    void Touch(uint32_t recipient, float time);
    // Forgets one player: what it sent, what was sent to it, and its numbering both ways.
    void Purge(uint32_t dpid);
    // Forgets everybody.
    void Reset();

    // The receiving check of a packet's seq byte from the sender. An unsequenced packet is handled.
    // The expected number arriving is handled and moves the expectation on; any other number is
    // skipped, with the numbers from the expected one to the received one to request again when
    // the received one is ahead (logged "Guaranteed recieved ERROR, ...").
    GuaranteedCheck CheckReceived(uint8_t seqByte, uint32_t sender);
    // The number expected next from the sender (0 for a sender not yet heard).
    uint8_t GetExpected(uint32_t sender) const;
    // The number the next guaranteed packet to the recipient will carry.
    uint8_t GetNextSeq(uint32_t recipient) const;

    int32_t SentEntryCount() const { return m_Sent.count; }
    int32_t ReceivedEntryCount() const { return m_Received.count; }
    // Copies kept, for tests and the statistics display.
    int32_t StoredCount();

private:
    struct Entry
    {
        uint32_t dpid = 0;
        float time = 0.0f;   // sent list: last guaranteed send to it
        uint8_t seq = 0;     // sent list: next number to send; received list: next number expected
        float resendStart = 0.0f; // sent list: start of the second that resendCount counts
        int32_t resendCount = 0;
        Entry* next = nullptr;
        Entry* prev = nullptr;
    };
    struct List
    {
        Entry pool[GUARANTEED_LIST_SIZE];
        Entry* free = nullptr;
        Entry* head = nullptr;
        int32_t count = 0;
    };
    static void InitList(List& list);
    static Entry* Add(List& list, uint32_t dpid);
    static void Remove(List& list, Entry* entry);
    static Entry* FindAll(const List& list, uint32_t dpid);
    // Searches from the head, moving the head onto each entry passed.
    Entry* FindSent(uint32_t dpid);
    int32_t RetireStored(uint32_t dpid);

    VarQueue m_Store;
    // Where a record is put together before it is copied into the pool.
    uint8_t m_Record[GUARANTEED_RECORD_HEADER + 4096];
    List m_Sent;
    List m_Received;
};
