// Respawn-point definitions through the asset manager: sparkles made hold finite points and, whatever
// the frame times, keep both spirals' heads within their turns and draw without harm.
#include <cmath>

#include "effects/SpawnSparkles.h"
#include "fuzz/FuzzCommon.h"
#include "fuzz/FuzzRender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets::Get().Put("fuzz_Respawn.txt", data, size);
    g_pRender = fuzz::QuietRender();
    fuzz::Refusable([&] {
        SpawnSparkles sparkles("fuzz_Respawn.txt");
        for (const SparklePoint& p : sparkles.Points())
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.extra))
                fuzz::Broken("a point that is not finite");
        const float limit = 20.0f * 3.14159265f + 1.0f;
        for (float dt : {0.0f, 0.016f, 0.08f, 1.0f, -0.5f, 3.0f})
        {
            sparkles.Update(dt);
            if (!std::isfinite(sparkles.PhaseA()) || !std::isfinite(sparkles.PhaseB()) || sparkles.PhaseB() < 0.0f ||
                sparkles.PhaseB() > limit || sparkles.PhaseA() > limit)
                fuzz::Broken("a spiral's head left its turns");
            sparkles.Draw();
        }
    });
    g_pRender = nullptr;
    return 0;
}
