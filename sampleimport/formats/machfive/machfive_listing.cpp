/*
 * Walks the keygroups of a multi from front to back and turns their sample references into listing
 * entries. Two positions carry the walk: k stands on a keygroup, r on a reference inside it, and
 * where the last reference ends the next k begins. A file that cannot be loaded, is empty or does
 * not start with "mult" gives an empty list; a bad length met later ends the walk but keeps the
 * entries gathered so far.
 */
#include "sampleimport/formats/machfive/machfive_listing.h"

#include "sampleimport/formats/samplecell/sc_bank.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"

#include <algorithm>
#include <climits>

namespace morvex {
namespace {

constexpr int64_t kFirstKeygroup = 3664;
constexpr int64_t kPlainKeygroup = 968;

} // namespace

SamplerObjectList ListMachFive(const ListingCall& call)
{
    SamplerObjectList list;
    const std::u16string program = WCharToStr(call.request.path);
    const std::u16string separator = GetPathSeparator(program);
    const std::u16string bank = FindM5bFolder(program);
    ByteArray bytes;
    if (!LoadFile(program, bytes) || bytes.empty() || GetStringFromByteArray(bytes, 0, 4) != u"mult")
        return list;
    const auto size = static_cast<int64_t>(bytes.size());
    const int32_t keygroups = GetFourMotorola(bytes, 3660);
    int64_t k = kFirstKeygroup;
    for (int32_t g = 0; g < keygroups && k + 4 <= size; ++g) {
        if (GetStringFromByteArray(bytes, k, 4) != u"keyg")
            break;
        if (GetStringFromByteArray(bytes, k + 840, 4) != u"SRf1") {
            k += kPlainKeygroup;
            continue;
        }
        const int32_t references = GetFourMotorola(bytes, k + 832);
        int64_t r = k + 836;
        for (int32_t j = 0; j < references; ++j) {
            const int32_t length = GetFourMotorola(bytes, r + 24);
            // A negative length could move r backwards and one past the end would read outside the
            // bytes. The sum is 64-bit because r is, so a huge length cannot wrap round the check.
            if (length < 0 || r + 28 + length > size)
                return list;
            std::u16string reference = GetStringFromByteArray(bytes, r + 28, length);
            if (separator != u"/")
                std::replace(reference.begin(), reference.end(), u'/', u'\\');
            const std::u16string path = bank + separator + reference;
            const bool exists = FileExists(path);
            if (exists || !ReferenceLeavesFolder(reference)) {
                SamplerObjectPtr entry = NewListingEntry(GetFileNamePart(path), path);
                entry->offset = static_cast<int32_t>(r);
                // The length is capped before the narrowing cast, so a file beyond 2 GiB shows
                // INT32_MAX and not a negative size.
                entry->size = exists ? static_cast<int32_t>(std::min<int64_t>(FileLen(path), INT32_MAX)) : 0;
                entry->typeCode = GetFileTypeCode(path);
                entry->reference = DupWStr(program);
                entry->hasContent = 0;
                entry->isContainer = 0;
                if (AppendListingEntry(list, std::move(entry), call.stopAfterFirst))
                    return list;
            }
            // A path of 20 bytes moves r by 48, listed or not.
            r += 28 + length;
        }
        k = r;
    }
    return list;
}

} // namespace morvex
