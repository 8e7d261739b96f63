#pragma once
// The difficulty dial of the new-game screen: three lamps choose the current difficulty level and a
// needle turns towards the chosen lamp. Making a selector sets the easiest level.
#include <cstdint>

#include "frontend/menu/MenuControl.h"

class MenuCheckbox;
class MenuImage;
class MenuImageButton;
class MenuLabel;

// The lamps' callback user values: the needle's angle for each lamp, in degrees.
enum : int32_t
{
    DIFFICULTY_LAMP_RED = 180,     // level 2
    DIFFICULTY_LAMP_YELLOW = 270,  // level 1
    DIFFICULTY_LAMP_GREEN = 360,   // level 0
};

// The needle stops within this many radians of its target.
constexpr float DIFFICULTY_NEEDLE_REST = 0.1f;
// It eases in at this share of the remaining angle per second.
constexpr float DIFFICULTY_NEEDLE_EASE = 0.8f;

// owner: the selector; user: the lamp's value. Acts on MENU_EVENT_CLICK only.
void DifficultyLampCallback(void* owner, intptr_t user, MenuControl* sender, int32_t event);

class MenuDifficultySelector : public MenuNode
{
public:
    MenuDifficultySelector();
    ~MenuDifficultySelector() override;

    void Update(float dt) override;

    float GetAngle() const { return m_fAngle; }
    float GetTargetAngle() const { return m_fTargetAngle; }
    MenuCheckbox* GetRedLamp() const { return m_pRed; }
    MenuCheckbox* GetYellowLamp() const { return m_pYellow; }
    MenuCheckbox* GetGreenLamp() const { return m_pGreen; }
    MenuImageButton* GetNeedle() const { return m_pNeedle; }
    MenuLabel* GetName(int32_t index) const;  // 0 red, 1 yellow, 2 green
    int32_t GetChosen() const { return m_iChosen; }

private:
    friend void DifficultyLampCallback(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    // The lamp of that user value lit, the other two dark.
    void LightOnly(int32_t user);

    MenuImage* m_pTitle = nullptr;
    MenuImage* m_pPanel = nullptr;
    MenuCheckbox* m_pRed = nullptr;
    MenuCheckbox* m_pYellow = nullptr;
    MenuCheckbox* m_pGreen = nullptr;
    MenuImageButton* m_pNeedle = nullptr;
    MenuLabel* m_pNames[3] = {};
    float m_fAngle;
    float m_fTargetAngle;
    // The user value of the lamp clicked last.
    int32_t m_iChosen = 0;
};
