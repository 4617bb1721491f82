// The browser's "Expert" tab as the program makes it: the main window's form
// manager with the program's panels on the headless window layer, the
// browser container (form 128) from the program's resources and its monitor
// tab (form 93) with its list pages (102) and engine page (123). An
// instrument of three groups ("Sub Bass 2", "Lead", "Pad") with zones of
// known root keys, volumes, pans and tunes is open for editing; the view's
// timer ticks are sent by hand.
#include "ui/browser/browser_view_monitor.h"

#include "ui/browser/browser_container.h"
#include "ui/browser/browser_engine.h"
#include "ui/browser/browser_view_automation.h"
#include "engine/model/automation_object.h"
#include "ui/controls/file_list.h"
#include "ui/controls/tests/controls_test_support.h"
#include "engine/instrument/controller_assignment.h"
#include "engine/instrument/instrument.h"
#include "platform/window/drag_drop.h"
#include "ui/controls/value_edit.h"

#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"
#include "engine/edit/engine_activity.h"
#include "instrument_builder.h"
#include "offline_instrument.h"
#include "path_test_support.h"

#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/sample.h"
#include "engine/files/undo_store.h"
#include "engine/model/zone.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/streaming/stream_request_execute.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/set_engine_parameter.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/multi_line_text_edit.h"
#include "ui/controls/multi_state_switch.h"
#include "ui/mainwindow/group_edit_menu.h"
#include "ui/mainwindow/info_bar.h"
#include "ui/mainwindow/zone_edit_menu.h"
#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_description.h"
#include "ui/window/window_events.h"

#include "platform/headless/headless_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace ui = QV::UIA;
constexpr int32_t kMonitorWindowWidth = 1200;
constexpr int32_t kMonitorWindowHeight = 800;
constexpr int32_t kAddress = 0;

struct ZoneFacts {
    int32_t group;
    int32_t rootKey;
    float volume;
    float pan;
    float tune;
};

class MonitorTab : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        gPreferences.lastBrowserView = BrowserContainerForm::kMonitor;
        setEngineReportCounter(0);
    }
    void TearDown() override
    {
        closeWindow();
        setEngineReportCounter(0);
        FormManagerTest::TearDown();
    }
    void openWindow()
    {
        engine = std::make_unique<BEngine>();
        manager.reset(new apptest::TestFormManager(hooks, makeProgramPanels));
        manager->setResourceManager(&resources);
        engine->setFormManager(manager.get());
        manager->setEngine(engine.get());
        manager->open();
        frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, manager.get());
        QV::UIA::WindowDescription description;
        description.flags = QV::UIA::WindowDescription::kPositionGiven | QV::UIA::WindowDescription::kSizeGiven;
        description.style |= QV::UIA::WindowDescription::kAcceptsDrops;
        description.right = kMonitorWindowWidth;
        description.bottom = kMonitorWindowHeight;
        ASSERT_TRUE(frame->open(description));
        container = dynamic_cast<BrowserContainerForm*>(manager->browser());
        ASSERT_NE(container, nullptr);
        container->selectTab(BrowserContainerForm::kMonitor);
        view = dynamic_cast<BrowserViewMonitor*>(container->view(BrowserContainerForm::kMonitor));
        ASSERT_NE(view, nullptr) << "the program registers the monitor tab's class";
    }
    void closeWindow()
    {
        view = nullptr;
        container = nullptr;
        frame.reset();
        if (manager)
            manager->setHostingFrame(nullptr);
        manager.reset();
        engine.reset();
    }
    // The instrument at address 0: three named groups and a zone per entry.
    BProgram* makeInstrument(const std::vector<ZoneFacts>& zones = {{0, 36, 1.0f, 0.0f, 1.0f},
                                                                   {1, 60, 2.0f, -0.5f, 2.0f},
                                                                   {2, 72, 1.0f, 0.25f, 1.0f}})
    {
        BProgram* program = addInstrument(kAddress);
        if (!program)
            return nullptr;
        program->name.setText("Monitor Test");
        while (program->groupCount() < 3)
            program->addGroup(-1, nullptr, false);
        const char* names[3] = {"Sub Bass 2", "Lead", "Pad"};
        for (int32_t g = 0; g < 3; ++g)
            engine->setGroupName(kAddress, g, names[g]);
        for (const ZoneFacts& facts : zones) {
            const int32_t z = program->addZone(facts.group, nullptr);
            BZone* zone = program->zone(z);
            zone->rootKey = int16_t(facts.rootKey);
            zone->zoneVolume = facts.volume;
            zone->zonePan = facts.pan;
            zone->zoneTune = facts.tune;
        }
        for (int32_t z = 0; z < program->zoneCount(); ++z)
            program->zone(z)->editorState.selected = false;
        program->editor.masterZoneIdx = -1;
        program->editor.activeGroupIdx = 0;
        for (int32_t g = 0; g < 3; ++g) {
            program->group(g)->selectedForEdit = false;
            program->group(g)->selectedInGroupEditor = false;
        }
        return program;
    }
    void edit(int32_t address) { engine->rack().setCurrentInstrument(address); }
    void ticks(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            view->handleEvent(QV::QGL::kTimerTickEvent, 0);
    }
    MonitorListBase& list(int32_t page)
    {
        MonitorListBase* l = view->list(page);
        EXPECT_NE(l, nullptr);
        return *l;
    }
    MonitorListGroups& groups() { return static_cast<MonitorListGroups&>(list(BrowserViewMonitor::kGroupsPage)); }
    MonitorListForm& page(int32_t p) { return *view->host(p)->page(); }
    // A cell's centre in the window.
    ui::Point cellPoint(MonitorListBase& l, int32_t row, int32_t column)
    {
        const QV::QGL::Rect cell = l.cellRect(row, column);
        const QV::QGL::PanePoint origin = l.toContent(0, 0);
        int32_t x = (cell.left + cell.right) / 2 - origin.x;
        int32_t y = (cell.top + cell.bottom) / 2 - origin.y;
        l.form()->toWindow(x, y);
        return {x, y};
    }
    void mouse(ui::Point at, int32_t action, int32_t modifiers = 0, int32_t button = 1)
    {
        ui::MouseButtonEventData event;
        event.x = at.x;
        event.y = at.y;
        event.button = button;
        event.action = action;
        event.modifiers = modifiers;
        manager->handleEvent(ui::kMouseButtonEvent, reinterpret_cast<intptr_t>(&event));
    }
    void move(ui::Point at, int32_t modifiers = 0)
    {
        ui::MouseEventData event;
        event.x = at.x;
        event.y = at.y;
        event.modifiers = modifiers;
        manager->handleEvent(ui::kMouseMoveEvent, reinterpret_cast<intptr_t>(&event));
    }
    void click(ui::Point at, int32_t modifiers = 0)
    {
        mouse(at, ui::kMousePress, modifiers);
        mouse(at, ui::kMouseRelease, modifiers);
    }
    void clickControl(const QV::QGL::Control& c, int32_t modifiers = 0)
    {
        const QV::QGL::Rect& r = c.rect();
        int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        c.form()->toWindow(x, y);
        click({x, y}, modifiers);
    }
    std::vector<std::string> names(MonitorListBase& l, int32_t column)
    {
        std::vector<std::string> out;
        for (int32_t r = 0; r < l.rowCount(); ++r)
            out.push_back(l.cellText(r, column));
        return out;
    }

    // Draws the window; the pixels of a cell that differ from its row's
    // background (its text), and the browser kept as a picture.
    int32_t textPixels(QV::QGL::DETAIL::ListControlDefImpl& l, int32_t row, int32_t column)
    {
        frame->handleEvent(QV::QGL::kTimerTickEvent, 0);
        const QV::QGL::Rect cell = l.cellRect(row, column);
        const QV::QGL::PanePoint origin = l.toContent(0, 0);
        int32_t left = cell.left - origin.x, top = cell.top - origin.y;
        l.form()->toWindow(left, top);
        const uint32_t background = frame->backBuffer().at(left + 1, top + 1);
        int32_t n = 0;
        for (int32_t y = top; y < top + cell.height(); ++y)
            for (int32_t x = left; x < left + cell.width(); ++x)
                n += frame->backBuffer().at(x, y) != background;
        return n;
    }
    void keepPicture(const char* name)
    {
        frame->handleEvent(QV::QGL::kTimerTickEvent, 0);
        const QV::QGL::Rect shown = container->toWindow(QV::QGL::Rect{0, 0, container->width(), container->height()});
        std::vector<uint32_t> pixels;
        for (int32_t y = shown.top; y < shown.bottom; ++y)
            for (int32_t x = shown.left; x < shown.right; ++x)
                pixels.push_back(frame->backBuffer().at(x, y));
        EXPECT_TRUE(qgl_test::writePng(qgl_test::artefactFolder() / name, pixels.data(), shown.width(), shown.height()));
    }

    std::unique_ptr<QV::QGL::Window<QV::UIA::StandaloneWindow>> frame;
    BrowserContainerForm* container = nullptr;
    BrowserViewMonitor* view = nullptr;
};

TEST_F(MonitorTab, TheContainerMakesTheTabWithItsPagesAndTheirLists)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(view->resourceId(), BrowserViewMonitor::kFormId);
    for (int32_t p = 0; p < BrowserViewMonitor::kPageCount; ++p)
        ASSERT_NE(view->tabButton(p), nullptr) << p;
    EXPECT_EQ(view->tabButton(0)->text(), "Groups");
    EXPECT_EQ(view->tabButton(3)->text(), "Engine");
    ASSERT_NE(dynamic_cast<MonitorListGroups*>(view->list(0)), nullptr);
    ASSERT_NE(dynamic_cast<MonitorListZones*>(view->list(1)), nullptr);
    ASSERT_NE(dynamic_cast<MonitorListParameters*>(view->list(2)), nullptr);
    for (int32_t p = 0; p < 3; ++p) {
        EXPECT_EQ(page(p).resourceId(), MonitorListForm::kFormId);
        EXPECT_EQ(page(p).owningView(), view);
        EXPECT_EQ(view->list(p)->engine(), engine.get());
    }
    ASSERT_NE(view->enginePage(), nullptr);
    EXPECT_EQ(view->enginePage()->resourceId(), BrowserEngine::kFormId);
    // Page 0 is shown, the others and the engine page hidden.
    EXPECT_EQ(view->page(), BrowserViewMonitor::kGroupsPage);
    EXPECT_TRUE(view->host(0)->isVisible());
    EXPECT_FALSE(view->host(1)->isVisible());
    EXPECT_FALSE(view->engineHost()->isVisible());
    EXPECT_EQ(view->tabButton(0)->value(), 1);
    EXPECT_EQ(view->tabButton(1)->value(), 0);

    // A tab button a user clicks shows its page.
    clickControl(*view->tabButton(BrowserViewMonitor::kZonesPage));
    EXPECT_EQ(view->page(), BrowserViewMonitor::kZonesPage);
    EXPECT_TRUE(view->host(1)->isVisible());
    EXPECT_FALSE(view->host(0)->isVisible());
    clickControl(*view->tabButton(BrowserViewMonitor::kEnginePage));
    EXPECT_EQ(view->page(), BrowserViewMonitor::kEnginePage);
    EXPECT_TRUE(view->engineHost()->isVisible());
    EXPECT_FALSE(view->host(1)->isVisible());
    {
        // The pointer moves on after the click: the button is neither
        // pressed nor hovered any more.
        const QV::QGL::Rect& r = view->tabButton(BrowserViewMonitor::kEnginePage)->rect();
        int32_t bx = (r.left + r.right) / 2, by = (r.top + r.bottom) / 2;
        view->toWindow(bx, by);
        move({bx, by});
        click({bx, by});
        move({bx, by + 200});
        move({bx - 100, by + 250});
        EXPECT_EQ(view->tabButton(BrowserViewMonitor::kEnginePage)->visualState(), 1);
    }
    clickControl(*view->tabButton(BrowserViewMonitor::kGroupsPage));
    EXPECT_EQ(view->tabButton(BrowserViewMonitor::kEnginePage)->value(), 0);
    EXPECT_EQ(view->tabButton(BrowserViewMonitor::kEnginePage)->visualState(), 0);
    EXPECT_EQ(view->tabButton(BrowserViewMonitor::kGroupsPage)->value(), 1);
}

TEST_F(MonitorTab, TheListsFollowTheEditedInstrumentEveryFifthTickWhileShown)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    // Nothing edited: the header says so, in column 1 of the groups and
    // column 0 of the zones.
    ticks(5);
    EXPECT_EQ(groups().headerText(1), MonitorListBase::kNoInstrument);
    EXPECT_EQ(groups().rowCount(), 0);
    view->setPage(BrowserViewMonitor::kZonesPage);
    EXPECT_EQ(list(1).headerText(0), MonitorListBase::kNoInstrument);

    edit(kAddress);
    view->setPage(BrowserViewMonitor::kGroupsPage);
    EXPECT_EQ(groups().headerText(1), "Monitor Test Groups");
    EXPECT_EQ(groups().headerText(2), "ID");
    EXPECT_EQ(names(groups(), 1), (std::vector<std::string>{"Sub Bass 2", "Lead", "Pad"}));
    EXPECT_EQ(names(groups(), 2), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_TRUE(groups().isRowSelected(0)) << "the current group";
    EXPECT_FALSE(groups().isRowSelected(1));

    // A change shows at the fifth tick, not before.
    program->group(1)->selectedForEdit = true;
    ticks(4);
    EXPECT_EQ(groups().cellState(1, MonitorListGroups::kCheckColumn), 0);
    ticks(1);
    EXPECT_EQ(groups().cellState(1, MonitorListGroups::kCheckColumn), 1);

    // A hidden tab rebuilds nothing.
    container->selectTab(BrowserContainerForm::kFiles);
    engine->setGroupName(kAddress, 2, "Strings");
    ticks(10);
    EXPECT_EQ(groups().cellText(2, 1), "Pad");
    container->selectTab(BrowserContainerForm::kMonitor);
    ticks(5);
    EXPECT_EQ(groups().cellText(2, 1), "Strings");

    // An active group of -1 shows the zones page like no instrument.
    program->editor.activeGroupIdx = -1;
    view->setPage(BrowserViewMonitor::kZonesPage);
    EXPECT_EQ(list(1).headerText(0), MonitorListBase::kNoInstrument);
    EXPECT_EQ(list(1).rowCount(), 0);
    program->editor.activeGroupIdx = 0;
    ticks(5);
    EXPECT_EQ(list(1).headerText(0), "Monitor Test Zones");
    EXPECT_EQ(list(1).rowCount(), 3);

    // The main window draws the group names.
    view->setPage(BrowserViewMonitor::kGroupsPage);
    EXPECT_GT(textPixels(groups(), 1, MonitorListGroups::kNameColumn), 10);
    EXPECT_EQ(textPixels(groups(), 1, MonitorListGroups::kSoundingColumn), 0) << "no sounding indicator";
    keepPicture("browser_monitor_groups.png");
}

TEST_F(MonitorTab, ARebuildWaitsWhileAnotherThreadHoldsTheSlotAndDropsNoRowsMeanwhile)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(makeInstrument(), nullptr);
    edit(kAddress);
    view->setPage(BrowserViewMonitor::kGroupsPage);
    ASSERT_EQ(groups().rowCount(), 3);
    // The loader's hold of the slot, as the lock gate shows it.
    auto& gate = engine->rack().slot(0)->lock;
    gate.count.fetch_add(1);
    engine->setGroupName(kAddress, 0, "Changed");
    ticks(5);
    EXPECT_EQ(groups().cellText(0, 1), "Sub Bass 2");
    gate.count.fetch_sub(1);
    ticks(5);
    EXPECT_EQ(groups().cellText(0, 1), "Changed");
}

// Another instrument loaded into the edited slot in place of the first (the
// header's previous and next file buttons do that), or the instrument
// renamed: both pages' headers name the instrument now in the slot.
TEST_F(MonitorTab, TheHeadersFollowTheNameOfTheInstrumentInTheEditedSlot)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    edit(kAddress);
    view->setPage(BrowserViewMonitor::kZonesPage);
    ASSERT_EQ(list(1).headerText(0), "Monitor Test Zones");
    view->setPage(BrowserViewMonitor::kGroupsPage);
    ASSERT_EQ(groups().headerText(1), "Monitor Test Groups");

    program->name.setText("Second Piano");
    ticks(5);
    EXPECT_EQ(groups().headerText(1), "Second Piano Groups");
    view->setPage(BrowserViewMonitor::kZonesPage);
    EXPECT_EQ(list(1).headerText(0), "Second Piano Zones");
}

TEST_F(MonitorTab, TheSearchBarNarrowsTheRowsAndMovesTheListWhenHidden)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(makeInstrument(), nullptr);
    edit(kAddress);
    view->setPage(BrowserViewMonitor::kGroupsPage);
    MonitorListForm& p = page(0);
    ASSERT_NE(p.searchEdit(), nullptr);
    ASSERT_NE(p.frameLabel(), nullptr);
    const int32_t hiddenFrame = p.frameLabel()->rect().top;
    const int32_t hiddenList = groups().rect().top;
    const int32_t hiddenShow = p.showSwitch()->rect().top;
    clickControl(*p.showSwitch());
    ASSERT_TRUE(p.searchShown());
    const int32_t distance = p.frameLabel()->rect().top - p.searchEdit()->rect().top;
    EXPECT_GT(distance, 0);
    EXPECT_EQ(p.frameLabel()->rect().top - hiddenFrame, distance);
    EXPECT_EQ(groups().rect().top - hiddenList, distance);
    EXPECT_EQ(p.showSwitch()->rect().top - hiddenShow, distance);
    EXPECT_TRUE(p.searchEdit()->isVisible());

    struct Case {
        const char* text;
        std::vector<std::string> rows;
    };
    for (const Case& c : {Case{"bass", {"Sub Bass 2"}}, Case{"ENTER SEARCH", {"Sub Bass 2", "Lead", "Pad"}},
                          Case{"a", {"Sub Bass 2", "Lead", "Pad"}}, Case{"LE", {"Lead"}}}) {
        p.searchEdit()->setText(c.text);
        ticks(5);
        EXPECT_EQ(names(groups(), 1), c.rows) << c.text;
    }
    clickControl(*p.hideSwitch());
    EXPECT_FALSE(p.searchShown());
    EXPECT_EQ(p.frameLabel()->rect().top, hiddenFrame);
    EXPECT_EQ(groups().rect().top, hiddenList);
    EXPECT_EQ(p.showSwitch()->rect().top, hiddenShow);
    EXPECT_FALSE(p.searchEdit()->isVisible());
    EXPECT_EQ(groups().rowCount(), 3) << "a hidden bar filters nothing";
}

// The search field opens on its prompt, "Search": every row stays listed,
// the first key typed replaces the prompt instead of going in front of it,
// and the rows narrow as the user types.
TEST_F(MonitorTab, TheSearchOpensOnItsPromptWhichFiltersNothingAndGoesWithTheFirstKey)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(makeInstrument(), nullptr);
    edit(kAddress);
    view->setPage(BrowserViewMonitor::kGroupsPage);
    MonitorListForm& p = page(0);
    QV::QGL::TextEditControl* field = p.searchEdit();
    ASSERT_NE(field, nullptr);
    clickControl(*p.showSwitch());
    ASSERT_TRUE(p.searchShown());
    ASSERT_TRUE(field->isEditing());
    EXPECT_EQ(field->displayedText(), "Search");
    ticks(5);
    EXPECT_EQ(names(groups(), 1), (std::vector<std::string>{"Sub Bass 2", "Lead", "Pad"}));
    EXPECT_FALSE(p.isFilterActive());
    for (const char* typed : {"l", "e"})
        field->handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(typed));
    ticks(5);
    EXPECT_EQ(names(groups(), 1), (std::vector<std::string>{"Lead"})) << "narrowed while typing";
    QV::UIA::KeyEventData enter{QV::UIA::KeyCode::Enter, -1, true};
    field->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&enter));
    EXPECT_EQ(field->text(), "le");
    ticks(5);
    EXPECT_EQ(names(groups(), 1), (std::vector<std::string>{"Lead"}));
}

TEST_F(MonitorTab, GroupClicksSteerEditFlagsSelectionAndTheActiveGroup)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    edit(kAddress);
    view->setPage(BrowserViewMonitor::kGroupsPage);
    MonitorListGroups& g = groups();
    ASSERT_EQ(g.rowCount(), 3);

    // The current group's check box stays as it is; another's toggles.
    program->group(0)->selectedForEdit = true;
    mouse(cellPoint(g, 0, 0), ui::kMousePress);
    EXPECT_TRUE(program->group(0)->selectedForEdit);
    mouse(cellPoint(g, 1, 0), ui::kMousePress);
    EXPECT_TRUE(program->group(1)->selectedForEdit);
    // Alt on a check box: every listed group flagged; when all were, all
    // but the current one cleared.
    mouse(cellPoint(g, 2, 0), ui::kMousePress, ui::KeyCode::ModAlt);
    EXPECT_TRUE(program->group(2)->selectedForEdit);
    mouse(cellPoint(g, 2, 0), ui::kMousePress, ui::KeyCode::ModAlt);
    EXPECT_TRUE(program->group(0)->selectedForEdit);
    EXPECT_FALSE(program->group(1)->selectedForEdit);
    EXPECT_FALSE(program->group(2)->selectedForEdit);

    // A plain click on a name makes that group the active one.
    click(cellPoint(g, 2, 1));
    EXPECT_EQ(program->editor.activeGroupIdx, 2);
    ticks(5);
    EXPECT_TRUE(g.isRowSelected(2));

    // Deselecting the current group with Control moves the active group to
    // the next selected one after it, wrapping to the first.
    click(cellPoint(g, 0, 1), ui::KeyCode::ModCtrl);
    ASSERT_TRUE(program->group(0)->selectedInGroupEditor);
    click(cellPoint(g, 2, 1), ui::KeyCode::ModCtrl);
    EXPECT_EQ(program->editor.activeGroupIdx, 0);

    // A plain release clears the selection of groups the search hides;
    // with Control they keep it.
    program->group(1)->selectedInGroupEditor = true;
    MonitorListForm& p = page(0);
    clickControl(*p.showSwitch());
    p.searchEdit()->setText("pad");
    ticks(5);
    ASSERT_EQ(g.rowCount(), 1);
    click(cellPoint(g, 0, 1), ui::KeyCode::ModCtrl);
    EXPECT_TRUE(program->group(1)->selectedInGroupEditor);
    click(cellPoint(g, 0, 1));
    EXPECT_FALSE(program->group(1)->selectedInGroupEditor);
}

TEST_F(MonitorTab, ADoubleClickThenAReleaseRenamesTheGroupInTheEngine)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    edit(kAddress);
    view->setPage(BrowserViewMonitor::kGroupsPage);
    MonitorListGroups& g = groups();
    const ui::Point name = cellPoint(g, 1, 1);
    mouse(name, ui::kMousePress);
    mouse(name, ui::kMouseRelease);
    mouse(name, ui::kMouseDoubleClick);
    EXPECT_TRUE(g.renameArmed());
    mouse(name, ui::kMouseRelease);
    ASSERT_TRUE(g.isEditing());
    ASSERT_NE(g.textEditor(), nullptr);
    g.textEditor()->setText("Lead Synth");
    program->unsavedChanges = false;
    g.endEdit(true);
    EXPECT_EQ(program->group(1)->name, "Lead Synth");
    EXPECT_TRUE(program->unsavedChanges) << "quitting now must ask";
    EXPECT_EQ(g.cellText(1, 1), "Lead Synth");
    EXPECT_FALSE(g.isCellEditable(1, 1)) << "the name column is read-only again";
}

// A group renamed here and a value dragged on the parameter page are steps
// of the instrument's undo history, as the same edits in the editor are: an
// undo took them back with the change before them, and the redo of that
// change then lost them for good.
TEST_F(MonitorTab, ARenameAndADraggedValueAreStepsOfTheUndoHistory)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    edit(kAddress);
    zt::startProgramServices(); // the snapshots are saved and read as instruments
    zt::TempDir temp;
    BUndoStore store(posixPath((temp / "undo").string() + "/"));
    engine->setUndoStore(&store);
    struct UndoOn {
        BEngine& engine;
        bool was = gPreferences.disableUndo;
        ~UndoOn()
        {
            gPreferences.disableUndo = was;
            engine.setUndoStore(nullptr);
        }
    } undoOn{*engine};
    gPreferences.disableUndo = false;
    constexpr int32_t kVolumeTag = 294;
    const float half = 0.5f;
    ASSERT_EQ(SetEngineParameter(*engine, kAddress, BParTag(kVolumeTag), 2, &half, -1, 1, -1, true, false, true), 0);
    engine->startUndoHistory(kAddress);
    engine->setGroupName(kAddress, 0, "Sub Bass 3");
    engine->instrumentChanged(kAddress, 0, 0, 0);

    view->setPage(BrowserViewMonitor::kGroupsPage);
    MonitorListGroups& g = groups();
    const ui::Point name = cellPoint(g, 1, 1);
    mouse(name, ui::kMousePress);
    mouse(name, ui::kMouseRelease);
    mouse(name, ui::kMouseDoubleClick);
    mouse(name, ui::kMouseRelease);
    ASSERT_TRUE(g.isEditing());
    g.textEditor()->setText("Lead Synth");
    g.endEdit(true);
    ASSERT_EQ(program->group(1)->name, "Lead Synth");

    view->setPage(BrowserViewMonitor::kParametersPage);
    auto& params = static_cast<MonitorListParameters&>(list(2));
    ticks(5);
    ASSERT_EQ(params.rowCount(), 3);
    const ui::Point at = cellPoint(params, 1, 0);
    mouse(at, ui::kMousePress);
    move({at.x, at.y - 100});
    mouse({at.x, at.y - 100}, ui::kMouseRelease);
    auto volume = [&] { return GetEngineParameter(*engine, kAddress, BParTag(kVolumeTag), 2, -1, 1, -1).asFloat(); };
    ASSERT_NEAR(volume(), 0.7f, 1e-4f);

    const struct {
        int32_t steps;
        const char* first;
        const char* second;
        float volume;
    } cases[] = {{-1, "Sub Bass 3", "Lead Synth", 0.5f}, {-1, "Sub Bass 3", "Lead", 0.5f},
                 {-1, "Sub Bass 2", "Lead", 0.5f}, {3, "Sub Bass 3", "Lead Synth", 0.7f}};
    for (const auto& c : cases) {
        ASSERT_TRUE(engine->stepUndoHistory(kAddress, c.steps));
        program = engine->rack().program(kAddress);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->group(0)->name, c.first) << c.second;
        EXPECT_EQ(program->group(1)->name, c.second) << c.first;
        EXPECT_NEAR(volume(), c.volume, 1e-4f) << c.first << " " << c.second;
    }
}

TEST_F(MonitorTab, ZonesShowTheirDetailsDimOtherGroupsAndOpenTheSampleEditor)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    edit(kAddress);
    program->editor.activeGroupIdx = 1;
    view->setPage(BrowserViewMonitor::kZonesPage);
    MonitorListBase& z = list(1);
    ASSERT_EQ(z.rowCount(), 3);

    // A click on the zone with root 60, volume 2, pan -0.5 and tune 2 makes
    // it current and shows it in the info bar.
    click(cellPoint(z, 1, 0));
    EXPECT_EQ(program->editor.masterZoneIdx, 1);
    auto* bar = dynamic_cast<InfoBar*>(manager->infoBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->fileInfo(), nullptr);
    InfoBarFileInfo& info = *bar->fileInfo();
    std::string shown;
    for (int32_t i = 0; i < 6; ++i)
        if (info.line(i))
            shown += info.line(i)->text() + "|";
    EXPECT_NE(shown.find("Root Key: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("Note: C3 - MIDI: 60"), std::string::npos) << shown;
    EXPECT_NE(shown.find("6.00 dB\nPanning: -50 Left"), std::string::npos) << shown;
    EXPECT_NE(shown.find("12.00 St."), std::string::npos) << shown;

    // With the map showing its own groups only, zones of groups neither
    // current nor selected are dimmed and ignore clicks.
    program->storedEditor.mapOwnGroupsOnly = true;
    ticks(5);
    EXPECT_FALSE(z.isRowEnabled(0));
    EXPECT_TRUE(z.isRowEnabled(1));
    EXPECT_FALSE(z.isRowEnabled(2));
    click(cellPoint(z, 2, 0));
    EXPECT_FALSE(program->zone(2)->editorState.selected);
    EXPECT_EQ(program->editor.masterZoneIdx, 1);
    // A zone picked before its group went out of the map is no longer
    // chosen once a plain click picks another, as in the map: the zone menu
    // deleted it beside the clicked one.
    program->zone(0)->editorState.selected = true;
    ticks(5);
    ASSERT_TRUE(z.isRowSelected(0));
    click(cellPoint(z, 1, 0));
    ticks(5);
    EXPECT_FALSE(program->zone(0)->editorState.selected);
    EXPECT_FALSE(z.isRowSelected(0));
    EXPECT_TRUE(program->zone(1)->editorState.selected);
    EXPECT_EQ(program->editor.masterZoneIdx, 1);

    // A double click on a zone opens the sample editor in place of the map.
    program->storedEditor.editorsOpen[0] = true;
    mouse(cellPoint(z, 1, 0), ui::kMouseDoubleClick);
    EXPECT_FALSE(program->storedEditor.editorsOpen[0]);
    EXPECT_TRUE(program->storedEditor.editorsOpen[1]);
}

// As on the groups page, a plain click lets the zones the search hides go:
// kept chosen unseen, the zone menu's Delete took them along with the one
// clicked. Control keeps them.
TEST_F(MonitorTab, APlainClickLetsTheZonesTheSearchHidesGoAndControlKeepsThem)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    edit(kAddress);
    BSamplePoolItem bass{BPath("Bass C1.wav")}, lead{BPath("Lead C3.wav")}, high{BPath("Lead C4.wav")};
    BSamplePoolItem* samples[3] = {&bass, &lead, &high};
    struct Detach {
        BProgram& program;
        ~Detach()
        {
            for (int32_t z = 0; z < 3; ++z)
                program.zone(z)->sample = nullptr;
        }
    } detach{*program};
    for (int32_t z = 0; z < 3; ++z)
        program->zone(z)->sample = samples[z];
    view->setPage(BrowserViewMonitor::kZonesPage);
    MonitorListForm& p = page(BrowserViewMonitor::kZonesPage);
    MonitorListBase& z = list(BrowserViewMonitor::kZonesPage);
    clickControl(*p.showSwitch());
    ASSERT_NE(p.searchEdit(), nullptr);
    p.searchEdit()->setText("lead");
    ticks(5);
    ASSERT_EQ(names(z, 0), (std::vector<std::string>{"Lead C3", "Lead C4"}));
    for (const int32_t modifiers : {0, int32_t(ui::KeyCode::ModCtrl)}) {
        program->zone(0)->editorState.selected = true;
        click(cellPoint(z, modifiers ? 1 : 0, 0), modifiers);
        EXPECT_EQ(program->zone(0)->editorState.selected, modifiers != 0) << modifiers;
        EXPECT_TRUE(program->zone(modifiers ? 2 : 1)->editorState.selected) << modifiers;
    }
}

TEST_F(MonitorTab, AZoneClickedCurrentShowsItsFirstLoopInTheLoopEditor)
{
    // The wave editor's loop fields show the current loop, so a zone made
    // current here gets one as a click in the map would give it: its first
    // loop that plays as a loop, a loop already shown kept.
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    edit(kAddress);
    program->editor.activeGroupIdx = 1;
    for (int32_t zone = 0; zone < 3; ++zone) {
        program->zone(zone)->editorState.selectedLoopIdx = -1;
        program->zone(zone)->loops[0].mode = BLoop::kModeOneShot;
        program->zone(zone)->loops[2].mode = BLoop::kModeUntilRelease;
        program->zone(zone)->loops[3].mode = BLoop::kModeUntilEnd;
    }
    program->zone(2)->editorState.selectedLoopIdx = 3;
    program->zone(0)->loops[2].mode = BLoop::kModeOff;
    program->zone(0)->loops[3].mode = BLoop::kModeOff;
    view->setPage(BrowserViewMonitor::kZonesPage);
    MonitorListBase& z = list(1);
    ASSERT_EQ(z.rowCount(), 3);
    const struct {
        int32_t row;
        int32_t loop;
    } cases[] = {{1, 2}, {2, 3}, {0, -1}};
    for (const auto& c : cases) {
        click(cellPoint(z, c.row, 0));
        ASSERT_EQ(program->editor.masterZoneIdx, c.row);
        EXPECT_EQ(program->zone(c.row)->editorState.selectedLoopIdx, c.loop) << c.row;
    }
}

TEST_F(MonitorTab, TheInfoBarFollowsTheCurrentZoneAndForgetsItOnceItOrItsInstrumentIsGone)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    edit(kAddress);
    program->editor.activeGroupIdx = 1;
    view->setPage(BrowserViewMonitor::kZonesPage);
    MonitorListBase& z = list(1);
    ASSERT_EQ(z.rowCount(), 3);
    auto* bar = dynamic_cast<InfoBar*>(manager->infoBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->fileInfo(), nullptr);
    auto shown = [&] {
        std::string text;
        for (int32_t i = 0; i < 6; ++i)
            if (bar->fileInfo()->line(i))
                text += bar->fileInfo()->line(i)->text();
        return text;
    };

    // Another editor stepping to the next zone: the bar follows it on the
    // next tick, and describes each zone once it is current.
    click(cellPoint(z, 1, 0));
    ASSERT_NE(shown().find("MIDI: 60"), std::string::npos) << shown();
    ASSERT_TRUE(engine->selectAdjacentZone(kAddress, 1, true));
    ASSERT_EQ(program->editor.masterZoneIdx, 2);
    ticks(1);
    EXPECT_NE(shown().find("MIDI: 72"), std::string::npos) << shown();
    ASSERT_TRUE(engine->selectAdjacentZone(kAddress, 2, false));
    ticks(1);
    EXPECT_NE(shown().find("MIDI: 60"), std::string::npos) << shown();

    // Another zone removed: the current one is still described.
    click(cellPoint(z, 1, 0));
    ASSERT_NE(shown().find("Root Key: "), std::string::npos) << shown();
    engine->removeZone(kAddress, 0, true);
    ticks(1);
    EXPECT_NE(shown().find("Root Key: "), std::string::npos) << shown();
    // The described zone removed.
    engine->removeZone(kAddress, program->editor.masterZoneIdx, true);
    ticks(1);
    EXPECT_EQ(shown(), "");

    // Its instrument removed from the rack.
    ticks(5);
    ASSERT_GT(z.rowCount(), 0);
    click(cellPoint(z, 0, 0));
    ASSERT_NE(shown().find("Root Key: "), std::string::npos) << shown();
    engine->removeInstrument(kAddress);
    ticks(1);
    EXPECT_EQ(shown(), "");
}

TEST_F(MonitorTab, TheInfoBarForgetsAGroupOnceItOrItsInstrumentIsGone)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    edit(kAddress);
    view->setPage(BrowserViewMonitor::kGroupsPage);
    MonitorListGroups& g = groups();
    ASSERT_EQ(g.rowCount(), 3);
    auto* bar = dynamic_cast<InfoBar*>(manager->infoBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->fileInfo(), nullptr);
    auto title = [&] { return bar->fileInfo()->title() ? bar->fileInfo()->title()->text() : std::string(); };

    // The user clicks "Lead": the bar sums it up. Another group deleted
    // leaves it described; deleting "Lead" itself clears the bar.
    click(cellPoint(g, 1, 1));
    ASSERT_EQ(title(), "Lead");
    engine->removeGroups(kAddress, true, 2);
    ticks(1);
    EXPECT_EQ(title(), "Lead");
    engine->removeGroups(kAddress, true, 1);
    ticks(1);
    EXPECT_EQ(title(), "nothing selected");

    // A new group described, then its instrument removed from the rack.
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    ticks(5);
    click(cellPoint(g, 1, 1));
    ASSERT_EQ(title(), "empty group");
    engine->removeInstrument(kAddress);
    ticks(1);
    EXPECT_EQ(title(), "nothing selected");
}

TEST_F(MonitorTab, ContextMenusOnlyOnTheGroupsAndZonesPagesWithASelectedRow)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(makeInstrument(), nullptr);
    view->setPage(BrowserViewMonitor::kGroupsPage);
    // No instrument edited: no row, so no selected row.
    const QV::QGL::Rect r = view->host(0)->rect();
    EXPECT_FALSE(view->showContextMenu(r.left + 40, r.top + 30));
    edit(kAddress);
    view->setPage(BrowserViewMonitor::kParametersPage);
    const QV::QGL::Rect pr = view->host(2)->rect();
    EXPECT_FALSE(view->showContextMenu(pr.left + 40, pr.top + 30));
    EXPECT_EQ(view->menuOpenCount(), 0);
}

TEST_F(MonitorTab, APickInTheDrawnContextMenuRunsTheGroupOrZoneCommandOnTheEngine)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    edit(kAddress);
    // A right click on a row opens the page's menu; a click on an entry's
    // row in the drawn level picks it, as the level's popup hands it on.
    auto pickInMenu = [&](int32_t menuId, MonitorListBase& l, int32_t row, int32_t value) {
        const ui::Point at = cellPoint(l, row, 1);
        mouse(at, ui::kMousePress, 0, int32_t(ui::MouseButton::Right));
        mouse(at, ui::kMouseRelease, 0, int32_t(ui::MouseButton::Right));
        auto* button = dynamic_cast<ButtonMenuControlWrapper*>(static_cast<QV::QGL::Form*>(view)->findControl(menuId));
        ASSERT_NE(button, nullptr);
        QV::QGL::PopupMenuControlBase* menu = &button->menuControl();
        ASSERT_TRUE(menu->isOpen());
        QV::QGL::MenuPath path;
        ASSERT_TRUE(menu->findEntryPath(value, path)) << value;
        ASSERT_EQ(path.size(), 1u);
        const auto& level = *menu->levels().front();
        const QV::QGL::MenuPoint row0{level.position().x + 10, level.position().y + level.rowTop(path[0]) + 4};
        ui::MouseButtonEventData press;
        press.x = row0.x;
        press.y = row0.y;
        press.button = int32_t(ui::MouseButton::Left);
        press.action = ui::kMousePress;
        menu->handleScreenMouse(ui::kMouseButtonEvent, row0, reinterpret_cast<intptr_t>(&press));
        ui::MouseButtonEventData release = press;
        release.action = ui::kMouseRelease;
        menu->handleScreenMouse(ui::kMouseButtonEvent, row0, reinterpret_cast<intptr_t>(&release));
        EXPECT_FALSE(menu->isOpen());
    };

    view->setPage(BrowserViewMonitor::kGroupsPage);
    MonitorListGroups& g = groups();
    ASSERT_EQ(g.rowCount(), 3);
    click(cellPoint(g, 1, 1));
    ASSERT_TRUE(program->group(1)->selectedInGroupEditor);
    pickInMenu(BrowserViewMonitor::kGroupMenu, g, 1, kGroupDuplicate);
    EXPECT_EQ(view->menuOpenCount(), 1);
    ASSERT_EQ(program->groupCount(), 4) << "the selected group is duplicated in the engine";
    EXPECT_EQ(program->group(3)->name, "Lead");
    EXPECT_EQ(g.rowCount(), 4) << "the list shows it at once";

    // The zones page: deleting the selected zone of the current group.
    view->setPage(BrowserViewMonitor::kZonesPage);
    MonitorListBase& z = list(BrowserViewMonitor::kZonesPage);
    ASSERT_GE(z.rowCount(), 1);
    const int32_t zonesBefore = program->zoneCount();
    click(cellPoint(z, 0, 0));
    pickInMenu(BrowserViewMonitor::kZoneMenu, z, 0, kZoneDelete);
    EXPECT_EQ(program->zoneCount(), zonesBefore - 1);
}

TEST_F(MonitorTab, DraggingAParameterRowWritesItsValueInThatGroup)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    edit(kAddress);
    view->setPage(BrowserViewMonitor::kParametersPage);
    auto& params = static_cast<MonitorListParameters&>(list(2));
    EXPECT_EQ(params.headerText(0), MonitorListParameters::kNothingTouched);
    // The group volume (tag 2 of group 1) touched as an editor control
    // writes it.
    constexpr int32_t kVolumeTag = 294;
    const float half = 0.5f;
    ASSERT_EQ(SetEngineParameter(*engine, kAddress, BParTag(kVolumeTag), 2, &half, -1, 1, -1, true, false, true), 0);
    ASSERT_TRUE(engine->lastTouchedParameter.valid);
    ticks(5);
    ASSERT_EQ(params.rowCount(), 3);
    EXPECT_EQ(params.headerText(1), "Value");
    EXPECT_EQ(params.cellText(1, 0), "Lead");
    auto value = [&](int32_t group) {
        return GetEngineParameter(*engine, kAddress, BParTag(kVolumeTag), 2, -1, group, -1).asFloat();
    };
    for (int32_t g = 0; g < 3; ++g) {
        const float v = 0.5f;
        SetEngineParameter(*engine, kAddress, BParTag(kVolumeTag), 2, &v, -1, g, -1, true, false, true);
    }
    struct Case {
        int32_t dy;
        int32_t modifiers;
        float expected;
    };
    for (const Case& c : {Case{100, 0, 0.7f}, Case{100, ui::KeyCode::ModShift, 0.52f}, Case{1000, 0, 1.0f},
                          Case{-1000, 0, 0.0f}}) {
        const float v = 0.5f;
        SetEngineParameter(*engine, kAddress, BParTag(kVolumeTag), 2, &v, -1, 1, -1, true, false, true);
        ticks(5);
        engine->setInstrumentChanged(kAddress, true, false);
        const ui::Point at = cellPoint(params, 1, 0);
        mouse(at, ui::kMousePress);
        move({at.x, at.y - c.dy}, c.modifiers);
        mouse({at.x, at.y - c.dy}, ui::kMouseRelease);
        EXPECT_NEAR(value(1), c.expected, 1e-4f) << c.dy << " " << c.modifiers;
        EXPECT_NEAR(value(0), 0.5f, 1e-4f) << "the other groups keep theirs";
        EXPECT_TRUE(program->unsavedChanges) << "a quit asks before the dragged value is lost";
    }
    // Another instrument opened for editing since: the rows still list the
    // touched instrument's groups, and a drag edits the group shown there.
    BProgram* other = addInstrument(128);
    ASSERT_NE(other, nullptr);
    while (other->groupCount() < 2)
        other->addGroup(-1, nullptr, false);
    for (BProgram* p : {program, other}) {
        const float v = 0.5f;
        SetEngineParameter(*engine, p == program ? kAddress : 128, BParTag(kVolumeTag), 2, &v, -1, 1, -1, true, false,
                           true);
    }
    engine->lastTouchedParameter = LastTouchedParameter{1, 1, kAddress, 1, -1, -1, kVolumeTag};
    edit(128);
    ticks(5);
    ASSERT_EQ(params.rowCount(), 3);
    ASSERT_EQ(params.cellText(1, 0), "Lead");
    {
        const ui::Point at = cellPoint(params, 1, 0);
        mouse(at, ui::kMousePress);
        move({at.x, at.y - 100});
        mouse({at.x, at.y - 100}, ui::kMouseRelease);
    }
    EXPECT_NEAR(value(1), 0.7f, 1e-4f) << "the row's own group, of the instrument the rows list";
    EXPECT_NEAR(GetEngineParameter(*engine, 128, BParTag(kVolumeTag), 2, -1, 1, -1).asFloat(), 0.5f, 1e-4f)
        << "the edited instrument's group of that number keeps its value";
    // A cleared record removes the rows; the header stays "Value".
    engine->lastTouchedParameter.valid = 0;
    ticks(5);
    EXPECT_EQ(params.rowCount(), 0);
    EXPECT_EQ(params.headerText(1), "Value");
}

// The user narrows the parameter rows to "Pad" and drags its row: once the
// search is cleared, the mark stays on "Pad" (and on the instrument dragged
// after a search), where it used to stay on the first row, another group.
TEST_F(MonitorTab, ThePickedParameterRowKeepsItsMarkWhenTheSearchChangesTheRows)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(makeInstrument(), nullptr);
    BProgram* second = addInstrument(128);
    ASSERT_NE(second, nullptr);
    second->name.setText("Strings");
    edit(kAddress);
    view->setPage(BrowserViewMonitor::kParametersPage);
    auto& params = static_cast<MonitorListParameters&>(list(2));
    MonitorListForm& p = page(2);
    struct Case {
        int32_t tag;
        int32_t group;
        const char* search;
        std::vector<std::string> all;
        int32_t picked;
    };
    constexpr int32_t kGroupVolumeTag = 294, kInstrumentTuneTag = 296;
    for (const Case& c : {Case{kGroupVolumeTag, 1, "pad", {"Sub Bass 2", "Lead", "Pad"}, 2},
                          Case{kInstrumentTuneTag, -1, "str", {"Monitor Test", "Strings"}, 1}}) {
        const float half = 0.5f;
        ASSERT_EQ(SetEngineParameter(*engine, kAddress, BParTag(c.tag), 2, &half, -1, c.group, -1, true, false, true),
                  0);
        ticks(5);
        ASSERT_EQ(names(params, 0), c.all) << c.search;
        clickControl(*p.showSwitch());
        p.searchEdit()->setText(c.search);
        ticks(5);
        ASSERT_EQ(params.rowCount(), 1) << c.search;
        const ui::Point at = cellPoint(params, 0, 0);
        mouse(at, ui::kMousePress);
        move({at.x, at.y - 20});
        mouse({at.x, at.y - 20}, ui::kMouseRelease);
        clickControl(*p.hideSwitch());
        ticks(5);
        ASSERT_EQ(names(params, 0), c.all) << c.search;
        for (int32_t r = 0; r < params.rowCount(); ++r)
            EXPECT_EQ(params.isRowSelected(r), r == c.picked) << c.search << " row " << r;
    }
}

// The user clicks the "Pad" row, then touches another parameter in the
// editor: the mark goes to the row of the group or instrument touched, where
// it used to stay on "Pad" (and on the third row when the rows became
// instruments). A touch of the same parameter and group keeps the click.
TEST_F(MonitorTab, TheParameterRowMarkFollowsTheParameterTouchedNext)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(makeInstrument(), nullptr);
    BProgram* second = addInstrument(128);
    ASSERT_NE(second, nullptr);
    second->name.setText("Strings");
    edit(kAddress);
    view->setPage(BrowserViewMonitor::kParametersPage);
    auto& params = static_cast<MonitorListParameters&>(list(2));
    constexpr int32_t kVolumeTag = 294, kTuneTag = 296;
    auto touch = [&](int32_t address, int32_t tag, int32_t group) {
        const float half = 0.5f;
        ASSERT_EQ(SetEngineParameter(*engine, address, BParTag(tag), 2, &half, -1, group, -1, true, false, true), 0);
        ticks(5);
    };
    auto marked = [&] {
        std::vector<int32_t> rows;
        for (int32_t r = 0; r < params.rowCount(); ++r)
            if (params.isRowSelected(r))
                rows.push_back(r);
        return rows;
    };
    touch(kAddress, kVolumeTag, 1);
    ASSERT_EQ(names(params, 0), (std::vector<std::string>{"Sub Bass 2", "Lead", "Pad"}));
    EXPECT_EQ(marked(), std::vector<int32_t>{1}) << "the touched group";
    click(cellPoint(params, 2, 0));
    ticks(5);
    EXPECT_EQ(marked(), std::vector<int32_t>{2}) << "the clicked row";
    struct Case {
        int32_t address;
        int32_t tag;
        int32_t group;
        std::vector<std::string> rows;
        int32_t mark;
    };
    for (const Case& c : {Case{kAddress, kVolumeTag, 1, {"Sub Bass 2", "Lead", "Pad"}, 2},
                          Case{kAddress, kTuneTag, 0, {"Sub Bass 2", "Lead", "Pad"}, 0},
                          Case{kAddress, kVolumeTag, 0, {"Sub Bass 2", "Lead", "Pad"}, 0},
                          Case{128, kTuneTag, -1, {"Monitor Test", "Strings"}, 1}}) {
        touch(c.address, c.tag, c.group);
        ASSERT_EQ(names(params, 0), c.rows) << c.tag << " " << c.group;
        EXPECT_EQ(marked(), std::vector<int32_t>{c.mark}) << c.tag << " " << c.group;
    }
}

// A modulator's target intensity touched in one group: another group keeps
// the same kind of modulator in another slot, and its row both shows and
// edits that one, never the unrelated modulator in the touched slot number.
TEST_F(MonitorTab, DraggingAModulatorRowEditsTheMatchingModulatorOfThatGroup)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    edit(kAddress);
    view->setPage(BrowserViewMonitor::kParametersPage);
    auto& params = static_cast<MonitorListParameters&>(list(2));
    auto modulator = [&](int32_t group, int32_t slot, int32_t type, float intensity) {
        BParInternalMod* m = program->group(group)->internalModulators.resetSlot(slot);
        ASSERT_NE(m, nullptr);
        m->type = type;
        m->targetCount = 1;
        m->targets[0].destination = 2;
        m->targets[0].intensity = intensity;
    };
    // Group 0: its LFO in slot 0. Group 1: an envelope in slot 0 and its LFO
    // in slot 1.
    ASSERT_NO_FATAL_FAILURE(modulator(0, 0, BParInternalMod::kLFO, 0.5f));
    ASSERT_NO_FATAL_FAILURE(modulator(1, 0, BParInternalMod::kEnvelope, 0.5f));
    ASSERT_NO_FATAL_FAILURE(modulator(1, 1, BParInternalMod::kLFO, 0.5f));
    constexpr int32_t kTargetIntensity = 352;
    engine->lastTouchedParameter = LastTouchedParameter{1, 1, kAddress, 0, 0, 0, kTargetIntensity};
    ticks(5);
    ASSERT_EQ(params.rowCount(), 3);
    auto intensity = [&](int32_t group, int32_t slot) {
        return program->group(group)->internalModulators.slot(slot)->targets[0].intensity;
    };
    const ui::Point at = cellPoint(params, 1, 0);
    mouse(at, ui::kMousePress);
    move({at.x, at.y - 50});
    move({at.x, at.y - 100});
    mouse({at.x, at.y - 100}, ui::kMouseRelease);
    EXPECT_GT(intensity(1, 1), 0.5f + 1e-3f) << "the row's own LFO follows the drag";
    EXPECT_FLOAT_EQ(intensity(1, 0), 0.5f) << "the envelope in the touched slot number is not the row's";
    EXPECT_FLOAT_EQ(intensity(0, 0), 0.5f) << "the touched group keeps its value";
    EXPECT_EQ(params.cellText(1, 1),
              GetEngineParameter(*engine, kAddress, BParTag(kTargetIntensity), BParValueRequest::kText, 1, 1, 0)
                      .asText()
                  + std::string(" %"))
        << "the row shows what it edited";
}

TEST_F(MonitorTab, TheParameterHeaderNamesTheModuleSlotAndTheRowsTheirUnits)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    edit(kAddress);
    view->setPage(BrowserViewMonitor::kParametersPage);
    auto& params = static_cast<MonitorListParameters&>(list(2));
    auto touch = [&](int32_t address, int32_t group, int32_t slot, int32_t sub, int32_t tag) {
        engine->lastTouchedParameter = LastTouchedParameter{1, 1, address, group, slot, sub, tag};
        ticks(5);
    };
    // Tags 14 .. 239 belong to a module slot, shown counted from one.
    struct Case {
        int32_t tag;
        int32_t slot;
        const char* header;
    };
    for (const Case& c : {Case{20, 2, "Monitor Test Cutoff Slot3"}, Case{10, 2, "Monitor Test Frm.Shift"},
                          Case{300, 0, "Monitor Test "}, Case{294, -1, "Monitor Test Volume"}}) {
        touch(kAddress, 1, c.slot, -1, c.tag);
        EXPECT_EQ(params.headerText(0), c.header) << c.tag;
        EXPECT_EQ(params.rowCount(), 3) << c.tag;
    }

    // A modulation target row: its intensity in semitones for a pitch
    // target, in the descriptor's unit for another.
    BParExternalMod* wheel = program->group(1)->externalModulators.resetSlot(0);
    ASSERT_NE(wheel, nullptr);
    wheel->sourceType = BParExternalMod::kExternalSource;
    wheel->source = BParExternalMod::kMidiController;
    wheel->ccNumber = 1;
    wheel->targetCount = 2;
    wheel->targets[0].destination = 6;
    wheel->targets[1].destination = 2;
    constexpr int32_t kTargetIntensity = 352;
    constexpr int32_t kFirstSource = 16;
    touch(kAddress, 1, kFirstSource, 0, kTargetIntensity);
    ASSERT_EQ(params.rowCount(), 3);
    const std::string pitch = params.cellText(1, 1);
    EXPECT_EQ(pitch.substr(pitch.size() - 4), " st.") << pitch;
    EXPECT_EQ(params.cellText(0, 1), " NA") << "a group without the modulator";
    touch(kAddress, 1, kFirstSource, 1, kTargetIntensity);
    const std::string other = params.cellText(1, 1);
    EXPECT_EQ(other.substr(other.size() - 2), " %") << other;
    // An internal modulator's target row (column 0): each group's matching
    // LFO shows its row's intensity.
    for (int32_t g : {0, 1}) {
        BParInternalMod* lfo = program->group(g)->internalModulators.resetSlot(0);
        ASSERT_NE(lfo, nullptr);
        lfo->type = BParInternalMod::kLFO;
        lfo->targetCount = 1;
        lfo->targets[0].destination = 2;
        lfo->targets[0].intensity = g == 1 ? 0.25f : 0.5f;
    }
    touch(kAddress, 1, 0, 0, kTargetIntensity);
    ASSERT_EQ(params.rowCount(), 3);
    EXPECT_EQ(params.cellText(0, 1), " 50.0 %");
    EXPECT_EQ(params.cellText(1, 1), " 25.0 %");
    EXPECT_EQ(params.cellText(2, 1), " NA") << "a group without an LFO";

    // An instrument parameter lists the first program of each slot only.
    ASSERT_NE(addInstrument(2 * 128), nullptr);
    ASSERT_NE(addInstrument(2 * 128 + 1), nullptr);
    touch(kAddress, -1, -1, -1, 305);
    EXPECT_EQ(params.headerText(0), "Volume");
    ASSERT_EQ(params.rowCount(), 2);
    EXPECT_EQ(params.rowValue(0), uint64_t(kAddress));
    EXPECT_EQ(params.rowValue(1), uint64_t(2 * 128));
    // Removing an instrument forgets the touched parameter: the header no
    // longer names it, nor a parameter of an instrument that is gone.
    touch(kAddress, 1, -1, -1, 294);
    ASSERT_EQ(params.headerText(0), "Monitor Test Volume");
    engine->removeInstrument(kAddress);
    ticks(5);
    EXPECT_EQ(params.rowCount(), 0);
    EXPECT_EQ(params.headerText(0), MonitorListParameters::kNothingTouched);
    EXPECT_EQ(params.headerText(1), "Value");
}

TEST_F(MonitorTab, TheEnginePageRefreshesOnEverySeventhTickOfTheCurrentTab)
{
    gPreferences.numCPUsInUse = 4;
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BrowserEngine* page = view->enginePage();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->label(BrowserEngine::kCpuLabel), nullptr);
    const int32_t cores = engine->processingThreads();
    EXPECT_EQ(page->label(BrowserEngine::kCpuLabel)->text(),
              cores == 1 ? std::string("CPU load (1 core used):")
                         : "CPU load (" + std::to_string(cores) + " cores used):");
    EXPECT_EQ(page->label(BrowserEngine::kSampleLabel)->text(), "sample managm. mem.:");
    // The page fits its host, and its names fit their labels.
    const QV::QGL::SubFormControl* host = view->engineHost();
    ASSERT_NE(host, nullptr);
    EXPECT_LE(page->width(), host->rect().width());
    EXPECT_LE(page->height(), host->rect().height());
    for (int32_t id : {BrowserEngine::kCpuLabel, BrowserEngine::kSampleLabel}) {
        QV::QGL::LabelControl* name = page->label(id);
        ASSERT_NE(name->font(), nullptr);
        EXPECT_LE(name->textWidth(name->text()), name->rect().width()) << name->text();
    }
    EXPECT_LE(page->button(BrowserEngine::kProfilingButton)->rect().bottom, host->rect().height());
    ASSERT_NE(page->button(BrowserEngine::kBounceButton), nullptr);
    EXPECT_FALSE(page->button(BrowserEngine::kBounceButton)->isVisible());

    BStreamingStatistics& streaming = streamingStatistics();
    streaming.reset();
    streaming.bytesHeld = 3.0 * 1048576.0;
    streaming.peakBytesHeld = 5.0 * 1048576.0;
    const int32_t before = page->refreshCount();
    ticks(1);
    EXPECT_EQ(page->refreshCount(), before + 1) << "the first tick refreshes";
    ticks(6);
    EXPECT_EQ(page->refreshCount(), before + 1);
    ticks(1);
    EXPECT_EQ(page->refreshCount(), before + 2);
    EXPECT_EQ(page->valueLabel(BrowserEngine::kNoteEvents)->text(), "0 / 8192");
    EXPECT_EQ(page->valueLabel(BrowserEngine::kControllerEvents)->text(), "0 / 4096");
    EXPECT_FALSE(page->valueLabel(BrowserEngine::kObjectTotal)->text().empty());
    EXPECT_EQ(page->valueLabel(BrowserEngine::kTimeStretchMemory)->text(), "0") << "no time-stretch voices";
    EXPECT_EQ(page->valueLabel(BrowserEngine::kStreamMemory)->text(), "3.00 MB") << "the stream buffers' bytes";

    // Another tab current: nothing.
    container->selectTab(BrowserContainerForm::kFiles);
    ticks(21);
    EXPECT_EQ(page->refreshCount(), before + 2);
    container->selectTab(BrowserContainerForm::kMonitor);

    // Alt-clicks on "Engine" count the report mode up, a plain click ends it.
    view->setPage(BrowserViewMonitor::kGroupsPage);
    for (int32_t i = 0; i < 3; ++i)
        clickControl(*view->tabButton(BrowserViewMonitor::kEnginePage), ui::KeyCode::ModAlt);
    EXPECT_EQ(engineReportCounter(), 3);
    // Counter 3: two refreshes that reset the peaks, then plain reports.
    engine->statistics.peakCpuLoad = 55.0f;
    ticks(7);
    EXPECT_EQ(engineReportCounter(), 2);
    EXPECT_EQ(engine->statistics.peakCpuLoad, 0.0f);
    ASSERT_NE(page->reportText(), nullptr);
    EXPECT_EQ(page->reportText()->text().rfind("Instance Overview:\n\n#01: CPU: ", 0), 0u)
        << page->reportText()->text();
    EXPECT_NE(page->reportText()->text().find("\nDFD memory: 3.00 MB (5.00 MB)\nDFD requests: "), std::string::npos)
        << page->reportText()->text();
    EXPECT_EQ(streaming.peakBytesHeld.load(), 0.0) << "a resetting report starts the peak again";
    EXPECT_EQ(page->reportText()->layer(), BrowserEngine::kReportFrontLayer);
    ticks(7);
    EXPECT_EQ(engineReportCounter(), 1);
    engine->statistics.peakCpuLoad = 40.0f;
    ticks(7);
    EXPECT_EQ(engineReportCounter(), 1);
    EXPECT_EQ(engine->statistics.peakCpuLoad, 40.0f) << "counter 1 reports without reset";
    EXPECT_NE(page->reportText()->text().find("\nDFD memory: 3.00 MB (0.00 MB)\n"), std::string::npos)
        << "no read since the peak was reset: " << page->reportText()->text();
    streaming.reset();
    clickControl(*view->tabButton(BrowserViewMonitor::kEnginePage));
    EXPECT_EQ(engineReportCounter(), 0);
    ticks(7);
    EXPECT_EQ(page->reportText()->layer(), BrowserEngine::kReportBackLayer);

    // "CPU Profiling Mode" turns the render's profiling on and off.
    ASSERT_FALSE(engine->cpuProfiling());
    clickControl(*page->button(BrowserEngine::kProfilingButton));
    EXPECT_TRUE(engine->cpuProfiling());
    clickControl(*page->button(BrowserEngine::kProfilingButton));
    EXPECT_FALSE(engine->cpuProfiling());
}

// "Additional Latency:" adds what the output strips delay the sound by to
// what the instruments' effects do.
TEST_F(MonitorTab, TheEnginePagesLatencyAddsTheOutputStripsToTheInstruments)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BrowserEngine* page = view->enginePage();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->valueLabel(BrowserEngine::kLatency), nullptr);
    engine->dspSampleRate = 48000.0f;
    struct Case {
        int32_t strips;
        int32_t instruments;
        const char* shown;
    };
    const Case cases[] = {{0, 0, "0.000 ms"}, {480, 0, "10.000 ms"}, {0, 96, "2.000 ms"}, {480, 96, "12.000 ms"}};
    for (const Case& c : cases) {
        engine->rack().largestLatency = c.strips;
        engine->largestInstrumentLatency = c.instruments;
        ticks(7);
        EXPECT_EQ(page->valueLabel(BrowserEngine::kLatency)->text(), c.shown) << c.strips << " + " << c.instruments;
    }
    engine->rack().largestLatency = 0;
    engine->largestInstrumentLatency = 0;
}

TEST_F(MonitorTab, TheGroupsPageDrawsTheSoundingIndicatorInTheRowOfASoundingGroup)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    edit(kAddress);
    view->setPage(BrowserViewMonitor::kGroupsPage);
    MonitorListGroups& g = groups();
    const QV::QGL::Rect cell = g.cellRect(1, MonitorListGroups::kSoundingColumn);
    const QV::QGL::PanePoint origin = g.toContent(0, 0);
    // The loudspeaker's body (pixels 2 .. 5, 6 .. 10 of the 16 x 16 frame).
    int32_t x = cell.left + 3 - origin.x, y = cell.top + 8 - origin.y;
    g.form()->toWindow(x, y);
    auto shown = [&] {
        frame->handleEvent(QV::QGL::kTimerTickEvent, 0);
        return frame->backBuffer().at(x, y);
    };
    constexpr uint32_t kSpeaker = 0xFF5AD25Au;
    EXPECT_NE(shown(), kSpeaker);
    program->group(1)->activeVoices = 1;
    ticks(5);
    EXPECT_EQ(shown(), kSpeaker);
    program->group(1)->activeVoices = 0;
    ticks(5);
    EXPECT_NE(shown(), kSpeaker);
}

// --- The automation tab -------------------------------------------------------------------

class AutomationTab : public MonitorTab {
protected:
    void openAutomation()
    {
        openWindow();
        ASSERT_FALSE(HasFatalFailure());
        container->selectTab(BrowserContainerForm::kAutomation);
        automation = dynamic_cast<BrowserViewAutomation*>(container->view(BrowserContainerForm::kAutomation));
        ASSERT_NE(automation, nullptr) << "the program registers the automation tab's class";
        ASSERT_NE(automation->sourceList(), nullptr);
        ASSERT_NE(automation->assignmentList(), nullptr);
    }
    // MIDI controller (kind 1) or host parameter (kind 2) `source` to tag
    // `tag` of group `group` (-1: the instrument) at `address`.
    void assign(int32_t address, int32_t group, int32_t tag, int32_t kind, int32_t source)
    {
        ASSERT_TRUE(engine->addAutomationAssignment(address, group, -1, -1, tag, kind, source))
            << address << " " << group << " " << tag;
    }
    int32_t assignmentsOf(int32_t source, int32_t kind)
    {
        int32_t n = 0;
        for (const BAutomationObject* a = engine->nextAutomationAssignment(nullptr, source, kind); a;
             a = engine->nextAutomationAssignment(a, source, kind))
            ++n;
        return n;
    }
    BrowserViewAutomation* automation = nullptr;
};

constexpr int32_t kGroupVolumeTag = 294;
constexpr int32_t kGroupPanTag = 295;

TEST_F(AutomationTab, SourcesShowWhatTheyDriveAndNoteOtherParameters)
{
    ASSERT_NO_FATAL_FAILURE(openAutomation());
    ASSERT_NE(makeInstrument(), nullptr);
    FileList& sources = *automation->sourceList();
    EXPECT_EQ(sources.rowCount(), BrowserViewAutomation::kMidiSources);
    EXPECT_EQ(sources.headerText(0), " MIDI CC");
    EXPECT_EQ(sources.cellText(7, 0), "CC 7");
    EXPECT_EQ(sources.cellText(7, 1), BrowserViewAutomation::kNotAssigned);
    // Controller 7 to the volume of all three groups: named once.
    for (int32_t g = 0; g < 3; ++g)
        assign(kAddress, g, kGroupVolumeTag, 1, 7);
    automation->refresh();
    const std::string volume = engine->parameterDisplayName(kGroupVolumeTag, kAddress, -1, -1);
    EXPECT_EQ(sources.cellText(7, 1), volume + " - Monitor Test");
    // A second parameter on the same controller.
    assign(kAddress, 0, kGroupPanTag, 1, 7);
    automation->refresh();
    EXPECT_EQ(sources.cellText(7, 1), volume + " - Monitor Test" + BrowserViewAutomation::kAndOthers);
    EXPECT_GT(textPixels(sources, 7, 1), 10) << "the main window draws what controller 7 drives";
    keepPicture("browser_automation_tab.png");

    // Host parameter 5 on the same parameter of two instruments.
    BProgram* second = addInstrument(128);
    ASSERT_NE(second, nullptr);
    second->name.setText("Second");
    if (second->groupCount() == 0)
        second->addGroup(-1, nullptr, false);
    assign(kAddress, 0, kGroupVolumeTag, 2, 5);
    assign(128, 0, kGroupVolumeTag, 2, 5);
    clickControl(*static_cast<QV::QGL::Form*>(automation)->findControl(BrowserViewAutomation::kHostTab));
    EXPECT_FALSE(automation->midiMode());
    EXPECT_EQ(sources.rowCount(), BrowserViewAutomation::kHostSources);
    EXPECT_EQ(sources.headerText(0), " host par.");
    EXPECT_EQ(sources.cellText(5, 0), "# 005");
    EXPECT_EQ(sources.cellText(5, 1), volume + " - Monitor Test" + BrowserViewAutomation::kAndOthers);
}

TEST_F(AutomationTab, SelectedAssignmentsAreEditedRemovedAndCoveredWithoutSelection)
{
    ASSERT_NO_FATAL_FAILURE(openAutomation());
    ASSERT_NE(makeInstrument(), nullptr);
    for (int32_t g = 0; g < 3; ++g)
        assign(kAddress, g, kGroupVolumeTag, 1, 7);
    automation->refresh();
    FileList& sources = *automation->sourceList();
    FileList& rows = *automation->assignmentList();
    // Nothing selected: the edits are off and covered.
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_FALSE(automation->fromEdit()->isEnabled());
    EXPECT_TRUE(automation->cover(BrowserViewAutomation::kCoverRange)->isVisible());
    EXPECT_TRUE(automation->cover(BrowserViewAutomation::kCoverRemove)->isVisible());

    // The user clicks controller 7's row: its three assignments, the first
    // selected; a new one's range shows 0.0 and 100.0.
    sources.ensureRowVisible(7);
    click(cellPoint(*reinterpret_cast<MonitorListBase*>(&sources), 7, 0));
    EXPECT_EQ(automation->selectedSource(), 7);
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.cellText(1, 2), "Lead");
    EXPECT_TRUE(rows.isRowSelected(0));
    EXPECT_TRUE(automation->fromEdit()->isEnabled());
    EXPECT_FALSE(automation->cover(BrowserViewAutomation::kCoverRange)->isVisible());
    EXPECT_DOUBLE_EQ(automation->fromEdit()->value(), 0.0);
    EXPECT_DOUBLE_EQ(automation->toEdit()->value(), 100.0);

    // "From %" 25 on every selected assignment; "To %" held to 100.
    for (int32_t r = 0; r < 3; ++r)
        rows.selectRow(r);
    for (int32_t r = 0; r < 3; ++r)
        rows.setRowSelected(r, true);
    automation->fromEdit()->setValue(25.0);
    automation->editSelected(BrowserViewAutomation::kFromEdit);
    for (const BAutomationObject* a = engine->nextAutomationAssignment(nullptr, 7, 1); a;
         a = engine->nextAutomationAssignment(a, 7, 1))
        EXPECT_FLOAT_EQ(a->rangeFrom, 0.25f);

    // Switching the mode refills the sources only.
    automation->setMode(false);
    EXPECT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(automation->selectedSource(), 7);
    automation->setMode(true);

    // Removing the three: one lock each, one refresh.
    const int32_t refreshes = automation->refreshCount();
    automation->editSelected(BrowserViewAutomation::kRemoveButton);
    EXPECT_EQ(automation->lastRemovals(), 3);
    EXPECT_EQ(automation->refreshCount(), refreshes + 1);
    EXPECT_EQ(assignmentsOf(7, 1), 0);
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_EQ(engine->lockCount(), 0);
    EXPECT_EQ(sources.cellText(7, 1), BrowserViewAutomation::kNotAssigned);
    EXPECT_FALSE(automation->removeButton()->isEnabled());
}

// Controller 7's assignments stay listed when the user chooses "Host
// Automation", and the edits under them still act on them: the range and
// the remove button used to do nothing there, the engine's host parameter 7
// having no such assignment.
TEST_F(AutomationTab, TheListedAssignmentsAreStillEditedAfterTheOtherModeIsChosen)
{
    ASSERT_NO_FATAL_FAILURE(openAutomation());
    ASSERT_NE(makeInstrument(), nullptr);
    for (int32_t g = 0; g < 2; ++g)
        assign(kAddress, g, kGroupVolumeTag, 1, 7);
    automation->refresh();
    FileList& sources = *automation->sourceList();
    FileList& rows = *automation->assignmentList();
    sources.ensureRowVisible(7);
    click(cellPoint(*reinterpret_cast<MonitorListBase*>(&sources), 7, 0));
    ASSERT_EQ(rows.rowCount(), 2);
    ASSERT_TRUE(rows.isRowSelected(0));
    clickControl(*static_cast<QV::QGL::Form*>(automation)->findControl(BrowserViewAutomation::kHostTab));
    ASSERT_FALSE(automation->midiMode());
    ASSERT_EQ(rows.rowCount(), 2);
    ASSERT_TRUE(automation->removeButton()->isEnabled());

    const BAutomationObject* first = engine->nextAutomationAssignment(nullptr, 7, 1);
    ASSERT_NE(first, nullptr);
    const int32_t firstGroup = first->ownerGroup;
    automation->fromEdit()->setValue(40.0);
    automation->editSelected(BrowserViewAutomation::kFromEdit);
    EXPECT_FLOAT_EQ(engine->nextAutomationAssignment(nullptr, 7, 1)->rangeFrom, 0.4f);

    clickControl(*automation->removeButton());
    ASSERT_EQ(assignmentsOf(7, 1), 1) << "the selected row's assignment is removed";
    EXPECT_NE(engine->nextAutomationAssignment(nullptr, 7, 1)->ownerGroup, firstGroup);
    EXPECT_EQ(engine->lockCount(), 0);
    // The refresh after the removal keeps controller 7's other assignment
    // listed, and marks no host parameter: the user picked none. It used to
    // mark host parameter 7 and list its assignments (none) instead.
    EXPECT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(automation->assignmentAt(0), engine->nextAutomationAssignment(nullptr, 7, 1));
    EXPECT_LT(sources.selectedRow(), 0);
}

TEST_F(AutomationTab, EachEditOfTheSelectedAssignmentsLeavesTheInstrumentToBeSaved)
{
    ASSERT_NO_FATAL_FAILURE(openAutomation());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    assign(kAddress, 1, kGroupVolumeTag, 1, 7);
    automation->refresh();
    FileList& sources = *automation->sourceList();
    sources.ensureRowVisible(7);
    click(cellPoint(*reinterpret_cast<MonitorListBase*>(&sources), 7, 0));
    ASSERT_EQ(automation->assignmentList()->rowCount(), 1);
    ASSERT_TRUE(automation->removeButton()->isEnabled());

    // As if just saved: each edit must ask again before a quit loses it.
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"From %",
         [&] {
             automation->fromEdit()->setValue(25.0);
             automation->editSelected(BrowserViewAutomation::kFromEdit);
         }},
        {"To %",
         [&] {
             automation->toEdit()->setValue(75.0);
             automation->editSelected(BrowserViewAutomation::kToEdit);
         }},
        {"Soft Takeover", [&] { clickControl(*automation->softTakeOverSwitch()); }},
        {"Remove", [&] { clickControl(*automation->removeButton()); }},
    };
    for (const auto& [name, edit] : edits) {
        engine->setInstrumentChanged(kAddress, true, false);
        edit();
        ticks(1);
        EXPECT_TRUE(program->unsavedChanges) << name;
    }
    EXPECT_EQ(assignmentsOf(7, 1), 0);
}

TEST_F(AutomationTab, TheLiveHighlightLastsWhileASourceMovesAndGoesATickAfterItStops)
{
    ASSERT_NO_FATAL_FAILURE(openAutomation());
    automation->setMode(false);
    FileList& sources = *automation->sourceList();
    ASSERT_GT(sources.rowCount(), 6);
    // The host moves parameter 5 between two ticks of the form manager.
    engine->setHostParameter(5, 0.5f);
    manager->tick(40);
    EXPECT_TRUE(sources.isRowHighlighted(5));
    EXPECT_FALSE(sources.isRowHighlighted(6));
    engine->setHostParameter(5, 0.6f);
    manager->tick(40);
    EXPECT_TRUE(sources.isRowHighlighted(5)) << "still moving";
    manager->tick(40);
    EXPECT_FALSE(sources.isRowHighlighted(5)) << "the tick took the mark: nothing moved since";
    EXPECT_TRUE(engine->engineHostParameterTouched(5)) << "the learn panels' record stays";

    // A controller through the real MIDI input of a rendering engine: the
    // mark is set by the render and taken once.
    zt::OfflineInstrument offline(48000, 480);
    BEngine& played = offline.instrument();
    zt::InstrumentRecipe recipe;
    std::string error;
    ASSERT_NE(zt::buildInstrument(played, recipe, 0, error), nullptr) << error;
    offline.queueMidi(0, 0xB0, 7, 100);
    offline.process(480);
    latchEngineActivity(played);
    EXPECT_TRUE(engineControllerActive(played, 7));
    EXPECT_FALSE(engineControllerActive(played, 8));
    EXPECT_FALSE(engineControllerActive(played, 128));
    offline.process(480);
    latchEngineActivity(played);
    EXPECT_FALSE(engineControllerActive(played, 7));
    EXPECT_TRUE(played.engineMidiControllerTouched(7)) << "MIDI learn's record stays";
}

TEST_F(AutomationTab, AfterTheUserSortsTheSourcesTheMovingSourcesOwnRowIsHighlighted)
{
    ASSERT_NO_FATAL_FAILURE(openAutomation());
    automation->setMode(false);
    FileList& sources = *automation->sourceList();
    // Two clicks on the "host par." header sort the rows the other way
    // round: "# 511" first.
    QV::QGL::Rect client = sources.clientRect();
    int32_t x = client.left + sources.columnWidth(0) / 2, y = client.top + sources.headerHeight() / 2;
    sources.form()->toWindow(x, y);
    click({x, y});
    click({x, y});
    ASSERT_EQ(sources.cellText(0, 0), "# 511");
    ASSERT_EQ(sources.cellText(506, 0), "# 005");

    // The host moves parameter 5 between two ticks.
    engine->setHostParameter(5, 0.5f);
    manager->tick(40);
    EXPECT_TRUE(sources.isRowHighlighted(506));
    EXPECT_FALSE(sources.isRowHighlighted(5)) << "the row of parameter 506";
}

TEST_F(AutomationTab, StoredColumnWidthsBelowTwentyAreRaised)
{
    gPreferences.browserAuto_widthParameter = 5;
    gPreferences.browserAuto_widthParameter2 = 5;
    ASSERT_NO_FATAL_FAILURE(openAutomation());
    EXPECT_EQ(automation->sourceList()->columnWidth(0), 20);
    EXPECT_EQ(automation->assignmentList()->columnWidth(0), 20);
}

// A taller browser gives its room to the 128 (or 512) sources; the
// assignments and their editing controls keep their heights below them, at
// the view's bottom, where they stayed put under an empty band.
TEST_F(AutomationTab, ATallerBrowserGivesItsRoomToTheSourceList)
{
    ASSERT_NO_FATAL_FAILURE(openAutomation());
    QV::QGL::Form& form = *automation;
    const int32_t sourcesHigh = automation->sourceList()->rect().height();
    const int32_t assignmentsHigh = automation->assignmentList()->rect().height();
    std::vector<std::pair<int32_t, int32_t>> below;
    for (int32_t id : {BrowserViewAutomation::kAssignmentList, BrowserViewAutomation::kRemoveButton,
                       BrowserViewAutomation::kSoftTakeOver, BrowserViewAutomation::kFromEdit,
                       BrowserViewAutomation::kToEdit, BrowserViewAutomation::kCoverRange}) {
        ASSERT_NE(form.findControl(id), nullptr) << id;
        below.emplace_back(id, form.height() - form.findControl(id)->rect().bottom);
    }
    container->setSize(container->width(), container->height() + 200);
    EXPECT_EQ(automation->sourceList()->rect().height(), sourcesHigh + 200);
    EXPECT_EQ(automation->assignmentList()->rect().height(), assignmentsHigh);
    EXPECT_GT(automation->assignmentList()->rect().top, automation->sourceList()->rect().bottom);
    for (const auto& [id, distance] : below)
        EXPECT_EQ(form.height() - form.findControl(id)->rect().bottom, distance) << id;
}

TEST_F(AutomationTab, AHeaderEdgeDraggedWidensItsColumnAndTheWidthIsKept)
{
    ASSERT_NO_FATAL_FAILURE(openAutomation());
    struct Case {
        FileList* list;
        int32_t column;
        int32_t* kept;
    };
    for (const Case& c : {Case{automation->sourceList(), 0, &gPreferences.browserAuto_widthParameter},
                          Case{automation->assignmentList(), 0, &gPreferences.browserAuto_widthParameter2},
                          Case{automation->assignmentList(), 1, &gPreferences.browserAuto_widthInst}}) {
        FileList& l = *c.list;
        const int32_t before = l.columnWidth(c.column);
        int32_t edge = 0;
        for (int32_t k = 0; k <= c.column; ++k)
            edge += l.columnWidth(k) + (k < c.column ? l.columnGap() : 0);
        int32_t x = edge - l.scrollOffset().x, y = l.headerHeight() / 2;
        const QV::QGL::Rect client = l.clientRect();
        x += client.left;
        y += client.top;
        l.form()->toWindow(x, y);
        mouse({x, y}, ui::kMousePress);
        move({x + 30, y});
        mouse({x + 30, y}, ui::kMouseRelease);
        EXPECT_EQ(l.columnWidth(c.column), before + 30) << c.column;
        // Stored at once: the program writes it at exit and the next
        // start's tab opens with it.
        EXPECT_EQ(*c.kept, before + 30) << c.column;
    }
}

TEST_F(AutomationTab, ASourceDraggedOntoAKnobAssignsItsParameterAndTheControllerMovesIt)
{
    ASSERT_NO_FATAL_FAILURE(openAutomation());
    BProgram* program = makeInstrument();
    ASSERT_NE(program, nullptr);
    edit(kAddress);
    registerDropFormats();
    backend.headlessDragDrop().setWindowRect(frame->getHandle(), {0, 0, kMonitorWindowWidth, kMonitorWindowHeight});
    // A knob of an editor panel on group 0's volume, over the rack.
    constexpr int32_t kPanelX = 600, kPanelY = 300;
    controlstest::ControlsPanel panel;
    panel.form = -1;
    panel.group = 0;
    panel.setResourceManager(manager->resourceManager());
    apptest::buildBound(manager->editContext(), panel, 200, 120);
    ASSERT_TRUE(manager->addForm(panel, -1, true));
    manager->setFormPosition(panel, kPanelX, kPanelY);
    std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl("ComboKnob");
    auto* knob = dynamic_cast<ComboKnob*>(made.get());
    ASSERT_NE(knob, nullptr);
    knob->setId(100);
    knob->setRect({10, 10, 70, 88});
    knob->setFormClassName("ComboKnobSubForm");
    knob->setFormId(ComboKnobSubForm::kFormId);
    panel.addControl(std::move(made));
    QV::QGL::Control* bound = nullptr;
    panel.bindControl(bound, 100);
    knob->setParameter(kGroupVolumeTag, true);

    // The user presses controller 7's row and drags it onto the knob.
    FileList& sources = *automation->sourceList();
    sources.setDragDelay(0);
    sources.ensureRowVisible(7);
    const ui::Point at = cellPoint(*reinterpret_cast<MonitorListBase*>(&sources), 7, 0);
    backend.headlessDragDrop().script({{platform::headless::DragInput::Kind::Move, {kPanelX + 40, kPanelY + 40},
                                        platform::window::MK_LBUTTON},
                                       {platform::headless::DragInput::Kind::Release, {}, 0}});
    mouse(at, ui::kMousePress);
    move({at.x, at.y + 12});
    mouse({at.x, at.y + 12}, ui::kMouseRelease);
    EXPECT_EQ(automation->selectedSource(), 7);
    EXPECT_EQ(automation->dragCount(), 1);
    ASSERT_EQ(assignmentsOf(7, 1), 1) << "the drop made the assignment";
    const BAutomationObject* made7 = engine->nextAutomationAssignment(nullptr, 7, 1);
    EXPECT_EQ(made7->parTag, kGroupVolumeTag);
    EXPECT_EQ(made7->ownerAddress, kAddress);
    EXPECT_EQ(made7->ownerGroup, 0);
    // The notice it queued refreshes the tab.
    manager->handleEvent(QV::QGL::kTimerTickEvent, 0);
    automation->refresh();
    EXPECT_NE(sources.cellText(7, 1), BrowserViewAutomation::kNotAssigned);

    // Controller 7 at its top moves the group's volume there.
    BControllerAssignmentApplier applier;
    engine->setAutomationApplier(&applier);
    const float low = 0.1f;
    SetEngineParameter(*engine, kAddress, BParTag(kGroupVolumeTag), 2, &low, -1, 0, -1, true, false, true);
    engine->rack().slot(0)->dispatchController(0, 0, 7, 1.0f);
    EXPECT_NEAR(GetEngineParameter(*engine, kAddress, BParTag(kGroupVolumeTag), 2, -1, 0, -1).asFloat(), 1.0f, 1e-4f);
    engine->setAutomationApplier(nullptr);
    manager->removeForm(panel, true);
}

} // namespace
