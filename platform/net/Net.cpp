/*
 * Holds the parts of the network layer that no back end owns: parsing and printing addresses,
 * naming results, choosing which transport to build, and coding the answer to an enumeration.
 * Creation consults one process-wide factory slot, so a factory must be installed before the
 * transport is created. The answer's writer and reader mirror each other field by field and have
 * to change together. The parsers fill a local value and assign the caller's object only on
 * success.
 */
#include "platform/net/Net.h"

#include "platform/net/NetWire.h"

#include <cstdlib>
#include <utility>

namespace
{
NetTransportFactory& Factory()
{
    static NetTransportFactory factory;
    return factory;
}

// A port number of 1-65535 written in decimal digits only; 0 otherwise.
uint16_t ParsePort(const std::string& text)
{
    // Five digits at most keep the sum at 99999 or below, so it cannot overflow 32 bits before the
    // range check.
    if (text.empty() || text.size() > 5)
        return 0;
    uint32_t value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value >= 1 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
}
} // namespace

uint16_t net_DefaultPort()
{
    const char* env = std::getenv("BKN_NET_PORT");
    if (env != nullptr)
    {
        uint16_t port = ParsePort(env);
        if (port != 0)
            return port;
    }
    return NET_DEFAULT_PORT;
}

bool net_ParseAddress(const std::string& text, NetAddress& out)
{
    NetAddress address;
    address.port = net_DefaultPort();
    std::string host = text;
    // The last colon splits the text: "box:5000" gives host "box" and port 5000, while "box:"
    // fails because its port text is empty.
    size_t colon = text.rfind(':');
    if (colon != std::string::npos)
    {
        address.port = ParsePort(text.substr(colon + 1));
        if (address.port == 0)
            return false;
        host = text.substr(0, colon);
    }
    if (host.size() > 255)
        return false;
    address.host = host.empty() ? "127.0.0.1" : host;
    out = std::move(address);
    return true;
}

std::string net_AddressText(const NetAddress& address)
{
    return address.host + ":" + std::to_string(address.port);
}

const char* net_ResultName(NetResult result)
{
    switch (result)
    {
    case NetResult::Ok: return "Ok";
    case NetResult::Pending: return "Pending";
    case NetResult::NoMessages: return "NoMessages";
    case NetResult::TooBig: return "TooBig";
    case NetResult::NoSession: return "NoSession";
    case NetResult::NoPlayer: return "NoPlayer";
    case NetResult::Refused: return "Refused";
    case NetResult::Failed: return "Failed";
    }
    return "?";
}

std::unique_ptr<NetTransport> net_CreateTransport()
{
    if (Factory())
        return Factory()();
    return net_CreateEnetTransport();
}

void net_SetTransportFactory(NetTransportFactory factory)
{
    Factory() = std::move(factory);
}

std::vector<uint8_t> net_WriteSessionAnswer(const NetSessionDesc& session)
{
    netwire::Writer w;
    w.Raw(netwire::ANSWER_TAG, 4);
    w.U32(NET_ENUM_VERSION);
    netwire::WriteSession(w, session);
    // bytes is a member rather than a local variable, so without the move the return would copy
    // it.
    return std::move(w.bytes);
}

bool net_ReadSessionAnswer(const uint8_t* data, size_t size, NetSessionDesc& out)
{
    netwire::Reader r{data, size};
    char tag[4];
    NetSessionDesc s;
    // The tag is compared only after Take has filled it, and bytes left over after the record make
    // the answer invalid.
    if (!r.Take(tag, 4) || std::memcmp(tag, netwire::ANSWER_TAG, 4) != 0 || r.U32() != NET_ENUM_VERSION ||
        !netwire::ReadSession(r, s) || r.left != 0)
        return false;
    out = std::move(s);
    return true;
}
