/*
 * Keeps a fixed array of vents, each owning an array of puffs that is allocated once and recycled.
 * AddEmitter and LoadSteamNodes fill the array from the front, Update ages, moves and restarts the
 * puffs, and Draw shows those whose age is no longer negative. One quad buffer serves all puffs:
 * the constructor writes its texture coordinates, and Draw rewrites positions and colour for each
 * puff.
 */
#include "effects/SteamEmitterSet.h"

#include <cmath>

#include "effects/EmitterDraw.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/dbg.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"

SteamEmitterSet* SteamEmitterSet::s_pInstance = nullptr;

namespace
{
// Each frame a puff's velocity wanders by up to this much on x and z, and a restarting puff leaves
// from up to this far off its vent.
constexpr float WANDER = 0.04f;
// The quad shows the first quarter cell of the texture.
constexpr float CELL = 0.25f;

float Wander()
{
    return emitter_Uniform() * 2.0f * WANDER - WANDER;
}
}  // namespace

// The array's size is read from m_iCapacity, which works because that member is declared before
// m_pEmitters and so is initialised first. A negative capacity becomes 0, and AddEmitter then
// refuses every vent.
SteamEmitterSet::SteamEmitterSet(const char* textureName, int32_t capacity)
    : m_iCapacity(capacity > 0 ? capacity : 0), m_pEmitters(std::make_unique<SteamEmitter[]>(size_t(m_iCapacity)))
{
    if (g_pRender)
        m_pTexture = g_pRender->LoadTexture(textureName);
    m_Quad[0] = 4;
    const float uv[4][2] = {{0.0f, 0.0f}, {0.0f, CELL}, {CELL, CELL}, {CELL, 0.0f}};
    for (int k = 0; k < 4; ++k)
    {
        // A vertex takes six words after the count: x, y, z, colour, u, v. Its texture pair is
        // therefore four words in, at words 11 and 12 for k = 1, and Draw must leave those words
        // alone.
        uint32_t* out = m_Quad + 1 + 6 * k + 4;
        rnd_PutFloat(out, uv[k][0]);
        rnd_PutFloat(out, uv[k][1]);
    }
}

SteamEmitterSet::~SteamEmitterSet()
{
    if (g_pRender && m_pTexture)
        g_pRender->ReleaseTexture(m_pTexture);
}

bool SteamEmitterSet::AddEmitter(const Mat34& m, int32_t puffCount, float startSize, float endSize, float speed,
                                 float interval, uint32_t colour, float alphaScale)
{
    if (m_iCount >= m_iCapacity || puffCount < 1)
        return false;
    SteamEmitter& e = m_pEmitters[size_t(m_iCount)];
    e.puffCount = puffCount;
    // The interval must not be 0, as the cycle is divided by below. Five puffs at interval 1 give
    // a cycle of 5 and an inverse of 0.2, so speed 1 becomes 0.2 units a second: one unit over a
    // life.
    e.cycle = float(puffCount) * interval;
    e.invCycle = 1.0f / e.cycle;
    e.startSize = startSize;
    e.endSize = endSize;
    e.alphaScale = alphaScale;
    e.colour = colour;
    e.velocity = m.rot.Row(1) * (speed / e.cycle);
    e.position = m.pos;
    e.puffs = std::make_unique<SteamPuff[]>(size_t(puffCount));
    // Negative ages stagger the starts: with interval 1 the puffs begin at 0, -1, -2, -3 and -4,
    // and so come out one second apart.
    for (int32_t i = 0; i < puffCount; ++i)
        e.puffs[size_t(i)] = SteamPuff{-float(i) * interval, startSize, e.position, e.velocity};
    ++m_iCount;
    return true;
}

void SteamEmitterSet::LoadSteamNodes(const TBuffer& hierarchy, int32_t rootNode, const char* name)
{
    THierarchy model(hierarchy);
    THierarchyNode* root = model.GetNode(rootNode);
    if (!root)
        return;
    int32_t left = 0;
    // The walk goes on when the set is full, so that the vents left out can be counted. NODE_PUFFS
    // is above 0, so a refusal here can mean nothing but a full set.
    for (THierarchyNode* child = root->m_pFirstChild; child; child = child->m_pNextSibling)
    {
        if (child->m_uKind != HNODE_TRANSFORM)
            continue;
        Mat34 m;
        // The node's index is its distance from the start of the model's node array.
        model.GetNodeMatrix(&m, int32_t(child - model.m_pNodes));
        if (!AddEmitter(m, NODE_PUFFS, NODE_START_SIZE, NODE_END_SIZE, NODE_SPEED, NODE_INTERVAL, NODE_COLOUR,
                        NODE_ALPHA))
            ++left;
    }
    if (left > 0)
        dbg_Printf("Steam nodes <%s>: %d vent(s) past the %d the level holds are left out\n", name ? name : "",
                   int(left), int(m_iCapacity));
}

void SteamEmitterSet::Update(float dt)
{
    for (int32_t k = 0; k < m_iCount; ++k)
    {
        SteamEmitter& e = m_pEmitters[size_t(k)];
        for (int32_t i = 0; i < e.puffCount; ++i)
        {
            SteamPuff& p = e.puffs[size_t(i)];
            p.age += dt;
            if (p.age >= e.cycle)
            {
                // The overshoot is dropped: a puff that reaches 5.02 of 5 restarts at 0. It then
                // passes the test below in the same frame, which gives it back its start size
                // before it is drawn.
                p.age = 0.0f;
                const float dz = Wander();
                const float dx = Wander();
                p.position = e.position + Vec3{dx, 0.0f, dz};
                p.velocity = e.velocity;
            }
            if (p.age >= 0.0f)
            {
                // Grows linearly with age: from 0.05 to 1.5 over 5 seconds, a puff at 2.5 has half
                // size 0.775. Waiting puffs skip this block and stay at the vent.
                p.halfSize = e.invCycle * p.age * (e.endSize - e.startSize) + e.startSize;
                p.velocity.z += Wander();
                p.velocity.x += Wander();
                p.position += p.velocity * dt;
            }
        }
    }
}

uint32_t SteamEmitterSet::PuffAlpha(const SteamEmitter& e, float age)
{
    // With a scale of 128 the alpha is 128 at age 0 and 64 halfway. The upper limit of 255 keeps
    // the value within the byte Draw shifts it into, and a result that is no number gives 0.
    const float a = std::round((1.0f - e.invCycle * age) * e.alphaScale);
    return a > 0.0f ? uint32_t(std::fmin(a, 255.0f)) : 0u;
}

void SteamEmitterSet::Draw()
{
    TRender* render = g_pRender;
    if (!render || m_iCount == 0)
        return;
    TEmitterDrawScope scope(render, DRAW_STATE, VERTEX_FORMAT);
    render->SetTexture(m_pTexture);
    render->SetRenderFlags(RFLAG_CAMERAFACING);
    for (int32_t k = 0; k < m_iCount; ++k)
    {
        const SteamEmitter& e = m_pEmitters[size_t(k)];
        for (int32_t i = 0; i < e.puffCount; ++i)
        {
            const SteamPuff& p = e.puffs[size_t(i)];
            if (!(p.age >= 0.0f))
                continue;
            const uint32_t colour = (e.colour & 0x00FFFFFFu) | PuffAlpha(e, p.age) << 24;
            const float s = p.halfSize;
            // Corners are relative to the puff's centre; PlaceAt supplies the position. Their
            // order must match the texture pairs written by the constructor.
            const float corners[4][2] = {{-s, s}, {-s, -s}, {s, -s}, {s, s}};
            for (int c = 0; c < 4; ++c)
            {
                uint32_t* out = m_Quad + 1 + 6 * c;
                rnd_PutFloat(out, corners[c][0]);
                rnd_PutFloat(out, corners[c][1]);
                rnd_PutFloat(out, 0.0f);
                *out = colour;
            }
            scope.PlaceAt(p.position);
            scope.Draw(m_Quad);
        }
    }
}
