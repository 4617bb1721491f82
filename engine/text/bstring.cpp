/*
 * Stores a byte text in pool or heap storage and edits, formats and streams it. Most operations
 * that change the text go through setText and replaceWith, which copy before freeing; append and
 * removeDots allocate for themselves, so a failed allocation leaves the old text in place.
 * Formatters first write to a local array, a temporary string or the one shared buffer, then store
 * the result through setText. The stream form keeps null and empty apart by their length field,
 * and read stores a text only when it has arrived whole.
 */
#include "engine/text/bstring.h"

#include "engine/memory/pool_mem.h"

#include "varave/gp/stream.h"
#include "varave/gp/text_encoding.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr std::size_t kFormatBufferBytes = 0x20000;

// The lock guards both the pointer and the characters behind it, so whoever formats must hold it
// until the result has been copied out.
struct FormatBuffer {
    std::mutex lock;
    char* bytes = nullptr;
};

FormatBuffer& formatBuffer()
{
    // Allocated once and never deleted, so the lock stays valid for strings formatted while static
    // objects are being destroyed.
    static FormatBuffer* buffer = new FormatBuffer;
    return *buffer;
}

// An integer for "%d" that never overflows the conversion.
int wholeNumber(double x)
{
    // Written as a negated range test so that NaN, which fails every comparison, also gives 0.
    // Casting a value outside the range of int would be undefined.
    if (!(x >= double(INT_MIN) && x <= double(INT_MAX)))
        return 0;
    return static_cast<int>(x);
}

std::string byteCountText(double x, bool noGigabytes)
{
    char text[64];
    // MB and GB start above half a unit, kB only above a whole one: 629145600 gives 0.59 GB, while
    // 1024 still prints as plain 1024. With noGigabytes set, large counts stay in MB.
    if (!noGigabytes && x > 536870912.0)
        std::snprintf(text, sizeof text, "%.2f GB", x / 1073741824.0);
    else if (x > 524288.0)
        std::snprintf(text, sizeof text, "%.2f MB", x / 1048576.0);
    else if (x > 1024.0)
        std::snprintf(text, sizeof text, "%.2f kB", x / 1024.0);
    else
        std::snprintf(text, sizeof text, "%d", wholeNumber(x));
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Storage

char* BString::allocate(std::size_t bytes)
{
    // Pool storage comes zeroed but malloc storage does not, so callers must write the terminator
    // themselves.
    if (pool_)
        return static_cast<char*>(pool_->allocZeroed(bytes));
    return static_cast<char*>(std::malloc(bytes));
}

void BString::deallocate(char* text) noexcept
{
    if (!text)
        return;
    // The pool is looked up now, not remembered per text; changing pool_ while a text is held
    // would send the storage to the wrong owner.
    if (pool_)
        pool_->free(text);
    else
        std::free(text);
}

void BString::release() noexcept
{
    deallocate(text_);
    text_ = nullptr;
}

// New storage holding the bytes; the old text goes back only once the copy
// is made, so that the bytes may come from the old text itself. The copy and
// its terminator write every byte asked for, so none is zeroed first.
void BString::replaceWith(const char* bytes, std::size_t length)
{
    // One extra byte holds the terminator, so a length of 0 still allocates and gives an empty
    // text rather than null.
    char* fresh = pool_ ? static_cast<char*>(pool_->alloc(length + 1)) : static_cast<char*>(std::malloc(length + 1));
    if (fresh) {
        std::memcpy(fresh, bytes, length);
        fresh[length] = 0;
    }
    // This runs even when the allocation failed: the old text is then lost and the string becomes
    // null, unlike in append.
    deallocate(text_);
    text_ = fresh;
}

void BString::setText(const char* text)
{
    if (!text) {
        release();
        return;
    }
    replaceWith(text, std::strlen(text));
}

std::size_t BString::length() const noexcept { return text_ ? std::strlen(text_) : 0; }

// ---------------------------------------------------------------------------
// Construction and assignment

BString::BString(const char* text) { setText(text); }

// Only the text is copied; pool_ keeps its null default, so the copy lives on the heap whatever
// the source uses.
BString::BString(const BString& other) { setText(other.text_); }

BString::BString(char character)
{
    const char text[2] = {character, 0};
    // The length is given rather than measured, so even a zero character is stored as one byte,
    // although length() then answers 0.
    replaceWith(text, 1);
}

BString& BString::operator=(const char* text)
{
    setText(text);
    return *this;
}

BString& BString::operator=(const BString& other)
{
    // The target keeps its own pool; only the characters are taken over.
    if (this != &other)
        setText(other.text_);
    return *this;
}

void BString::append(const char* text)
{
    if (!text)
        return;
    if (!text_) {
        setText(text);
        return;
    }
    const std::size_t own = std::strlen(text_);
    const std::size_t added = std::strlen(text);
    // The joined text is built beside the old one, so the addition may point into this string's
    // own text and a failed allocation changes nothing.
    char* joined = allocate(own + added + 1);
    if (!joined)
        return;
    std::memcpy(joined, text_, own);
    std::memcpy(joined + own, text, added);
    joined[own + added] = 0;
    deallocate(text_);
    text_ = joined;
}

void BString::append(const BString& other)
{
    if (!other.text_)
        return;
    if (!text_)
        *this = other;
    else
        append(other.text_);
}

BString BString::concat(const BString& a, const BString& b)
{
    // The const char* constructor makes joined heap-held. If a has no text, append stores a copy
    // of b's; if neither has, the result is null.
    BString joined(a.text_);
    joined.append(b.text_);
    return joined;
}

// ---------------------------------------------------------------------------
// Queries and edits

bool BString::operator==(const BString& other) const noexcept
{
    // When either side is null, they are equal only if both are; strcmp never sees a null pointer.
    if (!text_ || !other.text_)
        return !text_ && !other.text_;
    return std::strcmp(text_, other.text_) == 0;
}

char BString::charAt(int position) const noexcept
{
    const std::size_t len = length();
    if (len == 0)
        return 0;
    if (position == -1)
        return text_[len - 1];
    // Positions outside the text answer 0 instead of reading past it.
    if (position < 0 || std::size_t(position) >= len)
        return 0;
    return text_[position];
}

int BString::find(const char* pattern, int from) const noexcept
{
    if (!text_ || !pattern || from < 0)
        return -1;
    // With "abcab" and from 1 the search starts at byte 2 and finds "ab" at 3. A start equal to
    // the length is still allowed, as it points at the terminator.
    const std::size_t start = from == 0 ? 0 : std::size_t(from) + 1;
    if (start > length())
        return -1;
    const char* hit = std::strstr(text_ + start, pattern);
    return hit ? int(hit - text_) : -1;
}

bool BString::contains(const BString& a, const BString& b, bool caseSensitive)
{
    if (!a.text_ || !b.text_)
        return false;
    if (caseSensitive)
        return std::strstr(a.text_, b.text_) != nullptr;
    std::string upperA(a.text_);
    std::string upperB(b.text_);
    // Copies are upper-cased, byte by byte and by the current C locale. The cast matters because
    // toupper is undefined for negative char values other than EOF.
    for (char& c : upperA)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : upperB)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upperA.find(upperB) != std::string::npos;
}

BString BString::left(std::size_t n) const
{
    BString part;
    if (text_)
        part.replaceWith(text_, std::min(n, length()));
    return part;
}

BString BString::right(std::size_t n) const
{
    BString part;
    if (text_) {
        const std::size_t len = length();
        const std::size_t take = std::min(n, len);
        // For "abcab" and n = 3, take is 3 and the copy starts at byte 2, giving "cab". An n
        // beyond the length takes the whole text.
        part.replaceWith(text_ + len - take, take);
    }
    return part;
}

void BString::spacesToUnderscores() noexcept
{
    if (!text_)
        return;
    for (char* p = text_; *p; ++p)
        if (std::isspace(static_cast<unsigned char>(*p)))
            *p = '_';
}

void BString::removeDots()
{
    if (!text_)
        return;
    std::string kept;
    for (const char* p = text_; *p; ++p)
        if (*p != '.')
            kept.push_back(*p);
    // The filtered text is complete before storage is requested, so a failure here leaves the dots
    // and the old text as they were.
    char* fresh = allocate(kept.size() + 1);
    if (!fresh)
        return;
    std::memcpy(fresh, kept.c_str(), kept.size() + 1);
    deallocate(text_);
    text_ = fresh;
}

// ---------------------------------------------------------------------------
// Formatting

void startStringFormatting()
{
    FormatBuffer& buffer = formatBuffer();
    std::lock_guard<std::mutex> guard(buffer.lock);
    // A second call keeps the existing buffer.
    if (!buffer.bytes)
        buffer.bytes = new char[kFormatBufferBytes];
}

void stopStringFormatting()
{
    FormatBuffer& buffer = formatBuffer();
    std::lock_guard<std::mutex> guard(buffer.lock);
    delete[] buffer.bytes;
    // Null marks the buffer as gone, so a later format call allocates a new one instead of writing
    // to freed memory.
    buffer.bytes = nullptr;
}

void BString::format(const char* format, ...)
{
    FormatBuffer& buffer = formatBuffer();
    std::lock_guard<std::mutex> guard(buffer.lock);
    if (!buffer.bytes)
        buffer.bytes = new char[kFormatBufferBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer.bytes, kFormatBufferBytes, format, args);
    va_end(args);
    buffer.bytes[kFormatBufferBytes - 1] = 0;
    // The copy is made while the lock is still held, before another thread can overwrite the
    // buffer. Arguments may point into this string's own text, since that is freed only here.
    setText(buffer.bytes);
}

std::string formatByteCount(std::uint64_t bytes, bool noGigabytes)
{
    return byteCountText(static_cast<double>(bytes), noGigabytes);
}

void BString::formatByteSize(double bytes, bool noGigabytes)
{
    setText(byteCountText(bytes, noGigabytes).c_str());
}

void formatAutoRange(char* out, std::size_t size, float v) noexcept
{
    if (v >= 1000.0f)
        std::snprintf(out, size, "%5.1fk", double(v * 0.001f));
    else if (v >= 1.0f)
        std::snprintf(out, size, "%5.1f", double(v));
    else
        std::snprintf(out, size, "%5.2f", double(v));
}

void BString::formatThousands(float x)
{
    formatAutoRange(x);
}

void BString::formatAutoRange(float v)
{
    // The 64 bytes are ample for any float in these formats. The call below needs its :: because
    // the member of the same name would hide the free function.
    char text[64];
    ::formatAutoRange(text, sizeof text, v);
    setText(text);
}

void BString::formatSeconds(float seconds)
{
    char text[96];
    // The negated test sends NaN here along with negative values, so -2 seconds gives "-2000.0ms".
    if (!(seconds >= 0.5f)) {
        std::snprintf(text, sizeof text, "%.1fms", double(seconds) * 1000.0);
    } else if (seconds >= 60.0f) {
        // 75 seconds times 1/60 is 1.25, floored to 1 minute; 75 - 60 leaves 15.0, giving
        // "1m15.0s". There is no hour unit.
        const int minutes = wholeNumber(std::floor(double(seconds * 0.016666668f)));
        std::snprintf(text, sizeof text, "%dm%.1fs", minutes, double(seconds - float(minutes) * 60.0f));
    } else {
        std::snprintf(text, sizeof text, "%.2fs", double(seconds));
    }
    setText(text);
}

// ---------------------------------------------------------------------------
// Stream form

void BString::read(QV::GP::Stream& stream)
{
    release();
    QV::GP::IStorage* storage = stream.storage();
    if (!storage)
        return;
    const std::int32_t length = stream.readInt32();
    // A length field cut short shows up as a storage that can no longer transfer. Any negative
    // length, not just -1, gives a null string without marking an error.
    if (!storage->canTransfer() || length < 0)
        return;
    // The length is not trusted: the bytes are gathered in bounded pieces and
    // storage is taken only for what actually arrived.
    std::string bytes;
    char piece[4096];
    std::uint64_t left = std::uint64_t(length);
    while (left > 0) {
        const std::uint64_t want = std::min<std::uint64_t>(left, sizeof piece);
        const std::uint64_t got = storage->canTransfer() ? stream.readBytes(piece, want) : 0;
        bytes.append(piece, got);
        left -= got;
        // A short read ends the loop, which would otherwise spin on a source that has nothing more
        // to give.
        if (got < want)
            break;
    }
    // A length of 5 with only two bytes behind it leaves 3 here, so the partial text is dropped
    // and the error recorded.
    if (left > 0) {
        storage->markError();
        return;
    }
    replaceWith(bytes.data(), bytes.size());
}

void BString::write(QV::GP::Stream& stream) const
{
    QV::GP::IStorage* storage = stream.storage();
    if (!storage)
        return;
    if (!text_) {
        stream.writeInt32(-1);
        return;
    }
    const std::size_t len = std::strlen(text_);
    // The length must fit the signed field; a longer text marks the error before anything is
    // written.
    if (len > std::size_t(INT32_MAX)) {
        storage->markError();
        return;
    }
    stream.writeInt32(std::int32_t(len));
    if (len > 0)
        storage->write(text_, len);
}

// ---------------------------------------------------------------------------
// Free functions

void ansiToUtf8(std::string& out, const char* text)
{
    // Clearing first means text must not point into out, or the input would be gone before it is
    // converted.
    out.clear();
    if (!text || !*text)
        return;
    out = QV::GP::makeStringFromEncoding(text, std::strlen(text), QV::GP::kEncodingSystemAnsi);
}

std::string normalizeNumberText(const char* text)
{
    std::string out;
    if (!text)
        return out;
    // The limit counts bytes kept, not bytes read, so dropped white space does not use it up.
    for (const char* p = text; *p && out.size() < 511; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (std::isspace(c))
            continue;
        if (c == ',')
            out.push_back('.');
        else if (c >= 'A' && c <= 'Z')
            out.push_back(char(c - 'A' + 'a'));
        else
            out.push_back(char(c));
    }
    return out;
}
