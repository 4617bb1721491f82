/*
 * Keeps a process-wide list of the mounted file systems that can hold user files and tells
 * listeners when one comes or goes. The kernel's mount table is parsed, filtered and classified
 * into volumes, which replace the stored list under volumeLock; lookups copy entries out. Device
 * notifications lead to refreshVolumes or straight to volumeChanged, which updates the list and
 * then calls the listeners under listenerLock. initVolumes must come first: before it, and after
 * exitVolumes, list lookups fail and changes are ignored.
 */
#include "varave/gp/volumes.h"

#include "varave/gp/critical_section.h"
#include "varave/gp/device_notifications.h"
#include "varave/gp/file_system.h"
#include "varave/gp/string_utils.h"
#include "varave/gp/text_encoding.h"
#include "varave/gp/trace.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

namespace QV::GP {

namespace {

// The leading "+" makes these lines print in every filter mode.
constexpr const char* kTraceCategory = "+GP.VolumeInfo.rescanInternal";

// The kernel's own file systems: they hold no user files.
const std::set<std::string, std::less<>> kVirtualTypes = {
    "autofs",    "binfmt_misc", "bpf",     "cgroup",   "cgroup2",   "configfs", "debugfs",
    "devpts",    "devtmpfs",    "efivarfs", "fusectl", "hugetlbfs", "mqueue",   "nsfs",
    "proc",      "pstore",      "rpc_pipefs", "securityfs", "selinuxfs", "sysfs", "tracefs",
};

// Memory file systems are emptied at every start: the system's scratch
// space (/tmp, a sandbox's stand-ins), where nobody keeps an instrument.
const std::set<std::string, std::less<>> kMemoryTypes = {"ramfs", "tmpfs"};

// The system's own folders: a mount in one of them is a part of the
// installed system (its boot partitions, a package image, a file a container
// binds over /etc), not a drive the user put samples on.
constexpr std::string_view kSystemFolders[] = {"/bin",    "/boot", "/etc",  "/lib", "/lib32", "/lib64",
                                               "/libx32", "/sbin", "/snap", "/usr", "/var"};

// Matched by exact type name. A type listed here makes the volume count as present without a
// probe, and its sizes are reported as 0.
const std::set<std::string, std::less<>> kNetworkTypes = {
    "9p",         "afs",         "ceph",         "cifs",        "davfs",     "glusterfs",
    "lustre",     "ncpfs",       "nfs",          "nfs4",        "smb3",      "smbfs",
    "fuse.sshfs", "fuse.rclone", "fuse.s3fs",    "fuse.glusterfs",
};

// The test for a slash keeps "/runner" from counting as below "/run". The folder "/" matches only
// itself here, because the character after it in "/home" is not a slash.
bool isBelow(std::string_view path, std::string_view folder)
{
    return path == folder || (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
                              path[folder.size()] == '/');
}

// Mount points of system internals, which are no place for user files.
bool isSystemMountPoint(std::string_view mountPoint)
{
    // Removable media are commonly mounted below /run/media, so "/run/media/stick" stays while
    // "/run/lock" is refused.
    if (isBelow(mountPoint, "/run"))
        return !isBelow(mountPoint, "/run/media");
    if (isBelow(mountPoint, "/proc") || isBelow(mountPoint, "/sys") || isBelow(mountPoint, "/dev"))
        return true;
    return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                       [&](std::string_view folder) { return isBelow(mountPoint, folder); });
}

// The table escapes blanks, tabs, line feeds and backslashes as three octal
// digits after a backslash.
std::string unescapeMountField(std::string_view field)
{
    // Includes the bounds check, so an escape cut off at the end of the field is copied unchanged.
    const auto octal = [&](size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            // For the digits 040 this gives 0 + 4 * 8 + 0 = 32, a blank.
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Returns the first line without its line feed, or an empty string when the file cannot be read. A
// missing flag file therefore reads as "not removable" below.
std::string readSmallFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// Whether the block device major:minor is removable: its own "removable"
// flag, or for a partition, its disk's.
bool isRemovableDevice(const std::string& sys, const std::string& majorMinor)
{
    std::error_code ec;
    // The entry is a symbolic link. It has to be resolved first, because only in the real device
    // tree is the parent folder of a partition the folder of its disk.
    const auto device = std::filesystem::canonical(std::filesystem::path(sys) / "dev/block" / majorMinor, ec);
    if (ec)
        return false;
    if (std::filesystem::exists(device / "removable", ec))
        return readSmallFile(device / "removable") == "1";
    if (std::filesystem::exists(device / "partition", ec))
        return readSmallFile(device.parent_path() / "removable") == "1";
    return false;
}

uint32_t kindOf(const std::string& type, const std::string& majorMinor, const std::string& sys)
{
    // Order matters: network and optical types are decided by name alone, so a disc in a removable
    // drive is still kVolumeCdRom. Whatever no test claims is fixed.
    if (kNetworkTypes.count(type))
        return kVolumeNetwork;
    if (type == "iso9660" || type == "udf")
        return kVolumeCdRom;
    // Device number 0 marks a file system without a block device.
    if (majorMinor.rfind("0:", 0) != 0 && isRemovableDevice(sys, majorMinor))
        return kVolumeRemovable;
    return kVolumeFixed;
}

// The listener is not owned and must stay alive until it is removed. One listener may be
// registered several times with different filters.
struct Listener {
    VolumeManagerListener* listener;
    VolumeInfo filter;
    uint64_t serial; // rises with every registration, so list order is serial order
};

// All three conditions must hold. An empty root and a letter of 0 match anything. The kind is a
// bit mask, except that 0xFFFF also admits a volume whose kind is 0, which the mask test would
// refuse.
bool admits(const VolumeInfo& filter, const VolumeInfo& volume)
{
    const bool kindOk = filter.kind == 0xFFFF || (filter.kind & volume.kind) != 0;
    return (filter.root.empty() || filter.root == volume.root) && kindOk &&
           (filter.letter == 0 || filter.letter == volume.letter);
}

class VolumeDeviceListener final : public DeviceNotificationHelper {
public:
    // The argument does not say which volume changed, so the whole table is read again and
    // compared.
    void deviceChanged(int) override { refreshVolumes(); }
    void driveChanged(int event, const std::string& letter) override
    {
        // Only root and letter are known here, "E" giving the root "E:". volumeChanged fills in
        // the kind if the volume is listed.
        VolumeInfo record;
        record.root = letter + ":";
        record.letter = static_cast<char16_t>(letter.empty() ? 0 : letter[0]);
        volumeChanged(event, record);
    }
};

// Existence tests of drive-letter paths ask the list.
class VolumeListHook final : public IVolumeList {
public:
    bool isDriveListed(const std::string& upperRoot) override
    {
        VolumeInfo v;
        return findVolume(upperRoot, v);
    }
    // The qualified name reaches the free function, which this member would otherwise hide.
    bool volumeIsReady(const FileName& name) override { return QV::GP::volumeIsReady(toWideString(name.fullPath())); }
};

// volumeLock guards volumes, listenerLock guards listeners and nextSerial, and sourcesMutex guards
// the two paths. The flag is atomic because it is tested before the two critical sections are
// known to exist; sourcesMutex needs no creation, so the paths can be set before initVolumes.
struct Manager {
    std::atomic<bool> initialised{false};
    CriticalSection volumeLock;
    CriticalSection listenerLock;
    std::vector<VolumeInfo> volumes;
    std::vector<Listener> listeners;
    uint64_t nextSerial = 1;
    VolumeDeviceListener deviceListener;
    VolumeListHook hook;

    std::mutex sourcesMutex;
    std::string mountTable;
    std::string sys;
};

Manager& manager()
{
    // Never destroyed: listeners may unregister from static destructors.
    static Manager* m = new Manager();
    return *m;
}

// Copies the paths out so that no lock is held while the files are read. An empty path stands for
// the system's default.
void sources(std::string& mountTable, std::string& sys)
{
    Manager& m = manager();
    std::lock_guard lock(m.sourcesMutex);
    mountTable = m.mountTable.empty() ? std::string("/proc/self/mountinfo") : m.mountTable;
    sys = m.sys.empty() ? std::string("/sys") : m.sys;
}

std::vector<VolumeInfo> readMountTable()
{
    std::string table;
    std::string sys;
    sources(table, sys);
    std::ifstream in(table);
    // An unreadable table gives no volumes at all; the substitute root below is added only to a
    // table that was read.
    if (!in) {
        trace(kTraceCategory, "cannot read the mount table " + table);
        return {};
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<VolumeInfo> volumes = detail::volumesFromMountTable(text.str(), sys);
    // In a chroot or a sandbox whose root is a plain folder, the table lists
    // only the mounts below the root, not the one that holds it: the root
    // then stands for itself, so that every absolute path has a volume.
    const bool rootListed =
        std::any_of(volumes.begin(), volumes.end(), [](const VolumeInfo& v) { return v.root == "/"; });
    if (!rootListed)
        volumes.insert(volumes.begin(), VolumeInfo{"/", kVolumeFixed, 0});
    return volumes;
}

} // namespace

namespace detail {

// Affects the next read of the table. The stored list stays as it is until a rescan or refresh.
void setVolumeSources(const std::string& mountTable, const std::string& sys)
{
    Manager& m = manager();
    std::lock_guard lock(m.sourcesMutex);
    m.mountTable = mountTable;
    m.sys = sys;
}

std::vector<VolumeInfo> volumesFromMountTable(const std::string& text, const std::string& sys)
{
    std::vector<VolumeInfo> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        // The number of optional fields varies, so the type is located from the lone "-". In "31 1
        // 8:2 / /home rw - ext4 /dev/sda2 rw" the dash has index 6, its lowest valid place; f[2]
        // is the device, f[4] the mount point and the field after the dash the type.
        const auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 6 || dash == f.end() || dash - f.begin() < 6 || dash + 1 == f.end())
            continue;
        const std::string& type = *(dash + 1);
        const std::string mountPoint = unescapeMountField(f[4]);
        if (mountPoint.empty() || mountPoint[0] != '/' || kVirtualTypes.count(type) || kMemoryTypes.count(type) ||
            isSystemMountPoint(mountPoint))
            continue;
        VolumeInfo v;
        v.root = mountPoint;
        v.kind = kindOf(type, f[2], sys);
        // A mount over an earlier one hides it.
        const auto same = std::find_if(out.begin(), out.end(), [&](const VolumeInfo& o) { return o.root == v.root; });
        // Keeps roots unique, which the lookups and comparisons by root rely on. The later mount
        // takes its place at the end.
        if (same != out.end())
            out.erase(same);
        out.push_back(std::move(v));
    }
    return out;
}

// Goes through the whole table and keeps the last match, because a later mount on the same root
// hides the earlier one.
std::string deviceOfMount(const std::string& text, const std::string& root)
{
    std::string device;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        const auto dash = std::find(f.begin(), f.end(), "-");
        // One field more than in volumesFromMountTable is required, since the source after the
        // type is read too.
        if (f.size() < 6 || dash == f.end() || dash - f.begin() < 6 || dash + 2 >= f.end())
            continue;
        if (unescapeMountField(f[4]) != root)
            continue;
        const std::string source = unescapeMountField(*(dash + 2));
        // A source that is not an absolute path, such as "server:/share", clears a device found
        // earlier, as that mount is now hidden.
        device = !source.empty() && source[0] == '/' ? source : std::string();
    }
    return device;
}

} // namespace detail

// Reads the table afresh and does not use the list, so it also works before initVolumes. The root
// must be spelled exactly as mounted; an unknown one gives an empty string.
std::string volumeDevice(const std::string& root)
{
    std::string table;
    std::string sys;
    sources(table, sys);
    std::ifstream in(table);
    if (!in)
        return {};
    std::stringstream text;
    text << in.rdbuf();
    return detail::deviceOfMount(text.str(), root);
}

bool ejectMedium(const std::string& device)
{
    if (device.empty())
        return false;
    // O_NONBLOCK lets an optical drive be opened without a readable medium in it. If writing is
    // refused, a read-only descriptor is tried.
    int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::ioctl(fd, CDROMEJECT, 0) == 0;
    ::close(fd);
    return ok;
}

bool initVolumes()
{
    Manager& m = manager();
    if (m.initialised.load())
        return true;
    // exitVolumes destroys both locks, so a later start creates them again.
    if (!m.volumeLock.isCreated())
        m.volumeLock.create();
    if (!m.listenerLock.isCreated())
        m.listenerLock.create();
    {
        ScopedCriticalSection guard(m.volumeLock);
        // The flag must be set first, or rescanVolumes would return at once. Holding the lock
        // makes threads that already see the flag wait for the first list. rescanVolumes takes the
        // same lock again, so it must be re-entrant.
        m.initialised.store(true);
        rescanVolumes();
    }
    // Connected after the first scan, so that notifications and path tests meet a filled list.
    addDeviceNotificationListener(&m.deviceListener);
    setVolumeList(&m.hook);
    return true;
}

void exitVolumes()
{
    Manager& m = manager();
    // The exchange lets exactly one caller do the teardown, and from here on new calls return
    // early.
    if (!m.initialised.exchange(false))
        return;
    // The outside callers are disconnected before the data they use is cleared.
    setVolumeList(nullptr);
    removeDeviceNotificationListener(&m.deviceListener);
    {
        ScopedCriticalSection guard(m.volumeLock);
        m.volumes.clear();
    }
    {
        ScopedCriticalSection guard(m.listenerLock);
        m.listeners.clear();
    }
    // No other thread may still be inside a function that uses these locks.
    m.volumeLock.destroy();
    m.listenerLock.destroy();
}

// Replaces the list without telling any listener; refreshVolumes is the variant that reports
// differences. Returns false when no volume is left as well as before initVolumes.
bool rescanVolumes()
{
    Manager& m = manager();
    if (!m.initialised.load())
        return false;
    std::vector<VolumeInfo> fresh;
    // Reading and probing come before this function takes the lock, as a probe may be slow.
    for (auto& v : readMountTable()) {
        if (mediaPresent(v))
            fresh.push_back(std::move(v));
    }
    ScopedCriticalSection guard(m.volumeLock);
    m.volumes = std::move(fresh);
    return !m.volumes.empty();
}

size_t volumeCount()
{
    Manager& m = manager();
    if (!m.initialised.load())
        return 0;
    ScopedCriticalSection guard(m.volumeLock);
    return m.volumes.size();
}

bool volumeAt(size_t index, VolumeInfo& out)
{
    Manager& m = manager();
    if (!m.initialised.load())
        return false;
    ScopedCriticalSection guard(m.volumeLock);
    // The list may have shrunk since the caller asked for volumeCount, so the index is checked
    // under the lock.
    if (index >= m.volumes.size())
        return false;
    out = m.volumes[index];
    return true;
}

bool findVolume(const std::string& root, VolumeInfo& out)
{
    Manager& m = manager();
    if (!m.initialised.load())
        return false;
    ScopedCriticalSection guard(m.volumeLock);
    for (const auto& v : m.volumes) {
        // An exact comparison: "/home/" does not find "/home", and drive roots must already be in
        // upper case.
        if (v.root == root) {
            out = v;
            return true;
        }
    }
    return false;
}

bool volumeOf(const FileName& name, VolumeInfo& out)
{
    // A drive-letter path is looked up by its root alone, while a POSIX path needs the search for
    // the closest mount below.
    if (!name.isPosix()) {
        std::string root = name.root();
        toUpperCase(root);
        return !root.empty() && findVolume(root, out);
    }
    Manager& m = manager();
    if (!m.initialised.load())
        return false;
    const std::string& path = name.fullPath();
    ScopedCriticalSection guard(m.volumeLock);
    const VolumeInfo* best = nullptr;
    for (const auto& v : m.volumes) {
        // "/" is tested apart because isBelow accepts only "/" itself for it.
        const bool holds = v.root == "/" || isBelow(path, v.root);
        // The longest root wins: with "/", "/mnt" and "/mnt/a" listed, "/mnt/a/x" belongs to
        // "/mnt/a".
        if (holds && (!best || v.root.size() > best->root.size()))
            best = &v;
    }
    if (!best)
        return false;
    // best points into the list, so the copy must be made while the lock is held.
    out = *best;
    return true;
}

void volumeChanged(int32_t event, const VolumeInfo& volume)
{
    Manager& m = manager();
    if (!m.initialised.load())
        return;
    // A private copy, because the caller's record may lack the kind, which is completed from the
    // list.
    VolumeInfo copy = volume;
    {
        ScopedCriticalSection guard(m.volumeLock);
        // An arrival rescans before the lookup, so that the new volume's kind can be found. A
        // removal is looked up in the old list and erased afterwards. A root that is not listed is
        // still reported, with the kind it came with.
        if (event == kVolumeArrived)
            rescanVolumes();
        const auto it = std::find_if(m.volumes.begin(), m.volumes.end(),
                                     [&](const VolumeInfo& v) { return v.root == copy.root; });
        if (it != m.volumes.end()) {
            copy.kind = it->kind;
            if (event == kVolumeRemoved)
                m.volumes.erase(it);
        }
    }
    // Last registered first. A listener may change the list from inside its
    // call, so the next entry is found again each time: the last one older
    // than the entry just called. Entries added meanwhile are newer and wait
    // for the next change; removed ones are never called.
    ScopedCriticalSection guard(m.listenerLock);
    // Above every serial, so the search starts with the newest entry. With serials 1, 2 and 3,
    // entry 3 is called first; if it removes entry 2, the next search finds 1.
    uint64_t below = UINT64_MAX;
    for (;;) {
        const Listener* next = nullptr;
        for (auto it = m.listeners.rbegin(); it != m.listeners.rend(); ++it) {
            if (it->serial < below) {
                next = &*it;
                break;
            }
        }
        if (!next)
            break;
        // Saved before the call, since next may point at nothing valid once the listener has
        // changed the vector.
        below = next->serial;
        if (admits(next->filter, copy))
            next->listener->volumeChanged(event, copy);
    }
}

void refreshVolumes()
{
    Manager& m = manager();
    if (!m.initialised.load())
        return;
    std::vector<VolumeInfo> now;
    for (auto& v : readMountTable()) {
        if (mediaPresent(v))
            now.push_back(std::move(v));
    }
    // The comparison uses a snapshot, so no lock is held when volumeChanged takes both locks in
    // turn.
    std::vector<VolumeInfo> listed;
    {
        ScopedCriticalSection guard(m.volumeLock);
        listed = m.volumes;
    }
    const auto has = [](const std::vector<VolumeInfo>& list, const std::string& root) {
        return std::any_of(list.begin(), list.end(), [&](const VolumeInfo& v) { return v.root == root; });
    };
    // Volumes are compared by root only, and removals are reported before arrivals.
    for (const auto& v : listed) {
        if (!has(now, v.root))
            volumeChanged(kVolumeRemoved, v);
    }
    for (const auto& v : now) {
        // The first arrival's rescan may already list the other new volumes. They are still
        // reported, because the test asks the snapshot and not the current list.
        if (!has(listed, v.root))
            volumeChanged(kVolumeArrived, v);
    }
}

void addVolumeListener(VolumeManagerListener* listener, const VolumeInfo& filter)
{
    Manager& m = manager();
    // A null listener and a call before initVolumes are ignored without notice.
    if (!listener || !m.initialised.load())
        return;
    ScopedCriticalSection guard(m.listenerLock);
    m.listeners.push_back({listener, filter, m.nextSerial++});
}

void addVolumeListenerForAll(VolumeManagerListener* listener)
{
    VolumeInfo all;
    // This value lifts the restriction on the kind in admits().
    all.kind = 0xFFFF;
    addVolumeListener(listener, all);
}

void removeVolumeListener(VolumeManagerListener* listener)
{
    Manager& m = manager();
    if (!m.initialised.load())
        return;
    ScopedCriticalSection guard(m.listenerLock);
    // Removes the oldest registration only, so a listener added twice must be removed twice.
    // Erasing keeps the rest in serial order.
    const auto it = std::find_if(m.listeners.begin(), m.listeners.end(),
                                 [&](const Listener& l) { return l.listener == listener; });
    if (it != m.listeners.end())
        m.listeners.erase(it);
}

bool mediaPresent(const VolumeInfo& volume)
{
    // Fixed and network volumes count as present without a probe, which could block on an
    // unreachable server. Others must answer statvfs.
    if (volume.kind & (kVolumeFixed | kVolumeNetwork))
        return true;
    struct statvfs st {};
    return ::statvfs(volume.root.c_str(), &st) == 0;
}

uint64_t volumeFreeBytes(const VolumeInfo& volume)
{
    // 0 stands for a kind that is not measured as well as for a failed query.
    if (volume.kind == kVolumeCdRom || volume.kind == kVolumeNetwork)
        return 0;
    struct statvfs st {};
    if (::statvfs(volume.root.c_str(), &st) != 0)
        return 0;
    // f_bfree also counts blocks reserved for privileged users, so ordinary writes may get less.
    // The cast comes first so that the product is computed in 64 bits: 262144 blocks of 4096 bytes
    // give 1073741824.
    return static_cast<uint64_t>(st.f_bfree) * st.f_frsize;
}

uint64_t volumeFreeKiB(const VolumeInfo& volume)
{
    // Divides by 1024 and rounds down, so 1535 bytes give 1.
    return volumeFreeBytes(volume) >> 10;
}

uint64_t volumeTotalBytes(const VolumeInfo& volume)
{
    if (volume.kind == kVolumeCdRom || volume.kind == kVolumeNetwork)
        return 0;
    struct statvfs st {};
    if (::statvfs(volume.root.c_str(), &st) != 0)
        return 0;
    // Counted in f_frsize units, like the free blocks, so the two results can be compared.
    return static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
}

uint64_t volumeTotalKiB(const VolumeInfo& volume)
{
    return volumeTotalBytes(volume) >> 10;
}

bool volumeIsReady(const std::u16string& path)
{
    VolumeInfo v;
    if (!path.empty() && path[0] == u'/') {
        FileName name(toUTF8String(path));
        if (!volumeOf(name, v))
            return false;
    } else {
        // A bare drive root such as "C:\" has three characters and is not accepted; something must
        // follow it.
        if (path.size() <= 3)
            return false;
        // Builds the form the list uses: "e:\x" is looked up as "E:".
        std::string root = toUTF8String(path.substr(0, 1)) + ":";
        toUpperCase(root);
        if (!findVolume(root, v))
            return false;
    }
    // An optical volume is reported as not ready even with a disc mounted.
    if (v.kind == kVolumeCdRom)
        return false;
    struct statvfs st {};
    // Asks the file system itself for the remaining kinds, including the fixed and network volumes
    // that mediaPresent takes for granted.
    return ::statvfs(v.root.c_str(), &st) == 0;
}

} // namespace QV::GP
