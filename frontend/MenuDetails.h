#pragma once
// Screen type 21: traffic, animated textures, pedestrians, the radar and the automatic save. Each
// check box writes its game option at the press; nothing is saved here, the next save of the options
// by anyone carries the changes.
#include <cstdint>

#include "frontend/menu/MenuPage.h"
#include "library/foundation/TString.h"

class MenuManager;
class MenuCheckbox;
class MenuText;

constexpr float MENUDETAILS_ROW_STEP = 33.0f;
constexpr int32_t MENUDETAILS_ROWS = 5;

class MenuDetails : public TMenu
{
public:
    explicit MenuDetails(MenuManager* manager);
    ~MenuDetails() override;

    void Open() override;
    void Close() override;

    const TString& GetTitle() const { return m_Title; }
    // Rows 0-4: traffic, animated textures, pedestrians, radar, automatic save.
    MenuCheckbox* GetCheckbox(int32_t row) const;
    MenuCheckbox* GetPedestrians() const { return m_pPedestrians; }
    MenuText* GetPedestriansLabel() const { return m_pPedestriansLabel; }

private:
    struct Row
    {
        MenuCheckbox* box;
        uint8_t* option;
    };

    MenuManager* m_pManager;
    TString m_Title;
    MenuCheckbox* m_pPedestrians = nullptr;
    MenuText* m_pPedestriansLabel = nullptr;
    Row m_Rows[MENUDETAILS_ROWS] = {};
};

// The factory's maker of screen type 21.
MenuPage* MenuDetails_Make(MenuManager* manager);
