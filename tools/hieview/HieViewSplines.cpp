/*
 * Runs the spline editor on the demo block's path. The constructor builds the keys, the editor and
 * the path in that order, because each relies on the one before, and the destructor takes them
 * down in reverse. Each Update feeds input to the controls and then steps the editor, which the
 * path finds through a global pointer.
 */
#include "tools/hieview/HieViewSplines.h"

#include <cstdio>

#include "Core/controls/GameControls.h"
#include "Core/controls/SplineEditorKeys.h"
#include "library/foundation/GameSwitches.h"
#include "library/foundation/dbg.h"
#include "library/math/SplineBezier.h"
#include "library/render/DebugArrows.h"
#include "library/render/TRender.h"
#include "library/scene/TSplineEditor.h"
#include "platform/input/InputFake.h"
#include "tools/demogen/DemoCity.h"

// With a null `fake` the holds are ignored and Update only polls the controls.
THieViewSplines::THieViewSplines(TFont* font, std::vector<THieViewHold> holds, InpFakeBackend* fake)
    : m_Holds(std::move(holds)), m_pFake(fake)
{
    if (!g_pGameControls)
        dbg_ThrowError("The spline editor needs the game controls.");
    m_pKeys = std::make_unique<SplineEditorKeys>(*g_pGameControls);
    // The editor is given the addresses of the key members, so m_pKeys has to outlive it.
    m_pEditor = std::make_unique<TSplineEditor>(&m_pKeys->finish, &m_pKeys->previous, &m_pKeys->next,
                                                &m_pKeys->select, font);
    g_GameSwitches.DebugSwitches[SPLINE_EDITOR_DEBUG_SWITCH] = 1;
    SplineBezier::s_pEditor = m_pEditor.get();
    // Made while the editor exists, the path registers with it (and reads a point file the editor
    // saved in an earlier run).
    m_pPath = std::make_unique<SplineBezier>(TString(DEMO_PATH_MODEL));
    m_pPath->SetSequence(0);
    const Vec3* p = m_pPath->GetControlPoint(0);
    std::printf("splines: %s sequences=%d point=%.3f %.3f %.3f\n", m_pPath->GetName().c_str(),
                int(m_pPath->GetLineSetCount()), p ? double(p->x) : 0.0, p ? double(p->y) : 0.0,
                p ? double(p->z) : 0.0);
    std::fflush(stdout);
}

THieViewSplines::~THieViewSplines()
{
    // Printed first, while the editor and its selected path still exist.
    std::printf("%s\n", PointLine().c_str());
    std::fflush(stdout);
    g_GameSwitches.DebugSwitches[SPLINE_EDITOR_DEBUG_SWITCH] = 0;
    // The path unregisters from the editor, so it goes first.
    m_pPath.reset();
    // Cleared before the editor is destroyed, so the global is not left pointing at a freed
    // object.
    SplineBezier::s_pEditor = nullptr;
    m_pEditor.reset();
    m_pKeys.reset();
}

std::string THieViewSplines::PointLine() const
{
    char line[200];
    // With no path selected the line shows "-" for the name and zeros for the point.
    SplineBezier* path = m_pEditor->GetSelectedSpline();
    const Vec3* p = path ? path->GetControlPoint(m_pEditor->m_iControlPoint) : nullptr;
    std::snprintf(line, sizeof(line), "splines: %s point=%.3f %.3f %.3f state=%d", path ? path->GetName().c_str() : "-",
                  p ? double(p->x) : 0.0, p ? double(p->y) : 0.0, p ? double(p->z) : 0.0, int(m_pEditor->m_iState));
    return line;
}

void THieViewSplines::Update(double t, float frameDt)
{
    if (m_pFake)
    {
        // The fake back end's time and keys are set before the poll below, so that the editor sees
        // this frame's keys.
        m_pFake->AdvanceTime(frameDt);
        // A key is down while any of its holds covers t.
        bool down[256] = {};
        // All holds are combined before a key is set. With holds of 1-2 s and 3-4 s on one key,
        // setting it hold by hold at t = 1.5 would let the second release it. The end is
        // exclusive: at t = 2 the key is up.
        for (const THieViewHold& h : m_Holds)
            down[h.scancode] = down[h.scancode] || (t >= h.t0 && t < h.t1);
        for (const THieViewHold& h : m_Holds)
            m_pFake->SetKey(h.scancode, down[h.scancode]);
    }
    g_pGameControls->GetInputManager()->Poll(frameDt);
    m_pEditor->Update(frameDt);
}

void THieViewSplines::Draw(TRender& render)
{
    m_pEditor->Draw();
    render.SetWorldIdentity();
    dbg_FlushArrows(render);
}
