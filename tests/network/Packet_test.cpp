// Packets on the wire: the writer's header and fields, the reader's bounds and defaults, and the walk
// of a message of several packets, which stops at a bad marker or a length it cannot trust.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Network/NetDiag.h"
#include "Network/Packet.h"
#include "library/foundation/ByteOrder.h"
#include "tests/common/TempLog.h"

namespace
{
// The bytes are copied out, so the result stays usable after the packet is gone, as Make needs
// when it returns the bytes of a local packet.
std::vector<uint8_t> Bytes(const Packet& p)
{
    return std::vector<uint8_t>(p.GetBuffer(), p.GetBuffer() + p.GetLength());
}

// A packet of the type with the payload bytes after a real header.
std::vector<uint8_t> Make(uint8_t type, const std::vector<uint8_t>& payload)
{
    // The capacity is the largest message, because WriteBytes reports a payload that does not fit
    // only through its result, which is not looked at here; the packet would then come back as a
    // bare header.
    Packet p(PACKET_MAX_MESSAGE);
    // Begin has to come before any field: it sets the type and brings the length to the header's
    // 11 bytes, and the payload goes after those.
    p.Begin(type);
    p.WriteBytes(payload.data(), uint32_t(payload.size()));
    return Bytes(p);
}

// Packets lie back to back with no padding, so the start of the next one is found only by adding
// the length field of the one before. That is why a bad length ends a walk.
void AppendTo(std::vector<uint8_t>& message, const std::vector<uint8_t>& packet)
{
    message.insert(message.end(), packet.begin(), packet.end());
}

struct Seen
{
    uint8_t type;
    uint32_t length;
    uint32_t sender;
};

// Stands in for the game's side of net_WalkMessage and records what the walk passes on.
// CheckGuaranteed runs first for each packet; answering true makes the walk leave that packet out
// and go on with the next, so HandlePacket sees only those answered false.
class RecordingHandler : public PacketHandler
{
public:
    bool CheckGuaranteed(PacketReader& reader, uint32_t) override
    {
        ++checks;
        return skipType >= 0 && reader.GetType() == skipType;
    }
    void HandlePacket(PacketReader& reader, uint32_t sender) override
    {
        // The values are copied out rather than the reader kept, since the reader belongs to the
        // walk and is only lent for the call.
        seen.push_back({reader.GetType(), reader.GetLength(), sender});
        remaining.push_back(reader.Remaining());
    }
    int checks = 0;
    // A type is a byte, so -1 can match none of them and the default handler skips nothing.
    int skipType = -1;
    std::vector<Seen> seen;
    std::vector<uint32_t> remaining;
};
} // namespace

// Pins the header layout by offset: type at 0, a little-endian length at 1 to 4, the sequence byte
// at 5 and the marker at 10. The payload starts at 11, so one 4-byte field gives 11 + 4 = 15
// bytes.
TEST(PacketWriter, BeginAndAFloatMakeFifteenBytes)
{
    Packet p(PACKET_MAX_MESSAGE);
    p.Begin(NETMSG_PING_REPLY);
    EXPECT_EQ(p.GetLength(), PACKET_HEADER_SIZE);
    const float f = 1.5f;
    uint32_t bits;
    // The float goes in as its raw bits through WriteU32 and is read back with ReadF32, which
    // shows that a float on the wire is just its 32 bits, low byte first. memcpy takes the bits
    // without breaking the aliasing rules.
    std::memcpy(&bits, &f, 4);
    ASSERT_TRUE(p.WriteU32(bits));
    ASSERT_EQ(p.GetLength(), 15u);
    const std::vector<uint8_t> b = Bytes(p);
    EXPECT_EQ(b[0], 9);
    EXPECT_EQ(le_ReadU32(&b[1]), 15u) << "the length field is kept current";
    EXPECT_EQ(b[5], 0) << "seq";
    EXPECT_EQ(b[10], PACKET_MARKER);
    EXPECT_EQ(le_ReadF32(&b[11]), 1.5f);

    // The reader starts past the header, so the first read gives the first payload field.
    PacketReader r(b.data(), uint32_t(b.size()));
    EXPECT_TRUE(r.IsValid());
    EXPECT_EQ(r.GetType(), 9);
    EXPECT_EQ(r.GetLength(), 15u);
    EXPECT_FALSE(r.IsSequenced());
    EXPECT_EQ(r.ReadF32(), 1.5f);
}

// Reads must follow the order and widths of the writes, because the wire carries no field tags.
// The offsets run: byte at 11, uint16 at 12, uint32 at 14, float at 18, "Ann" with its zero at 22,
// the empty string's zero at 26 and two words at 27, which ends the packet at 35 bytes.
TEST(PacketWriter, FieldsRoundTripLittleEndian)
{
    Packet p(PACKET_MAX_MESSAGE);
    p.Begin(NETMSG_PLAYER_INFO);
    const uint32_t words[2] = {0x01020304u, 0xA0B0C0D0u};
    ASSERT_TRUE(p.WriteU8(0xAB));
    ASSERT_TRUE(p.WriteU16(0xFFFD));
    ASSERT_TRUE(p.WriteU32(0xDEADBEEFu));
    ASSERT_TRUE(p.WriteF32(-2.25f));
    ASSERT_TRUE(p.WriteString("Ann"));
    ASSERT_TRUE(p.WriteString(""));
    ASSERT_TRUE(p.WriteWords(words, 2));
    const std::vector<uint8_t> b = Bytes(p);
    EXPECT_EQ(b[11], 0xAB);
    EXPECT_EQ(b[12], 0xFD) << "low byte first";
    EXPECT_EQ(b[13], 0xFF);
    EXPECT_EQ(b[14], 0xEF);

    PacketReader r(b.data(), uint32_t(b.size()));
    EXPECT_EQ(r.ReadU8(), 0xAB);
    // 0xFFFD is 65533 unsigned; taken as 16 signed bits it is 65533 - 65536 = -3.
    EXPECT_EQ(r.ReadI16(), -3) << "int16 sign-extended from the 16-bit read";
    EXPECT_EQ(r.ReadId(), 0xDEADBEEFu);
    EXPECT_EQ(r.ReadF32(), -2.25f);
    EXPECT_STREQ(r.ReadString(), "Ann");
    EXPECT_STREQ(r.ReadString(), "");
    EXPECT_EQ(r.ReadU32(), words[0]);
    EXPECT_EQ(r.ReadU32(), words[1]);
    // Nothing left over proves that each read consumed exactly what its write produced, the
    // strings' closing zeros included.
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(PacketWriter, AFieldThatDoesNotFitLeavesThePacketAsItWas)
{
    // Capacity 16: the header (11), a uint32 (15), then a byte ends exactly at the capacity.
    Packet p(16);
    p.Begin(NETMSG_SCORE);
    ASSERT_TRUE(p.WriteU32(7));
    // With 15 of 16 bytes used, two more would end at 17. A refused write changes neither the
    // bytes nor the length, so a smaller field may still be added afterwards, as the single byte
    // below is.
    EXPECT_FALSE(p.WriteU16(1));
    EXPECT_FALSE(p.WriteU32(1));
    // A string needs room for its closing zero as well: "ab" takes three bytes and would end at
    // 18.
    EXPECT_FALSE(p.WriteString("ab"));
    EXPECT_FALSE(p.WriteBytes("xy", 2));
    const uint32_t w = 5;
    EXPECT_FALSE(p.WriteWords(&w, 1));
    EXPECT_EQ(p.GetLength(), 15u);
    EXPECT_TRUE(p.WriteU8(1)) << "a field ending exactly at the capacity fits";
    EXPECT_EQ(p.GetLength(), 16u);
    EXPECT_EQ(le_ReadU32(p.GetBuffer() + 1), 16u);
    EXPECT_FALSE(p.WriteU8(1));
    // Even an empty string costs one byte, its zero, so it is refused once the packet is full.
    EXPECT_FALSE(p.WriteString(""));
}

TEST(PacketReader, ReadsPastTheEndAnswerDefaultsAndLeaveTheCursor)
{
    const std::vector<uint8_t> b = Make(NETMSG_SCORE, {0x05, 0x00, 0x00});
    // Three payload bytes: a uint32 does not fit and reads as its default, a uint16 then does.
    PacketReader r(b.data(), uint32_t(b.size()));
    EXPECT_EQ(r.ReadU32(), 0u);
    EXPECT_EQ(r.Remaining(), 3u);
    // An id that cannot be read answers PACKET_NO_DPID, so callers must test for that value and
    // not take the failure for a real player.
    EXPECT_EQ(r.ReadId(), PACKET_NO_DPID);
    EXPECT_EQ(r.ReadF32(), 0.0f);
    EXPECT_EQ(r.Remaining(), 3u);
    // The payload 05 00 gives 5 and leaves one byte. The next uint16 fails without taking that
    // byte, the first ReadU8 then takes it, and the second finds nothing. Both byte reads answer
    // 0, so a real zero and a default can be told apart only by Remaining.
    EXPECT_EQ(r.ReadU16(), 5u);
    EXPECT_EQ(r.ReadU16(), 0u);
    EXPECT_EQ(r.ReadU8(), 0u);
    EXPECT_EQ(r.ReadU8(), 0u) << "nothing left";
    EXPECT_EQ(r.Remaining(), 0u);
}

// ReadString hands out a string only if its zero lies inside the packet; otherwise it could run on
// into whatever follows. Here the three letters fill the payload to its end, so the answer is
// empty and no byte is consumed.
TEST(PacketReader, AStringWithoutItsZeroIsEmpty)
{
    const std::vector<uint8_t> b = Make(NETMSG_PLAYER_NAME, {'B', 'o', 'b'});
    PacketReader r(b.data(), uint32_t(b.size()));
    EXPECT_STREQ(r.ReadString(), "");
    EXPECT_EQ(r.Remaining(), 3u) << "the cursor stays";
}

TEST(PacketReader, AShortHeaderIsNotValid)
{
    const std::vector<uint8_t> b = Make(NETMSG_PING, {});
    // Lengths 0 to 10 all fall short of the 11-byte header, although the bytes that are there are
    // correct.
    for (uint32_t n = 0; n < PACKET_HEADER_SIZE; ++n)
    {
        PacketReader r(b.data(), n);
        EXPECT_FALSE(r.IsValid()) << n << " bytes";
    }
    // A null buffer counts as empty whatever length is given with it, so Remaining is 0 and not a
    // figure worked out from 100.
    PacketReader none(nullptr, 100);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.Remaining(), 0u);
}

TEST(PacketReader, SetSeqWritesOnlyWritableBuffers)
{
    std::vector<uint8_t> b = Make(NETMSG_SCORE, {1, 2});
    PacketReader out;
    // Attach takes a pointer to non-const bytes, and that makes the reader able to write. The
    // constructor used for received data takes const bytes, and SetSeq on such a reader does
    // nothing.
    out.Attach(b.data(), uint32_t(b.size()));
    out.SetSeq(5);
    // The sequence byte is the number with the top bit set: 0x80 | 5 = 0x85. With the bit a packet
    // numbered 0 still differs from an unsequenced one, whose byte is plain 0.
    EXPECT_EQ(b[5], 0x85);
    EXPECT_TRUE(out.IsSequenced());

    const std::vector<uint8_t> received = Make(NETMSG_SCORE, {1, 2});
    PacketReader in(received.data(), uint32_t(received.size()));
    in.SetSeq(5);
    EXPECT_EQ(received[5], 0);
}

TEST(PacketIds, HandlerSetsOfBothSides)
{
    // Ids that neither side handles, among them 0, the gaps between used ids, 68 just after the
    // last one listed below, and 255, the largest a type byte can hold.
    const std::vector<int> unused = {0, 1, 6, 14, 15, 46, 47, 49, 68, 255};
    for (int id : unused)
    {
        EXPECT_FALSE(net_ClientHandles(uint32_t(id))) << id;
        EXPECT_FALSE(net_ServerHandles(uint32_t(id))) << id;
    }
    struct Case
    {
        int id;
        bool client;
        bool server;
    };
    const Case cases[] = {{2, true, true},   {5, true, true},   {10, true, false}, {13, true, false},
                          {16, true, false}, {20, true, true},  {21, true, false}, {41, true, true},
                          {42, false, true}, {45, false, true}, {48, false, true}, {50, false, true},
                          {53, true, true},  {56, false, true}, {57, true, false}, {62, false, true},
                          {64, true, false}, {65, true, true},  {67, true, true}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(net_ClientHandles(uint32_t(c.id)), c.client) << c.id;
        EXPECT_EQ(net_ServerHandles(uint32_t(c.id)), c.server) << c.id;
    }
}

TEST(PacketIds, DeliveryAndNames)
{
    struct Case
    {
        uint32_t id;
        NetDelivery delivery;
        const char* name;
    };
    const Case cases[] = {
        {NETMSG_PLAYER_INFO, NetDelivery::Guaranteed, "NETMSG_PLAYER_INFO"},
        {NETMSG_CAR_STATE, NetDelivery::Unguaranteed, "NETMSG_CAR_STATE"},
        {NETMSG_PING_TABLE, NetDelivery::Unguaranteed, "NETMSG_PING_TABLE"},
        {NETMSG_MOB_UPDATE, NetDelivery::Guaranteed, "NETMSG_MOB_UPDATE"},
        {NETMSG_GAME_CLOCK, NetDelivery::Unguaranteed, "NETMSG_GAME_CLOCK"},
        {NETMSG_CAR_DAMAGE, NetDelivery::Unguaranteed, "NETMSG_CAR_DAMAGE"},
        {NETMSG_SYNC, NetDelivery::Unguaranteed, "NETMSG_SYNC"},
        {NETMSG_RESEND_REQUEST, NetDelivery::Transport, "NETMSG_RESEND_REQUEST"},
        {NETMSG_GUARANTEED_PROBE, NetDelivery::Guaranteed, "NETMSG_GUARANTEED_PROBE"},
        {NETMSG_DATA_RATE, NetDelivery::Guaranteed, "NETMSG_DATA_RATE"},
        {6, NetDelivery::None, "NETMSG_UNKNOWN"},
        {49, NetDelivery::None, "NETMSG_UNKNOWN"},
        {68, NetDelivery::None, "NETMSG_UNKNOWN"},
    };
    // An id that is no message gets delivery None and the name NETMSG_UNKNOWN, not a null name, so
    // a name can be logged without a test. The loop after this one runs over all 256 values of the
    // type byte, so a message added to the handler sets but not to the delivery table, or the
    // other way round, fails here.
    for (const Case& c : cases)
    {
        EXPECT_EQ(net_MessageDelivery(c.id), c.delivery) << c.id;
        EXPECT_STREQ(net_MessageName(c.id), c.name) << c.id;
    }
    // Every id one side handles is a message of the program, and the reverse.
    for (uint32_t id = 0; id < 256; ++id)
        EXPECT_EQ(net_ClientHandles(id) || net_ServerHandles(id), net_MessageDelivery(id) != NetDelivery::None) << id;
}

TEST(PacketWalk, PacketsOfOneMessageInOrder)
{
    TempLog log;
    std::vector<uint8_t> message;
    AppendTo(message, Make(NETMSG_PING, {0, 0, 0x80, 0x3F}));
    AppendTo(message, Make(NETMSG_PING_REPLY, {0, 0, 0x80, 0x3F}));
    RecordingHandler h;
    int32_t last = 0;
    EXPECT_EQ(net_WalkMessage(message.data(), uint32_t(message.size()), 7, h, last), WalkResult::Complete);
    ASSERT_EQ(h.seen.size(), 2u);
    EXPECT_EQ(h.seen[0].type, NETMSG_PING);
    EXPECT_EQ(h.seen[0].length, 15u);
    EXPECT_EQ(h.seen[1].type, NETMSG_PING_REPLY);
    EXPECT_EQ(h.seen[1].sender, 7u);
    // Each packet is 15 bytes in a message of 30. The first handler call sees 15 - 11 = 4 bytes
    // left, not 19, so a handler that reads too far gets defaults and not the next packet's
    // header.
    EXPECT_EQ(h.remaining[0], 4u) << "a handler sees its own packet's bytes only";
    // The walk leaves the type of the last packet it got through in this argument.
    EXPECT_EQ(last, NETMSG_PING_REPLY);
}

TEST(PacketWalk, ASkippedPacketIsCheckedButNotHandled)
{
    TempLog log;
    std::vector<uint8_t> message;
    AppendTo(message, Make(NETMSG_SCORE, {1, 0, 0, 0, 3, 0}));
    AppendTo(message, Make(NETMSG_PING, {0, 0, 0, 0}));
    RecordingHandler h;
    h.skipType = NETMSG_SCORE;
    int32_t last = 0;
    EXPECT_EQ(net_WalkMessage(message.data(), uint32_t(message.size()), 2, h, last), WalkResult::Complete);
    // Both packets go through the check, but only the ping reaches HandlePacket. A skip is no
    // error: the walk steps over the packet by its length and still ends as Complete.
    EXPECT_EQ(h.checks, 2);
    ASSERT_EQ(h.seen.size(), 1u);
    EXPECT_EQ(h.seen[0].type, NETMSG_PING);
    EXPECT_EQ(log.Count("INFO: bSkipping Packet.\n"), 1);
}

TEST(PacketWalk, StopsAtBadMarkersAndLengths)
{
    struct Case
    {
        const char* what;
        // Damages the second packet, which starts at the offset.
        void (*damage)(std::vector<uint8_t>& m, size_t at);
        WalkResult result;
        const char* logged;
    };
    // The second packet starts at 15 of 45 bytes, so 30 are left. Length 10 is one short of the
    // header and 31 is one byte past the end. 0xFFFFFFFF added to the offset in 32 bits would wrap
    // to 14 and look acceptable, so a length has to be compared with the bytes left. The cut
    // leaves 6 header bytes, too few to hold the marker at offset 10, and counts as a bad marker.
    // The 8 in the first text is the type of the ping already handled, not of the damaged reply,
    // which is 9.
    const Case cases[] = {
        {"marker 0x1A", [](std::vector<uint8_t>& m, size_t at) { m[at + 10] = 0x1A; }, WalkResult::InvalidMarker,
         "Invalid Packet Detected. (last packet 8)\n"},
        {"length 0", [](std::vector<uint8_t>& m, size_t at) { le_WriteU32(&m[at + 1], 0); }, WalkResult::BadLength,
         "Bad Packet Length 0"},
        {"length 10", [](std::vector<uint8_t>& m, size_t at) { le_WriteU32(&m[at + 1], 10); },
         WalkResult::BadLength, "Bad Packet Length 10"},
        {"length past the end", [](std::vector<uint8_t>& m, size_t at) { le_WriteU32(&m[at + 1], 16 + 15); },
         WalkResult::BadLength, "Bad Packet Length 31"},
        {"length 4 GB", [](std::vector<uint8_t>& m, size_t at) { le_WriteU32(&m[at + 1], 0xFFFFFFFFu); },
         WalkResult::BadLength, "Bad Packet Length 4294967295"},
        {"cut header", [](std::vector<uint8_t>& m, size_t at) { m.resize(at + 6); }, WalkResult::InvalidMarker,
         "Invalid Packet Detected."},
    };
    for (const Case& c : cases)
    {
        TempLog log;
        NetDiag diag(1);
        // The walk reports through this global, so the object must be installed before the walk
        // for the "NET: " copy to appear in the log.
        g_pNetDiag = &diag;
        std::vector<uint8_t> message;
        AppendTo(message, Make(NETMSG_PING, {0, 0, 0, 0}));
        const size_t at = message.size();
        AppendTo(message, Make(NETMSG_PING_REPLY, {0, 0, 0, 0}));
        // A sound packet after the damaged one shows that the walk does not search for the next
        // marker: once a packet is refused, the rest of the message is dropped.
        AppendTo(message, Make(NETMSG_PING, {0, 0, 0, 0}));
        c.damage(message, at);
        RecordingHandler h;
        int32_t last = 0;
        EXPECT_EQ(net_WalkMessage(message.data(), uint32_t(message.size()), 3, h, last), c.result) << c.what;
        ASSERT_EQ(h.seen.size(), 1u) << c.what << ": the packet before is handled, nothing after";
        EXPECT_EQ(h.seen[0].type, NETMSG_PING) << c.what;
        // Count finds the text anywhere in a line, so the plain text matches both the walk's own
        // line and the copy with "NET: " in front, while the next check matches the copy alone.
        EXPECT_EQ(log.Count(c.logged), 2) << c.what << ": the log line and the network log's copy";
        EXPECT_EQ(log.Count(std::string("NET: ") + c.logged), 1) << c.what;
        EXPECT_EQ(h.checks, 1) << c.what << ": a damaged packet never reaches the sequence check";
        ASSERT_NE(diag.GetLine(0), nullptr);
        EXPECT_NE(std::string(diag.GetLine(0)).find("Packet"), std::string::npos) << c.what;
        // The diag is a local of this pass, so the global must let go of it before the closing
        // brace destroys it.
        g_pNetDiag = nullptr;
    }
}

// One packet of another type makes the whole message unfit to relay, since it is judged as a unit.
// An empty message is refused too.
TEST(PacketWalk, OnlyCleanStatesAndPingsAreRelayed)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<uint8_t>> packets;
        size_t cut; // bytes taken off the end
        bool relayable;
    };
    const std::vector<uint8_t> state = Make(NETMSG_CAR_STATE, std::vector<uint8_t>(40, 1));
    const std::vector<uint8_t> ping = Make(NETMSG_PING, {0, 0, 0, 0});
    const std::vector<uint8_t> reply = Make(NETMSG_PING_REPLY, {0, 0, 0, 0});
    const std::vector<uint8_t> score = Make(NETMSG_SCORE, {1, 0, 0, 0, 3, 0});
    const Case cases[] = {
        {"a state", {state}, 0, true},
        {"state, ping and reply", {state, ping, reply}, 0, true},
        {"with a score", {state, score}, 0, false},
        {"cut short", {state, ping}, 1, false},
        {"nothing", {}, 0, false},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> message;
        for (const auto& p : c.packets)
            AppendTo(message, p);
        // Taking one byte off state and ping leaves 51 + 15 - 1 = 65 bytes: the ping still claims
        // 15 but only 14 are there, so the message is refused although both types are allowed.
        message.resize(message.size() - c.cut);
        EXPECT_EQ(net_IsRelayableMessage(message.data(), uint32_t(message.size())), c.relayable) << c.what;
    }
    // The type and length are still right here, so only the marker can cause the refusal.
    std::vector<uint8_t> badMarker = ping;
    badMarker[10] = 0x1A;
    EXPECT_FALSE(net_IsRelayableMessage(badMarker.data(), uint32_t(badMarker.size())));
}
