#pragma once
// What the game core offers the console commands on the loaded level: the render, memory, network
// and fog reports as text, the fog setters of the current track, the rebuild of the articulated
// bridges and the change of the player's car.
#include <cstdint>

#include "library/foundation/TString.h"

namespace kzGame
{
// --- fog of the current track: without a track nothing changes ----------------------------------
void SetSkyFog(int32_t on);
void SetSkyFogColour(float r, float g, float b);
void SetSkyFogRange(float nearDistance, float farDistance);
void SetTrackFog(int32_t on);
void SetTrackFogColour(float r, float g, float b);
void SetTrackFogDist(float fraction);
void SetTrackFogOffset(float distance);

// --- reports --------------------------------------------------------------------------------------
// The track's fog settings in the form of its own key lines; an error text without a track.
TString GetFogInfo();
// The network manager's counters since the last report (taken and reset), their rates over the time
// since then and the smoothed rates, the guaranteed-message counters and the queue sizes.
TString GetNetStats();
TString GetMemoryStats();
TString GetRenderStats();
TString GetPacketDropWarning();
// Nothing to dump in this build: false.
bool DumpDynamicStats();
// The three figures the network report keeps between calls: the time of the last report and the
// smoothed sent and received rates.
struct TNetStatsHistory
{
    float fLastTime = 0.0f;
    float fSmoothedSent = 0.0f;
    float fSmoothedReceived = 0.0f;
};
inline TNetStatsHistory s_NetStatsHistory;

// --- level tweaks ---------------------------------------------------------------------------------
// The bridges deleted and built again from the track's ARTICULATED_BRIDGE_DESCRIPTOR (none when it is
// empty); without a track the level is left without bridges.
void ReloadBridges();
// The local player's car replaced by the database's car of that descriptor file name, in game with a
// local car only: true when it is driven now (also when it was already), false otherwise.
bool ChangePlayerCar(const char* descriptorName);
}  // namespace kzGame
