#pragma once
// The payload records of the messages that carry more than a field or two, each written and read
// in table order, and the checks every received value passes before a handler acts on it: a
// message is outside input, so a record read answers false when a value is out of its range
// (non-finite or huge floats, a quaternion far from unit length, a type beyond its table, a rate
// that would divide by zero). Texts are cut to NET_NAME_MAX characters on receipt.
#include <cstdint>

#include "Network/Packet.h"

// Longest player, car or race name kept from a message.
constexpr int32_t NET_NAME_MAX = 31;
// Largest coordinate, speed or other float magnitude a message may carry.
constexpr float NET_FLOAT_LIMIT = 1e5f;
// How far from 1 a received quaternion's length may be.
constexpr float NET_QUAT_TOLERANCE = 0.01f;
// Power-up types index a table of 111.
constexpr uint32_t NET_POWERUP_TYPE_COUNT = 111;
constexpr int32_t NET_GAME_TYPE_COUNT = 6;
constexpr uint32_t NET_MAX_LAPS = 300;
// A max data rate of -1 means no limit; any other must be at least this (bytes per second), so
// that the interval it gives never divides by zero.
constexpr float NET_MIN_DATA_RATE = 100.0f;
constexpr float NET_NO_DATA_RATE = -1.0f;
constexpr float NET_MAX_RATE_FALLOFF = 10.0f;
// Sentinels of the middle four floats of a mob update.
constexpr float NET_MOB_BLOWN = 666.6f;
constexpr float NET_MOB_STOPPED = 777.7f;

// Car-state flag bits.
constexpr uint8_t CARSTATE_CONTROL_A = 0x80;
constexpr uint8_t CARSTATE_CONTROL_B = 0x40;
constexpr uint8_t CARSTATE_EVENT = 0x20;
constexpr uint8_t CARSTATE_BODY_VALUE = 0x10;
constexpr uint8_t CARSTATE_SLOW_SENDER = 0x08;
constexpr uint8_t CARSTATE_FAR = 0x04;
constexpr uint8_t CARSTATE_DRIVER_VALUE = 0x02;
constexpr uint8_t CARSTATE_ONE_SHOT = 0x01;

// --- value checks --------------------------------------------------------------------------------
bool net_IsSaneFloat(float v);
bool net_AreSaneFloats(const float* v, int32_t count);
bool net_IsUnitQuaternion(const float q[4]);
bool net_IsPowerupType(uint32_t type);
// -1, or finite and at least NET_MIN_DATA_RATE.
bool net_IsValidDataRate(float rate);
bool net_IsValidRateFalloff(float falloff);
// Copies at most NET_NAME_MAX characters of text and the terminator into out.
void net_CopyName(char (&out)[NET_NAME_MAX + 1], const char* text);

// --- records -------------------------------------------------------------------------------------

// Message 3 after the dpid.
struct CarStateBlock
{
    uint8_t flags = 0;
    float position[3] = {};
    float orientation[4] = {0, 0, 0, 1};
    float velocity[3] = {};        // zero when CARSTATE_FAR
    float angularVelocity[3] = {}; // zero when CARSTATE_FAR
    float engineRpm = 0.0f;
    float oneShot = 0.0f;          // zero without CARSTATE_ONE_SHOT
    uint32_t counter = 0;

    // Motion only without CARSTATE_FAR, the one-shot value only with CARSTATE_ONE_SHOT.
    void Write(Packet& p) const;
    // False when a field is missing or a value is not sane; the block is then not to be used.
    bool Read(PacketReader& r);
};

// Message 2.
struct PlayerInfoRecord
{
    uint32_t dpid = PACKET_NO_DPID;
    char name[NET_NAME_MAX + 1] = {};
    char carName[NET_NAME_MAX + 1] = {};
    uint32_t points = 0;
    uint32_t finished = 0;
    uint8_t wasted = 0;
    uint32_t lapsCompleted = 0;
    uint32_t nextCheckpoint = 0;
    float maxDataRate = NET_NO_DATA_RATE;
    float dataRateFalloff = 1.0f;

    void Write(Packet& p) const;
    // False when fields are missing or the rates are out of range.
    bool Read(PacketReader& r);
    // The fields one per line under "PlayerInfoPkt:\n" in the log.
    void Trace() const;
};

// Messages 13, 19 and 53: a player and a pose.
struct PlayerPoseRecord
{
    uint32_t dpid = PACKET_NO_DPID;
    float position[3] = {};
    float orientation[4] = {0, 0, 0, 1};

    void Write(Packet& p) const;
    bool Read(PacketReader& r);
};

// Message 16.
struct GameInfoRecord
{
    char raceName[NET_NAME_MAX + 1] = {};
    uint8_t gameType = 0;
    uint32_t optionBits = 0;
    uint16_t wastedLimit = 0;
    uint16_t timeLimit = 0;
    uint16_t recoverDelay = 0;
    uint32_t initialMoney = 0;
    uint32_t laps = 1;
    uint8_t gameOver = 0;
    uint8_t dedicatedServer = 0;
    char serverCar[NET_NAME_MAX + 1] = {};
    uint8_t randomCarSeed = 0;

    void Write(Packet& p) const;
    // False when fields are missing, the type is not 0-5 or the laps not 1-300.
    bool Read(PacketReader& r);
};

enum class MobUpdateForm
{
    Moving,
    Stopped,
    Blown,
};

// Message 22.
struct MobUpdateRecord
{
    int16_t objectId = 0;
    float position[3] = {};
    float middle[4] = {};  // orientation, or the sentinels of the stopped and blown forms
    float motion[3] = {};
    uint32_t frame = 0;    // absent from the blown form

    MobUpdateForm Form() const;
    // The stopped form: four times 777.7 and frame 0; the blown form: four times 666.6, no frame.
    void WriteStopped(Packet& p) const;
    void WriteBlown(Packet& p) const;
    // False when a float is missing or not sane (the frame may be missing); a moving update's
    // middle must be a unit quaternion.
    bool Read(PacketReader& r);
};

// Message 10: the listed (dpid, latency) pairs, as many as the count says and the bytes hold.
constexpr int32_t NET_PING_TABLE_MAX = 255;
struct PingTableRecord
{
    int32_t count = 0;
    uint32_t dpid[NET_PING_TABLE_MAX] = {};
    float latency[NET_PING_TABLE_MAX] = {};

    void Write(Packet& p) const;
    // False when a latency is not finite or outside 0-5 s; pairs past the message's end are not read.
    bool Read(PacketReader& r);
};

// The number of (time, state) pairs of message 11 to read: the count, bounded by the bytes left and
// by the level's props.
uint32_t net_AnimatedPropCount(uint32_t count, const PacketReader& r, uint32_t levelProps);
