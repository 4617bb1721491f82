#pragma once
// One update offer of the update service, read from one element of the
// answer's "artifacts" array.
//
// A record is a plain value: copies are deep, so a copy handed to a caller
// outlives the database it came from.

#include "services/engine/engine_parts.h"
#include "services/registry/property_condition.h"
#include "services/support/json.h"
#include "services/support/service_log.h"
#include "services/support/upid.h"

#include "varave/gp/version_number.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QV::Pelvar {

// Name tables of the answer's texts; each compares the lower-cased text.
std::int32_t updateTypeForName(std::string_view text);
// The text is cut at its last underscore and reduced to ASCII first.
std::int32_t updateRatingForName(std::string_view text);
std::int32_t updateLanguageForName(std::string_view text);
std::int32_t updateVariantForName(std::string_view text);
std::int32_t updateStatusForName(std::string_view text);
std::int32_t downloadFileTypeForName(std::string_view text);
std::int32_t targetFolderForName(std::string_view text);

// The release day's special values; a read record always has a real day.
inline constexpr std::int32_t kDayNotADate = -2;
inline constexpr std::int32_t kDayPlusInfinity = -1;
inline constexpr std::int32_t kDayMinusInfinity = 0;

// The download file type the update service uses for its own downloader.
inline constexpr std::int32_t kDownloaderFileType = 4;
// The most elements any array of the answer may hold.
inline constexpr std::size_t kMaxUpdateArrayElements = 100000;

// A product an update needs (requirement) or needs updated alongside
// (dependency), with the versions it accepts.
struct UpdateRequirement {
    qv::commons::UPID upid{};
    PropertyCondition condition;
};

class UpdateInfo2 : public SupportsLogging {
public:
    using FileFilter = std::function<bool(const PA::DownloadFileSetInfo&)>;

    UpdateInfo2();

    qv::commons::DownloadID updateId{};
    std::string title;
    std::string info;
    std::int32_t type = 2;
    std::int32_t rating = 3;
    std::int32_t language = 0;
    PropertyCondition condition;
    std::int32_t releaseDay = kDayNotADate;
    qv::commons::VersionNumber version;
    std::uint64_t totalSize = 0;
    std::int32_t variant = 0;
    std::int32_t status = 0;
    bool authRequired = true;
    std::set<qv::commons::UPID> upids;
    std::vector<UpdateRequirement> requirements;
    std::vector<UpdateRequirement> dependencies;
    std::vector<PA::DownloadFileSetInfo> files;

    // Reads one update object. False, with the record cleared and the reason
    // logged, when a required member is missing or bad. Files the filter
    // refuses are neither stored nor counted.
    bool read(const JSON::Object& object, const FileFilter& filter = {});
    // Every field back to the value of a new record.
    void clear();
    void setLanguage(std::string_view text);

    // What the engine's update getters answer.
    UpdateRecord toRecord() const;

private:
    bool fail(const char* message);
    bool readReleaseDate(const std::string& text);
    void readRating(const std::string& text);
    bool readFiles(const JSON::Object& object, const FileFilter& filter);
    bool readFileEntry(const JSON::Object& entry, const FileFilter& filter);
    void readDependencies(const JSON::Object& object, std::string_view key, bool requirements);
    void readDependencyEntry(const JSON::Object& entry, bool requirements);
};

} // namespace QV::Pelvar
