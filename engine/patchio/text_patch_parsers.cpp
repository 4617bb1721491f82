#include "engine/patchio/text_patch_parsers.h"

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

void runPatchFileParseJob(BPatchFileParseJob& job, LoadProgressSink* progress) noexcept
{
    if (!job.parser) {
        job.result = kNoTextPatchParser;
        return;
    }
    try {
        job.result = job.parser->parseFile(job.path, job.scanOnly, job.target, progress, job.isMulti);
    } catch (...) {
        job.result = kParserFailed;
    }
}

void runZ2PatchFileParseJob(BZ2PatchFileParseJob& job, LoadProgressSink* progress) noexcept
{
    if (!job.parser) {
        job.result = kNoTextPatchParser;
        return;
    }
    try {
        job.result = job.parser->parseFile(job.path, job.fileClass, job.target, progress, job.scanOnly);
    } catch (...) {
        job.result = kParserFailed;
    }
}

void runMemoryPatchParseJob(BMemoryPatchParseJob& job, LoadProgressSink* progress) noexcept
{
    if (!job.parser) {
        job.result = kNoTextPatchParser;
        return;
    }
    try {
        job.result = job.parser->parseMemory(job.data, job.length, progress);
    } catch (...) {
        job.result = kParserFailed;
    }
}
