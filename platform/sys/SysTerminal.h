#pragma once
// Raw, non-blocking key input from a terminal. The bytes read are translated into the key stream of a text console: DEL
// (127) becomes Backspace (8) and the arrows' escape sequences ESC [ A/B/C/D become an enhanced-key prefix 224 followed
// by the scan code (72 up, 80 down, 77 right, 75 left), with or without modifier parameters; other escape sequences
// are dropped whole.
#include <cstdint>

// Takes the descriptor for key input: non-blocking, and, when it is a terminal, raw (no line buffering, no echo) until
// sys_TerminalInputClose restores it. False when the descriptor is bad.
bool sys_TerminalInputOpen(int fd);
void sys_TerminalInputClose();
bool sys_TerminalInputIsOpen();
// Up to max translated bytes of what is pending (nothing when max is below 3, the most one byte can give); never waits.
// An escape sequence cut by the end of a read is finished by the next; a lone ESC is given when nothing follows it by
// the next read.
int32_t sys_TerminalInputRead(uint8_t* out, int32_t max);

// The translation alone, one input byte at a time: writes 0 to 2 bytes to out and returns how many. The state carries a
// sequence that is not finished yet.
struct SysTermDecoder
{
    uint8_t pending[2] = {};
    int32_t pendingCount = 0;
    int32_t Feed(uint8_t byte, uint8_t out[3]);
    // Gives what is held back (a lone ESC, or ESC [) as it is; returns how many bytes.
    int32_t Flush(uint8_t out[2]);
};
