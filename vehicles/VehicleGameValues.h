#pragma once
// What the drivers read of the game core: the radar, the head-up display, the current camera, the
// renderer choice, the local player's driver, the computer opponents and the network cars. The
// storage is the drivers' own, so that vehicles never includes the game core; the game core fills it
// when it makes these objects and empties it when they go. Absent by default: no radar, no HUD, no
// local driver, no opponents.
#include <cstdint>

#include "library/math/MathTypes.h"

class CarDriver;
class PlayerInfo;
class TInputControl;
class TInputManager;
class TFont;
class TFrame;
struct TRadarMarker;

// The radar's marker operations, as the drivers use them.
class TVehicleRadar
{
public:
    virtual ~TVehicleRadar() = default;
    virtual TRadarMarker* AddMarker(int32_t icon, uint32_t colour, float size, bool trail) = 0;
    virtual void RemoveMarker(TRadarMarker* marker) = 0;
    virtual void SetMarkerIcon(TRadarMarker* marker, int32_t icon) = 0;
    virtual void SetMarkerFlags(TRadarMarker* marker, uint32_t flags) = 0;
    virtual void SetMarkerPosition(TRadarMarker* marker, const Vec3& position, const Vec3& direction) = 0;
};

// The camera mode that shows the cockpit.
constexpr int32_t VEHICLE_CAMERA_COCKPIT = 17;
// The game core's state while a level is being played.
constexpr int32_t VEHICLE_GAME_STATE_IN_GAME = 7;

struct TVehicleGameValues
{
    TVehicleRadar* pRadar = nullptr;
    // The HUD: whether it exists, whether it shows the names over the cars, and its font.
    bool bHud = false;
    bool bHudShowNames = false;
    TFont* pHudFont = nullptr;
    // The current camera's mode; -1 without a camera.
    int32_t iCameraMode = -1;
    // The current camera's frame (its position and near clip) and where it keeps its cockpit eye and
    // look-at offsets in car space, which the cockpit fills on entering; null without a camera.
    TFrame* pCameraFrame = nullptr;
    Vec3* pCameraCockpitEye = nullptr;
    Vec3* pCameraCockpitLookAt = nullptr;
    // The developer switch that places the cockpit model by keys, the free camera while it is the
    // active view (else null), and whether one of its controls (COCKPIT_EDIT_...) is held.
    bool bCockpitPlacement = false;
    TFrame* pActiveFreeCamera = nullptr;
    bool (*pfnFreeCameraControlHeld)(int32_t control) = nullptr;
    // The hardware renderer is the selected one, and the game option of lights and shadows is on.
    bool bHardwareRenderer = false;
    bool bShadowsOption = false;

    CarDriver* pLocalDriver = nullptr;
    // Head of the computer opponents' chain (linked through CarDriver::m_pNextOpponent).
    CarDriver* pFirstOpponent = nullptr;
    // The network cars, in order; an empty entry ends the list.
    CarDriver* const* ppNetworkCars = nullptr;
    int32_t iNetworkCarCount = 0;
    // The network game shows the other players on the radar; it displays each player's lag.
    bool bNetworkRadarShowsOthers = false;
    bool bShowLag = false;
    // A computer opponent still in play (not retired from the race); null: every one is.
    bool (*pfnOpponentInPlay)(const CarDriver* driver) = nullptr;
    // A player's network lag in seconds; null: 0.
    float (*pfnPlayerLag)(const PlayerInfo* player) = nullptr;

    // The one input object (mouse-look deltas, mouse axes); null before the game controls exist.
    TInputManager* pInputManager = nullptr;
    // The current race allows the cockpit view; true without a race.
    bool bCockpitViewAllowed = true;
    // The game core's state (VEHICLE_GAME_STATE_IN_GAME while playing); 0 before any.
    int32_t iGameState = 0;
    // The view is the free camera, and where that camera is.
    bool bFreeCamera = false;
    Pose freeCameraPose{};
    // A wasted car may still be driven (with the game option that allows it); repairs are switched off.
    bool bWastedDriving = true;
    bool bRepairsDisabled = false;
    // The game core's recover action; null: there is none.
    TInputControl* pRecoverControl = nullptr;
    // What the network game allows its players.
    bool bNetworkAllowsRecovery = false;
    bool bNetworkAllowsRepairs = true;
    // Tells the peers that this record's car recovers; null outside network play.
    void (*pfnSendRecover)(PlayerInfo* player) = nullptr;
    // The HUD's popup and ticker texts; null: no HUD to show them.
    void (*pfnAddPopupText)(const char* text) = nullptr;
    void (*pfnAddTickerMessage)(const char* text) = nullptr;
    // The game camera's snap behind its target, installed with the camera; null without one.
    void (*pfnSnapCameraBehindTarget)() = nullptr;
};

extern TVehicleGameValues g_VehicleGameValues;
