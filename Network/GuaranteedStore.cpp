/*
 * Numbers guaranteed packets per recipient, keeps copies for resending, and checks the order of
 * those that arrive. Store gives a packet its number and puts a record into the shared store; on
 * the receiving side CheckReceived compares numbers and lists the ones to ask for again, and
 * PrepareResend answers such a request from the copies. Both directions keep one entry per peer in
 * a ring taken from a fixed pool, with no heap allocation for entries. Purge forgets one peer,
 * Reset all of them.
 */
#include "Network/GuaranteedStore.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Network/Packet.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"

GuaranteedStore::GuaranteedStore() : m_Store(GUARANTEED_POOL_SIZE, GUARANTEED_BLOCK_COUNT)
{
    InitList(m_Sent);
    InitList(m_Received);
}

GuaranteedStore::~GuaranteedStore() = default;

void GuaranteedStore::InitList(List& list)
{
    list.head = nullptr;
    list.count = 0;
    list.free = nullptr;
    // Runs from the last entry down, so pool[0] ends up first on the free list.
    for (int32_t i = GUARANTEED_LIST_SIZE - 1; i >= 0; --i)
    {
        list.pool[i] = Entry{};
        list.pool[i].next = list.free;
        list.free = &list.pool[i];
    }
}

GuaranteedStore::Entry* GuaranteedStore::Add(List& list, uint32_t dpid)
{
    Entry* e = list.free;
    if (!e)
        return nullptr;
    // Must come before the wipe on the next line, which clears the link to the next free entry.
    list.free = e->next;
    *e = Entry{};
    e->dpid = dpid;
    if (!list.head)
    {
        // A lone entry is its own neighbour on both sides; Remove recognises the last one by that.
        e->next = e->prev = e;
        list.head = e;
    }
    else
    {
        // Before the head: last in the turn that starts at the head.
        e->next = list.head;
        e->prev = list.head->prev;
        list.head->prev->next = e;
        list.head->prev = e;
    }
    ++list.count;
    return e;
}

// The entry must belong to this list; that is not checked, and a wrong one would upset both the
// count and the links.
void GuaranteedStore::Remove(List& list, Entry* e)
{
    if (e->next == e)
        list.head = nullptr;
    else
    {
        e->prev->next = e->next;
        e->next->prev = e->prev;
        if (list.head == e)
            list.head = e->next;
    }
    --list.count;
    // A free entry is linked through next alone; prev holds a fixed pattern until Add fills the
    // entry again.
    e->prev = reinterpret_cast<Entry*>(uintptr_t(0xDEADC0DEu));
    e->next = list.free;
    list.free = e;
}

GuaranteedStore::Entry* GuaranteedStore::FindAll(const List& list, uint32_t dpid)
{
    Entry* e = list.head;
    // The ring has no null end, so the count bounds the walk.
    for (int32_t i = 0; i < list.count; ++i, e = e->next)
        if (e->dpid == dpid)
            return e;
    return nullptr;
}

// Unlike FindAll, turns the ring so that the entry found becomes the head. The order stays the
// same, and a repeated lookup for the same recipient hits at once.
GuaranteedStore::Entry* GuaranteedStore::FindSent(uint32_t dpid)
{
    Entry* e = m_Sent.head;
    for (int32_t i = 0; i < m_Sent.count; ++i, e = e->next)
        if (e->dpid == dpid)
        {
            m_Sent.head = e;
            return e;
        }
    return nullptr;
}

// Returns the packet's number, 0 to 127, or GUARANTEED_NOT_STORED. The refusals come before the
// counter moves, so a refused packet leaves no gap in the recipient's sequence.
int32_t GuaranteedStore::Store(uint32_t recipient, const uint8_t* packet, uint32_t length, float time)
{
    // Recipient 0 is everybody, and a record's dpid of 0 marks it retired: never numbered.
    if (!packet || recipient == 0 || length < PACKET_HEADER_SIZE || length > PACKET_MAX_MESSAGE)
    {
        dbg_Printf("ERROR: guaranteed packet of %u bytes to %u can't be stored, sent unsequenced\n",
                   unsigned(length), unsigned(recipient));
        return GUARANTEED_NOT_STORED;
    }
    Entry* entry = FindSent(recipient);
    if (!entry)
        entry = Add(m_Sent, recipient);
    if (!entry)
    {
        dbg_Printf("ERROR: no room to track recipient %u, guaranteed packet sent unsequenced\n", unsigned(recipient));
        return GUARANTEED_NOT_STORED;
    }
    const uint8_t seq = entry->seq;
    // Numbers have seven bits: 127 is followed by 0, in step with the mask in CheckReceived.
    entry->seq = uint8_t((seq + 1) & 0x7F);
    entry->time = time;

    // The record is put together in one piece: time in bytes 0 to 3, number in byte 4, recipient
    // in bytes 5 to 8, and the packet after the header.
    uint8_t* record = m_Record;
    uint32_t timeBits;
    std::memcpy(&timeBits, &time, 4);
    le_WriteU32(record, timeBits);
    record[4] = seq;
    le_WriteU32(record + 5, recipient);
    std::memcpy(record + GUARANTEED_RECORD_HEADER, packet, length);
    // Make room by dropping the oldest copies; an empty pool always takes a record this size.
    while (!m_Store.Push(record, GUARANTEED_RECORD_HEADER + length))
        if (!m_Store.Pop())
            break;
    return seq;
}

bool GuaranteedStore::FindStored(uint8_t seq, uint32_t recipient, uint8_t** packet, uint32_t* length)
{
    uint8_t* found = nullptr;
    uint32_t foundLength = 0;
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    // Goes on after a match, because numbers repeat after 128 packets and two copies can fit; the
    // last one visited is returned.
    for (bool more = m_Store.First(&bytes, &n); more; more = m_Store.Next(&bytes, &n))
    {
        if (n < GUARANTEED_RECORD_HEADER + PACKET_HEADER_SIZE)
            continue;
        const uint32_t dpid = le_ReadU32(bytes + 5);
        // Retired records carry 0, so they match nobody, not even a request for recipient 0.
        if (dpid != 0 && dpid == recipient && bytes[4] == seq)
        {
            found = bytes + GUARANTEED_RECORD_HEADER;
            foundLength = n - GUARANTEED_RECORD_HEADER;
        }
    }
    if (packet)
        *packet = found;
    if (length)
        *length = foundLength;
    return found != nullptr;
}

ResendResult GuaranteedStore::PrepareResend(uint8_t seq, uint32_t requester, float now, uint8_t** packet,
                                            uint32_t* length)
{
    if (packet)
        *packet = nullptr;
    if (length)
        *length = 0;
    // Only recipients have copies, so a requester without an entry finds nothing below.
    if (Entry* e = FindAll(m_Sent, requester))
    {
        // The count covers one second from resendStart. With a start of 10.0, a request at 10.4 is
        // still counted, while 11.0 opens a new second, and so does 9.5 after the clock stepped
        // back.
        if (!(now - e->resendStart < 1.0f && now >= e->resendStart))
        {
            e->resendStart = now;
            e->resendCount = 0;
        }
        if (e->resendCount >= GUARANTEED_MAX_RESENDS_PER_SECOND)
        {
            // The first refusal finds the counter at the limit and logs; it then moves past it, so
            // further refusals in that second stay quiet.
            if (e->resendCount++ == GUARANTEED_MAX_RESENDS_PER_SECOND)
                dbg_Printf("ERROR: too many resend requests from %d, ignored\n", int(requester));
            return ResendResult::Limited;
        }
        // Counted before the lookup, so requests for packets no longer stored use up the allowance
        // too.
        ++e->resendCount;
    }
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    if (!FindStored(seq, requester, &bytes, &n))
    {
        dbg_Printf("ERROR: guaranteed packet resend failed. DPID %d SEQ %d\n", int(requester), int(seq));
        return ResendResult::NotFound;
    }
    // Written into the stored copy, which holds the packet as it was given to Store; a repeated
    // resend writes the same byte again.
    bytes[5] = uint8_t(seq | PACKET_SEQ_FLAG);
    dbg_Printf("INFO: Resending packet %d to %d %x[%2.2x %2.2x %2.2x %2.2x,%2.2x,%2.2x] size %d\n", int(seq),
               int(requester), unsigned(uintptr_t(bytes)), bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5],
               int(n));
    if (packet)
        *packet = bytes;
    if (length)
        *length = n;
    return ResendResult::Ready;
}

// Returns the first recipient from the head on whose last time is too far from now, which need not
// be the longest silent one. 0 means none, as Store never tracks recipient 0.
uint32_t GuaranteedStore::OldestSilentRecipient(float now)
{
    Entry* e = m_Sent.head;
    for (int32_t i = 0; i < m_Sent.count; ++i, e = e->next)
    {
        const float gap = now - e->time;
        // A large negative gap counts too, so a clock that was set back does not hide a recipient.
        if (gap > GUARANTEED_PROBE_AFTER || gap < -GUARANTEED_PROBE_AFTER)
        {
            m_Sent.head = e;
            return e->dpid;
        }
    }
    return 0;
}

void GuaranteedStore::Touch(uint32_t recipient, float time)
{
    if (Entry* e = FindSent(recipient))
        e->time = time;
}

// Marks the records in place instead of taking them out; their space comes back when Store pops
// them as the oldest.
int32_t GuaranteedStore::RetireStored(uint32_t dpid)
{
    int32_t retired = 0;
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    for (bool more = m_Store.First(&bytes, &n); more; more = m_Store.Next(&bytes, &n))
        if (n >= GUARANTEED_RECORD_HEADER && le_ReadU32(bytes + 5) == dpid)
        {
            le_WriteU32(bytes + 5, 0);
            ++retired;
        }
    return retired;
}

void GuaranteedStore::Purge(uint32_t dpid)
{
    dbg_Printf("INFO: Purging dpid(%d).\n", int(dpid));
    Entry* received = FindAll(m_Received, dpid);
    if (received)
        Remove(m_Received, received);
    dbg_Printf("INFO: RemoveRecieved %d\n", received ? 0 : 1);
    // 0 is the mark of retired records, so searching for it would count those again.
    const int32_t retired = dpid != 0 ? RetireStored(dpid) : 0;
    // These log lines show 0 when something was removed and 1 when there was nothing.
    dbg_Printf("INFO: PurgeSent %d\n", retired ? 0 : 1);
    Entry* sent = FindAll(m_Sent, dpid);
    if (sent)
        Remove(m_Sent, sent);
    dbg_Printf("INFO: RemoveFromSentList %d\n", sent ? 0 : 1);
}

void GuaranteedStore::Reset()
{
    // Taking the head off until none is left hands the entries back to the free list, ready for
    // Add.
    while (m_Sent.head)
        Remove(m_Sent, m_Sent.head);
    while (m_Received.head)
        Remove(m_Received, m_Received.head);
    m_Store.Reset();
}

// A packet without the sequence flag passes with the default result. One in order moves the
// expected number on; any other is to be skipped and leaves it unchanged, so the missing packet is
// still awaited.
GuaranteedCheck GuaranteedStore::CheckReceived(uint8_t seqByte, uint32_t sender)
{
    GuaranteedCheck check;
    if (!(seqByte & PACKET_SEQ_FLAG))
        return check;
    Entry* e = FindAll(m_Received, sender);
    if (!e)
        e = Add(m_Received, sender);
    if (!e)
    {
        // Beyond the session's player limit: nothing to check against; the caller refuses the sender.
        dbg_Printf("ERROR: no room to track sender %u, guaranteed packet unchecked\n", unsigned(sender));
        check.untracked = true;
        return check;
    }
    const int32_t received = seqByte & 0x7F;
    const int32_t expected = e->seq;
    if (received == expected)
    {
        e->seq = uint8_t((expected + 1) & 0x7F);
        return check;
    }
    check.skip = true;
    char line[DBG_LOG_ENTRY_MAX + 1];
    int32_t used = std::snprintf(line, sizeof line, "Guaranteed recieved ERROR, %d expected, %d recieved.RESENDING[",
                                 expected, received);
    int32_t d = received - expected;
    // A distance of 64 or more means the numbers wrapped, so the sign is turned. Expected 126 and
    // received 2 give -124, turned to 124: ahead. Expected 2 and received 126 turn to -124: an old
    // packet, for which nothing is requested.
    if (d >= 64 || d <= -64)
        d = -d;
    if (d > 0)
    {
        // The received packet is skipped, so it is asked for as well: expected 126 and received 2
        // give a count of 5, for 126, 127, 0, 1 and 2.
        const int32_t count = ((received - expected) & 0x7F) + 1;
        for (int32_t k = 0; k < count && check.requestCount < GUARANTEED_MAX_REQUESTS; ++k)
        {
            const uint8_t n = uint8_t((expected + k) & 0x7F);
            check.requests[check.requestCount++] = n;
            // snprintf returns the length it wanted, which can pass the end of the line; without
            // this test the remaining size would wrap to a huge value.
            if (used >= 0 && used < int32_t(sizeof line))
                used += std::snprintf(line + used, sizeof line - size_t(used), "%d, ", int(n));
        }
    }
    if (used >= 0 && used < int32_t(sizeof line))
        std::snprintf(line + used, sizeof line - size_t(used), "]\n");
    dbg_Printf("%s", line);
    return check;
}

uint8_t GuaranteedStore::GetExpected(uint32_t sender) const
{
    const Entry* e = FindAll(m_Received, sender);
    return e ? e->seq : 0;
}

uint8_t GuaranteedStore::GetNextSeq(uint32_t recipient) const
{
    // Uses FindAll, so that a mere query does not turn the ring.
    const Entry* e = FindAll(m_Sent, recipient);
    return e ? e->seq : 0;
}

int32_t GuaranteedStore::StoredCount()
{
    int32_t count = 0;
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    for (bool more = m_Store.First(&bytes, &n); more; more = m_Store.Next(&bytes, &n))
        if (n >= GUARANTEED_RECORD_HEADER && le_ReadU32(bytes + 5) != 0)
            ++count;
    return count;
}
