/*
 * Keeps a small key and value store in one file per index kind, read and written as a whole. After
 * a fixed header come length-prefixed entries, which lookup and save both walk from the first
 * through readIndexEntry, comparing keys in lower case. SaveRodaZizevIndex swaps a matching entry
 * in place or adds one at the end, and starts a new file when LoadSamplerIndexFile rejects the old
 * one. Nothing is cached between calls, so a lookup sees what the disk holds at that moment.
 */
#include "sampleimport/samples/sampler_index.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/text_helpers.h"

#include <climits>
#include <string>

namespace morvex {

namespace {

// File tag at 0, entry count at 4, MVER at 8, its length at 12 and the layout version at 16;
// entries start at 20.
constexpr int64_t kIndexHeaderBytes = 20;
// Goes with the entry layout: a file that states another number is deleted on load.
constexpr int32_t kIndexLayoutVersion = 2;

struct IndexKind {
    const char16_t* fileName;
    const char* fileTag;
    const char* entryTag;
};

const IndexKind* indexKind(int32_t kind)
{
    static const IndexKind kinds[] = {
        { u"RodaZizev Indexes.ini", "UVIM", "UVII" },
        { u"Macintosh Indexes.ini", "MACM", "MACI" },
    };
    // The kind constants must be 1 and 2, in the order of the table. The table is static, so the
    // pointer stays valid.
    return kind == kRodaZizevIndexKind || kind == kMacintoshIndexKind ? &kinds[kind - 1] : nullptr;
}

int64_t indexSize(const ByteArray& bytes)
{
    return static_cast<int64_t>(bytes.size());
}

// One entry of the walk: where it starts, how long it is, its key.
struct IndexEntry {
    int64_t at = 0;
    int64_t length = 0;
    int64_t keyLength = 0;
};

// The entry at `at`, or false when its fields run past the end of the file.
bool readIndexEntry(const ByteArray& bytes, int64_t at, IndexEntry& entry)
{
    const int64_t size = indexSize(bytes);
    if (at < 0 || at + 16 > size)
        return false;
    // An entry is tag, body length, key length, key, value length, value; the body is all that
    // follows its own length. Key abc with value hello has body 8 + 3 + 5 = 16 and takes 24 bytes,
    // its value length at at + 15.
    const int64_t body = GetFourIntel(bytes, at + 4);
    const int64_t keyLength = GetFourIntel(bytes, at + 8);
    if (body < 8 || keyLength < 0 || keyLength > body - 8 || at + 8 + body > size)
        return false;
    // Read after the key length has passed its check, which keeps this field inside the entry.
    const int64_t valueLength = GetFourIntel(bytes, at + 12 + keyLength);
    if (valueLength < 0 || valueLength > body - 8 - keyLength)
        return false;
    entry = IndexEntry { at, body + 8, keyLength };
    return true;
}

std::u16string entryKey(const ByteArray& bytes, const IndexEntry& entry)
{
    return GetStringFromByteArray(bytes, entry.at + 12, static_cast<int32_t>(entry.keyLength));
}

// The entry must come from readIndexEntry, which has checked the value length read again here.
std::u16string entryValue(const ByteArray& bytes, const IndexEntry& entry)
{
    const int64_t valueLength = GetFourIntel(bytes, entry.at + 12 + entry.keyLength);
    return GetStringFromByteArray(bytes, entry.at + 16 + entry.keyLength, static_cast<int32_t>(valueLength));
}

void putText(ByteArray& bytes, int64_t at, const std::string& text)
{
    if (!text.empty())
        bytes.CopyMem(static_cast<uint64_t>(at), reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

void putTag(ByteArray& bytes, int64_t at, const char* tag)
{
    bytes.CopyMem(static_cast<uint64_t>(at), reinterpret_cast<const unsigned char*>(tag), 4);
}

} // namespace

std::u16string SamplerIndexFilePath(int32_t kind,
                                    const super_private_interface_to_sample_import_lib::CImportOptions& options)
{
    const IndexKind* k = indexKind(kind);
    // The empty path is what LoadSamplerIndexFile takes as a failure, so an unknown kind needs no
    // test in LoadRodaZizevIndex.
    if (k == nullptr)
        return std::u16string();
    return AddPathSeparator(GetTargetInstallDir(options)) + k->fileName;
}

bool LoadSamplerIndexFile(const std::u16string& path, ByteArray& bytes)
{
    bytes.Clear();
    if (path.empty() || !FileExists(path) || !LoadFile(path, bytes))
        return false;
    const int64_t mver = FindTag(bytes, u"MVER", 8);
    // Tag, length and version take 12 bytes, so this keeps the version read below inside the file.
    if (mver < 8 || mver + 12 > indexSize(bytes)) {
        bytes.Clear();
        return false;
    }
    if (GetFourIntel(bytes, mver + 8) != kIndexLayoutVersion) {
        // An outdated file is removed, and the next save starts afresh; one without a usable
        // version field stays on disk.
        KillFile(path);
        bytes.Clear();
        return false;
    }
    return true;
}

// An empty result means no usable file, which is reported, or an unknown key or an empty stored
// value, which are not.
std::u16string LoadRodaZizevIndex(const std::u16string& key, int32_t kind,
                                  const super_private_interface_to_sample_import_lib::CImportOptions& options)
{
    ByteArray bytes;
    if (!LoadSamplerIndexFile(SamplerIndexFilePath(kind, options), bytes)) {
        AssertFailed("MachFive", "LoadRodaZizevIndex", 129);
        return std::u16string();
    }
    const std::u16string wanted = LCaseStr(key);
    const int64_t count = GetFourIntel(bytes, 4);
    int64_t at = kIndexHeaderBytes;
    for (int64_t i = 0; i < count; ++i) {
        IndexEntry entry;
        // A damaged entry ends the walk whatever the count says, since the next start depends on
        // this entry's length.
        if (!readIndexEntry(bytes, at, entry))
            break;
        if (LCaseStr(entryKey(bytes, entry)) == wanted)
            return entryValue(bytes, entry);
        at += entry.length;
    }
    return std::u16string();
}

void SaveRodaZizevIndex(const std::u16string& key, const std::u16string& value, int32_t kind,
                        const super_private_interface_to_sample_import_lib::CImportOptions& options)
{
    const IndexKind* k = indexKind(kind);
    if (k == nullptr)
        return;
    const std::string narrowKey = NarrowText(key);
    const std::string narrowValue = NarrowText(value);
    // Half the 32-bit range leaves room for the 16 bytes of fields, so the lengths below fit their
    // casts.
    if (narrowKey.size() + narrowValue.size() > static_cast<size_t>(INT32_MAX / 2))
        return;
    const int64_t keyLength = static_cast<int64_t>(narrowKey.size());
    const int64_t valueLength = static_cast<int64_t>(narrowValue.size());
    ByteArray entry;
    entry.Allocate(static_cast<uint64_t>(keyLength + valueLength + 16));
    putTag(entry, 0, k->entryTag);
    SetFourIntel(entry, 4, static_cast<int32_t>(keyLength + valueLength + 8));
    SetFourIntel(entry, 8, static_cast<int32_t>(keyLength));
    putText(entry, 12, narrowKey);
    SetFourIntel(entry, 12 + keyLength, static_cast<int32_t>(valueLength));
    putText(entry, 16 + keyLength, narrowValue);

    const std::u16string path = SamplerIndexFilePath(kind, options);
    ByteArray bytes;
    if (LoadSamplerIndexFile(path, bytes) && indexSize(bytes) >= kIndexHeaderBytes) {
        const std::u16string wanted = LCaseStr(key);
        const int64_t count = GetFourIntel(bytes, 4);
        int64_t at = kIndexHeaderBytes;
        int64_t walked = 0;
        bool replaced = false;
        for (; walked < count; ++walked) {
            IndexEntry found;
            if (!readIndexEntry(bytes, at, found))
                break;
            if (LCaseStr(entryKey(bytes, found)) == wanted) {
                // One entry takes the place of another, whatever their lengths, so the count in
                // the header stays.
                bytes.ReplaceRange(entry, static_cast<int32_t>(at), static_cast<int32_t>(found.length));
                replaced = true;
                walked = count;
                break;
            }
            at += found.length;
        }
        if (!replaced) {
            // Entries past a damaged one cannot be reached again: the file
            // keeps the ones before it, then the new entry.
            bytes.ResizePreserve(static_cast<uint64_t>(at));
            bytes.Append(entry);
            // With a count of 5 and the third entry damaged, walked is 2 and the new count is 3.
            SetFourIntel(bytes, 4, static_cast<int32_t>(walked + 1));
        }
    } else {
        // A missing, unreadable or outdated file is replaced by a header and this one entry.
        bytes.Allocate(kIndexHeaderBytes);
        putTag(bytes, 0, k->fileTag);
        SetFourIntel(bytes, 4, 1);
        putTag(bytes, 8, "MVER");
        SetFourIntel(bytes, 12, 4);
        SetFourIntel(bytes, 16, kIndexLayoutVersion);
        bytes.Append(entry);
    }
    SaveFileReplace(path, bytes);
}

} // namespace morvex
