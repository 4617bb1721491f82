// Reading an update offer and its name tables.

#include "services/updates/update_info.h"

#include "services/registry/applicability.h"
#include "services/support/json_readers.h"

#include "varave/gp/string_utils.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>

#include <array>
#include <exception>

namespace QV::Pelvar {

namespace {

struct NamedCode {
    std::string_view name;
    std::int32_t code;
};

std::int32_t lookUpName(std::string_view text, const NamedCode* table, std::size_t size)
{
    const std::string lower = boost::algorithm::to_lower_copy(std::string(text));
    for (std::size_t i = 0; i < size; ++i)
        if (table[i].name == lower)
            return table[i].code;
    return 0;
}

template <std::size_t N>
std::int32_t lookUpName(std::string_view text, const std::array<NamedCode, N>& table)
{
    return lookUpName(text, table.data(), N);
}

// The part before the last underscore (the whole text without one), in ASCII.
std::string cutAtLastUnderscore(std::string_view text)
{
    const std::size_t cut = text.rfind('_');
    return GP::toASCII(std::string(cut == std::string_view::npos ? text : text.substr(0, cut)));
}

// Text members of an update object may be given per platform.
const JsonPlatformTest& updatePlatformTest()
{
    static const JsonPlatformTest test = [](const JSON::Object& object) { return conditionHoldsHere(object); };
    return test;
}

bool readUpdateText(const JSON::Object& object, std::string_view key, std::string& out)
{
    return readJsonText(object, key, out, updatePlatformTest());
}

} // namespace

std::int32_t updateTypeForName(std::string_view text)
{
    static constexpr std::array<NamedCode, 5> table{{{"new_product_type", 1},
                                                     {"update_type", 2},
                                                     {"addon_type", 4},
                                                     {"documentation_type", 5},
                                                     {"player_type", 6}}};
    return lookUpName(text, table);
}

std::int32_t updateRatingForName(std::string_view text)
{
    static constexpr std::array<NamedCode, 4> table{
        {{"critical", 1}, {"important", 2}, {"maintenance", 3}, {"optional", 4}}};
    return lookUpName(cutAtLastUnderscore(text), table);
}

std::int32_t updateLanguageForName(std::string_view text)
{
    static constexpr std::array<NamedCode, 11> table{{{"all", 1},
                                                      {"en", 2},
                                                      {"eng", 2},
                                                      {"de", 3},
                                                      {"deu", 3},
                                                      {"es", 4},
                                                      {"spa", 4},
                                                      {"fr", 5},
                                                      {"fra", 5},
                                                      {"jp", 6},
                                                      {"jpn", 6}}};
    return lookUpName(cutAtLastUnderscore(text), table);
}

std::int32_t updateVariantForName(std::string_view text)
{
    static constexpr std::array<NamedCode, 2> table{{{"full_variant", 1}, {"player_variant", 2}}};
    return lookUpName(text, table);
}

std::int32_t updateStatusForName(std::string_view text)
{
    static constexpr std::array<NamedCode, 3> table{
        {{"live_status", 0}, {"beta_status", 1}, {"internal_status", 2}}};
    return lookUpName(text, table);
}

std::int32_t downloadFileTypeForName(std::string_view text)
{
    static constexpr std::array<NamedCode, 5> table{
        {{"installer_type", 1}, {"zip_type", 2}, {"iso_type", 3}, {"downloader_type", 4}, {"exe_type", 5}}};
    return lookUpName(text, table);
}

std::int32_t targetFolderForName(std::string_view text)
{
    static constexpr std::array<NamedCode, 3> table{
        {{"install_dir", 1}, {"common_files", 2}, {"common_files_product", 3}}};
    return lookUpName(text, table);
}

UpdateInfo2::UpdateInfo2()
    : SupportsLogging(0)
{
}

void UpdateInfo2::clear()
{
    UpdateInfo2 fresh;
    // The logging base stays: only the fields go back.
    updateId = fresh.updateId;
    title.clear();
    info.clear();
    type = fresh.type;
    rating = fresh.rating;
    language = fresh.language;
    condition = fresh.condition;
    releaseDay = fresh.releaseDay;
    version = fresh.version;
    totalSize = 0;
    variant = 0;
    status = 0;
    authRequired = true;
    upids.clear();
    requirements.clear();
    dependencies.clear();
    files.clear();
}

void UpdateInfo2::setLanguage(std::string_view text)
{
    language = updateLanguageForName(text);
}

bool UpdateInfo2::fail(const char* message)
{
    log(message, 1);
    clear();
    return false;
}

bool UpdateInfo2::readReleaseDate(const std::string& text)
{
    boost::gregorian::date date(boost::gregorian::not_a_date_time);
    try {
        date = boost::gregorian::from_simple_string(text);
    } catch (const std::exception&) {
        log("Bad date format: " + text, 1);
        date = boost::gregorian::date(boost::gregorian::not_a_date_time);
    }
    if (date.is_not_a_date()) {
        releaseDay = kDayNotADate;
        return false;
    }
    if (date.is_pos_infinity()) {
        releaseDay = kDayPlusInfinity;
        return false;
    }
    if (date.is_neg_infinity()) {
        releaseDay = kDayMinusInfinity;
        return false;
    }
    releaseDay = static_cast<std::int32_t>(date.day_number());
    return true;
}

void UpdateInfo2::readRating(const std::string& text)
{
    rating = updateRatingForName(text);
    if (rating == 0) {
        log("Unknown update rating - defaulting to 'maintenance'", 2);
        rating = 3;
    }
}

bool UpdateInfo2::read(const JSON::Object& object, const FileFilter& filter)
{
    if (!readJsonUuid(object, "update_id", updateId, updatePlatformTest()))
        return fail("No update id in update info");
    qv::commons::UPID upid{};
    if (!readJsonUuid(object, "upid", upid, updatePlatformTest()))
        return fail("No product id in update info");
    upids.insert(upid);
    if (!readUpdateText(object, "title", title))
        return fail("No title in update info");
    std::string text;
    if (!readUpdateText(object, "version", text))
        return fail("No version in update info");
    version = qv::commons::VersionNumber::fromString(GP::toASCII(text));
    if (version.isZero())
        return fail("Invalid version in update info");
    if (!readUpdateText(object, "release_date", text))
        return fail("No release date in update info");
    if (!readReleaseDate(text))
        return fail("Invalid release date in update info");
    if (!readUpdateText(object, "type", text))
        return fail("No type in update info");
    type = updateTypeForName(text);
    if (type == 0) {
        log("Unknown update type - defaulting to 'update'", 2);
        type = 2;
    }

    condition.readJson(object);

    if (!readJsonBool(object, "auth_required", authRequired, updatePlatformTest())) {
        log("No auth_required field in update info", 2);
        authRequired = true;
    }
    readUpdateText(object, "info", info);
    if (readUpdateText(object, "priority", text))
        readRating(text);
    if (readUpdateText(object, "language", text))
        setLanguage(text);
    if (readUpdateText(object, "variant", text))
        variant = updateVariantForName(text);
    if (readUpdateText(object, "status", text))
        status = updateStatusForName(text);

    if (!readFiles(object, filter))
        return fail("No fileset info in update info");

    readDependencies(object, "dependencies", false);
    readDependencies(object, "requirements", true);
    return true;
}

bool UpdateInfo2::readFiles(const JSON::Object& object, const FileFilter& filter)
{
    if (const auto single = object.getObject("files"))
        return readFileEntry(*single, filter);
    const auto list = object.getArray("files");
    if (!list || list->size() > kMaxUpdateArrayElements)
        return false;
    for (const JSON::Value& element : list->elements()) {
        const auto entry = JSON::objectOf(element);
        if (!entry || !readFileEntry(*entry, filter))
            return false;
    }
    return true;
}

bool UpdateInfo2::readFileEntry(const JSON::Object& entry, const FileFilter& filter)
{
    PA::DownloadFileSetInfo file;
    if (!readUpdateText(entry, "url", file.url)) {
        log("Invalid file info: no URL", 1);
        return false;
    }
    if (!readJsonUInt64(entry, "filesize", file.fileSize, updatePlatformTest())) {
        log("Invalid file info: no file size", 1);
        file.fileSize = 0;
    }
    std::string text;
    if (readUpdateText(entry, "type", text))
        file.type = downloadFileTypeForName(text);
    else
        log("Invalid file info: no download file type", 2);
    if (readUpdateText(entry, "target_dir", text))
        file.targetDir = targetFolderForName(text);
    else
        log("Invalid file info: no target dir", 2);
    readUpdateText(entry, "target_file", file.targetFile);

    if (!filter || filter(file)) {
        totalSize += file.fileSize;
        files.push_back(std::move(file));
    }
    return true;
}

void UpdateInfo2::readDependencies(const JSON::Object& object, std::string_view key, bool requirementsKey)
{
    if (const auto single = object.getObject(key)) {
        readDependencyEntry(*single, requirementsKey);
        return;
    }
    const auto list = object.getArray(key);
    if (!list || list->size() > kMaxUpdateArrayElements)
        return;
    for (const JSON::Value& element : list->elements()) {
        const auto entry = JSON::objectOf(element);
        if (!entry)
            return;
        readDependencyEntry(*entry, requirementsKey);
    }
}

void UpdateInfo2::readDependencyEntry(const JSON::Object& entry, bool requirementsKey)
{
    UpdateRequirement requirement;
    if (!readJsonUuid(entry, "upid", requirement.upid, updatePlatformTest())) {
        log("Invalid dependency declaration: no or invalid product id", 1);
        return;
    }
    std::string text;
    if (readUpdateText(entry, "min_version", text))
        requirement.condition.setMinVersion(GP::toASCII(text));
    if (requirementsKey && readUpdateText(entry, "max_version", text))
        requirement.condition.setMaxVersion(GP::toASCII(text));
    (requirementsKey ? requirements : dependencies).push_back(std::move(requirement));
}

UpdateRecord UpdateInfo2::toRecord() const
{
    UpdateRecord record;
    record.title = title;
    record.type = type;
    record.version = version;
    record.releaseDay = releaseDay;
    record.size = totalSize;
    record.info = info;
    record.products = upids;
    record.fileSets = files;
    return record;
}

} // namespace QV::Pelvar
