/*
 * Turns terminal input bytes into key codes and checks the result twice: on SysTermDecoder alone,
 * and through the sys_TerminalInput calls reading from a pipe. One table of inputs and expected
 * codes serves both routes, so a new row is tested on each. The fixture opens the input on the
 * pipe's read end before a test and closes it before the descriptors go, since the input is shared
 * by the whole process. The remaining tests cover what a table cannot: sequences held between
 * reads, little room and a bad descriptor.
 */
#include "platform/sys/SysTerminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

struct TermCase
{
    const char* what;
    std::string in;
    Bytes out;
};

// An arrow becomes two bytes, 224 and then its code, so three bytes in give two out. Each row must
// finish its sequence, because Decode does not flush what the decoder still holds.
const TermCase kCases[] = {
    {"plain text", "ab1", {'a', 'b', '1'}},
    {"DEL is Backspace", "\x7f", {8}},
    {"up", "\x1b[A", {224, 72}},
    {"down", "\x1b[B", {224, 80}},
    {"right", "\x1b[C", {224, 77}},
    {"left", "\x1b[D", {224, 75}},
    {"control keys pass", "\t\r\n`\b", {9, 13, 10, 96, 8}},
    {"arrows between text", "x\x1b[Ay", {'x', 224, 72, 'y'}},
    {"unknown sequence dropped", "\x1b[Zq", {'q'}},
    {"ESC then a letter", "\x1bq", {27, 'q'}},
    {"ESC ESC [ A", "\x1b\x1b[A", {27, 224, 72}},
    {"a sequence with parameters is dropped whole", "\x1b[3~x", {'x'}},
    {"an arrow with modifiers is the arrow", "\x1b[1;5A", {224, 72}},
    {"a control byte cuts a sequence short", "\x1b[12\r", {13}},
    {"ESC inside a sequence starts another", "\x1b[1\x1b[B", {224, 80}},
};

Bytes Decode(const std::string& in)
{
    SysTermDecoder d;
    Bytes out;
    for (char c : in)
    {
        uint8_t keys[3];
        // Feed says how many keys it wrote, and only those are copied; the rest of the array is
        // unset. One byte can give more than one key: in "\x1bq" the ESC is held, and 'q' then
        // gives 27 and 'q'.
        const int32_t n = d.Feed(uint8_t(c), keys);
        out.insert(out.end(), keys, keys + n);
    }
    return out;
}

TEST(SysTerminal, DecoderTable)
{
    for (const TermCase& c : kCases)
        EXPECT_EQ(Decode(c.in), c.out) << c.what;
}

TEST(SysTerminal, DecoderHoldsAnUnfinishedSequence)
{
    SysTermDecoder d;
    uint8_t keys[3];
    EXPECT_EQ(d.Feed(27, keys), 0);
    EXPECT_EQ(d.Feed('[', keys), 0);
    uint8_t held[2];
    EXPECT_EQ(d.Flush(held), 2);
    EXPECT_EQ(held[0], 27);
    EXPECT_EQ(held[1], '[');
    EXPECT_EQ(d.Flush(held), 0);
    EXPECT_EQ(d.Feed('A', keys),
              1); // the sequence was given up: 'A' is plain again
    EXPECT_EQ(keys[0], 'A');
}

class TerminalPipe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_TRUE(sys_TerminalInputOpen(fds[0]));
    }
    void TearDown() override
    {
        sys_TerminalInputClose();
        close(fds[0]);
        close(fds[1]);
    }
    void Write(const std::string& s) { ASSERT_EQ(write(fds[1], s.data(), s.size()), ssize_t(s.size())); }
    Bytes Read(int32_t max = 128)
    {
        // Eight marker bytes follow the room given: with max 5 the buffer has 13 bytes, and bytes
        // 5 to 12 must still be 0xEE after the read.
        Bytes out(size_t(max) + 8, 0xEE);
        const int32_t n = sys_TerminalInputRead(out.data(), max);
        EXPECT_LE(n, max);
        for (size_t i = size_t(max); i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xEE) << "written past the room given";
        out.resize(size_t(n));
        return out;
    }
    int fds[2] = {-1, -1};
};

TEST_F(TerminalPipe, ReadsTranslatedKeysWithoutWaiting)
{
    EXPECT_TRUE(Read().empty()); // nothing pending: returns at once
    for (const TermCase& c : kCases)
    {
        Write(c.in);
        EXPECT_EQ(Read(), c.out) << c.what;
    }
}

TEST_F(TerminalPipe, SequenceSplitAcrossReadsAndLoneEscape)
{
    Write("\x1b[");
    EXPECT_TRUE(Read().empty());
    Write("B");
    EXPECT_EQ(Read(), (Bytes{224, 80}));
    Write("\x1b");
    EXPECT_TRUE(Read().empty());
    // A lone ESC could be the start of an arrow, so the first read holds it back; the second finds
    // nothing new behind it and gives it out as a key.
    EXPECT_EQ(Read(), (Bytes{27}));
}

TEST_F(TerminalPipe, SmallRoomNeverOverflows)
{
    std::string many;
    // Fifty arrows are 150 bytes in and 100 out. The room of 5 is odd, so two-byte keys do not fit
    // it evenly, yet the joined parts must still be whole pairs.
    for (int i = 0; i < 50; ++i)
        many += "\x1b[A";
    Write(many);
    Bytes all;
    // The count of rounds ends the loop even if the reads stop giving anything.
    for (int i = 0; i < 100 && all.size() < 100; ++i)
    {
        const Bytes part = Read(5);
        all.insert(all.end(), part.begin(), part.end());
    }
    ASSERT_EQ(all.size(), 100u);
    for (size_t i = 0; i < all.size(); i += 2)
    {
        EXPECT_EQ(all[i], 224);
        EXPECT_EQ(all[i + 1], 72);
    }
}

TEST(SysTerminal, BadDescriptorIsRefused)
{
    EXPECT_FALSE(sys_TerminalInputOpen(-1));
    EXPECT_FALSE(sys_TerminalInputIsOpen());
    uint8_t out[4];
    EXPECT_EQ(sys_TerminalInputRead(out, 4), 0);
}
} // namespace
