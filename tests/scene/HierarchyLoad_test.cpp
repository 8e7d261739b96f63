// The descriptor loader: sections, groups and links, combined and separate files, animator
// descriptors, texture names, and the descriptors it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/math/SplineLinear.h"
#include "tests/scene/SceneTestUtil.h"

using namespace scenetest;

namespace
{
// Four groups of four values, each closed by a semicolon: three rotation rows, then the position.
// No matrix name follows, so a test can append a quoted animator file directly after it.
constexpr const char* IDENTITY = "1.0 0.0 0.0 0.0 ; 0.0 1.0 0.0 0.0 ; 0.0 0.0 1.0 0.0 ; 0.0 0.0 0.0 1.0 ;";

// A descriptor written section by section, one line each (header on line 1, nodes from line 8), so
// that the tests know the line of every section.
struct Raw
{
    std::string header;
    std::string lineSets = "0";
    std::string textures = "0";
    std::string materials = "0";
    std::string matrices = std::string("1 ") + IDENTITY;
    std::string meshes = "0";
    std::string ranges = "0";
    // The count comes first, then for each node its kind, index, first child and next sibling.
    // Here that is one node of kind 0 with index 0 and no links.
    std::string nodes = "1 0 0 NULL NULL";

    std::string Text() const
    {
        return header + "\n" + lineSets + "\n" + textures + "\n" + materials + "\n" + matrices + "\n" + meshes + "\n" +
               ranges + "\n" + nodes + "\n";
    }
};

std::vector<uint8_t> TwoSquares()
{
    // The second mesh is appended directly behind the first, at z 1 instead of 0, so a test can
    // tell from the centre which of the two was read.
    std::vector<uint8_t> bytes = SquareMesh(0.0f);
    const std::vector<uint8_t> second = SquareMesh(1.0f);
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}
}  // namespace

class HierarchyLoadTest : public SceneTest
{
};

TEST_F(HierarchyLoadTest, ReadsEverySectionAndLinksNodesAsWritten)
{
    AddAsset("square.mshs", SquareMesh());
    // The links form a tree that differs from file order: node 0 has child 1, node 1 has child 2
    // and sibling 5, node 2 has child 3, and node 3 has child 4. Node 5 is therefore a child of
    // node 0 although it is written last.
    AddAsset("car.hie", R"(# no header: the line-set count comes first
0
2 "Wheel.tx" "body.tx"
1
0.1 0.2 0.3 0.4 11
2
1.0 0.0 0.0 0.0 ; 0.0 1.0 0.0 0.0 ; 0.0 0.0 1.0 0.0 ; 1.0 2.0 3.0 1.0 ; "NONE"
0.0 1.0 0.0 9.0 ; -1.0 0.0 0.0 9.0 ; 0.0 0.0 1.0 9.0 ; 4.0 5.0 6.0 9.0 ;
1 "square.mshs"
1
10.0 -1.0
6
0 0 1 NULL
1 0 2 5
2 1 3 none
5 0 4 NULL
3 0 NULL NULL
4 0 NULL NULL
)");
    THierarchy h("car.hie", "", "", "", "");

    EXPECT_EQ(h.m_Name, "car.hie");
    EXPECT_EQ(h.m_iLightCount, 0);
    EXPECT_EQ(h.m_iBodyCount, 0);
    EXPECT_EQ(h.m_iLineSetCount, 0);
    ASSERT_EQ(h.GetTextureCount(), 2);
    // Names reach the renderer spelled as in the descriptor, while the slot lookups below ignore
    // case.
    EXPECT_EQ(m_pRender->loads, (std::vector<std::string>{"Wheel.tx", "body.tx"}));
    EXPECT_STREQ(m_pRender->TextureName(h.GetTexture(0)), "Wheel.tx");
    EXPECT_EQ(h.FindTextureSlot("wheel.TX"), 0);
    EXPECT_EQ(h.FindTextureSlot("BODY.tx"), 1);
    EXPECT_EQ(h.FindTextureSlot("roof.tx"), -1);

    ASSERT_EQ(h.m_iMaterialCount, 1);
    EXPECT_FLOAT_EQ(h.m_pMaterials[0].values[3], 0.4f);
    // The descriptor's 11 is 8 + 2 + 1, so bits 0, 1 and 3 are set; 0x4 + 0x8 + 0x20 gives 0x2C.
    EXPECT_EQ(h.m_pMaterials[0].flags, 0x2Cu) << "flag bits 0, 1 and 3 become 0x4, 0x8 and 0x20";

    ASSERT_EQ(h.m_iMatrixCount, 2);
    EXPECT_EQ(h.m_pMatrices[0].pos.x, 1.0f);
    EXPECT_EQ(h.m_pMatrices[0].pos.z, 3.0f);
    // The second matrix is a quarter turn, so its off-diagonal signs differ. A loader that stored
    // the groups as columns would swap these two values, which the identity could not reveal.
    EXPECT_EQ(h.m_pMatrices[1].rot.m[0][1], 1.0f);
    EXPECT_EQ(h.m_pMatrices[1].rot.m[1][0], -1.0f);
    EXPECT_EQ(h.m_pMatrices[1].pos.y, 5.0f) << "the fourth value of each group is dropped";
    EXPECT_TRUE(h.m_pMatrixNames[0].IsEmpty()) << "\"NONE\" is no name";
    EXPECT_EQ(h.m_pMatrixMarks[0], 0);

    ASSERT_EQ(h.m_iMeshCount, 1);
    ASSERT_NE(h.m_ppMeshes[0], nullptr);
    EXPECT_EQ(h.m_ppMeshes[0]->Count(), 1u);
    EXPECT_EQ(h.m_pOriginalVertices[0], nullptr);
    ASSERT_EQ(h.m_iRangeCount, 1);
    // A range is written far distance first, then near: "10.0 -1.0".
    EXPECT_EQ(h.m_pRanges[0].farDist, 10.0f);
    EXPECT_EQ(h.m_pRanges[0].nearDist, -1.0f);

    ASSERT_EQ(h.m_iNodeCount, 6);
    THierarchyNode* n = h.m_pNodes;
    // Expected kinds in file order, since nodes are stored as written and not in tree order.
    const uint32_t kinds[] = {0, 1, 2, 5, 3, 4};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(n[i].m_uKind, kinds[i]) << "node " << i;
        EXPECT_EQ(n[i].m_pParent, nullptr) << "parents are linked only on request";
        EXPECT_EQ(n[i].m_uSubtype, 0u);
        EXPECT_EQ(n[i].m_iFieldCount, 0);
    }
    EXPECT_EQ(n[0].m_pFirstChild, &n[1]);
    EXPECT_EQ(n[0].m_pNextSibling, nullptr);
    EXPECT_EQ(n[1].m_pFirstChild, &n[2]);
    EXPECT_EQ(n[1].m_pNextSibling, &n[5]);
    EXPECT_EQ(n[2].m_iIndex, 1);
    EXPECT_EQ(n[2].m_pNextSibling, nullptr) << "any word is no link";
    EXPECT_EQ(n[3].m_pFirstChild, &n[4]);
    EXPECT_EQ(n[4].m_pFirstChild, nullptr);

    EXPECT_EQ(h.m_iBodyNode, -1);
    EXPECT_EQ(h.m_fOwnerFloat, 0.25f);
    EXPECT_EQ(h.m_BendPending, 1);
    EXPECT_EQ(h.m_bFlag3, 1);
    EXPECT_EQ(h.m_RenderFlags, 0x180u);
    EXPECT_TRUE(h.m_bSortEnabled);
    EXPECT_FALSE(h.m_bInstance);

    // This must come after the loop above, which expects every parent to be null. One call on the
    // root reaches all depths: node 4, four links down, gets node 3 as its parent.
    THierarchyNode::LinkChildren(&n[0]);
    EXPECT_EQ(n[1].m_pParent, &n[0]);
    EXPECT_EQ(n[5].m_pParent, &n[0]) << "siblings of a child share its parent";
    EXPECT_EQ(n[4].m_pParent, &n[3]);
}

TEST_F(HierarchyLoadTest, HeaderGivesLightsAndBodiesByVersion)
{
    struct Case
    {
        const char* header;
        int32_t lights;
        int32_t bodies;
    };
    // Version 1 adds nothing, version 2 adds a body count with names, and version 3 puts a light
    // count and ten values per light before the bodies. The key is spelled in three ways because
    // its case must not matter.
    const Case cases[] = {
        {"", 0, 0},
        {"\"Version\" 1", 0, 0},
        {"\"VERSION\" 2 2 \"chassis.bdy\" \"door.bdy\"", 0, 2},
        {"\"version\" 3 1 0.0 0.0 0.0 0.0 0.0 0.0 1.0 2.0 3.0 4.5 1 \"chassis.bdy\"", 1, 1},
    };
    for (const Case& c : cases)
    {
        Raw raw;
        raw.header = c.header;
        AddAsset("v.hie", raw.Text());
        THierarchy h("v.hie", "", "", "", "");
        EXPECT_EQ(h.m_iLightCount, c.lights) << c.header;
        ASSERT_EQ(h.m_iBodyCount, c.bodies) << c.header;
        // Also shows that the header took exactly its own tokens: one left over would be read as
        // the line-set count and shift every later section.
        EXPECT_EQ(h.m_iNodeCount, 1) << c.header;
        if (c.lights)
        {
            // Of the light's ten values, the last four are the centre and the radius: 1.0 2.0 3.0
            // and 4.5.
            EXPECT_EQ(h.m_pLights[0].Centre().y, 2.0f);
            EXPECT_EQ(h.m_pLights[0].Radius(), 4.5f);
        }
        for (int32_t b = 0; b < c.bodies; ++b)
            EXPECT_EQ(h.m_ppBodies[b], nullptr) << "without a dynamics the bodies are only named";
        if (c.bodies)
        {
            EXPECT_EQ(h.m_pBodyNames[0], "chassis.bdy");
        }
        // An index outside the bodies gives null, checked here with zero, one and two bodies
        // loaded.
        EXPECT_EQ(h.GetBody(-666), nullptr);
    }
}

TEST_F(HierarchyLoadTest, QuotedTextOtherThanVersionLeavesTheHierarchyEmpty)
{
    // The rest of the text is no valid descriptor, so any attempt to read past the first word
    // would show up as a failed load.
    AddAsset("odd.hie", "\"Shape\" 3 this is not read at all ;;;");
    THierarchy h("odd.hie", "", "", "", "");
    EXPECT_EQ(h.m_iNodeCount, 0);
    EXPECT_EQ(h.m_iMatrixCount, 0);
    EXPECT_EQ(h.GetTextureCount(), 0);
    // Queries and drawing must cope with a hierarchy that has no nodes, so index 0 is out of range
    // here.
    EXPECT_EQ(h.GetRadius(0), 0.0f);
    h.Draw(0, 1);
    EXPECT_TRUE(m_pRender->draws.empty());
}

TEST_F(HierarchyLoadTest, BuffersLoadUnderTheirOwnName)
{
    // Kept in a named variable because the buffer is built from a pointer into it; the text
    // outlives the hierarchy.
    const std::string text = Raw().Text();
    THierarchy h(TBuffer(text.data(), int32_t(text.size())));
    EXPECT_EQ(h.m_Name, "Initialized with buffer");
    EXPECT_EQ(h.m_iNodeCount, 1);
}

TEST_F(HierarchyLoadTest, CombinedFilesByExtension)
{
    // The case of the extension matters in this data: the lower-case .mshs file supplies both
    // meshes under one name, while the .MSHS files hold one mesh each and are named one by one.
    AddAsset("two.mshs", TwoSquares());
    AddAsset("a.MSHS", SquareMesh(2.0f));
    AddAsset("b.MSHS", SquareMesh(3.0f));
    // The length is that of the open path: 4 along x, then 5 for the slanted side, together 9.
    // Closing the triangle would give 12.
    const Vec3 tri[] = {{0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 0.0f}};
    const Vec3 line[] = {{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}};
    std::vector<uint8_t> lins;
    // Both calls append to the same bytes, so the order of writing decides which line set gets
    // index 0.
    SplineLinear_WriteLins(lins, "tri", tri, 3);
    SplineLinear_WriteLins(lins, "line", line, 2);
    AddAsset("paths.LINS", lins);
    // The same points as in the combined file, so both cases can share the line-set expectations
    // below.
    AddAsset("tri.txt", SplineLinear_WriteText(tri, 3));
    AddAsset("line.txt", SplineLinear_WriteText(line, 2));

    struct Case
    {
        const char* lineSets;
        const char* meshes;
        float secondMeshZ;
    };
    const Case cases[] = {
        {"2 \"paths.LINS\"", "2 \"two.mshs\"", 1.0f},             // both combined
        {"2 \"tri.txt\" \"line.txt\"", "2 \"a.MSHS\" \"b.MSHS\"", 3.0f},  // one file each
    };
    for (const Case& c : cases)
    {
        Raw raw;
        raw.lineSets = c.lineSets;
        raw.meshes = c.meshes;
        AddAsset("files.hie", raw.Text());
        THierarchy h("files.hie", "", "", "", "");
        ASSERT_EQ(h.m_iLineSetCount, 2) << c.lineSets;
        EXPECT_EQ(h.m_pLineSets[0].m_iCount, 3) << c.lineSets;
        EXPECT_FLOAT_EQ(h.m_pLineSets[0].m_fLength, 9.0f) << c.lineSets;
        EXPECT_EQ(h.m_pLineSets[1].m_iCount, 2) << c.lineSets;
        ASSERT_EQ(h.m_iMeshCount, 2) << c.meshes;
        ASSERT_NE(h.m_ppMeshes[1], nullptr);
        // The z value proves which mesh landed in slot 1: 1.0 is the second square of two.mshs,
        // 3.0 is b.MSHS.
        EXPECT_FLOAT_EQ(h.m_ppMeshes[1]->centre[2], c.secondMeshZ) << c.meshes;
    }
}

TEST_F(HierarchyLoadTest, MatrixGroupWithoutSemicolonAbortsAtItsLine)
{
    // Opened before the first load so that the abort messages of all four passes are captured.
    rendertest::LogFile log;
    const int lines[] = {500, 509, 518, 527};
    for (int group = 0; group < 4; ++group)
    {
        std::string matrix = "1";
        // The chosen group has a fifth value where its semicolon belongs. The other three are well
        // formed, so the abort can come from that group alone.
        for (int g = 0; g < 4; ++g)
            matrix += g == group ? " 1.0 0.0 0.0 0.0 2.0 ;" : " 1.0 0.0 0.0 0.0 ;";
        Raw raw;
        raw.matrices = matrix;
        AddAsset("m.hie", raw.Text());
        EXPECT_NE(LoadError("m.hie").find("Abort!"), std::string::npos);
        EXPECT_NE(log.Text().find("Abort at hierarchy:" + std::to_string(lines[group])), std::string::npos)
            << "group " << group;
    }
}

TEST_F(HierarchyLoadTest, AnimatorDescriptorsTypeTheirFields)
{
    // The first number is the subtype; the rest are pairs of a type key and a value. Five fields
    // of four bytes give the data size of 20 checked below.
    AddAsset("slide.anim", "8 I 1 F 1.0 F 2.5 F 0.5 F 1.5");
    // W is not a known key, so it is skipped, and then the 3 is tried as a key and skipped too.
    // Reading recovers at "I 2", which becomes field 0.
    AddAsset("named.anim", "7 W 3 I 2 S \"hub cap\" F -0.25");
    Raw raw;
    raw.matrices = std::string("3 ") + IDENTITY + " \"slide.anim\" " + IDENTITY + " \"named.anim\" " + IDENTITY;
    // Three siblings of kind 1, using matrices 0, 1 and 2. The third matrix has no animator name.
    raw.nodes = "3 1 0 1 NULL 1 1 NULL 2 1 2 NULL NULL";
    AddAsset("anim.hie", raw.Text());
    THierarchy h("anim.hie", "", "", "", "");

    const THierarchyNode& slider = h.m_pNodes[0];
    EXPECT_EQ(slider.m_uSubtype, 8u);
    ASSERT_EQ(slider.m_iFieldCount, 5);
    EXPECT_EQ(slider.GetFieldKind(0), 'I');
    EXPECT_EQ(slider.GetFieldInt(0), 1);
    EXPECT_EQ(slider.GetFieldFloat(1), 1.0f);
    EXPECT_EQ(slider.GetFieldFloat(2), 2.5f);
    EXPECT_EQ(slider.GetFieldFloat(3), 0.5f);
    EXPECT_EQ(slider.GetFieldFloat(4), 1.5f);
    EXPECT_EQ(slider.m_iDataSize, 20);

    const THierarchyNode& named = h.m_pNodes[1];
    EXPECT_EQ(named.m_uSubtype, 7u);
    ASSERT_EQ(named.m_iFieldCount, 3) << "an unknown key is skipped and the next token read as a key";
    EXPECT_EQ(named.GetFieldInt(0), 2);
    EXPECT_STREQ(named.GetFieldText(1), "hub cap");
    // The integer fills bytes 0 to 3 and the text starts at 4, so the float follows at 4 + 8 = 12.
    EXPECT_EQ(named.m_pFieldOffsets[2], 12) << "\"hub cap\" and its terminator take eight bytes";
    EXPECT_EQ(named.GetFieldFloat(2), -0.25f);

    EXPECT_EQ(h.m_pNodes[2].m_uSubtype, 0u) << "a matrix without a name gives a plain transform";
    EXPECT_EQ(h.m_pNodes[2].m_iFieldCount, 0);
}

TEST_F(HierarchyLoadTest, TextureNamesAreReplacedAndLookedUpLowerCased)
{
    Raw raw;
    raw.textures = "4 \"wheel\" \"Body\" \"a\" \"wheel\"";
    AddAsset("t.hie", raw.Text());
    {
        THierarchy h("t.hie", "WHEEL", "Rim", "body", "paint");
        // The arguments are two pairs of old and new name, matched without regard to case. Both
        // slots named "wheel" become "Rim", and equal names are loaded once per slot, not shared.
        EXPECT_EQ(m_pRender->loads, (std::vector<std::string>{"Rim", "paint", "a", "Rim"}));
        // Lookup goes by the name after replacement, so the old one is no longer found.
        EXPECT_EQ(h.FindTextureSlot("wheel"), -1);
        EXPECT_EQ(h.FindTextureSlot("PAINT"), 1);
        EXPECT_EQ(h.FindTextureSlot("rim"), 3) << "of two equal names the later slot is found";
    }
    m_pRender->loads.clear();
    {
        // The second replacement applies to what the first one made.
        THierarchy h("t.hie", "a", "b", "B", "c");
        // Slot 2 holds "a": the first pair makes it "b", which matches "B" in the second pair and
        // becomes "c".
        EXPECT_EQ(m_pRender->loads[2], "c");
    }
    m_pRender->loads.clear();
    {
        THierarchy h("t.hie", "", "x", "", "y");
        EXPECT_EQ(m_pRender->loads, (std::vector<std::string>{"wheel", "Body", "a", "wheel"})) << "empty texts replace nothing";
    }
    // Three hierarchies with four slots each make 12. The inner blocks destroy each hierarchy
    // before this line, and the released list, unlike the loads, is not cleared in between.
    EXPECT_EQ(m_pRender->released.size(), 12u) << "every loaded slot is released with its hierarchy";
}

TEST_F(HierarchyLoadTest, TexturePairsResolveOrLoadTheirTextures)
{
    // Counted from 0, fields 7 and 8 are the texture names, and fields 4 and 5 receive the slots
    // found for them.
    AddAsset("pair.anim", "6 I 0 I 0 I 0 F 0.0 I 0 I 0 F 0.5 S \"Lit\" S \"OFF\"");
    Raw raw;
    raw.textures = "1 \"off\"";
    raw.matrices = std::string("1 ") + IDENTITY + " \"pair.anim\"";
    raw.nodes = "1 1 0 NULL NULL";
    AddAsset("pair.hie", raw.Text());
    // "Lit" is replaced by "glow", which no slot holds, so it is loaded into slot 1 and field 4
    // becomes 1. "OFF" matches the existing "off" regardless of case, so field 5 becomes 0.
    THierarchy h("pair.hie", "lit", "glow", "", "");
    EXPECT_EQ(h.GetTextureCount(), 2) << "the missing name takes the next slot";
    EXPECT_EQ(m_pRender->loads, (std::vector<std::string>{"off", "glow"}));
    EXPECT_EQ(h.m_pNodes[0].GetFieldInt(4), 1);
    EXPECT_EQ(h.m_pNodes[0].GetFieldInt(5), 0);
    EXPECT_EQ(h.FindTextureSlot("GLOW"), 1);
}

TEST_F(HierarchyLoadTest, LongestTextureNameStillLoads)
{
    Raw raw;
    // 259 characters is the longest name accepted; the refusal test below uses 260.
    raw.textures = "1 \"" + std::string(259, 'n') + "\"";
    AddAsset("long.hie", raw.Text());
    THierarchy h("long.hie", "", "", "", "");
    EXPECT_EQ(h.FindTextureSlot(std::string(259, 'N').c_str()), 0);
}

TEST_F(HierarchyLoadTest, RefusesInconsistentDescriptorsNamingFileAndLine)
{
    // Subtype 8 with three fields, where the slide.anim descriptor that loads has five.
    AddAsset("few.anim", "8 I 1 F 1.0 F 2.5");
    // Like the pair that loads, but with integers in fields 7 and 8 where names are needed.
    AddAsset("pairint.anim", "6 I 0 I 0 I 0 F 0.0 I 0 I 0 F 0.5 I 3 I 4");
    AddAsset("pairlong.anim", "6 I 0 I 0 I 0 F 0.0 I 0 I 0 F 0.5 S \"" + std::string(300, 'p') + "\" S \"b\"");
    // A 1 with 400 zeros exceeds the range of float and of double, so it becomes infinite however
    // it is parsed.
    AddAsset("inf.anim", "9 I 1 I 8 F 1" + std::string(400, '0') + ".0 F 0.0");
    AddAsset("one.mshs", SquareMesh());
    // Ends inside an open quote; each case using it adds the file name and the closing quote.
    const std::string animated = std::string("1 ") + IDENTITY + " \"";
    std::string deep = "600";
    for (int i = 0; i < 600; ++i)
        deep += " 0 0 " + (i + 1 < 600 ? std::to_string(i + 1) : std::string("NULL")) + " NULL";

    struct Case
    {
        const char* what;
        Raw raw;
        int line;
        const char* message;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh Raw that would load, so the edit is the sole reason for the
    // refusal. The edit runs at once, before add returns.
    auto add = [&](const char* what, auto edit, int line, const char* message) {
        Raw raw;
        edit(raw);
        cases.push_back(Case{what, raw, line, message});
    };
    add("texture name too long", [](Raw& r) { r.textures = "1 \"" + std::string(260, 't') + "\""; }, 3, "texture name of 260");
    // The line reported is that of the node holding the bad link, not of the count or of the last
    // node.
    add("child link past the nodes", [](Raw& r) { r.nodes = "2 0 0 5 NULL\n0 0 NULL NULL"; }, 8, "link to node 5");
    add("negative sibling link", [](Raw& r) { r.nodes = "1 0 0 NULL -1"; }, 8, "link to node -1");
    add("matrix index", [](Raw& r) { r.nodes = "2 0 0 1 NULL\n1 1 NULL NULL"; }, 9, "matrix index 1");
    add("mesh index", [](Raw& r) { r.nodes = "1 3 0 NULL NULL"; }, 8, "mesh index 0");
    add("texture index", [](Raw& r) { r.textures = "1 \"a\""; r.nodes = "2 2 -1 1 NULL\n2 1 NULL NULL"; }, 9, "texture index 1");
    add("material index", [](Raw& r) { r.nodes = "2 5 -1 1 NULL\n5 0 NULL NULL"; }, 9, "material index 0");
    add("range index", [](Raw& r) { r.ranges = "1 1.0 -1.0"; r.nodes = "1 4 1 NULL NULL"; }, 8, "distance range index 1");
    add("line set index", [](Raw& r) { r.nodes = "1 6 0 NULL NULL"; }, 8, "line set index 0");
    add("body index", [](Raw& r) { r.nodes = "1 7 0 NULL NULL"; }, 8, "body index 0");
    add("light index", [](Raw& r) { r.nodes = "1 8 2 NULL NULL"; }, 8, "light index 2");
    add("negative count", [](Raw& r) { r.textures = "-1"; }, 3, "texture count -1");
    // The count alone is refused, judged against the length of the text, before any missing node
    // is noticed.
    add("more nodes than the text can hold", [](Raw& r) { r.nodes = "1000000 0 0 NULL NULL"; }, 8, "node count 1000000 out of range");
    add("more matrices than the text can hold", [](Raw& r) { r.matrices = std::string("1000 ") + IDENTITY; }, 5, "matrix count 1000 out of range");
    add("more lights than the text can hold", [](Raw& r) { r.header = "\"Version\" 3 100000 1 2 3 4 5 6 7 8 9 10 0"; }, 1, "light count 100000 out of range");
    add("more meshes than the file holds", [](Raw& r) { r.meshes = "10 \"one.mshs\""; }, 6, "10 meshes cannot fit");
    add("node that is its own child", [](Raw& r) { r.nodes = "1 0 0 0 NULL"; }, 8, "links back to node 0");
    add("child chain back to the root", [](Raw& r) { r.nodes = "3\n0 0 1 NULL\n0 0 NULL 2\n0 0 0 NULL"; }, 11, "links back to node 0");
    // The loop lies between nodes 1 and 2 and leaves out the root, so checking for links to node 0
    // would not be enough.
    add("siblings in a ring", [](Raw& r) { r.nodes = "3\n0 0 1 NULL\n0 0 NULL 2\n0 0 NULL 1"; }, 11, "links back to node 1");
    // No loop here: node 2 is reached from node 0 as child and from node 1 as sibling. Every node
    // may be linked to once, and the second link is the one reported.
    add("node that is child of one and sibling of another", [](Raw& r) { r.nodes = "3\n0 0 2 1\n0 0 NULL 2\n0 0 NULL NULL"; }, 10,
        "node 1 links to node 2, which node 0 links to already");
    add("node that is both child and sibling of one", [](Raw& r) { r.nodes = "2\n0 0 1 1\n0 0 NULL NULL"; }, 9,
        "node 0 links to node 1, which node 0 links to already");
    add("tree too deep", [&](Raw& r) { r.nodes = deep; }, 8, "more than 512 levels");
    add("animator short of fields", [&](Raw& r) { r.matrices = animated + "few.anim\""; r.nodes = "1 1 0 NULL NULL"; }, 8, "has 3 fields");
    add("texture pair without names", [&](Raw& r) { r.matrices = animated + "pairint.anim\""; r.nodes = "1 1 0 NULL NULL"; }, 8, "fields 7 and 8");
    add("flipbook rate that is not finite", [&](Raw& r) { r.matrices = animated + "inf.anim\""; r.nodes = "1 1 0 NULL NULL"; }, 8, "field 2 is not a finite number");
    add("texture pair name too long", [&](Raw& r) { r.matrices = animated + "pairlong.anim\""; r.nodes = "1 1 0 NULL NULL"; }, 8, "texture name of 300");

    for (const Case& c : cases)
    {
        AddAsset("bad.hie", c.raw.Text());
        const std::string error = LoadError("bad.hie");
        EXPECT_NE(error.find("\"bad.hie\" line " + std::to_string(c.line) + ":"), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    // Compares totals over all the cases, including those refused after their textures were
    // loaded.
    EXPECT_EQ(m_pRender->loads.size(), m_pRender->released.size()) << "a refused descriptor releases what it loaded";
}

TEST_F(HierarchyLoadTest, NoneIndicesOfTextureAndMaterialNodesAreAccepted)
{
    Raw raw;
    // Kinds 2 and 5 with index -1, although the descriptor has no textures and no materials; index
    // 0 would be refused for both.
    raw.nodes = "2 2 -1 1 NULL\n5 -1 NULL NULL";
    AddAsset("none.hie", raw.Text());
    THierarchy h("none.hie", "", "", "", "");
    EXPECT_EQ(h.m_pNodes[0].m_iIndex, -1);
    EXPECT_EQ(h.m_pNodes[1].m_iIndex, -1);
}
