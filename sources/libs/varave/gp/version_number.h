#pragma once
// Dotted version numbers: major.minor.patch and an optional build.
//
// The comparisons treat a version with a build and one without as the same
// release when major, minor and patch agree: 5.6.8 == 5.6.8.24, and neither is
// smaller than the other, while 5.6.8.23 < 5.6.8.24. That makes operator< a
// partial order, not a strict weak ordering, and operator== not transitive
// (5.6.8.23 == 5.6.8 == 5.6.8.24). Never key an ordered container or a sort on
// these operators; compare the parts directly instead.

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::commons {

class VersionNumber {
public:
    VersionNumber() noexcept = default;
    // A packed version: 1.7.14 is 10700014 (major * 10,000,000 + minor *
    // 100,000 + patch). No build.
    explicit VersionNumber(int32_t packed) noexcept;
    VersionNumber(uint32_t major, uint32_t minor, uint32_t patch) noexcept;
    VersionNumber(uint32_t major, uint32_t minor, uint32_t patch, uint32_t build) noexcept;

    // Reads a version text such as "5.6.8.24", "5_6-8", "  5.6" or
    // "5.6.8 (R24)": numbers separated by ".", "-", "_", "/" or blanks, and an
    // optional build reference "(R<n>)" or "(C<n>)". The first three numbers
    // are major, minor and patch, a fourth is the build; the reading stops
    // quietly at anything else and keeps what it found ("abc" is 0.0.0).
    static VersionNumber fromString(std::string_view text);
    // The first `parts` parts joined with "." (1 gives the major alone, 4 or
    // more adds the build).
    static std::string toString(const VersionNumber& version, int parts);

    uint32_t getMajor() const noexcept { return major_; }
    uint32_t getMinor() const noexcept { return minor_; }
    uint32_t getPatch() const noexcept { return patch_; }
    uint32_t getBuild() const noexcept { return build_; }
    bool hasBuild() const noexcept { return hasBuild_; }

    // True when major, minor, patch and build are all 0.
    bool isZero() const noexcept;

    friend bool operator==(const VersionNumber& a, const VersionNumber& b) noexcept;
    friend bool operator!=(const VersionNumber& a, const VersionNumber& b) noexcept;
    friend bool operator<(const VersionNumber& a, const VersionNumber& b) noexcept;
    friend bool operator>(const VersionNumber& a, const VersionNumber& b) noexcept;
    friend bool operator<=(const VersionNumber& a, const VersionNumber& b) noexcept;
    friend bool operator>=(const VersionNumber& a, const VersionNumber& b) noexcept;

private:
    uint32_t major_ = 0;
    uint32_t minor_ = 0;
    uint32_t patch_ = 0;
    uint32_t build_ = 0;
    bool hasBuild_ = false;
};

} // namespace qv::commons
