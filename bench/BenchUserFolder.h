#pragma once
// A user folder for the runs of one benchmark program (caches and profiles land there), made under
// the system's temporary folder and removed at the end; the path is empty when none could be made.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "tests/common/TempDir.h"

struct TUserFolder
{
    std::string path;
    explicit TUserFolder(const std::string& tag)
    {
        std::string pattern = SystemTempFolder() + "/" + tag + "_XXXXXX";
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TUserFolder()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    TUserFolder(const TUserFolder&) = delete;
    TUserFolder& operator=(const TUserFolder&) = delete;
};
