// The output section's preset and batch menu in the test's own home: the
// listing of the preset folder, the default files of the targets read back
// by the engine's reader, saving only inside the folder, deleting, loading
// through a pick, and the batch functions over a real engine's rack with
// their refusals, each changing nothing when refused.
#include "ui/mainwindow/output_presets.h"

#include "ui/mainwindow/output_dialogs.h"
#include "ui/mainwindow/output_section_ops.h"
#include "ui/mainwindow/tests/resource_dialog_test.h"

#include "app/file_dialog.h"
#include "app/tests/file_dialog_script.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/patchio/output_configuration_files.h"
#include "engine/paths/program_folders.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "ui/toolkit/popup_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// The section over a device of eight outputs.
class DeviceOps8 : public OutputChannelEditor {
public:
    using OutputChannelEditor::OutputChannelEditor;
    // Eight outputs leave room for the routes the split test expects: three stereo channels take
    // audio channels 0 to 5, each sent to the output of the same number.
    int32_t physicalOutputCount() const override { return 8; }
};

// Each test starts and ends without the default data folder and works on the base fixture's
// engine. `ops` and the batch functions change that engine's rack directly, so the helpers below
// read the result back from the same engine.
class OutputPresetsTest : public apptest::ResourceDialogTest {
protected:
    void SetUp() override
    {
        // The base goes first because the lines below need its engine. A fatal failure inside it
        // only returns from that function, so it has to be asked for before going on.
        ResourceDialogTest::SetUp();
        if (HasFatalFailure())
            return;
        // Some tests compare the folder's files and the menu's items exactly, so a file left over
        // from before would fail them.
        fs::remove_all(onDisk(defaultDataFolder()));
        // This is the layout the expected strings start from: one stereo channel, "st. 1",
        // followed by four stereo aux channels.
        engine->rack().outputs.applyEmptyMultiLayout();
        // Built here and not with the fixture, since it takes a reference to the engine.
        ops.emplace(*engine, operations);
    }
    void TearDown() override
    {
        // `ops` refers to the engine, so it goes before the base tears down what it refers to.
        ops.reset();
        fs::remove_all(onDisk(defaultDataFolder()));
        ResourceDialogTest::TearDown();
    }
    static fs::path onDisk(const BPath& path) { return fs::path(path.toText(false, BPath::kPosix)); }
    fs::path presets() { return onDisk(outputPresetFolder()); }
    static BPath pathOf(const fs::path& file) { return posixPath(file.string()); }
    // A preset of the section as it is now.
    void savePreset(const fs::path& file)
    {
        // A preset may lie in a sub-folder that does not exist yet, such as "Live". A failing
        // ASSERT below ends only this helper, not the test that called it.
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(writeOutputConfiguration(*engine, pathOf(file), true));
    }
    // Separators come out as "-", so one comparison checks the texts, their order and where the
    // lines are drawn.
    static std::vector<std::string> texts(const QV::QGL::PopupMenu& menu)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < menu.itemCount(); ++i)
            out.push_back(menu.item(i)->separator ? "-" : menu.item(i)->text);
        return out;
    }
    // An instrument named `name` in rack slot `slot`, on output `strip`.
    BProgram* instrument(int32_t slot, const char* name, int32_t strip)
    {
        // Programs are numbered through the whole rack, 128 to a slot: slot 5 starts at program
        // 640.
        BProgram* program = addInstrument(slot * 128);
        program->name = name;
        engine->setSlotOutput(slot, strip);
        return program;
    }
    // Lists the used channels as name/width, joined by commas. "st. 1/2,aux/2" is a two-channel
    // "st. 1" followed by a two-channel aux; an aux shows as "aux" whatever its name is.
    std::string strips() const
    {
        std::string out;
        for (int32_t s = 0; s < ops->usedStripCount(); ++s)
            out += (s ? "," : "") + (ops->auxIndex(s) >= 0 ? std::string("aux") : ops->name(s)) + "/" +
                   std::to_string(ops->channelCount(s));
        return out;
    }
    // Holds each box since the test began, in order. Comparing the whole list therefore also shows
    // that no other box came up.
    std::vector<std::string> shownTexts() const
    {
        std::vector<std::string> out;
        for (const auto& box : presenter->shown())
            out.push_back(box.text);
        return out;
    }
    zt::TempDir elsewhere;
    // The lambda fetches the engine at each call, because this member is initialised before SetUp
    // has run.
    EngineOutputSectionOps operations{[this] { return engine.get(); }};
    std::optional<OutputChannelEditor> ops;
    // Stays as constructed except where a test puts its own lambda into `saveDialog`.
    OutputPresetServices services;
};

TEST_F(OutputPresetsTest, TheMenuListsThePresetsAndOffersDeleteOnlyWhenThereAreAny)
{
    QV::QGL::PopupMenu menu;
    std::vector<BPath> paths;
    buildOutputPresetMenu(menu, paths);
    // The trailing blanks belong to the item texts, so they have to match too.
    const std::vector<std::string> fixed{"Save output section preset as...   ",
                                         "Save current output section state as default for   ", "Batch functions   ",
                                         "Reset Output Section (to Targets Default)   "};
    EXPECT_EQ(texts(menu), fixed) << "no delete entry, no separator before the end";
    EXPECT_TRUE(fs::is_directory(presets())) << "the folder is made for the menu";
    // Item 1 holds the targets. The delete entry, when there is one, goes in at 2, behind it, so
    // this index holds for both forms of the menu.
    EXPECT_EQ(texts(*menu.subMenu(1)), (std::vector<std::string>{"All Formats", "Standalone", "VST Plugin",
                                                                  "VST Plugin (8 out)", "VST Plugin (16 out)",
                                                                  "AAX Plugin"}));

    // Two presets to be listed, one of them in a sub-folder, and two files to be left out: a
    // preset in a folder whose name starts with a dot, and a file that is no preset.
    savePreset(presets() / "Studio.cfg");
    savePreset(presets() / "Live" / "Stage.cfg");
    savePreset(presets() / ".hidden" / "Secret.cfg");
    zt::writeFile(presets() / "notes.txt", "not a preset");
    // The same menu is filled a second time. The exact comparison below would fail if the items of
    // the first build were still in it.
    buildOutputPresetMenu(menu, paths);
    std::vector<std::string> expected = fixed;
    expected.insert(expected.begin() + 2, kDeletePresetText);
    expected.insert(expected.end(), {"-", "Live  ", "Studio  "});
    EXPECT_EQ(texts(menu), expected);
    EXPECT_EQ(texts(*menu.subMenu(2)), (std::vector<std::string>{"Live  ", "Studio  "}));
    ASSERT_EQ(paths.size(), 4u) << "the delete listing and the load listing each hold both";
    // Counted from the end: "Studio" is the last item and "Live", a folder and so a sub-menu, is
    // the one before it.
    const QV::QGL::PopupMenu* live = menu.subMenu(menu.itemCount() - 2);
    ASSERT_NE(live, nullptr);
    // An item's id is the index of its file in `paths`, which is how a pick finds its preset
    // again.
    EXPECT_EQ(onDisk(paths[size_t(live->item(0)->id)]), presets() / "Live" / "Stage.cfg");
}

TEST_F(OutputPresetsTest, AllFormatsWritesFiveDefaultsThatTheEngineReadsBack)
{
    // A name the fresh layout does not have, so finding it in a file shows that the current state
    // was written.
    ops->setOutputName(0, "kept");
    ASSERT_TRUE(writeOutputDefaults(*ops, kAllFormatsId));
    std::vector<std::string> files;
    // The iterator does not enter sub-folders and gives its entries in no fixed order, hence the
    // sort before comparing.
    for (const auto& entry : fs::directory_iterator(onDisk(defaultDataFolder())))
        if (entry.is_regular_file())
            files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"outputs_rtas.cfg", "outputs_sta.cfg", "outputs_vst.cfg",
                                               "outputs_vst_16.cfg", "outputs_vst_8.cfg"}));
    // A second engine: the name can reach it only through the files.
    BEngine other;
    for (const std::string& name : files) {
        // Cleared before each file; otherwise the "kept" read from the first would let the other
        // four pass unread.
        other.rack().outputs.strips[0].setName("");
        ASSERT_TRUE(readOutputConfiguration(other, pathOf(onDisk(defaultDataFolder()) / name), false)) << name;
        EXPECT_STREQ(other.rack().outputs.strips[0].name.text(), "kept") << name;
    }
}

TEST_F(OutputPresetsTest, SavingOutsideTheFolderWarnsAndAsksAgainOnTheFolder)
{
    std::vector<std::string> starts;
    // The second answer begins with the preset folder's path and still leads out of it through
    // "..", so comparing only the start of the path would let it through. The third lies inside
    // but has no extension.
    std::vector<fs::path> answers{elsewhere / "elsewhere.cfg", presets() / ".." / "climb.cfg",
                                  presets() / "Mine"};
    services.saveDialog = [&](const BPath& folder, const std::string& name, BPath& chosen) {
        starts.push_back(onDisk(folder).string() + " " + name);
        // With no answer left the dialog counts as cancelled, which ends the asking instead of
        // repeating it without end.
        if (answers.empty())
            return false;
        chosen = pathOf(answers.front());
        answers.erase(answers.begin());
        return true;
    };
    EXPECT_TRUE(saveOutputPresetAs(*ops, services));
    // Two refused answers and one accepted make three dialogs and two warnings.
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[2], presets().string() + " new output section preset");
    EXPECT_EQ(shownTexts(), std::vector<std::string>(2, "Please select a folder under\n" + presets().string()));
    // The answer was "Mine"; the extension is added by the save.
    EXPECT_TRUE(fs::exists(presets() / "Mine.cfg"));
    EXPECT_FALSE(fs::exists(elsewhere / "elsewhere.cfg"));
    EXPECT_FALSE(fs::exists(presets().parent_path() / "climb.cfg"));
}

// The program's own save dialog for a preset: the section's presets hold
// no samples, so it offers none of the sample save options, which would do
// nothing here and change the mode the next instrument save starts with.
TEST_F(OutputPresetsTest, TheSaveDialogOffersNoSampleSaveOptions)
{
    apptest::ScriptedFileDialogs files;
    // The factory refers to the local `files`, so it must not outlive this test.
    setFileDialogBackEndFactory([&files] { return std::make_unique<apptest::ScriptedBackEnd>(files); });
    files.answer = {pathOf(presets() / "Mine.cfg")};
    const bool saved = saveOutputPresetAs(*ops, outputPresetServices(*manager));
    // Taken out before the first check, as a failing ASSERT would leave the test with the factory
    // still pointing at a dead local. That is why the result waits in `saved`.
    setFileDialogBackEndFactory(nullptr);
    EXPECT_TRUE(saved);
    ASSERT_EQ(files.runs.size(), 1u);
    EXPECT_EQ(files.runs[0].kind, 6);
    EXPECT_FALSE(files.runs[0].saveOptions) << "no save mode, sample folder or compression";
    EXPECT_TRUE(fs::exists(presets() / "Mine.cfg"));
}

// A name taken by a folder cannot be written over: each save that fails
// says which files it did not write, and writes the rest.
TEST_F(OutputPresetsTest, SavesThatCannotBeWrittenSaySoNamingTheFiles)
{
    const fs::path data = onDisk(defaultDataFolder());
    // Folders with the names of two of the five files make exactly those two writes fail.
    fs::create_directories(data / "outputs_vst_8.cfg");
    fs::create_directories(data / "outputs_sta.cfg");
    // One failed target makes the whole call return false, though the others are written. The
    // single box names both files, in the order they were tried.
    EXPECT_FALSE(writeOutputDefaults(*ops, kAllFormatsId));
    EXPECT_TRUE(fs::is_regular_file(data / "outputs_rtas.cfg")) << "the targets after a failure are written";
    // This target's file name is free, so the call succeeds and adds no box to the list checked at
    // the end.
    EXPECT_TRUE(writeOutputDefaults(*ops, kVstDefaultId));

    // The dialog answers "Busy", which becomes "Busy.cfg", the name this folder already has.
    fs::create_directories(presets() / "Busy.cfg");
    services.saveDialog = [&](const BPath&, const std::string&, BPath& chosen) {
        chosen = pathOf(presets() / "Busy");
        return true;
    };
    EXPECT_FALSE(saveOutputPresetAs(*ops, services));

    // Blocks the engine's own default file, outputs_def.cfg, which creating channels writes when
    // the request asks for it.
    fs::create_directories(data / onDisk(engine->outputConfigFile));
    OutputCreationRequest request;
    request.makeDefault = true;
    createOutputChannels(*ops, request);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"Could not write outputs_vst_8.cfg, outputs_sta.cfg",
                                                      "Could not write Busy.cfg",
                                                      "Could not write outputs_def.cfg"}));
}

TEST_F(OutputPresetsTest, DeletingAskedAndAVanishedPresetIsSkipped)
{
    savePreset(presets() / "Old.cfg");
    using Action = qv::platform::HeadlessPresenter::Action;
    // Enter takes the default button, which for the delete question is Yes.
    presenter->script(Action::enter());
    presenter->script(Action::enter());
    EXPECT_TRUE(deleteOutputPreset(pathOf(presets() / "Old.cfg")));
    EXPECT_FALSE(fs::exists(presets() / "Old.cfg"));
    EXPECT_FALSE(deleteOutputPreset(pathOf(presets() / "Old.cfg"))) << "gone already: nothing to do";
    // The file has to exist, or the refusal below could be put down to a missing file and not to
    // its place outside the folder.
    zt::writeFile(presets().parent_path() / "outputs_sta.cfg", "the default");
    EXPECT_FALSE(deleteOutputPreset(pathOf(presets() / ".." / "outputs_sta.cfg")));
    EXPECT_TRUE(fs::exists(presets().parent_path() / "outputs_sta.cfg")) << "never outside the folder";
    presenter->script(Action::press(qv::platform::BoxButton::no));
    savePreset(presets() / "Kept.cfg");
    EXPECT_FALSE(deleteOutputPreset(pathOf(presets() / "Kept.cfg")));
    EXPECT_TRUE(fs::exists(presets() / "Kept.cfg"));
    // Four calls and three questions: one of the refused calls ends without asking.
    EXPECT_EQ(shownTexts(), std::vector<std::string>(3, kDeletePresetQuestion));
}

TEST_F(OutputPresetsTest, APickLoadsAPresetAndMovesInstrumentsOffVanishedChannels)
{
    // Saved with one ordinary channel; then two more, one instrument on the
    // third.
    savePreset(presets() / "One.cfg");
    OutputCreationRequest request;
    // The existing channel stays, so the ordinary channels are now 0, 1 and 2, with the aux
    // channels behind them.
    request.outputs = 2;
    createOutputChannels(*ops, request);
    BProgram* piano = instrument(5, "Piano", 2);
    ASSERT_EQ(ops->slotOutput(5), 2);
    // A group and a bus of a second instrument played into the channels the
    // preset does not have.
    BProgram* drums = instrument(6, "Drums", 0);
    ASSERT_EQ(drums->addGroup(-1, nullptr, false), 0);
    // After the load, channels 1 and 2 still exist by number, but as aux channels. Checking the
    // targets against the number of channels alone would leave both of these standing.
    drums->group(0)->outputTarget = 2;
    drums->buses[0].output = 1;
    QV::QGL::PopupMenu menu;
    std::vector<BPath> paths;
    buildOutputPresetMenu(menu, paths);
    ASSERT_EQ(paths.size(), 2u);
    // The last item is the load listing's "One".
    ASSERT_TRUE(menu.selectItem(menu.itemCount() - 1));
    EXPECT_TRUE(runOutputPresetPick(*ops, services, menu, paths));
    EXPECT_EQ(strips(), "st. 1/2,aux/2,aux/2,aux/2,aux/2");
    // Its channel 2 is no longer an ordinary one, so the instrument falls back to channel 0.
    EXPECT_EQ(ops->slotOutput(5), 0);
    EXPECT_EQ(piano->channelCount, 2);
    EXPECT_EQ(drums->group(0)->outputTarget, -1) << "back to its instrument's output";
    EXPECT_EQ(drums->buses[0].output, -1);

    // The delete sub-menu's entry deletes the same file.
    presenter->script(qv::platform::HeadlessPresenter::Action::enter());
    // The menu is not rebuilt after the load, so its ids still fit `paths`. The pick is now found
    // in the delete sub-menu, and the scripted Enter answers its question.
    ASSERT_TRUE(menu.subMenu(2)->selectItem(0));
    EXPECT_TRUE(runOutputPresetPick(*ops, services, menu, paths));
    EXPECT_FALSE(fs::exists(presets() / "One.cfg"));
}

// An instrument whose channel the preset makes wider stays on it and plays
// the channel's new width.
TEST_F(OutputPresetsTest, APresetThatWidensAnInstrumentsChannelWidensTheInstrument)
{
    OutputCreationRequest request;
    createOutputChannels(*ops, request);
    // Made wide only for the saving and narrowed again afterwards, so that the load has a real
    // change to make, from 2 channels to 6.
    engine->setOutputChannelCount(1, 6);
    savePreset(presets() / "Wide.cfg");
    engine->setOutputChannelCount(1, 2);
    BProgram* pad = instrument(5, "Pad", 1);
    ASSERT_EQ(pad->channelCount, 2);
    QV::QGL::PopupMenu menu;
    std::vector<BPath> paths;
    buildOutputPresetMenu(menu, paths);
    ASSERT_EQ(paths.size(), 2u) << "listed to load and to delete";
    ASSERT_TRUE(menu.selectItem(menu.itemCount() - 1));
    EXPECT_TRUE(runOutputPresetPick(*ops, services, menu, paths));
    ASSERT_EQ(ops->channelCount(1), 6);
    EXPECT_EQ(ops->slotOutput(5), 1);
    EXPECT_EQ(pad->channelCount, 6);
    const BProgramContainer* slot = engine->rack().slot(5);
    ASSERT_GT(slot->buffers.elementCount(), 0);
    // The slot's buffers have to follow as well; left at two channels they would no longer fit an
    // instrument of six.
    EXPECT_EQ(slot->buffers.element(0)->channels, 6);
}

TEST_F(OutputPresetsTest, SplitWithOneInstrumentOnChannelZeroDeletesUnusedChannelsAndRenames)
{
    OutputCreationRequest request;
    request.outputs = 3;
    createOutputChannels(*ops, request);
    // Channels 0 and 2 are in use, 1 and 3 are not. The split removes the unused pair, channel 2
    // becomes 1, and each remaining channel takes its instrument's name.
    instrument(0, "Bass", 0);
    instrument(3, "Drums", 2);
    ASSERT_EQ(strips(), "st. 1/2,st.2/2,st.3/2,st.4/2,aux/2,aux/2,aux/2,aux/2");
    EXPECT_TRUE(splitFirstChannelInstruments(*ops, services));
    EXPECT_EQ(strips(), "Bass/2,Drums/2,aux/2,aux/2,aux/2,aux/2");
    EXPECT_EQ(ops->slotOutput(3), 1) << "the channel moved down with its strip";
}

TEST_F(OutputPresetsTest, SplitGivesEachFurtherInstrumentOnChannelZeroItsOwnChannel)
{
    DeviceOps8 device(*engine, operations);
    // Channel 0 plays to outputs 0 and 1. New channels continue from there: "Keys" gets outputs 2
    // and 3, "Pads" 4 and 5.
    device.setOutputChannelMapEntry(0, 0);
    device.setOutputChannelMapEntry(1, 1);
    device.setOutputVolume(0, 0.5f);
    instrument(0, "Bass", 0);
    instrument(1, "Keys", 0);
    instrument(2, "Pads", 0);
    EXPECT_TRUE(splitFirstChannelInstruments(device, services));
    // The first instrument keeps channel 0; the new channels go in before the aux channels. `ops`
    // sees what `device` did because both work on one engine.
    EXPECT_EQ(strips(), "Bass/2,Keys/2,Pads/2,aux/2,aux/2,aux/2,aux/2");
    EXPECT_EQ(device.slotOutput(1), 1);
    EXPECT_EQ(device.slotOutput(2), 2);
    // A new channel starts with the level of the channel its instrument came from.
    EXPECT_FLOAT_EQ(device.level(2), 0.5f);
    // After the output of channel 0's last audio channel.
    EXPECT_EQ(device.route(2), 2);
    EXPECT_EQ(device.route(5), 5);
}

TEST_F(OutputPresetsTest, ClearAndCreateGivesEachInstrumentAChannelWithItsLevel)
{
    OutputCreationRequest request;
    request.outputs = 2;
    // Adds two mono channels behind the stereo one, so "Choir" plays on a mono channel and
    // "Strings" on a stereo one.
    request.channelsPerOutput = 1;
    createOutputChannels(*ops, request);
    ops->setOutputVolume(2, 0.25f);
    instrument(4, "Choir", 2);
    instrument(9, "Strings", 0);
    EXPECT_TRUE(clearAndCreateChannelPerInstrument(*ops, services));
    // The new channels follow the order of the slots, 4 before 9, and each keeps the width its
    // instrument had before.
    EXPECT_EQ(strips(), "Choir/1,Strings/2,aux/2,aux/2,aux/2,aux/2");
    EXPECT_EQ(ops->slotOutput(4), 0);
    EXPECT_EQ(ops->slotOutput(9), 1);
    EXPECT_FLOAT_EQ(ops->level(0), 0.25f);
}

TEST_F(OutputPresetsTest, RefusedPlansChangeNothing)
{
    // Group outputs: asked once; No leaves all as it was.
    BProgram* piano = instrument(0, "Piano", 0);
    // A second instrument on channel 0 gives the split something to do.
    instrument(1, "Organ", 0);
    const int32_t group = piano->addGroup(-1, nullptr, true);
    ASSERT_GE(group, 0);
    // A group with an output of its own is what brings up the merge question.
    piano->group(group)->outputTarget = 3;
    const std::string before = strips();
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::no));
    EXPECT_FALSE(splitFirstChannelInstruments(*ops, services));
    EXPECT_EQ(strips(), before);
    EXPECT_EQ(piano->group(group)->outputTarget, 3);
    EXPECT_EQ(shownTexts(), std::vector<std::string>{kMergeGroupOutputsText});
    // Yes merges them and goes on.
    presenter->script(qv::platform::HeadlessPresenter::Action::enter());
    EXPECT_TRUE(splitFirstChannelInstruments(*ops, services));
    EXPECT_EQ(piano->group(group)->outputTarget, -1);
    EXPECT_EQ(strips(), "Piano/2,Organ/2,aux/2,aux/2,aux/2,aux/2");

    // 16 channels for each of eight instruments on one strip: 128 and more.
    OutputCreationRequest request;
    request.outputs = 1;
    request.channelsPerOutput = 16;
    // Leaves a single ordinary channel, 16 wide, for the eight instruments placed next in slots 10
    // to 17.
    request.deleteExisting = true;
    createOutputChannels(*ops, request);
    for (int32_t slot = 0; slot < 8; ++slot)
        instrument(slot + 10, "Loop", 0);
    // A channel nobody plays on, which a split that goes through would delete.
    OutputCreationRequest spare;
    createOutputChannels(*ops, spare);
    const std::string full = strips();
    // Answers the box with the refusal. There is no merge question this time, as the group's
    // target is already back at -1.
    presenter->script(qv::platform::HeadlessPresenter::Action::enter());
    EXPECT_FALSE(splitFirstChannelInstruments(*ops, services));
    EXPECT_EQ(strips(), full) << "the unused channel stays: the refused plan deleted nothing";
    EXPECT_EQ(shownTexts().back(), kTooManyChannelsText);
}

} // namespace
