#include "effects/Weather.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/math/SpecialVolume.h"
#include "library/math/TFrame.h"
#include "library/render/TRender.h"

TWeather* g_pWeather = nullptr;

namespace
{
// Render state of the field: depth-tested, additive blend, both sides.
constexpr uint32_t WEATHER_STATE = RSTATE_DEPTHTEST | RSTATE_ADDITIVE | RSTATE_BLEND | RSTATE_TWOSIDED;
constexpr uint32_t WEATHER_VERTEX_FORMAT = VFMT_UV | VFMT_COUNTED;
// A camera that moves further than this in one update has jumped; the field is not dragged along.
constexpr float MAX_FOLLOW_MOVE = 7.0f;
// Particles in volumes of this type are sheltered and die.
constexpr int32_t SHELTER_VOLUME_TYPE = SPECVOL_WATER1;
constexpr float VISIBILITY_RADIUS = 0.1f;
// Each quarter of the particles turns the wobble at its own rate.
constexpr float WOBBLE_RATES[4] = {225.0f, 265.0f, 285.0f, 300.0f};

// A real of the description; integers are taken as reals too.
double ReadReal(TLex& lex)
{
    if (lex.TokenType() == TLEX_INTEGER)
        return double(lex.GetInt());
    return lex.GetFloat();
}

[[noreturn]] void Refuse(const char* name, const char* what, double value)
{
    dbg_ThrowError("Weather description '%s': %s (%g)\n", name, what, value);
}

// A triangle with its count word, corners at (0, 0, 0), (0, s, 0) and (s, 0, 0) with the given UVs.
void SetTriangle(float* out, float s, const float (&uv)[6])
{
    const uint32_t three = 3;
    std::memcpy(out, &three, sizeof three);
    const float corners[9] = {0.0f, 0.0f, 0.0f, 0.0f, s, 0.0f, s, 0.0f, 0.0f};
    for (int32_t i = 0; i < 3; ++i)
    {
        float* v = out + 1 + i * 5;
        v[0] = corners[i * 3];
        v[1] = corners[i * 3 + 1];
        v[2] = corners[i * 3 + 2];
        v[3] = uv[i * 2];
        v[4] = uv[i * 2 + 1];
    }
}

// The phase brought back into [0, 1] by whole steps, without stepping one at a time.
float WrapPhase(float phase)
{
    if (!std::isfinite(phase))
        return 0.0f;
    if (phase > 1.0f)
        phase -= std::ceil(phase - 1.0f);
    else if (phase < 0.0f)
        phase += std::ceil(-phase);
    return phase;
}
}  // namespace

float RandomSpread(float x)
{
    const float r = float(rnd_Rand());
    return r * (1.0f / 32767.0f) * 2.0f * x - x;
}

bool Vec3IsFinite(float x, float y, float z)
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

TWeather::TWeather(const char* descriptorName)
{
    m_DrawMatrix.SetIdentity();
    if (!descriptorName || !descriptorName[0])
        return;
    if (g_pRender)
        m_pTexture = g_pRender->LoadTexture("weather");
    try
    {
        Load(descriptorName);
    }
    catch (...)
    {
        // A refused description still gives the texture back.
        Release();
        throw;
    }
}

TWeather::~TWeather()
{
    Release();
}

void TWeather::Release()
{
    if (m_pTexture && g_pRender)
        g_pRender->ReleaseTexture(m_pTexture);
    m_pTexture = nullptr;
    m_pParticles.reset();
    m_iCount = 0;
}

void TWeather::Load(const char* descriptorName)
{
    const char* name = descriptorName ? descriptorName : "";
    TLex lex(GetAsset(name));
    const int32_t kind = lex.GetInt();
    const int32_t count = lex.GetInt();
    const double fallSpeed = ReadReal(lex);
    const double amplitude = ReadReal(lex);
    const double divisor = ReadReal(lex);
    const double boxHalf = ReadReal(lex);
    const double size = ReadReal(lex);

    // The field is allocated by the count and wrapped by the box, so both are held to sane values
    // before anything changes.
    if (count < 0 || count > MAX_PARTICLES)
        Refuse(name, "particle count outside 0..65536", double(count));
    if (!std::isfinite(float(fallSpeed)))
        Refuse(name, "fall speed is not a finite number", fallSpeed);
    if (!std::isfinite(float(amplitude)))
        Refuse(name, "wobble amplitude is not a finite number", amplitude);
    if (!(divisor > double(INT_MIN) - 1.0 && divisor < double(INT_MAX) + 1.0))
        Refuse(name, "wobble divisor outside the integer range", divisor);
    if (!(boxHalf > 0.0) || !std::isfinite(float(boxHalf) * 2.0f))
        Refuse(name, "box half-edge must be a finite number above 0", boxHalf);
    if (!(size > 0.0) || !std::isfinite(float(size)))
        Refuse(name, "particle size must be a finite number above 0", size);

    // A weather made without a description (a level without weather) gets the texture with its
    // first description, so that a fall-out loaded into it is not drawn untextured.
    if (!m_pTexture && g_pRender)
        m_pTexture = g_pRender->LoadTexture("weather");

    m_iKind = kind;
    m_iCount = count;
    m_fFallSpeed = float(fallSpeed);
    m_fAmplitude = float(amplitude);
    m_iWobbleDivisor = int32_t(divisor);
    m_fBoxHalf = float(boxHalf);
    m_fSize = float(size);
    m_fBoxEdge = 2.0f * m_fBoxHalf;

    m_fPhase = 0.0f;
    m_pParticles.reset();
    if (count > 0)
        m_pParticles = std::make_unique<WeatherParticle[]>(size_t(count));
    const float r = m_fBoxHalf;
    for (int32_t i = 0; i < count; ++i)
    {
        WeatherParticle& p = m_pParticles[size_t(i)];
        p.position.x = RandomSpread(r);
        p.position.y = RandomSpread(r);
        p.position.z = RandomSpread(r);
        p.visible = 1;
        p.dead = 0;
        p.wobbleOffset = uint8_t(rnd_Rand() & 0xFF);
    }
    m_iCheckIndex = 0;
    m_fLastStep = -1.0f;
    m_DrawMatrix.SetIdentity();
    m_bWrap = true;
    m_Drift = Vec3{0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < SINE_STEPS; ++i)
        m_SineTable[i] = m_fAmplitude * float(std::sin(2.0 * M_PI * double(i) / double(SINE_STEPS)));
    BuildTemplates();
}

void TWeather::BuildTemplates()
{
    const float s = m_fSize;
    SetTriangle(m_Templates[0], s, {1.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.5f});
    SetTriangle(m_Templates[1], s, {0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 0.0f});
    SetTriangle(m_Templates[2], s, {0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0.5f});
}

void TWeather::SetDrift(const Vec3& drift)
{
    m_Drift = Vec3IsFinite(drift.x, drift.y, drift.z) ? drift : Vec3{0.0f, 0.0f, 0.0f};
}

void TWeather::KillAll()
{
    for (int32_t i = 0; i < m_iCount; ++i)
        m_pParticles[size_t(i)].dead = 1;
}

void TWeather::Update(const TFrame* camera, float dt, const SpecialVolume* volumes)
{
    if (!camera || !m_pParticles || m_iCount <= 0)
        return;
    Vec3 p;
    camera->GetPosition(&p);
    // A step that is not a number would carry into every particle for good.
    if (!Vec3IsFinite(p.x, p.y, p.z) || !std::isfinite(dt))
        return;
    m_PrevCamera = m_fLastStep == -1.0f ? p : m_LastCamera;
    m_LastCamera = p;
    m_fLastStep = dt;

    Vec3 move = m_PrevCamera - p;
    move.y -= dt * m_fFallSpeed;
    if (move.Length() > MAX_FOLLOW_MOVE)
        move = Vec3{0.0f, 0.0f, 0.0f};
    move += m_Drift;

    // The quotient is taken in integers: one cycle a second for a divisor of 1, none for larger ones.
    if (m_iWobbleDivisor > 0)
        m_fPhase = WrapPhase(m_fPhase + float(1 / m_iWobbleDivisor) * dt);

    for (int32_t i = 0; i < m_iCount; ++i)
    {
        WeatherParticle& q = m_pParticles[size_t(i)];
        const int32_t k = int32_t(m_fPhase * WOBBLE_RATES[i & 3]);
        q.position += move;
        const int32_t j = (int32_t(q.wobbleOffset) + k) & (SINE_STEPS - 1);
        q.position.x += m_SineTable[j];
        q.position.z += m_SineTable[(j + 64) & (SINE_STEPS - 1)];
    }

    TestParticles(volumes);
}

void TWeather::TestParticles(const SpecialVolume* volumes)
{
    const int32_t tests = m_iCount / 5;
    if (m_iCheckIndex < 0 || m_iCheckIndex >= m_iCount)
        m_iCheckIndex = 0;
    const float r = m_fBoxHalf;
    int32_t i = m_iCheckIndex;
    for (int32_t n = 0; n < tests; ++n)
    {
        WeatherParticle& q = m_pParticles[size_t(i)];
        Vec3& pos = q.position;
        if (m_bWrap)
        {
            // One axis a test: a particle far out comes back over several turns.
            if (pos.x < -r)
                pos.x += m_fBoxEdge;
            else if (pos.x > r)
                pos.x -= m_fBoxEdge;
            else if (pos.y < -r)
            {
                pos.y += m_fBoxEdge;
                q.dead = 0;
            }
            else if (pos.y > r)
                pos.y -= m_fBoxEdge;
            else if (pos.z < -r)
                pos.z += m_fBoxEdge;
            else if (pos.z > r)
                pos.z -= m_fBoxEdge;
        }
        else if (pos.x < -r || pos.x > r || pos.y < -r || pos.y > r || pos.z < -r || pos.z > r)
        {
            q.dead = 1;
        }

        if (q.dead)
            q.visible = 0;
        else
        {
            const Vec3 world = pos + m_LastCamera;
            // The position is a world one, so it goes to the world test: the object test would also
            // apply whatever world matrix the last draw left behind.
            q.visible = !g_pRender || g_pRender->SphereVisibleWorld(world, VISIBILITY_RADIUS) != VIS_HIDDEN;
            if (q.visible && volumes && volumes->TestPoint(world, SHELTER_VOLUME_TYPE) >= 0)
            {
                q.dead = 1;
                q.visible = 0;
            }
        }
        if (++i >= m_iCount)
            i = 0;
    }
    m_iCheckIndex = i;
}

void TWeather::Draw()
{
    if (m_iCount <= 0 || !m_pParticles || !g_pRender)
        return;
    TRender& render = *g_pRender;
    const bool savedState = render.PushState();
    const bool savedMatrices = render.PushMatrices();
    const int32_t sortMode = render.GetSortMode();
    render.SetTexture(m_pTexture);
    render.SetState(WEATHER_STATE);
    render.SetRenderFlags(m_iKind == 0 ? RFLAG_AXISFACING : RFLAG_CAMERAFACING);
    render.SetVertexFormat(WEATHER_VERTEX_FORMAT);
    render.SetSortMode(0);

    const float* shape = GetTemplate(m_iKind);
    const int32_t most = m_iCount / 5;
    int32_t drawn = 0;
    for (int32_t i = 0; i < m_iCount && drawn < most; ++i)
    {
        const WeatherParticle& q = m_pParticles[size_t(i)];
        if (!q.visible || q.dead)
            continue;
        ++drawn;
        if (!shape)
            continue;
        m_DrawMatrix.pos = q.position + m_LastCamera;
        render.SetWorldMatrix(m_DrawMatrix);
        render.DrawPolygons(shape, 1);
    }

    render.SetSortMode(sortMode);
    if (savedMatrices)
        render.PopMatrices();
    if (savedState)
        render.PopState();
}

TString weather_DescriptorName(const TrackInfo& track, const RaceInfo* race, bool freeDriving)
{
    if (freeDriving || !race)
        return track.m_WeatherDescriptor;
    return race->m_WeatherDesc;
}

TWeather* weather_CreateForLevel(const TrackInfo& track, const RaceInfo* race, bool freeDriving)
{
    const TString name = weather_DescriptorName(track, race, freeDriving);
    if (!g_pAssetMgr)
        return new TWeather(name.c_str());
    g_pAssetMgr->PushSearchState();
    g_pAssetMgr->StartSearchingAt("assets\\stuff", false);
    TWeather* weather = nullptr;
    try
    {
        weather = new TWeather(name.c_str());
    }
    catch (...)
    {
        g_pAssetMgr->PopSearchState();
        throw;
    }
    g_pAssetMgr->PopSearchState();
    return weather;
}
