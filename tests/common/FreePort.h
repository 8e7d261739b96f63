#pragma once
// A UDP port on 127.0.0.1 that nothing holds now, for a run whose server must not meet another run's:
// two runs of one case on a fixed port in one network namespace share a server, the second's failing
// to bind while its clients join the first's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The port the system hands a socket bound to port 0, or 0 when none could be had. It is free when
// asked; the caller binds it soon after (another program may take it in between, which only a
// retry would mend).
inline int FreeLoopbackPort()
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

// A free port other than `taken` (one handed out before, that its program has not bound yet: the
// system may hand it out again), or 0 when none could be had.
inline int FreeLoopbackPortBut(int taken)
{
    for (int tries = 0; tries < 16; ++tries)
        if (const int port = FreeLoopbackPort(); port != taken)
            return port;
    return 0;
}
