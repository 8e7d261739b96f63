#pragma once
// Hands the sample lookup to the lower layers that name samples in their data (the special volumes'
// type table, the surface attributes' "SOUND" key). Inline, so that the sample table's library
// needs neither of them: the program that calls this links all three.
#include "library/collision/SurfaceAttributes.h"
#include "library/math/SpecialVolume.h"
#include "library/sound/SoundSample.h"

inline void Sound_InstallSampleLookups()
{
    SpecialVolume::s_pfnFindSample = &Sound_FindSample;
    TSurfaceAttributeIndex::s_pfnFindSample = &Sound_FindSample;
}
