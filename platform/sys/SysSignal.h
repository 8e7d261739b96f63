#pragma once
// The program's quit request from outside: SIGTERM and SIGINT set it (from the signal handler, so only
// an atomic flag is touched there), and the event pump and the dialog loops take it as the quit
// message. Also the "press a key" wait of text shown before the program ends.
#include <cstdint>

// Installs the handlers of SIGTERM and SIGINT (idempotent); sys_RemoveQuitSignals puts back the
// handlers that were there before.
void sys_InstallQuitSignals();
void sys_RemoveQuitSignals();
bool sys_QuitSignalsInstalled();

// True once a quit signal arrived (or sys_RequestQuit ran); stays set until taken or cleared.
bool sys_QuitSignalled();
// Answers whether a request was pending and clears it: the pump turns it into one quit message.
bool sys_TakeQuitSignal();
void sys_ClearQuitSignal();
// What the handler does, for code and tests that ask for the quit as a signal would.
void sys_RequestQuit();
// The number of the last quit signal that arrived, 0 for none or a request made in code.
int32_t sys_LastQuitSignal();

// True when the descriptor is a terminal.
bool sys_IsTerminal(int fd);
// Waits for one key on standard input when it is a terminal; returns at once otherwise (a pipe, a file,
// a test run), so that an unattended run never hangs on a prompt. True when it waited.
bool sys_WaitForKeyOnTerminal();
