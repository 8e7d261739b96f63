#pragma once
// The game's shipped Misc_Strings pages, read from the source tree's assets/text (BKN_SOURCE_DIR),
// for the tests that check what the game looks up in them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TStringsDatabase.h"
#include "platform/sys/SysFile.h"

// The page of the language ("UK", "US") as its bytes; a page that cannot be read fails the test.
inline void ReadShippedMiscStrings(const std::string& language, std::vector<uint8_t>& bytes)
{
    const std::string path = std::string(BKN_SOURCE_DIR) + "/assets/text/Misc_Strings_" + language + ".txt";
    ASSERT_TRUE(sys_ReadWholeFile(path.c_str(), bytes)) << path;
}

// The strings database holding that page alone, in its language. Call through
// ASSERT_NO_FATAL_FAILURE.
inline void UseShippedMiscStrings(const std::string& language)
{
    std::vector<uint8_t> bytes;
    ASSERT_NO_FATAL_FAILURE(ReadShippedMiscStrings(language, bytes));
    TStringsDatabase::UnloadAll();
    TStringsDatabase::SetLanguage(language.c_str());
    const std::string name = "Misc_Strings_" + language + ".txt";
    TStringsDatabase::AddPage(name.c_str(), TBuffer(bytes.data(), int32_t(bytes.size())));
}
