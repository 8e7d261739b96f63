#pragma once
// Writing the words of a polygon list for TRender::DrawPolygons: floats go in as their bits.
#include <cstdint>
#include <cstring>

inline void rnd_PutFloat(uint32_t*& out, float f)
{
    std::memcpy(out++, &f, 4);
}

// Words of one counted quad in VFMT_COUNTED | VFMT_COLOUR | VFMT_UV: the count, then per corner
// x, y, z, colour, u, v.
constexpr int32_t RND_QUAD_XYZ_COLOUR_UV_WORDS = 1 + 4 * 6;

// One quad at z = 0 from corners of (x, y, u, v), all of one colour.
inline void rnd_PackFlatQuad(uint32_t (&polygon)[RND_QUAD_XYZ_COLOUR_UV_WORDS], const float (&corners)[4][4],
                             uint32_t colour)
{
    uint32_t* out = polygon;
    *out++ = 4;
    for (const auto& c : corners)
    {
        rnd_PutFloat(out, c[0]);
        rnd_PutFloat(out, c[1]);
        rnd_PutFloat(out, 0.0f);
        *out++ = colour;
        rnd_PutFloat(out, c[2]);
        rnd_PutFloat(out, c[3]);
    }
}
