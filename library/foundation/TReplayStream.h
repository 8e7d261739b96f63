#pragma once
// The replay recorder and player. While recording, the replay-aware objects of a level write records
// into one block per frame; closed blocks go into a ring of time-stamped blocks, the oldest giving way
// when the ring is full. In playback the stream walks the blocks forwards or backwards and hands every
// record back to the client that owns its channel.
#include <cstdint>
#include <memory>

#include "library/foundation/TGrowArray.h"

class TReplayClient;

// A block inside the ring. Blocks are packed back to back without alignment, so a block is only ever
// reached through the stream's accessors; the type exists to keep block handles apart from bytes.
struct TReplayBlock;

// Channel flag bits.
constexpr uint32_t REPLAY_CHANNEL_FREED = 0x00000001u;     // its client was removed; AddChannel reuses it
constexpr uint32_t REPLAY_CHANNEL_EVENT = 0x00000002u;     // applied once per block, no "no record" call
constexpr uint32_t REPLAY_CHANNEL_DISABLED = 0x80000000u;  // its records are skipped

// Stream modes.
constexpr int32_t REPLAY_MODE_OFF = 0;
constexpr int32_t REPLAY_MODE_PLAYBACK = 1;
constexpr int32_t REPLAY_MODE_RECORD = 2;

// FindRecord answers.
constexpr int32_t REPLAY_FIND_FOUND = 0;
constexpr int32_t REPLAY_FIND_NONE = 1;
constexpr int32_t REPLAY_FIND_SPAN_EXHAUSTED = 2;
constexpr int32_t REPLAY_FIND_NOT_PLAYING = 3;

// What a client hands to AddChannel.
struct TReplayChannelDesc
{
    uint32_t flags;
    int32_t clientId;
};

struct TReplayChannel
{
    uint32_t flags;
    int32_t clientId;             // -1 in an entry never used
    const uint8_t* lastPayload;   // payload received in the final apply pass, or null
};

class TReplayStream
{
public:
    static constexpr uint32_t BLOCK_CAPACITY = 262144;
    // Ring size the game creates the stream with.
    static constexpr uint32_t DEFAULT_RING_SIZE = 2048576;
    // Block header in the ring: next link, previous link, time, record count (four 32-bit words).
    static constexpr uint32_t BLOCK_HEADER_SIZE = 16;
    static constexpr uint32_t RECORD_HEADER_SIZE = 4;
    static constexpr uint32_t MAX_PAYLOAD = 0xFFFF;
    static constexpr int32_t MAX_CHANNELS = 0x10000;

    explicit TReplayStream(uint32_t ringSize = DEFAULT_RING_SIZE);
    ~TReplayStream();
    TReplayStream(const TReplayStream&) = delete;
    TReplayStream& operator=(const TReplayStream&) = delete;

    // Empties the ring and returns to recording; clients and channels stay.
    void Reset();

    int32_t AddClient(TReplayClient* client);
    void RemoveClient(int32_t clientId);
    int32_t AddChannel(const TReplayChannelDesc& desc);
    TReplayChannel* GetChannel(int32_t channelId);
    void EnableChannel(int32_t channelId);
    void DisableChannel(int32_t channelId);

    int32_t GetMode() const { return m_iMode; }
    void SetMode(int32_t mode);
    int32_t GetDirection() const { return m_iDirection; }
    void SetDirection(int32_t direction);

    void BeginFrame(float time);
    // Stores the open block in the ring; answers its record count, 0 when nothing was stored.
    int32_t EndFrame();

    // Record writing does nothing outside recording or without an open block, so clients may call
    // these unconditionally. A record that would not fit the block or its 16-bit length is dropped.
    void BeginRecord(int32_t channelId);
    void WriteData(const void* bytes, uint32_t length);
    void EndRecord();
    void WriteRecord(int32_t channelId, const void* bytes, uint32_t length);

    bool GetFirstTime(float& time) const;
    bool GetLastTime(float& time) const;
    bool GetTime(float& time) const;

    // Moves the playback cursor to time t in the current direction, applying the blocks it passes.
    // Answers the number of records handled.
    int32_t PlayTo(float t);

    // The next record of a channel from the cursor (or from the block the iterator holds) in the given
    // direction (0: the current one), searching at most span seconds of blocks.
    int32_t FindRecord(int32_t direction, int32_t channelId, float& outTime, const void*& outPayload,
                       float span, const TReplayBlock*& iterator);
    // The length of the record whose payload FindRecord answered (read from its record header).
    static uint32_t GetPayloadLength(const void* payload);

    // Inspection, for the viewer and for tests.
    int32_t GetBlockCount() const { return m_iBlockCount; }
    uint32_t GetRingSize() const { return m_uRingSize; }
    int32_t GetClientCount() const { return m_iClientCount; }
    int32_t GetChannelCount() const { return m_iChannelCount; }
    int32_t GetRecordsApplied() const { return m_iRecordsApplied; }
    // Records dropped for want of room since the stream was made.
    int32_t GetDroppedCount() const { return m_iDropped; }
    bool IsWrapped() const { return m_bWrapped; }
    TReplayClient* GetClient(int32_t clientId) const;
    const TReplayBlock* GetOldest() const { return AsBlock(m_pOldest); }
    const TReplayBlock* GetNewest() const { return AsBlock(m_pNewest); }
    const TReplayBlock* GetCursor() const { return AsBlock(m_pCursor); }
    // Block fields; null handles give null / 0.
    const TReplayBlock* GetNextBlock(const TReplayBlock* block) const;
    const TReplayBlock* GetPreviousBlock(const TReplayBlock* block) const;
    float GetBlockTime(const TReplayBlock* block) const;
    uint32_t GetBlockRecordCount(const TReplayBlock* block) const;
    // Byte offset of a block from the start of the ring.
    uint32_t GetBlockOffset(const TReplayBlock* block) const;

private:
    static const TReplayBlock* AsBlock(const uint8_t* p) { return reinterpret_cast<const TReplayBlock*>(p); }
    static const uint8_t* AsBytes(const TReplayBlock* b) { return reinterpret_cast<const uint8_t*>(b); }

    // Links are stored as ring offset + 1, so that the zero-filled ring reads as "no link".
    uint8_t* Next(const uint8_t* block) const;
    uint8_t* Previous(const uint8_t* block) const;
    void SetNext(uint8_t* block, const uint8_t* next);
    void SetPrevious(uint8_t* block, const uint8_t* previous);
    static float Time(const uint8_t* block);
    static uint32_t RecordCount(const uint8_t* block);

    void InitChannels(int32_t from);
    uint32_t BlockSpaceLeft() const;
    void DropCurrentRecord(const char* why, uint32_t length);
    bool Applicable(uint32_t channelId, bool sameBlock) const;
    void Deliver(uint32_t channelId, float blockTime, float replayTime, uint32_t length, const uint8_t* payload);
    int32_t Apply(float replayTime, bool finalPass, bool backward);

    uint32_t m_uBlockCapacity;
    uint32_t m_uBlockBodySize;
    std::unique_ptr<uint8_t[]> m_pBlockBuffer;
    uint8_t* m_pWritePtr;
    uint8_t* m_pCurrentRecord;
    int32_t m_iBlockCount;
    uint32_t m_uRingSize;
    uint8_t* m_pOldest;
    std::unique_ptr<uint8_t[]> m_pRingBase;
    uint8_t* m_pRingWrite;
    uint8_t* m_pNewest;
    uint8_t* m_pCursor;
    const uint8_t* m_pLastApplied;
    int32_t m_iRecordsApplied;
    int32_t m_iClientCount;
    TGrowArray<TReplayClient*> m_Clients;
    int32_t m_iChannelCount;
    TGrowArray<TReplayChannel> m_Channels;
    TGrowArray<const uint8_t*> m_BackwardList;
    float m_fLastApplyTime;
    float m_fFrameTime;
    int32_t m_iDirection;
    int32_t m_iMode;
    bool m_bBlockOpen;
    bool m_bWrapped;
    int32_t m_iDropped = 0;
};

// The program's one stream, created by the game at start-up.
extern TReplayStream* g_pReplayStream;

// Base of every replay-aware object. The constructor registers the object with the global stream; the
// derived class then adds its channels. The stream must outlive its clients.
class TReplayClient
{
public:
    TReplayClient();
    virtual ~TReplayClient();
    TReplayClient(const TReplayClient&) = delete;
    TReplayClient& operator=(const TReplayClient&) = delete;

    // Comes before every mode change, while GetMode still answers the old mode.
    virtual void OnReplayModeChanged(int32_t newMode);
    // One recorded record handed back in playback. A state channel gets (0, null) when the final block
    // holds no record for it. The payload points into the ring and is valid only during the call.
    virtual void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                                  const void* payload);

    int32_t GetClientId() const { return m_iClientId; }

protected:
    int32_t m_iClientId;
};
