#include "services/support/text_scrambling.h"

#include "varave/gp/base64.h"
#include "varave/gp/text_encoding.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

// OpenSSL 3 keeps Blowfish only in its legacy provider for the EVP calls; the
// low-level calls still work without it but are marked deprecated. The
// scrambled texts must stay readable, so this one source uses them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>

namespace QV::Pelvar {

struct TextScrambler::Schedule {
    BF_KEY key;
};

TextScrambler::TextScrambler(std::string_view key)
{
    if (key.empty())
        return;
    std::vector<unsigned char> bytes(key.begin(), key.end());
    bytes.push_back(0);
    schedule_ = std::make_unique<Schedule>();
    BF_set_key(&schedule_->key, static_cast<int>(bytes.size()), bytes.data());
}

TextScrambler::~TextScrambler() = default;

std::string TextScrambler::scramble(std::string_view text, bool reverse) const
{
    if (text.empty() || !schedule_)
        return std::string(text);

    std::vector<std::uint8_t> buffer;
    if (reverse) {
        const std::string_view blanks = " \t\r\n\v\f";
        const std::size_t first = text.find_first_not_of(blanks);
        if (first == std::string_view::npos)
            return {};
        const std::size_t last = text.find_last_not_of(blanks);
        try {
            buffer = GP::base64Decode(text.substr(first, last - first + 1));
        } catch (const std::logic_error&) {
            return {};
        }
    } else {
        buffer.assign(text.begin(), text.end());
    }
    buffer.resize((buffer.size() / 8 + 1) * 8, 0);

    const int direction = reverse ? BF_DECRYPT : BF_ENCRYPT;
    for (std::size_t at = 0; at < buffer.size(); at += 8)
        BF_ecb_encrypt(buffer.data() + at, buffer.data() + at, &schedule_->key, direction);

    if (!reverse)
        return GP::base64Encode(buffer);
    std::size_t length = 0;
    while (length < buffer.size() && buffer[length] != 0)
        ++length;
    return GP::makeValidUTF8String(reinterpret_cast<const char*>(buffer.data()), length);
}

std::string scrambleText(std::string_view text, std::string_view key, bool reverse)
{
    if (text.empty() || key.empty())
        return std::string(text);
    return TextScrambler(key).scramble(text, reverse);
}

} // namespace QV::Pelvar

#pragma GCC diagnostic pop
