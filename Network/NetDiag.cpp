/*
 * Keeps the newest network log lines in a ring of buffers, copies each to the log file, and lays
 * them out as a page together with the players of the session. Lines come in through
 * net_DiagPrintf or Printf, which drop those above the log's level, format the rest into a fixed
 * buffer and pass them to Record. Record moves m_nHead and writes there, GetLine counts back from
 * it, PageTexts collects the texts lowest first and Draw places them upward. The ring may be
 * missing; lines then reach the log file alone.
 */
#include "Network/NetDiag.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "Core/game/kzGame.h"
#include "Network/NetClient.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/NetPlayer.h"
#include "Network/NetServer.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "library/render/TRender.h"
#include "library/render/font/TFont.h"

NetDiag* g_pNetDiag = nullptr;
bool NetDiag::s_bFailRingForTest = false;

NetDiag::NetDiag(int32_t level) : m_nLevel(level)
{
    m_apLines = s_bFailRingForTest ? nullptr : new (std::nothrow) char*[NETDIAG_LINE_COUNT];
    if (!m_apLines)
    {
        // No ring: every later Printf still lands in the log file.
        Printf(0, "Couldn't initialise line buffers");
    }
    else
    {
        for (int32_t i = 0; i < NETDIAG_LINE_COUNT; ++i)
            m_apLines[i] = nullptr;
        for (int32_t i = 0; i < NETDIAG_LINE_COUNT; ++i)
        {
            m_apLines[i] = new (std::nothrow) char[NETDIAG_LINE_SIZE];
            if (!m_apLines[i])
            {
                // The buffers before i are the ones allocated so far. They and the array are freed
                // before the error is raised, and m_apLines is cleared so that it does not dangle.
                for (int32_t j = 0; j < i; ++j)
                    delete[] m_apLines[j];
                delete[] m_apLines;
                m_apLines = nullptr;
                dbg_ThrowError("net_Diag line buffers failed");
            }
            // A zeroed buffer reads as an empty string, which PageTexts leaves out until a line
            // has been written there.
            std::memset(m_apLines[i], 0, NETDIAG_LINE_SIZE);
        }
    }
    Printf(1, "Network debug systems activated");
}

NetDiag::~NetDiag()
{
    dbg_Printf("~NetDiag\n");
    if (m_apLines)
    {
        for (int32_t i = 0; i < NETDIAG_LINE_COUNT; ++i)
            delete[] m_apLines[i];
        delete[] m_apLines;
    }
    // Only the log that is registered clears the global; deleting another instance leaves the
    // running one in place.
    if (g_pNetDiag == this)
        g_pNetDiag = nullptr;
}

void NetDiag::Record(const char* text)
{
    if (m_apLines)
    {
        // Moving the head first makes it the index of the newest line: from 15 it wraps to 0, over
        // the oldest one. The copy fits because Printf formats into a buffer of the same
        // NETDIAG_LINE_SIZE.
        m_nHead = (m_nHead + 1) % NETDIAG_LINE_COUNT;
        std::memcpy(m_apLines[m_nHead], text, std::strlen(text) + 1);
    }
    dbg_Printf("NET: %s\n", text);
}

void NetDiag::Printf(int32_t level, const char* format, ...)
{
    if (m_nLevel < level)
        return;
    char text[NETDIAG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A negative result means the formatting failed, so an empty line is recorded. Overlong text
    // is no failure: of 200 characters the first 127 stay.
    if (n < 0)
        text[0] = '\0';
    Record(text);
}

const char* NetDiag::GetLine(int32_t age) const
{
    if (!m_apLines || age < 0 || age >= NETDIAG_LINE_COUNT)
        return nullptr;
    // Adding the count before the remainder keeps the index from going negative: head 2 and age 5
    // give 2 - 5 + 16 = 13.
    return m_apLines[(m_nHead - age + NETDIAG_LINE_COUNT) % NETDIAG_LINE_COUNT];
}

namespace
{
// The players of one list, numbered from 1, and the list's heading above them when there was one.
void AddPlayerTexts(std::vector<NetDiagPageText>& out, const TPtrList& list, const char* heading)
{
    int32_t position = 0;
    for (const void* item : list)
    {
        const auto* player = static_cast<const PlayerInfo*>(item);
        if (player == nullptr)
            continue;
        char text[NETDIAG_LINE_SIZE * 2];
        int n = std::snprintf(text, sizeof text, "%d. '%s'", ++position, player->m_DriverName.c_str());
        // snprintf returns the length it wanted, which a long name can push past the buffer, so
        // the second part is appended only when the first one fitted. A latency of 0.25 seconds
        // prints as ping 250.
        if (const NetPlayer* net = player->m_pNetPlayer; net != nullptr && n >= 0 && size_t(n) < sizeof text)
            std::snprintf(text + n, sizeof text - size_t(n), "  ping %ld  state %ld",
                          static_cast<long>(net->m_fLatency * 1000.0f), static_cast<long>(net->m_nState));
        out.push_back({text, false});
    }
    // The page is drawn upward, so the heading is added last to stand above its players.
    if (position > 0)
        out.push_back({heading, false});
}

TFont* PageFont()
{
    for (int i = 0; i < kzGame::FONT_COUNT; ++i)
        if (kzGame::s_pFonts[i] != nullptr && std::strcmp(kzGame::FONT_NAMES[i], NETDIAG_FONT) == 0)
            return kzGame::s_pFonts[i];
    return nullptr;
}
}  // namespace

std::vector<NetDiagPageText> NetDiag::PageTexts() const
{
    std::vector<NetDiagPageText> out;
    if (m_bShowPlayers)
    {
        if (g_pBleakDB != nullptr)
            AddPlayerTexts(out, g_pBleakDB->m_Players, "Active :");
        const NetNode* node = nullptr;
        if (g_pNetManager != nullptr)
            node = g_pNetManager->GetClient() != nullptr ? static_cast<const NetNode*>(g_pNetManager->GetClient())
                                                         : static_cast<const NetNode*>(g_pNetManager->GetServer());
        if (node != nullptr)
            AddPlayerTexts(out, node->m_ConnectedList, "Connected :");
    }
    if (m_bShowLines)
        for (int32_t age = 0; age < NETDIAG_LINE_COUNT; ++age)
            if (const char* line = GetLine(age); line != nullptr && line[0] != '\0')
                out.push_back({line, true});
    return out;
}

void NetDiag::Draw() const
{
    TFont* font = PageFont();
    if (font == nullptr || g_pRender == nullptr)
        return;
    const std::vector<NetDiagPageText> texts = PageTexts();
    if (texts.empty())
        return;
    TRenderRect view{0, 0, 640, 480};
    g_pRender->GetViewport(&view);
    // Positions stay in 640 x 480 units until here: on a 1280 x 960 view, m_nX 10 and m_nY 460
    // become 20 and 920 pixels. For the same reason y is stepped by the unscaled line height.
    const float sx = float(view.width) / 640.0f;
    const float sy = float(view.height) / 480.0f;
    float y = float(m_nY);
    for (const NetDiagPageText& t : texts)
    {
        const float height = float(font->GetLineHeight());
        const TRenderRect rect{view.x + int32_t(float(m_nX) * sx), view.y + int32_t(y * sy),
                               int32_t(float(font->GetTextWidth(t.text.c_str())) * sx), int32_t(height * sy)};
        font->DrawText(rect, 0.0f, m_nColour, m_nColour, t.text.c_str(), t.shadow);
        y -= height;
    }
}

void net_DiagPrintf(int32_t level, const char* format, ...)
{
    if (!g_pNetDiag || g_pNetDiag->m_nLevel < level)
        return;
    char text[NETDIAG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        text[0] = '\0';
    // The finished text may hold percent signs, for example from a player's name, so it goes in as
    // an argument and not as the format.
    g_pNetDiag->Printf(level, "%s", text);
}
