#pragma once
// Inside the OpenGL backend: the context, the render target and the shader programs.
#include <epoxy/gl.h>

#include <memory>
#include <string>

#include "platform/gfx/Gfx.h"

// One GL context on one window. Everything made on it holds a reference, so the context outlives
// the last texture, buffer or device that needs it.
class GlContext
{
public:
    GlContext(WndWindow* window, void* context) : m_Window(window), m_Context(context) {}
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Makes the context current on the calling thread; false when its window is gone.
    bool MakeCurrent();
    WndWindow* GetWindow() const { return m_Window; }
    void* GetContext() const { return m_Context; }

    // Facts read once after creation.
    bool hasRgb565 = false;     // 5-6-5 colour buffers can be rendered to
    float maxAnisotropy = 1.0f; // 1 without anisotropic filtering
    bool hasAnisotropy = false;

private:
    WndWindow* m_Window;
    void* m_Context;
};

// Makes a 3.3 core context on a window that can carry one. Null (with the error text set) otherwise.
std::shared_ptr<GlContext> gl_CreateContext(WndWindow* window);

// The colour and depth buffers the device draws into: a framebuffer object of the asked size, shown
// in the window by scaling at present time.
struct GlTarget
{
    std::shared_ptr<GlContext> context;
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depth = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    GfxFormat format = GfxFormat::Unknown;
    GfxDepthFormat depthFormat;
    bool fullScreen = false;

    ~GlTarget();
    void ReleaseDepth();
};

// Size in pixels of the surface the current context draws into, as the GL binding (EGL or GLX) reports
// it. False when the binding cannot tell; the window's drawable size is then the best guess.
bool gl_GetSurfaceSize(int& width, int& height);

// The probed device of this machine, made once per process with a hidden window. False when no GL
// context can be had (a driver without OpenGL, no display); the error text says why.
bool gl_ProbeDevice(GfxDeviceDesc& desc);

std::unique_ptr<GfxDevice> gl_CreateDevice(const GfxDeviceDesc& desc, std::shared_ptr<GlTarget> target,
                                           GfxResult& result);

// Shader programs of the two vertex paths, with their uniform locations.
struct GlProgram
{
    GLuint program = 0;
    // Vertex stage.
    GLint targetSize = -1;    // screen path
    GLint worldViewProj = -1; // world path
    GLint worldView = -1;
    GLint viewportScale = -1;
    GLint viewportOffset = -1;
    GLint vertexFog = -1;
    GLint rangeFog = -1;
    GLint vertexFogStart = -1;
    GLint vertexFogEnd = -1;
    GLint vertexFogDensity = -1;
    // Fragment stage.
    GLint colourOp = -1, colourArg1 = -1, colourArg2 = -1;
    GLint alphaOp = -1, alphaArg1 = -1, alphaArg2 = -1;
    GLint texCoord = -1, texBound = -1, keyMode = -1;
    GLint sampler0 = -1, sampler1 = -1;
    GLint colourKey = -1, alphaTest = -1, alphaFunc = -1, alphaRef = -1;
    GLint specular = -1;
    GLint fogMode = -1, fogFunc = -1, fogStart = -1, fogEnd = -1, fogDensity = -1, fogColour = -1, fogFromW = -1;
    uint64_t generation = 0; // state generation last sent to this program
};

// How far screen positions move to reach this rasteriser's pixel centres (see the shaders).
constexpr float kGlPixelCentre = 0.4921875f;

// Builds both programs; false with the compile or link log in the error text.
bool gl_BuildPrograms(GlProgram& screen, GlProgram& world);

// The states the fragment stage branches on. The general programs read them as uniforms; a variant
// has them as constants, so that the compiler drops every branch the state does not take (on a
// software rasteriser the general fragment stage is most of the frame). States that cannot change
// the picture are held at 0, so that one variant serves them all.
struct GlShaderKey
{
    int32_t colourOp[2] = {}, colourArg1[2] = {}, colourArg2[2] = {};
    int32_t alphaOp[2] = {}, alphaArg1[2] = {}, alphaArg2[2] = {};
    int32_t texCoord[2] = {}, texBound[2] = {}, keyMode[2] = {};
    int32_t colourKey = 0, alphaTest = 0, alphaFunc = 0, specular = 0;
    int32_t fogMode = 0, fogFunc = 0, fogFromW = 0; // fog mode 0 none, 1 per pixel, 2 per vertex

    bool operator==(const GlShaderKey&) const = default;
    void Normalise();
};

// Which fragment stage draws: the variant of each state key (made on first use), the general one for
// every draw, or a plain textured one that ignores the states (only to time the others against; its
// picture differs). Read once from BKN_GL_SHADERS ("variants", "general", "minimal").
enum class GlShaderChoice
{
    Variants,
    General,
    MinimalTextured,
};
GlShaderChoice gl_ShaderChoice();
// Overrides the environment's choice from the next draw on.
void gl_SetShaderChoice(GlShaderChoice choice);

// Builds the pair of programs for one key (or, with MinimalTextured, the plain pair); false with the
// log in the error text.
bool gl_BuildVariantPrograms(const GlShaderKey& key, GlShaderChoice choice, GlProgram& screen, GlProgram& world);
