#pragma once
// The animation controller of one character: plays one clip of its model's animation set at a time,
// looping or once, blends for 0.3 s from the clip it left into the new one, and writes the pose into
// the one bone buffer that every controller shares. The buffer holds the pose until the next
// controller evaluates, so a character evaluates immediately before its parts are drawn.
#include <cstdint>

#include "library/anim/TAnimSet.h"
#include "library/math/MathTypes.h"

class TSkinnedModel;
struct TTextureRecord;

constexpr float ANIM_BLEND_SECONDS = 0.3f;
constexpr float ANIM_BLEND_INVERSE = 3.3333333f;

class TAnimController
{
public:
    using EndCallback = void (*)(void* user);

    explicit TAnimController(TSkinnedModel* model);

    // A clip of the type, chosen at random among the type's; switches at once unless it is the
    // current one. A type outside the set's table changes nothing.
    void SetAnimation(int32_t type);
    // As SetAnimation, but blends from the current clip, frozen where it was.
    void BlendToAnimation(int32_t type);
    // The set's i-th clip of all, keeping the time.
    void SetAnimationByIndex(int32_t i);
    void SetAnimationPtr(TAnimClip* clip);
    void SetBlend(TAnimClip* previous, TAnimClip* current, float previousTime);
    // The clip blended from is posed through this matrix.
    void SetBlendOffset(const Mat34& offset);
    // The current clip then plays once; the callback runs when it ends.
    void SetEndCallback(EndCallback callback, void* user);

    void Advance(float dt);
    void SetTime(float t);
    void Evaluate();

    Mat44* GetMatrices() const { return m_pOutput; }
    TAnimClip* GetAnimation() const { return m_pCurrent; }
    TAnimClip* GetPrevious() const { return m_pPrevious; }
    float GetTime() const { return m_fTime; }
    float GetTimeSinceSwitch() const { return m_fTimeSinceSwitch; }
    bool HasEnded() const { return m_bEnded; }
    bool IsLooping() const { return m_bLooping; }
    int32_t GetTypeIndex() const { return m_iTypeIndex; }

    void DrawPart(int32_t level, int32_t part, bool alternate, uint32_t colour) const;
    void DrawExtra(uint32_t colour) const;
    void ShatterPart(int32_t level, int32_t part, bool alternate, const Mat34& matrix, const Vec3& direction,
                     const Vec3& push, TTextureRecord* texture) const;

    // The buffer every controller writes its pose into.
    static Mat44* SharedOutput();

    TAnimSet* m_pAnimSet;
    TSkinnedModel* m_pModel;
    Mat44* m_pOutput;
    bool m_bLooping;
    bool m_bEnded;
    TAnimClip* m_pPrevious;
    float m_fPreviousTime;
    TAnimClip* m_pCurrent;
    float m_fTime;
    float m_fTimeSinceSwitch;
    float m_fBlendDuration;
    float m_fBlendInverse;
    bool m_bBlendOffset;
    Mat34 m_BlendOffset;
    int32_t m_iTypeIndex;
    EndCallback m_pfnEnd;
    void* m_pEndUser;

private:
    // The time kept within the clip: wrapped when looping, held at the end (once) when not.
    void KeepWithinClip();
    void Switch(TAnimClip* clip, int32_t type);
};
