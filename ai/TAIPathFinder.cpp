#include "ai/TAIPathFinder.h"

// Placeholders until the search lands.
TAIPathFinder::TAIPathFinder(const char* fileName, int32_t rootNode) : TAIPath(fileName, rootNode, true, 1) {}
TAIPathFinder::~TAIPathFinder() = default;
bool TAIPathFinder::FindRoute(int32_t, int32_t, int32_t)
{
    return false;
}
void TAIPathFinder::ResetSearch() {}
