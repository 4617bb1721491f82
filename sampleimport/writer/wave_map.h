#pragma once
// The samples of one conversion: CWaveMap holds one WaveMapEntry per
// sample, addressed by a 0-based sample index the driver chooses (often the
// source's sample number). The sample conversion and the drivers fill it,
// the writer keeps a copy of it, and the zones refer to it by index.
//
// Slots may be empty, and the array may be longer than `count`: only the
// indexes 0 .. count - 1 are visible to the readers. Only EnsureEntry on a
// too-short array and Append change `count`; Clear resets it.
//
// Indexes come from foreign files. A negative index reads as an empty text
// or 0 and writes nothing; an index of kMaxIndex or more is refused. Both
// are reported to AssertFailed (source "ZantrelStruct").
//
// Threads: one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvex {

class WaveMapEntry {
public:
    WaveMapEntry() = default;
    WaveMapEntry(std::u16string name, std::u16string name2, int32_t number, std::u16string path)
        : name(std::move(name)), name2(std::move(name2)), number(number), path(std::move(path))
    {
    }
    virtual ~WaveMapEntry() = default;

    // Text kind 0: as a rule the full path of the converted sample file.
    std::u16string name;
    // Text kind 1: as a rule the sample's name.
    std::u16string name2;
    // As a rule the source's sample number, or the entry's own index.
    int32_t number = -1;
    // Text kind 3: the file that Kill removes.
    std::u16string path;
};

class CWaveMap {
public:
    // Text kinds of Get and InsertOne.
    static constexpr int32_t kName = 0;
    static constexpr int32_t kName2 = 1;
    static constexpr int32_t kPath = 3;
    // Indexes from here on are refused (a million samples in one conversion).
    static constexpr int32_t kMaxIndex = int32_t(1) << 20;
    // Append grows the array by this many slots at a time.
    static constexpr int32_t kAppendStep = 512;

    CWaveMap() = default;
    CWaveMap(const CWaveMap&) = delete;
    CWaveMap& operator=(const CWaveMap&) = delete;
    virtual ~CWaveMap() = default;

    int32_t GetLen() const { return count; }
    // Number of slots of the array (at least GetLen()).
    int32_t SlotCount() const { return static_cast<int32_t>(entries.size()); }
    // Whether the slot holds an entry (false beyond the array); reports
    // when `index` is not below the count.
    bool Active(int32_t index) const;
    // The text of that kind (0, 1 or 3); empty for an index not below the
    // count or an empty slot. Another kind is reported and gives empty.
    std::u16string Get(int32_t index, int32_t kind) const;
    // The entry's number; 0 for an index not below the count or an empty slot.
    int32_t GetValue(int32_t index) const;

    // Grows a too-short array to exactly index + 1 slots (count becomes
    // index + 1), then puts a new entry into an empty slot. False (and
    // nothing changed) for a refused index.
    bool EnsureEntry(int32_t index);
    // EnsureEntry, then the text of that kind. Kind 2 stores nothing; any
    // other kind outside 0, 1, 3 is reported and stores nothing.
    void InsertOne(int32_t index, int32_t kind, const std::u16string& text);
    // EnsureEntry, then the number (the kind is not used).
    void SetValue(int32_t index, int32_t kind, int32_t value);
    void Set(int32_t index, const std::u16string& name, const std::u16string& name2, int32_t number,
             const std::u16string& path);
    // A new entry at slot `count`; the array grows by kAppendStep slots
    // when it is full.
    void Append(const std::u16string& name, const std::u16string& name2, int32_t number, const std::u16string& path);

    // Deletes every entry; the array is emptied and count is 0.
    void Clear();
    // Clear, then Append of every entry below the other's count: empty slots
    // are skipped, so the copy is numbered without gaps.
    void CopyFrom(const CWaveMap& other);
    // Deletes from disk the file named by each entry's path (empty slots and
    // empty paths skipped; a file that cannot be deleted stays, unreported).
    // The entries themselves stay.
    void Kill() const;

private:
    const WaveMapEntry* visible(int32_t index) const;

    std::vector<std::unique_ptr<WaveMapEntry>> entries;
    int32_t count = 0;
};

} // namespace morvex
