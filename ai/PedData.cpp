/*
 * Turns the files describing a level's pedestrians into records and loaded assets. The text
 * readers wrap one TLex in a TPedText, which checks each token before taking it, while the node
 * file is walked by byte offset with a bounds check ahead of each block. ped_LoadLibrary drives
 * the main path: the description is parsed first, then animation sets, models, shared textures and
 * finally the types, which point into what came before. PedLibrary owns the results, and its
 * Release undoes a full or partial load. Level placements and navigation nodes are parsed
 * separately into plain vectors.
 */
#include "ai/PedData.h"

#include <cmath>
#include <cstdio>
#include <cstring>


#include "effects/TQuadEmitter.h"
#include "library/anim/TAnimSet.h"
#include "library/anim/TSkinnedModel.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/sound/SoundSample.h"
#include "platform/sys/SysText.h"

// The row number is the kind id, so kKindGroups must keep the same order. The spelling matters as
// well: LoadKindQuotes strips two characters from a name with an underscore and looks for "ALIEN",
// and LoadSamples searches for a sample under the whole name.
const char* const g_PedKindNames[PED_KIND_COUNT] = {
    "NONE",     "M_BASIC", "F_BASIC", "M_BASIC", "F_BASIC", "M_BASIC", "F_BASIC",
    "M_ZOMBIE", "F_ZOMBIE", "RAT",    "CAT",     "DOG",     "HORSE",   "KANGAROO",
    "LLAMA",    "SHEEP",    "BULL",   "ALIEN1",  "ALIEN2",  "ALIEN3",
};

namespace
{
// Values are row numbers in g_PedSoundGroups. The zombie pair, ids 7 and 8, shares groups 1 and 2
// with the basic pairs; animals and aliens use group 0.
constexpr int32_t kKindGroups[PED_KIND_COUNT] = {0, 1, 2, 1, 2, 1, 2, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}  // namespace

// Columns follow the PED_SAMPLE_ order. The last two names are the same in all three rows, so
// group 0 still has impact and splat sounds while its voice slots end up as -1 in LoadSamples.
const char* const g_PedSoundGroups[PED_SOUND_GROUP_COUNT][PED_GROUP_SAMPLES] = {
    {"", "", "", "", "", "PEDIMPACT", "SPLAT"},
    {"M_EXCLAIM", "M_DROWNING", "M_FALLING", "M_BREATH", "M_GROAN", "PEDIMPACT", "SPLAT"},
    {"F_EXCLAIM", "F_DROWNING", "F_FALLING", "F_BREATH", "F_GROAN", "PEDIMPACT", "SPLAT"},
};

PedBloodDesc g_PedBlood;

// The first match wins, so "m_basic" gives 1 and not the repeats at 3 or 5. A null name gives the
// same answer as an unknown one.
int32_t ped_FindKind(const char* name)
{
    if (!name)
        return PED_KIND_NONE;
    for (int32_t i = 1; i < PED_KIND_COUNT; ++i)
        if (sys_CompareNoCase(g_PedKindNames[i], name) == 0)
            return i;
    return PED_KIND_NONE;
}

int32_t ped_KindSoundGroup(int32_t kind)
{
    return kind >= 0 && kind < PED_KIND_COUNT ? kKindGroups[kind] : 0;
}

uint32_t ped_BloodColour(const char* pedType)
{
    // A null type skips both comparisons and falls through to red.
    if (pedType && (std::strcmp(pedType, "Zombie") == 0 || std::strcmp(pedType, "Alien") == 0))
        return PED_BLOOD_GREEN;
    return PED_BLOOD_RED;
}

// --- text reading ------------------------------------------------------------------------------------

namespace
{
// Typed reads that name the file and line when the token is not what the format wants.
class TPedText
{
public:
    // Keeps a reference to the caller's lexer, so reads made here also move the caller's position.
    // The file name is kept as a bare pointer and must outlive this object.
    TPedText(TLex& lex, const char* file) : m_Lex(lex), m_pFile(file ? file : "") {}

    // Called while the rejected token is still current, so the message shows that token and its
    // own line. It does not return, which is why the callers go on to read without an else.
    [[noreturn]] void Fail(const char* what) const
    {
        dbg_ThrowError("%s, line %d: %s (found \"%s\")", m_pFile, int(m_Lex.Line()), what, m_Lex.Token());
    }
    int32_t Int(const char* what)
    {
        if (m_Lex.TokenType() != TLEX_INTEGER)
            Fail(what);
        return m_Lex.GetInt();
    }
    // Integers are taken for reals: hand-written files write "0" as readily as "0.0".
    float Real(const char* what)
    {
        // Read as a double and narrowed at the end, so a value such as 1e39 is finite here but too
        // large for the returned float. FiniteReal tests the narrowed value for that reason.
        double v = 0.0;
        if (m_Lex.TokenType() == TLEX_REAL)
            v = m_Lex.GetFloat();
        else if (m_Lex.TokenType() == TLEX_INTEGER)
            v = double(m_Lex.GetInt());
        else
            Fail(what);
        return float(v);
    }
    float FiniteReal(const char* what)
    {
        // Line and token are saved before the read, because by the time the value can be tested
        // the lexer has moved on to the next token.
        const int32_t line = m_Lex.Line();
        const std::string token = m_Lex.Token();
        const float f = Real(what);
        if (!std::isfinite(f))
            dbg_ThrowError("%s, line %d: %s is not a finite number (\"%.40s\")", m_pFile, int(line), what, token.c_str());
        return f;
    }
    TString String(const char* what)
    {
        if (m_Lex.TokenType() != TLEX_STRING)
            Fail(what);
        return m_Lex.GetString();
    }
    TString Word(const char* what)
    {
        if (m_Lex.TokenType() != TLEX_WORD)
            Fail(what);
        return m_Lex.GetWord();
    }
    // A count of items of at least minBytes text each: below 0, or more than the rest of the text
    // can hold, is refused before anything is sized by it. A cap of 0 or more is applied first: only
    // that many items are read.
    int32_t Count(const char* what, int32_t minBytes, int32_t cap = -1)
    {
        // Taken before Int advances the lexer, so the errors below name the count's own line.
        const int32_t line = m_Lex.Line();
        int32_t n = Int(what);
        // Only a count of 0 or more is capped, so a negative one still reaches the error below.
        // With a count of 5000, a cap of 100 and 14 bytes an item, the size check asks for 1400
        // bytes rather than 70000.
        if (n >= 0 && cap >= 0 && n > cap)
            n = cap;
        if (n < 0)
            dbg_ThrowError("%s, line %d: %s %d is below 0", m_pFile, int(line), what, int(n));
        // The product is formed in 64 bits: 2000000000 items of 14 bytes would overflow 32 bits
        // and could slip past the comparison.
        if (int64_t(n) * minBytes > m_Lex.BytesLeft())
            dbg_ThrowError("%s, line %d: %s %d is more than the file holds", m_pFile, int(line), what, int(n));
        return n;
    }
    Vec3 FiniteVec(const char* what)
    {
        Vec3 v;
        v.x = FiniteReal(what);
        v.y = FiniteReal(what);
        v.z = FiniteReal(what);
        return v;
    }

    TLex& m_Lex;
    const char* m_pFile;
};
}  // namespace

// Uses Real rather than FiniteReal so that a value that is not finite is logged and skipped
// instead of being fatal. Fields not replaced keep what the caller put in out, so out must hold
// usable values beforehand.
void ped_ReadBloodDesc(const TBuffer& text, const char* file, PedBloodDesc& out)
{
    TLex lex(text);
    TPedText in(lex, file);
    // Covers the first three values only; the fourth is stored squared and is handled apart
    // wherever i is 3.
    float* fields[3] = {&out.bleedFactor, &out.splatterLife, &out.chunkLife};
    static const char* const names[4] = {"bleed strength", "splatter life", "chunk life", "bleeding speed"};
    for (int32_t i = 0; i < 4; ++i)
    {
        const float v = in.Real(names[i]);
        // The speed is squared once here to suit bleedThresholdSq: a text value of 10 becomes 100,
        // the field's default. Squaring can overflow a float, as 1e20 does, so the finite test is
        // made on the result.
        const float value = i == 3 ? v * v : v;
        if (!std::isfinite(value))
        {
            // For the fourth value the number logged as kept is the stored square, not the speed.
            dbg_Printf("%s: the %s is not a finite number; %g kept\n", file, names[i],
                       double(i == 3 ? out.bleedThresholdSq : *fields[i]));
            continue;
        }
        if (i == 3)
            out.bleedThresholdSq = value;
        else
            *fields[i] = value;
    }
}

// Takes exactly the 16 reals and leaves the lexer on the token after them. LoadAll depends on
// this, since it hands the same lexer to the TAnimSet constructor for the clips.
void ped_ReadAnimSetBlock(TLex& lex, const char* file, PedAnimSetBlock& out)
{
    TPedText in(lex, file);
    out.throwPoint = in.FiniteVec("throw point");
    out.explosiveThrowPoint = in.FiniteVec("explosive throw point");
    out.frontAxis = in.FiniteVec("front axis");
    out.getUpForward = in.FiniteVec("get-up-forward offset");
    out.getUpBackward = in.FiniteVec("get-up-backward offset");
    // Saved before the radius is read so that the range error names its line. The check also
    // squares the radius, because LoadAll stores that square in each type and it has to be finite
    // too.
    const int32_t line = lex.Line();
    out.radius = in.FiniteReal("radius");
    // The radius is the separation window: at 0 or below no pair would ever be apart.
    if (!(out.radius > 0.0f) || !std::isfinite(out.radius * out.radius))
        dbg_ThrowError("%s, line %d: radius %g is not above 0", file, int(line), double(out.radius));
}

// --- description ------------------------------------------------------------------------------------

void ped_ReadDescription(const TBuffer& text, const char* file, PedDescription& out)
{
    // Clears whatever an earlier parse left, since the lists below are appended to.
    out = PedDescription();
    TLex lex(text);
    TPedText in(lex, file);
    {
        const int32_t line = lex.Line();
        out.initialCount = in.Int("initial pedestrian count");
        if (out.initialCount < 0)
            dbg_ThrowError("%s, line %d: initial pedestrian count %d is below 0", file, int(line), int(out.initialCount));
    }
    out.nodeFile = in.String("navigation-node file name");
    out.levelFile = in.String("level pedestrian file name");
    // A quoted name takes at least its two quotes and a separator.
    const int32_t sets = in.Count("animation set count", 3);
    // Reserving is reasonable only because Count has already held the number against the bytes
    // left in the text.
    out.animSetFiles.reserve(size_t(sets));
    for (int32_t i = 0; i < sets; ++i)
        out.animSetFiles.push_back(in.String("animation set file name"));
    const int32_t models = in.Count("skinned model count", 3);
    out.modelFiles.reserve(size_t(models));
    for (int32_t i = 0; i < models; ++i)
        out.modelFiles.push_back(in.String("skinned model file name"));
    // Four names, an index and a word.
    const int32_t types = in.Count("pedestrian type count", 16);
    out.types.resize(size_t(types));
    for (PedTypeEntry& e : out.types)
    {
        e.line = lex.Line();
        for (TString& t : e.textures)
            t = in.String("texture name");
        const int32_t line = lex.Line();
        e.modelIndex = in.Int("model index");
        // LoadAll indexes its model list with this value unchecked. It can, because it adds
        // exactly one model for each name in modelFiles.
        if (e.modelIndex < 0 || e.modelIndex >= models)
            dbg_ThrowError("%s, line %d: model index %d is outside the %d models", file, int(line), int(e.modelIndex),
                           int(models));
        // The word is stored as written; it is matched to a kind in LoadAll, where an unknown one
        // is logged and not fatal.
        e.kind = in.Word("pedestrian kind");
    }
}

// --- types -------------------------------------------------------------------------------------------

TAnimSet* PedType::GetAnimSet() const
{
    return m_pModel ? m_pModel->GetAnimSet() : nullptr;
}

const char* PedType::GetModelName() const
{
    return m_pModel ? m_pModel->m_Name.c_str() : "";
}

// A null set, or a clip id for which the set returns no list, counts as having no clips.
bool ped_SetHasClip(const TAnimSet* set, int32_t clip)
{
    const TAnimClipList* list = set ? set->GetClipList(clip) : nullptr;
    return list && list->m_bHasOwnClips;
}

int32_t ped_FindFlagWomanType(const std::vector<PedType>& types)
{
    for (size_t i = 0; i < types.size(); ++i)
        if (std::strcmp(types[i].GetModelName(), "FLAG_WOMAN") == 0)
            return int32_t(i);
    return -1;
}

// Can be called on a partly filled library and more than once, since lists are emptied and
// pointers nulled as it goes. The destructor, ped_LoadLibrary at its start and its failure path
// all rely on that. The desc member is left alone; ped_LoadLibrary resets it itself.
void PedLibrary::Release()
{
    TRender* render = g_pRender;
    // Only the four textures a type loaded for itself are released here. Its stump, flag and bat
    // pointers are copies of the library's own, and releasing them per type would release one load
    // many times.
    for (PedType& t : types)
        for (TTextureRecord* tex : {t.m_pFirstTexture, t.m_pSecondTexture, t.m_pThirdTexture, t.m_pFourthTexture})
            if (tex && render)
                render->ReleaseTexture(tex);
    types.clear();
    // Iterates over the addresses of the members so that each can be set to null after its
    // release.
    for (TTextureRecord** tex : {&stumpTexture, &flagTexture, &batTexture})
    {
        if (*tex && render)
            render->ReleaseTexture(*tex);
        *tex = nullptr;
    }
    // Models go before the animation sets they were built with, so no model outlives a set it may
    // point to. Deleting a null entry left by an interrupted load does nothing.
    for (TSkinnedModel* m : models)
        delete m;
    models.clear();
    for (TAnimSet* s : animSets)
        delete s;
    animSets.clear();
    blocks.clear();
    // These belong to the quad emitter, so they are forgotten here and not freed.
    weaponShape = nullptr;
    explosiveWeaponShape = nullptr;
    for (bool& b : quotesLoaded)
        b = false;
}

namespace
{
TTextureRecord* LoadTexture(const char* name)
{
    return g_pRender && name && name[0] ? g_pRender->LoadTexture(name) : nullptr;
}

// The kind's quote type is asked for once per level; a basic or zombie pair shares one load.
void LoadKindQuotes(PedLibrary& lib, int32_t kind)
{
    if (kind <= PED_KIND_NONE || kind >= PED_KIND_COUNT || lib.quotesLoaded[kind])
        return;
    const char* name = g_PedKindNames[kind];
    if (std::strchr(name, '_'))
    {
        // Skips the "M_" or "F_" prefix, so both halves of a pair ask for the same name:
        // "M_ZOMBIE" and "F_ZOMBIE" both give "ZOMBIE".
        Sound_LoadQuotes(name + 2, 6);
        // Pairs start at odd ids. Kinds 7 and 8 both give k = 3 in integer division, which marks
        // entries 7 and 8.
        const int32_t k = (kind - 1) / 2;
        lib.quotesLoaded[2 * k + 1] = true;
        if (2 * k + 2 < PED_KIND_COUNT)
            lib.quotesLoaded[2 * k + 2] = true;
    }
    else if (std::strstr(name, "ALIEN"))
    {
        Sound_LoadQuotes(name, 4);
        lib.quotesLoaded[kind] = true;
    }
    else
        lib.quotesLoaded[kind] = true;
}

// Must run after m_iKind is set, as both tables are indexed through it. An unknown kind is 0 and
// so takes group 0.
void LoadSamples(PedType& t)
{
    t.m_iKindSample = Sound_FindSample(g_PedKindNames[t.m_iKind]);
    const int32_t group = ped_KindSoundGroup(t.m_iKind);
    for (int32_t s = 0; s < PED_GROUP_SAMPLES; ++s)
    {
        const char* name = g_PedSoundGroups[group][s];
        t.m_iSamples[s] = name[0] ? Sound_FindSample(name) : -1;
    }
}

// Fills lib step by step, and any step may throw. Each asset is therefore put in lib as soon as it
// exists, so that the Release in ped_LoadLibrary's handler can find it.
void LoadAll(const char* descName, const char* pedType, bool withFlag, const TBuffer& descText, PedLibrary& lib)
{
    ped_ReadDescription(descText, descName, lib.desc);
    lib.bloodColour = ped_BloodColour(pedType);
    for (const TString& name : lib.desc.animSetFiles)
    {
        TBuffer text;
        if (!g_pAssetMgr->TryGet(name.c_str(), text))
            dbg_ThrowError("Missing Asset: %s", name.c_str());
        TLex lex(text);
        PedAnimSetBlock block;
        ped_ReadAnimSetBlock(lex, name.c_str(), block);
        // Pushed together with the set, so blocks and animSets share one index; the type loop uses
        // a model's set index to pick its block.
        lib.blocks.push_back(block);
        // The slot is made before the set is created. If growing the vector throws, there is no
        // set to leak, and if the constructor throws, a null entry stays behind.
        lib.animSets.push_back(nullptr);
        lib.animSets.back() = new TAnimSet(lex, name.c_str(), g_AnimTypeNames, ANIM_TYPE_COUNT);
    }
    // Runs after all the sets are loaded because each model is given the array of set pointers,
    // which must be complete and must not be moved by later growth while it is in use.
    for (const TString& name : lib.desc.modelFiles)
    {
        lib.models.push_back(nullptr);
        lib.models.back() = new TSkinnedModel(name.c_str(), lib.animSets.data(), int32_t(lib.animSets.size()));
    }

    g_pAssetMgr->StartSearchingAt("assets\\Animation", false);
    // Without an emitter both shapes stay null, and the types copy those nulls.
    if (TQuadEmitter::s_pInstance)
    {
        const TString weapons = TString::Format("%s_WeaponsDesc.txt", pedType);
        const TString explosives = TString::Format("%s_ExplosiveWeaponsDesc.txt", pedType);
        lib.weaponShape = TQuadEmitter::s_pInstance->LoadShape(weapons.c_str());
        lib.explosiveWeaponShape = TQuadEmitter::s_pInstance->LoadShape(explosives.c_str());
    }
    lib.stumpTexture = LoadTexture(TString::Format("%s_Stumps", pedType).c_str());
    lib.batTexture = LoadTexture("Bat");
    if (withFlag)
        lib.flagTexture = LoadTexture("FlagStarter");

    // Sized up front so that each texture goes straight into a type held by lib; a throw part way
    // through then leaves the earlier ones where Release can reach them.
    lib.types.resize(lib.desc.types.size());
    for (size_t i = 0; i < lib.types.size(); ++i)
    {
        const PedTypeEntry& e = lib.desc.types[i];
        PedType& t = lib.types[i];
        t.m_pFirstTexture = LoadTexture(e.textures[0].c_str());
        t.m_pSecondTexture = LoadTexture(e.textures[1].c_str());
        t.m_pThirdTexture = LoadTexture(e.textures[2].c_str());
        t.m_pFourthTexture = LoadTexture(e.textures[3].c_str());
        t.m_iModelIndex = e.modelIndex;
        t.m_pModel = lib.models[size_t(e.modelIndex)];
        t.m_Name = TString::Format("%s_%s", t.m_pModel->m_Name.c_str(), e.textures[1].c_str());
        t.m_pStumpTexture = lib.stumpTexture;
        t.m_pFlagTexture = lib.flagTexture;
        t.m_pBatTexture = lib.batTexture;
        t.m_pWeaponShape = lib.weaponShape;
        t.m_pExplosiveWeaponShape = lib.explosiveWeaponShape;
        t.m_uBloodColour = lib.bloodColour;
        const int32_t setIndex = t.m_pModel->m_iAnimSetIndex;
        // A model whose set index lies outside the list gets the default block: front axis (0, 0,
        // 1) and radius 0.5, hence a squared radius of 0.25.
        const PedAnimSetBlock block =
            setIndex >= 0 && setIndex < int32_t(lib.blocks.size()) ? lib.blocks[size_t(setIndex)] : PedAnimSetBlock();
        t.m_ThrowPoint = block.throwPoint;
        t.m_ExplosiveThrowPoint = block.explosiveThrowPoint;
        t.m_FrontAxis = block.frontAxis;
        t.m_GetUpForward = block.getUpForward;
        t.m_GetUpBackward = block.getUpBackward;
        t.m_fRadius = block.radius;
        t.m_fRadiusSq = block.radius * block.radius;
        // The kind has to be settled before the quote and sample loads that follow, since both
        // look it up by id.
        t.m_iKind = ped_FindKind(e.kind.c_str());
        if (t.m_iKind == PED_KIND_NONE)
            dbg_Printf("Unknown ped type %s\n", e.kind.c_str());
        else
            LoadKindQuotes(lib, t.m_iKind);
        LoadSamples(t);
    }
}
}  // namespace

// Anything out held before is released first, even when the call then returns false. A load that
// throws leaves the search state restored and the assets released, and passes the error on to the
// caller.
bool ped_LoadLibrary(const char* descName, const char* pedType, bool withFlag, PedLibrary& out)
{
    out.Release();
    out.desc = PedDescription();
    if (!descName || !descName[0] || !g_pAssetMgr)
        return false;
    // The text is later formatted with %s and must not be null there.
    if (!pedType)
        pedType = "";
    // Each way out below pops this state exactly once: the missing asset, the exception and the
    // normal end.
    g_pAssetMgr->PushSearchState();
    try
    {
        g_pAssetMgr->StartSearchingAt("Assets\\Animation", false);
        TBuffer text;
        if (!g_pAssetMgr->TryGet(descName, text))
        {
            g_pAssetMgr->PopSearchState();
            return false;
        }
        LoadAll(descName, pedType, withFlag, text, out);
    }
    catch (...)
    {
        g_pAssetMgr->PopSearchState();
        out.Release();
        throw;
    }
    g_pAssetMgr->PopSearchState();
    return true;
}

// --- level pedestrian file --------------------------------------------------------------------------

void ped_ReadLevelPeds(const TBuffer& text, const char* file, int32_t skinCount, int32_t cap,
                       std::vector<PedPlacement>& out)
{
    out.clear();
    TLex lex(text);
    TPedText in(lex, file);
    // A text that does not begin with an integer is taken as having no pedestrians, and out stays
    // empty without an error.
    if (lex.TokenType() != TLEX_INTEGER)
        return;
    // Seven numbers of at least one character and a separator each.
    const int32_t count = in.Count("pedestrian count", 14, cap);
    out.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        PedPlacement p;
        // The line of the entry's first number. The skin error uses it as well, so an entry split
        // over several lines is reported at its start.
        const int32_t line = lex.Line();
        p.behaviour = in.Int("behaviour");
        if (p.behaviour < 0 || p.behaviour >= PED_BEHAVIOUR_COUNT)
            dbg_ThrowError("%s, line %d: behaviour %d is outside 0..%d", file, int(line), int(p.behaviour),
                           int(PED_BEHAVIOUR_COUNT - 1));
        p.skin = in.Int("skin type");
        // The skin picks a pedestrian type, so the caller passes the number of types as skinCount.
        if (p.skin < 0 || p.skin >= skinCount)
            dbg_ThrowError("%s, line %d: skin type %d is outside the %d types", file, int(line), int(p.skin),
                           int(skinCount));
        // Stored without a range check, as values below 0 are meaningful and there is no upper
        // limit to test against here.
        p.standardAnim = in.Int("standard animation");
        p.position = in.FiniteVec("position");
        p.direction = in.FiniteReal("direction");
        out.push_back(p);
    }
}

std::string ped_FormatLevelPeds(const std::vector<PedPlacement>& peds)
{
    // The title has no newline of its own, so it shares the first line with the nPeds label and
    // the count stands alone on the second.
    std::string out = "// Ped Placement Desc";
    char line[256];
    std::snprintf(line, sizeof line, "// nPeds\n%d\n", int(peds.size()));
    out += line;
    out += "// Type | Skin Type | Standard Ani | Pos(x, y, z) | Dir(deg)\n";
    for (const PedPlacement& p : peds)
    {
        // The 256 bytes are enough for extreme values: a finite float takes at most 47 characters
        // with %f and an integer 11, so 4 * 47 + 3 * 11 + 7 separators is 228. Six decimals are
        // kept, so finer differences are lost on saving.
        std::snprintf(line, sizeof line, "%d %d %d %f %f %f %f\n", int(p.behaviour), int(p.skin), int(p.standardAnim),
                      double(p.position.x), double(p.position.y), double(p.position.z), double(p.direction));
        out += line;
    }
    return out;
}

// --- navigation-node file -----------------------------------------------------------------------------

void ped_ReadNodeFile(const uint8_t* data, int64_t size, const char* file, std::vector<PedNodeRecord>& out)
{
    out.clear();
    if (!file)
        file = "";
    // Null data is treated as an empty file, which then fails the check for the node count.
    if (!data || size < 0)
        size = 0;
    int64_t at = 0;
    // Compares against the bytes left instead of adding to the offset, so a large request cannot
    // overflow. It does not advance; each caller moves at after reading.
    auto need = [&](int64_t bytes, const char* what) {
        if (bytes < 0 || bytes > size - at)
            dbg_ThrowError("%s: %s runs past the end of the file (offset %lld of %lld bytes)", file, what,
                           static_cast<long long>(at), static_cast<long long>(size));
    };
    need(4, "the node count");
    const int32_t n = le_ReadI32(data + at);
    at += 4;
    if (n < 0 || n > PED_MAX_NODES)
        dbg_ThrowError("%s: %d nodes, at most %d allowed", file, int(n), int(PED_MAX_NODES));
    // A record is three floats and two integers, 20 bytes. One check covers the whole table, so
    // the loop reads without further ones; the full 1024 nodes need 20480 bytes.
    need(int64_t(n) * 20, "the node table");
    out.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i)
    {
        PedNodeRecord& r = out[size_t(i)];
        r.position = Vec3{le_ReadF32(data + at), le_ReadF32(data + at + 4), le_ReadF32(data + at + 8)};
        r.valueA = le_ReadI32(data + at + 12);
        r.valueB = le_ReadI32(data + at + 16);
        at += 20;
        if (!std::isfinite(r.position.x) || !std::isfinite(r.position.y) || !std::isfinite(r.position.z))
            dbg_ThrowError("%s: node %d has a position that is not finite", file, int(i));
    }
    // A second pass, because the link lists follow the complete node table in the file.
    for (int32_t i = 0; i < n; ++i)
    {
        PedNodeRecord& r = out[size_t(i)];
        need(4, "a link count");
        const int32_t k = le_ReadI32(data + at);
        at += 4;
        if (k < 0)
            dbg_ThrowError("%s: node %d has %d links", file, int(i), int(k));
        // Each link takes a target, a weight and a road flag.
        need(int64_t(k) * 12, "a node's links");
        // Sized only after the byte check, so a damaged count cannot cause a huge allocation.
        r.links.resize(size_t(k));
        for (int32_t j = 0; j < k; ++j)
        {
            // All k targets come first and the weight and flag pairs after them. With 3 links, 12
            // bytes of targets are followed by 24 bytes of pairs, which is why at stays put in
            // this loop and jumps by k * 4 afterwards.
            const int32_t target = le_ReadI32(data + at + int64_t(j) * 4);
            // Only the range is checked: a link back to its own node or a repeated target is kept
            // as stored.
            if (target < 0 || target >= n)
                dbg_ThrowError("%s: link %d of node %d leads to node %d, outside 0..%d", file, int(j), int(i),
                               int(target), int(n - 1));
            r.links[size_t(j)].target = target;
        }
        at += int64_t(k) * 4;
        for (int32_t j = 0; j < k; ++j)
        {
            PedNodeLink& l = r.links[size_t(j)];
            l.weight = le_ReadF32(data + at);
            l.roadFlag = le_ReadI32(data + at + 4);
            at += 8;
            // The weights are summed into the choice of the next link: one that is not a number
            // would make every choice fall on the last link.
            if (!std::isfinite(l.weight))
                dbg_ThrowError("%s: link %d of node %d has a weight that is not finite", file, int(j), int(i));
        }
    }
}

