// The OpenGL backend's drivers: one display driver (the video driver SDL runs on) with one device
// (the GL renderer), its display modes and the colour and depth buffers of a window.
#include <cstdio>
#include <string>

#include <SDL2/SDL.h>

#include "platform/gfx/GfxGlInternal.h"
#include "platform/gfx/GfxSdlDisplay.h"
#include "platform/window/WindowSdl.h"

namespace
{
// Joins the step's name and SDL's own error text, as in "SDL_GL_MakeCurrent: ...". Call it
// straight after the failing SDL call, since a later one may replace the text.
void SetSdlError(const char* what)
{
    gfx_SetLastErrorText(std::string(what) + ": " + SDL_GetError());
}

// Returns the oldest pending GL error and discards the rest, so the next check starts from a clean
// slate. The result covers everything since the last drain, not just the latest call.
GLenum GlError()
{
    GLenum first = glGetError();
    while (glGetError() != GL_NO_ERROR)
    {
    }
    return first;
}

// The PCI identity of the first display adapter the kernel lists, for chipset presets; 0 when none.
void ReadPciIds(uint32_t& vendor, uint32_t& device)
{
    // Both outputs are zeroed first and written again only when a card yields both numbers, so a
    // vendor is never paired with a missing device.
    vendor = device = 0;
    for (int card = 0; card < 8; ++card)
    {
        char path[96];
        unsigned v = 0, d = 0;
        std::snprintf(path, sizeof(path), "/sys/class/drm/card%d/device/vendor", card);
        FILE* f = std::fopen(path, "r");
        if (!f)
            continue;
        // The kernel writes these files as hex text, and %x accepts the 0x prefix: "0x1234" reads
        // as 4660. A card whose text does not parse is passed over and the next index tried.
        bool ok = std::fscanf(f, "%x", &v) == 1;
        std::fclose(f);
        std::snprintf(path, sizeof(path), "/sys/class/drm/card%d/device/device", card);
        f = std::fopen(path, "r");
        if (!f)
            continue;
        ok = ok && std::fscanf(f, "%x", &d) == 1;
        std::fclose(f);
        if (ok)
        {
            vendor = v;
            device = d;
            return;
        }
    }
}

// On failure the mode keeps its default values; GetDisplayMode takes a width of 0 as the sign of
// that.
GfxDisplayMode Desktop()
{
    WndDisplayMode m;
    GfxDisplayMode mode;
    if (wnd_GetDesktopMode(m))
        mode = {m.width, m.height, m.bits, m.refresh};
    return mode;
}

// Keeps whichever context was current before a temporary one, and puts it back.
class CurrentContextKeeper
{
public:
    CurrentContextKeeper() : m_Window(SDL_GL_GetCurrentWindow()), m_Context(SDL_GL_GetCurrentContext()) {}
    // Does nothing when no context was current at construction. The window and context are not
    // owned, so both must outlive the keeper.
    ~CurrentContextKeeper()
    {
        if (m_Window && m_Context)
            SDL_GL_MakeCurrent(m_Window, m_Context);
    }

private:
    SDL_Window* m_Window;
    SDL_GLContext m_Context;
};

class GlDriver final : public GfxDriver
{
public:
    GlDriver() { wnd_Init(); }
    // The order matters: freeing the buffers needs their context and window, leaving full screen
    // needs the video system, and the reference taken in the constructor is given back last.
    ~GlDriver() override
    {
        ReleaseColourBuffers();
        RestoreDisplayMode();
        wnd_Shutdown();
    }

    GfxResult GetIdentifier(GfxDriverIdentifier& identifier) override
    {
        identifier = GfxDriverIdentifier{};
        identifier.identifier = gfx_GuidFromId(gfx_FoldName(wnd_GetVideoDriverName().c_str()));
        ReadPciIds(identifier.pciVendorId, identifier.pciDeviceId);
        return GfxResult::Ok;
    }

    GfxResult GetCaps(GfxDriverCaps& caps) override
    {
        caps = GfxDriverCaps{};
        caps.canRenderWindowed = true;
        caps.wideSurfaces = true;
        return GfxResult::Ok;
    }

    // Having no usable renderer is not an error here: the call returns Ok with an empty list, and
    // the probe leaves the reason in the last error text.
    GfxResult EnumerateDevices(std::vector<GfxDeviceDesc>& devices) override
    {
        devices.clear();
        GfxDeviceDesc desc;
        if (gl_ProbeDevice(desc))
            devices.push_back(desc);
        return GfxResult::Ok;
    }

    // The list is cleared before the device is checked, so NotFound always comes with an empty
    // list.
    GfxResult EnumerateDepthFormats(const GfxGuid& device, std::vector<GfxDepthFormat>& formats) override
    {
        formats.clear();
        GfxDeviceDesc desc;
        if (!gl_ProbeDevice(desc) || desc.guid != device)
            return GfxResult::NotFound;
        formats = gfx_OpenGLDepthFormats();
        return GfxResult::Ok;
    }

    GfxResult EnumerateDisplayModes(std::vector<GfxDisplayMode>& modes) override
    {
        std::vector<GfxDisplayMode> listed;
        for (const WndDisplayMode& m : wnd_GetDisplayModes())
            listed.push_back({m.width, m.height, m.bits, m.refresh});
        modes = gfx_OfferedDisplayModes(listed, Desktop());
        return GfxResult::Ok;
    }

    GfxResult GetDisplayMode(GfxDisplayMode& mode) override
    {
        // While a mode is set, the caller is told the size it asked for, not what the display runs
        // at: after SetDisplayMode with 640 x 480 on a 1920 x 1080 desktop this answers 640 x 480.
        if (m_ModeSet)
        {
            mode = m_Mode;
            return GfxResult::Ok;
        }
        mode = Desktop();
        if (mode.width == 0)
        {
            gfx_SetLastErrorText(wnd_GetLastError());
            return GfxResult::Failed;
        }
        return GfxResult::Ok;
    }

    uint32_t GetDesktopBits() override { return Desktop().bits; }

    // Only records the window and level; nothing changes on screen until SetDisplayMode, which
    // demands the Exclusive level and checks again that the window still exists.
    GfxResult SetCooperativeLevel(WndWindow* window, GfxCooperation level) override
    {
        if (!wnd_IsWindow(window))
            return GfxResult::InvalidCall;
        m_Window = window;
        m_Level = level;
        return GfxResult::Ok;
    }

    GfxResult SetDisplayMode(const GfxDisplayMode& mode) override
    {
        if (m_Level != GfxCooperation::Exclusive || !wnd_IsWindow(m_Window))
            return GfxResult::InvalidCall;
        if (mode.width == 0 || mode.height == 0)
            return GfxResult::InvalidCall;
        // The buffers are drawn at the mode's size and scaled to the display, so the display itself
        // keeps its own mode: nothing to restore after a crash, and any size works.
        if (!wnd_SetFullScreen(m_Window, WndFullScreen::Desktop, nullptr))
        {
            gfx_SetLastErrorText(wnd_GetLastError());
            return GfxResult::Failed;
        }
        // Recorded only once the window has gone full screen, so a failed call leaves the
        // previously reported mode in place.
        m_Mode = mode;
        m_ModeSet = true;
        return GfxResult::Ok;
    }

    GfxResult RestoreDisplayMode() override
    {
        if (!m_ModeSet)
            return GfxResult::Ok;
        // Cleared before the attempt, so a failure is reported once and later calls, including the
        // one in the destructor, return Ok without trying again. A window that is already gone
        // counts as restored.
        m_ModeSet = false;
        if (wnd_IsWindow(m_Window) && !wnd_SetFullScreen(m_Window, WndFullScreen::Off, nullptr))
        {
            gfx_SetLastErrorText(wnd_GetLastError());
            return GfxResult::Failed;
        }
        return GfxResult::Ok;
    }

    // A GL context is never taken away from its window.
    GfxResult TestCooperativeLevel() override { return GfxResult::Ok; }
    GfxResult RestoreAllSurfaces() override { return GfxResult::Ok; }
    GfxResult FlipToDesktop() override { return GfxResult::Ok; }

    GfxResult CreateColourBuffers(const GfxColourBufferDesc& desc) override
    {
        // The old buffers go first, so any failure below leaves the driver with no target, and
        // CreateDepthBuffer and CreateDevice then answer InvalidCall.
        ReleaseColourBuffers();
        if (!wnd_IsWindow(desc.window) || desc.width == 0 || desc.height == 0)
            return GfxResult::InvalidCall;
        // A successful return leaves the new context current, which the GL calls below depend on.
        std::shared_ptr<GlContext> context = gl_CreateContext(desc.window);
        if (!context)
            return GfxResult::NoContext;
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
        if (desc.width > static_cast<uint32_t>(maxSize) || desc.height > static_cast<uint32_t>(maxSize))
        {
            gfx_SetLastErrorText("colour buffer larger than the renderer allows");
            return GfxResult::OutOfVideoMemory;
        }
        // Only full screen honours the requested depth; a window follows the desktop. A request
        // for 16 bits on a 32-bit desktop thus gives 16 in full screen and 32 in a window.
        uint32_t bits = desc.fullScreen ? desc.bits : GetDesktopBits();
        // The target owns its GL objects from here on, so the early return below frees them
        // through its destructor. It also shares the context, keeping it alive for as long as the
        // buffers exist.
        auto target = std::make_shared<GlTarget>();
        target->context = context;
        target->width = desc.width;
        target->height = desc.height;
        target->format = gfx_BackBufferFormatForBits(bits);
        target->fullScreen = desc.fullScreen;
        glGenFramebuffers(1, &target->framebuffer);
        glGenRenderbuffers(1, &target->colour);
        glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, target->colour);
        // 5-6-5 where it can be rendered to; otherwise 8 bits a channel, read back as 5-6-5.
        GLenum internal = target->format == GfxFormat::R5G6B5 && context->hasRgb565 ? GL_RGB565 : GL_RGB8;
        glRenderbufferStorage(GL_RENDERBUFFER, internal, static_cast<GLsizei>(desc.width),
                              static_cast<GLsizei>(desc.height));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target->colour);
        // Second chance with RGBA8, a format that GL 3.3 requires to be renderable. The
        // renderbuffer is already attached, so giving it new storage is enough; the check after
        // this judges whichever storage was used last.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        {
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(desc.width),
                                  static_cast<GLsizei>(desc.height));
        }
        GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        GLenum error = GlError();
        if (status != GL_FRAMEBUFFER_COMPLETE || error != GL_NO_ERROR)
        {
            char text[96];
            std::snprintf(text, sizeof(text), "colour buffer incomplete (status 0x%x, error 0x%x)", status, error);
            gfx_SetLastErrorText(text);
            return error == GL_OUT_OF_MEMORY ? GfxResult::OutOfVideoMemory : GfxResult::Failed;
        }
        // glClear respects the scissor rectangle, so the test is switched off to make the whole
        // buffer start black.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        m_Target = target;
        return GfxResult::Ok;
    }

    // Drops only the driver's reference. The GL objects are freed when the last owner of the
    // target lets go.
    void ReleaseColourBuffers() override { m_Target.reset(); }

    GfxResult CreateDepthBuffer(const GfxDepthFormat& format) override
    {
        if (!m_Target || !m_Target->context->MakeCurrent())
            return GfxResult::InvalidCall;
        GLenum internal = 0;
        GLenum attachment = GL_DEPTH_ATTACHMENT;
        // Exactly three pairs of depth and stencil bits are accepted: 16/0, 24/0 and 24/8.
        // Anything else returns NotFound before the existing depth buffer is touched.
        if (format.depthBits == 16 && format.stencilBits == 0)
            internal = GL_DEPTH_COMPONENT16;
        else if (format.depthBits == 24 && format.stencilBits == 0)
            internal = GL_DEPTH_COMPONENT24;
        else if (format.depthBits == 24 && format.stencilBits == 8)
        {
            // Depth and stencil share one packed renderbuffer, so it has to be attached to both
            // points at once.
            internal = GL_DEPTH24_STENCIL8;
            attachment = GL_DEPTH_STENCIL_ATTACHMENT;
        }
        else
            return GfxResult::NotFound;
        m_Target->ReleaseDepth();
        glBindFramebuffer(GL_FRAMEBUFFER, m_Target->framebuffer);
        glGenRenderbuffers(1, &m_Target->depth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_Target->depth);
        glRenderbufferStorage(GL_RENDERBUFFER, internal, static_cast<GLsizei>(m_Target->width),
                              static_cast<GLsizei>(m_Target->height));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, m_Target->depth);
        GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        GLenum error = GlError();
        if (status != GL_FRAMEBUFFER_COMPLETE || error != GL_NO_ERROR)
        {
            // Detaches the faulty buffer, leaving the target with colour only. The earlier depth
            // buffer was released above and does not come back.
            m_Target->ReleaseDepth();
            char text[96];
            std::snprintf(text, sizeof(text), "depth buffer incomplete (status 0x%x, error 0x%x)", status, error);
            gfx_SetLastErrorText(text);
            return error == GL_OUT_OF_MEMORY ? GfxResult::OutOfVideoMemory : GfxResult::Failed;
        }
        m_Target->depthFormat = format;
        glDisable(GL_SCISSOR_TEST);
        // glClear skips depth while depth writes are masked, so the mask must be on for the clear
        // below to take effect.
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        glClearStencil(0);
        glClear(GL_DEPTH_BUFFER_BIT | (format.stencilBits ? GL_STENCIL_BUFFER_BIT : 0));
        return GfxResult::Ok;
    }

    void ReleaseDepthBuffer() override
    {
        if (m_Target && m_Target->context->MakeCurrent())
            m_Target->ReleaseDepth();
    }

    // The colour buffers must exist first, because the device draws into the target made by
    // CreateColourBuffers. An unknown guid is reported before a missing target.
    std::unique_ptr<GfxDevice> CreateDevice(const GfxGuid& device, GfxResult& result) override
    {
        GfxDeviceDesc desc;
        if (!gl_ProbeDevice(desc) || desc.guid != device)
        {
            result = GfxResult::NotFound;
            return nullptr;
        }
        if (!m_Target)
        {
            result = GfxResult::InvalidCall;
            return nullptr;
        }
        return gl_CreateDevice(desc, m_Target, result);
    }

private:
    WndWindow* m_Window = nullptr;
    GfxCooperation m_Level = GfxCooperation::Normal;
    // True from a successful SetDisplayMode until RestoreDisplayMode; m_Mode means something only
    // in that time.
    bool m_ModeSet = false;
    GfxDisplayMode m_Mode;
    // Null until CreateColourBuffers succeeds and again after ReleaseColourBuffers.
    std::shared_ptr<GlTarget> m_Target;
};

class GlBackend final : public GfxBackend
{
public:
    const char* GetName() const override { return "OpenGL"; }

    GfxResult EnumerateDrivers(std::vector<GfxDriverDesc>& drivers) override { return gfx_EnumerateSdlDisplay(drivers); }

    std::unique_ptr<GfxDriver> OpenDriver(const GfxGuid& driver, GfxResult& result) override
    {
        if (!gfx_StartSdlDisplay(driver, result))
            return nullptr;
        // The driver takes its reference in its constructor, so it has to be built before the one
        // held here is given up; the other way round, the video system could stop in between.
        auto opened = std::make_unique<GlDriver>();
        wnd_Shutdown(); // the driver holds its own reference
        return opened;
    }
};
} // namespace

// The context is detached before deletion so that it is not left current on this thread.
GlContext::~GlContext()
{
    if (SDL_GL_GetCurrentContext() == m_Context)
        SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(m_Context);
}

bool GlContext::MakeCurrent()
{
    // Skips the switch when the context is already current, but still returns false if its window
    // has gone, so callers do not draw for a dead window.
    if (SDL_GL_GetCurrentContext() == m_Context)
        return wnd_IsWindow(m_Window);
    SDL_Window* sdl = wnd_GetSdlWindow(m_Window);
    return sdl && SDL_GL_MakeCurrent(sdl, m_Context) == 0;
}

// Returns a 3.3 core context that is current on the window, or null with the last error text set.
// Callers issue GL calls straight away without making it current themselves.
std::shared_ptr<GlContext> gl_CreateContext(WndWindow* window)
{
    SDL_Window* sdl = wnd_GetSdlWindow(window);
    if (!sdl || !wnd_HasOpenGL(window))
    {
        gfx_SetLastErrorText("the window cannot carry an OpenGL context (video driver \"" + wnd_GetVideoDriverName() +
                             "\")");
        return nullptr;
    }
    // SDL reads these attributes when it creates the context, so they must be set before that
    // call.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window's own buffer only receives finished frames: depth lives in the render target.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GLContext context = SDL_GL_CreateContext(sdl);
    if (!context)
    {
        SetSdlError("SDL_GL_CreateContext (OpenGL 3.3 core)");
        return nullptr;
    }
    // Owned from here on, so each early return below also deletes the context.
    auto gl = std::make_shared<GlContext>(window, context);
    if (SDL_GL_MakeCurrent(sdl, context) != 0)
    {
        SetSdlError("SDL_GL_MakeCurrent");
        return nullptr;
    }
    // epoxy reports major times ten plus minor, so 3.3 is 33 and 4.1 is 41. It asks the current
    // context, hence the check comes after SDL_GL_MakeCurrent.
    if (epoxy_gl_version() < 33)
    {
        gfx_SetLastErrorText("OpenGL 3.3 is needed, the context offers " + std::to_string(epoxy_gl_version()));
        return nullptr;
    }
    // Making the first context may have loaded more of the driver.
    static bool s_Pinned = false;
    if (!s_Pinned)
    {
        wnd_PinLoadedLibraries();
        s_Pinned = true;
    }
    // The game paces its own frames.
    SDL_GL_SetSwapInterval(0);
    // Rendering to 5-6-5 is core from OpenGL 4.1 and an extension before that; CreateColourBuffers
    // picks its storage by this flag.
    gl->hasRgb565 = epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_ES2_compatibility");
    if (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
    {
        GLfloat maxAniso = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);
        gl->hasAnisotropy = maxAniso > 1.0f;
        gl->maxAnisotropy = maxAniso > 1.0f ? maxAniso : 1.0f;
    }
    // Drains errors raised during setup, so that the first check in CreateColourBuffers does not
    // blame them on the buffers.
    GlError();
    return gl;
}

GlTarget::~GlTarget()
{
    // GL names belong to one context, so deleting them with another current could hit unrelated
    // objects. If this context cannot be made current they are left to go with it.
    if (!context || !context->MakeCurrent())
        return;
    ReleaseDepth();
    if (colour)
        glDeleteRenderbuffers(1, &colour);
    if (framebuffer)
        glDeleteFramebuffers(1, &framebuffer);
}

// The target's context must be current; callers see to that. Does nothing when there is no depth
// buffer, so repeated calls are harmless.
void GlTarget::ReleaseDepth()
{
    if (!depth)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Detaching the combined point clears both depth and stencil, so one call serves all three
    // formats.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &depth);
    depth = 0;
    depthFormat = GfxDepthFormat{};
}

// Learns what the renderer can do by making a context on a hidden 64 x 64 window, then caches the
// answer, success or failure alike. A cached failure sets its error text again, since other calls
// may have replaced it.
bool gl_ProbeDevice(GfxDeviceDesc& desc)
{
    // Probed once: the answer does not change while the program runs.
    static bool s_Probed = false;
    static bool s_Found = false;
    static GfxDeviceDesc s_Desc;
    static std::string s_Error;
    if (s_Probed)
    {
        desc = s_Desc;
        if (!s_Found)
            gfx_SetLastErrorText(s_Error);
        return s_Found;
    }
    if (!wnd_Init())
    {
        gfx_SetLastErrorText(wnd_GetLastError());
        return false; // no video at all: try again next time
    }
    s_Probed = true;
    {
        // Declared first so that it is destroyed last: the caller's context returns only after the
        // temporary one and its window are gone.
        CurrentContextKeeper keep;
        WndWindow* window = wnd_Create("", 64, 64, WND_HIDDEN);
        std::shared_ptr<GlContext> context = window ? gl_CreateContext(window) : nullptr;
        if (!window)
            gfx_SetLastErrorText(wnd_GetLastError());
        if (context)
        {
            const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
            const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
            vendor = vendor ? vendor : "";
            renderer = renderer ? renderer : "";
            version = version ? version : "";
            GLint maxTexture = 0;
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
            s_Desc.guid = gfx_GuidFromId(gfx_FoldDeviceName(vendor, renderer));
            s_Desc.name = renderer;
            s_Desc.description = std::string("OpenGL ") + version + " (" + vendor + ")";
            s_Desc.caps = gfx_OpenGLDeviceCaps(maxTexture > 0 ? static_cast<uint32_t>(maxTexture) : 256,
                                               static_cast<uint32_t>(context->maxAnisotropy));
            s_Found = true;
        }
        // Saved before the cleanup below, which could overwrite the text.
        s_Error = gfx_GetLastErrorText();
        // The context goes before the window it was made on.
        context.reset();
        wnd_Destroy(window);
    }
    // Balances the wnd_Init above, so probing leaves the video system's reference count as it was.
    wnd_Shutdown();
    desc = s_Desc;
    return s_Found;
}

GfxBackend& gfx_OpenGLBackend()
{
    // Built on first use and shared by all callers, who must not delete it.
    static GlBackend s_Backend;
    return s_Backend;
}
