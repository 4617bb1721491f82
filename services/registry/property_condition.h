#pragma once
// The condition under which one value of a product description holds: host
// targets, a product-version range, a platform and operating-system version
// ranges. Product descriptions carry such conditions on their per-platform
// values ("BinName", "RegKey", "Visibility"); update offers carry one too.
//
// Version ranges keep their order whenever one bound is set: a minimum set
// above a set maximum raises the maximum to it; a set maximum below the
// minimum lowers the minimum to it. Both OS ranges follow the same rule.
//
// A condition applies to a query (target mask m, product version v) when its
// platform is any or Windows (a Mac entry never applies here), the running OS
// version lies in its Windows range, its target shares a bit with m, and v
// lies in its product range. The Mac range is stored and written only.
//
// The running OS version is the Windows version this system stands in for
// (GP::windowsMajorVersion(), minor 0), taken when the condition is made.
//
// Values only; no locks.

#include "services/support/json.h"
#include "varave/gp/version_number.h"
#include "varave/qvxml/qvxml.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace QV::Pelvar {

using qv::commons::VersionNumber;

// Host targets as bits.
using TargetMask = std::uint32_t;
inline constexpr TargetMask kTargetAll = 255;
inline constexpr TargetMask kTargetStandalone = 1;
inline constexpr TargetMask kTargetVST = 2;
inline constexpr TargetMask kTargetVST64 = 4;
inline constexpr TargetMask kTargetRTAS = 8;
inline constexpr TargetMask kTargetAU = 16;
inline constexpr TargetMask kTargetAAX = 32;
inline constexpr TargetMask kTargetAAX64 = 64;
inline constexpr TargetMask kTargetDXi = 128;

// 0 any, 1 Windows, 2 Mac.
enum ConditionPlatform : std::int32_t {
    kPlatformAny = 0,
    kPlatformWindows = 1,
    kPlatformMac = 2,
};

// The running system's OS version as the product readers compare it: the
// Windows major version of the system facts, minor, patch and build 0.
VersionNumber runningOSVersion();

// The mask of a "target" text: the OR of every word (split at blanks and
// punctuation) that names a target exactly ("All", "Standalone", "VST",
// "VST64", "RTAS", "AU", "AAX", "AAX64", "DXi"); other words add nothing.
TargetMask targetMaskFromText(std::string_view text);
// The name of a mask: "All" for 255, a target's name for its single bit, the
// names of several bits joined by blanks (which read back as the same mask),
// empty for 0.
std::string targetMaskText(TargetMask mask);
// "win" or "pc" give Windows, "mac" Mac, in any letter case; anything else
// any.
ConditionPlatform platformFromText(std::string_view text);

class PropertyCondition {
public:
    // Target 255, every range open, platform any, the running OS version now.
    PropertyCondition();
    // The same with another running OS version (tests, and callers that
    // already hold it).
    explicit PropertyCondition(const VersionNumber& runningOS);

    TargetMask target = kTargetAll;
    VersionNumber minVersion;
    VersionNumber maxVersion;
    ConditionPlatform platform = kPlatformAny;
    VersionNumber minOSVersionWin;
    VersionNumber maxOSVersionWin;
    VersionNumber minOSVersionMac;
    VersionNumber maxOSVersionMac;
    VersionNumber runningOSVersion;

    // The setters of the readers: the text is read as a version (plain ASCII,
    // dotted; anything else is zero) and stored with the range rule.
    void setMinVersion(std::string_view text) { setMinimum(minVersion, maxVersion, text); }
    void setMaxVersion(std::string_view text) { setMaximum(minVersion, maxVersion, text); }
    void setMinOSVersionWin(std::string_view text) { setMinimum(minOSVersionWin, maxOSVersionWin, text); }
    void setMaxOSVersionWin(std::string_view text) { setMaximum(minOSVersionWin, maxOSVersionWin, text); }
    void setMinOSVersionMac(std::string_view text) { setMinimum(minOSVersionMac, maxOSVersionMac, text); }
    void setMaxOSVersionMac(std::string_view text) { setMaximum(minOSVersionMac, maxOSVersionMac, text); }
    void setPlatform(std::string_view text) { platform = platformFromText(text); }
    // "os_max" and "os_min": the Windows bound when the platform is any or
    // Windows, the Mac bound when it is any or Mac (both for any).
    void setOSMax(std::string_view text);
    void setOSMin(std::string_view text);

    // The attributes "target", "minVersion", "maxVersion", "platform",
    // "minOSVersionWin", "maxOSVersionWin", "minOSVersionMac",
    // "maxOSVersionMac", "os_max" and "os_min", in that order, each when
    // present; the rest of the condition stays.
    void readXml(const XML::XmlNode& element);
    // The members "platform" (its text up to the last underscore, when it
    // has one), "os_max" and "os_min", each when it is a string.
    void readJson(const JSON::Object& object);
    // Each member that differs from the default, in the order "target",
    // "minVersion", "maxVersion", "platform" ("Win" or "Mac"),
    // "minOSVersionWin", "maxOSVersionWin", "minOSVersionMac",
    // "maxOSVersionMac"; versions as four-part text.
    void writeXml(const XML::XmlNode& element) const;
    void writeJson(JSON::Object& object) const;

    // Platform any or Windows, and the running OS version inside the
    // Windows range.
    bool platformTest() const noexcept;
    // Whether the condition applies to the target mask and product version.
    bool matches(TargetMask targets, const VersionNumber& version) const noexcept;
    // How narrow the condition is: the clear bits of the target's low eight,
    // plus one for each set bound of the product range and the Windows range.
    int specificity() const noexcept;
    // Target 255, every range open and platform any.
    bool isDefault() const noexcept;

    // Equal targets, platforms and all six bounds (part by part); the running
    // OS version plays no part.
    bool operator==(const PropertyCondition& other) const noexcept;

private:
    static void setMinimum(VersionNumber& minimum, VersionNumber& maximum, std::string_view text);
    static void setMaximum(VersionNumber& minimum, VersionNumber& maximum, std::string_view text);
};

// The name the service engine's update offers use for the same record.
using PlatformCondition = PropertyCondition;

} // namespace QV::Pelvar
