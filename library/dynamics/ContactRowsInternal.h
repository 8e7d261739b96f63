#pragma once
// The contact half of TDynamics::Step: rows and islands of a pass, contact generation, the island
// solve and the friction pass. Only library/dynamics and its tests include this.
#include <cstdint>

#include "library/math/MathTypes.h"

class TRigidBody;
struct TBodyIsland;
struct TContactRow;

// Contact rows per pass; joint rows do not count.
constexpr int32_t DYN_MAX_CONTACT_ROWS = 800;
// Patch points collected per body pair.
constexpr int32_t DYN_MAX_PATCH_POINTS = 40;
// A pair examines hits while its counter (2 per impact row) is below this: 10 impact rows.
constexpr int32_t DYN_PAIR_IMPACT_LIMIT = 20;
// Rows solved per island, and of them rows without a joint.
constexpr int32_t DYN_MAX_ISLAND_ROWS = 100;
constexpr int32_t DYN_MAX_ISLAND_CONTACTS = 40;
// A heavy body's blows are this much harder on what it strikes (pass 0, frictional rows).
constexpr float DYN_HEAVY_IMPACT_SCALE = 4.1f;

// How a contact row's target follows from the relative normal velocity.
enum TRowTarget : int32_t
{
    DYN_TARGET_BODY_IMPACT,
    DYN_TARGET_BODY_PATCH_FIRST,
    DYN_TARGET_BODY_PATCH_OTHER,
    DYN_TARGET_WORLD_IMPACT,  // a static mesh or a moving prop
    DYN_TARGET_STATIC_PATCH,
    DYN_TARGET_PROP_PATCH,
    DYN_TARGET_BREAKABLE_IMPACT,
    DYN_TARGET_BREAKABLE_RESTING,
};
float dyn_RowTarget(TRowTarget kind, float u, const TRigidBody* a, const TRigidBody* b, float surfaceTerm);

// A contact row between a and b (b null: the world) with its target, made unless the pass already
// holds DYN_MAX_CONTACT_ROWS contact rows. persistent: a pass-0 patch row kept for pass 1. Null when
// dropped.
TContactRow* dyn_MakeContactRow(TBodyIsland** islands, TRigidBody* a, TRigidBody* b, const Vec3& normal,
                                const Vec3& point, uint32_t feature, float surfaceTerm, TRowTarget kind,
                                bool persistent, bool frictional);

// Pass bookkeeping: the counter of contact rows starts at zero.
void dyn_BeginPass();
int32_t dyn_PassContactRows();
// Pass 1: the persistent rows of pass 0 back into islands with their targets refreshed.
void dyn_RefreshPersistentRows(TBodyIsland** islands);
// Every island solved, impulses applied; in pass 0 the friction pass follows.
void dyn_SolveIslands(TBodyIsland* islands, int32_t pass);
// The pass's rows (but the persistent ones) and islands back to their pools; islands cleared.
void dyn_EndPass(TBodyIsland** islands);
// The persistent rows back to the pool (after the last pass).
void dyn_ReleasePersistentRows();
int32_t dyn_PersistentRowCount();

// Contact generation of a pass: in pass 0 for every body of the list, in pass 1 only touched ones.
void dyn_CollideBodies(TBodyIsland** islands, int32_t pass);
void dyn_CollideWorld(TBodyIsland** islands, int32_t pass);

// Rows of the largest island solved since the last call (the call starts the count afresh).
int32_t dyn_TakeLargestIsland();
// Pool blocks in use, for statistics and tests.
int32_t dyn_RowPoolBlocks();
int32_t dyn_IslandPoolBlocks();

// The replay client of breakable damage: made on first need, destroyed at Shutdown.
void dyn_EnsureReplayClient();
void dyn_DestroyReplayClient();
// Writes one damage record (piece id, old state word, new state word).
void dyn_RecordDamage(uint32_t pieceId, uint32_t oldState, uint32_t newState);
// Piece id: breakable index in the breakable list (high 16 bits) and piece index (low 16 bits).
constexpr uint32_t dyn_PieceId(uint32_t breakable, uint32_t piece)
{
    return (breakable << 16) | (piece & 0xFFFFu);
}
// The u and v offset of a state's texture quadrant (low byte 1 .. 3).
void dyn_QuadrantOffset(uint32_t state, float* u, float* v);
// Texture coordinates of count breakable vertices (BREAKABLE_VERTEX_WORDS each) moved by (du, dv).
void dyn_ShiftTexture(float* vertices, int32_t count, float du, float dv);
