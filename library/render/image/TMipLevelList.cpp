/*
 * Owns a fixed array of mip images, allocated once and freed with the list, and answers size
 * queries by scanning it from level 0 on.
 */
#include "library/render/image/TMipLevelList.h"

#include <cstddef>

TMipLevelList::TMipLevelList(int32_t count)
    : m_Count(count > 0 ? count : 0), m_BitDepth(0), m_Class(CLASS_OPAQUE), m_pLevels(nullptr)
{
    if (m_Count > 0)
        m_pLevels = new TImage[size_t(m_Count)];
}

TMipLevelList::~TMipLevelList()
{
    delete[] m_pLevels;
    m_Palette.Clear();
}

bool TMipLevelList::FindLevel(TImage& image, int32_t width, int32_t height) const
{
    for (int32_t i = 0; i < m_Count; ++i)
    {
        if (m_pLevels[i].m_Width == width && m_pLevels[i].m_Height == height)
        {
            image = m_pLevels[i];
            return true;
        }
    }
    return false;
}

void TMipLevelList::GetLargestSize(int32_t& width, int32_t& height) const
{
    uint64_t best = 0;
    for (int32_t i = 0; i < m_Count; ++i)
    {
        const TImage& level = m_pLevels[i];
        // Widening before the multiply keeps the area exact: 65536 x 65536 is 2^32, which would
        // wrap to 0 in 32 bits and lose the comparison.
        const uint64_t area = uint64_t(uint32_t(level.m_Width)) * uint32_t(level.m_Height);
        if (area > best)
        {
            best = area;
            width = level.m_Width;
            height = level.m_Height;
        }
    }
}
