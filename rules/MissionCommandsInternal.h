#pragma once
// What the command groups of a mission share: the player and its car, the mission's text page, the
// comparisons of command words and the display's text limit.
#include <cstdint>
#include <strings.h>

#include "library/foundation/TLex.h"
#include "library/foundation/TString.h"
#include "rules/Mission.h"

class CarDriver;
class PlayerInfo;
class RaceInfo;
class TCamera;
class TRigidBody;

namespace mission
{
// The local player, its car and the car's body; null when absent.
PlayerInfo* Player();
CarDriver* PlayerCar();
TRigidBody* PlayerBody();
// The database's current race; null without one.
RaceInfo* CurrentRace();
// The game's main camera; null without one.
TCamera* Camera();

// The text of a "MissionStrings" key.
TString PageText(const Mission& mission, const TString& key);
// The text cut to what the display's buffer holds.
TString CutToDisplay(const TString& text);

inline bool SameWord(const TString& word, const char* text) { return strcasecmp(word.c_str(), text) == 0; }
inline bool IsZero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
inline bool SlotInRange(int32_t slot) { return slot >= 0 && slot < Mission::kSlots; }
// The current token's kind; end of text without a reader.
inline int32_t TokenKind(const Mission& mission) { return mission.m_pLex ? mission.m_pLex->TokenType() : TLEX_END; }

// The command groups; each reads its command's operands from the mission's current reader.
bool ExecuteObjectCommand(Mission& mission, int32_t command);
bool ExecuteWorldCommand(Mission& mission, int32_t command);
bool ExecuteRuleCommand(Mission& mission, int32_t command);
}  // namespace mission
