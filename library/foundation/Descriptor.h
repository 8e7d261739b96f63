#pragma once
// Keyword descriptors: a text of keywords, each followed by its values. The caller lists, per keyword,
// where the values go and of what type they are; the reader matches each word of the text against
// that list and reads the values with the tokenizer.
//
//     TPtrList bindings;
//     bindings.Append((new TTokenBinding)->InitInt("WIDTH", &width, 1));
//     bindings.Append((new TTokenBinding)->InitFloat("SCALE", scale, 3));
//     ReadDescriptorFile("car.txt", bindings);   // frees every binding, bindings is empty afterwards
#include <cstdint>

#include "library/foundation/TLex.h"
#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"

// Binding types.
constexpr int32_t TOKENBIND_INT = 1;
constexpr int32_t TOKENBIND_FLOAT = 2;
constexpr int32_t TOKENBIND_STRING = 3;
constexpr int32_t TOKENBIND_INTLIST = 4;
constexpr int32_t TOKENBIND_BOOL = 5;
constexpr int32_t TOKENBIND_INTALT = 6;
constexpr int32_t TOKENBIND_SKIP = 7;
constexpr int32_t TOKENBIND_VEC3LIST = 8;
constexpr int32_t TOKENBIND_END = 9;

struct TTokenBinding
{
    TString m_Keyword;          // compared case-sensitively
    void* m_pTarget = nullptr;  // where the first value goes
    int32_t m_iCount = 0;       // how many values follow the keyword
    int32_t m_iType = 0;

    // Each returns this binding, so that it can be made and appended in one expression.
    // count integers (GetInt) into target[0 .. count-1].
    TTokenBinding* InitInt(const char* keyword, int32_t* target, int32_t count);
    // count reals (GetFloat: an integer token is refused) into target[0 .. count-1].
    TTokenBinding* InitFloat(const char* keyword, float* target, int32_t count);
    // count quoted strings into target[0 .. count-1].
    TTokenBinding* InitString(const char* keyword, TString* target, int32_t count);
    // count integers, each appended to the list as a new int32_t (the caller deletes them).
    TTokenBinding* InitIntList(const char* keyword, TPtrList* target, int32_t count);
    // count integers stored as bools (non-zero = true) into target[0 .. count-1].
    TTokenBinding* InitBool(const char* keyword, bool* target, int32_t count);
    // As InitInt.
    TTokenBinding* InitIntAlt(const char* keyword, int32_t* target, int32_t count);
    // count triples of reals, each appended to the list as a new float[3] (the caller delete[]s them).
    TTokenBinding* InitVec3List(const char* keyword, TPtrList* target, int32_t count);
    // The keyword is accepted and reads nothing; with end set, reading stops after it.
    TTokenBinding* InitSkipOrEnd(const char* keyword, bool end);

private:
    TTokenBinding* Init(const char* keyword, void* target, int32_t count, int32_t type);
};

// Reads the named asset (a missing asset is fatal) with "#" comments on. Takes ownership of the
// bindings: every one of them is freed, used or not, and the list is left empty, also when the
// reading ends in a fatal error.
void ReadDescriptorFile(const char* assetName, TPtrList& bindings);
// The same over a tokenizer the caller owns, from its current token.
void ReadDescriptor(TLex& lex, TPtrList& bindings);
