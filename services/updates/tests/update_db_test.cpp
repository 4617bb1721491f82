/*
 * Runs the update database from outside. Offers go in through addUpdateInfo or readAnswer,
 * filtering runs against a callback that looks up installed products, and the ids that remain come
 * out of getAvailableDownloads. Offers added by hand need postProcessUpdateList before the list is
 * read, while readAnswer takes the callback itself and leaves the list ready. Filtering shapes the
 * list of feasible ids, not the stored records, so the same database can be asked again with other
 * products.
 */
#include "services/updates/update_db.h"

#include "services/engine/read_write_spin_lock.h"
#include "services/registry/product.h"
#include "services/registry/tests/registry_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using QV::Pelvar::InstalledProductsProvider;
using QV::Pelvar::Product;
using QV::Pelvar::ProductInfo;
using QV::Pelvar::UpdateDB;
using QV::Pelvar::UpdateInfo2;
using qv::commons::DownloadID;
using qv::commons::UPID;
using qv::commons::VersionNumber;
using registry_test::LogCapture;
using registry_test::logged;

// Puts the number in the last byte and leaves the rest zero, so id(0) would be the nil UUID, which
// means "no product". Products and updates share this helper: here products are numbered from 1 to
// 6 and updates from 10 up.
UPID id(std::uint8_t n)
{
    UPID out{};
    out[15] = n;
    return out;
}

VersionNumber v(const char* text)
{
    return VersionNumber::fromString(text);
}

// An empty title becomes "Update 10" for update 10. Titles matter beyond display, because the list
// of available downloads is ordered by them; tests that expect several ids therefore choose titles
// that fix the order.
UpdateInfo2 update(std::uint8_t updateId, std::int32_t type, const char* version, std::vector<std::uint8_t> products,
                   std::string title = "")
{
    UpdateInfo2 info;
    info.updateId = id(updateId);
    info.type = type;
    info.version = v(version);
    for (std::uint8_t p : products)
        info.upids.insert(id(p));
    info.title = title.empty() ? "Update " + std::to_string(updateId) : title;
    return info;
}

// Installed products by UPID, each with its own product-info record.
class Installed {
public:
    // The product is given a bare pointer to its record, so infos_ keeps the record alive. Both
    // objects sit on the heap, which leaves the pointer and the returned reference valid when the
    // containers grow. Adding the same number again would destroy the earlier product and its
    // reference.
    Product& add(std::uint8_t upid, std::int32_t infoType)
    {
        auto info = std::make_unique<ProductInfo>();
        info->upid = id(upid);
        info->type = infoType;
        auto product = std::make_unique<Product>(info.get());
        Product& out = *product;
        infos_.push_back(std::move(info));
        products_[id(upid)] = std::move(product);
        return out;
    }
    // The callback captures this object's address, so it must not be used after the object is
    // gone. It looks the product up at call time, and for a product that is not installed it
    // answers false and leaves the output pointer untouched.
    InstalledProductsProvider provider() const
    {
        return [this](const UPID& upid, const Product*& out) {
            const auto it = products_.find(upid);
            if (it == products_.end())
                return false;
            out = it->second.get();
            return true;
        };
    }

private:
    // Declared before products_ so that it is destroyed after them: the records outlast the
    // products built on them.
    std::vector<std::unique_ptr<ProductInfo>> infos_;
    std::map<UPID, std::unique_ptr<Product>> products_;
};

// Type 0 asks for offers of every type; another value narrows the list to that type.
std::vector<DownloadID> feasible(const UpdateDB& db, std::int32_t type = 0)
{
    std::vector<DownloadID> out;
    db.getAvailableDownloads(type, out);
    return out;
}

// Each case offers version 2.0 of product 1 as type 2 and checks whether the offer survives. For
// the application, one older target (1.0 on target 2) is enough to keep it. For the plug-in it is
// not: with 2.0 on target 1, the older target 8 no longer counts. An equal version counts as up to
// date.
TEST(UpdateDBFilter, InstalledVersionDecidesStepOne)
{
    struct Case {
        const char* name;
        std::int32_t infoType;
        std::vector<std::pair<std::uint32_t, const char*>> versions;
        bool kept;
    };
    const Case cases[] = {
        {"application at or above on both targets", QV::Pelvar::kProductApp, {{1, "2.0"}, {2, "2.0"}}, false},
        {"application lower on target 2", QV::Pelvar::kProductApp, {{1, "2.0"}, {2, "1.0"}}, true},
        {"plug-in with only target 8 lower", QV::Pelvar::kProductPlugin, {{8, "1.0"}}, true},
        {"plug-in, target 8 lower and target 1 not", QV::Pelvar::kProductPlugin, {{1, "2.0"}, {8, "1.0"}}, false},
        {"plug-in without versions", QV::Pelvar::kProductPlugin, {}, true},
        {"content lower", QV::Pelvar::kProductContent, {{1, "1.0"}}, true},
        {"content equal", QV::Pelvar::kProductContent, {{1, "2.0"}}, false},
    };
    for (const Case& c : cases) {
        Installed installed;
        Product& product = installed.add(1, c.infoType);
        for (const auto& [target, version] : c.versions)
            product.setTargetVersion(target, v(version));
        UpdateDB db;
        db.addUpdateInfo(update(10, 2, "2.0", {1}));
        db.postProcessUpdateList(installed.provider());
        EXPECT_EQ(feasible(db).size(), c.kept ? 1u : 0u) << c.name;
    }

    // Not installed: removed; an add-on is kept whatever is installed.
    Installed none;
    UpdateDB db;
    db.addUpdateInfo(update(10, 2, "2.0", {1}));
    db.addUpdateInfo(update(11, 4, "2.0", {1}));
    db.postProcessUpdateList(none.provider());
    EXPECT_EQ(feasible(db), std::vector<DownloadID>{id(11)});
}

// The offers are add-ons, so the first step keeps them although product 1 is not installed, and
// the requirements alone decide. Product 5 is installed at 1.5: a minimum of 1.0 is met, a minimum
// of 2.0 is not.
TEST(UpdateDBFilter, RequirementsMustBeInstalledInRange)
{
    LogCapture log(8);
    Installed installed;
    installed.add(5, QV::Pelvar::kProductContent).setTargetVersion(1, v("1.5"));
    UpdateDB db;
    UpdateInfo2 inRange = update(10, 4, "1.0", {1});
    inRange.requirements.push_back({id(5), {}});
    inRange.requirements.back().condition.setMinVersion("1.0");
    UpdateInfo2 tooOld = update(11, 4, "1.0", {1});
    tooOld.requirements.push_back({id(5), {}});
    tooOld.requirements.back().condition.setMinVersion("2.0");
    UpdateInfo2 missing = update(12, 4, "1.0", {1});
    // No version bounds are set here, so the absence of product 6 is what fails the requirement.
    missing.requirements.push_back({id(6), {}});
    db.addUpdateInfo(inRange);
    db.addUpdateInfo(tooOld);
    db.addUpdateInfo(missing);
    db.postProcessUpdateList(installed.provider());
    EXPECT_EQ(feasible(db), std::vector<DownloadID>{id(10)});
    EXPECT_TRUE(logged(log, "Requirements for update not fulfilled"));
}

// Offers compete when they share both type and product set. Updates 10 and 11 do, so 1.1 displaces
// 1.0, while 12 covers products 1 and 2 and stands apart. Add-ons do not compete: 13 and 14 both
// stay. The installed 0.5 is below every offered version, so the first step removes nothing.
TEST(UpdateDBFilter, OnlyTheNewestOfAKindSurvivesStepTwo)
{
    Installed installed;
    installed.add(1, QV::Pelvar::kProductContent).setTargetVersion(1, v("0.5"));
    installed.add(2, QV::Pelvar::kProductContent).setTargetVersion(1, v("0.5"));
    UpdateDB db;
    db.addUpdateInfo(update(10, 2, "1.0.0.0", {1}, "A"));
    db.addUpdateInfo(update(11, 2, "1.1.0.0", {1}, "B"));
    db.addUpdateInfo(update(12, 2, "1.0.0.0", {1, 2}, "C")); // another product set
    db.addUpdateInfo(update(13, 4, "1.0.0.0", {1}, "D"));
    db.addUpdateInfo(update(14, 4, "1.1.0.0", {1}, "E"));
    db.postProcessUpdateList(installed.provider());
    EXPECT_EQ(feasible(db), (std::vector<DownloadID>{id(11), id(12), id(13), id(14)}));
    EXPECT_EQ(feasible(db, 4), (std::vector<DownloadID>{id(13), id(14)}));
}

TEST(UpdateDBFilter, DependenciesResolveByInstalledOrPendingUpdates)
{
    LogCapture log(8);
    Installed installed;
    installed.add(1, QV::Pelvar::kProductContent).setTargetVersion(1, v("0.5"));
    installed.add(2, QV::Pelvar::kProductContent).setTargetVersion(1, v("3.0"));
    UpdateDB db;
    // Met by what is installed.
    UpdateInfo2 byInstalled = update(10, 4, "1.0", {1}, "A");
    byInstalled.dependencies.push_back({id(2), {}});
    byInstalled.dependencies.back().condition.setMinVersion("2.0");
    // Met by the pending update 12 of product 3.
    UpdateInfo2 byPending = update(11, 4, "1.0", {1}, "B");
    // Product 3 is not installed, but pending update 12 would bring it to 1.2, which satisfies the
    // minimum of 1.0.
    byPending.dependencies.push_back({id(3), {}});
    byPending.dependencies.back().condition.setMinVersion("1.0");
    db.addUpdateInfo(byInstalled);
    db.addUpdateInfo(byPending);
    db.addUpdateInfo(update(12, 4, "1.2", {3}, "C"));
    // Needs product 4, whose only update is removed in step 1.
    UpdateInfo2 byRemoved = update(13, 4, "1.0", {1}, "D");
    byRemoved.dependencies.push_back({id(4), {}});
    db.addUpdateInfo(byRemoved);
    // Product 4 is not installed, so this type 2 offer goes in the first step. Update 13 then has
    // nothing left to supply product 4 and goes too.
    db.addUpdateInfo(update(14, 2, "1.0", {4}, "E"));
    db.postProcessUpdateList(installed.provider());
    EXPECT_EQ(feasible(db), (std::vector<DownloadID>{id(10), id(11), id(12)}));
    EXPECT_TRUE(logged(log, "ERROR: Unresolvable dependency"));

    // The records stay whole: filtering again against other products gives
    // the same answer for the same products.
    std::shared_ptr<UpdateInfo2> stored;
    ASSERT_EQ(db.getUpdateInfo(id(10), stored), 0u);
    EXPECT_EQ(stored->dependencies.size(), 1u);
    Installed without;
    std::vector<DownloadID> out;
    // The overload with a callback filters against the products given here. With nothing
    // installed, update 10 loses product 2 and no pending offer supplies it; update 11 still rests
    // on pending update 12.
    db.getAvailableDownloads(0, out, without.provider());
    EXPECT_EQ(out, (std::vector<DownloadID>{id(11), id(12)}));
}

TEST(UpdateDB, ProductsFilterACopyAndTitlesSort)
{
    Installed installed;
    installed.add(1, QV::Pelvar::kProductContent).setTargetVersion(1, v("1.0"));
    UpdateDB db;
    db.addUpdateInfo(update(10, 2, "2.0", {1}, "zeta"));
    db.addUpdateInfo(update(11, 4, "2.0", {1}, "Beta"));
    db.addUpdateInfo(update(12, 1, "2.0", {1}, "alpha"));
    db.postProcessUpdateList(installed.provider());
    // Bytes order: upper case first.
    EXPECT_EQ(feasible(db), (std::vector<DownloadID>{id(11), id(12), id(10)}));

    Installed newer;
    newer.add(1, QV::Pelvar::kProductContent).setTargetVersion(1, v("5.0"));
    std::vector<DownloadID> out;
    // At installed version 5.0 the type 2 offer of 2.0 is no longer newer and drops out of this
    // answer. The list kept in the database is not touched, as the count of 3 below shows.
    db.getAvailableDownloads(0, out, newer.provider());
    EXPECT_EQ(out, (std::vector<DownloadID>{id(11), id(12)}));
    EXPECT_EQ(feasible(db).size(), 3u);

    std::shared_ptr<UpdateInfo2> info;
    // An unknown id gives error 12 from the overload with an output argument and null from the
    // other one.
    EXPECT_EQ(db.getUpdateInfo(id(99), info), 12u);
    EXPECT_EQ(db.getUpdateInfo(id(99)), nullptr);
    db.clear();
    EXPECT_TRUE(feasible(db).empty());
    EXPECT_EQ(db.getUpdateInfo(id(10)), nullptr);
}

std::string answer(const std::string& artifacts)
{
    return R"({"response_body": {"artifacts": [)" + artifacts + "]}}";
}

// The update id is fixed, so two artifacts with different products describe one and the same
// update. The second file, 9 bytes of downloader type, is there to be left out of the size.
std::string artifact(const std::string& upid, const std::string& title)
{
    return R"({"update_id": "11111111-2222-3333-4444-555555555555", "upid": ")" + upid + R"(", "title": ")" + title +
           R"(", "version": "1.0", "release_date": "2016-05-03", "type": "addon_type", "auth_required": false,)"
           R"( "files": [{"url": "a", "filesize": 4, "type": "zip_type"}, {"url": "d", "filesize": 9,)"
           R"( "type": "downloader_type"}]})";
}

TEST(UpdateDB, AnswersReadIntoTheDatabase)
{
    LogCapture log;
    QV::Pelvar::ReadWriteSpinLock lock;
    Installed installed;
    UpdateDB db;
    const std::string first = artifact("6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60", "First");
    const std::string second = artifact("6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f61", "Second");
    // The number 7 and the object without the required members are logged and skipped, and reading
    // goes on to the second artifact. That one has the id of the first, so it adds its product to
    // the existing record instead of making a new one, and the title stays "First".
    ASSERT_EQ(db.readAnswer(answer(first + ", 7, {\"title\": 1}, " + second), lock, installed.provider()), 0u);
    EXPECT_TRUE(logged(log, "ERROR: Could not read Update Info from JSON server response"));
    ASSERT_EQ(db.allUpdates().size(), 1u);
    const auto* record = db.getUpdateInfo(QV::GP::parseUUID("11111111-2222-3333-4444-555555555555"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->title, "First");
    EXPECT_EQ(record->products.size(), 2u);
    EXPECT_EQ(record->size, 4u);
    EXPECT_EQ(record->fileSets.size(), 1u);
    EXPECT_EQ(feasible(db).size(), 1u);

    // Refused answers change nothing.
    std::string huge = answer("");
    std::string elements;
    // The loop includes 100000, so 100001 elements go in. Numbers in a short list are merely
    // skipped, as the 7 above was; here the length makes the whole answer refused.
    for (int i = 0; i <= 100000; ++i)
        elements += i ? ",0" : "0";
    huge.insert(huge.find(']'), elements);
    // In order: JSON that breaks off, a body without artifacts, artifacts that are no array, text
    // after the end, and the overlong list.
    for (const std::string& bad : {std::string("{"), std::string(R"({"response_body": {}})"),
                                   std::string(R"({"response_body": {"artifacts": {}}})"), answer("") + "x", huge}) {
        EXPECT_EQ(db.readAnswer(bad, lock, installed.provider()), 12u);
        EXPECT_EQ(db.allUpdates().size(), 1u);
    }
    EXPECT_TRUE(logged(log, "ERROR: Invalid JSON format in Engine::updateUpdateDB"));
    EXPECT_TRUE(logged(log, "ERROR: Invalid server response"));
    // The lock must be free again after refused answers as well as after the accepted one.
    EXPECT_FALSE(lock.heldExclusively());

    // An empty list rebuilds the feasible list from what is known.
    EXPECT_EQ(db.readAnswer(answer(""), lock, installed.provider()), 0u);
    EXPECT_EQ(feasible(db).size(), 1u);
}

} // namespace
