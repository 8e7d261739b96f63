// netrelay: a UDP relay on 127.0.0.1 that loses, delays and jitters datagrams, to run network games
// and tests through a poor line.
//
//   netrelay --listen P --to Q [--loss PCT] [--delay MS] [--jitter MS] [--seed N] [--seconds S]
//
// Every sender that reaches port P gets a socket of its own towards port Q, so that the far end
// sees one peer per sender; answers come back the same way. Each datagram, either way, is lost with
// probability PCT % and otherwise sent DELAY +- JITTER ms later (uniformly). Runs until SIGINT or
// SIGTERM, or for S seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
// A single-threaded loop in main polls one front socket plus one socket per sender, and passes
// each datagram it reads to the relay lambda, which either drops it or puts a copy in a queue with
// a due time. The end of each pass sends whatever has come due. Two maps tie a sender to its
// socket and back, and must be filled together, because answers find their way home through the
// second one. The signal handler only sets a flag, which the loop tests once per pass.
volatile std::sig_atomic_t g_Stop = 0;
void OnSignal(int)
{
    g_Stop = 1;
}

using Clock = std::chrono::steady_clock;

// The bytes are a copy, because the receive buffer is overwritten by the next datagram; the socket
// is only borrowed, as main closes it.
struct Delayed
{
    Clock::time_point due;
    int socket;
    sockaddr_in to;
    std::vector<uint8_t> bytes;
};

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Port 0 lets the system pick a free port, which is how each sender gets a distinct one. On
// failure nothing stays open; otherwise the caller must close the result.
int Socket(uint16_t port)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return -1;
    sockaddr_in a = Loopback(port);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    {
        close(s);
        return -1;
    }
    return s;
}

// Takes the whole text or nothing: "12x" and "" fail, and out is then left unchanged.
bool ParseInt(const char* text, long lo, long hi, long& out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: netrelay --listen P --to Q [--loss PCT] [--delay MS] [--jitter MS] [--seed N] "
                         "[--seconds S]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    long listen = 0, to = 0, loss = 0, delay = 0, jitter = 0, seed = 1, seconds = 0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        std::string key = argv[i];
        long* target = key == "--listen"    ? &listen
                       : key == "--to"      ? &to
                       : key == "--loss"    ? &loss
                       : key == "--delay"   ? &delay
                       : key == "--jitter"  ? &jitter
                       : key == "--seed"    ? &seed
                       : key == "--seconds" ? &seconds
                                            : nullptr;
        long hi = key == "--listen" || key == "--to" ? 65535 : key == "--loss" ? 100 : 1L << 30;
        // Ports start at 1, so a 0 left after parsing means the option was not given.
        long lo = key == "--listen" || key == "--to" ? 1 : 0;
        if (target == nullptr || !ParseInt(argv[i + 1], lo, hi, *target))
            return Usage();
    }
    // argc counts the program name, so complete key/value pairs make it odd. Jitter may not exceed
    // delay, which keeps every wait at zero or more: 50 +- 20 gives 30 to 70 ms.
    if (argc % 2 == 0 || listen == 0 || to == 0 || jitter > delay)
        return Usage();

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    int front = Socket(static_cast<uint16_t>(listen));
    if (front < 0)
    {
        std::fprintf(stderr, "netrelay: cannot bind 127.0.0.1:%ld\n", listen);
        return 1;
    }
    const sockaddr_in far = Loopback(static_cast<uint16_t>(to));
    std::mt19937 random(static_cast<uint32_t>(seed));
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<long> spread(-jitter, jitter);
    std::map<uint64_t, int> upstream; // sender (address, port) -> its socket towards the far end
    std::map<int, sockaddr_in> senderOf;
    std::vector<Delayed> queue;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    std::printf("netrelay: 127.0.0.1:%ld -> 127.0.0.1:%ld loss %ld%% delay %ld +- %ld ms\n", listen, to, loss, delay,
                jitter);
    std::fflush(stdout);

    auto relay = [&](int socket, const sockaddr_in& dest, const uint8_t* data, size_t size) {
        // The draw is 0 to 99, so a loss of 25 drops on 0 to 24, 0 never drops and 100 always
        // does.
        if (percent(random) < loss)
            return;
        // Each datagram draws its own wait, so with jitter a later one can overtake an earlier
        // one.
        long ms = delay + spread(random);
        queue.push_back(Delayed{Clock::now() + std::chrono::milliseconds(ms), socket, dest,
                                std::vector<uint8_t>(data, data + size)});
    };

    uint8_t buffer[65536];
    while (!g_Stop && (seconds == 0 || Clock::now() < end))
    {
        // Rebuilt every pass to pick up new senders; being a separate list, it also lets the loop
        // below add to upstream while walking it.
        std::vector<pollfd> fds{{front, POLLIN, 0}};
        for (const auto& [key, s] : upstream)
            fds.push_back({s, POLLIN, 0});
        // The 1 ms timeout keeps due datagrams and the stop conditions from waiting on new
        // traffic.
        poll(fds.data(), fds.size(), 1);
        for (const pollfd& p : fds)
        {
            if ((p.revents & POLLIN) == 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t got = recvfrom(p.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 0)
                continue;
            if (p.fd == front)
            {
                // Address above, port in the low 16 bits, so two senders never share a key; byte
                // order doesn't matter here.
                uint64_t key = uint64_t{from.sin_addr.s_addr} << 16 | from.sin_port;
                auto it = upstream.find(key);
                if (it == upstream.end())
                {
                    int s = Socket(0);
                    // This datagram is dropped, and the sender's next one tries again.
                    if (s < 0)
                        continue;
                    it = upstream.emplace(key, s).first;
                    senderOf[s] = from;
                }
                relay(it->second, far, buffer, static_cast<size_t>(got));
            }
            else
                relay(front, senderOf[p.fd], buffer, static_cast<size_t>(got));
        }
        Clock::time_point now = Clock::now();
        for (size_t i = 0; i < queue.size();)
        {
            if (queue[i].due <= now)
            {
                const Delayed& d = queue[i];
                sendto(d.socket, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
                // The last entry fills the gap and i stays put, so that entry is checked too. With
                // due times 10, 30, 5 at time 10, the first is sent, 5 moves to the front and is
                // sent, and 30 remains.
                queue[i] = std::move(queue.back());
                queue.pop_back();
            }
            else
                ++i;
        }
    }
    // Datagrams still queued at this point are discarded.
    for (const auto& [key, s] : upstream)
        close(s);
    close(front);
    return 0;
}
