/*
 * Finds elements of a bank or program file by adding up stored and nominal lengths from a known
 * start. GetUnityNumInst reads the file head for the version, the type and the first program's
 * position, and GetUnityProgramLoc steps from there by asking GetUnityLoc where a program ends.
 * Given a path, GetUnityLoc hands file-wide selectors to unityFileLoc, which calls
 * GetUnityProgramLoc in turn; the circle closes because that inner step passes an empty path. The
 * version has to be known first, since several block sizes depend on it.
 */
#include "sampleimport/formats/unity/unity_locator.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/text_lists.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <string_view>

namespace morvex {

namespace {

constexpr const char* kUnitySource = "Unity2";
// A program is measured inside this many bytes from its start; a number beyond the window reads as
// 0.
constexpr int64_t kProgramWindow = 65536;

// Stored lengths are skipped rounded up to an even count (a negative odd
// length rounds the way the library's RoundUpToMultiple does).
int64_t unityEven(int64_t length)
{
    // An odd negative number has a remainder of -1: 5 becomes 5 + 2 - 1 = 6, while -3 becomes -3 +
    // 2 + 1 = 0.
    const int64_t rest = length % 2;
    return rest == 0 ? length : length + 2 - rest;
}

// Walks add in 64 bits and narrow here, so a sum past the 32-bit range saturates instead of
// wrapping.
int32_t unityClamp(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Answers 0 unless all four bytes lie inside the data, so a missing count starts no loop and a
// missing length adds nothing.
int64_t unityFour(const ByteArray& bytes, int64_t at)
{
    if (at < 0 || at + 4 > static_cast<int64_t>(bytes.size()))
        return 0;
    return GetFourMotorola(bytes, at);
}

std::u16string unityTag(const ByteArray& bytes, int64_t at)
{
    if (at < 0)
        return {};
    return GetStringFromByteArray(bytes, at, 4);
}

bool isFourCharacters(const std::u16string& text) { return text.size() == 4; }

// The file while a walk reads it: numbers at file positions, none past its
// end.
class UnityFile {
public:
    // The initialiser of length_ reads stream_, so stream_ must stay declared before length_; a
    // file that did not open has length 0.
    explicit UnityFile(const std::u16string& path) : stream_(OpenFileXKW(path)), length_(stream_ ? FileLen(path) : 0)
    {
    }
    ~UnityFile()
    {
        if (stream_)
            std::fclose(stream_);
    }
    UnityFile(const UnityFile&) = delete;
    UnityFile& operator=(const UnityFile&) = delete;

    bool open() const { return stream_ != nullptr; }
    int64_t length() const { return length_; }
    int64_t four(int64_t at) const
    {
        if (!stream_ || at < 0 || at + 4 > length_ || at > INT32_MAX)
            return 0;
        int32_t value = 0;
        ReadFourAt(stream_, static_cast<int32_t>(at), value);
        return value;
    }
    std::FILE* stream() const { return stream_; }

private:
    std::FILE* stream_;
    int64_t length_;
};

// The multisample record at `start` (its name length), in a file or in
// program data: the record's length.
template <typename Read>
int64_t unityMultisampleLength(const Read& four, int64_t start, int32_t version, int64_t limit)
{
    // Version 1 with a name length of 5: b is start + 16, the zone count lies at start + 20 and
    // the first zone at start + 24. One zone with a name length of 3 adds 4 + 72, making 100
    // bytes.
    int64_t b = start + unityEven(four(start)) + (version == 1 ? 10 : 14);
    const int64_t zones = four(b + 4);
    if (zones >= 512)
        AssertFailed(kUnitySource, "GetUnityMultisampleLen", __LINE__);
    b += 8;
    for (int64_t z = 0; z < zones && b < limit; ++z) {
        // `limit` is a position on the same scale as `start`, not a length. A negative name length
        // can stop b from advancing.
        const int64_t next = b + unityEven(four(b + 8)) + (version == 1 ? 72 : 80);
        if (next <= b)
            break;
        b = next;
    }
    return b - start;
}

// Size of the block behind a program's name. GetUnityLoc and FindUnityOsc both add it on the way
// to the oscillators; an unknown version adds 0.
int32_t fixedBlockLength(int32_t version)
{
    switch (version) {
    case 1: return 56;
    case 3: return 592;
    case 2:
    case 4: return 596;
    default: return 0;
    }
}

// The tags GetUnityEffectLen knows, plus "prog" and "list". An effect tag missing here would be
// passed over when AdjustUnityEffectCtr looks for a landing place.
const std::vector<std::u16string>& resyncTags()
{
    static const std::vector<std::u16string> tags = [] {
        std::vector<std::u16string> list;
        SplitBarList(u"prog|list|comp|pare|flan|shel|chor|phas|mtch|pitc|idel|over|dist|degr|gdel|refl|reve", list);
        return list;
    }();
    return tags;
}

bool isResyncTag(const std::u16string& tag)
{
    const std::vector<std::u16string>& tags = resyncTags();
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// An effect tag should be four plain characters.
void checkEffectTag(const ByteArray& program, int64_t at)
{
    const std::u16string tag = TrimControlChars(unityTag(program, at));
    if (tag.size() != 4 || tag.find(u' ') != std::u16string::npos)
        AssertFailed(kUnitySource, "GetUnityLoc", __LINE__);
}

// The file part of GetUnityLoc: programs, multisamples and samples of the
// file. True with `answer` set when the selector was met; otherwise `pos`
// ends where the walk stopped.
bool unityFileLoc(const std::u16string& path, int32_t selector, int32_t& version, int64_t& pos,
                  int32_t& answer)
{
    int32_t first = 0;
    int32_t ignoredType = 0;
    const int32_t programs = GetUnityNumInst(path, first, version, ignoredType);
    const int64_t fileLength = FileLen(path);
    pos = 0;
    // The first pass has position 0 and fetches the first program's start; later passes step over
    // one program each. Running up to i == programs therefore leaves pos at the last program's
    // end, and the forward check starts with the second pass.
    for (int32_t i = 0; i <= programs; ++i) {
        const int64_t next = GetUnityProgramLoc(path, i, version, unityClamp(pos));
        if (i > 0 && next <= pos)
            break;
        pos = next;
        if (pos >= fileLength)
            break;
    }
    // With a path, kUnityProgramEnd is answered 8 bytes past the last program's end; the walk over
    // program data answers the end itself.
    pos += 8;
    if (selector == kUnityProgramEnd) {
        answer = unityClamp(pos);
        return true;
    }
    const UnityFile file(path);
    if (!file.open())
        return false;
    const auto four = [&file](int64_t at) { return file.four(at); };
    const int64_t multisamples = file.four(pos + 4);
    if (multisamples >= 256)
        AssertFailed(kUnitySource, "GetUnityLoc", __LINE__);
    pos += 8;
    for (int64_t i = 0; i < multisamples && pos < fileLength; ++i) {
        // Selectors 16 to 2047 name multisamples in this walk, so 128 is multisample 112 here, not
        // a matrix entry. Without the bound, i = 2032 would take 2048, the first sample's
        // selector.
        if (selector < kUnitySample && selector == kUnityMultisample + i) {
            answer = unityClamp(pos);
            return true;
        }
        const int64_t length = unityMultisampleLength(four, pos + 4, version, fileLength);
        if (length + 4 <= 0)
            break;
        pos += length + 4;
    }
    pos += 8;
    const int64_t samples = file.four(pos + 4);
    if (samples >= 999)
        AssertFailed(kUnitySource, "GetUnityLoc", __LINE__);
    pos += 8;
    for (int64_t j = 0; j < samples && pos < fileLength; ++j) {
        if (selector == kUnitySample + j) {
            answer = unityClamp(pos);
            return true;
        }
        const int64_t e = pos + unityEven(file.four(pos + 4)) + 8;
        // The data take two bytes per unit of this product. In version 1, a name length of 4 and a
        // product of 1000 put the next sample at pos + 12 + 2000 + 58 = pos + 2070.
        const int64_t frames = file.four(e + 20) * file.four(e + 28);
        const int64_t next = e + 2 * frames + (version == 1 ? 58 : 70);
        if (next <= pos)
            break;
        pos = next;
    }
    return false;
}

} // namespace

// An unknown tag gives 0, on which GetUnityLoc and FindUnityModSource both end their modulator
// walks, having no step to take.
int32_t GetUnityModLen(const std::u16string& tag, int32_t version)
{
    if (tag == u"enve")
        return 56;
    if (tag == u"LFO")
        return version == 1 ? 46 : 54;
    if (tag == u"ramp" || tag == u"rand")
        return 30;
    return 0;
}

// These lengths are nominal: the effect walks add them and let AdjustUnityEffectCtr correct the
// landing. An unknown tag gives 0.
int32_t GetUnityEffectLen(const std::u16string& tag)
{
    struct Length {
        std::u16string_view tag;
        int32_t length;
    };
    static constexpr std::array<Length, 15> kLengths { {
        { u"comp", 48 }, { u"pare", 32 }, { u"flan", 48 }, { u"shel", 40 }, { u"chor", 48 },
        { u"phas", 48 }, { u"mtch", 80 }, { u"pitc", 28 }, { u"idel", 54 }, { u"over", 48 },
        { u"dist", 40 }, { u"degr", 24 }, { u"gdel", 60 }, { u"refl", 40 }, { u"reve", 48 },
    } };
    for (const Length& entry : kLengths)
        if (entry.tag == tag)
            return entry.length;
    return 0;
}

int32_t NextUnityChunkLoc(const ByteArray& bytes, int32_t position)
{
    return unityClamp(static_cast<int64_t>(position) + 8 + unityEven(unityFour(bytes, static_cast<int64_t>(position) + 4)));
}

int32_t GetUnityNumInst(const std::u16string& path, int32_t& position, int32_t& version, int32_t& type)
{
    ByteArray head;
    LoadFile(path, head, 0, 1024);
    const int64_t stored = unityFour(head, 4);
    if (stored < 1 || stored > 4)
        AssertFailed(kUnitySource, "GetUnityNumInst", __LINE__);
    int64_t pos = 0;
    if (stored == 1) {
        version = 1;
        pos = 18;
    } else {
        // Two length-prefixed fields come before the programs. With lengths 10 and 4, pos goes
        // from 12 to 12 + 10 + 8 = 30, then to 30 + 4 + 18 = 52; a bank adds 8, so its count lies
        // at 56 and its first program at 60.
        pos = 12;
        if (unityTag(head, 12) == u"EWBR")
            version = 2;
        else
            version = stored == 3 ? 4 : 3;
        pos += unityEven(unityFour(head, pos + 4)) + 8;
        pos += unityEven(unityFour(head, pos + 4)) + 18;
    }
    // Only a bank holds programs; any other file keeps its type.
    if (unityTag(head, 0) != u"bank") {
        position = unityClamp(pos);
        return 0;
    }
    type = kUnityBankType;
    pos += 8;
    position = unityClamp(pos);
    return unityClamp(unityFour(head, pos - 4));
}

int32_t GetUnityProgramLoc(const std::u16string& path, int32_t index, int32_t& version, int32_t position)
{
    int32_t type = 0;
    int32_t start = 0;
    if (position != 0) {
        ByteArray window;
        LoadFile(path, window, position, kProgramWindow);
        // GetUnityLoc needs the version and type from this call; `start` is not used. A file that
        // is not a bank leaves type 0, so the position comes back unchanged.
        GetUnityNumInst(path, start, version, type);
        // The path must stay empty: with one, this selector would lead through unityFileLoc back
        // to this function, and a bank with programs would recurse without end.
        return unityClamp(static_cast<int64_t>(position)
                          + GetUnityLoc(window, kUnityProgramEnd, type, version, std::u16string()));
    }
    const int32_t count = GetUnityNumInst(path, start, version, type);
    // The index counts programs to step over. With a count of 3, index 3 is the last program's
    // end, 4 still passes, and 5 is reported.
    if (static_cast<int64_t>(index) - 1 > count) {
        AssertFailed(kUnitySource, "GetUnityProgramLoc", __LINE__);
        return start;
    }
    if (index <= 0)
        return start;
    const int64_t fileLength = FileLen(path);
    int64_t pos = start;
    for (int32_t i = 0; i < index && pos < fileLength; ++i) {
        ByteArray window;
        LoadFile(path, window, pos, kProgramWindow);
        const int32_t length = GetUnityLoc(window, kUnityProgramEnd, type, version, std::u16string());
        if (length <= 0)
            break;
        pos += length;
    }
    return unityClamp(pos);
}

int32_t GetUnityMultisampleLen(const std::u16string& path, int32_t type, int32_t start, int32_t version)
{
    if (type != kUnityBankType && type != kUnityProgramType)
        return unityClamp(-static_cast<int64_t>(start));
    const UnityFile file(path);
    if (!file.open())
        return unityClamp(-static_cast<int64_t>(start));
    const auto four = [&file](int64_t at) { return file.four(at); };
    return unityClamp(unityMultisampleLength(four, start, version, file.length()));
}

int32_t AdjustUnityEffectCtr(const ByteArray& program, int32_t position)
{
    const int64_t p = position;
    for (int64_t i = 0; i <= 15; ++i) {
        const std::u16string tag = unityTag(program, p + i);
        if (!isFourCharacters(tag))
            continue;
        // Tested before the general match because "list" is itself a known tag. For position 200,
        // "list" at 203 and "msam" at 211 give 195; taken as the program's end, unityFileLoc adds
        // 8 to stand on "list", then reads the count at 207 and the first record at 211.
        if (tag == u"list" && unityTag(program, p + i + 8) == u"msam")
            return unityClamp(p + i - 8);
        if (isResyncTag(tag))
            return unityClamp(p + i);
    }
    for (int64_t j = 1; j <= 15; ++j) {
        const std::u16string tag = unityTag(program, p - j);
        if (isFourCharacters(tag) && isResyncTag(tag))
            return unityClamp(p - j);
    }
    AssertFailed(kUnitySource, "AdjustUnityEffectCtr", __LINE__);
    return position;
}

// One pass through the program in layout order. A section's position depends on the lengths before
// it, so additions cannot be skipped or reordered, and a selector returns as soon as p reaches its
// element.
int32_t GetUnityLoc(const ByteArray& program, int32_t selector, int32_t type, int32_t& version,
                    const std::u16string& path)
{
    if (type != kUnityBankType && type != kUnityProgramType)
        return 0;
    int64_t p = 0;
    if (selector >= kUnityProgramEnd && !path.empty()) {
        int32_t answer = 0;
        if (unityFileLoc(path, selector, version, p, answer))
            return answer;
    }
    // Taken after the file walk, which may have replaced the version.
    const int32_t v = version;
    const int64_t size = static_cast<int64_t>(program.size());
    const auto at = [&program](int64_t where) { return unityFour(program, where); };
    // A count is walked no further than the data reach.
    const auto beyond = [size](int64_t where) { return where < 0 || where >= size; };

    if (unityTag(program, 0) == u"prog") {
        // Version 1 with a name length of 6 gives 6 + 8 + 56 = 70; a length of 10 stored there
        // leads to 70 + 10 + 4 = 84, and the first oscillator is answered as 92.
        p = unityEven(at(4)) + 8 + fixedBlockLength(v);
        p += unityEven(at(p)) + 4;
    }
    const int64_t s = v == 1 ? 56 : 64;
    p += 8;
    if (selector == kUnityOsc1)
        return unityClamp(p);
    // An oscillator has two length-prefixed fields and a tail of s bytes. In version 3, lengths 5
    // and 8 put the second oscillator 4 + 6 + 4 + 8 + 64 + 4 = 90 bytes on.
    p += 4;
    p += unityEven(at(p)) + 4;
    p += unityEven(at(p)) + s + 4;
    if (selector == kUnityOsc2)
        return unityClamp(p);
    p += 4;
    p += unityEven(at(p)) + 4;
    p += unityEven(at(p)) + s + 12;
    if (selector == kUnityBlock1)
        return unityClamp(p);
    p += 53;
    if (selector == kUnityBlock2)
        return unityClamp(p);
    p += 53;

    const int64_t entries = at(p + 4);
    if (entries >= 64)
        AssertFailed(kUnitySource, "GetUnityLoc", __LINE__);
    p += 8;
    if (selector == kUnityEntryCount)
        return unityClamp(entries);
    for (int64_t k = 0; k < entries && !beyond(p); ++k) {
        if (selector == kUnityEntry + k)
            return unityClamp(p);
        p += 16;
    }

    const int64_t modulators = at(p + 4);
    if (selector == kUnityModCount)
        return unityClamp(modulators);
    if (modulators >= 24)
        AssertFailed(kUnitySource, "GetUnityLoc", __LINE__);
    p += 8;
    for (int64_t i = 0; i < modulators && !beyond(p); ++i) {
        if (selector == kUnityModulator + i)
            return unityClamp(p);
        const int32_t length = GetUnityModLen(unityTag(program, p), v);
        if (length == 0)
            break;
        p += length;
    }

    const int64_t effects = at(p + 4);
    if (effects >= 24)
        AssertFailed(kUnitySource, "GetUnityLoc", __LINE__);
    p += 8;
    for (int64_t j = 0; j < effects && !beyond(p); ++j) {
        if (selector == kUnityEffect + j)
            return unityClamp(p);
        checkEffectTag(program, p);
        const std::u16string t = unityTag(program, p);
        // h corrects the nominal length. The version alone settles "over", and "idel" in version
        // 3; otherwise -2 stands unless the byte at 6 is 1 or the tag is "chor" or "pitc" in
        // version 4. A "comp" at 300 without that byte aims at 300 - 2 + 48 = 346.
        int64_t h = -2;
        if (t == u"over")
            h = v == 3 ? -2 : 0;
        else if (t == u"idel" && v == 3)
            h = -2;
        else if (GetIntelBytes(program, p + 6, 1) == 1 || ((t == u"chor" || t == u"pitc") && v == 4))
            h = 0;
        const int64_t next = AdjustUnityEffectCtr(program, unityClamp(p + h + GetUnityEffectLen(t)));
        // The shortest known effect still moves on by 24 - 2 - 15 = 7 bytes when its tag is found
        // farthest back; an unknown tag, with length 0, may not.
        if (next <= p)
            break;
        p = next;
    }

    const int64_t second = at(p + 4);
    if (second >= 24)
        AssertFailed(kUnitySource, "GetUnityLoc", __LINE__);
    p += 8;
    for (int64_t l = 0; l < second && !beyond(p); ++l) {
        if (selector == kUnitySecondEffect + l)
            return unityClamp(p);
        const std::u16string t = unityTag(program, p);
        // In this second list "reve" counts 40 bytes instead of 48, and no -2 correction applies.
        const int64_t next = AdjustUnityEffectCtr(program, unityClamp(p + (t == u"reve" ? 40 : GetUnityEffectLen(t))));
        if (next <= p)
            break;
        p = next;
    }
    if (selector == kUnityProgramEnd)
        return unityClamp(p);

    const int64_t multisamples = at(p + 4);
    p += 8;
    for (int64_t m = 0; m < multisamples && !beyond(p); ++m) {
        if (selector == kUnityMultisample + m)
            return unityClamp(p);
        const int64_t next = p + 4 + unityMultisampleLength(at, p + 4, v, size);
        if (next <= p)
            break;
        p = next;
    }
    return 0;
}

int32_t FindUnityHeader(const std::u16string& path, int32_t& version, int32_t index, std::u16string& name)
{
    const int32_t a = GetUnityProgramLoc(path, index, version, 0);
    const UnityFile file(path);
    if (!file.open()) {
        AssertFailed(kUnitySource, "FindUnityHeader", __LINE__);
        return a;
    }
    const int64_t length = file.four(static_cast<int64_t>(a) + 4);
    // The name is read from the bytes present only.
    const int64_t present = std::clamp<int64_t>(file.length() - (static_cast<int64_t>(a) + 8), 0, length < 0 ? 0 : length);
    std::u16string text = SpaceStr(unityClamp(present));
    if (!text.empty())
        ReadTextAt(file.stream(), a + 8, text);
    name = RTrimStr(text);
    return unityClamp(static_cast<int64_t>(a) + unityEven(length) + 8);
}

// Makes the same additions as the "prog" branch of GetUnityLoc, in file positions; the two have to
// change together.
int32_t FindUnityOsc(const std::u16string& path, int32_t index)
{
    int32_t version = 0;
    std::u16string name;
    int64_t p = FindUnityHeader(path, version, index, name);
    const UnityFile file(path);
    if (!file.open()) {
        AssertFailed(kUnitySource, "FindUnityOsc", __LINE__);
        return unityClamp(p);
    }
    if (version < 1 || version > 4)
        AssertFailed(kUnitySource, "FindUnityOsc", __LINE__);
    p += fixedBlockLength(version);
    return unityClamp(p + unityEven(file.four(p)) + 4);
}

// Tags shared with the other tables have their own lengths here: "pitc" is 12 against 28 in
// GetUnityEffectLen, "enve" 52 against 56 in GetUnityModLen.
int32_t GetUnityObjLen(const std::u16string& tag)
{
    struct Group {
        std::u16string_view tags;
        int32_t length;
    };
    static constexpr std::array<Group, 17> kGroups { {
        { u"inse", 34 },
        { u"modu", 28 },
        { u"boos", 18 },
        { u"oen1|oen2|ost1|ost2|okt1|okt2|osc1|osc2|osy1|osy2", 10 },
        { u"ints|lnks", 18 },
        { u"osw1|osw2|oin1|oin2", 12 },
        { u"oms1|oms2", 8 },
        { u"ofs1|ofs2|oct1|oct2|oft1|oft2", 12 },
        { u"flos", 18 },
        { u"orn1|orn2|otp1|otp2|ofa1|ofa2|ovo1|ovo2|opa1|opa2", 12 },
        { u"fen1|fen2|fo11|fo12|fo21|fo22|ffi1|ffi2|pfin", 10 },
        { u"fty1|fty2|fcs1|fcs2", 12 },
        { u"fcu1|fcu2|fsp1|fsp2|fca1|fca2", 12 },
        { u"fre1|fre2|fov1|fov2|ptyp", 12 },
        { u"pup|pdow", 12 },
        { u"volu|pan|pitc|snd1|snd2|osr1|osr2|ofr1|ofr2", 12 },
        { u"enve|lfo", 52 },
    } };
    if (!tag.empty() && tag.find(u'|') == std::u16string::npos) {
        for (const Group& group : kGroups) {
            std::u16string_view rest = group.tags;
            while (!rest.empty()) {
                const std::size_t bar = rest.find(u'|');
                if (rest.substr(0, bar) == tag)
                    return group.length;
                rest = bar == std::u16string_view::npos ? std::u16string_view() : rest.substr(bar + 1);
            }
        }
    }
    AssertFailed(kUnitySource, "GetUnityObjLen", __LINE__);
    return 0;
}

// Tags and lengths pair up by place: "osci" takes 72 or 82, "filt" 49, and so on to "reve" with
// 90. Inserting into one list means inserting into the other.
int32_t GetUnityBlockLen(const std::u16string& tag, int32_t version)
{
    std::vector<int32_t> lengths;
    if (version >= 0)
        lengths.push_back(version == 1 ? 72 : 82);
    for (int32_t length : { 49, 12, 52, 50, 36, 44, 14, 90 })
        lengths.push_back(length);
    std::vector<std::u16string> tags;
    SplitBarList(u"osci|filt|rout|enve|LFO|chor|idel|refl|reve|msam|zone", tags);
    // Without an "osci" entry the lengths no longer line up with the tags.
    if (version < 0)
        return 0;
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (tags[i] == tag)
            return i < lengths.size() ? lengths[i] : 0;
    return 0;
}

int32_t GetUnitySampleIndexOffset(const std::u16string& path, int32_t /*unused*/, int32_t version, int32_t type,
                                  std::vector<int32_t>& table)
{
    ByteArray head;
    LoadFile(path, head, 0, 131072);
    if (version < 1)
        AssertFailed(kUnitySource, "GetUnitySampleIndexOffset", __LINE__);
    std::vector<int32_t> numbers;
    const int32_t first = GetUnityLoc(head, kUnityMultisample, type, version, path);
    const UnityFile file(path);
    const int64_t count = first > 4 ? file.four(static_cast<int64_t>(first) - 4) : 0;
    for (int64_t i = 0; i < count && i < kUnitySample - kUnityMultisample; ++i) {
        const int32_t c = GetUnityLoc(head, unityClamp(kUnityMultisample + i), type, version, path);
        if (c <= 0 || c >= file.length())
            break;
        const int64_t length = GetUnityMultisampleLen(path, type, c + 4, version);
        ByteArray record;
        // If the record cannot be measured, the length is -(c + 4), the sum -c, and the clamp
        // makes it 0. The check on c keeps the upper bound positive.
        LoadFile(path, record, c, std::clamp<int64_t>(length + 4, 0, file.length() - c));
        const int64_t size = static_cast<int64_t>(record.size());
        // Same layout as in unityMultisampleLength, but counted from the record's start, 4 bytes
        // before the name length, so 10 and 14 become 14 and 18.
        int64_t d = unityEven(unityFour(record, 4)) + (version == 1 ? 14 : 18);
        const int64_t zones = unityFour(record, d + 4);
        d += 8;
        for (int64_t z = 0; z < zones && d >= 0 && d < size; ++z) {
            const int64_t name = unityEven(unityFour(record, d + 8));
            const int64_t sample = unityFour(record, d + name + 12);
            if (sample >= 0 && sample < kUnitySampleNumbers
                && std::find(numbers.begin(), numbers.end(), sample) == numbers.end())
                numbers.push_back(static_cast<int32_t>(sample));
            const int64_t next = d + name + (version == 1 ? 72 : 80);
            if (next <= d)
                break;
            d = next;
        }
    }
    std::sort(numbers.begin(), numbers.end());
    table.assign(kUnitySampleNumbers, 0);
    // Numbers 12, 3, 7 and 7 leave 3, 7, 12, so table[3] is 0, table[7] is 1 and table[12] is 2.
    // The lowest number in use thus reads the same as an unused one.
    for (std::size_t r = 0; r < numbers.size(); ++r)
        table[static_cast<std::size_t>(numbers[r])] = static_cast<int32_t>(r);
    return 2;
}

} // namespace morvex
