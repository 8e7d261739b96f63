#pragma once
// What the career code reads of the layers above it: the game core's switches and clocks, the
// head-up display and the radar, the game camera, the power-ups, network play and the player's car.
// The storage is the database's own, so that gamedata never includes those layers; each fills its
// part when it makes its objects and empties it when they go. Absent by default: no HUD, no radar,
// no camera, no network, clocks at 0, and every vehicle operation does nothing.
#include <cstdint>

#include "library/math/MathTypes.h"

class CarDriver;
class NetPlayer;
class PlayerInfo;
struct TRadarMarker;

// The radar's operations as the checkpoint rules use them.
class TCareerRadar
{
public:
    virtual ~TCareerRadar() = default;
    virtual TRadarMarker* AddMarker(int32_t icon, float size, int32_t a, int32_t b, const Vec3& position,
                                    const Vec3& direction, int32_t c, int32_t d) = 0;
    virtual void RemoveMarker(TRadarMarker* marker) = 0;
    virtual void SetMarkerIcon(TRadarMarker* marker, int32_t icon) = 0;
    virtual void SetMarkerPosition(TRadarMarker* marker, const Vec3& position) = 0;
};

// The operations of a car driver that the player record and the race rules need; the vehicles
// layer installs them (vehicles_InstallCareerVehicleOps).
struct TCareerVehicleOps
{
    // The nine upgrade counters of the car, per category (armour, power, offensive) as upgrades
    // bought (level), slots bought, max slots.
    void (*pfnGetUpgrades)(const CarDriver* vehicle, int32_t out[9]) = nullptr;
    void (*pfnSetUpgrades)(CarDriver* vehicle, const int32_t values[9]) = nullptr;
    bool (*pfnIsWasted)(const CarDriver* vehicle) = nullptr;
    void (*pfnClearWasted)(CarDriver* vehicle) = nullptr;
    // The vehicle's recover operation.
    void (*pfnRecover)(CarDriver* vehicle, int32_t argument) = nullptr;
    bool (*pfnGetPosition)(const CarDriver* vehicle, Vec3* out) = nullptr;
    // The radar marker shows the driver as the target (true) or as normal (false).
    void (*pfnShowAsTarget)(CarDriver* vehicle, bool target) = nullptr;
};

struct TCareerGameValues
{
    // The game core's switches.
    bool bRecoveryDisabled = false;
    bool bFreePurchase = false;
    // The game clock and the race clock, in seconds.
    float fGameClock = 0.0f;
    float fRaceClock = 0.0f;

    // The head-up display; null: none.
    void (*pfnAddTickerMessage)(const char* text) = nullptr;
    void (*pfnAddPopupText)(const char* text) = nullptr;
    void (*pfnAddTimeBonusPopup)(int32_t seconds) = nullptr;
    // The radar; null: none.
    TCareerRadar* pRadar = nullptr;
    // The game camera's look-at mode aimed at a target car; null: no camera.
    void (*pfnCameraLookAt)(CarDriver* target, const Vec3& eye, const Vec3& lookAt) = nullptr;
    // The power-up manager: this player has a free recovery; null: never.
    bool (*pfnFreeRecovery)(PlayerInfo* player) = nullptr;
    // The pedestrian manager exists.
    bool bPedManager = false;

    // Network play: this machine is the server, the score goes to every player, the network cars
    // in order (an empty entry ends the list), and a record's network state is deleted.
    bool bNetServer = false;
    void (*pfnSendScore)(PlayerInfo* player, int32_t points) = nullptr;
    CarDriver* const* ppNetworkCars = nullptr;
    int32_t iNetworkCarCount = 0;
    void (*pfnDeleteNetPlayer)(NetPlayer* record) = nullptr;
    // The network record's last-known position.
    void (*pfnSetNetPosition)(NetPlayer* record, const Vec3& position) = nullptr;

    TCareerVehicleOps vehicle;
};

extern TCareerGameValues g_CareerGameValues;
