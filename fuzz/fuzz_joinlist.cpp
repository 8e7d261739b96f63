// Session records from enumeration answers into the join screen's lines: the first nine bytes give
// the counts and the first user word, the rest is the name a remote server chose. Whatever the
// name, the shown part stays within the name buffer, the line stays bounded, and only a session
// that announces our version can be chosen.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Network/NetManager.h"
#include "fuzz/FuzzCommon.h"
#include "frontend/MenuJoinGame.h"
#include "platform/net/Net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    NetSessionDesc session;
    std::memcpy(&session.currentPlayers, data, 4);
    std::memcpy(&session.maxPlayers, data + 4, 4);
    session.user[0] = data[8];
    session.name.assign(reinterpret_cast<const char*>(data + 9), size - 9);

    const JoinGameLine line = MenuJoinGame::FormatSessionLine(session, 3, "Players", "Version", "Can't join");
    if (line.text.empty() || line.text[0] != '\'')
        fuzz::Broken("a line without its quoted name");
    const size_t close = line.text.find('\'', 1);
    // The shown name ends at the first NUL or at the tag, within the buffer's 127 characters.
    if (close == std::string::npos || close - 1 >= size_t(JOINGAME_NAME_SIZE))
        fuzz::Broken("the shown name is past the name buffer");
    if (line.text.size() > size_t(JOINGAME_NAME_SIZE) + 200)
        fuzz::Broken("a line past its bound");
    if (line.user != -1 && line.user != 3)
        fuzz::Broken("a user value that is neither the index nor -1");
    if (line.user == 3)
    {
        char name[JOINGAME_NAME_SIZE];
        std::snprintf(name, sizeof name, "%s", session.name.c_str());
        int32_t major = 0, minor = 0;
        if (!net_ReadSessionVersion(name, major, minor) || major != NET_VERSION_MAJOR || minor != NET_VERSION_MINOR)
            fuzz::Broken("a session of another version can be chosen");
    }
    return 0;
}
