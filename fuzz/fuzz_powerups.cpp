// A power-up placement file and, after the first "----" line, a run of replay records and network
// notices for the power-ups it placed. Each record is a length byte (its low five bits, at most 16;
// its top bit plays it backwards) and that many bytes; a record of 16 bytes also goes in as a notice
// (type, x, y, z). Whatever the input held, every placed power-up must have a type of the table, a
// position that is a number and the fixed respawn delay, and no more power-ups than records.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Core/game/GameLevel.h"
#include "fuzz/FuzzCommon.h"
#include "gamedata/PlayerInfo.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TLex.h"
#include "rules/PowerupManager.h"

namespace
{
float FloatAt(const uint8_t* p)
{
    const uint32_t bits = le_ReadU32(p);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)fuzz::Assets::Get();
    std::string placements, records;
    fuzz::SplitTwo(data, size, placements, records);
    PowerupManager manager{PowerupManager::EmptyTag{}};
    fuzz::Refusable([&] {
        const TBuffer text(placements.data(), int32_t(placements.size()));
        TLex lex(text);
        manager.ReadPlacements(lex, "fuzz_powerups.txt");
    });
    // Six tokens a record, and a record cannot be shorter than six characters.
    if (size_t(manager.Placed().Count()) * 6 > placements.size() + 6)
        fuzz::Broken("more power-ups than records");

    PlayerInfo remote;
    remote.m_PlayerFlag = 1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(records.data());
    size_t at = 0;
    while (at < records.size())
    {
        const uint8_t head = bytes[at++];
        const size_t length = std::min<size_t>(head & 0x1F, 16);
        if (at + length > records.size())
            break;
        manager.OnReplayEvent(manager.GetReplayChannel(), uint32_t(length), bytes + at, (head & 0x80) != 0);
        if (length == 16)
            manager.PlayerGotPowerup(&remote, int32_t(le_ReadU32(bytes + at)), FloatAt(bytes + at + 4),
                                     FloatAt(bytes + at + 8), FloatAt(bytes + at + 12));
        at += length;
        manager.Update(0.04f, false, false, false, false, &remote);
    }

    for (void* item : manager.Placed())
    {
        const auto* placed = static_cast<const PlacedPowerup*>(item);
        if (!PowerupTypeValid(placed->type))
            fuzz::Broken("a power-up of a type outside the table");
        if (!std::isfinite(placed->position.x + placed->position.y + placed->position.z))
            fuzz::Broken("a power-up at a position that is not a number");
        if (placed->respawnDelay != POWERUP_RESPAWN_DELAY)
            fuzz::Broken("a power-up without the fixed respawn delay");
        if (placed->bVisible > 1)
            fuzz::Broken("a visibility that is neither on nor off");
    }
    return 0;
}
