#pragma once
// The level's own modules picked by name, for tests that build a level of some of them.
#include <gtest/gtest.h>

#include <cstring>

#include "Core/game/GameLevel.h"

// The module of the level's own list; the test fails without it.
inline const kzGame::TLevelModule& RealLevelModule(const char* name)
{
    for (const kzGame::TLevelModule& module : kzGame::LEVEL_MODULES)
        if (std::strcmp(module.name, name) == 0)
            return module;
    ADD_FAILURE() << "no level module " << name;
    static const kzGame::TLevelModule none{"none", nullptr, nullptr};
    return none;
}
