#pragma once
// The front end's frame pieces that the menu manager owns and lends to every screen: the message bar
// that slides in with queued messages, the title bar, the mouse pointer and the name-entry popup.
// Positions are given in menu units and kept in pixels, as everywhere in the tree.
#include <cstdint>

#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuTextBox.h"
#include "library/foundation/TString.h"

class MenuManager;
class MenuPage;
class MenuTypewriterText;
class TInputManager;

// The three textures every frame strip is drawn from, one 32 x 32 cell at a time.
class MenuStrip
{
public:
    MenuStrip();
    ~MenuStrip();
    MenuStrip(const MenuStrip&) = delete;
    MenuStrip& operator=(const MenuStrip&) = delete;

    // An end cell at x, middle cells up to x + width and the closing end cell (menu units).
    void Draw(float x, float y, float width);

private:
    TTextureRecord* m_pLeft = nullptr;
    TTextureRecord* m_pMiddle = nullptr;
    TTextureRecord* m_pRight = nullptr;
    MenuQuad m_Quad;
};

// Message bar states (the popup uses the same numbers).
enum : int32_t
{
    MENUBAR_SHOWING = 1,
    MENUBAR_IDLE = 2,
    MENUBAR_SLIDING_IN = 3,
    MENUBAR_SLIDING_OUT = 4,
};

constexpr int32_t MENUBAR_RING_SIZE = 10;
constexpr uint32_t MENUBAR_GREEN = 0x00ff00;
constexpr uint32_t MENUBAR_RED = 0xff0000;

class MenuMessageBar : public MenuNode
{
public:
    explicit MenuMessageBar(MenuManager* manager);
    ~MenuMessageBar() override;

    // Queues a message; 0 when the ring is full or the text is empty (the message is dropped), else
    // the slot after the one written, counted 1 to 10, so that 0 never stands for a stored message.
    int32_t Post(MenuPage* screen, const char* text, float seconds, bool red);
    // Slides the bar in unless it is already in or on its way in, then posts.
    void Show(MenuPage* screen, const char* text, float seconds, bool red);
    void Update(float dt) override;
    void Draw() override;
    void GetBounds(MenuBounds* out) override;
    bool IsIdle() const { return m_iState == MENUBAR_IDLE; }

    int32_t GetState() const { return m_iState; }
    float GetTimeLeft() const { return m_fTimeLeft; }
    const TString& GetShownText() const { return m_Shown; }
    MenuPage* GetScreen() const { return m_pScreen; }
    MenuTypewriterText* GetLabel() const { return m_pLabel; }
    uint32_t GetLabelColour() const { return m_uColour; }

private:
    struct Message
    {
        TString text;  // empty once read
        float seconds = 0.0f;
        bool red = false;
        MenuPage* screen = nullptr;
    };
    static void OnArrive(MenuNode* node);
    void SlideIn();
    void TakeNext();
    bool IsCurrent(const MenuPage* screen) const;

    Message m_Ring[MENUBAR_RING_SIZE];
    int32_t m_iRead = 0;
    int32_t m_iWrite = 0;
    int32_t m_iState = MENUBAR_IDLE;
    Vec3 m_Target{};  // where the glide under way ends
    float m_fTimeLeft = 0.0f;
    MenuPage* m_pScreen = nullptr;
    MenuTypewriterText* m_pLabel = nullptr;
    MenuScanLines* m_pScanLines = nullptr;
    MenuStrip m_Strip;
    MenuManager* m_pManager;
    TString m_Shown;
    uint32_t m_uColour = MENUBAR_GREEN;
};

class MenuTitleBar : public MenuImage
{
public:
    MenuTitleBar();
    ~MenuTitleBar() override;

    // Both labels take the text; the title-font one shows.
    void SetText(const char* text);
    void UseSmallFont();
    void UseTitleFont();
    void Draw() override;

    MenuTypewriterText* GetTitleLabel() const { return m_pTitleLabel; }
    MenuTypewriterText* GetSmallLabel() const { return m_pSmallLabel; }
    bool IsSmallFontShown() const { return m_bSmallShown != 0; }

private:
    void ShowLabel(bool small);

    MenuQuad m_Left;
    MenuQuad m_Right;
    MenuTypewriterText* m_pTitleLabel = nullptr;
    MenuTypewriterText* m_pSmallLabel = nullptr;
    uint8_t m_bSmallShown = 0;
};

// The pointer sits in front of everything in the scene.
constexpr float MENUPOINTER_DEPTH = 18.0f;

class MenuPointer : public MenuImage
{
public:
    explicit MenuPointer(TInputManager* inputManager);

    // Follows the input manager's pointer; a marker attached as a child turns with it.
    void Update(float dt) override;
    // Empty and inverted, so that not even the drag-all switch makes the pointer a target.
    void GetBounds(MenuBounds* out) override;

private:
    TInputManager* m_pInput;
};

constexpr int32_t MENUPOPUP_CAPACITY = 15;

class MenuInputPopup : public MenuNode
{
public:
    MenuInputPopup();
    ~MenuInputPopup() override;

    void Show();
    void Dismiss();
    void HideNow();
    bool IsHidden() const { return m_iState == MENUBAR_IDLE; }
    // The text box's enter callback; null restores the default, which names the local player after
    // the typed text and dismisses the popup.
    void SetEnterCallback(MenuTextBoxEnterCallback fn, intptr_t user = 0);
    void Update(float dt) override;
    void Draw() override;

    int32_t GetState() const { return m_iState; }
    float GetTargetX() const { return m_fTargetX; }
    MenuTextBox* GetTextBox() const { return m_pTextBox; }
    const char* GetText() const;

    static void DefaultEnterCallback(intptr_t user);

private:
    void ClearFocus();

    int32_t m_iState = MENUBAR_IDLE;
    float m_fTargetX;  // pixels
    MenuScanLines* m_pScanLines = nullptr;
    MenuTextBox* m_pTextBox = nullptr;
    MenuStrip m_Strip;
};
