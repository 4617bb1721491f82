/*
 * Reads metalink XML into file lists, writes lists back, and checks what survives. Tests that
 * start from text pass it through read and then look at two separate outcomes: which files stayed
 * in the list, and whether isValid accepts the list as a whole. A file that lacks a field is only
 * skipped, while a refused name, URL or count also makes the list invalid. Tests of the writer
 * start from a list instead and look at the XML or read it back. The XML subsystem is shared by
 * the whole process and is started before the first test.
 */
#include "services/download/metalink_file_list.h"

#include "varave/qvxml/init_xml.h"
#include "varave/qvxml/qvxml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace QV::Pelvar;
namespace XML = QV::XML;

class MetalinkTest : public ::testing::Test {
protected:
    // Runs once, before the first test of this fixture. The check matters when another suite in
    // the same program has already started the subsystem.
    static void SetUpTestSuite()
    {
        if (!XML::isXmlSubsystemStarted())
            XML::initXmlSubsystem(XML::kXmlInterfaceVersion, XML::kXmlBuildWord);
    }

    static bool parse(XML::XmlDocument& document, const std::string& text)
    {
        return XML::parseXmlDocument(document, text.data(), text.size());
    }

    // A failure here is recorded and the reading goes on, since the ASSERT macros need a function
    // that returns void. True from readXml does not mean that each file was kept: a skipped or
    // refused file shows only in files and isValid.
    static MetalinkFileList read(const std::string& text)
    {
        XML::XmlDocument document;
        EXPECT_TRUE(parse(document, text)) << text;
        MetalinkFileList list;
        EXPECT_TRUE(list.readXml(document));
        return list;
    }

    static std::string metalink(const std::string& files) { return "<metalink>" + files + "</metalink>"; }

    static std::string serialise(const MetalinkFileList& list)
    {
        XML::XmlDocument document;
        EXPECT_TRUE(list.writeXml(document));
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(XML::serialiseXmlDocumentToBuffer(document, bytes));
        return std::string(bytes.begin(), bytes.end());
    }

    static MetalinkFileList roundTrip(const MetalinkFileList& list)
    {
        const std::string text = serialise(list);
        return read(text);
    }

    // Cuts the file into parts of length bytes, the last one taking what is left: 2500 and 1000
    // give offsets 0, 1000 and 2000 with lengths 1000, 1000 and 500. The length must be above
    // zero, or the offset would not move on. The type applies to the parts alone; the file's own
    // digest is MD5 whatever is passed.
    static FileInfo fileWithParts(uint64_t size, uint64_t length, uint32_t type)
    {
        FileInfo file;
        file.name = "Lib.zip";
        file.url = "http://127.0.0.1/Lib.zip";
        file.size = size;
        file.digestType = kMetalinkHashMD5;
        file.digest = "0123456789abcdef0123456789abcdef";
        int32_t index = 0;
        for (uint64_t offset = 0; offset < size; offset += length, ++index) {
            PartInfo part = PartInfo::make(index, file.url, offset, std::min(length, size - offset));
            part.digestType = type;
            part.digest = "aa" + std::to_string(index);
            file.parts.emplace(index, part);
        }
        // Comes after the loop because it judges the parts that are there when it is called. A
        // test that changes a part later has to call it again.
        file.checkParts();
        return file;
    }
};

// Without a hash the file gets type none, and without pieces it has no parts; both are accepted.
// The URL is found inside resources here, while other tests place it directly under file.
TEST_F(MetalinkTest, ResourcesWithoutVerificationIsValidWithoutDigests)
{
    const auto list = read(metalink(R"(<file name="Lib.zip"><resources><url type="http">http://h/Lib.zip</url></resources>)"
                                    R"(<size>2500</size></file>)"));
    ASSERT_EQ(list.files.size(), 1u);
    EXPECT_EQ(list.files[0].url, "http://h/Lib.zip");
    EXPECT_EQ(list.files[0].size, 2500u);
    EXPECT_EQ(list.files[0].digestType, kMetalinkHashNone);
    EXPECT_TRUE(list.files[0].parts.empty());
    EXPECT_TRUE(list.files[0].valid);
    EXPECT_TRUE(list.isValid());
}

TEST_F(MetalinkTest, FirstKnownDigestTypeWinsAndSha256IsKnown)
{
    // Unknown and untyped hashes are passed over; "SHA-256" is read as type 3,
    // so the file is verified, not fetched unchecked.
    auto list = read(metalink(R"(<file name="a"><url>http://h/a</url><size>3</size>)"
                              R"(<hash>zz</hash><hash type="whirlpool">yy</hash><hash type="SHA-256">AB</hash>)"
                              R"(<hash type="MD5">cd</hash></file>)"));
    // Stops the test before files[0] would be taken from an empty list.
    ASSERT_EQ(list.files.size(), 1u);
    EXPECT_EQ(list.files[0].digestType, kMetalinkHashSHA256);
    // The digest text keeps its case on reading; ignoring case is left to the comparison of lists.
    EXPECT_EQ(list.files[0].digest, "AB");

    // The same choice holds inside verification: tiger is not known, so the MD5 entry after it is
    // taken.
    list = read(metalink(R"(<file name="a"><resources><url>http://h/a</url></resources><size>3</size>)"
                         R"(<verification><hash type="tiger">AB</hash><hash type="MD5">cd</hash></verification></file>)"));
    ASSERT_EQ(list.files.size(), 1u);
    EXPECT_EQ(list.files[0].digestType, kMetalinkHashMD5);
    EXPECT_EQ(list.files[0].digest, "cd");
    // Names are given out in lower case but looked up with case ignored, which is why SHA-256
    // above and Sha-1 below both match.
    EXPECT_EQ(metalinkHashName(kMetalinkHashSHA256), "sha-256");
    EXPECT_EQ(metalinkHashType("Sha-1"), kMetalinkHashSHA1);
}

// Piece number i starts at i times the piece length, and the last piece runs to the end of the
// file, so it can be shorter or longer than the rest. With size 2500 and length 1000, three hashes
// end in a piece of 2500 - 2000 = 500, and two end in one of 2500 - 1000 = 1500.
TEST_F(MetalinkTest, PiecesTileTheFileAndTheLastTakesTheRest)
{
    // One document to build and the tiling expected from it. When read is false the file is left
    // out of the list, so there are no offsets or lengths to compare.
    struct Case {
        uint64_t size, length;
        int hashes;
        bool read;
        std::vector<uint64_t> offsets, lengths;
    };
    const Case cases[] = {
        { 2500, 1000, 3, true, { 0, 1000, 2000 }, { 1000, 1000, 500 } },
        { 250, 100, 3, true, { 0, 100, 200 }, { 100, 100, 50 } },
        { 2500, 1000, 4, false, {}, {} }, // the fourth starts at 3,000, past the size
        { 2500, 1000, 2, true, { 0, 1000 }, { 1000, 1500 } },
        { 2500, 1000, 0, true, {}, {} },
    };
    for (const Case& c : cases) {
        std::string hashes;
        for (int i = 0; i < c.hashes; ++i)
            hashes += "<hash>h" + std::to_string(i) + "</hash>";
        const auto list = read(metalink(R"(<file name="a"><url>https://h/a</url><size>)" + std::to_string(c.size)
                                        + R"(</size><pieces type="sha-1" length=")" + std::to_string(c.length)
                                        + "\">" + hashes + "</pieces></file>"));
        SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.length) + " x" + std::to_string(c.hashes));
        ASSERT_EQ(list.files.size(), c.read ? 1u : 0u);
        if (!c.read)
            continue;
        const FileInfo& file = list.files[0];
        // The loop below indexes offsets and lengths by position, so the counts must agree first.
        ASSERT_EQ(file.parts.size(), c.offsets.size());
        std::size_t i = 0;
        for (const auto& [index, part] : file.parts) {
            EXPECT_EQ(index, static_cast<int32_t>(i));
            EXPECT_EQ(part.offset, c.offsets[i]);
            EXPECT_EQ(part.length, c.lengths[i]);
            EXPECT_EQ(part.digestType, kMetalinkHashSHA1);
            // The pieces name no URL of their own; each part takes the file's.
            EXPECT_EQ(part.url, "https://h/a");
            ++i;
        }
        EXPECT_TRUE(file.valid);
        // The longest part counts, not the declared length: two hashes over 2500 give 1500
        // although length says 1000. The empty case is split off because max_element would return
        // the end iterator, which must not be dereferenced.
        EXPECT_EQ(file.maxPartLength, c.lengths.empty() ? 0 : *std::max_element(c.lengths.begin(), c.lengths.end()));
    }
}

// A hash without a piece attribute is numbered by its place, and the first hash to claim a number
// keeps it. A type on the hash itself goes before the type on pieces.
TEST_F(MetalinkTest, RepeatedPieceNumberIsDroppedAndOwnTypeKept)
{
    auto list = read(metalink(R"(<file name="a"><url>http://h/a</url><size>250</size><pieces type="md5" length="100">)"
                              R"(<hash>h0</hash><hash piece="1" type="sha-1">h1</hash><hash piece="1">dup</hash>)"
                              R"(</pieces></file>)"));
    // Two parts remain (0 and 1) and the last gets 150; they tile 250.
    ASSERT_EQ(list.files.size(), 1u);
    const FileInfo& file = list.files[0];
    ASSERT_EQ(file.parts.size(), 2u);
    EXPECT_EQ(file.parts.at(1).digest, "h1");
    EXPECT_EQ(file.parts.at(1).digestType, kMetalinkHashSHA1);
    // Part 0 names no type and so takes md5 from pieces.
    EXPECT_EQ(file.parts.at(0).digestType, kMetalinkHashMD5);
    EXPECT_EQ(file.parts.at(1).length, 150u);

    // Here the dropped piece leaves a gap: the file fails and is left out.
    list = read(metalink(R"(<file name="a"><url>http://h/a</url><size>250</size><pieces length="100">)"
                         R"(<hash piece="0">h0</hash><hash piece="0">h1</hash><hash piece="2">h2</hash>)"
                         R"(</pieces></file>)"));
    EXPECT_TRUE(list.files.empty());
}

// The first five files each fall short in one way: no name, no URL, no size, a size that is not a
// number to its last character, and pieces without a length. They are passed over and the list
// stays valid with the one complete file.
TEST_F(MetalinkTest, MissingFieldsSkipTheFileAndBadRootsFail)
{
    const auto list = read(metalink(R"(<file><url>http://h/a</url><size>1</size></file>)"
                                    R"(<file name="b"><size>1</size></file>)"
                                    R"(<file name="c"><url>http://h/c</url></file>)"
                                    R"(<file name="d"><url>http://h/d</url><size>12x</size></file>)"
                                    R"(<file name="e"><url>http://h/e</url><size>5</size><pieces><hash/></pieces></file>)"
                                    R"(<file name="ok"><url>http://h/ok</url><size>1</size></file>)"));
    ASSERT_EQ(list.files.size(), 1u);
    EXPECT_EQ(list.files[0].name, "ok");
    EXPECT_TRUE(list.isValid());

    XML::XmlDocument document;
    // The file inside is complete, so the root name alone makes this document fail.
    ASSERT_TRUE(parse(document, "<metalinks><file name=\"a\"><url>http://h/a</url><size>1</size></file></metalinks>"));
    MetalinkFileList other;
    // The entry put in beforehand shows that a failed read empties the list instead of leaving old
    // files behind.
    other.files.emplace_back();
    EXPECT_FALSE(other.readXml(document));
    EXPECT_TRUE(other.files.empty());
    XML::XmlDocument none;
    EXPECT_FALSE(other.readXml(none));

    // An empty list reads, but is nothing to download.
    EXPECT_FALSE(read(metalink("")).isValid());
}

// In contrast to a missing field, a refused value turns the whole list invalid even though its
// good files are still read. Code that uses a list therefore has to ask isValid and not just look
// for files.
TEST_F(MetalinkTest, NamesUrlsAndCountsThatCannotBeRealMakeTheListInvalid)
{
    const std::string good = R"(<file name="ok"><url>http://h/ok</url><size>1</size></file>)";
    // The names cover a parent step, both kinds of slash, a colon, the dot names, the empty name
    // and a control character, here a tab. Two URLs have schemes other than http and https, and
    // the last entry has a piece length of zero, with which each piece would start at 0.
    const std::string refusedFiles[] = {
        R"(<file name="../x"><url>http://h/x</url><size>1</size></file>)",
        R"(<file name="a/b"><url>http://h/x</url><size>1</size></file>)",
        R"(<file name="a\b"><url>http://h/x</url><size>1</size></file>)",
        R"(<file name="C:x"><url>http://h/x</url><size>1</size></file>)",
        R"(<file name=".."><url>http://h/x</url><size>1</size></file>)",
        R"(<file name="."><url>http://h/x</url><size>1</size></file>)",
        R"(<file name=""><url>http://h/x</url><size>1</size></file>)",
        R"(<file name="a&#9;b"><url>http://h/x</url><size>1</size></file>)",
        R"(<file name="x"><url>file:///etc/passwd</url><size>1</size></file>)",
        R"(<file name="x"><url>ftp://h/x</url><size>1</size></file>)",
        R"(<file name="x"><url>http://h/x</url><size>1</size><pieces length="0"><hash/></pieces></file>)",
    };
    for (const std::string& refused : refusedFiles) {
        SCOPED_TRACE(refused);
        const auto list = read(metalink(good + refused));
        EXPECT_EQ(list.files.size(), 1u);
        EXPECT_FALSE(list.isValid());
    }

    // Sizes whose sum does not fit 64 bits.
    const auto huge = read(metalink(R"(<file name="a"><url>http://h/a</url><size>18446744073709551615</size></file>)"
                                    R"(<file name="b"><url>http://h/b</url><size>2</size></file>)"));
    // Each size fits by itself, so both files are kept and only the sum gives the list away: 2^64
    // - 1 plus 2 would wrap round to 1.
    ASSERT_EQ(huge.files.size(), 2u);
    EXPECT_FALSE(huge.isValid());

    // A piece length near 2^64 cannot wrap the running offset.
    EXPECT_TRUE(read(metalink(R"(<file name="a"><url>http://h/a</url><size>10</size>)"
                              R"(<pieces length="18446744073709551615"><hash/><hash/><hash/></pieces></file>)"))
                    .files.empty());

    // Too many parts for one file.
    std::string many;
    // The bound is inclusive, so this makes one hash more than a file may have.
    for (std::size_t i = 0; i <= kMaxPartsPerFile; ++i)
        many += "<hash/>";
    const auto parts = read(metalink(good + R"(<file name="x"><url>http://h/x</url><size>100000</size><pieces length="1">)"
                                     + many + "</pieces></file>"));
    EXPECT_EQ(parts.files.size(), 1u);
    EXPECT_FALSE(parts.isValid());

    // Too many files.
    std::string files;
    for (std::size_t i = 0; i <= kMaxMetalinkFiles; ++i)
        files += "<file name=\"f" + std::to_string(i) + "\"><url>http://h/f</url><size>1</size></file>";
    const auto tooMany = read(metalink(files));
    // Files up to the limit are kept and the one beyond it is dropped, which is enough to make the
    // list invalid.
    EXPECT_EQ(tooMany.files.size(), kMaxMetalinkFiles);
    EXPECT_FALSE(tooMany.isValid());
}

// Breaks one rule at a time and mends it before the next, so that each failed check has a single
// cause.
TEST_F(MetalinkTest, ListWellFormedness)
{
    MetalinkFileList list;
    list.files.push_back(fileWithParts(2500, 1000, kMetalinkHashMD5));
    FileInfo second = fileWithParts(100, 100, kMetalinkHashMD5);
    second.name = "Lib_b.zip";
    second.digest = "0123456789ABCDEF0123456789ABCDEF"; // the first file's digest in capitals
    list.files.push_back(second);
    // Two files may not share a digest, and case does not tell digests apart. Both files also have
    // the same URL, which is allowed: changing the digest alone makes the list valid.
    EXPECT_FALSE(list.isValid());
    list.files[1].digest = "ffff";
    EXPECT_TRUE(list.isValid());
    list.files[1].size = 0;
    EXPECT_FALSE(list.isValid());
    list.files[1].size = 100;
    list.files[1].url.clear();
    EXPECT_FALSE(list.isValid());
    list.files[1].url = "http://h/b";
    list.files[1].parts.begin()->second.length = 99;
    // A single part of 99 bytes leaves the last byte of 100 uncovered. The parts are judged again
    // here because one was changed directly.
    list.files[1].checkParts();
    EXPECT_FALSE(list.isValid());
}

TEST_F(MetalinkTest, WrittenListReadsBackEqual)
{
    for (const uint32_t type : { kMetalinkHashMD5, kMetalinkHashSHA1, kMetalinkHashSHA256 }) {
        MetalinkFileList list;
        list.files.push_back(fileWithParts(2500, 1000, type));
        FileInfo plain;
        plain.name = "Lib.zqi";
        plain.url = "http://127.0.0.1/Lib.zqi";
        plain.size = 7;
        plain.digestType = kMetalinkHashSHA1;
        plain.digest = "beef";
        plain.checkParts();
        list.files.push_back(plain);
        const auto back = roundTrip(list);
        // This covers only what operator== compares; URLs, for one, take no part in it.
        EXPECT_EQ(back, list) << serialise(list);
        EXPECT_TRUE(back.isValid());
    }
}

TEST_F(MetalinkTest, StoredListWithoutPartsEqualsOneWithParts)
{
    MetalinkFileList stored;
    stored.files.push_back(fileWithParts(2500, 1000, kMetalinkHashMD5));
    MetalinkFileList fresh = stored;
    // Only the map is emptied. Since checkParts is not run, maxPartLength and valid keep the
    // values they had with the parts in place.
    stored.files[0].parts.clear();
    stored.files[0].url = "http://elsewhere/Lib.zip"; // URLs take no part
    stored.files[0].texts[0] = "kept aside";
    EXPECT_EQ(stored, fresh);
    // An entry in values counts in the comparison, unlike the one in texts above. Setting it back
    // to 0 makes the lists equal again.
    fresh.files[0].values[1] = 3;
    EXPECT_FALSE(stored == fresh);
    fresh.files[0].values[1] = 0;
    fresh.files[0].digest = "0123456789ABCDEF0123456789ABCDEF";
    EXPECT_EQ(stored, fresh);
    // A repeated entry still changes the number of files, so the lists differ.
    fresh.files.push_back(fresh.files[0]);
    EXPECT_FALSE(stored == fresh);

    MetalinkFileList a, b;
    // Name, size and file digest are the same, but one file has parts of 1000, 1000 and 500 and
    // the other five of 500. The way a file is cut therefore counts when both lists have parts.
    a.files.push_back(fileWithParts(2500, 1000, kMetalinkHashMD5));
    b.files.push_back(fileWithParts(2500, 500, kMetalinkHashMD5));
    EXPECT_FALSE(a == b);
}

// A round trip cannot show a mistake that writer and reader share, so this test looks at the
// elements themselves.
TEST_F(MetalinkTest, WriterOutput)
{
    FileInfo bare;
    bare.name = "bare";
    bare.url = "http://h/bare";
    bare.size = 10;
    bare.digest = "abc"; // type 0: no "hash"
    FileInfo parted = bare;
    parted.name = "parted";
    parted.digestType = kMetalinkHashMD5;
    // The parts cover 0 to 4 and 4 to 10. Their lengths and digest types differ, which lets the
    // checks below tell whose values pieces is given.
    PartInfo first = PartInfo::make(0, parted.url, 0, 4);
    first.digestType = kMetalinkHashSHA1;
    first.digest = "p0";
    PartInfo second = PartInfo::make(1, parted.url, 4, 6);
    second.digestType = kMetalinkHashMD5;
    second.digest = "p1";
    parted.parts.emplace(0, first);
    parted.parts.emplace(1, second);
    MetalinkFileList list;
    list.files = { bare, parted };

    XML::XmlDocument document;
    ASSERT_TRUE(list.writeXml(document));
    XML::XmlNode root;
    ASSERT_TRUE(XML::xmlDocumentElement(document, root));
    EXPECT_EQ(XML::xmlNodeName(root), "metalink");

    // The navigation calls move the node they are given, so each search starts from a fresh copy
    // of file or root.
    XML::XmlNode file = root;
    ASSERT_TRUE(XML::xmlFirstChildElement(file));
    EXPECT_EQ(XML::xmlAttributeValue(file, "name"), "bare");
    std::vector<std::string> names;
    XML::XmlNode child = file;
    for (bool more = XML::xmlFirstChildElement(child); more; more = XML::xmlNextSiblingElement(child))
        names.push_back(XML::xmlNodeName(child));
    // The digest without a type gives no hash element, and a file without parts gives no pieces.
    EXPECT_EQ(names, (std::vector<std::string> { "url", "size" }));
    child = file;
    ASSERT_TRUE(XML::xmlFirstChildElement(child, "url"));
    EXPECT_EQ(XML::xmlAttributeValue(child, "type"), "http");
    EXPECT_EQ(XML::xmlElementText(child), "http://h/bare");
    child = file;
    ASSERT_TRUE(XML::xmlFirstChildElement(child, "size"));
    EXPECT_EQ(XML::xmlElementText(child), "10");

    ASSERT_TRUE(XML::xmlNextSiblingElement(file));
    child = file;
    ASSERT_TRUE(XML::xmlFirstChildElement(child, "hash"));
    EXPECT_EQ(XML::xmlAttributeValue(child, "type"), "md5");
    EXPECT_EQ(XML::xmlElementText(child), "abc");
    XML::XmlNode pieces = file;
    ASSERT_TRUE(XML::xmlFirstChildElement(pieces, "pieces"));
    // Type and length match the first part: sha-1 although the file's own hash is md5, and 4
    // although the last part has 6 bytes.
    EXPECT_EQ(XML::xmlAttributeValue(pieces, "type"), "sha-1");
    EXPECT_EQ(XML::xmlAttributeValue(pieces, "length"), "4");
    std::vector<std::string> digests;
    XML::XmlNode hash = pieces;
    for (bool more = XML::xmlFirstChildElement(hash); more; more = XML::xmlNextSiblingElement(hash)) {
        EXPECT_EQ(XML::xmlNodeName(hash), "hash");
        std::string attribute;
        // With no piece attribute written, the order of the hashes is what gives each its number
        // on reading.
        EXPECT_FALSE(XML::xmlGetAttribute(hash, "piece", attribute));
        EXPECT_FALSE(XML::xmlGetAttribute(hash, "type", attribute));
        digests.push_back(XML::xmlElementText(hash));
    }
    EXPECT_EQ(digests, (std::vector<std::string> { "p0", "p1" }));

    // An empty list can be written, as a bare root element, even though isValid turns such a list
    // down once it is read.
    MetalinkFileList empty;
    XML::XmlDocument emptyDocument;
    EXPECT_TRUE(empty.writeXml(emptyDocument));
    ASSERT_TRUE(XML::xmlDocumentElement(emptyDocument, root));
    EXPECT_EQ(XML::xmlNodeName(root), "metalink");
    child = root;
    EXPECT_FALSE(XML::xmlFirstChildElement(child));
}

// Lets a separate parser judge the output. The ampersand and the opening angle bracket in the name
// must be escaped in the attribute for the name to come back unchanged.
TEST_F(MetalinkTest, WrittenDocumentIsWellFormedForXmllint)
{
    // A missing tool skips the test instead of failing it; command -v returns a non-zero status in
    // that case.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint is not installed";
    MetalinkFileList list;
    list.files.push_back(fileWithParts(2500, 1000, kMetalinkHashMD5));
    list.files[0].name = "A & <B>.zip";
    const std::string text = serialise(list);
    const std::string path = ::testing::TempDir() + "metalink_written.xml";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(path, std::ios::binary) << text;
    const std::string command = "xmllint --xpath 'string(/metalink/file/@name)' " + path + " > " + path + ".out";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(path + ".out");
    // Without the parentheses round the first argument this line would declare a function.
    std::string name((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    EXPECT_EQ(name, "A & <B>.zip");
    std::remove(path.c_str());
    std::remove((path + ".out").c_str());
}

// The second ensureOne finds a file already there and adds nothing.
TEST_F(MetalinkTest, EnsureOneAndPartIds)
{
    MetalinkFileList list;
    list.ensureOne();
    list.ensureOne();
    EXPECT_EQ(list.files.size(), 1u);
    // Part ids come from a running count, so equal arguments still give different ids. The two
    // calls must stay next to each other: a part made between them would take the id expected for
    // b.
    const PartInfo a = PartInfo::make(0, "", 0, 1);
    const PartInfo b = PartInfo::make(0, "", 0, 1);
    EXPECT_EQ(b.id, a.id + 1);
}

} // namespace
