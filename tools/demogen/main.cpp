// demogen: writes the demo city block and its car into a game folder.
//
//   demogen -o <game folder>
//       Writes the block's models, meshes, textures, path and special volumes below
//       <game folder>/assets, and the game database's files (options, cars, races, track,
//       difficulty, texts) and the pregame texts; files that already hold the same bytes are left
//       alone.
//   demogen -l
//       Lists the files it would write, with their sizes.
//   demogen --bindings <game folder> <text folder>
//       Writes the default keys, assets/DEFAULTS.inp, under the action names of the text folder's
//       hand-written "Misc_Strings" page, and the car controls on the first gamepad attached.
//   demogen --hud <folder>
//       Writes the head-up display's textures into the folder, to be packed into assets/stuff/hud.pak.
//   demogen --menu <game folder>
//       Writes only the front end's textures, picture and door model, below <game folder>/assets/menu
//       (-o writes them too).
#include <cstdio>
#include <cstring>
#include <string>

#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "tools/demogen/DemoBindings.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/demogen/DemoScreens.h"
#include "tools/demogen/DemoFigure.h"
#include "tools/demogen/DemoProps.h"
#include "tools/demogen/DemoObjects.h"
#include "tools/demogen/DemoBreakables.h"
#include "tools/demogen/DemoBridge.h"
#include "tools/demogen/DemoPresets.h"
#include "tools/demogen/DemoPregame.h"
#include "tools/demogen/DemoPictures.h"
#include "tools/demogen/DemoSign.h"
#include "tools/demogen/DemoWeather.h"
#include "tools/demogen/DemoDebris.h"
#include "tools/demogen/DemoWater.h"
#include "tools/demogen/DemoMarks.h"
#include "tools/demogen/DemoFire.h"
#include "tools/demogen/DemoBlast.h"
#include "tools/demogen/DemoGlow.h"
#include "tools/demogen/DemoLevel.h"
#include "tools/demogen/DemoBlood.h"
#include "tools/demogen/DemoHudSounds.h"
#include "tools/demogen/DemoHud.h"
#include "tools/demogen/DemoMenu.h"
#include "tools/demogen/DemoMenuSounds.h"
#include "tools/demogen/DemoMission.h"
#include "tools/demogen/DemoTraffic.h"
#include "tools/demogen/DemoPeds.h"
#include "tools/demogen/DemoPowerups.h"
#include "tools/demogen/DemoRadar.h"
#include "tools/demogen/DemoReplay.h"
#include "tools/demogen/DemoWasted.h"
#include "tools/demogen/DemoNetTracks.h"
#include "tools/demogen/DemoTools.h"

namespace
{
// Every file list the demo writes beside the block, one line a module.
using DemoFileListBuilder = std::vector<TDemoFile> (*)();
const DemoFileListBuilder kDemoFileLists[] = {
    demo_BuildScreenFiles,
    demo_BuildFigureFiles,
    demo_BuildPropFiles,
    demo_BuildObjectFiles,
    demo_BuildBreakableFiles,
    demo_BuildBridgeFiles,
    demo_BuildPresetFiles,
    demo_BuildDatabaseFiles,
    demo_BuildPregameFiles,
    demo_BuildSignFiles,
    demo_BuildPictureFiles,
    demo_BuildWeatherFiles,
    demo_BuildDebrisFiles,
    demo_BuildWaterFiles,
    demo_BuildMarkFiles,
    demo_BuildFireFiles,
    demo_BuildBlastFiles,
    demo_BuildGlowFiles,
    demo_BuildLevelFiles,
    demo_BuildBloodFiles,
    demo_BuildHudSoundFiles,
    demo_BuildMenuFiles,
    demo_BuildMenuSoundFiles,
    demo_BuildTrafficFiles,
    demo_BuildPedFiles,
    demo_BuildPowerupFiles,
    demo_BuildRadarFiles,
    demo_BuildReplayFiles,
    demo_BuildMissionFiles,
    demo_BuildWastedFiles,
    demo_BuildNetTrackFiles,
    demo_BuildToolFiles,
};

int Usage()
{
    std::fprintf(stderr, "usage: demogen -o <game folder>\n       demogen -l\n"
                         "       demogen --bindings <game folder> <text folder>\n"
                         "       demogen --hud <folder>\n"
                         "       demogen --menu <game folder>\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    try
    {
        if (argc == 2 && std::strcmp(argv[1], "-l") == 0)
        {
            for (const TDemoFile& f : demo_BuildFiles())
                std::printf("%8zu %s\n", f.bytes.size(), f.path.c_str());
            for (DemoFileListBuilder build : kDemoFileLists)
                for (const TDemoFile& f : build())
                    std::printf("%8zu %s\n", f.bytes.size(), f.path.c_str());
            return 0;
        }
        std::string error;
        if (argc == 4 && std::strcmp(argv[1], "--bindings") == 0 && argv[2][0] && argv[3][0])
        {
            const int32_t written = demo_WriteDefaultBindings(argv[2], argv[3], error);
            TStringsDatabase::UnloadAll();
            if (written < 0)
            {
                std::fprintf(stderr, "demogen: %s\n", error.c_str());
                return 1;
            }
            std::printf("demogen: %d file(s) written to %s\n", int(written), argv[2]);
            return 0;
        }
        const bool hud = argc == 3 && std::strcmp(argv[1], "--hud") == 0 && argv[2][0];
        const bool menu = argc == 3 && std::strcmp(argv[1], "--menu") == 0 && argv[2][0];
        if (hud || menu)
        {
            if (demo_WriteFileList(argv[2], hud ? demo_BuildHudFiles() : demo_BuildMenuFiles(), error) < 0)
            {
                std::fprintf(stderr, "demogen: %s\n", error.c_str());
                return 1;
            }
            return 0;
        }
        if (argc != 3 || std::strcmp(argv[1], "-o") != 0 || !argv[2][0])
            return Usage();
        int32_t written = demo_WriteFiles(argv[2], error);
        for (DemoFileListBuilder build : kDemoFileLists)
        {
            if (written < 0)
                break;
            const int32_t more = demo_WriteFileList(argv[2], build(), error);
            written = more < 0 ? -1 : written + more;
        }
        if (written < 0)
        {
            std::fprintf(stderr, "demogen: %s\n", error.c_str());
            return 1;
        }
        std::printf("demogen: %d file(s) written to %s\n", int(written), argv[2]);
        return 0;
    }
    catch (const ErrorException& e)
    {
        std::fprintf(stderr, "demogen: %s\n", e.GetText());
        return 1;
    }
}
