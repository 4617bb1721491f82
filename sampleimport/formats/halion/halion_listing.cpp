#include "sampleimport/formats/halion/halion_listing.h"

#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <set>

namespace morvex {
namespace {

constexpr int64_t kFirstListedChunk = 2108;
constexpr int32_t kHALionTextLimit = 512;

bool isHALionProgram(const ByteArray& bytes)
{
    if (bytes.size() < 2000 || GetStringFromByteArray(bytes, 0, 4) != u"CcnK" ||
        GetStringFromByteArray(bytes, 8, 4) != u"FPCh")
        return false;
    const std::u16string kind = GetStringFromByteArray(bytes, 16, 4);
    return kind == u"VsSS" || kind == u"VsSr" || kind == u"LM42";
}

struct HALionSampleTexts {
    std::u16string path;
    std::u16string name;
};

// The two zero-terminated texts of the sample chunk at `chunk`.
HALionSampleTexts sampleTexts(const ByteArray& bytes, int64_t chunk)
{
    HALionSampleTexts texts;
    if (chunk < 0)
        return texts;
    int64_t at = chunk + 16;
    if (at < static_cast<int64_t>(bytes.size()) && bytes[static_cast<std::size_t>(at)] >= 241)
        at = chunk + 86;
    int64_t end = at;
    while (end < static_cast<int64_t>(bytes.size()) && end - at < kHALionTextLimit &&
           bytes[static_cast<std::size_t>(end)] != 0)
        ++end;
    texts.path = TrimControlChars(GetStringFromByteArray(bytes, at, static_cast<int32_t>(end - at)));
    texts.name = TrimControlChars(GetStringFromByteArray(bytes, end + 1, kHALionTextLimit));
    return texts;
}

int64_t chunkSize(const ByteArray& bytes, int64_t chunk) { return static_cast<uint32_t>(GetFourMotorola(bytes, chunk + 4)); }

SamplerObjectList walk(const ByteArray& bytes, const std::u16string& program, int64_t at, int64_t budget, bool stop)
{
    SamplerObjectList list;
    std::set<std::u16string> names;
    int64_t parts = 0; // the parts still to come inside the current one
    const int64_t last = static_cast<int64_t>(bytes.size()) - 5;
    while (at >= 0 && at <= last) {
        const std::u16string tag = GetStringFromByteArray(bytes, at, 4);
        if (tag == u"HaPa") {
            if (parts == 0)
                --budget;
            else
                --parts;
            parts += int64_t(GetFourMotorola(bytes, at + 16)) + GetFourMotorola(bytes, at + 20);
        } else if (tag == u"HaSm") {
            HALionSampleTexts texts = sampleTexts(bytes, at);
            if (texts.name.empty())
                texts.name = GetFileNamePart(texts.path);
            if (names.insert(texts.name).second) {
                SamplerObjectPtr entry = NewListingEntry(texts.name, texts.path);
                entry->offset = static_cast<int32_t>(at);
                entry->typeCode = GetFileTypeCode(texts.path);
                entry->reference = DupWStr(program);
                entry->hasContent = 0;
                entry->isContainer = 0;
                if (AppendListingEntry(list, std::move(entry), stop))
                    return list;
            }
            --budget;
        } else {
            break;
        }
        if (budget < 1)
            break;
        at += 8 + chunkSize(bytes, at);
    }
    return list;
}

} // namespace

SamplerObjectList ListHALion(const ListingCall& call)
{
    const std::u16string path = WCharToStr(call.request.path);
    ByteArray bytes;
    if (!LoadFile(path, bytes) || !isHALionProgram(bytes))
        return {};
    const CSamplerObject& request = call.request;
    switch (request.typeCode) {
    case kHALionProgramType:
        return walk(bytes, path, kFirstListedChunk,
                    int64_t(GetFourMotorola(bytes, 16)) + GetFourMotorola(bytes, 20), call.stopAfterFirst);
    case kHALionChunkEntry:
        return walk(bytes, path, int64_t(request.offset) + 8 + chunkSize(bytes, request.offset), request.size,
                    call.stopAfterFirst);
    case kHALionSampleEntry: {
        const HALionSampleTexts texts = sampleTexts(bytes, request.offset);
        SamplerObjectList list;
        SamplerObjectPtr entry = NewListingEntry(texts.name, texts.path);
        entry->offset = request.offset;
        entry->typeCode = 198;
        list.push_back(std::move(entry));
        return list;
    }
    default: return {};
    }
}

} // namespace morvex
