#pragma once
// What the network fuzz targets share: a player's record as a node hears it, and the transport's
// system messages handed straight to a node.
#include <cstdint>
#include <vector>

#include "Network/NetNode.h"
#include "Network/Packet.h"

namespace fuzz
{
// The player's record naming the demo car, as a node hears it from the server.
inline std::vector<uint8_t> PlayerInfoOf(uint32_t dpid, const char* name)
{
    Packet p(PACKET_MAX_MESSAGE);
    p.Begin(NETMSG_PLAYER_INFO);
    p.WriteU32(dpid);
    p.WriteString(name);
    p.WriteString("DemoCar");
    p.WriteU32(0);
    p.WriteU32(0);
    p.WriteU8(0);
    p.WriteU32(0);
    p.WriteU32(0);
    p.WriteF32(-1.0f);
    p.WriteF32(1.0f);
    return std::vector<uint8_t>(p.GetBuffer(), p.GetBuffer() + p.GetLength());
}

// A system message of the kind about the player, from the transport (sender 0).
inline void SystemMessage(NetNode* node, uint32_t to, uint32_t kind, uint32_t dpid)
{
    node->HandleMessage(0, to, reinterpret_cast<const uint8_t*>(&kind), 4, intptr_t(dpid));
}
}  // namespace fuzz
