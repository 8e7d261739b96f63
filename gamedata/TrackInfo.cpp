/*
 * Loads one track's settings from a keyword text file into public members. The constructor goes
 * straight to Read, which resets the members through Clear, takes the id from the file name, moves
 * the asset search to the track's folder and builds a list pairing keywords with member addresses.
 * That list goes to ReadDescriptorFile in one call, so the table in Read is the link between file
 * and object. A new setting needs its member, its default in Clear and its binding in Read.
 */
#include "gamedata/TrackInfo.h"

#include "library/foundation/AssetMgr.h"
#include "library/foundation/Descriptor.h"
#include "library/foundation/FileRoutines.h"
#include "library/foundation/dbg.h"

namespace
{
void Set3(float* v, float x, float y, float z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
}
} // namespace

// The numeric members have no initialisers, so they hold nothing meaningful until Read has called
// Clear.
TrackInfo::TrackInfo(const char* fileName)
{
    Read(fileName);
}

// Resets each member except m_Id, which Read assigns right afterwards. Called on its own, it
// leaves the object with its id but default settings.
void TrackInfo::Clear()
{
    // Walks pointers to the strings, so one list covers them; a string left out would carry over
    // from one track to the next when Read is called again.
    for (TString* s : {&m_Name, &m_Description, &m_TrackSelectMesh, &m_TrackSelectTexture, &m_SplashScreenMesh,
                       &m_SkySphere, &m_WaterMesh, &m_TextureAnimDescriptor, &m_Palette, &m_RaceLine, &m_RaceLineBM,
                       &m_Segments, &m_RadarDescriptor, &m_DroneDescriptor, &m_PedsDescriptor, &m_AliensDescriptor,
                       &m_ZombiesDescriptor, &m_ArticulatedBridgeDescriptor, &m_SpecialVolumes,
                       &m_SpecialVolumesHeader, &m_AnimatedProps, &m_LightsDescriptor, &m_LevelScript,
                       &m_BreakablesDescriptor, &m_StaticMeshDescriptor, &m_OccluderMesh, &m_HardShadowHie,
                       &m_PhysicsDescriptor, &m_WeatherDescriptor, &m_SpecialVHEnvironments, &m_SpecialVEnvironments,
                       &m_SpecialVSfxEnvironments, &m_PathFollowers, &m_AmbientSounds, &m_MovableObjects,
                       &m_BasePath, &m_SteamNodes, &m_RespawnPoints})
        s->Clear();
    m_iTrackSelectRenderNode = 0;
    m_iSplashScreenRenderNode = 0;
    m_iSkySphereRenderNode = 0;
    m_iSkySphereOptimize = 0;
    m_iWaterRenderNode = 0;
    m_fWaterLevel = 0.0f;
    Set3(m_StartPos, 0.0f, 0.0f, 0.0f);
    m_fStartAngle = 0.0f;
    // The non-zero defaults from here on are what a track has where reading the file stores
    // nothing over them.
    m_fAmbientLight = 0.3f;
    m_iDynLightTrack = 0;
    // Not of unit length: (0, -1, -1) measures about 1.414, and nothing here normalises it.
    Set3(m_SunVector, 0.0f, -1.0f, -1.0f);
    Set3(m_AmbientLightColour, 1.0f, 1.0f, 1.0f);
    Set3(m_SunLightColour, 1.0f, 1.0f, 1.0f);
    m_iFogTrack = 0;
    Set3(m_FogTrackColour, 0.48f, 0.53f, 0.8f);
    m_fFogTrackDist = 0.2f;
    m_fFogTrackOffset = 0.0f;
    m_iFogSky = 0;
    Set3(m_FogSkyColour, 0.48f, 0.53f, 0.8f);
    m_fFogSkyNear = 500.0f;
    m_fFogSkyFar = 6000.0f;
    m_iFlagWaverOn = 0;
    Set3(m_FlagWaverPos, 0.0f, 0.0f, 0.0f);
    m_fFlagWaverAngle = 0.0f;
}

void TrackInfo::Read(const char* fileName)
{
    Clear();
    // A null name is treated as an empty one, here and again at the end. For "canyon.txt" the id
    // is "canyon" and the folder "assets\tracks\canyon".
    m_Id = file_GetBaseName(fileName ? fileName : "");
    // The level's files are found in the track's folder first; later loads of the level rely on it,
    // so the search start is left there.
    const TString folder = TString("assets\\tracks\\") + m_Id;
    // The search start belongs to the global asset manager, so a track can't be read before that
    // exists.
    if (!g_pAssetMgr)
        dbg_ThrowError("AssetMgr_PriorityCombined::StartSearchingAt : Asset path not found '%s'\n", folder.c_str());
    g_pAssetMgr->StartSearchingAt(folder.c_str(), true);

    // The two near and far track fog values of old files are read and dropped.
    float droppedNear = 0.0f, droppedFar = 0.0f;
    // The list only gathers pairs of keyword and target; the members keep their defaults until it
    // is handed over below.
    TPtrList b;
    auto str = [&](const char* k, TString* t) { b.Append((new TTokenBinding)->InitString(k, t, 1)); };
    auto num = [&](const char* k, int32_t* t) { b.Append((new TTokenBinding)->InitInt(k, t, 1)); };
    // n is how many floats the target has room for: 1 for a plain float, 3 for an array such as
    // START_POS. It has to match the member's size in the header.
    auto real = [&](const char* k, float* t, int32_t n) { b.Append((new TTokenBinding)->InitFloat(k, t, n)); };
    str("NAME", &m_Name);
    str("DESCRIPTION", &m_Description);
    str("TRACK_SELECT_MESH", &m_TrackSelectMesh);
    num("TRACK_SELECT_RENDER_NODE", &m_iTrackSelectRenderNode);
    str("TRACK_SELECT_TEXTURE", &m_TrackSelectTexture);
    str("SPLASH_SCREEN_MESH", &m_SplashScreenMesh);
    num("SPLASH_SCREEN_RENDER_NODE", &m_iSplashScreenRenderNode);
    str("SKY_SPHERE", &m_SkySphere);
    num("SKY_SPHERE_RENDER_NODE", &m_iSkySphereRenderNode);
    num("SKY_SPHERE_OPTIMIZE", &m_iSkySphereOptimize);
    str("WATER_MESH", &m_WaterMesh);
    num("WATER_RENDER_NODE", &m_iWaterRenderNode);
    real("WATER_LEVEL", &m_fWaterLevel, 1);
    str("TEXTURE_ANIM_DESCRIPTOR", &m_TextureAnimDescriptor);
    real("START_POS", m_StartPos, 3);
    real("START_ANGLE", &m_fStartAngle, 1);
    str("PALETTE", &m_Palette);
    str("RACELINE", &m_RaceLine);
    str("RACELINEBM", &m_RaceLineBM);
    str("SEGMENTS", &m_Segments);
    str("RADAR_DESCRIPTOR", &m_RadarDescriptor);
    str("DRONE_DESCRIPTOR", &m_DroneDescriptor);
    str("PEDS_DESCRIPTOR", &m_PedsDescriptor);
    str("ALIENS_DESCRIPTOR", &m_AliensDescriptor);
    str("ZOMBIES_DESCRIPTOR", &m_ZombiesDescriptor);
    str("ARTICULATED_BRIDGE_DESCRIPTOR", &m_ArticulatedBridgeDescriptor);
    str("SPECIAL_VOLUMES", &m_SpecialVolumes);
    str("SPECIAL_VOLUMES_HEADER", &m_SpecialVolumesHeader);
    str("ANIMATED_PROPS", &m_AnimatedProps);
    str("LIGHTS_DESCRIPTOR", &m_LightsDescriptor);
    str("LEVEL_SCRIPT", &m_LevelScript);
    str("BREAKABLES_DESCRIPTOR", &m_BreakablesDescriptor);
    str("STATIC_MESH_DESCRIPTOR", &m_StaticMeshDescriptor);
    str("OCCLUDER_MESH", &m_OccluderMesh);
    // One float, apart from AMBIENT_LIGHT_COLOUR below, which has room for three.
    real("AMBIENT_LIGHT", &m_fAmbientLight, 1);
    num("DYN_LIGHT_TRACK", &m_iDynLightTrack);
    real("SUN_VECTOR", m_SunVector, 3);
    str("HARDSHADOW_HIE", &m_HardShadowHie);
    str("PHYSICS_DESCRIPTOR", &m_PhysicsDescriptor);
    str("WEATHER_DESCRIPTOR", &m_WeatherDescriptor);
    str("SPECIALV_H_ENVIRONMENTS", &m_SpecialVHEnvironments);
    str("SPECIALV_ENVIRONMENTS", &m_SpecialVEnvironments);
    str("SPECIALV_SFX_ENVIRONMENTS", &m_SpecialVSfxEnvironments);
    str("PATH_FOLLOWERS", &m_PathFollowers);
    str("AMBIENT_SOUNDS", &m_AmbientSounds);
    real("AMBIENT_LIGHT_COLOUR", m_AmbientLightColour, 3);
    real("SUN_LIGHT_COLOUR", m_SunLightColour, 3);
    str("MOVABLE_OBJECTS", &m_MovableObjects);
    str("BASE_PATH", &m_BasePath);
    str("STEAM_NODES", &m_SteamNodes);
    num("FOG_TRACK", &m_iFogTrack);
    real("FOG_TRACK_COLOUR", m_FogTrackColour, 3);
    real("FOG_TRACK_DIST", &m_fFogTrackDist, 1);
    real("FOG_TRACK_OFFSET", &m_fFogTrackOffset, 1);
    real("FOG_TRACK_NEAR", &droppedNear, 1);
    real("FOG_TRACK_FAR", &droppedFar, 1);
    num("FOG_SKY", &m_iFogSky);
    real("FOG_SKY_COLOUR", m_FogSkyColour, 3);
    real("FOG_SKY_NEAR", &m_fFogSkyNear, 1);
    real("FOG_SKY_FAR", &m_fFogSkyFar, 1);
    str("RESPAWN_POINTS", &m_RespawnPoints);
    num("FLAG_WAVER_ON", &m_iFlagWaverOn);
    real("FLAG_WAVER_POS", m_FlagWaverPos, 3);
    real("FLAG_WAVER_ANGLE", &m_fFlagWaverAngle, 1);
    // Comes last because the table must be complete and its targets alive while values are stored,
    // including the two local floats for the dropped fog keywords.
    ReadDescriptorFile(fileName ? fileName : "", b);
}
