#pragma once
// A pair of flashing light flares fixed to a vehicle (indicators, brake lamps): told to blink or to
// shine for two seconds, it fades in and out at a fixed rate and draws one or two camera-facing glows at
// points of the vehicle's frame. The vehicle creates, updates, draws and releases it.
#include <cstdint>

#include "library/math/MathTypes.h"

class TSprite;
struct TTextureRecord;

enum : int32_t
{
    CARLIGHT_OFF = 0,
    CARLIGHT_BLINKING = 1,
    CARLIGHT_ON = 2,
};

// The second position of a light that has only one.
constexpr float CARLIGHT_NO_POSITION = -33.0f;

class TCarLight
{
public:
    TCarLight(uint32_t colour, const Vec3& light1);
    TCarLight(uint32_t colour, const Vec3& light1, const Vec3& light2);
    // Releases what Release has not.
    ~TCarLight();
    TCarLight(const TCarLight&) = delete;
    TCarLight& operator=(const TCarLight&) = delete;

    // Off, dark, and "FlaresFX" loaded through g_pRender with the sprite over its lower-left quarter.
    void Init(uint32_t colour, const Vec3& light1, const Vec3& light2);
    // The sprite's texture reference, the sprite and the texture; a second call does nothing.
    void Release();

    // Blinking for two seconds / on for two seconds.
    void Blink();
    void SwitchOn();
    // Mode, blink phase and timer of the other light, so that two lights of one vehicle flash together.
    void CopyState(const TCarLight& other);

    void Update(float dt);
    // vehicle: rows X, Y, Z and the position of the vehicle's frame.
    void Draw(const Mat34& vehicle);

    TSprite* m_pSprite;
    TTextureRecord* m_pTexture;
    int32_t m_Mode;
    float m_Intensity;
    float m_BlinkPhase;
    float m_ModeTimer;
    uint32_t m_Colour;
    Vec3 m_Light1;
    Vec3 m_Light2;
};
