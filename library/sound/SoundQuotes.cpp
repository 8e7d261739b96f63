// Quote sets: a description in "Quotes.txt" gives a range of numbered recordings (one range, or one
// for male and one for female voices); a load draws the wanted number of distinct files at random
// and enters them as one variation group per voice.
#include <cstring>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/sound/SoundInternal.h"
#include "library/sound/SoundSample.h"
#include "platform/sys/SysFile.h"

namespace
{
// One parsed entry. The second range stays 0 to 0 unless twoSets is nonzero; a nonzero
// stopDuplicates keeps the second set from reusing numbers drawn for the first.
struct QuoteEntry
{
    TString base;
    TSoundEntryFields fields;
    int32_t stopDuplicates = 0;
    int32_t twoSets = 0;
    int32_t lo = 0, hi = 0, lo2 = 0, hi2 = 0;
};

// Scans the text for the quote type and reads the values behind it into e. Answers false without a
// log line when the text or the type is missing, and with one when a value cannot be read.
bool FindEntry(const char* quoteType, QuoteEntry& e)
{
    TBuffer text;
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet("Quotes.txt", text))
        return false;
    TLex lex(text);
    // Case is ignored, and the first word token that matches is taken as the start of the entry.
    while (lex.TokenType() != TLEX_END && !(lex.TokenType() == TLEX_WORD && sys_CompareNoCase(lex.Token(), quoteType) == 0))
        lex.NextToken();
    if (lex.TokenType() == TLEX_END)
        return false;
    lex.NextToken();
    TSoundEntryFields& f = e.fields;
    int32_t variations = 0, flags = 0;
    // The order of the reads is the order of the values in the text. The chain stops at the first
    // failure, and the second range is expected only when twoSets is nonzero.
    const bool ok =
        sound_ReadWord(lex, e.base) && sound_ReadInt(lex, f.loopStart) && sound_ReadInt(lex, f.loopEnd) &&
        sound_ReadInt(lex, f.loopCount) && sound_ReadInt(lex, f.retriggerMs) && sound_ReadInt(lex, f.defaultRate) &&
        sound_ReadInt(lex, f.rateFullPitch) && sound_ReadInt(lex, f.rateZeroPitch) &&
        sound_ReadInt(lex, f.volumeBase) && sound_ReadInt(lex, f.volumeTop) && sound_ReadReal(lex, f.minDistance) &&
        sound_ReadReal(lex, f.maxDistance) && sound_ReadInt(lex, variations) && sound_ReadInt(lex, f.maxInstances) &&
        sound_ReadInt(lex, flags) && sound_ReadInt(lex, e.stopDuplicates) && sound_ReadInt(lex, e.twoSets) &&
        sound_ReadInt(lex, e.lo) && sound_ReadInt(lex, e.hi) &&
        (!e.twoSets || (sound_ReadInt(lex, e.lo2) && sound_ReadInt(lex, e.hi2)));
    if (!ok)
    {
        dbg_Printf("Quotes.txt: bad entry for %s at line %d\n", quoteType, int(lex.Line()));
        return false;
    }
    f.groupSize = sound_GroupSize(variations);
    f.flags = uint32_t(flags);
    return true;
}

bool Contains(const int32_t* numbers, int32_t from, int32_t to, int32_t d)
{
    for (int32_t i = from; i < to; ++i)
        if (numbers[i] == d)
            return true;
    return false;
}

// Draws numbers[k] for k in [from, to) from lo..hi, avoiding numbers[avoidFrom, k); after
// maxDraws tries the last draw stands.
void Draw(int32_t* numbers, int32_t from, int32_t to, int32_t avoidFrom, int32_t lo, int32_t hi, int32_t maxDraws)
{
    // Both ends belong to the range, so 1 to 10 counts 10 numbers; 64 bits keep a wide range from
    // overflowing.
    const int64_t count = int64_t(hi) - lo + 1;
    for (int32_t k = from; k < to; ++k)
    {
        int32_t d = lo;
        for (int32_t tries = 0; tries < maxDraws; ++tries)
        {
            // Scales the random value down to 0..count-1. With lo 5 and count 10, a value halfway
            // through the generator's range gives 5 + 5 = 10. The product is formed in 64 bits
            // before the division.
            d = lo + int32_t(int64_t(rnd_Rand()) * count / (RND_MAX + 1));
            if (!Contains(numbers, avoidFrom, k, d))
                break;
        }
        numbers[k] = d;
    }
}
}  // namespace

// Enters n recordings per voice for the type, under the type's name for one set or with "M_" or
// "F_" in front for two. False for a bad argument, a missing or broken entry, ranges too narrow,
// or a sample that could not be added.
bool Sound_LoadQuotes(const char* quoteType, int32_t n)
{
    if (!quoteType || !quoteType[0] || n > SOUND_MAX_QUOTE_VARIATIONS || n < 1)
        return false;
    QuoteEntry e;
    if (!FindEntry(quoteType, e))
        return false;

    // Spans, not counts of numbers, decide whether a set can give n files.
    const int64_t span1 = int64_t(e.hi) - e.lo;
    const int64_t span2 = int64_t(e.hi2) - e.lo2;
    // The range 1 to 5 has span 4, so it serves n up to 4. When duplicates are barred across the
    // sets, the two spans together must also reach 2n.
    if (span1 < n || (e.twoSets && span2 < n) || (e.twoSets && e.stopDuplicates && span1 + span2 < 2 * n))
        return false;

    // With two sets the narrower one is drawn first.
    const bool secondFirst = e.twoSets && span2 < span1;
    // Ranges and letters swap together, so the first range stays with M and the second with F.
    // With M at 1 to 40 and F at 1 to 20, F is drawn first and fills slots 0 to n-1.
    const int32_t loA = secondFirst ? e.lo2 : e.lo, hiA = secondFirst ? e.hi2 : e.hi;
    const int32_t loB = secondFirst ? e.lo : e.lo2, hiB = secondFirst ? e.hi : e.hi2;
    const char letterA = secondFirst ? 'F' : 'M';
    const char letterB = secondFirst ? 'M' : 'F';

    int32_t numbers[2 * SOUND_MAX_QUOTE_VARIATIONS];
    Draw(numbers, 0, n, 0, loA, hiA, 10 * n);
    const int32_t total = e.twoSets ? 2 * n : n;
    // Avoiding from slot 0 bars the first set's numbers as well; avoiding from n bars just those
    // already drawn for this set.
    if (e.twoSets)
        Draw(numbers, n, total, e.stopDuplicates ? 0 : n, loB, hiB, 20 * n);

    for (int32_t k = 0; k < total; ++k)
    {
        const bool firstSet = k < n;
        const char letter = firstSet ? letterA : letterB;
        const TString file = e.twoSets ? TString::Format("%c_%s%02d.wav", letter, e.base.c_str(), int(numbers[k]))
                                       : TString::Format("%s%02d.wav", e.base.c_str(), int(numbers[k]));
        const TString name = e.twoSets ? TString::Format("%c_%s", letter, quoteType) : TString(quoteType);
        TSoundEntryFields fields = e.fields;
        // Slot n is reached only with two sets, where it opens the second group. The head alone
        // gets the group size n and the random flag; the rest keep the entry's own fields.
        const bool head = k == 0 || k == n;
        if (head)
        {
            fields.groupSize = n;
            fields.flags |= SOUNDFLAG_RANDOM_VARIATION;
        }
        // A failure part way does not take back the samples already added, and sound_CutGroups
        // runs on this exit as on the normal one.
        if (!sound_AddSample(file.c_str(), name.c_str(), fields, "Quotes.txt",
                             "Exceeded maximum number of samples while processing 'DriverQuotes.txt'\n"))
        {
            sound_CutGroups();
            return false;
        }
    }
    sound_CutGroups();
    return true;
}
