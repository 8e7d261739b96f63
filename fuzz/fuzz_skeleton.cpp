// Animation sets: the set's descriptor text, then after a "----" line the skeleton file "fuzz.skl" it
// may name, then after another the shape asset "fuzz.shp" of its body. A set that loads has a bone
// count the bone buffers hold and a clip, its own or the default, for every type.
#include "fuzz/FuzzCommon.h"
#include "library/anim/TAnimSet.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TLex.h"

namespace
{
// A clip of one frame of one bone, for the descriptors that name it.
std::vector<uint8_t> OneFrame()
{
    std::vector<uint8_t> out;
    le_PutI32(out, 1);
    le_PutF32(out, 10.0f);
    le_PutI32(out, 1);
    for (int i = 0; i < 16; ++i)
        le_PutF32(out, i % 5 == 0 ? 1.0f : 0.0f);
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text, rest, skeleton, shape;
    fuzz::SplitTwo(data, size, text, rest);
    fuzz::SplitTwo(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), skeleton, shape);
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const std::vector<uint8_t> s_Clip = OneFrame();
    assets.Put("fuzz.anm", s_Clip.data(), s_Clip.size());
    assets.Put("fuzz_body.txt", "\"fuzz.shp\"\n1.0\n0.5 0.5 0.5\n0.0\n0.0 0.0 0.0\n");
    assets.Put("fuzz.skl", skeleton);
    assets.Put("fuzz.shp", shape);
    fuzz::Refusable([&] {
        const TBuffer buffer(text.data(), int32_t(text.size()));
        TLex lex(buffer);
        const TAnimSet set(lex, "fuzz.txt", g_AnimTypeNames, ANIM_TYPE_COUNT);
        if (set.GetBoneCount() < 1 || set.GetBoneCount() > ANIM_MAX_BONES)
            fuzz::Broken("a set loaded with more bones than the buffers hold");
        for (int32_t type = 0; type < ANIM_TYPE_COUNT; ++type)
            if (!set.PickRandom(type))
                fuzz::Broken("a type without a clip");
    });
    return 0;
}
