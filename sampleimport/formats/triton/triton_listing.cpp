/*
 * Lists one level of a Korg Triton source: SubDirs_Triton picks a tlList function by the request's
 * type code, and that function finds the records or files of its level and appends one entry for
 * each that passes its tests. The entries link the levels: the offset that tlListPcg stores is
 * where tlListBank looks for its bank, and tlListBank's offset and size are what tlListProgram
 * loads. Programs reach their samples through the KSC beside the PCG, whose line order numbers the
 * multisamples. A true result of AppendListingEntry ends the listing at once.
 */
#include "sampleimport/formats/triton/triton_listing.h"

#include "sampleimport/samples/sample_lookup.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/text_lists.h"

#include <algorithm>

namespace morvex {

namespace {

constexpr int64_t kTlReferenceKsfBelow = 512;
constexpr int64_t kTlKsfHead = 32;
constexpr int64_t kTlKmpHead = 24;

uint8_t tlByte(const ByteArray& bytes, int64_t at)
{
    return at >= 0 && at < static_cast<int64_t>(bytes.size()) ? bytes[static_cast<uint64_t>(at)] : 0;
}

// The cast to uint32_t comes before the widening, so a size with its top bit set stays positive
// (0xFFFFFFFF gives 4294967295, not -1) and a walk by chunk sizes cannot step backwards.
int64_t tlWord(const ByteArray& bytes, int64_t at)
{
    return static_cast<uint32_t>(GetFourMotorola(bytes, at));
}

// tlListPcg relies on a position past the data not giving a matching tag; that is what ends its
// walk at the end of the file.
std::u16string tlTag(const ByteArray& bytes, int64_t at)
{
    return GetStringFromByteArray(bytes, at, 4);
}

// The bytes [at, at + count) of `bytes`, cut to what they hold.
ByteArray tlSlice(const ByteArray& bytes, int64_t at, int64_t count)
{
    ByteArray slice;
    const auto size = static_cast<int64_t>(bytes.size());
    if (at < 0 || at >= size || count <= 0)
        return slice;
    const int64_t n = std::min(count, size - at);
    slice.Allocate(static_cast<uint64_t>(n));
    slice.CopyMem(0, bytes, static_cast<uint64_t>(at), static_cast<uint64_t>(n));
    return slice;
}

// The program records of the bank chunk at `position`: each lies whole
// inside the chunk and the data, however far the stated count reaches.
std::vector<int64_t> tlBankRecords(const ByteArray& pcg, int64_t position, int64_t& recordSize)
{
    std::vector<int64_t> records;
    recordSize = tlWord(pcg, position + 12);
    const int64_t count = tlWord(pcg, position + 8);
    const int64_t end = std::min<int64_t>(position + 8 + tlWord(pcg, position + 4), static_cast<int64_t>(pcg.size()));
    // A record size of 0 would keep `at` in place and give the same position up to `count` times.
    if (position < 0 || recordSize <= 0)
        return records;
    // Example: position 100, payload size 1000 and record size 300 give an end of 1108 and records
    // at 120, 420 and 720; the one at 1020 would reach 1320 and is dropped, even if `count` says
    // 128.
    for (int64_t i = 0, at = position + 20; i < count && at + recordSize <= end; ++i, at += recordSize)
        records.push_back(at);
    return records;
}

// The display name of a KSF: its stored 16-character name, or `fallback`
// when it holds none.
std::u16string tlKsfName(const std::u16string& ksf, const std::u16string& fallback)
{
    // Stays empty when the file is missing or a folder, so the name comes out empty and `fallback`
    // is used.
    ByteArray head;
    if (FileExists(ksf) && !IsFolder(ksf))
        LoadFile(ksf, head, 0, kTlKsfHead);
    const std::u16string name = GetStringFromByteArray(head, 8, 16);
    return name.empty() ? fallback : name;
}

std::u16string tlKmpName(const std::u16string& kmp)
{
    ByteArray head;
    LoadFile(kmp, head, 0, kTlKmpHead);
    const std::u16string name = GetStringFromByteArray(head, 8, 16);
    return name.empty() ? StripExtension(GetFileNamePart(kmp)) : name;
}

bool tlIsFile(const std::u16string& path) { return !path.empty() && FileExists(path) && !IsFolder(path); }

std::u16string tlKscOf(const std::u16string& path) { return StripExtension(path) + u".ksc"; }

// One keymap record of a KMP.
struct TlKeymap {
    // Counts skipped records too, so it still gives the record's place in the KMP.
    int32_t index = 0;
    int64_t position = 0;
    std::u16string name;
    std::u16string ksf;
};

// The records of a KMP that name a sample, within the data.
std::vector<TlKeymap> tlKeymaps(const std::u16string& kmpPath, const ByteArray& kmp)
{
    std::vector<TlKeymap> maps;
    const int64_t rlp1 = FindTagInRange(kmp, u"RLP1", 0, true);
    if (rlp1 < 1)
        return maps;
    const int32_t count = tlByte(kmp, 24);
    for (int32_t i = 0; i < count; ++i) {
        // With RLP1 at 32, record 2 starts at 32 + 8 + 36 = 76.
        const int64_t at = rlp1 + 8 + kTritonKeymapRecord * i;
        if (at + kTritonKeymapRecord > static_cast<int64_t>(kmp.size()))
            break;
        TlKeymap map;
        map.index = i;
        map.position = at;
        map.name = GetStringFromByteArray(kmp, at + 6, 12);
        if (map.name == u"SKIPPEDSAMPL")
            continue;
        // Checks the name only, not whether the file exists, because tlListKmp lists missing
        // samples as well.
        map.ksf = TritonMemberPath(kmpPath, map.name);
        if (map.ksf.empty())
            continue;
        maps.push_back(std::move(map));
    }
    return maps;
}

SamplerObjectPtr tlEntry(const std::u16string& name, const std::u16string& path, int32_t code, bool container)
{
    SamplerObjectPtr entry = NewListingEntry(name, path);
    entry->typeCode = code;
    entry->hasContent = container ? 1 : 0;
    entry->isContainer = container ? 1 : 0;
    return entry;
}

int32_t tlInt(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

void tlListPcg(const std::u16string& path, SamplerObjectList& list, bool stop)
{
    ByteArray pcg;
    LoadFile(path, pcg);
    const int64_t prg = FindTagInRange(pcg, u"PRG1", 24, true);
    if (prg < 1)
        return;
    // Each step is at least 8 bytes, even for a stated size of 0, so the walk moves on until it
    // meets a tag other than PBK1 or the end of the data.
    for (int64_t at = prg + 8; tlTag(pcg, at) == u"PBK1"; at += 8 + tlWord(pcg, at + 4)) {
        if (!BankUsesRAMMultisample(pcg, at))
            continue;
        const auto letter = static_cast<char16_t>(65 + tlWord(pcg, at + 16));
        SamplerObjectPtr entry = tlEntry(u"Program Bank " + std::u16string(1, letter), path, kTritonBankType, true);
        entry->offset = tlInt(at);
        if (AppendListingEntry(list, std::move(entry), stop))
            return;
    }
}

void tlListBank(const CSamplerObject& request, const std::u16string& path, SamplerObjectList& list, bool stop)
{
    const std::u16string ksc = tlKscOf(path);
    if (!tlIsFile(ksc))
        return;
    ByteArray pcg;
    LoadFile(path, pcg);
    StringVector lines;
    // The limit is the number of .kmp lines, not the fixed 1024 of the bank test in tlListPcg. A
    // bank can therefore be listed and yet give no programs: with 10 KMPs, a program using only
    // multisample 12 passes there and fails here.
    const int32_t limit = ReadKSCList(ksc, lines);
    int64_t size = 0;
    for (const int64_t at : tlBankRecords(pcg, request.offset, size)) {
        const ByteArray record = tlSlice(pcg, at, size);
        const std::u16string name = GetStringFromByteArray(record, 0, 16);
        if (name.empty() || LeftStr(name, 5) == u"Initl" || !ProgramUsesRAMMultisample(record, 0, size, limit))
            continue;
        SamplerObjectPtr entry = tlEntry(name, path, kTritonProgramType, false);
        entry->offset = tlInt(at);
        entry->size = tlInt(size);
        entry->reference = DupWStr(path);
        if (AppendListingEntry(list, std::move(entry), stop))
            return;
    }
}

void tlListProgram(const CSamplerObject& request, const std::u16string& path, SamplerObjectList& list, bool stop)
{
    const std::u16string ksc = tlKscOf(path);
    if (!tlIsFile(ksc))
        return;
    StringVector lines;
    const int32_t limit = ReadKSCList(ksc, lines);
    // A record stated past the end of the file is no record of it.
    if (request.offset < 0 || request.size <= 0 || int64_t { request.offset } + request.size > FileLen(path))
        return;
    ByteArray record;
    LoadFile(path, record, request.offset, request.size);
    for (const TritonSlot& slot : TritonSlotsInUse(record)) {
        if (slot.bank == 0 || slot.number >= limit || slot.number >= static_cast<int32_t>(lines.size()))
            continue;
        // The number indexes the kept KSC lines directly, so 2 is the third one. The PCG path
        // serves in place of the KSC path because both lose their extension and then name the same
        // folder.
        const std::u16string kmpPath = TritonMemberPath(path, lines[static_cast<std::size_t>(slot.number)]);
        if (!tlIsFile(kmpPath))
            continue;
        ByteArray kmp;
        LoadFile(kmpPath, kmp);
        for (const TlKeymap& map : tlKeymaps(kmpPath, kmp)) {
            // Names beginning with MS give way to the name stored inside the KSF; if that is empty
            // or the file is missing, the record's name stays.
            const std::u16string name = LeftStr(map.name, 2) == u"MS" ? tlKsfName(map.ksf, map.name) : map.name;
            SamplerObjectPtr entry = tlEntry(name, map.ksf, kTritonKsfType, true);
            if (AppendListingEntry(list, std::move(entry), stop))
                return;
        }
    }
}

void tlListKmp(const std::u16string& path, SamplerObjectList& list, bool stop)
{
    ByteArray kmp;
    LoadFile(path, kmp);
    const bool fromPcg = GetExtension(path, true) == u".pcg";
    for (const TlKeymap& map : tlKeymaps(path, kmp)) {
        std::u16string name = StripExtension(map.name);
        SamplerObjectPtr entry = tlEntry(name, map.ksf, kTritonKsfType, false);
        const bool exists = tlIsFile(map.ksf);
        if (!exists || FileLen(map.ksf) < kTlReferenceKsfBelow) {
            // A short KSF names the one that holds its data; a missing one
            // is taken as a reference that cannot be read.
            ByteArray link;
            if (exists)
                LoadFile(map.ksf, link);
            const int64_t smf = FindTagInRange(link, u"SMF1", 0, true);
            entry->part = 0;
            if (smf >= 1) {
                const std::u16string target = GetStringFromByteArray(link, smf + 8, 12);
                std::u16string resolved;
                // The KSF's own folder is tried first, GetKSFCopyFile only when the target is not
                // there. The plain-name test comes before the path is joined, so a target with a
                // separator or a drive colon is not looked up at all.
                if (IsPlainFileName(target) && tlIsFile(GetFolderPart(map.ksf) + target))
                    resolved = GetFolderPart(map.ksf) + target;
                else if (IsPlainFileName(target))
                    resolved = GetKSFCopyFile(target, fromPcg ? map.ksf : RemovePathSeparator(GetFolderPart(path)));
                if (!resolved.empty())
                    entry->reference = DupWStr(resolved);
                // Set even when the target was not found; the entry is then marked as a link, but
                // no reference is stored here.
                entry->part = 1;
            }
        } else {
            if (LeftStr(map.name, 2) == u"MS") {
                name = tlKsfName(map.ksf, name);
                SetItemNameAndPath(*entry, name, map.ksf);
            }
            entry->part = 0;
            // The meaning of `reference` depends on `part`: here, with part 0, it is the display
            // name; with part 1 it is the path of the KSF that holds the data.
            entry->reference = DupWStr(name);
        }
        entry->volume = map.index;
        entry->offset = tlInt(map.position);
        if (AppendListingEntry(list, std::move(entry), stop))
            return;
    }
}

void tlListKmpFiles(const StringVector& kmps, SamplerObjectList& list, bool stop)
{
    for (const std::u16string& kmp : kmps) {
        if (!tlIsFile(kmp))
            continue;
        if (AppendListingEntry(list, tlEntry(tlKmpName(kmp), kmp, kTritonKmpType, false), stop))
            return;
    }
}

void tlListKsc(const std::u16string& path, SamplerObjectList& list, bool stop)
{
    StringVector lines;
    ReadKSCList(path, lines);
    StringVector kmps;
    for (const std::u16string& line : lines) {
        const std::u16string kmp = TritonMemberPath(path, line);
        if (!kmp.empty())
            kmps.push_back(kmp);
    }
    tlListKmpFiles(kmps, list, stop);
}

void tlListItemBank(const CSamplerObject& request, const std::u16string& path, SamplerObjectList& list, bool stop)
{
    ByteArray bytes;
    LoadFile(path, bytes);
    int64_t size = 0;
    for (const int64_t at : tlBankRecords(bytes, request.offset, size)) {
        // The cut to the record size keeps a record shorter than 12 bytes from taking the start of
        // the next one into its name.
        const std::u16string name = GetStringFromByteArray(tlSlice(bytes, at, std::min<int64_t>(size, 12)), 0, 12);
        if (LeftStr(name, 7) == u"Initial")
            continue;
        SamplerObjectPtr entry = tlEntry(name, path, kTritonItemType, false);
        entry->offset = tlInt(at);
        entry->reference = DupWStr(path);
        if (AppendListingEntry(list, std::move(entry), stop))
            return;
    }
}

} // namespace

std::u16string TritonMemberPath(const std::u16string& owner, const std::u16string& name)
{
    if (!IsPlainFileName(name))
        return {};
    // An owner dir/A.kmp and the name S1.ksf give dir/A/S1.ksf.
    return AddPathSeparator(StripExtension(owner)) + name;
}

int32_t ReadKSCList(const std::u16string& path, StringVector& lines)
{
    lines.clear();
    const std::u16string text = LoadTextFile(path);
    if (text.empty())
        return 0;
    SplitStr(text, u"\r\n", lines);
    // Runs from the back so that an erase moves only lines already tested. The order has to
    // survive, because a line's place is its multisample number.
    for (auto i = static_cast<int64_t>(lines.size()) - 1; i >= 0; --i) {
        const std::u16string& line = lines[static_cast<std::size_t>(i)];
        if (line.empty() || line.front() == u'#')
            lines.erase(lines.begin() + i);
    }
    // Can be less than lines.size(): a line with another extension is not counted but stays in the
    // list and keeps its number.
    return static_cast<int32_t>(std::count_if(lines.begin(), lines.end(), [](const std::u16string& line) {
        return GetExtension(line, true) == u".kmp";
    }));
}

// An empty record still gives one slot, number 0 in bank 0, which the callers here discard because
// of its bank.
std::vector<TritonSlot> TritonSlotsInUse(const ByteArray& record)
{
    std::vector<TritonSlot> slots;
    const int oscillators = (tlByte(record, kTritonModeByte) & 1) != 0 ? 2 : 1;
    for (int o = 0; o < oscillators; ++o) {
        const int64_t block = o == 0 ? kTritonOscillator1 : kTritonOscillator2;
        const int used = std::clamp<int>(tlByte(record, block + 9), 1, 2);
        for (int s = 0; s < used; ++s) {
            TritonSlot slot;
            // The mask clears bits 12 and 13, so 0x2005 becomes 5; bits 14 and 15 stay, so 0x8005
            // remains 32773 and fails a limit of 1024.
            slot.number = GetTwoMotorola(record, block + 4 * s) & 0xCFFF;
            slot.bank = tlByte(record, block + 4 * s + 2);
            slots.push_back(slot);
        }
    }
    return slots;
}

bool ProgramUsesRAMMultisample(const ByteArray& pcg, int64_t position, int64_t recordSize, int32_t limit)
{
    // The slice confines the reads to this record, so fields beyond its size read as 0 and not as
    // bytes of the next program.
    for (const TritonSlot& slot : TritonSlotsInUse(tlSlice(pcg, position, recordSize)))
        if (slot.bank != 0 && slot.number < limit)
            return true;
    return false;
}

bool BankUsesRAMMultisample(const ByteArray& pcg, int64_t position)
{
    int64_t size = 0;
    for (const int64_t at : tlBankRecords(pcg, position, size))
        if (ProgramUsesRAMMultisample(pcg, at, size, kTritonRamLimit))
            return true;
    return false;
}

SamplerObjectList SubDirs_Triton(const CSamplerObject& request, const uint8_t* stopFlag)
{
    SamplerObjectList list;
    // Read once, before anything is loaded: changing the flag during the call has no effect on the
    // listing.
    const bool stop = stopFlag != nullptr && *stopFlag != 0;
    const std::u16string path = WCharToStr(request.path);
    if (path.empty())
        return list;
    switch (request.typeCode) {
    case kTritonPcgType: tlListPcg(path, list, stop); break;
    case kTritonBankType: tlListBank(request, path, list, stop); break;
    case kTritonProgramType:
    case kTritonProgramAltType: tlListProgram(request, path, list, stop); break;
    case kTritonKmpType: tlListKmp(path, list, stop); break;
    case kTritonKscType: tlListKsc(path, list, stop); break;
    case kTritonFolderType: {
        StringVector kmps;
        ScanFolder(path, { u".kmp" }, kmps, 0);
        tlListKmpFiles(kmps, list, stop);
        break;
    }
    case kTritonItemBankType: tlListItemBank(request, path, list, stop); break;
    default: break;
    }
    return list;
}

SamplerObjectList ListTriton(const ListingCall& call)
{
    const uint8_t stop = call.stopAfterFirst ? 1 : 0;
    return SubDirs_Triton(call.request, &stop);
}

} // namespace morvex
