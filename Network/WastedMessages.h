#pragma once
// The line every machine shows when a car is wasted in a network game: a template picked at random
// from one of three groups (the player wasted itself, a car wasted it, no particular cause), with
// %1 the victim's name, %2 the culprit's and %% a percent sign. The templates come from the
// country's "wasted_%s.txt"; an empty group falls back to the texts of "Misc_Strings".
#include <cstdint>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TPtrList.h"

// Result buffer: at most 1023 characters and the terminator.
constexpr int32_t WASTED_MESSAGE_SIZE = 1024;
// Cause bits of a wasted car that pick the group.
constexpr uint32_t WASTED_CAUSE_BY_CAR = 0x2;
constexpr uint32_t WASTED_CAUSE_SELF = 0x4;

class WastedMessages
{
public:
    WastedMessages() = default;
    ~WastedMessages() { Free(); }
    WastedMessages(const WastedMessages&) = delete;
    WastedMessages& operator=(const WastedMessages&) = delete;

    // Appends the templates of the text: a section word (WASTED_SELF, WASTED_BY_CAR,
    // WASTED_NONSPECIFIC) picks the group of the quoted strings after it; other words keep the group,
    // strings before the first section are dropped, and any other token is logged to the network log
    // ("wasted messages file is wasted") and skipped.
    void Load(const TBuffer& text);
    // Frees every template.
    void Free();
    // Fills the static buffer from a template of the group of the cause bits, picked with
    // rnd_Rand() modulo the group's size, and answers it.
    const char* Make(const char* victimName, uint32_t causeBits, const char* culpritName);

    TPtrList m_Self;        // of TString*
    TPtrList m_ByCar;       // of TString*
    TPtrList m_Nonspecific; // of TString*
};

// Expands one template into out (size bytes, at least 1): %1 victim, %2 culprit (without one, the
// text of "STR_NetSomeone" and a network log line), % and any other character that character.
void net_ExpandWastedTemplate(const char* format, const char* victimName, const char* culpritName, char* out,
                              int32_t size);

// The network manager's templates, loaded when networking is switched on.
extern WastedMessages g_WastedMessages;

// Reads "wasted_<country code>.txt" through the asset manager into g_WastedMessages; a missing
// file is the asset manager's fatal not-found error.
void LoadWastedMessages();
void FreeWastedMessages();
// g_WastedMessages.Make.
const char* MakeWastedMessage(const char* victimName, uint32_t causeBits, const char* culpritName);
