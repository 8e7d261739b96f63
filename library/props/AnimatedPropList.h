#pragma once
// A level's animated props, read from its prop list file: the one place through which the game
// reaches them. The game core steps them at 0.04 s (Update, then UpdateSounds), interpolates them
// after a frame's steps and draws them; scripts find them by name, network play by index. The list
// installs itself as the dynamics' g_pAnimatedPropManager for its life, so that bodies ride on the
// props and segment tests meet them.
//
// Prop list file: an integer n, then n entries of an integer type (0 a keyed prop, 1 a spline prop)
// and the quoted name of the prop's description.
#include <cstdint>
#include <memory>
#include <vector>

#include "library/dynamics/AnimatedPropManager.h"
#include "library/foundation/TString.h"

class AnimatedProp;

constexpr int32_t PROP_TYPE_KEYED = 0;
constexpr int32_t PROP_TYPE_SPLINE = 1;

class TAnimatedPropList : public AnimatedPropManager
{
public:
    // A null or empty name gives an empty list. A missing list is a fatal error whose message is the
    // list's name; a count that the text cannot hold is refused naming the list; an entry of another
    // type raises "Unknown Animated Prop type".
    explicit TAnimatedPropList(const char* name);
    ~TAnimatedPropList() override;
    TAnimatedPropList(const TAnimatedPropList&) = delete;
    TAnimatedPropList& operator=(const TAnimatedPropList&) = delete;

    void Update(float step);
    void UpdateSounds();
    void Interpolate(float frameTime, float fraction);
    void Draw();
    void DrawCollision();
    // The first prop whose description name equals the name exactly (case and extension count).
    AnimatedProp* FindByName(const TString& name) const;
    AnimatedProp* GetProp(int32_t index) const;
    int32_t GetCount() const { return int32_t(m_Props.size()); }

    // AnimatedPropManager: the nearest hit over every prop, in order; stopAtFirst ends the search
    // after the first prop that is hit.
    void LineTest(TCollisionHit* hit, const Vec3& start, const Vec3& end, bool stopAtFirst, bool oneSided) override;
    // The moving-prop list: every prop registered by any list.
    int32_t GetCollidablePropCount() override;
    TAnimatedProp* GetCollidableProp(int32_t index) override;

private:
    std::vector<std::unique_ptr<AnimatedProp>> m_Props;
    AnimatedPropManager* m_pPrevious = nullptr;
};
