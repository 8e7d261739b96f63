#pragma once
// The car descriptor as read from its text: an optional keyword header, then positional values. The
// reader refuses what the car could not be built from (the fatal error names the descriptor); the
// construction of the car turns the record into bodies, wheels and probes.
#include <cstdint>
#include <vector>

#include "library/car/TCarSkins.h"
#include "library/car/TCarWheel.h"
#include "library/foundation/TString.h"

constexpr int32_t CAR_MAX_FIRE_NODES = 4;
// The drivers keep spike wear for this many wheels.
constexpr int32_t CAR_MAX_WHEELS = 14;
constexpr int32_t CAR_CURVE_COUNT = 8;

struct TCarDescriptor;

// The model hierarchy as the reader needs it: loaded once its name and the skins are known, then
// asked about the nodes the descriptor names.
class TCarNodeSource
{
public:
    virtual ~TCarNodeSource() = default;
    virtual void OnHierarchy(const TCarDescriptor& descriptor) = 0;
    virtual int32_t NodeCount() const = 0;
    virtual bool IsMatrixNode(int32_t node) const = 0;
};

struct TCarDescriptor
{
    // Reads the named asset in place of this record's contents.
    void Read(const char* fileName, TCarNodeSource& nodes);

    // Header.
    bool m_bHoverAllowed = false;
    bool m_bSpikesAllowed = false;
    bool m_bCustomSteering = false;
    // Radians at standstill.
    float m_SteerMax = 1.0f;
    float m_SteerSpeedDep = 1.0f;
    // Exhaust nodes, -1 when none.
    int32_t m_SmokeNodes[2] = {-1, -1};
    int32_t m_FlameNodes[2] = {-1, -1};

    TString m_SkinFile;
    TCarSkinList m_Skins;
    TString m_HierarchyFile;
    TString m_DefinesFile;
    TString m_BodyFile;
    TString m_DamageFile;
    // "NONE" for no sound.
    TString m_HornSound;
    TString m_EngineSound;

    TString m_BrakeLightTexture;
    // Corners (u, v) and (u, v) of the sprite's part of the texture.
    float m_BrakeLightRect[4] = {};
    float m_BrakeLightSize = 0.0f;
    std::vector<int32_t> m_BrakeLightNodes;
    std::vector<int32_t> m_DoorNodes;
    std::vector<int32_t> m_BonnetNodes;
    int32_t m_BodyNode = -1;
    std::vector<int32_t> m_FireNodes;

    // Reverse, neutral (0), then the forward gears.
    std::vector<float> m_GearRatios;
    float m_FinalDrive = 0.0f;
    // Read and kept, in descriptor order; nothing uses them.
    float m_EngineReals[3] = {};
    // rad/s.
    float m_IdleSpeed = 0.0f;
    TString m_CurveFiles[CAR_CURVE_COUNT];

    float m_WheelWidth = 0.0f;
    std::vector<TCarWheel> m_Wheels;
};
