#pragma once
// What tools we did not write read in the sample files an extraction wrote
// (data/sample_file_facts.py): python3's wave and aifc modules give rate,
// channels, width, frames and the sample bytes, its struct module the root
// key and loop of the "smpl" chunk (WAV) or of the "INST" and "MARK" chunks
// (AIFF); `sox --i` and sndfile-info must agree on rate, channels and
// frames, sndfile-info on a WAV's loop as well. One interpreter run reads
// every file. Fixtures built by a python3 builder name the source words of
// each sample in a sidecar; the same script reads those words, so the
// written bytes are compared with python3's reading of the source.

#include "sampleimport/samples/sample_writer.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace morvex::test {

struct SampleFileFacts {
    int rate = 0;
    int channels = 0;
    int width = 0; // bytes per sample
    int frames = 0;
    int rootKey = -1;
    int loops = 0;
    // WAV: the "smpl" loop's first and last frame; AIFF: the positions of
    // the markers the "INST" loop names. -1 without a loop.
    int loopStart = -1;
    int loopEnd = -1;
    // AIFF: every marker's position by name.
    std::map<std::string, int> markers;
    // sox --i and sndfile-info report the same rate, channels and frames,
    // sndfile-info the same loop of a WAV.
    bool toolsAgree = false;
    // The sample bytes as they stand in the file.
    std::vector<uint8_t> data;
};

inline bool haveSampleFileTools()
{
    return zt::haveProgram("python3") && zt::haveProgram("sox") && zt::haveProgram("sndfile-info");
}

inline std::string sampleFileFactsScript()
{
    return (zt::sourceDir() / "sampleimport/samples/tests/data/sample_file_facts.py").string();
}

inline std::vector<uint8_t> bytesOfHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The facts of every file, by path; a file no tool could read is missing.
inline std::map<std::string, SampleFileFacts> sampleFileFacts(const std::vector<std::filesystem::path>& paths)
{
    std::string command = "python3 '" + sampleFileFactsScript() + "'";
    for (const auto& path : paths)
        command += " '" + path.string() + "'";
    const zt::CommandResult result = zt::runCommandWithErrors(command);
    EXPECT_EQ(result.exitCode, 0) << result.transcript();
    std::map<std::string, SampleFileFacts> facts;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        SampleFileFacts f;
        int agree = 0;
        std::string markers;
        std::string hex;
        if (!(fields >> f.rate >> f.channels >> f.width >> f.frames >> f.rootKey >> f.loops >> f.loopStart >>
              f.loopEnd >> agree >> markers >> hex))
            continue;
        std::string path;
        std::getline(fields >> std::ws, path);
        f.toolsAgree = agree != 0;
        std::istringstream marks(markers == "-" ? std::string() : markers);
        for (std::string mark; std::getline(marks, mark, ',');) {
            const std::size_t at = mark.rfind('@');
            if (at != std::string::npos)
                f.markers[mark.substr(0, at)] = std::stoi(mark.substr(at + 1));
        }
        f.data = bytesOfHex(hex);
        facts[path] = f;
    }
    return facts;
}

inline SampleFileFacts sampleFileFacts(const std::filesystem::path& path)
{
    std::map<std::string, SampleFileFacts> all = sampleFileFacts(std::vector<std::filesystem::path> { path });
    EXPECT_EQ(all.count(path.string()), 1u) << path;
    return all[path.string()];
}

// "RATE CHANNELS BITS FRAMES LOOP", LOOP "start-end" or "none"; an AIFF's
// markers follow as "name@position" each.
inline std::string sampleFileSummary(const SampleFileFacts& f)
{
    std::string text = std::to_string(f.rate) + " " + std::to_string(f.channels) + " " + std::to_string(8 * f.width) +
        " " + std::to_string(f.frames) + " " +
        (f.loops == 0 ? std::string("none") : std::to_string(f.loopStart) + "-" + std::to_string(f.loopEnd));
    for (const auto& [name, position] : f.markers)
        text += " " + name + "@" + std::to_string(position);
    return text;
}

// The sample bytes a fixture builder's sidecar names under each key, read
// by python3 from the source and laid out as a file of `type` (WAV or AIFF)
// holds them: channels interleaved, WAV words little-endian, AIFF words
// big-endian.
inline std::map<std::string, std::vector<uint8_t>> sidecarSampleBytes(const std::filesystem::path& sidecar,
                                                                      const std::vector<std::string>& keys,
                                                                      int32_t type)
{
    const std::string order = type == kSampleTypeAiff ? "aiff" : "wav";
    std::string command = "python3 '" + sampleFileFactsScript() + "' --words '" + sidecar.string() + "'";
    for (const std::string& key : keys)
        command += " '" + key + ":" + order + "'";
    const zt::CommandResult result = zt::runCommandWithErrors(command);
    EXPECT_EQ(result.exitCode, 0) << result.transcript();
    std::map<std::string, std::vector<uint8_t>> bytes;
    std::istringstream lines(result.output);
    std::string job;
    std::string hex;
    while (lines >> job >> hex) {
        const std::size_t colon = job.rfind(':');
        if (colon != std::string::npos)
            bytes[job.substr(0, colon)] = bytesOfHex(hex);
    }
    return bytes;
}

// One file an extraction wrote, the sidecar key of the source words it must
// hold, and its expected `sampleFileSummary`.
struct WrittenSample {
    std::string file;
    std::string key;
    std::string summary;
};

// Each file of `samples` in `folder` (all WAV or all AIFF): the tools agree,
// its summary is the given one and its bytes are the sidecar's words.
inline void expectWrittenSamples(const std::filesystem::path& folder, const std::filesystem::path& sidecar,
                                 int32_t type, const std::vector<WrittenSample>& samples)
{
    std::vector<std::filesystem::path> paths;
    std::vector<std::string> keys;
    for (const WrittenSample& s : samples) {
        paths.push_back(folder / s.file);
        keys.push_back(s.key);
    }
    const std::map<std::string, SampleFileFacts> facts = sampleFileFacts(paths);
    const std::map<std::string, std::vector<uint8_t>> words = sidecarSampleBytes(sidecar, keys, type);
    for (const WrittenSample& s : samples) {
        SCOPED_TRACE(s.file);
        const auto f = facts.find((folder / s.file).string());
        ASSERT_NE(f, facts.end()) << "no tool read it";
        EXPECT_TRUE(f->second.toolsAgree);
        EXPECT_EQ(sampleFileSummary(f->second), s.summary);
        const auto w = words.find(s.key);
        ASSERT_NE(w, words.end()) << "the sidecar has no key " << s.key;
        EXPECT_FALSE(w->second.empty());
        EXPECT_EQ(f->second.data, w->second);
    }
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
