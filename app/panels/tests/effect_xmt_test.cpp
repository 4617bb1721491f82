// The XMT filter panel on its compiled form over a sox-tone instrument
// whose group holds a morph filter: the morph map menu, the curve's
// spread of the engine's magnitudes, and the morph map editor its edit
// button opens with the program's dialogs, scripted as a user answers
// them.
#include "effect_panels_support.h"

#include "app/panels/effect_xmt.h"
#include "app/resource_form_dialog.h"
#include "app/tests/dialog_script.h"

#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/serialisation/blocks/morph_blocks.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/dialog_list.h"
#include "ui/controls/dyx_zone_arrangement.h"
#include "ui/controls/graph_display.h"
#include "ui/mainwindow/morph_dialogs.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/text_edit_control.h"

#include "platform/window/window_styles.h"

#include <algorithm>
#include <complex>
#include <iterator>

namespace xmttest {

using Script = apptest::DialogScript<ResourceFormDialog>;

class XmtPanelTest : public fxpanelstest::EffectPanelsTest {
protected:
    void SetUp() override
    {
        EffectPanelsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kMorphFilter, 0, -1));
        BDyxMorphGroup soft;
        soft.id = 4;
        soft.name = "soft";
        BDyxMorphGroup empty;
        empty.id = 7;
        empty.name = "empty";
        tone->morphGroups = {soft, empty};
        // The tone's zone belongs to "soft"; no zone to "empty".
        tone->zone(0)->morphGroupIdx = 4;
        BDyxMorphMap velocity;
        velocity.type = BDyxMorphMap::kVelocity;
        velocity.id = 2;
        velocity.name = "by velocity";
        std::fill(std::begin(velocity.groupIds), std::end(velocity.groupIds), -1);
        velocity.groupIds[0] = 4;
        ASSERT_EQ(engine->setMorphMaps(kAddress, {velocity}), 0);
    }
    DyxModuleGroup* open() { return panel<DyxModuleGroup>(DyxModuleGroup::className(), DyxModuleBase::kFormId, 0, 0); }
    static void pressControl(ResourceFormDialog& dialog, int32_t id)
    {
        const QV::GP::Rect at = dialog.form().findControl(id)->rect();
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }
    // Chooses the first layer of the map's list (or of the available
    // list) and asks for its analysis again.
    static void reanalyse(ResourceFormDialog& running, bool inMap)
    {
        auto& dialog = static_cast<MorphMapDialog&>(running);
        DialogList* list = inMap ? dialog.mapList() : dialog.availableList();
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->rowCount(), 0);
        list->selectRow(0);
        pressControl(dialog, MorphMapDialog::kRebuildId);
    }
    void closeByWindow(ResourceFormDialog& dialog)
    {
        backend.windows().sendMessage(dialog.getHandle(), platform::window::WM_CLOSE, 0, 0);
    }
    void pressEdit(DyxModuleGroup& p)
    {
        p.onControlEvent(DyxModuleBase::kEditSwitch, QV::QGL::kValueChangedEvent, 0);
    }
    std::vector<std::string> mapNames()
    {
        std::vector<std::string> names;
        for (const BDyxMorphMap& map : engine->rack().program(kAddress)->morphMaps)
            names.push_back(map.name);
        return names;
    }
};

TEST_F(XmtPanelTest, TheMorphMapMenuStartsWithNoMorphMapAndShowsTheBlocksMap)
{
    DyxModuleGroup* p = open();
    ASSERT_NE(p, nullptr);
    auto* menu = fxpanelstest::child<ButtonMenuControlWrapper>(*p, DyxModuleBase::kMorphMapMenu);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->model().itemCount(), 2);
    EXPECT_EQ(menu->model().item(0)->text, std::string(DyxModuleBase::kNoMorphMap));
    EXPECT_EQ(menu->model().item(0)->id, -1);
    EXPECT_EQ(menu->model().item(1)->text, "by velocity");
    EXPECT_EQ(menu->model().item(1)->id, 2);
    EXPECT_FALSE(p->Form::findControl(DyxModuleBase::kLinearPhaseSwitch)->isVisible());
    EXPECT_FALSE(p->Form::findControl(DyxModuleBase::kLinearPhaseSwitch)->isEnabled());

    // Choosing the map writes it into the block; the refresh shows it.
    menu->model().selectItemById(2);
    p->onControlEvent(DyxModuleBase::kMorphMapMenu, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(groupSlot(0)->dyx.morphMapIdx, 2);
    EXPECT_EQ(menu->model().selectedId(), 2);
    EXPECT_EQ(menu->model().item(0)->text, std::string(DyxModuleBase::kNoMorphMap)) << "always first";

    // Each refresh points the engine's morph display at this filter.
    engine->selectMorphFilterDisplay(-1, -1, -1);
    p->refresh();
    EXPECT_EQ(engine->dyxResponse->watchedInstrument, kAddress);
    EXPECT_EQ(engine->dyxResponse->watchedGroup, 0);
    EXPECT_EQ(engine->dyxResponse->watchedSlot, 0);
}

TEST_F(XmtPanelTest, TheTickCopiesTheEnginesLayersIntoTheZoneView)
{
    DyxModuleGroup* p = open();
    ASSERT_NE(p, nullptr);
    DyxZoneArrangement* zones = p->zoneView();
    ASSERT_NE(zones, nullptr) << "the compiled form holds the zone view";
    BDYXResponse& record = *engine->dyxResponse;
    record.layerCount = 3;
    record.ownLayer = 1;
    record.morphPosition = 0.25f;
    record.layers[2].firstId = 4;
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(zones->layerCount(), 3);
    EXPECT_EQ(zones->selectedLayer(), 1);
    EXPECT_FLOAT_EQ(zones->position(), 0.25f);
    EXPECT_EQ(zones->layer(2).firstId, 4);
    // While the render side holds the record the view keeps what it showed.
    record.accessCount = 1;
    record.layerCount = 1;
    EXPECT_FALSE(p->drawArrangement());
    EXPECT_EQ(zones->layerCount(), 3);
    record.accessCount = 0;
    // An engine count past the view's 128 layers is cut.
    record.layerCount = 500;
    EXPECT_TRUE(p->drawArrangement());
    EXPECT_EQ(zones->layerCount(), DyxZoneArrangement::kMaxLayers);
}

// The engine's record keeps what the last note through the watched filter
// left: layers and a shaped curve. Once the filter plays another map, none,
// or the panel follows another filter, the panel must not go on showing
// them as this filter's.
TEST_F(XmtPanelTest, TheDisplaysForgetTheLayersOfAMapTheFilterNoLongerPlays)
{
    using qv::platform::BoxButton;
    using qv::platform::HeadlessPresenter;
    DyxModuleGroup* p = open();
    ASSERT_NE(p, nullptr);
    DyxZoneArrangement* zones = p->zoneView();
    GraphDisplay* curve = p->filterCurve();
    auto* menu = fxpanelstest::child<ButtonMenuControlWrapper>(*p, DyxModuleBase::kMorphMapMenu);
    ASSERT_NE(zones, nullptr);
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(menu, nullptr);
    const auto chooseMap = [&](int32_t id) {
        menu->model().selectItemById(id);
        p->onControlEvent(DyxModuleBase::kMorphMapMenu, QV::QGL::kValueChangedEvent, 0);
    };
    BDYXResponse& record = *engine->dyxResponse;
    const auto notePlayed = [&] {
        record.layerCount = 2;
        record.ownLayer = 0;
        record.morphPosition = 0.3f;
        record.layers[0].secondId = 4;
        std::fill(std::begin(record.bins), std::end(record.bins), std::complex<float>(8.0f, 0.0f));
        p->handleEvent(QV::QGL::kTimerTickEvent, 0);
        ASSERT_EQ(zones->layerCount(), 2);
        ASSERT_GT(curve->storedValue(10), 0.5f);
    };
    const auto expectEmpty = [&](const char* after) {
        p->handleEvent(QV::QGL::kTimerTickEvent, 0);
        EXPECT_EQ(zones->layerCount(), 0) << after;
        EXPECT_EQ(zones->selectedLayer(), -1) << after;
        EXPECT_FLOAT_EQ(curve->storedValue(10), curve->baseline()) << after;
    };

    chooseMap(2);
    notePlayed();
    chooseMap(-1);
    EXPECT_EQ(groupSlot(0)->dyx.morphMapIdx, -1);
    expectEmpty("choosing no map");

    chooseMap(2);
    notePlayed();
    // The map removed in the morph map editor, its layer kept.
    presenter->script(HeadlessPresenter::Action::press(BoxButton::ok));
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    Script script;
    script.then([&](ResourceFormDialog& running) {
        pressControl(running, MorphMapDialog::kRemoveId);
        pressControl(running, MorphMapDialog::kOkId);
    });
    pressEdit(*p);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(mapNames().empty());
    EXPECT_EQ(engine->rack().program(kAddress)->morphGroups.size(), 2u);
    expectEmpty("removing the map");

    // Another filter watched in between, this one's panel shown again.
    notePlayed();
    engine->selectMorphFilterDisplay(kAddress, 0, 1);
    p->refresh();
    expectEmpty("following another filter");
}

TEST_F(XmtPanelTest, TheCurveSpreadsTheEnginesMagnitudesOverItsPoints)
{
    DyxModuleGroup* p = open();
    ASSERT_NE(p, nullptr);
    GraphDisplay* curve = p->filterCurve();
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->valueCount(), 900) << "180 pixels, five points each";
    // a = 900 / 131 = 6: every sixth point repeats its neighbour.
    struct Case {
        int32_t j, count, source;
    } cases[] = {{0, 900, 0}, {1, 900, 0}, {6, 900, 5}, {7, 900, 5}, {8, 900, 6}, {899, 900, 749},
                 {500, 769, 500}, {800, 769, 768}, {-3, 900, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(DyxModuleBase::curveSource(c.j, c.count), c.source) << c.j << " of " << c.count;
    EXPECT_FLOAT_EQ(DyxModuleBase::curveHeight(1.0), 0.5f);
    EXPECT_FLOAT_EQ(DyxModuleBase::curveHeight(32.0), 1.0f);
    EXPECT_FLOAT_EQ(DyxModuleBase::curveHeight(1.0 / 32.0), 0.0f);
    EXPECT_FLOAT_EQ(DyxModuleBase::curveHeight(1e6), 1.0f);
    EXPECT_FLOAT_EQ(DyxModuleBase::curveHeight(0.0), 0.0f);
    // The display record answers while it watches this filter: its floor
    // of 1e-6 lies below the graph.
    p->refresh();
    EXPECT_TRUE(p->drawFilterCurve());
    EXPECT_FLOAT_EQ(curve->storedValue(10), curve->baseline());
}

TEST_F(XmtPanelTest, ALayerWithoutZonesSaysNoZonesSelectedAndClosingTheMapDialogKeepsTheMaps)
{
    DyxModuleGroup* p = open();
    ASSERT_NE(p, nullptr);
    engine->rack().program(kAddress)->unsavedChanges = false;
    std::string title;
    int32_t dialogs = 0;
    Script script;
    script.then([&](ResourceFormDialog& running) {
        ++dialogs;
        title = backend.windows().getWindowText(running.getHandle());
        // The map holds "soft": "empty" is the one layer available.
        reanalyse(running, false);
    });
    script.then([&](ResourceFormDialog& running) {
        ++dialogs;
        EXPECT_EQ(boxTexts(), std::vector<std::string>{"no zones selected"}) << "before the map dialog came back";
        // A new map in the copies, then the window closed.
        auto* name = running.control<QV::QGL::TextEditControl>(MorphMapDialog::kNameId, "TextEdit");
        ASSERT_NE(name, nullptr);
        if (!name->isEditing())
            ASSERT_TRUE(name->beginEdit());
        name->insertText("more");
        pressControl(running, MorphMapDialog::kAddId);
        EXPECT_EQ(static_cast<MorphMapDialog&>(running).editor().maps().size(), 2u);
        closeByWindow(running);
    });
    pressEdit(*p);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(dialogs, 2) << "the map dialog came back after the message";
    EXPECT_EQ(title, "Create morph map");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"no zones selected"});
    EXPECT_EQ(mapNames(), std::vector<std::string>{"by velocity"}) << "closing keeps the instrument's maps";
    EXPECT_FALSE(engine->rack().program(kAddress)->unsavedChanges) << "nothing was edited";
}

TEST_F(XmtPanelTest, AReanalysisAppliesAtOnceAndOkStoresTheMaps)
{
    DyxModuleGroup* p = open();
    ASSERT_NE(p, nullptr);
    engine->rack().program(kAddress)->unsavedChanges = false;
    bool modifiedInside = false;
    std::string layerTitle;
    float smoothingInside = 0.0f;
    Script script;
    script.then([&](ResourceFormDialog& running) { reanalyse(running, true); });
    script.then([&](ResourceFormDialog& running) {
        layerTitle = backend.windows().getWindowText(running.getHandle());
        auto* smoothing = running.control<QV::QGL::TextEditControl>(MorphGroupDialog::kSmoothingId, "TextEdit");
        ASSERT_NE(smoothing, nullptr);
        smoothing->setText("2.5");
        pressControl(running, MorphGroupDialog::kOkId);
    });
    script.then([&](ResourceFormDialog& running) {
        // Back in the map dialog: the instrument already has the analysis.
        smoothingInside = engine->rack().program(kAddress)->morphGroups[0].smoothing;
        modifiedInside = engine->rack().program(kAddress)->unsavedChanges;
        auto* name = running.control<QV::QGL::TextEditControl>(MorphMapDialog::kNameId, "TextEdit");
        ASSERT_NE(name, nullptr);
        if (!name->isEditing())
            ASSERT_TRUE(name->beginEdit());
        name->insertText("second");
        pressControl(running, MorphMapDialog::kAddId);
        // A velocity map needs its one layer before OK takes it.
        auto& dialog = static_cast<MorphMapDialog&>(running);
        dialog.availableList()->selectRow(0);
        pressControl(running, MorphMapDialog::kPutLayerId);
        pressControl(running, MorphMapDialog::kOkId);
    });
    pressEdit(*p);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(layerTitle, "Re-Analyze morph layer");
    EXPECT_FLOAT_EQ(smoothingInside, 2.5f);
    EXPECT_TRUE(modifiedInside) << "the analysis is an edit of the instrument";
    const BProgram* program = engine->rack().program(kAddress);
    ASSERT_EQ(program->morphGroups.size(), 2u);
    EXPECT_FLOAT_EQ(program->morphGroups[0].smoothing, 2.5f);
    EXPECT_EQ(program->zone(0)->morphGroupIdx, 4) << "the layer keeps its zone";
    EXPECT_EQ(mapNames(), (std::vector<std::string>{"by velocity", "second"}));
    EXPECT_TRUE(program->unsavedChanges);
    EXPECT_TRUE(boxTexts().empty());
}

} // namespace xmttest
