#include "sampleimport/writer/patch_file.h"

#include "sampleimport/abi/patch_header_rules.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/smart_array.h"

#include <zlib.h>

#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

namespace morvex {

namespace {

constexpr uint32_t kMagic = 0x7FA89012;
constexpr uint32_t kMarker = 0x3E012A72;
constexpr uint16_t kHeaderVersion = 0x0100;
constexpr uint32_t kApplicationVersion = 0x02000909;
// From this application version on a header carries its checksum.
constexpr uint32_t kChecksummedVersion = 0x0201090C;
constexpr uint32_t kCreator = 0x5A33504C; // "Z3PL", first letter high
constexpr uint32_t kMinimumReader = 0x02000000;

void store16At(uint8_t* at, uint32_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void store32At(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The header turned into little-endian order for one change, and back.
class HeaderEdit {
public:
    explicit HeaderEdit(uint8_t* header) : header_(header)
    {
        const uint32_t marker = get32(header + 10);
        if (marker == kMarker) {
            valid_ = true;
        } else if (marker == __builtin_bswap32(kMarker)) {
            valid_ = swapped_ = true;
            patch_header_rules::swapHeader170(header_);
        }
    }
    ~HeaderEdit()
    {
        if (!valid_)
            return;
        if (get32(header_ + 16) >= kChecksummedVersion)
            store32At(header_ + patch_header_rules::kChecksumOffset, patch_header_rules::checksumGen2(header_));
        if (swapped_)
            patch_header_rules::swapHeader170(header_);
    }
    HeaderEdit(const HeaderEdit&) = delete;
    HeaderEdit& operator=(const HeaderEdit&) = delete;

    bool valid() const { return valid_; }

private:
    uint8_t* header_;
    bool valid_ = false;
    bool swapped_ = false;
};

struct ValueField {
    int32_t id;
    uint8_t offset;
    uint8_t width; // bytes
};

constexpr ValueField kValueFields[] = {
    {1, 16, 4},  {2, 20, 4},  {3, 28, 2},  {4, 30, 2},  {5, 32, 2},  {6, 34, 2},  {7, 36, 2},
    {8, 38, 4},  {9, 50, 4},  {10, 46, 4}, {13, 54, 4}, {14, 66, 1}, {15, 67, 1}, {16, 68, 1},
    {17, 156, 2}, {18, 154, 2}, {19, 158, 4},
};

} // namespace

int32_t InitPatchHeader(uint8_t* header, int32_t kind)
{
    static constexpr uint16_t kFileKinds[] = {1, 0, 2, 3, 4};
    if (!header || kind < 1 || kind > 5)
        return PatchResult::kBadArgument;
    std::memset(header, 0, kPatchHeaderSize);
    store32At(header + 0, kMagic);
    store16At(header + 8, kHeaderVersion);
    store32At(header + 10, kMarker);
    store16At(header + 14, kFileKinds[kind - 1]);
    store32At(header + 16, kApplicationVersion);
    store32At(header + 20, kCreator);
    store32At(header + 24, static_cast<uint32_t>(std::time(nullptr)));
    store32At(header + 46, kMinimumReader);
    return PatchResult::kOk;
}

int32_t SetPatchHeaderValue(uint8_t* header, int32_t id, uint32_t value)
{
    if (!header)
        return PatchResult::kBadArgument;
    const ValueField* field = nullptr;
    for (const ValueField& f : kValueFields)
        if (f.id == id)
            field = &f;
    if (!field)
        return PatchResult::kBadArgument;
    HeaderEdit edit(header);
    if (!edit.valid())
        return PatchResult::kWrongMarker;
    uint8_t* at = header + field->offset;
    if (field->width == 4)
        store32At(at, value);
    else if (field->width == 2)
        store16At(at, value);
    else
        at[0] = static_cast<uint8_t>(value);
    if (id == 1)
        store32At(header + patch_header_rules::kBuildOffset, 0);
    return PatchResult::kOk;
}

int32_t SetPatchHeaderText(uint8_t* header, int32_t id, const char* text)
{
    if (!header || !text || (id != 1 && id != 2))
        return PatchResult::kBadArgument;
    HeaderEdit edit(header);
    if (!edit.valid())
        return PatchResult::kWrongMarker;
    const std::size_t offset = id == 1 ? 58 : 69;
    const std::size_t width = id == 1 ? 8 : 85;
    const std::size_t length = ::strnlen(text, width + 1);
    std::memset(header + offset, 0, width);
    std::memcpy(header + offset, text, std::min(length, width));
    return length > width ? PatchResult::kTextCut : PatchResult::kOk;
}

int32_t MarkPatchHeaderMonolith(uint8_t* header)
{
    if (!header)
        return PatchResult::kBadArgument;
    HeaderEdit edit(header);
    if (!edit.valid())
        return PatchResult::kWrongMarker;
    store32At(header + 42, 1);
    return PatchResult::kOk;
}

int32_t PackPatchFile(uint8_t* header, const uint8_t* data, std::size_t count, std::vector<uint8_t>& file)
{
    if (!header || (!data && count > 0))
        return PatchResult::kBadArgument;
    const uint32_t marker = get32(header + 10);
    const bool swapped = marker == __builtin_bswap32(kMarker);
    if (marker != kMarker && !swapped)
        return PatchResult::kWrongMarker;
    if (count > std::numeric_limits<uLong>::max())
        return PatchResult::kNotWritten;

    // The work buffer belongs to this call: two imports may store files at
    // the same time.
    uLongf packed = compressBound(static_cast<uLong>(count));
    if (packed > std::numeric_limits<uint32_t>::max() - kPatchHeaderSize)
        return PatchResult::kNotWritten;
    file.assign(kPatchHeaderSize + packed, 0);
    static const uint8_t empty = 0;
    if (compress2(file.data() + kPatchHeaderSize, &packed, data ? data : &empty, static_cast<uLong>(count), 1)
        != Z_OK)
        return PatchResult::kNotWritten;
    file.resize(kPatchHeaderSize + packed);

    // The plain file always carries its checksum, whatever its version.
    if (swapped)
        patch_header_rules::swapHeader170(header);
    store32At(header + 4, static_cast<uint32_t>(packed));
    store32At(header + patch_header_rules::kChecksumOffset, patch_header_rules::checksumGen2(header));
    if (swapped)
        patch_header_rules::swapHeader170(header);
    std::memcpy(file.data(), header, kPatchHeaderSize);
    return PatchResult::kOk;
}

int32_t WritePatchFile(const std::u16string& path, uint8_t* header, const uint8_t* data, std::size_t count)
{
    std::vector<uint8_t> file;
    const int32_t result = PackPatchFile(header, data, count, file);
    if (result != PatchResult::kOk)
        return result;
    ByteArray bytes;
    bytes.SetSize(file.size());
    bytes.CopyMem(0, file.data(), file.size());
    return SaveFileReplace(path, bytes) == kWritten ? PatchResult::kOk : PatchResult::kNotWritten;
}

} // namespace morvex
