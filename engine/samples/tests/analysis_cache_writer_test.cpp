#include "engine/samples/analysis_cache_writer.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "sample_writer_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace writertest;
using Format = AnalysisCacheFormat;

// A sample whose analysis tables are owned by the test (given back before
// the sample dies, which would return them to the pool).
struct AnalysedSample {
    AnalysedSample(const std::filesystem::path& file, int32_t channels)
        : sample(makeSample(posixPath(file.string()), 2, 44100, channels, 1000)),
          first(size_t(channels) * Format::kEntries * 2),
          second(first.size())
    {
        for (size_t i = 0; i < first.size(); ++i) {
            first[i] = uint32_t(i * 7 + 1);
            second[i] = uint32_t(0xA0000000u + i);
        }
        sample->derivedA = first.data();
        sample->derivedB = second.data();
    }
    ~AnalysedSample() { sample->derivedA = sample->derivedB = nullptr; }

    std::unique_ptr<BSample> sample;
    std::vector<uint32_t> first, second;
};

// The cache check of the analysis reader, run by Python on the written file:
// size, magic, version, entries, channels and the four parameters must
// match, and the tables must follow channel by channel.
std::string pythonCheck(const std::filesystem::path& file, int channels)
{
    const std::string script =
        "import struct,sys\n"
        "b=open(sys.argv[1],'rb').read(); C=int(sys.argv[2])\n"
        "m,v=struct.unpack_from('<II',b,0); ch,n=struct.unpack_from('<HH',b,16)\n"
        "A,B,Cp,D=struct.unpack_from('<fiff',b,20)\n"
        "ok = len(b)==C*25632+60 and m==0xA50F2E31 and v==261 and n==1602 and ch==C\n"
        "ok = ok and A==struct.unpack('<f',struct.pack('<f',0.75))[0] and B==-12\n"
        "ok = ok and Cp==struct.unpack('<f',struct.pack('<f',1e-3))[0] and D==96000.0\n"
        "ok = ok and b[8:16]==bytes(8) and b[36:60]==bytes(24)\n"
        "for c in range(C):\n"
        "  t=b[60+c*25632:60+(c+1)*25632]\n"
        "  first=struct.unpack_from('<3204I',t,0); second=struct.unpack_from('<3204I',t,12816)\n"
        "  ok = ok and all(first[i]==((c*3204+i)*7+1) for i in range(3204))\n"
        "  ok = ok and all(second[i]==0xA0000000+c*3204+i for i in range(3204))\n"
        "print('ok' if ok else 'bad')\n";
    const auto scriptFile = file.parent_path() / "check.py";
    zt::writeFile(scriptFile, script);
    return zt::runCommand("python3 '" + scriptFile.string() + "' '" + file.string() + "' " + std::to_string(channels))
        .output;
}

TEST(AnalysisCacheWriterTest, WritesTheCacheBesideTheSample)
{
    zt::TempDir dir;
    for (int32_t channels : {1, 2}) {
        const auto folder = dir / ("new folder " + std::to_string(channels));
        AnalysedSample analysed(folder / "voice.wav", channels);
        ASSERT_EQ(writeAnalysisCache(*analysed.sample, 0.75f, -12, 1e-3f, 96000.0f), Format::kOk);
        const auto cache = folder / "voice.qdx";
        ASSERT_TRUE(std::filesystem::exists(cache));
        EXPECT_EQ(std::filesystem::file_size(cache), channels == 1 ? 25692u : 51324u);
        if (zt::haveProgram("python3")) {
            EXPECT_EQ(pythonCheck(cache, channels), "ok\n");
        }
    }
}

TEST(AnalysisCacheWriterTest, FailuresAnswerTenAndLeaveNoFile)
{
    zt::TempDir dir;
    // A file where the folder should be: neither the folder nor the cache
    // can be made, whoever runs the test.
    zt::writeFile(dir / "blocker", std::string("x"));
    AnalysedSample blocked(dir / "blocker" / "s.wav", 1);
    EXPECT_EQ(writeAnalysisCache(*blocked.sample, 1, 2, 3, 4), Format::kFailed);

    AnalysedSample noTables(dir / "t.wav", 1);
    noTables.sample->derivedB = nullptr;
    EXPECT_EQ(writeAnalysisCache(*noTables.sample, 1, 2, 3, 4), Format::kFailed);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

} // namespace
