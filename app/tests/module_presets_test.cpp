// The module preset menu over real folders, choosing a preset, and saving
// one through the (scripted) save dialog.
#include "app_test_support.h"

#include "app/file_dialog.h"
#include "app/tests/file_dialog_script.h"
#include "app/zantrel_app.h"

#include "engine/files/undo_store.h"
#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "engine/patchio/snapshot_files.h"
#include "engine/patchio/tests/container_test_support.h"
#include "engine/serialisation/engine_helpers.h"
#include "engine/patchio/patch_services.h"

#include "platform/presenter/message_box_presenter.h"
#include "ui/toolkit/popup_menu.h"
#include <optional>

namespace {

using qv::platform::BoxButton;
using qv::platform::HeadlessPresenter;
using QV::QGL::PopupMenu;
namespace fs = std::filesystem;

std::vector<std::string> itemTexts(const PopupMenu& menu)
{
    std::vector<std::string> texts;
    for (int32_t i = 0; i < menu.itemCount(); ++i)
        texts.push_back(menu.item(i)->text);
    return texts;
}

class ModulePresetsTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        presenter = std::make_shared<HeadlessPresenter>(false);
        scopedPresenter.emplace(presenter);
        setFileDialogBackEndFactory([this] { return std::make_unique<apptest::ScriptedBackEnd>(script); });
        make();
        panel = std::make_unique<apptest::RecordingPanel>("reverb", 128);
        panel->kind = 1;
        apptest::buildBound(manager->editContext(), *panel);
    }
    void TearDown() override
    {
        // The user's preset folder lies in the process's home: the presets a
        // test wrote there would be found by the tests after it (a database
        // scan of the user's content, for one).
        if (panel && !panel->presetFolder(true).isEmpty())
            fs::remove_all(userFolder());
        panel.reset();
        setModulePresetLoader({});
        setModulePresetSaver({});
        setFileDialogBackEndFactory(nullptr);
        scopedPresenter.reset();
        FormManagerTest::TearDown();
    }
    fs::path userFolder() const { return panel->presetFolder(true).toText(false, BPath::kNativeStyle); }
    // Rebuilds the menu and chooses the user preset `name` from it, as a
    // preset of `kind`.
    void chooseUserPreset(PopupMenu& menu, const std::string& name, int32_t kind)
    {
        panel->buildPresetMenu(menu);
        PopupMenu* users = menu.subMenu(1);
        ASSERT_NE(users, nullptr);
        int32_t found = -1;
        for (int32_t i = 0; i < users->itemCount(); ++i)
            if (users->item(i)->text == name + "  ")
                found = i;
        ASSERT_GE(found, 0) << name;
        ASSERT_TRUE(users->selectItem(found));
        panel->onPresetMenuChoice(menu, kind);
    }
    void usePresetPath()
    {
        BPath modulePath;
        modulePath.setText("reverb", BPath::kNativeStyle);
        modulePath.markAsFolder();
        panel->setPresetModulePath(modulePath);
        ASSERT_FALSE(panel->presetFolder(true).isEmpty());
    }

    std::shared_ptr<HeadlessPresenter> presenter;
    // Puts back the presenter the test found.
    std::optional<qv::platform::ScopedMessageBoxPresenter> scopedPresenter;
    apptest::ScriptedFileDialogs script;
    std::unique_ptr<apptest::RecordingPanel> panel;
};

TEST_F(ModulePresetsTest, WithoutAPresetPathTheMenuHasEmptyFoldersAndTheSaveItem)
{
    PopupMenu menu;
    EXPECT_EQ(panel->buildPresetMenu(menu), 2);
    EXPECT_EQ(itemTexts(menu), (std::vector<std::string>{"Factory", "User", "Save Preset...  "}));
    EXPECT_EQ(menu.subMenu(0)->itemCount(), 0);
    EXPECT_EQ(menu.subMenu(1)->itemCount(), 0);
    EXPECT_EQ(menu.item(2)->id, -1);
}

TEST_F(ModulePresetsTest, FoldersWithPresetsBecomeSubMenusAndRebuildsKeepEarlierIds)
{
    usePresetPath();
    const fs::path user = userFolder();
    fs::create_directories(user / "Empty" / "Deeper");
    fs::create_directories(user / "Deep" / "Inner");
    for (const fs::path& file : {user / "Hall.zqp", user / "Room.ZQP", user / "notes.txt",
                                 user / "Empty" / "Deeper" / "readme.txt", user / "Deep" / "Inner" / "Plate.zqp"})
        zt::writeFile(file, std::string("x"));

    PopupMenu menu;
    panel->buildPresetMenu(menu);
    PopupMenu* users = menu.subMenu(1);
    ASSERT_NE(users, nullptr);
    std::vector<std::string> files = itemTexts(*users);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], "Deep  "); // folders first; "Empty" holds no preset
    std::sort(files.begin() + 1, files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Deep  ", "Hall  ", "Room  "}));
    ASSERT_NE(users->subMenu(0), nullptr);
    EXPECT_EQ(itemTexts(*users->subMenu(0)), std::vector<std::string>{"Inner  "});
    EXPECT_EQ(itemTexts(*users->subMenu(0)->subMenu(0)), std::vector<std::string>{"Plate  "});
    ASSERT_EQ(panel->presetPaths().size(), 3u);
    const BPath first = panel->presetPaths()[0];

    // A rebuild appends: the new items count on, the old ids still name
    // the same files.
    panel->buildPresetMenu(menu);
    ASSERT_EQ(panel->presetPaths().size(), 6u);
    EXPECT_EQ(panel->presetPaths()[0], first);
    EXPECT_EQ(panel->presetPaths()[3], first);

    // Choosing "Hall" loads it with the module's place and kind.
    std::vector<std::pair<BPath, int32_t>> loaded;
    setModulePresetLoader([&](BEngine&, const BPath& path, int32_t address, int32_t, int32_t, int32_t, int32_t kind) {
        loaded.push_back({path, kind});
        EXPECT_EQ(address, 128);
        return 0;
    });
    users = menu.subMenu(1);
    int32_t hall = -1;
    for (int32_t i = 0; i < users->itemCount(); ++i)
        if (users->item(i)->text == "Hall  ")
            hall = i;
    ASSERT_GE(hall, 0);
    ASSERT_TRUE(users->selectItem(hall));
    panel->onPresetMenuChoice(menu, 1);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].first.leaf().toText(false, BPath::kNativeStyle), "Hall.zqp");
    EXPECT_EQ(loaded[0].second, 1);
}

TEST_F(ModulePresetsTest, SavingOutsideTheUserPresetsAsksAgainUntilCancelled)
{
    usePresetPath();
    std::vector<ModulePresetSave> saves;
    setModulePresetSaver([&](BEngine&, const ModulePresetSave& save) {
        saves.push_back(save);
        return 0;
    });
    PopupMenu menu;
    const int32_t saveItem = panel->buildPresetMenu(menu);

    zt::TempDir elsewhere;
    BPath outside;
    outside.setText((elsewhere / "new preset.zqp").string(), BPath::kNativeStyle);
    BPath sneaky;
    sneaky.setText((userFolder() / ".." / ".." / "new preset.zqp").string(), BPath::kNativeStyle);
    script.answer = {outside};
    script.onRun = [&](CustomFileDialog&) {
        if (script.runs.size() == 2)
            script.answer = {sneaky};
    };
    presenter->script(HeadlessPresenter::Action::press(BoxButton::ok));
    presenter->script(HeadlessPresenter::Action::press(BoxButton::cancel));
    ASSERT_TRUE(menu.selectItem(saveItem));
    panel->onPresetMenuChoice(menu, 1);
    EXPECT_EQ(script.runs.size(), 2u);
    EXPECT_EQ(presenter->shown().size(), 2u);
    EXPECT_TRUE(saves.empty());
    EXPECT_TRUE(fs::is_directory(userFolder())); // made for the save
    EXPECT_EQ(script.runs[0].kind, kSavePresetDialog);
    EXPECT_FALSE(script.runs[0].saveOptions); // these presets hold no samples

    // Inside: saved with the module set, and the menu lists it.
    script.runs.clear();
    script.onRun = nullptr;
    BPath inside;
    inside.setText((userFolder() / "Big Hall.zqp").string(), BPath::kNativeStyle);
    script.answer = {inside};
    script.onRun = [&](CustomFileDialog&) { zt::writeFile(userFolder() / "Big Hall.zqp", std::string("x")); };
    ASSERT_TRUE(menu.selectItem(saveItem));
    panel->onPresetMenuChoice(menu, 1);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].moduleSet, (std::vector<std::string>{"ZantrelPreset", "Reverb"}));
    EXPECT_EQ(saves[0].address, 128);
    EXPECT_EQ(saves[0].kind, 1);
    const std::vector<std::string> listed = itemTexts(*menu.subMenu(1));
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Big Hall  "), listed.end());
}

// What the program's start sets up behind the panels' preset menus: the
// engine's preset and snapshot files (BAppOptions::program), the program's
// sound items, the file types, the sound services, and the header reader
// that tells sound-item container files; taken down again at the end.
struct ProgramPresetFiles {
    ProgramPresetFiles() : previousFactory(QV::SOUND::itemFactory())
    {
        QV::SOUND::setItemFactory(qvsItemFactory());
        QV::GP::registerPredefinedFileTypes();
        containertest::startSoundServices();
        previousReader_ = setSoundItemHeaderReader(nullptr);
        installSoundItemHeaderReader();
        previousLookup_ = SER::setContentLibraryLookup([](uint32_t id, std::string& name) {
            name = "own";
            return id == 0;
        });
        const BAppOptions options = BAppOptions::program();
        (void)options;
    }
    ~ProgramPresetFiles()
    {
        setSnapshotFileServices(nullptr);
        SER::setContentLibraryLookup(std::move(previousLookup_));
        // The reader the process had: the program services' start installs
        // theirs once, for every later test.
        setSoundItemHeaderReader(std::move(previousReader_));
        // The factory the process had: later tests that started the
        // program's services keep theirs.
        QV::SOUND::setItemFactory(previousFactory ? previousFactory : QV::SOUND::defaultItemFactory());
    }
    QV::SOUND::ItemFactory* previousFactory;
    // The lookup the process had, put back for the tests after this one.
    SER::ContentLibraryLookup previousLookup_;
    SoundItemHeaderReader previousReader_;
};

// The program's start puts the engine's preset files behind the panels'
// menus: a send effect saved from the menu is a file that the menu loads
// back into the slot.
TEST_F(ModulePresetsTest, TheProgramsStartSavesAndLoadsRealPresetFiles)
{
    const ProgramPresetFiles files;
    EXPECT_NE(dynamic_cast<SnapshotFiles*>(&snapshotFileServices()), nullptr);

    class SendPanel final : public apptest::RecordingPanel {
    public:
        using RecordingPanel::RecordingPanel;
        int32_t chainPosition() const override { return 2; }
    };
    panel = std::make_unique<SendPanel>("reverb", 128);
    panel->kind = 1;
    apptest::buildBound(manager->editContext(), *panel);
    usePresetPath();
    BProgram* program = engine->rack().createInstrument(128);
    ASSERT_NE(program, nullptr);
    BParFX* send = program->sendBlocks.resetSlot(2);
    ASSERT_NE(send, nullptr);
    send->type = BParFX::kReverb;
    send->outLevel = 0.25f;

    PopupMenu menu;
    const int32_t saveItem = panel->buildPresetMenu(menu);
    BPath inside;
    inside.setText((userFolder() / "Hall.zqp").string(), BPath::kNativeStyle);
    script.answer = {inside};
    ASSERT_TRUE(menu.selectItem(saveItem));
    panel->onPresetMenuChoice(menu, 1);
    ASSERT_TRUE(fs::exists(userFolder() / "Hall.zqp"));
    EXPECT_TRUE(presenter->shown().empty());

    program->sendBlocks.slot(2)->outLevel = 0.9f;
    // The load is an edit: one step of the instrument's undo history, which
    // takes it back.
    gPreferences.disableUndo = false;
    zt::TempDir undoFolder;
    BUndoStore undo(posixPath((undoFolder.path() / "undo").string() + "/"));
    engine->setUndoStore(&undo);
    engine->startUndoHistory(128);
    chooseUserPreset(menu, "Hall", 1);
    ASSERT_NE(program->sendBlocks.slot(2), nullptr);
    EXPECT_EQ(program->sendBlocks.slot(2)->type, BParFX::kReverb);
    EXPECT_FLOAT_EQ(program->sendBlocks.slot(2)->outLevel, 0.25f);
    EXPECT_TRUE(engine->isAnyInstrumentModified(128));
    EXPECT_EQ(undo.undoStepCount(128), 1) << "the loaded preset";
    EXPECT_TRUE(engine->stepUndoHistory(128, -1));
    const BProgram* restored = engine->rack().program(128);
    ASSERT_TRUE(restored && restored->sendBlocks.slot(2));
    EXPECT_FLOAT_EQ(restored->sendBlocks.slot(2)->outLevel, 0.9f);
    engine->setUndoStore(nullptr);
}

// A convolution saved from its panel's menu with its samples into the sample
// sub-folder the save dialog names: the dialog shows over the main window,
// the impulse response is copied there, and the preset loads back referring
// to the copy.
TEST_F(ModulePresetsTest, APresetSavedWithASampleSubFolderWritesItsSamplesThereAndLoadsBack)
{
    const ProgramPresetFiles files;
    class ConvolutionPanel final : public apptest::RecordingPanel {
    public:
        using RecordingPanel::RecordingPanel;
        int32_t chainPosition() const override { return 0; }
        int32_t chainId() const override { return 1; } // the instrument's own insert chain
        bool presetsCanHoldSamples() const override { return true; }
    };
    panel = std::make_unique<ConvolutionPanel>("convolution", 128);
    panel->kind = 0;
    apptest::buildBound(manager->editContext(), *panel);
    usePresetPath();
    QV::UIA::WindowBase mainWindow;
    application->setMainWindow(&mainWindow);
    struct Unset {
        uia_test::TestApplication* application;
        ~Unset() { application->setMainWindow(nullptr); }
    } unset{application};

    zt::TempDir irs;
    // A small 16-bit mono WAV file.
    const std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't',
                                      ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2,
                                      0, 16, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0, 0, 0x40, 0, 0x20, 0, 0x10,
                                      0, 0};
    zt::writeFile(irs / "plate.wav", wav);
    BProgram* program = engine->rack().createInstrument(128);
    ASSERT_NE(program, nullptr);
    BParFX* conv = program->insertBus.effectBlocks.resetSlot(0);
    ASSERT_NE(conv, nullptr);
    conv->type = BParFX::kConvolution;
    conv->irc.irPath.setText((irs / "plate.wav").string(), BPath::kNativeStyle);

    PopupMenu menu;
    const int32_t saveItem = panel->buildPresetMenu(menu);
    BPath inside;
    inside.setText((userFolder() / "Plate.zqp").string(), BPath::kNativeStyle);
    BPath subFolder;
    subFolder.setText((userFolder() / "Plate samples").string(), BPath::kNativeStyle);
    subFolder.markAsFolder();
    script.answer = {inside};
    script.onRun = [&](CustomFileDialog& dialog) {
        // The user keeps "Patch + Samples" and names a sub-folder.
        dialog.setSaveMode(1);
        dialog.setSampleSubFolder(subFolder);
    };
    ASSERT_TRUE(menu.selectItem(saveItem));
    panel->onPresetMenuChoice(menu, 0);
    ASSERT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(script.runs[0].parent, &mainWindow);
    EXPECT_TRUE(script.runs[0].saveOptions);
    ASSERT_TRUE(fs::exists(userFolder() / "Plate.zqp"));
    const fs::path copy = userFolder() / "Plate samples" / "IR Samples" / "plate.wav";
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(zt::readFile(copy), wav);
    EXPECT_FALSE(fs::exists(userFolder() / "IR Samples")) << "nothing beside the preset";
    EXPECT_TRUE(presenter->shown().empty());

    // Loaded back from the menu over a changed slot.
    conv->irc.irPath.setText((irs / "other.wav").string(), BPath::kNativeStyle);
    chooseUserPreset(menu, "Plate", 0);
    const BParFX* loaded = program->insertBus.effectBlocks.slot(0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->irc.irPath.toText(false, BPath::kNativeStyle), copy.string());
}

} // namespace
