/*
 * Checks the file layer against real files in temporary folders. Path tests feed in spellings with
 * backslashes and wrong case and compare the answer with what is on disk, then change the disk
 * between calls to show that cached answers are not trusted blindly. The atomic write tests check
 * that a file is either replaced whole or left as it was, with no temporary behind. The rest
 * covers directory listings, plain reads, appends, permissions and folder creation.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/sys/SysFile.h"
#include "tests/common/TempDir.h"

namespace
{

class SysPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The path cache outlives a single test, so it is emptied before the files are made; each
        // test then starts from what is on disk.
        sys_ClearPathCache();
        dir.Write("assets/fonts.pak", "F");
        dir.Write("assets/Cars/Red.TX", "R");
        dir.MakeDir("data");
    }
    TempDir dir;
};

TEST_F(SysPathTest, ResolvesBackslashesAndCaseAgainstTheDisk)
{
    struct Case
    {
        const char* input;    // relative to the test folder
        const char* expected; // relative to the test folder
    };
    // Each part of a path is matched against its folder in turn. Once a part is not found, it and
    // everything after it keep the spelling given, which lets a new file be created under that
    // name. A closing separator is kept.
    const Case cases[] = {
        {"assets\\Fonts.PAK", "assets/fonts.pak"},
        {"ASSETS/cars/red.tx", "assets/Cars/Red.TX"},
        {"Assets\\CARS\\", "assets/Cars/"},
        {"assets\\cars\\new.tga", "assets/Cars/new.tga"},      // missing file keeps its spelling
        {"ASSETS\\Missing\\X.txt", "assets/Missing/X.txt"},    // so does everything after a missing folder
        {"assets\\fonts.pak", "assets/fonts.pak"},             // exact case untouched
        {"DATA", "data"},
    };
    for (const Case& c : cases)
    {
        // The backslash used for joining means that even an input with forward slashes has a
        // separator to convert.
        std::string input = dir.Path() + "\\" + c.input;
        EXPECT_EQ(sys_ResolvePath(input.c_str()), dir / c.expected) << c.input;
    }
}

TEST_F(SysPathTest, RelativePathsResolveAgainstTheCurrentDirectory)
{
    // A relative input gets a relative answer, with a leading "./" kept. The drive path is looked
    // up from the root and not from this folder, so FONTS.pak is not corrected to the test's file.
    ScopedCwd cwd(dir.Path());
    EXPECT_EQ(sys_ResolvePath("assets\\Fonts.PAK"), "assets/fonts.pak");
    EXPECT_EQ(sys_ResolvePath(".\\ASSETS\\cars\\RED.tx"), "./assets/Cars/Red.TX");
    EXPECT_EQ(sys_ResolvePath("C:\\assets\\FONTS.pak"), "/assets/FONTS.pak"); // drive dropped, root kept
}

TEST_F(SysPathTest, CachedAnswerIsCheckedAgainstTheDisk)
{
    const std::string input = dir.Path() + "/ASSETS/FONTS.PAK";
    ASSERT_EQ(sys_ResolvePath(input.c_str()), dir / "assets/fonts.pak");
    // The first call has filled the cache with a name that this rename makes wrong. The next
    // answer must follow the disk, and after the removal it returns to the input's own FONTS.PAK
    // under the folder's real name.
    std::filesystem::rename(dir / "assets/fonts.pak", dir / "assets/Fonts.Pak");
    EXPECT_EQ(sys_ResolvePath(input.c_str()), dir / "assets/Fonts.Pak");
    std::filesystem::remove(dir / "assets/Fonts.Pak");
    EXPECT_EQ(sys_ResolvePath(input.c_str()), dir / "assets/FONTS.PAK") << "found folder, missing file";
}

TEST_F(SysPathTest, NamesDifferingOnlyInCasePickTheFirstInSortedOrder)
{
    dir.Write("twin/a.txt", "lower");
    dir.Write("twin/A.TXT", "upper");
    std::string input = dir.Path() + "/twin/A.txt";
    // A.txt matches neither name exactly, so both are candidates. 'A' (65) sorts before 'a' (97),
    // and the sorted order makes the choice independent of the order in which the file system
    // lists them.
    EXPECT_EQ(sys_ResolvePath(input.c_str()), dir / "twin/A.TXT");
}

TEST_F(SysPathTest, FolderChangesAreSeenAtOnce)
{
    // A folder that changed just now (same coarse time stamp as the next change).
    const std::string input = dir.Path() + "\\Assets\\NEW.txt";
    // This call looks the folder up before the file exists. The write that follows may leave the
    // folder's time stamp unchanged, so an equal stamp on a recently changed folder must not count
    // as proof that a listing is current.
    EXPECT_EQ(sys_ResolvePath(input.c_str()), dir / "assets/NEW.txt");
    dir.Write("assets/new.txt", "n");
    EXPECT_EQ(sys_ResolvePath(input.c_str()), dir / "assets/new.txt");

    // A folder left alone for a while: its listing is reused until the folder changes.
    const auto old = std::filesystem::last_write_time(dir / "assets") - std::chrono::seconds(60);
    // Setting the time back a minute makes the folder look settled, so the two lookups below may
    // share one listing. Creating later.bin moves the folder's time to now, which differs from the
    // stored time and forces a new listing.
    std::filesystem::last_write_time(dir / "assets", old);
    const std::string other = dir.Path() + "/assets/LATER.bin";
    EXPECT_EQ(sys_ResolvePath(other.c_str()), dir / "assets/LATER.bin");
    EXPECT_EQ(sys_ResolvePath(other.c_str()), dir / "assets/LATER.bin");
    dir.Write("assets/later.bin", "l");
    EXPECT_EQ(sys_ResolvePath(other.c_str()), dir / "assets/later.bin");
}

TEST(SysPathForms, SeparatorsCompareAndAbsolute)
{
    EXPECT_EQ(sys_ToSystemSeparators("assets\\menu\\a.tga"), "assets/menu/a.tga");
    EXPECT_EQ(sys_ToSystemSeparators("d:\\x"), "/x");
    EXPECT_EQ(sys_ToSystemSeparators(nullptr), "");

    EXPECT_EQ(sys_CompareNoCase("Fonts.PAK", "fonts.pak"), 0);
    // '_' is 95, between 'A' (65) and 'a' (97), so it comes first only if letters are folded to
    // lower case; folding to upper case would put it after them.
    EXPECT_LT(sys_CompareNoCase("_x", "a"), 0); // '_' sorts before letters of either case
    // The second characters decide: '.' is 46 and '2' is 50.
    EXPECT_LT(sys_CompareNoCase("b.txt", "B2"), 0);
    EXPECT_GT(sys_CompareNoCase("abc", "AB"), 0);

    TempDir dir;
    ScopedCwd cwd(dir.Path());
    // The folder is asked for again and not taken from dir, since the temporary path may lead
    // through a symbolic link and the system reports the real one.
    const std::string here = std::filesystem::current_path().string();
    // The dots are resolved in the text alone, so parts that do not exist do no harm. ".." at the
    // root stays at the root, and a closing slash is kept.
    EXPECT_EQ(sys_AbsolutePath("a/./b/../c"), here + "/a/c");
    EXPECT_EQ(sys_AbsolutePath("/x/y/../../z/"), "/z/");
    EXPECT_EQ(sys_AbsolutePath("/.."), "/");
    EXPECT_EQ(sys_AbsolutePath("missing/file.txt"), here + "/missing/file.txt");
}

TEST(SysListDir, EntriesAreSortedWithoutRegardToCase)
{
    TempDir dir;
    // The names are created out of order, because a directory read promises no order and the
    // sorting has to come from sys_ListDir.
    for (const char* name : {"c", "b.txt", "B2", "A.txt", "_x"})
        dir.Write(name, "");
    dir.MakeDir("Folder");

    std::vector<SysDirEntry> entries;
    ASSERT_TRUE(sys_ListDir(dir.Path().c_str(), entries));
    std::vector<std::string> names;
    for (const SysDirEntry& e : entries)
    {
        names.push_back(e.name);
        EXPECT_EQ(e.isDirectory, e.name == "Folder") << e.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"_x", "A.txt", "b.txt", "B2", "c", "Folder"}));

    EXPECT_FALSE(sys_ListDir((dir / "nope").c_str(), entries));
    // A failed listing also empties the vector, so the entries of the earlier call cannot be
    // mistaken for its result.
    EXPECT_TRUE(entries.empty());
}

class SysAtomicWriteTest : public ::testing::Test
{
protected:
    TempDir dir;
};

TEST_F(SysAtomicWriteTest, ReplacesTheFileAndLeavesNoTemporary)
{
    const std::string path = dir / "opts.txt";
    dir.Write("opts.txt", "old contents");
    // 0640 is unlike the mode a new file usually gets, so the check below would notice a
    // replacement that did not take over the old mode.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    const std::string fresh = "new";
    ASSERT_TRUE(sys_WriteFileAtomic(path.c_str(), fresh.data(), fresh.size()));
    EXPECT_EQ(dir.Read("opts.txt"), "new");
    EXPECT_EQ(dir.CountEntries(), 1);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "permissions of the old file are kept";

    // A null pointer is accepted with size 0 and leaves an empty file.
    ASSERT_TRUE(sys_WriteFileAtomic(path.c_str(), nullptr, 0));
    EXPECT_EQ(dir.Read("opts.txt"), "");
}

TEST_F(SysAtomicWriteTest, FailedWriteLeavesTheOldFileWhole)
{
    const std::string path = dir / "save.sve";
    dir.Write("save.sve", "0123456789");

    // A file-size limit makes the write itself fail half-way, as a full disk would.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error, so this must come before the limit is set.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, to 1000 bytes against the 5000 to be written. The hard limit
    // stays, so the old value can be put back without special rights.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string big(5000, 'x');
    const bool written = sys_WriteFileAtomic(path.c_str(), big.data(), big.size());
    // The limit and the handler are restored before any check, so that a failure report or a later
    // test cannot run into them.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(dir.Read("save.sve"), "0123456789");
    EXPECT_EQ(dir.CountEntries(), 1) << "the temporary file is removed";

    EXPECT_FALSE(sys_WriteFileAtomic((dir / "no/such/dir/f").c_str(), "a", 1));
    EXPECT_FALSE(sys_WriteFileAtomic(dir.Path().c_str(), "a", 1)) << "a folder is never replaced";
}

TEST(SysFileOps, ReadsSizesAndFolders)
{
    TempDir dir;
    dir.Write("blob.bin", "abcdefgh");
    const std::string blob = dir / "blob.bin";

    std::vector<uint8_t> data;
    ASSERT_TRUE(sys_ReadWholeFile(blob.c_str(), data));
    EXPECT_EQ(std::string(data.begin(), data.end()), "abcdefgh");
    EXPECT_FALSE(sys_ReadWholeFile((dir / "none").c_str(), data));
    EXPECT_FALSE(sys_ReadWholeFile(dir.Path().c_str(), data)) << "a folder is not a file";

    SysFile f;
    ASSERT_TRUE(f.OpenRead(blob.c_str()));
    EXPECT_EQ(f.Size(), 8);
    char part[4] = {};
    // Of the 8 bytes, offset 5 leaves 8 - 5 = 3. A short count is therefore a normal answer, while
    // -1 below marks an error, here a negative offset.
    EXPECT_EQ(f.ReadAt(5, part, 4), 3) << "a read past the end returns what there is";
    EXPECT_EQ(std::string(part, 3), "fgh");
    EXPECT_EQ(f.Read(part, 2), 2) << "positional reads leave the position alone";
    EXPECT_EQ(std::string(part, 2), "ab");
    EXPECT_EQ(f.ReadAt(-1, part, 1), -1);

    ASSERT_TRUE(sys_AppendToFile(blob.c_str(), "ij", 2));
    EXPECT_EQ(dir.Read("blob.bin"), "abcdefghij");
    ASSERT_TRUE(sys_TruncateFile(blob.c_str()));
    EXPECT_EQ(dir.Read("blob.bin"), "");

    ASSERT_TRUE(sys_SetReadOnly(blob.c_str()));
    EXPECT_TRUE(sys_IsReadOnly(blob.c_str()));
    ASSERT_TRUE(sys_MakeWritable(blob.c_str()));
    EXPECT_FALSE(sys_IsReadOnly(blob.c_str()));

    EXPECT_TRUE(sys_MakeDirs((dir / "a/b/c").c_str()));
    EXPECT_TRUE(sys_IsDirectory((dir / "a/b/c").c_str()));
    EXPECT_TRUE(sys_MakeDirs((dir / "a/b/c/").c_str())) << "an existing folder is success";
    EXPECT_FALSE(sys_MakeDirs((dir / "blob.bin/sub").c_str())) << "a file in the way";
    EXPECT_TRUE(sys_CanEnterDir((dir / "a").c_str()));
    // Being readable is not enough: a plain file cannot be entered.
    EXPECT_FALSE(sys_CanEnterDir(blob.c_str()));
}

} // namespace
