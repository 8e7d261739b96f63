/*
 * Sells the for-sale cars of the local player's list, one at a time on a stand. The screen keeps
 * no names of its own: the stand's current index picks a name from that list, the name finds the
 * database record, and the record supplies texts and price. List and stand must therefore shrink
 * together when a car is bought. Opening builds panel, root and stand before loading the list,
 * because showing the first car writes to them. Closing destroys the scene and then clears the
 * list.
 */
#include "frontend/MenuCarPurchase.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/GarageDisplayCar.h"
#include "frontend/MenuGarage.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/PlayerInfo.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/api/TRenderProfile.h"

namespace
{
using screens::MiscText;

constexpr int32_t GARAGE_BACKGROUND = 10;
constexpr float COST_X = 320.0f;
constexpr float COST_Y = 360.0f;
constexpr int32_t COST_FONT = 2;
constexpr int32_t BUTTON_FONT = 4;
// In menu units Buy spans 270 to 270 + 128 = 398, which is exactly where Done begins; changing the
// button width means moving DONE_X as well.
constexpr float BUY_X = 270.0f;
constexpr float DONE_X = 398.0f;
constexpr float BUTTON_Y = 50.0f;
constexpr float BUTTON_W = 128.0f;
constexpr float BUTTON_H = 32.0f;
constexpr float FADE_RATE = 0.2f;
// 12 contains the bit of DIALOG_OK (4). The answer is compared with that single value, so any
// other result counts as a refusal.
constexpr int32_t DIALOG_OK_CANCEL = 12;
constexpr int32_t DIALOG_OK = 4;

using garage::CarSearch;

// Walks the list and counts, since the position is all the stand knows. With three cars, index 2
// returns the third name, and index 3 runs off the end and returns null, as do a negative index
// and a missing player.
const char* ForSaleAt(const PlayerInfo* player, int32_t index)
{
    if (player == nullptr || index < 0)
        return nullptr;
    int32_t i = 0;
    for (void* p : player->m_CarsForSale)
        if (i++ == index)
            return static_cast<const TString*>(p)->c_str();
    return nullptr;
}
}  // namespace

MenuCarPurchase::MenuCarPurchase(MenuManager* manager) : m_pManager(manager)
{
    garage::FurnishScreen(this, GARAGE_BACKGROUND, OnNext, OnPrev, m_pNextButton, m_pPrevButton);

    const float X = GetScreenScaleX();
    const float Y = GetScreenScaleY();
    // Starts empty; ShowCarForSale prints the price once a car is on show.
    m_pCostLabel = new MenuLabel("", GetMenuFont(COST_FONT), COST_X * X, COST_Y * Y, 0.0f);
    AddOwned(m_pCostLabel);
    if (manager != nullptr)
        manager->SetPushHistory(false);

    // The position is scaled to the screen here, while width and height are passed in menu units.
    m_pBuyButton = new MenuButton(BUY_X * X, BUTTON_Y * Y, BUTTON_W, BUTTON_H, MiscText("STR_Buy").GetText(),
                                  GetMenuFont(BUTTON_FONT), nullptr, 0);
    // OnBuyCar ignores its owner and finds the screen through the user value, so the screen's
    // pointer must travel there.
    m_pBuyButton->SetCallback(OnBuyCar, manager, reinterpret_cast<intptr_t>(this));
    AddOwned(m_pBuyButton);
    m_pDoneButton = new MenuButton(DONE_X * X, BUTTON_Y * Y, BUTTON_W, BUTTON_H, MiscText("STR_Done").GetText(),
                                   GetMenuFont(BUTTON_FONT), nullptr, 0);
    // Done goes to the same screen that Open sets as the back target.
    m_pDoneButton->SetCallback(MenuManager::OpenScreenCallback, manager, MENUSCREEN_RACE_SELECT);
    AddOwned(m_pDoneButton);
}

MenuCarPurchase::~MenuCarPurchase()
{
    // After a normal Close this finds the scene pointers null already and does not return the
    // frame a second time.
    DestroyScene();
    // The arrow buttons came back from FurnishScreen and are deleted here; the label, Buy and Done
    // were handed over with AddOwned instead.
    delete m_pNextButton;
    delete m_pPrevButton;
}

const char* MenuCarPurchase::GetCarForSale(int32_t index) const
{
    return ForSaleAt(garage::LocalPlayer(m_pManager), index);
}

// Null has three causes: no name at the index, no database, or a name without a record. Callers
// need only the one test.
CarInfo* MenuCarPurchase::CarAt(int32_t index) const
{
    const char* name = GetCarForSale(index);
    return g_pBleakDB != nullptr && name != nullptr ? g_pBleakDB->FindCar(name, false) : nullptr;
}

void MenuCarPurchase::Open()
{
    if (m_pManager != nullptr && m_pManager->GetPointer() != nullptr)
        m_pManager->GetPointer()->ClearFlags(MENUNODE_HIDDEN);
    // Clears whatever an earlier opening left, so the new root and panel do not overwrite pointers
    // that still own objects.
    DestroyScene();
    m_pRoot = new MenuNode(MENUNODE_KIND_PLAIN);
    m_pPanel = new GarageUpgradePanel(0);
    m_Stand.Open(this);
    AddChild(m_pRoot);
    SetBackCallback(MenuManager::OpenScreenCallback, m_pManager, MENUSCREEN_RACE_SELECT);

    const PlayerInfo* player = garage::LocalPlayer(m_pManager);
    const uint32_t credits = player != nullptr ? player->m_uCredits : 0;
    m_pRoot->SetPosition(0.0f, 0.0f, 1.0f);
    m_pPanel->ShowCredits(credits);
    m_pPanel->SetManager(m_pManager);
    m_pPanel->SetPosition(0.0f, 0.0f, 2.0f);
    if (pMenuScene != nullptr)
    {
        // The page leaves its present parent before it becomes the scene's first child.
        Detach();
        pMenuScene->AddChildFirst(this);
    }
    garage::BorrowFrame(m_pManager, this, m_pRoot, m_pPanel, credits);

    // Must come after the panel exists and the stand is open: it builds the first car and writes
    // its texts into the panel.
    LoadCarsForSale();
    // Set again on each opening, because the constructor's call happens only once in the screen's
    // life.
    if (m_pManager != nullptr)
        m_pManager->SetPushHistory(false);
    garage::SlideRootIn(m_pRoot);
    if (m_pManager != nullptr)
        m_pManager->SetMusic(GARAGE_MUSIC);
}

// Static with the screen as an untyped argument, so that the stand can call it back with an index.
// The text returned belongs to the database record, not to the for-sale list.
const char* MenuCarPurchase::DescriptorAt(const void* screen, int32_t index)
{
    const CarInfo* info = static_cast<const MenuCarPurchase*>(screen)->CarAt(index);
    return info != nullptr ? info->m_Descriptor.c_str() : nullptr;
}

void MenuCarPurchase::LoadCarsForSale()
{
    PlayerInfo* player = garage::LocalPlayer(m_pManager);
    if (player == nullptr)
        return;
    // Lives until the function returns, so it spans the name checks as well as the building of the
    // first car.
    const CarSearch search;
    // Only the variable's presence counts, even with an empty value. The credits are replaced, not
    // added to, and every car of the database is put up for sale.
    if (std::getenv(MENU_UNLOCK_VARIABLE) != nullptr && g_pBleakDB != nullptr)
    {
        player->m_uCredits = CARPURCHASE_UNLOCK_CREDITS;
        for (void* p : g_pBleakDB->m_Cars)
            player->AddCarForSale(static_cast<CarInfo*>(p)->m_Descriptor.c_str());
    }
    // A name the database does not know could be neither shown nor bought: it leaves the list.
    std::vector<std::string> unknown;
    for (void* p : player->m_CarsForSale)
    {
        const char* name = static_cast<const TString*>(p)->c_str();
        if (g_pBleakDB == nullptr || g_pBleakDB->FindCar(name, false) == nullptr)
            unknown.emplace_back(name);
    }
    // Removal waits for a second pass, because taking entries out during the walk would disturb
    // it. The names are copies, so they stay valid while their entries go.
    for (const std::string& name : unknown)
    {
        std::printf("frontend: car for sale \"%s\" has no car record; not offered\n", name.c_str());
        player->RemoveCarForSale(name.c_str());
    }
    // Places are made only while the stand has no model array. The count is taken after the
    // unknown names have left, so that each place matches a list index.
    if (m_Stand.m_ppModels == nullptr)
    {
        m_Stand.MakePlaces(player->GetCarsForSaleCount());
        m_Stand.BuildCar(0, DescriptorAt(this, 0));
    }
    m_Stand.m_nCurrent = 0;
    if (player->GetCarsForSaleCount() > 0)
        ShowCarForSale();
}

// Without a record for the current index the old texts and price stay as they are.
void MenuCarPurchase::ShowCarForSale()
{
    const CarInfo* info = CarAt(m_Stand.m_nCurrent);
    if (info == nullptr)
        return;
    garage::ShowCarTexts(m_pManager, m_pPanel, info->m_DisplayName.c_str(), info->m_Description.c_str());
    m_pCostLabel->Printf("%s : $%d", MiscText("STR_CostCOLONQUIDEONS").GetText(), info->m_iCost);
}

void MenuCarPurchase::StepCar(int32_t delta)
{
    if (m_Stand.m_nModels <= 0)
        return;
    // Only the sign of delta matters: 5 moves one car forward just as 1 does. The texts follow
    // afterwards, because they read the index that Step has changed.
    m_Stand.Step(delta > 0 ? 1 : -1, FADE_RATE, DescriptorAt, this);
    ShowCarForSale();
}

void MenuCarPurchase::OnBuyCar(void*, intptr_t user, MenuControl*, int32_t event)
{
    auto* screen = reinterpret_cast<MenuCarPurchase*>(user);
    if (event == MENU_EVENT_CLICK && screen != nullptr)
        screen->Buy();
}

void MenuCarPurchase::Buy()
{
    PlayerInfo* player = garage::LocalPlayer(m_pManager);
    if (player == nullptr || m_pManager == nullptr)
        return;
    // Tested before the record is looked up; otherwise an empty list would end in the silent
    // return below instead of a message.
    if (player->GetCarsForSaleCount() == 0)
    {
        m_pManager->ShowMessage(MiscText("STR_NoMoreCarsToBuy").GetText(), true);
        return;
    }
    CarInfo* info = CarAt(m_Stand.m_nCurrent);
    if (info == nullptr)
        return;
    if (player->HasCarInGarage(info->m_Descriptor.c_str()))
    {
        m_pManager->ShowMessage(MiscText("STR_YouAlreadyHaveOne").GetText(), true);
        return;
    }
    const uint32_t cost = uint32_t(info->m_iCost);
    // Credits are unsigned, so this test must precede the payment: taking 25000 from 20000 would
    // wrap to a huge balance. Having exactly the price is enough and leaves 0.
    if (player->m_uCredits < cost)
    {
        m_pManager->ShowMessage(MiscText("STR_NotEnoughCash").GetText(), true);
        return;
    }
    char prompt[512];
    std::snprintf(prompt, sizeof prompt, CARPURCHASE_PROMPT, info->m_DisplayName.c_str(), info->m_iCost);
    if (m_pManager->ShowModalDialog(prompt, DIALOG_OK_CANCEL) != DIALOG_OK)
        return;
    // The descriptor outlives the removal from the list: it is the database record's.
    const std::string descriptor = info->m_Descriptor.c_str();
    // Nothing has been changed up to here, so a declined question leaves credits, garage and list
    // untouched.
    player->m_uCredits -= cost;
    player->AddCarToGarage(descriptor.c_str());
    player->RemoveCarForSale(descriptor.c_str());
    std::printf("purchase: \"%s\" cost=%d credits=%u\n", descriptor.c_str(), info->m_iCost, player->m_uCredits);
    std::fflush(stdout);
    m_pPanel->ShowCredits(player->m_uCredits);

    // The list has lost the name already, and the stand now drops the same place to keep the
    // indices matched. Buying B out of A, B, C leaves A, C in both.
    m_Stand.RemoveCurrent();
    m_pManager->ShowMessage(MiscText("STR_ArrrCOMMASheQUOTEsABeautyHRMPH").GetText(), false);
    if (m_Stand.m_nModels > 0)
    {
        m_Stand.ShowCurrent(FADE_RATE, DescriptorAt, this, nullptr);
        ShowCarForSale();
        return;
    }
    // The last car is sold: no record is left to supply texts, so blanks replace the name,
    // description and price of the car just bought.
    m_pPanel->SetText(" ");
    if (MenuTitleBar* title = m_pManager->GetTitleBar())
    {
        title->GetSmallLabel()->SetText(" ", 0.0f, MENUTYPEWRITER_DELAY_STEP);
        title->UseTitleFont();
    }
    m_pCostLabel->Printf(" ");
}

void MenuCarPurchase::DestroyScene()
{
    m_Stand.Destroy();
    // The frame was borrowed with this panel and root, so it goes back before they are deleted.
    // With both null nothing was borrowed, and the call is skipped.
    if (m_pPanel != nullptr || m_pRoot != nullptr)
        garage::ReturnFrame(m_pManager, false);
    delete m_pPanel;
    delete m_pRoot;
    m_pPanel = nullptr;
    m_pRoot = nullptr;
}

void MenuCarPurchase::Close()
{
    TMenu::Close();
    DestroyScene();
    // Cleared only after the stand is gone, since the stand looks its cars up through this list.
    if (PlayerInfo* player = garage::LocalPlayer(m_pManager))
        player->ClearCarsForSale();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
}

// The arrows do nothing without a player or with an empty list, for instance after the last car
// was bought.
void MenuCarPurchase::OnNext(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuCarPurchase*>(owner);
    if (event == MENU_EVENT_CLICK && screen != nullptr &&
        garage::LocalPlayer(screen->m_pManager) != nullptr &&
        garage::LocalPlayer(screen->m_pManager)->GetCarsForSaleCount() > 0)
        screen->StepCar(1);
}

void MenuCarPurchase::OnPrev(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuCarPurchase*>(owner);
    if (event == MENU_EVENT_CLICK && screen != nullptr &&
        garage::LocalPlayer(screen->m_pManager) != nullptr &&
        garage::LocalPlayer(screen->m_pManager)->GetCarsForSaleCount() > 0)
        screen->StepCar(-1);
}

MenuPage* MenuCarPurchase_Make(MenuManager* manager)
{
    return new MenuCarPurchase(manager);
}
