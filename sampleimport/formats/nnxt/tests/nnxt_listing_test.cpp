// The NN-XT patch listing through SubDirs: reference chunks written by
// CREFEChunk into a document that data/refe_documents.py laid out, each
// naming its sample in another way.

#include "sampleimport/formats/nnxt/nnxt_listing.h"
#include "sampleimport/formats/nnxt/refe_chunk.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/support/tests/listing_test_support.h"

#include "testsupport/test_support.h"

#include <gmock/gmock.h>

#include <sstream>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

// The document "none" of the script: one reference chunk at 24 naming
// "lost.wav".
ByteArray nnxtListingDocument()
{
    const zt::CommandResult python
        = zt::runCommand("python3 '" + (zt::sourceDir() / ZANTREL_TEST_DATA_SUBDIR / "refe_documents.py").string() + "'");
    std::istringstream lines(python.output);
    std::string name, hex;
    int32_t position = 0;
    while (lines >> name >> position >> hex)
        if (name == "none") {
            Bytes bytes;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            return make(bytes);
        }
    ADD_FAILURE() << python.output;
    return {};
}

// A reference to `sample` as a patch at `document` would write it, put in
// front of the document's chunks.
void nnxtListingAdd(ByteArray& document, const ByteArray& base, const std::u16string& documentPath,
    const std::u16string& sample, const std::u16string& fileName = u"")
{
    CREFEChunk chunk;
    ASSERT_TRUE(chunk.Parse(base, 24, documentPath));
    chunk.SetLocation(sample);
    if (!fileName.empty())
        chunk.SetFileName(fileName);
    ASSERT_TRUE(chunk.Build(document, 24, false));
}

TEST(NNXTListing, EachReferenceByItsAbsoluteRelativeOrPlainName)
{
    const zt::TempDir dir;
    for (const char* folder : { "abs", "patches", "samples" })
        std::filesystem::create_directories(dir / folder);
    zt::writeFile(dir / "abs" / "kick.wav", std::string(11, 'k'));
    zt::writeFile(dir / "samples" / "snare.wav", std::string(22, 's'));
    const ByteArray base = nnxtListingDocument();
    ByteArray document = base;
    // In reverse: each goes in front of the ones before.
    nnxtListingAdd(document, base, u"/gone2/p.sxt", u"/gone2/x.wav", u"../../escape.wav");
    nnxtListingAdd(document, base, u"/gone/p.sxt", u"/gone/hat.wav");
    nnxtListingAdd(document, base, u"/moved/patches/p.sxt", u"/moved/samples/snare.wav");
    nnxtListingAdd(document, base, u"/docs/p.sxt", u16(dir / "abs" / "kick.wav"));
    zt::writeFile(dir / "patches" / "p.sxt", std::vector<uint8_t>(document.data(), document.data() + document.size()));

    // The absolute path that exists; the relative path that resolves; the
    // plain name beside the patch; a plain name that leaves the folder and
    // does not exist is left out.
    const SamplerObjectList samples = listThroughSubDirs(dir / "patches" / "p.sxt", kNNXTPatchType);
    std::vector<std::string> names;
    std::vector<std::string> paths;
    for (const SamplerObjectPtr& s : samples) {
        names.push_back(entryText(s->name));
        paths.push_back(entryText(s->path));
    }
    ASSERT_THAT(names, ElementsAre("kick.wav", "snare.wav", "hat.wav", "lost.wav"));
    EXPECT_THAT(paths, ElementsAre((dir / "abs" / "kick.wav").string(), (dir / "samples" / "snare.wav").string(),
                           (dir / "patches" / "hat.wav").string(), (dir / "patches" / "lost.wav").string()));
    EXPECT_EQ(samples[0]->size, 11);
    EXPECT_EQ(samples[1]->size, 22);
    EXPECT_EQ(samples[2]->size, 0);
    EXPECT_EQ(samples[0]->offset, 24);
    EXPECT_EQ(samples[0]->typeCode, 198);
    EXPECT_EQ(samples[0]->isContainer, 0);
    EXPECT_EQ(entryText(samples[0]->reference), (dir / "patches" / "p.sxt").string());
    EXPECT_EQ(listThroughSubDirs(dir / "patches" / "p.sxt", kNNXTPatchType, { 0, 0, 1 }).size(), 1u);
}

} // namespace
} // namespace morvex::test
