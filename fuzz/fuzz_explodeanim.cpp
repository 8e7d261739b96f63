// Explosion descriptions through the asset manager: a manager made has a frame table of its count, in
// the atlas, and a lifetime it can divide by; its explosions burst, play their frames, fade, puff and
// draw without harm, a full pool reusing its oldest.
#include <cmath>

#include "effects/ExplodeAnimManager.h"
#include "effects/TSmokeEmitter.h"
#include "fuzz/FuzzCommon.h"
#include "fuzz/FuzzRender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets::Get().Put("fuzz_ExplodeAnim.txt", data, size);
    g_pRender = fuzz::QuietRender();
    static TSmokeEmitter2 s_Smoke(8);
    TSmokeEmitter2::s_pInstance = &s_Smoke;
    fuzz::Refusable([&] {
        ExplodeAnimManager explosions(8, "fuzz_ExplodeAnim.txt");
        const int32_t frames = explosions.FrameCount();
        if (frames < 1 || frames > ExplodeAnimManager::MAX_FRAMES)
            fuzz::Broken("a frame count outside its range");
        if (!(explosions.FrameWidth() > 0.0f && explosions.FrameWidth() <= 1.0f) ||
            !(explosions.FrameHeight() > 0.0f && explosions.FrameHeight() <= 1.0f))
            fuzz::Broken("a frame size outside the atlas");
        const float life = explosions.Lifetime();
        if (!(life > 0.0f) || !std::isfinite(life) || !std::isfinite(1.0f / life))
            fuzz::Broken("a lifetime that cannot be divided by");
        for (int32_t i = 0; i < frames; ++i)
            if (!std::isfinite(explosions.FrameU(i)) || !std::isfinite(explosions.FrameV(i)) || explosions.FrameU(i) < 0.0f ||
                explosions.FrameU(i) >= 1.0f)
                fuzz::Broken("a frame's corner outside its row");
        explosions.SpawnBurst(Vec3{0, 0, 0}, 2.0f, 0);
        explosions.SpawnBurst(Vec3{0, 0, 5}, 1.0f, 0);
        explosions.SpawnAt(Vec3{1, 0, 0}, Vec3{0, 1, 0}, 1.0f, 0);
        if (explosions.Pool().LiveCount() != 8)
            fuzz::Broken("a full pool that did not reuse its oldest");
        // Sub-explosions start up to 0.1 s after their parent.
        for (int step = 0; step <= 12; ++step)
        {
            explosions.Update(step < 12 ? life * float(step) / 10.0f : life * 1.2f + 0.2f);
            const ExplodeAnim* r = explosions.Pool().Cursor();
            for (int32_t i = 0; r && i < explosions.Pool().LiveCount(); ++i, r = r->next)
                if (r->frame < 0 || r->frame >= frames || (r->colour >> 24) > 255u)
                    fuzz::Broken("a frame outside the table");
            explosions.Draw();
        }
        if (explosions.Pool().LiveCount() != 0)
            fuzz::Broken("explosions outliving their lifetime");
    });
    TSmokeEmitter2::s_pInstance = nullptr;
    g_pRender = nullptr;
    return 0;
}
