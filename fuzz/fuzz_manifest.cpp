// The asset manifest, and the folder scan over what it names.
#include "fuzz/FuzzCommon.h"
#include "library/foundation/AssetSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Refusable([&] {
        AssetSource_Index source;
        source.SetRoot("\\nonexistent\\");
        source.ReadManifestBytes(data, size, "fuzz.idx");
        TBuffer out;
        source.Read("a.txt", out);
        source.Exists("assets\\a.txt");
    });
    return 0;
}
