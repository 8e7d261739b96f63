#include "library/foundation/TStringMap.h"

// The value types the program keys by name: sample indices and handles, and pointers.
template class TStringMap<int32_t>;
template class TStringMap<uint32_t>;
template class TStringMap<void*>;
