#pragma once
// The render API manager: owns the two render APIs, knows which one is current, and keeps the
// whole display set-up in one text file, the display profile. A relative file name lives in the
// user folder. The file is written whole through a temporary file; a damaged or old profile is
// refused, moved aside as "<name>.bad" with one log line and rebuilt by the caller's profiling:
// one whose first word is not RenderProfile, of a version below 266, without its current API line,
// or with a block its API's reader refuses as damaged. A stored current API that is not one of
// the two or has no device gives way to the first API with one, logged.
#include <cstdint>
#include <string>

#include "library/render/device/TRenderDevice.h"

class TRenderAPI;

constexpr uint32_t RENDER_PROFILE_VERSION = 266;
constexpr int RENDER_PROFILE_NAME_MAX = 511;
constexpr uint32_t RENDER_API_D3D = 0;
constexpr uint32_t RENDER_API_SOFTWARE = 1;

class TRenderProfile
{
public:
    TRenderProfile();
    ~TRenderProfile();
    TRenderProfile(const TRenderProfile&) = delete;
    TRenderProfile& operator=(const TRenderProfile&) = delete;

    uint32_t GetAPICount() const { return m_APICount; }
    int32_t GetCurrentAPI() const { return m_CurrentAPI; }
    // Null for an index that is not below the API count.
    TRenderAPI* GetAPI(uint32_t index) const;
    // Ignored when the index is not below the API count.
    void SetCurrentAPI(uint32_t index);
    // Copies at most 511 characters.
    void SetFileName(const char* path);
    const char* GetFileName() const { return m_FileName; }
    // The file the name stands for: the name itself when absolute, else in the user folder.
    static std::string ResolveFileName(const char* name);

    // Profiles every API and makes the first with a device current.
    HRESULT SelectFirstUsable();
    HRESULT Load();
    HRESULT Save();

public:
    char m_FileName[RENDER_PROFILE_NAME_MAX + 1];
    uint32_t m_APICount;
    int32_t m_CurrentAPI;  // -1 = none
    TRenderAPI** m_pAPIs;

private:
    // Moves a refused file aside as "<name>.bad", with one log line.
    static void SetAside(const char* path, const char* why);
};

// The game core's one manager; null until it makes it.
extern TRenderProfile* g_pRenderProfile;
