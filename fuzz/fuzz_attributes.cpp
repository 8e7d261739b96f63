// Surface attributes: the "#define" header, then after a "----" line the text of "Attribute_ASPHALT.txt"
// (also "Attribute_A.txt"), then after another that of "Attribute_GRASS.txt" (also "Attribute_B.txt").
// An index that loads answers an attribute for every word, one slot a header line.
#include "fuzz/FuzzCommon.h"
#include "library/collision/SurfaceAttributes.h"
#include "library/math/TSampleLookup.h"

namespace
{
// A sample of every name, numbered by its first letter.
class FirstLetterSamples final : public TSampleLookup
{
public:
    int32_t FindSample(const char* name) override { return name[0] ? int32_t(name[0]) : -1; }
};
FirstLetterSamples s_Samples;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_pSampleLookup = &s_Samples;
    std::string header, rest, first, second;
    fuzz::SplitTwo(data, size, header, rest);
    fuzz::SplitTwo(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), first, second);
    fuzz::Assets& assets = fuzz::Assets::Get();
    assets.Put("fuzz.h", header);
    assets.Put("Attribute_ASPHALT.txt", first);
    assets.Put("Attribute_A.txt", first);
    assets.Put("Attribute_GRASS.txt", second);
    assets.Put("Attribute_B.txt", second);
    size_t lines = 0;
    for (size_t i = 0; i < header.size(); ++i)
        lines += header[i] == '\n' || i + 1 == header.size();
    fuzz::Refusable([&] {
        TSurfaceAttributeIndex index;
        index.Load("fuzz.h");
        if (size_t(index.GetSlotCount()) != lines)
            fuzz::Broken("the slots are not one a header line");
        // A second index of the same header shares the attributes already read.
        const int32_t read = col_GetSurfaceAttributeFilesRead();
        TSurfaceAttributeIndex again;
        again.Load("fuzz.h");
        if (col_GetSurfaceAttributeFilesRead() != read)
            fuzz::Broken("an attribute was read twice");
        for (uint32_t word : {0u, 1u, 2u, 0x10003u, 0xFFFFu, uint32_t(index.GetSlotCount()), 0xFFFFFFFFu})
        {
            const TSurfaceAttribute* a = index.Get(word);
            if (!a || (a != again.Get(word) && a != &index.m_Default))
                fuzz::Broken("two indexes of one header disagree");
        }
    });
    col_ShutdownSurfaceAttributes();
    return 0;
}
