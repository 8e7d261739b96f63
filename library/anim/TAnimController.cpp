/*
 * Keeps the playing state of one character and turns it into bone matrices. The setters choose a
 * clip through Switch, Advance or SetTime moves the clock and keeps it inside the clip, and
 * Evaluate samples the clip, mixed with the previous one while a blend lasts. The draw calls then
 * pass on the result. Both bone buffers are static and shared by all controllers, so evaluating
 * and drawing two characters must not be interleaved.
 */
#include "library/anim/TAnimController.h"

#include <cmath>

#include "library/anim/TSkinnedModel.h"

namespace
{
// The pose every controller writes, and the clip sampled beside it while blending.
Mat44 s_Output[ANIM_MAX_BONES];
// Holds nothing of use after Evaluate returns; with a blend offset it first takes the old clip's
// pose, then the new one's.
Mat44 s_Scratch[ANIM_MAX_BONES];
}  // namespace

Mat44* TAnimController::SharedOutput()
{
    return s_Output;
}

TAnimController::TAnimController(TSkinnedModel* model)
    : m_pAnimSet(model ? model->GetAnimSet() : nullptr), m_pModel(model), m_pOutput(s_Output), m_bLooping(true),
      m_bEnded(false), m_pPrevious(nullptr), m_fPreviousTime(0.0f), m_pCurrent(nullptr), m_fTime(0.0f),
      m_fTimeSinceSwitch(0.0f), m_fBlendDuration(ANIM_BLEND_SECONDS), m_fBlendInverse(ANIM_BLEND_INVERSE),
      m_bBlendOffset(false), m_iTypeIndex(0), m_pfnEnd(nullptr), m_pEndUser(nullptr)
{
    m_BlendOffset.SetIdentity();
    // m_pCurrent is still null here, so the first clip counts as a change. If type 0 yields none,
    // it stays null and Advance and Evaluate do nothing.
    SetAnimation(0);
    m_iTypeIndex = 0;
    m_fTime = 0.0f;
    m_fTimeSinceSwitch = 0.0f;
    m_pfnEnd = nullptr;
    m_pEndUser = nullptr;
}

// Resets the playback state for a new clip but leaves m_pPrevious to the caller. It also drops the
// end callback and the blend offset, so those are set after choosing the clip.
void TAnimController::Switch(TAnimClip* clip, int32_t type)
{
    m_pCurrent = clip;
    m_bLooping = true;
    m_fTime = 0.0f;
    m_fTimeSinceSwitch = 0.0f;
    m_bEnded = false;
    m_pfnEnd = nullptr;
    m_pEndUser = nullptr;
    m_bBlendOffset = false;
    m_iTypeIndex = type;
}

void TAnimController::SetAnimation(int32_t type)
{
    TAnimClip* clip = m_pAnimSet ? m_pAnimSet->PickRandom(type) : nullptr;
    // A random pick that lands on the running clip leaves its time and callback alone.
    if (!clip || clip == m_pCurrent)
        return;
    Switch(clip, type);
    m_pPrevious = nullptr;
}

void TAnimController::BlendToAnimation(int32_t type)
{
    TAnimClip* clip = m_pAnimSet ? m_pAnimSet->PickRandom(type) : nullptr;
    if (!clip || clip == m_pCurrent)
        return;
    // Saved before Switch, which overwrites the clip and zeroes the time.
    m_pPrevious = m_pCurrent;
    m_fPreviousTime = m_fTime;
    Switch(clip, type);
}

void TAnimController::SetAnimationByIndex(int32_t i)
{
    TAnimClip* clip = m_pAnimSet ? m_pAnimSet->GetClip(i) : nullptr;
    if (!clip)
        return;
    const float time = m_fTime;
    Switch(clip, 0);
    m_fTime = time;
    m_pPrevious = nullptr;
}

void TAnimController::SetAnimationPtr(TAnimClip* clip)
{
    if (!clip)
        return;
    Switch(clip, 0);
    m_pPrevious = nullptr;
}

void TAnimController::SetBlend(TAnimClip* previous, TAnimClip* current, float previousTime)
{
    if (!current)
        return;
    Switch(current, 0);
    m_pPrevious = previous;
    m_fPreviousTime = previousTime;
}

void TAnimController::SetBlendOffset(const Mat34& offset)
{
    m_bBlendOffset = true;
    m_BlendOffset = offset;
}

void TAnimController::SetEndCallback(EndCallback callback, void* user)
{
    m_pfnEnd = callback;
    m_pEndUser = user;
    m_bLooping = false;
}

void TAnimController::KeepWithinClip()
{
    if (!m_pCurrent)
        return;
    // With a length of 2, a looping time of 5 becomes 1, while a clip played once is held at 1.99.
    const float length = m_pCurrent->GetLength();
    if (m_bLooping)
    {
        // The remainder at once: subtracting a short length from a long time one step at a time
        // could take for ever, or make no progress at all once the length is below the time's
        // rounding.
        if (m_fTime >= length)
            m_fTime = std::fmod(m_fTime, length);
        return;
    }
    if (!m_bEnded && m_fTime >= length)
    {
        // Marked and clamped before the call, since the callback may start another clip, whose
        // fresh state must not be overwritten here.
        m_bEnded = true;
        m_fTime = length - 0.01f;
        if (m_pfnEnd)
            m_pfnEnd(m_pEndUser);
    }
}

void TAnimController::Advance(float dt)
{
    if (!m_pCurrent)
        return;
    // Both clocks run at the clip's rate, so at rate 2 a blend lasts 0.15 s of dt.
    // m_fTimeSinceSwitch is not wrapped, so a short looping clip still finishes its blend.
    const float s = m_pCurrent->GetRate() * dt;
    m_fTime += s;
    m_fTimeSinceSwitch += s;
    KeepWithinClip();
}

void TAnimController::SetTime(float t)
{
    m_bEnded = false;
    const float rate = m_pCurrent ? m_pCurrent->GetRate() : 1.0f;
    float time = rate * t;
    // Written as a negated test so that NaN becomes 0 too.
    if (!(time > 0.0f))
        time = 0.0f;
    m_fTime = time;
    m_fTimeSinceSwitch = time;
    KeepWithinClip();
}

void TAnimController::Evaluate()
{
    if (!m_pCurrent)
        return;
    if (m_pPrevious && m_fTimeSinceSwitch >= m_fBlendDuration)
        m_pPrevious = nullptr;
    if (!m_pPrevious)
    {
        m_pCurrent->Sample(m_fTime, m_pOutput);
        return;
    }
    const int32_t bones = m_pAnimSet ? m_pAnimSet->GetBoneCount() : 0;
    if (m_bBlendOffset)
    {
        m_pPrevious->Sample(m_fPreviousTime, s_Scratch);
        Mat44 offset;
        // Widens the 4 by 3 offset to a full matrix; the last column stays that of the identity.
        mat44_Identity(&offset);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 3; ++col)
                offset.At(row, col) = m_BlendOffset.At(row, col);
        for (int32_t b = 0; b < bones; ++b)
            s_Scratch[b].Multiply(&m_pOutput[b], offset);
    }
    else
        m_pPrevious->Sample(m_fPreviousTime, m_pOutput);
    m_pCurrent->Sample(m_fTimeSinceSwitch, s_Scratch);
    // At 0.15 s the weight is 0.15 * 3.3333333, about 0.5, so the matrices are mixed half and
    // half, element by element.
    const float w = m_fTime * m_fBlendInverse;
    for (int32_t b = 0; b < bones; ++b)
        for (int i = 0; i < 16; ++i)
            m_pOutput[b].m[i] += w * (s_Scratch[b].m[i] - m_pOutput[b].m[i]);
}

void TAnimController::DrawPart(int32_t level, int32_t part, bool alternate, uint32_t colour) const
{
    if (m_pModel)
        m_pModel->DrawPart(m_pOutput, level, part, alternate, colour);
}

void TAnimController::DrawExtra(uint32_t colour) const
{
    if (m_pModel)
        m_pModel->DrawExtra(m_pOutput, colour);
}

void TAnimController::ShatterPart(int32_t level, int32_t part, bool alternate, const Mat34& matrix,
                                  const Vec3& direction, const Vec3& push, TTextureRecord* texture) const
{
    if (m_pModel)
        m_pModel->ShatterPart(m_pOutput, level, part, alternate, matrix, direction, push, texture);
}
