#pragma once
// A function of one variable given by samples: loaded from a curve asset and evaluated by linear or
// natural cubic spline interpolation, extrapolating at both ends. Every division is done at load time,
// so an evaluation is a short bisection and a few multiplications (the car model calls it every step).
#include <cstdint>
#include <utility>

#include "library/foundation/TBuffer.h"

class Math_Function
{
public:
    static constexpr int32_t KIND_EMPTY = 0;
    static constexpr int32_t KIND_LINEAR = 1;
    static constexpr int32_t KIND_CUBIC = 2;

    // Fixed layout of the asset: the header after the two skipped blocks, up to the sample count, and
    // one sample.
    static constexpr int32_t HEADER_SIZE = 100;
    static constexpr int32_t SAMPLE_SIZE = 32;

    Math_Function() = default;
    ~Math_Function() { Free(); }
    Math_Function(const Math_Function&) = delete;
    Math_Function& operator=(const Math_Function&) = delete;

    void Free();
    // Exchanges the two functions (two cars trading their whole state).
    void Swap(Math_Function& other) noexcept
    {
        std::swap(m_fStartSlope, other.m_fStartSlope);
        std::swap(m_fEndSlope, other.m_fEndSlope);
        std::swap(m_iKind, other.m_iKind);
        std::swap(m_iCount, other.m_iCount);
        std::swap(m_fX0, other.m_fX0);
        std::swap(m_pOffsets, other.m_pOffsets);
        std::swap(m_pSamples, other.m_pSamples);
    }
    // Builds the function from a curve asset. A damaged asset (blocks or samples beyond its end, x
    // values that do not increase) is a fatal error naming assetName; the function is left empty.
    void Load(TBuffer buffer, const char* assetName = "");
    // Loads the named asset through the asset manager.
    void Load(const char* assetName);
    // The same parser over bytes in memory.
    void LoadFromMemory(const uint8_t* data, int32_t size, const char* assetName);

    float Evaluate(float x) const;
    // Index of the last sample whose x offset is at or below offset: 0 below the first sample,
    // count - 1 at or beyond the last.
    int32_t FindSegment(float offset) const;

    int32_t GetKind() const { return m_iKind; }
    int32_t GetCount() const { return m_iCount; }
    float GetX0() const { return m_fX0; }
    float GetStartSlope() const { return m_fStartSlope; }
    float GetEndSlope() const { return m_fEndSlope; }
    // x_i - x0; null when empty.
    const float* GetOffsets() const { return m_pOffsets; }

private:
    // Sample records: linear {y, slope to the next sample}; cubic {y, 1 / h, h^2 / 6, y''}.
    int32_t RecordFloats() const { return m_iKind == KIND_CUBIC ? 4 : 2; }
    const float* Record(int32_t i) const { return m_pSamples + i * RecordFloats(); }

    float m_fStartSlope = 0.0f;
    float m_fEndSlope = 0.0f;
    int32_t m_iKind = KIND_EMPTY;
    int32_t m_iCount = 0;
    float m_fX0 = 0.0f;
    float* m_pOffsets = nullptr;
    float* m_pSamples = nullptr;
};
