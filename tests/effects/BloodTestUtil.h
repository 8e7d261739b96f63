#pragma once
// What the explosion, chunk and blood tests share: a folder of description assets on the asset
// manager, pedestrians that note what is asked of them, and a sound front that hears the 3D plays.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ai/PedManager.h"
#include "library/foundation/AssetMgr.h"
#include "library/sound/SoundMessages.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/TempDir.h"

namespace fxtest
{
// Description assets written into a folder of the test's own, mounted as the game's assets.
class DescriptionFolder
{
public:
    explicit DescriptionFolder(const std::string& tag) : m_Dir(tag) {}
    ~DescriptionFolder() { AssetMgr_Destroy(); }
    DescriptionFolder(const DescriptionFolder&) = delete;
    DescriptionFolder& operator=(const DescriptionFolder&) = delete;

    // The file goes into "assets/stuff", and the manager is mounted again over the folder.
    bool Put(const std::string& name, const std::string& text)
    {
        m_Dir.Write("assets/stuff/" + name, text);
        return MountAssetFolder(m_Dir.Path());
    }
    bool MountEmpty()
    {
        m_Dir.MakeDir("assets");
        return MountAssetFolder(m_Dir.Path());
    }

private:
    TempDir m_Dir;
};

// A pedestrian standing at a point; it notes every state it is sent to.
class StandingPed : public Pedestrian
{
public:
    explicit StandingPed(const Vec3& at) { m_ModelFrame.pos = at; }
    void SetState(int32_t state, bool force) override { states.push_back({state, force}); }
    struct Request
    {
        int32_t state;
        bool force;
    };
    std::vector<Request> states;
};

class PedCrowd : public PedManager
{
public:
    StandingPed& Add(const Vec3& at)
    {
        peds.push_back(std::make_unique<StandingPed>(at));
        return *peds.back();
    }
    int32_t NumPeds() const override { return int32_t(peds.size()); }
    Pedestrian* GetPed(int32_t index) const override
    {
        return index >= 0 && index < NumPeds() ? peds[size_t(index)].get() : nullptr;
    }
    bool GetBodyPart(uint32_t body, int32_t node, TPedBodyPart* out) const override
    {
        for (const Body& b : bodies)
            if (b.id == body && node >= 0 && node < int32_t(b.parts.size()))
            {
                *out = b.parts[size_t(node)];
                return true;
            }
        return false;
    }

    struct Body
    {
        uint32_t id;
        std::vector<TPedBodyPart> parts;
    };
    std::vector<std::unique_ptr<StandingPed>> peds;
    std::vector<Body> bodies;
};

// Every 3D play while installed; samples are found by a number of their own.
class HeardSounds
{
public:
    struct Play
    {
        int32_t sample;
        float volume;
        uint32_t message;
        Vec3 position;
        bool moving;
        float pitch;
        int32_t handle;
    };

    HeardSounds()
    {
        s_pCurrent = this;
        TSoundFront front;
        front.pfnFindSample = [](const char* name) {
            s_pCurrent->looked.push_back(name);
            return int32_t(40 + s_pCurrent->looked.size());
        };
        front.pfnMsg3D = [](int32_t sample, float volume, uint32_t message, const float* position,
                            const float* velocity, float pitch, int32_t handle) {
            const Vec3 at = position ? Vec3{position[0], position[1], position[2]} : Vec3{0, 0, 0};
            s_pCurrent->plays.push_back({sample, volume, message, at, velocity != nullptr, pitch, handle});
            return int32_t(s_pCurrent->plays.size());
        };
        Sound_SetFront(&front);
    }
    ~HeardSounds()
    {
        Sound_SetFront(nullptr);
        s_pCurrent = nullptr;
    }
    HeardSounds(const HeardSounds&) = delete;
    HeardSounds& operator=(const HeardSounds&) = delete;

    std::vector<std::string> looked;
    std::vector<Play> plays;

private:
    static inline HeardSounds* s_pCurrent = nullptr;
};
}  // namespace fxtest
