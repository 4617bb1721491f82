/*
 * Checks how the JSON object of one offer becomes an UpdateInfo2. The text is built by offer(),
 * parsed by parseUpdateObject and handed to read, which either fills the record or fails and
 * leaves it cleared. Optional members that are missing or unknown fall back to defaults with a
 * logged message, so many tests look at both the values and the log. The LogCapture has to exist
 * before read runs, or the messages would be missed.
 */
#include "services/updates/update_info.h"

#include "services/registry/tests/registry_test_support.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using QV::Pelvar::UpdateInfo2;
using registry_test::LogCapture;
using registry_test::logged;

// Ownership moves from the parser's unique pointer into the shared one returned. Callers
// dereference the result inside the call to read; the temporary lives until that full expression
// ends, so the object is valid throughout the reading.
std::shared_ptr<QV::Pelvar::JSON::Object> parseUpdateObject(const std::string& text)
{
    std::unique_ptr<QV::Pelvar::JSON::ObjectBase> root;
    EXPECT_TRUE(QV::Pelvar::JSON::parseText(root, text)) << text;
    auto* object = dynamic_cast<QV::Pelvar::JSON::Object*>(root.release());
    EXPECT_NE(object, nullptr);
    return std::shared_ptr<QV::Pelvar::JSON::Object>(object);
}

// The smallest offer that reads, with `extra` members added after the
// required ones and `files` as its file set.
std::string offer(const std::string& extra = "", const std::string& files = R"({"url": "https://u.example/a.zip"})",
                  const std::string& version = "1.0.0.0", const std::string& date = "2016-05-03")
{
    // The version and date are put between quotes here, but extra and files are inserted as raw
    // JSON. So extra must begin with its own comma, and files may be an object, an array or
    // something deliberately wrong.
    return R"({"update_id": "11111111-2222-3333-4444-555555555555",)"
           R"( "upid": "6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60", "title": "Strings 1.1",)"
           R"( "version": ")" +
           version + R"(", "release_date": ")" + date + R"(", "type": "update_type")" + extra +
           R"(, "files": )" + files + "}";
}

TEST(UpdateInfoReading, MinimalOfferReadsWithDefaultsAndWarnings)
{
    LogCapture log;
    UpdateInfo2 info;
    ASSERT_TRUE(info.read(*parseUpdateObject(offer())));
    EXPECT_EQ(info.type, 2);
    // The offer names no priority and no auth_required, so the rating falls back to 3 and
    // authorisation counts as required.
    EXPECT_EQ(info.rating, 3);
    EXPECT_TRUE(info.authRequired);
    EXPECT_EQ(info.title, "Strings 1.1");
    EXPECT_EQ(qv::commons::VersionNumber::toString(info.version, 4), "1.0.0.0");
    EXPECT_EQ(info.upids.size(), 1u);
    ASSERT_EQ(info.files.size(), 1u);
    EXPECT_EQ(info.files[0].url, "https://u.example/a.zip");
    // The file entry has nothing but a URL. It is stored all the same, with zero for what is
    // missing, even though the missing size is logged as an error.
    EXPECT_EQ(info.files[0].fileSize, 0u);
    EXPECT_EQ(info.files[0].type, 0);
    EXPECT_EQ(info.files[0].targetDir, 0);
    EXPECT_EQ(info.totalSize, 0u);
    EXPECT_TRUE(logged(log, "WARNING: No auth_required field in update info"));
    EXPECT_TRUE(logged(log, "ERROR: Invalid file info: no file size"));
    EXPECT_TRUE(logged(log, "WARNING: Invalid file info: no download file type"));
    EXPECT_TRUE(logged(log, "WARNING: Invalid file info: no target dir"));
    // The day, as the engine's date getter formats it, is the one given.
    EXPECT_EQ(info.toRecord().releaseDay,
              static_cast<std::int32_t>(boost::gregorian::date(2016, 5, 3).day_number()));
}

// Each case breaks one required member. The field earlier holds a more detailed message that is
// logged as well, and is empty where the case expects none.
TEST(UpdateInfoReading, BadRequiredMembersFailAndClear)
{
    struct Case {
        std::string text;
        std::string message;
        std::string earlier;
    };
    const Case cases[] = {
        {offer("", R"({"url": "x"})", "0.0.0.0"), "ERROR: Invalid version in update info", ""},
        {offer("", R"({"url": "x"})", "1.0", "2016-13-40"), "ERROR: Invalid release date in update info",
         "ERROR: Bad date format: 2016-13-40"},
        {offer("", R"([{"url": "x", "filesize": 5}, {"filesize": 7}])"), "ERROR: No fileset info in update info",
         "ERROR: Invalid file info: no URL"},
        {offer("", R"("x")"), "ERROR: No fileset info in update info", ""},
        {R"({"upid": "6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60"})", "ERROR: No update id in update info", ""},
        {R"({"update_id": "00000000-0000-0000-0000-000000000000"})", "ERROR: No update id in update info", ""},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a message logged by an earlier case cannot satisfy this
        // one.
        LogCapture log;
        UpdateInfo2 info;
        EXPECT_FALSE(info.read(*parseUpdateObject(c.text))) << c.text;
        EXPECT_TRUE(logged(log, c.message)) << c.text;
        if (!c.earlier.empty()) {
            EXPECT_TRUE(logged(log, c.earlier)) << c.text;
        }
        // Members read before the failing one must be gone too: in the version and date cases the
        // object already carries a valid id, product and title, and none of them may remain.
        EXPECT_TRUE(info.files.empty());
        EXPECT_TRUE(info.upids.empty());
        EXPECT_TRUE(info.title.empty());
        EXPECT_EQ(info.totalSize, 0u);
        EXPECT_TRUE(qv::commons::isNil(info.updateId));
    }
}

// Names match without regard to case, and an unknown name gives 0, which leaves the choice of a
// default to the caller.
TEST(UpdateInfoReading, NameTables)
{
    using namespace QV::Pelvar;
    EXPECT_EQ(updateTypeForName("UPDATE_TYPE"), 2);
    EXPECT_EQ(updateTypeForName("patch"), 0);
    EXPECT_EQ(updateTypeForName("addon_type"), 4);
    EXPECT_EQ(updateRatingForName("Critical_priority"), 1);
    EXPECT_EQ(updateRatingForName("urgent"), 0);
    // The part after the last underscore is dropped before the lookup, so "de_DE" is looked up as
    // "de" and gives 3.
    EXPECT_EQ(updateLanguageForName("de_DE"), 3);
    EXPECT_EQ(updateLanguageForName("en_US"), 2);
    EXPECT_EQ(updateLanguageForName("DE"), 3);
    // Codes are matched as listed, not by language: "ja" is unknown although "jpn" gives 6.
    EXPECT_EQ(updateLanguageForName("ja"), 0);
    EXPECT_EQ(updateLanguageForName("jpn"), 6);
    EXPECT_EQ(updateLanguageForName(""), 0);
    // Cut at the last underscore only: "en_US" is no language.
    EXPECT_EQ(updateLanguageForName("en_US_x"), 0);
    EXPECT_EQ(updateLanguageForName("d\xc3\xa9"), 0);
    EXPECT_EQ(downloadFileTypeForName("Downloader_Type"), 4);
    EXPECT_EQ(targetFolderForName("common_files_product"), 3);
    EXPECT_EQ(updateStatusForName("beta_status"), 1);
    EXPECT_EQ(updateVariantForName("player_variant"), 2);
}

TEST(UpdateInfoReading, UnknownTypeAndRatingDefaultWithWarnings)
{
    LogCapture log;
    std::string text = offer(R"(, "priority": "urgent", "language": "de_DE")");
    // The 11 is the length of "update_type"; the quotes around it stay. The name "patch" looks up
    // as 0, which read then turns into the default 2.
    text.replace(text.find("update_type"), 11, "patch");
    UpdateInfo2 info;
    ASSERT_TRUE(info.read(*parseUpdateObject(text)));
    EXPECT_EQ(info.type, 2);
    EXPECT_EQ(info.rating, 3);
    EXPECT_EQ(info.language, 3);
    EXPECT_TRUE(logged(log, "WARNING: Unknown update type - defaulting to 'update'"));
    EXPECT_TRUE(logged(log, "WARNING: Unknown update rating - defaulting to 'maintenance'"));

    // A known priority gives its own value, so the 3 above comes from the fallback and is not a
    // fixed rating.
    UpdateInfo2 critical;
    ASSERT_TRUE(critical.read(*parseUpdateObject(offer(R"(, "priority": "Critical_priority")"))));
    EXPECT_EQ(critical.rating, 1);
}

TEST(UpdateInfoReading, FilteredFilesAreNeitherStoredNorCounted)
{
    const std::string files = R"([{"url": "a", "filesize": 10, "type": "zip_type", "target_dir": "install_dir",)"
                              R"( "target_file": "a.zip"}, {"url": "d", "filesize": 99, "type": "downloader_type"}])";
    UpdateInfo2 info;
    // The predicate answers true for files to keep. Type 4 is the downloader, so its 99 bytes must
    // be missing from the total, which stays at 10.
    ASSERT_TRUE(info.read(*parseUpdateObject(offer("", files)),
                          [](const QV::PA::DownloadFileSetInfo& file) { return file.type != 4; }));
    ASSERT_EQ(info.files.size(), 1u);
    EXPECT_EQ(info.files[0].type, 2);
    EXPECT_EQ(info.files[0].targetDir, 1);
    EXPECT_EQ(info.files[0].targetFile, "a.zip");
    EXPECT_EQ(info.totalSize, 10u);

    UpdateInfo2 none;
    // An empty array is a valid file set, unlike one with a bad entry, which fails the reading.
    ASSERT_TRUE(none.read(*parseUpdateObject(offer("", "[]"))));
    EXPECT_TRUE(none.files.empty());
}

TEST(UpdateInfoReading, PerPlatformTitleTakesTheWindowsValue)
{
    UpdateInfo2 info;
    std::string text = offer();
    // The 13 covers "Strings 1.1" with both quotes, so an array takes the place of the whole
    // string. The Windows entry stands second, so taking simply the first would give the wrong
    // title.
    text.replace(text.find(R"("Strings 1.1")"), 13,
                 R"([{"platform": "mac", "Value": "For Mac"}, {"platform": "win", "Value": "For Windows"}])");
    ASSERT_TRUE(info.read(*parseUpdateObject(text)));
    EXPECT_EQ(info.title, "For Windows");
}

TEST(UpdateInfoReading, DependenciesIgnoreTheMaximumRequirementsKeepIt)
{
    LogCapture log;
    // Of the four dependencies one is stored: the second has no product and is skipped with an
    // error, and the number 5 stops the reading before the valid fourth. The requirements are a
    // single object instead of an array, which reads as a list of one.
    const std::string extra =
        R"(, "dependencies": [{"upid": "aaaaaaaa-0000-0000-0000-000000000001", "min_version": "1.0",)"
        R"( "max_version": "2.0"}, {"min_version": "1.0"}, 5, {"upid": "aaaaaaaa-0000-0000-0000-000000000002"}],)"
        R"( "requirements": {"upid": "bbbbbbbb-0000-0000-0000-000000000001", "max_version": "2.0"})";
    UpdateInfo2 info;
    ASSERT_TRUE(info.read(*parseUpdateObject(offer(extra))));
    // The entry without a product is skipped; the number ends the list.
    ASSERT_EQ(info.dependencies.size(), 1u);
    // The first dependency gives a maximum of 2.0, yet zero, meaning no upper bound, is stored.
    // The requirement below keeps its maximum.
    EXPECT_TRUE(info.dependencies[0].condition.maxVersion.isZero());
    EXPECT_EQ(qv::commons::VersionNumber::toString(info.dependencies[0].condition.minVersion, 2), "1.0");
    ASSERT_EQ(info.requirements.size(), 1u);
    EXPECT_EQ(qv::commons::VersionNumber::toString(info.requirements[0].condition.maxVersion, 2), "2.0");
    EXPECT_TRUE(logged(log, "ERROR: Invalid dependency declaration: no or invalid product id"));
}

TEST(UpdateInfoReading, CopyOutlivesItsSource)
{
    auto source = std::make_unique<UpdateInfo2>();
    ASSERT_TRUE(source->read(*parseUpdateObject(offer(R"(, "info": "Some words about it")"))));
    const UpdateInfo2 copy(*source);
    // The source is destroyed before the checks, so a copy that still pointed into it would be
    // reading freed memory.
    source.reset();
    EXPECT_EQ(copy.title, "Strings 1.1");
    EXPECT_EQ(copy.info, "Some words about it");
    ASSERT_EQ(copy.files.size(), 1u);
    EXPECT_EQ(copy.files[0].url, "https://u.example/a.zip");
    EXPECT_EQ(copy.upids.size(), 1u);
}

} // namespace
