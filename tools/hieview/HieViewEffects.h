#pragma once
// The viewer's effect scenes (--effects NAME with --frames): the block with the crates of --crates, the
// level's emitter set made and deleted by the level's own pair of functions on the game's level time,
// the demo car on a script of its own, and at fixed times the calls that the game's modules still to
// come would make (a pedestrian throwing, a movable object breaking or sparking). The world steps at
// the game's fixed step and the effects with the game's own effects step and frame pass.
//
// The run is always recorded on a replay stream of the scene's own. At frame --count-at F a line per
// family of the scene, "effects: record <family> live=<n>", counts the records within their life
// then. With --replay the recording is then played from the last frame back to the first and forward
// to the last again, the effects stepped with the playback time as the game steps them in a replay;
// at F the lines come again as "effects: backward ..." and "effects: forward ...".
//
// A scene is its tables: the families it counts, its timed calls and its cars. A new scene adds its
// tables and, where it needs them, new kinds of call. "blasts" is the car tool's head-on crash with a
// blast beside it, a figure blown apart, line effects, a big bomb and a pickup; as a front reaches a
// car it prints "blast: car=<i> dv=<speed gained>", as it passes the camera "blast: camera
// volume=<v> shake=<a> fallout=1".
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/math/MathTypes.h"

class BlastManager;
class CarDriver;
class MovableObjectManager;
class SpecialVolume;
class TDynsimScene;
class THierarchy;
class TRender;
class TReplayStream;
class TRigidBody;
class TString;
class TCamera;
class SpawnSparkles;
struct QuadParticleShape;
struct THieViewOptions;
struct THieViewEffectsScene;

struct THieViewEffectsOptions
{
    std::string scene;     // empty: none
    uint32_t seed = 1;     // of the game's random sequence, once the scene is made
    int32_t countAt = -1;  // the frame of the count lines; -1: none
    bool replay = false;
};

// Reads --effects, --seed, --count-at and --replay: the count of arguments taken (1 or 2), 0 when arg
// is none of them, -1 with `error` set when its value is wrong.
int hv_ParseEffectsOption(const std::string& arg, const char* value, THieViewOptions& options, std::string& error);
// Checks them against the rest of the command line.
bool hv_CheckEffectsOptions(const THieViewOptions& options, std::string& error);
// The names of the scenes, for the usage text: "particles, blasts".
std::string hv_EffectsSceneNames();

class THieViewEffects
{
public:
    // Needs the program's start-up done (the renderer, the game database, the surfaces). Makes the
    // replay stream, the world and the emitter set, loads the weapon shapes, then seeds the random
    // sequence.
    explicit THieViewEffects(const THieViewEffectsOptions& options);
    // Before the renderer goes.
    ~THieViewEffects();
    THieViewEffects(const THieViewEffects&) = delete;
    THieViewEffects& operator=(const THieViewEffects&) = delete;

    // The recorded pass: frame `frame` of the fixed clock (1/30 s a frame from 0), its world steps and
    // the calls due in them, the car's frame work and the effects step at the frame's time.
    void Advance(int32_t frame);
    // The pond, the crates, the car and the effects, as the game's frame draws them.
    void Draw(TRender& render);
    // After the last of `frames` frames: the crates' line, then with --replay the two played passes.
    void Finish(int32_t frames);

    // The camera the scene is watched from.
    const Vec3& Eye() const;
    const Vec3& Look() const;

    // "effects: <pass> <family> live=<n>" for every family of the scene, at the current time.
    std::vector<std::string> CountLines(const char* pass) const;

private:
    void Step();
    void RunCalls(float stepStart);
    void Throw(const Vec3& from, bool explosive);
    void BreakProp();
    void SparkProp();
    void DropIntoPond();
    void BlowApart(const Vec3& feet);
    void StepBlasts(float dt);
    std::unique_ptr<TRigidBody> MakeCrate(const Vec3& at) const;
    void NoteCratesPushed();
    void PlayPass(int32_t direction, int32_t frames, const char* pass);
    void PrintCounts(const char* pass) const;
    void DrawCrate(TRender& render, TRigidBody& crate, float between) const;

    THieViewEffectsOptions m_Options;
    const THieViewEffectsScene* m_pScene;
    TReplayStream* m_pKeptStream;
    std::unique_ptr<TReplayStream> m_pStream;
    int32_t m_iTickChannel = -1;
    std::unique_ptr<TDynsimScene> m_pWorld;
    std::unique_ptr<SpecialVolume> m_pVolumes;
    std::vector<std::unique_ptr<CarDriver>> m_Cars;
    std::unique_ptr<MovableObjectManager> m_pBombObjects;
    std::unique_ptr<BlastManager> m_pBlasts;
    std::unique_ptr<TCamera> m_pCamera;
    std::unique_ptr<SpawnSparkles> m_pRespawn;
    std::unique_ptr<TString> m_pCrateName;
    std::unique_ptr<TRigidBody> m_pProp;  // the roadside crate that breaks and sparks
    std::unique_ptr<TRigidBody> m_pPondCrate;
    THierarchy* m_pPond = nullptr;
    bool m_bEmitters = false;
    QuadParticleShape* m_pWeapon = nullptr;
    QuadParticleShape* m_pExplosiveWeapon = nullptr;
    std::vector<bool> m_CallsDone;
    std::vector<bool> m_Pushed;
    int32_t m_iSteps = 0;
    int32_t m_iFrame = -1;
    float m_fBetween = 1.0f;  // of the last step, where the frame's time lies
};
