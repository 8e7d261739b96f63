/*
 * Checks reading and writing of Targa images against files assembled byte by byte in memory. A
 * header builder gives the first 18 bytes, the tests append an id, a colour map or pixels, and
 * tga_Parse or tga_ParsePalette decodes the result. The writing tests run the other way:
 * tga_construct turns an image into a file, whose bytes are compared directly or read back. Bad
 * input has two outcomes, which the tests keep apart: an empty image or palette, or an abort that
 * arrives as ErrorException.
 */
#include <gtest/gtest.h>

#include <vector>

#include "library/foundation/dbg.h"
#include "library/render/image/ImageConvert.h"
#include "library/render/image/Targa.h"
#include "tests/render/ImageTestUtil.h"

using namespace imgtest;

namespace
{
// Stored bytes blue, green, red, alpha of one 32-bit Targa pixel.
std::vector<uint8_t> Bgra(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return {b, g, r, a};
}

// A 2 x 3 picture as Targa rows, top row first.
const std::vector<std::vector<uint8_t>> kRowsTopFirst = {
    {10, 20, 30, 255, 40, 50, 60, 128},
    {70, 80, 90, 0, 1, 2, 3, 254},
    {4, 5, 6, 1, 7, 8, 9, 255},
};

// Builds one picture in either row order. Descriptor bit 0x20 says the top row comes first;
// without it the rows are appended last to first (2, 1, 0), so both files must decode to the same
// image.
std::vector<uint8_t> File32(bool topDown)
{
    std::vector<uint8_t> file = TrueColour32(2, 3, topDown ? 0x20 : 0x00).Bytes();
    for (size_t i = 0; i < kRowsTopFirst.size(); ++i)
        Append(file, kRowsTopFirst[topDown ? i : kRowsTopFirst.size() - 1 - i]);
    return file;
}

// A kind-1 file: 256-entry map where entry i is (i, 255 - i, i / 2) and the given indices.
std::vector<uint8_t> File8(uint16_t width, uint16_t height, const std::vector<uint8_t>& indices, uint8_t idLength = 0)
{
    Header h = ColourMapped(width, height);
    // The id length has to be set before Bytes() is taken, because it tells the reader how far
    // past the header the map begins.
    h.idLength = idLength;
    std::vector<uint8_t> file = h.Bytes();
    file.insert(file.end(), idLength, 0xEE);
    // Map entries are stored blue, green, red. Entry 200 is written as 100, 55, 200 and so reads
    // back as red 200, green 55, blue 100.
    for (int i = 0; i < 256; ++i)
        Append(file, {uint8_t(i / 2), uint8_t(255 - i), uint8_t(i)});
    Append(file, indices);
    return file;
}
} // namespace

TEST(TargaRead, BottomUpAndTopDownGiveTheSameImage)
{
    const TImage top = tga_Parse(Block(File32(true)));
    const TImage bottom = tga_Parse(Block(File32(false)));
    ASSERT_EQ(top.m_Format, IMGFMT_RGBA32);
    EXPECT_EQ(top.m_Width, 2);
    EXPECT_EQ(top.m_Height, 3);
    EXPECT_EQ(Words(top), Words(bottom));
    // Top row first, bytes reordered to red, green, blue.
    EXPECT_EQ(Words(top)[0], Rgba(30, 20, 10, 128));
    // Word 5 is the last pixel of the bottom row: stored as 7, 8, 9, 255, it becomes red 9, green
    // 8, blue 7 and full alpha 128.
    EXPECT_EQ(Words(top)[5], Rgba(9, 8, 7, 128));
}

// File alpha runs 0..255 and image alpha 0..128, and the expected values round down both ways.
// Stored 254 gives 254 x 128 / 255 = 127, which is written as 127 x 255 / 128 = 253, so a read and
// a write may lower alpha slightly. The end points 0 and 255 survive unchanged.
TEST(TargaRead, AlphaScalesTo128AndBack)
{
    const struct
    {
        uint8_t stored;
        uint8_t read;
        uint8_t written;
    } cases[] = {{255, 128, 255}, {254, 127, 253}, {128, 64, 127}, {1, 0, 0}, {0, 0, 0}};
    for (const auto& c : cases)
    {
        std::vector<uint8_t> file = TrueColour32(1, 1, 0x20).Bytes();
        Append(file, Bgra(1, 2, 3, c.stored));
        const TImage image = tga_Parse(Block(file));
        ASSERT_EQ(Words(image).size(), 1u);
        EXPECT_EQ(Words(image)[0] >> 24, c.read) << "stored " << int(c.stored);
        const std::vector<uint8_t> written = BytesOf(tga_construct(image, nullptr));
        // 18 header bytes plus one 4-byte pixel. Its colour bytes sit at 18 to 20 and alpha at 21.
        ASSERT_EQ(written.size(), 22u);
        EXPECT_EQ(written[21], c.written) << "stored " << int(c.stored);
        EXPECT_EQ(std::vector<uint8_t>(written.begin() + 18, written.begin() + 21), (std::vector<uint8_t>{3, 2, 1}));
    }
}

TEST(TargaRead, SixteenBitPixels)
{
    Header h = TrueColour32(3, 1, 0x20);
    h.bpp = 16;
    std::vector<uint8_t> file = h.Bytes();
    // Pixels are stored low byte first. A five-bit channel is widened by a shift of three, so 31
    // becomes 248 and not 255, and alpha is 128 whether bit 15 is set or not.
    Append(file, {0xFF, 0x7F, 0xFF, 0xFF, 0x1F, 0x00});  // 0x7FFF, 0xFFFF (bit 15 ignored), 0x001F
    const TImage image = tga_Parse(Block(file));
    EXPECT_EQ(Words(image), (std::vector<uint32_t>{Rgba(248, 248, 248, 128), Rgba(248, 248, 248, 128), Rgba(0, 0, 248, 128)}));
}

TEST(TargaRead, KindTable)
{
    // Starts from a header that is accepted as it stands and changes one field, so a refusal in
    // the table can be put down to that field.
    const auto with = [](auto change) {
        Header h = ColourMapped(1, 1);
        change(h);
        return h;
    };
    const auto trueColour = [](uint8_t bpp, auto change) {
        Header h = TrueColour32(1, 1, 0x20);
        h.bpp = bpp;
        change(h);
        return h;
    };
    const auto same = [](Header&) {};
    const struct
    {
        const char* what;
        Header header;
        int32_t kind;
    } cases[] = {
        {"colour-mapped", with(same), TGA_KIND_INDEX8},
        {"16-bit", trueColour(16, same), TGA_KIND_RGB16},
        {"32-bit", trueColour(32, same), TGA_KIND_RGBA32},
        {"32-bit bottom-up with alpha bits", trueColour(32, [](Header& h) { h.descriptor = 0x08; }), TGA_KIND_RGBA32},
        {"right-to-left bit is not looked at", trueColour(32, [](Header& h) { h.descriptor = 0x30; }), TGA_KIND_RGBA32},
        {"24-bit", trueColour(24, same), TGA_KIND_NONE},
        {"15-bit", trueColour(15, same), TGA_KIND_NONE},
        {"run-length colour-mapped", with([](Header& h) { h.imageType = 9; }), TGA_KIND_NONE},
        {"run-length true colour", trueColour(32, [](Header& h) { h.imageType = 10; }), TGA_KIND_NONE},
        {"run-length grey", trueColour(8, [](Header& h) { h.imageType = 11; }), TGA_KIND_NONE},
        {"grey", trueColour(8, [](Header& h) { h.imageType = 3; }), TGA_KIND_NONE},
        {"16-entry map", with([](Header& h) { h.mapLength = 16; }), TGA_KIND_NONE},
        {"32-bit map entries", with([](Header& h) { h.mapBits = 32; }), TGA_KIND_NONE},
        {"map starting at 1", with([](Header& h) { h.mapFirst = 1; }), TGA_KIND_NONE},
        {"16-bit indices", with([](Header& h) { h.bpp = 16; }), TGA_KIND_NONE},
        {"map type 0 on a mapped image", with([](Header& h) { h.mapType = 0; }), TGA_KIND_NONE},
        {"true colour with a map", trueColour(32, [](Header& h) { h.mapType = 1; }), TGA_KIND_NONE},
        {"interleave bit 6", trueColour(32, [](Header& h) { h.descriptor = 0x60; }), TGA_KIND_NONE},
        {"interleave bit 7", with([](Header& h) { h.descriptor = 0x80; }), TGA_KIND_NONE},
    };
    for (const auto& c : cases)
    {
        TTargaHeader header;
        const std::vector<uint8_t> bytes = c.header.Bytes();
        // Reading the header must succeed even for kinds that are refused later: it fills the
        // fields, and tga_GetKind alone judges them.
        ASSERT_TRUE(tga_ReadHeader(bytes.data(), int32_t(bytes.size()), header));
        EXPECT_EQ(tga_GetKind(header), c.kind) << c.what;
    }
}

// Covers a run-length type and a plain 24-bit one. Both end in the same message, although its text
// speaks of RLE.
TEST(TargaRead, RefusedKindShowsOneMessageBoxAndGivesTheEmptyImage)
{
    for (const uint8_t type : {uint8_t(10), uint8_t(2)})
    {
        // A new capture for each type keeps the count of messages at one per parse.
        LogCapture log;
        Header h = TrueColour32(2, 2, 0x20);
        h.imageType = type;
        h.bpp = 24;
        std::vector<uint8_t> file = h.Bytes();
        // 2 x 2 pixels of 3 bytes make 12, so the plain 24-bit file has its full length and is
        // refused for its format, not for being short.
        file.resize(file.size() + 12, 0x55);
        const TImage image = tga_Parse(Block(file));
        EXPECT_EQ(image.m_Format, IMGFMT_NONE);
        EXPECT_EQ(image.m_Width, 0);
        EXPECT_EQ(image.m_Height, 0);
        EXPECT_EQ(log.Count("Message Box Caption:\nError\nMessage Box Text:\ntga_Parse: Unsupported targa format!\nRLE "
                            "formats not supported.\n"),
                  1);
    }
}

// The five id bytes lie between header and map. A reader that ignored them would take map and
// indices from the wrong offsets, so the result is compared with the same file without an id.
TEST(TargaRead, ImageIdShiftsMapAndPixels)
{
    const TImage plain = tga_Parse(Block(File8(2, 1, {3, 200})));
    const TImage shifted = tga_Parse(Block(File8(2, 1, {3, 200}, 5)));
    ASSERT_EQ(shifted.m_Format, IMGFMT_INDEX8);
    EXPECT_EQ(Indices(shifted), (std::vector<uint8_t>{3, 200}));
    EXPECT_EQ(Indices(plain), Indices(shifted));
    EXPECT_EQ(PaletteWords(tga_ParsePalette(Block(File8(2, 1, {3, 200}, 5)))),
              PaletteWords(tga_ParsePalette(Block(File8(2, 1, {3, 200})))));
}

// The 24-bit map has no alpha, so the reader supplies it: 0 for entry 0 and 128 for the others.
// The stored colour of entry 0 is kept.
TEST(TargaRead, PaletteEntryZeroIsTransparent)
{
    const TPalette palette = tga_ParsePalette(Block(File8(1, 1, {0})));
    ASSERT_EQ(palette.m_Format, IMGFMT_RGBA32);
    ASSERT_EQ(palette.m_Count, 256);
    const std::vector<uint32_t> words = PaletteWords(palette);
    EXPECT_EQ(words[0], Rgba(0, 255, 0, 0));
    EXPECT_EQ(words[1], Rgba(1, 254, 0, 128));
    EXPECT_EQ(words[255], Rgba(255, 0, 127, 128));
}

TEST(TargaRead, BottomUpIndexedFileIsFlipped)
{
    Header h = ColourMapped(2, 2);
    // Clearing the descriptor marks the first stored row as the bottom one, so 3, 4 comes out
    // ahead of 1, 2.
    h.descriptor = 0;
    std::vector<uint8_t> file = h.Bytes();
    file.resize(file.size() + 768, 0);
    Append(file, {1, 2, 3, 4});
    EXPECT_EQ(Indices(tga_Parse(Block(file))), (std::vector<uint8_t>{3, 4, 1, 2}));
}

TEST(TargaRead, TruncatedAndOversizedFilesGiveTheEmptyImage)
{
    const std::vector<uint8_t> good32 = File32(true);
    const std::vector<uint8_t> good8 = File8(2, 1, {1, 2}, 3);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    // Cuts at 0, 1 and 17 leave an incomplete header, 18 leaves a header without pixels, and the
    // last one lacks a single byte.
    for (size_t cut : {size_t(0), size_t(1), size_t(17), size_t(18), good32.size() - 1})
        cases.push_back({"32-bit cut at " + std::to_string(cut), {good32.begin(), good32.begin() + long(cut)}});
    // The cuts end inside the 3-byte id, one byte short of the 768-byte map, and one index short
    // of the picture.
    for (size_t cut : {size_t(20), size_t(18 + 3 + 767), good8.size() - 1})
        cases.push_back({"indexed cut at " + std::to_string(cut), {good8.begin(), good8.begin() + long(cut)}});
    // A side of 0 is refused even though the file then has bytes to spare. 4097 is the first side
    // past the limit and 65535 the largest the field can hold.
    for (uint16_t side : {uint16_t(0), uint16_t(4097), uint16_t(65535)})
    {
        std::vector<uint8_t> wide = TrueColour32(side, 1, 0x20).Bytes();
        wide.resize(wide.size() + 64, 0);
        cases.push_back({"width " + std::to_string(side), wide});
        std::vector<uint8_t> tall = ColourMapped(1, side).Bytes();
        tall.resize(tall.size() + 768 + 64, 0);
        cases.push_back({"height " + std::to_string(side), tall});
    }
    for (const auto& [what, bytes] : cases)
    {
        const TImage image = tga_Parse(Block(bytes));
        EXPECT_EQ(image.m_Format, IMGFMT_NONE) << what;
        EXPECT_EQ(image.m_Width, 0) << what;
    }
    // The largest side still passes.
    std::vector<uint8_t> widest = TrueColour32(4096, 1, 0x20).Bytes();
    widest.resize(widest.size() + 4096 * 4, 0);
    EXPECT_EQ(tga_Parse(Block(widest)).m_Width, 4096);
}

// Asking for a palette is an error unless the header is that of a colour-mapped file, so callers
// must know the kind first. A mapped file with a cut map gives an empty palette instead.
TEST(TargaRead, PaletteOfATrueColourFileAborts)
{
    EXPECT_THROW(tga_ParsePalette(Block(File32(true))), ErrorException);
    EXPECT_THROW(tga_ParsePalette(Block({1, 2, 3})), ErrorException);
    // A kind-1 file too short for its map has no palette.
    const std::vector<uint8_t> file = File8(1, 1, {0});
    EXPECT_EQ(tga_ParsePalette(Block({file.begin(), file.begin() + 100})).m_Count, 0);
}

TEST(TargaWrite, TrueColourLayout)
{
    const TImage image = RGBA(2, 1, {Rgba(1, 2, 3, 128), Rgba(4, 5, 6, 64)});
    const std::vector<uint8_t> file = BytesOf(tga_construct(image, nullptr));
    Header h = TrueColour32(2, 1, 0x20);
    std::vector<uint8_t> expected = h.Bytes();
    Append(expected, {3, 2, 1, 255, 6, 5, 4, 127});
    EXPECT_EQ(file, expected);
    // Alpha 64 does not survive the round trip: it is written as 127, and 127 x 128 / 255 rounds
    // down to 63.
    EXPECT_EQ(Words(tga_Parse(tga_construct(image, nullptr))), Words(RGBA(2, 1, {Rgba(1, 2, 3, 128), Rgba(4, 5, 6, 63)})));
}

TEST(TargaWrite, GreyAlphaIsWrittenAsTrueColour)
{
    TImage grey = img_NewImage(IMGFMT_GREYALPHA32, 1, 1);
    uint8_t* p = grey.m_Pixels.LockPtr();
    // The reader must find the grey byte in all three colour channels, with alpha carried over.
    img_StoreWord(p, 0x80009900u);  // grey 0x99, alpha 128
    grey.m_Pixels.UnlockPtr(p);
    EXPECT_EQ(Words(tga_Parse(tga_construct(grey, nullptr))), (std::vector<uint32_t>{Rgba(0x99, 0x99, 0x99, 128)}));
}

// A palette of fewer than 256 entries would make a map the reader refuses: the file carries a
// full 256-entry map instead.
TEST(TargaWrite, IndexedFileWithSmallPaletteReadsBack)
{
    std::vector<uint32_t> colours;
    // Entry 0 needs alpha 0 and the rest 128, since the map stores no alpha and the reader puts
    // back just these values. Other alphas would fail the comparison below.
    for (uint32_t i = 0; i < 16; ++i)
        colours.push_back(Rgba(i * 16, 255 - i, i, i == 0 ? 0 : 128));
    const TPalette palette = Palette(IMGFMT_RGBA32, colours);
    const TImage image = Indexed(4, 2, {0, 1, 2, 3, 12, 13, 14, 15});
    const TBuffer file = tga_construct(image, &palette);
    const std::vector<uint8_t> bytes = BytesOf(file);
    ASSERT_EQ(bytes.size(), size_t(18 + 768 + 8));
    EXPECT_EQ(bytes[5] | bytes[6] << 8, 256) << "map length";
    EXPECT_EQ(bytes[7], 24);
    EXPECT_EQ(bytes[17], 0x20);

    const TImage back = tga_Parse(file);
    ASSERT_EQ(back.m_Format, IMGFMT_INDEX8);
    EXPECT_EQ(Indices(back), Indices(image));
    const std::vector<uint32_t> backPalette = PaletteWords(tga_ParsePalette(file));
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(backPalette[i], colours[i]) << "entry " << i;
    // Padding is stored as zero bytes, so it reads back as black with the alpha of any entry after
    // the first.
    for (uint32_t i = 16; i < 256; ++i)
        EXPECT_EQ(backPalette[i], Rgba(0, 0, 0, 128)) << "padding entry " << i;
}

TEST(TargaWrite, LargePaletteKeepsItsFirst256Entries)
{
    std::vector<uint32_t> colours(300, Rgba(7, 7, 7, 128));
    // A distinct colour in the last slot that fits shows that entries are kept by position.
    colours[255] = Rgba(1, 2, 3, 128);
    const TPalette palette = Palette(IMGFMT_RGBA32, colours);
    const TBuffer file = tga_construct(Indexed(1, 1, {255}), &palette);
    EXPECT_EQ(file.Size(), 18 + 768 + 1);
    EXPECT_EQ(img_ToRGBA(tga_Parse(file), &palette).m_Format, IMGFMT_RGBA32);
    EXPECT_EQ(PaletteWords(tga_ParsePalette(file))[255], Rgba(1, 2, 3, 128));
}

TEST(TargaWrite, UnwritableImagesAbort)
{
    const TPalette palette = Palette(IMGFMT_RGBA32, {Rgba(0, 0, 0, 0)});
    EXPECT_THROW(tga_construct(TImage(), nullptr), ErrorException);
    EXPECT_THROW(tga_construct(Indexed(2, 2, {0, 0, 0, 0}), nullptr), ErrorException);
    // The buffer has its full 5000 x 4 bytes, so the width over 4096 is what aborts.
    EXPECT_THROW(tga_construct(TImage(IMGFMT_RGBA32, TBuffer(5000 * 4), 5000, 1), nullptr), ErrorException);
    // Here the size is allowed but the buffer holds 4 of the 16 bytes needed.
    EXPECT_THROW(tga_construct(TImage(IMGFMT_RGBA32, TBuffer(4), 2, 2), nullptr), ErrorException);
    EXPECT_EQ(tga_construct(Indexed(2, 2, {0, 0, 0, 0}), &palette).Size(), 18 + 768 + 4) << "with its palette it writes";
}
