/*
 * Checks the bytes MemorySerializer writes, and what it does when a read, skip or seek asks for
 * more than it holds. A round trip fills a serializer in MODE_WRITE, hands its GetData and GetSize
 * to a second one in MODE_READ through SetBuffer, and compares the values. Other tests set out the
 * bytes by hand, so the reader is checked without leaning on the writer. No state passes from one
 * test to the next.
 */
#include "gamedata/Serializer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<uint8_t> Bytes(const MemorySerializer& s)
{
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetSize());
}
} // namespace

TEST(Serializer, WritesTheEncodingFieldByField)
{
    MemorySerializer s(Serializer::MODE_WRITE);
    EXPECT_FALSE(s.IsReading());
    // A string is a four-byte length, low byte first, then its characters with no terminator, so
    // "abc" takes 7 bytes.
    ASSERT_TRUE(s.WriteString("abc"));
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 'c'}));

    MemorySerializer w(Serializer::MODE_WRITE);
    // 2165 is 0x0875; its two bytes differ, so a swapped byte order would show.
    const uint16_t v = 2165;
    ASSERT_TRUE(w.WriteUInt16(&v));
    EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{0x75, 0x08}));

    MemorySerializer e(Serializer::MODE_WRITE);
    ASSERT_TRUE(e.WriteString(""));
    EXPECT_EQ(Bytes(e), (std::vector<uint8_t>{0, 0, 0, 0}));
    // A null source or a count of 0 writes nothing and returns 0, so the size stays at the empty
    // string's four length bytes.
    EXPECT_EQ(e.WriteBytes(nullptr, 3), 0);
    EXPECT_EQ(e.WriteBytes("x", 0), 0);
    EXPECT_EQ(e.GetSize(), 4);
}

TEST(Serializer, ReadsBackEveryKindInOrder)
{
    MemorySerializer w(Serializer::MODE_WRITE);
    const int32_t i = -123456;
    const uint32_t u = 0xDEADBEEF;
    const int16_t h = -2;
    const float f = 1.5f;
    const uint8_t b = 0xA5;
    // The stream holds no names or type marks, so the reads below must follow this same order.
    ASSERT_TRUE(w.WriteInt32(&i) && w.WriteUInt32(&u) && w.WriteInt16(&h) && w.WriteFloat(&f) &&
                w.WriteByte(&b) && w.WriteString("") && w.WriteString("name"));

    MemorySerializer r(Serializer::MODE_READ);
    r.SetBuffer(w.GetData(), w.GetSize());
    EXPECT_TRUE(r.IsReading());
    int32_t ri = 0;
    uint32_t ru = 0;
    int16_t rh = 0;
    float rf = 0;
    uint8_t rb = 0;
    // Starts as "zz" so the test passes only if reading an empty string stores a terminator.
    char empty[4] = "zz";
    char name[8] = {};
    ASSERT_TRUE(r.ReadInt32(&ri) && r.ReadUInt32(&ru) && r.ReadInt16(&rh) && r.ReadFloat(&rf) && r.ReadByte(&rb));
    ASSERT_TRUE(r.ReadString(empty, sizeof empty));
    ASSERT_TRUE(r.ReadString(name, sizeof name));
    EXPECT_EQ(ri, i);
    EXPECT_EQ(ru, u);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(rf, f);
    EXPECT_EQ(rb, b);
    EXPECT_STREQ(empty, "");
    EXPECT_STREQ(name, "name");
    EXPECT_EQ(r.GetPosition(), r.GetSize());
}

TEST(Serializer, ShortReadsFailAndKeepThePosition)
{
    const uint8_t three[] = {1, 2, 3};
    MemorySerializer r(Serializer::MODE_READ);
    r.SetBuffer(three, 3);
    // 77 is a marker: a failed read must leave the caller's variable as it was.
    int32_t v = 77;
    EXPECT_FALSE(r.ReadInt32(&v));
    EXPECT_EQ(v, 77);
    EXPECT_EQ(r.GetPosition(), 0);
    // A skip is all or nothing. Had the refused 4 moved the position at all, the skip of 3 to the
    // very end would fail.
    EXPECT_FALSE(r.Skip(4));
    EXPECT_TRUE(r.Skip(3));
    EXPECT_EQ(r.GetPosition(), 3);

    MemorySerializer empty(Serializer::MODE_READ);
    empty.SetBuffer(nullptr, 0);
    EXPECT_EQ(empty.CurrentPointer(), nullptr);
    // With a null buffer even a skip of zero bytes is refused.
    EXPECT_FALSE(empty.Skip(0));
}

TEST(Serializer, SectionsAreNotStored)
{
    MemorySerializer s(Serializer::MODE_WRITE);
    EXPECT_FALSE(s.BeginSection("Player"));
    EXPECT_FALSE(s.EndSection());
    EXPECT_EQ(s.GetSize(), 0);
}

// A string must leave room for its terminator in the caller's buffer; a longer one (or a length the
// stream does not hold) is refused whole.
TEST(Serializer, ReadStringHonoursTheBufferSize)
{
    struct Case
    {
        int32_t length;
        int32_t declared;  // the length field written; -1 writes the text's own
        bool fits;
    };
    // Against the 1024-byte buffer, 1023 characters and the terminator just fit, while 1024 leave
    // no room for it. The last two cases have plenty of room but a bad length: 11 with only 10
    // bytes behind it, and a negative one.
    const Case cases[] = {{1023, -1, true}, {1024, -1, false}, {0, -1, true}, {10, 11, false}, {0, -5, false}};
    for (const Case& c : cases)
    {
        MemorySerializer w(Serializer::MODE_WRITE);
        const int32_t n = c.declared == -1 ? c.length : c.declared;
        ASSERT_TRUE(w.WriteInt32(&n));
        const std::string text(size_t(c.length), 'q');
        if (c.length)
        {
            ASSERT_EQ(w.WriteBytes(text.data(), c.length), c.length);
        }
        MemorySerializer r(Serializer::MODE_READ);
        r.SetBuffer(w.GetData(), w.GetSize());
        // The filler differs from the text's 'q', so the first byte tells whether a refused read
        // touched the buffer.
        std::vector<char> buffer(1024, 'x');
        EXPECT_EQ(r.ReadString(buffer.data(), int32_t(buffer.size())), c.fits) << c.length << " " << c.declared;
        if (c.fits)
        {
            EXPECT_EQ(std::string(buffer.data()), text);
            EXPECT_EQ(r.GetPosition(), r.GetSize());
        }
        else
        {
            // A refusal also gives back the four length bytes, so the position is where it was
            // before the call.
            EXPECT_EQ(r.GetPosition(), 0);
            EXPECT_EQ(buffer[0], 'x');
        }
    }
    MemorySerializer r(Serializer::MODE_READ);
    EXPECT_FALSE(r.ReadString(nullptr, 10));
}

TEST(Serializer, ManySmallWritesKeepEveryByteAcrossGrowth)
{
    // Enough writes to move the block several times; every byte must survive each move.
    MemorySerializer out(Serializer::MODE_WRITE);
    for (uint32_t i = 0; i < 5000; ++i)
    {
        // Each record is five bytes, the counter and then its low byte again, which wraps at 256.
        const uint8_t b = uint8_t(i);
        ASSERT_TRUE(out.WriteUInt32(&i));
        ASSERT_TRUE(out.WriteByte(&b));
    }
    ASSERT_EQ(out.GetSize(), 5000 * 5);
    for (uint32_t i = 0; i < 5000; ++i)
    {
        const uint8_t* at = out.GetData() + size_t(i) * 5;
        // Putting the value together by shifts checks the stored order on any host. Record 300
        // starts at offset 1500 and holds 44, 1, 0, 0, 44.
        ASSERT_EQ(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24, i);
        ASSERT_EQ(at[4], uint8_t(i));
    }
}

TEST(Serializer, SeekStartsASecondPassOverTheSameBytes)
{
    MemorySerializer in(Serializer::MODE_READ);
    const uint8_t bytes[] = {7, 0, 0, 0, 9, 0, 0, 0};
    in.SetBuffer(bytes, 8);
    int32_t a = 0, b = 0;
    ASSERT_TRUE(in.ReadInt32(&a) && in.ReadInt32(&b));
    EXPECT_FALSE(in.ReadInt32(&a));
    // One past the 8 bytes held, and below it one before the start: both are refused.
    EXPECT_FALSE(in.Seek(9));
    EXPECT_FALSE(in.Seek(-1));
    ASSERT_TRUE(in.Seek(4));
    ASSERT_TRUE(in.ReadInt32(&a));
    EXPECT_EQ(a, 9);
    ASSERT_TRUE(in.Seek(0));
    ASSERT_TRUE(in.ReadInt32(&a));
    EXPECT_EQ(a, 7);
}
