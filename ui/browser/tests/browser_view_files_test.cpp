// The files tab as the program makes it: the browser container of the real
// main window (the program's own panels on the headless window layer) hosts
// it on form 51, over a real engine and a temporary folder tree whose
// instruments, multis and samples are made here (sox for the WAVs, the
// instrument builder and the engine's own saver for the patch files).
#include "ui/browser/browser_view_files.h"

#include "browser_window_support.h"

#include "ui/browser/browser_container.h"
#include "ui/browser/browser_file_kinds.h"
#include "ui/browser/instrument_navigator.h"

#include "app/batch_dialogs.h"
#include "app/edit_context.h"
#include "app/tests/dialog_script.h"
#include "app/form_manager.h"
#include "app/module.h"
#include "database/bg_jobs.h"
#include "engine/base/gui_calls.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/services/engine_gui.h"
#include "engine/patchio/records/snapshot_records.h"
#include "engine/patchio/snapshot_identity.h"
#include "engine/paths/program_folders.h"
#include "engine/settings/preferences.h"
#include "platform/presenter/message_box_presenter.h"
#include "ui/controls/button_menu.h"
#include "ui/controls/file_list.h"
#include "ui/mainwindow/info_bar.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/controls/file_tree.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/tests/toolkit_window_support.h"
#include "ui/window/key_codes.h"
#include "varave/gp/clock.h"
#include "varave/gp/volumes.h"

#include "instrument_builder.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace filestab {

namespace fs = std::filesystem;
using Kinds = std::vector<int32_t>;
constexpr int32_t kPrograms = BProgramContainer::kPrograms;

// A WAV of one second at 22050 Hz with a slice chunk and two beats in its
// loop chunk: a loop of 120 beats per minute.
void writeLoop(const fs::path& wav, const fs::path& from)
{
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto put32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += char((v >> (8 * i)) & 0xFF);
    };
    std::string strc = "strc";
    put32(strc, 8 + 32);
    put32(strc, 0);
    put32(strc, 1); // one slice
    strc += std::string(28, '\0');
    put32(strc, 100); // at frame 100
    std::string acid = "acid";
    put32(acid, 24);
    std::string body(24, '\0');
    body[12] = 2; // two beats
    body[16] = 4;
    body[18] = 4;
    acid += body;
    bytes += strc + acid;
    const uint32_t riff = uint32_t(bytes.size() - 8);
    std::memcpy(bytes.data() + 4, &riff, 4);
    std::ofstream(wav, std::ios::binary) << bytes;
}

class FilesTabTest : public testing::Test {
protected:
    void SetUp() override
    {
        zt::startProgramServices();
        // The program's queue of calls into the GUI thread, which the
        // background fill answers through.
        if (!guiThreadQueue()) {
            ASSERT_TRUE(startGuiThreadQueue());
            ownQueue_ = true;
        }
        // The platform's volume list, as the program's start makes it.
        ASSERT_TRUE(QV::GP::initVolumes());
        saved_ = gPreferences;
        gPreferences.addFilesToDB = false;
        gPreferences.loadSamplesInBackground = false;
        gPreferences.recentFileCount = 0;
        presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        qv::platform::setMessageBoxPresenter(presenter);
        lib = temp / "Lib";
        for (const fs::path& dir : {lib / "Sub" / "Deeper", lib / "Lonely" / kSampleAdditionFolderName,
                                    lib / kSampleAdditionFolderName})
            fs::create_directories(dir);
        wav = lib / "tone.wav";
        ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode, 0);
        fs::copy_file(wav, lib / kSampleAdditionFolderName / "added.wav");
        zt::writeFile(lib / "notes.txt", std::string("just notes"));
        zt::writeFile(lib / "old.txt", std::string("vst samples, an old list"));
        zt::writeFile(lib / ".hidden.zqi", std::string("hidden"));
        window.start();
        ASSERT_FALSE(HasFatalFailure());
        // The instrument and the multi, by the engine's own saver.
        build(0, "piano");
        ASSERT_EQ(engine().savePatchFile(0, diskPath((lib / "piano.zqi").string()), BPath(), 0, false, -1, false,
                                         false, nullptr),
                  0);
        ASSERT_EQ(engine().savePatchFile(-1, diskPath((lib / "set.zqm").string()), BPath(), 0, false, -1, false,
                                         false, nullptr),
                  0);
        engine().rack().removeBank(0);
        container = dynamic_cast<BrowserContainerForm*>(window.manager->browser());
        ASSERT_NE(container, nullptr);
        container->selectTab(BrowserContainerForm::kFiles);
        view = dynamic_cast<BrowserViewFiles*>(container->view(BrowserContainerForm::kFiles));
        ASSERT_NE(view, nullptr) << "the files tab hosts its own class";
        settle();
    }
    void TearDown() override
    {
        settle();
        window.stop();
        if (ownQueue_)
            stopGuiThreadQueue();
        qv::platform::setMessageBoxPresenter(nullptr);
        QV::GP::exitVolumes();
        QV::GP::detail::setVolumeSources("", "");
        gPreferences = saved_;
    }
    BEngine& engine() { return *window.engine; }
    void build(int32_t address, const std::string& name)
    {
        zt::InstrumentRecipe recipe;
        recipe.name = name;
        recipe.zones.push_back({wav});
        std::string error;
        ASSERT_NE(zt::buildInstrument(engine(), recipe, address, error), nullptr) << error;
    }
    // Waits for the browser's job thread to run what is queued, then runs the
    // closures it handed to the GUI thread.
    static void settle()
    {
        if (QV::DB::SerialJobBGThread* thread = QV::DB::SerialJobBGThread::browserInstance()) {
            auto done = std::make_shared<std::promise<void>>();
            std::future<void> finished = done->get_future();
            thread->push([done] { done->set_value(); });
            EXPECT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        }
        if (InvokeInGuiThread* queue = guiThreadQueue())
            queue->queue().runAll();
    }
    // Shows the folder: the current quick-jump slot names it, and the tab
    // is filled again from it.
    void showFolder(const fs::path& folder)
    {
        gPreferences.lastBrowserPathFiles[std::size_t(view->currentSlot())] = diskFolderPath(folder);
        view->initView();
        settle();
    }
    FileList& list() { return *view->list(); }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (int32_t r = 0; r < list().rowCount(); ++r)
            out.push_back(list().cellText(r, 1));
        return out;
    }
    int32_t rowNamed(const std::string& name)
    {
        for (int32_t r = 0; r < list().rowCount(); ++r)
            if (list().cellText(r, 1) == name)
                return r;
        ADD_FAILURE() << "no row " << name;
        return -1;
    }
    // A mouse event on a list row, as the list control gets it from the form.
    void mouseOnRow(int32_t row, int32_t action, int32_t button = QV::UIA::MouseButton::Left, int32_t modifiers = 0)
    {
        const FileList& l = list();
        QV::UIA::MouseButtonEventData event;
        event.x = l.rect().left + l.columnWidth(0) + 20;
        // The offset is 0 or negative, and need not be whole rows (a press
        // scrolls a row cut by the list's bottom into view).
        event.y = l.rect().top + l.headerHeight() + l.scrollOffset().y + row * l.rowHeight() + l.rowHeight() / 2;
        event.button = button;
        event.action = action;
        event.modifiers = modifiers;
        list().handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&event));
    }
    void doubleClick(int32_t row)
    {
        mouseOnRow(row, QV::UIA::kMousePress);
        mouseOnRow(row, QV::UIA::kMouseRelease);
        mouseOnRow(row, QV::UIA::kMouseDoubleClick);
        mouseOnRow(row, QV::UIA::kMouseRelease);
    }
    void selectRows(const std::vector<std::string>& rows)
    {
        list().clearSelection(false);
        for (const std::string& name : rows)
            list().selectRow(rowNamed(name), false);
    }
    // Batch Import of the rows named (none: the folder the tree shows), with
    // Convert pressed in its dialog.
    void batchConvertRows(const std::vector<std::string>& rows)
    {
        selectRows(rows);
        apptest::DialogScript<ResourceFormDialog> script;
        script.then([](ResourceFormDialog& dialog) {
            const QV::GP::Rect at = dialog.form().findControl(BatchImportDialog::kConvertId)->rect();
            qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
        });
        view->batchConvert();
        EXPECT_TRUE(script.done());
    }
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : presenter->shown())
            texts.push_back(box.text);
        return texts;
    }
    QV::QGL::TreeNode* childNamed(QV::QGL::TreeNode* parent, const std::string& name)
    {
        for (auto& child : parent->children)
            if (child->text == name)
                return child.get();
        return nullptr;
    }
    // A press on the node's expander, as the tree gets it from the form.
    void pressExpander(QV::QGL::TreeNode* node)
    {
        FileTree& tree = *view->tree();
        int32_t depth = 0;
        for (QV::QGL::TreeNode* n = node->parent; n && n != &tree.root(); n = n->parent)
            ++depth;
        const int32_t row = tree.rowOf(node);
        ASSERT_GE(row, 0);
        tree.selectNode(node, false);
        const QV::GP::Rect client = tree.clientRect();
        const auto insets = tree.contentInsets();
        QV::UIA::MouseButtonEventData event;
        event.x = client.left + insets[0] + tree.scrollOffset().x + depth * tree.indent() + 4;
        event.y = client.top + insets[1] + tree.scrollOffset().y + row * tree.rowHeight() + tree.rowHeight() / 2;
        event.button = QV::UIA::MouseButton::Left;
        event.action = QV::UIA::kMousePress;
        tree.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&event));
        event.action = QV::UIA::kMouseRelease;
        tree.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&event));
    }
    void tick(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            view->handleEvent(QV::QGL::kTimerTickEvent, 0);
    }

    zt::TempDir temp;
    fs::path lib;
    fs::path wav;
    browsertest::MainWindow window;
    std::shared_ptr<qv::platform::HeadlessPresenter> presenter;
    BrowserContainerForm* container = nullptr;
    BrowserViewFiles* view = nullptr;

private:
    Preferences saved_;
    bool ownQueue_ = false;
};

TEST_F(FilesTabTest, TheTreeFindsTheFolderAndTheListShowsItsFilesBeforeItsFolders)
{
    // A named pipe nobody writes to is looked at like any entry, and
    // opening the folder does not wait for a writer.
    ASSERT_EQ(::mkfifo((lib / "pipe").c_str(), 0600), 0);
    showFolder(lib);
    ASSERT_NE(view->tree(), nullptr);
    EXPECT_EQ(view->tree()->root().text, "<workspace>");
    EXPECT_FALSE(view->isBusy()) << "the first fill has ended";
    QV::QGL::TreeNode* node = view->tree()->selectedNode();
    ASSERT_NE(node, nullptr) << "the location's node is selected";
    EXPECT_EQ(node->text, "Lib");
    EXPECT_TRUE(node->hasExpander());
    EXPECT_TRUE(node->children.empty()) << "listed when opened";
    pressExpander(node);
    EXPECT_TRUE(node->expanded);
    EXPECT_TRUE(BrowserViewFileBase::item(node)->filled);
    // The folder kept for added samples is never shown, and a folder whose
    // only sub-folder is that one shows no expand mark.
    std::vector<std::string> children;
    for (auto& child : node->children)
        children.push_back(child->text);
    EXPECT_EQ(children, (std::vector<std::string>{"Lonely", "Sub"}));
    EXPECT_FALSE(childNamed(node, "Lonely")->hasExpander());
    EXPECT_TRUE(childNamed(node, "Sub")->hasExpander());

    // Files first (the default), each group in name order; a TXT file is
    // listed only when it begins with "vst samples," and the import library
    // recognises it; hidden entries and the added-samples folder are not
    // listed.
    EXPECT_EQ(names(),
              (std::vector<std::string>{"..", "old.txt", "piano.zqi", "set.zqm", "tone.wav", "Lonely", "Sub"}));
    Kinds kinds;
    Kinds icons;
    for (int32_t r = 1; r < list().rowCount(); ++r) {
        kinds.push_back(view->rowData(r)->file.fileKind);
        icons.push_back(list().rowIconIndex(r));
    }
    EXPECT_EQ(kinds, (Kinds{28, 17, 51, 2, 57, 57})) << "the old sample list by its source type";
    EXPECT_EQ(icons, (Kinds{9, 1, 2, 0, 6, 6}));
    EXPECT_TRUE(view->rowData(1)->file.path.hasImplementation());
    EXPECT_EQ(list().rowIconIndex(0), 8) << "the \"..\" row";
    EXPECT_EQ(view->rowData(0), nullptr);
    EXPECT_FALSE(list().cellText(rowNamed("tone.wav"), 2).empty()) << "a size";
    EXPECT_TRUE(list().cellText(rowNamed("Sub"), 2).empty()) << "a folder has none";
    EXPECT_NE(list().cellText(rowNamed("Sub"), 4), "-") << "the folder's date";

    gPreferences.showFilesBeforeFoldersInBrowser = false;
    view->refillList(true);
    EXPECT_EQ(names(),
              (std::vector<std::string>{"..", "Lonely", "Sub", "old.txt", "piano.zqi", "set.zqm", "tone.wav"}));

    // Opening a folder row moves the tree and the list there on the next
    // tick; the ".." row goes back up.
    doubleClick(rowNamed("Sub"));
    tick(1);
    ASSERT_NE(view->tree()->selectedNode(), nullptr);
    EXPECT_EQ(view->tree()->selectedNode()->text, "Sub");
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "Deeper"}));
    doubleClick(0);
    EXPECT_EQ(view->tree()->selectedNode()->text, "Lib");
    EXPECT_EQ(list().rowCount(), 7);
}

// The tree reads a folder once, when it is first opened; the list reads it
// each time. A folder or an SFZ instrument made since then opens from the
// list as the others do.
TEST_F(FilesTabTest, AFolderOrInstrumentMadeAfterTheTreeReadItsFolderOpensFromTheList)
{
    showFolder(lib);
    QV::QGL::TreeNode* node = view->tree()->selectedNode();
    ASSERT_NE(node, nullptr);
    pressExpander(node);
    ASSERT_TRUE(BrowserViewFileBase::item(node)->filled);
    fs::create_directories(lib / "Fresh" / "Inside");
    zt::writeFile(lib / "late.sfz", std::string("<region> sample=tone.wav lokey=40 hikey=70\n"));
    view->refillList(true);

    doubleClick(rowNamed("Fresh"));
    tick(1);
    ASSERT_NE(view->tree()->selectedNode(), nullptr);
    EXPECT_EQ(view->tree()->selectedNode()->text, "Fresh");
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "Inside"}));
    doubleClick(0);
    ASSERT_EQ(view->tree()->selectedNode(), node);
    std::vector<std::string> children;
    for (auto& child : node->children)
        children.push_back(child->text);
    EXPECT_EQ(children, (std::vector<std::string>{"Fresh", "Lonely", "Sub", "late.sfz"})) << "each once";

    doubleClick(rowNamed("late.sfz"));
    tick(1);
    ASSERT_NE(view->tree()->selectedNode(), nullptr);
    EXPECT_EQ(view->tree()->selectedNode()->text, "late.sfz");
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "tone.wav"}));
    // Its node opens onto no folder: the expand mark goes, the sample stays
    // in the list.
    QV::QGL::TreeNode* sfz = view->tree()->selectedNode();
    if (!sfz->expanded)
        pressExpander(sfz);
    EXPECT_TRUE(sfz->children.empty());
    EXPECT_FALSE(sfz->hasExpander()) << "an SFZ's node shows \"+\" and opens onto nothing";
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "tone.wav"}));
}

TEST_F(FilesTabTest, ASelectedSampleShowsItsHeaderInTheInfoBarAndBecomesThePreviewsFile)
{
    showFolder(lib);
    auto* bar = dynamic_cast<InfoBar*>(window.manager->infoBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->fileInfo(), nullptr);
    mouseOnRow(rowNamed("tone.wav"), QV::UIA::kMousePress);
    mouseOnRow(rowNamed("tone.wav"), QV::UIA::kMouseRelease);
    ASSERT_TRUE(list().isRowSelected(rowNamed("tone.wav")));
    std::string shown;
    for (int32_t i = 0; i < 6; ++i)
        if (QV::QGL::TextEditControl* line = bar->fileInfo()->line(i))
            shown += line->text() + "|";
    EXPECT_NE(shown.find("22050"), std::string::npos) << shown;
    EXPECT_EQ(gPreferences.lastBrowserPathFiles[std::size_t(view->currentSlot())],
              diskPath((lib / "tone.wav").string()))
        << "the quick-jump slot remembers the selected file";
    // Refilled, the remembered file is selected again.
    view->refillList(true);
    EXPECT_TRUE(list().isRowSelected(rowNamed("tone.wav")));

    // Another folder chosen in the tree, the one above, or another
    // quick-jump slot: the bar no longer describes a file that is not
    // listed.
    const auto text = [&] {
        std::string all = bar->fileInfo()->title() ? bar->fileInfo()->title()->text() : std::string();
        for (int32_t i = 0; i < 6; ++i)
            if (QV::QGL::TextEditControl* line = bar->fileInfo()->line(i))
                all += "|" + line->text();
        return all;
    };
    QV::QGL::TreeNode* folder = view->tree()->selectedNode();
    ASSERT_NE(folder, nullptr);
    pressExpander(folder);
    ASSERT_NE(childNamed(folder, "Sub"), nullptr);
    view->tree()->selectNode(childNamed(folder, "Sub"));
    EXPECT_EQ(text().find("22050"), std::string::npos) << text();
    EXPECT_EQ(text().rfind("nothing selected", 0), 0u) << text();
    showFolder(lib);
    mouseOnRow(rowNamed("tone.wav"), QV::UIA::kMousePress);
    mouseOnRow(rowNamed("tone.wav"), QV::UIA::kMouseRelease);
    ASSERT_NE(text().find("22050"), std::string::npos) << text();
    view->goUp();
    EXPECT_EQ(text().rfind("nothing selected", 0), 0u) << "the folder above: " << text();
    showFolder(lib);
    mouseOnRow(rowNamed("tone.wav"), QV::UIA::kMousePress);
    mouseOnRow(rowNamed("tone.wav"), QV::UIA::kMouseRelease);
    ASSERT_NE(text().find("22050"), std::string::npos) << text();
    view->selectQuickJump(3);
    settle();
    EXPECT_EQ(text().rfind("nothing selected", 0), 0u) << "an empty slot: " << text();
}

// A recording cut short: its header claims a second of 16-bit mono at
// 22050 Hz, the file holds half of it. The info bar gives the length the
// sample plays, not the one claimed.
TEST_F(FilesTabTest, ASampleCutShortShowsTheLengthItHolds)
{
    const auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += char((v >> (8 * i)) & 0xFF);
        return s;
    };
    const uint32_t claimed = 22050 * 2;
    zt::writeFile(lib / "cut.wav", "RIFF" + le(36 + claimed, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2)
                                       + le(22050, 4) + le(44100, 4) + le(2, 2) + le(16, 2) + "data" + le(claimed, 4)
                                       + std::string(claimed / 2, '\x10'));
    showFolder(lib);
    auto* bar = dynamic_cast<InfoBar*>(window.manager->infoBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->fileInfo(), nullptr);
    mouseOnRow(rowNamed("cut.wav"), QV::UIA::kMousePress);
    mouseOnRow(rowNamed("cut.wav"), QV::UIA::kMouseRelease);
    std::string shown;
    for (int32_t i = 0; i < 6; ++i)
        if (QV::QGL::TextEditControl* line = bar->fileInfo()->line(i))
            shown += line->text() + "|";
    EXPECT_NE(shown.find("Length: 0.50s"), std::string::npos) << shown;
}

TEST_F(FilesTabTest, TheBatchImportTellsWhatItCannotConvert)
{
    showFolder(lib);
    QV::QGL::TreeNode* folder = view->tree()->selectedNode();
    ASSERT_NE(folder, nullptr);
    view->tree()->selectNode(nullptr, false);
    view->batchConvert();
    view->tree()->selectNode(folder, false);
    selectRows({"piano.zqi", "tone.wav"});
    view->batchConvert();
    // The old sample list is a foreign item, the instrument is not: the
    // user declines converting the one that is.
    selectRows({"old.txt", "piano.zqi"});
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::no));
    view->batchConvert();
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{
                              "Please select the item(s) you want to convert in the browser!",
                              "The selected object(s) could not be be converted!",
                              "Some of the selected object(s) could not be be converted!\n"
                              "Convert the valid ones anyway?"}));
    EXPECT_EQ(presenter->shown().back().icon, qv::platform::BoxIcon::question);
}

TEST_F(FilesTabTest, TheBatchImportWritesEachConvertedInstrumentIntoTheChosenFolders)
{
    // Two small SFZ instruments over the folder's sample, and a SoundFont
    // bank (the import round trip's) whose preset headers are damaged: it
    // converts to nothing.
    for (const char* name : {"lead", "pad"})
        zt::writeFile(lib / (std::string(name) + ".sfz"),
                      std::string("<region> sample=tone.wav lokey=40 hikey=70 pitch_keycenter=60\n"));
    const zt::CommandResult made = zt::runCommand(
        "python3 '" + (zt::sourceDir() / "tests/import_e2e/data/round_trip_soundfont.py").string() + "' '"
        + (lib / "damaged.sf2").string() + "' 2>&1 && python3 -c \"import sys; p = sys.argv[1]; b = bytearray(open(p, "
        "'rb').read()); i = b.find(b'phdr') + 8; b[i:i + 60] = b'\\xff' * 60; open(p, 'wb').write(b)\" '"
        + (lib / "damaged.sf2").string() + "'");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const fs::path patches = temp / "Converted";
    const fs::path samples = temp / "Converted Samples";
    fs::create_directories(patches);
    fs::create_directories(samples);
    gPreferences.mxDestProgramPath = diskFolderPath(patches);
    gPreferences.mxDestSamplePath = diskFolderPath(samples);
    showFolder(lib);
    batchConvertRows({"lead.sfz", "pad.sfz"});
    EXPECT_TRUE(fs::is_regular_file(patches / "lead.zqi"));
    EXPECT_TRUE(fs::is_regular_file(patches / "pad.zqi"));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{});

    // What converted to nothing is named once the batch has run.
    batchConvertRows({"damaged.sf2", "lead.sfz"});
    batchConvertRows({"damaged.sf2"});
    EXPECT_EQ(boxTexts(),
              (std::vector<std::string>{"Some of the selected object(s) could not be be converted!\ndamaged.sf2",
                                        "The selected object(s) could not be be converted!\ndamaged.sf2"}));
}

// With only a folder selected in the tree, the batch converts every
// instrument file in it; the library names none of the files a folder walk
// writes, so the user is not told that the folder could not be converted.
TEST_F(FilesTabTest, AFolderSelectedInTheTreeConvertsWithoutAFailureMessage)
{
    const fs::path bulk = temp / "Bulk";
    fs::create_directories(bulk);
    fs::copy_file(wav, bulk / "tone.wav");
    for (const char* name : {"lead", "pad"})
        zt::writeFile(bulk / (std::string(name) + ".sfz"),
                      std::string("<region> sample=tone.wav lokey=40 hikey=70 pitch_keycenter=60\n"));
    const fs::path patches = temp / "Converted";
    fs::create_directories(patches);
    gPreferences.mxDestProgramPath = diskFolderPath(patches);
    gPreferences.mxDestSamplePath = diskFolderPath(patches);
    showFolder(bulk);
    batchConvertRows({});
    EXPECT_TRUE(fs::is_regular_file(patches / "lead.zqi"));
    EXPECT_TRUE(fs::is_regular_file(patches / "pad.zqi"));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{});
}

// A SoundFont bank cut short inside its sample headers lists its presets
// like a whole one. A preset whose records are all there loads; one that
// lost some of them loads nothing, and the user is told that the file
// could not be loaded rather than getting an instrument with zones missing.
TEST_F(FilesTabTest, APresetACutBankLostPartOfIsNotLoadedAndTheUserIsTold)
{
    const fs::path banks = temp / "banks";
    const zt::CommandResult made = zt::runCommand(
        "python3 '" + (zt::sourceDir() / "sampleimport/formats/sf2/tests/data/make_banks.py").string() + "' '"
        + banks.string() + "' 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    fs::copy_file(banks / "damaged_cut.sf2", lib / "cut.sf2");
    showFolder(lib);
    doubleClick(rowNamed("cut.sf2"));
    tick(1);
    ASSERT_GE(rowNamed("Whole"), 0);
    ASSERT_GE(rowNamed("Split"), 0);

    doubleClick(rowNamed("Whole"));
    ASSERT_TRUE(engine().hasInstrument(0));
    EXPECT_EQ(engine().rack().program(0)->zoneCount(), 1);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{});

    doubleClick(rowNamed("Split"));
    EXPECT_FALSE(engine().hasInstrument(1 * kPrograms)) << "no instrument with half its zones";
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"\"Split\" could not be loaded.\n\nThe file format is not "
                                                   "supported or corrupt."});
}

// The progress window of a batch import shows a bar and a cancel button for
// each line the import library reports, until the item ends; a cancel ends
// the whole batch: the items after the cancelled one are not converted.
TEST_F(FilesTabTest, TheBatchImportShowsItsProgressAndACancelEndsTheBatch)
{
    struct Recording : QGLProgressDialogFrontend {
        std::vector<std::pair<int32_t, int32_t>> layouts;
        int32_t barUpdates = 0;
        bool cancel = false;
        void setBarCount(int32_t count, int32_t buttonCount) override { layouts.emplace_back(count, buttonCount); }
        void setBars(const float*, const char* const*, int32_t) override { ++barUpdates; }
        // One press, taken once, as the window's buttons are.
        bool takeButtonRequest(int32_t) override { return std::exchange(cancel, false); }
    };
    struct RecordingDialogs : BEngineDialogs {
        Recording frontend;
        int32_t runs = 0;
        void runWithProgress(ProgressTask task, void* context, const char*) override
        {
            ++runs;
            task(frontend, context);
        }
    };
    auto owned = std::make_unique<RecordingDialogs>();
    RecordingDialogs& dialogs = *owned;
    engine().setEngineDialogs(std::move(owned));
    for (const char* name : {"lead", "pad"})
        zt::writeFile(lib / (std::string(name) + ".sfz"),
                      std::string("<region> sample=tone.wav lokey=40 hikey=70 pitch_keycenter=60\n"));
    const fs::path patches = temp / "Converted";
    const fs::path samples = temp / "Converted Samples";
    fs::create_directories(patches);
    fs::create_directories(samples);
    gPreferences.mxDestProgramPath = diskFolderPath(patches);
    gPreferences.mxDestSamplePath = diskFolderPath(samples);
    showFolder(lib);
    batchConvertRows({"lead.sfz"});
    ASSERT_TRUE(fs::is_regular_file(patches / "lead.zqi"));
    ASSERT_GT(dialogs.frontend.barUpdates, 0) << "the library reported progress";
    ASSERT_GE(dialogs.frontend.layouts.size(), 2u) << "the bars the library reports are shown, then the end";
    const std::pair<int32_t, int32_t> ended = dialogs.frontend.layouts.back();
    dialogs.frontend.layouts.pop_back();
    for (const auto& [bars, buttons] : dialogs.frontend.layouts) {
        EXPECT_GE(bars, 1);
        EXPECT_EQ(buttons, bars) << "every reported line can be cancelled";
    }
    EXPECT_EQ(ended, std::make_pair(dialogs.frontend.layouts.back().first, 0))
        << "the ended item's bars stay, without Cancel";

    fs::remove(patches / "lead.zqi");
    dialogs.frontend.cancel = true;
    batchConvertRows({"lead.sfz", "pad.sfz"});
    EXPECT_EQ(dialogs.runs, 2) << "the batch runs under one progress window";
    EXPECT_FALSE(fs::exists(patches / "pad.zqi")) << "the item after the cancelled one is left alone";
    EXPECT_EQ(boxTexts(), std::vector<std::string>{}) << "a cancelled batch reports no failures";
}

TEST_F(FilesTabTest, DrivesFollowTheirPreferences)
{
    // A mount table of a fixed disk, a USB stick, a CD and a network share,
    // beside a memory file system, which is no drive.
    const fs::path sys = temp / "sys";
    fs::create_directories(sys / "devices/usb");
    fs::create_directories(sys / "dev/block");
    zt::writeFile(sys / "devices/usb/removable", std::string("1\n"));
    fs::create_directory_symlink(sys / "devices/usb", sys / "dev/block/8:16");
    for (const char* m : {"usb", "cd", "net", "scratch"})
        fs::create_directories(temp / "mnt" / m);
    const std::string mnt = (temp / "mnt").string();
    const std::string table = "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                              "21 20 8:16 / " + mnt + "/usb rw - vfat /dev/sdb rw\n"
                              "22 20 11:0 / " + mnt + "/cd ro - iso9660 /dev/sr0 ro\n"
                              "23 20 0:50 / " + mnt + "/net rw - nfs host:/share rw\n"
                              "24 20 0:51 / " + mnt + "/scratch rw - tmpfs tmpfs rw\n";
    zt::writeFile(temp / "mountinfo", table);
    QV::GP::detail::setVolumeSources((temp / "mountinfo").string(), sys.string());
    ASSERT_TRUE(QV::GP::rescanVolumes());

    auto shown = [&] {
        std::vector<std::pair<std::string, int32_t>> out;
        for (const FileTreeLocation& l : view->collectLocations())
            if (l.name == "/" || l.name.rfind(mnt, 0) == 0)
                out.emplace_back(l.name == "/" ? l.name : l.name.substr(mnt.size()), l.nodeType);
        return out;
    };
    using Shown = std::vector<std::pair<std::string, int32_t>>;
    gPreferences.showRemovableDrivesInBrowser = false;
    gPreferences.showNetworkDrivesInBrowser = true;
    EXPECT_EQ(shown(), (Shown{{"/", 14}, {"/net", 28}}));
    gPreferences.showNetworkDrivesInBrowser = false;
    EXPECT_EQ(shown(), (Shown{{"/", 14}}));
    gPreferences.showRemovableDrivesInBrowser = true;
    EXPECT_EQ(shown(), (Shown{{"/", 14}, {"/usb", 13}, {"/cd", 15}}));

    // The view menu flips them and fills the tab again.
    const int32_t before = view->refreshCount();
    view->chooseViewMenuItem(1);
    EXPECT_FALSE(gPreferences.showRemovableDrivesInBrowser);
    EXPECT_EQ(view->refreshCount(), before + 1);
    std::vector<std::string> top;
    for (auto& child : view->tree()->root().children)
        top.push_back(child->text);
    EXPECT_EQ(std::count(top.begin(), top.end(), mnt + "/usb"), 0);

    // Eject: only a volume's root, on its block device; a device that
    // cannot be opened is a silent false.
    std::vector<std::string> ejected;
    setMediumEjector([&](const std::string& device) {
        ejected.push_back(device);
        return true;
    });
    gPreferences.showRemovableDrivesInBrowser = true;
    view->refresh();
    QV::QGL::TreeNode* cd = childNamed(&view->tree()->root(), mnt + "/cd");
    ASSERT_NE(cd, nullptr);
    view->tree()->selectNode(cd, false);
    EXPECT_TRUE(view->eject());
    EXPECT_EQ(ejected, std::vector<std::string>{"/dev/sr0"});
    setMediumEjector(nullptr);
    EXPECT_FALSE(QV::GP::ejectMedium((temp / "no-such-device").string()));
    view->tree()->selectNode(nullptr, false);
    EXPECT_FALSE(view->eject());
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Please select the disc you want to eject in the browser"});
}

TEST_F(FilesTabTest, QuickJumpSlotsKeepTheirPathsAndALockedOneStays)
{
    for (auto& slot : gPreferences.lastBrowserPathFiles)
        slot.clear();
    gPreferences.lockStateLastBrowserPathFiles = 0;
    EXPECT_EQ(BrowserViewFileBase::quickJumpText(2), "Quick-jump 3   [empty]  ");
    showFolder(lib);
    ASSERT_NE(view->tree()->selectedNode(), nullptr);
    pressExpander(view->tree()->selectedNode());
    QV::QGL::TreeNode* lonely = childNamed(view->tree()->selectedNode(), "Lonely");
    ASSERT_NE(lonely, nullptr);
    // Navigating moves the current slot's location.
    view->tree()->selectNode(lonely);
    EXPECT_EQ(gPreferences.lastBrowserPathFiles[0], diskFolderPath(lib / "Lonely"));
    // The menu names the slot's folder as the disk does.
    EXPECT_EQ(BrowserViewFileBase::quickJumpText(0), "Quick-jump 1   [" + (lib / "Lonely").string() + "/]");

    // Slot 1 locked on the folder: navigating leaves it.
    gPreferences.lastBrowserPathFiles[1] = diskFolderPath(lib);
    view->selectQuickJump(1);
    settle();
    view->chooseViewMenuItem(1010);
    settle();
    EXPECT_EQ(gPreferences.lockStateLastBrowserPathFiles, 2);
    QV::QGL::PopupMenu menu;
    view->fillViewMenu(menu);
    ASSERT_EQ(menu.itemCount(), 3 + 1 + 10 + 1 + 1);
    EXPECT_EQ(menu.item(15)->text, "lock current quickjump");
    EXPECT_EQ(menu.itemState(15), 1) << "marked while the current slot is locked";
    EXPECT_EQ(menu.itemState(5), 1) << "slot 1 is current";
    EXPECT_EQ(menu.item(6)->text, "Quick-jump 3   [empty]  ");
    ASSERT_NE(view->tree()->selectedNode(), nullptr);
    pressExpander(view->tree()->selectedNode());
    ASSERT_NE(childNamed(view->tree()->selectedNode(), "Sub"), nullptr);
    view->tree()->selectNode(childNamed(view->tree()->selectedNode(), "Sub"));
    EXPECT_EQ(gPreferences.lastBrowserPathFiles[1], diskFolderPath(lib)) << "the locked slot is unchanged";

    // Ctrl+F3 takes slot 2 while the list has the keyboard focus.
    view->setFocusControl(view->list());
    QV::UIA::KeyEventData key;
    key.key = (QV::UIA::KeyCode::F1 + 2) | QV::UIA::KeyCode::ModCtrl;
    EXPECT_TRUE(view->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&key)));
    EXPECT_EQ(gPreferences.idxLastBrowserPathFiles, 2);
    EXPECT_EQ(view->location(), &gPreferences.lastBrowserPathFiles[2]);
    settle();
}

// A stored location inside a content library that is gone (its folder
// named through the library, not the disk) walks up to the library and,
// finding nothing there either, starts over with no location instead of
// asking the same folder for its parent for ever.
TEST_F(FilesTabTest, AStoredLocationInAGoneLibraryIsDroppedAtTheStart)
{
    gPreferences.lockStateLastBrowserPathFiles = 0;
    BPath gone;
    gone.addElement({"", BPathElement::kLibrary, 0x7ABC});
    gone.addElement({"Strings", BPathElement::kFolder, 0});
    gone.addElement({"Legato", BPathElement::kFolder, 0});
    ASSERT_EQ(gone.kind(), BPath::kLibraryRooted);
    ASSERT_FALSE(gone.exists());
    gPreferences.lastBrowserPathFiles[std::size_t(view->currentSlot())] = gone;
    view->initView();
    settle();
    ASSERT_NE(view->location(), nullptr);
    EXPECT_TRUE(view->location()->isEmpty());
    ASSERT_GE(list().rowCount(), 1);
    EXPECT_EQ(list().cellText(0, 1), "..");
}

TEST_F(FilesTabTest, KeysMoveTheListSelectionTypeAheadAndOpenRows)
{
    showFolder(lib);
    view->setFocusControl(view->list());
    auto press = [&](int32_t key) {
        QV::UIA::KeyEventData event;
        event.key = key;
        return view->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&event));
    };
    auto selected = [&] { return list().selectedRow() >= 0 ? list().cellText(list().selectedRow(), 1) : ""; };
    using QV::UIA::KeyCode;
    // Rows: "..", old.txt, piano.zqi, set.zqm, tone.wav, Lonely, Sub.
    EXPECT_TRUE(press(KeyCode::Home));
    EXPECT_EQ(selected(), "old.txt") << "the first row after \"..\"";
    EXPECT_TRUE(press(KeyCode::Down));
    EXPECT_EQ(selected(), "piano.zqi");
    EXPECT_TRUE(press(KeyCode::End));
    EXPECT_EQ(selected(), "Sub");
    EXPECT_TRUE(press(KeyCode::Up));
    EXPECT_EQ(selected(), "Lonely");
    EXPECT_TRUE(press('T'));
    EXPECT_EQ(selected(), "tone.wav") << "type-ahead, case-insensitive";
    EXPECT_TRUE(press('O'));
    EXPECT_EQ(selected(), "tone.wav") << "\"to\" still names it";
    // Enter on a folder opens it at the next tick.
    EXPECT_TRUE(press(KeyCode::End));
    EXPECT_TRUE(press(KeyCode::Enter));
    tick(1);
    EXPECT_EQ(view->tree()->selectedNode()->text, "Sub");
    EXPECT_EQ(selected(), "..") << "the opened folder's first row, for the next keys";
    // A letter typed at once in the folder opened starts a name of its own,
    // not the end of "to".
    view->setFocusControl(view->list());
    EXPECT_TRUE(press('D'));
    EXPECT_EQ(selected(), "Deeper");
    // Left goes back up; there too the typing starts anew.
    EXPECT_TRUE(press(KeyCode::Left));
    EXPECT_EQ(view->tree()->selectedNode()->text, "Lib");
    EXPECT_TRUE(press('S'));
    EXPECT_EQ(selected(), "set.zqm");
    // Shift with a key is not the tab's.
    EXPECT_FALSE(press('T' | KeyCode::ModShift));
}

TEST_F(FilesTabTest, ElevenQuickAutomaticRefreshesSwitchThemOffAndTheEleventhStillRuns)
{
    showFolder(lib);
    // The shown folder looks changed at every look.
    fs::last_write_time(lib, fs::file_time_type::clock::now() + std::chrono::hours(24));
    gPreferences.autoRefreshBrowserX = true;
    const int32_t before = view->refreshCount();
    tick(BrowserViewFiles::kCountsPerStep * 10);
    EXPECT_EQ(view->refreshCount(), before + 10);
    EXPECT_TRUE(gPreferences.autoRefreshBrowserX);
    tick(BrowserViewFiles::kCountsPerStep);
    EXPECT_EQ(view->refreshCount(), before + 11) << "the eleventh refresh runs";
    EXPECT_FALSE(gPreferences.autoRefreshBrowserX);
    tick(BrowserViewFiles::kCountsPerStep * 3);
    EXPECT_EQ(view->refreshCount(), before + 11);
    EXPECT_EQ(view->tree()->selectedNode()->text, "Lib") << "a refresh keeps the selection";
}

// Files added, removed and renamed by another program: with the automatic
// refresh off (the default) the list keeps what it read until Refresh; with
// it on, the next step lists them, in the shown folder and in one opened
// below it. The changes are real ones, so the folders' own times say so.
TEST_F(FilesTabTest, FilesChangedOutsideAreListedAtTheNextAutomaticRefreshOnlyWhenItIsOn)
{
    ASSERT_FALSE(gPreferences.autoRefreshBrowserX) << "off by default";
    showFolder(lib);
    const std::vector<std::string> before = names();
    fs::copy_file(lib / "piano.zqi", lib / "added.zqi");
    fs::rename(lib / "set.zqm", lib / "renamed.zqm");
    fs::remove(lib / "tone.wav");
    tick(BrowserViewFiles::kCountsPerStep * 3);
    EXPECT_EQ(names(), before) << "nothing follows the disk while the automatic refresh is off";

    gPreferences.autoRefreshBrowserX = true;
    tick(BrowserViewFiles::kCountsPerStep);
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "added.zqi", "old.txt", "piano.zqi", "renamed.zqm", "Lonely",
                                                 "Sub"}));
    EXPECT_EQ(view->tree()->selectedNode()->text, "Lib");

    doubleClick(rowNamed("Sub"));
    tick(1);
    ASSERT_EQ(view->tree()->selectedNode()->text, "Sub");
    // File times come from a clock coarser than the one the last scan time
    // is read from: a change in the same few milliseconds may look older.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fs::copy_file(lib / "piano.zqi", lib / "Sub" / "below.zqi");
    tick(BrowserViewFiles::kCountsPerStep);
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "below.zqi", "Deeper"}));
    EXPECT_EQ(view->tree()->selectedNode()->text, "Sub");
}

TEST_F(FilesTabTest, AVolumeChangeDuringTheFirstFillRefreshesNothingAndAGoneTabsJobDoesNothing)
{
    QV::DB::SerialJobBGThread* thread = QV::DB::SerialJobBGThread::browserInstance();
    ASSERT_NE(thread, nullptr) << "the form manager makes the browser's job thread";
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> open = gate->get_future().share();
    thread->push([open] { open.wait(); });
    view->initView();
    EXPECT_TRUE(view->isBusy());
    EXPECT_FALSE(view->tree()->isVisible());
    EXPECT_FALSE(view->list()->isEnabled());
    EXPECT_GT(window.manager->activityCount, 0);
    const int32_t before = view->refreshCount();
    view->volumeChanged(QV::GP::kVolumeArrived, QV::GP::VolumeInfo{"/media/stick", QV::GP::kVolumeRemovable, 0});
    EXPECT_EQ(view->refreshCount(), before);

    // A second tab on form 51, gone while its fill waits in the queue.
    auto gone = std::make_unique<BrowserViewFiles>();
    gone->setResourceManager(window.manager->resourceManager());
    {
        EditLock lock(window.manager->editContext());
        ASSERT_TRUE(window.manager->addForm(*gone, BrowserView::kFilesForm, true));
    }
    gone->setSize(326, 510);
    gone->initView();
    const BrowserViewFileBase* address = gone.get();
    EXPECT_TRUE(BrowserViewFileBase::isOpenView(address));
    window.manager->removeForm(*gone, true);
    gone.reset();
    EXPECT_FALSE(BrowserViewFileBase::isOpenView(address));
    const int32_t activity = window.manager->activityCount;

    gate->set_value();
    settle();
    EXPECT_FALSE(view->isBusy());
    EXPECT_TRUE(view->tree()->isVisible());
    EXPECT_EQ(view->refreshCount(), before);
    EXPECT_FALSE(view->tree()->root().children.empty());
    EXPECT_EQ(window.manager->activityCount, activity - 1) << "only the remaining tab ended its busy phase";
}

TEST_F(FilesTabTest, LoopTemposShowAtOnceInSmallFoldersAndOnAPressInLargeOnes)
{
    for (const int32_t count : {12, 10}) {
        const fs::path folder = temp / ("Loops" + std::to_string(count));
        fs::create_directories(folder);
        const fs::path second = temp / "second.wav";
        ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + second.string() + "' synth 1 sine 220").exitCode, 0);
        for (int32_t i = 0; i < count; ++i)
            writeLoop(folder / ("loop" + std::to_string(10 + i) + ".wav"), second);
        showFolder(folder);
        ASSERT_EQ(list().rowCount(), count + 1);
        EXPECT_EQ(view->rowData(1)->file.fileKind, browserkinds::kSlicedWav);
        int32_t filled = 0;
        for (int32_t r = 1; r < list().rowCount(); ++r)
            filled += list().cellText(r, 3).empty() ? 0 : 1;
        if (count == 12) {
            EXPECT_EQ(filled, 0) << "more than ten loops: no tempos until a row is pressed";
            mouseOnRow(3, QV::UIA::kMousePress);
            mouseOnRow(3, QV::UIA::kMouseRelease);
            EXPECT_EQ(list().cellText(3, 3), "120.00");
            EXPECT_TRUE(list().cellText(4, 3).empty());
        } else {
            EXPECT_EQ(filled, count);
            EXPECT_EQ(list().cellText(1, 3), "120.00");
        }
        fs::remove(second);
    }
}

TEST_F(FilesTabTest, TheDateColumnSortsByLastWriteTime)
{
    showFolder(lib);
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(lib / "tone.wav", now - std::chrono::hours(30));
    fs::last_write_time(lib / "piano.zqi", now - std::chrono::hours(10));
    fs::last_write_time(lib / "set.zqm", now - std::chrono::hours(20));
    fs::last_write_time(lib / "Sub", now - std::chrono::hours(40));
    fs::last_write_time(lib / "Lonely", now - std::chrono::hours(5));
    view->refillList(true);
    list().sort({{4, 0}});
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "old.txt", "Sub", "tone.wav", "set.zqm", "piano.zqi", "Lonely"}))
        << "the foreign item has no time";
    EXPECT_EQ(list().compareRows(0, 1, 4), FileList::kEqual) << "a row without data ties";
}

TEST_F(FilesTabTest, TheSizeColumnSortsByTheFilesBytesNotTheirSizeTexts)
{
    // Sizes whose texts order the other way: "1.46 kB", "19.53 kB", "900".
    const fs::path folder = temp / "Sizes";
    fs::create_directories(folder / "Folder");
    for (const auto& [name, bytes] : {std::pair<const char*, std::size_t>{"large.wav", 20000},
                                      {"middle.wav", 1500}, {"small.wav", 900}})
        zt::writeFile(folder / name, std::string(bytes, 'x'));
    gPreferences.showFilesBeforeFoldersInBrowser = true;
    showFolder(folder);
    list().sort({{2, 0}});
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "Folder", "small.wav", "middle.wav", "large.wav"}))
        << "a folder has no size";
    list().sort({{2, 1}});
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "large.wav", "middle.wav", "small.wav", "Folder"}));
}

TEST_F(FilesTabTest, GoingUpMovesTheQuickJumpSlotToTheFolderAboveOneStepAtATime)
{
    const BPath& slot = gPreferences.lastBrowserPathFiles[std::size_t(view->currentSlot())];
    const auto text = [](const BPath& path) { return path.toText(false, BPath::kNativeStyle); };
    showFolder(lib / "Sub");
    ASSERT_EQ(view->tree()->selectedNode()->text, "Sub");
    view->goUp();
    EXPECT_EQ(view->tree()->selectedNode()->text, "Lib");
    EXPECT_EQ(text(slot), text(diskFolderPath(lib))) << "the slot follows the list";
    // From a selected file: the folder above the file's.
    mouseOnRow(rowNamed("tone.wav"), QV::UIA::kMousePress);
    mouseOnRow(rowNamed("tone.wav"), QV::UIA::kMouseRelease);
    ASSERT_EQ(text(slot), text(diskPath(lib / "tone.wav")));
    view->goUp();
    EXPECT_EQ(text(slot), text(diskFolderPath(temp.path())));
    // At the top level the tree, the list and the slot stay.
    ASSERT_FALSE(view->tree()->root().children.empty());
    QV::QGL::TreeNode* top = view->tree()->root().children.front().get();
    view->tree()->selectNode(top);
    const std::string atTop = text(slot);
    ASSERT_FALSE(atTop.empty());
    view->goUp();
    EXPECT_EQ(view->tree()->selectedNode(), top);
    EXPECT_EQ(text(slot), atTop);
}

TEST_F(FilesTabTest, ADoubleClickLoadsInstrumentsMultisAndSnapshotsIntoTheRack)
{
    showFolder(lib);
    // An instrument into the first free slot of the current page.
    build(0, "Organ");
    doubleClick(rowNamed("piano.zqi"));
    const BProgram* loaded = engine().rack().program(1 * kPrograms);
    ASSERT_NE(loaded, nullptr) << "slot 1, the first free one";
    EXPECT_EQ(std::string(loaded->name.text()), "piano");
    EXPECT_EQ(loaded->zoneCount(), 1);

    // The option off: a double click on an instrument does nothing, one on a
    // folder still opens it.
    gPreferences.doubleClickOnSampleCreatesInstrument = false;
    doubleClick(rowNamed("piano.zqi"));
    EXPECT_FALSE(engine().hasInstrument(2 * kPrograms));
    doubleClick(rowNamed("Sub"));
    tick(1);
    EXPECT_EQ(view->tree()->selectedNode()->text, "Sub");
    gPreferences.doubleClickOnSampleCreatesInstrument = true;
    view->goUp();

    // A multi goes through the multi loader: its instrument returns to slot 0.
    engine().rack().removeBank(0);
    engine().rack().removeBank(1);
    doubleClick(rowNamed("set.zqm"));
    ASSERT_NE(engine().rack().program(0), nullptr);
    EXPECT_EQ(std::string(engine().rack().program(0)->name.text()), "piano");
    EXPECT_FALSE(engine().hasInstrument(1 * kPrograms)) << "not loaded into a slot of its own";

    // A sample becomes an instrument of its own, its zone on the options'
    // default root key.
    gPreferences.defaultRootKey = 48;
    doubleClick(rowNamed("tone.wav"));
    ASSERT_TRUE(engine().hasInstrument(1 * kPrograms));
    ASSERT_EQ(engine().rack().program(1 * kPrograms)->zoneCount(), 1);
    EXPECT_EQ(engine().rack().program(1 * kPrograms)->zone(0)->rootKey, 48);

    // A snapshot loads the instrument it names first, then applies itself
    // to that instrument.
    struct Snapshots : SnapshotFileServices {
        bool readSnapshotFile(BEngine&, const BPath&, BSnapshotMetaData& metadata) override
        {
            metadata.instrumentPath = instrument;
            return true;
        }
        int32_t loadSnapshotFile(BEngine&, const BPath&, int32_t address) override
        {
            applied.push_back(address);
            return 0;
        }
        BPath instrument;
        std::vector<int32_t> applied;
    } snapshots;
    snapshots.instrument = diskPath((lib / "piano.zqi").string());
    setSnapshotFileServices(&snapshots);
    zt::writeFile(lib / "bright.zqsn", std::string("snapshot"));
    view->refillList(true);
    doubleClick(rowNamed("bright.zqsn"));
    setSnapshotFileServices(nullptr);
    EXPECT_EQ(view->rowData(rowNamed("bright.zqsn"))->file.fileKind, browserkinds::kSnapshot);
    ASSERT_TRUE(engine().hasInstrument(2 * kPrograms));
    EXPECT_EQ(std::string(engine().rack().program(2 * kPrograms)->name.text()), "piano");
    EXPECT_EQ(snapshots.applied, std::vector<int32_t>{2 * kPrograms});
}

// A file deleted outside the program after its folder was listed: the
// double click says it is not found and its row goes.
TEST_F(FilesTabTest, ADoubleClickOnAFileGoneMeanwhileSaysSoAndDropsItsRow)
{
    showFolder(lib);
    ASSERT_GE(rowNamed("piano.zqi"), 0);
    ASSERT_GE(rowNamed("tone.wav"), 0);
    const auto listed = [&](const std::string& name) {
        const std::vector<std::string> rows = names();
        return std::find(rows.begin(), rows.end(), name) != rows.end();
    };
    const std::string notFound = "File not found. Please make sure that external drives are connected!";
    fs::remove(lib / "piano.zqi");
    doubleClick(rowNamed("piano.zqi"));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{notFound});
    EXPECT_FALSE(listed("piano.zqi"));
    EXPECT_TRUE(listed("tone.wav"));
    fs::remove(lib / "tone.wav");
    doubleClick(rowNamed("tone.wav"));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{notFound, notFound}));
    EXPECT_FALSE(listed("tone.wav"));
    EXPECT_FALSE(engine().hasInstrument(0));
    EXPECT_GE(rowNamed("set.zqm"), 0) << "the other rows stay";
}

// A folder, or another sampler's file shown as a node (an SFZ file),
// deleted outside the program and then picked in the tree says so; the tree
// is read again without it and the folder above is shown. The SFZ node
// showed an empty list with no word of why.
TEST_F(FilesTabTest, AFolderOrSourceDeletedOutsideAndPickedInTheTreeSaysSoAndTheFolderAboveShows)
{
    const struct {
        const char* name;
        const char* box;
    } cases[] = {{"Sub", "Folder not found. Please make sure that external drives are connected!"},
                 {"gone.sfz", "File not found. Please make sure that external drives are connected!"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zt::writeFile(lib / "gone.sfz", std::string("<region> sample=tone.wav lokey=40 hikey=70\n"));
        fs::create_directories(lib / "Sub");
        view->refresh();
        showFolder(lib);
        QV::QGL::TreeNode* folder = view->tree()->selectedNode();
        ASSERT_NE(folder, nullptr);
        pressExpander(folder);
        ASSERT_NE(childNamed(folder, c.name), nullptr);
        fs::remove_all(lib / c.name);
        const std::size_t before = boxTexts().size();
        view->tree()->selectNode(childNamed(folder, c.name));
        tick(1);
        const std::vector<std::string> texts = boxTexts();
        EXPECT_EQ(std::vector<std::string>(texts.begin() + std::ptrdiff_t(before), texts.end()),
                  std::vector<std::string>{c.box});
        QV::QGL::TreeNode* shown = view->tree()->selectedNode();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text, "Lib");
        EXPECT_EQ(childNamed(shown, c.name), nullptr);
        const std::vector<std::string> rows = names();
        EXPECT_NE(std::find(rows.begin(), rows.end(), "tone.wav"), rows.end());
        EXPECT_EQ(std::find(rows.begin(), rows.end(), c.name), rows.end());
    }
}

// A folder the user may not read lists only "..": picking it says why, where
// it looked like an empty folder; a refresh of the same list does not ask
// again. Root reads every folder, so as root the picks run in a child process
// as another user, whose exit status is the verdict.
TEST_F(FilesTabTest, PickingAFolderTheUserMayNotReadSaysWhy)
{
    fs::create_directories(lib / "Locked");
    fs::copy_file(wav, lib / "Locked" / "kept.wav");
    // The other user finds the folders again from the top when the tab is
    // refreshed: each folder above may be read.
    fs::permissions(temp.path().parent_path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    for (const fs::path& dir : {temp.path(), lib, lib / "Sub"})
        fs::permissions(dir, fs::perms::all);
    fs::permissions(lib / "tone.wav", fs::perms::all);
    fs::permissions(lib / "Locked", fs::perms::none);
    showFolder(lib);
    QV::QGL::TreeNode* folder = view->tree()->selectedNode();
    ASSERT_NE(folder, nullptr);
    pressExpander(folder);
    ASSERT_NE(childNamed(folder, "Locked"), nullptr);
    ASSERT_NE(childNamed(folder, "Sub"), nullptr);
    const auto check = [&] {
        const std::size_t before = boxTexts().size();
        view->tree()->selectNode(childNamed(folder, "Locked"));
        tick(1);
        const bool onlyUp = names() == std::vector<std::string>{".."};
        std::vector<std::string> texts = boxTexts();
        const bool told = texts.size() == before + 1
            && texts.back() == "The folder \"Locked\" cannot be read: Permission denied.";
        view->refresh();
        tick(1);
        const bool once = boxTexts().size() == before + 1;
        // A folder that may be read says nothing. The refresh made the
        // tree's nodes anew, the picked one still selected.
        QV::QGL::TreeNode* picked = view->tree()->selectedNode();
        QV::QGL::TreeNode* sub = picked && picked->parent ? childNamed(picked->parent, "Sub") : nullptr;
        if (sub)
            view->tree()->selectNode(sub);
        tick(1);
        const bool quiet = boxTexts().size() == before + 1;
        if (!onlyUp || !told || !once || !quiet || !sub)
            std::fprintf(stderr, "rows %zu, boxes %zu -> %zu (%s), once %d, quiet %d, sub %d\n", names().size(),
                         before, texts.size(), texts.empty() ? "" : texts.back().c_str(), once, quiet, sub != nullptr);
        return onlyUp && told && once && quiet && sub;
    };
    EXPECT_TRUE(passesAsOrdinaryUser(check));
    fs::permissions(lib / "Locked", fs::perms::all);
}

// The folder the tab opens with, stored by an earlier session, may have
// become one the user may not read: the opening says why, as a pick does,
// once the tab is shown, and once; a refresh does not ask again. The opening's fill of the tree runs on
// the browser's job thread as root; what it hands to the GUI thread (the
// listing) runs in the child, as another user.
TEST_F(FilesTabTest, OpeningOnAStoredFolderTheUserMayNotReadSaysWhyOnce)
{
    fs::create_directories(lib / "Locked");
    fs::copy_file(wav, lib / "Locked" / "kept.wav");
    fs::permissions(temp.path().parent_path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    for (const fs::path& dir : {temp.path(), lib})
        fs::permissions(dir, fs::perms::all);
    fs::permissions(lib / "Locked", fs::perms::none);
    const std::size_t before = boxTexts().size();
    gPreferences.lastBrowserPathFiles[std::size_t(view->currentSlot())] = diskFolderPath(lib / "Locked");
    view->initView();
    if (QV::DB::SerialJobBGThread* thread = QV::DB::SerialJobBGThread::browserInstance()) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        thread->push([done] { done->set_value(); });
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    }
    const auto check = [&] {
        // The program may start on another tab: the word waits for this one.
        container->selectTab(BrowserContainerForm::kLibraries);
        if (InvokeInGuiThread* queue = guiThreadQueue())
            queue->queue().runAll();
        const bool onlyUp = names() == std::vector<std::string>{".."};
        tick(2);
        const bool waited = boxTexts().size() == before;
        container->selectTab(BrowserContainerForm::kFiles);
        tick(1);
        const std::vector<std::string> texts = boxTexts();
        const bool told = texts.size() == before + 1
            && texts.back() == "The folder \"Locked\" cannot be read: Permission denied.";
        view->refresh();
        tick(2);
        const bool once = boxTexts().size() == before + 1;
        if (!onlyUp || !waited || !told || !once)
            std::fprintf(stderr, "rows %zu, waited %d, boxes %zu -> %zu (%s), once %d\n", names().size(), waited,
                         before, texts.size(), texts.empty() ? "" : texts.back().c_str(), once);
        return onlyUp && waited && told && once;
    };
    EXPECT_TRUE(passesAsOrdinaryUser(check));
    fs::permissions(lib / "Locked", fs::perms::all);
}

TEST_F(FilesTabTest, DraggedRowsCarryTheirPathsAndKindsAndLoadOnTheNavigator)
{
    for (int32_t i = 0; i < 5; ++i)
        fs::copy_file(wav, lib / ("s" + std::to_string(i) + ".wav"));
    showFolder(lib);
    selectRows({"s0.wav", "s1.wav", "s2.wav", "s3.wav", "s4.wav"});
    // The press that starts the user's drag, on one of the selected rows,
    // leaves the others selected: all five are dragged.
    mouseOnRow(rowNamed("s2.wav"), QV::UIA::kMousePress);
    EXPECT_EQ(list().selectedRows().size(), 5u);
    ASSERT_TRUE(view->prepareDrag());
    const BrowserListDropData& payload = view->dragPayload();
    EXPECT_EQ(payload.kind(), BrowserListDropData::kFromFiles);
    ASSERT_EQ(payload.paths().size(), 5u);
    EXPECT_EQ(payload.paths()[0]->path, diskPath((lib / "s0.wav").string()));
    EXPECT_EQ(payload.paths()[0]->fileKind, browserkinds::kWav);
    // Released where it was pressed, without a drag, it is a click: that
    // row alone stays selected.
    mouseOnRow(rowNamed("s2.wav"), QV::UIA::kMouseRelease);
    EXPECT_EQ(list().selectedRows(), std::vector<int32_t>{rowNamed("s2.wav")});

    auto* host = dynamic_cast<InstrumentNavigatorSFCtrl*>(view->navigatorHost());
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->navigator(), nullptr);
    browsertest::Drag drag(view->dragPayload());
    EXPECT_TRUE(host->navigator()->acceptDrop(drag.data, false));
    const BProgram* built = engine().rack().program(0);
    ASSERT_NE(built, nullptr) << "five samples make one instrument in the first free slot";
    EXPECT_EQ(built->zoneCount(), 5);
    EXPECT_FALSE(engine().hasInstrument(1 * kPrograms));

    // An instrument row loads into a free slot of the navigator's page.
    selectRows({"piano.zqi"});
    ASSERT_TRUE(view->prepareDrag());
    EXPECT_EQ(view->dragPayload().paths()[0]->fileKind, browserkinds::kInstrument);
    browsertest::Drag instrument(view->dragPayload());
    EXPECT_TRUE(host->navigator()->acceptDrop(instrument.data, false));
    ASSERT_TRUE(engine().hasInstrument(1 * kPrograms));
    EXPECT_EQ(std::string(engine().rack().program(1 * kPrograms)->name.text()), "piano");

    selectRows({});
    EXPECT_FALSE(view->prepareDrag()) << "nothing selected, nothing dragged";
}

TEST_F(FilesTabTest, ARightClickOnSelectedRowsOpensTheContextMenu)
{
    showFolder(lib);
    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(view->QV::QGL::Form::findControl(BrowserViewFiles::kContextMenu));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->model().itemCount(), 2);
    EXPECT_EQ(menu->model().item(0)->text, "Delete file(s) physically");
    EXPECT_EQ(menu->model().item(1)->text, "Open containing folder");
    const QV::GP::Rect r = list().rect();
    QV::UIA::MouseButtonEventData event;
    event.x = r.left + 40;
    event.y = r.top + 40;
    event.button = QV::UIA::MouseButton::Right;
    auto right = [&](int32_t action) {
        event.action = action;
        return view->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&event));
    };
    selectRows({});
    EXPECT_TRUE(right(QV::UIA::kMousePress)) << "a right press is the tab's";
    right(QV::UIA::kMouseRelease);
    EXPECT_FALSE(menu->menuControl().isOpen()) << "nothing selected";
    selectRows({".."});
    EXPECT_TRUE(right(QV::UIA::kMouseRelease));
    EXPECT_FALSE(menu->menuControl().isOpen()) << "the \"..\" row has no file";
    selectRows({"tone.wav"});
    EXPECT_TRUE(right(QV::UIA::kMouseRelease));
    EXPECT_TRUE(menu->menuControl().isOpen());
    menu->menuControl().close();
}

TEST_F(FilesTabTest, DeletingTrashesSamplesAndInstrumentsAndRefusesTheRestOnce)
{
    showFolder(lib);
    selectRows({"piano.zqi", "set.zqm", "tone.wav"});
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::ok));
    view->deleteSelected();
    EXPECT_FALSE(fs::exists(lib / "piano.zqi"));
    EXPECT_FALSE(fs::exists(lib / "tone.wav"));
    EXPECT_TRUE(fs::exists(lib / "set.zqm")) << "a multi is never deleted";
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Really delete all selected files?",
                                                    "You can only delete QV-Zantrel family files and samples!"}));
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    EXPECT_TRUE(fs::exists(trash / "files" / "piano.zqi")) << "deleted files go to the trash";
    EXPECT_TRUE(fs::exists(trash / "files" / "tone.wav"));
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "old.txt", "set.zqm", "Lonely", "Sub"})) << "the tab is refreshed";

    // Cancel deletes nothing.
    selectRows({"set.zqm"});
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::cancel));
    view->deleteSelected();
    EXPECT_TRUE(fs::exists(lib / "set.zqm"));

    // The sample the info bar describes, deleted: the bar no longer shows
    // its header.
    auto* bar = dynamic_cast<InfoBar*>(window.manager->infoBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->fileInfo(), nullptr);
    const auto shown = [&] {
        std::string text;
        for (int32_t i = 0; i < 6; ++i)
            if (QV::QGL::TextEditControl* line = bar->fileInfo()->line(i))
                text += line->text() + "|";
        return text;
    };
    fs::copy_file(trash / "files" / "tone.wav", lib / "gone.wav");
    view->refresh();
    mouseOnRow(rowNamed("gone.wav"), QV::UIA::kMousePress);
    mouseOnRow(rowNamed("gone.wav"), QV::UIA::kMouseRelease);
    ASSERT_NE(shown().find("22050"), std::string::npos) << shown();
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::ok));
    view->deleteSelected();
    EXPECT_FALSE(fs::exists(lib / "gone.wav"));
    EXPECT_EQ(shown().find("22050"), std::string::npos) << shown();

    // The described sample deleted with a multi the delete refuses: the
    // bar leaves the sample for the multi still selected.
    fs::copy_file(trash / "files" / "tone.wav", lib / "gone.wav");
    view->refresh();
    mouseOnRow(rowNamed("set.zqm"), QV::UIA::kMousePress);
    mouseOnRow(rowNamed("set.zqm"), QV::UIA::kMouseRelease);
    mouseOnRow(rowNamed("gone.wav"), QV::UIA::kMousePress, QV::UIA::MouseButton::Left, QV::UIA::KeyCode::ModCtrl);
    mouseOnRow(rowNamed("gone.wav"), QV::UIA::kMouseRelease, QV::UIA::MouseButton::Left, QV::UIA::KeyCode::ModCtrl);
    ASSERT_TRUE(list().isRowSelected(rowNamed("set.zqm")));
    ASSERT_NE(shown().find("22050"), std::string::npos) << shown();
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::ok));
    view->deleteSelected();
    EXPECT_FALSE(fs::exists(lib / "gone.wav"));
    EXPECT_TRUE(fs::exists(lib / "set.zqm"));
    EXPECT_EQ(boxTexts().back(), "You can only delete QV-Zantrel family files and samples!");
    EXPECT_TRUE(list().isRowSelected(rowNamed("set.zqm")));
    EXPECT_EQ(shown().find("22050"), std::string::npos) << shown();
    ASSERT_NE(bar->fileInfo()->title(), nullptr);
    EXPECT_EQ(bar->fileInfo()->title()->text(), "set.zqm") << shown();
}

TEST_F(FilesTabTest, WhereTheTrashCannotTakeAFileTheDeleteAsksOnceBeforeDeletingOutright)
{
    // A trash that cannot be made: a file where its folder would be.
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    fs::remove_all(trash);
    fs::create_directories(trash.parent_path());
    zt::writeFile(trash, std::string("in the way"));
    fs::copy_file(wav, lib / "other.wav");
    showFolder(lib);

    selectRows({"tone.wav", "other.wav"});
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::ok));
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::no));
    view->deleteSelected();
    EXPECT_TRUE(fs::exists(lib / "tone.wav")) << "no means the files stay";
    EXPECT_TRUE(fs::exists(lib / "other.wav"));
    ASSERT_EQ(presenter->shown().size(), 2u) << "asked once for both files";
    EXPECT_EQ(presenter->shown()[1].text, "The trash cannot take some of the selected files.\nDelete them permanently?");

    selectRows({"tone.wav", "other.wav"});
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::ok));
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::yes));
    view->deleteSelected();
    EXPECT_FALSE(fs::exists(lib / "tone.wav"));
    EXPECT_FALSE(fs::exists(lib / "other.wav"));
    EXPECT_EQ(presenter->shown().size(), 4u);

    // A listed sample that cannot be deleted once the user agreed (here a
    // folder took its name since the list was filled): said so.
    zt::writeFile(lib / "stuck.wav", std::string("RIFF"));
    showFolder(lib);
    selectRows({"stuck.wav"});
    fs::remove(lib / "stuck.wav");
    fs::create_directories(lib / "stuck.wav" / "inside");
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::ok));
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::yes));
    view->deleteSelected();
    EXPECT_TRUE(fs::exists(lib / "stuck.wav"));
    ASSERT_EQ(presenter->shown().size(), 7u);
    EXPECT_EQ(presenter->shown()[6].text, "Some of the selected files could not be deleted.");
    fs::remove_all(lib / "stuck.wav");
    fs::remove(trash);
}

TEST_F(FilesTabTest, OpenContainingFolderHandsEachFolderToTheDesktopOnce)
{
    showFolder(lib);
    // A recording desktop opener: a real process, answering in real time.
    BClock* clock = &currentClock();
    setCurrentClock(nullptr);
    const fs::path bin = temp / "bin";
    fs::create_directories(bin);
    const fs::path log = temp / "opened.txt";
    zt::writeFile(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" +
                                        log.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    {
        zt::ScopedEnv env("PATH", (bin.string() + ":" + path).c_str());
        selectRows({"piano.zqi", "tone.wav", ".."});
        view->openContainingFolders();
    }
    setCurrentClock(clock == &systemClock() ? nullptr : clock);
    EXPECT_EQ(zt::readTextFile(log), "[" + (lib / "").string() + "]\n") << "one folder, opened once";
}

} // namespace filestab
