/*
 * Lists the samples of one map without loading the whole file. The first 512 bytes give a layout
 * (byte order, version, first record, count, block size); the walk then loads a fresh 512-byte
 * window at each record to read its path and data size. The layout stays fixed while the position
 * moves on by each record's length. A map whose layout cannot be read gives an empty list, while a
 * bad record keeps the entries found before it.
 */
#include "sampleimport/formats/drovane/drovane_listing.h"

#include "sampleimport/formats/drovane/drovane_path.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"

#include <algorithm>
#include <climits>

namespace morvex {
namespace {

constexpr const char* kDrovaneListingSource = "..\\CDirectory";
// A record's path and the size word behind it must fit in this window, or the listing ends at that
// record.
constexpr int64_t kDrovaneWindow = 512;

struct DrovaneLayout {
    bool bigEndian = false;
    int32_t version = 0;
    int64_t first = -1;
    int32_t count = 0;
    int64_t block = 64; // the parameter block behind each record's data
    int64_t extra = 0;
};

int32_t four(const ByteArray& bytes, int64_t at, bool bigEndian)
{
    return bigEndian ? GetFourMotorola(bytes, at) : GetFourIntel(bytes, at);
}

// The layout of the map whose first bytes are `head`; false when it is not
// a map.
bool readLayout(const ByteArray& head, const std::u16string& folder, DrovaneLayout& layout)
{
    // Twelve bytes cover the order mark, the version and the count at 8 of an untagged map.
    if (head.size() < 12)
        return false;
    layout.bigEndian = head[0] == 1 || head[3] == 1;
    if (!layout.bigEndian && GetFourIntel(head, 0) != 0)
        return false;
    const int32_t order = layout.bigEndian ? 1 : 0;
    layout.version = four(head, 4, layout.bigEndian);
    std::u16string path;
    int32_t kind = 0;
    if (GetStringFromByteArray(head, 8, 9) != u"QVMapFile") {
        layout.first = GetDrovanePath(head, 24, folder, path, kind, order, layout.version);
        layout.count = four(head, 8, layout.bigEndian);
        if (layout.count >= 127)
            AssertFailed(kDrovaneListingSource, "SubDirs_Drovane", __LINE__);
        return layout.first >= 0;
    }
    const int32_t own = GetDrovanePath(head, 17, folder, path, kind, order, layout.version);
    if (own < 0)
        return false;
    // With the map's own record ending at 60, version 400 puts the first record at 84 and the
    // count at 80; version 426 puts them at 88 and 84.
    layout.first = own + (layout.version < 426 ? 24 : 28);
    layout.count = four(head, layout.first - 4, layout.bigEndian);
    layout.block = layout.bigEndian && layout.version < 355 ? 88 : 92;
    layout.extra = 8;
    if (layout.count >= 256 || layout.count <= 0)
        AssertFailed(kDrovaneListingSource, "SubDirs_Drovane", __LINE__);
    return true;
}

} // namespace

SamplerObjectList ListDrovane(const ListingCall& call)
{
    SamplerObjectList list;
    const std::u16string map = WCharToStr(call.request.path);
    const std::u16string folder = GetFolderPart(map);
    ByteArray head;
    DrovaneLayout layout;
    if (!LoadFile(map, head, 0, kDrovaneWindow) || !readLayout(head, folder, layout))
        return list;
    const int64_t length = FileLen(map);
    int64_t at = layout.first;
    for (int32_t i = 0; i < layout.count && at >= 0 && at < length; ++i) {
        ByteArray window;
        if (!LoadFile(map, window, at, kDrovaneWindow))
            break;
        // Fresh for each record, because GetDrovanePath leaves the path alone when a URL list is
        // empty; a shared string would repeat the previous record's path.
        std::u16string path;
        int32_t kind = 0;
        const int32_t t = GetDrovanePath(window, 0, folder, path, kind, layout.bigEndian ? 1 : 0, layout.version);
        if (t < 0 || t + 4 > static_cast<int64_t>(window.size()))
            break;
        const int64_t stored = four(window, t, layout.bigEndian);
        if (stored < 0)
            break;
        SamplerObjectPtr entry = NewListingEntry(GetFileNamePart(StripExtension(path)), path);
        entry->offset = static_cast<int32_t>(at);
        entry->hasContent = 0;
        entry->isContainer = 0;
        if (stored != 0) {
            entry->typeCode = kDrovaneEmbeddedSample;
            entry->size = static_cast<int32_t>(std::min<int64_t>(layout.block + t + stored + layout.extra + 4, INT32_MAX));
        } else {
            entry->typeCode = kind;
            entry->size = FileExists(path) ? static_cast<int32_t>(std::min<int64_t>(FileLen(path), INT32_MAX)) : 0;
        }
        if (AppendListingEntry(list, std::move(entry), call.stopAfterFirst))
            break;
        // The window begins at the record, so t is also the path record's length. In an untagged
        // map a record at 100 with t 30 and 1000 data bytes leads to 100 + 30 + 4 + 1000 + 64 =
        // 1198. The step is always above zero, so the walk cannot stall.
        at += t + 4 + stored + layout.block;
    }
    return list;
}

} // namespace morvex
