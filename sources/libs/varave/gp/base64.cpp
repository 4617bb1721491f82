/*
 * Converts bytes to base64 text and back, four characters for each three bytes, by packing a group
 * into one integer and reading it out again in pieces of another width. The encoder indexes the
 * alphabet directly, while the decoder uses a reverse table built from that alphabet at compile
 * time. Decoding checks the whole text before it writes a byte, so a failure leaves no partial
 * result.
 */
#include "varave/gp/base64.h"

#include <array>
#include <stdexcept>

namespace QV::GP {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeDecodeTable()
{
    std::array<int8_t, 256> table{};
    for (auto& v : table)
        v = -1;
    // Stops at 64, so the string's closing NUL and "=" both keep -1 and count as foreign
    // characters.
    for (int i = 0; i < 64; ++i)
        table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr auto kDecode = makeDecodeTable();

} // namespace

std::string base64Encode(const void* data, size_t length)
{
    const auto* in = static_cast<const uint8_t*>(data);
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // "Man" is 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu".
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = length - i;
    // Missing bytes count as zero bits: "M" gives "TQ==" and "Ma" gives "TWE=".
    if (rest > 0) {
        uint32_t v = uint32_t(in[i]) << 16;
        if (rest == 2)
            v |= uint32_t(in[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64Encode(const std::vector<uint8_t>& bytes)
{
    return base64Encode(bytes.data(), bytes.size());
}

std::vector<uint8_t> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        throw std::logic_error("error: missing padding in base64 input string");
    size_t padding = 0;
    // The size test ends the loop on empty text, which decodes to no bytes, and on text made only
    // of "=".
    while (padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    if (padding > 2)
        throw std::logic_error("error: incorrect padding in base64 input string");
    const size_t body = text.size() - padding;
    for (size_t i = 0; i < body; ++i) {
        if (kDecode[static_cast<uint8_t>(text[i])] < 0)
            throw std::logic_error("error: non-alphabet characters found in base64 input string");
    }

    // The trailing "=" count as digit value 0; as many bytes as there were
    // "=" are dropped from the end.
    const size_t outSize = text.size() / 4 * 3 - padding;
    std::vector<uint8_t> out;
    out.reserve(outSize);
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            const size_t at = i + k;
            v = (v << 6) | (at < body ? uint32_t(kDecode[static_cast<uint8_t>(text[at])]) : 0u);
        }
        const uint8_t group[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                                  static_cast<uint8_t>(v)};
        // For "TWE=" outSize is 2, so 0x4D and 0x61 are kept and the third byte is dropped.
        for (uint8_t b : group) {
            if (out.size() < outSize)
                out.push_back(b);
        }
    }
    return out;
}

} // namespace QV::GP
