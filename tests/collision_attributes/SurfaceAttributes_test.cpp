// Surface attributes as the meshes load them: slot names from a "#define" header, one shared
// attribute per name read once from its file, the defaults for short and MAT names, and the fatal
// refusals of damaged game data.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "library/collision/SurfaceAttributes.h"
#include "library/math/TSampleLookup.h"
#include "library/render/TTexture.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
// Hands out one named record per texture name and counts what is still held.
class NamedTextureRender : public RecordingRender
{
public:
    // Keeps the requested name, so that a test can tell which texture a surface asked for.
    struct Texture : TTextureRecord
    {
        std::string name;
    };
    NamedTextureRender() { Initialize(64, 64, 32); }
    TTextureRecord* LoadTexture(const char* name) override
    {
        // A record is made on the first request for its name, and later requests just raise the
        // count. The map owns it even at a count of 0, so a test can still read the count after
        // the texture was handed back.
        std::unique_ptr<Texture>& t = textures[name];
        if (!t)
        {
            t = std::make_unique<Texture>();
            t->name = name;
        }
        ++t->refCount;
        return t.get();
    }
    std::map<std::string, std::unique_ptr<Texture>> textures;
};

// The table of named attributes is shared by the indexes and is not owned by any of them. TearDown
// therefore shuts it down, so that one test does not find attributes another has loaded.
class SurfaceAttributesTest : public testing::Test
{
protected:
    SurfaceAttributesTest() : m_Folders("bkn_surfattr") {}
    void TearDown() override { col_ShutdownSurfaceAttributes(); }
    // Files go under the game folder's assets, the part of the tree that Mount opens to the
    // loader. The tests write all their files first and mount afterwards.
    void Write(const std::string& name, const std::string& text) { m_Folders.WriteGame("assets/" + name, {text.begin(), text.end()}); }
    // ASSERT_TRUE returns from this helper alone, so after a failed mount the test body still runs
    // on.
    void Mount() { ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game")); }

    // Runs the loader and answers the fatal error's text ("" when it loaded).
    std::string LoadError(TSurfaceAttributeIndex& index, const char* header)
    {
        // A fatal error arrives as an ErrorException, and its text is the result; an exception of
        // another type passes through to the test.
        try
        {
            index.Load(header);
        }
        catch (const ErrorException& e)
        {
            return e.GetText();
        }
        return "";
    }

    TestGameFolders m_Folders;
};

// The numbers are exact in binary floating point, so the fields can be compared with EXPECT_EQ.
// The first number of a colour becomes its highest byte: 255 10 20 30 reads as 0xFF0A141E. The
// GENERATE words take no value and set their bits in effects just by being present.
const char* const ALL_KEYS =
    "ATTRIBUTE_PROPERTIES_BEGIN\n"
    "SPARKYNESS 0.5\nCOLLISION_FRICTION 0.75\nHARDNESS 2\nFFB_BUMPYNESS 0.25\nBUMPYNESS 0.125\n"
    "DAMPENING 3.5\nWHEEL_FRICTION 1.5\n"
    "DUST_COLOUR 255 10 20 30\nGRASS_COLOUR 1 2 3 4\nSKID_MARK_COLOUR 0 0 0 255\n"
    "GENERATE_SMOKE GENERATE_GRASS GENERATE_SKID_MARK\n"
    "SKID_MARK_TEXTURE \"SkidTex\"\nSOUND \"ROADNOISE\"\n"
    "ATTRIBUTE_PROPERTIES_END\n";
}  // namespace

TEST_F(SurfaceAttributesTest, WithoutAHeaderEveryWordGetsTheDefaults)
{
    Mount();
    TSurfaceAttributeIndex index;
    index.Load(nullptr);
    EXPECT_EQ(index.GetSlotCount(), 0);
    index.Load("");
    // With no slots even word 0 is past the end, so the lowest and the highest word have to give
    // the same defaults.
    for (uint32_t word : {0u, 1u, 0xFFFFFFFFu})
    {
        const TSurfaceAttribute* a = index.Get(word);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->collisionFriction, 1.0f);
        EXPECT_EQ(a->wheelFriction, 1.0f);
        // -1 means that the surface names no sound, unlike the -2 and -3 that the tests below use
        // for a name that could not be looked up.
        EXPECT_EQ(a->sound, -1);
        EXPECT_EQ(a->dustColour, 0xB0B09080u);
        EXPECT_EQ(a->grassColour, 0xFF00F000u);
        EXPECT_EQ(a->skidMarkColour, 0xFF000000u);
        EXPECT_EQ(a->effects, 0u);
        EXPECT_EQ(a->skidMarkTexture, nullptr);
    }
}

TEST_F(SurfaceAttributesTest, SlotsFollowTheHeaderLinesAndShareOneAttributePerName)
{
    Write("Attribute_ASPHALT.txt", ALL_KEYS);
    // Everything is on one line because the words are separated by white space and need no line
    // ends.
    Write("Attribute_GRAVEL.txt", "ATTRIBUTE_PROPERTIES_BEGIN WHEEL_FRICTION 0.6 ATTRIBUTE_PROPERTIES_END");
    // No Attribute_MAT*.txt or Attribute_AB.txt: asking for one would be fatal.
    Write("meshA.h",
          "not a define\n"           // 0: nothing before it, an empty name: defaults
          "#define ASPHALT01 7\n"    // 1
          "#define GRAVEL2 1\n"      // 2
          "\n"                       // 3: repeats GRAVEL2
          "#define MAT12 3\n"        // 4
          "#define AB 4\n"           // 5
          "#define NUMBERLESS\n"     // 6: no number, so it repeats AB
          "#define GRAVEL07 6");     // 7: the last line needs no newline
    // The carriage returns must not become part of a name. MATERIAL begins with MAT, which is
    // enough to give it the defaults without a file.
    Write("meshB.h", "#define GRAVEL07 0\r\n#define MATERIAL 1\r\n");
    Mount();

    TSurfaceAttributeIndex a, b;
    a.Load("meshA.h");
    b.Load("meshB.h");
    // Each line fills a slot, even plain text and the empty line. The number after a name plays no
    // part: ASPHALT01 is defined as 7 and still sits in slot 1.
    ASSERT_EQ(a.GetSlotCount(), 8);
    ASSERT_EQ(b.GetSlotCount(), 2);
    // Digits at the end of a name are cut, so GRAVEL2 and GRAVEL07 both lead to
    // Attribute_GRAVEL.txt. Four slots in two indexes use it, and together with ASPHALT that makes
    // two files.
    EXPECT_EQ(col_GetSurfaceAttributeFilesRead(), 2) << "GRAVEL was read more than once";

    // Compared by address: the defaults are a member of the index itself, while a named attribute
    // such as GRAVEL is one object for both indexes.
    EXPECT_EQ(a.Get(0), &a.m_Default);
    EXPECT_EQ(a.Get(1)->dustColour, 0xFF0A141Eu);
    const TSurfaceAttribute* gravel = a.Get(2);
    EXPECT_EQ(gravel->wheelFriction, 0.6f);
    EXPECT_EQ(a.Get(3), gravel);
    EXPECT_EQ(a.Get(4), &a.m_Default);
    EXPECT_EQ(a.Get(5), &a.m_Default);
    EXPECT_EQ(a.Get(6), &a.m_Default);
    EXPECT_EQ(a.Get(7), gravel);
    EXPECT_EQ(b.Get(0), gravel);
    EXPECT_EQ(b.Get(1), &b.m_Default);
    // The low 16 bits pick the slot; past the last one is the default.
    EXPECT_EQ(a.Get(0xABCD0002u), gravel);
    EXPECT_EQ(a.Get(8), &a.m_Default);
    EXPECT_EQ(a.Get(0x00010000u), a.Get(0));
}

TEST_F(SurfaceAttributesTest, EveryKeySetsItsField)
{
    Write("Attribute_ASPHALT.txt", ALL_KEYS);
    Write("Attribute_PLAIN.txt", "WHEEL_FRICTION 9.0\n");  // no BEGIN: the defaults stand
    Write("mesh.h", "#define ASPHALT 0\n#define PLAIN 1\n");
    Mount();
    // The render is a local, so the texture has to go back to it and g_pRender has to be cleared
    // while the test body still runs; TearDown comes after the render is gone.
    NamedTextureRender render;
    g_pRender = &render;
    // The sound system as far as the attributes see it: one sample, "ROADNOISE".
    class RoadNoiseOnly final : public TSampleLookup
    {
    public:
        // 42 is the answer for the one known name. The -3 for others differs from the default -1
        // and from -2, so a wrong name handed to the lookup would show up in the sound field.
        int32_t FindSample(const char* name) override { return std::string(name) == "ROADNOISE" ? 42 : -3; }
    } samples;
    ScopedGlobal useSamples(g_pSampleLookup, &samples);

    TSurfaceAttributeIndex index;
    index.Load("mesh.h");
    const TSurfaceAttribute* a = index.Get(0);
    EXPECT_EQ(a->sparkiness, 0.5f);
    EXPECT_EQ(a->collisionFriction, 0.75f);
    EXPECT_EQ(a->hardness, 2.0f);
    EXPECT_EQ(a->ffbBumpiness, 0.25f);
    EXPECT_EQ(a->bumpiness, 0.125f);
    EXPECT_EQ(a->dampening, 3.5f);
    EXPECT_EQ(a->wheelFriction, 1.5f);
    EXPECT_EQ(a->dustColour, 0xFF0A141Eu);
    EXPECT_EQ(a->grassColour, 0x01020304u);
    // The lone 255 comes last in the file and must land in the lowest byte, which pins the byte
    // order from the other end.
    EXPECT_EQ(a->skidMarkColour, 0x000000FFu);
    EXPECT_EQ(a->effects, SURFACE_GENERATE_SMOKE | SURFACE_GENERATE_GRASS | SURFACE_GENERATE_SKID_MARK);
    EXPECT_EQ(a->sound, 42);
    ASSERT_NE(a->skidMarkTexture, nullptr);
    // The cast holds because the record was made by this render's own LoadTexture.
    EXPECT_EQ(static_cast<NamedTextureRender::Texture*>(a->skidMarkTexture)->name, "SkidTex");
    EXPECT_EQ(index.Get(1)->wheelFriction, 1.0f);

    // Shutting the table down hands the texture back.
    col_ShutdownSurfaceAttributes();
    EXPECT_EQ(render.textures["SkidTex"]->refCount, 0);
    g_pRender = nullptr;
}

TEST_F(SurfaceAttributesTest, SoundReadsAsNoSampleListWithoutTheSoundSystem)
{
    Write("Attribute_HUM.txt", "ATTRIBUTE_PROPERTIES_BEGIN SOUND \"HUM\" ATTRIBUTE_PROPERTIES_END");
    Write("mesh.h", "#define HUM 0\n");
    Mount();
    TSurfaceAttributeIndex index;
    index.Load("mesh.h");
    // The key was read but there was no lookup to ask; -1 would mean that the surface has no SOUND
    // key at all.
    EXPECT_EQ(index.Get(0)->sound, -2);
}

TEST_F(SurfaceAttributesTest, ATableOf37BucketsOverflowsInto79)
{
    std::string header;
    // One name more than the first block has buckets.
    for (int i = 0; i < 38; ++i)
    {
        // The number is spelled in letters, 0 as AA, 26 as BA and 37 as BL. Digits at the end
        // would be cut and all the names would fall together as SURF.
        const std::string name = std::string("SURF") + char('A' + i / 26) + char('A' + i % 26);
        // The hardness repeats the number, so the last loop can tell that each slot found its own
        // attribute, in whichever block it is stored.
        Write("Attribute_" + name + ".txt", "ATTRIBUTE_PROPERTIES_BEGIN HARDNESS " + std::to_string(i) + " ATTRIBUTE_PROPERTIES_END");
        header += "#define " + name + " 0\n";
    }
    Write("mesh.h", header);
    Mount();
    TSurfaceAttributeIndex index;
    index.Load("mesh.h");
    const THashTable<TSurfaceAttribute*>* table = col_GetSurfaceAttributeTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->FirstBlock().BucketCount(), 37u);
    // The first block fills up to one entry per bucket before the 38th name opens the second
    // block; the table's own Count() adds up both.
    EXPECT_EQ(table->FirstBlock().Count(), 37);
    ASSERT_NE(table->FirstBlock().NextBlock(), nullptr);
    EXPECT_EQ(table->FirstBlock().NextBlock()->BucketCount(), 79u);
    EXPECT_EQ(table->Count(), 38);
    for (int i = 0; i < 38; ++i)
        EXPECT_EQ(index.Get(uint32_t(i))->hardness, float(i));
}

TEST_F(SurfaceAttributesTest, DamagedDataIsFatalAndNamesTheFile)
{
    Write("Attribute_ODD.txt", "ATTRIBUTE_PROPERTIES_BEGIN SHININESS 1 ATTRIBUTE_PROPERTIES_END");
    // Colour parts have to fit in a byte: 256 is the first value above the range, and the -1 in
    // the next file the first below it.
    Write("Attribute_HOT.txt", "ATTRIBUTE_PROPERTIES_BEGIN DUST_COLOUR 255 256 0 0 ATTRIBUTE_PROPERTIES_END");
    Write("Attribute_COLD.txt", "ATTRIBUTE_PROPERTIES_BEGIN GRASS_COLOUR 255 0 -1 0 ATTRIBUTE_PROPERTIES_END");
    // NOWHERE gets no attribute file on purpose, so the load fails at the missing file and not in
    // the header.
    Write("missing.h", "#define NOWHERE 0\n");
    Write("odd.h", "#define ODD 0\n");
    Write("hot.h", "#define HOT 0\n");
    Write("cold.h", "#define COLD 0\n");
    // Header names are not cut: 255 characters are taken (a MAT name, so no file), 256 refused.
    Write("long255.h", "#define MAT" + std::string(252, 'X') + " 0\n");
    Write("long256.h", "#define MAT" + std::string(253, 'X') + " 0\n");
    Mount();
    struct Case
    {
        const char* header;
        // A part of the message that has to appear. The colour cases and the long name ask just
        // for the file name, which leaves the rest of the wording free.
        std::string error;
    } cases[] = {
        {"missing.h", "Cant find attribute file \"Attribute_NOWHERE.txt\""},
        {"odd.h", "Unknown Token \"SHININESS\" in \"Attribute_ODD.txt\""},
        {"hot.h", "Attribute_HOT.txt"},
        {"cold.h", "Attribute_COLD.txt"},
        {"long256.h", "long256.h"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.header);
        // A new index for each case, so that nothing a refused load leaves in it can reach the
        // next one.
        TSurfaceAttributeIndex index;
        const std::string error = LoadError(index, c.header);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    TSurfaceAttributeIndex index;
    EXPECT_EQ(LoadError(index, "long255.h"), "");
    EXPECT_EQ(index.GetSlotCount(), 1);
}
