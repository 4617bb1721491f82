/*
 * Checks how operation records own and copy their payloads, how error stacks report their entries,
 * and how toOperationData turns a service message into such a record. A record has a single
 * payload slot, read through typed accessors that give null when the payload is of another kind.
 * The conversion tests pass an operation, a message kind, a code and optional message data, and
 * also pin the combinations that must yield no payload.
 */
#include "services/support/operation_data.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::PA;

// Counts destructor runs in an int owned by the test, which must outlive each instance. Copies
// share the counter, so an unexpected clone would show up in the count as well.
struct Counted {
    explicit Counted(int* destroyed) : destroyed(destroyed) {}
    Counted(const Counted& other) = default;
    ~Counted() { ++*destroyed; }
    int* destroyed;
};

TEST(OperationData, CopiesClonePayloads)
{
    OperationData empty;
    // The payload object exists but wraps a null pointer, a state distinct from having no payload.
    // Only the copy reduces it to none.
    empty.setPayload(std::make_unique<OperationData::tData<tProgressData>>(nullptr));
    ASSERT_NE(empty.payload(), nullptr);
    const OperationData emptyCopy(empty);
    EXPECT_EQ(emptyCopy.payload(), nullptr) << "a payload that holds nothing clones to none";

    OperationData record(5, "done");
    auto progress = std::make_unique<tProgressData>();
    progress->bytesDone = 10;
    record.setProgress(std::move(progress));
    OperationData copy(record);
    EXPECT_EQ(copy.code, 5u);
    EXPECT_EQ(copy.message, "done");
    ASSERT_NE(copy.progress(), nullptr);
    // Different addresses with equal contents show a deep copy, so neither record depends on the
    // lifetime of the other.
    EXPECT_NE(copy.progress(), record.progress());
    EXPECT_EQ(copy.progress()->bytesDone, 10u);

    OperationData assigned(1, "old");
    // Gives the target a payload of another kind first, so the assignment has to remove the old
    // stack as well as bring in the progress data.
    assigned.setErrorStack(std::make_unique<ErrorStack>(3, "old stack"));
    assigned = record;
    EXPECT_EQ(assigned.errorStack(), nullptr);
    ASSERT_NE(assigned.progress(), nullptr);
    EXPECT_EQ(assigned.progress()->bytesDone, 10u);
    EXPECT_EQ(assigned.message, "done");
}

TEST(OperationData, ASecondPayloadFreesTheFirst)
{
    // Declared outside the inner block because the destructors that run at its end may still write
    // to it.
    int destroyed = 0;
    {
        OperationData record;
        record.setPayload(std::make_unique<OperationData::tData<Counted>>(std::make_shared<Counted>(&destroyed)));
        record.setPayload(std::make_unique<OperationData::tData<Counted>>(std::make_shared<Counted>(&destroyed)));
        EXPECT_EQ(destroyed, 1);
        // A null progress pointer empties the slot, whatever kind of payload was in it.
        record.setProgress(nullptr);
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(record.payload(), nullptr);
        // All kinds share the one slot, so the error stack set next displaces this payload.
        record.setDownloadCompleted(std::make_unique<tDownloadCompletedData>());
        record.setErrorStack(std::make_unique<ErrorStack>(1, ""));
        EXPECT_EQ(record.downloadCompleted(), nullptr);
        EXPECT_NE(record.errorStack(), nullptr);
    }
    // Both instances were already freed inside the block, so the end of the record must not add a
    // third count.
    EXPECT_EQ(destroyed, 2);
}

TEST(OperationData, ErrorStacksReportTheirLastEntry)
{
    // The code and text given to the constructor form the first entry, even when the text is
    // empty.
    ErrorStack stack(116, "");
    EXPECT_EQ(stack.entries().size(), 1u);
    stack.push(9, "Download failed");
    EXPECT_EQ(stack.last(), (ErrorStack::Entry { 9, "Download failed" }));
    const ErrorStack copy(stack);
    EXPECT_EQ(copy.entries(), stack.entries());
}

// Total and done differ in the tests that read them back, so that a mix-up of the two cannot pass
// unnoticed.
std::shared_ptr<MessageData> progressMessage(uint64_t total, uint64_t done)
{
    auto message = std::make_shared<MsgProgressData>();
    message->total = total;
    message->done = done;
    message->bytesPerSecond = 300;
    message->secondsRemaining = 4;
    return message;
}

// The stack may be null, which gives error data without any errors in it.
std::shared_ptr<MessageData> errorMessage(std::shared_ptr<ErrorStack> errors)
{
    return std::make_shared<MsgErrorData>(std::move(errors));
}

TEST(OperationData, ProgressOfADownload)
{
    struct Case {
        uint32_t code;
        int32_t phase;
    };
    // The message code selects the phase: 3, 9 and 12 give 1, 2 and 3, and another code such as 4
    // gives 0. The code is used up by this and does not reach the record, whose own code stays 0.
    for (const Case c : { Case { 3, 1 }, Case { 9, 2 }, Case { 12, 3 }, Case { 4, 0 } }) {
        const OperationData record = toOperationData(kDownloadOperation, kMessageProgress, c.code, progressMessage(1000, 250));
        ASSERT_NE(record.progress(), nullptr) << c.code;
        EXPECT_EQ(record.progress()->phase, c.phase);
        // The sizes change places: the record leads with what is done.
        EXPECT_EQ(record.progress()->bytesDone, 250u);
        EXPECT_EQ(record.progress()->totalBytes, 1000u);
        EXPECT_EQ(record.progress()->bytesPerSecond, 300u);
        EXPECT_EQ(record.progress()->secondsRemaining, 4u);
        EXPECT_EQ(record.progress()->state, 0);
        EXPECT_EQ(record.code, 0u);
    }
    // Three ways to get no payload: no message data, an operation other than a download, and data
    // of the wrong kind.
    EXPECT_EQ(toOperationData(kDownloadOperation, kMessageProgress, 9, nullptr).payload(), nullptr);
    EXPECT_EQ(toOperationData(kResourceScanOperation, kMessageProgress, 9, progressMessage(1, 1)).payload(), nullptr);
    EXPECT_EQ(toOperationData(kDownloadOperation, kMessageProgress, 9, errorMessage(nullptr)).payload(), nullptr);
}

TEST(OperationData, StateChangesFinishesAbortsAndErrors)
{
    // For a state change the code itself becomes the state, and the sizes stay zero as there is no
    // data to take them from. Code 4 yields a payload and code 5 does not.
    const OperationData finalPhase = toOperationData(kDownloadOperation, kMessageStateChanged, 4, nullptr);
    ASSERT_NE(finalPhase.progress(), nullptr);
    EXPECT_EQ(finalPhase.progress()->state, 4);
    EXPECT_EQ(finalPhase.progress()->bytesDone + finalPhase.progress()->totalBytes, 0u);
    EXPECT_EQ(toOperationData(kDownloadOperation, kMessageStateChanged, 5, nullptr).payload(), nullptr);

    auto completed = std::make_shared<MsgDownloadCompletedData>();
    completed->path = QV::GP::FileName(std::string("/downloads/set.zqx"));
    const OperationData finished = toOperationData(kDownloadOperation, kMessageFinished, 0, completed);
    ASSERT_NE(finished.downloadCompleted(), nullptr);
    EXPECT_EQ(finished.downloadCompleted()->path.fullPath(), "/downloads/set.zqx");
    EXPECT_EQ(toOperationData(kDownloadOperation, kMessageFinished, 0, nullptr).payload(), nullptr);

    auto stack = std::make_shared<ErrorStack>(14, "");
    stack->push(206, "installer refused");
    // Code and message come from the last stack entry, so 206 wins over both the 0 passed in and
    // the 14 at the bottom of the stack.
    const OperationData installer = toOperationData(kInstallerOperation, kMessageFinished, 0, errorMessage(stack));
    EXPECT_EQ(installer.code, 206u);
    EXPECT_EQ(installer.message, "installer refused");
    ASSERT_NE(installer.errorStack(), nullptr);
    EXPECT_NE(installer.errorStack(), stack.get()) << "a copy of the stack";
    EXPECT_EQ(installer.errorStack()->entries(), stack->entries());
    // Without a stack the passed code is kept.
    const OperationData plainInstaller = toOperationData(kInstallerOperation, kMessageFinished, 7, nullptr);
    EXPECT_EQ(plainInstaller.code, 7u);
    EXPECT_EQ(plainInstaller.payload(), nullptr);
    // For this operation the finish carries nothing over: even the code 7 is dropped, although a
    // filled stack comes with it.
    const OperationData otherFinish = toOperationData(kResourceScanOperation, kMessageFinished, 7, errorMessage(stack));
    EXPECT_EQ(otherFinish.code, 0u);
    EXPECT_EQ(otherFinish.payload(), nullptr);

    EXPECT_EQ(toOperationData(kDownloadOperation, kMessageAborted, 3, errorMessage(stack)).payload(), nullptr);

    // Errors follow the same order of preference: the stack's 2 replaces the passed 9, and the 9
    // survives only when there is no stack, as in the next case.
    const OperationData bareError =
        toOperationData(kDownloadOperation, kMessageError, 9, errorMessage(std::make_shared<ErrorStack>(2, "")));
    EXPECT_EQ(bareError.code, 2u);
    EXPECT_EQ(bareError.message, "");
    const OperationData noStack = toOperationData(kDownloadOperation, kMessageError, 9, errorMessage(nullptr));
    EXPECT_EQ(noStack.code, 9u);
    EXPECT_EQ(noStack.payload(), nullptr);
    EXPECT_EQ(toOperationData(kDownloadOperation, 5, 9, errorMessage(stack)).code, 0u);
}

} // namespace
