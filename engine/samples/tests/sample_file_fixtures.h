#pragma once
// Sample files for the header reader tests, made by tools we did not write:
// sox makes the audio files, python3's struct packs headers and adds or
// changes chunks. The bytes come back as a memory stream (or a file on disk
// below a temporary folder).

#include "engine/files/file_mem.h"
#include "engine/samples/compressed_sample_writer.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/sample_file_header.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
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

// A sound file with the 42-byte header, packed by python. Fields: byte 0/1,
// tune byte 20, channel byte 21, start 22, loop end 26, end 30, loop length
// 34, loop flag 38; then 4,000 bytes of data.
inline std::vector<uint8_t> sndFile(const std::string& fields)
{
    return pythonBytes("f = dict(b0=0, b1=0, tune=0, ch=0, start=0, loopEnd=0, end=1000, loopLen=0, loopOn=0)\n"
                       "f.update(dict(" + fields + "))\n"
                       "out = struct.pack('<BB18xbBIIIIB3x', f['b0'], f['b1'], f['tune'], f['ch'], f['start'],\n"
                       "    f['loopEnd'], f['end'], f['loopLen'], f['loopOn'])\n"
                       "assert len(out) == 42\n"
                       "out += bytes(4000)\n");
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
    const zt::CommandResult r = zt::runCommand(std::string("soxi ") + option + " '" + path.string() + "'");
    EXPECT_EQ(r.exitCode, 0) << path;
    return std::stol(r.output.empty() ? "-1" : r.output);
}


enum class Fill { noise, mixed };

// A compressed file of the engine's encoder from integer samples; answers
// the samples per channel (padded with zeros to whole blocks). Fill::mixed
// alternates noise blocks with quiet ones, so block sizes differ.
inline std::vector<std::vector<int32_t>> writeCompressed(const std::filesystem::path& file, int32_t frames,
                                                         int32_t channels, int32_t bits, Fill fill)
{
    constexpr int32_t kBlock = 512;
    CompressedSampleSource source;
    source.frameCount = frames;
    source.paddedFrameCount = (frames + kBlock - 1) / kBlock * kBlock;
    source.channelCount = channels;
    source.bitsPerSample = bits;
    source.sampleRate = 44100;
    uint32_t seed = 12345;
    const int32_t top = int32_t(1u << (bits - 1)) - 1;
    for (int32_t c = 0; c < channels; ++c) {
        std::vector<int32_t> samples(size_t(source.paddedFrameCount), 0);
        for (int32_t i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const bool loud = fill == Fill::noise || (i / kBlock) % 2 == 0;
            samples[size_t(i)] = loud ? int32_t(int64_t(seed % (2u * uint32_t(top))) - top) : (i * (c + 1)) % 200 - 100;
        }
        source.channels.push_back(samples);
    }
    BFile out;
    EXPECT_EQ(out.open(diskPath(file), true, true), BFile::kOk);
    EXPECT_EQ(encodeCompressedSample(source, out), 0);
    return source.channels;
}

inline std::unique_ptr<BFileMem> memoryFile(const std::vector<uint8_t>& bytes)
{
    auto file = std::make_unique<BFileMem>();
    EXPECT_EQ(file->setBuffer(bytes.data(), uint32_t(bytes.size()), false), BFileBase::kOk);
    return file;
}

// A 1,000-frame mono 16-bit file by sox (the leaf's extension picks the
// format), which the tests change with python fixtures.
class SoxFileTest : public ::testing::Test {
protected:
    explicit SoxFileTest(const char* leaf) : source_(dir_ / leaf) {}
    void SetUp() override { soxSine(source_, "-b 16 -c 1", 1000); }
    std::vector<uint8_t> changed(const std::string& script) { return pythonBytes(script, source_); }

    zt::TempDir dir_;
    std::filesystem::path source_;
};

struct SoxCase {
    const char* options;
    const char* leaf;
    int rate;
    int32_t code;
    int32_t bytesPerSample;
};

// Makes each file with sox in `folder` and reads its header through the
// dispatcher: frames, rate and channels must be soxi's, the data size and
// the byte-order flag must follow, and the data must start `headBytes` after
// the last `dataChunk` id of the file.
inline void expectSoxFilesRead(const std::filesystem::path& folder, std::initializer_list<SoxCase> cases,
                               uint8_t swappedFlag, const char* dataChunk, std::size_t headBytes)
{
    for (const SoxCase& c : cases) {
        const std::filesystem::path path = folder / c.leaf;
        soxSine(path, c.options, 777, c.rate);
        PlaybackState info(0, 0);
        ASSERT_EQ(readSampleFileHeader(info, diskPath(path), nullptr), 0) << c.options;
        EXPECT_EQ(info.formatCode, c.code) << c.options;
        EXPECT_EQ(info.frameCount, soxInfo(path, "-s")) << c.options;
        EXPECT_EQ(info.sampleRate, soxInfo(path, "-r")) << c.options;
        EXPECT_EQ(info.channelCount, soxInfo(path, "-c")) << c.options;
        EXPECT_EQ(info.dataSize, info.frameCount * info.channelCount * c.bytesPerSample) << c.options;
        EXPECT_EQ(info.rootKey, 60) << c.options;
        EXPECT_EQ(info.flag, swappedFlag) << c.options;
        const std::vector<uint8_t> bytes = zt::readFile(path);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(std::size_t(info.audioDataOffset), text.rfind(dataChunk) + headBytes) << c.options;
    }
}

// A file built beside the test program (the stand-in REX library).
inline std::string besideTestProgram(const char* leaf)
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / leaf).string();
}

// A file of the stand-in REX library's own layout: "REXS", channels, rate,
// slice count, then the frames of each slice.
// With `info` (PPQ length, original tempo x 1,000, meter, bit depth) and
// `positions` (one PPQ position per slice) the library answers those.
inline std::vector<uint8_t> stubRexFile(int channels, std::initializer_list<int> slices,
                                        std::initializer_list<int> info = {},
                                        std::initializer_list<int> positions = {})
{
    std::string script = "out = b'REXS' + struct.pack('<iii', " + std::to_string(channels) + ", 44100, " +
        std::to_string(slices.size()) + ")\n";
    for (int frames : slices)
        script += "out += struct.pack('<i', " + std::to_string(frames) + ")\n";
    for (std::initializer_list<int> values : {info, positions})
        for (int value : values)
            script += "out += struct.pack('<i', " + std::to_string(value) + ")\n";
    return pythonBytes(script);
}

} // namespace voicestest
