#include "frontend/menu/MenuDifficultySelector.h"

#include <cstdlib>

#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/TStringsDatabase.h"

namespace
{
constexpr float kTwoPi = 6.283185307f;
constexpr float kDegreesToRadians = 0.017453292f;

// The dial's pieces lie in layers, each over the one made before it: the title, the panel, the lamps
// and the needle. Of two quads at one depth the depth buckets draw the later first, under the
// earlier, so each layer has a depth of its own.
constexpr float kTitleZ = 1.0f;
constexpr float kPanelZ = 1.2f;
constexpr float kLampZ = 1.4f;
constexpr float kNeedleZ = 2.0f;

const char* TitleTexture()
{
    const int32_t country = g_pBleakDB && g_pBleakDB->m_pOptions ? g_pBleakDB->m_pOptions->m_iCountry : 0;
    switch (country)
    {
    case 2: return "difficulty_title_FRE";
    case 3: return "difficulty_title_GER";
    case 4: return "difficulty_title_IT";
    case 5: return "difficulty_title_SP";
    default: return "difficulty_title";
    }
}

struct Lamp
{
    float x, y;
    const char* off;
    const char* on;
    int32_t user;
    const char* nameKey;
    const char* unlockedName;
    float nameX, nameY;  // the level's name beside its lamp
};
// Red, yellow, green.
const Lamp kLamps[3] = {
    {182.0f, 57.0f, "difficulty_red_off", "difficulty_red_on", DIFFICULTY_LAMP_RED, "STR_SpeedDemon", "Bad Bleak",
     262.0f, 96.0f},
    {132.0f, 59.0f, "difficulty_yello_off", "difficulty_yello_on", DIFFICULTY_LAMP_YELLOW, "STR_BoyRacer",
     "Wally woofta", 16.0f, 56.0f},
    {134.0f, 9.0f, "difficulty_green_off", "difficulty_green_on", DIFFICULTY_LAMP_GREEN, "STR_SundayDriver",
     "Nancy boy", 16.0f, 24.0f},
};

MenuImage* MakeImage(MenuNode* parent, float width, float height, const char* texture, float x, float y, float z)
{
    auto* image = new MenuImage(width, height, texture);
    image->ClearFlags(MENUNODE_TARGET);
    image->SetPosition(x * GetScreenScaleX(), y * GetScreenScaleY(), z);
    parent->AddChild(image);
    return image;
}
}  // namespace

MenuDifficultySelector::MenuDifficultySelector()
    : MenuNode(MENUNODE_KIND_PLAIN), m_fAngle(kTwoPi), m_fTargetAngle(kTwoPi)
{
    const float sx = GetScreenScaleX(), sy = GetScreenScaleY();
    m_pTitle = MakeImage(this, 256.0f, 64.0f, TitleTexture(), 0.0f, 80.0f, kTitleZ);
    m_pPanel = MakeImage(this, 128.0f, 128.0f, "difficulty_main", 128.0f, 0.0f, kPanelZ);

    MenuCheckbox** lamps[3] = {&m_pRed, &m_pYellow, &m_pGreen};
    for (int32_t i = 0; i < 3; ++i)
    {
        const Lamp& l = kLamps[i];
        auto* lamp = new MenuCheckbox(l.x * sx, l.y * sy, 64.0f, 64.0f, nullptr);
        lamp->SetTextures(l.off, l.on, l.on);
        lamp->SetCallback(DifficultyLampCallback, this, l.user);
        lamp->SetZ(kLampZ);
        AddChild(lamp);
        *lamps[i] = lamp;
    }

    m_pNeedle = new MenuImageButton(182.0f * sx, 74.0f * sy, 64.0f, 64.0f, nullptr);
    m_pNeedle->SetTextures("difficulty_pointer", "difficulty_pointer", "difficulty_pointer");
    m_pNeedle->SetSize(55.0f, 55.0f);
    // The needle's origin is the point it turns about.
    m_pNeedle->GetQuad().SetPosition(Vec3{-34.0f, -43.0f, 0.0f}, true);
    m_pNeedle->SetZ(kNeedleZ);
    m_pNeedle->ClearFlags(MENUNODE_TARGET);
    AddChild(m_pNeedle);

    MenuFont* font = pMenuSystem ? pMenuSystem->GetMenuFont(0) : nullptr;
    const bool unlocked = std::getenv("BKN_UNLOCK") != nullptr;
    const int32_t page = unlocked ? 0 : GetMiscStrings();
    for (int32_t i = 0; i < 3; ++i)
    {
        const Lamp& l = kLamps[i];
        const TString name = unlocked ? TString(l.unlockedName) : TStringsDatabase::SetSection(page, l.nameKey);
        m_pNames[i] = new MenuLabel(name.GetText(), font, l.nameX * sx, l.nameY * sy, 1.0f);
        m_pNames[i]->ClearFlags(MENUNODE_TARGET);
        AddChild(m_pNames[i]);
    }

    DifficultyLampCallback(this, DIFFICULTY_LAMP_GREEN, nullptr, MENU_EVENT_CLICK);
}

MenuDifficultySelector::~MenuDifficultySelector()
{
    delete m_pTitle;
    delete m_pPanel;
    delete m_pRed;
    delete m_pYellow;
    delete m_pGreen;
    delete m_pNeedle;
    for (MenuLabel*& name : m_pNames)
    {
        delete name;
        name = nullptr;
    }
}

MenuLabel* MenuDifficultySelector::GetName(int32_t index) const
{
    return index >= 0 && index < 3 ? m_pNames[index] : nullptr;
}

void MenuDifficultySelector::LightOnly(int32_t user)
{
    m_iChosen = user;
    m_pRed->SetState(user == DIFFICULTY_LAMP_RED);
    m_pYellow->SetState(user == DIFFICULTY_LAMP_YELLOW);
    m_pGreen->SetState(user == DIFFICULTY_LAMP_GREEN);
}

void DifficultyLampCallback(void* owner, intptr_t user, MenuControl* /*sender*/, int32_t event)
{
    if (event != MENU_EVENT_CLICK || !owner)
        return;
    auto* self = static_cast<MenuDifficultySelector*>(owner);
    self->m_fTargetAngle = float(user) * kDegreesToRadians;
    int32_t level;
    switch (user)
    {
    case DIFFICULTY_LAMP_RED: level = 2; break;
    case DIFFICULTY_LAMP_YELLOW: level = 1; break;
    case DIFFICULTY_LAMP_GREEN: level = 0; break;
    default: return;
    }
    g_GameDataSettings.iDifficulty = level;
    // The press toggled the lamp; whatever it did, the chosen lamp ends lit and the others dark.
    self->LightOnly(int32_t(user));
}

void MenuDifficultySelector::Update(float dt)
{
    MenuNode::Update(dt);
    // A press released away from its lamp toggled it without a click: give the lamps back the level
    // they stand for, once no lamp is held down.
    if (m_iChosen != 0 && !m_pRed->TestFlags(MENUNODE_PRESSED) && !m_pYellow->TestFlags(MENUNODE_PRESSED) &&
        !m_pGreen->TestFlags(MENUNODE_PRESSED))
        LightOnly(m_iChosen);

    const float d = m_fTargetAngle - m_fAngle;
    if (d > DIFFICULTY_NEEDLE_REST || d < -DIFFICULTY_NEEDLE_REST)
    {
        const float step = d * DIFFICULTY_NEEDLE_EASE * dt;
        m_fAngle += step;
        m_pNeedle->RotateZ(step);
    }
}
