/*
 * Checks what contentLibraries() answers, with a fake supplying the data behind it. Constructing
 * the fake installs it and destroying it leaves the lookups empty again, which the first test
 * shows with an inner block. The second test fills one fake and checks which ids the direct
 * lookup, the walk and the cache question accept. Both tests add data through the fake but read it
 * only through contentLibraries().
 */
#include "database/tests/fake_content_libraries.h"

#include <gtest/gtest.h>

namespace {

using QV::DB::contentLibraries;

TEST(ContentLibraries, EmptyRegistryAnswersNoneUntilInstalledAndAfterRemoval)
{
    EXPECT_FALSE(contentLibraries().find(0, 0));
    EXPECT_FALSE(contentLibraries().next(nullptr));
    EXPECT_TRUE(contentLibraries().demoContentFolder().isNone());
    {
        dbtest::FakeContentLibraries fake;
        fake.add(0x4210, 0, "Strings");
        fake.setDemoFolder("/data/demo/");
        ASSERT_TRUE(contentLibraries().find(0x4210, 0));
        EXPECT_EQ(contentLibraries().find(0x4210, 0)->name, "Strings");
        EXPECT_FALSE(contentLibraries().demoContentFolder().isNone());
    }
    EXPECT_FALSE(contentLibraries().find(0x4210, 0));
}

TEST(ContentLibraries, FakeFollowsTheLookupAndWalkRules)
{
    dbtest::FakeContentLibraries fake;
    fake.add(0, 0, "Factory");
    fake.add(0x123, 0, "My Lib", "/data/mylib/");
    fake.add(0x5000, 0, "UserPatches");
    fake.add(0x5001, 0, "Vesk2");
    fake.add(0x5101, 0, "Product");
    fake.add(0x7fff, 8766, "Older");
    fake.addOlder(0x2233, "Old Strings");
    fake.setCacheNewer(0x123, true);
    fake.setCacheNewer(0x5101, true);

    const QV::DB::ContentLibraries& libs = contentLibraries();
    // 0x5101 was added and the walk below returns it, yet find gives nothing for it, while 0x7fff
    // with 8766 is found.
    EXPECT_FALSE(libs.find(0x5101, 0)); // never looked up
    ASSERT_TRUE(libs.find(0x7fff, 8766));
    EXPECT_EQ(libs.find(0x7fff, 8766)->name, "Older");
    // The upper 16 bits select the older library: 0x22330001 gives 0x2233, which was added, and
    // 0x22340000 gives 0x2234, which was not.
    EXPECT_EQ(libs.olderLibraryName(0x22330001u).value_or(""), "Old Strings");
    EXPECT_FALSE(libs.olderLibraryName(0x22340000u));

    // The walk skips the factory library, "UserPatches" and "Vesk2".
    std::vector<int32_t> walked;
    for (auto lib = libs.next(nullptr); lib; lib = libs.next(&*lib))
        walked.push_back(lib->id);
    EXPECT_EQ(walked, (std::vector<int32_t>{0x123, 0x5101, 0x7fff}));

    const QV::DB::LibraryRecord mine = *libs.find(0x123, 0);
    EXPECT_TRUE(libs.dbCacheImportNeeded(mine));
    EXPECT_EQ(mine.folder.fullPath(), "/data/mylib/");
    const auto product = libs.next(&mine);
    ASSERT_TRUE(product);
    EXPECT_FALSE(libs.dbCacheImportNeeded(*product)); // ids above 0x5100 never need one
}

} // namespace
