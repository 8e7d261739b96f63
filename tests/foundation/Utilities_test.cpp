/*
 * Tests three small helpers that do not depend on one another: a table that interpolates between
 * sorted points, a splitter that hands out fields one call at a time, and a stack of saved
 * floating-point control words. The table and splitter tests build their own objects. The control
 * word and its stack are shared by the running code, so those tests note the starting state and
 * put it back at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/foundation/TLinearTable.h"
#include "library/foundation/TStrSplit.h"
#include "library/foundation/dbg.h"
#include "library/foundation/fpu.h"

namespace
{

TEST(TLinearTable, InterpolatesAndClamps)
{
    TLinearTable t(4);
    EXPECT_EQ(t.Evaluate(3.0f), 0.0f) << "empty table";
    t.Insert(10.0f, 100.0f);
    EXPECT_EQ(t.Evaluate(-5.0f), 100.0f) << "one point: its value everywhere";
    t.Insert(0.0f, 0.0f);
    struct Case
    {
        float x, y;
    };
    // With the points (0, 0) and (10, 100), 2.5 lies a quarter of the way and gives 25. Outside
    // the points the nearest end value holds, so -3 gives 0 and 12 gives 100.
    const Case cases[] = {{5.0f, 50.0f}, {-3.0f, 0.0f}, {12.0f, 100.0f}, {0.0f, 0.0f}, {10.0f, 100.0f}, {2.5f, 25.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(t.Evaluate(c.x), c.y) << c.x;

    t.Insert(5.0f, 20.0f); // sorted in between
    EXPECT_FLOAT_EQ(t.Evaluate(2.5f), 10.0f);
    // Halfway between (5, 20) and (10, 100): 20 + 0.5 * 80 = 60.
    EXPECT_FLOAT_EQ(t.Evaluate(7.5f), 60.0f);
}

TEST(TLinearTable, EqualXKeepInsertionOrderAndCapacityHolds)
{
    TLinearTable t(3);
    t.Insert(1.0f, 5.0f);
    t.Insert(1.0f, 7.0f);
    t.Insert(0.0f, 1.0f);
    ASSERT_EQ(t.GetCount(), 3);
    EXPECT_EQ(t.GetPoint(0).y, 1.0f);
    EXPECT_EQ(t.GetPoint(1).y, 5.0f);
    EXPECT_EQ(t.GetPoint(2).y, 7.0f);
    EXPECT_FLOAT_EQ(t.Evaluate(1.0f), 7.0f) << "the last point at x is taken";
    // Below x = 1 the line runs to the first of the two points there: halfway from (0, 1) to (1,
    // 5) is 3. At x = 1 itself the second point answers.
    EXPECT_FLOAT_EQ(t.Evaluate(0.5f), 3.0f);
    // The table does not grow: a fourth point throws and leaves the three stored ones in place.
    EXPECT_THROW(t.Insert(2.0f, 2.0f), ErrorException);
    EXPECT_EQ(t.GetCount(), 3);
}

TEST(TStrSplit, FieldsAndDelimiters)
{
    {
        TStrSplit s("set 5");
        EXPECT_STREQ(s.Next(' '), "set");
        EXPECT_EQ(s.lastDelimiter, ' ');
        // A delimiter of 0 takes the rest of the text. lastDelimiter is then 0, and the next call
        // returns null.
        EXPECT_STREQ(s.Next(0), "5");
        EXPECT_EQ(s.lastDelimiter, 0);
        EXPECT_EQ(s.Next(' '), nullptr);
    }
    {
        TStrSplit s("help");
        EXPECT_STREQ(s.Next(' '), "help");
        EXPECT_EQ(s.Next(' '), nullptr);
    }
    {
        TStrSplit s("a,b;c");
        std::vector<std::string> fields;
        std::string delims;
        while (const char* f = s.NextAny(",;"))
        {
            fields.push_back(f);
            // The last field ends at the end of the text and not at a delimiter, so lastDelimiter
            // is 0 there and is noted as '0'.
            delims += s.lastDelimiter ? s.lastDelimiter : '0';
        }
        EXPECT_EQ(fields, (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(delims, ",;0");
    }
    {
        TStrSplit s("x  y,");
        EXPECT_STREQ(s.Next(' '), "x");
        EXPECT_STREQ(s.Next(' '), "") << "two delimiters in a row give an empty field";
        EXPECT_STREQ(s.NextAny(","), "y");
        // The comma at the very end still opens one more, empty field; only after that comes null.
        EXPECT_STREQ(s.NextAny(","), "");
        EXPECT_EQ(s.NextAny(","), nullptr);
    }
    {
        const char* original = "k=v";
        TStrSplit s(original);
        EXPECT_STREQ(s.Next('='), "k");
        EXPECT_STREQ(original, "k=v") << "the caller's text is not touched";
        EXPECT_STREQ(s.NextAny(nullptr), "v");
    }
    {
        // Null counts as empty text: one empty field and then the end, so a loop over the fields
        // runs once.
        TStrSplit s(nullptr);
        EXPECT_STREQ(s.Next(','), "");
        EXPECT_EQ(s.Next(','), nullptr);
    }
}

int Precision()
{
    // Bits 8 and 9 of the control word hold the precision: 0 for 24 bits, 2 for 53.
    return int((fpu_GetControlWord() >> 8) & 3);
}

TEST(FpuStack, PushSetPopRestores)
{
    const uint32_t original = fpu_GetControlWord();
    // The depth is compared with this value and not with 0, so the test also works when something
    // is already on the stack.
    const int depth = fpu_GetStackDepth();
    fpu_PushControlWord();
    fpu_SetPrecision(FPU_PRECISION_24);
    EXPECT_EQ(Precision(), 0);
    EXPECT_EQ(fpu_GetControlWord() & ~0x300u, original & ~0x300u) << "the other bits are kept";
    fpu_PushControlWord();
    fpu_SetPrecision(FPU_PRECISION_53);
    EXPECT_EQ(Precision(), 2);
    fpu_PopControlWord();
    EXPECT_EQ(Precision(), 0);
    fpu_PopControlWord();
    EXPECT_EQ(fpu_GetControlWord(), original);
    EXPECT_EQ(fpu_GetStackDepth(), depth);
}

TEST(FpuStack, OverflowAndUnderflowStayInsideTheStack)
{
    const uint32_t original = fpu_GetControlWord();
    const int depth = fpu_GetStackDepth();
    // Fills what room is left. Each of these entries holds the original word, since the precision
    // changes only afterwards.
    for (int i = depth; i < FPU_STACK_SIZE; ++i)
        fpu_PushControlWord();
    fpu_SetPrecision(FPU_PRECISION_24);
    for (int i = 0; i < 3; ++i)
        fpu_PushControlWord(); // refused: no room
    // Refused pushes still count in the depth, so that each later pop pairs with its own push.
    EXPECT_EQ(fpu_GetStackDepth(), FPU_STACK_SIZE + 3);
    for (int i = 0; i < 3; ++i)
        fpu_PopControlWord(); // the refused pushes restore nothing
    EXPECT_EQ(Precision(), 0);
    fpu_PopControlWord(); // the last stored push
    EXPECT_EQ(fpu_GetControlWord(), original);
    // Starts one higher because the pop above has already taken one stored entry.
    for (int i = depth + 1; i < FPU_STACK_SIZE; ++i)
        fpu_PopControlWord();
    EXPECT_EQ(fpu_GetStackDepth(), depth);
    // Only on a stack that began empty; otherwise this pop would take an entry that belongs to
    // someone else.
    if (depth == 0)
    {
        fpu_SetPrecision(FPU_PRECISION_24);
        fpu_PopControlWord(); // empty: nothing to restore
        EXPECT_EQ(Precision(), 0);
        EXPECT_EQ(fpu_GetStackDepth(), 0);
    }
    fpu_PushControlWord();
    fpu_PopControlWord();
    {
        // Leave the unit as it was.
        fpu_SetPrecision(int((original >> 8) & 3));
    }
    EXPECT_EQ(fpu_GetControlWord(), original);
}

} // namespace
