#pragma once
// One track: its names, the descriptor files the level loader builds the world from, the start
// position, lighting and fog. Its id is the base name of its text file, which is also the name of
// its folder under "assets\tracks\".
#include <cstdint>

#include "library/foundation/TString.h"

class TrackInfo
{
public:
    // fileName: "<id>.txt"; the asset manager's searches start in the track's folder from here on.
    explicit TrackInfo(const char* fileName);
    TrackInfo(const TrackInfo&) = delete;
    TrackInfo& operator=(const TrackInfo&) = delete;
    ~TrackInfo() = default;

    void Clear();
    void Read(const char* fileName);

    TString m_Id;
    TString m_Name;
    TString m_Description;
    TString m_TrackSelectMesh;
    int32_t m_iTrackSelectRenderNode;
    TString m_TrackSelectTexture;
    TString m_SplashScreenMesh;
    int32_t m_iSplashScreenRenderNode;
    TString m_SkySphere;
    int32_t m_iSkySphereRenderNode;
    int32_t m_iSkySphereOptimize;
    TString m_WaterMesh;
    int32_t m_iWaterRenderNode;
    float m_fWaterLevel;
    TString m_TextureAnimDescriptor;
    float m_StartPos[3];
    float m_fStartAngle;
    TString m_Palette;
    TString m_RaceLine;
    TString m_RaceLineBM;
    TString m_Segments;
    TString m_RadarDescriptor;
    TString m_DroneDescriptor;
    TString m_PedsDescriptor;
    TString m_AliensDescriptor;
    TString m_ZombiesDescriptor;
    TString m_ArticulatedBridgeDescriptor;
    TString m_SpecialVolumes;
    TString m_SpecialVolumesHeader;
    TString m_AnimatedProps;
    TString m_LightsDescriptor;
    TString m_LevelScript;
    TString m_BreakablesDescriptor;
    TString m_StaticMeshDescriptor;
    TString m_OccluderMesh;
    float m_fAmbientLight;
    int32_t m_iDynLightTrack;
    float m_SunVector[3];
    TString m_HardShadowHie;
    TString m_PhysicsDescriptor;
    TString m_WeatherDescriptor;
    TString m_SpecialVHEnvironments;
    TString m_SpecialVEnvironments;
    TString m_SpecialVSfxEnvironments;
    TString m_PathFollowers;
    TString m_AmbientSounds;
    float m_AmbientLightColour[3];
    float m_SunLightColour[3];
    TString m_MovableObjects;
    TString m_BasePath;
    TString m_SteamNodes;
    int32_t m_iFogTrack;
    float m_FogTrackColour[3];
    float m_fFogTrackDist;
    float m_fFogTrackOffset;
    int32_t m_iFogSky;
    float m_FogSkyColour[3];
    float m_fFogSkyNear;
    float m_fFogSkyFar;
    TString m_RespawnPoints;
    int32_t m_iFlagWaverOn;
    float m_FlagWaverPos[3];
    float m_fFlagWaverAngle;
};
