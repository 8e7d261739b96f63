/*
 * Builds six quads in a local buffer and hands them to g_pRender in one DrawPolygons call, so
 * nothing is kept between calls. State and matrices are pushed before the settings change and
 * popped after the draw. Without a renderer the call does nothing.
 */
#include "effects/MarkerBox.h"

#include <cstdint>

#include "library/render/PolygonData.h"
#include "library/render/TRender.h"

namespace
{
// Vertex colour, two-sided, depth-tested and written: an ordinary solid.
constexpr uint32_t MARKER_STATE = RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE;
constexpr uint32_t MARKER_FORMAT = VFMT_COUNTED | VFMT_NORMAL | VFMT_COLOUR;
constexpr uint32_t MARKER_COLOUR = 0xFFFFFFFFu;
constexpr int32_t MARKER_FACES = 6;
// Count word, then four corners of position, normal and colour.
constexpr int32_t FACE_WORDS = 1 + 4 * 7;
}  // namespace

void DrawMarkerBox(float hx, float hy, float hz)
{
    TRender* render = g_pRender;
    if (!render)
        return;
    const bool pushedState = render->PushState();
    const bool pushedMatrices = render->PushMatrices();
    render->SetTexture(nullptr);
    render->SetRenderFlags(RFLAG_COLOUREDLIGHT);
    render->SetState(MARKER_STATE);
    render->SetVertexFormat(MARKER_FORMAT);

    // Each face: its outward normal and its corners counter-clockwise seen from outside, as signs of
    // the half extents.
    struct Face
    {
        float n[3];
        float c[4][3];
    };
    static const Face faces[MARKER_FACES] = {
        {{1, 0, 0}, {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}},
        {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
        {{0, 1, 0}, {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}},
        {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
        {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
        {{0, 0, -1}, {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}},
    };
    // Six faces of 29 words make 174, and the loops below fill exactly that. A new vertex
    // component needs MARKER_FORMAT, FACE_WORDS and the writes changed together, or the writes and
    // the buffer no longer agree.
    uint32_t data[MARKER_FACES * FACE_WORDS];
    uint32_t* out = data;
    for (const Face& f : faces)
    {
        *out++ = 4;
        for (const auto& c : f.c)
        {
            // With hx = 2 a sign of -1 gives x = -2, so the box is 4 wide. The normals go in
            // unscaled and keep unit length whatever the extents.
            rnd_PutFloat(out, c[0] * hx);
            rnd_PutFloat(out, c[1] * hy);
            rnd_PutFloat(out, c[2] * hz);
            rnd_PutFloat(out, f.n[0]);
            rnd_PutFloat(out, f.n[1]);
            rnd_PutFloat(out, f.n[2]);
            *out++ = MARKER_COLOUR;
        }
    }
    render->DrawPolygons(data, MARKER_FACES);

    // A push that reported false is not popped, since that would take off an entry pushed by
    // someone else.
    if (pushedState)
        render->PopState();
    if (pushedMatrices)
        render->PopMatrices();
}
