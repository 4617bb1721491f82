/*
 * Recognises and upgrades MPC program files, reads names from MPC disk directories, and packs
 * samples into bundles and finds them again. A bundle is a chain of records, each with a four-byte
 * tag, a four-byte length and a body padded to an even size; a sample is a record with its name
 * followed by an "MPCD" record with its data. AppendMPCEntry writes that chain and
 * FindMPCSampleEntry walks it, so the padding rule must be the same on both sides. The functions
 * share no state.
 */
#include "sampleimport/formats/mpc/mpc_program.h"

#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <array>
#include <climits>

namespace morvex {
namespace {

constexpr int32_t kMpcOldSlots = 128;
constexpr int32_t kMpcSlotBytes = 17;
constexpr int32_t kMpcOldName = 2690;
constexpr int32_t kMpcOldNameExtra = 2707;
// The old areas adjoin: 64 pads of 24 bytes take 1536 bytes and lead from 2752 to 4288, and 64
// values of 4 bytes lead from there to 4544.
constexpr int32_t kMpcOldPads = 2752;
constexpr int32_t kMpcOldValues = 4288;
constexpr int32_t kMpcOldTail = 4544;
constexpr int32_t kMpcPads = 64;
constexpr int32_t kMpcOldPadBytes = 24;

// The block that ends every upgraded program.
constexpr std::array<uint8_t, 200> kMpcDefaultBlock = {
    0x02, 0x00, 0x48, 0x00, 0xD0, 0x07, 0x00, 0x00, 0x63, 0x01, 0x14, 0x08, 0x1D, 0xFC, 0x32, 0x33, 0x02, 0x32, 0x3C, 0x08,
    0x05, 0x0A, 0x14, 0x14, 0x32, 0x00, 0x00, 0x02, 0x0F, 0x19, 0x00, 0x05, 0x41, 0x14, 0x1E, 0x01, 0x05, 0x00, 0x00, 0x05,
    0x63, 0x00, 0xF4, 0xFF, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x4F, 0x01, 0x4F, 0x01, 0x00, 0x42,
    0x4F, 0x01, 0x00, 0x42, 0x4F, 0x01, 0x00, 0x42, 0x32, 0x00, 0x63, 0x28, 0x00, 0x3C, 0x00, 0x00, 0xD0, 0x07, 0x00, 0x00,
    0x63, 0x01, 0x14, 0x08, 0x1D, 0xFC, 0x32, 0x33, 0x02, 0x32, 0x3C, 0x08, 0x05, 0x0A, 0x14, 0x14, 0x32, 0x00, 0x00, 0x02,
    0x0F, 0x19, 0x00, 0x05, 0x41, 0x14, 0x1E, 0x01, 0x05, 0x00, 0x00, 0x05, 0x63, 0x00, 0xF4, 0xFF, 0x0C, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x4F, 0x01, 0x4F, 0x01, 0x00, 0x42, 0x4F, 0x01, 0x00, 0x42, 0x4F, 0x01, 0x00, 0x42,
    0x32, 0x00, 0x63, 0x28, 0x00, 0x3C, 0x00, 0x00, 0x04, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x32, 0x00, 0x23, 0x00, 0x3E, 0x33,
    0x5A, 0x32, 0x14, 0x00, 0x00, 0x00, 0x32, 0x00, 0x23, 0x00, 0x3E, 0x33, 0x5A, 0x32, 0x14, 0x00, 0x00, 0x00, 0x32, 0x00,
    0x23, 0x00, 0x3E, 0x33, 0x5A, 0x32, 0x14, 0x00, 0x00, 0x00, 0x32, 0x00, 0x23, 0x00, 0x3E, 0x33, 0x5A, 0x32, 0x14, 0x00,
};

// False also when the four bytes are not all inside the data, so callers may ask at the very end
// of the bundle.
bool mpcTagAt(const ByteArray& bytes, int64_t position, const char* tag)
{
    if (position < 0 || static_cast<uint64_t>(position) + 4 > bytes.size())
        return false;
    for (int64_t i = 0; i < 4; ++i)
        if (bytes.data()[position + i] != static_cast<unsigned char>(tag[i]))
            return false;
    return true;
}

// The position after the record at `position`, or -1 when its length is
// negative or it runs past the end of the bundle.
int64_t mpcRecordEnd(const ByteArray& bundle, int64_t position)
{
    // `position` must not be negative, as the cast would turn it into a huge number. The callers
    // start at 0 and go on from ends returned here.
    if (static_cast<uint64_t>(position) + 8 > bundle.size())
        return -1;
    const int64_t length = GetFourIntel(bundle, position + 4);
    if (length < 0)
        return -1;
    // An odd body is followed by one pad byte that its length does not count: at position 0, a
    // length of 5 ends at 8 + 5 + 1 = 14. In 64 bits the sum cannot overflow.
    const int64_t end = position + 8 + length + (length & 1);
    return static_cast<uint64_t>(end) <= bundle.size() ? end : -1;
}

} // namespace

// 0 is a proper result, for the bytes 4 and 42, so callers must test for -1. Kind 7 is known in
// versions 0, 1 and 4, and versions 2 and 3 give -1.
int32_t GetMPCProgramType(const ByteArray& program)
{
    if (program.size() < 2)
        return -1;
    const uint8_t kind = program.data()[0];
    const uint8_t version = program.data()[1];
    if (kind == 7)
        return version == 4 ? 1 : version == 1 ? 4 : version == 0 ? 2 : -1;
    if (kind == 4)
        return version == 42 ? 0 : -1;
    return -1;
}

// Returns 2 when the program was replaced, and 1, with the program untouched, when it is too
// short, of another kind, or already at version 4 or later.
int32_t UpgradeMPCProgram(ByteArray& program)
{
    if (program.size() < static_cast<uint64_t>(kMpcOldProgramBytes) || program.data()[0] != 7
        || program.data()[1] >= 4)
        return 1;
    const ByteArray& old = program;
    ByteArray upgraded;
    // More than enough to build in: with all 128 slots used the last block ends at 21 + 2176 +
    // 2084 + 200 = 4481. The surplus is cut off at the end.
    upgraded.Allocate(65536);
    upgraded[0] = 7;
    upgraded[1] = 4;
    std::array<int32_t, kMpcOldSlots> newSlot {};
    int32_t copied = 0;
    for (int32_t k = 0; k < kMpcOldSlots; ++k) {
        const int32_t from = 2 + kMpcSlotBytes * k;
        // Unused slots are dropped and the rest move together, which is why the pads' slot numbers
        // have to be translated below.
        if (old[static_cast<uint64_t>(from)] == 0)
            continue;
        // Entries go in from byte 21, one slot behind the table's start at byte 4, so the first
        // entry of the new table is left unused.
        upgraded.CopyMem(static_cast<uint64_t>(21 + kMpcSlotBytes * copied), old, static_cast<uint64_t>(from),
            kMpcSlotBytes);
        // Slots 0 and 1 both land in entry 0: the entries count from slot 1.
        newSlot[static_cast<std::size_t>((kMpcSlotBytes * k - 2) / kMpcSlotBytes)] = copied;
        ++copied;
    }
    // Counts the unused first entry as well: three copied slots give 4.
    SetTwoIntel(upgraded, 2, 1 + copied);

    // The first byte behind the slot table, 72 for three copied slots. Everything that follows is
    // placed relative to it.
    const uint64_t p = 21 + static_cast<uint64_t>(kMpcSlotBytes) * static_cast<uint64_t>(copied);
    SetTwoIntel(upgraded, static_cast<int64_t>(p), 30);
    upgraded.CopyMem(p + 2, old, kMpcOldName, 17);
    upgraded.CopyMem(p + 19, old, kMpcOldNameExtra, 9);
    for (uint64_t i = 0; const uint8_t b : { 0, 35, 64, 0, 25 })
        upgraded[p + 28 + i++] = b;
    // A pad record grows from 24 to 25 bytes, so the 64 of them run from p + 34 to p + 1634, where
    // the next area begins.
    for (int32_t m = 0; m < kMpcPads; ++m) {
        const uint64_t to = p + 34 + 25 * static_cast<uint64_t>(m);
        const uint64_t from = kMpcOldPads + kMpcOldPadBytes * static_cast<uint64_t>(m);
        upgraded.CopyMem(to, old, from, kMpcOldPadBytes);
        const uint8_t slot = old[from];
        // Numbers from 0x80 up lie outside the translation table and stay as copied. The others
        // get 1 added for the unused first entry.
        if (slot < 0x80)
            upgraded[to] = static_cast<uint8_t>(newSlot[slot] + 1);
    }
    SetTwoIntel(upgraded, static_cast<int64_t>(p + 1634), 6);
    // Four old bytes go into each six-byte record, and 64 records lead from p + 1636 to p + 2020.
    for (int32_t m = 0; m < kMpcPads; ++m)
        upgraded.CopyMem(p + 1636 + 6 * static_cast<uint64_t>(m), old, kMpcOldValues + 4 * static_cast<uint64_t>(m), 4);
    upgraded.CopyMem(p + 2020, old, kMpcOldTail, 64);
    upgraded.CopyMem(p + 2084, kMpcDefaultBlock.data(), kMpcDefaultBlock.size());
    upgraded.ResizePreserve(p + kMpcUpgradedFixedBytes);
    // Comes last because `old` is another name for `program`: after this line it would read the
    // new bytes.
    program = std::move(upgraded);
    return 2;
}

// The name's second half lies behind the three-byte extension: "LONGNAME", "SND" and "TWO" give
// "LONGNAMETWO.snd". An entry with neither name nor extension gives an empty string and not a lone
// dot.
std::u16string GetMPCDiskEntryName(const ByteArray& directory, int64_t offset)
{
    const std::u16string name = UCaseStr(GetStringFromByteArray(directory, offset, 8))
        + RTrimStr(UCaseStr(GetStringFromByteArray(directory, offset + 12, 8)));
    const std::u16string extension = LCaseStr(GetStringFromByteArray(directory, offset + 8, 3));
    if (name.empty() && extension.empty())
        return {};
    return name + u"." + extension;
}

// Builds the name record and the first eight bytes of the data record. The data itself has to be
// appended right after it. Characters are cut to their low byte.
int32_t MakeMPCEntryHeader(ByteArray& record, const std::u16string& tag, const std::u16string& name,
    int32_t dataLength)
{
    // The limit leaves room for the pad byte and the 16 bytes of tags and lengths within a 32-bit
    // number.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(name.size(), INT32_MAX - 32));
    const int32_t padded = length + (length & 1);
    // For the name "KICK1" the length is 5, padded to 6, so the record has 22 bytes, with "MPCD"
    // at 14 and the data's length at 18.
    record.Allocate(static_cast<uint64_t>(padded) + 16);
    for (std::size_t i = 0; i < 4 && i < tag.size(); ++i)
        record[i] = static_cast<unsigned char>(tag[i] & 0xFF);
    // The length without padding is stored, and mpcRecordEnd() adds the pad byte itself.
    SetFourIntel(record, 4, length);
    for (int32_t i = 0; i < length; ++i)
        record[8 + static_cast<uint64_t>(i)] = static_cast<unsigned char>(name[static_cast<std::size_t>(i)] & 0xFF);
    record.CopyString(8 + static_cast<uint64_t>(padded), "MPCD", 4);
    SetFourIntel(record, 12 + padded, dataLength);
    return 2;
}

void AppendMPCEntry(ByteArray& bundle, const std::u16string& tag, const std::u16string& name, const ByteArray& data)
{
    ByteArray header;
    MakeMPCEntryHeader(header, tag, name, static_cast<int32_t>(std::min<uint64_t>(data.size(), INT32_MAX)));
    bundle.Append(header);
    // Padded, because the walk over the bundle steps over one extra byte after data of odd length.
    bundle.AppendPadded(data, true);
}

// Returns where the data of sample `index`, counted from 0, begins. Otherwise it returns the
// position where the search stopped, or 0 for a container too large for 32-bit positions.
// entryOffset and typeCode are set only on success, so a caller has to go by them and not by the
// returned number.
int32_t FindMPCSampleEntry(const ByteArray& container, int32_t index, int32_t& entryOffset, int32_t& typeCode)
{
    if (container.size() > static_cast<uint64_t>(INT32_MAX))
        return 0;
    const auto size = static_cast<int64_t>(container.size());
    int64_t pos = 0;
    while (pos < size && !mpcTagAt(container, pos, "MPCS")) {
        // A broken record ends the search, since without its length the next one cannot be found.
        const int64_t next = mpcRecordEnd(container, pos);
        if (next < 0)
            return static_cast<int32_t>(pos);
        pos = next;
    }
    int32_t count = 0;
    while (pos < size) {
        const int64_t next = mpcRecordEnd(container, pos);
        if (next < 0)
            return static_cast<int32_t>(pos);
        if (mpcTagAt(container, pos, "MPCS")) {
            // Only "MPCS" records are counted, so records of other kinds in between do not shift
            // the index.
            if (count == index) {
                // The data record must follow whole.
                if (!mpcTagAt(container, next, "MPCD") || mpcRecordEnd(container, next) < 0)
                    return static_cast<int32_t>(pos);
                entryOffset = static_cast<int32_t>(pos);
                // `next` is the data record, so its content starts 8 bytes further on. Data
                // beginning with "RIFF" is typed as 198, all other data as 240.
                typeCode = mpcTagAt(container, next + 8, "RIFF") ? 198 : 240;
                return static_cast<int32_t>(next + 8);
            }
            ++count;
        }
        pos = next;
    }
    return static_cast<int32_t>(pos);
}

} // namespace morvex
