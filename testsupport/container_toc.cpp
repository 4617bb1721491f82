/*
 * Runs a python3 reader, kept here as text, on a container file and hands its printed table of
 * contents back to the test.
 */
#include "testsupport/container_toc.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

namespace zt {

std::string pythonContainerToc(const std::filesystem::path& file)
{
    zt::TempDir scratch;
    // Each TOC block is a header, n entries and a trailer of one size, plus 8 bytes per entry when
    // flag bit 0 is set, then the data. Format 1 with 3 entries and no ids puts the trailer at 640
    // * 4 = 2560 and the data at 3200.
    zt::writeFile(scratch / "toc.py", std::string(R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
pos = 0
while data[pos:pos + 16] == b'/\\ QV FC MTD  /\\':
    pos += 256 + struct.unpack_from('<I', data, pos + 148)[0]
while pos + 160 <= len(data):
    fmt = struct.unpack_from('<Q', data, pos)[0]
    size = 640 if fmt == 1 else 160
    assert data[pos + 8:pos + 16] == b'\xf0' * 8 and data[pos + 32:pos + 48] == b'/\\ QV FC TOC  /\\'
    n, flag, total = struct.unpack_from('<IIQ', data, pos + 16)
    ids = 8 * n if flag & 1 else 0
    print('toc', pos, n, total, fmt)
    for i in range(n):
        e = pos + size + ids + i * size
        off, cid, ver = struct.unpack_from('<QII', data, e)
        name = data[e + 32:e + size].decode('utf-16-le').split('\x00')[0]
        print('entry', off, cid, ver, name)
    trailer = pos + size * (n + 1) + ids
    assert data[trailer + 8:trailer + 16] == b'\xf1' * 8
    pos += size * (n + 2) + ids + total
)PY"));
    const auto result = zt::runCommand("python3 '" + (scratch / "toc.py").string() + "' '" + file.string() + "'");
    // A failed assert in the script ends python3 with a nonzero code and lands here; the check
    // does not stop the test, so partial output is still returned.
    EXPECT_EQ(result.exitCode, 0);
    return result.output;
}

} // namespace zt
