/*
 * Reads, checks and writes the list of a car's texture sets, and carries out the paint shop's work
 * on those sets. Formatting and parsing mirror each other, so whatever order of fields one writes
 * the other must take. The panel methods share the car's set list, the textures on its model, the
 * display mode and the modified flag. An edit lives under the temporary texture name until
 * CommitChanges copies it into the shown set or ConfirmSaveChanges drops it, so pending edits are
 * settled before another set or mode is shown.
 */
#include "frontend/TextureSets.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "frontend/MenuGaragePaint.h"
#include "frontend/ScreenSupport.h"
#include "frontend/SkinFiles.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuScrollList.h"
#include "frontend/menu/MenuTextBox.h"
#include "library/car/TCar.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/render/TTexture.h"
#include "library/scene/THierarchy.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"

namespace
{
constexpr int32_t DIALOG_YES_NO = 3;
constexpr int32_t DIALOG_OK = 4;
constexpr int32_t ANSWER_YES = 1;
// Tokens of one set in the file: two names, the flag, the set name.
constexpr int64_t SET_TOKENS = 4;

// A null text gives an empty string. Model texture names are looked up and stored in lower case,
// so both names of a swap pass through here.
std::string Lower(const char* text)
{
    std::string out = text ? text : "";
    // The cast matters for bytes above 127: tolower is undefined for negative values, which a
    // signed char would give.
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Case is ignored because the lists spell it both ways. An empty name does not count as none.
bool IsNone(const TString& name)
{
    return strcasecmp(name.c_str(), "none") == 0;
}

// The file name without any folder the car's descriptor gave it.
std::string BaseName(const char* path)
{
    const std::string text = path ? path : "";
    // Either slash ends a folder: "cars\Demo/list.txt" gives "list.txt". A path that ends in a
    // slash gives an empty name, which WriteTextureSetFileTo refuses.
    const size_t cut = text.find_last_of("\\/");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// An empty folder gives the bare name, since a leading backslash would turn it into a path from
// the root.
std::string Join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "\\" + name;
}

// Measures the result first and then formats it, so a name of any length fits. The format must
// take exactly one string.
void AppendFormat(std::string& out, const char* format, const char* text)
{
    const int n = std::snprintf(nullptr, 0, format, text);
    if (n <= 0)
        return;
    // One character more than the text, because snprintf also writes a closing zero; the resize
    // below cuts it off again.
    std::string piece(size_t(n) + 1, '\0');
    std::snprintf(piece.data(), piece.size(), format, text);
    piece.resize(size_t(n));
    out += piece;
}

// A fixed buffer is enough for the number lines: the longest, the count line with an
// eleven-character number, comes to 37 characters.
void AppendNumber(std::string& out, const char* format, int32_t value)
{
    char piece[64];
    // snprintf returns the length it wanted, not what it wrote, so the append is held to the 63
    // characters that can be there.
    const int n = std::snprintf(piece, sizeof piece, format, value);
    if (n > 0)
        out.append(piece, size_t(n) < sizeof piece ? size_t(n) : sizeof piece - 1);
}

TTextureRecord* LoadRenderTexture(const char* name)
{
    return g_pRender != nullptr && name != nullptr ? g_pRender->LoadTexture(name) : nullptr;
}

void ReleaseRenderTexture(TTextureRecord* texture)
{
    if (texture != nullptr && g_pRender != nullptr)
        g_pRender->ReleaseTexture(texture);
}

// Without a manager the answer is 0, which is not ANSWER_YES, so a question nobody can see counts
// as refused.
int32_t ShowDialog(MenuManager* manager, const std::string& text, int32_t buttons)
{
    return manager != nullptr ? manager->ShowModalDialog(text.c_str(), buttons) : 0;
}

std::string Misc(const char* key)
{
    return screens::MiscText(key).c_str();
}

// The first active set, set 0 when none is.
int32_t FirstActiveSet(const TCarSkinList& sets)
{
    for (int32_t i = 0; i < sets.Count(); ++i)
        if (sets.Get(i).m_Selected != 0)
            return i;
    return 0;
}

// The popup takes a plain function, so the panel is reached through its global pointer; the popup
// handed on is the manager's current one, not one remembered from when the question was asked.
void OnCreateSetEnter(intptr_t)
{
    if (g_pPaintShopPanel != nullptr && g_pPaintShopPanel->m_pManager != nullptr)
        g_pPaintShopPanel->CreateSet(g_pPaintShopPanel->m_pManager->GetInputPopup());
}
}  // namespace

void PaintLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// ReadSets takes the values by position, so their order here is the file format; the "//" lines
// only label them. Names are not escaped, which is why a new set's name must pass IsValidSetName
// first.
std::string FormatTextureSetFile(const std::vector<TCarSkin>& sets)
{
    std::string out;
    AppendNumber(out, "//Number of texture sets\n%d\n", int32_t(sets.size()));
    for (const TCarSkin& set : sets)
    {
        AppendFormat(out, "\n//Normal Texture\n\t\"%s\"\n", set.m_Texture.c_str());
        AppendFormat(out, "//Damaged Texture\n\t\"%s\"\n", set.m_DamagedTexture.c_str());
        AppendNumber(out, "//Active\n\t%d\n", set.m_Selected);
        AppendFormat(out, "//Name\n\t\"%s\"\n", set.m_DisplayName.c_str());
    }
    return out;
}

// Copies the records into a vector so that a single function decides the layout.
std::string FormatTextureSetFile(const TCarSkinList& sets)
{
    std::vector<TCarSkin> records;
    records.reserve(size_t(sets.Count()));
    for (int32_t i = 0; i < sets.Count(); ++i)
        records.push_back(sets.Get(i));
    return FormatTextureSetFile(records);
}

namespace
{
// Checks the type of each token before taking it and gives up at the first that does not fit. The
// output is touched only on success; text after the last set is not looked at.
bool ReadSets(const TBuffer& text, std::vector<TCarSkin>& out)
{
    TLex lex(text);
    if (lex.TokenType() != TLEX_INTEGER)
        return false;
    const int32_t count = lex.GetInt();
    // Four tokens need at least four bytes, so a count of 1000000 in a 200-byte file fails here
    // (4000000 > 200) before any records are allocated. The product is taken in 64 bits because a
    // large count times four would overflow 32.
    if (count < 1 || int64_t(count) * SET_TOKENS > lex.BytesLeft())
        return false;
    std::vector<TCarSkin> read(static_cast<size_t>(count));
    for (TCarSkin& set : read)
    {
        if (lex.TokenType() != TLEX_STRING)
            return false;
        set.m_Texture = lex.GetString();
        if (lex.TokenType() != TLEX_STRING)
            return false;
        set.m_DamagedTexture = lex.GetString();
        if (lex.TokenType() != TLEX_INTEGER)
            return false;
        set.m_Selected = lex.GetInt();
        if (lex.TokenType() != TLEX_STRING)
            return false;
        set.m_DisplayName = lex.GetString();
    }
    // Handed over only once all records are read, so a list that breaks off halfway leaves nothing
    // behind.
    out = std::move(read);
    return true;
}
}  // namespace

bool ParseTextureSetFile(const uint8_t* data, size_t size, std::vector<TCarSkin>& sets)
{
    // Emptied before the first check, so that no failure leaves the caller with sets from an
    // earlier call.
    sets.clear();
    if (data == nullptr || size == 0)
        return false;
    const TBuffer text(data, int64_t(size));
    // The tokenizer raises its lexical error on text it cannot scan (an unclosed quote): that is a
    // damaged file here, not a fatal one.
    try
    {
        return ReadSets(text, sets);
    }
    catch (const ErrorException&)
    {
        sets.clear();
        return false;
    }
}

// "My set-2" passes; "a.b", an empty name and one of 16 characters do not. The length is counted
// in bytes.
bool IsValidSetName(const char* name)
{
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > size_t(TEXTURE_SET_NAME_MAX))
        return false;
    for (const char* p = name; *p; ++p)
    {
        // isalnum needs a non-negative value, so the byte is made unsigned first.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!(std::isalnum(c) || c == ' ' || c == '_' || c == '-'))
            return false;
    }
    return true;
}

// An empty list is refused because the parser demands a count of at least 1: such a file would be
// taken for damaged at the next load.
bool WriteTextureSetFileTo(const char* folder, const char* fileName, const TCarSkinList& sets)
{
    // The car's descriptor may name a folder of its own; it is dropped, since the folder argument
    // alone decides where the file goes.
    const std::string name = BaseName(fileName);
    if (name.empty() || sets.Count() < 1)
        return false;
    const std::string text = FormatTextureSetFile(sets);
    return SkinWriteFile(Join(folder ? folder : "", name).c_str(), text.data(), text.size());
}

// False covers three outcomes: no such file in the user folder, a file that parses, and a damaged
// one that could not be renamed. Only the last is logged.
bool TextureSets_SetAsideDamagedFile(const char* assetPath)
{
    if (assetPath == nullptr || assetPath[0] == '\0')
        return false;
    const std::string path = sys_ResolvePath(SkinUserPath(assetPath).c_str());
    if (!sys_IsRegularFile(path.c_str()))
        return false;
    std::vector<uint8_t> bytes;
    std::vector<TCarSkin> sets;
    // A file that cannot be read at all counts as damaged too, since only a successful read
    // followed by a successful parse leaves it in place.
    if (sys_ReadWholeFile(path.c_str(), bytes) && ParseTextureSetFile(bytes.data(), bytes.size(), sets))
        return false;
    const std::string aside = path + TEXTURE_SET_BAD_SUFFIX;
    if (sys_IsRegularFile(aside.c_str()))
    {
        // The older ".bad" goes first so that the rename finds its target name free; write
        // protection is lifted because it could block the deletion.
        sys_MakeWritable(aside.c_str());
        sys_DeleteFile(aside.c_str());
    }
    sys_MakeWritable(path.c_str());
    const bool moved = sys_RenameFile(path.c_str(), aside.c_str());
    // The rename changed the folder behind the path cache, so cached results are dropped before
    // anyone looks the list up again.
    sys_ClearPathCache();
    dbg_Printf("Texture-set file \"%s\" is damaged: %s\n", path.c_str(), moved ? "moved aside" : "could not be moved");
    return moved;
}

// Turns the path the asset manager found back into an asset path by cutting off the user folder's
// root: with a root of 10 characters, the asset path begins at character 10. Files found
// elsewhere, such as the game folder's own list, are left alone.
bool TextureSets_SetAsideDamagedList(const char* assetName)
{
    if (g_pAssetMgr == nullptr || assetName == nullptr || assetName[0] == '\0')
        return false;
    const TString found = g_pAssetMgr->FindPath(assetName);
    const TString userRoot = AssetMgr_FolderRoot(sys_GetUserDir().c_str());
    const size_t rootLength = std::strlen(userRoot.c_str());
    // A path no longer than the root would leave no asset path after the cut. Case is ignored in
    // the comparison of the two.
    if (rootLength == 0 || std::strlen(found.c_str()) <= rootLength ||
        strncasecmp(found.c_str(), userRoot.c_str(), rootLength) != 0)
        return false;
    return TextureSets_SetAsideDamagedFile(found.c_str() + rootLength);
}

namespace
{
// Drops the result: whether or not a file was moved, the car goes on to load its list.
void CheckListBeforeLoad(const char* assetName)
{
    TextureSets_SetAsideDamagedList(assetName);
}

// The car checks its list wherever it is loaded (the paint shop, the level), not only here.
[[maybe_unused]] const bool s_bListCheckInstalled = (TCarSkinList::s_pBeforeLoad = CheckListBeforeLoad, true);
}  // namespace

// --- the paint shop's operations on sets --------------------------------------------------------

bool PaintShopPanel::WriteTextureSetFile(TCar* car)
{
    if (car == nullptr)
        return false;
    std::string folder;
    if (!EnterCarTextureFolder(car->m_SkinFile.c_str(), folder))
        return false;
    return WriteTextureSetFileTo(folder.c_str(), car->m_SkinFile.c_str(), car->m_Skins);
}

// Puts another texture on the model in place of a named one: finds the slot by name, swaps the
// handle in each slot that shares it, then renames the slot. Passing the same name twice, as
// ReimportSet does, releases the texture and loads it again. Nothing happens when neither the old
// name nor the temporary one is on the model.
void PaintShopPanel::ReplaceCarTexture(THierarchy* hierarchy, const char* oldName, const char* newName)
{
    if (hierarchy == nullptr || oldName == nullptr || newName == nullptr)
        return;
    const std::string oldLower = Lower(oldName);
    const std::string newLower = Lower(newName);
    int32_t slot = hierarchy->FindTextureSlot(oldLower.c_str());
    std::string found = oldLower;
    if (slot < 0)
    {
        // An unsaved paste sits on the model under the temporary name, so the slot is looked for
        // there when the old name is missing.
        found = Lower(SKIN_TEMP_TEXTURE);
        slot = hierarchy->FindTextureSlot(found.c_str());
    }
    if (slot < 0)
        return;
    // The preview lets go of its texture before the references to it are released below.
    if (m_pPreview != nullptr)
        m_pPreview->ClearTexture();
    TTextureRecord* const handle = hierarchy->GetTexture(slot);
    // One load per slot that shared the handle, as each slot releases its own.
    for (int32_t i = 0; i < hierarchy->GetTextureCount(); ++i)
    {
        // With slots 0 and 2 sharing a handle and slot 1 holding another, this releases twice, the
        // next loop loads twice, and slot 1 keeps what it has.
        if (handle != nullptr && hierarchy->GetTexture(i) == handle)
            ReleaseRenderTexture(handle);
    }
    for (int32_t i = 0; i < hierarchy->GetTextureCount(); ++i)
    {
        // The named slot is filled even if it held no texture; other empty slots stay empty. The
        // old handle is only compared here, not used, as its references were given up above.
        if (i == slot || (handle != nullptr && hierarchy->GetTexture(i) == handle))
            hierarchy->SetTexture(i, LoadRenderTexture(newLower.c_str()));
    }
    // The name that was actually found is removed, which may be the temporary one, so that the
    // next swap finds this slot under its new name.
    hierarchy->m_TextureNames.Remove(TString(found.c_str()));
    hierarchy->m_TextureNames.Insert(TString(newLower.c_str()), slot);
    if (m_pPreview != nullptr)
        m_pPreview->SetTexture(newName);
}

// Saves the set list and, when copy is true, first makes sure there is a pasted texture and then
// copies it into the shown set's files. Callers that changed only the list pass false and must set
// m_bModified beforehand, or the call returns at once. Past that check the flag is cleared on each
// way out.
void PaintShopPanel::CommitChanges(bool copy)
{
    TCar* car = GetCar();
    if (m_bModified == 0 || car == nullptr)
        return;
    // Assets are found by their file names.
    const std::string tempDescriptor = std::string(SKIN_TEMP_TEXTURE) + ".tx";
    TTexture temp;
    if (copy)
    {
        TBuffer record;
        // The image sizes, and with them the file names, come from this descriptor. Without a
        // level to read them from, the change is dropped and the list is not written.
        if (g_pAssetMgr == nullptr || !g_pAssetMgr->TryGet(tempDescriptor.c_str(), record) || !temp.Parse(record) ||
            temp.m_LevelCount < 1)
        {
            m_bModified = 0;
            return;
        }
    }
    std::string folder;
    // The folder must be entered first, as that fills in the path the list is written to.
    const bool written = EnterCarTextureFolder(car->m_SkinFile.c_str(), folder) &&
                         WriteTextureSetFileTo(folder.c_str(), car->m_SkinFile.c_str(), car->m_Skins);
    if (written && copy)
    {
        const std::string texture = ShownTexture();
        const int32_t w = int32_t(temp.GetWidth());
        const int32_t h = int32_t(temp.GetHeight());
        char name32[512], name8[512], from32[512], from8[512];
        // A texture "Demo_N" of 256 by 256 gives "Demo_N_256x256_32" and "Demo_N_256x256_8"; the
        // temporary files follow the same pattern.
        std::snprintf(name32, sizeof name32, "%s_%dx%d_32", texture.c_str(), w, h);
        std::snprintf(name8, sizeof name8, "%s_%dx%d_8", texture.c_str(), w, h);
        std::snprintf(from32, sizeof from32, "%s_%dx%d_32.tga", SKIN_TEMP_TEXTURE, w, h);
        std::snprintf(from8, sizeof from8, "%s_%dx%d_8.tga", SKIN_TEMP_TEXTURE, w, h);
        const bool copied = CopyWholeFile(from32, Join(folder, std::string(name32) + ".tga").c_str()) &&
                            CopyWholeFile(from8, Join(folder, std::string(name8) + ".tga").c_str());
        // The descriptor is written last and only when both images were copied, so that it does
        // not point at an image whose copy failed.
        if (copied)
        {
            TTexture descriptor;
            descriptor.AddLevelImage(TEXIMG_RGBA32, uint32_t(w), uint32_t(h), name32);
            descriptor.AddLevelImage(TEXIMG_INDEX8, uint32_t(w), uint32_t(h), name8);
            const TBuffer bytes = descriptor.Write();
            SkinWriteFile(Join(folder, texture + ".tx").c_str(), bytes.GetData(), size_t(bytes.Size()));
        }
    }
    if (written)
        PaintLog("paint: commit \"%s\"\n", car->m_Skins.Get(car->m_Skins.CurrentIndex()).m_DisplayName.c_str());
    m_bModified = 0;
}

// Must run before the shown set or the mode changes, because the set's name and the texture to put
// back are those of the edit. A refusal swaps the temporary texture on the model for the set's
// own.
void PaintShopPanel::ConfirmSaveChanges()
{
    TCar* car = GetCar();
    if (m_bModified == 0 || car == nullptr)
        return;
    const std::string text = Misc("STR_SAVE_CHANGES_TO") + car->m_Skins.Get(car->m_Skins.CurrentIndex()).m_DisplayName.c_str();
    if (ShowDialog(m_pManager, text, DIALOG_YES_NO) == ANSWER_YES)
    {
        CommitChanges(true);
        return;
    }
    ReplaceCarTexture(car->m_pHierarchy, SKIN_TEMP_TEXTURE, ShownTexture().c_str());
    m_bModified = 0;
}

// Changes only what the model wears: the list's current index stays on the set that was shown.
void PaintShopPanel::RestoreActiveSet()
{
    TCar* car = GetCar();
    if (car == nullptr)
        return;
    const TCarSkinList& sets = car->m_Skins;
    const int32_t active = FirstActiveSet(sets);
    const int32_t shown = sets.CurrentIndex();
    if (active == shown)
        return;
    ReplaceCarTexture(car->m_pHierarchy, sets.Get(shown).m_Texture.c_str(), sets.Get(active).m_Texture.c_str());
    ReplaceCarTexture(car->m_pHierarchy, sets.Get(shown).m_DamagedTexture.c_str(),
                      sets.Get(active).m_DamagedTexture.c_str());
}

void PaintShopPanel::SelectSet(int32_t index)
{
    TCar* car = GetCar();
    if (car == nullptr || index < 0 || index >= car->m_Skins.Count() || index == car->m_Skins.CurrentIndex())
        return;
    // Has to come before the index moves, or the pending edit would be saved into the newly chosen
    // set.
    ConfirmSaveChanges();
    // A copy, so that the old names are still at hand for the swaps once the index has moved.
    const TCarSkin previous = car->m_Skins.Get(car->m_Skins.CurrentIndex());
    car->m_Skins.SetCurrentIndex(index);
    const TCarSkin& now = car->m_Skins.Get(index);
    ReplaceCarTexture(car->m_pHierarchy, previous.m_Texture.c_str(), now.m_Texture.c_str());
    ReplaceCarTexture(car->m_pHierarchy, previous.m_DamagedTexture.c_str(), now.m_DamagedTexture.c_str());
    if (m_pActiveBox != nullptr)
    {
        m_pActiveBox->SetState(now.m_Selected != 0);
        if (car->m_Skins.Count() == 1)
        {
            m_pActiveBox->Disable();
        }
        else
        {
            if (m_pScreen != nullptr && m_pScreen->GetFrame() != nullptr && m_pScreen->GetFrame()->m_pUpdateButton)
            {
                // Set 0 is the car's standard set, for which the update button is switched off.
                if (index == 0)
                    m_pScreen->GetFrame()->m_pUpdateButton->Disable();
                else
                    m_pScreen->GetFrame()->m_pUpdateButton->Enable();
            }
            m_pActiveBox->Enable();
        }
    }
    ShowModeOnModel();
    // The swaps above also set the preview, the damaged texture last, so the texture of the
    // current mode is put back.
    if (m_pPreview != nullptr)
        m_pPreview->SetTexture(ShownTexture().c_str());
}

// The model carries both textures of a set, the damaged one as its second; a mode switch flips
// this flag and loads nothing.
void PaintShopPanel::ShowModeOnModel()
{
    TCar* car = GetCar();
    if (car != nullptr && car->m_pHierarchy != nullptr)
        car->m_pHierarchy->m_bSecondTexture = m_bNormalMode == 0;
}

void PaintShopPanel::ShowNormal()
{
    TCar* car = GetCar();
    if (m_bNormalMode != 0 || car == nullptr)
        return;
    // Asked while the mode is still the old one, so that a saved or dropped edit concerns the
    // damaged texture it was made on.
    ConfirmSaveChanges();
    m_bNormalMode = 1;
    ShowModeOnModel();
    if (m_pPreview != nullptr)
        m_pPreview->SetTexture(car->m_Skins.Get(car->m_Skins.CurrentIndex()).m_Texture.c_str());
}

void PaintShopPanel::ShowDamaged()
{
    TCar* car = GetCar();
    if (m_bNormalMode == 0 || car == nullptr)
        return;
    // As in ShowNormal, the question is settled before the mode flips, here for the normal
    // texture.
    ConfirmSaveChanges();
    m_bNormalMode = 0;
    ShowModeOnModel();
    if (m_pPreview != nullptr)
        m_pPreview->SetTexture(car->m_Skins.Get(car->m_Skins.CurrentIndex()).m_DamagedTexture.c_str());
}

void PaintShopPanel::MakeActive()
{
    TCar* car = GetCar();
    if (car == nullptr)
        return;
    const int32_t shown = car->m_Skins.CurrentIndex();
    // An unsaved paste is dropped here, not copied into the set: the model gets the set's own
    // texture back so that it shows what the file now says.
    if (m_bModified != 0)
        ReplaceCarTexture(car->m_pHierarchy, SKIN_TEMP_TEXTURE, ShownTexture().c_str());
    // Leaves exactly one set active: with three sets and set 2 shown, the flags become 0, 0, 1.
    for (int32_t i = 0; i < car->m_Skins.Count(); ++i)
        car->m_Skins.SetSelected(i, i == shown ? 1 : 0);
    if (m_pActiveBox != nullptr)
        m_pActiveBox->SetOn();
    PaintLog("paint: active \"%s\"\n", car->m_Skins.Get(shown).m_DisplayName.c_str());
    // Only the list has changed, but CommitChanges does nothing without the flag; passing false
    // keeps it from looking for a pasted texture.
    m_bModified = 1;
    CommitChanges(false);
}

void PaintShopPanel::AskNewSetName()
{
    if (m_pManager == nullptr)
        return;
    MenuInputPopup* popup = m_pManager->GetInputPopup();
    // A popup that is already open is left as it is, with the text typed so far.
    if (popup != nullptr && !popup->IsHidden())
        return;
    m_pManager->ShowInputPopup();
    // Fetched again because there may have been none before it was shown.
    popup = m_pManager->GetInputPopup();
    if (popup == nullptr)
        return;
    // Taken from its present parent before it becomes a child of the panel, so that it does not
    // hang in two places.
    popup->Detach();
    AddChild(popup);
    popup->SetPosition(popup->GetX(), popup->GetY(), 4.0f);
    if (popup->GetTextBox() != nullptr)
        popup->GetTextBox()->SetText("");
    popup->SetEnterCallback(OnCreateSetEnter);
}

// Runs in stages: check the name, save the pending edit, add the record, copy the standard set's
// textures, write the list, then dress the model. An empty name simply closes the popup; a bad or
// taken name keeps it open.
void PaintShopPanel::CreateSet(MenuInputPopup* popup)
{
    TCar* car = GetCar();
    if (popup == nullptr || car == nullptr)
        return;
    const std::string name = popup->GetText() != nullptr ? popup->GetText() : "";
    if (name.empty())
    {
        popup->Dismiss();
        return;
    }
    // The name is written into the file between quotes and into file names: anything else is
    // refused with the popup left open for another try.
    if (!IsValidSetName(name.c_str()))
    {
        ShowDialog(m_pManager, Misc("STR_INVALID_TEXTURE_PACK_NAME"), DIALOG_OK);
        return;
    }
    // The pending edit belongs to the set shown until now, so it is saved before the new one is
    // added. A name refused as a duplicate below comes after this save.
    CommitChanges(true);
    const std::string prefix = SkinCarPrefix(car->m_SkinFile.c_str());
    for (int32_t i = 0; i < car->m_Skins.Count(); ++i)
    {
        if (std::strcmp(car->m_Skins.Get(i).m_DisplayName.c_str(), name.c_str()) == 0)
        {
            ShowDialog(m_pManager, Misc("STR_TEXTURE_PACK_ALREADY_EXISTS"), DIALOG_OK);
            return;
        }
    }
    const int32_t previous = car->m_Skins.CurrentIndex();
    // Copied before AddSkin changes the list, because the swaps at the end need the old texture
    // names.
    const TCarSkin before = car->m_Skins.Get(previous);
    // AddSkin returns the new number of sets, so the new record is at count - 1.
    const int32_t count = car->AddSkin(prefix.c_str(), name.c_str());
    if (m_pSetList != nullptr)
    {
        m_pSetList->AddItem(name.c_str(), OnSetEntry, this, count - 1);
        m_pSetList->Select(m_pSetList->GetCount() - 1);
    }
    if (m_pScreen != nullptr && m_pScreen->GetFrame() != nullptr && m_pScreen->GetFrame()->m_pUpdateButton)
        m_pScreen->GetFrame()->m_pUpdateButton->Enable();

    const TCarSkin standard = car->m_Skins.Get(0);
    std::string folder;
    const bool entered = EnterCarTextureFolder(car->m_SkinFile.c_str(), folder);
    if (entered)
    {
        CopyTexture(folder.c_str(), (std::string(standard.m_Texture.c_str()) + ".tx").c_str(), name.c_str(),
                    prefix.c_str(), 'N');
        // A car whose standard set has no damaged texture has none to copy, and none is exported
        // for the new set either.
        if (!IsNone(standard.m_DamagedTexture))
            CopyTexture(folder.c_str(), (std::string(standard.m_DamagedTexture.c_str()) + ".tx").c_str(),
                        name.c_str(), prefix.c_str(), 'D');
        const std::string base = prefix + "_" + name;
        const TCarSkin& added = car->m_Skins.Get(count - 1);
        SkinCarTextures textures{prefix, added.m_Texture.c_str(), added.m_DamagedTexture.c_str(),
                                 !IsNone(standard.m_DamagedTexture)};
        ExportSetToSkins(&textures, base.c_str());
        WriteTextureSetFileTo(folder.c_str(), car->m_SkinFile.c_str(), car->m_Skins);
        // Both textures of the new set go on the model, the one of the other mode too, so that
        // switching modes shows (and a paste there edits) the new set's texture; the mode's own last,
        // for the preview.
        const TCarSkin& made = car->m_Skins.Get(count - 1);
        // The damaged texture is swapped only when both the old and the new set have one; "none"
        // is not a texture that could be found or loaded.
        const bool damaged = !IsNone(before.m_DamagedTexture) && !IsNone(made.m_DamagedTexture);
        if (m_bNormalMode != 0)
        {
            if (damaged)
                ReplaceCarTexture(car->m_pHierarchy, before.m_DamagedTexture.c_str(), made.m_DamagedTexture.c_str());
            ReplaceCarTexture(car->m_pHierarchy, before.m_Texture.c_str(), made.m_Texture.c_str());
        }
        else
        {
            ReplaceCarTexture(car->m_pHierarchy, before.m_Texture.c_str(), made.m_Texture.c_str());
            if (damaged)
                ReplaceCarTexture(car->m_pHierarchy, before.m_DamagedTexture.c_str(), made.m_DamagedTexture.c_str());
        }
        PaintLog("paint: set \"%s\" created\n", name.c_str());
        m_bModified = 1;
        CommitChanges(false);
    }
    if (m_pActiveBox != nullptr)
    {
        // The new set has not been made active yet, so the box is off, and it is enabled so that
        // the player can do so.
        m_pActiveBox->SetOff();
        m_pActiveBox->Enable();
    }
    popup->Dismiss();
}

// The standard set cannot be deleted, so at least one set remains and the list stays valid for the
// parser.
void PaintShopPanel::DeleteSet()
{
    TCar* car = GetCar();
    if (car == nullptr || car->m_Skins.CurrentIndex() == 0)
        return;
    // A copy, since the names are needed to delete the files after the record itself is gone.
    const TCarSkin removed = car->m_Skins.Get(car->m_Skins.CurrentIndex());
    const std::string text = Misc("STR_ARE_YOU_SURE_YOU_WANT_TO_DELETE") + removed.m_DisplayName.c_str();
    if (ShowDialog(m_pManager, text, DIALOG_YES_NO) != ANSWER_YES)
        return;
    // Asked before the removal, while the deleted set is still the one shown.
    const std::string onModel = ShownTexture();
    const bool wasActive = removed.m_Selected != 0;
    car->RemoveCurrentSkin();
    const int32_t now = car->m_Skins.CurrentIndex();
    // Hands the active flag to the set now current, so that deleting the active set does not leave
    // the list without one.
    if (wasActive)
        car->m_Skins.SetSelected(now, 1);
    // The list shows the last active set, which need not be the one the removal left shown: the
    // model follows the list, so that what it shows is the set an edit goes to.
    FillSetList(car);
    const TCarSkin& shown = car->m_Skins.Get(car->m_Skins.CurrentIndex());
    ReplaceCarTexture(car->m_pHierarchy, onModel.c_str(),
                      m_bNormalMode != 0 ? shown.m_Texture.c_str() : shown.m_DamagedTexture.c_str());
    const std::string prefix = SkinCarPrefix(car->m_SkinFile.c_str());
    // The files go only after the model has been given another set's texture.
    DeleteTextureFiles(prefix.c_str(), removed.m_Texture.c_str());
    if (!IsNone(removed.m_DamagedTexture))
        DeleteTextureFiles(prefix.c_str(), removed.m_DamagedTexture.c_str());
    m_bModified = 1;
    CommitChanges(false);
}

// Rebuilds the shown set from its skin files. The names stay the same, so the list needs no
// writing.
void PaintShopPanel::ReimportSet()
{
    TCar* car = GetCar();
    if (car == nullptr)
        return;
    ShowDialog(m_pManager, Misc("STR_ThisMayTakeSeveralSeconds"), DIALOG_OK);
    const TCarSkin& shown = car->m_Skins.Get(car->m_Skins.CurrentIndex());
    const std::string prefix = SkinCarPrefix(car->m_SkinFile.c_str());
    // Whether there is a damaged texture is decided by set 0, which stands for the car, not by the
    // shown set.
    SkinCarTextures textures{prefix, shown.m_Texture.c_str(), shown.m_DamagedTexture.c_str(),
                             !IsNone(car->m_Skins.Get(0).m_DamagedTexture)};
    if (!ReimportSetFromSkins(&textures, m_pManager))
        return;
    const std::string texture = ShownTexture();
    // Old and new name are equal on purpose: the swap makes the model drop the old image and load
    // the rebuilt one.
    ReplaceCarTexture(car->m_pHierarchy, texture.c_str(), texture.c_str());
}
