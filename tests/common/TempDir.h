#pragma once
// Scoped helpers shared by the test programs: a fresh folder under the system's temporary folder,
// removed afterwards, with ways to make files in it without going through the code under test; an
// environment variable and the current directory changed for one scope.
#include <cerrno>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

// The system's temporary folder, as the environment names it (TMPDIR), else the usual one. Every
// scratch file of the tests and benchmarks goes under it.
inline std::string SystemTempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// An anonymous read-write file in the temporary folder, gone when closed; null when none can be made.
// (std::tmpfile always uses /tmp, whatever TMPDIR says.)
inline FILE* TempFile()
{
    std::string pattern = SystemTempFolder() + "/bkn_file_XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return nullptr;
    unlink(pattern.c_str());
    FILE* file = fdopen(fd, "w+b");
    if (!file)
        close(fd);
    return file;
}

class TempDir
{
public:
    // The tag starts the folder's name, so that a leftover shows which tests made it.
    explicit TempDir(const std::string& tag = "bkn_test")
    {
        std::string pattern = SystemTempFolder() + "/" + tag + "_XXXXXX";
        // Without a folder of its own there is nothing safe to clean up afterwards, so the test stops
        // here (the test framework reports the exception as a failure).
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed for " + pattern + ": " + std::strerror(errno));
        m_Path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        // Read-only leftovers must not stop the clean-up.
        std::filesystem::permissions(m_Path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_Path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& relative) const { return m_Path + "/" + relative; }

    // Text as it is. A template, so that a braced list of bytes can only mean the byte form.
    template <class Text>
        requires std::convertible_to<const Text&, std::string_view>
    void Write(const std::string& relative, const Text& content) const
    {
        const std::string_view text(content);
        Write(relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void Write(const std::string& relative, const std::vector<uint8_t>& bytes) const
    {
        std::filesystem::path p(*this / relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void MakeDir(const std::string& relative) const { std::filesystem::create_directories(*this / relative); }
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
    bool m_bHad = false;
};

// Changes the current directory for one scope.
class ScopedCwd
{
public:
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
