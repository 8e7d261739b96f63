// The texture-set file: whatever the checked reader accepts, the car reads without a fatal error into
// the same records, and the records written out again read back the same; what it refuses, the paint
// shop moves aside instead of letting the car fail on it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/TextureSets.h"
#include "fuzz/FuzzCommon.h"
#include "library/car/TCarSkins.h"

namespace
{
bool Same(const TCarSkin& a, const TCarSkin& b)
{
    return a.m_Texture == b.m_Texture && a.m_DamagedTexture == b.m_DamagedTexture && a.m_Selected == b.m_Selected &&
           a.m_DisplayName == b.m_DisplayName;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<TCarSkin> sets;
    if (!ParseTextureSetFile(data, size, sets))
    {
        if (!sets.empty())
            fuzz::Broken("a refused file left records");
        return 0;
    }
    if (sets.empty())
        fuzz::Broken("an accepted file of no sets");

    fuzz::Assets::Get().Put("fuzz_texturedescriptor.txt", data, size);
    TCarSkinList list;
    bool raised = true;
    fuzz::Refusable([&] {
        list.LoadSkins("fuzz_texturedescriptor.txt");
        raised = false;
    });
    if (raised)
        fuzz::Broken("the car refused a file the checked reader accepted");
    if (list.Count() != int32_t(sets.size()) || list.CurrentIndex() != 0)
        fuzz::Broken("the car read another number of sets");
    for (int32_t i = 0; i < list.Count(); ++i)
        if (!Same(list.Get(i), sets[size_t(i)]))
            fuzz::Broken("the car read other records");

    const std::string text = FormatTextureSetFile(sets);
    std::vector<TCarSkin> again;
    if (!ParseTextureSetFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), again) ||
        again.size() != sets.size())
        fuzz::Broken("a written file does not read back");
    for (size_t i = 0; i < sets.size(); ++i)
        if (!Same(again[i], sets[i]))
            fuzz::Broken("a written file reads back other records");
    return 0;
}
