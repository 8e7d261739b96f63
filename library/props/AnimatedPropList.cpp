/*
 * Loads animated props from a text asset, owns them, and passes stepping, sound, interpolation and
 * drawing on to them in file order. Construction makes the list the global prop manager, and
 * destruction puts the previous one back. Name, index and line queries search the list's own
 * props, while the collidable-prop calls walk AnimatedProp's static moving list.
 */
#include "library/props/AnimatedPropList.h"

#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/props/AnimatedProp.h"
#include "library/props/SplineProp.h"

TAnimatedPropList::TAnimatedPropList(const char* name)
{
    // Installed first, so that the destructor's hand-back holds also when a prop refuses its file.
    m_pPrevious = g_pAnimatedPropManager;
    g_pAnimatedPropManager = this;
    // Without a name the list stays empty but is still the installed manager.
    if (!name || !name[0])
        return;
    try
    {
        TBuffer text;
        if (!g_pAssetMgr || !g_pAssetMgr->TryGet(name, text))
            dbg_ThrowError("%s", name);
        TLex lex(text);
        // The count is checked before it sizes the reserve: with 40 bytes left, 11 entries pass
        // and 12 are refused.
        const int32_t n = lex.GetInt();
        // An entry is at least a digit, a blank, an empty quoted name and a blank.
        if (n < 0 || int64_t(n) > lex.BytesLeft() / 4 + 1)
            dbg_ThrowError("The prop list \"%s\" cannot be used: its count %d is out of range.", name, n);
        m_Props.reserve(size_t(n));
        for (int32_t i = 0; i < n; ++i)
        {
            const int32_t type = lex.GetInt();
            const TString description = lex.GetString();
            std::unique_ptr<AnimatedProp> prop;
            if (type == PROP_TYPE_KEYED)
                prop = std::make_unique<AnimatedProp>(description.c_str());
            else if (type == PROP_TYPE_SPLINE)
                prop = std::make_unique<SplineProp>(description.c_str());
            else
                dbg_ThrowError("Unknown Animated Prop type");
            prop->Register();
            prop->m_iListIndex = i;
            m_Props.push_back(std::move(prop));
        }
    }
    catch (...)
    {
        // A constructor that throws never gets its destructor run, so the same teardown is done
        // here.
        m_Props.clear();
        if (g_pAnimatedPropManager == this)
            g_pAnimatedPropManager = m_pPrevious;
        throw;
    }
}

TAnimatedPropList::~TAnimatedPropList()
{
    m_Props.clear();
    // A list installed after this one keeps its place.
    if (g_pAnimatedPropManager == this)
        g_pAnimatedPropManager = m_pPrevious;
}

void TAnimatedPropList::Update(float step)
{
    for (auto& p : m_Props)
        p->Update(step);
}

void TAnimatedPropList::UpdateSounds()
{
    for (auto& p : m_Props)
        p->UpdateAmbientSound();
}

void TAnimatedPropList::Interpolate(float frameTime, float fraction)
{
    for (auto& p : m_Props)
        p->Interpolate(frameTime, fraction);
}

void TAnimatedPropList::Draw()
{
    for (auto& p : m_Props)
        p->Draw();
}

void TAnimatedPropList::DrawCollision()
{
    for (auto& p : m_Props)
        p->DrawCollision();
}

AnimatedProp* TAnimatedPropList::FindByName(const TString& name) const
{
    for (const auto& p : m_Props)
        if (p->m_Name.Equals(name))
            return p.get();
    return nullptr;
}

AnimatedProp* TAnimatedPropList::GetProp(int32_t index) const
{
    return index >= 0 && index < GetCount() ? m_Props[size_t(index)].get() : nullptr;
}

void TAnimatedPropList::LineTest(TCollisionHit* hit, const Vec3& start, const Vec3& end, bool stopAtFirst,
                                 bool oneSided)
{
    TCollisionHit best = col_NoHit();
    for (const auto& p : m_Props)
    {
        // Each prop is tested in its own frame. The transform is rigid, so hit fractions stay
        // comparable between props; the point is mapped back in full, the normal only rotated.
        TCollisionHit h = p->LineTest(p->WorldToLocal(start), p->WorldToLocal(end), oneSided);
        if (h.m_kind == COL_HIT_NONE)
            continue;
        h.m_point = p->LocalToWorld(h.m_point);
        Vec3 normal;
        h.m_normal = *h.m_normal.Rotate(&normal, p->GetMatrix().rot);
        h.m_pNext = nullptr;
        // On equal fractions the earlier prop wins.
        if (h.m_fraction < best.m_fraction)
            best = h;
        // This ends at the first prop hit in list order, which need not be the nearest.
        if (stopAtFirst)
            break;
    }
    *hit = best;
}

int32_t TAnimatedPropList::GetCollidablePropCount()
{
    return AnimatedProp::GetMovingList().Count();
}

TAnimatedProp* TAnimatedPropList::GetCollidableProp(int32_t index)
{
    int32_t i = 0;
    for (void* item : AnimatedProp::GetMovingList())
    {
        // The cast must name the type the void pointer was stored as, since the TAnimatedProp base
        // can lie at another address; the return converts to it.
        if (i++ == index)
            return static_cast<AnimatedProp*>(item);
    }
    return nullptr;
}
