// The chipset presets file through the asset manager; every preset read keeps its ids in its table.
#include "fuzz/FuzzCommon.h"
#include "library/render/setup/ChipsetPresets.h"

// Loads the input as a presets file, then checks each preset's id count and looks up its first id.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets::Get().Put("presets.txt", data, size);
    fuzz::Refusable([&] {
        if (LoadChipsetPresets("presets.txt") != S_OK)
            fuzz::Broken("a present file was reported missing");
        for (uint32_t i = 0; i < GetChipsetPresetCount(); ++i)
        {
            const TChipsetPreset* p = GetChipsetPreset(int32_t(i));
            if (!p || (p->idCount > 0 && int64_t(p->idCount) > p->ids.Capacity()))
                fuzz::Broken("a preset's ids run past its table");
            // Presets may share an id: one listed by presets 1 and 3 may resolve to 1 when i is 3,
            // but never to a later index.
            if (p->idCount > 0 && FindChipsetPreset(*p->ids.Peek(0)) > int32_t(i))
                fuzz::Broken("an id found after the first preset listing it");
        }
    });
    // Outside the lambda, so presets from a refused load are freed too.
    FreeChipsetPresets();
    return 0;
}
