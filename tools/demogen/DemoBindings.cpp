#include "tools/demogen/DemoBindings.h"

#include "Core/controls/GameControls.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/input/TInputDevice.h"
#include "platform/input/InputFake.h"
#include "platform/sys/SysFile.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"

bool demo_BuildDefaultBindings(const std::string& textFolder, const char* language, std::vector<uint8_t>& out,
                               std::string& error)
{
    const std::string pageFile = std::string("Misc_Strings_") + language + ".txt";
    std::vector<uint8_t> text;
    if (!sys_ReadWholeFile((textFolder + "/" + pageFile).c_str(), text))
    {
        error = "cannot read " + textFolder + "/" + pageFile;
        return false;
    }
    TStringsDatabase::SetLanguage(language);
    if (!TStringsDatabase::FindPageByName(pageFile.c_str()))
        TStringsDatabase::AddPage(pageFile.c_str(), TBuffer(text.data(), int32_t(text.size())));

    // The shipped keys are those of every machine: the system keyboard and mouse alone.
    InpFakeBackend keyboardAndMouse;
    inp_SetBackend(&keyboardAndMouse);
    bool built = false;
    try
    {
        GameControls controls(nullptr, false);
        built = controls.BuildBindingsFile(out);
    }
    catch (const ErrorException& e)
    {
        error = e.GetText();
    }
    inp_SetBackend(nullptr);
    // The localised key names are the game's business, not this tool's.
    input_ResetNames();
    if (!built && error.empty())
        error = "the default bindings could not be written";
    return built;
}

int32_t demo_WriteDefaultBindings(const std::string& gameFolder, const std::string& textFolder, std::string& error)
{
    TDemoFile file{DEMO_DEFAULT_BINDINGS, {}};
    if (!demo_BuildDefaultBindings(textFolder, DEMO_LANGUAGES[0], file.bytes, error))
        return -1;
    return demo_WriteFileList(gameFolder, {file}, error);
}
