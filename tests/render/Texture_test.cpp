/*
 * Checks how TTexture keeps its list of levels and how it reads and writes binary texture records.
 * Record assembles the bytes by hand, so a mistake shared by Write and Parse cannot hide in a
 * round trip. The level tests fill a texture through AddLevelImage and inspect the linked list,
 * while the record tests hand Record bytes to Parse or to the constructor, or compare them with
 * the result of Write. A refused record has to leave the fixed empty state that
 * ExpectEmptyDescriptor spells out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/foundation/dbg.h"
#include "library/render/TTexture.h"
#include "tests/render/ImageTestUtil.h"

using namespace imgtest;

namespace
{
// Builds ".tx" bytes field by field, independently of TTexture::Write.
struct Record
{
    std::vector<uint8_t> b;
    Record& U8(uint32_t v)
    {
        b.push_back(uint8_t(v));
        return *this;
    }
    // Values go out low byte first: the cast in U8 drops the higher bits, so 256 becomes 00 01,
    // and U32 is two such halves.
    Record& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Record& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    Record& F32(float f)
    {
        uint32_t bits;
        // Copying the bits keeps the float's exact pattern, where a numeric cast would round it:
        // -1.5f is 0xBFC00000 and is stored as 00 00 C0 BF.
        std::memcpy(&bits, &f, 4);
        return U32(bits);
    }
    Record& Chars(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Length byte plus characters; a null text writes length 0.
    Record& Text(const char* s)
    {
        if (!s)
            return U8(0);
        // The length is one more than the characters that follow, so that 0 can mean no text and 1
        // an empty one: "bumpy" is stored as 6 and five characters, with no zero byte behind them.
        return U8(uint32_t(std::strlen(s) + 1)).Chars(s);
    }
    Record& Header(uint32_t version, uint32_t levels, uint32_t alpha) { return Chars("TTEX").U32(version).U32(levels).U32(alpha); }
    // Unlike Text, an image name carries its zero byte in the record: "car_8" gives the key, the
    // length 6, five characters and 0.
    Record& Image(uint32_t key, const std::string& name) { return U32(key).U8(uint32_t(name.size() + 1)).Chars(name).U8(0); }
};

// A full version-6 record: every option away from its default.
Record FullRecord()
{
    Record r;
    // After the header come wrap U, wrap V, bump flag and name, environment flag and name, size
    // rule, mipmap flag, LOD bias and the texture's name. The header announces two levels although
    // one follows, which is also what Write produces.
    r.Header(6, 2, TEXALPHA_KEY).U8(0).U8(1).U8(1).Text("bumpy").U8(1).Text("shiny").U8(255).U8(0).F32(-1.5f).Text("car");
    r.U16(256).U16(128).U32(2).Image(TEXIMG_RGBA32, "car_32").Image(TEXIMG_INDEX8, "car_8");
    return r;
}

// Follows the m_pNext chain instead of trusting m_LevelCount, because the two can differ after a
// record was parsed.
std::vector<std::pair<uint32_t, uint32_t>> LevelSizes(const TTexture& t)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const TTextureLevel* l = t.m_pLevels; l; l = l->m_pNext)
        out.push_back({l->m_Width, l->m_Height});
    return out;
}

// The state expected after a refused Parse: version 6 with the defaults, where wrapping and
// mipmaps are on, so it is not simply all zeros.
void ExpectEmptyDescriptor(const TTexture& t)
{
    EXPECT_EQ(t.m_Version, 6u);
    EXPECT_TRUE(t.m_bWrapU);
    EXPECT_TRUE(t.m_bWrapV);
    EXPECT_FALSE(t.m_bBumpMap);
    EXPECT_EQ(t.m_pBumpName, nullptr);
    EXPECT_FALSE(t.m_bEnvironmentMap);
    EXPECT_EQ(t.m_pEnvironmentName, nullptr);
    EXPECT_EQ(t.m_SizeRule, 0);
    EXPECT_TRUE(t.m_bMipmaps);
    EXPECT_EQ(t.m_LodBias, 0.0f);
    EXPECT_EQ(t.m_AlphaMode, TEXALPHA_OPAQUE);
    EXPECT_EQ(t.m_pName, nullptr);
    EXPECT_EQ(t.m_pLevels, nullptr);
    EXPECT_EQ(t.m_LevelCount, 0);
    EXPECT_EQ(t.GetWidth(), 0u);
    EXPECT_EQ(t.GetHeight(), 0u);
}
} // namespace

TEST(TextureLevels, TwoKeysOfOneSizeShareALevelAndRoundTrip)
{
    TTexture t;
    t.SetName("skin");
    t.m_AlphaMode = TEXALPHA_BLEND;
    t.m_LodBias = 0.25f;
    EXPECT_TRUE(t.AddLevelImage(TEXIMG_RGBA32, 256, 256, "skin_32"));
    EXPECT_TRUE(t.AddLevelImage(TEXIMG_INDEX8, 256, 256, "skin_8"));
    EXPECT_FALSE(t.AddLevelImage(TEXIMG_RGBA32, 256, 256, "other")) << "a second image of one key";
    ASSERT_NE(t.m_pLevels, nullptr);
    EXPECT_EQ(t.m_pLevels->m_pNext, nullptr);
    // Both images hang on one level, so the image count is 2 while the level count stays 1.
    EXPECT_EQ(t.m_pLevels->m_ImageCount, 2);
    EXPECT_EQ(t.m_LevelCount, 1);

    TTexture back(t.Write());
    EXPECT_EQ(back.m_LevelCount, 1);
    EXPECT_EQ(back.GetName(), "skin");
    EXPECT_EQ(back.m_AlphaMode, TEXALPHA_BLEND);
    EXPECT_EQ(back.m_LodBias, 0.25f);
    EXPECT_EQ(LevelSizes(back), (std::vector<std::pair<uint32_t, uint32_t>>{{256, 256}}));
    EXPECT_EQ(back.GetLevelImage(TEXIMG_RGBA32, 256, 256), "skin_32");
    EXPECT_EQ(back.GetLevelImage(TEXIMG_INDEX8, 256, 256), "skin_8");
    EXPECT_EQ(back.m_pLevels->m_ImageCount, 2);
}

TEST(TextureLevels, OrderingByTheNewLevelsLargerSide)
{
    TTexture t;
    t.AddLevelImage(1, 64, 64, "a");
    t.AddLevelImage(1, 256, 128, "b");
    // This level's larger side is its height, and 256 beats the height 128 of the level added
    // before, so it goes to the front although both have a side of 256.
    t.AddLevelImage(1, 128, 256, "c");
    t.AddLevelImage(1, 64, 64, "d");  // joins the existing level
    t.AddLevelImage(1, 32, 64, "e");  // equal height to 64 x 64: behind it
    EXPECT_EQ(LevelSizes(t),
              (std::vector<std::pair<uint32_t, uint32_t>>{{128, 256}, {256, 128}, {64, 64}, {32, 64}}));
    EXPECT_EQ(t.m_LevelCount, 4);
    // Width and height match the first level of the list, so they rest on the order that
    // AddLevelImage keeps.
    EXPECT_EQ(t.GetWidth(), 128u);
    EXPECT_EQ(t.GetHeight(), 256u);
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(t.GetSmallestLevelSize(w, h));
    EXPECT_EQ(w, 32u);
    EXPECT_EQ(h, 64u);

    int32_t length = 0;
    EXPECT_TRUE(t.FindLevelImageLength(1, 256, 128, length));
    // The name "b" has one character: the length includes the terminator.
    EXPECT_EQ(length, 2);
    EXPECT_FALSE(t.FindLevelImageLength(2, 256, 128, length));
    // The size has to match exactly; 256 x 128 and 128 x 256 exist, but neither stands in for 128
    // x 128.
    EXPECT_FALSE(t.FindLevelImageLength(1, 128, 128, length));
    EXPECT_EQ(t.GetLevelImage(1, 64, 64), "a");
    EXPECT_TRUE(t.GetLevelImage(2, 64, 64).IsEmpty());

    TTexture none;
    EXPECT_FALSE(none.GetSmallestLevelSize(w, h));
    // Both variables still held 32 and 64 from the call above, so the zeros show that a failing
    // call clears its outputs.
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
}

TEST(TextureRecord, WriteGivesTheExactBytes)
{
    TTexture t;
    // m_bWrapV is not set here: its default of true matches the 1 in FullRecord.
    t.m_bWrapU = false;
    t.m_bBumpMap = true;
    t.SetBumpName("bumpy");
    t.m_bEnvironmentMap = true;
    t.SetEnvironmentName("shiny");
    t.m_SizeRule = 255;
    t.m_bMipmaps = false;
    t.m_LodBias = -1.5f;
    t.m_AlphaMode = TEXALPHA_KEY;
    t.SetName("car");
    t.AddLevelImage(TEXIMG_RGBA32, 256, 128, "car_32");
    t.AddLevelImage(TEXIMG_INDEX8, 256, 128, "car_8");
    t.AddLevelImage(TEXIMG_RGBA32, 128, 64, "car_32s");  // only the first level is written
    // The texture has two levels, hence the 2 in the header, but only the images of the 256 x 128
    // level follow it.
    EXPECT_EQ(BytesOf(t.Write()), FullRecord().b);
}

TEST(TextureRecord, ParsesEveryFieldOfVersionSix)
{
    TTexture t;
    EXPECT_TRUE(t.Parse(Block(FullRecord().b)));
    EXPECT_EQ(t.m_Version, 6u);
    EXPECT_FALSE(t.m_bWrapU);
    EXPECT_TRUE(t.m_bWrapV);
    EXPECT_TRUE(t.m_bBumpMap);
    EXPECT_EQ(t.GetBumpName(), "bumpy");
    EXPECT_TRUE(t.m_bEnvironmentMap);
    EXPECT_EQ(t.GetEnvironmentName(), "shiny");
    EXPECT_EQ(t.m_SizeRule, 255);
    EXPECT_FALSE(t.m_bMipmaps);
    EXPECT_EQ(t.m_LodBias, -1.5f);
    EXPECT_EQ(t.m_AlphaMode, TEXALPHA_KEY);
    EXPECT_EQ(t.GetName(), "car");
    EXPECT_EQ(t.m_LevelCount, 2) << "the stored count, informational";
    EXPECT_EQ(LevelSizes(t), (std::vector<std::pair<uint32_t, uint32_t>>{{256, 128}}));
    EXPECT_EQ(t.GetLevelImage(TEXIMG_INDEX8, 256, 128), "car_8");
}

TEST(TextureRecord, OlderVersionsTakeDefaultsForAbsentFields)
{
    struct Case
    {
        uint32_t version;
        Record record;
        bool env;
        uint8_t sizeRule;
        bool mips;
        float bias;
    };
    // Each version adds to the one before: 2 brings the wrap flags and the bump pair, 3 the
    // environment pair and the size rule, 4 the mipmap flag, 5 the LOD bias. The name stays last,
    // just before the level.
    const Case cases[] = {
        {1, Record().Header(1, 1, 0).Text("v1"), false, 0, true, 0.0f},
        {2, Record().Header(2, 1, 0).U8(1).U8(0).U8(1).Text("b").Text("v2"), false, 0, true, 0.0f},
        {3, Record().Header(3, 1, 0).U8(1).U8(0).U8(1).Text("b").U8(1).Text("e").U8(255).Text("v3"), true, 255, true, 0.0f},
        {4, Record().Header(4, 1, 0).U8(1).U8(0).U8(1).Text("b").U8(1).Text("e").U8(7).U8(0).Text("v4"), true, 7, false, 0.0f},
        {5, Record().Header(5, 1, 0).U8(1).U8(0).U8(1).Text("b").U8(1).Text("e").U8(7).U8(0).F32(2.0f).Text("v5"), true, 7,
         false, 2.0f},
    };
    // Taken by value, because the loop appends the same level to each record.
    for (Case c : cases)
    {
        c.record.U16(32).U16(16).U32(1).Image(TEXIMG_RGBA32, "img");
        TTexture t;
        EXPECT_TRUE(t.Parse(Block(c.record.b))) << "version " << c.version;
        // A known older version is raised to 6 on reading; an unknown one keeps its number, as a
        // later test shows.
        EXPECT_EQ(t.m_Version, 6u) << c.version;
        EXPECT_EQ(t.GetName(), (std::string("v") + std::to_string(c.version)).c_str()) << c.version;
        EXPECT_EQ(t.m_bEnvironmentMap, c.env) << c.version;
        EXPECT_EQ(t.m_SizeRule, c.sizeRule) << c.version;
        EXPECT_EQ(t.m_bMipmaps, c.mips) << c.version;
        EXPECT_EQ(t.m_LodBias, c.bias) << c.version;
        EXPECT_EQ(t.m_bWrapU, true) << c.version;
        // The records from version 2 on store 0 here, so true can only be the default that version
        // 1 takes.
        EXPECT_EQ(t.m_bWrapV, c.version == 1) << c.version;
        EXPECT_EQ(t.m_bBumpMap, c.version >= 2) << c.version;
        EXPECT_EQ(t.GetLevelImage(TEXIMG_RGBA32, 32, 16), "img") << c.version;
    }
}

TEST(TextureRecord, StoredLevelCountIsKeptButOneLevelIsRead)
{
    Record r = Record().Header(6, 3, 0).U8(1).U8(1).U8(0).Text(nullptr).U8(0).Text(nullptr).U8(0).U8(1).F32(0).Text("t");
    r.U16(64).U16(64).U32(1).Image(1, "big");
    // Bytes of a second level behind the first are not levels of a known version.
    r.U16(32).U16(32).U32(1).Image(1, "small");
    TTexture t(Block(r.b));
    // The header's 3 is kept although one level was read, and the left-over bytes do not make the
    // parse fail. Code that visits levels must therefore follow the list, not the count.
    EXPECT_EQ(t.m_LevelCount, 3);
    EXPECT_EQ(LevelSizes(t), (std::vector<std::pair<uint32_t, uint32_t>>{{64, 64}}));
}

TEST(TextureRecord, UnknownVersionKeepsItsNumberAndItsLevels)
{
    // An unknown version is laid out like version 1, with the name straight after the header, but
    // here as many levels are read as the header announces.
    Record r = Record().Header(9, 2, 0).Text("odd");
    r.U16(64).U16(64).U32(1).Image(1, "big").U16(32).U16(32).U32(1).Image(1, "small");
    TTexture t(Block(r.b));
    EXPECT_EQ(t.m_Version, 9u);
    EXPECT_EQ(t.GetName(), "odd");
    EXPECT_EQ(LevelSizes(t), (std::vector<std::pair<uint32_t, uint32_t>>{{64, 64}, {32, 32}}));
    EXPECT_EQ(t.m_LevelCount, 2) << "levels added";
}

TEST(TextureRecord, NameLengthByteZeroIsNoneAndOneIsEmpty)
{
    const auto parse = [](uint8_t bumpLength) {
        // The bump flag is 1 in both records, so the length byte is their sole difference.
        Record r = Record().Header(2, 1, 0).U8(1).U8(1).U8(1).U8(bumpLength).Text("n");
        r.U16(8).U16(8).U32(1).Image(1, "i");
        return r;
    };
    TTexture none(Block(parse(0).b));
    TTexture empty(Block(parse(1).b));
    EXPECT_EQ(none.m_pBumpName, nullptr);
    ASSERT_NE(empty.m_pBumpName, nullptr);
    EXPECT_STREQ(empty.m_pBumpName, "");
    // The getter gives an empty string for both, so whoever needs the difference has to look at
    // the pointer.
    EXPECT_TRUE(none.GetBumpName().IsEmpty());
    EXPECT_TRUE(empty.GetBumpName().IsEmpty());
    // The difference survives a write.
    EXPECT_EQ(TTexture(none.Write()).m_pBumpName, nullptr);
    EXPECT_NE(TTexture(empty.Write()).m_pBumpName, nullptr);
}

TEST(TextureRecord, OnlyTheFirstThreeMagicBytesCount)
{
    Record good = FullRecord();
    good.b[3] = 'Z';
    TTexture t;
    EXPECT_TRUE(t.Parse(Block(good.b)));
    EXPECT_EQ(t.GetName(), "car");

    Record bad = FullRecord();
    bad.b[2] = 'F';
    // The texture still holds "car" from the parse above, so the refusal must also clear what an
    // earlier success left.
    EXPECT_FALSE(t.Parse(Block(bad.b)));
    ExpectEmptyDescriptor(t);
}

// Every cut of a whole record, and records whose counts and lengths announce more than the block
// holds: each one leaves the empty descriptor, and the sanitiser sees no read past the block.
TEST(TextureRecord, TruncatedRecordsAreRefused)
{
    const std::vector<uint8_t> full = FullRecord().b;
    // The record is 73 bytes long. The last cut, at 72, lacks just the zero byte after "car_8" and
    // still has to fail.
    for (size_t cut = 0; cut < full.size(); ++cut)
    {
        TTexture t;
        t.SetName("stale");  // Parse must not keep anything of what was there
        EXPECT_FALSE(t.Parse(Block(std::vector<uint8_t>(full.begin(), full.begin() + long(cut))))) << "cut at " << cut;
        ExpectEmptyDescriptor(t);
    }
    const std::vector<uint8_t> v1 = Record().Header(1, 1, 0).Text("v1").U16(4).U16(4).U32(1).Image(1, "i").b;
    // From three bytes on the magic is accepted, so each refusal here comes from a missing field.
    for (size_t cut = 3; cut < v1.size(); ++cut)
    {
        TTexture t;
        EXPECT_FALSE(t.Parse(Block(std::vector<uint8_t>(v1.begin(), v1.begin() + long(cut))))) << "v1 cut at " << cut;
    }
}

TEST(TextureRecord, OversizedCountsAndLengthsAreRefused)
{
    // Each record ends before what it announces: the name length 255 promises 254 characters and
    // five follow, the level count 0x7FFFFFFF has one level behind it, and the length 3 for "ab"
    // counts a zero byte that is not there.
    const struct
    {
        const char* what;
        Record record;
    } cases[] = {
        {"image count beyond the block", Record().Header(1, 1, 0).Text("t").U16(4).U16(4).U32(0xFFFFFFFFu).Image(1, "i")},
        {"image name longer than the block", Record().Header(1, 1, 0).Text("t").U16(4).U16(4).U32(1).U32(1).U8(200).Chars("ab")},
        {"texture name longer than the block", Record().Header(1, 1, 0).U8(255).Chars("short")},
        {"bump name longer than the block", Record().Header(2, 1, 0).U8(1).U8(1).U8(1).U8(90).Chars("xyz")},
        {"environment name longer than the block",
         Record().Header(3, 1, 0).U8(1).U8(1).U8(0).Text(nullptr).U8(1).U8(40).Chars("e")},
        {"unknown version with a huge level count", Record().Header(77, 0x7FFFFFFF, 0).Text("t").U16(4).U16(4).U32(0)},
        {"image name without its terminator", Record().Header(1, 1, 0).Text("t").U16(4).U16(4).U32(1).U32(1).U8(3).Chars("ab")},
    };
    for (const auto& c : cases)
    {
        TTexture t;
        EXPECT_FALSE(t.Parse(Block(c.record.b))) << c.what;
        ExpectEmptyDescriptor(t);
    }
}

TEST(TextureRecord, WriteRefusesWhatTheRecordCannotHold)
{
    // The record carries the first level's size and images, so a texture without levels has
    // nothing to write.
    TTexture noLevel;
    EXPECT_THROW(noLevel.Write(), ErrorException);

    TTexture longName;
    // The stored length is one more than the characters and has a single byte: 255 characters
    // would need 256.
    longName.SetName(std::string(255, 'n').c_str());
    longName.AddLevelImage(1, 8, 8, "i");
    EXPECT_THROW(longName.Write(), ErrorException);

    TTexture wide;
    // A width has 16 bits in the record; cut down to them, 70000 would come back as 4464.
    wide.AddLevelImage(1, 70000, 8, "i");
    EXPECT_THROW(wide.Write(), ErrorException);

    TTexture longest;
    // 254 characters are the most that fit, with a length byte of 255, for the texture's name and
    // an image's name alike.
    longest.SetName(std::string(254, 'n').c_str());
    longest.AddLevelImage(1, 8, 8, std::string(254, 'i').c_str());
    TTexture back(longest.Write());
    EXPECT_EQ(back.GetName().Length(), 254);
    EXPECT_EQ(back.GetLevelImage(1, 8, 8).Length(), 254);
}
