/*
 * Runs the XML wrapper through whole round trips and compares the results with expected values
 * and, where it matters, with xmllint and Python. The fixture starts the XML subsystem when it is
 * not running and owns one document; its parse helper fills that document and hands back the root,
 * and handles taken from it stay usable until the document is replaced. An in-memory stream stands
 * in for platform streams, and a recursive outline turns a tree into text so that two documents
 * can be compared in spite of different indentation. Two tests at the end stop and restart the
 * subsystem themselves and leave it running for whatever follows.
 */
#include "varave/qvxml/init_xml.h"
#include "varave/qvxml/qvxml.h"
#include "varave/qvxml/xml_reader.h"

#include "varave/gp/error_handler.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"
#include "varave/gp/file_type.h"
#include "varave/gp/stream.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QV;
using namespace QV::XML;

// Copies by iterator range, so the length comes from the string and not from a terminator; a zero
// byte inside the text would be kept.
std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Base of nearly all tests here. The file types are registered before each test, while the
// subsystem is started only when needed, because its state outlives a single test.
class XmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GP::registerPredefinedFileTypes();
        if (!isXmlSubsystemStarted())
            initXmlSubsystem(kXmlInterfaceVersion, kXmlBuildWord);
    }

    // Replaces the fixture's document, so a handle from an earlier call must not be used after the
    // next one. The checks are EXPECT because ASSERT can only be used in functions returning void;
    // after a failure the returned handle may be empty.
    XmlNode parse(const std::string& text)
    {
        EXPECT_TRUE(parseXmlDocument(document_, bytesOf(text))) << text;
        XmlNode root;
        EXPECT_TRUE(xmlDocumentElement(document_, root));
        return root;
    }

    // Text of the fixture's current document, including changes made through handles since it was
    // parsed.
    std::string serialised()
    {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(serialiseXmlDocumentToBuffer(document_, bytes));
        return std::string(bytes.begin(), bytes.end());
    }

    // Owns the nodes behind every handle that parse returns; it lives as long as the test object,
    // hence longer than the handles in a test body.
    XmlDocument document_;
};

// A growing memory stream; bytes() is what was written.
class Buffer : public GP::MemoryStream {
public:
    Buffer() { memoryStorage().open(GP::kModeReadWrite, 64, 1.0f); }
    std::string bytes()
    {
        // Takes the bytes from the start up to the current position. It therefore has to be called
        // after writing and before rewind, which would make the result empty.
        return std::string(reinterpret_cast<const char*>(memory_.data()), size_t(memory_.position()));
    }
    // Loading reads from the current position, so a stream that was just written must be rewound
    // first.
    void rewind() { memory_.seek(int64_t(0), GP::kSeekStart); }
};

// The tree as one line per element, children indented: name, attributes in
// name order, and the element's stripped text. The python side prints the
// same form from xml.etree.
std::string outline(XmlNode element, int depth = 0)
{
    // Two spaces per level: an element at depth 1 named child with text x gives "  child [x]". The
    // element is passed by value, so moving handles here never disturbs the caller's.
    std::string line(size_t(depth) * 2, ' ');
    line += xmlNodeName(element);
    std::string text = xmlElementText(element);
    // Text of white space only, such as the indentation between children, ends up empty: the first
    // search finds nothing and erases everything, then the second returns npos, which plus one
    // wraps to 0, and erasing from 0 in an empty string is valid.
    text.erase(0, text.find_first_not_of(" \n\t"));
    text.erase(text.find_last_not_of(" \n\t") + 1);
    line += " [" + text + "]\n";
    XmlNode child = element;
    // A failed move leaves the handle where it was, so the loop may only be entered after a
    // successful first step; otherwise the element would be outlined as its own child without end.
    if (xmlFirstChildElement(child)) {
        do
            line += outline(child, depth + 1);
        while (xmlNextSiblingElement(child));
    }
    return line;
}

TEST_F(XmlTest, ElementTextTakesTheLastTextChildAndSkipsEverythingElse)
{
    // One child per case: no child nodes at all, a child that is not text, two texts split by a
    // comment, and a CDATA section. Only the first returns false; the CDATA section counts as a
    // child node but not as text, so it gives true with empty text.
    const XmlNode root = parse("<r><empty/><nested><x/></nested><mixed>x<!--c-->y</mixed>"
                               "<cdata><![CDATA[z]]></cdata></r>");
    struct Case {
        const char* element;
        bool has;
        const char* text;
    } const cases[] = {
        { "empty", false, "" },
        { "nested", true, "" },
        { "mixed", true, "y" },
        { "cdata", true, "" },
    };
    for (const Case& c : cases) {
        XmlNode node = root;
        ASSERT_TRUE(xmlFirstChildElement(node, c.element));
        std::string text = "unchanged";
        EXPECT_EQ(xmlGetElementText(node, text), c.has) << c.element;
        EXPECT_EQ(xmlElementText(node), c.text) << c.element;
    }
}

TEST_F(XmlTest, SetElementTextReplacesTheFirstTextChildOrAppendsOne)
{
    const XmlNode root = parse("<r><a>one<b/>two</a><e/><n/><u/><t/><f/></r>");
    XmlNode a = root;
    ASSERT_TRUE(xmlFirstChildElement(a, "a"));
    // The element holds text "one", element b and text "two". Setting replaces only "one", while
    // reading takes the last text, so what was set is not what is read back in mixed content.
    setXmlElementText(a, std::string_view("new"));
    // The first text child took the value; the last one still says "two".
    EXPECT_EQ(xmlElementText(a), "two");
    std::string written = serialised();
    // The output is pretty-printed, so all white space is dropped and the search does not depend
    // on line breaks or indentation. The cast matters because isspace is undefined for negative
    // char values.
    written.erase(std::remove_if(written.begin(), written.end(), [](char c) { return std::isspace(uint8_t(c)); }),
                  written.end());
    EXPECT_NE(written.find("<a>new<b/>two</a>"), std::string::npos) << written;

    XmlNode e = root;
    ASSERT_TRUE(xmlFirstChildElement(e, "e"));
    // A literal needs the const char* overload: without it the pointer would convert to bool in
    // preference to string_view, and the element would read "1".
    setXmlElementText(e, "text");
    EXPECT_EQ(xmlElementText(e), "text");

    // The generic parameter keeps the argument's exact type, so each call below picks the overload
    // for that type.
    const auto textOf = [&](const char* name, auto value) {
        XmlNode node = root;
        EXPECT_TRUE(xmlFirstChildElement(node, name));
        setXmlElementText(node, value);
        return xmlElementText(node);
    };
    EXPECT_EQ(textOf("n", int32_t(-5)), "-5");
    // Above the int32_t maximum of 2147483647, so a detour through the signed type would show up
    // as a negative number.
    EXPECT_EQ(textOf("u", uint32_t(4000000000u)), "4000000000");
    EXPECT_EQ(textOf("t", true), "1");
    EXPECT_EQ(textOf("f", false), "0");
}

TEST_F(XmlTest, DocumentElementSkipsCommentsAndInstructions)
{
    ASSERT_TRUE(parseXmlDocument(document_, bytesOf("<?xml version=\"1.0\"?><!--first--><?pi data?><root/>")));
    XmlNode root;
    // The XML declaration is not a child node, so the document's children are the comment at 0,
    // the instruction at 1 and the root at 2. Index -1 searches for the first element; any other
    // index must hit an element exactly.
    ASSERT_TRUE(xmlDocumentElement(document_, root, -1));
    EXPECT_EQ(xmlNodeName(root), "root");
    XmlNode other;
    EXPECT_FALSE(xmlDocumentElement(document_, other, 0)); // the comment
    EXPECT_TRUE(xmlDocumentElement(document_, other, 2));
    // Handles compare by node pointer, so this shows that both ways reach the same node and not
    // merely one of the same name.
    EXPECT_EQ(other, root);

    XmlDocument none;
    EXPECT_FALSE(xmlDocumentElement(none, other));
}

TEST_F(XmlTest, NavigationAndAttributes)
{
    const XmlNode root = parse("<r a=\"1\" b=\"two\"><x/>text<y/><x k=\"v\"/></r>");
    std::string value = "kept";
    EXPECT_TRUE(xmlGetAttribute(root, "b", value));
    EXPECT_EQ(value, "two");
    // The value is set again so that the failed lookup can be seen to leave it alone; "B" fails
    // because names are case-sensitive.
    value = "kept";
    EXPECT_FALSE(xmlGetAttribute(root, "B", value));
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(xmlAttributeValue(root, "missing"), "");

    XmlNode node = root;
    ASSERT_TRUE(xmlFirstChildElement(node));
    EXPECT_TRUE(xmlNodeIsNamed(node, "x"));
    EXPECT_FALSE(xmlNodeIsNamed(node, "X"));
    // The search begins after the current node, so it does not find the first x again; it passes
    // over the text and y and stops at the x with attribute k.
    ASSERT_TRUE(xmlNextSiblingElement(node, "x"));
    EXPECT_EQ(xmlAttributeValue(node, "k"), "v");
    const XmlNode last = node;
    // At the last sibling the move fails and the handle stays on that element, which is why the
    // step to the parent below still starts from a valid node.
    EXPECT_FALSE(xmlNextSiblingElement(node));
    EXPECT_EQ(node, last);
    ASSERT_TRUE(xmlParentNode(node));
    EXPECT_EQ(node, root);

    XmlNode empty;
    EXPECT_FALSE(xmlNextSiblingElement(empty));
    EXPECT_FALSE(xmlParentNode(empty));

    setXmlAttribute(root, "a", "replaced");
    // Two-byte UTF-8 for an accented e on both sides of a plain t. The t is not a hexadecimal
    // digit, so it ends the escape in front of it.
    setXmlAttribute(root, "c", std::string("\xC3\xA9t\xC3\xA9")); // UTF-8 survives both ways
    EXPECT_EQ(xmlAttributeValue(root, "a"), "replaced");
    EXPECT_EQ(xmlAttributeValue(root, "c"), "\xC3\xA9t\xC3\xA9");
}

TEST_F(XmlTest, TextToIntFollowsStreamExtraction)
{
    // Leading blanks are skipped and reading stops at the a.
    EXPECT_EQ(xmlTextToInt("  42abc"), 42);
    EXPECT_EQ(xmlTextToInt("-17"), -17);
    EXPECT_EQ(xmlTextToInt("abc"), 0);
    EXPECT_EQ(xmlTextToInt(""), 0);
    // Too large for 32 bits: the result is the type's limit, not 0 and not a wrapped value.
    EXPECT_EQ(xmlTextToInt("99999999999"), INT32_MAX);
}

TEST_F(XmlTest, CheckingReaderRecordsTheMissingPath)
{
    const XmlNode root = parse("<ProductInfo><Leaf/><Item>3</Item><Item>4</Item></ProductInfo>");
    XmlReader reader(root);
    // A successful findChild moves the reader into the child, so the next search looks under Leaf
    // and not under ProductInfo.
    ASSERT_TRUE(reader.findChild("Leaf"));
    EXPECT_FALSE(reader.findChild("Name"));
    ASSERT_EQ(reader.errors.size(), 1u);
    // The recorded path runs from the document node down to the element searched in, joined by
    // colons, with the name that was not found at the end.
    EXPECT_EQ(reader.errors[0], "#document:ProductInfo:Leaf:Name");

    // Leaves Leaf, so that Item is looked for among the children of ProductInfo.
    reader.toParent();
    ASSERT_TRUE(reader.findChild("Item"));
    int32_t number = 0;
    reader.textAsInt(number);
    EXPECT_EQ(number, 3);
    XmlNode item = reader.matched;
    // The search continues from the Item matched before, and the reader then stands on the second
    // one, as the value 4 shows. A third search finds nothing and records the second error.
    ASSERT_TRUE(reader.findNextSibling("Item", item));
    reader.textAsInt(number);
    EXPECT_EQ(number, 4);
    EXPECT_FALSE(reader.findNextSibling("Item", item));
    EXPECT_EQ(reader.errors.back(), "#document:ProductInfo:Item:Item");

    // With recording off a failed search still returns false, but the list keeps its two entries.
    reader.recordErrors = false;
    EXPECT_FALSE(reader.findChild("Nothing"));
    EXPECT_EQ(reader.errors.size(), 2u);
}

TEST_F(XmlTest, Base64)
{
    const uint8_t three[] = { 1, 2, 3 };
    const std::string encoded = encodeXmlBase64(three, 3);
    // The three bytes do not fit into two. The recognisable fill shows that the failed call wrote
    // nothing, not even the part that would have fitted.
    uint8_t two[2] = { 0xAA, 0xBB };
    EXPECT_FALSE(decodeXmlBase64(encoded, two, sizeof two));
    EXPECT_EQ(two[0], 0xAA);
    EXPECT_EQ(two[1], 0xBB);

    uint8_t back[3] = {};
    size_t length = 0;
    // The same text as encoded, "AQID", with white space around and inside it: the 24 bits of 1,
    // 2, 3 split into the values 0, 16, 8 and 3.
    EXPECT_TRUE(decodeXmlBase64(" AQ\nID \t", back, sizeof back, &length));
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(back, three, 3), 0);
    // The asterisk is outside the base64 alphabet; unlike white space it makes decoding fail
    // instead of being skipped.
    EXPECT_FALSE(decodeXmlBase64("A*ID", back, sizeof back));
    EXPECT_EQ(encodeXmlBase64(three, 0), "");

    // Sixty bytes give 80 characters, longer than the 76 after which MIME encoders break a line,
    // so an inserted line break would be noticed. The Python command builds the same bytes from
    // the same formula.
    std::vector<uint8_t> sixty(60);
    for (size_t i = 0; i < sixty.size(); ++i)
        sixty[i] = uint8_t(i * 37 + 11);
    const std::string text = encodeXmlBase64(sixty.data(), sixty.size());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const zt::CommandResult python = zt::runCommand(
        "python3 -c 'import base64,sys; sys.stdout.write(base64.b64encode(bytes((i*37+11)%256 for i in range(60))).decode())'");
    ASSERT_EQ(python.exitCode, 0);
    EXPECT_EQ(text, python.output);
}

TEST_F(XmlTest, FramedDocumentOnALittleEndianStream)
{
    parse("<root><child>x</child></root>");
    Buffer stream;
    ASSERT_TRUE(serialiseXmlDocument(document_, stream, true));
    const std::string bytes = stream.bytes();
    // The framing takes 12 bytes, three words of 32 bits; the document itself must follow.
    ASSERT_GT(bytes.size(), 12u);
    // In little-endian order the magic 0x584D4C20 is stored as 20 4C 4D 58, followed by version 1
    // as 01 00 00 00.
    EXPECT_EQ(zt::toHex(bytes.substr(0, 8)), "204c4d5801000000");
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 8, 4);
    // The stored length counts the document only, without the framing in front of it.
    EXPECT_EQ(length, bytes.size() - 12);

    stream.rewind();
    XmlDocument back;
    // Size 0 tells the loader to read the framing and take the length from there.
    ASSERT_TRUE(loadXmlDocumentFromStream(back, stream, 0));
    XmlNode root;
    ASSERT_TRUE(xmlDocumentElement(back, root));
    EXPECT_EQ(outline(root), "root []\n  child [x]\n");
}

TEST_F(XmlTest, FramingIsCheckedAndLengthsAreNotTrusted)
{
    const std::string body = "<a/>";
    // Builds the 12 framing bytes in the machine's own byte order and appends the text. The length
    // is a separate argument, so that it can disagree with the text.
    const auto framed = [&](uint32_t magic, uint32_t version, uint32_t length, const std::string& text) {
        std::string bytes(12, '\0');
        std::memcpy(bytes.data(), &magic, 4);
        std::memcpy(bytes.data() + 4, &version, 4);
        std::memcpy(bytes.data() + 8, &length, 4);
        return bytes + text;
    };
    // A size of 0 makes the loader read the framing; any other size means the stream holds the
    // bare document. Version 0 loads because only versions above 1 are refused.
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t size;
        bool loads;
    } const cases[] = {
        { "framing version 1", framed(kXmlFramingMagic, 1, 4, body), 0, true },
        { "framing version 0", framed(kXmlFramingMagic, 0, 4, body), 0, true },
        { "framing version 2", framed(kXmlFramingMagic, 2, 4, body), 0, false },
        { "another magic", framed(0x584D4C21, 1, 4, body), 0, false },
        { "framing longer than the data", framed(kXmlFramingMagic, 1, 400000, body), 0, false },
        { "caller's size longer than the data", body, 5000000, false },
        { "caller's size", body, 4, true },
        { "no bytes at all", "", 0, false },
    };
    for (const Case& c : cases) {
        GP::MemoryStream stream;
        ASSERT_TRUE(stream.memoryStorage().open(GP::kModeReadWrite, 64, 1.0f));
        stream.memoryStorage().write(c.bytes.data(), c.bytes.size());
        stream.memoryStorage().seek(int64_t(0), GP::kSeekStart);
        XmlDocument document;
        EXPECT_EQ(loadXmlDocumentFromStream(document, stream, c.size), c.loads) << c.what;
        // In the failing cases nothing reaches the parser, so the holder stays empty, in contrast
        // to a parse error, which can leave a partial document behind.
        EXPECT_EQ(document.document != nullptr, c.loads) << c.what;
    }
}

TEST_F(XmlTest, AParseErrorFailsButKeepsWhatWasBuilt)
{
    XmlDocument document;
    // The closing root tag arrives while broken is still open. Everything before that point is
    // already in the tree, so the first element can be read even though the call returns false.
    EXPECT_FALSE(parseXmlDocument(document, bytesOf("<root><first>1</first><second>2</second><broken></root>")));
    XmlNode root;
    ASSERT_TRUE(xmlDocumentElement(document, root));
    XmlNode first = root;
    ASSERT_TRUE(xmlFirstChildElement(first, "first"));
    EXPECT_EQ(xmlElementText(first), "1");

    Buffer stream;
    const std::string text = "<root><a></b></root>";
    stream.memoryStorage().write(text.data(), text.size());
    stream.rewind();
    // The size matches the bytes present, so reading succeeds and the failure comes from the
    // parse. The holder's earlier document is released by this call, which ends the life of root
    // and first.
    EXPECT_FALSE(loadXmlDocumentFromStream(document, stream, uint32_t(text.size())));
}

TEST_F(XmlTest, ExternalEntitiesAreRefused)
{
    zt::TempDir dir;
    zt::writeFile(dir / "secret.txt", std::string("top-secret-text"));
    // The entity points at a file that exists, so a failure cannot come from a missing file.
    const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY s SYSTEM \"file://"
        + (dir / "secret.txt").string() + "\">]><r>&s;</r>";
    XmlDocument document;
    EXPECT_FALSE(parseXmlDocument(document, bytesOf(external)));
    std::vector<uint8_t> bytes;
    // A failed parse may or may not leave a document, and both are acceptable. The search is for
    // words from the file's content, since the path in the declaration could legitimately appear
    // in the output.
    if (document.document)
        serialiseXmlDocumentToBuffer(document, bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("top-secret"), std::string::npos);
}

TEST_F(XmlTest, EntityExpansionIsBounded)
{
    XmlDocument document;

    // Ten levels of ten: a billion expansions unless something stops it.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e0 \"lol\">";
    // Each entity refers ten times to the one before it: e1 stands for 10 copies of e0, e2 for
    // 100, and e9 for 10 to the power of 9, about 3 GB of text if fully expanded.
    for (int i = 1; i < 10; ++i) {
        bomb += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            bomb += "&e" + std::to_string(i - 1) + ";";
        bomb += "\">";
    }
    bomb += "]><r>&e9;</r>";
    EXPECT_FALSE(parseXmlDocument(document, bytesOf(bomb)));

    // Internal entities within the bound still work.
    XmlNode root = parse("<!DOCTYPE r [<!ENTITY n \"name\">]><r a=\"&n;\"/>");
    EXPECT_EQ(xmlAttributeValue(root, "a"), "name");
}

TEST_F(XmlTest, FilesAgreeWithXmllintAndPython)
{
    if (!zt::haveProgram("xmllint"))
        GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    ASSERT_TRUE(createXmlDocument(document_, "catalogue"));
    XmlNode root;
    ASSERT_TRUE(xmlDocumentElement(document_, root));
    setXmlAttribute(root, "version", "3");
    XmlNode entry;
    for (int i = 0; i < 3; ++i) {
        // The out handle receives the new entry while root stays where it is, so the next round
        // appends a sibling and not a nested element.
        ASSERT_TRUE(addXmlTextElement(root, "entry", nullptr, &entry));
        setXmlAttribute(entry, "id", std::to_string(i));
        // Angle brackets, an ampersand and a non-ASCII letter have to be escaped or encoded
        // properly on writing, or the outside parsers would fail or read another text.
        addXmlTextElement(entry, "name", std::string("Name <") + std::to_string(i) + "> & \xC3\xBC");
        // A copy, because the short form moves the handle it is given into the new element.
        XmlNode inner = entry;
        ASSERT_TRUE(addXmlTextElement(inner, "empty"));
        EXPECT_TRUE(xmlNodeIsNamed(inner, "empty"));
    }
    zt::TempDir dir;
    // The folder sub does not exist yet; saving has to create it.
    const std::string path = (dir / "sub" / "doc.xml").string();
    ASSERT_TRUE(saveXmlDocumentToFile(document_, GP::FileName(path)));

    EXPECT_EQ(zt::runCommand("xmllint --noout '" + path + "' 2>&1").exitCode, 0);
    // The quoted EOF keeps the shell from touching the script. Python's e.text is the text before
    // the first child, whereas outline uses the last text child; they agree here because an
    // element has either a single text or only indentation around its children.
    const zt::CommandResult python = zt::runCommand(
        "python3 - '" + path + "' <<'EOF'\n"
        "import sys, xml.etree.ElementTree as ET\n"
        "def outline(e, d=0):\n"
        "    t = (e.text or '').strip()\n"
        "    s = '  ' * d + e.tag + ' [' + t + ']\\n'\n"
        "    for c in e: s += outline(c, d + 1)\n"
        "    return s\n"
        "sys.stdout.buffer.write(outline(ET.parse(sys.argv[1]).getroot()).encode())\n"
        "EOF");
    ASSERT_EQ(python.exitCode, 0);
    EXPECT_EQ(python.output, outline(root));

    const std::string formatted = (dir / "formatted.xml").string();
    // Reformatting may change the indentation but not the content, so the outlines must still be
    // equal after loading the result.
    ASSERT_EQ(zt::runCommand("xmllint --format '" + path + "' > '" + formatted + "'").exitCode, 0);
    XmlDocument reread;
    ASSERT_TRUE(loadXmlDocumentFromFile(reread, GP::FileName(formatted)));
    XmlNode rereadRoot;
    ASSERT_TRUE(xmlDocumentElement(reread, rereadRoot));
    EXPECT_EQ(outline(rereadRoot), outline(root));
    EXPECT_EQ(xmlAttributeValue(rereadRoot, "version"), "3");

    // Saving again replaces the file whole and leaves no temporary behind.
    ASSERT_TRUE(saveXmlDocumentToFile(reread, GP::FileName(path)));
    // Only doc.xml may be there; formatted.xml lies one folder higher and is not counted.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "sub"))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(XmlTest, FilesThatCannotBeUsed)
{
    zt::TempDir dir;
    zt::writeFile(dir / "empty.xml", std::string());
    XmlDocument document;
    // An empty file has size 0, which the stream loader takes as a request for framing, and there
    // are no bytes to read it from.
    EXPECT_FALSE(loadXmlDocumentFromFile(document, GP::FileName((dir / "empty.xml").string())));
    EXPECT_FALSE(loadXmlDocumentFromFile(document, GP::FileName((dir / "missing.xml").string())));
    ASSERT_TRUE(createXmlDocument(document, "r"));
    // Folders cannot be created under /proc, so the write fails whatever the user's rights are.
    EXPECT_FALSE(saveXmlDocumentToFile(document, GP::FileName("/proc/nope/x.xml")));
    XmlDocument none;
    EXPECT_FALSE(saveXmlDocumentToFile(none, GP::FileName((dir / "none.xml").string())));
    // Saving an empty holder must not leave an empty file behind either.
    EXPECT_FALSE(std::filesystem::exists(dir / "none.xml"));
}

TEST_F(XmlTest, ADocumentInsideAFileContainer)
{
    GP::setContainerAccess(&GP::fileContainerAccess());
    zt::TempDir dir;
    const std::string container = (dir / "set.zqx").string();
    ASSERT_TRUE(createXmlDocument(document_, "inside"));
    XmlNode root;
    ASSERT_TRUE(xmlDocumentElement(document_, root));
    addXmlTextElement(root, "value", std::string("42"));
    // In such a name the part before the "<" is the container file and the part after it the
    // content inside; loading uses the same name.
    ASSERT_TRUE(saveXmlDocumentToFile(document_, GP::FileName(container + "<doc.xml")));

    XmlDocument back;
    ASSERT_TRUE(loadXmlDocumentFromFile(back, GP::FileName(container + "<doc.xml")));
    XmlNode backRoot;
    ASSERT_TRUE(xmlDocumentElement(back, backRoot));
    EXPECT_EQ(outline(backRoot), "inside []\n  value [42]\n");
    GP::setContainerAccess(nullptr);
}

TEST_F(XmlTest, StartChecksReportThroughTheErrorHandler)
{
    // Makes a report arrive as an exception, so that the test can read its source name and line.
    // The setting is turned off again at the end.
    GP::Assertion::setThrowing(true);
    // Gives the line number a start reports, or 0 when it was accepted without a report.
    const auto lineOf = [](uint32_t version, uint32_t build) {
        try {
            initXmlSubsystem(version, build);
        } catch (const GP::Assertion::exception& e) {
            EXPECT_STREQ(e.file(), "init_xml");
            return e.line();
        }
        return 0;
    };
    // The fixture has already started the subsystem, so even correct arguments are reported. It
    // must be ended before the checks on the arguments can be reached.
    EXPECT_EQ(lineOf(kXmlInterfaceVersion, kXmlBuildWord), 48);
    terminateXmlSubsystem();
    EXPECT_FALSE(isXmlSubsystemStarted());
    terminateXmlSubsystem(); // a second end does nothing
    EXPECT_EQ(lineOf(0x2000001, kXmlBuildWord), 106);
    EXPECT_EQ(lineOf(kXmlInterfaceVersion, 0xF0003), 109);
    EXPECT_EQ(lineOf(kXmlInterfaceVersion, 0x1F0002), 112);
    // A refused start leaves the subsystem stopped, so the correct start that follows is accepted
    // and keeps it running for later tests.
    EXPECT_FALSE(isXmlSubsystemStarted());
    EXPECT_EQ(lineOf(kXmlInterfaceVersion, kXmlBuildWord), 0);
    EXPECT_TRUE(isXmlSubsystemStarted());
    GP::Assertion::setThrowing(false);
}

} // namespace

// Does without the fixture, because it needs a subsystem started by itself, with no document made
// since.
TEST(XmlLibraryStart, TheFirstDocumentStartsTheLibraryOnceWhicheverThreadsParse)
{
    terminateXmlSubsystem();
    initXmlSubsystem(kXmlInterfaceVersion, kXmlBuildWord);
    // Starting the subsystem does not start the library; the two states are separate, and the
    // library waits for the first document.
    EXPECT_FALSE(isXmlLibraryStarted());
    // What needs no document leaves the library unstarted.
    EXPECT_TRUE(isXmlName("inst"));
    EXPECT_FALSE(isXmlName("1inst"));
    XmlDocument none;
    XmlNode node;
    std::vector<uint8_t> bytes;
    Buffer stream;
    EXPECT_FALSE(xmlDocumentElement(none, node));
    EXPECT_FALSE(serialiseXmlDocumentToBuffer(none, bytes));
    // Framing is asked for, yet the stream stays empty: the missing document is noticed before
    // anything is written.
    EXPECT_FALSE(serialiseXmlDocument(none, stream, true));
    EXPECT_EQ(stream.bytes(), "");
    EXPECT_FALSE(isXmlLibraryStarted());

    // Several threads' first documents at once: one start, every parse whole.
    constexpr int kThreads = 8;
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<std::string> values(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([i, &values] {
            // Each thread has its own holder, destroyed before the thread ends and therefore
            // before the library is stopped further down.
            XmlDocument document;
            const std::string text = "<zone key=\"" + std::to_string(i) + "\"><name>z</name></zone>";
            XmlNode root;
            if (parseXmlDocument(document, bytesOf(text)) && xmlDocumentElement(document, root))
                xmlGetAttribute(root, "key", values[size_t(i)]);
        });
    for (auto& thread : threads)
        thread.join();
    // Read only after all joins. A thread whose parse failed leaves its text empty, which matches
    // none of the expected numbers.
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(values[size_t(i)], std::to_string(i));
    EXPECT_TRUE(isXmlLibraryStarted());

    // An end ends the library; the next start leaves it to the next document.
    terminateXmlSubsystem();
    EXPECT_FALSE(isXmlLibraryStarted());
    initXmlSubsystem(kXmlInterfaceVersion, kXmlBuildWord);
    // Making a document starts the library just as parsing does.
    XmlDocument made;
    ASSERT_TRUE(createXmlDocument(made, "inst"));
    EXPECT_TRUE(isXmlLibraryStarted());
    ASSERT_TRUE(serialiseXmlDocumentToBuffer(made, bytes));
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("<inst/>"), std::string::npos);
}
