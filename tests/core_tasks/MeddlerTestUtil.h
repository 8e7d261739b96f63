#pragma once
// What the task and timer tests' meddling callbacks do to the list they are stepped by.
template <class List, class Entry>
struct Meddler
{
    List* list = nullptr;
    Entry* victim = nullptr;
    bool removeSelf = false;
    bool addOne = false;
    int calls = 0;

    // One call: removes the victim, adds one entry through addOther, then removes self, as asked.
    template <class AddOther>
    void Meddle(Entry* self, AddOther addOther)
    {
        ++calls;
        if (victim)
        {
            list->Remove(victim);
            victim = nullptr;
        }
        if (addOne)
        {
            addOne = false;
            addOther(*list);
        }
        if (removeSelf)
            list->Remove(self);
    }
};
