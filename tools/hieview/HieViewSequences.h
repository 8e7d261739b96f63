#pragma once
// The viewer's animated textures: the demo block's sequence list over the block and the sign's board,
// stepped with each frame's time as the game's tick steps the level's list, and the board drawn.
#include <memory>

class TAnimSequenceList;
class THierarchy;

class THieViewSequences
{
public:
    // Loads the board through the hierarchy cache and the list over the block and the board. Needs
    // the asset manager on the game folder and the renderer.
    explicit THieViewSequences(THierarchy* city);
    // The list first, which gives the board its own texture back, then the board.
    ~THieViewSequences();
    THieViewSequences(const THieViewSequences&) = delete;
    THieViewSequences& operator=(const THieViewSequences&) = delete;

    // Steps the list by the time since the last call (t in seconds since the start).
    void Advance(double t);
    // Draws the board with the world matrix at identity (it is made in world coordinates).
    void Draw();

    TAnimSequenceList& List() { return *m_pList; }
    THierarchy* Board() { return m_pBoard; }

private:
    THierarchy* m_pBoard = nullptr;
    std::unique_ptr<TAnimSequenceList> m_pList;
    double m_LastTime = 0.0;
};
