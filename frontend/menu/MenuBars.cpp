/*
 * Builds and runs the menu frame pieces: a strip drawer, a queued message bar, a title bar, a
 * mouse pointer and a name-entry popup. Post puts messages in a ring, and the bar's Update takes
 * them out one at a time once the slide-in has arrived, so queueing and display are separate
 * steps. The bar moves by GlideTo and learns of its arrival through OnArrive, while the popup
 * eases itself along in its own Update; both keep their progress in the same state numbers. The
 * popup takes the shared MenuControl focus when it arrives and gives it up as soon as it is
 * dismissed or hidden. Each piece deletes the child nodes it created.
 */
#include "frontend/menu/MenuBars.h"

#include <algorithm>
#include <cmath>

#include "Core/game/kzGame.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/PlayerInfo.h"
#include "library/input/TInputManager.h"
#include "platform/sys/SysText.h"

namespace
{
constexpr float kCell = 32.0f;
constexpr float kBarSpeed = 1700.0f;
// Menu units; each use multiplies them by the screen scale, since nodes are placed in pixels.
constexpr float kBarShownX = 140.0f, kBarHiddenX = 670.0f, kBarY = 80.0f;
constexpr float kPopupShownX = 0.0f, kPopupHiddenX = -700.0f, kPopupY = 240.0f, kPopupZ = 2.0f;
// The popup's ease: this share of the remaining way per second.
constexpr float kPopupEase = 30.0f * 0.2f;
// The ease covers a share of what is left and so never quite reaches its target; within this many
// pixels the popup is put exactly on it.
constexpr float kPopupSnap = 0.7f;
constexpr float kTypeDelayStep = 0.01f;

// No menu system, no fonts: the text widgets then keep their texts and draw nothing.
MenuFont* FrameFont(int32_t id, bool haveManager)
{
    // The flag lets a bar built with a manager ask for its font even while pMenuSystem is still
    // null.
    return haveManager || pMenuSystem ? GetMenuFont(id) : nullptr;
}

// Glides the node to the target and calls onArrive there; when no glide could be planned (no task
// list) the node is put there at once, so that its owner never waits for an arrival that cannot come.
void GlideTo(MenuNode* node, const Vec3& target, float speed, MenuArriveCallback onArrive)
{
    Vec3 p;
    node->GetPosition(&p);
    const Vec3 d = target - p;
    // Squared lengths are compared, which saves a root. A node within 0.01 of its target needs no
    // fallback even if MoveNodeTo returns false.
    const bool arrivesAtOnce = DotProduct(d, d) <= 0.01f * 0.01f;
    if (MoveNodeTo(node, target, speed, 0.0f, 0.0f, onArrive) || arrivesAtOnce)
        return;
    // The node is brought to rest before the callback runs, so speed left over from an earlier
    // glide cannot carry it off the target.
    node->SetPosition(target);
    node->SetVelocity(0.0f, 0.0f, 0.0f);
    node->SetAcceleration(0.0f, 0.0f, 0.0f);
    onArrive(node);
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// MenuStrip

MenuStrip::MenuStrip() : m_Quad(nullptr, kCell, kCell, true)
{
    // With no renderer the three pointers stay null, and the destructor then has nothing to
    // release.
    if (!g_pRender)
        return;
    m_pLeft = g_pRender->LoadTexture("messages_left_off");
    m_pMiddle = g_pRender->LoadTexture("messages_middle");
    m_pRight = g_pRender->LoadTexture("messages_right");
}

MenuStrip::~MenuStrip()
{
    // The quad is a member and outlives this body, so it must let go of its texture before the
    // textures are released.
    m_Quad.SetTextureHandle(nullptr);
    for (TTextureRecord* t : {m_pLeft, m_pMiddle, m_pRight})
        if (t && g_pRender)
            g_pRender->ReleaseTexture(t);
}

void MenuStrip::Draw(float x, float y, float width)
{
    // Whole cells only, and at least two so that both ends are drawn: a width of 384 gives 12
    // cells, 100 gives 3 (96 units), and 20 still gives 2.
    const int32_t cells = std::max(2, int32_t(width / kCell));
    for (int32_t c = 0; c < cells; ++c)
    {
        m_Quad.SetTextureHandle(c == 0 ? m_pLeft : c == cells - 1 ? m_pRight : m_pMiddle);
        m_Quad.SetPosition(Vec3{x + kCell * float(c), y, 0.0f}, true);
        m_Quad.Draw();
    }
}

// ---------------------------------------------------------------------------------------------------
// MenuMessageBar

MenuMessageBar::MenuMessageBar(MenuManager* manager) : MenuNode(MENUNODE_KIND_PLAIN), m_pManager(manager)
{
    const float sx = GetScreenScaleX(), sy = GetScreenScaleY();
    m_pLabel = new MenuTypewriterText(" ", FrameFont(1, manager != nullptr));
    m_pLabel->SetFadeRate(0.7f);
    m_pLabel->SetAutoCentre(true);
    m_pLabel->SetPosition(224.0f * sx, 56.0f * sy, m_pLabel->GetZ());
    AddChild(m_pLabel);
    m_pScanLines = new MenuScanLines(320.0f, 48.0f);
    m_pScanLines->SetPosition(64.0f * sx, 50.0f * sy, 2.0f);
    AddChild(m_pScanLines);
    // m_Shown mirrors the label's text; TakeNext compares new messages with it to spot a repeat.
    m_Shown = " ";
}

MenuMessageBar::~MenuMessageBar()
{
    delete m_pLabel;
    delete m_pScanLines;
}

int32_t MenuMessageBar::Post(MenuPage* screen, const char* text, float seconds, bool red)
{
    // An empty text would read as a free slot and stall the ring behind it.
    if (!text || !*text)
        return 0;
    Message& slot = m_Ring[m_iWrite];
    // Text still in the write slot means the writer has caught up with the reader. The new message
    // is dropped rather than overwriting one that was never shown.
    if (!slot.text.IsEmpty())
        return 0;
    slot.text = text;
    slot.seconds = seconds;
    slot.red = red;
    slot.screen = screen;
    // The return value is taken before the wrap: writing slot 9 returns 10 and moves the write
    // index back to 0.
    const int32_t written = m_iWrite + 1;
    m_iWrite = written % MENUBAR_RING_SIZE;
    return written;
}

// The message is only queued here, never displayed directly. Even if SlideIn arrives at once, the
// text waits for the next Update, so posting after sliding loses nothing. If the ring is full the
// bar still slides in, but without this message.
void MenuMessageBar::Show(MenuPage* screen, const char* text, float seconds, bool red)
{
    // A bar on its way out turns back too: otherwise the message would wait for the next Show.
    if (m_iState == MENUBAR_IDLE || m_iState == MENUBAR_SLIDING_OUT)
        SlideIn();
    Post(screen, text, seconds, red);
}

void MenuMessageBar::SlideIn()
{
    // State and target are set before the glide starts because GlideTo may call OnArrive at once,
    // and OnArrive reads both.
    m_iState = MENUBAR_SLIDING_IN;
    m_Target = Vec3{kBarShownX * GetScreenScaleX(), kBarY * GetScreenScaleY(), 1.0f};
    GlideTo(this, m_Target, kBarSpeed, OnArrive);
}

void MenuMessageBar::OnArrive(MenuNode* node)
{
    auto* bar = static_cast<MenuMessageBar*>(node);
    // A glide stepped at the frame rate stops short of its target by up to a frame's travel.
    if (bar->m_iState == MENUBAR_SLIDING_IN || bar->m_iState == MENUBAR_SLIDING_OUT)
        bar->SetPosition(bar->m_Target);
    if (bar->m_iState == MENUBAR_SLIDING_IN)
        bar->m_iState = MENUBAR_SHOWING;
    else if (bar->m_iState == MENUBAR_SLIDING_OUT)
    {
        // Blanking the text here makes the next message count as new. Without it, a message equal
        // to the last one would be held for a tenth of its time only, on a bar that had just come
        // back.
        bar->m_iState = MENUBAR_IDLE;
        bar->m_pLabel->SetText(" ");
        bar->m_Shown = " ";
    }
}

bool MenuMessageBar::IsCurrent(const MenuPage* screen) const
{
    // Without a manager there is no current screen to compare with, so every message is accepted.
    return !m_pManager || screen == m_pManager->GetCurrentScreen();
}

void MenuMessageBar::Update(float dt)
{
    MenuNode::Update(dt);
    if (m_iState != MENUBAR_SHOWING)
        return;
    // The clock runs only while the message's own screen is current. Leaving that screen ends the
    // message early, whatever time it had left.
    if (m_fTimeLeft > 0.0f && IsCurrent(m_pScreen))
    {
        m_fTimeLeft -= dt;
        return;
    }
    TakeNext();
}

// Handles one slot per call. A message for another screen is discarded without touching the label
// or the clock, so the following Update comes straight back for the next slot. An empty slot means
// the queue is used up and sends the bar out.
void MenuMessageBar::TakeNext()
{
    Message& m = m_Ring[m_iRead];
    if (m.text.IsEmpty())
    {
        m_pScreen = nullptr;
        m_fTimeLeft = 0.0f;
        m_iState = MENUBAR_SLIDING_OUT;
        m_Target = Vec3{kBarHiddenX * GetScreenScaleX(), kBarY * GetScreenScaleY(), 1.0f};
        GlideTo(this, m_Target, kBarSpeed, OnArrive);
        return;
    }
    if (IsCurrent(m.screen))
    {
        // The same text again only stays up a little longer.
        if (sys_CompareNoCase(m.text.GetText(), m_Shown.GetText()) == 0)
            m_fTimeLeft = m.seconds * 0.1f;
        else
        {
            m_pLabel->SetText(m.text.GetText(), 0.0f, kTypeDelayStep);
            m_Shown = m.text;
            m_fTimeLeft = m.seconds;
        }
        // Set for a repeated text too, so a repeat can still change the colour or the screen the
        // message is tied to.
        m_pScreen = m.screen;
        m_uColour = m.red ? MENUBAR_RED : MENUBAR_GREEN;
        m_pLabel->SetColour(m_uColour);
    }
    // Emptying the text is what hands the slot back to Post.
    m.text = "";
    m.screen = nullptr;
    m_iRead = (m_iRead + 1) % MENUBAR_RING_SIZE;
}

void MenuMessageBar::Draw()
{
    m_Strip.Draw(32.0f, 50.0f, 384.0f);
}

void MenuMessageBar::GetBounds(MenuBounds* out)
{
    *out = MenuBounds{0, 0, 1025, 512};
}

// ---------------------------------------------------------------------------------------------------
// MenuTitleBar

MenuTitleBar::MenuTitleBar()
    : MenuImage(512.0f, 128.0f, nullptr),
      m_Left("TitleSlider1", 256.0f, 128.0f, true),
      m_Right("TitleSlider2", 256.0f, 128.0f, true)
{
    // The right half starts where the 256-unit left half ends, which fills the 512-unit image.
    m_Right.SetPosition(Vec3{256.0f, 0.0f, 0.0f}, true);
    const float sx = GetScreenScaleX(), sy = GetScreenScaleY();
    m_pTitleLabel = new MenuTypewriterText("", FrameFont(1, false));
    m_pSmallLabel = new MenuTypewriterText("", FrameFont(0, false));
    for (MenuTypewriterText* label : {m_pTitleLabel, m_pSmallLabel})
    {
        label->SetFadeRate(0.8f);
        // Both labels share one place; ShowLabel keeps exactly one of them visible.
        label->SetPosition(182.0f * sx, 70.0f * sy, label->GetZ());
        AddChild(label);
    }
    ShowLabel(false);
}

MenuTitleBar::~MenuTitleBar()
{
    delete m_pTitleLabel;
    delete m_pSmallLabel;
}

// Each call goes back to the title font, so UseSmallFont has to be called after SetText, not
// before. Null is taken as an empty text.
void MenuTitleBar::SetText(const char* text)
{
    const char* t = text ? text : "";
    m_pTitleLabel->SetText(t, 0.0f, kTypeDelayStep);
    m_pSmallLabel->SetText(t, 0.0f, kTypeDelayStep);
    ShowLabel(false);
}

void MenuTitleBar::UseSmallFont()
{
    ShowLabel(true);
}

void MenuTitleBar::UseTitleFont()
{
    ShowLabel(false);
}

void MenuTitleBar::ShowLabel(bool small)
{
    m_bSmallShown = small ? 1 : 0;
    (small ? m_pTitleLabel : m_pSmallLabel)->SetFlags(MENUNODE_HIDDEN);
    (small ? m_pSmallLabel : m_pTitleLabel)->ClearFlags(MENUNODE_HIDDEN);
}

void MenuTitleBar::Draw()
{
    m_Left.Draw();
    m_Right.Draw();
}

// ---------------------------------------------------------------------------------------------------
// MenuPointer

MenuPointer::MenuPointer(TInputManager* inputManager) : MenuImage(32.0f, 32.0f, "pointer"), m_pInput(inputManager)
{
    ClearFlags(MENUNODE_TARGET);
    m_Quad.SetPosition(Vec3{-6.0f, 4.0f, 0.0f}, true);
    SetZ(MENUPOINTER_DEPTH);
}

void MenuPointer::Update(float dt)
{
    MenuImage::Update(dt);
    if (m_pInput)
        SetPosition(m_pInput->GetCursorX() * GetScreenScaleX(), (m_pInput->GetCursorY() - 32.0f) * GetScreenScaleY(),
                    MENUPOINTER_DEPTH);
    // A fixed angle per update, not scaled by dt.
    if (m_pFirstChild)
        m_pFirstChild->RotateZ(-0.08f);
}

void MenuPointer::GetBounds(MenuBounds* out)
{
    *out = MenuBounds{0, 0, -1, -1};
}

// ---------------------------------------------------------------------------------------------------
// MenuInputPopup

MenuInputPopup::MenuInputPopup() : MenuNode(MENUNODE_KIND_PLAIN), m_fTargetX(kPopupHiddenX * GetScreenScaleX())
{
    const float sx = GetScreenScaleX(), sy = GetScreenScaleY();
    // Starts off screen with drawing off, which matches the idle state.
    SetPosition(m_fTargetX, kPopupY * sy, kPopupZ);
    ClearFlags(MENUNODE_DRAW);
    m_pScanLines = new MenuScanLines(320.0f, 48.0f);
    m_pScanLines->SetPosition(128.0f * sx, 50.0f * sy, 2.0f);
    AddChild(m_pScanLines);
    m_pTextBox = new MenuTextBox(128.0f, 50.0f, 320.0f, 32.0f, MENUPOPUP_CAPACITY, 0,
                                 MENUTEXTBOX_EDITABLE | MENUTEXTBOX_TITLE_STRIP);
    m_pTextBox->SetEnterCallback(DefaultEnterCallback, reinterpret_cast<intptr_t>(this));
    AddChild(m_pTextBox);
}

MenuInputPopup::~MenuInputPopup()
{
    delete m_pTextBox;
    delete m_pScanLines;
}

const char* MenuInputPopup::GetText() const
{
    return m_pTextBox->GetText();
}

// Touches the focus only if the text box holds it, so another control's focus survives a
// dismissal.
void MenuInputPopup::ClearFocus()
{
    if (MenuControl::s_pFocused == m_pTextBox)
        MenuControl::s_pFocused = nullptr;
}

// Leaves x alone, so a popup on its way out turns back from where it is. The text box gets the
// focus only on arrival, in Update.
void MenuInputPopup::Show()
{
    if (m_iState == MENUBAR_SHOWING)
        return;
    m_fTargetX = kPopupShownX * GetScreenScaleX();
    SetY(kPopupY * GetScreenScaleY());
    SetZ(kPopupZ);
    m_iState = MENUBAR_SLIDING_IN;
    SetFlags(MENUNODE_DRAW);
}

// Drawing stays on while the popup slides away; Update turns it off at the end. The focus goes at
// once.
void MenuInputPopup::Dismiss()
{
    if (m_iState == MENUBAR_IDLE)
        return;
    m_fTargetX = kPopupHiddenX * GetScreenScaleX();
    m_iState = MENUBAR_SLIDING_OUT;
    ClearFocus();
}

void MenuInputPopup::HideNow()
{
    m_fTargetX = kPopupHiddenX * GetScreenScaleX();
    // x moves as well, so the next Show slides in from the hidden place.
    SetPosition(m_fTargetX, kPopupY * GetScreenScaleY(), GetZ());
    m_iState = MENUBAR_IDLE;
    ClearFlags(MENUNODE_DRAW);
    ClearFocus();
}

void MenuInputPopup::SetEnterCallback(MenuTextBoxEnterCallback fn, intptr_t user)
{
    if (fn)
        m_pTextBox->SetEnterCallback(fn, user);
    else
        m_pTextBox->SetEnterCallback(DefaultEnterCallback, reinterpret_cast<intptr_t>(this));
}

void MenuInputPopup::DefaultEnterCallback(intptr_t user)
{
    auto* popup = reinterpret_cast<MenuInputPopup*>(user);
    if (!popup)
        return;
    // The menu system's player comes first and the game's is the fallback. With neither, the typed
    // name is not stored but the popup is still dismissed.
    PlayerInfo* player = pMenuSystem ? pMenuSystem->GetLocalPlayer() : nullptr;
    if (!player)
        player = kzGame::s_pLocalPlayer;
    if (player)
        player->m_DriverName = popup->GetText();
    popup->Dismiss();
}

void MenuInputPopup::Update(float dt)
{
    MenuNode::Update(dt);
    if (m_iState != MENUBAR_SLIDING_IN && m_iState != MENUBAR_SLIDING_OUT)
        return;
    // Each step covers dt * 6 of the remaining way: at 0.05 s that is 30 percent, so from -700
    // towards 0 the popup goes to -490 and then -343.
    const float left = m_fTargetX - GetX();
    if (std::fabs(left) > kPopupSnap)
    {
        // A long frame never carries the popup past its target.
        SetX(GetX() + std::min(dt * kPopupEase, 1.0f) * left);
        return;
    }
    SetX(m_fTargetX);
    if (m_iState == MENUBAR_SLIDING_OUT)
    {
        m_iState = MENUBAR_IDLE;
        ClearFlags(MENUNODE_DRAW);
        return;
    }
    m_iState = MENUBAR_SHOWING;
    if (MenuControl::s_pFocused != m_pTextBox)
    {
        MenuControl* old = MenuControl::s_pFocused;
        // The old control is told before the shared pointer changes, and the text box after it
        // points to the box. If the box already has the focus, neither call is made.
        if (old)
            old->LoseFocus();
        MenuControl::s_pFocused = m_pTextBox;
        m_pTextBox->GainFocus();
    }
}

void MenuInputPopup::Draw()
{
    m_Strip.Draw(96.0f, 50.0f, 384.0f);
}
