// The quick-load folders form as the program builds it: its class made by
// name after the program's class registration, loaded from its form
// resource and shown by the main window's form manager on the headless
// window layer, over a tree read from a link folder on disk (so every
// change is checked on disk too), with the program's engine loading what
// the form hands its load handler.
#include "quick_load_test_support.h"

#include "ui/quickload/browser_list_drop_data.h"
#include "ui/quickload/ql_folder_list.h"
#include "ui/quickload/ql_folders_form.h"

#include "app/module.h"
#include "app/program/program_panels.h"
#include "app/program/program_ui_classes.h"
#include "app/tests/app_test_support.h"
#include "app/ui_class_registry.h"
#include "engine/base/gui_calls.h"
#include "engine/model/bank.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/toolkit_settings.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_description.h"

#include "offline_instrument.h"
#include "ui/controls/menu_opening.h"

#include "platform/headless/headless_services.h"
#include "platform/presenter/message_box_presenter.h"
#include "varave/gp/registry.h"

#include <cmath>
#include <optional>

namespace {

using namespace qltest;
using platform::headless::DragInput;
using QL::QLFolderListControl;
using QL::QLFoldersForm;
namespace pw = platform::window;

constexpr int32_t kFormX = 20;
constexpr int32_t kFormY = 300;
constexpr uint32_t kSelectedRow = 0xFF3874D8u;
constexpr uint32_t kFillerColour = 0xFF40A040u;
constexpr uint32_t kFolderIcon = 0xFFDCBE5Au; // frame 6 of picture 219

// A control of another form of the main window that takes browser-list
// drops (internal drags reach only the window they started in) and keeps
// what they carry.
class PathsTarget : public QV::QGL::Control, public QV::UIA::EventTarget {
public:
    static constexpr QV::UIA::Point kInside{650, 350};

    bool handleEvent(int32_t code, intptr_t data) override
    {
        if (!data)
            return false;
        auto& record = *reinterpret_cast<QV::UIA::DragDropData*>(data);
        if (code == QV::UIA::kDragOverEvent) {
            record.acceptDrop(this, pw::DROPEFFECT_COPY);
            return true;
        }
        if (code == QV::UIA::kDropEvent)
            if (const BrowserListDropData* payload = BrowserListDropData::find(record)) {
                kind = int32_t(payload->kind());
                paths = payload->enginePaths();
                for (const BrowserDragPath* p : payload->paths())
                    kinds.push_back(p->fileKind);
            }
        return code == QV::UIA::kDropEvent;
    }
    ~PathsTarget() override { QV::UIA::forgetDropTarget(this); }

    int32_t kind = -1;
    std::vector<BPath> paths;
    std::vector<uint16_t> kinds;
};

// Runs the form's timer on every drag over a column, as the ticks that
// pass while the pointer rests there.
struct OverTicker : QV::QGL::ControlListener {
    std::function<void(int32_t row)> onOver;
    bool onControlEvent(int32_t, int32_t code, intptr_t data) override
    {
        if (code == QV::QGL::kListDragOverEvent && onOver)
            onOver(reinterpret_cast<QV::QGL::ListDragEvent*>(data)->row);
        return false;
    }
};

class QLFoldersFormTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        files.setUp();
        if (HasFatalFailure())
            return;
        zt::startProgramServices();
        gPreferences.addFilesToDB = false;
        gPreferences.loadSamplesInBackground = false;
        registerProgramUiClasses();
        RegisterUiClasses();
        queue.start();
        make();
        frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, manager.get());
        QV::UIA::WindowDescription description;
        description.flags = QV::UIA::WindowDescription::kPositionGiven | QV::UIA::WindowDescription::kSizeGiven;
        description.style |= QV::UIA::WindowDescription::kAcceptsDrops;
        description.right = 959;
        description.bottom = 640;
        ASSERT_TRUE(frame->open(description));
        backend.headlessDragDrop().setWindowRect(frame->getHandle(), {0, 0, 959, 640});
        layOut();
    }
    // A form at (600, 300) whose control takes the drops.
    PathsTarget& addPathsTarget()
    {
        targetForm = qgl_test::makeForm<QV::QGL::Form>(600, 300, 100, 100);
        auto made = std::make_unique<PathsTarget>();
        made->setRect({0, 0, 100, 100});
        auto* target = static_cast<PathsTarget*>(targetForm->addControl(std::move(made)));
        manager->addForm(*targetForm, -1, true);
        manager->setFormPosition(*targetForm, 600, 300);
        return *target;
    }
    void TearDown() override
    {
        if (targetForm && manager)
            manager->removeForm(*targetForm, true);
        targetForm.reset();
        if (form && manager)
            manager->removeForm(*form, true);
        form.reset();
        persistence.reset();
        tree.reset();
        frame.reset();
        if (manager)
            manager->setHostingFrame(nullptr);
        queue.stop();
        files.tearDown();
        FormManagerTest::TearDown();
    }

    fs::path treeDir() const { return files.dir / "ql"; }
    fs::path sounds() const { return files.dir / "sounds"; }
    void linkAt(const std::string& folder, const std::string& file)
    {
        files.touch(sounds() / file);
        files.link(sounds() / file, treeDir() / folder / (file + ".lnk"));
    }
    // Root: A/ (B/ (deep), b1), C/ (empty), D/ (d), E/ (e), Subs/ (S1/, S2/,
    // both empty), then the links alpha, Beta and zeta.
    void layOut()
    {
        linkAt("A/B", "deep.zqi");
        linkAt("A", "b1.zqi");
        fs::create_directories(treeDir() / "C");
        linkAt("D", "d.zqi");
        linkAt("E", "e.zqi");
        fs::create_directories(treeDir() / "Subs/S1");
        fs::create_directories(treeDir() / "Subs/S2");
        for (const char* name : {"alpha.zqi", "Beta.zqi", "zeta.zqi"})
            linkAt("", name);
    }
    void readTree()
    {
        tree = files.instrumentsTree();
        QL::readTree(*tree, folderName(treeDir()), nullptr);
        persistence = std::make_unique<QL::LinkFilePersistence>(folderName(treeDir()), *tree, nullptr);
        tree->setLoaded(true);
    }
    // The form as the program makes it, shown by the main window's manager.
    void makeForm(bool attach = true)
    {
        std::unique_ptr<QV::QGL::Form> made = QV::QGL::createForm(QLFoldersForm::kClassName);
        form.reset(dynamic_cast<QLFoldersForm*>(made.get()));
        ASSERT_NE(form, nullptr);
        made.release();
        form->setResourceManager(manager->resourceManager());
        ASSERT_TRUE(form->loadResource(QLFoldersForm::kFormResource));
        ASSERT_TRUE(manager->addForm(*form, -1, true));
        manager->setFormPosition(*form, kFormX, kFormY);
        ASSERT_TRUE(form->isOpen());
        form->loadHandler = [this](const QV::GP::FileNameColl& names, int32_t slot) {
            loads.push_back({names, slot});
            if (loadInto) {
                std::vector<BPath> paths;
                for (const auto& name : names)
                    paths.push_back(BPath::fromFileName(name));
                loadInto->loadFilesIntoSlot(paths, slot);
            }
        };
        if (attach) {
            if (!tree)
                readTree();
            form->setTree(tree.get());
        }
    }
    QLFolderListControl& col(int32_t i)
    {
        QLFolderListControl* c = form->column(i);
        EXPECT_NE(c, nullptr) << "column " << i;
        return *c;
    }
    std::vector<std::string> names(int32_t i)
    {
        std::vector<std::string> out;
        for (int32_t r = 0; r < col(i).rowCount(); ++r)
            out.push_back(col(i).itemAt(r)->name());
        return out;
    }
    int32_t rowNamed(int32_t i, const std::string& name)
    {
        for (int32_t r = 0; r < col(i).rowCount(); ++r)
            if (col(i).itemAt(r)->name() == name)
                return r;
        ADD_FAILURE() << "no " << name << " in column " << i;
        return -1;
    }
    // A click on a row, as the user selects it.
    void select(int32_t i, const std::string& name)
    {
        col(i).clearSelection(false);
        col(i).selectRow(rowNamed(i, name), true);
    }
    // A point of a row of a column in window coordinates.
    QV::UIA::Point rowPoint(int32_t i, int32_t row)
    {
        const QV::GP::Rect& r = col(i).rect();
        return {kFormX + form->scrollOffset().x + r.left + 40,
                kFormY + r.top + col(i).headerHeight() + row * col(i).rowHeight() + col(i).rowHeight() / 2};
    }
    void mouse(QV::UIA::Point at, int32_t button, int32_t action, int32_t modifiers = 0)
    {
        QV::UIA::MouseButtonEventData record{at.x, at.y, modifiers, button, action};
        manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&record));
    }
    void key(int32_t code)
    {
        QV::UIA::KeyEventData k{code, -1, true};
        manager->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&k));
    }
    void tick()
    {
        clock.advance(40'000);
        form->runTimers(40);
    }
    // The top-level labels of the menu, sub-menus ending in "/", and their
    // ids.
    std::vector<std::string> menuLabels(const QV::QGL::MenuPath& path = {})
    {
        std::vector<std::string> out;
        EasyPopupMenuControl& menu = form->contextMenu();
        for (int32_t i = 0; i < menu.childCount(path); ++i) {
            QV::QGL::MenuPath at = path;
            at.push_back(i);
            const auto* entry = menu.entryAt(at);
            if (entry->kind() == QV::QGL::DETAIL::MenuEntry::kSeparator)
                out.push_back("-");
            else if (entry->kind() == QV::QGL::DETAIL::MenuEntry::kSubMenu)
                out.push_back(entry->label + "/");
            else
                out.push_back(entry->label + " " + std::to_string(entry->id()));
        }
        return out;
    }
    // The press, then the release that opens the menu.
    void rightClick(QV::UIA::Point at)
    {
        form->contextMenu().clearMenuTree();
        mouse(at, QV::UIA::MouseButton::Right, QV::UIA::kMousePress);
        mouse(at, QV::UIA::MouseButton::Right, QV::UIA::kMouseRelease);
        closeMenu(form->contextMenu());
    }
    // Picks an entry by its id, as the open menu tells a pick.
    void pick(int32_t id)
    {
        QV::QGL::MenuPath path;
        ASSERT_TRUE(form->contextMenu().findEntryPath(id, path)) << id;
        form->onControlEvent(QLFoldersForm::kMenuId, QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&path));
    }
    void runQueue() { guiThreadQueue()->queue().runAll(); }
    // Starts a row drag by the mouse: the press, the delay, a move.
    void dragFrom(QV::UIA::Point at, std::vector<DragInput> script)
    {
        backend.headlessDragDrop().script(std::move(script));
        mouse(at, QV::UIA::MouseButton::Left, QV::UIA::kMousePress);
        clock.advance(300'000);
        QV::UIA::MouseEventData move{at.x, at.y + 6, pw::MK_LBUTTON};
        manager->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
        mouse({at.x, at.y + 6}, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
    }
    static DragInput moveTo(QV::UIA::Point at, uint32_t keys = pw::MK_LBUTTON)
    {
        return {DragInput::Kind::Move, {at.x, at.y}, keys};
    }
    static DragInput release() { return {DragInput::Kind::Release, {}, 0}; }
    // A drag from outside onto a row: over, then (when accepted) the drop.
    bool dropFromOutside(const QV::UIA::ClipBoardFormat& format, QV::UIA::Point at)
    {
        auto* object = new QV::UIA::DETAIL::DirectDataObject(format);
        object->addRef();
        QV::UIA::DragDropData drag;
        drag.x = at.x;
        drag.y = at.y;
        drag.dataObject = object;
        drag.offeredEffects = pw::DROPEFFECT_COPY | pw::DROPEFFECT_MOVE;
        manager->handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&drag));
        const bool accepted = drag.acceptingTarget != nullptr;
        if (accepted)
            manager->handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&drag));
        QV::UIA::DragDropData left;
        manager->handleEvent(QV::UIA::kDragLeaveEvent, reinterpret_cast<intptr_t>(&left));
        object->release();
        return accepted;
    }
    uint32_t shownAt(int32_t x, int32_t y)
    {
        frame->handleEvent(QV::QGL::kTimerTickEvent, 0);
        return frame->backBuffer().at(kFormX + x, kFormY + y);
    }

    struct Load {
        QV::GP::FileNameColl files;
        int32_t slot;
    };
    QuickLoadFiles files;
    TestGuiQueue queue;
    std::unique_ptr<QV::QGL::Window<QV::UIA::StandaloneWindow>> frame;
    std::unique_ptr<QL::Tree> tree;
    std::unique_ptr<QL::LinkFilePersistence> persistence;
    std::unique_ptr<QLFoldersForm> form;
    std::unique_ptr<QV::QGL::Form> targetForm;
    std::vector<Load> loads;
    Module* loadInto = nullptr;
};

// --- Columns, keys, paths ----------------------------------------------------------------------

TEST_F(QLFoldersFormTest, TheResourceBuildsTheTemplateAndTheRootOpensInColumnZero)
{
    makeForm(false);
    EXPECT_EQ(form->columnGap(), 1);
    EXPECT_EQ(form->defaultColumnWidth(), 150);
    ASSERT_NE(form->backgroundLabel(), nullptr);
    EXPECT_TRUE(form->backgroundLabel()->isVisible());
    EXPECT_EQ(form->columnCount(), 0);
    // The embedding control as a panel's form names it keeps its form.
    std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(QLFoldersSubFormControl::kClassName);
    auto* host = dynamic_cast<QLFoldersSubFormControl*>(made.get());
    ASSERT_NE(host, nullptr);
    host->setRect({0, 0, 300, 150});
    host->setFormClassName(QLFoldersForm::kClassName);
    host->setFormId(QLFoldersForm::kFormResource);
    auto* panel = qgl_test::makeForm<QV::QGL::Form>(0, 0, 300, 150).release();
    std::unique_ptr<QV::QGL::Form> owned(panel);
    panel->setResourceManager(manager->resourceManager());
    panel->addControl(std::move(made));
    panel->open();
    ASSERT_NE(host->foldersForm(), nullptr);
    EXPECT_EQ(host->foldersForm()->defaultColumnWidth(), 150);
    owned.reset();
    readTree();
    form->setTree(tree.get());
    EXPECT_FALSE(form->backgroundLabel()->isVisible());
    ASSERT_EQ(form->columnCount(), 1);
    EXPECT_EQ(col(0).id(), QLFoldersForm::kFirstColumnId);
    EXPECT_EQ(names(0), (std::vector<std::string>{"A", "C", "D", "E", "Subs", "alpha.zqi", "Beta.zqi", "zeta.zqi"}));
    // Instrument trees: links frame 1, folders 6.
    EXPECT_EQ(col(0).rowIcon(0, 0), 6);
    EXPECT_EQ(col(0).rowIcon(5, 0), 1);
}

TEST_F(QLFoldersFormTest, AFolderStillBeingReadIsCoveredUntilTheTickFindsItRead)
{
    makeForm(false);
    QL::Tree reading(2);
    const QL::NodeRef later = QL::makeFolder("Later");
    reading.root()->markPopulated();
    reading.addItem(reading.root(), later);
    form->setTree(&reading);
    select(0, "Later");
    ASSERT_EQ(form->columnCount(), 2);
    ASSERT_NE(form->loadingLabel(), nullptr);
    ASSERT_NE(form->busyLabel(), nullptr);
    EXPECT_TRUE(form->loadingLabel()->isVisible());
    EXPECT_TRUE(form->busyLabel()->isVisible());
    EXPECT_EQ(form->loadingLabel()->rect().left, col(1).rect().left);
    EXPECT_EQ(form->loadingLabel()->rect().right, col(1).rect().right);
    EXPECT_EQ(col(1).rowCount(), 0);
    // The load thread fills the folder; the next tick shows it.
    reading.addLeaf(later, "late.zqi", QV::GP::FileName("/sounds/late.zqi"));
    later->markPopulated();
    EXPECT_EQ(col(1).rowCount(), 0);
    tick();
    EXPECT_EQ(names(1), std::vector<std::string>{"late.zqi"});
    EXPECT_FALSE(form->loadingLabel()->isVisible());
    EXPECT_FALSE(form->busyLabel()->isVisible());
    form->setTree(nullptr);
}

// An empty quick-load list tells beside its first column how to fill it;
// the hint goes with the first item, and a locked tree or the script file
// selector (no menu) shows none.
TEST_F(QLFoldersFormTest, AnEmptyTreeTellsHowToFillIt)
{
    makeForm(false);
    QL::Tree empty(2);
    empty.root()->markPopulated();
    empty.setLoaded(true);
    form->setTree(&empty);
    tick();
    QV::QGL::LabelControl* filler = form->fillerLabel();
    ASSERT_NE(filler, nullptr);
    const auto brightPixels = [&] {
        frame->handleEvent(QV::QGL::kTimerTickEvent, 0);
        const QV::GP::Rect r = filler->rect();
        int32_t bright = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                if ((frame->backBuffer().at(kFormX + form->scrollOffset().x + x, kFormY + y) & 0xFF) > 0x60)
                    ++bright;
        return bright;
    };
    EXPECT_TRUE(filler->isVisible());
    EXPECT_EQ(filler->text(), "Empty: right-click to add a folder, or drag instruments here.");
    EXPECT_GT(brightPixels(), 0) << "the hint is drawn";
    empty.addItem(empty.root(), QL::makeFolder("Pianos"));
    tick();
    EXPECT_EQ(filler->text(), "");
    EXPECT_EQ(brightPixels(), 0);
    empty.removeItem(empty.root(), empty.root()->children()->front());
    tick();
    EXPECT_EQ(filler->text(), "Empty: right-click to add a folder, or drag instruments here.");
    empty.setLocked(true);
    tick();
    EXPECT_EQ(filler->text(), "") << "a locked tree takes nothing";
    empty.setLocked(false);
    form->contextMenuEnabled = false;
    tick();
    EXPECT_EQ(filler->text(), "") << "the script file selector has no menu";
    form->setTree(nullptr);
}

// The multis and banks lists take only their own files, so their hint
// names those, not instruments.
TEST_F(QLFoldersFormTest, AnEmptyMultiOrBankTreeNamesWhatItTakes)
{
    makeForm(false);
    const struct {
        int32_t kind;
        const char* hint;
    } cases[] = {{0, "Empty: right-click to add a folder, or drag multis here."},
                 {1, "Empty: right-click to add a folder, or drag banks here."}};
    for (const auto& c : cases) {
        QL::Tree empty(c.kind);
        empty.root()->markPopulated();
        empty.setLoaded(true);
        form->setTree(&empty);
        tick();
        ASSERT_NE(form->fillerLabel(), nullptr);
        EXPECT_EQ(form->fillerLabel()->text(), c.hint) << c.kind;
        form->setTree(nullptr);
    }
}

// The hint of an empty tree is written beside its narrow first column: a
// right click on the hint and a drop on it act as they do in the column,
// instead of doing nothing where the hint asks for them.
TEST_F(QLFoldersFormTest, TheEmptyTreesHintTakesTheRightClickAndTheDropItNames)
{
    fs::remove_all(treeDir());
    fs::create_directories(treeDir());
    makeForm();
    tick();
    QV::QGL::LabelControl* filler = form->fillerLabel();
    ASSERT_NE(filler, nullptr);
    ASSERT_FALSE(filler->text().empty()) << "the hint shows";
    const QV::GP::Rect r = filler->rect();
    const QV::UIA::Point onHint{kFormX + form->scrollOffset().x + (r.left + r.right) / 2, kFormY + r.top + 40};
    ASSERT_GT(onHint.x, kFormX + col(0).rect().right) << "right of the column";

    rightClick(onHint);
    EXPECT_EQ(menuLabels(), std::vector<std::string>{"Add new folder 204"});
    pick(QLFoldersForm::kAddFolderCommand);
    ASSERT_TRUE(fs::is_directory(treeDir() / "new folder"));
    runQueue();
    col(0).endEdit(false);
    tree->removeItem(tree->root(), tree->root()->children()->front());
    tick();
    ASSERT_FALSE(filler->text().empty()) << "empty again";

    files.touch(files.dir / "drop/loose.zqi");
    QV::UIA::FileListClipBoardFormat outside;
    outside.files().push_back(QV::GP::FileName((files.dir / "drop/loose.zqi").string()));
    EXPECT_TRUE(dropFromOutside(outside, onHint));
    EXPECT_TRUE(fs::exists(treeDir() / "loose.zqi.lnk"));
    tick();
    EXPECT_EQ(filler->text(), "");

    // With the hint gone, the filler takes neither: the rows show where.
    rightClick(onHint);
    EXPECT_TRUE(menuLabels().empty());
}

TEST_F(QLFoldersFormTest, ColumnsOpenOnceAreReusedAndCloseByTheVisibleEdge)
{
    makeForm();
    select(0, "A");
    ASSERT_EQ(form->columnCount(), 2);
    EXPECT_EQ(names(1), (std::vector<std::string>{"B", "b1.zqi"}));
    select(1, "B");
    ASSERT_EQ(form->columnCount(), 3);
    EXPECT_EQ(names(2), std::vector<std::string>{"deep.zqi"});
    // Another folder of column 0 reuses column 1 and empties column 2.
    select(0, "D");
    ASSERT_EQ(form->columnCount(), 3);
    EXPECT_EQ(names(1), std::vector<std::string>{"d.zqi"});
    EXPECT_EQ(col(2).folder(), nullptr);
    EXPECT_FALSE(col(2).isVisible());
    EXPECT_EQ(form->usedColumns(), 2);
    // A link closes the columns after its own.
    select(0, "A");
    select(1, "B");
    select(1, "b1.zqi");
    EXPECT_EQ(col(2).folder(), nullptr);

    // Without autoColumnWidth every used column is the default + 1 wide,
    // whatever its names; the filler covers the rest of the width after
    // two, and goes when the third passes the right edge (400).
    ASSERT_NE(form->fillerLabel(), nullptr);
    EXPECT_EQ(form->usedColumns(), 2);
    EXPECT_TRUE(form->fillerLabel()->isVisible());
    EXPECT_EQ(form->fillerLabel()->rect().left, col(1).rect().right + 1);
    EXPECT_EQ(form->fillerLabel()->rect().right, 400);
    select(1, "B");
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(col(i).width(), 151) << i;
    EXPECT_GT(col(2).rect().right, 400);
    EXPECT_FALSE(form->fillerLabel()->isVisible());

    // A narrower form: the third column starts past the right edge, the
    // filler goes; deselecting in column 0 empties the visible column and
    // removes the one beyond the edge.
    manager->resizeForm(*form, 300, 200);
    EXPECT_GE(col(2).rect().left, form->visibleRight());
    EXPECT_FALSE(form->fillerLabel()->isVisible());
    col(0).clearSelection(true);
    EXPECT_EQ(form->columnCount(), 2);
    EXPECT_EQ(col(1).folder(), nullptr);
    EXPECT_EQ(form->usedColumns(), 1);
}

// Columns as wide as their names (as the main window's panel has them)
// leave room in the view for the next column: a name longer than that is
// cut short, and a click on a row of that column, or the folder it opens,
// leaves the names in view instead of gliding them out on the left.
TEST_F(QLFoldersFormTest, AColumnAsWideAsItsNamesLeavesRoomForTheNextInTheView)
{
    const std::string longName(120, 'W');
    linkAt(longName, "w.zqi");
    makeForm(false);
    form->autoColumnWidth = true;
    readTree();
    form->setTree(tree.get());
    const int32_t view = form->clientRect().width();
    ASSERT_EQ(view, 400);
    ASSERT_GT(col(0).preferredWidth, view);
    EXPECT_LE(col(0).rect().left + col(0).width(), view);

    select(0, "alpha.zqi");
    for (int32_t i = 0; i < 20; ++i)
        tick();
    EXPECT_EQ(form->scrollOffset().x, 0);
    EXPECT_LE(col(0).rect().right, form->visibleRight());

    // The long folder opens beside it, both in view.
    select(0, longName);
    for (int32_t i = 0; i < 20; ++i)
        tick();
    ASSERT_EQ(names(1), std::vector<std::string>{"w.zqi"});
    EXPECT_EQ(form->scrollOffset().x, 0);
    EXPECT_LE(col(1).rect().right, form->visibleRight());
}

TEST_F(QLFoldersFormTest, SelectPathOpensAlongNamesAndAnswersWhetherAllWereFound)
{
    makeForm();
    EXPECT_FALSE(form->selectPath(""));
    EXPECT_FALSE(form->selectPath("/"));
    EXPECT_EQ(form->columnCount(), 1);
    EXPECT_EQ(col(0).currentRow(), -1);

    EXPECT_TRUE(form->selectPath("A\\B"));
    EXPECT_EQ(col(0).currentRow(), rowNamed(0, "A"));
    EXPECT_EQ(col(1).selectedRows(), std::vector<int32_t>{rowNamed(1, "B")});
    EXPECT_EQ(names(2), std::vector<std::string>{"deep.zqi"});
    EXPECT_EQ(form->selectionPath(), (std::vector<int32_t>{0, 0}));

    EXPECT_FALSE(form->selectPath("D/X"));
    EXPECT_EQ(col(0).currentRow(), rowNamed(0, "D"));
    EXPECT_EQ(names(1), std::vector<std::string>{"d.zqi"});
}

TEST_F(QLFoldersFormTest, KeysGoToTheFocusedColumnWithoutModifierBits)
{
    makeForm();
    form->setFocusControl(&col(0));
    select(0, "C");
    ASSERT_EQ(form->columnCount(), 2);
    // Right on an empty folder's row does nothing.
    key(QV::UIA::KeyCode::Right);
    EXPECT_TRUE(col(0).isFocused());
    EXPECT_EQ(col(1).currentRow(), -1);
    // Down (with Shift held) moves the selection to the next folder.
    key(QV::UIA::KeyCode::Down | QV::UIA::KeyCode::ModShift);
    EXPECT_EQ(col(0).currentRow(), rowNamed(0, "D"));
    EXPECT_EQ(names(1), std::vector<std::string>{"d.zqi"});
    key(QV::UIA::KeyCode::Right);
    EXPECT_TRUE(col(1).isFocused());
    EXPECT_EQ(col(1).selectedRows(), std::vector<int32_t>{0});
    // Enter loads the focused column's links, keypad Enter the same.
    key(0x800005);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].slot, -1);
    EXPECT_EQ(loads[0].files.at(0).fullPath(), (sounds() / "d.zqi").string());
    // Left clears the column and hands the focus back.
    key(QV::UIA::KeyCode::Left);
    EXPECT_TRUE(col(0).isFocused());
    EXPECT_TRUE(col(1).selectedRows().empty());
}

TEST_F(QLFoldersFormTest, LoadAdjacentStepsOverFoldersAndWraps)
{
    makeForm();
    select(0, "zeta.zqi");
    form->loadAdjacent(false);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].files.at(0).getBaseName(), "alpha");
    EXPECT_EQ(loads[0].slot, 0);
    EXPECT_EQ(col(0).currentRow(), rowNamed(0, "alpha.zqi"));
    form->loadAdjacent(true);
    EXPECT_EQ(loads.back().files.at(0).getBaseName(), "zeta");
    // A folder of sub-folders only loads nothing.
    ASSERT_TRUE(form->selectPath("Subs/S1"));
    const std::size_t before = loads.size();
    form->loadAdjacent(false);
    EXPECT_EQ(loads.size(), before);
}

TEST_F(QLFoldersFormTest, DetachingSavesTheCurrentRowsAndReattachingRebuildsFromTheRoot)
{
    makeForm();
    select(0, "Subs"); // row 4
    select(1, "S1");   // row 0; column 2 shows S1 without a current row
    ASSERT_EQ(form->columnCount(), 3);
    form->setTree(tree.get());
    EXPECT_EQ(form->columnCount(), 1);
    EXPECT_EQ(col(0).currentRow(), -1);
    if (!zt::haveProgram("sqlite3"))
        GTEST_SKIP() << "sqlite3 reads the stored value";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    const std::string hive = std::string(config) + "/Quorvane/registry-user.sqlite";
    const std::string stored =
        zt::runCommand("sqlite3 '" + hive + "' \"SELECT hex(data) FROM entries WHERE fold='quickloadsel2'\"").output;
    // The registry's strings are UTF-16 (little-endian), ended by a NUL.
    std::string expected;
    for (const char ch : std::string("1 3 4 0 -1 ")) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "%02X00", unsigned(ch));
        expected += unit;
    }
    EXPECT_TRUE(stored == expected + "\n" || stored == expected + "0000\n") << stored;
}

// --- The folder list ------------------------------------------------------------------------------

TEST_F(QLFoldersFormTest, AColumnShowsAFolderOnlyOnceItIsPopulated)
{
    makeForm();
    const QL::NodeRef unread = QL::makeFolder("later");
    col(0).setFolder(tree.get(), unread);
    EXPECT_EQ(col(0).rowCount(), 0);
    EXPECT_EQ(col(0).preferredWidth, QLFolderListControl::kUnpopulatedWidth);
    col(0).setFolder(tree.get(), tree->root());
    EXPECT_EQ(col(0).rowCount(), 8);
    EXPECT_GT(col(0).preferredWidth, QLFolderListControl::kUnpopulatedWidth);
    // Kind 3 draws no icons.
    QL::Tree script(3);
    col(0).setFolder(&script, script.root());
    EXPECT_EQ(col(0).linkIconFrame(), -1);
    EXPECT_EQ(col(0).folderIconFrame(), -1);
}

TEST_F(QLFoldersFormTest, TypeAheadSelectsTheFirstNameNotBelowTheKey)
{
    for (const char* name : {"!intro.zqi", "alpha.zqi", "Beta.zqi", "zeta.zqi"})
        linkAt("Letters", name);
    makeForm();
    select(0, "Letters");
    ASSERT_EQ(names(1), (std::vector<std::string>{"!intro.zqi", "alpha.zqi", "Beta.zqi", "zeta.zqi"}));
    form->setFocusControl(&col(1));
    const struct {
        int32_t key;
        const char* selected;
    } cases[] = {
        {'M', "zeta.zqi"},  // alpha and Beta are below M
        {'0', "alpha.zqi"}, // "!" (0x21) is below 0x30
        {'B', "Beta.zqi"},
        {'Z', "zeta.zqi"},
    };
    for (const auto& c : cases) {
        key(c.key | QV::UIA::KeyCode::ModShift);
        EXPECT_EQ(col(1).selectedRows(), std::vector<int32_t>{rowNamed(1, c.selected)}) << char(c.key);
    }
    // Past every name: the last row.
    select(0, "A");
    form->setFocusControl(&col(1));
    key('Z');
    EXPECT_EQ(col(1).selectedRows(), std::vector<int32_t>{col(1).rowCount() - 1});
}

TEST_F(QLFoldersFormTest, RenamingInPlaceKeepsNamesTheTreeRefusesAndSelections)
{
    makeForm();
    const auto beginOn = [&](const std::string& name) {
        const int32_t row = rowNamed(0, name);
        return col(0).beginEdit(row, QLFolderListControl::kNameColumn);
    };
    // Links and locked trees cannot be edited.
    EXPECT_FALSE(beginOn("alpha.zqi"));
    tree->setLocked(true);
    EXPECT_FALSE(beginOn("C"));
    tree->setLocked(false);

    const auto type = [&](const std::string& text, int32_t end) {
        QV::QGL::TextEditControl* edit = col(0).editControl();
        ASSERT_NE(edit, nullptr);
        edit->setSelection(0, edit->editText().size());
        for (const char ch : text) {
            const char one[2] = {ch, 0};
            manager->handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(one));
        }
        key(end);
    };
    // Onto a sibling's name: nothing changes; Escape: nothing changes.
    ASSERT_TRUE(beginOn("C"));
    type("A", QV::UIA::KeyCode::Enter);
    EXPECT_EQ(names(0).at(1), "C");
    ASSERT_TRUE(beginOn("C"));
    type("Q", QV::UIA::KeyCode::Esc);
    EXPECT_EQ(names(0).at(1), "C");
    EXPECT_TRUE(fs::is_directory(treeDir() / "C"));
    // Typing past the cell's right edge keeps the caret in view: the text
    // is shown from a later character; with the caret at the start, from
    // the first.
    ASSERT_TRUE(beginOn("D"));
    auto* edit = dynamic_cast<QL::QLTextEditControl*>(col(0).editControl());
    ASSERT_NE(edit, nullptr);
    edit->setTextString("a folder name far too long for the width of its cell");
    QV::UIA::Picture canvas;
    ASSERT_TRUE(canvas.resize(form->width(), form->height(), false));
    edit->setSelection(edit->editText().size(), edit->editText().size());
    edit->draw(canvas);
    EXPECT_GT(edit->visibleStart(), 0u);
    edit->setSelection(0, 0);
    edit->draw(canvas);
    EXPECT_EQ(edit->visibleStart(), 0u);
    col(0).endEdit(false);
    // The edited row removed meanwhile: the edit ends without a commit.
    ASSERT_TRUE(beginOn("E"));
    col(0).editControl()->setTextString("Gone");
    tree->removeItem(tree->root(), col(0).itemAt(rowNamed(0, "E")));
    EXPECT_FALSE(col(0).isEditing());
    EXPECT_EQ(names(0), (std::vector<std::string>{"A", "C", "D", "Subs", "alpha.zqi", "Beta.zqi", "zeta.zqi"}));

    // A rename moves the row, which stays current and selected, as does
    // the other row selected before.
    col(0).clearSelection(false);
    col(0).selectRow(rowNamed(0, "A"), false);
    col(0).selectRow(rowNamed(0, "C"), false);
    ASSERT_TRUE(beginOn("C"));
    type("Zz", QV::UIA::KeyCode::Enter);
    EXPECT_EQ(names(0), (std::vector<std::string>{"A", "D", "Subs", "Zz", "alpha.zqi", "Beta.zqi", "zeta.zqi"}));
    EXPECT_EQ(col(0).currentRow(), 3);
    EXPECT_EQ(col(0).selectedRows(), (std::vector<int32_t>{0, 3}));
    EXPECT_TRUE(fs::is_directory(treeDir() / "Zz"));
    EXPECT_FALSE(fs::exists(treeDir() / "C"));

    // Typing stops at the longest name a directory can have, so the name
    // shown is the one its directory takes and the next start reads.
    const std::string longest(255, 'x');
    ASSERT_TRUE(beginOn("Zz"));
    type(std::string(300, 'x'), QV::UIA::KeyCode::Enter);
    EXPECT_EQ(names(0), (std::vector<std::string>{"A", "D", "Subs", longest, "alpha.zqi", "Beta.zqi", "zeta.zqi"}));
    EXPECT_TRUE(fs::is_directory(treeDir() / longest));
    EXPECT_FALSE(fs::exists(treeDir() / "Zz"));
}

// --- Context menu and commands ----------------------------------------------------------------

TEST_F(QLFoldersFormTest, TheMenuOffersWhatTheClickAndTheTreeAllow)
{
    makeForm();
    // Below the rows: only "Add new folder".
    rightClick(rowPoint(0, 9));
    EXPECT_EQ(menuLabels(), std::vector<std::string>{"Add new folder 204"});

    // Two selected links, no slot provider.
    col(0).clearSelection(false);
    col(0).selectRow(rowNamed(0, "alpha.zqi"), false);
    col(0).selectRow(rowNamed(0, "zeta.zqi"), false);
    rightClick(rowPoint(0, rowNamed(0, "zeta.zqi")));
    EXPECT_EQ(menuLabels(), (std::vector<std::string>{"Load 202", "Delete from Quick Load 201", "-",
                                                      "Add new folder 204"}));
    pick(QLFoldersForm::kDeleteCommand);
    EXPECT_FALSE(fs::exists(treeDir() / "alpha.zqi.lnk"));
    EXPECT_FALSE(fs::exists(treeDir() / "zeta.zqi.lnk"));
    EXPECT_TRUE(fs::exists(treeDir() / "Beta.zqi.lnk"));

    // One link with slots 0 and 5 named.
    form->slotNameProvider = [](int32_t slot, std::string& name) {
        name = slot == 0 ? "Piano" : "Organ";
        return slot == 0 || slot == 5;
    };
    select(0, "Beta.zqi");
    rightClick(rowPoint(0, rowNamed(0, "Beta.zqi")));
    EXPECT_EQ(menuLabels(), (std::vector<std::string>{"Load into slot/", "Load 202", "Delete from Quick Load 201", "-",
                                                      "Add new folder 204"}));
    EXPECT_EQ(menuLabels({0}), (std::vector<std::string>{"1 - Piano 300", "6 - Organ 305"}));
    pick(305);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].slot, 5);

    // A folder of one selection gets "Rename folder".
    select(0, "C");
    rightClick(rowPoint(0, rowNamed(0, "C")));
    EXPECT_EQ(menuLabels(), (std::vector<std::string>{"Delete from Quick Load 201", "-", "Rename folder 203",
                                                      "Add new folder 204"}));

    // A locked tree: a link offers only the loads, a folder nothing.
    tree->setLocked(true);
    select(0, "Beta.zqi");
    rightClick(rowPoint(0, rowNamed(0, "Beta.zqi")));
    EXPECT_EQ(menuLabels(), (std::vector<std::string>{"Load into slot/", "Load 202"}));
    rightClick(rowPoint(0, rowNamed(0, "C")));
    EXPECT_TRUE(menuLabels().empty());
    EXPECT_FALSE(form->contextMenu().isOpen());
    tree->setLocked(false);

    // A tree still loading shows "Loading..." alone.
    tree->resetLoaded();
    rightClick(rowPoint(0, 9));
    EXPECT_EQ(menuLabels(), std::vector<std::string>{"Loading... 205"});
    pick(QLFoldersForm::kLoadingEntry);
    tree->setLoaded(true);
}

TEST_F(QLFoldersFormTest, AddNewFolderPicksAFreeNameAndOpensItsNameLater)
{
    fs::create_directories(treeDir() / "new folder");
    fs::create_directories(treeDir() / "new folder (1)");
    makeForm();
    rightClick(rowPoint(0, 9));
    pick(QLFoldersForm::kAddFolderCommand);
    EXPECT_TRUE(fs::is_directory(treeDir() / "new folder (2)"));
    EXPECT_FALSE(col(0).isEditing());
    runQueue();
    ASSERT_TRUE(col(0).isEditing());
    EXPECT_EQ(col(0).itemAt(col(0).editedCell().row)->name(), "new folder (2)");
    col(0).endEdit(false);

    // A rename posted for a column that has gone does nothing.
    select(0, "A");
    select(1, "B");
    rightClick(rowPoint(1, rowNamed(1, "B")));
    pick(QLFoldersForm::kRenameCommand);
    form->setTree(tree.get());
    runQueue();
    for (int32_t i = 0; i < form->columnCount(); ++i)
        EXPECT_FALSE(col(i).isEditing());
}

// The program's text edits keep the caret where the entry starts
// (toolkit setting 0); the new folder's name opens selected all the same,
// and what the user types replaces it.
TEST_F(QLFoldersFormTest, TheNameTypedIntoANewFolderReplacesNewFolder)
{
    const uint8_t saved = QV::QGL::toolkitSettings().newTextEditByte;
    QV::QGL::toolkitSettings().newTextEditByte = 0;
    makeForm();
    rightClick(rowPoint(0, 9));
    pick(QLFoldersForm::kAddFolderCommand);
    runQueue();
    ASSERT_TRUE(col(0).isEditing());
    for (const char ch : std::string("Pianos")) {
        const char one[2] = {ch, 0};
        manager->handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(one));
    }
    key(QV::UIA::KeyCode::Enter);
    EXPECT_TRUE(fs::is_directory(treeDir() / "Pianos"));
    EXPECT_FALSE(fs::exists(treeDir() / "new folder"));
    EXPECT_FALSE(fs::exists(treeDir() / "new folderPianos"));
    QV::QGL::toolkitSettings().newTextEditByte = saved;
}

// --- Drag and drop ----------------------------------------------------------------------------------

TEST_F(QLFoldersFormTest, ALinkDraggedOntoAFolderMovesAndWithControlCopies)
{
    makeForm();
    // Move zeta into D: resting over D opens it, the drop goes into its
    // column; the link file moves, and D's column shows zeta selected.
    OverTicker ticker;
    ticker.onOver = [&](int32_t) {
        for (int32_t i = 0; i < QLFoldersForm::kHoverTicks; ++i)
            tick();
    };
    col(0).addListener(&ticker);
    select(0, "zeta.zqi");
    const QV::UIA::Point intoColumnOne{rowPoint(0, 5).x + 152, rowPoint(0, 5).y};
    dragFrom(rowPoint(0, rowNamed(0, "zeta.zqi")), {moveTo(rowPoint(0, rowNamed(0, "D"))), moveTo(intoColumnOne), release()});
    col(0).removeListener(&ticker);
    EXPECT_EQ(form->dragLabel(), "zeta.zqi");
    {
        // The label's picture goes with its alpha: clear above and below
        // the text, not the memory it was made in.
        const pw::DragImage& shown = backend.headlessDragDrop().lastImage();
        EXPECT_FALSE(shown.image.colourKey);
        const auto w = std::size_t(shown.image.width);
        ASSERT_EQ(shown.image.pixels.size(), w * std::size_t(shown.image.height));
        const auto clearRow = [&](std::size_t y) {
            return std::all_of(shown.image.pixels.begin() + std::ptrdiff_t(y * w),
                               shown.image.pixels.begin() + std::ptrdiff_t((y + 1) * w),
                               [](uint32_t pixel) { return pixel == 0; });
        };
        EXPECT_TRUE(clearRow(0));
        EXPECT_TRUE(clearRow(std::size_t(shown.image.height) - 1));
        EXPECT_TRUE(std::any_of(shown.image.pixels.begin(), shown.image.pixels.end(),
                                [](uint32_t pixel) { return (pixel >> 24) != 0; }))
            << "the label is drawn";
    }
    EXPECT_TRUE(fs::exists(treeDir() / "D/zeta.zqi.lnk"));
    EXPECT_FALSE(fs::exists(treeDir() / "zeta.zqi.lnk"));
    EXPECT_EQ(col(0).selectedRows(), std::vector<int32_t>{rowNamed(0, "D")});
    EXPECT_EQ(col(1).selectedRows(), std::vector<int32_t>{rowNamed(1, "zeta.zqi")});
    EXPECT_TRUE(form->dragData().paths().empty());

    // Copy alpha into E with Control: the selection before comes back.
    select(0, "alpha.zqi");
    dragFrom(rowPoint(0, rowNamed(0, "alpha.zqi")),
             {moveTo(rowPoint(0, rowNamed(0, "E")), pw::MK_LBUTTON | pw::MK_CONTROL), release()});
    EXPECT_TRUE(fs::exists(treeDir() / "E/alpha.zqi.lnk"));
    EXPECT_TRUE(fs::exists(treeDir() / "alpha.zqi.lnk"));
    EXPECT_EQ(col(0).selectedRows(), std::vector<int32_t>{rowNamed(0, "alpha.zqi")});

    // Onto its own folder (the list below the rows): refused.
    dragFrom(rowPoint(0, rowNamed(0, "alpha.zqi")), {moveTo(rowPoint(0, 9)), release()});
    EXPECT_TRUE(fs::exists(treeDir() / "alpha.zqi.lnk"));
    // A folder onto its own sub-folder: refused.
    select(0, "A");
    dragFrom(rowPoint(0, rowNamed(0, "A")), {moveTo(rowPoint(1, rowNamed(1, "B"))), release()});
    EXPECT_TRUE(fs::is_directory(treeDir() / "A/B"));
    EXPECT_FALSE(fs::exists(treeDir() / "A/B/A"));
}

TEST_F(QLFoldersFormTest, HoveringThreeTicksOverAFolderOpensItAndAnotherRowRestarts)
{
    makeForm();
    QLFolderListControl& zero = col(0);
    OverTicker ticker;
    std::vector<int32_t> columnsSeen;
    int32_t overs = 0;
    ticker.onOver = [&](int32_t) {
        // After the form's answer to the previous notice: two ticks over
        // the first row, three over the second.
        const int32_t ticks = overs++ == 0 ? 2 : 3;
        for (int32_t i = 0; i < ticks; ++i)
            tick();
        columnsSeen.push_back(form->columnCount());
    };
    zero.addListener(&ticker);
    select(0, "alpha.zqi");
    dragFrom(rowPoint(0, rowNamed(0, "alpha.zqi")),
             {moveTo(rowPoint(0, rowNamed(0, "C"))), moveTo(rowPoint(0, rowNamed(0, "A"))),
              moveTo(rowPoint(0, rowNamed(0, "A"))), release()});
    zero.removeListener(&ticker);
    // Over C for two ticks nothing opened; over A the count started again
    // and its third tick opened A.
    ASSERT_GE(columnsSeen.size(), 2u);
    EXPECT_EQ(columnsSeen[0], 1);
    EXPECT_EQ(form->column(1) ? form->column(1)->folder()->name() : std::string(), "A");
    EXPECT_EQ(form->hoverColumn(), 0);
}

TEST_F(QLFoldersFormTest, ALockedTreeTakesNoDropButItsLinksDragOut)
{
    makeForm();
    PathsTarget& target = addPathsTarget();
    tree->setLocked(true);

    // Three links: the caption counts them; the target gets their paths.
    col(0).clearSelection(false);
    for (const char* name : {"alpha.zqi", "Beta.zqi", "zeta.zqi"})
        col(0).selectRow(rowNamed(0, name), false);
    dragFrom(rowPoint(0, rowNamed(0, "Beta.zqi")), {moveTo(rowPoint(0, rowNamed(0, "A"))), moveTo(PathsTarget::kInside), release()});
    EXPECT_EQ(form->dragLabel(), "3 items");
    EXPECT_EQ(target.kind, int32_t(BrowserListDropData::kFromQuickLoad));
    ASSERT_EQ(target.paths.size(), 3u);
    EXPECT_EQ(target.paths[1].toFileName().fullPath(), (sounds() / "Beta.zqi").string());
    EXPECT_EQ(target.kinds, (std::vector<uint16_t>(3, BrowserDragPath::kInstrumentFile)));
    EXPECT_EQ(form->hoverCountdown(), -1);
    EXPECT_TRUE(fs::exists(treeDir() / "alpha.zqi.lnk"));

    // Files from outside: refused while locked.
    QV::UIA::FileListClipBoardFormat outside;
    files.touch(sounds() / "new.zqi");
    outside.files().push_back(QV::GP::FileName((sounds() / "new.zqi").string()));
    EXPECT_FALSE(dropFromOutside(outside, rowPoint(0, 9)));
}

TEST_F(QLFoldersFormTest, OutsideFilesBecomeFilteredLinksAndFoldersKeepOnlyWhatHoldsLinks)
{
    makeForm();
    fs::create_directories(files.dir / "drop/Kit/Empty");
    files.touch(files.dir / "drop/Kit/Snare.zqi");
    files.touch(files.dir / "drop/Kit/Notes/readme.txt");
    files.touch(files.dir / "drop/Kit/Toms/Low.zqi");
    files.touch(files.dir / "drop/loose.zqi");
    files.touch(files.dir / "drop/picture.png");
    QV::UIA::FileListClipBoardFormat outside;
    outside.files().push_back(QV::GP::FileName((files.dir / "drop/picture.png").string()));
    EXPECT_FALSE(dropFromOutside(outside, rowPoint(0, 9)));
    outside.files().push_back(QV::GP::FileName((files.dir / "drop/loose.zqi").string()));
    QV::GP::FileName kit;
    kit.setFolder((files.dir / "drop/Kit/").string(), true);
    outside.files().push_back(kit);
    ASSERT_TRUE(dropFromOutside(outside, rowPoint(0, rowNamed(0, "E"))));
    EXPECT_EQ(files.filesBelow(treeDir() / "E"),
              (std::vector<std::string>{"Kit/", "Kit/Snare.zqi.lnk", "Kit/Toms/", "Kit/Toms/Low.zqi.lnk",
                                        "e.zqi.lnk", "loose.zqi.lnk"}));

    // Another view's payload (the file list, kind 0) adds its files too.
    files.touch(files.dir / "drop/fromlist.zqi");
    BrowserDragPath record{BPath::fromFileName(QV::GP::FileName((files.dir / "drop/fromlist.zqi").string())),
                           BrowserDragPath::kInstrumentFile};
    BrowserListDropData payload(BrowserListDropData::kFromFiles);
    payload.setPaths({&record});
    QV::UIA::InternalClipBoardFormat internal(&payload, nullptr);
    ASSERT_TRUE(dropFromOutside(internal, rowPoint(0, 9)));
    EXPECT_TRUE(fs::exists(treeDir() / "fromlist.zqi.lnk"));
}

// A folder dropped into the root sorts before the selected folder: the
// selection and the current row stay with that folder, which the next
// column still shows, instead of marking the new one beside its contents.
TEST_F(QLFoldersFormTest, AFolderDroppedBeforeTheSelectedOneLeavesTheSelectionOnItsFolder)
{
    makeForm();
    select(0, "E");
    ASSERT_NE(form->column(1), nullptr);
    ASSERT_NE(col(1).folder(), nullptr);
    ASSERT_EQ(col(1).folder()->name(), "E");
    fs::create_directories(files.dir / "drop/0 Drums");
    files.touch(files.dir / "drop/0 Drums/Pad.zqi");
    QV::UIA::FileListClipBoardFormat outside;
    QV::GP::FileName aa;
    aa.setFolder((files.dir / "drop/0 Drums/").string(), true);
    outside.files().push_back(aa);
    ASSERT_TRUE(dropFromOutside(outside, rowPoint(0, 9)));
    ASSERT_EQ(names(0).at(0), "0 Drums");
    const int32_t e = rowNamed(0, "E");
    EXPECT_TRUE(col(0).isRowSelected(e));
    EXPECT_FALSE(col(0).isRowSelected(0)) << "the new folder is not marked";
    EXPECT_EQ(col(0).currentRow(), e);
    ASSERT_NE(col(1).folder(), nullptr);
    EXPECT_EQ(col(1).folder()->name(), "E") << "the next column shows the marked folder";
}

// --- Loading into the engine ------------------------------------------------------------------------

TEST_F(QLFoldersFormTest, LoadsReachTheEngineThroughTheLoadHandler)
{
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::ScopedMessageBoxPresenter scoped(presenter);
    apptest::RecordingPanel panel("quick-load");
    apptest::buildBound(manager->editContext(), panel);
    loadInto = &panel;
    BProgram* program = addInstrument(20 * BProgramContainer::kPrograms);
    ASSERT_NE(program, nullptr);
    program->name = BString("Quick piano");
    const fs::path saved = sounds() / "Quick piano.zqi";
    ASSERT_EQ(engine->savePatchFile(20, BPath::fromFileName(QV::GP::FileName(saved.string())), BPath(), 0, false, -1,
                                    false, false, nullptr),
              0);
    engine->rack().removeBank(20);
    files.link(saved, treeDir() / "Quick piano.zqi.lnk");
    addInstrument(0);
    makeForm();
    const auto nameAt = [&](int32_t slot) {
        const BProgram* p = engine->rack().program(slot * BProgramContainer::kPrograms);
        return p && p->name.text() ? std::string(p->name.text()) : std::string();
    };

    select(0, "Quick piano.zqi");
    form->setFocusControl(&col(0));
    key(QV::UIA::KeyCode::Enter);
    EXPECT_EQ(nameAt(1), "Quick piano");

    // The rack names its slots: slot 1 by its instrument, slot 5 as the
    // owner pleases.
    form->slotNameProvider = [&](int32_t slot, std::string& name) {
        name = slot == 5 ? std::string("Spare") : nameAt(slot);
        return !name.empty();
    };
    rightClick(rowPoint(0, rowNamed(0, "Quick piano.zqi")));
    ASSERT_EQ(menuLabels({0}), (std::vector<std::string>{"2 - Quick piano 301", "6 - Spare 305"}));
    pick(305);
    EXPECT_EQ(nameAt(5), "Quick piano");
    const std::size_t before = loads.size();
    // A double click loads into the first free slot.
    const QV::UIA::Point at = rowPoint(0, rowNamed(0, "Quick piano.zqi"));
    mouse(at, QV::UIA::MouseButton::Left, QV::UIA::kMousePress);
    mouse(at, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
    mouse(at, QV::UIA::MouseButton::Left, QV::UIA::kMouseDoubleClick);
    mouse(at, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
    ASSERT_EQ(loads.size(), before + 1);
    EXPECT_EQ(loads.back().slot, -1);
    EXPECT_EQ(nameAt(2), "Quick piano");

    // What a drag carries loads too: the path of the dragged link.
    PathsTarget& target = addPathsTarget();
    select(0, "Quick piano.zqi");
    dragFrom(at, {moveTo(PathsTarget::kInside), release()});
    ASSERT_EQ(target.paths.size(), 1u);
    ASSERT_TRUE(panel.loadFilesIntoSlot(target.paths, 7));
    EXPECT_EQ(nameAt(7), "Quick piano");
    loadInto = nullptr;
}

// --- Pixels and the glide ------------------------------------------------------------------------------

TEST_F(QLFoldersFormTest, TheMainWindowShowsTheSelectedRowsAndTheFillerColour)
{
    // The main window with the program's own panels, as its start makes it.
    frame.reset();
    manager->setHostingFrame(nullptr);
    manager.reset(new apptest::TestFormManager(hooks, makeProgramPanels));
    manager->setResourceManager(&resources);
    engine->setFormManager(manager.get());
    manager->setEngine(engine.get());
    manager->open();
    frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, manager.get());
    QV::UIA::WindowDescription description;
    description.flags = QV::UIA::WindowDescription::kPositionGiven | QV::UIA::WindowDescription::kSizeGiven;
    description.right = 959;
    description.bottom = 640;
    ASSERT_TRUE(frame->open(description));
    makeForm();
    form->setFillerColour(kFillerColour);
    select(0, "A");
    select(1, "b1.zqi");
    const QV::UIA::Point a = rowPoint(0, rowNamed(0, "A"));
    const QV::UIA::Point b1 = rowPoint(1, rowNamed(1, "b1.zqi"));
    EXPECT_EQ(shownAt(a.x - kFormX + 60, a.y - kFormY), kSelectedRow);
    EXPECT_EQ(shownAt(b1.x - kFormX + 60, b1.y - kFormY), kSelectedRow);
    // Unselected rows show the list's colour; right of the columns the filler.
    EXPECT_EQ(shownAt(a.x - kFormX + 60, a.y - kFormY + 18), QLFoldersForm::kListColour);
    EXPECT_EQ(shownAt(col(1).rect().right + 20, 40), kFillerColour);
    // The icon strip's folder frame over the highlight of A's icon cell.
    const auto& margins = col(0).margins();
    EXPECT_EQ(shownAt(col(0).rect().left + margins[0] + 8, margins[1] + 9), kFolderIcon);
    const QV::UIA::Picture& shown = frame->backBuffer();
    std::vector<uint32_t> area;
    for (int32_t y = 0; y < form->height(); ++y)
        for (int32_t x = 0; x < form->width(); ++x)
            area.push_back(shown.at(kFormX + x, kFormY + y));
    EXPECT_TRUE(qgl_test::writePng(qgl_test::artefactFolder() / "quick_load_folders_form.png", area.data(),
                                   form->width(), form->height()));
    // The whole main window with the form over it.
    std::vector<uint32_t> window;
    for (int32_t y = 0; y < 640; ++y)
        for (int32_t x = 0; x < 959; ++x)
            window.push_back(shown.at(x, y));
    EXPECT_TRUE(qgl_test::writePng(qgl_test::artefactFolder() / "quick_load_folders_main_window.png", window.data(),
                                   959, 640));
}

TEST_F(QLFoldersFormTest, TheGlideReachesItsTargetWithinHalfASecond)
{
    makeForm();
    manager->resizeForm(*form, 200, 200);
    select(0, "A");
    ASSERT_TRUE(form->scrollAnimation().isActive());
    const int32_t start = form->scrollAnimation().startOffset().x;
    const int32_t target = form->scrollAnimation().target().x;
    ASSERT_LT(target, start);
    const auto expected = [&](double t) {
        const double p = 1.0 - std::exp2(-10.0 * t / 500.0);
        return t >= 500 || p >= 0.99 ? target : start + int32_t(std::trunc((target - start) * p));
    };
    form->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(form->scrollOffset().x, expected(0));
    clock.advance(100'000);
    form->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(form->scrollOffset().x, expected(100));
    EXPECT_NE(form->scrollOffset().x, target);
    clock.advance(400'000);
    form->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(form->scrollOffset().x, target);
    EXPECT_FALSE(form->scrollAnimation().isActive());
}

} // namespace
