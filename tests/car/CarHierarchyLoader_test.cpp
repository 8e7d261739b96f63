/*
 * Checks that reading a car descriptor loads its model, puts the selected skin's texture names in
 * place of the base ones and refuses node numbers the model cannot satisfy. The fixture supplies
 * the hierarchy and defines file once; Read then adds a skin list and a descriptor text and runs
 * the descriptor's reader, which fills the loader. Fatal errors come back from Read as text, so an
 * empty string means success. Two of the tests read several times into the same descriptor and
 * loader.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/car/TCarHierarchyLoader.h"
#include "tests/car/CarTestUtil.h"
#include "tests/scene/SceneTestUtil.h"

namespace
{
using cartest::DescText;

// A car model of 20 nodes: a group at the root and at the end, transforms between.
class CarHierarchyLoader : public scenetest::SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        THieWriteDesc h;
        h.textures = {"base", "Base_D", "glass"};
        h.nodes.push_back(scenetest::Node(HNODE_GROUP, 0, 1));
        // Node i uses matrix i - 1, as the root group takes none: node 1 has matrix 0 and node 18
        // matrix 17. Nodes 0 and 19 stay groups, which the fire node cases depend on.
        for (int32_t i = 1; i < 19; ++i)
        {
            h.matrices.push_back(scenetest::Matrix(scenetest::Translation(float(i), 0, 0)));
            h.nodes.push_back(scenetest::Node(HNODE_TRANSFORM, i - 1, -1, i + 1));
        }
        h.nodes.push_back(scenetest::Node(HNODE_GROUP, 0));
        AddAsset("car.hie", hie_WriteDescriptor(h));
        AddAsset("car.h", cartest::kDefines);
    }
    void TearDown() override
    {
        // The model must be gone before the scene fixture counts live hierarchies.
        delete m_Loader.Release();
        SceneTest::TearDown();
    }
    std::string Read(const DescText& d, const char* skins)
    {
        AddAsset("car.skins", skins);
        AddAsset("car.txt", d.Text());
        try
        {
            m_Desc.Read("car.txt", m_Loader);
        }
        catch (const ErrorException& e)
        {
            return e.GetText();
        }
        return "";
    }

    TCarDescriptor m_Desc;
    TCarHierarchyLoader m_Loader;
};

TEST_F(CarHierarchyLoader, TheSelectedSkinDressesTheModel)
{
    struct Case
    {
        const char* skins;
        std::vector<std::string> loads;
    };
    const Case cases[] = {
        // The selected skin has no damaged texture: only the first name is swapped, ignoring case.
        {cartest::kSkins, {"blue", "Base_D", "glass"}},
        {"2 \"BASE\" \"base_d\" 0 \"A\" \"red\" \"red_d\" 1 \"R\"", {"red", "red_d", "glass"}},
        // The base skin selected, or a single skin: the model as it is.
        {"2 \"base\" \"base_d\" 1 \"A\" \"red\" \"red_d\" 1 \"R\"", {"base", "Base_D", "glass"}},
        {"1 \"base\" \"base_d\" 0 \"A\"", {"base", "Base_D", "glass"}},
    };
    for (const Case& c : cases)
    {
        // Cleared so that the comparison sees just the textures this case loads.
        m_pRender->loads.clear();
        ASSERT_EQ(Read(DescText{}, c.skins), "") << c.skins;
        EXPECT_EQ(m_pRender->loads, c.loads) << c.skins;
    }
    EXPECT_EQ(m_Loader.NodeCount(), 20);
}

TEST_F(CarHierarchyLoader, NodesAreCheckedAgainstTheModel)
{
    struct Case
    {
        // Picks the descriptor section that the case replaces; the others keep their valid
        // defaults.
        std::string DescText::*section;
        const char* text;
        const char* error;
    };
    // The model has nodes 0 to 19, so body node 20 is one past the end. Nodes 1 and 18 are the
    // first and last transforms, so both pass as fire nodes.
    const Case cases[] = {
        {&DescText::body, "20 \"x\" \"y\"\n", "Car body node is invalid"},
        {&DescText::fires, "1 0\n", "the fire node isn't a matrix node"},
        {&DescText::fires, "1 19\n", "the fire node isn't a matrix node"},
        {&DescText::fires, "2 1 18\n", ""},
    };
    for (const Case& c : cases)
    {
        DescText d;
        d.*c.section = c.text;
        const std::string error = Read(d, cartest::kSkins);
        if (*c.error == '\0')
            EXPECT_EQ(error, "") << c.text;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    }
}

TEST_F(CarHierarchyLoader, ReleaseHandsTheModelOver)
{
    ASSERT_EQ(Read(DescText{}, cartest::kSkins), "");
    // Ownership moves to the test here, which is why it deletes the model itself.
    THierarchy* h = m_Loader.Release();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(m_Loader.GetHierarchy(), nullptr);
    EXPECT_EQ(m_Loader.NodeCount(), 0);
    EXPECT_EQ(h->m_iNodeCount, 20);
    delete h;
}
}  // namespace
