#pragma once
// Screen type 6: the sessions the chosen connection finds, refreshed while the screen is open, with
// the player's network name, car and the host address. Only servers of our network version can be
// joined; choosing one creates the client, which then waits for the server to start the level.
#include <cstdint>
#include <string>

#include "frontend/menu/MenuPage.h"
#include "frontend/menu/MenuTextBox.h"

class MenuManager;
class MenuInputPopup;
class GameOptions;
class MenuButton;
class MenuScrollList;
class MenuTextBox;
struct NetConnection;
struct NetSessionDesc;

// Session names are read from a buffer of this size (the name comes from a remote server).
constexpr int32_t JOINGAME_NAME_SIZE = 128;
// Most sessions listed.
constexpr int32_t JOINGAME_MAX_SESSIONS = 64;

// One line of the session list: its text and the user value its entry carries (the session's index,
// or -1 for a session that cannot be joined).
struct JoinGameLine
{
    std::string text;
    intptr_t user = -1;
};

class MenuJoinGame : public TMenu
{
public:
    explicit MenuJoinGame(MenuManager* manager);
    ~MenuJoinGame() override;

    void Open() override;
    void Close() override;
    void Update(float dt) override;

    // The line for a session at index of the list: the name before the version tag (cut to the
    // name buffer first), the counts (one less each for a dedicated server), and the version check.
    // playersText, versionText and cantJoinText are the captions the lines show.
    static JoinGameLine FormatSessionLine(const NetSessionDesc& session, int32_t index, const char* playersText,
                                          const char* versionText, const char* cantJoinText);

    static void OnSessionChosen(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnEditJoinName(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnChangeIP(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnJoinNameEntered(intptr_t user);
    static void OnAddressEntered(intptr_t user);

    // The live screen, for the popup's completions; null when none.
    static MenuJoinGame* GetLive() { return s_pLive; }

    MenuTextBox* GetNameLine() const { return m_pNameLine; }
    MenuTextBox* GetCarLine() const { return m_pCarLine; }
    MenuTextBox* GetAddressBox() const { return m_pAddressBox; }
    MenuButton* GetChangeIPButton() const { return m_pChangeIP; }
    MenuScrollList* GetSessionList() const { return m_pSessionList; }
    NetConnection* GetConnection() const { return m_pConnection; }

private:
    void ShowName();
    void RefillSessions();

    static inline MenuJoinGame* s_pLive = nullptr;

    MenuManager* m_pManager;
    MenuTextBox* m_pNameLine = nullptr;
    MenuTextBox* m_pCarLine = nullptr;
    MenuTextBox* m_pAddressBox = nullptr;
    MenuButton* m_pChangeIP = nullptr;
    MenuScrollList* m_pSessionList = nullptr;
    NetConnection* m_pConnection = nullptr;
};

// The factory's maker of screen type 6.
MenuPage* MenuJoinGame_Make(MenuManager* manager);

// The car line shared by the network screens: NET_PLAYER_CAR looked up by NAME (the database's
// default car when it names none) becomes the local player's car, the options' car index and the
// game's current car index; answers caption + DISPLAY_NAME.
std::string JoinGame_TakeNetCar(MenuManager* manager, const char* caption);
// A button of the network screens' row height and button font at (x, y) in menu units, w wide,
// owned by the screen and calling fn with owner and user.
MenuButton* JoinGame_MakeButton(TMenu* screen, float x, float y, float w, const char* text, MenuCallback fn,
                                void* owner, intptr_t user);
// The input popup shown with text in its box and fn as its enter callback; null when there is no
// manager or popup, or the popup is already up (a second edit must not take over the first's box).
MenuInputPopup* JoinGame_ShowPopup(MenuManager* manager, const char* text, MenuTextBoxEnterCallback fn);
// The network name the network screens' popups enter: the local player's name and NET_PLAYER_NAME
// both become it (the options alone without a player), and the options are saved.
void JoinGame_TakeNetName(MenuManager* manager, GameOptions& options, const char* name);
