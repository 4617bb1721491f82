#pragma once
// What the saving tests read back from disk: a folder's listing, a file's
// bytes and the sample paths a saved patch stores.

#include "engine/paths/path.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/tests/ser_test_support.h"
#include "testsupport/test_support.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace savetest {

// Every file and folder below `dir`, relative to it, sorted.
inline std::vector<std::string> folderListing(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(std::filesystem::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string fileBytes(const std::filesystem::path& path)
{
    const std::vector<uint8_t> bytes = zt::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The zone sample paths of a patch item's chunk stream, as the file table
// at its end holds them. Relative paths come back below "/stored/", the
// folder that stands for the patch's own.
inline std::vector<std::string> storedSamplePaths(const std::string& chunkStream)
{
    BPath base;
    base.setText("/stored/patch.zqi", BPath::kPosix);
    SER::ReadContext context(nullptr, base, 0, 0, 0);
    sertest::Reader reader(chunkStream);
    SER::readFileTableChunk(context, reader);
    std::vector<std::string> out;
    for (const BPath& p : context.table2)
        out.push_back(p.toText(false, BPath::kPosix));
    return out;
}

} // namespace savetest
