/*
 * Keeps the recent chat lines and the line being typed, and draws both at the bottom of the
 * viewport. A fixed array of nodes is split between a free list, linked through next, and a
 * circular list whose head is the newest line and whose next links lead to older ones. AddLine
 * moves a node into the circle and Update gives it back once its age passes the limit, so no node
 * is allocated per message. ProcessInput feeds buffered keys to ProcessKey, which on Enter hands
 * the finished message to AddLine, the network manager or both.
 */
#include "Core/hud/ChatDisplay.h"

#include <cstdio>
#include <cstring>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/NetManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "library/foundation/AssetMgr.h"
#include "library/input/TBufferedKeyboard.h"
#include "library/input/TInputManager.h"
#include "library/render/TRender.h"
#include "library/render/font/TFont.h"

namespace
{
constexpr float TEXT_SCALE = 1.01f;
constexpr char CURSOR = 95;  // "_"

const char* LocalPlayerName()
{
    PlayerInfo* player = kzGame::s_pLocalPlayer;
    if (player == nullptr && g_pBleakDB != nullptr)
        player = g_pBleakDB->FindLocalPlayer();
    return player != nullptr ? player->m_DriverName.c_str() : "";
}
}  // namespace

ChatDisplay::ChatDisplay(TInputManager* input, const char* fontName) : m_pInput(input)
{
    m_pNodes = new ChatLine[CHAT_LINE_COUNT];
    // Counting down leaves node 0 at the front of the free list, so nodes are first handed out in
    // array order.
    for (int32_t i = CHAT_LINE_COUNT - 1; i >= 0; --i)
    {
        m_pNodes[i].next = m_pFree;
        m_pFree = &m_pNodes[i];
    }
    if (m_pInput != nullptr)
        m_pKeyboard = m_pInput->GetBufferedKeyboard();
    if (g_pAssetMgr != nullptr)
    {
        g_pAssetMgr->PushSearchState();
        try
        {
            g_pAssetMgr->StartSearchingAt("assets\\fonts.pak", false);
            m_pFont = new TFont(g_pRender, fontName);
        }
        catch (...)
        {
            // The destructor does not run when a constructor throws, so the search state and the
            // nodes have to be released here before the exception goes on.
            g_pAssetMgr->PopSearchState();
            delete[] m_pNodes;
            throw;
        }
        g_pAssetMgr->PopSearchState();
    }
    else
        m_pFont = new TFont(nullptr, fontName);
}

ChatDisplay::~ChatDisplay()
{
    delete m_pFont;
    delete[] m_pNodes;
}

void ChatDisplay::BeginInput()
{
    if (m_pKeyboard != nullptr)
        m_pKeyboard->Flush();
}

void ChatDisplay::ProcessKey(int key, char character)
{
    switch (key)
    {
    case CHAT_KEY_ESCAPE:
        // Drops the text but, unlike Enter, leaves s_bChatTyping as it is.
        m_iTypedLength = 0;
        m_Typed[0] = '\0';
        return;
    case CHAT_KEY_BACKSPACE:
        if (m_iTypedLength != 0)
            m_Typed[--m_iTypedLength] = '\0';
        return;
    case CHAT_KEY_ENTER:
    {
        if (m_iTypedLength != 0)
        {
            const char* name = LocalPlayerName();
            const int32_t budget = CHAT_MESSAGE_BUDGET - int32_t(std::strlen(name));
            // A name past the budget keeps only the name (cut to a line by AddLine).
            char message[2 * CHAT_TEXT_SIZE + 8];
            // The budget is clamped at 0 because printf treats a negative precision as none given,
            // which would print the whole typed text.
            std::snprintf(message, sizeof message, "%.*s: %.*s", CHAT_TEXT_SIZE, name, budget > 0 ? budget : 0,
                          m_Typed);
            NetManager* net = g_pNetManager;
            // In a client-server session the server sends it back to everyone, this program included.
            const bool serverEchoes = net != nullptr && net->IsClientServerSession() && !net->IsHosting();
            if (!serverEchoes)
                AddLine(message);
            if (net != nullptr)
                net->SendChatMessage(message);
        }
        // Reached with nothing typed as well: an empty Enter sends no message but still ends
        // typing.
        m_iTypedLength = 0;
        m_Typed[0] = '\0';
        kzGame::s_bChatTyping = 0;
        return;
    }
    case CHAT_KEY_UP:
    case CHAT_KEY_DOWN:
        return;
    default:
        // The terminator can land at index CHAT_TYPED_MAX, so m_Typed needs one element more than
        // that.
        if (character != 0 && m_iTypedLength < CHAT_TYPED_MAX)
        {
            m_Typed[m_iTypedLength++] = character;
            m_Typed[m_iTypedLength] = '\0';
        }
        return;
    }
}

void ChatDisplay::ProcessInput()
{
    if (m_pKeyboard != nullptr)
    {
        m_pKeyboard->Read();
        for (; m_pKeyboard->HasEvent(); m_pKeyboard->NextEvent())
        {
            const int key = m_pKeyboard->GetKey();
            if (key != 0)
                ProcessKey(key, m_pKeyboard->GetChar());
        }
        m_pKeyboard->Flush();
    }
    if (m_pInput != nullptr)
        m_pInput->FlushInput();
}

// Takes a line out of the circle without touching the line's own links; the caller must put the
// node somewhere else.
void ChatDisplay::Unlink(ChatLine* line)
{
    if (line->next == line)
        m_pHead = nullptr;
    else
    {
        line->previous->next = line->next;
        line->next->previous = line->previous;
        if (m_pHead == line)
            m_pHead = line->next;
    }
    --m_iLineCount;
}

// Returns the number of lines now held. With no free node the oldest line is recycled, so the
// count stays at its maximum. Null text becomes an empty line, and long text is cut to the node's
// buffer.
int32_t ChatDisplay::AddLine(const char* text)
{
    ChatLine* node = m_pFree;
    if (node != nullptr)
        m_pFree = node->next;
    else
    {
        // The oldest line is the newest's previous.
        node = m_pHead->previous;
        Unlink(node);
    }
    node->age = 0.0f;
    std::snprintf(node->text, sizeof node->text, "%s", text ? text : "");
    if (m_pHead == nullptr)
        node->next = node->previous = node;
    else
    {
        // In front of the head: between the oldest and the newest.
        ChatLine* oldest = m_pHead->previous;
        node->next = m_pHead;
        node->previous = oldest;
        oldest->next = node;
        m_pHead->previous = node;
    }
    m_pHead = node;
    return ++m_iLineCount;
}

// Ages each line once. With A newest, then B, then C oldest, the visits run A, C, B. The step
// count is taken before the loop, so removals do not shorten the walk.
void ChatDisplay::Update(float dt)
{
    ChatLine* line = m_pHead;
    for (int32_t steps = m_iLineCount; steps > 0 && line != nullptr; --steps)
    {
        ChatLine* following = line->previous;  // the next visit: the oldest after the newest
        line->age += dt;
        if (line->age > CHAT_LINE_LIFE)
        {
            // Must be read before Unlink and the free list change the links; for a sole line,
            // following is the line itself.
            const bool last = line->next == line;
            Unlink(line);
            line->next = m_pFree;
            m_pFree = line;
            if (last)
                break;
        }
        line = following;
    }
}

// Index 0 is the newest line; an index out of range gives null.
const ChatLine* ChatDisplay::GetLine(int32_t i) const
{
    if (i < 0 || i >= m_iLineCount)
        return nullptr;
    const ChatLine* line = m_pHead;
    while (i-- > 0)
        line = line->next;
    return line;
}

void ChatDisplay::DrawInput(const int32_t viewport[4])
{
    if (m_pFont == nullptr)
        return;
    char text[CHAT_TEXT_SIZE + 16];
    std::snprintf(text, sizeof text, "say: %s%c", m_Typed, CURSOR);
    const int32_t height = m_pFont->GetLineHeight();
    // The input takes the bottom row: with a viewport at y 0, 480 high, and a line height of 16,
    // it starts at 464.
    const TRenderRect rect{0, viewport[1] + viewport[3] - height, m_pFont->GetTextWidth(text), height};
    m_pFont->DrawText(rect, TEXT_SCALE, CHAT_INPUT_COLOUR, CHAT_INPUT_COLOUR, text, false);
}

void ChatDisplay::DrawLines(const int32_t viewport[4])
{
    if (m_pFont == nullptr || m_pHead == nullptr)
        return;
    const int32_t height = m_pFont->GetLineHeight();
    int32_t y = viewport[1] + viewport[3] - height;
    const ChatLine* line = m_pHead;
    for (int32_t i = 0; i < m_iLineCount; ++i, line = line->next)
    {
        // Moving up before the first draw leaves the bottom row to the input. In the same example
        // the newest line is at 448 and the next older one at 432.
        y -= height;
        const TRenderRect rect{0, y, m_pFont->GetTextWidth(line->text), height};
        m_pFont->DrawText(rect, TEXT_SCALE, CHAT_LINE_COLOUR, CHAT_LINE_COLOUR, line->text, false);
    }
}
