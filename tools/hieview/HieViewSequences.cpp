/*
 * Plays the demo block's texture sequences on the block and on a sign board borrowed from the
 * hierarchy cache. The constructor gives both models to one list, Advance turns run time into
 * steps for it, and Draw draws the board alone.
 */
#include "tools/hieview/HieViewSequences.h"

#include "library/anim/TAnimSequence.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/TRender.h"
#include "library/scene/HierarchyCache.h"
#include "library/scene/THierarchy.h"
#include "tools/demogen/DemoSign.h"

THieViewSequences::THieViewSequences(THierarchy* city)
{
    m_pBoard = hie_GetInstancedHierarchy(DEMO_SIGN_MODEL);
    try
    {
        // The level hands the list its models; only those with the script's slot are touched.
        THierarchy* models[] = {city, m_pBoard};
        m_pList = std::make_unique<TAnimSequenceList>(GetAsset(DEMO_SIGN_SEQUENCES), 2, models, DEMO_SIGN_SEQUENCES);
    }
    catch (...)
    {
        // A constructor that throws gets no destructor call, so the board is given back here.
        hie_ReleasInstancedHierarchy(DEMO_SIGN_MODEL);
        throw;
    }
}

THieViewSequences::~THieViewSequences()
{
    m_pList.reset();
    hie_ReleasInstancedHierarchy(DEMO_SIGN_MODEL);
}

void THieViewSequences::Advance(double t)
{
    // Time going backwards steps by zero and becomes the new base: 2.0, 1.5, 1.6 steps 0, then
    // 0.1.
    const double dt = t - m_LastTime;
    m_LastTime = t;
    m_pList->Update(dt > 0.0 ? float(dt) : 0.0f);
}

void THieViewSequences::Draw()
{
    g_pRender->SetWorldIdentity();
    m_pBoard->Draw(0, VIS_PARTIAL | CLIP_ALL);
}
