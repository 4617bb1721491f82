// The output section made by its class name from its form resource, in the
// program's form manager on a real engine: the strips' level texts, the
// refusal to delete the last ordinary channel, the insert menu and preset
// drops, the insert editor's toggle and panel, the routing caption and the
// fader's write. A recording double stands between the panel and the real
// engine operations where a test reads what was asked. The preset and
// batch menu is opened by a click and picked on its drawn rows; the
// strips' hover hints follow the pointer and the section's tick; a second
// section in the same window does not echo the first one's notices.
#include "ui/mainwindow/output_channel.h"
#include "ui/mainwindow/output_module.h"
#include "ui/mainwindow/output_dialogs.h"
#include "ui/mainwindow/output_presets.h"

#include "app/panels/inst_edit_module.h"
#include "app/panels/rack_container.h"
#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"
#include "app/tests/dialog_script.h"

#include "engine/model/bank.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/patchio/output_configuration_files.h"
#include "engine/paths/program_folders.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_fader.h"
#include "ui/controls/level_meter.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/hint_window.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"
#include "ui/window/window_events.h"

#include "testsupport/test_support.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {


// Records the loads and forwards every operation to the real ones.
class RecordingOutputOps final : public OutputSectionOps {
public:
    explicit RecordingOutputOps(OutputSectionOps& real) : real_(real) {}
    int32_t freeOutputChannelCount() override { return real_.freeOutputChannelCount(); }
    void addOutputChannel(int32_t after, int32_t channels) override { real_.addOutputChannel(after, channels); }
    void deleteOutputChannel(int32_t strip) override
    {
        deletes.push_back(strip);
        real_.deleteOutputChannel(strip);
    }
    void setOutputChannelCount(int32_t strip, int32_t channels) override { real_.setOutputChannelCount(strip, channels); }
    void setOutputName(int32_t strip, const char* name) override { real_.setOutputName(strip, name); }
    void setOutputVolume(int32_t strip, float level) override { real_.setOutputVolume(strip, level); }
    void setOutputChannelMapEntry(int32_t channel, int32_t output) override
    {
        real_.setOutputChannelMapEntry(channel, output);
    }
    void setSlotOutput(int32_t slot, int32_t strip) override { real_.setSlotOutput(slot, strip); }
    void setOutputEffectType(int32_t strip, int32_t slot, int32_t effectClass, int32_t subtype) override
    {
        effectTypes.push_back({strip, slot, effectClass, subtype});
        real_.setOutputEffectType(strip, slot, effectClass, subtype);
    }
    void removeOutputEffect(int32_t strip, int32_t slot) override { real_.removeOutputEffect(strip, slot); }
    void loadInsertPreset(int32_t strip, int32_t slot, const BPath& path) override
    {
        loads.push_back({strip, slot, path.toText(false, BPath::kNativeStyle)});
    }
    float outputMeterLevel(int32_t channel) override { return real_.outputMeterLevel(channel); }

    struct Load {
        int32_t strip;
        int32_t slot;
        std::string path;
    };
    std::vector<int32_t> deletes;
    std::vector<Load> loads;
    std::vector<std::array<int32_t, 4>> effectTypes;

private:
    OutputSectionOps& real_;
};

// A stand-in for an amplifier's insert panel, under the class name the
// output section asks for.
class TestAmplifierPanel : public InstEditModule {
public:
    static QV::QGL::Form* create() { return new (std::nothrow) TestAmplifierPanel; }
    void refresh() override {}
    bool onControlEvent(int32_t, int32_t, intptr_t) override { return false; }
};

// A drag holding a preset payload.
struct PresetDrag {
    explicit PresetDrag(const BPath& path)
        : payload(path), format(&payload, nullptr), object(new QV::UIA::DETAIL::DirectDataObject(format))
    {
        drag.dataObject = object.get();
        drag.offeredEffects = 1;
    }
    PresetDropData payload;
    QV::UIA::InternalClipBoardFormat format;
    platform::window::ComPtr<platform::window::DataObject> object;
    QV::UIA::DragDropData drag;
};

void collectIds(const EasyPopupMenuControl& menu, const QV::QGL::MenuPath& path, std::vector<int64_t>& ids)
{
    for (int32_t i = 0; i < menu.childCount(path); ++i) {
        QV::QGL::MenuPath at = path;
        at.push_back(i);
        if (menu.childCount(at) > 0)
            collectIds(menu, at, ids);
        else if (const QV::QGL::DETAIL::MenuEntry* entry = menu.entryAt(at))
            ids.push_back(entry->id());
    }
}

class OutputModuleTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        // Before the program's classes are registered: the row keeps it.
        setUiClassFactory("Zaz51ModuleInst", nullptr, &TestAmplifierPanel::create);
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            messages.push_back(std::string(text));
            return QV::GP::MessageBoxResult::ok;
        });
        setHostOutputChannelCountProvider([] { return 8; });
        make(true, true, makeProgramPanels);
        engine->rack().outputs.applyEmptyMultiLayout();
        // The rack's own output section, shown as F2 shows it.
        manager->outputsVisible = true;
        manager->quickloadVisible = false;
        manager->insertsVisible = false;
        rack = dynamic_cast<RackContainerForm*>(manager->rack());
        ASSERT_NE(rack, nullptr);
        rack->layout();
        ASSERT_NE(rack->outputSection(), nullptr) << "the program registers the section's host";
        ASSERT_TRUE(rack->outputSection()->isVisible());
        panel = dynamic_cast<OutputModule*>(rack->outputSection()->embeddedForm());
        ASSERT_NE(panel, nullptr) << "the program registers the class";
        ASSERT_EQ(panel->resourceId(), OutputModule::kFormId);
        ASSERT_NE(panel->editContext(), nullptr) << "built bound";
        real = std::make_unique<EngineOutputSectionOps>([this] { return engine.get(); });
        recording = std::make_unique<RecordingOutputOps>(*real);
        panel->setEngineOps(recording.get());
        manager->insertsVisible = false;
        panel->refresh();
        ASSERT_NE(panel->row(), nullptr);
    }
    void TearDown() override
    {
        panel = nullptr;
        setHostOutputChannelCountProvider(nullptr);
        QV::GP::setMessageBoxReplacement(nullptr);
        FormManagerTest::TearDown();
    }
    OutputChannel* strip(int32_t n) { return panel->row()->strip(n); }
    QV::UIA::Point centreOf(const QV::QGL::Form& form, const QV::QGL::Control& control)
    {
        const QV::GP::Rect r = form.toWindow(control.rect());
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void click(const QV::QGL::Form& form, const QV::QGL::Control& control)
    {
        const QV::UIA::Point at = centreOf(form, control);
        qgl_test::click(*manager, at.x, at.y);
    }
    void showInserts(bool on)
    {
        manager->insertsVisible = on;
        panel->refresh();
    }

    RackContainerForm* rack = nullptr;
    OutputModule* panel = nullptr;
    std::unique_ptr<EngineOutputSectionOps> real;
    std::unique_ptr<RecordingOutputOps> recording;
    std::vector<std::string> messages;
};

TEST_F(OutputModuleTest, StripsShowTheUsedChannelsWithTheirLevelTexts)
{
    // A new multi: "st. 1" and the four aux channels.
    for (int32_t n = 0; n < 5; ++n)
        ASSERT_NE(strip(n), nullptr) << n;
    EXPECT_EQ(strip(5), nullptr) << "strips only for used channels";
    EXPECT_EQ(strip(0)->nameEdit()->text(), "st. 1");
    EXPECT_EQ(strip(0)->meterCount(), 2);
    EXPECT_EQ(strip(0)->resourceId(), OutputChannel::kOrdinaryForm);
    EXPECT_EQ(strip(1)->resourceId(), OutputChannel::kAuxForm);
    // Side by side, each cut after its last meter.
    const QV::GP::Rect first = panel->row()->stripControl(0)->rect();
    const QV::GP::Rect second = panel->row()->stripControl(1)->rect();
    EXPECT_EQ(first.left, 0);
    EXPECT_EQ(second.left, first.right);
    EXPECT_EQ(first.width(), strip(0)->meter(1)->rect().right + OutputChannel::kRightMargin);

    const struct {
        float level;
        int32_t channels;
        const char* text;
    } cases[] = {
        {1.0f, 3, "+0.0"}, {1.0f, 4, "+0.0 dB"}, {2.0f, 2, "+6.0"},   {0.0f, 4, "-oo dB"},
        {0.0f, 2, "-oo"},  {0.5f, 6, "-6.0 dB"}, {4.0f, 1, "+12.0"},
    };
    for (const auto& c : cases) {
        engine->setOutputChannelCount(0, c.channels);
        engine->setOutputVolume(0, c.level);
        panel->refresh();
        ASSERT_NE(strip(0), nullptr);
        EXPECT_EQ(strip(0)->levelLabel()->text(), c.text) << c.level << " on " << c.channels;
        EXPECT_EQ(strip(0)->meterCount(), c.channels) << "a new width rebuilds the strip";
        int32_t shown = 0;
        for (int32_t m = 0; m < OutputChannel::kMeters; ++m)
            shown += strip(0)->meter(m) && strip(0)->meter(m)->isVisible() ? 1 : 0;
        EXPECT_EQ(shown, c.channels);
    }
}

TEST_F(OutputModuleTest, DeletingTheOnlyOrdinaryChannelIsRefused)
{
    EXPECT_FALSE(panel->switchControl(OutputModule::kDelete)->isEnabled()) << "no strip selected";
    click(*strip(0), *strip(0)->levelLabel());
    EXPECT_EQ(panel->row()->selectedChannel(), 0);
    ASSERT_TRUE(panel->switchControl(OutputModule::kDelete)->isEnabled());
    // An aux strip has no frame: clicking it selects nothing.
    click(*strip(1), *strip(1)->levelLabel());
    EXPECT_EQ(panel->row()->selectedChannel(), -1);
    click(*strip(0), *strip(0)->levelLabel());
    click(*panel, *panel->switchControl(OutputModule::kDelete));
    EXPECT_EQ(recording->deletes, std::vector<int32_t>{0});
    EXPECT_EQ(messages, std::vector<std::string>{"Cannot delete last output!"});
    EXPECT_EQ(engine->rack().outputs.strips[0].numChannels, 2) << "the channel stays";

    // With a second ordinary channel the first one goes.
    engine->addOutputChannel(0, 2);
    manager->editContext().deliverPending(true);
    panel->refresh();
    click(*strip(0), *strip(0)->levelLabel());
    click(*panel, *panel->switchControl(OutputModule::kDelete));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::string(engine->rack().outputs.strips[0].name.text()), "<new>");
}

TEST_F(OutputModuleTest, TheInsertMenuOffersNoAmplifierButADroppedAmplifierPresetFillsTheSlot)
{
    showInserts(true);
    ASSERT_EQ(strip(0)->resourceId(), OutputChannel::kOrdinaryInsertsForm);
    ButtonMenuControl2* menu = strip(0)->slotMenu(0);
    ASSERT_NE(menu, nullptr);
    std::vector<int64_t> ids;
    collectIds(menu->menuControl(), {}, ids);
    const auto offered = [&](int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    for (const int32_t amplifier : {17, 18, 19})
        EXPECT_FALSE(offered((amplifier | 0x400) << 8)) << amplifier;
    EXPECT_TRUE(offered(OutputChannel::kEmptyMenuId));
    EXPECT_TRUE(offered((32 | 0x400) << 8)) << "the delay";
    EXPECT_TRUE(offered(0x40800 | 36)) << "the first low-pass";
    EXPECT_TRUE(offered(0x40800 | 91)) << "the graphic equaliser";
    // Picking the delay fills the slot; "Empty" clears it.
    strip(0)->pickInsert(0, (32 | 0x400) << 8);
    EXPECT_EQ(engine->rack().outputs.strips[0].effects[0].type, 32);
    strip(0)->pickInsert(0, OutputChannel::kEmptyMenuId);
    EXPECT_EQ(engine->rack().outputs.strips[0].effects[0].type, 0);

    // The program's preset folders: the amplifier's user folder.
    clearPresetFolderTable();
    buildPresetFolderTable();
    BPath file = userPresetsFolder();
    for (const char* name : {"Effects", "Zaz51"})
        file.append(BPath(name, true));
    file.append(BPath("Crunch.zqp"));
    PresetDrag preset(file);
    const auto dragAt = [&](const QV::QGL::Control& control, int32_t code) {
        const QV::UIA::Point at = centreOf(*strip(0), control);
        preset.drag.x = at.x;
        preset.drag.y = at.y;
        return strip(0)->handleEvent(code, reinterpret_cast<intptr_t>(&preset.drag));
    };
    EXPECT_FALSE(dragAt(*strip(0)->fader(), QV::UIA::kDropEvent)) << "outside the name switches";
    EXPECT_TRUE(recording->loads.empty());
    EXPECT_TRUE(dragAt(*strip(0)->slotName(2), QV::UIA::kDragOverEvent));
    EXPECT_TRUE(dragAt(*strip(0)->slotName(2), QV::UIA::kDropEvent));
    // The slot takes the folder's class (the engine keeps amplifiers out of
    // a bare slot; the preset file brings its own), then the file loads.
    ASSERT_FALSE(recording->effectTypes.empty());
    EXPECT_EQ(recording->effectTypes.back(), (std::array<int32_t, 4>{0, 2, 17, 0}));
    ASSERT_EQ(recording->loads.size(), 1u);
    EXPECT_EQ(recording->loads[0].strip, 0);
    EXPECT_EQ(recording->loads[0].slot, 2);
    // A delay's preset dropped on a slot names the delay there at once,
    // with no slot selected and so no refresh of the section.
    BPath delay = userPresetsFolder();
    for (const char* name : {"Effects", "Delay"})
        delay.append(BPath(name, true));
    delay.append(BPath("Slap.zqp"));
    PresetDrag slap(delay);
    const QV::UIA::Point at = centreOf(*strip(0), *strip(0)->slotName(1));
    slap.drag.x = at.x;
    slap.drag.y = at.y;
    ASSERT_LT(engine->guiState.selectedOutputInsert, 0);
    EXPECT_TRUE(strip(0)->handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&slap.drag)));
    EXPECT_EQ(engine->rack().outputs.strips[0].effects[1].type, 32);
    EXPECT_EQ(strip(0)->slotName(1)->text(), "Delay");
    clearPresetFolderTable();
}

TEST_F(OutputModuleTest, TheSameInsertNameTwiceTogglesTheEditorWhichHostsTheEffectsPanel)
{
    showInserts(true);
    engine->setOutputEffectType(0, 0, 31, 0);
    // An amplifier reaches a slot only with its preset file.
    engine->rack().outputs.strips[0].effects[1].type = 17;
    panel->refresh();
    EXPECT_EQ(strip(0)->slotName(0)->text(), "Reverb");
    click(*strip(0), *strip(0)->slotName(0));
    EXPECT_EQ(engine->guiState.selectedOutputInsert, 0);
    EXPECT_TRUE(engine->guiState.outputInsertEditorOpen);
    manager->editContext().deliverPending(true);
    QV::QGL::SubFormControl* reverb = panel->editor();
    ASSERT_NE(reverb, nullptr) << "the output section hosts the reverb's panel";
    EXPECT_EQ(reverb->formClassName(), "ReverbModule");
    EXPECT_EQ(reverb->formId(), 109);
    click(*strip(0), *strip(0)->slotName(0));
    EXPECT_FALSE(engine->guiState.outputInsertEditorOpen) << "the same slot again closes it";
    manager->editContext().deliverPending(true);
    EXPECT_EQ(panel->editor(), nullptr);
    const int32_t before = panel->height();
    click(*strip(0), *strip(0)->slotName(0));
    EXPECT_TRUE(engine->guiState.outputInsertEditorOpen);

    // The amplifier, which no menu offers, has its panel (form 243).
    click(*strip(0), *strip(0)->slotName(1));
    EXPECT_EQ(engine->guiState.selectedOutputInsert, 1);
    EXPECT_TRUE(engine->guiState.outputInsertEditorOpen) << "another slot opens it";
    manager->editContext().deliverPending(true);
    QV::QGL::SubFormControl* editor = panel->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->formClassName(), "Zaz51ModuleInst");
    EXPECT_EQ(editor->formId(), 243);
    EXPECT_EQ(panel->editorModuleId(), (17 | 0x400) << 8);
    auto* host = dynamic_cast<InstEditSubFormCtrl*>(editor);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->panel(), nullptr);
    EXPECT_EQ(host->panel()->moduleIndex(), 1);
    EXPECT_EQ(host->panel()->column(), 2) << "the output chain";
    EXPECT_EQ(panel->height(), before + editor->rect().height()) << "the panel grows by the editor";
    EXPECT_EQ(editor->rect().bottom, panel->row() ? panel->QV::QGL::Form::findControl(OutputModule::kRow)->rect().top : 0);
    // The editor toggle closes it.
    click(*panel, *panel->switchControl(OutputModule::kEditorToggle));
    manager->editContext().deliverPending(true);
    EXPECT_EQ(panel->editor(), nullptr);
    EXPECT_EQ(panel->height(), before);
}

TEST_F(OutputModuleTest, TheRoutingButtonListsThePhysicalOutputs)
{
    engine->setOutputChannelMapEntry(0, 0);
    engine->setOutputChannelMapEntry(1, 1);
    panel->refresh();
    EXPECT_EQ(strip(0)->routingButton()->text(), "1|2");
    EXPECT_TRUE(strip(0)->meter(0)->isActive());
    engine->setOutputChannelMapEntry(1, 128);
    engine->setOutputChannelMapEntry(2, 9);
    panel->refresh();
    EXPECT_EQ(strip(0)->routingButton()->text(), "1|-") << "not connected";
    EXPECT_FALSE(strip(0)->meter(1)->isActive());
    EXPECT_EQ(strip(1)->routingButton()->text(), "-|4") << "an output the device lacks is unavailable";
}

TEST_F(OutputModuleTest, AFaderDragWritesTheChannelsLevel)
{
    ComboFader* fader = strip(0)->fader();
    ASSERT_NE(fader, nullptr);
    EXPECT_NEAR(fader->value(), OutputChannel::kUnityPosition, 1e-6) << "level 1.0";
    const QV::GP::Rect r = strip(0)->toWindow(fader->rect());
    const int32_t y = r.top + 4;
    auto press = qgl_test::button(r.left + 2, y, QV::UIA::kMousePress);
    manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    for (int32_t x = r.left + 2; x <= r.right; x += 4)
        qgl_test::moveTo(*manager, x, y);
    auto release = qgl_test::button(r.right, y, QV::UIA::kMouseRelease);
    manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    const float level = engine->rack().outputs.strips[0].volume;
    EXPECT_NE(level, 1.0f) << "the drag moved the fader";
    EXPECT_NEAR(level, OutputChannel::levelOfPosition(fader->value()), 1e-5);
    EXPECT_EQ(strip(0)->levelLabel()->text(), OutputChannel::levelText(level, 2));
}

// The program installs the section's dialogs: the add button opens the
// create-outputs dialog over the main window, and its Cancel adds nothing.
TEST_F(OutputModuleTest, TheAddButtonOpensTheCreateOutputsDialogAndItsCancelAddsNothing)
{
    std::vector<int32_t> before;
    for (const auto& strip : engine->rack().outputs.strips)
        before.push_back(int32_t(strip.numChannels));
    apptest::DialogScript<ResourceFormDialog> script;
    bool sawCreateDialog = false;
    script.then([&](ResourceFormDialog& dialog) {
        sawCreateDialog = dynamic_cast<CreateOutputsDialog*>(&dialog) != nullptr;
        const QV::GP::Rect at = dialog.form().findControl(CreateOutputsDialog::kCancelId)->rect();
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    });
    click(*panel, *panel->switchControl(OutputModule::kAdd));
    EXPECT_TRUE(script.done()) << "a dialog ran";
    EXPECT_TRUE(sawCreateDialog);
    for (std::size_t s = 0; s < before.size(); ++s)
        EXPECT_EQ(int32_t(engine->rack().outputs.strips[s].numChannels), before[s]) << s;
}

// A channel without a name (as a configuration file may leave it) shows an
// empty name field instead of ending the program.
TEST_F(OutputModuleTest, AChannelWithoutANameShowsAnEmptyNameField)
{
    engine->rack().outputs.strips[0].name = BString();
    ASSERT_EQ(engine->rack().outputs.strips[0].name.text(), nullptr) << "the fixture's empty name";
    panel->refresh();
    ASSERT_NE(strip(0), nullptr);
    EXPECT_TRUE(strip(0)->nameEdit()->text().empty());
}

// The row of the open menu's level whose label is `label`, -1 when none.
int32_t rowLabelled(const EasyPopupMenuControl& drawn, std::size_t level, const std::string& label)
{
    if (drawn.levels().size() <= level)
        return -1;
    const QV::QGL::DETAIL::StandardMenuControl& shown = *drawn.levels()[level];
    for (int32_t row = 0; row < shown.rowCount(); ++row)
        if (const QV::QGL::DETAIL::MenuEntry* entry = shown.entry(row); entry && entry->label == label)
            return row;
    return -1;
}

// The pointer onto a row of an open level, and released there when `pick`.
void pointAtRow(EasyPopupMenuControl& drawn, std::size_t level, int32_t row, bool pick)
{
    ASSERT_GT(drawn.levels().size(), level);
    ASSERT_GE(row, 0);
    const QV::QGL::DETAIL::StandardMenuControl& shown = *drawn.levels()[level];
    const QV::QGL::MenuPoint at{shown.position().x + 20, shown.position().y + shown.rowTop(row) + 5};
    QV::UIA::MouseEventData moved{at.x, at.y, 0};
    drawn.handleScreenMouse(QV::UIA::kMouseMoveEvent, at, reinterpret_cast<intptr_t>(&moved));
    if (!pick)
        return;
    QV::UIA::MouseButtonEventData up{at.x, at.y, 0, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease};
    drawn.handleScreenMouse(QV::UIA::kMouseButtonEvent, at, reinterpret_cast<intptr_t>(&up));
}

class OutputPresetMenuTest : public OutputModuleTest {
protected:
    void SetUp() override
    {
        OutputModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        std::filesystem::remove_all(onDisk(defaultDataFolder()));
        // The menu opens in popups over the main window's frame.
        frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, manager.get());
        QV::UIA::WindowDescription description;
        description.flags = QV::UIA::WindowDescription::kPositionGiven | QV::UIA::WindowDescription::kSizeGiven |
                            QV::UIA::WindowDescription::kClientSize;
        description.right = std::max(manager->computedWidth(), 959);
        description.bottom = std::max(manager->computedHeight(), 640);
        ASSERT_TRUE(frame->open(description));
        ASSERT_EQ(dynamic_cast<OutputModule*>(rack->outputSection()->embeddedForm()), panel);
    }
    void TearDown() override
    {
        frame.reset();
        std::filesystem::remove_all(onDisk(defaultDataFolder()));
        OutputModuleTest::TearDown();
    }
    static std::filesystem::path onDisk(const BPath& path) { return path.toText(false, BPath::kPosix); }
    // Opens the menu with a click on its button.
    EasyPopupMenuControl& openMenu()
    {
        ButtonMenuControlWrapper* button = panel->presetMenu();
        EXPECT_NE(button, nullptr);
        const QV::UIA::Point at = centreOf(*panel, *button);
        auto press = qgl_test::button(at.x, at.y, QV::UIA::kMousePress);
        manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
        auto release = qgl_test::button(at.x, at.y, QV::UIA::kMouseRelease);
        manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
        EXPECT_TRUE(button->isMenuOpen());
        return button->menuControl();
    }
    std::unique_ptr<QV::QGL::Window<QV::UIA::StandaloneWindow>> frame;
};

// The menu opened by a click on control 24 and picked on its rows, as the
// user does: a batch function from its sub-menu renames the channel after
// its instrument, and a preset saved meanwhile is listed at the next
// opening and loads; every pick leaves the section and the panels told.
TEST_F(OutputPresetMenuTest, APickedBatchFunctionAndAPickedPresetChangeTheEnginesChannels)
{
    ASSERT_NE(panel->presetMenu(), nullptr);
    ASSERT_GT(panel->presetMenu()->model().itemCount(), 0) << "filled when the section was built";
    EXPECT_EQ(panel->presetMenu()->model().item(0)->text, "Save output section preset as...   ");
    BProgram* piano = engine->rack().createInstrument(0);
    ASSERT_NE(piano, nullptr);
    piano->name = "Grand Piano";
    engine->setSlotOutput(0, 0);

    EasyPopupMenuControl& drawn = openMenu();
    ASSERT_EQ(rowLabelled(drawn, 0, kDeletePresetText), -1) << "no presets, no delete entry";
    pointAtRow(drawn, 0, rowLabelled(drawn, 0, "Batch functions   "), false);
    ASSERT_EQ(drawn.levels().size(), 2u) << "the sub-menu opened";
    const char* rename = "Rename output section channels according to assigned instruments ";
    pointAtRow(drawn, 1, rowLabelled(drawn, 1, rename), true);
    EXPECT_FALSE(panel->presetMenu()->isMenuOpen());
    EXPECT_EQ(std::string(engine->rack().outputs.strips[0].name.text()), "Grand Piano");
    ASSERT_NE(strip(0), nullptr);
    EXPECT_EQ(strip(0)->nameEdit()->text(), "Grand Piano") << "the section refreshed";
    EXPECT_TRUE(manager->editContext().hasPending({-1, 1})) << "every panel hears of it";
    EXPECT_TRUE(manager->editContext().hasPending({0, 1})) << "the rack slot's instrument too";
    manager->editContext().deliverPending(true);

    // A preset of two ordinary channels, the section back to one.
    engine->addOutputChannel(0, 3);
    BPath preset = outputPresetFolder();
    ASSERT_TRUE(preset.append(BPath("Two Outputs.cfg")));
    ASSERT_TRUE(writeOutputConfiguration(*engine, preset, true));
    engine->deleteOutputChannel(1);
    panel->refresh();
    ASSERT_EQ(engine->rack().outputs.strips[1].auxIdx, 0);

    openMenu();
    EXPECT_GE(rowLabelled(drawn, 0, kDeletePresetText), 0) << "listed when the menu opens";
    pointAtRow(drawn, 0, rowLabelled(drawn, 0, "Two Outputs  "), true);
    const BOutputConfiguration& outputs = engine->rack().outputs;
    EXPECT_EQ(outputs.strips[1].auxIdx, -1);
    EXPECT_EQ(outputs.strips[1].numChannels, 3);
    ASSERT_NE(strip(1), nullptr);
    EXPECT_EQ(strip(1)->resourceId(), OutputChannel::kOrdinaryForm) << "the row rebuilt for the loaded channels";
    EXPECT_EQ(strip(1)->meterCount(), 3);
    EXPECT_TRUE(messages.empty());
}

// Notices from a section's own refresh are for its insert editor: a second
// section in the same window hears them without refreshing and answering,
// which with two sections would never end; a strip's own notice still
// refreshes both.
TEST_F(OutputModuleTest, ARefreshTellsTheInsertEditorAndNoOtherSectionAnswers)
{
    showInserts(true);
    EditContext& context = manager->editContext();
    OutputModule* other = nullptr;
    {
        EditLock lock(context);
        std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(OutputModuleSubFormControl::className());
        auto* host = dynamic_cast<QV::QGL::SubFormControl*>(made.get());
        ASSERT_NE(host, nullptr);
        made.release();
        host->setId(9000);
        host->setFormClassName(OutputModule::className());
        host->setFormId(OutputModule::kFormId);
        host->setRect({0, 0, rack->width(), 285});
        auto* added = static_cast<QV::QGL::SubFormControl*>(rack->addControl(std::unique_ptr<QV::QGL::Control>(host)));
        other = dynamic_cast<OutputModule*>(added->embeddedForm());
    }
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->isSubscribed());
    // At most a bounded number of deliveries: an echo never runs dry.
    const auto drain = [&] {
        for (int32_t i = 0; i < 64 && context.pendingCount() > 0; ++i)
            context.deliverPending(false);
        return context.pendingCount();
    };
    other->refresh();
    ASSERT_EQ(drain(), 0u);

    // Slot 0 of channel 0 selected, empty: no editor is made.
    engine->guiState.selectedOutputInsert = 0;
    panel->refresh();
    EXPECT_EQ(context.pendingCount(), 1u);
    EXPECT_TRUE(context.hasPending({OutputModule::kFirstChannelAddress, 0})) << "for the open editor";
    EXPECT_EQ(drain(), 0u) << "the other section does not answer";

    // A slot picked on a strip reaches both sections, and they settle.
    engine->setOutputEffectType(0, 0, 31, 0);
    click(*strip(0), *strip(0)->slotName(0));
    EXPECT_EQ(drain(), 0u);
    ASSERT_NE(other->row(), nullptr);
    ASSERT_NE(other->row()->strip(0), nullptr);
    EXPECT_EQ(other->row()->strip(0)->slotName(0)->text(), "Reverb") << "the strip's notice refreshed it";
}

// While the inserts show, the pointer resting on a filled slot's name, or on
// a name too wide for its field, shows the whole text 16 pixels above the
// control on the 15th tick; moving off, onto an empty slot, a running
// text edit and hidden inserts show nothing.
TEST_F(OutputModuleTest, ThePointerRestingOnASlotOrALongNameShowsItsWholeTextAfterFifteenTicks)
{
    showInserts(true);
    engine->setOutputEffectType(0, 0, 2, 0);
    panel->ops().setOutputName(0, "Drums Overheads");
    panel->refresh();
    OutputChannel* s = strip(0);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->slotName(0), nullptr);
    // The section's own timer, as the main window's tick runs it.
    const auto tick = [&](int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            manager->tick(OutputModule::kTickMs);
    };
    const auto moveOnto = [&](const QV::QGL::Form& form, const QV::QGL::Control& control) {
        const QV::UIA::Point at = centreOf(form, control);
        qgl_test::moveTo(*manager, at.x, at.y);
    };
    const auto hintShown = [&] { return manager->hintWindow() && manager->hintWindow()->isShown(); };
    // The window's first tick lays it out for the inserts shown, as it does
    // in the program; the pointer comes after.
    tick(1);

    moveOnto(*s, *s->slotName(0));
    EXPECT_EQ(s->hoverSlot(), 0);
    tick(OutputChannel::kHintTicks - 2);
    EXPECT_FALSE(hintShown()) << "not before the 15th tick";
    tick(1);
    ASSERT_TRUE(hintShown());
    EXPECT_EQ(manager->hintLabel().text(), "Compressor");
    const QV::GP::Rect slot = s->toWindow(s->slotName(0)->rect());
    EXPECT_EQ(manager->hintLabel().rect().left, slot.left);
    EXPECT_EQ(manager->hintLabel().rect().top, slot.top - OutputChannel::kHintRise);
    // Straight onto the empty slot beside it: counting starts again, and an
    // empty slot has nothing to show.
    moveOnto(*s, *s->slotName(1));
    EXPECT_FALSE(hintShown());
    EXPECT_EQ(s->hoverSlot(), 1);
    tick(OutputChannel::kHintTicks + 2);
    EXPECT_FALSE(hintShown());

    // The name, wider than its field, on its own rest.
    ASSERT_TRUE(s->nameTruncated()) << "the fixture's name fits: " << s->nameEdit()->rect().width();
    moveOnto(*s, *s->nameEdit());
    EXPECT_EQ(s->hoverSlot(), -1);
    EXPECT_EQ(s->hoverTicks(), 1);
    tick(OutputChannel::kHintTicks - 1);
    ASSERT_TRUE(hintShown());
    EXPECT_EQ(manager->hintLabel().text(), "Drums Overheads");
    // The pointer goes to the next strip: the tick finds it gone.
    moveOnto(*strip(1), *strip(1)->levelLabel());
    tick(1);
    EXPECT_EQ(s->hoverTicks(), -1);
    EXPECT_FALSE(hintShown());

    // A text edit running holds the hints back until it ends.
    s->onControlEvent(OutputChannel::kName, 100004, 0);
    moveOnto(*s, *s->slotName(0));
    EXPECT_EQ(s->hoverTicks(), -1);
    s->onControlEvent(OutputChannel::kName, 100005, 0);
    moveOnto(*s, *s->slotName(0));
    EXPECT_EQ(s->hoverTicks(), 1);

    // Without the inserts nothing counts.
    showInserts(false);
    s = strip(0);
    ASSERT_NE(s, nullptr);
    moveOnto(*s, *s->nameEdit());
    tick(OutputChannel::kHintTicks);
    EXPECT_EQ(s->hoverTicks(), -1);
    EXPECT_FALSE(hintShown());
}

// A strip deleted while its hint shows takes the hint with it: the hint
// would stay over the strip that moves into its place.
TEST_F(OutputModuleTest, DeletingAStripWhoseHintShowsTakesTheHintDown)
{
    showInserts(true);
    engine->addOutputChannel(0, 2);
    engine->setOutputEffectType(1, 0, 31, 0);
    manager->editContext().deliverPending(true);
    panel->refresh();
    const auto tick = [&](int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            manager->tick(OutputModule::kTickMs);
    };
    const auto hintShown = [&] { return manager->hintWindow() && manager->hintWindow()->isShown(); };
    tick(1);
    OutputChannel* s = strip(1);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->slotName(0), nullptr);
    click(*s, *s->levelLabel());
    ASSERT_EQ(panel->row()->selectedChannel(), 1);
    const QV::UIA::Point at = centreOf(*s, *s->slotName(0));
    qgl_test::moveTo(*manager, at.x, at.y);
    tick(OutputChannel::kHintTicks);
    ASSERT_TRUE(hintShown());
    ASSERT_EQ(manager->hintLabel().text(), "Reverb");

    click(*panel, *panel->switchControl(OutputModule::kDelete));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(engine->rack().outputs.strips[1].auxIdx, 0) << "the aux return took its place";
    const int32_t rebuilds = panel->row()->rebuildCount();
    manager->editContext().deliverPending(true);
    panel->refresh();
    ASSERT_GT(panel->row()->rebuildCount(), rebuilds);
    EXPECT_FALSE(hintShown());
}

} // namespace
