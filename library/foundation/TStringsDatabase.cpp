/*
 * Keeps text pages in memory and looks up their strings by section name, ignoring case. A page is
 * loaded under its name plus the language suffix, scanned once to build a sorted index of its
 * words, and kept with a lexer over its text. A lookup goes from handle to page to index entry,
 * then moves that lexer to the stored place and reads the strings that follow. Pages and string
 * arrays belong to the two static lists until UnloadAll, or FreeStringArray for a single array.
 * Reported failures pass through a message box, and SetSection answers the error text itself.
 */
#include "library/foundation/TStringsDatabase.h"

#include <algorithm>
#include <memory>
#include <string>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"

namespace
{
// Made on first use, so that code running before the program's entry may already ask for it.
TString& Suffix()
{
    static TString s_Suffix("_UNKNOWN.TXT");
    return s_Suffix;
}
TPtrList s_Pages;
// Starts at 1 because 0 means "no page". UnloadAll does not reset it, so a handle kept from before
// does not match a page loaded afterwards.
int32_t s_NextHandle = 1;
TPtrList s_StringArrays;

// Characters of a line shown when a quote runs over its end.
constexpr size_t QUOTE_LINE_SHOWN = 28;

int CompareNoCase(const TString& a, const TString& b) { return sys_CompareNoCase(a.c_str(), b.c_str()); }

// Reports each line that ends while a quote is open; the quote state starts afresh on every line.
void CheckQuotes(const TString& fullName, const TBuffer& text)
{
    const char* p = reinterpret_cast<const char*>(text.GetData());
    if (!p)
        return;
    const char* const end = p + text.Size();
    const char* lineStart = p;
    bool open = false;
    for (; p < end; ++p)
    {
        if (*p == '"')
            open = !open;
        else if (*p == '\n')
        {
            if (open)
            {
                // A bounded copy, because the line is not zero-terminated inside the buffer and %s
                // needs a terminator. The newline itself is left out.
                const std::string line(lineStart, std::min(static_cast<size_t>(p - lineStart), QUOTE_LINE_SHOWN));
                TStringsDatabase::Error(TString::Format(
                    "TStringDatabasePage::TStringDatabasePage(%s,TBuffer):\nA quote extends over two lines.\nLine:<%s>",
                    fullName.c_str(), line.c_str()));
            }
            open = false;
            lineStart = p + 1;
        }
    }
}
}  // namespace

// --- Page -----------------------------------------------------------------------------------

TStringDatabasePage::TStringDatabasePage(const TString& fullName, const TBuffer& text)
    : m_Name(fullName), m_Text(text, false)
{
    // A first pass only counts the words, so that the index can be reserved in one go; the lexer
    // is then rewound for the pass that fills it.
    size_t words = 0;
    while (m_Text.m_iTokenType != TLEX_END)
    {
        if (m_Text.m_iTokenType == TLEX_WORD)
            ++words;
        m_Text.NextToken();
    }
    m_Text.Rewind();

    m_Sections.reserve(words);
    int64_t before = 0;  // the place the current token was scanned from
    int32_t beforeLine = 1;
    while (m_Text.m_iTokenType != TLEX_END)
    {
        if (m_Text.m_iTokenType == TLEX_WORD)
        {
            TStringSectionEntry& e = m_Sections.emplace_back();
            e.m_iOffset = int32_t(before);
            e.m_iLine = beforeLine;
            e.m_Name = m_Text.m_Token;
        }
        // Taken before NextToken moves on, so a seek to this offset scans the coming token again.
        // Storing the position after the word instead would make SetSection miss the word it
        // expects to step over.
        before = m_Text.Offset();
        beforeLine = m_Text.Line();
        m_Text.NextToken();
    }
    // Stable, so that sections of one key stay in file order and a lookup can pick the first.
    std::stable_sort(m_Sections.begin(), m_Sections.end(),
                     [](const TStringSectionEntry& a, const TStringSectionEntry& b) { return CompareNoCase(a.m_Name, b.m_Name) < 0; });
}

bool TStringDatabasePage::HasSection(const TString& key) const
{
    // The index is sorted with the same comparison, so lower_bound lands on the first equal entry
    // if there is one. Neither the lexer nor the current section changes, and a miss shows no
    // message.
    const auto it = std::lower_bound(m_Sections.begin(), m_Sections.end(), key,
                                     [](const TStringSectionEntry& e, const TString& k) { return CompareNoCase(e.m_Name, k) < 0; });
    return it != m_Sections.end() && CompareNoCase(it->m_Name, key) == 0;
}

// Moves the page's lexer to the section and joins its strings. On failure the return value is the
// error text, so a caller that must tell a missing section from real text checks HasSection first,
// as FindText does.
TString TStringDatabasePage::SetSection(const TString& key)
{
    const int32_t count = Count();
    if (count == 0)
        return TStringsDatabase::Error(TString::Format("TStringDatabasePage::SetSection(%s):\nEmpty Page.", key.c_str()));

    // Halving search over [lo, hi); it gives up when the probe stops moving.
    int32_t lo = 0;
    int32_t hi = count;
    int32_t probe = count / 2;
    int32_t found = -1;
    for (;;)
    {
        const int c = CompareNoCase(key, m_Sections[probe].m_Name);
        if (c == 0)
        {
            found = probe;
            break;
        }
        // For two or more entries lo + step is the probe itself, which stays in the range when it
        // becomes lo. The minimum of 1 lets a one-entry range still shrink. With three entries and
        // a key between the second and third, the probes are 1, 2 and 1, then lo reaches hi at 2
        // and the loop ends.
        const int32_t step = std::max<int32_t>(1, (hi - lo) / 2);
        if (c < 0)
            hi = lo + step;
        else
            lo = lo + step;
        const int32_t next = (lo + hi) / 2;
        if (next == probe || lo >= hi)
            break;
        probe = next;
    }
    if (found < 0)
        return TStringsDatabase::Error(
            TString::Format("TStringsDatabase::TStringDatabasePage::SetSection(%s):\nsection not found.", key.c_str()));
    // Of several sections with this key, the first in the file: the sort kept them in file order, and
    // a halving search finds the first, however many share the key.
    found = int32_t(std::lower_bound(m_Sections.begin(), m_Sections.begin() + found, key,
                                     [](const TStringSectionEntry& e, const TString& k) { return CompareNoCase(e.m_Name, k) < 0; }) -
                    m_Sections.begin());

    m_iCurrentSection = found;
    const TStringSectionEntry& entry = m_Sections[found];
    // The stored offset lies before the section's word, so the word is scanned again and stepped
    // over to reach the first string.
    m_Text.SeekTo(entry.m_iOffset, entry.m_iLine);
    if (m_Text.m_iTokenType == TLEX_WORD)
        m_Text.NextToken();
    // Another word or the end of the text directly after the name means that the section has no
    // strings.
    if (m_Text.m_iTokenType != TLEX_STRING)
        return TStringsDatabase::Error(
            TString::Format("TStringsDatabase::TStringDatabasePage::SetSection(%s):\n(empty)", key.c_str()));

    // Copied out because NextToken replaces the token. Adjacent strings become lines of one text:
    // "a" "b" gives a, a newline, then b. The lexer is left on the first token that is not a
    // string.
    std::string text = m_Text.m_Token;
    m_Text.NextToken();
    while (m_Text.m_iTokenType == TLEX_STRING)
    {
        text += '\n';
        text += m_Text.m_Token;
        m_Text.NextToken();
    }
    m_LastText = text.c_str();
    return m_LastText;
}

// --- String array ---------------------------------------------------------------------------

TStringArray::TStringArray(int32_t n) : m_Strings(static_cast<size_t>(std::max<int32_t>(0, n))) {}

TString& TStringArray::operator[](int32_t i)
{
    if (i < 0 || i >= Count())
        dbg_ThrowError("TStringArray: index %d outside 0..%d", i, Count() - 1);
    return m_Strings[static_cast<size_t>(i)];
}

const TString& TStringArray::operator[](int32_t i) const
{
    // Shares the range check of the other operator, which changes nothing itself, so casting const
    // away is harmless here.
    return const_cast<TStringArray&>(*this)[i];
}

// --- Database -------------------------------------------------------------------------------

namespace TStringsDatabase
{
bool SetLanguage(const TString& language)
{
    const bool had = !Suffix().IsEmpty();
    // Language "EN" gives "_EN.txt". Loaded pages keep their old full names and handles; GetPage
    // with the new suffix looks for a different name and so loads a separate page.
    Suffix() = TString("_") + language + TString(".txt");
    return had;
}

const TString& GetSuffix() { return Suffix(); }

int32_t GetPage(const TString& pageName, bool load)
{
    if (TStringDatabasePage* page = FindPageByName(pageName + Suffix()))
        return page->m_iHandle;
    return load ? Load(pageName, true) : 0;
}

// Does not look for a page already loaded: two calls with one name add two pages with different
// handles. GetPage is the way to reuse one. Each failure answers 0.
int32_t Load(const TString& pageName, bool checkQuotes)
{
    const TString fullName = pageName + Suffix();
    AssetMgr_PriorityCombined* mgr = g_pAssetMgr;
    if (!mgr)
    {
        dbg_MessageBox(TString::Format("TStringsDatabase::Load(%s):\nAssetManager not initialized.", fullName.c_str()).c_str(),
                       fullName.c_str(), SYS_MB_OK);
        return 0;
    }
    TBuffer text;
    if (!mgr->TryGet(fullName.c_str(), text))
    {
        dbg_MessageBox(TString::Format("TStringsDatabase::Load(%s): File not found.", fullName.c_str()).c_str(),
                       fullName.c_str(), SYS_MB_OK);
        return 0;
    }
    if (text.Size() > TSTRINGS_PAGE_MAX_BYTES)
    {
        dbg_Printf("TStringsDatabase::Load(%s): page of %d bytes refused (at most %d)\n", fullName.c_str(), text.Size(),
                   TSTRINGS_PAGE_MAX_BYTES);
        return 0;
    }
    // Open quotes are only reported; the page is added all the same.
    if (checkQuotes)
        CheckQuotes(fullName, text);
    return AddPage(fullName, text)->m_iHandle;
}

TStringDatabasePage* AddPage(const TString& fullName, const TBuffer& text)
{
    auto page = std::make_unique<TStringDatabasePage>(fullName, text);
    page->m_iHandle = s_NextHandle++;
    s_Pages.Append(page.get());
    // The unique_ptr lets go only after the list holds the page, so an exception before that point
    // cannot leak it. The caller gets a pointer it must not delete.
    return page.release();
}

TStringDatabasePage* FindPage(int32_t handle)
{
    if (handle == 0)
        return nullptr;
    for (void* item : s_Pages)
    {
        auto* page = static_cast<TStringDatabasePage*>(item);
        if (page->m_iHandle == handle)
            return page;
    }
    return nullptr;
}

TStringDatabasePage* FindPageByName(const TString& fullName)
{
    for (void* item : s_Pages)
    {
        auto* page = static_cast<TStringDatabasePage*>(item);
        if (CompareNoCase(page->m_Name, fullName) == 0)
            return page;
    }
    return nullptr;
}

TString SetSection(int32_t handle, const TString& key)
{
    TStringDatabasePage* page = FindPage(handle);
    if (!page)
        return Error(TString::Format("TStringsDatabase::SetSection(%d,%s):\nBad Handle.", handle, key.c_str()));
    return page->SetSection(key);
}

TString FindText(int32_t handle, const TString& key)
{
    TStringDatabasePage* page = FindPage(handle);
    // Both checks come first because SetSection would show a message box for a bad handle or an
    // absent key; here they quietly give an empty text.
    if (!page || !page->HasSection(key))
        return TString();
    return page->SetSection(key);
}

TLex* GetLex(int32_t handle)
{
    TStringDatabasePage* page = FindPage(handle);
    // This is the page's own lexer, not a copy: a later SetSection on the page moves it, and
    // UnloadAll destroys it.
    return page ? &page->m_Text : nullptr;
}

TStringArray* LoadStringArray(const TString& pageName, const char* const* keys, int32_t n)
{
    auto* array = new TStringArray(n);
    s_StringArrays.Append(array);
    const TBuffer text = GetAsset((pageName + Suffix()).c_str());
    TLex lex(text, false);
    while (lex.m_iTokenType == TLEX_WORD)
    {
        const TString word = lex.GetWord();
        for (int32_t i = 0; i < array->Count(); ++i)
        {
            // keys must have at least n entries. A null entry is skipped and leaves its slot in
            // the array empty.
            if (keys && keys[i] && sys_CompareNoCase(keys[i], word.c_str()) == 0)
                (*array)[i] = lex.GetString();
        }
    }
    return array;
}

void FreeStringArray(TStringArray* array)
{
    // Deletes only an array that was still in the list, and takes it out so that UnloadAll does
    // not delete it a second time.
    if (array && s_StringArrays.Remove(array))
        delete array;
}

void UnloadAll()
{
    // The lists hold untyped pointers, so each item is cast back to its real type for its
    // destructor to run. Page pointers, lexers from GetLex and string arrays obtained earlier are
    // all invalid afterwards.
    for (void* item : s_Pages)
        delete static_cast<TStringDatabasePage*>(item);
    s_Pages.Clear();
    for (void* item : s_StringArrays)
        delete static_cast<TStringArray*>(item);
    s_StringArrays.Clear();
}

TString Error(const TString& text)
{
    dbg_MessageBox(text.c_str(), "TStringDataBase Error", SYS_MB_OK);
    // Handing the text back lets a caller report and return in one expression.
    return text;
}
}  // namespace TStringsDatabase
