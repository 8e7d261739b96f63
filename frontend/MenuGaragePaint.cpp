/*
 * Runs the paint shop screen, where the player steps through the garage cars, picks one of a car's
 * texture sets, and copies or pastes its picture through the clipboard. The screen keeps its
 * arrows and button frame for its whole life, while Open builds the car stand, root and paint
 * panel and DestroyScene takes them away again. Clicks arrive at static callbacks that cast their
 * owner back to the screen or the panel and pass the work on. The shown place in the stand decides
 * which car everything acts on, and it is copied to the player's garage index whenever it moves.
 * Unsaved paint has to be offered for saving before the car changes or the panel is deleted.
 */
#include "frontend/MenuGaragePaint.h"

#include <cstring>
#include <strings.h>

#include "Core/app/Pregame.h"
#include "Core/entry/AppEntry.h"
#include "Network/NetManager.h"
#include "frontend/GarageDisplayCar.h"
#include "frontend/MenuGarage.h"
#include "frontend/ScreenSupport.h"
#include "frontend/SkinClipboard.h"
#include "frontend/SkinFiles.h"
#include "frontend/TextureSets.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuScrollList.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "library/car/TCar.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"

// The panel now in existence, or null. The constructor registers itself here, and the destructor
// clears it only while it still names that panel.
PaintShopPanel* g_pPaintShopPanel = nullptr;

namespace
{
using screens::MiscText;

constexpr int32_t GARAGE_BACKGROUND = 11;
constexpr int32_t BUTTON_FONT = 4;
constexpr float TITLE_X = 55.0f;
constexpr float FADE_RATE = 0.05f;

// Layout numbers are unscaled. Positions of buttons and other child nodes are multiplied by the
// screen scale where they are placed, while the quad positions in the Draw methods are handed over
// as they stand.
constexpr float PANEL_SIZE = 256.0f;
constexpr float SLIDER1_Y = 224.0f;
constexpr float PREVIEW_SIZE = 180.0f;
constexpr float PREVIEW_X = 32.0f;
constexpr float PREVIEW_Y = 102.0f;
constexpr float FRAME_W = 160.0f;
constexpr float FRAME_H = 128.0f;
constexpr float FRAME_X = 240.0f;
constexpr float BUTTON_W = 128.0f;
constexpr float BUTTON_H = 32.0f;
constexpr float MODE_BUTTON_W = 96.0f;

PlayerInfo* Player(MenuManager* manager)
{
    return garage::LocalPlayer(manager);
}

// Null when there is no database or no name, so a missing garage entry can be passed straight in
// and only the result needs checking.
CarInfo* FindCar(const char* name)
{
    return g_pBleakDB != nullptr && name != nullptr ? g_pBleakDB->FindCar(name, false) : nullptr;
}

bool NetGameActive()
{
    return g_pNetManager != nullptr && g_pNetManager->IsActive();
}

// Scales the position but hands over the width and height unscaled. The owner comes back to the
// callback as a bare pointer, so it must be exactly the type that callback casts to: the screen
// for the frame's buttons, the panel for the panel's own. The caller owns the button.
MenuButton* MakeButton(float x, float y, float w, const TString& text, MenuCallback fn, void* owner)
{
    auto* button = new MenuButton(x * GetScreenScaleX(), y * GetScreenScaleY(), w, BUTTON_H, text.c_str(),
                                  MenuManager::GetMenuFont(BUTTON_FONT), nullptr, 0);
    button->SetCallback(fn, owner, 0);
    return button;
}

// Takes the pointer by reference and nulls it even when there is no renderer, so releasing the
// same field twice does nothing the second time.
void Release(TTextureRecord*& texture)
{
    if (texture != nullptr && g_pRender != nullptr)
        g_pRender->ReleaseTexture(texture);
    texture = nullptr;
}

TTextureRecord* Load(const char* name)
{
    return g_pRender != nullptr ? g_pRender->LoadTexture(name) : nullptr;
}

// The owner must be the MenuGaragePaint itself. The result is null while the screen is closed,
// because DestroyScene deletes the panel and nulls the pointer.
PaintShopPanel* PanelOf(void* owner)
{
    return owner != nullptr ? static_cast<MenuGaragePaint*>(owner)->GetPanel() : nullptr;
}

// An arrow's click: the active set put back and unsaved changes offered for saving before the car
// changes.
void StepKeepingSets(void* owner, int32_t event, int32_t delta)
{
    if (event != MENU_EVENT_CLICK || owner == nullptr)
        return;
    auto* screen = static_cast<MenuGaragePaint*>(owner);
    if (PaintShopPanel* panel = screen->GetPanel())
    {
        // Both calls must come before StepCar. The panel finds its car through the stand's current
        // place, so after the step it would be working on the next car instead of the one that was
        // edited.
        panel->RestoreActiveSet();
        panel->ConfirmSaveChanges();
    }
    screen->StepCar(delta);
}

// A paint-panel button's click passed on to the panel of the screen that owns the button.
void OnPanelClick(void* owner, int32_t event, void (PaintShopPanel::*action)())
{
    // The action is a pointer to a panel method, which lets the frame's buttons share one check
    // for the click and for an existing panel.
    if (event == MENU_EVENT_CLICK && PanelOf(owner) != nullptr)
        (PanelOf(owner)->*action)();
}
}  // namespace

// --- TexturePreview -----------------------------------------------------------------------------

TexturePreview::TexturePreview() : MenuImage(PREVIEW_SIZE, PREVIEW_SIZE, nullptr) {}

TexturePreview::~TexturePreview()
{
    ClearTexture();
}

// Releases the old texture before loading the new one, so the preview holds one reference at most.
// The name must not point into m_Name, which ClearTexture empties before the argument is read.
void TexturePreview::SetTexture(const char* name)
{
    ClearTexture();
    m_Name = name != nullptr ? name : "";
    m_pTexture = Load(m_Name.c_str());
}

void TexturePreview::ClearTexture()
{
    Release(m_pTexture);
    m_Name.clear();
}

void TexturePreview::Draw()
{
    if (m_pTexture == nullptr)
        return;
    // The quad borrows the texture just for this draw. Taking the handle off afterwards keeps the
    // quad from holding a texture that ClearTexture has since released.
    m_Quad.SetTextureHandle(m_pTexture);
    m_Quad.SetPosition(Vec3{PREVIEW_X, PREVIEW_Y, 0.0f}, false);
    m_Quad.Draw();
    m_Quad.SetTextureHandle(nullptr);
}

// --- PaintShopButtonFrame -----------------------------------------------------------------------

PaintShopButtonFrame::PaintShopButtonFrame(MenuGaragePaint* screen) : MenuImage(FRAME_W, FRAME_H, "Frame"), m_pScreen(screen)
{
    // Two columns at x 30 and 162 and three rows 34 apart. A button 128 wide from x 30 ends at
    // 158, which leaves 4 units before the second column. The owner is the screen, not this frame,
    // because the callbacks cast to MenuGaragePaint.
    m_pUpdateButton = MakeButton(30.0f, 78.0f, BUTTON_W, MiscText("STR_Update"), MenuGaragePaint::OnUpdate, screen);
    m_pCopyButton = MakeButton(30.0f, 44.0f, BUTTON_W, MiscText("STR_Copy"), MenuGaragePaint::OnCopy, screen);
    m_pPasteButton = MakeButton(30.0f, 10.0f, BUTTON_W, MiscText("STR_Paste"), MenuGaragePaint::OnPaste, screen);
    m_pNewButton = MakeButton(162.0f, 78.0f, BUTTON_W, MiscText("STR_New"), MenuGaragePaint::OnNew, screen);
    m_pDeleteButton = MakeButton(162.0f, 44.0f, BUTTON_W, MiscText("STR_Delete"), MenuGaragePaint::OnDelete, screen);
    m_pDoneButton = MakeButton(162.0f, 10.0f, BUTTON_W, MiscText("STR_Done"), MenuGaragePaint::OnDone, screen);
    for (MenuButton* button : {m_pUpdateButton, m_pCopyButton, m_pPasteButton, m_pNewButton, m_pDeleteButton, m_pDoneButton})
        AddChild(button);
    // Stays off until FillSetList finds a set other than the standard one current.
    m_pUpdateButton->Disable();
    // Paste waits for a picture on the clipboard (the screen's Update).
    m_pPasteButton->Disable();
}

// The frame owns its six buttons and deletes them itself, although they also hang under it as
// children.
PaintShopButtonFrame::~PaintShopButtonFrame()
{
    for (MenuButton* button : {m_pUpdateButton, m_pCopyButton, m_pPasteButton, m_pNewButton, m_pDeleteButton, m_pDoneButton})
        delete button;
}

void PaintShopButtonFrame::Draw()
{
    // The right half is the left one mirrored.
    m_Quad.SetPosition(Vec3{0.0f, 0.0f, 0.0f}, false);
    m_Quad.Draw();
    m_Quad.FlipHorizontal();
    m_Quad.SetPosition(Vec3{FRAME_W, 0.0f, 0.0f}, false);
    m_Quad.Draw();
    // The second flip undoes the first; without it the halves would swap their mirroring on every
    // other frame. The position goes back to the origin for the same reason.
    m_Quad.FlipHorizontal();
    m_Quad.SetPosition(Vec3{0.0f, 0.0f, 0.0f}, false);
}

// --- PaintShopPanel -----------------------------------------------------------------------------

PaintShopPanel::PaintShopPanel(MenuGaragePaint* screen) : MenuImage(PANEL_SIZE, PANEL_SIZE, nullptr), m_pScreen(screen)
{
    g_pPaintShopPanel = this;
    const float X = GetScreenScaleX();
    const float Y = GetScreenScaleY();
    m_pTexSlider1 = Load("garage_slider1");
    m_pTexSlider3 = Load("garage_slider3");
    m_pPreview = new TexturePreview();
    AddChild(m_pPreview);

    m_pSetList = new MenuScrollList(MenuManager::GetMenuFont(0), 190.0f, 99.0f);
    m_pSetList->SetPosition(43.0f * X, 284.0f * Y, 1.0f);
    AddChild(m_pSetList);

    m_pNormalButton = MakeButton(70.0f, 64.0f, MODE_BUTTON_W, Pregame_GetString("PAINT_NORMAL"), OnNormal, this);
    m_pDamagedButton = MakeButton(70.0f, 36.0f, MODE_BUTTON_W, Pregame_GetString("PAINT_DAMAGED"), OnDamaged, this);
    AddChild(m_pNormalButton);
    AddChild(m_pDamagedButton);

    // Moves the caption left for some countries while the checkbox stays at x 130. Country 2 gives
    // 75 - 26 = 49, country 3 gives 65, country 5 gives 59, and the others keep 75.
    const int32_t country = screens::Country();
    const float offset = country == 2 ? -26.0f : country == 3 ? -10.0f : country == 5 ? -16.0f : 0.0f;
    m_pActiveLabel = new MenuText(MiscText("STR_ACTIVE").c_str(), MenuManager::GetMenuFont(BUTTON_FONT));
    m_pActiveLabel->SetPosition((75.0f + offset) * X, 20.0f * Y, 1.0f);
    AddChild(m_pActiveLabel);

    // The checkbox is given the address of m_bActiveChecked, so it must not outlive the panel; the
    // destructor deletes it before the fields go.
    m_pActiveBox = new MenuCheckbox(130.0f * X, 4.0f * Y, 32.0f, 32.0f, &m_bActiveChecked);
    m_pActiveBox->SetCallback(OnActive, this, 0);
    m_pActiveBox->SetOn();
    AddChild(m_pActiveBox);

    m_pScanLines1 = new MenuScanLines(192.0f, 124.0f);
    m_pScanLines1->SetPosition(30.0f * X, 0.0f, 3.0f);
    m_pScanLines2 = new MenuScanLines(160.0f, 104.0f);
    m_pScanLines2->SetPosition(43.0f * X, 288.0f * Y, 3.0f);
    AddChild(m_pScanLines1);
    AddChild(m_pScanLines2);
    // Non-zero once a paste has put the temporary texture on the model. PasteFromClipboard reads
    // it to know which texture name the model is wearing.
    m_bModified = 0;
    m_bNormalMode = 1;
}

PaintShopPanel::~PaintShopPanel()
{
    // Another panel may have registered since, and its pointer must survive this one's end.
    if (g_pPaintShopPanel == this)
        g_pPaintShopPanel = nullptr;
    delete m_pPreview;
    delete m_pSetList;
    delete m_pNormalButton;
    delete m_pDamagedButton;
    delete m_pActiveLabel;
    delete m_pActiveBox;
    delete m_pScanLines1;
    delete m_pScanLines2;
    Release(m_pTexSlider1);
    Release(m_pTexSlider3);
}

// Stamps one quad twice, slider 3 at the origin and slider 1 at y 224. With pieces 256 high the
// second overlaps the first by 32 and the panel reaches to 480. The position and handle are reset
// so that nothing carries over to the next use of the quad.
void PaintShopPanel::Draw()
{
    m_Quad.SetTextureHandle(m_pTexSlider3);
    m_Quad.SetPosition(Vec3{0.0f, 0.0f, 0.0f}, false);
    m_Quad.Draw();
    m_Quad.SetTextureHandle(m_pTexSlider1);
    m_Quad.SetPosition(Vec3{0.0f, SLIDER1_Y, 0.0f}, false);
    m_Quad.Draw();
    m_Quad.SetPosition(Vec3{0.0f, 0.0f, 0.0f}, false);
    m_Quad.SetTextureHandle(nullptr);
}

// Null when the panel has no screen or the shown place has no car built, so callers check it each
// time and do not keep it.
TCar* PaintShopPanel::GetCar() const
{
    return m_pScreen != nullptr ? m_pScreen->GetCar() : nullptr;
}

// The file name of the current set's normal or damaged texture, depending on the mode, and empty
// when there is no car or the car has no sets. It returns a copy, so the name stays good if the
// set list changes later.
std::string PaintShopPanel::ShownTexture() const
{
    const TCar* car = GetCar();
    if (car == nullptr || car->m_Skins.Count() < 1)
        return {};
    const TCarSkin& set = car->m_Skins.Get(car->m_Skins.CurrentIndex());
    return m_bNormalMode != 0 ? set.m_Texture.c_str() : set.m_DamagedTexture.c_str();
}

// Rebuilds the list from the car's sets and brings the checkbox and the Update button into line
// with it. Each entry carries its set index as the user value, which OnSetEntry hands to
// SelectSet, so list order and set order must stay the same.
void PaintShopPanel::FillSetList(TCar* car)
{
    if (m_pSetList == nullptr || car == nullptr)
        return;
    m_pSetList->Clear();
    TCarSkinList& sets = car->m_Skins;
    int32_t lastActive = 0;
    for (int32_t i = 0; i < sets.Count(); ++i)
    {
        const TString text = i == 0 ? Pregame_GetString("PAINT_STANDARD") : sets.Get(i).m_DisplayName;
        m_pSetList->AddItem(text.c_str(), OnSetEntry, this, i);
        // The last flagged set wins: with flags 0, 1, 0, 1 the current index ends at 3 and entry 3
        // is highlighted. With none flagged the standard entry is highlighted.
        if (sets.Get(i).m_Selected != 0)
        {
            sets.SetCurrentIndex(i);
            lastActive = i;
        }
    }
    m_pSetList->Select(lastActive);
    if (m_pActiveBox != nullptr)
    {
        // The count is tested first because Get needs an existing set.
        m_pActiveBox->SetState(sets.Count() > 0 && sets.Get(sets.CurrentIndex()).m_Selected != 0);
        // A car with just the standard set has nothing to choose between, so the box cannot be
        // changed.
        if (sets.Count() <= 1)
            m_pActiveBox->Disable();
        else
            m_pActiveBox->Enable();
    }
    if (m_pScreen != nullptr && m_pScreen->GetFrame() != nullptr && m_pScreen->GetFrame()->m_pUpdateButton != nullptr)
    {
        // Index 0 is the standard set, which cannot be updated; the button works from index 1 up.
        if (sets.CurrentIndex() <= 0)
            m_pScreen->GetFrame()->m_pUpdateButton->Disable();
        else
            m_pScreen->GetFrame()->m_pUpdateButton->Enable();
    }
}

// The owner is the panel here, unlike the frame's buttons, whose owner is the screen.
void PaintShopPanel::OnNormal(void* owner, intptr_t, MenuControl*, int32_t event)
{
    if (event == MENU_EVENT_CLICK && owner != nullptr)
        static_cast<PaintShopPanel*>(owner)->ShowNormal();
}

void PaintShopPanel::OnDamaged(void* owner, intptr_t, MenuControl*, int32_t event)
{
    if (event == MENU_EVENT_CLICK && owner != nullptr)
        static_cast<PaintShopPanel*>(owner)->ShowDamaged();
}

void PaintShopPanel::OnActive(void* owner, intptr_t, MenuControl*, int32_t event)
{
    if (event == MENU_EVENT_CLICK && owner != nullptr)
        static_cast<PaintShopPanel*>(owner)->MakeActive();
}

// The user value is the set index that FillSetList stored with the entry.
void PaintShopPanel::OnSetEntry(void* owner, intptr_t user, MenuControl*, int32_t event)
{
    if (event == MENU_EVENT_CLICK && owner != nullptr)
        static_cast<PaintShopPanel*>(owner)->SelectSet(int32_t(user));
}

void PaintShopPanel::CopyToClipboard()
{
    const std::string texture = ShownTexture();
    // The leading :: is needed because the method of the same name hides the free function inside
    // the class.
    if (!texture.empty())
        ::CopyToClipboard(app_GetMainWindow(), texture.c_str(), m_pManager);
}

void PaintShopPanel::PasteFromClipboard()
{
    TCar* car = GetCar();
    if (car == nullptr || car->m_Skins.Count() < 1)
        return;
    int32_t width = 0, height = 0;
    // A paste that wrote nothing leaves the model and the unsaved state as they were.
    if (!::PasteFromClipboard(app_GetMainWindow(), car->m_Skins.CurrentIndex() == 0, m_pManager, width, height))
        return;
    PaintLog("paint: paste %dx%d\n", width, height);
    // The model is searched for the texture it wears now. On the first paste that is the set's own
    // texture; after that it is already the temporary one, so a second paste has to look for
    // SKIN_TEMP_TEXTURE. For this reason m_bModified is set only after the replacement. The string
    // from ShownTexture lives until the call has returned, so its pointer is good throughout.
    ReplaceCarTexture(car->m_pHierarchy, m_bModified != 0 ? SKIN_TEMP_TEXTURE : ShownTexture().c_str(), SKIN_TEMP_TEXTURE);
    m_bModified = 1;
}

// --- MenuGaragePaint ----------------------------------------------------------------------------

MenuGaragePaint::MenuGaragePaint(MenuManager* manager) : m_pManager(manager)
{
    // The arrows and the frame are made once here and last until the destructor; the stand, root
    // and panel belong to each Open. The mode is worked out again there, since a network game may
    // have begun or ended meanwhile.
    m_nMode = NetGameActive() ? 1 : 0;
    garage::FurnishScreen(this, GARAGE_BACKGROUND, OnNext, OnPrev, m_pNextButton, m_pPrevButton);
    m_pFrame = new PaintShopButtonFrame(this);
    AddChild(m_pFrame);
    m_pFrame->SetPosition(FRAME_X * GetScreenScaleX(), 0.0f, 1.0f);
}

MenuGaragePaint::~MenuGaragePaint()
{
    // The scene goes first, because the panel in it reaches the button frame through this screen.
    DestroyScene();
    delete m_pFrame;
    delete m_pNextButton;
    delete m_pPrevButton;
}

// Follows the stand's current place, so the answer changes with every step. Null while that place
// has no car built.
TCar* MenuGaragePaint::GetCar() const
{
    GarageDisplayCar* model = GetModel(m_Stand.m_nCurrent);
    return model != nullptr ? model->m_pCar : nullptr;
}

void MenuGaragePaint::Open()
{
    if (m_pManager != nullptr && m_pManager->GetPointer() != nullptr)
        m_pManager->GetPointer()->ClearFlags(MENUNODE_HIDDEN);
    // Clears what an earlier Open may have left, so opening twice neither leaks a scene nor keeps
    // the frame pieces under an old root.
    DestroyScene();
    m_pRoot = new MenuNode(MENUNODE_KIND_PLAIN);
    m_pPaintPanel = new PaintShopPanel(this);
    m_pPaintPanel->m_pManager = m_pManager;
    m_Stand.Open(this);
    AddChild(m_pRoot);

    PlayerInfo* player = Player(m_pManager);
    const uint32_t credits = player != nullptr ? player->m_uCredits : 0;
    m_pRoot->SetPosition(0.0f, 0.0f, 1.0f);
    m_pPaintPanel->SetPosition(0.0f, 0.0f, 2.0f);
    if (pMenuScene != nullptr)
    {
        // Taken off its present parent before it becomes the scene's first child, so that it does
        // not hang under two nodes.
        Detach();
        pMenuScene->AddChildFirst(this);
    }
    garage::BorrowFrame(m_pManager, this, m_pRoot, m_pPaintPanel, credits);
    if (m_pManager != nullptr && m_pManager->GetTitleBar() != nullptr)
    {
        // Comes after BorrowFrame, which places the title bar under the root; only x is changed
        // here, while y and z stay as they were.
        MenuTitleBar* title = m_pManager->GetTitleBar();
        title->SetPosition(TITLE_X * GetScreenScaleX(), title->GetY(), title->GetZ());
    }

    m_nMode = NetGameActive() ? 1 : 0;
    // In a network game, or when purchases are free, every car of the database can be painted;
    // otherwise just the cars the player owns.
    if (g_GameDataSettings.bFreePurchase || m_nMode == 1)
        LoadAllCars();
    else
        LoadCareerCars();
    if (m_pManager != nullptr)
        m_pManager->SetPushHistory(false);
    garage::SlideRootIn(m_pRoot);
    if (m_pManager != nullptr)
        m_pManager->SetMusic(GARAGE_MUSIC);
    // Has to follow the loading of the cars, since it reads the sets of the car on show and does
    // nothing without one.
    UpdateDamagedButton();
}

// Decides by set 0, the standard one, whichever set is current. A damaged texture named "none", in
// upper or lower case, means the car has no damaged look to show. Without a car or sets the button
// keeps its state.
void MenuGaragePaint::UpdateDamagedButton()
{
    const TCar* car = GetCar();
    if (m_pPaintPanel == nullptr || m_pPaintPanel->m_pDamagedButton == nullptr || car == nullptr || car->m_Skins.Count() < 1)
        return;
    if (strcasecmp(car->m_Skins.Get(0).m_DamagedTexture.c_str(), "none") == 0)
        m_pPaintPanel->m_pDamagedButton->Disable();
    else
        m_pPaintPanel->m_pDamagedButton->Enable();
}

// Does nothing when the places already exist. It builds just the car at the player's index; the
// others are built by the stand when they are first shown.
void MenuGaragePaint::LoadCareerCars()
{
    PlayerInfo* player = Player(m_pManager);
    if (m_Stand.m_ppModels != nullptr || player == nullptr)
        return;
    m_Stand.MakePlaces(player->GetGarageCount());
    m_Stand.m_nCurrent = player->m_iGarageIndex;
    m_Stand.BuildCar(m_Stand.m_nCurrent, garage::GarageCarName(m_pManager, m_Stand.m_nCurrent));
    ShowCarText();
}

void MenuGaragePaint::LoadAllCars()
{
    PlayerInfo* player = Player(m_pManager);
    if (player == nullptr || g_pBleakDB == nullptr)
        return;
    // The cars must be added before the places are made, because the number of places is the
    // garage count.
    garage::AddEveryCar(player);
    m_Stand.MakePlaces(player->GetGarageCount());
    // An index outside the places falls back to the first car: with 5 places, both -1 and 7 become
    // 0.
    if (player->m_iGarageIndex < 0 || player->m_iGarageIndex >= m_Stand.m_nModels)
        player->m_iGarageIndex = 0;
    m_Stand.m_nCurrent = player->m_iGarageIndex;
    m_Stand.BuildCar(m_Stand.m_nCurrent, garage::GarageCarName(m_pManager, m_Stand.m_nCurrent));
    ShowCarText();
}

void MenuGaragePaint::StepCar(int32_t delta)
{
    PlayerInfo* player = Player(m_pManager);
    if (m_Stand.m_nModels <= 0 || player == nullptr)
        return;
    m_Stand.Step(delta, FADE_RATE, garage::GarageCarName, m_pManager);
    // The stand has wrapped the place already, so its value is stored as it is. This keeps the
    // player's garage index on the car shown, and the next Open starts there.
    player->m_iGarageIndex = m_Stand.m_nCurrent;
    ShowCarText();
    UpdateDamagedButton();
    // ShowCarText also sets normal mode, but it returns early for a car without database entry or
    // model, so the mode is set here for those cases too.
    if (m_pPaintPanel != nullptr)
        m_pPaintPanel->m_bNormalMode = 1;
}

void MenuGaragePaint::ShowCarText()
{
    const CarInfo* info = FindCar(garage::GarageCarName(m_pManager, m_Stand.m_nCurrent));
    if (info == nullptr)
        return;
    // This screen has no GarageUpgradePanel to show the description in, hence the null.
    garage::ShowCarTexts(m_pManager, nullptr, info->m_DisplayName.c_str(), info->m_Description.c_str());
    TCar* car = GetCar();
    if (m_pPaintPanel == nullptr || car == nullptr)
        return;
    if (m_pPaintPanel->m_pPreview != nullptr)
        m_pPaintPanel->m_pPreview->SetTexture(car->GetCurrentTexturePack().m_Texture.c_str());
    // Each newly shown car starts in normal mode, whichever mode the one before it was left in.
    m_pPaintPanel->m_bNormalMode = 1;
    m_pPaintPanel->ShowModeOnModel();
    m_pPaintPanel->FillSetList(car);
}

void MenuGaragePaint::Update(float dt)
{
    TMenu::Update(dt);
    if (m_pFrame == nullptr || m_pFrame->m_pPasteButton == nullptr)
        return;
    // Asked on every update because other programs can change the clipboard at any moment, so
    // Paste switches on and off without a click in the menu.
    if (ClipboardHasSquareBitmap())
        m_pFrame->m_pPasteButton->Enable();
    else
        m_pFrame->m_pPasteButton->Disable();
}

// Shared by Open, Close and the destructor. It may run again with nothing built, because the
// pointers are null after the first run.
void MenuGaragePaint::DestroyScene()
{
    m_Stand.Destroy();
    // The frame pieces are on loan only while a panel or root exists. Without this test, a run on
    // a closed screen would pull them away from whichever screen has them by then.
    if (m_pPaintPanel != nullptr || m_pRoot != nullptr)
    {
        // The popup may hang under the panel: back under the layer before the panel goes.
        if (m_pManager != nullptr && m_pManager->GetInputPopup() != nullptr && m_pManager->GetFrameBackground() != nullptr)
        {
            MenuInputPopup* popup = m_pManager->GetInputPopup();
            popup->Detach();
            m_pManager->GetFrameBackground()->AddChild(popup);
            popup->SetZ(1.0f);
        }
        // Must come before the deletes: the title bar hangs under the root and the message bar
        // under the panel, and both belong to the manager's frame.
        garage::ReturnFrame(m_pManager, true);
    }
    // Detached first, so that no parent keeps a pointer to a deleted child.
    if (m_pPaintPanel != nullptr)
        m_pPaintPanel->Detach();
    if (m_pRoot != nullptr)
        m_pRoot->Detach();
    delete m_pPaintPanel;
    delete m_pRoot;
    m_pPaintPanel = nullptr;
    m_pRoot = nullptr;
}

void MenuGaragePaint::Close()
{
    // Saving comes first, while the panel and the car still exist; DestroyScene below deletes
    // both.
    if (m_pPaintPanel != nullptr)
        m_pPaintPanel->ConfirmSaveChanges();
    garage::SaveNetPlayerCar(m_pManager);
    TMenu::Close();
    DestroyScene();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
    m_nMode = 0;
}

void MenuGaragePaint::OnNext(void* owner, intptr_t, MenuControl*, int32_t event)
{
    StepKeepingSets(owner, event, 1);
}

void MenuGaragePaint::OnPrev(void* owner, intptr_t, MenuControl*, int32_t event)
{
    StepKeepingSets(owner, event, -1);
}

// The five set buttons of the frame, from here to OnDelete, work alike: OnPanelClick drops events
// other than a click, then runs the named panel method if the screen has a panel.
void MenuGaragePaint::OnUpdate(void* owner, intptr_t, MenuControl*, int32_t event)
{
    OnPanelClick(owner, event, &PaintShopPanel::ReimportSet);
}

void MenuGaragePaint::OnCopy(void* owner, intptr_t, MenuControl*, int32_t event)
{
    OnPanelClick(owner, event, &PaintShopPanel::CopyToClipboard);
}

void MenuGaragePaint::OnPaste(void* owner, intptr_t, MenuControl*, int32_t event)
{
    OnPanelClick(owner, event, &PaintShopPanel::PasteFromClipboard);
}

void MenuGaragePaint::OnNew(void* owner, intptr_t, MenuControl*, int32_t event)
{
    OnPanelClick(owner, event, &PaintShopPanel::AskNewSetName);
}

void MenuGaragePaint::OnDelete(void* owner, intptr_t, MenuControl*, int32_t event)
{
    OnPanelClick(owner, event, &PaintShopPanel::DeleteSet);
}

void MenuGaragePaint::OnDone(void* owner, intptr_t, MenuControl*, int32_t event)
{
    if (event != MENU_EVENT_CLICK || owner == nullptr)
        return;
    auto* screen = static_cast<MenuGaragePaint*>(owner);
    // Changes are offered for saving before the garage is opened, while this screen still has its
    // panel and car.
    if (screen->m_pPaintPanel != nullptr)
        screen->m_pPaintPanel->ConfirmSaveChanges();
    if (screen->m_pManager != nullptr)
        screen->m_pManager->OpenScreen(MENUSCREEN_GARAGE);
}

// Returns a new screen that the caller owns; its scene is built only when Open is called.
MenuPage* MenuGaragePaint_Make(MenuManager* manager)
{
    return new MenuGaragePaint(manager);
}
