#pragma once
// Animated textures: small assembler-like scripts pick which of their textures a texture slot of the
// level's models shows, a few times a second, and may start a sound. A list file names the scripts
// and the slot each one drives; each script is compiled once into 32-bit words and stepped by the
// list's Update.
//
// Compiled word: opcode in bits 27 to 31, bit 26 "the operand is a register", the register in bits 21
// to 25, the value (an unsigned 21-bit immediate, a register number, a texture number, a sample
// number or a label's word index) in bits 0 to 20. "snd3dpos" is followed by three raw float words.
#include <cstdint>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TGrowArray.h"
#include "library/foundation/THashTable.h"
#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class THierarchy;
class TAnimSequenceList;
struct TTextureRecord;

// Opcodes: the position of each keyword in the table the compiler is built from.
enum : uint32_t
{
    ANIMSEQ_OP_COMMENT = 0,  // "//"
    ANIMSEQ_OP_SET = 1,
    ANIMSEQ_OP_TEX = 2,
    ANIMSEQ_OP_SND2D = 3,
    ANIMSEQ_OP_SND3D = 4,
    ANIMSEQ_OP_SND3DPOS = 5,
    ANIMSEQ_OP_DEC = 6,
    ANIMSEQ_OP_INC = 7,
    ANIMSEQ_OP_ADD = 8,
    ANIMSEQ_OP_SUB = 9,
    ANIMSEQ_OP_CMP = 10,
    ANIMSEQ_OP_JZ = 11,
    ANIMSEQ_OP_JNZ = 12,
    ANIMSEQ_OP_JGT = 13,
    ANIMSEQ_OP_JLT = 14,
    ANIMSEQ_OP_JMP = 15,
    ANIMSEQ_OPCODE_COUNT = 16,
};

constexpr int32_t ANIMSEQ_OPCODE_SHIFT = 27;
constexpr int32_t ANIMSEQ_REGISTER_SHIFT = 21;
constexpr uint32_t ANIMSEQ_REGISTER_FLAG = 1u << 26;
constexpr uint32_t ANIMSEQ_VALUE_MASK = 0x1FFFFFu;
// The register field has five bits: register 0 ("framerate") and 31 named ones.
constexpr int32_t ANIMSEQ_REGISTER_COUNT = 32;
// A sound word whose sample was not found carries this bit (never set on sound words otherwise), so
// that no negative answer of the sample lookup turns into a huge sample number.
constexpr uint32_t ANIMSEQ_NO_SAMPLE = ANIMSEQ_REGISTER_FLAG;
// Words one step may run before it gives up: a loop that never reaches a "tex" would otherwise hold
// the frame for ever. A script that hits it is stopped.
constexpr int32_t ANIMSEQ_STEP_LIMIT = 4096;
// Longest token of a script (names included).
constexpr int32_t ANIMSEQ_MAX_TOKEN = 255;

// Compile results.
enum : int32_t
{
    ANIMSEQ_OK = 0,
    ANIMSEQ_ERROR_TOKEN = 1,         // not a keyword or a label, or a missing or malformed operand
    ANIMSEQ_ERROR_REGISTER = 2,      // a register name that was never set
    ANIMSEQ_ERROR_LABEL = 3,         // a jump to a label not defined above it
    ANIMSEQ_ERROR_NO_TEXTURE = 4,    // no "tex" at all: the script never changes a texture
    ANIMSEQ_ERROR_OUT_OF_RANGE = 5,  // a 32nd register, or more words or textures than 21 bits number
};

// One model of the list as a sequence sees it.
struct TAnimSequenceBinding
{
    TTextureRecord* savedTexture;  // what the slot held before the list took it over
    int32_t slot;                  // -1: the model has no such slot
    THierarchy* model;
};

class TAnimSequence
{
public:
    TAnimSequence();
    ~TAnimSequence();
    TAnimSequence(const TAnimSequence&) = delete;
    TAnimSequence& operator=(const TAnimSequence&) = delete;

    // Empty program, register 0 at 1, the sound position at the origin.
    void Init();
    // Compiles the script; its "tex" instructions load their textures into the list's next numbers.
    // True without error. Words compiled before an error stay and run.
    bool CompileScript(const TBuffer& script, TAnimSequenceList* list, TGrowArray<TTextureRecord*>& textures);
    // One step: runs until a "tex" and answers its texture number, or -1 once the program has ended.
    // "snd2d" starts its sample once as a 2D sound; "snd3d" starts it once as a 3D sound at rest where
    // the last "snd3dpos" put it (the origin before any); a sample that was not found plays nothing.
    int32_t Execute();

    int32_t GetError() const { return m_iError; }
    // Line of the script where the error was met (1 for the first).
    int32_t GetErrorLine() const { return m_iErrorLine; }
    int32_t GetRegister(int32_t n) const;
    int32_t GetWordCount() const { return m_iWordCount; }
    uint32_t GetWord(int32_t n) const;

    // Named in the log when the script is stopped.
    TString m_Name;

    int32_t m_iPc;
    uint32_t m_uFlags;  // bit 0 zero, bit 1 negative
    int32_t m_iWordCount;
    int32_t m_iNextRegister;
    TGrowArray<uint32_t> m_Words;
    THashTable<int32_t> m_Keywords;
    TGrowArray<int32_t> m_Registers;
    Vec3 m_SoundPosition;
    TAnimSequenceBinding* m_pBindings;
    int32_t m_iBindingCount;
    float m_fTimer;

private:
    int32_t& Register(uint32_t n);
    void SetFlags(int32_t value);

    int32_t m_iError = ANIMSEQ_OK;
    int32_t m_iErrorLine = 0;
};

class TAnimSequenceList
{
public:
    // Reads the list text (a count, then per sequence the script's asset name and the texture slot
    // name, quoted), compiles each script and binds it to the slot of every model that has it.
    // listName only names the list in errors. A bad count is fatal, as is a missing script.
    TAnimSequenceList(const TBuffer& text, int32_t modelCount, THierarchy* const* models,
                      const char* listName = "animation sequence list");
    // Puts every bound slot's own texture back, then releases the list's textures.
    ~TAnimSequenceList();
    TAnimSequenceList(const TAnimSequenceList&) = delete;
    TAnimSequenceList& operator=(const TAnimSequenceList&) = delete;

    // Steps each sequence whose time has come (register 0 is its steps per second) and shows the
    // texture it picked on its bound slots.
    void Update(float dt);

    int32_t GetSequenceCount() const { return m_iSequenceCount; }
    TAnimSequence& GetSequence(int32_t n) { return m_pSequences[n]; }
    int32_t GetTextureCount() const { return m_iTextureCount; }
    TTextureRecord* GetTexture(int32_t n) const;

    int32_t m_iTextureCount;
    TGrowArray<TTextureRecord*> m_Textures;
    int32_t m_iSequenceCount;
    TAnimSequence* m_pSequences;

private:
    void Release();
};
