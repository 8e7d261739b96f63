#include "platform/sys/SysTerminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace
{
constexpr uint8_t KEY_ESC = 27;
constexpr uint8_t KEY_DEL = 127;
constexpr uint8_t KEY_BACKSPACE = 8;
constexpr uint8_t KEY_ENHANCED = 224;

struct TerminalState
{
    int fd = -1;
    int savedFlags = 0;
    bool restoreTermios = false;
    termios saved{};
    SysTermDecoder decoder;
};
TerminalState s_Term;
} // namespace

int32_t SysTermDecoder::Feed(uint8_t byte, uint8_t out[3])
{
    if (pendingCount == 0)
    {
        if (byte == KEY_ESC)
        {
            pending[pendingCount++] = byte;
            return 0;
        }
        out[0] = byte == KEY_DEL ? KEY_BACKSPACE : byte;
        return 1;
    }
    if (pendingCount == 1)
    {
        if (byte == '[')
        {
            pending[pendingCount++] = byte;
            return 0;
        }
        // Not a sequence: the ESC stands alone and the byte is read afresh.
        pendingCount = 0;
        out[0] = KEY_ESC;
        uint8_t rest[3];
        const int32_t n = Feed(byte, rest);
        for (int32_t i = 0; i < n; ++i)
            out[1 + i] = rest[i];
        return 1 + n;
    }
    // Parameters and intermediates (as in ESC [ 3 ~ or ESC [ 1 ; 5 A) belong to the sequence: they
    // are passed over until its final byte, so that none of them is typed as text.
    if (byte >= 0x20 && byte <= 0x3F)
        return 0;
    pendingCount = 0;
    if (byte < 0x40 || byte > 0x7E)
    {
        // A control byte cuts the sequence short: the sequence is dropped and the byte read afresh.
        return Feed(byte, out);
    }
    uint8_t scan = 0;
    switch (byte)
    {
    case 'A': scan = 72; break;
    case 'B': scan = 80; break;
    case 'C': scan = 77; break;
    case 'D': scan = 75; break;
    default: break;
    }
    if (scan)
    {
        out[0] = KEY_ENHANCED;
        out[1] = scan;
        return 2;
    }
    // A sequence this reader does not know: dropped whole, so its tail is not typed as text.
    return 0;
}

int32_t SysTermDecoder::Flush(uint8_t out[2])
{
    const int32_t n = pendingCount;
    for (int32_t i = 0; i < n; ++i)
        out[i] = pending[i];
    pendingCount = 0;
    return n;
}

bool sys_TerminalInputOpen(int fd)
{
    sys_TerminalInputClose();
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    s_Term.fd = fd;
    s_Term.savedFlags = flags;
    s_Term.decoder = SysTermDecoder{};
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    s_Term.restoreTermios = false;
    if (isatty(fd) && tcgetattr(fd, &s_Term.saved) == 0)
    {
        termios raw = s_Term.saved;
        raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
        raw.c_iflag &= tcflag_t(~(IXON | ICRNL));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        s_Term.restoreTermios = tcsetattr(fd, TCSANOW, &raw) == 0;
    }
    return true;
}

void sys_TerminalInputClose()
{
    if (s_Term.fd < 0)
        return;
    if (s_Term.restoreTermios)
        tcsetattr(s_Term.fd, TCSANOW, &s_Term.saved);
    fcntl(s_Term.fd, F_SETFL, s_Term.savedFlags);
    s_Term.fd = -1;
    s_Term.restoreTermios = false;
}

bool sys_TerminalInputIsOpen()
{
    return s_Term.fd >= 0;
}

int32_t sys_TerminalInputRead(uint8_t* out, int32_t max)
{
    if (s_Term.fd < 0 || !out || max <= 0)
        return 0;
    int32_t written = 0;
    const bool heldBefore = s_Term.decoder.pendingCount > 0;
    bool readAny = false;
    // Each byte read gives at most 3, so reading a third of the room never overflows it.
    while (max - written >= 3)
    {
        uint8_t in[64];
        size_t want = size_t(max - written) / 3;
        if (want > sizeof(in))
            want = sizeof(in);
        const ssize_t got = read(s_Term.fd, in, want);
        if (got <= 0)
        {
            if (got < 0 && errno == EINTR)
                continue;
            // Nothing followed what an earlier read held back: it is a key of its own.
            if (heldBefore && !readAny)
            {
                uint8_t held[2];
                const int32_t n = s_Term.decoder.Flush(held);
                for (int32_t i = 0; i < n && written < max; ++i)
                    out[written++] = held[i];
            }
            break;
        }
        readAny = true;
        for (ssize_t i = 0; i < got; ++i)
        {
            uint8_t keys[3];
            const int32_t n = s_Term.decoder.Feed(in[i], keys);
            for (int32_t k = 0; k < n; ++k)
                out[written++] = keys[k];
        }
    }
    return written;
}
