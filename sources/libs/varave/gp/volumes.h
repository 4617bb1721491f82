#pragma once
// The volume manager: a process-wide list of the mounted volumes, refreshed
// when volumes arrive or leave, and the listeners told of each change (the
// browser's file view).
//
// The list comes from the mount table (/proc/self/mountinfo). A mount becomes
// a volume whose root is its mount point; this system has no drive letters,
// so the letter is 0. The kernel's own virtual file systems (proc, sysfs,
// cgroups, ...), memory file systems (tmpfs, ramfs), mounts below /proc,
// /sys, /dev and /run (other than /run/media, where removable media are
// mounted) and mounts in the system's own folders (/boot, /etc, /usr, /var,
// /snap, ...) are left out: what stays are the disks, the media and network
// shares a user mounts. A path on a mount left out belongs to the volume
// that holds its mount point. A later mount on the same mount point replaces
// the earlier one. When the table holds no
// mount on "/" (a chroot or sandbox whose root is a plain folder), the root
// is listed as a fixed volume of its own.
//
// Threads: the volume list is read and changed under the volume lock, the
// listener list under the listener lock; volumeChanged never holds both at
// once. Listeners are called on the thread that delivers the change, with the
// listener lock held; they may add or remove listeners (themselves included)
// from inside the call. Every function may be called from any thread once
// initVolumes has run.

#include "varave/gp/file_name.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QV::GP {

// Volume kinds.
enum : uint32_t {
    kVolumeUnknown = 0,
    kVolumeFixed = 1, // also RAM disks
    kVolumeCdRom = 2,
    kVolumeFloppy = 4,
    kVolumeRemovable = 8,
    kVolumeNetwork = 16,
};

// Volume change events.
enum : int32_t {
    kVolumeArrived = 0,
    kVolumeRemoved = 1,
};

struct VolumeInfo {
    std::string root;   // the mount point (UTF-8), or "X:" in a drive-letter record
    uint32_t kind = kVolumeUnknown;
    char16_t letter = 0; // upper-case drive letter; 0 here, and "any" in a listener filter

    bool operator==(const VolumeInfo&) const = default;
};

class VolumeManagerListener {
public:
    virtual ~VolumeManagerListener() = default;
    // event: kVolumeArrived or kVolumeRemoved; the record carries the kind the
    // volume had in the list (0 when it was not listed).
    virtual void volumeChanged(int32_t event, const VolumeInfo& volume) = 0;
};

// Creates the locks, reads the list and registers the manager's device
// listener; true. Running it again does nothing.
bool initVolumes();
// Unregisters the device listener, frees both lists and the locks; nothing
// when not initialised.
void exitVolumes();

// Rebuilds the list from the mount table; true when at least one volume is
// listed. Takes the volume lock (it is re-entrant).
bool rescanVolumes();

size_t volumeCount();
// Copies the record at the index; false when out of range.
bool volumeAt(size_t index, VolumeInfo& out);
// Copies the record whose root equals the text byte for byte.
bool findVolume(const std::string& root, VolumeInfo& out);
// The volume that holds the named path: the one with the longest mount point
// that is a whole-component prefix of the path. A drive-letter name ("E:\x")
// is looked up by its upper-cased root instead. False when none holds it.
bool volumeOf(const FileName& name, VolumeInfo& out);

// A volume arrived (event 0: the list is read again first) or was removed
// (event 1: it is taken out of the list); then every listener whose filter
// admits the record is told, from the last registered to the first. Nothing
// happens before initVolumes.
void volumeChanged(int32_t event, const VolumeInfo& volume);
// Compares the mount table with the list and reports each volume that left
// (event 1) and each that arrived (event 0) through volumeChanged. The
// manager's device listener calls it on every device change.
void refreshVolumes();

// The filter: an empty root admits every root; the kind mask 0xFFFF admits
// every kind (unknown included), any other mask the kinds whose bit it has;
// letter 0 admits every letter. A null listener is ignored.
void addVolumeListener(VolumeManagerListener* listener, const VolumeInfo& filter);
void addVolumeListenerForAll(VolumeManagerListener* listener);
// Removes the first entry of the listener; the others keep their order.
void removeVolumeListener(VolumeManagerListener* listener);

// Fixed and network volumes are present at once; others when the mount point
// still answers.
bool mediaPresent(const VolumeInfo& volume);
// The free bytes of the volume (not limited to the caller's quota); 0 for CD
// and network volumes without asking the system, and 0 on failure.
uint64_t volumeFreeBytes(const VolumeInfo& volume);
uint64_t volumeFreeKiB(const VolumeInfo& volume);
// The volume's whole size in bytes; 0 for CD and network volumes without
// asking the system, and 0 on failure.
uint64_t volumeTotalBytes(const VolumeInfo& volume);
uint64_t volumeTotalKiB(const VolumeInfo& volume);
// Whether the volume that holds the path answers: false for CD volumes and
// when no listed volume holds it. A drive-letter path ("E:\x") needs more
// than three characters and a listed "E:" record.
bool volumeIsReady(const std::u16string& path);

// The block device mounted at `root` (the mount table's source field), empty
// when no mount has that root or its source is no device path.
std::string volumeDevice(const std::string& root);
// Asks the drive of the block device to eject its medium (the CD-ROM eject
// request). False when the device cannot be opened or the request fails.
bool ejectMedium(const std::string& device);

namespace detail {
// The source of the last mount at `root` in a mount table text; empty.
std::string deviceOfMount(const std::string& text, const std::string& root);
// Reads the mount table and the block-device facts from elsewhere (tests):
// `mountTable` stands for /proc/self/mountinfo, `sys` for /sys. Empty texts
// restore the system's files. Takes effect at the next scan.
void setVolumeSources(const std::string& mountTable, const std::string& sys);
// The volumes a mount table text describes, without the list or any lock.
std::vector<VolumeInfo> volumesFromMountTable(const std::string& text, const std::string& sys);
} // namespace detail

} // namespace QV::GP
