// The hardware renderer's state mapping: the applied state pair turned into render states and
// texture-stage states, sent only where they change; texture binding with a per-stage cache of
// sampler states, and the two render states kept pending until the end of a state change.
#include <cstring>

#include "library/foundation/dbg.h"
#include "library/render/d3d/TD3DRender.h"
#include "library/render/d3d/TRenderDevice_D3D.h"

namespace
{
// Filter index of the stage cache -> minification, magnification and mip filter.
constexpr GfxFilter kMinFilters[8] = {GfxFilter::Point, GfxFilter::Point, GfxFilter::Linear, GfxFilter::Point,
                                      GfxFilter::Anisotropic, GfxFilter::Point, GfxFilter::Point, GfxFilter::Point};
constexpr GfxFilter kMagFilters[8] = {GfxFilter::Point, GfxFilter::Point, GfxFilter::Linear, GfxFilter::Point,
                                      GfxFilter::Anisotropic, GfxFilter::Point, GfxFilter::Point, GfxFilter::Point};
constexpr GfxFilter kMipFilters[8] = {GfxFilter::None, GfxFilter::Point, GfxFilter::Linear, GfxFilter::None,
                                      GfxFilter::None, GfxFilter::None, GfxFilter::None, GfxFilter::None};

// An index from the settings (read from the display profile) outside the tables is taken as 0.
uint32_t FilterValue(const GfxFilter (&table)[8], uint32_t index)
{
    return gfx_Value(table[index < 8 ? index : 0]);
}

// Stages of the base texture, bump map and environment map, and the first stage to disable, by the
// class of the state: bit 0 texture, bit 1 bump map, bit 2 environment map.
struct StageAssignment
{
    int32_t base;
    int32_t bump;
    int32_t environment;
    int32_t firstDisabled;
};
// The index is the class: 5 (texture and environment map) gives base 0 and environment 1 and
// disables stage 2, while 7 puts the bump map on stage 1 between them. Row 3 (texture and bump map
// alone) equals row 1: without an environment map the bump map has nothing to distort and gets no
// stage. Row 4 has no stages either, so an environment map is not drawn without a texture. A value
// of -1 means no stage.
constexpr StageAssignment kStages[8] = {
    {-1, -1, -1, 0}, {0, -1, -1, 1}, {-1, -1, -1, 0}, {0, -1, -1, 1},
    {-1, -1, -1, 0}, {0, -1, 1, 2},  {-1, 0, 1, 2},   {0, 1, 2, 3},
};

TD3DTextureRecord* AsD3D(TTextureRecord* record)
{
    return static_cast<TD3DTextureRecord*>(record);
}

const TD3DTextureExtension* ExtensionOf(TTextureRecord* record)
{
    return record ? AsD3D(record)->extension : nullptr;
}
}  // namespace

// --- pending render states -----------------------------------------------------------------------

void TD3DRender::SetPending(TD3DPendingState& pending, uint32_t value)
{
    // Dirty only goes up here. A value that goes 128, 1, 128 between two sends is still sent once,
    // which costs one redundant call and leaves the device at 128.
    if (pending.value != value)
    {
        pending.value = value;
        pending.dirty = 1;
    }
}

void TD3DRender::SendPendingIfDirty(TD3DPendingState& pending, GfxRenderState state)
{
    if (pending.dirty)
    {
        D3D_SetRenderState(state, pending.value);
        pending.dirty = 0;
    }
}

void TD3DRender::D3D_SendPendingStates()
{
    // During one state change the alpha reference may be set by the texture's kind and again by
    // the blend flags; keeping it back lets only the last value reach the device.
    SendPendingIfDirty(m_PendingAlphaRef, GfxRenderState::AlphaRef);
    SendPendingIfDirty(m_PendingColourKey, GfxRenderState::ColourKeyEnable);
}

// --- stage cache and binding ---------------------------------------------------------------------

void TD3DRender::D3D_SendStageStates(int32_t stage)
{
    TD3DStageCache& c = m_StageCache[stage];
    if (c.minDirty)
    {
        D3D_SetStageState(stage, GfxStageState::MinFilter, FilterValue(kMinFilters, c.minFilter));
        c.minDirty = 0;
    }
    if (c.magDirty)
    {
        D3D_SetStageState(stage, GfxStageState::MagFilter, FilterValue(kMagFilters, c.magFilter));
        c.magDirty = 0;
    }
    if (c.mipDirty)
    {
        D3D_SetStageState(stage, GfxStageState::MipFilter, FilterValue(kMipFilters, c.mipFilter));
        c.mipDirty = 0;
    }
    if (c.wrapUDirty)
    {
        D3D_SetStageState(stage, GfxStageState::AddressU, gfx_Value(c.wrapU ? GfxAddress::Wrap : GfxAddress::Clamp));
        c.wrapUDirty = 0;
    }
    if (c.wrapVDirty)
    {
        D3D_SetStageState(stage, GfxStageState::AddressV, gfx_Value(c.wrapV ? GfxAddress::Wrap : GfxAddress::Clamp));
        c.wrapVDirty = 0;
    }
    // Without the capability the bias stays dirty: it has nowhere to go.
    if (c.lodBiasDirty && m_bLodBias)
    {
        D3D_SetStageState(stage, GfxStageState::MipLodBias, gfx_FloatBits(c.lodBias));
        c.lodBiasDirty = 0;
    }
}

namespace
{
// T is deduced from both the field and the value, so they must have the same type; callers
// therefore cast enumerators to uint32_t and the wrap flags to uint8_t. The two overloads differ
// only in the width of the dirty flag, 32 bits for the filters and 8 for the other entries.
template <typename T> void CacheValue(T& field, T value, uint32_t& dirty)
{
    if (field != value)
    {
        field = value;
        dirty = 1;
    }
}
template <typename T> void CacheValue(T& field, T value, uint8_t& dirty)
{
    if (field != value)
    {
        field = value;
        dirty = 1;
    }
}
}  // namespace

void TD3DRender::UpdateKindStates(const TD3DTextureRecord* record)
{
    // Works in two steps from the pending values: what the previous kind left is undone first,
    // then what the new kind needs is set, so the new kind wins. Going from a colour-key to an
    // alpha-test texture with blending off turns the key from 1 to 0 and sets the reference to
    // 128; going on to a texture of neither kind sets the reference to 1.
    uint32_t colourKey = m_PendingColourKey.value;
    if (m_LastBoundKind == D3DTEX_COLOURKEY)
        colourKey = 0;
    if (record->kind == D3DTEX_COLOURKEY)
        colourKey = 1;
    uint32_t alphaRef = m_PendingAlphaRef.value;
    if (m_LastBoundKind == D3DTEX_ALPHATEST)
        alphaRef = 1;
    // The flags are those applied before the current change, because ApplyState stores the new
    // ones after the bind. If blending changes in the same call and cut-out is off,
    // ApplyStateRenderStates sets the reference again from the new flags.
    if (record->kind == D3DTEX_ALPHATEST)
        alphaRef = (m_AppliedPair.flags & RSTATE_BLEND) ? 1 : 128;
    SetPending(m_PendingColourKey, colourKey);
    SetPending(m_PendingAlphaRef, alphaRef);
}

// Steps of a bind that need the texture: sampler values cached for the stage, and on stage 0 the
// pending states of its kind. kindStatesChanged tells whether the kind was looked at there.
void TD3DRender::CacheTextureSamplers(int32_t stage, const TD3DTextureRecord* record, bool& kindStatesChanged)
{
    TD3DStageCache& c = m_StageCache[stage];
    if (!record->mipMapped)
        CacheValue(c.mipFilter, uint32_t(D3DFILTER_POINT), c.mipDirty);

    kindStatesChanged = false;
    // The last kind is one value for all stages, not one for each. It is compared here and
    // overwritten only below, because UpdateKindStates still needs the old kind to undo its
    // states.
    const bool newKind = record->kind != m_LastBoundKind;
    if (stage == 0 && newKind)
    {
        UpdateKindStates(record);
        kindStatesChanged = true;
    }

    if (newKind && !m_pSettings->bFilterTransparency)
    {
        // Point filtering right after a change of kind.
        if (c.mipFilter != D3DFILTER_NONE)
            CacheValue(c.mipFilter, uint32_t(D3DFILTER_POINT), c.mipDirty);
        CacheValue(c.minFilter, uint32_t(D3DFILTER_POINT), c.minDirty);
        CacheValue(c.magFilter, uint32_t(D3DFILTER_POINT), c.magDirty);
        m_LastBoundKind = record->kind;
    }
    else
    {
        m_LastBoundKind = record->kind;
        if (record->mipMapped)
            CacheValue(c.mipFilter, m_pSettings->mipFilter, c.mipDirty);
        CacheValue(c.minFilter, m_pSettings->minFilter, c.minDirty);
        CacheValue(c.magFilter, m_pSettings->magFilter, c.magDirty);
    }

    CacheValue(c.lodBias, record->lodBias, c.lodBiasDirty);
    CacheValue(c.wrapU, uint8_t(record->wrapU ? 1 : 0), c.wrapUDirty);
    CacheValue(c.wrapV, uint8_t(record->wrapV ? 1 : 0), c.wrapVDirty);
}

void TD3DRender::D3D_BindStageTexture(int32_t stage, TD3DTextureRecord* record)
{
    // Only fills the sampler cache and binds the surface: the caller follows with
    // D3D_SendStageStates to bring the sampler values to the device. With a null record the
    // surface is unbound, and the cache and the last kind stay as they were.
    D3D_SetStageState(stage, GfxStageState::ColourArg1, gfx_Value(GfxTexArg::Texture));
    D3D_SetStageState(stage, GfxStageState::ColourArg2, gfx_Value(GfxTexArg::Current));
    if (!record)
    {
        D3D_SetTexture(stage, nullptr);
        return;
    }
    bool kindStates = false;
    CacheTextureSamplers(stage, record, kindStates);
    D3D_SetTexture(stage, record->surface);
}

void TD3DRender::SetStageTexture(int32_t stage, int32_t handle)
{
    const int32_t units = int32_t(m_pCaps->textureUnits);
    if (stage < 0 || stage >= units || stage >= D3D_MAX_TEXTURE_STAGES)
    {
        dbg_Printf("TD3DRender::SetStageTexture: stage %d refused, the device has %d\n", stage, units);
        return;
    }
    // Triangles already batched were meant for the texture bound now.
    D3D_DrawBatch();
    TD3DTextureRecord* record = AsD3D(GetTextureRecord(handle));
    if (record)
    {
        bool kindStates = false;
        CacheTextureSamplers(stage, record, kindStates);
        if (kindStates)
            D3D_SendPendingStates();
        D3D_SetTexture(stage, record->surface);
    }
    else
    {
        m_LastBoundKind = 0;
        D3D_SetTexture(stage, nullptr);
    }
    D3D_SendStageStates(stage);
}

// --- ApplyState ----------------------------------------------------------------------------------

void TD3DRender::FlushState()
{
    if (m_bStateDirty)
    {
        ApplyState(&m_RequestedPair);
        m_bStateDirty = false;
    }
}

// The base stage's operations follow the texture whenever the texture comes or goes, so that a pair
// that changes only its texture never leaves a stage sampling what it no longer has.
void TD3DRender::ApplyStateMultiStage(uint32_t& F, TTextureRecord* T, uint32_t& changed)
{
    // F and changed go back to ApplyState: F with the flags the stages really carry, changed with
    // the bits that differ from the applied ones. The class is settled first, then a new texture
    // is bound, and the other stages are set up only if flags changed.
    const uint32_t A = m_AppliedPair.flags;
    TTextureRecord* AT = m_AppliedPair.texture;

    // This flag is derived, not requested: whatever the caller passed is dropped, and the bit is
    // set again below when the class has a bump stage.
    F &= ~uint32_t(RSTATE_BUMPENV);
    int32_t c = 0;
    const TD3DTextureExtension* ext = ExtensionOf(T);
    // Builds the class index: 1 for a texture, 3 with a usable bump map, plus 4 for an environment
    // map. A texture with both maps and vertex normals gives 7; without normals the environment
    // flag falls, c stays 3 and the bump map goes unused as well.
    if (T)
        c = (m_bBumpMapping && ext && ext->bump) ? 3 : 1;
    if (ext && ext->environment)
    {
        SetEnvironmentTexture(ext->environment);
        F |= RSTATE_ENVMAP;
    }
    if (!(GetVertexFormat() & VFMT_NORMAL))
        F &= ~uint32_t(RSTATE_ENVMAP);
    if (F & RSTATE_ENVMAP)
        c |= 4;

    const StageAssignment& st = kStages[c];
    if (st.bump >= 0)
        F |= RSTATE_BUMPENV;
    // An environment flag without a stage would make D3D_UpdateVertexLayout reserve coordinates
    // that nothing samples.
    if (st.environment < 0)
        F &= ~uint32_t(RSTATE_ENVMAP);

    // Taken after the derived flags are settled, so a bump or environment map coming or going
    // counts as a change even when the requested flags are the same.
    changed = F ^ A;

    if (T != AT)
    {
        if (st.base >= 0)
        {
            if (AT && !T)
                D3D_SetStageState(st.base, GfxStageState::ColourOp, gfx_Value(GfxTexOp::SelectArg2));
            else if (!AT && T)
            {
                const GfxTexOp op = (F & RSTATE_VERTEXCOLOUR) ? GfxTexOp::Modulate : GfxTexOp::SelectArg1;
                D3D_SetStageState(st.base, GfxStageState::ColourOp, gfx_Value(op));
                D3D_SetStageState(st.base, GfxStageState::AlphaOp, gfx_Value(op));
            }
            D3D_BindStageTexture(st.base, AsD3D(T));
            D3D_SendStageStates(st.base);
        }
        else if (st.firstDisabled >= 0)
        {
            // No texture any more: the stages from here on are switched off and unbound.
            D3D_SetTexture(st.firstDisabled, nullptr);
            D3D_SetStageState(st.firstDisabled, GfxStageState::ColourOp, gfx_Value(GfxTexOp::Disable));
            D3D_SetStageState(st.firstDisabled, GfxStageState::AlphaOp, gfx_Value(GfxTexOp::Disable));
        }
        // Stored here and not in ApplyState, which writes only the flags, and those only when they
        // changed.
        m_AppliedPair.texture = T;
    }

    if (changed == 0)
        return;

    // The second texture brings vertex colours with it: the vertices get a diffuse colour and the
    // base stage below gets Modulate.
    if (F & RSTATE_SECONDTEXTURE)
        F |= RSTATE_VERTEXCOLOUR;

    if (st.environment >= 0 && (F & RSTATE_ENVMAP))
    {
        const int32_t e = st.environment;
        D3D_BindStageTexture(e, AsD3D(m_pEnvironmentTexture));
        D3D_SendStageStates(e);
        D3D_SetStageState(e, GfxStageState::ColourOp, gfx_Value(GfxTexOp::Add));
        D3D_SetStageState(e, GfxStageState::ColourArg1, gfx_Value(GfxTexArg::Texture));
        D3D_SetStageState(e, GfxStageState::ColourArg2, gfx_Value(GfxTexArg::Current));
        D3D_SetStageState(e, GfxStageState::AlphaOp, gfx_Value(GfxTexOp::SelectArg2));
        D3D_SetStageState(e, GfxStageState::AlphaArg2, gfx_Value(GfxTexArg::Current));
        // The texture takes coordinate set 0, so the environment map reads set 1, matching the
        // GFX_VERTEX_TEX2 layout that D3D_UpdateVertexLayout picks for the two together.
        D3D_SetStageState(e, GfxStageState::TexCoordIndex, T ? 1 : 0);
    }

    if (st.bump >= 0 && (F & RSTATE_BUMPENV) && ext)
    {
        const int32_t b = st.bump;
        // Direct3D applies the offsets of a bump stage to the coordinates of the stage after it,
        // so the bump stage must sit directly before the environment stage, as row 7 of kStages
        // places them (1 and 2).
        D3D_BindStageTexture(b, ext->bump);
        D3D_SendStageStates(b);
        D3D_SetStageState(b, GfxStageState::TexCoordIndex, 0);
        const bool luminance = m_pBumpFormat && (m_pBumpFormat->channels & 0xFF) != 0;
        D3D_SetStageState(b, GfxStageState::ColourOp,
                          gfx_Value(luminance ? GfxTexOp::BumpEnvMapLuminance : GfxTexOp::BumpEnvMap));
        D3D_SetStageState(b, GfxStageState::ColourArg1, gfx_Value(GfxTexArg::Texture));
        D3D_SetStageState(b, GfxStageState::ColourArg2, gfx_Value(GfxTexArg::Current));
        D3D_SetStageState(b, GfxStageState::BumpEnvMat00, gfx_FloatBits(ext->bumpMatrix00));
        D3D_SetStageState(b, GfxStageState::BumpEnvMat01, gfx_FloatBits(ext->bumpMatrix01));
        D3D_SetStageState(b, GfxStageState::BumpEnvMat10, gfx_FloatBits(ext->bumpMatrix10));
        D3D_SetStageState(b, GfxStageState::BumpEnvMat11, gfx_FloatBits(ext->bumpMatrix11));
        D3D_SetStageState(b, GfxStageState::BumpEnvLScale, gfx_FloatBits(ext->luminanceScale));
        D3D_SetStageState(b, GfxStageState::BumpEnvLOffset, gfx_FloatBits(ext->luminanceOffset));
    }

    // Direct3D stops at the first stage whose colour operation is Disable, so one stage is enough
    // to switch off all later ones. For class 5 this is stage 2, for class 7 stage 3.
    if (st.firstDisabled >= 0 && st.firstDisabled < D3D_MAX_TEXTURE_STAGES)
    {
        D3D_SetTexture(st.firstDisabled, nullptr);
        D3D_SetStageState(st.firstDisabled, GfxStageState::ColourOp, gfx_Value(GfxTexOp::Disable));
        D3D_SetStageState(st.firstDisabled, GfxStageState::AlphaOp, gfx_Value(GfxTexOp::Disable));
    }

    if (st.base >= 0)
    {
        const GfxTexOp op = (F & RSTATE_VERTEXCOLOUR) ? GfxTexOp::Modulate : GfxTexOp::SelectArg1;
        D3D_SetStageState(st.base, GfxStageState::ColourOp, gfx_Value(op));
        D3D_SetStageState(st.base, GfxStageState::AlphaOp, gfx_Value(op));
    }
}

void TD3DRender::ApplyStateSingleStage(uint32_t& F, TTextureRecord* T, uint32_t& changed)
{
    const uint32_t A = m_AppliedPair.flags;
    TTextureRecord* AT = m_AppliedPair.texture;
    changed = F ^ A;
    if (T != AT)
    {
        if (AT && !T)
            D3D_SetStageState(0, GfxStageState::ColourOp, gfx_Value(GfxTexOp::SelectArg2));
        else if (!AT && T)
            D3D_SetStageState(0, GfxStageState::ColourOp, gfx_Value(GfxTexOp::Modulate));
        D3D_BindStageTexture(0, AsD3D(T));
        D3D_SendStageStates(0);
        m_AppliedPair.texture = T;
    }
    const TD3DTextureExtension* ext = ExtensionOf(T);
    if (ext && ext->environment)
    {
        SetEnvironmentTexture(ext->environment);
        F |= RSTATE_ENVMAP;
    }
    // On stage 0 the current colour is the vertex diffuse colour, so SelectArg2 shows untextured
    // vertex colours. The result is sent without looking at the texture change above, and so has
    // the last word over the operation set there.
    GfxTexOp op;
    if (F & RSTATE_VERTEXCOLOUR)
        op = T ? GfxTexOp::Modulate : GfxTexOp::SelectArg2;
    else
        op = GfxTexOp::SelectArg1;
    D3D_SetStageState(0, GfxStageState::ColourOp, gfx_Value(op));
    D3D_SetStageState(0, GfxStageState::AlphaOp, gfx_Value(op));
    // One stage has no room for the environment map or the second texture: they change no stage.
}

void TD3DRender::ApplyStateRenderStates(uint32_t F, uint32_t changed)
{
    if (changed & RSTATE_TWOSIDED)
        D3D_SetRenderState(GfxRenderState::CullMode,
                           gfx_Value((F & RSTATE_TWOSIDED) ? GfxCull::None : GfxCull::Clockwise));
    // Cut-out outranks blending: while it is set, the block below is skipped and blending stays
    // off. When it goes, the blend and additive bits are marked as changed to rebuild what it
    // overwrote. From cut-out plus blend to blend alone only the cut-out bit differs, and without
    // this step blending would stay disabled.
    if (changed & RSTATE_CUTOUT)
    {
        if (F & RSTATE_CUTOUT)
        {
            D3D_SetRenderState(GfxRenderState::SrcBlend, gfx_Value(GfxBlend::Zero));
            D3D_SetRenderState(GfxRenderState::DestBlend, gfx_Value(GfxBlend::One));
            SetPending(m_PendingAlphaRef, 128);
            D3D_SetRenderState(GfxRenderState::AlphaBlendEnable, 0);
        }
        else
            changed |= RSTATE_BLEND | RSTATE_ADDITIVE;
    }
    if (!(F & RSTATE_CUTOUT))
    {
        const GfxBlend dest = (F & RSTATE_ADDITIVE) ? GfxBlend::One : GfxBlend::InvSrcAlpha;
        // Switching blending on already picks the destination factor by the additive flag, so that
        // bit is cleared to keep the last test from sending both factors twice.
        if ((changed & RSTATE_BLEND) && (F & RSTATE_BLEND))
        {
            D3D_SetRenderState(GfxRenderState::AlphaBlendEnable, 1);
            SetPending(m_PendingAlphaRef, 1);
            D3D_SetRenderState(GfxRenderState::SrcBlend, gfx_Value(GfxBlend::SrcAlpha));
            D3D_SetRenderState(GfxRenderState::DestBlend, gfx_Value(dest));
            changed &= ~uint32_t(RSTATE_ADDITIVE);
        }
        else if (changed & RSTATE_BLEND)
        {
            SetPending(m_PendingAlphaRef, 128);
            D3D_SetRenderState(GfxRenderState::AlphaBlendEnable, 0);
            D3D_SetRenderState(GfxRenderState::SrcBlend, gfx_Value(GfxBlend::One));
            D3D_SetRenderState(GfxRenderState::DestBlend, gfx_Value(GfxBlend::Zero));
        }
        if ((F & RSTATE_BLEND) && (changed & RSTATE_ADDITIVE))
        {
            D3D_SetRenderState(GfxRenderState::SrcBlend, gfx_Value(GfxBlend::SrcAlpha));
            D3D_SetRenderState(GfxRenderState::DestBlend, gfx_Value(dest));
        }
    }
    if (changed & RSTATE_SPECULAR)
        D3D_SetRenderState(GfxRenderState::SpecularEnable, (F & RSTATE_SPECULAR) ? 1 : 0);
    if ((changed & RSTATE_FOG) && (m_pSettings->renderFlags & (0x4 | RENDERSET_VERTEXFOG)))
        D3D_SetRenderState(GfxRenderState::FogEnable, (F & RSTATE_FOG) ? 1 : 0);
    if (changed & RSTATE_DEPTHWRITE)
        D3D_SetRenderState(GfxRenderState::ZWriteEnable, (F & RSTATE_DEPTHWRITE) ? 1 : 0);
    // The test is switched off by letting each pixel pass, not by disabling the depth buffer,
    // since Direct3D would then stop depth writes as well, and those have their own flag.
    if (changed & RSTATE_DEPTHTEST)
        D3D_SetRenderState(GfxRenderState::ZFunc,
                           gfx_Value((F & RSTATE_DEPTHTEST) ? GfxCompare::LessEqual : GfxCompare::Always));
}

void TD3DRender::ApplyState(const TRenderStatePair* pair)
{
    uint32_t F = pair->flags;
    TTextureRecord* T = pair->texture;
    if (F != m_AppliedPair.flags || T != m_AppliedPair.texture)
    {
        D3D_DrawBatch();
        uint32_t changed = 0;
        if (m_bMultiStage)
            ApplyStateMultiStage(F, T, changed);
        else
            ApplyStateSingleStage(F, T, changed);
        if (changed != 0)
        {
            ApplyStateRenderStates(F, changed);
            m_AppliedPair.flags = F;
        }
        RecordAppliedState(m_AppliedPair);
    }
    // Outside the comparison, because a value may be pending although the pair is the same; the
    // layout follows since it reads the applied flags.
    D3D_SendPendingStates();
    D3D_UpdateVertexLayout();
}

void TD3DRender::D3D_UpdateVertexLayout()
{
    const uint32_t applied = m_AppliedPair.flags;
    // Starts with four floats (x, y, z, 1/w), 16 bytes; a colour adds 4 and a coordinate pair 8.
    // Texture, vertex colour and environment map together give 16 + 4 + 8 + 8 = 36. Specular
    // colour and fog share one slot, so with both flags its 4 bytes are added once. Code and
    // stride must grow together.
    uint32_t code = GFX_VERTEX_SCREEN;
    uint32_t stride = 16;
    if (applied & RSTATE_VERTEXCOLOUR)
    {
        code |= GFX_VERTEX_DIFFUSE;
        stride = 20;
    }
    if (applied & RSTATE_SPECULAR)
    {
        code |= GFX_VERTEX_SPECULAR;
        stride += 4;
    }
    else if ((applied & RSTATE_FOG) && (m_pSettings->renderFlags & RENDERSET_VERTEXFOG))
    {
        // The fog factor rides in the specular colour's alpha.
        code |= GFX_VERTEX_SPECULAR;
        stride += 4;
    }
    if (m_AppliedPair.texture)
    {
        stride += 8;
        if (applied & RSTATE_ENVMAP)
        {
            stride += 8;
            code |= GFX_VERTEX_TEX2;
        }
        else
            code |= GFX_VERTEX_TEX1;
    }
    else if (applied & RSTATE_ENVMAP)
    {
        stride += 8;
        code |= GFX_VERTEX_TEX1;
    }
    // Batched vertices keep the layout they were written in.
    if (code != m_VertexFormatCode && m_BatchIndexCount != 0)
        D3D_DrawBatch();
    m_VertexFormatCode = code;
    m_VertexStride = stride;
}

// --- textures going away -------------------------------------------------------------------------

void TD3DRender::D3D_ForgetTexture(TD3DTextureRecord* record)
{
    if (!record)
        return;
    GfxTexture* surface = record->surface;
    // The test for null matters: a texture without a surface would otherwise match every empty
    // stage.
    auto onStage = [&](int32_t s) { return surface && m_StageSurfaces[s] == surface; };

    bool bound = m_AppliedPair.texture == record;
    for (int32_t s = 0; s < D3D_MAX_TEXTURE_STAGES; ++s)
        bound = bound || onStage(s);
    // Triangles batched for it are drawn while its surface is still there.
    if (bound)
        D3D_DrawBatch();

    // Clears the record from the renderer's own state before the stages are searched; what still
    // holds the surface then, such as a stage bound through SetStageTexture, is unbound below.
    ForgetTextureInState(record);
    for (int32_t s = 0; s < D3D_MAX_TEXTURE_STAGES; ++s)
        if (onStage(s))
            D3D_SetTexture(s, nullptr);
    if (m_DeferredCount > 0)
    {
        // One list runs through the buckets, starting at the last. The buckets are nodes of it
        // themselves, so a node with a negative count is passed over before the cast to
        // TDeferredPolygon.
        for (TSortNode* node = &m_Buckets[RENDER_DEPTH_BUCKETS - 1]; node; node = node->next)
        {
            if (node->count < 0)
                continue;
            TDeferredPolygon* polygon = static_cast<TDeferredPolygon*>(node);
            if (polygon->texture == record)
                polygon->texture = nullptr;
        }
    }
}
