#pragma once
// Precompiled once for the engine, the game, the tools and the fuzz targets in the sanitizer build:
// the standard headers most of their sources include. Only headers that never change with the tree
// belong here. The optimised build does without it, so a source that forgets one of its own
// includes still fails to build there.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <utility>
#include <vector>
