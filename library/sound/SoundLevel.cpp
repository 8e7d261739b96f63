// A level's sounds, from the descriptor its track names: the extension sample list, the quotes, the
// ambient sounds and the random effects.
#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/sound/SoundInternal.h"
#include "library/sound/SoundSample.h"

namespace
{
// Reads a level's descriptor from front to back and hands ambients and random effects on through
// g_SoundSampleHooks. The order matters: the extension list is loaded before any name is looked
// up, so that its samples can be found. A malformed entry is logged and ends the load with false,
// while everything taken up to that point stays.
constexpr int32_t MAX_LEVEL_ENTRIES = 29;
constexpr int32_t MAX_RANDOM_EFFECTS_KEPT = 15;

bool Fail(const char* descriptor, const char* what, int32_t line)
{
    dbg_Printf("Level sounds %s: %s at line %d\n", descriptor, what, int(line));
    return false;
}
}  // namespace

bool Sound_LoadLevelSounds(const char* descriptor, bool quotesWanted)
{
    const TSoundSampleHooks& h = g_SoundSampleHooks;
    if (h.pfnSoundIsOff && h.pfnSoundIsOff())
        return true;
    if (!descriptor || !descriptor[0])
        return true;
    // Dropping comes after the early returns, so with sound off or no descriptor the samples of
    // the level before stay loaded.
    Sound_DropLevelSamples();
    TBuffer text;
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(descriptor, text))
    {
        dbg_Printf("Level sounds %s not found\n", descriptor);
        return false;
    }

    TLex lex(text);
    TString list, quoteType;
    if (!sound_ReadWord(lex, list))
        return Fail(descriptor, "no extension list", lex.Line());
    if (!Sound_LoadSampleList(list.c_str()))
        return false;
    if (!sound_ReadWord(lex, quoteType))
        return Fail(descriptor, "no quote type", lex.Line());
    if (quotesWanted)
    {
        // A quote set that cannot be made loads nothing; the level goes on without it.
        Sound_LoadQuotes("EXCLAIM", 10);
        Sound_LoadQuotes("DRV_NORMAL", 8);
        Sound_LoadQuotes(quoteType.c_str(), 6);
    }

    int32_t ambients;
    if (!sound_ReadInt(lex, ambients) || ambients < 0 || ambients > MAX_LEVEL_ENTRIES)
        return Fail(descriptor, "bad ambient count", lex.Line());
    for (int32_t i = 0; i < ambients; ++i)
    {
        TString name;
        int32_t x, y, z;
        if (!sound_ReadWord(lex, name) || !sound_ReadInt(lex, x) || !sound_ReadInt(lex, y) || !sound_ReadInt(lex, z))
            return Fail(descriptor, "bad ambient entry", lex.Line());
        // An unknown name is passed on as -1 and does not fail the load; only a refusal by the
        // table does.
        if (h.pfnAddAmbient && !h.pfnAddAmbient(Sound_FindSample(name.c_str()), x, y, z))
            return Fail(descriptor, "ambient table full", lex.Line());
    }

    // The random-effect section is optional, and is left unread when no list exists to take it.
    if (lex.TokenType() == TLEX_END || !h.pfnRandomEffectsExist || !h.pfnRandomEffectsExist())
        return true;
    int32_t effects;
    if (!sound_ReadInt(lex, effects) || effects < 0 || effects > MAX_LEVEL_ENTRIES)
        return Fail(descriptor, "bad random effect count", lex.Line());
    if (h.pfnClearRandomEffects)
        h.pfnClearRandomEffects();
    for (int32_t i = 0; i < effects; ++i)
    {
        TString name;
        if (!sound_ReadWord(lex, name))
            return Fail(descriptor, "bad random effect", lex.Line());
        // Names past the fifteenth are still read and checked: of 20 names the last five are
        // parsed and then ignored.
        if (i < MAX_RANDOM_EFFECTS_KEPT && h.pfnAddRandomEffect)
            h.pfnAddRandomEffect(Sound_FindSample(name.c_str()));
    }
    return true;
}
