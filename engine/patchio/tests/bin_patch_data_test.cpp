/*
 * Checks the packed patch format from both ends: the writer turns a byte stream into a 222-byte
 * header plus a FastLZ payload, and the reader turns that file back into a stream with a status.
 * Most tests build their input with sampleStream, pack it through packedFile and read it back
 * through readStatus or a Z42BinPatchData of their own. Since a round trip alone would miss an
 * error shared by writer and reader, the layout test also reads the file with Python and, where it
 * is built in, the reference decompressor. The remaining tests cover damaged files, swapped byte
 * order, opening by path, the optional sound-info block after the payload, and telling file
 * classes apart.
 */
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/patch_data_writers.h"

#include "engine/files/file.h"
#include "engine/files/file_mem.h"
#include "engine/serialisation/engine_helpers.h"

#include "engine/patchio/tests/container_test_support.h"

#include "sound/sound_info.h"
#include "sound/sound_info_document.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if ZANTREL_HAVE_FASTLZ_REFERENCE
// Declared by hand with C linkage so that the name resolves to the C codec. It returns the number
// of bytes produced, and 0 when the input is corrupt or the output does not fit in maxout.
extern "C" int fastlz_decompress(const void* input, int length, void* output, int maxout);
#endif

namespace {

namespace F = PatchHeaderField;
using namespace SER::PatchDataStatus;

// A chunk-stream stand-in that compresses but not to nothing: runs of a
// counter mixed with a slowly changing pattern.
std::vector<uint8_t> sampleStream(std::size_t length)
{
    // The generator starts from a fixed state, so the same length gives the same bytes on every
    // run, and a shorter stream is a prefix of a longer one.
    std::vector<uint8_t> bytes(length);
    uint32_t state = 12345;
    for (std::size_t i = 0; i < length; ++i) {
        if (i % 7 == 0)
            state = state * 1103515245u + 12345u;
        // The state changes every 7 bytes and i / 13 every 13, so equal bytes come in runs of at
        // most 7 unless neighbouring values happen to agree.
        bytes[i] = uint8_t((i / 13) ^ (state >> 24));
    }
    return bytes;
}

std::vector<uint8_t> packedFile(const std::vector<uint8_t>& stream)
{
    BPatchHeader header;
    header.init();
    // Only the patch kind is set here. The sizes, CRC and digest that the tests find in the file
    // are filled in by writeCompressedPatchData.
    header.setU16(F::kPatchKind, PatchKind::kInstrument);
    BFileMem out;
    EXPECT_EQ(out.setBuffer(nullptr, 0, true), BFileBase::kOk);
    EXPECT_TRUE(SER::writeCompressedPatchData(out, header, stream.data(), uint32_t(stream.size())));
    // Copies the bytes out, because the memory file that holds them ends with this function.
    return {out.data(), out.data() + out.length()};
}

// Opens the file image and returns the reader's status. The unpacked bytes are fetched only when
// the file is valid, so on a refusal the caller's vector stays as it was; the byte order is
// reported either way.
int32_t readStatus(const std::vector<uint8_t>& file, std::vector<uint8_t>* unpacked = nullptr,
                   int32_t* byteOrder = nullptr)
{
    BFileMem in;
    EXPECT_EQ(in.setBuffer(file.data(), uint32_t(file.size()), false), BFileBase::kOk);
    SER::Z42BinPatchData data(nullptr, in);
    if (data.isValid() && unpacked) {
        // The size comes from the header, so the read below also checks that the stream really
        // delivers as many bytes as the header promises.
        const uint32_t size = data.header().u32(F::kUnpackedSize);
        unpacked->resize(size);
        EXPECT_EQ(data.stream().readBytes(unpacked->data(), size), size);
    }
    if (byteOrder)
        *byteOrder = data.stream().byteOrder();
    return data.status();
}

TEST(CompressedPatchWriter, WorkBufferIsFivePercentOverTheStreamWithAFloorOf66)
{
    // 62 and 63 both stay on the floor, as 63 * 1.05 is 66.15, while 64 * 1.05 is 67.2 and gives
    // 67. The last case expects 104999 and not 105000, so replacing the calculation with exact
    // integer arithmetic would fail here.
    const struct {
        uint32_t length;
        uint32_t buffer;
    } cases[] = {{0, 66}, {40, 66}, {62, 66}, {63, 66}, {64, 67}, {100000, 104999}};
    for (const auto& c : cases)
        EXPECT_EQ(SER::compressedWorkBufferSize(c.length), c.buffer) << c.length;
}

TEST(CompressedPatchWriter, FileLayoutMatchesPythonAndTheReferenceCodec)
{
    zt::TempDir dir;
    // One length on each side of 65536, the point where FastLZ moves from level 1 to level 2.
    for (const std::size_t length : {std::size_t(40), std::size_t(100000)}) {
        const std::vector<uint8_t> stream = sampleStream(length);
        const std::vector<uint8_t> file = packedFile(stream);
        const auto path = dir / ("packed" + std::to_string(length) + ".bin");
        zt::writeFile(path, file);

        // Independent reading of the fields: struct for the layout, zlib for
        // the CRC, which covers the packed bytes and not the stream.
        const std::string script =
            "import struct,zlib,sys\n"
            "d=open(sys.argv[1],'rb').read()\n"
            "s,m,c,u=(struct.unpack_from('<I',d,o)[0] for o in (4,46,182,186))\n"
            "p=d[222:]\n"
            "print(s==len(p), m==0x05060500, c==zlib.crc32(p), c!=zlib.crc32(open(sys.argv[2],'rb').read()), u, p[0]>>5)\n";
        zt::writeFile(dir / "check.py", script);
        zt::writeFile(dir / "stream.bin", stream);
        // Needs python3 on the path; without it the exit code is not 0 and the test stops here.
        const zt::CommandResult r = zt::runCommand("python3 '" + (dir / "check.py").string() + "' '" + path.string() +
                                                   "' '" + (dir / "stream.bin").string() + "'");
        ASSERT_EQ(r.exitCode, 0);
        // The top three bits of the first payload byte hold the level minus one, so 40 bytes give
        // 0 and 100000 bytes give 1.
        const int level = length < 65536 ? 0 : 1;
        EXPECT_EQ(r.output, "True True True True " + std::to_string(length) + " " + std::to_string(level) + "\n");

        BPatchHeader header;
        std::memcpy(header.bytes.data(), file.data(), BPatchHeader::kSize);
        EXPECT_TRUE(header.verifyDigest());

#if ZANTREL_HAVE_FASTLZ_REFERENCE
        // The 16 spare bytes let a payload that unpacks to too much show up as a wrong count,
        // instead of being cut off at the expected length.
        std::vector<uint8_t> unpacked(length + 16);
        const int produced = fastlz_decompress(file.data() + 222, int(file.size() - 222), unpacked.data(),
                                               int(unpacked.size()));
        ASSERT_EQ(produced, int(length));
        unpacked.resize(length);
        EXPECT_EQ(unpacked, stream);
#endif
        std::vector<uint8_t> ours;
        EXPECT_EQ(readStatus(file, &ours), kValid);
        EXPECT_EQ(ours, stream);
    }
}

TEST(CompressedPatchWriter, RefusesAnEmptyStreamAndReportsAFailedOutput)
{
    BPatchHeader header;
    header.init();
    BFileMem out;
    out.setBuffer(nullptr, 0, true);
    EXPECT_FALSE(SER::writeCompressedPatchData(out, header, nullptr, 0));
    // The refusal must come before any output: not even a header may be left behind.
    EXPECT_EQ(out.length(), 0u);

    const std::vector<uint8_t> stream = sampleStream(500);
    // A fixed buffer of 10 bytes cannot take even the 222-byte header, so the write has to fail
    // and the failure has to reach the caller.
    BFileMem readOnly;
    readOnly.setBuffer(stream.data(), 10, false);
    EXPECT_FALSE(SER::writeCompressedPatchData(readOnly, header, stream.data(), uint32_t(stream.size())));
}

TEST(CompressedPatchWriter, TakesTheBytesWrittenIntoAMemoryStream)
{
    QV::GP::MemoryStream source;
    // Opened with 16 bytes although 400 are written, so the storage has to grow on the way.
    ASSERT_TRUE(source.memoryStorage().open(QV::GP::kModeReadWrite, 16, 2.0f));
    for (uint32_t i = 0; i < 100; ++i)
        source.writeUInt32(i * 0x01010101u);
    BPatchHeader header;
    header.init();
    BFileMem out;
    out.setBuffer(nullptr, 0, true);
    ASSERT_TRUE(SER::writeCompressedPatchData(out, header, source));
    const std::vector<uint8_t> file(out.data(), out.data() + out.length());
    std::vector<uint8_t> stream;
    ASSERT_EQ(readStatus(file, &stream), kValid);
    // 100 words of 4 bytes. The writer must pack what was written, not whatever capacity the
    // storage has grown to.
    ASSERT_EQ(stream.size(), 400u);
    EXPECT_EQ(std::memcmp(stream.data(), source.memoryStorage().data(), 400), 0);
}

// Every check of the packed form, one damaged file each. A mutation that
// touches header fields re-seals the digest (and the CRC when asked) so that
// only the intended check can fire.
TEST(PackedPatchData, EachDamageGivesItsStatus)
{
    const std::vector<uint8_t> stream = sampleStream(3000);
    const std::vector<uint8_t> good = packedFile(stream);
    const uint32_t storedSize = uint32_t(good.size() - 222);

    // The CRC goes in before the digest is updated, so that the digest matches the header as it is
    // finally stored.
    auto reseal = [](std::vector<uint8_t>& file, bool crcToo) {
        BPatchHeader h;
        std::memcpy(h.bytes.data(), file.data(), BPatchHeader::kSize);
        if (crcToo)
            h.setU32(F::kBodyCrc, patchBodyCrc(file.data() + 222, file.size() - 222));
        h.updateDigest();
        std::memcpy(file.data(), h.bytes.data(), BPatchHeader::kSize);
    };
    // Builds a mutation that overwrites one 32-bit header field and re-seals the digest, leaving
    // the CRC alone. The inner lambda captures by value because offset and value are gone by the
    // time the mutation runs.
    auto setField = [&](std::size_t offset, uint32_t value) {
        return [=](std::vector<uint8_t>& f) {
            std::memcpy(f.data() + offset, &value, 4);
            reseal(f, false);
        };
    };

    // Each row pairs one mutation with the status it must give. The payload byte and cut-short
    // rows leave the header untouched, so the stored CRC and size no longer fit the payload. With
    // the unpacked size off by one, the payload still yields 3000 bytes where the header claims
    // 3001.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int32_t status;
    } cases[] = {
        {"221 header bytes", [](std::vector<uint8_t>& f) { f.resize(221); }, kShort},
        {"second magic", [](std::vector<uint8_t>& f) { f[F::kMarker] ^= 1; }, kWrongKind},
        {"digest", [](std::vector<uint8_t>& f) { f[F::kDigest + 3] ^= 0x80; }, kDamaged},
        {"newer minimum version, all else intact", setField(F::kMinimumReader, kPatchWriterVersion + 1),
         kNewerProgramNeeded},
        {"stored size 0", setField(F::kBodySize, 0), kShort},
        // The payload itself would unpack: only the CRC can refuse it.
        {"stored CRC",
         [&](std::vector<uint8_t>& f) { setField(F::kBodyCrc, patchBodyCrc(f.data() + 222, storedSize) ^ 1u)(f); },
         kDamaged},
        {"payload byte", [](std::vector<uint8_t>& f) { f[400] ^= 0x10; }, kDamaged},
        {"payload cut short", [](std::vector<uint8_t>& f) { f.pop_back(); }, kDamaged},
        {"stored size above the bytes left", setField(F::kBodySize, 0x7FFFFFF0u), kDamaged},
        {"unpacked size beyond any block", setField(F::kUnpackedSize, storedSize * 256u + 1u), kDamaged},
        {"unpacked size 0", setField(F::kUnpackedSize, 0), kDamaged},
        {"unpacked size off by one", setField(F::kUnpackedSize, uint32_t(stream.size()) + 1), kDamaged},
        {"level 3 in the first byte",
         [&](std::vector<uint8_t>& f) {
             // Keeps the low five bits and sets the top three to 2, which stands for level 3;
             // FastLZ knows only 0 and 1 there.
             f[222] = uint8_t((f[222] & 0x1F) | 0x40);
             // The CRC is renewed too, since otherwise the changed payload byte would be refused
             // before the level is looked at.
             reseal(f, true);
         },
         kDamaged},
    };
    for (const auto& c : cases) {
        // Starts from a fresh copy, so that damage does not pile up from one case to the next.
        std::vector<uint8_t> file = good;
        c.damage(file);
        EXPECT_EQ(readStatus(file), c.status) << c.what;
    }
    // The undamaged file must still pass, or the refusals above would prove nothing.
    EXPECT_EQ(readStatus(good), kValid);
}

TEST(PackedPatchData, AHeaderStoredSwappedGivesASwappedStream)
{
    QV::GP::MemoryStream source;
    ASSERT_TRUE(source.memoryStorage().open(QV::GP::kModeReadWrite, 64, 2.0f));
    // The payload is written big-endian from the start, because only the header is swapped
    // afterwards.
    source.setByteOrder(QV::GP::Stream::kBigEndian);
    source.writeUInt32(0x11223344u);
    source.writeUInt16(0xABCD);
    BPatchHeader header;
    header.init();
    BFileMem out;
    out.setBuffer(nullptr, 0, true);
    ASSERT_TRUE(SER::writeCompressedPatchData(out, header, source));
    std::vector<uint8_t> file(out.data(), out.data() + out.length());
    swapGen3(file.data());
    // Makes sure that the swap really changed the magic; otherwise the test would pass on an
    // ordinary file.
    ASSERT_NE(std::memcmp(file.data(), out.data(), 4), 0);

    BFileMem in;
    in.setBuffer(file.data(), uint32_t(file.size()), false);
    SER::Z42BinPatchData data(nullptr, in);
    ASSERT_TRUE(data.isValid()) << data.status();
    // The header reads back in native order, while the stream is switched to big-endian. Read as
    // little-endian, the first word would come out as 0x44332211.
    EXPECT_EQ(data.header().u32(F::kMagic), kPatchMagicInstrument);
    EXPECT_EQ(data.stream().byteOrder(), QV::GP::Stream::kBigEndian);
    EXPECT_EQ(data.stream().readUInt32(), 0x11223344u);
    EXPECT_EQ(data.stream().readUInt16(), 0xABCD);

    // The counterpart: a file whose header was not swapped must give a little-endian stream.
    int32_t order = 0;
    EXPECT_EQ(readStatus(packedFile(sampleStream(10)), nullptr, &order), kValid);
    EXPECT_EQ(order, QV::GP::Stream::kLittleEndian);
}

TEST(PackedPatchData, OpensByPathThroughTheFileClass)
{
    zt::TempDir dir;
    const std::vector<uint8_t> stream = sampleStream(777);
    zt::writeFile(dir / "a.zqi", packedFile(stream));
    BPath path;
    path.setText((dir / "a.zqi").string().c_str(), BPath::kPosix);

    // 3 is the class that patchFileClass reports for packed files; class 2 below yields no reader
    // at all.
    std::unique_ptr<SER::BinPatchData> data = SER::makeBinPatchData(3, nullptr, path);
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->isValid()) << data->status();
    EXPECT_EQ(data->header().u16(F::kPatchKind), PatchKind::kInstrument);
    EXPECT_EQ(data->identifier(), nullptr);
    std::vector<uint8_t> read(stream.size());
    EXPECT_EQ(data->stream().readBytes(read.data(), read.size()), read.size());
    EXPECT_EQ(read, stream);

    EXPECT_EQ(SER::makeBinPatchData(2, nullptr, path), nullptr);
    BPath missing;
    missing.setText((dir / "missing.zqi").string().c_str(), BPath::kPosix);
    // A file that cannot be opened is reported with the same status as one with the wrong magic.
    EXPECT_EQ(SER::Z42BinPatchData(nullptr, missing).status(), kWrongKind);
}

// The block after the payload: u32 tag, u32 unused word, u32 length, then
// a sound-info document; swapped stores all three words reversed.
std::vector<uint8_t> soundInfoBlock(const std::string& document, uint32_t tag, uint32_t length, bool swapped)
{
    std::vector<uint8_t> block;
    // Unswapped, the tag 0xB00EE1AE is stored as AE E1 0E B0, and swapped as B0 0E E1 AE. The
    // document bytes are the same in both forms.
    for (const uint32_t word : {tag, uint32_t(7), length}) {
        for (int i = 0; i < 4; ++i)
            block.push_back(uint8_t(word >> (swapped ? 24 - 8 * i : 8 * i)));
    }
    block.insert(block.end(), document.begin(), document.end());
    return block;
}

TEST(PackedPatchData, TheTrailingSoundInfoBlockFillsTheSoundRecordWhenSound)
{
    containertest::startSoundServices();
    QV::SND::SoundInfo written;
    written.name = "Grand piano";
    written.setBank("Keys");
    QV::GP::MemoryStream out;
    ASSERT_TRUE(out.memoryStorage().open(QV::GP::kModeReadWrite, 256, 1.0f));
    ASSERT_TRUE(QV::SND::writeSoundInfo(written, out));
    // The position gives the number of bytes written, which may be less than the storage holds.
    const std::string document(reinterpret_cast<const char*>(out.memoryStorage().data()),
                               std::size_t(out.memoryStorage().position()));
    const uint32_t n = uint32_t(document.size());

    const std::vector<uint8_t> stream = sampleStream(300);
    const std::vector<uint8_t> packed = packedFile(stream);
    // With n + 1 the block ends one byte before its stated length. "<soundinfo" is exactly 10
    // characters, so there the length is right and only parsing can fail.
    const struct {
        const char* what;
        std::vector<uint8_t> block;
        bool read;
    } cases[] = {
        {"block", soundInfoBlock(document, 0xB00EE1AE, n, false), true},
        {"swapped block", soundInfoBlock(document, 0xB00EE1AE, n, true), true},
        {"no block", {}, false},
        {"other tag", soundInfoBlock(document, 0xB00EE1AF, n, false), false},
        {"length 0x100000", soundInfoBlock(document, 0xB00EE1AE, 0x100000, false), false},
        {"length past the end", soundInfoBlock(document, 0xB00EE1AE, n + 1, false), false},
        {"not a document", soundInfoBlock("<soundinfo", 0xB00EE1AE, 10, false), false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file = packed;
        file.insert(file.end(), c.block.begin(), c.block.end());
        BFileMem in;
        ASSERT_EQ(in.setBuffer(file.data(), uint32_t(file.size()), false), BFileBase::kOk);
        QV::SND::SoundInfo record;
        // A marker value that shows whether a rejected block left the record alone.
        record.name = "untouched";
        SER::Z42BinPatchData data(nullptr, in, &record);
        // A bad or absent block never makes the patch itself invalid, and the stream must read the
        // same in every case.
        ASSERT_TRUE(data.isValid()) << c.what << " " << data.status();
        std::vector<uint8_t> read(stream.size());
        EXPECT_EQ(data.stream().readBytes(read.data(), read.size()), read.size()) << c.what;
        EXPECT_EQ(read, stream) << c.what;
        if (c.read)
            EXPECT_EQ(record, written) << c.what;
        else
            EXPECT_EQ(record.name, "untouched") << c.what;
    }
}

TEST(PackedPatchData, FileClassTellsPackedFilesFromContainers)
{
    zt::TempDir dir;
    zt::writeFile(dir / "packed.zqi", packedFile(sampleStream(50)));
    zt::writeFile(dir / "container.zqi", std::string("QVSI-and-the-rest"));
    zt::writeFile(dir / "other.zqi", std::string("RIFF----WAVE"));
    auto classOf = [&](const std::string& leaf) {
        BPath path;
        path.setText((dir / leaf).string().c_str(), BPath::kPosix);
        return SER::patchFileClass(path);
    };
    // The container layer registers its header test at start-up; a stand-in
    // that knows one magic shows that the class asks it.
    setSoundItemHeaderReader([](QV::GP::Stream& stream, uint64_t& bytesRead) {
        // The four characters have no terminator, hence the explicit length below. The count is
        // tested first, so a shorter file is never compared against unread bytes.
        char magic[4];
        bytesRead = stream.readBytes(magic, 4);
        return bytesRead == 4 && std::string(magic, 4) == "QVSI";
    });
    EXPECT_EQ(classOf("packed.zqi"), 3);
    EXPECT_EQ(classOf("container.zqi"), 4);
    EXPECT_EQ(classOf("other.zqi"), 0);
    EXPECT_EQ(classOf("missing.zqi"), 0);
    EXPECT_EQ(classOf(""), 0); // the folder itself
    // The reader is global state, so it is removed before other tests run. The same container file
    // then drops from class 4 to 0, which shows that its class rested on the reader alone.
    setSoundItemHeaderReader(nullptr);
    EXPECT_EQ(classOf("container.zqi"), 0);
}

} // namespace
