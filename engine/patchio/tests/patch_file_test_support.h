#pragma once
// Patch files for the tests: the bytes of a packed (generation-3) patch file
// whose chunk stream a test writes.

#include "engine/files/file_mem.h"
#include "engine/files/patch_header.h"
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/patch_data_writers.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/tests/ser_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace patchiotest {

// A packed patch file of the header kind `kind`: `body` writes the chunk
// stream through `wc`, whose file table follows it.
inline std::vector<uint8_t> packedPatch(SER::WriteContext& wc, uint16_t kind,
                                        const std::function<void(sertest::Buffer&, SER::WriteContext&)>& body)
{
    sertest::Buffer out;
    body(out, wc);
    SER::writeFileTableChunk(wc, out);
    const std::string stream = out.bytes();
    BPatchHeader header;
    header.init();
    header.setU16(PatchHeaderField::kPatchKind, kind);
    BFileMem file;
    EXPECT_EQ(file.setBuffer(nullptr, 0, true), BFileBase::kOk);
    EXPECT_TRUE(SER::writeCompressedPatchData(file, header, reinterpret_cast<const uint8_t*>(stream.data()),
                                              uint32_t(stream.size())));
    return {file.data(), file.data() + file.length()};
}

} // namespace patchiotest
