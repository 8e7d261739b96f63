// Chunk descriptions through the asset manager, read by both chunk emitters and by the flying body
// parts (which take the first token): an emitter made has at least one image, each of finite corners,
// and its bursts take chunks while the pool has them, fly, fade and draw without harm.
#include <cmath>

#include "effects/BloodSplatterManager.h"
#include "effects/TChunkEmitter.h"
#include "fuzz/FuzzCommon.h"
#include "fuzz/FuzzRender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets::Get().Put("fuzz_Chunks.txt", data, size);
    g_pRender = fuzz::QuietRender();
    float clock = 0.0f;
    fuzz::Refusable([&] {
        TChunkEmitter chunks("fuzz_Chunks.txt", &clock, 4, 24);
        if (chunks.ImageCount() < 1)
            fuzz::Broken("an emitter without images");
        for (int32_t i = 0; i < chunks.ImageCount(); ++i)
            for (int k = 0; k < 4; ++k)
                if (!std::isfinite(chunks.ImageUV(i)[k]))
                    fuzz::Broken("an image corner that is not finite");
        for (int i = 0; i < 6; ++i)
            chunks.Spawn(0.0f, 1.0f + float(i), Vec3{0, 1, 0}, Vec3{0, 2, 0}, 0.0f, 1.0f, 10);
        if (chunks.ChunksInUse() > int32_t(chunks.ChunkCapacity()))
            fuzz::Broken("more chunks in use than the pool holds");
        for (int step = 0; step <= 8; ++step)
        {
            chunks.Update(float(step));
            for (const ChunkBurst* b = chunks.Bursts().Cursor(); b;)
            {
                if (b->chunkCount < 0 || b->chunkCount > b->chunksMade || b->alpha < 0 || b->alpha > 255)
                    fuzz::Broken("a burst out of its range");
                b = b->next == chunks.Bursts().Cursor() ? nullptr : b->next;
            }
            chunks.Draw();
        }
    });
    fuzz::Refusable([&] {
        BloodSplatterManager parts("fuzz_Chunks.txt", &clock, 2);
        Mat34 m;
        m.SetIdentity();
        parts.Spawn(0.0f, 1.0f, m, Vec3{0, 5, 0}, Vec3{1, 0, 0}, 1u, 0);
        parts.Update(0.5f);
        parts.Draw();
    });
    g_pRender = nullptr;
    return 0;
}
