#include "sampleimport/formats/giga/giga_listing.h"

#include "sampleimport/formats/giga/giga_file.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>
#include <set>

namespace morvex {
namespace {

constexpr const char* kGigaListingSource = "..\\CDirectory";

// An open file, closed once when it goes.
class GigaListingFile {
public:
    explicit GigaListingFile(const std::u16string& path) : handle_(OpenFileXKWLarge(path))
    {
        if (handle_ != kInvalidFileHandle)
            length_ = FileLen(path);
    }
    ~GigaListingFile() { CloseFileHandle(handle_); }
    GigaListingFile(const GigaListingFile&) = delete;
    GigaListingFile& operator=(const GigaListingFile&) = delete;

    bool open() const { return handle_ != kInvalidFileHandle; }
    int64_t length() const { return length_; }
    FileHandle handle() const { return handle_; }
    // The first chunk `tag` from `start`: 0 when there is none.
    int64_t find(const std::u16string& tag, int64_t start, bool topLevel) const
    {
        return FindTagHANDLE(handle_, tag, false, start, length_, topLevel);
    }
    // Up to `count` bytes at `position`, fewer where the file ends.
    ByteArray read(int64_t position, int64_t count) const
    {
        ByteArray bytes;
        count = std::min(count, length_ - position);
        if (position < 0 || count <= 0)
            return bytes;
        bytes.SetSize(static_cast<std::size_t>(count));
        if (!Get_HANDLE(handle_, position, bytes))
            bytes.SetSize(0);
        return bytes;
    }
    // A whole chunk at `position` (its header included), cut where the file
    // ends.
    ByteArray chunk(int64_t position) const
    {
        const int64_t size = static_cast<uint32_t>(ReadFourIntelHANDLE(handle_, position + 4));
        return read(position, size + 8);
    }

private:
    FileHandle handle_;
    int64_t length_ = 0;
};

// What the request's file says of itself.
struct GigaListingHead {
    int32_t version = 0;
    int32_t instrumentCount = 0;
    int64_t lins = 0;     // position of the instrument lists' list
    ByteArray instruments; // that list, from its "LIST" id
};

GigaListingHead readHead(const GigaListingFile& file)
{
    GigaListingHead head;
    const int64_t vers = file.find(u"vers", 12, false);
    if (vers > 0) {
        head.version = ReadTwoIntelHANDLE(file.handle(), vers + 10);
        head.instrumentCount = ReadFourIntelHANDLE(file.handle(), vers + 24);
    }
    head.lins = file.find(u"lins", 12, false);
    if (head.lins > 0)
        head.instruments = file.chunk(head.lins);
    return head;
}

// The extension file a version-3 .gig names first, beside it; the .gig
// itself when it names none.
std::u16string poolFile(const std::u16string& gig)
{
    const GigaListingFile file(gig);
    const int64_t xfil = file.open() ? file.find(u"xfil", 12, true) : 0;
    if (xfil <= 12)
        return gig;
    const ByteArray entry = file.chunk(xfil);
    const int64_t size = static_cast<uint32_t>(GetFourIntel(entry, 4));
    const std::u16string name = GetStringFromByteArray(
        entry, 12, static_cast<int32_t>(std::min<int64_t>(size, static_cast<int64_t>(entry.size())) - 12));
    return GetFolderPart(gig) + name;
}

// The text of an "INAM" chunk at `at` of `bytes`.
std::u16string nameText(const ByteArray& bytes, int64_t at)
{
    if (at < 0)
        return {};
    return GetStringFromByteArray(bytes, at + 8, std::max(GetFourIntel(bytes, at + 4), 0));
}

// The position of the list after the one at `at` in `bytes`; -1 at the end.
int64_t nextList(const ByteArray& bytes, int64_t at)
{
    const int64_t next = at + int64_t(static_cast<uint32_t>(GetFourIntel(bytes, at + 4))) + 8;
    return next + 8 <= static_cast<int64_t>(bytes.size()) ? next : -1;
}

// The wave-pool numbers the instrument at `at` links to, without negative
// ones.
std::set<int32_t> linkedWaves(const GigaListingHead& head, int64_t at)
{
    std::set<int32_t> used;
    const ByteArray& bytes = head.instruments;
    if (at < 0 || at + 12 > static_cast<int64_t>(bytes.size()))
        return used;
    const int64_t insh = FindTag(bytes, u"insh", at + 12);
    if (insh < 0)
        return used;
    const int32_t regions = GetFourIntel(bytes, insh + 8);
    const int64_t lrgn = FindTag(bytes, u"lrgn", insh);
    const int64_t slots = head.version == 3 ? 8 : 5;
    int64_t region = lrgn < 0 ? -1 : lrgn + 12;
    for (int32_t r = 0; r < regions && region >= 0 && region + 8 <= static_cast<int64_t>(bytes.size()); ++r) {
        const int64_t link = FindTag(bytes, u"3lnk", region);
        if (link < 0)
            break;
        const int64_t count = static_cast<uint32_t>(GetFourIntel(bytes, link + 8));
        const int64_t first = link + 12 + 8 * slots;
        for (int64_t j = 0; j < count && first + 4 * j + 4 <= static_cast<int64_t>(bytes.size()); ++j) {
            const int32_t index = GetFourIntel(bytes, first + 4 * j);
            if (index >= 0)
                used.insert(index);
        }
        region = nextList(bytes, region);
    }
    return used;
}

SamplerObjectPtr namedEntry(const std::u16string& name, const std::u16string& path, int32_t type, int64_t offset)
{
    SamplerObjectPtr entry = NewListingEntry(name, path);
    entry->typeCode = type;
    entry->offset = static_cast<int32_t>(std::clamp<int64_t>(offset, 0, INT32_MAX));
    entry->reference = DupWStr(name);
    entry->hasContent = 0;
    return entry;
}

// Every instrument of the head; true when the stop byte ended the listing.
bool listInstruments(SamplerObjectList& list, const GigaListingHead& head, const std::u16string& path, bool stop)
{
    int64_t at = head.instruments.size() >= 20 ? 12 : -1;
    for (int32_t i = 0; i < head.instrumentCount && at >= 0; ++i) {
        const std::u16string name = TrimControlChars(nameText(head.instruments, FindTag(head.instruments, u"INAM", at)));
        // Where a damaged file ends before an instrument's name, the entry
        // could only fail to load as "": it is not offered.
        const int64_t size = static_cast<uint32_t>(GetFourIntel(head.instruments, at + 4));
        if (name.empty() && at + 8 + size > static_cast<int64_t>(head.instruments.size()))
            break;
        SamplerObjectPtr entry = namedEntry(name, path, kGigaInstrumentEntry, head.lins + at);
        if (AppendListingEntry(list, std::move(entry), stop))
            return true;
        at = nextList(head.instruments, at);
    }
    return false;
}

// The waves of the pool file, or only the `used` ones.
void listWaves(SamplerObjectList& list, const GigaListingHead& head, const std::u16string& pool,
               const std::set<int32_t>* used, bool stop)
{
    const GigaListingFile file(pool);
    if (!file.open()) {
        AssertFailed(kGigaListingSource, "SubDirs_Giga", __LINE__);
        return;
    }
    const int64_t ptblAt = file.find(u"ptbl", 12, true);
    if (ptblAt <= 0)
        return;
    const ByteArray table = file.chunk(ptblAt);
    const int64_t wvpl = file.find(u"wvpl", ptblAt, false);
    if (wvpl <= 0)
        return;
    const int64_t base = wvpl + 12;
    const int32_t cues = GetFourIntel(table, 12);
    // Writers of version-3 files store 8-byte cues (file number, offset) or
    // the offset alone: the table's size tells which, and reading 4-byte
    // cues in steps of 8 would list every second wave only. A table that
    // fits neither size is read by the version.
    const int32_t slots = head.version == 3 ? kGigaSlotsVersion3 : kGigaSlotsOlder;
    int32_t step = 0;
    int32_t offset = 0;
    GigaPointerEntryLayout(slots, step, offset);
    GigaPointerEntryLayout(table, slots, step, offset);
    const int64_t first = 16 + offset;
    for (int64_t j = 0; j < cues && first + step * j + 4 <= static_cast<int64_t>(table.size()); ++j) {
        if (used && used->count(static_cast<int32_t>(j)) == 0)
            continue;
        const int64_t wave = base + static_cast<uint32_t>(GetFourIntel(table, first + step * j));
        if (wave >= file.length())
            continue;
        const int64_t size = static_cast<uint32_t>(ReadFourIntelHANDLE(file.handle(), wave + 4));
        const int64_t inam = file.find(u"INAM", wave, false);
        std::u16string name;
        if (inam > 0) {
            const int64_t length = static_cast<uint32_t>(ReadFourIntelHANDLE(file.handle(), inam + 4));
            const ByteArray text = file.read(inam + 8, length);
            name = GetStringFromByteArray(text, 0, static_cast<int32_t>(text.size()));
        }
        // Nor a wave the file's end cuts off before its name.
        if (name.empty() && wave + 8 + size > file.length())
            continue;
        SamplerObjectPtr entry = namedEntry(name, pool, kGigaWaveEntry, wave);
        entry->size = static_cast<int32_t>(std::min<int64_t>(size + 8, INT32_MAX));
        entry->isContainer = 0;
        if (AppendListingEntry(list, std::move(entry), stop))
            return;
    }
}

} // namespace

SamplerObjectList ListGiga(const ListingCall& call)
{
    SamplerObjectList list;
    const int32_t type = call.request.typeCode;
    if (type == kGigaGigFile && call.stopAfterFirst) {
        list.push_back(NewSamplerObject());
        return list;
    }
    const std::u16string path = WCharToStr(call.request.path);
    GigaListingHead head;
    {
        const GigaListingFile file(path);
        if (!file.open()) {
            AssertFailed(kGigaListingSource, "SubDirs_Giga", __LINE__);
            return list;
        }
        head = readHead(file);
    }
    // The .gig whose pool is listed: the request's own file, or the .gig
    // beside an articulation file or an instrument entry.
    std::u16string gig = path;
    if (type != kGigaGigFile) {
        gig = StripExtension(path) + u".gig";
        if (!FileExists(gig))
            return list;
    }
    const std::u16string pool = head.version == 3 ? poolFile(gig) : gig;

    if (type == kGigaInstrumentEntry) {
        const std::set<int32_t> used = linkedWaves(head, int64_t(call.request.offset) - head.lins);
        listWaves(list, head, pool, &used, call.stopAfterFirst);
        return list;
    }
    if (!listInstruments(list, head, path, call.stopAfterFirst))
        listWaves(list, head, pool, nullptr, call.stopAfterFirst);
    return list;
}

} // namespace morvex
