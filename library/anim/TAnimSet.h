#pragma once
// Animation sets and their clips. A clip is a file of precomputed bone matrices, frame by frame; a set
// gathers, for one skeleton, a default clip and the clips filed under each animation type, and hands
// the animation controller a clip of the type it asks for.
//
// Clip file (little-endian): frame count F (signed 32-bit), frames per second R (float), bone count
// B (signed 32-bit), then F frames of B bone matrices of 16 floats, row by row (rows 0 to 2 the axes,
// row 3 the position; the fourth column is not read).
//
// Skeleton file: a 32-bit bone count, then bone data that only the set's users read.
#include <cstdint>
#include <vector>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class TLex;
class TRigidBody;

// The bone matrix buffers every controller writes into hold this many bones; skeletons and clips
// with more are refused when they load.
constexpr int32_t ANIM_MAX_BONES = 100;
constexpr int32_t ANIM_CLIP_HEADER_SIZE = 12;
constexpr int32_t ANIM_BONE_BYTES = 64;

// The animation types of the pedestrians, in index order.
constexpr int32_t ANIM_TYPE_COUNT = 57;
extern const char* const g_AnimTypeNames[ANIM_TYPE_COUNT];
enum : int32_t
{
    ANIM_TYPE_DEFAULT = 0,
    ANIM_TYPE_WAIT = 1,
    ANIM_TYPE_WALK = 5,
    ANIM_TYPE_RUN = 8,
};

class TAnimClip
{
public:
    // Fetches and checks the clip file; a missing or damaged file is fatal, naming it.
    TAnimClip(const char* typeName, const char* fileName, float rate, float cue);
    ~TAnimClip();
    TAnimClip(const TAnimClip&) = delete;
    TAnimClip& operator=(const TAnimClip&) = delete;

    // Writes the clip's B bone matrices for time t (clip seconds) into out. Between two frames the
    // first three floats of each row are interpolated linearly and the fourth is left as out held it.
    void Sample(float t, Mat44* out) const;

    int32_t FrameCount() const { return m_iFrameCount; }
    float FramesPerSecond() const { return m_fFramesPerSecond; }
    int32_t BoneCount() const { return m_iBoneCount; }
    float GetLength() const { return m_fLength; }
    float GetRate() const { return m_fRate; }
    float GetCue() const { return m_fCue; }

    TString m_TypeName;
    TString m_FileName;
    TBuffer m_File;  // locked for the clip's life
    const uint8_t* m_pHeader;
    const uint8_t* m_pFrames;
    float m_fRate;
    float m_fCue;
    float m_fLength;

private:
    int32_t m_iFrameCount;
    float m_fFramesPerSecond;
    int32_t m_iBoneCount;
};

// The clips of one animation type.
class TAnimClipList
{
public:
    // A clip of the list chosen with the program's random generator, each equally likely; null when
    // the list is empty.
    TAnimClip* PickRandom() const;
    int32_t Count() const { return m_Clips.Count(); }
    TAnimClip* Get(int32_t i) const;

    TPtrList m_Clips;
    bool m_bHasOwnClips = false;  // false when only the default clip was filed here
};

class TAnimSet
{
public:
    // Reads one set at the tokenizer's position:
    //   "set name" "skeleton" "default clip" "body descriptor" word
    //       { "type" "clip file" cue rate }...
    //   word
    // Type names are matched exactly against the table. owner names the descriptor in messages.
    TAnimSet(TLex& lex, const char* owner, const char* const* typeNames, int32_t typeCount);
    ~TAnimSet();
    TAnimSet(const TAnimSet&) = delete;
    TAnimSet& operator=(const TAnimSet&) = delete;

    // The clip list of a type; null for a type outside the table.
    const TAnimClipList* GetClipList(int32_t type) const;
    TAnimClip* PickRandom(int32_t type) const;
    TAnimClip* GetClip(int32_t i) const;
    int32_t GetClipCount() const { return int32_t(m_Clips.size()); }
    int32_t GetBoneCount() const { return m_iBoneCount; }
    int32_t GetTypeCount() const { return int32_t(m_Lists.size()); }
    TAnimClip* GetDefaultClip() const { return m_pDefaultClip; }

    TString m_Name;
    int32_t m_iBoneCount = 0;
    std::vector<TAnimClip*> m_Clips;  // every clip of the descriptor, in reading order
    const uint8_t* m_pSkeletonData = nullptr;
    TBuffer m_Skeleton;  // locked for the set's life
    std::vector<TAnimClipList> m_Lists;
    TAnimClip* m_pDefaultClip = nullptr;
    TRigidBody* m_pBody = nullptr;
    const uint8_t* m_pBoneData = nullptr;

private:
    void Destroy();
};
