/*
 * Reads GigaStudio files through short-lived handles, finding chunks by tag and copying only the
 * ones needed into byte arrays. One set of calls gathers the facts of a file: groups, pointer
 * table, wave pool and instrument list. Another resolves a sample number through the pointer table
 * to a position in the file that holds its wave. In a split set that lookup carries shared state
 * (open handle, current file number, pointer table, pool start), which the caller passes back
 * unchanged from one sample to the next. Name listing uses both: it loads the basics, picks the
 * starting file of the set, then looks up each sample in turn.
 */
#include "sampleimport/formats/giga/giga_file.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>

namespace morvex {

namespace {

constexpr const char* kGigaSource = "giga4";
// Skips the 12-byte RIFF header: tag, size and form type.
constexpr int64_t kFirstChunk = 12;
constexpr int64_t kExtensionEntry = 144;
constexpr int32_t kExtensionNameLength = 128;
// Names of at least this many characters set the longName flag.
constexpr int32_t kLongName = 28;

// An open file that closes itself.
class GigaHandle {
public:
    explicit GigaHandle(const std::u16string& path)
        : handle_(OpenFileXKWLarge(path))
        , length_(handle_ == kInvalidFileHandle ? 0 : FileLen(path))
    {
    }
    ~GigaHandle() { CloseFileHandle(handle_); }
    // Copies are barred because two owners would close the same handle twice.
    GigaHandle(const GigaHandle&) = delete;
    GigaHandle& operator=(const GigaHandle&) = delete;
    bool open() const { return handle_ != kInvalidFileHandle; }
    FileHandle get() const { return handle_; }
    int64_t length() const { return length_; }

private:
    // Must stay declared before length_, whose initializer tests it; members are initialized in
    // declaration order.
    FileHandle handle_;
    int64_t length_;
};

int64_t topLevel(FileHandle handle, const char16_t* tag, int64_t start, int64_t length)
{
    return FindTagHANDLE(handle, tag, false, start, length, true);
}

int64_t nested(FileHandle handle, const char16_t* tag, int64_t start, int64_t length)
{
    return FindTagHANDLE(handle, tag, false, start, length, false);
}

// `count` bytes from `position`, when they lie wholly inside the file.
bool readRange(FileHandle handle, int64_t position, int64_t count, int64_t length, ByteArray& out)
{
    // The order of the tests matters: once count is known not to exceed length, length - count
    // cannot go negative, and position + count, which could overflow, is never formed. With length
    // 100 and count 20 the last accepted position is 80.
    if (position < 0 || count < 0 || count > length || position > length - count)
        return false;
    out.Allocate(static_cast<uint64_t>(count));
    return count == 0 || Get_HANDLE(handle, position, out);
}

// The whole chunk at `position` (size + 8 bytes).
bool readChunk(FileHandle handle, int64_t position, int64_t length, ByteArray& out)
{
    // The size field does not count the 8-byte chunk header, so a size of 100 reads 108 bytes.
    // Offsets into the resulting array are therefore chunk offsets, with the size at +4 and the
    // data from +8.
    const int64_t size = ReadFourIntelHANDLE(handle, position + 4);
    return size >= 0 && readRange(handle, position, size + 8, length, out);
}

// The wave pool of a file: its data start and size. False when the file
// has none or it runs past the file's end.
bool findWavePool(FileHandle handle, int64_t from, int64_t length, int64_t& start, int64_t& size)
{
    const int64_t pool = nested(handle, u"wvpl", from, length);
    if (pool < 1)
        return false;
    const int64_t poolSize = ReadFourIntelHANDLE(handle, pool + 4);
    // The size of a list includes its 4-byte list type, so anything below 4 cannot be a list.
    if (poolSize < 4 || pool + 8 + poolSize > length)
        return false;
    // The data starts behind the tag, size and list type, while the size is passed on as stored
    // and still counts the list type. A pool at 1000 with size 500 gives start 1012 and ends at
    // 1508.
    start = pool + 12;
    size = poolSize;
    return true;
}

// The pointer table and wave pool of one file of a split set.
bool readSetFile(FileHandle handle, int64_t length, ByteArray& table, int64_t& tablePosition, int64_t& poolStart,
                 int64_t& poolSize)
{
    // Needs the pointer table ahead of the wave pool, since the pool is searched from the table
    // onwards. The outputs are assigned only after both have been found, so a failed call leaves
    // the caller's table and pool values as they were.
    const int64_t found = nested(handle, u"ptbl", kFirstChunk, length);
    ByteArray image;
    if (found < 1 || !readChunk(handle, found, length, image) || image.size() < 16)
        return false;
    int64_t start = 0;
    int64_t size = 0;
    if (!findWavePool(handle, found, length, start, size))
        return false;
    table = std::move(image);
    tablePosition = found;
    poolStart = start;
    poolSize = size;
    return true;
}

std::u16string chunkText(const ByteArray& bytes, int64_t position, int64_t count)
{
    // The length is cut to what the array still holds. A negative count, or a position past the
    // end, gives length 0 instead of a read outside the array.
    const int64_t room = static_cast<int64_t>(bytes.size()) - position;
    const int32_t length = static_cast<int32_t>(std::clamp<int64_t>(std::min(count, room), 0, INT32_MAX));
    return GetStringFromByteArray(bytes, position, length);
}

std::u16string splitFileName(const ByteArray& names, int64_t position)
{
    return GetFileNamePart(TrimControlChars(chunkText(names, position, kExtensionNameLength)));
}

void addName(std::u16string& names, GigaTextList& list, const std::u16string& name, bool& longName)
{
    names += name;
    names += u'|';
    list.push_back(name);
    // Once set, the flag stays set, so one long name among many is enough.
    longName = longName || name.size() >= static_cast<size_t>(kLongName);
}

} // namespace

void GigaPointerEntryLayout(int32_t slotCount, int32_t& entrySize, int32_t& entryOffset)
{
    entrySize = slotCount == kGigaSlotsVersion3 ? 8 : 4;
    entryOffset = slotCount == kGigaSlotsVersion3 ? 4 : 0;
}

bool GigaPointerEntryLayout(const ByteArray& table, int32_t slotCount, int32_t& entrySize, int32_t& entryOffset)
{
    if (table.size() < 16)
        return false;
    // Size and count are widened as unsigned values, so large fields do not turn negative and the
    // product below cannot overflow.
    const int64_t size = static_cast<uint32_t>(GetFourIntel(table, 4));
    const int64_t count = static_cast<uint32_t>(GetFourIntel(table, 12));
    if (count == 0) {
        GigaPointerEntryLayout(slotCount, entrySize, entryOffset);
        return true;
    }
    for (const int32_t candidate : { 4, 8 }) {
        // With 10 samples, a chunk size of 48 leaves 40 bytes, so entries are 4 bytes with the
        // offset at 0. A size of 88 leaves 80, so entries are 8 bytes with the offset at 4, behind
        // the file number. As count is not 0 here, at most one candidate can match.
        if (size - 8 == count * candidate) {
            entrySize = candidate;
            entryOffset = candidate - 4;
            return true;
        }
    }
    return false;
}

bool GetGigaFileBasics(const std::u16string& path, std::u16string& wavePoolPath, ByteArray& groupImage,
                       ByteArray& pointerTable, int32_t& instrumentCount, int32_t& sampleCount,
                       int64_t& groupPosition, int64_t& pointerTablePosition, int64_t& wavePoolStart,
                       int64_t& wavePoolSize, int32_t& slotCount)
{
    GigaHandle file(path);
    if (!file.open()) {
        AssertFailed(kGigaSource, "GetGigaFileBasics", 17);
        return false;
    }
    const int64_t length = file.length();
    const FileHandle h = file.get();
    const int64_t vers = topLevel(h, u"vers", kFirstChunk, length);
    int16_t major = 0;
    int32_t count = 0;
    // A file without a "vers" chunk is not refused: it counts as having no instruments and gets
    // the older slot count.
    if (vers > 0) {
        ReadTwoAtHANDLE(h, vers + 10, major);
        ReadFourAtHANDLE(h, vers + 24, count);
    }
    instrumentCount = std::max(count, 0);
    slotCount = major == 3 ? kGigaSlotsVersion3 : kGigaSlotsOlder;

    const int64_t groups = topLevel(h, u"3gri", kFirstChunk, length);
    if (groups < 1 || !readChunk(h, groups, length, groupImage)) {
        AssertFailed(kGigaSource, "GetGigaFileBasics", 40);
        return false;
    }
    groupPosition = groups;
    // Searching from the group list makes the order of chunks a requirement: the pointer table
    // must follow the groups, and the extension list and wave pool must follow the table.
    const int64_t table = topLevel(h, u"ptbl", groups, length);
    if (table < 1 || !readChunk(h, table, length, pointerTable) || pointerTable.size() < 16) {
        AssertFailed(kGigaSource, "GetGigaFileBasics", 48);
        return false;
    }
    pointerTablePosition = table;
    sampleCount = std::max(GetFourIntel(pointerTable, 12), 0);

    // Only version 3 files are checked for extension files; all others must hold their own wave
    // pool.
    const int64_t xfil = major == 3 ? nested(h, u"xfil", table, length) : 0;
    if (xfil > table) {
        const int64_t size = ReadFourIntelHANDLE(h, xfil + 4);
        ByteArray names;
        // Reads from the first entry onwards, past the count. A chunk with one entry has size 148
        // (4 + 144), so 136 bytes are read, which covers the 128-byte name. Only this first name
        // is used here.
        if (size < 12 || !readRange(h, xfil + 12, size - 12, length, names)) {
            AssertFailed(kGigaSource, "GetGigaFileBasics", 56);
            return false;
        }
        wavePoolPath = GetFolderPart(path) + splitFileName(names, 0);
        GigaHandle pool(wavePoolPath);
        ByteArray ownTable;
        int64_t ownPosition = 0;
        if (!pool.open()
            || !readSetFile(pool.get(), pool.length(), ownTable, ownPosition, wavePoolStart, wavePoolSize)) {
            AssertFailed(kGigaSource, "GetGigaFileBasics", 60);
            return false;
        }
        // The comparison only reports. A differing table does not fail the call, the report comes
        // once because of the break, and tables of different sizes are not compared at all. The
        // extension file's table is used in each case.
        if (ownTable.size() == pointerTable.size()) {
            for (uint64_t i = 0; i < ownTable.size(); ++i) {
                if (ownTable[i] != pointerTable[i]) {
                    AssertFailed(kGigaSource, "GetGigaFileBasics", 72);
                    break;
                }
            }
        }
        pointerTable = std::move(ownTable);
        return true;
    }
    wavePoolPath = path;
    if (!findWavePool(h, table, length, wavePoolStart, wavePoolSize)) {
        AssertFailed(kGigaSource, "GetGigaFileBasics", 90);
        return false;
    }
    return true;
}

int32_t GigaBasics::entrySize() const
{
    // Zero means that the layout was never taken from a table, so the slot count decides.
    if (pointerEntrySize > 0)
        return pointerEntrySize;
    int32_t size = 0;
    int32_t offset = 0;
    GigaPointerEntryLayout(slotCount, size, offset);
    return size;
}

int32_t GigaBasics::entryOffset() const
{
    // Tests the entry size rather than the offset itself, because 0 is a valid offset for 4-byte
    // entries.
    if (pointerEntrySize > 0)
        return pointerEntryOffset;
    int32_t size = 0;
    int32_t offset = 0;
    GigaPointerEntryLayout(slotCount, size, offset);
    return offset;
}

int32_t GigaBasics::listedSamples() const
{
    // The sample count comes from the .gig's own table, while in a split set pointerTable is the
    // extension file's, so the two may disagree. A table of 56 bytes with 8-byte entries has room
    // for 5 samples, and a count of 7 is then cut to 5. A table shorter than its 16-byte header
    // gives 0.
    const int64_t entries = std::max<int64_t>(0, (static_cast<int64_t>(pointerTable.size()) - 16) / entrySize());
    return static_cast<int32_t>(std::min<int64_t>(sampleCount, entries));
}

bool GetGigaFileBasics(const std::u16string& path, GigaBasics& b)
{
    if (!GetGigaFileBasics(path, b.wavePoolPath, b.groupImage, b.pointerTable, b.instrumentCount, b.sampleCount,
                           b.groupPosition, b.pointerTablePosition, b.wavePoolStart, b.wavePoolSize, b.slotCount))
        return false;
    // Must run after the basics are read, since in a split set they exchange the table for the
    // extension file's, and the layout has to match the table that is kept.
    b.pointerTableFits = GigaPointerEntryLayout(b.pointerTable, b.slotCount, b.pointerEntrySize, b.pointerEntryOffset);
    return b.pointerTableFits;
}

bool LoadFileGiga(const std::u16string& path, ByteArray& instruments, int32_t& instrumentCount,
                  int64_t& instrumentsPosition)
{
    GigaHandle file(path);
    if (!file.open()) {
        AssertFailed(kGigaSource, "LoadFileGiga", 107);
        return false;
    }
    const int64_t length = file.length();
    const int64_t colh = nested(file.get(), u"colh", kFirstChunk, length);
    // The instrument list is searched from "colh" onwards, so it must follow that chunk.
    const int64_t lins = colh > 0 ? nested(file.get(), u"lins", colh, length) : 0;
    if (lins < 1) {
        AssertFailed(kGigaSource, "LoadFileGiga", 112);
        return false;
    }
    const int64_t size = ReadFourIntelHANDLE(file.get(), lins + 4);
    ByteArray content;
    // The list type counts towards the size but is not copied: a size of 1004 reads 1000 bytes
    // from lins + 12. Offset 0 of the array is thus the first instrument list, and adding
    // instrumentsPosition to an array offset gives the file position.
    if (size < 4 || !readRange(file.get(), lins + 12, size - 4, length, content)) {
        AssertFailed(kGigaSource, "LoadFileGiga", 116);
        return false;
    }
    instruments = std::move(content);
    instrumentCount = std::max(ReadFourIntelHANDLE(file.get(), colh + 8), 0);
    instrumentsPosition = lins + 12;
    return true;
}

bool IsGiga3(const std::u16string& path)
{
    GigaHandle file(path);
    if (!file.open()) {
        AssertFailed(kGigaSource, "IsGiga3", 1211);
        return false;
    }
    const int64_t vers = nested(file.get(), u"vers", kFirstChunk, file.length());
    return vers > 0 && static_cast<int16_t>(ReadTwoIntelHANDLE(file.get(), vers + 10)) == 3;
}

std::u16string GetGigaSplitFilePaths(const std::u16string& path, GigaTextList& files, int64_t start)
{
    // Cleared first because callers tell a split set from a single file by whether this list is
    // empty.
    files.clear();
    GigaHandle file(path);
    if (!file.open()) {
        AssertFailed(kGigaSource, "GetGigaSplitFilePaths", 1252);
        return path;
    }
    const int64_t xfil = nested(file.get(), u"xfil", start, file.length());
    if (xfil < 1)
        return path;
    ByteArray chunk;
    if (!readChunk(file.get(), xfil, file.length(), chunk)) {
        AssertFailed(kGigaSource, "GetGigaSplitFilePaths", 1262);
        return std::u16string();
    }
    const int64_t count = GetFourIntel(chunk, 8);
    // Whole entries that fit behind the 12 leading bytes: a chunk of 300 bytes has room for 2. A
    // larger stored count is refused, so the loop below stays inside the chunk.
    const int64_t room = (static_cast<int64_t>(chunk.size()) - 12) / kExtensionEntry;
    if (count < 0 || count > room) {
        AssertFailed(kGigaSource, "GetGigaSplitFilePaths", 1268);
        return std::u16string();
    }
    const std::u16string folder = GetFolderPart(path);
    // The .gig must come first: positions in this list are the file numbers stored in the pointer
    // table, 0 for the .gig and 1 for the first extension file.
    files.push_back(path);
    for (int64_t k = 1; k <= count; ++k)
        files.push_back(folder + splitFileName(chunk, 12 + (k - 1) * kExtensionEntry));
    return std::u16string();
}

void GetGigaSplitFiles(const std::u16string& path, std::u16string& currentPath, GigaTextList& files,
                       int32_t& currentIndex, ByteArray& pointerTable, int64_t& wavePoolStart,
                       int64_t& wavePoolSize, int64_t& currentLength)
{
    GetGigaSplitFilePaths(path, files, kFirstChunk);
    // For a single file the pointer table and wave pool arguments are left untouched, so the
    // caller must already have filled them, as GetGigaNames does through GetGigaFileBasics.
    if (files.empty()) {
        currentPath = path;
        currentLength = FileLen(path);
        currentIndex = 0;
        return;
    }
    for (currentIndex = 0; currentIndex < 2 && currentIndex < static_cast<int32_t>(files.size()); ++currentIndex) {
        currentPath = files[static_cast<size_t>(currentIndex)];
        GigaHandle file(currentPath);
        currentLength = file.length();
        int64_t tablePosition = 0;
        // Returning from inside the loop leaves currentIndex, currentPath and currentLength
        // describing the file whose table was just read.
        if (file.open() && readSetFile(file.get(), currentLength, pointerTable, tablePosition, wavePoolStart,
                                       wavePoolSize))
            return;
        AssertFailed(kGigaSource, "GetGigaSplitFiles", 1340);
    }
}

int64_t GetGigaSamplePtr(FileHandle& handle, int32_t sample, int32_t entrySize, int32_t entryOffset,
                         int32_t& currentIndex, std::u16string& currentPath, const GigaTextList& files,
                         ByteArray& pointerTable, int64_t& pointerTablePosition, int64_t& wavePoolStart,
                         int64_t& wavePoolSize, int64_t& currentLength)
{
    // Widened before multiplying so that a large sample number cannot overflow. Sample 3 with
    // 8-byte entries starts at 40, with its file number at 40 and its offset at 44; with 4-byte
    // entries it starts at 28 and the offset is right there.
    const int64_t entry = 16 + int64_t { sample } * entrySize;
    if (sample < 0 || entry + entryOffset + 4 > static_cast<int64_t>(pointerTable.size()))
        return -1;
    // An offset position of 0 means entries carry no file number, so the sample is in the current
    // file.
    if (entryOffset > 0) {
        const int32_t number = GetFourIntel(pointerTable, entry);
        if (number != currentIndex) {
            if (number < 0 || number >= static_cast<int32_t>(files.size())) {
                AssertFailed(kGigaSource, "GetGigaSamplePtr", 1405);
                return -1;
            }
            // The caller's handle is closed and replaced through the reference. The caller must go
            // on with the new value, must not keep a copy of the old one, and has to check for
            // kInvalidFileHandle after a failed switch.
            CloseFileHandle(handle);
            currentIndex = number;
            currentPath = files[static_cast<size_t>(number)];
            currentLength = FileLen(currentPath);
            handle = OpenFileXKWLarge(currentPath);
            if (handle == kInvalidFileHandle) {
                AssertFailed(kGigaSource, "GetGigaSamplePtr", 1414);
                return -1;
            }
            if (!readSetFile(handle, currentLength, pointerTable, pointerTablePosition, wavePoolStart,
                             wavePoolSize)) {
                AssertFailed(kGigaSource, "GetGigaSamplePtr", 1420);
                return -1;
            }
            // The table has just been replaced and may be shorter than the one checked above, so
            // the entry is tested again. The offset below is then read from the new file's table,
            // not from the one that named the file.
            if (entry + entryOffset + 4 > static_cast<int64_t>(pointerTable.size()))
                return -1;
        }
    }
    // Taken as unsigned, so offsets of 2 GB and more stay positive. A stored offset of 200 with a
    // pool start of 5000 gives 5200. The result is not compared with the file length; GetGigaNames
    // does that before reading.
    return int64_t { static_cast<uint32_t>(GetFourIntel(pointerTable, entry + entryOffset)) } + wavePoolStart;
}

bool GetGigaNames(const std::u16string& path, ByteArray& instruments, int32_t& instrumentCount,
                  int64_t& instrumentsPosition, std::u16string& names, GigaTextList& instrumentNames,
                  GigaTextList& groupNames, GigaTextList& sampleNames, int32_t kinds)
{
    names.clear();
    instrumentNames.clear();
    groupNames.clear();
    sampleNames.clear();
    if (kinds <= 0)
        return false;
    if (instruments.empty() && !LoadFileGiga(path, instruments, instrumentCount, instrumentsPosition))
        return false;
    GigaBasics basics;
    if (!GetGigaFileBasics(path, basics))
        return false;
    // Replaces the count that LoadFileGiga may have set from "colh" with the one read behind
    // "vers".
    instrumentCount = basics.instrumentCount;
    const ByteArray& groupImage = basics.groupImage;
    // References, not copies: when a sample lookup moves to another file of the set, it updates
    // the table and pool values inside basics.
    ByteArray& pointerTable = basics.pointerTable;
    int64_t& tablePosition = basics.pointerTablePosition;
    int64_t& poolStart = basics.wavePoolStart;
    int64_t& poolSize = basics.wavePoolSize;
    // The entry layout is taken once and used for all files of the set.
    const int32_t entrySize = basics.entrySize();
    const int32_t entryOffset = basics.entryOffset();
    bool longName = false;

    if (kinds & kGigaInstrumentNames) {
        const int64_t size = static_cast<int64_t>(instruments.size());
        int64_t position = 0;
        for (int32_t i = 0; i < instrumentCount && position >= 0 && position < size; ++i) {
            const int64_t inam = FindTagInRange(instruments, u"INAM", position, false);
            if (inam > 0) {
                const std::u16string name
                    = TrimControlChars(chunkText(instruments, inam + 8, GetFourIntel(instruments, inam + 4)));
                addName(names, instrumentNames, name, longName);
            }
            const int64_t step = GetFourIntel(instruments, position + 4);
            // A negative size would move the walk backwards. With it excluded, each step advances
            // by at least 8 bytes, so the loop ends even on damaged data.
            if (step < 0)
                break;
            position += step + 8;
        }
        // Written even when no name was found, so that the kinds can still be told apart in the
        // text.
        names += u'|';
    }
    if (kinds & kGigaGroupNames) {
        const int64_t size = static_cast<int64_t>(groupImage.size());
        for (int64_t position = 24; position >= 24 && position + 8 <= size;) {
            const int64_t length = GetFourIntel(groupImage, position + 4);
            if (length < 0)
                break;
            // A length running past the image is cut by chunkText, and the step after it then ends
            // the loop.
            addName(names, groupNames, chunkText(groupImage, position + 8, length), longName);
            position += length + 8;
        }
        names += u'|';
    }
    if (kinds & kGigaSampleNames) {
        std::u16string currentPath;
        GigaTextList files;
        int32_t currentIndex = 0;
        int64_t currentLength = 0;
        GetGigaSplitFiles(path, currentPath, files, currentIndex, pointerTable, poolStart, poolSize, currentLength);
        // A plain handle instead of a GigaHandle, because GetGigaSamplePtr may close it and put
        // another in its place. Whichever one is current is closed after the loop.
        FileHandle handle = OpenFileXKWLarge(currentPath);
        if (handle == kInvalidFileHandle) {
            AssertFailed(kGigaSource, "GetGigaNames", 347);
        } else {
            // Never more names than the pointer table has entries.
            sampleNames.assign(static_cast<size_t>(basics.listedSamples()), std::u16string());
            for (size_t i = 0; i < sampleNames.size(); ++i) {
                const int64_t position = GetGigaSamplePtr(handle, static_cast<int32_t>(i), entrySize, entryOffset,
                                                          currentIndex, currentPath, files, pointerTable,
                                                          tablePosition, poolStart, poolSize, currentLength);
                ByteArray head;
                // Only the first 128 bytes of a wave list are read, so the name chunk must begin
                // within them, and a name running beyond them is cut. The handle is tested as well
                // because a failed switch of files leaves it invalid.
                if (handle == kInvalidFileHandle || position <= 0 || currentLength < position + 128
                    || !readRange(handle, position, 128, currentLength, head))
                    continue;
                // Confirms that the pointer table entry really leads to a list before its bytes
                // are searched for a name.
                if (GetStringFromByteArray(head, 0, 4) != u"LIST")
                    continue;
                const int64_t inam = FindTagInRange(head, u"INAM", 12, false);
                if (inam < 1) {
                    AssertFailed(kGigaSource, "GetGigaNames", 367);
                    continue;
                }
                const int32_t length = GetFourIntel(head, inam + 4);
                if (length < 1) {
                    AssertFailed(kGigaSource, "GetGigaNames", 369);
                    continue;
                }
                const std::u16string name = TrimControlChars(chunkText(head, inam + 8, length));
                names += name;
                names += u'|';
                // Stored by sample number. A skipped sample keeps its empty place in this list but
                // adds nothing to the text, so only the list can be indexed by sample.
                sampleNames[i] = name;
                longName = longName || name.size() >= static_cast<size_t>(kLongName);
            }
            CloseFileHandle(handle);
        }
        names += u'|';
    }
    return longName;
}

int64_t GigaParameterShift(const ByteArray& image, int64_t listPos, int64_t unknown)
{
    const auto tagAt = [&](int64_t at, const char16_t* tag) {
        // Asks for 8 bytes rather than 4, so that the size field behind a matching tag can be read
        // too.
        return at >= 0 && at + 8 <= static_cast<int64_t>(image.size()) && GetStringFromByteArray(image, at, 4) == tag;
    };
    if (tagAt(listPos + 12, u"wsmp")) {
        const int64_t size = static_cast<uint32_t>(GetFourIntel(image, listPos + 16));
        // The data of "wsmp" starts at list + 20, and an odd size is followed by one pad byte. A
        // size of 36 puts the next chunk at list + 56, a shift of 0; a size of 20 puts it at list
        // + 40, a shift of 16.
        const int64_t next = listPos + 20 + size + (size & 1);
        if (tagAt(next, u"3ewa"))
            return listPos + 56 - next;
    }
    return unknown;
}

int64_t SkipChunks(const ByteArray& bytes, int64_t start, int32_t n)
{
    int64_t position = start;
    for (int32_t k = 0; k < n; ++k)
        position += int64_t { GetFourIntel(bytes, position + 4) } + 8;
    return position;
}

} // namespace morvex
