#pragma once
// A car's shadow, as the car sees it. The effects' TCarShadow derives from it, and the effects' factory
// is installed in g_pCarShadowFactory at start-up; until then no car has a shadow and m_pShadow stays
// null.
#include "library/math/MathTypes.h"

class TCarShadowBase
{
public:
    virtual ~TCarShadowBase() = default;

    // The shadow of a body placed by bodyMatrix (model frame), cast along down, at intensity 0..1.
    virtual void Draw(const Mat34& bodyMatrix, float intensity, const Vec3& down) = 0;
};

class TCarShadowFactory
{
public:
    virtual ~TCarShadowFactory() = default;

    // Makes the shadow of a body whose collision box, in the model frame, has this centre and these
    // half extents; null for none. The car owns what it gets.
    virtual TCarShadowBase* Create(const Vec3& boxCentre, const Vec3& boxHalfExtents) = 0;
};

// The cars' shadow factory; null while the effects are not installed.
extern TCarShadowFactory* g_pCarShadowFactory;
