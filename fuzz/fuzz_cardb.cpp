// The car, track, race and difficulty records over hostile descriptor text: a clean refusal or a
// record, never a read past the text or an overflow in the price conversion.
#include "fuzz/FuzzCommon.h"
#include "gamedata/CarInfo.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/RaceInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dbg_SetMessageBoxesSuppressed(true);
    const TBuffer text(data, int32_t(size));
    fuzz::Refusable([&] {
        TLex records(text);
        TLex strings(text);
        CarInfo car(records, strings);
        if (car.m_iCost % 1000 != 0 && car.m_iCost != INT32_MAX && car.m_iCost != INT32_MIN)
            fuzz::Broken("a price not held in credits");
    });
    fuzz::Refusable([&] {
        TLex records(text);
        TLex strings(text);
        RaceInfo race(records, strings);
        (void)race.UpdateTimer(0.04f);
    });
    fuzz::Refusable([&] {
        fuzz::Assets::Get().Put("difficulty.txt", data, size);
        ReadDifficultyFile();
    });
    g_DifficultyTables = TDifficultyTables{};
    return 0;
}
