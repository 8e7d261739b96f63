/*
 * Writer appends values to a growing buffer, and Reader walks a buffer it does not own. The first
 * short read turns Reader's ok false for good, so a caller can read a whole record and test ok
 * once at the end. The bytes carry no field tags, so WriteSession and ReadSession must handle the
 * same fields in the same order.
 */
#pragma once
// The wire forms of the network layer: the enumeration datagrams, the session record and the kinds
// of the layer's own ENet packets, written little-endian and read with every length checked.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/net/Net.h"

namespace netwire
{
enum : uint8_t
{
    // The values go over the wire, so inserting a kind in the middle renumbers those after it.
    KIND_DATA = 1,
    KIND_CHAT,
    KIND_JOIN,
    KIND_ACCEPT,
    KIND_REFUSE,
    KIND_PLAYER,
    KIND_PLAYER_ID,
    KIND_CREATE,
    KIND_DESTROY,
};

constexpr char QUERY_TAG[4] = {'B', 'K', 'N', 'Q'};
constexpr char ANSWER_TAG[4] = {'B', 'K', 'N', 'A'};

// Little-endian writing and checked reading of the wire forms.
struct Writer
{
    std::vector<uint8_t> bytes;
    void U8(uint8_t v) { bytes.push_back(v); }
    void U32(uint32_t v)
    {
        // Shifting puts the low byte first on any host: 0x11223344 is written 44 33 22 11.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Guid(const NetGuid& g)
    {
        for (uint32_t w : g.words)
            U32(w);
    }
    void Raw(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    void Text8(const std::string& text, size_t limit) // a length byte, then the text
    {
        // The cap of 255 keeps the count within its one byte: 400 characters with a limit of 300
        // are cut to 255.
        size_t n = std::min(text.size(), std::min(limit, size_t{255}));
        U8(static_cast<uint8_t>(n));
        Raw(text.data(), n);
    }
};

struct Reader
{
    const uint8_t* p;
    size_t left;
    bool ok = true;
    bool Take(void* out, size_t n)
    {
        // A failed read leaves out untouched and does not advance, which is why U8 and U32 start
        // from zeroed bytes.
        if (!ok || left < n)
            return ok = false;
        std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
    uint8_t U8()
    {
        uint8_t v = 0;
        Take(&v, 1);
        return v;
    }
    uint32_t U32()
    {
        uint8_t b[4] = {0, 0, 0, 0};
        if (!Take(b, 4))
            return 0;
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
    NetGuid Guid()
    {
        NetGuid g;
        for (uint32_t& w : g.words)
            w = U32();
        return g;
    }
    std::string Text8(size_t limit)
    {
        size_t n = U8();
        if (!ok || left < n)
        {
            ok = false;
            return {};
        }
        // The text is cut to the limit, but all n bytes are skipped so that the next field lines
        // up: a length of 40 with limit 32 returns 32 characters and moves on 40.
        std::string text(reinterpret_cast<const char*>(p), std::min(n, limit));
        p += n;
        left -= n;
        return text;
    }
};

inline void WriteSession(Writer& w, const NetSessionDesc& s)
{
    w.Guid(s.instance);
    w.Guid(s.application);
    w.U32(s.flags);
    w.U32(s.maxPlayers);
    w.U32(s.currentPlayers);
    for (uint32_t u : s.user)
        w.U32(u);
    w.Text8(s.name, NET_MAX_SESSION_NAME);
}

// On false, s is partly filled, with zeros and an empty name after the point where the data ran
// out.
inline bool ReadSession(Reader& r, NetSessionDesc& s)
{
    s.instance = r.Guid();
    s.application = r.Guid();
    s.flags = r.U32();
    s.maxPlayers = r.U32();
    s.currentPlayers = r.U32();
    for (uint32_t& u : s.user)
        u = r.U32();
    s.name = r.Text8(NET_MAX_SESSION_NAME);
    return r.ok;
}

} // namespace netwire
