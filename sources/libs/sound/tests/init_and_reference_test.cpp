// Starting the layer, file references and product numbers, and the
// program's test whether a file holds a sound container.

#include "sound/qvsound/file_reference.h"
#include "sound/qvsound/init_sound.h"
#include "sound/qvsound/preset.h"
#include "sound/qvsound/repository.h"
#include "sound/qvsound/subtree_item.h"

#include "varave/gp/error_handler.h"
#include "varave/pa/snpid.h"

#include "sound_test_support.h"

namespace soundtest {
namespace {

// The version the layer accepts. A different third part or an added fourth part is enough for a
// report.
const qv::commons::VersionNumber kLayer(1, 7, 14);

class InitAndReferences : public SoundTest {
protected:
    void TearDown() override
    {
        // Throwing mode, the started layer and the product lookup are global and outlive a test,
        // even one left early by an ASSERT. The lookup has to be cleared because the tests
        // register a FakeProducts from their own stack.
        GP::Assertion::setThrowing(false);
        exitSound();
        setProductLookup(nullptr);
        SoundTest::TearDown();
    }
};

TEST_F(InitAndReferences, InitialisationChecks)
{
    GP::Assertion::setThrowing(true);
    struct Case {
        qv::commons::VersionNumber expected;
        uint32_t buildWord;
        int line;
    };
    // The last two cases each spoil one half of the build word: 0xF0003 has 3 instead of 2 in the
    // low 16 bits, 0x1F0002 has 0x1F instead of 0xF in the high ones.
    const Case cases[] = {
        { qv::commons::VersionNumber(1, 7, 13), 0xF0002, 114 },
        { qv::commons::VersionNumber(1, 7, 14, 1), 0xF0002, 114 },
        { kLayer, 0xF0003, 117 },
        { kLayer, 0x1F0002, 120 },
    };
    for (const Case& c : cases) {
        // A second start is reported in its own right, as checked further down, so the layer has
        // to be stopped before each case.
        exitSound();
        try {
            initSound(2, qv::commons::VersionNumber(5, 6, 6, 16), nullptr, c.expected, c.buildWord);
            // Reached when initSound returns; without it a missing report would pass unnoticed.
            ADD_FAILURE() << "no report for line " << c.line;
        } catch (const GP::Assertion::exception& e) {
            EXPECT_STREQ(e.file(), "init_sound");
            EXPECT_EQ(e.line(), c.line);
        }
        // A rejected start must not leave application 2 behind.
        EXPECT_EQ(currentApplication().applicationId, 0u);
    }
    exitSound();
    RepositoryFactory own;
    ASSERT_TRUE(initSound(2, qv::commons::VersionNumber(5, 6, 6, 16), &own, kLayer, 0xF0002));
    EXPECT_EQ(itemFactory(), &own);
    EXPECT_EQ(currentApplication().applicationId, 2u);
    try {
        initSound(2, qv::commons::VersionNumber(5, 6, 6, 16), nullptr, kLayer, 0xF0002);
        ADD_FAILURE() << "a second start was not reported";
    } catch (const GP::Assertion::exception& e) {
        EXPECT_STREQ(e.file(), "init_sound");
        EXPECT_EQ(e.line(), 49);
    }
    GP::Assertion::setThrowing(false);
    exitSound();
    EXPECT_EQ(currentApplication().applicationId, 0u);
    // Stopping resets the application but not the factory, so the factory passed in has to outlive
    // exitSound.
    EXPECT_EQ(itemFactory(), &own);
    // New AppSpecific items and presets are owned by the current application.
    ASSERT_TRUE(initSound(5, qv::commons::VersionNumber(5, 6, 6, 16), nullptr, kLayer, 0xF0002));
    EXPECT_EQ(AppSpecific().owner().applicationId, 5u);
    EXPECT_EQ(Preset().authoringApplication.applicationId, 5u);
}

// One installed product (number 1) with one value, "ContentDir".
class FakeProducts : public ProductLookup {
public:
    // 0 means success. On any other result the output text is left alone, here and in
    // productSpecificValue.
    int32_t installedProduct(PA::SNPID number, std::string& productId) override
    {
        if (number.value() != 1)
            return 20;
        productId = "product-1";
        return 0;
    }
    int32_t productSpecificValue(
        const std::string& productId, const std::string& name, std::string& value) override
    {
        if (productId != "product-1" || name != "ContentDir")
            return 18;
        value = folder;
        return 0;
    }
    std::string folder = "/opt/libraries/Grand Piano";
};

TEST_F(InitAndReferences, TextFormAndResolution)
{
    FileReference reference;
    // The text form is kind, product number in three characters, path and sub-path, joined by
    // commas; empty parts keep their comma.
    EXPECT_EQ(reference.text(), "0,000,,");
    GP::FileName out;
    EXPECT_FALSE(reference.resolve(out));
    reference.kind = FileReference::kProductRelative;
    reference.productNumber = PA::SNPID(1);
    reference.path = "p";
    reference.subPath = "s";
    EXPECT_EQ(reference.text(), "2,001,p,s");

    FakeProducts products;
    setProductLookup(&products);
    // In a product-relative reference the path names the product value to look up, not a folder.
    reference.path = "ContentDir";
    struct Case {
        const char* subPath;
        bool ok;
        const char* path;
    };
    // The first seven characters of the sub-path are dropped and the rest follows the folder and a
    // separator: "<libr>/" is seven long, which leaves "Samples/C 4.wav". Exactly seven characters
    // give the bare folder with its separator; six are too few and fail.
    const Case cases[] = {
        { "1234567", true, "/opt/libraries/Grand Piano/" },
        { "<libr>/Samples/C 4.wav", true, "/opt/libraries/Grand Piano/Samples/C 4.wav" },
        { "123456", false, "" },
    };
    for (const Case& c : cases) {
        reference.subPath = c.subPath;
        GP::FileName name;
        EXPECT_EQ(reference.resolve(name), c.ok) << c.subPath;
        if (c.ok) {
            EXPECT_EQ(name.fullPath(), c.path);
        }
    }
    reference.subPath = "1234567";
    // The two lookups are made to fail in turn: first the product is found but not the value, then
    // product 2 is not found.
    reference.path = "MissingValue";
    EXPECT_FALSE(reference.resolve(out));
    reference.path = "ContentDir";
    reference.productNumber = PA::SNPID(2);
    EXPECT_FALSE(reference.resolve(out));
    // The added separator follows the style of the folder, a backslash here.
    products.folder = "D:\\Libs\\Piano";
    reference.productNumber = PA::SNPID(1);
    ASSERT_TRUE(reference.resolve(out));
    EXPECT_EQ(out.fullPath(), "D:\\Libs\\Piano\\");
    setProductLookup(nullptr);
    EXPECT_FALSE(reference.resolve(out));

    FileReference url;
    url.kind = FileReference::kFileUrl;
    // The drive path loses the slash before it, %20 becomes a space and slashes become
    // backslashes.
    url.path = "file:///D:/a%20b.wav";
    ASSERT_TRUE(url.resolve(out));
    EXPECT_EQ(out.fullPath(), "D:\\a b.wav");
    url.path = "not a url";
    EXPECT_FALSE(url.resolve(out));
    // The URL is well formed, so the failure comes from the kind alone.
    url.kind = 3;
    url.path = "file:///x";
    EXPECT_FALSE(url.resolve(out));
}

TEST_F(InitAndReferences, ProductNumbers)
{
    // Three hex digits are read as hex: 3 * 256 + 1 * 16 + 5 = 789.
    EXPECT_EQ(PA::SNPID::fromText("315").value(), 789u);
    // A letter past F makes the text base 36 with 4080 added: 16 * 36 + 4080 = 4656. Case makes no
    // difference.
    EXPECT_EQ(PA::SNPID::fromText("0G0").value(), 4656u);
    EXPECT_EQ(PA::SNPID::fromText("0g0").value(), 4656u);
    EXPECT_EQ(PA::SNPID::fromText("0I0").value(), 0u);
    EXPECT_EQ(PA::SNPID::fromText("O12").value(), 0u);
    EXPECT_EQ(PA::SNPID::fromText("3151").value(), 789u);
    EXPECT_EQ(PA::SNPID(50736).value(), 0u);
    EXPECT_EQ(PA::SNPID(50735).toText(), "ZZZ");
    EXPECT_EQ(PA::SNPID(1).toText(), "001");
    EXPECT_EQ(PA::SNPID(4095).toText(), "fff");
    EXPECT_EQ(PA::SNPID(4096).toText(), "00G");
    // 4116 - 4080 is 36, "010" in base 36. With no letter past F the text reads as hex 16, so this
    // number cannot round-trip.
    EXPECT_EQ(PA::SNPID(4116).toText(), "010");
    EXPECT_FALSE(PA::SNPID(4116).roundTrips());
    // Every number either reads back or is one the writer refuses.
    int refused = 0;
    for (uint32_t n = 0; n < PA::SNPID::kLimit; ++n) {
        const PA::SNPID number(n);
        if (!number.roundTrips())
            ++refused;
        else
            ASSERT_EQ(PA::SNPID::fromText(number.toText()).value(), n);
    }
    // Makes sure the refusing branch ran; 4116 is one such number.
    EXPECT_GT(refused, 0);

    Buffer out;
    EXPECT_TRUE(PA::writeProductNumber(out, PA::SNPID(789)));
    EXPECT_EQ(out.bytes(), text("315"));
    EXPECT_FALSE(PA::writeProductNumber(out, PA::SNPID(4116)));
    Reader in(text("0G0"));
    PA::SNPID read;
    ASSERT_TRUE(PA::readProductNumber(in, read));
    EXPECT_EQ(read.value(), 4656u);
    // Each direction needs a storage open for it.
    GP::MemoryStream writeOnly;
    writeOnly.memoryStorage().open(GP::kModeWrite, 16, 1.0f);
    EXPECT_FALSE(PA::readProductNumber(writeOnly, read));
    Reader readOnly(text("315"));
    EXPECT_FALSE(PA::writeProductNumber(readOnly, PA::SNPID(789)));

    // A root whose referenced product number would read back as another
    // number refuses to be written.
    Repository repository;
    repository.root()->referencedRepository.kind = FileReference::kProductRelative;
    repository.root()->referencedRepository.productNumber = PA::SNPID(4116);
    Buffer refusedRoot;
    EXPECT_EQ(repository.write(refusedRoot), Result(Result::badData));
    repository.root()->referencedRepository.productNumber = PA::SNPID(4656);
    repository.root()->referencedRepository.path = "ContentDir";
    repository.root()->referencedRepository.subPath = "1234567";
    Buffer written;
    ASSERT_EQ(repository.write(written), Result(Result::ok));
    Repository copy;
    Reader back(written.bytes());
    ASSERT_EQ(copy.read(back), Result(Result::ok));
    EXPECT_EQ(copy.root()->referencedRepository.text(), "2,0G0,ContentDir,1234567");
    GP::FileName resolved;
    // This test sets no product lookup, so the reference survives the round trip as text but leads
    // to no file.
    EXPECT_FALSE(copy.referencedRepository(resolved));
}

TEST_F(InitAndReferences, ReadingTheReferencedRepository)
{
    FakeProducts products;
    setProductLookup(&products);
    Repository repository;
    GP::FileName out;
    EXPECT_FALSE(repository.referencedRepository(out));
    repository.root()->referencedRepository.kind = FileReference::kProductRelative;
    repository.root()->referencedRepository.productNumber = PA::SNPID(1);
    repository.root()->referencedRepository.path = "ContentDir";
    // "{root}/" is the seven characters that get dropped, whatever they say, leaving "set.zqx" to
    // follow the folder.
    repository.root()->referencedRepository.subPath = "{root}/set.zqx";
    ASSERT_TRUE(repository.referencedRepository(out));
    EXPECT_EQ(out.fullPath(), "/opt/libraries/Grand Piano/set.zqx");
    // The reference itself is unchanged and resolved a moment ago; an unloaded root alone makes
    // the call fail.
    repository.root()->setDataNotLoaded(true);
    EXPECT_FALSE(repository.referencedRepository(out));
}

} // namespace
} // namespace soundtest
