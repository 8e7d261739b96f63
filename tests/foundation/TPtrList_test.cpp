/*
 * Checks TPtrList, a singly linked list of untyped pointers with a head, a tail and a count. The
 * tests change a list through its methods and then pass it to Items, which walks the nodes and
 * compares tail and count with what it finds. Most removal checks append or inspect again
 * afterwards, since a stale tail shows only then. The list stores addresses and leaves the items
 * themselves alone.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "library/foundation/TPtrList.h"

namespace
{

class TPtrListTest : public ::testing::Test
{
protected:
    int a = 1, b = 2, c = 3, d = 4;

    // Walks the nodes by hand so that the links themselves are checked, not just the count.
    static std::vector<void*> Items(const TPtrList& list)
    {
        std::vector<void*> out;
        const TPtrListNode* last = nullptr;
        for (const TPtrListNode* n = list.m_pHead; n; n = n->pNext)
        {
            out.push_back(n->pItem);
            last = n;
        }
        // For an empty list last is still null, so this also requires a null tail.
        EXPECT_EQ(last, list.m_pTail) << "tail is not the last node";
        EXPECT_EQ(int32_t(out.size()), list.m_iCount) << "count does not match the nodes";
        if (list.m_pTail)
        {
            EXPECT_EQ(list.m_pTail->pNext, nullptr);
        }
        return out;
    }
};

TEST_F(TPtrListTest, NewListAndAppend)
{
    TPtrList list;
    EXPECT_EQ(list.m_iCount, 0);
    EXPECT_EQ(list.m_pHead, nullptr);
    EXPECT_EQ(list.m_pTail, nullptr);
    EXPECT_TRUE(list.IsEmpty());

    list.Append(&a);
    EXPECT_EQ(list.m_pHead, list.m_pTail);
    list.Append(&b);
    list.Append(nullptr);  // a null item is an item like any other
    list.Append(&b);       // and so is a repeated one
    EXPECT_EQ(Items(list), (std::vector<void*>{&a, &b, nullptr, &b}));

    std::vector<void*> seen;
    for (void* item : list)
        seen.push_back(item);
    // Iterating the list yields the stored pointers, not the nodes, and has to agree with the walk
    // by hand.
    EXPECT_EQ(seen, Items(list));
}

TEST_F(TPtrListTest, RemoveUnlinksAtEveryPosition)
{
    int* const abc[3] = {&a, &b, &c};
    struct Case
    {
        const char* name;
        int removed;
        // Indexes into abc, in the order the items should keep.
        std::vector<int> remaining;
    };
    const Case cases[] = {
        {"head", 0, {1, 2}},
        {"middle", 1, {0, 2}},
        {"tail", 2, {0, 1}},
    };
    for (const Case& k : cases)
    {
        TPtrList list;
        for (int* item : abc)
            list.Append(item);
        EXPECT_TRUE(list.Remove(abc[k.removed])) << k.name;
        std::vector<void*> expected;
        for (int i : k.remaining)
            expected.push_back(abc[i]);
        EXPECT_EQ(Items(list), expected) << k.name;
        // Appending after the removal must link from the right tail.
        list.Append(&d);
        expected.push_back(&d);
        EXPECT_EQ(Items(list), expected) << k.name;
        EXPECT_FALSE(list.Contains(abc[k.removed])) << k.name;
    }
}

TEST_F(TPtrListTest, RemoveOnlyNodeMissingItemAndFirstOfDuplicates)
{
    TPtrList list;
    list.Append(&a);
    // A missing item gives false and leaves the list as it was.
    EXPECT_FALSE(list.Remove(&b));
    EXPECT_EQ(Items(list), (std::vector<void*>{&a}));
    EXPECT_TRUE(list.Remove(&a));
    // With its only node gone, the list must clear both ends; a tail left behind would point to a
    // removed node.
    EXPECT_EQ(list.m_pHead, nullptr);
    EXPECT_EQ(list.m_pTail, nullptr);
    EXPECT_EQ(list.m_iCount, 0);
    EXPECT_FALSE(list.Remove(&a));

    list.Append(&a);
    list.Append(&b);
    list.Append(&a);
    // From a, b, a the first match goes, leaving b, a; removing the last match would leave a, b.
    EXPECT_TRUE(list.Remove(&a));
    EXPECT_EQ(Items(list), (std::vector<void*>{&b, &a}));
}

TEST_F(TPtrListTest, UnlinkWithAKnownPredecessor)
{
    TPtrList list;
    list.Append(&a);
    list.Append(&b);
    list.Append(&c);
    // This node stays valid through the next two calls because only nodes after it are unlinked.
    TPtrListNode* first = list.m_pHead;
    // Unlink takes the predecessor first and then the node to remove, so no search from the head
    // is needed.
    list.Unlink(first, first->pNext);  // b
    EXPECT_EQ(Items(list), (std::vector<void*>{&a, &c}));
    list.Unlink(first, list.m_pTail);  // c: a becomes the tail
    EXPECT_EQ(Items(list), (std::vector<void*>{&a}));
    // The head has no predecessor, so null is passed for it.
    list.Unlink(nullptr, list.m_pHead);
    EXPECT_EQ(Items(list), std::vector<void*>{});
}

TEST_F(TPtrListTest, ClearFreesNodesButNotItems)
{
    TPtrList list;
    for (int i = 0; i < 100; ++i)
        list.Append(&a);
    list.Clear();
    EXPECT_EQ(Items(list), std::vector<void*>{});
    // The nodes all pointed to a, whose value must be untouched.
    EXPECT_EQ(a, 1);
    // A cleared list must accept items again, which needs head and tail reset.
    list.Append(&b);
    EXPECT_EQ(Items(list), (std::vector<void*>{&b}));

    TPtrList moved(std::move(list));
    EXPECT_EQ(Items(moved), (std::vector<void*>{&b}));
    EXPECT_EQ(Items(list), std::vector<void*>{});  // NOLINT: checking the moved-from state
    // Assigning an empty list must replace the node that moved still holds.
    moved = TPtrList();
    EXPECT_EQ(Items(moved), std::vector<void*>{});
}

}  // namespace
