#pragma once
// The document inside an instrument file the writer stored: the payload
// after the patch header, inflated by python3's zlib (a decoder we did not
// write) into a file beside the test's other files.

#include "sampleimport/writer/patch_file.h"

#include "engine/files/file.h"
#include "engine/files/patch_header.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {

// Inflates the payload of `zqi` into `xml` and returns its text; empty when
// python3 fails (the file is then not an instrument of ours).
inline std::string InflatedPatchDocument(const std::filesystem::path& zqi, const std::filesystem::path& xml)
{
    const zt::CommandResult inflated
        = zt::runCommand("python3 -c \"import zlib,sys;b=open(sys.argv[1],'rb').read();"
                         "open(sys.argv[2],'wb').write(zlib.decompress(b["
            + std::to_string(kPatchHeaderSize) + ":]))\" '" + zqi.string() + "' '" + xml.string() + "'");
    if (inflated.exitCode != 0)
        return {};
    const std::vector<uint8_t> bytes = zt::readFile(xml);
    return std::string(bytes.begin(), bytes.end());
}

// Whether the program's own reader takes `zqi` for an instrument file: a
// known header generation whose header reads whole.
inline ::testing::AssertionResult ReadsAsProgramPatch(const std::filesystem::path& zqi)
{
    BPath path;
    path.setText(zqi.string(), BPath::kPosix);
    BFile file;
    if (file.open(path, false, false) != BFile::kOk)
        return ::testing::AssertionFailure() << zqi << " does not open";
    const int generation = patchHeaderGeneration(file);
    if (generation < 2)
        return ::testing::AssertionFailure() << zqi << " has header generation " << generation;
    BPatchHeader header;
    if (!readPatchHeader(file, generation, header))
        return ::testing::AssertionFailure() << zqi << " has a header that does not read";
    return ::testing::AssertionSuccess();
}

// How many times `element` ("<Z2_Zone ") stands in `document`.
inline std::size_t CountElements(const std::string& document, const std::string& element)
{
    std::size_t count = 0;
    for (std::size_t at = document.find(element); at != std::string::npos;
         at = document.find(element, at + 1))
        ++count;
    return count;
}

} // namespace morvex::test
