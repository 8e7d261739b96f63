// The paint shop on the demo car (a standard set "Red" and an active "Blue"): the set list, the
// active box and the Update and damaged buttons as the shown set has them; creating sets (refused
// names, duplicates, a name differing only in case), making a set active, deleting the standard and the
// active set, leaving with an unsaved texture, a pasted texture committed into the set, and the
// model drawing its damaged textures in damaged mode. Every file goes to the user folder; the game
// folder keeps its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Core/game/kzGame.h"
#include "frontend/GarageDisplayCar.h"
#include "frontend/MenuGaragePaint.h"
#include "frontend/SkinFiles.h"
#include "frontend/TextureSets.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDialogBox.h"
#include "frontend/menu/MenuScrollList.h"
#include "frontend/menu/MenuText.h"
#include "frontend/menu/MenuTextBox.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "library/car/TCar.h"
#include "library/render/TTexture.h"
#include "library/scene/THierarchy.h"
#include "platform/window/Window.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/WindowFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/frontend/GarageTestFiles.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/MenuScreenTest.h"
#include "tests/frontend/MenuTestSupport.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"

namespace
{
// The table the fixture passes to MenuScreenTest as its strings. Tests compare dialog texts with
// these values, so the trailing space in "Save changes to " counts: with the set name "Blue"
// joined on, the expected text is "Save changes to Blue".
const char kMiscStrings[] = "STR_Update \"Update\"\n"
                            "STR_Copy \"Copy\"\n"
                            "STR_Paste \"Paste\"\n"
                            "STR_New \"New\"\n"
                            "STR_Delete \"Delete\"\n"
                            "STR_Done \"Done\"\n"
                            "STR_ACTIVE \"Active\"\n"
                            "STR_SAVE_CHANGES_TO \"Save changes to \"\n"
                            "STR_TEXTURE_PACK_ALREADY_EXISTS \"That set exists\"\n"
                            "STR_ARE_YOU_SURE_YOU_WANT_TO_DELETE \"Delete \"\n"
                            "STR_ThisMayTakeSeveralSeconds \"Wait\"\n"
                            "STR_Youcannotchangethestandardtexture \"You cannot change the standard texture\"\n"
                            "STR_Credits \"Credits\"\n"
                            "STR_CreditsCOLONNumber \"Credits\"\n";

// Relative on purpose: joined to the game folder's path it is the game's set list, joined by
// User() it is the player's copy. Tests tell from the two paths where a change was written.
constexpr const char* SET_FILE = "assets/cars/DemoCar/DemoCar_texturedescriptor.txt";

// Adds the car's own description to the common garage files. When WriteGarageGameFiles fails
// nothing more is written and its error text goes back to the caller, which keeps the result for
// AddSources to check.
bool WriteCars(const TempDir& game, std::string& error)
{
    if (!WriteGarageGameFiles(game, error))
        return false;
    game.Write("assets/Car_Descriptor.txt", std::string("// none\n"));
    game.Write("assets/text/Car_Strings_UK.txt", std::string("// none\n"));
    // The descriptor comes from the same constant that SetUp looks up in the database and puts in
    // the garage, so the text must not spell out a name of its own.
    game.Write(std::string(DEMO_CAR_FOLDER) + "/DemoCar.txt",
               std::string("NAME \"DemoCar\"\nDISPLAY_NAME \"Demo\"\nDESCRIPTION \"Slow\"\nDESCRIPTOR \"") +
                   DEMO_CAR_DESCRIPTOR + "\"\nCOST 2\nEND\n");
    return true;
}

// A file that cannot be opened reads as an empty string, so two missing files would compare equal;
// callers that compare contents check for emptiness first. Binary mode keeps the bytes of .tx and
// .tga files unchanged.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Opens the path on disk directly, not through the mounted asset folders, so asking for a User()
// path is not answered by a file of the same name in the game folder.
bool Exists(const std::string& path)
{
    return std::ifstream(path).good();
}

using garagetest::Capture;
using garagetest::Has;

// Names the textures a draw sets, in order, as the model loaded them (lower case).
class ModelRender : public NamingRender
{
public:
    // Null records are passed on to the base but not noted, so the list holds names only. Nothing
    // is noted unless g_pRender points at this object, which SetUp arranges.
    TTextureRecord* SetTexture(TTextureRecord* record) override
    {
        if (record != nullptr)
            drawn.push_back(NameOf(record));
        return NamingRender::SetTexture(record);
    }
    // Grows with each draw until a reader clears it, as Draws does before it counts.
    std::vector<std::string> drawn;
};

// Holds one game folder for the whole suite, while the tests write under User(). Open has to run
// before Panel, Car, Sets, OnModel, CreateNamed or ListLine, since they go through m_pPaint
// without checking it.
class PaintShopTest : public MenuScreenTest
{
protected:
    PaintShopTest() : MenuScreenTest({.tag = "bkn_paint", .strings = kMiscStrings, .smallestDatabase = false}) {}

    // Runs once per suite, so again for PaintShopClipboardTest, which inherits this function and
    // shares the statics. TearDownTestSuite deletes the folder of one suite before the next makes
    // its own.
    static void SetUpTestSuite()
    {
        s_pGame = new TempDir("bkn_paint_cars");
        std::string error;
        // A failure here does not stop the tests by itself; the kept flag does, when AddSources
        // asserts it.
        s_bWritten = WriteCars(*s_pGame, error);
        EXPECT_TRUE(s_bWritten) << error;
        // Taken before a test has run, so a later comparison shows whether creating sets touched
        // the game's own file.
        s_GameSets = ReadText(s_pGame->Path() + "/" + SET_FILE);
    }
    static void TearDownTestSuite()
    {
        delete s_pGame;
        s_pGame = nullptr;
    }
    // The game's files, then the user folder, searched first, as the game mounts them.
    void AddSources() override
    {
        ASSERT_TRUE(s_bWritten);
        ASSERT_TRUE(AddAssetFolder(s_pGame->Path()));
        ASSERT_TRUE(AddAssetFolder(m_Folders.Root() + "/user"));
    }
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        // A failed ASSERT returns only from the function it stands in, so a fatal failure in the
        // base's SetUp must be asked for here before m_pDb is used.
        if (HasFatalFailure())
            return;
        ASSERT_NE(m_pDb->FindCar(DEMO_CAR_DESCRIPTOR, false), nullptr);
        MakeManager(nullptr);
        for (int32_t font = 0; font < MENU_FONT_COUNT; ++font)
            GetMenuFont(font);
        // Has to be in place before Open loads the car: OnModel and Draws both depend on m_Render
        // knowing the names of the model's textures.
        g_pRender = &m_Render;
        // The garage holds this one car, so index 0 is the car shown and stepping by one comes
        // back to it.
        m_Player.AddCarToGarage(DEMO_CAR_DESCRIPTOR);
        m_Player.m_iGarageIndex = 0;
    }
    void TearDown() override
    {
        // The screen goes first, while the renderer and the manager it was built with still exist.
        // The global is then cleared because it points at a member of this fixture.
        m_pPaint.reset();
        g_pRender = nullptr;
        MenuScreenTest::TearDown();
    }

    MenuGaragePaint& Open()
    {
        m_pPaint = std::make_unique<MenuGaragePaint>(m_pManager.get());
        m_pPaint->Open();
        return *m_pPaint;
    }
    PaintShopPanel& Panel() { return *m_pPaint->GetPanel(); }
    TCar& Car() { return *m_pPaint->GetCar(); }
    // A reference to the car's live list, not a snapshot: counts and the current index read
    // through it follow each creation, selection and deletion.
    const TCarSkinList& Sets() { return Car().m_Skins; }
    std::string User(const std::string& relative) const { return m_Folders.Root() + "/user/" + relative; }
    std::string UserSets() const { return ReadText(User(SET_FILE)); }
    // The texture the model's slot of the name holds; empty without such a slot.
    std::string OnModel(const char* name)
    {
        // The slot's own name changes with the texture put in it. After a paste over
        // "DemoCar_Mine_N", asking for "temptx" gives "temptx" and asking for "democar_mine_n"
        // gives an empty string, so one call tests both that a texture arrived and that another
        // left.
        THierarchy* h = Car().m_pHierarchy;
        const int32_t slot = h != nullptr ? h->FindTextureSlot(name) : -1;
        return slot >= 0 ? m_Render.NameOf(h->GetTexture(slot)) : "";
    }
    // The popup's Enter with the name typed; the printed output.
    std::string CreateNamed(const char* name, int answer = 0)
    {
        Panel().AskNewSetName();
        MenuInputPopup* popup = m_pManager->GetInputPopup();
        EXPECT_NE(popup, nullptr);
        // ASSERT cannot be used in a function that returns a value, so the null popup is reported
        // by EXPECT and then left by hand.
        if (popup == nullptr)
            return {};
        popup->GetTextBox()->SetText(name);
        // Queued before the call because a modal dialog holds CreateSet until a button is pressed;
        // nothing after the call could press it.
        AnswerNextDialogWith(answer);
        return Capture([&] { Panel().CreateSet(popup); });
    }
    // As AnswerNextDialogWith, keeping the dialog's text.
    void AnswerNextDialogKeeping(int button)
    {
        // The task is a plain function without captures, so the button to press and the text read
        // travel through statics.
        s_iButton = button;
        // Cleared so that a call which opens no dialog leaves an empty text instead of one from an
        // earlier dialog.
        s_DialogText.clear();
        m_Tasks.Add(
            900,
            [](Task* task, void*, int32_t) {
                if (MenuDialogBox* dialog = pMenuSystem->GetModalDialog())
                {
                    // The text is read before the button is pressed, while the dialog is still
                    // sure to be there.
                    s_DialogText = dialog->GetMessage() != nullptr ? dialog->GetMessage()->GetText() : "";
                    dialog->GetButton(s_iButton)->OnPointerUp(0.0f, 0.0f);
                }
                // Set whether or not a dialog was up, so the task serves one run only. Queue it
                // directly before the call that should open the dialog.
                task->m_bDone = 1;
            },
            0.0f, nullptr, 0);
    }
    // Every modal dialog from now on is answered with the button, keeping the last one's text.
    void AnswerEveryDialogWith(int button)
    {
        s_iButton = button;
        // Unlike the one-shot version this task never marks itself done, so it goes on answering
        // for calls that open more than one dialog.
        m_Tasks.Add(
            900,
            [](Task*, void*, int32_t) {
                if (MenuDialogBox* dialog = pMenuSystem->GetModalDialog())
                {
                    s_DialogText = dialog->GetMessage() != nullptr ? dialog->GetMessage()->GetText() : "";
                    dialog->GetButton(s_iButton)->OnPointerUp(0.0f, 0.0f);
                }
            },
            0.0f, nullptr, 0);
    }
    std::string Answering(int button, const std::function<void()>& fn)
    {
        // The answer must be queued ahead of fn for the same reason as in CreateNamed: fn does not
        // come back while its dialog is open.
        AnswerNextDialogWith(button);
        return Capture(fn);
    }
    // How many meshes of the stand's model, drawn whole, are drawn in the texture (any case).
    int Draws(const char* texture)
    {
        // Without the clear, names from earlier draws would be counted too.
        m_Render.drawn.clear();
        Car().m_pHierarchy->Draw(0, VIS_INSIDE);
        // The recorded names are lower case while callers pass names as the set file spells them:
        // "DemoCarBodyBlueDamaged" has to match "democarbodybluedamaged". The result counts
        // texture settings, one entry in the list for each.
        return int(std::count_if(m_Render.drawn.begin(), m_Render.drawn.end(),
                                 [&](const std::string& name) { return strcasecmp(name.c_str(), texture) == 0; }));
    }
    std::string ListLine(int32_t i) const
    {
        // A null item reads as empty text, so a missing line fails the comparison and does not
        // crash the test.
        MenuListItem* item = m_pPaint->GetPanel()->m_pSetList->GetItem(i);
        return item != nullptr ? item->GetText() : "";
    }

    static inline TempDir* s_pGame = nullptr;
    static inline bool s_bWritten = false;
    static inline std::string s_GameSets;
    static inline std::string s_DialogText;
    ModelRender m_Render;
    PlayerInfo m_Player;
    // Declared after m_Player, so it is destroyed before the player it points to.
    ScopedGlobal<PlayerInfo*> m_UsePlayer{kzGame::s_pLocalPlayer, &m_Player};
    std::unique_ptr<MenuGaragePaint> m_pPaint;
};
}  // namespace

TEST_F(PaintShopTest, OpenListsTheSetsAndShowsTheLastActiveOne)
{
    MenuGaragePaint& screen = Open();
    ASSERT_NE(screen.GetCar(), nullptr);
    // The order the other tests rely on: index 0 is the standard "Red", index 1 the active "Blue",
    // and a created set is appended at index 2.
    ASSERT_EQ(Sets().Count(), 2);
    EXPECT_EQ(Sets().CurrentIndex(), 1);
    EXPECT_EQ(Panel().m_pSetList->GetCount(), 2);
    EXPECT_EQ(ListLine(1), "Blue");
    EXPECT_EQ(Panel().m_pSetList->GetSelected(), 1);
    EXPECT_TRUE(Panel().m_pActiveBox->IsOn());
    // On and enabled are separate. The box is on when the shown set is the active one, and enabled
    // while the car has more than one set; with a single set the later tests find it disabled.
    EXPECT_TRUE(Panel().m_pActiveBox->IsEnabled());
    EXPECT_TRUE(screen.GetFrame()->m_pUpdateButton->IsEnabled());
    EXPECT_TRUE(Panel().m_pDamagedButton->IsEnabled());
    EXPECT_EQ(Panel().m_pPreview->GetTextureName(), DEMO_CAR_SELECTED_SKIN);
    // Copy and Paste are on the frame to be seen.
    EXPECT_FALSE(screen.GetFrame()->m_pCopyButton->TestFlags(MENUNODE_HIDDEN));
    EXPECT_FALSE(screen.GetFrame()->m_pPasteButton->TestFlags(MENUNODE_HIDDEN));
    // The global has to name the panel of the screen just opened.
    EXPECT_EQ(g_pPaintShopPanel, &Panel());
}

TEST_F(PaintShopTest, SelectingTheStandardSetSwapsTheModelsTexturesAndFollowsWithTheButtons)
{
    Open();
    // Selecting changes which set is shown, not which is active: the box goes off because the
    // active flag stays with "Blue".
    Panel().SelectSet(0);
    EXPECT_EQ(Sets().CurrentIndex(), 0);
    EXPECT_FALSE(Panel().m_pActiveBox->IsOn());
    EXPECT_TRUE(Panel().m_pActiveBox->IsEnabled());
    EXPECT_FALSE(m_pPaint->GetFrame()->m_pUpdateButton->IsEnabled());
    EXPECT_EQ(Panel().m_pPreview->GetTextureName(), DEMO_CAR_BASE_SKIN);
    EXPECT_EQ(OnModel(DEMO_CAR_BASE_SKIN), "democarbody");
    // The slot now goes by the standard texture's name, so the "Blue" name must no longer be found
    // on the model.
    EXPECT_EQ(OnModel(DEMO_CAR_SELECTED_SKIN), "");
    // Nothing is written by looking.
    EXPECT_FALSE(Exists(User(SET_FILE)));
}

TEST_F(PaintShopTest, NewSetNamesAreCheckedBeforeAnythingIsMade)
{
    Open();
    // The cases run in order on one list, each building on the last. From two sets, "Mine" makes
    // three, "Blue" is refused, "blue" makes four, and the rest leave it at four.
    const struct
    {
        const char* name;
        bool made;
    } cases[] = {
        {"Mine", true},
        {"Blue", false},         // exists
        {"blue", true},          // differs in case only
        {"say \"hi\"", false},   // would end its field early
        {"..\\..\\up", false},   // would leave the folder
        {"", false},
    };
    int32_t count = Sets().Count();
    for (const auto& c : cases)
    {
        const std::string out = CreateNamed(c.name);
        EXPECT_EQ(Sets().Count(), count + (c.made ? 1 : 0)) << c.name;
        // The output line must appear exactly when the set is made, so a refused name that still
        // printed it would fail as well.
        EXPECT_EQ(Has(out, std::string("paint: set \"") + c.name + "\" created"), c.made) << c.name;
        if (c.made)
        {
            ++count;
            // A new set goes to the end of the list and is shown at once, but it is not made
            // active.
            EXPECT_EQ(Sets().CurrentIndex(), count - 1) << c.name;
            EXPECT_EQ(ListLine(count - 1), c.name);
            EXPECT_FALSE(Panel().m_pActiveBox->IsOn());
            std::vector<TCarSkin> written;
            const std::string text = UserSets();
            // The written file is parsed back, which shows both that it is well formed and that it
            // holds the whole list, not just the new set.
            ASSERT_TRUE(ParseTextureSetFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), written));
            EXPECT_EQ(int32_t(written.size()), count) << c.name;
            EXPECT_TRUE(Exists(User(std::string(DEMO_CAR_FOLDER) + "/DemoCar_" + c.name + "_N.tx"))) << c.name;
            // The damaged texture is expected because the standard set has one; for a car without
            // it, no _D file is made.
            EXPECT_TRUE(Exists(User(std::string(DEMO_CAR_FOLDER) + "/DemoCar_" + c.name + "_D.tx"))) << c.name;
        }
    }
    EXPECT_EQ(ReadText(s_pGame->Path() + "/" + SET_FILE), s_GameSets);
}

TEST_F(PaintShopTest, MakingASetActiveRewritesTheFileWithOnlyThatSetActive)
{
    Open();
    // The new set is at index 2, shown but not active, while "Blue" at index 1 still carries the
    // flag.
    CreateNamed("Mine");
    const std::string out = Capture([&] { Panel().MakeActive(); });
    EXPECT_TRUE(Has(out, "paint: active \"Mine\""));
    EXPECT_TRUE(Panel().m_pActiveBox->IsOn());
    EXPECT_EQ(Panel().m_bModified, 0);
    std::vector<TCarSkin> written;
    const std::string text = UserSets();
    ASSERT_TRUE(ParseTextureSetFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), written));
    ASSERT_EQ(written.size(), 3u);
    // "Blue" must lose its flag in the same write that gives it to "Mine"; otherwise the file
    // would name two active sets.
    EXPECT_EQ(written[0].m_Selected, 0);
    EXPECT_EQ(written[1].m_Selected, 0);
    EXPECT_EQ(written[2].m_Selected, 1);
}

TEST_F(PaintShopTest, DeleteLeavesTheStandardSetAloneAndPassesTheActiveFlagOn)
{
    Open();
    Panel().SelectSet(0);
    // The set at index 0 is the standard one: even with button 0 pressed on a dialog the count
    // stays at two.
    Answering(0, [&] { Panel().DeleteSet(); });
    EXPECT_EQ(Sets().Count(), 2);

    // The active "Blue" goes: the set shown after it becomes active.
    Panel().SelectSet(1);
    Answering(0, [&] { Panel().DeleteSet(); });
    ASSERT_EQ(Sets().Count(), 1);
    EXPECT_EQ(Sets().CurrentIndex(), 0);
    // The flag moves to "Red", the one set left, both in the live list and in the file read back
    // below, so the list never ends up without an active set here.
    EXPECT_EQ(Sets().Get(0).m_Selected, 1);
    EXPECT_EQ(Panel().m_pSetList->GetCount(), 1);
    EXPECT_FALSE(Panel().m_pActiveBox->IsEnabled());
    std::vector<TCarSkin> written;
    const std::string text = UserSets();
    ASSERT_TRUE(ParseTextureSetFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), written));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].m_Selected, 1);
}

TEST_F(PaintShopTest, AnUnsavedTextureIsDroppedOnNoAndCommittedIntoTheSetOnYes)
{
    Open();
    CreateNamed("Mine");
    // Four bytes a pixel, 4096 in all. The first channel counts from 0 to 255 and starts over
    // every 256 pixels, that is every 8 rows, and alpha is opaque throughout.
    std::vector<uint8_t> pixels(32 * 32 * 4);
    for (size_t i = 0; i < 32 * 32; ++i)
    {
        pixels[i * 4 + 0] = uint8_t(i & 0xff);
        pixels[i * 4 + 3] = 255;
    }
    // Another size than the standard texture's, whose copy the new set starts with.
    const TImage picture(IMGFMT_RGBA32, TBuffer(pixels.data(), int64_t(pixels.size())), 32, 32);
    const std::string texture = Panel().ShownTexture();
    // The name is built from the car, the set and the mode: _N is the normal texture, _D the
    // damaged one.
    ASSERT_EQ(texture, "DemoCar_Mine_N");

    // No has to come first. It writes nothing and puts the set's texture back on the model, so the
    // second round starts from the same state; after Yes, the image files the No round expects to
    // be absent would be there.
    for (const int answer : {1, 0})  // No, then Yes
    {
        SCOPED_TRACE(answer == 0 ? "Yes" : "No");
        // Stands in for a paste without a clipboard: the temporary texture is built, put on the
        // model, and the modified flag set by hand, as PasteFromClipboard would leave things.
        ASSERT_TRUE(BuildSkinTexture(SKIN_ASSETS_FOLDER, SKIN_TEMP_TEXTURE, picture));
        Panel().ReplaceCarTexture(Car().m_pHierarchy, texture.c_str(), SKIN_TEMP_TEXTURE);
        Panel().m_bModified = 1;
        EXPECT_EQ(OnModel("temptx"), "temptx");
        const std::string out = Answering(answer, [&] { Panel().ConfirmSaveChanges(); });
        EXPECT_EQ(Panel().m_bModified, 0);
        if (answer == 1)
        {
            EXPECT_EQ(OnModel("democar_mine_n"), "democar_mine_n");
            EXPECT_FALSE(Exists(User(std::string(DEMO_CAR_FOLDER) + "/DemoCar_Mine_N_32x32_32.tga")));
            continue;
        }
        EXPECT_TRUE(Has(out, "paint: commit \"Mine\""));
        const std::string folder = User(std::string(DEMO_CAR_FOLDER) + "/");
        const std::string copied32 = ReadText(folder + "DemoCar_Mine_N_32x32_32.tga");
        const std::string copied8 = ReadText(folder + "DemoCar_Mine_N_32x32_8.tga");
        // Checked before the comparisons because two missing files would both read as empty and
        // compare equal.
        EXPECT_FALSE(copied32.empty());
        EXPECT_FALSE(copied8.empty());
        // Compared inside EXPECT_TRUE so that a failure does not print whole image files.
        EXPECT_TRUE(copied32 == ReadText(User("assets/TempTX_32x32_32.tga")));
        EXPECT_TRUE(copied8 == ReadText(User("assets/TempTX_32x32_8.tga")));
        TTexture descriptor;
        const std::string record = ReadText(folder + "DemoCar_Mine_N.tx");
        ASSERT_TRUE(descriptor.Parse(TBuffer(reinterpret_cast<const uint8_t*>(record.data()), int64_t(record.size()))));
        EXPECT_EQ(descriptor.GetWidth(), 32u);
        // The saved descriptor has to name the copied images. If it still named the TempTX ones,
        // the next paste would change this set too.
        EXPECT_STREQ(descriptor.GetLevelImage(TEXIMG_RGBA32, 32, 32).c_str(), "DemoCar_Mine_N_32x32_32");
        EXPECT_STREQ(descriptor.GetLevelImage(TEXIMG_INDEX8, 32, 32).c_str(), "DemoCar_Mine_N_32x32_8");
        // The temporary texture stays for the next paste to overwrite.
        EXPECT_TRUE(Exists(User("assets/TempTX.tx")));
    }
}

TEST_F(PaintShopTest, SaveQuestionJoinsItsTextToTheSetName)
{
    Open();
    Panel().m_bModified = 1;
    // Button 1 is No, so the question can be read without anything being committed to "Blue".
    AnswerNextDialogKeeping(1);
    Panel().ConfirmSaveChanges();
    EXPECT_EQ(s_DialogText, "Save changes to Blue");
}

TEST_F(PaintShopTest, AStandardSetWithoutDamagedTextureAloneDisablesTheDamagedButtonAndTheActiveBox)
{
    // A set file with just the standard set. Written to the user folder, which is searched first,
    // it takes the place of the game's list of two.
    TCarSkin only;
    only.m_Texture = DEMO_CAR_BASE_SKIN;
    only.m_DamagedTexture = "NONE";
    only.m_Selected = 0;
    only.m_DisplayName = "Red";
    const std::string text = FormatTextureSetFile(std::vector<TCarSkin>{only});
    m_Folders.WriteUser(SET_FILE, std::vector<uint8_t>(text.begin(), text.end()));
    // The folders are mounted again after the file is written, and both come before Open, which
    // reads the list.
    Mount();
    AddSources();
    MenuGaragePaint& screen = Open();
    ASSERT_EQ(Sets().Count(), 1);
    EXPECT_FALSE(Panel().m_pDamagedButton->IsEnabled());
    EXPECT_FALSE(Panel().m_pActiveBox->IsEnabled());
    EXPECT_FALSE(screen.GetFrame()->m_pUpdateButton->IsEnabled());
    // A new set of such a car has no damaged texture either.
    CreateNamed("Mine");
    ASSERT_EQ(Sets().Count(), 2);
    // "NONE" means no damaged texture, and a new set takes it over from the standard one instead
    // of getting a _D name with no file behind it.
    EXPECT_STREQ(Sets().Get(1).m_DamagedTexture.c_str(), "NONE");
    EXPECT_TRUE(Exists(User(std::string(DEMO_CAR_FOLDER) + "/DemoCar_Mine_N.tx")));
    EXPECT_FALSE(Exists(User(std::string(DEMO_CAR_FOLDER) + "/DemoCar_Mine_D.tx")));
    EXPECT_TRUE(Panel().m_pActiveBox->IsEnabled());
}

TEST_F(PaintShopTest, TheActiveLabelMovesLeftByCountry)
{
    // Countries 0, 1 and 4 keep the label at 75; 2, 3 and 5 move it left by 26, 10 and 16.
    const struct
    {
        int32_t country;
        float x;
    } cases[] = {{0, 75.0f}, {1, 75.0f}, {2, 49.0f}, {3, 65.0f}, {4, 75.0f}, {5, 59.0f}};
    for (const auto& c : cases)
    {
        // Set before the panel is made, and a new panel is made for each case, since the label's
        // place is read right after construction.
        Options().m_iCountry = c.country;
        PaintShopPanel panel(nullptr);
        EXPECT_FLOAT_EQ(panel.m_pActiveLabel->GetX(), c.x) << c.country;
    }
}

TEST_F(PaintShopTest, DeletingASetThatIsNotActiveShowsTheActiveSetOnTheModel)
{
    Open();
    CreateNamed("Mine");
    ASSERT_EQ(Sets().CurrentIndex(), 2);
    ASSERT_EQ(OnModel("democar_mine_n"), "democar_mine_n");
    // Three sets become two. "Mine" did not hold the active flag, so none has to be passed on; the
    // shop goes back to "Blue" at index 1.
    Answering(0, [&] { Panel().DeleteSet(); });
    ASSERT_EQ(Sets().Count(), 2);
    // "Blue" is active: it is the set shown, in the list and on the model.
    EXPECT_EQ(Sets().CurrentIndex(), 1);
    EXPECT_EQ(Panel().m_pSetList->GetSelected(), 1);
    EXPECT_EQ(OnModel(DEMO_CAR_SELECTED_SKIN), "democarbodyblue");
    EXPECT_EQ(Panel().ShownTexture(), DEMO_CAR_SELECTED_SKIN);
    // Deleting a set also removes its texture descriptor from the user folder, not just its line
    // in the list.
    EXPECT_FALSE(Exists(User(std::string(DEMO_CAR_FOLDER) + "/DemoCar_Mine_N.tx")));
}

TEST_F(PaintShopTest, MakingASetActiveDropsAnUnsavedPasteAndPutsTheSetsTextureBack)
{
    Open();
    CreateNamed("Mine");
    std::vector<uint8_t> pixels(32 * 32 * 4, 200);
    const TImage picture(IMGFMT_RGBA32, TBuffer(pixels.data(), int64_t(pixels.size())), 32, 32);
    ASSERT_TRUE(BuildSkinTexture(SKIN_ASSETS_FOLDER, SKIN_TEMP_TEXTURE, picture));
    Panel().ReplaceCarTexture(Car().m_pHierarchy, Panel().ShownTexture().c_str(), SKIN_TEMP_TEXTURE);
    Panel().m_bModified = 1;
    // No dialog answer is queued here: making a set active is expected to drop the paste without
    // asking, unlike the mode buttons.
    Panel().MakeActive();
    EXPECT_EQ(Panel().m_bModified, 0);
    EXPECT_EQ(OnModel("temptx"), "");
    EXPECT_EQ(OnModel("democar_mine_n"), "democar_mine_n");
    // A commit would have copied the 32x32 image under the set's name, so its absence shows that
    // the paste was dropped, not saved.
    EXPECT_FALSE(Exists(User(std::string(DEMO_CAR_FOLDER) + "/DemoCar_Mine_N_32x32_32.tga")));
    std::vector<TCarSkin> written;
    const std::string text = UserSets();
    ASSERT_TRUE(ParseTextureSetFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), written));
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[2].m_Selected, 1);
}

namespace
{
// A packed 24-bit DIB of four coloured quadrants, bottom row first.
std::vector<uint8_t> QuadrantDib(int32_t side)
{
    // Rows of a DIB are padded to a multiple of four bytes. A side of 5 has 15 bytes of pixels and
    // a stride of 16; the sides used here, 16, 32 and 64, need no padding.
    const int32_t stride = (side * 3 + 3) & ~3;
    // A 40-byte header followed directly by the pixels, as 24-bit pictures have no palette. For a
    // side of 64 that is 40 + 192 * 64 = 12328 bytes. The header fields not set below stay zero,
    // which includes the compression field: uncompressed.
    std::vector<uint8_t> dib(40 + size_t(stride) * size_t(side), 0);
    // Writes the value low byte first, as the header's fields are stored.
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            dib[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, uint32_t(side));
    // A positive height means the rows run from the bottom up.
    put32(8, uint32_t(side));
    dib[12] = 1;
    dib[14] = 24;
    // Bytes are in blue, green, red order, so these are red, green, blue and yellow.
    const uint8_t colours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}};
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
        {
            // Picks 0 or 2 by the row and adds 0 or 1 by the column. With a side of 64, x = 40 and
            // y = 10 give 0 + 1, green. As y = 0 is the bottom row, red and green are the lower
            // half and blue and yellow the upper.
            const uint8_t* c = colours[(y < side / 2 ? 0 : 2) + (x < side / 2 ? 0 : 1)];
            uint8_t* p = &dib[40 + size_t(y) * size_t(stride) + size_t(x) * 3];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
        }
    return dib;
}

class PaintShopClipboardTest : public PaintShopTest
{
protected:
    void SetUp() override
    {
        PaintShopTest::SetUp();
        wnd_SetBackend(&m_Wnd);
    }
    void TearDown() override
    {
        // The backend is a member of this fixture, so it is detached before the fixture goes.
        wnd_SetBackend(nullptr);
        PaintShopTest::TearDown();
    }
    WndFakeBackend m_Wnd;
};
}  // namespace

TEST_F(PaintShopClipboardTest, PasteEnabledOnlyWhileTheClipboardHoldsASquarePicture)
{
    MenuGaragePaint& screen = Open();
    // The third case shows that the button comes back after an empty clipboard: its state is
    // worked out anew on Update, not fixed when the screen opens.
    const struct
    {
        const char* what;
        std::vector<uint8_t> dib;
        bool enabled;
    } cases[] = {{"square", QuadrantDib(64), true}, {"nothing", {}, false}, {"square again", QuadrantDib(16), true}};
    for (const auto& c : cases)
    {
        m_Wnd.SetClipboardContent(c.dib);
        screen.Update(0.02f);
        EXPECT_EQ(screen.GetFrame()->m_pPasteButton->IsEnabled(), c.enabled) << c.what;
    }
}

TEST_F(PaintShopClipboardTest, APasteShowsTempTXOnTheShownSetsTextureOfTheModeUntilSaved)
{
    Open();
    CreateNamed("Mine");
    m_Wnd.SetClipboardContent(QuadrantDib(64));
    std::string out = Capture([&] { Panel().PasteFromClipboard(); });
    EXPECT_TRUE(Has(out, "paint: paste 64x64")) << out;
    EXPECT_EQ(Panel().m_bModified, 1);
    EXPECT_EQ(OnModel("temptx"), "temptx");
    // The slot has taken the temporary texture's name, so the set's own name is gone from the
    // model until the change is saved or dropped.
    EXPECT_EQ(OnModel("democar_mine_n"), "");
    // A second paste reloads TempTX in its place.
    out = Capture([&] { Panel().PasteFromClipboard(); });
    EXPECT_TRUE(Has(out, "paint: paste 64x64"));
    EXPECT_EQ(OnModel("temptx"), "temptx");

    AnswerNextDialogWith(0);  // Yes
    Panel().ConfirmSaveChanges();
    EXPECT_EQ(Panel().m_bModified, 0);
    TTexture descriptor;
    const std::string record = ReadText(User(std::string(DEMO_CAR_FOLDER) + "/DemoCar_Mine_N.tx"));
    ASSERT_TRUE(descriptor.Parse(TBuffer(reinterpret_cast<const uint8_t*>(record.data()), int64_t(record.size()))));
    // The images are named by the size of the pasted picture, 64x64, and saved in both the 32-bit
    // and the 8-bit form.
    EXPECT_STREQ(descriptor.GetLevelImage(TEXIMG_RGBA32, 64, 64).c_str(), "DemoCar_Mine_N_64x64_32");
    EXPECT_STREQ(descriptor.GetLevelImage(TEXIMG_INDEX8, 64, 64).c_str(), "DemoCar_Mine_N_64x64_8");
    EXPECT_TRUE(Exists(User("assets/TempTX.tx")));
}

TEST_F(PaintShopClipboardTest, PasteInDamagedModeReplacesTheDamagedTexture)
{
    Open();
    CreateNamed("Mine");
    Panel().ShowDamaged();
    ASSERT_EQ(Panel().ShownTexture(), "DemoCar_Mine_D");
    m_Wnd.SetClipboardContent(QuadrantDib(32));
    Panel().PasteFromClipboard();
    EXPECT_EQ(OnModel("temptx"), "temptx");
    // The normal and the damaged texture have separate slots. A paste in damaged mode takes over
    // the _D slot and must leave the _N slot alone.
    EXPECT_EQ(OnModel("democar_mine_n"), "democar_mine_n");
}

TEST_F(PaintShopClipboardTest, NothingIsPastedOverTheStandardSetOrFromAnEmptyClipboard)
{
    Open();
    Panel().SelectSet(0);
    // The clipboard holds a usable picture here, so the refusal can only come from the standard
    // set being shown.
    m_Wnd.SetClipboardContent(QuadrantDib(64));
    AnswerNextDialogKeeping(0);
    std::string out = Capture([&] { Panel().PasteFromClipboard(); });
    EXPECT_EQ(s_DialogText, "You cannot change the standard texture");
    EXPECT_FALSE(Has(out, "paint: paste"));
    EXPECT_EQ(Panel().m_bModified, 0);
    EXPECT_EQ(OnModel("temptx"), "");
    // The refusal comes before the picture is turned into a texture, so the temporary file is not
    // made either.
    EXPECT_FALSE(Exists(User("assets/TempTX.tx")));
    // On a set of the player's, a clipboard without a picture pastes nothing either.
    CreateNamed("Mine");
    // Now the other condition alone: the set may be changed, but there is no picture.
    m_Wnd.SetClipboardContent({});
    out = Capture([&] { Panel().PasteFromClipboard(); });
    EXPECT_FALSE(Has(out, "paint: paste"));
    EXPECT_EQ(Panel().m_bModified, 0);
    EXPECT_EQ(OnModel("democar_mine_n"), "democar_mine_n");
}

TEST_F(PaintShopTest, TheModeButtonsSwitchThePreviewAndAskAboutAnUnsavedTextureFirst)
{
    Open();
    // Pressing damaged twice stays in damaged mode, so the buttons choose a mode and do not toggle
    // it.
    const struct
    {
        const char* what;
        std::function<void(PaintShopPanel&)> press;
        bool normal;
        const char* preview;
    } steps[] = {
        {"damaged", [](PaintShopPanel& p) { p.ShowDamaged(); }, false, "DemoCarBodyBlueDamaged"},
        {"damaged again", [](PaintShopPanel& p) { p.ShowDamaged(); }, false, "DemoCarBodyBlueDamaged"},
        {"normal", [](PaintShopPanel& p) { p.ShowNormal(); }, true, DEMO_CAR_SELECTED_SKIN},
    };
    for (const auto& s : steps)
    {
        s.press(Panel());
        EXPECT_EQ(Panel().m_bNormalMode != 0, s.normal) << s.what;
        EXPECT_EQ(Panel().m_pPreview->GetTextureName(), s.preview) << s.what;
    }
    Panel().m_bModified = 1;
    AnswerNextDialogKeeping(1);
    Panel().ShowDamaged();
    EXPECT_EQ(s_DialogText, "Save changes to Blue");
    // The answer was No, so the flag is dropped without a commit.
    EXPECT_EQ(Panel().m_bModified, 0);
}

TEST_F(PaintShopTest, TheModelDrawsItsDamagedTexturesExactlyInDamagedMode)
{
    Open();
    // Each pair is indexed by mode, normal first, and the steps point at the pair of the set that
    // should be on the model.
    const char* const blue[2] = {DEMO_CAR_SELECTED_SKIN, "DemoCarBodyBlueDamaged"};
    const char* const standard[2] = {DEMO_CAR_BASE_SKIN, DEMO_CAR_BASE_SKIN_DAMAGED};
    // The steps run on one screen, each from the state the last one left. Selecting the standard
    // set after pressing damaged therefore checks that a change of set keeps the mode.
    const struct
    {
        const char* what;
        std::function<void(MenuGaragePaint&)> press;
        const char* const* set;  // normal, damaged
        bool damaged;
    } steps[] = {
        {"opened", [](MenuGaragePaint&) {}, blue, false},
        {"damaged", [](MenuGaragePaint& s) { s.GetPanel()->ShowDamaged(); }, blue, true},
        {"standard set, damaged", [](MenuGaragePaint& s) { s.GetPanel()->SelectSet(0); }, standard, true},
        {"normal", [](MenuGaragePaint& s) { s.GetPanel()->ShowNormal(); }, standard, false},
        {"blue set, normal", [](MenuGaragePaint& s) { s.GetPanel()->SelectSet(1); }, blue, false},
        {"damaged again", [](MenuGaragePaint& s) { s.GetPanel()->ShowDamaged(); }, blue, true},
        // The car shown anew (the one car of the garage stepped to) is in normal mode.
        {"car stepped", [](MenuGaragePaint& s) { s.StepCar(1); }, blue, false},
    };
    for (const auto& s : steps)
    {
        s.press(*m_pPaint);
        const int normal = Draws(s.set[0]);
        const int damaged = Draws(s.set[1]);
        if (s.damaged)
        {
            // The body's damage sections switch; a mesh outside them keeps its one texture.
            EXPECT_GT(damaged, normal) << s.what;
        }
        else
        {
            // Normal mode is the strict case: no damaged texture may be drawn, and the normal one
            // must be drawn at least once so that an empty draw does not pass.
            EXPECT_GT(normal, 0) << s.what;
            EXPECT_EQ(damaged, 0) << s.what;
        }
    }
}

TEST_F(PaintShopTest, LeavingACarPutsTheActiveSetsTexturesBackOnTheModel)
{
    Open();
    Panel().SelectSet(0);
    ASSERT_EQ(OnModel(DEMO_CAR_BASE_SKIN), "democarbody");
    Panel().RestoreActiveSet();
    EXPECT_EQ(OnModel(DEMO_CAR_SELECTED_SKIN), "democarbodyblue");
    EXPECT_EQ(OnModel(DEMO_CAR_BASE_SKIN), "");
    // Only the model goes back to "Blue"; the list's current index stays on the standard set that
    // was selected.
    EXPECT_EQ(Sets().CurrentIndex(), 0);
}

TEST_F(PaintShopTest, UpdateRebuildsTheSetFromItsBitmapsAndReloadsItOnTheModelUnlessOneIsMissing)
{
    Open();
    CreateNamed("Mine");
    const std::string descriptor = User(std::string(DEMO_CAR_FOLDER) + "/DemoCar_Mine_N.tx");
    THierarchy* h = Car().m_pHierarchy;
    // The slot index is looked up once and used on both sides of each update, as the texture is
    // replaced in place under the same name.
    const int32_t slot = h->FindTextureSlot("democar_mine_n");
    ASSERT_GE(slot, 0);

    AnswerEveryDialogWith(0);
    // The name is the same before and after a reload, so only a different record shows that it
    // happened. The old pointer is compared, never followed.
    const TTextureRecord* before = h->GetTexture(slot);
    Panel().ReimportSet();
    EXPECT_NE(h->GetTexture(slot), before);
    EXPECT_EQ(OnModel("democar_mine_n"), "democar_mine_n");

    // A bitmap gone: a dialog names it, and the model keeps what it has.
    ASSERT_EQ(std::remove(User(std::string(DEMO_CAR_FOLDER) + "/Skins/DemoCar_Mine_D.bmp").c_str()), 0);
    Mount();
    AddSources();
    const std::string descriptorBefore = ReadText(descriptor);
    // Read again because the first update put a new record in the slot.
    before = h->GetTexture(slot);
    Panel().ReimportSet();
    EXPECT_NE(s_DialogText.find("DemoCar_Mine_D"), std::string::npos) << s_DialogText;
    // The missing bitmap is the damaged one, yet the normal texture and its descriptor are
    // checked: one missing bitmap stops the whole set, so it is not left half rebuilt.
    EXPECT_EQ(h->GetTexture(slot), before);
    EXPECT_EQ(ReadText(descriptor), descriptorBefore);
}
