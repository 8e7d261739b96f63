#pragma once
// The owning list under TaskList and TimerList. Callbacks may add and remove entries, the one
// stepped and its neighbours included: while the list is walked a removed entry only leaves its
// node empty, swept when the outermost walk is over, and an entry removed during its own step is
// deleted when that step returns. T has an Update(float), a public m_bDone and private
// m_iStepping and m_bRemoved (befriending this template).
#include <cstdint>
#include <new>

template <class T>
class SteppedList
{
public:
    SteppedList() = default;
    SteppedList(const SteppedList&) = delete;
    SteppedList& operator=(const SteppedList&) = delete;
    // Owners empty the list in their own destructor, so that last calls still see the owner whole.
    ~SteppedList() { RemoveAll(); }

    // Appends entry (taking it over); false, with the list unchanged and entry still the caller's,
    // when no node can be allocated.
    bool Append(T* entry)
    {
        Node* node = new (std::nothrow) Node{entry, nullptr};
        if (!node)
            return false;
        if (m_pTail)
            m_pTail->next = node;
        else
            m_pHead = node;
        m_pTail = node;
        ++m_iNodeCount;
        ++m_iLiveCount;
        return true;
    }

    // Steps by dt every entry that wanted(entry) lets through; entries done since the last walk go.
    // The next node is taken before an entry steps, so that an entry appended behind the last one
    // during its step first runs in the next walk. Nodes stay until the walk is over, so the one
    // taken is still there when the step returns.
    template <class Wanted>
    void Step(float dt, Wanted&& wanted)
    {
        ++m_iWalkDepth;
        Node* next = nullptr;
        for (Node* node = m_pHead; node; node = next)
        {
            next = node->next;
            T* entry = node->entry;
            if (!entry)
                continue;
            if (entry->m_bDone)
            {
                RemoveEntry(entry);
                continue;
            }
            if (!wanted(static_cast<const T*>(entry)))
                continue;
            ++entry->m_iStepping;
            entry->Update(dt);
            if (--entry->m_iStepping == 0 && entry->m_bRemoved)
                delete entry;
        }
        if (--m_iWalkDepth == 0)
            Sweep();
    }

    bool Contains(const T* entry) const { return FindNode(entry) != nullptr; }

    // The first live entry that matches, null when none does.
    template <class Match>
    T* FindIf(Match&& match) const
    {
        for (Node* node = m_pHead; node; node = node->next)
        {
            if (node->entry && match(static_cast<const T*>(node->entry)))
                return node->entry;
        }
        return nullptr;
    }

    // Nothing for an entry that is not in this list.
    void RemoveEntry(T* entry)
    {
        Node* node = FindNode(entry);
        if (!node)
            return;
        // Out of the list before its destructor runs, so that any last call sees the list without it.
        node->entry = nullptr;
        --m_iLiveCount;
        if (m_iWalkDepth == 0)
            Sweep();
        if (entry->m_iStepping > 0)
            entry->m_bRemoved = true;
        else
            delete entry;
    }

    void RemoveAll()
    {
        // A last call may add entries; they go too. The nodes stay until the walk is over.
        ++m_iWalkDepth;
        for (Node* node = m_pHead; node; node = node->next)
        {
            if (node->entry)
                RemoveEntry(node->entry);
        }
        if (--m_iWalkDepth == 0)
            Sweep();
    }

    int32_t Count() const { return m_iLiveCount; }

private:
    struct Node
    {
        T* entry;  // null once removed while the list was being walked
        Node* next;
    };

    Node* FindNode(const T* entry) const
    {
        if (!entry)
            return nullptr;
        for (Node* node = m_pHead; node; node = node->next)
        {
            if (node->entry == entry)
                return node;
        }
        return nullptr;
    }

    void Sweep()
    {
        Node* previous = nullptr;
        for (Node* node = m_pHead; node;)
        {
            Node* next = node->next;
            if (node->entry)
            {
                previous = node;
            }
            else
            {
                if (previous)
                    previous->next = next;
                else
                    m_pHead = next;
                if (m_pTail == node)
                    m_pTail = previous;
                delete node;
                --m_iNodeCount;
            }
            node = next;
        }
    }

    int32_t m_iLiveCount = 0;
    int32_t m_iNodeCount = 0;
    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    int32_t m_iWalkDepth = 0;
};
