// The chat display: the typed line's keys, Enter's message and where it goes, the ten-line pool and
// the lines' eight seconds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/ChatDisplay.h"
#include "Network/NetManager.h"
#include "gamedata/PlayerInfo.h"
#include "library/tnet/TNet.h"
#include "platform/net/NetFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
// Drives a ChatDisplay key by key and line by line, then reads back both what it shows and what
// reached the network. The fixture joins a session on a fake network and gives the local player a
// name, since Enter builds its message from that name and the typed text. Each test starts with
// the typing flag set and a new NetManager, so a session setting changed by one test does not
// reach the next. The pool and age tests skip the keys and call AddLine and Update directly.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A client of a session on the scripted network, so that a sent line is the transport's chat.
class ChatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Player.m_DriverName = "Vance";
        m_Folders.WriteGame("assets/text/wasted_UK.txt", Bytes("WASTED_SELF \"%1 ate it\"\n"));
        m_Folders.WriteGame("assets/text/Misc_Strings_UK.txt", Bytes("STR_NetFreeForAll \"Free For All\"\n"));
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        NetManager* manager = NetManager::CreateInstance();
        manager->Activate();
        ASSERT_TRUE(manager->SelectConnection(manager->FindConnectionByType(NETCONNECTION_TCPIP)));
        NetSessionDesc session;
        session.name = "chat (BKN Net Version 1.1)";
        ASSERT_TRUE(manager->CreateClient(&session));
        // Creating the client may leave records of its own; the tests should see only what a chat
        // line causes.
        m_Net.ClearRecords();
        kzGame::s_bChatTyping = 1;
    }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the manager goes while the fake
        // network and the folders still exist.
        NetManager::DestroyInstance();
        kzGame::s_bChatTyping = 0;
    }
    // The chat texts the transport was given, in order.
    std::vector<std::string> Sent() const
    {
        std::vector<std::string> out;
        for (const NetFakeRecord& r : m_Net.Find(NetFakeCall::SendChat))
            out.push_back(r.text);
        return out;
    }
    void ClearSent() { m_Net.ClearRecords(); }
    // Sends one key press per character. The key code stays 30 throughout, because the character
    // is what gets typed.
    void Type(const std::string& text)
    {
        for (char c : text)
            m_Chat.ProcessKey(30, c);  // any key that types a character
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        // GetLine answers null past the last line, which ends the loop; index 0 is the newest
        // line.
        for (int32_t i = 0; const ChatLine* line = m_Chat.GetLine(i); ++i)
            out.emplace_back(line->text);
        return out;
    }

    TestGameFolders m_Folders{"bkn_chat"};
    NetFakeNetwork m_Net;
    ScopedGlobal<uint8_t> m_Network{kzGame::s_bNetworkGame};
    PlayerInfo m_Player;
    // Declared after m_Player, so the global pointer is put back before the player it points to is
    // destroyed.
    ScopedGlobal<PlayerInfo*> m_UsePlayer{kzGame::s_pLocalPlayer, &m_Player};
    ChatDisplay m_Chat{nullptr, CHAT_FONT};
};
}  // namespace

TEST_F(ChatTest, EnterShowsAndSendsTheNamedLine)
{
    const struct
    {
        const char* session;
        bool clientServer;
        std::vector<std::string> shown;
    } cases[] = {
        {"every machine to every other", false, {"Vance: ab"}},
        // The server sends it back to this client.
        {"a client of a server", true, {}},
    };
    for (const auto& c : cases)
    {
        ChatDisplay chat(nullptr, CHAT_FONT);
        // The records belong to the fixture, not to the display, so the first case's message would
        // otherwise still be counted in the second.
        ClearSent();
        g_pNetManager->m_bClientServer = c.clientServer;
        // Enter in the previous case cleared the flag; set again, the check at the end sees a real
        // change from 1 to 0.
        kzGame::s_bChatTyping = 1;
        chat.ProcessKey(30, 'a');
        chat.ProcessKey(48, 'b');
        chat.ProcessKey(CHAT_KEY_ENTER, '\r');
        std::vector<std::string> shown;
        for (int32_t i = 0; const ChatLine* line = chat.GetLine(i); ++i)
            shown.emplace_back(line->text);
        EXPECT_EQ(shown, c.shown) << c.session;
        // The message goes out once in both kinds of session; only the local showing differs.
        EXPECT_EQ(Sent(), std::vector<std::string>{"Vance: ab"}) << c.session;
        EXPECT_EQ(chat.GetTypedLength(), 0) << c.session;
        EXPECT_STREQ(chat.GetTyped(), "");
        EXPECT_EQ(kzGame::s_bChatTyping, 0) << "Enter ends the typing";
    }
}

TEST_F(ChatTest, EnterOnAnEmptyLineSendsNothingAndEndsTheTyping)
{
    // Nothing is typed, so no bare "Vance: " may be shown or sent, yet the typing still ends.
    m_Chat.ProcessKey(CHAT_KEY_ENTER, '\r');
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(m_Chat.GetLineCount(), 0);
    EXPECT_EQ(kzGame::s_bChatTyping, 0);
}

TEST_F(ChatTest, TheEditingKeys)
{
    const struct
    {
        const char* what;
        // Key code and character are given apart because the code decides first: the arrows carry
        // '8' and '2' and Escape carries 27, yet none of these is typed. A character of 0 adds
        // nothing either.
        std::vector<std::pair<int, char>> keys;
        const char* typed;
    } cases[] = {
        {"backspace on nothing", {{CHAT_KEY_BACKSPACE, 0}}, ""},
        {"backspace", {{30, 'x'}, {31, 'y'}, {CHAT_KEY_BACKSPACE, 0}}, "x"},
        {"arrows type nothing", {{30, 'x'}, {CHAT_KEY_UP, '8'}, {CHAT_KEY_DOWN, '2'}}, "x"},
        {"escape clears", {{30, 'x'}, {31, 'y'}, {CHAT_KEY_ESCAPE, 27}, {32, 'z'}}, "z"},
        {"a key without a character", {{42, 0}, {30, 'Q'}}, "Q"},
    };
    for (const auto& c : cases)
    {
        ChatDisplay chat(nullptr, CHAT_FONT);
        for (const auto& [key, ch] : c.keys)
            chat.ProcessKey(key, ch);
        EXPECT_STREQ(chat.GetTyped(), c.typed) << c.what;
        EXPECT_EQ(kzGame::s_bChatTyping, 1) << c.what << ": only Enter ends the typing";
    }
}

TEST_F(ChatTest, TypingStopsAt255Characters)
{
    // The last 45 of the 300 keys are dropped; the first 255 stay as typed.
    Type(std::string(300, 'k'));
    EXPECT_EQ(m_Chat.GetTypedLength(), CHAT_TYPED_MAX);
    EXPECT_EQ(std::string(m_Chat.GetTyped()), std::string(255, 'k'));
}

TEST_F(ChatTest, TheMessageKeepsTheNameAndCutsTheText)
{
    const struct
    {
        std::string name;
        // Name and text share a budget of 252, and the ": " comes on top: 5 + 2 + 247 and 250 + 2
        // + 2 both make 254 characters, which still fits a line of 255.
        std::string expected;
    } cases[] = {
        // 252 - 5 characters of the text after "Vance: ".
        {"Vance", "Vance: " + std::string(247, 'k')},
        {std::string(250, 'n'), std::string(250, 'n') + ": kk"},
        // A name past the budget keeps only the name (cut to a line).
        {std::string(260, 'n'), std::string(255, 'n')},
    };
    for (const auto& c : cases)
    {
        ChatDisplay chat(nullptr, CHAT_FONT);
        m_Player.m_DriverName = c.name.c_str();
        ClearSent();
        // Fills the typed line to its limit, so that the message's budget does the cutting and not
        // the typing.
        for (int i = 0; i < 255; ++i)
            chat.ProcessKey(30, 'k');
        chat.ProcessKey(CHAT_KEY_ENTER, '\r');
        ASSERT_EQ(chat.GetLineCount(), 1) << c.name.size();
        EXPECT_EQ(std::string(chat.GetLine(0)->text), c.expected) << c.name.size();
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        // The text sent may run longer than a shown line, so only its first 255 characters are
        // compared. The two shorter expectations have 254, so one character too many would still
        // be noticed.
        EXPECT_EQ(sent[0].substr(0, 255), c.expected) << c.name.size();
    }
}

TEST_F(ChatTest, AddLineCopiesAtMost255CharactersAndTerminates)
{
    const std::string longText(400, 'w');
    // AddLine returns the number of lines now shown.
    EXPECT_EQ(m_Chat.AddLine(longText.c_str()), 1);
    EXPECT_EQ(std::string(m_Chat.GetLine(0)->text), std::string(255, 'w'));
    // An empty text is still a line: it counts, and it takes index 0 as the newest.
    EXPECT_EQ(m_Chat.AddLine(""), 2);
    EXPECT_STREQ(m_Chat.GetLine(0)->text, "");
}

TEST_F(ChatTest, TheEleventhLineDropsTheOldest)
{
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(m_Chat.AddLine(("line " + std::to_string(i)).c_str()), i + 1);
    // The count stays at 10 because the oldest line makes room for the new one.
    EXPECT_EQ(m_Chat.AddLine("line 10"), 10);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.front(), "line 10") << "the newest first";
    EXPECT_EQ(lines.back(), "line 1") << "line 0 is gone";
}

TEST_F(ChatTest, ALineLeavesAtTheFirstUpdatePastEightSeconds)
{
    m_Chat.AddLine("first");
    // The ages differ by four seconds: when "first" reaches 8.0, "second" is at 4.0.
    m_Chat.Update(4.0f);
    m_Chat.AddLine("second");
    m_Chat.Update(4.0f);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"second", "first"})) << "8.0 s is not yet past";
    // Takes "first" to 8.01 and past the limit, while "second" is only at 4.01.
    m_Chat.Update(0.01f);
    EXPECT_EQ(Lines(), std::vector<std::string>{"second"});
    // Brings "second" to about 8.0, where it must stay; the next 0.02 takes it over.
    m_Chat.Update(3.99f);
    EXPECT_EQ(Lines(), std::vector<std::string>{"second"});
    m_Chat.Update(0.02f);
    EXPECT_TRUE(Lines().empty());
    // The nodes went back: ten more fit without dropping any.
    for (int i = 0; i < 10; ++i)
        m_Chat.AddLine("again");
    EXPECT_EQ(m_Chat.GetLineCount(), 10);
}

TEST_F(ChatTest, AllLinesOfOneAgeLeaveTogether)
{
    for (int i = 0; i < 4; ++i)
        m_Chat.AddLine("same");
    // One update has to remove all four, so taking a line out must not make the walk skip the
    // next.
    m_Chat.Update(8.5f);
    EXPECT_EQ(m_Chat.GetLineCount(), 0);
    EXPECT_EQ(m_Chat.GetLine(0), nullptr);
}
