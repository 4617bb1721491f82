/*
 * Checks the resource table in two ways. The first three tests fill a local ResourceModule by hand
 * and look at key matching, order and empty entries. The last one reads the table of the test
 * binary itself, filled before main() runs, and compares it with the source files on disk.
 */
#include "platform/resources/resources.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using platform::ResourceModule;
using platform::ResourceName;

std::string text(platform::ResourceBytes bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(ResourceModule, NamesMatchWithoutCaseAndNumbersNeverMatchTexts) {
    ResourceModule module("test");
    static const char a[] = "alpha";
    static const char b[] = "seven";
    // The length 5 leaves out the terminating NUL, so the stored bytes equal the text compared
    // below.
    module.add("Loca", "Application_Eng", std::as_bytes(std::span(a, 5)));
    module.add("loca", std::uint16_t{7}, std::as_bytes(std::span(b, 5)));

    EXPECT_EQ(text(module.find("LOCA", "application_ENG")), "alpha");
    EXPECT_EQ(text(module.find("loca", "#7")), "seven"); // the "#n" form names a number
    EXPECT_EQ(text(module.find("LOCA", std::uint16_t{7})), "seven");
    // Without the "#" the key is the text "7", which must miss the entry stored under the number
    // 7.
    EXPECT_EQ(module.find("LOCA", "7").data(), nullptr);
    EXPECT_EQ(module.find("FRM", "Application_Eng").data(), nullptr);
    EXPECT_FALSE(module.contains("LOCA", "APPLICATION_DEU"));
}

TEST(ResourceModule, EnumeratesNumbersThenUpperCasedTexts) {
    ResourceModule module("test");
    static const char x[] = "x";
    // The names go in unsorted, so the expected order below has to come from the table.
    for (const char* n : {"zeta", "#300", "LanguageNames", "#12", "APPLICATION_FRA"})
        module.add("LOCA", n, std::as_bytes(std::span(x, 1)));
    module.add("FRM", "main", std::as_bytes(std::span(x, 1)));
    module.add("LOCA", "zeta", std::as_bytes(std::span(x, 1))); // replaces, no duplicate

    std::vector<std::string> listed;
    for (const ResourceName& n : module.names("loca"))
        listed.push_back(n.isId() ? "#" + std::to_string(n.id()) : n.text());
    EXPECT_EQ(listed, (std::vector<std::string>{"#12", "#300", "APPLICATION_FRA", "LANGUAGENAMES", "ZETA"}));
    EXPECT_TRUE(module.names("TEXT").empty());
    // A fatal check, since the next line indexes the vector. FRM sorts before LOCA although it was
    // added later.
    ASSERT_EQ(module.types().size(), 2u);
    EXPECT_EQ(module.types()[0].text(), "FRM");
}

TEST(ResourceModule, EmptyResourceIsFoundWithSizeZero) {
    ResourceModule module("test");
    // The braces give a span with a null pointer. add() swaps in a non-null one, which is what
    // lets contains() tell blank from absent.
    module.add("TEXT", "blank", {});
    EXPECT_TRUE(module.contains("TEXT", "BLANK"));
    EXPECT_EQ(module.find("TEXT", "blank").size(), 0u);
}

// The build step: files and msgfmt-compiled catalogues reach this binary's table
// byte for byte.
TEST(CompiledResources, BuildStepEmbedsFilesAndCompiledCatalogues) {
    platform::ResourceModule& module = platform::thisModule();
    const auto hello = zt::readFile(zt::testDataDir() / "hello.txt");
    EXPECT_EQ(text(module.find("text", "hello text")), std::string(hello.begin(), hello.end()));
    // Presence is checked first, because an absent resource would also report size 0.
    EXPECT_TRUE(module.contains("PICTURE", std::uint16_t{101}));
    EXPECT_EQ(module.find("PICTURE", std::uint16_t{101}).size(), 0u);

    // The catalogue must be what msgfmt itself makes of the .po file.
    ASSERT_TRUE(zt::haveProgram("msgfmt"));
    zt::TempDir dir;
    const auto mo = dir / "expected.mo";
    // The single quotes keep paths with spaces as one shell argument.
    ASSERT_EQ(zt::runCommand("msgfmt -o '" + mo.string() + "' '" + (zt::testDataDir() / "Greeting_DEU.po").string() + "'").exitCode, 0);
    const auto expected = zt::readFile(mo);
    const platform::ResourceBytes got = module.find("LOCA", "greeting_deu");
    // Sizes must agree before memcmp, which reads expected.size() bytes from both sides.
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(0, std::memcmp(got.data(), expected.data(), expected.size()));
}

} // namespace
