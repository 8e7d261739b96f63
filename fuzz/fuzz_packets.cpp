// Received messages below the node: any bytes are walked as one message from a known sender; every
// packet handed on lies inside the message, starts where the one before ended and is checked before
// it is handled; each is read as the record of its type, and a record that reads as valid holds only
// values within their ranges. The guaranteed check runs on the real store, whose expectation only
// moves by one and only for a sequenced packet that was handled.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Network/GuaranteedStore.h"
#include "Network/Packet.h"
#include "Network/PacketRecords.h"
#include "fuzz/FuzzCommon.h"

namespace
{
constexpr uint32_t kSender = 2;

class CheckingHandler : public PacketHandler
{
public:
    CheckingHandler(const uint8_t* data, uint32_t size) : m_pData(data), m_Size(size) {}

    bool CheckGuaranteed(PacketReader& reader, uint32_t sender) override
    {
        if (sender != kSender)
            fuzz::Broken("sender changed");
        if (reader.GetBase() != m_pData + m_Offset)
            fuzz::Broken("packet not where the last one ended");
        if (reader.GetLength() < PACKET_HEADER_SIZE || reader.GetAvailable() != reader.GetLength() ||
            m_Offset + reader.GetLength() > m_Size)
            fuzz::Broken("packet outside the message");
        if (!reader.IsValid())
            fuzz::Broken("invalid marker handed on");
        m_Offset += reader.GetLength();
        const uint8_t before = m_Store.GetExpected(kSender);
        const GuaranteedCheck check = m_Store.CheckReceived(reader.GetSeq(), kSender);
        const uint8_t after = m_Store.GetExpected(kSender);
        if (check.requestCount < 0 || check.requestCount > GUARANTEED_MAX_REQUESTS)
            fuzz::Broken("request count out of range");
        if (check.skip ? after != before : (reader.IsSequenced() ? after != ((before + 1) & 0x7F) : after != before))
            fuzz::Broken("expectation moved wrongly");
        return check.skip;
    }

    void HandlePacket(PacketReader& r, uint32_t) override
    {
        switch (r.GetType())
        {
        case NETMSG_PLAYER_INFO:
        {
            PlayerInfoRecord info;
            if (info.Read(r) && (!net_IsValidDataRate(info.maxDataRate) || std::strlen(info.name) > NET_NAME_MAX))
                fuzz::Broken("player info out of range");
            break;
        }
        case NETMSG_CAR_STATE:
        {
            r.ReadId();
            CarStateBlock s;
            if (s.Read(r) && (!net_AreSaneFloats(s.position, 3) || !net_IsUnitQuaternion(s.orientation) ||
                              ((s.flags & CARSTATE_FAR) && s.velocity[0] != 0.0f)))
                fuzz::Broken("car state out of range");
            break;
        }
        case NETMSG_GAME_INFO:
        {
            GameInfoRecord g;
            if (g.Read(r) && (g.gameType >= NET_GAME_TYPE_COUNT || g.laps < 1 || g.laps > NET_MAX_LAPS))
                fuzz::Broken("game info out of range");
            break;
        }
        case NETMSG_PLAYER_POSE:
        case NETMSG_SPAWN_PLAYER:
        case NETMSG_PLAYER_JUST_SPAWNED:
        {
            PlayerPoseRecord p;
            if (p.Read(r) && !net_IsUnitQuaternion(p.orientation))
                fuzz::Broken("pose out of range");
            break;
        }
        case NETMSG_MOB_UPDATE:
        {
            MobUpdateRecord m;
            m.Read(r);
            break;
        }
        case NETMSG_PING_TABLE:
        {
            PingTableRecord t;
            if (t.Read(r) && (t.count < 0 || t.count > NET_PING_TABLE_MAX))
                fuzz::Broken("ping table count out of range");
            break;
        }
        case NETMSG_ANIMATED_PROPS:
        {
            const uint32_t n = net_AnimatedPropCount(r.ReadU32(), r, 64);
            for (uint32_t i = 0; i < n; ++i)
            {
                r.ReadF32();
                r.ReadU8();
            }
            break;
        }
        default:
            // The other messages are a few plain fields and a text or two.
            while (r.Remaining() > 0)
            {
                r.ReadString();
                r.ReadU32();
                r.ReadU8();
            }
            break;
        }
    }

    uint32_t m_Offset = 0;

private:
    const uint8_t* m_pData;
    uint32_t m_Size;
    GuaranteedStore m_Store;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dbg_SetMessageBoxesSuppressed(true);
    if (size > PACKET_MAX_MESSAGE * 4)
        return 0;
    CheckingHandler handler(data, uint32_t(size));
    int32_t last = 0;
    const WalkResult result = net_WalkMessage(data, uint32_t(size), kSender, handler, last);
    if (result == WalkResult::Complete && handler.m_Offset != size)
        fuzz::Broken("complete walk left bytes");
    if (result != WalkResult::Complete && handler.m_Offset >= size && size > 0)
        fuzz::Broken("failed walk with nothing left");
    if (net_IsRelayableMessage(data, uint32_t(size)) && result != WalkResult::Complete)
        fuzz::Broken("relayable message that does not walk");
    return 0;
}
