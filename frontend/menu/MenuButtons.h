#pragma once
// The pressable widgets: the three-texture image button, the on/off switch built on it, the text
// button drawn from nine pieces, the small arrow cut from one sheet and the value slider with a
// draggable knob and two step arrows. They report through the control callback (pressed, clicked,
// value changed) and get the pointer from the menu manager.
#include <cstddef>
#include <cstdint>

#include "frontend/menu/MenuPrimitives.h"

class MenuText;
class MenuFont;

// The image button's texture slots, in the order the button keeps them.
enum : int32_t
{
    MENUBUTTON_TEXTURE_OFF = 0,
    MENUBUTTON_TEXTURE_OVER = 1,
    MENUBUTTON_TEXTURE_ON = 2,
    MENUBUTTON_TEXTURES = 3,
};

// The depth of the dimming overlay in front of a button.
constexpr float MENUBUTTON_OVERLAY_Z = 2.0f;

class MenuImageButton : public MenuControl
{
public:
    // x, y in pixels (callers scale them); width, height in menu units.
    MenuImageButton(float x, float y, float width, float height, MenuCallback callbackFn);
    ~MenuImageButton() override;

    int32_t GetControlType() const override { return MENU_CONTROL_IMAGE_BUTTON; }
    // A disabled button shows the overlay and stops updating, so it is never hit and never fires.
    void Enable() override;
    void Disable() override;
    void Draw() override;
    // The quad's x and y and its pixel size.
    void GetBounds(MenuBounds* out) override;

    // Each releases the texture it replaces; null leaves the slot empty.
    void SetTextures(const char* off, const char* on, const char* over);
    void SetOffTexture(const char* name);
    void SetOnTexture(const char* name);
    void SetOverTexture(const char* name);
    void SetSize(float width, float height);  // menu units

    MenuQuad& GetQuad() { return m_Quad; }
    MenuImage* GetOverlay() const { return m_pOverlay; }
    TTextureRecord* GetTexture(int32_t slot) const;
    // The slot drawn last (MENUBUTTON_TEXTURE_*).
    int32_t GetDrawnTexture() const { return m_iDrawn; }
    float GetUnitWidth() const { return m_fUnitWidth; }
    float GetUnitHeight() const { return m_fUnitHeight; }

protected:
    void SetSlot(int32_t slot, const char* name);
    void DrawSlot(int32_t slot);

    MenuQuad m_Quad;
    float m_fPixelWidth, m_fPixelHeight;
    float m_fUnitWidth, m_fUnitHeight;
    TTextureRecord* m_pTextures[MENUBUTTON_TEXTURES] = {};
    int32_t m_iDrawn = MENUBUTTON_TEXTURE_OFF;
    MenuImage* m_pOverlay = nullptr;
};

class MenuCheckbox : public MenuImageButton
{
public:
    // mirrorByte (may be null) receives the state at every press.
    MenuCheckbox(float x, float y, float width, float height, uint8_t* mirrorByte);

    int32_t GetControlType() const override { return MENU_CONTROL_CHECKBOX; }
    // Fires MENU_EVENT_PRESSED, then toggles; the click follows on release as for any control.
    void OnPointerDown(float x, float y) override;
    // On, else over when hovered, else off: enabled or not.
    void Draw() override;

    // Change the state without firing.
    void SetOn() { m_bOn = 1; }
    void SetOff() { m_bOn = 0; }
    void SetState(bool on) { m_bOn = on ? 1 : 0; }
    bool IsOn() const { return m_bOn != 0; }

private:
    uint8_t m_bOn = 0;
    uint8_t* m_pMirror;
};

// The text button's draw states and pieces.
enum : int32_t
{
    MENUBUTTON_STATE_OFF = 0,
    MENUBUTTON_STATE_OVER = 1,
    MENUBUTTON_STATE_ON = 2,
    MENUBUTTON_STATES = 3,
    MENUBUTTON_PIECE_JOINER = 0,
    MENUBUTTON_PIECE_MIDDLE = 1,
    MENUBUTTON_PIECE_END = 2,
    MENUBUTTON_PIECES = 3,
};

// Style bits: the first cell is the joiner piece, the last cell is the joiner piece mirrored.
enum : uint8_t
{
    MENUBUTTON_STYLE_JOIN_RIGHT = 2,
    MENUBUTTON_STYLE_JOIN_LEFT = 4,
};

constexpr uint32_t MENUBUTTON_CAPTION_OFF = 0xff000011u;
constexpr uint32_t MENUBUTTON_CAPTION_LIT = 0xffffffffu;

class MenuButton : public MenuControl
{
public:
    // x, y in pixels; width (rounded down to a multiple of 32) and height in menu units; font may be
    // null (the caption then draws nothing).
    MenuButton(float x, float y, float width, float height, const char* text, MenuFont* font,
               MenuCallback callbackFn, uint8_t style);
    ~MenuButton() override;

    int32_t GetControlType() const override { return MENU_CONTROL_BUTTON; }
    void Enable() override;
    void Disable() override;
    void Draw() override;
    // (0, 7 x Y, width x X, height x Y).
    void GetBounds(MenuBounds* out) override;

    // Makes the caption on first use and centres it; a caption at least as wide as the button
    // widens it to hold the text with room to spare.
    void SetText(const char* text);

    MenuText* GetCaption() const { return m_pCaption; }
    MenuImage* GetOverlay() const { return m_pOverlay; }
    float GetWidth() const { return m_fWidth; }  // menu units
    float GetHeight() const { return m_fHeight; }
    uint8_t GetStyle() const { return m_uStyle; }
    // The state drawn last (MENUBUTTON_STATE_*).
    int32_t GetDrawnState() const { return m_iDrawnState; }
    TTextureRecord* GetTexture(int32_t state, int32_t piece) const { return m_pTextures[state][piece]; }

private:
    void DrawCell(int32_t column, TTextureRecord* texture, bool mirrored);

    float m_fWidth, m_fHeight;
    float m_fTextMargin = 25.0f;
    TTextureRecord* m_pTextures[MENUBUTTON_STATES][MENUBUTTON_PIECES] = {};
    MenuFont* m_pFont;
    MenuText* m_pCaption = nullptr;
    MenuQuad m_Quad;
    uint8_t m_uStyle;
    MenuImage* m_pOverlay = nullptr;
    int32_t m_iDrawnState = MENUBUTTON_STATE_OFF;
};

// The arrow sheet's looks.
enum : int32_t
{
    MENUARROWS_LOOK_PRESSED = 0,
    MENUARROWS_LOOK_PLAIN = 1,
    MENUARROWS_LOOK_HOVER = 2,
    MENUARROWS_LOOKS = 3,
};

class MenuColourArrows : public MenuImageButton
{
public:
    MenuColourArrows(float x, float y, float width, float height, MenuCallback callbackFn);

    // The look from the flags, the mirrored flip, then the quad.
    void Draw() override;
    // (-12 x X, -12 x Y, 32 x X, 32 x Y).
    void GetBounds(MenuBounds* out) override;

    void SetMirrored(bool on) { m_bMirrored = on; }
    bool IsMirrored() const { return m_bMirrored; }
    int32_t GetDrawnLook() const { return m_iLook; }

    // Texture coordinates of each look's four corners, in quad vertex order.
    static const MenuUV s_Looks[MENUARROWS_LOOKS][4];

private:
    bool m_bMirrored = false;
    int32_t m_iLook = MENUARROWS_LOOK_PLAIN;
};

class MenuValueSlider;

// The caption buffer every slider formats into, terminator included.
constexpr size_t MENUSLIDER_CAPTION_SIZE = 1024;
// Writes the caption for the slider's value into buffer (size characters, terminator included).
using MenuSliderFormat = void (*)(MenuValueSlider* slider, char* buffer, size_t size);

// Seconds between two steps of a held arrow.
constexpr float MENUSLIDER_REPEAT = 0.12f;
// The knob's width in pixels: it stops this far before the end point.
constexpr float MENUSLIDER_KNOB = 16.0f;

class MenuValueSlider : public MenuControl
{
public:
    // floatMode: the default caption shows "%4.2f" of the value, else "%4d" of the rounded value.
    explicit MenuValueSlider(bool floatMode);
    ~MenuValueSlider() override;

    int32_t GetControlType() const override { return MENU_CONTROL_VALUE_SLIDER; }
    // The held arrow's repeat and the flares' spin.
    void Update(float dt) override;
    // Keeps the knob on the track; when it moved, the bound variables, the caption and
    // MENU_EVENT_VALUE_CHANGED follow.
    void Draw() override;

    // Pixels, relative to the slider: the knob's start, the second arrow's place.
    void SetStart(const Vec3& p);
    void SetEnd(const Vec3& p);
    void SetMin(float v);
    void SetMax(float v);
    void SetStep(float v) { m_fStep = v; }
    // Ignored outside the range.
    void SetValue(float v);
    float GetValue() const;
    int32_t GetValueInt() const;
    void BindFloat(float* p) { m_pBoundFloat = p; }
    void BindInt(int32_t* p) { m_pBoundInt = p; }
    // Null restores the default caption.
    void SetFormatCallback(MenuSliderFormat fn) { m_pFormat = fn; }
    // One step up (direction >= 0) or down, kept between the minimum and the maximum.
    void Step(int32_t direction);

    Vec3 GetStart() const { return m_Start; }
    Vec3 GetEnd() const { return m_End; }
    float GetMin() const { return m_fMin; }
    float GetMax() const { return m_fMax; }
    float GetStepSize() const { return m_fStep; }
    float GetLength() const { return m_fLength; }
    Vec3 GetDirection() const { return m_Direction; }
    float GetValuePerPixel() const { return m_fValuePerPixel; }
    bool IsFloatMode() const { return m_bFloat; }
    int32_t GetHeldDirection() const { return m_iHeld; }
    MenuImageButton* GetKnob() const { return m_pKnob; }
    MenuImageButton* GetArrow(int32_t index) const { return m_pArrows[index & 1]; }
    MenuImage* GetFlare(int32_t index) const { return m_pFlares[index & 1]; }
    MenuImage* GetEnergy() const { return m_pEnergy; }
    MenuText* GetCaption() const { return m_pCaption; }

    // The repeat timer every slider shares.
    static float s_fRepeatTimer;

private:
    static void UpArrowCallback(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void DownArrowCallback(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    void Hold(int32_t direction, int32_t event);
    void SetUpTrack();
    bool Horizontal() const;
    // On the track at x (horizontal) or y (vertical), the other coordinates from the start.
    void PlaceKnob(float x, float y);
    void ShowCaption();

    Vec3 m_Start{};
    Vec3 m_End{};
    float m_fMin = 0.0f;
    float m_fMax = 0.0f;
    float m_fStep = 1.0f;
    float m_fLength = 0.0f;
    Vec3 m_Direction{1.0f, 0.0f, 0.0f};
    float m_fValuePerPixel = 0.0f;
    MenuImageButton* m_pKnob = nullptr;
    MenuImageButton* m_pArrows[2] = {};
    MenuImage* m_pFlares[2] = {};
    MenuImage* m_pEnergy = nullptr;
    MenuText* m_pCaption = nullptr;
    Vec3 m_LastKnob{};
    bool m_bRecorded = false;  // the first draw shows the caption whatever the knob did
    int32_t m_iHeld = 0;
    float* m_pBoundFloat = nullptr;
    int32_t* m_pBoundInt = nullptr;
    bool m_bFloat;
    MenuSliderFormat m_pFormat = nullptr;
};
