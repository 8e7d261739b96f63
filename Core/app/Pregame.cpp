/*
 * Reads a country code, derives a text file's name from it and loads that file's pairs of key and
 * text into one hash table. Pregame_Load runs the whole chain. Lookups go to that same table,
 * either directly or through the small adapter object that the engine is pointed at. Lexer
 * exceptions are caught here, and for the game folder's own files they end in a fatal message.
 */
#include "Core/app/Pregame.h"

#include <memory>
#include <vector>

#include "gamedata/GameDataSettings.h"
#include "library/foundation/GameSwitches.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/THashTable.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"

namespace
{
using TTextTable = THashTable<TString>;

constexpr const char kOptionsFile[] = "assets\\options.txt";

std::unique_ptr<TTextTable>& Table()
{
    static std::unique_ptr<TTextTable> table = std::make_unique<TTextTable>(PREGAME_TABLE_BUCKETS);
    return table;
}

// ABSENT and NOT_AN_INTEGER are kept apart because the game folder's file gets a different fatal
// message for each; for the user's copy both just mean that the game folder is asked.
enum class CountryScan
{
    FOUND,
    ABSENT,
    NOT_AN_INTEGER,
};

// Looks for the word COUNTRY and the integer after it; every other token is passed over. A text the
// tokenizer cannot read holds no integer after COUNTRY that could be trusted.
CountryScan ScanCountry(const std::vector<uint8_t>& bytes, int32_t& country)
{
    if (bytes.size() > size_t(INT32_MAX))
        return CountryScan::NOT_AN_INTEGER;
    bool sawCountry = false;
    try
    {
        const TBuffer text(bytes.data(), int32_t(bytes.size()));
        TLex lex(text);
        while (lex.TokenType() != TLEX_END)
        {
            if (lex.TokenType() == TLEX_WORD && lex.IsWord("COUNTRY"))
            {
                sawCountry = true;
                lex.NextToken();
                if (lex.TokenType() != TLEX_INTEGER)
                    return CountryScan::NOT_AN_INTEGER;
                // Read in place: whatever follows the number is no concern of the country code.
                const int32_t value = TLex::ConvertInt(lex.Token());
                // An out-of-range code still counts as found: 7 stays 7, 8 or -1 becomes 0, and a
                // user copy holding 9 gives 0 without the game folder being read.
                country = value >= 0 && value <= 7 ? value : 0;
                return CountryScan::FOUND;
            }
            lex.NextToken();
        }
    }
    catch (const ErrorException&)
    {
        return CountryScan::NOT_AN_INTEGER;
    }
    return sawCountry ? CountryScan::NOT_AN_INTEGER : CountryScan::ABSENT;
}

std::string InFolder(const std::string& folder, const char* name)
{
    return sys_ResolvePath((folder + "/" + sys_ToSystemSeparators(name)).c_str());
}
}  // namespace

int32_t Pregame_ReadCountry()
{
    int32_t country = 0;
    std::vector<uint8_t> bytes;
    // The player's copy counts only when it says; a damaged one is the options reader's to set aside.
    if (sys_ReadWholeFile(InFolder(sys_GetUserDir(), kOptionsFile).c_str(), bytes) &&
        ScanCountry(bytes, country) == CountryScan::FOUND)
        return country;

    bytes.clear();
    if (!sys_ReadWholeFile(InFolder(sys_GetGameDir(), kOptionsFile).c_str(), bytes))
        dbg_ThrowError("Couldn't read country code\n");
    switch (ScanCountry(bytes, country))
    {
    case CountryScan::FOUND:
        return country;
    case CountryScan::ABSENT:
        dbg_ThrowError("Couldn't read country code\n");
    case CountryScan::NOT_AN_INTEGER:
        break;
    }
    dbg_ThrowError("options.txt corrupt\n");
}

std::string Pregame_FileName(int32_t country)
{
    // The folder is whatever stands before "zombie" in the code, while the file name keeps the
    // full code: "xxzombie" would give the folder xx and the file pregame_xxzombie.txt.
    const std::string code = gamedata_CountryCode(country);
    const size_t zombie = code.find("zombie");
    const std::string folder = zombie == std::string::npos ? code : code.substr(0, zombie);
    return "assets\\strings\\" + folder + "\\pregame_" + code + ".txt";
}

void Pregame_ReadText(const void* bytes, int32_t size)
{
    // A null pointer is accepted with size 0, which is what an empty vector may hand over; the
    // table then gains nothing.
    if (size < 0 || (size > 0 && !bytes))
        dbg_ThrowError("Error reading pre-game strings\n");
    bool broken = false;
    try
    {
        const TBuffer text(bytes, size);
        TLex lex(text);
        while (lex.TokenType() != TLEX_END)
        {
            if (lex.TokenType() != TLEX_WORD)
            {
                broken = true;
                break;
            }
            const TString key = lex.GetWord();
            if (lex.TokenType() != TLEX_STRING)
            {
                broken = true;
                break;
            }
            // Pairs go in as they are read, so those before a damaged spot are already in the
            // table when the fatal error is raised.
            Table()->Insert(key, lex.GetString());
        }
    }
    catch (const ErrorException&)
    {
        // An unclosed quote or an overlong token.
        broken = true;
    }
    if (broken)
        dbg_ThrowError("Error reading pre-game strings\n");
}

void Pregame_Load()
{
    const std::string name = Pregame_FileName(Pregame_ReadCountry());
    const std::string path = InFolder(sys_GetGameDir(), name.c_str());
    std::vector<uint8_t> bytes;
    if (!sys_IsRegularFile(path.c_str()) || !sys_ReadWholeFile(path.c_str(), bytes))
        dbg_ThrowError("Couldn't find '%s'\n", name.c_str());
    if (bytes.size() > size_t(INT32_MAX))
        dbg_ThrowError("Error reading pre-game strings\n");
    // Clearing comes after the reads, so a missing or unreadable file raises its error with the
    // old texts still in place.
    Pregame_ClearStrings();
    Pregame_ReadText(bytes.data(), int32_t(bytes.size()));
}

void Pregame_AddString(const char* key, const char* text)
{
    if (!key)
        return;
    // A null text is stored as an empty one, so the key is found and answers with nothing instead
    // of "XXXX".
    Table()->Insert(TString(key), TString(text ? text : ""));
}

void Pregame_ClearStrings()
{
    Table() = std::make_unique<TTextTable>(PREGAME_TABLE_BUCKETS);
}

int Pregame_GetStringCount()
{
    return Table()->Count();
}

TString Pregame_GetString(const char* key)
{
    TString text;
    if (key && Table()->Find(key, text))
        return text;
    return TString("XXXX");
}

namespace
{
// The engine's view of the table.
class TEnginePregameTexts final : public TPregameTexts
{
public:
    TString GetString(const char* key) override { return Pregame_GetString(key); }
};
TEnginePregameTexts s_EngineTexts;
}  // namespace

TPregameTexts& Pregame_GetEngineTexts()
{
    return s_EngineTexts;
}

void Pregame_InstallEngineTexts()
{
    // The adapter looks a key up at the moment of the call, so texts loaded or cleared later are
    // seen without installing again.
    g_pPregameTexts = &s_EngineTexts;
}

void Pregame_RemoveEngineTexts()
{
    g_pPregameTexts = nullptr;
}
