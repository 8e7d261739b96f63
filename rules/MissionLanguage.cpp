// The script language: keyword tables, operand readers and the option file.
#include "rules/Mission.h"

#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "Core/game/GameLevel.h"
#include "ai/PedManager.h"
#include "gamedata/GameDataSettings.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/props/AnimatedPropList.h"

namespace
{
// The command table keeps 69 ahead of 68; lookup is by text, so the order only matters to a reader.
const MissionKeyword kCommands[] = {
    {"", 0},
    {"CREATE_DINGABLE", Mission::TOKEN_CREATE_DINGABLE},
    {"CREATE_STATIC", Mission::TOKEN_CREATE_STATIC},
    {"CREATE_SV", Mission::TOKEN_CREATE_SV},
    {"SET_CAR", Mission::TOKEN_SET_CAR},
    {"CREATE_OPPONENT", Mission::TOKEN_CREATE_OPPONENT},
    {"CREATE_OPPONENT_ADD", Mission::TOKEN_CREATE_OPPONENT_ADD},
    {"CREATE_NUCLEAR_EXPLOSION", Mission::TOKEN_CREATE_NUCLEAR_EXPLOSION},
    {"CREATE_EFFECT", Mission::TOKEN_CREATE_EFFECT},
    {"CREATE_FIREBALL", Mission::TOKEN_CREATE_FIREBALL},
    {"CREATE_SPARKS", Mission::TOKEN_CREATE_SPARKS},
    {"CREATE_POWERUP", Mission::TOKEN_CREATE_POWERUP},
    {"MARK_POWERUP", Mission::TOKEN_MARK_POWERUP},
    {"CREATE_FOLLOWER", Mission::TOKEN_CREATE_FOLLOWER},
    {"CREATE_PEDS", Mission::TOKEN_CREATE_PEDS},
    {"REMOVE_STATIC", Mission::TOKEN_REMOVE_STATIC},
    {"REMOVE_SV", Mission::TOKEN_REMOVE_SV},
    {"REMOVE_FOLLOWER", Mission::TOKEN_REMOVE_FOLLOWER},
    {"REMOVE_DINGABLE", Mission::TOKEN_REMOVE_DINGABLE},
    {"REMOVE_USABLE_POWERUP", Mission::TOKEN_REMOVE_USABLE_POWERUP},
    {"TEST_LAST_FORCE", Mission::TOKEN_TEST_LAST_FORCE},
    {"TEST_LAST_FORCE_FOLLOWER", Mission::TOKEN_TEST_LAST_FORCE_FOLLOWER},
    {"TEST_TIMER", Mission::TOKEN_TEST_TIMER},
    {"TEST_GAME_TIME", Mission::TOKEN_TEST_GAME_TIME},
    {"TEST_OPPONENT_STATUS", Mission::TOKEN_TEST_OPPONENT_STATUS},
    {"TEST_DINGABLE_STATUS", Mission::TOKEN_TEST_DINGABLE_STATUS},
    {"TEST_USABLE_POWERUP_COUNT", Mission::TOKEN_TEST_USABLE_POWERUP_COUNT},
    {"TEST_USE_POWERUP", Mission::TOKEN_TEST_USE_POWERUP},
    {"TEST_OBJECT", Mission::TOKEN_TEST_OBJECT},
    {"TEST_PROP_STATUS", Mission::TOKEN_TEST_PROP_STATUS},
    {"TEST_INGAME_STATE", Mission::TOKEN_TEST_INGAME_STATE},
    {"JUMP", Mission::TOKEN_JUMP},
    {"TEST_PROXIMITY", Mission::TOKEN_TEST_PROXIMITY},
    {"TEST_LEVEL_NAME", Mission::TOKEN_TEST_LEVEL_NAME},
    {"TEST_VAR", Mission::TOKEN_TEST_VAR},
    {"TEST_PED_COUNT", Mission::TOKEN_TEST_PED_COUNT},
    {"TEST_PED_COUNT_SV", Mission::TOKEN_TEST_PED_COUNT_SV},
    {"SET_MISSION_SUCCESS", Mission::TOKEN_SET_MISSION_SUCCESS},
    {"SET_MISSION_FAIL", Mission::TOKEN_SET_MISSION_FAIL},
    {"SET_MISSION_STOP", Mission::TOKEN_SET_MISSION_STOP},
    {"SET_PROP_STATUS", Mission::TOKEN_SET_PROP_STATUS},
    {"SET_PROP_PAUSE", Mission::TOKEN_SET_PROP_PAUSE},
    {"SET_OPPONENT_STATUS", Mission::TOKEN_SET_OPPONENT_STATUS},
    {"SET_CAMERA", Mission::TOKEN_SET_CAMERA},
    {"SET_OBJECTIVE_CAMERA", Mission::TOKEN_SET_OBJECTIVE_CAMERA},
    {"SET_VAR", Mission::TOKEN_SET_VAR},
    {"SET_GLOBAL", Mission::TOKEN_SET_GLOBAL},
    {"SET_VECTOR", Mission::TOKEN_SET_VECTOR},
    {"SET_DAMAGE_OWNER", Mission::TOKEN_SET_DAMAGE_OWNER},
    {"LOAD_VECTORS", Mission::TOKEN_LOAD_VECTORS},
    {"SET_TIMER", Mission::TOKEN_SET_TIMER},
    {"SET_GAME_TIME", Mission::TOKEN_SET_GAME_TIME},
    {"AWARD_CREDITS", Mission::TOKEN_AWARD_CREDITS},
    {"AWARD_TIME", Mission::TOKEN_AWARD_TIME},
    {"SET_REPAIR", Mission::TOKEN_SET_REPAIR},
    {"SET_RESPAWN", Mission::TOKEN_SET_RESPAWN},
    {"SET_HANDBRAKE", Mission::TOKEN_SET_HANDBRAKE},
    {"CAMERA_SAVE", Mission::TOKEN_CAMERA_SAVE},
    {"CAMERA_RESTORE", Mission::TOKEN_CAMERA_RESTORE},
    {"MISSION_TEXT", Mission::TOKEN_MISSION_TEXT},
    {"MISSION_MESSAGE", Mission::TOKEN_MISSION_MESSAGE},
    {"IF", Mission::TOKEN_IF},
    {"ELSE", Mission::TOKEN_ELSE},
    {"ENDIF", Mission::TOKEN_ENDIF},
    {"GOTO", Mission::TOKEN_GOTO},
    {"WAITVBL", Mission::TOKEN_WAITVBL},
    {"RETURN", Mission::TOKEN_RETURN},
    {"LOAD_FILE", Mission::TOKEN_LOAD_FILE},
    {"SET_MISSION_STATS", Mission::TOKEN_SET_MISSION_STATS},
    {"SET_STRING", Mission::TOKEN_SET_STRING},
};

// The words CreateEffect accepts as its first operand. As in each table here, the empty pair must
// stay in front, because the lookup starts at the second entry and would otherwise skip a real
// word.
const MissionKeyword kEffectKinds[] = {
    {"", 0},
    {"EFF_FIREBALL", Mission::EFF_FIREBALL},
    {"EFF_SMOKE", Mission::EFF_SMOKE},
    {"EFF_SPARKS", Mission::EFF_SPARKS},
    {"EFF_BOMB", Mission::EFF_BOMB},
    {"EFF_SFX", Mission::EFF_SFX},
    {"EFF_NUKE_CONTROL", Mission::EFF_NUKE_CONTROL},
    {"EFF_ARROW", Mission::EFF_ARROW},
};

// The words between an effect's kind and its CREATE_END. A new option needs an entry here and a
// case in CreateEffect, or it is reported as unknown.
const MissionKeyword kEffectOptions[] = {
    {"", 0},
    {"OPT_POS", Mission::OPT_POS},
    {"OPT_VEL", Mission::OPT_VEL},
    {"OPT_COLOUR", Mission::OPT_COLOUR},
    {"OPT_SIZE", Mission::OPT_SIZE},
    {"OPT_TIME", Mission::OPT_TIME},
    {"OPT_NAME", Mission::OPT_NAME},
    {"CREATE_END", Mission::CREATE_END},
};

// Words that select what an object test looks at. They are kept apart from the command table, so
// they are not recognised as commands.
const MissionKeyword kObjectTests[] = {
    {"", 0},
    {"TEST_NAME", Mission::TEST_NAME},
    {"TEST_STATUS", Mission::TEST_STATUS},
    {"TEST_SV", Mission::TEST_SV},
    {"TEST_CARSWAPPER", Mission::TEST_CARSWAPPER},
};

// The six comparison words of a conditional jump.
const MissionKeyword kJumpConditions[] = {
    {"", 0},
    {"JMP_GT", Mission::JMP_GT},
    {"JMP_GE", Mission::JMP_GE},
    {"JMP_EQ", Mission::JMP_EQ},
    {"JMP_LE", Mission::JMP_LE},
    {"JMP_LT", Mission::JMP_LT},
    {"JMP_NE", Mission::JMP_NE},
};

// Items of SET_STRING. The first three append a value or text, TOKEN_CLEAR drops what has been
// gathered so far, and TOKEN_END closes the list.
const MissionKeyword kTextItems[] = {
    {"", 0},
    {"TOKEN_INTEGER", Mission::TOKEN_INTEGER},
    {"TOKEN_FLOAT", Mission::TOKEN_FLOAT},
    {"TOKEN_STRING", Mission::TOKEN_STRING},
    {"TOKEN_CLEAR", Mission::TOKEN_CLEAR},
    {"TOKEN_END", Mission::TOKEN_END},
};

// Words that can open a position. A new word that takes operands also needs a case in
// GetPosition's switch; otherwise its operands stay in the reader and are taken for whatever comes
// next.
const MissionKeyword kPositionKinds[] = {
    {"", 0},
    {"CARPOS", Mission::CARPOS},
    {"CARPOSOFFSET", Mission::CARPOSOFFSET},
    {"CARTRANSFORM", Mission::CARTRANSFORM},
    {"OPPONENTTRANSFORM", Mission::OPPONENTTRANSFORM},
    {"CARIMPULSE", Mission::CARIMPULSE},
    {"CARVELOCITY", Mission::CARVELOCITY},
    {"OPPONENTPOS", Mission::OPPONENTPOS},
    {"OPPONENTVEL", Mission::OPPONENTVEL},
    {"OPPONENTPOSOFFSET", Mission::OPPONENTPOSOFFSET},
    {"FOLLOWERPOS", Mission::FOLLOWERPOS},
    {"FOLLOWERPOSOFFSET", Mission::FOLLOWERPOSOFFSET},
    {"DINGABLE_ANGULAR", Mission::DINGABLE_ANGULAR},
    {"DINGABLEPOS", Mission::DINGABLEPOS},
    {"DINGABLEVELOCITY", Mission::DINGABLEVELOCITY},
    {"DINGABLEANGULARV", Mission::DINGABLEANGULARV},
    {"VECARRAY", Mission::VECARRAY},
    {"VECARRAYOFFSET", Mission::VECARRAYOFFSET},
    {"VECARRAYMINUS", Mission::VECARRAYMINUS},
    {"VECARRAYPRODUCT", Mission::VECARRAYPRODUCT},
    {"VECLIST", Mission::VECLIST},
    {"PROPPOS", Mission::PROPPOS},
    {"PROPPOSTRANSFORM", Mission::PROPPOSTRANSFORM},
    {"VECTOR", Mission::VECTOR},
    {"CLOSESTPEDPOS", Mission::CLOSESTPEDPOS},
};

// Takes the count from the array's type, so it cannot drift from the entries. The empty pair is
// counted too: kObjectTests has four words and a count of 5.
template <size_t N>
constexpr MissionKeywordTable MakeTable(const MissionKeyword (&entries)[N])
{
    return MissionKeywordTable{entries, int32_t(N)};
}
}  // namespace

// The tables refer to the arrays above, which have static storage and therefore outlive every
// lookup.
const MissionKeywordTable Mission::s_Commands = MakeTable(kCommands);
const MissionKeywordTable Mission::s_EffectKinds = MakeTable(kEffectKinds);
const MissionKeywordTable Mission::s_EffectOptions = MakeTable(kEffectOptions);
const MissionKeywordTable Mission::s_ObjectTests = MakeTable(kObjectTests);
const MissionKeywordTable Mission::s_JumpConditions = MakeTable(kJumpConditions);
const MissionKeywordTable Mission::s_TextItems = MakeTable(kTextItems);
const MissionKeywordTable Mission::s_PositionKinds = MakeTable(kPositionKinds);

// A linear search that ignores case; with duplicate texts the first entry wins.
int32_t Mission::LookupKeyword(const char* word, const MissionKeywordTable& table)
{
    // A null or empty word gives the same 0 as an unknown one, so callers have a single "no match"
    // value to handle.
    if (!word || !word[0])
        return 0;
    // The empty first pair never matches a word.
    for (int32_t i = 1; i < table.count; ++i)
        if (strcasecmp(word, table.entries[i].text) == 0)
            return table.entries[i].id;
    return 0;
}

namespace
{
// Operand readers accept a bare word and a quoted string alike. Callers that treat the two
// differently, as MISSION_TEXT does, must look at the token before reading it.
bool IsText(const TLex& lex) { return lex.m_iTokenType == TLEX_WORD || lex.m_iTokenType == TLEX_STRING; }

// Values and positions nest through their operands; a script is outside input, so the nesting is
// bounded before it can exhaust the stack.
constexpr int32_t kMaxNesting = 64;
// One counter serves ReadValue and GetPosition together, because they call each other: a vector
// may hold value expressions, and VECMAGNITUDE reads a position. It is shared by all missions and
// has no locking.
int32_t s_iNesting = 0;

// Counts one level for as long as the enclosing call lasts. The destructor takes the level off on
// every return path; copying is forbidden because a copy would take it off twice.
struct NestingGuard
{
    NestingGuard() { ++s_iNesting; }
    ~NestingGuard() { --s_iNesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    // The guard has already counted its own call, so level 64 is still accepted and level 65
    // refused.
    bool TooDeep() const { return s_iNesting > kMaxNesting; }
};

// Truncation toward zero that stays defined for every float.
int32_t TruncateToInt(float v)
{
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    // As a float this limit rounds up to 2147483648. The next lower float is 2147483520, which
    // fits, so whatever passes this test can be cast.
    if (v >= 2147483647.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    // 2.9 gives 2 and -2.9 gives -2.
    return int32_t(v);
}

Vec3 Negated(const Vec3& v) { return Vec3{-v.x, -v.y, -v.z}; }
}  // namespace

// Reads one word or quoted string from the given reader, or from the mission's own when none is
// given. On another kind of token it reports, returns an empty text and leaves the token where it
// stands.
TString Mission::GetString(TLex* lex)
{
    TLex* l = lex ? lex : m_pLex;
    if (!l || !IsText(*l))
    {
        ReportError("GetString(): String or Alpha expected.");
        return TString();
    }
    // The text is copied before the reader moves on, since m_Token belongs to the current token.
    TString s(l->m_Token);
    l->NextToken();
    return s;
}

// The same read for places where a missing text is no error. An empty result can also be an empty
// quoted string, so it does not prove that nothing was read.
TString Mission::GetStringQuiet(TLex* lex)
{
    TLex* l = lex ? lex : m_pLex;
    if (!l || !IsText(*l))
        return TString();
    TString s(l->m_Token);
    l->NextToken();
    return s;
}

// Labels are written with a leading @ where they are defined but named without it in operands: the
// operand START becomes @START. A failed read gives a lone @.
TString Mission::GetLabel(TLex* lex) { return TString("@") + GetString(lex); }

// GetString for a caller's fixed buffer, with success told by the return value. SetString uses it
// to leave its loop at the first token that is not text.
bool Mission::GetWord(MissionWord& out, TLex* lex)
{
    TLex* l = lex ? lex : m_pLex;
    // Cleared first, so a failed read leaves an empty word and not the previous one.
    out.text[0] = '\0';
    if (!l || !IsText(*l))
    {
        ReportError("GetString(): String or Alpha expected.");
        return false;
    }
    // A word longer than the buffer is cut and still terminated.
    std::snprintf(out.text, sizeof(out.text), "%s", l->m_Token);
    l->NextToken();
    return true;
}

// GetLabel for a fixed buffer. After a failure the buffer holds only the @, as GetLabel's result
// would.
bool Mission::GetLabelWord(MissionWord& out, TLex* lex)
{
    TLex* l = lex ? lex : m_pLex;
    out.text[0] = '@';
    out.text[1] = '\0';
    if (!l || !IsText(*l))
    {
        ReportError("GetString(): String or Alpha expected.");
        return false;
    }
    // The @ takes the first place, so one character less is left for the word and its terminator.
    std::snprintf(out.text + 1, sizeof(out.text) - 1, "%s", l->m_Token);
    l->NextToken();
    return true;
}

// --- texts rebuilt while running ---------------------------------------------------------------------

int32_t MissionTextBuffer::Length() const noexcept { return int32_t(std::strlen(text)); }

// Adds text at the end and cuts what does not fit; null adds nothing. The text passes through
// "%s", so percent signs in it are kept as characters.
void MissionTextBuffer::Append(const char* from)
{
    if (from == nullptr)
        return;
    // The buffer must already be terminated. The size passed on is what remains from the old
    // terminator, which the new text overwrites.
    const size_t length = std::strlen(text);
    std::snprintf(text + length, sizeof(text) - length, "%s", from);
}

// Formats straight into the space left, with the same cutting as Append. The format must match its
// arguments, so it should come from code and not from a script.
void MissionTextBuffer::AppendFormat(const char* fmt, ...)
{
    const size_t length = std::strlen(text);
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text + length, sizeof(text) - length, fmt, args);
    va_end(args);
}

// Gives the column, 0 to 2, of a value written once per difficulty; both operand triples and
// option entries use it.
int32_t Mission::DifficultyPick()
{
    // A negative level still picks one of the three entries.
    const int32_t m = g_GameDataSettings.iDifficulty % 3;
    // The remainder keeps the sign of the level: -1 % 3 is -1 and becomes 2, while level 4 gives
    // 1.
    return m < 0 ? m + 3 : m;
}

// Completes a triple whose first number the caller has already read, which lets SET_GAME_TIME and
// AWARD_TIME test that number for ON or OFF before asking for more.
int32_t Mission::GetTripleRest(int32_t first, TLex* lex)
{
    // All three numbers are consumed whatever the difficulty. A braced list is evaluated left to
    // right, so the two reads keep the script's order: 300 240 180 at pick 1 gives 240.
    const int32_t values[3] = {first, GetInt(lex), GetInt(lex)};
    return values[DifficultyPick()];
}

// The fraction is dropped, and a failed read arrives as GetFloat's -1.
int32_t Mission::GetInt(TLex* lex) { return TruncateToInt(GetFloat(lex)); }

// Returns -1 both without a reader and when ReadValue fails. A script may also write -1, so the
// value alone does not tell a failure.
float Mission::GetFloat(TLex* lex)
{
    TLex* l = lex ? lex : m_pLex;
    if (!l)
        return -1.0f;
    float value = 0.0f;
    return ReadValue(*l, value) ? value : -1.0f;
}

// Reads one value: a number, or a keyword followed by its operands, which are values themselves
// and read by recursion. VARARRAYPLUS 3 VARARRAY 4 adds variables 3 and 4. The result is written
// only when true is returned.
bool Mission::ReadValue(TLex& lex, float& out)
{
    NestingGuard guard;
    // Refused before any token is consumed.
    if (guard.TooDeep())
    {
        ReportError("GetFloat(): Expression nested too deeply.");
        return false;
    }
    if (lex.m_iTokenType == TLEX_INTEGER)
    {
        out = float(TLex::ConvertInt(lex.m_Token));
        lex.NextToken();
        return true;
    }
    if (lex.m_iTokenType == TLEX_REAL)
    {
        out = float(TLex::ConvertReal(lex.m_Token));
        lex.NextToken();
        return true;
    }
    if (lex.m_iTokenType != TLEX_WORD)
    {
        // Neither a number nor a word: left where it stands.
        ReportError("GetFloat(): Variable expected in Script.");
        return false;
    }

    // Value keywords are matched with their case, unlike command words.
    const TString word(lex.m_Token);
    // The word is consumed before it is recognised, so after an unknown keyword the reader stands
    // behind it, unlike after a token that is not a word.
    lex.NextToken();
    auto is = [&word](const char* keyword) { return std::strcmp(word.c_str(), keyword) == 0; };

    // An index operand: read as a value, truncated; true when it names one of the 100 slots.
    auto readIndex = [this, &lex](int32_t& index) {
        // Only reads and truncates; the range is tested by each caller, which has its own message.
        // The index may be an expression: VARARRAY VARARRAY 2 reads the slot whose number is held
        // in variable 2.
        float v = 0.0f;
        if (!ReadValue(lex, v))
            return false;
        index = TruncateToInt(v);
        return true;
    };

    // The plain form takes an index; the four arithmetic forms take an index and a second value.
    if (is("VARARRAY") || is("VARARRAYPLUS") || is("VARARRAYMINUS") || is("VARARRAYMULTIPLY") ||
        is("VARARRAYDIVIDE"))
    {
        int32_t i = 0;
        if (!readIndex(i))
            return false;
        if (i < 0 || i >= kSlots)
        {
            ReportError("GetFloat(): VARARRAY index out of range.");
            return false;
        }
        const float v = m_fVarArray[i];
        if (is("VARARRAY"))
        {
            out = v;
            return true;
        }
        // The second operand takes everything nested in it, so chains group to the right. With
        // variable 1 at 10 and variable 2 at 4, VARARRAYMINUS 1 VARARRAYMINUS 2 3 is 10 - (4 - 3)
        // = 9.
        float x = 0.0f;
        if (!ReadValue(lex, x))
            return false;
        // The forms left after these tests end in division, where a zero divisor gives 0 instead
        // of an infinity or NaN.
        if (is("VARARRAYPLUS"))
            out = v + x;
        else if (is("VARARRAYMINUS"))
            out = v - x;
        else if (is("VARARRAYMULTIPLY"))
            out = v * x;
        else
            out = x == 0.0f ? 0.0f : v / x;
        return true;
    }
    if (is("RANDOM"))
    {
        float fa = 0.0f;
        float fb = 0.0f;
        if (!ReadValue(lex, fa) || !ReadValue(lex, fb))
            return false;
        // Held in 64 bits so that the size of the range cannot overflow: the full int32_t range
        // has 4294967296 values.
        int64_t a = TruncateToInt(fa);
        int64_t b = TruncateToInt(fb);
        if (b < a)
        {
            // The range would divide by zero or by a negative number: take it the right way round.
            std::swap(a, b);
            ReportError("GetFloat(): RANDOM upper bound below lower bound.");
        }
        // Both bounds can be drawn. RANDOM 5 8 has four values, so a draw of 10 gives 5 + 10 % 4 =
        // 7.
        out = float(a + int64_t(rnd_Rand()) % (b - a + 1));
        return true;
    }
    // The globals are a static table shared by every Mission object, while VARARRAY reads the
    // mission's own.
    if (is("GLOBALVAR"))
    {
        int32_t i = 0;
        if (!readIndex(i))
            return false;
        if (i < 0 || i >= kSlots)
        {
            ReportError("GetFloat(): GLOBALVAR index out of range.");
            return false;
        }
        out = s_fGlobalVars[i];
        return true;
    }
    // ON and OFF yield fixed marker values. They have to pass through unchanged, because ReadOff
    // compares for exact equality.
    if (is("OFF"))
    {
        out = kOff;
        return true;
    }
    if (is("ON"))
    {
        out = kOn;
        return true;
    }
    // The length of any position: VECMAGNITUDE 3 4 0 gives 5.
    if (is("VECMAGNITUDE"))
    {
        const Vec3 v = GetPosition(m_PosRefs[POSREF_A], &lex);
        out = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return true;
    }
    // The first vector in the script goes to POSREF_B and the second to POSREF_A. The product does
    // not depend on the order: 1 2 3 and 4 5 6 give 32.
    if (is("VECDOT"))
    {
        const Vec3 b = GetPosition(m_PosRefs[POSREF_B], &lex);
        const Vec3 a = GetPosition(m_PosRefs[POSREF_A], &lex);
        out = a.x * b.x + a.y * b.y + a.z * b.z;
        return true;
    }
    // Returns the timer's present value without changing it.
    if (is("TIMER"))
    {
        int32_t i = 0;
        if (!readIndex(i))
            return false;
        if (i < 0 || i >= kSlots)
        {
            ReportError("GetFloat(): TIMER index out of range.");
            return false;
        }
        out = m_fTimers[i];
        return true;
    }
    // Takes no operand; the count is kept by the pedestrian module.
    if (is("PEDCOUNT"))
    {
        out = float(g_PedModule.markedAlive);
        return true;
    }
    // Looks up a named number from the option file, in the column of the current difficulty.
    if (is("OPTVAR"))
    {
        // Tested before the name is read, so in this case the name stays in the reader.
        if (m_Options.count <= 0)
        {
            ReportError(TString::Format("GetFloat(): OPTVAR: No option file available for <%s>.", m_ScriptName.c_str()));
            return false;
        }
        const TString name = GetString(&lex);
        // names[i] and values[i] belong together. Names are compared without case, and of two
        // equal names the first one counts.
        for (int32_t i = 0; i < m_Options.count; ++i)
            if (strcasecmp(m_Options.names[size_t(i)].c_str(), name.c_str()) == 0)
            {
                out = m_Options.values[size_t(i)][size_t(DifficultyPick())];
                return true;
            }
        ReportError(TString::Format("GetFloat(): OPTVAR: Option name <%s> doesnt exist in <%s>.", name.c_str(),
                                    m_ScriptName.c_str()));
        return false;
    }
    ReportError("GetFloat(): Variable expected in Script.");
    return false;
}

// Reads a position in two stages: the words fill ref with a kind, an index and an offset, then
// ResolvePosition turns ref into a vector. The caller keeps ref, so the place can be resolved
// again later without reading the script.
Vec3 Mission::GetPosition(MissionPosRef& ref, TLex* lex)
{
    // Reset before anything can fail, so a missing reader or too deep a nesting never leaves an
    // earlier position in ref.
    ref = MissionPosRef{};
    TLex* l = lex ? lex : m_pLex;
    if (!l)
        return Vec3{0.0f, 0.0f, 0.0f};
    NestingGuard guard;
    if (guard.TooDeep())
    {
        ReportError("GetPosition(): Position nested too deeply.");
        return Vec3{0.0f, 0.0f, 0.0f};
    }

    // Only the first token decides. 10 VARARRAY 2 5 is a plain vector, but one that begins with a
    // value keyword must be written with VECTOR, since a leading word is looked up as a position
    // kind.
    if (l->m_iTokenType != TLEX_WORD)
    {
        // Three plain values: the vector itself.
        ref.offset.x = GetFloat(l);
        ref.offset.y = GetFloat(l);
        ref.offset.z = GetFloat(l);
        // This path returns without ResolvePosition, so base and result are filled in here.
        ref.base = ref.offset;
        ref.result = ref.offset;
        return ref.offset;
    }

    const TString word(l->m_Token);
    l->NextToken();
    // Position words match in any case, unlike value keywords. An unknown word gets kind 0, reads
    // no operands and still goes to ResolvePosition.
    ref.kind = LookupKeyword(word.c_str(), s_PositionKinds);
    ref.index = 0;

    auto readOffset = [this, l, &ref]() {
        // The nested reference is local and only its vector is kept. An offset taken from
        // something that moves is therefore fixed at the moment of reading.
        MissionPosRef nested;
        ref.offset = GetPosition(nested, l);
    };
    auto readProp = [this, l, &ref]() {
        // Stores the prop's place in the list, not a pointer; -1 stands for no list or no prop of
        // that name.
        const TString name = GetString(l);
        ref.index = -1;
        if (TAnimatedPropList* props = kzGame::s_pAnimatedProps)
            if (AnimatedProp* prop = props->FindByName(name))
                for (int32_t i = 0; i < props->GetCount(); ++i)
                    if (props->GetProp(i) == prop)
                    {
                        ref.index = i;
                        break;
                    }
    };

    // Each case must consume exactly the operands of its kind, because the next read begins where
    // this one stops. OPPONENTPOSOFFSET 2 0 5 0 stores index 2 and offset (0, 5, 0).
    switch (ref.kind)
    {
        // There is one player car, so these kinds take an offset and no index.
        case CARPOSOFFSET:
        case CARTRANSFORM:
            readOffset();
            break;
        case OPPONENTPOS:
        case OPPONENTVEL:
        case FOLLOWERPOS:
        case DINGABLE_ANGULAR:
        case DINGABLEPOS:
        case DINGABLEVELOCITY:
        case DINGABLEANGULARV:
        case VECARRAY:
        case VECLIST:
            // The index is stored as read, with no range test at this point.
            ref.index = GetInt(l);
            break;
        case OPPONENTTRANSFORM:
        case OPPONENTPOSOFFSET:
        case FOLLOWERPOSOFFSET:
        case VECARRAYOFFSET:
        case VECARRAYPRODUCT:
            // The index stands before the offset in the script, so these two reads must keep their
            // order.
            ref.index = GetInt(l);
            readOffset();
            break;
        case VECARRAYMINUS:
        {
            ref.index = GetInt(l);
            MissionPosRef nested;
            // The offset is stored already negated: VECARRAYMINUS 4 1 2 3 keeps index 4 and offset
            // (-1, -2, -3).
            ref.offset = Negated(GetPosition(nested, l));
            break;
        }
        case PROPPOS:
            readProp();
            break;
        case PROPPOSTRANSFORM:
            // The prop's name comes first, then the offset.
            readProp();
            readOffset();
            break;
        case VECTOR:
            // The numbers are the offset over a zero base, so every resolution yields them as they are.
            ref.offset.x = GetFloat(l);
            ref.offset.y = GetFloat(l);
            ref.offset.z = GetFloat(l);
            break;
        default:  // CARPOS, CARIMPULSE, CARVELOCITY, CLOSESTPEDPOS, and words outside the table
            break;
    }
    return ResolvePosition(ref);
}

// Derives the option file's name from the script's by replacing .txt with .opt; an empty result
// means that the script can have none.
TString Mission::OptionFileName(const TString& scriptName)
{
    if (scriptName.Length() <= 1)
        return TString();
    const char* text = scriptName.c_str();
    // Finds the first .txt, in lower case only.
    const char* at = std::strstr(text, ".txt");
    if (!at)
        return TString();
    // The 4 skips the length of .txt, and whatever follows it is kept: race.txt gives race.opt,
    // and race.txt2 gives race.opt2.
    const std::string name = std::string(text, size_t(at - text)) + ".opt" + (at + 4);
    return TString(name.c_str());
}

// Goes through the text twice: once to count words, once to read entries of a name and one to
// three values.
void Mission::ReadOptions(TLex& lex)
{
    m_Options = MissionOptions{};

    // One entry per word at most: the count bounds the arrays before anything is read.
    lex.Rewind();
    // Words used inside values are counted as well, so this is an upper bound on the entries and
    // not their exact number.
    int32_t words = 0;
    for (; lex.m_iTokenType != TLEX_END; lex.NextToken())
        if (lex.m_iTokenType == TLEX_WORD)
            ++words;
    m_Options.names.reserve(size_t(words));
    m_Options.values.reserve(size_t(words));

    // The count left the reader at the end of the text, so it has to go back to the start.
    lex.Rewind();
    while (lex.m_iTokenType != TLEX_END && m_Options.count < words)
    {
        if (lex.m_iTokenType != TLEX_WORD)
        {
            // A stray token between entries: go on at the next word.
            lex.NextToken();
            continue;
        }
        TString name = GetString(&lex);
        std::array<float, 3> v{};
        v[0] = GetFloat(&lex);
        // A single value applies to all three difficulties.
        v[1] = v[2] = v[0];
        // A word here is taken as the next entry's name, so a second or third value has to start
        // with a number, not a keyword. "speed 10 20" followed by "lives 3" stores 10, 20, 20 for
        // speed and 3, 3, 3 for lives.
        if (lex.m_iTokenType != TLEX_WORD && lex.m_iTokenType != TLEX_END)
        {
            v[1] = GetFloat(&lex);
            if (lex.m_iTokenType != TLEX_WORD && lex.m_iTokenType != TLEX_END)
                v[2] = GetFloat(&lex);
            else
            {
                // Two values: the next name must not be taken as the third. The hardest difficulty
                // keeps the second value.
                v[2] = v[1];
                dbg_Printf("Mission option file of <%s>: entry <%s> has two values, one or three expected.\n",
                           m_ScriptName.c_str(), name.c_str());
            }
        }
        // Both arrays and the count grow together, which is what lets OPTVAR use one index for
        // name and values.
        m_Options.names.push_back(std::move(name));
        m_Options.values.push_back(v);
        ++m_Options.count;
    }
}

// Returns whether an option file was found and read, not whether it held any entries.
bool Mission::LoadOptions()
{
    // Cleared before the first return, so a script without an option file never sees the previous
    // one's values; OPTVAR then reports that none is available.
    m_Options = MissionOptions{};
    const TString optName = OptionFileName(m_ScriptName);
    if (optName.IsEmpty() || !g_pAssetMgr)
        return false;
    TBuffer text;
    // A missing file is an ordinary case and raises no report here; it matters only if the script
    // uses OPTVAR.
    if (!g_pAssetMgr->TryGet(optName.c_str(), text))
        return false;
    TLex lex(text);
    ReadOptions(lex);
    return true;
}
