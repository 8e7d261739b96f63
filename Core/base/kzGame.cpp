/*
 * Reads and writes the debug switch bytes by number, turning down any number outside the array's
 * bounds.
 */
#include "Core/base/kzGame.h"

uint8_t kzGame::GetDebugSwitch(int index)
{
    if (index < 0 || index >= DEBUG_SWITCH_COUNT)
        return 0;
    return s_DebugSwitches[index];
}

bool kzGame::SetDebugSwitch(int index, uint8_t value)
{
    if (index < 0 || index >= DEBUG_SWITCH_COUNT)
        return false;
    s_DebugSwitches[index] = value;
    return true;
}
