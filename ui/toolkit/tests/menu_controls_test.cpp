// Menu controls (the entry tree by paths, opening and closing levels, picks
// and their notices, the resource part) and the progress dialog base (a
// job's steps shown, cancel ending the job).
#include "control_bytes_support.h"
#include "toolkit_window_support.h"

#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/progress_dialog.h"
#include "ui/toolkit/font_manager.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/tree_control.h"
#include "ui/toolkit/value_edit_control.h"

#include "ui/window/picture.h"
#include "ui/window/timer_job.h"
#include "ui/window/window_events.h"

namespace {

using namespace QV::QGL;
using DETAIL::CheckboxMenuEntry;
using DETAIL::CommonMenuEntry;
using DETAIL::MenuEntry;
using DETAIL::SeparatorMenuEntry;
using DETAIL::SubMenuMenuEntry;

// Keeps the paths the menu tells (the records live only during the notice).
class PathRecorder : public ControlListener {
public:
    bool onControlEvent(int32_t, int32_t code, intptr_t data) override
    {
        codes.push_back(code);
        paths.push_back(*reinterpret_cast<const MenuPath*>(data));
        return true;
    }
    std::vector<int32_t> codes;
    std::vector<MenuPath> paths;
};

class MenuControlsTest : public qgl_test::ToolkitWindowTest {
protected:
    void SetUp() override
    {
        ToolkitWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        manager.setFlags(FormManager::kOpenAddedForms);
        manager.setResourceManager(&resources);
        form = qgl_test::makeForm(0, 0, 400, 300);
        ASSERT_TRUE(manager.addForm(*form, -1, true));
        menu = static_cast<PopupMenuControl*>(form->addControl(std::make_unique<PopupMenuControl>()));
        menu->setRect({0, 0, 10, 10});
        menu->addListener(&heard);
        // 0 "Open", 1 "Recent" > (0 "One", 1 "Two"), 2 separator, 3 [x] "Snap"
        menu->addMenuEntry({}, std::make_unique<CommonMenuEntry>("Open", 10));
        menu->addMenuEntry({}, std::make_unique<SubMenuMenuEntry>("Recent", 11));
        menu->addMenuEntry({1}, std::make_unique<CommonMenuEntry>("One", 20));
        menu->addMenuEntry({1}, std::make_unique<CommonMenuEntry>("Two", 21));
        menu->addMenuEntry({}, std::make_unique<SeparatorMenuEntry>());
        menu->addMenuEntry({}, std::make_unique<CheckboxMenuEntry>("Snap", 12, true));
    }
    void TearDown() override
    {
        manager.removeForm(*form, true);
        form.reset();
        ToolkitWindowTest::TearDown();
    }

    FormManager manager;
    std::unique_ptr<qgl_test::RecordingForm> form;
    PopupMenuControl* menu = nullptr;
    PathRecorder heard;
};

TEST_F(MenuControlsTest, EntriesLiveAtPaths)
{
    EXPECT_EQ(menu->childCount({}), 4);
    EXPECT_EQ(menu->childCount({1}), 2);
    EXPECT_EQ(menu->childCount({7}), 0);
    const struct {
        MenuPath path;
        int32_t kind; // 0: none
        const char* label;
    } cases[] = {
        {{0}, MenuEntry::kCommon, "Open"},   {{1}, MenuEntry::kSubMenu, "Recent"},
        {{1, 1}, MenuEntry::kCommon, "Two"}, {{2}, MenuEntry::kSeparator, ""},
        {{3}, MenuEntry::kCheckbox, "Snap"}, {{1, 2}, 0, ""},
        {{4}, 0, ""},                        {{-1}, 0, ""},
        {{}, 0, ""},
    };
    for (const auto& c : cases) {
        const MenuEntry* e = menu->entryAtPath(c.path);
        EXPECT_EQ(e ? e->kind() : 0, c.kind) << c.path.size();
        if (e) {
            EXPECT_EQ(e->label, c.label);
        }
    }
    EXPECT_EQ(menu->entryAt({1, 0})->id(), 20);
    EXPECT_EQ(menu->addMenuEntry({9}, std::make_unique<CommonMenuEntry>("Lost", 1)), nullptr);
    EXPECT_NE(menu->addMenuEntry({1}, std::make_unique<CommonMenuEntry>("Three", 22)), nullptr);
    EXPECT_EQ(menu->childCount({1}), 3);
    EXPECT_TRUE(menu->removeMenuEntry({1, 0}));
    EXPECT_EQ(menu->entryAt({1, 0})->label, "Two");
    EXPECT_FALSE(menu->removeMenuEntry({1, 5}));
    EXPECT_FALSE(menu->removeMenuEntry({}));
    // A word entry's user data is its pointer; an id entry has none.
    int target = 0;
    auto word = std::make_unique<CommonMenuEntry>();
    word->setWord(reinterpret_cast<uintptr_t>(&target));
    menu->addMenuEntry({}, std::move(word));
    EXPECT_EQ(menu->userDataAt({4}), &target);
    EXPECT_EQ(menu->userDataAt({0}), nullptr);
    menu->clearMenuTree();
    EXPECT_TRUE(menu->isEmpty());
    EXPECT_FALSE(menu->popupAt({100, 100}));
}

TEST_F(MenuControlsTest, OpeningCapturesTheMouseAndPicksTellThePath)
{
    ASSERT_TRUE(menu->popupAt({104, 54}));
    EXPECT_TRUE(menu->hasCapture());
    ASSERT_EQ(menu->levels().size(), 1u);
    const DETAIL::StandardMenuControl& top = *menu->levels()[0];
    EXPECT_EQ(top.position(), (MenuPoint{100, 50}));
    // Hovering the sub-menu opens its level at the row, moved by (-10, -10).
    menu->hover(0, 1);
    ASSERT_EQ(menu->levels().size(), 2u);
    const DETAIL::StandardMenuControl& sub = *menu->levels()[1];
    EXPECT_EQ(sub.path(), (MenuPath{1}));
    EXPECT_EQ(sub.position(), (MenuPoint{100 + top.width() - 10, 50 + top.rowTop(1) - 10}));
    // Hovering another row closes it: 100102 with its path.
    menu->hover(0, 0);
    EXPECT_EQ(menu->levels().size(), 1u);
    ASSERT_EQ(heard.codes, (std::vector<int32_t>{kMenuLevelClosedEvent}));
    EXPECT_EQ(heard.paths.back(), (MenuPath{1}));
    // A separator or a sub-menu is no pick; "Two" is, by the mouse over
    // the form (its window coordinates are the screen's here).
    EXPECT_FALSE(menu->pick(0, 2));
    EXPECT_FALSE(menu->pick(0, 1));
    menu->hover(0, 1);
    heard.codes.clear();
    heard.paths.clear();
    const DETAIL::StandardMenuControl& open = *menu->levels()[1];
    const int32_t x = open.position().x + 20;
    const int32_t y = open.position().y + open.rowTop(1) + 5;
    QV::UIA::MouseEventData move{x, y, 0};
    form->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
    QV::UIA::MouseButtonEventData release{x, y, 0, 1, QV::UIA::kMouseRelease};
    form->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    EXPECT_FALSE(menu->isOpen());
    EXPECT_FALSE(menu->hasCapture());
    // Both levels closed (deepest first), then the pick.
    EXPECT_EQ(heard.codes, (std::vector<int32_t>{kMenuLevelClosedEvent, kMenuLevelClosedEvent, kValueChangedEvent}));
    EXPECT_EQ(heard.paths.back(), (MenuPath{1, 1}));
    // A checkbox pick flips it; a press outside closes without a pick.
    ASSERT_TRUE(menu->popupAt({104, 54}));
    EXPECT_TRUE(menu->pick(0, 3));
    EXPECT_FALSE(static_cast<CheckboxMenuEntry*>(menu->entryAt({3}))->checked);
    ASSERT_TRUE(menu->popupAt({104, 54}));
    heard.codes.clear();
    QV::UIA::MouseButtonEventData away{5, 290, 0, 1, QV::UIA::kMousePress};
    form->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&away));
    EXPECT_FALSE(menu->isOpen());
    EXPECT_FALSE(menu->hasCapture());
    EXPECT_EQ(heard.codes, (std::vector<int32_t>{kMenuLevelClosedEvent}));
}

TEST_F(MenuControlsTest, AListenerMayEmptyTheTreeOnAPick)
{
    struct Emptier : ControlListener {
        PopupMenuControl* menu;
        bool onControlEvent(int32_t, int32_t code, intptr_t) override
        {
            if (code == kValueChangedEvent)
                menu->clearMenuTree();
            return true;
        }
    } emptier;
    emptier.menu = menu;
    menu->addListener(&emptier);
    ASSERT_TRUE(menu->popupAt({10, 10}));
    menu->hover(0, 1);
    EXPECT_TRUE(menu->pick(1, 0));
    EXPECT_TRUE(menu->isEmpty());
    EXPECT_EQ(heard.paths.back(), (MenuPath{1, 0}));
}

TEST_F(MenuControlsTest, MenuTreeResourceRoundTripsAndBoundsItsCounts)
{
    menu->setPictureIds(353, 448);
    menu->setSubMenuOffset(-4, 2);
    qgl_test::expectResourceRoundTrip(*menu);
    std::vector<uint8_t> bytes = qgl_test::writtenBytes(*menu);
    // The top count made larger than the bytes can hold: nothing is read.
    qgl_test::put32(bytes, qgl_test::partAt(bytes, "PMCB") + 12 + 16, 1000);
    PopupMenuControl copy;
    EXPECT_FALSE(qgl_test::readBytes(copy, bytes));
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(copy.subMenuOffset(), (MenuPoint{-10, -10}));
}

// --- Progress ------------------------------------------------------------------------------

// A job of 100 steps reporting each one.
class CountingJob : public QV::UIA::TimerJob {
public:
    using TimerJob::TimerJob;
    void reportProgress() override
    {
        if (indicator()) {
            indicator()->progressText(std::to_string(done) + " %");
            indicator()->progressFraction(done / 100.0);
        }
    }
    bool step() override
    {
        ++done;
        return done < 100;
    }
    int32_t done = 0;
};

// The indicator records what it was shown.
class RecordingProgressForm : public ProgressFormBase {
public:
    void progressText(const std::string& text) override
    {
        texts.push_back(text);
        ProgressFormBase::progressText(text);
    }
    std::vector<std::string> texts;
};

TEST_F(MenuControlsTest, ProgressShowsEveryStepAndCancelEndsTheJob)
{
    RecordingProgressForm shown;
    CountingJob job(&shown);
    ASSERT_TRUE(job.start());
    while (job.isScheduled())
        job.handleEvent(QV::UIA::kTimerTickEvent, 0);
    // 0 % when scheduled, then before every further step, in order (the
    // layer reports before a step runs).
    std::vector<std::string> distinct;
    for (const std::string& text : shown.texts)
        if (distinct.empty() || distinct.back() != text)
            distinct.push_back(text);
    ASSERT_EQ(distinct.size(), 100u);
    for (int32_t k = 0; k < 100; ++k)
        EXPECT_EQ(distinct[std::size_t(k)], std::to_string(k) + " %");
    EXPECT_EQ(shown.fraction(), 0.99);
    EXPECT_EQ(job.done, 100);
    EXPECT_TRUE(shown.isFinished());

    ProgressDialogBase dialog;
    dialog.setResourceManager(&resources);
    auto owned = std::make_unique<CountingJob>(&dialog.progressForm());
    CountingJob* running = owned.get();
    ASSERT_TRUE(dialog.startJob(std::move(owned)));
    for (int i = 0; i < 30; ++i)
        running->handleEvent(QV::UIA::kTimerTickEvent, 0);
    EXPECT_EQ(dialog.progressForm().text(), "30 %");
    // Cancel, as the button's press tells it: the job goes, its timer too.
    qgl_test::click(dialog.formManager(), 300, 90);
    EXPECT_TRUE(dialog.wasCancelled());
    EXPECT_EQ(dialog.job(), nullptr);
    EXPECT_FALSE(dialog.progressForm().mayContinue());
    EXPECT_TRUE(dialog.progressForm().isFinished());
}

} // namespace

namespace {

using namespace QV::QGL;

// The new controls, an open menu level and the progress form drawn by the
// toolkit and kept as pictures in build/artefacts.
TEST_F(MenuControlsTest, NewControlsMenuLevelAndProgressAreKeptAsScreenshots)
{
    auto shown = qgl_test::makeForm<Form>(0, 0, 420, 220, 0xFF2A2A2Au);
    shown->setResourceManager(&resources);
    auto* edit = static_cast<TextEditControl*>(shown->addControl(std::make_unique<TextEditControl>()));
    edit->setRect({10, 10, 200, 30});
    edit->setFont(1);
    edit->setText("Grand Piano.zqi");
    auto* value = static_cast<ValueEditControl*>(shown->addControl(std::make_unique<ValueEditControl>()));
    value->setRect({10, 40, 100, 60});
    value->setFont(1);
    value->setFormat("%.1f dB");
    value->setValue(-6.5);
    auto* knob = static_cast<SelectorControl*>(shown->addControl(std::make_unique<SelectorControl>()));
    knob->setRect({120, 40, 160, 80});
    knob->setNormalisedValue(0.7);
    auto* slider = static_cast<SelectorControl*>(shown->addControl(std::make_unique<SelectorControl>()));
    slider->setKind(SelectorControl::kSlider);
    slider->setRect({170, 40, 190, 140});
    slider->setNormalisedValue(0.3);
    auto* list = static_cast<ListControl2*>(shown->addControl(std::make_unique<ListControl2>()));
    list->setRect({210, 10, 410, 140});
    list->setColumnCount(2);
    list->setHeaderText(0, "Name", 120);
    list->setHeaderText(1, "Size", 50);
    for (int i = 0; i < 20; ++i) {
        list->addRow();
        list->setCellText(i, 0, "Instrument " + std::to_string(i) + ".zqi");
        list->setCellText(i, 1, std::to_string(100 + i * 13) + " KB");
    }
    auto* tree = static_cast<TreeControl*>(shown->addControl(std::make_unique<TreeControl>()));
    tree->setRect({10, 90, 160, 210});
    shown->open();
    list->setFont(1);
    tree->setFont(1);
    list->selectRow(2, false);
    TreeNode* bank = tree->addNode(nullptr, "Strings");
    tree->addNode(bank, "Violins");
    tree->addNode(bank, "Cellos");
    tree->addNode(nullptr, "Brass");
    tree->setExpanded(bank, true);

    auto keep = [](const std::string& name, const QV::UIA::Picture& picture) {
        const auto png = qgl_test::artefactFolder() / name;
        EXPECT_TRUE(qgl_test::writePng(png, picture.pixels(), picture.width(), picture.height())) << name;
    };
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(420, 220, true));
    shown->draw(picture);
    EXPECT_NE(picture.at(250, 50), picture.at(5, 5)); // the list painted over the form
    keep("toolkit_edit_list_controls.png", picture);

    ASSERT_TRUE(menu->popupAt({4, 4}));
    menu->hover(0, 1);
    ASSERT_EQ(menu->levels().size(), 2u);
    Font* font = resources.fonts().acquire(1, 0);
    for (const auto& level : menu->levels())
        level->fit(font);
    menu->levels()[0]->setHotRow(1);
    const auto& top = *menu->levels()[0];
    const auto& sub = *menu->levels()[1];
    QV::UIA::Picture menuPicture;
    ASSERT_TRUE(menuPicture.resize(sub.position().x + sub.width() + 4, top.height() + 8, true));
    menuPicture.fill(0xFF2A2A2Au);
    for (const auto& level : menu->levels()) {
        menuPicture.setOrigin(level->position().x, level->position().y);
        level->draw(menuPicture);
    }
    menuPicture.setOrigin(0, 0);
    keep("toolkit_menu_level.png", menuPicture);
    menu->close();
    if (font)
        resources.fonts().release(1);

    ProgressFormBase progress;
    progress.setResourceManager(&resources);
    progress.open();
    progress.progressText("Saving 42 of 100 instruments");
    progress.progressFraction(0.42);
    QV::UIA::Picture progressPicture;
    ASSERT_TRUE(progressPicture.resize(progress.width(), progress.height(), true));
    progress.draw(progressPicture);
    EXPECT_EQ(progressPicture.at(20, 50), 0xFF3874D8u); // the filled part of the bar
    keep("toolkit_progress_dialog.png", progressPicture);
    progress.close();
    shown->close();
}

} // namespace
