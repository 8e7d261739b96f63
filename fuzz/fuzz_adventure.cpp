// The console adventure fed typed lines: whatever is typed, the player stays on the grid with hit
// points within their maximum, every slot holds an object or nothing, the characters stay on the
// grid or gone, and a turn's transcript never passes its 4096 bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Core/game/Adventure.h"
#include "Core/game/AdventureData.h"
#include "library/console/TConsole.h"

namespace
{
void Check()
{
    const AdventureState& s = Adventure_State();
    if (s.player.room < 0 || s.player.room >= ADV_ROOM_COUNT)
        std::abort();
    if (s.player.hitPoints < 0 || s.player.hitPoints > s.player.maxHitPoints)
        std::abort();
    if (s.player.vehicle < -1 || s.player.vehicle >= ADV_VEHICLE_COUNT || s.player.armourLeft < 0)
        std::abort();
    for (int32_t slot : s.player.inventory)
        if (slot < 0 || slot >= ADV_OBJECT_COUNT)
            std::abort();
    for (const AdvRoom& room : s.rooms)
        for (int32_t slot : room.objects)
            if (slot < 0 || slot >= ADV_OBJECT_COUNT)
                std::abort();
    for (int32_t i = 0; i < s.characterCount; ++i)
    {
        const AdvCharacter& c = s.characters[i];
        if (c.room < -1 || c.room >= ADV_ROOM_COUNT || c.hitPoints < 0 || c.hitPoints > c.maxHitPoints)
            std::abort();
    }
    for (const AdvVehicle& v : s.vehicles)
        if (v.armour < 0)
            std::abort();
    if (s.transcriptLength < 0 || s.transcriptLength > ADV_TRANSCRIPT_SIZE)
        std::abort();
    if (s.mode != ADV_MODE_PLAYING && s.mode != ADV_MODE_ASKING)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TConsole console{nullptr, nullptr, nullptr};
    TConsole* keep = g_pConsole;
    g_pConsole = &console;
    Adventure_SetSeed(1);
    Adventure_Start();
    Check();
    size_t at = 0;
    while (at < size)
    {
        size_t end = at;
        while (end < size && data[end] != '\n')
            ++end;
        // The console's line has no zero inside it.
        std::string line;
        for (size_t i = at; i < end; ++i)
            if (data[i] != 0)
                line += char(data[i]);
        at = end + 1;
        line.resize(line.size() + 16, '\0');
        if (!Adventure_Input(line.data(), int32_t(line.size())))
            Adventure_Start();
        Check();
    }
    g_pConsole = keep;
    Adventure_SetSeed(0);
    return 0;
}
