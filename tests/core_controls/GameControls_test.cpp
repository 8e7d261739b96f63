// The game controls: what they register, the names they localise, the player's bindings file (a
// damaged one never stops the game), the shipped defaults (a damaged one does), and their place in
// the start-up.
#include <gtest/gtest.h>

#include "library/console/TConsole.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/controls/GameControls.h"
#include "Core/startup/GameStartup.h"
#include "library/input/InputBindingsFile.h"
#include "library/input/TInputManager.h"
#include "platform/sys/SysFile.h"
#include "tests/common/TempLog.h"
#include "tests/core_controls/ControlsFixture.h"
#include "tools/demogen/DemoBindings.h"
#include "vehicles/CarControls.h"

namespace
{
// Drives the game controls through a scripted keyboard, mouse and joystick and checks what they
// register, load and save. Most tests write a strings page and perhaps a bindings file, build the
// controls, then read back names, key texts and options; the order matters because the page and
// the player's file are read while the controls are built. The bindings files are put together
// byte by byte, so that a test can also cut one short. Later tests save and reload, make a save
// fail, and restore the shipped defaults with and without a pad. The last two go through the
// start-up code and reach the controls by their global pointer.
constexpr int kCarActions = CAR_CONTROL_ACTION_COUNT;

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Appends the value low byte first, whatever the byte order of the machine: 7 becomes 07 00 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// A bindings file: the four options, then the records.
struct Record
{
    std::string name;
    int32_t type;
    int32_t offset;
    InpGuid guid;
};
// Lays out two option bytes, a four-byte gear limit, one more option byte and a four-byte record
// count, 11 bytes in all, then the records. A record for "CONTROLS_ACCELERATE" takes 4 + 20 + 4 +
// 4 + 16 = 48 bytes, so a file with that one record has 59. The default arguments equal the
// options that the controls have without a file, so a test passes others when it must see the
// options being applied.
std::vector<uint8_t> BindingsFile(const std::vector<Record>& records, uint8_t automatic = 1, uint8_t autoReverse = 1,
                                  int32_t gear = 7, uint8_t gamepad = 0)
{
    std::vector<uint8_t> out{automatic, autoReverse};
    PutU32(out, uint32_t(gear));
    out.push_back(gamepad);
    PutU32(out, uint32_t(records.size()));
    for (const Record& r : records)
    {
        // The stored length counts the closing zero that is pushed after the name: 19 letters are
        // written as 20.
        PutU32(out, uint32_t(r.name.size() + 1));
        out.insert(out.end(), r.name.begin(), r.name.end());
        out.push_back(0);
        PutU32(out, uint32_t(r.type));
        PutU32(out, uint32_t(r.offset));
        out.insert(out.end(), r.guid.bytes, r.guid.bytes + 16);
    }
    return out;
}

// Holds one set of controls at a time. Manager(), Car() and the helpers built on them dereference
// it, so they may be used only after Make(), and a reference taken from them is dead after the
// next Make() or reset.
class GameControlsTest : public ControlsFixture
{
protected:
    // TearDown() calls this before it detaches the fake back end, so the controls go while their
    // devices still have one.
    void Release() override { controls.reset(); }
    GameControls& Make()
    {
        // The old controls must be gone before new ones are built. Assignment alone would
        // construct the second set while the first still lived, and both deal with the one global
        // console pointer.
        controls.reset();
        controls = std::make_unique<GameControls>(nullptr);
        return *controls;
    }
    TInputManager& Manager() const { return *controls->GetInputManager(); }
    CarControls& Car() const { return *controls->GetCarControls(); }
    // The car actions take the first kCarActions indices in the input manager and the game actions
    // follow in enum order, so game action 0 is control kCarActions.
    int Index(GameAction a) const { return kCarActions + int(a); }
    void WriteUser(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        folders.WriteUser(name, bytes);
    }
    std::vector<uint8_t> ReadUser(const std::string& name) const
    {
        std::vector<uint8_t> bytes;
        if (!sys_ReadWholeFile(UserPath(name).c_str(), bytes))
            bytes.assign({'<', 'n', 'o', 'n', 'e', '>'});
        return bytes;
    }
    // Every control's key text, in control order.
    std::vector<std::string> KeyTexts() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < Manager().GetControlCount(); ++i)
            out.push_back(Manager().GetControlKeyText(i));
        return out;
    }
    // Binds a control to a key of the keyboard, as the controls screen does.
    void BindKey(int index, int scancode) const
    {
        TInputDevice* keyboard = Manager().FindDevice(INP_GUID_SYS_KEYBOARD);
        ASSERT_NE(keyboard, nullptr);
        TInputBinding b;
        b.m_pValue = keyboard->GetState() + scancode;
        b.m_Type = INPUT_BUTTON;
        b.m_pDevice = keyboard;
        b.m_Offset = scancode;
        std::snprintf(b.m_Name, sizeof(b.m_Name), "%s", input_GetKeyName(scancode).c_str());
        Manager().SetControlBinding(index, b);
    }

    std::unique_ptr<GameControls> controls;
};

TEST_F(GameControlsTest, RegistersTheCarActionsThenTheGameActions)
{
    Mount("CONTROLS_RECOVER \"Put me back\"\nCONTROLS_ACCELERATE \"Go\"\n");
    GameControls& g = Make();
    TInputManager& m = Manager();
    ASSERT_EQ(m.GetControlCount(), kCarActions + GAME_ACTION_COUNT);
    // The literal pins the number of game actions. The check above moves along with the enum, so a
    // new action is noticed here.
    EXPECT_EQ(GAME_ACTION_COUNT, 61);
    EXPECT_EQ(Car().m_pAccelerate, m.GetControl(0));
    EXPECT_STREQ(m.GetControlName(0), "Go");

    struct Row
    {
        GameAction action;
        const char* name;
        const char* keyText;
        bool userBindable;
        bool shareable;
    };
    // A sample of the game actions. An action with a text on the page shows it (RECOVER), and
    // CONTROLS_INCAR_VIEW, which has none, shows its key. Names and keys may repeat: two actions
    // are called "Freeze Timer", and "Numpad 3" serves two actions although neither is marked
    // shareable.
    const Row rows[] = {
        {GAME_ACTION_INCAR_VIEW, "CONTROLS_INCAR_VIEW", "C", true, false},
        {GAME_ACTION_RECOVER, "Put me back", "Return", true, false},
        {GAME_ACTION_SHOW_DRIVER_NAMES, "Show Driver Names", "N", true, false},
        {GAME_ACTION_TOGGLE_HUD, "CONTROLS_TOGGLE_HUD", "H", true, false},
        {GAME_ACTION_PAUSE, "Pause", "P", false, false},
        {GAME_ACTION_QUIT, "Quit", "Escape", false, false},
        {GAME_ACTION_REPLAY_PLAY, "", "Space", false, true},
        {GAME_ACTION_TOGGLE_REPLAY, "Toggle Replay", "Numpad Enter", false, true},
        {GAME_ACTION_REPLAY_TOGGLE_RECORDING, "Replay Toggle Recording", "Return", false, true},
        {GAME_ACTION_REPLAY_FAST_FORWARD, "Replay Fast Forward", "Apostrophe", false, true},
        {GAME_ACTION_MAP_AUTOCENTER, "Map Autocenter", "Numpad 5", false, false},
        {GAME_ACTION_FREEZE_TIMER, "Freeze Timer", "Numpad 4", false, false},
        {GAME_ACTION_FREEZE_TIMER_2, "Freeze Timer", "Numpad 3", false, false},
        {GAME_ACTION_CONSOLE, "Console", "Grave", false, false},
        {GAME_ACTION_CD_PREVIOUS_TRACK, "CD Control: Previous Track", "Numpad 3", false, false},
        {GAME_ACTION_PLACEMENT_SELECT, "Movable object placement select", "End", false, false},
        {GAME_ACTION_PLACE, "Movable object place", "Home", false, false},
        {GAME_ACTION_PLACEMENT_ROTATE, "Movable object rotate", "Numpad Add", false, false},
        {GAME_ACTION_PLACEMENT_ROTATE_2, "Movable object rotate", "Numpad Subtract", false, false},
        {GAME_ACTION_SCREEN_SHOT, "Screen Shot", "Prt Scn", false, false},
        {GAME_ACTION_F1, "F1", "F1", false, false},
        {GAME_ACTION_F12, "F12", "F12", false, false},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.action);
        const int i = Index(r.action);
        EXPECT_EQ(g.GetAction(r.action), m.GetControl(i));
        EXPECT_STREQ(m.GetControlName(i), r.name);
        EXPECT_STREQ(m.GetControlKeyText(i), r.keyText);
        EXPECT_EQ(m.IsControlUserBindable(i), r.userBindable);
        EXPECT_EQ(m.IsControlKeyShareable(i), r.shareable);
    }
    EXPECT_NE(g.GetAction(GAME_ACTION_FREEZE_TIMER), g.GetAction(GAME_ACTION_FREEZE_TIMER_2));
    // Both ends of the range are checked: one below the first action and the count itself, one
    // past the last, give null.
    EXPECT_EQ(g.GetAction(GameAction(-1)), nullptr);
    EXPECT_EQ(g.GetAction(GAME_ACTION_COUNT), nullptr);
    ASSERT_NE(g.GetConsole(), nullptr);
    EXPECT_EQ(g.GetConsole(), g_pConsole);
}

// The controls make the program's console on their input manager and take it down before the input
// manager goes, so that nothing is left reading a keyboard that is gone.
TEST_F(GameControlsTest, MakeTheConsoleAndTakeItDownFirst)
{
    // A console left over from an earlier test would make the later checks meaningless, so the
    // test stops here if there is one.
    ASSERT_EQ(g_pConsole, nullptr);
    Make();
    ASSERT_NE(controls->GetConsole(), nullptr);
    EXPECT_EQ(g_pConsole, controls->GetConsole());
    EXPECT_FALSE(g_pConsole->IsOpen());
    controls.reset();
    EXPECT_EQ(g_pConsole, nullptr);
}

// A movie takes the console away and the controls make a new one after it, which they still own.
TEST_F(GameControlsTest, ReleaseTheConsoleAndRemakeItOwned)
{
    Make();
    controls->ReleaseConsole();
    EXPECT_EQ(g_pConsole, nullptr);
    EXPECT_EQ(controls->GetConsole(), nullptr);
    controls->RemakeConsole();
    ASSERT_NE(g_pConsole, nullptr);
    EXPECT_EQ(controls->GetConsole(), g_pConsole);
    controls.reset();
    EXPECT_EQ(g_pConsole, nullptr) << "the remade console goes with the controls";
}

TEST_F(GameControlsTest, SharedKeysReadAsDownOnBothActions)
{
    Mount("");
    GameControls& g = Make();
    // Scancode 28 is Return, the registered key of both actions checked below. Quit sits on Escape
    // and shows that the press doesn't reach unrelated actions.
    fake.SetKey(28, true);
    Manager().Poll(0.02f);
    EXPECT_TRUE(g.GetAction(GAME_ACTION_RECOVER)->IsDown());
    EXPECT_TRUE(g.GetAction(GAME_ACTION_REPLAY_TOGGLE_RECORDING)->IsDown());
    EXPECT_FALSE(g.GetAction(GAME_ACTION_QUIT)->IsDown());
}

TEST_F(GameControlsTest, LocalisesKeyAndPartNamesWhereThePageHasThem)
{
    // The log is opened before the controls are built, so that it catches the complaint about the
    // mouse text.
    TempLog log;
    Mount("INPUT_STRING_UP \"Cursor up\"\n"
          "INPUT_STRING_SPACE \"\"\n"
          "INPUT_STRING_JOYSTICK_BUTTON \"Knopf %d\"\n"
          "INPUT_STRING_MOUSE_BUTTON \"Mouse %s\"\n");
    Make();
    EXPECT_STREQ(Car().m_pAccelerate->GetKeyText(), "Cursor up");
    EXPECT_STREQ(Car().m_pBrake->GetKeyText(), "Down");
    EXPECT_STREQ(Car().m_pHandBrake->GetKeyText(), "Space") << "an empty text keeps the name";
    EXPECT_EQ(input_GetObjectName(INPUT_NAME_JOY_BUTTON), "Knopf %d");
    // A text that is not a name with one number keeps the built-in one, and says so.
    EXPECT_EQ(input_GetObjectName(INPUT_NAME_MOUSE_BUTTON), "Mouse Button %d");
    EXPECT_EQ(log.Count("INPUT_STRING_MOUSE_BUTTON"), 1);

    const InpGuid pad = fake.AddJoystick("pad");
    // The controls are built again now that the pad is attached, so that the new input manager can
    // find it.
    Make();
    const double start = fake.Now();
    // WaitForInput() blocks until something is pressed, so the press has to come from the idle
    // hook, half a second into the wait on the fake's clock. The captures are by value because the
    // hook stays on the fake after this test's locals are gone.
    fake.SetIdleHook([pad, start](InpFakeBackend& f, double now) {
        if (now > start + 0.5)
            f.SetButton(pad, 4, true);
    });
    TInputBinding b;
    Manager().WaitForInput(b);
    // The button's number fills the %d of the page's text, counted as the back end counts it:
    // button 4 gives "Knopf 4".
    EXPECT_STREQ(b.m_Name, "Knopf 4");
}

TEST_F(GameControlsTest, WithoutAPlayerFileTheRegisteredKeysStay)
{
    Mount("");
    Make();
    const std::vector<std::string> keys = KeyTexts();
    EXPECT_EQ(keys[0], "Up");
    EXPECT_EQ(keys[size_t(Index(GAME_ACTION_INCAR_VIEW))], "C");
    EXPECT_EQ(Car().m_GearLimit, 7);
    EXPECT_EQ(ReadUser("BKN2000.inp"), Bytes("<none>")) << "loading writes nothing";
}

TEST_F(GameControlsTest, APlayerFileRebindsAndSetsTheOptions)
{
    Mount("");
    // The file must be in place before Make(), which reads it. The page is empty, so the control's
    // name is its text key, and the record carries that name. All four options differ from the
    // defaults, so each check below can fail.
    WriteUser("BKN2000.inp", BindingsFile({{"CONTROLS_ACCELERATE", INPUT_BUTTON, 0x30, INP_GUID_SYS_KEYBOARD}}, 0, 0, 5, 1));
    Make();
    EXPECT_STREQ(Car().m_pAccelerate->GetKeyText(), "B");
    EXPECT_EQ(Car().m_bAutomatic, 0);
    EXPECT_EQ(Car().m_bAutoReverse, 0);
    EXPECT_EQ(Car().m_GearLimit, 5);
    EXPECT_EQ(Car().m_bDigitalSteering, 1);
}

// A damaged player's file is never fatal: it is moved aside whole, and nothing of it is applied,
// not even the records before the damage.
TEST_F(GameControlsTest, ADamagedPlayerFileIsMovedAsideAndTheDefaultsStay)
{
    std::vector<uint8_t> truncated =
        BindingsFile({{"CONTROLS_ACCELERATE", INPUT_BUTTON, 0x30, INP_GUID_SYS_KEYBOARD},
                      {"CONTROLS_BRAKE", INPUT_BUTTON, 0x31, INP_GUID_SYS_KEYBOARD}},
                     0, 0, 3, 1);
    // Two records make 11 + 48 + 43 = 102 bytes. Cutting 5 leaves 97, which ends inside the second
    // record's device GUID while the first record is still whole.
    truncated.resize(truncated.size() - 5);
    // The three-byte file stops after the first byte of the gear limit, before any record.
    const std::vector<std::vector<uint8_t>> damaged = {{1, 1, 7}, truncated};
    for (const std::vector<uint8_t>& bytes : damaged)
    {
        SCOPED_TRACE(bytes.size());
        TempLog log;
        Mount("");
        WriteUser("BKN2000.inp", bytes);
        Make();
        // The cut file's intact first record would have put this control on "B"; "Up" shows that
        // it wasn't applied.
        EXPECT_STREQ(Car().m_pAccelerate->GetKeyText(), "Up");
        EXPECT_STREQ(Car().m_pBrake->GetKeyText(), "Down");
        EXPECT_EQ(Car().m_bAutomatic, 1);
        EXPECT_EQ(Car().m_GearLimit, 7);
        EXPECT_EQ(Car().m_bDigitalSteering, 0);
        EXPECT_FALSE(sys_PathExists(UserPath("BKN2000.inp").c_str()));
        EXPECT_EQ(ReadUser("BKN2000.inp.bad"), bytes);
        EXPECT_EQ(log.Count("are damaged"), 1) << log.Text();
        controls.reset();
        // Without this the second pass could find the first pass's copy and take it for its own.
        std::remove(UserPath("BKN2000.inp.bad").c_str());
    }
}

TEST_F(GameControlsTest, ASaveReloadsToTheSameBindingsAndOptions)
{
    Mount("CONTROLS_ACCELERATE \"Accelerate\"\nCONTROLS_LEFT \"Steer left\"\n");
    const InpGuid pad = fake.AddJoystick("pad");
    Make();
    BindKey(0, 0x30);
    // Steering left on the pad's stick, as the controls screen would have found it.
    TInputDevice* joystick = Manager().FindDevice(pad);
    ASSERT_NE(joystick, nullptr);
    const double start = fake.Now();
    fake.SetIdleHook([pad, start](InpFakeBackend& f, double now) {
        if (now > start + 0.5)
            f.SetAxis(pad, INP_JOY_OFFSET_X, INP_AXIS_MIN);
    });
    TInputBinding left;
    Manager().WaitForInput(left);
    // The hook would push the stick to the left again whenever it ran, undoing the centring below.
    fake.SetIdleHook(nullptr);
    ASSERT_EQ(left.m_pDevice, joystick);
    Manager().SetControlBinding(2, left);
    // The stick goes back to the middle, so that the final check depends on the push made just
    // before it and not on a position left from the search.
    fake.SetAxis(pad, INP_JOY_OFFSET_X, (INP_AXIS_MIN + INP_AXIS_MAX) / 2);
    // Each option is set away from its default (1, 1, 7 and 0), so a reload that did nothing would
    // show up.
    Car().m_bAutomatic = 0;
    Car().m_bAutoReverse = 0;
    Car().m_GearLimit = 4;
    Car().m_bDigitalSteering = 1;
    const std::vector<std::string> saved = KeyTexts();
    controls->SaveBindings();
    ASSERT_NE(ReadUser("BKN2000.inp"), Bytes("<none>"));

    // Destroys the controls that saved and builds new ones, whose state can come only from
    // registration and the file.
    Make();
    EXPECT_EQ(KeyTexts(), saved);
    EXPECT_STREQ(Car().m_pAccelerate->GetKeyText(), "B");
    // One side is a std::string so that the texts are compared; two character pointers would be
    // compared as addresses.
    EXPECT_EQ(Car().m_pLeft->GetKeyText(), std::string(left.m_Name));
    EXPECT_EQ(Car().m_bAutomatic, 0);
    EXPECT_EQ(Car().m_bAutoReverse, 0);
    EXPECT_EQ(Car().m_GearLimit, 4);
    EXPECT_EQ(Car().m_bDigitalSteering, 1);
    // The stick pushed left reads as the left control again.
    fake.SetAxis(pad, INP_JOY_OFFSET_X, INP_AXIS_MIN);
    Manager().Poll(0.02f);
    EXPECT_TRUE(Car().m_pLeft->IsDown());
}

// Runs the call with the user folder unwritable; root ignores permissions, so it then runs in a
// child that has given them up. Answers the exception's text, or "no error".
std::string SaveIntoReadOnlyFolder(GameControls& controls, const std::string& folder)
{
    const auto save = [&]() -> std::string {
        try
        {
            controls.SaveBindings();
        }
        catch (const ErrorException& e)
        {
            return e.GetText();
        }
        return "no error";
    };
    // Taking write permission from the folder stops files from being created, renamed or removed
    // in it.
    chmod(folder.c_str(), 0555);
    std::string result;
    if (geteuid() != 0)
        result = save();
    else
    {
        int pipe_[2];
        if (pipe(pipe_) != 0)
            return "pipe failed";
        const pid_t child = fork();
        if (child == 0)
        {
            close(pipe_[0]);
            // The group has to be changed first: once the user ID is no longer root's, the process
            // may not change its group.
            const std::string text = setgid(65534) == 0 && setuid(65534) == 0 ? save() : "could not drop root";
            const ssize_t n = write(pipe_[1], text.data(), text.size());
            // _exit ends the child without running exit handlers or the destructors of the test
            // objects it copied from the parent.
            _exit(n == ssize_t(text.size()) ? 0 : 1);
        }
        // The parent closes its own write end, or the read loop below would never see the end of
        // the data.
        close(pipe_[1]);
        char buffer[512];
        ssize_t n = 0;
        // The pipe is read until it closes, and only then is the child waited for, so a long text
        // can't leave the child stuck on a full pipe.
        while ((n = read(pipe_[0], buffer, sizeof(buffer))) > 0)
            result.append(buffer, size_t(n));
        close(pipe_[0]);
        int status = 0;
        waitpid(child, &status, 0);
    }
    // Write permission comes back so that the temporary folder can be used and cleared again.
    chmod(folder.c_str(), 0755);
    return result;
}

TEST_F(GameControlsTest, AFailedSaveRaisesAndKeepsTheOldFile)
{
    Mount("");
    const std::vector<uint8_t> old =
        BindingsFile({{"CONTROLS_ACCELERATE", INPUT_BUTTON, 0x30, INP_GUID_SYS_KEYBOARD}}, 1, 1, 6, 0);
    WriteUser("BKN2000.inp", old);
    Make();
    // Changes a binding, so that a save that got through would leave a file different from the old
    // one.
    BindKey(0, 0x31);
    const std::string text = SaveIntoReadOnlyFolder(*controls, folders.Root() + "/user");
    EXPECT_NE(text.find("Could not save input prefs to BKN2000.inp"), std::string::npos) << text;
    EXPECT_EQ(ReadUser("BKN2000.inp"), old);
}

TEST_F(GameControlsTest, DamagedOrMissingShippedDefaultsAreFatal)
{
    // The empty entry stands for no file at all, since it is never written; the other ends within
    // the gear limit. The explicit length of 3 sets the size without relying on a terminator.
    const std::vector<std::string> damaged = {"", std::string("\x01\x01\x07", 3)};
    for (const std::string& bytes : damaged)
    {
        SCOPED_TRACE(bytes.size());
        if (!bytes.empty())
            WriteGame("assets/DEFAULTS.inp", bytes);
        Mount("");
        // Stands outside the try block: building the controls must succeed even without usable
        // defaults, and the error belongs to the explicit load below.
        Make();
        try
        {
            controls->LoadDefaultBindings();
            // Reached only if the load returned normally, which would otherwise pass unnoticed.
            ADD_FAILURE() << "no error";
        }
        catch (const ErrorException& e)
        {
            EXPECT_NE(std::string(e.GetText()).find("Could not load file DEFAULTS.inp"), std::string::npos) << e.GetText();
        }
        EXPECT_STREQ(Car().m_pAccelerate->GetKeyText(), "Up");
    }
}

// The shipped file, made from the repository's own page the way the build makes it, puts every
// control and option back.
TEST_F(GameControlsTest, TheShippedDefaultsRestoreEveryKeyAndOption)
{
    const std::string textFolder = std::string(BKN_SOURCE_DIR) + "/assets/text";
    std::vector<uint8_t> uk, us;
    std::string error;
    ASSERT_TRUE(demo_BuildDefaultBindings(textFolder, "US", us, error)) << error;
    // Each build starts with no strings loaded, so the US page can't stand in for the UK one.
    TStringsDatabase::UnloadAll();
    ASSERT_TRUE(demo_BuildDefaultBindings(textFolder, "UK", uk, error)) << error;
    TStringsDatabase::UnloadAll();
    EXPECT_EQ(uk, us) << "one file for both English pages";
    EXPECT_TRUE(input_GetKeyName(200) == "Up") << "the tool leaves the names as they were";
    inp_SetBackend(&fake); // the tool used a back end of its own

    std::vector<uint8_t> page;
    ASSERT_TRUE(sys_ReadWholeFile((textFolder + "/Misc_Strings_UK.txt").c_str(), page));
    // Written before Mount(), because the asset manager indexes the folders when it starts.
    folders.WriteGame("assets/DEFAULTS.inp", uk);
    Mount(std::string(page.begin(), page.end()));
    Make();
    const std::vector<std::string> defaults = KeyTexts();
    for (int i = 0; i < Manager().GetControlCount(); ++i)
        if (Manager().IsControlUserBindable(i))
            BindKey(i, 0x2F);
    Car().m_bAutomatic = 0;
    Car().m_GearLimit = 3;
    Car().m_bDigitalSteering = 1;
    // Makes sure that something really changed; otherwise the comparison after the load would
    // prove nothing.
    ASSERT_NE(KeyTexts(), defaults);

    controls->LoadDefaultBindings();
    EXPECT_EQ(KeyTexts(), defaults);
    EXPECT_EQ(Car().m_bAutomatic, 1);
    EXPECT_EQ(Car().m_bAutoReverse, 1);
    EXPECT_EQ(Car().m_GearLimit, 7);
    EXPECT_EQ(Car().m_bDigitalSteering, 0);

    // With a gamepad attached its car controls go to the pad; every other control keeps its key.
    const InpGuid pad = fake.AddJoystick("pad");
    // Puts both trigger axes at their resting end, the minimum, where an axis bound to a pedal
    // reads 0; the maximum reads 1.
    fake.SetAxis(pad, INP_JOY_OFFSET_Z, INP_AXIS_MIN);
    fake.SetAxis(pad, INP_JOY_OFFSET_RZ, INP_AXIS_MIN);
    Make();
    controls->LoadDefaultBindings();
    const struct
    {
        const char* action;
        const char* keyText;
    } onPad[] = {
        {"CONTROLS_ACCELERATE", "Joystick RZ-Axis"}, {"CONTROLS_BRAKE", "Joystick Z-Axis"},
        {"CONTROLS_LEFT", "Joystick Left"},          {"CONTROLS_RIGHT", "Joystick Right"},
        {"CONTROLS_HAND_BRAKE", "Joystick Button 0"}, {"CONTROLS_GEAR_DOWN", "Joystick Button 9"},
        {"CONTROLS_GEAR_UP", "Joystick Button 10"},
    };
    // Ties the table to the one the tool builds from, so a pad binding added there must be added
    // here too.
    ASSERT_EQ(std::size(onPad), std::size(g_DemoPadBindings));
    std::vector<std::string> expected = defaults;
    for (const auto& p : onPad)
    {
        // Finds the control by its text key. The position in g_CarControlActions is also the
        // control index, because the car actions are registered first. An unknown key leaves -1,
        // and the ASSERT stops before that is used as an index.
        int index = -1;
        for (int i = 0; i < kCarActions; ++i)
            if (std::strcmp(g_CarControlActions[i].textKey, p.action) == 0)
                index = i;
        ASSERT_GE(index, 0) << p.action;
        expected[size_t(index)] = p.keyText;
    }
    // Compares the whole list, so a control outside the table that lost its key would fail as
    // well.
    EXPECT_EQ(KeyTexts(), expected);
    // Steering reads the stick's halves as axes; the trigger resting gives no throttle.
    fake.SetAxis(pad, INP_JOY_OFFSET_X, INP_AXIS_MIN);
    Manager().Poll(0.0f);
    EXPECT_TRUE(Car().m_pRight->IsAxis());
    EXPECT_FLOAT_EQ(Car().m_pLeft->GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(Car().m_pRight->GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(Car().m_pAccelerate->GetValue(), 0.0f);
    fake.SetAxis(pad, INP_JOY_OFFSET_RZ, INP_AXIS_MAX);
    Manager().Poll(0.0f);
    EXPECT_FLOAT_EQ(Car().m_pAccelerate->GetValue(), 1.0f);
    EXPECT_TRUE(Car().m_pAccelerate->IsDown());
}

// --- start-up -----------------------------------------------------------------------------------

class GameControlsStartup : public ControlsFixture
{
protected:
    // Also runs after a test that has already shut down, so core_Shutdown() has to accept being
    // called with nothing started.
    void Release() override { core_Shutdown(); }
    // Writes a minimal set of files for the game database. Of the four force feedback numbers, the
    // first arrives as the master gain and the last as the road gain.
    void PutDatabase() const
    {
        WriteGame("assets/Options.txt", "OPTIONS RUNNING_FIRST_TIME 0 CTRL_FORCE_FEED_BACK 0.5 0.6 0.7 0.8 END");
        WriteGame("assets/tracks/Only/Only.txt", "NAME \"Only\"");
        WriteGame("assets/races.txt", "// none\n");
        WriteGame("assets/Car_Descriptor.txt", "// none\n");
        WriteGame("assets/text/Races_Strings_UK.txt", "// none\n");
        WriteGame("assets/text/Car_Strings_UK.txt", "// none\n");
        WriteGame("assets/text/Misc_Strings_UK.txt", "CONTROLS_ACCELERATE \"Go\"\n");
        WriteGame("assets/difficulty.txt", "END");
    }
};

TEST_F(GameControlsStartup, HeadlessStartBringsThemUpAfterTheDatabaseAndTakesThemDownFirst)
{
    PutDatabase();
    // The record is named "Go" and not by its text key: a binding is matched by the control's
    // localised name, which this page sets to "Go".
    folders.WriteUser("BKN2000.inp", BindingsFile({{"Go", INPUT_BUTTON, 0x30, INP_GUID_SYS_KEYBOARD}}));
    TStartupOptions o;
    o.logName = "controls_startup.txt";
    o.display = false;
    o.gameDatabase = true;
    o.gameControls = true;
    std::vector<std::string> order;
    // Notes the two steps of interest as they start ("+") and stop ("-"), leaving out all others,
    // so the list shows their order in both directions.
    o.onStep = [&](const TStartupStep& step, bool started) {
        const std::string name = step.name;
        if (name == "game database" || name == "game controls")
            order.push_back((started ? "+" : "-") + name);
    };
    core_Startup(o);
    ASSERT_NE(g_pGameControls, nullptr);
    EXPECT_TRUE(core_IsStarted("game controls"));
    const CarControls& car = *g_pGameControls->GetCarControls();
    EXPECT_STREQ(car.m_pAccelerate->GetName(), "Go");
    EXPECT_STREQ(car.m_pAccelerate->GetKeyText(), "B") << "the player's file is read at start-up";
    EXPECT_EQ(car.m_FFMasterGain, 0.5f);
    EXPECT_EQ(car.m_FFRoadGain, 0.8f);
    // Called here and not left to Release(), because the stop entries must be in the list before
    // it is compared.
    core_Shutdown();
    EXPECT_EQ(g_pGameControls, nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"+game database", "+game controls", "-game controls", "-game database"}));
}

TEST_F(GameControlsStartup, OffUnlessAsked)
{
    // gameControls is left at its default, which must mean off.
    TStartupOptions o;
    o.logName = "controls_startup.txt";
    o.display = false;
    core_Startup(o);
    EXPECT_EQ(g_pGameControls, nullptr);
}
} // namespace
