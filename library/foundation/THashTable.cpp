#include "library/foundation/THashTable.h"

#include "library/foundation/TStringMap.h"

uint32_t hash_PrimeBucketCount(uint32_t requested)
{
    // A table without buckets could neither hash nor grow (twice nothing is nothing).
    if (requested == 0)
        return 1;
    if (requested / 2 < 2)
        return requested;
    // The largest 32-bit prime; nothing above it fits.
    constexpr uint32_t kLargestPrime = 4294967291u;
    if (requested >= kLargestPrime)
        return kLargestPrime;
    for (uint32_t r = requested;; ++r)
    {
        bool prime = true;
        for (uint32_t j = 2; j <= r / j; ++j)
        {
            if (r % j == 0)
            {
                prime = false;
                break;
            }
        }
        if (prime)
            return r;
    }
}

// The value types the program keys by name: handles and indices, and pointers.
template class THashBlock<int32_t>;
template class THashBlock<uint32_t>;
template class THashBlock<void*>;
template class THashTable<int32_t>;
template class THashTable<uint32_t>;
template class THashTable<void*>;
