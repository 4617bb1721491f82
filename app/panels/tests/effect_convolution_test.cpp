// The convolution panel on a real instrument with a convolution in an FX
// slot, its impulse files written by sox: the length, bits and channel
// texts, the menus and what their choices write, the tone sets, stepping,
// drops and the name's hint.
#include "modulator_panels_support.h"

#include "app/panels/effect_convolution.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/ir_envelope.h"
#include "ui/controls/simple_wave_display.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "engine/files/undo_store.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "app/file_dialog.h"
#include "app/tests/file_dialog_script.h"
#include "platform/presenter/message_box_presenter.h"
#include "testsupport/path_test_support.h"

#include <filesystem>
#include <functional>
#include <string>

// A named namespace: the unity build joins this file with the other panel
// tests, whose helpers have the same names.
namespace convpaneltest {

using modpanelstest::ModulatorPanelsTest;
namespace fs = std::filesystem;

class ConvolutionPanelTest : public ModulatorPanelsTest {
protected:
    static constexpr int32_t kSlot = 2;
    static constexpr int32_t kSendColumn = 0;

    void SetUp() override
    {
        ModulatorPanelsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The effect prepares its impulse at the engine's rate.
        engine->setSampleRate(48000.0);
        engine->setFxSlotEffectType(kAddress, kSlot, BParFX::kConvolution);
        ASSERT_NE(block(), nullptr);
        ASSERT_EQ(block()->type, BParFX::kConvolution);
        p = panel<IRCModule>(IRCModule::className(), IRCModule::kFormId, kSlot, kSendColumn);
        ASSERT_NE(p, nullptr);
    }
    BParFX* block() { return tone->sendBlocks.slot(kSlot); }
    // A sine of `frames` frames written by sox.
    fs::path impulse(const std::string& name, int64_t frames, int32_t rate, int32_t channels = 1, int32_t bits = 16)
    {
        // sox counts "s" lengths at its synth rate: whole seconds by time.
        const std::string length =
            frames % rate == 0 ? std::to_string(frames / rate) : std::to_string(frames) + "s";
        const fs::path file = temp.path() / name;
        fs::create_directories(file.parent_path());
        const std::string command = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                    " -b " + std::to_string(bits) + " '" + file.string() + "' synth " + length +
                                    " sine 300";
        EXPECT_EQ(zt::runCommand(command).exitCode, 0) << command;
        return file;
    }
    void load(const fs::path& file)
    {
        ASSERT_EQ(engine->setImpulseResponseFile(kAddress, BPath(posixPath(file.string())), kSlot, kSendColumn), 0);
        p->refresh();
    }
    std::string text(int32_t id)
    {
        auto* label = dynamic_cast<QV::QGL::LabelControl*>(p->Form::findControl(id));
        return label ? label->text() : "(no label)";
    }
    QV::QGL::PopupMenu& menu(int32_t id)
    {
        auto* button = dynamic_cast<ButtonMenuControlWrapper*>(p->Form::findControl(id));
        EXPECT_NE(button, nullptr) << id;
        return button->model();
    }
    // The user's pick of the menu's entry with `id`, as the button hands it on.
    void choose(int32_t menuId, int64_t id)
    {
        QV::QGL::PopupMenu& m = menu(menuId);
        for (int32_t i = 0; i < m.itemCount(); ++i)
            if (!m.item(i)->separator && m.item(i)->id == id) {
                ASSERT_TRUE(m.selectItem(i));
                p->onControlEvent(menuId, QV::QGL::kValueChangedEvent, 0);
                return;
            }
        ADD_FAILURE() << "no entry " << id;
    }
    int32_t tag(int32_t t) { return GetEngineParameter(*engine, kAddress, t, 1, kSlot, -1, kSendColumn).asInt(); }
    void press(int32_t id)
    {
        if (auto* s = dynamic_cast<QV::QGL::SwitchControl*>(p->Form::findControl(id)))
            s->setValue(1);
        p->onControlEvent(id, QV::QGL::kValueChangedEvent, 0);
    }

    // Files dragged over (or dropped on) the middle of the wave: whether the
    // panel took the event, and the drop effect it offered.
    std::pair<bool, uint32_t> dragFiles(std::initializer_list<fs::path> names, int32_t code)
    {
        QV::UIA::FileListClipBoardFormat files;
        for (const fs::path& n : names)
            files.files().push_back(QV::GP::FileName(n.string()));
        platform::window::ComPtr<platform::window::DataObject> object(new QV::UIA::DETAIL::DirectDataObject(files));
        QV::UIA::DragDropData data;
        data.dataObject = object.get();
        data.offeredEffects = platform::window::DROPEFFECT_COPY;
        const QV::GP::Rect wave = p->toWindow(p->Form::findControl(IRCModule::kWaveSubForm)->rect());
        data.x = (wave.left + wave.right) / 2;
        data.y = (wave.top + wave.bottom) / 2;
        const bool taken = p->handleEvent(code, reinterpret_cast<intptr_t>(&data));
        return {taken, uint32_t(data.effect)};
    }

    IRCModule* p = nullptr;
};

TEST_F(ConvolutionPanelTest, TheLengthTakesMillisecondsSecondsOrMinutesAndTheHeaderGivesBitsAndChannels)
{
    const struct {
        int64_t frames;
        int32_t rate, channels, bits;
        const char* length;
    } cases[] = {
        {12000, 48000, 1, 16, "250.0ms"}, {24000, 48000, 2, 24, "0.50s"}, {96000, 48000, 1, 16, "2.00s"},
        {75 * 8000, 8000, 1, 8, "1m15.0s"}, {60 * 8000, 8000, 1, 16, "1m0.0s"},
    };
    for (const auto& c : cases) {
        const std::string name = "ir" + std::to_string(c.frames) + ".wav";
        load(impulse(name, c.frames, c.rate, c.channels, c.bits));
        EXPECT_EQ(text(IRCModule::kNameLabel), name);
        EXPECT_EQ(text(IRCModule::kLengthLabel), c.length) << c.frames;
        EXPECT_EQ(text(IRCModule::kChannelsLabel), std::to_string(c.channels)) << c.frames;
        EXPECT_EQ(text(IRCModule::kBitsLabel), std::to_string(c.bits)) << c.frames;
        EXPECT_FALSE(p->Form::findControl(IRCModule::kPlaceholderLabel)->isVisible());
    }
}

TEST_F(ConvolutionPanelTest, NoImpulseShowsDashesAndAnEmptyOverviewAndAnUnreadableFileShowsItsNameOnly)
{
    IRWaveFormForm* wave = p->waveForm();
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(wave->wave(), nullptr);
    ASSERT_GT(wave->wave()->width(), 0);
    const auto overviewIsEmpty = [&] {
        const float* pairs = wave->wave()->envelope();
        for (int32_t i = 0; i < wave->wave()->width() * 2; ++i)
            if (pairs[i] != 0.0f)
                return false;
        return true;
    };
    for (int32_t id : {IRCModule::kNameLabel, IRCModule::kLengthLabel, IRCModule::kBitsLabel,
                       IRCModule::kChannelsLabel})
        EXPECT_EQ(text(id), " - ") << id;
    EXPECT_TRUE(p->Form::findControl(IRCModule::kPlaceholderLabel)->isVisible());
    EXPECT_TRUE(overviewIsEmpty());
    EXPECT_LT(wave->wave()->markerPosition, 0.0f);

    // A loaded impulse draws; its file then replaced by bytes without a
    // header keeps its name and loses its sizes.
    const fs::path file = impulse("hall.wav", 4800, 48000);
    load(file);
    EXPECT_EQ(text(IRCModule::kLengthLabel), "100.0ms");
    EXPECT_FALSE(overviewIsEmpty()) << "the engine prepared the impulse";
    zt::writeFile(file, std::string(600, 'x'));
    p->refresh();
    EXPECT_EQ(text(IRCModule::kNameLabel), "hall.wav");
    for (int32_t id : {IRCModule::kLengthLabel, IRCModule::kBitsLabel, IRCModule::kChannelsLabel})
        EXPECT_EQ(text(id), "???") << id;

    // A file that never had a header is not taken as an impulse at all.
    const fs::path bad = temp.path() / "noise.wav";
    zt::writeFile(bad, std::string(600, 'x'));
    load(bad);
    BPath loaded;
    engine->convolutionImpulsePath(loaded, kAddress, kSlot, kSendColumn);
    EXPECT_TRUE(loaded.isEmpty()) << "the effect refused it";
    EXPECT_EQ(text(IRCModule::kNameLabel), "noise.wav");
    EXPECT_EQ(text(IRCModule::kLengthLabel), "???");
    EXPECT_TRUE(overviewIsEmpty());
}

// The impulse view's zoom steps by Ctrl and the wheel, as the user turns
// it over the view: each step doubles or halves the content's width and
// the overview is read at the new width.
TEST_F(ConvolutionPanelTest, TheImpulseZoomDoublesUpTo32AndRefusesWithoutAnImpulseOrAView)
{
    IRWaveFormForm* wave = p->waveForm();
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(wave->wave(), nullptr);
    const int32_t view = wave->clientRect().width();
    ASSERT_GT(view, 0);
    const auto turn = [&](int32_t delta, int32_t modifiers = QV::UIA::KeyCode::ModCtrl) {
        QV::UIA::WheelEventData wheel;
        wheel.x = 10;
        wheel.y = 10;
        wheel.delta = delta;
        wheel.modifiers = modifiers;
        return wave->handleEvent(QV::UIA::kMouseWheelEvent, reinterpret_cast<intptr_t>(&wheel));
    };
    EXPECT_FALSE(wave->zoomInHorizontally()) << "no impulse: nothing to zoom";
    EXPECT_EQ(wave->zoomMultiplier(), 1);

    load(impulse("room.wav", 9600, 48000));
    struct Step {
        bool in;
        bool changed;
        int32_t multiplier;
    };
    const Step steps[] = {{false, false, 1}, {true, true, 2},  {true, true, 4},  {true, true, 8},
                          {true, true, 16},  {true, true, 32}, {true, false, 32}, {false, true, 16}};
    for (const Step& step : steps) {
        EXPECT_EQ(step.in ? wave->zoomInHorizontally() : wave->zoomOutHorizontally(), step.changed)
            << step.multiplier;
        EXPECT_EQ(wave->zoomMultiplier(), step.multiplier);
        EXPECT_EQ(wave->contentSize().x, view * step.multiplier);
        EXPECT_EQ(wave->wave()->width(), view * step.multiplier) << "the overview has a column per pixel";
        EXPECT_EQ(wave->envelope()->width(), view * step.multiplier);
    }
    // Scrolled to the middle, a step keeps the relative scroll position;
    // Ctrl and the wheel step, Shift and the wheel scroll.
    wave->scrollTo({-(view * 16) / 2, 0});
    const double part = double(view * 16 / 2) / double(view * 15);
    EXPECT_TRUE(turn(-120));
    EXPECT_EQ(wave->zoomMultiplier(), 8);
    EXPECT_NEAR(-wave->scrollOffset().x, part * view * 7, 1.0) << "the same part of the scrollable extent";
    EXPECT_TRUE(turn(120));
    EXPECT_EQ(wave->zoomMultiplier(), 16);
    const int32_t before = wave->scrollOffset().x;
    EXPECT_TRUE(turn(-120, QV::UIA::KeyCode::ModShift));
    EXPECT_EQ(wave->zoomMultiplier(), 16);
    EXPECT_NE(wave->scrollOffset().x, before);

    // A view with no width has nothing to widen.
    wave->setSize(0, wave->height());
    EXPECT_FALSE(wave->zoomOutHorizontally());
    EXPECT_EQ(wave->zoomMultiplier(), 16);
}

TEST_F(ConvolutionPanelTest, TheMenusOfferTheirEntriesAndTheirChoicesReachTheBlock)
{
    engine->setSampleRate(44100.0);
    p->refresh();
    QV::QGL::PopupMenu& rates = menu(IRCModule::kSampleRateMenu);
    ASSERT_EQ(rates.itemCount(), 11);
    EXPECT_EQ(rates.item(1)->text, "1 / 1.5 (29400 Hz)");
    EXPECT_EQ(rates.item(1)->displayText, "1 / 1.5");
    EXPECT_EQ(rates.item(8)->text, "auto");
    EXPECT_TRUE(rates.item(9)->separator);
    EXPECT_EQ(rates.item(10)->text, "preserve length");
    choose(IRCModule::kSampleRateMenu, 1);
    EXPECT_FLOAT_EQ(block()->irc.sampleRateDecFactor, 1.5f);
    p->refresh();
    EXPECT_EQ(menu(IRCModule::kSampleRateMenu).itemState(1), QV::QGL::PopupMenuItem::kChecked);
    EXPECT_EQ(menu(IRCModule::kSampleRateMenu).itemState(0), QV::QGL::PopupMenuItem::kUnchecked);
    const bool preserved = block()->irc.preserveLengthIR;
    choose(IRCModule::kSampleRateMenu, IRCModule::kPreserveLengthId);
    EXPECT_EQ(block()->irc.preserveLengthIR, !preserved);

    QV::QGL::PopupMenu& latency = menu(IRCModule::kLatencyMenu);
    const int64_t ids[] = {0, 64, 128, 256, 512, 1024};
    ASSERT_EQ(latency.itemCount(), 8);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(latency.item(i)->id, ids[i]) << i;
    EXPECT_EQ(latency.item(0)->text, "0 ms (latency free)");
    EXPECT_EQ(latency.item(3)->text, "5.8ms");
    EXPECT_TRUE(latency.item(6)->separator);
    EXPECT_EQ(latency.item(7)->text, "disable compensation");
    choose(IRCModule::kLatencyMenu, 256);
    EXPECT_EQ(tag(IRCModule::kLatencyTag), 256);
    EXPECT_EQ(latency.itemState(3), QV::QGL::PopupMenuItem::kChecked);
    block()->irc.bypassLatencyCompensation = false;
    p->refresh();
    choose(IRCModule::kLatencyMenu, IRCModule::kNoCompensationId);
    EXPECT_EQ(tag(IRCModule::kNoCompensationTag), 1);
    choose(IRCModule::kLatencyMenu, IRCModule::kNoCompensationId);
    EXPECT_EQ(tag(IRCModule::kNoCompensationTag), 0);
}

TEST_F(ConvolutionPanelTest, TheToneKnobsSwitchSetsAndTheEnvelopeSwitchHidesItsEditor)
{
    block()->irc.lengthRatio_ER = 0.25f;
    block()->irc.lengthRatio_LR = 0.75f;
    p->refresh();
    auto* size = dynamic_cast<ComboKnob*>(p->Form::findControl(IRCModule::kSizeKnob));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->parameterTag(), 289) << "the late set from the build";
    const float late = size->knobValue();
    press(IRCModule::kEarlySwitch);
    EXPECT_EQ(size->parameterTag(), 286);
    EXPECT_EQ(dynamic_cast<ComboKnob*>(p->Form::findControl(IRCModule::kLowPassKnob))->parameterTag(), 287);
    EXPECT_EQ(dynamic_cast<ComboKnob*>(p->Form::findControl(IRCModule::kHighPassKnob))->parameterTag(), 288);
    EXPECT_NE(size->knobValue(), late) << "the early size shows";
    EXPECT_EQ(static_cast<QV::QGL::SwitchControl*>(p->Form::findControl(IRCModule::kLateSwitch))->value(), 0);
    press(IRCModule::kLateSwitch);
    EXPECT_EQ(size->parameterTag(), 289);
    EXPECT_FLOAT_EQ(size->knobValue(), late);

    // The envelope editor shows the block's points and follows the switch.
    IREnvelope* envelope = p->waveForm()->envelope();
    ASSERT_NE(envelope, nullptr);
    block()->irc.envActive = true;
    p->refresh();
    EXPECT_TRUE(envelope->isVisible());
    EXPECT_NEAR(envelope->levels[1], 1.0f - 40.0f / 96.0f, 1e-6) << "-40 dB";
    EXPECT_NEAR(envelope->times[7], 1.0f, 1e-6);
    auto* on = static_cast<QV::QGL::SwitchControl*>(p->Form::findControl(IRCModule::kEnvelopeSwitch));
    on->setValue(0);
    p->onControlEvent(IRCModule::kEnvelopeSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_FALSE(block()->irc.envActive);
    EXPECT_FALSE(envelope->isVisible());
    // An edited envelope goes back as times and decibels.
    envelope->levels[1] = 0.5f;
    p->waveForm()->onControlEvent(IRWaveFormForm::kEnvelopeEditor, QV::QGL::kValueChangedEvent, 0);
    EXPECT_FLOAT_EQ(block()->irc.envLevels[1], -48.0f);
}

// The split marker stands where the split lies in the impulse as it plays:
// a reversed impulse ends with its early part, and the marker moved on it
// sets the split counted from the file's start.
TEST_F(ConvolutionPanelTest, TheSplitMarkerStandsWhereTheSplitPlaysWhenReversed)
{
    load(impulse("hall.wav", 48000, 48000));
    SimpleWaveFormDisplay* wave = p->waveForm()->wave();
    ASSERT_NE(wave, nullptr);
    p->writeParameter(IRCModule::kCrossoverTag, BParValue::ofInt(250), -1, true);
    p->refresh();
    EXPECT_NEAR(wave->markerPosition, 0.25f, 1e-3f);

    press(IRCModule::kReverseSwitch);
    ASSERT_TRUE(block()->irc.reverse);
    EXPECT_NEAR(wave->markerPosition, 0.75f, 1e-3f) << "250 ms before the reversed impulse's end";
    wave->markerPosition = 0.6f;
    p->waveForm()->onControlEvent(IRWaveFormForm::kWaveDisplay, QV::QGL::kValueChangedEvent, 0);
    EXPECT_NEAR(block()->irc.er_lr_XPoint, 400.0f, 1.0f);
    EXPECT_NEAR(wave->markerPosition, 0.6f, 1e-3f);
}

// An impulse file cut short (a copy that broke off) plays the frames it
// holds: its length read the header's claim, and the split marker stood at
// a place of that longer impulse, half way from where the split plays.
TEST_F(ConvolutionPanelTest, AnImpulseCutShortShowsTheLengthItHoldsAndItsSplitWhereItPlays)
{
    const fs::path file = impulse("cut.wav", 48000, 48000);
    // Half of its 16-bit frames broken off the end of the data.
    fs::resize_file(file, fs::file_size(file) - 24000 * 2);
    load(file);
    EXPECT_EQ(text(IRCModule::kLengthLabel), "0.50s");
    p->writeParameter(IRCModule::kCrossoverTag, BParValue::ofInt(250), -1, true);
    p->refresh();
    EXPECT_NEAR(p->waveForm()->wave()->markerPosition, 0.5f, 1e-3f) << "250 ms into the 500 ms it holds";
    EXPECT_EQ(text(IRCModule::kChannelsLabel), "1");
    EXPECT_EQ(text(IRCModule::kBitsLabel), "16");
}

TEST_F(ConvolutionPanelTest, StepsWrapAndDropsTakeTheFirstSampleFileOfTheList)
{
    const fs::path first = impulse("irs/a.wav", 480, 48000);
    const fs::path last = impulse("irs/b.wav", 480, 48000);
    zt::writeFile(temp.path() / "irs" / "c.txt", "notes");
    load(last);
    press(IRCModule::kNextSwitch);
    EXPECT_EQ(text(IRCModule::kNameLabel), "a.wav") << "next on the last file wraps to the first";
    press(IRCModule::kPreviousSwitch);
    EXPECT_EQ(text(IRCModule::kNameLabel), "b.wav");

    const fs::path dropped = impulse("other/room.wav", 480, 48000);
    const auto drag = [&](std::initializer_list<fs::path> names, int32_t code) { return dragFiles(names, code); };
    const fs::path text_ = temp.path() / "irs" / "c.txt";
    EXPECT_FALSE(drag({text_}, QV::UIA::kDragOverEvent).second) << "no sample file: no drop effect";
    EXPECT_FALSE(drag({text_}, QV::UIA::kDropEvent).first);
    EXPECT_EQ(text(IRCModule::kNameLabel), "b.wav");
    const auto over = drag({text_, dropped}, QV::UIA::kDragOverEvent);
    EXPECT_TRUE(over.first);
    EXPECT_EQ(over.second, platform::window::DROPEFFECT_COPY);
    EXPECT_TRUE(drag({text_, dropped}, QV::UIA::kDropEvent).first);
    EXPECT_TRUE(block()->irc.irPath == BPath(posixPath(dropped.string())));
    p->refresh();
    EXPECT_EQ(text(IRCModule::kNameLabel), "room.wav");
}

// A dropped file with a sample extension that the effect cannot read (no
// header, no bytes, a header without its data) is refused with a box that
// names it: the impulse the effect plays stays, and nothing counts as an
// edit. A file cut short after its first frames still loads what it holds.
TEST_F(ConvolutionPanelTest, ADroppedFileTheEffectCannotReadIsReportedAndTheImpulseStays)
{
    const fs::path hall = impulse("irs/hall.wav", 4800, 48000);
    load(hall);
    const BPath hallPath(posixPath(hall.string()));
    const fs::path text_ = temp.path() / "irs" / "notes.wav";
    zt::writeFile(text_, "not audio at all");
    const fs::path empty = temp.path() / "irs" / "empty.wav";
    zt::writeFile(empty, "");
    const fs::path headerOnly = impulse("irs/header.wav", 4800, 48000);
    fs::resize_file(headerOnly, 44);
    const fs::path cut = impulse("irs/cut.wav", 4800, 48000);
    fs::resize_file(cut, 44 + 2 * 100);

    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::ScopedMessageBoxPresenter scoped(presenter);
    for (const fs::path& bad : {text_, empty, headerOnly}) {
        const std::string name = bad.filename().string();
        const size_t boxes = presenter->shown().size();
        engine->setInstrumentChanged(kAddress, true, false);
        presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::ok));
        EXPECT_TRUE(dragFiles({bad}, QV::UIA::kDragOverEvent).first) << name << ": a sample file by its name";
        dragFiles({bad}, QV::UIA::kDropEvent);
        const std::vector<qv::platform::HeadlessPresenter::ShownBox> shown = presenter->shown();
        ASSERT_EQ(shown.size(), boxes + 1) << name << ": the refusal is shown";
        EXPECT_NE(shown.back().text.find("\"" + name + "\" could not be loaded"), std::string::npos)
            << shown.back().text;
        EXPECT_EQ(shown.back().icon, qv::platform::BoxIcon::error);
        EXPECT_TRUE(block()->irc.irPath == hallPath) << name;
        BPath loaded;
        engine->convolutionImpulsePath(loaded, kAddress, kSlot, kSendColumn);
        EXPECT_TRUE(loaded == hallPath) << name << ": the effect still plays the hall";
        EXPECT_FALSE(engine->isAnyInstrumentModified(kAddress)) << name;
        p->refresh();
        EXPECT_EQ(text(IRCModule::kNameLabel), "hall.wav");
        EXPECT_EQ(text(IRCModule::kLengthLabel), "100.0ms");
    }

    const size_t boxes = presenter->shown().size();
    EXPECT_TRUE(dragFiles({cut}, QV::UIA::kDropEvent).first);
    EXPECT_EQ(presenter->shown().size(), boxes);
    BPath loaded;
    engine->convolutionImpulsePath(loaded, kAddress, kSlot, kSendColumn);
    EXPECT_TRUE(loaded == BPath(posixPath(cut.string()))) << "the frames it holds are played";
}

// The convolution's "Save Preset..." offers the sample options, since its
// preset carries the impulse: with "Patch + Samples" the impulse is copied
// beside the preset, with "Patch Only" it is not.
TEST_F(ConvolutionPanelTest, ItsPresetSaveOffersTheSampleOptionsAndCopiesTheImpulseWhenAsked)
{
    load(impulse("irs/plate.wav", 480, 48000));
    BPath module;
    module.setText("Effects/Convolution", BPath::kNativeStyle);
    module.markAsFolder();
    p->setPresetModulePath(module);
    const BPath user = p->presetFolder(true);
    ASSERT_FALSE(user.isEmpty());
    const fs::path folder = user.toText(false, BPath::kNativeStyle);
    apptest::ScriptedFileDialogs script;
    setFileDialogBackEndFactory([&script] { return std::make_unique<apptest::ScriptedBackEnd>(script); });
    installModulePresetFiles();
    struct Restore {
        fs::path folder;
        ~Restore()
        {
            setFileDialogBackEndFactory(nullptr);
            setModulePresetLoader({});
            setModulePresetSaver({});
            fs::remove_all(folder);
        }
    } restore{folder};

    for (const int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        fs::remove_all(folder);
        BPath target;
        target.setText((folder / "Plate.zqp").string(), BPath::kNativeStyle);
        script.answer = {target};
        script.onRun = [mode](CustomFileDialog& dialog) { dialog.setSaveMode(mode); };
        QV::QGL::PopupMenu menu;
        const int32_t save = p->buildPresetMenu(menu);
        ASSERT_TRUE(menu.selectItem(save));
        p->onPresetMenuChoice(menu, p->presetKind());
        ASSERT_FALSE(script.runs.empty());
        EXPECT_TRUE(script.runs.back().saveOptions) << "the dialog shows the sample options";
        EXPECT_TRUE(fs::exists(folder / "Plate.zqp"));
        EXPECT_EQ(fs::exists(folder / "IR Samples" / "plate.wav"), mode == 1);
    }
}

// A dropped impulse, a step to the next file, an edited envelope, a pick of
// the latency or rate menu and a moved crossover marker change what the
// instrument sounds like: each marks it changed (closing it asks first) and
// is one undo step, and undoing the drop brings the old impulse back.
TEST_F(ConvolutionPanelTest, ImpulseDropsStepsEnvelopeEditsMenuPicksAndTheCrossoverAreUndoSteps)
{
    const fs::path first = impulse("irs/a.wav", 480, 48000);
    const fs::path second = impulse("irs/b.wav", 480, 48000);
    const fs::path dropped = impulse("other/room.wav", 480, 48000);
    load(first);
    block()->irc.envActive = true;
    p->refresh();
    panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(kAddress);
    const struct {
        const char* edit;
        std::function<void()> run;
    } edits[] = {
        {"the next impulse", [&] { press(IRCModule::kNextSwitch); }},
        {"an envelope point",
         [&] {
             p->waveForm()->envelope()->levels[2] = 0.25f;
             p->waveForm()->onControlEvent(IRWaveFormForm::kEnvelopeEditor, QV::QGL::kValueChangedEvent, 0);
         }},
        {"a latency pick", [&] { choose(IRCModule::kLatencyMenu, 256); }},
        {"a rate pick", [&] { choose(IRCModule::kSampleRateMenu, 1); }},
        {"the crossover marker",
         [&] {
             p->waveForm()->wave()->markerPosition = 0.5f;
             p->waveForm()->onControlEvent(IRWaveFormForm::kWaveDisplay, QV::QGL::kValueChangedEvent, 0);
         }},
        {"a dropped impulse", [&] { EXPECT_TRUE(dragFiles({dropped}, QV::UIA::kDropEvent).first); }},
    };
    int32_t steps = 0;
    for (const auto& e : edits) {
        engine->setInstrumentChanged(kAddress, true, false);
        e.run();
        EXPECT_TRUE(engine->isAnyInstrumentModified(kAddress)) << e.edit;
        EXPECT_EQ(engine->undoStore()->undoStepCount(kAddress), ++steps) << e.edit;
    }
    EXPECT_TRUE(block()->irc.irPath == BPath(posixPath(dropped.string())));
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    // The undo reads the instrument back anew.
    const BProgram* restored = engine->rack().program(kAddress);
    ASSERT_NE(restored, nullptr);
    const BParFX* fx = restored->sendBlocks.slot(kSlot);
    ASSERT_NE(fx, nullptr);
    EXPECT_TRUE(fx->irc.irPath == BPath(posixPath(second.string()))) << "the impulse before the drop";
}

TEST_F(ConvolutionPanelTest, TheFullPathShowsAfterFourteenTicksOnTheNameAndNeverForNoImpulse)
{
    QV::QGL::LabelControl& hint = manager->hintLabel();
    const auto shown = [&] { return manager->hintControl() == &hint; };
    const QV::GP::Rect name = p->Form::findControl(IRCModule::kNameLabel)->rect();
    const auto moveTo = [&](int32_t x, int32_t y) {
        QV::UIA::MouseEventData mouse{x, y, 0};
        p->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&mouse));
    };
    const auto tick = [&](int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    };
    moveTo(name.left + 2, name.top + 2);
    tick(20);
    EXPECT_FALSE(shown()) << "no impulse: no hint";

    const fs::path file = impulse("deep/er/hall.wav", 480, 48000);
    load(file);
    moveTo(name.right + 20, name.top + 2);
    moveTo(name.left + 2, name.top + 2);
    tick(13);
    EXPECT_FALSE(shown());
    tick(1);
    EXPECT_TRUE(shown());
    EXPECT_EQ(hint.text(), file.string());
    EXPECT_EQ(p->hintCounter(), IRCModule::kHintTicks + 1);
    moveTo(name.right + 20, name.top + 2);
    EXPECT_FALSE(shown()) << "a point outside hides it at once";
    EXPECT_EQ(p->hintCounter(), 0);
}

// The edit view makes and removes the panel as the user opens and leaves
// the effect: each time it gives back every picture it took, its impulse
// view's scroll bars (a scrolled form) too.
TEST_F(ConvolutionPanelTest, APanelRemovedGivesBackEveryPictureItTook)
{
    const auto before = pictureUses();
    for (int32_t round = 0; round < 3; ++round) {
        const int32_t id = nextId;
        ASSERT_NE(panel<IRCModule>(IRCModule::className(), IRCModule::kFormId, kSlot, kSendColumn, 200), nullptr);
        EditLock lock(manager->editContext());
        ASSERT_TRUE(host->removeControl(id));
    }
    EXPECT_EQ(pictureUses(), before);
}

} // namespace convpaneltest
