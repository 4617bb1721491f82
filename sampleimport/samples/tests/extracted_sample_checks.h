#pragma once
// Checks of the sample files an extraction wrote, by tools we did not write:
// sox's --i report (rate, channels, frames), sndfile-info's loop of a WAV
// "smpl" chunk, and python3's wave and aifc modules, which read every file's
// frames and compare them with the source words a fixture builder's sidecar
// names (data/extracted_sample_check.py).

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {

inline bool haveSampleCheckTools()
{
    return zt::haveProgram("python3") && zt::haveProgram("sox") && zt::haveProgram("sndfile-info");
}

// The text after "<label>" and the colon on the report line that starts
// with it, up to the line's end.
inline std::string reportField(const std::string& report, const std::string& label)
{
    std::size_t at = report.find(label);
    if (at == std::string::npos)
        return "?";
    at = report.find(':', at);
    const std::size_t end = report.find('\n', at);
    std::string value = report.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    while (!value.empty() && value.front() == ' ')
        value.erase(value.begin());
    return value;
}

// sox --i: "RATE CHANNELS FRAMES".
inline std::string soxRateChannelsFrames(const std::filesystem::path& file)
{
    const zt::CommandResult run = zt::runCommand("sox --i '" + file.string() + "' 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string duration = reportField(run.output, "Duration");
    const std::size_t equals = duration.find('=');
    const std::size_t samples = duration.find(" samples");
    const std::string frames = equals == std::string::npos || samples == std::string::npos
        ? "?"
        : duration.substr(equals + 2, samples - equals - 2);
    return reportField(run.output, "Sample Rate") + " " + reportField(run.output, "Channels") + " " + frames;
}

// sndfile-info of a WAV: the first loop as "START-END", "none" without one.
inline std::string sndfileLoop(const std::filesystem::path& file)
{
    const zt::CommandResult run = zt::runCommand("sndfile-info '" + file.string() + "' 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string words;
    for (char c : run.output) {
        if (c != ' ' || (!words.empty() && words.back() != ' '))
            words.push_back(c);
    }
    const std::size_t count = words.find("Loop Count : ");
    if (count == std::string::npos || words.compare(count + 13, 1, "0") == 0)
        return "none";
    const std::size_t start = words.find("Start : ", count);
    const std::size_t end = words.find(" End : ", start);
    if (start == std::string::npos || end == std::string::npos)
        return "?";
    const std::size_t stop = words.find(' ', end + 7);
    return words.substr(start + 8, end - start - 8) + "-" + words.substr(end + 7, stop - end - 7);
}

// One written file and the sidecar entry of the words it must hold.
struct ExtractedSampleJob {
    std::filesystem::path file;
    std::filesystem::path sidecar;
    std::string key;
};

// python3's reading of every file, one line each:
// "NAME RATE CHANNELS BITS FRAMES LOOP same" (see the script).
inline std::string pythonSampleCheck(const std::vector<ExtractedSampleJob>& jobs, const std::filesystem::path& work)
{
    std::string list = "[";
    for (const ExtractedSampleJob& job : jobs) {
        if (list.size() > 1)
            list += ",";
        list += "{\"file\":\"" + job.file.string() + "\",\"sidecar\":\"" + job.sidecar.string() + "\",\"key\":\"" +
            job.key + "\"}";
    }
    list += "]";
    const std::filesystem::path listFile = work / "sample_check_jobs.json";
    zt::writeFile(listFile, list);
    const zt::CommandResult run = zt::runCommand("python3 '" +
        (zt::sourceDir() / "sampleimport/samples/tests/data/extracted_sample_check.py").string() + "' '" +
        listFile.string() + "' 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

// Runs a fixture builder (python3) over a job list written into `folder`.
inline void runSampleFixtureBuilder(const std::string& script, const std::filesystem::path& folder,
                                    const std::string& jobs)
{
    const std::filesystem::path list = folder / "fixture_jobs.json";
    zt::writeFile(list, jobs);
    const zt::CommandResult run =
        zt::runCommand("python3 '" + (zt::sourceDir() / script).string() + "' '" + list.string() + "' 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
}

} // namespace morvex::test
