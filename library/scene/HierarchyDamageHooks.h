#pragma once
// What the body damage of a hierarchy reads of the game: four of its options, whether a network game
// is running (with the node that tells the other players of a body change), and the driver's replay
// that stores a change record once it is full. The engine owns the storage and the interface so that
// it never includes the game; the game fills them (the options at start-up, the hooks once a network
// node or a recording driver exists).
#include <cstdint>

class THierarchy;

// The game options of the bend and split decision, as percentages and factors.
struct THierarchyDamageOptions
{
    int32_t iChanceOfBend = 30;     // CHANCE_OF_BEND
    int32_t iChanceOfSplit = 30;    // CHANCE_OF_SPLIT
    float fBendFudgeFactor = 1.0f;  // BEND_FUDGE_FACTOR
    float fSplitFudgeFactor = 1.0f; // SPLIT_FUDGE_FACTOR
};

extern THierarchyDamageOptions g_HierarchyDamageOptions;

class THierarchyDamageHooks
{
public:
    virtual ~THierarchyDamageHooks() = default;

    // A network game is running: bits never break loose here, and every swing, close and re-attach
    // goes to the other players.
    virtual bool IsNetworkGame() = 0;
    // Tells the other players of a change to this car's body (a 16-bit body change code).
    virtual void SendBodyChange(THierarchy& body, uint16_t code) = 0;
    // The change record of the impact or repair being recorded is full: these bytes are one record
    // to store as the impact's (the rest follows in the buffer when the call returns).
    virtual void WriteChangeRecord(THierarchy& body, const uint8_t* data, int32_t length) = 0;
};

// Null while there is neither a network game nor a recording driver: the changes stay local, and a
// full change record records nothing more of its impact.
extern THierarchyDamageHooks* g_pHierarchyDamageHooks;
