// The shaders stand in for the fixed pipeline the renderer was written for: two vertex paths (screen
// space and world space) and one fragment stage with the texture-stage blend, colour key, alpha test,
// specular add and fog.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gfx/GfxGlInternal.h"

namespace
{
// Screen-space vertices come as pixels, depth and 1/w. Clip space is rebuilt with w = 1/rhw so that
// the rasteriser's perspective-correct interpolation gives the same texturing as the original device.
//
// Pixel centres sit at integer coordinates on the original device and at half-integers here, so
// positions move by half a pixel. They move by a hair less: an edge through pixel centres (every
// edge of a rectangle at whole pixels) then falls just before the centres, and the pixels on its top
// and left edges are drawn and those on its bottom and right edges are not, as the original device
// rules, whatever way this rasteriser breaks ties. The hair is 1/128 pixel, above the snapping grid.
const char* kScreenVertex = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aDiffuse;
layout(location = 2) in vec4 aSpecular;
layout(location = 3) in vec2 aUV0;
layout(location = 4) in vec2 aUV1;
uniform vec2 uTargetSize;
const float kCentre = 0.4921875;
out vec4 vDiffuse;
out vec4 vSpecular;
out vec2 vUV0;
out vec2 vUV1;
out float vFogW;
out float vFog;
void main()
{
    float w = aPosition.w > 0.0 ? 1.0 / aPosition.w : 1.0;
    vec2 ndc = vec2(2.0 * (aPosition.x + kCentre) / uTargetSize.x - 1.0,
                    1.0 - 2.0 * (aPosition.y + kCentre) / uTargetSize.y);
    gl_Position = vec4(ndc * w, (2.0 * aPosition.z - 1.0) * w, w);
    vDiffuse = aDiffuse;
    vSpecular = aSpecular;
    vUV0 = aUV0;
    vUV1 = aUV1;
    vFogW = w;
    vFog = aSpecular.a;
}
)";

// World-space vertices go through world, view and projection, then through the viewport, folded
// into clip space (the device's clip z runs 0..w, and its viewport maps into the back buffer, with
// the same pixel-centre move as screen-space vertices).
const char* kWorldVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aDiffuse;
layout(location = 2) in vec4 aSpecular;
layout(location = 3) in vec2 aUV0;
layout(location = 4) in vec2 aUV1;
uniform mat4 uWorldViewProj;
uniform mat4 uWorldView;
uniform vec3 uViewportScale;
uniform vec3 uViewportOffset;
uniform int uVertexFog;
uniform int uRangeFog;
uniform float uVertexFogStart;
uniform float uVertexFogEnd;
uniform float uVertexFogDensity;
out vec4 vDiffuse;
out vec4 vSpecular;
out vec2 vUV0;
out vec2 vUV1;
out float vFogW;
out float vFog;
float FogFactor(int mode, float d)
{
    if (mode == 1)
        return exp(-d * uVertexFogDensity);
    if (mode == 2)
        return exp(-(d * uVertexFogDensity) * (d * uVertexFogDensity));
    if (mode == 3)
    {
        if (uVertexFogEnd == uVertexFogStart)
            return d < uVertexFogEnd ? 1.0 : 0.0;
        return (uVertexFogEnd - d) / (uVertexFogEnd - uVertexFogStart);
    }
    return 1.0;
}
void main()
{
    vec4 p = vec4(aPosition, 1.0);
    vec4 clip = uWorldViewProj * p;
    gl_Position = vec4(clip.xyz * uViewportScale + clip.w * uViewportOffset, clip.w);
    vec4 eye = uWorldView * p;
    float d = uRangeFog != 0 ? length(eye.xyz) : eye.z;
    vDiffuse = aDiffuse;
    vSpecular = aSpecular;
    vUV0 = aUV0;
    vUV1 = aUV1;
    vFogW = clip.w;
    vFog = clamp(FogFactor(uVertexFog, d), 0.0, 1.0);
}
)";

// Operation and argument numbers follow GfxTexOp and GfxTexArg.
const char* kFragment = R"(#version 330 core
in vec4 vDiffuse;
in vec4 vSpecular;
in vec2 vUV0;
in vec2 vUV1;
in float vFogW;
in float vFog;
uniform int uColourOp[2];
uniform int uColourArg1[2];
uniform int uColourArg2[2];
uniform int uAlphaOp[2];
uniform int uAlphaArg1[2];
uniform int uAlphaArg2[2];
uniform int uTexCoord[2];
uniform int uTexBound[2];
uniform int uKeyMode[2]; // 0 no key, 1 keyed without alpha, 2 keyed with alpha
uniform sampler2D uSampler0;
uniform sampler2D uSampler1;
uniform int uColourKey;
uniform int uAlphaTest;
uniform int uAlphaFunc;
uniform float uAlphaRef;
uniform int uSpecular;
uniform int uFogMode; // 0 none, 1 per pixel, 2 per vertex
uniform int uFogFunc; // 1 exp, 2 exp2, 3 linear
uniform float uFogStart;
uniform float uFogEnd;
uniform float uFogDensity;
uniform vec3 uFogColour;
uniform int uFogFromW;
out vec4 fragColour;

const int OP_DISABLE = 0;

vec4 Arg(int arg, vec4 current, vec4 texel)
{
    if (arg == 0)
        return current;
    if (arg == 1)
        return vDiffuse;
    if (arg == 2)
        return vSpecular;
    return texel;
}

vec4 Op(int op, vec4 a1, vec4 a2, vec4 current, vec4 texel)
{
    if (op == 1) return a1;
    if (op == 2) return a2;
    if (op == 3) return a1 * a2;
    if (op == 4) return a1 * a2 * 2.0;
    if (op == 5) return a1 * a2 * 4.0;
    if (op == 6) return a1 + a2;
    if (op == 7) return a1 + a2 - 0.5;
    if (op == 8) return a1 - a2;
    if (op == 9) return mix(a2, a1, vDiffuse.a);
    if (op == 10) return mix(a2, a1, texel.a);
    return current; // bump operations: no bump mapping here
}

vec4 Stage(int s, vec4 current, vec4 texel)
{
    vec3 c = Op(uColourOp[s], Arg(uColourArg1[s], current, texel), Arg(uColourArg2[s], current, texel),
                current, texel).rgb;
    float a = current.a;
    if (uAlphaOp[s] != OP_DISABLE)
        a = Op(uAlphaOp[s], Arg(uAlphaArg1[s], current, texel), Arg(uAlphaArg2[s], current, texel),
               current, texel).a;
    return clamp(vec4(c, a), 0.0, 1.0);
}

vec4 Texel(int s, sampler2D sampler)
{
    if (uTexBound[s] == 0)
        return vec4(1.0);
    return texture(sampler, uTexCoord[s] == 0 ? vUV0 : vUV1);
}

bool Compare(int func, float value, float ref)
{
    if (func == 0) return false;
    if (func == 1) return value < ref;
    if (func == 2) return value == ref;
    if (func == 3) return value <= ref;
    if (func == 4) return value > ref;
    if (func == 5) return value != ref;
    if (func == 6) return value >= ref;
    return true;
}

float TableFog(float d)
{
    if (uFogFunc == 1)
        return exp(-d * uFogDensity);
    if (uFogFunc == 2)
        return exp(-(d * uFogDensity) * (d * uFogDensity));
    if (uFogEnd == uFogStart)
        return d < uFogEnd ? 1.0 : 0.0;
    return (uFogEnd - d) / (uFogEnd - uFogStart);
}

void main()
{
    // Both textures are sampled before anything is discarded, so mip selection sees every pixel.
    vec4 t0 = Texel(0, uSampler0);
    vec4 t1 = Texel(1, uSampler1);
    vec4 texels[2] = vec4[2](t0, t1);
    for (int s = 0; s < 2; ++s)
    {
        if (uKeyMode[s] != 0 && uColourOp[s] != OP_DISABLE && (s == 0 || uColourOp[0] != OP_DISABLE))
        {
            if (uColourKey != 0 && texels[s].a < 0.5)
                discard;
            if (uKeyMode[s] == 1)
                texels[s].a = 1.0;
        }
    }
    vec4 current = vDiffuse;
    if (uColourOp[0] != OP_DISABLE)
    {
        current = Stage(0, current, texels[0]);
        if (uColourOp[1] != OP_DISABLE)
            current = Stage(1, current, texels[1]);
    }
    if (uAlphaTest != 0 && !Compare(uAlphaFunc, floor(current.a * 255.0 + 0.5), uAlphaRef))
        discard;
    if (uSpecular != 0)
        current.rgb = clamp(current.rgb + vSpecular.rgb, 0.0, 1.0);
    if (uFogMode != 0)
    {
        float f = uFogMode == 1 ? TableFog(uFogFromW != 0 ? vFogW : gl_FragCoord.z) : vFog;
        current.rgb = mix(uFogColour, current.rgb, clamp(f, 0.0, 1.0));
    }
    fragColour = current;
}
)";

// The plain textured stage the variants are timed against: texture times diffuse colour.
const char* kMinimalFragment = R"(#version 330 core
in vec4 vDiffuse;
in vec4 vSpecular;
in vec2 vUV0;
in vec2 vUV1;
in float vFogW;
in float vFog;
uniform sampler2D uSampler0;
out vec4 fragColour;
void main()
{
    fragColour = texture(uSampler0, vUV0) * vDiffuse;
}
)";

// Replaces the declaration "uniform int <name>;" or "uniform int <name>[2];" by a constant.
void FixUniform(std::string& source, const char* name, const int32_t* values, int count)
{
    // The match takes in the closing ";" or "[2];", so a name that is the start of a longer one
    // cannot hit the wrong declaration, and a remark after the declaration stays where it is. The
    // text has to be spelled in exactly this way in kFragment, with single spaces.
    const std::string declaration =
        std::string("uniform int ") + name + (count == 2 ? "[2];" : ";");
    const size_t at = source.find(declaration);
    // Without a match the source stays as it is and the shader goes on reading that state as a
    // uniform, so a declaration reworded in kFragment has to be reworded here as well.
    if (at == std::string::npos)
        return;
    // For the values 4 and 1, "uniform int uColourOp[2];" becomes "const int uColourOp[2] =
    // int[2](4, 1);". Name and type stay the same, so the rest of the shader reads the constant
    // with unchanged code.
    std::string constant = std::string("const int ") + name;
    if (count == 2)
        constant += "[2] = int[2](" + std::to_string(values[0]) + ", " + std::to_string(values[1]) + ");";
    else
        constant += " = " + std::to_string(values[0]) + ";";
    source.replace(at, declaration.size(), constant);
}

// Turns the general fragment source into the one for this key by fixing its integer states one
// after another. The samplers and the float values (alpha reference, fog range, density and
// colour) stay uniforms, so a change to those needs no other variant. An integer state added to
// kFragment and GlShaderKey needs a line here too, or two keys that differ only in it give the
// same source.
std::string VariantFragment(const GlShaderKey& k)
{
    std::string source = kFragment;
    FixUniform(source, "uColourOp", k.colourOp, 2);
    FixUniform(source, "uColourArg1", k.colourArg1, 2);
    FixUniform(source, "uColourArg2", k.colourArg2, 2);
    FixUniform(source, "uAlphaOp", k.alphaOp, 2);
    FixUniform(source, "uAlphaArg1", k.alphaArg1, 2);
    FixUniform(source, "uAlphaArg2", k.alphaArg2, 2);
    FixUniform(source, "uTexCoord", k.texCoord, 2);
    FixUniform(source, "uTexBound", k.texBound, 2);
    FixUniform(source, "uKeyMode", k.keyMode, 2);
    FixUniform(source, "uColourKey", &k.colourKey, 1);
    FixUniform(source, "uAlphaTest", &k.alphaTest, 1);
    FixUniform(source, "uAlphaFunc", &k.alphaFunc, 1);
    FixUniform(source, "uSpecular", &k.specular, 1);
    FixUniform(source, "uFogMode", &k.fogMode, 1);
    FixUniform(source, "uFogFunc", &k.fogFunc, 1);
    FixUniform(source, "uFogFromW", &k.fogFromW, 1);
    return source;
}

// On success the caller owns the shader object and has to delete it. On failure the compile log
// goes into the error text, the object is deleted here and `shader` is 0, so there is nothing to
// clean up.
bool Compile(GLenum type, const char* source, GLuint& shader)
{
    shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return true;
    // The buffer is zeroed and one byte less than its size is passed on, so the text ends properly
    // even when the log is empty or has been cut to fit.
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
    gfx_SetLastErrorText(std::string("shader compile failed: ") + log);
    glDeleteShader(shader);
    shader = 0;
    return false;
}

// Compiles the vertex stage, links it with a fragment shader that stays the caller's, and looks up
// the uniforms. The handle in `p` is overwritten, so `p` should come in without a program of its
// own. After a failed link p.program is 0; after a failed vertex compile `p` has not been touched.
bool Link(const char* vertexSource, GLuint fragment, GlProgram& p)
{
    GLuint vertex = 0;
    if (!Compile(GL_VERTEX_SHADER, vertexSource, vertex))
        return false;
    p.program = glCreateProgram();
    glAttachShader(p.program, vertex);
    glAttachShader(p.program, fragment);
    glLinkProgram(p.program);
    // The linked code lives in the program, so the shaders may go whether or not the link worked.
    // Detaching first lets glDeleteShader free the vertex shader at once; a shader still attached
    // would only be marked for deletion. The fragment shader is detached but kept, because the
    // caller links it into a second program.
    glDetachShader(p.program, vertex);
    glDetachShader(p.program, fragment);
    glDeleteShader(vertex);
    GLint ok = 0;
    glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        char log[2048] = {};
        glGetProgramInfoLog(p.program, sizeof(log) - 1, nullptr, log);
        gfx_SetLastErrorText(std::string("shader link failed: ") + log);
        glDeleteProgram(p.program);
        p.program = 0;
        return false;
    }
    // GL answers -1 for a name that is not active in the program: one of the other vertex path,
    // one that a variant has as a constant, or one the linker dropped. Setting a uniform at
    // location -1 is silently ignored, so code that sends states can treat general, variant and
    // minimal programs alike.
    auto at = [&](const char* name) { return glGetUniformLocation(p.program, name); };
    p.targetSize = at("uTargetSize");
    p.worldViewProj = at("uWorldViewProj");
    p.worldView = at("uWorldView");
    p.viewportScale = at("uViewportScale");
    p.viewportOffset = at("uViewportOffset");
    p.vertexFog = at("uVertexFog");
    p.rangeFog = at("uRangeFog");
    p.vertexFogStart = at("uVertexFogStart");
    p.vertexFogEnd = at("uVertexFogEnd");
    p.vertexFogDensity = at("uVertexFogDensity");
    p.colourOp = at("uColourOp");
    p.colourArg1 = at("uColourArg1");
    p.colourArg2 = at("uColourArg2");
    p.alphaOp = at("uAlphaOp");
    p.alphaArg1 = at("uAlphaArg1");
    p.alphaArg2 = at("uAlphaArg2");
    p.texCoord = at("uTexCoord");
    p.texBound = at("uTexBound");
    p.keyMode = at("uKeyMode");
    p.sampler0 = at("uSampler0");
    p.sampler1 = at("uSampler1");
    p.colourKey = at("uColourKey");
    p.alphaTest = at("uAlphaTest");
    p.alphaFunc = at("uAlphaFunc");
    p.alphaRef = at("uAlphaRef");
    p.specular = at("uSpecular");
    p.fogMode = at("uFogMode");
    p.fogFunc = at("uFogFunc");
    p.fogStart = at("uFogStart");
    p.fogEnd = at("uFogEnd");
    p.fogDensity = at("uFogDensity");
    p.fogColour = at("uFogColour");
    p.fogFromW = at("uFogFromW");
    // Sampler bindings are part of the program's state, so setting them once is enough: stage 0
    // reads texture unit 0 and stage 1 reads unit 1. glUniform1i works on the program in use,
    // hence the glUseProgram before it. Afterwards no program is in use, so a caller in the middle
    // of drawing has to select its own again.
    glUseProgram(p.program);
    glUniform1i(p.sampler0, 0);
    glUniform1i(p.sampler1, 1);
    glUseProgram(0);
    return true;
}
} // namespace

// Clears the states that main() in kFragment would not read, so that keys differing only in those
// compare equal. Run it before a key is compared or built from. A key with colourOp {0, 3} ends
// with {0, 0} and with the arguments, alpha operations and key modes of both stages at 0, because
// main() skips stage 1 whenever stage 0 is off.
void GlShaderKey::Normalise()
{
    for (int s = 0; s < 2; ++s)
    {
        // A stage that is off, or follows one that is off, takes no part in the colour.
        const bool active = colourOp[s] != 0 && (s == 0 || colourOp[0] != 0);
        if (!active)
        {
            // The alpha operation goes as well: Stage() works out colour and alpha together, and
            // main() calls it only for a stage whose colour operation is on. The key test in
            // main() has the same condition.
            colourOp[s] = colourArg1[s] = colourArg2[s] = 0;
            alphaOp[s] = alphaArg1[s] = alphaArg2[s] = 0;
            keyMode[s] = 0;
        }
        else if (alphaOp[s] == 0)
            alphaArg1[s] = alphaArg2[s] = 0;
        // An unbound texture reads white whatever its coordinates.
        if (!texBound[s])
            texCoord[s] = 0;
    }
    // This has to follow the loop, which clears the key modes of stages that are off. The reverse
    // does not hold: with colourKey off a key mode of 1 still forces the texel's alpha to 1, so
    // the modes are kept.
    if (keyMode[0] == 0 && keyMode[1] == 0)
        colourKey = 0;
    // Compare() is reached only with the alpha test on. There function 0 is a real choice that
    // lets no pixel pass; with the test off it is merely the resting value.
    if (!alphaTest)
        alphaFunc = 0;
    // The fog function and the depth source are read by per-pixel fog alone. Mode 2 takes the
    // factor interpolated from the vertices, and mode 0 skips the fog step.
    if (fogMode != 1)
        fogFunc = fogFromW = 0;
}

namespace
{
// The environment is read on the first call, and the result stays in the local static. Handing out
// a reference lets gl_SetShaderChoice write the same object that gl_ShaderChoice reads; if the
// setter comes first, the environment is still read once and then overwritten.
GlShaderChoice& Choice()
{
    static GlShaderChoice s_Choice = [] {
        const char* v = std::getenv("BKN_GL_SHADERS");
        if (v && std::strcmp(v, "general") == 0)
            return GlShaderChoice::General;
        if (v && std::strcmp(v, "minimal") == 0)
            return GlShaderChoice::MinimalTextured;
        // An unset variable and a word that is not known both end here, so "variants" needs no
        // test of its own.
        return GlShaderChoice::Variants;
    }();
    return s_Choice;
}
} // namespace

GlShaderChoice gl_ShaderChoice()
{
    return Choice();
}

// Only the stored choice changes. Programs that are already built are not touched.
void gl_SetShaderChoice(GlShaderChoice choice)
{
    Choice() = choice;
}

// One fragment shader is compiled and linked into both programs. The key is used as it comes,
// without a call to Normalise(). Every choice but MinimalTextured, General included, builds from
// the key.
bool gl_BuildVariantPrograms(const GlShaderKey& key, GlShaderChoice choice, GlProgram& screen, GlProgram& world)
{
    const std::string source = choice == GlShaderChoice::MinimalTextured ? std::string(kMinimalFragment)
                                                                         : VariantFragment(key);
    GLuint fragment = 0;
    if (!Compile(GL_FRAGMENT_SHADER, source.c_str(), fragment))
        return false;
    // The && stops at the first failure, so the world program is tried only once the screen
    // program stands.
    bool ok = Link(kScreenVertex, fragment, screen) && Link(kWorldVertex, fragment, world);
    glDeleteShader(fragment);
    if (!ok)
    {
        // When it was the world link that failed, the screen program is already complete; it is
        // deleted so that the caller gets a full pair or none. The world side needs no such step,
        // as a failed Link() leaves no new program behind.
        if (screen.program)
            glDeleteProgram(screen.program);
        screen.program = 0;
    }
    return ok;
}

// Builds the pair from kFragment unchanged, so every state stays a uniform and one pair serves all
// of them. GL starts uniforms at 0 after a link, which here means both stages, alpha test,
// specular and fog off until the states are sent.
bool gl_BuildPrograms(GlProgram& screen, GlProgram& world)
{
    GLuint fragment = 0;
    if (!Compile(GL_FRAGMENT_SHADER, kFragment, fragment))
        return false;
    bool ok = Link(kScreenVertex, fragment, screen) && Link(kWorldVertex, fragment, world);
    glDeleteShader(fragment);
    if (!ok)
    {
        // As with the variants, a finished screen program does not outlive a failed world link.
        if (screen.program)
            glDeleteProgram(screen.program);
        screen.program = 0;
    }
    return ok;
}
