/*
 * Runs whole sessions with doubles in place of the real converters and checks what comes out at
 * the program's callbacks: the order and types of written files, and how a converter's status is
 * passed on. The remaining tests call the frame's helpers directly for the target check, the
 * progress texts and the cancel question.
 */
#include "sampleimport/session/converter_frame.h"
#include "sampleimport/session/dispatcher.h"
#include "../../support/tests/assert_recorder.h"
#include "../../support/tests/scripted_presenter.h"
#include "converter_doubles.h"
#include "session_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace morvex {
namespace {

// The sandbox, the program's callbacks and the request holder.
using namespace test;

// The doubles are installed after the base fixture is ready and removed before it is torn down. A
// test may swap single rows, because the destructor puts back the table from before the fixture.
class ConverterFrame : public test::SessionTest {
protected:
    ConverterFrame() { std::filesystem::create_directories(dataDir() / "bank"); }
    std::filesystem::path out() const { return dir_.path() / "out"; }
    test::RecordingConverters converters;
};

// A walker whose two converters each write two files.
int32_t walkTwoInstruments(void*, std::u16string&, CSamplerObject*, const std::u16string& instruments,
                           const std::u16string&, int32_t&, CImportOptions*, void*, CProgressContext&,
                           CProgressInfo*&, SamplerObjectList& results, uint8_t&)
{
    // Two separate reports, one per simulated conversion, since each report forms its own group in
    // the result list.
    ReportWrittenFiles(results, { instruments + u"/first.zqi", instruments + u"/first.zqm" });
    ReportWrittenFiles(results, { instruments + u"/second.zqi", instruments + u"/second.zqm" });
    return kStatusConverted;
}

TEST_F(ConverterFrame, EachConversionsFilesGoInFrontInTheirOwnOrder)
{
    // Starts from the installed table so that only the Akai row changes and the others remain
    // doubles.
    ConverterTable table = Converters();
    table.akaiReCur = walkTwoInstruments;
    SetConverters(table);
    Request request;
    request.path(u"640.000000\\").type(10).translate(1).destProgram(u16(out()));
    Program program;
    session(request, program);
    std::vector<std::string> names;
    for (const test::Item& item : program.items)
        names.push_back(item.name);
    // The second report is placed in front of the first, but inside each pair the order is kept:
    // second.zqi, second.zqm, first.zqi, first.zqm. The names alone cannot show the order within a
    // pair; the alternating codes 271 and 272 below do.
    EXPECT_EQ(names, (std::vector<std::string> { "second", "second", "first", "first" }));
    ASSERT_EQ(program.items.size(), 4u);
    EXPECT_EQ(program.items[0].typeCode, 271);
    EXPECT_EQ(program.items[1].typeCode, 272);
    EXPECT_EQ(program.items[2].typeCode, 271);
    EXPECT_TRUE(logHas("Converting Akai Bulk"));
}

TEST_F(ConverterFrame, OnlyTheInstrumentTargetHasAWriter)
{
    // Must exist before the calls to catch their reports. The string argument is the name a
    // refusal is reported under, and an accepted target reports nothing.
    test::AssertRecorder asserts;
    EXPECT_TRUE(HasTargetWriter(kTargetInstrument, "WAVToEXS"));
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_FALSE(HasTargetWriter(kTargetMulti, "WAVToEXS"));
    EXPECT_FALSE(HasTargetWriter(0, "AkaiToEXS"));
    EXPECT_EQ(asserts.count("WAVToEXS"), 1u);
    EXPECT_EQ(asserts.count("AkaiToEXS"), 1u);
}

TEST_F(ConverterFrame, StatusesOtherThanConvertedReachTheProgramAsNothing)
{
    // An empty file is enough, because the double records the path and never opens it.
    zt::writeFile(dataDir() / "piano.sf2", std::string());
    for (const int32_t status : { kStatusFailed, kStatusNotHandled, kStatusNotGiga, 7 }) {
        converters.recorder.status = status;
        // A file is reported on every pass, so the null result below is due to the status and not
        // to an empty list.
        converters.recorder.writes = { { u16(out() / "piano" / "piano.zqi") } };
        Request request;
        request.path(u16(dataDir() / "piano.sf2")).type(206).destProgram(u16(out()));
        abi::CImportOptions* opts = &options;
        CProgressContext context;
        abi::CProgressInfo* slots = nullptr;
        Program program;
        // The converter's own code does not get through: each of the four values comes back as
        // kStatusFailed.
        EXPECT_EQ(VAZEngineTranslate(nullptr, &request.record, &opts, Program::onTitle, Program::onProgress,
                                     Program::onResult, &context, &slots, &program),
                  kStatusFailed)
            << status;
        // Program is new on each pass, so this counts one session. The result callback still runs
        // exactly once on failure, with a null list and a count of zero.
        EXPECT_EQ(program.resultCalls, 1);
        EXPECT_TRUE(program.resultNull) << status;
        EXPECT_EQ(program.resultCount, 0);
    }
}

TEST_F(ConverterFrame, ProgressTextsAndCancel)
{
    EXPECT_EQ(ConvertingText(u"Piano", u"reading Bank"), u"Converting \"Piano\"; reading Bank...");
    // An empty step drops the separator as well as the text.
    EXPECT_EQ(ConvertingText(u"Piano", u""), u"Converting \"Piano\"...");

    test::ScriptedPresenter presenter;
    abi::CProgressInfo slot {};
    // Zeroed, so it begins as an empty string. Its 256 characters must match textCapacity below,
    // and the test frees it at the end.
    slot.text = static_cast<char16_t*>(std::calloc(256, sizeof(char16_t)));
    slot.active = 1;
    abi::CProgressInfo* slots = &slot;
    // Static because the callback is a plain function pointer and its lambda cannot capture. It
    // outlives the test, so it is assigned before each use.
    static bool askToCancel;
    CProgressContext context;
    context.slotCount = 1;
    context.textCapacity = 256;
    context.progressCallback = [](abi::CProgressInfo* s, int32_t, int32_t, void*) -> int32_t {
        // Written on every call, so the request to cancel is raised again at the second step even
        // after the first was answered with no.
        s[0].cancel = askToCancel ? 1 : 0;
        return 0;
    };
    askToCancel = false;
    EXPECT_FALSE(ReportStep(nullptr, context, slots, 0, 50, u"step"));
    EXPECT_TRUE(presenter.messages.empty()) << "no request, no question";
    // The step passes 50 and the slot stores it as a fraction, 50 / 100 = 0.5, which a float holds
    // exactly.
    EXPECT_EQ(slot.percent, 0.5f);
    EXPECT_EQ(std::u16string(slot.text), u"step");
    askToCancel = true;
    presenter.answers = { MessageAnswer::no, MessageAnswer::yes };
    // The answers are used up in order: no lets the work go on and gives false, yes gives true,
    // which tells the caller to stop. The callback still runs although the slot index is -1.
    EXPECT_FALSE(ReportStep(nullptr, context, slots, -1, -1, u""));
    EXPECT_TRUE(ReportStep(nullptr, context, slots, -1, -1, u""));
    ASSERT_EQ(presenter.messages.size(), 2u);
    EXPECT_EQ(presenter.messages[0], u"Zantrel Conversion Cancel|Do you want to cancel this operation?");
    std::free(slot.text);
}

} // namespace
} // namespace morvex
