#include "varave/gp/compressed_storage.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_type.h"
#include "varave/gp/memory_storage.h"
#include "varave/gp/zlib_storage.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace QV::GP;
namespace fs = std::filesystem;

const std::string kSoundPack = "#QV#Vesk#SoundPack#";

FileName typedName(const fs::path& path)
{
    registerPredefinedFileTypes();
    FileName name(path.string());
    name.setFileType(getFileType(kFileTypeUnknown));
    return name;
}

std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Mostly repetitive, partly noisy: compresses, but not to nothing.
        bytes[i] = (i % 64 < 48) ? char('a' + i % 13) : char(x >> 24);
    }
    return bytes;
}

void writeDocument(const fs::path& path, const std::string& data, uint32_t version = 325)
{
    CompressedFileStream stream;
    ASSERT_TRUE(stream.open(typedName(path), kModeWrite, kSoundPack, version));
    EXPECT_EQ(stream.compressedStorage().write(data.data(), data.size()), data.size());
}

// Runs a Python script with the folder as its argument; false when it failed.
bool runPython(const zt::TempDir& dir, const std::string& script)
{
    zt::writeFile(dir / "script.py", "import struct, sys, zlib, random\nd = sys.argv[1]\n" + script);
    return zt::runCommand("python3 '" + (dir / "script.py").string() + "' '" + dir.path().string() + "'").exitCode == 0;
}

TEST(CompressedDocument, WrittenLayoutAndHeaderChecks)
{
    zt::TempDir dir;
    const std::string data = "0123456789";
    writeDocument(dir / "pack.qvd", data);

    const auto b = zt::readFile(dir / "pack.qvd");
    ASSERT_GT(b.size(), 84u);
    const size_t stored = b.size() - 84;
    const std::string head(b.begin(), b.begin() + 84);
    std::string expected = std::string("\x2D\x76\x71\x2D\x02\x00\x00\x00", 8) + "#QV#CS#Document#" + kSoundPack +
                           std::string(32 - kSoundPack.size(), '\0') + std::string("\x45\x01\x00\x00", 4) +
                           std::string("\x61\x74\x61\x64\x02\x00\x00\x00\x63\x72\x6E\x67\x62\x69\x6C\x7A", 16);
    for (uint32_t v : {uint32_t(stored), 10u})
        for (int i = 0; i < 4; ++i)
            expected += char(v >> (8 * i));
    EXPECT_EQ(zt::toHex(head), zt::toHex(expected));

    // zlib itself, from Python, must read the payload.
    ASSERT_TRUE(runPython(dir, "b = open(d + '/pack.qvd', 'rb').read()\n"
                               "open(d + '/plain.bin', 'wb').write(zlib.decompress(b[84:]))\n"));
    EXPECT_EQ(zt::readFile(dir / "plain.bin"), std::vector<uint8_t>(data.begin(), data.end()));

    struct Case {
        std::string type;
        uint32_t expectedVersion;
        int32_t result;
    };
    for (const Case& c : {Case{kSoundPack, 325, 1}, Case{kSoundPack, 324, -4}, Case{kSoundPack, 400, 1},
                          Case{"#QV#Vesk#Other#", 325, -3}}) {
        SCOPED_TRACE(c.type + " " + std::to_string(c.expectedVersion));
        CompressedFileStream stream;
        ASSERT_TRUE(stream.open(FileName((dir / "pack.qvd").string()), kModeRead, c.type, c.expectedVersion));
        EXPECT_EQ(stream.byteOrder(), 1);
        uint32_t version = 0;
        EXPECT_EQ(stream.compressedStorage().checkHeader(version), c.result);
        if (c.result != -3) {
            EXPECT_EQ(version, 325u);
        }
        std::string back(10, '\0');
        EXPECT_EQ(stream.readBytes(back.data(), back.size()), 10u);
        EXPECT_EQ(back, data);
        EXPECT_EQ(stream.readBytes(back.data(), 1), 0u); // the end: a short count
        EXPECT_NE(stream.compressedStorage().state(), kStateError);
    }
}

TEST(CompressedDocument, ForeignLayouts)
{
    zt::TempDir dir;
    // Three documents built from the byte layout: big-endian; old 20-byte
    // chunk headers; and chunks of kinds 'info' (zlib, larger than one input
    // buffer) and 'gnrc' (stored).
    ASSERT_TRUE(runPython(dir, R"PY(
def header(o, version=325):
    return struct.pack(o + 'II16s32sI', 0x2D71762D, 2, b'#QV#CS#Document#', b'#QV#Vesk#SoundPack#', version)
def chunk(o, kind, codec, payload, size):
    return struct.pack(o + 'IIIIII', 0x64617461, 2, kind, codec, len(payload), size) + payload
plain = struct.pack('>IH', 0x01020304, 0x0506) + b'tail'
z = zlib.compress(plain)
open(d + '/big.qvd', 'wb').write(header('>') + chunk('>', 0x676E7263, 0x7A6C6962, z, len(plain)))
first = b'old zlib chunk '
second = b'old stored chunk'
zf = zlib.compress(first)
old = header('<') + struct.pack('<4sB3xB3xII', b'-VQ-', 1, 1, len(zf), len(first)) + zf
old += struct.pack('<IIB3xII', 0x64617461, 1, 0, len(second), len(second)) + second
open(d + '/old.qvd', 'wb').write(old)
noise = random.Random(5).randbytes(40000)
zn = zlib.compress(noise)
two = header('<') + chunk('<', 0x696E666F, 0x7A6C6962, zn, len(noise)) + chunk('<', 0x676E7263, 0x6E6F6E65, b'second', 6)
open(d + '/two.qvd', 'wb').write(two)
open(d + '/noise.bin', 'wb').write(noise)
)PY"));

    {
        CompressedFileStream stream;
        ASSERT_TRUE(stream.open(FileName((dir / "big.qvd").string()), kModeRead, kSoundPack, 325));
        EXPECT_EQ(stream.byteOrder(), 2);
        uint32_t version = 0;
        EXPECT_EQ(stream.compressedStorage().checkHeader(version), 1);
        EXPECT_EQ(version, 325u);
        EXPECT_EQ(stream.readUInt32(), 0x01020304u);
        EXPECT_EQ(stream.readUInt16(), 0x0506u);
    }
    {
        CompressedFileStream stream;
        ASSERT_TRUE(stream.open(FileName((dir / "old.qvd").string()), kModeRead, kSoundPack, 325));
        CompressedStorage& storage = stream.compressedStorage();
        std::string all(64, '\0');
        all.resize(stream.readBytes(all.data(), all.size()));
        EXPECT_EQ(all, "old zlib chunk old stored chunk");

        // Skipping goes by the header that was read: 20 bytes here.
        storage.seek(int64_t(0), kSeekStart);
        EXPECT_EQ(storage.getChunkKind(), kChunkKindGeneric);
        storage.skipChunk();
        EXPECT_EQ(storage.getChunkKind(), kChunkKindGeneric);
        EXPECT_EQ(storage.getChunkSize(), 16u);
        std::string second(16, '\0');
        EXPECT_EQ(storage.read(second.data(), second.size()), 16u);
        EXPECT_EQ(second, "old stored chunk");
    }
    const auto noiseBytes = zt::readFile(dir / "noise.bin");
    const std::string noise(noiseBytes.begin(), noiseBytes.end());
    {
        CompressedFileStream stream;
        ASSERT_TRUE(stream.open(FileName((dir / "two.qvd").string()), kModeRead, kSoundPack, 325));
        CompressedStorage& storage = stream.compressedStorage();
        EXPECT_EQ(storage.getChunkKind(), fourCC('i', 'n', 'f', 'o'));
        EXPECT_EQ(storage.getChunkSize(), 40000u);
        storage.skipChunk();
        EXPECT_EQ(storage.getChunkKind(), kChunkKindGeneric);
        EXPECT_EQ(storage.getChunkSize(), 6u);
        storage.skipChunk();
        EXPECT_EQ(storage.getChunkKind(), kCodecNone);
        EXPECT_EQ(storage.getChunkSize(), 0u);
    }
    {
        CompressedFileStream stream;
        ASSERT_TRUE(stream.open(FileName((dir / "two.qvd").string()), kModeRead, kSoundPack, 325));
        CompressedStorage& storage = stream.compressedStorage();
        std::string all(50000, '\0');
        all.resize(storage.read(all.data(), all.size()));
        EXPECT_EQ(all, noise + "second");

        // Back inside the zlib chunk, to its end, and forward inside it.
        std::string piece(10, '\0');
        struct Step {
            int64_t offset;
            int32_t origin;
            size_t expectedAt;
        };
        for (const Step& s : {Step{5, kSeekStart, 5}, Step{40000, kSeekStart, 40000}, Step{-39990, kSeekCurrent, 16},
                              Step{30000, kSeekCurrent, 30026}, Step{39998, kSeekStart, 39998}}) {
            SCOPED_TRACE(s.expectedAt);
            storage.seek(s.offset, s.origin);
            EXPECT_EQ(storage.position(), int64_t(s.expectedAt));
            const uint64_t got = storage.read(piece.data(), piece.size());
            EXPECT_EQ(std::string(piece.data(), got), all.substr(s.expectedAt, 10));
        }
        EXPECT_NE(storage.state(), kStateError);
    }
}

TEST(CompressedDocument, DamageIsAnErrorAndBigFilesAreRefused)
{
    zt::TempDir dir;
    const std::string data = pattern(20000);
    writeDocument(dir / "pack.qvd", data);
    auto bytes = zt::readFile(dir / "pack.qvd");
    bytes.resize(bytes.size() - 40);
    zt::writeFile(dir / "cut.qvd", bytes);

    // Directly on the zlib stream: the read fails.
    MemoryStorage memory;
    memory.openExternal(kModeRead, bytes.data() + 84, bytes.size() - 84);
    ZLibStorage zlib;
    ASSERT_TRUE(zlib.open(&memory, data.size()));
    std::string back(data.size(), '\0');
    EXPECT_EQ(zlib.read(back.data(), back.size()), 0u);
    EXPECT_EQ(zlib.state(), kStateError);

    // Through the document: a short count, and the storage says why.
    CompressedFileStream stream;
    ASSERT_TRUE(stream.open(FileName((dir / "cut.qvd").string()), kModeRead, kSoundPack, 325));
    EXPECT_LT(stream.readBytes(back.data(), back.size()), data.size());
    EXPECT_EQ(stream.compressedStorage().state(), kStateError);

    // Inner positions beyond 2 GiB do not fit the format.
    FileStorage file;
    ASSERT_TRUE(file.open(typedName(dir / "far.qvd"), kModeReadWrite, kLockNone));
    file.seek(int64_t(1) << 31, kSeekStart);
    CompressedStorage far;
    ASSERT_TRUE(far.open(&file, kSoundPack, 325, false));
    EXPECT_EQ(far.write(data.data(), 10), 0u);
    EXPECT_EQ(far.state(), kStateError);
    far.close();
    file.close();
    EXPECT_EQ(fs::file_size(dir / "far.qvd"), 0u);
}

TEST(CompressedDocument, ARefusedChunkHeaderIsDamageNotTheEnd)
{
    zt::TempDir dir;
    ASSERT_TRUE(runPython(dir, R"PY(
head = struct.pack('<II16s32sI', 0x2D71762D, 2, b'#QV#CS#Document#', b'#QV#Vesk#SoundPack#', 325)
def chunk(codec, payload, size):
    return struct.pack('<IIIIII', 0x64617461, 2, 0x676E7263, codec, len(payload), size) + payload
first = chunk(0x6E6F6E65, b'abc', 3)
open(d + '/end.qvd', 'wb').write(head + first)
open(d + '/unbounded.qvd', 'wb').write(head + first + struct.pack('<IIIIII', 0x64617461, 2, 0x676E7263, 0x6E6F6E65, 0, 5) + b'hello')
open(d + '/codec.qvd', 'wb').write(head + first + struct.pack('<IIIIII', 0x64617461, 2, 0x676E7263, 0x12345678, 2, 2) + b'hi')
open(d + '/cut.qvd', 'wb').write(head + first + chunk(0x6E6F6E65, b'de', 2)[:10])
open(d + '/tag.qvd', 'wb').write(head + first + b'not a chunk header at all')
)PY"));
    const struct {
        const char* file;
        int32_t state;
    } cases[] = {{"end.qvd", kStateEnd}, {"unbounded.qvd", kStateError}, {"codec.qvd", kStateError},
                 {"cut.qvd", kStateError}, {"tag.qvd", kStateError}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CompressedFileStream stream;
        ASSERT_TRUE(stream.open(FileName((dir / c.file).string()), kModeRead, kSoundPack, 325));
        std::string back(16, '\0');
        back.resize(stream.compressedStorage().read(back.data(), back.size()));
        EXPECT_EQ(back, "abc");
        const int32_t state = stream.compressedStorage().state();
        if (c.state == kStateError)
            EXPECT_EQ(state, kStateError);
        else
            EXPECT_NE(state, kStateError);
    }
}

TEST(ZLibStorage, RoundTripThroughZlibAndSeekingByReading)
{
    zt::TempDir dir;
    const std::string data = pattern(300000);
    MemoryStorage sink;
    ASSERT_TRUE(sink.open(kModeWrite, 4096, 2.0f));
    {
        ZLibStorage writer;
        ASSERT_TRUE(writer.open(&sink, 0));
        // Several writes, one of them larger than the output buffer.
        EXPECT_EQ(writer.write(data.data(), 1000), 1000u);
        EXPECT_EQ(writer.write(data.data() + 1000, data.size() - 1000), data.size() - 1000);
        writer.seek(int64_t(7), kSeekStart); // a writer cannot move
        EXPECT_EQ(writer.state(), kStateError);
    }
    // The refused seek finished the stream first: it is complete.
    const std::vector<uint8_t> good(sink.data(), sink.data() + sink.position());
    zt::writeFile(dir / "z.bin", good);
    ASSERT_TRUE(runPython(dir, "open(d + '/plain.bin', 'wb').write(zlib.decompress(open(d + '/z.bin', 'rb').read()))\n"));
    EXPECT_EQ(zt::readFile(dir / "plain.bin"), std::vector<uint8_t>(data.begin(), data.end()));

    MemoryStorage source;
    source.openExternal(kModeRead, const_cast<uint8_t*>(good.data()), good.size());
    ZLibStorage reader;
    ASSERT_TRUE(reader.open(&source, 0));
    std::string piece(10, '\0');
    struct Step {
        int64_t offset;
        int32_t origin;
        size_t expectedAt;
    };
    for (const Step& s : {Step{250000, kSeekStart, 250000}, Step{5, kSeekStart, 5}, Step{-5, kSeekCurrent, 10},
                          Step{204800, kSeekCurrent, 204820}}) {
        SCOPED_TRACE(s.expectedAt);
        reader.seek(s.offset, s.origin);
        EXPECT_EQ(reader.position(), int64_t(s.expectedAt));
        EXPECT_EQ(reader.read(piece.data(), piece.size()), 10u);
        EXPECT_EQ(piece, data.substr(s.expectedAt, 10));
    }
    reader.seek(int64_t(0), kSeekEnd);
    EXPECT_EQ(reader.state(), kStateError);
}

TEST(CompressedDocument, ReadThroughAContainerSubPath)
{
    zt::TempDir dir;
    const std::string data = pattern(5000);
    writeDocument(dir / "pack.qvd", data);
    ContentInfo content;
    content.name = "pack.qvd";
    content.size = fs::file_size(dir / "pack.qvd");
    content.sourceFile = FileName((dir / "pack.qvd").string());
    {
        FileContainerStorage container;
        ASSERT_TRUE(container.open(FileName((dir / "lib.zqx").string()), kModeReadWrite, 0,
                                   FileContainerStorage::kWholeFile));
        ASSERT_EQ(container.appendContentList({content}, false, true).size(), 1u);
    }
    CompressedFileStream stream;
    ASSERT_TRUE(stream.open(FileName((dir / "lib.zqx").string() + "<pack.qvd"), kModeRead, kSoundPack, 325));
    uint32_t version = 0;
    EXPECT_EQ(stream.compressedStorage().checkHeader(version), 1);
    std::string back(data.size(), '\0');
    EXPECT_EQ(stream.readBytes(back.data(), back.size()), data.size());
    EXPECT_EQ(back, data);
}

} // namespace
