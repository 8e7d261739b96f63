/*
 * Records frames of per-channel data into a ring of linked blocks and plays them back to clients
 * in either direction. While recording, BeginFrame opens a staging block, the record calls append
 * to it, and EndFrame copies it into the ring, giving up the oldest blocks where room is needed.
 * SetMode puts the cursor on the newest block for playback; PlayTo then moves it, and Apply hands
 * each block's records to the clients that own the channels. FindRecord looks along the same links
 * without moving a cursor that is already set.
 */
#include "library/foundation/TReplayStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"

TReplayStream* g_pReplayStream = nullptr;

namespace
{
// Header word offsets inside a block.
constexpr uint32_t OFS_NEXT = 0;
constexpr uint32_t OFS_PREVIOUS = 4;
constexpr uint32_t OFS_TIME = 8;
constexpr uint32_t OFS_COUNT = 12;

constexpr int32_t INITIAL_CLIENTS = 8;
constexpr int32_t INITIAL_CHANNELS = 64;
constexpr int32_t INITIAL_BACKWARD = 64;

}  // namespace

TReplayStream::TReplayStream(uint32_t ringSize)
    : m_uBlockCapacity(BLOCK_CAPACITY),
      m_uBlockBodySize(0),
      m_pBlockBuffer(new uint8_t[BLOCK_CAPACITY]()),
      m_pWritePtr(nullptr),
      m_pCurrentRecord(nullptr),
      m_iBlockCount(0),
      // The oldest block's header is read even before anything was stored, so the ring holds at least one.
      m_uRingSize(std::max(ringSize, BLOCK_HEADER_SIZE)),
      m_pOldest(nullptr),
      m_pRingBase(new uint8_t[m_uRingSize]()),
      m_pRingWrite(nullptr),
      m_pNewest(nullptr),
      m_pCursor(nullptr),
      m_pLastApplied(nullptr),
      m_iRecordsApplied(0),
      m_iClientCount(0),
      m_iChannelCount(0),
      m_fLastApplyTime(-1.0f),
      m_fFrameTime(0.0f),
      m_iDirection(1),
      m_iMode(REPLAY_MODE_RECORD),
      m_bBlockOpen(false),
      m_bWrapped(false)
{
    // The body starts behind the space for the header, so that EndFrame can copy header and
    // records in one piece.
    m_pWritePtr = m_pBlockBuffer.get() + BLOCK_HEADER_SIZE;
    // An empty ring has its oldest block at the zeroed base, where a header reads as time 0, no
    // records and no links.
    m_pOldest = m_pRingWrite = m_pCursor = m_pRingBase.get();
    m_Clients.At(INITIAL_CLIENTS - 1);
    m_Channels.At(INITIAL_CHANNELS - 1);
    InitChannels(0);
    m_BackwardList.At(INITIAL_BACKWARD - 1);
}

TReplayStream::~TReplayStream()
{
    // Clearing the global pointer keeps clients that outlive the stream from calling RemoveClient
    // on it.
    if (g_pReplayStream == this)
        g_pReplayStream = nullptr;
}

// Empties the ring and returns to forward recording, while clients and channels stay registered.
// The mode is set directly, so clients get no OnReplayModeChanged call.
void TReplayStream::Reset()
{
    std::memset(m_pRingBase.get(), 0, m_uRingSize);
    m_pOldest = m_pRingWrite = m_pCursor = m_pRingBase.get();
    m_pNewest = nullptr;
    m_pLastApplied = nullptr;
    m_pCurrentRecord = nullptr;
    m_pWritePtr = m_pBlockBuffer.get() + BLOCK_HEADER_SIZE;
    m_iBlockCount = 0;
    m_uBlockBodySize = 0;
    m_fFrameTime = 0.0f;
    m_bBlockOpen = false;
    m_bWrapped = false;
    m_fLastApplyTime = -1.0f;
    m_iMode = REPLAY_MODE_RECORD;
    m_iDirection = 1;
}

// ---------------------------------------------------------------------------------------------------
// Block links

uint8_t* TReplayStream::Next(const uint8_t* block) const
{
    // Links hold the ring offset plus one, which leaves 0 free to mean "none": the block at the
    // ring base is linked as 1, one at offset 48 as 49.
    const uint32_t link = mem_LoadU32(block + OFS_NEXT);
    return link ? m_pRingBase.get() + (link - 1) : nullptr;
}

uint8_t* TReplayStream::Previous(const uint8_t* block) const
{
    const uint32_t link = mem_LoadU32(block + OFS_PREVIOUS);
    return link ? m_pRingBase.get() + (link - 1) : nullptr;
}

void TReplayStream::SetNext(uint8_t* block, const uint8_t* next)
{
    mem_StoreU32(block + OFS_NEXT, next ? uint32_t(next - m_pRingBase.get()) + 1 : 0);
}

void TReplayStream::SetPrevious(uint8_t* block, const uint8_t* previous)
{
    mem_StoreU32(block + OFS_PREVIOUS, previous ? uint32_t(previous - m_pRingBase.get()) + 1 : 0);
}

// Blocks follow each other without padding and payloads have any length, so a header can start at
// an odd address; its fields are read and written through the mem_ helpers for that reason.
float TReplayStream::Time(const uint8_t* block) { return mem_LoadF32(block + OFS_TIME); }
uint32_t TReplayStream::RecordCount(const uint8_t* block) { return mem_LoadU32(block + OFS_COUNT); }

const TReplayBlock* TReplayStream::GetNextBlock(const TReplayBlock* block) const
{
    return block ? AsBlock(Next(AsBytes(block))) : nullptr;
}

const TReplayBlock* TReplayStream::GetPreviousBlock(const TReplayBlock* block) const
{
    return block ? AsBlock(Previous(AsBytes(block))) : nullptr;
}

float TReplayStream::GetBlockTime(const TReplayBlock* block) const { return block ? Time(AsBytes(block)) : 0.0f; }

uint32_t TReplayStream::GetBlockRecordCount(const TReplayBlock* block) const
{
    return block ? RecordCount(AsBytes(block)) : 0;
}

uint32_t TReplayStream::GetBlockOffset(const TReplayBlock* block) const
{
    return block ? uint32_t(AsBytes(block) - m_pRingBase.get()) : 0;
}

// ---------------------------------------------------------------------------------------------------
// Clients and channels

void TReplayStream::InitChannels(int32_t from)
{
    for (int32_t i = from; i < m_Channels.Capacity(); ++i)
        m_Channels.Items()[i] = TReplayChannel{0, -1, nullptr};
}

// Reuses the first slot emptied by RemoveClient before adding a new one. Clients are never moved
// to another slot, since channels refer to them by index.
int32_t TReplayStream::AddClient(TReplayClient* client)
{
    for (int32_t i = 0; i < m_iClientCount; ++i)
    {
        if (m_Clients.Items()[i] == nullptr)
        {
            m_Clients.Items()[i] = client;
            return i;
        }
    }
    *m_Clients.At(m_iClientCount) = client;
    return m_iClientCount++;
}

void TReplayStream::RemoveClient(int32_t clientId)
{
    if (clientId < 0 || clientId >= m_iClientCount)
        return;
    // The client's channels are marked as freed, which stops their playback and lets AddChannel
    // hand the entries out again.
    for (int32_t i = 0; i < m_iChannelCount; ++i)
    {
        TReplayChannel& channel = m_Channels.Items()[i];
        if (channel.clientId == clientId)
            channel.flags |= REPLAY_CHANNEL_FREED;
    }
    m_Clients.Items()[clientId] = nullptr;
}

TReplayClient* TReplayStream::GetClient(int32_t clientId) const
{
    return (clientId >= 0 && clientId < m_iClientCount) ? m_Clients.Items()[clientId] : nullptr;
}

int32_t TReplayStream::AddChannel(const TReplayChannelDesc& desc)
{
    int32_t id = -1;
    for (int32_t i = m_iChannelCount - 1; i >= 0; --i)
    {
        if (m_Channels.Items()[i].flags & REPLAY_CHANNEL_FREED)
        {
            id = i;
            break;
        }
    }
    if (id < 0)
    {
        // A record header holds the channel id in 16 bits; a larger id would replay into another channel.
        if (m_iChannelCount >= MAX_CHANNELS)
            dbg_ThrowError("TReplayStream::AddChannel : more than %d channels\n", MAX_CHANNELS);
        // At may enlarge the array, so the old capacity is kept and only the entries beyond it are
        // initialised; the channels in use stay as they are.
        const int32_t oldCapacity = m_Channels.Capacity();
        m_Channels.At(m_iChannelCount);
        InitChannels(oldCapacity);
        id = m_iChannelCount++;
    }
    TReplayChannel& channel = m_Channels.Items()[id];
    // Overwriting the flags also takes away the freed mark of a reused entry, unless the
    // description itself carries it.
    channel.flags = desc.flags;
    channel.clientId = desc.clientId;
    channel.lastPayload = nullptr;
    return id;
}

TReplayChannel* TReplayStream::GetChannel(int32_t channelId)
{
    return (channelId >= 0 && channelId < m_iChannelCount) ? &m_Channels.Items()[channelId] : nullptr;
}

void TReplayStream::EnableChannel(int32_t channelId)
{
    // Only the low 16 bits of the id count, the same part that a record header stores.
    if (TReplayChannel* channel = GetChannel(channelId & 0xFFFF))
        channel->flags &= ~REPLAY_CHANNEL_DISABLED;
}

void TReplayStream::DisableChannel(int32_t channelId)
{
    if (TReplayChannel* channel = GetChannel(channelId & 0xFFFF))
        channel->flags |= REPLAY_CHANNEL_DISABLED;
}

// ---------------------------------------------------------------------------------------------------
// Modes

void TReplayStream::SetMode(int32_t mode)
{
    if (mode == m_iMode)
        return;
    // Clients save or restore their live state here, so they must see the old mode still in force.
    for (int32_t i = 0; i < m_iClientCount; ++i)
    {
        if (TReplayClient* client = m_Clients.Items()[i])
            client->OnReplayModeChanged(mode);
    }
    if (mode == REPLAY_MODE_PLAYBACK)
    {
        // EndFrame does nothing outside record mode, so it has to run before m_iMode changes. It
        // stores the frame still open, which makes that frame the newest block.
        EndFrame();
        m_iMode = REPLAY_MODE_PLAYBACK;
        // Playback starts at the end of the recording. With nothing stored the cursor becomes
        // null, and PlayTo and GetTime check for that.
        m_pCursor = m_pNewest;
    }
    else if (mode == REPLAY_MODE_OFF)
    {
        EndFrame();
        m_iMode = REPLAY_MODE_OFF;
    }
    else
    {
        // Going back from playback to recording keeps the ring's contents; new blocks are linked
        // on behind the newest one.
        m_iMode = mode;
    }
}

void TReplayStream::SetDirection(int32_t direction)
{
    // Zero counts as forward.
    direction = direction < 0 ? -1 : 1;
    if (direction != m_iDirection)
    {
        // With no last applied block, Apply treats the one under the cursor as newly reached, so
        // its event channels fire again. Setting the same direction twice changes nothing.
        m_pLastApplied = nullptr;
        m_iDirection = direction;
    }
}

// ---------------------------------------------------------------------------------------------------
// Recording

void TReplayStream::BeginFrame(float time)
{
    // The time is kept in every mode, because GetTime reports it when the stream is off.
    m_fFrameTime = time;
    if (m_iMode != REPLAY_MODE_RECORD)
        return;
    // The staging block is started afresh, so records of a frame not yet closed by EndFrame are
    // discarded.
    uint8_t* header = m_pBlockBuffer.get();
    mem_StoreU32(header + OFS_NEXT, 0);
    mem_StoreU32(header + OFS_PREVIOUS, 0);
    mem_StoreF32(header + OFS_TIME, time);
    mem_StoreU32(header + OFS_COUNT, 0);
    m_uBlockBodySize = 0;
    m_pWritePtr = header + BLOCK_HEADER_SIZE;
    m_pCurrentRecord = nullptr;
    m_bBlockOpen = true;
}

uint32_t TReplayStream::BlockSpaceLeft() const
{
    return m_uBlockCapacity - BLOCK_HEADER_SIZE - m_uBlockBodySize;
}

void TReplayStream::DropCurrentRecord(const char* why, uint32_t length)
{
    // Take the whole record back out, so the block holds only complete records.
    ++m_iDropped;
    const uint32_t channelId = mem_LoadU32(m_pCurrentRecord) & 0xFFFF;
    // The distance covers the record header and all pieces written so far, which is just what
    // BeginRecord and WriteData added to the body size.
    const uint32_t written = uint32_t(m_pWritePtr - m_pCurrentRecord);
    m_pWritePtr = m_pCurrentRecord;
    m_uBlockBodySize -= written;
    uint8_t* header = m_pBlockBuffer.get();
    mem_StoreU32(header + OFS_COUNT, RecordCount(header) - 1);
    // Later WriteData calls for the same record find no current record and are ignored, so no
    // fragment of it gets into the block.
    m_pCurrentRecord = nullptr;
    dbg_Printf("TReplayStream: record for channel %u dropped (%s, %u more bytes)\n", channelId, why, length);
}

void TReplayStream::BeginRecord(int32_t channelId)
{
    if (m_iMode != REPLAY_MODE_RECORD || !m_bBlockOpen)
        return;
    // Cleared before the checks, so that after a refused record the following WriteData calls have
    // no target instead of lengthening the previous record.
    m_pCurrentRecord = nullptr;
    if (channelId < 0 || channelId > 0xFFFF)
    {
        dbg_Printf("TReplayStream: record for bad channel %d dropped\n", channelId);
        return;
    }
    if (BlockSpaceLeft() < RECORD_HEADER_SIZE)
    {
        dbg_Printf("TReplayStream: record for channel %d dropped (block full)\n", channelId);
        return;
    }
    uint8_t* header = m_pBlockBuffer.get();
    // The record counts from here on, even if no data follows; DropCurrentRecord takes the count
    // back.
    mem_StoreU32(header + OFS_COUNT, RecordCount(header) + 1);
    m_pCurrentRecord = m_pWritePtr;
    // The header word holds the channel id in its low 16 bits and the payload length in its high
    // 16 bits. The length starts at 0 and grows with each WriteData.
    mem_StoreU32(m_pWritePtr, uint32_t(channelId));
    m_pWritePtr += RECORD_HEADER_SIZE;
    m_uBlockBodySize += RECORD_HEADER_SIZE;
}

void TReplayStream::WriteData(const void* bytes, uint32_t length)
{
    if (m_iMode != REPLAY_MODE_RECORD || !m_bBlockOpen || !m_pCurrentRecord || !bytes || length == 0)
        return;
    const uint32_t word = mem_LoadU32(m_pCurrentRecord);
    const uint32_t recordLength = word >> 16;
    // Comparing with the room left, not with a sum, cannot overflow. With 65000 bytes written, a
    // piece of 600 exceeds the remaining 535 and the whole record is dropped.
    if (length > MAX_PAYLOAD - recordLength)
    {
        DropCurrentRecord("payload above 65535 bytes", length);
        return;
    }
    if (length > BlockSpaceLeft())
    {
        DropCurrentRecord("block full", length);
        return;
    }
    // The check above keeps the new length within 16 bits, so the addition leaves the id alone:
    // channel 3 with 2 bytes is 0x00020003, and 4 more bytes make it 0x00060003.
    mem_StoreU32(m_pCurrentRecord, word + (length << 16));
    std::memcpy(m_pWritePtr, bytes, length);
    m_pWritePtr += length;
    m_uBlockBodySize += length;
}

void TReplayStream::EndRecord()
{
    if (m_iMode != REPLAY_MODE_RECORD || !m_bBlockOpen)
        return;
    // The length word is already up to date, so ending a record only means that further WriteData
    // calls are ignored.
    m_pCurrentRecord = nullptr;
}

void TReplayStream::WriteRecord(int32_t channelId, const void* bytes, uint32_t length)
{
    if (m_iMode != REPLAY_MODE_RECORD || !m_bBlockOpen)
        return;
    // A record built in pieces ends here: its length word must not take this record's bytes.
    m_pCurrentRecord = nullptr;
    // Without bytes the record is still stored, with an empty payload.
    if (!bytes)
        length = 0;
    if (channelId < 0 || channelId > 0xFFFF)
    {
        dbg_Printf("TReplayStream: record for bad channel %d dropped\n", channelId);
        return;
    }
    if (length > MAX_PAYLOAD)
    {
        dbg_Printf("TReplayStream: record for channel %d dropped (payload of %u bytes above 65535)\n", channelId,
                   length);
        return;
    }
    // The first test keeps the subtraction in the second from wrapping below zero. All checks come
    // before the first write, so a refused record leaves the block unchanged.
    if (BlockSpaceLeft() < RECORD_HEADER_SIZE || length > BlockSpaceLeft() - RECORD_HEADER_SIZE)
    {
        dbg_Printf("TReplayStream: record for channel %d dropped (block full, %u bytes)\n", channelId, length);
        return;
    }
    uint8_t* header = m_pBlockBuffer.get();
    mem_StoreU32(header + OFS_COUNT, RecordCount(header) + 1);
    mem_StoreU32(m_pWritePtr, uint32_t(channelId) | (length << 16));
    m_pWritePtr += RECORD_HEADER_SIZE;
    if (length)
        std::memcpy(m_pWritePtr, bytes, length);
    m_pWritePtr += length;
    m_uBlockBodySize += RECORD_HEADER_SIZE + length;
}

// Moves the staging block into the ring and returns the number of records stored, or 0 when no
// block was stored.
int32_t TReplayStream::EndFrame()
{
    if (m_iMode != REPLAY_MODE_RECORD)
        return 0;
    const bool open = m_bBlockOpen;
    m_bBlockOpen = false;
    m_pCurrentRecord = nullptr;
    // A frame without records leaves no block, so its time does not appear in the ring.
    if (!open || m_uBlockBodySize == 0)
        return 0;

    const uint32_t size = BLOCK_HEADER_SIZE + m_uBlockBodySize;
    m_uBlockBodySize = 0;
    // A block larger than the whole ring is refused before any stored block is given up for it.
    if (size > m_uRingSize)
    {
        dbg_Printf("TReplayStream: block of %u bytes dropped (ring of %u bytes)\n", size, m_uRingSize);
        return 0;
    }

    uint8_t* const base = m_pRingBase.get();
    uint8_t* const ringEnd = base + m_uRingSize;
    uint8_t* dest = m_pRingWrite;
    uint8_t* end = dest + size;

    // Drops the oldest block; with none left the ring is empty and the next block becomes the oldest.
    auto dropOldest = [&]() {
        // The link is followed while the block's header is still intact; its bytes are overwritten
        // only by the copy further down.
        m_pOldest = Next(m_pOldest);
        if (--m_iBlockCount == 0 || !m_pOldest)
        {
            m_iBlockCount = 0;
            m_pOldest = nullptr;
            m_pNewest = nullptr;
        }
    };

    // A block is never split across the end of the ring. In a ring of 100 bytes with the write
    // position at 80, a block of 30 goes to offset 0, blocks starting at 80 or later are dropped,
    // and then those starting below 30.
    if (size > uint32_t(ringEnd - dest))
    {
        // The blocks left between here and the end of the ring are the oldest ones; they are given up
        // with the tail, and counted out.
        while (m_iBlockCount > 0 && m_pOldest >= dest && m_pOldest < ringEnd)
            dropOldest();
        if (!m_pOldest || (m_pOldest >= dest && m_pOldest < ringEnd))
            m_pOldest = base;
        dest = base;
        end = dest + size;
        m_bWrapped = true;
    }
    // Before the first wrap, the bytes ahead of the write position have never held a block.
    // Afterwards the oldest blocks lie there, and those that start inside the new block's range
    // have to go.
    if (m_bWrapped)
    {
        while (m_iBlockCount > 0 && m_pOldest >= dest && m_pOldest < end)
            dropOldest();
        // The surviving oldest block still links back to a dropped one, whose bytes are about to
        // be reused. Cutting that link makes a backward walk end here.
        if (m_iBlockCount == 0)
            m_pOldest = dest;
        else
            SetPrevious(m_pOldest, nullptr);
    }

    const uint8_t* source = m_pBlockBuffer.get();
    const uint32_t records = RecordCount(source);
    std::memcpy(dest, source, size);
    // The staging header knows no neighbours, so the links are set once the block has its place.
    // When all blocks were dropped m_pNewest is null and the new block stands alone.
    SetNext(dest, nullptr);
    SetPrevious(dest, m_pNewest);
    if (m_pNewest)
        SetNext(m_pNewest, dest);
    m_pNewest = dest;
    m_pRingWrite = end;
    ++m_iBlockCount;
    return int32_t(records);
}

bool TReplayStream::GetFirstTime(float& time) const
{
    // Needs no check for an empty ring: the oldest pointer then stands on the zeroed base and
    // gives time 0.
    time = Time(m_pOldest);
    return true;
}

bool TReplayStream::GetLastTime(float& time) const
{
    if (!m_pNewest)
        return false;
    time = Time(m_pNewest);
    return true;
}

bool TReplayStream::GetTime(float& time) const
{
    // The time comes from the last BeginFrame when off, from the block under the cursor in
    // playback, and from the open staging block while recording.
    switch (m_iMode)
    {
    case REPLAY_MODE_OFF:
        time = m_fFrameTime;
        return true;
    case REPLAY_MODE_PLAYBACK:
        if (!m_pCursor)
            return false;
        time = Time(m_pCursor);
        return true;
    case REPLAY_MODE_RECORD:
        if (!m_bBlockOpen)
            return false;
        time = mem_LoadF32(m_pBlockBuffer.get() + OFS_TIME);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------
// Playback

bool TReplayStream::Applicable(uint32_t channelId, bool sameBlock) const
{
    // The id comes from recorded data, so it is checked before it indexes the channel table.
    if (channelId >= uint32_t(m_iChannelCount))
        return false;
    const uint32_t flags = m_Channels.Items()[channelId].flags;
    // A freed channel belongs to nobody, even when its old client's slot has been given to a new client.
    if (flags & (REPLAY_CHANNEL_DISABLED | REPLAY_CHANNEL_FREED))
        return false;
    // State channels may be applied again from the same block, but an event fires only when the
    // block is newly reached.
    return !(flags & REPLAY_CHANNEL_EVENT) || !sameBlock;
}

void TReplayStream::Deliver(uint32_t channelId, float blockTime, float replayTime, uint32_t length,
                            const uint8_t* payload)
{
    // Re-read the entry: a client may add channels (and so move the array) from inside its callback.
    const int32_t clientId = m_Channels.Items()[channelId].clientId;
    if (TReplayClient* client = GetClient(clientId))
    {
        // Records whose client is gone are not counted. The payload pointer leads straight into
        // the ring and is not a copy.
        ++m_iRecordsApplied;
        client->ApplyReplayEvent(int32_t(channelId), blockTime, replayTime, length, payload);
    }
}

// Hands the block under the cursor to the clients. The result is the number of records in the
// block, including those of channels that were passed over, or 0 for a skipped repeat.
int32_t TReplayStream::Apply(float replayTime, bool finalPass, bool backward)
{
    // Only a repeat of the previous pass is skipped: the same block at the same time. Turning round
    // clears lastApplied, so the block under the cursor is handed over again in the new direction even at
    // the time it was last applied at (as after a backward run off the oldest block); skipping it there
    // would lose that block's events for good.
    if (m_fLastApplyTime == replayTime && m_pLastApplied == m_pCursor)
        return 0;
    const uint8_t* previous = m_pLastApplied;
    m_fLastApplyTime = replayTime;
    m_pLastApplied = m_pCursor;
    m_iRecordsApplied = 0;

    const uint8_t* block = m_pCursor;
    const bool sameBlock = previous == block;
    const float blockTime = Time(block);
    const uint32_t count = RecordCount(block);

    // In the final pass lastPayload marks the channels that have a record in this block, so the
    // marks of earlier passes are cleared first.
    if (finalPass)
    {
        for (int32_t i = 0; i < m_iChannelCount; ++i)
            m_Channels.Items()[i].lastPayload = nullptr;
    }

    auto handOn = [&](const uint8_t* record) {
        const uint32_t word = mem_LoadU32(record);
        const uint32_t channelId = word & 0xFFFF;
        const uint8_t* payload = record + RECORD_HEADER_SIZE;
        if (finalPass)
            m_Channels.Items()[channelId].lastPayload = payload;
        Deliver(channelId, blockTime, replayTime, word >> 16, payload);
    };

    // A record's length is stored at its head, so a block can only be walked from the front. For
    // backward play the records are collected first and handed on from last to first: A, B, C
    // arrive as C, B, A.
    int32_t collected = 0;
    const uint8_t* record = block + BLOCK_HEADER_SIZE;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t word = mem_LoadU32(record);
        if (Applicable(word & 0xFFFF, sameBlock))
        {
            if (backward)
                *m_BackwardList.At(collected++) = record;
            else
                handOn(record);
        }
        record += RECORD_HEADER_SIZE + (word >> 16);
    }
    for (int32_t i = collected - 1; i >= 0; --i)
        handOn(m_BackwardList.Items()[i]);

    // Channels without a record in the final block get a call with length 0 and a null payload, so
    // their clients learn that there is no data here. Event channels are left out.
    if (finalPass)
    {
        for (int32_t i = 0; i < m_iChannelCount; ++i)
        {
            // Looked up anew in each round, because a callback that adds channels can move the
            // array.
            const TReplayChannel& channel = m_Channels.Items()[i];
            const uint32_t skip = REPLAY_CHANNEL_DISABLED | REPLAY_CHANNEL_EVENT | REPLAY_CHANNEL_FREED;
            if (channel.lastPayload == nullptr && !(channel.flags & skip))
                Deliver(uint32_t(i), blockTime, replayTime, 0, nullptr);
        }
    }
    return int32_t(count);
}

int32_t TReplayStream::PlayTo(float t)
{
    if (m_iMode != REPLAY_MODE_PLAYBACK || !m_pCursor)
        return 0;
    int32_t handled = 0;
    if (m_iDirection > 0)
    {
        // A target before the cursor's block is not reachable in this direction.
        if (t < Time(m_pCursor))
            return 0;
        // Blocks passed on the way are applied at their own time, the last one at t as the final
        // pass. With blocks at 1, 2 and 3, the cursor on 1 and t = 2.5, block 1 is applied at 1
        // and block 2 at 2.5.
        for (uint8_t* next = Next(m_pCursor); next && Time(next) <= t; next = Next(m_pCursor))
        {
            handled += Apply(Time(m_pCursor), false, false);
            m_pCursor = next;
        }
        handled += Apply(t, true, false);
        return handled;
    }

    // If the following block is already due at t, the target lies ahead of the cursor and playing
    // backward cannot reach it.
    const uint8_t* next = Next(m_pCursor);
    if (next && Time(next) <= t)
        return 0;
    // With blocks at 1, 2 and 3, the cursor on 3 and t = 1.5, blocks 3 and 2 are applied at their
    // own times, and block 1 gets the final pass at 1.5.
    while (t < Time(m_pCursor))
    {
        handled += Apply(Time(m_pCursor), false, true);
        uint8_t* previous = Previous(m_pCursor);
        // Running off the oldest block leaves the cursor on it, so that playback can turn round.
        if (!previous)
            return handled;
        m_pCursor = previous;
    }
    handled += Apply(t, true, true);
    return handled;
}

int32_t TReplayStream::FindRecord(int32_t direction, int32_t channelId, float& outTime, const void*& outPayload,
                                  float span, const TReplayBlock*& iterator)
{
    // Set to null up front, so a search without a match leaves no old payload behind; outTime is
    // written only on a match.
    outPayload = nullptr;
    if (m_iMode != REPLAY_MODE_PLAYBACK)
        return REPLAY_FIND_NOT_PLAYING;
    if (!m_pCursor)
        m_pCursor = m_pOldest;
    if (direction == 0)
        direction = m_iDirection;
    const bool forward = direction > 0;
    auto step = [&](const uint8_t* b) -> const uint8_t* { return forward ? Next(b) : Previous(b); };

    // The search starts with the neighbour of this block, never the block itself. A match stores
    // its block in iterator, so passing that in again continues from there.
    const uint8_t* from = iterator ? AsBytes(iterator) : m_pCursor;
    bool found = false;
    for (const uint8_t* block = step(from); block;)
    {
        // Written as a negation, so that a span that is not a number also ends the search.
        if (!(span > 0.0f))
            return REPLAY_FIND_SPAN_EXHAUSTED;
        const uint8_t* match = nullptr;
        const uint8_t* record = block + BLOCK_HEADER_SIZE;
        const uint32_t count = RecordCount(block);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t word = mem_LoadU32(record);
            if ((word & 0xFFFF) == (uint32_t(channelId) & 0xFFFF))
            {
                // Forward takes the first matching record and backward the last, so both give the
                // record met first in the direction of travel.
                match = record;
                if (forward)
                    break;
            }
            record += RECORD_HEADER_SIZE + (word >> 16);
        }
        if (match)
        {
            outTime = Time(block);
            outPayload = match + RECORD_HEADER_SIZE;
            iterator = AsBlock(block);
            found = true;
        }
        const uint8_t* following = step(block);
        // The step from the starting block to its neighbour is free; after that each gap is
        // charged. With neighbours at 2, 2.5 and 4, a span of 1 and no match, 0.5 is left at 2.5
        // and the block at 4 is no longer searched.
        if (following)
            span -= std::fabs(Time(following) - Time(block));
        if (found)
            break;
        block = following;
    }
    if (span > 0.0f)
        return found ? REPLAY_FIND_FOUND : REPLAY_FIND_NONE;
    return REPLAY_FIND_SPAN_EXHAUSTED;
}

uint32_t TReplayStream::GetPayloadLength(const void* payload)
{
    // The header word lies directly before the payload, so the pointer must be one handed out by
    // this stream's playback or by FindRecord. A word of 0x000C0005 gives 12.
    return payload ? mem_LoadU32(static_cast<const uint8_t*>(payload) - RECORD_HEADER_SIZE) >> 16 : 0u;
}

// ---------------------------------------------------------------------------------------------------
// Clients

TReplayClient::TReplayClient() : m_iClientId(g_pReplayStream ? g_pReplayStream->AddClient(this) : -1) {}

TReplayClient::~TReplayClient()
{
    // A client created without a stream has id -1 and was never registered. The id is an index
    // into the stream that was global at construction, so that stream must still be the global one
    // here.
    if (g_pReplayStream && m_iClientId >= 0)
        g_pReplayStream->RemoveClient(m_iClientId);
}

void TReplayClient::OnReplayModeChanged(int32_t /*newMode*/) {}

// A null payload means the block has no record for the channel; a record stored without data also
// has length 0, but its payload pointer is not null.
void TReplayClient::ApplyReplayEvent(int32_t /*channelId*/, float /*blockTime*/, float /*replayTime*/,
                                     uint32_t /*length*/, const void* /*payload*/)
{
}
