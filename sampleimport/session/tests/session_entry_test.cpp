/*
 * Drives whole sessions the way the program does, with a request and callbacks, and checks the
 * answer, the records, the log and the files on disk. Identification, listing and conversion go
 * through the same session call, chosen by the type and translate values of the request. Some
 * state outlives a session, among it the log, the settings read once, the loop checks, the import
 * driver, the converter table and the device folders. The order of steps within a test therefore
 * matters, and several tests put back what they changed. The last fixture replaces the machine's
 * drives with folders in the sandbox.
 */
#include "sampleimport/session/converter_frame.h"
#include "sampleimport/session/import_driver.h"
#include "sampleimport/session/session_entry.h"
#include "sampleimport/support/device_access.h"
#include "session_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace morvex {
namespace {

// The sandbox, the program's callbacks and the request holder.
using namespace test;

// A RIFF WAVE file of 8 silent 16-bit frames, with an "strc" (ACID) chunk
// when asked.
std::string waveBytes(bool acid)
{
    // Low byte first, as RIFF demands: 16000 is 0x3E80 and becomes 80 3E 00 00.
    auto le32 = [](uint32_t v) { return std::string { char(v), char(v >> 8), char(v >> 16), char(v >> 24) }; };
    // One channel of 16 bits at 8000 frames a second makes 2 bytes a frame and 16000 bytes a
    // second, so the 8 frames fill 16 bytes. The lengths passed to std::string are needed because
    // the literals hold zero bytes, at which the strings would otherwise end.
    std::string body = "WAVEfmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(8000) + le32(16000) +
        std::string("\x02\x00\x10\x00", 4) + "data" + le32(16) + std::string(16, '\0');
    if (acid)
        body += "strc" + le32(4) + std::string(4, '\0');
    // The RIFF size counts what follows it: 52 bytes for the plain file, 64 with the 12 bytes of
    // the extra chunk.
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

// The import driver as issue-independent double: it converts ".exs" (225)
// files directly.
struct ExsDriver : ImportDriver {
    // Registering here and restoring in the destructor limits the double to the scope of one test.
    // The object must outlive the sessions that use it.
    ExsDriver() : previous(SetImportDriver(this)) {}
    ~ExsDriver() override { SetImportDriver(previous); }
    // The one question answered differently; the rest keeps the behaviour of ImportDriver.
    bool isDirectConversionType(int32_t code) override { return code == 225; }
    ImportDriver* previous;
};

class SessionEntry : public test::SessionTest {
protected:
    // Identifies one file: the single record, or none.
    std::vector<test::Item> identify(const std::filesystem::path& path)
    {
        Request request;
        request.path(u16(path)).type(kIdentifyType);
        Program program;
        const int32_t answer = session(request, program);
        // The callback comes once even when nothing was found. The answer is then 0, and otherwise
        // 2, which is not the number of records: one record gives 2 as well.
        EXPECT_EQ(program.resultCalls, 1);
        EXPECT_EQ(answer, program.items.empty() ? 0 : 2);
        return program.items;
    }
};

TEST_F(SessionEntry, FirstSessionOpensTheLogAndSweepsTheTemporaryFolder)
{
    // The folder is filled before the first session, since that is the one that sweeps.
    const auto temp = tempFolder();
    std::filesystem::create_directories(temp / "sub");
    zt::writeFile(temp / "a.tmp", std::string("a"));
    zt::writeFile(temp / "sub" / "b.ak1", std::string("b"));
    zt::writeFile(temp / "sub" / "Macintosh Indexes.ini", std::string("keep"));
    // A link inside the temporary folder to a folder outside it: the sweep
    // must not follow it.
    const auto outside = dir_.path() / "outside";
    std::filesystem::create_directories(outside);
    zt::writeFile(outside / "precious.wav", std::string("p"));
    std::filesystem::create_directory_symlink(outside, temp / "link");

    Request request;
    request.path(u16(dataDir())).type(kIdentifyType);
    Program program;
    session(request, program);

    const auto lines = logLines();
    // The first three lines are checked by position, so nothing may be logged ahead of the sweep.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Starting Morvex session...");
    EXPECT_EQ(lines[1], "Erasing old temporary files");
    EXPECT_EQ(lines[2], "Erasing 3 old temporary files");
    EXPECT_FALSE(std::filesystem::exists(temp / "a.tmp"));
    EXPECT_FALSE(std::filesystem::exists(temp / "sub" / "b.ak1"));
    // This file survives the sweep, while b.ak1 in the same folder goes.
    EXPECT_TRUE(std::filesystem::exists(temp / "sub" / "Macintosh Indexes.ini"));
    EXPECT_TRUE(std::filesystem::is_directory(temp / "sub")) << "folders stay";
    EXPECT_TRUE(std::filesystem::exists(outside / "precious.wav"));
    EXPECT_EQ(lines.back(), "Out of main() function...");

    // Written after the sweep and still there after a second session. The log lines are counted
    // over both sessions and appear once.
    zt::writeFile(temp / "c.tmp", std::string("c"));
    session(request, program);
    EXPECT_TRUE(std::filesystem::exists(temp / "c.tmp")) << "only the first session sweeps";
    const auto after = logLines();
    EXPECT_EQ(std::count(after.begin(), after.end(), "Starting Morvex session..."), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), "Erasing old temporary files"), 1);
}

TEST_F(SessionEntry, ALinkedTemporaryFolderIsNotSwept)
{
    const auto elsewhere = dir_.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    zt::writeFile(elsewhere / "work.wav", std::string("w"));
    // Creating a link does not create its parent folder, so that has to exist first.
    std::filesystem::create_directories(tempFolder().parent_path());
    std::filesystem::create_directory_symlink(elsewhere, tempFolder());

    Request request;
    request.path(u16(dataDir())).type(kIdentifyType);
    Program program;
    session(request, program);
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "work.wav"));
    // The sweep is still logged, but it counts nothing behind the link.
    EXPECT_TRUE(logHas("Erasing 0 old temporary files"));
}

TEST_F(SessionEntry, ShowTopLevelContainersIsReadOnceAndOnlyInItsExactForms)
{
    // Makes ".exs" files come back as containers of type 225, whose hasContent then shows the
    // setting.
    ExsDriver driver;
    zt::writeFile(dataDir() / "strings.exs", std::string());
    // Case matters: "yes" shows the containers, "Yes" does not.
    const struct {
        const char* value;
        uint8_t shown;
    } cases[] = { { "Yes", 0 }, { "yes", 1 }, { "1", 1 }, { "true", 1 }, { "0", 0 } };
    for (const auto& c : cases) {
        // Each value needs a first session of its own, because later ones keep what was read. The
        // log starts anew as well; otherwise the line logged for "true" would still be found when
        // "0" is checked.
        ResetSessionForTests();
        ResetSessionLogForTests();
        settings(std::string("ShowTopLevelContainerFiles=") + c.value + "\r\n");
        const auto items = identify(dataDir() / "strings.exs");
        ASSERT_EQ(items.size(), 1u) << c.value;
        EXPECT_EQ(items[0].typeCode, 225);
        EXPECT_EQ(items[0].isContainer, 1);
        EXPECT_EQ(items[0].hasContent, c.shown) << c.value;
        EXPECT_EQ(logHas("Showing top level folders"), c.shown == 1) << c.value;
    }
    // A later change of the file does not matter: the first session read it.
    settings("ShowTopLevelContainerFiles=0\r\n");
    // There is no reset here, so both calls still use the 0 of the last case, the second even with
    // 1 in the file.
    EXPECT_EQ(identify(dataDir() / "strings.exs").at(0).hasContent, 0) << "the last case read 0";
    settings("ShowTopLevelContainerFiles=1\r\n");
    EXPECT_EQ(identify(dataDir() / "strings.exs").at(0).hasContent, 0);
}

TEST_F(SessionEntry, LoopChecksAreReconsideredEverySession)
{
    zt::writeFile(dataDir() / "loop.wav", waveBytes(true));
    zt::writeFile(dataDir() / "plain.wav", waveBytes(false));
    // With no setting in place the checks are on: the extra chunk makes loop.wav a 229, while
    // plain.wav stays 198.
    EXPECT_EQ(identify(dataDir() / "loop.wav").at(0).typeCode, 229);
    EXPECT_EQ(identify(dataDir() / "plain.wav").at(0).typeCode, 198);

    settings("CheckForLoopFiles=no\r\n");
    // With the checks off, the loop file counts as an ordinary WAV.
    EXPECT_EQ(identify(dataDir() / "loop.wav").at(0).typeCode, 198);
    EXPECT_FALSE(LoopChecksEnabled());
    EXPECT_TRUE(logHas("Will not check for ACID files or AppleLoops"));

    // The checks are off from the step before, and "yes" does not turn them on again. Had they
    // been on, this step would show nothing.
    settings("CheckForLoopFiles=yes\r\n");
    identify(dataDir() / "loop.wav");
    EXPECT_FALSE(LoopChecksEnabled()) << "any other value leaves the checks as they were";

    settings("");
    // Without the key each session decides by the option: 0 turns the checks on, even after they
    // were off, and 1 turns them off.
    options.noLoopCheck = 0;
    EXPECT_EQ(identify(dataDir() / "loop.wav").at(0).typeCode, 229) << "no key: decided by noLoopCheck";
    options.noLoopCheck = 1;
    identify(dataDir() / "loop.wav");
    EXPECT_FALSE(LoopChecksEnabled());
    // A key in the file goes before the option: noLoopCheck 0 alone would turn the checks on, yet
    // they stay off.
    settings("CheckForLoopFiles=0\r\n");
    options.noLoopCheck = 0;
    identify(dataDir() / "loop.wav");
    EXPECT_FALSE(LoopChecksEnabled());
}

TEST_F(SessionEntry, IdentificationByType)
{
    ExsDriver driver;
    // The content is a valid WAV, so the empty result comes from the leading dot of the name.
    zt::writeFile(dataDir() / ".hidden.wav", waveBytes(false));
    zt::writeFile(dataDir() / "bank.ksf", std::string());
    // This file and loop.rex are empty, so their types follow from the name alone.
    zt::writeFile(dataDir() / "kit.exs", std::string());
    zt::writeFile(dataDir() / "loop.rex", std::string());
    zt::writeFile(dataDir() / "notes.xyz", std::string("?"));
    std::filesystem::create_directories(dataDir() / "full");
    zt::writeFile(dataDir() / "full" / "piano.sf2", std::string());
    std::filesystem::create_directories(dataDir() / "empty");

    EXPECT_TRUE(identify(dataDir() / ".hidden.wav").empty());
    EXPECT_TRUE(identify(dataDir() / "notes.xyz").empty()) << "unknown types give nothing";
    EXPECT_TRUE(identify(dataDir() / "missing.sf9").empty());

    const auto ksf = identify(dataDir() / "bank.ksf");
    ASSERT_EQ(ksf.size(), 1u);
    // The file gets a record, unlike notes.xyz, but with the type code 0.
    EXPECT_EQ(ksf[0].typeCode, 0);
    EXPECT_EQ(ksf[0].name, "bank.ksf");
    EXPECT_EQ(ksf[0].path, (dataDir() / "bank.ksf").string());

    const auto exs = identify(dataDir() / "kit.exs");
    ASSERT_EQ(exs.size(), 1u);
    EXPECT_EQ(exs[0].isContainer, 1);
    EXPECT_EQ(exs[0].hasContent, 0) << "ShowTopLevelContainerFiles is not set";

    const auto rex = identify(dataDir() / "loop.rex");
    ASSERT_EQ(rex.size(), 1u);
    EXPECT_EQ(rex[0].typeCode, 228);
    // The sum is 0 just when both flags are 0, so a loop is not shown as something to open.
    EXPECT_EQ(rex[0].hasContent + rex[0].isContainer, 0);

    const auto full = identify(dataDir() / "full");
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].typeCode, 254);
    EXPECT_EQ(full[0].isContainer, 1);
    // A folder is a container either way; hasContent tells this one, which holds piano.sf2, from
    // the empty one.
    EXPECT_EQ(full[0].hasContent, 1);
    const auto empty = identify(dataDir() / "empty");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].hasContent, 0);
    EXPECT_EQ(empty[0].name, "empty");
}

TEST_F(SessionEntry, SfzInstrumentsAreListedByTheImportDriver)
{
    // Two regions play the same sample, and the listing below gives it once. lead.wav itself is
    // not created, so a sample is listed without its file being there.
    zt::writeFile(dataDir() / "lead.sfz", std::string("<region>sample=lead.wav\n<region>sample=lead.wav"));
    zt::writeFile(dataDir() / "blank.sfz", std::string("// no regions"));
    const auto lead = identify(dataDir() / "lead.sfz");
    ASSERT_EQ(lead.size(), 1u);
    EXPECT_EQ(lead[0].typeCode, 345);
    EXPECT_TRUE(identify(dataDir() / "blank.sfz").empty()) << "an instrument without samples is no source";

    Request listing;
    // The listing passes on the type that the identification found, 345, and asks with translate
    // 2.
    listing.path(u16(dataDir() / "lead.sfz")).type(345).translate(2);
    Program program;
    EXPECT_EQ(session(listing, program), 2);
    ASSERT_EQ(program.items.size(), 1u);
    EXPECT_EQ(program.items[0].name, "lead.wav");
    EXPECT_EQ(program.items[0].path, (dataDir() / "lead.wav").string());
    EXPECT_EQ(program.items[0].typeCode, 198);
    // The reference leads back to the instrument that names the sample.
    EXPECT_EQ(program.items[0].reference, (dataDir() / "lead.sfz").string());
    EXPECT_EQ(program.items[0].offset, 0);
}

TEST_F(SessionEntry, ListingAndConversionRequests)
{
    zt::writeFile(dataDir() / "piano.sf2", std::string());
    Request listing;
    listing.path(u16(dataDir())).type(254).translate(2);
    Program program;
    EXPECT_EQ(session(listing, program), 2) << "translate 2 lists";
    ASSERT_EQ(program.items.size(), 1u);
    EXPECT_EQ(program.items[0].name, "piano.sf2");
    // The same listing has just answered 2; without a callback to take the records it answers 0.
    EXPECT_EQ(session(listing, program, false), 0) << "no result callback: nothing handed over";

    // A conversion with a null result callback still converts.
    static int converted;
    // A static can be used by the lambda below without a capture, which keeps the lambda
    // convertible to a plain function pointer. It is set to 0 here because it survives a repeated
    // run of the test.
    converted = 0;
    ConverterTable table;
    table.soundFontToEXS = [](void*, std::u16string&, int32_t&, const std::u16string& instruments,
                              const std::u16string&, int32_t&, void*, CProgressContext&, CProgressInfo*&,
                              CImportOptions*, SamplerObjectList& results, uint8_t&) -> int32_t {
        ++converted;
        // A written file is reported, yet the session answers 0 below, as there is no callback to
        // take the record.
        ReportWrittenFiles(results, { instruments + u"/piano.zqi" });
        return kStatusConverted;
    };
    const ConverterTable previous = SetConverters(table);
    const auto oldFolder = std::filesystem::current_path();
    // Relative file names now resolve inside the sandbox. The old log written next must have
    // disappeared after the conversion.
    std::filesystem::current_path(dataDir());
    zt::writeFile(dataDir() / "morvexlog.txt", std::string("old"));

    Request conversion;
    conversion.path(u16(dataDir() / "piano.sf2")).type(206).translate(1).destProgram(u16(dir_.path() / "out"));
    // Taken right before the session. With conversionSession set to 1, this copy must match the
    // options byte for byte afterwards.
    const abi::CImportOptions before = options;
    EXPECT_EQ(session(conversion, program, false), 0);
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(options.conversionSession, 1);
    abi::CImportOptions expected = before;
    expected.conversionSession = 1;
    EXPECT_EQ(std::memcmp(&expected, &options, sizeof options), 0) << "only conversionSession is written";
    EXPECT_FALSE(std::filesystem::exists(dataDir() / "morvexlog.txt"));
    // The folder is named after the source, piano.sf2; this test does not set noFolderForSource.
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "out" / "piano"));
    EXPECT_TRUE(logHas("Entering Morvex with " + (dataDir() / "piano.sf2").string()));
    EXPECT_TRUE(logHas("FileType: 206"));
    EXPECT_TRUE(logHas("Translate: True"));
    EXPECT_TRUE(logHas("DestProgramPath: " + (dir_.path() / "out").string()));
    // The request names no sample destination, so the log has no line for one.
    EXPECT_FALSE(logHas("DestSamplePath: "));
    EXPECT_EQ(logLines().back(), "Out of main() function...");

    // The current folder and the converter table belong to the whole process; later tests would
    // otherwise run in this folder and with the counting converter.
    std::filesystem::current_path(oldFolder);
    SetConverters(previous);
}

TEST_F(SessionEntry, NullPathsAreLoggedAndFindNothing)
{
    Request request;
    request.type(kIdentifyType);
    Program program;
    EXPECT_EQ(session(request, program), 0);
    EXPECT_EQ(program.resultCalls, 1);
    // An empty result reaches the callback as a null array with count 0, the same as
    // HandOverResults gives for an empty list.
    EXPECT_TRUE(program.resultNull);
    EXPECT_EQ(program.resultCount, 0);
    EXPECT_TRUE(logHas("Incoming Path is NULL..."));
}

TEST_F(SessionEntry, ACallbackMayStartANestedSession)
{
    zt::writeFile(dataDir() / "loop.rex", std::string());
    zt::writeFile(dataDir() / "bank.sf2", std::string());
    Request outer;
    outer.path(u16(dataDir())).type(254);
    Request inner;
    inner.path(u16(dataDir() / "loop.rex")).type(kIdentifyType);
    // The inner session needs a holder of its own, since the outer one is in the middle of its
    // callback.
    Program nested;
    // The -1 must turn into 2, which proves that the nested session ran to its end inside the
    // callback.
    int32_t innerAnswer = -1;
    Program program;
    // The session lock is recursive: the program may ask again from inside
    // a callback on the same thread.
    program.duringResult = [&] { innerAnswer = session(inner, nested); };
    EXPECT_EQ(session(outer, program), 2);
    EXPECT_EQ(innerAnswer, 2);
    ASSERT_EQ(nested.items.size(), 1u);
    EXPECT_EQ(nested.items[0].typeCode, 228);
}

// Drives and disk images: a drive folder of our own (device_access.h) and
// images in an image folder of the options.
class SessionDrives : public test::SessionTest {
protected:
    SessionDrives()
    {
        std::filesystem::create_directories(devices());
        std::filesystem::create_directories(blocks());
        // Points the search for drives at the sandbox, so that the machine's own drives do not
        // change the counts.
        SetCdDeviceFolders(u16(devices()), u16(blocks()));
        ResetOffsetImagesForTests();
        // The options hold bare pointers: imageFolders leads to the member array, whose entry
        // points into this string. The members keep both alive, and the string must not change
        // once its data() is taken.
        imageFolder_ = u16(images());
        imageFolders_[0] = imageFolder_.data();
        options.imageFolders = imageFolders_;
        options.imageFolderCount = 1;
        std::filesystem::create_directories(images() / "more");
    }
    ~SessionDrives() override
    {
        // Empty names drop the sandbox folders, so that later tests do not look into them.
        SetCdDeviceFolders(u"", u"");
        ResetOffsetImagesForTests();
    }
    std::filesystem::path devices() const { return dir_.path() / "dev"; }
    std::filesystem::path blocks() const { return dir_.path() / "block"; }
    std::filesystem::path images() const { return dir_.path() / "images"; }

    // 1,536 bytes an Akai disk starts with.
    static std::string akaiDisk()
    {
        // Apart from the four bytes at offset 19 the block is all zeros. The same 1,536 bytes
        // without them are not taken for an Akai disk in the test below.
        std::string bytes(1536, '\0');
        std::memcpy(&bytes[19], "h-u2", 4);
        return bytes;
    }

    Program list(int32_t code, const std::u16string& name = u"")
    {
        Request request;
        // No path is set: the drive listings are asked for by type, and a family also by its name.
        request.type(code);
        if (!name.empty())
            request.name(name);
        Program program;
        session(request, program);
        return program;
    }

    std::u16string imageFolder_;
    char16_t* imageFolders_[1] = {};
};

TEST_F(SessionDrives, ImagesAndFamilies)
{
    // Two of these four files count: Piano.iso, and Strings.IMG from a subfolder and with its
    // extension in capitals. other.img lacks the four bytes at offset 19; readme.txt has them but
    // not the extension of an image.
    zt::writeFile(images() / "Piano.iso", akaiDisk());
    zt::writeFile(images() / "more" / "Strings.IMG", akaiDisk());
    zt::writeFile(images() / "other.img", std::string(1536, '\0'));
    zt::writeFile(images() / "readme.txt", akaiDisk());

    // The listings go down level by level: "Virtual Drives" with 338, then the family "Akai" with
    // 304, then its images with 10.
    const Program drives = list(kDriveListingType);
    ASSERT_EQ(drives.items.size(), 1u);
    EXPECT_EQ(drives.items[0].name, "Virtual Drives");
    EXPECT_EQ(drives.items[0].reference, "Virtual Drives");
    EXPECT_EQ(drives.items[0].path, "");
    EXPECT_EQ(drives.items[0].typeCode, 338);
    // The flags are 0 or 1 here, so a sum of 2 means that both are set.
    EXPECT_EQ(drives.items[0].hasContent + drives.items[0].isContainer, 2);

    const Program families = list(kVirtualDrivesType);
    ASSERT_EQ(families.items.size(), 1u);
    EXPECT_EQ(families.items[0].name, "Akai");
    EXPECT_EQ(families.items[0].path, "Akai");
    EXPECT_EQ(families.items[0].reference, "Akai");
    EXPECT_EQ(families.items[0].typeCode, 304);

    const Program akai = list(kFamilyType, u"Akai");
    ASSERT_EQ(akai.items.size(), 2u);
    std::vector<std::string> names;
    for (const test::Item& item : akai.items) {
        names.push_back(item.name);
        EXPECT_EQ(item.reference, item.name);
        EXPECT_EQ(item.typeCode, 10);
        // The path of an image is a text in braces, not the path of its file.
        EXPECT_EQ(item.path.front(), '{');
        EXPECT_EQ(item.path.back(), '}');
    }
    // The order in which the images are found is left open, so the names are sorted before they
    // are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "Piano", "Strings" }));

    // A family without images gives the same null result as a name that does not exist.
    const Program emu = list(kFamilyType, u"Emu");
    EXPECT_TRUE(emu.resultNull);
    EXPECT_TRUE(list(kFamilyType, u"Oberheim").resultNull) << "a name outside the table";

    // other.img and readme.txt stay behind, and they do not keep the entry for virtual drives
    // alive.
    std::filesystem::remove(images() / "Piano.iso");
    std::filesystem::remove(images() / "more" / "Strings.IMG");
    EXPECT_TRUE(list(kDriveListingType).resultNull) << "no recognised image: no Virtual Drives";
    EXPECT_TRUE(list(kVirtualDrivesType).resultNull);
}

TEST_F(SessionDrives, CdDrivesAndDriveRoots)
{
    // A drive is set up as a file in the device folder, which holds the bytes of the disc, and a
    // folder of the same name in the block folder. sr0 starts like an Akai disk, while sr1 is
    // 8,192 zero bytes.
    zt::writeFile(devices() / "sr0", akaiDisk() + std::string(4096, '\0'));
    std::filesystem::create_directories(blocks() / "sr0");
    zt::writeFile(devices() / "sr1", std::string(8192, '\0'));
    std::filesystem::create_directories(blocks() / "sr1");

    const Program drives = list(kDriveListingType);
    ASSERT_EQ(drives.items.size(), 1u) << "the drive without a sampler disc is left out";
    EXPECT_EQ(drives.items[0].name, "Akai CD");
    EXPECT_EQ(drives.items[0].path, "640.000000\\");
    EXPECT_EQ(drives.items[0].reference, "D:");
    EXPECT_EQ(drives.items[0].typeCode, 10);

    // The extra bit adds the root "/" after the CD drive. The count of 2 shows that sr1 stays left
    // out here as well.
    const Program withRoots = list(kDriveListingType | kDriveLettersBit);
    ASSERT_EQ(withRoots.items.size(), 2u);
    EXPECT_EQ(withRoots.items[1].path, "/");
    EXPECT_EQ(withRoots.items[1].reference, "/");
    EXPECT_EQ(withRoots.items[1].name, "");
    EXPECT_EQ(withRoots.items[1].typeCode, 1);
}

} // namespace
} // namespace morvex
