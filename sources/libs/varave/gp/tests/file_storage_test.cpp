#include "varave/gp/compressed_storage.h"
#include "varave/gp/file_storage.h"
#include "varave/gp/stream.h"
#include "varave/gp/file_type.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::GP;

// A file name with a file type, as write mode requires (type 0 stands for an
// unregistered extension).
FileName typedFileName(const std::filesystem::path& path)
{
    registerPredefinedFileTypes();
    FileName name(path.string());
    name.setFileType(getFileType(kFileTypeUnknown));
    return name;
}

TEST(FileStorage, ReadingExactlyTheRestKeepsStateOk)
{
    zt::TempDir dir;
    zt::writeFile(dir / "ten.bin", std::string("0123456789"));
    FileStorage f;
    ASSERT_TRUE(f.open(FileName((dir / "ten.bin").string()), kModeRead, kLockNone));
    EXPECT_EQ(f.getSize(), 10u);
    char buffer[16] = {};
    EXPECT_EQ(f.read(buffer, 10), 10u);
    EXPECT_EQ(f.state(), kStateOk);
    EXPECT_EQ(f.read(buffer, 1), 0u);
    EXPECT_EQ(f.state(), kStateError);
    f.seek(-2, kSeekCurrent); // ignored in state 3
    EXPECT_EQ(f.state(), kStateError);
    EXPECT_EQ(f.position(), 10);
    f.seek(6, kSeekStart);
    EXPECT_EQ(f.state(), kStateOk);
    EXPECT_EQ(f.read(buffer, 8), 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(f.state(), kStateError);
    EXPECT_EQ(f.tell(), 10);
    f.close();
    EXPECT_EQ(f.position(), -1);
    EXPECT_EQ(f.state(), kStateClosed);
}

TEST(FileStorage, WriteModeNeedsAFileType)
{
    zt::TempDir dir;
    FileStorage f;
    EXPECT_FALSE(f.open(FileName((dir / "untyped.bin").string()), kModeWrite, kLockNone));
    EXPECT_EQ(f.state(), kStateClosed);
    EXPECT_FALSE(std::filesystem::exists(dir / "untyped.bin"));
    EXPECT_FALSE(f.open(FileName((dir / "missing.bin").string()), kModeRead, kLockNone));
    EXPECT_EQ(f.state(), kStateError);
    EXPECT_FALSE(f.open(typedFileName(dir / "x.bin"), 4, kLockNone));
    EXPECT_FALSE(f.open(FileName(dir.path().string()), kModeRead, kLockNone)); // a folder
    EXPECT_EQ(f.state(), kStateError);

    ASSERT_TRUE(f.open(typedFileName(dir / "typed.bin"), kModeWrite, kLockNone));
    EXPECT_EQ(f.write("abcdef", 6), 6u);
    EXPECT_EQ(f.getSize(), 6u); // counts what is still buffered
    f.seek(10, kSeekStart);     // past the end: a write extends the file
    EXPECT_EQ(f.write("Z", 1), 1u);
    f.close();
    EXPECT_EQ(zt::readFile(dir / "typed.bin"),
              (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 0, 0, 'Z'}));

    // Read-write mode changes the file in place.
    ASSERT_TRUE(f.open(typedFileName(dir / "typed.bin"), kModeReadWrite, kLockNone));
    f.seek(1, kSeekStart);
    EXPECT_EQ(f.write("XY", 2), 2u);
    f.flush();
    EXPECT_EQ(f.getSize(), 11u);
    f.close();
    EXPECT_EQ(zt::readFile(dir / "typed.bin")[2], 'Y');
}

TEST(FileStorage, ExclusiveLocksConflictBetweenStoragesAndProcesses)
{
    zt::TempDir dir;
    const auto path = dir / "locked.bin";
    zt::writeFile(path, std::string("keep me"));
    FileStorage first, second;
    ASSERT_TRUE(first.open(FileName(path.string()), kModeRead, kLockTryExclusive));
    EXPECT_TRUE(first.isLocked());

    EXPECT_FALSE(second.open(FileName(path.string()), kModeRead, kLockTryExclusive));
    EXPECT_EQ(second.state(), kStateError);
    // A writer that cannot get the lock must not have emptied the file.
    EXPECT_FALSE(second.open(typedFileName(path), kModeWrite, kLockTryExclusive));
    EXPECT_EQ(zt::readFile(path).size(), 7u);
    // Another process sees the lock too.
    EXPECT_NE(zt::runCommand("flock -n '" + path.string() + "' true").exitCode, 0);
    // Without a lock the file still opens.
    EXPECT_TRUE(second.open(FileName(path.string()), kModeRead, kLockNone));

    first.close();
    EXPECT_TRUE(second.open(FileName(path.string()), kModeRead, kLockTryExclusive));
    second.close();
    EXPECT_EQ(zt::runCommand("flock -n '" + path.string() + "' true").exitCode, 0);
}

} // namespace

namespace {

TEST(FileStorage, ShortWriteReturnsZero)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    FileStorage f;
    ASSERT_TRUE(f.open(typedFileName("/dev/full"), QV::GP::kModeReadWrite, QV::GP::kLockNone));
    const std::vector<uint8_t> data(1 << 20, 1); // beyond the stdio buffer: reaches the device
    EXPECT_EQ(f.write(data.data(), data.size()), 0u);
    EXPECT_EQ(f.state(), QV::GP::kStateError);
    EXPECT_EQ(f.write(data.data(), 1), 0u); // refused in state 3

    // A write small enough to stay in the stdio buffer succeeds; the flush
    // that takes it to the device is where the failure shows.
    FileStorage buffered;
    ASSERT_TRUE(buffered.open(typedFileName("/dev/full"), QV::GP::kModeReadWrite, QV::GP::kLockNone));
    EXPECT_EQ(buffered.write(data.data(), 16), 16u);
    EXPECT_EQ(buffered.state(), QV::GP::kStateOk);
    buffered.flush();
    EXPECT_EQ(buffered.state(), QV::GP::kStateError);
}

TEST(FileStorage, ClosingReportsBytesTheDeviceRefused)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // Small writes stay in the stdio buffer; the close is where they fail.
    FileStorage f;
    ASSERT_TRUE(f.open(typedFileName("/dev/full"), kModeReadWrite, kLockNone));
    EXPECT_EQ(f.write("0123456789", 10), 10u);
    EXPECT_FALSE(f.close());
    EXPECT_EQ(f.state(), kStateError);
    EXPECT_EQ(f.write("0", 1), 0u);
    EXPECT_TRUE(f.close()) << "nothing left to lose";
    EXPECT_EQ(f.state(), kStateClosed);

    // The file streams pass it on: a save through them is not saved.
    FileStream stream;
    ASSERT_TRUE(stream.open(typedFileName("/dev/full"), kModeReadWrite));
    stream.writeUInt32(42);
    EXPECT_FALSE(stream.close());
    CompressedFileStream packed;
    ASSERT_TRUE(packed.open(typedFileName("/dev/full"), kModeReadWrite, "#QV#Vesk#SoundPack#", 325));
    packed.writeUInt32(42);
    EXPECT_FALSE(packed.close());

    // A file that takes every byte closes with true.
    zt::TempDir dir;
    ASSERT_TRUE(stream.open(typedFileName(dir / "ok.bin"), kModeWrite));
    stream.writeUInt32(42);
    EXPECT_TRUE(stream.close());
    ASSERT_TRUE(packed.open(typedFileName(dir / "ok.qvd"), kModeWrite, "#QV#Vesk#SoundPack#", 325));
    packed.writeUInt32(42);
    EXPECT_TRUE(packed.close());
    EXPECT_EQ(zt::readFile(dir / "ok.bin").size(), 4u);
}

TEST(FileStorage, PositionsBeyondFourGiB)
{
    zt::TempDir dir;
    const auto path = dir / "sparse.bin";
    {
        std::FILE* create = std::fopen(path.c_str(), "wb");
        ASSERT_NE(create, nullptr);
        std::fclose(create);
    }
    std::filesystem::resize_file(path, 5000000000ULL);
    FileStorage f;
    ASSERT_TRUE(f.open(FileName(path.string()), QV::GP::kModeRead, QV::GP::kLockNone));
    EXPECT_EQ(f.getSize(), 5000000000ULL);
    f.seek(int64_t(0), QV::GP::kSeekEnd);
    EXPECT_EQ(f.position(), 5000000000LL);
    EXPECT_EQ(f.tell(), 705032704); // narrowed to 32 bits
    f.seek(-1, QV::GP::kSeekEnd);   // the 32-bit form sign-extends
    EXPECT_EQ(f.position(), 4999999999LL);
}

} // namespace
