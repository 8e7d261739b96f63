/*
 * Runs the animated textures of a set of models. The constructor compiles each script of the list
 * into its own sequence and notes what the matching model slots showed; Update then steps the
 * sequences that are due and puts the texture each one picks on its slots. All sequences load into
 * one shared texture array, so a texture number belongs to the list and not to a script. The
 * models must outlive the list, because teardown writes their saved textures back.
 */
#include <cstdint>

#include "library/anim/TAnimSequence.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"

namespace
{
// The shortest text one entry can take: two empty quoted names and a blank between them.
constexpr int64_t kShortestEntry = 5;
}  // namespace

TAnimSequenceList::TAnimSequenceList(const TBuffer& text, int32_t modelCount, THierarchy* const* models,
                                     const char* listName)
    : m_iTextureCount(0), m_iSequenceCount(0), m_pSequences(nullptr)
{
    if (modelCount < 0 || (modelCount > 0 && !models))
        dbg_ThrowError("%s: %d models given without their array\n", listName, modelCount);
    try
    {
        TLex lex(text);
        const int32_t count = lex.GetInt();
        // The count is checked against the text before it sizes an allocation: with 40 bytes left,
        // 8 sequences pass (40 against 41) and 9 do not (45). The product is 64-bit so that a huge
        // count cannot wrap past the test.
        if (count < 0 || int64_t(count) * kShortestEntry > lex.BytesLeft() + 1)
            dbg_ThrowError("%s: bad number of animation sequences %d\n", listName, count);
        m_pSequences = new TAnimSequence[size_t(count)];
        m_iSequenceCount = count;
        for (int32_t i = 0; i < count; ++i)
        {
            TAnimSequence& sequence = m_pSequences[i];
            sequence.m_pBindings = new TAnimSequenceBinding[size_t(modelCount > 0 ? modelCount : 1)];
            const TString script = lex.GetString();
            const TString slotName = lex.GetString();
            sequence.m_Name = script;
            const TBuffer code = GetAsset(script.c_str());
            if (!sequence.CompileScript(code, this, m_Textures))
                dbg_Printf("Animation sequence %s: error %d at line %d\n", script.c_str(), sequence.GetError(),
                           sequence.GetErrorLine());
            for (int32_t j = 0; j < modelCount; ++j)
            {
                TAnimSequenceBinding& b = sequence.m_pBindings[j];
                b.model = models[j];
                b.slot = b.model ? b.model->FindTextureSlot(slotName.c_str()) : -1;
                b.savedTexture = nullptr;
                if (b.slot >= 0)
                {
                    // The slot is read by swapping null in and putting the answer straight back,
                    // so the model looks unchanged until the first step. Two sequences on one slot
                    // thus both save the model's own texture.
                    b.savedTexture = b.model->SetTexture(b.slot, nullptr);
                    b.model->SetTexture(b.slot, b.savedTexture);
                }
                // Counted only once complete, so that a failure half-way never restores a record
                // that was not read.
                sequence.m_iBindingCount = j + 1;
            }
            sequence.m_fTimer = 0.0f;
        }
    }
    catch (...)
    {
        // The destructor does not run when the constructor throws, so whatever was taken so far is
        // given back here.
        Release();
        throw;
    }
}

TAnimSequenceList::~TAnimSequenceList()
{
    Release();
}

void TAnimSequenceList::Release()
{
    // The slots get their own textures back before the list's go, so no model is left holding a
    // released record.
    for (int32_t i = 0; i < m_iSequenceCount; ++i)
    {
        const TAnimSequence& sequence = m_pSequences[i];
        for (int32_t j = 0; j < sequence.m_iBindingCount; ++j)
        {
            const TAnimSequenceBinding& b = sequence.m_pBindings[j];
            if (b.slot >= 0)
                b.model->SetTexture(b.slot, b.savedTexture);
        }
    }
    delete[] m_pSequences;
    m_pSequences = nullptr;
    m_iSequenceCount = 0;
    for (int32_t t = 0; t < m_iTextureCount; ++t)
    {
        TTextureRecord* record = m_Textures[t];
        m_Textures[t] = nullptr;
        if (record && g_pRender)
            g_pRender->ReleaseTexture(record);
    }
    m_iTextureCount = 0;
    m_Textures.Free();
}

TTextureRecord* TAnimSequenceList::GetTexture(int32_t n) const
{
    TTextureRecord* const* t = (n >= 0 && n < m_iTextureCount) ? m_Textures.Peek(n) : nullptr;
    return t ? *t : nullptr;
}

void TAnimSequenceList::Update(float dt)
{
    for (int32_t i = 0; i < m_iSequenceCount; ++i)
    {
        TAnimSequence& sequence = m_pSequences[i];
        sequence.m_fTimer += dt;
        const int32_t fps = sequence.GetRegister(0);
        // At most one step runs per call, and the reset drops any time left over. With register 0
        // at 10 and dt 0.04 the timer reads 0.04, 0.08, then 0.12, which is past 0.1, so the third
        // call steps. A rate of 0 or less holds the current texture and never reaches the
        // division.
        if (fps <= 0 || sequence.m_fTimer <= 1.0f / float(fps))
            continue;
        sequence.m_fTimer = 0.0f;
        const int32_t t = sequence.Execute();
        // The -1 of an ended program fails this test, so the slots keep the last texture shown.
        if (t < 0 || t >= m_iTextureCount)
            continue;
        TTextureRecord* texture = m_Textures[t];
        for (int32_t j = 0; j < sequence.m_iBindingCount; ++j)
        {
            const TAnimSequenceBinding& b = sequence.m_pBindings[j];
            if (b.slot >= 0)
                b.model->SetTexture(b.slot, texture);
        }
    }
}
