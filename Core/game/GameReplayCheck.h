#pragma once
// The replay check of a headless run (-replayCheck). While the run records, every frame notes the
// live participants of each module (their pose channels) at the frame's level time. After the last
// frame the stream is played back to its start and forward again; at every frame on the way each
// live participant that has a pose record in the frame's block is compared with it (its render pose
// against the record's quaternion and position), and the live set with the one the frame noted.
// Then, for each module present:
//     replay-check: module=%s records=%d created=%d removed=%d max_err=%.6f mismatches=%d
// records the pose records compared, created and removed the module's creation and removal events
// the forward pass applied, max_err the largest difference of a component, mismatches the frames
// whose live set differed plus the records whose participant was missing.
#include <cstdint>
#include <vector>

#include "library/math/MathTypes.h"

struct TReplayCheckParticipant
{
    int32_t channel;  // the pose channel: its records are 28 bytes, quaternion then position
    Pose renderPose;
};

// One module of the check; every entry may be absent from a level (present answers false).
struct TReplayCheckModule
{
    const char* name;
    bool (*present)();
    void (*list)(std::vector<TReplayCheckParticipant>& out);
    // The creation and removal events played so far, and the reset of those counts.
    void (*events)(int32_t* created, int32_t* removed);
    void (*resetEvents)();
};

namespace kzGame
{
// Notes the frame's live sets; the tick calls it at the end of the in-game work while recording.
void ReplayCheckNoteFrame(float levelTime);
// Plays the recording back both ways and prints the modules' lines.
void RunReplayCheck();
}  // namespace kzGame
