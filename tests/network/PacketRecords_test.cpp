// Message records: each written and read back, the car state's optional parts, the mob update's
// forms, and what a record read refuses: fields missing, values out of range, hostile floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Network/PacketRecords.h"
#include "tests/common/TempLog.h"

namespace
{
// The packet's payload after the header, for a reader over exactly what was written.
struct Written
{
    Packet packet{PACKET_MAX_MESSAGE};
    // The reader gets the buffer from its start, header included, but ends at the length written,
    // so a read past the last field fails instead of taking stale bytes.
    PacketReader Reader() { return PacketReader(packet.GetBuffer(), packet.GetLength()); }
    uint32_t Payload() const { return packet.GetLength() - PACKET_HEADER_SIZE; }
};

// The values are valid and mostly not zero, so a field lost on the way shows up. The orientation
// is a unit quaternion: 0.6 squared plus 0.8 squared is 0.36 + 0.64 = 1.
CarStateBlock SampleState(uint8_t flags)
{
    CarStateBlock s;
    s.flags = flags;
    s.position[0] = 10.0f;
    s.position[1] = -2.5f;
    s.position[2] = 300.0f;
    s.orientation[0] = 0.0f;
    s.orientation[1] = 0.6f;
    s.orientation[2] = 0.0f;
    s.orientation[3] = 0.8f;
    for (int i = 0; i < 3; ++i)
    {
        s.velocity[i] = float(i + 1);
        s.angularVelocity[i] = float(-i);
    }
    s.engineRpm = 4500.0f;
    s.oneShot = 0.75f;
    s.counter = 77;
    return s;
}
// A NaN compares false with every number, so a check written as "greater than the limit" would let
// it through.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
} // namespace

TEST(PacketRecords, CarStateSizesAndOptionalParts)
{
    struct Case
    {
        uint8_t flags;
        uint32_t payload;
        bool motion;
        bool oneShot;
    };
    // The sums follow the wire: 1 byte of flags, 28 for position and orientation (seven floats),
    // 24 for the two velocities, 4 for the revs, 4 for the one-shot and 4 for the counter. The far
    // flag drops the 24 and the one-shot flag adds 4, so the payloads are 61, 37, 65 and 41 bytes.
    // The control flag adds none.
    const Case cases[] = {
        {0x00, 1 + 28 + 24 + 4 + 4, true, false},
        {CARSTATE_FAR, 1 + 28 + 4 + 4, false, false},
        {CARSTATE_ONE_SHOT, 1 + 28 + 24 + 4 + 4 + 4, true, true},
        {CARSTATE_FAR | CARSTATE_ONE_SHOT | CARSTATE_CONTROL_A, 1 + 28 + 4 + 4 + 4, false, true},
    };
    for (const Case& c : cases)
    {
        Written w;
        w.packet.Begin(NETMSG_CAR_STATE);
        SampleState(c.flags).Write(w.packet);
        EXPECT_EQ(w.Payload(), c.payload) << int(c.flags);
        PacketReader r = w.Reader();
        CarStateBlock s;
        ASSERT_TRUE(s.Read(r)) << int(c.flags);
        // Nothing may be left over: the read must take exactly the parts that the flags announce,
        // or the counter would come from the wrong place.
        EXPECT_EQ(r.Remaining(), 0u);
        EXPECT_EQ(s.flags, c.flags);
        EXPECT_EQ(s.position[2], 300.0f);
        EXPECT_EQ(s.orientation[1], 0.6f);
        EXPECT_EQ(s.velocity[2], c.motion ? 3.0f : 0.0f) << "a far car's motion reads as 0";
        EXPECT_EQ(s.angularVelocity[1], c.motion ? -1.0f : 0.0f);
        EXPECT_EQ(s.engineRpm, 4500.0f);
        // The sample sets 0.75 whatever the flags are, so 0 here shows that the value was left off
        // the wire and not merely ignored.
        EXPECT_EQ(s.oneShot, c.oneShot ? 0.75f : 0.0f);
        EXPECT_EQ(s.counter, 77u);
    }
}

TEST(PacketRecords, CarStateRefusesHostileValues)
{
    struct Case
    {
        const char* what;
        // The lambdas in the table capture nothing, which is what lets them convert to a plain
        // function pointer.
        void (*spoil)(CarStateBlock& s);
    };
    // The huge position is finite, so it needs a range check besides the one for NaN and infinity.
    // The long quaternion has a squared length of 0.36 + 1 = 1.36 and not 1.
    const Case cases[] = {
        {"NaN position", [](CarStateBlock& s) { s.position[0] = kNaN; }},
        {"infinite velocity", [](CarStateBlock& s) { s.velocity[1] = kInf; }},
        {"huge position", [](CarStateBlock& s) { s.position[2] = 2e5f; }},
        {"zero quaternion", [](CarStateBlock& s) { std::memset(s.orientation, 0, sizeof s.orientation); }},
        {"long quaternion", [](CarStateBlock& s) { s.orientation[3] = 1.0f; }},
        {"NaN revs", [](CarStateBlock& s) { s.engineRpm = kNaN; }},
        {"NaN one-shot", [](CarStateBlock& s) {
             // Without this flag the one-shot is not written, and the NaN would never reach the
             // reader.
             s.flags |= CARSTATE_ONE_SHOT;
             s.oneShot = kNaN;
         }},
    };
    for (const Case& c : cases)
    {
        // Every case starts from a valid state, so the one spoiled value is what causes the
        // refusal. Write puts bad values on the wire unchecked; the checks are made in Read.
        CarStateBlock s = SampleState(0);
        c.spoil(s);
        Written w;
        w.packet.Begin(NETMSG_CAR_STATE);
        s.Write(w.packet);
        PacketReader r = w.Reader();
        CarStateBlock read;
        EXPECT_FALSE(read.Read(r)) << c.what;
    }
    // Cut anywhere short of the counter: refused.
    Written w;
    w.packet.Begin(NETMSG_CAR_STATE);
    SampleState(0).Write(w.packet);
    // The cuts run from a bare header to one byte short of the full message, 0 to 60 of the 61
    // payload bytes. The full length is left out because it reads well.
    for (uint32_t cut = PACKET_HEADER_SIZE; cut < w.packet.GetLength(); ++cut)
    {
        PacketReader r(w.packet.GetBuffer(), cut);
        CarStateBlock read;
        EXPECT_FALSE(read.Read(r)) << cut;
    }
}

TEST(PacketRecords, PlayerInfoRoundTripsAndCutsNames)
{
    PlayerInfoRecord info;
    info.dpid = 0x1234;
    const std::string longName(50, 'a');
    std::strcpy(info.name, "Ann");
    std::strcpy(info.carName, "DemoCar");
    // The points travel as an unsigned number. A score of -3 wraps on the way in and comes back as
    // -3 when cast to signed, which is also how the trace prints it.
    info.points = uint32_t(-3);
    info.finished = 2;
    info.wasted = 1;
    info.lapsCompleted = 4;
    info.nextCheckpoint = 5;
    info.maxDataRate = 3000.0f;
    info.dataRateFalloff = 1.0f;
    Written w;
    w.packet.Begin(NETMSG_PLAYER_INFO);
    info.Write(w.packet);
    PacketReader r = w.Reader();
    PlayerInfoRecord read;
    ASSERT_TRUE(read.Read(r));
    EXPECT_EQ(read.dpid, 0x1234u);
    EXPECT_STREQ(read.name, "Ann");
    EXPECT_STREQ(read.carName, "DemoCar");
    EXPECT_EQ(int32_t(read.points), -3);
    EXPECT_EQ(read.nextCheckpoint, 5u);
    EXPECT_EQ(read.maxDataRate, 3000.0f);
    {
        // The log is captured just for this block, so the text holds what Trace wrote.
        TempLog log;
        read.Trace();
        const std::string text = log.Text();
        const size_t head = text.find("PlayerInfoPkt:\n");
        ASSERT_NE(head, std::string::npos);
        // A text that is not found gives npos, the largest value, which would pass on the right
        // side of a less-than. Each text on the right is therefore on the left of a later check,
        // and the last one, the points, is asserted to be present first.
        EXPECT_LT(head, text.find("dpid 0x00001234\n"));
        EXPECT_LT(text.find("dpid 0x00001234\n"), text.find("name 'Ann'\n"));
        ASSERT_NE(text.find("points -3\n"), std::string::npos);
        EXPECT_LT(text.find("name 'Ann'\n"), text.find("points -3\n"));
        EXPECT_NE(text.find("max data rate 3000.0\n"), std::string::npos);
    }

    // A name of 50 characters on the wire is kept as its first 31.
    Written longer;
    longer.packet.Begin(NETMSG_PLAYER_INFO);
    longer.packet.WriteU32(7);
    // The long name goes straight onto the wire. The car name behind it must still read as "car",
    // so the reader has to step over all 50 characters and not just the 31 it keeps.
    longer.packet.WriteString(longName.c_str());
    longer.packet.WriteString("car");
    for (int i = 0; i < 2; ++i)
        longer.packet.WriteU32(0);
    longer.packet.WriteU8(0);
    for (int i = 0; i < 2; ++i)
        longer.packet.WriteU32(0);
    // Both rates must be valid or the whole record is refused; -1 is an accepted rate although it
    // lies below the usual minimum.
    longer.packet.WriteF32(-1.0f);
    longer.packet.WriteF32(0.5f);
    PacketReader lr = longer.Reader();
    ASSERT_TRUE(read.Read(lr));
    EXPECT_EQ(std::string(read.name), std::string(NET_NAME_MAX, 'a'));
    EXPECT_STREQ(read.carName, "car");
}

TEST(PacketRecords, DataRatesThatWouldDivideAreRefused)
{
    struct Case
    {
        float rate;
        float falloff;
        bool valid;
    };
    // A rate is valid at exactly -1 or from 100 up, so 0, 99 and -2 are refused. The falloff runs
    // from 0 to 10 with both ends included. NaN is refused in either field, and so is an infinite
    // rate.
    const Case cases[] = {
        {-1.0f, 1.0f, true}, {100.0f, 1.0f, true}, {3000.0f, 0.0f, true}, {3000.0f, 10.0f, true},
        {0.0f, 1.0f, false}, {99.0f, 1.0f, false}, {-2.0f, 1.0f, false}, {kNaN, 1.0f, false},
        {kInf, 1.0f, false}, {3000.0f, -0.1f, false}, {3000.0f, 11.0f, false}, {3000.0f, kNaN, false},
    };
    for (const Case& c : cases)
    {
        PlayerInfoRecord info;
        std::strcpy(info.name, "Ann");
        info.maxDataRate = c.rate;
        info.dataRateFalloff = c.falloff;
        Written w;
        w.packet.Begin(NETMSG_PLAYER_INFO);
        info.Write(w.packet);
        PacketReader r = w.Reader();
        PlayerInfoRecord read;
        EXPECT_EQ(read.Read(r), c.valid) << c.rate << " " << c.falloff;
        // The two check functions must agree with the record's read, so that a rate tested on its
        // own gets the same answer as one from a packet.
        EXPECT_EQ(net_IsValidDataRate(c.rate) && net_IsValidRateFalloff(c.falloff), c.valid);
    }
}

TEST(PacketRecords, GameInfoTypeAndLaps)
{
    struct Case
    {
        uint8_t type;
        uint32_t laps;
        bool valid;
    };
    // Each bad case breaks one rule: types end at 5, and laps run from 1 to 300. Type 255 is the
    // largest value the byte can hold.
    for (const Case c : {Case{0, 1, true}, Case{5, 300, true}, Case{6, 3, false}, Case{255, 3, false},
                         Case{2, 0, false}, Case{2, 301, false}})
    {
        GameInfoRecord g;
        std::strcpy(g.raceName, "DemoCity");
        std::strcpy(g.serverCar, "DemoCar");
        g.gameType = c.type;
        g.laps = c.laps;
        g.timeLimit = 60;
        g.randomCarSeed = 9;
        Written w;
        w.packet.Begin(NETMSG_GAME_INFO);
        g.Write(w.packet);
        PacketReader r = w.Reader();
        GameInfoRecord read;
        EXPECT_EQ(read.Read(r), c.valid) << int(c.type) << " " << c.laps;
        // After a refusal the test makes no claim about the record's fields.
        if (c.valid)
        {
            EXPECT_STREQ(read.raceName, "DemoCity");
            EXPECT_STREQ(read.serverCar, "DemoCar");
            EXPECT_EQ(read.timeLimit, 60);
            EXPECT_EQ(read.randomCarSeed, 9);
        }
    }
}

TEST(PacketRecords, MobUpdateForms)
{
    MobUpdateRecord m;
    // The id takes two bytes on the wire, so a negative one must get its sign back when read.
    m.objectId = -4;
    m.position[1] = 5.0f;
    m.motion[2] = 1.5f;
    Written blown;
    blown.packet.Begin(NETMSG_MOB_UPDATE);
    m.WriteBlown(blown.packet);
    // The size is 2 bytes of id and ten floats, 2 + 40 = 42. The stopped form adds the 4-byte
    // frame and comes to 46.
    EXPECT_EQ(blown.Payload(), 42u) << "the blown form ends before the frame";
    PacketReader br = blown.Reader();
    MobUpdateRecord read;
    ASSERT_TRUE(read.Read(br));
    EXPECT_EQ(read.Form(), MobUpdateForm::Blown);
    EXPECT_EQ(read.objectId, -4);
    EXPECT_EQ(read.motion[2], 1.5f);
    // The blown form carries no frame, and it reads as 0.
    EXPECT_EQ(read.frame, 0u);

    Written stopped;
    stopped.packet.Begin(NETMSG_MOB_UPDATE);
    m.WriteStopped(stopped.packet);
    EXPECT_EQ(stopped.Payload(), 46u);
    PacketReader sr = stopped.Reader();
    ASSERT_TRUE(read.Read(sr));
    EXPECT_EQ(read.Form(), MobUpdateForm::Stopped);

    // A moving update carries an orientation, which must be a unit quaternion.
    for (const float w : {1.0f, 0.5f})
    {
        Written moving;
        moving.packet.Begin(NETMSG_MOB_UPDATE);
        moving.packet.WriteU16(3);
        // The ten floats are the position, the orientation with w last, and the motion. A w of 0.5
        // gives a quaternion of length 0.5, which is refused.
        for (const float f : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, w, 0.0f, 0.0f, 0.0f})
            moving.packet.WriteF32(f);
        moving.packet.WriteU32(99);
        PacketReader mr = moving.Reader();
        EXPECT_EQ(read.Read(mr), w == 1.0f) << w;
        // Both checks hold for the refused update too: a failed read does not reset the form or
        // the frame.
        EXPECT_EQ(read.Form(), MobUpdateForm::Moving);
        EXPECT_EQ(read.frame, 99u);
    }
}

TEST(PacketRecords, PoseAndPingTableBounds)
{
    PlayerPoseRecord pose;
    pose.dpid = 9;
    pose.position[0] = 1.0f;
    Written w;
    w.packet.Begin(NETMSG_SPAWN_PLAYER);
    pose.Write(w.packet);
    PacketReader r = w.Reader();
    PlayerPoseRecord read;
    ASSERT_TRUE(read.Read(r));
    EXPECT_EQ(read.dpid, 9u);
    // One bad coordinate is enough to refuse the whole pose.
    pose.position[1] = kNaN;
    Written bad;
    bad.packet.Begin(NETMSG_SPAWN_PLAYER);
    pose.Write(bad.packet);
    PacketReader br = bad.Reader();
    EXPECT_FALSE(read.Read(br));

    // A table that claims 200 pairs but holds 2: two are read.
    Written table;
    table.packet.Begin(NETMSG_PING_TABLE);
    // A pair takes 8 bytes, an id and a float, so the 16 bytes that follow bound the count to 2
    // whatever this byte says.
    table.packet.WriteU8(200);
    for (uint32_t id : {4u, 5u})
    {
        table.packet.WriteU32(id);
        table.packet.WriteF32(0.1f * float(id));
    }
    PacketReader tr = table.Reader();
    PingTableRecord ping;
    ASSERT_TRUE(ping.Read(tr));
    // This must hold before the entries are looked at, since the next lines use index 1.
    ASSERT_EQ(ping.count, 2);
    EXPECT_EQ(ping.dpid[1], 5u);
    EXPECT_FLOAT_EQ(ping.latency[1], 0.5f);

    Written late;
    late.packet.Begin(NETMSG_PING_TABLE);
    // The count is right here, so the latency alone makes the read fail.
    late.packet.WriteU8(1);
    late.packet.WriteU32(4);
    late.packet.WriteF32(6.0f);
    PacketReader lr = late.Reader();
    EXPECT_FALSE(ping.Read(lr)) << "a latency beyond 5 s";

    Written props;
    props.packet.Begin(NETMSG_ANIMATED_PROPS);
    // The claimed count is the largest 32-bit value. A size worked out from it in 32 bits would
    // overflow, so the count has to be bounded by what the packet holds.
    props.packet.WriteU32(0xFFFFFFFFu);
    for (int i = 0; i < 3; ++i)
    {
        props.packet.WriteF32(1.0f);
        props.packet.WriteU8(1);
    }
    PacketReader pr = props.Reader();
    // The count is read first so that the reader stands at the props. They take 5 bytes each, a
    // float and a byte, so the 15 bytes left allow 3.
    const uint32_t count = pr.ReadU32();
    EXPECT_EQ(net_AnimatedPropCount(count, pr, 10), 3u) << "bounded by the bytes";
    EXPECT_EQ(net_AnimatedPropCount(count, pr, 2), 2u) << "bounded by the level's props";
    // The smallest of the claimed count, the bytes' count and the level's count wins, here the
    // claimed 1.
    EXPECT_EQ(net_AnimatedPropCount(1, pr, 10), 1u);
}

TEST(PacketRecords, ValueChecks)
{
    EXPECT_TRUE(net_IsPowerupType(0));
    EXPECT_TRUE(net_IsPowerupType(110));
    EXPECT_FALSE(net_IsPowerupType(111));
    // This is -1 as an unsigned number; it must fail the upper bound and not pass as a value below
    // 0.
    EXPECT_FALSE(net_IsPowerupType(0xFFFFFFFFu));
    // The extra character is for the terminating zero of a name at full length.
    char out[NET_NAME_MAX + 1];
    // A null name is copied as an empty string, so the caller's buffer is always terminated.
    net_CopyName(out, nullptr);
    EXPECT_STREQ(out, "");
    net_CopyName(out, "Bob");
    EXPECT_STREQ(out, "Bob");
    EXPECT_TRUE(net_IsSaneFloat(-99999.0f));
    // The limit itself is already refused: the magnitude must stay below 100000.
    EXPECT_FALSE(net_IsSaneFloat(-100000.0f));
}
