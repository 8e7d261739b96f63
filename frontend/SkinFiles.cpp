/*
 * Builds, copies, exports, reimports and deletes the files of car skins: a ".tx" descriptor that
 * names a 32-bit and an optional 8-bit Targa image. Reading goes through the asset manager by
 * name, while writing goes to the user folder and then enters the file in the manager's index, so
 * that later reads find it. A new picture passes through resizing, the quantiser and the palette
 * mapping before its files are written, images ahead of the descriptor. The bitmap exchange relies
 * on FlipAndSwap to convert between the two pixel layouts.
 */
#include "frontend/SkinFiles.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <vector>

#include "frontend/menu/MenuManager.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/WriteBMP.h"
#include "library/foundation/dbg.h"
#include "library/render/TTexture.h"
#include "library/render/image/ImageConvert.h"
#include "library/render/image/ImageResample.h"
#include "library/render/image/Quantise.h"
#include "library/render/image/Targa.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"

namespace
{
// Alpha types of a skin picture as its descriptor stores them.
constexpr int32_t SKIN_ALPHA_OPAQUE = 0;
constexpr int32_t SKIN_ALPHA_BLENDED = 1;
constexpr int32_t SKIN_ALPHA_KEYED = 2;

constexpr size_t BMP_FILE_HEADER = 14;
constexpr size_t BMP_INFO_HEADER = 40;
constexpr uint32_t BMP_BITFIELDS = 3;

// The OK button of the manager's dialogs.
constexpr int32_t DIALOG_OK = 4;

// A fully transparent pixel makes the picture keyed, but a partly transparent one settles it as
// blended at once, whatever came before: alphas 0, 128 go from keyed to blended.
int32_t SkinAlphaType(const TImage& image)
{
    const uint8_t* p = image.m_Pixels.GetData();
    const int32_t count = image.m_Width * image.m_Height;
    int32_t type = SKIN_ALPHA_OPAQUE;
    for (int32_t i = 0; i < count; ++i)
    {
        const uint8_t alpha = p[size_t(i) * 4 + 3];
        if (alpha == 0)
            type = SKIN_ALPHA_KEYED;
        else if (alpha != IMG_ALPHA_OPAQUE)
            return SKIN_ALPHA_BLENDED;
    }
    return type;
}

std::string Join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "\\" + name;
}

// The entry goes to the user folder's source, where the file lies (the first the manager searches
// once the standard sources are in); without one, nothing indexes it.
void IndexUserFile(const char* assetPath)
{
    if (!g_pAssetMgr)
        return;
    const TString userRoot = AssetMgr_FolderRoot(sys_GetUserDir().c_str());
    for (AssetMgr_PriorityCombined::Entry* e = g_pAssetMgr->m_pHead; e; e = e->pNext)
    {
        // Roots are compared without regard to case, and the search ends at the first match, so
        // the file is entered in one source.
        if (e->pSource && strcasecmp(e->pSource->GetRoot().c_str(), userRoot.c_str()) == 0)
        {
            e->pSource->AddFile(assetPath);
            return;
        }
    }
}

bool MakeParentFolder(const std::string& systemPath)
{
    const size_t slash = systemPath.rfind('/');
    return slash == std::string::npos || sys_MakeDirs(systemPath.substr(0, slash).c_str());
}

bool ReadAsset(const std::string& name, TBuffer& out)
{
    return g_pAssetMgr && g_pAssetMgr->TryGet(name.c_str(), out);
}

// The 32-bit and 8-bit images of the descriptor's largest level; empty names for keys it lacks.
struct LevelImages
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::string image32;
    std::string image8;
};

// Fails when the descriptor cannot be read or parsed, has no level, or names no 32-bit image for
// its largest size. A missing 8-bit image is no failure: image8 is then empty.
bool ReadDescriptor(const std::string& assetName, LevelImages& out)
{
    TBuffer record;
    if (!ReadAsset(assetName, record))
    {
        dbg_Printf("Skin texture \"%s\" not found\n", assetName.c_str());
        return false;
    }
    TTexture texture;
    if (!texture.Parse(record) || texture.m_LevelCount < 1)
    {
        dbg_Printf("Skin texture \"%s\" is damaged\n", assetName.c_str());
        return false;
    }
    out.width = texture.GetWidth();
    out.height = texture.GetHeight();
    out.image32 = texture.GetLevelImage(TEXIMG_RGBA32, out.width, out.height).c_str();
    out.image8 = texture.GetLevelImage(TEXIMG_INDEX8, out.width, out.height).c_str();
    return !out.image32.empty();
}

std::string LevelName(const char* format, const char* a, int32_t w, int32_t h)
{
    char text[512];
    std::snprintf(text, sizeof text, format, a, w, h);
    return text;
}

// The set base of a level image name "<car>_<set>_<letter>_<W>x<H>_32": the name cut at its third
// underscore from the end; empty with fewer than three.
std::string SetBaseOfLevelImage(const std::string& image)
{
    // For "abc_red_N_256x256_32" the cuts fall before "32", "256x256" and "N", leaving "abc_red".
    // Counting from the end lets the car's name hold underscores of its own.
    size_t cut = image.size();
    for (int i = 0; i < 3; ++i)
    {
        // With the cut at 0, cut - 1 would wrap and the search would start again from the end.
        if (cut == 0)
            return {};
        cut = image.rfind('_', cut - 1);
        if (cut == std::string::npos)
            return {};
    }
    return image.substr(0, cut);
}

struct SkinPass
{
    const std::string* texture;
    const char* suffix;
};

int32_t SkinPasses(const SkinCarTextures& car, SkinPass passes[2])
{
    // The passes point into the car's own strings and must not outlive it. The second is filled
    // even for a car without a damaged texture; the returned count keeps callers off it.
    passes[0] = {&car.normal, "_N"};
    passes[1] = {&car.damaged, "_D"};
    return car.hasDamaged ? 2 : 1;
}
} // namespace

namespace
{
// Nearest entries for a palette whose entries share one alpha (every palette of an opaque picture):
// the alpha factor of the distance is then the same for every entry, and the nearest is the nearest
// in red, green and blue alone. The colour cube is cut into cells; a cell's candidates are the
// entries that can be nearest anywhere in it (no farther from the cell than the least of the
// candidates' farthest distances over it), found when a pixel first falls into the cell. Small cells
// take their candidates from the large cell around them, so that few entries are measured for each.
class TCellMapper
{
public:
    TCellMapper(const uint8_t* entries, int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const uint32_t c = img_LoadWord(entries + size_t(i) * 4);
            m_Rgb[i][0] = int32_t(c & 0xFF);
            m_Rgb[i][1] = int32_t(c >> 8 & 0xFF);
            m_Rgb[i][2] = int32_t(c >> 16 & 0xFF);
            m_All.push_back(uint8_t(i));
        }
        m_Coarse.Init(COARSE_BITS);
        m_Fine.Init(FINE_BITS);
    }

    // Gives the index of the nearest entry by summed red, green and blue differences; the pixel's
    // alpha is ignored. The first colour in a fine cell fills it from its coarse cell, which is
    // itself filled from the whole palette if need be. Later colours there measure just the short
    // candidate list.
    uint8_t Map(uint32_t colour)
    {
        const int32_t rgb[3] = {int32_t(colour & 0xFF), int32_t(colour >> 8 & 0xFF), int32_t(colour >> 16 & 0xFF)};
        const int32_t fine = m_Fine.CellOf(rgb);
        if (m_Fine.first[size_t(fine)] < 0)
        {
            const int32_t coarse = m_Coarse.CellOf(rgb);
            if (m_Coarse.first[size_t(coarse)] < 0)
                Fill(m_Coarse, coarse, rgb, m_All.data(), int32_t(m_All.size()));
            const int32_t from = m_Coarse.first[size_t(coarse)];
            Fill(m_Fine, fine, rgb, m_Coarse.candidates.data() + from, m_Coarse.last[size_t(coarse)] - from);
        }
        int32_t best = INT32_MAX;
        int32_t bestIndex = 0;
        // Candidates in index order: the first of equal distance is the lowest index.
        const uint8_t* k = m_Fine.candidates.data() + m_Fine.first[size_t(fine)];
        const uint8_t* end = m_Fine.candidates.data() + m_Fine.last[size_t(fine)];
        for (; k < end; ++k)
        {
            const int32_t* e = m_Rgb[*k];
            const int32_t d = std::abs(rgb[0] - e[0]) + std::abs(rgb[1] - e[1]) + std::abs(rgb[2] - e[2]);
            if (d < best)
            {
                best = d;
                bestIndex = *k;
            }
        }
        return uint8_t(bestIndex);
    }

private:
    // A fine cell lies wholly inside one coarse cell, which is why the coarse candidates suffice
    // to fill it. FINE_BITS must therefore not exceed COARSE_BITS.
    static constexpr int32_t COARSE_BITS = 5;  // cells of 32 on a side
    static constexpr int32_t FINE_BITS = 4;    // cells of 16

    struct Grid
    {
        int32_t bits = 0;
        std::vector<int32_t> first;  // -1 until filled
        // One past the cell's last candidate. Both ends are offsets, not pointers, because the
        // list moves as it grows.
        std::vector<int32_t> last;
        std::vector<uint8_t> candidates;

        void Init(int32_t cellBits)
        {
            bits = cellBits;
            const size_t cells = size_t(1) << (3 * (8 - cellBits));
            first.assign(cells, -1);
            last.assign(cells, 0);
        }
        int32_t CellOf(const int32_t rgb[3]) const
        {
            // The high bits of the three channels side by side. With 4 bits dropped, (200, 100,
            // 50) becomes 12, 6, 3 and cell 12 * 256 + 6 * 16 + 3 = 3171.
            const int32_t per = 8 - bits;
            return (rgb[0] >> bits) << (2 * per) | (rgb[1] >> bits) << per | (rgb[2] >> bits);
        }
    };

    // Stores the entries that can win somewhere in the cell holding rgb. Wherever a pixel falls in
    // the cell, some entry lies within bound of it, so an entry that cannot come that near loses
    // everywhere. The entry that set the bound passes its own test, so the list is not empty as
    // long as count is above 0.
    void Fill(Grid& grid, int32_t cell, const int32_t rgb[3], const uint8_t* from, int32_t count)
    {
        int32_t lo[3];
        int32_t hi[3];
        const int32_t side = 1 << grid.bits;
        for (int32_t a = 0; a < 3; ++a)
        {
            lo[a] = rgb[a] & ~(side - 1);
            hi[a] = lo[a] + side - 1;
        }
        int32_t nearest[256];
        int32_t bound = INT32_MAX;
        for (int32_t k = 0; k < count; ++k)
        {
            const int32_t* e = m_Rgb[from[k]];
            int32_t nearDistance = 0;
            int32_t farDistance = 0;
            for (int32_t a = 0; a < 3; ++a)
            {
                const int32_t v = e[a];
                // The near distance is 0 inside the cell and the gap to the closer face outside;
                // the far one reaches to the farther face. Over a cell from 64 to 79 an entry at
                // 50 adds 14 and 29.
                nearDistance += v < lo[a] ? lo[a] - v : v > hi[a] ? v - hi[a] : 0;
                farDistance += std::max(std::abs(v - lo[a]), std::abs(v - hi[a]));
            }
            nearest[k] = nearDistance;
            bound = std::min(bound, farDistance);
        }
        // Kept aside before the list grows: `from` may point into it.
        uint8_t kept[256];
        int32_t keptCount = 0;
        // An entry exactly at the bound stays, as it may tie and win by a lower index. Copying in
        // the order of from keeps the candidates in index order, which Map relies on.
        for (int32_t k = 0; k < count; ++k)
            if (nearest[k] <= bound)
                kept[keptCount++] = from[k];
        grid.first[size_t(cell)] = int32_t(grid.candidates.size());
        grid.candidates.insert(grid.candidates.end(), kept, kept + keptCount);
        grid.last[size_t(cell)] = int32_t(grid.candidates.size());
    }

    int32_t m_Rgb[256][3];
    std::vector<uint8_t> m_All;
    Grid m_Coarse;
    Grid m_Fine;
};
} // namespace

// Gives each pixel the index of its nearest palette entry, the lowest index on a tie. A palette
// with one shared alpha goes through TCellMapper; otherwise the entries are sorted by red and
// searched outwards from the pixel's red. An image or palette of another format, or one short of
// data, gives an empty image.
TImage SkinMapToPalette(const TImage& image, const TPalette& palette)
{
    if (image.m_Format != IMGFMT_RGBA32 || image.IsEmpty() || !image.HasAllPixels() ||
        palette.m_Format != IMGFMT_RGBA32 || palette.m_Count < 1 || palette.m_Count > 256 || !palette.HasAllEntries())
        return TImage();
    bool oneAlpha = true;
    for (int32_t i = 1; i < palette.m_Count && oneAlpha; ++i)
        oneAlpha = palette.m_Entries.GetData()[size_t(i) * 4 + 3] == palette.m_Entries.GetData()[3];
    if (oneAlpha)
    {
        auto mapper = std::make_unique<TCellMapper>(palette.m_Entries.GetData(), palette.m_Count);
        TImage out = img_NewImage(IMGFMT_INDEX8, image.m_Width, image.m_Height);
        uint8_t* dst = out.m_Pixels.Lock();
        const uint8_t* src = image.m_Pixels.GetData();
        const int32_t n = image.m_Width * image.m_Height;
        uint32_t lastColour = 0;
        uint8_t lastIndex = 0;
        for (int32_t p = 0; p < n; ++p)
        {
            const uint32_t colour = img_LoadWord(src + size_t(p) * 4);
            // A run of one colour is mapped once. The test for the first pixel is needed because
            // lastColour starts at 0, which may be that pixel's own colour.
            if (p == 0 || colour != lastColour)
            {
                lastColour = colour;
                lastIndex = mapper->Map(colour);
            }
            dst[p] = lastIndex;
        }
        out.m_Pixels.Unlock();
        return out;
    }
    // The entries by red, so that a search can walk out from the pixel's red and stop once red alone
    // is farther than the best so far: the distance is at least 1 + the red difference.
    struct Entry
    {
        int32_t red, green, blue, alpha;
        int32_t index;
    };
    const int32_t count = palette.m_Count;
    Entry sorted[256];
    for (int32_t i = 0; i < count; ++i)
    {
        const uint32_t c = img_LoadWord(palette.m_Entries.GetData() + size_t(i) * 4);
        sorted[i] = {int32_t(c & 0xFF), int32_t(c >> 8 & 0xFF), int32_t(c >> 16 & 0xFF), int32_t(c >> 24), i};
    }
    std::stable_sort(sorted, sorted + count, [](const Entry& a, const Entry& b) { return a.red < b.red; });
    // Where the walk starts for each red: the first entry of at least that red.
    int32_t start[257];
    // start[r] is the number of entries with red below r: reds 10, 10, 40 give start[10] = 0,
    // start[11] = 2 and start[41] = 3.
    for (int32_t r = 0, k = 0; r <= 256; ++r)
    {
        while (k < count && sorted[k].red < r)
            ++k;
        start[r] = k;
    }

    TImage out = img_NewImage(IMGFMT_INDEX8, image.m_Width, image.m_Height);
    uint8_t* dst = out.m_Pixels.Lock();
    const uint8_t* src = image.m_Pixels.GetData();
    const int32_t n = image.m_Width * image.m_Height;
    uint32_t lastColour = 0;
    int32_t lastSorted = 0;  // where the last pixel's entry lies in `sorted`
    bool haveLast = false;
    for (int32_t p = 0; p < n; ++p)
    {
        const uint32_t colour = img_LoadWord(src + size_t(p) * 4);
        if (haveLast && colour == lastColour)
        {
            dst[p] = uint8_t(sorted[lastSorted].index);
            continue;
        }
        const int32_t red = int32_t(colour & 0xFF);
        const int32_t green = int32_t(colour >> 8 & 0xFF);
        const int32_t blue = int32_t(colour >> 16 & 0xFF);
        const int32_t alpha = int32_t(colour >> 24);
        uint32_t best = UINT32_MAX;
        int32_t bestIndex = 0;
        int32_t bestSorted = 0;
        // img_ColourDistance, inline.
        const auto consider = [&](int32_t k) {
            const Entry& e = sorted[k];
            // Red off by 3 and alpha by 2 give 4 * 3 = 12. The largest product, 766 * 256 =
            // 196096, fits easily.
            const uint32_t d = uint32_t(1 + std::abs(red - e.red) + std::abs(green - e.green) + std::abs(blue - e.blue)) *
                               uint32_t(1 + std::abs(alpha - e.alpha));
            // Entries arrive by red rather than by index, so the lowest-index rule for ties needs
            // its own test.
            if (d < best || (d == best && e.index < bestIndex))
            {
                best = d;
                bestIndex = e.index;
                bestSorted = k;
            }
        };
        // Neighbouring pixels are mostly alike: the last one's entry gives the walk a close bound.
        if (haveLast)
            consider(lastSorted);
        // Entries from up onwards have at least the pixel's red and those before it have less, so
        // neither gap below can be negative.
        int32_t up = start[red];
        int32_t down = up - 1;
        while (up < count || down >= 0)
        {
            // A side that has run out counts as endlessly far. The loop condition leaves at least
            // one real side and the smaller gap is the one used, so adding 1 to it cannot wrap.
            const uint32_t upGap = up < count ? uint32_t(sorted[up].red - red) : UINT32_MAX;
            const uint32_t downGap = down >= 0 ? uint32_t(red - sorted[down].red) : UINT32_MAX;
            // With best at 6, a gap of 5 is still measured, since 5 + 1 may tie and win by index.
            // A gap of 6 ends the walk, because the other side is no nearer.
            const bool goUp = upGap <= downGap;
            // Entries farther in red than this can only tie the best by a higher index, or lose.
            if ((goUp ? upGap : downGap) + 1 > best)
                break;
            consider(goUp ? up++ : down--);
        }
        dst[p] = uint8_t(bestIndex);
        lastColour = colour;
        lastSorted = bestSorted;
        haveLast = true;
    }
    out.m_Pixels.Unlock();
    return out;
}

// The smallest power of two not below size: 300 gives 512, 256 stays, and 0 or less gives 1. The
// second test ends the doubling past IMG_MAX_DIMENSION, leaving a side above the limit for the
// caller's size check to refuse.
int32_t SkinTextureSide(int32_t size)
{
    int32_t p = 1;
    while (p < size && p <= IMG_MAX_DIMENSION)
        p *= 2;
    return p;
}

std::string SkinCarPrefix(const char* textureSetFile)
{
    const std::string name = textureSetFile ? textureSetFile : "";
    // A name without the suffix comes back whole; null gives an empty string, which
    // EnterCarTextureFolder refuses.
    const size_t at = name.find(SKIN_SET_FILE_SUFFIX);
    return at == std::string::npos ? name : name.substr(0, at);
}

std::string SkinCarFolder(const char* car)
{
    return std::string("assets\\cars\\") + (car ? car : "");
}

std::string SkinUserPath(const char* assetPath)
{
    return sys_GetUserDir() + "/" + sys_ToSystemSeparators(assetPath ? assetPath : "");
}

bool SkinWriteFile(const char* assetPath, const void* data, size_t size)
{
    const std::string path = SkinUserPath(assetPath);
    if (!MakeParentFolder(path) || !sys_WriteFileAtomic(path.c_str(), data, size))
    {
        dbg_Printf("Skin file \"%s\" could not be written\n", path.c_str());
        return false;
    }
    // Indexed once the write has succeeded, so that the index gains no name without a file behind
    // it.
    IndexUserFile(assetPath);
    return true;
}

void SkinDeleteFile(const char* assetPath)
{
    const std::string path = sys_ResolvePath(SkinUserPath(assetPath).c_str());
    if (!sys_IsRegularFile(path.c_str()))
        return;
    // Write protection can block the delete, so it goes first. The path cache is dropped
    // afterwards so that later lookups do not resolve to the removed file.
    sys_MakeWritable(path.c_str());
    sys_DeleteFile(path.c_str());
    sys_ClearPathCache();
}

// Writes the two images and the descriptor at power-of-two sides: a picture of 300 by 200 becomes
// 512 by 256. Unfit input is refused before anything is written.
bool BuildSkinTexture(const char* folder, const char* name, const TImage& image)
{
    if (image.m_Format != IMGFMT_RGBA32 || image.IsEmpty() || !image.HasAllPixels() || !name)
        return false;
    const int32_t w = SkinTextureSide(image.m_Width);
    const int32_t h = SkinTextureSide(image.m_Height);
    if (!img_IsSizeAllowed(w, h))
        return false;

    TTexture descriptor;
    // Taken from the picture as given, so that whatever resizing does to the alphas has no say in
    // it.
    descriptor.m_AlphaMode = SkinAlphaType(image);
    const TImage resized = img_Resize(image, w, h, nullptr);

    const std::string name32 = LevelName("%s_%dx%d_32", name, w, h);
    const std::string name8 = LevelName("%s_%dx%d_8", name, w, h);
    descriptor.AddLevelImage(TEXIMG_RGBA32, uint32_t(w), uint32_t(h), name32.c_str());
    const TBuffer file32 = tga_construct(resized, nullptr);

    TColourQuantiser quantiser;
    const uint8_t* p = resized.m_Pixels.GetData();
    const int32_t count = w * h;
    for (int32_t i = 0; i < count; ++i)
        quantiser.AddColour(img_LoadWord(p + size_t(i) * 4));
    const int32_t colours = quantiser.Quantise(256);
    TBuffer entries(256 * 4);
    uint8_t* e = entries.Lock();
    // Entries the quantiser does not fill stay zero, alpha included. An opaque picture of fewer
    // than 256 colours thus has two alphas in its palette, and SkinMapToPalette searches it by red
    // instead of by cells.
    std::memset(e, 0, 256 * 4);
    for (int32_t i = 0; i < colours && i < 256; ++i)
        img_StoreWord(e + size_t(i) * 4, quantiser.m_pColours[i]);
    entries.Unlock();
    const TPalette palette(IMGFMT_RGBA32, entries, 256);

    descriptor.SetName(name);
    const TImage indexed = SkinMapToPalette(resized, palette);
    descriptor.AddLevelImage(TEXIMG_INDEX8, uint32_t(w), uint32_t(h), name8.c_str());
    const TBuffer file8 = tga_construct(indexed, &palette);
    const TBuffer record = descriptor.Write();

    const std::string base = folder ? folder : "";
    // The descriptor goes last and a failed write stops the chain, so no descriptor is written for
    // images that could not be saved. Images already written stay.
    return SaveTga(base.c_str(), name32.c_str(), file32) && SaveTga(base.c_str(), name8.c_str(), file8) &&
           SkinWriteFile(Join(base, std::string(name) + ".tx").c_str(), record.GetData(), size_t(record.Size()));
}

// Takes 24-bit and 32-bit bitmaps without compression and gives an empty image for others. The
// result keeps the file's blue, green, red order and bottom-up rows although its format says
// RGBA32, so it must pass through FlipAndSwap before it serves as a skin picture.
TImage DecodeBmp(const uint8_t* data, size_t size)
{
    if (!data || size < BMP_FILE_HEADER + BMP_INFO_HEADER || data[0] != 'B' || data[1] != 'M')
        return {};
    const uint32_t offset = le_ReadU32(data + 10);
    const uint32_t headerSize = le_ReadU32(data + 14);
    const int32_t width = int32_t(le_ReadU32(data + 18));
    const int32_t rawHeight = int32_t(le_ReadU32(data + 22));
    const uint16_t bits = le_ReadU16(data + 28);
    const uint32_t compression = le_ReadU32(data + 30);
    if (headerSize < BMP_INFO_HEADER || (bits != 24 && bits != 32))
        return {};
    // Bit fields are taken in the one layout the plain 32-bit form has (blue, green, red, then the
    // fourth byte), which is how paint programs save a 32-bit picture; their masks follow the
    // 40-byte header, or lie inside a longer one, at the same place.
    if (compression == BMP_BITFIELDS)
    {
        if (bits != 32 || size < BMP_FILE_HEADER + BMP_INFO_HEADER + 12 || le_ReadU32(data + 54) != 0x00FF0000u ||
            le_ReadU32(data + 58) != 0x0000FF00u || le_ReadU32(data + 62) != 0x000000FFu)
            return {};
    }
    else if (compression != 0)
        return {};
    // The one negative height that has no positive counterpart in 32 bits.
    if (rawHeight == INT32_MIN)
        return {};
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    if (!img_IsSizeAllowed(width, height))
        return {};
    const size_t bytesPerPixel = bits / 8;
    // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes and a stride of 16.
    const size_t stride = (size_t(width) * bytesPerPixel + 3) & ~size_t(3);
    // Masks after a 40-byte header put the pixels at byte 14 + 40 + 12 = 66 at the earliest; a
    // longer header counts them in its own size.
    const size_t masks = compression == BMP_BITFIELDS && headerSize == BMP_INFO_HEADER ? 12 : 0;
    // An offset beyond the file must be ruled out before the subtraction, which would wrap.
    // Dividing by the stride avoids a product that could overflow, and asks for the last row's
    // padding too.
    if (offset < BMP_FILE_HEADER + headerSize + masks || offset > size || (size - offset) / stride < size_t(height))
        return {};

    TImage image = img_NewImage(IMGFMT_RGBA32, width, height);
    uint8_t* out = image.m_Pixels.Lock();
    for (int32_t r = 0; r < height; ++r)
    {
        // Rows go out bottom row first, as a bottom-up file stores them.
        const int32_t fileRow = topDown ? height - 1 - r : r;
        const uint8_t* in = data + offset + size_t(fileRow) * stride;
        uint8_t* row = out + size_t(r) * size_t(width) * 4;
        for (int32_t x = 0; x < width; ++x, in += bytesPerPixel, row += 4)
        {
            row[0] = in[0];
            row[1] = in[1];
            row[2] = in[2];
            row[3] = bits == 32 ? in[3] : uint8_t(IMG_ALPHA_OPAQUE);
        }
    }
    image.m_Pixels.Unlock();
    return image;
}

TImage DecodeBmp(const TBuffer& file)
{
    return DecodeBmp(file.GetData(), size_t(file.Size()));
}

// Reverses the rows and exchanges the first and third byte of each pixel: 10 20 30 40 becomes 30
// 20 10 40. Doing it twice restores the picture, so the same function serves export and reimport.
// An unfit image gives an empty buffer.
TBuffer FlipAndSwap(const TImage& image)
{
    if (img_BytesPerPixel(image.m_Format) != 4 || image.IsEmpty() || !image.HasAllPixels())
        return TBuffer();
    const size_t rowBytes = size_t(image.m_Width) * 4;
    TBuffer result(int32_t(rowBytes * size_t(image.m_Height)));
    uint8_t* out = result.Lock();
    const uint8_t* in = image.m_Pixels.GetData();
    for (int32_t r = 0; r < image.m_Height; ++r)
    {
        const uint8_t* src = in + size_t(image.m_Height - 1 - r) * rowBytes;
        uint8_t* dst = out + size_t(r) * rowBytes;
        for (size_t x = 0; x < rowBytes; x += 4)
        {
            dst[x] = src[x + 2];
            dst[x + 1] = src[x + 1];
            dst[x + 2] = src[x];
            dst[x + 3] = src[x + 3];
        }
    }
    result.Unlock();
    return result;
}

bool SaveTga(const char* folder, const char* name, const TBuffer& buffer)
{
    const std::string path = Join(folder ? folder : "", std::string(name ? name : "") + ".tga");
    return SkinWriteFile(path.c_str(), buffer.GetData(), size_t(buffer.Size()));
}

// The source is named with its ".tx", unlike the texture names DeleteTextureFiles takes. The copy
// has just the largest level, and its images are the source files' bytes under new names, not
// encoded again.
bool CopyTexture(const char* folder, const char* source, const char* set, const char* car, char letter)
{
    LevelImages images;
    if (!source || !set || !car || !ReadDescriptor(source, images))
        return false;
    const int32_t w = int32_t(images.width);
    const int32_t h = int32_t(images.height);
    char name32[512];
    char name8[512];
    char record[512];
    std::snprintf(name32, sizeof name32, "%s_%s_%c_%dx%d_32", car, set, letter, w, h);
    std::snprintf(name8, sizeof name8, "%s_%s_%c_%dx%d_8", car, set, letter, w, h);
    std::snprintf(record, sizeof record, "%s_%s_%c.tx", car, set, letter);

    TTexture copy;
    TBuffer file32;
    TBuffer file8;
    // Both source images are read before the first write, so a missing one leaves no partial copy.
    if (!ReadAsset(images.image32 + ".tga", file32))
        return false;
    copy.AddLevelImage(TEXIMG_RGBA32, images.width, images.height, name32);
    const bool has8 = !images.image8.empty();
    if (has8)
    {
        if (!ReadAsset(images.image8 + ".tga", file8))
            return false;
        copy.AddLevelImage(TEXIMG_INDEX8, images.width, images.height, name8);
    }
    const TBuffer descriptor = copy.Write();
    const std::string base = folder ? folder : "";
    return SaveTga(base.c_str(), name32, file32) && (!has8 || SaveTga(base.c_str(), name8, file8)) &&
           SkinWriteFile(Join(base, record).c_str(), descriptor.GetData(), size_t(descriptor.Size()));
}

// True when at least one bitmap was written. A texture that cannot be read, decoded or written is
// passed over, and the other still gets its turn.
bool ExportSetToSkins(const SkinCarTextures* car, const char* setBase)
{
    if (!car || !setBase)
        return false;
    const std::string folder = SkinCarFolder(car->car.c_str()) + "\\Skins";
    const std::string systemFolder = SkinUserPath(folder.c_str());
    if (!sys_MakeDirs(systemFolder.c_str()))
        return false;
    SkinPass passes[2];
    const int32_t count = SkinPasses(*car, passes);
    bool written = false;
    for (int32_t i = 0; i < count; ++i)
    {
        LevelImages images;
        TBuffer file;
        if (!ReadDescriptor(*passes[i].texture + ".tx", images) || !ReadAsset(images.image32 + ".tga", file))
            continue;
        const TImage image = tga_Parse(file);
        const TBuffer pixels = FlipAndSwap(image);
        if (pixels.Size() == 0)
            continue;
        const std::string name = std::string(setBase) + passes[i].suffix + ".bmp";
        const std::string path = systemFolder + "/" + name;
        if (!WriteBMP(path.c_str(), image.m_Width, image.m_Height, pixels.GetData(), 32, 24))
            continue;
        // WriteBMP does not go through SkinWriteFile, so the file is indexed here;
        // ReimportSetFromSkins looks its bitmaps up by bare name through the asset manager.
        IndexUserFile(Join(folder, name).c_str());
        written = true;
    }
    return written;
}

// Works in two rounds: the bitmaps are loaded first, so a missing one ends the call before any
// texture is rewritten. True when at least one texture was rebuilt.
bool ReimportSetFromSkins(const SkinCarTextures* car, MenuManager* manager)
{
    if (!car)
        return false;
    SkinPass passes[2];
    const int32_t count = SkinPasses(*car, passes);
    TImage pictures[2];
    for (int32_t i = 0; i < count; ++i)
    {
        const std::string& texture = *passes[i].texture;
        // "abc_red_N" is cut to "abc_red" and becomes "abc_red_N.bmp", the name ExportSetToSkins
        // writes for the set base "abc_red".
        const size_t cut = texture.rfind('_');
        const std::string bitmap = (cut == std::string::npos ? texture : texture.substr(0, cut)) + passes[i].suffix + ".bmp";
        TBuffer file;
        if (!ReadAsset(bitmap, file))
        {
            dbg_Printf("Skin bitmap \"%s\" not found\n", bitmap.c_str());
            if (manager)
                manager->ShowModalDialog(("Cannot find " + bitmap + "!").c_str(), DIALOG_OK);
            return false;
        }
        // An unsupported bitmap leaves that texture as it is.
        const TImage decoded = DecodeBmp(file);
        if (decoded.IsEmpty())
            continue;
        pictures[i] = TImage(IMGFMT_RGBA32, FlipAndSwap(decoded), decoded.m_Width, decoded.m_Height);
    }
    const std::string folder = SkinCarFolder(car->car.c_str());
    bool built = false;
    for (int32_t i = 0; i < count; ++i)
    {
        // BuildSkinTexture stands to the left of the ||, so the second texture is built even when
        // the first has already set the flag.
        if (!pictures[i].IsEmpty())
            built = BuildSkinTexture(folder.c_str(), passes[i].texture->c_str(), pictures[i]) || built;
    }
    return built;
}

// The descriptor is read first, since it names the images, and deleted last; if it cannot be read,
// nothing is deleted. Both of the set's bitmaps go, whichever of its textures is named.
void DeleteTextureFiles(const char* car, const char* texture)
{
    LevelImages images;
    if (!car || !texture || !ReadDescriptor(std::string(texture) + ".tx", images))
        return;
    const std::string folder = SkinCarFolder(car);
    SkinDeleteFile(Join(folder, images.image32 + ".tga").c_str());
    const std::string base = SetBaseOfLevelImage(images.image32);
    if (!base.empty())
    {
        SkinDeleteFile(Join(folder, "Skins\\" + base + "_N.bmp").c_str());
        SkinDeleteFile(Join(folder, "Skins\\" + base + "_D.bmp").c_str());
    }
    if (!images.image8.empty())
        SkinDeleteFile(Join(folder, images.image8 + ".tga").c_str());
    SkinDeleteFile(Join(folder, std::string(texture) + ".tx").c_str());
}

// Makes the car's folder under the user folder but hands back the asset path, the form the writing
// functions here take. On failure the caller's string is left alone.
bool EnterCarTextureFolder(const char* textureSetFile, std::string& folder)
{
    const std::string car = SkinCarPrefix(textureSetFile);
    if (car.empty())
        return false;
    const std::string path = SkinCarFolder(car.c_str());
    if (!sys_MakeDirs(SkinUserPath(path.c_str()).c_str()))
        return false;
    folder = path;
    return true;
}

// The source is found by name through the asset manager, while the destination is an asset path
// under the user folder, indexed like other written files.
bool CopyWholeFile(const char* source, const char* destination)
{
    TBuffer file;
    if (!source || !destination || !ReadAsset(source, file))
        return false;
    return SkinWriteFile(destination, file.GetData(), size_t(file.Size()));
}
