#include "varave/gp/volumes.h"

#include "varave/gp/device_notifications.h"
#include "varave/gp/text_encoding.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>

using namespace QV::GP;

namespace {

// A mount table in the kernel's format and a /sys tree with three block
// devices: sda (fixed disk, partition sda1), sdb (removable, partition sdb1)
// and sdc (removable, no partitions).
const char* const kMountTable =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "22 27 0:21 / /sys rw,relatime shared:7 - sysfs sysfs rw\n"
    "23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw\n"
    "24 27 0:25 / /run rw,nosuid - tmpfs tmpfs rw\n"
    "27 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "40 27 0:30 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "41 27 8:17 / /media/usb rw,nosuid shared:30 master:2 - vfat /dev/sdb1 rw\n"
    "42 27 8:32 / /run/media/me/STICK rw - exfat /dev/sdc rw\n"
    "43 27 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
    "44 27 0:50 / /mnt/nas rw - nfs4 nas:/export rw\n"
    "45 27 0:51 / /mnt/share rw - cifs //srv/share rw\n"
    "46 27 8:2 / /mnt/my\\040disk rw - ext4 /dev/sda2 rw\n"
    "47 27 0:52 / /tmp rw - tmpfs tmpfs rw\n"
    "this line is not a mount\n"
    "48 27 0:53 / /mnt/over rw - ext4 /dev/sda3 rw\n"
    "49 48 0:54 / /mnt/over rw - nfs srv:/x rw\n";

void makeSys(const std::filesystem::path& sys)
{
    namespace fs = std::filesystem;
    for (const char* d : {"block/sda/sda1", "block/sda/sda2", "block/sdb/sdb1", "block/sdc", "dev/block"})
        fs::create_directories(sys / d);
    zt::writeFile(sys / "block/sda/removable", std::string("0\n"));
    zt::writeFile(sys / "block/sdb/removable", std::string("1\n"));
    zt::writeFile(sys / "block/sdc/removable", std::string("1\n"));
    for (const char* p : {"block/sda/sda1/partition", "block/sda/sda2/partition", "block/sdb/sdb1/partition"})
        zt::writeFile(sys / p, std::string("1\n"));
    fs::create_directory_symlink("../../block/sda/sda1", sys / "dev/block/8:1");
    fs::create_directory_symlink("../../block/sda/sda2", sys / "dev/block/8:2");
    fs::create_directory_symlink("../../block/sdb/sdb1", sys / "dev/block/8:17");
    fs::create_directory_symlink("../../block/sdc", sys / "dev/block/8:32");
}

std::vector<VolumeInfo> listed()
{
    std::vector<VolumeInfo> out;
    VolumeInfo v;
    for (size_t i = 0; volumeAt(i, v); ++i)
        out.push_back(v);
    return out;
}

// A manager over an injected mount table whose mount points are not on this
// machine: every kind is marked fixed or network so that none is dropped for
// missing media, except where a test wants it.
class VolumesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeSys(dir_ / "sys");
        setTable(kMountTable);
        detail::setVolumeSources((dir_ / "mountinfo").string(), (dir_ / "sys").string());
    }
    void TearDown() override
    {
        exitVolumes();
        stopDeviceNotifications();
        detail::setVolumeSources("", "");
    }
    void setTable(const std::string& text) { zt::writeFile(dir_ / "mountinfo", text); }

    zt::TempDir dir_;
};

struct VolumeRecorder : VolumeManagerListener {
    explicit VolumeRecorder(std::vector<std::string>& log, std::string tag) : log_(log), tag_(std::move(tag)) {}
    void volumeChanged(int32_t event, const VolumeInfo& v) override
    {
        log_.push_back(tag_ + " " + std::to_string(event) + " " + v.root + " " + std::to_string(v.kind));
        if (onCall)
            onCall();
    }
    std::vector<std::string>& log_;
    std::string tag_;
    std::function<void()> onCall;
};

} // namespace

TEST_F(VolumesTest, MountsBecomeVolumesWithTheirKind)
{
    const auto volumes = detail::volumesFromMountTable(kMountTable, (dir_ / "sys").string());
    const std::vector<VolumeInfo> expected = {
        {"/", kVolumeFixed, 0},
        {"/media/usb", kVolumeRemovable, 0},       // partition of a removable disk
        {"/run/media/me/STICK", kVolumeRemovable, 0}, // removable disk without partitions
        {"/media/cd", kVolumeCdRom, 0},
        {"/mnt/nas", kVolumeNetwork, 0},
        {"/mnt/share", kVolumeNetwork, 0},
        {"/mnt/my disk", kVolumeFixed, 0},
        {"/mnt/over", kVolumeNetwork, 0}, // the later mount hides the earlier
    };
    EXPECT_EQ(volumes, expected);
}

// A user's machine lists its disks, what the user mounts and the network;
// the system's own mounts beside them are no drives to browse.
TEST_F(VolumesTest, TheSystemsOwnMountsAreNoVolumes)
{
    const struct {
        const char* line;
        bool listed;
    } cases[] = {
        {"27 1 8:1 / / rw - ext4 /dev/sda1 rw", true},
        {"28 27 0:40 /@home /home rw - btrfs /dev/sda2 rw", true}, // a subvolume has no device number
        {"29 27 8:3 / /mnt/samples rw - ext4 /dev/sda3 rw", true},
        {"30 27 8:4 / /srv/library rw - xfs /dev/sda4 rw", true},
        {"31 27 0:41 / /home/me/studio rw - nfs4 nas:/studio rw", true},
        {"32 27 0:42 / /home/me/remote rw - fuse.sshfs me@host:/ rw", true},
        {"33 27 8:5 / /boot rw - ext4 /dev/sda5 rw", false},
        {"34 33 8:6 / /boot/efi rw - vfat /dev/sda6 rw", false},
        {"35 27 0:43 / /tmp rw - tmpfs tmpfs rw", false},
        {"36 27 0:44 / /mnt/sandbox/tools/python ro - tmpfs tools_unavailable ro,size=4k", false},
        {"37 27 0:45 / /mnt/scratch rw - ramfs ramfs rw", false},
        {"38 27 8:1 /var/lib/containers/x/hosts /etc/hosts rw - ext4 /dev/sda1 rw", false},
        {"39 27 7:1 / /snap/core22/1380 ro - squashfs /dev/loop1 ro", false},
        {"40 27 8:7 / /var rw - ext4 /dev/sda7 rw", false},
        {"41 27 8:8 / /usr rw - ext4 /dev/sda8 rw", false},
        {"42 27 8:9 / /usr2 rw - ext4 /dev/sda9 rw", true}, // beside /usr, not in it
    };
    for (const auto& c : cases) {
        const auto volumes = detail::volumesFromMountTable(std::string(c.line) + "\n", (dir_ / "sys").string());
        EXPECT_EQ(volumes.size(), c.listed ? 1u : 0u) << c.line;
    }
}

TEST_F(VolumesTest, TheRealMountTableAgreesWithFindmnt)
{
    if (!zt::haveProgram("findmnt"))
        GTEST_SKIP() << "findmnt is not installed";
    detail::setVolumeSources("", "");
    ASSERT_TRUE(initVolumes());
    EXPECT_GT(volumeCount(), 0u);
    // The mount that holds the test's folder, as util-linux sees it.
    const auto answer = zt::runCommand("findmnt -n -o TARGET --target '" + dir_.path().string() + "'");
    FileName name(dir_.path().string() + "/");
    VolumeInfo v;
    ASSERT_TRUE(volumeOf(name, v));
    EXPECT_EQ(v.letter, 0);
    if (answer.exitCode != 0) {
        // findmnt lists no mount for it: in a chroot whose root is a plain
        // folder, the folder lies on the root, which stands for itself.
        EXPECT_EQ(v.root, "/");
        EXPECT_EQ(v.kind, kVolumeFixed);
        return;
    }
    std::string target = answer.output.substr(0, answer.output.find('\n'));
    const auto type = zt::runCommand("findmnt -n -o FSTYPE --target '" + dir_.path().string() + "'");
    const std::string fsType = type.output.substr(0, type.output.find('\n'));
    if (target.rfind("/run/", 0) == 0 || target.rfind("/dev/", 0) == 0 || target == "/var" ||
        target.rfind("/var/", 0) == 0 ||
        fsType == "tmpfs" || fsType == "ramfs")
        GTEST_SKIP() << "the test folder lies on a system mount: " << target << " (" << fsType << ")";
    EXPECT_EQ(v.root, target);
}

TEST_F(VolumesTest, ARootMissingFromTheTableIsAFixedVolume)
{
    // A chroot's table: only the mounts below its root, none on "/".
    const std::string base = dir_.path().string();
    std::filesystem::create_directories(dir_ / "m");
    setTable("21 27 0:20 / /proc rw,relatime - proc proc rw\n"
             "30 27 8:1 /srv " + base + "/m rw - ext4 /dev/sda1 rw\n");
    ASSERT_TRUE(initVolumes());
    const std::vector<VolumeInfo> expected = {{"/", kVolumeFixed, 0}, {base + "/m", kVolumeFixed, 0}};
    EXPECT_EQ(listed(), expected);
    EXPECT_TRUE(rescanVolumes());

    const std::string file = base + "/kit.wav";
    zt::writeFile(file, std::string("x"));
    VolumeInfo v;
    ASSERT_TRUE(volumeOf(FileName(file), v));
    EXPECT_EQ(v, (VolumeInfo{"/", kVolumeFixed, 0}));
    ASSERT_TRUE(volumeOf(FileName(base + "/m/x.wav"), v));
    EXPECT_EQ(v.root, base + "/m");
    EXPECT_TRUE(volumeIsReady(toWideString(file)));
    EXPECT_GT(volumeFreeBytes(v), 0u);
    EXPECT_GT(volumeFreeBytes({"/", kVolumeFixed, 0}), 0u);

    // An empty table is a root and nothing else.
    setTable("");
    ASSERT_TRUE(rescanVolumes());
    EXPECT_EQ(listed(), (std::vector<VolumeInfo>{{"/", kVolumeFixed, 0}}));
}

TEST_F(VolumesTest, VolumeOfPicksTheLongestMountPoint)
{
    // Every listed mount point must answer for the media test, so the table
    // names folders that exist here, as fixed or network volumes.
    const std::string base = dir_.path().string();
    std::filesystem::create_directories(dir_ / "m/usb");
    setTable("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
             "2 1 8:1 / " + base + "/m rw - ext4 /dev/sda1 rw\n"
             "3 2 0:40 / " + base + "/m/usb rw - nfs a:/b rw\n");
    ASSERT_TRUE(initVolumes());
    ASSERT_EQ(volumeCount(), 3u);

    const struct {
        std::string path;
        std::string root;
    } cases[] = {
        {base + "/m/usb/kit/kick.wav", base + "/m/usb"},
        {base + "/m/usb", base + "/m/usb"},
        {base + "/m/usb/", base + "/m/usb"},
        {base + "/m/usb2/x.wav", base + "/m"},
        {base + "/m", base + "/m"},
        {"/etc/passwd", "/"},
    };
    for (const auto& c : cases) {
        VolumeInfo v;
        ASSERT_TRUE(volumeOf(FileName(c.path), v)) << c.path;
        EXPECT_EQ(v.root, c.root) << c.path;
    }
    VolumeInfo v;
    EXPECT_FALSE(volumeOf(FileName("e:\\kit\\kick.wav"), v)); // no drive letters here
    EXPECT_TRUE(findVolume(base + "/m", v));
    EXPECT_FALSE(findVolume(base + "/M", v));
    EXPECT_FALSE(volumeAt(3, v));

    EXPECT_TRUE(volumeIsReady(toWideString(base + "/m/usb2/x.wav")));
    EXPECT_FALSE(volumeIsReady(u"C:\\"));
    EXPECT_FALSE(volumeIsReady(u"C:\\x.wav"));
}

TEST_F(VolumesTest, RemovableMediaMustAnswer)
{
    // A removable volume whose mount point does not answer has no media.
    std::filesystem::create_directories(dir_ / "stick");
    setTable("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
             "2 1 8:32 / " + (dir_ / "stick").string() + " rw - vfat /dev/sdc rw\n"
             "3 1 8:17 / /nonexistent/usb rw - vfat /dev/sdb1 rw\n");
    ASSERT_TRUE(initVolumes());
    const std::vector<VolumeInfo> expected = {{"/", kVolumeFixed, 0}, {(dir_ / "stick").string(), kVolumeRemovable, 0}};
    EXPECT_EQ(listed(), expected);
}

TEST_F(VolumesTest, FreeSpaceComesFromTheSystem)
{
    const VolumeInfo here{dir_.path().string(), kVolumeFixed, 0};
    const uint64_t bytes = volumeFreeBytes(here);
    EXPECT_GT(bytes, 0u);
    // stat reports the free blocks and their size; other processes may write meanwhile.
    const auto answer = zt::runCommand("stat -f -c '%f %S' '" + dir_.path().string() + "'");
    ASSERT_EQ(answer.exitCode, 0);
    std::istringstream in(answer.output);
    uint64_t blocks = 0;
    uint64_t size = 0;
    in >> blocks >> size;
    const double expected = static_cast<double>(blocks * size);
    EXPECT_NEAR(static_cast<double>(bytes), expected, 64.0 * 1024 * 1024);
    EXPECT_NEAR(static_cast<double>(volumeFreeKiB(here)), expected / 1024, 64.0 * 1024);

    EXPECT_EQ(volumeFreeBytes({dir_.path().string(), kVolumeNetwork, 0}), 0u);
    EXPECT_EQ(volumeFreeBytes({dir_.path().string(), kVolumeCdRom, 0}), 0u);
    EXPECT_EQ(volumeFreeBytes({"/nonexistent/volume", kVolumeFixed, 0}), 0u);
}

TEST_F(VolumesTest, RemovalAndArrivalReachTheListenersLastToFirst)
{
    const std::string base = dir_.path().string();
    std::filesystem::create_directories(dir_ / "usb");
    const std::string usb = base + "/usb";
    const std::string withUsb = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                "2 1 8:17 / " + usb + " rw - vfat /dev/sdb1 rw\n";
    setTable(withUsb);
    ASSERT_TRUE(startDeviceNotifications(0x51565A54));
    ASSERT_TRUE(initVolumes());
    ASSERT_EQ(volumeCount(), 2u);

    std::vector<std::string> log;
    VolumeRecorder a(log, "a"), b(log, "b"), c(log, "c"), d(log, "d"), network(log, "net"), byRoot(log, "root");
    addVolumeListenerForAll(&a);
    addVolumeListenerForAll(&b);
    addVolumeListener(&network, {"", kVolumeNetwork, 0});
    addVolumeListener(&byRoot, {usb, 0xFFFF, 0});
    addVolumeListenerForAll(&c);
    addVolumeListenerForAll(&d);
    addVolumeListenerForAll(nullptr);
    // c takes itself off the list from inside its call; nobody may be skipped.
    c.onCall = [&] { removeVolumeListener(&c); };
    // The volume lock is free while listeners run: another thread can read the list.
    b.onCall = [&] {
        auto count = std::async(std::launch::async, [] { return volumeCount(); });
        ASSERT_EQ(count.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        log.push_back("count " + std::to_string(count.get()));
    };

    // The device watcher reports a change; the table no longer has the stick.
    setTable("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
    deliverDeviceChange(1, DeviceBroadcast{DeviceBroadcast::devnode, 0, {}});
    const std::string removed = " 1 " + usb + " 8";
    EXPECT_EQ(log, (std::vector<std::string>{"d" + removed, "c" + removed, "root" + removed, "b" + removed,
                                             "count 1", "a" + removed}));
    VolumeInfo v;
    EXPECT_FALSE(findVolume(usb, v));

    log.clear();
    setTable(withUsb);
    refreshVolumes();
    const std::string arrived = " 0 " + usb + " 8";
    EXPECT_EQ(log, (std::vector<std::string>{"d" + arrived, "root" + arrived, "b" + arrived, "count 2",
                                             "a" + arrived}));
    EXPECT_TRUE(findVolume(usb, v));

    // A drive-letter report that matches nothing still reaches the listeners, with kind 0.
    log.clear();
    removeVolumeListener(&b);
    volumeChanged(kVolumeRemoved, {"E:", 0, u'E'});
    EXPECT_EQ(log, (std::vector<std::string>{"d 1 E: 0", "a 1 E: 0"}));
    EXPECT_EQ(volumeCount(), 2u);

    // After exit nothing is listed or delivered.
    exitVolumes();
    log.clear();
    volumeChanged(kVolumeRemoved, {usb, 0, 0});
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(volumeCount(), 0u);
}

TEST_F(VolumesTest, AnUnreadableMountTableIsTracedAndListsNothing)
{
    detail::setVolumeSources((dir_ / "missing").string(), (dir_ / "sys").string());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(initVolumes());
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(volumeCount(), 0u);
    EXPECT_FALSE(rescanVolumes());
    EXPECT_NE(output.find("GP.VolumeInfo.rescanInternal: cannot read the mount table"), std::string::npos) << output;
    VolumeInfo v;
    EXPECT_FALSE(volumeOf(FileName("/any/file.wav"), v));
}
