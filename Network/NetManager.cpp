#include "Network/NetManager.h"

#include <cstring>

#include "Core/game/GameLevel.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/dbg.h"

NetManager* g_pNetManager = nullptr;

namespace
{
// The automatic launch: whether one runs, whether as the host, and the address of a client's.
bool s_bAutolaunch = false;
bool s_bAutolaunchAsHost = false;
char s_AutolaunchAddr[NET_AUTOLAUNCH_ADDR_MAX + 1] = {};

bool s_bServerNameGiven = false;
std::string s_ServerName;
}  // namespace

NetManager::NetManager(const BleakDB* database)
{
    const GameOptions* options = database != nullptr ? database->m_pOptions : nullptr;
    if (options == nullptr)
        return;
    m_bThrottleOn = options->m_bNetThrottleMessages;
    m_iThrottleMessageCount = options->m_iNetThrottleMsgCount;
    m_iThrottleByteCount = options->m_iNetThrottleByteCount;
    m_iServerCarIndex = database->GetCarIndex(options->m_NetPlayerCar.c_str());
}

NetManager::~NetManager()
{
    if (m_bActive)
        Deactivate();
}

NetManager* NetManager::CreateInstance()
{
    if (g_pNetManager == nullptr)
        g_pNetManager = new NetManager(g_pBleakDB);
    return g_pNetManager;
}

void NetManager::DestroyInstance()
{
    delete g_pNetManager;
    g_pNetManager = nullptr;
}

void NetManager::Deactivate()
{
    s_bAutolaunch = false;
    kzGame::DestroyNetGame();
    if (!m_bActive)
        return;
    // Nothing can activate the manager before a transport exists; when one does, its teardown, the
    // node's and the diagnostics' go here.
    m_bEnumerating = false;
    m_pCurrentConnection = nullptr;
    m_bActive = false;
    m_iConnectionKind = NET_CONNECTION_NONE;
}

void NetManager::SendChatMessage(const char* text)
{
    if (net_pfnSendChatMessage != nullptr && text != nullptr)
        net_pfnSendChatMessage(text);
}

void NetManager::Update()
{
    // Inactive there is no transport to poll and no node to step; nothing activates the manager
    // before a transport exists.
    if (!m_bActive)
        return;
}

void net_SetAutolaunchServer()
{
    s_bAutolaunch = true;
    s_bAutolaunchAsHost = true;
}

bool net_SetAutolaunchAddr(const char* text)
{
    const char* safe = text != nullptr ? text : "";
    const char* start = safe;
    while (*start != '\0' && (*start < '0' || *start > '9'))
        ++start;
    size_t length = 0;
    while (start[length] != '\0' && start[length] != ' ' && start[length] != '\n')
        ++length;
    // An address cut to the buffer would be another machine's: refused, not shortened.
    if (length == 0 || length > size_t(NET_AUTOLAUNCH_ADDR_MAX))
    {
        if (length > size_t(NET_AUTOLAUNCH_ADDR_MAX))
            dbg_Printf("NET: Autolaunch addr of %d characters refused (at most %d)\n", int(length),
                       NET_AUTOLAUNCH_ADDR_MAX);
        dbg_Printf("NET: Bad autolaunch addr '%s'\n", safe);
        return false;
    }
    std::memcpy(s_AutolaunchAddr, start, length);
    s_AutolaunchAddr[length] = '\0';
    dbg_Printf("NET: Autolaunch addr '%s'\n", s_AutolaunchAddr);
    s_bAutolaunch = true;
    s_bAutolaunchAsHost = false;
    return true;
}

bool net_IsAutolaunch() { return s_bAutolaunch; }
bool net_IsAutolaunchAsHost() { return s_bAutolaunchAsHost; }
const char* net_GetAutolaunchAddr() { return s_AutolaunchAddr; }

void net_ClearAutolaunch()
{
    s_bAutolaunch = false;
    s_bAutolaunchAsHost = false;
    s_AutolaunchAddr[0] = '\0';
}

void net_SetServerName(const std::string& name)
{
    s_ServerName = name;
    s_bServerNameGiven = true;
}

void net_ClearServerName()
{
    s_ServerName.clear();
    s_bServerNameGiven = false;
}

bool net_IsServerNameGiven() { return s_bServerNameGiven; }
const std::string& net_GetServerName() { return s_ServerName; }
