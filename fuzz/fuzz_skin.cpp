// Skin files: the skin "fuzz.skn", then after a "----" line the shape asset of the body of the set
// it links to (the set "Walker" over a skeleton of 100 bones). Every part, level, form and cap of a
// skin that loads is drawn through the renderer's pipeline with a full bone buffer, so that nothing
// the reader let through reads past its block or the bones.
#include "fuzz/FuzzAnim.h"
#include "fuzz/FuzzCommon.h"
#include "fuzz/FuzzRender.h"
#include "library/anim/TSkinnedModel.h"
#include "library/anim/TAnimSet.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TLex.h"

namespace
{
std::vector<uint8_t> Skeleton()
{
    std::vector<uint8_t> out;
    le_PutI32(out, ANIM_MAX_BONES);
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string skin, shape;
    fuzz::SplitTwo(data, size, skin, shape);
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const std::vector<uint8_t> s_Skeleton = Skeleton();
    fuzz::PutClipAndBody(assets);
    assets.Put("fuzz.skl", s_Skeleton.data(), s_Skeleton.size());
    assets.Put("fuzz.shp", shape);
    assets.Put("fuzz.skn", skin);

    RecordingRender* const render = fuzz::QuietRender();
    g_pRender = render;
    fuzz::Refusable([&] {
        const std::string text = "\"Walker\" \"fuzz.skl\" \"fuzz.anm\" \"fuzz_body.txt\" CLIPS END";
        const TBuffer buffer(text.data(), int32_t(text.size()));
        TLex lex(buffer);
        TAnimSet set(lex, "fuzz.txt", g_AnimTypeNames, ANIM_TYPE_COUNT);
        TAnimSet* sets[] = {&set};
        const TSkinnedModel model("fuzz.skn", sets, 1);
        Mat44 bones[ANIM_MAX_BONES];
        for (Mat44& m : bones)
            mat44_Identity(&m);
        Mat34 view;
        view.SetIdentity();
        view.pos = Vec3{0.0f, -1.0f, -3.0f};
        render->SetViewMatrix(view);
        render->SetWorldIdentity();
        render->SetState(RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED);
        for (int32_t level = 0; level < model.GetLevelCount(); ++level)
            for (int32_t part = 0; part < SKIN_PART_COUNT; ++part)
                for (const bool alternate : {false, true})
                    model.DrawPart(bones, level, part, alternate, 0xFFFFFFFFu);
        model.DrawExtra(bones, 0xFFFFFFFFu);
        for (int32_t part = 0; part < SKIN_PART_COUNT; ++part)
        {
            model.m_FirstCaps[part].Draw();
            model.m_SecondCaps[part].Draw();
        }
        render->FlushSortedPolygons();
    });
    g_pRender = nullptr;
    return 0;
}
