/*
 * Compiles a small text script into 32-bit words and runs them as a program that picks textures
 * and sends sounds. CompileScript makes one pass over the tokens, turning register names into
 * numbers and labels into word indexes. Execute then runs from the saved position until a "tex"
 * hands back a texture number, and the next call goes on from there. Registers, flags and sound
 * position last between calls and are reset by Init, which CompileScript calls first.
 */
#include "library/anim/TAnimSequence.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"

namespace
{
// The constructor stores each word with its index as the opcode, so the order must follow the
// ANIMSEQ_OP_ values.
constexpr const char* kKeywords[ANIMSEQ_OPCODE_COUNT] = {
    "//", "set", "tex", "snd2d", "snd3d", "snd3dpos", "dec", "inc", "add", "sub", "cmp", "jz", "jnz", "jgt", "jlt", "jmp",
};

// Set by the arithmetic instructions and "cmp", read by the conditional jumps; both clear after
// one of those means a result above zero.
constexpr uint32_t kFlagZero = 1u;
constexpr uint32_t kFlagNegative = 2u;
// Words one program may hold: a label's index must fit the value field.
constexpr int32_t kMaxWords = int32_t(ANIMSEQ_VALUE_MASK);

// '=' and ',' count as blanks, so "set x = 5", "set x,5" and "set x 5" give the same tokens.
bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '=' || c == ',';
}

std::string Lowered(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// [+-]digits, read in decimal (a leading 0 is no octal here), saturating at the 32-bit limits.
bool ParseInteger(const std::string& s, int32_t& out)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i == s.size())
        return false;
    int64_t v = 0;
    for (; i < s.size(); ++i)
    {
        if (s[i] < '0' || s[i] > '9')
            return false;
        // Digits stop being added once the value passes 2147483648, which keeps the 64-bit sum far
        // from overflow; the later characters are still checked. "99999999999" ends as INT32_MAX.
        if (v <= int64_t(INT32_MAX) + 1)
            v = v * 10 + (s[i] - '0');
    }
    if (negative)
        v = -v;
    out = v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : int32_t(v));
    return true;
}

// [+-]digits[.digits] or [+-].digits, finite as a float.
bool ParseReal(const std::string& s, float& out)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i)
    {
        if (s[i] >= '0' && s[i] <= '9')
            ++digits;
        else if (s[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    if (digits == 0)
        return false;
    // The shape is checked first, so ConvertReal sees neither exponents nor trailing letters.
    const double v = TLex::ConvertReal(s.c_str());
    const float f = float(v);
    if (!std::isfinite(f))
        return false;
    out = f;
    return true;
}

// Packs opcode, register, register flag and value into one word. The register and value are masked
// so that neither spills into its neighbours; Execute takes the fields apart with the same shifts
// and masks.
uint32_t Word(uint32_t op, uint32_t reg, uint32_t value, bool isRegister)
{
    return (op << ANIMSEQ_OPCODE_SHIFT) | ((reg & 31u) << ANIMSEQ_REGISTER_SHIFT) | (isRegister ? ANIMSEQ_REGISTER_FLAG : 0u) |
           (value & ANIMSEQ_VALUE_MASK);
}

// Splits a script into tokens, never reading past its end.
class TScriptTokens
{
public:
    // Null data reads as an empty script. The bytes are not copied, so they must outlive this
    // object.
    TScriptTokens(const uint8_t* data, int32_t size) : m_pData(reinterpret_cast<const char*>(data)), m_iSize(data ? size : 0) {}

    // The next token; false at the end of the text. A token longer than the limit or holding a zero
    // byte comes back with bad set.
    bool Next(std::string& token, bool& bad)
    {
        bad = false;
        token.clear();
        while (m_iPos < m_iSize && IsSeparator(m_pData[m_iPos]))
        {
            // Newlines are plain separators, merely counted, so an instruction's operands may
            // stand on the following lines.
            if (m_pData[m_iPos] == '\n')
                ++m_iLine;
            ++m_iPos;
        }
        if (m_iPos >= m_iSize)
            return false;
        m_iTokenLine = m_iLine;
        const int32_t start = m_iPos;
        while (m_iPos < m_iSize && !IsSeparator(m_pData[m_iPos]))
        {
            if (m_pData[m_iPos] == '\0')
                bad = true;
            ++m_iPos;
        }
        if (m_iPos - start > ANIMSEQ_MAX_TOKEN)
            bad = true;
        else
            token.assign(m_pData + start, size_t(m_iPos - start));
        return true;
    }

    // Skips to the end of the current line.
    void SkipLine()
    {
        // Stops at the newline itself, leaving it for Next to count.
        while (m_iPos < m_iSize && m_pData[m_iPos] != '\n')
            ++m_iPos;
    }

    int32_t TokenLine() const { return m_iTokenLine; }
    int32_t Line() const { return m_iLine; }

private:
    const char* m_pData;
    int32_t m_iSize;
    int32_t m_iPos = 0;
    int32_t m_iLine = 1;
    int32_t m_iTokenLine = 1;
};
}  // namespace

TAnimSequence::TAnimSequence()
    : m_iPc(0),
      m_uFlags(0),
      m_iWordCount(0),
      m_iNextRegister(1),
      m_Keywords(31),
      m_SoundPosition{0.0f, 0.0f, 0.0f},
      m_pBindings(nullptr),
      m_iBindingCount(0),
      m_fTimer(0.0f)
{
    for (uint32_t op = 0; op < ANIMSEQ_OPCODE_COUNT; ++op)
        m_Keywords.Insert(TString(kKeywords[op]), int32_t(op));
    Init();
}

TAnimSequence::~TAnimSequence()
{
    delete[] m_pBindings;
}

// Drops the compiled program and its run state; keywords, name and bindings stay.
void TAnimSequence::Init()
{
    m_iPc = 0;
    m_uFlags = 0;
    m_iWordCount = 0;
    m_iNextRegister = 1;
    m_Words.Free();
    m_Registers.Free();
    // Every register number the field can hold has its slot, so no step ever grows the array.
    m_Registers.At(ANIMSEQ_REGISTER_COUNT - 1);
    // Register 0 is "framerate" in scripts and is 1 until the running script changes it.
    m_Registers[0] = 1;
    m_SoundPosition = Vec3{0.0f, 0.0f, 0.0f};
    m_fTimer = 0.0f;
    m_iError = ANIMSEQ_OK;
    m_iErrorLine = 0;
}

int32_t TAnimSequence::GetRegister(int32_t n) const
{
    const int32_t* r = (n >= 0 && n < ANIMSEQ_REGISTER_COUNT) ? m_Registers.Peek(n) : nullptr;
    return r ? *r : 0;
}

uint32_t TAnimSequence::GetWord(int32_t n) const
{
    const uint32_t* w = (n >= 0 && n < m_iWordCount) ? m_Words.Peek(n) : nullptr;
    return w ? *w : 0u;
}

// Masking limits the range correctly only while the register count is a power of two, and the raw
// access relies on Init having made the slots.
int32_t& TAnimSequence::Register(uint32_t n)
{
    // The compiler gives out numbers below the register count only.
    return m_Registers.Items()[n & uint32_t(ANIMSEQ_REGISTER_COUNT - 1)];
}

// Leaves the other bits alone: 0 sets the zero bit, -2 the negative bit, 7 neither.
void TAnimSequence::SetFlags(int32_t value)
{
    m_uFlags &= ~(kFlagZero | kFlagNegative);
    if (value == 0)
        m_uFlags |= kFlagZero;
    if (value < 0)
        m_uFlags |= kFlagNegative;
}

// Builds the program in one pass and stops at the first error, with its code in m_iError and its
// line in m_iErrorLine. Textures loaded before the error stay in the caller's array.
bool TAnimSequence::CompileScript(const TBuffer& script, TAnimSequenceList* list, TGrowArray<TTextureRecord*>& textures)
{
    Init();
    // Hashed maps rather than chained tables: a script may define any number of labels, and each
    // lookup must stay cheap however many came before.
    std::unordered_map<std::string, int32_t> registers{{"framerate", 0}};
    // Index 0 is a label from the outset, so "jmp start" repeats the whole program without the
    // script defining it.
    std::unordered_map<std::string, int32_t> labels{{"start", 0}};
    bool compiledTexture = false;
    int32_t localTextures = 0;  // numbers handed out when there is no list to count them
    // Bound to the list's own counter, so sequences compiled for one list continue a single run of
    // texture numbers.
    int32_t& textureCount = list ? list->m_iTextureCount : localTextures;

    TScriptTokens tokens(script.GetData(), script.Size());
    std::string token;
    bool bad = false;
    int32_t error = ANIMSEQ_OK;
    // Records the error but doesn't leave the loop by itself: the callers back out, and the loop
    // test then ends the pass.
    const auto fail = [&](int32_t code) {
        error = code;
        m_iErrorLine = tokens.TokenLine();
    };
    const auto emit = [&](uint32_t word) {
        m_Words[m_iWordCount] = word;
        ++m_iWordCount;
    };
    // The operand of the current instruction; false (error 1) at the end of the text or on a bad token.
    const auto operand = [&](std::string& out) {
        if (!tokens.Next(out, bad) || bad)
        {
            fail(ANIMSEQ_ERROR_TOKEN);
            return false;
        }
        return true;
    };
    // A known register's number, or error 2.
    const auto knownRegister = [&](const std::string& name, int32_t& out) {
        const auto it = registers.find(Lowered(name));
        if (it == registers.end())
        {
            fail(ANIMSEQ_ERROR_REGISTER);
            return false;
        }
        out = it->second;
        return true;
    };
    // A value operand: a decimal integer (its low 21 bits) or a known register.
    const auto value = [&](const std::string& text, uint32_t& out, bool& isRegister) {
        int32_t number = 0;
        // Numbers are tried first, so a register named "5" could be set but not read as a value.
        if (ParseInteger(text, number))
        {
            out = uint32_t(number) & ANIMSEQ_VALUE_MASK;
            isRegister = false;
            return true;
        }
        int32_t reg = 0;
        if (!knownRegister(text, reg))
            return false;
        out = uint32_t(reg);
        isRegister = true;
        return true;
    };

    while (error == ANIMSEQ_OK && tokens.Next(token, bad))
    {
        if (bad)
        {
            fail(ANIMSEQ_ERROR_TOKEN);
            break;
        }
        int32_t op = -1;
        if (!m_Keywords.Find(token.c_str(), op))
        {
            // A label defined again moves to its new place for the jumps below it.
            if (token.size() > 1 && token.back() == ':')
                labels[Lowered(token.substr(0, token.size() - 1))] = m_iWordCount;
            else
                fail(ANIMSEQ_ERROR_TOKEN);
            continue;
        }
        // The "//" has to stand apart from the text after it: "//note" is read as a single token,
        // not as this keyword.
        if (op == int32_t(ANIMSEQ_OP_COMMENT))
        {
            tokens.SkipLine();
            continue;
        }
        // Room for the longest instruction, so that every label index fits its field.
        if (m_iWordCount > kMaxWords - 4)
        {
            fail(ANIMSEQ_ERROR_OUT_OF_RANGE);
            break;
        }
        const uint32_t code = uint32_t(op);
        std::string a, b;
        switch (code)
        {
        case ANIMSEQ_OP_SET:
        {
            uint32_t v = 0;
            bool isRegister = false;
            // The value is resolved before the name is added, so "set x x" fails when x is new.
            if (!operand(a) || !operand(b) || !value(b, v, isRegister))
                break;
            const std::string name = Lowered(a);
            int32_t r = 0;
            if (const auto it = registers.find(name); it != registers.end())
                r = it->second;
            else
            {
                if (m_iNextRegister >= ANIMSEQ_REGISTER_COUNT)
                {
                    fail(ANIMSEQ_ERROR_OUT_OF_RANGE);
                    break;
                }
                r = m_iNextRegister++;
                registers.emplace(name, r);
                // A new register gets its value during compilation as well, so it holds something
                // before its "set" has run. After "set a 3", "set b a" already gives b 3 here. A
                // later "set" on a known name only emits its instruction.
                Register(uint32_t(r)) = isRegister ? Register(v) : int32_t(v);
            }
            emit(Word(code, uint32_t(r), v, isRegister));
            break;
        }
        case ANIMSEQ_OP_TEX:
        {
            if (!operand(a))
                break;
            if (textureCount >= int32_t(ANIMSEQ_VALUE_MASK))
            {
                fail(ANIMSEQ_ERROR_OUT_OF_RANGE);
                break;
            }
            const int32_t t = textureCount++;
            textures[t] = g_pRender ? g_pRender->LoadTexture(a.c_str()) : nullptr;
            compiledTexture = true;
            emit(Word(code, 0, uint32_t(t), false));
            break;
        }
        case ANIMSEQ_OP_SND2D:
        case ANIMSEQ_OP_SND3D:
        {
            if (!operand(a))
                break;
            const int32_t sample = Sound_FindSample(a.c_str());
            // An unknown sound is no error: the word is flagged and Execute passes over it.
            if (sample < 0 || sample > int32_t(ANIMSEQ_VALUE_MASK))
                emit(Word(code, 0, 0, false) | ANIMSEQ_NO_SAMPLE);
            else
                emit(Word(code, 0, uint32_t(sample), false));
            break;
        }
        case ANIMSEQ_OP_SND3DPOS:
        {
            float xyz[3] = {0.0f, 0.0f, 0.0f};
            bool ok = true;
            for (float& f : xyz)
            {
                if (!operand(a))
                {
                    ok = false;
                    break;
                }
                if (!ParseReal(a, f))
                {
                    fail(ANIMSEQ_ERROR_TOKEN);
                    ok = false;
                    break;
                }
            }
            if (!ok)
                break;
            // A float does not fit the value field, so its bits follow as a whole word. This makes
            // four words, the longest instruction, and Execute must step over the last three.
            emit(Word(code, 0, 0, false));
            for (const float f : xyz)
            {
                uint32_t bits = 0;
                std::memcpy(&bits, &f, sizeof(bits));
                emit(bits);
            }
            break;
        }
        case ANIMSEQ_OP_DEC:
        case ANIMSEQ_OP_INC:
        {
            int32_t r = 0;
            if (!operand(a) || !knownRegister(a, r))
                break;
            // The register goes into the value field here, which is where Execute looks for it.
            emit(Word(code, 0, uint32_t(r), false));
            break;
        }
        case ANIMSEQ_OP_ADD:
        case ANIMSEQ_OP_SUB:
        case ANIMSEQ_OP_CMP:
        {
            int32_t r = 0;
            uint32_t v = 0;
            bool isRegister = false;
            if (!operand(a) || !knownRegister(a, r) || !operand(b) || !value(b, v, isRegister))
                break;
            emit(Word(code, uint32_t(r), v, isRegister));
            break;
        }
        default:  // the jumps
        {
            if (!operand(a))
                break;
            // Labels are looked up as they stand now, so besides "start" a jump can reach only
            // those defined above it; one further down gives the label error.
            const auto it = labels.find(Lowered(a));
            if (it == labels.end())
            {
                fail(ANIMSEQ_ERROR_LABEL);
                break;
            }
            emit(Word(code, 0, uint32_t(it->second), false));
            break;
        }
        }
    }
    if (error == ANIMSEQ_OK && !compiledTexture)
    {
        error = ANIMSEQ_ERROR_NO_TEXTURE;
        m_iErrorLine = tokens.Line();
    }
    m_iError = error;
    return error == ANIMSEQ_OK;
}

// Returns the next texture number, or -1 when the program has ended, and from then on until Init.
// With no list, "tex a tex b jmp start" returns 0, 1, 0, 1 and so on.
int32_t TAnimSequence::Execute()
{
    const uint32_t* words = m_Words.Items();
    int32_t executed = 0;
    while (m_iPc < m_iWordCount)
    {
        // The count covers a single call. "loop: jmp loop" would otherwise never return; it is
        // stopped by moving to the end, so later calls give -1.
        if (++executed > ANIMSEQ_STEP_LIMIT)
        {
            dbg_Printf("Animation sequence %s ran %d instructions without showing a texture and was stopped\n",
                       m_Name.c_str(), ANIMSEQ_STEP_LIMIT);
            m_iPc = m_iWordCount;
            break;
        }
        const uint32_t w = words[m_iPc];
        // Moved on before the instruction runs, so a taken jump overwrites it and a "tex" resumes
        // at the word after.
        ++m_iPc;
        const uint32_t op = w >> ANIMSEQ_OPCODE_SHIFT;
        const uint32_t r = (w >> ANIMSEQ_REGISTER_SHIFT) & 31u;
        const uint32_t raw = w & ANIMSEQ_VALUE_MASK;
        const int32_t v = (w & ANIMSEQ_REGISTER_FLAG) ? Register(raw) : int32_t(raw);
        // For "tex", "dec", "inc" and the jumps the register field and flag were emitted as zero,
        // so this equals the value field.
        const uint32_t n = w & (ANIMSEQ_REGISTER_FLAG | (31u << ANIMSEQ_REGISTER_SHIFT) | ANIMSEQ_VALUE_MASK);
        switch (op)
        {
        case ANIMSEQ_OP_SET:
            Register(r) = v;
            break;
        case ANIMSEQ_OP_TEX:
            return int32_t(n);
        case ANIMSEQ_OP_SND2D:
            if (!(w & ANIMSEQ_NO_SAMPLE))
                SendSoundMsg2D(int32_t(raw), 1.0f, 1, 0.0f, -1);
            break;
        case ANIMSEQ_OP_SND3D:
            // Played once where the last "snd3dpos" put it, at rest.
            if (!(w & ANIMSEQ_NO_SAMPLE))
            {
                const float position[3] = {m_SoundPosition.x, m_SoundPosition.y, m_SoundPosition.z};
                SendSoundMsg3D(int32_t(raw), 1.0f, 1, position, nullptr, 0.0f, -1);
            }
            break;
        case ANIMSEQ_OP_SND3DPOS:
        {
            if (m_iPc + 3 > m_iWordCount)
            {
                m_iPc = m_iWordCount;
                break;
            }
            float xyz[3];
            std::memcpy(xyz, &words[m_iPc], sizeof(xyz));
            m_SoundPosition = Vec3{xyz[0], xyz[1], xyz[2]};
            m_iPc += 3;
            break;
        }
        case ANIMSEQ_OP_DEC:
        case ANIMSEQ_OP_INC:
        {
            int32_t& reg = Register(n);
            // Unsigned arithmetic wraps where signed overflow would be undefined; adding ~0u takes
            // one away, so 5 becomes 4.
            reg = int32_t(uint32_t(reg) + (op == ANIMSEQ_OP_INC ? 1u : ~0u));
            SetFlags(reg);
            break;
        }
        case ANIMSEQ_OP_ADD:
        case ANIMSEQ_OP_SUB:
        {
            int32_t& reg = Register(r);
            reg = int32_t(op == ANIMSEQ_OP_ADD ? uint32_t(reg) + uint32_t(v) : uint32_t(reg) - uint32_t(v));
            SetFlags(reg);
            break;
        }
        case ANIMSEQ_OP_CMP:
            // The difference itself is not stored: with 3 against 5 it is -2, so the negative flag
            // is set and "jlt" jumps.
            SetFlags(int32_t(uint32_t(Register(r)) - uint32_t(v)));
            break;
        case ANIMSEQ_OP_JZ:
            // The flags may come from well before: "set", "tex" and the sound instructions leave
            // them alone, even across calls.
            if (m_uFlags & kFlagZero)
                m_iPc = int32_t(n);
            break;
        case ANIMSEQ_OP_JNZ:
            if (!(m_uFlags & kFlagZero))
                m_iPc = int32_t(n);
            break;
        case ANIMSEQ_OP_JGT:
            // Tests only for not negative, so it jumps on equal values as well as greater ones.
            if (!(m_uFlags & kFlagNegative))
                m_iPc = int32_t(n);
            break;
        case ANIMSEQ_OP_JLT:
            if (m_uFlags & kFlagNegative)
                m_iPc = int32_t(n);
            break;
        case ANIMSEQ_OP_JMP:
            m_iPc = int32_t(n);
            break;
        default:  // "//" compiles to nothing; no other opcode exists
            break;
        }
    }
    return -1;
}
