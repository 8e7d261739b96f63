/*
 * Builds small trees of loose files and archives in a temporary folder, points an asset source at
 * them, and checks which copy of a name comes back. A typical test writes the tree, calls SetRoot
 * before ScanFolder, Open, AddFile or ReadManifest, then reads by bare file name. Paths are in
 * backslash form, and lookups ignore case. Reads also depend on state the source keeps between
 * calls, namely the archive that last answered and the narrowed search start, so the order of
 * reads inside a test is part of what it checks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "library/foundation/Archive.h"
#include "library/foundation/ArchiveWriter.h"
#include "library/foundation/AssetSource.h"
#include "tests/foundation/AssetTestTree.h"

namespace
{
std::string ReadText(AssetSource& source, const char* name)
{
    TBuffer out;
    if (!source.Read(name, out))
        return "<none>";
    return BufferText(out);
}

// Copies the names in list order, so one vector comparison checks both the set of sub-sources and
// their order.
std::vector<std::string> SubSourceNames(const AssetSource_Index& source)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < source.GetSubSourceCount(); ++i)
        names.emplace_back(source.GetSubSource(i)->GetName().c_str());
    return names;
}

// ---- scanning ---------------------------------------------------------------------------------------

TEST(AssetScan, SubSourcesComeFolderFirstThenItsArchivesThenSubFoldersInSortedOrder)
{
    AssetTestTree tree;
    tree.Write("assets/a.txt", "a");
    // There is no dot in this name, so it must be indexed as a plain file and not opened as an
    // archive.
    tree.Write("assets/pak", "a file named pak");
    // Writes the pair x.dir and x.pak. The .dir half counts as a loose file below, while the .pak
    // half becomes a sub-source.
    WriteArchive(tree, "assets/x", {{"inx.txt", "x"}});
    tree.Write("assets/Zeta/z.txt", "z");
    WriteArchive(tree, "assets/beta/y", {{"iny.txt", "y"}});
    tree.Write("assets/.hidden/h.txt", "hidden");
    tree.Write("assets/.dotfile", "dot");

    AssetSource_Index source;
    const std::string root = tree.Root();
    source.SetRoot(root.c_str());
    ASSERT_TRUE(source.ScanFolder("assets", true, true, true));

    // Folder order ignores case: by byte value "Zeta" would come before "beta", since 'Z' is 0x5A
    // and 'b' is 0x62. An archive follows the folder that holds it, before the next folder starts.
    const std::vector<std::string> expected = {
        root + "assets", root + "assets\\x.pak", root + "assets\\beta", root + "assets\\beta\\y.pak",
        root + "assets\\Zeta",
    };
    EXPECT_EQ(SubSourceNames(source), expected);
    EXPECT_FALSE(source.GetSubSource(0)->m_bSearchable);  // folder list
    EXPECT_TRUE(source.GetSubSource(1)->m_bSearchable);   // archive

    // Loose: a.txt, pak, x.dir, beta\y.dir, Zeta\z.txt. Archives and dot names are not loose files.
    EXPECT_EQ(source.GetLooseFileCount(), 5);
    struct Case
    {
        const char* name;
        const char* text;
    };
    // The rows cover a match in another case, entries reached through both archives, and names
    // that must stay unreachable: an archive's own file, a file inside a dot folder and a dot
    // file.
    const Case cases[] = {
        {"A.TXT", "a"}, {"pak", "a file named pak"}, {"z.txt", "z"}, {"inx.txt", "x"}, {"iny.txt", "y"},
        {"x.pak", "<none>"}, {"h.txt", "<none>"}, {".dotfile", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadText(source, c.name), c.text) << c.name;
    EXPECT_EQ(std::string(source.FindPath("z.txt").c_str()), root + "assets\\Zeta\\z.txt");
    EXPECT_EQ(std::string(source.FindPath("inx.txt").c_str()), "");  // archive entries have no path
}

TEST(AssetScan, RelativeRootNamesSubSourcesFromTheCurrentFolder)
{
    AssetTestTree tree;
    tree.Write("assets/one.txt", "1");
    // The working folder belongs to the whole process, so it is saved here and put back before the
    // results are judged.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(tree.Path().c_str()), 0);
    AssetSource_Index source;
    source.SetRoot(".\\");
    // The result is not asserted: a failed ASSERT between the two chdir calls would return with
    // the process still in the temporary folder. The values are kept in locals and compared after
    // the return.
    source.ScanFolder("assets", true, true, true);
    const std::string first = source.GetSubSourceCount() ? source.GetSubSource(0)->GetName().c_str() : "";
    // Must run before the folder is restored, because the indexed path starts with ".\" and
    // resolves against the current folder.
    const std::string text = ReadText(source, "one.txt");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(first, ".\\assets");
    EXPECT_EQ(text, "1");
}

TEST(AssetScan, FileIndexedLaterWinsSoSubFoldersOverrideTheirParents)
{
    // With case ignored, all three files share one key. They are indexed as the parent's same.txt,
    // then SAME.TXT, then deeper's same.txt, and the lookup must give the last one.
    AssetTestTree tree;
    tree.Write("assets/same.txt", "parent");
    tree.Write("assets/deeper/same.txt", "child");
    tree.Write("assets/deeper/SAME.TXT", "child in capitals");  // sorts before same.txt: indexed first
    AssetSource_Index source;
    source.SetRoot(tree.Root().c_str());
    source.ScanFolder("assets", true, true, true);
    EXPECT_EQ(ReadText(source, "same.txt"), "child");
}

TEST(AssetScan, LooseIndexKeepsFindingFilesPastItsFirstNodeBlock)
{
    AssetTestTree tree;
    // The count is derived from the constant, so the index is still filled 300 entries beyond it
    // if the constant changes.
    const int count = int(AssetSource_Index::LOOSE_INDEX_BUCKETS) + 300;
    for (int i = 0; i < count; ++i)
        tree.Write("assets/many/f" + std::to_string(i) + ".txt", std::to_string(i));
    AssetSource_Index source;
    source.SetRoot(tree.Root().c_str());
    source.ScanFolder("assets", true, true, true);
    // Checked before the lookups, so files lost while scanning are told apart from files that are
    // indexed but not found.
    ASSERT_EQ(source.GetLooseFileCount(), count);
    // Misses are added up and reported once, which avoids a separate failure for each of the many
    // names.
    int missing = 0;
    for (int i = 0; i < count; ++i)
    {
        if (!source.Exists(("f" + std::to_string(i) + ".txt").c_str()))
            ++missing;
    }
    EXPECT_EQ(missing, 0);
    // Each file holds its own number, so an entry that led to the wrong file would show up as a
    // different text.
    EXPECT_EQ(ReadText(source, "f0.txt"), "0");
    EXPECT_EQ(ReadText(source, ("f" + std::to_string(count - 1) + ".txt").c_str()), std::to_string(count - 1));
}

// ---- reading order ----------------------------------------------------------------------------------

TEST(AssetRead, LastArchiveThatAnsweredIsAskedFirstAndTheOneBeforeItIsClosed)
{
    AssetTestTree tree;
    WriteArchive(tree, "assets/a", {{"shared.txt", "from A"}, {"onlya.txt", "A"}});
    WriteArchive(tree, "assets/b", {{"shared.txt", "from B"}, {"onlyb.txt", "B"}});
    AssetSource_Index source;
    source.SetRoot(tree.Root().c_str());
    source.ScanFolder("assets", true, true, true);
    ASSERT_EQ(source.GetSubSourceCount(), 3);
    // Index 0 is the assets folder itself, and its archives follow in sorted order. The casts hold
    // only for this layout, which is why the count is asserted first.
    auto* a = static_cast<AssetSource_Pak*>(source.GetSubSource(1));
    auto* b = static_cast<AssetSource_Pak*>(source.GetSubSource(2));

    // Nothing has answered yet, so the archives are asked from the head of the list and a.pak
    // wins.
    EXPECT_EQ(ReadText(source, "shared.txt"), "from A");
    EXPECT_EQ(source.GetLastHit(), a);
    // a.pak is asked first as the last hit but lacks this name. b.pak answers and takes over as
    // the last hit.
    EXPECT_EQ(ReadText(source, "onlyb.txt"), "B");
    EXPECT_EQ(source.GetLastHit(), b);
    EXPECT_FALSE(a->m_Pak.IsDataFileOpen());  // one data file open at a time
    EXPECT_TRUE(b->m_Pak.IsDataFileOpen());
    // The same name now gives the other archive's text, because b.pak answered last. Reading
    // onlya.txt moves the preference back, so the third read of shared.txt returns A's copy again.
    EXPECT_EQ(ReadText(source, "shared.txt"), "from B");
    EXPECT_EQ(ReadText(source, "onlya.txt"), "A");
    EXPECT_EQ(ReadText(source, "shared.txt"), "from A");
}

TEST(AssetRead, NarrowingPutsOneSubSourceFirstAndKeepsEveryOtherReachable)
{
    // shared.txt exists both loose and in p.pak, and s.txt in both archives, so the text returned
    // shows which source was asked first. The remaining names exist in one place each and test
    // reachability.
    AssetTestTree tree;
    tree.Write("assets/shared.txt", "loose");
    tree.Write("assets/loose_only.txt", "loose only");
    WriteArchive(tree, "assets/one/p", {{"s.txt", "from p"}, {"shared.txt", "p's copy"}, {"ponly.txt", "p only"}});
    WriteArchive(tree, "assets/two/q", {{"s.txt", "from q"}});
    AssetSource_Index source;
    const std::string root = tree.Root();
    source.SetRoot(root.c_str());
    source.ScanFolder("assets", true, true, true);
    // .\assets, one, one\p.pak, two, two\q.pak
    ASSERT_EQ(source.GetSubSourceCount(), 5);

    struct Step
    {
        const char* narrowTo;  // null: keep the current narrowing
        const char* name;
        const char* text;
    };
    // The steps share one source and must run in this order: a null row relies on the narrowing
    // set above it, and the last hit carries over too. In the fourth row, for example, p.pak
    // answered last, yet narrowing to two must make q.pak win.
    const Step steps[] = {
        {"", "shared.txt", "loose"},               // no preference: loose files before archives
        {"", "s.txt", "from p"},                   // in turn from the head
        {"ASSETS\\ONE\\P.PAK", "shared.txt", "p's copy"},  // the narrowed archive comes before loose files
        {"assets\\two", "s.txt", "from q"},        // a folder: the pass starts with the archives below it
        {nullptr, "shared.txt", "loose"},          // a folder answers nothing itself: loose files next
        {nullptr, "ponly.txt", "p only"},          // still reachable through the wrap-around
        {nullptr, "loose_only.txt", "loose only"},
        {"assets\\two\\q.pak", "s.txt", "from q"},
    };
    for (const Step& s : steps)
    {
        // Three cases: a path narrows the search, an empty string looks up a path that does not
        // exist so that no preference is left, and null makes no call at all.
        if (s.narrowTo && *s.narrowTo)
        {
            EXPECT_TRUE(source.StartSearchingAt(s.narrowTo, true)) << s.narrowTo;
        }
        else if (s.narrowTo)
        {
            // With false as the second argument, an unmatched path is reported through the return
            // value and does not raise.
            EXPECT_FALSE(source.StartSearchingAt("assets\\nowhere", false));
        }
        EXPECT_EQ(ReadText(source, s.name), s.text) << (s.narrowTo ? s.narrowTo : "(same)") << " " << s.name;
    }
    // q.pak was narrowed to by the last step, so the 0 below shows a real change. Since 0 also
    // stands for no preference, only the return value tells a match at index 0 from no match.
    EXPECT_TRUE(source.StartSearchingAt("assets", false));
    EXPECT_EQ(source.m_iSearchStart, 0);  // a match at index 0 is no preference
}

TEST(AssetRead, StartSearchingAtAnUnknownPathRaisesWithTheRootPrepended)
{
    AssetTestTree tree;
    tree.Write("assets/a.txt", "a");
    AssetSource_Index source;
    const std::string root = tree.Root();
    source.SetRoot(root.c_str());
    source.ScanFolder("assets", true, true, true);
    // A non-zero start is planted so that the 0 at the end proves the failing call resets it even
    // though it leaves by an exception.
    source.m_iSearchStart = 3;
    try
    {
        source.StartSearchingAt("assets\\fonts.pak", true);
        ADD_FAILURE() << "no error raised";
    }
    catch (const ErrorException& e)
    {
        // Searches within the text, so the error may carry more around this message. The path must
        // appear with the root in front, not as the caller passed it.
        EXPECT_NE(std::string(e.GetText()).find("StartSearchingAt: couldn't find '" + root + "assets\\fonts.pak'\n"),
                  std::string::npos)
            << e.GetText();
    }
    EXPECT_EQ(source.m_iSearchStart, 0);
}

TEST(AssetRead, ExistsCoversArchivesAndIndexedLooseFiles)
{
    AssetTestTree tree;
    tree.Write("assets/loose.txt", "l");
    WriteArchive(tree, "assets/arc", {{"packed.txt", "p"}});
    AssetSource_Index source;
    source.SetRoot(tree.Root().c_str());
    source.ScanFolder("assets", true, true, true);
    // Both positive lookups use a different case from the stored name, one for an archive entry
    // and one for a loose file.
    EXPECT_TRUE(source.Exists("PACKED.txt"));
    EXPECT_TRUE(source.Exists("loose.TXT"));
    EXPECT_FALSE(source.Exists("neither.txt"));
}

TEST(AssetRead, LooseFilesArePackedOrNotByTheirBytesAndVanishedOnesFallThrough)
{
    AssetTestTree tree;
    const std::string text = "a loose file stored packed, a loose file stored packed";
    // The disk holds the packed container under an ordinary .txt name, so the reader has only the
    // content to tell it by and must hand back the unpacked text.
    tree.Write("assets/packed.txt", pak_PackContainer(text.data(), text.size(), 0xC3));
    tree.Write("assets/gone.txt", "about to go");
    WriteArchive(tree, "assets/arc", {{"gone.txt", "archive copy"}});
    AssetSource_Index source;
    source.SetRoot(tree.Root().c_str());
    source.ScanFolder("assets", true, true, true);
    EXPECT_EQ(ReadText(source, "packed.txt"), text);
    // Removed after the scan, so the index still lists it. The read must treat the failed loose
    // file as a miss and go on to the archive instead of giving up.
    std::filesystem::remove(tree / "assets/gone.txt");
    EXPECT_EQ(ReadText(source, "gone.txt"), "archive copy");
}

// ---- written files ----------------------------------------------------------------------------------

TEST(AssetAddFile, FileEnteredByRelativePathIsFoundOnADiskThatTellsCasesApart)
{
    AssetTestTree tree;
    tree.Write("Assets/Menu/New.TGA", "pixels");  // as the disk spells it
    const std::string root = tree.Root();
    AssetSource_Index scanned;
    scanned.SetRoot(root.c_str());
    scanned.ScanFolder("assets", true, true, true);  // the folder is found whatever its case
    EXPECT_EQ(ReadText(scanned, "new.tga"), "pixels");

    // This source is never scanned, so whatever it finds comes from AddFile alone.
    AssetSource_Index fresh;
    fresh.SetRoot(root.c_str());
    EXPECT_FALSE(fresh.Exists("new.tga"));
    // The path differs in case from Assets/Menu/New.TGA on disk. Reading must still open the file,
    // while FindPath gives back the path as it was entered.
    fresh.AddFile("assets\\menu\\new.tga");
    EXPECT_TRUE(fresh.Exists("NEW.tga"));
    EXPECT_EQ(ReadText(fresh, "new.tga"), "pixels");
    EXPECT_EQ(std::string(fresh.FindPath("new.tga").c_str()), root + "assets\\menu\\new.tga");

    // A name already indexed keeps its first path.
    fresh.AddFile("assets\\other\\NEW.TGA");
    // This is the reverse of scanning, where a file indexed later replaces an earlier one. The
    // count below confirms that the duplicate added no second entry.
    EXPECT_EQ(std::string(fresh.FindPath("new.tga").c_str()), root + "assets\\menu\\new.tga");
    EXPECT_EQ(fresh.GetLooseFileCount(), 1);
}

// ---- sub-source lists -------------------------------------------------------------------------------

TEST(AssetLists, ListSubSourcesGivesFoldersDirectlyBelowThePrefixInLowerCase)
{
    // Each entry tests one way to be left out: deeper is a level too low, c is an archive, and
    // carsick shares the letters of cars but not the backslash that ends the prefix.
    AssetTestTree tree;
    tree.MakeDir("assets/cars/A/deeper");
    tree.MakeDir("assets/cars/b");
    WriteArchive(tree, "assets/cars/c", {{"c.txt", "c"}});
    tree.MakeDir("assets/carsick");
    AssetSource_Index source;
    source.SetRoot(tree.Root().c_str());
    source.ScanFolder("assets", true, true, true);
    // Each name ends in a newline, the last one included, and a prefix with nothing below it gives
    // an empty string.
    EXPECT_STREQ(source.ListSubSources("assets\\cars\\").c_str(), "a\nb\n");
    EXPECT_STREQ(source.ListSubSources("ASSETS\\CARS\\A\\").c_str(), "deeper\n");
    EXPECT_STREQ(source.ListSubSources("assets\\none\\").c_str(), "");
}

TEST(AssetLists, OpenTakesArchivesFoldersAndPakCounterparts)
{
    AssetTestTree tree;
    WriteArchive(tree, "x", {{"x.txt", "x"}});
    WriteArchive(tree, "m", {{"m.txt", "m"}});
    tree.MakeDir("folder");
    const std::string root = tree.Root();
    AssetSource_Index source;
    // The four pieces are an archive by full name, a folder whose closing backslash is dropped
    // from its name, a name without extension that resolves to m.pak, and a missing file. The
    // missing one is passed over and Open still succeeds.
    const std::string list = root + "x.pak;" + root + "folder\\;" + root + "m;" + root + "missing.txt;";
    ASSERT_TRUE(source.Open(list.c_str()));
    const std::vector<std::string> expected = {root + "x.pak", root + "folder", root + "m.pak"};
    EXPECT_EQ(SubSourceNames(source), expected);
    EXPECT_EQ(ReadText(source, "m.txt"), "m");
    // The read above made m.pak the last hit. Close must clear that pointer along with the list,
    // or it would refer to a source no longer held.
    source.Close();
    EXPECT_EQ(source.GetSubSourceCount(), 0);
    EXPECT_EQ(source.GetLastHit(), nullptr);
}

TEST(AssetLists, FolderListSplitsAtSemicolonsAndEndsPiecesWithABackslash)
{
    AssetSource_Folder folder;
    // An empty piece between two semicolons is kept as an empty path and gets no backslash, so
    // four pieces result. "two\" already ends in one and is not given a second.
    ASSERT_TRUE(folder.Open("c:\\one;two\\;;three"));
    ASSERT_EQ(folder.GetFolderCount(), 4);
    EXPECT_STREQ(folder.GetFolderPath(0).c_str(), "c:\\one\\");
    EXPECT_STREQ(folder.GetFolderPath(1).c_str(), "two\\");
    EXPECT_STREQ(folder.GetFolderPath(2).c_str(), "");
    EXPECT_STREQ(folder.GetFolderPath(3).c_str(), "three\\");
    TBuffer out;
    // A folder list answers no read or existence query itself, even for a valid name; loose files
    // are served by the index.
    EXPECT_FALSE(folder.Read("anything", out));
    EXPECT_FALSE(folder.Exists("anything"));
}

// ---- manifest ---------------------------------------------------------------------------------------

TEST(AssetManifest, RecordsBecomeLooseFilesFoldersAndArchives)
{
    AssetTestTree tree;
    std::vector<uint8_t> dir;
    // An entry named c at offset 0 with size 4, which spans the whole text "city" in the data
    // file. The record takes 1 + 1 + 4 + 4 bytes.
    PutRecord(dir, 'c', 0x08, 0, 4);  // 10 bytes: one entry
    ASSERT_EQ(dir.size(), 10u);
    tree.Write("media/data/a.txt", "manifest file");
    tree.Write("media/maps/city.pak", "city");

    TManifestWriter manifest;
    // Records of kinds 1 and 3 must be stepped over without adding anything, and the records after
    // them must still be read correctly.
    manifest.AddRecord(1, "skipped\\one", nullptr, 0);
    manifest.AddLooseFile("data\\a.txt");
    manifest.AddRecord(3, "skipped\\three", nullptr, 0);
    // No music folder is created under media, yet it is expected in the list.
    manifest.AddFolder("music");
    // The directory travels inside the manifest, so no city.dir is written to disk. The record's
    // .dir name must turn into the .pak path.
    manifest.AddArchive("maps\\city.dir", dir);
    tree.Write("manifest.idx", manifest.GetBytes());

    AssetSource_Index source;
    // Names in the manifest are relative to this root, not to the folder the manifest lies in,
    // which is one level up.
    const std::string root = tree.Root("media");
    source.SetRoot(root.c_str());
    ASSERT_TRUE(source.ReadManifest((tree / "manifest.idx").c_str()));
    EXPECT_EQ(source.GetLooseFileCount(), 1);
    EXPECT_EQ(std::string(source.FindPath("A.TXT").c_str()), root + "data\\a.txt");
    EXPECT_EQ(ReadText(source, "a.txt"), "manifest file");
    ASSERT_EQ(source.GetSubSourceCount(), 2);
    EXPECT_EQ(std::string(source.GetSubSource(0)->GetName().c_str()), root + "music");
    EXPECT_FALSE(source.GetSubSource(0)->m_bSearchable);
    auto* city = static_cast<AssetSource_Pak*>(source.GetSubSource(1));
    EXPECT_EQ(std::string(city->GetName().c_str()), root + "maps\\city.pak");
    EXPECT_EQ(std::string(city->m_Pak.GetDataPath().c_str()), root + "maps\\city.pak");
    EXPECT_EQ(ReadText(source, "c"), "city");

    AssetSource_Index none;
    // A missing manifest is an ordinary false result, unlike a damaged one, which raises.
    EXPECT_FALSE(none.ReadManifest((tree / "no_manifest.idx").c_str()));
}

TEST(AssetManifest, DamagedManifestsAreRejectedWithTheirProblem)
{
    // Packs the kind into the top 4 bits and the length into the low 28. Kind 2 with length 5 is
    // 0x20000005, stored as bytes 05 00 00 20.
    auto word = [](uint32_t kind, uint32_t n) {
        std::vector<uint8_t> v;
        PutU32(v, (kind << 28) | n);
        return v;
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* problem;
    };
    const std::string longName(260, 'n');
    // A valid header and name, then a directory size of 1000 followed by only 10 bytes.
    std::vector<uint8_t> dirSizeTooBig = join(word(2, 5), Bytes("a.dir"));
    PutU32(dirSizeTooBig, 1000);
    dirSizeTooBig.resize(dirSizeTooBig.size() + 10);
    // A single byte stands where the four-byte directory size should be.
    std::vector<uint8_t> dirSizeMissing = join(word(2, 5), Bytes("a.dir"));
    dirSizeMissing.push_back(7);
    // The size field is present and zero, which leaves the two-character name as the thing to
    // reject.
    std::vector<uint8_t> shortArchiveName = join(word(2, 2), Bytes("ab"));
    PutU32(shortArchiveName, 0);
    // The 260-byte name is really there, so only the length limit can refuse it. The 2^28 - 1 row
    // has no bytes after its header, so the limit must be tested before the remaining size. In the
    // last row, record 0 takes 4 + 1 bytes, so record 1 starts at byte 5 with two of its four
    // header bytes.
    const Case cases[] = {
        {"name of 260 bytes", join(word(4, 260), Bytes(longName)), "has a name of 260 bytes (at most 259)"},
        {"name length of 2^28 - 1", word(4, 0x0FFFFFFF), "has a name of 268435455 bytes"},
        {"name past the end", join(word(4, 20), Bytes("short")), "has a name that runs past the end"},
        {"directory size past the end", dirSizeTooBig, "has a directory of 1000 bytes with only 10 left"},
        {"directory size cut short", dirSizeMissing, "is cut short before its directory size"},
        {"archive name too short", shortArchiveName, "names an archive too short"},
        {"stray bytes after the last record", join(join(word(4, 1), Bytes("a")), {1, 2}),
         "record 1 at byte 5 is cut short inside its header word"},
    };
    for (const Case& c : cases)
    {
        // A new source for each case, so nothing taken in before one failure can affect the next.
        AssetSource_Index source;
        source.SetRoot("r\\");
        try
        {
            source.ReadManifestBytes(c.bytes.data(), c.bytes.size(), "test.idx");
            ADD_FAILURE() << c.what << ": accepted";
        }
        catch (const ErrorException& e)
        {
            const std::string text = e.GetText();
            EXPECT_NE(text.find("damaged manifest 'test.idx'"), std::string::npos) << c.what << ": " << text;
            EXPECT_NE(text.find(c.problem), std::string::npos) << c.what << ": " << text;
        }
    }
}

} // namespace
