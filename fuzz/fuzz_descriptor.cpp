// The keyword descriptor reader, with one binding of every type.
#include <memory>

#include "fuzz/FuzzCommon.h"
#include "library/foundation/Descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TBuffer text(data, int32_t(size));
    int32_t ints[4] = {};
    float floats[3] = {};
    TString strings[2];
    bool bools[2] = {};
    TPtrList intList, vecList;
    TPtrList bindings;
    bindings.Append((new TTokenBinding)->InitInt("INT", ints, 4));
    bindings.Append((new TTokenBinding)->InitFloat("FLOAT", floats, 3));
    bindings.Append((new TTokenBinding)->InitString("STRING", strings, 2));
    bindings.Append((new TTokenBinding)->InitIntList("LIST", &intList, 3));
    bindings.Append((new TTokenBinding)->InitBool("BOOL", bools, 2));
    bindings.Append((new TTokenBinding)->InitIntAlt("ALT", ints, 1));
    bindings.Append((new TTokenBinding)->InitVec3List("VECS", &vecList, 2));
    bindings.Append((new TTokenBinding)->InitSkipOrEnd("SKIP", false));
    bindings.Append((new TTokenBinding)->InitSkipOrEnd("END", true));
    fuzz::Refusable([&] {
        // The tokenizer scans its first token at once and may refuse the text before the reader owns
        // the bindings.
        std::unique_ptr<TLex> lex;
        try
        {
            lex = std::make_unique<TLex>(text);
        }
        catch (const ErrorException&)
        {
            for (void* p : bindings)
                delete static_cast<TTokenBinding*>(p);
            bindings.Clear();
            throw;
        }
        ReadDescriptor(*lex, bindings);
    });
    // The reader owns its bindings whatever happens.
    if (bindings.Count() != 0)
        fuzz::Broken("bindings left behind");
    for (void* p : intList)
        delete static_cast<int32_t*>(p);
    for (void* p : vecList)
        delete[] static_cast<float*>(p);
    return 0;
}
