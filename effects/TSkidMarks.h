#pragma once
// The tyre marks skidding wheels leave on the road: a ring of 256 textured quads in world coordinates,
// drawn in one call. A quad that continues a mark (its back edge on the mark's front edge, the same
// colour, the same direction within about 3.6 degrees) stretches that mark instead of taking a slot;
// the 257th new mark overwrites the oldest. Nothing fades.
//
// Replay events, each undone when played backward: an add (132 bytes: a header of the slot written,
// bit 31 when the count grew; then the new quad's four positions and colours and those of the quad it
// overwrote) and a stretch (52 bytes: 0x40000000 plus the mark's index; the new front edge P, S and
// the old one).
#include <cstdint>

#include "effects/TEmitter.h"
#include "library/scene/TTyreMarks.h"

struct TTextureRecord;

class TSkidMarks : public TEmitter, public TSkidMarksBase
{
public:
    static constexpr int32_t MARK_COUNT = 256;
    static constexpr uint32_t ADD_PAYLOAD_SIZE = 132;
    static constexpr uint32_t STRETCH_PAYLOAD_SIZE = 52;
    static constexpr uint32_t GREW_BIT = 0x80000000u;
    static constexpr uint32_t STRETCH_HEADER = 0x40000000u;
    static constexpr uint32_t DRAW_STATE = 0xC91;
    static constexpr uint32_t VERTEX_FORMAT = 0x49;
    // Shorter quads are no marks: |P - Q|^2 and (P - Q).(S - R) both below this.
    static constexpr float MIN_LENGTH_SQ = 0.075f;
    // A continuing quad's ends lie within this of the mark's on every axis, and its direction within
    // this cosine of the mark's.
    static constexpr float JOIN_DISTANCE = 0.01f;
    static constexpr float JOIN_COSINE = 0.998f;
    // Where an unused slot lies, far out of sight.
    static constexpr float PLACEHOLDER = 9999.9f;

    // "Tyre" through the renderer when there is one, and 256 placeholder quads.
    TSkidMarks();
    ~TSkidMarks() override;

    void AddMark(const SkidQuad& quad, float intensity) override;

    // Only the events of the marks' own channel, of the two lengths and with a slot in the ring, are
    // applied; backward they undo what forward does.
    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                       const void* payload) override;
    // Every slot back to its placeholder.
    void Clear() override;
    // Marks stay as they are laid.
    void Update(float /*time*/) override {}
    void Draw() override;

    int32_t GetCount() const { return m_iCount; }
    int32_t GetWriteIndex() const { return m_iWriteIndex; }
    const SkidQuad& GetMark(int32_t i) const { return m_Marks[i]; }
    TTextureRecord* GetTexture() const { return m_pTexture; }

    // The level's one instance; null without a level.
    static TSkidMarks* s_pInstance;

private:
    void WriteAdd(const SkidQuad& quad, const SkidQuad& overwritten, bool grew) const;
    void WriteStretch(int32_t index, const SkidQuad& quad, const SkidQuad& mark) const;

    int32_t m_iCount = 0;
    int32_t m_iWriteIndex = 0;
    TTextureRecord* m_pTexture = nullptr;
    SkidQuad m_Marks[MARK_COUNT];
};
