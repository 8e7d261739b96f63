#pragma once
// A small array of plain items that grows by doubling when an index past its end is addressed.
// Slots that growth adds are zeroed, so a slot nobody wrote reads as 0 / null.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "library/foundation/dbg.h"

template <typename T = int32_t>
class TGrowArray
{
    static_assert(std::is_trivially_copyable_v<T>, "TGrowArray moves its items with memcpy");

public:
    TGrowArray() noexcept : capacity(m_iCapacity), m_iCapacity(0), m_pItems(nullptr) {}
    TGrowArray(const TGrowArray&) = delete;
    TGrowArray& operator=(const TGrowArray&) = delete;
    TGrowArray(TGrowArray&& other) noexcept : capacity(m_iCapacity), m_iCapacity(other.m_iCapacity), m_pItems(other.m_pItems)
    {
        other.m_iCapacity = 0;
        other.m_pItems = nullptr;
    }
    TGrowArray& operator=(TGrowArray&& other) noexcept
    {
        if (this != &other)
        {
            Free();
            m_iCapacity = other.m_iCapacity;
            m_pItems = other.m_pItems;
            other.m_iCapacity = 0;
            other.m_pItems = nullptr;
        }
        return *this;
    }
    ~TGrowArray() { Free(); }

    // Address of item n, growing the storage when n is at or past the capacity.
    T* At(int32_t n)
    {
        if (n < 0)
            dbg_ThrowError("TGrowArray: negative index %d\n", n);
        if (n >= m_iCapacity)
            Grow(n);
        return &m_pItems[n];
    }
    T& operator[](int32_t n) { return *At(n); }

    // Item n without growing; null past the end.
    const T* Peek(int32_t n) const noexcept { return (n >= 0 && n < m_iCapacity) ? &m_pItems[n] : nullptr; }

    void Free() noexcept
    {
        std::free(m_pItems);
        m_pItems = nullptr;
        m_iCapacity = 0;
    }

    int32_t Capacity() const noexcept { return m_iCapacity; }
    T* Items() noexcept { return m_pItems; }
    const T* Items() const noexcept { return m_pItems; }

    // Public read access to the capacity.
    const int32_t& capacity;

private:
    void Grow(int32_t n)
    {
        int64_t newCapacity = m_iCapacity > 0 ? int64_t(m_iCapacity) * 2 : 1;
        while (newCapacity <= n)
            newCapacity *= 2;
        if (newCapacity > INT32_MAX)
            newCapacity = INT32_MAX;  // n < INT32_MAX, so this still holds item n
        const size_t bytes = size_t(newCapacity) * sizeof(T);
        T* items = static_cast<T*>(std::malloc(bytes));
        if (!items)
            dbg_OutOfMemory(long(bytes));
        if (m_iCapacity > 0)
            std::memcpy(items, m_pItems, size_t(m_iCapacity) * sizeof(T));
        std::memset(static_cast<void*>(items + m_iCapacity), 0, size_t(newCapacity - m_iCapacity) * sizeof(T));
        std::free(m_pItems);
        m_pItems = items;
        m_iCapacity = int32_t(newCapacity);
    }

    int32_t m_iCapacity;
    T* m_pItems;
};
