#pragma once
// Network packets: an 11-byte header (type, total length, seq, sender time, marker 0x1B) followed
// by a payload of fixed-width little-endian fields. `Packet` builds outgoing packets in its own
// buffer; `PacketReader` walks one received packet in place. One transport message may hold several
// packets back to back: net_WalkMessage takes them apart. Every received byte is outside input, so
// reads never go past what arrived and the walk ends at a length it cannot trust.
#include <cstdint>

#include "library/foundation/ByteOrder.h"

// Message ids.
enum NetMessageId : uint8_t
{
    NETMSG_PLAYER_INFO = 2,
    NETMSG_CAR_STATE = 3,
    NETMSG_GOT_POWERUP = 4,
    NETMSG_SHOOT_SLAUGHTER_MORTAR = 5,
    NETMSG_EXCRETION = 7,
    NETMSG_PING = 8,
    NETMSG_PING_REPLY = 9,
    NETMSG_PING_TABLE = 10,
    NETMSG_ANIMATED_PROPS = 11,
    NETMSG_PLAYER_NAME = 12,
    NETMSG_PLAYER_POSE = 13,
    NETMSG_GAME_INFO = 16,
    NETMSG_LEVEL_INIT = 17,
    NETMSG_GO_ACTIVE = 18,
    NETMSG_SPAWN_PLAYER = 19,
    NETMSG_RECOVER = 20,
    NETMSG_WASTED = 21,
    NETMSG_MOB_UPDATE = 22,
    NETMSG_NEW_MOB = 23,
    NETMSG_SERVER_PHYSICS = 24,
    NETMSG_LOCAL_PHYSICS = 25,
    NETMSG_GAME_CLOCK = 26,
    NETMSG_BODY_PART_POSE = 27,
    NETMSG_GOT_NUT = 28,
    NETMSG_BLOW_UP_THE_NUT = 29,
    NETMSG_BULLDOGS_STATE = 30,
    NETMSG_START_RACE = 31,
    NETMSG_COMPLETED_ALL_LAPS = 32,
    NETMSG_CHECKPOINT_PASSED = 33,
    NETMSG_WRONG_CHECKPOINT = 34,
    NETMSG_LAP_COMPLETED = 35,
    NETMSG_SCORE = 36,
    NETMSG_FINAL_LAP = 37,
    NETMSG_KNOCKED_OUT = 38,
    NETMSG_ASSIGN_THE_FOX = 39,
    NETMSG_FOX_IS_THE_WINNER = 40,
    NETMSG_PLAYER_LEFT = 41,
    NETMSG_CAR_CONTROLS = 42,
    NETMSG_SPARE_STATE = 43,
    NETMSG_DONE_LEVEL_INIT = 44,
    NETMSG_CAR_TO_CAR_COLLISION = 45,
    NETMSG_SYNC = 48,
    NETMSG_RESPAWN_REQUEST = 50,
    NETMSG_WASTE_REQUEST = 51,
    NETMSG_WASTED_BY = 52,
    NETMSG_PLAYER_JUST_SPAWNED = 53,
    NETMSG_POWERUP_STATE_CHANGE = 54,
    NETMSG_REPULSIFICATION = 55,
    NETMSG_THROW_POWERUP_REQUEST = 56,
    NETMSG_THROW_POWERUP = 57,
    NETMSG_BODY_CHANGE = 58,
    NETMSG_SPLIT_STATE = 59,
    NETMSG_PIVOT_CHANGE = 60,
    NETMSG_CAR_DAMAGE = 61,
    NETMSG_CONFIRM_LOCAL_PHYSICS = 62,
    NETMSG_PLAYER_STATE = 63,
    NETMSG_UPDATE_GAME_PARAMS = 64,
    NETMSG_RESEND_REQUEST = 65,
    NETMSG_GUARANTEED_PROBE = 66,
    NETMSG_DATA_RATE = 67,
};

constexpr uint8_t NETMSG_FIRST = 2;
constexpr uint8_t NETMSG_LAST = 67;

constexpr uint32_t PACKET_HEADER_SIZE = 11;
constexpr uint8_t PACKET_MARKER = 0x1B;
// The seq byte of a sequenced guaranteed packet has this bit; the low seven are the number.
constexpr uint8_t PACKET_SEQ_FLAG = 0x80;
// Largest transport message, and so the outgoing packet's capacity.
constexpr uint32_t PACKET_MAX_MESSAGE = 4096;
// A dpid read past the end of a packet: it matches no player.
constexpr uint32_t PACKET_NO_DPID = 0xFFFFFFFFu;

// How a message travels.
enum class NetDelivery
{
    None,         // not a message id of this program
    Unguaranteed, // sent as it is, may be lost
    Guaranteed,   // numbered and resent on request
    Transport,    // guaranteed by the transport alone, never numbered (the resend request)
};
// The delivery of each id; the mob update's stopped form goes unguaranteed, its blown form
// guaranteed, so 22 answers Guaranteed and its sender picks. Ids accepted but never sent here answer
// Unguaranteed.
NetDelivery net_MessageDelivery(uint32_t type);
// "NETMSG_PING" and so on for the log; "NETMSG_UNKNOWN" for an id without a name.
const char* net_MessageName(uint32_t type);

// Which side has a handler for an id (ids the other side never sends are "unknown" there).
bool net_ClientHandles(uint32_t type);
bool net_ServerHandles(uint32_t type);

class Packet
{
public:
    // Raises "PacketCtor: couldn't new %ld bytes\n" when the buffer cannot be had.
    explicit Packet(uint32_t capacity);
    ~Packet();
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;

    // Starts a packet of the type: header written, length 11.
    void Begin(uint8_t type);
    // Each appends one field when it fits within the capacity (one ending exactly at the capacity
    // fits) and keeps the header's length current; a field that does not fit leaves the packet as
    // it was and answers false.
    bool WriteU8(uint8_t v);
    bool WriteU16(uint16_t v);
    bool WriteU32(uint32_t v);
    bool WriteF32(float v);
    bool WriteWords(const uint32_t* words, uint32_t count);
    bool WriteBytes(const void* bytes, uint32_t count);
    // The text and its terminating zero; null writes the empty text.
    bool WriteString(const char* text);

    uint8_t* GetBuffer() const { return m_pBuffer; }
    uint32_t GetLength() const { return m_Length; }
    uint32_t GetCapacity() const { return m_Capacity; }

private:
    bool Fits(uint32_t size) const { return m_Capacity - uint32_t(m_pCursor - m_pBuffer) >= size; }
    void Append(const void* bytes, uint32_t size);

    uint32_t m_Capacity = 0;
    uint8_t* m_pBuffer = nullptr;
    uint32_t m_Length = 0;
    uint8_t* m_pLengthField = nullptr;
    uint8_t* m_pSeq = nullptr;
    uint8_t* m_pCursor = nullptr;
};

// The process-wide outgoing packet of PACKET_MAX_MESSAGE bytes that every sender begins its message in.
extern Packet g_OutPacket;

class PacketReader
{
public:
    PacketReader() = default;
    PacketReader(const uint8_t* data, uint32_t available) { Attach(data, available); }

    // Reads the header from data, whose available bytes run to the end of the received message.
    // Writable data (an outgoing buffer) lets SetSeq write; received data is only read.
    void Attach(const uint8_t* data, uint32_t available);
    void Attach(uint8_t* data, uint32_t available);

    // Each reads one field when the whole field is there; otherwise the cursor stays and the read
    // answers 0 (ReadId PACKET_NO_DPID, ReadString the empty text).
    // Inline: a handler reads a dozen of these per packet.
    uint8_t ReadU8() { return Has(1) ? m_pBase[m_Cursor++] : 0; }
    uint16_t ReadU16()
    {
        if (!Has(2))
            return 0;
        const uint16_t v = le_ReadU16(m_pBase + m_Cursor);
        m_Cursor += 2;
        return v;
    }
    int16_t ReadI16() { return int16_t(ReadU16()); }
    uint32_t ReadU32()
    {
        if (!Has(4))
            return 0;
        const uint32_t v = le_ReadU32(m_pBase + m_Cursor);
        m_Cursor += 4;
        return v;
    }
    uint32_t ReadId() { return Has(4) ? ReadU32() : PACKET_NO_DPID; }
    float ReadF32()
    {
        if (!Has(4))
            return 0.0f;
        const float v = le_ReadF32(m_pBase + m_Cursor);
        m_Cursor += 4;
        return v;
    }
    // The text up to its zero when text and zero both lie within the bytes left; else "". The
    // answer points into the received bytes.
    const char* ReadString();
    // Bytes copied unchanged when all are there; else false, out untouched.
    bool ReadBytes(void* out, uint32_t count);

    // Writes seq with bit 7 into the seq byte of a writable buffer.
    void SetSeq(uint8_t seq);

    // The header as parsed.
    uint8_t GetType() const { return m_Type; }
    uint32_t GetLength() const { return m_Length; }
    uint8_t GetSeq() const { return m_Seq; }
    float GetTime() const { return m_fTime; }
    bool IsValid() const { return m_bValid; }
    bool IsSequenced() const { return (m_Seq & PACKET_SEQ_FLAG) != 0; }
    // Bytes from the cursor to the end of what is available.
    uint32_t Remaining() const { return m_Available - m_Cursor; }
    // Bytes from the cursor to the end of this packet (its length field, bounded by what arrived).
    uint32_t RemainingInPacket() const;
    const uint8_t* GetBase() const { return m_pBase; }
    uint32_t GetAvailable() const { return m_Available; }

private:
    bool Has(uint32_t size) const { return m_Available - m_Cursor >= size; }

    uint32_t m_Available = 0;
    const uint8_t* m_pBase = nullptr;
    uint8_t* m_pWritable = nullptr;
    uint32_t m_Cursor = 0;
    uint8_t m_Type = 0;
    uint32_t m_Length = 0;
    uint32_t m_SeqOffset = 0;
    bool m_bHasSeq = false;
    uint8_t m_Seq = 0;
    float m_fTime = 0.0f;
    bool m_bValid = false;
};

// What a node does with the packets of a received message.
class PacketHandler
{
public:
    virtual ~PacketHandler() = default;
    // True when the packet is to be skipped (the guaranteed-delivery check).
    virtual bool CheckGuaranteed(PacketReader& reader, uint32_t sender) = 0;
    virtual void HandlePacket(PacketReader& reader, uint32_t sender) = 0;
};

enum class WalkResult
{
    Complete,      // every packet taken
    InvalidMarker, // a packet without the marker: it and the bytes after it ignored
    BadLength,     // a length below the header or past the end: it and the bytes after it ignored
};

// Takes the packets of one received message in order: each is checked, then handled unless
// skipped; the walk stops at a packet without the marker ("Invalid Packet Detected. (last packet
// %x)\n" to the log and the network log) or whose length is below 11 or runs past the message
// ("Bad Packet Length %u at %u of %u (last packet %x)\n", the same two places). lastType is the
// side's last packet type, kept across messages.
WalkResult net_WalkMessage(const uint8_t* data, uint32_t size, uint32_t sender, PacketHandler& handler,
                           int32_t& lastType);

// Whether a message from a client may be passed on by the host as it stands: it walks cleanly to its
// end (every marker right, every length from the header to within the message) and holds only car
// states, pings and ping replies.
bool net_IsRelayableMessage(const uint8_t* data, uint32_t size);
