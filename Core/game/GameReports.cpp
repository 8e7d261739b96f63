// The game core's reports and level tweaks for the console commands.
#include "Core/game/GameReports.h"

#include <string>

#include "Core/game/ConsoleArgs.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/NetManager.h"
#include "ai/ArticulatedBridge.h"
#include "ai/TAIPathFinder.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceRoster.h"
#include "gamedata/TrackInfo.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/tmr.h"
#include "library/render/TRender.h"
#include "library/tnet/TNet.h"
#include "vehicles/HumanDriver.h"

namespace kzGame
{
namespace
{
// The frame render reads these fields every frame, so a change shows on the next one.
TrackInfo* Track()
{
    // Read afresh at each call, so the callers follow a change of track without holding a pointer
    // of their own.
    return s_pTrack;
}

// The parameter is a reference to an array of exactly three floats, so a bare pointer or an array
// of another length does not compile. The components are stored as given, without clamping.
void SetColour(float (&colour)[3], float r, float g, float b)
{
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
}
}  // namespace

void SetSkyFog(int32_t on)
{
    // The pointer lives only inside the condition, which is also its null test; the other setters
    // use the same form.
    if (TrackInfo* track = Track())
        track->m_iFogSky = on;
}

void SetSkyFogColour(float r, float g, float b)
{
    if (TrackInfo* track = Track())
        SetColour(track->m_FogSkyColour, r, g, b);
}

void SetSkyFogRange(float nearDistance, float farDistance)
{
    if (TrackInfo* track = Track())
    {
        // Both distances are stored as they come: nothing here orders them or limits their range.
        track->m_fFogSkyNear = nearDistance;
        track->m_fFogSkyFar = farDistance;
    }
}

void SetTrackFog(int32_t on)
{
    if (TrackInfo* track = Track())
        track->m_iFogTrack = on;
}

void SetTrackFogColour(float r, float g, float b)
{
    if (TrackInfo* track = Track())
        SetColour(track->m_FogTrackColour, r, g, b);
}

void SetTrackFogDist(float fraction)
{
    if (TrackInfo* track = Track())
        track->m_fFogTrackDist = fraction;
}

void SetTrackFogOffset(float distance)
{
    if (TrackInfo* track = Track())
        track->m_fFogTrackOffset = distance;
}

TString GetFogInfo()
{
    const TrackInfo* track = Track();
    if (track == nullptr)
        return "Error GetFogInfo(): No track loaded\n";
    TString text = "Sky Fog Settings:\n";
    text.Append(TString::Format("FOG_SKY        %d\n", int(track->m_iFogSky)));
    // The details follow only while the switch is nonzero; with the fog off this section is the
    // single line FOG_SKY 0. The track fog below works the same way.
    if (track->m_iFogSky)
    {
        text.Append(TString::Format("FOG_SKY_COLOUR %.2f %.2f %.2f\n", double(track->m_FogSkyColour[0]),
                                    double(track->m_FogSkyColour[1]), double(track->m_FogSkyColour[2])));
        text.Append(TString::Format("FOG_SKY_NEAR   %.2f\n", double(track->m_fFogSkyNear)));
        text.Append(TString::Format("FOG_SKY_FAR    %.2f\n", double(track->m_fFogSkyFar)));
    }
    text.Append("\nTrack Fog Settings\n");
    text.Append(TString::Format("FOG_TRACK        %d\n", int(track->m_iFogTrack)));
    if (track->m_iFogTrack)
    {
        text.Append(TString::Format("FOG_TRACK_COLOUR %.2f %.2f %.2f\n", double(track->m_FogTrackColour[0]),
                                    double(track->m_FogTrackColour[1]), double(track->m_FogTrackColour[2])));
        text.Append(TString::Format("FOG_TRACK_DIST   %.2f\n", double(track->m_fFogTrackDist)));
        text.Append(TString::Format("FOG_TRACK_OFFSET %.2f\n", double(track->m_fFogTrackOffset)));
    }
    return text;
}

TString GetNetStats()
{
    NetManager* net = g_pNetManager;
    // Without a manager both stay zero and the report still runs, so the smoothed rates decay and
    // the time moves on.
    int32_t sent = 0, received = 0;
    if (net != nullptr)
    {
        // Read before the reset, so each byte is reported once. A second caller would take its
        // share of the bytes away from the first.
        sent = net->m_iBytesSent;
        received = net->m_iBytesReceived;
        net->m_iBytesSent = 0;
        net->m_iBytesReceived = 0;
    }
    TNetStatsHistory& h = s_NetStatsHistory;
    const float now = float(tmr_GetTime());
    const float dt = now - h.fLastTime;
    float sentRate = 0.0f, receivedRate = 0.0f;
    // Two reports at the same clock reading give no interval to divide by: the rates print as zero
    // and the smoothed values stay as they were.
    if (dt != 0.0f)
    {
        sentRate = float(sent) / dt;
        // The new rate weighs 1 part in 51. From 0, a steady rate of 5100 gives 5100 / 51 = 100,
        // then (5100 + 5000) / 51, about 198. The weight is per call, not per second, so how fast
        // it settles depends on how often the report is asked for.
        h.fSmoothedSent = (sentRate + 50.0f * h.fSmoothedSent) / 51.0f;
        receivedRate = float(received) / dt;
        h.fSmoothedReceived = (receivedRate + 50.0f * h.fSmoothedReceived) / 51.0f;
    }
    h.fLastTime = now;
    // The lastFrame figures are the bytes since the previous call, which is one frame only when
    // the report is asked for every frame. The guaranteed and queue figures are read without being
    // reset.
    return TString::Format(
        "Net Stats (Smoothed):\t\t\nSent lastFrame\t:\t%d\t\t\nRcvd lastFrame\t:\t%d\t\t\nSent per sec\t:\t%0.0f\t\n"
        "\t\t\t\t\t(%0.0f)\t\nRcvd per sec\t:\t%0.0f\t\n\t\t\t\t\t(%0.0f)\t\nGuaranteed stats:\t\t\t\n\tsent\t\t:\t%d\t\t\n"
        "\trcvd\t\t:\t%d\t\t\n\tresent\t\t:\t%d\t\t\n\takd resent\t:\t%d\t\t\nSendQueueNumBytes:(%0.3f)\t\n"
        "SendQueueNumMsgs:(%0.3f)\t\nRecvQueueNumBytes:(%0.3f)\t\nRecvQueueNumMsgs:(%0.3f)\t\n",
        int(sent), int(received), double(sentRate), double(h.fSmoothedSent), double(receivedRate),
        double(h.fSmoothedReceived), net != nullptr ? int(net->m_iGuaranteedSent) : 0,
        net != nullptr ? int(net->m_iGuaranteedReceived) : 0, net != nullptr ? int(net->m_iResent) : 0,
        net != nullptr ? int(net->m_iResendRequests) : 0, net != nullptr ? double(net->m_fSendQueueBytes) : 0.0,
        net != nullptr ? double(net->m_fSendQueueMessages) : 0.0,
        net != nullptr ? double(net->m_fReceiveQueueBytes) : 0.0,
        net != nullptr ? double(net->m_fReceiveQueueMessages) : 0.0);
}

TString GetMemoryStats()
{
    TString text = "no memory stats in release build";
    if (s_pRaceRoster != nullptr)
    {
        const TAISearchStoreStats nodes = ai_SearchStoreStats();
        const int32_t chunks = nodes.chunks;
        const int32_t size = int32_t(nodes.chunkBytes);
        // Multiplied in 64 bits and then narrowed to int for %d: 3 chunks of 65536 bytes print a
        // total of 196608.
        text.Append(TString::Format("\nAIFindPath: numChunks: %d  chunkSz: %d  total: %d\n", int(chunks), int(size),
                                    int(int64_t(chunks) * size)));
    }
    return text;
}

TString GetRenderStats()
{
    // Zeroed first, so without a renderer the report prints zeros instead of indeterminate values.
    TRenderStats stats{};
    int32_t textures = 0;
    if (g_pRender != nullptr)
    {
        stats = g_pRender->GetStats();
        // The textures are counted by walking all the slots; one with a null record does not
        // count.
        for (int32_t slot = 0; slot < RENDER_TEXTURE_SLOTS; ++slot)
            if (g_pRender->GetTextureRecordBySlot(slot) != nullptr)
                ++textures;
    }
    // Each texture is one surface here; their memory is the device's and not counted.
    return TString::Format("TexCount: %d   TexSurfaces: %d   TexMem: %d\nPolys Processed: %10d\nPolys Drawn    : %10d "
                           "(%d Triangles)\nPolys Clipped  : %10d\nPolys Rejected : %10d\nMeshes Culled  : %10d\n"
                           "Occluders Enabled (visible): %10d\n",
                           int(textures), int(textures), 0, int(stats.polygonsSubmitted), int(stats.polygonsPassed),
                           int(stats.trianglesEmitted), int(stats.polygonsClipped), int(stats.polygonsRejected),
                           int(stats.meshesCulled), int(stats.occludersActive));
}

TString GetPacketDropWarning()
{
    // The text is built whatever the count, even zero, so the caller decides when to show it.
    return TString::Format("WARNING:\nPackets are being dropped randomly\nPackets dropped %d\n",
                           int(g_TNetSwitches.nDroppedPackets));
}

bool DumpDynamicStats()
{
    return false;
}

void ReloadBridges()
{
    delete s_pBridges;
    // Cleared before anything can return early, so nobody finds the deleted list through the
    // global.
    s_pBridges = nullptr;
    const TrackInfo* track = Track();
    if (track == nullptr || track->m_ArticulatedBridgeDescriptor.IsEmpty())
        return;
    // The bridge folder is searched only while the list is built; the pop below pairs with this
    // push and has the same null test.
    if (g_pAssetMgr != nullptr)
        g_pAssetMgr->PushSearchState(), g_pAssetMgr->StartSearchingAt("assets\\movableobjects", true);
    s_pBridges = new ArticulatedBridgeList(track->m_ArticulatedBridgeDescriptor.c_str());
    if (g_pAssetMgr != nullptr)
        g_pAssetMgr->PopSearchState();
}

// A swap with a way back: the old car stays alive in a local pointer until the new one stands, and
// is deleted last.
bool ChangePlayerCar(const char* descriptorName)
{
    PlayerInfo* player = s_pLocalPlayer;
    HumanDriver* old = s_pLocalCar;
    if (s_iGameState != GAMESTATE_INGAME || old == nullptr || player == nullptr || descriptorName == nullptr)
        return false;
    const CarInfo* current = player->m_pCarInfo;
    // A player without a resolved car record is looked up by car name, so the comparison below
    // still works.
    if (current == nullptr && g_pBleakDB != nullptr)
        current = g_pBleakDB->FindCar(player->m_CarName.c_str(), true);
    // Already driving that car counts as success, and nothing is reloaded.
    if (current != nullptr && console_args::SameWord(current->m_Descriptor.c_str(), descriptorName))
        return true;
    if (g_pAssetMgr == nullptr || !g_pAssetMgr->Exists(descriptorName) || g_pBleakDB == nullptr)
        return false;
    CarInfo* car = g_pBleakDB->FindCar(descriptorName, false);
    if (car == nullptr)
        return false;
    // Kept as it was, possibly null, rather than the record found by name above, so a rollback
    // restores the exact state.
    CarInfo* oldInfo = player->m_pCarInfo;
    player->m_pCarInfo = car;
    // Emptied so that a null after LoadCars tells that no car was made.
    s_pLocalCar = nullptr;
    try
    {
        LoadCars();
    }
    catch (...)
    {
        // The old car drives on when the new one does not load.
        delete s_pLocalCar;
        // Whatever was partly built is gone by now; the old car, its record and the player's
        // vehicle pointer go back before the exception reaches the caller.
        s_pLocalCar = old;
        player->m_pCarInfo = oldInfo;
        player->m_pVehicle = old;
        throw;
    }
    if (s_pLocalCar == nullptr)
    {
        s_pLocalCar = old;
        player->m_pCarInfo = oldInfo;
        return false;
    }
    // The name changes only after success, so it keeps matching the car that is driven.
    player->m_CarName = car->m_Name;
    // Done while the old car still exists, ahead of its deletion.
    if (s_pRaceRoster != nullptr)
        s_pRaceRoster->RetargetOpponents();
    delete old;
    return true;
}
}  // namespace kzGame
