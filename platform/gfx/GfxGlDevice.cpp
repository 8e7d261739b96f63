// The OpenGL device: render and stage states turned into GL state and shader uniforms, drawing of
// screen-space and world-space vertices, textures, image surfaces, vertex buffers and presentation.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include <SDL2/SDL.h>

#include "platform/gfx/GfxGlInternal.h"
#include "platform/window/WindowSdl.h"

namespace
{
// Textures are uploaded on a unit the shaders never read, so uploads leave the stages' bindings alone.
constexpr GLenum kUploadUnit = GL_TEXTURE7;

// Describes packed texels in client memory for glTexSubImage2D and glReadPixels. It says nothing
// of the storage inside GL: textures are GL_RGBA8 whatever their format, and GL converts on the
// way in or out.
struct UploadFormat
{
    GLenum format;
    GLenum type;
};

// Upload pairs that take the packed texels as they are (masks as in gfx_DescribeFormat).
UploadFormat UploadOf(GfxFormat format)
{
    // The X formats share a pair with their A siblings, so their spare bits land in the texture's
    // alpha. CreateTexture hides that for unkeyed textures by making alpha read as one.
    switch (format)
    {
    case GfxFormat::R5G6B5: return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case GfxFormat::X1R5G5B5:
    case GfxFormat::A1R5G5B5: return {GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case GfxFormat::A4R4G4B4: return {GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
    case GfxFormat::X8R8G8B8:
    case GfxFormat::A8R8G8B8: return {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
    case GfxFormat::Unknown: break;
    }
    // Reached by Unknown or by a value outside the enumeration. CreateTexture refuses Unknown, so
    // a texture upload does not end here with it.
    return {GL_RGBA, GL_UNSIGNED_BYTE};
}

// Copies the texel into the low bytes of a zeroed word, so a 16-bit texel leaves the upper half 0:
// the bytes 0x34, 0x12 give 0x1234. memcpy puts no alignment demand on p; bytes must not exceed 4.
uint32_t ReadTexel(const uint8_t* p, uint32_t bytes)
{
    uint32_t v = 0;
    std::memcpy(&v, p, bytes); // little-endian host
    return v;
}

// Scales one bit field to 0..255 with rounding; the mask must be one unbroken run of bits. With
// mask 0x07E0 the shift is 5 and max is 63, so a field of 32 gives (32 * 255 + 31) / 63 = 130, and
// the full 63 gives exactly 255.
uint8_t Expand(uint32_t texel, uint32_t mask)
{
    // A channel the format lacks. Without this return the loop below would find no set bit and
    // shift past the width of the word.
    if (mask == 0)
        return 0;
    uint32_t shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    uint32_t max = mask >> shift;
    return static_cast<uint8_t>((((texel & mask) >> shift) * 255 + max / 2) / max);
}

// A colour-keyed level as R, G, B, A bytes: texels equal to the key 0 get alpha 0. Keyed formats with
// an alpha mask keep their alpha otherwise; the rest are opaque.
void DecodeKeyed(const uint8_t* src, uint32_t width, uint32_t height, GfxFormat format, std::vector<uint8_t>& out)
{
    const GfxPixelFormat pf = gfx_DescribeFormat(format);
    const uint32_t bytes = pf.bitsPerPixel / 8;
    // Widened to size_t before multiplying, so the byte count is not worked out in 32 bits.
    out.resize(static_cast<size_t>(width) * height * 4);
    uint8_t* d = out.data();
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i, d += 4)
    {
        uint32_t t = ReadTexel(src + i * bytes, bytes);
        d[0] = Expand(t, pf.redMask);
        d[1] = Expand(t, pf.greenMask);
        d[2] = Expand(t, pf.blueMask);
        // The key is compared with the whole texel, spare and alpha bits included. An X1R5G5B5
        // texel of 0x8000 is black but not 0, so it stays opaque; an A1R5G5B5 texel of 0x7FFF is
        // not the key either, yet gets alpha 0 from its own alpha bit.
        d[3] = t == 0 ? 0 : ((pf.flags & GFX_PIXEL_ALPHA) ? Expand(t, pf.alphaMask) : 255);
    }
}

// The render state's number is the index, so the order of the table is bound to the numbering of
// the compare functions. Values above 7 are clamped and give GL_ALWAYS.
GLenum CompareOf(uint32_t v)
{
    static const GLenum k[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return k[std::min<uint32_t>(v, 7)];
}

// Indexed by the state's number like CompareOf, so entries cannot be reordered on their own.
// Values above 10 become GL_SRC_ALPHA_SATURATE.
GLenum BlendOf(uint32_t v)
{
    static const GLenum k[] = {GL_ZERO,
                               GL_ONE,
                               GL_SRC_COLOR,
                               GL_ONE_MINUS_SRC_COLOR,
                               GL_SRC_ALPHA,
                               GL_ONE_MINUS_SRC_ALPHA,
                               GL_DST_ALPHA,
                               GL_ONE_MINUS_DST_ALPHA,
                               GL_DST_COLOR,
                               GL_ONE_MINUS_DST_COLOR,
                               GL_SRC_ALPHA_SATURATE};
    return k[std::min<uint32_t>(v, 10)];
}

// The cases have no default; the return after the switch serves values outside the enumeration,
// which are drawn as a triangle list.
GLenum PrimitiveOf(GfxPrimitive p)
{
    switch (p)
    {
    case GfxPrimitive::PointList: return GL_POINTS;
    case GfxPrimitive::LineList: return GL_LINES;
    case GfxPrimitive::LineStrip: return GL_LINE_STRIP;
    case GfxPrimitive::TriangleList: return GL_TRIANGLES;
    case GfxPrimitive::TriangleStrip: return GL_TRIANGLE_STRIP;
    case GfxPrimitive::TriangleFan: return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

// Names the stage states that ApplySampler turns into sampler parameters. SetStageState marks a
// sampler dirty by this test, so a further state read in ApplySampler has to be listed here too,
// or changing it would not reach GL.
bool IsSamplerState(GfxStageState s)
{
    return s == GfxStageState::AddressU || s == GfxStageState::AddressV || s == GfxStageState::MinFilter ||
           s == GfxStageState::MagFilter || s == GfxStageState::MipFilter || s == GfxStageState::MipLodBias ||
           s == GfxStageState::MaxAnisotropy;
}

// Rows of a times columns of b. With the row vectors used here the product applies a first and b
// second, so the order of the arguments matters to SendUniforms.
GfxMatrix Multiply(const GfxMatrix& a, const GfxMatrix& b)
{
    GfxMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// The GL texture and its description, shared between the GlTexture handed to the caller and the
// device's stage bindings. The GL name is deleted when the last of these owners lets go, so a
// texture still bound outlives its GlTexture.
struct GlTextureCore
{
    std::shared_ptr<GlContext> context;
    GLuint name = 0;
    GfxFormat format = GfxFormat::Unknown;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 0;
    bool keyed = false;

    ~GlTextureCore()
    {
        // Texture names belong to a context and glDeleteTextures acts on the current one, so this
        // texture's own context has to be current before the name is deleted. A name of 0 means
        // none was generated.
        if (name && context->MakeCurrent())
            glDeleteTextures(1, &name);
    }
};

// The caller's handle to a texture. Lock gives out a CPU staging buffer in the texture's packed
// format, and Unlock converts and uploads it. One level can be locked at a time.
class GlTexture final : public GfxTexture
{
public:
    explicit GlTexture(std::shared_ptr<GlTextureCore> core) : m_Core(std::move(core)) {}

    GfxFormat GetFormat() const override { return m_Core->format; }
    uint32_t GetLevelCount() const override { return m_Core->levels; }
    uint32_t GetWidth(uint32_t level) const override
    {
        // Each level halves the size but does not go below 1: a 256 x 16 texture has level 5 at 8
        // x 1. A level the texture does not have reports 0.
        return level < m_Core->levels ? std::max(1u, m_Core->width >> level) : 0;
    }
    uint32_t GetHeight(uint32_t level) const override
    {
        return level < m_Core->levels ? std::max(1u, m_Core->height >> level) : 0;
    }
    bool IsColourKeyed() const override { return m_Core->keyed; }

    // Gives out a zeroed buffer and not the texels the level already holds. Unlock uploads the
    // whole level, so the caller must write all of it: texels left alone go up as 0, which a keyed
    // texture shows as transparent.
    GfxResult Lock(uint32_t level, GfxLockedRect& rect) override
    {
        if (level >= m_Core->levels || m_LockedLevel >= 0)
            return GfxResult::InvalidCall;
        const uint32_t bytes = gfx_BytesPerPixel(m_Core->format);
        rect.width = GetWidth(level);
        rect.height = GetHeight(level);
        // Rows are packed without padding. Unlock's upload counts on this, as it sets an unpack
        // alignment of 1 and no row length.
        rect.pitch = static_cast<int32_t>(rect.width * bytes);
        rect.format = m_Core->format;
        m_Staging.assign(static_cast<size_t>(rect.pitch) * rect.height, 0);
        rect.bits = m_Staging.data();
        m_LockedLevel = static_cast<int32_t>(level);
        return GfxResult::Ok;
    }

    GfxResult Unlock(uint32_t level) override
    {
        if (m_LockedLevel < 0 || level != static_cast<uint32_t>(m_LockedLevel))
            return GfxResult::InvalidCall;
        // The lock ends before the context is asked for, so a NoContext answer leaves the texture
        // ready to be locked again.
        m_LockedLevel = -1;
        if (!m_Core->context->MakeCurrent())
            return GfxResult::NoContext;
        const GLsizei w = static_cast<GLsizei>(GetWidth(level));
        const GLsizei h = static_cast<GLsizei>(GetHeight(level));
        // Binding on the upload unit leaves the blend stages' bindings as Prepare set them, so
        // m_TexturesDirty need not be raised after an upload.
        glActiveTexture(kUploadUnit);
        glBindTexture(GL_TEXTURE_2D, m_Core->name);
        // GL's default alignment of 4 would misread narrow rows: three 16-bit texels take 6 bytes,
        // and GL would step 8 to the next row.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // The key test looks at the whole packed texel, which no upload pair can express, so keyed
        // levels are unpacked on the CPU and the key is carried in alpha from here on.
        if (m_Core->keyed)
        {
            std::vector<uint8_t> rgba;
            DecodeKeyed(m_Staging.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h), m_Core->format, rgba);
            glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                            rgba.data());
        }
        else
        {
            UploadFormat up = UploadOf(m_Core->format);
            glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, w, h, up.format, up.type, m_Staging.data());
        }
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity for
        // as long as the texture lives.
        std::vector<uint8_t>().swap(m_Staging);
        return glGetError() == GL_NO_ERROR ? GfxResult::Ok : GfxResult::Failed;
    }

    // Lets the device share ownership when it binds the texture, and compare its context with the
    // device's own.
    const std::shared_ptr<GlTextureCore>& Core() const { return m_Core; }

private:
    std::shared_ptr<GlTextureCore> m_Core;
    // Holds the locked level's texels between Lock and Unlock, top to bottom in the order the
    // caller writes them.
    std::vector<uint8_t> m_Staging;
    // The level now locked, or -1 for none. Signed for that reason, hence the casts where it meets
    // a level number.
    int32_t m_LockedLevel = -1;
};

// An image with two copies: m_Pixels, which callers lock and edit, and a GL texture, which blits
// read. Unlock brings the texture up to date. The surface takes over the texture name passed in
// and deletes it.
class GlSurface final : public GfxSurface
{
public:
    GlSurface(std::shared_ptr<GlContext> context, GLuint texture, uint32_t width, uint32_t height, GfxFormat format)
        : m_Context(std::move(context)), m_Texture(texture), m_Width(width), m_Height(height), m_Format(format),
          m_Pixels(static_cast<size_t>(width) * height * gfx_BytesPerPixel(format), 0)
    {
    }
    ~GlSurface() override
    {
        if (m_Context->MakeCurrent())
        {
            // The framebuffer is made by the first blit, so a surface that was never blitted has
            // none to delete.
            if (m_Framebuffer)
                glDeleteFramebuffers(1, &m_Framebuffer);
            glDeleteTextures(1, &m_Texture);
        }
    }

    GfxFormat GetFormat() const override { return m_Format; }
    uint32_t GetWidth() const override { return m_Width; }
    uint32_t GetHeight() const override { return m_Height; }

    // Hands out the lasting CPU copy, so earlier contents can be read and a partial edit keeps the
    // rest, unlike GlTexture::Lock. No GL call is made, so the context is not needed here. The
    // flags are kept for Unlock to judge.
    GfxResult Lock(uint32_t flags, GfxLockedRect& rect) override
    {
        if (m_Locked)
            return GfxResult::InvalidCall;
        m_Locked = true;
        m_LockFlags = flags;
        rect.bits = m_Pixels.data();
        rect.pitch = static_cast<int32_t>(m_Width * gfx_BytesPerPixel(m_Format));
        rect.width = m_Width;
        rect.height = m_Height;
        rect.format = m_Format;
        return GfxResult::Ok;
    }

    GfxResult Unlock() override
    {
        if (!m_Locked)
            return GfxResult::InvalidCall;
        m_Locked = false;
        // A read-only lock costs no upload. Should the caller write all the same, the change stays
        // in m_Pixels and reaches the texture only with the next unlock that uploads.
        if (m_LockFlags & GFX_LOCK_READONLY)
            return GfxResult::Ok;
        if (!m_Context->MakeCurrent())
            return GfxResult::NoContext;
        // The whole surface goes up whatever part was edited. Its first row is the top of the
        // picture and becomes texture row 0, which is why DoBlit has to flip.
        UploadFormat up = UploadOf(m_Format);
        glActiveTexture(kUploadUnit);
        glBindTexture(GL_TEXTURE_2D, m_Texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(m_Width), static_cast<GLsizei>(m_Height),
                        up.format, up.type, m_Pixels.data());
        return glGetError() == GL_NO_ERROR ? GfxResult::Ok : GfxResult::Failed;
    }

    // The picture of a GL surface stays with it: it is never lost.
    GfxResult IsLost() override { return GfxResult::Ok; }
    GfxResult Restore() override { return GfxResult::Ok; }

    // DoBlit refuses a locked surface, since edits made under the lock are not yet in the texture.
    bool IsLocked() const { return m_Locked; }
    const GlContext* Context() const { return m_Context.get(); }

    // A read framebuffer over the surface's texture, for blits.
    GLuint Framebuffer()
    {
        // Made on first use and kept. The context must already be current. The first call also
        // leaves it bound as the read framebuffer, so callers bind what they need afterwards, as
        // DoBlit does.
        if (!m_Framebuffer)
        {
            glGenFramebuffers(1, &m_Framebuffer);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, m_Framebuffer);
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_Texture, 0);
        }
        return m_Framebuffer;
    }

private:
    std::shared_ptr<GlContext> m_Context;
    GLuint m_Texture;
    GLuint m_Framebuffer = 0;
    uint32_t m_Width;
    uint32_t m_Height;
    GfxFormat m_Format;
    // The picture in m_Format, rows packed without padding and top row first. Its size is fixed at
    // construction, so the address given out by Lock does not move.
    std::vector<uint8_t> m_Pixels;
    bool m_Locked = false;
    uint32_t m_LockFlags = 0;
};

// Vertices held in a GL buffer object. A lock is a GL mapping, so the caller writes straight into
// the buffer's store, and a buffer has to be unlocked before it can be drawn from.
class GlVertexBuffer final : public GfxVertexBuffer
{
public:
    GlVertexBuffer(std::shared_ptr<GlContext> context, GLuint buffer, uint32_t format, uint32_t count)
        : m_Context(std::move(context)), m_Buffer(buffer), m_Format(format), m_Count(count)
    {
    }
    ~GlVertexBuffer() override
    {
        if (m_Context->MakeCurrent())
        {
            // A buffer destroyed while still locked is unmapped here, which ends the life of the
            // pointer Lock gave out.
            if (m_Mapped)
            {
                glBindBuffer(GL_ARRAY_BUFFER, m_Buffer);
                glUnmapBuffer(GL_ARRAY_BUFFER);
            }
            glDeleteBuffers(1, &m_Buffer);
        }
    }

    uint32_t GetFormat() const override { return m_Format; }
    uint32_t GetVertexCount() const override { return m_Count; }

    // Maps the whole buffer. On any failure data is null and size 0, so a caller that ignores the
    // result does not see old values.
    GfxResult Lock(uint32_t flags, void*& data, uint32_t& size) override
    {
        data = nullptr;
        size = 0;
        if (m_Mapped)
            return GfxResult::InvalidCall;
        if (!m_Context->MakeCurrent())
            return GfxResult::NoContext;
        // The first matching flag decides: READONLY comes before DISCARD, DISCARD before
        // NOOVERWRITE, and that before WRITEONLY. DISCARD lets GL give up the old contents instead
        // of waiting for draws that use them. Plain write access keeps the contents but may wait,
        // and no flag at all maps for both reading and writing.
        GLbitfield access;
        if (flags & GFX_LOCK_READONLY)
            access = GL_MAP_READ_BIT;
        else if (flags & GFX_LOCK_DISCARD)
            access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
        else if (flags & GFX_LOCK_NOOVERWRITE)
            access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT; // the caller writes past what is in use
        else if (flags & GFX_LOCK_WRITEONLY)
            access = GL_MAP_WRITE_BIT;
        else
            access = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
        // Fits easily in 32 bits: CreateVertexBuffer allows at most 65536 vertices, and the
        // largest layout SetAttributes knows is 16 + 4 + 4 + 8 + 8 = 40 bytes, about 2.6 million
        // bytes together.
        const uint32_t bytes = m_Count * gfx_VertexStride(m_Format);
        glBindBuffer(GL_ARRAY_BUFFER, m_Buffer);
        data = glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, access);
        // m_Mapped is still false here, so a failed mapping leaves the buffer unlocked and Lock
        // may be tried again.
        if (!data)
            return GfxResult::Failed;
        size = bytes;
        m_Mapped = true;
        return GfxResult::Ok;
    }

    GfxResult Unlock() override
    {
        if (!m_Mapped)
            return GfxResult::InvalidCall;
        m_Mapped = false;
        if (!m_Context->MakeCurrent())
            return GfxResult::NoContext;
        // Draws and other buffers change the GL_ARRAY_BUFFER binding between Lock and Unlock, and
        // glUnmapBuffer works on whatever is bound, so this buffer is bound again first.
        glBindBuffer(GL_ARRAY_BUFFER, m_Buffer);
        // A false answer means the store was damaged (display change): the caller fills it next time.
        return glUnmapBuffer(GL_ARRAY_BUFFER) ? GfxResult::Ok : GfxResult::SurfaceLost;
    }

    // GL does not draw from a buffer mapped this way, so DrawIndexedPrimitiveVB asks first and
    // answers InvalidCall.
    bool IsMapped() const { return m_Mapped; }
    GLuint Buffer() const { return m_Buffer; }
    const GlContext* Context() const { return m_Context.get(); }

private:
    std::shared_ptr<GlContext> m_Context;
    GLuint m_Buffer;
    uint32_t m_Format;
    uint32_t m_Count;
    bool m_Mapped = false;
};

// Setters only record state and mark what changed; Draw brings GL up to date through Prepare. Two
// kinds of marks are used: dirty flags for GL state (fixed state, textures, samplers) and
// m_Generation for shader uniforms and the choice of program. Drawing, clears and blits go to the
// target's own framebuffer, and Present scales that into the window.
class GlDevice final : public GfxDevice
{
public:
    // Makes no GL calls; those wait for Initialise, which can report failure. m_Context is read
    // from the member m_Target, as the parameter has been moved from by then, so m_Target must
    // stay declared before m_Context.
    GlDevice(const GfxDeviceDesc& desc, std::shared_ptr<GlTarget> target)
        : m_Desc(desc), m_Target(std::move(target)), m_Context(m_Target->context)
    {
        for (uint32_t s = 0; s < static_cast<uint32_t>(GfxRenderState::Count); ++s)
            m_RenderStates[s] = gfx_DefaultRenderState(static_cast<GfxRenderState>(s));
        for (uint32_t stage = 0; stage < GFX_MAX_STAGES; ++stage)
            for (uint32_t s = 0; s < static_cast<uint32_t>(GfxStageState::Count); ++s)
                m_StageStates[stage][s] = gfx_DefaultStageState(stage, static_cast<GfxStageState>(s));
        // The viewport starts as the whole back buffer with depth 0 to 1.
        m_Viewport = {0, 0, static_cast<int32_t>(m_Target->width), static_cast<int32_t>(m_Target->height), 0, 1};
    }

    ~GlDevice() override
    {
        if (!m_Context->MakeCurrent())
            return;
        if (m_Screen.program)
            glDeleteProgram(m_Screen.program);
        if (m_World.program)
            glDeleteProgram(m_World.program);
        // A variant whose build failed stays in the list, so each program name is tested before it
        // is deleted.
        for (const Variant& v : m_Variants)
        {
            if (v.screen.program)
                glDeleteProgram(v.screen.program);
            if (v.world.program)
                glDeleteProgram(v.world.program);
        }
        // GL ignores names of 0 in these calls, so this also cleans up after an Initialise that
        // stopped before making them.
        glDeleteSamplers(GFX_BLEND_STAGES, m_Samplers);
        glDeleteBuffers(1, &m_StreamVertices);
        glDeleteBuffers(1, &m_StreamIndices);
        glDeleteVertexArrays(1, &m_VertexArray);
        // The context can outlive the device, as textures and surfaces share it, so the units are
        // left without this device's textures and samplers.
        for (GLuint unit = 0; unit < GFX_BLEND_STAGES; ++unit)
        {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindSampler(unit, 0);
        }
    }

    // Has to succeed before the device is used; gl_CreateDevice sees to that. When it fails
    // halfway, the destructor releases what had been made.
    GfxResult Initialise()
    {
        if (!m_Context->MakeCurrent())
            return GfxResult::NoContext;
        // These two general programs serve any state. Program falls back on them, so the device
        // cannot work without them even where variants are in use.
        if (!gl_BuildPrograms(m_Screen, m_World))
            return GfxResult::Failed;
        glGenVertexArrays(1, &m_VertexArray);
        glGenBuffers(1, &m_StreamVertices);
        glGenBuffers(1, &m_StreamIndices);
        glGenSamplers(GFX_BLEND_STAGES, m_Samplers);
        return glGetError() == GL_NO_ERROR ? GfxResult::Ok : GfxResult::Failed;
    }

    const GfxDeviceDesc& GetDesc() const override { return m_Desc; }

    GfxResult EnumerateTextureFormats(std::vector<GfxFormat>& formats) override
    {
        formats = gfx_OpenGLTextureFormats();
        return GfxResult::Ok;
    }

    // Stores the value for the next draw. Setting a value again changes nothing and costs no GL
    // work. A real change raises both marks, since a state may be used by ApplyFixedState, by
    // SendUniforms or by both.
    GfxResult SetRenderState(GfxRenderState state, uint32_t value) override
    {
        const uint32_t i = static_cast<uint32_t>(state);
        // The index is not checked separately, so this test must reject states at or past Count
        // before the array is touched.
        if (!gfx_IsValidRenderState(state, value))
            return GfxResult::InvalidCall;
        if (m_RenderStates[i] != value)
        {
            m_RenderStates[i] = value;
            m_FixedDirty = true;
            ++m_Generation;
        }
        return GfxResult::Ok;
    }

    GfxResult GetRenderState(GfxRenderState state, uint32_t& value) override
    {
        const uint32_t i = static_cast<uint32_t>(state);
        if (i >= static_cast<uint32_t>(GfxRenderState::Count))
            return GfxResult::InvalidCall;
        value = m_RenderStates[i];
        return GfxResult::Ok;
    }

    // States are kept for all GFX_MAX_STAGES stages so that GetStageState can return them, but
    // only the first GFX_BLEND_STAGES take part in drawing, so changes above those raise no marks.
    GfxResult SetStageState(uint32_t stage, GfxStageState state, uint32_t value) override
    {
        const uint32_t i = static_cast<uint32_t>(state);
        if (!gfx_IsValidStageState(stage, state, value))
            return GfxResult::InvalidCall;
        if (m_StageStates[stage][i] != value)
        {
            m_StageStates[stage][i] = value;
            if (stage < GFX_BLEND_STAGES)
            {
                ++m_Generation;
                // Sampler states live in one GL sampler object per stage and are sent by
                // ApplySampler, so only the stage that changed is sent again.
                if (IsSamplerState(state))
                    m_SamplerDirty[stage] = true;
            }
        }
        return GfxResult::Ok;
    }

    GfxResult GetStageState(uint32_t stage, GfxStageState state, uint32_t& value) override
    {
        const uint32_t i = static_cast<uint32_t>(state);
        // Both indices are checked here because the value is not validated on this path; an
        // out-of-range stage or state leaves the caller's value untouched.
        if (stage >= GFX_MAX_STAGES || i >= static_cast<uint32_t>(GfxStageState::Count))
            return GfxResult::InvalidCall;
        value = m_StageStates[stage][i];
        return GfxResult::Ok;
    }

    // Binds a texture for later draws, or unbinds the stage when given null. A texture of another
    // implementation or another context is refused, because its GL name would mean nothing here.
    GfxResult SetTexture(uint32_t stage, GfxTexture* texture) override
    {
        if (stage >= GFX_MAX_STAGES)
            return GfxResult::InvalidCall;
        std::shared_ptr<GlTextureCore> core;
        if (texture)
        {
            GlTexture* gl = dynamic_cast<GlTexture*>(texture);
            if (!gl || gl->Core()->context != m_Context)
                return GfxResult::InvalidCall;
            core = gl->Core();
        }
        // The binding holds the texture, so deleting a bound texture never leaves a dangling name.
        m_Bound[stage] = std::move(core);
        // Higher stages keep their texture alive but are not drawn with. For the blend stages the
        // generation rises too, since the shader key and the uniforms tell whether a texture is
        // bound and how it is keyed.
        if (stage < GFX_BLEND_STAGES)
        {
            m_TexturesDirty = true;
            ++m_Generation;
        }
        return GfxResult::Ok;
    }

    // The three slots are multiplied in the order 0, 1, 2 by SendUniforms, for world-space
    // vertices only. Matrices are not compared, so setting an equal one still has the uniforms
    // sent again.
    GfxResult SetTransform(GfxTransform which, const GfxMatrix& matrix) override
    {
        const uint32_t i = static_cast<uint32_t>(which);
        if (i > 2)
            return GfxResult::InvalidCall;
        m_Transforms[i] = matrix;
        ++m_Generation;
        return GfxResult::Ok;
    }

    GfxResult SetViewport(const GfxViewport& v) override
    {
        // Like the original device, a viewport must lie inside the back buffer.
        if (!gfx_IsValidViewport(v, m_Target->width, m_Target->height))
            return GfxResult::InvalidCall;
        // The viewport reaches GL in two ways, as the scissor box in ApplyFixedState and as scale
        // and offset uniforms for world-space vertices, hence both marks.
        m_Viewport = v;
        m_FixedDirty = true;
        ++m_Generation;
        return GfxResult::Ok;
    }

    GfxResult GetViewport(GfxViewport& viewport) override
    {
        viewport = m_Viewport;
        return GfxResult::Ok;
    }

    // Fills the viewport, or the part of rect that lies in it. Coordinates run down from the top
    // left and the colour is 0xAARRGGBB. It may be called outside a scene, and unknown flag bits
    // are refused.
    GfxResult Clear(uint32_t flags, const GfxRect* rect, uint32_t colour, float z, uint32_t stencil) override
    {
        if (flags & ~(GFX_CLEAR_TARGET | GFX_CLEAR_DEPTH | GFX_CLEAR_STENCIL))
            return GfxResult::InvalidCall;
        if (!m_Context->MakeCurrent())
            return GfxResult::NoContext;
        GfxRect r = {m_Viewport.x, m_Viewport.y, m_Viewport.width, m_Viewport.height};
        if (rect)
        {
            // Clears never reach outside the viewport.
            int32_t x0 = std::max(r.x, rect->x), y0 = std::max(r.y, rect->y);
            // With a viewport 640 wide at x 0, a rect at x 600 and 100 wide ends at 640 and keeps
            // a width of 40.
            int32_t x1 = std::min(r.x + r.width, rect->x + rect->width);
            int32_t y1 = std::min(r.y + r.height, rect->y + rect->height);
            // Nothing of the rect lies in the viewport: there is nothing to clear, which counts as
            // success.
            if (x1 <= x0 || y1 <= y0)
                return GfxResult::Ok;
            r = {x0, y0, x1 - x0, y1 - y0};
        }
        GLbitfield mask = 0;
        if (flags & GFX_CLEAR_TARGET)
            mask |= GL_COLOR_BUFFER_BIT;
        // Buffers the device does not have are left out rather than refused.
        if ((flags & GFX_CLEAR_DEPTH) && m_Target->depth)
            mask |= GL_DEPTH_BUFFER_BIT;
        if ((flags & GFX_CLEAR_STENCIL) && m_Target->depthFormat.stencilBits)
            mask |= GL_STENCIL_BUFFER_BIT;
        if (!mask)
            return GfxResult::Ok;
        glBindFramebuffer(GL_FRAMEBUFFER, m_Target->framebuffer);
        // glClear ignores the GL viewport but obeys the scissor box and the write masks. The box
        // therefore limits the area, and the masks are opened below: with ZWriteEnable off, the
        // depth mask would otherwise keep the depth buffer from being cleared.
        glEnable(GL_SCISSOR_TEST);
        // The box counts from the bottom in GL. On a target 480 high, a rect at y 10 and 100 high
        // starts at 480 - 110 = 370.
        glScissor(r.x, static_cast<GLint>(m_Target->height) - (r.y + r.height), r.width, r.height);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFFFFFFFFu);
        glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                     ((colour >> 24) & 0xFF) / 255.0f);
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        glClearStencil(static_cast<GLint>(stencil));
        glClear(mask);
        // The scissor box and masks no longer match the render states, so the next draw has to set
        // them again.
        m_FixedDirty = true;
        return GfxResult::Ok;
    }

    // Only sets a flag, which Draw insists on. Scenes do not nest, and clears, blits and Present
    // do not look at the flag.
    GfxResult BeginScene() override
    {
        if (m_InScene)
            return GfxResult::InvalidCall;
        m_InScene = true;
        return GfxResult::Ok;
    }

    GfxResult EndScene() override
    {
        if (!m_InScene)
            return GfxResult::NotInScene;
        m_InScene = false;
        return GfxResult::Ok;
    }

    GfxResult DrawPrimitive(GfxPrimitive primitive, uint32_t vertexFormat, const void* vertices,
                            uint32_t vertexCount) override
    {
        return Draw(primitive, vertexFormat, vertices, nullptr, 0, vertexCount, nullptr, 0);
    }

    GfxResult DrawIndexedPrimitive(GfxPrimitive primitive, uint32_t vertexFormat, const void* vertices,
                                   uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) override
    {
        // Draw takes null indices to mean a draw without indices, so a null list that claims to
        // have entries is stopped here.
        if (!indices && indexCount)
            return GfxResult::InvalidCall;
        return Draw(primitive, vertexFormat, vertices, nullptr, 0, vertexCount, indices, indexCount);
    }

    // Draws from a range of a vertex buffer. The indices count from firstVertex, not from the
    // start of the buffer, because Draw turns firstVertex into a byte offset.
    GfxResult DrawIndexedPrimitiveVB(GfxPrimitive primitive, GfxVertexBuffer* buffer, uint32_t firstVertex,
                                     uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) override
    {
        GlVertexBuffer* gl = dynamic_cast<GlVertexBuffer*>(buffer);
        // The end of the range is added up in 64 bits, so a huge firstVertex cannot wrap round and
        // pass as a small one.
        if (!gl || gl->Context() != m_Context.get() || gl->IsMapped() || (!indices && indexCount) ||
            static_cast<uint64_t>(firstVertex) + vertexCount > gl->GetVertexCount())
            return GfxResult::InvalidCall;
        return Draw(primitive, gl->GetFormat(), nullptr, gl, firstVertex, vertexCount, indices, indexCount);
    }

    // Makes storage for all levels but no contents; those are undefined until each level has been
    // through Lock and Unlock. One size limit, maxTextureWidth, is applied to both directions.
    std::unique_ptr<GfxTexture> CreateTexture(const GfxTextureDesc& desc, GfxResult& result) override
    {
        const uint32_t maxSize = m_Desc.caps.maxTextureWidth;
        if (desc.format == GfxFormat::Unknown || desc.width == 0 || desc.height == 0 || desc.width > maxSize ||
            desc.height > maxSize || desc.levels == 0 || desc.levels > gfx_MaxMipLevels(desc.width, desc.height))
        {
            result = GfxResult::InvalidCall;
            return nullptr;
        }
        if (!m_Context->MakeCurrent())
        {
            result = GfxResult::NoContext;
            return nullptr;
        }
        // The core owns the name as soon as it is generated, so a return on error deletes the
        // texture through the core's destructor.
        auto core = std::make_shared<GlTextureCore>();
        core->context = m_Context;
        core->format = desc.format;
        core->width = desc.width;
        core->height = desc.height;
        core->levels = desc.levels;
        core->keyed = desc.colourKey;
        glGenTextures(1, &core->name);
        glActiveTexture(kUploadUnit);
        glBindTexture(GL_TEXTURE_2D, core->name);
        // Storage is GL_RGBA8 for all formats and the null pointer uploads nothing. Unlock uses
        // glTexSubImage2D, which needs the level to exist already.
        for (uint32_t level = 0; level < desc.levels; ++level)
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8,
                         static_cast<GLsizei>(std::max(1u, desc.width >> level)),
                         static_cast<GLsizei>(std::max(1u, desc.height >> level)), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // GL expects mip levels down to 1 x 1 unless told where the chain ends. Without this a
        // shorter chain would be incomplete under a mipmap filter and would not sample properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(desc.levels - 1));
        // Formats without alpha read as opaque, whatever their spare bits hold.
        if (!desc.colourKey && !(gfx_DescribeFormat(desc.format).flags & GFX_PIXEL_ALPHA))
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        GLenum error = glGetError();
        if (error != GL_NO_ERROR)
        {
            result = error == GL_OUT_OF_MEMORY ? GfxResult::OutOfVideoMemory : GfxResult::Failed;
            return nullptr;
        }
        result = GfxResult::Ok;
        return std::make_unique<GlTexture>(std::move(core));
    }

    // Makes the texture and hands it to a GlSurface. Until then nothing owns the name, so the
    // error path deletes it by hand, where CreateTexture leaves that to its core.
    std::unique_ptr<GfxSurface> CreateImageSurface(uint32_t width, uint32_t height, GfxResult& result) override
    {
        const uint32_t maxSize = m_Desc.caps.maxTextureWidth;
        if (width == 0 || height == 0 || width > maxSize || height > maxSize)
        {
            result = GfxResult::InvalidCall;
            return nullptr;
        }
        if (!m_Context->MakeCurrent())
        {
            result = GfxResult::NoContext;
            return nullptr;
        }
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glActiveTexture(kUploadUnit);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        // A surface has the one level, so the chain is ended at 0 to keep the texture complete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        GLenum error = glGetError();
        if (error != GL_NO_ERROR)
        {
            glDeleteTextures(1, &texture);
            result = error == GL_OUT_OF_MEMORY ? GfxResult::OutOfVideoMemory : GfxResult::Failed;
            return nullptr;
        }
        result = GfxResult::Ok;
        // The surface takes the back buffer's format of this moment and keeps it. After a
        // ResizeBackBuffer to another depth its format may differ from the target's, and GL
        // converts during the blit.
        return std::make_unique<GlSurface>(m_Context, texture, width, height, m_Target->format);
    }

    std::unique_ptr<GfxVertexBuffer> CreateVertexBuffer(uint32_t vertexFormat, uint32_t vertexCount,
                                                        GfxResult& result) override
    {
        const uint32_t stride = gfx_VertexStride(vertexFormat);
        // 65536 is the number of vertices a 16-bit index can reach, 0 to 65535. A stride of 0
        // stands for a vertex format that cannot be drawn.
        if (stride == 0 || vertexCount == 0 || vertexCount > 65536)
        {
            result = GfxResult::InvalidCall;
            return nullptr;
        }
        if (!m_Context->MakeCurrent())
        {
            result = GfxResult::NoContext;
            return nullptr;
        }
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        // Reserves the store without filling it; the vertices come through Lock. The
        // multiplication is done in GLsizeiptr rather than in 32 bits.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(stride) * vertexCount, nullptr, GL_DYNAMIC_DRAW);
        GLenum error = glGetError();
        if (error != GL_NO_ERROR)
        {
            glDeleteBuffers(1, &buffer);
            result = error == GL_OUT_OF_MEMORY ? GfxResult::OutOfVideoMemory : GfxResult::Failed;
            return nullptr;
        }
        result = GfxResult::Ok;
        return std::make_unique<GlVertexBuffer>(m_Context, buffer, vertexFormat, vertexCount);
    }

    // The device keeps no separate managed copies of textures, so there is nothing to evict and
    // the call succeeds.
    GfxResult EvictManagedTextures() override { return GfxResult::Ok; }

    GfxFormat GetBackBufferFormat() const override { return m_Target->format; }
    uint32_t GetBackBufferWidth() const override { return m_Target->width; }
    uint32_t GetBackBufferHeight() const override { return m_Target->height; }

    // The same framebuffer in the same context, its render buffers given new storage: the textures,
    // surfaces and vertex buffers of the context are untouched.
    GfxResult ResizeBackBuffer(uint32_t width, uint32_t height, uint32_t bits) override
    {
        // A locked back buffer has given out a pointer, size and format that describe the present
        // size, so it may not change under the caller.
        if (m_BackBufferLocked || width == 0 || height == 0)
            return GfxResult::InvalidCall;
        if (!m_Context->MakeCurrent())
            return GfxResult::NoContext;
        // Tested before any storage is replaced, so a size that is too large leaves the present
        // picture as it was.
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
        if (width > static_cast<uint32_t>(maxSize) || height > static_cast<uint32_t>(maxSize))
        {
            gfx_SetLastErrorText("colour buffer larger than the renderer allows");
            return GfxResult::OutOfVideoMemory;
        }
        // From here on the old picture is given up: new storage replaces it even when the attempt
        // fails and the old size is restored.
        const GfxFormat format = gfx_BackBufferFormatForBits(bits);
        const GLenum error = StoreTarget(width, height, format);
        if (error != GL_NO_ERROR)
        {
            // Back to the buffers it had.
            StoreTarget(m_Target->width, m_Target->height, m_Target->format);
            char text[96];
            std::snprintf(text, sizeof(text), "back buffer of %u x %u not made (error 0x%x)", width, height, error);
            gfx_SetLastErrorText(text);
            return error == GL_OUT_OF_MEMORY ? GfxResult::OutOfVideoMemory : GfxResult::Failed;
        }
        // The target's fields change only after success, because the fallback above reads the old
        // size and format from them.
        m_Target->width = width;
        m_Target->height = height;
        m_Target->format = format;
        m_Viewport = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), 0, 1};
        m_FixedDirty = true;
        // New storage holds undefined pixels, so it is made black. StoreTarget has left the
        // target's framebuffer bound, and the scissor box, which still fits the old viewport,
        // would otherwise limit the clear.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        return GfxResult::Ok;
    }

    // Gives out a copy of the back buffer, top row first. It is for reading: UnlockBackBuffer
    // drops the copy without sending anything back.
    GfxResult LockBackBuffer(GfxLockedRect& rect) override
    {
        if (m_BackBufferLocked)
            return GfxResult::InvalidCall;
        if (!m_Context->MakeCurrent())
            return GfxResult::NoContext;
        const uint32_t w = m_Target->width, h = m_Target->height;
        const uint32_t bytes = gfx_BytesPerPixel(m_Target->format);
        const size_t pitch = static_cast<size_t>(w) * bytes;
        std::vector<uint8_t> bottomUp(pitch * h);
        UploadFormat f = UploadOf(m_Target->format);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_Target->framebuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // Rows are read without padding, as the pitch worked out above assumes; the default
        // alignment of 4 could add bytes after rows of 16-bit pixels and run past the buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), f.format, f.type, bottomUp.data());
        if (glGetError() != GL_NO_ERROR)
            return GfxResult::Failed;
        // GL rows run bottom-up; surfaces are read top row first.
        m_BackBuffer.resize(pitch * h);
        // With a height of 480, row 0 of the result comes from GL row 479 and row 479 from GL row
        // 0.
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(m_BackBuffer.data() + y * pitch, bottomUp.data() + (h - 1 - y) * pitch, pitch);
        rect.bits = m_BackBuffer.data();
        rect.pitch = static_cast<int32_t>(pitch);
        rect.width = w;
        rect.height = h;
        rect.format = m_Target->format;
        m_BackBufferLocked = true;
        return GfxResult::Ok;
    }

    GfxResult UnlockBackBuffer() override
    {
        if (!m_BackBufferLocked)
            return GfxResult::InvalidCall;
        m_BackBufferLocked = false;
        // Frees the copy at once, since it is as large as the whole back buffer and the next lock
        // reads a new one.
        std::vector<uint8_t>().swap(m_BackBuffer);
        return GfxResult::Ok;
    }

    // Copies without stretching: the destination takes its size from the source, which is the
    // whole surface when source is null.
    GfxResult BlitFast(GfxSurface* surface, const GfxRect* source, int32_t x, int32_t y) override
    {
        if (!surface)
            return GfxResult::InvalidCall;
        GfxRect src = source ? *source
                             : GfxRect{0, 0, static_cast<int32_t>(surface->GetWidth()),
                                       static_cast<int32_t>(surface->GetHeight())};
        return DoBlit(surface, src, {x, y, src.width, src.height}, GL_NEAREST);
    }

    GfxResult Blit(GfxSurface* surface, const GfxRect* source, const GfxRect& destination) override
    {
        if (!surface)
            return GfxResult::InvalidCall;
        GfxRect src = source ? *source
                             : GfxRect{0, 0, static_cast<int32_t>(surface->GetWidth()),
                                       static_cast<int32_t>(surface->GetHeight())};
        // Stretched pictures are point-sampled, as the blitter of the original display did: pixel-exact
        // and the same on every machine.
        return DoBlit(surface, src, destination, GL_NEAREST);
    }

    // DoBlit has handed its copy to GL by the time it returns, and GL keeps commands in order, so
    // no blit is ever reported as pending.
    GfxResult GetBlitStatus() override { return GfxResult::Ok; }
    uint64_t GetDrawCallCount() const override { return m_DrawCalls; }

    // Scales the target into the window's surface and swaps. A minimised window or a surface
    // without area counts as success with nothing shown, so the caller's loop carries on.
    GfxResult Present() override
    {
        if (m_BackBufferLocked)
            return GfxResult::InvalidCall;
        if (!m_Context->MakeCurrent())
            return GfxResult::NoContext;
        WndWindow* window = m_Context->GetWindow();
        if (wnd_IsMinimised(window))
            return GfxResult::Ok;
        // The surface's own size wins over the window's: after a full-screen request the system did
        // not carry out, the window reports a size its surface does not have.
        int dw = 0, dh = 0;
        if (!gl_GetSurfaceSize(dw, dh))
            wnd_GetDrawableSize(window, dw, dh);
        if (dw <= 0 || dh <= 0)
            return GfxResult::Ok;
        // Scaled to fit, keeping the proportions; the bars stay black.
        const double tw = m_Target->width, th = m_Target->height;
        // The smaller ratio lets both directions fit. A 640 x 480 target on a 1920 x 1080 surface
        // has ratios 3 and 2.25, so the picture is 1440 x 1080 and starts at x 240 with a bar on
        // either side.
        const double scale = std::min(dw / tw, dh / th);
        // Rounded rather than cut off, so that a product just under a whole number does not lose a
        // pixel row or column.
        const GLint w = static_cast<GLint>(std::lround(tw * scale)), h = static_cast<GLint>(std::lround(th * scale));
        const GLint x0 = (dw - w) / 2, y0 = (dh - h) / 2;
        // The scissor box left by drawing would cut off both the clear and the blit.
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Only bars need the clear: a frame that fills the surface writes every pixel of it, and on a
        // software rasteriser clearing the whole surface first costs about as much as the blit.
        if (w < dw || h < dh)
        {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_Target->framebuffer);
        // Both framebuffers have their first row at the bottom, so no flip is needed here, unlike
        // in DoBlit. At the same size pixels are copied exactly; any scaling is smoothed.
        glBlitFramebuffer(0, 0, static_cast<GLint>(tw), static_cast<GLint>(th), x0, y0, x0 + w, y0 + h,
                          GL_COLOR_BUFFER_BIT,
                          (w == static_cast<GLint>(tw) && h == static_cast<GLint>(th)) ? GL_NEAREST : GL_LINEAR);
        SDL_GL_SwapWindow(wnd_GetSdlWindow(window));
        // The scissor test was switched off above, so the next draw has to bring it back.
        m_FixedDirty = true;
        return GfxResult::Ok;
    }

private:
    // The colour and depth render buffers stored at this size: the first GL error, or an incomplete
    // framebuffer as GL_INVALID_FRAMEBUFFER_OPERATION; GL_NO_ERROR when they were made.
    GLenum StoreTarget(uint32_t width, uint32_t height, GfxFormat format)
    {
        // Leaves the target's framebuffer bound, which ResizeBackBuffer relies on for its clear.
        // The caller must have made the context current. Storage the buffers had before is
        // replaced.
        glBindFramebuffer(GL_FRAMEBUFFER, m_Target->framebuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, m_Target->colour);
        // Without RGB565 support a 16-bit back buffer is stored with 8 bits per channel.
        // LockBackBuffer still returns R5G6B5, as glReadPixels converts to the pair it is asked
        // for.
        const GLenum colour = format == GfxFormat::R5G6B5 && m_Context->hasRgb565 ? GL_RGB565 : GL_RGB8;
        glRenderbufferStorage(GL_RENDERBUFFER, colour, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        if (m_Target->depth)
        {
            const GfxDepthFormat& d = m_Target->depthFormat;
            // Any stencil bits decide for the combined 24 and 8 bit format, whatever the depth
            // bits say. Otherwise 16 bits is taken as asked and other depths become 24.
            const GLenum depth = d.stencilBits ? GL_DEPTH24_STENCIL8
                                 : d.depthBits == 16 ? GL_DEPTH_COMPONENT16
                                                     : GL_DEPTH_COMPONENT24;
            glBindRenderbuffer(GL_RENDERBUFFER, m_Target->depth);
            glRenderbufferStorage(GL_RENDERBUFFER, depth, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        }
        // The first error is kept for the caller, and the loop empties the rest so that a later
        // glGetError does not report them for some other call.
        GLenum error = glGetError();
        while (glGetError() != GL_NO_ERROR)
        {
        }
        if (error == GL_NO_ERROR && glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            error = GL_INVALID_FRAMEBUFFER_OPERATION;
        return error;
    }

    // Copies part of a surface to the back buffer. The source rectangle must lie within the
    // surface, while the destination may reach past the target, where GL writes nothing. The sums
    // are made in 64 bits so that large values cannot wrap.
    GfxResult DoBlit(GfxSurface* surface, const GfxRect& src, const GfxRect& dst, GLenum filter)
    {
        GlSurface* gl = dynamic_cast<GlSurface*>(surface);
        if (!gl || gl->Context() != m_Context.get() || gl->IsLocked())
            return GfxResult::InvalidCall;
        if (src.x < 0 || src.y < 0 || src.width <= 0 || src.height <= 0 ||
            static_cast<int64_t>(src.x) + src.width > gl->GetWidth() ||
            static_cast<int64_t>(src.y) + src.height > gl->GetHeight() || dst.width <= 0 || dst.height <= 0)
            return GfxResult::InvalidCall;
        if (!m_Context->MakeCurrent())
            return GfxResult::NoContext;
        // Turns y counted from the top into GL's from the bottom. On a target 480 high, a
        // destination at y 10 and 100 high runs from 470 down to 370.
        const GLint th = static_cast<GLint>(m_Target->height);
        // Blits are not limited to the viewport, so the scissor test is off; m_FixedDirty brings
        // it back for the next draw.
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, gl->Framebuffer());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_Target->framebuffer);
        // The surface's rows are stored top row first, the back buffer's bottom row first: the
        // destination's y runs downward to flip the picture upright.
        glBlitFramebuffer(src.x, src.y, src.x + src.width, src.y + src.height, dst.x, th - dst.y, dst.x + dst.width,
                          th - (dst.y + dst.height), GL_COLOR_BUFFER_BIT, filter);
        // Replaces both the read and the draw binding, so the surface's framebuffer does not
        // remain the read source.
        glBindFramebuffer(GL_FRAMEBUFFER, m_Target->framebuffer);
        m_FixedDirty = true;
        return glGetError() == GL_NO_ERROR ? GfxResult::Ok : GfxResult::Failed;
    }

    uint32_t RS(GfxRenderState s) const { return m_RenderStates[static_cast<uint32_t>(s)]; }
    uint32_t SS(uint32_t stage, GfxStageState s) const { return m_StageStates[stage][static_cast<uint32_t>(s)]; }

    // The one path for all draw calls. Vertices come either from memory or from a buffer, and null
    // indices mean they are drawn in order. A bad format is reported before a missing scene, and
    // an empty draw succeeds only after both tests.
    GfxResult Draw(GfxPrimitive primitive, uint32_t format, const void* vertices, GlVertexBuffer* buffer,
                   uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount)
    {
        const uint32_t stride = gfx_VertexStride(format);
        if (stride == 0 || (!vertices && !buffer && vertexCount))
            return GfxResult::InvalidCall;
        if (!m_InScene)
            return GfxResult::NotInScene;
        if (vertexCount == 0 || (indices && indexCount == 0))
            return GfxResult::Ok;
        // An index past the vertices would read outside the buffer.
        for (uint32_t i = 0; i < indexCount; ++i)
            if (indices[i] >= vertexCount)
                return GfxResult::InvalidCall;
        if (!m_Context->MakeCurrent())
            return GfxResult::NoContext;
        const bool screen = (format & GFX_VERTEX_SCREEN) != 0;
        // Sets framebuffer, state, textures and program first; it reads no vertex data, so the
        // vertices can be bound after it.
        Prepare(screen);

        // The vertex array object records the attribute layout and the index buffer binding, so it
        // has to be bound before either is set.
        glBindVertexArray(m_VertexArray);
        uintptr_t base = 0;
        if (buffer)
        {
            glBindBuffer(GL_ARRAY_BUFFER, buffer->Buffer());
            // The first vertex becomes a byte offset: vertex 100 with a stride of 32 starts at
            // 3200. Index 0 then means that vertex.
            base = static_cast<uintptr_t>(firstVertex) * stride;
        }
        else
        {
            glBindBuffer(GL_ARRAY_BUFFER, m_StreamVertices);
            // A fresh store each draw: the previous one may still be read by the renderer.
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCount) * stride, vertices, GL_STREAM_DRAW);
        }
        // glVertexAttribPointer remembers the buffer bound at the time of the call, so this has to
        // follow the binding above.
        SetAttributes(format, stride, base);
        if (indices)
        {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_StreamIndices);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount) * 2, indices, GL_STREAM_DRAW);
            glDrawElements(PrimitiveOf(primitive), static_cast<GLsizei>(indexCount), GL_UNSIGNED_SHORT, nullptr);
        }
        else
            glDrawArrays(PrimitiveOf(primitive), 0, static_cast<GLsizei>(vertexCount));
        // Counts draws that reached GL; refused and empty ones have returned earlier.
        ++m_DrawCalls;
        return GfxResult::Ok;
    }

    // Walks through the vertex in its fixed order: position, diffuse, specular, texture
    // coordinates. The sizes added up here must match gfx_VertexStride. A screen-space vertex with
    // diffuse and one texture set has position at 0, colour at 16 and coordinates at 20, 28 bytes
    // in all.
    void SetAttributes(uint32_t format, uint32_t stride, uintptr_t base)
    {
        // With a buffer bound, GL takes the pointer argument as a byte offset into that buffer,
        // hence the cast from an integer.
        auto at = [&](uintptr_t offset) { return reinterpret_cast<const void*>(base + offset); };
        const GLsizei s = static_cast<GLsizei>(stride);
        uintptr_t offset = 0;
        const bool screen = (format & GFX_VERTEX_SCREEN) != 0;
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, screen ? 4 : 3, GL_FLOAT, GL_FALSE, s, at(0));
        offset += screen ? 16 : 12;
        // Colours are 0xAARRGGBB words, which in memory are the bytes B, G, R, A.
        if (format & GFX_VERTEX_DIFFUSE)
        {
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s, at(offset));
            offset += 4;
        }
        else
        {
            // A disabled array makes the shader read this constant for each vertex, here opaque
            // white. It is set again on each draw because the enabled arrays change with the
            // vertex format.
            glDisableVertexAttribArray(1);
            glVertexAttrib4f(1, 1, 1, 1, 1);
        }
        if (format & GFX_VERTEX_SPECULAR)
        {
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s, at(offset));
            offset += 4;
        }
        else
        {
            // No specular colour, and a fog factor of "no fog".
            glDisableVertexAttribArray(2);
            glVertexAttrib4f(2, 0, 0, 0, 1);
        }
        // The flag for two sets is tested first, so it wins should both be present.
        const int sets = (format & GFX_VERTEX_TEX2) ? 2 : (format & GFX_VERTEX_TEX1) ? 1 : 0;
        for (int set = 0; set < 2; ++set)
        {
            // Locations 3 and 4 are the two texture coordinate sets, after position 0, diffuse 1
            // and specular 2.
            const GLuint location = 3 + static_cast<GLuint>(set);
            if (set < sets)
            {
                glEnableVertexAttribArray(location);
                glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, s, at(offset));
                offset += 8;
            }
            else
            {
                glDisableVertexAttribArray(location);
                glVertexAttrib4f(location, 0, 0, 0, 1);
            }
        }
    }

    // Brings GL in line with the recorded state before a draw, touching only what is marked as
    // changed. The program comes last, as its uniforms can only be sent once it is in use.
    void Prepare(bool screen)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, m_Target->framebuffer);
        if (m_FixedDirty)
            ApplyFixedState();
        if (m_TexturesDirty)
        {
            // An empty stage binds 0. The sampler names stay the same for the device's life, so
            // binding them along with the textures is enough; a change to their parameters goes
            // through ApplySampler.
            for (GLuint s = 0; s < GFX_BLEND_STAGES; ++s)
            {
                glActiveTexture(GL_TEXTURE0 + s);
                glBindTexture(GL_TEXTURE_2D, m_Bound[s] ? m_Bound[s]->name : 0);
                glBindSampler(s, m_Samplers[s]);
            }
            m_TexturesDirty = false;
        }
        for (uint32_t s = 0; s < GFX_BLEND_STAGES; ++s)
            if (m_SamplerDirty[s])
                ApplySampler(s);
        if (screen != m_LastScreen)
        {
            // Screen-space vertices were clipped above: depth is clamped rather than clipped again.
            if (screen)
                glEnable(GL_DEPTH_CLAMP);
            else
                glDisable(GL_DEPTH_CLAMP);
            m_LastScreen = screen;
        }
        // Uniforms belong to a program, so each one remembers the generation it was last sent.
        // Alternating between screen-space and world-space draws therefore sends nothing again
        // while the states stay the same.
        GlProgram& p = Program(screen);
        glUseProgram(p.program);
        if (p.generation != m_Generation)
        {
            SendUniforms(p, screen);
            p.generation = m_Generation;
        }
    }

    // Sends the whole group of fixed state whenever one member changed or a clear, blit or Present
    // disturbed it. Code that changes any of this GL state elsewhere must set m_FixedDirty.
    void ApplyFixedState()
    {
        const GLint th = static_cast<GLint>(m_Target->height);
        // The GL viewport and depth range cover the whole target. The device's own viewport is
        // applied to world-space vertices by uniforms in SendUniforms, while screen-space
        // positions already count in target pixels.
        glViewport(0, 0, static_cast<GLsizei>(m_Target->width), th);
        glDepthRange(0.0, 1.0);
        // Drawing stays inside the viewport, as on the original device.
        glEnable(GL_SCISSOR_TEST);
        glScissor(m_Viewport.x, th - (m_Viewport.y + m_Viewport.height), m_Viewport.width, m_Viewport.height);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (m_Target->depth && RS(GfxRenderState::ZEnable))
        {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(CompareOf(RS(GfxRenderState::ZFunc)));
        }
        else
            glDisable(GL_DEPTH_TEST);
        // Without a depth buffer the mask is simply closed. With the depth test off GL writes no
        // depth at all, whatever this mask says.
        glDepthMask(m_Target->depth && RS(GfxRenderState::ZWriteEnable) ? GL_TRUE : GL_FALSE);
        if (RS(GfxRenderState::AlphaBlendEnable))
        {
            glEnable(GL_BLEND);
            glBlendFunc(BlendOf(RS(GfxRenderState::SrcBlend)), BlendOf(RS(GfxRenderState::DestBlend)));
        }
        else
            glDisable(GL_BLEND);
        const uint32_t cull = RS(GfxRenderState::CullMode);
        if (cull == gfx_Value(GfxCull::None))
            glDisable(GL_CULL_FACE);
        else
        {
            // The picture is upright on both devices, so a winding seen on screen is the same winding
            // to GL: culling clockwise triangles means counter-clockwise ones are the front.
            glEnable(GL_CULL_FACE);
            // The face to remove is made GL's back by choosing the front winding, so glCullFace
            // can stay at GL_BACK.
            glFrontFace(cull == gfx_Value(GfxCull::Clockwise) ? GL_CCW : GL_CW);
            glCullFace(GL_BACK);
        }
        if (RS(GfxRenderState::DitherEnable))
            glEnable(GL_DITHER);
        else
            glDisable(GL_DITHER);
        m_FixedDirty = false;
    }

    // Writes a stage's address and filter states into its sampler object, which overrides the
    // texture's own parameters. Address modes other than clamp and mirror become repeat.
    void ApplySampler(uint32_t s)
    {
        const GLuint sampler = m_Samplers[s];
        auto address = [](uint32_t v) {
            return v == gfx_Value(GfxAddress::Clamp)    ? GL_CLAMP_TO_EDGE
                   : v == gfx_Value(GfxAddress::Mirror) ? GL_MIRRORED_REPEAT
                                                        : GL_REPEAT;
        };
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, address(SS(s, GfxStageState::AddressU)));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, address(SS(s, GfxStageState::AddressV)));
        const uint32_t minF = SS(s, GfxStageState::MinFilter);
        const uint32_t magF = SS(s, GfxStageState::MagFilter);
        const uint32_t mipF = SS(s, GfxStageState::MipFilter);
        // Values past Linear count as linear as well; whether they also ask for anisotropy is
        // decided further down.
        const bool minLinear = minF >= gfx_Value(GfxFilter::Linear);
        GLint min;
        // GL joins the filter within a level and the one between levels into one setting: point
        // within and linear between gives GL_NEAREST_MIPMAP_LINEAR. With no mip filter the smaller
        // levels are not used.
        if (mipF == gfx_Value(GfxFilter::Point))
            min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (mipF >= gfx_Value(GfxFilter::Linear))
            min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        else
            min = minLinear ? GL_LINEAR : GL_NEAREST;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, min);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            magF >= gfx_Value(GfxFilter::Linear) ? GL_LINEAR : GL_NEAREST);
        // States are 32-bit words, so the bias is stored as the bit pattern of a float and not as
        // a converted number.
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, gfx_BitsFloat(SS(s, GfxStageState::MipLodBias)));
        if (m_Context->hasAnisotropy)
        {
            const bool aniso = minF == gfx_Value(GfxFilter::Anisotropic) || magF == gfx_Value(GfxFilter::Anisotropic);
            // A degree of 1 switches anisotropy off, which also resets a sampler that used it
            // before. Larger requests are held to what the context offers.
            float degree = aniso ? static_cast<float>(SS(s, GfxStageState::MaxAnisotropy)) : 1.0f;
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                                std::clamp(degree, 1.0f, m_Context->maxAnisotropy));
        }
        m_SamplerDirty[s] = false;
    }

    // What the fragment stage branches on, as the current states set it.
    GlShaderKey ShaderKey(bool screen) const
    {
        // These values must follow the same rules as in SendUniforms, which works them out again
        // for the uniforms. A change to the fog or key rules has to be made in both, or a variant
        // would be picked for one behaviour and fed values for another.
        GlShaderKey k;
        for (uint32_t s = 0; s < GFX_BLEND_STAGES; ++s)
        {
            k.colourOp[s] = static_cast<int32_t>(SS(s, GfxStageState::ColourOp));
            k.colourArg1[s] = static_cast<int32_t>(SS(s, GfxStageState::ColourArg1));
            k.colourArg2[s] = static_cast<int32_t>(SS(s, GfxStageState::ColourArg2));
            k.alphaOp[s] = static_cast<int32_t>(SS(s, GfxStageState::AlphaOp));
            k.alphaArg1[s] = static_cast<int32_t>(SS(s, GfxStageState::AlphaArg1));
            k.alphaArg2[s] = static_cast<int32_t>(SS(s, GfxStageState::AlphaArg2));
            k.texCoord[s] = static_cast<int32_t>(SS(s, GfxStageState::TexCoordIndex));
            k.texBound[s] = m_Bound[s] ? 1 : 0;
            // 0 means not keyed, 1 keyed without an alpha channel of its own, 2 keyed with one.
            k.keyMode[s] = 0;
            if (m_Bound[s] && m_Bound[s]->keyed)
                k.keyMode[s] = (gfx_DescribeFormat(m_Bound[s]->format).flags & GFX_PIXEL_ALPHA) ? 2 : 1;
        }
        k.colourKey = RS(GfxRenderState::ColourKeyEnable) ? 1 : 0;
        k.alphaTest = RS(GfxRenderState::AlphaTestEnable) ? 1 : 0;
        k.alphaFunc = static_cast<int32_t>(RS(GfxRenderState::AlphaFunc));
        k.specular = RS(GfxRenderState::SpecularEnable) ? 1 : 0;
        const bool fog = RS(GfxRenderState::FogEnable) != 0;
        const uint32_t table = RS(GfxRenderState::FogTableMode);
        const uint32_t vertex = RS(GfxRenderState::FogVertexMode);
        // Table fog wins over vertex fog. Mode 2 needs a vertex fog mode only for world-space
        // vertices.
        if (fog && table != gfx_Value(GfxFogMode::None))
            k.fogMode = 1;
        else if (fog && (screen || vertex != gfx_Value(GfxFogMode::None)))
            k.fogMode = 2; // screen-space vertices bring their own factor
        k.fogFunc = static_cast<int32_t>(table);
        k.fogFromW = RS(GfxRenderState::FogTableFromW) ? 1 : 0;
        return k;
    }

    // The program for the current states: their variant, made the first time they are drawn with;
    // the general program when variants are off or one cannot be built.
    GlProgram& Program(bool screen)
    {
        // Searching the variants on each draw is avoided by remembering the last answer together
        // with the generation, vertex kind and choice it was found for. While these three agree,
        // m_pVariant is used as it is.
        GlProgram& general = screen ? m_Screen : m_World;
        const GlShaderChoice choice = gl_ShaderChoice();
        if (choice == GlShaderChoice::General)
            return general;
        if (m_VariantGeneration != m_Generation || m_VariantScreen != screen || m_VariantChoice != choice)
        {
            // For a choice other than Variants the key keeps its default, so that choice gets a
            // single entry for all states.
            GlShaderKey key;
            if (choice == GlShaderChoice::Variants)
            {
                key = ShaderKey(screen);
                // Done before the search, so stored keys and looked-up keys have the same form
                // when compared.
                key.Normalise();
            }
            m_pVariant = nullptr;
            for (Variant& v : m_Variants)
                if (v.key == key && v.choice == choice)
                    m_pVariant = &v;
            if (!m_pVariant)
            {
                // A failed build is kept too, with ok false. States that lead to it then use the
                // general program without trying the build again at each draw.
                Variant made;
                made.key = key;
                made.choice = choice;
                made.ok = gl_BuildVariantPrograms(key, choice, made.screen, made.world);
                // Copies the program names into the list; ~GlDevice deletes them from there. Both
                // the screen and the world program are made at once, whichever is needed now.
                m_Variants.push_back(made);
                m_pVariant = &m_Variants.back();
            }
            m_VariantGeneration = m_Generation;
            m_VariantScreen = screen;
            m_VariantChoice = choice;
        }
        if (!m_pVariant->ok)
            return general;
        return screen ? m_pVariant->screen : m_pVariant->world;
    }

    // Sends everything the program needs from the recorded states. glUniform calls act on the
    // program in use, so p must be the one Prepare has just activated. GL ignores a location of
    // -1, so uniforms a program does not have do no harm.
    void SendUniforms(const GlProgram& p, bool screen)
    {
        const float tw = static_cast<float>(m_Target->width), th = static_cast<float>(m_Target->height);
        if (screen)
            glUniform2f(p.targetSize, tw, th);
        else
        {
            const GfxMatrix& w = m_Transforms[0];
            // Slot 0 is applied first, then 1, then 2. The product without slot 2 is sent as well,
            // as worldView.
            const GfxMatrix wv = Multiply(w, m_Transforms[1]);
            const GfxMatrix wvp = Multiply(wv, m_Transforms[2]);
            // Row-vector matrices laid out row by row read as column-major are their transposes, which
            // is what "matrix times column vector" in the shader wants.
            glUniformMatrix4fv(p.worldViewProj, 1, GL_FALSE, &wvp.m[0][0]);
            glUniformMatrix4fv(p.worldView, 1, GL_FALSE, &wv.m[0][0]);
            const GfxViewport& v = m_Viewport;
            // Maps clip space onto the viewport's part of the whole target. With a target 640 wide
            // and a viewport at x 320 and 320 wide, the scale is 0.5 and the offset (640 + 320) /
            // 640 - 1 = 0.5, leaving the pixel shift aside, so -1..1 becomes 0..1, the right half.
            // Depth 0..1 becomes 2 * minZ - 1 to 2 * maxZ - 1, the range GL clips against.
            glUniform3f(p.viewportScale, v.width / tw, v.height / th, 2.0f * (v.maxZ - v.minZ));
            // Clip space is 2 units wide, so one pixel is 2 / tw. This shifts the picture by
            // kGlPixelCentre pixels right and, as y is subtracted, down.
            const float c = 2.0f * kGlPixelCentre;
            glUniform3f(p.viewportOffset, (2.0f * v.x + c + v.width) / tw - 1.0f,
                        1.0f - (2.0f * v.y + c + v.height) / th, 2.0f * v.minZ - 1.0f);
        }
        const bool fog = RS(GfxRenderState::FogEnable) != 0;
        const uint32_t table = RS(GfxRenderState::FogTableMode);
        const uint32_t vertex = RS(GfxRenderState::FogVertexMode);
        int fogMode = 0;
        if (fog && table != gfx_Value(GfxFogMode::None))
            fogMode = 1;
        else if (fog && (screen || vertex != gfx_Value(GfxFogMode::None)))
            fogMode = 2; // screen-space vertices bring their own factor
        if (!screen)
        {
            // The vertex shader receives the fog function itself, or 0 when table fog has taken
            // over or fog is off.
            glUniform1i(p.vertexFog, fogMode == 2 ? static_cast<GLint>(vertex) : 0);
            glUniform1i(p.rangeFog, RS(GfxRenderState::RangeFogEnable) ? 1 : 0);
            glUniform1f(p.vertexFogStart, gfx_BitsFloat(RS(GfxRenderState::FogStart)));
            glUniform1f(p.vertexFogEnd, gfx_BitsFloat(RS(GfxRenderState::FogEnd)));
            glUniform1f(p.vertexFogDensity, gfx_BitsFloat(RS(GfxRenderState::FogDensity)));
        }
        // Sized for two blend stages, as are the counts of 2 in the calls below, while the loop
        // runs to GFX_BLEND_STAGES. Raising that constant means changing these sizes and counts
        // with it.
        GLint colourOp[2], colourArg1[2], colourArg2[2], alphaOp[2], alphaArg1[2], alphaArg2[2];
        GLint texCoord[2], texBound[2], keyMode[2];
        for (uint32_t s = 0; s < GFX_BLEND_STAGES; ++s)
        {
            colourOp[s] = static_cast<GLint>(SS(s, GfxStageState::ColourOp));
            colourArg1[s] = static_cast<GLint>(SS(s, GfxStageState::ColourArg1));
            colourArg2[s] = static_cast<GLint>(SS(s, GfxStageState::ColourArg2));
            alphaOp[s] = static_cast<GLint>(SS(s, GfxStageState::AlphaOp));
            alphaArg1[s] = static_cast<GLint>(SS(s, GfxStageState::AlphaArg1));
            alphaArg2[s] = static_cast<GLint>(SS(s, GfxStageState::AlphaArg2));
            texCoord[s] = static_cast<GLint>(SS(s, GfxStageState::TexCoordIndex));
            texBound[s] = m_Bound[s] ? 1 : 0;
            keyMode[s] = 0;
            if (m_Bound[s] && m_Bound[s]->keyed)
                keyMode[s] = (gfx_DescribeFormat(m_Bound[s]->format).flags & GFX_PIXEL_ALPHA) ? 2 : 1;
        }
        glUniform1iv(p.colourOp, 2, colourOp);
        glUniform1iv(p.colourArg1, 2, colourArg1);
        glUniform1iv(p.colourArg2, 2, colourArg2);
        glUniform1iv(p.alphaOp, 2, alphaOp);
        glUniform1iv(p.alphaArg1, 2, alphaArg1);
        glUniform1iv(p.alphaArg2, 2, alphaArg2);
        glUniform1iv(p.texCoord, 2, texCoord);
        glUniform1iv(p.texBound, 2, texBound);
        glUniform1iv(p.keyMode, 2, keyMode);
        glUniform1i(p.colourKey, RS(GfxRenderState::ColourKeyEnable) ? 1 : 0);
        glUniform1i(p.alphaTest, RS(GfxRenderState::AlphaTestEnable) ? 1 : 0);
        glUniform1i(p.alphaFunc, static_cast<GLint>(RS(GfxRenderState::AlphaFunc)));
        // Sent on the scale 0 to 255 and not 0 to 1; larger values are held at 255.
        glUniform1f(p.alphaRef, static_cast<float>(std::min<uint32_t>(RS(GfxRenderState::AlphaRef), 255)));
        glUniform1i(p.specular, RS(GfxRenderState::SpecularEnable) ? 1 : 0);
        glUniform1i(p.fogMode, fogMode);
        glUniform1i(p.fogFunc, static_cast<GLint>(table));
        // Start, end and density are float bit patterns in the states. The same three also feed
        // the vertex fog uniforms above.
        glUniform1f(p.fogStart, gfx_BitsFloat(RS(GfxRenderState::FogStart)));
        glUniform1f(p.fogEnd, gfx_BitsFloat(RS(GfxRenderState::FogEnd)));
        glUniform1f(p.fogDensity, gfx_BitsFloat(RS(GfxRenderState::FogDensity)));
        const uint32_t c = RS(GfxRenderState::FogColour);
        // Red, green and blue from a 0xAARRGGBB word; the top byte is not used.
        glUniform3f(p.fogColour, ((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f);
        glUniform1i(p.fogFromW, RS(GfxRenderState::FogTableFromW) ? 1 : 0);
    }

    GfxDeviceDesc m_Desc;
    // Shared and also written by this device: ResizeBackBuffer stores the new size and format
    // here. It must stay before m_Context, whose initialiser reads it.
    std::shared_ptr<GlTarget> m_Target;
    std::shared_ptr<GlContext> m_Context;
    GlProgram m_Screen;
    GlProgram m_World;
    // Programs built for one set of shader states. A cache entry is added when those states are
    // first drawn with and stays until the device goes.
    struct Variant
    {
        GlShaderKey key;
        GlShaderChoice choice = GlShaderChoice::Variants;
        GlProgram screen;
        GlProgram world;
        bool ok = false;
    };
    std::deque<Variant> m_Variants; // a deque: the current one is held by address
    // Points into m_Variants; null until the first lookup. The three fields after it say what it
    // was looked up for.
    Variant* m_pVariant = nullptr;
    uint64_t m_VariantGeneration = 0;
    bool m_VariantScreen = false;
    GlShaderChoice m_VariantChoice = GlShaderChoice::Variants;
    GLuint m_VertexArray = 0;
    GLuint m_StreamVertices = 0;
    GLuint m_StreamIndices = 0;
    GLuint m_Samplers[GFX_BLEND_STAGES] = {};

    uint32_t m_RenderStates[static_cast<uint32_t>(GfxRenderState::Count)];
    uint32_t m_StageStates[GFX_MAX_STAGES][static_cast<uint32_t>(GfxStageState::Count)];
    // Shared ownership per stage; an empty pointer means nothing is bound. Stages past
    // GFX_BLEND_STAGES are recorded but not drawn with.
    std::shared_ptr<GlTextureCore> m_Bound[GFX_MAX_STAGES];
    GfxMatrix m_Transforms[3];
    GfxViewport m_Viewport;
    bool m_InScene = false;
    // This flag and the two below start out true, so the first draw sends the full state instead
    // of trusting what the context holds.
    bool m_FixedDirty = true;
    bool m_TexturesDirty = true;
    // One initialiser per blend stage: further stages would start as false and miss their first
    // upload of parameters.
    bool m_SamplerDirty[GFX_BLEND_STAGES] = {true, true};
    bool m_LastScreen = false;
    // Counts state changes that matter to programs and uniforms. It starts at 1 while
    // m_VariantGeneration starts at 0, so the first draw with variants has to do a lookup.
    uint64_t m_Generation = 1;
    std::vector<uint8_t> m_BackBuffer;
    bool m_BackBufferLocked = false;
    uint64_t m_DrawCalls = 0;
};
} // namespace

// Builds the device in two steps, so that a failure in GL comes back through result. On failure
// the return is null, and the half-made device cleans up in its destructor.
std::unique_ptr<GfxDevice> gl_CreateDevice(const GfxDeviceDesc& desc, std::shared_ptr<GlTarget> target,
                                           GfxResult& result)
{
    auto device = std::make_unique<GlDevice>(desc, std::move(target));
    result = device->Initialise();
    if (!gfx_Succeeded(result))
        return nullptr;
    return device;
}
