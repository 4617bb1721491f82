// The header panels on the program's path, on a private Xvfb server: the
// main window's form manager, with the program's classes registered as its
// start does, shows a rack panel of a panel factory that hosts the large
// instrument header of slot 0 (built by name from form 134 of the
// program's resources), the small instrument header and the two bank
// headers as the rack hosts them, and a module panel in the instrument
// look. The window's pixels, read by xwd, show meter 200 lit for a level of
// 1.0 and 201 dark for 0.0, the other headers' fields, the look's
// background, a solo switch that is on darker than its plate and the edit
// switches on their plates; the window is kept as
// build/artefacts/header_panels.png, and with the switch opening the
// instrument options as header_panels_options.png. The tune knob spells
// its unit, "st.", on its unit button.
#include "x11_program_window_support.h"

#include "panels_test_support.h"

#include "app/panels/inst_header.h"
#include "app/panels/inst_list.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/level_meter.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/text_edit_control.h"

#include "engine/dsp/level_history.h"

#include "app/tests/x11_main_window_support.h"

#include <string>
#include <vector>

namespace {

constexpr const char* kLookPanelClass = "TestInstrumentLookPanel";
// Where the rack panel places its two panels, in its own coordinates.
constexpr int32_t kHeaderTop = 0;
constexpr int32_t kLookTop = 100;
constexpr int32_t kSmallTop = 180;
constexpr int32_t kBankTop = 230;
constexpr int32_t kSmallBankTop = 320;
constexpr uint32_t kNameField = 0xFFFBFAF5u;
constexpr uint32_t kMeterLit = 0xFFFFFFFFu;
// The plate of a value edit's number field.
constexpr uint32_t kFieldPlate = 0x1C1E21u;

// A module panel of no family, with the instrument look.
class InstrumentLookPanel : public InstEditModule {
public:
    void buildForm() override
    {
        if (isOpen())
            return;
        InstEditModule::buildForm();
        // A form of no resource: the host's size.
        setSize(300, 60);
        setBackgroundMode(kBackgroundColour);
        applyPanelLook(kInstrumentLook);
    }
    void refresh() override {}
    bool onControlEvent(int32_t, int32_t, intptr_t) override { return false; }
};
QV::QGL::Form* makeInstrumentLookPanel() { return new InstrumentLookPanel; }

// The rack until the rack's own panel comes: it hosts the large header and
// the module panel, built by class name under the form manager's edit lock.
class TestRackPanel : public RackContainerPanel {
public:
    void buildForm() override
    {
        if (isOpen())
            return;
        RackContainerPanel::buildForm();
        std::unique_ptr<QV::QGL::Control> sfc = QV::QGL::createControl(InstHeaderBigSFC::className());
        if (auto* big = dynamic_cast<InstHeaderBigSFC*>(sfc.get())) {
            big->setId(500);
            big->setRect({0, kHeaderTop, 633, kHeaderTop + 68});
            big->setFormClassName(InstHeaderBig::className());
            big->setFormId(InstHeaderBig::kFormId);
            header = big;
            addControl(std::move(sfc));
        }
        // The other three headers, hosted as the rack hosts them: a small
        // instrument header (slot 1), a large and a small bank header
        // (slots 2 and 3).
        const struct {
            const char* formClass;
            int32_t formId;
            int32_t top;
        } others[] = {{InstHeaderSmall::className(), InstHeaderSmall::kFormId, kSmallTop},
                      {InstContainer::className(), InstContainer::kFormId, kBankTop},
                      {InstContainerSmall::className(), InstContainerSmall::kFormId, kSmallBankTop}};
        for (const auto& other : others) {
            auto host = std::make_unique<InstHeaderBaseSFC>();
            host->setId(510 + int32_t(hosts.size()));
            host->setRect({0, other.top, 633, other.top + 68});
            host->setFormClassName(other.formClass);
            host->setFormId(other.formId);
            hosts.push_back(host.get());
            addControl(std::move(host));
        }
        std::unique_ptr<QV::QGL::Control> module = QV::QGL::createControl(InstEditSubFormCtrl::className());
        if (auto* m = dynamic_cast<InstEditSubFormCtrl*>(module.get())) {
            m->setId(501);
            m->setRect({0, kLookTop, 300, kLookTop + 60});
            m->setFormClassName(kLookPanelClass);
            m->setFormId(-1);
            look = m;
            addControl(std::move(module));
        }
    }
    InstHeaderBigSFC* header = nullptr;
    InstEditSubFormCtrl* look = nullptr;
    std::vector<InstHeaderBaseSFC*> hosts;
};

class X11HeaderPanelsTest : public panelstest::X11ProgramWindowTest {
protected:
    void installClasses() override
    {
        buildControlParameterIndex();
        registerProgramUiClasses();
        RegisterUiClasses();
        QV::QGL::registerFormFactory(kLookPanelClass, &makeInstrumentLookPanel);
    }
};

TEST_F(X11HeaderPanelsTest, TheLargeHeaderShowsItsMetersAndAModulePanelItsLookInTheMainWindow)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Xvfb tone");
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, recipe, 0, error), nullptr) << error;

    ASSERT_NE(zt::buildInstrument(engine, recipe, 128, error), nullptr) << error;
    for (int32_t slot : {2, 3}) {
        for (int32_t program : {0, 1}) {
            BProgram* made = engine.rack().createInstrument(slot * 128 + program);
            ASSERT_NE(made, nullptr);
            made->name = BString(("Bank program " + std::to_string(program + 1)).c_str());
        }
        engine.rack().slot(slot)->setKind(BProgramContainer::kBank);
    }

    TestRackPanel* rack = nullptr;
    ZantrelFormManager manager({}, [&rack] {
        MainPanels panels = makeStandInPanels();
        rack = new TestRackPanel;
        panels.rack.reset(rack);
        return panels;
    });
    engine.setFormManager(&manager);
    manager.setEngine(&engine);
    QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
    ASSERT_NO_FATAL_FAILURE(openMainWindow(manager, frame));
    ASSERT_NE(rack, nullptr);
    ASSERT_NE(rack->header, nullptr);
    InstHeaderBig* header = rack->header->panel();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->resourceId(), InstHeaderBig::kFormId);
    ASSERT_EQ(header->engine(), &engine) << "built under the manager's edit lock";
    header->setInstrumentAddress(0);
    header->refresh();
    ASSERT_EQ(rack->hosts.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_NE(rack->hosts[std::size_t(i)]->panel(), nullptr) << i;
        rack->hosts[std::size_t(i)]->setSlot(i + 1);
        rack->hosts[std::size_t(i)]->refreshHeader();
    }
    EXPECT_EQ(rack->hosts[1]->panel()->rememberedProgram(), 0);
    ASSERT_EQ(header->meterChannelCount(), 2);
    LevelMeter2* left = header->meter(200);
    LevelMeter2* right = header->meter(201);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);

    // The engine's levels of the last block rendered (stamped one behind
    // the counter): 1.0 on the first channel, silence on the second; the
    // header's tick hands them to the meters.
    BProgramContainer& slot = *engine.rack().slot(0);
    slot.stripRecords[0].entries[0] = {1.0f, uint32_t(engine.renderBlockCount - 1)};
    slot.stripRecords[1].entries[0] = {0.0f, uint32_t(engine.renderBlockCount - 1)};
    header->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_FLOAT_EQ(left->target(), 1.0f);
    EXPECT_FLOAT_EQ(right->target(), 0.0f);

    // Known points: one pixel above each meter's bottom end, in the window.
    const auto inWindow = [&](const QV::QGL::Control& c) {
        return QV::UIA::Point{rack->x() + (c.rect().left + c.rect().right) / 2,
                              rack->y() + kHeaderTop + c.rect().bottom - 2};
    };
    ASSERT_NE(rack->look, nullptr);
    ASSERT_NE(rack->look->panel(), nullptr);
    const QV::UIA::Point lookPoint{rack->x() + 150, rack->y() + kLookTop + 30};
    waitUntilShown(manager, frame, [&] { return inWindow(*left); }, kMeterLit);
    EXPECT_FLOAT_EQ(left->displayed(), 1.0f);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    EXPECT_EQ(screenPixel(id, inWindow(*left)), rgb(kMeterLit));
    const std::string dark = screenPixel(id, inWindow(*right));
    EXPECT_NE(dark, rgb(kMeterLit));
    // The unlit part, or its stripes in the meter's background colour.
    EXPECT_TRUE(dark == rgb(right->unlitColour()) || dark == rgb(right->backgroundColour())) << dark;
    EXPECT_EQ(screenPixel(id, lookPoint), rgb(0xFFC1BBABu));
    // The other headers' name fields and their own colour beside them.
    for (int32_t top : {kSmallTop, kBankTop, kSmallBankTop}) {
        const int32_t nameRow = top == kBankTop ? 10 : 16;
        EXPECT_EQ(screenPixel(id, {rack->x() + 200, rack->y() + top + nameRow}), rgb(kNameField)) << top;
        EXPECT_EQ(screenPixel(id, {rack->x() + 60, rack->y() + top + 31}), rgb(InstHeaderBase::kDefaultColour)) << top;
    }
    // The header's own colour beside its controls.
    EXPECT_EQ(screenPixel(id, {rack->x() + 620, rack->y() + kHeaderTop + 40}), rgb(InstHeaderBase::kDefaultColour));

    // Solo on, mute off: the solo switch's pale plate darkens, the mute
    // switch keeps its plate (a corner of each, beside the caption).
    engine.rack().solo[0] = true;
    engine.rack().mute[0] = false;
    header->refresh();
    const auto cornerOf = [&](int32_t switchId) {
        const QV::QGL::Control* control = static_cast<QV::QGL::Form*>(header)->findControl(switchId);
        EXPECT_NE(control, nullptr) << switchId;
        const QV::GP::Rect r = control ? control->rect() : QV::GP::Rect{};
        return QV::UIA::Point{rack->x() + r.left + 2, rack->y() + kHeaderTop + r.top + 2};
    };
    settle(manager, frame);
    const uint32_t plate = 0xFFD8D4C8u;
    EXPECT_EQ(screenPixel(id, cornerOf(InstHeaderBase::kMuteSwitch)), rgb(plate)) << "mute off";
    const std::string solo = screenPixel(id, cornerOf(InstHeaderBase::kSoloSwitch));
    EXPECT_NE(solo, rgb(plate)) << "solo on";
    EXPECT_LT(std::stoul(solo), plate & 0xFFFFFFu) << "darker than the plate";

    // The edit switches stand on the skin's plate, inside its darker edge
    // (a flat fill without it); the edited instrument's is orange.
    const auto editPoint = [&](const QV::QGL::Form& form, int32_t top, int32_t dx) {
        const QV::QGL::Control* edit = form.findControl(InstHeaderBase::kEditSwitch);
        EXPECT_NE(edit, nullptr);
        const QV::GP::Rect r = edit ? edit->rect() : QV::GP::Rect{};
        return QV::UIA::Point{rack->x() + (dx < 0 ? r.right + dx : r.left + dx),
                              rack->y() + top + (r.top + r.bottom) / 2};
    };
    const uint32_t editEdge = 0xFF9E998Cu;
    const uint32_t editedFill = 0xFFFD8C43u;
    const QV::QGL::Form* forms[] = {header, rack->hosts[0]->panel(), rack->hosts[1]->panel(),
                                    rack->hosts[2]->panel()};
    const int32_t tops[] = {kHeaderTop, kSmallTop, kBankTop, kSmallBankTop};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(screenPixel(id, editPoint(*forms[i], tops[i], 0)), rgb(editEdge)) << tops[i];
        EXPECT_EQ(screenPixel(id, editPoint(*forms[i], tops[i], 2)), rgb(plate)) << tops[i];
    }
    engine.rack().setCurrentInstrument(0);
    header->refresh();
    settle(manager, frame);
    EXPECT_EQ(screenPixel(id, editPoint(*header, kHeaderTop, 2)), rgb(editedFill));
    EXPECT_EQ(screenPixel(id, editPoint(*forms[1], kSmallTop, 2)), rgb(plate)) << "not edited";

    keepScreenshot(id, "header_panels.png");

    // The largest voice limit shows whole in the large headers' "Max:"
    // edits: the number, drawn to the field's right end, leaves the plate
    // clear at its left end. A field too narrow for it drew it from the
    // left end on and cut its last digit.
    engine.rack().program(0)->voiceLimits[0].maxNumVoices = 50000;
    engine.rack().slot(2)->voiceLimit.maxNumVoices = 50000;
    header->refresh();
    rack->hosts[1]->refreshHeader();
    settle(manager, frame);
    for (const QV::QGL::Form* form : {static_cast<const QV::QGL::Form*>(header), static_cast<const QV::QGL::Form*>(rack->hosts[1]->panel())}) {
        const auto* edit = dynamic_cast<const ValueEditEx*>(form->findControl(InstHeaderBase::kMaxVoicesEdit));
        ASSERT_NE(edit, nullptr);
        const ValueEditField& field = *edit->valueField();
        ASSERT_NE(field.font(), nullptr);
        EXPECT_EQ(field.displayedText(), "50000");
        const QV::GP::Rect r = edit->editForm()->toWindow(field.rect());
        EXPECT_GE(r.right - r.left - 4, field.font()->textWidth(std::string_view("50000")));
        const int32_t rows = r.bottom - r.top - 2;
        EXPECT_EQ(pixelsOf(id, kFieldPlate, r.left + 2, r.top + 1, 2, rows), 2 * rows) << form->resourceId();
    }
    // The large header of a bank's program, as the edit view shows it,
    // holds that program's own limit, the one its field sets: "12" at the
    // field's right end leaves its left half plain, where the bank's 50000
    // would reach.
    engine.rack().program(2 * 128 + 1)->voiceLimits[0].maxNumVoices = 12;
    header->setInstrumentAddress(2 * 128 + 1);
    header->refresh();
    settle(manager, frame);
    {
        const auto* edit = dynamic_cast<const ValueEditEx*>(
            static_cast<QV::QGL::Form*>(header)->findControl(InstHeaderBase::kMaxVoicesEdit));
        ASSERT_NE(edit, nullptr);
        const ValueEditField& field = *edit->valueField();
        const std::string shownText = field.displayedText();
        EXPECT_EQ(shownText.substr(shownText.find_first_not_of(' ')), "12");
        const QV::GP::Rect r = edit->editForm()->toWindow(field.rect());
        const int32_t rows = r.bottom - r.top - 2;
        const int32_t half = (r.right - r.left) / 2 - 2;
        EXPECT_EQ(pixelsOf(id, kFieldPlate, r.left + 2, r.top + 1, half, rows), half * rows);
        keepScreenshot(id, "header_panels_bank_program_voices.png");
    }
    header->setInstrumentAddress(0);
    header->refresh();
    settle(manager, frame);

    // A group on another MIDI channel adds " + Groups" to the MIDI button.
    // The longer text stops before the button's drop-down arrow: the
    // arrow's end of the button looks as it does for the plain channel.
    {
        auto* midi = dynamic_cast<ButtonMenuControlWrapper*>(
            static_cast<QV::QGL::Form*>(header)->findControl(InstHeaderBase::kMidiMenu));
        ASSERT_NE(midi, nullptr);
        const QV::GP::Rect r = midi->rect();
        const int32_t arrowEnd = 13;
        const int32_t left = rack->x() + r.right - arrowEnd;
        const int32_t top = rack->y() + kHeaderTop + r.top + 1;
        const int32_t rows = r.bottom - r.top - 2;
        const uint32_t buttonPlate = uint32_t(std::stoul(screenPixel(id, {left, top + rows / 2})));
        const int32_t plain = pixelsOf(id, buttonPlate, left, top, arrowEnd - 1, rows);
        ASSERT_GT(plain, 0);
        BProgram& program = *engine.rack().program(0);
        ASSERT_EQ(program.addGroup(-1, nullptr, false), 1);
        program.group(1)->midiChannel = 5;
        engine.setSlotMidiChannel(0, 1);
        header->refresh();
        settle(manager, frame);
        ASSERT_NE(midi->text().find(" + Groups"), std::string::npos) << midi->text();
        keepScreenshot(id, "header_panels_midi_groups.png");
        EXPECT_EQ(pixelsOf(id, buttonPlate, left, top, arrowEnd - 1, rows), plain) << midi->text();
        program.group(1)->midiChannel = -1;
        header->refresh();
        settle(manager, frame);
    }

    // The tune knob spells its unit under a value field that holds the
    // widest tune whole.
    expectKnobUnits(id, *header, {{InstHeaderBase::kTuneKnob, "st."}});
    auto* tune = dynamic_cast<ComboKnob*>(static_cast<QV::QGL::Form*>(header)->findControl(InstHeaderBase::kTuneKnob));
    ASSERT_NE(tune, nullptr);
    QV::QGL::TextEditControl* tuneField = tune->subForm() ? tune->subForm()->valueField() : nullptr;
    ASSERT_NE(tuneField, nullptr);
    ASSERT_NE(tuneField->font(), nullptr);
    EXPECT_GE(tuneField->rect().width() - 2, tuneField->font()->textWidth(std::string_view("-36.00")));
    keepScreenshot(id, "header_panels_voices.png");

    // Where the switch opens the instrument options instead, its plate
    // ends in an ellipsis, drawn in the caption's colour.
    engine.rack().setCurrentInstrument(-1);
    manager.setRackViewMode(2);
    header->applyViewMode();
    header->refresh();
    settle(manager, frame);
    const QV::QGL::Control* edit = static_cast<QV::QGL::Form*>(header)->findControl(InstHeaderBase::kEditSwitch);
    ASSERT_NE(edit, nullptr);
    const QV::UIA::Point dot{rack->x() + edit->rect().right - 10, rack->y() + kHeaderTop + edit->rect().bottom - 4};
    EXPECT_EQ(screenPixel(id, dot), rgb(0xFF2A2A2Au));
    EXPECT_EQ(screenPixel(id, {dot.x + 1, dot.y}), rgb(plate)) << "between the dots";
    EXPECT_EQ(screenPixel(id, editPoint(*header, kHeaderTop, 0)), rgb(editEdge));
    keepScreenshot(id, "header_panels_options.png");
    manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

} // namespace

namespace {

using X11HeaderNameTest = X11HeaderPanelsTest;

// The rack's large header, as the user edits its name from the X server:
// clearing the field and pressing Enter keeps the instrument's name, and
// the field shows it again (header_name_blank.png).
TEST_F(X11HeaderNameTest, ClearingTheNameInTheRacksHeaderKeepsTheInstrumentsName)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Named tone"), 0, error);
    ASSERT_NE(program, nullptr) << error;

    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    InstHeaderBig* big = nullptr;
    ASSERT_NO_FATAL_FAILURE(firstBigHeader(multi, big));
    auto* name = dynamic_cast<QV::QGL::TextEditControl*>(
        static_cast<QV::QGL::Form*>(big)->findControl(InstHeaderBase::kNameEdit));
    ASSERT_NE(name, nullptr);
    const QV::GP::Rect field = big->toWindow(name->rect());
    const QV::UIA::Point corner{field.right - 4, field.top + 4};
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(window.manager, window.frame, [&] { return corner; }, kNameField));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto inkIn = [&] {
        return field.width() * field.height() - pixelsOf(id, kNameField & 0xFFFFFFu, field.left, field.top,
                                                          field.width(), field.height());
    };
    const int32_t named = inkIn();
    ASSERT_GT(named, 20) << "the name's letters";

    const QV::UIA::Point screen = window.frame.clientToScreen({field.left + 20, (field.top + field.bottom) / 2});
    run("xdotool mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) + " click 1");
    settle(window.manager, window.frame);
    run("xdotool key ctrl+a BackSpace Return");
    settle(window.manager, window.frame);
    settle(window.manager, window.frame);
    EXPECT_STREQ(program->name.text(), "Named tone");
    EXPECT_FALSE(program->unsavedChanges);
    EXPECT_EQ(name->text(), "Named tone");
    EXPECT_GT(inkIn(), named / 2) << "the field shows the name again";
    keepScreenshot(id, "header_name_blank.png");
}

} // namespace
