#pragma once
// The viewer's morph mesh and breakable fence (--breakables): the beacon morphing between its two key
// poses beside the road, and the fence across the east side of the road, registered with the level's
// static collision so that the car tool's drive (--car throttle) runs into it and shatters its panes.
#include <cstdint>
#include <memory>
#include <string>

class TBreakable;
class TBreakableCollision;
class TMorphMesh;
class TRender;

class THieViewBreakables
{
public:
    // Needs the asset manager on the game folder and the renderer up. Installs the breakable loader.
    THieViewBreakables();
    // Before the renderer goes: the fence gives back its texture and meshes.
    ~THieViewBreakables();
    THieViewBreakables(const THieViewBreakables&) = delete;
    THieViewBreakables& operator=(const THieViewBreakables&) = delete;

    // Moves the morph on to time t (seconds of the run).
    void Advance(double t);
    // The beacon at its place, then the fence's standing panes; leaves the world matrix at identity.
    void Draw(TRender& render);

    int32_t Panes() const;
    int32_t StandingPanes() const;
    // "breakables: panes=<standing>/<all> morph key=<key> t=<time in key>"
    std::string Line() const;

private:
    std::unique_ptr<TMorphMesh> m_pMorph;
    std::unique_ptr<TBreakableCollision> m_pFence;
    TBreakable* m_pFenceObject = nullptr;  // owned by m_pFence
    double m_LastTime = 0.0;
};
