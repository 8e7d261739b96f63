// Weapon descriptions through the asset manager: a shape taken has a finite size above 0 that its quad
// keeps to, and projectiles of it fly, step, strike the dynamics' walk and draw without harm.
#include <cmath>

#include "effects/TQuadEmitter.h"
#include "fuzz/FuzzCommon.h"
#include "fuzz/FuzzRender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets::Get().Put("fuzz_WeaponsDesc.txt", data, size);
    g_pRender = fuzz::QuietRender();
    fuzz::Refusable([&] {
        // Declared before the emitter, which is handed its address, so it outlives the emitter.
        // The step loop moves it on.
        float clock = 1.0f;
        TQuadEmitter weapons(&clock, 4);
        const QuadShape* shape = weapons.LoadShape("fuzz_WeaponsDesc.txt");
        if (shape->vertexFormat != 0x49u && shape->vertexFormat != 0x09u)
            fuzz::Broken("a vertex format other than the two");
        // The negated finite tests catch NaN as well as infinity, and z must be exactly 0 because
        // the quad is flat.
        for (const Vec3& c : shape->corners)
            if (!std::isfinite(c.x) || !std::isfinite(c.y) || c.z != 0.0f)
                fuzz::Broken("a corner that is not a finite point of the quad's plane");
        if (!std::isfinite(shape->impactSquared) || !std::isfinite(shape->explosive))
            fuzz::Broken("a strength that is not finite");
        QuadShape* use = weapons.Shape(0);
        // Six particles go into an emitter made for 4, at times 1.0 to 1.5, so two of them must
        // take the places of earlier ones.
        for (int i = 0; i < 6; ++i)
            weapons.Emit(use, clock, clock + 0.1f * float(i), Vec3{0, 2, 0}, Vec3{float(i), 3, 0}, float(i));
        if (weapons.GetLiveCount() != 4)
            fuzz::Broken("a full emitter did not reuse its oldest");
        for (int step = 0; step < 5; ++step)
        {
            weapons.StepPhysics(clock, 0.04f);
            // Every second particle visited is killed during the walk itself, so NextLive has to
            // carry on from a current entry that has just been removed.
            int32_t visited = 0;
            for (TQuadParticle* p = weapons.FirstLive(); p; p = weapons.NextLive())
                if (++visited % 2 == 0)
                    weapons.KillCurrent();
            weapons.Update(clock);
            weapons.Draw();
            clock += 0.04f;
        }
    });
    g_pRender = nullptr;
    return 0;
}
