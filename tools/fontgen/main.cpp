// fontgen: builds the demo fonts and the renderer's own named textures.
//
//   fontgen --ttf-dir <folder> --fonts <folder> --textures <folder> [--stamp <file>]
//       Rasterises the DejaVu fonts of --ttf-dir into the game's bitmap fonts (".ftc" descriptors
//       with their page textures, ".tx" + 32-bit ".tga") in --fonts, the folder packed into the font
//       archive, and writes the flare sheet "FlaresFX" and the environment map "enviro1" into
//       --textures. The stamp, when asked for, lists every file written.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "library/render/font/FontWriter.h"
#include "library/render/TTexture.h"
#include "platform/sys/SysFile.h"
#include "tools/fontgen/Fontgen.h"

namespace
{
// The game's fonts. Handel is a heavy display face (the head-up display and the menus), Trebuchet a
// plain one, and the console's font a fixed 6 x 10 cell. The menus' small, title and large fonts are
// Handel too; "handelSoftware" stands in for the small one under the software renderer.
const TFontRecipe kRecipes[] = {
    {"HandelSMALL_Hud", "DejaVuSans-Bold.ttf", 13, 0, 0},
    {"handelLarge", "DejaVuSans-Bold.ttf", 28, 0, 0},
    {"handelsmall", "DejaVuSans-Bold.ttf", 14, 0, 0},
    {"handelTitle", "DejaVuSans-Bold.ttf", 22, 0, 0},
    {"handelSoftware", "DejaVuSans-Bold.ttf", 14, 0, 0},
    {"Trebuchet", "DejaVuSans.ttf", 16, 0, 0},
    {"LucidaConsole6x10", "DejaVuSansMono.ttf", 10, 6, 10},
};

constexpr int32_t PAGE_SIZE = 256;
constexpr int32_t PAGE_PADDING = 1;
constexpr int32_t FX_TEXTURE_SIZE = 256;

int Usage()
{
    std::fprintf(stderr, "usage: fontgen --ttf-dir <folder> --fonts <folder> --textures <folder> [--stamp <file>]\n");
    return 2;
}

bool HasExtension(const std::string& name, const char* ext)
{
    const std::string e = ext;
    return name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
}

// Pages of a font that shrank would otherwise stay behind and be packed.
bool RemoveOldFontFiles(const std::string& folder)
{
    std::vector<SysDirEntry> entries;
    if (!sys_ListDir(folder.c_str(), entries))
        return true;
    for (const SysDirEntry& e : entries)
    {
        const std::string name = e.name;
        if (e.isDirectory || !(HasExtension(name, ".ftc") || HasExtension(name, ".tx") || HasExtension(name, ".tga")))
            continue;
        if (!sys_DeleteFile((folder + "/" + name).c_str()))
            return false;
    }
    return true;
}

bool WriteFiles(const std::string& folder, const std::vector<TFontFile>& files, std::vector<std::string>& written)
{
    for (const TFontFile& f : files)
    {
        const std::string path = folder + "/" + f.name;
        if (!sys_WriteFileAtomic(path.c_str(), f.data.GetData(), size_t(f.data.Size())))
        {
            std::fprintf(stderr, "fontgen: cannot write %s\n", path.c_str());
            return false;
        }
        written.push_back(path);
    }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string ttfDir, fontsDir, texturesDir, stamp;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (arg == "--ttf-dir")
            ttfDir = argv[++i];
        else if (arg == "--fonts")
            fontsDir = argv[++i];
        else if (arg == "--textures")
            texturesDir = argv[++i];
        else if (arg == "--stamp")
            stamp = argv[++i];
        else
            return Usage();
    }
    if (ttfDir.empty() || fontsDir.empty() || texturesDir.empty())
        return Usage();

    // All sources are checked first, so a missing package is reported once and nothing is half-made.
    bool missing = false;
    std::vector<std::string> checked;
    for (const TFontRecipe& r : kRecipes)
    {
        const std::string path = ttfDir + "/" + r.ttf;
        if (std::find(checked.begin(), checked.end(), path) != checked.end())
            continue;
        checked.push_back(path);
        if (!sys_IsRegularFile(path.c_str()))
        {
            std::fprintf(stderr, "fontgen: the font %s is missing; install the Debian package fonts-dejavu-core "
                                 "(or point BKN_DEJAVU_DIR at a folder that holds it)\n",
                         path.c_str());
            missing = true;
        }
    }
    if (missing)
        return 1;

    if (!sys_MakeDirs(fontsDir.c_str()) || !sys_MakeDirs(texturesDir.c_str()) || !RemoveOldFontFiles(fontsDir))
    {
        std::fprintf(stderr, "fontgen: cannot prepare %s and %s\n", fontsDir.c_str(), texturesDir.c_str());
        return 1;
    }

    std::vector<std::string> written;
    for (const TFontRecipe& r : kRecipes)
    {
        std::vector<TFontCell> cells;
        std::string error;
        if (!fg_RasteriseFont(ttfDir + "/" + r.ttf, r, cells, error))
        {
            std::fprintf(stderr, "fontgen: %s: %s\n", r.name, error.c_str());
            return 1;
        }
        TFontPages pages;
        if (!fnt_PackCells(cells, PAGE_SIZE, PAGE_SIZE, PAGE_PADDING, pages))
        {
            std::fprintf(stderr, "fontgen: %s does not pack onto %d x %d pages\n", r.name, PAGE_SIZE, PAGE_SIZE);
            return 1;
        }
        if (!WriteFiles(fontsDir, fnt_BuildFontFiles(r.name, pages), written))
            return 1;
        std::printf("fontgen: %s: %zu glyphs on %zu page(s)\n", r.name, cells.size(), pages.pages.size());
    }

    std::vector<TFontFile> textures;
    fnt_WriteTexture("FlaresFX", fg_MakeFlareSheet(FX_TEXTURE_SIZE), {TEXALPHA_BLEND, false, true, false}, textures);
    fnt_WriteTexture("enviro1", fg_MakeEnvironment(FX_TEXTURE_SIZE), {TEXALPHA_OPAQUE, true, true, true}, textures);
    if (!WriteFiles(texturesDir, textures, written))
        return 1;

    if (!stamp.empty())
    {
        std::string list;
        for (const std::string& path : written)
            list += path + "\n";
        if (!sys_WriteFileAtomic(stamp.c_str(), list.data(), list.size()))
        {
            std::fprintf(stderr, "fontgen: cannot write %s\n", stamp.c_str());
            return 1;
        }
    }
    return 0;
}
