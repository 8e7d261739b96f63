#pragma once
// Steam vents: columns of soft puffs that rise along each vent's local Y axis, grow, fade and wander
// sideways, each vent a fixed ring of puffs that restart one after the other for ever. The vents come
// from a track's STEAM_NODES model: one for each transform child of its root. The set takes no part in
// replays, and the game does not step it while one plays back, so the puffs stand still there.
#include <cstdint>
#include <memory>

#include "library/math/MathTypes.h"

class TBuffer;
class TRender;
struct TTextureRecord;

struct SteamPuff
{
    float age;  // negative while it waits for its first start
    float halfSize;
    Vec3 position;
    Vec3 velocity;
};

struct SteamEmitter
{
    int32_t puffCount;
    float cycle;     // one puff's life: puffCount x the interval
    float invCycle;  // 1 / cycle
    float startSize;
    float endSize;
    float alphaScale;  // alpha at age 0
    uint32_t colour;   // its alpha replaced when drawn
    Vec3 velocity;     // a puff's start velocity
    Vec3 position;     // the vent
    std::unique_ptr<SteamPuff[]> puffs;
};

class SteamEmitterSet
{
public:
    static constexpr uint32_t DRAW_STATE = 0x95;
    static constexpr uint32_t VERTEX_FORMAT = 0x49;
    // What a STEAM_NODES vent is: five puffs a second apart that grow from half size 0.05 to 1.5 and
    // rise one unit in their life, fading from alpha 128, white.
    static constexpr int32_t NODE_PUFFS = 5;
    static constexpr float NODE_START_SIZE = 0.05f;
    static constexpr float NODE_END_SIZE = 1.5f;
    static constexpr float NODE_SPEED = 1.0f;
    static constexpr float NODE_INTERVAL = 1.0f;
    static constexpr uint32_t NODE_COLOUR = 0xFFFFFFFFu;
    static constexpr float NODE_ALPHA = 128.0f;

    // The texture through the renderer, when there is one, and room for capacity vents.
    SteamEmitterSet(const char* textureName, int32_t capacity);
    virtual ~SteamEmitterSet();
    SteamEmitterSet(const SteamEmitterSet&) = delete;
    SteamEmitterSet& operator=(const SteamEmitterSet&) = delete;

    // The next vent at the matrix's translation, its puffs rising along the matrix's second row: false,
    // and nothing added, when every slot is taken or the puff count is below 1.
    bool AddEmitter(const Mat34& m, int32_t puffCount, float startSize, float endSize, float speed, float interval,
                    uint32_t colour, float alphaScale);
    // A vent for every transform child of the root node of the model in the buffer, in sibling order.
    // Past the capacity the rest are left out, with one log line naming the model. A model that does
    // not read so is refused as its loader refuses it.
    void LoadSteamNodes(const TBuffer& hierarchy, int32_t rootNode, const char* name);

    // Virtual, so that a stand-in can take the level's set's place.
    virtual void Update(float dt);
    virtual void Draw();

    int32_t GetCount() const { return m_iCount; }
    int32_t GetCapacity() const { return m_iCapacity; }
    const SteamEmitter& GetEmitter(int32_t i) const { return m_pEmitters[i]; }
    TTextureRecord* GetTexture() const { return m_pTexture; }
    // The alpha a puff of the vent is drawn with at its age.
    static uint32_t PuffAlpha(const SteamEmitter& e, float age);

    // The level's one set; null without a level.
    static SteamEmitterSet* s_pInstance;

private:
    TTextureRecord* m_pTexture = nullptr;
    int32_t m_iCount = 0;
    int32_t m_iCapacity;
    std::unique_ptr<SteamEmitter[]> m_pEmitters;
    uint32_t m_Quad[1 + 4 * 6] = {};
};
