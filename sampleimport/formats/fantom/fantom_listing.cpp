/*
 * Lists the contents of a Fantom sound file one level per request: the file's folders, then its
 * programs, then their parts, tones or rhythm waves, and last the samples of a multisample. The
 * request's typeCode selects the level and its offset gives the byte position to start from; each
 * entry returned carries the code and offset for a request one level down. Nothing is kept between
 * calls, so the deeper levels load the file again each time. Positions are checked against the
 * file length before fields are read, and programs without user samples are left out, except
 * performances of the older layout.
 */
#include "sampleimport/formats/fantom/fantom_listing.h"

#include "sampleimport/formats/roland/fantom_files.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <cstdlib>

namespace morvex {
namespace {

// Blocks follow each other without gaps, so these sizes fix where a program's data ends: four tone
// blocks from +250 end at +646, and 88 key blocks from +176 end at +10912.
constexpr int32_t kFantomKeys = 88;
constexpr int32_t kFantomKeyBlock = 122;
constexpr int32_t kFantomToneBlock = 99;
constexpr int32_t kFantomSetPart = 46;
constexpr int32_t kFantomMapKeys = 128;

// A null flag means the caller cannot stop the listing.
bool fantomStop(const uint8_t* stopFlag) { return stopFlag != nullptr && *stopFlag != 0; }

int64_t fantomLength(const ByteArray& file) { return static_cast<int64_t>(file.size()); }

// Whether `count` bytes from `at` lie inside the file.
bool fantomInside(const ByteArray& file, int64_t at, int64_t count)
{
    // Position 0 counts as outside, so an offset that was never set is rejected like one past the
    // end. A range may end exactly at the end of the file.
    return at > 0 && count >= 0 && at + count <= fantomLength(file);
}

uint32_t fantomWord(const ByteArray& file, int64_t at, bool little)
{
    // A word that is not wholly inside the file reads as 0, which the folder listing then takes as
    // no entries or an unusable entry size.
    if (at < 0 || at + 4 > fantomLength(file))
        return 0;
    return static_cast<uint32_t>(little ? GetFourIntel(file, at) : GetFourMotorola(file, at));
}

uint32_t fantomParam(const ByteArray& file, int64_t base, int32_t id)
{
    // Only the base is checked here, not the extent of the field, so callers first establish with
    // fantomInside that the whole block is present.
    if (base <= 0 || base >= fantomLength(file))
        return 0;
    return GetFantomParam(file, static_cast<int32_t>(base), id);
}

std::u16string fantomName(const ByteArray& file, int64_t at, int32_t count)
{
    // Names are packed at seven bits a character: 12 characters take 84 bits, hence 11 bytes, and
    // 16 characters take 14 bytes.
    if (at < 0 || at + (7 * count + 7) / 8 > fantomLength(file))
        return u"";
    return GetFantomName(file, static_cast<int32_t>(at), count);
}

std::u16string fantomDigits(int32_t value, std::size_t width)
{
    std::u16string text = IntToStr(value);
    // Pads but never cuts: with width 3, 7 becomes "007" and 1234 stays "1234".
    if (text.size() < width)
        text.insert(0, width - text.size(), u'0');
    return text;
}

std::u16string fantomSamplesFolder(const std::u16string& soundFile, bool svd4)
{
    // The samples stand in a folder beside the sound file's own folder, so the path climbs two
    // levels. The separator is removed in between because otherwise the second GetFolderPart would
    // not move up. For a file in a/b the result is a/smpl or a/SMPL, without a closing separator.
    return GetFolderPart(RemovePathSeparator(GetFolderPart(soundFile))) + (svd4 ? u"SMPL" : u"smpl");
}

// The display name a user sample file carries, and its size; empty and 0
// for a file that cannot be read.
std::u16string fantomSampleName(const std::u16string& path, int64_t& size)
{
    ByteArray head;
    size = 0;
    // The name starts at byte 56, so a file under 57 bytes has none. The first 512 bytes are
    // enough for it; the size comes from the file's full length, not from the part loaded.
    if (!FileExists(path) || !LoadFile(path, head, 0, 512) || head.size() < 57)
        return u"";
    size = std::max<int64_t>(FileLen(path), 0);
    return GetStringFromByteArray(head, 56, 16);
}

SamplerObjectPtr fantomEntry(const std::u16string& name, const std::u16string& path, int32_t code)
{
    SamplerObjectPtr entry = NewListingEntry(name, path);
    entry->typeCode = code;
    return entry;
}

void fantomProgramFields(CSamplerObject& entry, const std::u16string& soundFile)
{
    // The entry owns its reference string, so the old one is released before the copy of the sound
    // file's path replaces it.
    free(entry.reference);
    entry.reference = DupWStr(soundFile);
    entry.hasContent = 0;
    entry.isContainer = 0;
}

SamplerObjectPtr fantomSampleEntry(const std::u16string& soundFile, int32_t number, bool svd4)
{
    // The entry is made even when the sample file cannot be read; it then has an empty name and
    // size 0. Callers must rule out numbers below 1 themselves.
    const std::u16string path = FantomSamplePath(soundFile, number, svd4);
    int64_t size = 0;
    const std::u16string name = fantomSampleName(path, size);
    SamplerObjectPtr entry = fantomEntry(name, path, GetFileTypeCode(path));
    entry->size = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
    return entry;
}

bool patchUsesUserSamples(const ByteArray& file, int64_t entry)
{
    // One check covers everything up to the end of the fourth tone block, so the reads in the loop
    // need no test of their own.
    if (!fantomInside(file, entry, 250 + 4 * kFantomToneBlock))
        return false;
    for (int32_t t = 0; t < 4; ++t) {
        // The tone switches lie together in the block at +218, nine parameters apart, while the
        // wave group is in the tone's own block. A tone that is switched off does not count,
        // whatever wave it names.
        if (fantomParam(file, entry + 218, 6 + 9 * t) == 0)
            continue;
        const uint32_t group = fantomParam(file, entry + 250 + kFantomToneBlock * t, 72);
        if (group == 2 || group == 3)
            return true;
    }
    return false;
}

bool rhythmUsesUserSamples(const ByteArray& file, int64_t entry)
{
    // The search ends at the first switched-on wave of group 2 or 3. A key block that runs past
    // the end of the file ends it with false, as the later blocks lie further on still.
    for (int32_t k = 0; k < kFantomKeys; ++k) {
        const int64_t key = entry + 176 + int64_t{ kFantomKeyBlock } * k;
        if (!fantomInside(file, key, kFantomKeyBlock))
            return false;
        for (int32_t n = 0; n < 4; ++n) {
            if (fantomParam(file, key, 137 + 19 * n) == 0)
                continue;
            const uint32_t group = fantomParam(file, key, 133 + 19 * n);
            if (group == 2 || group == 3)
                return true;
        }
    }
    return false;
}

// The program kind of a set part: 7 a patch, 6 a rhythm kit, 8 a sample
// set; kept in the low four bits of the part block's byte 8.
uint32_t fantomPartKind(const ByteArray& file, int64_t part) { return GetFantomBits(file, part, 8, 4, 4); }

// The parts of a studio set (16 at +422) or a live set (8 at +210).
void fantomSetParts(int32_t code, int64_t entry, int64_t& first, int32_t& count)
{
    // Any code but 495 gets the studio set layout, so callers must pass 463 or 495 only.
    first = entry + (code == 495 ? 210 : 422);
    count = code == 495 ? 8 : 16;
}

} // namespace

std::u16string FantomSamplePath(const std::u16string& soundFile, int32_t number, bool svd4)
{
    const std::u16string folder = AddPathSeparator(fantomSamplesFolder(soundFile, svd4));
    // Number 7 gives "0007.WAV" in the newer layout and "smpl0007.wav" in the older one.
    return folder + (svd4 ? fantomDigits(number, 4) + u".WAV" : u"smpl" + fantomDigits(number, 4) + u".wav");
}

bool UsesUserSamples(const ByteArray& file, int32_t entry, int32_t code)
{
    if (code == 323 || code == 464)
        return patchUsesUserSamples(file, entry);
    if (code == 324 || code == 465)
        return rhythmUsesUserSamples(file, entry);
    // Code 322 also ends here with false, which is why the folder listing does not ask this
    // question for older performances.
    if (code != 463 && code != 495)
        return false;
    int64_t first = 0;
    int32_t parts = 0;
    fantomSetParts(code, entry, first, parts);
    for (int32_t i = 0; i < parts; ++i) {
        const int64_t part = first + int64_t{ kFantomSetPart } * i;
        if (!fantomInside(file, part, kFantomSetPart))
            return false;
        // A part counts only when it is switched on and parameter 430 is 0. With any other value
        // there, its program is not looked up in this file.
        if (fantomParam(file, part, 474) != 1 || fantomParam(file, part, 430) != 0)
            continue;
        // Program numbers are stored from 1, so a stored 0 becomes -1 and fails the range tests
        // below.
        const int32_t p = static_cast<int32_t>(fantomParam(file, part, 434)) - 1;
        const uint32_t kind = fantomPartKind(file, part);
        if (kind == 7 && p >= 0 && p < GetFantomPatchCount(file) && patchUsesUserSamples(file, GetFantomPatchLoc(file, p)))
            return true;
        if (kind == 6 && p >= 0 && p < GetFantomRhythmCount(file)
            && rhythmUsesUserSamples(file, GetFantomRhythmLoc(file, p)))
            return true;
    }
    return false;
}

void ListSampleSetSamples(const ByteArray& file, int32_t map, bool svd4, const std::u16string& soundFile,
    SamplerObjectList& entries, std::vector<int32_t>& lows, std::vector<int32_t>& highs, const uint8_t* stopFlag)
{
    // A key's record starts with two big-endian 16-bit values in both layouts: a marker that must
    // equal `carrying`, then the sample number. Only the record length and the marker value
    // differ.
    const int64_t record = svd4 ? 8 : 6;
    const int32_t carrying = svd4 ? 2 : 3;
    int32_t runNumber = 0;
    int32_t runStart = -1;
    const auto endRun = [&](int32_t last) {
        // A change to a number below 1 also opens a run, but that run yields no entry when it
        // ends. This keeps keys without a sample out of the key ranges.
        if (runNumber < 1)
            return false;
        SamplerObjectPtr entry = fantomSampleEntry(soundFile, runNumber, svd4);
        entry->offset = runNumber + 1;
        entry->typeCode = 198;
        // The entry and its two key limits are added together, so the same index in the three
        // lists describes one run.
        entries.push_back(std::move(entry));
        lows.push_back(runStart);
        highs.push_back(last);
        // The flag is read after the entry is stored, so a stop request still leaves that last
        // entry complete.
        return fantomStop(stopFlag);
    };
    for (int32_t key = 0; key < kFantomMapKeys; ++key) {
        const int64_t at = int64_t{ map } + record * key;
        if (!fantomInside(file, at, 4))
            return;
        if (GetTwoMotorolaSigned(file, at) != carrying)
            continue;
        const int32_t number = GetTwoMotorolaSigned(file, at + 2);
        // Until the first number of 1 or more there is no run, and `runStart` stays -1.
        if (runStart < 0) {
            if (number >= 1) {
                runStart = key;
                runNumber = number;
            }
            continue;
        }
        // With sample 5 on keys 36 to 47 and sample 6 from key 48, key 48 closes the run 36..47
        // and opens the next one at 48.
        if (number != runNumber) {
            if (endRun(key - 1))
                return;
            runStart = key;
            runNumber = number;
        } else if (key == kFantomMapKeys - 1) {
            // The last key closes its run one key early.
            endRun(key - 1);
            return;
        }
    }
}

SamplerObjectList SubDirs_Fantom(const CSamplerObject& request, const uint8_t* stopFlag)
{
    SamplerObjectList list;
    const std::u16string path = request.path != nullptr ? std::u16string(request.path) : std::u16string();
    const std::u16string requestName = request.name != nullptr ? std::u16string(request.name) : std::u16string();
    const int32_t code = request.typeCode;
    // The flag is read once, on entry, and `append` uses this value throughout; a flag raised
    // later is noticed only by ListSampleSetSamples, which reads it itself. When `append` returns
    // true the loops end.
    const bool stop = fantomStop(stopFlag);
    const auto append = [&](SamplerObjectPtr entry) { return AppendListingEntry(list, std::move(entry), stop); };

    if (code == 237 || code == 305 || code == 457) {
        // The folder positions all lie in the first 76 bytes, so the top level does not load the
        // whole file.
        ByteArray head;
        if (!LoadFile(path, head, 0, 512))
            return list;
        const bool svd4 = GetFileNamePart(path) == u"fangsnd.svd" || code == 457;
        struct Folder {
            const char16_t* name;
            int32_t code;
            int64_t position;
        };
        // `position` is where the file header holds the start of the folder's chunk. Samples have
        // -1, since they are files on disk and not a chunk.
        const std::vector<Folder> folders = svd4
            ? std::vector<Folder> { { u"Studio Sets", 458, 40 }, { u"Live Sets", 494, 24 }, { u"Patches", 459, 56 },
                  { u"Rhythm Kits", 460, 72 }, { u"Samples", 462, -1 } }
            : std::vector<Folder> { { u"Performances", 318, 24 }, { u"Patches", 319, 40 }, { u"Rhythm Kits", 320, 56 },
                  { u"Samples", 321, -1 } };
        for (const Folder& f : folders) {
            // The Samples entry gets the sample folder as its path, so the request for it scans
            // that folder; the other entries keep the sound file's path.
            SamplerObjectPtr entry
                = fantomEntry(f.name, f.position < 0 ? fantomSamplesFolder(path, svd4) : path, f.code);
            if (f.position >= 0)
                entry->offset = static_cast<int32_t>(fantomWord(head, f.position, svd4));
            if (append(std::move(entry)))
                break;
        }
        return list;
    }

    if (code == 321 || code == 462) {
        std::vector<std::u16string> files;
        ScanFolder(path, { u".wav" }, files, 0);
        for (const std::u16string& file : files) {
            int64_t size = 0;
            SamplerObjectPtr entry = fantomEntry(fantomSampleName(file, size), file, 198);
            // The four characters before the extension are the sample number in both naming
            // styles: "smpl0007.wav" and "0007.WAV" both give 7. A path under eight characters or
            // a stem without leading digits gives 0.
            const std::u16string stem = file.size() >= 8 ? file.substr(file.size() - 8, 4) : u"";
            entry->offset = std::atoi(std::string(stem.begin(), stem.end()).c_str());
            entry->size = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
            entry->hasContent = 0;
            entry->isContainer = 0;
            if (append(std::move(entry)))
                break;
        }
        return list;
    }

    ByteArray file;
    if (!LoadFile(path, file))
        return list;

    // `child` is the code given to the entries, and `nameAt` is the name's distance from the start
    // of an entry. Patches and rhythm kits of the newer layout keep the name behind their tone or
    // key blocks, the others at the very start. An entry whose name equals `initial` is taken as
    // an unused slot.
    struct ChunkFolder {
        int32_t code;
        int32_t child;
        const char16_t* initial;
        int64_t nameAt;
        int32_t nameLength;
    };
    static const ChunkFolder kChunkFolders[] = {
        { 318, 322, u"INIT PERFORM", 0, 12 }, { 319, 323, u"INIT PATCH", 0, 12 }, { 320, 324, u"INIT RHYTHM", 0, 12 },
        { 458, 463, u"INIT STUDIO SET", 0, 16 }, { 459, 464, u"INITIAL PATCH", 670, 16 },
        { 460, 465, u"INITIAL RHYTHM", 10936, 16 }, { 494, 495, u"INIT LIVE SET", 0, 16 },
    };
    for (const ChunkFolder& folder : kChunkFolders) {
        if (folder.code != code)
            continue;
        // Folders of the newer layout keep their numbers little-endian.
        const bool little = code >= 458;
        const int64_t chunk = request.offset;
        // A chunk starts with a 16-byte header that holds the entry count at +0 and the entry size
        // at +4; the entries follow it.
        const int64_t count = fantomWord(file, chunk, little);
        const int64_t size = fantomWord(file, chunk + 4, little);
        // A size of 0 must be refused here because the next step divides by it.
        if (chunk <= 0 || size <= 0 || !fantomInside(file, chunk, 16))
            return list;
        // The stored count is limited to the entries that fit whole: with 1000 bytes left and a
        // size of 300, at most 3 are read.
        const int64_t fit = (fantomLength(file) - chunk - 16) / size;
        for (int64_t k = 0; k < std::min(count, fit); ++k) {
            const int64_t entryAt = chunk + 16 + k * size;
            const std::u16string name = fantomName(file, entryAt + folder.nameAt, folder.nameLength);
            if (name == folder.initial)
                continue;
            // Older performances are listed unchecked, because UsesUserSamples answers false for
            // their code and would hide them all.
            if (code != 318 && !UsesUserSamples(file, static_cast<int32_t>(entryAt), folder.child))
                continue;
            SamplerObjectPtr entry
                = fantomEntry(fantomDigits(static_cast<int32_t>(k + 1), 3) + u":" + name, path, folder.child);
            // The volume field holds the slot counted from 0, while the name shows it from 1: slot
            // 4 is listed as "005:" and its name. Skipped slots still count, so the numbers match
            // the positions in the file.
            entry->volume = static_cast<int32_t>(k);
            entry->offset = static_cast<int32_t>(entryAt);
            fantomProgramFields(*entry, path);
            if (append(std::move(entry)))
                break;
        }
        return list;
    }

    const int64_t entryAt = request.offset;
    if (code == 322) {
        for (int32_t i = 0; i < 16; ++i) {
            // A part is described in two tables: 16 records of 36 bytes from +398, which end at
            // +974, and 16 records of 11 bytes starting right there. Checking the second record
            // therefore covers the first as well.
            const int64_t first = entryAt + 398 + 36 * i;
            const int64_t second = entryAt + 974 + 11 * i;
            if (!fantomInside(file, second, 11))
                break;
            // The part switch admits a part (the flag field beside it holds
            // no bits).
            if (fantomParam(file, second, 420) != 1)
                continue;
            const int32_t p = static_cast<int32_t>(fantomParam(file, first, 380)) - 1;
            // A part whose number does not name a patch of this file is passed over.
            if (p < 0 || p >= GetFantomPatchCount(file))
                continue;
            const int32_t patch = GetFantomPatchLoc(file, p);
            SamplerObjectPtr entry
                = fantomEntry(fantomDigits(p + 1, 3) + u":" + fantomName(file, patch, 12), path, 323);
            entry->part = static_cast<int32_t>(fantomParam(file, first, 377));
            entry->volume = p;
            entry->offset = patch;
            fantomProgramFields(*entry, path);
            if (append(std::move(entry)))
                break;
        }
        return list;
    }

    if (code == 463 || code == 495) {
        int64_t first = 0;
        int32_t parts = 0;
        fantomSetParts(code, entryAt, first, parts);
        for (int32_t i = 0; i < parts; ++i) {
            const int64_t part = first + int64_t{ kFantomSetPart } * i;
            if (!fantomInside(file, part, kFantomSetPart))
                break;
            if (fantomParam(file, part, 474) != 1)
                continue;
            const uint32_t kind = fantomPartKind(file, part);
            const int32_t p = static_cast<int32_t>(fantomParam(file, part, 434)) - 1;
            SamplerObjectPtr entry;
            // Such a part is listed by kind and number alone, for instance "Patch 0005" for p = 4.
            // Its offset then holds the program index, not a byte position, and code 469 marks the
            // difference.
            if (fantomParam(file, part, 430) != 0) {
                const char16_t* prefix = kind == 7 ? u"Patch " : kind == 6 ? u"RhythmKit " : kind == 8 ? u"SampleSet " : u"";
                entry = fantomEntry(prefix + fantomDigits(p + 1, 4), path, 469);
                // The index is tested against the count of its own kind before a location is
                // requested, since patches and rhythm kits are numbered separately.
                entry->offset = p;
            } else if ((kind == 7 && p >= 0 && p < GetFantomPatchCount(file))
                || (kind == 6 && p >= 0 && p < GetFantomRhythmCount(file))) {
                const int32_t program = kind == 7 ? GetFantomPatchLoc(file, p) : GetFantomRhythmLoc(file, p);
                entry = fantomEntry(
                    fantomDigits(p + 1, 3) + u":" + fantomName(file, program, 16), path, kind == 7 ? 464 : 465);
                entry->volume = p;
                entry->offset = program;
            } else {
                // A part of another kind (or naming no program) is listed
                // without a program to convert.
                entry = fantomEntry(fantomDigits(p + 1, 3) + u":" + fantomName(file, 0, 16), path, 0);
                entry->volume = p;
            }
            entry->part = static_cast<int32_t>(fantomParam(file, part, 431));
            fantomProgramFields(*entry, path);
            if (append(std::move(entry)))
                break;
        }
        return list;
    }

    if (code == 323 || code == 464) {
        if (!fantomInside(file, entryAt, 250 + 4 * kFantomToneBlock))
            return list;
        for (int32_t t = 0; t < 4; ++t) {
            if (fantomParam(file, entryAt + 218, 6 + 9 * t) == 0)
                continue;
            const int64_t tone = entryAt + 250 + int64_t{ kFantomToneBlock } * t;
            const uint32_t group = fantomParam(file, tone, 72);
            const int32_t wave = static_cast<int32_t>(fantomParam(file, tone, 74));
            SamplerObjectPtr entry;
            // Group 3 names a multisample, numbered from 1, which can be opened one level further.
            // A number outside the file's multisamples drops the tone.
            if (group == 3) {
                if (wave < 1 || wave > GetFantomMultisampleCount(file))
                    continue;
                const int32_t set = GetFantomMultisampleLoc(file, wave - 1);
                entry = fantomEntry(
                    fantomDigits(wave, 3) + u":" + fantomName(file, set, 12), path, code == 464 ? 466 : 325);
                entry->volume = wave - 1;
                // The key map follows the 12-character name, which takes 11 bytes when packed.
                // This position is what ListSampleSetSamples later receives as `map`.
                entry->offset = set + 11;
            } else {
                // For other groups there is no multisample to open, so the entry takes the
                // request's name. Its offset is the wave number and its volume the position of the
                // tone switch block.
                entry = fantomEntry(requestName, path, 469);
                entry->volume = static_cast<int32_t>(entryAt + 218);
                entry->offset = wave;
            }
            // Here `part` is the byte position of the tone block and `size` the tone's index from
            // 0 to 3, not a length.
            entry->part = static_cast<int32_t>(tone);
            entry->size = t;
            if (append(std::move(entry)))
                break;
        }
        return list;
    }

    if (code == 324 || code == 465) {
        const bool newer = code == 465;
        const int64_t record = newer ? 8 : 6;
        for (int32_t k = 0; k < kFantomKeys; ++k) {
            const int64_t key = entryAt + 176 + int64_t{ kFantomKeyBlock } * k;
            if (!fantomInside(file, key, kFantomKeyBlock))
                return list;
            for (int32_t n = 0; n < 4; ++n) {
                if (fantomParam(file, key, 137 + 19 * n) == 0)
                    continue;
                const uint32_t group = fantomParam(file, key, 133 + 19 * n);
                const int32_t wave = static_cast<int32_t>(fantomParam(file, key, 135 + 19 * n));
                SamplerObjectPtr entry;
                // In group 2 the wave number is the sample number itself. In group 3 it names a
                // multisample, and the sample number is read from that multisample's map.
                if (group == 2 || group == 3) {
                    int32_t number = wave;
                    if (group == 3) {
                        // The sum is made in 64 bits so that small parameter values give a
                        // negative index, which the test below rejects, instead of wrapping round.
                        // Values of 64 and 64 give index 60.
                        const int64_t index = static_cast<int64_t>(fantomParam(file, key, 138 + 19 * n))
                            + fantomParam(file, key, 232) - 68;
                        // The 13 bytes are the packed name (11) and the marker (2) ahead of the
                        // sample number in a record. For index 60 in the newer layout, the number
                        // is at 13 + 8 * 60 = 493 bytes into the multisample. The position is used
                        // only if the tests that follow all hold.
                        const int64_t at = int64_t{ GetFantomMultisampleLoc(file, 0) }
                            + int64_t{ wave - 1 } * GetFantomMultisampleSize(file) + 13 + record * index;
                        number = wave >= 1 && wave <= GetFantomMultisampleCount(file) && index >= 0 && index < kFantomMapKeys && fantomInside(file, at, 2)
                            ? GetTwoMotorolaSigned(file, at)
                            : 0;
                    }
                    // A wave that leads to no sample gets no entry, and the key's other waves are
                    // still tried.
                    if (number <= 0)
                        continue;
                    entry = fantomSampleEntry(path, number, newer);
                } else {
                    entry = fantomEntry(requestName, path, 469);
                    entry->offset = wave;
                }
                // `part` is the byte position of the key block and `volume` the wave's index
                // within it; together they lead back to the wave's parameters.
                entry->part = static_cast<int32_t>(key);
                entry->volume = n;
                // Returning here leaves both loops at once, which a break would not.
                if (append(std::move(entry)))
                    return list;
            }
        }
        return list;
    }

    if (code == 325 || code == 466) {
        std::vector<int32_t> lows;
        std::vector<int32_t> highs;
        // The key ranges are collected because the function requires them, but a listing uses only
        // the entries.
        ListSampleSetSamples(file, request.offset, code == 466, path, list, lows, highs, stopFlag);
    }
    return list;
}

SamplerObjectList ListFantom(const ListingCall& call)
{
    // The flag does not change during the call: when `stopAfterFirst` is set, it is already raised
    // on entry and the listing ends with the first entry added.
    const uint8_t stop = call.stopAfterFirst ? 1 : 0;
    return SubDirs_Fantom(call.request, &stop);
}

} // namespace morvex
