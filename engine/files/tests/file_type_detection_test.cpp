#include "engine/files/file_type_detection.h"

#include "engine/files/file.h"
#include "engine/files/file_utilities.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

uint32_t be32(const std::string& b, std::size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 | static_cast<uint8_t>(b[at + 1]) << 16
        | static_cast<uint8_t>(b[at + 2]) << 8 | static_cast<uint8_t>(b[at + 3]);
}

uint32_t stringLe32(const std::string& b, std::size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24 | static_cast<uint8_t>(b[at + 2]) << 16
        | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at]);
}

std::string chunk(const std::string& id, const std::string& data, bool bigSizes, bool pad)
{
    std::string out = id;
    const auto size = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(size >> (8 * (bigSizes ? 3 - i : i))));
    out += data;
    if (pad && (data.size() & 1) != 0)
        out.push_back('\0');
    return out;
}

// A sound file made by sox, read back whole.
std::string soxFile(const zt::TempDir& dir, const std::string& name)
{
    const auto path = dir / name;
    const auto result = zt::runCommand("sox -q -n -r 8000 -c 1 -b 16 '" + path.string() + "' synth 0.01 sine 440");
    EXPECT_EQ(result.exitCode, 0) << "sox failed";
    const auto bytes = zt::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The sox file with extra chunks put right after the form header, and the
// form's size set again.
std::string withChunksFirst(const std::string& file, const std::string& chunks, bool bigSizes)
{
    std::string out = file.substr(0, 12) + chunks + file.substr(12);
    const auto size = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<char>(size >> (8 * (bigSizes ? 3 - i : i)));
    return out;
}

TEST(FileTypeDetectionTest, ExtensionTable)
{
    struct Case {
        const char* name;
        bool sample;
        bool patch;
        bool container;
    };
    const Case cases[] = {
        {"x.wav", true, false, false}, {"x.Wav", true, false, false}, {"x.wave", false, false, false},
        {"x", false, false, false},    {"x.aiff", true, false, false}, {"x.rx2", true, false, false},
        {"x.sd2", true, false, false}, {"x.zqi", false, true, true},   {"x.zqg", false, false, false},
        {"x.zqx", false, false, true}, {"x.png", false, false, false},
    };
    for (const Case& c : cases) {
        const BPath path(c.name);
        EXPECT_EQ(isSampleFile(path, true, false, false), c.sample) << c.name;
        EXPECT_EQ(isPatchFile(path), c.patch) << c.name;
        EXPECT_EQ(isContainerOrPatchFile(path, true), c.container) << c.name;
    }
    EXPECT_TRUE(isPatchFile(BPath("x.ZQG"), false, false, true));
    EXPECT_FALSE(isContainerOrPatchFile(BPath("x.zqi"), false));
    EXPECT_FALSE(isSampleFile(BPath("x.rx2"), true, false, true)) << "a sliced loop is excluded";
    EXPECT_FALSE(isKitFile(BPath("k.tqk1")));
    EXPECT_TRUE(isKitFile(BPath("k.tqk1"), false, false, false, true));
    EXPECT_TRUE(isKitFile(BPath("k.TQKT")));
    EXPECT_FALSE(isKitFile(BPath("k.tqcl")));
    EXPECT_TRUE(isKitFile(BPath("k.tqcl"), false, false, true, false));
    EXPECT_TRUE(isPictureFile(BPath("p.tga")));
    EXPECT_TRUE(isSlicedLoopExtension(BPath("l.rcy")));
    EXPECT_FALSE(isSampleFile(BPath("folder.wav", true)));

    // A library-rooted path is no plain audio file; an ordinary one is.
    BPath library;
    BPathElement root;
    root.kind = BPathElement::kLibrary;
    root.libraryId = 0x4210;
    library.addElement(root);
    BPathElement leaf;
    leaf.kind = BPathElement::kFile;
    leaf.text = "a.wav";
    library.addElement(leaf);
    EXPECT_EQ(library.kind(), BPath::kLibraryRooted);
    EXPECT_FALSE(isPlainAudioFile(library));
    BPath plain;
    plain.setText("/data/a.wav", BPath::kPosix);
    EXPECT_TRUE(isPlainAudioFile(plain));
}

TEST(FileTypeDetectionTest, SliceAndTransientChunksInSoxFiles)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    zt::TempDir dir;
    const std::string wav = soxFile(dir, "plain.wav");
    ASSERT_EQ(wav.substr(0, 4), "RIFF");
    ASSERT_EQ(wav.substr(8, 4), "WAVE");
    const std::string aiff = soxFile(dir, "plain.aiff");
    ASSERT_EQ(aiff.substr(8, 4), "AIFF");

    EXPECT_FALSE(hasSliceChunk(diskPath(dir / "plain.wav")));
    EXPECT_TRUE(isSampleFile(diskPath(dir / "plain.wav"), true, false, true)) << "not sliced";
    EXPECT_FALSE(hasTransientChunk(diskPath(dir / "plain.aiff")));

    for (const bool pad : {true, false}) {
        SCOPED_TRACE(pad ? "padded" : "unpadded");
        const std::string odd = chunk("LIST", "INFOx", false, pad);
        zt::writeFile(dir / "sliced.wav", withChunksFirst(wav, odd + chunk("strc", "abcd", false, pad), false));
        EXPECT_TRUE(hasSliceChunk(diskPath(dir / "sliced.wav")));
        EXPECT_TRUE(isSlicedLoop(diskPath(dir / "sliced.wav")));
        EXPECT_FALSE(isSampleFile(diskPath(dir / "sliced.wav"), true, false, true));

        zt::writeFile(dir / "trns.aiff",
                      withChunksFirst(aiff, chunk("APPL", "abc", true, pad) + chunk("trns", "ab", true, pad), true));
        EXPECT_TRUE(hasTransientChunk(diskPath(dir / "trns.aiff")));
        EXPECT_TRUE(isSlicedLoop(diskPath(dir / "trns.aiff")));
    }

    zt::writeFile(dir / "short.bin", std::string("vst samples"));
    zt::writeFile(dir / "old.bin", std::string("vst samples, and more"));
    EXPECT_FALSE(isOldSampleFile(diskPath(dir / "short.bin")));
    EXPECT_TRUE(isOldSampleFile(diskPath(dir / "old.bin")));
    EXPECT_FALSE(isFileContainerFile(diskPath(dir / "old.bin")));
}

TEST(FileTypeDetectionTest, ChunkScanStepsOverWholeTopLevelForms)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    zt::TempDir dir;
    // Built with python's struct from the chunk layout: a form of odd size
    // (with its pad byte) before the wanted one; and a wanted form followed by
    // a top-level chunk that must not count as one of its sub-chunks.
    zt::writeFile(dir / "make.py", std::string(R"PY(
import struct, sys
d = sys.argv[1]
def chunk(o, cid, data):
    return cid + struct.pack(o + 'I', len(data)) + data + (b'\0' if len(data) % 2 else b'')
def form(o, outer, kind, body):
    size = len(body) + 4
    return outer + struct.pack(o + 'I', size) + kind + body + (b'\0' if size % 2 else b'')
fmt = chunk('<', b'fmt ', b'\1\0' * 8)
odd = form('<', b'RIFF', b'AVI ', b'JUNK' + struct.pack('<I', 3) + b'abc')
open(d + '/second.wav', 'wb').write(odd + form('<', b'RIFF', b'WAVE', fmt + chunk('<', b'strc', b'abcd')))
open(d + '/past.wav', 'wb').write(form('<', b'RIFF', b'WAVE', fmt) + chunk('<', b'strc', b'abcd'))
aifc = form('>', b'FORM', b'AIFC', b'FVER' + struct.pack('>I', 5) + b'abcde')
open(d + '/second.aiff', 'wb').write(aifc + form('>', b'FORM', b'AIFF', chunk('>', b'trns', b'ab')))
open(d + '/past.aiff', 'wb').write(form('>', b'FORM', b'AIFF', chunk('>', b'COMM', b'x' * 18)) + chunk('>', b'trns', b'ab'))
)PY"));
    ASSERT_EQ(zt::runCommand("python3 '" + (dir / "make.py").string() + "' '" + dir.path().string() + "'").exitCode, 0);
    const auto odd = zt::readFile(dir / "second.wav");
    ASSERT_EQ(stringLe32(std::string(odd.begin(), odd.end()), 4), 15u) << "the first form has an odd size";

    EXPECT_TRUE(hasSliceChunk(diskPath(dir / "second.wav")));
    EXPECT_FALSE(hasSliceChunk(diskPath(dir / "past.wav")));
    EXPECT_TRUE(hasTransientChunk(diskPath(dir / "second.aiff")));
    EXPECT_FALSE(hasTransientChunk(diskPath(dir / "past.aiff")));
}

// Zero-filled space (a damaged or half-written file) reads as chunks of size
// 0: the walk ends there instead of stepping through it 8 bytes at a time,
// so a form placed after the zeros is never reached.
TEST(FileTypeDetectionTest, AChunkOfSizeZeroEndsTheChunkScan)
{
    zt::TempDir dir;
    const std::string zeros(56, '\0');
    const std::string wav = chunk("RIFF", "WAVE" + chunk("strc", "abcd", false, true), false, true);
    const std::string aiff = chunk("FORM", "AIFF" + chunk("trns", "ab", true, true), true, true);
    struct Case {
        const char* name;
        std::string bytes;
        bool aiff;
    };
    const Case cases[] = {
        {"empty form then zeros", std::string("RIFF", 4) + std::string(4, '\0') + zeros + wav, false},
        {"empty aiff form then zeros", std::string("FORM", 4) + std::string(4, '\0') + zeros + aiff, true},
        {"zeros inside the form",
         chunk("RIFF", "WAVE" + std::string(8, '\0') + chunk("strc", "abcd", false, true), false, true), false},
        {"zeros inside the aiff form",
         chunk("FORM", "AIFF" + std::string(8, '\0') + chunk("trns", "ab", true, true), true, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / (std::string(c.name) + (c.aiff ? ".aif" : ".wav"));
        zt::writeFile(path, c.bytes);
        EXPECT_FALSE(c.aiff ? hasTransientChunk(diskPath(path)) : hasSliceChunk(diskPath(path)));
    }
    // The chunks themselves are found when nothing damaged comes first, and
    // past an empty chunk with a real id.
    zt::writeFile(dir / "whole.wav", wav);
    zt::writeFile(dir / "whole.aif", aiff);
    zt::writeFile(dir / "empty first.wav",
                  chunk("RIFF", "WAVE" + chunk("JUNK", "", false, true) + chunk("strc", "abcd", false, true), false,
                        true));
    EXPECT_TRUE(hasSliceChunk(diskPath(dir / "whole.wav")));
    EXPECT_TRUE(hasTransientChunk(diskPath(dir / "whole.aif")));
    EXPECT_TRUE(hasSliceChunk(diskPath(dir / "empty first.wav")));
}

// The sample readers' chunk search ends at zero-filled space the same way:
// the "fmt " chunk after it is not reached, while a wanted chunk of size 0,
// a chunk after an empty one with a real id and an empty list (only its
// second id) are still found.
TEST(FileTypeDetectionTest, AChunkOfSizeZeroEndsTheChunkSearch)
{
    zt::TempDir dir;
    const std::string body = std::string(8, '\0') + chunk("fmt ", std::string(16, '\1'), false, true);
    zt::writeFile(dir / "zeros.wav", body + chunk("LIST", "INFO", false, true));
    BFile file;
    ASSERT_EQ(file.open(diskPath(dir / "zeros.wav"), false, false), BFile::kOk);
    ChunkRecord record;
    record.id = 0x666D7420; // "fmt "
    EXPECT_FALSE(findChunk(file, record, 0, uint32_t(body.size()), false, false, 0));
    record.id = 0;
    ASSERT_TRUE(findChunk(file, record, 0, uint32_t(body.size()), false, false, 0));
    EXPECT_EQ(record.dataSize, 0u);
    // An empty chunk with a real id is stepped over.
    const std::string empty = chunk("JUNK", "", false, true) + chunk("fmt ", std::string(16, '\1'), false, true);
    zt::writeFile(dir / "empty.wav", empty);
    BFile second;
    ASSERT_EQ(second.open(diskPath(dir / "empty.wav"), false, false), BFile::kOk);
    record.id = 0x666D7420;
    ASSERT_TRUE(findChunk(second, record, 0, uint32_t(empty.size()), false, false, 0));
    EXPECT_EQ(record.dataSize, 16u);
    record.id = 0x4C495354;       // LIST
    record.secondId = 0x494E464F; // INFO
    ASSERT_TRUE(findChunk(file, record, uint32_t(body.size()), 12, false, true, 0));
    EXPECT_EQ(record.dataSize, 0u);
}

TEST(FileTypeDetectionTest, ChunkAndFormSearchOnSoxFiles)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    zt::TempDir dir;
    const std::string wav = soxFile(dir, "plain.wav");
    // Where sox put its samples.
    std::size_t at = 12;
    while (wav.substr(at, 4) != "data")
        at += 8 + stringLe32(wav, at + 4) + (stringLe32(wav, at + 4) & 1);
    const uint32_t dataSize = stringLe32(wav, at + 4);
    const std::string samples = wav.substr(at + 8, dataSize);

    for (const bool pad : {true, false}) {
        SCOPED_TRACE(pad ? "padded" : "unpadded");
        const std::string file = withChunksFirst(wav, chunk("odd ", "12345", false, pad), false);
        zt::writeFile(dir / "odd.wav", file);
        BFile stream;
        ASSERT_EQ(stream.open(diskPath(dir / "odd.wav"), false, false), BFile::kOk);
        ChunkRecord form;
        form.id = 0x52494646;       // RIFF
        form.secondId = 0x57415645; // WAVE
        ASSERT_TRUE(findForm(stream, form, false, 0));
        EXPECT_EQ(form.dataOffset, 12u);
        EXPECT_EQ(form.dataSize, file.size() - 8);
        ChunkRecord data;
        data.id = 0x64617461; // data
        ASSERT_TRUE(findChunk(stream, data, form.dataOffset, form.dataSize - 4, false, false, 0));
        EXPECT_EQ(data.dataSize, dataSize);
        EXPECT_EQ(file.substr(data.dataOffset, data.dataSize), samples);
        // An odd chunk reports its stored size, never the pad byte.
        ChunkRecord odd;
        odd.id = 0x6F646420; // "odd "
        ASSERT_TRUE(findChunk(stream, odd, 12, form.dataSize - 4, false, false, 0));
        EXPECT_EQ(odd.dataSize, 5u);
        EXPECT_EQ(odd.dataOffset, 20u);
    }

    soxFile(dir, "c.aifc");
    const auto aifc = zt::readFile(dir / "c.aifc");
    ASSERT_EQ(std::string(aifc.begin() + 8, aifc.begin() + 12), "AIFC");
    BFile stream;
    ASSERT_EQ(stream.open(diskPath(dir / "c.aifc"), false, false), BFile::kOk);
    ChunkRecord form;
    form.id = 0x464F524D;       // FORM
    form.secondId = 0x41494646; // AIFF
    EXPECT_FALSE(findForm(stream, form, true, 2));
    ASSERT_EQ(stream.seek(0, false), BFile::kOk);
    form.secondId = 0x41494643; // AIFC
    ASSERT_TRUE(findForm(stream, form, true, 2));
    EXPECT_EQ(form.dataSize, be32(std::string(aifc.begin(), aifc.end()), 4));

    // A form size below its own type would step backwards: refused.
    zt::writeFile(dir / "bad.wav", std::string("RIFF\x02\0\0\0WAVE", 12));
    BFile bad;
    ASSERT_EQ(bad.open(diskPath(dir / "bad.wav"), false, false), BFile::kOk);
    form.id = 0x52494646;
    form.secondId = 0x12345678;
    EXPECT_FALSE(findForm(bad, form, false, 0));
}

} // namespace
