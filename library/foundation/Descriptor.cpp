/*
 * Fills the caller's variables from a keyword text. ReadDescriptorFile loads the asset, builds a
 * tokenizer over it and passes both to ReadDescriptor, which takes the matching binding out of the
 * list for each word and lets ReadValues store the values by type. Targets are untyped pointers,
 * so the type and count set by an Init method must fit what the pointer refers to. Bindings belong
 * to the reading once it starts and are gone when it ends.
 */
#include "library/foundation/Descriptor.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <new>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"

static_assert(sizeof(bool) == 1, "bool bindings are stored as one byte each");

namespace
{
// Line reported by the abort for a binding of an unknown type.
constexpr int BAD_BINDING_LINE = 219;

// Frees whatever bindings are still listed when the reading ends, normally or by a fatal error.
struct BindingListOwner
{
    TPtrList& list;
    ~BindingListOwner()
    {
        // Frees only bindings no keyword has claimed; a claimed one has already left the list.
        for (void* item : list)
            delete static_cast<TTokenBinding*>(item);
        // Needed because ReadDescriptorFile and ReadDescriptor each put an owner on the same list:
        // the outer one must find it empty, not full of deleted pointers.
        list.Clear();
    }
};

// Reals beyond the float range become infinities, the value a descriptor that large can only mean.
float ToFloat(double v)
{
    // Tested before the cast, since converting a double outside float's range is undefined. 1e39
    // gives infinity and 2.5 passes through; NaN fails both tests and reaches the cast.
    if (v > FLT_MAX)
        return HUGE_VALF;
    if (v < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(v);
}

// Unlinks and returns the first binding with this keyword, or null.
TTokenBinding* TakeBinding(TPtrList& bindings, const TString& word)
{
    // Trails one node behind, because Unlink needs the predecessor; it is null while the head is
    // examined.
    TPtrListNode* prev = nullptr;
    for (TPtrListNode* node = bindings.Head(); node; prev = node, node = node->pNext)
    {
        auto* binding = static_cast<TTokenBinding*>(node->pItem);
        if (binding->m_Keyword.Equals(word))
        {
            bindings.Unlink(prev, node);
            // The caller now owns the binding. With two bindings for one keyword, the first in the
            // list serves its first appearance and the other its second.
            return binding;
        }
    }
    return nullptr;
}

// Reads exactly m_iCount values in text order; a count of zero or less reads nothing.
void ReadValues(TLex& lex, const TTokenBinding& b)
{
    switch (b.m_iType)
    {
    case TOKENBIND_INT:
    case TOKENBIND_INTALT:
    {
        auto* target = static_cast<int32_t*>(b.m_pTarget);
        for (int32_t i = 0; i < b.m_iCount; ++i)
            target[i] = lex.GetInt();
        break;
    }
    case TOKENBIND_FLOAT:
    {
        auto* target = static_cast<float*>(b.m_pTarget);
        for (int32_t i = 0; i < b.m_iCount; ++i)
            target[i] = ToFloat(lex.GetFloat());
        break;
    }
    case TOKENBIND_STRING:
    {
        auto* target = static_cast<TString*>(b.m_pTarget);
        for (int32_t i = 0; i < b.m_iCount; ++i)
            target[i] = lex.GetString();
        break;
    }
    case TOKENBIND_INTLIST:
    {
        auto* list = static_cast<TPtrList*>(b.m_pTarget);
        for (int32_t i = 0; i < b.m_iCount; ++i)
        {
            // Read before the allocation, so a failing read cannot leak the new integer.
            const int32_t v = lex.GetInt();
            list->Append(new int32_t(v));
        }
        break;
    }
    case TOKENBIND_BOOL:
    {
        auto* target = static_cast<bool*>(b.m_pTarget);
        for (int32_t i = 0; i < b.m_iCount; ++i)
            target[i] = lex.GetInt() != 0;
        break;
    }
    // No value is read for either type; ReadDescriptor itself acts on TOKENBIND_END.
    case TOKENBIND_SKIP:
    case TOKENBIND_END:
        break;
    case TOKENBIND_VEC3LIST:
    {
        auto* list = static_cast<TPtrList*>(b.m_pTarget);
        for (int32_t i = 0; i < b.m_iCount; ++i)
        {
            // All three first, so that a bad value leaves nothing half-made behind.
            const float x = ToFloat(lex.GetFloat());
            const float y = ToFloat(lex.GetFloat());
            const float z = ToFloat(lex.GetFloat());
            list->Append(new float[3]{x, y, z});
        }
        break;
    }
    default:
        dbg_AbortAt(__FILE__, BAD_BINDING_LINE);
    }
}
}  // namespace

TTokenBinding* TTokenBinding::Init(const char* keyword, void* target, int32_t count, int32_t type)
{
    m_Keyword = keyword;
    m_pTarget = target;
    m_iCount = count;
    m_iType = type;
    return this;
}

TTokenBinding* TTokenBinding::InitInt(const char* keyword, int32_t* target, int32_t count)
{
    return Init(keyword, target, count, TOKENBIND_INT);
}

TTokenBinding* TTokenBinding::InitFloat(const char* keyword, float* target, int32_t count)
{
    return Init(keyword, target, count, TOKENBIND_FLOAT);
}

TTokenBinding* TTokenBinding::InitString(const char* keyword, TString* target, int32_t count)
{
    return Init(keyword, target, count, TOKENBIND_STRING);
}

TTokenBinding* TTokenBinding::InitIntList(const char* keyword, TPtrList* target, int32_t count)
{
    return Init(keyword, target, count, TOKENBIND_INTLIST);
}

TTokenBinding* TTokenBinding::InitBool(const char* keyword, bool* target, int32_t count)
{
    return Init(keyword, target, count, TOKENBIND_BOOL);
}

TTokenBinding* TTokenBinding::InitIntAlt(const char* keyword, int32_t* target, int32_t count)
{
    return Init(keyword, target, count, TOKENBIND_INTALT);
}

TTokenBinding* TTokenBinding::InitVec3List(const char* keyword, TPtrList* target, int32_t count)
{
    return Init(keyword, target, count, TOKENBIND_VEC3LIST);
}

TTokenBinding* TTokenBinding::InitSkipOrEnd(const char* keyword, bool end)
{
    // The null target and the count of 1 are placeholders that ReadValues does not touch for these
    // types.
    return Init(keyword, nullptr, 1, end ? TOKENBIND_END : TOKENBIND_SKIP);
}

void ReadDescriptor(TLex& lex, TPtrList& bindings)
{
    BindingListOwner owner{bindings};
    bool ended = false;
    // Ends at the end of the text or after an end keyword. Bindings whose keyword never appeared
    // are no error: their targets keep the values they had.
    while (!ended && lex.m_iTokenType != TLEX_END)
    {
        // Numbers, strings and punctuation between entries are passed over.
        if (lex.m_iTokenType != TLEX_WORD)
        {
            lex.NextToken();
            continue;
        }
        const TString word = lex.GetWord();
        // Taken out of the list at once, so a keyword is accepted once per reading.
        std::unique_ptr<TTokenBinding> binding(TakeBinding(bindings, word));
        // A keyword repeated more often than it was bound also ends here, as its binding has been
        // taken.
        if (!binding)
            dbg_ThrowError("Unknown token found: %s", word.c_str());
        // The unique_ptr frees the binding if a read throws, since the list's owner can no longer
        // see it.
        ReadValues(lex, *binding);
        ended = binding->m_iType == TOKENBIND_END;
    }
}

void ReadDescriptorFile(const char* assetName, TPtrList& bindings)
{
    // Stands before GetAsset so that the bindings are freed even when loading the asset fails.
    BindingListOwner owner{bindings};
    const TBuffer text = GetAsset(assetName);
    std::unique_ptr<TLex> lex(new (std::nothrow) TLex(text, false));
    if (!lex)
        dbg_ThrowError("ReadDescriptorFile memory error ('%s')\n", assetName);
    ReadDescriptor(*lex, bindings);
}
