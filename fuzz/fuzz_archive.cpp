// Archive directories and packed containers. The input is the ".dir" bytes, then after a "----" line
// the ".pak" data; every entry the directory names is read and unpacked.
#include "fuzz/FuzzCommon.h"
#include "library/foundation/Archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Refusable([&] {
        TBuffer in(data, int32_t(size)), out;
        if (IsPackedContainer(in))
            UnpackContainer(in, out, "fuzz.bin");
    });
    std::string dir, pak;
    fuzz::SplitTwo(data, size, dir, pak);
    fuzz::Assets& assets = fuzz::Assets::Get();
    assets.Put("fuzz.pak", pak);
    const std::string path = assets.Root() + "/fuzz.dir";
    fuzz::Refusable([&] {
        AssetSource_Pak source;
        if (!source.OpenFromMemory(path.c_str(), reinterpret_cast<const uint8_t*>(dir.data()), dir.size()))
            return;
        for (const char* name : {"a.txt", "b.bin", "assets\\c.tga", ""})
        {
            TBuffer out;
            source.Read(name, out);
        }
    });
    return 0;
}
