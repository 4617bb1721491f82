/*
 * Lists the samples that a ".sou" file names, without converting anything. ListSouFile loads the
 * file, steps from chunk to chunk until it meets "SOU1" and then walks the name records behind
 * that chunk's sample entries. A file that cannot be loaded or has no such chunk gives an empty
 * list.
 */
#include "sampleimport/formats/asrx/asrx_listing.h"

#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"

namespace morvex {

SamplerObjectList ListSouFile(const ListingCall& call)
{
    SamplerObjectList list;
    const std::u16string path = WCharToStr(call.request.path);
    ByteArray file;
    if (!LoadFile(path, file))
        return list;
    const auto length = static_cast<int64_t>(file.size());
    const auto big = [&](int64_t at, int width) -> int64_t {
        if (at < 0 || at + width > length)
            return 0;
        return width == 4 ? static_cast<uint32_t>(GetFourMotorola(file, at)) : GetTwoMotorolaSigned(file, at);
    };
    // Chunks are stepped over by the value at their start until "SOU1".
    int64_t chunk = 0;
    while (chunk + 4 <= length && GetStringFromByteArray(file, chunk, 4) != u"SOU1") {
        const int64_t step = big(chunk, 4);
        // Offsets outside the file read as 0 through `big`; a step of 0 would keep the loop in
        // place forever, so it ends the search.
        if (step <= 0)
            return list;
        chunk += step;
    }
    if (chunk + 20 > length)
        return list;
    // For "/lib/SOUNDS/kit.sou" this is "/lib/waves".
    const std::u16string waves = GetFolderPart(RemovePathSeparator(GetFolderPart(path))) + u"waves";
    const int64_t names = big(chunk + 18, 2);
    const int64_t entries = big(chunk + 16, 2);
    for (int64_t v = 0; v < names; ++v) {
        // Skips 20 bytes of head, 4 at the start of the name record and 9 characters of its text.
        // A negative entry count can put the position before the file, hence the lower test.
        const int64_t at = chunk + 52 * entries + 54 * v + 33;
        if (at < 0 || at >= length)
            break;
        const std::u16string name = GetStringFromByteArray(file, at, 54);
        const std::u16string sample = AddPathSeparator(waves) + name;
        if (ReferenceLeavesFolder(name) && !FileExists(sample))
            continue;
        SamplerObjectPtr entry = NewListingEntry(name, sample);
        entry->typeCode = 199;
        if (AppendListingEntry(list, std::move(entry), call.stopAfterFirst))
            break;
    }
    return list;
}

} // namespace morvex
