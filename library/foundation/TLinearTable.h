#pragma once
// A table of (x, y) points kept sorted by x, read by linear interpolation and clamped at both ends.
#include <cstdint>

struct TLinearTablePoint
{
    float x;
    float y;
};

class TLinearTable
{
public:
    explicit TLinearTable(int32_t capacity);
    ~TLinearTable();
    TLinearTable(const TLinearTable&) = delete;
    TLinearTable& operator=(const TLinearTable&) = delete;

    // Inserts after every point whose x is <= the new x, so equal x keep their insertion order.
    // A full table is a fatal error.
    void Insert(float x, float y);
    float Evaluate(float x) const;

    int32_t GetCount() const { return m_Count; }
    int32_t GetCapacity() const { return m_Capacity; }
    const TLinearTablePoint& GetPoint(int32_t i) const { return m_pPoints[i]; }

private:
    // Index of the last point whose x is <= x, or -1 (empty table, or x below the first point).
    int32_t Search(float x) const;

    TLinearTablePoint* m_pPoints;
    int32_t m_Count;
    int32_t m_Capacity;
};
