#pragma once
// Fixtures of the Akai reader tests: disk images, program, sample, MESA and
// STS files written by data/akai_builder.py (python3 struct, from the byte
// layouts) into a folder of the test's own, and small readers of what the
// readers made.

#include "sampleimport/samples/akai_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morvex::test {

// A folder the fixtures are written into, removed after the test.
class AkaiFixtures {
public:
    // Writes every job of the JSON list `jobs` (see akai_builder.py; the
    // "out" names are relative to the folder).
    void build(const std::string& jobs)
    {
        const std::filesystem::path list = folder_ / "jobs.json";
        zt::writeFile(list, jobs);
        const zt::CommandResult run = zt::runCommand("python3 '"
            + (zt::testDataDir() / "akai_builder.py").string() + "' '" + list.string() + "' 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    std::filesystem::path path(const std::string& name) const { return folder_.path() / name; }
    std::u16string wide(const std::string& name) const { return u16(path(name)); }
    // The "{image}" path of an image with the levels below it.
    std::u16string imagePath(const std::string& name, const std::u16string& levels) const
    {
        return u"{" + wide(name) + u"}" + levels;
    }
    ByteArray load(const std::string& name) const
    {
        ByteArray bytes;
        EXPECT_TRUE(LoadFile(wide(name), bytes)) << name;
        return bytes;
    }

private:
    zt::TempDir folder_;
};

// The fixtures of `jobs`, built on first use and kept for the test program's
// other tests (they only read them).
inline const AkaiFixtures& sharedFixtures(const std::string& jobs)
{
    static std::map<std::string, std::unique_ptr<AkaiFixtures>> built;
    std::unique_ptr<AkaiFixtures>& fixtures = built[jobs];
    if (!fixtures) {
        fixtures = std::make_unique<AkaiFixtures>();
        fixtures->build(jobs);
    }
    return *fixtures;
}

// The 16-bit signal the builder writes for a sample of `frames` frames.
inline std::vector<uint8_t> builderWords(int frames, int seed)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < frames; ++i) {
        const int v
            = static_cast<int>((static_cast<int64_t>(i) * 7919 + static_cast<int64_t>(seed) * 104729) % 65536)
            - 32768;
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}

inline std::vector<uint8_t> bytesAt(const ByteArray& a, uint64_t from, uint64_t count)
{
    std::vector<uint8_t> out;
    for (uint64_t i = from; i < from + count && i < a.size(); ++i)
        out.push_back(a[i]);
    return out;
}

// A directory entry of a volume image.
struct ImageEntry {
    std::string name;
    int type = 0;
    int size = 0;
    int firstBlock = 0;
    int signature = 0;
};

inline ImageEntry imageEntry(const ByteArray& image, int slot)
{
    const int64_t at = 24 * int64_t { slot };
    return { WideToUtf8(GetAkaiName(image, at)), image[static_cast<uint64_t>(at + 16)],
        image[static_cast<uint64_t>(at + 17)] | image[static_cast<uint64_t>(at + 18)] << 8
            | image[static_cast<uint64_t>(at + 19)] << 16,
        GetTwoIntel(image, at + 20), GetTwoIntelSigned(image, at + 22) };
}

// The entries of the image's directory area up to the first empty slot.
inline std::vector<std::string> imageNames(const ByteArray& image)
{
    std::vector<std::string> names;
    for (int slot = 0; slot < 682 && image[static_cast<uint64_t>(24 * slot + 16)] != 0; ++slot)
        names.push_back(imageEntry(image, slot).name);
    return names;
}

} // namespace morvex::test
