// The rotation script: any bytes either are read into games or stop at a bad word (keeping the games
// before it) or at the tokenizer's fatal error. Every game read has a known type, its numbers within
// the screens' ranges and at most one way of choosing cars; the walk through the games comes back to
// the first after as many steps as there are games.
#include <cstddef>
#include <cstdint>

#include "Network/GameScript.h"
#include "fuzz/FuzzCommon.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dbg_SetMessageBoxesSuppressed(true);
    if (size > 1 << 16)
        return 0;
    GameScript script{GameScript::Empty{}};
    fuzz::Refusable([&] {
        TLex lex(TBuffer(data, int32_t(size)));
        script.Parse(lex);
    });
    const int32_t count = script.GetCount();
    // A game takes at least its type word and END.
    if (int64_t(count) * 2 > int64_t(size))
        fuzz::Broken("more games than the text can hold");
    for (int32_t i = 0; i < count; ++i)
    {
        const GameScriptEntry* game = script.GetGame(i);
        if (game == nullptr)
            fuzz::Broken("a counted game missing");
        if (game->m_iGameType < 0 || game->m_iGameType > 5)
            fuzz::Broken("a game of no type");
        if (game->m_iLaps < GAMESCRIPT_LAPS_MIN || game->m_iLaps > GAMESCRIPT_LAPS_MAX ||
            game->m_iTimeLimit < GAMESCRIPT_TIME_LIMIT_MIN || game->m_iTimeLimit > GAMESCRIPT_TIME_LIMIT_MAX ||
            game->m_iWastedLimit < GAMESCRIPT_WASTED_LIMIT_MIN || game->m_iWastedLimit > GAMESCRIPT_WASTED_LIMIT_MAX)
            fuzz::Broken("a number outside its range");
        const int ways = int(game->m_bServerSetCar) + int(game->m_bRandomFastCars) + int(game->m_bRandomNoveltyCars) +
                         int(game->m_bRandomAnyCar);
        if (ways > 1)
            fuzz::Broken("two ways of choosing cars");
        // Without a database or a manager there is nothing to write to.
        game->Apply();
    }
    if (script.GetGame(count) != nullptr)
        fuzz::Broken("a game past the count");
    for (int32_t i = 0; i < count; ++i)
        script.NextGame();
    if (script.GetCurrentIndex() != 0)
        fuzz::Broken("the walk did not come round");
    return 0;
}
