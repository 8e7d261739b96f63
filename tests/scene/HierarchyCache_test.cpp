// The shared cache: one hierarchy per exact name, counted users, and the fatal release of a stranger.
#include <gtest/gtest.h>

#include <string>

#include "library/scene/HierarchyCache.h"
#include "tests/scene/SceneTestUtil.h"

using namespace scenetest;

namespace
{
// Walks the whole cache list and returns the user count of the record whose name equals `name`
// exactly, case included. A name without a record gives 0, which is how the tests below check that
// a record is gone.
int32_t RecordCount(const char* name)
{
    for (void* item : hie_GetHierarchyCache())
    {
        const auto* record = static_cast<const THierarchyCacheRecord*>(item);
        if (std::string(record->pName) == name)
            return record->iRefCount;
    }
    return 0;
}
}  // namespace

class HierarchyCacheTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        THieWriteDesc desc;
        desc.textures = {"brick"};
        desc.matrices = {Matrix(Translation(0.0f, 0.0f, 0.0f))};
        desc.nodes = {Node(HNODE_GROUP, 0)};
        AddAsset("crate.hie", hie_WriteDescriptor(desc));
        AddAsset("barrel.hie", hie_WriteDescriptor(desc));
        // The cache outlives a single test, so later counts are measured against this one and not
        // against zero.
        m_iCacheAtStart = hie_GetHierarchyCache().Count();
    }
    void TearDown() override
    {
        // A test has to release each name as often as it obtained it; a record left behind shows
        // up here as a count above the starting one.
        EXPECT_EQ(hie_GetHierarchyCache().Count(), m_iCacheAtStart);
        SceneTest::TearDown();
    }
    int32_t m_iCacheAtStart = 0;
};

TEST_F(HierarchyCacheTest, SharesOneHierarchyUntilTheLastRelease)
{
    // The live count covers all hierarchies, so only its change is checked.
    const int32_t live = THierarchy::GetLiveCount();
    THierarchy* first = hie_GetInstancedHierarchy("crate.hie");
    THierarchy* second = hie_GetInstancedHierarchy("crate.hie");
    EXPECT_EQ(first, second);
    EXPECT_EQ(RecordCount("crate.hie"), 2);
    EXPECT_EQ(THierarchy::GetLiveCount(), live + 1);
    EXPECT_EQ(m_pRender->loads.size(), 1u) << "the second user loads nothing";

    hie_ReleasInstancedHierarchy("crate.hie");
    EXPECT_EQ(RecordCount("crate.hie"), 1);
    EXPECT_EQ(THierarchy::GetLiveCount(), live + 1);
    EXPECT_TRUE(m_pRender->released.empty());

    hie_ReleasInstancedHierarchy("crate.hie");
    EXPECT_EQ(RecordCount("crate.hie"), 0);
    EXPECT_EQ(THierarchy::GetLiveCount(), live);
    EXPECT_EQ(m_pRender->released.size(), 1u);
}

TEST_F(HierarchyCacheTest, NamesDifferingInCaseAreSeparateRecords)
{
    THierarchy* lower = hie_GetInstancedHierarchy("crate.hie");
    // No asset was added under this spelling, yet the load is expected to succeed: the asset
    // lookup accepts another case while the cache compares names exactly. The same asset is
    // therefore held twice.
    THierarchy* upper = hie_GetInstancedHierarchy("CRATE.hie");
    EXPECT_NE(lower, upper);
    EXPECT_EQ(RecordCount("crate.hie"), 1);
    EXPECT_EQ(RecordCount("CRATE.hie"), 1);
    EXPECT_EQ(hie_GetHierarchyCache().Count(), m_iCacheAtStart + 2);
    hie_ReleasInstancedHierarchy("CRATE.hie");
    EXPECT_EQ(RecordCount("crate.hie"), 1);
    hie_ReleasInstancedHierarchy("crate.hie");
}

TEST_F(HierarchyCacheTest, ReleasingKeepsTheListLinked)
{
    // Releasing the tail moves the tail back; releasing the head and asking again appends at the tail.
    const char* names[] = {"crate.hie", "barrel.hie", "Crate.hie"};
    // The list is now crate, barrel, Crate. The pointers can be dropped because a release goes by
    // name.
    for (const char* name : names)
        hie_GetInstancedHierarchy(name);
    hie_ReleasInstancedHierarchy("Crate.hie");
    ASSERT_NE(hie_GetHierarchyCache().Tail(), nullptr);
    EXPECT_STREQ(static_cast<THierarchyCacheRecord*>(hie_GetHierarchyCache().Tail()->pItem)->pName, "barrel.hie");
    // Takes the head away and leaves barrel alone in the list, so the next request has to be
    // linked behind it.
    hie_ReleasInstancedHierarchy("crate.hie");
    THierarchy* again = hie_GetInstancedHierarchy("crate.hie");
    EXPECT_STREQ(static_cast<THierarchyCacheRecord*>(hie_GetHierarchyCache().Tail()->pItem)->pName, "crate.hie");
    // This check is itself a second request, which is why crate is released twice below.
    EXPECT_EQ(again, hie_GetInstancedHierarchy("crate.hie"));
    hie_ReleasInstancedHierarchy("crate.hie");
    hie_ReleasInstancedHierarchy("crate.hie");
    hie_ReleasInstancedHierarchy("barrel.hie");
}

TEST_F(HierarchyCacheTest, ReleasingANameNeverObtainedIsFatal)
{
    rendertest::LogFile log;
    hie_GetInstancedHierarchy("crate.hie");
    // Only the lower-case name is held. The refused release must not touch that record, so its
    // count is still 1 afterwards.
    EXPECT_THROW(hie_ReleasInstancedHierarchy("Crate.hie"), ErrorException);
    EXPECT_NE(log.Text().find("Abort at hierarchy:2555"), std::string::npos);
    EXPECT_EQ(RecordCount("crate.hie"), 1);
    hie_ReleasInstancedHierarchy("crate.hie");
}

TEST_F(HierarchyCacheTest, AFailedLoadLeavesNoRecord)
{
    EXPECT_THROW(hie_GetInstancedHierarchy("missing.hie"), ErrorException);
    // Unlike the missing file, this one is found and fails while it is read. Neither failure may
    // leave a record behind.
    AddAsset("broken.hie", "0 0 0 0 0 0 1 0 0 7 NULL");
    EXPECT_THROW(hie_GetInstancedHierarchy("broken.hie"), ErrorException);
    EXPECT_EQ(RecordCount("missing.hie"), 0);
    EXPECT_EQ(RecordCount("broken.hie"), 0);
}
