#pragma once
// Message boxes of the system layer. The box types and answers keep the values the game's callers
// pass and test for, so that code written against them carries over unchanged.
#include <cstdint>

// Button sets (low four bits of the type).
constexpr uint32_t SYS_MB_OK = 0x0;
constexpr uint32_t SYS_MB_OKCANCEL = 0x1;
constexpr uint32_t SYS_MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t SYS_MB_YESNOCANCEL = 0x3;
constexpr uint32_t SYS_MB_YESNO = 0x4;
constexpr uint32_t SYS_MB_RETRYCANCEL = 0x5;
// Icons.
constexpr uint32_t SYS_MB_ICONERROR = 0x10;
constexpr uint32_t SYS_MB_ICONQUESTION = 0x20;
constexpr uint32_t SYS_MB_ICONWARNING = 0x30;
constexpr uint32_t SYS_MB_ICONINFORMATION = 0x40;
// Which button is the default one (first, second, third).
constexpr uint32_t SYS_MB_DEFBUTTON1 = 0x000;
constexpr uint32_t SYS_MB_DEFBUTTON2 = 0x100;
constexpr uint32_t SYS_MB_DEFBUTTON3 = 0x200;
constexpr uint32_t SYS_MB_TOPMOST = 0x40000;

// Answers.
constexpr int SYS_IDOK = 1;
constexpr int SYS_IDCANCEL = 2;
constexpr int SYS_IDABORT = 3;
constexpr int SYS_IDRETRY = 4;
constexpr int SYS_IDIGNORE = 5;
constexpr int SYS_IDYES = 6;
constexpr int SYS_IDNO = 7;

// A real box shown by a window layer; returns the answer. Installed by the window layer once it
// exists; with none installed every box answers its default at once.
using SysMessageBoxHandler = int (*)(const char* text, const char* caption, uint32_t type);

void sys_SetMessageBoxHandler(SysMessageBoxHandler handler);

// The answer of the default button of a box of this type.
int sys_MessageBoxDefaultAnswer(uint32_t type);

// True when no box may be shown: no display, running under CI, or an offscreen/dummy video driver.
bool sys_IsHeadless();

// Shows a box through the installed handler, or answers the default when headless or when no
// handler is installed. Never blocks in a headless run.
int sys_MessageBox(const char* text, const char* caption, uint32_t type);
