/*
 * Tests a sound-info record in its XML form: the setters, writing to a stream, reading back, and
 * conversion to and from the flat SOUND::SoundInfoRecord. The fixture starts the XML and converter
 * subsystems and offers helpers, so a typical test builds a record, turns it into text with
 * written and hands text to readText. Other tests parse hand-written documents to pin down version
 * rules, repeated elements and failures. Streams and documents stay local to a test, while the
 * started subsystems and the legacy vocabulary are shared by the whole process.
 */
#include "sound/legacy_sound_info.h"
#include "sound/qvsound/sound_info_record.h"
#include "sound/sound_info_document.h"
#include "sound/soundconverter/sound_converter.h"

#include "varave/gp/stream.h"
#include "varave/qvxml/init_xml.h"

#include "testsupport/test_support.h"
#include "sound_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace QV;
using namespace QV::SND;
using namespace QV::XML;

class SoundInfoDocumentTest : public ::testing::Test {
protected:
    // Runs before each test, so the two subsystems are started only when an earlier test has not
    // already done it. The vocabulary has no such guard and is filled again each time.
    void SetUp() override
    {
        if (!isXmlSubsystemStarted())
            initXmlSubsystem(kXmlInterfaceVersion, kXmlBuildWord);
        if (!isSoundConverterStarted())
            initSoundConverter(kSoundConverterInterfaceVersion, 0xF0002);
        fillLegacyVocabulary();
    }

    // Reads a document given as text through the stream entry point.
    static bool readText(SoundInfo& info, const std::string& text)
    {
        // The length passed on is exactly the text's size; the test for an overlong block calls
        // readSoundInfo itself to pass another one.
        soundtest::Reader stream(text);
        return readSoundInfo(info, stream, uint32_t(text.size()));
    }

    static std::string written(const SoundInfo& info)
    {
        GP::MemoryStream stream;
        stream.memoryStorage().open(GP::kModeReadWrite, 64, 1.0f);
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that
        // returns void. The stream position after the write is taken as the text's length.
        EXPECT_TRUE(writeSoundInfo(info, stream));
        return std::string(reinterpret_cast<const char*>(stream.memoryStorage().data()),
                           size_t(stream.memoryStorage().position()));
    }

    static SoundInfo fullRecord()
    {
        SoundInfo info;
        // An accented letter in UTF-8 and the characters that XML has to escape, so the round trip
        // covers encoding as well as escaping.
        info.name = "Grand \xC3\xA9t\xC3\xA9 <one> & two";
        info.vendor = "Vendor";
        info.author = "Author";
        info.comment = "Line one\nline two";
        info.inputs = "2";
        info.outputs = "8";
        info.color = "blue";
        info.setBanks({ "Bank A", "Bank B" });
        // Modules go before components: setting the modules afterwards would lose the component,
        // as RecordOperations shows. Shared stands in both lists on purpose.
        info.setModules({ "Module", "Shared" });
        info.setComponents({ "Shared" });
        // Also makes Piano/Keys an attribute, so no addAttribute call is needed for it.
        info.setUserValue("Piano/Keys", "mine");
        info.addAttribute("Instrument");
        return info;
    }
};

TEST_F(SoundInfoDocumentTest, RecordOperations)
{
    SoundInfo info;
    EXPECT_TRUE(info.isEmpty());
    // The setters return whether the record changed, so an empty or already known attribute gives
    // false.
    EXPECT_FALSE(info.addAttribute(""));
    EXPECT_TRUE(info.addAttribute("Warm"));
    EXPECT_FALSE(info.addAttribute("Warm"));
    EXPECT_FALSE(info.setUserValue("Warm", ""));       // known, no value
    EXPECT_TRUE(info.setUserValue("Warm", "very"));    // gains a value
    EXPECT_FALSE(info.setUserValue("Warm", "very"));   // the same again
    EXPECT_TRUE(info.setUserValue("Warm", "little"));  // another value
    // Removing an attribute takes its user value along; otherwise userValues would keep an entry
    // without an attribute.
    EXPECT_TRUE(info.removeAttribute("Warm"));
    EXPECT_TRUE(info.userValues.empty());
    EXPECT_FALSE(info.removeAttribute("Warm"));

    info.setBank("");
    EXPECT_TRUE(info.banks.empty());
    EXPECT_EQ(info.firstBank(), "");
    info.setBanks({ "b", "a" });
    // Passes the record its own set, which must survive being both source and target.
    info.setBanks(info.banks);
    // Banks are kept sorted, so the first is a although b was given first.
    EXPECT_EQ(info.firstBank(), "a");
    info.setComponents({ "c" });
    // The component c is not among the new modules and is gone afterwards.
    info.setModules({ "m" });
    EXPECT_TRUE(info.components.empty());
    EXPECT_TRUE(info.addModule("n"));
    EXPECT_FALSE(info.addModule(""));

    SoundInfo other = info;
    // Equality ignores this flag, which tells how a document was read and not what the record
    // holds; clear still resets it.
    other.legacyModules = true;
    EXPECT_TRUE(other == info);
    other.clear();
    EXPECT_TRUE(other.isEmpty());
    EXPECT_FALSE(other.legacyModules);
}

TEST_F(SoundInfoDocumentTest, AFullRecordRoundTrips)
{
    const SoundInfo info = fullRecord();
    const std::string text = written(info);
    SoundInfo back;
    back.name = "cleared first";
    ASSERT_TRUE(readText(back, text)) << text;
    EXPECT_TRUE(back == info) << text;
    EXPECT_FALSE(back.legacyModules);

    // The document, as a tool we did not write sees it.
    zt::TempDir dir;
    zt::writeFile(dir / "info.xml", text);
    // xmllint is optional and its check is skipped when it is not installed. The python3 check
    // below has no such guard, so the test needs python3.
    if (zt::haveProgram("xmllint")) {
        EXPECT_EQ(zt::runCommand("xmllint --noout '" + (dir / "info.xml").string() + "'").exitCode, 0);
    }
    // The quoted EOF keeps the shell from expanding anything in the script.
    const zt::CommandResult python = zt::runCommand(
        "python3 - '" + (dir / "info.xml").string() + "' <<'EOF'\n"
        "import sys, xml.etree.ElementTree as ET\n"
        "r = ET.parse(sys.argv[1]).getroot()\n"
        "print(r.tag, r.get('version'))\n"
        "print([c.tag for c in r])\n"
        "print([m.text for m in r.find('modules')], [c.text for c in r.find('components')])\n"
        "print([(a.findtext('value'), a.findtext('user-set')) for a in r.find('attributes')])\n"
        "EOF");
    ASSERT_EQ(python.exitCode, 0);
    // Shared is listed under components and not repeated under modules. Instrument has no user-set
    // element, for which findtext gives None.
    EXPECT_EQ(python.output, "soundinfo 400\n"
                             "['properties', 'banks', 'components', 'modules', 'attributes']\n"
                             "['Module'] ['Shared']\n"
                             "[('Instrument', None), ('Piano/Keys', 'mine')]\n");
}

TEST_F(SoundInfoDocumentTest, ModulesThatAreAllComponentsAreWrittenOnce)
{
    SoundInfo info;
    info.setModules({ "A", "B" });
    info.setComponents({ "A", "B" });
    const std::string text = written(info);
    // Searching without the closing bracket also catches an empty modules element.
    EXPECT_EQ(text.find("<modules"), std::string::npos);
    SoundInfo back;
    ASSERT_TRUE(readText(back, text));
    // The text holds components only, so the reader has to put each of them into the modules too.
    EXPECT_EQ(back.modules, (std::set<std::string> { "A", "B" }));
    EXPECT_EQ(back.components, back.modules);
}

TEST_F(SoundInfoDocumentTest, AnEmptyRecordWritesOnlyTheVersionAndEmptyProperties)
{
    XmlDocument document;
    ASSERT_TRUE(parseXmlDocument(document, [&] {
        // Both iterators must come from one string, hence the local; two calls of written would
        // give iterators into different strings.
        const std::string text = written(SoundInfo());
        return std::vector<uint8_t>(text.begin(), text.end());
    }()));
    XmlNode root;
    ASSERT_TRUE(xmlDocumentElement(document, root));
    EXPECT_EQ(xmlNodeName(root), "soundinfo");
    EXPECT_EQ(xmlAttributeValue(root, "version"), "400");
    // xmlFirstChildElement moves the node it is given, so it works on a copy and root stays where
    // it is.
    XmlNode child = root;
    ASSERT_TRUE(xmlFirstChildElement(child));
    EXPECT_EQ(xmlNodeName(child), "properties");
    // Another copy, because child is still needed for the sibling check.
    XmlNode inner = child;
    EXPECT_FALSE(xmlFirstChildElement(inner));
    EXPECT_FALSE(xmlNextSiblingElement(child));

    ASSERT_TRUE(createXmlDocument(document, "other"));
    ASSERT_TRUE(xmlDocumentElement(document, root));
    // The element writer refuses a root that is not named soundinfo and adds nothing to it.
    EXPECT_FALSE(writeSoundInfoElement(fullRecord(), root));
    EXPECT_FALSE(xmlFirstChildElement(root));
}

TEST_F(SoundInfoDocumentTest, DocumentVersionsAndLists)
{
    // The version comes as a whole attribute with its leading space, so an empty text gives a tag
    // without any version.
    const auto doc = [](const std::string& version, const std::string& body) {
        return "<soundinfo" + version + ">" + body + "</soundinfo>";
    };
    // The empty component counts as a name here: it turns up as an empty string in the expected
    // sets, unlike an empty bank.
    const std::string components = "<components><component>A</component><component>B</component>"
                                   "<component></component></components>";
    // The rule changes between 321 and 322. Up to 321 a components list fills the modules alone
    // and sets legacyModules; from 322 on it fills both sets. For a case that fails to read, the
    // last three fields are not compared.
    struct Case {
        const char* what;
        std::string text;
        bool reads;
        std::set<std::string> modules;
        std::set<std::string> components;
        bool legacyModules;
    } const cases[] = {
        { "321 lists modules under components", doc(" version=\"321\"", components), true, { "", "A", "B" }, {},
            true },
        { "322 lists components", doc(" version=\"322\"", components), true, { "", "A", "B" }, { "", "A", "B" },
            false },
        { "no version reads as 0", doc("", components), true, { "", "A", "B" }, {}, true },
        { "a modules list ends the legacy rule", doc(" version=\"300\"", "<modules><module>M</module></modules>"),
            true, { "M" }, {}, false },
        { "401 fails", doc(" version=\"401\"", "<properties/>"), false, {}, {}, false },
        { "no child element fails", doc(" version=\"400\"", "text"), false, {}, {}, false },
        { "a foreign list child fails", doc("", "<banks><bank>x</bank><other/></banks>"), false, {}, {}, false },
        { "a foreign attribute child fails", doc("", "<attributes><value>x</value></attributes>"), false, {}, {},
            true },
    };
    for (const Case& c : cases) {
        SoundInfo info;
        EXPECT_EQ(readText(info, c.text), c.reads) << c.what;
        if (!c.reads)
            continue;
        EXPECT_EQ(info.modules, c.modules) << c.what;
        EXPECT_EQ(info.components, c.components) << c.what;
        EXPECT_EQ(info.legacyModules, c.legacyModules) << c.what;
    }
}

TEST_F(SoundInfoDocumentTest, PropertiesAndAttributesAreReadLeniently)
{
    SoundInfo info;
    // The last name wins, and banks from the properties and from the banks list are merged. Empty
    // banks are dropped, and so is an attribute with an empty value, together with its user-set
    // text. Within an attribute the order of value and user-set does not matter, and the last
    // user-set counts: old gives way to new.
    ASSERT_TRUE(readText(info, "<soundinfo version=\"400\"><unknown/>"
                               "<properties><name>first</name><name>second</name><bank>B1</bank><bank></bank>"
                               "<odd>x</odd></properties>"
                               "<banks><bank>B2</bank><bank/></banks>"
                               "<attributes>"
                               "<attribute><value></value><user-set>lost</user-set></attribute>"
                               "<attribute><value>Plain</value></attribute>"
                               "<attribute><user-set>old</user-set><value>Valued</value><user-set>new</user-set>"
                               "<extra/></attribute>"
                               "</attributes></soundinfo>"));
    EXPECT_EQ(info.name, "second");
    EXPECT_EQ(info.banks, (std::set<std::string> { "B1", "B2" }));
    EXPECT_EQ(info.attributes, (std::set<std::string> { "Plain", "Valued" }));
    EXPECT_EQ(info.userValues, (std::map<std::string, std::string> { { "Valued", "new" } }));

    // The element reader adds to what is there; the stream reader clears.
    XmlDocument document;
    const std::string more = "<soundinfo><banks><bank>B3</bank></banks></soundinfo>";
    ASSERT_TRUE(parseXmlDocument(document, std::vector<uint8_t>(more.begin(), more.end())));
    XmlNode root;
    ASSERT_TRUE(xmlDocumentElement(document, root));
    // B3 joins B1 and B2, which makes three; the same text through readText below leaves B3 alone.
    ASSERT_TRUE(readSoundInfoElement(info, root));
    EXPECT_EQ(info.banks.size(), 3u);
    ASSERT_TRUE(readText(info, more));
    EXPECT_EQ(info.banks, (std::set<std::string> { "B3" }));
    EXPECT_TRUE(info.attributes.empty());
}

TEST_F(SoundInfoDocumentTest, StreamsThatCannotBeRead)
{
    SoundInfo info;
    // In turn: a document cut short, no bytes at all, and well-formed XML with a foreign root
    // element.
    EXPECT_FALSE(readText(info, "<soundinfo><properties><name>cut"));
    EXPECT_FALSE(readText(info, ""));
    EXPECT_FALSE(readText(info, "<QV_DOC_HEADER doc_version=\"307\"/>"));
    EXPECT_FALSE(info.legacyModules);

    // A block longer than the bytes behind it fails instead of parsing zeros.
    const std::string text = written(fullRecord());
    soundtest::Reader stream(text);
    EXPECT_FALSE(readSoundInfo(info, stream, uint32_t(text.size() + 100)));

    GP::MemoryStream broken;
    broken.memoryStorage().open(GP::kModeReadWrite, 64, 1.0f);
    // The storage is open but already marked as failed, so the read has to report the stream's
    // error.
    broken.memoryStorage().markError();
    EXPECT_FALSE(readSoundInfo(info, broken, 10));
}

TEST_F(SoundInfoDocumentTest, ConversionToAndFromTheContainerRecord)
{
    SoundInfo info;
    info.name = "Name";
    // Text that is not a number becomes 0, while an empty text becomes -1, the value for not
    // given.
    info.inputs = "abc";
    info.outputs = "";
    // The record's path holds three items, so of the sorted banks a, b and c go in and d is lost.
    info.setBanks({ "d", "c", "b", "a" });
    // Instrument turns into taxonomyKind 1 and is left out of the record's attributes; the way
    // back restores it from the kind.
    info.addAttribute("Instrument");
    info.addAttribute("Piano/Keys");
    info.addAttribute("Grand Piano");
    info.addAttribute("Warm"); // obsolete for instruments
    info.setUserValue("Grand Piano", "mine");

    SOUND::SoundInfoRecord record;
    ASSERT_EQ(soundInfoToRecord(info, record), 0);
    EXPECT_EQ(record.name, "Name");
    EXPECT_EQ(record.numInputs, 0);
    EXPECT_EQ(record.numOutputs, -1);
    EXPECT_EQ(record.bankPath, (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(record.taxonomyKind, 1);
    EXPECT_EQ(record.attributes, (std::set<std::string> { "Grand Piano", "Piano/Keys" }));
    EXPECT_EQ(record.userSetAttributes.at("Grand Piano"), "mine");

    SoundInfo back;
    // Attributes and user values already in the target must not mix with those of the record.
    back.addAttribute("Stale");
    back.setUserValue("Stale", "gone");
    ASSERT_EQ(soundInfoFromRecord(record, back), 0);
    EXPECT_EQ(back.attributes, (std::set<std::string> { "Grand Piano", "Instrument", "Piano/Keys" }));
    EXPECT_EQ(back.userValues, (std::map<std::string, std::string> { { "Grand Piano", "mine" } }));
    // The conversion loses the original text: abc went in as 0 and comes back as the digit, while
    // -1 becomes empty again.
    EXPECT_EQ(back.inputs, "0");
    EXPECT_EQ(back.outputs, "");
    EXPECT_EQ(back.banks, (std::set<std::string> { "a", "b", "c" }));

    SoundInfo effect;
    effect.addAttribute("Effect");
    effect.addAttribute("Plates");
    effect.inputs = "2";
    // Reuses the record filled above, so the expected set also shows that no instrument attribute
    // stays behind. Plates brings Reverb with it, which effect did not name.
    ASSERT_EQ(soundInfoToRecord(effect, record), 0);
    EXPECT_EQ(record.taxonomyKind, 2);
    EXPECT_EQ(record.numInputs, 2);
    EXPECT_EQ(record.attributes, (std::set<std::string> { "Plates", "Reverb" }));
}

} // namespace
