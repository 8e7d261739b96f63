// Pedestrian description and level files: the same text goes through the description reader, the
// level pedestrian reader (with and without the free drive's cap), the animation set's 16 reals and
// the bleeding values. What a reader takes stays inside the tables it indexes.
#include <cmath>
#include <vector>

#include "ai/PedData.h"
#include "fuzz/FuzzCommon.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const TBuffer text(data, int32_t(size));
    fuzz::Refusable([&] {
        PedDescription d;
        ped_ReadDescription(text, "fuzz_Peds.txt", d);
        if (d.initialCount < 0)
            fuzz::Broken("a negative initial count");
        for (const PedTypeEntry& e : d.types)
            if (e.modelIndex < 0 || e.modelIndex >= int32_t(d.modelFiles.size()))
                fuzz::Broken("a model index outside the models");
    });
    for (const int32_t cap : {-1, 10})
        fuzz::Refusable([&] {
            std::vector<PedPlacement> peds;
            ped_ReadLevelPeds(text, "fuzz_Level.txt", 4, cap, peds);
            if (cap >= 0 && int32_t(peds.size()) > cap)
                fuzz::Broken("more pedestrians than the cap");
            for (const PedPlacement& p : peds)
            {
                if (p.behaviour < 0 || p.behaviour >= PED_BEHAVIOUR_COUNT || p.skin < 0 || p.skin >= 4)
                    fuzz::Broken("a behaviour or skin outside its table");
                if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) || !std::isfinite(p.position.z) ||
                    !std::isfinite(p.direction))
                    fuzz::Broken("a placement that is not finite");
            }
            // What was read saves and reads back the same.
            const std::string saved = ped_FormatLevelPeds(peds);
            std::vector<PedPlacement> again;
            ped_ReadLevelPeds(TBuffer(saved.data(), int32_t(saved.size())), "fuzz_Saved.txt", 4, -1, again);
            if (again.size() != peds.size())
                fuzz::Broken("a saved level file reads back another count");
        });
    fuzz::Refusable([&] {
        TLex lex(text);
        PedAnimSetBlock b;
        ped_ReadAnimSetBlock(lex, "fuzz_Anims.txt", b);
        if (!(b.radius > 0.0f) || !std::isfinite(b.radius * b.radius))
            fuzz::Broken("a radius that is not a finite number above 0");
    });
    fuzz::Refusable([&] {
        PedBloodDesc blood;
        ped_ReadBloodDesc(text, "fuzz_BloodDesc.txt", blood);
        if (!std::isfinite(blood.bleedFactor) || !std::isfinite(blood.splatterLife) || !std::isfinite(blood.chunkLife) ||
            !std::isfinite(blood.bleedThresholdSq))
            fuzz::Broken("a bleeding value that is not finite");
    });
    return 0;
}
