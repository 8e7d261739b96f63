#pragma once
// How the static collision gets a level's breakable objects. The breakables themselves live in a
// library above the dynamics, so the start-up installs their loader; while g_pBreakableLoader is
// null a breakable descriptor cannot be loaded.
class TBreakableObject;

class TBreakableLoader
{
public:
    virtual ~TBreakableLoader() = default;

    // The object of the descriptor, owned by the caller; null when it cannot be made.
    virtual TBreakableObject* LoadObject(const char* descriptorName) = 0;
};

// The breakables' loader; null while none is installed.
extern TBreakableLoader* g_pBreakableLoader;
