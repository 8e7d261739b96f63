#pragma once
// The skins of a car: texture sets the car can be shown in. The first record is the car's own base
// skin; the garage shows the selected one and the paint shop adds and removes the player's own.
#include <cstdint>
#include <vector>

#include "library/foundation/TString.h"

struct TCarSkin
{
    TString m_Texture;
    // "NONE" when the skin has no texture of its own for the damaged car.
    TString m_DamagedTexture;
    int32_t m_Selected = 0;
    TString m_DisplayName;
};

// The texture names the hierarchy loader swaps while it loads: each old name (matched ignoring case)
// becomes its new one; an empty pair swaps nothing.
struct TCarSkinSubstitution
{
    TString m_Old1, m_New1;
    TString m_Old2, m_New2;
};

class TCarSkinList
{
public:
    // Reads the skin list asset (count, then per skin: texture, damaged texture, selected flag,
    // display name) in place of the list; the current index goes back to 0. Returns the count. A bad
    // list is a broken installation: the fatal error names the asset.
    int32_t LoadSkins(const char* assetName);
    // Called with the asset name before every LoadSkins reads it: the game moves a damaged list of
    // the player's own aside here, so that the installed one is read instead of the fatal error.
    static inline void (*s_pBeforeLoad)(const char* assetName) = nullptr;

    // The first selected skin, the base skin when none is selected.
    const TCarSkin& GetCurrentTexturePack() const;

    // Appends prefix_name_N (and prefix_name_D, unless the base skin has no damaged texture), makes
    // it current and returns the new count.
    int32_t AddSkin(const char* prefix, const char* displayName);

    // Removes the current skin unless it is the base skin; returns the current index afterwards.
    int32_t RemoveCurrentSkin();

    // What the hierarchy swaps to show the selected skin: nothing with fewer than two skins or when
    // the base skin is selected; else the base names become those of the first selected skin after
    // it, the damaged name only when that skin has one.
    TCarSkinSubstitution GetSubstitution() const;

    // The skin the model shows; an index outside the list is ignored.
    void SetCurrentIndex(int32_t index)
    {
        if (index >= 0 && index < Count())
            m_CurrentSkin = index;
    }
    // The skin's selected (active) flag; an index outside the list is ignored.
    void SetSelected(int32_t index, int32_t selected)
    {
        if (index >= 0 && index < Count())
            m_Skins[size_t(index)].m_Selected = selected;
    }

    int32_t Count() const { return int32_t(m_Skins.size()); }
    int32_t CurrentIndex() const { return m_CurrentSkin; }
    const TCarSkin& Get(int32_t index) const { return m_Skins.at(size_t(index)); }

private:
    std::vector<TCarSkin> m_Skins;
    int32_t m_CurrentSkin = 0;
};
