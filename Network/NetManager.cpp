/*
 * Runs the life of a network game: it brings the transport up and down, picks a connection, hosts
 * or joins a session, and passes messages between the transport and one node, which is either the
 * server or the client. Calls build on each other: Activate, then SelectConnection, then
 * CreateServer or CreateClient. Outgoing traffic goes through Send, which throttles or numbers it;
 * incoming traffic reaches the node through net_Callback while Update runs. The automatic launch
 * functions drive the same sequence without menus, using module-level state for the launch
 * address, the server name and the saved car index.
 */
#include "Network/NetManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Core/app/CommandLine.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/GameScript.h"
#include "Network/NetClient.h"
#include "Network/NetDiag.h"
#include "Network/NetNode.h"
#include "Network/NetPlayer.h"
#include "Network/NetServer.h"
#include "Network/Packet.h"
#include "Network/WastedMessages.h"
#include "frontend/MenuConnect.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "library/render/TRender.h"
#include "library/tnet/TNet.h"
#include "platform/sys/SysClock.h"

NetManager* g_pNetManager = nullptr;
TString net_GameTypeNames[NET_GAME_TYPE_COUNT];

namespace
{
// The automatic launch: whether one runs, whether as the host, and the address of a client's.
bool s_bAutolaunch = false;
bool s_bAutolaunchAsHost = false;
char s_AutolaunchAddr[NET_AUTOLAUNCH_ADDR_MAX + 1] = {};

// Kept apart from the text, so that a name given as empty still counts as given and replaces the
// session name of the options in CreateServer.
bool s_bServerNameGiven = false;
std::string s_ServerName;

float s_fInputFrameOffset = 1.1f;

// The local player's car index before an automatic launch first set it.
bool s_bCarIndexSaved = false;
int32_t s_iCarIndexBeforeLaunch = 0;

// Parallel to net_GameTypeNames: a game type indexes both arrays, so the order here must follow
// the game type values.
const char* const kGameTypeKeys[NET_GAME_TYPE_COUNT] = {
    "STR_NetFreeForAll", "STR_NetDeathRace", "STR_NetKnockoutRace",
    "STR_NetBritishBulldogs", "STR_NetFoxNHounds", "STR_NetHotNut",
};

// The random-car table: the demo's cars, its novelty car at the novelty pool's places and its
// fast car everywhere else, so that every pool names cars the game ships.
constexpr const char* kNoveltyCar = "DemoCar";
constexpr const char* kFastCar = "kestrel4";
// Positions in the car table, not car indices of the database. The -1 ends the list and is not
// counted, so CountPool gives 17 for it.
const int32_t kNoveltyPool[] = {1, 6, 11, 12, 13, 14, 21, 27, 30, 31, 32, 33, 39, 41, 43, 46, 49, -1};

bool IsNoveltyEntry(int32_t index)
{
    for (const int32_t* p = kNoveltyPool; *p >= 0; ++p)
        if (*p == index)
            return true;
    return false;
}

// Pool lists end with -1.
struct CarPools
{
    int32_t any[NET_CAR_TABLE_SIZE + 1];
    int32_t fast[NET_CAR_TABLE_SIZE + 1];
    CarPools()
    {
        int32_t f = 0;
        for (int32_t i = 0; i < NET_CAR_TABLE_SIZE; ++i)
        {
            any[i] = i;
            if (!IsNoveltyEntry(i))
                fast[f++] = i;
        }
        any[NET_CAR_TABLE_SIZE] = -1;
        fast[f] = -1;
    }
};
const CarPools kPools;

int32_t CountPool(const int32_t* pool)
{
    int32_t n = 0;
    while (pool[n] >= 0)
        ++n;
    return n;
}

// Null when either the database or its options are absent, so a caller that gets a non-null result
// may also use g_pBleakDB without testing it.
const GameOptions* Options()
{
    return g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr;
}

float Now()
{
    return static_cast<float>(tmr_GetTime());
}

void FlipToGdi()
{
    if (g_pRender != nullptr)
        g_pRender->FlipToGDISurface();
}

void LoadGameTypeNames()
{
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", g_pAssetMgr != nullptr);
    for (int32_t i = 0; i < NET_GAME_TYPE_COUNT; ++i)
    {
        // Page 0 means that the page was not found. The empty text then falls through to the key
        // below, just as a single missing entry does.
        TString text = page != 0 ? TStringsDatabase::FindText(page, kGameTypeKeys[i]) : TString();
        // A missing text shows as its key rather than as nothing.
        net_GameTypeNames[i] = text.IsEmpty() ? TString(kGameTypeKeys[i]) : text;
    }
}

void FreeGameTypeNames()
{
    for (TString& name : net_GameTypeNames)
        name = "";
}

void HideMenuPointer()
{
    if (pMenuSystem != nullptr && pMenuSystem->GetPointer() != nullptr)
        pMenuSystem->GetPointer()->SetFlags(MENUNODE_HIDDEN);
}

// The local player takes the network name and car of the options.
void SetUpLocalPlayer()
{
    PlayerInfo* player = kzGame::s_pLocalPlayer;
    const GameOptions* options = Options();
    if (player == nullptr || options == nullptr)
        return;
    player->m_DriverName = options->m_NetPlayerName;
    // A non-null result from Options() has already shown that g_pBleakDB exists. A car name the
    // database doesn't know gives a negative index and is replaced by the default car.
    int32_t index = g_pBleakDB->GetCarIndex(options->m_NetPlayerCar.c_str());
    if (index < 0)
        index = g_pBleakDB->m_iDefaultCarIndex;
    if (CarInfo* car = g_pBleakDB->GetCar(index))
    {
        player->m_pCarInfo = car;
        player->m_CarName = car->m_Name;
    }
    // Must come before the assignment below, since it saves the index that this assignment
    // overwrites.
    net_RememberCarIndex();
    kzGame::s_iCarIndex = index;
}

// Position of the named race in the database list. An unknown name gives 0, the same as the first
// race, so a caller can't tell the two apart.
int32_t RaceIndexOf(const char* name)
{
    if (g_pBleakDB == nullptr)
        return 0;
    int32_t i = 0;
    for (void* item : g_pBleakDB->m_Races)
    {
        if (static_cast<RaceInfo*>(item)->m_Name.Equals(name))
            return i;
        ++i;
    }
    return 0;
}

void FailLaunch(const char* status)
{
    MenuConnect::SetStatusText(status);
    MenuConnect::SetExitDelay(NET_AUTOLAUNCH_EXIT_DELAY);
}

// A guaranteed message is numbered in this copy, so that the caller's buffer stays as it was built.
uint8_t s_NumberedMessage[PACKET_MAX_MESSAGE];
}  // namespace

// The pool counts are set before the options are looked at, because GetRandomCarTableIndex needs
// them even when there are no options. Without options, the throttle settings and the server car
// index keep the values they had on entry to this body.
NetManager::NetManager(const BleakDB* database)
{
    m_nAnyCars = CountPool(kPools.any);
    m_nNoveltyCars = CountPool(kNoveltyPool);
    m_nFastCars = CountPool(kPools.fast);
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
    // Deactivate has already freed these if networking was active, so both calls must tolerate a
    // second run; FreeDiag does so by returning on a null pointer. The game script, by contrast,
    // outlives Deactivate and is released here.
    FreeWastedMessages();
    FreeDiag();
    delete m_pGameScript;
    m_pGameScript = nullptr;
}

NetManager* NetManager::CreateInstance()
{
    if (g_pNetManager == nullptr)
        g_pNetManager = new NetManager(g_pBleakDB);
    return g_pNetManager;
}

void NetManager::DestroyInstance()
{
    // The global is cleared after the delete, so code reached from Deactivate during the
    // destructor can still find the manager through it.
    delete g_pNetManager;
    g_pNetManager = nullptr;
}

// Needs an inactive manager, and a second call without Deactivate between is an error. No node
// exists afterwards: one comes from CreateServer or CreateClient, once a connection has been
// selected.
void NetManager::Activate()
{
    if (m_bActive)
        dbg_ThrowError("NET: Activate called when system was already active\n");
    // A diag object that already exists is left in place and not adopted. m_pDiag therefore marks
    // ownership, and FreeDiag deletes just what this manager made.
    if (g_pNetDiag == nullptr)
    {
        // The nothrow form returns null on failure, which is what gives the test below something
        // to catch.
        m_pDiag = new (std::nothrow) NetDiag(1);
        if (m_pDiag == nullptr)
            dbg_ThrowError("NET: Couldn't create diag class");
        g_pNetDiag = m_pDiag;
    }
    LoadWastedMessages();
    LoadGameTypeNames();
    kzGame::s_bNetworkGame = 1;
    // The player records read it too: on the server every score change goes to the clients.
    g_GameDataSettings.bNetworkGame = true;
    if (m_pTNet != nullptr)
        dbg_ThrowError("NET: TNet already created\n");
    m_pTNet = new TNet(TNET_APPLICATION, net_Callback);
    m_bActive = true;
    m_iConnectionKind = NET_CONNECTION_NONE;
    // The mask keeps the seed in 0 to 255, so it fits in one byte.
    m_iRandomCarSeed = rnd_Rand() & 255;
}

void NetManager::FreeDiag()
{
    if (m_pDiag == nullptr)
        return;
    if (g_pNetDiag == m_pDiag)
        g_pNetDiag = nullptr;
    delete m_pDiag;
    m_pDiag = nullptr;
}

// The automatic launch flag and the net game are dropped even when networking isn't active; the
// rest is skipped then. May be called repeatedly, and the destructor relies on it too.
void NetManager::Deactivate()
{
    s_bAutolaunch = false;
    kzGame::DestroyNetGame();
    if (!m_bActive)
        return;
    // Has to run while the transport and the current connection are still set, because
    // StopEnumeratingSessions does nothing once either is null.
    StopEnumeratingSessions();
    // The node first: its teardown may still send through the transport.
    m_pNode = nullptr;
    delete m_pClient;
    m_pClient = nullptr;
    delete m_pServer;
    m_pServer = nullptr;
    m_LocalDpid = 0;
    // Deleted after the client and server, which may still use it in their destructors. The
    // connection pointer cleared next refers to an entry of this transport's list and is not owned
    // here.
    delete m_pTNet;
    m_pTNet = nullptr;
    m_pCurrentConnection = nullptr;
    FreeDiag();
    FreeWastedMessages();
    FreeGameTypeNames();
    m_bActive = false;
    kzGame::s_bNetworkGame = 0;
    g_GameDataSettings.bNetworkGame = false;
    m_iConnectionKind = NET_CONNECTION_NONE;
    m_bEnumerating = false;
}

// --- connections and sessions ---------------------------------------------------------------------

const TPtrList& NetManager::GetConnectionList() const
{
    if (m_pTNet == nullptr)
        dbg_ThrowError("NET: GetConnectionList when no TNet instantiated\n");
    return m_pTNet->GetConnections();
}

NetConnection* NetManager::FindConnectionByName(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (void* item : GetConnectionList())
    {
        auto* connection = static_cast<NetConnection*>(item);
        if (connection->name.Equals(name))
            return connection;
    }
    return nullptr;
}

// Returns the first connection of the type in list order, or null if there is none. It needs an
// existing transport, since GetConnectionList raises an error without one.
NetConnection* NetManager::FindConnectionByType(int32_t type) const
{
    for (void* item : GetConnectionList())
    {
        auto* connection = static_cast<NetConnection*>(item);
        if (connection->type == type)
            return connection;
    }
    return nullptr;
}

// Position in the same list that GetConnectionList returns, counted from 0, or -1 when no
// connection has the type.
int32_t NetManager::GetConnectionIndex(int32_t type) const
{
    int32_t i = 0;
    for (void* item : GetConnectionList())
    {
        if (static_cast<NetConnection*>(item)->type == type)
            return i;
        ++i;
    }
    return -1;
}

bool NetManager::IsIPXInstalled() const
{
    return m_pTNet != nullptr && m_pTNet->IsIPXInstalled();
}

int NetManager::GetModemCount()
{
    return TNet::GetModemCount();
}

const char* NetManager::GetModemName(int index)
{
    if (index < 0 || index >= TNet::GetModemCount())
        return nullptr;
    return TNet::GetModemName(index);
}

// Returns false for a null connection, an address that doesn't parse or a transport that won't
// initialise. Enumeration has already been stopped by then and stays stopped. On success it is
// running again for the new connection.
bool NetManager::SelectConnection(NetConnection* connection)
{
    StopEnumeratingSessions();
    if (connection == nullptr)
        return false;
    bool listed = false;
    // Compares addresses alone. The entries belong to the current transport, so a pointer kept
    // from before a Deactivate must not be taken for one of them.
    for (void* item : GetConnectionList())
        listed = listed || item == connection;
    if (!listed)
        dbg_ThrowError("NET: SelectConnection: NetConnection not in list\n");

    // Our one service provider takes {host, port}: the launch address of a client's automatic
    // launch, else the options' address.
    const GameOptions* options = Options();
    std::string text;
    if (s_bAutolaunch && !s_bAutolaunchAsHost)
        text = s_AutolaunchAddr;
    else if (options != nullptr)
        text = options->m_NetIpAddress.c_str();
    NetAddress address;
    // Set before parsing, so that the default port is already in place when the text is read.
    address.port = net_DefaultPort();
    if (!net_ParseAddress(text, address))
    {
        dbg_Printf("NET: SelectConnection: bad address '%s'\n", text.c_str());
        return false;
    }
    int32_t kind = NET_CONNECTION_NONE;
    switch (connection->type)
    {
    case NETCONNECTION_IPX: kind = NET_CONNECTION_IPX; break;
    case NETCONNECTION_TCPIP: kind = NET_CONNECTION_TCPIP; break;
    case NETCONNECTION_SERIAL: kind = NET_CONNECTION_SERIAL; break;
    case NETCONNECTION_MODEM: kind = NET_CONNECTION_MODEM; break;
    default: break;
    }
    // A type outside the four cases counts as a dialog connection. The screen is then flipped to
    // the GDI surface before the transport enumerates, hosts or joins, so that windows drawn by
    // GDI can show.
    m_bDialogConnection = kind == NET_CONNECTION_NONE;
    if (!m_pTNet->InitializeConnection(address))
    {
        dbg_Printf("NET: SelectConnection: couldn't initialise the connection to '%s'\n", text.c_str());
        return false;
    }
    // An unrecognised type leaves the previous kind in force. CreateServer reads that kind for its
    // player limit.
    if (kind != NET_CONNECTION_NONE)
        m_iConnectionKind = kind;
    m_pCurrentConnection = connection;
    StartEnumeratingSessions();
    return true;
}

// Not repeatable: a second start without a stop is an error, which is why SelectConnection stops
// first.
void NetManager::StartEnumeratingSessions()
{
    if (m_bEnumerating)
        dbg_ThrowError("NET: StartEnumeratingSessions: already enumerating\n");
    if (m_pTNet == nullptr)
        dbg_ThrowError("NET: StartEnumeratingSessions: no TNet\n");
    if (m_pCurrentConnection == nullptr)
        dbg_ThrowError("NET: StartEnumeratingSessions: no current connection\n");
    if (m_bDialogConnection)
        FlipToGdi();
    m_pTNet->StartEnumeratingSessions();
    m_bEnumerating = true;
}

// Does nothing when no enumeration runs, so callers can use it without checking first.
void NetManager::StopEnumeratingSessions()
{
    if (m_bEnumerating && m_pTNet != nullptr && m_pCurrentConnection != nullptr)
    {
        m_pTNet->StopEnumeratingSessions();
        m_bEnumerating = false;
    }
}

const TPtrList* NetManager::GetSessionList() const
{
    if (m_pTNet == nullptr || m_pCurrentConnection == nullptr)
        return nullptr;
    return &m_pTNet->GetSessions();
}

bool NetManager::SessionListIsDirty()
{
    if (m_pTNet == nullptr || m_pCurrentConnection == nullptr)
        return false;
    return m_pTNet->SessionListIsDirty();
}

// Hosts a session on the selected connection and makes the server node. A refused session or
// player returns false, while calling it in the wrong state, with a client or server present or no
// transport, is an error.
bool NetManager::CreateServer()
{
    if (m_pServer != nullptr)
        dbg_ThrowError("NET: server already created\n");
    if (m_pClient != nullptr)
        dbg_ThrowError("NET: client already created - can't create server\n");
    if (m_pTNet == nullptr)
        dbg_ThrowError("NET: CreateServer: no TNet\n");
    StopEnumeratingSessions();
    if (m_bDialogConnection)
        FlipToGdi();
    const GameOptions* options = Options();

    // Serial and modem links join two machines, hence the fixed 2. Otherwise a dedicated server
    // adds one place for its own player record: an option of 8 gives 9 when dedicated and 8 when
    // not.
    int32_t maxPlayers = 0;
    if (m_iConnectionKind == NET_CONNECTION_SERIAL || m_iConnectionKind == NET_CONNECTION_MODEM)
        maxPlayers = 2;
    else
        maxPlayers = (options != nullptr ? options->m_iNetMaxPlayers : 0) + (kzGame::s_bDedicated ? 1 : 0);

    const bool clientServer = options != nullptr && options->m_bNetClientServerMode;
    const uint32_t flags = NET_SESSION_FLAGS | (clientServer ? NET_SESSION_CLIENT_SERVER : 0);

    std::string base = s_bServerNameGiven ? s_ServerName
                                          : std::string(options != nullptr ? options->m_NetSessionName.c_str() : "");
    char tag[48];
    const char* oldVersion = std::getenv(NET_OLD_VERSION_ENV);
    // The environment variable counts only if its value is exactly "1". Either switch makes the
    // announced minor version 0, and net_AutolaunchConnect compares that number exactly.
    const bool announceOld = net_bAnnounceOldVersion || (oldVersion != nullptr && std::strcmp(oldVersion, "1") == 0);
    std::snprintf(tag, sizeof tag, "%s%d.%d)", NET_VERSION_TAG, NET_VERSION_MAJOR, announceOld ? 0 : NET_VERSION_MINOR);
    // The transport keeps NET_MAX_SESSION_NAME characters: a long name is cut before the version,
    // which joining machines read.
    const size_t room = NET_MAX_SESSION_NAME - std::strlen(tag);
    if (base.size() > room)
        base.resize(room);
    const std::string name = base + tag;

    if (!m_pTNet->HostSession(flags, name.c_str(), maxPlayers, kzGame::s_bDedicated ? NET_SESSION_USER_DEDICATED : 0))
        return false;
    const uint32_t dpid =
        m_pTNet->CreatePlayer(options != nullptr ? options->m_NetPlayerName.c_str() : "", NET_PLAYER_SERVER);
    if (dpid == 0)
        return false;

    // From here on nothing returns false. These fields and the game parameters are filled in
    // before the NetServer is constructed, so its constructor already finds them set.
    m_bClientServer = clientServer;
    m_bDedicatedServer = kzGame::s_bDedicated ? 1 : 0;
    // Before the server exists, so that nothing it sends is forgotten.
    m_GuaranteedStore.Reset();
    ReadGameParameters();
    if (options != nullptr && g_pBleakDB != nullptr)
        m_iServerCarIndex = g_pBleakDB->GetCarIndex(options->m_NetPlayerCar.c_str());
    m_LocalDpid = dpid;
    m_pServer = new NetServer(dpid);
    m_pNode = m_pServer;
    return true;
}

// Takes a snapshot of the options, so a later change to them shows only after another call.
// Without options the previous values stay.
void NetManager::ReadGameParameters()
{
    const GameOptions* o = Options();
    if (o == nullptr)
        return;
    uint32_t bits = 0;
    bits |= o->m_bNetRecover ? NET_RECOVER : 0;
    bits |= o->m_bNetRepair ? NET_REPAIR : 0;
    bits |= o->m_bNetWeapons ? NET_WEAPONS : 0;
    bits |= o->m_bNetCarsOnMap ? NET_CARS_ON_MAP : 0;
    bits |= o->m_bNetUseTimeLimit ? NET_USE_TIME_LIMIT : 0;
    bits |= o->m_bNetUseWastedLimit ? NET_USE_WASTED_LIMIT : 0;
    bits |= o->m_bNetServerSetCar ? NET_SERVER_SET_CAR : 0;
    bits |= o->m_bNetRandomFastCars ? NET_RANDOM_FAST_CARS : 0;
    bits |= o->m_bNetRandomNoveltyCars ? NET_RANDOM_NOVELTY_CARS : 0;
    bits |= o->m_bNetRandomAnyCars ? NET_RANDOM_ANY_CARS : 0;
    bits |= o->m_bNetFreeGiftPowerups ? NET_FREE_GIFT_POWERUPS : 0;
    m_uGameOptionBits = bits;
    // The three limits are narrowed to 16 bits, so an option must lie in 0 to 65535 to arrive
    // unchanged.
    m_uWastedLimit = static_cast<uint16_t>(o->m_iNetWastedLimit);
    m_uTimeLimit = static_cast<uint16_t>(o->m_iNetTimeLimit);
    m_uRecoverDelay = static_cast<uint16_t>(o->m_iNetRecoverDelay);
    m_iInitialMoney = o->m_iNetInitialMoney;
}

// Joins the session and makes the client node. It returns false for a null session or a refused
// join, and in both cases enumeration goes on, so net_AutolaunchConnect can try the next session.
bool NetManager::CreateClient(const NetSessionDesc* session)
{
    // Clears what the store holds for the host of an earlier session, so that its message numbers
    // aren't mixed with those of the new host.
    m_GuaranteedStore.Purge(NET_DPID_HOST);
    if (m_pClient != nullptr)
        dbg_ThrowError("NET: client already created\n");
    if (m_pServer != nullptr)
        dbg_ThrowError("NET: server already created - can't create client\n");
    if (m_pTNet == nullptr)
        dbg_ThrowError("NET: CreateClient: no TNet\n");
    if (m_bDialogConnection)
        FlipToGdi();
    if (session == nullptr || !m_pTNet->JoinSession(session))
        return false;
    StopEnumeratingSessions();
    // The mode comes from the host's session description and not from the local options, so that
    // both sides agree on it. The dedicated flag below is read from the session in the same way.
    m_bClientServer = (session->flags & NET_SESSION_CLIENT_SERVER) != 0;
    const GameOptions* options = Options();
    const uint32_t dpid = m_pTNet->CreatePlayer(options != nullptr ? options->m_NetPlayerName.c_str() : "", 0);
    if (dpid == 0)
        dbg_ThrowError("NET: CreatePlayer (client) failed\n");
    const bool dedicated = (session->user[0] & NET_SESSION_USER_DEDICATED) != 0;
    m_bDedicatedServer = dedicated ? 1 : 0;
    m_LocalDpid = dpid;
    m_pClient = new NetClient(dpid, dedicated);
    m_pNode = m_pClient;
    return true;
}

int32_t NetManager::GetMaxPlayers() const
{
    return m_pTNet != nullptr ? m_pTNet->GetMaxPlayers() : 0;
}

// Counts the player records of the database plus the entries of the node's connected list; either
// part is 0 when its owner is absent.
int32_t NetManager::GetPlayerCount() const
{
    int32_t count = g_pBleakDB != nullptr ? g_pBleakDB->m_Players.Count() : 0;
    if (m_pNode != nullptr)
        count += m_pNode->m_ConnectedList.Count();
    return count;
}

// --- messages ---------------------------------------------------------------------------------------

bool NetManager::Send(uint32_t fromId, uint32_t toId, const void* data, uint32_t length, uint32_t flags)
{
    if (m_pTNet == nullptr || (data == nullptr && length != 0))
        return false;
    const bool guaranteed = (flags & NET_SEND_GUARANTEED) != 0;
    if (m_bThrottleOn && !guaranteed)
    {
        uint32_t messages = 0, bytes = 0;
        // Both limits are exclusive: with a message limit of 20, a queue of 20 still sends and one
        // of 21 drops. A limit of -1 turns into the largest unsigned value and so never drops
        // anything. If the queue can't be read, the message is sent.
        if (m_pTNet->GetMessageQueue(fromId, toId, NET_QUEUE_SEND, &messages, &bytes) &&
            (messages > static_cast<uint32_t>(m_iThrottleMessageCount) ||
             bytes > static_cast<uint32_t>(m_iThrottleByteCount)))
        {
            net_bDroppedByThrottle = 1;
            return true;
        }
    }
    if (net_bShowNetStats)
        UpdateQueueStatistics();

    const void* out = data;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Byte 0 is the message type. Resend requests go out unnumbered, so that asking for a lost
    // message doesn't add another message to be tracked. The length test comes first because data
    // may be null when the length is 0.
    if (guaranteed && length > 0 && bytes[0] != NETMSG_RESEND_REQUEST)
    {
        ++m_iGuaranteedSent;
        // Messages to the local player and those longer than the copy buffer are still sent, but
        // without a number, so CheckGuaranteed has nothing to check and they can't be requested
        // again by number.
        if (toId != m_LocalDpid && length <= sizeof s_NumberedMessage)
        {
            const int32_t seq = m_GuaranteedStore.Store(toId, bytes, length, Now());
            if (seq != GUARANTEED_NOT_STORED)
            {
                std::memcpy(s_NumberedMessage, bytes, length);
                PacketReader reader;
                reader.Attach(s_NumberedMessage, length);
                reader.SetSeq(static_cast<uint8_t>(seq));
                out = s_NumberedMessage;
            }
        }
    }
    m_iBytesSent += static_cast<int32_t>(length);
    // The original length is right for the copy too, since the number is written into it without
    // making it longer.
    return m_pTNet->Send(fromId, toId, out, length, flags);
}

void NetManager::UpdateQueueStatistics()
{
    uint32_t sendMessages = 0, sendBytes = 0, receiveMessages = 0, receiveBytes = 0;
    m_pTNet->GetMessageQueue(0, 0, NET_QUEUE_SEND, &sendMessages, &sendBytes);
    m_pTNet->GetMessageQueue(0, 0, NET_QUEUE_RECEIVE, &receiveMessages, &receiveBytes);
    // A running average that moves one hundredth of the way to each new value: an average of 100
    // and a reading of 200 give 99 + 2 = 101. It advances with each Send that passes the throttle,
    // not with time, so busy periods weigh more.
    auto smooth = [](float& average, uint32_t value) { average = 0.99f * average + 0.01f * static_cast<float>(value); };
    smooth(m_fSendQueueBytes, sendBytes);
    smooth(m_fSendQueueMessages, sendMessages);
    smooth(m_fReceiveQueueBytes, receiveBytes);
    smooth(m_fReceiveQueueMessages, receiveMessages);
}

void NetManager::SendChatMessage(const char* text)
{
    if (text == nullptr)
        return;
    // Only a player of a session can speak in it.
    if (m_pTNet != nullptr && m_LocalDpid != 0)
        m_pTNet->SendChatMessage(m_LocalDpid, NET_DPID_ALL, text);
}

// True tells the caller to drop the message: its sender isn't tracked or the store says to skip
// it. Unnumbered messages return false and are handled as usual. The store may also name numbers
// it is missing, and one request goes back to the sender for each.
bool NetManager::CheckGuaranteed(PacketReader& reader, uint32_t sender)
{
    if (!reader.IsSequenced())
        return false;
    ++m_iGuaranteedReceived;
    const GuaranteedCheck check = m_GuaranteedStore.CheckReceived(reader.GetSeq(), sender);
    if (check.untracked)
    {
        net_DiagPrintf(1, "guaranteed packet from untracked sender 0x%08x refused", sender);
        return true;
    }
    for (int32_t i = 0; i < check.requestCount; ++i)
        SendResendRequest(sender, check.requests[i]);
    return check.skip;
}

void NetManager::SendResendRequest(uint32_t sender, uint8_t seq)
{
    ++m_iResendRequests;
    // Kept between calls and refilled by Begin, so no packet is built for each request. The extra
    // byte holds the number asked for.
    static Packet packet(PACKET_HEADER_SIZE + 1);
    packet.Begin(NETMSG_RESEND_REQUEST);
    packet.WriteU8(seq);
    Send(m_LocalDpid, sender, packet.GetBuffer(), packet.GetLength(), NET_SEND_GUARANTEED);
}

// The other end of SendResendRequest: looks up the stored message for this requester and sends it
// again. The result goes back to the caller, who has to deal with anything other than Ready.
ResendResult NetManager::HandleResendRequest(uint32_t requester, uint8_t seq)
{
    uint8_t* packet = nullptr;
    uint32_t length = 0;
    const ResendResult result = m_GuaranteedStore.PrepareResend(seq, requester, Now(), &packet, &length);
    if (result == ResendResult::Ready && m_pTNet != nullptr)
    {
        // Goes straight to the transport. Through Send the message would be stored again under a
        // new number, and the requester would still lack the one it asked for.
        m_pTNet->Send(m_LocalDpid, requester, packet, length, NET_SEND_GUARANTEED);
        ++m_iResent;
    }
    return result;
}

// One step of networking: the transport first, so that the node works on what has just arrived,
// then the node, then a probe if someone has been silent.
void NetManager::Update()
{
    if (!m_bActive || m_pTNet == nullptr)
        return;
    m_pTNet->Update();
    // A received message may have ended networking.
    if (!m_bActive)
        return;
    if (m_pNode != nullptr)
        m_pNode->Update();
    // Tested again because the node's update may also have ended networking.
    if (m_bActive)
        Probe();
}

// Sends an otherwise empty guaranteed message to the recipient that has been silent longest, at
// most one per Update. Send numbers and stores it like any other, so its arrival lets the
// recipient find out that earlier numbers are missing. A dpid of 0 means that nobody is due.
void NetManager::Probe()
{
    const float now = Now();
    const uint32_t dpid = m_GuaranteedStore.OldestSilentRecipient(now);
    if (dpid == 0 || m_LocalDpid == 0)
        return;
    if (dpid == m_LocalDpid)
    {
        // The local player gets no probe; touching its entry restarts its silence, so that it
        // doesn't keep coming up as the oldest and hold back the others.
        m_GuaranteedStore.Touch(dpid, now);
        return;
    }
    static Packet probe(PACKET_HEADER_SIZE);
    probe.Begin(NETMSG_GUARANTEED_PROBE);
    Send(m_LocalDpid, dpid, probe.GetBuffer(), probe.GetLength(), NET_SEND_GUARANTEED);
}

// Entry point for received messages, given to the transport in Activate. It finds the manager
// through the global, so both the manager and a node must exist before messages are delivered;
// otherwise it raises an error.
void net_Callback(uint32_t fromId, uint32_t toId, const void* data, uint32_t size, intptr_t extra)
{
    NetManager* manager = g_pNetManager;
    if (manager == nullptr)
        dbg_ThrowError("NET: net_Callback called when NetManager not initialised\n");
    manager->m_iBytesReceived += static_cast<int32_t>(size);
    NetNode* node = manager->GetNode();
    if (node == nullptr)
        dbg_ThrowError("NET: no client or server to receive msgs\n");
    node->HandleMessage(fromId, toId, static_cast<const uint8_t*>(data), size, extra);
}

// --- players and cars -------------------------------------------------------------------------------

void NetManager::OnPlayerCreated(const PlayerInfo* player)
{
    if (player == nullptr || player->m_pNetPlayer == nullptr)
        return;
    const uint32_t dpid = player->m_pNetPlayer->m_dpid;
    // A new player may get a dpid used before, so old records under it are cleared. The host is
    // left out: CreateClient clears its records before joining, and a purge here would lose what
    // has been recorded since.
    if (dpid != NET_DPID_HOST)
        m_GuaranteedStore.Purge(dpid);
}

void NetManager::OnPlayerDestroyed(uint32_t dpid)
{
    m_GuaranteedStore.Purge(dpid);
}

// Compares addresses and reads nothing through player, so it can be asked about a pointer whose
// record may be gone.
bool net_PlayerExists(const PlayerInfo* player)
{
    if (player == nullptr || g_pBleakDB == nullptr)
        return false;
    for (void* item : g_pBleakDB->m_Players)
        if (item == player)
            return true;
    return false;
}

// Picks a table position from the dpid and the shared seed, so machines with the same option bits
// and seed agree without exchanging the result. The any-cars bit wins over the novelty bit, and
// the fast pool serves when neither is set. In the novelty pool of 17, dpid 100 with seed 20 gives
// 120 % 17 = 1, and entry 1 is position 6.
int32_t NetManager::GetRandomCarTableIndex(uint32_t dpid) const
{
    const int32_t* pool = kPools.fast;
    int32_t length = m_nFastCars;
    if (m_uGameOptionBits & NET_RANDOM_ANY_CARS)
    {
        pool = kPools.any;
        length = m_nAnyCars;
    }
    else if (m_uGameOptionBits & NET_RANDOM_NOVELTY_CARS)
    {
        pool = kNoveltyPool;
        length = m_nNoveltyCars;
    }
    if (length <= 0)
        return 0;
    // Unsigned, so that every machine lands on the same entry for any dpid and seed.
    const uint32_t entry = (dpid + static_cast<uint32_t>(m_iRandomCarSeed)) % static_cast<uint32_t>(length);
    return pool[entry];
}

// Goes from table position to car name to database index. Position 6, for example, is a novelty
// entry, so its name is "DemoCar". Without a database the result is -1.
int32_t NetManager::GetRandomCar(uint32_t dpid) const
{
    if (g_pBleakDB == nullptr)
        return -1;
    const int32_t index = g_pBleakDB->GetCarIndex(net_CarTableName(GetRandomCarTableIndex(dpid)));
    // A table name the car list lacks would leave the player without a car.
    return index >= 0 ? index : g_pBleakDB->m_iDefaultCarIndex;
}

void NetManager::NewRandomCarSeed()
{
    m_iRandomCarSeed = rnd_Rand() & 255;
}

void NetManager::LoadGameScript()
{
    delete m_pGameScript;
    // Cleared before the new object is made, so that an exception during construction leaves null
    // here and not a pointer to the deleted script, which the destructor would delete again.
    m_pGameScript = nullptr;
    m_pGameScript = new GameScript;
}

// Only the first call saves, until net_ClearAutolaunch resets the flag. SetUpLocalPlayer runs
// twice in a hosted launch, and without the flag the second run would save the index the first one
// had set.
void net_RememberCarIndex()
{
    if (s_bCarIndexSaved)
        return;
    s_iCarIndexBeforeLaunch = kzGame::s_iCarIndex;
    s_bCarIndexSaved = true;
}

const char* net_CarTableName(int32_t index)
{
    if (index < 0 || index >= NET_CAR_TABLE_SIZE)
        return "";
    return IsNoveltyEntry(index) ? kNoveltyCar : kFastCar;
}

const char* net_GameTypeName(int32_t type)
{
    if (type < 0 || type >= NET_GAME_TYPE_COUNT)
        return "";
    return net_GameTypeNames[type].c_str();
}

void net_SetInputFrameOffset(float value)
{
    s_fInputFrameOffset = value;
}

float net_GetInputFrameOffset()
{
    return s_fInputFrameOffset;
}

void net_EnumModems()
{
    // The transport's constructor enumerates the modems into the module's list.
    TNet probe(TNET_APPLICATION, nullptr);
}

// --- automatic launch --------------------------------------------------------------------------------

void net_SetAutolaunchServer()
{
    s_bAutolaunch = true;
    s_bAutolaunchAsHost = true;
}

// Takes the text from its first digit up to a space, a newline or the end: "addr=12:34 next" gives
// "12:34", 5 characters. A refused text leaves any earlier launch setting as it was.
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
    // The buffer has one byte more than the longest accepted length, which leaves room for the
    // terminator.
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
    s_bCarIndexSaved = false;
}

// Hosts without menus. The manager must not be active yet, since Activate raises an error
// otherwise. On failure a dedicated server asks the game to exit, while any other shows the
// message on the connect screen and leaves after a delay.
bool net_AutolaunchCreateServer()
{
    NetManager* manager = NetManager::CreateInstance();
    MenuConnect::SetStatusText("Creating server...");
    SetUpLocalPlayer();
    manager->Activate();
    NetConnection* connection = manager->FindConnectionByType(NETCONNECTION_TCPIP);
    // Each step needs the one before it, and the chain stops at the first failure. A null
    // connection is then told apart below, while the other failures take their reason from the
    // transport.
    if (connection == nullptr || !manager->SelectConnection(connection) || !manager->CreateServer())
    {
        TNet* tnet = manager->GetTNet();
        std::string reason = connection == nullptr ? std::string("no TCP/IP connection")
                             : tnet != nullptr    ? tnet->GetHostError()
                                                  : std::string("no network transport");
        if (reason.empty())
            reason = "unknown reason";
        const unsigned port = tnet != nullptr ? tnet->GetPort() : 0u;
        if (kzGame::s_bDedicated)
        {
            // Nobody watches a dedicated server's connect screen: a server that cannot host has failed
            // to start, and ends at once with the reason on its terminal.
            dbg_Printf("NET: Dedicated server could not host on port %u: %s\n", port, reason.c_str());
            kzGame::s_bStartFailed = 1;
            kzGame::RequestGameState(GAMESTATE_EXIT);
            return false;
        }
        dbg_Printf("NET: Could not host on port %u: %s\n", port, reason.c_str());
        FailLaunch("Couldn't create server");
        return false;
    }
    HideMenuPointer();
    if (g_AppSwitches.bGameScriptOn)
    {
        manager->LoadGameScript();
        manager->GetGameScript()->ApplyCurrent();
    }
    // Repeated after the script has been applied, so that the player gets the name and car the
    // options hold now.
    SetUpLocalPlayer();
    const GameOptions* options = Options();
    kzGame::s_iRaceIndex = options != nullptr ? RaceIndexOf(options->m_NetPlayerRace.c_str()) : 0;
    manager->GetServer()->InitiateLevelInit();
    if (pMenuSystem != nullptr)
        pMenuSystem->ShowLoadingScreen();
    manager->m_fServerUpTime = 0.0f;
    return true;
}

// Reads back the version that CreateServer appends to the session name. If the tag is followed by
// "1.23)", major is 1 and minor is 23. On failure both outputs keep their values.
bool net_ReadSessionVersion(const char* sessionName, int32_t& major, int32_t& minor)
{
    if (sessionName == nullptr)
        return false;
    const char* tag = std::strstr(sessionName, NET_VERSION_TAG);
    if (tag == nullptr)
        return false;
    // The numbers follow the tag; read within a bounded window, whatever the host sent.
    char window[16] = {};
    // Copies at most 15 characters; the last byte stays 0 from the initialiser, so the text is
    // terminated even when the copy fills up.
    std::strncpy(window, tag + std::strlen(NET_VERSION_TAG), sizeof window - 1);
    int a = 0, b = 0;
    // Each number may have at most three digits. For "1234.5" the first one stops at 123, the next
    // character is not the dot, and the name is rejected.
    if (std::sscanf(window, "%3d.%3d", &a, &b) != 2)
        return false;
    major = a;
    minor = b;
    return true;
}

// Looks for a session of the same version and joins the first one that accepts. It blocks its
// caller for the whole search and returns false after the last round without a join.
bool net_AutolaunchConnect()
{
    NetManager* manager = NetManager::CreateInstance();
    char status[NET_AUTOLAUNCH_ADDR_MAX + 32];
    std::snprintf(status, sizeof status, "Connecting to %s", s_AutolaunchAddr);
    MenuConnect::SetStatusText(status);
    SetUpLocalPlayer();
    manager->Activate();
    NetConnection* connection = manager->FindConnectionByType(NETCONNECTION_TCPIP);
    if (connection == nullptr)
    {
        dbg_Printf("NET: could't find specified connection\n");
        FailLaunch("Couldn't connect to game");
        return false;
    }
    if (!manager->SelectConnection(connection))
    {
        FailLaunch("Couldn't connect to game");
        return false;
    }
    for (int32_t round = 0; round < NET_AUTOCONNECT_ROUNDS; ++round)
    {
        // Each tick sleeps for 10 ms, so 100 ticks would take at least a second. The game tick and
        // the network update are run by hand here because this loop holds up the caller.
        for (int32_t tick = 0; tick < NET_AUTOCONNECT_TICKS_PER_ROUND; ++tick)
        {
            sys_Sleep(10);
            kzGame::Tick();
            manager->Update();
        }
        // The answers that came in during the round are taken now, not at the transport's next
        // half-second.
        if (TNet* tnet = manager->GetTNet(); tnet != nullptr && manager->m_bEnumerating)
            tnet->EnumSessionsNow();
        MenuConnect::SetStatusText(status);
        if (const TPtrList* sessions = manager->GetSessionList())
        {
            for (void* item : *sessions)
            {
                const auto* session = static_cast<const NetSessionDesc*>(item);
                int32_t major = 0, minor = 0;
                if (!net_ReadSessionVersion(session->name.c_str(), major, minor))
                    continue;
                // Both numbers must match exactly. Sessions without a readable version are passed
                // over silently, other versions are logged.
                if (major == NET_VERSION_MAJOR && minor == NET_VERSION_MINOR)
                {
                    // A refused join doesn't end the search: the remaining sessions and rounds are
                    // still tried.
                    if (!manager->CreateClient(session))
                        continue;
                    HideMenuPointer();
                    return true;
                }
                dbg_Printf("NET: Found session with incompatible version %d.%d\n", major, minor);
            }
        }
        dbg_Printf("NET: Could't find a compatible session. Still looking...\n");
    }
    dbg_Printf("NET: Giving up looking for sessions\n");
    FailLaunch("Couldn't connect to game");
    return false;
}

// --- server name -------------------------------------------------------------------------------------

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
