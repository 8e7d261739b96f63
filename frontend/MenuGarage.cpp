/*
 * Shows the player's cars one at a time on a stand, beside a list of their names and a panel where
 * upgrade slots are bought and filled. Opening the screen builds a root node, panel, list and
 * stand, hangs the menu's shared title bar, message bar and scan lines among them, and then loads
 * the cars; closing saves the network car, gives the shared pieces back and deletes the rest. A
 * place on the stand has the same index as the car in the player's garage, and StepCar moves both
 * together for the arrows and the list alike. Models are built when first shown and kept until the
 * places are remade.
 */
#include "frontend/MenuGarage.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Network/NetManager.h"
#include "frontend/GarageDisplayCar.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuScrollList.h"
#include "frontend/menu/MenuText.h"
#include "frontend/menu/MenuTextBox.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/TRender.h"
#include "library/render/api/TRenderProfile.h"
#include "platform/sys/SysText.h"

namespace
{
using screens::MiscText;

constexpr const char* ARROW_OFF = "garage_button_off";
constexpr const char* ARROW_ON = "garage_button_on";
constexpr const char* ARROW_OVER = "garage_button_over";
// Button positions are multiplied by the screen scale where they are used, while widths and
// heights are handed over unscaled.
constexpr float ARROW_SIZE = 32.0f;
constexpr float NEXT_X = 600.0f;
constexpr float PREV_X = 220.0f;
constexpr float ARROW_Y = 200.0f;
constexpr int32_t GARAGE_BACKGROUND = 9;
constexpr float TEXT_BUTTON_X = 496.0f;
constexpr float GERMAN_SHIFT = -24.0f;
constexpr float PAINT_Y = 90.0f;
constexpr float DONE_Y = 50.0f;
constexpr float TEXT_BUTTON_W = 96.0f;
constexpr float TEXT_BUTTON_H = 32.0f;
constexpr int32_t BUTTON_FONT = 4;
constexpr float CAR_LIST_X = 232.0f;
constexpr float CAR_LIST_Y = 55.0f;
constexpr float CAR_LIST_W = 228.0f;
constexpr float CAR_LIST_H = 96.0f;
constexpr float TITLE_X = 85.0f;
constexpr float TITLE_ON_X = 155.0f;
constexpr float ROOT_START_X = -500.0f;
constexpr float ROOT_SPEED = 1000.0f;
constexpr float ROOT_Z = 2.0f;
constexpr float TITLE_SPEED = 200.0f;
constexpr float FADE_RATE = 0.05f;
constexpr int32_t DIALOG_OK_CANCEL = 12;
// Buy spends credits only when the dialog returns exactly this value.
constexpr int32_t DIALOG_OK = 4;

// Panel layout, menu units.
constexpr float PANEL_SIZE = 256.0f;
constexpr float SLOT_BUY_X = 145.0f;
constexpr float SLOT_FILL_X = 177.0f;
constexpr float SLOT_TOP_Y = 182.0f;
// Rows go down as the category index rises: y is 182 for category 0, 118 for 1 and 54 for 2.
constexpr float SLOT_ROW_STEP = 64.0f;
constexpr float SLOT_LABEL_Y = 212.0f;
constexpr float SLOT_BUTTON_SIZE = 32.0f;
constexpr float LIGHT_W = 16.0f;
constexpr float LIGHT_H = 8.0f;
constexpr float LIGHT_Z = 0.5f;
constexpr float LIGHT_COLUMN_STEP = 13.0f;
constexpr float LIGHT_ROW_STEP = 5.0f;
constexpr float LIGHT_START_DY = 47.0f;
constexpr int32_t LIGHTS_PER_COLUMN = 5;
constexpr float SLIDER1_Y = 224.0f;
constexpr float TEXT_BOX_X = 45.0f;
constexpr float TEXT_BOX_Y = 235.0f;
constexpr float TEXT_BOX_W = 160.0f;
constexpr float TEXT_BOX_H = 128.0f;
constexpr int32_t TEXT_BOX_CAPACITY = 1024;
constexpr uint32_t TEXT_BOX_OPTIONS = 12;
// The slot buttons, their labels and the credits stand a unit in front of the panel's image (a larger z is nearer).
constexpr float PANEL_FRONT_Z = 1.0f;
constexpr float CREDITS_X = 30.0f;
constexpr float CREDITS_Y = 412.0f;

// Indexed by upgrade category, so the order has to follow the UPGRADE_ values.
const char* const kCategoryKeys[UPGRADE_CATEGORY_COUNT] = {"STR_Armour", "STR_Power", "STR_Offensive"};

using garage::CarSearch;
using garage::SoftwareRenderer;

// Gives null when there is no renderer, so callers must be ready to hold a null record.
TTextureRecord* LoadTexture(const char* name)
{
    return g_pRender != nullptr ? g_pRender->LoadTexture(name) : nullptr;
}

// Takes the pointer by reference and nulls it, so a second release of the same member does
// nothing.
void ReleaseTexture(TTextureRecord*& texture)
{
    if (texture != nullptr && g_pRender != nullptr)
        g_pRender->ReleaseTexture(texture);
    texture = nullptr;
}

CarInfo* FindCarByDescriptor(const char* name)
{
    return g_pBleakDB != nullptr && name != nullptr ? g_pBleakDB->FindCar(name, false) : nullptr;
}

// The pointer returned leads into the garage entry's own string; copy the text before changing the
// garage.
const char* GarageName(const PlayerInfo* player, int32_t index)
{
    const GarageCar* car = player != nullptr ? player->GetGarageCar(index) : nullptr;
    return car != nullptr ? car->m_Name.c_str() : nullptr;
}

// The lower-cased text, or empty for one too long for the 512-character buffers it is compared in.
std::string LowerBounded(const char* text)
{
    std::string out = text != nullptr ? text : "";
    // The longest text kept has 511 characters; one of 512 already comes back empty.
    if (out.size() >= 512)
        return {};
    // The cast matters: std::tolower is undefined for a negative char, which letters outside ASCII
    // can be.
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool NetGameActive()
{
    return g_pNetManager != nullptr && g_pNetManager->IsActive();
}

// Only the variable's presence counts; setting it to 0 unlocks just as well.
bool UnlockPresent()
{
    return std::getenv(MENU_UNLOCK_VARIABLE) != nullptr;
}

// Called when the root's glide from SlideRootIn ends; it snaps the root into place and starts a
// second glide for the title.
void OnRootArrived(MenuNode* root)
{
    if (root == nullptr)
        return;
    // The glide's time-out falls on a frame, a little of a frame's braking from the target: the panel
    // and its buttons belong exactly at the origin, whole pixels for their hit rectangles.
    root->SetPosition(0.0f, 0.0f, ROOT_Z);
    MenuNode* title = root->GetFirstChild();
    if (title == nullptr)
        return;
    // Only x changes, from 85 to 155 before scaling; y and z are read back so the move leaves them
    // as they are.
    Vec3 p;
    title->GetPosition(&p);
    MoveNodeTo(title, Vec3{TITLE_ON_X * GetScreenScaleX(), p.y, p.z}, TITLE_SPEED, 0.0f, 0.0f, nullptr);
}
}  // namespace

// --- what the car screens share ------------------------------------------------------------------

namespace garage
{
// Saves the asset search state and points it at the car folder for as long as the object lives.
// Scopes may nest: LoadAllCars holds one while BuildCar opens another, and each destructor pops
// its own.
CarSearch::CarSearch()
{
    if (g_pAssetMgr != nullptr)
    {
        g_pAssetMgr->PushSearchState();
        g_pAssetMgr->StartSearchingAt("assets\\cars", false);
    }
}

CarSearch::~CarSearch()
{
    if (g_pAssetMgr != nullptr)
        g_pAssetMgr->PopSearchState();
}

// Builds an empty stand under the screen; places and cars follow through MakePlaces and BuildCar.
// Whatever a former opening left is destroyed first, so opening twice does not leak.
void CarStand::Open(MenuNode* screen)
{
    Destroy();
    m_pEnvTexture = LoadEnvironment();
    m_pModelHolder = new MenuNode(MENUNODE_KIND_PLAIN);
    m_pCamera = new MenuCamera();
    m_pModelEnd = new MenuCameraEnd();
    screen->AddChild(m_pModelHolder);
    m_pModelHolder->RotateX(GARAGE_HOLDER_TILT);
    m_pModelHolder->SetPosition(GARAGE_HOLDER_POSITION);
    // The camera goes in first and the end node last. BuildCar inserts its models just before the
    // end node, which keeps them between the two.
    m_pModelHolder->AddChild(m_pCamera);
    m_pModelHolder->AddChild(m_pModelEnd);
}

// Null means either an index out of range or a place whose car has not been built yet.
GarageDisplayCar* CarStand::Model(int32_t index) const
{
    return m_ppModels != nullptr && index >= 0 && index < m_nModels ? m_ppModels[index] : nullptr;
}

// Drops the old models and makes empty places. The current index is left alone, so the caller has
// to set it afterwards.
void CarStand::MakePlaces(int32_t count)
{
    FreeModels();
    m_nModels = count > 0 ? count : 0;
    // At least one element is allocated, so the array is non-null even with no cars;
    // LoadCareerCars takes non-null to mean already loaded. The trailing parentheses set every
    // place to null.
    m_ppModels = new GarageDisplayCar*[size_t(m_nModels > 0 ? m_nModels : 1)]();
}

// Fills one place, and does nothing when the place is taken or the database does not know the
// descriptor. Such a place stays null and the stand shows no car there.
void CarStand::BuildCar(int32_t index, const char* descriptorName)
{
    if (m_ppModels == nullptr || index < 0 || index >= m_nModels || m_ppModels[index] != nullptr ||
        m_pModelHolder == nullptr || FindCarByDescriptor(descriptorName) == nullptr)
        return;
    const CarSearch search;
    auto* car = new GarageDisplayCar(descriptorName);
    m_ppModels[index] = car;
    m_pModelHolder->InsertChildBefore(car, m_pModelEnd);
}

// Moves the stand by delta places, wrapping at both ends: the shown car is faded out or hidden,
// then ShowCurrent brings in the new one, building it if needed.
void CarStand::Step(int32_t delta, float fadeRate, DescriptorOf descriptorOf, const void* owner)
{
    if (m_nModels <= 0)
        return;
    Mat34 matrix{};
    bool haveMatrix = false;
    if (GarageDisplayCar* shown = Model(m_nCurrent))
    {
        // The software renderer draws no fades.
        if (SoftwareRenderer())
        {
            shown->ClearFlags(MENUNODE_DRAW);
        }
        else
        {
            // The draw flag stays set here, since the car must still be drawn while its alpha
            // falls to 0.
            shown->m_fTargetAlpha = 0.0f;
            shown->m_fFadeRate = fadeRate;
        }
        // The outgoing car's matrix is handed to the incoming one, so the new car stands turned
        // the same way.
        shown->GetDrawMatrix(&matrix);
        haveMatrix = true;
    }
    // The remainder is smaller than the car count in either direction, so one correction is enough
    // while the current index is in range. With 5 cars, place 0 and delta -1 gives -1, then 4;
    // place 3 and delta 4 gives 7, then 2.
    int32_t index = m_nCurrent + delta % m_nModels;
    if (index < 0)
        index += m_nModels;
    else if (index >= m_nModels)
        index -= m_nModels;
    m_nCurrent = index;
    ShowCurrent(fadeRate, descriptorOf, owner, haveMatrix ? &matrix : nullptr);
}

// Draws the current place's car, building it on first use through descriptorOf, the caller's way
// of naming the car at an index. A null matrix leaves the model's own orientation.
void CarStand::ShowCurrent(float fadeRate, DescriptorOf descriptorOf, const void* owner, const Mat34* turned)
{
    if (GarageDisplayCar* model = Model(m_nCurrent))
        model->SetFlags(MENUNODE_DRAW);
    else
        BuildCar(m_nCurrent, descriptorOf(owner, m_nCurrent));
    // Looked up again because BuildCar may have left the place empty.
    GarageDisplayCar* model = Model(m_nCurrent);
    if (model == nullptr)
        return;
    // With a single car, Step lands on the model it has just set to fade out; this target replaces
    // that 0.
    model->m_fTargetAlpha = 1.0f;
    model->m_fFadeRate = fadeRate;
    if (turned != nullptr)
        model->SetMatrix(*turned);
}

// Deletes the shown car and closes the gap, so the index now names the car that followed. Of three
// places, removing 1 leaves the index at 1, now the former place 2; removing 2 sends it back to 0.
// The caller has to keep its own list of cars in step.
void CarStand::RemoveCurrent()
{
    if (m_ppModels == nullptr || m_nCurrent < 0 || m_nCurrent >= m_nModels)
        return;
    delete m_ppModels[m_nCurrent];
    for (int32_t i = m_nCurrent; i + 1 < m_nModels; ++i)
        m_ppModels[i] = m_ppModels[i + 1];
    --m_nModels;
    // The last pointer was copied one place down, so its old slot is cleared to leave a single
    // owner.
    m_ppModels[m_nModels] = nullptr;
    if (m_nCurrent == m_nModels)
        m_nCurrent = 0;
}

// Leaves the array null, which is the state LoadCareerCars reads as not yet loaded.
void CarStand::FreeModels()
{
    if (m_ppModels != nullptr)
    {
        for (int32_t i = 0; i < m_nModels; ++i)
            delete m_ppModels[i];
        delete[] m_ppModels;
    }
    m_ppModels = nullptr;
    m_nModels = 0;
}

// Takes the holder off the screen, then deletes what hangs under it before the holder itself.
// Every pointer ends up null, so repeated calls, as from Close and later the destructor, have
// nothing left to do.
void CarStand::Destroy()
{
    if (m_pModelHolder != nullptr)
        m_pModelHolder->Detach();
    FreeModels();
    delete m_pModelEnd;
    delete m_pCamera;
    delete m_pModelHolder;
    m_pModelEnd = nullptr;
    m_pCamera = nullptr;
    m_pModelHolder = nullptr;
    if (m_pEnvTexture != nullptr)
        ReleaseEnvironment(m_pEnvTexture);
    m_pEnvTexture = nullptr;
}

// Names cars for CarStand::Step; the untyped owner has to be a MenuManager.
const char* GarageCarName(const void* manager, int32_t index)
{
    return GarageName(LocalPlayer(static_cast<const MenuManager*>(manager)), index);
}

// The garage is changed in place, so a count taken before the call has to be read again.
void AddEveryCar(PlayerInfo* player)
{
    if (player == nullptr || g_pBleakDB == nullptr)
        return;
    for (void* p : g_pBleakDB->m_Cars)
        player->AddCarToGarage(static_cast<CarInfo*>(p)->m_Descriptor.c_str());
}

// Goes from the player's garage index to a descriptor, and from there to the database entry.
// LoadAllCars later searches the descriptor names for the text stored here.
void SaveNetPlayerCar(const MenuManager* manager)
{
    GameOptions* options = screens::Options();
    if (options == nullptr)
        return;
    PlayerInfo* player = LocalPlayer(manager);
    // The shown car's own NAME, which the network screens look the car up by.
    const CarInfo* info = FindCarByDescriptor(GarageName(player, player != nullptr ? player->m_iGarageIndex : -1));
    // A car the database does not know is stored as an empty name, and the options are saved
    // either way.
    options->m_NetPlayerCar = info != nullptr ? info->m_Name.c_str() : "";
    options->Save();
}

bool SoftwareRenderer()
{
    return g_pRenderProfile != nullptr && g_pRenderProfile->GetCurrentAPI() == int32_t(RENDER_API_SOFTWARE);
}

// Prefers the manager's player and falls back to the game's global one, so it also works with a
// null manager. Both may be missing, and callers check for null.
PlayerInfo* LocalPlayer(const MenuManager* manager)
{
    PlayerInfo* player = manager != nullptr ? manager->GetLocalPlayer() : nullptr;
    return player != nullptr ? player : kzGame::s_pLocalPlayer;
}

// The renderer is given the result even if loading failed, which then sets a null environment. The
// caller keeps the record and returns it through ReleaseEnvironment.
TTextureRecord* LoadEnvironment()
{
    TTextureRecord* texture = LoadTexture(GARAGE_ENVIRONMENT_TEXTURE);
    if (g_pRender != nullptr)
        g_pRender->SetEnvironmentTexture(texture);
    return texture;
}

void ReleaseEnvironment(TTextureRecord* texture)
{
    if (g_pRender == nullptr)
        return;
    // Unset before the release, so the renderer is not left pointing at a texture it has given up.
    g_pRender->SetEnvironmentTexture(nullptr);
    if (texture != nullptr)
        g_pRender->ReleaseTexture(texture);
}

// Moves the manager's shared frame pieces into the screen: scan lines under the screen itself,
// title under the root, message bar under the panel. The emptied layer is hidden. The pieces still
// belong to the manager, and ReturnFrame has to take them back.
void BorrowFrame(MenuManager* manager, MenuPage* screen, MenuNode* root, MenuNode* panel, uint32_t credits)
{
    if (manager == nullptr)
        return;
    if (MenuNode* layer = manager->GetFrameBackground())
        layer->SetFlags(MENUNODE_HIDDEN);
    if (MenuScanLines* scan = manager->GetScanLines())
    {
        scan->Detach();
        screen->AddChild(scan);
        scan->SetZ(1.0f);
    }
    MenuTitleBar* title = manager->GetTitleBar();
    if (title != nullptr)
    {
        title->Detach();
        // Has to come before the panel is added below, because OnRootArrived takes the root's
        // first child for the title.
        root->AddChild(title);
    }
    if (MenuMessageBar* bar = manager->GetMessageBar())
    {
        bar->Detach();
        panel->AddChild(bar);
    }
    root->AddChild(panel);
    if (title != nullptr)
    {
        // This caption stands only until ShowCarTexts puts the car's name in the title.
        const TString caption = MiscText("STR_CreditsCOLONNumber");
        title->GetTitleLabel()->Printf("%s : %d", caption.GetText(), int32_t(credits));
        title->GetSmallLabel()->Printf("%s : %d", caption.GetText(), int32_t(credits));
        title->UseTitleFont();
        title->SetX(TITLE_X * GetScreenScaleX());
        title->SetZ(-1.0f);
        title->ClearFlags(MENUNODE_HIDDEN);
    }
}

// Undoes BorrowFrame, setting the title and scan lines to the depths they have on the layer. With
// showLayer false the layer stays hidden, as BorrowFrame left it.
void ReturnFrame(MenuManager* manager, bool showLayer)
{
    if (manager == nullptr)
        return;
    MenuNode* layer = manager->GetFrameBackground();
    if (layer == nullptr)
        return;
    if (MenuTitleBar* title = manager->GetTitleBar())
    {
        title->Detach();
        layer->AddChild(title);
        title->SetZ(1.0f);
    }
    if (MenuMessageBar* bar = manager->GetMessageBar())
    {
        bar->Detach();
        layer->AddChild(bar);
    }
    if (MenuScanLines* scan = manager->GetScanLines())
    {
        scan->Detach();
        layer->AddChild(scan);
        scan->SetZ(-1.0f);
    }
    if (showLayer)
        layer->ClearFlags(MENUNODE_HIDDEN);
}

// Starts the root 500 scaled units to the left and lets it glide to x 0. This replaces the
// position Open gave it.
void SlideRootIn(MenuNode* root)
{
    root->SetPosition(ROOT_START_X * GetScreenScaleX(), 0.0f, ROOT_Z);
    MoveNodeTo(root, Vec3{0.0f, 0.0f, ROOT_Z}, ROOT_SPEED, 0.0f, 0.0f, OnRootArrived);
}

void ShowCarTexts(MenuManager* manager, GarageUpgradePanel* panel, const char* displayName, const char* description)
{
    // The name takes the first line and the description follows. A null becomes empty text, since
    // a std::string cannot be built from a null pointer.
    std::string text = displayName != nullptr ? displayName : "";
    text += "\n";
    text += description != nullptr ? description : "";
    if (panel != nullptr)
        panel->SetText(text.c_str());
    MenuTitleBar* title = manager != nullptr ? manager->GetTitleBar() : nullptr;
    if (title == nullptr)
        return;
    title->GetTitleLabel()->SetText(displayName, 0.0f, MENUTYPEWRITER_DELAY_STEP);
    title->GetSmallLabel()->SetText(displayName, 0.0f, MENUTYPEWRITER_DELAY_STEP);
    title->UseTitleFont();
}

// Makes the two arrows and borrows a shared tiled background. The arrows come back through the
// reference parameters and are the caller's to delete; the background is not.
void FurnishScreen(TMenu* screen, int32_t background, MenuCallback onNext, MenuCallback onPrev,
                   MenuImageButton*& next, MenuImageButton*& prev)
{
    const auto arrow = [screen](float x, MenuCallback fn) {
        auto* button = new MenuImageButton(x * GetScreenScaleX(), ARROW_Y * GetScreenScaleY(), ARROW_SIZE, ARROW_SIZE, fn);
        button->SetTextures(ARROW_OFF, ARROW_ON, ARROW_OVER);
        // The constructor was given only the function; this call adds the screen as the owner the
        // callback receives.
        button->SetCallback(fn, screen, 0);
        return button;
    };
    next = arrow(NEXT_X, onNext);
    prev = arrow(PREV_X, onPrev);
    // Both arrows use the same textures, so the left one is mirrored.
    prev->GetQuad().FlipHorizontal();
    if (MenuTiledBackground* tiles = GetMenuBackground(background))
    {
        screen->AddChild(tiles);
        tiles->SetZ(GARAGE_BACKGROUND_Z);
    }
    screen->AddChild(next);
    screen->AddChild(prev);
}
}  // namespace garage

// --- the slot lights -----------------------------------------------------------------------------

std::vector<GarageSlotLight> GarageSlotLights(int32_t maxSlots, int32_t bought, int32_t filled, float x0, float y0)
{
    (void)maxSlots;  // unbought slots up to the maximum are not drawn
    // Lights run down a column of five, then start at the top of the next column to the right.
    // With 7 bought, 3 filled and the origin at 0, five stand at x 13 with y 47, 42, 37, 32 and
    // 27, and two at x 26 with y 47 and 42; the first three are lit.
    std::vector<GarageSlotLight> lights;
    if (bought < 1)
        return lights;
    bool lit = filled > 0;
    float x = x0 + LIGHT_COLUMN_STEP;
    float y = y0 + LIGHT_START_DY;
    for (int32_t i = 0; i < bought; ++i)
    {
        lights.push_back({x, y, lit});
        // Switches off after the last filled slot. With filled at or above bought this changes
        // nothing that is drawn, and all lights stay lit.
        if (i + 1 == filled)
            lit = false;
        if ((i + 1) % LIGHTS_PER_COLUMN != 0)
        {
            y -= LIGHT_ROW_STEP;
        }
        else
        {
            x += LIGHT_COLUMN_STEP;
            y = y0 + LIGHT_START_DY;
        }
    }
    return lights;
}

// --- the upgrade panel ---------------------------------------------------------------------------

GarageUpgradePanel::GarageUpgradePanel(int32_t mode) : MenuImage(PANEL_SIZE, PANEL_SIZE, nullptr), m_nMode(mode)
{
    const int32_t country = screens::Country();
    // Countries 2 to 5 get no Buy and Fill captions here, and the switch below gives each its own
    // slider texture. A new country may need a change in both places.
    const bool translated = country >= 2 && country <= 5;
    const float X = GetScreenScaleX();
    const float Y = GetScreenScaleY();
    // Other modes get no slot buttons or captions, only the images, lights and texts.
    if (mode == 1)
    {
        for (int32_t i = 0; i < UPGRADE_CATEGORY_COUNT; ++i)
        {
            const float y = SLOT_TOP_Y - SLOT_ROW_STEP * float(i);
            // Column 0 buys and column 1 fills; GetBuyButton and GetFillButton rely on that order.
            const struct
            {
                float x;
                MenuCallback fn;
            } kinds[2] = {{SLOT_BUY_X, OnBuySlot}, {SLOT_FILL_X, OnFillSlot}};
            for (int32_t k = 0; k < 2; ++k)
            {
                auto* button = new MenuImageButton(kinds[k].x * X, y * Y, SLOT_BUTTON_SIZE, SLOT_BUTTON_SIZE, kinds[k].fn);
                button->SetTextures("slot_button_off", "slot_button_on", "slot_button_over");
                // The category travels as the user value, which is how the static callbacks know
                // which row was pressed.
                button->SetCallback(kinds[k].fn, this, i);
                button->SetZ(PANEL_FRONT_Z);
                AddChild(button);
                m_pSlotButtons[i][k] = button;
            }
        }
        if (!translated)
        {
            m_pBuyLabel = new MenuText(MiscText("STR_Buy").GetText(), GetMenuFont(BUTTON_FONT));
            m_pBuyLabel->SetPosition(SLOT_BUY_X * X, SLOT_LABEL_Y * Y, PANEL_FRONT_Z);
            AddChild(m_pBuyLabel);
            m_pFillLabel = new MenuText(MiscText("STR_Fill").GetText(), GetMenuFont(BUTTON_FONT));
            m_pFillLabel->SetPosition(SLOT_FILL_X * X, SLOT_LABEL_Y * Y, PANEL_FRONT_Z);
            AddChild(m_pFillLabel);
            // Captions only: where a large font reaches down over the buttons, the click is theirs.
            m_pBuyLabel->ClearFlags(MENUNODE_TARGET);
            m_pFillLabel->ClearFlags(MENUNODE_TARGET);
        }
    }
    m_pTexSlider1 = LoadTexture("garage_slider1");
    const char* slider = "garage_slider2";
    switch (country)
    {
    case 2: slider = "garage_slider2_FRE"; break;
    case 3: slider = "garage_slider2_GER"; break;
    case 4: slider = "garage_slider2_IT"; break;
    case 5: slider = "garage_slider2_SP"; break;
    default: break;
    }
    m_pTexSlider2 = LoadTexture(slider);
    m_pTexLightOn = LoadTexture("red_light");
    m_pTexLightOff = LoadTexture("redlight_off");
    // One quad serves for every light: DrawLights changes its texture and position and draws it
    // again.
    m_pLightStamp = new MenuQuad(nullptr, LIGHT_W, LIGHT_H, false);
    m_pLightStamp->SetTextureHandle(m_pTexLightOn);

    m_pTextBox = new MenuTextBox(TEXT_BOX_X, TEXT_BOX_Y, TEXT_BOX_W, TEXT_BOX_H, TEXT_BOX_CAPACITY, 0, TEXT_BOX_OPTIONS);
    AddChild(m_pTextBox);
    m_pScanLines = new MenuScanLines(TEXT_BOX_W, TEXT_BOX_H);
    m_pTextBox->AddChild(m_pScanLines);

    m_pCreditsLabel = new MenuLabel(MiscText("STR_Credits").GetText(), GetMenuFont(0), CREDITS_X * X, CREDITS_Y * Y,
                                    PANEL_FRONT_Z);
    AddChild(m_pCreditsLabel);
}

// The panel deletes the widgets it made, with the scan lines going before the text box that holds
// them. The captions may be null, which delete accepts.
GarageUpgradePanel::~GarageUpgradePanel()
{
    for (auto& row : m_pSlotButtons)
        for (MenuImageButton*& button : row)
        {
            delete button;
            button = nullptr;
        }
    delete m_pBuyLabel;
    delete m_pFillLabel;
    delete m_pScanLines;
    delete m_pTextBox;
    delete m_pCreditsLabel;
    delete m_pLightStamp;
    ReleaseTexture(m_pTexSlider1);
    ReleaseTexture(m_pTexSlider2);
    ReleaseTexture(m_pTexLightOn);
    ReleaseTexture(m_pTexLightOff);
}

// Null for a category out of range, and when the panel's mode gave it no slot buttons.
MenuImageButton* GarageUpgradePanel::GetBuyButton(int32_t category) const
{
    return category >= 0 && category < UPGRADE_CATEGORY_COUNT ? m_pSlotButtons[category][0] : nullptr;
}

MenuImageButton* GarageUpgradePanel::GetFillButton(int32_t category) const
{
    return category >= 0 && category < UPGRADE_CATEGORY_COUNT ? m_pSlotButtons[category][1] : nullptr;
}

void GarageUpgradePanel::SetText(const char* text)
{
    m_pTextBox->SetText(text, false);
}

void GarageUpgradePanel::ShowCredits(uint32_t credits)
{
    // Through a float and back, as the label has always shown it.
    const float amount = float(credits);
    // A float holds whole numbers exactly only up to 16777216, so larger amounts can show rounded:
    // 16777217 appears as 16777216.
    m_pCreditsLabel->Printf("$ %d", int32_t(amount));
}

// Draws the panel's single quad twice, with the second image 224 units above the first, and then
// the lights over them. Without a player the images are drawn alone.
void GarageUpgradePanel::Draw()
{
    m_DrawnLights.clear();
    m_Quad.SetTextureHandle(m_pTexSlider2);
    m_Quad.SetPosition(Vec3{0.0f, 0.0f, 0.0f}, false);
    m_Quad.Draw();
    m_Quad.SetTextureHandle(m_pTexSlider1);
    m_Quad.SetPosition(Vec3{0.0f, SLIDER1_Y, 0.0f}, false);
    m_Quad.Draw();
    // Puts the shared quad back at the origin after the raised second image.
    m_Quad.SetPosition(Vec3{0.0f, 0.0f, 0.0f}, false);
    PlayerInfo* player = garage::LocalPlayer(m_pManager);
    if (player == nullptr)
        return;
    // This order is also the order in which m_DrawnLights records the textures: offensive, power,
    // armour.
    for (int32_t category : {UPGRADE_OFFENSIVE, UPGRADE_POWER, UPGRADE_ARMOUR})
        DrawLights(category, player);
}

// The levels are read from the player at every draw, so a purchase shows in the lights without any
// refresh call.
void GarageUpgradePanel::DrawLights(int32_t category, PlayerInfo* player)
{
    int32_t maxSlots = 0, bought = 0, filled = 0;
    player->GetUpgradeLevels(category, &maxSlots, &bought, &filled);
    for (const GarageSlotLight& light :
         GarageSlotLights(maxSlots, bought, filled, GARAGE_LIGHTS_X, GARAGE_LIGHTS_Y[category]))
    {
        TTextureRecord* texture = light.lit ? m_pTexLightOn : m_pTexLightOff;
        m_pLightStamp->SetTextureHandle(texture);
        m_pLightStamp->SetPosition(Vec3{light.x, light.y, LIGHT_Z}, false);
        m_pLightStamp->Draw();
        // Keeps the texture of each light drawn in this pass; Draw empties the list at its start.
        m_DrawnLights.push_back(texture);
    }
}

// Reacts to clicks only, ignoring the control's other events.
void GarageUpgradePanel::OnBuySlot(void* owner, intptr_t user, MenuControl*, int32_t event)
{
    if (event == MENU_EVENT_CLICK && owner != nullptr)
        static_cast<GarageUpgradePanel*>(owner)->Buy(int32_t(user), false);
}

void GarageUpgradePanel::OnFillSlot(void* owner, intptr_t user, MenuControl*, int32_t event)
{
    if (event == MENU_EVENT_CLICK && owner != nullptr)
        static_cast<GarageUpgradePanel*>(owner)->Buy(int32_t(user), true);
}

// Names the slot and its cost in a modal dialog and spends only after OK. The player object makes
// the purchase and returns a code: 0 refreshes the credits label, and anything else produces two
// messages and leaves the label as it was.
void GarageUpgradePanel::Buy(int32_t category, bool fill)
{
    PlayerInfo* player = garage::LocalPlayer(m_pManager);
    // The range check has to come before the category is used as an index into kCategoryKeys.
    if (player == nullptr || m_pManager == nullptr || category < 0 || category >= UPGRADE_CATEGORY_COUNT)
        return;
    const TString name = MiscText(kCategoryKeys[category]);
    const TString format = MiscText(fill ? "STR_SlotToFill" : "STR_SlotToBuy");
    const int32_t cost = fill ? player->GetUpgradeCost(category) : player->GetSlotCost(category);
    // The caption is a format of the string page with one %s and one %d; German puts the cost first.
    // It is cut at anything else, so that a page with another directive cannot read past the two.
    char prompt[1024];
    const std::string f = format.GetText();
    const bool costFirst = fill && screens::Country() == 3;
    int strings = 0, numbers = 0;
    bool safe = true;
    // Walks the directives in pairs, stepping over the second character so that the doubled
    // percent sign is not read as the start of another one. A width such as %5d counts as unknown
    // and rules the format out.
    for (size_t i = 0; i + 1 < f.size(); ++i)
    {
        if (f[i] != '%')
            continue;
        const char c = f[i + 1];
        if (c == '%')
            ++i;
        else if (c == 's')
            ++strings, ++i;
        else if (c == 'd')
            ++numbers, ++i;
        else
            safe = false;
    }
    // The arguments are passed by position, so the order must match as well as the number. "Buy %s
    // for %d?" has %s at 4 and %d at 11, which fits the usual order; filling in country 3 needs
    // the reverse.
    bool ordered = safe && strings == 1 && numbers == 1;
    if (ordered)
    {
        const size_t s = f.find("%s");
        const size_t d = f.find("%d");
        ordered = costFirst ? d < s : s < d;
    }
    if (ordered)
    {
        if (costFirst)
            std::snprintf(prompt, sizeof prompt, f.c_str(), cost, name.GetText());
        else
            std::snprintf(prompt, sizeof prompt, f.c_str(), name.GetText(), cost);
    }
    else
    {
        // The caption is passed here as an argument, not as the format, so any directives in it
        // are printed as plain characters.
        std::snprintf(prompt, sizeof prompt, "%s %s %d", f.c_str(), name.GetText(), cost);
    }
    if (m_pManager->ShowModalDialog(prompt, DIALOG_OK_CANCEL) != DIALOG_OK)
        return;
    const int32_t result = fill ? player->BuyUpgrade(category) : player->BuyUpgradeSlot(category);
    std::printf("garage: %s category=%d result=%d credits=%u\n", fill ? "fill" : "slot", category, result,
                player->m_uCredits);
    // Flushed at once so the line is not held back in the output buffer.
    std::fflush(stdout);
    if (result == 0)
    {
        // Only the label needs refreshing.
        ShowCredits(player->m_uCredits);
        return;
    }
    char line[512];
    // The temporary from MiscText lives until the end of this statement, long enough for the
    // pointer taken from it. A longer line is cut at 511 characters.
    std::snprintf(line, sizeof line, "%s %s %s", MiscText(fill ? "STR_FailedToFill" : "STR_FailedToBuy").GetText(),
                  name.GetText(), "slot");
    m_pManager->ShowMessage(line, true);
    // Code 1 means too little money, and 2 means no slot is left to fill or to buy; other codes
    // get the general error text.
    const char* reason = result == 1 ? "STR_NotEnoughCash"
                         : result == 2 ? (fill ? "STR_AllSlotsFilled" : "STR_AllSpareSlotsBought")
                                       : "STR_Error";
    m_pManager->ShowMessage(MiscText(reason).GetText(), true);
}

// --- the screen ----------------------------------------------------------------------------------

MenuGarage::MenuGarage(MenuManager* manager) : m_pManager(manager)
{
    m_nMode = NetGameActive() ? 1 : 0;
    garage::FurnishScreen(this, GARAGE_BACKGROUND, OnNext, OnPrev, m_pNextButton, m_pPrevButton);

    // In country 3 both text buttons start at 472 instead of 496, before scaling.
    const float offset = screens::Country() == 3 ? GERMAN_SHIFT : 0.0f;
    const float X = GetScreenScaleX();
    const float Y = GetScreenScaleY();
    m_pPaintButton = new MenuButton((TEXT_BUTTON_X + offset) * X, PAINT_Y * Y, TEXT_BUTTON_W, TEXT_BUTTON_H,
                                    MiscText("STR_Paint").GetText(), GetMenuFont(BUTTON_FONT), nullptr, 0);
    m_pPaintButton->SetCallback(MenuManager::OpenScreenCallback, manager, MENUSCREEN_PAINT);
    // AddOwned hands this button to the screen, which is why the destructor deletes only the two
    // arrows.
    AddOwned(m_pPaintButton);
    m_pDoneButton = new MenuButton((TEXT_BUTTON_X + offset) * X, DONE_Y * Y, TEXT_BUTTON_W, TEXT_BUTTON_H,
                                   MiscText("STR_Done").GetText(), GetMenuFont(BUTTON_FONT), nullptr, 0);
    // A first target only: Open binds the button again according to the mode.
    m_pDoneButton->SetCallback(MenuManager::OpenScreenCallback, manager, MENUSCREEN_RACE_SELECT);
    AddOwned(m_pDoneButton);
}

MenuGarage::~MenuGarage()
{
    DestroyScene();
    // The background is the menu's: it only loses its parent.
    delete m_pNextButton;
    delete m_pPrevButton;
}

// Builds the scene anew each time. The order counts: root, panel and list must exist before the
// frame is borrowed, and the cars load after that, because loading writes to the list, the panel
// and the borrowed title.
void MenuGarage::Open()
{
    if (m_pManager != nullptr && m_pManager->GetPointer() != nullptr)
        m_pManager->GetPointer()->ClearFlags(MENUNODE_HIDDEN);
    DestroyScene();
    m_pRoot = new MenuNode(MENUNODE_KIND_PLAIN);
    m_pPanel = new GarageUpgradePanel(1);
    m_pCarList = new MenuScrollList(GetMenuFont(0), CAR_LIST_W, CAR_LIST_H);
    AddChild(m_pCarList);
    m_Stand.Open(this);
    AddChild(m_pRoot);

    PlayerInfo* player = garage::LocalPlayer(m_pManager);
    const uint32_t credits = player != nullptr ? player->m_uCredits : 0;
    m_pRoot->SetPosition(0.0f, 0.0f, 1.0f);
    m_pCarList->SetPosition(CAR_LIST_X * GetScreenScaleX(), CAR_LIST_Y * GetScreenScaleY(), 1.0f);
    m_pPanel->SetPosition(0.0f, 0.0f, 2.0f);
    m_pPanel->ShowCredits(credits);
    // Buy returns without doing anything while the panel has no manager.
    m_pPanel->SetManager(m_pManager);

    if (pMenuScene != nullptr)
    {
        // The screen leaves its present parent and becomes the first child of the menu scene.
        Detach();
        pMenuScene->AddChildFirst(this);
    }
    garage::BorrowFrame(m_pManager, this, m_pRoot, m_pPanel, credits);

    // Asked again here because a net game may have started or ended since the screen was
    // constructed.
    m_nMode = NetGameActive() ? 1 : 0;
    // Free purchase or the unlock variable adds every car and writes the enlarged garage to file.
    // A net game also adds every car, but no garage file is written here. Otherwise only the cars
    // the player already has are listed.
    if (g_GameDataSettings.bFreePurchase || UnlockPresent())
    {
        LoadAllCars();
        if (player != nullptr)
            player->SaveGarageFile();
    }
    else if (m_nMode == 0)
    {
        LoadCareerCars();
    }
    else
    {
        LoadAllCars();
    }

    // Done returns to where the player came from: race selection outside a net game, otherwise the
    // join or the create screen.
    const intptr_t done = m_nMode == 0 ? MENUSCREEN_RACE_SELECT : s_bJoinedNetGame ? MENUSCREEN_NET_JOIN
                                                                                     : MENUSCREEN_NET_CREATE;
    m_pDoneButton->SetCallback(MenuManager::OpenScreenCallback, m_pManager, done);
    if (m_pManager != nullptr)
        m_pManager->SetPushHistory(false);
    garage::SlideRootIn(m_pRoot);
    if (m_pManager != nullptr)
        m_pManager->SetMusic(GARAGE_MUSIC);
}

void MenuGarage::LoadCareerCars()
{
    PlayerInfo* player = garage::LocalPlayer(m_pManager);
    // Existing places mean the cars are already loaded. Open destroys the stand beforehand, so
    // each opening does get its load.
    if (m_Stand.m_ppModels != nullptr || player == nullptr)
        return;
    m_Stand.MakePlaces(player->GetGarageCount());
    int32_t selected = 0;
    for (int32_t i = 0; i < m_Stand.m_nModels; ++i)
    {
        const CarInfo* info = FindCarByDescriptor(GarageName(player, i));
        if (info == nullptr)
            continue;
        m_pCarList->AddItem(info->m_DisplayName.c_str(), OnCarListEntry, this, i)->SetUserData(i);
        if (i == player->m_iGarageIndex)
        {
            selected = m_pCarList->GetCount() - 1;
            // Only the selected car is built now; the others wait until Step reaches them.
            m_Stand.BuildCar(i, GarageName(player, i));
        }
    }
    m_pCarList->Select(selected);
    m_Stand.m_nCurrent = player->m_iGarageIndex;
    ShowCarText();
}

// Adds every database car to the garage, then finds the car to show again by name, since its index
// alone is not relied on after the change.
void MenuGarage::LoadAllCars()
{
    PlayerInfo* player = garage::LocalPlayer(m_pManager);
    if (player == nullptr || g_pBleakDB == nullptr)
        return;
    const CarSearch search;
    if (player->m_iGarageIndex >= player->GetGarageCount())
        player->m_iGarageIndex = 0;
    // Copied into a string before AddEveryCar changes the garage that the pointer leads into.
    const std::string remembered = GarageName(player, player->m_iGarageIndex) != nullptr
                                       ? GarageName(player, player->m_iGarageIndex)
                                       : "";
    garage::AddEveryCar(player);

    m_Stand.MakePlaces(player->GetGarageCount());
    // A start value that no place may have, so that the check after the loop can tell that no car
    // matched.
    m_Stand.m_nCurrent = GARAGE_NO_CURRENT;
    m_pCarList->Clear();
    const bool net = m_nMode == 1;
    const GameOptions* options = screens::Options();
    const std::string wanted = LowerBounded(options != nullptr ? options->m_NetPlayerCar.c_str() : "");
    int32_t listed = 0;
    for (int32_t i = 0; i < m_Stand.m_nModels; ++i)
    {
        const char* name = GarageName(player, i);
        const CarInfo* info = FindCarByDescriptor(name);
        if (info == nullptr)
            continue;
        m_pCarList->AddItem(info->m_DisplayName.c_str(), OnCarListEntry, this, i)->SetUserData(i);
        // A net game looks for the saved name anywhere inside the descriptor; otherwise the whole
        // descriptor must equal the remembered one. Both ignore case. If several match, the last
        // one wins, as each match overwrites the index.
        const bool current = net ? LowerBounded(name).find(wanted) != std::string::npos
                                 : sys_CompareNoCase(name, remembered.c_str()) == 0;
        if (current)
        {
            player->m_iGarageIndex = i;
            m_Stand.m_nCurrent = i;
            listed = m_pCarList->GetCount() - 1;
            m_Stand.BuildCar(i, name);
        }
    }
    // No car matched, so the stand falls back to the first place.
    if (m_Stand.m_nCurrent >= m_Stand.m_nModels)
    {
        m_Stand.m_nCurrent = 0;
        listed = 0;
        m_Stand.BuildCar(0, GarageName(player, 0));
    }
    m_pCarList->Select(listed);
    ShowCarText();
}

// The common path for the arrows and the list. The stand works out the wrapped index, which is
// then copied to the list and to the player.
void MenuGarage::StepCar(int32_t delta)
{
    PlayerInfo* player = garage::LocalPlayer(m_pManager);
    if (m_Stand.m_nModels <= 0 || player == nullptr)
        return;
    m_Stand.Step(delta, FADE_RATE, garage::GarageCarName, m_pManager);
    const int32_t index = m_Stand.m_nCurrent;
    // The list holds only the cars the database knows: its line of this car, if any.
    for (int32_t line = 0; line < m_pCarList->GetCount(); ++line)
        if (m_pCarList->GetItem(line)->GetUserData() == index)
            m_pCarList->Select(line);
    // SaveNetPlayerCar reads this index when the screen closes.
    player->m_iGarageIndex = index;
    ShowCarText();
}

// Turns an absolute place into a step: from place 4, a click on 1 gives a delta of -3. A click on
// the car already shown is dropped, so it does not fade again.
void MenuGarage::SelectCar(int32_t index)
{
    if (index < 0 || index >= m_Stand.m_nModels || index == m_Stand.m_nCurrent)
        return;
    StepCar(index - m_Stand.m_nCurrent);
}

// For a car the database does not know, the former texts stay as they are.
void MenuGarage::ShowCarText()
{
    const CarInfo* info = FindCarByDescriptor(GarageName(garage::LocalPlayer(m_pManager), m_Stand.m_nCurrent));
    if (info == nullptr)
        return;
    garage::ShowCarTexts(m_pManager, m_pPanel, info->m_DisplayName.c_str(), info->m_Description.c_str());
}

// Shared by Open, Close and the destructor. The pointers are nulled at the end, so a later call
// finds nothing to delete and does not return the frame a second time.
void MenuGarage::DestroyScene()
{
    m_Stand.Destroy();
    if (m_pPanel != nullptr || m_pRoot != nullptr)
    {
        // The frame's pieces hang under the panel and the root: back to the layer before they go.
        garage::ReturnFrame(m_pManager, true);
    }
    // The panel goes before the root it hangs under.
    delete m_pPanel;
    delete m_pRoot;
    delete m_pCarList;
    m_pPanel = nullptr;
    m_pRoot = nullptr;
    m_pCarList = nullptr;
}

// The network car is saved in every mode, so a choice made outside a net game carries over to the
// next one.
void MenuGarage::Close()
{
    garage::SaveNetPlayerCar(m_pManager);
    TMenu::Close();
    DestroyScene();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
    m_nMode = 0;
}

void MenuGarage::OnNext(void* owner, intptr_t, MenuControl*, int32_t event)
{
    if (event == MENU_EVENT_CLICK && owner != nullptr)
        static_cast<MenuGarage*>(owner)->StepCar(1);
}

void MenuGarage::OnPrev(void* owner, intptr_t, MenuControl*, int32_t event)
{
    if (event == MENU_EVENT_CLICK && owner != nullptr)
        static_cast<MenuGarage*>(owner)->StepCar(-1);
}

// The user value is the garage place given to AddItem, not the line in the list.
void MenuGarage::OnCarListEntry(void* owner, intptr_t user, MenuControl*, int32_t event)
{
    if (event == MENU_EVENT_CLICK && owner != nullptr)
        static_cast<MenuGarage*>(owner)->SelectCar(int32_t(user));
}

MenuPage* MenuGarage_Make(MenuManager* manager)
{
    return new MenuGarage(manager);
}
