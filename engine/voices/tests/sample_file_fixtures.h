#pragma once
// Sample files for the header reader tests, made by tools we did not write:
// sox makes the audio files, python3's struct packs headers and adds or
// changes chunks. The bytes come back as a memory stream (or a file on disk
// below a temporary folder).

#include "engine/base/file_mem.h"
#include "path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace voicestest {

// Helpers every python fixture may use: parse(b) gives (magic, form type,
// [[id, data], ...]) of a RIFF or FORM file; build(magic, type, chunks)
// packs one again with correct sizes and pad bytes. `src` holds the input
// file's bytes; the script sets `out`.
inline const char* kPythonChunkTools = R"PY(
import struct, sys
def parse(b):
    e = '>' if b[:4] == b'FORM' else '<'
    pos, out = 12, []
    while pos + 8 <= len(b):
        size = struct.unpack(e + 'I', b[pos + 4:pos + 8])[0]
        out.append([b[pos:pos + 4], b[pos + 8:pos + 8 + size]])
        pos += 8 + size + (size & 1)
    return b[:4], b[8:12], out
def build(magic, ftype, chunks):
    e = '>' if magic == b'FORM' else '<'
    body = ftype
    for cid, data in chunks:
        body += cid + struct.pack(e + 'I', len(data)) + data + (b'\0' if len(data) & 1 else b'')
    return magic + struct.pack(e + 'I', len(body)) + body
def chunk(chunks, cid):
    return next(c for c in chunks if c[0] == cid)
src = open(sys.argv[1], 'rb').read() if len(sys.argv) > 1 else b''
)PY";

// Runs the python fixture script (after the chunk tools) on an optional
// input file and answers the bytes it left in `out`.
inline std::vector<uint8_t> pythonBytes(const std::string& script, const std::filesystem::path& input = {})
{
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    zt::TempDir dir;
    zt::writeFile(dir / "fixture.py", std::string(kPythonChunkTools) + script + "\nsys.stdout.write(out.hex())\n");
    const zt::CommandResult r =
        zt::runCommand(python + " " + (dir / "fixture.py").string() + (input.empty() ? "" : " " + input.string()));
    EXPECT_EQ(r.exitCode, 0) << script;
    const std::string bytes = zt::fromHex(r.output);
    return {bytes.begin(), bytes.end()};
}

// A sine of `frames` frames written by sox into `path` with the given
// output options ("-b 16 -c 2", "-e floating-point -b 32", ...).
inline void soxSine(const std::filesystem::path& path, const std::string& options, int frames, int rate = 44100)
{
    const std::string hz = std::to_string(rate);
    const std::string command = "sox -r " + hz + " -n -r " + hz + " " + options + " " + path.string() +
        " synth " + std::to_string(frames) + "s sine 440 2>&1";
    const zt::CommandResult r = zt::runCommand(command);
    ASSERT_EQ(r.exitCode, 0) << command << ": " << r.output;
}

// What soxi says of a file (its -s, -r, -c, -b options), as a number.
inline long soxInfo(const std::filesystem::path& path, const char* option)
{
    const zt::CommandResult r = zt::runCommand(std::string("soxi ") + option + " " + path.string());
    EXPECT_EQ(r.exitCode, 0) << path;
    return std::stol(r.output.empty() ? "-1" : r.output);
}

inline BPath diskPath(const std::filesystem::path& path) { return posixPath(path.string()); }

inline std::unique_ptr<BFileMem> memoryFile(const std::vector<uint8_t>& bytes)
{
    auto file = std::make_unique<BFileMem>();
    EXPECT_EQ(file->setBuffer(bytes.data(), uint32_t(bytes.size()), false), BFileBase::kOk);
    return file;
}

} // namespace voicestest
