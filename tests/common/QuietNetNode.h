/*
 * Gives NetNode's calls empty bodies that ignore their arguments, so a null player or array does
 * no harm here; the two that return a value answer false and null.
 */
#pragma once
// A network node that sends nothing and answers nothing: a test derives from it and supplies only
// the calls it watches. It is no server.
#include <cstdint>

#include "Network/NetNode.h"

// Each body is marked override, so a signature changed in NetNode stops compiling here instead of
// leaving a stray method.
class QuietNetNode : public NetNode
{
public:
    void HandleMessage(uint32_t, uint32_t, const uint8_t*, uint32_t, intptr_t) override {}
    void SendGotPowerup(PlayerInfo*, int32_t, const Vec3&) override {}
    // The parameter is really a const float*: the compiler does not check the 9.
    void SendShootSlaughterMortar(uint16_t, PlayerInfo*, const float[9]) override {}
    void SendExcretion(PlayerInfo*, const float[6], uint8_t) override {}
    void SendPowerupStateChange(PlayerInfo*, int32_t, int32_t) override {}
    void NotifyMobEvent(MovableObject*, int32_t) override {}
    void SendRepulsification(PlayerInfo*) override {}
    void SendThrowPowerup(PlayerInfo*, uint32_t) override {}
    void SendBodyChange(THierarchy*, uint16_t) override {}
    void SendSplitState(CarDriver*, uint8_t) override {}
    void SendPivotChange(CarDriver*, uint8_t, const float[7]) override {}
    void SendPlayerName(const char*) override {}
    void SendCarDamage(CarDriver*, const int32_t[NET_DAMAGE_LEVELS]) override {}
    void SendDataRate() override {}
    bool IsServer() const override { return false; }
    void Update() override {}
    void SendLocalCarState() override {}
    void SpawnPlayer(PlayerInfo*, const Vec3&, const Quat&) override {}
    // Code that uses the new player needs a derived class that returns one.
    PlayerInfo* CreatePlayer(uint32_t) override { return nullptr; }
    void DestroyPlayer(uint32_t) override {}
    void SendPlayerState(PlayerInfo*, uint8_t) override {}
    void NextLevel() override {}
    // Consumes nothing from the reader.
    void HandlePacket(PacketReader&, uint32_t) override {}

protected:
    void OnResendFailed(uint32_t) override {}
};
