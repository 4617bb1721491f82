/*
 * Checks how readCompressedSampleHeader turns the head of a compressed sample file into a
 * PlaybackState and the block-offset table that the record holds. Most tests take a tiny file
 * packed by oneFrameFile, pass it through readHeader and compare the filled fields; one feeds the
 * encoder's own output back in. Refused files must leave the record without a table. The last two
 * tests concern publishing: a table already in the record stays, and of two threads that read at
 * once only one gets its table in, while the pool's byte count must end where it began.
 */
#include "engine/samples/compressed_sample_header.h"

#include "engine/files/file_mem.h"
#include "engine/memory/pool_mem.h"
#include "engine/model/loop.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/samples/compressed_sample_writer.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/sample_file_header.h"
#include "sample_file_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using voicestest::memoryFile;
using voicestest::pythonBytes;

namespace {

// The table comes from the engine's second pool.
class CompressedSampleHeader : public enginetest::PoolsTest {};

// The 272-byte file of one mono 16-bit frame: header, table {0, 144} and one
// block of width 2, packed by python. Fields can be changed by keyword; a
// prefix puts the file behind other bytes, as inside a container.
std::vector<uint8_t> oneFrameFile(const std::string& changes = "", const std::string& order = "<",
                                  const std::string& prefix = "b''", const std::string& lastEntry = "144")
{
    // The changes are pasted in as keyword arguments after the defaults, so they win; nothing is
    // recomputed from them, and a changed field may contradict the rest of the file. The header is
    // 36 packed bytes plus 84 zeros, 120 in all; 8 bytes of table and a block of 16 + 128 bytes
    // make it 272. The byte order applies to header and table, while the block stays
    // little-endian. The 128 bytes are 512 values of 2 bits.
    return pythonBytes("f = dict(magic=0xD69EA801, version=305, channels=1, bits=16, rate=44100, frames=1,\n"
                       "         table=120, data=128, size=144, flt=0)\n"
                       "f.update(dict(" + changes + "))\n"
                       "o = '" + order + "'\n"
                       "head = struct.pack(o + 'IIHHIIIIII', f['magic'], f['version'], f['channels'], f['bits'],\n"
                       "    f['rate'], f['frames'], f['table'], f['data'], f['size'], f['flt']) + bytes(84)\n"
                       "table = struct.pack(o + 'II', 0, " + lastEntry + ")\n"
                       "block = struct.pack('<IihHI', 0x3E9A0C16, 1234, 2, 0, 0) + bytes(128)\n"
                       "out = " + prefix + " + head + table + block\n");
}

int32_t readHeader(PlaybackState& info, const std::vector<uint8_t>& bytes, uint32_t at = 0, BLoop* loops = nullptr)
{
    auto file = memoryFile(bytes);
    // The reader expects the header at the file's current position, so this seek decides where it
    // looks.
    file->seek(int32_t(at), false);
    return readCompressedSampleHeader(info, *file, loops);
}

// Entries are offsets from the start of the block data, one per block position, then an end entry
// equal to the data size.
const uint32_t* tableOf(const PlaybackState& info) { return static_cast<const uint32_t*>(info.dataBlock()); }

TEST_F(CompressedSampleHeader, OneFrameFileFillsTheRecord)
{
    const std::vector<uint8_t> bytes = oneFrameFile();
    ASSERT_EQ(bytes.size(), 272u);
    PlaybackState info(0, 0);
    ASSERT_EQ(readHeader(info, bytes), 0);
    EXPECT_EQ(info.formatCode, 5);
    EXPECT_EQ(info.frameCount, 1);
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.audioDataOffset, 0);
    EXPECT_EQ(info.containerOffset, 0);
    EXPECT_EQ(info.rootKey, 60);
    EXPECT_FLOAT_EQ(info.factor, 1.0f);
    EXPECT_EQ(info.flag, 0);
    EXPECT_EQ(info.dataSize, 144);
    // 120 header bytes plus two table entries of 4 bytes.
    EXPECT_EQ(info.blockDataOffset, 128);
    EXPECT_TRUE(info.regionComputed);
    ASSERT_NE(tableOf(info), nullptr);
    EXPECT_EQ(tableOf(info)[0], 0u);
    EXPECT_EQ(tableOf(info)[1], 144u);
}

TEST_F(CompressedSampleHeader, ReadsFromTheStreamPosition)
{
    PlaybackState info(0, 0);
    // The prefix puts the header at 100. A table offset of 120 counted from the start of the file
    // would land on header byte 20, the table field itself, and entry 0 would come out as 120. The
    // stored end entry, 77, disagrees with the data size, and entry 1 must still be 144.
    ASSERT_EQ(readHeader(info, oneFrameFile("", "<", "bytes(range(100))", "77"), 100), 0);
    EXPECT_EQ(info.audioDataOffset, 100);
    EXPECT_EQ(info.containerOffset, 100);
    ASSERT_NE(tableOf(info), nullptr);
    EXPECT_EQ(tableOf(info)[0], 0u); // the table at 100 + 120, not at 120
    EXPECT_EQ(tableOf(info)[1], 144u);
}

TEST_F(CompressedSampleHeader, VariantsAndRefusals)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t result;
        int32_t code;
    };
    std::vector<uint8_t> shortFile = oneFrameFile();
    // One byte less than the header.
    shortFile.resize(119);
    std::vector<uint8_t> noTable = oneFrameFile();
    // Holds the whole header and table entry 0, but not entry 1.
    noTable.resize(124);
    // Result 2 stands for a file that ends too early, 5 for header fields that are not accepted.
    // Accepted files get code 5, 6 or 7 for 16, 24 or 32 bits. Code 8 takes the float flag and
    // version 305: at 304 the same flag still gives 7. The rate limit is inclusive, so 768,000
    // passes and 768,001 does not.
    const Case cases[] = {
        {"119 bytes", shortFile, 2, -1},
        {"table cut off", noTable, 2, -1},
        {"bits 8", oneFrameFile("bits=8"), 5, -1},
        {"version 303", oneFrameFile("version=303"), 5, -1},
        {"other magic", oneFrameFile("magic=0x12345678"), 5, -1},
        {"rate 0", oneFrameFile("rate=0"), 5, -1},
        {"rate 768,001 Hz", oneFrameFile("rate=768001"), 5, -1},
        {"no channels", oneFrameFile("channels=0"), 5, -1},
        {"17 channels", oneFrameFile("channels=17"), 5, -1},
        {"768,000 Hz", oneFrameFile("rate=768000"), 0, 5},
        {"24 bits", oneFrameFile("bits=24"), 0, 6},
        {"304, 32 bits, float flag", oneFrameFile("version=304, bits=32, flt=1"), 0, 7},
        {"305, 32 bits, float flag", oneFrameFile("version=305, bits=32, flt=1"), 0, 8},
        {"305, 32 bits, integer", oneFrameFile("version=305, bits=32, flt=0"), 0, 7},
    };
    for (const Case& c : cases) {
        PlaybackState info(0, 0);
        EXPECT_EQ(readHeader(info, c.bytes), c.result) << c.name;
        EXPECT_EQ(info.formatCode, c.code) << c.name;
        // A refused file must not leave half a result behind: neither a table nor the computed
        // mark.
        if (c.result != 0) {
            EXPECT_FALSE(info.regionComputed) << c.name;
            EXPECT_EQ(info.dataBlock(), nullptr) << c.name;
        }
    }
}

TEST_F(CompressedSampleHeader, SwappedHeaderMarksTheSampleSwapped)
{
    PlaybackState info(0, 0);
    // Header and table are big-endian here. The fields must come out with the same values as from
    // the little-endian file; of those checked, flag alone tells the two apart.
    ASSERT_EQ(readHeader(info, oneFrameFile("", ">")), 0);
    EXPECT_EQ(info.flag, 1);
    EXPECT_EQ(info.formatCode, 5);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.frameCount, 1);
    EXPECT_EQ(info.dataSize, 144);
    EXPECT_EQ(tableOf(info)[1], 144u);
}

TEST_F(CompressedSampleHeader, StoredEndEntryIsReplacedAndLoopsCleared)
{
    BLoop loops[kLoopsPerZone];
    // Each field checked below starts with a value other than its cleared one, so a loop that was
    // passed over would show.
    for (BLoop& loop : loops) {
        loop.mode = BLoop::kModeUntilEnd;
        loop.loopStart = loop.workingStart = 5;
        loop.loopLength = loop.workingLength = 50;
        loop.loopTuning = 2.0f;
    }
    PlaybackState info(0, 0);
    ASSERT_EQ(readHeader(info, oneFrameFile("", "<", "b''", "999"), 0, loops), 0);
    EXPECT_EQ(tableOf(info)[1], 144u);
    for (const BLoop& loop : loops) {
        EXPECT_EQ(loop.mode, BLoop::kModeOff);
        EXPECT_EQ(loop.loopStart, 0);
        EXPECT_EQ(loop.workingLength, 0);
        // The neutral tuning is the factor 1, not 0.
        EXPECT_FLOAT_EQ(loop.loopTuning, 1.0f);
    }
}

TEST_F(CompressedSampleHeader, EncoderFileReadsBack)
{
    // 1,000 stereo 24-bit frames: two block positions.
    CompressedSampleSource source;
    source.channelCount = 2;
    source.frameCount = 1000;
    // Padding goes up to a multiple of the 512-frame block: 1,024 is two blocks per channel.
    source.paddedFrameCount = 1024;
    source.bitsPerSample = 24;
    source.sampleRate = 48000;
    source.channels.assign(2, std::vector<int32_t>(1024, 0));
    for (int i = 0; i < 1000; ++i) {
        source.channels[0][size_t(i)] = i * 37;
        source.channels[1][size_t(i)] = (i % 7) * 1000000 - 3000000;
    }
    BFileMem encoded;
    ASSERT_EQ(encoded.setBuffer(nullptr, 0, true), BFileBase::kOk);
    ASSERT_EQ(encodeCompressedSample(source, encoded), 0);
    const std::vector<uint8_t> bytes(encoded.data(), encoded.data() + encoded.length());

    PlaybackState info(0, 0);
    ASSERT_EQ(readHeader(info, bytes), 0);
    EXPECT_EQ(info.formatCode, 6);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.frameCount, 1000);
    // Three entries: one for each of the two positions and the end entry.
    EXPECT_EQ(info.blockDataOffset, int32_t(CompressedSampleFormat::kHeaderSize + 3 * 4));
    EXPECT_EQ(uint32_t(info.blockDataOffset) + uint32_t(info.dataSize), bytes.size());
    // Each entry leads to the two channel blocks of its position.
    const uint32_t* table = tableOf(info);
    for (int position = 0; position < 2; ++position) {
        const uint8_t* block = bytes.data() + info.blockDataOffset + table[position];
        // Put together byte by byte, because the block data is little-endian whatever the host is.
        // The cast makes the whole expression unsigned, like the constant.
        EXPECT_EQ(block[0] | block[1] << 8 | block[2] << 16 | uint32_t(block[3]) << 24,
                  CompressedSampleFormat::kBlockMagic);
    }
    EXPECT_EQ(table[2], uint32_t(info.dataSize));
}

TEST_F(CompressedSampleHeader, KeepsATableTheRecordHolds)
{
    PlaybackState info(0, 0);
    // Two zero entries, which differ from the table in the file, where entry 1 is 144. Once
    // published, the table belongs to the record, so the test does not free it.
    void* existing = secondGlobalPool()->allocZeroed(8);
    ASSERT_TRUE(info.publishDataBlock(existing));
    ASSERT_EQ(readHeader(info, oneFrameFile()), 0);
    EXPECT_EQ(info.dataBlock(), existing);
    EXPECT_EQ(tableOf(info)[1], 0u);
}

// A memory file whose read of the block-offset table (at byte 120) waits
// until the other reader has got there too (bounded, so that a broken test
// ends): both readers then found no table and publish one of their own.
class MeetingFile final : public BFileMem {
public:
    explicit MeetingFile(std::atomic<int>& arrived) : arrived_(arrived) {}
    uint32_t read(void* buffer, uint32_t count) override
    {
        // The file starts with the header, so position 120 identifies the table read, and reads
        // elsewhere pass straight through. A reader counts itself before it waits, so the second
        // to arrive releases the first.
        if (tell() == 120) {
            arrived_.fetch_add(1);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (arrived_.load() < 2 && std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
        }
        return BFileMem::read(buffer, count);
    }

private:
    // Shared by the files of both readers, so the counter must outlive them.
    std::atomic<int>& arrived_;
};

TEST_F(CompressedSampleHeader, TwoThreadsPublishOneTable)
{
    const std::vector<uint8_t> bytes = oneFrameFile();
    const uint64_t before = secondGlobalPool()->bytesInUse();
    for (int round = 0; round < 100; ++round) {
        // A new record each round starts without a table. Its destruction gives the published
        // table back to the pool, which the byte count after the loop relies on.
        PlaybackState info(0, 0);
        std::atomic<int> atTable{0};
        // A failed ASSERT inside the lambda leaves only the lambda; the -1 then stays and fails
        // the checks after the joins.
        int32_t results[2] = {-1, -1};
        auto reader = [&](int i) {
            // Each reader has a file of its own because the read position is part of the file.
            MeetingFile file(atTable);
            ASSERT_EQ(file.setBuffer(bytes.data(), uint32_t(bytes.size()), false), BFileBase::kOk);
            // Only the reader whose table got in fills the record: the
            // other one writes nothing of it.
            results[i] = readCompressedSampleHeader(info, file, nullptr);
        };
        std::thread a(reader, 0);
        std::thread b(reader, 1);
        a.join();
        b.join();
        // A smaller count means that one reader never got to the table read, so the round did not
        // stage the race.
        ASSERT_EQ(atTable.load(), 2) << "both readers read a table";
        ASSERT_EQ(results[0], 0);
        // Losing the race is no error: both readers report 0.
        ASSERT_EQ(results[1], 0);
        ASSERT_NE(tableOf(info), nullptr);
        EXPECT_EQ(tableOf(info)[1], 144u);
        EXPECT_EQ(info.formatCode, 5) << "the winner filled the record";
        EXPECT_EQ(info.frameCount, 1);
        EXPECT_EQ(info.sampleRate, 44100);
    }
    // Every losing copy went back to the pool, and the records' tables too.
    EXPECT_EQ(secondGlobalPool()->bytesInUse(), before);
}

} // namespace
