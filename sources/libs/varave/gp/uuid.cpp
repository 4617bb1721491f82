#include "varave/gp/uuid.h"

#include <chrono>
#include <random>
#include <stdexcept>
#include <string_view>

#include <unistd.h>

namespace QV::GP {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

UUID parseDigits(std::string_view text)
{
    UUID out{};
    size_t digits = 0;
    for (char c : text) {
        const int v = hexValue(c);
        if (v < 0)
            continue;
        if (digits < 32) {
            uint8_t& b = out[digits / 2];
            b = static_cast<uint8_t>(digits % 2 == 0 ? v << 4 : b | v);
        }
        ++digits;
    }
    if (digits != 32)
        throw std::invalid_argument(
            "input string cannot be interpreted as UUID (must contain exactly 32 hex digits)");
    return out;
}

} // namespace

UUID generateUUID()
{
    // The Mersenne twister gets its whole state's worth of seed from the
    // system's cryptographic source, mixed with a clock and the process id so
    // that two processes started together still differ.
    std::random_device device;
    std::array<uint32_t, 10> seed{};
    for (size_t i = 0; i < 8; ++i)
        seed[i] = device();
    seed[8] = static_cast<uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    seed[9] = static_cast<uint32_t>(::getpid());
    std::seed_seq seq(seed.begin(), seed.end());
    std::mt19937 generator(seq);

    UUID out{};
    for (size_t draw = 0; draw < 4; ++draw) {
        const uint32_t v = generator();
        for (size_t k = 0; k < 4; ++k)
            out[draw * 4 + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    out[8] = static_cast<uint8_t>((out[8] & 0x3F) | 0x80);
    out[6] = static_cast<uint8_t>((out[6] & 0x0F) | 0x40);
    return out;
}

std::string uuidToString(const UUID& uuid)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kHex[uuid[i] >> 4];
        out += kHex[uuid[i] & 15];
    }
    return out;
}

UUID parseUUID(const char* text)
{
    return parseDigits(text ? std::string_view(text) : std::string_view());
}

UUID parseUUID(const std::string& text)
{
    return parseDigits(text);
}

} // namespace QV::GP
