/*
 * Moves message payloads between packets and records, field by field in a fixed order that a
 * record's Write and Read must share, since nothing in the bytes names a field. Reading goes
 * through the Get helpers, which report a short message where the reader itself would answer 0.
 * Most records first reset to their defaults, so an optional field that is absent holds a known
 * value, and the value checks run once the fields are in. A Read that answers false may already
 * have filled part of its record. Write expects a packet that has been begun and checks no field
 * values.
 */
#include "Network/PacketRecords.h"

#include <cmath>
#include <cstring>

#include "library/foundation/dbg.h"

namespace
{
// Each read helper answers whether the whole field was there.
bool Get(PacketReader& r, uint8_t& v)
{
    // Checked before the read because ReadU8 answers 0 for a missing byte, which looks the same as
    // a received 0. The other overloads do the same for their sizes.
    if (r.Remaining() < 1)
        return false;
    v = r.ReadU8();
    return true;
}
bool Get(PacketReader& r, uint16_t& v)
{
    if (r.Remaining() < 2)
        return false;
    v = r.ReadU16();
    return true;
}
bool Get(PacketReader& r, int16_t& v)
{
    if (r.Remaining() < 2)
        return false;
    v = r.ReadI16();
    return true;
}
bool Get(PacketReader& r, uint32_t& v)
{
    if (r.Remaining() < 4)
        return false;
    v = r.ReadU32();
    return true;
}
bool Get(PacketReader& r, float& v)
{
    if (r.Remaining() < 4)
        return false;
    v = r.ReadF32();
    return true;
}
bool Get(PacketReader& r, float* v, int32_t count)
{
    // The whole array is checked up front, so a short message leaves both v and the cursor
    // untouched: three floats need 12 bytes, and with 11 left none is read.
    if (r.Remaining() < uint32_t(count) * 4)
        return false;
    for (int32_t i = 0; i < count; ++i)
        v[i] = r.ReadF32();
    return true;
}
bool GetName(PacketReader& r, char (&out)[NET_NAME_MAX + 1])
{
    const uint32_t before = r.Remaining();
    const char* text = r.ReadString();
    // A text that was read moves the cursor by at least its terminating zero, so an unmoved cursor
    // is the sign of failure. An empty name moves it by one and is accepted.
    if (r.Remaining() == before)
        return false;
    // The text points into the received bytes, so it is copied into the record. The cursor has
    // passed the whole text even when the copy is cut short.
    net_CopyName(out, text);
    return true;
}
void PutFloats(Packet& p, const float* v, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        p.WriteF32(v[i]);
}
} // namespace

bool net_IsSaneFloat(float v)
{
    // The limit itself is refused: 1e5 fails, 99999 passes.
    return std::isfinite(v) && std::fabs(v) < NET_FLOAT_LIMIT;
}

bool net_AreSaneFloats(const float* v, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (!net_IsSaneFloat(v[i]))
            return false;
    return true;
}

bool net_IsUnitQuaternion(const float q[4])
{
    // Bounding the components first also keeps the sum of squares below 4e10, far from overflow.
    if (!net_AreSaneFloats(q, 4))
        return false;
    const float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // The tolerance applies to the length, not its square: n = 1.015 gives a length of about
    // 1.0075 and passes, although n is more than 0.01 from 1.
    return std::fabs(std::sqrt(n) - 1.0f) <= NET_QUAT_TOLERANCE;
}

bool net_IsPowerupType(uint32_t type)
{
    return type < NET_POWERUP_TYPE_COUNT;
}

bool net_IsValidDataRate(float rate)
{
    // The exact comparison works because -1 has an exact float representation. Every other
    // negative rate falls below the minimum and is refused.
    return rate == NET_NO_DATA_RATE || (std::isfinite(rate) && rate >= NET_MIN_DATA_RATE);
}

bool net_IsValidRateFalloff(float falloff)
{
    return std::isfinite(falloff) && falloff >= 0.0f && falloff <= NET_MAX_RATE_FALLOFF;
}

void net_CopyName(char (&out)[NET_NAME_MAX + 1], const char* text)
{
    // With null text n stays 0 and the name comes out empty. The loop stops at n = 31 at the
    // latest, which is the last index of out.
    size_t n = 0;
    if (text)
        for (; n < size_t(NET_NAME_MAX) && text[n]; ++n)
            out[n] = text[n];
    out[n] = '\0';
}

// --- car state -----------------------------------------------------------------------------------

void CarStateBlock::Write(Packet& p) const
{
    // The flags go first because Read needs them to know which fields follow. A near state with
    // the one-shot value takes 65 bytes, a far one without it 37.
    p.WriteU8(flags);
    PutFloats(p, position, 3);
    PutFloats(p, orientation, 4);
    if (!(flags & CARSTATE_FAR))
    {
        PutFloats(p, velocity, 3);
        PutFloats(p, angularVelocity, 3);
    }
    p.WriteF32(engineRpm);
    if (flags & CARSTATE_ONE_SHOT)
        p.WriteF32(oneShot);
    p.WriteU32(counter);
}

bool CarStateBlock::Read(PacketReader& r)
{
    *this = CarStateBlock{};
    if (!Get(r, flags) || !Get(r, position, 3) || !Get(r, orientation, 4))
        return false;
    // When the far bit is set, nothing is read here and both arrays keep the zeros of the reset.
    if (!(flags & CARSTATE_FAR) && (!Get(r, velocity, 3) || !Get(r, angularVelocity, 3)))
        return false;
    if (!Get(r, engineRpm))
        return false;
    if ((flags & CARSTATE_ONE_SHOT) && !Get(r, oneShot))
        return false;
    if (!Get(r, counter))
        return false;
    // Skipped fields are zero and pass, so these checks need not look at the flags again.
    return net_AreSaneFloats(position, 3) && net_IsUnitQuaternion(orientation) && net_AreSaneFloats(velocity, 3) &&
           net_AreSaneFloats(angularVelocity, 3) && net_IsSaneFloat(engineRpm) && net_IsSaneFloat(oneShot);
}

// --- player info ---------------------------------------------------------------------------------

void PlayerInfoRecord::Write(Packet& p) const
{
    p.WriteU32(dpid);
    p.WriteString(name);
    p.WriteString(carName);
    p.WriteU32(points);
    p.WriteU32(finished);
    p.WriteU8(wasted);
    p.WriteU32(lapsCompleted);
    p.WriteU32(nextCheckpoint);
    p.WriteF32(maxDataRate);
    p.WriteF32(dataRateFalloff);
}

bool PlayerInfoRecord::Read(PacketReader& r)
{
    *this = PlayerInfoRecord{};
    // The && chain reads strictly left to right, so its order is the byte order of Write. The
    // range checks come last, when both rates have been read.
    return Get(r, dpid) && GetName(r, name) && GetName(r, carName) && Get(r, points) && Get(r, finished) &&
           Get(r, wasted) && Get(r, lapsCompleted) && Get(r, nextCheckpoint) && Get(r, maxDataRate) &&
           Get(r, dataRateFalloff) && net_IsValidDataRate(maxDataRate) && net_IsValidRateFalloff(dataRateFalloff);
}

void PlayerInfoRecord::Trace() const
{
    dbg_Printf("PlayerInfoPkt:\n");
    dbg_Printf("dpid 0x%08x\n", unsigned(dpid));
    dbg_Printf("name '%s'\n", name);
    dbg_Printf("car '%s'\n", carName);
    // Points travel as unsigned but are shown signed: 0xFFFFFFFF prints as -1.
    dbg_Printf("points %d\n", int(int32_t(points)));
    dbg_Printf("finished %u\n", unsigned(finished));
    dbg_Printf("wasted %u\n", unsigned(wasted));
    dbg_Printf("laps %u\n", unsigned(lapsCompleted));
    dbg_Printf("next checkpoint %u\n", unsigned(nextCheckpoint));
    dbg_Printf("max data rate %.1f\n", double(maxDataRate));
    dbg_Printf("data rate falloff %.2f\n", double(dataRateFalloff));
}

// --- player pose ---------------------------------------------------------------------------------

void PlayerPoseRecord::Write(Packet& p) const
{
    p.WriteU32(dpid);
    PutFloats(p, position, 3);
    PutFloats(p, orientation, 4);
}

bool PlayerPoseRecord::Read(PacketReader& r)
{
    *this = PlayerPoseRecord{};
    return Get(r, dpid) && Get(r, position, 3) && Get(r, orientation, 4) && net_AreSaneFloats(position, 3) &&
           net_IsUnitQuaternion(orientation);
}

// --- game info -----------------------------------------------------------------------------------

void GameInfoRecord::Write(Packet& p) const
{
    p.WriteString(raceName);
    p.WriteU8(gameType);
    p.WriteU32(optionBits);
    p.WriteU16(wastedLimit);
    p.WriteU16(timeLimit);
    p.WriteU16(recoverDelay);
    p.WriteU32(initialMoney);
    p.WriteU32(laps);
    p.WriteU8(gameOver);
    p.WriteU8(dedicatedServer);
    p.WriteString(serverCar);
    p.WriteU8(randomCarSeed);
}

bool GameInfoRecord::Read(PacketReader& r)
{
    *this = GameInfoRecord{};
    // Reads in Write's order and tests the ranges only after the last field, so a refused record
    // can still hold the values that failed.
    return GetName(r, raceName) && Get(r, gameType) && Get(r, optionBits) && Get(r, wastedLimit) &&
           Get(r, timeLimit) && Get(r, recoverDelay) && Get(r, initialMoney) && Get(r, laps) && Get(r, gameOver) &&
           Get(r, dedicatedServer) && GetName(r, serverCar) && Get(r, randomCarSeed) &&
           gameType < NET_GAME_TYPE_COUNT && laps >= 1 && laps <= NET_MAX_LAPS;
}

// --- mob update ----------------------------------------------------------------------------------

MobUpdateForm MobUpdateRecord::Form() const
{
    // Exact comparison works because the senders write these same constants and the float bits
    // arrive unchanged. Neither sentinel can occur in a unit quaternion, whose components stay
    // near or below 1.
    if (middle[0] == NET_MOB_BLOWN && middle[1] == NET_MOB_BLOWN && middle[2] == NET_MOB_BLOWN &&
        middle[3] == NET_MOB_BLOWN)
        return MobUpdateForm::Blown;
    if (middle[0] == NET_MOB_STOPPED)
        return MobUpdateForm::Stopped;
    return MobUpdateForm::Moving;
}

void MobUpdateRecord::WriteStopped(Packet& p) const
{
    // The cast keeps the bits, so an id of -1 travels as 0xFFFF and ReadI16 turns it back into -1.
    p.WriteU16(uint16_t(objectId));
    PutFloats(p, position, 3);
    for (int i = 0; i < 4; ++i)
        p.WriteF32(NET_MOB_STOPPED);
    PutFloats(p, motion, 3);
    // This frame makes the stopped payload 46 bytes; the blown one ends after the motion at 42.
    p.WriteU32(0);
}

void MobUpdateRecord::WriteBlown(Packet& p) const
{
    p.WriteU16(uint16_t(objectId));
    PutFloats(p, position, 3);
    for (int i = 0; i < 4; ++i)
        p.WriteF32(NET_MOB_BLOWN);
    PutFloats(p, motion, 3);
}

bool MobUpdateRecord::Read(PacketReader& r)
{
    *this = MobUpdateRecord{};
    if (!Get(r, objectId) || !Get(r, position, 3) || !Get(r, middle, 4) || !Get(r, motion, 3))
        return false;
    // The result is ignored on purpose: without a frame the field keeps the 0 of the reset.
    Get(r, frame);
    if (!net_AreSaneFloats(position, 3) || !net_AreSaneFloats(middle, 4) || !net_AreSaneFloats(motion, 3))
        return false;
    // Both sentinels lie below NET_FLOAT_LIMIT and so pass the checks above; only a moving update
    // has a real orientation to test.
    return Form() != MobUpdateForm::Moving || net_IsUnitQuaternion(middle);
}

// --- ping table ----------------------------------------------------------------------------------

void PingTableRecord::Write(Packet& p) const
{
    // The same clamped n is used for the count byte and the loop, so the two agree: a count of 300
    // sends 255 pairs, -1 sends none.
    const int32_t n = count < 0 ? 0 : count > NET_PING_TABLE_MAX ? NET_PING_TABLE_MAX : count;
    p.WriteU8(uint8_t(n));
    for (int32_t i = 0; i < n; ++i)
    {
        p.WriteU32(dpid[i]);
        p.WriteF32(latency[i]);
    }
}

bool PingTableRecord::Read(PacketReader& r)
{
    // Only the count is reset. Entries at or beyond it may be left from an earlier read and mean
    // nothing.
    count = 0;
    uint8_t listed = 0;
    if (!Get(r, listed))
        return false;
    // Each pair takes 8 bytes: a listed 10 with 24 bytes left yields 3 pairs. A count byte cannot
    // exceed 255, so the arrays always have room.
    for (int32_t i = 0; i < listed && r.Remaining() >= 8; ++i)
    {
        dpid[count] = r.ReadU32();
        const float l = r.ReadF32();
        if (!std::isfinite(l) || l < 0.0f || l > 5.0f)
            return false;
        latency[count++] = l;
    }
    return true;
}

uint32_t net_AnimatedPropCount(uint32_t count, const PacketReader& r, uint32_t levelProps)
{
    // Each pair takes 5 bytes. Dividing the bytes left, instead of multiplying count, avoids
    // overflow on a huge count. With count 20, 52 bytes left and 8 props, fit is 10, n is 10 and
    // the answer is 8.
    const uint32_t fit = r.Remaining() / 5;
    uint32_t n = count < fit ? count : fit;
    return n < levelProps ? n : levelProps;
}
