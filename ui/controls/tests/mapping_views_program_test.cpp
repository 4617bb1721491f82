// The mapping views as the program builds them: the start step registers
// their classes, a form resource of resource set 1 (FRM 30300) names them,
// and a panel shown by the main window's form manager in a headless window
// binds them to a real instrument, as the mapping editor does, and opens
// the zone edit menu in the program's drawn menu on a right click. Its
// picture is kept as build/artefacts/mapping_views_panel.png.
#include "mapping_views_support.h"

#include "ui/controls/drawn_popup_menu.h"
#include "ui/controls/dyx_zone_arrangement.h"
#include "ui/controls/mapping_edit_ops.h"
#include "ui/controls/menu_opening.h"
#include "ui/controls/surround_editor.h"
#include "ui/mainwindow/zone_edit_menu.h"

#include "engine/model/engine.h"

#include "ui/toolkit/tests/toolkit_window_support.h"
#include "ui/window/timer_manager.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kMappingForm = 30300;
constexpr int32_t kMenuId = 900;
constexpr int32_t kMappingX = 20;
constexpr int32_t kMappingY = 80;

// The mapping editor's part in this: the views bound to instrument 0, the
// zone edit menu opened on a right click on the map and its picks run.
class MappingPanel : public Module {
public:
    int32_t instrumentAddress() const override { return 0; }
    void buildForm() override
    {
        if (isOpen())
            return;
        Module::buildForm();
        QV::QGL::Control* found = nullptr;
        if (bindControl(found, 1))
            map = dynamic_cast<ZoneMap*>(found);
        if (bindControl(found, 2))
            list = dynamic_cast<ZoneList*>(found);
        if (bindControl(found, 3))
            listMap = dynamic_cast<ZoneMap*>(found);
        if (findControl(found, 4))
            layers = dynamic_cast<DyxZoneArrangement*>(found);
        if (bindControl(found, 5))
            surround = dynamic_cast<SurroundEditor*>(found);
        if (!map || !list || !listMap || !layers || !surround)
            return;
        for (ZoneMap* m : {map, listMap}) {
            m->bind(this, &engineOf, &instrumentOf);
            m->setNameFont(1);
        }
        listMap->setRowHeight(ZoneMap::kListRowHeight);
        list->bind(this, &engineOf, &instrumentOf);
        list->setRowHeight(ZoneMap::kListRowHeight);
        list->setFonts(1, 2);
        layers->setFonts(1, 1, 2);
        menu.setId(kMenuId);
        menu.addListener(this);
        buildZoneEditMenu(menu, {});
    }
    bool handleEvent(int32_t code, intptr_t data) override
    {
        if (code == QV::UIA::kMouseButtonEvent && data && map) {
            const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
            const QV::GP::Rect& r = map->rect();
            if (mouse.button == QV::UIA::MouseButton::Right && mouse.action == QV::UIA::kMousePress &&
                mouse.x >= r.left && mouse.x < r.right && mouse.y >= r.top && mouse.y < r.bottom) {
                fillMoveToGroupMenu(menu, engine(), 0);
                return openMenuAt(menu, *this, mouse.x, mouse.y);
            }
        }
        return Module::handleEvent(code, data);
    }
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override
    {
        if (controlId == kMenuId && code == QV::QGL::kValueChangedEvent && data) {
            const QV::QGL::MenuPath picked = *reinterpret_cast<const QV::QGL::MenuPath*>(data);
            closeMenu(menu);
            runZoneEditAction(menu, picked, this, 0, 0);
            invalidate();
            return true;
        }
        return Module::onControlEvent(controlId, code, data);
    }
    static BEngine* engineOf(void* context) { return static_cast<MappingPanel*>(context)->engine(); }
    static int32_t instrumentOf(void* context) { return static_cast<MappingPanel*>(context)->instrumentAddress(); }

    ZoneMap* map = nullptr;
    ZoneList* list = nullptr;
    ZoneMap* listMap = nullptr;
    DyxZoneArrangement* layers = nullptr;
    SurroundEditor* surround = nullptr;
    EasyPopupMenuControl menu;
};

class MappingViewsProgramTest : public mappingtest::MappingViewsTest {
protected:
    void SetUp() override
    {
        MappingViewsTest::SetUp();
        if (HasFatalFailure())
            return;
        gPreferences.showSampleNames = true;
        ASSERT_NE(build({{36, 47, 1, 127}, {48, 59, 64, 127}, {48, 59, 1, 63}, {60, 83, 1, 127}}), nullptr);
        ASSERT_EQ(engine->addGroup(0, -1, false), 1);
        ASSERT_GE(engine->moveZoneToGroup(0, 3, 1), 0);
        program->group(0)->name = "Strings";
        program->group(1)->name = "Pads";
        engine->refreshInstrument(0);
        engine->selectOnlyZone(0, 1);
        engine->toggleZoneSelection(0, 2);
        program->editor.masterZoneIdx = 1;
        mapping = std::make_unique<MappingPanel>();
        EditLock lock(manager->editContext());
        ASSERT_TRUE(manager->addForm(*mapping, kMappingForm, true));
        mapping->open();
        manager->setFormPosition(*mapping, kMappingX, kMappingY);
    }
    void TearDown() override
    {
        if (mapping)
            closeMenu(mapping->menu);
        if (mapping && manager)
            manager->removeForm(*mapping, true);
        mapping.reset();
        MappingViewsTest::TearDown();
    }
    uint32_t at(int32_t x, int32_t y)
    {
        frame->handleEvent(QV::QGL::kTimerTickEvent, 0);
        frame->update();
        return frame->backBuffer().at(kMappingX + x, kMappingY + y);
    }
    void click(int32_t x, int32_t y, int32_t button)
    {
        for (int32_t action : {QV::UIA::kMousePress, QV::UIA::kMouseRelease}) {
            auto record = controlstest::mouseButton(kMappingX + x, kMappingY + y, button, action, 0);
            manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&record));
        }
    }

    std::unique_ptr<MappingPanel> mapping;
};

TEST_F(MappingViewsProgramTest, TheFormsViewsShowTheInstrumentAndTheZoneMenuOpensOnARightClick)
{
    ASSERT_NE(mapping->map, nullptr) << "the form's classes were not all built by name";
    ASSERT_NE(mapping->surround, nullptr);
    EXPECT_EQ(installedMappingEditOps(), &engineMappingEditOps());
    ZoneMap& map = *mapping->map;
    ASSERT_EQ(map.keyWidth(), 4);
    // Zone 1 (keys 48 .. 59, velocities 64 .. 127) is current: the first
    // pixel of its top border; zone 2 below it selected; zone 0 plain.
    const QV::GP::Rect current = map.zoneRect(1);
    EXPECT_EQ(at(current.left + 1, current.top), ZoneMap::kCurrentBorder);
    const QV::GP::Rect selected = map.zoneRect(2);
    EXPECT_EQ(at(selected.left + 1, selected.bottom), ZoneMap::kSelectedBorder);
    const QV::GP::Rect plain = map.zoneRect(0);
    EXPECT_EQ(at(plain.left + 1, plain.top), ZoneMap::kLoadedBorder);
    // The list view beside its caption column: group rows and zone rows.
    EXPECT_EQ(at(118, 140 + 5), ZoneList::kGroupRowColour);
    EXPECT_EQ(at(118, 140 + 13 + 5), ZoneList::kZoneRowColour);
    EXPECT_EQ(at(118, 140 + 26 + 5), ZoneList::kSelectedRowColour);

    // A right click on the map opens the zone edit menu, drawn.
    click(200, 100, 2);
    ASSERT_TRUE(mapping->menu.isOpen());
    ASSERT_EQ(mapping->menu.levels().size(), 1u);
    const auto& level = *mapping->menu.levels()[0];
    ASSERT_EQ(level.rowCount(), 18);
    EXPECT_EQ(level.entry(0)->label, "Cut zone(s)   ");
    frame->handleEvent(QV::QGL::kTimerTickEvent, 0);
    frame->update();
    const QV::UIA::Picture& shown = frame->backBuffer();
    EXPECT_TRUE(qgl_test::writePng(qgl_test::artefactFolder() / "mapping_views_panel.png", shown.pixels(),
                                   shown.width(), shown.height()));
    // "Select all zones   " picked: every zone selected.
    int32_t row = -1;
    for (int32_t r = 0; r < level.rowCount(); ++r)
        if (level.entry(r)->label == "Select all zones   ")
            row = r;
    ASSERT_GE(row, 0);
    ASSERT_TRUE(mapping->menu.pick(0, row));
    EXPECT_FALSE(mapping->menu.isOpen());
    for (int32_t z = 0; z < program->zoneCount(); ++z)
        EXPECT_TRUE(program->zone(z)->editorState.selected) << z;
    EXPECT_EQ(at(plain.left + 1, plain.top), ZoneMap::kSelectedBorder);
}

} // namespace
