#include "Network/GameScript.h"

#include <cstring>

#include "library/foundation/dbg.h"

namespace
{
char s_FileName[GAMESCRIPT_NAME_SIZE] = "gamescript.txt";
}

bool GameScript::SetFileName(const char* name)
{
    if (name == nullptr)
    {
        dbg_Printf("GameScript::SetFileName - no name given\n");
        return false;
    }
    const size_t length = std::strlen(name);
    if (length >= size_t(GAMESCRIPT_NAME_SIZE))
    {
        dbg_Printf("GameScript::SetFileName - a name of %d characters refused (at most %d)\n", int(length),
                   GAMESCRIPT_NAME_SIZE - 1);
        return false;
    }
    std::memcpy(s_FileName, name, length + 1);
    return true;
}

const char* GameScript::GetFileName() { return s_FileName; }
