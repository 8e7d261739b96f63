#pragma once
// The texts of the current language. Texts live in page files named "<page>_<language>.txt": every word
// of a page is a section key, and the quoted strings after it, joined with line feeds, are its text.
// Keys match without regard to case. Lookups never stop the program: a failure shows a message box
// and its text is returned in place of the text wanted, so that it shows on screen.
#include <cstdint>
#include <vector>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"

// Small, as a page holds one per word: where the tokenizer stood before the section's word token.
struct TStringSectionEntry
{
    TString m_Name;
    int32_t m_iOffset = 0;
    int32_t m_iLine = 1;
};

// Largest page file read; the real ones are far smaller, and the index grows with the text.
constexpr int32_t TSTRINGS_PAGE_MAX_BYTES = 2 * 1024 * 1024;

class TStringDatabasePage
{
public:
    // Indexes the text at once; a text the tokenizer refuses is fatal.
    TStringDatabasePage(const TString& fullName, const TBuffer& text);
    TStringDatabasePage(const TStringDatabasePage&) = delete;
    TStringDatabasePage& operator=(const TStringDatabasePage&) = delete;

    TString SetSection(const TString& key);
    // Whether the page holds a section of that key; never reports.
    bool HasSection(const TString& key) const;
    int32_t Count() const noexcept { return static_cast<int32_t>(m_Sections.size()); }

    TString m_Name;  // page name + suffix
    int32_t m_iHandle = 0;
    TLex m_Text;
    int32_t m_iCurrentSection = -1;
    TString m_LastText;
    std::vector<TStringSectionEntry> m_Sections;  // sorted by name, case-insensitively
};

// A fixed number of texts filled from a page by a caller's list of keys.
class TStringArray
{
public:
    explicit TStringArray(int32_t n);
    TStringArray(const TStringArray&) = delete;
    TStringArray& operator=(const TStringArray&) = delete;

    int32_t Count() const noexcept { return static_cast<int32_t>(m_Strings.size()); }
    // An index outside the array is a fatal error.
    TString& operator[](int32_t i);
    const TString& operator[](int32_t i) const;

private:
    std::vector<TString> m_Strings;
};

namespace TStringsDatabase
{
// The language of later page loads: the suffix becomes "_" + language + ".txt". Returns whether the
// suffix held a text before (it starts as "_UNKNOWN.TXT").
bool SetLanguage(const TString& language);
const TString& GetSuffix();

// The handle of the loaded page page + suffix; with load set a page not loaded yet is loaded. 0 when
// there is none.
int32_t GetPage(const TString& pageName, bool load = true);
// Loads page + suffix through the asset manager; a missing manager or file shows a box and gives 0.
// With checkQuotes, each line that ends inside a quote is reported (the page still loads).
int32_t Load(const TString& pageName, bool checkQuotes = true);
// Adds a page made from the text under its full name and gives it the next handle.
TStringDatabasePage* AddPage(const TString& fullName, const TBuffer& text);
TStringDatabasePage* FindPage(int32_t handle);
TStringDatabasePage* FindPageByName(const TString& fullName);

// The text of a section of a page; on failure the error text.
TString SetSection(int32_t handle, const TString& key);
// The same for a text that may be absent: empty, without a report, when the handle or the key is
// unknown (a text that is optional, or one the caller has a fallback for).
TString FindText(int32_t handle, const TString& key);
// The page's tokenizer, for callers that read the page themselves; null for a bad handle.
TLex* GetLex(int32_t handle);

// Reads page + suffix (a missing file is fatal) into n texts: element i gets the string after the
// word equal to keys[i]. Reading stops at the first token that is not a word.
TStringArray* LoadStringArray(const TString& pageName, const char* const* keys, int32_t n);
// Destroys an array made by LoadStringArray; one that is not listed (already freed) is left alone.
void FreeStringArray(TStringArray* array);

// Destroys every page and string array. Handles are not reused afterwards.
void UnloadAll();

// Shows the text in a box captioned "TStringDataBase Error" and returns it.
TString Error(const TString& text);
}  // namespace TStringsDatabase
