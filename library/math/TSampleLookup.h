#pragma once
// Sound samples by name, for the tables read below the sound system: the special volumes' type table
// and the surface attributes' "SOUND" key. The start-up installs the sound system's lookup; while
// g_pSampleLookup is null every sample reads as "no sample list loaded" (-2).
#include <cstdint>

class TSampleLookup
{
public:
    virtual ~TSampleLookup() = default;

    // The index of the named sample; negative when there is none.
    virtual int32_t FindSample(const char* name) = 0;
};

// The sample lookup; null while none is installed.
extern TSampleLookup* g_pSampleLookup;
