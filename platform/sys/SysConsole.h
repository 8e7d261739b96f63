#pragma once
// The process console: where log and console text is echoed. Like a windowed program, the game has
// none until it asks for one (the dedicated server does); until then writes go nowhere.

void sys_ConsoleOpen();
void sys_ConsoleClose();
bool sys_ConsoleIsOpen();
// Writes the text as it is to the console (standard output) when one is open.
void sys_ConsoleWrite(const char* text);
