/*
 * Keeps three lists of message templates and turns one of them into the finished line for a wasted
 * car. Load fills the lists with heap strings that the object owns until Free; Make chooses a list
 * by cause, picks a template and has net_ExpandWastedTemplate write it into one static buffer.
 * Without a loaded template, Make takes its text from the strings database, so it also works
 * before Load or after Free.
 */
#include "Network/WastedMessages.h"

#include <cstdio>
#include <cstring>

#include "Network/NetDiag.h"
#include "gamedata/GameDataSettings.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TString.h"
#include "library/foundation/TStringsDatabase.h"

WastedMessages g_WastedMessages;

namespace
{
// Shared by every Make call: the next one overwrites it, so a caller that keeps the line must copy
// it.
char s_Result[WASTED_MESSAGE_SIZE];

TString MiscText(const char* key)
{
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", g_pAssetMgr != nullptr);
    return TStringsDatabase::FindText(page, key);
}

void FreeList(TPtrList& list)
{
    // The list holds untyped pointers, so the cast is needed for the TString destructor to run.
    // Clearing afterwards keeps a later Free, such as the destructor's, from deleting the strings
    // twice.
    for (void* item : list)
        delete static_cast<TString*>(item);
    list.Clear();
}
} // namespace

void WastedMessages::Load(const TBuffer& text)
{
    TLex lex(text);
    TPtrList* section = nullptr;
    // The loop examines the current token, so each branch must advance the lexer itself or the
    // loop would never end.
    while (lex.m_iTokenType != TLEX_END)
    {
        if (lex.m_iTokenType == TLEX_WORD)
        {
            const char* word = lex.m_Token;
            if (std::strcmp(word, "WASTED_SELF") == 0)
                section = &m_Self;
            else if (std::strcmp(word, "WASTED_BY_CAR") == 0)
                section = &m_ByCar;
            else if (std::strcmp(word, "WASTED_NONSPECIFIC") == 0)
                section = &m_Nonspecific;
            lex.NextToken();
        }
        else if (lex.m_iTokenType == TLEX_STRING)
        {
            if (section)
                section->Append(new TString(lex.m_Token));
            lex.NextToken();
        }
        else
        {
            net_DiagPrintf(0, "wasted messages file is wasted");
            lex.NextToken();
        }
    }
}

void WastedMessages::Free()
{
    FreeList(m_Self);
    FreeList(m_ByCar);
    FreeList(m_Nonspecific);
}

void net_ExpandWastedTemplate(const char* format, const char* victimName, const char* culpritName, char* out,
                              int32_t size)
{
    if (!out || size <= 0)
        return;
    int32_t n = 0;
    // One byte is held back for the terminator; a size of 1 gives the empty text.
    const int32_t last = size - 1;
    // Inserted text is copied without being scanned, so a % inside a player's name stays as it is.
    auto put = [&](const char* text) {
        for (; text && *text && n < last; ++text)
            out[n++] = *text;
    };
    for (const char* p = format ? format : ""; *p && n < last; ++p)
    {
        if (*p != '%')
        {
            out[n++] = *p;
            continue;
        }
        const char c = *++p;
        // A lone % at the end is dropped. Leaving here keeps the loop's ++p from stepping past the
        // terminator.
        if (c == '\0')
            break;
        if (c == '1')
            put(victimName);
        else if (c == '2')
        {
            if (culpritName)
                put(culpritName);
            else
            {
                put(MiscText("STR_NetSomeone").c_str());
                net_DiagPrintf(1, "MakeWastedMessage - got %%2 but no culprit");
            }
        }
        else
            out[n++] = c;
    }
    out[n] = '\0';
}

const char* WastedMessages::Make(const char* victimName, uint32_t causeBits, const char* culpritName)
{
    TPtrList* list = &m_Nonspecific;
    const char* fallback = "STR_NetIsWastedLikeASucka";
    // Self is tested first and wins when both bits are set: 0x6 uses the self group.
    if (causeBits & WASTED_CAUSE_SELF)
    {
        list = &m_Self;
        fallback = "STR_NetItsAllOverFor";
    }
    else if (causeBits & WASTED_CAUSE_BY_CAR)
    {
        list = &m_ByCar;
        fallback = "STR_NetWastedLikeAnAnimal";
    }
    // Declared out here because format may point into it until the expansion is done.
    TString fallbackText;
    const char* format = nullptr;
    if (list->Count() > 0)
    {
        // The count check above prevents a modulo by zero. pick then counts down along the list: 2
        // takes the third template.
        int32_t pick = rnd_Rand() % list->Count();
        for (void* item : *list)
            if (pick-- == 0)
            {
                format = static_cast<TString*>(item)->c_str();
                break;
            }
    }
    if (!format)
    {
        fallbackText = MiscText(fallback);
        format = fallbackText.c_str();
    }
    net_ExpandWastedTemplate(format, victimName, culpritName, s_Result, WASTED_MESSAGE_SIZE);
    return s_Result;
}

// Load appends, so loading again without FreeWastedMessages in between would leave the earlier
// templates in the lists too.
void LoadWastedMessages()
{
    char name[64];
    std::snprintf(name, sizeof name, "wasted_%s.txt", gamedata_CountryCode(g_GameDataSettings.iCountry));
    const TBuffer text = GetAsset(name);
    g_WastedMessages.Load(text);
}

void FreeWastedMessages()
{
    g_WastedMessages.Free();
}

const char* MakeWastedMessage(const char* victimName, uint32_t causeBits, const char* culpritName)
{
    return g_WastedMessages.Make(victimName, causeBits, culpritName);
}
