/*
 * Runs the path, load, save, folder and directory stack routines against real files in a temporary
 * folder. The fixture makes that folder the current directory and sends the debug log to
 * logs/dbg.txt inside it. Failures arrive as an ErrorException, and the tests then compare the log
 * left behind, which includes the line in FileRoutines.cpp where the check sits. Moving those
 * checks therefore changes the expected texts here. The directory stack and the caller fields are
 * global, so each test has to leave them as it found them.
 */
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "library/foundation/FileRoutines.h"
#include "library/foundation/dbg.h"
#include "tests/common/TempDir.h"

namespace
{

// Takes the length from the buffer, so embedded zeros survive, and maps a buffer without data to
// an empty string.
std::string AsString(const TBuffer& b)
{
    return b.GetData() ? std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.Size())) : std::string();
}

TEST(FilePathSplit, PartsOfPaths)
{
    struct Case
    {
        const char* path;
        const char* ext;
        const char* name;
        const char* base;
        const char* dir;
    };
    // Either slash ends the folder part, and the extension starts at the last dot of the name. A
    // dot in a folder is not an extension, and ".hidden" is all extension with an empty base. In
    // each row dir + name gives the path back, and base + ext gives the name.
    const Case cases[] = {
        {"a.b.tga", ".tga", "a.b.tga", "a.b", ""},
        {"name", "", "name", "name", ""},
        {"dir\\x.y", ".y", "x.y", "x", "dir\\"},
        {"C:\\games\\bkn\\car.tx", ".tx", "car.tx", "car", "C:\\games\\bkn\\"},
        {"assets/fonts/", "", "", "", "assets/fonts/"},
        {"dir.d\\name", "", "name", "name", "dir.d\\"},
        {"mixed/sub\\file.txt", ".txt", "file.txt", "file", "mixed/sub\\"},
        {".hidden", ".hidden", ".hidden", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(file_GetExtension(c.path).c_str(), c.ext) << c.path;
        EXPECT_STREQ(file_GetName(c.path).c_str(), c.name) << c.path;
        EXPECT_STREQ(file_GetBaseName(c.path).c_str(), c.base) << c.path;
        EXPECT_STREQ(file_GetPath(c.path).c_str(), c.dir) << c.path;
    }
    // Each part is held to 255 characters.
    const std::string longName = "d\\" + std::string(300, 'n') + ".ext";
    EXPECT_EQ(file_GetBaseName(longName.c_str()).Length(), FILE_PATH_PART_MAX);
    // The extension comes from the full path, not from the shortened name, so it survives the 300
    // characters before it.
    EXPECT_STREQ(file_GetExtension(longName.c_str()).c_str(), ".ext");
}

class FileRoutinesTest : public ::testing::Test
{
protected:
    FileRoutinesTest() : cwd(dir.Path()), ci("CI", "1") {}
    void SetUp() override
    {
        // The log gets its own folder, which keeps it apart from the files a test creates.
        dir.MakeDir("logs");
        dbg_CloseLog();
        {
            // The guard lasts for this block only: the log is opened by its bare name inside logs,
            // and the test then runs in the folder above.
            ScopedCwd inLogs(dir / "logs");
            dbg_OpenLog("dbg.txt");
        }
        // Without a caller, abort lines end in "called from (null):0", which the expected logs
        // rely on.
        dbg_CallerFile = nullptr;
        dbg_CallerLine = 0;
        // The stack may already hold entries from elsewhere, so tests measure against this depth
        // instead of 0.
        startDepth = file_GetDirStackDepth();
    }
    void TearDown() override
    {
        dbg_CloseLog();
        EXPECT_EQ(file_GetDirStackDepth(), startDepth) << "pushes and pops are balanced";
    }
    // Log text after the session header.
    std::string LogBody() const
    {
        std::string all = dir.Read("logs/dbg.txt");
        size_t end = all.find("\nRelease Build\n");
        // The header ends at the first blank line from the build line on; the 2 added below steps
        // over its two newlines.
        end = all.find("\n\n", end + 1);
        return all.substr(end + 2);
    }
    // Runs f, which must raise the abort, and returns the log it leaves.
    template <class F>
    std::string ExpectAbort(F f)
    {
        try
        {
            f();
            // Records the failure without leaving the function, so the log is still returned.
            ADD_FAILURE() << "no abort";
        }
        catch (const ErrorException& e)
        {
            EXPECT_STREQ(e.GetText(), "Application Exception:\nAbort!\n\n");
        }
        return LogBody();
    }

    // Members are built in this order and destroyed in reverse, so cwd can use the path of dir and
    // is gone before dir is.
    TempDir dir;
    ScopedCwd cwd;
    ScopedEnv ci;
    int startDepth = 0;
};

TEST_F(FileRoutinesTest, LoadReadsWholeFilesByCaseInsensitivePath)
{
    // The size is given because the text holds a zero byte, at which a plain literal would stop:
    // a, 0, b, CR, LF, c make 6.
    dir.Write("assets/data.bin", std::string("a\0b\r\nc", 6));
    dir.Write("empty.txt", "");
    TBuffer b = file_Load("Assets\\DATA.BIN");
    EXPECT_EQ(b.Size(), 6);
    EXPECT_EQ(AsString(b), std::string("a\0b\r\nc", 6)) << "read in binary, nothing translated";
    EXPECT_EQ(file_Load("empty.txt").Size(), 0);
    EXPECT_EQ(file_GetSize("ASSETS\\data.bin"), 6);
    EXPECT_TRUE(file_Exists("assets\\DATA.bin"));
    // A folder counts as existing here, while file_DirExists accepts folders only.
    EXPECT_TRUE(file_Exists("ASSETS"));
    EXPECT_FALSE(file_Exists("assets\\nothing.bin"));
    EXPECT_FALSE(file_Exists(""));
}

TEST_F(FileRoutinesTest, MissingFilesAbortNamingTheRoutineAndTheFile)
{
    // The routine's file by its name alone, and the line of its check.
    std::string log = ExpectAbort([] { file_Load("assets\\gone.pak"); });
    EXPECT_EQ(log, "Cannot find file assets\\gone.pak\n"
                   "Abort at FileRoutines.cpp:73, called from (null):0\n"
                   "Application Exception:\nAbort!\n\n");

    // Opening the log again starts it afresh, so the next comparison sees one abort only.
    dbg_OpenLog((dir / "logs/dbg.txt").c_str());
    log = ExpectAbort([] { file_GetSize("assets\\gone.pak"); });
    EXPECT_EQ(log, "Cannot find file assets\\gone.pak\n"
                   "Abort at FileRoutines.cpp:103, called from (null):0\n"
                   "Application Exception:\nAbort!\n\n");

    // A caller that names itself shows up in the abort line.
    dbg_OpenLog((dir / "logs/dbg.txt").c_str());
    dbg_CallerFile = "Loader.cpp";
    dbg_CallerLine = 12;
    log = ExpectAbort([] { file_Load("x"); });
    dbg_CallerFile = nullptr;
    dbg_CallerLine = 0;
    EXPECT_NE(log.find(", called from Loader.cpp:12\n"), std::string::npos) << log;
}

TEST_F(FileRoutinesTest, SaveReplacesTheFileItMatches)
{
    dir.Write("Options.txt", "old");
    file_Save("OPTIONS.TXT", TBuffer("fresh", 5));
    EXPECT_EQ(dir.Read("Options.txt"), "fresh");
    // Two entries mean that the save went into Options.txt under its old spelling.
    EXPECT_EQ(dir.CountEntries(), 2) << "no second spelling, no temporary left (logs/ and the file)";
    EXPECT_EQ(LogBody(), "");

    // A buffer without a block still produces a file, of zero bytes.
    file_Save("new.bin", TBuffer());
    EXPECT_TRUE(dir.Exists("new.bin"));
    EXPECT_EQ(dir.Read("new.bin"), "");
}

TEST_F(FileRoutinesTest, SaveOverAReadOnlyFileChangesItsAttributesFirst)
{
    dir.Write("profile.gfx", "old");
    // 0444 takes the write permission away from everybody, the owner included.
    ASSERT_EQ(::chmod((dir / "profile.gfx").c_str(), 0444), 0);
    file_Save("profile.gfx", TBuffer("new", 3));
    EXPECT_EQ(dir.Read("profile.gfx"), "new");
    EXPECT_EQ(LogBody(), "Changing File attributes profile.gfx\n");
    struct stat st{};
    ASSERT_EQ(::stat((dir / "profile.gfx").c_str(), &st), 0);
    // The owner's write permission stays on after the save.
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

TEST_F(FileRoutinesTest, SaveThatCannotWriteAbortsAndKeepsNothingHalfDone)
{
    std::string log = ExpectAbort([] { file_Save("nodir\\f.txt", TBuffer("x", 1)); });
    // The attribute change is logged first even though the folder is missing; only then does the
    // save give up.
    EXPECT_EQ(log, "Changing File attributes nodir\\f.txt\n"
                   "Cannot open file for writing nodir\\f.txt\n"
                   "Abort at FileRoutines.cpp:125, called from (null):0\n"
                   "Application Exception:\nAbort!\n\n");
    EXPECT_FALSE(dir.Exists("nodir"));
}

TEST_F(FileRoutinesTest, FolderTestsLeaveTheCurrentDirectory)
{
    dir.MakeDir("Assets/Cars");
    dir.Write("plain.txt", "");
    const std::string before = std::filesystem::current_path().string();
    struct Case
    {
        const char* path;
        bool exists;
    };
    // A trailing separator makes no difference, and a plain file is not a folder.
    const Case cases[] = {{"assets\\cars", true}, {"assets\\cars\\", true}, {"missing", false}, {"plain.txt", false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(file_DirExists(c.path), c.exists) << c.path;
        EXPECT_EQ(std::filesystem::current_path().string(), before) << c.path;
    }
    EXPECT_TRUE(file_MakeDir("ASSETS\\Tracks"));
    EXPECT_TRUE(dir.Exists("Assets/Tracks")) << "made inside the folder that exists";
    EXPECT_FALSE(file_MakeDir("assets\\tracks")) << "already there";
    // Only the last part is created, so the missing parents a and a\b make this fail.
    EXPECT_FALSE(file_MakeDir("a\\b\\c")) << "one level only";
}

TEST_F(FileRoutinesTest, DirectoryStackNestsAndIsBounded)
{
    dir.MakeDir("one/two");
    const std::string start = std::filesystem::current_path().string();
    file_PushDir();
    std::filesystem::current_path(dir / "one");
    file_PushDir();
    std::filesystem::current_path(dir / "one/two");
    // The stack holds start and start/one at this point, and a pop returns to the newest entry, so
    // the two pops lead back through one to start.
    file_PopDir();
    EXPECT_EQ(std::filesystem::current_path().string(), start + "/one");
    file_PopDir();
    EXPECT_EQ(std::filesystem::current_path().string(), start);

    // Fill the stack: the push after the last slot is refused with the abort.
    for (int i = startDepth; i < FILE_DIR_STACK_SIZE; ++i)
        file_PushDir();
    std::string log = ExpectAbort([] { file_PushDir(); });
    EXPECT_NE(log.find("Directory stack full (1024 entries)\n"), std::string::npos) << log;
    EXPECT_EQ(file_GetDirStackDepth(), FILE_DIR_STACK_SIZE);
    // The refused push added nothing, so popping down from the full size restores the starting
    // depth that TearDown checks.
    for (int i = startDepth; i < FILE_DIR_STACK_SIZE; ++i)
        file_PopDir();
    EXPECT_EQ(std::filesystem::current_path().string(), start);

    // Only a stack that was empty at the start can be popped too far; otherwise this pop would
    // take somebody else's entry.
    if (startDepth == 0)
    {
        log = ExpectAbort([] { file_PopDir(); });
        EXPECT_NE(log.find("Directory stack empty\n"), std::string::npos) << log;
    }
}

TEST_F(FileRoutinesTest, PopToAVanishedDirectoryAborts)
{
    dir.MakeDir("temp");
    std::filesystem::current_path(dir / "temp");
    file_PushDir();
    std::filesystem::current_path(dir.Path());
    std::filesystem::remove(dir / "temp");
    // TearDown expects the starting depth, so the failed pop must still have removed its entry.
    std::string log = ExpectAbort([] { file_PopDir(); });
    EXPECT_NE(log.find("Couldn't change to directory"), std::string::npos) << log;
    EXPECT_NE(log.find("Abort at FileRoutines.cpp:233, called from (null):0\n"), std::string::npos) << log;
}

TEST_F(FileRoutinesTest, PushFromAVanishedDirectoryAborts)
{
    dir.MakeDir("gone");
    std::filesystem::current_path(dir / "gone");
    // The process still stands in the removed folder, so asking for the current directory fails.
    std::filesystem::remove(dir / "gone");
    std::string log = ExpectAbort([] { file_PushDir(); });
    EXPECT_EQ(log, "Couldn't get current directory!\n"
                   "Abort at FileRoutines.cpp:207, called from (null):0\n"
                   "Application Exception:\nAbort!\n\n");
    // A push that fails adds no entry.
    EXPECT_EQ(file_GetDirStackDepth(), startDepth);
}

} // namespace
