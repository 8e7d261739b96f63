/*
 * Gives tests three guards that change something outside the test in their constructor and undo it
 * in their destructor: a folder on disk, an environment variable and the current directory. The
 * last two belong to the whole process, so guards on the same variable or directory must end in
 * the reverse order of their start, as nested scopes do. None can be copied, because a second
 * destructor would undo the change twice.
 */
#pragma once
// A fresh folder under the system's temporary folder for one test, removed afterwards, plus helpers
// that make files in it without going through the code under test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

class SysTestDir
{
public:
    SysTestDir()
    {
        // An empty TMPDIR counts as unset; otherwise the folder would be made in the root
        // directory.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bkn_sys_XXXXXX";
        // mkdtemp writes the name it picked over the six X's, so it needs a writable buffer, and
        // its result points into that buffer.
        char* made = mkdtemp(pattern.data());
        if (!made)
            ADD_FAILURE() << "mkdtemp failed";
        m_Path = made ? made : "/tmp";
    }
    ~SysTestDir()
    {
        std::error_code ec;
        // Read-only leftovers must not stop the clean-up.
        std::filesystem::permissions(m_Path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_Path, ec);
    }
    SysTestDir(const SysTestDir&) = delete;
    SysTestDir& operator=(const SysTestDir&) = delete;

    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& relative) const { return m_Path + "/" + relative; }

    void Write(const std::string& relative, const std::string& content) const
    {
        std::filesystem::path p(*this / relative);
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream closes at the end of the statement, so the content has left its
        // buffer before Write returns. An existing file is replaced.
        std::ofstream(p, std::ios::binary) << content;
    }
    void MakeDir(const std::string& relative) const { std::filesystem::create_directories(*this / relative); }
    // A file that cannot be opened reads as an empty string; Exists tells it from an empty file.
    std::string Read(const std::string& relative) const
    {
        std::ifstream in(*this / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(*this / relative); }
    int CountEntries() const
    {
        int n = 0;
        for (auto it = std::filesystem::directory_iterator(m_Path); it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }

private:
    std::string m_Path;
};

// Sets (or, with null, removes) an environment variable for one scope.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_Name(name)
    {
        const char* old = std::getenv(name);
        m_bHad = old != nullptr;
        // Copied before setenv, which may invalidate the pointer getenv gave.
        if (old)
            m_Old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_bHad)
            setenv(m_Name.c_str(), m_Old.c_str(), 1);
        else
            unsetenv(m_Name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_Name;
    std::string m_Old;
    // Tells a variable that was unset from one that was set to an empty string.
    bool m_bHad = false;
};

// Changes the current directory for one scope.
class ScopedCwd
{
public:
    // The old directory is stored before the body changes it. If the change throws, no destructor
    // runs and none is needed.
    explicit ScopedCwd(const std::string& dir) : m_Old(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd()
    {
        std::error_code ec;
        std::filesystem::current_path(m_Old, ec);
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path m_Old;
};
