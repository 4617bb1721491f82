// The snapshot strip on a real engine: snapshot files written by the
// program's snapshot writer into a temporary library's factory folder and
// the sandbox's user folder. The list takes factory files first, mixed-case
// extensions and three folder levels but nothing deeper or with a further
// extension; stepping wraps across both groups and loads the file's values;
// each snapshot loaded is one undo step; a recalled snapshot's purge states
// load or free the group's samples;
// without a current snapshot stepping does nothing and delete refuses;
// deleting the only snapshot leaves none loaded; a
// file gone from disk is not loaded; saving over an existing file adds no
// entry, a cancelled dialog writes nothing, and a new name never leaves the
// snapshot folder; after a save the list keeps the menu's order and steps
// go from the file shown, and a failed save adds no entry; opening the
// menu keeps the snapshot shown current, so delete asks about it; compact mode moves the step buttons and back.
#include "panels_test_support.h"

#include "app/panels/inst_snapshot.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/snapshot.h"
#include "engine/model/zone.h"
#include "engine/patchio/snapshot_files.h"
#include "engine/patchio/snapshot_identity.h"
#include "engine/patchio/patch_services.h"
#include "engine/samples/sample_pool_update.h"

#include "ui/mainwindow/snapshot_save_dialog.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/text_edit_control.h"

#include "testsupport/path_test_support.h"

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using qv::platform::BoxButton;
using qv::platform::HeadlessPresenter;

constexpr uint16_t kLibraryId = 0x4210;
fs::path gLibraryFolder;

BPath libraryFolder(uint16_t libraryId, int32_t subId)
{
    return libraryId == kLibraryId && subId == 0 ? posixPath(gLibraryFolder.string() + "/") : BPath();
}

// The strip with the save dialog's answer scripted.
class ScriptedSnapshotForm : public InstSnapshotForm {
public:
    int32_t runSaveDialog(BPath& file) override
    {
        ++dialogs;
        file = answerFile;
        return answer;
    }
    int32_t answer = SnapshotSaveDialog::kCancel;
    BPath answerFile;
    int32_t dialogs = 0;
};

QV::QGL::Form* makeScriptedForm() { return new ScriptedSnapshotForm; }

class InstSnapshotTest : public panelstest::PanelsTest {
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        if (HasFatalFailure())
            return;
        silenceMultiView();
        installSnapshotFiles();
        gLibraryFolder = temp.path() / "library";
        setContentLibraryFolderHook(libraryFolder);
        std::string name;
        zeroKnownBefore = SER::findContentLibrary(0, name);
        previousLookup = SER::setContentLibraryLookup([](uint32_t id, std::string& name) {
            if (id != kLibraryId)
                return false;
            name = "Strip Library";
            return true;
        });
        program = buildToneInstrument(0, "Strip " + std::to_string(++serial));
        if (!program)
            GTEST_SKIP() << "sox is not installed";
        // The instrument's own file: snapshots need one on disk.
        const fs::path own = temp.path() / "own.zqi";
        std::ofstream(own) << "zqi";
        program->path = posixPath(own.string());
        program->libraryID = kLibraryId;
        program->showFactorySnapshots = true;
        ASSERT_TRUE(program->snapshot.userSnapshotFolder(userFolder));
        fs::remove_all(native(userFolder));
        factory = gLibraryFolder / "Snapshots" / program->snapshot.instrumentName();
        fs::create_directories(factory);
        fs::create_directories(native(userFolder));
        QV::QGL::registerFormFactory("ScriptedSnapshotForm", &makeScriptedForm);
    }
    void TearDown() override
    {
        // Later tests of the process save instruments of the program's own
        // library: its lookup comes back as it was.
        SER::setContentLibraryLookup(std::move(previousLookup));
        std::string name;
        EXPECT_EQ(SER::findContentLibrary(0, name), zeroKnownBefore) << "the lookup as the test found it";
        setContentLibraryFolderHook(nullptr);
        PanelsTest::TearDown();
    }
    static std::string native(const BPath& path) { return path.toText(false, BPath::kNativeStyle); }
    float groupVolume() const { return program->group(0)->volume; }
    // A snapshot written by the program's writer with the group at `volume`.
    void write(const fs::path& file, float volume)
    {
        fs::create_directories(file.parent_path());
        program->group(0)->volume = volume;
        saveSnapshotFile(*engine, posixPath(file.string()), 0);
        ASSERT_TRUE(fs::exists(file)) << file;
    }
    // The strip of the instrument at `address`, as control `id` of the host.
    ScriptedSnapshotForm* strip(int32_t address = 0, int32_t id = 1)
    {
        auto* control = addToHost<QV::QGL::SubFormControl>(QV::QGL::SubFormControl::className(),
                                                            "ScriptedSnapshotForm", InstSnapshotForm::kFormId, id,
                                                            {0, 40 * (id - 1), 350, 40 * (id - 1) + 38});
        auto* form = control ? dynamic_cast<ScriptedSnapshotForm*>(control->embeddedForm()) : nullptr;
        if (form) {
            form->setInstrumentAddress(address);
            form->reloadSnapshotList(true);
        }
        return form;
    }
    std::vector<std::string> names(const InstSnapshotForm& form) const
    {
        std::vector<std::string> out;
        for (const BPath& p : form.snapshots())
            out.push_back(fs::path(native(p)).filename().string());
        return out;
    }

    static inline int serial = 0;
    SER::ContentLibraryLookup previousLookup;
    bool zeroKnownBefore = false;
    BProgram* program = nullptr;
    BPath userFolder;
    fs::path factory;
};

TEST_F(InstSnapshotTest, TheListTakesFactoryThenUserFilesAndSteppingWrapsAndLoadsTheValues)
{
    write(factory / "A.zqsn", 0.1f);
    write(factory / "B.ZqSn", 0.2f);
    const fs::path user = native(userFolder);
    write(user / "U1.zqsn", 0.3f);
    write(user / "U2.zqsn", 0.4f);
    write(user / "one" / "two" / "three" / "U3.zqsn", 0.5f);
    write(user / "one" / "two" / "three" / "four" / "deep.zqsn", 0.6f);
    write(user / "U4.zqsn.bak", 0.7f);
    ScriptedSnapshotForm* form = strip();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(names(*form), (std::vector<std::string>{"A.zqsn", "B.ZqSn", "U1.zqsn", "U2.zqsn", "U3.zqsn"}));
    EXPECT_EQ(form->factoryCount(), 2);
    EXPECT_EQ(form->currentIndex(), 0);

    // Next from the last user snapshot: the first factory one, with its
    // group volume.
    ASSERT_TRUE(form->loadEntry(4));
    EXPECT_FLOAT_EQ(groupVolume(), 0.5f);
    form->step(1);
    EXPECT_EQ(form->currentIndex(), 0);
    EXPECT_FLOAT_EQ(groupVolume(), 0.1f);
    form->step(-1);
    EXPECT_EQ(form->currentIndex(), 4);

    // A file gone from disk is not loaded.
    fs::remove(user / "U1.zqsn");
    program->group(0)->volume = 0.9f;
    EXPECT_FALSE(form->loadEntry(2));
    EXPECT_FLOAT_EQ(groupVolume(), 0.9f);
}

// "Show factory snapshots" switched off in the instrument's options: the
// strip's steps stay among the user's snapshots, and switched on again they
// reach the factory ones, without the menu being opened in between.
TEST_F(InstSnapshotTest, TheStepsFollowTheShowFactorySnapshotsOption)
{
    write(factory / "A.zqsn", 0.1f);
    write(native(userFolder) + "/U1.zqsn", 0.3f);
    write(native(userFolder) + "/U2.zqsn", 0.4f);
    ScriptedSnapshotForm* form = strip();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->factoryCount(), 1);
    ASSERT_TRUE(form->loadEntry(2));

    program->showFactorySnapshots = false;
    form->step(1);
    EXPECT_EQ(names(*form), (std::vector<std::string>{"U1.zqsn", "U2.zqsn"}));
    EXPECT_EQ(form->factoryCount(), 0);
    EXPECT_STREQ(program->snapshot.currentName(), "U1") << "past the last user snapshot: the first";
    EXPECT_FLOAT_EQ(groupVolume(), 0.3f);

    program->showFactorySnapshots = true;
    form->step(-1);
    EXPECT_EQ(form->factoryCount(), 1);
    EXPECT_STREQ(program->snapshot.currentName(), "A");
    EXPECT_FLOAT_EQ(groupVolume(), 0.1f);
}

// A snapshot applied from the strip, picked or stepped to, is an edit of
// the instrument: one step of its undo history each, so Undo brings back
// the values the snapshot replaced.
TEST_F(InstSnapshotTest, EachSnapshotLoadedIsOneUndoStep)
{
    const fs::path user = native(userFolder);
    write(user / "Soft.zqsn", 0.3f);
    write(user / "Warm.zqsn", 0.4f);
    ScriptedSnapshotForm* form = strip();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->snapshots().size(), 2u);
    const bool undoWasOff = gPreferences.disableUndo;
    const panelstest::TestUndoStore undo(*engine, temp.path());
    program->group(0)->volume = 0.9f;
    engine->startUndoHistory(0);
    program->unsavedChanges = false;
    ASSERT_TRUE(form->loadEntry(0));
    form->step(1);
    const BProgram* loaded = engine->rack().program(0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_FLOAT_EQ(loaded->group(0)->volume, 0.4f);
    EXPECT_TRUE(loaded->unsavedChanges);
    EXPECT_TRUE(engine->stepUndoHistory(0, -1));
    ASSERT_NE(engine->rack().program(0), nullptr);
    EXPECT_FLOAT_EQ(engine->rack().program(0)->group(0)->volume, 0.3f) << "back to the first snapshot";
    EXPECT_TRUE(engine->stepUndoHistory(0, -1));
    ASSERT_NE(engine->rack().program(0), nullptr);
    EXPECT_FLOAT_EQ(engine->rack().program(0)->group(0)->volume, 0.9f) << "back to the values before both";
    gPreferences.disableUndo = undoWasOff;
}

// A snapshot holds its groups' purge states: recalled after "purge all
// samples", one saved with the group in use brings its samples back, so the
// notes sound again; one saved with the group purged lets its samples go.
TEST_F(InstSnapshotTest, ARecalledSnapshotLoadsOrLetsGoTheSamplesItsGroupsWant)
{
    const fs::path user = native(userFolder);
    write(user / "In Use.zqsn", 0.3f);
    program->group(0)->groupPurged = true;
    write(user / "Purged.zqsn", 0.4f);
    program->group(0)->groupPurged = false;
    const bool background = gPreferences.loadSamplesInBackground;
    gPreferences.loadSamplesInBackground = false;
    ScriptedSnapshotForm* form = strip();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(names(*form), (std::vector<std::string>{"In Use.zqsn", "Purged.zqsn"}));
    BZone* zone = program->zone(0);
    ASSERT_TRUE(zone && zone->sample && zone->sample->audioInMemory());

    engine->purgeSamples(0, true, SamplePoolUpdate::kPurgeAll);
    ASSERT_TRUE(zone->purged);
    ASSERT_FALSE(zone->sample->audioInMemory());
    ASSERT_TRUE(form->loadEntry(0));
    EXPECT_FALSE(program->group(0)->groupPurged);
    EXPECT_FALSE(zone->purged) << "the group of the snapshot plays";
    EXPECT_TRUE(zone->sample->audioInMemory());

    ASSERT_TRUE(form->loadEntry(1));
    EXPECT_TRUE(program->group(0)->groupPurged);
    EXPECT_TRUE(zone->purged);
    EXPECT_FALSE(zone->sample->audioInMemory()) << "a purged group frees its samples";
    gPreferences.loadSamplesInBackground = background;
}

// Two instruments of one name and library keep their snapshots in one
// folder: what one strip saves or deletes, the other's steps find at once.
TEST_F(InstSnapshotTest, AnInstrumentOfTheSameNameStepsThroughTheSnapshotsTheOtherSavedOrDeleted)
{
    write(native(userFolder) + "/Soft.zqsn", 0.3f);
    BProgram* twin = buildToneInstrument(128, program->snapshot.instrumentName());
    ASSERT_NE(twin, nullptr);
    twin->path = program->path;
    twin->libraryID = kLibraryId;
    BPath twinFolder;
    ASSERT_TRUE(twin->snapshot.userSnapshotFolder(twinFolder));
    ASSERT_EQ(twinFolder, userFolder);
    ScriptedSnapshotForm* first = strip(0, 1);
    ScriptedSnapshotForm* second = strip(128, 2);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(second->loadEntry(0));

    program->group(0)->volume = 0.6f;
    first->answer = SnapshotSaveDialog::kSave;
    first->answerFile = first->snapshotSavePath("Warm");
    ASSERT_EQ(first->saveSnapshot(), SnapshotSaveDialog::kSave);
    EXPECT_EQ(first->currentIndex(), 1) << "the strip that saved shows its file";
    second->step(1);
    ASSERT_EQ(names(*second), (std::vector<std::string>{"Soft.zqsn", "Warm.zqsn"}));
    EXPECT_EQ(second->currentIndex(), 1);
    EXPECT_STREQ(twin->snapshot.currentName(), "Warm");
    EXPECT_FLOAT_EQ(twin->group(0)->volume, 0.6f);

    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    first->deleteCurrent();
    ASSERT_FALSE(fs::exists(native(userFolder) + "/Warm.zqsn"));
    const std::size_t boxes = boxTexts().size();
    second->step(1);
    EXPECT_EQ(names(*second), (std::vector<std::string>{"Soft.zqsn"}));
    EXPECT_STREQ(twin->snapshot.currentName(), "Soft");
    EXPECT_EQ(boxTexts().size(), boxes) << "no message about a file that went";
}

TEST_F(InstSnapshotTest, WithoutACurrentSnapshotNothingStepsAndDeleteRefuses)
{
    ScriptedSnapshotForm* form = strip();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->snapshots().empty());
    EXPECT_EQ(form->currentIndex(), -1);
    EXPECT_FALSE(form->QV::QGL::Form::findControl(InstSnapshotForm::kDeleteSwitch)->isEnabled());
    form->step(1);
    form->step(-1);
    EXPECT_EQ(form->currentIndex(), -1);
    presenter->script(HeadlessPresenter::Action::press(BoxButton::ok));
    form->deleteCurrent();
    ASSERT_FALSE(boxTexts().empty());
    EXPECT_EQ(boxTexts().back(), InstSnapshotForm::kNoUserSnapshotText);
}

// The strip says "No snapshot loaded" although its list holds snapshots
// (none picked yet, or the one loaded was deleted): next loads the first
// snapshot and previous the last, where next passed the first over; delete
// has nothing shown to delete, and refuses.
TEST_F(InstSnapshotTest, WithNoSnapshotLoadedTheStepsStartAtTheEndsAndDeleteRefuses)
{
    write(native(userFolder) + "/Soft.zqsn", 0.3f);
    write(native(userFolder) + "/Warm.zqsn", 0.4f);
    const struct {
        int32_t direction;
        int32_t index;
        const char* name;
        float volume;
    } cases[] = {{1, 0, "Soft", 0.3f}, {-1, 1, "Warm", 0.4f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        program->snapshot.setCurrentName("");
        program->group(0)->volume = 0.9f;
        ScriptedSnapshotForm* form = strip(0, c.direction > 0 ? 1 : 2);
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(form->snapshots().size(), 2u);
        EXPECT_FALSE(form->QV::QGL::Form::findControl(InstSnapshotForm::kDeleteSwitch)->isEnabled());
        presenter->script(HeadlessPresenter::Action::press(BoxButton::ok));
        form->deleteCurrent();
        ASSERT_FALSE(boxTexts().empty());
        EXPECT_EQ(boxTexts().back(), InstSnapshotForm::kNoUserSnapshotText);
        EXPECT_TRUE(fs::exists(native(userFolder) + "/Soft.zqsn"));

        form->step(c.direction);
        EXPECT_EQ(form->currentIndex(), c.index);
        EXPECT_STREQ(program->snapshot.currentName(), c.name);
        EXPECT_FLOAT_EQ(groupVolume(), c.volume);
        form->handleEvent(QV::QGL::kTimerTickEvent, 0);
        EXPECT_TRUE(form->QV::QGL::Form::findControl(InstSnapshotForm::kDeleteSwitch)->isEnabled())
            << "a snapshot loaded can be deleted";
    }
}

TEST_F(InstSnapshotTest, DeletingAsksAboutTheFileThatGoes)
{
    write(native(userFolder) + "/Soft.zqsn", 0.3f);
    write(native(userFolder) + "/Warm.zqsn", 0.4f);
    ScriptedSnapshotForm* form = strip();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->snapshots().size(), 2u);
    ASSERT_TRUE(form->loadEntry(1));
    // The strip's name says "Warm"; whatever the instrument's current name,
    // the question names the file deleted.
    program->snapshot.setCurrentName("Something else");
    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    form->deleteCurrent();
    ASSERT_FALSE(boxTexts().empty());
    EXPECT_EQ(boxTexts().back(), "Do you want to delete the snapshot \"Warm\" ?");
    EXPECT_FALSE(fs::exists(native(userFolder) + "/Warm.zqsn"));
    EXPECT_TRUE(fs::exists(native(userFolder) + "/Soft.zqsn"));
    EXPECT_EQ(form->snapshots().size(), 1u);
}

TEST_F(InstSnapshotTest, DeletingTheOnlySnapshotLeavesNoneLoaded)
{
    write(native(userFolder) + "/Only.zqsn", 0.3f);
    ScriptedSnapshotForm* form = strip();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->loadEntry(0));
    const auto shownName = [&] {
        auto* edit = dynamic_cast<QV::QGL::TextEditControl*>(
            form->QV::QGL::Form::findControl(InstSnapshotForm::kNameEdit));
        return edit ? edit->text() : std::string("<none>");
    };
    ASSERT_EQ(shownName(), "Only");
    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    form->deleteCurrent();
    EXPECT_FALSE(fs::exists(native(userFolder) + "/Only.zqsn"));
    EXPECT_TRUE(form->snapshots().empty());
    EXPECT_EQ(form->currentIndex(), -1);
    EXPECT_STREQ(program->snapshot.currentName(), "") << "no snapshot of that name is loaded any more";
    EXPECT_EQ(shownName(), InstSnapshotForm::kNoSnapshotText);
}

TEST_F(InstSnapshotTest, SavingReplacesWithoutANewEntryCancelsWithoutWritingAndStaysInTheFolder)
{
    write(native(userFolder) + "/Soft.zqsn", 0.3f);
    ScriptedSnapshotForm* form = strip();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->snapshots().size(), 1u);
    // Replacing the existing file: no new entry.
    form->answer = SnapshotSaveDialog::kReplace;
    form->answerFile = form->snapshotSavePath("Soft");
    EXPECT_EQ(form->saveSnapshot(), SnapshotSaveDialog::kReplace);
    EXPECT_EQ(form->snapshots().size(), 1u);
    // A new name: one entry more, current.
    form->answer = SnapshotSaveDialog::kSave;
    form->answerFile = form->snapshotSavePath("Bright");
    EXPECT_EQ(form->saveSnapshot(), SnapshotSaveDialog::kSave);
    EXPECT_TRUE(fs::exists(native(userFolder) + "/Bright.zqsn"));
    ASSERT_EQ(names(*form), (std::vector<std::string>{"Bright.zqsn", "Soft.zqsn"}));
    EXPECT_EQ(form->currentIndex(), 0);
    // Cancelled: nothing written.
    form->answer = SnapshotSaveDialog::kCancel;
    form->answerFile = form->snapshotSavePath("Never");
    EXPECT_EQ(form->saveSnapshot(), SnapshotSaveDialog::kCancel);
    EXPECT_FALSE(fs::exists(native(userFolder) + "/Never.zqsn"));
    // Names that would leave the folder give no path; a file outside the
    // folder is not written even when answered.
    for (const char* name : {"..", ".", "a/b", "..\\up", ""})
        EXPECT_TRUE(form->snapshotSavePath(name).isEmpty()) << name;
    form->answer = SnapshotSaveDialog::kSave;
    form->answerFile = posixPath((temp.path() / "outside.zqsn").string());
    form->saveSnapshot();
    EXPECT_FALSE(fs::exists(temp.path() / "outside.zqsn"));
    EXPECT_EQ(form->snapshots().size(), 2u);
}

TEST_F(InstSnapshotTest, AfterASaveTheListKeepsTheMenusOrderAndHoldsOnlyWrittenFiles)
{
    write(native(userFolder) + "/Soft.zqsn", 0.3f);
    ScriptedSnapshotForm* form = strip();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->loadEntry(0));
    // "Loud" sorts before "Soft" in the menu the folders give.
    program->group(0)->volume = 0.8f;
    form->answer = SnapshotSaveDialog::kSave;
    form->answerFile = form->snapshotSavePath("Loud");
    ASSERT_EQ(form->saveSnapshot(), SnapshotSaveDialog::kSave);
    EXPECT_EQ(names(*form), (std::vector<std::string>{"Loud.zqsn", "Soft.zqsn"}));
    EXPECT_EQ(form->currentIndex(), 0);
    // Another snapshot object made elsewhere makes the next step read the
    // folders again: stepping back from "Loud" loads "Soft".
    { const BSnapshot elsewhere(nullptr); }
    form->step(-1);
    EXPECT_STREQ(program->snapshot.currentName(), "Soft");
    EXPECT_FLOAT_EQ(groupVolume(), 0.3f);
    // A file that came into the folder meanwhile moves the entries: the
    // step still goes from "Soft".
    write(native(userFolder) + "/Airy.zqsn", 0.1f);
    { const BSnapshot elsewhere(nullptr); }
    form->step(-1);
    EXPECT_STREQ(program->snapshot.currentName(), "Loud");
    ASSERT_TRUE(fs::remove(native(userFolder) + "/Airy.zqsn"));
    form->step(1);
    ASSERT_STREQ(program->snapshot.currentName(), "Soft");

    // A save that fails (a folder stands where the file would go) adds no
    // entry and leaves the current one.
    fs::create_directories(native(userFolder) + "/Blocked.zqsn");
    form->answerFile = form->snapshotSavePath("Blocked");
    presenter->script(HeadlessPresenter::Action::press(BoxButton::ok));
    form->saveSnapshot();
    EXPECT_EQ(boxTexts().back(), kSnapshotNotSavedText);
    EXPECT_EQ(names(*form), (std::vector<std::string>{"Loud.zqsn", "Soft.zqsn"}));
    EXPECT_EQ(form->currentIndex(), 1);
}

TEST_F(InstSnapshotTest, OpeningTheMenuKeepsTheSnapshotShownCurrent)
{
    write(native(userFolder) + "/Quiet.zqsn", 0.2f);
    write(native(userFolder) + "/Soft.zqsn", 0.3f);
    ScriptedSnapshotForm* form = strip();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->loadEntry(1));
    // Another instrument of the same name saved "Loud" into the folder; the
    // menu, opened and closed without a choice, lists it first.
    write(native(userFolder) + "/Loud.zqsn", 0.4f);
    form->onControlEvent(InstSnapshotForm::kMenu, QV::QGL::PopupMenu::kChoiceMadeEvent, 0);
    ASSERT_EQ(names(*form), (std::vector<std::string>{"Loud.zqsn", "Quiet.zqsn", "Soft.zqsn"}));
    EXPECT_EQ(form->currentIndex(), 2);
    // Delete asks about the snapshot the strip shows.
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    form->deleteCurrent();
    ASSERT_FALSE(boxTexts().empty());
    EXPECT_EQ(boxTexts().back(), "Do you want to delete the snapshot \"Soft\" ?");
}

TEST_F(InstSnapshotTest, AFileThatIsNoSnapshotIsRefusedWithAMessage)
{
    const fs::path user = native(userFolder);
    write(user / "Soft.zqsn", 0.3f);
    // A whole snapshot cut short, and a text under the snapshot extension.
    {
        std::ifstream in(user / "Soft.zqsn", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(user / "Broken.zqsn", std::ios::binary) << bytes.substr(0, bytes.size() / 4);
    }
    std::ofstream(user / "Junk.zqsn") << "not a snapshot\n";
    ScriptedSnapshotForm* form = strip();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(names(*form), (std::vector<std::string>{"Broken.zqsn", "Junk.zqsn", "Soft.zqsn"}));
    ASSERT_TRUE(form->loadEntry(2));
    program->group(0)->volume = 0.9f;
    for (const auto& [index, name] : {std::pair{0, "Broken"}, std::pair{1, "Junk"}}) {
        SCOPED_TRACE(name);
        const std::size_t before = boxTexts().size();
        presenter->script(HeadlessPresenter::Action::press(BoxButton::ok));
        EXPECT_FALSE(form->loadEntry(index));
        ASSERT_EQ(boxTexts().size(), before + 1) << "one message";
        EXPECT_EQ(boxTexts().back(), "Snapshot \"" + std::string(name) + "\" could not be read.");
        EXPECT_STREQ(program->snapshot.currentName(), "Soft");
        EXPECT_FLOAT_EQ(groupVolume(), 0.9f);
        EXPECT_EQ(form->currentIndex(), 2) << "the snapshot loaded stays current";
    }
}

TEST_F(InstSnapshotTest, CompactModeInAndOutRestoresTheButtonsAndTheName)
{
    ScriptedSnapshotForm* form = strip();
    ASSERT_NE(form, nullptr);
    auto rectOf = [&](int32_t id) { return form->QV::QGL::Form::findControl(id)->rect(); };
    const QV::GP::Rect previous = rectOf(InstSnapshotForm::kPreviousSwitch);
    const QV::GP::Rect next = rectOf(InstSnapshotForm::kNextSwitch);
    const QV::GP::Rect name = rectOf(InstSnapshotForm::kNameEdit);
    form->setCompact(true);
    EXPECT_GT(rectOf(InstSnapshotForm::kNextSwitch).left, next.left);
    EXPECT_GT(rectOf(InstSnapshotForm::kNameEdit).right, name.right);
    EXPECT_FALSE(form->QV::QGL::Form::findControl(InstSnapshotForm::kSaveSwitch)->isVisible());
    form->setCompact(false);
    EXPECT_EQ(rectOf(InstSnapshotForm::kPreviousSwitch), previous);
    EXPECT_EQ(rectOf(InstSnapshotForm::kNextSwitch), next);
    EXPECT_EQ(rectOf(InstSnapshotForm::kNameEdit), name);
    EXPECT_TRUE(form->QV::QGL::Form::findControl(InstSnapshotForm::kSaveSwitch)->isVisible());
}

} // namespace
