// The factory attribute definitions the program ships, read from the folder
// the program looks in (the build tree is laid out as an installation): every built-in search column of every search kind
// finds its container, and the columns offer the words sound descriptions
// carry.
#include "ui/browser/model/search_layouts.h"
#include "ui/browser/model/set_containers.h"

#include "database/database_service.h"
#include "database/tests/definitions_test_support.h"

#include <algorithm>

namespace {

using namespace BRWS;

class FactoryDefinitions : public dbtest::DefinitionsTest {
public:
    void SetUp() override
    {
        DefinitionsTest::SetUp();
        QV::DB::startDefinitions("Zantrel", (dir / "zantreldb2_56").string(),
                                 QV::DB::factoryDatabaseFolder().fullPath(), user().string() + "/", false, false);
        QV::DB::loadAttributeDefinitions();
    }

    AttributesContainerBase* find(const AttributesContainerIdentifier& identity)
    {
        const int32_t id = containers.findId(identity);
        return id ? containers.findContainer(id) : nullptr;
    }
    static bool holds(const std::vector<QV::DB::Attribute>& values, const std::string& text)
    {
        return std::find(values.begin(), values.end(), QV::DB::Attribute{text}) != values.end();
    }

    SetContainers containers;
};

TEST_F(FactoryDefinitions, EveryBuiltInColumnOfEveryKindFindsItsContainer)
{
    // The database tab's four search kinds, in layout order.
    const std::vector<QV::DB::AttributeContext> kinds = {{"Sound", {"Instrument"}, {}},
                                                         {"Sound", {"TypeSample"}, {}},
                                                         {"ZantrelPreset", {"ZantrelPreset"}, {}},
                                                         {"Sound", {"ZantrelGroup"}, {}}};
    SearchLayouts layouts;
    setDefaultLayouts(layouts);
    for (std::size_t layout = 0; layout < kinds.size(); ++layout) {
        containers.reloadSetContainers(kinds[layout], false);
        for (const auto& setting : layouts[layout]) {
            // No sets are named for the presets' category tree.
            if (setting->identity.name == "Category")
                continue;
            EXPECT_NE(find(setting->identity), nullptr)
                << "layout " << layout << " column " << setting->identity.name;
        }
    }
}

TEST_F(FactoryDefinitions, TheColumnsOfferTheInstrumentWordsOfSoundDescriptions)
{
    containers.reloadSetContainers({"Sound", {"Instrument"}, {}}, false);

    auto* type = dynamic_cast<AttributesTreesContainer*>(find({"Type", kTreeContainerKind, 0, 0}));
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->allValues().size(), 2u);
    const std::vector<QV::DB::Attribute> instruments = type->allValues()[0]->shownValues();
    EXPECT_EQ(instruments.size(), 18u);
    EXPECT_TRUE(holds(instruments, "Piano/Keys"));
    EXPECT_TRUE(holds(instruments, "Mallet Instruments"));

    auto* timbre = dynamic_cast<AttributeSetContainer*>(find({"Timbre", kSetContainerKind, 0, 0}));
    ASSERT_NE(timbre, nullptr);
    const std::vector<QV::DB::Attribute> timbres = timbre->shownValues();
    EXPECT_EQ(timbres.size(), 19u);
    EXPECT_TRUE(holds(timbres, "Bright"));
    EXPECT_TRUE(holds(timbres, "Metallic"));

    // The tree's words are offered through the tree, not as a column of their own.
    EXPECT_EQ(find({"Instrument", kSetContainerKind, 0, 0}), nullptr);
    auto* bank = find({"Bank", kPropertyContainerKind, 0, 0});
    ASSERT_NE(bank, nullptr);
    EXPECT_NE(dynamic_cast<PropertyVariantContainer*>(bank), nullptr);
}

} // namespace
