/*
 * Turns weapon descriptions into quad shapes and moves the projectiles thrown with them. LoadShape
 * reads one text and appends its shape to the inherited list; the pool, the events and the drawing
 * come from the base class, with PackRecord and UnpackRecord replaced by a longer layout.
 * StepPhysics has to run before the hit walk, since it sets both ends of each projectile's path
 * for the step. FirstLive, NextLive and KillCurrent share one walk state, so only one walk can be
 * under way at a time.
 */
#include "effects/TQuadEmitter.h"

#include <cmath>
#include <string>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"

TQuadEmitter* TQuadEmitter::s_pInstance = nullptr;

namespace
{
// A real of the description; integers are taken as reals too.
float ReadReal(TLex& lex)
{
    if (lex.TokenType() == TLEX_INTEGER)
        return float(lex.GetInt());
    return float(lex.GetFloat());
}

void RequireFinite(const char* name, const char* what, float value)
{
    if (!std::isfinite(value))
        dbg_ThrowError("Weapon description '%s': %s is not a finite number\n", name, what);
}
}  // namespace

TQuadEmitter::TQuadEmitter(const float* levelTime, uint32_t capacity) : TQuadParticleList(levelTime, capacity) {}

TQuadEmitter::~TQuadEmitter()
{
    // The shapes still exist here, because the base class that owns them is destroyed after this
    // body.
    if (!g_pRender)
        return;
    for (int32_t i = 0; i < ShapeCount(); ++i)
        if (TTextureRecord* texture = Shape(i)->texture)
            g_pRender->ReleaseTexture(texture);
}

QuadParticleShape* TQuadEmitter::CreateShape(float, uint32_t, TTextureRecord*, float, float, float, float)
{
    // Emit refuses a null shape, so a caller that comes through the base class gets no particle
    // from this answer either.
    return nullptr;
}

void TQuadEmitter::PackRecord(uint8_t* payload, const QuadParticle& p, int32_t kind) const
{
    TPayloadWriter w(payload);
    w.I32(kind);
    w.F32(p.birth);
    w.F32(p.end);
    w.V3(p.start);
    w.V3(p.velocity);
    // A zero word between velocity and spin makes this layout 48 bytes against the base's 44.
    // UnpackRecord must skip the same word, or spin and shape index would be read from the wrong
    // place.
    w.U32(0);
    w.F32(p.spin);
    w.I32(ShapeIndex(p.shape));
}

bool TQuadEmitter::UnpackRecord(QuadParticleEvent& out, const uint8_t* payload) const
{
    TPayloadReader r(payload);
    out.kind = r.I32();
    out.birth = r.F32();
    out.end = r.F32();
    out.start = r.V3();
    out.velocity = r.V3();
    r.U32();
    out.spin = r.F32();
    out.shape = r.I32();
    return Shape(out.shape) != nullptr;
}

QuadShape* TQuadEmitter::LoadShape(const char* name)
{
    const char* file = name ? name : "";
    TBuffer text;
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(file, text))
        dbg_ThrowError("Unable to retrieve asset: %s", file);
    // The tokenizer's error shows the line; the file's name goes with it.
    try
    {
        return ReadShape(file, text);
    }
    catch (const ErrorException& e)
    {
        std::string what = e.GetText();
        const std::string prefix = "Application Exception:\n";
        if (what.rfind(prefix, 0) == 0)
            what.erase(0, prefix.size());
        // The checks in ReadShape already name the file, so their errors go on unchanged; only a
        // message without the name is wrapped.
        if (what.find(file) != std::string::npos)
            throw;
        dbg_ThrowError("Weapon description '%s': %s", file, what.c_str());
    }
}

QuadShape* TQuadEmitter::ReadShape(const char* file, const TBuffer& text)
{
    TLex lex(text);
    const TString textureName = lex.GetString();
    // Each value is read in a statement of its own because the text order matters and C++ does not
    // fix the order in which call arguments are evaluated.
    const float ua = ReadReal(lex);
    const float va = ReadReal(lex);
    const float ub = ReadReal(lex);
    const float vb = ReadReal(lex);
    const float size = ReadReal(lex);
    RequireFinite(file, "uStart", ua);
    RequireFinite(file, "vStart", va);
    RequireFinite(file, "uEnd", ub);
    RequireFinite(file, "vEnd", vb);
    // The negated comparison also refuses a size that is not a number, which a plain size <= 0
    // would let through.
    if (!(size > 0.0f) || !std::isfinite(size))
        dbg_ThrowError("Weapon description '%s': the size must be a finite number above 0 (%g)\n", file,
                       double(size));

    auto shape = std::make_unique<QuadShape>();
    TTextureRecord* texture = g_pRender ? g_pRender->LoadTexture(textureName.c_str()) : nullptr;
    BuildShape(*shape, size, 0xFFFFFFFFu, texture, ua, va, ub, vb);
    // In the list from here on, so that its texture is given back whatever the rest of the text holds.
    QuadShape* added = AddShape(std::move(shape));
    const float push = ReadReal(lex);
    const float blast = ReadReal(lex);
    RequireFinite(file, "the push strength", push);
    RequireFinite(file, "the blast strength", blast);
    added->impactSquared = push;
    added->explosive = blast;
    return added;
}

void TQuadEmitter::StepPhysics(float time, float step)
{
    const float ahead = time + step;
    m_Pool.UpdateWalk([&](QuadParticle* p) {
        if (RetireIfDead(*p, ahead))
            return true;
        // Evaluate writes into position, so the later time is worked out first and copied to
        // nextPosition. The second evaluation then leaves position and angle at the present time.
        Evaluate(*p, ahead);
        p->nextPosition = p->position;
        if (RetireIfDead(*p, time))
            return true;
        Evaluate(*p, time);
        return false;
    });
}

TQuadParticle* TQuadEmitter::FirstLive()
{
    m_pWalk = m_Pool.Cursor();
    // The walk ends by count, since the live records form a ring with no null at its end. With
    // three live, two steps are left after the first.
    m_iWalkLeft = m_pWalk ? m_Pool.LiveCount() - 1 : 0;
    m_bWalkKilled = false;
    return m_pWalk;
}

TQuadParticle* TQuadEmitter::NextLive()
{
    if (!m_pWalk || m_iWalkLeft <= 0)
    {
        m_pWalk = nullptr;
        return nullptr;
    }
    --m_iWalkLeft;
    // After a kill the walk already stands on the successor, so this step hands it out without
    // moving on. For A, B, C with A killed, the next call answers B and the one after it C.
    if (m_bWalkKilled)
        m_bWalkKilled = false;
    else
        m_pWalk = m_pWalk->next;
    return m_pWalk;
}

void TQuadEmitter::KillCurrent()
{
    if (!m_pWalk || m_bWalkKilled)
        return;
    // The successor must be taken before Kill frees the record. A record that is its own successor
    // was the last one, and the walk then ends with null.
    Projectile* next = m_pWalk->next != m_pWalk ? m_pWalk->next : nullptr;
    Kill(m_pWalk);
    m_pWalk = next;
    m_bWalkKilled = true;
}
