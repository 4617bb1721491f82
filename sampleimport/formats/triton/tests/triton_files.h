#pragma once
// The Triton tests' files: a job for data/triton_builder.py (python3
// struct) written into a temporary folder, WAV sample data made by sox, and
// listing requests over the results.

#include "sampleimport/formats/triton/triton_listing.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/text_edit.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace morvex::test {

class TritonFiles : public ::testing::Test {
protected:
    // Writes the files the job (the JSON members after "folder") describes.
    void build(const std::string& job)
    {
        const std::filesystem::path jobFile = dir.path() / "job.json";
        zt::writeFile(jobFile, "{\"folder\": \"" + dir.path().string() + "\", " + job + "}");
        const zt::CommandResult run = zt::runCommand(
            "python3 '" + (zt::sourceDir() / "sampleimport/formats/triton/tests/data/triton_builder.py").string()
            + "' '" + jobFile.string() + "' 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    // A mono 16-bit WAV of `frames` frames of a sine, written by sox (the
    // rate given for the input, so that nothing is resampled).
    void wav(const std::string& name, int frames, int rate = 32000)
    {
        const zt::CommandResult run
            = zt::runCommand("sox -r " + std::to_string(rate) + " -n -b 16 -c 1 '" + path(name) + "' synth "
                             + std::to_string(frames) + "s sine 440 vol 0.5 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    std::string path(const std::string& relative) const { return (dir.path() / relative).string(); }
    SamplerObjectList list(const std::string& relative, int32_t type, int32_t offset = 0, int32_t size = 0,
                           bool stop = false)
    {
        CSamplerObject request {};
        InitSamplerObject(request);
        SetItemNameAndPath(request, u"", Utf8ToWide(path(relative)));
        request.typeCode = type;
        request.offset = offset;
        request.size = size;
        const uint8_t flag = stop ? 1 : 0;
        SamplerObjectList listed = SubDirs_Triton(request, &flag);
        ClearSamplerObject(request);
        return listed;
    }
    static std::string name(const SamplerObjectPtr& entry) { return WideToUtf8(WCharToStr(entry->name)); }
    static std::string pathOf(const SamplerObjectPtr& entry) { return WideToUtf8(WCharToStr(entry->path)); }
    static std::string referenceOf(const SamplerObjectPtr& entry)
    {
        return WideToUtf8(WCharToStr(entry->reference));
    }

    zt::TempDir dir;
};

} // namespace morvex::test
