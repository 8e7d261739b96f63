#pragma once
// The server's game rotation script. So far only its file name: a buffer of 256 characters, the
// command line's "gamescript" and the create-server screen set it before a server reads the script.
#include <cstdint>

constexpr int32_t GAMESCRIPT_NAME_SIZE = 256;
constexpr const char* GAMESCRIPT_DEFAULT_NAME = "gamescript.txt";

class GameScript
{
public:
    // Copies the name into the buffer. A name that does not fit (over 255 characters) or none is
    // refused and logged, and the buffer keeps its name; false then.
    static bool SetFileName(const char* name);
    static const char* GetFileName();
};
