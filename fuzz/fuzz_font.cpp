// Font descriptors.
#include "fuzz/FuzzCommon.h"
#include "library/render/font/TFont.h"

// Hands the raw bytes straight to the descriptor parser of a font built fresh each time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Refusable([&] {
        TFont font(nullptr, "fuzz");
        font.ParseDescriptor(TBuffer(data, int32_t(size)), "fuzz");
    });
    return 0;
}
