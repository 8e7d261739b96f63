#pragma once
// What the targets that drive the demo car set up once: the demo block, car and database in the
// assets folder, the asset sources, the power tables, the first language and the demo city's world.
#include <string>

#include "fuzz/FuzzCommon.h"
#include "library/car/CarPowerTables.h"
#include "library/dynamics/TDynamics.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"

namespace fuzz
{
inline void StartDemoCarWorld(Assets& assets)
{
    std::string error;
    if (demo_WriteFiles(assets.Root(), error) <= 0 ||
        demo_WriteFileList(assets.Root(), demo_BuildDatabaseFiles(), error) <= 0)
        Broken("the demo assets cannot be written");
    AssetMgr_AddStandardSources("");
    InitPowerTables();
    TStringsDatabase::SetLanguage(DEMO_LANGUAGES[0]);
    TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
}
}  // namespace fuzz
