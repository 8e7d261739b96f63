// Weather descriptions through the asset manager: a description taken is within its limits, and the
// field it makes can be stepped and moved about without harm.
#include <cmath>

#include "effects/Weather.h"
#include "fuzz/FuzzCommon.h"
#include "library/math/TFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets::Get().Put("fuzz.wth", data, size);
    fuzz::Refusable([&] {
        TWeather w("");
        w.Load("fuzz.wth");
        const float r = w.GetBoxHalf();
        if (w.GetCount() < 0 || w.GetCount() > TWeather::MAX_PARTICLES)
            fuzz::Broken("a count outside 0..65536 was taken");
        // Writing !(r > 0) instead of r <= 0 also rejects NaN. The doubled half is tested because
        // the full box can overflow where the half does not: 2e38 is a finite float, 4e38 is not.
        if (!(r > 0.0f) || !std::isfinite(2.0f * r) || !(w.GetSize() > 0.0f) || !std::isfinite(w.GetSize()))
            fuzz::Broken("a box or size that is not a finite positive number was taken");
        for (int32_t i = 0; i < w.GetCount(); ++i)
        {
            const Vec3& p = w.GetParticles()[i].position;
            // The factor leaves room for rounding: with r = 50 a coordinate up to about 50.005
            // passes. NaN fails the negated comparison.
            for (int a = 0; a < 3; ++a)
                if (!(std::fabs(p.Get(a)) <= r * 1.0001f))
                    fuzz::Broken("a particle started outside the box");
        }
        TFrame camera;
        for (int step = 0; step < 8; ++step)
        {
            // The camera gains 3 in x each step while z runs 0, 9, 18 and then jumps back to 0.
            camera.SetPosition(Vec3{float(step) * 3.0f, 0.0f, float(step % 3) * 9.0f});
            // Steps 0 to 3 run with the settings as loaded, 4 to 7 without wrapping and with a
            // drift scaled to the box.
            if (step == 4)
            {
                w.SetWrap(false);
                w.SetDrift(Vec3{r, -r, 0.5f * r});
            }
            w.Update(&camera, 0.04f, nullptr);
            w.Draw();
        }
        if (!(w.GetPhase() >= 0.0f && w.GetPhase() <= 1.0f))
            fuzz::Broken("the wobble phase left [0, 1]");
    });
    return 0;
}
