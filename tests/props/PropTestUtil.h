#pragma once
// The props' test world: a model of two transform nodes (node 0, the pivot, at (2, 0, 1); node 1 one
// unit above it), square floors as collision meshes, an open straight path of 50 units and a closed
// square path of 100.6, a replay stream, and a sound front that hears every message.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/foundation/TReplayStream.h"
#include "library/math/SplineLinear.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/SplineHierarchy.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundMessages.h"
#include "tests/common/TempDir.h"
#include "tests/dynamics/DynamicsTestUtil.h"

namespace proptest
{
const Vec3 kPivot{2.0f, 0.0f, 1.0f};
constexpr float kStep = 0.04f;
constexpr float kPi = 3.14159265358979f;

struct SoundMsg
{
    int32_t sample;
    float volume;
    uint32_t message;
    Vec3 position;
    int32_t handle;
};

inline std::vector<SoundMsg>& Heard()
{
    static std::vector<SoundMsg> s_Heard;
    return s_Heard;
}

// Samples the tests name: BELL 5, HUM 7, DOOR 9, A to D 11 to 14; others are not in the table (-3).
inline int32_t FindSample(const char* name)
{
    const std::string n = name;
    if (n == "BELL")
        return 5;
    if (n == "HUM")
        return 7;
    if (n == "DOOR")
        return 9;
    if (n.size() == 1 && n[0] >= 'A' && n[0] <= 'D')
        return 11 + (n[0] - 'A');
    return -3;
}

// A play answers a new handle (100 upwards) or the one it was given.
inline int32_t Msg3D(int32_t sample, float volume, uint32_t message, const float* position, const float*, float,
                     int32_t handle)
{
    const Vec3 at = position ? Vec3{position[0], position[1], position[2]} : Vec3{0, 0, 0};
    Heard().push_back(SoundMsg{sample, volume, message, at, handle});
    if (message == 1 && handle < 0)
        return 100 + int32_t(Heard().size());
    return handle;
}

inline Mat34 Translation(float x, float y, float z)
{
    Mat34 m;
    m.SetIdentity();
    m.pos = Vec3{x, y, z};
    return m;
}

class PropWorld
{
public:
    PropWorld()
        : m_Env("bkn_props_env"), m_GameEnv("BKN_GAME_DIR", m_Env.Path().c_str()),
          m_UserEnv("BKN_USER_DIR", m_Env.Path().c_str()), m_Assets(std::make_unique<dyntest::AssetFolder>())
    {
        spline_UseHierarchies();
        Heard().clear();
        static const TSoundFront s_Front{&FindSample, nullptr, &Msg3D};
        Sound_SetFront(&s_Front);
        m_pStream = std::make_unique<TReplayStream>(1u << 20);
        g_pReplayStream = m_pStream.get();

        THieWriteDesc model;
        model.matrices = {{Translation(kPivot.x, kPivot.y, kPivot.z), ""}, {Translation(0.0f, 1.0f, 0.0f), ""}};
        model.nodes = {{HNODE_TRANSFORM, 0, 1, -1}, {HNODE_TRANSFORM, 1, -1, -1}};
        Add("prop.hie", hie_WriteDescriptor(model));
        Floor("floor", 2.0f, 0.0f);
        Path("line", {{0, 0, 0}, {50, 0, 0}});
        const float side = 100.6f / 4.0f;
        Path("loop", {{0, 0, 0}, {side, 0, 0}, {side, 0, side}, {0, 0, side}});
        Path("tiny", {{0, 0, 0}, {0.5f, 0, 0}});
    }
    ~PropWorld()
    {
        g_pReplayStream = nullptr;
        Sound_SetFront(nullptr);
        spline_RemoveHierarchies();
    }
    PropWorld(const PropWorld&) = delete;
    PropWorld& operator=(const PropWorld&) = delete;

    void Add(const std::string& name, const std::string& text) { m_Assets->Add(name, text); }
    // "<name>_col.txt" naming "<name>.col": a square of half size s at height y, facing up.
    void Floor(const std::string& name, float s, float y)
    {
        m_Assets->Add(name + ".col", coltest::FloorSpec(s, y).Asset().b);
        Add(name + "_col.txt", "\"" + name + ".col\"\n");
    }
    // "<name>.hie": one line set of the points under an identity transform.
    void Path(const std::string& name, const std::vector<Vec3>& points)
    {
        std::vector<uint8_t> lins;
        SplineLinear_WriteLins(lins, name.c_str(), points.data(), int32_t(points.size()));
        m_Assets->Add(name + ".lins", lins);
        THieWriteDesc path;
        path.lineSetCount = 1;
        path.lineSetNames = {name + ".lins"};
        path.matrices = {{Translation(0, 0, 0), ""}};
        path.nodes = {{HNODE_TRANSFORM, 0, 1, -1}, {HNODE_LINESET, 0, -1, -1}};
        Add(name + ".hie", hie_WriteDescriptor(path));
    }

    TReplayStream& Stream() { return *m_pStream; }

private:
    TempDir m_Env;
    ScopedEnv m_GameEnv;
    ScopedEnv m_UserEnv;
    std::unique_ptr<dyntest::AssetFolder> m_Assets;
    std::unique_ptr<TReplayStream> m_pStream;
};

using ::ErrorOf;

inline float AngleBetween(const Quat& a, const Quat& b)
{
    const float d = std::fabs(quat_Dot(a, b));
    return 2.0f * std::acos(d > 1.0f ? 1.0f : d);
}
}  // namespace proptest
