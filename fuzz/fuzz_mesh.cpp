// Stored meshes, one after another as a combined file holds them.
#include "fuzz/FuzzCommon.h"
#include "library/render/MeshRecord.h"
#include "tests/common/RecordingRender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static RecordingRender* s_pRender = new RecordingRender();
    fuzz::Refusable([&] {
        const uint8_t* at = data;
        const uint8_t* const end = data + size;
        for (int i = 0; i < 16 && at < end; ++i)
        {
            TMeshRecord* mesh = nullptr;
            const uint8_t* next = s_pRender->ConvertMesh(at, size_t(end - at), &mesh, "fuzz.mshs");
            s_pRender->FreeMesh(mesh);
            // A type this renderer does not know is passed back unread.
            if (next == at && !mesh)
                break;
            if (next <= at || next > end)
                fuzz::Broken("a mesh read outside its bytes");
            at = next;
        }
    });
    return 0;
}
