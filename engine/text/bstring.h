#pragma once
// BString: the engine's small owned text, a zero-terminated byte string in
// the system code page (Windows-1252 here) or plain ASCII. Its bytes come
// from a page pool when the owner gave it one (names of engine objects that
// live in pools), otherwise from the heap, and always go back where they came
// from. A string without text ("null") and an empty text are different
// values.
//
// The pool is set by the owner once, before the first text is stored; copies
// made by the copy constructor and the functions that answer a new BString
// are heap-held.
//
// Threads: a BString is used by one thread at a time. format() takes the
// shared formatting lock: not on the audio thread.

#include <cstdint>
#include <string>
#include <utility>

class BPoolMem;

namespace QV::GP {
class Stream;
}

class BString {
public:
    BString() noexcept = default;
    // A heap-held copy; null gives a string without text.
    BString(const char* text);
    BString(const BString& other);
    // A heap-held text of exactly that one character.
    explicit BString(char character);
    ~BString() { release(); }

    // The pool the text's storage comes from; null for the heap. Set before
    // the first text is stored.
    void setPool(BPoolMem* pool) noexcept { pool_ = pool; }
    BPoolMem* pool() const noexcept { return pool_; }

    // The text, or null.
    const char* text() const noexcept { return text_; }
    bool isNull() const noexcept { return text_ == nullptr; }
    std::size_t length() const noexcept;

    // Gives the text back to its pool or the heap; the string has no text.
    void release() noexcept;
    // Stores a copy of the text in new storage (from the pool, or
    // the heap) without giving back the old text: for use after release.
    // Null stores null; a pool that cannot supply storage leaves it null.
    void setText(const char* text);

    BString& operator=(const char* text);
    BString& operator=(const BString& other);
    BString& assign(const BString& other) { return *this = other; }
    // Trades texts and pools with `other` without allocating: how a text
    // built aside is handed over inside an engine job.
    void swap(BString& other) noexcept
    {
        std::swap(text_, other.text_);
        std::swap(pool_, other.pool_);
    }

    // A null addition changes nothing; a string without text takes a copy.
    // When new storage cannot be had the string stays unchanged.
    void append(const BString& other);
    void append(const char* text);
    // A heap-held string: a's text followed by b's.
    static BString concat(const BString& a, const BString& b);

    // Two strings without text are equal; one without text never equals one
    // with text, even an empty one; otherwise byte-wise.
    bool operator==(const BString& other) const noexcept;

    // 0 for no text or an empty one; -1 is the last byte. Other positions
    // must lie within the text.
    char charAt(int position) const noexcept;
    // Byte index of the pattern, -1 when absent or without text. The search
    // starts at `from` + 1 (at 0 for 0), so that passing the last hit steps
    // to the next one.
    int find(const char* pattern, int from = 0) const noexcept;
    // Whether b's text occurs in a's; without case sensitivity both are
    // compared upper-cased. Both must have text.
    static bool contains(const BString& a, const BString& b, bool caseSensitive);
    // Heap-held strings of the first or last n bytes (n at most the
    // length); without text when this has none.
    BString left(std::size_t n) const;
    BString right(std::size_t n) const;
    // Every white-space byte becomes "_".
    void spacesToUnderscores() noexcept;
    // The text without any "." (new storage from the same pool or the heap).
    void removeDots();

    // printf-style formatting through the shared 128 KiB buffer: at most
    // 131071 characters are kept. Takes the formatting lock.
    void format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // "%.2f GB" above 512 MiB (unless noGigabytes), else "%.2f MB" above
    // 512 KiB, else "%.2f kB" above 1024, else the whole number of bytes.
    void formatByteSize(double bytes, bool noGigabytes);
    // "%5.1fk" of x / 1000 from 1000 on, "%5.1f" from 1 on, else "%5.2f".
    void formatThousands(float x);
    // The auto-range text of v, the same rule: it decides on v itself, so a
    // negative value always takes "%5.2f".
    void formatAutoRange(float v);
    // "%.1fms" below half a second, "%dm%.1fs" from a minute on, else "%.2fs".
    void formatSeconds(float seconds);

    // The stream form: a signed 32-bit length (-1 without text) and that many
    // bytes, no terminator. A damaged or short record leaves the string
    // without text and the stream's storage in the error state.
    void read(QV::GP::Stream& stream);
    void write(QV::GP::Stream& stream) const;

private:
    char* allocate(std::size_t bytes);
    void deallocate(char* text) noexcept;
    void replaceWith(const char* bytes, std::size_t length);

    BPoolMem* pool_ = nullptr;
    char* text_ = nullptr;
};

// Sets up the shared formatting buffer and its lock; called once at engine
// start-up (format sets them up itself when it runs first).
void startStringFormatting();
// Releases them at exit.
void stopStringFormatting();

// The byte count as text, by the rule of BString::formatByteSize.
std::string formatByteCount(std::uint64_t bytes, bool noGigabytes);

// The auto-range text of v into out (at most size bytes, terminated): "%5.1fk"
// of v * 0.001 from 1000 on, "%5.1f" from 1 on, else "%5.2f", in single
// precision. Allocates nothing; any thread.
void formatAutoRange(char* out, std::size_t size, float v) noexcept;

// System-code-page text to UTF-8; null or empty gives an empty string.
void ansiToUtf8(std::string& out, const char* text);

// A number typed by the user, made readable for the parser: white space
// dropped, "," turned into ".", A-Z lowered, at most 511 bytes.
std::string normalizeNumberText(const char* text);
