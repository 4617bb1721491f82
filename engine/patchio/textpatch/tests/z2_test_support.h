#pragma once
// What the Z2 reader's tests share: generation-2 patch files built from a
// document text (a 170-byte header in front of its zlib stream), and a
// parser that records the objects the grammar hands over instead of
// placing them.

#include "engine/files/patch_header.h"
#include "engine/patchio/textpatch/z2_patch_parser.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace z2test {

struct HeaderOptions {
    uint16_t patchKind = PatchKind::kInstrument;
    uint32_t writer = 0x03000000;
    uint32_t minimumReader = 0x02000000;
    uint16_t instrumentCount = 0;
    bool swapped = false;
    // Replaces the stored body size (0: the packed body's size).
    uint64_t bodySize = 0;
    bool zeroBodySize = false;
    bool badChecksum = false;
    uint32_t marker = kPatchMarkerGeneration2;
};

inline std::vector<uint8_t> deflate(const std::string& text)
{
    uLongf size = compressBound(uLong(text.size()));
    std::vector<uint8_t> packed(size);
    if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 6) != Z_OK)
        throw std::runtime_error("zlib failed");
    packed.resize(size);
    return packed;
}

inline void put16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

inline void put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// A generation-2 patch file: header in the byte order the options say, then
// the document packed by zlib.
inline std::vector<uint8_t> patchFile(const std::string& document, const HeaderOptions& options = {})
{
    const std::vector<uint8_t> body = deflate(document);
    std::vector<uint8_t> file(170, 0);
    uint8_t* h = file.data();
    const uint32_t magic = options.patchKind == PatchKind::kMulti           ? kPatchMagicMulti
                           : options.patchKind == PatchKind::kModulePreset ? kPatchMagicModulePreset
                                                                            : kPatchMagicInstrument;
    put32(h + PatchHeaderField::kMagic, magic);
    const uint32_t bodySize = options.zeroBodySize ? 0 : options.bodySize ? uint32_t(options.bodySize) : uint32_t(body.size());
    put32(h + PatchHeaderField::kBodySize, bodySize);
    put16(h + PatchHeaderField::kVersion, 0x100);
    put32(h + PatchHeaderField::kMarker, options.marker);
    put16(h + PatchHeaderField::kPatchKind, options.patchKind);
    put32(h + PatchHeaderField::kWriterVersion, options.writer);
    put16(h + PatchHeaderField::kInstrumentCount, options.instrumentCount);
    put32(h + PatchHeaderField::kMinimumReader, options.minimumReader);
    put32(h + PatchHeaderField::kChecksum, BPatchHeader::checksumGen2(h) + (options.badChecksum ? 1 : 0));
    if (options.swapped)
        swapPatchHeader170(h);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// One object as the grammar handed it over.
struct Entry {
    std::string name, value;
    bool operator==(const Entry&) const = default;
};
struct ListCopy {
    int32_t code = 0;
    std::vector<Entry> entries;
};
struct BuiltObject {
    int32_t kind = 0;
    int32_t top = 0;   // the enclosing block
    int32_t owner = 0; // the block below it
    ListCopy list;
    bool hasSubList = false;
    ListCopy subList;
    std::vector<ListCopy> targets;
};

inline ListCopy copyOf(const TextPatchAttributeList* list)
{
    ListCopy copy;
    if (!list)
        return copy;
    copy.code = list->code;
    for (const TextPatchAttribute& e : list->entries)
        copy.entries.push_back({e.name, e.value});
    return copy;
}

// Records every object, owns and frees the lists as the builder must.
class RecordingParser : public BZ2PatchParser {
public:
    using BZ2PatchParser::BZ2PatchParser;

    void buildObject(int32_t kind, TextPatchAttributeList* list, TextPatchAttributeList* subList,
                     TextPatchAttributeList* extra1, TextPatchAttributeList* extra2,
                     TextPatchPointerList* targets) override
    {
        BuiltObject object;
        object.kind = kind;
        object.top = topBlock();
        object.owner = ownerBlock();
        object.list = copyOf(list);
        object.hasSubList = subList != nullptr;
        object.subList = copyOf(subList);
        if (targets)
            for (void* item : targets->items)
                object.targets.push_back(copyOf(static_cast<TextPatchAttributeList*>(item)));
        built.push_back(std::move(object));
        delete list;
        delete subList;
        delete extra1;
        delete extra2;
        if (targets) {
            for (void* item : targets->items)
                delete static_cast<TextPatchAttributeList*>(item);
            delete targets;
        }
    }

    std::vector<int32_t> kinds() const
    {
        std::vector<int32_t> out;
        for (const BuiltObject& o : built)
            out.push_back(o.kind);
        return out;
    }

    std::vector<BuiltObject> built;
};

} // namespace z2test
