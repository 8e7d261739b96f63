/*
 * Checks the global asset manager, which asks a list of sources for a file by its bare name and
 * takes the first match. Sources are searched from the last added to the first, and this order
 * also decides which source takes a file added later and how folder lists are joined. The fixture
 * creates the manager before each test and destroys it afterwards; tests fill a temporary tree,
 * scan it into sources and add those. The last two tests set environment variables and let
 * AssetMgr_AddStandardSources build the list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "library/foundation/Archive.h"
#include "library/foundation/ArchiveWriter.h"
#include "library/foundation/AssetMgr.h"
#include "tests/foundation/AssetTestTree.h"

namespace
{
// A scanned "assets" tree below one folder of the test tree.
AssetSource_Index* ScannedSource(const AssetTestTree& tree, const std::string& folder)
{
    // The root is set before the scan, which takes its folder relative to it. The tests pass the
    // pointer on to AddSource and do not delete it.
    auto* source = new AssetSource_Index;
    source->SetRoot(tree.Root(folder).c_str());
    source->ScanFolder("assets", true, true, true);
    return source;
}

// The global manager for one test, destroyed afterwards whatever happens.
class AssetMgrTest : public ::testing::Test
{
protected:
    void SetUp() override { AssetMgr_Create(); }
    void TearDown() override { AssetMgr_Destroy(); }

    // Get throws for a missing name, so a test that expects a miss calls TryGet or Exists instead.
    std::string GetText(const char* name) { return BufferText(g_pAssetMgr->Get(name)); }

    // As a member, the tree outlives TearDown, so the manager is gone before the files are
    // removed.
    AssetTestTree m_Tree;
};

// "a.txt" exists in both sources and comes from the second, while a name that the second lacks
// falls through to the first. Names are matched without folder and without regard to case.
TEST_F(AssetMgrTest, SourceAddedLastIsSearchedFirst)
{
    m_Tree.Write("first/assets/a.txt", "first");
    m_Tree.Write("first/assets/only_first.txt", "only first");
    m_Tree.Write("second/assets/a.txt", "second");
    g_pAssetMgr->AddSource(ScannedSource(m_Tree, "first"));
    g_pAssetMgr->AddSource(ScannedSource(m_Tree, "second"));
    EXPECT_EQ(GetText("a.txt"), "second");
    EXPECT_EQ(GetText("ONLY_FIRST.TXT"), "only first");
    EXPECT_EQ(BufferText(GetAsset("a.txt")), "second");
    EXPECT_TRUE(g_pAssetMgr->Exists("only_first.txt"));
    EXPECT_FALSE(g_pAssetMgr->Exists("nowhere.txt"));
}

TEST_F(AssetMgrTest, MissingAssetRaisesForGetAndLeavesTryGetsBufferAlone)
{
    m_Tree.Write("one/assets/a.txt", "a");
    g_pAssetMgr->AddSource(ScannedSource(m_Tree, "one"));
    try
    {
        g_pAssetMgr->Get("nope.txt");
        ADD_FAILURE() << "no error raised";
    }
    catch (const ErrorException& e)
    {
        EXPECT_STREQ(e.GetText(), "Application Exception:\nAssetMgr_PriorityCombined::Get : Asset not found 'nope.txt'\n\n");
    }
    TBuffer out(Bytes("kept").data(), 4);
    const uint8_t* before = out.GetData();
    EXPECT_FALSE(g_pAssetMgr->TryGet("nope.txt", out));
    // The pointer is compared as well as the text: a miss must keep the same block, not swap in an
    // equal copy.
    EXPECT_EQ(out.GetData(), before);
    EXPECT_EQ(BufferText(out), "kept");
    EXPECT_TRUE(g_pAssetMgr->TryGet("a.txt", out));
    EXPECT_EQ(BufferText(out), "a");
}

TEST_F(AssetMgrTest, CallersShareTheReturnedBytes)
{
    const std::string text = "packed in an archive, packed in an archive, packed in an archive";
    WriteArchive(m_Tree, "one/assets/arc", {{"p.txt", text}}, true);
    g_pAssetMgr->AddSource(ScannedSource(m_Tree, "one"));
    TBuffer a = g_pAssetMgr->Get("p.txt");
    TBuffer b = a;
    EXPECT_EQ(BufferText(a), text);  // unpacked, not terminated: exactly the text's size
    EXPECT_EQ(a.GetData(), b.GetData());
    // The two references are a and b. A manager that kept one for itself would make it three.
    EXPECT_EQ(a.RefCount(), 2);
}

// m_iSearchStart is where a source begins its search, and 0 means no preference. StartSearchingAt
// sets it in the sources that know the path and resets it in those that do not, so one call
// changes the state of the whole list.
TEST_F(AssetMgrTest, SearchStateIsSavedAndRestoredAroundANarrowing)
{
    WriteArchive(m_Tree, "one/assets/fonts", {{"f.ftc", "one's font"}});
    WriteArchive(m_Tree, "one/assets/zother", {{"f.ftc", "other font"}});
    WriteArchive(m_Tree, "two/assets/fonts", {{"g.ftc", "two's font"}});
    WriteArchive(m_Tree, "two/assets/stuff/hud", {{"h.tga", "hud"}});
    AssetSource_Index* one = ScannedSource(m_Tree, "one");
    AssetSource_Index* two = ScannedSource(m_Tree, "two");
    g_pAssetMgr->AddSource(one);
    g_pAssetMgr->AddSource(two);

    // The last argument chooses what happens when no source knows the path: true raises an error,
    // false just returns false.
    ASSERT_TRUE(g_pAssetMgr->StartSearchingAt("assets\\zother.pak", true));
    EXPECT_EQ(two->m_iSearchStart, 0);
    const int32_t oneBefore = one->m_iSearchStart;
    EXPECT_NE(oneBefore, 0);
    EXPECT_EQ(GetText("f.ftc"), "other font");

    g_pAssetMgr->PushSearchState();
    ASSERT_TRUE(g_pAssetMgr->StartSearchingAt("assets\\fonts.pak", true));
    EXPECT_NE(one->m_iSearchStart, oneBefore);
    EXPECT_NE(two->m_iSearchStart, 0);
    // "two" is searched first and also has a fonts.pak, but without f.ftc, so the search goes on
    // to "one". There it now starts at fonts.pak and no longer at zother.pak.
    EXPECT_EQ(GetText("f.ftc"), "one's font");
    g_pAssetMgr->PopSearchState();
    // Pop restores every source's start, including the 0 of "two", not just that of the source in
    // use.
    EXPECT_EQ(one->m_iSearchStart, oneBefore);
    EXPECT_EQ(two->m_iSearchStart, 0);

    // A path only the second source knows: true, and the first source drops its preference.
    EXPECT_TRUE(g_pAssetMgr->StartSearchingAt("assets\\stuff\\hud.pak", true));
    EXPECT_EQ(one->m_iSearchStart, 0);
    EXPECT_NE(two->m_iSearchStart, 0);

    EXPECT_FALSE(g_pAssetMgr->StartSearchingAt("assets\\tracks\\none", false));
    // An unknown path still clears the earlier preference, even when no error is raised.
    EXPECT_EQ(two->m_iSearchStart, 0);
    try
    {
        g_pAssetMgr->StartSearchingAt("assets\\tracks\\none", true);
        ADD_FAILURE() << "no error raised";
    }
    catch (const ErrorException& e)
    {
        EXPECT_NE(std::string(e.GetText()).find(
                      "AssetMgr_PriorityCombined::StartSearchingAt : Asset path not found 'assets\\tracks\\none'\n"),
                  std::string::npos)
            << e.GetText();
    }
}

// "user" is added last, so AddFile records the file there, and "game" keeps its single file.
TEST_F(AssetMgrTest, AddedFileIsFoundInTheSourceSearchedFirst)
{
    m_Tree.Write("game/assets/menu/old.tga", "old");
    m_Tree.MakeDir("user/assets");
    AssetSource_Index* game = ScannedSource(m_Tree, "game");
    AssetSource_Index* user = ScannedSource(m_Tree, "user");
    g_pAssetMgr->AddSource(game);
    g_pAssetMgr->AddSource(user);
    // Written after the scan, spelled its own way on disk.
    m_Tree.Write("user/assets/Menu/New.tga", "new");
    TBuffer none;
    // Lookups go by what was scanned, not by what is on disk, so the new file stays unknown until
    // AddFile names it.
    EXPECT_FALSE(g_pAssetMgr->TryGet("new.tga", none));
    g_pAssetMgr->AddFile("assets\\menu\\new.tga");
    EXPECT_EQ(GetText("new.tga"), "new");
    // The path is the root of the source plus the name given to AddFile, not the spelling on disk.
    // Reading the file therefore has to find Menu/New.tga from a lower-case path.
    EXPECT_EQ(std::string(g_pAssetMgr->FindPath("NEW.TGA").c_str()), m_Tree.Root("user") + "assets\\menu\\new.tga");
    EXPECT_EQ(std::string(g_pAssetMgr->FindPath("old.tga").c_str()), m_Tree.Root("game") + "assets\\menu\\old.tga");
    EXPECT_STREQ(g_pAssetMgr->FindPath("absent.tga").c_str(), "");
    EXPECT_EQ(user->GetLooseFileCount(), 1);
    EXPECT_EQ(game->GetLooseFileCount(), 1);
}

TEST_F(AssetMgrTest, ListFoldersConcatenatesEachSourcesFolders)
{
    m_Tree.MakeDir("one/assets/cars/A");
    m_Tree.MakeDir("one/assets/cars/b");
    m_Tree.MakeDir("two/assets/cars/c");
    g_pAssetMgr->AddSource(ScannedSource(m_Tree, "one"));
    EXPECT_STREQ(g_pAssetMgr->ListFolders("assets\\cars\\").c_str(), "a\nb\n");
    g_pAssetMgr->AddSource(ScannedSource(m_Tree, "two"));
    // Folder names come back in lower case with a newline after each. The later source leads, as
    // it does in searches.
    EXPECT_STREQ(g_pAssetMgr->ListFolders("assets\\cars\\").c_str(), "c\na\nb\n");
}

TEST_F(AssetMgrTest, EmptyManagerAnswersNothingAndTakesNoFile)
{
    // With no source to take the file, the call must do nothing and raise nothing.
    g_pAssetMgr->AddFile("assets\\x.txt");
    EXPECT_FALSE(g_pAssetMgr->Exists("x.txt"));
    EXPECT_STREQ(g_pAssetMgr->ListFolders("assets\\").c_str(), "");
    EXPECT_THROW(g_pAssetMgr->Get("x.txt"), ErrorException);
    // TearDown calls this again, so destroying has to work when there is no manager left.
    AssetMgr_Destroy();
    EXPECT_EQ(g_pAssetMgr, nullptr);
    EXPECT_THROW(GetAsset("x.txt"), ErrorException);
}

// ---- the sources the game starts with ---------------------------------------------------------------

class EnvVar
{
public:
    // Sets a variable for the life of the object. The old value is copied before setenv, because
    // the pointer from getenv may not survive the change.
    EnvVar(const char* name, const std::string& value) : m_Name(name)
    {
        const char* old = std::getenv(name);
        m_bHad = old != nullptr;
        if (old)
            m_Old = old;
        setenv(name, value.c_str(), 1);
    }
    // Puts the environment back, also when a failed assertion leaves the test early, so later
    // tests do not see these folders.
    ~EnvVar()
    {
        if (m_bHad)
            setenv(m_Name.c_str(), m_Old.c_str(), 1);
        else
            unsetenv(m_Name.c_str());
    }

private:
    std::string m_Name;
    std::string m_Old;
    // Tells a variable that was unset from one that was set to an empty string; the first has to
    // be removed again, not set to "".
    bool m_bHad = false;
};

// Each name probes one step of the order: "a.txt" is in user and game, "b.txt" in game and on the
// medium, "c.txt" on the medium alone.
TEST_F(AssetMgrTest, StandardSourcesPutTheUserFolderBeforeTheGameFolderBeforeTheMedium)
{
    EnvVar game("BKN_GAME_DIR", m_Tree / "game");
    EnvVar user("BKN_USER_DIR", m_Tree / "user");
    m_Tree.Write("game/assets/a.txt", "game");
    m_Tree.Write("game/assets/b.txt", "game b");
    m_Tree.Write("user/assets/a.txt", "user");
    WriteArchive(m_Tree, "game/assets/fonts", {{"font.ftc", "font"}});
    m_Tree.Write("media/data/b.txt", "media b");
    m_Tree.Write("media/data/c.txt", "media c");
    // The medium's files are listed by a manifest kept in the game folder, with paths relative to
    // the medium's root.
    TManifestWriter manifest;
    manifest.AddLooseFile("data\\b.txt");
    manifest.AddLooseFile("data\\c.txt");
    m_Tree.Write("game/manifest.idx", manifest.GetBytes());

    // The variables must be set by now, since the folders for the sources are taken from them in
    // this call.
    AssetMgr_AddStandardSources(m_Tree.Root("media").c_str());
    int sources = 0;
    for (auto* e = g_pAssetMgr->GetFirstEntry(); e; e = e->pNext)
        ++sources;
    EXPECT_EQ(sources, 3);
    EXPECT_EQ(GetText("a.txt"), "user");
    EXPECT_EQ(GetText("b.txt"), "game b");
    EXPECT_EQ(GetText("c.txt"), "media c");
    EXPECT_TRUE(g_pAssetMgr->StartSearchingAt("assets\\fonts.pak", true));
    EXPECT_EQ(GetText("font.ftc"), "font");

    m_Tree.Write("user/assets/saved.sav", "saved");
    // The file goes to the user folder, as that source is searched first.
    g_pAssetMgr->AddFile("assets\\saved.sav");
    EXPECT_EQ(GetText("saved.sav"), "saved");
    EXPECT_EQ(std::string(g_pAssetMgr->FindPath("saved.sav").c_str()), m_Tree.Root("user") + "assets\\saved.sav");
}

// With neither a manifest nor a media folder, the list must hold two sources and lookups must
// still work.
TEST_F(AssetMgrTest, StandardSourcesWithoutAManifestOrMediumSkipTheMediumSource)
{
    EnvVar game("BKN_GAME_DIR", m_Tree / "game");
    EnvVar user("BKN_USER_DIR", m_Tree / "user");
    m_Tree.Write("game/assets/a.txt", "game");
    AssetMgr_AddStandardSources(m_Tree.Root("media").c_str());
    int sources = 0;
    for (auto* e = g_pAssetMgr->GetFirstEntry(); e; e = e->pNext)
        ++sources;
    EXPECT_EQ(sources, 2);
    EXPECT_EQ(GetText("a.txt"), "game");
}

} // namespace
