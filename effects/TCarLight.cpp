/*
 * Runs a light as a small state machine: Blink and SwitchOn choose a mode and start a timer,
 * Update counts it down and moves the intensity, and Draw turns the intensity into the alpha of
 * one sprite drawn at one or two points. The requests do not touch the intensity, so each change
 * of mode shows as a fade.
 */
#include "effects/TCarLight.h"

#include <initializer_list>

#include "library/render/TRender.h"
#include "library/render/font/Sprites.h"

namespace
{
constexpr const char* LIGHT_TEXTURE = "FlaresFX";
constexpr float FADE_RATE = 15.0f;     // intensity per second
constexpr float BLINK_CYCLE = 0.7f;    // seconds
constexpr float BLINK_DARK = 0.35f;    // the first part of a cycle fades out
constexpr float MODE_SECONDS = 2.0f;
constexpr float GLOW_SIZE = 0.4f;

bool HasPosition(const Vec3& p)
{
    // All three coordinates must equal the marker for a position to count as absent; a light at
    // (-33, 0, 0) is still drawn.
    return !(p.x == CARLIGHT_NO_POSITION && p.y == CARLIGHT_NO_POSITION && p.z == CARLIGHT_NO_POSITION);
}
}  // namespace

// The pointers must be null before Init runs, because Init starts with Release, which would
// otherwise delete an indeterminate pointer.
TCarLight::TCarLight(uint32_t colour, const Vec3& light1)
    : m_pSprite(nullptr), m_pTexture(nullptr), m_Mode(CARLIGHT_OFF), m_Intensity(0.0f), m_BlinkPhase(0.0f),
      m_ModeTimer(0.0f), m_Colour(colour), m_Light1(light1), m_Light2{}
{
    Init(colour, light1, Vec3{CARLIGHT_NO_POSITION, CARLIGHT_NO_POSITION, CARLIGHT_NO_POSITION});
}

TCarLight::TCarLight(uint32_t colour, const Vec3& light1, const Vec3& light2)
    : m_pSprite(nullptr), m_pTexture(nullptr), m_Mode(CARLIGHT_OFF), m_Intensity(0.0f), m_BlinkPhase(0.0f),
      m_ModeTimer(0.0f), m_Colour(colour), m_Light1(light1), m_Light2(light2)
{
    Init(colour, light1, light2);
}

TCarLight::~TCarLight()
{
    Release();
}

void TCarLight::Init(uint32_t colour, const Vec3& light1, const Vec3& light2)
{
    // Init on a light that holds its texture would otherwise leave the old references behind.
    Release();
    m_Colour = colour;
    m_Light1 = light1;
    m_Light2 = light2;
    m_Mode = CARLIGHT_OFF;
    m_Intensity = 0.0f;
    m_BlinkPhase = 0.0f;
    m_ModeTimer = 0.0f;
    // Without a renderer the light still keeps its mode and timing, but has no sprite, and Draw
    // returns at once.
    if (!g_pRender)
        return;
    m_pTexture = g_pRender->LoadTexture(LIGHT_TEXTURE);
    m_pSprite = new TSprite();
    const float cornerA[2] = {0.0f, 0.5f};
    const float cornerB[2] = {0.5f, 1.0f};
    m_pSprite->Init(*g_pRender, m_pTexture, cornerA, cornerB);
}

void TCarLight::Release()
{
    // The sprite goes before the texture it was built on. Both pointers end null, which makes a
    // repeated call harmless, as when the destructor follows an explicit Release.
    if (m_pSprite)
    {
        m_pSprite->Release();
        delete m_pSprite;
        m_pSprite = nullptr;
    }
    if (m_pTexture && g_pRender)
        g_pRender->ReleaseTexture(m_pTexture);
    m_pTexture = nullptr;
}

void TCarLight::Blink()
{
    m_Mode = CARLIGHT_BLINKING;
    // The timer is renewed but the blink phase is not reset, so repeated calls prolong the
    // flashing without disturbing its rhythm.
    m_ModeTimer = MODE_SECONDS;
}

void TCarLight::SwitchOn()
{
    m_Mode = CARLIGHT_ON;
    m_ModeTimer = MODE_SECONDS;
}

void TCarLight::CopyState(const TCarLight& other)
{
    // Intensity is not copied. With the same mode and phase, both lights reach full or dark within
    // 1/15 second, so the difference soon disappears.
    m_Mode = other.m_Mode;
    m_BlinkPhase = other.m_BlinkPhase;
    m_ModeTimer = other.m_ModeTimer;
}

void TCarLight::Update(float dt)
{
    // The timer is tested before it is reduced, so the frame that takes it below 0 still runs in
    // the old mode and the next one switches off. With 0.01 left and dt 0.02 it becomes -0.01, and
    // the fade out begins one frame later.
    if (m_ModeTimer >= 0.0f)
        m_ModeTimer -= dt;
    else
        m_Mode = CARLIGHT_OFF;

    switch (m_Mode)
    {
    case CARLIGHT_BLINKING:
        m_BlinkPhase += dt;
        // A light that starts dark at phase 0 stays dark for 0.35 seconds, then rises to full in
        // about 0.07 and holds until the phase passes 0.7.
        m_Intensity += m_BlinkPhase <= BLINK_DARK ? -FADE_RATE * dt : FADE_RATE * dt;
        if (m_BlinkPhase > BLINK_CYCLE)
            m_BlinkPhase = 0.0f;
        break;
    case CARLIGHT_ON:
        m_Intensity += FADE_RATE * dt;
        break;
    default:
        m_Intensity -= FADE_RATE * dt;
        break;
    }
    // The limits keep Draw's product with 255 inside one byte, and stop a long mode from building
    // up intensity that would delay the next fade.
    m_Intensity = m_Intensity < 0.0f ? 0.0f : (m_Intensity > 1.0f ? 1.0f : m_Intensity);
}

void TCarLight::Draw(const Mat34& vehicle)
{
    if (!(m_Intensity > 0.0f) || !m_pSprite)
        return;
    // Replaces the alpha given with the colour: an intensity of 0.5 gives 127 (0x7F). Both glows
    // share this colour.
    m_Colour = (m_Colour & 0x00FFFFFFu) | (uint32_t(m_Intensity * 255.0f) << 24);
    for (const Vec3* p : {&m_Light1, &m_Light2})
    {
        if (!HasPosition(*p))
            continue;
        Vec3 at;
        vehicle.TransformPoint(&at, *p);
        m_pSprite->Draw(at, GLOW_SIZE, &m_Colour);
    }
}
