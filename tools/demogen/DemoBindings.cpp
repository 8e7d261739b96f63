/*
 * Produces the default control bindings without a real input device. The game's own controls code
 * writes the keyboard and mouse part against a fake backend, using a text page loaded beforehand
 * for the names; the gamepad records are then added straight to those bytes and the result is
 * saved in the game folder. The language, the text pages and the input backend are process-wide
 * state, so the order of the steps matters.
 */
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

// Left and right share the X axis, each taking one half of its travel.
const TDemoPadBinding g_DemoPadBindings[7] = {
    {"CONTROLS_ACCELERATE", INPUT_ABSOLUTE_AXIS + INPUT_POSITIVE_HALF, int32_t(INP_JOY_OFFSET_RZ)},
    {"CONTROLS_BRAKE", INPUT_ABSOLUTE_AXIS + INPUT_POSITIVE_HALF, int32_t(INP_JOY_OFFSET_Z)},
    {"CONTROLS_LEFT", INPUT_ABSOLUTE_AXIS + INPUT_NEGATIVE_HALF, int32_t(INP_JOY_OFFSET_X)},
    {"CONTROLS_RIGHT", INPUT_ABSOLUTE_AXIS + INPUT_POSITIVE_HALF, int32_t(INP_JOY_OFFSET_X)},
    {"CONTROLS_HAND_BRAKE", INPUT_BUTTON, int32_t(INP_JOY_OFFSET_BUTTON0) + 0},
    {"CONTROLS_GEAR_DOWN", INPUT_BUTTON, int32_t(INP_JOY_OFFSET_BUTTON0) + 9},
    {"CONTROLS_GEAR_UP", INPUT_BUTTON, int32_t(INP_JOY_OFFSET_BUTTON0) + 10},
};

namespace
{
// Where the bindings block's record count sits: after the four option fields.
constexpr size_t kCountAt = 1 + 1 + 4 + 1;

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Appends the gamepad's records to a written file, under the controls' names on the page.
bool AppendPadRecords(std::vector<uint8_t>& file, std::string& error)
{
    if (file.size() < kCountAt + 4)
    {
        error = "the default bindings file is too short to add the gamepad to";
        return false;
    }
    // Relies on the caller having set the language and added the page first.
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", false);
    uint32_t count = 0;
    for (int i = 0; i < 4; ++i)
        count |= uint32_t(file[kCountAt + size_t(i)]) << (8 * i);
    for (const TDemoPadBinding& b : g_DemoPadBindings)
    {
        const TString text = TStringsDatabase::FindText(page, b.action);
        // A control without text on the page goes by its action key instead.
        const std::string name = text.IsEmpty() ? b.action : text.c_str();
        // The stored length includes the closing zero: a name of 5 characters is written as 6, and
        // its whole record takes 4 + 6 + 4 + 4 + 16 = 34 bytes.
        PutU32(file, uint32_t(name.size() + 1));
        file.insert(file.end(), name.begin(), name.end());
        file.push_back(0);
        PutU32(file, uint32_t(b.type));
        PutU32(file, uint32_t(b.offset));
        file.insert(file.end(), INP_GUID_FIRST_JOYSTICK.bytes, INP_GUID_FIRST_JOYSTICK.bytes + 16);
        ++count;
    }
    // The count is patched in place, low byte first as it was read; 20 records become 27.
    for (int i = 0; i < 4; ++i)
        file[kCountAt + size_t(i)] = uint8_t(count >> (8 * i));
    return true;
}
}  // namespace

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
    // A page that is already present is kept, so repeated calls do not add it twice.
    if (!TStringsDatabase::FindPageByName(pageFile.c_str()))
        TStringsDatabase::AddPage(pageFile.c_str(), TBuffer(text.data(), int32_t(text.size())));

    // The shipped keys are those of every machine: the system keyboard and mouse alone.
    InpFakeBackend keyboardAndMouse;
    // The backend is a local object, so it must be unset before this function returns.
    inp_SetBackend(&keyboardAndMouse);
    bool built = false;
    try
    {
        // Lives inside the try block so that it is destroyed while the backend is still set.
        GameControls controls(nullptr, false);
        built = controls.BuildBindingsFile(out) && AppendPadRecords(out, error);
    }
    catch (const ErrorException& e)
    {
        error = e.GetText();
    }
    inp_SetBackend(nullptr);
    // The localised key names are the game's business, not this tool's.
    input_ResetNames();
    // Makes sure a failure always comes with a message, even when the builder only returned false.
    if (!built && error.empty())
        error = "the default bindings could not be written";
    return built;
}

// Returns -1 when the bindings cannot be built, and nothing is written then; otherwise the result
// is that of demo_WriteFileList.
int32_t demo_WriteDefaultBindings(const std::string& gameFolder, const std::string& textFolder, std::string& error)
{
    TDemoFile file{DEMO_DEFAULT_BINDINGS, {}};
    if (!demo_BuildDefaultBindings(textFolder, DEMO_LANGUAGES[0], file.bytes, error))
        return -1;
    return demo_WriteFileList(gameFolder, {file}, error);
}
