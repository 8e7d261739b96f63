/*
 * Keeps points in order of x and interpolates between neighbours; Insert and Evaluate both rest on
 * one binary search, which works only because Insert keeps that order.
 */
#include "library/foundation/TLinearTable.h"

#include "library/foundation/dbg.h"

TLinearTable::TLinearTable(int32_t capacity)
    : m_pPoints(new TLinearTablePoint[capacity > 0 ? capacity : 1]), m_Count(0),
      m_Capacity(capacity > 0 ? capacity : 0)
{
}

TLinearTable::~TLinearTable()
{
    delete[] m_pPoints;
}

int32_t TLinearTable::Search(float x) const
{
    if (m_Count == 0 || x < m_pPoints[0].x)
        return -1;
    // Invariant: points[lo].x <= x, and every point at hi or above lies beyond x.
    int32_t lo = 0;
    int32_t hi = m_Count;
    while (hi - lo > 1)
    {
        int32_t mid = lo + (hi - lo) / 2;
        if (m_pPoints[mid].x <= x)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

void TLinearTable::Insert(float x, float y)
{
    if (m_Count >= m_Capacity)
        dbg_ThrowError("TLinearTable: table full (%d points)\n", int(m_Capacity));
    // With x values 1, 3, 3, 5, inserting another 3 gets 2 from Search, so the point goes to index
    // 3, behind its equals.
    int32_t at = Search(x) + 1;
    for (int32_t i = m_Count; i > at; --i)
        m_pPoints[i] = m_pPoints[i - 1];
    m_pPoints[at] = TLinearTablePoint{x, y};
    ++m_Count;
}

float TLinearTable::Evaluate(float x) const
{
    if (m_Count == 0)
        return 0.0f;
    int32_t i = Search(x);
    if (i < 0)
        return m_pPoints[0].y;
    if (i == m_Count - 1)
        return m_pPoints[i].y;
    const TLinearTablePoint& a = m_pPoints[i];
    const TLinearTablePoint& b = m_pPoints[i + 1];
    // Search puts x at or above a.x and below b.x, so the divisor is positive even in a table with
    // equal x.
    return a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
}
