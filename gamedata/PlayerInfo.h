#pragma once
// The player record, with the fields the database reads and fills; the career completes it.
#include <cstdint>

#include "library/foundation/TString.h"

class CarInfo;
class CarDriver;
class THierarchy;
class NetPlayer;

// The network record's part the database reads (network play owns the record).
struct PlayerNetIdentity
{
    uint32_t m_PlayerId = 0;
    bool m_bRemote = false;
};

class PlayerInfo
{
public:
    PlayerInfo() = default;
    virtual ~PlayerInfo() = default;
    PlayerInfo(const PlayerInfo&) = delete;
    PlayerInfo& operator=(const PlayerInfo&) = delete;

    TString m_DriverName = "Player";
    TString m_CarName;
    CarInfo* m_pCarInfo = nullptr;
    // 0 for the local player.
    uint8_t m_PlayerFlag = 0;
    int32_t m_iSpareCounter = 0;
    CarDriver* m_pVehicle = nullptr;
    // The vehicle's model hierarchy, kept by whoever sets the vehicle.
    THierarchy* m_pVehicleHierarchy = nullptr;
    NetPlayer* m_pNetPlayer = nullptr;
    // Filled by network play beside m_pNetPlayer.
    PlayerNetIdentity* m_pNetIdentity = nullptr;
};

// The garage step of a new player record: put the car with this descriptor into the record's garage
// and make its own upgrade block active. Installed by the career code; nothing happens without it.
using TPlayerGarageHook = void (*)(PlayerInfo& player, const TString& descriptor);
void gamedata_SetPlayerGarageHook(TPlayerGarageHook hook);
TPlayerGarageHook gamedata_GetPlayerGarageHook();
