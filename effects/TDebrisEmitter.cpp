/*
 * Cuts a texture atlas into sixteen quad shapes once, at construction, then throws single pieces
 * by handing the chosen shape to the base list's Emit with a birth time and a fixed life.
 */
#include "effects/TDebrisEmitter.h"

#include "library/foundation/dbg.h"
#include "library/render/TRender.h"

TDebrisEmitter* TDebrisEmitter::s_pInstance = nullptr;

TDebrisEmitter::TDebrisEmitter(const float* levelTime, const char* textureName, uint32_t capacity)
    : TQuadParticleList(levelTime, capacity),
      m_pAtlas(g_pRender && textureName ? g_pRender->LoadTexture(textureName) : nullptr)
{
    for (int32_t i = 0; i < PIECE_COUNT; ++i)
    {
        // The low two bits give the column and the rest the row: piece 6 is column 2, row 1, so
        // its rectangle starts at (0.5, 0.25).
        const float u = 0.25f * float(i & 3);
        const float v = 0.25f * float(i >> 2);
        m_pShapes[i] = CreateShape(PIECE_SIZE, 0xFFFFFFFFu, m_pAtlas, u, v, u + 0.25f, v + 0.25f);
    }
}

TDebrisEmitter::~TDebrisEmitter()
{
    if (m_pAtlas && g_pRender)
        g_pRender->ReleaseTexture(m_pAtlas);
}

void TDebrisEmitter::Spawn(const Vec3& position, const Vec3& velocity, float spin, int32_t index)
{
    if (index < 0 || index >= PIECE_COUNT)
    {
        dbg_Printf("TDebrisEmitter::Spawn : no piece %d in the atlas\n", index);
        return;
    }
    const float birth = ReplayTime(LevelTime());
    Emit(m_pShapes[index], birth, birth + PIECE_LIFE, position, velocity, spin);
}
