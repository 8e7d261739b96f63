#include "tools/hieview/HieViewProps.h"

#include "library/props/AnimatedPropList.h"
#include "library/render/TRender.h"
#include "tools/demogen/DemoProps.h"

THieViewProps::THieViewProps() : m_pList(std::make_unique<TAnimatedPropList>(DEMO_PROP_LIST)) {}

THieViewProps::~THieViewProps() = default;

void THieViewProps::Advance(double t)
{
    // Step n ends at n steps of time; the pose drawn lies between the last two steps, by the time left.
    while (double(m_Steps + 1) * HIEVIEW_PROP_STEP <= t)
    {
        m_pList->Update(float(HIEVIEW_PROP_STEP));
        m_pList->UpdateSounds();
        ++m_Steps;
    }
    const double left = t - double(m_Steps) * HIEVIEW_PROP_STEP;
    const double frame = t > m_LastTime ? t - m_LastTime : 0.0;
    m_LastTime = t;
    m_pList->Interpolate(float(frame), float(left / HIEVIEW_PROP_STEP));
}

void THieViewProps::Draw()
{
    m_pList->Draw();
    if (g_pRender)
        g_pRender->SetWorldIdentity();
}
