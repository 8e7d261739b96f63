// Prop sound descriptions, named by a fixed keyed prop of three keys. A prop that loads is stepped
// through several cycles, so that every key's entry is played.
#include "fuzz/FuzzProps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const bool s_bReady = [&] {
        fuzz::PutPropAssets(assets);
        assets.Put("sounding.txt", "\"prop.hie\" \"floor_col.txt\" \"fuzz_sfx.txt\" 3\n"
                                   "0.1 0.0 1.0 0.0 0.0 1.0 0.0 45.0\n0.1 0.0 -1.0 0.0 0.0 1.0 0.0 -45.0\n"
                                   "0.1 0.0 0.0 0.0 0.0 0.0 0.0 0.0\n");
        return true;
    }();
    (void)s_bReady;
    assets.Put("fuzz_sfx.txt", data, size);
    fuzz::Refusable([] {
        AnimatedProp prop("sounding.txt");
        if (prop.m_iSoundKeyCount < 0 || size_t(prop.m_iSoundKeyCount) != prop.m_KeyCommand.size())
            fuzz::Broken("the per-key sound arrays do not match their count");
        for (int i = 0; i < 40; ++i)
        {
            prop.Update(0.04f);
            prop.UpdateAmbientSound();
        }
        fuzz::StepProp(prop);
    });
    return 0;
}
