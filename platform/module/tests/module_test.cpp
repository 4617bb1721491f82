#include "platform/module/module.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

using platform::module::Module;

namespace {

// zlib is part of every Debian system and not linked into this test, so the
// test sees a real load by name and real exports of a library we did not write.
constexpr const char* kSystemLibrary = "libz.so.1";

} // namespace

TEST(ModuleTest, LoadsByNameAndResolvesExports)
{
    Module module;
    ASSERT_TRUE(module.open(kSystemLibrary)) << module.error();
    EXPECT_TRUE(module.isOpen());
    EXPECT_TRUE(module.error().empty());
    using VersionFunction = const char* (*)();
    auto version = reinterpret_cast<VersionFunction>(module.symbol("zlibVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::strncmp(version(), "1.", 2), 0) << version();
    EXPECT_EQ(module.symbol("GetSamplerObject"), nullptr);
    EXPECT_EQ(module.symbol(nullptr), nullptr);

    module.close();
    EXPECT_FALSE(module.isOpen());
    EXPECT_EQ(module.symbol("zlibVersion"), nullptr);
    module.close(); // a second close is harmless
}

TEST(ModuleTest, FailuresSayWhy)
{
    zt::TempDir dir;
    zt::writeFile(dir / "not_elf.so", std::string("this is text, not a shared object"));
    const std::string cases[] = {
        (dir / "missing.so").string(),
        (dir / "not_elf.so").string(),
        dir.path().string(), // a folder
        "libno-such-library-anywhere.so.7",
        "",
    };
    for (const auto& name : cases) {
        Module module;
        EXPECT_FALSE(module.open(name)) << name;
        EXPECT_FALSE(module.isOpen()) << name;
        EXPECT_FALSE(module.error().empty()) << name;
        EXPECT_EQ(module.symbol("zlibVersion"), nullptr) << name;
    }
}

TEST(ModuleTest, MovesOwnershipAndReopens)
{
    Module first;
    ASSERT_TRUE(first.open(kSystemLibrary));
    Module second(std::move(first));
    EXPECT_FALSE(first.isOpen());
    EXPECT_NE(second.symbol("zlibVersion"), nullptr);

    Module third;
    third = std::move(second);
    EXPECT_FALSE(second.isOpen());
    EXPECT_NE(third.symbol("zlibVersion"), nullptr);

    // A failed reopen leaves the module closed, not holding the old object.
    EXPECT_FALSE(third.open("/no/such/folder/lib.so"));
    EXPECT_FALSE(third.isOpen());
    EXPECT_TRUE(third.open(kSystemLibrary));
    EXPECT_TRUE(third.error().empty());
}
