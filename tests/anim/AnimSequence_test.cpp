// Texture-animation scripts: the compiler's errors and what it keeps, the interpreter's counting,
// comparing and jumping, sounds, the step cap, and the list's bindings to the models' texture slots.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "library/anim/TAnimSequence.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundMessages.h"
#include "tests/scene/SceneTestUtil.h"
#include "tools/demogen/DemoSign.h"

namespace
{
using scenetest::SceneTest;
using scenetest::TestTexture;

// The name a texture record was loaded by.
std::string Name(const TTextureRecord* record)
{
    // The cast holds because the records in these tests come from the test renderer, which makes
    // TestTexture objects. A null record gets a printable name, so a failed comparison can still
    // be read.
    return record ? static_cast<const TestTexture*>(record)->name : "(none)";
}

// What the scripts asked of the sound system.
struct SoundCall
{
    int dims;  // 2 or 3
    int32_t sample;
    float volume;
    uint32_t message;
    float pitch;
    int32_t handle;
    bool hasPosition;
    // Holds a copy of the three floats, because the caller's pointer need not stay valid after the
    // call. It stays zero when no position was passed, which hasPosition tells apart from the
    // origin.
    float position[3];
    bool hasVelocity;
};
// Global because the sound front takes plain function pointers, which have no fixture to write
// into. SetUp empties it for each test.
std::vector<SoundCall> s_SoundCalls;
int32_t s_FoundSample = 0;  // what the sample lookup answers for every name

// Ignores the name and returns what the test chose, so a test can act out a found or a missing
// sample.
int32_t FindSample(const char*)
{
    return s_FoundSample;
}
int32_t Msg2D(int32_t sample, float volume, uint32_t message, float pitch, int32_t handle)
{
    s_SoundCalls.push_back({2, sample, volume, message, pitch, handle, false, {}, false});
    return 0;
}
int32_t Msg3D(int32_t sample, float volume, uint32_t message, const float* position, const float* velocity, float pitch,
              int32_t handle)
{
    // Notes whether each pointer was given before reading through it; the velocity's values are
    // not kept.
    SoundCall c{3, sample, volume, message, pitch, handle, position != nullptr, {}, velocity != nullptr};
    if (position)
        for (int i = 0; i < 3; ++i)
            c.position[i] = position[i];
    s_SoundCalls.push_back(c);
    return 0;
}

TBuffer Text(const std::string& s)
{
    return TBuffer(s.data(), int32_t(s.size()));
}

// Runs scripts against a recording sound front and the scene tests' renderer. Compile exercises
// one sequence by itself, while the list tests feed assets and models to a TAnimSequenceList of
// their own.
class AnimSequenceTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // The recorder and the sample answer outlive a test, so they are reset here and no test
        // sees another's calls.
        s_SoundCalls.clear();
        s_FoundSample = 0;
        TSoundFront front;
        front.pfnFindSample = FindSample;
        front.pfnMsg2D = Msg2D;
        front.pfnMsg3D = Msg3D;
        Sound_SetFront(&front);
        // A list of zero sequences needs no models, so a null array is accepted with a count of 0.
        m_pList = std::make_unique<TAnimSequenceList>(Text("0"), 0, nullptr);
    }
    void TearDown() override
    {
        // The list goes first: its destructor gives textures back to the renderer, which the base
        // fixture still has to provide at that point.
        m_pList.reset();
        Sound_SetFront(nullptr);
        SceneTest::TearDown();
    }

    // A sequence compiled into a fresh empty list, which numbers its textures from 0.
    std::unique_ptr<TAnimSequence> Compile(const std::string& script, bool expectOk = true)
    {
        // This destroys the previous list. Finish stepping an earlier sequence before compiling
        // the next one, since it was compiled against the textures of the old list.
        m_pList = std::make_unique<TAnimSequenceList>(Text("0"), 0, nullptr);
        auto s = std::make_unique<TAnimSequence>();
        const bool ok = s->CompileScript(Text(script), m_pList.get(), m_pList->m_Textures);
        // Scripts with an error are still returned, because several tests run the part that was
        // compiled.
        EXPECT_EQ(ok, expectOk) << script << "\nerror " << s->GetError();
        return s;
    }
    // Runs n steps and collects what each shows: a texture's number in the list, or -1 when the
    // step ended without one.
    static std::vector<int32_t> Steps(TAnimSequence& s, int n)
    {
        std::vector<int32_t> out;
        for (int i = 0; i < n; ++i)
            out.push_back(s.Execute());
        return out;
    }

    // A model whose texture slots carry these names, each loaded under its own name.
    std::unique_ptr<THierarchy> Model(const std::vector<std::string>& slots)
    {
        THieWriteDesc desc;
        desc.textures = slots;
        Mat34 identity;
        identity.SetIdentity();
        // One identity matrix and one group node make a small hierarchy that loads; the tests care
        // only about its texture slots.
        desc.matrices.push_back({identity, ""});
        desc.nodes.push_back({HNODE_GROUP, 0, -1, -1});
        return std::make_unique<THierarchy>(Text(hie_WriteDescriptor(desc)));
    }

    // Kept in the fixture so that it lives as long as the compiled sequence is stepped and its
    // textures can be looked up after Compile returns.
    std::unique_ptr<TAnimSequenceList> m_pList;
};

// --- compiling -----------------------------------------------------------------------------------

TEST_F(AnimSequenceTest, CompileErrorsAreNumberedAndKeepWhatCameBefore)
{
    struct Case
    {
        const char* script;
        int32_t error;
        int32_t words;  // compiled before the error
    };
    // The word count shows where compiling stopped: "set n 1" and "tex a" give one word each, so a
    // bad third line leaves 2. Registers and labels must be known before they are used, which is
    // why a jump to a later label fails. Keywords must be in lower case, unlike labels.
    const Case cases[] = {
        {"tex a\njmp later\nlater:\ntex b\n", ANIMSEQ_ERROR_LABEL, 1},
        {"set n 1\ntex a\nadd m 2\n", ANIMSEQ_ERROR_REGISTER, 2},
        {"set n 1\ntex a\nadd n m\n", ANIMSEQ_ERROR_REGISTER, 2},
        {"tex a\ndec x\n", ANIMSEQ_ERROR_REGISTER, 1},
        {"tex a\ninc x\n", ANIMSEQ_ERROR_REGISTER, 1},
        {"tex a\ncmp x 1\n", ANIMSEQ_ERROR_REGISTER, 1},
        {"tex a\nset n q\n", ANIMSEQ_ERROR_REGISTER, 1},
        {"set n 1\n", ANIMSEQ_ERROR_NO_TEXTURE, 1},
        {"snd2d bell\n", ANIMSEQ_ERROR_NO_TEXTURE, 1},
        {"tex a\nbogus\ntex b\n", ANIMSEQ_ERROR_TOKEN, 1},
        {"tex a\nTEX b\n", ANIMSEQ_ERROR_TOKEN, 1},
        {"tex a\n//no blank after the slashes\n", ANIMSEQ_ERROR_TOKEN, 1},
        {"tex a\n:\n", ANIMSEQ_ERROR_TOKEN, 1},
        {"tex a\nset n", ANIMSEQ_ERROR_TOKEN, 1},
        {"tex a\ntex", ANIMSEQ_ERROR_TOKEN, 1},
        {"tex a\nsnd3dpos 1.0 2.0 x\n", ANIMSEQ_ERROR_TOKEN, 1},
        {"tex a\nsnd3dpos 1.0 2.0\n", ANIMSEQ_ERROR_TOKEN, 1},
        {"tex a\nsnd3dpos 1e9 2.0 3.0\n", ANIMSEQ_ERROR_TOKEN, 1},
        {"tex a\nsnd3dpos 999999999999999999999999999999999999999999.0 2.0 3.0\n", ANIMSEQ_ERROR_TOKEN, 1},
        {"tex a\njmp\n", ANIMSEQ_ERROR_TOKEN, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        // Passing false makes Compile itself check that the script is refused.
        const auto s = Compile(c.script, false);
        EXPECT_EQ(s->GetError(), c.error);
        EXPECT_EQ(s->GetWordCount(), c.words);
    }
}

TEST_F(AnimSequenceTest, ErrorLineNamesWhereTheCompilerStopped)
{
    const auto s = Compile("tex a\n\n// fine\njmp nowhere\ntex b\n", false);
    EXPECT_EQ(s->GetError(), ANIMSEQ_ERROR_LABEL);
    EXPECT_EQ(s->GetErrorLine(), 4);
}

TEST_F(AnimSequenceTest, SeparatorsAndCommentsBetweenTokens)
{
    // "=" and "," separate like blanks; a comment runs to the end of its line, keywords included.
    const auto s = Compile("set n=2,\t// tex never\r\ntex a // tex b\ncmp n,2 jz start");
    // One word each for set, tex, cmp and jz; separators and comments leave none.
    EXPECT_EQ(s->GetWordCount(), 4);
    // Both commented "tex" would have loaded a texture of their own if the comments had been read.
    EXPECT_EQ(m_pList->GetTextureCount(), 1);
    EXPECT_EQ(Name(m_pList->GetTexture(0)), "a");
    // `start` is not defined in this script, yet the jump to it compiles. n equals 2, so jz is
    // taken in each later step and runs into "tex a" again.
    EXPECT_EQ(Steps(*s, 3), (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(AnimSequenceTest, ScriptWithAnErrorRunsWhatWasCompiled)
{
    const auto s = Compile("tex a\ntex b\njmp later\ntex c\n", false);
    EXPECT_EQ(s->GetError(), ANIMSEQ_ERROR_LABEL);
    // The failing jump and everything after it are absent, so the program ends behind "tex b" and
    // the third step shows nothing.
    EXPECT_EQ(Steps(*s, 3), (std::vector<int32_t>{0, 1, -1}));

    // A sound-only script has no "tex" (error 4) and still plays its sound.
    s_FoundSample = 4;
    const auto sound = Compile("snd2d bell\n", false);
    EXPECT_EQ(sound->Execute(), -1);
    ASSERT_EQ(s_SoundCalls.size(), 1u);
    EXPECT_EQ(s_SoundCalls[0].sample, 4);
    EXPECT_EQ(sound->Execute(), -1);
    EXPECT_EQ(s_SoundCalls.size(), 1u) << "a program that ended does not run again";
}

TEST_F(AnimSequenceTest, SetOfMinusOneStoresTheUnsignedImmediate)
{
    // A new register starts with the value at compile time; a known one gets it when the word runs.
    const auto s = Compile("set n -1\nset m 0\nset m -1\nset k n\ntex a\n");
    // 2097151 is 2^21 - 1, which is -1 cut to 21 bits and read as unsigned. Named registers are
    // numbered from 1 in the order they first appear: n, m, k.
    EXPECT_EQ(s->GetRegister(1), 2097151);
    // m already existed when "set m -1" was compiled, so it still holds the 0 of its first "set"
    // until the program runs.
    EXPECT_EQ(s->GetRegister(2), 0);
    EXPECT_EQ(s->GetRegister(3), 2097151) << "a register's initial value when set from one";
    // A single step runs all four "set" words, because it goes on until it reaches the "tex".
    s->Execute();
    EXPECT_EQ(s->GetRegister(1), 2097151);
    EXPECT_EQ(s->GetRegister(2), 2097151);
    EXPECT_EQ(s->GetRegister(3), 2097151);
}

// Register 0 holds the frame rate, which leaves 31 of the 32 registers for names.
TEST_F(AnimSequenceTest, ThirtyOneNamedRegistersAndNoMore)
{
    std::string script;
    for (int i = 1; i <= 31; ++i)
        script += "set r" + std::to_string(i) + " " + std::to_string(100 + i) + "\n";
    script += "tex a\n";
    const auto fits = Compile(script);
    fits->Execute();
    EXPECT_EQ(fits->GetRegister(31), 131);
    // The rate is still its initial 1, so the 31 named registers did not spill into it.
    EXPECT_EQ(fits->GetRegister(0), 1);

    // A 32nd would wrap onto register 0 and set the rate; it is refused where it stands.
    const auto over = Compile(script + "set r32 7\ntex b\n", false);
    EXPECT_EQ(over->GetError(), ANIMSEQ_ERROR_OUT_OF_RANGE);
    // 31 "set" words and one "tex". The refused "set" adds nothing, and "tex b" after it is not
    // reached.
    EXPECT_EQ(over->GetWordCount(), 32);
    EXPECT_EQ(Steps(*over, 2), (std::vector<int32_t>{0, -1}));
    EXPECT_EQ(over->GetRegister(0), 1);
}

// --- stepping ------------------------------------------------------------------------------------

TEST_F(AnimSequenceTest, CountdownShowsTheFirstTextureThreeTimesThenTheSecondThenTheFirstForEver)
{
    const auto s = Compile("set n 3\nloop:\ntex a\ndec n\njnz loop\ntex b\njmp loop\n");
    // Each step stops at a "tex". Steps 2 and 3 take n to 2 and 1 and jump back; step 4 reaches 0
    // and falls through to b. Step 5 jumps to the loop, and step 6 takes n to -1, which is not
    // zero, so the jump is taken again.
    EXPECT_EQ(Steps(*s, 6), (std::vector<int32_t>{0, 0, 0, 1, 0, 0}));
    // Past zero n keeps counting down, and jnz keeps jumping.
    EXPECT_EQ(s->GetRegister(1), -1);
    EXPECT_EQ(Steps(*s, 20), std::vector<int32_t>(20, 0));
    // Twenty more steps with one "dec" each: -1 - 20 = -21.
    EXPECT_EQ(s->GetRegister(1), -21);
}

TEST_F(AnimSequenceTest, LabelsMatchWhateverTheirCase)
{
    for (const char* jump : {"jmp LOOP", "jmp loop", "jmp Loop"})
    {
        SCOPED_TRACE(jump);
        const auto s = Compile(std::string("tex a\nLoop:\ntex b\n") + jump + "\n");
        // A label that did not match would already fail in Compile. The steps show in addition
        // that the jump lands on "tex b" and not at the beginning.
        EXPECT_EQ(Steps(*s, 4), (std::vector<int32_t>{0, 1, 1, 1}));
    }
}

TEST_F(AnimSequenceTest, LabelDefinedAgainMovesForTheJumpsBelowIt)
{
    const auto t = Compile("again:\ntex a\nAGAIN:\ntex b\njmp again\n");
    // The jump uses the second place, so texture 1 repeats. With the first place the steps would
    // be 0, 1, 0, 1.
    EXPECT_EQ(Steps(*t, 4), (std::vector<int32_t>{0, 1, 1, 1}));
}

TEST_F(AnimSequenceTest, ConditionalJumpsAfterACompare)
{
    // The second step shows texture 0 again when the jump was taken, texture 1 when it fell through.
    struct Case
    {
        const char* jump;
        int n;
        bool taken;
    };
    // "jgt" is also taken when the values are equal: n = 2 jumps, so it means greater or equal.
    // "jlt" is strict, which makes the two exact opposites.
    const Case cases[] = {
        {"jz", 1, false}, {"jz", 2, true},   {"jz", 3, false},  {"jgt", 1, false}, {"jgt", 2, true},  {"jgt", 3, true},
        {"jnz", 1, true}, {"jnz", 2, false}, {"jnz", 3, true},  {"jlt", 1, true},  {"jlt", 2, false}, {"jlt", 3, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.jump) + " n=" + std::to_string(c.n));
        const auto s = Compile("set n " + std::to_string(c.n) + "\nback:\ntex mark\ncmp n 2\n" + c.jump +
                               " back\ntex fell\n");
        const int32_t mark = s->Execute();
        // Textures are numbered in the order the script names them, so the one after the jump is
        // mark + 1.
        EXPECT_EQ(s->Execute(), c.taken ? mark : mark + 1);
        EXPECT_EQ(s->GetRegister(1), c.n) << "cmp stores nothing";
    }
}

TEST_F(AnimSequenceTest, ArithmeticSetsTheFlagsFromTheResult)
{
    // add and sub with immediates and registers; the jumps then see the new value.
    const auto s = Compile("set a 5\nset b 7\nback:\ntex again\nsub a b\njlt back\nadd a 2\njz back\ntex done\n");
    // 5 - 7 = -2 and every later subtraction stay negative, so jlt always jumps back.
    EXPECT_EQ(Steps(*s, 3), (std::vector<int32_t>{0, 0, 0}));
    // Three steps make only two subtractions, since the first step stops at "tex" before reaching
    // one: 5 - 7 - 7 = -9. The "add" is never reached.
    EXPECT_EQ(s->GetRegister(1), 5 - 7 - 7);

    const auto z = Compile("set a 9\nset b 7\nback:\ntex again\nsub a b\njlt back\nadd a b\nsub a 9\njz back\ntex done\n");
    // 9 - 7 = 2: no jump; 2 + 7 - 9 = 0 jumps back; then 0 - 7 < 0 jumps back again.
    EXPECT_EQ(Steps(*z, 3), (std::vector<int32_t>{0, 0, 0}));
    // The second step leaves 0 and the third subtracts 7 once more before "jlt" jumps back.
    EXPECT_EQ(z->GetRegister(1), -7);
}

TEST_F(AnimSequenceTest, LoopWithoutATextureIsStoppedWithinOneStep)
{
    // These compile with error 4 (or not at all) but run: each step must return.
    for (const char* script : {"start: jmp start\n", "set n 1\nloop:\ninc n\njmp loop\n", "start:\nsnd2d bell\njmp start\n"})
    {
        SCOPED_TRACE(script);
        s_SoundCalls.clear();
        const auto s = Compile(script, false);
        EXPECT_EQ(s->Execute(), -1);
        // The cap on words run in a step also bounds the sounds, as the third script plays at most
        // one per word.
        EXPECT_LE(s_SoundCalls.size(), size_t(ANIMSEQ_STEP_LIMIT));
        const size_t calls = s_SoundCalls.size();
        // Hitting the cap ends the program for good. If it resumed, the third script would send
        // another burst of sounds with each step.
        EXPECT_EQ(s->Execute(), -1);
        EXPECT_EQ(s_SoundCalls.size(), calls) << "a stopped script stays stopped";
    }
    // A long loop that does reach its texture is not cut short.
    const auto counted = Compile("set n 1000\nloop:\ndec n\njnz loop\ntex a\n");
    // A single step runs 1 + 2 * 1000 + 1 = 2002 words here, so the step limit must leave room for
    // at least that many.
    EXPECT_EQ(counted->Execute(), 0);
    EXPECT_EQ(counted->GetRegister(1), 0);
}

// --- sounds --------------------------------------------------------------------------------------

TEST_F(AnimSequenceTest, MissingSampleIsNeverPlayed)
{
    // The lookup's answers for an empty name or "none", no sample list, and an unknown name.
    for (const int32_t missing : {-1, -2, -3})
    {
        SCOPED_TRACE(missing);
        s_SoundCalls.clear();
        s_FoundSample = missing;
        const auto s = Compile("snd2d a\nsnd3d b\ntex t\n");
        // The sounds are skipped and the script carries on to its texture; a missing sample is no
        // compile error either.
        EXPECT_EQ(s->Execute(), 0);
        EXPECT_TRUE(s_SoundCalls.empty()) << "sample " << (s_SoundCalls.empty() ? 0 : s_SoundCalls[0].sample);
    }
}

TEST_F(AnimSequenceTest, SoundsPlayOnceEachWhereTheScriptSays)
{
    s_FoundSample = 12;
    // Also covers the number forms "-2", without a point, and ".25", without a leading zero.
    const auto s = Compile("snd2d bell\ntex a\nsnd3d horn\nsnd3dpos 1.5 -2 .25\nsnd3d horn\ntex b\n");
    EXPECT_EQ(s->Execute(), 0);
    // The first step stops at "tex a", so the horns after it have not been sent yet.
    ASSERT_EQ(s_SoundCalls.size(), 1u);
    const SoundCall& flat = s_SoundCalls[0];
    EXPECT_EQ(flat.dims, 2);
    EXPECT_EQ(flat.sample, 12);
    EXPECT_EQ(flat.volume, 1.0f);
    EXPECT_EQ(flat.message, 1u);
    EXPECT_EQ(flat.pitch, 0.0f);
    EXPECT_EQ(flat.handle, -1);

    EXPECT_EQ(s->Execute(), 1);
    ASSERT_EQ(s_SoundCalls.size(), 3u);
    // "snd3dpos" affects only the sounds after it: the first horn plays at the initial position,
    // the origin, and the second at the new one.
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float moved[3] = {1.5f, -2.0f, 0.25f};
    for (int i = 1; i <= 2; ++i)
    {
        SCOPED_TRACE(i);
        // Entry 0 is the bell from the first step; 1 and 2 are the two horns.
        const SoundCall& c = s_SoundCalls[size_t(i)];
        EXPECT_EQ(c.dims, 3);
        EXPECT_EQ(c.sample, 12);
        EXPECT_EQ(c.message, 1u);
        EXPECT_EQ(c.handle, -1) << "a new voice each time";
        ASSERT_TRUE(c.hasPosition);
        EXPECT_FALSE(c.hasVelocity) << "at rest";
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(c.position[k], i == 1 ? origin[k] : moved[k]);
    }
    // The position stays with the sequence after the sound, so a later "snd3d" would use it again.
    EXPECT_EQ(s->m_SoundPosition.z, 0.25f);
}

// --- the list ------------------------------------------------------------------------------------

TEST_F(AnimSequenceTest, FrameRateFiveStepsEveryFifthOfASecondAfterTheFirstSecond)
{
    AddAsset("flash.seq", "set framerate 5\nstart:\ntex a\ntex b\njmp start\n");
    const auto model = Model({"wall", "sign"});
    THierarchy* models[] = {model.get()};
    // The list's text is a count followed by pairs: a script file and the name of the slot it
    // drives.
    TAnimSequenceList list(Text("1 \"flash.seq\" \"sign\""), 1, models);
    TAnimSequence& s = list.GetSequence(0);

    // Frames of 1/64 s add up exactly. A step comes on the first frame whose time since the last one
    // passes 1 / register 0: first after 1 s (65 frames, register 0 is still 1), then after 0.2 s
    // (13 frames: 12 make 0.1875 s).
    const float dt = 1.0f / 64.0f;
    // The frame numbers at which the slot's texture changed. Neighbouring textures in the script
    // have different names, so each step is seen as a change.
    std::vector<int> changes;
    std::vector<std::string> shown;
    std::string last = Name(model->GetTexture(1));
    EXPECT_EQ(last, "sign");
    for (int frame = 1; frame <= 104; ++frame)
    {
        list.Update(dt);
        const std::string now = Name(model->GetTexture(1));
        if (now != last)
        {
            changes.push_back(frame);
            shown.push_back(now);
            last = now;
        }
        if (frame == 64)
        {
            // "set framerate" takes effect when its word runs, not when it is compiled, so the
            // first wait still uses the initial rate of 1.
            EXPECT_EQ(s.GetRegister(0), 1);
        }
        if (frame == 65)
        {
            EXPECT_EQ(s.GetRegister(0), 5);
        }
    }
    // After frame 65 the changes come 13 frames apart. The time left over at a step is dropped: if
    // the extra 1/64 s were carried on, the second change would come at frame 77.
    EXPECT_EQ(changes, (std::vector<int>{65, 78, 91, 104}));
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "b", "a", "b"}));
    EXPECT_EQ(Name(model->GetTexture(0)), "wall") << "the other slot is left alone";
}

TEST_F(AnimSequenceTest, SequencesNumberTheirTexturesInListOrder)
{
    AddAsset("one.seq", "tex first\n");
    AddAsset("two.seq", "tex second\n");
    const auto model = Model({"a", "b"});
    THierarchy* models[] = {model.get()};
    TAnimSequenceList list(Text("2 \"one.seq\" \"a\" \"two.seq\" \"b\""), 1, models);
    ASSERT_EQ(list.GetTextureCount(), 2);
    EXPECT_EQ(Name(list.GetTexture(0)), "first");
    EXPECT_EQ(Name(list.GetTexture(1)), "second");
    EXPECT_EQ(list.GetSequence(0).Execute(), 0);
    // The sequences share one texture table, so the second one's first texture is 1. Execute
    // returns the number in that table, not a count within the script.
    EXPECT_EQ(list.GetSequence(1).Execute(), 1);
}

TEST_F(AnimSequenceTest, BindingsFollowTheSlotAndReleaseRestoresWhatTheModelsHad)
{
    AddAsset("sign.seq", "start:\ntex lit\ntex dark\njmp start\n");
    // The slot is spelt "Sign" here, "SIGN" in the third model and "sign" in the list, so matching
    // must ignore case.
    const auto withSlot = Model({"roof", "Sign"});
    const auto withoutSlot = Model({"roof", "door"});
    const auto alsoWithSlot = Model({"SIGN"});
    // A null entry is allowed and still takes up its place, which keeps the binding numbers equal
    // to the model numbers.
    THierarchy* models[] = {withSlot.get(), withoutSlot.get(), nullptr, alsoWithSlot.get()};
    TTextureRecord* const ownSign = withSlot->GetTexture(1);
    TTextureRecord* const ownOther = alsoWithSlot->GetTexture(0);
    // Forgets earlier releases, so that the final check sees only what this list gives back.
    m_pRender->released.clear();
    {
        TAnimSequenceList list(Text("1 \"sign.seq\" \"sign\""), 4, models);
        const TAnimSequence& s = list.GetSequence(0);
        // One binding per entry in the model array, also for the null one and the one without the
        // slot; those two get slot -1.
        ASSERT_EQ(s.m_iBindingCount, 4);
        EXPECT_EQ(s.m_pBindings[0].slot, 1);
        EXPECT_EQ(s.m_pBindings[0].savedTexture, ownSign);
        EXPECT_EQ(s.m_pBindings[1].slot, -1);
        EXPECT_EQ(s.m_pBindings[1].savedTexture, nullptr);
        EXPECT_EQ(s.m_pBindings[2].slot, -1);
        EXPECT_EQ(s.m_pBindings[3].slot, 0);
        EXPECT_EQ(withSlot->GetTexture(1), ownSign) << "binding reads the slot and puts it back";

        // The rate stays at its initial 1, so each update of 1.5 s is longer than the wait and
        // brings one step.
        list.Update(1.5f);
        EXPECT_EQ(Name(withSlot->GetTexture(1)), "lit");
        EXPECT_EQ(Name(alsoWithSlot->GetTexture(0)), "lit");
        EXPECT_EQ(Name(withoutSlot->GetTexture(0)), "roof");
        EXPECT_EQ(Name(withoutSlot->GetTexture(1)), "door");
        list.Update(1.5f);
        EXPECT_EQ(Name(withSlot->GetTexture(1)), "dark");
        // Replacing a texture in a slot does not release the old one. That waits until the list is
        // destroyed at the end of this block.
        EXPECT_TRUE(m_pRender->released.empty());
    }
    // Destroying the list put back the saved records, the very same pointers as before.
    EXPECT_EQ(withSlot->GetTexture(1), ownSign);
    EXPECT_EQ(alsoWithSlot->GetTexture(0), ownOther);
    EXPECT_EQ(m_pRender->released, (std::vector<std::string>{"lit", "dark"})) << "the list's textures, not the models'";
}

TEST_F(AnimSequenceTest, RateOfZeroOrLessStopsStepping)
{
    // A "set" of -3 would store 2,097,149: a negative rate needs a count below zero.
    for (const char* rate : {"set framerate 0", "set framerate 0\ndec framerate"})
    {
        SCOPED_TRACE(rate);
        AddAsset("stop.seq", std::string("start:\ntex a\n") + rate + "\ntex b\njmp start\n");
        const auto model = Model({"sign"});
        THierarchy* models[] = {model.get()};
        TAnimSequenceList list(Text("1 \"stop.seq\" \"sign\""), 1, models);
        // The first update shows a at the initial rate. The second runs the rate change on its way
        // to "tex b".
        list.Update(1.5f);
        list.Update(1.5f);
        EXPECT_EQ(Name(model->GetTexture(0)), "b") << "the step that sets the rate still shows its texture";
        for (int i = 0; i < 10; ++i)
            list.Update(100.0f);
        EXPECT_EQ(Name(model->GetTexture(0)), "b");
    }
}

TEST_F(AnimSequenceTest, BadListsAreFatalAndLeaveNothingBehind)
{
    AddAsset("ok.seq", "tex loaded\n");
    const auto model = Model({"sign"});
    THierarchy* models[] = {model.get()};
    TTextureRecord* const own = model->GetTexture(0);
    // In order: a negative count, counts larger than the pairs that follow, a script that does not
    // exist, names without quotes, no number, and no text at all.
    const char* lists[] = {
        "-1",
        "1000000 \"ok.seq\" \"sign\"",
        "2 \"ok.seq\" \"sign\"",
        "2 \"ok.seq\" \"sign\" \"missing.seq\" \"sign\"",
        "1 ok.seq sign",
        "x",
        "",
    };
    for (const char* text : lists)
    {
        SCOPED_TRACE(text);
        m_pRender->released.clear();
        // The renderer's record of loads keeps growing, so the loads of one attempt are the
        // difference from this size.
        const size_t loadedBefore = m_pRender->textures.size();
        // C++ runs no destructor for an object whose constructor threw, so the constructor has to
        // hand back the textures it loaded before it lets the error out.
        EXPECT_THROW(TAnimSequenceList(Text(text), 1, models, "broken.lst"), ErrorException);
        // Whatever was loaded before the failure went back.
        EXPECT_EQ(m_pRender->released.size(), m_pRender->textures.size() - loadedBefore);
        EXPECT_EQ(model->GetTexture(0), own);
    }
    // A negative model count is refused, as is a null array with a count above 0 on the next line,
    // even though the list itself is empty.
    EXPECT_THROW(TAnimSequenceList(Text("0"), -1, models), ErrorException);
    EXPECT_THROW(TAnimSequenceList(Text("0"), 2, nullptr), ErrorException);
}

// --- the demo block's sign ----------------------------------------------------------------------

TEST_F(AnimSequenceTest, DemoSignRunsItsTextOnceRoundThenBlinksTwice)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const TDemoFile& f : demo_BuildSignFiles())
    {
        // The assets are registered by file name alone, so the folder part of the path is cut off.
        const std::string name = f.path.substr(f.path.find_last_of('/') + 1);
        files[name] = f.bytes;
        AddAsset(name, f.bytes);
    }
    for (int32_t n = 1; n < DEMO_SIGN_FRAMES; ++n)
        EXPECT_NE(files[demo_SignFrameName(n) + ".tga"], files[demo_SignFrameName(n - 1) + ".tga"]) << "frame " << n;

    THierarchy board(DEMO_SIGN_MODEL, "", "", "", "");
    const int32_t slot = board.FindTextureSlot(DEMO_SIGN_SLOT);
    ASSERT_GE(slot, 0);
    THierarchy* models[] = {&board};
    {
        TAnimSequenceList list(GetAsset(DEMO_SIGN_SEQUENCES), 1, models, DEMO_SIGN_SEQUENCES);
        ASSERT_EQ(list.GetSequenceCount(), 1);
        EXPECT_EQ(list.GetSequence(0).GetError(), ANIMSEQ_OK);
        // The list must find the same slot as the model's own lookup by name.
        EXPECT_EQ(list.GetSequence(0).m_pBindings[0].slot, slot);
        for (int32_t t = 0; t < list.GetTextureCount(); ++t)
        {
            const std::string name = Name(list.GetTexture(t));
            // Each texture the script names needs both its ".tx" and its ".tga" among the
            // generated files.
            EXPECT_TRUE(files.count(name + ".tx") && files.count(name + ".tga")) << name << " is not among the sign's files";
        }

        // The order the sign must show: all frames once, then off and frame 0 twice over, then the
        // start of the next round. Frame 0 therefore appears twice in a row, once ending the last
        // blink and once beginning the new round.
        std::vector<std::string> expected;
        for (int32_t n = 0; n < DEMO_SIGN_FRAMES; ++n)
            expected.push_back(demo_SignFrameName(n));
        for (int blink = 0; blink < 2; ++blink)
        {
            expected.push_back(DEMO_SIGN_OFF);
            expected.push_back(demo_SignFrameName(0));
        }
        expected.push_back(demo_SignFrameName(0));
        expected.push_back(demo_SignFrameName(1));

        std::vector<std::string> shown;
        // Longer than the 1 s wait at the initial rate, so the first step comes at once and sets
        // the sign's own rate.
        list.Update(1.5f);
        EXPECT_EQ(list.GetSequence(0).GetRegister(0), DEMO_SIGN_RATE);
        shown.push_back(Name(board.GetTexture(slot)));
        // Each frame a little longer than a step: one step a frame.
        while (shown.size() < expected.size())
        {
            // One and a half waits: enough for a step, and the leftover half does not build up
            // into a second one.
            list.Update(1.5f / float(DEMO_SIGN_RATE));
            shown.push_back(Name(board.GetTexture(slot)));
        }
        EXPECT_EQ(shown, expected);
    }
    // With the list gone the board shows its own texture again, which was loaded under the slot's
    // name.
    EXPECT_EQ(Name(board.GetTexture(slot)), DEMO_SIGN_SLOT);
}

TEST_F(AnimSequenceTest, CountErrorNamesTheList)
{
    try
    {
        // The count promises a million sequences while the text holds one pair. The last argument
        // is the name that the error has to mention.
        TAnimSequenceList list(Text("1000000 \"a\" \"b\""), 0, nullptr, "level.lst");
        FAIL() << "a count beyond the text was taken";
    }
    catch (const ErrorException& e)
    {
        EXPECT_NE(std::string(e.GetText()).find("level.lst"), std::string::npos) << e.GetText();
    }
}
}  // namespace
