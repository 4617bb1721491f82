/*
 * Drives the device functions against a temporary folder that stands in for the system's drive and
 * block folders. Drives are ordinary files named sr0, sr2 and so on, and images are files beside
 * them, so a test sets the exact bytes that a read or a family check meets. The fixture points the
 * module at those folders before each test and puts the process-wide settings back afterwards. A
 * recording reader sits between the module and the system reader where a test checks how a drive
 * was read. Results are then compared three ways: return code, array contents and the log text
 * added since the last look.
 */
#include "sampleimport/support/device_access.h"

#include "assert_recorder.h"
#include "byte_array_helpers.h"
#include "file_test_helpers.h"

#include <gtest/gtest.h>

namespace morvex {
namespace {

using test::Bytes;
using test::contents;
using test::readText;
using test::u16;
using test::utf8;

// Bytes that differ from block to block and within a block.
Bytes pattern(std::size_t size)
{
    // Block n starts with the byte 31 * n mod 256: block 1 with 31, block 2 with 62, block 600
    // with 168. A read that lands on a neighbouring block therefore gives other bytes. The pattern
    // repeats after 256 blocks, so an error of exactly 131,072 bytes would go unseen.
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i / 512 * 31 + i) & 0xFF);
    return bytes;
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count)
{
    // The range must lie inside the source, as iterators past its end are undefined. Cases that
    // read beyond an image pass the size that is really there.
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

void put(Bytes& bytes, std::size_t at, const std::string& text)
{
    // Overwrites in place and does not grow the array, so at plus the text's length must stay
    // within its size. Zero bytes inside the text are copied like others.
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Records every open and read of a drive, then reads the device file.
class RecordingReader : public DriveReader {
public:
    // Installs itself on construction and puts the former reader back on destruction. Readers that
    // overlap must go in reverse order of creation, or a destroyed one could be left installed.
    // Copies are deleted because each would restore previous_ again.
    RecordingReader() : previous_(SetDriveReader(this)) {}
    ~RecordingReader() override { SetDriveReader(previous_); }
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;

    int open(const std::u16string& device) override
    {
        opened.push_back(device);
        return SystemDriveReader().open(device);
    }
    uint64_t read(int handle, int64_t position, unsigned char* data, uint64_t count) override
    {
        // Noted before the system reader runs, so a read that fails or comes up short is listed
        // with the length that was asked for.
        reads.emplace_back(position, count);
        return SystemDriveReader().read(handle, position, data, count);
    }
    void close(int handle) override
    {
        ++closes;
        SystemDriveReader().close(handle);
    }

    std::vector<std::u16string> opened;
    std::vector<std::pair<int64_t, uint64_t>> reads;
    int closes = 0;

private:
    DriveReader* previous_;
};

class DeviceAccess : public ::testing::Test {
protected:
    // The folders must exist before tests put drives in them, and the log is opened inside dir_,
    // which is a member and so is built before this body runs. Offset entries are cleared first,
    // so no image is redirected by what an earlier test recognised.
    DeviceAccess()
    {
        std::filesystem::create_directories(devices());
        std::filesystem::create_directories(blocks());
        SetCdDeviceFolders(u16(devices()), u16(blocks()));
        ResetOffsetImagesForTests();
        OpenSessionLog(u"start", u16(dir_.path()));
    }
    ~DeviceAccess() override
    {
        // Runs while dir_ still exists, since members are destroyed after this body. The folders
        // and the offset entries are held outside the fixture and would otherwise reach the next
        // test.
        SetCdDeviceFolders(u"", u"");
        ResetOffsetImagesForTests();
    }
    std::filesystem::path devices() const { return dir_ / "dev"; }
    std::filesystem::path blocks() const { return dir_ / "block"; }
    std::u16string device(int n) const { return u16(devices() / ("sr" + std::to_string(n))); }
    // The log as written since the last call.
    std::string newLog()
    {
        // Reads the whole log and returns what lies behind logSeen_. A call whose result is
        // dropped marks a starting point; the first one swallows the "start" line. The log must
        // only grow between calls, as substr throws if logSeen_ exceeds its length.
        const std::string all = readText(utf8(SessionLogPath()));
        const std::string fresh = all.substr(logSeen_);
        logSeen_ = all.size();
        return fresh;
    }
    std::u16string image(const std::string& name, const Bytes& bytes)
    {
        zt::writeFile(dir_ / name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        return u16(dir_ / name);
    }

    test::FreshSessionLog fresh_;
    zt::TempDir dir_;
    std::size_t logSeen_ = 0;
};

TEST_F(DeviceAccess, DriveReadsCoverWholeSectors)
{
    // 1,100 blocks are 275 sectors of 2,048 bytes, enough for the longest case, which reads 250
    // sectors.
    const Bytes disc = pattern(1100 * 512);
    zt::writeFile(devices() / "sr2", std::vector<uint8_t>(disc.begin(), disc.end()));
    RecordingReader reader;
    newLog();
    using Reads = std::vector<std::pair<int64_t, uint64_t>>;
    // Requests count blocks of 512 bytes, the drive is read in sectors of four blocks. Blocks 3
    // and 4 lie on both sides of byte 2048, so two blocks cost two sectors. One read takes at most
    // 122,880 bytes, or 60 sectors: 1,000 blocks are 250 sectors, read as four times 60 and then
    // 10.
    const struct {
        int32_t first;
        int32_t count;
        Reads reads;
    } cases[] = {
        { 0, 3, { { 0, 2048 } } },    // one sector, three blocks kept
        { 3, 2, { { 0, 4096 } } },    // two sectors from sector 0
        { 5, 1, { { 2048, 2048 } } },
        { 6, 4, { { 2048, 4096 } } },
        { 8, 8, { { 4096, 4096 } } },
        { 0, 1000, { { 0, 122880 }, { 122880, 122880 }, { 245760, 122880 }, { 368640, 122880 }, { 491520, 20480 } } },
        { 4, 960, { { 2048, 122880 }, { 124928, 122880 }, { 247808, 122880 }, { 370688, 122880 } } },
    };
    for (const auto& c : cases) {
        reader.reads.clear();
        ByteArray bytes;
        // The text behind the number does not matter here, and the low three bits of the number
        // pick the drive: 10 AND 7 is 2.
        EXPECT_EQ(ReadDeviceBlocks(u"10\\x", c.first, c.count, bytes), 2);
        EXPECT_EQ(contents(bytes), slice(disc, static_cast<std::size_t>(c.first) * 512, static_cast<std::size_t>(c.count) * 512))
            << c.first << " + " << c.count;
        EXPECT_EQ(reader.reads, c.reads) << c.first << " + " << c.count;
        EXPECT_EQ(reader.opened.back(), device(2)) << "10 selects drive 2";
        // One line for each call, not for each read: the case with five reads logs it once too.
        EXPECT_EQ(newLog(), "OUT RB2\r\n\r\n");
    }
    // Checked before the calls below add to the count: each case must have closed its drive once,
    // however many reads it took.
    EXPECT_EQ(reader.closes, static_cast<int>(std::size(cases)));

    ByteArray bytes;
    EXPECT_EQ(ReadDeviceData(u"2", 1, 1, bytes), 2) << "a bare drive number names the whole drive";
    EXPECT_EQ(contents(bytes), slice(disc, 512, 512));
    EXPECT_EQ(ReadDeviceData(u"640.000000\\", 0, 1, bytes), 2);
    EXPECT_EQ(reader.opened.back(), device(0)) << "640 AND 7 is drive 0";
    EXPECT_EQ(ReadDeviceData(u"644\\Partition A", 0, 1, bytes), 2);
    EXPECT_EQ(reader.opened.back(), device(4)) << "the device code 644 is family 10 on drive 4";
}

TEST_F(DeviceAccess, DriveFailures)
{
    test::AssertRecorder asserts;
    RecordingReader reader;
    newLog();
    ByteArray bytes;
    // No sr5 was created, so the open fails, yet the result is 2 with two blocks of zeros. A
    // caller can tell this from a real blank area by the log, not by the return value.
    EXPECT_EQ(ReadDeviceBlocks(u"5\\Vol", 1, 2, bytes), 2) << "a drive that cannot open still reads";
    EXPECT_EQ(contents(bytes), Bytes(1024, 0));
    EXPECT_EQ(newLog(), "Error opening " + utf8(device(5)) + "\r\nOUT RB2\r\n\r\n");

    EXPECT_EQ(ReadDeviceBlocks(u"5", 0, 0, bytes), 2);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(ReadDeviceBlocks(u"5", -1, 2, bytes), 1);
    EXPECT_TRUE(bytes.empty());
    // 4,194,304 blocks of 512 bytes are 2,147,483,648 bytes, one more than a signed 32-bit count
    // can hold.
    EXPECT_EQ(ReadDeviceBlocks(u"5", 0, 4'194'304, bytes), 1) << "a run of 2 GiB is refused before allocating";
    EXPECT_EQ(ReadDeviceData(u"5", -4, 1, bytes), 1);
    // The three refusals are the start of -1, the 2 GiB run and the start of -4. The last came
    // through ReadDeviceData and is still counted under ReadDeviceBlocks. The failed open and the
    // count of 0 raise none.
    EXPECT_EQ(asserts.count("ReadDeviceBlocks"), 3u);
    EXPECT_EQ(reader.reads.size(), 0u);
}

TEST_F(DeviceAccess, ImageReads)
{
    test::AssertRecorder asserts;
    const Bytes disk = pattern(10 * 512);
    const std::u16string path = image("disk.iso", disk);
    RecordingReader reader;
    // Unlike a drive, an image is not filled up with zeros: blocks 8 to 12 of a 10-block image
    // give the 1,024 bytes of blocks 8 and 9. A start past the end gives an empty array, and the
    // result is still 2.
    const struct {
        std::u16string source;
        int32_t first;
        int32_t count;
        std::size_t from;
        std::size_t size;
    } cases[] = {
        { u"{" + path + u"}\\Volume 1", 1, 2, 512, 1024 },
        { u"{" + path + u"}", 0, 10, 0, 5120 },
        { path, 8, 5, 4096, 1024 }, // the image ends first
        { path, 20, 1, 0, 0 },      // past the end
        { path, 3, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        ByteArray bytes;
        EXPECT_EQ(ReadDeviceBlocks(c.source, c.first, c.count, bytes), 2) << utf8(c.source);
        EXPECT_EQ(contents(bytes), slice(disk, c.from, c.size)) << utf8(c.source) << " " << c.first;
    }
    EXPECT_TRUE(reader.opened.empty()) << "images never go to a drive";
    EXPECT_EQ(ImagePath(u"{/img/disk.iso}\\Volume 1"), u"/img/disk.iso");
    EXPECT_EQ(ImagePath(u"/img/disk.iso"), u"/img/disk.iso");

    newLog();
    ByteArray kept = test::make({ 1, 2, 3 });
    const std::u16string missing = u16(dir_ / "missing.iso");
    EXPECT_EQ(ReadDeviceBlocks(u"{" + missing + u"}\\x", 0, 1, kept), 1);
    EXPECT_EQ(contents(kept), (Bytes { 1, 2, 3 })) << "a failed read leaves the array";
    EXPECT_EQ(newLog(), utf8(missing) + " could not be read!\r\n");
    // The code is 1 as for the missing image above, but here the array is emptied. After a 1, a
    // caller cannot rely on the old contents being there.
    EXPECT_EQ(ReadDeviceBlocks(path, -1, 1, kept), 1);
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(asserts.count("ReadDeviceBlocks"), 1u);
}

TEST_F(DeviceAccess, Families)
{
    using Patch = std::pair<std::size_t, std::string>;
    // Each patch is laid over a zeroed image, so the result rests on the listed marks alone. The
    // first EMU3 case also carries PM and BD, which give 15 on their own, so EMU3 must win.
    // Entries that end in "0" lack one part of a mark that needs several.
    const struct {
        const char* what;
        std::size_t size;
        // Texts with a zero byte are built with an explicit length, since a plain literal would
        // end at that byte. The DJ-70 literal is split because the escape would otherwise take the
        // digits 70 as part of its value.
        std::vector<Patch> patches;
        const char16_t* code;
    } cases[] = {
        { "nothing", 1536, {}, u"0" },
        { "EMU3 over an Apple map", 1536, { { 0, "EMU3" }, { 512, "PM" }, { 1024, "BD" } }, u"11" },
        { "EMX2", 1536, { { 0, "EMX2" } }, u"11" },
        { "Akai partition", 1536, { { 128, ";4@AENJ" } }, u"10" },
        { "Akai h-u2", 1536, { { 19, "h-u2" } }, u"10" },
        { "Ensoniq", 1536, { { 550, "ID" }, { 1052, "OS" } }, u"12" },
        { "Ensoniq half", 1536, { { 550, "ID" } }, u"0" },
        { "S770", 1536, { { 4, "S770" } }, u"14" },
        { "DJ-70 with byte 127", 1536, { { 4, "DJ\x7f" "70" } }, u"14" },
        { "HFS BD", 1536, { { 1024, "BD" } }, u"15" },
        { "HFS PM", 1536, { { 512, "PM" } }, u"15" },
        { "HFS ER in 1,000 bytes", 1000, { { 0, "ER" } }, u"15" },
        { "Yamaha", 1536, { { 512, "YAMAHA_dev3" } }, u"16" },
        { "Yamaha at 0", 1536, { { 0, "YAMAHA_dev3" } }, u"16" },
        { "Peavey", 1536, { { 0, "Peavey  DPM-SP" } }, u"25" },
        { "Peavey, one space", 1536, { { 0, "Peavey DPM-SP" } }, u"0" },
        { "S-550", 1536, { { 2, "ROLAND S-550" } }, u"26" },
        { "S-50", 1536, { { 2, "ROLAND S-50" } }, u"26" },
        { "Synclavier", 129 * 512, { { 0, std::string("\x80\x00", 2) }, { 128 * 512, "c" } }, u"9" },
        { "Synclavier without its block", 129 * 512, { { 0, std::string("\x80\x00", 2) } }, u"0" },
        { "Synclavier cut short", 1536, { { 0, std::string("\x80\x00", 2) } }, u"0" },
        { "Fairlight ASTE", 1536, { { 32, "ASTE" } }, u"24" },
        { "Fairlight number", 1536, { { 0, std::string("\x17\x6E\x80\x00", 4) } }, u"24" },
        { "MPC2000", 1536, { { 0, "\xEB" }, { 3, "MPC2000" } }, u"8" },
        { "MPC2000 without its jump", 1536, { { 3, "MPC2000" } }, u"0" },
        { "MPC2KXL", 1536, { { 43, "MPC2KXL" } }, u"8" },
        { "MPC-60", 1536, { { 0, "\xE9" }, { 3, "MPC-60" } }, u"8" },
        { "Kurzweil KCDM", 1536, { { 3, "KCDM" } }, u"13" },
        { "Kurzweil KMSI", 1536, { { 3, "KMSI" } }, u"13" },
        { "Kurzweil INSIGNIA", 1536, { { 2, "IINSIGNIA" } }, u"13" },
        { "Kurzweil IHC", 1536, { { 3, "(H+xCIHC" } }, u"13" },
        { "Kurzweil boot", 35 * 512, { { 0, "\xFA\x33\xC0\x8E" }, { 32 * 512 + 3, "FWB, LLC" } }, u"13" },
        { "Kurzweil boot without FWB", 35 * 512, { { 0, "\xFA\x33\xC0\x8E" } }, u"0" },
    };
    // Gives each case its own file, so nothing remembered for one path can affect the next case.
    int n = 0;
    for (const auto& c : cases) {
        Bytes bytes(c.size, 0);
        for (const Patch& patch : c.patches)
            put(bytes, patch.first, patch.second);
        const std::u16string path = image("family" + std::to_string(n++) + ".img", bytes);
        EXPECT_EQ(GetDeviceType(u"{" + path + u"}\\Partition A"), c.code) << c.what;
    }

    newLog();
    const std::u16string missing = u16(dir_ / "missing.img");
    // Three codes without a family must stay apart: 0 for data with no known mark, 1 for an image
    // that cannot be read, 2 for an image with no bytes.
    EXPECT_EQ(GetDeviceType(missing), u"1") << "an unreadable image";
    EXPECT_EQ(newLog(), utf8(missing) + " could not be read!\r\nReturn value in GetDeviceType: 1\r\nDeviceCode: " +
                            utf8(missing) + "\r\n");
    EXPECT_EQ(GetDeviceType(image("empty.img", {})), u"2") << "an empty image";
}

TEST_F(DeviceAccess, DrivesAreRecognisedToo)
{
    Bytes disc(2048, 0);
    put(disc, 128, ";4@AENJ");
    zt::writeFile(devices() / "sr0", std::vector<uint8_t>(disc.begin(), disc.end()));
    newLog();
    EXPECT_EQ(GetDeviceType(u"640.000000\\"), u"10");
    // The return value in the log is that of the read, 2, and not the family code, which is 10
    // here.
    EXPECT_EQ(newLog(), "OUT RB2\r\n\r\nReturn value in GetDeviceType: 2\r\nDeviceCode: 640.000000\\\r\n");
    // 195 AND 7 is 3, and there is no sr3. The zeros carry no mark, so the code is 0 and not the 1
    // of an unreadable image.
    EXPECT_EQ(GetDeviceType(u"195"), u"0") << "a drive that cannot open reads as zeros";
    EXPECT_EQ(newLog(), "Error opening " + utf8(device(3)) +
                            "\r\nOUT RB2\r\n\r\nReturn value in GetDeviceType: 2\r\nDeviceCode: 195\r\n");
}

TEST_F(DeviceAccess, OffsetImages)
{
    // The mark sits at byte 128 of block 600, the place where Families puts it in block 0. Block 0
    // of this image holds plain pattern bytes.
    Bytes bytes = pattern(610 * 512);
    put(bytes, 600 * 512 + 128, ";4@AENJ");
    const std::u16string path = image("offset.iso", bytes);
    const std::u16string other = image("plain.iso", bytes);
    ByteArray read;
    // Reading alone does not enter an image; GetDeviceType does that when it finds the mark at
    // block 600.
    ReadDeviceData(path, 0, 1, read);
    EXPECT_EQ(contents(read), slice(bytes, 0, 512)) << "not yet entered";

    EXPECT_EQ(GetDeviceType(u"{" + path + u"}\\Partition A"), u"10");
    // Asking again must not move the image twice. Block 0 would then become block 1200, past the
    // 610 blocks here, and the read below would come back empty.
    EXPECT_EQ(GetDeviceType(path), u"10") << "entered once, found again";
    EXPECT_EQ(ReadDeviceData(u"{" + path + u"}\\Partition A", 0, 1, read), 2);
    EXPECT_EQ(contents(read), slice(bytes, 600 * 512, 512)) << "block 0 reads block 600";
    // The entry was made through the braced path and also holds for the bare one. Block 2 becomes
    // block 602.
    EXPECT_EQ(ReadDeviceData(path, 2, 3, read), 2);
    EXPECT_EQ(contents(read), slice(bytes, 602 * 512, 3 * 512));
    EXPECT_EQ(ReadDeviceBlocks(path, 0, 1, read), 2);
    EXPECT_EQ(contents(read), slice(bytes, 0, 512)) << "the raw reader reads as the image lies";
    EXPECT_EQ(ReadDeviceData(other, 0, 1, read), 2);
    EXPECT_EQ(contents(read), slice(bytes, 0, 512)) << "only the recognised image is moved";

    ResetOffsetImagesForTests();
    EXPECT_EQ(ReadDeviceData(path, 0, 1, read), 2);
    EXPECT_EQ(contents(read), slice(bytes, 0, 512));
}

TEST_F(DeviceAccess, DriveList)
{
    // Only names made of sr and a number count as drives, which leaves out sda, srx and sr.
    for (const char* name : { "sr3", "sr0", "sda", "srx", "sr" })
        std::filesystem::create_directories(blocks() / name);
    newLog();
    std::vector<std::u16string> list { u"kept" };
    EnumCdDrives(list);
    // Letters go out in turn from D and do not follow the drive number: sr3 is the second drive
    // found and gets E, though sr1 and sr2 are absent. New entries go behind those already in the
    // list.
    EXPECT_EQ(list, (std::vector<std::u16string> { u"kept", u"D:" + device(0), u"E:" + device(3) }));
    std::string expected = "C:: ||\r\nD:: |" + utf8(device(0)) + "|\r\nE:: |" + utf8(device(3)) + "|\r\n";
    for (char letter = 'F'; letter <= 'Z'; ++letter)
        expected += std::string(1, letter) + ":: ||\r\n";
    EXPECT_EQ(newLog(), expected);

    // Removes the folder itself, so the listing must cope with a missing folder and not just an
    // empty one.
    std::filesystem::remove_all(blocks());
    list = { u"kept" };
    ListCdDrives(list);
    EXPECT_EQ(list, (std::vector<std::u16string> { u"kept" })) << "no drives: the list is unchanged";
    expected.clear();
    for (char letter = 'C'; letter <= 'Z'; ++letter)
        expected += std::string(1, letter) + ":: ||\r\n";
    EXPECT_EQ(newLog(), expected) << "still one line per letter";

    SetCdDeviceFolders(u"", u"");
    EXPECT_EQ(CdDevicePath(1), u"/dev/sr1");
}

} // namespace
} // namespace morvex
