#pragma once
// The text of the error a piece of code under test raises through the game's error path.
#include <functional>
#include <string>

#include "library/foundation/dbg.h"

// Empty when run raises none.
inline std::string ErrorOf(const std::function<void()>& run)
{
    try
    {
        run();
    }
    catch (const ErrorException& e)
    {
        return e.GetText();
    }
    return "";
}
