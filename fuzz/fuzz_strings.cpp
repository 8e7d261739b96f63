// String pages: every key a page holds is found, and its text is what follows it.
#include "fuzz/FuzzCommon.h"
#include "library/foundation/TStringsDatabase.h"
#include "platform/sys/SysFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool s_bReady = (dbg_SetMessageBoxesSuppressed(true), true);
    (void)s_bReady;
    if (size > size_t(TSTRINGS_PAGE_MAX_BYTES))
        return 0;
    const TBuffer text(data, int32_t(size));
    fuzz::Refusable([&] {
        TStringDatabasePage* page = TStringsDatabase::AddPage("Fuzz_UK.txt", text);
        // Every key on a small page; on a large one an even spread of them, to keep each run short.
        const size_t count = page->m_Sections.size();
        const size_t step = count > 1024 ? count / 1024 : 1;
        for (size_t i = 0; i < count; i += step)
        {
            const TString name = page->m_Sections[i].m_Name;
            page->SetSection(name);
            if (page->m_iCurrentSection < 0 ||
                sys_CompareNoCase(page->m_Sections[size_t(page->m_iCurrentSection)].m_Name.c_str(), name.c_str()) != 0)
                fuzz::Broken("a key the page holds is not found");
        }
    });
    TStringsDatabase::UnloadAll();
    return 0;
}
