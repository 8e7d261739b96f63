/*
 * Keeps a singly linked chain of nodes in step with its head, tail and count. Append and
 * InsertAfter allocate nodes, Clear and Unlink free them, and the items are left alone. Remove
 * finds a node together with its predecessor and lets Unlink take it out.
 */
#include "library/foundation/TPtrList.h"

#include <new>

#include "library/foundation/dbg.h"

TPtrList::TPtrList(TPtrList&& other) noexcept : m_iCount(other.m_iCount), m_pHead(other.m_pHead), m_pTail(other.m_pTail)
{
    // The source must end up empty, or both destructors would free the same nodes.
    other.m_iCount = 0;
    other.m_pHead = nullptr;
    other.m_pTail = nullptr;
}

TPtrList& TPtrList::operator=(TPtrList&& other) noexcept
{
    if (this != &other)
    {
        Clear();
        m_iCount = other.m_iCount;
        m_pHead = other.m_pHead;
        m_pTail = other.m_pTail;
        other.m_iCount = 0;
        other.m_pHead = nullptr;
        other.m_pTail = nullptr;
    }
    return *this;
}

void TPtrList::Append(void* item)
{
    TPtrListNode* node = new (std::nothrow) TPtrListNode{item, nullptr};
    if (!node)
        dbg_OutOfMemory(long(sizeof(TPtrListNode)));
    if (m_pTail)
        m_pTail->pNext = node;
    else
        m_pHead = node;
    m_pTail = node;
    ++m_iCount;
}

void TPtrList::Clear() noexcept
{
    TPtrListNode* node = m_pHead;
    while (node)
    {
        // The link has to be read before the delete frees the node that holds it.
        TPtrListNode* next = node->pNext;
        delete node;
        node = next;
    }
    m_iCount = 0;
    m_pHead = nullptr;
    m_pTail = nullptr;
}

void TPtrList::Unlink(TPtrListNode* prev, TPtrListNode* node) noexcept
{
    if (prev)
        prev->pNext = node->pNext;
    else
        m_pHead = node->pNext;
    // Taking out the last node moves the tail back; for a single node prev is null, so head and
    // tail both become null.
    if (m_pTail == node)
        m_pTail = prev;
    delete node;
    --m_iCount;
}

bool TPtrList::Remove(const void* item) noexcept
{
    TPtrListNode* prev = nullptr;
    for (TPtrListNode* node = m_pHead; node; prev = node, node = node->pNext)
    {
        if (node->pItem == item)
        {
            Unlink(prev, node);
            return true;
        }
    }
    return false;
}

bool TPtrList::Contains(const void* item) const noexcept
{
    for (const TPtrListNode* node = m_pHead; node; node = node->pNext)
    {
        if (node->pItem == item)
            return true;
    }
    return false;
}

void TPtrList::InsertAfter(TPtrListNode* node, void* item)
{
    TPtrListNode* n = new (std::nothrow) TPtrListNode{item, node ? node->pNext : m_pHead};
    if (!n)
        dbg_OutOfMemory(long(sizeof(TPtrListNode)));
    if (node)
        node->pNext = n;
    else
        m_pHead = n;
    // In an empty list a null node equals the null tail, so the first node becomes the tail as
    // well.
    if (m_pTail == node)
        m_pTail = n;
    ++m_iCount;
}
