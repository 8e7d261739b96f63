// nethostile: a hostile player. It finds the session at 127.0.0.1:P (or --host), joins it, sends
// every file of the corpus folder (in name order, at most the largest message each) to the host as
// one guaranteed message, then a run of garbage datagrams at the host's port, and reports how it was
// treated:
//   nethostile --to P --corpus DIR [--host H] [--garbage N] [--seed S]
// Exit status: 0 when it joined and sent everything (dropped or not), 1 when it could not join.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "library/tnet/TNet.h"
#include "platform/net/Net.h"

namespace
{
using namespace std::chrono_literals;

int Usage()
{
    std::fprintf(stderr, "usage: nethostile --to P --corpus DIR [--host H] [--garbage N] [--seed S]\n");
    return 2;
}

// Polls for a while; answers true once the host has let us go.
bool Pump(NetTransport& net, std::chrono::milliseconds time)
{
    auto end = std::chrono::steady_clock::now() + time;
    bool gone = false;
    do
    {
        NetMessage m;
        NetResult r;
        while ((r = net.Receive(m)) == NetResult::Ok)
            gone = gone || (m.from == 0 && m.system.kind == NET_SYS_SESSION_LOST);
        gone = gone || r == NetResult::NoSession;
        std::this_thread::sleep_for(5ms);
    } while (!gone && std::chrono::steady_clock::now() < end);
    return gone;
}
} // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1", corpus;
    long port = 0, garbage = 200, seed = 1;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        std::string key = argv[i];
        if (key == "--to")
            port = std::strtol(argv[i + 1], nullptr, 10);
        else if (key == "--corpus")
            corpus = argv[i + 1];
        else if (key == "--host")
            host = argv[i + 1];
        else if (key == "--garbage")
            garbage = std::strtol(argv[i + 1], nullptr, 10);
        else if (key == "--seed")
            seed = std::strtol(argv[i + 1], nullptr, 10);
        else
            return Usage();
    }
    if (argc % 2 == 0 || port < 1 || port > 65535 || corpus.empty() || garbage < 0)
        return Usage();

    std::unique_ptr<NetTransport> net = net_CreateEnetTransport();
    NetAddress address{host, static_cast<uint16_t>(port)};
    if (!net->Initialize(address))
        return Usage();
    std::vector<NetSessionDesc> answers;
    for (int i = 0; i < 30 && answers.empty(); ++i)
    {
        net->RequestSessions(TNET_APPLICATION);
        std::this_thread::sleep_for(100ms);
        answers = net->TakeSessionAnswers();
    }
    if (answers.empty() || net->Join(answers[0]) != NetResult::Ok)
    {
        std::printf("nethostile: no session to join at %s\n", net_AddressText(address).c_str());
        return 1;
    }
    uint32_t dpid = net->CreatePlayer("hostile", 0);
    std::printf("nethostile: joined '%s' as 0x%08x\n", answers[0].name.c_str(), dpid);

    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(corpus, error))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    int sent = 0;
    bool dropped = false;
    for (const auto& file : files)
    {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.resize(std::min(bytes.size(), NET_MAX_MESSAGE));
        if (net->Send(dpid, NET_DPID_HOST, bytes.data(), bytes.size(), NET_SEND_GUARANTEED) == NetResult::Pending)
            ++sent;
        if ((dropped = Pump(*net, 20ms)))
            break;
    }

    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    std::mt19937 random(static_cast<uint32_t>(seed));
    for (long i = 0; s >= 0 && i < garbage; ++i)
    {
        std::vector<uint8_t> g(random() % 1400);
        for (uint8_t& b : g)
            b = static_cast<uint8_t>(random());
        sendto(s, g.data(), g.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    if (s >= 0)
        close(s);
    dropped = dropped || Pump(*net, 1000ms);
    std::printf("nethostile: sent %d of %zu messages and %ld datagrams; %s\n", sent, files.size(), garbage,
                dropped ? "dropped by the host" : "still in the session");
    net->Close();
    return 0;
}
