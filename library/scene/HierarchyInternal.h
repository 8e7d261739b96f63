#pragma once
// What the hierarchy's own source files share and nobody else needs.
#include <cstdint>
#include <mutex>

// Serialises texture loading into hierarchies.
std::mutex& hie_TextureLock();
// Counts one more live hierarchy; the destructor counts it off.
void hie_AddLive();
// Typed fields a transform node of the subtype must carry.
int32_t hie_FieldsNeeded(uint32_t subtype);
