#pragma once
// A mission: one command script (the race's mission or the track's level script) run a few
// statements per frame for the length of a level. It owns what its script creates, waits on tests,
// keeps timers, variables and vectors, and reports its result to the race end.
//
// Sources: MissionLanguage.cpp (tables, operand readers, option file), Mission.cpp (load, update,
// run loop, flow commands, timers, labels, errors), MissionCommands*.cpp (the commands that act at
// once), MissionTests.cpp (tests, waits, position references), MissionOverlay.cpp (drawing).
#include <array>
#include <cstdint>
#include <vector>

#include "library/foundation/TLex.h"
#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class MovableObject;
class Pathfollower;
class SpecialVolume;
class TAIOpponent;
class TStaticCollision;
struct TRadarMarker;
struct TTextureRecord;

// One entry of a keyword table: every table starts with one empty pair.
struct MissionKeyword
{
    const char* text;
    int32_t id;
};

struct MissionKeywordTable
{
    const MissionKeyword* entries;
    int32_t count;  // the empty first pair included
};

// A stored position expression: resolved when read and again every frame by tests and cameras.
struct MissionPosRef
{
    int32_t kind = 0;  // position-kind id, 0 for none
    Vec3 base{0.0f, 0.0f, 0.0f};
    Vec3 offset{0.0f, 0.0f, 0.0f};
    int32_t index = -1;  // slot, prop index or cached pedestrian number + 1; -1 = none
    // The last resolution, kept beside the base: when the thing named is gone the base stays what it
    // was, so the record goes on yielding its last point instead of drifting by the offset.
    Vec3 result{0.0f, 0.0f, 0.0f};
};

// A text rebuilt while the script runs (the context line, the statistics text), held in a buffer of
// the display's size so that rebuilding it every frame never allocates; longer texts are cut.
struct MissionTextBuffer
{
    static constexpr int32_t kSize = 1024;

    const char* c_str() const noexcept { return text; }
    int32_t Length() const noexcept;
    bool IsEmpty() const noexcept { return text[0] == '\0'; }
    void Clear() noexcept { text[0] = '\0'; }
    void Append(const char* from);
    void AppendFormat(const char* fmt, ...) TSTRING_PRINTF_LIKE(2, 3);

    char text[kSize] = {};
};

// A word operand read into the caller's buffer: GetString's rules without building a string, for
// the statements a running loop reads every frame.
struct MissionWord
{
    char text[TLEX_TOKEN_FIELD + 1] = {};  // a token and the "@" a label puts before it
};

// A node of the ring of running timers.
struct MissionTimerNode
{
    float* timer = nullptr;
    MissionTimerNode* next = nullptr;
    MissionTimerNode* previous = nullptr;
};

// A cached label position: GOTO restores it instead of rescanning the text.
struct MissionLabel
{
    TString label;  // "@" included
    TLex* reader = nullptr;
    TLexPosition position;
    MissionLabel* next = nullptr;
};

struct MissionLabelCache
{
    int32_t count = 0;
    MissionLabel* head = nullptr;
    MissionLabel* tail = nullptr;
};

// The camera as CAMERA_SAVE found it.
struct MissionSavedCamera
{
    Vec3 eye{0.0f, 0.0f, 0.0f};
    Vec3 lookAt{0.0f, 0.0f, 0.0f};
    float heading = 0.0f;
    int32_t mode = 1;
    float farDistance = 0.0f;
};

// The ".opt" file: a name and the values for difficulty picks 0, 1 and 2 per entry.
struct MissionOptions
{
    std::vector<TString> names;
    std::vector<std::array<float, 3>> values;
    int32_t count = 0;
};

class Mission
{
public:
    // Command ids; the command table holds the words of the same names without "TOKEN_".
    enum Command : int32_t
    {
        TOKEN_NONE = 0,
        TOKEN_CREATE_DINGABLE = 1,
        TOKEN_CREATE_STATIC = 2,
        TOKEN_CREATE_SV = 3,
        TOKEN_SET_CAR = 4,
        TOKEN_CREATE_OPPONENT = 5,
        TOKEN_CREATE_OPPONENT_ADD = 6,
        TOKEN_CREATE_NUCLEAR_EXPLOSION = 7,
        TOKEN_CREATE_EFFECT = 8,
        TOKEN_CREATE_FIREBALL = 9,
        TOKEN_CREATE_SPARKS = 10,
        TOKEN_CREATE_POWERUP = 11,
        TOKEN_MARK_POWERUP = 12,
        TOKEN_CREATE_FOLLOWER = 13,
        TOKEN_CREATE_PEDS = 14,
        TOKEN_REMOVE_STATIC = 15,
        TOKEN_REMOVE_SV = 16,
        TOKEN_REMOVE_FOLLOWER = 17,
        TOKEN_REMOVE_DINGABLE = 18,
        TOKEN_REMOVE_USABLE_POWERUP = 19,
        TOKEN_TEST_LAST_FORCE = 20,
        TOKEN_TEST_LAST_FORCE_FOLLOWER = 21,
        TOKEN_TEST_TIMER = 22,
        TOKEN_TEST_GAME_TIME = 23,
        TOKEN_TEST_OPPONENT_STATUS = 24,
        TOKEN_TEST_DINGABLE_STATUS = 25,
        TOKEN_TEST_USABLE_POWERUP_COUNT = 26,
        TOKEN_TEST_USE_POWERUP = 27,
        TOKEN_TEST_OBJECT = 28,
        TOKEN_TEST_PROP_STATUS = 29,
        TOKEN_TEST_INGAME_STATE = 30,
        TOKEN_JUMP = 31,
        TOKEN_TEST_PROXIMITY = 32,
        TOKEN_TEST_LEVEL_NAME = 33,
        TOKEN_TEST_VAR = 34,
        TOKEN_TEST_PED_COUNT = 35,
        TOKEN_TEST_PED_COUNT_SV = 36,
        TOKEN_SET_MISSION_SUCCESS = 37,
        TOKEN_SET_MISSION_FAIL = 38,
        TOKEN_SET_MISSION_STOP = 39,
        TOKEN_SET_PROP_STATUS = 40,
        TOKEN_SET_PROP_PAUSE = 41,
        TOKEN_SET_OPPONENT_STATUS = 42,
        TOKEN_SET_CAMERA = 43,
        TOKEN_SET_OBJECTIVE_CAMERA = 44,
        TOKEN_SET_VAR = 45,
        TOKEN_SET_GLOBAL = 46,
        TOKEN_SET_VECTOR = 47,
        TOKEN_SET_DAMAGE_OWNER = 48,
        TOKEN_LOAD_VECTORS = 49,
        TOKEN_SET_TIMER = 50,
        TOKEN_SET_GAME_TIME = 51,
        TOKEN_AWARD_CREDITS = 52,
        TOKEN_AWARD_TIME = 53,
        TOKEN_SET_REPAIR = 54,
        TOKEN_SET_RESPAWN = 55,
        TOKEN_SET_HANDBRAKE = 56,
        TOKEN_CAMERA_SAVE = 57,
        TOKEN_CAMERA_RESTORE = 58,
        TOKEN_MISSION_TEXT = 59,
        TOKEN_MISSION_MESSAGE = 60,
        TOKEN_IF = 61,
        TOKEN_ELSE = 62,
        TOKEN_ENDIF = 63,
        TOKEN_GOTO = 64,
        TOKEN_WAITVBL = 65,
        TOKEN_RETURN = 66,
        TOKEN_LOAD_FILE = 67,
        TOKEN_SET_STRING = 68,
        TOKEN_SET_MISSION_STATS = 69,
    };
    static constexpr int32_t kCommandCount = 69;

    enum EffectKind : int32_t
    {
        EFF_FIREBALL = 1,
        EFF_SMOKE = 2,
        EFF_SPARKS = 3,
        EFF_BOMB = 4,
        EFF_SFX = 5,
        EFF_NUKE_CONTROL = 6,
        EFF_ARROW = 7,
    };

    enum EffectOption : int32_t
    {
        OPT_POS = 1,
        OPT_VEL = 2,
        OPT_COLOUR = 3,
        OPT_SIZE = 4,
        OPT_TIME = 5,
        OPT_NAME = 6,
        CREATE_END = -1,
    };

    enum ObjectTest : int32_t
    {
        TEST_NAME = 1,
        TEST_STATUS = 2,
        TEST_SV = 3,
        TEST_CARSWAPPER = 4,
    };

    enum JumpCondition : int32_t
    {
        JMP_GT = 1,
        JMP_GE = 2,
        JMP_EQ = 3,
        JMP_LE = 4,
        JMP_LT = 5,
        JMP_NE = 6,
    };

    enum TextItem : int32_t
    {
        TOKEN_INTEGER = 1,
        TOKEN_FLOAT = 2,
        TOKEN_STRING = 3,
        TOKEN_CLEAR = 4,
        TOKEN_END = -1,
    };

    enum PositionKind : int32_t
    {
        POS_NONE = 0,
        CARPOS = 1,
        CARPOSOFFSET = 2,
        CARTRANSFORM = 3,
        OPPONENTTRANSFORM = 4,
        CARIMPULSE = 5,
        CARVELOCITY = 6,
        OPPONENTPOS = 7,
        OPPONENTVEL = 8,
        OPPONENTPOSOFFSET = 9,
        FOLLOWERPOS = 10,
        FOLLOWERPOSOFFSET = 11,
        DINGABLE_ANGULAR = 12,
        DINGABLEPOS = 13,
        DINGABLEVELOCITY = 14,
        DINGABLEANGULARV = 15,
        VECARRAY = 16,
        VECARRAYOFFSET = 17,
        VECARRAYMINUS = 18,
        VECARRAYPRODUCT = 19,
        VECLIST = 20,
        PROPPOS = 21,
        PROPPOSTRANSFORM = 22,
        VECTOR = 23,
        CLOSESTPEDPOS = 24,
    };

    // The records of m_PosRefs.
    enum PosRefSlot : int32_t
    {
        POSREF_A = 0,
        POSREF_B = 1,
        POSREF_CAMERA_EYE = 2,
        POSREF_CAMERA_TARGET = 3,
        POSREF_OBJECTIVE_EYE = 4,
        POSREF_OBJECTIVE_TARGET = 5,
        POSREF_COUNT = 6,
    };

    enum Result : int32_t
    {
        RESULT_RUNNING = 0,
        RESULT_FAILED = 1,
        RESULT_SUCCEEDED = 2,
    };

    static constexpr int32_t kSlots = 100;  // per kind of created object, timers, variables, vectors
    static constexpr int32_t kMaxPasses = 20;  // statements stepped per frame at most
    static constexpr float kOff = -10.0f;
    static constexpr float kOn = -20.0f;
    // The display's text buffers hold this many bytes with the terminator; texts built here are cut
    // to fit.
    static constexpr int32_t kTextBufferSize = 1024;
    static_assert(MissionTextBuffer::kSize == kTextBufferSize);

    // Keyword tables (looked up by text, case-insensitively).
    static const MissionKeywordTable s_Commands;
    static const MissionKeywordTable s_EffectKinds;
    static const MissionKeywordTable s_EffectOptions;
    static const MissionKeywordTable s_ObjectTests;
    static const MissionKeywordTable s_JumpConditions;
    static const MissionKeywordTable s_TextItems;
    static const MissionKeywordTable s_PositionKinds;

    // Shared by every mission for the whole run (GLOBALVAR, SET_GLOBAL).
    static inline float s_fGlobalVars[kSlots] = {};

    Mission(const TString& scriptName, uint8_t levelScript);
    ~Mission();
    Mission(const Mission&) = delete;
    Mission& operator=(const Mission&) = delete;

    void Load(const TString& scriptName);
    void PreloadStatics();
    void PreloadFollowers();
    void DestroyCreatedObjects();
    void Update(float dt);
    int32_t GetResult() const { return m_nResult; }
    float GetBankedTime() const { return m_fBankedTime; }
    void SkipCutscene() { m_bSkipCutscene = 1; }
    void DrawDebugInfo();
    void TintScriptObjects();
    void ReportError(const TString& message);
    void Nexcommand(float dt);
    void RunScript(float dt);

    // Operand readers: from the current reader, or from the one passed. They never raise; after a
    // reported error they yield empty text, -1.0 or 0.
    static int32_t LookupKeyword(const char* word, const MissionKeywordTable& table);
    TString GetString(TLex* lex = nullptr);
    TString GetStringQuiet(TLex* lex = nullptr);
    float GetFloat(TLex* lex = nullptr);
    int32_t GetInt(TLex* lex = nullptr);
    Vec3 GetPosition(MissionPosRef& ref, TLex* lex = nullptr);
    // A label operand: the word with "@" put in front.
    TString GetLabel(TLex* lex = nullptr);
    // GetString and GetLabel into a buffer; false (the error reported) when no text stands there.
    bool GetWord(MissionWord& out, TLex* lex = nullptr);
    bool GetLabelWord(MissionWord& out, TLex* lex = nullptr);
    // The game's difficulty level mod 3: the entry picked from a triple and from an option's values.
    static int32_t DifficultyPick();
    // A difficulty triple whose first value is already read: reads the other two integers and yields
    // the picked one.
    int32_t GetTripleRest(int32_t first, TLex* lex = nullptr);
    // The option file's name for a script ("" when it has none).
    static TString OptionFileName(const TString& scriptName);
    // Reads the option entries from the reader (replacing any there were).
    void ReadOptions(TLex& lex);
    // Drops the option entries, then reads the script's option file when there is one; false when none.
    bool LoadOptions();
    // GetFloat's grammar on a reader; false after a reported error (the caller yields -1).
    bool ReadValue(TLex& lex, float& out);

    // Tests and position references.
    Vec3 ResolvePosition(MissionPosRef& ref);
    void SetVector(MissionPosRef& destination, MissionPosRef& source);
    // Reads a test command's operands into the test fields and records A/B.
    void ReadTest(int32_t command);
    // One evaluation of the pending test or wait; true when it holds (the caller clears m_nCommand).
    bool EvaluateTest(int32_t command);
    static bool IsTest(int32_t command)
    {
        return (command >= TOKEN_TEST_LAST_FORCE && command <= TOKEN_TEST_INGAME_STATE) ||
               (command >= TOKEN_TEST_PROXIMITY && command <= TOKEN_TEST_PED_COUNT_SV);
    }
    static bool IsWait(int32_t command)
    {
        return command == TOKEN_SET_MISSION_SUCCESS || command == TOKEN_SET_MISSION_FAIL ||
               command == TOKEN_CAMERA_RESTORE;
    }

    // Executes a command that acts at once (every command but the flow commands, SET_TIMER, tests
    // and waits); false when the id is not one of those.
    bool ExecuteCommand(int32_t command, float dt);
    // Drops the label cache's entries of a reader about to be freed.
    void DropLabels(const TLex* reader);

    // Fields, in this order.
    int32_t m_bScriptCamera = 0;
    MissionPosRef m_PosRefs[POSREF_COUNT];
    int32_t m_bObjectiveCamera = 0;
    MissionSavedCamera m_SavedCamera;
    int32_t m_bForceTests = 0;
    int32_t m_nStepControl = 0;  // nothing sets it: the single-step paths it guards never run
    int32_t m_bCutscene = 0;
    uint8_t m_bSavedInvincible = 0;
    float m_fBankedTime = 0.0f;
    float m_fPedSearchTimer = 0.0f;
    TTextureRecord* m_hTargetTexture = nullptr;
    float m_fArrowAngle = 0.0f;
    int32_t m_hStringsPage = 0;
    uint8_t m_bSkipCutscene = 0;
    MissionTextBuffer m_Context;
    TLex* m_pLex = nullptr;
    TLex* m_pSavedLex = nullptr;
    TString m_ScriptName;
    int32_t m_nCommand = 0;
    int32_t m_nPrevCommand = 0;
    int32_t m_nError = 0;  // 0 none, 1 reported, -1 handled
    int32_t m_nResult = 0;
    // Set by the console's mission cheat, for the script's condition tests.
    uint8_t m_bCheat = 0;

    // Test operands.
    Vec3 m_vTestPos{0.0f, 0.0f, 0.0f};  // TEST_OBJECT TEST_SV
    float m_fTestValue = 0.0f;          // TEST_VAR, TEST_PROXIMITY
    int32_t m_nDamageOwner = -1;
    int32_t m_nTestType = 0;   // power-up type or first number
    int32_t m_nTestCount = 0;
    int32_t m_nTestKind = 0;   // object-test kind or level-name result
    float m_fTestForce = 0.0f;
    int32_t m_nTestIndex = 0;  // object index
    int32_t m_nTestTimer = 0;
    TString m_TestName;

    float m_fTimers[kSlots];
    // The ring of running timers and the free list its nodes come from (one node per timer).
    int32_t m_nRunningTimers = 0;
    MissionTimerNode* m_pTimerCursor = nullptr;
    MissionTimerNode* m_pTimerNodes = nullptr;  // the pool of kSlots nodes
    MissionTimerNode* m_pFreeTimerNodes = nullptr;
    uint8_t m_bTimerRunning[kSlots] = {};

    Pathfollower* m_pFollowers[kSlots] = {};
    Pathfollower* m_pFollowerPrototypes[kSlots] = {};
    TString m_FollowerLabels[kSlots];
    TStaticCollision* m_pStatics[kSlots] = {};
    TStaticCollision* m_pPreloadedStatics[kSlots] = {};
    TString m_PreloadedStaticNames[kSlots];

    // EFF_ARROW effects, spawned again near the player.
    Vec3 m_vArrowStart[kSlots] = {};
    Vec3 m_vArrowEnd[kSlots] = {};
    float m_fArrowTimer[kSlots] = {};
    int32_t m_nArrows = 0;

    TAIOpponent* m_pOpponents[kSlots] = {};  // owned by the race roster
    SpecialVolume* m_pSpecialVolumes[kSlots] = {};
    MovableObject* m_pDingables[kSlots] = {};  // owned by the movable-object manager
    int32_t m_nMovableObjectsStamp = 0;
    Vec3 m_vVecArray[kSlots] = {};
    float m_fVarArray[kSlots] = {};
    MissionOptions m_Options;
    MissionTextBuffer m_StatsText;
    // SET_STRING's last page key found, with its page and text.
    MissionWord m_StatsKey;
    int32_t m_StatsKeyPage = 0;
    TString m_StatsKeyText;
    TString m_ObjectiveText;
    TRadarMarker* m_pObjectiveMarkers[2] = {};
    MissionLabelCache m_Labels;
    uint8_t m_bLevelScript = 0;
    float m_fFarClip = 500.0f;
};

// Moves the reader just past the label ("@" included), through the cache when it knows the label;
// true when the label is not found (reported).
bool NextCommand_GOTO(Mission* mission, TLex* reader, const char* label, MissionLabelCache& cache);
inline bool NextCommand_GOTO(Mission* mission, TLex* reader, const TString& label, MissionLabelCache& cache)
{
    return NextCommand_GOTO(mission, reader, label.c_str(), cache);
}

// Draws the spinning marker quad at a world point and leaves the render state as it found it.
void DrawDirectionArrow(TTextureRecord* texture, const Vec3& position, float angle);
