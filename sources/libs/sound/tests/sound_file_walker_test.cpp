#include "sound/sound_file_walker.h"

#include "varave/gp/compressed_storage.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_type.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace QV;
using namespace QV::SND;
using GP::fourCC;

const std::string kPackType = "#QV#Vesk#SoundPack#";
constexpr uint32_t kPackVersion = 325;

struct Chunk {
    std::string kind; // four characters
    std::string hex;  // payload bytes
};

// One compressed document file to write.
struct Pack {
    Pack(std::string path_, std::vector<Chunk> chunks_, uint32_t version_ = kPackVersion, int headerType_ = 2,
         std::string type_ = kPackType)
        : path(std::move(path_)), chunks(std::move(chunks_)), version(version_), headerType(headerType_),
          type(std::move(type_))
    {
    }
    std::string path;
    std::vector<Chunk> chunks;
    uint32_t version = kPackVersion;
    int headerType = 2;           // 0: no file header
    std::string type = kPackType; // document type
    std::string trailingHex;      // bytes after the last chunk
};

// Writes the files with python's struct and zlib, from the published layout:
// a 60-byte file header (tag, header type, marker, document type, version),
// then per chunk a 24-byte header and one zlib stream. One python run for all.
void writePacks(const std::vector<Pack>& packs)
{
    std::string spec;
    for (const Pack& pack : packs) {
        spec += pack.path + "|" + std::to_string(pack.version) + "|" + std::to_string(pack.headerType) + "|"
            + pack.type + "|" + pack.trailingHex;
        for (const Chunk& chunk : pack.chunks)
            spec += "|" + chunk.kind + ":" + chunk.hex;
        spec += "\n";
    }
    zt::TempDir specDir;
    zt::writeFile(specDir / "spec.txt", spec);
    const zt::CommandResult result = zt::runCommand("python3 - '" + (specDir / "spec.txt").string() + "' <<'EOF'\n"
        "import sys, struct, zlib\n"
        "cc = lambda s: struct.unpack('>I', s.encode('latin1'))[0]\n"
        "for line in open(sys.argv[1]).read().splitlines():\n"
        "    path, version, header, doctype, trailing, *chunks = line.split('|')\n"
        "    out = b''\n"
        "    if int(header):\n"
        "        out += struct.pack('<II', cc('-qv-'), int(header)) + b'#QV#CS#Document#'\n"
        "        out += doctype.encode().ljust(32, b'\\0') + struct.pack('<I', int(version))\n"
        "    for spec in chunks:\n"
        "        kind, data = spec[:4], bytes.fromhex(spec[5:])\n"
        "        z = zlib.compress(data)\n"
        "        out += struct.pack('<6I', cc('data'), 2, cc(kind), cc('zlib'), len(z), len(data)) + z\n"
        "    open(path, 'wb').write(out + bytes.fromhex(trailing))\n"
        "EOF");
    ASSERT_EQ(result.exitCode, 0);
}

std::string idText(uint32_t id)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[size_t(i)] = char(id >> (24 - 8 * i));
    return text;
}

// Records every call; answers from its settings.
class RecordingReader : public ISoundFileReader {
public:
    bool beginFile(uint32_t rootId, GP::Stream& stream, uint32_t documentVersion) override
    {
        calls.push_back("beginFile " + idText(rootId) + " " + std::to_string(documentVersion));
        if (rootId == fourCC('v', 's', 'p', ' ')) {
            uint32_t version = 0;
            if (!readPackVersion(version, stream))
                return false;
            calls.push_back("pack " + std::to_string(version));
        } else if (rootId != kInfoChunkId) {
            // Any other root is read whole, through the walker running us.
            std::string payload(walker->chunks->getChunkSize(), '\0');
            stream.readBytes(payload.data(), payload.size());
        }
        return acceptFile;
    }
    void beginContent(uint32_t documentVersion) override
    {
        calls.push_back("beginContent " + std::to_string(documentVersion));
    }
    int32_t readChunk(uint32_t id, GP::Stream& stream, uint32_t size) override
    {
        calls.push_back(idText(id) + " " + std::to_string(size));
        seenWalker = walker;
        return answer ? answer(id, stream, size) : kChunkSkip;
    }
    void endFile(bool success) override { calls.push_back(success ? "endFile true" : "endFile false"); }

    bool acceptFile = true;
    std::function<int32_t(uint32_t, GP::Stream&, uint32_t)> answer;
    std::vector<std::string> calls;
    SoundFileWalker* seenWalker = nullptr;
};

class SoundFileWalkerTest : public ::testing::Test {
protected:
    void SetUp() override { GP::registerPredefinedFileTypes(); }

    // Opens and walks a written file; minus the open's code when it is not 0.
    static int32_t walk(const std::string& path, RecordingReader& reader)
    {
        SoundFileWalker walker;
        GP::CompressedFileStream stream;
        const int32_t opened = openSoundFile(walker, GP::FileName(path), kPackType, kPackVersion, stream);
        EXPECT_EQ(opened, kSoundFileOpen);
        if (opened != kSoundFileOpen)
            return -opened;
        EXPECT_EQ(walker.documentVersion, kPackVersion);
        const int32_t result = walkSoundFile(walker, stream, reader);
        EXPECT_EQ(walker.depth, 0);
        EXPECT_EQ(walker.stream, nullptr);
        EXPECT_EQ(walker.chunks, nullptr);
        return result;
    }

    std::string path(const std::string& leaf) const { return (dir_ / leaf).string(); }

    zt::TempDir dir_;
};

const Chunk kVsp { "vsp ", "45010000" }; // pack version 325
const Chunk kInfo { "info", "3c612f3e" }; // "<a/>"

TEST_F(SoundFileWalkerTest, NestedBlocksEndAtTheRootsOwnClosingChunk)
{
    writePacks({ Pack { path("nested.vsp"),
        { kVsp, kInfo, { "vsp ", "01000000" }, kInfo, { "VSP ", "" }, kInfo, { "VSP ", "" }, { "gnrc", "00" } } } });
    RecordingReader reader;
    const int32_t result = walk(path("nested.vsp"), reader);
    EXPECT_EQ(result, kWalkDone);
    EXPECT_EQ(reader.calls,
        (std::vector<std::string> { "beginFile vsp  325", "pack 325", "beginContent 325", "info 4", "vsp  4",
            "info 4", "VSP  0", "info 4", "endFile true" }));
}

TEST_F(SoundFileWalkerTest, WalkOutcomes)
{
    struct Case {
        const char* what;
        std::vector<Chunk> chunks;
        std::function<int32_t(uint32_t, GP::Stream&, uint32_t)> answer;
        bool acceptFile;
        int32_t result;
        std::vector<std::string> calls;
        std::string trailingHex = "";
    };
    const Case cases[] = {
        { "no info after the root", { kVsp, { "gnrc", "00" } }, nullptr, true, kWalkNoContent,
            { "beginFile vsp  325", "pack 325" } },
        { "the reader refuses the file", { kVsp, kInfo }, nullptr, false, kWalkFailed,
            { "beginFile vsp  325", "pack 325" } },
        { "skipping everything reaches the end", { kVsp, kInfo, { "gnrc", "0102" } }, nullptr, true, kWalkDone,
            { "beginFile vsp  325", "pack 325", "beginContent 325", "info 4", "gnrc 2", "endFile true" } },
        { "a root without closing id runs to the end", { { "abcd", "00" }, kInfo, { "ABCD", "" } }, nullptr, true,
            kWalkDone, { "beginFile abcd 325", "beginContent 325", "info 4", "ABCD 0", "endFile true" } },
        { "the reader fails a chunk", { kVsp, kInfo, kInfo }, [](uint32_t, GP::Stream&, uint32_t) { return 0; },
            true, kWalkFailed, { "beginFile vsp  325", "pack 325", "beginContent 325", "info 4", "endFile false" } },
        { "an info root runs until the reader stops", { kInfo, kInfo, { "VSP ", "" }, kInfo },
            [](uint32_t id, GP::Stream&, uint32_t) { return id == fourCC('V', 'S', 'P', ' ') ? 3 : 2; }, true,
            kWalkDone,
            { "beginFile info 325", "beginContent 325", "info 4", "info 4", "VSP  0", "endFile true" } },
        { "damage between chunks is no end of data", { kVsp, kInfo }, nullptr, true, kWalkFailed,
            { "beginFile vsp  325", "pack 325", "beginContent 325", "info 4", "endFile false" },
            "61746164020000006f666e69" },
    };
    std::vector<Pack> packs;
    for (const Case& c : cases) {
        packs.push_back(Pack { path(std::to_string(packs.size()) + ".vsp"), c.chunks });
        packs.back().trailingHex = c.trailingHex;
    }
    writePacks(packs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        RecordingReader reader;
        reader.answer = c.answer;
        reader.acceptFile = c.acceptFile;
        EXPECT_EQ(walk(packs[i].path, reader), c.result) << c.what;
        EXPECT_EQ(reader.calls, c.calls) << c.what;
    }
}

TEST_F(SoundFileWalkerTest, WhatAReaderLeavesOfAChunkIsSkipped)
{
    RecordingReader reader;
    std::vector<uint8_t> firstBytes;
    reader.answer = [&](uint32_t id, GP::Stream& stream, uint32_t size) {
        if (id == fourCC('d', 'a', 't', 'a') && size > 0) {
            uint8_t byte = 0;
            stream.readBytes(&byte, 1); // one byte of several
            firstBytes.push_back(byte);
        }
        return int32_t(kChunkConsumed);
    };
    writePacks({ Pack { path("partial.vsp"),
        { kVsp, kInfo, { "data", "0a0b0c0d" }, { "data", "" }, { "data", "1f2f" }, { "VSP ", "" } } } });
    EXPECT_EQ(walk(path("partial.vsp"), reader), kWalkDone);
    EXPECT_EQ(firstBytes, (std::vector<uint8_t> { 0x0a, 0x1f }));
    EXPECT_EQ(reader.calls.back(), "endFile true");
    EXPECT_EQ(reader.calls.size(), 8u);
}

TEST_F(SoundFileWalkerTest, TheReadersWalkerIsRestoredOnEveryExit)
{
    SoundFileWalker outer;
    RecordingReader reader;
    reader.walker = &outer;
    reader.answer = [](uint32_t, GP::Stream&, uint32_t) -> int32_t { throw std::runtime_error("reader failed"); };
    writePacks({ Pack { path("pack.vsp"), { kVsp, kInfo } } });
    SoundFileWalker walker;
    GP::CompressedFileStream stream;
    ASSERT_EQ(openSoundFile(walker, GP::FileName(path("pack.vsp")), kPackType, kPackVersion, stream), kSoundFileOpen);
    EXPECT_THROW(walkSoundFile(walker, stream, reader), std::runtime_error);
    EXPECT_EQ(reader.seenWalker, &walker);
    EXPECT_EQ(reader.walker, &outer);
    EXPECT_EQ(walker.depth, 0);
    EXPECT_EQ(walker.stream, nullptr);

    walker.documentVersion = 9;
    clearSoundFileWalker(walker);
    EXPECT_EQ(walker.documentVersion, 0u);
}

TEST_F(SoundFileWalkerTest, OpeningChecksTheDocumentHeader)
{
    struct Case {
        const char* what;
        uint32_t version;
        int headerType;
        std::string type;
        int32_t result;
    } const cases[] = {
        { "the right type and version", kPackVersion, 2, kPackType, kSoundFileOpen },
        { "one version too new", kPackVersion + 1, 2, kPackType, kSoundFileTooNew },
        { "a plain compressed file", 0, 1, kPackType, kSoundFileWrongKind },
        { "another document type", kPackVersion, 2, "#QV#Other#", kSoundFileWrongKind },
    };
    std::vector<Pack> packs;
    for (const Case& c : cases)
        packs.push_back(Pack { path(std::to_string(packs.size()) + ".vsp"), { kVsp, kInfo }, c.version, c.headerType,
                               c.type });
    writePacks(packs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SoundFileWalker walker;
        GP::CompressedFileStream stream;
        EXPECT_EQ(openSoundFile(walker, GP::FileName(packs[i].path), kPackType, kPackVersion, stream), cases[i].result)
            << cases[i].what;
    }
    SoundFileWalker walker;
    GP::CompressedFileStream stream;
    EXPECT_EQ(openSoundFile(walker, GP::FileName((dir_ / "missing.vsp").string()), kPackType, kPackVersion, stream),
        kSoundFileCannotOpen);
}

TEST_F(SoundFileWalkerTest, ClosingIds)
{
    EXPECT_EQ(closingChunkId(fourCC('v', 's', 'p', ' ')), fourCC('V', 'S', 'P', ' '));
    EXPECT_EQ(closingChunkId(fourCC('c', 'l', 'b', 'd')), fourCC('C', 'L', 'B', 'D'));
    EXPECT_EQ(closingChunkId(fourCC('s', 's', 'n', 'd')), fourCC('S', 'S', 'N', 'D'));
    EXPECT_EQ(closingChunkId(fourCC('i', 'n', 'f', 'o')), 0u);
    EXPECT_EQ(closingChunkId(fourCC('V', 'S', 'P', ' ')), 0u);
}

} // namespace
