#pragma once
// How a path made by name gets its model. Models are hierarchies, which live in a library above this
// one, so the start-up installs a loader; while g_pSplineModelLoader is null every path made by name
// is a fatal error.
#include "library/foundation/TString.h"

class TSplineModel;

class TSplineModelLoader
{
public:
    virtual ~TSplineModelLoader() = default;

    // The model of the name, owned by the path that asked.
    virtual TSplineModel* LoadModel(const TString& name) = 0;
};

// The paths' model loader; null while none is installed.
extern TSplineModelLoader* g_pSplineModelLoader;
