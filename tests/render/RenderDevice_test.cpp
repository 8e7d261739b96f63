// Render devices: the GUID fold, mask widths, the searches of the three lists and the profile reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "RenderApiTestUtil.h"
#include "library/render/device/TRenderDevice.h"

namespace
{
using rapitest::Format;

// A device with lists and nothing live: the searches are the base's.
class ListDevice : public TRenderDevice
{
public:
    HRESULT LoadDescription(FILE*) override { return E_FAIL; }
    HRESULT SaveDescription(FILE*) override { return E_FAIL; }
    // The settings are stored before the failure is returned, so m_Settings can be read although
    // no device comes up.
    HRESULT Create(const TDeviceSettings& settings) override
    {
        m_Settings = settings;
        return E_FAIL;
    }
    // There is nothing live to let go, so releasing means emptying the lists; the growth test
    // relies on this when it expects a mode count of 0 afterwards.
    void Release() override { ClearDescription(); }
    HRESULT CreateDepthBuffer(uint32_t) override { return S_OK; }
    HRESULT SetDisplayMode(uint32_t) override { return E_FAIL; }
    HRESULT RestoreDisplayMode() override { return S_OK; }

    using TRenderDevice::SetText;
};

// A profile file in memory, read back through a temporary FILE.
class ProfileText
{
public:
    explicit ProfileText(const std::string& text) : m_File(rapitest::TextFile(text)) {}
    // The object owns the FILE and closes it once, here. Copying is deleted because two copies
    // would close the same handle twice.
    ~ProfileText() { std::fclose(m_File); }
    ProfileText(const ProfileText&) = delete;
    ProfileText& operator=(const ProfileText&) = delete;
    FILE* File() const { return m_File; }

private:
    FILE* m_File;
};
}  // namespace

TEST(RenderDevice, GuidFold)
{
    const TGuid zero{};
    EXPECT_EQ(FoldGuid(zero), 0u);
    const TGuid guid{0x11223344u, 0x5566, 0x7788, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}};
    // The four words of the xor are Data1, then Data2 above Data3 (0x5566 and 0x7788 give
    // 0x55667788), then the two halves of Data4 with their first byte lowest, so 01 02 03 04
    // becomes 0x04030201.
    EXPECT_EQ(FoldGuid(guid), 0x11223344u ^ 0x55667788u ^ 0x04030201u ^ 0x08070605u);
    // Data4 is folded as two little-endian words: swapping its halves changes nothing, reordering
    // inside a half does.
    TGuid halves = guid;
    // Swapping the halves merely exchanges two operands of the xor, and xor does not depend on
    // their order.
    for (int i = 0; i < 4; ++i)
        std::swap(halves.Data4[i], halves.Data4[i + 4]);
    EXPECT_EQ(FoldGuid(halves), FoldGuid(guid));
    TGuid reordered = guid;
    // This turns the word 0x04030201 into 0x04030102, so the fold must differ.
    std::swap(reordered.Data4[0], reordered.Data4[1]);
    EXPECT_NE(FoldGuid(reordered), FoldGuid(guid));
}

TEST(RenderDevice, MaskWidths)
{
    // The width runs from the lowest set bit to the highest, gaps included: 0x101 spans bits 0 to
    // 8 and gives 9, although two bits are set. A zero mask has no lowest bit and gives 0.
    const struct
    {
        uint32_t mask;
        uint32_t width;
    } cases[] = {{0xF800, 5}, {0x07E0, 6}, {0x001F, 5}, {0, 0}, {0xFF000000u, 8}, {0x1, 1}, {0x80000000u, 1},
                 {0xFFFFFFFFu, 32}, {0x101, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(CountMaskBits(c.mask), c.width) << std::hex << c.mask;
}

TEST(RenderDevice, DisplayModeSearch)
{
    ListDevice d;
    // The modes are deliberately unsorted: 640x480x16 stands at 0 with 75 Hz and at 2 with 60 Hz,
    // so a search that ignores the rate and one that honours it end at different indices.
    d.m_DisplayModes.Append({640, 480, 16, 75});
    d.m_DisplayModes.Append({800, 600, 16, 60});
    d.m_DisplayModes.Append({640, 480, 16, 60});
    d.m_DisplayModes.Append({640, 480, 32, 60});
    const struct
    {
        TDisplayMode key;
        int32_t index;
    } cases[] = {
        {{640, 480, 16, 0}, 0},   // any rate: the first of that size and depth
        {{640, 480, 16, 60}, 2},  // an exact rate only
        {{640, 480, 32, 0}, 3},
        {{640, 480, 16, 85}, -1},
        {{1024, 768, 16, 0}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d.FindDisplayMode(c.key), c.index) << c.key.width << "x" << c.key.height << " " << c.key.refresh;
}

TEST(RenderDevice, DepthAndTextureFormatSearch)
{
    ListDevice d;
    d.m_DepthFormats.Append({16, 0, {}});
    d.m_DepthFormats.Append({24, 8, {}});
    EXPECT_EQ(d.FindDepthBufferFormat(24, 8), 1);
    EXPECT_EQ(d.FindDepthBufferFormat(24, 0), -1) << "both numbers must match";
    EXPECT_EQ(d.FindDepthBufferFormat(16, 0), 0);

    d.m_TextureFormats.Append(Format(0x10000000u, 0x00050605u));  // RGB 5-6-5
    d.m_TextureFormats.Append(Format(0x10000001u, 0x04040404u));  // ARGB 4-4-4-4
    d.m_TextureFormats.Append(Format(0x10000000u, 0x00050605u));
    d.m_TextureFormats.Append(Format(0x20000001u, 0x08080808u));
    // Records 0 and 2 are identical, so the last argument shows as the index where the search
    // begins: from 0 it finds 0, from 1 it finds 2, and from 3 there is just the 8-8-8-8 record
    // left, which does not match.
    EXPECT_EQ(d.FindTextureFormat(0x10000000u, 0x00050605u, 0), 0);
    EXPECT_EQ(d.FindTextureFormat(0x10000000u, 0x00050605u, 1), 2);
    EXPECT_EQ(d.FindTextureFormat(0x10000000u, 0x00050605u, 3), -1);
    EXPECT_EQ(d.FindTextureFormat(0x10000000u, 0x00050605u, 4), -1) << "a start at the count";
    EXPECT_EQ(d.FindTextureFormat(0x10000000u, 0x00050605u, 1000), -1);

    EXPECT_EQ(d.FindTextureFormatMasked(0, 0, 0, 0, 2), 2) << "no masks match the start";
    EXPECT_EQ(d.FindTextureFormatMasked(0, 0, 0, 0, 4), -1);
    // Every format with alpha whatever its size; then exact channels with every kind flag present.
    EXPECT_EQ(d.FindTextureFormatMasked(0, 0, TEXKIND_ALPHA, TEXKIND_ALPHA, 0), 1);
    // Starting at 2 steps over the 4-4-4-4 record found above and reaches the 8-8-8-8 one, which
    // is how a caller walks through several matches.
    EXPECT_EQ(d.FindTextureFormatMasked(0, 0, TEXKIND_ALPHA, TEXKIND_ALPHA, 2), 3);
    // The arguments are a mask and a value for the channel sizes, then a mask and a value for the
    // kind flags. Bits outside a mask are not compared, so a full mask demands all four channel
    // sizes.
    EXPECT_EQ(d.FindTextureFormatMasked(0xFFFFFFFFu, 0x08080808u, 0x20000001u, 0x20000001u, 0), 3);
    EXPECT_EQ(d.FindTextureFormatMasked(0xFF000000u, 0x04000000u, 0, 0, 0), 1) << "4 alpha bits";
}

TEST(RenderDevice, ListsGrowWithoutLosingRecordsAndTextsAreBounded)
{
    ListDevice d;
    // The height is twice the index, so a record lost, moved or overwritten while the list grows
    // shows up as a wrong height at its index.
    for (uint32_t i = 0; i < 40; ++i)
        d.m_DisplayModes.Append({i, i * 2, 16, 0});
    ASSERT_EQ(d.GetDisplayModeCount(), 40u);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(d.GetDisplayMode(i)->height, i * 2) << i;
    d.Release();
    EXPECT_EQ(d.GetDisplayModeCount(), 0u);

    const std::string longName(700, 'n');
    // The text is longer than the field, so it is cut to DEVICE_TEXT_MAX characters. A null text,
    // tried next, empties the field instead of keeping the old name.
    d.SetText(d.m_DriverName, longName.c_str());
    EXPECT_EQ(std::string(d.GetDriverName()), std::string(DEVICE_TEXT_MAX, 'n'));
    d.SetText(d.m_DriverName, nullptr);
    EXPECT_STREQ(d.GetDriverName(), "");
}

TEST(RenderDevice, ProfileLinesSkipEmptyLinesAndStopAtTheEnd)
{
    // Runs of newlines vanish, but a line of two spaces counts as a line and comes back unchanged.
    // The last line is delivered although no newline ends it.
    ProfileText profile("RenderProfile 010a\n\n\n1\n  \nlast line without newline");
    char line[PROFILE_LINE_MAX + 1];
    const char* expected[] = {"RenderProfile 010a", "1", "  ", "last line without newline"};
    for (const char* e : expected)
    {
        ASSERT_TRUE(ReadProfileLine(profile.File(), line, sizeof(line)));
        EXPECT_STREQ(line, e);
    }
    EXPECT_FALSE(ReadProfileLine(profile.File(), line, sizeof(line)));
    EXPECT_STREQ(line, "") << "the end of the file yields an empty line";

    // Parsing an empty line leaves the fields as they were.
    unsigned value = 42;
    // For an empty string sscanf returns EOF, not 0, so the test compares with 1, the number of
    // fields wanted.
    EXPECT_NE(std::sscanf(line, "%u", &value), 1);
    EXPECT_EQ(value, 42u);
}

TEST(RenderDevice, OverlongProfileLinesAreCutWithoutShiftingTheFollowingLines)
{
    const std::string longText(600, 'x');
    ProfileText profile(longText + "\nnext\n");
    // One character beyond DEVICE_TEXT_MAX is for the terminator, so the longest text that fits is
    // exactly DEVICE_TEXT_MAX long.
    char name[DEVICE_TEXT_MAX + 1];
    ASSERT_TRUE(ReadProfileLine(profile.File(), name, sizeof(name)));
    EXPECT_EQ(std::string(name), std::string(DEVICE_TEXT_MAX, 'x'));
    // This passes if the first read has also consumed the part of the 600 characters that did not
    // fit; otherwise the remaining x's would come back here.
    ASSERT_TRUE(ReadProfileLine(profile.File(), name, sizeof(name)));
    EXPECT_STREQ(name, "next") << "the rest of the long line is not taken for the next field";
    EXPECT_FALSE(ReadProfileLine(profile.File(), name, sizeof(name)));
}
