#pragma once
// The node source a car is read against: loads the car's hierarchy dressed in the selected skin and
// answers from its nodes. The hierarchy stays here until the car takes it.
#include <cstdint>

#include "library/car/TCarDescriptor.h"

class THierarchy;

class TCarHierarchyLoader final : public TCarNodeSource
{
public:
    TCarHierarchyLoader() = default;
    ~TCarHierarchyLoader() override;
    TCarHierarchyLoader(const TCarHierarchyLoader&) = delete;
    TCarHierarchyLoader& operator=(const TCarHierarchyLoader&) = delete;

    void OnHierarchy(const TCarDescriptor& descriptor) override;
    int32_t NodeCount() const override;
    bool IsMatrixNode(int32_t node) const override;

    THierarchy* GetHierarchy() const { return m_pHierarchy; }
    // Hands the hierarchy over; the loader forgets it.
    THierarchy* Release();

private:
    THierarchy* m_pHierarchy = nullptr;
};
