#pragma once
// Puts a value into a global for one test's length and gives the old one back when it goes, also
// when an assertion ends the test early. Test doubles stand in for a module this way:
//     FakeHud hud;
//     ScopedGlobal<THud*> useHud(g_pHud, &hud);
#include <utility>

template <typename T>
class ScopedGlobal
{
public:
    ScopedGlobal(T& global, T value) : m_Global(global), m_Saved(std::move(global))
    {
        m_Global = std::move(value);
    }
    // Keeps the global as it is and restores it at the end: for a test that changes it on its way.
    explicit ScopedGlobal(T& global) : m_Global(global), m_Saved(global) {}
    ~ScopedGlobal() { m_Global = std::move(m_Saved); }

    ScopedGlobal(const ScopedGlobal&) = delete;
    ScopedGlobal& operator=(const ScopedGlobal&) = delete;

private:
    T& m_Global;
    T m_Saved;
};

template <typename T, typename V>
ScopedGlobal(T&, V) -> ScopedGlobal<T>;
