#pragma once
// GigaStudio test files: WAVs made by sox, laid into .gig files by
// tests/data/make_giga.py, and the listings and extractions of gigtools'
// gigdump and gigextract that the readers are checked against.

#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/smart_array.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace morvex::gigatest {

inline std::u16string u16(const std::filesystem::path& path) { return Utf8ToWide(path.string()); }

inline bool haveTools()
{
    return zt::haveProgram("python3") && zt::haveProgram("sox") && zt::haveProgram("gigdump")
        && zt::haveProgram("gigextract");
}

#define GIGA_REQUIRE_TOOLS()                                                                                         \
    if (!::morvex::gigatest::haveTools())                                                                            \
    GTEST_SKIP() << "python3, sox and gigtools are installed by tools/install-deps"

// A folder with the sox WAVs: "mono.wav" (44.1 kHz), "stereo.wav"
// (22.05 kHz) and "long.wav" (stereo, 0.2 s, quiet enough for 8-bit
// deltas), and the fixtures made from them.
class GigaFolder {
public:
    GigaFolder()
    {
        run("sox -D -n -r 44100 -b 16 -c 1 mono.wav synth 0.05 sine 440");
        run("sox -D -n -r 22050 -b 16 -c 2 stereo.wav synth 0.03 sine 300 sine 500");
        run("sox -D -n -r 44100 -b 16 -c 2 long.wav synth 0.2 sine 220 sine 330 gain -8");
    }
    // Runs make_giga.py for `kind`; its "key value" lines.
    std::vector<std::vector<std::string>> make(const std::string& kind, const std::string& wavs,
                                               const std::string& environment = "")
    {
        const std::string script = (zt::sourceDir() / "sampleimport/formats/giga/tests/data/make_giga.py").string();
        const std::string out = run(environment + " python3 " + script + " " + kind + " . " + wavs);
        std::vector<std::vector<std::string>> lines;
        std::istringstream text(out);
        for (std::string line; std::getline(text, line);) {
            std::istringstream words(line);
            std::vector<std::string> fields;
            for (std::string w; words >> w;)
                fields.push_back(w);
            lines.push_back(fields);
        }
        return lines;
    }
    std::string run(const std::string& command) const
    {
        const zt::CommandResult result = zt::runCommand("cd '" + dir_.path().string() + "' && " + command);
        EXPECT_EQ(result.exitCode, 0) << command;
        return result.output;
    }
    std::filesystem::path operator/(const std::string& leaf) const { return dir_ / leaf; }

private:
    zt::TempDir dir_;
};

// The lines of gigdump's listing that hold `key` (e.g. "Instrument ",
// "Dimension[").
inline std::vector<std::string> dumpLines(const GigaFolder& folder, const std::string& gig, const std::string& key)
{
    std::istringstream text(folder.run("gigdump " + gig));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        if (line.find(key) != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

// The text between the first pair of double quotes.
inline std::string quoted(const std::string& line)
{
    const size_t a = line.find('"');
    const size_t b = line.find('"', a + 1);
    return a == std::string::npos || b == std::string::npos ? std::string() : line.substr(a + 1, b - a - 1);
}

// The data chunk's bytes of a RIFF WAVE file.
inline std::vector<uint8_t> wavData(const std::vector<uint8_t>& file)
{
    for (size_t p = 12; p + 8 <= file.size();) {
        const uint32_t size = zt::le32(file, p + 4);
        if (std::string(file.begin() + p, file.begin() + p + 4) == "data")
            return std::vector<uint8_t>(file.begin() + p + 8, file.begin() + std::min(file.size(), p + 8 + size));
        p += 8 + size + (size & 1);
    }
    return {};
}

inline ByteArray toArray(const std::vector<uint8_t>& bytes)
{
    ByteArray array;
    array.Allocate(bytes.size());
    if (!bytes.empty())
        array.CopyMem(0, bytes.data(), bytes.size());
    return array;
}

inline std::vector<uint8_t> toVector(const ByteArray& array)
{
    return std::vector<uint8_t>(array.data(), array.data() + array.size());
}

} // namespace morvex::gigatest

namespace morvex::gigatest {

// Every fixture, made once per test program: v2.gig and v3.gig (instruments
// A and B, group G, samples s1 mono and s2 stereo), name27.gig and
// name28.gig, the split set set.gig + set.gx01 + set.gx02, dims.gig (v3)
// and dims2.gig (v2), packed.gig (a compressed stereo sample).
class GigaFiles : public ::testing::Test {
public:
    static GigaFolder& folder()
    {
        static GigaFolder* made = [] {
            auto* f = new GigaFolder;
            f->make("v2", "mono.wav stereo.wav");
            f->make("v3", "mono.wav stereo.wav");
            f->make("names", "mono.wav");
            f->make("split", "mono.wav");
            f->make("dims", "mono.wav stereo.wav");
            f->run("mv dims.gig dims3.gig");
            f->make("dims", "mono.wav stereo.wav", "GIGA_VERSION=2");
            f->run("mv dims.gig dims2.gig");
            f->make("compressed", "long.wav");
            return f;
        }();
        return *made;
    }
    static std::u16string path(const std::string& leaf) { return u16(folder() / leaf); }

protected:
    void SetUp() override
    {
        GIGA_REQUIRE_TOOLS();
        folder();
    }
};

} // namespace morvex::gigatest
