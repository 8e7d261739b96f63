#pragma once
// Body blocks written the way ".dcol" files and hierarchy body assets lay them out, and a folder of
// assets for the tests that load by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/AssetSource.h"
#include "library/foundation/dbg.h"
#include "tests/collision/CollisionTestUtil.h"
#include "tests/common/ErrorOf.h"
#include "tests/common/TempDir.h"

namespace dyntest
{
// The 32-byte header, then a box shape of half extents h.
inline std::vector<uint8_t> BodyBlock(float mass, const Vec3& h, const Vec3& centre = {0, 0, 0})
{
    coltest::Bytes b;
    b.F(mass);
    b.V(h * 2.0f);
    b.I(0);
    b.V(centre);
    const coltest::Bytes shape = coltest::BoxSpec(h).Block();
    b.b.insert(b.b.end(), shape.b.begin(), shape.b.end());
    return b.b;
}

inline TRigidBody* MakeBody(float mass = 10.0f, const Vec3& h = {1, 1, 1}, const char* name = "box.dcol")
{
    const std::vector<uint8_t> block = BodyBlock(mass, h);
    TRigidBody* body = new TRigidBody;
    body->InitFromDesc(block.data(), int32_t(block.size()), name);
    return body;
}

using ::ErrorOf;

// Every list empty and no body registered: what each test must leave behind.
inline void ExpectWorldEmpty()
{
    for (int32_t l = 0; l < DYN_LIST_COUNT; ++l)
        EXPECT_EQ(TDynamics::GetListHead(TBodyList(l)), nullptr) << "list " << l;
    EXPECT_EQ(TDynamics::GetBodyRegistry().Count(), 0);
}

// Assets written into a temporary folder, indexed as they are added.
class AssetFolder
{
public:
    AssetFolder()
    {
        AssetMgr_Create();
        m_pSource = new AssetSource_Index;
        m_pSource->SetRoot(AssetMgr_FolderRoot(m_Dir.Path().c_str()).c_str());
        g_pAssetMgr->AddSource(m_pSource);
    }
    ~AssetFolder() { AssetMgr_Destroy(); }
    AssetFolder(const AssetFolder&) = delete;
    AssetFolder& operator=(const AssetFolder&) = delete;

    void Add(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        m_Dir.Write(name, bytes);
        m_pSource->AddFile(name.c_str());
    }
    void Add(const std::string& name, const std::string& text) { Add(name, std::vector<uint8_t>(text.begin(), text.end())); }

private:
    TempDir m_Dir{"bkn_dynamics"};
    AssetSource_Index* m_pSource;
};
}  // namespace dyntest
