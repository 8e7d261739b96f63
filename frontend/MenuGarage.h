#pragma once
// Screen type 11: the cars the player owns, one at a time, turning on the stand, with the car's name
// and description, the credits, and the upgrade panel where the player buys armour, power and
// offensive slots and fills them. Paint leads to the paint shop, Done back to the hub (or the network
// screen the player came from). The upgrade panel and the car carousel serve the car purchase and the
// paint shop too.
#include <cstdint>
#include <vector>

#include "frontend/menu/MenuPage.h"
#include "frontend/menu/MenuPrimitives.h"

class GarageDisplayCar;
class MenuCamera;
class MenuCameraEnd;
class MenuImageButton;
class MenuButton;
class MenuLabel;
class MenuManager;
class MenuScrollList;
class MenuText;
class MenuTextBox;
class PlayerInfo;
struct TTextureRecord;

// The environment texture the car screens give the car's paint.
constexpr const char* GARAGE_ENVIRONMENT_TEXTURE = "enviro1";
constexpr const char* GARAGE_MUSIC = "STRUCTGARAGE";
// Where the car models hang, in 3D units, and the tilt toward the viewer.
constexpr float GARAGE_HOLDER_TILT = 0.349066f;
constexpr Vec3 GARAGE_HOLDER_POSITION{2.1f, -0.5f, 5.0f};
// The car screens' background stands behind their arrows, list, panel and buttons (a larger z is
// nearer); at the screen's own depth it would hide them.
constexpr float GARAGE_BACKGROUND_Z = -5.0f;
// MenuGarage::m_nCurrent while no car has become current.
constexpr int32_t GARAGE_NO_CURRENT = 10000;

// One slot light of a category: where the stamp is drawn (panel-local, unscaled) and whether it is
// lit ("red_light", a filled slot) or dark ("redlight_off", a bought slot still empty).
struct GarageSlotLight
{
    float x;
    float y;
    bool lit;
};

// The lights of one category whose block reads (maximum, bought, filled), the column at (x0, y0):
// filled slots lit first, then the other bought slots dark, five to a column going down, columns
// 13 apart. Unbought slots are not drawn; none when bought < 1.
std::vector<GarageSlotLight> GarageSlotLights(int32_t maxSlots, int32_t bought, int32_t filled, float x0, float y0);

// The panel's slot-light columns of offensive, power and armour, panel-local.
constexpr float GARAGE_LIGHTS_X = 37.0f;
constexpr float GARAGE_LIGHTS_Y[3] = {151.0f, 85.0f, 21.0f};  // by category: armour, power, offensive

namespace garage
{
// The turning stand a car screen shows its cars on: the model holder tilted toward the viewer with
// its camera and end marker, one display car per place (each built when first shown), the shown
// place, and the environment the paint reflects.
struct CarStand
{
    // The descriptor of the car at a place; null for none.
    using DescriptorOf = const char* (*)(const void* owner, int32_t index);

    // Environment loaded; holder, camera and end made, the holder a child of the screen and placed.
    void Open(MenuNode* screen);
    // Null for a car not built yet or outside the places.
    GarageDisplayCar* Model(int32_t index) const;
    // count empty places, the cars there before deleted.
    void MakePlaces(int32_t count);
    // The car of the descriptor built at an empty place. A car the database does not know gets none:
    // its descriptor would be missing and the car's loader would raise a fatal error.
    void BuildCar(int32_t index, const char* descriptorName);
    // The shown car fading out (hidden at once on the software renderer), the place delta on,
    // wrapping; the car there built or shown again, fading in and turned as the old one was.
    void Step(int32_t delta, float fadeRate, DescriptorOf descriptorOf, const void* owner);
    // The shown place's car built or drawn again, fading in; turned as given when not null.
    void ShowCurrent(float fadeRate, DescriptorOf descriptorOf, const void* owner, const Mat34* turned);
    // The shown car deleted and its place taken out; the place after it shown (the first after the last).
    void RemoveCurrent();
    // The cars and their places deleted.
    void FreeModels();
    // The holder detached, the cars, the end, the camera and the holder deleted, the environment
    // released; every pointer null and the count 0 after.
    void Destroy();

    GarageDisplayCar** m_ppModels = nullptr;
    int32_t m_nModels = 0;
    int32_t m_nCurrent = 0;
    TTextureRecord* m_pEnvTexture = nullptr;
    MenuNode* m_pModelHolder = nullptr;
    MenuCamera* m_pCamera = nullptr;
    MenuCameraEnd* m_pModelEnd = nullptr;
};
}  // namespace garage

class GarageUpgradePanel : public MenuImage
{
public:
    // Mode 1 (the garage) has the buy and fill buttons; mode 0 (the purchase screen) has none.
    explicit GarageUpgradePanel(int32_t mode);
    ~GarageUpgradePanel() override;

    // The text box's text, whole.
    void SetText(const char* text);
    // "$ %d" in the credits label.
    void ShowCredits(uint32_t credits);
    void Draw() override;

    // The buy-slot and fill-slot buttons' callbacks: owner the panel, user the category.
    static void OnBuySlot(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnFillSlot(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    void SetManager(MenuManager* manager) { m_pManager = manager; }
    MenuManager* GetManager() const { return m_pManager; }
    int32_t GetMode() const { return m_nMode; }
    // Null in mode 0.
    MenuImageButton* GetBuyButton(int32_t category) const;
    MenuImageButton* GetFillButton(int32_t category) const;
    MenuText* GetBuyLabel() const { return m_pBuyLabel; }
    MenuText* GetFillLabel() const { return m_pFillLabel; }
    MenuTextBox* GetTextBox() const { return m_pTextBox; }
    MenuLabel* GetCreditsLabel() const { return m_pCreditsLabel; }
    TTextureRecord* GetSliderTexture() const { return m_pTexSlider2; }
    TTextureRecord* GetLightOnTexture() const { return m_pTexLightOn; }
    TTextureRecord* GetLightOffTexture() const { return m_pTexLightOff; }
    // The textures the last Draw stamped the lights with, in the order drawn.
    const std::vector<TTextureRecord*>& GetDrawnLights() const { return m_DrawnLights; }

private:
    void DrawLights(int32_t category, PlayerInfo* player);
    void Buy(int32_t category, bool fill);

    MenuImageButton* m_pSlotButtons[3][2] = {};
    TTextureRecord* m_pTexSlider1 = nullptr;
    TTextureRecord* m_pTexSlider2 = nullptr;
    MenuQuad* m_pLightStamp = nullptr;
    MenuText* m_pFillLabel = nullptr;
    MenuText* m_pBuyLabel = nullptr;
    MenuTextBox* m_pTextBox = nullptr;
    MenuScanLines* m_pScanLines = nullptr;
    MenuLabel* m_pCreditsLabel = nullptr;
    TTextureRecord* m_pTexLightOn = nullptr;
    TTextureRecord* m_pTexLightOff = nullptr;
    MenuManager* m_pManager = nullptr;
    int32_t m_nMode;
    std::vector<TTextureRecord*> m_DrawnLights;
};

class MenuGarage : public TMenu
{
public:
    explicit MenuGarage(MenuManager* manager);
    ~MenuGarage() override;

    void Open() override;
    void Close() override;

    // The car delta places further in the garage list, wrapping at both ends.
    void StepCar(int32_t delta);
    // From the car list: ignored outside the garage and for the car already shown.
    void SelectCar(int32_t index);
    void ShowCarText();
    // The career garage (mode 0); nothing when the models exist already.
    void LoadCareerCars();
    // Every car of the database in the garage (network games and the unlock cases).
    void LoadAllCars();

    static void OnNext(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnPrev(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnCarListEntry(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    // Set by the join screen when the player joined a network game: Done then leads back to it.
    static inline bool s_bJoinedNetGame = false;

    int32_t GetCurrent() const { return m_Stand.m_nCurrent; }
    int32_t GetModelCount() const { return m_Stand.m_nModels; }
    // Null for a car not built yet or outside the array.
    GarageDisplayCar* GetModel(int32_t index) const { return m_Stand.Model(index); }
    int32_t GetMode() const { return m_nMode; }
    GarageUpgradePanel* GetPanel() const { return m_pPanel; }
    MenuScrollList* GetCarList() const { return m_pCarList; }
    MenuNode* GetModelHolder() const { return m_Stand.m_pModelHolder; }
    MenuNode* GetRoot() const { return m_pRoot; }
    MenuImageButton* GetNextButton() const { return m_pNextButton; }
    MenuImageButton* GetPrevButton() const { return m_pPrevButton; }
    MenuButton* GetPaintButton() const { return m_pPaintButton; }
    MenuButton* GetDoneButton() const { return m_pDoneButton; }
    TTextureRecord* GetEnvironmentTexture() const { return m_Stand.m_pEnvTexture; }

private:
    // Everything Open made, as Close takes it.
    void DestroyScene();

    MenuManager* m_pManager;
    MenuImageButton* m_pNextButton = nullptr;
    MenuImageButton* m_pPrevButton = nullptr;
    MenuScrollList* m_pCarList = nullptr;
    garage::CarStand m_Stand;
    MenuNode* m_pRoot = nullptr;
    GarageUpgradePanel* m_pPanel = nullptr;
    MenuButton* m_pPaintButton = nullptr;
    MenuButton* m_pDoneButton = nullptr;
    int32_t m_nMode = 0;
};

// The factory's maker of screen type 11.
MenuPage* MenuGarage_Make(MenuManager* manager);

// What the car screens share: the "enviro1" environment set and released, the frame's furniture lent
// to the screen (title bar and panel under the root, scan lines under the screen, the layer hidden)
// and given back, and the root's glide in from the left.
namespace garage
{
// The local player the manager reads; the game's when the manager has none.
PlayerInfo* LocalPlayer(const MenuManager* manager);
TTextureRecord* LoadEnvironment();
void ReleaseEnvironment(TTextureRecord* texture);
// The frame lent to a car screen as it opens: the layer hidden, the scan lines under the screen, the
// title bar under the root and the message bar under the panel, the panel under the root, and the
// title bar showing "<credits caption> : <credits>".
void BorrowFrame(MenuManager* manager, MenuPage* screen, MenuNode* root, MenuNode* panel, uint32_t credits);
// The frame pieces back under the layer node; the layer shown again when showLayer.
void ReturnFrame(MenuManager* manager, bool showLayer);
// Root at x -500, gliding to the origin; the title bar on to x 155 once it has arrived.
void SlideRootIn(MenuNode* root);
// DISPLAY_NAME + "\n" + DESCRIPTION into the panel; both title-bar labels to DISPLAY_NAME.
void ShowCarTexts(MenuManager* manager, GarageUpgradePanel* panel, const char* displayName,
                  const char* description);
// The car screen's tiled background (the menu's, behind everything else) and its two arrows, the
// previous one the next one mirrored; the callbacks' owner the screen.
void FurnishScreen(TMenu* screen, int32_t background, MenuCallback onNext, MenuCallback onPrev,
                   MenuImageButton*& next, MenuImageButton*& prev);
bool SoftwareRenderer();
// The player's shown garage car as the network car in the options, saved.
void SaveNetPlayerCar(const MenuManager* manager);
// The garage car's descriptor name at the index of the manager's local player; null for none.
const char* GarageCarName(const void* manager, int32_t index);
// Every car of the database in the local player's garage (those it has stay where they are).
void AddEveryCar(PlayerInfo* player);

// The car folder searched first while a display car is built; the menu's search put back after,
// also when the build raises.
class CarSearch
{
public:
    CarSearch();
    ~CarSearch();
    CarSearch(const CarSearch&) = delete;
    CarSearch& operator=(const CarSearch&) = delete;
};
}  // namespace garage
