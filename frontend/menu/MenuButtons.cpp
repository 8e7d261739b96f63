/*
 * Draws and runs the menu's clickable controls: image buttons, checkboxes, captioned buttons built
 * from cells, colour arrows and a value slider. The pressed and hover flags choose each button's
 * look at draw time, and Draw then clears the hover flag, so it must be set again before each
 * frame that should show it. The slider stores no value of its own: the knob's position is the
 * value, and dragging, arrow steps and SetValue all just move the knob. Its Draw notices the move,
 * clamps the knob, writes the bound variables, updates the caption and fires the callback.
 * Controls own their textures and child nodes and free them in their destructors.
 */
#include "frontend/menu/MenuButtons.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuText.h"

namespace
{
// Rounds down to whole 32-unit cells: 100 gives 96, and 31, zero or a negative width gives 0.
float Floor32(float v)
{
    return v > 0.0f ? float(int32_t(v / 32.0f) * 32) : 0.0f;
}

TTextureRecord* Load(const char* name)
{
    // A null name is a valid way to leave a slot empty.
    return name && g_pRender ? g_pRender->LoadTexture(name) : nullptr;
}

// Takes the pointer by reference and nulls it, so releasing the same slot twice does nothing the
// second time.
void Release(TTextureRecord*& texture)
{
    if (texture && g_pRender)
        g_pRender->ReleaseTexture(texture);
    texture = nullptr;
}

// The dimming overlay of a disabled button: in front of it, hidden while it is enabled.
MenuImage* MakeOverlay(MenuNode* button, float width, float height)
{
    MenuImage* overlay = new MenuImage(width, height, "half_alpha");
    overlay->SetZ(MENUBUTTON_OVERLAY_Z);
    overlay->SetFlags(MENUNODE_HIDDEN);
    button->AddChild(overlay);
    // The button's destructor deletes the overlay, so the caller must keep this pointer.
    return overlay;
}

// Between lo and hi, or lo when the two cross (a track too short for the knob).
float ClampTo(float v, float lo, float hi)
{
    return std::max(lo, std::min(v, hi));
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// MenuImageButton

MenuImageButton::MenuImageButton(float x, float y, float width, float height, MenuCallback callbackFn)
    : MenuControl(),
      m_Quad(nullptr, width, height, true),
      m_fPixelWidth(width * GetScreenScaleX()),
      m_fPixelHeight(height * GetScreenScaleY()),
      m_fUnitWidth(width),
      m_fUnitHeight(height)
{
    // The third value is the depth, not a size.
    SetPosition(x, y, 1.0f);
    SetCallback(callbackFn, nullptr, 0);
    SetFlags(MENUNODE_TARGET | MENUNODE_HOVER_SOUND);
    // These are defaults. Derived classes call SetTextures again in their own constructors, which
    // releases these and loads theirs.
    SetTextures("SkullSlider", "SkullGreen", "Red");
    m_pOverlay = MakeOverlay(this, width, height);
}

MenuImageButton::~MenuImageButton()
{
    delete m_pOverlay;
    m_Quad.SetTextureHandle(nullptr);
    for (TTextureRecord*& texture : m_pTextures)
        Release(texture);
}

void MenuImageButton::SetSlot(int32_t slot, const char* name)
{
    TTextureRecord*& texture = m_pTextures[slot];
    // If the quad is showing this slot's texture it must drop it first, or it would keep a handle
    // to a released texture until the next draw.
    if (texture && m_Quad.GetTexture() == texture)
        m_Quad.SetTextureHandle(nullptr);
    Release(texture);
    texture = Load(name);
}

void MenuImageButton::SetTextures(const char* off, const char* on, const char* over)
{
    SetSlot(MENUBUTTON_TEXTURE_OFF, off);
    SetSlot(MENUBUTTON_TEXTURE_ON, on);
    SetSlot(MENUBUTTON_TEXTURE_OVER, over);
}

void MenuImageButton::SetOffTexture(const char* name) { SetSlot(MENUBUTTON_TEXTURE_OFF, name); }
void MenuImageButton::SetOnTexture(const char* name) { SetSlot(MENUBUTTON_TEXTURE_ON, name); }
void MenuImageButton::SetOverTexture(const char* name) { SetSlot(MENUBUTTON_TEXTURE_OVER, name); }

TTextureRecord* MenuImageButton::GetTexture(int32_t slot) const
{
    return slot >= 0 && slot < MENUBUTTON_TEXTURES ? m_pTextures[slot] : nullptr;
}

// The size is kept twice: menu units for the quad and the overlay, pixels for GetBounds. Both must
// change together, or the clickable area would no longer fit the picture.
void MenuImageButton::SetSize(float width, float height)
{
    m_fUnitWidth = width;
    m_fUnitHeight = height;
    m_fPixelWidth = width * GetScreenScaleX();
    m_fPixelHeight = height * GetScreenScaleY();
    m_Quad.SetSize(width, height);
    m_pOverlay->SetSize(width, height);
}

void MenuImageButton::Enable()
{
    MenuControl::Enable();
    m_pOverlay->SetFlags(MENUNODE_HIDDEN);
    SetFlags(MENUNODE_UPDATE);
}

void MenuImageButton::Disable()
{
    MenuControl::Disable();
    m_pOverlay->ClearFlags(MENUNODE_HIDDEN);
    ClearFlags(MENUNODE_UPDATE);
}

void MenuImageButton::DrawSlot(int32_t slot)
{
    // One quad serves all the slots and only borrows the texture; the slot array keeps ownership.
    m_iDrawn = slot;
    m_Quad.SetTextureHandle(m_pTextures[slot]);
    m_Quad.Draw();
}

void MenuImageButton::Draw()
{
    // Pressed wins over hover, and a disabled button shows its off picture whatever its flags say.
    int32_t slot = MENUBUTTON_TEXTURE_OFF;
    if (IsEnabled() && TestFlags(MENUNODE_PRESSED))
        slot = MENUBUTTON_TEXTURE_ON;
    else if (IsEnabled() && TestFlags(MENUNODE_HOVER))
        slot = MENUBUTTON_TEXTURE_OVER;
    DrawSlot(slot);
    ClearFlags(MENUNODE_HOVER);
}

void MenuImageButton::GetBounds(MenuBounds* out)
{
    // The quad's offset is in menu units and is scaled here, while the size was already stored in
    // pixels.
    const Vec3 p = m_Quad.GetPosition();
    *out = MenuBounds{int32_t(p.x * GetScreenScaleX()), int32_t(p.y * GetScreenScaleY()), int32_t(m_fPixelWidth),
                      int32_t(m_fPixelHeight)};
}

// ---------------------------------------------------------------------------------------------------
// MenuCheckbox

MenuCheckbox::MenuCheckbox(float x, float y, float width, float height, uint8_t* mirrorByte)
    : MenuImageButton(x, y, width, height, nullptr), m_pMirror(mirrorByte)
{
    SetTextures("Checkbox_off", "Checkbox_on", "Checkbox_over");
    ClearFlags(MENUNODE_HOVER_SOUND);
}

void MenuCheckbox::OnPointerDown(float, float)
{
    // The callback runs before the state flips, so it still sees the old value in both m_bOn and
    // the mirrored byte. Code that needs the new state has to read it after this method returns.
    FireCallback(MENU_EVENT_PRESSED);
    m_bOn = m_bOn ? 0 : 1;
    if (m_pMirror)
        *m_pMirror = m_bOn;
}

void MenuCheckbox::Draw()
{
    int32_t slot = MENUBUTTON_TEXTURE_OFF;
    // A ticked box keeps its tick under the pointer; the hover picture shows only on an unticked
    // one.
    if (m_bOn)
        slot = MENUBUTTON_TEXTURE_ON;
    else if (TestFlags(MENUNODE_HOVER))
        slot = MENUBUTTON_TEXTURE_OVER;
    DrawSlot(slot);
    ClearFlags(MENUNODE_HOVER);
}

// ---------------------------------------------------------------------------------------------------
// MenuButton

namespace
{
const char* const kButtonStates[MENUBUTTON_STATES] = {"off", "over", "on"};
const char* const kButtonPieces[MENUBUTTON_PIECES] = {"joiner", "middle", "end"};
}  // namespace

MenuButton::MenuButton(float x, float y, float width, float height, const char* text, MenuFont* font,
                       MenuCallback callbackFn, uint8_t style)
    : MenuControl(),
      m_fWidth(Floor32(width)),
      m_fHeight(height),
      m_pFont(font),
      m_Quad(nullptr, 32.0f, 32.0f, true),
      m_uStyle(style)
{
    SetPosition(x, y, 1.0f);
    SetCallback(callbackFn, nullptr, 0);
    SetFlags(MENUNODE_TARGET | MENUNODE_HOVER_SOUND);
    for (int32_t s = 0; s < MENUBUTTON_STATES; ++s)
        for (int32_t p = 0; p < MENUBUTTON_PIECES; ++p)
        {
            // For the first state and piece this gives "generic_button_joiner_off".
            const TString name = TString::Format("generic_button_%s_%s", kButtonPieces[p], kButtonStates[s]);
            m_pTextures[s][p] = Load(name.GetText());
        }
    // The overlay must exist before SetText runs, because a long caption resizes it.
    m_pOverlay = MakeOverlay(this, m_fWidth, m_fHeight);
    if (text)
        SetText(text);
}

MenuButton::~MenuButton()
{
    delete m_pCaption;
    delete m_pOverlay;
    m_Quad.SetTextureHandle(nullptr);
    for (auto& state : m_pTextures)
        for (TTextureRecord*& texture : state)
            Release(texture);
}

void MenuButton::SetText(const char* text)
{
    if (!text)
        text = "";
    if (!m_pCaption)
    {
        // The font is used only here, when the caption is first made; later calls just replace its
        // text.
        m_pCaption = new MenuText(text, m_pFont);
        // The press belongs to the button, not to the text in front of it.
        m_pCaption->ClearFlags(MENUNODE_TARGET);
        AddChild(m_pCaption);
    }
    else
    {
        m_pCaption->SetText(text);
    }
    const float sx = GetScreenScaleX(), sy = GetScreenScaleY();
    const float textWidth = m_pCaption->GetWidth();
    // The text is measured in pixels and m_fWidth is in menu units, hence the scaling. The button
    // grows to whole cells with room to spare: at scale 1 a 100-pixel text on a 96-unit button
    // gives 100 / 32 = 3, plus 2, so 160 units. It never shrinks back for a shorter text.
    if (textWidth >= m_fWidth * sx)
    {
        m_fWidth = float((int32_t(textWidth / sx) / 32 + 2) * 32);
        m_pOverlay->SetSize(m_fWidth, m_fHeight);
    }
    // Half the spare width goes on each side: 30 pixels for that 100-pixel text on 160.
    m_pCaption->SetPosition((m_fWidth * sx - textWidth) * 0.5f, (32.0f - m_fTextMargin) * 0.5f * sy,
                            m_pCaption->GetZ());
}

void MenuButton::Enable()
{
    MenuControl::Enable();
    m_pOverlay->SetFlags(MENUNODE_HIDDEN);
    SetFlags(MENUNODE_UPDATE);
}

void MenuButton::Disable()
{
    MenuControl::Disable();
    m_pOverlay->ClearFlags(MENUNODE_HIDDEN);
    ClearFlags(MENUNODE_UPDATE);
}

void MenuButton::DrawCell(int32_t column, TTextureRecord* texture, bool mirrored)
{
    m_Quad.SetTextureHandle(texture);
    m_Quad.SetPosition(Vec3{32.0f * float(column), 0.0f, 0.0f}, true);
    // Mirroring lets one end picture close both sides of the button, and one joiner picture serve
    // both sides too.
    if (mirrored)
        m_Quad.FlipHorizontal();
    m_Quad.Draw();
}

void MenuButton::Draw()
{
    int32_t state = MENUBUTTON_STATE_OFF;
    uint32_t colour = MENUBUTTON_CAPTION_OFF;
    if (IsEnabled() && TestFlags(MENUNODE_PRESSED))
        state = MENUBUTTON_STATE_ON;
    else if (IsEnabled() && TestFlags(MENUNODE_HOVER))
        state = MENUBUTTON_STATE_OVER;
    if (state != MENUBUTTON_STATE_OFF)
        colour = MENUBUTTON_CAPTION_LIT;
    m_iDrawnState = state;
    if (m_pCaption)
        m_pCaption->SetColour(colour);

    TTextureRecord* const* pieces = m_pTextures[state];
    // m_fWidth is a multiple of 32, so no part of a cell is lost. A 96-unit button draws an
    // opening cell, one middle and a closing cell; a 32-unit one draws only the opening cell, and
    // a zero width draws nothing but the child nodes' share.
    const int32_t cells = int32_t(m_fWidth) / 32;
    for (int32_t c = 0; c < cells; ++c)
    {
        if (c == 0)
        {
            // The style bits choose, for each side separately, between a rounded-off end piece and
            // a piece meant to meet a neighbour.
            if (m_uStyle & MENUBUTTON_STYLE_JOIN_LEFT)
                DrawCell(c, pieces[MENUBUTTON_PIECE_JOINER], false);
            else
                DrawCell(c, pieces[MENUBUTTON_PIECE_END], true);
        }
        else if (c == cells - 1)
        {
            if (m_uStyle & MENUBUTTON_STYLE_JOIN_RIGHT)
                DrawCell(c, pieces[MENUBUTTON_PIECE_JOINER], true);
            else
                DrawCell(c, pieces[MENUBUTTON_PIECE_END], false);
        }
        else
        {
            DrawCell(c, pieces[MENUBUTTON_PIECE_MIDDLE], false);
        }
    }
    ClearFlags(MENUNODE_HOVER);
}

void MenuButton::GetBounds(MenuBounds* out)
{
    // The clickable area starts 7 units below the button's origin.
    const float sx = GetScreenScaleX(), sy = GetScreenScaleY();
    *out = MenuBounds{0, int32_t(7.0f * sy), int32_t(m_fWidth * sx), int32_t(m_fHeight * sy)};
}

// ---------------------------------------------------------------------------------------------------
// MenuColourArrows

// Texels of the 32 x 8 sheet.
const MenuUV MenuColourArrows::s_Looks[MENUARROWS_LOOKS][4] = {
    {{7.0f / 32.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 4.0f / 8.0f}, {7.0f / 32.0f, 4.0f / 8.0f}},
    {{15.0f / 32.0f, 0.0f}, {9.0f / 32.0f, 0.0f}, {9.0f / 32.0f, 4.0f / 8.0f}, {15.0f / 32.0f, 4.0f / 8.0f}},
    {{23.5f / 32.0f, 0.0f}, {17.0f / 32.0f, 0.0f}, {17.0f / 32.0f, 4.0f / 8.0f}, {23.5f / 32.0f, 4.0f / 8.0f}},
};

MenuColourArrows::MenuColourArrows(float x, float y, float width, float height, MenuCallback callbackFn)
    : MenuImageButton(x, y, width, height, callbackFn)
{
    // One sheet for every look: the quad owns it, the three slots stay empty.
    SetTextures(nullptr, nullptr, nullptr);
    // The base constructor has already loaded its default pictures; clearing the slots above
    // releases them, and the quad then holds the sheet itself.
    m_Quad.SetTexture("colour_arrows");
}

void MenuColourArrows::Draw()
{
    m_iLook = MENUARROWS_LOOK_PLAIN;
    if (TestFlags(MENUNODE_PRESSED))
        m_iLook = MENUARROWS_LOOK_PRESSED;
    else if (TestFlags(MENUNODE_HOVER))
        m_iLook = MENUARROWS_LOOK_HOVER;
    const MenuUV* uv = s_Looks[m_iLook];
    // The coordinates are set afresh on every draw, so the flip below starts from the same corners
    // each time instead of undoing the previous one.
    m_Quad.SetTextureCoordinates(uv[0], uv[1], uv[2], uv[3]);
    if (m_bMirrored)
        m_Quad.FlipVertical();
    m_Quad.Draw();
    ClearFlags(MENUNODE_HOVER);
}

void MenuColourArrows::GetBounds(MenuBounds* out)
{
    // Reaches 12 units out to the left and above the origin, so the area does not depend on the
    // size given to the constructor.
    const float sx = GetScreenScaleX(), sy = GetScreenScaleY();
    *out = MenuBounds{int32_t(-12.0f * sx), int32_t(-12.0f * sy), int32_t(32.0f * sx), int32_t(32.0f * sy)};
}

// ---------------------------------------------------------------------------------------------------
// MenuValueSlider

float MenuValueSlider::s_fRepeatTimer = MENUSLIDER_REPEAT;

namespace
{
constexpr float kKnobLift = 8.0f;       // a horizontal track's knob sits this far above the line
constexpr float kCaptionLift = 16.0f;
constexpr float kFlareSpin[2] = {0.009f, 0.02f};  // radians an update
constexpr float kQuarterTurn = 1.5707963f;
}  // namespace

MenuValueSlider::MenuValueSlider(bool floatMode) : MenuControl(), m_bFloat(floatMode)
{
    m_pKnob = new MenuImageButton(0.0f, 0.0f, MENUSLIDER_KNOB, MENUSLIDER_KNOB, nullptr);
    m_pKnob->SetTextures("a_slider_middle_off", "a_slider_middle_on", "a_slider_middle_over");
    // Both axes are allowed only until SetUpTrack picks the one that fits the track.
    m_pKnob->SetFlags(MENUNODE_DRAG_X | MENUNODE_DRAG_Y);
    AddChild(m_pKnob);

    const MenuCallback arrowFns[2] = {UpArrowCallback, DownArrowCallback};
    for (int32_t i = 0; i < 2; ++i)
    {
        m_pArrows[i] = new MenuImageButton(0.0f, 0.0f, 32.0f, 32.0f, nullptr);
        m_pArrows[i]->SetTextures("a_slider_off", "a_slider_on", "a_slider_over");
        // The slider passes itself as the owner, which the static callbacks cast back to reach
        // Hold.
        m_pArrows[i]->SetCallback(arrowFns[i], this, 0);
        AddChild(m_pArrows[i]);
    }
    // The button never resets its texture coordinates, so one flip lasts.
    m_pArrows[1]->GetQuad().FlipHorizontal();

    // The flares glow behind the knob and spin about their own centres.
    for (MenuImage*& flare : m_pFlares)
    {
        flare = new MenuImage(32.0f, 32.0f, "RedFlare");
        // Shifting the 32-unit quad by half its size puts its centre on the node's origin, the
        // point it turns about.
        flare->GetQuad().SetPosition(Vec3{-16.0f, -16.0f, 0.0f}, false);
        flare->SetPosition(MENUSLIDER_KNOB * 0.5f * GetScreenScaleX(), MENUSLIDER_KNOB * 0.5f * GetScreenScaleY(),
                           -0.25f);
        // As children of the knob, the flares travel with it.
        m_pKnob->AddChild(flare);
    }

    // Turned a quarter turn clockwise, the tall bar lies along the track.
    m_pEnergy = new MenuImage(25.0f, 256.0f, "energy");
    m_pEnergy->RotateZ(-kQuarterTurn);
    AddChild(m_pEnergy);

    MenuFont* font = pMenuSystem ? pMenuSystem->GetMenuFont(0) : nullptr;
    m_pCaption = new MenuText("", font);
    m_pCaption->ClearFlags(MENUNODE_TARGET);
    AddChild(m_pCaption);
}

MenuValueSlider::~MenuValueSlider()
{
    delete m_pCaption;
    delete m_pEnergy;
    // The flares hang from the knob, so they are deleted before it.
    for (MenuImage* flare : m_pFlares)
        delete flare;
    for (MenuImageButton* arrow : m_pArrows)
        delete arrow;
    delete m_pKnob;
}

void MenuValueSlider::UpArrowCallback(void* owner, intptr_t, MenuControl*, int32_t event)
{
    static_cast<MenuValueSlider*>(owner)->Hold(+1, event);
}

void MenuValueSlider::DownArrowCallback(void* owner, intptr_t, MenuControl*, int32_t event)
{
    static_cast<MenuValueSlider*>(owner)->Hold(-1, event);
}

void MenuValueSlider::Hold(int32_t direction, int32_t event)
{
    // Only records which arrow is held; the stepping itself happens in Update.
    if (event == MENU_EVENT_PRESSED)
    {
        m_iHeld = direction;
        // The press steps at the next update however short it is; holding on repeats.
        s_fRepeatTimer = 0.0f;
    }
    else if (event == MENU_EVENT_CLICK)
    {
        m_iHeld = 0;
    }
}

bool MenuValueSlider::Horizontal() const
{
    // Any difference in x makes the track horizontal; only ends with equal x make it vertical.
    return m_Start.x != m_End.x;
}

// Only the coordinate along the track is used. The other is forced back onto the line, so a drag
// cannot pull the knob off it.
void MenuValueSlider::PlaceKnob(float x, float y)
{
    if (Horizontal())
        m_pKnob->SetPosition(x, m_Start.y + kKnobLift, m_Start.z);
    else
        m_pKnob->SetPosition(m_Start.x, y, m_Start.z);
}

// Recomputes all that depends on the ends and the bounds, and puts the knob back at the start.
// SetStart, SetEnd, SetMin and SetMax all come through here, so each of them discards the current
// value; call SetValue after them.
void MenuValueSlider::SetUpTrack()
{
    const float range = m_fMax - m_fMin;
    const Vec3 offset = m_End - m_Start;
    m_fLength = offset.Length();
    // A track of no length gets an arbitrary unit direction, which avoids a division by zero.
    m_Direction = m_fLength > 0.0f ? offset * (1.0f / m_fLength) : Vec3{1.0f, 0.0f, 0.0f};

    const Vec3 middle = (m_Start + m_End) * 0.5f;
    m_pCaption->SetPosition(middle.x, middle.y + kCaptionLift, m_pCaption->GetZ());

    PlaceKnob(m_Start.x, m_Start.y);
    // A track no longer than the knob has no travel: the knob stays and the value stays at the
    // minimum rather than dividing by nothing.
    m_fValuePerPixel = m_fLength > MENUSLIDER_KNOB ? range / (m_fLength - MENUSLIDER_KNOB) : 0.0f;

    m_pKnob->ClearFlags(MENUNODE_DRAG_X | MENUNODE_DRAG_Y);
    m_pKnob->SetFlags(Horizontal() ? MENUNODE_DRAG_X : MENUNODE_DRAG_Y);

    // Centred across the knob: the turned bar hangs 25 units below its origin.
    const float knobMiddle = m_Start.y + kKnobLift + MENUSLIDER_KNOB * 0.5f * GetScreenScaleY();
    // The bar's 25-unit width was scaled with x before the turn, so half of it, 12.5, takes the x
    // scale although it now runs vertically. The lower depth puts the bar behind the knob.
    m_pEnergy->SetPosition(m_Start.x, knobMiddle + 12.5f * GetScreenScaleX(), m_Start.z - 0.5f);
}

void MenuValueSlider::SetStart(const Vec3& p)
{
    m_Start = p;
    SetUpTrack();
}

void MenuValueSlider::SetEnd(const Vec3& p)
{
    m_End = p;
    // The second arrow sits at the track's end and moves with it.
    m_pArrows[1]->SetPosition(p.x, p.y, m_pArrows[1]->GetZ());
    SetUpTrack();
}

void MenuValueSlider::SetMin(float v)
{
    m_fMin = v;
    SetUpTrack();
}

void MenuValueSlider::SetMax(float v)
{
    m_fMax = v;
    SetUpTrack();
}

void MenuValueSlider::SetValue(float v)
{
    // Either bound may be the larger: the track then runs from the minimum down to the maximum.
    const float lo = std::min(m_fMin, m_fMax), hi = std::max(m_fMin, m_fMax);
    // A value outside the range is ignored, not clamped. Writing the test this way round also
    // turns away NaN.
    if (!(v >= lo && v <= hi))
        return;
    // No travel, or no range: every value in range is where the knob already is.
    if (m_fValuePerPixel == 0.0f)
        return;
    // With bounds 0 and 100 over 200 pixels of travel, one pixel is 0.5, so 25 puts the knob 50
    // pixels along. With the bounds swapped a pixel is -0.5, and 75 gives -25 / -0.5, again 50
    // pixels. Bound variables and the callback follow at the next Draw.
    const Vec3 p = m_Start + m_Direction * ((v - m_fMin) / m_fValuePerPixel);
    PlaceKnob(p.x, p.y);
}

float MenuValueSlider::GetValue() const
{
    Vec3 knob;
    m_pKnob->GetPosition(&knob);
    const Vec3 d = knob - m_Start;
    // Projects the knob's offset onto the track. On a level track the direction has no y part, so
    // the knob's lift adds nothing to the value.
    const float along = d.x * m_Direction.x + d.y * m_Direction.y + d.z * m_Direction.z;
    return m_fMin + along * m_fValuePerPixel;
}

int32_t MenuValueSlider::GetValueInt() const
{
    // Rounded to the nearest, negative values included; kept inside what an integer holds.
    const double v = std::floor(double(GetValue()) + 0.5);
    // NaN fails this comparison too and ends up as INT32_MIN, so the cast below only sees numbers
    // that fit.
    if (!(v > double(INT32_MIN)))
        return INT32_MIN;
    if (v >= double(INT32_MAX))
        return INT32_MAX;
    return int32_t(v);
}

void MenuValueSlider::Step(int32_t direction)
{
    const float lo = std::min(m_fMin, m_fMax), hi = std::max(m_fMin, m_fMax);
    const float v = GetValue() + (direction >= 0 ? m_fStep : -m_fStep);
    // Clamping comes first because SetValue ignores anything out of range: from 98 with a step of
    // 5 and a maximum of 100, the knob goes to 100 instead of staying put.
    SetValue(std::clamp(v, lo, hi));
}

void MenuValueSlider::ShowCaption()
{
    char buffer[MENUSLIDER_CAPTION_SIZE];
    // Terminated before and after the formatter, so the text is valid whether it writes nothing or
    // fills the buffer.
    buffer[0] = '\0';
    if (m_pFormat)
        m_pFormat(this, buffer, sizeof buffer);
    else if (m_bFloat)
        std::snprintf(buffer, sizeof buffer, "%4.2f", double(GetValue()));
    else
        std::snprintf(buffer, sizeof buffer, "%4d", GetValueInt());
    buffer[sizeof buffer - 1] = '\0';
    m_pCaption->SetText(buffer);
    // The text's width changes with the value, so it is centred again each time.
    m_pCaption->CentreOnOrigin();
}

void MenuValueSlider::Update(float dt)
{
    MenuControl::Update(dt);
    // A held arrow stops when it loses the focus or is let go away from it (no click then).
    const MenuControl* focused = MenuControl::s_pFocused;
    // The first arrow counts up and the second down, matching the sign of m_iHeld.
    if (focused != m_pArrows[0] && focused != m_pArrows[1])
        m_iHeld = 0;
    else if (m_iHeld != 0 && !m_pArrows[m_iHeld > 0 ? 0 : 1]->TestFlags(MENUNODE_PRESSED))
        m_iHeld = 0;

    m_pFlares[0]->RotateZ(kFlareSpin[0]);
    m_pFlares[1]->RotateZ(kFlareSpin[1]);

    // Only the slider whose arrow is held runs the shared timer, so several sliders on one screen
    // do not repeat faster.
    if (m_iHeld == 0)
        return;
    s_fRepeatTimer -= dt;
    if (s_fRepeatTimer <= 0.0f)
    {
        Step(m_iHeld);
        // Restarts the full interval whatever the overshoot, so a long frame gives one step and
        // not a burst.
        s_fRepeatTimer = MENUSLIDER_REPEAT;
    }
}

void MenuValueSlider::Draw()
{
    Vec3 knob;
    m_pKnob->GetPosition(&knob);
    // Nothing is published while the knob stands still. The first draw always passes, so the
    // caption and the bound variables get their starting values.
    if (m_bRecorded && knob.x == m_LastKnob.x && knob.y == m_LastKnob.y && knob.z == m_LastKnob.z)
        return;
    // The knob's origin stops one knob length short of the end, which is the travel
    // m_fValuePerPixel was worked out for, so the last position gives the maximum.
    if (Horizontal())
        PlaceKnob(ClampTo(knob.x, m_Start.x, m_End.x - MENUSLIDER_KNOB), knob.y);
    else
        PlaceKnob(knob.x, ClampTo(knob.y, m_Start.y, m_End.y - MENUSLIDER_KNOB));
    // Read back after the clamp. Storing the unclamped position would make the next draw see a
    // move that never happened and fire the callback again.
    m_pKnob->GetPosition(&m_LastKnob);
    m_bRecorded = true;
    // The variables are written before the callback fires, so a handler reading them finds the new
    // value.
    if (m_pBoundFloat)
        *m_pBoundFloat = GetValue();
    if (m_pBoundInt)
        *m_pBoundInt = GetValueInt();
    ShowCaption();
    FireCallback(MENU_EVENT_VALUE_CHANGED);
}
