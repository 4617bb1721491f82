/*
 * Pins down what an instrument gets from IInstrument when it supplies only the required
 * operations, and how the library's start and end behave. Minimal instruments call the defaults
 * for labels, value mapping, parameter records, presets and state, while a recording host logs the
 * edit notifications passed on to it. The library tests share process-wide state, so a start is
 * paired with an end, and failing starts run in child processes.
 */
#include "varave/abcore/instrument.h"
#include "varave/abcore/interface_base.h"
#include "varave/abcore/library.h"

#include "varave/gp/error_handler.h"
#include "varave/gp/stream.h"

#include "host_stub.h"
#include "report_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using QV::AB::ChannelInfo;
using QV::AB::IInstrument;
using QV::AB::ParameterInfo;

// A host that only records the edit notifications it gets.
class RecordingHost : public abtest::HostStub {
public:
    RecordingHost(uint32_t inputs, uint32_t outputs)
        : HostStub(inputs, outputs)
    {
    }
    void beginParameterEdit(int index, int context) override
    {
        log.push_back("begin " + args(index, context));
    }
    void parameterChanged(int index, float value, int context) override
    {
        // std::to_string prints six decimals, so 0.5 is logged as "0.500000".
        log.push_back("changed " + args(index, context) + " " + std::to_string(value));
    }
    void endParameterEdit(int index, int context) override { log.push_back("end " + args(index, context)); }

    std::vector<std::string> log;

private:
    static std::string args(int index, int context)
    {
        return std::to_string(index) + "," + std::to_string(context);
    }
};

// An instrument with nothing of its own beyond the five required operations.
class PlainInstrument : public IInstrument {
public:
    // The 512 becomes parameterCount. The host may be null, as in the tests that need no
    // notifications.
    explicit PlainInstrument(QV::AB::InterfaceBase* host)
        : IInstrument(host, 512)
    {
    }
    void process() override { }
    void activate() override { }
    void channelsChanged() override { }
    void setSampleRate(uint32_t) override { }
    void reset() override { }
};

// The plain range of every parameter is -10 .. 30.
class RangedInstrument : public PlainInstrument {
public:
    using PlainInstrument::PlainInstrument;
    void getParameterInfo(uint32_t index, ParameterInfo& info) override
    {
        // The base call comes first because it resets the range to 0 .. 1; a range set before it
        // would be lost.
        IInstrument::getParameterInfo(index, info);
        info.minimum = -10.0f;
        info.maximum = 30.0f;
    }
};

TEST(IInstrument, DefaultChannelLabelsFollowTheRoom)
{
    RecordingHost host(1, 2);
    PlainInstrument instrument(&host);
    struct Case {
        bool output;
        uint32_t group;
        int32_t room;
        const char* name;
    };
    // The room picks the form of the label, not a hard limit on its length: group 12 with room 4
    // gives "In 13", five characters. Groups count from 0 and labels from 1. With a room of zero
    // or less the name stays as it was, yet the call still answers true.
    const Case cases[] = {
        { false, 0, 1, "1" },
        { false, 0, 2, "I1" },
        { false, 0, 3, "In1" },
        { false, 0, 4, "In 1" },
        { false, 0, 9, "In 1" },
        { false, 12, 4, "In 13" },
        { true, 0, 1, "1" },
        { true, 0, 2, "O1" },
        { true, 0, 3, "O1" },
        { true, 0, 4, "Out1" },
        { true, 0, 5, "Out 1" },
        { true, 1, 64, "Out 2" },
        { false, 0, 0, "kept" },
        { true, 0, -3, "kept" },
    };
    for (const Case& c : cases) {
        ChannelInfo info;
        info.nameRoom = c.room;
        info.name = "kept";
        const bool answered = c.output ? instrument.getOutputChannelInfo(c.group, info)
                                       : instrument.getInputChannelInfo(c.group, info);
        EXPECT_TRUE(answered);
        EXPECT_EQ(info.name, c.name) << c.output << " " << c.group << " room " << c.room;
        // One host input makes the inputs mono; two outputs stay stereo.
        EXPECT_EQ(info.channelConfig, c.output ? 2 : 1);
    }

    // Swapping the channel counts shows that each side takes its configuration from its own count.
    RecordingHost stereoIn(2, 1);
    PlainInstrument other(&stereoIn);
    ChannelInfo info;
    other.getInputChannelInfo(0, info);
    EXPECT_EQ(info.channelConfig, 2);
    other.getOutputChannelInfo(0, info);
    EXPECT_EQ(info.channelConfig, 1);
}

TEST(IInstrument, ValueMappingAndTextDefaults)
{
    PlainInstrument instrument(nullptr);
    EXPECT_EQ(instrument.normalisedToPlain(3, 0.25f), 0.25f);
    EXPECT_EQ(instrument.normalisedToPlain(3, 1.5f), 1.5f) << "not clamped";
    std::string text;
    EXPECT_TRUE(instrument.parameterValueToText(3, 0.25, text));
    EXPECT_EQ(text, "0.250000");

    EXPECT_EQ(instrument.plainToNormalised(0, 0.5f), 0.5f);
    EXPECT_EQ(instrument.plainToNormalised(0, 7.0f), 1.0f);
    EXPECT_EQ(instrument.plainToNormalised(0, -0.5f), 0.0f);
    // NaN fails every ordered comparison, so limits alone need not catch it; the result must still
    // be 0.
    EXPECT_EQ(instrument.plainToNormalised(0, std::numeric_limits<float>::quiet_NaN()), 0.0f);

    // No mapped value can be -1, so it reveals a write by a failed conversion.
    float value = -1.0f;
    EXPECT_FALSE(instrument.textToParameterValue(0, "abc", value));
    EXPECT_FALSE(instrument.textToParameterValue(0, "", value));
    EXPECT_EQ(value, -1.0f);
    // Leading space, a plus sign and trailing text such as a unit are accepted as long as a number
    // can be read.
    EXPECT_TRUE(instrument.textToParameterValue(0, " 0.75", value));
    EXPECT_EQ(value, 0.75f);
    EXPECT_TRUE(instrument.textToParameterValue(0, "+0.5 dB", value));
    EXPECT_EQ(value, 0.5f);

    // Only getParameterInfo differs here, so these results show that the mappings ask it for the
    // range. The span is 40: 0.25 gives -10 + 10 = 0, 0.5 gives 10, and the text "20" gives (20 +
    // 10) / 40 = 0.75. The plain value -11 lies below the range and clamps to 0.
    RangedInstrument ranged(nullptr);
    EXPECT_EQ(ranged.normalisedToPlain(0, 0.25f), 0.0f);
    EXPECT_TRUE(ranged.parameterValueToText(0, 0.5, text));
    EXPECT_EQ(text, "10.000000");
    EXPECT_TRUE(ranged.textToParameterValue(0, "20", value));
    EXPECT_EQ(value, 0.75f);
    EXPECT_EQ(ranged.plainToNormalised(0, -11.0f), 0.0f);
}

TEST(IInstrument, ParameterAndProgramDefaults)
{
    PlainInstrument instrument(nullptr);
    std::string name;
    instrument.getParameterName(6, 0, name);
    EXPECT_EQ(name, "Param 7");
    instrument.getProgramName(0, name);
    EXPECT_EQ(name, "<empty>");
    instrument.getProgramNameAt(3, name);
    EXPECT_EQ(name, "<empty>");

    const ParameterInfo fresh;
    EXPECT_EQ(fresh.nameRoom, 0u);
    EXPECT_EQ(fresh.minimum, 0.0f);
    EXPECT_EQ(fresh.maximum, 1.0f);
    EXPECT_EQ(fresh.defaultValue, 0.5f);
    EXPECT_EQ(fresh.group, -1);

    // The record is filled with values unlike the defaults, which separates the fields the call
    // resets (unit, minimum, stepCount, isStepped, flags) from those it leaves to the caller
    // (group, extra, displayKind).
    ParameterInfo info;
    info.nameRoom = 0;
    info.name = "mine";
    info.unit = "dB";
    info.minimum = 3.0f;
    info.stepCount = 4;
    info.isStepped = 1;
    info.flags = 7;
    info.group = 5;
    info.extra = 9;
    info.displayKind = 2;
    instrument.getParameterInfo(6, info);
    EXPECT_EQ(info.name, "mine") << "no room: the name is not wanted";
    EXPECT_EQ(info.unit, "");
    EXPECT_TRUE(info.visible);
    EXPECT_TRUE(info.active);
    EXPECT_EQ(info.minimum, 0.0f);
    EXPECT_EQ(info.stepCount, 0);
    EXPECT_EQ(info.isStepped, 0);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.group, 5);
    EXPECT_EQ(info.extra, 9);
    EXPECT_EQ(info.displayKind, 2);
    // The same record with room for a name now gets one, numbered from 1: index 6 reads "Param 7".
    info.nameRoom = 16;
    instrument.getParameterInfo(6, info);
    EXPECT_EQ(info.name, "Param 7");

    QV::GP::MemoryStream stream;
    EXPECT_EQ(instrument.savePreset(stream), QV::AB::kPresetNotSupported);
    EXPECT_EQ(instrument.loadPreset(stream), QV::AB::kPresetNotSupported);
    EXPECT_FALSE(instrument.saveState(stream, 0));
    EXPECT_EQ(instrument.loadState(stream, 0, 0), 0);
    // The entry put in beforehand shows that a refusal leaves the caller's map alone.
    std::map<int, std::string> ports { { 0, "kept" } };
    EXPECT_FALSE(instrument.getMidiPortNames(ports, false));
    EXPECT_EQ(ports.size(), 1u);
    // These defaults let a minimal instrument start: it opens and takes the rate offered. Render
    // mode changes are refused.
    EXPECT_TRUE(instrument.open());
    EXPECT_TRUE(instrument.isSampleRateSupported(96000));
    EXPECT_TRUE(instrument.handleOverload());
    EXPECT_FALSE(instrument.setRenderMode(1));
    EXPECT_EQ(instrument.parameterCount, 512u);
}

TEST(IInstrument, EditNotificationsReachTheHost)
{
    RecordingHost host(0, 128);
    PlainInstrument instrument(&host);
    instrument.notifyBeginEdit(4, 1);
    instrument.notifyParameterChanged(4, 0.5f, 1);
    // The context differs from the earlier calls, so a value carried over from them would show in
    // the log.
    instrument.notifyEndEdit(4, 2);
    const std::vector<std::string> expected = { "begin 4,1", "changed 4,1 0.500000", "end 4,2" };
    EXPECT_EQ(host.log, expected);

    PlainInstrument hostless(nullptr);
    hostless.notifyParameterChanged(1, 0.0f, 0); // nothing to reach, nothing happens
}

TEST(IInstrument, DestructionDeletesTheBlocksOfBothLists)
{
    // A block left behind shows as a leak.
    auto* instrument = new PlainInstrument(nullptr);
    instrument->inputs.blocks.push_back(std::make_unique<QV::AB::AudioBlock>());
    instrument->outputs.blocks.push_back(std::make_unique<QV::AB::AudioBlock>());
    instrument->outputs.resize(256);
    // Deleting through the base type relies on the virtual destructor of IInstrument, the way an
    // owner that knows only the interface would do it.
    delete static_cast<IInstrument*>(instrument);
}

TEST(AudioBridgeLibrary, StartsAgainAfterItsEnd)
{
    // Makes a failed assertion throw, so the second start can be caught inside this process. The
    // setting is global and is switched back at the end; otherwise later tests would run with it.
    QV::GP::Assertion::setThrowing(true);
    EXPECT_TRUE(QV::AB::initAudioBridge(0x3020000, 0xF0002));
    EXPECT_TRUE(QV::AB::isAudioBridgeStarted());
    // The refused start leaves the first one in force, so a single exit is enough to end it.
    EXPECT_THROW(QV::AB::initAudioBridge(0x3020000, 0xF0002), QV::GP::Assertion::exception);
    QV::AB::exitAudioBridge();
    EXPECT_FALSE(QV::AB::isAudioBridgeStarted());
    EXPECT_TRUE(QV::AB::initAudioBridge(0x3020000, 0xF0002));
    QV::AB::exitAudioBridge();
    QV::GP::Assertion::setThrowing(false);
}

// Each EXPECT_EXIT statement runs in a child process, so neither the exit nor the library state
// reaches the other cases. Googletest runs suites whose names end in DeathTest before the others.
TEST(AudioBridgeLibraryDeathTest, BadStartsAreReported)
{
    // The pattern accepts any line number, so edits to the reporting source do not break it, while
    // the anchors allow no other output around the report.
    const char* report = "^box\\[Error sources/libs/varave/abcore/base/src/init_ab:[0-9]+\\]\n$";
    struct Case {
        uint32_t version;
        uint32_t buildWord;
    };
    // Each case changes one word of the accepted pair 0x3020000 and 0xF0002, two in the version
    // and three in the build word, so each check must fail by its own.
    for (const Case& c : { Case { 0x3020001, 0xF0002 }, Case { 0x2030000, 0xF0002 },
             Case { 0x3020000, 0xF0003 }, Case { 0x3020000, 0x1F0002 }, Case { 0x3020000, 0xE0002 } }) {
        // The comma operator guarantees that the report is redirected before the start is tried,
        // within the same child.
        EXPECT_EXIT((abtest::boxesToStderr(), QV::AB::initAudioBridge(c.version, c.buildWord)),
            testing::ExitedWithCode(1), report)
            << std::hex << c.version << " " << c.buildWord;
    }
    // Both starts share one child: the first has to succeed for the second to be reported as a
    // repeat.
    EXPECT_EXIT((abtest::boxesToStderr(), QV::AB::initAudioBridge(0x3020000, 0xF0002),
                    QV::AB::initAudioBridge(0x3020000, 0xF0002)),
        testing::ExitedWithCode(1), report);
}

} // namespace
