#pragma once
// Screen type 12: the paint shop, reached from the garage's Paint button. The garage's cars one at a
// time on the same turning stand, and the car's texture sets: the set shown on the car, the active
// one (raced with), normal or damaged texture, new and deleted sets, sets re-imported from edited
// bitmaps, and a picture pasted from the clipboard as the set's new, still unsaved texture "TempTX".
// Copy and Paste are shown on the frame: the clipboard is how skins reach other paint programs.
#include <cstdint>
#include <string>

#include "frontend/MenuGarage.h"
#include "frontend/menu/MenuPage.h"
#include "frontend/menu/MenuPrimitives.h"

class MenuCheckbox;
class MenuInputPopup;
class MenuGaragePaint;
class TCar;
class THierarchy;

// The 180 x 180 picture of the texture being edited.
class TexturePreview : public MenuImage
{
public:
    TexturePreview();
    ~TexturePreview() override;
    // Releases the texture shown so far and loads the named one.
    void SetTexture(const char* name);
    void ClearTexture();
    void Draw() override;
    TTextureRecord* GetTexture() const { return m_pTexture; }
    // The name last given to SetTexture; empty after ClearTexture.
    const std::string& GetTextureName() const { return m_Name; }

private:
    TTextureRecord* m_pTexture = nullptr;
    std::string m_Name;
};

// The six buttons under the car, on a frame drawn mirrored about its middle.
class PaintShopButtonFrame : public MenuImage
{
public:
    explicit PaintShopButtonFrame(MenuGaragePaint* screen);
    ~PaintShopButtonFrame() override;
    void Draw() override;

    MenuGaragePaint* m_pScreen;
    MenuButton* m_pUpdateButton = nullptr;
    MenuButton* m_pCopyButton = nullptr;
    MenuButton* m_pPasteButton = nullptr;
    MenuButton* m_pNewButton = nullptr;
    MenuButton* m_pDeleteButton = nullptr;
    MenuButton* m_pDoneButton = nullptr;
};

class PaintShopPanel : public MenuImage
{
public:
    explicit PaintShopPanel(MenuGaragePaint* screen);
    ~PaintShopPanel() override;
    void Draw() override;

    // The car's sets in the list (set 0 as "PAINT_STANDARD"); the last active set becomes the shown
    // one; the checkbox and the frame's Update button follow the shown set.
    void FillSetList(TCar* car);

    // --- the operations on sets (TextureSets.cpp) ---------------------------------------------
    // The car's texture-set file, written into its folder under the user folder.
    bool WriteTextureSetFile(TCar* car);
    // Every slot of the hierarchy holding the old texture (else "temptx") gets the new one.
    void ReplaceCarTexture(THierarchy* hierarchy, const char* oldName, const char* newName);
    // Saves the set file and, with copy, the pasted "TempTX" as the shown set's texture.
    void CommitChanges(bool copy);
    // With an unsaved paste: "save changes to <set>?" Yes commits; No puts the set's texture back.
    void ConfirmSaveChanges();
    // The active set's textures back on the model in place of the shown set's.
    void RestoreActiveSet();
    void SelectSet(int32_t index);
    void ShowNormal();
    void ShowDamaged();
    void MakeActive();
    void AskNewSetName();
    void CreateSet(MenuInputPopup* popup);
    void DeleteSet();
    void ReimportSet();

    // --- the clipboard ------------------------------------------------------------------------
    // Copy: the shown texture onto the clipboard. Paste: the clipboard's picture as "TempTX" on the
    // shown set (never on the standard set), unsaved until committed.
    void CopyToClipboard();
    void PasteFromClipboard();

    // Callbacks, owner the panel (event 4 only).
    static void OnNormal(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnDamaged(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnActive(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnSetEntry(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    // The car the screen shows; null without one.
    TCar* GetCar() const;
    // The shown set's texture of the current mode (normal or damaged).
    std::string ShownTexture() const;
    // The model draws its damaged textures exactly while the damaged mode is on.
    void ShowModeOnModel();

    MenuGaragePaint* m_pScreen;
    TTextureRecord* m_pTexSlider1 = nullptr;
    TTextureRecord* m_pTexSlider3 = nullptr;
    TexturePreview* m_pPreview = nullptr;
    MenuManager* m_pManager = nullptr;
    MenuButton* m_pNormalButton = nullptr;
    MenuButton* m_pDamagedButton = nullptr;
    MenuText* m_pActiveLabel = nullptr;
    MenuCheckbox* m_pActiveBox = nullptr;
    MenuScrollList* m_pSetList = nullptr;
    MenuScanLines* m_pScanLines1 = nullptr;
    MenuScanLines* m_pScanLines2 = nullptr;
    uint8_t m_bModified = 0;
    uint8_t m_bNormalMode = 1;
    // The checkbox's mirror byte.
    uint8_t m_bActiveChecked = 1;
};

// The open paint panel, which the name-entry popup's Enter reaches; null while none is open.
extern PaintShopPanel* g_pPaintShopPanel;

class MenuGaragePaint : public TMenu
{
public:
    explicit MenuGaragePaint(MenuManager* manager);
    ~MenuGaragePaint() override;

    void Open() override;
    void Close() override;
    // Paste is enabled while the clipboard holds a square picture.
    void Update(float dt) override;
    void Draw() override {}

    void StepCar(int32_t delta);
    void ShowCarText();
    void LoadCareerCars();
    void LoadAllCars();

    static void OnNext(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnPrev(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    // The frame's buttons, owner the screen.
    static void OnUpdate(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnCopy(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnPaste(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnNew(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnDelete(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnDone(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    int32_t GetCurrent() const { return m_Stand.m_nCurrent; }
    int32_t GetModelCount() const { return m_Stand.m_nModels; }
    GarageDisplayCar* GetModel(int32_t index) const { return m_Stand.Model(index); }
    // The car shown now; null without one.
    TCar* GetCar() const;
    int32_t GetMode() const { return m_nMode; }
    MenuManager* GetManager() const { return m_pManager; }
    PaintShopPanel* GetPanel() const { return m_pPaintPanel; }
    PaintShopButtonFrame* GetFrame() const { return m_pFrame; }
    MenuImageButton* GetNextButton() const { return m_pNextButton; }
    MenuImageButton* GetPrevButton() const { return m_pPrevButton; }
    MenuNode* GetRoot() const { return m_pRoot; }

private:
    void DestroyScene();
    // The damaged button enabled unless the shown car's standard set has no damaged texture.
    void UpdateDamagedButton();

    MenuManager* m_pManager;
    MenuImageButton* m_pNextButton = nullptr;
    MenuImageButton* m_pPrevButton = nullptr;
    garage::CarStand m_Stand;
    MenuNode* m_pRoot = nullptr;
    PaintShopPanel* m_pPaintPanel = nullptr;
    PaintShopButtonFrame* m_pFrame = nullptr;
    int32_t m_nMode = 0;
};

// The factory's maker of screen type 12.
MenuPage* MenuGaragePaint_Make(MenuManager* manager);
