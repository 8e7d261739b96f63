#pragma once
// The pedestrians' data: the fixed tables of kinds and sound groups, the type record every pedestrian
// is built from, and the readers of the files a level's crowd comes from.
//
//   description file (text, in "assets\Animation"): initial count; "node file"; "level file";
//       n "animation set file"...; n "skinned model file"...;
//       n { "head" "body" "bloodied head" "bloodied body" modelIndex KIND }...
//   animation set file: 16 reals (throw point, explosive throw point, front axis, get-up-forward
//       offset, get-up-backward offset, radius), then one TAnimSet over the 57 pedestrian clips;
//   level pedestrian file (text): [count] { behaviour skin standardAnim x y z direction }...;
//   navigation-node file (binary, little-endian): N; N x {x y z A B}; per node K, K targets,
//       K x {weight roadFlag};
//   "BloodDesc.txt": bleed factor, splatter life, chunk life, bleeding speed.
//
// Every reader checks what it reads against the data it has and against the tables it indexes: a
// damaged file is a broken installation and stops the program with an error naming the file (and
// the line, for the texts).
#include <cstdint>
#include <string>
#include <vector>

#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class PedNavNetwork;
class TAIPath;
class TAnimSet;
class TBuffer;
class TLex;
class TSkinnedModel;
struct TTextureRecord;
struct QuadParticleShape;

// --- kinds and sound groups -------------------------------------------------------------------------

constexpr int32_t PED_KIND_COUNT = 20;
enum : int32_t
{
    PED_KIND_NONE = 0,
    PED_KIND_M_BASIC = 1,
    PED_KIND_F_BASIC = 2,
    PED_KIND_M_ZOMBIE = 7,
    PED_KIND_F_ZOMBIE = 8,
    PED_KIND_RAT = 9,
    PED_KIND_CAT = 10,
    PED_KIND_DOG = 11,
    PED_KIND_HORSE = 12,
    PED_KIND_KANGAROO = 13,
    PED_KIND_LLAMA = 14,
    PED_KIND_SHEEP = 15,
    PED_KIND_BULL = 16,
    PED_KIND_ALIEN1 = 17,
    PED_KIND_ALIEN2 = 18,
    PED_KIND_ALIEN3 = 19,
};
// The kinds' names by id (rows 3 to 6 repeat the basic pair, so a lookup never finds them).
extern const char* const g_PedKindNames[PED_KIND_COUNT];
// The kind id of a name, without regard to case; 0 for a name not in the table (row 0 never matches).
int32_t ped_FindKind(const char* name);
// The sound group of a kind id: 1 male, 2 female, 0 the rest (and ids outside the table).
int32_t ped_KindSoundGroup(int32_t kind);

// Each sound group names seven samples, in this order.
constexpr int32_t PED_SOUND_GROUP_COUNT = 3;
enum : int32_t
{
    PED_SAMPLE_EXCLAIM,
    PED_SAMPLE_DROWNING,
    PED_SAMPLE_FALLING,
    PED_SAMPLE_BREATH,
    PED_SAMPLE_GROAN,
    PED_SAMPLE_IMPACT,
    PED_SAMPLE_SPLAT,
    PED_GROUP_SAMPLES
};
// An empty name finds no sample.
extern const char* const g_PedSoundGroups[PED_SOUND_GROUP_COUNT][PED_GROUP_SAMPLES];

// --- behaviours (the level file's numbers) -----------------------------------------------------------

constexpr int32_t PED_BEHAVIOUR_COUNT = 8;
enum : int32_t
{
    PED_BEHAVIOUR_WAITER = 0,
    PED_BEHAVIOUR_PATH_FOLLOWER = 1,
    PED_BEHAVIOUR_THROWER = 2,
    PED_BEHAVIOUR_SHOOTER = 3,
    PED_BEHAVIOUR_WANDERER = 4,
    PED_BEHAVIOUR_SMASHER = 5,
    PED_BEHAVIOUR_FLAG_WAVER = 6,
    PED_BEHAVIOUR_PLAYER_CONTROLLED = 7,
};

// --- blood ------------------------------------------------------------------------------------------

constexpr uint32_t PED_BLOOD_RED = 0xFF500000u;
constexpr uint32_t PED_BLOOD_GREEN = 0xFF005002u;
// The blood colour of a PED_TYPE text: exactly "Zombie" or "Alien" bleed green, anything else red
// (the comparison keeps case, so "zombie" bleeds red).
uint32_t ped_BloodColour(const char* pedType);

// The bleeding values every pedestrian reads.
struct PedBloodDesc
{
    float bleedFactor = 1.0f;        // bleed strength
    float splatterLife = 1.0f;       // seconds
    float chunkLife = 5.0f;          // seconds
    float bleedThresholdSq = 100.0f; // the square of the bleeding speed
};
extern PedBloodDesc g_PedBlood;
// Reads the four values of a "BloodDesc.txt" text into out; a value that is not a finite number (or
// a threshold speed whose square is not) keeps out's value and is logged. A wrong token is the
// lexical error.
void ped_ReadBloodDesc(const TBuffer& text, const char* file, PedBloodDesc& out);

// --- the type record ------------------------------------------------------------------------------

// The 16 reals before an animation set's clips.
struct PedAnimSetBlock
{
    Vec3 throwPoint{0.0f, 0.0f, 0.0f};
    Vec3 explosiveThrowPoint{0.0f, 0.0f, 0.0f};
    Vec3 frontAxis{0.0f, 0.0f, 1.0f};
    Vec3 getUpForward{0.0f, 0.0f, 0.0f};
    Vec3 getUpBackward{0.0f, 0.0f, 0.0f};
    float radius = 0.5f;
};
// Reads the block at the tokenizer: every real finite and the radius above 0, else fatal naming the
// file and line.
void ped_ReadAnimSetBlock(TLex& lex, const char* file, PedAnimSetBlock& out);

struct PedType
{
    TString m_Name;  // model name, "_", second texture name
    TTextureRecord* m_pFirstTexture = nullptr;   // head, clean
    TTextureRecord* m_pSecondTexture = nullptr;  // body, clean
    TTextureRecord* m_pThirdTexture = nullptr;   // head, bloodied
    TTextureRecord* m_pFourthTexture = nullptr;  // body, bloodied
    TTextureRecord* m_pStumpTexture = nullptr;   // shared: "%s_Stumps"
    TTextureRecord* m_pFlagTexture = nullptr;    // shared: "FlagStarter", or none
    TTextureRecord* m_pBatTexture = nullptr;     // shared: "Bat"
    TSkinnedModel* m_pModel = nullptr;
    int32_t m_iModelIndex = 0;
    int32_t m_iKind = PED_KIND_NONE;
    uint32_t m_uBloodColour = PED_BLOOD_RED;
    float m_fRadius = 0.5f;  // personal space
    float m_fRadiusSq = 0.25f;
    int32_t m_iKindSample = -1;                  // the sample named as the kind
    int32_t m_iSamples[PED_GROUP_SAMPLES] = {-1, -1, -1, -1, -1, -1, -1};  // the kind's sound group
    QuadParticleShape* m_pWeaponShape = nullptr;
    QuadParticleShape* m_pExplosiveWeaponShape = nullptr;
    Vec3 m_ThrowPoint{0.0f, 0.0f, 0.0f};
    Vec3 m_ExplosiveThrowPoint{0.0f, 0.0f, 0.0f};
    Vec3 m_FrontAxis{0.0f, 0.0f, 1.0f};
    Vec3 m_GetUpForward{0.0f, 0.0f, 0.0f};
    Vec3 m_GetUpBackward{0.0f, 0.0f, 0.0f};

    // The model's animation set; null without a model.
    TAnimSet* GetAnimSet() const;
    // The model's name ("FLAG_WOMAN", "HORSE" ...); empty without a model.
    const char* GetModelName() const;
};

// Whether a set has clips of its own for the clip id (not only the default clip filed in its place).
bool ped_SetHasClip(const TAnimSet* set, int32_t clip);

// --- the description file -----------------------------------------------------------------------------

struct PedTypeEntry
{
    TString textures[4];
    int32_t modelIndex = 0;
    TString kind;
    int32_t line = 0;  // of the entry's first token
};

struct PedDescription
{
    int32_t initialCount = 0;
    TString nodeFile;
    TString levelFile;
    std::vector<TString> animSetFiles;
    std::vector<TString> modelFiles;
    std::vector<PedTypeEntry> types;
};
// Parses a description text. Counts below 0 or beyond what the rest of the text can hold, a model
// index outside the models and a wrong token are fatal, naming the file and the line.
void ped_ReadDescription(const TBuffer& text, const char* file, PedDescription& out);

// What a description loads: the sets, models and types, and the textures the types share. Owns the
// sets, models and textures; the weapon shapes belong to the quad emitter.
struct PedLibrary
{
    PedDescription desc;
    std::vector<TAnimSet*> animSets;
    std::vector<PedAnimSetBlock> blocks;  // one per set
    std::vector<TSkinnedModel*> models;
    std::vector<PedType> types;
    TTextureRecord* stumpTexture = nullptr;
    TTextureRecord* flagTexture = nullptr;
    TTextureRecord* batTexture = nullptr;
    QuadParticleShape* weaponShape = nullptr;
    QuadParticleShape* explosiveWeaponShape = nullptr;
    uint32_t bloodColour = PED_BLOOD_RED;
    // Per kind: its quote type has been asked for.
    bool quotesLoaded[PED_KIND_COUNT] = {};

    PedLibrary() = default;
    ~PedLibrary() { Release(); }
    PedLibrary(const PedLibrary&) = delete;
    PedLibrary& operator=(const PedLibrary&) = delete;
    // Deletes the sets and models and releases every texture.
    void Release();
};

// Loads the description asset and everything it names, searching from "assets\Animation" (the search
// state is restored after). pedType is the PED_TYPE text (blood colour, weapon and stump names);
// withFlag loads "FlagStarter". False, out empty, when the name is empty or the asset is missing;
// "Missing Asset: %s" for a missing animation set; damaged data is fatal naming file and line.
// Unknown kind words log "Unknown ped type %s\n" and stay kind 0.
bool ped_LoadLibrary(const char* descName, const char* pedType, bool withFlag, PedLibrary& out);

// The first type whose model is named exactly "FLAG_WOMAN"; -1 when none.
int32_t ped_FindFlagWomanType(const std::vector<PedType>& types);

// --- the level pedestrian file ---------------------------------------------------------------------

struct PedPlacement
{
    int32_t behaviour = PED_BEHAVIOUR_WAITER;
    int32_t skin = 0;
    int32_t standardAnim = -1;  // below 0: none
    Vec3 position{0.0f, 0.0f, 0.0f};
    float direction = 0.0f;  // degrees
};
// Parses a level pedestrian text: the count is its leading integer or 0, then capped at cap when cap
// is 0 or more. A count below 0 or beyond the data, a behaviour outside 0..7, a skin outside
// 0..skinCount - 1, a coordinate or direction that is not finite and a wrong token are fatal, naming
// the file and the line.
void ped_ReadLevelPeds(const TBuffer& text, const char* file, int32_t skinCount, int32_t cap,
                       std::vector<PedPlacement>& out);
// The level pedestrian text as the editor saves it.
std::string ped_FormatLevelPeds(const std::vector<PedPlacement>& peds);

// --- the navigation-node file -------------------------------------------------------------------------

constexpr int32_t PED_MAX_NODES = 1024;

struct PedNodeLink
{
    int32_t target = 0;
    float weight = 1.0f;
    int32_t roadFlag = -1;  // 0 or more: the link crosses a road
};
struct PedNodeRecord
{
    Vec3 position{0.0f, 0.0f, 0.0f};
    int32_t valueA = 0;  // the node's kind
    int32_t valueB = 0;
    std::vector<PedNodeLink> links;  // as stored: repeats and links past a node's capacity included
};
// Parses a node file. A node count outside 0..1024, a link count below 0, data past the end, a target
// outside 0..N-1 and a position or weight that is not finite are fatal, naming the file. Bytes after
// the last node's links are ignored.
void ped_ReadNodeFile(const uint8_t* data, int64_t size, const char* file, std::vector<PedNodeRecord>& out);

// Fills an initialised network with the records' nodes and links, then builds its link tree. A link
// to a target the node already has, or past a node's capacity, is dropped. A link whose road flag is
// 0 or more waits at the path's intersection nearest its node; without a path no link waits.
void ped_BuildNavNodes(const std::vector<PedNodeRecord>& nodes, PedNavNetwork& net, TAIPath* path);
// Reads the node asset (a missing one is fatal) into the network.
void ped_LoadNavNodes(const char* file, PedNavNetwork& net, TAIPath* path);
