/*
 * Reads a car's skins from a text asset, adds and removes them, and works out which texture names
 * to swap. Two kinds of choice are kept apart: the m_Selected flags drive GetCurrentTexturePack
 * and GetSubstitution, while m_CurrentSkin is the index that AddSkin sets and RemoveCurrentSkin
 * acts on. Record 0 is the base skin, so removal skips it.
 */
#include "library/car/TCarSkins.h"

#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"

#include <utility>

namespace
{
// Four tokens a skin, each at least a byte of the text.
constexpr int32_t SKIN_TOKENS = 4;
}  // namespace

int32_t TCarSkinList::LoadSkins(const char* assetName)
{
    const char* name = assetName ? assetName : "";
    if (s_pBeforeLoad != nullptr)
        s_pBeforeLoad(name);
    const TBuffer text = GetAsset(name);
    TLex lex(text);
    const int32_t count = lex.GetInt();
    // Without the base skin there is nothing to show or to derive new skins from.
    if (count < 1 || int64_t(count) * SKIN_TOKENS > lex.BytesLeft())
        dbg_ThrowError("Error in skin list: %s\n %d is not a valid number of skins", name, count);
    // Filled aside and moved in at the end, so an exception part way leaves the old list whole.
    std::vector<TCarSkin> skins(static_cast<size_t>(count));
    for (TCarSkin& skin : skins)
    {
        skin.m_Texture = lex.GetString();
        skin.m_DamagedTexture = lex.GetString();
        skin.m_Selected = lex.GetInt();
        skin.m_DisplayName = lex.GetString();
    }
    m_Skins = std::move(skins);
    m_CurrentSkin = 0;
    return Count();
}

const TCarSkin& TCarSkinList::GetCurrentTexturePack() const
{
    for (const TCarSkin& skin : m_Skins)
    {
        if (skin.m_Selected != 0)
            return skin;
    }
    // On an empty list at() throws std::out_of_range.
    return m_Skins.at(0);
}

int32_t TCarSkinList::AddSkin(const char* prefix, const char* displayName)
{
    const TString base = TString(prefix ? prefix : "") + "_" + TString(displayName ? displayName : "");
    TCarSkin skin;
    // Prefix "A" and name "B" give "A_B_N" and "A_B_D". The flag stays 0, so GetSubstitution
    // passes over the new skin until SetSelected marks it.
    skin.m_Texture = base + "_N";
    const bool noDamaged = !m_Skins.empty() && m_Skins[0].m_DamagedTexture == "NONE";
    skin.m_DamagedTexture = noDamaged ? TString("NONE") : base + "_D";
    skin.m_DisplayName = displayName ? displayName : "";
    m_Skins.push_back(skin);
    m_CurrentSkin = Count() - 1;
    return Count();
}

int32_t TCarSkinList::RemoveCurrentSkin()
{
    if (m_CurrentSkin != 0 && m_CurrentSkin < Count())
    {
        m_Skins.erase(m_Skins.begin() + m_CurrentSkin);
        // The index now names the skin that followed; removing index 3 of four falls back to the
        // base.
        if (m_CurrentSkin >= Count())
            m_CurrentSkin = 0;
    }
    return m_CurrentSkin;
}

TCarSkinSubstitution TCarSkinList::GetSubstitution() const
{
    TCarSkinSubstitution out;
    if (Count() < 2 || m_Skins[0].m_Selected != 0)
        return out;
    for (int32_t i = 1; i < Count(); ++i)
    {
        const TCarSkin& selected = m_Skins[size_t(i)];
        if (selected.m_Selected == 0)
            continue;
        out.m_Old1 = m_Skins[0].m_Texture;
        out.m_New1 = selected.m_Texture;
        if (selected.m_DamagedTexture != "NONE")
        {
            out.m_Old2 = m_Skins[0].m_DamagedTexture;
            out.m_New2 = selected.m_DamagedTexture;
        }
        break;
    }
    return out;
}
