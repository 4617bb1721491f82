/*
 * Checks how patch files are inspected and how their sound information is read and rewritten.
 * PatchFiles builds headers of three generations from python field lists, and other tests wrap
 * patches in monoliths, sound containers and file containers. The first half compares the facts
 * that inspectPatchFile reports; the second writes a reference block in SetUp, lets python place
 * its document into test patches and reads or rewrites them through the patch functions. Python
 * also examines rewritten files from outside, so layout and digests are not confirmed by the code
 * under test alone. Refused rewrites are proved by hashing the whole folder before and after.
 */
#include "database/patch_inspection.h"

#include "db_test_support.h"
#include "patch_test_support.h"
#include "fake_content_libraries.h"

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/files/monolith.h"
#include "engine/files/monolith_writer.h"
#include "engine/paths/path.h"
#include "engine/files/patch_header.h"
#include "engine/patchio/tests/container_test_support.h"
#include "engine/serialisation/engine_helpers.h"
#include "sound/sound_info.h"
#include "testsupport/path_test_support.h"
#include "varave/gp/file_container_storage.h"
#include "sound/soundconverter/sound_converter.h"
#include "varave/qvxml/init_xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace QV::DB;
using dbtest::kGen2;
using dbtest::kGen3;
using dbtest::PatchFiles;
namespace R = PatchSoundInfoResult;

// Shortcut for a single file. The fields are python tuples of offset, struct code and value, and
// tail is a python expression for the bytes after the data, by default none. Tests with several
// files collect them in one PatchFiles and write once.
void writePatch(const std::string& path, int size, char order, const std::string& fields, int dataBytes = 0,
                const std::string& tail = "b''")
{
    PatchFiles().add(path, size, order, fields, dataBytes, tail).write();
}

class PatchInspection : public ::testing::Test {
public:
    // Once for the whole suite, before any test opens a path inside a monolith.
    static void SetUpTestSuite() { installMonolithServices(); }
    void SetUp() override
    {
        // Registered as 0x4210, while the headers below store the decimal number 4210; both must
        // lead to this library.
        libraries.add(0x4210, 0, "Strings Library");
        // The older kind of id: 0x42 stands in the upper half of the word at offset 32 in a
        // generation-1 header, and at offset 156 in a generation-2 one.
        libraries.addOlder(0x42, "Old Keys");
    }
    std::string file(const std::string& name) { return (dir.path() / name).string(); }

    zt::TempDir dir;
    dbtest::FakeContentLibraries libraries;
};

struct InspectCase {
    const char* name;
    const char* extension;
    // The header size selects the generation: 36 bytes for the first, 170 for the second, 222 for
    // the third.
    int size;
    std::string fields;
    const char* kind;
    const char* creator;
    const char* library;
    // In the generation-3 cases this is 1000 plus the word at offset 54, so 7 gives 1007; a header
    // that leaves the word unset gives 1.
    uint32_t kindCode;
    // A double, because the size can pass 32 bits: generation 3 keeps the low half at offset 38
    // and the high half at 50, so 16 and 1 make 4294967296 + 16 = 4294967312.
    double totalSampleSize;
};

TEST_F(PatchInspection, HeadersOfEveryGenerationInBothByteOrders)
{
    const std::vector<InspectCase> cases = {
        {"gen1 instrument", "zqi", 36, "(0,'I',0x7FA89012),(8,'H',0x10),(28,'I',5000)", "Instrument",
         "Zantrel 1.x familiy", "-", 1, 5000},
        {"gen1 other tool", "tqk2", 36, "(0,'I',0xA4D6E55A),(8,'H',0x10),(32,'I',0x00420000)", "Multi", "Zorazid 2",
         "Old Keys", 1047, 0},
        {"gen2 Zan5", "zqi", 170, kGen2 + "(14,'H',0),(16,'I',0x05060600),(20,'I',C('Zan5'))", "Multi",
         "Unknown Tool (unsupported)", "none", 1, 0},
        {"gen3 Zan5", "zqb", 222, kGen3 + "(14,'H',2),(16,'I',0x05060600),(20,'I',C('Zan5')),(178,'I',16)",
         "Instrument Bank", "Zantrel V5.6.6.016", "none", 1, 0},
        {"gen2 build from the version word", "zqi", 170,
         kGen2 + "(14,'H',9),(16,'I',0x050606FF),(20,'I',C('Zan4')),(166,'I',0)", "", "Zantrel V5.6.6.255", "none", 1,
         0},
        {"gen2 build field", "zqi", 170, kGen2 + "(16,'I',0x05060600),(20,'I',C('QvS2')),(166,'I',7)", "Multi",
         "Zantrel V5.6.6.007", "none", 1, 0},
        {"debug build", "zqi", 222, kGen3 + "(16,'I',0x05060600),(20,'I',C('QDS2')),(178,'I',16)", "Multi",
         "Zantrel (DEBUG) V5.6.6.016", "none", 1, 0},
        {"gen2 Tam4", "zqi", 170, kGen2 + "(20,'I',C('Tam4'))", "Multi", "Unknown Tool (unsupported)", "none", 1, 0},
        {"gen3 Tam4", "zqi", 222, kGen3 + "(20,'I',C('Tam4'))", "Multi", "Zorazid 4", "none", 1, 0},
        {"registered library, size halves", "zqi", 222,
         kGen3 + "(14,'H',1),(54,'I',7),(156,'H',4210),(38,'I',16),(50,'I',1),(20,'I',C('MRVX'))", "Instrument",
         "Morvex", "Strings Library", 1007, 4294967312.0},
        {"unregistered library", "zqi", 222, kGen3 + "(156,'H',1234),(20,'I',C('Z4PL'))", "Multi",
         "3rd Party Conversion Tool (supported)", "??? (not registered)", 1, 0},
        {"older library id", "zqi", 170, kGen2 + "(156,'H',0x42),(158,'I',0x10),(20,'I',C('Z4PL'))", "Multi",
         "Unknown Tool (unsupported)", "Old Keys", 1, 0},
    };
    PatchFiles files;
    auto pathOf = [&](std::size_t index, char order) {
        // A folder per case and byte order, such as "0le" and "0be", lets every file be called
        // "patch" plus its extension, which is what the title check below expects.
        return file(std::to_string(index) + (order == '<' ? "le" : "be") + "/patch." + cases[index].extension);
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (const char order : {'<', '>'}) {
            // The folders are made here, ahead of the files that are written in one go after the
            // loops.
            std::filesystem::create_directories(std::filesystem::path(pathOf(i, order)).parent_path());
            files.add(pathOf(i, order), cases[i].size, order, cases[i].fields);
        }
    }
    files.write();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const InspectCase& c = cases[i];
        for (const char order : {'<', '>'}) {
            SCOPED_TRACE(std::string(c.name) + " " + order);
            const std::string path = pathOf(i, order);
            PatchInfo info;
            // Sized for the largest header; the shorter generations fill just the front part.
            uint8_t header[222];
            ASSERT_TRUE(inspectPatchFile(posixPath(path), info, header));
            EXPECT_EQ(info.kind, c.kind);
            EXPECT_EQ(info.creator, c.creator);
            EXPECT_EQ(info.library, c.library);
            EXPECT_EQ(info.kindCode, c.kindCode);
            EXPECT_DOUBLE_EQ(info.totalSampleSize, c.totalSampleSize);
            EXPECT_EQ(info.generation, c.size == 36 ? 1u : c.size == 170 ? 2u : 3u);
            EXPECT_EQ(info.infoKind, 3u);
            EXPECT_EQ(info.title, std::string("patch.") + c.extension);
            // The buffer is handed out in host order.
            EXPECT_TRUE(kPatchMagicInstrument == engine_bytes::load32(header)
                        || engine_bytes::load32(header) == kPatchMagicMulti2
                        || engine_bytes::load32(header) == kPatchMagicInstrument);
        }
    }
}

// Uses a big-endian file with distinct counts, so a swapped or shifted field would show.
TEST_F(PatchInspection, CountsTextAndDataLengthAreCopied)
{
    const std::string path = file("counts.zqi");
    // The text is 9 times 9 bytes plus 4, so 85 bytes from offset 69 to 153. It fills its field
    // without a closing zero, and a reader that searched for one would run into the fields behind
    // it.
    writePatch(path, 222, '>',
               kGen3 + "(4,'I',40),(32,'H',12),(34,'H',3),(36,'H',1),(69,'s',b'Warm pad ' * 9 + b'soft'),(156,'H',0)", 40);
    PatchInfo info;
    uint8_t header[222];
    ASSERT_TRUE(inspectPatchFile(posixPath(path), info, header));
    EXPECT_EQ(info.zoneCount, 12u);
    EXPECT_EQ(info.groupCount, 3u);
    EXPECT_EQ(info.thirdCount, 1u);
    EXPECT_EQ(info.dataLength, 40u);
    std::string text;
    for (int i = 0; i < 9; ++i)
        text += "Warm pad ";
    EXPECT_EQ(info.headerText, text + "soft"); // 85 bytes, no terminator
    // The value of a fact that has not been filled in; inspection leaves it alone.
    EXPECT_EQ(info.channels, 0xFFFFFFFFu); // sample facts are not the header's
}

// A file with a foreign content and a file that does not exist must look alike to the caller:
// false, with question marks for the texts.
TEST_F(PatchInspection, UnreadableFilesAreMarkedUnknown)
{
    zt::writeFile(file("notes.txt"), std::string("just text, no patch header here at all......"));
    for (const std::string& path : {file("notes.txt"), file("missing.zqi")}) {
        PatchInfo info;
        uint8_t header[222];
        // A mark that shows whether the buffer is cleared even when no header can be read.
        header[0] = 0x55;
        EXPECT_FALSE(inspectPatchFile(posixPath(path), info, header));
        EXPECT_EQ(info.kind, "???");
        EXPECT_EQ(info.creator, "???");
        EXPECT_EQ(info.infoKind, 3u);
        EXPECT_EQ(header[0], 0); // zeroed first
    }
}

// A patch inside a monolith must report the same facts as a plain file, in either byte order and
// generation.
TEST_F(PatchInspection, PatchesInsideAMonolithGiveTheirRecords)
{
    const std::string source = file("inner.zqi");
    const std::string source2 = file("old.zqi");
    PatchFiles()
        .add(source, 222, '<',
             kGen3 + "(14,'H',1),(54,'I',3),(16,'I',0x05060600),(20,'I',C('Zan5')),(178,'I',16),(4,'I',10)", 10)
        .add(source2, 170, '>', kGen2 + "(14,'H',0),(16,'I',0x05060600),(20,'I',C('Zan4')),(166,'I',3)")
        .write();
    // The monolith copies its content from the two patches, so these have to be on disk before
    // write is called.
    MonolithWriter writer;
    writer.root.files.push_back({3, "inner.zqi", posixPath(source)});
    writer.root.files.push_back({3, "old.zqi", posixPath(source2)});
    const BPath container = posixPath(file("bundle.zqs"));
    ASSERT_EQ(writer.write(container), MonolithWriter::Result::kOk);

    BPath inner;
    // A path in two parts: the monolith file and the name of the entry in it.
    ASSERT_TRUE(inner.setContainerPath(container, BPath("inner.zqi")));
    PatchInfo info;
    uint8_t header[222];
    ASSERT_TRUE(inspectPatchFile(inner, info, header));
    EXPECT_EQ(info.kind, "Instrument");
    EXPECT_EQ(info.kindCode, 1003u);
    EXPECT_EQ(info.creator, "Zantrel V5.6.6.016");
    EXPECT_EQ(info.generation, 3u);
    EXPECT_EQ(info.dataLength, 10u);
    // The title is the entry's name, not that of the monolith around it.
    EXPECT_EQ(info.title, "inner.zqi");

    BPath old;
    ASSERT_TRUE(old.setContainerPath(container, BPath("old.zqi")));
    // info and header still hold the first patch here, so each value checked below must have been
    // replaced.
    ASSERT_TRUE(inspectPatchFile(old, info, header));
    EXPECT_EQ(info.kind, "Multi");
    EXPECT_EQ(info.creator, "Zantrel V5.6.6.003");
    EXPECT_EQ(info.generation, 2u);

    BPath missing;
    // Building the path succeeds even though the monolith has no such entry; the failure comes
    // with the inspection.
    ASSERT_TRUE(missing.setContainerPath(container, BPath("nothing.zqi")));
    EXPECT_FALSE(inspectPatchFile(missing, info, header));
    EXPECT_EQ(info.kind, "???");
}

// Patches stored as sound containers are recognised by the header item inside them and reported as
// generation 4. The test follows one such file through inspection, the library reference, a
// surrounding file container and the sound information.
TEST_F(PatchInspection, SoundContainersGoThroughTheirHeaderItem)
{
    QV::GP::registerPredefinedFileTypes();
    // A process-wide setting, which the last line of the test puts back to the default.
    QV::SOUND::setItemFactory(qvsItemFactory());
    installSoundItemHeaderReader();
    containertest::startSoundServices();

    containertest::PatchRecipe spec;
    // The header is sealed for the stream that goes into the same file, so the two must be kept
    // together.
    BPatchHeader header = containertest::sealedHeader(spec.stream);
    header.setU32(PatchHeaderField::kIcon, 2);
    header.setU16(PatchHeaderField::kLibraryId, 4210);
    // The icon and the library id were changed after sealing; without this the digest would still
    // describe the old header.
    header.updateDigest();
    spec.header = header;
    const std::string good = file("sound.zqi");
    ASSERT_TRUE(containertest::writePatchFile(good, spec));
    // A copy with the generation-2 marker. A container is refused with it, although the file
    // around it is otherwise built the same way.
    BPatchHeader wrongMarker = header;
    wrongMarker.setU32(PatchHeaderField::kMarker, kPatchMarkerGeneration2);
    spec.header = wrongMarker;
    const std::string bad = file("other.zqi");
    ASSERT_TRUE(containertest::writePatchFile(bad, spec));

    PatchInfo info;
    uint8_t bytes[222];
    ASSERT_TRUE(inspectPatchFile(posixPath(good), info, bytes));
    EXPECT_EQ(info.generation, 4u);
    EXPECT_EQ(info.kind, "Instrument");
    EXPECT_EQ(info.kindCode, 1002u);
    EXPECT_EQ(info.creator, "Zantrel V5.6.6.016");
    EXPECT_EQ(info.library, "Strings Library");
    // The caller gets the stored header byte for byte, all 222 bytes.
    EXPECT_EQ(std::memcmp(bytes, header.bytes.data(), 222), 0);

    // The engine's library reference sees the container through the
    // installed reader.
    installPatchFileInfoReader();
    uint16_t libraryId = 0;
    uint32_t subId = 0;
    EXPECT_TRUE(libraryReference(posixPath(good), libraryId, subId));
    EXPECT_EQ(libraryId, 4210); // flag 0x20: the field as stored
    // The reader is a global hook as well and is taken out again once the reference has been
    // checked.
    setPatchFileInfoReader(nullptr);

    EXPECT_FALSE(inspectPatchFile(posixPath(bad), info, bytes));
    EXPECT_EQ(info.kind, "???");
    // The container was recognised before its header was refused, so the generation is set
    // although the kind is unknown.
    EXPECT_EQ(info.generation, 4u);

    // A file container holds the patch as its content "patch.<ext>".
    const std::vector<uint8_t> patchBytes = zt::readFile(good);
    const std::string bundle = file("bundle.zqx");
    // In this path the "<" divides the container file from the name of its content.
    ASSERT_EQ(QV::GP::writeContainerContent(QV::GP::FileName(bundle + "<patch.zqx"), patchBytes.data(),
                                            patchBytes.size()),
              QV::GP::ContentWrite::kWritten);
    ASSERT_TRUE(inspectPatchFile(posixPath(bundle), info, bytes));
    EXPECT_EQ(info.generation, 4u);
    EXPECT_EQ(info.kindCode, 1002u);
    // The title comes from the outer file, not from the content "patch.zqx".
    EXPECT_EQ(info.title, "bundle.zqx");

    // The sound information goes through the container's own item.
    QV::SND::SoundInfo record;
    ASSERT_EQ(readPatchSoundInfo(posixPath(good), record), R::kDone);
    EXPECT_EQ(record.name, "A patch");
    record.name = "Renamed";
    // Rewriting goes through the container as well: the following read opens the file anew and
    // must find the changed name.
    ASSERT_EQ(writePatchSoundInfo(posixPath(good), record), R::kDone);
    QV::SND::SoundInfo back;
    ASSERT_EQ(readPatchSoundInfo(posixPath(good), back), R::kDone);
    EXPECT_EQ(back.name, "Renamed");
    // A file the user marked read-only keeps what it has.
    std::filesystem::permissions(good, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    record.name = "Not stored";
    // The refusal has to show in the result, and the next read proves that the earlier name is
    // still stored.
    EXPECT_EQ(writePatchSoundInfo(posixPath(good), record), R::kNotWritten);
    ASSERT_EQ(readPatchSoundInfo(posixPath(good), back), R::kDone);
    EXPECT_EQ(back.name, "Renamed");

    QV::SOUND::setItemFactory(QV::SOUND::defaultItemFactory());
}

// --- the sound-info block --------------------------------------------------------

QV::SND::SoundInfo sampleRecord()
{
    QV::SND::SoundInfo info;
    info.name = "Grand";
    info.vendor = "Quorvane";
    info.addAttribute("Piano");
    // writePatchSoundInfo drops this attribute, so a record read back from a rewritten patch has
    // "Piano" alone. The block test compares with the whole record, this attribute included.
    info.addAttribute("Invalid File");
    return info;
}

// Every file of the folder with its SHA-256, as one text.
std::string folderState(const std::filesystem::path& folder)
{
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        lines.push_back(entry.path().string() + " " + dbtest::sha256(entry.path().string()));
    // Directory iteration has no fixed order, so the lines are sorted to make two snapshots
    // comparable. As the path is part of each line, an added or missing file changes the text too.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// Adds a reference block to the inspection fixture: block.bin holds sampleRecord as the writer
// stores it, and the tests take its document for their own files.
class PatchSoundInfo : public PatchInspection {
public:
    void SetUp() override
    {
        PatchInspection::SetUp();
        // Both subsystems live for the whole process while SetUp runs for every test, so they are
        // started just the first time.
        if (!QV::XML::isXmlSubsystemStarted())
            QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
        if (!QV::SND::isSoundConverterStarted())
            QV::SND::initSoundConverter(QV::SND::kSoundConverterInterfaceVersion, 0xF0002);
        block = file("block.bin");
        BFile out;
        ASSERT_EQ(out.open(posixPath(block), true, true), BFile::kOk);
        uint32_t count = 0;
        ASSERT_EQ(writeSoundInfoBlock(sampleRecord(), out, count), R::kDone);
        // Closed before the size is compared, so that everything written has reached the file.
        out.close();
        // The count covers the whole block, its 12-byte head as well as the document.
        ASSERT_EQ(count, std::filesystem::file_size(block));
    }
    // The document of block.bin, as python names it.
    static constexpr const char* kDocument = "doc = open(sys.argv[1], 'rb').read()[12:]";
    void writeWithDocument(PatchFiles& files)
    {
        // Runs the collected script with two names defined in front of it: doc, the document from
        // block.bin, which tails can use, and data, the bytes 0 to 255 repeated 4096 times, which
        // is 1,048,576 bytes in all.
        dbtest::python("import patch_files, struct\nC = lambda t: int.from_bytes(t.encode(), 'big')\n"
                       "data = bytes(range(256)) * 4096\n"
                       + std::string(kDocument) + "\n" + files.script(),
                       {block});
        // The script has run already, so the collection is emptied and holds no files to be
        // written a second time.
        files.clear();
    }
    int32_t readBlockFile(const std::string& path, QV::SND::SoundInfo& info)
    {
        BFile in;
        // The value -1 stands for a file that could not be opened, as opposed to a result of the
        // block reader.
        if (in.open(posixPath(path), false, false) != BFile::kOk)
            return -1;
        return readSoundInfoBlock(in, info);
    }

    std::string block;
};

TEST_F(PatchSoundInfo, BlockLayoutAndItsByteOrders)
{
    // Python takes the block apart and then builds variants: one in big-endian order, one with a
    // length of 0x100000, one with a length a byte beyond the document, and one with a single bit
    // of the magic changed.
    const std::string out = dbtest::python(
        "import patch_files, struct, xml.etree.ElementTree as ET\n"
        "b = open(sys.argv[1], 'rb').read()\n"
        "magic, version, head, n = struct.unpack('<IHHI', b[:12])\n"
        "print(b[:8].hex(), n == len(b) - 12, ET.fromstring(b[12:]).tag)\n"
        "doc = b[12:]\n"
        "patch_files.write(sys.argv[1] + '.be', patch_files.block(doc, '>'))\n"
        "patch_files.write(sys.argv[1] + '.big', struct.pack('<IHHI', patch_files.MAGIC, 0x0101, 12, 0x100000), doc)\n"
        "patch_files.write(sys.argv[1] + '.short', struct.pack('<IHHI', patch_files.MAGIC, 0x0101, 12, len(doc) + 1), doc)\n"
        "patch_files.write(sys.argv[1] + '.magic', struct.pack('<IHHI', patch_files.MAGIC ^ 1, 0x0101, 12, len(doc)), doc)\n",
        {block});
    // The first eight bytes are the magic, the version 0x0101 and the head size 12, each in
    // little-endian order. True says that the stored length is the file size less those 12 bytes.
    EXPECT_EQ(out, "aee10eb001010c00 True soundinfo\n");

    QV::SND::SoundInfo expected = sampleRecord();
    // The reader finds out the byte order itself; both files must give the same record.
    for (const std::string& name : {block, block + ".be"}) {
        SCOPED_TRACE(name);
        QV::SND::SoundInfo info;
        EXPECT_EQ(readBlockFile(name, info), R::kDone);
        EXPECT_TRUE(info == expected);
    }
    // A length beyond what is there and a wrong magic are both reported as a bad block, so no
    // partial document gets through.
    for (const char* bad : {".big", ".short", ".magic"}) {
        QV::SND::SoundInfo info;
        EXPECT_EQ(readBlockFile(block + bad, info), R::kBadBlock) << bad;
    }

    // A stream that does not take the block is a failure, not a success.
    BFile readOnly;
    ASSERT_EQ(readOnly.open(posixPath(block), false, false), BFile::kOk);
    // Starts at 7 so that the zero expected below must come from the call.
    uint32_t count = 7;
    EXPECT_EQ(writeSoundInfoBlock(sampleRecord(), readOnly, count), R::kNotWritten);
    EXPECT_EQ(count, 0u);
}

TEST_F(PatchSoundInfo, RewritesKeepThePatchDataAndLeaveOneBlock)
{
    const std::string gen3 = file("lead.zqi");
    const std::string gen2 = file("pad.zqi");
    PatchFiles files;
    // This patch already carries a block named "Old" behind its 40 data bytes, so the rewrite has
    // something to replace.
    files.add(gen3, 222, '<', kGen3 + "(4,'I',40),(16,'I',0x05060600),(20,'I',C('Zan5'))", 40,
              "patch_files.block(b'<soundinfo version=\"400\"><properties><name>Old</name></properties></soundinfo>')")
        .add(gen2, 170, '<', kGen2 + "(4,'I',0),(16,'I',0x05060600)", 130);
    writeWithDocument(files);
    // Shares its stem with lead.zqi. A rewrite that keeps a backup beside the patch must not take
    // this name, and the hash below shows that it did not.
    zt::writeFile(file("lead.bak"), std::string("a user's own file"));
    const std::string bakHash = dbtest::sha256(file("lead.bak"));

    QV::SND::SoundInfo info = sampleRecord();
    ASSERT_EQ(writePatchSoundInfo(posixPath(gen3), info), R::kDone);
    info.name = "Grand II";
    // The second rewrite meets the block of the first and has a longer name to store, so appending
    // or overwriting in place would leave a wrong layout.
    ASSERT_EQ(writePatchSoundInfo(posixPath(gen3), info), R::kDone);
    // The header of this file gives a data length of 0 although 130 bytes follow; the rewrite has
    // to work the length out from the file.
    ASSERT_EQ(writePatchSoundInfo(posixPath(gen2), info), R::kDone);
    EXPECT_EQ(dbtest::sha256(file("lead.bak")), bakHash);

    // The outside view: one block right after the data, the data unchanged,
    // the length recovered for generation 2, and the header's check values.
    const std::string out = dbtest::python(
        "import patch_files, struct, hashlib\n"
        "data = bytes(range(256)) * 4096\n"
        "for path, size, length in ((sys.argv[1], 222, 40), (sys.argv[2], 170, 130)):\n"
        "    b = open(path, 'rb').read()\n"
        "    n = struct.unpack_from('<I', b, size + length + 8)[0]\n"
        "    print(patch_files.blocks_in(b) == [size + length], len(b) == size + length + 12 + n,\n"
        "          struct.unpack_from('<I', b, 4)[0] == length, b[size:size + length] == data[:length])\n"
        "h = open(sys.argv[1], 'rb').read()[:222]\n"
        "print(hashlib.md5(b'\\x51\\x7a' + h[:162] + bytes(16) + h[178:]).digest() == h[162:178])\n",
        {gen3, gen2});
    // The blocks start at 222 + 40 = 262 and 170 + 130 = 300, and each file ends with its block.
    // The last True is the generation-3 digest: MD5 over two prefix bytes and the header, with the
    // 16 digest bytes at 162 counted as zero.
    EXPECT_EQ(out, "True True True True\nTrue True True True\nTrue\n");

    QV::SND::SoundInfo back;
    ASSERT_EQ(readPatchSoundInfo(posixPath(gen3), back), R::kDone);
    EXPECT_EQ(back.name, "Grand II");
    EXPECT_EQ(back.attributes, std::set<std::string>{"Piano"}); // "Invalid File" dropped
    ASSERT_EQ(readPatchSoundInfo(posixPath(gen2), back), R::kDone);
    EXPECT_EQ(back.name, "Grand II");
    // The engine's own check of the generation-2 header.
    BFile in;
    ASSERT_EQ(in.open(posixPath(gen2), false, false), BFile::kOk);
    uint8_t header[170];
    ASSERT_EQ(in.read(header, 170), 170u);
    // Generation 2 has a 32-bit checksum at offset 162 where generation 3 has its digest, and it
    // must match after the rewrite has changed the length field.
    EXPECT_EQ(engine_bytes::load32(header + 162), BPatchHeader::checksumGen2(header));
}

TEST_F(PatchSoundInfo, ReadingFindsTheBlockByLayout)
{
    // The container layout: a directory at the header's end whose kind-3
    // entry's value, plus the data length and a 27-byte record, leads to the
    // block.
    const std::string head = "struct.pack('<IH8sII', 0x5E70AC54, 0x110, bytes(8), 1, 0)";
    // The head takes 22 bytes and this entry 12, so the directory ends 34 bytes behind the header.
    // The block belongs at 20 + 10 + 27 = 57 bytes behind it, which is why the first file below
    // has 57 - 34 = 23 bytes of padding.
    const std::string entry3 = " + struct.pack('<HIH', 12, 10, 3) + 'p'.encode('utf-16-le') + bytes(2)";
    // The same entry with kind 4: without a kind-3 entry there is no way to the block, and the
    // patch counts as one with nothing stored.
    const std::string entry4 = " + struct.pack('<HIH', 12, 10, 4) + 'p'.encode('utf-16-le') + bytes(2)";
    const std::string layout = file("layout.zqi");
    const std::string noEntry = file("noentry.zqi");
    const std::string big = file("big.zqi");
    const std::string beyond = file("beyond.zqi");
    const std::string zero = file("zero.zqi");
    const std::string gen1 = file("old.zqi");
    const std::string newer = file("newer.zqi");
    const std::string other = file("other.zqi");
    PatchFiles files;
    // The word at offset 42 marks the container layout in the first two files. The others test a
    // block length of 0x100000, a data length past the file's end, a data length of zero, the
    // first generation, a newer version word and big-endian order.
    files.add(layout, 222, '<', kGen3 + "(4,'I',20),(42,'I',1)", 0,
              head + entry3 + " + bytes(20 + 10 + 27 - 34) + patch_files.block(doc)")
        .add(noEntry, 222, '<', kGen3 + "(4,'I',20),(42,'I',1)", 0,
             head + entry4 + " + bytes(64)")
        .add(big, 222, '<', kGen3 + "(4,'I',8)", 8,
             "struct.pack('<IHHI', patch_files.MAGIC, 0x0101, 12, 0x100000) + doc")
        .add(beyond, 222, '<', kGen3 + "(4,'I',5000)", 60)
        .add(zero, 222, '<', kGen3 + "(4,'I',0)", 60)
        .add(gen1, 36, '<', "(0,'I',0x7FA89012),(8,'H',0x10)", 60)
        .add(newer, 222, '<', kGen3 + "(4,'I',8),(16,'I',0x05060700)", 8, "patch_files.block(doc)")
        .add(other, 222, '>', kGen3 + "(4,'I',8),(16,'I',0x05060600)", 8, "patch_files.block(doc, '>')");
    writeWithDocument(files);

    // The results tell apart nothing stored, a bad block and a patch that is not to be read. A
    // data length of 5000 with 60 bytes present is a bad block, while a length of zero means
    // nothing is stored. The newer file is refused for its version although its block is well
    // formed.
    const struct {
        std::string path;
        int32_t read;
    } cases[] = {
        {layout, R::kDone}, {noEntry, R::kNothingStored}, {big, R::kBadBlock},       {beyond, R::kBadBlock},
        {zero, R::kNothingStored}, {gen1, R::kGeneration1}, {newer, R::kNewerProgram}, {other, R::kDone},
        {file("missing.zqi"), R::kCannotRead},
    };
    for (const auto& c : cases) {
        QV::SND::SoundInfo info;
        EXPECT_EQ(readPatchSoundInfo(posixPath(c.path), info), c.read) << c.path;
        // A name is expected just where reading succeeded; for the other results the record is not
        // examined.
        if (c.read == R::kDone) {
            EXPECT_EQ(info.name, "Grand") << c.path;
        }
    }
}

// Every refusal must leave the folder as it was: no changed patch, and no temporary or backup file
// left behind.
TEST_F(PatchSoundInfo, RefusedRewritesChangeNothing)
{
    const std::string layout = file("layout.zqi");
    const std::string zero = file("zero.zqi");
    const std::string shortData = file("short.zqi");
    const std::string tiny = file("tiny.zqi");
    const std::string gen1 = file("old.zqi");
    const std::string newer = file("newer.zqi");
    const std::string other = file("other.zqi");
    const std::string locked = file("locked.zqi");
    PatchFiles files;
    // The first file has the same header fields and data length as the generation-3 patch that the
    // rewrite test changes with success, so its permissions are what stops it here. The tiny one
    // has length 0 and no data at all, so there is no length to recover.
    files.add(locked, 222, '<', kGen3 + "(4,'I',40),(16,'I',0x05060600),(20,'I',C('Zan5'))", 40)
        .add(layout, 222, '<', kGen3 + "(4,'I',20),(42,'I',1)", 80)
        .add(zero, 222, '<', kGen3 + "(4,'I',0)", 60)
        .add(shortData, 222, '<', kGen3 + "(4,'I',5000)", 60)
        .add(tiny, 170, '<', kGen2 + "(4,'I',0)", 0)
        .add(gen1, 36, '<', "(0,'I',0x7FA89012),(8,'H',0x10)", 60)
        .add(newer, 222, '<', kGen3 + "(4,'I',8),(16,'I',0x05060700)", 8)
        .add(other, 222, '>', kGen3 + "(4,'I',8),(16,'I',0x05060600)", 8, "patch_files.block(doc, '>')");
    writeWithDocument(files);
    // A neighbour with the stem of a refused patch; it is part of the snapshot and must survive
    // unchanged.
    zt::writeFile(file("zero.bak"), std::string("kept"));
    MonolithWriter writer;
    // Puts a patch inside a monolith, where a rewrite is refused as well.
    writer.root.files.push_back({3, "inner.zqi", posixPath(other)});
    const BPath container = posixPath(file("bundle.zqs"));
    ASSERT_EQ(writer.write(container), MonolithWriter::Result::kOk);
    BPath inner;
    ASSERT_TRUE(inner.setContainerPath(container, BPath("inner.zqi")));

    // Reading and writing differ: the big-endian patch can be read, as the test before shows, but
    // not rewritten. The generation and version refusals keep their own results, and the other
    // files here share kNotWritten.
    const struct {
        BPath path;
        int32_t write;
    } cases[] = {
        {posixPath(layout), R::kNotWritten},    {posixPath(zero), R::kNotWritten},
        {posixPath(shortData), R::kNotWritten}, {posixPath(tiny), R::kNotWritten},
        {posixPath(gen1), R::kGeneration1},     {posixPath(newer), R::kNewerProgram},
        {posixPath(other), R::kNotWritten},     {inner, R::kNotWritten},
        {posixPath(file("missing.zqi")), R::kNotWritten},
        // A patch that could be rewritten, but which the user marked read-only.
        {posixPath(locked), R::kNotWritten},
    };
    // Reading a monolith leaves its directory side file; that is the file
    // layer's cache, made before the snapshot.
    PatchInfo facts;
    uint8_t header[222];
    ASSERT_TRUE(inspectPatchFile(inner, facts, header));
    // Set after the files are written and before the snapshot. The owner can still read, which
    // hashing the file needs.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
    // Taken last, when the files, the side file and the permissions are in place, so that a
    // difference can come from the refused writes alone.
    const std::string before = folderState(dir.path());
    for (const auto& c : cases)
        EXPECT_EQ(writePatchSoundInfo(c.path, sampleRecord()), c.write) << c.path.toText(false, BPath::kPosix);
    EXPECT_EQ(folderState(dir.path()), before);
}

} // namespace
