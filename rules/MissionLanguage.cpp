// The script language: keyword tables, operand readers and the option file.
#include "rules/Mission.h"

#include <strings.h>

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

const MissionKeyword kObjectTests[] = {
    {"", 0},
    {"TEST_NAME", Mission::TEST_NAME},
    {"TEST_STATUS", Mission::TEST_STATUS},
    {"TEST_SV", Mission::TEST_SV},
    {"TEST_CARSWAPPER", Mission::TEST_CARSWAPPER},
};

const MissionKeyword kJumpConditions[] = {
    {"", 0},
    {"JMP_GT", Mission::JMP_GT},
    {"JMP_GE", Mission::JMP_GE},
    {"JMP_EQ", Mission::JMP_EQ},
    {"JMP_LE", Mission::JMP_LE},
    {"JMP_LT", Mission::JMP_LT},
    {"JMP_NE", Mission::JMP_NE},
};

const MissionKeyword kTextItems[] = {
    {"", 0},
    {"TOKEN_INTEGER", Mission::TOKEN_INTEGER},
    {"TOKEN_FLOAT", Mission::TOKEN_FLOAT},
    {"TOKEN_STRING", Mission::TOKEN_STRING},
    {"TOKEN_CLEAR", Mission::TOKEN_CLEAR},
    {"TOKEN_END", Mission::TOKEN_END},
};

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

template <size_t N>
constexpr MissionKeywordTable MakeTable(const MissionKeyword (&entries)[N])
{
    return MissionKeywordTable{entries, int32_t(N)};
}
}  // namespace

const MissionKeywordTable Mission::s_Commands = MakeTable(kCommands);
const MissionKeywordTable Mission::s_EffectKinds = MakeTable(kEffectKinds);
const MissionKeywordTable Mission::s_EffectOptions = MakeTable(kEffectOptions);
const MissionKeywordTable Mission::s_ObjectTests = MakeTable(kObjectTests);
const MissionKeywordTable Mission::s_JumpConditions = MakeTable(kJumpConditions);
const MissionKeywordTable Mission::s_TextItems = MakeTable(kTextItems);
const MissionKeywordTable Mission::s_PositionKinds = MakeTable(kPositionKinds);

int32_t Mission::LookupKeyword(const char* word, const MissionKeywordTable& table)
{
    if (!word || !word[0])
        return 0;
    // The empty first pair never matches a word.
    for (int32_t i = 1; i < table.count; ++i)
        if (strcasecmp(word, table.entries[i].text) == 0)
            return table.entries[i].id;
    return 0;
}
