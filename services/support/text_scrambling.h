#pragma once
// Keeps texts unreadable at rest (the lines of the service log, fields of
// the resource databases): Blowfish in ECB mode under a text key, written as
// base64. This hides texts from a casual reader; it is no protection against
// anyone who has the program.
//
// Forward: the text's bytes, padded with zero bytes to the next multiple of
// 8 above their length (at least one zero byte, so 8 bytes become 16), each
// block enciphered alone, the whole as standard base64 with "=" padding.
// Reverse: surrounding blanks trimmed, base64 decoded (text that is no
// base64 gives the empty text), padded and deciphered the same way, cut at
// the first zero byte, invalid UTF-8 dropped.
// The key schedule is made from the key's bytes and one zero byte after them.
//
// Thread safety: a TextScrambler is immutable once built and may be shared by
// any number of threads.

#include <memory>
#include <string>
#include <string_view>

namespace QV::Pelvar {

// A key schedule made once, for callers that scramble many texts under one
// key (the service log, one line at a time).
class TextScrambler {
public:
    explicit TextScrambler(std::string_view key);
    ~TextScrambler();
    TextScrambler(const TextScrambler&) = delete;
    TextScrambler& operator=(const TextScrambler&) = delete;

    // An empty key or an empty text gives the text unchanged.
    std::string scramble(std::string_view text, bool reverse) const;

private:
    struct Schedule;
    std::unique_ptr<Schedule> schedule_; // null for the empty key
};

// One text under one key: TextScrambler(key).scramble(text, reverse).
std::string scrambleText(std::string_view text, std::string_view key, bool reverse);

} // namespace QV::Pelvar
