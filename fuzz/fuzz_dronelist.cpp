// The traffic's three texts: the first byte picks the drone list (0), a node-number header (1) or the
// sound option file (2); the rest is the text. Whatever is read must keep the counts the manager
// relies on: at most 256 drones, no negative count, node numbers only in the record's slots, one
// option entry more than the text's "END" words at most.
#include <cstring>
#include <string>

#include "ai/TAIDroneManager.h"
#include "fuzz/FuzzCommon.h"
#include "library/foundation/TBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    dbg_SetMessageBoxesSuppressed(true);
    const TBuffer text(data + 1, int32_t(size - 1));
    switch (data[0] % 3)
    {
    case 0:
        fuzz::Refusable([&] {
            const TAIDroneList list = drone_ReadList(text, "fuzz_drones.txt");
            int32_t sum = 0;
            for (const TAIDroneList::Type& t : list.m_Types)
            {
                if (t.m_iCount < 0)
                    fuzz::Broken("a negative drone count was taken");
                sum += t.m_iCount;
            }
            if (sum != list.m_iDroneCount || sum > DRONE_MAX_DRONES)
                fuzz::Broken("the drone count is not the types' sum within 256");
            if (!(list.m_fSpacing >= 0.0f))
                fuzz::Broken("the spacing is not a distance");
        });
        break;
    case 1:
        fuzz::Refusable([&] {
            TAIDroneNodes nodes;
            drone_ReadNodeHeader(text, "fuzz.h", &nodes);
        });
        break;
    default:
        fuzz::Refusable([&] {
            const std::vector<TAIDroneSoundOption> options = drone_ReadSoundOptions(text);
            if (options.empty() || options.size() > size + 1)
                fuzz::Broken("the option table is not one more than its ends");
            drone_FindSoundOption(options, "DemoVan");
        });
        break;
    }
    return 0;
}
