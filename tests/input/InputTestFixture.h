/*
 * Installs a fake input back end before each test and removes it afterwards; a test calls Make
 * when it wants a manager.
 */
#pragma once
// A manager over the scripted input back end.
#include <gtest/gtest.h>

#include <memory>

#include "library/input/TInputManager.h"
#include "platform/input/InputFake.h"

class InputFixture : public ::testing::Test
{
protected:
    void SetUp() override { inp_SetBackend(&fake); }
    void TearDown() override
    {
        // The manager is destroyed while its back end is still installed.
        manager.reset();
        inp_SetBackend(nullptr);
    }
    TInputManager& Make()
    {
        // A second call destroys the earlier manager, so references to it must not be kept.
        manager = std::make_unique<TInputManager>(nullptr, true);
        return *manager;
    }

    InpFakeBackend fake;
    std::unique_ptr<TInputManager> manager;
};
