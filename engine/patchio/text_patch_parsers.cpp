#include "engine/patchio/text_patch_parsers.h"

#include "engine/patchio/textpatch/z2_patch_parser.h"

#include <atomic>

namespace {

std::atomic<BTextPatchParserFactory*> gFactory{nullptr};

// The readers' code for a failure they did not name.
constexpr int32_t kParserFailed = 2;

} // namespace

BTextPatchParserFactory* textPatchParserFactory() noexcept { return gFactory.load(std::memory_order_acquire); }

void setTextPatchParserFactory(BTextPatchParserFactory* factory) noexcept
{
    gFactory.store(factory, std::memory_order_release);
}

namespace {

// Stores what the parser entry answers, or the failure code for a missing
// parser and for anything the parser throws.
template <class Job, class Entry>
void runParseJob(Job& job, const Entry& entry) noexcept
{
    if (!job.parser) {
        job.result = kNoTextPatchParser;
        return;
    }
    try {
        job.result = entry();
    } catch (...) {
        job.result = kParserFailed;
    }
}

} // namespace

void runPatchFileParseJob(BPatchFileParseJob& job, LoadProgressSink* progress) noexcept
{
    runParseJob(job, [&] { return job.parser->parseFile(job.path, job.scanOnly, job.target, progress, job.isMulti); });
}

void runZ2PatchFileParseJob(BZ2PatchFileParseJob& job, LoadProgressSink* progress) noexcept
{
    runParseJob(job,
                [&] { return job.parser->parseFile(job.path, job.fileClass, job.target, progress, job.scanOnly); });
}

void runMemoryPatchParseJob(BMemoryPatchParseJob& job, LoadProgressSink* progress) noexcept
{
    runParseJob(job, [&] { return job.parser->parseMemory(job.data, job.length, progress); });
}
