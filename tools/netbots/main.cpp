// netbots: many players of a session in one process, at message level, each on a connection of its
// own over the real network layer. Each finds the session at 127.0.0.1:P (or --host), joins it, sends
// its player info, answers the level init with "done" once its pretend load is over, spawns where the
// server tells it and drives a circle from its spawn point, sending its car state to every other
// player at the intervals the game's own rules give (distance, falloff, the receivers' and its own
// data rates), to a dedicated server on that server's own clock too (in a client-server session only
// to the server, at the shortest of those intervals, for it to pass on); it pings, answers pings, and
// keeps the game's guaranteed delivery (numbered sends, checked receipts, resends on request). A new
// round's game info starts the load again. It stops after S seconds, or with --rounds R once every
// bot has spawned in R rounds and played --play seconds (default 2) in the last, and prints one
// summary line:
//   netbots --to P --bots N --seconds S [--rounds R [--play S]] [--seed N] [--host H] [--rate B]
//           [--falloff F] [--car NAME] [--load S] [--name PREFIX]
// The rates are measured from the last spawn to the end, per bot: payload bytes, bytes off the wire
// and car states' bytes received a second, and car states received a second from each car heard.
// Exit status: 0 when every bot joined, spawned and stayed to the end; 1 when one did not; 2 on bad
// usage.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Network/GuaranteedStore.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/NetPlayer.h"
#include "Network/Packet.h"
#include "Network/PacketRecords.h"
#include "library/tnet/TNet.h"
#include "platform/net/Net.h"

namespace
{
using Clock = std::chrono::steady_clock;
const Clock::time_point s_Start = Clock::now();

float Now()
{
    return std::chrono::duration<float>(Clock::now() - s_Start).count();
}

// The driven circle: its radius (m) and speed (m/s).
constexpr float PATH_RADIUS = 12.0f;
constexpr float PATH_SPEED = 9.0f;
// Seconds between the bot's pings to everybody (a client's at 25 frames a second).
constexpr float PING_INTERVAL = 0.5f;
// Seconds a bot waits for the session to answer before it gives up.
constexpr float FIND_WAIT = 20.0f;
// Seconds the bots play on in their last round before --rounds ends the run (--play).
constexpr float LAST_ROUND_PLAY = 2.0f;

struct Settings
{
    std::string host = "127.0.0.1";
    long port = 0;
    int bots = 1;
    double seconds = 10.0;
    int rounds = 0;  // 0: the seconds alone end the run
    float play = LAST_ROUND_PLAY;
    uint32_t seed = 1;
    float rate = NET_NO_DATA_RATE;  // the options' defaults: no limit, no falloff
    float falloff = 0.0f;
    std::string car = "kestrel4";
    // The pretend level load, seconds: longer than the second a server takes to leave its score
    // sheet after a round, as a real load is.
    float load = 2.0f;
    std::string name = "bot";
};

// What a bot knows of another player.
struct Other
{
    float maxRate = NET_NO_DATA_RATE;
    float falloff = 0.0f;
    bool placed = false;  // its car's place is known (spawned)
    float position[3] = {};
    float lastSend = -1e9f;
    float interval = 0.0f;
};

class Bot final : public PacketHandler
{
public:
    Bot(int index, const Settings& settings, uint32_t seed)
        : m_Index(index), m_Settings(settings), m_Random(seed), m_Net(net_CreateEnetTransport())
    {
        std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
        m_Phase = angle(m_Random);
        m_Turn = (m_Random() & 1) != 0 ? 1.0f : -1.0f;
        char name[NET_MAX_PLAYER_NAME + 1];
        std::snprintf(name, sizeof name, "%s%02d", settings.name.c_str(), index + 1);
        m_Name = name;
    }

    // Joins the session (blocking, as a client's join is) and sends the player info.
    bool Join(const NetSessionDesc& session)
    {
        NetAddress address{m_Settings.host, static_cast<uint16_t>(m_Settings.port)};
        if (!m_Net->Initialize(address))
            return Fail("cannot use the address");
        const NetResult joined = m_Net->Join(session);
        if (joined != NetResult::Ok)
            return Fail(std::string("join ") + net_ResultName(joined));
        m_Dpid = m_Net->CreatePlayer(m_Name, 0);
        if (m_Dpid == 0)
            return Fail("no player made");
        NetSessionDesc now;
        if (m_Net->GetSession(now))
        {
            m_DedicatedServer = (now.user[0] & NET_SESSION_USER_DEDICATED) != 0;
            m_ClientServer = (now.flags & NET_SESSION_CLIENT_SERVER) != 0;
        }
        m_bJoined = true;
        std::printf("netbots: bot %d '%s' joined as 0x%08x\n", m_Index + 1, m_Name.c_str(), m_Dpid);
        std::fflush(stdout);
        PlayerInfoRecord info;
        info.dpid = m_Dpid;
        net_CopyName(info.name, m_Name.c_str());
        net_CopyName(info.carName, m_Settings.car.c_str());
        info.maxDataRate = m_Settings.rate;
        info.dataRateFalloff = m_Settings.falloff;
        m_Out.Begin(NETMSG_PLAYER_INFO);
        info.Write(m_Out);
        Send(NET_SERVER_DPID, true);
        return true;
    }

    // One turn of the main loop: everything received, then what is due.
    void Step()
    {
        if (!m_bJoined || m_bDropped)
            return;
        NetMessage m;
        NetResult r;
        while ((r = m_Net->Receive(m)) == NetResult::Ok && !m_bDropped)
        {
            if (m.from == 0)
                System(m);
            else
            {
                m_Received += m.data.size();
                if (net_WalkMessage(m.data.data(), uint32_t(m.data.size()), m.from, *this, m_LastType) !=
                    WalkResult::Complete)
                    ++m_BadMessages;
            }
        }
        if (r == NetResult::NoSession)
            Drop("session lost");
        if (m_bDropped)
            return;
        const float now = Now();
        if (m_DoneAt >= 0.0f && now >= m_DoneAt)
        {
            m_DoneAt = -1.0f;
            m_Out.Begin(NETMSG_DONE_LEVEL_INIT);
            Send(NET_SERVER_DPID, true);
        }
        // A client-server session's clients hear only the server, which pings them.
        if (!m_ClientServer && now - m_LastPing >= PING_INTERVAL)
        {
            m_LastPing = now;
            m_Out.Begin(NETMSG_PING);
            m_Out.WriteF32(now);
            Send(NET_DPID_ALL, false);
        }
        // A recipient silent for a second is probed, so that a lost last message shows as a gap.
        if (const uint32_t silent = m_Store.OldestSilentRecipient(now); silent != 0)
        {
            m_Out.Begin(NETMSG_GUARANTEED_PROBE);
            Send(silent, true);
        }
        if (m_bSpawned)
            SendCarStates(now);
    }

    void Close()
    {
        if (m_bJoined)
            m_Net->Close();
    }

    // The car states received from other players' cars, and the payload bytes received, so far.
    uint64_t StatesReceived() const { return m_StatesReceived; }
    uint64_t StateBytesReceived() const { return m_StateBytes; }
    // The cars whose states reached this bot (a dedicated server's own parked car among them).
    size_t CarsHeard() const { return m_CarsHeard.size(); }
    // The payload bytes of the packets handled, by message type.
    const std::array<uint64_t, 256>& TypeBytes() const { return m_TypeBytes; }
    uint64_t BytesReceived() const { return m_Received; }
    bool Joined() const { return m_bJoined; }
    bool Spawned() const { return m_SpawnTime >= 0.0f; }
    float SpawnTime() const { return m_SpawnTime; }
    int Spawns() const { return m_Spawns; }
    float LastSpawnTime() const { return m_LastSpawnTime; }
    bool Dropped() const { return m_bDropped; }
    int Gaps() const { return m_Gaps; }
    int Resends() const { return m_Resends; }
    int Refused() const { return m_Refused; }
    int BadMessages() const { return m_BadMessages; }
    int Rounds() const { return m_Rounds; }

    // --- the packet handler ---
    bool CheckGuaranteed(PacketReader& reader, uint32_t sender) override
    {
        if (!reader.IsSequenced())
            return false;
        const GuaranteedCheck check = m_Store.CheckReceived(reader.GetSeq(), sender);
        if (check.untracked)
        {
            ++m_Refused;
            return true;
        }
        for (int32_t i = 0; i < check.requestCount; ++i)
        {
            ++m_Gaps;
            m_Resend.Begin(NETMSG_RESEND_REQUEST);
            m_Resend.WriteU8(check.requests[i]);
            m_Net->Send(m_Dpid, sender, m_Resend.GetBuffer(), m_Resend.GetLength(), NET_SEND_GUARANTEED);
        }
        return check.skip;
    }

    void HandlePacket(PacketReader& r, uint32_t sender) override
    {
        const float now = Now();
        m_TypeBytes[r.GetType()] += r.GetLength();
        switch (r.GetType())
        {
        case NETMSG_GAME_INFO:
            // A game info after a level init is the next round: the level is loaded again.
            if (m_Rounds > 0)
            {
                m_bSpawned = false;
                for (auto& [dpid, other] : m_Others)
                    other.placed = false;
                m_DoneAt = now + m_Settings.load;
                ++m_Rounds;
            }
            return;
        case NETMSG_LEVEL_INIT:
            m_DoneAt = now + m_Settings.load;
            m_Rounds = std::max(m_Rounds, 1);
            return;
        case NETMSG_PLAYER_INFO:
        {
            PlayerInfoRecord info;
            if (info.Read(r) && info.dpid != m_Dpid)
            {
                Other& other = m_Others[info.dpid];
                other.maxRate = info.maxDataRate;
                other.falloff = info.dataRateFalloff;
            }
            return;
        }
        case NETMSG_DATA_RATE:
        {
            const uint32_t dpid = r.ReadId();
            const float falloff = r.ReadF32();
            const float rate = r.ReadF32();
            auto it = m_Others.find(dpid);
            if (it != m_Others.end() && net_IsValidRateFalloff(falloff) && net_IsValidDataRate(rate))
            {
                it->second.falloff = falloff;
                it->second.maxRate = rate;
            }
            return;
        }
        case NETMSG_SPAWN_PLAYER:
        {
            PlayerPoseRecord pose;
            if (!pose.Read(r) || pose.dpid != m_Dpid)
                return;
            Spawn(pose, now);
            return;
        }
        case NETMSG_PLAYER_JUST_SPAWNED:
        {
            PlayerPoseRecord pose;
            if (pose.Read(r) && pose.dpid != m_Dpid)
                Place(pose.dpid, pose.position);
            return;
        }
        case NETMSG_CAR_STATE:
        {
            const uint32_t dpid = r.ReadId();
            CarStateBlock state;
            // A client-server session's server passes the others' states on as their own.
            if (state.Read(r) && (dpid == sender || (m_ClientServer && sender == NET_SERVER_DPID)))
            {
                ++m_StatesReceived;
                m_StateBytes += r.GetLength();
                m_CarsHeard.insert(dpid);
                Place(dpid, state.position);
            }
            return;
        }
        case NETMSG_PING:
        {
            const float t = r.ReadF32();
            m_Out.Begin(NETMSG_PING_REPLY);
            m_Out.WriteF32(t);
            Send(sender, false);
            return;
        }
        case NETMSG_PLAYER_LEFT:
        {
            const uint32_t dpid = r.ReadId();
            if (dpid == m_Dpid)
                Drop("told it left the game");
            m_Others.erase(dpid);
            return;
        }
        case NETMSG_RESEND_REQUEST:
        {
            const uint8_t seq = r.ReadU8();
            uint8_t* packet = nullptr;
            uint32_t length = 0;
            const ResendResult result = m_Store.PrepareResend(seq, sender, now, &packet, &length);
            if (result == ResendResult::Ready)
            {
                ++m_Resends;
                m_Net->Send(m_Dpid, sender, packet, length, NET_SEND_GUARANTEED);
            }
            else if (result == ResendResult::NotFound)
                Drop("a resend asked for is no longer kept");
            return;
        }
        default:
            // Clock, movable objects, props, scores and the rest change nothing a bot does.
            return;
        }
    }

private:
    bool Fail(const std::string& why)
    {
        std::printf("netbots: bot %d could not join: %s\n", m_Index + 1, why.c_str());
        return false;
    }

    void Drop(const char* why)
    {
        if (m_bDropped)
            return;
        m_bDropped = true;
        std::printf("netbots: bot %d dropped at %.1f s: %s\n", m_Index + 1, double(Now()), why);
        std::fflush(stdout);
    }

    void System(const NetMessage& m)
    {
        switch (m.system.kind)
        {
        case NET_SYS_CREATE_PLAYER:
            // A new player's numbering starts afresh; the host's stream to us never does.
            if (m.system.dpid != m_Dpid && m.system.dpid != NET_SERVER_DPID)
            {
                m_Others.try_emplace(m.system.dpid);
                m_Store.Purge(m.system.dpid);
            }
            break;
        case NET_SYS_DESTROY_PLAYER:
            if (m.system.dpid != NET_SERVER_DPID)
            {
                m_Others.erase(m.system.dpid);
                m_Store.Purge(m.system.dpid);
            }
            break;
        case NET_SYS_SESSION_LOST:
            Drop("session lost");
            break;
        default:
            break;
        }
    }

    void Spawn(const PlayerPoseRecord& pose, float now)
    {
        std::copy(pose.position, pose.position + 3, m_Centre);
        m_Centre[0] -= PATH_RADIUS * std::cos(m_Phase);
        m_Centre[2] -= PATH_RADIUS * std::sin(m_Phase);
        m_PathStart = now;
        m_bSpawned = true;
        ++m_Spawns;
        m_LastSpawnTime = now;
        if (m_SpawnTime < 0.0f)
        {
            m_SpawnTime = now;
            std::printf("netbots: bot %d spawned at %.0f,%.0f,%.0f after %.2f s\n", m_Index + 1,
                        double(pose.position[0]), double(pose.position[1]), double(pose.position[2]), double(now));
            std::fflush(stdout);
        }
        m_Out.Begin(NETMSG_PLAYER_JUST_SPAWNED);
        pose.Write(m_Out);
        Send(NET_SERVER_DPID, true);
    }

    void Place(uint32_t dpid, const float position[3])
    {
        auto it = m_Others.find(dpid);
        if (it == m_Others.end())
            return;
        it->second.placed = true;
        std::copy(position, position + 3, it->second.position);
    }

    // Where the car is on its circle now, its velocity and heading.
    void PathAt(float now, float position[3], float velocity[3], float* turnRate, float* heading) const
    {
        const float w = m_Turn * PATH_SPEED / PATH_RADIUS;
        const float a = m_Phase + w * (now - m_PathStart);
        position[0] = m_Centre[0] + PATH_RADIUS * std::cos(a);
        position[1] = m_Centre[1];
        position[2] = m_Centre[2] + PATH_RADIUS * std::sin(a);
        velocity[0] = -PATH_RADIUS * w * std::sin(a);
        velocity[1] = 0.0f;
        velocity[2] = PATH_RADIUS * w * std::cos(a);
        *turnRate = w;
        *heading = std::atan2(velocity[0], velocity[2]);
    }

    float Distance(const float* a, bool aPlaced, const float* b, bool bPlaced) const
    {
        if (!aPlaced || !bPlaced)
            return NETPLAYER_NO_CAR_DISTANCE;
        const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    static float DistanceInterval(float falloffA, float falloffB, float distance)
    {
        return std::min(std::max(falloffA, falloffB) * distance * 0.05f * 0.04f, NETPLAYER_MAX_INTERVAL);
    }

    // The interval of our car toward `to` as the game works it out: the receiver's budget spread over
    // what every other player would send it.
    float IntervalTo(uint32_t toDpid, const Other& to, const float* own) const
    {
        float total = 0.0f;
        auto add = [&](float falloff, const float* position, bool placed) {
            const float d = Distance(to.position, to.placed, position, placed);
            total += BytesPerSecond(std::max(DistanceInterval(to.falloff, falloff, d), NETPLAYER_MIN_INTERVAL));
        };
        add(m_Settings.falloff, own, true);
        for (const auto& [dpid, other] : m_Others)
            if (dpid != toDpid)
                add(other.falloff, other.position, other.placed);
        const float c = to.maxRate >= 0.0f ? total / to.maxRate : 1.0f;
        const float d = Distance(to.position, to.placed, own, true);
        const float e = std::max(DistanceInterval(to.falloff, m_Settings.falloff, d), NETPLAYER_MIN_INTERVAL);
        return c > 0.0f ? e * c : e;
    }

    void SendCarStates(float now)
    {
        float position[3], velocity[3], turnRate = 0.0f, heading = 0.0f;
        PathAt(now, position, velocity, &turnRate, &heading);
        if (m_ClientServer)
        {
            // One state to the server at the shortest interval anybody is due one; it relays.
            float interval = 100.0f;
            for (const auto& [dpid, other] : m_Others)
                interval = std::min(interval, IntervalTo(dpid, other, position));
            interval = net_FloorInterval(interval);
            if (now - m_LastServerSend >= interval)
            {
                WriteCarState(position, velocity, turnRate, heading, interval > NETPLAYER_FAR_INTERVAL);
                Send(NET_SERVER_DPID, false);
                m_LastServerSend = now;
            }
            return;
        }
        float sum = 0.0f;
        for (auto& [dpid, other] : m_Others)
        {
            other.interval = IntervalTo(dpid, other, position);
            sum += BytesPerSecond(other.interval);
        }
        for (auto& [dpid, other] : m_Others)
        {
            if (m_Settings.rate >= 0.0f && sum > m_Settings.rate)
                other.interval *= sum / m_Settings.rate;
            other.interval = net_FloorInterval(other.interval);
            if (now - other.lastSend > other.interval)
            {
                WriteCarState(position, velocity, turnRate, heading, other.interval > NETPLAYER_FAR_INTERVAL);
                Send(dpid, false);
                other.lastSend = now;
            }
        }
        // A dedicated server drives no car of its own: it gets ours on its own clock.
        if (m_DedicatedServer && now - m_LastServerSend >= NETPLAYER_DEDICATED_INTERVAL)
        {
            WriteCarState(position, velocity, turnRate, heading, false);
            Send(NET_SERVER_DPID, false);
            m_LastServerSend = now;
        }
    }

    void WriteCarState(const float position[3], const float velocity[3], float turnRate, float heading, bool far)
    {
        CarStateBlock state;
        std::copy(position, position + 3, state.position);
        state.orientation[0] = 0.0f;
        state.orientation[1] = std::sin(heading * 0.5f);
        state.orientation[2] = 0.0f;
        state.orientation[3] = std::cos(heading * 0.5f);
        if (far)
            state.flags |= CARSTATE_FAR;
        else
        {
            std::copy(velocity, velocity + 3, state.velocity);
            state.angularVelocity[1] = turnRate;
        }
        state.engineRpm = 3000.0f;
        state.counter = ++m_StatesSent;
        m_Out.Begin(NETMSG_CAR_STATE);
        m_Out.WriteU32(m_Dpid);
        state.Write(m_Out);
    }

    // The packet in m_Out to one player (or everybody), numbered first when guaranteed.
    void Send(uint32_t to, bool guaranteed)
    {
        const uint8_t* data = m_Out.GetBuffer();
        const uint32_t length = m_Out.GetLength();
        if (guaranteed && to != NET_DPID_ALL)
        {
            const int32_t seq = m_Store.Store(to, data, length, Now());
            if (seq != GUARANTEED_NOT_STORED)
            {
                PacketReader reader;
                reader.Attach(m_Out.GetBuffer(), length);
                reader.SetSeq(static_cast<uint8_t>(seq));
            }
        }
        const NetResult r = m_Net->Send(m_Dpid, to, data, length, guaranteed ? NET_SEND_GUARANTEED : 0);
        if (r == NetResult::NoSession)
            Drop("no session to send in");
    }

    int m_Index;
    const Settings& m_Settings;
    std::mt19937 m_Random;
    std::unique_ptr<NetTransport> m_Net;
    std::string m_Name;
    uint32_t m_Dpid = 0;
    bool m_DedicatedServer = false;
    bool m_ClientServer = false;
    bool m_bJoined = false;
    bool m_bDropped = false;
    bool m_bSpawned = false;
    float m_SpawnTime = -1.0f;
    float m_LastSpawnTime = -1.0f;
    int m_Spawns = 0;
    int m_Rounds = 0;
    float m_DoneAt = -1.0f;
    float m_LastPing = 0.0f;
    float m_LastServerSend = 0.0f;
    float m_Centre[3] = {};
    float m_Phase = 0.0f;
    float m_Turn = 1.0f;
    float m_PathStart = 0.0f;
    uint32_t m_StatesSent = 0;
    GuaranteedStore m_Store;
    std::map<uint32_t, Other> m_Others;
    Packet m_Out{PACKET_MAX_MESSAGE};
    Packet m_Resend{PACKET_HEADER_SIZE + 1};
    int32_t m_LastType = 0;
    uint64_t m_Received = 0;
    uint64_t m_StatesReceived = 0;
    uint64_t m_StateBytes = 0;
    std::set<uint32_t> m_CarsHeard;
    std::array<uint64_t, 256> m_TypeBytes{};
    int m_Gaps = 0;
    int m_Resends = 0;
    int m_Refused = 0;
    int m_BadMessages = 0;
};

int Usage()
{
    std::fprintf(stderr, "usage: netbots --to P --bots N --seconds S [--rounds R [--play S]] [--seed N] [--host H]\n"
                         "               [--rate B] [--falloff F] [--car NAME] [--load S] [--name PREFIX]\n");
    return 2;
}

bool ParseArguments(int argc, char** argv, Settings& s)
{
    if (argc % 2 == 0)
        return false;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        char* end = nullptr;
        if (key == "--to")
            s.port = std::strtol(value, &end, 10);
        else if (key == "--bots")
            s.bots = int(std::strtol(value, &end, 10));
        else if (key == "--seconds")
            s.seconds = std::strtod(value, &end);
        else if (key == "--rounds")
            s.rounds = int(std::strtol(value, &end, 10));
        else if (key == "--play")
            s.play = std::strtof(value, &end);
        else if (key == "--seed")
            s.seed = uint32_t(std::strtoul(value, &end, 10));
        else if (key == "--rate")
            s.rate = std::strtof(value, &end);
        else if (key == "--falloff")
            s.falloff = std::strtof(value, &end);
        else if (key == "--load")
            s.load = std::strtof(value, &end);
        else if (key == "--host")
            s.host = value;
        else if (key == "--car")
            s.car = value;
        else if (key == "--name")
            s.name = value;
        else
            return false;
        if (end != nullptr && (*end != '\0' || end == value))
            return false;
    }
    // The same checks a received rate passes.
    return s.port >= 1 && s.port <= 65535 && s.bots >= 1 && s.bots <= 64 && s.seconds > 0.0 && s.seconds < 86400.0 &&
           s.rounds >= 0 && s.rounds <= 1000 && s.play >= 0.0f && s.play < 3600.0f &&
           net_IsValidDataRate(s.rate) && net_IsValidRateFalloff(s.falloff) && s.load >= 0.0f && s.load < 60.0f &&
           s.name.size() <= 16;
}

// The session's record, asked for until it answers (at most FIND_WAIT seconds).
bool FindSession(const Settings& s, NetSessionDesc& out)
{
    std::unique_ptr<NetTransport> finder = net_CreateEnetTransport();
    if (!finder->Initialize(NetAddress{s.host, static_cast<uint16_t>(s.port)}))
        return false;
    while (Now() < FIND_WAIT)
    {
        finder->RequestSessions(TNET_APPLICATION);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<NetSessionDesc> answers = finder->TakeSessionAnswers();
        if (!answers.empty())
        {
            out = answers[0];
            return true;
        }
    }
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (!ParseArguments(argc, argv, settings))
        return Usage();
    NetSessionDesc session;
    if (!FindSession(settings, session))
    {
        std::printf("netbots: no session at %s:%ld\n", settings.host.c_str(), settings.port);
        return 1;
    }
    std::printf("netbots: found '%s' %u/%u\n", session.name.c_str(), session.currentPlayers, session.maxPlayers);

    std::mt19937 seeds(settings.seed);
    std::vector<std::unique_ptr<Bot>> bots;
    for (int i = 0; i < settings.bots; ++i)
        bots.push_back(std::make_unique<Bot>(i, settings, seeds()));
    auto stepAll = [&] {
        for (auto& bot : bots)
            bot->Step();
    };
    // One join at a time, as players come in; those already in keep playing between the joins.
    for (auto& bot : bots)
    {
        bot->Join(session);
        stepAll();
    }

    // Measured from the last spawn (every bot in) to the end.
    bool measuring = false;
    float windowStart = 0.0f;
    uint64_t bytesAtStart = 0, statesAtStart = 0, stateBytesAtStart = 0, wireAtStart = 0;
    std::array<uint64_t, 256> typesAtStart{}, types{};
    auto totals = [&](uint64_t& bytes, uint64_t& states, uint64_t& stateBytes) {
        bytes = states = stateBytes = 0;
        types.fill(0);
        for (const auto& bot : bots)
        {
            for (size_t t = 0; t < types.size(); ++t)
                types[t] += bot->TypeBytes()[t];
            bytes += bot->BytesReceived();
            states += bot->StatesReceived();
            stateBytes += bot->StateBytesReceived();
        }
    };
    auto roundsPlayed = [&] {
        if (settings.rounds == 0)
            return false;
        for (const auto& bot : bots)
            if (!bot->Dropped() && (bot->Spawns() < settings.rounds || Now() - bot->LastSpawnTime() < settings.play))
                return false;
        return true;
    };
    while (Now() < settings.seconds && !roundsPlayed())
    {
        stepAll();
        if (!measuring && std::all_of(bots.begin(), bots.end(), [](const auto& b) { return b->Spawned() || b->Dropped(); }))
        {
            measuring = true;
            windowStart = Now();
            totals(bytesAtStart, statesAtStart, stateBytesAtStart);
            typesAtStart = types;
            wireAtStart = g_NetWireBytesReceived;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const float windowEnd = Now();
    uint64_t bytes = 0, states = 0, stateBytes = 0;
    totals(bytes, states, stateBytes);
    const uint64_t wire = g_NetWireBytesReceived;

    int joined = 0, spawned = 0, dropped = 0, gaps = 0, resends = 0, refused = 0, bad = 0;
    // The fewest levels any bot was sent, and the fewest times any bot spawned.
    int levels = bots.empty() ? 0 : bots[0]->Rounds(), spawns = bots.empty() ? 0 : bots[0]->Spawns();
    float lastSpawn = 0.0f;
    for (const auto& bot : bots)
    {
        joined += bot->Joined() ? 1 : 0;
        spawned += bot->Spawned() ? 1 : 0;
        dropped += bot->Dropped() ? 1 : 0;
        gaps += bot->Gaps();
        resends += bot->Resends();
        refused += bot->Refused();
        bad += bot->BadMessages();
        levels = std::min(levels, bot->Rounds());
        spawns = std::min(spawns, bot->Spawns());
        if (bot->Spawned())
            lastSpawn = std::max(lastSpawn, bot->SpawnTime());
    }
    const double window = measuring ? double(windowEnd - windowStart) : 0.0;
    const double n = double(settings.bots);
    auto perBot = [&](uint64_t v, uint64_t at) { return window > 0.0 ? double(v - at) / n / window : 0.0; };
    size_t cars = 0;
    for (const auto& bot : bots)
        cars += bot->CarsHeard();
    const double perCar = window > 0.0 && cars > 0 ? double(states - statesAtStart) / double(cars) / window : 0.0;
    std::printf("netbots: summary bots=%d joined=%d spawned=%d dropped=%d last_spawn_s=%.2f levels=%d spawns=%d window_s=%.1f "
                "rx_Bps=%.0f wire_rx_Bps=%.0f state_rx_Bps=%.0f states_per_s=%.2f gaps=%d resends=%d refused=%d bad=%d\n",
                settings.bots, joined, spawned, dropped, double(lastSpawn), levels, spawns, window, perBot(bytes, bytesAtStart),
                perBot(wire, wireAtStart), perBot(stateBytes, stateBytesAtStart), perCar, gaps, resends, refused, bad);
    // Where the bytes went: the message types that brought a bot a byte a second or more.
    std::vector<std::pair<double, size_t>> byType;
    for (size_t t = 0; t < types.size(); ++t)
        if (const double rate = perBot(types[t], typesAtStart[t]); rate >= 1.0)
            byType.emplace_back(rate, t);
    std::sort(byType.rbegin(), byType.rend());
    std::printf("netbots: rx_Bps by type");
    for (const auto& [rate, type] : byType)
        std::printf(" %s=%.0f", net_MessageName(uint32_t(type)), rate);
    std::printf("\n");
    std::fflush(stdout);
    for (auto& bot : bots)
        bot->Close();
    return joined == settings.bots && spawned == settings.bots && dropped == 0 ? 0 : 1;
}
