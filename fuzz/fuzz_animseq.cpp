// Texture-animation lists and scripts. The input is the list text, then after a "----" line the
// script that the list may name as "fuzz.seq". The script is also compiled on its own and stepped:
// every step must end, and answer -1 or a texture number the compiler handed out. The list is
// stepped over a model with the slot "fuzz" and must give the model its own texture back.
#include <memory>

#include "fuzz/FuzzCommon.h"
#include "library/anim/TAnimSequence.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tests/common/RecordingRender.h"

namespace
{
class FuzzRender : public RecordingRender
{
public:
    TTextureRecord* LoadTexture(const char*) override
    {
        m_Records.push_back(std::make_unique<TTextureRecord>());
        return m_Records.back().get();
    }
    std::vector<std::unique_ptr<TTextureRecord>> m_Records;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzRender* s_pRender = [] {
        auto* render = new FuzzRender();
        render->Initialize(64, 48, 32);
        render->keepPolygons = false;
        hie_SetRender(render);
        return render;
    }();
    static THierarchy* s_pModel = [] {
        THieWriteDesc desc;
        desc.textures = {"other", "fuzz"};
        Mat34 identity;
        identity.SetIdentity();
        desc.matrices.push_back({identity, ""});
        desc.nodes.push_back({HNODE_GROUP, 0, -1, -1});
        const std::string text = hie_WriteDescriptor(desc);
        return new THierarchy(TBuffer(text.data(), int32_t(text.size())));
    }();
    std::string list, script;
    fuzz::SplitTwo(data, size, list, script);
    fuzz::Assets::Get().Put("fuzz.seq", script);
    s_pRender->m_Records.clear();
    const TBuffer scriptText(script.data(), int32_t(script.size()));
    {
        TAnimSequenceList empty(TBuffer("0", 1), 0, nullptr);
        TAnimSequence sequence;
        sequence.CompileScript(scriptText, &empty, empty.m_Textures);
        for (int i = 0; i < 64; ++i)
        {
            const int32_t t = sequence.Execute();
            if (t < -1 || t >= empty.GetTextureCount())
                fuzz::Broken("a step answered a texture number the compiler never gave out");
        }
    }
    TTextureRecord* const own = s_pModel->GetTexture(1);
    fuzz::Refusable([&] {
        THierarchy* models[] = {s_pModel, nullptr};
        TAnimSequenceList sequences(TBuffer(list.data(), int32_t(list.size())), 2, models, "fuzz.lst");
        for (const float dt : {0.5f, 1.5f, 0.0f, -1.0f, 1e30f, 0.25f})
            sequences.Update(dt);
    });
    if (s_pModel->GetTexture(1) != own)
        fuzz::Broken("the model's own texture was not given back");
    return 0;
}
