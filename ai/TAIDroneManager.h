#pragma once
// The level's traffic: the drone list (how many cars of which type), each type's model, node-number
// header and sounds, and the drones themselves, stepped, moved and drawn for the game core. Bodies
// that come to rest on the road (loose drones, movable objects) are registered through it as
// obstacles of the path network, so that the traffic runs into them and breaks loose.
#include <cstdint>
#include <vector>

#include "ai/TAIPath.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TString.h"

class SplineBezier;
class THierarchy;
class TRigidBody;
class TAIDrone;

// Wheel slots of a type's node record: WHEEL1 to WHEEL21.
constexpr int32_t DRONE_WHEEL_SLOTS = 21;
// The most drones a level may ask for, over all its types.
constexpr int32_t DRONE_MAX_DRONES = 256;
constexpr float DRONE_DEFAULT_SPACING = 60.0f;

// A type's node numbers in its model, -1 for none; the wheels end at the first -1.
struct TAIDroneNodes
{
    int32_t m_iLeftBrake = -1;
    int32_t m_iRightBrake = -1;
    int32_t m_Wheels[DRONE_WHEEL_SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_iSpare = -1;
    TString m_Name;
};

// One vehicle's sounds from "DroneVehiclesOptionDesc.txt".
struct TAIDroneSoundOption
{
    TString m_Name;
    int32_t m_iEngine = -1;
    int32_t m_iHorn = -1;
};

// The drone list asset as read: the spacing and every type with its count.
struct TAIDroneList
{
    struct Type
    {
        TString m_Name;
        int32_t m_iCount = 0;
    };
    float m_fSpacing = DRONE_DEFAULT_SPACING;
    std::vector<Type> m_Types;
    int32_t m_iDroneCount = 0;
};

// The drone list: integer type count, optional real spacing, then a string and an integer a type.
// Counts below 0, or drones summing above DRONE_MAX_DRONES, are fatal naming the asset.
TAIDroneList drone_ReadList(const TBuffer& text, const char* assetName);
// The node-number header's words and integers into the record (which keeps what it held for words
// the header lacks). Wheel numbers outside 1 to 21 are logged and ignored.
void drone_ReadNodeHeader(const TBuffer& text, const char* assetName, TAIDroneNodes* nodes);
// The option file's entries: one more than its "END" words; entries past that count are not stored.
std::vector<TAIDroneSoundOption> drone_ReadSoundOptions(const TBuffer& text);
// The entry named so (letter case ignored), walking the entries in order up to the first empty
// name; null when none.
const TAIDroneSoundOption* drone_FindSoundOption(const std::vector<TAIDroneSoundOption>& options, const char* name);

// The level's drone sound options, read from "DroneVehiclesOptionDesc.txt" (none when it is missing).
void LoadDronesOptionDesc();
const std::vector<TAIDroneSoundOption>& drone_SoundOptions();

class TAIDroneManager
{
public:
    // A null asset name makes a manager without drones (a stand-in for tests).
    TAIDroneManager(const char* assetName, TAIPath* path, SplineBezier* spline);
    virtual ~TAIDroneManager();
    TAIDroneManager(const TAIDroneManager&) = delete;
    TAIDroneManager& operator=(const TAIDroneManager&) = delete;

    int32_t NumDrones() const { return s_iNumDrones; }
    TAIDrone** DroneList() const { return s_ppDrones; }
    // Non-empty slots of the array.
    int32_t CountDrones() const;

    void StepPhysics(float dt);
    void Update(float dt, float fraction);
    virtual void Draw(float dt);

    void RegisterObstacle(TRigidBody* body, TAIObstacleLinks* links);
    void UnregisterObstacle(TRigidBody* body, TAIObstacleLinks* links);

    TAIPath* GetPath() const { return m_pPath; }
    int32_t GetTypeCount() const { return int32_t(m_Types.size()); }
    const TAIDroneNodes& GetTypeNodes(int32_t type) const { return m_Types[size_t(type)].m_Nodes; }
    THierarchy* GetTypeModel(int32_t type) const { return m_Types[size_t(type)].m_pModel; }

    // The once-a-second "drone:" and "light:" lines of a game run; t is the game time.
    void PrintStatus(float t) const;
    // The lines of the world's second t, printed after the frame's moves, when each drone stands
    // where it is drawn.
    void RequestStatus(float t)
    {
        m_bStatusDue = true;
        m_fStatusTime = t;
    }

    bool m_bDebug = false;

    // The one drone array of the program (blasts read it too), and the spacing every drone keeps
    // from the track's start when placed.
    static TAIDrone** s_ppDrones;
    static int32_t s_iNumDrones;
    static float s_fSpacing;
    // Where the race starts: drones are not placed nearer to it than the spacing.
    static Vec3 s_StartPosition;

private:
    struct Type
    {
        TString m_Name;
        int32_t m_iCount = 0;
        THierarchy* m_pModel = nullptr;
        TAIDroneNodes m_Nodes;
        int32_t m_iEngine = -1;
        int32_t m_iHorn = -1;
    };
    std::vector<Type> m_Types;
    // Every type's model and drones, in list order.
    void Load(const TAIDroneList& list);
    // Deletes the drones, the array and the models (once).
    void Release();

    TAIPath* m_pPath;
    SplineBezier* m_pSpline;
    bool m_bOwnsDrones = false;
    bool m_bStatusDue = false;
    float m_fStatusTime = 0.0f;
};
