/*
 * Holds the render APIs in a fixed array and carries their set-up to and from one text file. Save
 * writes a header line, the current API's number and then each API's block; Load reads them back
 * in that same array order from one shared stream, so the two must change together. An
 * m_CurrentAPI of -1 marks that nothing usable is chosen. SelectFirstUsable fills the same state
 * by profiling instead of reading.
 */
#include "library/render/api/TRenderProfile.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "library/foundation/dbg.h"
#include "library/render/api/TRenderAPI.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"

TRenderProfile* g_pRenderProfile = nullptr;


// API 0 is current until a load or a profiling run decides otherwise. The array positions double
// as the numbers stored in the file.
TRenderProfile::TRenderProfile() : m_APICount(2), m_CurrentAPI(0), m_pAPIs(new TRenderAPI*[2])
{
    m_FileName[0] = '\0';
    SetFileName("Profile.gfx");
    m_pAPIs[RENDER_API_D3D] = new TRenderAPI_D3D(RENDERAPI_D3D_PAGE);
    m_pAPIs[RENDER_API_SOFTWARE] = new TRenderAPI_Software(RENDERAPI_SOFTWARE_PAGE);
}

TRenderProfile::~TRenderProfile()
{
    for (uint32_t i = 0; i < m_APICount; ++i)
    {
        m_pAPIs[i]->ReleaseDevices();
        delete m_pAPIs[i];
    }
    delete[] m_pAPIs;
    // The global is cleared only when it points at this object, so destroying another manager
    // leaves it intact.
    if (g_pRenderProfile == this)
        g_pRenderProfile = nullptr;
}

TRenderAPI* TRenderProfile::GetAPI(uint32_t index) const
{
    return index < m_APICount ? m_pAPIs[index] : nullptr;
}

void TRenderProfile::SetCurrentAPI(uint32_t index)
{
    if (index < m_APICount)
        m_CurrentAPI = int32_t(index);
}

void TRenderProfile::SetFileName(const char* path)
{
    if (!path)
        path = "";
    size_t n = std::strlen(path);
    // The cut to 511 leaves the last of the 512 bytes for the terminator.
    if (n > size_t(RENDER_PROFILE_NAME_MAX))
        n = RENDER_PROFILE_NAME_MAX;
    // memmove tolerates overlap, so the pointer from GetFileName may be passed back in.
    std::memmove(m_FileName, path, n);
    m_FileName[n] = '\0';
}

std::string TRenderProfile::ResolveFileName(const char* name)
{
    // Only a leading slash counts as absolute; "Profile.gfx" gets the user folder and a slash in
    // front.
    if (name && name[0] == '/')
        return name;
    return sys_GetUserDir() + "/" + (name ? name : "");
}

void TRenderProfile::SetAside(const char* path, const char* why)
{
    const std::string bad = std::string(path) + ".bad";
    if (sys_MoveAside(path))
        dbg_Printf("Display profile \"%s\" %s: moved aside as \"%s\"\n", path, why, bad.c_str());
    else
        dbg_Printf("Display profile \"%s\" %s and could not be moved aside\n", path, why);
}

HRESULT TRenderProfile::SelectFirstUsable()
{
    m_CurrentAPI = -1;
    for (uint32_t i = 0; i < m_APICount; ++i)
    {
        // Every API is profiled, also after one has been chosen.
        const HRESULT hr = m_pAPIs[i]->Enumerate();
        // The -1 test keeps the lowest index: with devices in both APIs, 0 is set first and 1 no
        // longer replaces it.
        if (SUCCEEDED(hr) && m_pAPIs[i]->GetDeviceCount() > 0 && m_CurrentAPI == -1)
            m_CurrentAPI = int32_t(i);
    }
    return m_CurrentAPI == -1 ? E_FAIL : S_OK;
}

HRESULT TRenderProfile::Load()
{
    const std::string path = ResolveFileName(m_FileName);
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return E_FAIL;

    HRESULT refused = S_OK;
    const char* why = "is damaged";
    char line[PROFILE_LINE_MAX + 1];
    char word[PROFILE_LINE_MAX + 1];
    uint32_t version = 0;
    uint32_t current = 0;
    // The version is read as hexadecimal, so "010a" gives 266. Higher versions are accepted too.
    if (!ReadProfileLine(file, line, int(sizeof(line))) || std::sscanf(line, "%4095s %x", word, &version) != 2 ||
        sys_CompareNoCase(word, "RenderProfile") != 0)
        refused = E_FAIL;
    else if (version < RENDER_PROFILE_VERSION)
    {
        refused = E_FAIL;
        why = "is of an old version";
    }
    else if (!ReadProfileLine(file, line, int(sizeof(line))) || std::sscanf(line, "%u", &current) != 1)
        refused = E_PROFILE_DAMAGED;
    if (refused != S_OK)
    {
        std::fclose(file);
        // Nothing of the refused file is taken, and nothing from before stays current.
        for (uint32_t i = 0; i < m_APICount; ++i)
            m_pAPIs[i]->ReleaseDevices();
        m_CurrentAPI = -1;
        SetAside(path.c_str(), why);
        return refused;
    }
    // A saved -1 stands in the file as 4294967295 and turns back into -1 here, which the range
    // check below then handles.
    m_CurrentAPI = int32_t(current);

    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < m_APICount; ++i)
    {
        // Each reader continues where the one before stopped. A failure other than
        // E_PROFILE_DAMAGED also ends the loop, but keeps the devices already loaded and the file
        // in place, and is still returned at the end.
        hr = m_pAPIs[i]->LoadProfile(file);
        if (FAILED(hr))
            break;
    }
    std::fclose(file);
    if (hr == E_PROFILE_DAMAGED)
    {
        // Never half-read: what the blocks before the damage gave is dropped as well.
        for (uint32_t i = 0; i < m_APICount; ++i)
            m_pAPIs[i]->ReleaseDevices();
        m_CurrentAPI = -1;
        SetAside(path.c_str(), "is damaged");
        return hr;
    }

    // The range tests come first because they guard the array access in the last one.
    if (m_CurrentAPI < 0 || uint32_t(m_CurrentAPI) >= m_APICount || m_pAPIs[m_CurrentAPI]->GetDeviceCount() == 0)
    {
        m_CurrentAPI = -1;
        for (uint32_t i = 0; i < m_APICount; ++i)
            if (m_pAPIs[i]->GetDeviceCount() > 0)
            {
                m_CurrentAPI = int32_t(i);
                break;
            }
        if (m_CurrentAPI >= 0)
            dbg_Printf("Display profile \"%s\": the stored API %u has no device; API %d is used\n", path.c_str(),
                       current, int(m_CurrentAPI));
        else
            dbg_Printf("Display profile \"%s\": no API has a device\n", path.c_str());
    }
    return m_CurrentAPI == -1 ? E_FAIL : hr;
}

HRESULT TRenderProfile::Save()
{
    // Written whole into memory first, then put in place at once: a failure leaves the old file.
    FILE* file = std::tmpfile();
    if (!file)
        return E_FAIL;
    std::fprintf(file, "RenderProfile %04x\n", RENDER_PROFILE_VERSION);
    std::fprintf(file, "%u\n", uint32_t(m_CurrentAPI));
    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < m_APICount; ++i)
    {
        hr = m_pAPIs[i]->SaveProfile(file);
        if (FAILED(hr))
            break;
    }
    std::vector<uint8_t> text;
    if (SUCCEEDED(hr))
    {
        // Flushing brings out pending write errors for ferror, which must be asked before rewind
        // clears the error flag.
        std::fflush(file);
        // tmpfile opens in binary mode, so the end position is the exact byte count.
        const long size = std::ftell(file);
        if (size < 0 || std::ferror(file))
            hr = E_FAIL;
        else
        {
            text.resize(size_t(size));
            std::rewind(file);
            if (std::fread(text.data(), 1, text.size(), file) != text.size())
                hr = E_FAIL;
        }
    }
    std::fclose(file);
    if (FAILED(hr))
        return hr;
    const std::string path = ResolveFileName(m_FileName);
    if (!sys_WriteFileAtomic(path.c_str(), text.data(), text.size()))
    {
        dbg_Printf("Display profile \"%s\" could not be written\n", path.c_str());
        return E_FAIL;
    }
    return S_OK;
}
