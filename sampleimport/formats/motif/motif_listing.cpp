/*
 * Lists what lies one level below a request in a synthesizer voice file, by walking the file's
 * tables and making an entry for what can be opened or converted there. A MotifLister is built for
 * one request: run() loads the bytes the request's code calls for, then passes control to one
 * walker for that code. The walkers put absolute positions and indexes into an entry's locator
 * words, and a later request made from that entry is resolved from those words alone. So the words
 * written by one walker and read by the next level's walker have to change together. Byte reads go
 * through bounded helpers that answer 0 outside the data.
 */
#include "sampleimport/formats/motif/motif_listing.h"

#include "sampleimport/formats/motif/motif_blocks.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/note_names.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/text_lists.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <vector>

namespace morvex {

namespace {

constexpr const char* kMotifListingSource = "Import_Motif";
// The wave file's directory starts here, with 16 bytes per waveform; waveform 3 has its record at
// 512 + 48 = 560. The first two words of a record are the position of the first key-bank header
// and the number of headers.
constexpr int64_t kWaveDirectory = 512;
// Length of the header in front of each sample in the wave file; the next header follows the
// sample data, which are padded to a multiple of 16.
constexpr int64_t kKeyBankHeader = 80;
constexpr int64_t kXRecord = 68;
// Elements start this far into an X-family voice and lie kXStride apart. Drum voices use the same
// layout with one element per key.
constexpr int64_t kXElements = 417;
constexpr int64_t kXStride = 144;
constexpr int32_t kDrumKeys = 73;
constexpr int64_t kDrumKeyFirst = 213;
constexpr int64_t kDrumKeyStride = 50;

// Signed, so that comparisons with positions that may have gone negative stay correct.
int64_t mlSize(const ByteArray& b) { return static_cast<int64_t>(b.size()); }

int32_t mlByte(const ByteArray& b, int64_t at)
{
    // The 0 for an outside position also reads as "switched off" in the element tests, so a
    // truncated voice shows fewer elements and does not fail.
    return at >= 0 && at < mlSize(b) ? b[static_cast<uint64_t>(at)] : 0;
}

// Unsigned big-endian word; 0 outside the bytes.
int64_t mlFour(const ByteArray& b, int64_t at)
{
    if (at < 0 || at + 4 > mlSize(b))
        return 0;
    // Going through uint32_t makes a word with its top bit set widen to a large positive number,
    // never a negative one. Callers rely on this when they add lengths to positions.
    return static_cast<uint32_t>(GetFourMotorola(b, at));
}

// Little-endian counterpart of mlFour with the same bounds; the key-bank count of an X-family
// waveform object is read with it.
int64_t mlFourLE(const ByteArray& b, int64_t at)
{
    if (at < 0 || at + 4 > mlSize(b))
        return 0;
    return static_cast<uint32_t>(GetFourIntel(b, at));
}

// Saturates where a plain cast would wrap: 3000000000 becomes 2147483647.
int32_t mlClamp(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// `part` words carry an element or key number in their low 7 bits beside a
// voice position; the position's high bits may not fit and are dropped.
int32_t mlIdent(int64_t position, int32_t number)
{
    // Position 1000 and number 5 give 128005. The product is formed in 64 bits and cut through
    // unsigned, so even when high bits are lost the low 7 still hold the number.
    return static_cast<int32_t>(static_cast<uint32_t>(position * 128 + number));
}

// Pads with leading zeros and never shortens: 7 at width 3 gives "007", 1234 at width 3 stays
// "1234".
std::u16string mlDigits(int64_t value, size_t width)
{
    std::u16string text = IntToStr(mlClamp(value));
    while (text.size() < width)
        text.insert(text.begin(), u'0');
    return text;
}

std::u16string mlText(const char16_t* t) { return t ? std::u16string(t) : std::u16string(); }

// "USR1(A01)": bank, the letter of the slot's group of 16 and its number.
std::u16string mlSlotText(const std::u16string& prefix, int64_t slot)
{
    // The second modulo brings a negative slot back into 0..127. Slot 37 gives letter 37 / 16 = 2,
    // "C", and number 37 % 16 + 1 = 6, so "(C06)". The bank itself is not derived here; the caller
    // puts it into the prefix.
    const int64_t inBank = ((slot % 128) + 128) % 128;
    return prefix + u"(" + std::u16string(1, static_cast<char16_t>(u'A' + inBank / 16)) + mlDigits(inBank % 16 + 1, 2)
        + u")";
}

std::u16string mlKeyBankText(int64_t number, int32_t low, int32_t high, int32_t lowVelocity, int32_t highVelocity)
{
    // A lowest velocity of 1 is shown as 0, so a full range reads "0-127".
    if (lowVelocity == 1)
        lowVelocity = 0;
    return u"Sample " + mlDigits(number, 3) + u"; " + KeyRange(low) + u"-" + KeyRange(high) + u" "
        + IntToStr(lowVelocity) + u"-" + IntToStr(highVelocity);
}

// Whether one of the 48 catalogue entries at 128 .. 504 holds the tag.
bool mlHasFixedTag(const ByteArray& image, const std::u16string& tag)
{
    for (int64_t p = 128; p + 8 <= std::min<int64_t>(512, mlSize(image)); p += 8)
        if (GetStringFromByteArray(image, p, 4) == tag)
            return true;
    return false;
}

bool isXFile(int32_t code) { return code == 421 || code == 422 || code == 507 || code == 508; }
bool isWFile(int32_t code) { return code == 279 || code == 376 || code == 426 || code == 427; }
// Tells the two X-family code ranges apart: 442 to 450 against 497 to 505. The file codes 507 and
// 508 lie outside it, so xFile tests for its own codes.
bool isX3(int32_t code) { return code >= 497 && code <= 505; }

// Whether the X-family waveform object at `object` holds a usable key bank
// (record byte 6 is 0 and the format byte below 3).
bool mlUsableWave(const ByteArray& image, int64_t object)
{
    // Position 0 stands for a waveform without data and is not usable.
    if (object <= 0)
        return false;
    const int64_t records = mlFourLE(image, object + 8);
    for (int64_t k = 0; k < records; ++k) {
        const int64_t r = object + 12 + kXRecord * k;
        if (r + kXRecord > mlSize(image))
            return false;
        if (mlByte(image, r + 6) == 0 && mlByte(image, r + 14) < 3)
            return true;
    }
    return false;
}

// Where each X-family waveform's object lies, found in one walk of the
// waveform entries (looking each up afresh walks all entries before it),
// and which of them are usable, decided once each.
class XWaveIndex {
public:
    // The image is kept by reference and the positions found in it are cached, so it must be
    // loaded before the index is built and stay alive and unchanged as long as the index is used.
    explicit XWaveIndex(const ByteArray& image) : image_(image)
    {
        const int64_t entries = GetMotifBlockLoc(image, u"EWFM");
        const int64_t data = GetMotifBlockLoc(image, u"DWFM");
        const int64_t count = entries > 0 ? mlFour(image, entries + 8) : 0;
        int64_t p = entries + 12;
        for (int64_t i = 0; i < count && p + 24 <= mlSize(image); ++i) {
            const int64_t offset = mlFour(image, p + 20);
            // A waveform without data still gets an element, with 0, so that the index in objects_
            // remains the waveform number.
            objects_.push_back(offset > 0 ? data + offset : 0);
            // The word at +4 counts the bytes after the entry's first 8, so entries have varying
            // lengths and can only be reached by walking.
            const int64_t next = p + 8 + mlFour(image, p + 4);
            if (next <= p)
                break;
            p = next;
        }
        // -1 means not yet decided; usable() replaces it with 0 or 1 on the first question.
        usable_.assign(objects_.size(), -1);
    }
    int64_t count() const { return static_cast<int64_t>(objects_.size()); }
    int64_t object(int64_t n) const { return n >= 0 && n < count() ? objects_[static_cast<size_t>(n)] : 0; }
    // A number outside the index is answered with false, so callers may pass numbers read from a
    // voice.
    bool usable(int64_t n)
    {
        if (n < 0 || n >= count())
            return false;
        int8_t& known = usable_[static_cast<size_t>(n)];
        if (known < 0)
            known = mlUsableWave(image_, objects_[static_cast<size_t>(n)]) ? 1 : 0;
        return known == 1;
    }

private:
    const ByteArray& image_;
    std::vector<int64_t> objects_;
    std::vector<int8_t> usable_;
};

// MotifVoiceUsesUserWave over a waveform index.
bool mlVoiceUsesUserWave(const ByteArray& image, int64_t voice, int32_t code, XWaveIndex* waves)
{
    // W-family codes need no waveform index, and `waves` may be null for them. Code 376 selects
    // the W7 element layout here, although the entries of W7 voices carry 314. An element counts
    // when its first byte switches it on and its second byte is 1.
    if (code == 314 || code == 376) {
        const int64_t first = code == 314 ? 257 : 312;
        const int64_t stride = code == 314 ? 152 : 159;
        for (int64_t e = 0; e < 4; ++e) {
            const int64_t el = voice + first + stride * e;
            if (mlByte(image, el) != 0 && mlByte(image, el + 1) == 1)
                return true;
        }
        return false;
    }
    // The X-family codes need the index, because a user waveform counts only if it has a usable
    // key bank.
    if ((code != 447 && code != 448 && code != 502 && code != 503) || waves == nullptr)
        return false;
    // The voice's own length word, not the code, decides how many elements are walked. Elements
    // end at 417 + 8 x 144 = 1569 for a normal voice and at 417 + 73 x 144 = 10929 for a drum
    // voice, so the limit separates the two.
    const int64_t elements = mlFour(image, voice + 4) > 10752 ? kDrumKeys : 8;
    const int64_t waveforms = GetXSWaveCount(image);
    for (int64_t e = 0; e < elements; ++e) {
        const int64_t el = voice + kXElements + kXStride * e;
        if (el + kXStride > mlSize(image))
            return false;
        if (mlByte(image, el + 3) == 0 || mlByte(image, el + 4) != 1)
            continue;
        // The waveform number is stored low byte first and counted from 1: bytes 44 and 1 give 256
        // + 44 - 1 = 299. A stored 0 becomes -1 and is rejected below.
        const int64_t w = mlByte(image, el + 140) * 256 + mlByte(image, el + 139) - 1;
        if (w >= 0 && w < waveforms && waves->usable(w))
            return true;
    }
    return false;
}

// Holds the state of one listing: the request, the loaded image, the entries so far and, for the X
// family, the waveform index. Use a new object per request, since run() gives its list away.
class MotifLister {
public:
    // The stop byte is read once, here, so a later change to it has no effect. The request is kept
    // by reference and must outlive the lister.
    MotifLister(const CSamplerObject& request, const uint8_t* stopFlag)
        : request_(request), stop_(stopFlag != nullptr && *stopFlag != 0),
          path_(mlText(request.path))
    {
    }

    SamplerObjectList run();

private:
    // Appends an entry; true when the listing must end.
    bool add(const std::u16string& name, int32_t code, int64_t part, int64_t volume, int64_t offset, int64_t size,
             uint8_t isContainer, uint8_t hasContent)
    {
        // `volume`, `offset` and `size` change meaning with the code, and all of them are clamped
        // to 32 bits. A walker has to stop as soon as this returns true.
        SamplerObjectPtr entry = NewListingEntry(name, path_);
        entry->reference = DupWStr(path_);
        entry->typeCode = code;
        entry->part = mlClamp(part);
        entry->volume = mlClamp(volume);
        entry->offset = mlClamp(offset);
        entry->size = mlClamp(size);
        entry->isContainer = isContainer;
        entry->hasContent = hasContent;
        return AppendListingEntry(list_, std::move(entry), stop_);
    }

    void wFile();
    void wVoices(bool drums);
    void wWaveforms();
    void wVoiceWaveforms();
    void wDrumKeyBanks();
    void wWaveformKeyBanks();
    void xFile();
    void xCategory();
    void xVoice(bool drums);
    void xWaveform();
    int64_t wWaveformCount() const;
    // Built on first use, which must come after run() has loaded the image; W-family requests
    // never build it.
    XWaveIndex& waves()
    {
        if (!waves_)
            waves_ = std::make_unique<XWaveIndex>(image_);
        return *waves_;
    }

    const CSamplerObject& request_;
    const bool stop_;
    const std::u16string path_;
    ByteArray image_;
    SamplerObjectList list_;
    std::unique_ptr<XWaveIndex> waves_;
};

SamplerObjectList MotifLister::run()
{
    const int32_t code = request_.typeCode;
    // W-family files are read whole, and a failed read gives an empty list. The X-family load
    // result is not tested: with no bytes loaded, the bounded reads give 0 and the walks find
    // nothing.
    if (isWFile(code) || (code >= 310 && code <= 317)) {
        if (!LoadFile(path_, image_))
            return {};
    } else if (isXFile(code) || (code >= 442 && code <= 449) || (code >= 497 && code <= 504)) {
        int32_t waveData = 0;
        LoadMotifWithoutWaveData(path_, image_, waveData);
    }
    switch (code) {
    case 279: case 376: case 426: case 427: wFile(); break;
    case 310: wVoices(false); break;
    case 311: wVoices(true); break;
    case 313: wWaveforms(); break;
    case 314: wVoiceWaveforms(); break;
    case 315: wDrumKeyBanks(); break;
    case 317: wWaveformKeyBanks(); break;
    case 421: case 422: case 507: case 508: xFile(); break;
    case 442: case 443: case 444: case 445: case 497: case 498: case 499: case 500: xCategory(); break;
    case 447: case 502: xVoice(false); break;
    case 448: case 503: xVoice(true); break;
    case 449: case 504: xWaveform(); break;
    // A performance has no level below it here, so the request is reported. Codes without a
    // branch, such as 312 or 505, give an empty list and no report.
    case 446: AssertFailed(kMotifListingSource, "SubDirs_Motif", __LINE__); break;
    default: break;
    }
    // A member is not moved by a plain return, so the move is spelled out to avoid copying the
    // list; list_ must not be used afterwards.
    return std::move(list_);
}

// ---- W family ----

void MotifLister::wFile()
{
    if (!ValidMotifFile(path_, request_.typeCode))
        return;
    struct Category {
        const char16_t* name;
        int32_t code;
        const char16_t* index;
        const char16_t* data;
    };
    static const Category categories[] = {
        { u"Voices", 310, u"ENVC", u"DNVC" },
        { u"Drums", 311, u"EDVC", u"DDVC" },
        { u"Favorites", 312, u"EPVC", u"DPVC" },
        { u"Waveforms", 313, u"EWFM", u"DWFM" },
    };
    for (const Category& c : categories) {
        // Favourites only point at voices listed elsewhere.
        if (c.code == 312)
            continue;
        // The index tag only tells whether the category is present; the entry itself carries the
        // position of the data block.
        if (!mlHasFixedTag(image_, c.index))
            continue;
        if (add(c.name, c.code, 0, 0, GetMotifFixedBlockLoc(image_, c.data), 0, 1, 1))
            return;
    }
}

void MotifLister::wVoices(bool drums)
{
    const MotifElementLayout layout = MotifLayoutOf(path_);
    // The table has a fixed number of slots: 256 voices and 32 drum voices for W7, 128 and 16 for
    // W2.
    const int32_t slots = drums ? (layout.w7 ? 32 : 16) : (layout.w7 ? 256 : 128);
    const char16_t* empty = drums ? u"Init Dr" : u"Init V";
    // Locator words are signed 32-bit fields, so positions are read back as unsigned.
    const int64_t block = static_cast<uint32_t>(request_.offset);
    int64_t header = block + 32;
    for (int32_t i = 0; i < slots && header + 32 <= mlSize(image_); ++i) {
        const int64_t entries = mlFour(image_, header + 4);
        const int64_t position = block + mlFour(image_, header + 8);
        // A slot is a 32-byte header followed by `entries` records of 32 bytes. The next header is
        // computed before any test, because skipped slots must be stepped over as well.
        const int64_t next = header + 32 + 32 * entries;
        if (position + 10 <= mlSize(image_)) {
            // Slot 130 is shown as "USR2(A03)": 130 / 128 + 1 = 2, then 130 % 128 = 2 within the
            // bank.
            const std::u16string text = mlSlotText(u"USR" + IntToStr(i / 128 + 1), i) + u" : "
                + GetStringFromByteArray(image_, position, 10);
            // Drum voices are listed without the user-waveform test, which is applied to normal
            // voices only.
            const bool shown = InStr(text, empty) == 0
                && (drums || mlVoiceUsesUserWave(image_, position, layout.w7 ? 376 : 314, nullptr));
            if (shown
                && add(text, drums ? 315 : 314, 0, mlFour(image_, header), position, entries, 1, 0))
                return;
        }
        header = next;
    }
}

int64_t MotifLister::wWaveformCount() const
{
    const int64_t block = GetMotifFixedBlockLoc(image_, u"EWFM");
    if (block <= 0)
        return 0;
    // The block's length word covers a leading 32-byte row that is no waveform: 1056 / 32 - 1 = 32
    // waveforms. The smaller of this and what the loaded bytes can hold is used, and a length
    // below 32 gives 0, not -1.
    const int64_t stated = mlFour(image_, block + 4) / 32 - 1;
    const int64_t present = (mlSize(image_) - block - 32) / 32;
    return std::max<int64_t>(0, std::min(stated, present));
}

void MotifLister::wWaveforms()
{
    const int64_t block = GetMotifFixedBlockLoc(image_, u"EWFM");
    const int64_t count = wWaveformCount();
    for (int64_t e = 0; e < count; ++e) {
        const int64_t entry = block + 32 + 32 * e;
        const std::u16string text = mlDigits(e + 1, 3) + u" " + GetStringFromByteArray(image_, entry + 4, 10);
        // 16 x position is the waveform's distance into the wave file's directory, which
        // wWaveformKeyBanks adds to the directory start.
        if (add(text, 317, 0, mlFour(image_, entry + 28), 16 * e, 0, 1, 1))
            return;
    }
}

void MotifLister::wVoiceWaveforms()
{
    const MotifElementLayout layout = MotifLayoutOf(path_);
    const int64_t voice = static_cast<uint32_t>(request_.offset);
    const int64_t block = GetMotifFixedBlockLoc(image_, u"EWFM");
    const int64_t count = wWaveformCount();
    for (int32_t e = 0; e < 4; ++e) {
        const int64_t element = voice + layout.first + static_cast<int64_t>(layout.stride) * e;
        if (mlByte(image_, element) == 0)
            continue;
        // Two 7-bit halves, high one first, counted from 0: bytes 1 and 5 give 133.
        const int64_t number = mlByte(image_, element + 3) * 128 + mlByte(image_, element + 4);
        if (number >= count) {
            AssertFailed(kMotifListingSource, "SubDirs_Motif", __LINE__);
            continue;
        }
        // Takes 14 characters from the start of the record, so the four in front of the
        // 10-character name are part of the text.
        const std::u16string text = GetStringFromByteArray(image_, block + 32 + 32 * number, 14);
        // `offset` has the same meaning as in wWaveforms, so a waveform reached through a voice
        // opens in the same way.
        if (add(text, 317, mlIdent(voice, e), number, number * 16, 0, 1, 1))
            return;
    }
}

void MotifLister::wDrumKeyBanks()
{
    const std::u16string wavePath = MotifWaveFilePath(path_);
    // One handle serves all keys. The loops below must leave by `done` or break, not by return, so
    // that the fclose at the end is reached.
    std::FILE* wave = OpenFileXKW(wavePath);
    if (wave == nullptr)
        return;
    const int64_t waveLength = FileLen(wavePath);
    const int64_t voice = static_cast<uint32_t>(request_.offset);
    const int64_t count = wWaveformCount();
    // Gives an empty array for a range outside the file or a failed read, and the bounded readers
    // then see zeros. The position must also fit the 32-bit argument of ReadBytesAt.
    const auto read = [&](int64_t at, int64_t n) {
        ByteArray bytes;
        if (at >= 0 && at + n <= waveLength && at <= INT32_MAX) {
            bytes.Allocate(static_cast<uint64_t>(n));
            if (!ReadBytesAt(wave, static_cast<int32_t>(at), bytes))
                bytes.Clear();
        }
        return bytes;
    };
    bool done = false;
    for (int32_t key = 0; key < kDrumKeys && !done; ++key) {
        const int64_t k = voice + kDrumKeyFirst + kDrumKeyStride * key;
        // A drum key is used when it is switched on and its second byte is 2; for the elements of
        // a normal voice that byte has to be 1.
        if (mlByte(image_, k) == 0 || mlByte(image_, k + 1) != 2)
            continue;
        const int64_t w = mlByte(image_, k + 6) * 128 + mlByte(image_, k + 7);
        if (w >= count) {
            AssertFailed(kMotifListingSource, "SubDirs_Motif", __LINE__);
            continue;
        }
        // The key bank is chosen by this note, not by the key's index: a stored 64 looks for key
        // banks that cover 60.
        const int32_t note = mlByte(image_, k + 31) - 4;
        const ByteArray directory = read(kWaveDirectory + 16 * w, 8);
        int64_t header = mlFour(directory, 0);
        const int64_t headers = mlFour(directory, 4);
        int64_t number = 0;
        for (int64_t j = 0; j < headers; ++j) {
            const ByteArray h = read(header, kKeyBankHeader);
            if (h.size() < kKeyBankHeader)
                break;
            const int64_t size = mlFour(h, 0);
            // Counted before the range test, so the number shown is the key bank's place in its
            // waveform and not its place in this list.
            ++number;
            if (note >= mlByte(h, 49) && note <= mlByte(h, 51)) {
                const std::u16string text
                    = mlKeyBankText(number, mlByte(h, 49), mlByte(h, 51), mlByte(h, 52), mlByte(h, 53));
                if (add(text, 470, mlIdent(voice, key), w, header, size, 0, 0)) {
                    done = true;
                    break;
                }
            }
            // Sample data are padded to 16 bytes: a size of 100 takes 112, so the next header lies
            // 80 + 112 = 192 bytes on.
            int64_t next = header + kKeyBankHeader + (size + 15) / 16 * 16;
            if (mlByte(h, 75) == 1) {
                // The right channel's header follows and counts as one.
                const ByteArray right = read(next, kKeyBankHeader);
                // If the right header cannot be read its size counts as 0 and only the header
                // length is added; the bounded read on the next round then ends the walk where the
                // file does.
                next += kKeyBankHeader + (mlFour(right, 0) + 15) / 16 * 16;
                ++j;
            }
            if (next <= header)
                break;
            header = next;
        }
    }
    std::fclose(wave);
}

void MotifLister::wWaveformKeyBanks()
{
    const std::u16string wavePath = MotifWaveFilePath(path_);
    ByteArray directory;
    const int64_t waveLength = FileLen(wavePath);
    // The request's offset is the 16 x position written by wWaveforms or wVoiceWaveforms. Without
    // a wave file there is nothing to list.
    if (waveLength <= 0 || !LoadFile(wavePath, directory, kWaveDirectory + static_cast<uint32_t>(request_.offset), 8))
        return;
    int64_t header = mlFour(directory, 0);
    const int64_t headers = mlFour(directory, 4);
    int64_t number = 0;
    for (int64_t j = 0; j < headers && header + kKeyBankHeader <= waveLength; ++j) {
        ByteArray h;
        LoadFile(wavePath, h, header, kKeyBankHeader);
        if (h.size() < kKeyBankHeader)
            break;
        const int64_t size = mlFour(h, 0);
        // The oversized sample is only reported; its entry is still made, with the size clamped.
        if (size > INT32_MAX)
            AssertFailed(kMotifListingSource, "SubDirs_Motif", __LINE__);
        int64_t next = header + kKeyBankHeader + (size + 15) / 16 * 16;
        // 1 for a single sample, 2 for a stereo pair; it goes into the entry's `volume`. The right
        // header is stepped over and uses up one of the stated headers.
        int32_t index = 1;
        if (mlByte(h, 75) == 1) {
            ByteArray right;
            LoadFile(wavePath, right, next, 4);
            next += kKeyBankHeader + (mlFour(right, 0) + 15) / 16 * 16;
            index = 2;
            ++j;
        }
        const std::u16string text
            = mlKeyBankText(++number, mlByte(h, 49), mlByte(h, 51), mlByte(h, 52), mlByte(h, 53));
        if (add(text, 470, 0, index, header, size, 0, 0))
            return;
        if (next <= header)
            break;
        header = next;
    }
}

// ---- X family ----

void MotifLister::xFile()
{
    const int32_t code = request_.typeCode;
    if (!ValidMotifFile(path_, code))
        return;
    const bool all = code == 422 || code == 508;
    // The entry codes follow the order of the names from this base: for file code 507, "Voices" is
    // 497 + 1 = 498.
    const int32_t base = code == 421 || code == 422 ? 442 : 497;
    static const char16_t* const names[] = { u"Performances", u"Voices", u"Drums", u"Waveforms" };
    // Voices and drums share their blocks, so both entries carry the same positions; xCategory
    // separates them by object size.
    static const char16_t* const indexTags[] = { u"EPFM", u"EVCE", u"EVCE", u"EWFM" };
    static const char16_t* const dataTags[] = { u"DPFM", u"DVCE", u"DVCE", u"DWFM" };
    for (int32_t i = all ? 0 : 1; i < 4; ++i) {
        const int32_t index = GetMotifBlockLoc(image_, indexTags[i]);
        if (index <= 0)
            continue;
        if (add(names[i], base + i, 0, GetMotifBlockLoc(image_, dataTags[i]), index, 0, 1, 1))
            return;
    }
}

void MotifLister::xCategory()
{
    const int32_t code = request_.typeCode;
    const int32_t kind = code - (isX3(code) ? 497 : 442); // 0 performances .. 3 waveforms
    // Reads back what xFile wrote: the index block in `offset` and the data block in `volume`.
    const int64_t indexBlock = static_cast<uint32_t>(request_.offset);
    const int64_t dataBlock = static_cast<uint32_t>(request_.volume);
    const int64_t count = mlFour(image_, indexBlock + 8);
    int64_t p = indexBlock + 12;
    for (int64_t i = 0; i < count && p + 8 <= mlSize(image_); ++i) {
        const int64_t m = mlFour(image_, p + 4);
        const int64_t size = mlFour(image_, p + 12);
        const int64_t object = dataBlock + mlFour(image_, p + 20);
        std::vector<std::u16string> parts;
        const std::u16string name = TrimControlChars(GetStringFromByteArray(image_, p + 29, 64));
        SplitStr(name, u":", parts);
        // Ensures that parts[1] and parts[2] exist even for a name without colons; missing parts
        // are empty.
        parts.resize(std::max<size_t>(parts.size(), 3));
        const int32_t bank = mlByte(image_, p + 26);
        const int32_t program = mlByte(image_, p + 27);
        std::u16string text;
        std::u16string shown;
        int32_t entryCode = 0;
        switch (kind) {
        case 0:
            if (size < 1012) {
                const int64_t n = mlFour(image_, p + 24);
                shown = parts[1];
                // Here the slot is one running number: 300 gives bank 300 / 128 + 1 = 3 and slot
                // 44, so "USR3(C13)".
                text = mlSlotText(u"USR" + IntToStr(mlClamp(n / 128 + 1)), n) + u" : " + shown;
                entryCode = code + 4;
            }
            break;
        case 1:
            // Banks 8 to 10 are shown as USR1 to USR3. The size and bank tests come first, so the
            // elements are examined only for entries that pass them.
            if (size <= 1767 && bank >= 8 && bank <= 10
                && mlVoiceUsesUserWave(image_, object, code + 4, &waves())) {
                shown = parts[2];
                text = mlSlotText(u"USR" + IntToStr(bank - 7), program) + u" : " + shown;
                entryCode = code + 4;
            }
            break;
        case 2:
            // Size tells drum voices from normal ones in the shared block; objects of 1768 to
            // 10999 bytes appear in neither category.
            if (size > 10999 && mlVoiceUsesUserWave(image_, object, code + 4, &waves())) {
                shown = parts[2];
                text = mlSlotText(u"UDR1", program) + u" : " + shown;
                entryCode = code + 4;
            }
            break;
        default:
            // The loop index serves as the waveform number, because XWaveIndex walks the same
            // entries in the same order.
            if (waves().usable(i)) {
                shown = name;
                text = mlDigits(i + 1, 4) + u": " + name;
                entryCode = code + 4;
            }
            break;
        }
        // entryCode 0 means the entry was filtered out. The test looks at the name part alone, not
        // at the slot text in front of it.
        if (entryCode != 0 && InStr(shown, u"Initialized") == 0
            && add(text, entryCode, indexBlock, i, object, 0, 1, 0))
            return;
        // Reached for filtered entries too; without it the walk would stay on the same entry.
        const int64_t next = p + 8 + m;
        if (next <= p)
            break;
        p = next;
    }
}

void MotifLister::xVoice(bool drums)
{
    const int32_t code = request_.typeCode;
    const bool x3 = isX3(code);
    const int64_t voice = static_cast<uint32_t>(request_.offset);
    const int64_t waveforms = mlFour(image_, static_cast<int64_t>(GetMotifBlockLoc(image_, u"EWFM")) + 8);
    const int32_t elements = drums ? kDrumKeys : 8;
    for (int32_t e = 0; e < elements; ++e) {
        const int64_t el = voice + kXElements + kXStride * e;
        if (el + kXStride > mlSize(image_))
            break;
        if (mlByte(image_, el + 3) == 0 || mlByte(image_, el + 4) != 1)
            continue;
        const int64_t w = mlByte(image_, el + 140) * 256 + mlByte(image_, el + 139) - 1;
        if (w < 0 || w >= waveforms) {
            AssertFailed(kMotifListingSource, "SubDirs_Motif", __LINE__);
            continue;
        }
        const int32_t n = static_cast<int32_t>(w);
        int32_t waveSize = 0;
        // Numbers beyond the entries actually found in the bytes are not looked up and count as
        // having no data, even if the stated count allows them.
        const int64_t object = w < waves().count() ? GetXSObjectLoc(image_, u"DWFM", n, waveSize) : 0;
        if (!drums) {
            int32_t length = 0;
            const int64_t entry = GetXSEntryLoc(image_, u"EWFM", n, length);
            int32_t dataSize = 0;
            GetXSObjectLoc(image_, u"DWIM", n, dataSize);
            // `volume` holds the waveform number, which xWaveform needs to find the sample sizes;
            // `part` ties the entry to its voice and element.
            if (add(GetStringFromByteArray(image_, entry + 29, 20), x3 ? 504 : 449, mlIdent(voice, e), w, object,
                    dataSize, 1, 1))
                return;
            continue;
        }
        if (object <= 0)
            continue;
        const int32_t note = mlByte(image_, el + 62) - 4;
        const int64_t records = mlFourLE(image_, object + 8);
        for (int64_t k = 0; k < records; ++k) {
            const int64_t r = object + 12 + kXRecord * k;
            if (r + kXRecord > mlSize(image_))
                break;
            // A drum key lists only the key banks whose key range covers its note; the number
            // shown remains the record's place in the waveform.
            if (note < mlByte(image_, r) || note > mlByte(image_, r + 1))
                continue;
            const std::u16string text = mlKeyBankText(k + 1, mlByte(image_, r), mlByte(image_, r + 1),
                                                      mlByte(image_, r + 2), mlByte(image_, r + 3));
            if (add(text, x3 ? 505 : 450, mlIdent(voice, e), w, r, waveSize, 1, 1))
                return;
        }
    }
}

void MotifLister::xWaveform()
{
    const bool x3 = isX3(request_.typeCode);
    const int64_t object = static_cast<uint32_t>(request_.offset);
    const int64_t length = mlFour(image_, object + 4) + 8;
    // The stated count is limited by the object's own length: a length word of 144 makes 152
    // bytes, and (152 - 12) / 68 leaves room for 2 records.
    const int64_t records = std::min(mlFourLE(image_, object + 8), std::max<int64_t>(0, (length - 12) / kXRecord));
    for (int64_t k = 0; k < records; ++k) {
        const int64_t r = object + 12 + kXRecord * k;
        if (r + kXRecord > mlSize(image_))
            break;
        if (mlByte(image_, r + 6) != 0 && mlByte(image_, r + 14) >= 3)
            continue;
        int32_t size = 0;
        int32_t second = 0;
        // The sample's size is not in the record, so it is looked up by waveform number (the
        // request's `volume`) and key-bank index.
        GetXSSubObjectLoc(path_, image_, u"DWIM", request_.volume, 0, static_cast<int32_t>(k), size, second);
        const std::u16string text
            = mlKeyBankText(k + 1, mlByte(image_, r), mlByte(image_, r + 1), mlByte(image_, r + 2), mlByte(image_, r + 3));
        if (add(text, x3 ? 505 : 450, object, k, r, size, 0, 0))
            return;
    }
}

} // namespace

SamplerObjectList SubDirs_Motif(const CSamplerObject& request, const uint8_t* stopFlag)
{
    return MotifLister(request, stopFlag).run();
}

SamplerObjectList ListMotif(const ListingCall& call)
{
    // The lister reads the byte in its constructor, so a local variable is enough.
    const uint8_t stop = call.stopAfterFirst ? 1 : 0;
    return SubDirs_Motif(call.request, &stop);
}

MotifElementLayout MotifLayoutOf(const std::u16string& path)
{
    const std::u16string extension = GetExtension(path, true);
    if (extension == u".w7v" || extension == u".w7a")
        return { 312, 159, true };
    // X-family extensions pass without a report and get the W2 values, as any unknown extension
    // does after its report.
    if (extension != u".w2v" && extension != u".w2a" && extension != u".x0v" && extension != u".x0a"
        && extension != u".x3v" && extension != u".x3a")
        AssertFailed(kMotifListingSource, "SubDirs_Motif", __LINE__);
    return {};
}

std::u16string MotifWaveFilePath(const std::u16string& source)
{
    const std::u16string extension = GetExtension(source, true);
    // The extension includes its dot, so index 2 is the digit: "song.w7a" gives "song.W8A" and
    // "song.w2v" gives "song.W3V".
    const bool w7 = extension.size() >= 3 && extension[2] == u'7';
    const std::u16string last = extension.size() >= 2 ? UCaseStr(extension.substr(extension.size() - 1)) : u"";
    // Reads find the file in whatever case its name was copied.
    return StripExtension(source) + (w7 ? u".W8" : u".W3") + last;
}

bool ValidMotifFile(const std::u16string& path, int32_t code)
{
    if (isWFile(code)) {
        const std::u16string wave = MotifWaveFilePath(path);
        return FileExists(wave) && FileLen(wave) > 24000;
    }
    if (!isXFile(code)) {
        AssertFailed(kMotifListingSource, "ValidMotifFile", __LINE__);
        return false;
    }
    ByteArray image;
    int32_t waveData = 0;
    // Loads a copy of its own, separate from the image of a running listing. If nothing is loaded,
    // waveform 0 has position 0 and the answer is false.
    LoadMotifWithoutWaveData(path, image, waveData);
    XWaveIndex waves(image);
    const int64_t first = waves.object(0);
    if (first <= 64)
        return false;
    // The word just in front of waveform 0's data is the waveform count; the loop is also limited
    // by the entries the index found.
    const int64_t count = mlFour(image, first - 4);
    for (int64_t n = 0; n < count && n < waves.count(); ++n)
        if (waves.usable(n))
            return true;
    return false;
}

bool ValidMotifWave(const ByteArray& image, int32_t n, int32_t code)
{
    if (!((code >= 446 && code <= 450) || (code >= 501 && code <= 505)))
        return true;
    int32_t size = 0;
    return mlUsableWave(image, GetXSObjectLoc(image, u"DWFM", n, size));
}

bool MotifVoiceUsesUserWave(const ByteArray& image, int32_t position, int32_t code)
{
    // Walks the waveform entries anew on each call. Code that tests many voices of one image does
    // better to keep one index, as MotifLister does.
    XWaveIndex waves(image);
    return mlVoiceUsesUserWave(image, static_cast<uint32_t>(position), code, &waves);
}

int32_t GetXSWaveCount(const ByteArray& image) { return GetXSFirstWaveformWord(image); }

} // namespace morvex
