// ".tx" texture records: a record that parses writes and reads back the same.
#include <cstring>

#include "fuzz/FuzzCommon.h"
#include "library/render/TTexture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Refusable([&] {
        TTexture texture;
        // A record that does not parse ends the run here, leaving nothing to compare.
        if (!texture.Parse(TBuffer(data, int32_t(size))))
            return;
        const TBuffer written = texture.Write();
        TTexture again;
        if (!again.Parse(written))
            fuzz::Broken("a written record does not parse");
        // The check compares two written buffers, not the input, so a record the writer lays out
        // differently still passes if it then stays stable.
        const TBuffer rewritten = again.Write();
        if (rewritten.Size() != written.Size() ||
            (written.Size() > 0 && std::memcmp(rewritten.GetData(), written.GetData(), size_t(written.Size())) != 0))
            fuzz::Broken("a record does not read back the same");
    });
    return 0;
}
