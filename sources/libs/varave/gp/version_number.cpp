/*
 * Reads version text into numbers, builds versions from separate parts or a packed integer, and
 * compares them. fromString hands the text to readVersionNumbers, whose cursor moves forward
 * number by number, and then assigns the results by position. The comparison operators look at
 * major, minor and patch through compareMain and consult the build only on a tie.
 */
#include "varave/gp/version_number.h"

#include <optional>
#include <vector>

namespace qv::commons {

namespace {

// A cursor over the version text. Each rule either consumes its input and
// succeeds, or leaves the position where it was.
class VersionReader {
public:
    explicit VersionReader(std::string_view text) : text_(text) {}

    // Accepts tabs, which separator() does not: a tab may stand before the first number but ends
    // the reading between two numbers.
    void skipBlanks()
    {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
            ++pos_;
    }

    static bool isSeparator(char c) { return c == '.' || c == '-' || c == '_' || c == '/' || c == ' '; }

    bool separator()
    {
        if (pos_ < text_.size() && isSeparator(text_[pos_])) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool literal(char c)
    {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // An unsigned decimal number that fits in 32 bits; digits only, no sign.
    std::optional<uint32_t> number()
    {
        std::size_t p = pos_;
        uint64_t value = 0;
        while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9') {
            value = value * 10 + static_cast<uint64_t>(text_[p] - '0');
            // Tested after each digit, so the 64-bit value cannot overflow: 4294967295 is read,
            // while 4294967296 fails and leaves the cursor in place.
            if (value > UINT32_MAX)
                return std::nullopt;
            ++p;
        }
        // No digit was found. This is a failure, not the number 0.
        if (p == pos_)
            return std::nullopt;
        pos_ = p;
        return static_cast<uint32_t>(value);
    }

    std::size_t position() const { return pos_; }
    void rewind(std::size_t p) { pos_ = p; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Collects every number the version grammar matches, in reading order. The
// grammar's overall success is not needed: a text that stops matching keeps
// what was read up to there.
std::vector<uint32_t> readVersionNumbers(std::string_view text)
{
    std::vector<uint32_t> numbers;
    VersionReader in(text);
    in.skipBlanks();
    auto first = in.number();
    // Without a number at the start nothing else is read, so "v5.6" ends up as 0.0.0.
    if (!first)
        return numbers;
    numbers.push_back(*first);

    for (;;) {
        // A single separator must be followed directly by a number. In "5.6.8 (R24)" the blank
        // after 8 is taken, number() fails at the parenthesis, and the rewind gives the blank
        // back.
        const std::size_t mark = in.position();
        if (!in.separator())
            break;
        auto next = in.number();
        if (!next) {
            in.rewind(mark);
            break;
        }
        numbers.push_back(*next);
    }
    // Any run of separators may stand before the build reference.
    while (in.separator()) {
    }
    // The build reference "(R24)" or "(C24)". Its number counts once read,
    // even when the closing parenthesis is missing.
    if (in.literal('(') && (in.literal('R') || in.literal('C'))) {
        // Appended like the numbers before it, so its meaning depends on its place: "5.6.8 (R24)"
        // gives build 24, "5.6 (R24)" gives patch 24.
        if (auto build = in.number())
            numbers.push_back(*build);
    }
    return numbers;
}

// Returns -1, 0 or 1 from the first part that differs. The build is left to the callers.
int compareMain(const VersionNumber& a, const VersionNumber& b)
{
    if (a.getMajor() != b.getMajor())
        return a.getMajor() < b.getMajor() ? -1 : 1;
    if (a.getMinor() != b.getMinor())
        return a.getMinor() < b.getMinor() ? -1 : 1;
    if (a.getPatch() != b.getPatch())
        return a.getPatch() < b.getPatch() ? -1 : 1;
    return 0;
}

} // namespace

// For 10700014 the first division gives 1, the remainder 700014 divided by 100000 gives 7, and the
// last five digits give 14.
VersionNumber::VersionNumber(int32_t packed) noexcept
    : major_(static_cast<uint32_t>(packed / 10000000)),
      minor_(static_cast<uint32_t>((packed % 10000000) / 100000)),
      patch_(static_cast<uint32_t>(packed % 100000))
{
}

VersionNumber::VersionNumber(uint32_t major, uint32_t minor, uint32_t patch) noexcept
    : major_(major), minor_(minor), patch_(patch)
{
}

VersionNumber::VersionNumber(uint32_t major, uint32_t minor, uint32_t patch, uint32_t build) noexcept
    : major_(major), minor_(minor), patch_(patch), build_(build), hasBuild_(true)
{
}

VersionNumber VersionNumber::fromString(std::string_view text)
{
    const std::vector<uint32_t> n = readVersionNumbers(text);
    // Parts that were not read count as 0, so "5.6" becomes 5.6.0.
    auto at = [&](std::size_t i) { return i < n.size() ? n[i] : 0u; };
    // The four-part constructor sets hasBuild_, which changes how the version compares, so it is
    // used only when a fourth number was read. Later numbers are dropped.
    if (n.size() >= 4)
        return VersionNumber(at(0), at(1), at(2), n[3]);
    return VersionNumber(at(0), at(1), at(2));
}

std::string VersionNumber::toString(const VersionNumber& version, int parts)
{
    std::string out = std::to_string(version.major_);
    if (parts > 1)
        out += "." + std::to_string(version.minor_);
    if (parts > 2)
        out += "." + std::to_string(version.patch_);
    if (parts > 3)
        out += "." + std::to_string(version.build_);
    return out;
}

bool VersionNumber::isZero() const noexcept
{
    return major_ == 0 && minor_ == 0 && patch_ == 0 && build_ == 0;
}

bool operator==(const VersionNumber& a, const VersionNumber& b) noexcept
{
    // Two builds must be equal. If neither side has one, both are 0 and agree; if just one side
    // has, the tie stands whatever its number.
    return compareMain(a, b) == 0 && (a.build_ == b.build_ || a.hasBuild_ != b.hasBuild_);
}

bool operator!=(const VersionNumber& a, const VersionNumber& b) noexcept
{
    return !(a == b);
}

bool operator<(const VersionNumber& a, const VersionNumber& b) noexcept
{
    if (int c = compareMain(a, b); c != 0)
        return c < 0;
    // A tie between a version with a build and one without is not smaller in either direction.
    return a.hasBuild_ == b.hasBuild_ && a.build_ < b.build_;
}

bool operator>(const VersionNumber& a, const VersionNumber& b) noexcept
{
    return b < a;
}

bool operator<=(const VersionNumber& a, const VersionNumber& b) noexcept
{
    if (int c = compareMain(a, b); c != 0)
        return c < 0;
    // Agrees with operator== on ties, so a <= b and b <= a both hold when just one side has a
    // build.
    return a.hasBuild_ != b.hasBuild_ || a.build_ <= b.build_;
}

bool operator>=(const VersionNumber& a, const VersionNumber& b) noexcept
{
    return b <= a;
}

} // namespace qv::commons
