#pragma once
// Small spinning pieces of rubble thrown when a movable object breaks: a quad particle list of sixteen
// 0.4-unit square pieces cut from one atlas of four columns by four rows, numbered along each row,
// every piece living two seconds.
#include <cstdint>

#include "effects/TQuadParticleList.h"

class TDebrisEmitter : public TQuadParticleList
{
public:
    static constexpr int32_t PIECE_COUNT = 16;
    static constexpr float PIECE_SIZE = 0.4f;
    static constexpr float PIECE_LIFE = 2.0f;

    // The atlas texture of that name (through the renderer, when there is one) and the sixteen shapes.
    TDebrisEmitter(const float* levelTime, const char* textureName, uint32_t capacity);
    ~TDebrisEmitter() override;

    // A piece of the atlas (0 to 15) flying from the position, born at the replay stream's time. An
    // index outside the atlas makes no piece and logs a line.
    void Spawn(const Vec3& position, const Vec3& velocity, float spin, int32_t index);

    TTextureRecord* m_pAtlas;
    QuadParticleShape* m_pShapes[PIECE_COUNT];

    // The level's one instance; null without a level.
    static TDebrisEmitter* s_pInstance;
};
