#pragma once
// The product number of an installed product (SNPID) and its three-character
// code. Header-only, so that every layer that names products (the sound
// container's file references, the product services) shares it without
// depending on one another.
//
// A product number is below 50,736; 0 means none. Its code: up to 4,095,
// three lower-case hexadecimal digits ("001"); above, the base-36 digits
// (0-9, then A-Z) of the number minus 4,080, padded with "0" on the left
// ("00G" is 4,096). Reading upper-cases the first three characters; a text
// with a character outside 0-9 and the letters but I and O reads as 0, one of
// hexadecimal digits only as hexadecimal, any other as base 36 plus 4,080.
// The code is not one-to-one: 4,116 is written "010", which reads as 16, and
// base-36 digits I and O read as 0. writeProductNumber refuses such numbers.
//
// Values only; thread-safe.

#include "varave/gp/storage.h"
#include "varave/gp/stream.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace QV::PA {

class SNPID {
public:
    static constexpr uint32_t kLimit = 50736;

    constexpr SNPID() noexcept = default;
    // A value of kLimit or more becomes 0.
    constexpr explicit SNPID(uint32_t value) noexcept
        : value_(value < kLimit ? value : 0)
    {
    }

    constexpr uint32_t value() const noexcept { return value_; }
    constexpr bool isNone() const noexcept { return value_ == 0; }

    // The three-character code.
    std::string toText() const
    {
        static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string text(3, '0');
        if (value_ <= 0xFFF) {
            static constexpr char kHex[] = "0123456789abcdef";
            for (int i = 2, v = int(value_); i >= 0; --i, v >>= 4)
                text[std::size_t(i)] = kHex[v & 15];
            return text;
        }
        uint32_t rest = value_ - 4080;
        for (int i = 2; i >= 0 && rest > 0; --i, rest /= 36)
            text[std::size_t(i)] = kDigits[rest % 36];
        return text;
    }

    // The number a code names (the first three characters are read).
    static SNPID fromText(std::string_view text)
    {
        static constexpr std::string_view kAllowed = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
        const std::string_view code = text.substr(0, 3);
        bool hexOnly = true;
        uint32_t hex = 0;
        uint32_t base36 = 0;
        for (char c : code) {
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
            if (kAllowed.find(c) == std::string_view::npos)
                return SNPID();
            const uint32_t digit = c <= '9' ? uint32_t(c - '0') : uint32_t(c - 'A' + 10);
            hexOnly = hexOnly && digit < 16;
            hex = hex * 16 + digit;
            base36 = base36 * 36 + digit;
        }
        return SNPID(hexOnly ? hex : base36 + 4080);
    }

    // Whether the code reads back as this number.
    bool roundTrips() const { return fromText(toText()).value_ == value_; }

    friend constexpr bool operator==(SNPID a, SNPID b) noexcept { return a.value_ == b.value_; }

private:
    uint32_t value_ = 0;
};

namespace detail {
inline bool storageOpenFor(const GP::Stream& stream, int32_t modeBit)
{
    const GP::IStorage* storage = stream.storage();
    return storage && storage->isOpen() && storage->canTransfer() && (storage->mode() & modeBit) != 0;
}
} // namespace detail

// Writes the code as a wide text when the stream's storage is open, usable
// and open for writing, and the code reads back as the number; false, with
// nothing written, otherwise, and false when the storage took fewer bytes.
inline bool writeProductNumber(GP::Stream& stream, SNPID number)
{
    if (!detail::storageOpenFor(stream, GP::kModeWrite) || !number.roundTrips())
        return false;
    return stream.writeWideString(number.toText()) == 4 + 2 * 3;
}

// Reads a wide text and decodes it when the stream's storage is open, usable
// and open for reading; false otherwise.
inline bool readProductNumber(GP::Stream& stream, SNPID& number)
{
    if (!detail::storageOpenFor(stream, GP::kModeRead))
        return false;
    number = SNPID::fromText(stream.readWideString());
    return true;
}

} // namespace QV::PA
