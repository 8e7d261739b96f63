#pragma once
// Blasts and the big bomb. A blast is a spherical front running out from its centre at 210 units a
// second of game time: as it passes cars, traffic drones and pedestrians it knocks them away, dents the
// cars and blows the pedestrians apart; while it grows it drives the falling weather away from it and
// draws a widening translucent sphere with a white flash; when it passes the camera the explosion is
// heard, the camera shakes and the weather becomes fall-out. A big bomb is a movable object with a
// burning fuse that becomes a blast where it lies when its fuse has run out.
//
// The level's one manager is kzGame::s_pBlastManager. The manager takes no part in replays: the
// fireballs and the bomb object's removal are recorded by their own modules.
#include <cstdint>
#include <memory>
#include <vector>

#include "library/math/MathTypes.h"

class CarDriver;
class MovableObject;
class MovableObjectManager;
class PedManager;
class Pedestrian;
class TAIDrone;
class THierarchy;
class TWeather;

class BlastWave
{
public:
    // A negative strength makes a harmless wave of the same size. With the explosion animations the
    // wave starts with six fireballs about its centre.
    BlastWave(const Vec3& centre, float strength, THierarchy* sphere, THierarchy* sphere2);

    // One step of the front (dt already scaled) seen from the camera at cameraPosition.
    void Update(const Vec3& cameraPosition, float step, TWeather* weather);
    void ApplyToCar(CarDriver* car) const;
    void ApplyToPed(Pedestrian* pedestrian) const;
    void ApplyToDrone(TAIDrone* drone) const;
    void Draw() const;

    // The front reaches a target at distance d from the centre in this step.
    bool Reaches(float d) const;
    // The sphere's alpha, 160 while the front is at the centre and less as it outgrows the strength.
    uint32_t SphereAlpha() const;
    // The white flash, 0 to 1: up over the first fifth of the way to the camera, down over the rest.
    float FlashLevel() const;

    int32_t done = 0;
    int32_t falloutStarted = 0;
    int32_t harmless = 0;
    Vec3 centre{0.0f, 0.0f, 0.0f};
    float strength = 0.0f;
    // The front stands 300 x radius from the centre.
    float radius = 0.0f;
    float intensity = 0.0f;
    float lastStep = 0.0f;
    float prevRadius = 0.0f;
    int32_t explosionSample = -1;
    THierarchy* sphereModel = nullptr;
    THierarchy* sphereModel2 = nullptr;
};

// A big bomb waiting for its fuse.
struct BlastBomb
{
    MovableObject* object = nullptr;
    float elapsed = 0.0f;
    float fuseLeft = 0.0f;
    float strength = 0.0f;
    int32_t fuseSlot = -1;
    // The fuse slot's start count when the bomb took it: a full effect table may give the slot to
    // another effect, which the bomb then leaves alone.
    uint32_t fuseSerial = 0;
};

class BlastManager
{
public:
    static constexpr const char* BOMB_OBJECT = "BIG_BOMBBomb";
    static constexpr const char* FALLOUT_WEATHER = "FaloutWeatherdesc.txt";

    // Loads the two sphere models "Ballsphere.hie" and "Ballsphere2.hie".
    BlastManager();
    // Owns the two models given; without the first the waves draw their flash alone.
    BlastManager(THierarchy* sphere, THierarchy* sphere2);
    virtual ~BlastManager();
    BlastManager(const BlastManager&) = delete;
    BlastManager& operator=(const BlastManager&) = delete;

    BlastWave* AddBlast(const Vec3& centre, float strength);
    // Null without the movable objects or when the bomb object cannot be made.
    BlastBomb* DropBigBomb(const Vec3& position, float strength, float fuseSeconds);
    void Update(const Vec3& cameraPosition, float dt, TWeather* weather);
    virtual void ApplyToCar(CarDriver* car);
    void ApplyToPeds(PedManager* peds);
    void ApplyToDrone(TAIDrone* drone);
    virtual void Draw();

    // The movable objects the bombs are made from; null without them.
    void SetObjects(MovableObjectManager* objects) { m_pObjects = objects; }
    MovableObjectManager* GetObjects() const { return m_pObjects; }

    int32_t NumWaves() const { return int32_t(m_Waves.size()); }
    BlastWave* Wave(int32_t i) const { return m_Waves[size_t(i)].get(); }
    int32_t NumBombs() const { return int32_t(m_Bombs.size()); }
    BlastBomb* Bomb(int32_t i) const { return m_Bombs[size_t(i)].get(); }

private:
    std::vector<std::unique_ptr<BlastBomb>> m_Bombs;
    THierarchy* m_pSphere = nullptr;
    THierarchy* m_pSphere2 = nullptr;
    std::vector<std::unique_ptr<BlastWave>> m_Waves;
    MovableObjectManager* m_pObjects = nullptr;
};
