/*
 * Answers a listing request for an EXS24 instrument, one of its groups or one of its zones with
 * entries for the zones and sample files found there. The whole file is loaded when the object is
 * built; run() then picks one listing by type code, which reads numbers through a helper that
 * gives 0 outside the file and appends to one shared list. Group and zone requests share the code
 * that finds a zone's sample on disk. The list is moved out at the end, so each object serves one
 * call.
 */
#include "sampleimport/formats/exs/exs_listing.h"

#include "sampleimport/formats/exs/exs_file.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace morvex {
namespace {

constexpr const char* kExsListingSource = "..\\CDirectory";
constexpr int32_t kExsListingInstrument = 225;
constexpr int32_t kExsListingGroup = 248;
constexpr int32_t kExsListingZone = 249;

class ExsListing {
public:
    ExsListing(const ListingCall& call) : call_(call), path_(WCharToStr(call.request.path))
    {
        LoadFileAll(path_, bytes_);
        big_ = !bytes_.empty() && bytes_.data()[0] == 0;
    }

    SamplerObjectList run()
    {
        switch (call_.request.typeCode) {
        case kExsListingInstrument: listInstrument(); break;
        case kExsListingGroup: listGroup(call_.request.offset); break;
        case kExsListingZone: listZone(call_.request.offset); break;
        default: break;
        }
        return std::move(list_);
    }

private:
    int64_t size() const { return static_cast<int64_t>(bytes_.size()); }
    int64_t four(int64_t at) const
    {
        if (at < 0 || at + 4 > size())
            return 0;
        return big_ ? GetFourMotorola(bytes_, at) : GetFourIntel(bytes_, at);
    }
    std::u16string text(int64_t at, int32_t length) const
    {
        return at >= 0 && at < size() ? TrimControlChars(GetStringFromByteArray(bytes_, at, length)) : std::u16string();
    }
    // The file type of a kind tag; the instrument listing knows two more.
    static int32_t typeOfTag(const std::u16string& tag, bool all)
    {
        // Tags are known in both character orders, since the byte order of a file can reverse
        // them; an unknown tag gives 0 and the entry is listed all the same.
        if (tag == u"AIFF" || tag == u"FFIA")
            return 199;
        if (tag == u"WAVE" || tag == u"EVAW")
            return 198;
        if (tag == u"Sd2f" || (all && tag == u"f2dS"))
            return 218;
        if (all && (tag == u"caff" || tag == u"ffac"))
            return 441;
        return 0;
    }
    // The sample's file at its stored folder, else beside the instrument;
    // empty when neither exists.
    std::u16string resolve(int64_t sample) const
    {
        // Only the 64-byte short name is used here. The folder test keeps a directory of the same
        // name from passing as the sample. For "/Kits/Drum.exs" with a stored folder that is gone,
        // "/Kits/Kick.wav" is tried next.
        const std::u16string name = text(sample + 20, 64);
        if (name.empty())
            return {};
        const std::u16string stored = AddPathSeparator(text(sample + 164, 256)) + name;
        if (FileExists(stored) && !IsFolder(stored))
            return stored;
        const std::u16string beside = GetFolderPart(path_) + name;
        return FileExists(beside) && !IsFolder(beside) ? beside : std::u16string();
    }
    bool appendSampleOfZone(int64_t sample, int64_t tagAt)
    {
        const std::u16string file = resolve(sample);
        if (file.empty())
            return false;
        const std::u16string name = text(sample + 20, 64);
        SamplerObjectPtr entry = NewListingEntry(name, file);
        entry->typeCode = typeOfTag(GetStringFromByteArray(bytes_, sample + tagAt, 4), false);
        entry->offset = static_cast<int32_t>(sample);
        entry->reference = DupWStr(name);
        stopped_ = AppendListingEntry(list_, std::move(entry), call_.stopAfterFirst);
        return true;
    }

    void listInstrument()
    {
        const int64_t count = four(96);
        int64_t at = FindEXSObject(bytes_, 0, 3);
        // The count comes from the file and may be too large, so the walk also ends at position 0
        // and where a whole object header no longer fits.
        for (int64_t k = 0; k < count && at > 0 && at + 84 <= size(); ++k) {
            std::u16string name;
            const std::u16string file = GetEXSSampleFileName(bytes_, at, name);
            if (!ReferenceLeavesFolder(file) || FileExists(file)) {
                SamplerObjectPtr entry = NewListingEntry(name, file);
                entry->typeCode = typeOfTag(GetStringFromByteArray(bytes_, at + 112, 4), true);
                entry->offset = static_cast<int32_t>(at);
                entry->reference = DupWStr(path_);
                entry->hasContent = 0;
                entry->isContainer = 0;
                list_.push_back(std::move(entry));
            }
            // Sample objects may differ in length, so the size of each leads to the next. The mask
            // keeps the step between 84 and 32851 bytes, so the walk moves forward whatever the
            // size field holds.
            at += (four(at + 4) & 0x7FFF) + 84;
        }
    }

    void listGroup(int64_t group)
    {
        const int64_t first = FindEXSObject(bytes_, 0, 2);
        // Groups lie back to back at one length, so the distance gives the zero-based number that
        // zones store at 172: with the first group at 1000 and a length of 216, a group at 1432
        // gives 432 / 216 = 2.
        const int64_t number = (group - first) / (four(group + 4) + 84);
        const int64_t samples = four(96);
        if (samples < 1)
            AssertFailed(kExsListingSource, "SubDirs_EXS", __LINE__);
        // The number of flags is held to what the file could contain at 84 bytes an object, so a
        // damaged count cannot ask for a huge vector: 840 bytes allow at most 11.
        std::vector<bool> listed(static_cast<std::size_t>(std::clamp<int64_t>(samples, 0, size() / 84 + 1)), false);
        // The zones follow each other at one length from the first; a file
        // whose first object of a later kind comes first holds none.
        EXSLayout layout;
        GetEXSLayout(bytes_, layout);
        const int64_t firstZone = layout.zonePos;
        if (firstZone <= 0 || firstZone + 84 > size() || (bytes_.data()[firstZone + 3] & 7) != 1)
            return;
        for (int64_t i = 0; i < layout.zoneCount; ++i) {
            const int64_t zone = firstZone + i * layout.zoneLength;
            if (layout.zoneLength <= 0 || zone + 84 > size())
                break;
            if (four(zone + 172) != number)
                continue;
            const std::u16string name = text(zone + 20, 64);
            SamplerObjectPtr entry = NewListingEntry(name, path_);
            entry->typeCode = kExsListingZone;
            entry->part = static_cast<int32_t>(group);
            entry->offset = static_cast<int32_t>(zone);
            entry->reference = DupWStr(name);
            list_.push_back(std::move(entry));
            // The zone is already in the list here, so it appears even when it has no sample or
            // its sample came earlier. The flag is set only after the file was found.
            const int64_t j = four(zone + 176);
            if (j < 0 || j >= static_cast<int64_t>(listed.size()) || listed[static_cast<std::size_t>(j)])
                continue;
            const int64_t sample = FindEXSObject(bytes_, static_cast<int32_t>(j), 3);
            if (sample > 0 && appendSampleOfZone(sample, 112)) {
                listed[static_cast<std::size_t>(j)] = true;
                if (stopped_)
                    return;
            }
        }
    }

    void listZone(int64_t zone)
    {
        const int64_t j = four(zone + 176);
        // The index is checked against the 32-bit limit before the cast, which could otherwise
        // turn a large value into a different sample number.
        if (j < 0 || j > INT32_MAX)
            return;
        const int64_t sample = FindEXSObject(bytes_, static_cast<int32_t>(j), 3);
        if (sample > 0)
            appendSampleOfZone(sample, 96);
    }

    // Held by reference: the request must outlive this object, which ListEXS builds and uses
    // within one expression.
    const ListingCall& call_;
    std::u16string path_;
    ByteArray bytes_;
    bool big_ = false;
    SamplerObjectList list_;
    bool stopped_ = false;
};

} // namespace

SamplerObjectList ListEXS(const ListingCall& call) { return ExsListing(call).run(); }

} // namespace morvex
