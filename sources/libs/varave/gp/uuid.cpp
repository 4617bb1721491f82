#include "varave/gp/uuid.h"

#include "varave/gp/string_utils.h"

#include <array>
#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>
#include <string_view>

#include <unistd.h>

namespace QV::GP {

namespace {

UUID parseDigits(std::string_view text)
{
    UUID out{};
    size_t digits = 0;
    for (char c : text) {
        int v = 0;
        if (!hexDigitValue(c, v))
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
    // One Mersenne twister per thread gets its whole state's worth of seed
    // from the system's cryptographic source, mixed with a clock and the
    // process id so that two processes started together still differ.
    // Seeding costs far more than drawing, so it happens once per thread, and
    // again in a forked child, which must not repeat its parent's sequence.
    thread_local std::unique_ptr<std::mt19937> generator;
    thread_local pid_t seededFor = 0;
    const pid_t pid = ::getpid();
    if (!generator || seededFor != pid) {
        std::random_device device;
        std::array<uint32_t, 10> seed{};
        for (size_t i = 0; i < 8; ++i)
            seed[i] = device();
        seed[8] = static_cast<uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
        seed[9] = static_cast<uint32_t>(pid);
        std::seed_seq seq(seed.begin(), seed.end());
        generator = std::make_unique<std::mt19937>(seq);
        seededFor = pid;
    }

    UUID out{};
    for (size_t draw = 0; draw < 4; ++draw) {
        const uint32_t v = (*generator)();
        for (size_t k = 0; k < 4; ++k)
            out[draw * 4 + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    out[8] = static_cast<uint8_t>((out[8] & 0x3F) | 0x80);
    out[6] = static_cast<uint8_t>((out[6] & 0x0F) | 0x40);
    return out;
}

std::string uuidToString(const UUID& uuid)
{
    std::string out = bytesToHex(uuid.data(), uuid.size());
    for (size_t at : {8, 13, 18, 23})
        out.insert(at, 1, '-');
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
