#pragma once
// Screen type 22, reached from the statistics after a race: the cars won and not yet owned, one at a
// time on the turning stand with name, description and price; Buy asks and pays for the shown car.
// Leaving the screen empties the for-sale list, so a car not bought is offered no more.
#include <cstdint>

#include "frontend/MenuGarage.h"
#include "frontend/menu/MenuPage.h"

class CarInfo;
class GarageDisplayCar;

// The unlock variable's credits.
constexpr uint32_t CARPURCHASE_UNLOCK_CREDITS = 10000000;
// The price question is fixed English text, not a caption of the string page.
constexpr const char* CARPURCHASE_PROMPT = "%s car costs $%d to buy";

class MenuCarPurchase : public TMenu
{
public:
    explicit MenuCarPurchase(MenuManager* manager);
    ~MenuCarPurchase() override;

    void Open() override;
    void Close() override;

    // Fills the model array from the for-sale list and shows the first car. For-sale names the
    // database does not know are dropped from the list first: they could be neither shown nor bought.
    void LoadCarsForSale();
    void ShowCarForSale();
    // One car forward (delta > 0) or back, wrapping.
    void StepCar(int32_t delta);

    // Owner the manager, user the screen.
    static void OnBuyCar(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    // Owner the screen.
    static void OnNext(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnPrev(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    int32_t GetCurrent() const { return m_Stand.m_nCurrent; }
    int32_t GetModelCount() const { return m_Stand.m_nModels; }
    GarageDisplayCar* GetModel(int32_t index) const { return m_Stand.Model(index); }
    // The for-sale car at the index; null outside the list.
    const char* GetCarForSale(int32_t index) const;
    GarageUpgradePanel* GetPanel() const { return m_pPanel; }
    MenuLabel* GetCostLabel() const { return m_pCostLabel; }
    MenuImageButton* GetNextButton() const { return m_pNextButton; }
    MenuImageButton* GetPrevButton() const { return m_pPrevButton; }
    MenuButton* GetBuyButton() const { return m_pBuyButton; }
    MenuButton* GetDoneButton() const { return m_pDoneButton; }
    MenuNode* GetModelHolder() const { return m_Stand.m_pModelHolder; }

private:
    void Buy();
    // The for-sale car's descriptor at the index; null for none.
    static const char* DescriptorAt(const void* screen, int32_t index);
    // The database record of the for-sale car at the index; null for none.
    CarInfo* CarAt(int32_t index) const;
    void DestroyScene();

    MenuManager* m_pManager;
    GarageUpgradePanel* m_pPanel = nullptr;
    MenuLabel* m_pCostLabel = nullptr;
    MenuImageButton* m_pNextButton = nullptr;
    MenuImageButton* m_pPrevButton = nullptr;
    garage::CarStand m_Stand;
    MenuNode* m_pRoot = nullptr;
    MenuButton* m_pBuyButton = nullptr;
    MenuButton* m_pDoneButton = nullptr;
};

// The factory's maker of screen type 22.
MenuPage* MenuCarPurchase_Make(MenuManager* manager);
