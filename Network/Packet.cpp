/*
 * Writes, reads and walks the network's packets, and holds the tables that say which side handles
 * each message id and how it is delivered. A message is a run of packets laid end to end, each
 * with an 11-byte header: type, 32-bit length, sequence byte, float time and a marker byte.
 * Packet::Begin writes that header and later writes keep its length current; PacketReader::Attach
 * takes it apart again. net_WalkMessage steps through a received message by those lengths and
 * gives each packet to a PacketHandler, while net_IsRelayableMessage makes a similar pass only to
 * judge the contents.
 */
#include "Network/Packet.h"

#include <cstring>
#include <new>

#include "Network/NetDiag.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"

namespace
{
// A set of message ids built at compile time, giving a lookup by index.
struct IdSet
{
    bool has[NETMSG_LAST + 1] = {};
    // Both ends of the range are included, and returning the set lets ranges be chained. An id
    // above NETMSG_LAST in the constant sets below fails to compile, as it would write outside the
    // array.
    constexpr IdSet& Add(uint32_t first, uint32_t last)
    {
        for (uint32_t i = first; i <= last; ++i)
            has[i] = true;
        return *this;
    }
};
// The two sets overlap but differ by direction: id 56, the throw request, is in the server's set
// only, and id 57, the throw itself, in the client's only. A new message must be added to the set
// of each side that handles it.
constexpr IdSet CLIENT_HANDLERS =
    IdSet{}.Add(2, 5).Add(7, 13).Add(16, 41).Add(53, 55).Add(57, 61).Add(63, 67);
constexpr IdSet SERVER_HANDLERS =
    IdSet{}.Add(2, 5).Add(7, 9).Add(12, 12).Add(20, 20).Add(41, 45).Add(48, 48).Add(50, 56).Add(58, 63).Add(65, 67);
} // namespace

bool net_ClientHandles(uint32_t type)
{
    // The bound is tested first, since the id can be any 32-bit value and the array ends at
    // NETMSG_LAST.
    return type <= NETMSG_LAST && CLIENT_HANDLERS.has[type];
}

bool net_ServerHandles(uint32_t type)
{
    return type <= NETMSG_LAST && SERVER_HANDLERS.has[type];
}

namespace
{
// A row's position is its message id, so a row inserted or removed in the middle shifts the name
// and delivery of every id after it.
struct MessageInfo
{
    const char* name;
    NetDelivery delivery;
};
constexpr NetDelivery U = NetDelivery::Unguaranteed;
constexpr NetDelivery G = NetDelivery::Guaranteed;
// Indexed by id; unused ids have no name.
constexpr MessageInfo kMessages[NETMSG_LAST + 1] = {
    {nullptr, NetDelivery::None},
    {nullptr, NetDelivery::None},
    {"NETMSG_PLAYER_INFO", G},
    {"NETMSG_CAR_STATE", U},
    {"NETMSG_GOT_POWERUP", G},
    {"NETMSG_SHOOT_SLAUGHTER_MORTAR", G},
    {nullptr, NetDelivery::None},
    {"NETMSG_EXCRETION", G},
    {"NETMSG_PING", U},
    {"NETMSG_PING_REPLY", U},
    {"NETMSG_PING_TABLE", U},
    {"NETMSG_ANIMATED_PROPS", U},
    {"NETMSG_PLAYER_NAME", G},
    {"NETMSG_PLAYER_POSE", U},
    {nullptr, NetDelivery::None},
    {nullptr, NetDelivery::None},
    {"NETMSG_GAME_INFO", G},
    {"NETMSG_LEVEL_INIT", G},
    {"NETMSG_GO_ACTIVE", G},
    {"NETMSG_SPAWN_PLAYER", G},
    {"NETMSG_RECOVER", G},
    {"NETMSG_WASTED", G},
    {"NETMSG_MOB_UPDATE", G},
    {"NETMSG_NEW_MOB", G},
    {"NETMSG_SERVER_PHYSICS", U},
    {"NETMSG_LOCAL_PHYSICS", U},
    {"NETMSG_GAME_CLOCK", U},
    {"NETMSG_BODY_PART_POSE", U},
    {"NETMSG_GOT_NUT", G},
    {"NETMSG_BLOW_UP_THE_NUT", G},
    {"NETMSG_BULLDOGS_STATE", G},
    {"NETMSG_START_RACE", G},
    {"NETMSG_COMPLETED_ALL_LAPS", G},
    {"NETMSG_CHECKPOINT_PASSED", G},
    {"NETMSG_WRONG_CHECKPOINT", G},
    {"NETMSG_LAP_COMPLETED", G},
    {"NETMSG_SCORE", G},
    {"NETMSG_FINAL_LAP", G},
    {"NETMSG_KNOCKED_OUT", G},
    {"NETMSG_ASSIGN_THE_FOX", G},
    {"NETMSG_FOX_IS_THE_WINNER", G},
    {"NETMSG_PLAYER_LEFT", G},
    {"NETMSG_CAR_CONTROLS", U},
    {"NETMSG_SPARE_STATE", U},
    {"NETMSG_DONE_LEVEL_INIT", G},
    {"NETMSG_CAR_TO_CAR_COLLISION", G},
    {nullptr, NetDelivery::None},
    {nullptr, NetDelivery::None},
    {"NETMSG_SYNC", U},
    {nullptr, NetDelivery::None},
    {"NETMSG_RESPAWN_REQUEST", G},
    {"NETMSG_WASTE_REQUEST", G},
    {"NETMSG_WASTED_BY", G},
    {"NETMSG_PLAYER_JUST_SPAWNED", G},
    {"NETMSG_POWERUP_STATE_CHANGE", G},
    {"NETMSG_REPULSIFICATION", G},
    {"NETMSG_THROW_POWERUP_REQUEST", G},
    {"NETMSG_THROW_POWERUP", G},
    {"NETMSG_BODY_CHANGE", G},
    {"NETMSG_SPLIT_STATE", G},
    {"NETMSG_PIVOT_CHANGE", G},
    {"NETMSG_CAR_DAMAGE", U},
    {"NETMSG_CONFIRM_LOCAL_PHYSICS", G},
    {"NETMSG_PLAYER_STATE", G},
    {"NETMSG_UPDATE_GAME_PARAMS", G},
    {"NETMSG_RESEND_REQUEST", NetDelivery::Transport},
    {"NETMSG_GUARANTEED_PROBE", G},
    {"NETMSG_DATA_RATE", G},
};
} // namespace

NetDelivery net_MessageDelivery(uint32_t type)
{
    return type <= NETMSG_LAST ? kMessages[type].delivery : NetDelivery::None;
}

// Falls back to a fixed name for unused and out-of-range ids, so the result is never null and can
// go straight into a format string.
const char* net_MessageName(uint32_t type)
{
    return type <= NETMSG_LAST && kMessages[type].name ? kMessages[type].name : "NETMSG_UNKNOWN";
}

// --- Packet --------------------------------------------------------------------------------------

Packet g_OutPacket(PACKET_MAX_MESSAGE);

// Allocates the buffer but writes no header; Begin does that for each packet and reuses the same
// buffer. A capacity of 0 still allocates one byte.
Packet::Packet(uint32_t capacity)
{
    m_pBuffer = new (std::nothrow) uint8_t[capacity ? capacity : 1];
    if (!m_pBuffer)
        dbg_ThrowError("PacketCtor: couldn't new %ld bytes\n", long(capacity));
    m_Capacity = capacity;
    m_pCursor = m_pBuffer;
}

Packet::~Packet()
{
    delete[] m_pBuffer;
}

// Does no bounds check of its own: callers must have passed Fits first. Once the header's length
// field exists, each append rewrites it, so the packet can be sent after any write without a
// closing step.
void Packet::Append(const void* bytes, uint32_t size)
{
    std::memcpy(m_pCursor, bytes, size);
    m_pCursor += size;
    m_Length += size;
    if (m_pLengthField)
        le_WriteU32(m_pLengthField, m_Length);
}

void Packet::Begin(uint8_t type)
{
    m_Length = 0;
    m_pCursor = m_pBuffer;
    // Cleared so that writing the type byte does not patch a length field left over from the
    // previous packet.
    m_pLengthField = nullptr;
    m_pSeq = nullptr;
    if (m_Capacity < PACKET_HEADER_SIZE)
        return;
    WriteU8(type);
    // Set before the length itself is written, so that this very append already corrects it. The
    // type makes the length 1, the field then reads 5, and sequence, time and marker bring it to
    // 6, 10 and 11; a WriteU16 after that makes it 13.
    m_pLengthField = m_pCursor;
    WriteU32(m_Length);
    // Remembers where the sequence byte sits; it goes out as 0 unless it is filled in later.
    m_pSeq = m_pCursor;
    WriteU8(0);
    WriteF32(float(tmr_GetTime()));
    WriteU8(PACKET_MARKER);
}

bool Packet::WriteU8(uint8_t v)
{
    if (!Fits(1))
        return false;
    Append(&v, 1);
    return true;
}

bool Packet::WriteU16(uint16_t v)
{
    if (!Fits(2))
        return false;
    uint8_t b[2];
    le_WriteU16(b, v);
    Append(b, 2);
    return true;
}

bool Packet::WriteU32(uint32_t v)
{
    if (!Fits(4))
        return false;
    uint8_t b[4];
    le_WriteU32(b, v);
    Append(b, 4);
    return true;
}

bool Packet::WriteF32(float v)
{
    uint32_t bits;
    // Copies the float's bits into an integer, so it travels in the same little-endian form as
    // WriteU32.
    std::memcpy(&bits, &v, 4);
    return WriteU32(bits);
}

bool Packet::WriteWords(const uint32_t* words, uint32_t count)
{
    // The first test keeps count * 4 from wrapping: 0x40000001 words would wrap to 4 bytes and
    // seem to fit. Checking the whole run up front also means either all the words are written or
    // none.
    if (count > m_Capacity / 4 || !Fits(count * 4) || (count && !words))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        WriteU32(words[i]);
    return true;
}

bool Packet::WriteBytes(const void* bytes, uint32_t count)
{
    if (!Fits(count) || (count && !bytes))
        return false;
    if (count)
        Append(bytes, count);
    return true;
}

bool Packet::WriteString(const char* text)
{
    if (!text)
        text = "";
    // The terminator is counted and sent, so a null or empty text still takes one byte. The length
    // is compared with the capacity before it is narrowed to 32 bits.
    const size_t n = std::strlen(text) + 1;
    if (n > m_Capacity || !Fits(uint32_t(n)))
        return false;
    Append(text, uint32_t(n));
    return true;
}

// --- PacketReader --------------------------------------------------------------------------------

void PacketReader::Attach(uint8_t* data, uint32_t available)
{
    // The const overload clears the writable pointer, so it has to run before that pointer is set.
    Attach(static_cast<const uint8_t*>(data), available);
    m_pWritable = data;
}

// Reads the header fields in the order Begin wrote them, leaving the cursor at the payload.
// Validity here means the marker alone; the length is taken as it comes and callers must check it.
void PacketReader::Attach(const uint8_t* data, uint32_t available)
{
    m_pBase = data;
    m_pWritable = nullptr;
    m_Available = data ? available : 0;
    m_Cursor = 0;
    m_Type = ReadU8();
    m_Length = ReadId();
    m_SeqOffset = m_Cursor;
    // Noted before the sequence byte is read, so SetSeq can tell later whether the buffer really
    // holds that byte.
    m_bHasSeq = Has(1);
    m_Seq = ReadU8();
    m_fTime = ReadF32();
    m_bValid = ReadU8() == PACKET_MARKER;
}

uint32_t PacketReader::RemainingInPacket() const
{
    // Uses the smaller of the stated length and the bytes present. A length of 20 with 16 bytes
    // present and the cursor at 11 leaves 5; a cursor past the end leaves 0.
    const uint32_t end = m_Length < m_Available ? m_Length : m_Available;
    return end > m_Cursor ? end - m_Cursor : 0;
}

const char* PacketReader::ReadString()
{
    const uint32_t left = Remaining();
    // Looks for the terminator only within the bytes left. Without one the result is an empty
    // string and the cursor stays put; otherwise the result points into the packet's buffer and
    // lives no longer than it.
    const void* zero = left ? std::memchr(m_pBase + m_Cursor, 0, left) : nullptr;
    if (!zero)
        return "";
    const char* text = reinterpret_cast<const char*>(m_pBase + m_Cursor);
    m_Cursor += uint32_t(static_cast<const uint8_t*>(zero) - (m_pBase + m_Cursor)) + 1;
    return text;
}

bool PacketReader::ReadBytes(void* out, uint32_t count)
{
    if (!Has(count) || (count && !out))
        return false;
    if (count)
        std::memcpy(out, m_pBase + m_Cursor, count);
    m_Cursor += count;
    return true;
}

// Changes the sequence byte in the message buffer itself, with the flag bit added. It does nothing
// when the reader was attached to const data or the buffer was too short to hold the byte.
void PacketReader::SetSeq(uint8_t seq)
{
    if (m_pWritable && m_bHasSeq)
    {
        m_Seq = uint8_t(seq | PACKET_SEQ_FLAG);
        m_pWritable[m_SeqOffset] = m_Seq;
    }
}

// --- the walk ------------------------------------------------------------------------------------

WalkResult net_WalkMessage(const uint8_t* data, uint32_t size, uint32_t sender, PacketHandler& handler,
                           int32_t& lastType)
{
    if (!data)
        return size ? WalkResult::BadLength : WalkResult::Complete;
    uint32_t offset = 0;
    while (offset < size)
    {
        // The marker and the length are checked before the sequence check, so that damaged bytes
        // never move the expected number on.
        const uint8_t* at = data + offset;
        const uint32_t left = size - offset;
        // The size test must come first, as the marker and the length are read from the header
        // bytes it proves present.
        if (left < PACKET_HEADER_SIZE || at[10] != PACKET_MARKER)
        {
            dbg_Printf("Invalid Packet Detected. (last packet %x)\n", unsigned(lastType));
            net_DiagPrintf(0, "Invalid Packet Detected. (last packet %x)", unsigned(lastType));
            return WalkResult::InvalidMarker;
        }
        const uint32_t length = le_ReadU32(at + 1);
        // A length below the header size is refused because offset advances by it: a 0 would loop
        // forever. Packets of 13 and 17 bytes in a message of 30 put offset at 0, 13 and 30.
        if (length < PACKET_HEADER_SIZE || length > left)
        {
            dbg_Printf("Bad Packet Length %u at %u of %u (last packet %x)\n", unsigned(length), unsigned(offset),
                       unsigned(size), unsigned(lastType));
            net_DiagPrintf(0, "Bad Packet Length %u (last packet %x)", unsigned(length), unsigned(lastType));
            return WalkResult::BadLength;
        }
        // The handler sees this packet's bytes only, never the ones after it.
        PacketReader reader(at, length);
        // A true result means the packet is not to be handled; the walk still steps over it and
        // goes on with the next.
        if (handler.CheckGuaranteed(reader, sender))
            dbg_Printf("INFO: bSkipping Packet.\n");
        else
            handler.HandlePacket(reader, sender);
        offset += length;
        // Updated after the packet is done, so the messages above name the packet before the
        // damaged one. Packets handled before a failure stay handled.
        lastType = reader.GetType();
    }
    return WalkResult::Complete;
}

// Calls no handler and changes nothing. One bad header or one packet of another type refuses the
// whole message, and an empty message is refused too, although net_WalkMessage counts it as
// complete.
bool net_IsRelayableMessage(const uint8_t* data, uint32_t size)
{
    if (!data || size == 0)
        return false;
    uint32_t offset = 0;
    while (offset < size)
    {
        const PacketReader reader(data + offset, size - offset);
        const uint32_t length = reader.GetLength();
        // The reader was given all the remaining bytes, so the length is checked here before it is
        // used to step on.
        if (!reader.IsValid() || length < PACKET_HEADER_SIZE || length > size - offset)
            return false;
        const uint8_t type = reader.GetType();
        if (type != NETMSG_CAR_STATE && type != NETMSG_PING && type != NETMSG_PING_REPLY)
            return false;
        offset += length;
    }
    return true;
}
