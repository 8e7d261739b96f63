#pragma once
// Singly linked list of pointers with count, head and tail. The list owns its nodes, never the items.
#include <cstdint>

struct TPtrListNode
{
    void* pItem;
    TPtrListNode* pNext;
};

class TPtrList
{
public:
    TPtrList() noexcept : m_iCount(0), m_pHead(nullptr), m_pTail(nullptr) {}
    TPtrList(const TPtrList&) = delete;
    TPtrList& operator=(const TPtrList&) = delete;
    TPtrList(TPtrList&& other) noexcept;
    TPtrList& operator=(TPtrList&& other) noexcept;
    ~TPtrList() { Clear(); }

    // Adds a node {item, null} at the tail.
    void Append(void* item);
    // Adds a node for the item directly after node, or at the head when node is null.
    void InsertAfter(TPtrListNode* node, void* item);
    // Frees every node (not the items); count, head and tail become zero.
    void Clear() noexcept;

    // Unlinks and frees the first node that holds the item; false when no node holds it.
    bool Remove(const void* item) noexcept;
    // Unlinks and frees node, whose predecessor is prev (null when node is the head). For callers that
    // found the node while walking the list themselves.
    void Unlink(TPtrListNode* prev, TPtrListNode* node) noexcept;

    bool Contains(const void* item) const noexcept;
    int32_t Count() const noexcept { return m_iCount; }
    bool IsEmpty() const noexcept { return m_pHead == nullptr; }
    TPtrListNode* Head() const noexcept { return m_pHead; }
    TPtrListNode* Tail() const noexcept { return m_pTail; }

    // Range-for over the items, as void*.
    class Iterator
    {
    public:
        explicit Iterator(TPtrListNode* node) noexcept : m_pNode(node) {}
        void* operator*() const noexcept { return m_pNode->pItem; }
        Iterator& operator++() noexcept
        {
            m_pNode = m_pNode->pNext;
            return *this;
        }
        bool operator!=(const Iterator& other) const noexcept { return m_pNode != other.m_pNode; }

    private:
        TPtrListNode* m_pNode;
    };
    Iterator begin() const noexcept { return Iterator(m_pHead); }
    Iterator end() const noexcept { return Iterator(nullptr); }

    int32_t m_iCount;
    TPtrListNode* m_pHead;
    TPtrListNode* m_pTail;
};
