// The output section's dialogs and its creation of output channels, on a
// real engine under the form manager: the create operation's routing,
// names, deletion of the existing channels and refusals; the output
// configuration dialog's rows, its count edit and apply; the create-outputs
// dialog's defaults, fitting and menu picks, as the user reaches them in the
// dialogs run from their form resources.
#include "ui/mainwindow/output_dialogs.h"
#include "ui/mainwindow/output_section_ops.h"

#include "ui/mainwindow/tests/resource_dialog_test.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/output_configuration.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/switch_control.h"

#include <gtest/gtest.h>

namespace {

// The section over a device of `outputs` outputs.
class DeviceOps : public OutputChannelEditor {
public:
    DeviceOps(BEngine& engine, OutputSectionOps& operations, int32_t outputs)
        : OutputChannelEditor(engine, operations), outputs_(outputs)
    {
    }
    int32_t physicalOutputCount() const override { return outputs_; }
    std::string physicalOutputName(int32_t output) const override
    {
        return std::to_string(output + 1) + " - Out " + std::to_string(output + 1);
    }
    int32_t outputs_;
};

class OutputDialogsTest : public apptest::ResourceDialogTest {
protected:
    void SetUp() override
    {
        ResourceDialogTest::SetUp();
        if (HasFatalFailure())
            return;
        // "st.1" on channels 0 and 1, then the four aux strips.
        engine->rack().outputs.applyEmptyMultiLayout();
    }
    std::string names(const OutputChannelEditor& ops) const
    {
        std::string out;
        for (int32_t s = 0; s < ops.usedStripCount(); ++s)
            out += (s ? "," : "") + (ops.auxIndex(s) >= 0 ? std::string("aux") : ops.name(s));
        return out;
    }
    std::string routes(const OutputChannelEditor& ops, int32_t strip) const
    {
        std::string out;
        for (int32_t i = 0; i < ops.channelCount(strip); ++i)
            out += (i ? "|" : "") + std::to_string(ops.route(ops.firstAudioChannel(strip) + i));
        return out;
    }
    EngineOutputSectionOps operations{[this] { return engine.get(); }};
    std::vector<std::string> shownTexts() const
    {
        std::vector<std::string> out;
        for (const auto& box : presenter->shown())
            out.push_back(box.text);
        return out;
    }
    static void setEdit(ResourceFormDialog& dialog, int32_t id, double value)
    {
        auto* edit = dialog.control<BasicValueEdit>(id, BasicValueEdit::className());
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(edit->valueField(), nullptr);
        edit->valueField()->setValue(value, true);
    }
    // Picks the entry at `row` of a button menu as a click on it does.
    static void pick(ButtonMenuControlWrapper& menu, int32_t row)
    {
        ASSERT_TRUE(menu.openMenu());
        EasyPopupMenuControl& drawn = menu.menuControl();
        ASSERT_FALSE(drawn.levels().empty());
        const auto& top = *drawn.levels()[0];
        const QV::QGL::MenuPoint at{top.position().x + 20, top.position().y + top.rowTop(row) + 5};
        QV::UIA::MouseEventData moved{at.x, at.y, 0};
        drawn.handleScreenMouse(QV::UIA::kMouseMoveEvent, at, reinterpret_cast<intptr_t>(&moved));
        QV::UIA::MouseButtonEventData up{at.x, at.y, 0, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease};
        drawn.handleScreenMouse(QV::UIA::kMouseButtonEvent, at, reinterpret_cast<intptr_t>(&up));
    }
};

TEST_F(OutputDialogsTest, CreatingRoutesNamesAndPlacesTheNewChannels)
{
    DeviceOps ops(*engine, operations, 8);
    OutputCreationRequest request;
    request.outputs = 2;
    request.firstPhysicalOutput = 7;
    createOutputChannels(ops, request);
    // A stereo pair never starts on the last output, so both land on 6|7;
    // the new channels go after the last ordinary one, before the aux strips.
    EXPECT_EQ(names(ops), "st. 1,st.2,st.3,aux,aux,aux,aux");
    EXPECT_EQ(routes(ops, 1), "6|7");
    EXPECT_EQ(routes(ops, 2), "6|7");

    // Not ascending: each output starts on the first physical output again.
    OutputCreationRequest mono;
    mono.outputs = 2;
    mono.channelsPerOutput = 1;
    mono.firstPhysicalOutput = 2;
    mono.ascending = false;
    createOutputChannels(ops, mono);
    EXPECT_EQ(ops.name(3), "mo.4");
    EXPECT_EQ(routes(ops, 3), "2");
    EXPECT_EQ(routes(ops, 4), "2");
}

TEST_F(OutputDialogsTest, DeletingTheExistingChannelsLeavesOnlyTheNewOnes)
{
    DeviceOps ops(*engine, operations, 8);
    OutputCreationRequest request;
    request.outputs = 2;
    request.firstPhysicalOutput = 0;
    request.deleteExisting = true;
    createOutputChannels(ops, request);
    EXPECT_EQ(names(ops), "st.1,st.2,aux,aux,aux,aux");
    EXPECT_EQ(routes(ops, 0), "0|1");
    EXPECT_EQ(routes(ops, 1), "2|3");
    EXPECT_EQ(ops.channelCount(0), 2);
    EXPECT_TRUE(presenter->shown().empty()) << "deleting channel 0 waits until it is not the last";
}

TEST_F(OutputDialogsTest, UnconnectedCountZeroAndRefusedOutputs)
{
    DeviceOps ops(*engine, operations, 8);
    OutputCreationRequest unconnected;
    createOutputChannels(ops, unconnected);
    EXPECT_EQ(routes(ops, 1), "128|128") << "the default first output is not connected";

    const std::string before = names(ops);
    OutputCreationRequest none;
    none.outputs = 0;
    createOutputChannels(ops, none);
    none.outputs = 3;
    none.channelsPerOutput = 0;
    createOutputChannels(ops, none);
    EXPECT_EQ(names(ops), before);

    // 12 audio channels are in use: room for seven 16-channel strips of the
    // request's ten; the engine refuses each other one and the request goes
    // on.
    DeviceOps none8(*engine, operations, 0);
    OutputCreationRequest wide;
    wide.outputs = 10;
    wide.channelsPerOutput = 16;
    wide.firstPhysicalOutput = 0;
    createOutputChannels(none8, wide);
    EXPECT_EQ(ops.channelCount(2), 16);
    EXPECT_EQ(ops.name(2), "surr.3");
    EXPECT_EQ(routes(ops, 2).substr(0, 8), "128|128|") << "without physical outputs nothing is connected";
    int32_t sixteen = 0;
    for (int32_t s = 0; s < ops.usedStripCount(); ++s)
        sixteen += ops.channelCount(s) == 16 ? 1 : 0;
    EXPECT_EQ(sixteen, 7) << "the free channels took 7 of them";
    EXPECT_EQ(shownTexts(), std::vector<std::string>(3, "Not enough channels available!"));
}

TEST_F(OutputDialogsTest, TheConfigurationDialogListsRoutesAndAppliesItsEdits)
{
    DeviceOps ops(*engine, operations, 4);
    // Channel 0 on outputs 2 and 9: the device has no output 9 (any more).
    ops.setOutputChannelMapEntry(0, 1);
    ops.setOutputChannelMapEntry(1, 8);
    OutputDialog dialog(&resources, ops, 0);
    Script script;
    std::vector<std::string> firstRows, raisedRows;
    script.then([&](ResourceFormDialog&) {
        for (int32_t row = 0; row < dialog.rowCount(); ++row)
            firstRows.push_back(dialog.rowText(row, 0) + " " + dialog.rowText(row, 1));
        setEdit(dialog, OutputDialog::kCountId, 4);
        for (int32_t row = 0; row < dialog.rowCount(); ++row)
            raisedRows.push_back(dialog.rowText(row, 0) + " " + dialog.rowText(row, 1));
        // The first row's menu: the device's outputs, then "not connected".
        dialog.openRowMenu(0);
        dialog.pickOutput(OutputChannelEditor::kNotConnected);
        dialog.openRowMenu(2);
        dialog.pickOutput(3);
        screenshot("output_configuration_dialog.png");
        press(dialog, OutputDialog::kOkId);
    });
    ASSERT_TRUE(dialog.runModal(nullptr, "Output Configuration", true));
    EXPECT_TRUE(script.done());
    EXPECT_EQ(firstRows, (std::vector<std::string>{"01 2 - Out 2", "02 <unavailable hardware output>"}));
    EXPECT_EQ(raisedRows, (std::vector<std::string>{"01 2 - Out 2", "02 <unavailable hardware output>",
                                                    "03 -- not connected --", "04 -- not connected --"}));
    EXPECT_EQ(dialog.result(), OutputDialog::kApplied);
    EXPECT_EQ(ops.channelCount(0), 4);
    EXPECT_EQ(routes(ops, 0), "128|8|3|128") << "the unavailable output keeps its index";
    EXPECT_EQ(ops.channelCount(1), 2) << "the aux strips keep their channels";
}

TEST_F(OutputDialogsTest, ApplySkipsAChannelDeletedMeanwhileAndKeepsARefusedCount)
{
    DeviceOps ops(*engine, operations, 8);
    OutputCreationRequest request;
    createOutputChannels(ops, request);
    ASSERT_EQ(ops.name(1), "st.2");
    {
        // The last strip, an aux strip, goes while its dialog is open.
        const int32_t last = ops.usedStripCount() - 1;
        OutputDialog dialog(&resources, ops, last);
        dialog.setEditedCount(4);
        ops.deleteOutputChannel(last);
        const std::string before = names(ops);
        dialog.apply();
        EXPECT_EQ(ops.channelCount(last), 0);
        EXPECT_EQ(names(ops), before);
    }
    // Two audio channels stay free: 16 for strip 0 would need 14 more, the
    // engine refuses and the old count stays.
    createOutputChannels(ops, request);
    OutputCreationRequest wide;
    wide.outputs = 7;
    wide.channelsPerOutput = 16;
    createOutputChannels(ops, wide);
    ASSERT_LT(ops.freeOutputChannelCount(), 14);
    presenter->script(qv::platform::HeadlessPresenter::Action::enter());
    OutputDialog dialog(&resources, ops, 0);
    dialog.setEditedCount(16);
    dialog.apply();
    EXPECT_EQ(ops.channelCount(0), 2);
    EXPECT_EQ(shownTexts().back(), "Not enough channels available!");
}

TEST_F(OutputDialogsTest, TheConfigurationDialogStepsToTheNeighbouringChannels)
{
    DeviceOps ops(*engine, operations, 8);
    OutputDialog dialog(&resources, ops, 0);
    dialog.step(false);
    EXPECT_EQ(dialog.channel(), 0) << "nothing below channel 0";
    dialog.setEditedCount(3);
    dialog.step(true);
    EXPECT_EQ(dialog.channel(), 1);
    EXPECT_EQ(ops.channelCount(0), 3) << "stepping applies the edits first";
    EXPECT_EQ(dialog.editedCount(), 2);
}

TEST_F(OutputDialogsTest, TheCreateDialogStartsFromItsDefaultsAndFitsTheFreeChannels)
{
    DeviceOps ops(*engine, operations, 8);
    CreateOutputsDialog dialog(&resources, ops);
    EXPECT_EQ(dialog.working().outputs, 1);
    EXPECT_EQ(dialog.working().channelsPerOutput, 2);
    EXPECT_EQ(dialog.working().firstPhysicalOutput, OutputChannelEditor::kNotConnected);
    EXPECT_TRUE(dialog.working().ascending);
    Script script;
    std::string shownMenu;
    int32_t fittedCount = 0, countWithDelete = 0;
    script.then([&](ResourceFormDialog&) {
        auto* menu = dialog.control<ButtonMenuControlWrapper>(CreateOutputsDialog::kOutputMenuId,
                                                              ButtonMenuControlWrapper::className());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->model().itemCount(), 10);
        shownMenu = menu->model().item(menu->selectedIndex())->text;
        // 10 of the 128 audio channels are in use: 64 stereo outputs do not
        // fit, 59 do; without the ordinary channel's two, 60.
        setEdit(dialog, CreateOutputsDialog::kCountId, 64);
        fittedCount = dialog.working().outputs;
        press(dialog, CreateOutputsDialog::kDeleteExistingId);
        setEdit(dialog, CreateOutputsDialog::kCountId, 64);
        countWithDelete = dialog.working().outputs;
        setEdit(dialog, CreateOutputsDialog::kCountId, 2);
        // The third entry, past "-- not connected --" and the separator:
        // output 1.
        pick(*menu, 3);
        screenshot("create_outputs_dialog.png");
        press(dialog, CreateOutputsDialog::kCreateId);
    });
    ASSERT_TRUE(dialog.runModal(nullptr, "Outputs", true));
    EXPECT_TRUE(script.done());
    EXPECT_EQ(shownMenu, kNotConnectedText);
    EXPECT_EQ(fittedCount, 59);
    EXPECT_EQ(countWithDelete, 60);
    EXPECT_EQ(dialog.result(), CreateOutputsDialog::kCreate);
    EXPECT_EQ(dialog.request().outputs, 2);
    EXPECT_TRUE(dialog.request().deleteExisting);
    EXPECT_EQ(dialog.request().firstPhysicalOutput, 1);
    createOutputChannels(ops, dialog.request());
    EXPECT_EQ(names(ops), "st.1,st.2,aux,aux,aux,aux");
    EXPECT_EQ(routes(ops, 0), "1|2");
}

} // namespace
