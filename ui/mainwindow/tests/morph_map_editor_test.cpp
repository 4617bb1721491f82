// The morph map dialog's rules over copies of the layers and maps: the
// velocity and articulation rules holding the selection, the smallest free
// map id, the 64 layer slots, a layer's deletion taking the maps that use
// it, a map's removal with its orphaned layers, and refusals that leave
// the copies as they were.
#include "ui/mainwindow/morph_map_editor.h"

#include "ui/mainwindow/tests/morph_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using morphtest::Copies;
using morphtest::layer;
using morphtest::map;



// The copies as text: each layer's id, each map's id, type, name and used
// slots, so that any change shows.
std::string describe(const std::vector<BDyxMorphGroup>& layers, const std::vector<BDyxMorphMap>& maps)
{
    // Every piece runs straight into the next, so an articulation map with id 1, named m and
    // holding layers 0 and 1, reads "M1/2m[0,1,] ". The expected strings in the tests depend on
    // the trailing comma and space.
    std::string out;
    for (const auto& one : layers)
        out += "L" + std::to_string(one.id) + one.name + " ";
    for (const auto& one : maps) {
        out += "M" + std::to_string(one.id) + "/" + std::to_string(one.type) + one.name + "[";
        // A negative id marks an empty slot and is left out, so a gap between used slots would not
        // show here; the test of slots moving down reads groupIds directly instead.
        for (int32_t id : one.groupIds)
            if (id >= 0)
                out += std::to_string(id) + ",";
        out += "] ";
    }
    return out;
}

// Compares the text, not the pointer. A null message means the action was accepted, and it is
// tested first because building a std::string from null is undefined.
bool said(const char* message, const char* expected)
{
    return message && std::string(message) == expected;
}

TEST(MorphMapEditor, ANewMapIsAVelocityMapWithoutLayersThatHoldsTheSelectionUntilItHasOne)
{
    Copies copies;
    copies.maps = {map(0, BDyxMorphMap::kVelocity, {0})};
    // The editor works on these vectors themselves, so its edits can be read back from copies. The
    // layers are the default 0, 1 and 2.
    MorphMapEditor editor(copies.layers, copies.maps);
    ASSERT_EQ(editor.select(0), nullptr);
    ASSERT_EQ(editor.addMap("new"), nullptr);
    ASSERT_EQ(copies.maps.size(), 2u);
    EXPECT_EQ(copies.maps[1].type, BDyxMorphMap::kVelocity);
    EXPECT_EQ(copies.maps[1].id, 1);
    EXPECT_EQ(editor.selected(), 1);
    EXPECT_TRUE(editor.mapLayerIds().empty());
    EXPECT_EQ(editor.availableLayerIds(), (std::vector<int32_t>{0, 1, 2}));

    // A velocity map needs exactly one layer. With none, the same rule text comes back from check,
    // from select and from addMap.
    EXPECT_STREQ(editor.check(), MorphMapEditor::kVelocityRule);
    EXPECT_STREQ(editor.select(0), MorphMapEditor::kVelocityRule);
    EXPECT_STREQ(editor.addMap("other"), MorphMapEditor::kVelocityRule);
    EXPECT_EQ(editor.selected(), 1) << "the map cannot be left";
    EXPECT_EQ(copies.maps.size(), 2u);

    ASSERT_TRUE(editor.putLayer(2));
    EXPECT_EQ(editor.check(), nullptr);
    // putLayer does not enforce the count: the second layer goes in, and the rule speaks up at the
    // next check.
    ASSERT_TRUE(editor.putLayer(1));
    EXPECT_STREQ(editor.check(), MorphMapEditor::kVelocityRule) << "two layers are one too many";
    ASSERT_TRUE(editor.takeLayer(2));
    EXPECT_EQ(editor.mapLayerIds(), (std::vector<int32_t>{1}));
    EXPECT_EQ(editor.select(0), nullptr);
    EXPECT_EQ(editor.selected(), 0);
}

TEST(MorphMapEditor, AnArticulationMapNeedsTwoLayersAndAnUnsetMapBecomesAVelocityMapWhenSelected)
{
    Copies copies;
    copies.maps = {map(0, BDyxMorphMap::kArticulation, {0, 1}), map(1, BDyxMorphMap::kUnset, {2})};
    MorphMapEditor editor(copies.layers, copies.maps);
    ASSERT_EQ(editor.select(0), nullptr);
    // Slots 0 and 1 held {0, 1}; taking layer 0 leaves {1, -1}, so the used slots stay together at
    // the front.
    ASSERT_TRUE(editor.takeLayer(0));
    EXPECT_EQ(editor.mapLayerIds(), (std::vector<int32_t>{1})) << "the later slot moved down";
    EXPECT_EQ(copies.maps[0].groupIds[0], 1);
    EXPECT_EQ(copies.maps[0].groupIds[1], -1);
    EXPECT_STREQ(editor.select(1), MorphMapEditor::kArticulationRule);
    EXPECT_EQ(editor.selected(), 0);
    ASSERT_TRUE(editor.putLayer(2));
    // With layers 1 and 2 map 0 may be left. Selecting is not read-only: it writes the velocity
    // type into the unset map 1.
    EXPECT_EQ(editor.select(1), nullptr);
    EXPECT_EQ(copies.maps[1].type, BDyxMorphMap::kVelocity);
}

TEST(MorphMapEditor, ANewMapTakesTheSmallestFreeId)
{
    // {1} gives 0 and {0, 1, 3} gives 2, so the id is not the highest plus one; {3, 1, 0} shows
    // that the order of the maps does not matter.
    const struct {
        std::vector<int32_t> ids;
        int32_t expected;
    } cases[] = {{{}, 0}, {{0, 1, 3}, 2}, {{3, 1, 0}, 2}, {{1}, 0}, {{0, 1, 2}, 3}};
    for (const auto& c : cases) {
        Copies copies;
        for (int32_t id : c.ids)
            copies.maps.push_back(map(id, BDyxMorphMap::kVelocity, {0}));
        MorphMapEditor editor(copies.layers, copies.maps);
        // Read before addMap, which takes this id and appends the new map at the end.
        EXPECT_EQ(editor.freeMapId(), c.expected);
        ASSERT_EQ(editor.addMap("x"), nullptr);
        EXPECT_EQ(copies.maps.back().id, c.expected);
    }
}

TEST(MorphMapEditor, DeletingALayerRemovesEveryMapThatUsesIt)
{
    Copies copies;
    copies.maps = {map(0, BDyxMorphMap::kVelocity, {2}), map(1, BDyxMorphMap::kArticulation, {0, 1}),
                   map(2, BDyxMorphMap::kArticulation, {1, 2})};
    MorphMapEditor editor(copies.layers, copies.maps);
    // select takes an index, not an id. Deleting layer 2 drops maps 0 and 2, so map 1 moves from
    // index 1 to index 0.
    ASSERT_EQ(editor.select(1), nullptr);
    EXPECT_TRUE(editor.layerInUse(2));
    ASSERT_TRUE(editor.deleteLayer(2));
    EXPECT_EQ(describe(copies.layers, copies.maps), "L0soft L1mid M1/2m[0,1,] ");
    EXPECT_EQ(editor.selected(), 0) << "the first map";

    // Pushed into the vector after the editor was built, so deleteLayer has to find the layer at
    // the time of the call.
    copies.layers.push_back(layer(5, "spare"));
    ASSERT_TRUE(editor.deleteLayer(5));
    EXPECT_EQ(describe(copies.layers, copies.maps), "L0soft L1mid M1/2m[0,1,] ") << "no map used it";
    EXPECT_FALSE(editor.deleteLayer(9));
}

TEST(MorphMapEditor, RemovingAMapDeletesOnlyTheLayersNoOtherMapUsesWhenAsked)
{
    for (bool orphans : {false, true}) {
        Copies copies;
        // Layer 0 is used by map 0 alone, layer 1 by both maps and layer 2 by neither. Layer 2
        // survives in both runs: being unused is not enough, a layer must have belonged to the
        // removed map.
        copies.maps = {map(0, BDyxMorphMap::kArticulation, {0, 1}), map(1, BDyxMorphMap::kVelocity, {1})};
        MorphMapEditor editor(copies.layers, copies.maps);
        ASSERT_EQ(editor.select(0), nullptr);
        editor.removeSelectedMap(orphans);
        EXPECT_EQ(describe(copies.layers, copies.maps),
                  orphans ? "L1mid L2hard M1/1m[1,] " : "L0soft L1mid L2hard M1/1m[1,] ");
        EXPECT_EQ(editor.selected(), 0);
        editor.removeSelectedMap(false);
        EXPECT_EQ(editor.selected(), -1);
        EXPECT_EQ(editor.availableLayerIds().size(), copies.layers.size()) << "without a map every layer is offered";
    }
}

// Each refusal says why (or answers false) and changes nothing.
TEST(MorphMapEditor, ARefusedActionLeavesTheCopiesUnchanged)
{
    // Three layers have to fill 64 slots, so the ids repeat as 0, 1, 2, 0 and so on, ending with 0
    // in slot 63.
    std::vector<int32_t> full(BDyxMorphMap::kGroupIds);
    for (int32_t i = 0; i < BDyxMorphMap::kGroupIds; ++i)
        full[size_t(i)] = i % 3;
    const struct {
        const char* what;
        std::vector<BDyxMorphMap> maps;
        // Index of the map to select first; a negative one leaves the editor as built, with no map
        // selected.
        int32_t select;
        // Answers true when the action was refused, whether that shows as a message or as false.
        std::function<bool(MorphMapEditor&)> refused;
    } cases[] = {
        {"a map without a name", {}, -1, [](MorphMapEditor& e) { return said(e.addMap(""), MorphMapEditor::kNameMissing); }},
        {"all 64 slots used", {map(0, BDyxMorphMap::kArticulation, full)}, 0,
         [](MorphMapEditor& e) { return !e.putLayer(1); }},
        {"a layer not in the map", {map(0, BDyxMorphMap::kVelocity, {0})}, 0,
         [](MorphMapEditor& e) { return !e.takeLayer(2); }},
        {"an unknown layer", {map(0, BDyxMorphMap::kArticulation, {0, 1})}, 0,
         [](MorphMapEditor& e) { return !e.putLayer(7); }},
        {"no map selected", {map(0, BDyxMorphMap::kArticulation, {0, 1})}, -1,
         [](MorphMapEditor& e) { return !e.putLayer(2); }},
        {"adding while the map breaks its rule", {map(0, BDyxMorphMap::kArticulation, {0})}, 0,
         [](MorphMapEditor& e) { return said(e.addMap("x"), MorphMapEditor::kArticulationRule); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Copies copies;
        copies.maps = c.maps;
        MorphMapEditor editor(copies.layers, copies.maps);
        if (c.select >= 0) {
            // From no selection, no rule can hold the select back, even in the last case, whose
            // map breaks its own rule.
            editor.clearSelection();
            ASSERT_EQ(editor.select(c.select), nullptr);
        }
        // Taken after the select, which may itself change a map's type.
        const std::string before = describe(copies.layers, copies.maps);
        EXPECT_TRUE(c.refused(editor));
        EXPECT_EQ(describe(copies.layers, copies.maps), before);
    }
}

} // namespace
