// The program's rack in the real main window on a private Xvfb server: F3
// shows the keyboard section at the rack's bottom and F4 the master section
// at its top, each at the rectangle its form resource gives it, read back
// with xwd; the window is kept as build/artefacts/main_window_rack.png. A
// section whose class is registered draws its panel there; one whose class
// is not yet holds an empty sub-form, which shows the rack's background.
#include "app/panels/inst_header.h"
#include "app/panels/inst_list.h"
#include "app/panels/inst_table.h"
#include "app/panels/multi.h"
#include "app/panels/multi_controls.h"
#include "app/panels/rack_container.h"
#include "app/option_dialogs.h"
#include "app/picture_cache.h"
#include "app/tests/option_dialog_script.h"
#include "engine/patchio/zone_file_steps.h"
#include "ui/mainwindow/inst_properties_dialog.h"
#include "ui/toolkit/tests/toolkit_window_support.h"
#include "testsupport/path_test_support.h"

#include "platform/presenter/message_box_presenter.h"
#include "ui/controls/button_menu.h"
#include "ui/mainwindow/header.h"
#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/menu_level_window.h"

#include "app/program/program_panels.h"
#include "app/tests/x11_main_window_support.h"
#include "app/panels/tests/x11_program_window_support.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/window_events.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

using apptest::X11MainWindowTest;

constexpr int32_t kF3 = 65539;
constexpr int32_t kF4 = 65540;

// The rack's headers in the program's main window (the rack alone shown).
class X11RackHeaderTest : public panelstest::X11ProgramWindowTest {
protected:
    // Opens the window, shows it, announces a new rack as a load does and
    // pumps until slot 1's row holds its form: that form, or null after 40
    // ticks.
    QV::QGL::Form* firstRowForm(RackWindow& window)
    {
        Multi* multi = nullptr;
        openRack(window, multi);
        if (HasFatalFailure())
            return nullptr;
        window.frame.impl()->show(true);
        window.manager.editContext().queueChange({-1, 0}, nullptr);
        QV::QGL::Form* form = nullptr;
        for (int32_t i = 0; i < 20 && !(form = shownRow(*multi)); ++i)
            pump(window, 2);
        return form;
    }

    // Slot 0 a bank of three programs with its table open.
    static void makeOpenBank(BEngine& engine)
    {
        for (int32_t p = 0; p < 3; ++p) {
            BProgram* program = engine.rack().createInstrument(p);
            ASSERT_NE(program, nullptr);
            program->name = BString(("Program " + std::to_string(p + 1)).c_str());
        }
        engine.rack().slot(0)->setKind(BProgramContainer::kBank);
        engine.rack().slot(0)->tableOpen = true;
    }
    // The window's first row, the bank, and its program table.
    void openBankTable(RackWindow& window, InstContainer*& bank, InstTableSubForm*& table)
    {
        bank = dynamic_cast<InstContainer*>(firstRowForm(window));
        ASSERT_NE(bank, nullptr);
        auto* host = dynamic_cast<InstTableSubFormControl*>(bank->QV::QGL::Form::findControl(InstHeaderBase::kProgramTable));
        ASSERT_NE(host, nullptr);
        table = host->table();
        ASSERT_NE(table, nullptr);
    }

    // Draws the window and runs it for that many ticks.
    void pump(RackWindow& window, int32_t ticks)
    {
        window.frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, ticks);
    }

    // The rack's multi bar; null when there is none.
    static MultiControlsNonEditForm* multiBar(RackWindow& window)
    {
        auto* rack = dynamic_cast<RackContainerForm*>(window.manager.rack());
        Multi* multi = rack ? dynamic_cast<Multi*>(rack->multi()) : nullptr;
        return multi ? multi->headerBar() : nullptr;
    }

    // Two multis, "Alpha" and "Beta", saved side by side in `folder`, each
    // with one instrument; "Beta" stays in the rack.
    static void saveAlphaAndBeta(BEngine& engine, const std::filesystem::path& folder)
    {
        engine.rack().outputs.applyEmptyMultiLayout();
        for (const std::string name : {"Alpha", "Beta"}) {
            if (engine.rack().program(0))
                engine.rack().removeInstrument(0);
            BProgram* program = engine.rack().createInstrument(0);
            ASSERT_NE(program, nullptr);
            program->name = BString((name + " tone").c_str());
            engine.setMultiName(name.c_str());
            ASSERT_EQ(engine.savePatchFile(-1, diskPath((folder / (name + ".zqm")).string()), BPath(), 0, false, -1,
                                           false, false, nullptr),
                      0);
        }
    }
    // The shown multi bar of the window, its name field drawn: the pixels
    // of the field's text right of the quick-load switch count them.
    struct ShownMultiBar {
        MultiControlsNonEditForm* bar = nullptr;
        QV::QGL::TextEditControl* name = nullptr;
        std::string id;
        QV::GP::Rect field;
        QV::GP::Rect quickLoad;
        uint32_t ground = 0;
    };
    void showMultiBar(RackWindow& window, ShownMultiBar& shown)
    {
        ASSERT_NE(firstRowForm(window), nullptr);
        shown.bar = multiBar(window);
        ASSERT_NE(shown.bar, nullptr);
        shown.name = dynamic_cast<QV::QGL::TextEditControl*>(shown.bar->findControl(MultiControlsNonEditForm::kName));
        ASSERT_NE(shown.name, nullptr);
        pump(window, 4);
        shown.id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
        shown.field = shown.bar->toWindow(shown.name->rect());
        shown.quickLoad = shown.bar->toWindow(shown.bar->findControl(MultiControlsNonEditForm::kQuickLoad)->rect());
        shown.ground = uint32_t(
            std::stoul(screenPixel(shown.id, {shown.field.right - 4, (shown.field.top + shown.field.bottom) / 2})));
    }
    int32_t textPixels(const ShownMultiBar& shown)
    {
        const QV::GP::Rect& f = shown.field;
        return 60 * f.height() - pixelsOf(shown.id, shown.ground, shown.quickLoad.right + 1, f.top, 60, f.height());
    }
    // The xdotool command that clicks the bar's control `id` on the screen.
    static std::string clickOn(RackWindow& window, const ShownMultiBar& shown, int32_t id)
    {
        const QV::GP::Rect at = shown.bar->toWindow(shown.bar->findControl(id)->rect());
        const QV::UIA::Point origin = window.frame.clientToScreen({0, 0});
        return "xdotool mousemove " + std::to_string(origin.x + (at.left + at.right) / 2) + " " +
               std::to_string(origin.y + (at.top + at.bottom) / 2) + " click 1";
    }

private:
    static QV::QGL::Form* shownRow(Multi& multi)
    {
        InstList* list = multi.list(0);
        InstHeaderBaseSFC* row = list ? list->header(0) : nullptr;
        return row ? dynamic_cast<QV::QGL::Form*>(row->embeddedForm()) : nullptr;
    }
};

TEST_F(X11MainWindowTest, F3AndF4ShowTheKeyboardAndMasterSectionsInTheRack)
{
    apptest::installProgramUiClasses();
    gPreferences.z2PMiniView = false;
    ZantrelFormManager manager({}, makeProgramPanels);
    manager.keyboardVisible = false;
    manager.masterVisible = false;
    manager.quickloadVisible = false;
    manager.outputsVisible = false;
    QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
    openMainWindow(manager, frame);
    ASSERT_FALSE(HasFatalFailure());
    auto* rack = dynamic_cast<RackContainerForm*>(manager.rack());
    ASSERT_NE(rack, nullptr);
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, [&] { return insideRack(manager); }, kProgramRackColour));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    // Where no section shows, the rack keeps its background.
    const uint32_t background = kStandInRackColour & 0xFFFFFFu;

    const auto key = [&](int32_t word) {
        QV::UIA::KeyEventData event{word, -1, true};
        manager.header()->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&event));
        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    };
    key(kF3);
    key(kF4);
    ASSERT_TRUE(manager.keyboardVisible);
    ASSERT_TRUE(manager.masterVisible);
    const QV::QGL::SubFormControl* keyboard = rack->section(RackContainerForm::kKeyboardId);
    const QV::QGL::SubFormControl* master = rack->section(RackContainerForm::kMasterId);
    ASSERT_TRUE(keyboard->isVisible());
    ASSERT_TRUE(master->isVisible());
    const QV::GP::Rect k = rack->toWindow(keyboard->rect());
    const QV::GP::Rect m = rack->toWindow(master->rect());
    const QV::GP::Rect r = rack->toWindow(QV::GP::Rect{0, 0, rack->width(), rack->height()});
    // The keyboard at the rack's bottom with its own height, the master at
    // its top with its own, both the rack's width.
    EXPECT_EQ(k, (QV::GP::Rect{r.left, r.bottom - 74, r.right, r.bottom}));
    EXPECT_EQ(m, (QV::GP::Rect{r.left, r.top, r.right, r.top + 55}));
    // The info bar's colour just below the rack: the rack ends where the
    // window's layout says.
    EXPECT_NE(screenPixel(id, {r.left + 5, r.bottom + 1}), std::to_string(background) + "\n");
    const struct {
        const char* className;
        const QV::QGL::SubFormControl* host;
        QV::GP::Rect rect;
    } sections[] = {{"KeyboardModuleSubFormControl", keyboard, k}, {"MasterModuleSubFormControl", master, m}};
    for (const auto& s : sections) {
        const int32_t area = s.rect.width() * s.rect.height();
        const int32_t plain = pixelsOf(id, background, s.rect.left, s.rect.top, s.rect.width(), s.rect.height());
        if (!QV::QGL::hasControlFactory(s.className)) {
            EXPECT_EQ(plain, area) << s.className << " is an empty section";
            continue;
        }
        EXPECT_LT(plain, area) << s.className << " draws its panel";
        // The panel's own background, from its form resource, just inside
        // its top-left corner.
        const QV::QGL::Form* panel = s.host->embeddedForm();
        ASSERT_NE(panel, nullptr) << s.className;
        EXPECT_EQ(panel->width(), s.rect.width()) << s.className;
        if (panel->backgroundMode() == QV::QGL::Form::kBackgroundColour)
            EXPECT_EQ(screenPixel(id, {s.rect.left + 1, s.rect.top + 1}),
                      std::to_string(panel->backgroundColour() & 0xFFFFFFu) + "\n")
                << s.className;
    }
    // The multi view between them shows the page list's dark background
    // (the rack's own while the multi view's class is not registered).
    const uint32_t between = QV::QGL::hasControlFactory("MultiSubFormControl") ? InstList::kBackgroundColour & 0xFFFFFFu
                                                                               : background;
    EXPECT_EQ(screenPixel(id, {r.left + r.width() / 2, (m.bottom + k.top) / 2}), std::to_string(between) + "\n");
    keepScreenshot(id, "main_window_rack.png");
}

} // namespace

// A bank in the rack of the real main window: a click (xdotool) on its
// header's ">" and a program change that the engine takes (as from MIDI)
// each move the header to the new program: its number and name, and the
// highlight in its program table, read back with xwd
// (build/artefacts/main_window_bank_program.png).
TEST_F(X11RackHeaderTest, TheBankHeaderFollowsItsCurrentProgram)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    auto engine = std::make_unique<BEngine>();
    ASSERT_NO_FATAL_FAILURE(makeOpenBank(*engine));
    RackWindow window(*engine);
    auto& frame = window.frame;
    InstContainer* bank = nullptr;
    InstTableSubForm* table = nullptr;
    ASSERT_NO_FATAL_FAILURE(openBankTable(window, bank, table));
    const auto number = [&] {
        auto* label = dynamic_cast<QV::QGL::LabelControl*>(bank->QV::QGL::Form::findControl(InstHeaderBase::kProgramNumberLabel));
        return label ? label->text() : std::string("no label");
    };
    const auto name = [&] {
        auto* edit = dynamic_cast<QV::QGL::TextEditControl*>(bank->QV::QGL::Form::findControl(InstHeaderBase::kNameEdit));
        return edit ? edit->text() : std::string("no name field");
    };
    // A point inside a program's cell, in the window.
    const auto inCell = [&](int32_t cell) {
        const QV::QGL::Control* c = table->QV::QGL::Form::findControl(InstTableSubForm::kCellIds[cell]);
        const QV::GP::Rect r = c ? table->toWindow(c->rect()) : QV::GP::Rect{};
        return QV::UIA::Point{r.right - 4, (r.top + r.bottom) / 2};
    };
    pump(window, 4);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    ASSERT_EQ(number(), "001");
    ASSERT_EQ(name(), "Program 1");
    const std::string current = screenPixel(id, inCell(0));
    const std::string plain = screenPixel(id, inCell(1));
    ASSERT_NE(current, plain) << "the current program's cell stands out";

    const QV::QGL::Control* next = bank->QV::QGL::Form::findControl(InstHeaderBase::kNextSwitch);
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(next->isVisible());
    const QV::GP::Rect n = bank->toWindow(next->rect());
    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(origin.x + (n.left + n.right) / 2) + " " +
                  std::to_string(origin.y + (n.top + n.bottom) / 2) + " click 1")
                  .exitCode,
              0);
    pump(window, 6);
    EXPECT_EQ(engine->slotCurrentProgram(0), 1);
    EXPECT_EQ(number(), "002") << "after >";
    EXPECT_EQ(name(), "Program 2");
    EXPECT_EQ(screenPixel(id, inCell(1)), current);
    EXPECT_EQ(screenPixel(id, inCell(0)), plain);

    // A program change the engine takes moves the header on its next ticks.
    ASSERT_TRUE(engine->setBankCurrentProgram(0, 2));
    pump(window, 6);
    EXPECT_EQ(number(), "003") << "after a program change";
    EXPECT_EQ(name(), "Program 3");
    EXPECT_EQ(screenPixel(id, inCell(2)), current);
    EXPECT_EQ(screenPixel(id, inCell(1)), plain);
    keepScreenshot(id, "main_window_bank_program.png");
    engine->setFormManager(nullptr);
}

// Delete in the real main window (xdotool) after a click on a program of
// the bank's table removes that program, the bank's current one; Delete
// with no bank header selected removes nothing
// (build/artefacts/main_window_bank_delete.png).
TEST_F(X11RackHeaderTest, DeleteRemovesTheCurrentProgramOfTheBankClickedLast)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    auto engine = std::make_unique<BEngine>();
    ASSERT_NO_FATAL_FAILURE(makeOpenBank(*engine));
    RackWindow window(*engine);
    auto& frame = window.frame;
    InstContainer* bank = nullptr;
    InstTableSubForm* table = nullptr;
    ASSERT_NO_FATAL_FAILURE(openBankTable(window, bank, table));
    const QV::QGL::Control* third = table->QV::QGL::Form::findControl(InstTableSubForm::kCellIds[2]);
    ASSERT_NE(third, nullptr);
    const QV::GP::Rect cell = table->toWindow(third->rect());
    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    pump(window, 4);
    bank->setSelected(false);
    ASSERT_EQ(run("xdotool key Delete").exitCode, 0);
    pump(window, 6);
    EXPECT_NE(engine->rack().program(0), nullptr) << "no bank header is selected";

    ASSERT_EQ(run("xdotool mousemove " + std::to_string(origin.x + (cell.left + cell.right) / 2) + " " +
                  std::to_string(origin.y + (cell.top + cell.bottom) / 2) + " click 1")
                  .exitCode,
              0);
    pump(window, 6);
    ASSERT_EQ(engine->slotCurrentProgram(0), 2);
    ASSERT_TRUE(bank->isSelected());
    ASSERT_EQ(run("xdotool key Delete").exitCode, 0);
    pump(window, 6);
    EXPECT_EQ(engine->rack().program(2), nullptr) << "Delete removed the current program";
    EXPECT_NE(engine->rack().program(0), nullptr);
    EXPECT_NE(engine->rack().program(1), nullptr);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const auto* text = dynamic_cast<const QV::QGL::LabelControl*>(third);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "003 - ") << "its cell shows the number alone";
    keepScreenshot(id, "main_window_bank_delete.png");
    engine->setFormManager(nullptr);
}

// The pointer crossing the bank's program table in the real main window
// (xdotool): the cell under it lights up, and once it has gone on to the
// header above, the cell draws plain again instead of staying lit
// (build/artefacts/main_window_bank_hover.png).
TEST_F(X11RackHeaderTest, ACellOfTheProgramTableStopsShowingTheHoverWhenThePointerLeavesTheTable)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    auto engine = std::make_unique<BEngine>();
    ASSERT_NO_FATAL_FAILURE(makeOpenBank(*engine));
    RackWindow window(*engine);
    auto& frame = window.frame;
    InstContainer* bank = nullptr;
    InstTableSubForm* table = nullptr;
    ASSERT_NO_FATAL_FAILURE(openBankTable(window, bank, table));
    const QV::QGL::Control* second = table->QV::QGL::Form::findControl(InstTableSubForm::kCellIds[1]);
    const QV::QGL::Control* label = bank->QV::QGL::Form::findControl(InstHeaderBase::kProgramNumberLabel);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(label, nullptr);
    const QV::GP::Rect cell = table->toWindow(second->rect());
    const QV::GP::Rect above = bank->toWindow(label->rect());
    const QV::UIA::Point inCell{cell.right - 4, (cell.top + cell.bottom) / 2};
    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    const auto moveTo = [&](int32_t x, int32_t y) {
        ASSERT_EQ(run("xdotool mousemove " + std::to_string(origin.x + x) + " " + std::to_string(origin.y + y)).exitCode,
                  0);
        pump(window, 6);
    };
    pump(window, 4);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const std::string plain = screenPixel(id, inCell);

    moveTo(inCell.x - 20, inCell.y);
    ASSERT_EQ(table->hoveredCell(), 1);
    ASSERT_NE(screenPixel(id, inCell), plain) << "the cell under the pointer lights up";
    moveTo((above.left + above.right) / 2, (above.top + above.bottom) / 2);
    EXPECT_EQ(table->hoveredCell(), -1);
    EXPECT_EQ(screenPixel(id, inCell), plain) << "no cell is under the pointer any more";
    keepScreenshot(id, "main_window_bank_hover.png");
    engine->setFormManager(nullptr);
}

// An instrument's output menu in the rack of the real main window: picking
// "Create separate Master Output Channel" (xdotool) makes a strip named
// after the instrument and the header's output button shows that strip,
// not the entry's button text (build/artefacts/main_window_new_output.png).
TEST_F(X11RackHeaderTest, ANewOutputChannelFromTheHeadersMenuShowsOnItsButton)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    auto engine = std::make_unique<BEngine>();
    engine->rack().outputs.applyEmptyMultiLayout();
    BProgram* piano = engine->rack().createInstrument(0);
    ASSERT_NE(piano, nullptr);
    piano->name = "Grand Piano";
    engine->setSlotOutput(0, 0);
    RackWindow window(*engine);
    auto& frame = window.frame;
    auto* row = dynamic_cast<InstHeaderForm*>(firstRowForm(window));
    InstHeaderBig* header = row ? row->header() : nullptr;
    ASSERT_NE(header, nullptr);
    auto* output = dynamic_cast<ButtonMenuControlWrapper*>(header->QV::QGL::Form::findControl(InstHeaderBase::kOutputMenu));
    ASSERT_NE(output, nullptr);
    // The button's caption, without the padding its texts carry.
    const auto caption = [&] {
        std::string text = output->text();
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    };
    pump(window, 4);
    ASSERT_EQ(caption(), "st. 1");
    const auto usedStrips = [&] {
        int32_t n = 0;
        for (const auto& s : engine->rack().outputs.strips)
            n += s.numChannels > 0 ? 1 : 0;
        return n;
    };
    const int32_t stripsBefore = usedStrips();

    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    const QV::GP::Rect at = header->toWindow(output->rect());
    EasyPopupMenuControl& menu = output->menuControl();
    run("xdotool mousemove " + std::to_string(origin.x + (at.left + at.right) / 2) + " " +
        std::to_string(origin.y + (at.top + at.bottom) / 2) + " click 1");
    uia_test::pumpUntil(*session.application, backend, [&] { return menu.isOpen() && menu.levelWindow(0); });
    ASSERT_TRUE(menu.isOpen());
    const QV::QGL::DETAIL::StandardMenuControl& top = *menu.levels()[0];
    ASSERT_GE(top.rowCount(), 3);
    ASSERT_EQ(top.entry(0)->label.rfind("Create separate Master Output Channel", 0), 0u) << top.entry(0)->label;
    const QV::QGL::MenuPoint topAt = top.position();
    constexpr int32_t kRow = QV::QGL::DETAIL::StandardMenuControl::kRowHeight;
    run("xdotool mousemove " + std::to_string(topAt.x + top.width() / 2) + " " +
        std::to_string(topAt.y + top.rowTop(0) + kRow / 2) + " click 1");
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] { return !menu.isOpen(); }))
        << "the menu closes";
    pump(window, 6);
    const int32_t strip = engine->rack().slot(0)->outputStrip;
    ASSERT_EQ(usedStrips(), stripsBefore + 1);
    EXPECT_EQ(std::string(engine->rack().outputs.strips[strip].name.text()), "Grand Piano");
    EXPECT_EQ(caption(), "Grand Piano") << "the button names the instrument's new output";
    keepScreenshot(std::to_string(backend.nativeWindow(frame.getHandle())), "main_window_new_output.png");
    engine->setFormManager(nullptr);
}

// A bank in the rack of the real main window: "Create separate Master
// Output Channel" chosen with clicks (xdotool) in its header's Output menu
// makes a strip named after the program the header shows (not the bank's
// first), and the button draws that name where it drew no text before
// (build/artefacts/main_window_bank_new_output.png).
TEST_F(X11RackHeaderTest, ANewOutputChannelFromABankHeaderIsNamedAfterItsProgram)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    auto engine = std::make_unique<BEngine>();
    engine->rack().outputs.applyEmptyMultiLayout();
    ASSERT_NO_FATAL_FAILURE(makeOpenBank(*engine));
    ASSERT_TRUE(engine->setBankCurrentProgram(0, 1));
    engine->setSlotOutput(0, 0);
    RackWindow window(*engine);
    auto& frame = window.frame;
    InstContainer* bank = nullptr;
    InstTableSubForm* table = nullptr;
    ASSERT_NO_FATAL_FAILURE(openBankTable(window, bank, table));
    auto* output = dynamic_cast<ButtonMenuControlWrapper*>(bank->QV::QGL::Form::findControl(InstHeaderBase::kOutputMenu));
    ASSERT_NE(output, nullptr);
    pump(window, 4);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const QV::GP::Rect at = bank->toWindow(output->rect());
    // Past the end of "st. 1" and within "Program 2": the button's own
    // colour, as its right end shows it, before the name is drawn there.
    const uint32_t plain = uint32_t(std::stoul(screenPixel(id, {at.right - 3, (at.top + at.bottom) / 2})));
    const auto plainInTextArea = [&] {
        return pixelsOf(id, plain, at.left + 30, at.top + 2, 30, at.bottom - at.top - 4);
    };
    const int32_t before = plainInTextArea();
    ASSERT_GT(before, 0);

    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    EasyPopupMenuControl& menu = output->menuControl();
    run("xdotool mousemove " + std::to_string(origin.x + (at.left + at.right) / 2) + " " +
        std::to_string(origin.y + (at.top + at.bottom) / 2) + " click 1");
    uia_test::pumpUntil(*session.application, backend, [&] { return menu.isOpen() && menu.levelWindow(0); });
    ASSERT_TRUE(menu.isOpen());
    const QV::QGL::DETAIL::StandardMenuControl& top = *menu.levels()[0];
    ASSERT_EQ(top.entry(0)->label.rfind("Create separate Master Output Channel", 0), 0u) << top.entry(0)->label;
    const QV::QGL::MenuPoint topAt = top.position();
    constexpr int32_t kRow = QV::QGL::DETAIL::StandardMenuControl::kRowHeight;
    run("xdotool mousemove " + std::to_string(topAt.x + top.width() / 2) + " " +
        std::to_string(topAt.y + top.rowTop(0) + kRow / 2) + " click 1");
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] { return !menu.isOpen(); }))
        << "the menu closes";
    pump(window, 6);
    const int32_t strip = engine->rack().slot(0)->outputStrip;
    ASSERT_GT(strip, 0);
    EXPECT_EQ(std::string(engine->rack().outputs.strips[strip].name.text()), "Program 2");
    EXPECT_LT(plainInTextArea(), before) << "the button draws the new output's name";
    keepScreenshot(id, "main_window_bank_new_output.png");
    engine->setFormManager(nullptr);
}

// An instrument listening on all channels in the rack of the real main
// window: its header's MIDI menu, opened by a click (xdotool), ticks "omni"
// (build/artefacts/main_window_midi_menu.png).
TEST_F(X11RackHeaderTest, TheHeadersMidiMenuOpensWithTheSlotsChannelTicked)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    auto engine = std::make_unique<BEngine>();
    engine->rack().outputs.applyEmptyMultiLayout();
    ASSERT_NE(engine->rack().createInstrument(0), nullptr);
    engine->setSlotMidiChannel(0, 0);
    RackWindow window(*engine);
    auto& frame = window.frame;
    auto* row = dynamic_cast<InstHeaderForm*>(firstRowForm(window));
    InstHeaderBig* header = row ? row->header() : nullptr;
    ASSERT_NE(header, nullptr);
    auto* midi = dynamic_cast<ButtonMenuControlWrapper*>(header->QV::QGL::Form::findControl(InstHeaderBase::kMidiMenu));
    ASSERT_NE(midi, nullptr);
    pump(window, 4);
    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    const QV::GP::Rect at = header->toWindow(midi->rect());
    EasyPopupMenuControl& menu = midi->menuControl();
    run("xdotool mousemove " + std::to_string(origin.x + (at.left + at.right) / 2) + " " +
        std::to_string(origin.y + (at.top + at.bottom) / 2) + " click 1");
    uia_test::pumpUntil(*session.application, backend, [&] { return menu.isOpen() && menu.levelWindow(0); });
    ASSERT_TRUE(menu.isOpen());
    const QV::QGL::DETAIL::StandardMenuControl& top = *menu.levels()[0];
    ASSERT_GE(top.rowCount(), 5);
    const QV::QGL::DETAIL::MenuEntry* omni = top.entry(0);
    ASSERT_NE(omni, nullptr);
    EXPECT_EQ(omni->label.rfind("omni", 0), 0u) << omni->label;
    const auto* box = omni->kind() == QV::QGL::DETAIL::MenuEntry::kCheckbox
                          ? static_cast<const QV::QGL::DETAIL::CheckboxMenuEntry*>(omni)
                          : nullptr;
    EXPECT_TRUE(box && box->checked) << "the slot's channel is ticked";
    // The tick: pixels off the menu's ground left of the label.
    QV::QGL::DETAIL::MenuLevelWindow* level = menu.levelWindow(0);
    ASSERT_NE(level, nullptr);
    level->update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    const uint32_t ground = level->backBuffer().at(2, 2) & 0xFFFFFF;
    const std::string levelId = std::to_string(backend.nativeWindow(level->getHandle()));
    constexpr int32_t kRow = QV::QGL::DETAIL::StandardMenuControl::kRowHeight;
    EXPECT_GT(16 * kRow - pixelsOf(levelId, ground, 2, top.rowTop(0), 16, kRow), 10);
    const auto png = qgl_test::artefactFolder() / "main_window_midi_menu.png";
    std::filesystem::remove(png);
    run("xwd -silent -root | convert xwd:- png:'" + png.string() + "'");
    EXPECT_TRUE(std::filesystem::exists(png));
    menu.close();
}

// "Reset multi" from the main window's File menu, answered Yes: the rack's
// multi bar names the emptied rack "Empty Multi", not after the multi it
// held (build/artefacts/main_window_reset_multi.png).
TEST_F(X11RackHeaderTest, ResetMultiFromTheFileMenuNamesTheEmptiedRack)
{
    auto engine = std::make_unique<BEngine>();
    engine->rack().outputs.applyEmptyMultiLayout();
    ASSERT_NE(engine->rack().createInstrument(0), nullptr);
    engine->setMultiName("Trio");
    RackWindow window(*engine);
    auto& frame = window.frame;
    ASSERT_NE(firstRowForm(window), nullptr);
    MultiControlsNonEditForm* bar = multiBar(window);
    ASSERT_NE(bar, nullptr);
    auto* name = dynamic_cast<QV::QGL::TextEditControl*>(bar->findControl(MultiControlsNonEditForm::kName));
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(name->text(), "Trio");

    auto* header = dynamic_cast<Header*>(window.manager.header());
    HeaderControls* strip = header ? header->controls() : nullptr;
    ASSERT_NE(strip, nullptr);
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::ScopedMessageBoxPresenter scoped(presenter);
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::yes));
    strip->buildMainMenu();
    const EasyPopupMenuControl& menu = strip->fileMenu()->menuControl();
    QV::QGL::MenuPath reset;
    for (int32_t i = 0; i < menu.childCount({}); ++i)
        if (menu.entryAt({i})->label == "Reset multi")
            reset = {i};
    ASSERT_FALSE(reset.empty());
    strip->runMenuPick(reset);
    pump(window, 6);
    EXPECT_EQ(engine->rack().slot(0)->kind(), BProgramContainer::kEmpty);
    EXPECT_EQ(name->text(), "Empty Multi");
    keepScreenshot(std::to_string(backend.nativeWindow(frame.getHandle())), "main_window_reset_multi.png");
}

// Two multis saved side by side in one folder, the second in the rack of
// the real main window: a click (xdotool) on the multi bar's "<" loads the
// first, whose name the bar then shows
// (build/artefacts/main_window_previous_multi.png), and ">" the second again.
TEST_F(X11RackHeaderTest, TheMultiBarsArrowsLoadTheMultisBeforeAndAfterInTheFolder)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    const zt::TempDir temp;
    auto engine = std::make_unique<BEngine>();
    ASSERT_NO_FATAL_FAILURE(saveAlphaAndBeta(*engine, temp.path()));
    RackWindow window(*engine);
    ShownMultiBar shown;
    ASSERT_NO_FATAL_FAILURE(showMultiBar(window, shown));
    ASSERT_EQ(shown.name->text(), "Beta");
    const int32_t before = textPixels(shown);
    ASSERT_GT(before, 10) << "\"Beta\" is drawn";
    ASSERT_EQ(run(clickOn(window, shown, MultiControlsNonEditForm::kPreviousMulti)).exitCode, 0);
    pump(window, 8);
    ASSERT_NE(engine->rack().program(0), nullptr);
    EXPECT_EQ(std::string(engine->rack().program(0)->name.text()), "Alpha tone");
    EXPECT_EQ(shown.name->text(), "Alpha");
    EXPECT_NE(textPixels(shown), before) << "the bar shows the loaded multi's name";
    keepScreenshot(shown.id, "main_window_previous_multi.png");
    // The loaded multi lives in that folder: ">" brings the second back.
    ASSERT_EQ(run(clickOn(window, shown, MultiControlsNonEditForm::kNextMulti)).exitCode, 0);
    pump(window, 8);
    EXPECT_EQ(shown.name->text(), "Beta");
    EXPECT_EQ(textPixels(shown), before) << "the bar shows the second multi's name again";
}

// A multi saved under a name with letters beyond ASCII: the real main
// window's multi bar shows that name drawn, not an empty field
// (build/artefacts/main_window_multi_name_beyond_ascii.png).
TEST_F(X11RackHeaderTest, TheMultiBarShowsANameWithLettersBeyondAsciiAfterTheSave)
{
    const zt::TempDir temp;
    auto engine = std::make_unique<BEngine>();
    engine->rack().outputs.applyEmptyMultiLayout();
    ASSERT_NE(engine->rack().createInstrument(0), nullptr);
    engine->setMultiName("Trio");
    RackWindow window(*engine);
    ShownMultiBar shown;
    ASSERT_NO_FATAL_FAILURE(showMultiBar(window, shown));
    ASSERT_EQ(shown.name->text(), "Trio");

    const std::string name = "S\u00e4tze \u20ac Lieder";
    ASSERT_EQ(engine->savePatchFile(-1, diskPath((temp.path() / (name + ".zqm")).string()), BPath(), 0, false, -1,
                                    false, false, nullptr),
              0);
    window.manager.editContext().queueChange({-1, 0}, nullptr);
    pump(window, 6);
    EXPECT_EQ(shown.name->text(), name);
    EXPECT_GT(textPixels(shown), 10) << "the name is drawn";
    keepScreenshot(shown.id, "main_window_multi_name_beyond_ascii.png");
}

// The multi bar's "<" with an instrument edited since it was loaded: the
// next multi would throw the edit away, so the bar asks first. No keeps the
// rack and the name the bar shows; Yes loads the neighbour
// (build/artefacts/main_window_adjacent_multi_asked.png).
TEST_F(X11RackHeaderTest, TheMultiBarsArrowsAskBeforeUnsavedEditsAreLost)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    const zt::TempDir temp;
    auto engine = std::make_unique<BEngine>();
    ASSERT_NO_FATAL_FAILURE(saveAlphaAndBeta(*engine, temp.path()));
    engine->setInstrumentChanged(0, true, true);
    RackWindow window(*engine);
    ShownMultiBar shown;
    ASSERT_NO_FATAL_FAILURE(showMultiBar(window, shown));
    ASSERT_EQ(shown.name->text(), "Beta");
    const int32_t beta = textPixels(shown);
    ASSERT_GT(beta, 10) << "\"Beta\" is drawn";
    const std::string click = clickOn(window, shown, MultiControlsNonEditForm::kPreviousMulti);
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::ScopedMessageBoxPresenter scoped(presenter);

    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::no));
    ASSERT_EQ(run(click).exitCode, 0);
    pump(window, 8);
    ASSERT_EQ(presenter->shown().size(), 1u) << "the bar asks";
    EXPECT_EQ(presenter->shown()[0].text, "Really replace? (changes will be lost)");
    ASSERT_NE(engine->rack().program(0), nullptr);
    EXPECT_EQ(std::string(engine->rack().program(0)->name.text()), "Beta tone") << "No keeps the edited rack";
    EXPECT_TRUE(engine->isAnyInstrumentModified(-1));
    EXPECT_EQ(shown.name->text(), "Beta");
    EXPECT_EQ(textPixels(shown), beta) << "the bar still shows the multi it holds";
    keepScreenshot(shown.id, "main_window_adjacent_multi_asked.png");

    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::yes));
    ASSERT_EQ(run(click).exitCode, 0);
    pump(window, 8);
    EXPECT_EQ(presenter->shown().size(), 2u);
    ASSERT_NE(engine->rack().program(0), nullptr);
    EXPECT_EQ(std::string(engine->rack().program(0)->name.text()), "Alpha tone");
    EXPECT_EQ(shown.name->text(), "Alpha");
    EXPECT_NE(textPixels(shown), beta) << "the bar shows the loaded multi's name";
}

// An instrument with a wallpaper in the rack of the real main window: its
// large header turns transparent and the picture shows behind the header's
// controls, not the frame's black backdrop
// (build/artefacts/main_window_header_wallpaper.png).
TEST_F(X11RackHeaderTest, AnInstrumentsWallpaperShowsBehindItsLargeHeader)
{
    constexpr uint32_t kWallpaper = 0xC03020;
    const zt::TempDir temp;
    const std::filesystem::path png = temp / "wallpaper.png";
    ASSERT_EQ(zt::runCommand("convert -size 640x80 xc:'#C03020' PNG24:'" + png.string() + "'").exitCode, 0);
    // The program's start makes the picture cache; it goes after the rack,
    // also when an assertion ends the test early.
    createPictureCache();
    struct CacheBack {
        ~CacheBack() { deletePictureCache(); }
    } cacheBack;
    auto engine = std::make_unique<BEngine>();
    engine->rack().outputs.applyEmptyMultiLayout();
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    program->editor.wallpaperFile = posixPath(png.string());
    RackWindow window(*engine);
    auto& frame = window.frame;
    auto* row = dynamic_cast<InstHeaderForm*>(firstRowForm(window));
    ASSERT_NE(row, nullptr);
    pump(window, 6);
    ASSERT_TRUE(row->header() && row->header()->hasPicture()) << "the rack gave the header its picture";
    const QV::GP::Rect r = row->toWindow(QV::GP::Rect{0, 0, row->width(), row->height()});
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    // Left of the name field, and under the memory figure: no control
    // there, only the picture.
    EXPECT_EQ(screenPixel(id, {r.left + 20, r.top + 30}), std::to_string(kWallpaper) + "\n");
    EXPECT_EQ(screenPixel(id, {r.left + 230, r.top + 62}), std::to_string(kWallpaper) + "\n");
    keepScreenshot(id, "main_window_header_wallpaper.png");
}

// A new, empty bank below an instrument in the rack of the real main
// window, both at the same volume and with the pan in the middle: the bank
// header's faders stand where the instrument's do, read back with xwd at
// points along each fader (build/artefacts/main_window_empty_bank.png).
TEST_F(X11RackHeaderTest, AnEmptyBanksFadersShowItsVolumeAndPan)
{
    auto engine = std::make_unique<BEngine>();
    engine->rack().outputs.applyEmptyMultiLayout();
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(engine->newBank(), 1);
    BProgramContainer& bank = *engine->rack().slot(1);
    ASSERT_EQ(engine->rack().program(BProgramContainer::kPrograms), nullptr) << "the bank holds no program";
    bank.volume = program->volume;
    bank.pan = program->pan = 0.0f;
    RackWindow window(*engine);
    auto& frame = window.frame;
    auto* row = dynamic_cast<InstHeaderForm*>(firstRowForm(window));
    ASSERT_NE(row, nullptr);
    auto* rack = dynamic_cast<RackContainerForm*>(window.manager.rack());
    Multi* multi = rack ? dynamic_cast<Multi*>(rack->multi()) : nullptr;
    InstHeaderBaseSFC* bankRow = multi && multi->list(0) ? multi->list(0)->header(1) : nullptr;
    ASSERT_NE(bankRow, nullptr);
    auto* container = dynamic_cast<InstContainer*>(bankRow->embeddedForm());
    ASSERT_NE(container, nullptr);
    pump(window, 6);
    InstHeaderBig* header = row->header();
    ASSERT_NE(header, nullptr);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    for (const int32_t fader : {InstHeaderBase::kVolumeFader, InstHeaderBase::kPanFader}) {
        const QV::QGL::Control* mine = container->QV::QGL::Form::findControl(fader);
        const QV::QGL::Control* theirs = header->QV::QGL::Form::findControl(fader);
        ASSERT_TRUE(mine && theirs);
        const QV::GP::Rect b = container->toWindow(mine->rect());
        const QV::GP::Rect i = header->toWindow(theirs->rect());
        ASSERT_EQ(b.width(), i.width());
        for (const int32_t x : {3, b.width() / 4, b.width() / 2, b.width() * 3 / 4, b.width() - 4})
            EXPECT_EQ(screenPixel(id, {b.left + x, (b.top + b.bottom) / 2}),
                      screenPixel(id, {i.left + x, (i.top + i.bottom) / 2}))
                << "fader " << fader << " at " << x;
    }
    keepScreenshot(id, "main_window_empty_bank.png");
    engine->setFormManager(nullptr);
}

// A script of an instrument in the rack of the real main window sets its
// wallpaper to a picture of the instrument's resources: the header shows it
// in place of the stored one on the next ticks. The user then clears the
// wallpaper in the instrument options: the header shows no picture, not the
// script's (build/artefacts/main_window_script_wallpaper.png).
TEST_F(X11RackHeaderTest, AScriptsWallpaperShowsUntilTheOptionsChangeTheWallpaper)
{
    constexpr uint32_t kStored = 0x2040C0;
    constexpr uint32_t kScripts = 0xC03020;
    const zt::TempDir temp;
    std::filesystem::create_directories(temp / "Resources" / "pictures");
    for (const auto& [file, colour] : {std::pair{temp / "stored.png", "#2040C0"},
                                       std::pair{temp / "Resources" / "pictures" / "stage.png", "#C03020"}})
        ASSERT_EQ(zt::runCommand(std::string("convert -size 640x80 xc:'") + colour + "' PNG24:'" + file.string() + "'")
                      .exitCode,
                  0);
    const std::filesystem::path instrument = temp / "Organ.zqi";
    { std::ofstream(instrument) << "x"; }
    createPictureCache();
    struct CacheBack {
        ~CacheBack() { deletePictureCache(); }
    } cacheBack;
    auto engine = std::make_unique<BEngine>();
    engine->rack().outputs.applyEmptyMultiLayout();
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    program->path = posixPath(instrument.string());
    program->editor.wallpaperFile = posixPath((temp / "stored.png").string());
    RackWindow window(*engine);
    auto& frame = window.frame;
    auto* row = dynamic_cast<InstHeaderForm*>(firstRowForm(window));
    ASSERT_NE(row, nullptr);
    pump(window, 6);
    const QV::GP::Rect r = row->toWindow(QV::GP::Rect{0, 0, row->width(), row->height()});
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    // Left of the name field: no control there, only the picture.
    const QV::UIA::Point bare{r.left + 20, r.top + 30};
    ASSERT_EQ(screenPixel(id, bare), std::to_string(kStored) + "\n") << "the stored wallpaper first";

    setInstrumentWallpaperFromScript(*engine, 0, "stage");
    ASSERT_FALSE(program->currentWallpaperFile.isEmpty()) << "the script found its picture";
    pump(window, 6);
    EXPECT_EQ(screenPixel(id, bare), std::to_string(kScripts) + "\n") << "the script's picture";
    keepScreenshot(id, "main_window_script_wallpaper.png");

    // The instrument page's clear button, clicked.
    gPreferences.tabIdxInstProperties = 0;
    apptest::OptionDialogScript<InstPropertiesDialogForm> script;
    script.then([](OptionDialog&, InstPropertiesDialogForm&) {});
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        auto* page = dynamic_cast<InstPropertyPageInst*>(form.page());
        ASSERT_NE(page, nullptr);
        const QV::QGL::Control* clear = page->findControl(InstPropertyPageInst::kClearWallpaperId);
        ASSERT_NE(clear, nullptr);
        const QV::GP::Rect c = page->toWindow(clear->rect());
        const int32_t x = (c.left + c.right) / 2;
        const int32_t y = (c.top + c.bottom) / 2;
        for (const int32_t action : {QV::UIA::kMousePress, QV::UIA::kMouseRelease}) {
            auto click = qgl_test::button(x, y, action);
            dialog.formManager().handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&click));
        }
    });
    script.then([](OptionDialog&, InstPropertiesDialogForm& form) { form.finish(0); });
    openInstrumentOptions(window.manager, *engine, 0);
    EXPECT_TRUE(script.done());
    ASSERT_TRUE(program->editor.wallpaperFile.isEmpty()) << "the clear button cleared the wallpaper";
    pump(window, 6);
    EXPECT_FALSE(row->header() && row->header()->hasPicture()) << "no picture once the wallpaper is cleared";
    EXPECT_NE(screenPixel(id, bare), std::to_string(kScripts) + "\n");
    engine->setFormManager(nullptr);
}

// An instrument with its sample in memory in the rack of the real main
// window: the header's first purge lamp is lit; after "Purge all samples"
// the third one is and the first is not, read back with xwd
// (build/artefacts/main_window_purge_lamps.png).
TEST_F(X11RackHeaderTest, ThePurgeLampsShowWhetherTheSamplesAreInMemory)
{
    auto engine = std::make_unique<BEngine>();
    engine->rack().outputs.applyEmptyMultiLayout();
    std::string error;
    ASSERT_NE(zt::buildInstrument(*engine, toneRecipe("Lamps"), 0, error), nullptr) << error;
    RackWindow window(*engine);
    auto& frame = window.frame;
    auto* row = dynamic_cast<InstHeaderForm*>(firstRowForm(window));
    ASSERT_NE(row, nullptr);
    InstHeaderBig* header = row->header();
    ASSERT_NE(header, nullptr);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const auto lamp = [&](int32_t lampId, bool middle = false) {
        const QV::QGL::Control* c = header->QV::QGL::Form::findControl(lampId);
        const QV::GP::Rect r = c ? header->toWindow(c->rect()) : QV::GP::Rect{};
        return middle ? screenPixel(id, {(r.left + r.right) / 2, (r.top + r.bottom) / 2})
                      : screenPixel(id, {r.left + 1, r.top + 1});
    };
    pump(window, 12);
    const std::string off = lamp(InstHeaderBase::kSecondPurgeLamp);
    EXPECT_NE(lamp(InstHeaderBase::kFirstPurgeLamp), off) << "every sample in memory";
    EXPECT_EQ(lamp(InstHeaderBase::kThirdPurgeLamp), off);
    const std::string lit = lamp(InstHeaderBase::kFirstPurgeLamp, true);

    engine->purgeSamples(0, false, 4);
    pump(window, 12);
    EXPECT_EQ(lamp(InstHeaderBase::kFirstPurgeLamp), off) << "after the purge";
    EXPECT_NE(lamp(InstHeaderBase::kThirdPurgeLamp), off) << "every sample purged";
    // The third lamp stands beside the faders, whole, as the first does.
    EXPECT_EQ(lamp(InstHeaderBase::kThirdPurgeLamp, true), lit) << "the third lamp is not under the pan fader";
    keepScreenshot(id, "main_window_purge_lamps.png");
    engine->setFormManager(nullptr);
}
