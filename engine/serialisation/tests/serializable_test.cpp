/*
 * Checks how records are framed as chunks: id and size in front, then a flag, a version and the
 * payload, which for structured records is three sections with a size each. Small test records go
 * through the write and read functions, with python packing the expected bytes from the layout
 * alone. Damaged, cut and unknown input must end in a specific error code: 3 for an unexpected
 * chunk, 4 for an unknown version, 5 for a failed read, 6 for a failed write and 8 for a version
 * that is too new. The contexts keep the stack of open chunks, which has to be empty again after a
 * complete write.
 */
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/serializable.h"

#include "ser_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

using namespace sertest;
using QV::GP::Stream;

// A program-like structured record: id 40, version 171, and the versions a
// program record accepts. Each section holds one field so that a misread
// shows.
class TestProgram : public SER::BSerializableStructured {
public:
    uint16_t chunkId() const override { return SER::ChunkId::BProgram; }
    uint16_t version() const override { return SER::ChunkVersion::BProgram; }

    static bool accepted(uint16_t v) { return v == 128 || v == 130 || (v >= 144 && v <= 146) || (v >= 160 && v <= 171); }

    // payloadRead is set before the version check. That lets a test tell a version refused by this
    // record (true, code 4) from one refused before the record is called at all (false, code 8).
    void readDetails(Stream& s, uint16_t v, SER::ReadContext&) override
    {
        payloadRead = true;
        if (!accepted(v))
            throw SER::BUnknownVersion();
        details = s.readInt32();
    }
    void readBasics(Stream& s, uint16_t, SER::ReadContext&) override { name = s.readWideString(); }
    // Nothing in the details or basics says whether a child follows, so withChild must be set the
    // same way for reading as it was for writing.
    void readChildren(Stream& s, uint16_t, SER::ReadContext& c) override
    {
        if (withChild)
            SER::readObjectChunk(s, child, c);
    }
    void writeDetails(Stream& s, SER::WriteContext&) override { s.writeInt32(details); }
    void writeBasics(Stream& s, SER::WriteContext&) override { s.writeWideString(name); }
    void writeChildren(Stream& s, SER::WriteContext& c) override
    {
        if (withChild)
            SER::writeObjectChunk(s, child, c);
    }
    // Runs after the sections have been read; finishedWith still being -1 proves that a failed
    // read stopped earlier.
    void finishRead(uint16_t v, SER::ReadContext&) override { finishedWith = v; }

    // A plain record: its flag is 0 and its payload follows the version directly, without section
    // sizes.
    struct Loop : SER::BSerializable {
        uint16_t chunkId() const override { return SER::ChunkId::BLoop; }
        uint16_t version() const override { return SER::ChunkVersion::BLoop; }
        void read(Stream& s, uint16_t, SER::ReadContext&) override { start = s.readInt32(); }
        void write(Stream& s, SER::WriteContext&) override { s.writeInt32(start); }
        int32_t start = 0;
    } child;

    int32_t details = 0;
    std::string name;
    bool withChild = false;
    bool payloadRead = false;
    int finishedWith = -1;
};

// Three empty sections.
class EmptyStructured : public SER::BSerializableStructured {
public:
    uint16_t chunkId() const override { return SER::ChunkId::BGroup; }
    uint16_t version() const override { return SER::ChunkVersion::BGroup; }
};

struct Order {
    int32_t flag;
    const char* python;
};
// The flag 7 is expected to give the same bytes as kBigEndian.
const Order kOrders[] = {{Stream::kLittleEndian, "<"}, {Stream::kBigEndian, ">"}, {7, ">"}};

TEST(ChunkCore, EmptyStructuredRecordIsFlagVersionAndThreeZeroSizes)
{
    // Two expressions are added for each byte order, and next later walks through the results in
    // the same sequence. The two loops must stay in step.
    std::vector<std::string> expressions;
    for (const Order& order : kOrders) {
        expressions.push_back("struct.pack('" + std::string(order.python) + "BHIII', 1, 149, 0, 0, 0)");
        expressions.push_back("struct.pack('" + std::string(order.python) + "HI', 57, 0)");
    }
    const auto expected = zt::pythonBytes(expressions);
    size_t next = 0;
    for (const Order& order : kOrders) {
        Buffer out(order.flag);
        SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
        EmptyStructured object;
        // writeObject writes no chunk id or size, so the output is 15 bytes: flag, version 149 and
        // three zero section sizes.
        SER::writeObject(out, object, wc);
        EXPECT_EQ(zt::toHex(out.bytes()), zt::toHex(expected[next++])) << "byte order " << order.flag;

        // An empty chunk has size 0.
        Buffer chunk(order.flag);
        wc.chunks().beginChunk(chunk, 57);
        wc.chunks().endChunk(chunk, 57);
        EXPECT_EQ(zt::toHex(chunk.bytes()), zt::toHex(expected[next++]));
        EXPECT_TRUE(wc.chunks().empty());
    }
}

// Nested chunks and sections, laid out by python from the layout alone: every
// size is the byte count python measures, in either byte order.
TEST(ChunkCore, NestedChunkSizesEqualTheirPayloads)
{
    // The innermost values are built first so that python can measure them. The child is a chunk
    // of 6 + 7 = 13 bytes, the details take 4, and the name takes 4 + 7 * 2 = 18. With flag and
    // version (3) and three section sizes (12) the record is 50 bytes long, and that is the size
    // in the outer header.
    std::vector<std::string> expressions;
    for (const Order& order : kOrders) {
        expressions.push_back(
            "(lambda p: (lambda child, details, basics: (lambda rec: struct.pack(p+'HI', 40, len(rec)) + rec)("
            "  struct.pack(p+'BH', 1, 171)"
            "  + struct.pack(p+'I', len(details)) + details"
            "  + struct.pack(p+'I', len(basics)) + basics"
            "  + struct.pack(p+'I', len(child)) + child))("
            "  (lambda r: struct.pack(p+'HI', 5, len(r)) + r)(struct.pack(p+'BHi', 0, 96, 4410)),"
            "  struct.pack(p+'i', -2),"
            "  (lambda u: struct.pack(p+'I', len(u)//2) + u)('Piano \\u00e9'.encode('utf-16-le' if p == '<' else 'utf-16-be'))))('" +
            std::string(order.python) + "')");
    }
    const auto fixtures = zt::pythonBytes(expressions);
    size_t next = 0;
    for (const Order& order : kOrders) {
        TestProgram program;
        program.details = -2;
        program.name = "Piano \xC3\xA9";
        program.withChild = true;
        program.child.start = 4410;

        Buffer out(order.flag);
        SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
        SER::writeObjectChunk(out, program, wc);
        EXPECT_TRUE(wc.chunks().empty());

        const std::string& expected = fixtures[next++];
        // An assertion rather than an expectation: reading back uses the python bytes, which says
        // little about the writer once the two differ.
        ASSERT_EQ(zt::toHex(out.bytes()), zt::toHex(expected)) << "byte order " << order.flag;

        // Read back through a stream with the same flag.
        Reader in(expected, order.flag);
        SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
        TestProgram back;
        back.withChild = true;
        // The return value is the id found in the stream, here 40.
        EXPECT_EQ(SER::readObjectChunk(in, back, rc), 40);
        EXPECT_EQ(back.details, -2);
        EXPECT_EQ(back.name, program.name);
        EXPECT_EQ(back.child.start, 4410);
        // finishRead gets the version stored in the record.
        EXPECT_EQ(back.finishedWith, 171);
    }
}

TEST(ChunkCore, ByteOrderFlagSwapsIdsSizesAndVersions)
{
    // Little-endian bytes read through a swapping stream come back swapped.
    const std::string bytes = zt::pythonBytes("struct.pack('<HIBHi', 40, 0x0B, 1, 171, 0x01020304)");
    Reader in(bytes, Stream::kBigEndian);
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    EXPECT_EQ(serErrorCode([&] { SER::readChunkHeader(rc, in, 40); }), 3); // id 0x2800
    // A second reader is needed because the failed header read has already moved the first one.
    Reader again(bytes, Stream::kBigEndian);
    EXPECT_EQ(again.readUInt16(), 0x2800);
    EXPECT_EQ(again.readUInt32(), 0x0B000000u);
    // The flag is a single byte, so byte order does not affect it.
    again.readInt8();
    EXPECT_EQ(again.readUInt16(), 0xAB00);
}

TEST(ChunkCore, VersionsAndFlagsOfAProgramRecord)
{
    struct Case {
        int flag;
        int version;
        int code; // -1: read normally
        bool payloadRead;
    };
    // 171 is the record's own version, so 172 and 0xFFFF are refused as too new before the
    // payload. 129 and 0 are old enough to pass that test and are refused by readDetails. A flag
    // of 0 does not fit a structured record and is refused first.
    std::vector<Case> cases = {
        {1, 171, -1, true}, {1, 160, -1, true}, {1, 128, -1, true}, {1, 172, 8, false},
        {1, 0xFFFF, 8, false}, {1, 129, 4, true}, {1, 0, 4, true}, {0, 171, 3, false},
    };
    // These versions lie in the gap between the accepted ranges 144 to 146 and 160 to 171.
    for (int v = 150; v <= 159; ++v)
        cases.push_back({1, v, 4, true});
    const std::map<int, std::string> messages = {{3, "unexpected data chunk (file corrupt)"},
                                                 {4, "unknown struct version"},
                                                 {8, "future application version needed"}};
    std::vector<std::string> expressions;
    for (const Case& c : cases)
        expressions.push_back("struct.pack('<BHIiIII', " + std::to_string(c.flag) + ", " + std::to_string(c.version) +
                              ", 4, 7, 4, 0, 0)");
    const std::vector<std::string> fixtures = zt::pythonBytes(expressions);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string& bytes = fixtures[i];
        // The fixture holds flag and version, a details section of 4 bytes with the value 7, a
        // basics section of 4 bytes with an empty name, and a children section of size 0.
        Reader in(bytes);
        SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
        TestProgram program;
        std::string message;
        const int code = sertest::serErrorCode([&] { SER::readObject(in, program, rc); }, &message);
        EXPECT_EQ(code, c.code) << "flag " << c.flag << " version " << c.version;
        EXPECT_EQ(program.payloadRead, c.payloadRead) << "version " << c.version;
        if (c.code > 0) {
            EXPECT_EQ(message, messages.at(c.code));
        } else {
            EXPECT_EQ(program.details, 7);
        }
        if (c.code == 3) { // the version was never read
            EXPECT_EQ(in.position(), 1);
        }
    }
}

TEST(ChunkCore, StreamFailuresBecomeReadAndWriteErrors)
{
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    // Truncated inside the size field.
    {
        // The id 40 is complete, but only two of the four size bytes follow.
        Reader in(zt::fromHex("28000100"));
        std::string message;
        EXPECT_EQ(serErrorCode([&] { SER::readChunkHeader(rc, in, 40); }, &message), 5);
        EXPECT_EQ(message, "could not read");
    }
    // A payload that ends early.
    {
        // The details section declares 4 bytes and the stream ends after 2 of them.
        Reader in(zt::fromHex("01ab00040000000700"));
        TestProgram program;
        EXPECT_EQ(serErrorCode([&] { SER::readObject(in, program, rc); }), 5);
        EXPECT_EQ(program.finishedWith, -1);
    }
    // A stream without storage is failed; end reached is not.
    {
        Stream none;
        EXPECT_TRUE(SER::streamFailed(none));
        Reader in(zt::fromHex("0100"));
        // Takes exactly the last two bytes, so the end is reached without any read coming up
        // short.
        in.readUInt16();
        EXPECT_TRUE(SER::streamAtEnd(in));
        EXPECT_FALSE(SER::streamFailed(in));
    }
    // endChunk on a failed stream throws and keeps the chunk open.
    {
        // The chunk header uses 6 of the 8 bytes, so the four-byte value no longer fits and the
        // stream fails.
        char room[8];
        Stream out;
        QV::GP::MemoryStorage storage;
        storage.openExternal(QV::GP::kModeReadWrite, room, sizeof room);
        out.setStorage(&storage);
        SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
        wc.chunks().beginChunk(out, 40);
        out.writeUInt32(1);
        std::string message;
        EXPECT_EQ(serErrorCode([&] { wc.chunks().endChunk(out, 40); }, &message), 6);
        EXPECT_EQ(message, "could not write");
        // The chunk stays on the stack after the failure, so callers cannot take depth 0 for
        // granted once an error has been thrown.
        EXPECT_EQ(wc.chunks().depth(), 1u);

        storage.seek(int64_t(0), QV::GP::kSeekStart);
        storage.markError();
        TestProgram program;
        EXPECT_EQ(serErrorCode([&] { SER::writeObject(out, program, wc); }), 6);
    }
}

TEST(ChunkCore, ARecordCutInsideItsFlagOrVersionIsAReadFailure)
{
    // Without the check the zeros of a short read pass for a wrong flag
    // (code 3) or for version 0 (code 4).
    const struct {
        const char* hex;
        bool chunk; // read with readObjectChunk, id 40 expected
    } cases[] = {
        {"", false},         {"01", false},   {"01ab", false}, {"", true},
        {"2800", true},      {"280000000000", true}, {"28000300000001", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
        Reader in(zt::fromHex(c.hex));
        TestProgram program;
        std::string message;
        const int32_t code = serErrorCode(
            [&] {
                if (c.chunk)
                    SER::readObjectChunk(in, program, rc);
                else
                    SER::readObject(in, program, rc);
            },
            &message);
        EXPECT_EQ(code, 5);
        EXPECT_EQ(message, "could not read");
        // The record's own methods must not run on a header that was only partly read.
        EXPECT_FALSE(program.payloadRead);
        EXPECT_EQ(program.finishedWith, -1);
    }
    // The same cut on a plain record.
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    // 00 is the right flag for a plain record, so the missing version alone causes the error.
    Reader in(zt::fromHex("00"));
    TestProgram::Loop loop;
    EXPECT_EQ(serErrorCode([&] { SER::readObject(in, loop, rc); }), 5);
}

TEST(ChunkCore, FindObjectChunkSkipsByDeclaredSizesAndRestoresThePosition)
{
    // Two unrelated chunks, then a loop record, then one more chunk.
    const auto parts = zt::pythonBytes(std::vector<std::string>{"struct.pack('<HIBHi', 5, 7, 0, 96, 99)", "struct.pack('<HI3sHI', 3, 3, b'abc', 57, 0)",
                                    "struct.pack('<HIB', 9, 1, 0)", "struct.pack('<HIB', 3, 100, 0)"});
    const std::string& loop = parts[0];
    // The chunks in front take 9 and 6 bytes, the loop record 13 and the last chunk 7. The chunk
    // of size 0 shows that the search still moves on by its header.
    const std::string stream = parts[1] + loop + parts[2];
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    {
        // The two extra bytes give a start other than 0, which tells restoring the position apart
        // from rewinding to the beginning.
        Reader in("xx" + stream);
        in.readUInt16();
        TestProgram::Loop target;
        EXPECT_TRUE(SER::findObjectChunk(rc, in, target));
        EXPECT_EQ(target.start, 99);
        EXPECT_EQ(in.position(), 2);
    }
    // Not there: false, at the start.
    {
        Reader in(stream);
        TestProgram program;
        // Reaching the end cleanly is an ordinary "not found"; the stream must stay usable for the
        // caller.
        EXPECT_FALSE(SER::findObjectChunk(rc, in, program));
        EXPECT_EQ(in.position(), 0);
        EXPECT_FALSE(SER::streamFailed(in));
    }
    // An empty stream and an exhausted one.
    {
        Reader empty("");
        TestProgram::Loop target;
        EXPECT_FALSE(SER::findObjectChunk(rc, empty, target));
        Reader in(stream);
        // Starting at the end is the same case as an empty stream: no header begins there, so the
        // result is false and not an error.
        in.storage()->seek(int64_t(stream.size()), QV::GP::kSeekStart);
        EXPECT_FALSE(SER::findObjectChunk(rc, in, target));
        EXPECT_EQ(in.position(), int64_t(stream.size()));
    }
    // A truncated header, and a size that runs past the end.
    {
        // 12 bytes hold the first chunk of 9 and half of the next 6-byte header. A partial header
        // is an error, unlike an end that falls between chunks.
        Reader cut(stream.substr(0, 12));
        TestProgram::Loop target;
        EXPECT_EQ(serErrorCode([&] { SER::findObjectChunk(rc, cut, target); }), 5);
        // The chunk claims 100 bytes where 14 remain, so the loop record behind it must not be
        // found by accident.
        Reader past(parts[3] + loop);
        EXPECT_EQ(serErrorCode([&] { SER::findObjectChunk(rc, past, target); }), 5);
    }
    // skipChunk seeks over one chunk of the expected id.
    {
        Reader in(stream);
        SER::skipChunk(rc, in, 3);
        EXPECT_EQ(in.position(), 9);
        // The first skip covered 6 header and 3 payload bytes; the next chunk has id 57, not 3.
        EXPECT_EQ(serErrorCode([&] { SER::skipChunk(rc, in, 3); }), 3);
    }
}

// A read-only source that cannot tell its size, as a stream arriving in
// pieces: a seek to its end leaves the position unknown until the next seek
// from the start or from the current position. Records the lowest position
// a relative seek reached.
class UnsizedStorage : public QV::GP::IStorage {
public:
    explicit UnsizedStorage(std::string bytes) : data_(std::move(bytes))
    {
        mode_ = QV::GP::kModeRead;
        state_ = QV::GP::kStateOk;
    }
    using IStorage::seek;
    // A short read delivers what is there and sets the end state. An unknown position or an
    // unusable storage is an error and delivers nothing.
    uint64_t read(void* buffer, uint64_t length) override
    {
        if (!canTransfer() || position_ < 0) {
            state_ = QV::GP::kStateError;
            return 0;
        }
        const uint64_t n = std::min<uint64_t>(length, data_.size() - uint64_t(position_));
        std::memcpy(buffer, data_.data() + position_, n);
        position_ += int64_t(n);
        if (n < length)
            state_ = QV::GP::kStateEnd;
        return n;
    }
    uint64_t write(const void*, uint64_t) override { return 0; }
    int64_t position() override { return position_; }
    void seek(int64_t offset, int32_t origin) override
    {
        // Whoever measures the size by seeking to the end and asking for the position gets -1.
        if (origin == QV::GP::kSeekEnd) {
            position_ = -1;
            return;
        }
        const int64_t target = origin == QV::GP::kSeekStart ? offset : position_ + offset;
        // Recorded before the target is checked, so that a backward jump shows up even when the
        // seek itself is refused.
        if (origin == QV::GP::kSeekCurrent)
            lowestRelativeSeek = std::min(lowestRelativeSeek, target);
        if (target < 0 || (origin == QV::GP::kSeekCurrent && position_ < 0)) {
            state_ = QV::GP::kStateError;
            return;
        }
        position_ = target;
        state_ = QV::GP::kStateOk;
    }

    // Starts at the largest value, so a run without any relative seek passes the lower bound
    // check.
    int64_t lowestRelativeSeek = INT64_MAX;

private:
    std::string data_;
    int64_t position_ = 0;
};

TEST(ChunkCore, ChunkSizesBeyondASignedSeekAreReadErrorsWhenTheSizeIsUnknown)
{
    // A loop record, then a chunk whose damaged size, taken as a signed
    // seek, would either leave the stream or lead straight back to the
    // loop record: the search starts behind the loop record and must not
    // find it.
    const std::string loop = zt::pythonBytes("struct.pack('<HIBHi', 5, 7, 0, 96, 99)");
    // The loop record takes 13 bytes and the next header 6, so the damaged chunk's body starts at
    // 19.
    const int64_t bodyStart = int64_t(loop.size()) + 6;
    // As signed 32-bit offsets these are -2147483648, -19 and -1. From position 19 the first
    // leaves the stream, the second lands on the loop record at 0 and the third steps back into
    // the header.
    for (const uint32_t size : {0x80000000u, uint32_t(-bodyStart), 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        const std::string header = zt::pythonBytes("struct.pack('<HI', 9, " + std::to_string(size) + ")");
        const std::string bytes = loop + header + "tail";
        SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
        for (const bool find : {true, false}) {
            UnsizedStorage storage(bytes);
            Stream in;
            in.setStorage(&storage);
            in.setByteOrder(Stream::kLittleEndian);
            storage.seek(int64_t(loop.size()), QV::GP::kSeekStart);
            // With a known size the remaining bytes would expose the damaged size; -1 makes sure
            // that this cannot help here.
            ASSERT_EQ(SER::bytesLeft(in), -1) << "the storage must not tell its size";
            TestProgram::Loop target;
            std::string message;
            const int32_t code = find ? serErrorCode([&] { SER::findObjectChunk(rc, in, target); }, &message)
                                      : serErrorCode([&] { SER::skipChunk(rc, in, 9); }, &message);
            EXPECT_EQ(code, 5);
            EXPECT_EQ(message, "could not read");
            EXPECT_EQ(target.start, 0);
            // No relative seek may lead to a place before the damaged chunk's body.
            EXPECT_GE(storage.lowestRelativeSeek, bodyStart);
        }
    }
}

TEST(ChunkIds, OnlyTheDocumentedIdsAreShared)
{
    size_t count = 0;
    const SER::ClassChunk* table = SER::classChunks(count);
    // A set per id merges repeated entries of one class, so a size above 1 means that different
    // classes share the id.
    std::map<uint16_t, std::set<std::string>> byId;
    for (size_t i = 0; i < count; ++i)
        byId[table[i].id].insert(std::string(table[i].className));
    for (const auto& [id, names] : byId) {
        if (id == 29)
            EXPECT_EQ(names, (std::set<std::string>{"BParFXShaper", "BParFXSurroundPanner"}));
        else
            EXPECT_EQ(names.size(), 1u) << "id " << id << " shared by " << *names.begin();
    }
    // Data chunk ids never collide with an object id, except 74 which the
    // group dynamics block and the group's list chunk share.
    for (uint16_t data : {50, 51, 52, 53, 54, 55, 56, 57, 61, 72, 73, 75})
        EXPECT_EQ(byId.count(data), 0u) << data;
    ASSERT_NE(SER::findClassChunk("BProgram"), nullptr);
    EXPECT_TRUE(SER::findClassChunk("BProgram")->structured);
    EXPECT_FALSE(SER::findClassChunk("BSample")->structured);
}

} // namespace
