/*
 * Keeps tyre marks in a fixed ring of quads and writes each change to it as a replay event that
 * can be applied forward or undone backward. A new quad is checked, given its alpha and texture
 * coordinates, then either moves the front edge of a mark it continues or takes the slot at the
 * write index. Both paths write their event before they touch the ring, because the event also
 * carries what is about to be replaced. Replay changes the same ring, index and count, and drawing
 * hands over the slots from 0 up to the count.
 */
#include "effects/TSkidMarks.h"

#include <algorithm>
#include <cmath>

#include "library/render/TRender.h"

TSkidMarks* TSkidMarks::s_pInstance = nullptr;

namespace
{
// The corners by name, in the quad's order.
constexpr int P = 0, Q = 1, R = 2, S = 3;
// An accepted quad's texture: across the mark from P to S, along it from the front edge to the back.
constexpr float MARK_UV[4][2] = {{0.0f, 0.99f}, {0.99f, 0.99f}, {0.99f, 0.0f}, {0.0f, 0.0f}};

// Each axis is tested on its own, so corners may be up to about 0.017 apart diagonally. A
// coordinate that is no number never matches.
bool NearlyEqual(const Vec3& a, const Vec3& b)
{
    return std::fabs(a.x - b.x) < TSkidMarks::JOIN_DISTANCE && std::fabs(a.y - b.y) < TSkidMarks::JOIN_DISTANCE &&
           std::fabs(a.z - b.z) < TSkidMarks::JOIN_DISTANCE;
}

// The unit vector, or zero for a vector of no length.
Vec3 Unit(const Vec3& v)
{
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : Vec3{0.0f, 0.0f, 0.0f};
}

void WriteCorners(TPayloadWriter& w, const SkidQuad& q)
{
    for (const SkidVertex& c : q.corner)
    {
        w.V3(c.position);
        w.U32(c.colour);
    }
}

// The four positions and colours of a payload's quad; false when a position is no number.
bool ReadCorners(TPayloadReader& r, Vec3 (&positions)[4], uint32_t (&colours)[4])
{
    bool finite = true;
    for (int i = 0; i < 4; ++i)
    {
        positions[i] = r.V3();
        colours[i] = r.U32();
        finite = finite && emitter_IsFinite(positions[i]);
    }
    return finite;
}

// Leaves the texture coordinates and the vertex count as they were; replay relies on the count of
// 4 every slot gets from its placeholder.
void SetCorners(SkidQuad& q, const Vec3 (&positions)[4], const uint32_t (&colours)[4])
{
    for (int i = 0; i < 4; ++i)
    {
        q.corner[i].position = positions[i];
        q.corner[i].colour = colours[i];
    }
}

void SetMarkUV(SkidQuad& q)
{
    for (int i = 0; i < 4; ++i)
    {
        q.corner[i].u = MARK_UV[i][0];
        q.corner[i].v = MARK_UV[i][1];
    }
}

SkidQuad Placeholder()
{
    SkidQuad q;
    q.vertexCount = 4;
    for (SkidVertex& c : q.corner)
        c = SkidVertex{Vec3{TSkidMarks::PLACEHOLDER, TSkidMarks::PLACEHOLDER, TSkidMarks::PLACEHOLDER}, 0xFFFFFFFFu,
                       0.0f, 0.0f};
    return q;
}
}  // namespace

TSkidMarks::TSkidMarks()
{
    if (g_pRender)
        m_pTexture = g_pRender->LoadTexture("Tyre");
    std::fill(std::begin(m_Marks), std::end(m_Marks), Placeholder());
}

TSkidMarks::~TSkidMarks()
{
    if (g_pRender && m_pTexture)
        g_pRender->ReleaseTexture(m_pTexture);
}

// Must run before the slot is overwritten and the write index moves on, since it reads the index
// itself. Slot 5 in a growing ring gives the header 0x80000005, in a full ring 0x00000005.
void TSkidMarks::WriteAdd(const SkidQuad& quad, const SkidQuad& overwritten, bool grew) const
{
    if (!IsRecording())
        return;
    uint8_t payload[ADD_PAYLOAD_SIZE];
    TPayloadWriter w(payload);
    w.U32(uint32_t(m_iWriteIndex) | (grew ? GREW_BIT : 0u));
    WriteCorners(w, quad);
    WriteCorners(w, overwritten);
    WriteEvent(payload, ADD_PAYLOAD_SIZE);
}

void TSkidMarks::WriteStretch(int32_t index, const SkidQuad& quad, const SkidQuad& mark) const
{
    if (!IsRecording())
        return;
    uint8_t payload[STRETCH_PAYLOAD_SIZE];
    TPayloadWriter w(payload);
    w.U32(STRETCH_HEADER + uint32_t(index));
    w.V3(quad.corner[P].position);
    w.V3(quad.corner[S].position);
    w.V3(mark.corner[P].position);
    w.V3(mark.corner[S].position);
    WriteEvent(payload, STRETCH_PAYLOAD_SIZE);
}

void TSkidMarks::AddMark(const SkidQuad& quad, float intensity)
{
    const Vec3 pq = quad.corner[P].position - quad.corner[Q].position;
    const Vec3 sr = quad.corner[S].position - quad.corner[R].position;
    // Written as a negated test so that lengths that are no numbers are rejected too. The limit is
    // on the square: about 0.27 units from P to Q.
    if (!(pq.LengthSq() >= MIN_LENGTH_SQ || DotProduct(pq, sr) >= MIN_LENGTH_SQ))
        return;
    SkidQuad q = quad;
    q.vertexCount = 4;
    // An intensity that is no number, or outside 0..1, is held to its range.
    const float held = intensity > 0.0f ? std::min(intensity, 1.0f) : 0.0f;
    // The fraction is dropped: 0.5 gives 127, so alpha 0x7F over the quad's own lower 24 bits.
    const uint32_t alpha = uint32_t(held * 255.0f) << 24;
    for (SkidVertex& c : q.corner)
        c.colour = (c.colour & 0x00FFFFFFu) | alpha;
    SetMarkUV(q);

    const Vec3 along = Unit(q.corner[Q].position - q.corner[P].position);
    for (int32_t i = 0; i < m_iCount; ++i)
    {
        SkidQuad& mark = m_Marks[i];
        // The colour includes the alpha just set, so a change of intensity starts a new mark even
        // where the edges meet.
        if (!NearlyEqual(mark.corner[P].position, q.corner[Q].position) ||
            !NearlyEqual(mark.corner[S].position, q.corner[R].position) || mark.corner[P].colour != q.corner[P].colour)
            continue;
        // A quad that doubles back gives about -1 and is refused. A mark with no length gives 0
        // and is refused as well.
        if (!(DotProduct(along, Unit(mark.corner[Q].position - mark.corner[P].position)) > JOIN_COSINE))
            continue;
        WriteStretch(i, q, mark);
        // Only the front edge moves: a mark from 0 to 1 joined by a quad from 1 to 2 becomes one
        // quad from 0 to 2, with its texture drawn out over the whole length.
        mark.corner[P].position = q.corner[P].position;
        mark.corner[S].position = q.corner[S].position;
        return;
    }
    const bool grew = m_iCount < MARK_COUNT;
    // The slot still holds the oldest mark or a placeholder here, which the event keeps for
    // playing backward.
    WriteAdd(q, m_Marks[m_iWriteIndex], grew);
    m_Marks[m_iWriteIndex] = q;
    m_iWriteIndex = (m_iWriteIndex + 1) % MARK_COUNT;
    m_iCount = std::min(m_iCount + 1, MARK_COUNT);
}

// An event is read and checked in full before the ring changes, so a refused one leaves no
// half-written mark.
void TSkidMarks::OnReplayEvent(int32_t channelId, float /*blockTime*/, float /*time*/, uint32_t length,
                               const void* payload)
{
    if (channelId != m_iChannel || !payload)
        return;
    TPayloadReader r(static_cast<const uint8_t*>(payload));
    const uint32_t header = r.U32();
    const bool backward = ReplayDirection() < 0;
    if (length == STRETCH_PAYLOAD_SIZE && (header & 0xC0000000u) == STRETCH_HEADER)
    {
        const uint32_t index = header & ~STRETCH_HEADER;
        if (index >= uint32_t(MARK_COUNT))
            return;
        const Vec3 newP = r.V3(), newS = r.V3(), oldP = r.V3(), oldS = r.V3();
        if (!emitter_AllFinite(newP, newS, oldP, oldS))
            return;
        SkidQuad& mark = m_Marks[index];
        mark.corner[P].position = backward ? oldP : newP;
        mark.corner[S].position = backward ? oldS : newS;
        return;
    }
    // An add names its slot in the low 16 bits and nothing but the grew bit above them.
    if (length != ADD_PAYLOAD_SIZE || (header & 0x7FFF0000u) != 0 || (header & 0xFFFFu) >= uint32_t(MARK_COUNT))
        return;
    const bool grew = (header & GREW_BIT) != 0;
    Vec3 newPositions[4], oldPositions[4];
    uint32_t newColours[4], oldColours[4];
    const bool finite = ReadCorners(r, newPositions, newColours) && ReadCorners(r, oldPositions, oldColours);
    if (!finite)
        return;
    if (backward)
    {
        // Undoing steps back first, because the index points past the last mark laid: from 0 it
        // goes to 255. Adds must therefore be undone in the reverse of their order.
        m_iWriteIndex = (m_iWriteIndex + MARK_COUNT - 1) % MARK_COUNT;
        SetCorners(m_Marks[m_iWriteIndex], oldPositions, oldColours);
        if (grew && m_iCount > 0)
            --m_iCount;
        return;
    }
    // The ring's own index picks the slot; the one in the header is only checked for range.
    SkidQuad& slot = m_Marks[m_iWriteIndex];
    SetCorners(slot, newPositions, newColours);
    SetMarkUV(slot);
    m_iWriteIndex = (m_iWriteIndex + 1) % MARK_COUNT;
    if (grew && m_iCount < MARK_COUNT)
        ++m_iCount;
}

// Writes no replay event.
void TSkidMarks::Clear()
{
    std::fill(std::begin(m_Marks), std::end(m_Marks), Placeholder());
    m_iCount = 0;
    m_iWriteIndex = 0;
}

void TSkidMarks::Draw()
{
    TRender* render = g_pRender;
    if (!render || m_iCount == 0)
        return;
    const bool pushedState = render->PushState();
    const bool pushedMatrices = render->PushMatrices();
    render->SetTexture(m_pTexture);
    render->SetVertexFormat(VERTEX_FORMAT);
    render->SetState(DRAW_STATE);
    render->SetWorldIdentity();
    render->SetRenderFlags(0);
    render->DrawPolygons(m_Marks, m_iCount);
    // Only what was really pushed is popped, in reverse order.
    if (pushedMatrices)
        render->PopMatrices();
    if (pushedState)
        render->PopState();
}
