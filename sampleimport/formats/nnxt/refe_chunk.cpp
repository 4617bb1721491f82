/*
 * Turns the reference chunk of a document into path strings and back. Parse walks forward through
 * a bounds-checked reader, and the fields must be taken in stored order because the place of each
 * depends on the lengths before it. Build writes the same order into a scratch array, fills in the
 * chunk length last, splices the result into a new copy of the document and then adjusts two
 * values near the document's start. The header versions kept by Parse decide which optional bytes
 * Build writes, so both must test the same version limits. Between the two, the setters keep the
 * absolute and relative forms in step.
 */
#include "sampleimport/formats/nnxt/refe_chunk.h"

#include "sampleimport/formats/nnxt/reason_patch.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/writer/sample_paths.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace morvex {
namespace {

constexpr const char* kREFESource = "REFEChunk";
constexpr uint8_t kRecordMark = 0xBC;
constexpr uint8_t kTrailingByte = 13;
constexpr char16_t kComputerName[] = u"My Computer";
// Has to end in "(/)", because volumeRoot recognises the POSIX root by those three characters when
// the chunk is read back.
constexpr char16_t kRootDisplayName[] = u"Root (/)";

// Reads forward through the document; a read past its end is reported once
// and gives 0 or an empty text.
class ChunkReader {
public:
    // Holds the array by reference, so the array must outlive the reader and must not be resized
    // while reading.
    ChunkReader(const ByteArray& bytes, int64_t position) : bytes_(bytes), position_(position) {}

    // Never negative, even with the position past the end, so the callers can compare and clamp
    // against it directly.
    int64_t left() const { return std::max<int64_t>(static_cast<int64_t>(bytes_.size()) - position_, 0); }
    int64_t position() const { return position_; }
    void seek(int64_t position) { position_ = position; }

    uint8_t byte()
    {
        if (left() < 1) {
            overrun();
            return 0;
        }
        return bytes_.data()[position_++];
    }
    // When fewer than 4 bytes remain the position jumps to the end, so later reads give 0 or empty
    // texts instead of picking up the leftover bytes as something else.
    int32_t four()
    {
        if (left() < 4) {
            overrun();
            position_ = static_cast<int64_t>(bytes_.size());
            return 0;
        }
        const uint8_t* p = bytes_.data() + position_;
        position_ += 4;
        // The bytes are widened to unsigned before the shift, since a byte of 0x80 or more shifted
        // by 24 would not fit a signed int.
        return static_cast<int32_t>(uint32_t { p[0] } << 24 | uint32_t { p[1] } << 16 | uint32_t { p[2] } << 8 | p[3]);
    }
    // A count of texts (each at least its 4-byte length) held to the bytes
    // left.
    int32_t count()
    {
        const int32_t n = four();
        // With 40 bytes left a stored count of 100 becomes 10, and 0xFFFFFFFF, which reads as -1,
        // becomes 0.
        return static_cast<int32_t>(std::clamp<int64_t>(n, 0, left() / 4));
    }
    std::u16string text()
    {
        if (left() < 4) {
            overrun();
            position_ = static_cast<int64_t>(bytes_.size());
            return {};
        }
        auto at = static_cast<int32_t>(position_);
        std::u16string result = GetReasonString(bytes_, at);
        position_ = at;
        return result;
    }
    std::vector<std::u16string> texts(int32_t n)
    {
        std::vector<std::u16string> result;
        // Stops at the end of the bytes even below n, so the result may hold fewer texts than
        // asked for.
        for (int32_t i = 0; i < n && left() > 0; ++i)
            result.push_back(text());
        return result;
    }
    // `n` bytes (fewer when the document ends) appended to `into`.
    void copy(int64_t n, ByteArray& into)
    {
        const int64_t present = std::clamp<int64_t>(n, 0, left());
        if (present < n)
            overrun();
        // The old size is taken before the resize, because the new bytes go behind whatever the
        // target already holds.
        const uint64_t start = into.size();
        into.ResizePreserve(start + static_cast<uint64_t>(present));
        if (present > 0)
            std::memcpy(into.data() + start, bytes_.data() + position_, static_cast<std::size_t>(present));
        position_ += present;
    }

private:
    void overrun()
    {
        if (!reported_)
            AssertFailed(kREFESource, "CREFEChunk::Parse", __LINE__);
        reported_ = true;
    }

    const ByteArray& bytes_;
    int64_t position_;
    // Once set it stays set for the reader's life, so one truncated chunk gives one report however
    // many reads fail after it.
    bool reported_ = false;
};

void appendByte(ByteArray& bytes, uint8_t value)
{
    bytes.ResizePreserve(bytes.size() + 1);
    bytes.data()[bytes.size() - 1] = value;
}

void appendFour(ByteArray& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        appendByte(bytes, static_cast<uint8_t>(value >> shift));
}

// Overwrites four existing bytes and never grows the array; a place that does not lie wholly
// inside is left alone.
void putFour(ByteArray& bytes, uint64_t at, uint32_t value)
{
    if (at + 4 > bytes.size())
        return;
    for (uint64_t i = 0; i < 4; ++i)
        bytes.data()[at + i] = static_cast<uint8_t>(value >> (8 * (3 - i)));
}

// Gives 0 when the four bytes do not lie wholly inside, without a report.
uint32_t readFour(const ByteArray& bytes, uint64_t at)
{
    if (at + 4 > bytes.size())
        return 0;
    const uint8_t* p = bytes.data() + at;
    return uint32_t { p[0] } << 24 | uint32_t { p[1] } << 16 | uint32_t { p[2] } << 8 | p[3];
}

// Takes five bytes and drops the first and last without checking them. Element 1 of the result is
// the version that later decides which optional bytes follow.
std::array<uint8_t, 3> readHeader(ChunkReader& reader)
{
    reader.byte();
    std::array<uint8_t, 3> header {};
    for (uint8_t& b : header)
        b = reader.byte();
    reader.byte();
    return header;
}

void appendHeader(ByteArray& bytes, const std::array<uint8_t, 3>& header)
{
    appendByte(bytes, kRecordMark);
    for (uint8_t b : header)
        appendByte(bytes, b);
    appendByte(bytes, 0);
}

// Starts at `from`; a start at or past the end gives an empty text, which a path made of a volume
// alone relies on.
std::u16string join(const std::vector<std::u16string>& parts, std::size_t from, const std::u16string& separator)
{
    std::u16string result;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (i > from)
            result += separator;
        result += parts[i];
    }
    return result;
}

// The elements of a path at either separator; empty ones are dropped.
std::vector<std::u16string> splitPath(const std::u16string& path)
{
    std::vector<std::u16string> parts;
    std::u16string part;
    for (char16_t c : path) {
        if (c == u'\\' || c == u'/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// The volume root of a display name: "Root (/)" the POSIX root, "... (D:)"
// the drive D; without the colon the second-to-last character is taken as
// the letter.
std::u16string volumeRoot(const std::u16string& display)
{
    const std::size_t n = display.size();
    // Must come before the last rule below, which would take the "/" of "Root (/)" for a drive
    // letter.
    if (n >= 3 && display.compare(n - 3, 3, u"(/)") == 0)
        return u"/";
    // "Local Disk (D:)" has 15 characters, so the letter is at index 12 and the result is "D:\".
    if (n >= 3 && display.compare(n - 2, 2, u":)") == 0)
        return std::u16string(1, display[n - 3]) + u":\\";
    if (n >= 2)
        return std::u16string(1, display[n - 2]) + u":\\";
    return {};
}

// The folder holding the document, without a trailing separator ("/" stays).
std::u16string documentFolder(const std::u16string& documentPath)
{
    return RemovePathSeparator(GetFolderPart(documentPath));
}

} // namespace

bool CREFEChunk::Parse(const ByteArray& document, int32_t position, const std::u16string& documentPath)
{
    // The size test stands before the comparison so that memcmp never reads outside the document.
    // The members are reset only after this check, which is what keeps them unchanged on failure.
    if (position < 0 || static_cast<uint64_t>(position) + 8 > document.size()
        || std::memcmp(document.data() + position, "REFE", 4) != 0) {
        AssertFailed(kREFESource, "CREFEChunk::Parse", __LINE__);
        return false;
    }
    documentPath_ = documentPath;
    // The reset matters when one object parses twice: an absent record assigns nothing, and the
    // relative path and the block are built by appending. The texts behind the records are not
    // reset here because they are assigned on every pass.
    relativePath_.clear();
    absolutePath_.clear();
    databasePath_.clear();
    databaseName_.clear();
    volumeText_.clear();
    volumeKind_ = 15;
    absoluteBlock_.Clear();
    relativeExtra_ = databaseExtra_ = absoluteByte_ = absoluteLast_ = 0;

    ChunkReader reader(document, int64_t { position } + 8);
    topHeader_ = readHeader(reader);

    relativeHeader_ = readHeader(reader);
    // Any value but 1 counts as absent, and then no further byte of the record is consumed.
    if (reader.byte() == 1) {
        const int32_t levels = std::max(reader.four(), 0);
        const std::vector<std::u16string> parts = reader.texts(reader.count());
        // Each level is at least one character of the path: held to the
        // bytes of the document, so a huge count cannot grow the text.
        const int64_t steps = std::min<int64_t>(levels, static_cast<int64_t>(document.size()));
        for (int64_t i = 0; i < steps; ++i)
            relativePath_ += u"..\\";
        // Two levels with the elements "Samples" and "Kick.wav" give "..\..\Samples\Kick.wav".
        relativePath_ += join(parts, 0, u"\\");
        if (relativeHeader_[1] >= 5)
            relativeExtra_ = reader.byte();
    }

    databaseHeader_ = readHeader(reader);
    if (reader.byte() == 1) {
        databaseName_ = reader.text();
        databasePath_ = join(reader.texts(reader.count()), 0, u"\\");
        if (databaseHeader_[1] >= 5)
            databaseExtra_ = reader.byte();
    }

    absoluteHeader_ = readHeader(reader);
    if (reader.byte() == 1) {
        volumeText_ = reader.text();
        volumeKind_ = std::min<int32_t>(reader.byte(), 15);
        const std::vector<std::u16string> parts = reader.texts(reader.count());
        // Element 0 is the computer and is ignored, element 1 names the volume. "My Computer",
        // "Local Disk (C:)", "Samples", "Kick.wav" gives "C:\Samples\Kick.wav"; with fewer than
        // two elements the absolute path stays empty.
        if (parts.size() >= 2) {
            const std::u16string root = volumeRoot(parts[1]);
            absolutePath_ = root + join(parts, 2, root == u"/" ? u"/" : u"\\");
        }
        absoluteByte_ = reader.byte();
        if (absoluteHeader_[1] >= 8) {
            // The block is kept whole: its length, its bytes and 4 more.
            const int64_t at = reader.position();
            // Read as unsigned so that a large length does not turn negative. The seek back makes
            // the copy include the length itself: a length of 12 keeps 4 + 12 + 4 = 20 bytes, and
            // copy cuts an oversized one to the bytes left.
            const auto length = static_cast<uint32_t>(reader.four());
            reader.seek(at);
            reader.copy(4 + int64_t { length } + 4, absoluteBlock_);
        }
        if (absoluteHeader_[1] >= 9)
            absoluteLast_ = reader.byte();
    }

    // With no relative path stored, one is derived from the absolute path, which itself falls back
    // to the document's folder.
    if (relativePath_.empty()) {
        if (absolutePath_.empty())
            absolutePath_ = documentFolder(documentPath_);
        if (!documentPath_.empty())
            relativePath_ = RelativePath(absolutePath_, documentPath_);
    }

    // These texts follow the records whether or not the records were present. A document that ends
    // early still gives true here, with the unread texts empty.
    fileName_ = reader.text();
    databaseName_ = reader.text();
    text3_ = reader.text();
    reader.byte();
    text4_ = reader.text();
    return true;
}

bool CREFEChunk::Build(ByteArray& document, int32_t position, bool replace)
{
    // A position equal to the size is allowed and appends the chunk at the end.
    if (position < 0 || static_cast<uint64_t>(position) > document.size()) {
        AssertFailed(kREFESource, "CREFEChunk::Build", __LINE__);
        return false;
    }
    int64_t oldSize = 0;
    if (replace) {
        const bool tagged = static_cast<uint64_t>(position) + 8 <= document.size()
            && std::memcmp(document.data() + position, "REFE", 4) == 0;
        const int64_t length = tagged ? readFour(document, static_cast<uint64_t>(position) + 4) : 0;
        // The stored length leaves out the tag, itself and the padding: a length of 17 occupies 8
        // + 17 + 1 = 26 bytes.
        oldSize = 8 + length + (length & 1);
        // An old chunk that runs past the document is not erased blindly.
        if (!tagged || position + oldSize > static_cast<int64_t>(document.size())) {
            AssertFailed(kREFESource, "CREFEChunk::Build", __LINE__);
            return false;
        }
    }

    ByteArray& chunk = buffer_;
    chunk.Clear();
    for (char c : { 'R', 'E', 'F', 'E' })
        appendByte(chunk, static_cast<uint8_t>(c));
    // Placeholder for the length, which is known only once all the texts are written.
    appendFour(chunk, 0);
    appendHeader(chunk, topHeader_);

    appendHeader(chunk, relativeHeader_);
    if (!relativePath_.empty()) {
        std::vector<std::u16string> parts = splitPath(relativePath_);
        // Only the leading ".." elements become levels; one further in stays an element.
        // "..\..\Samples\Kick.wav" gives 2 levels and 2 elements. The levels must be counted
        // before the erase, which invalidates the iterator.
        const auto up = std::find_if(parts.begin(), parts.end(), [](const std::u16string& p) { return p != u".."; });
        const auto levels = static_cast<uint32_t>(up - parts.begin());
        parts.erase(parts.begin(), up);
        appendByte(chunk, 1);
        appendFour(chunk, levels);
        appendFour(chunk, static_cast<uint32_t>(parts.size()));
        for (const std::u16string& part : parts)
            AppendReasonString(chunk, part);
        if (relativeHeader_[1] >= 5)
            appendByte(chunk, relativeExtra_);
    } else {
        appendByte(chunk, 0);
    }

    appendHeader(chunk, databaseHeader_);
    if (!databasePath_.empty()) {
        const std::vector<std::u16string> parts = splitPath(databasePath_);
        appendByte(chunk, 1);
        AppendReasonString(chunk, databaseName_);
        appendFour(chunk, static_cast<uint32_t>(parts.size()));
        for (const std::u16string& part : parts)
            AppendReasonString(chunk, part);
        if (databaseHeader_[1] >= 5)
            appendByte(chunk, databaseExtra_);
    } else {
        appendByte(chunk, 0);
    }

    appendHeader(chunk, absoluteHeader_);
    if (!absolutePath_.empty()) {
        // Tested on the text itself, because splitPath drops the leading slash.
        const bool posix = absolutePath_.front() == u'/';
        std::vector<std::u16string> parts = splitPath(absolutePath_);
        if (posix) {
            parts.insert(parts.begin(), kRootDisplayName);
        } else if (!parts.empty()) {
            // "C:" becomes the display name "Local Disk (C:)".
            parts.front() = u"Local Disk (" + parts.front() + u")";
        }
        appendByte(chunk, 1);
        AppendReasonString(chunk, volumeText_);
        appendByte(chunk, static_cast<uint8_t>(volumeKind_));
        // One more than the parts, for the computer name written ahead of them:
        // "/samples/kick.wav" gives 3 parts and a count of 4.
        appendFour(chunk, static_cast<uint32_t>(parts.size() + 1));
        AppendReasonString(chunk, kComputerName);
        for (const std::u16string& part : parts)
            AppendReasonString(chunk, part);
        appendByte(chunk, absoluteByte_);
        if (absoluteHeader_[1] >= 8) {
            // The kept block begins with its own length, so it goes out as it is. Without one, as
            // when the record was absent on reading, a zero length and four zero bytes keep the
            // layout that version 8 expects.
            if (absoluteBlock_.size() >= 4) {
                chunk.Append(absoluteBlock_);
            } else {
                appendFour(chunk, 0);
                appendFour(chunk, 0);
            }
        }
        if (absoluteHeader_[1] >= 9)
            appendByte(chunk, absoluteLast_);
    } else {
        appendByte(chunk, 0);
    }

    AppendReasonString(chunk, fileName_);
    AppendReasonString(chunk, databaseName_);
    AppendReasonString(chunk, text3_);
    appendByte(chunk, kTrailingByte);
    AppendReasonString(chunk, text4_);
    // Done before the padding so that the length leaves it out: a chunk of 31 bytes stores 23 and
    // is then padded to 32.
    putFour(chunk, 4, static_cast<uint32_t>(chunk.size() - 8));
    if (chunk.size() % 2 != 0)
        appendByte(chunk, 0);

    const int64_t newSize = static_cast<int64_t>(chunk.size());
    // What lies behind the replaced chunk, or behind the position when inserting. It moves as a
    // block to follow the new chunk.
    const uint64_t tail = document.size() - static_cast<uint64_t>(position + oldSize);
    ByteArray result;
    result.Allocate(static_cast<uint64_t>(position) + chunk.size() + tail);
    if (position > 0)
        std::memcpy(result.data(), document.data(), static_cast<std::size_t>(position));
    std::memcpy(result.data() + position, chunk.data(), chunk.size());
    if (tail > 0)
        std::memcpy(result.data() + position + newSize, document.data() + position + oldSize, tail);
    document = std::move(result);
    if (document.size() >= 8)
        putFour(document, 4, static_cast<uint32_t>(document.size() - 8));
    // The unsigned sum wraps, so a chunk that shrinks by 10 bytes lowers the value by 10. In a
    // document shorter than 20 bytes nothing is written.
    putFour(document, 16, readFour(document, 16) + static_cast<uint32_t>(newSize - oldSize));
    return true;
}

// Overwrites the file name, so a caller who wants a different one must call SetFileName
// afterwards. The database path is left alone.
void CREFEChunk::SetLocation(const std::u16string& path)
{
    absolutePath_ = path;
    fileName_ = GetFileNamePart(path);
    if (!documentPath_.empty())
        relativePath_ = RelativePath(path, documentPath_);
}

// Leaves the file name as it was. The relative path is stored with the caller's separators, which
// does no harm in Build because splitPath accepts both.
void CREFEChunk::SetRelativePath(const std::u16string& path)
{
    relativePath_ = path;
    if (documentPath_.empty())
        return;
    // A reference that climbs or is a bare name is walked from the
    // document's folder by the resolver itself; any other is appended to
    // that folder, in the document's own separator.
    const bool climbs = path.starts_with(u"..");
    const bool bare = path.find_first_of(u"\\/") == std::u16string::npos;
    if (climbs || bare) {
        absolutePath_ = ResolveRelativePath(documentPath_, path);
        return;
    }
    const char16_t separator = GetPathSeparator(documentPath_).front();
    std::u16string reference = path;
    // Only the copy used for resolving is rewritten: beside "/docs/p.sxt" the reference
    // "Samples\Kick.wav" is resolved as "Samples/Kick.wav".
    std::replace_if(reference.begin(), reference.end(), [](char16_t c) { return c == u'\\' || c == u'/'; }, separator);
    absolutePath_ = ResolveRelativePath(documentFolder(documentPath_), reference);
}

} // namespace morvex
