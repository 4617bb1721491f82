#pragma once
// BPatchParserBase: what the two text-patch readers share beside their
// scanners: the line counter of their messages, the decoding of quoted
// strings (entities, character codes, dropped line feeds) with its growing
// buffer. Attribute texts are converted by the value conventions' helpers
// (z2_value_reader.h).
//
// Threads: one load at a time per object; two objects share nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

class BPatchParserBase {
public:
    // First capacity of the string buffer; it doubles when full.
    static constexpr std::size_t kInitialStringCapacity = 256;
    // A string longer than this is refused (the scanner reports it as a
    // token the grammar knows no rule for), so a damaged file cannot make
    // the reader allocate without bound.
    static constexpr std::size_t kMaxStringBytes = std::size_t(64) << 20;

    // The byte an entity of the string state stands for: "&quot;" '"',
    // "&apos;" '\'', "&amp;" '&', "&lt;" '<', "&#NNN;" NNN modulo 256; -1
    // for any other text.
    static int32_t entityByte(const char* text, std::size_t length) noexcept;

    // Line of the scanner, 1-based (line feeds outside strings).
    uint32_t line() const noexcept { return line_; }

protected:
    BPatchParserBase();

    // Back to line 1 with an empty string buffer.
    void resetBase() noexcept;

    // The string being collected.
    void beginString() noexcept { stringLength_ = 0; stringTooLong_ = false; }
    // Appends bytes (doubling the buffer as needed); past kMaxStringBytes
    // the string is marked too long and further bytes are dropped.
    void appendString(const char* bytes, std::size_t count);
    void appendStringByte(char byte) { appendString(&byte, 1); }
    const char* stringData() const noexcept { return stringBuffer_.data(); }
    std::size_t stringLength() const noexcept { return stringLength_; }
    bool stringTooLong() const noexcept { return stringTooLong_; }
    std::size_t stringCapacity() const noexcept { return stringBuffer_.size(); }

    uint32_t line_ = 1;

private:
    std::vector<char> stringBuffer_;
    std::size_t stringLength_ = 0;
    bool stringTooLong_ = false;
};
