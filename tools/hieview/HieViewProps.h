#pragma once
// The viewer's animated props: the demo block's prop list (a turnstile and a shuttle on its path),
// stepped as the game steps them, at the fixed step of 0.04 s, and drawn at the pose interpolated by
// the time left over after the last step.
#include <cstdint>
#include <memory>

class TAnimatedPropList;

constexpr double HIEVIEW_PROP_STEP = 0.04;

class THieViewProps
{
public:
    // Loads the block's prop list; it is the dynamics' prop manager while the viewer has it.
    THieViewProps();
    ~THieViewProps();
    THieViewProps(const THieViewProps&) = delete;
    THieViewProps& operator=(const THieViewProps&) = delete;

    // Runs the steps that end by time t (seconds from the start), then interpolates for what is left.
    void Advance(double t);
    // Draws every prop at its interpolated pose; the world matrix is the identity afterwards.
    void Draw();
    int64_t Steps() const { return m_Steps; }
    TAnimatedPropList& List() { return *m_pList; }

private:
    std::unique_ptr<TAnimatedPropList> m_pList;
    int64_t m_Steps = 0;
    double m_LastTime = 0.0;
};
