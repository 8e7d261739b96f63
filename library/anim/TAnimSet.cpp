/*
 * Loads animation clips and the sets that group them by type, and answers two questions for the
 * code that plays them: which clip to use for a type, and what pose a clip has at a given time.
 * Building a set reads its descriptor from the tokenizer, locks the skeleton, and loads a default
 * clip, a body and the listed clips, each checked by its own constructor. Types without clips of
 * their own then get the default, so a pick for a valid type finds a clip. The set owns the clips;
 * the lists only point at them.
 */
#include "library/anim/TAnimSet.h"

#include <cmath>
#include <cstring>

#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/Random.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"

// The position of a name is its type number, so the order must agree with the ANIM_TYPE_
// constants: "Walk" is entry 5 and "Run" entry 8. Descriptors that use this table are matched by
// exact spelling, so changing a name here breaks them.
const char* const g_AnimTypeNames[ANIM_TYPE_COUNT] = {
    "Default",
    "Wait",
    "Panic",
    "Tired",
    "Taunt",
    "Walk",
    "Drunk Walk",
    "Dance Walk",
    "Run",
    "Dodge",
    "Jump",
    "Back step",
    "Dead face down",
    "Dead right",
    "Dead face up",
    "Dead left",
    "Hit from back",
    "Hit from left",
    "Hit from front",
    "Hit from right",
    "Hit ground back",
    "Hit ground left",
    "Hit ground front",
    "Hit ground right",
    "Hit ground top",
    "Hit ground bottom",
    "Bounce back",
    "Bounce left",
    "Bounce front",
    "Bounce right",
    "Bounce top",
    "Bounce bottom",
    "Falling",
    "Get up forward",
    "Get up backward",
    "Back up against wall",
    "Backed up against wall",
    "Backed up against wall dodge left",
    "Backed up against wall dodge right",
    "Missile attack start",
    "Missile attack end",
    "Explosive missile attack start",
    "Explosive missile attack end",
    "Close range attack",
    "Charge",
    "Shoot",
    "No left leg stand",
    "No right leg stand",
    "No left leg hop",
    "No right leg hop",
    "No left leg get up forward",
    "No right leg get up forward",
    "No left leg get up backward",
    "No right leg get up backward",
    "Swim",
    "Drown",
    "Non-standard animation",
};

// --- clips -----------------------------------------------------------------------------------------

TAnimClip::TAnimClip(const char* typeName, const char* fileName, float rate, float cue)
    : m_TypeName(typeName), m_FileName(fileName), m_pHeader(nullptr), m_pFrames(nullptr), m_fRate(rate), m_fCue(cue),
      m_fLength(0.0f), m_iFrameCount(0), m_fFramesPerSecond(0.0f), m_iBoneCount(0)
{
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(fileName, m_File))
        dbg_ThrowError("Animation file \"%s\" not found.", fileName);
    const int32_t size = m_File.Size();
    const uint8_t* bytes = m_File.GetData();
    if (size < ANIM_CLIP_HEADER_SIZE || !bytes)
        dbg_ThrowError("Animation file \"%s\" is damaged: %d bytes hold no header.", fileName, int(size));
    const int32_t frames = le_ReadI32(bytes);
    const float fps = le_ReadF32(bytes + 4);
    const int32_t bones = le_ReadI32(bytes + 8);
    // A rate of 0 would give an endless clip, and a clip without frames one of no length, which
    // the controller's wrap would never leave.
    if (frames < 1)
        dbg_ThrowError("Animation file \"%s\" is damaged: %d frames.", fileName, int(frames));
    if (!(fps > 0.0f) || !std::isfinite(fps))
        dbg_ThrowError("Animation file \"%s\" is damaged: %g frames per second.", fileName, double(fps));
    if (bones < 1 || bones > ANIM_MAX_BONES)
        dbg_ThrowError("Animation file \"%s\" is damaged: %d bones, at most %d allowed.", fileName, int(bones),
                       int(ANIM_MAX_BONES));
    // Computed in 64 bits because a damaged frame count could overflow 32. For example, 30 frames
    // of 20 bones need 12 + 30 x 20 x 64 = 38412 bytes; a longer file is accepted and its tail
    // ignored.
    const int64_t need = int64_t(ANIM_CLIP_HEADER_SIZE) + int64_t(frames) * bones * ANIM_BONE_BYTES;
    if (need > int64_t(size))
        dbg_ThrowError("Animation file \"%s\" is damaged: %d frames of %d bones need %lld bytes, it has %d.", fileName,
                       int(frames), int(bones), static_cast<long long>(need), int(size));
    const float length = float(frames) / fps;
    // Valid inputs can still give an unusable quotient: 100 frames at 1e-38 per second overflow a
    // float to infinity.
    if (!(length > 0.0f) || !std::isfinite(length))
        dbg_ThrowError("Animation file \"%s\" is damaged: %d frames at %g per second.", fileName, int(frames),
                       double(fps));
    // Locked only after the last check that can throw. A throwing constructor skips the
    // destructor, so an earlier lock would never be undone; a non-null m_pHeader therefore means
    // that the lock is held.
    m_pHeader = m_File.Lock();
    m_pFrames = m_pHeader + ANIM_CLIP_HEADER_SIZE;
    m_iFrameCount = frames;
    m_fFramesPerSecond = fps;
    m_iBoneCount = bones;
    m_fLength = length;
}

TAnimClip::~TAnimClip()
{
    if (m_pHeader)
        m_File.Unlock();
}

// out needs room for BoneCount() matrices, and the caller should have filled their fourth column,
// since the interpolating path does not write it. Times outside the clip are clamped, not wrapped;
// looping is left to the caller.
void TAnimClip::Sample(float t, Mat44* out) const
{
    const int32_t last = m_iFrameCount - 1;
    float p = t * m_fFramesPerSecond;
    // Clamped as a float first: converting a position past the int range (or not a number) is not
    // defined.
    if (!(p >= 0.0f))
        p = 0.0f;
    // The length counts a full interval for the last frame too, so that frame is held instead of
    // blending back to the first. With 30 frames at 15 per second the clip lasts 2 seconds; t =
    // 1.95 gives p = 29.25, and both that and t = 2 show frame 29.
    if (p >= float(m_iFrameCount))
        p = float(last);
    // The second clamp matters for very large counts: above 2^24 frames float(last) can round up
    // to a position one past the last frame.
    int32_t k = int32_t(p);
    if (k > last)
        k = last;
    const int32_t k2 = k + 1 > last ? last : k + 1;
    const size_t frameBytes = size_t(m_iBoneCount) * ANIM_BONE_BYTES;
    const uint8_t* a = m_pFrames + size_t(k) * frameBytes;
    if (k >= k2)
    {
        for (int32_t b = 0; b < m_iBoneCount; ++b)
            for (int i = 0; i < 16; ++i)
                out[b].m[i] = le_ReadF32(a + size_t(b) * ANIM_BONE_BYTES + size_t(i) * 4);
        return;
    }
    const uint8_t* c = a + frameBytes;
    const float span = float(k2 - k);
    // Each weight is the distance to the other frame: p = 2.25 takes 0.75 of frame 2 and 0.25 of
    // frame 3. The early return above guarantees k2 = k + 1, so span is 1 and never 0.
    const float wa = (p - float(k)) / span;
    const float wb = (float(k2) - p) / span;
    for (int32_t b = 0; b < m_iBoneCount; ++b)
    {
        const uint8_t* fa = a + size_t(b) * ANIM_BONE_BYTES;
        const uint8_t* fc = c + size_t(b) * ANIM_BONE_BYTES;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 3; ++col)
            {
                const size_t at = size_t(row * 4 + col) * 4;
                out[b].m[row * 4 + col] = wb * le_ReadF32(fa + at) + wa * le_ReadF32(fc + at);
            }
    }
}

// --- clip lists ------------------------------------------------------------------------------------

TAnimClip* TAnimClipList::Get(int32_t i) const
{
    if (i < 0)
        return nullptr;
    // Walks the linked list, so the cost grows with i; an index past the end runs out of nodes and
    // gives null.
    TPtrListNode* node = m_Clips.Head();
    for (; node && i > 0; --i)
        node = node->pNext;
    return node ? static_cast<TAnimClip*>(node->pItem) : nullptr;
}

TAnimClip* TAnimClipList::PickRandom() const
{
    const int32_t count = m_Clips.Count();
    if (count < 1)
        return nullptr;
    // Scales the random number to an index: 16384 with 5 clips gives 0.5 x 5 = 2.5, so clip 2. The
    // clamps below keep the index in the list should the generator answer outside 0 to 32767.
    int32_t n = int32_t(double(rnd_Rand()) * (1.0 / 32768.0) * double(count));
    if (n < 0)
        n = 0;
    if (n > count - 1)
        n = count - 1;
    return Get(n);
}

// --- sets ------------------------------------------------------------------------------------------

TAnimSet::TAnimSet(TLex& lex, const char* owner, const char* const* typeNames, int32_t typeCount)
{
    if (typeCount < 1 || !typeNames)
        dbg_ThrowError("Asset %s: no animation types to file clips under.", owner);
    // A failure anywhere in here must go through Destroy, because the destructor does not run for
    // a set that was never completed. Destroy can cope with a half-built set since the raw
    // pointers start out null.
    try
    {
        m_Name = lex.GetString();
        const TString skeleton = lex.GetString();
        const TString defaultClip = lex.GetString();
        const TString body = lex.GetString();

        if (!g_pAssetMgr || !g_pAssetMgr->TryGet(skeleton.c_str(), m_Skeleton))
            dbg_ThrowError("File not found error: %s", skeleton.c_str());
        if (m_Skeleton.Size() < 4 || !m_Skeleton.GetData())
            dbg_ThrowError("Skeleton \"%s\" is damaged: %d bytes hold no bone count.", skeleton.c_str(),
                           int(m_Skeleton.Size()));
        const int32_t bones = le_ReadI32(m_Skeleton.GetData());
        // The blend runs over the skeleton's bones in buffers of ANIM_MAX_BONES.
        if (bones < 1 || bones > ANIM_MAX_BONES)
            dbg_ThrowError("Skeleton \"%s\" is damaged: %d bones, at most %d allowed.", skeleton.c_str(), int(bones),
                           int(ANIM_MAX_BONES));
        m_iBoneCount = bones;
        const uint8_t* locked = m_Skeleton.Lock();
        // Skips the 4-byte bone count. Both pointers stay valid only while the buffer is locked,
        // and Destroy takes a non-null m_pSkeletonData as the sign that it is.
        m_pSkeletonData = locked + 4;
        m_pBoneData = m_pSkeletonData;

        // Sized once, before any clip is filed. The vector does not grow afterwards, so the
        // pointers that GetClipList hands out hold for the life of the set.
        m_Lists.resize(size_t(typeCount));
        m_pDefaultClip = new TAnimClip(g_AnimTypeNames[ANIM_TYPE_DEFAULT], defaultClip.c_str(), 1.0f, 0.0f);
        m_pBody = new TRigidBody();
        m_pBody->InitFromDescriptor(body.c_str());

        lex.GetWord();
        while (lex.TokenType() != TLEX_WORD)
        {
            const TString type = lex.GetString();
            const TString file = lex.GetString();
            const double cue = lex.GetFloat();
            const double rate = lex.GetFloat();
            int32_t index = -1;
            for (int32_t i = 0; i < typeCount && index < 0; ++i)
                if (typeNames[i] && std::strcmp(typeNames[i], type.c_str()) == 0)
                    index = i;
            if (index < 0)
                dbg_ThrowError("Asset %s: Animation Type %s is invalid ", owner, type.c_str());
            // Time advances by rate x dt: a rate that is not a number would poison every pose after it.
            if (!std::isfinite(float(rate)) || !std::isfinite(float(cue)))
                dbg_ThrowError("Asset %s: animation \"%s\" has a cue or rate that is not a number.", owner,
                               file.c_str());
            TAnimClip* clip = new TAnimClip(type.c_str(), file.c_str(), float(rate), float(cue));
            m_Clips.push_back(clip);
            m_Lists[size_t(index)].m_Clips.Append(clip);
            m_Lists[size_t(index)].m_bHasOwnClips = true;
        }
        lex.GetWord();
        // Runs after all entries are read, so the default joins only the lists that stayed empty
        // and is never mixed with a type's own clips. m_bHasOwnClips stays false for them, which
        // is how a caller can tell the two cases apart.
        for (TAnimClipList& list : m_Lists)
            if (list.m_Clips.Count() == 0)
                list.m_Clips.Append(m_pDefaultClip);
    }
    catch (...)
    {
        Destroy();
        throw;
    }
}

TAnimSet::~TAnimSet()
{
    Destroy();
}

// Each clip is deleted once, through m_Clips. The lists are cleared without deleting, as they hold
// the same pointers, and the default clip, which may sit in many lists but not in m_Clips, is
// deleted on its own. The pointers are reset so that a second call finds nothing to free.
void TAnimSet::Destroy()
{
    for (TAnimClip* clip : m_Clips)
        delete clip;
    m_Clips.clear();
    for (TAnimClipList& list : m_Lists)
        list.m_Clips.Clear();
    m_Lists.clear();
    delete m_pDefaultClip;
    m_pDefaultClip = nullptr;
    delete m_pBody;
    m_pBody = nullptr;
    if (m_pSkeletonData)
        m_Skeleton.Unlock();
    m_pSkeletonData = nullptr;
    m_pBoneData = nullptr;
    m_Skeleton.Release();
}

const TAnimClipList* TAnimSet::GetClipList(int32_t type) const
{
    if (type < 0 || type >= int32_t(m_Lists.size()))
        return nullptr;
    return &m_Lists[size_t(type)];
}

TAnimClip* TAnimSet::PickRandom(int32_t type) const
{
    const TAnimClipList* list = GetClipList(type);
    return list ? list->PickRandom() : nullptr;
}

TAnimClip* TAnimSet::GetClip(int32_t i) const
{
    if (i < 0 || i >= int32_t(m_Clips.size()))
        return nullptr;
    return m_Clips[size_t(i)];
}
