// Morph maps: the crossfade breakpoints of velocity and layer maps, shared
// chains of identical cells, the velocity morph command's layer, map id,
// filters and velocity sources, and the refusals of the layer command.

#include "engine/edit/morph_maps.h"

#include "engine/effects/dyx_layers.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/services/engine_gui.h"
#include "engine/settings/preferences.h"

#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using patchiotest::TreeTest;

constexpr int32_t kMorphAddress = 0;

// Tests add zones and maps to one program at address 0, have the maps rebuilt by the program or by
// an engine command, and read the resulting crossfades back through breakpoints(). Message boxes
// are collected in a list instead of being shown.
class MorphMapsTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        program = &makeProgram(kMorphAddress, 2);
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            messages.push_back(std::string(text));
            return QV::GP::MessageBoxResult::ok;
        });
    }
    void TearDown() override
    {
        QV::GP::setMessageBoxReplacement(nullptr);
        TreeTest::TearDown();
    }
    // The zone is added without a sample, and a layer of -1 leaves it free for a layer command to
    // take. The reference points into the program, so changes made through it afterwards count as
    // edits of the instrument.
    BZone& zone(int32_t group, int16_t lowKey, int16_t highKey, int16_t lowVelocity, int16_t highVelocity,
                int32_t layer)
    {
        const int32_t index = program->addZone(group, nullptr);
        EXPECT_GE(index, 0);
        BZone& z = *program->zone(index);
        z.lowKey = lowKey;
        z.highKey = highKey;
        z.lowVelocity = lowVelocity;
        z.highVelocity = highVelocity;
        z.morphGroupIdx = layer;
        return z;
    }
    // The id is the map's position in the list unless a test overwrites it. Unused layer entries
    // must be -1, because 0 is a valid layer id. No cells exist until a rebuild.
    BDyxMorphMap& map(int32_t type, std::vector<int32_t> layers)
    {
        BDyxMorphMap& m = program->morphMaps.emplace_back();
        m.type = type;
        m.id = int32_t(program->morphMaps.size()) - 1;
        std::fill(std::begin(m.groupIds), std::end(m.groupIds), -1);
        std::copy(layers.begin(), layers.end(), m.groupIds);
        return m;
    }
    // The breakpoints of every layer node of a cell's chain.
    static std::vector<std::vector<float>> breakpoints(const BDyxMorphMap& m, int32_t key)
    {
        std::vector<std::vector<float>> out;
        // cells() returns a base type, so the cast is needed to reach the entries; it also yields
        // null for a map not built yet. A missing table and a cell without zones both come back as
        // an empty list.
        const auto* cells = dynamic_cast<const DyxMorphCells*>(m.cells());
        const DyxMorphElement* element = cells ? cells->entry(key) : nullptr;
        for (const DyxLayerNode* node = element ? element->layers : nullptr; node; node = node->next)
            out.emplace_back(std::begin(node->info.breakpoints), std::end(node->info.breakpoints));
        return out;
    }

    BProgram* program = nullptr;
    std::vector<std::string> messages;
};

void expectBreakpoints(const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(actual[i], expected[i]) << "breakpoint " << i;
}

TEST_F(MorphMapsTest, VelocityStacksFadeBetweenTheirNeighboursPeaks)
{
    zone(0, 60, 61, 1, 40, 3);
    zone(0, 60, 61, 41, 90, 3);
    zone(0, 60, 61, 91, 127, 3);
    zone(0, 70, 70, 20, 100, 3);
    zone(0, 80, 80, 1, 127, 4); // another layer
    // The map lists layer 3 alone, so the zone of layer 4 at key 80 must not appear in it.
    BDyxMorphMap& m = map(BDyxMorphMap::kVelocity, {3});
    program->rebuildMorphMaps();

    const auto stack = breakpoints(m, 60);
    ASSERT_EQ(stack.size(), 3u);
    // The upper edge is the high velocity plus one, over 128. A zone ending at 90 and the next one
    // starting at 91 therefore meet at exactly 91/128 without a gap.
    const float start = 41.0f / 128.0f, end = 91.0f / 128.0f;
    // The middle zone peaks halfway between its edges, at 66/128. Its outer points are the peaks
    // of its neighbours: 0 for the lowest zone and 1.0001, just above full scale, for the highest.
    expectBreakpoints(stack[1], {0.0f, start, (start + end) / 2, end, 1.0001f});
    // The lowest zone has nothing below it, so its first three points fall together at 0. It
    // reaches its upper edge at 41/128 and ends at the middle zone's peak, 66/128.
    expectBreakpoints(stack[0], {0.0f, 0.0f, 0.0f, 41.0f / 128.0f, (start + end) / 2});
    const auto* cells = dynamic_cast<const DyxMorphCells*>(m.cells());
    EXPECT_EQ(cells->entry(60), cells->entry(61)) << "identical cells share one chain";
    // The second element of the chain points at the second node of the same layer list, so the
    // elements share the nodes instead of holding copies.
    EXPECT_EQ(cells->entry(60)->next->ownLayer, cells->entry(60)->layers->next);

    const float alone = 20.0f / 128.0f, aloneEnd = 101.0f / 128.0f;
    // A zone without neighbours has nothing to fade into: each edge is given twice, and -1 stands
    // where a stacked zone has its peak.
    expectBreakpoints(breakpoints(m, 70).at(0), {alone, alone, -1.0f, aloneEnd, aloneEnd});
    EXPECT_TRUE(breakpoints(m, 80).empty());
}

TEST_F(MorphMapsTest, LayerMapsBlendTheLayersInOrderAndRebuildOnlyWhenALayerChanged)
{
    for (int32_t layer = 0; layer < 4; ++layer) {
        zone(0, 60, 60, 1, 127, layer);
        // The ids match the layer numbers given to the zones, which is how the map's list finds
        // them.
        program->morphGroups.emplace_back().id = layer;
    }
    BDyxMorphMap& m = map(BDyxMorphMap::kArticulation, {0, 1, 2, 3});
    program->rebuildMorphMaps();
    // A layer map is addressed by key and velocity, with 128 cells to a key, while the velocity
    // map above is addressed by key alone.
    const auto layers = breakpoints(m, 60 * 128 + 64);
    ASSERT_EQ(layers.size(), 4u);
    // Four layers divide the range into quarters. Layer 1 owns 0.25 to 0.5 and peaks at 0.375; its
    // fades reach out to the peaks of layer 0, at 0, and of layer 2, at 0.625.
    expectBreakpoints(layers[1], {0.0f, 0.25f, 0.375f, 0.5f, 0.625f});
    expectBreakpoints(layers[0], {0.0f, 0.0f, 0.0f, 0.25f, 0.375f});
    // The last layer mirrors the first: it fades in from layer 2's peak at 0.625 and stays at full
    // level to the end of the range.
    expectBreakpoints(layers[3], {0.625f, 0.75f, 1.0001f, 1.0001f, 1.0001f});
    const auto* cells = dynamic_cast<const DyxMorphCells*>(m.cells());
    EXPECT_EQ(cells->zones, (std::vector<int32_t>{0, 1, 2, 3}));

    const BDyxMorphMap::CellTable* built = m.cells();
    program->rebuildMorphMaps();
    EXPECT_EQ(m.cells(), built) << "no layer changed";
    // The flag on a layer is what makes the rebuild replace a table. The rebuild also clears it,
    // so one change causes one new table.
    program->morphGroups[2].changed = true;
    program->rebuildMorphMaps();
    EXPECT_NE(m.cells(), built);
    EXPECT_FALSE(program->morphGroups[2].changed);
}

TEST(MorphColumns, TheCachedCellFirstThenTheFirstMatchInKeyOrder)
{
    // Each plane is a row of kMorphCells values, and a cell's column is its value in every row.
    // Cells 300, 700 and 900 hold the same column 5, 6, and the rest hold -1.
    std::vector<int16_t> planes(2 * kMorphCells, -1);
    for (int32_t cell : {300, 700, 900}) {
        planes[size_t(cell)] = 5;
        planes[size_t(kMorphCells + cell)] = 6;
    }
    const int16_t column[2] = {5, 6};
    int32_t cache = 900;
    // The cached cell is tried before the scan, so 900 wins over the earlier match at 300.
    EXPECT_EQ(findEqualMorphColumn(planes.data(), 2, column, cache), 900);
    cache = 10;
    // Cell 10 does not match, so the scan runs from the start, finds 300 and stores it in the
    // cache for the next lookup.
    EXPECT_EQ(findEqualMorphColumn(planes.data(), 2, column, cache), 300);
    EXPECT_EQ(cache, 300);
    const int16_t missing[2] = {5, 7};
    // The first row matches at three cells but the second does not, and a column counts as equal
    // only when all its rows agree.
    EXPECT_EQ(findEqualMorphColumn(planes.data(), 2, missing, cache), -1);
}

TEST_F(MorphMapsTest, AVelocityMorphPutsAFilterAndAVelocitySourceIntoEachGroupWithRoom)
{
    for (int32_t g = 0; g < 2; ++g)
        for (int16_t v : {1, 64}) {
            // Group 0 gets keys 40 to 49 and group 1 keys 50 to 59, each with velocities 1 to 63
            // and 64 to 126. The zones do not overlap, which a layer requires, and they belong to
            // none yet.
            BZone& z = zone(g, int16_t(40 + g * 10), int16_t(49 + g * 10), v, int16_t(v + 62), -1);
            z.editorState.selected = true;
        }
    map(BDyxMorphMap::kVelocity, {}).id = 0;
    // The ids 0 and 2 leave a gap, so the new map must take the free id 1, whereas its name counts
    // the maps and ends in 3.
    map(BDyxMorphMap::kVelocity, {}).id = 2;
    for (int32_t s = 0; s < 8; ++s)
        program->group(1)->insertEffects.resetSlot(s)->type = BParFX::kShaper;
    // With slot 0 taken, the new filter has to go to slot 1, and the velocity source has to follow
    // it there.
    program->group(0)->insertEffects.resetSlot(0)->type = BParFX::kCompressor;

    ASSERT_EQ(engine->createVelocityMorph(kMorphAddress), 0);

    ASSERT_EQ(program->morphGroups.size(), 1u);
    EXPECT_EQ(program->morphGroups[0].name, "[auto] velocity 1");
    ASSERT_EQ(program->morphMaps.size(), 3u);
    const BDyxMorphMap& made = program->morphMaps.back();
    EXPECT_EQ(made.id, 1);
    EXPECT_EQ(made.name, "[auto] velocity 3");
    EXPECT_EQ(made.groupIds[0], program->morphGroups[0].id);
    // Key 45 has two velocity zones, so two nodes. The test does not call a rebuild, so the
    // command has built the table itself.
    EXPECT_EQ(breakpoints(made, 45).size(), 2u);

    const BParFX* filter = program->group(0)->insertEffects.slot(1);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->type, BParFX::kMorphFilter);
    // The filter refers to its map by id, 1, not by its position in the list, 2.
    EXPECT_EQ(filter->dyx.morphMapIdx, 1);
    const BParExternalMod* velocity = program->group(0)->externalModulators.slot(0);
    ASSERT_NE(velocity, nullptr);
    EXPECT_EQ(velocity->source, 7);
    EXPECT_EQ(velocity->targets[0].destination, 55);
    EXPECT_EQ(velocity->targets[0].objectIndex, 1);
    EXPECT_EQ(program->group(1)->insertEffects.slot(7)->type, BParFX::kShaper) << "no free slot";
    // A group with no free effect slot gets no velocity source either, since it would have no
    // filter to drive.
    EXPECT_EQ(program->group(1)->externalModulators.slot(0), nullptr);

    // A second run over the same zones: they belong to a layer already.
    EXPECT_EQ(engine->createVelocityMorph(kMorphAddress), kMorphLayerZonesTaken);
    EXPECT_EQ(messages, std::vector<std::string>{"one or more zones already belong to another morph layer"});
    messages.clear();
    // Free zones, and the number after the layer count in a layer's name
    // (as when "[auto] velocity 1" of two was deleted): the next free one.
    for (int32_t z = 0; z < program->zoneCount(); ++z)
        program->zone(z)->morphGroupIdx = -1;
    // With one layer present the next number would be 2, but that name is now in use, so the
    // command goes on to 3.
    program->morphGroups[0].name = "[auto] velocity 2";
    EXPECT_EQ(engine->createVelocityMorph(kMorphAddress), 0);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(program->morphGroups.size(), 2u);
    EXPECT_EQ(program->morphGroups[1].name, "[auto] velocity 3");
    // Three maps plus one: the refused run in between must not have added any.
    EXPECT_EQ(program->morphMaps.size(), 4u);
}

TEST_F(MorphMapsTest, ALayerRefusesOverlappingZonesAndAnEmptySelection)
{
    std::string message;
    MorphLayerSettings settings;
    EXPECT_EQ(engine->createMorphLayer(kMorphAddress, "A", settings, message), kMorphLayerNoZones);
    zone(0, 40, 50, 1, 127, -1).editorState.selected = true;
    zone(0, 50, 60, 1, 127, -1).editorState.selected = true;
    // Both zones hold key 50 over the same velocities. The refusal has to come before anything is
    // changed, so no layer is left behind and the zones stay free.
    EXPECT_EQ(engine->createMorphLayer(kMorphAddress, "A", settings, message), kMorphLayerZonesOverlap);
    EXPECT_EQ(message, "morph layers may not contain overlapping zones");
    EXPECT_TRUE(program->morphGroups.empty());
    EXPECT_EQ(program->zone(0)->morphGroupIdx, -1);
    // Starting the second zone at 51 removes the shared key, and the same selection is now
    // accepted.
    program->zone(1)->lowKey = 51;
    ASSERT_EQ(engine->createMorphLayer(kMorphAddress, "A", settings, message), 0);
    EXPECT_EQ(program->zone(1)->morphGroupIdx, 0);
    EXPECT_EQ(program->morphGroups[0].members.size(), 2u);

    // The same zones again under another name: layer A keeps them.
    EXPECT_EQ(engine->createMorphLayer(kMorphAddress, "B", settings, message), kMorphLayerZonesTaken);
    EXPECT_EQ(message, "one or more zones already belong to another morph layer");
    EXPECT_EQ(program->morphGroups.size(), 1u);
    EXPECT_EQ(program->zone(0)->morphGroupIdx, 0);
    EXPECT_EQ(program->zone(1)->morphGroupIdx, 0);
}

// Records the progress texts of a layer analysis.
class RecordingProgress final : public QGLProgressDialogFrontend {
public:
    // Labelled updates are kept in order, while of the values only the latest one of the first bar
    // is remembered.
    void setBars(const float* values, const char* const* labels, int32_t count) override
    {
        if (count > 0 && labels[0])
            texts.emplace_back(labels[0]);
        last = values[0];
    }
    std::vector<std::string> texts;
    float last = 0.0f;
};

// A layer's samples are analysed when it is made (a sample two zones share
// once, with each zone's root key as the key argument of a tonal layer);
// a zone moved to another key and root key has only its own sample
// analysed again at the next refresh; a forced analysis reports each
// sample, with one analyser or with workers.
TEST_F(MorphMapsTest, ALayerAnalysesItsSamplesOnceAndAgainOnlyWhatNoLongerMatches)
{
    std::vector<BSamplePoolItem*> owned;
    const auto tone = [&owned](double hz) {
        // The file need not exist: the audio is made in memory, 8820 frames at 44100 Hz, so 0.2
        // seconds or 44 full periods of the 220 Hz tone.
        BSamplePoolItem* s = BSamplePoolItem::create(BPath("/nowhere/tone.wav"));
        EXPECT_EQ(s->createAudio(1, 32, 44100.0, 8820), 0);
        auto* data = static_cast<float*>(s->audio.data());
        for (int32_t f = 0; f < 8820; ++f)
            data[f] = 0.5f * float(std::sin(2.0 * M_PI * hz * f / 44100.0));
        owned.push_back(s);
        return s;
    };
    BSamplePoolItem* shared = tone(220.0);
    BSamplePoolItem* own = tone(330.0);
    BZone* zones[3] = {&zone(0, 40, 50, 1, 127, -1), &zone(0, 51, 60, 1, 127, -1), &zone(0, 61, 70, 1, 127, -1)};
    BSamplePoolItem* samplesOf[3] = {shared, shared, own};
    for (int32_t z = 0; z < 3; ++z) {
        zones[z]->sample = samplesOf[z];
        // The root keys become 45, 55 and 65, so the two zones that share a sample disagree about
        // its key.
        zones[z]->rootKey = int16_t(45 + 10 * z);
        zones[z]->editorState.selected = true;
    }
    // The processor count is a global preference that other tests also see, so it is put back at
    // the end.
    const int32_t savedCPUs = gPreferences.numCPUs;
    gPreferences.numCPUs = 1;
    MorphLayerSettings settings;
    settings.mode = 1;
    settings.rootKeyShift = 2;
    std::string message;
    ASSERT_EQ(engine->createMorphLayer(kMorphAddress, "tonal", settings, message), 0) << message;
    ASSERT_NE(shared->derivedA, nullptr);
    ASSERT_NE(own->derivedB, nullptr);
    // The shared sample is analysed with 45 + 2 = 47; the second zone's 55 is not used for it. The
    // other sample gets 65 + 2 = 67.
    EXPECT_EQ(shared->morphAnalysis.mode, 47) << "the first zone's root key and the shift";
    EXPECT_EQ(own->morphAnalysis.mode, 67);
    EXPECT_EQ(program->morphGroups[0].members.size(), 3u);

    // The addresses of the tables serve as a mark of the analysis: a new address means the sample
    // was analysed again.
    const void* sharedTables = shared->derivedA;
    const void* ownTables = own->derivedA;
    zones[2]->lowKey = 71;
    zones[2]->highKey = 80;
    zones[2]->rootKey = 75;
    // Only the third zone changed, so the refresh must compute its sample anew, with 75 + 2 = 77,
    // and keep the shared one's tables. The layer's own record of the key range has to follow the
    // zone too.
    engine->refreshInstrument(kMorphAddress);
    EXPECT_EQ(shared->derivedA, sharedTables) << "still analysed with its settings";
    EXPECT_NE(own->derivedA, ownTables);
    EXPECT_EQ(own->morphAnalysis.mode, 77);
    EXPECT_EQ(program->morphGroups[0].members[2].lowKey, 71);

    for (const int32_t cpus : {1, 4}) {
        SCOPED_TRACE(cpus);
        gPreferences.numCPUs = cpus;
        sharedTables = shared->derivedA;
        ownTables = own->derivedA;
        RecordingProgress progress;
        // The true argument forces the analysis, so both samples get new tables although their
        // settings still match.
        EXPECT_TRUE(engine->analyseMorphLayer(kMorphAddress, true, program->morphGroups[0], &progress));
        EXPECT_NE(shared->derivedA, sharedTables);
        EXPECT_NE(own->derivedA, ownTables);
        EXPECT_EQ(progress.phase(), 12);
        if (cpus == 1) {
            // Progress counts samples, not zones: three zones share two samples, so the total is
            // 2. The texts are compared for one analyser only.
            EXPECT_EQ(progress.texts, (std::vector<std::string>{"analyzing sample 1 / 2", "analyzing sample 2 / 2"}));
            EXPECT_EQ(progress.last, 1.0f);
        }
    }
    gPreferences.numCPUs = savedCPUs;
    // The zones let go of their samples before these are destroyed, so the program does not hold
    // dangling pointers when the fixture is torn down.
    for (BZone* z : zones)
        z->sample = nullptr;
    for (BSamplePoolItem* s : owned)
        BSamplePoolItem::destroy(s);
}

} // namespace

// The lists the morph dialogs hand back: a layer that is gone frees its
// zones, a map that is gone leaves its filter without a map, and the maps
// that stay are played from tables built anew.
TEST_F(MorphMapsTest, ReplacedListsFreeZonesUnlinkFiltersAndRebuildTables)
{
    for (int32_t layer = 0; layer < 2; ++layer) {
        zone(0, int16_t(60 + layer), int16_t(60 + layer), 1, 127, layer);
        program->morphGroups.emplace_back().id = layer;
    }
    map(BDyxMorphMap::kVelocity, {0});
    map(BDyxMorphMap::kVelocity, {1});
    program->rebuildMorphMaps();
    BParFX* filter = program->group(0)->insertEffects.resetSlot(0);
    filter->type = BParFX::kMorphFilter;
    // The filter uses map 1, the one the shortened list leaves out.
    filter->dyx.morphMapIdx = 1;

    std::vector<BDyxMorphGroup> layers(program->morphGroups.begin(), program->morphGroups.begin() + 1);
    // These copies drop the second layer and the second map, as a dialog would hand them back
    // after the user deleted both.
    std::vector<BDyxMorphMap> maps(program->morphMaps.begin(), program->morphMaps.begin() + 1);
    EXPECT_EQ(maps[0].cells(), nullptr) << "a copy starts without a table";
    ASSERT_EQ(engine->setMorphLayers(kMorphAddress, layers), 0);
    ASSERT_EQ(engine->setMorphMaps(kMorphAddress, maps), 0);

    ASSERT_EQ(program->morphGroups.size(), 1u);
    // The zone of the layer that stayed keeps its link; only zones whose layer is missing from the
    // new list are freed.
    EXPECT_EQ(program->zone(0)->morphGroupIdx, 0);
    EXPECT_EQ(program->zone(1)->morphGroupIdx, -1) << "its layer is gone";
    ASSERT_EQ(program->morphMaps.size(), 1u);
    EXPECT_EQ(program->morphMaps[0].id, 0);
    EXPECT_NE(program->morphMaps[0].cells(), nullptr) << "the kept map has its table again";
    EXPECT_EQ(program->group(0)->insertEffects.slot(0)->dyx.morphMapIdx, -1) << "its map is gone";

    // No instrument exists at the next address, so both calls must return the error instead of
    // changing the one at address 0.
    EXPECT_EQ(engine->setMorphMaps(kMorphAddress + 1, maps), kMorphLayerNoInstrument);
    EXPECT_EQ(engine->setMorphLayers(kMorphAddress + 1, layers), kMorphLayerNoInstrument);
}
