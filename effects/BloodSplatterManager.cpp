/*
 * Throws the parts of a blown-up pedestrian through the air, each trailing blood drops, and
 * records births and deaths so that a replay can rebuild them in either direction. A new part goes
 * through Take, Fill and a birth event; a replayed one uses the same Take and Fill but records no
 * birth. Update derives each pose from the start pose and the age alone, so only the drops carry
 * state from one step to the next. Draw shows what Update left.
 */
#include "effects/BloodSplatterManager.h"

#include <algorithm>
#include <cmath>

#include "ai/PedManager.h"
#include "effects/EffectDescription.h"
#include "effects/EmitterDraw.h"
#include "library/foundation/TString.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"

BloodSplatterManager* g_pBloodSplatterManager = nullptr;

namespace
{
constexpr const char* KIND = "Blood splatter description";
constexpr int32_t KIND_BIRTH = 0;
constexpr int32_t KIND_DEATH = 1;
// The drops' scatter about the part's centre, each axis.
constexpr float DROP_SCATTER = 0.3f;
// Eight periods: where the drops stand when a part is made again from its death.
constexpr float DROPS_BEHIND_END = BloodSplatter::DROP_COUNT * BloodSplatterManager::DROP_PERIOD;

float U()
{
    return emitter_Uniform();
}

Vec3 Scatter()
{
    // A random value of 0.5 gives no offset and 1 gives 0.15. Separate statements fix the order in
    // which the three numbers are drawn.
    const float x = (U() - 0.5f) * DROP_SCATTER;
    const float y = (U() - 0.5f) * DROP_SCATTER;
    const float z = (U() - 0.5f) * DROP_SCATTER;
    return Vec3{x, y, z};
}

void TurnDrop(BloodDrop& d)
{
    // One turn is chosen per emission and kept as sine and cosine, which DrawDrops reuses until
    // the drop is emitted again.
    const float angle = 2.0f * MATH_PI * U();
    d.sine = std::sin(angle);
    d.cosine = std::cos(angle);
}

// The part the body's identifier names, from the pedestrian manager; false when it knows none.
bool FindPart(uint32_t body, int32_t node, TPedBodyPart& out)
{
    return g_pPedManager && g_pPedManager->GetBodyPart(body, node, &out);
}
}  // namespace

BloodSplatterManager::BloodSplatterManager(const char* descriptionName, const float* levelClock, uint32_t capacity)
    : m_Pool(capacity), m_pLevelClock(levelClock)
{
    const char* file = descriptionName ? descriptionName : "";
    const TBuffer text = fx_TryGetDescription(file);
    TString textureName;
    fx_ReadDescription(KIND, file, [&] {
        TLex lex(text);
        textureName = lex.GetString();
    });
    // Without a renderer m_pTexture stays null, which the destructor tests before releasing.
    if (g_pRender)
        m_pTexture = g_pRender->LoadTexture(textureName.c_str());
}

BloodSplatterManager::~BloodSplatterManager()
{
    if (g_pRender && m_pTexture)
        g_pRender->ReleaseTexture(m_pTexture);
}

// The writes must keep the order in which OnReplayEvent reads, and they fill the payload exactly:
// five fields of 4 bytes, two vectors of 12, a quaternion of 16 and a position of 12 make 72. The
// start position goes out with the pivot already added.
void BloodSplatterManager::WriteSplatterEvent(const BloodSplatter& s, bool death, float end) const
{
    uint8_t payload[PAYLOAD_SIZE];
    TPayloadWriter w(payload);
    w.I32(death ? KIND_DEATH : KIND_BIRTH);
    w.U32(s.body);
    w.I32(s.node);
    w.F32(s.birth);
    w.F32(end);
    w.V3(s.velocity);
    w.V3(s.spin);
    w.F32(s.start.q.x);
    w.F32(s.start.q.y);
    w.F32(s.start.q.z);
    w.F32(s.start.q.w);
    w.V3(s.start.pos);
    WriteEvent(payload, PAYLOAD_SIZE);
}

BloodSplatter* BloodSplatterManager::Take()
{
    bool reused = false;
    BloodSplatter* s = m_Pool.AllocateRebuilt(reused, PlayingBackward(), [](const BloodSplatter& p) { return p.birth; });
    // A reused slot still holds the old part here, so its death must be written before the caller
    // fills the slot anew. The clock gives the moment it was cut short; without a clock its
    // planned end stands in.
    if (s && reused)
        WriteSplatterEvent(*s, true, m_pLevelClock ? *m_pLevelClock : s->end);
    return s;
}

void BloodSplatterManager::Fill(BloodSplatter& s, float birth, float end, const Mat34& M, const Vec3& velocity,
                                const Vec3& spin, uint32_t body, int32_t node, bool addPivot, float dropsFrom) const
{
    s.birth = birth;
    s.end = end;
    s.velocity = velocity;
    s.spin = spin;
    s.body = body;
    s.node = node;
    TPedBodyPart part;
    // An unknown body gets a zero pivot, so the part turns about its own origin.
    s.pivot = FindPart(body, node, part) ? part.pivot : Vec3{0.0f, 0.0f, 0.0f};
    quat_FromMat33(&s.start.q, M.rot);
    // A rotation's quaternion is of unit length; one from a matrix that is not quite a rotation is
    // made so, and one of no length at all turns nothing.
    const float length = std::sqrt(quat_Dot(s.start.q, s.start.q));
    if (length > 1e-6f && std::isfinite(length))
        s.start.q.Normalize();
    else
        quat_Identity(&s.start.q);
    s.start.pos = M.pos;
    // start.pos becomes the centre the part turns about: pivot (0, 1, 0) and an unturned M at (5,
    // 2, 0) give (5, 3, 0). Replay passes addPivot as false, because the recorded position holds
    // this sum already and adding it twice would shift the part.
    if (addPivot)
    {
        Vec3 turned;
        s.start.Rotate(&turned, s.pivot);
        s.start.pos += turned;
    }
    s.current = s.start;
    for (int32_t i = 0; i < BloodSplatter::DROP_COUNT; ++i)
    {
        BloodDrop& d = s.drops[i];
        // The stagger spreads the first emissions: dropsFrom 10 gives 10.00, 10.02 and so on up to
        // 10.14.
        d.time = dropsFrom + DROP_STAGGER * float(i);
        d.position = s.start.pos;
        d.sine = 0.0f;
        d.cosine = 1.0f;
        d.alpha = 0;
        d.growth = 0.0f;
    }
}

BloodSplatter* BloodSplatterManager::Spawn(float t, float d, const Mat34& M, const Vec3& velocity, const Vec3& spin,
                                           uint32_t body, int32_t node)
{
    BloodSplatter* s = Take();
    if (!s)
        return nullptr;
    Fill(*s, t, t + d, M, velocity, spin, body, node, true, t);
    WriteSplatterEvent(*s, false, s->end);
    return s;
}

void BloodSplatterManager::OnReplayEvent(int32_t channelId, float /*blockTime*/, float time, uint32_t length,
                                         const void* payload)
{
    TPayloadReader r(payload, length, PAYLOAD_SIZE);
    if (!r.Fits() || channelId != m_iChannel)
        return;
    const int32_t kind = r.I32();
    const uint32_t body = r.U32();
    const int32_t node = r.I32();
    const float birth = r.F32();
    const float end = r.F32();
    const Vec3 velocity = r.V3();
    const Vec3 spin = r.V3();
    Pose start;
    start.q.x = r.F32();
    start.q.y = r.F32();
    start.q.z = r.F32();
    start.q.w = r.F32();
    start.pos = r.V3();
    if ((kind != KIND_BIRTH && kind != KIND_DEATH) || !emitter_Rebuilds(kind == KIND_DEATH))
        return;
    const bool forward = kind == KIND_BIRTH;
    const float from = forward ? time : birth;
    // Tested before Take, so that a bad payload cannot cost a living part its slot.
    if (!emitter_AllFinite(from, end, velocity, spin, start.pos, start.q.x, start.q.y, start.q.z, start.q.w))
        return;
    BloodSplatter* s = Take();
    if (!s)
        return;
    Mat34 M;
    start.GetMatrix(&M);
    // For a death the drop times start 1.28 s past the end, and Update brings them back by at most
    // one period per call.
    Fill(*s, from, end, M, velocity, spin, body, node, false, forward ? from : end + DROPS_BEHIND_END);
}

void BloodSplatterManager::Clear()
{
    m_Pool.FreeAll();
}

void BloodSplatterManager::Update(float time)
{
    const bool playback = IsPlayback();
    const bool backward = playback && ReplayDirection() < 0;
    m_Pool.UpdateWalk([&](BloodSplatter* s) {
        float t = time;
        if (playback)
        {
            // Playback frees a part only at the end it is moving towards. Going forward, a time
            // before the birth is held at the birth, so the age does not turn negative.
            if ((!backward && t > s->end) || (backward && t < s->birth))
            {
                m_Pool.Free(s);
                return true;
            }
            if (!backward && t < s->birth)
                t = s->birth;
        }
        else if (t < s->birth || t > s->end)
        {
            WriteSplatterEvent(*s, true, s->end);
            m_Pool.Free(s);
            return true;
        }
        const float a = t - s->birth;
        s->current = s->start;
        s->current.pos += s->velocity * a;
        s->current.pos.y += HALF_GRAVITY * a * a;
        const Vec3 turn = s->spin * a;
        const float angle = turn.Length();
        // At age 0 or without spin there is no axis to turn about, and the start rotation is kept.
        if (angle > 0.0f && std::isfinite(angle))
            s->current.q.RotateAxis(turn, angle);
        Vec3 turned;
        s->current.Rotate(&turned, s->pivot);
        // The centre flies and the turned pivot is taken off it to give the mesh origin. With the
        // centre at (5, 3, 0) and pivot (0, 1, 0), no turn gives (5, 2, 0) and a half turn about x
        // gives (5, 4, 0).
        s->current.pos -= turned;
        // The centre's path, the pivot turned with the part.
        const Vec3 centre = s->current.pos + turned;
        for (BloodDrop& d : s->drops)
        {
            if (backward)
            {
                // Going back, a drop belongs to the period before its time. With birth 10, time
                // 10.50 and t 10.30, the time becomes 10.34, so the drop was emitted at 10.18 and
                // is put where the centre stood at age 0.18.
                if (t < d.time - DROP_PERIOD)
                {
                    d.time -= DROP_PERIOD;
                    // Where the centre was when the drop was emitted, as forward play puts it.
                    const float e = (d.time - DROP_PERIOD) - s->birth;
                    d.position = s->start.pos + Scatter() + s->velocity * e;
                    d.position.y += HALF_GRAVITY * e * e;
                    TurnDrop(d);
                }
            }
            else if (d.time < t)
            {
                // One period is added per call, not as many as fit, so after a long step a drop
                // catches up over several updates.
                d.time += DROP_PERIOD;
                d.position = centre + Scatter();
                TurnDrop(d);
            }
            // In forward play a drop waiting for its first emission has a time of at most birth +
            // 0.14 and keeps alpha 0. DrawDrops makes the same test.
            if (s->birth + DROP_PERIOD < d.time)
            {
                // f is the share of the drop's life that is left: 0.04 s before the next emission
                // it is 0.25, which gives alpha 55 and growth 0.75.
                const float f = (d.time - t) * (1.0f / DROP_PERIOD);
                const float alpha = std::trunc(f * float(DROP_ALPHA));
                d.alpha = std::isfinite(alpha) ? int32_t(std::clamp(alpha, 0.0f, float(DROP_ALPHA))) : 0;
                d.growth = 1.0f - f;
            }
        }
        return false;
    });
}

void BloodSplatterManager::DrawMesh(const TPedPartMesh& mesh) const
{
    if (!mesh.polygons || mesh.count <= 0)
        return;
    g_pRender->SetTexture(mesh.texture);
    g_pRender->SetVertexFormat(MESH_FORMAT);
    g_pRender->DrawPolygons(mesh.polygons, mesh.count);
}

void BloodSplatterManager::DrawDrops(const BloodSplatter& s) const
{
    TEmitterDrawScope scope(g_pRender, DROP_STATE, DROP_FORMAT);
    scope.Render()->SetRenderFlags(RFLAG_CAMERAFACING);
    scope.Render()->SetTexture(m_pTexture);
    uint32_t quad[RND_QUAD_XYZ_COLOUR_UV_WORDS];
    for (const BloodDrop& d : s.drops)
    {
        if (!(s.birth + DROP_PERIOD < d.time))
            continue;
        // Half the quad's side: 0.1 at growth 0 and 0.4 at growth 1. Only x and y are turned
        // below; the texture coordinates stay with their corners.
        const float h = (d.growth * 0.75f + 0.25f) * 0.4f;
        const float flat[4][4] = {{h, h, 0.25f, 0.5f}, {h, -h, 0.25f, 0.0f}, {-h, -h, 0.0f, 0.0f}, {-h, h, 0.0f, 0.5f}};
        float corners[4][4];
        for (int k = 0; k < 4; ++k)
        {
            corners[k][0] = flat[k][0] * d.cosine - flat[k][1] * d.sine;
            corners[k][1] = flat[k][0] * d.sine + flat[k][1] * d.cosine;
            corners[k][2] = flat[k][2];
            corners[k][3] = flat[k][3];
        }
        rnd_PackFlatQuad(quad, corners, uint32_t(d.alpha) << 24 | 0xFFFFFFu);
        scope.PlaceAt(d.position);
        scope.Draw(quad);
    }
}

void BloodSplatterManager::Draw()
{
    TRender* render = emitter_DrawTarget(m_Pool);
    if (!render)
        return;
    // The parts' meshes are drawn at once, not sorted with the particles.
    TEmitterDrawScope scope(render, MESH_STATE);
    render->SetRenderFlags(MESH_FLAGS);
    render->SetSortMode(0);
    const bool drops = !render->IsSoftware();
    m_Pool.DrawWalk([&](BloodSplatter& s) {
        Mat34 world;
        s.current.GetMatrix(&world);
        render->SetWorldMatrix(world);
        TPedBodyPart part;
        if (FindPart(s.body, s.node, part))
        {
            DrawMesh(part.first);
            DrawMesh(part.second);
            if (s.node == 0)
                DrawMesh(part.head);
        }
        if (drops)
            DrawDrops(s);
    });
}
