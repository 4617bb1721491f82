/*
 * Exercises the JSON parser, the tree it builds and the typed readers on top of it, mostly by
 * parsing short literals and checking the containers and values that result. A parse fills a
 * unique_ptr root, and rootObject or a dynamic_cast turns that root into the concrete container.
 * For a wider check, a seeded generator makes documents that both this parser and Python's json
 * module accept. Both sides then reduce their trees to the same canonical text, so canonical() and
 * the Python function c in AgreesWithPythonOnGeneratedDocuments must change together.
 */
#include "services/support/json.h"
#include "services/support/json_readers.h"

#include "testsupport/python_oracle.h"
#include "testsupport/test_support.h"
#include "varave/gp/stream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <random>


namespace {

using namespace QV::Pelvar;
using JSON::Array;
using JSON::Object;
using JSON::ObjectBase;

// A failed parse is recorded but does not stop the test, because the ASSERT macros need a function
// that returns void. The caller then goes on with whatever root was left, which may be null.
std::unique_ptr<ObjectBase> parsed(std::string_view text)
{
    std::unique_ptr<ObjectBase> root;
    EXPECT_TRUE(JSON::parseText(root, text)) << text;
    return root;
}

// Built with the aliasing constructor on an empty owner, so the result deletes nothing and is
// valid only while root keeps the same tree. Parsing into root again leaves earlier views
// dangling.
std::shared_ptr<Object> rootObject(std::unique_ptr<ObjectBase>& root)
{
    // The cast of a null root is null too, so a missing root and an array root give the same
    // answer.
    auto* object = dynamic_cast<Object*>(root.get());
    // A non-owning view for the tests' convenience.
    return object ? std::shared_ptr<Object>(std::shared_ptr<Object>(), object) : nullptr;
}

// A canonical form of a tree that Python can produce too: numbers as the
// bytes of their double, strings and keys as hex of their bytes.
std::string canonical(const JSON::Value& value);

// Hex keeps commas, colons and brackets inside a string apart from the marks of the canonical
// form. The digits have to match those of Python's bytes.hex().
std::string hex(std::string_view bytes) { return zt::toHex(std::string(bytes)); }

// Works by recursion, and a leading mark tells the kinds apart, so the string "1" and the number 1
// never compare equal. For example {"a":[1,true]} becomes {61:[n000000000000f03f,T]}.
std::string canonical(const JSON::Value& value)
{
    switch (value.index()) {
    case JSON::kString:
        return "s" + hex(*JSON::stringOf(value));
    case JSON::kNumber: {
        // Comparing the bits rather than a printed number makes a difference in the last place, or
        // in the sign of zero, show up.
        const auto bits = std::bit_cast<std::uint64_t>(*JSON::numberOf(value));
        std::string bytes;
        // Shifting takes the lowest byte first whatever the byte order of the host, as '<d' does
        // in Python's struct.pack.
        for (int i = 0; i < 8; ++i)
            bytes.push_back(char(bits >> (8 * i)));
        return "n" + hex(bytes);
    }
    case JSON::kBool:
        return *JSON::boolOf(value) ? "T" : "F";
    case JSON::kNull:
        return "N";
    case JSON::kObject: {
        const auto object = JSON::objectOf(value);
        std::string out = "{";
        // Walking keys() puts the order of the members under test as well. A key listed twice
        // would come out twice, both times with its first value, which a Python dict cannot
        // reproduce; hence the generator's unique keys.
        for (std::size_t i = 0; i < object->keys().size(); ++i) {
            const std::string& key = object->keys()[i];
            out += (i ? "," : "") + hex(key) + ":" + canonical(*object->find(key));
        }
        return out + "}";
    }
    // Anything not handled above is taken for an array, so a new kind of value needs its own case
    // before this one.
    default: {
        const auto array = JSON::arrayOf(value);
        std::string out = "[";
        for (std::size_t i = 0; i < array->size(); ++i)
            out += (i ? "," : "") + canonical(array->elements()[i]);
        return out + "]";
    }
    }
}

// The word for a null root cannot be mistaken for a document, since a container's form starts with
// a brace or a bracket.
std::string canonicalRoot(const std::unique_ptr<ObjectBase>& root)
{
    if (auto* object = dynamic_cast<Object*>(root.get()))
        return canonical(std::shared_ptr<Object>(std::shared_ptr<Object>(), object));
    if (auto* array = dynamic_cast<Array*>(root.get()))
        return canonical(std::shared_ptr<Array>(std::shared_ptr<Array>(), array));
    return "none";
}

// One row of the grammar table: the name only labels a failure, and parses is the result expected
// from parseText and parseBytes alike.
struct GrammarCase {
    const char* name;
    std::string text;
    bool parses;
};

// The accepted syntax departs from standard JSON in both directions. Commas between items are
// optional, and a plus sign, NaN, leading zeros and raw tabs pass, while blanks inside empty
// containers and the \n escape are refused. A strict parser put in its place would fail here.
TEST(JsonGrammar, AcceptsExactlyItsSyntax)
{
    const GrammarCase cases[] = {
        { "duplicate key", R"({"a":1,"a":2})", true },
        { "elements without commas", "[1 2 3]", true },
        { "trailing comma", "[1,]", false },
        { "blank in empty array", "[ ]", false },
        { "blank in empty object", "{ }", false },
        { "empty array", "[]", true },
        { "empty object", "{}", true },
        { "backslash-n escape", R"(["a\nb"])", false },
        { "backslash and quote escapes", R"(["a\\b\"c"])", true },
        { "raw tab in a string", "[\"a\tb\"]", true },
        { "raw line feed in a string", "[\"a\nb\"]", false },
        { "unterminated string", "[\"abc", false },
        { "plus sign", "[+1]", true },
        { "leading dot", "[.5]", true },
        { "trailing dot", "[5.]", true },
        { "exponent", "[1e3]", true },
        { "NaN", "[NaN]", true },
        { "nan with a text", "[nan(abc)]", true },
        { "nan with an open text", "[nan(abc]", false },
        { "Infinity", "[Infinity]", true },
        { "-INF", "[-INF]", true },
        { "part of infinity", "[infin]", false },
        { "exponent mark without digits", "[1e]", false },
        { "lone dot", "[.]", false },
        { "lone sign", "[-]", false },
        { "leading zeros", "[007]", true },
        { "True", "[True]", false },
        { "NULL", "[NULL]", false },
        { "lower-case words", "[true,false,null]", true },
        { "surrounding blanks", " \t\r\n{\"a\" : [ 1 , 2 ] }\r\n\t ", true },
        { "carriage return alone", "\r[1]\r", true },
        { "form feed", "\f{}", false },
        { "vertical tab", "{}\v", false },
        { "byte-order mark", "\xEF\xBB\xBF{}", false },
        { "members without commas", R"({"a":1 "b":2})", true },
        { "missing colon", R"({"a" 1})", false },
        { "leading comma", "[,1]", false },
        { "text after the document", "{}x", false },
        { "two documents", "{} {}", false },
        { "empty input", "", false },
        { "blanks only", "  ", false },
        { "a plain number", "1", true },
        { "a plain string", "\"x\"", true },
        { "unclosed array", "[1", false },
        { "unclosed object", "{\"a\":1", false },
        { "mismatched brackets", "[}", false },
        { "number key", "{1:2}", false },
        { "bytes above 0x7f", "[\"\xc3\xa9\xff\"]", true },
    };
    // The checks do not stop the loop, so one wrong row does not hide the rows after it.
    for (const GrammarCase& c : cases) {
        std::unique_ptr<ObjectBase> root;
        EXPECT_EQ(JSON::parseText(root, c.text), c.parses) << c.name;
        std::vector<std::uint8_t> bytes(c.text.begin(), c.text.end());
        // Runs on the root left by the text parse, so the second parse also has to cope with a
        // slot in use. The vector carries no terminating zero, which leaves parseBytes only the
        // size to go by.
        EXPECT_EQ(JSON::parseBytes(root, bytes), c.parses) << c.name << " (bytes)";
    }
}

// A number beyond the range of a double, such as 1e400, becomes infinity instead of failing the
// parse, and 007 is read as decimal 7.
TEST(JsonGrammar, NumbersAndTheirValues)
{
    auto root = parsed("[+1, .5, 5., 1e3, -2.5E-1, 1e400, NaN, -Infinity, 007]");
    const auto& e = dynamic_cast<Array&>(*root).elements();
    ASSERT_EQ(e.size(), 9u);
    EXPECT_EQ(*JSON::numberOf(e[0]), 1.0);
    EXPECT_EQ(*JSON::numberOf(e[1]), 0.5);
    EXPECT_EQ(*JSON::numberOf(e[2]), 5.0);
    EXPECT_EQ(*JSON::numberOf(e[3]), 1000.0);
    EXPECT_EQ(*JSON::numberOf(e[4]), -0.25);
    EXPECT_TRUE(std::isinf(*JSON::numberOf(e[5])));
    // NaN is unequal even to itself, so EXPECT_EQ could not check this element.
    EXPECT_TRUE(std::isnan(*JSON::numberOf(e[6])));
    EXPECT_EQ(*JSON::numberOf(e[7]), -INFINITY);
    EXPECT_EQ(*JSON::numberOf(e[8]), 7.0);
}

TEST(JsonGrammar, DuplicateKeyIsListedTwiceAndKeepsTheFirstValue)
{
    auto root = parsed(R"({"a":1,"a":2})");
    const auto object = rootObject(root);
    EXPECT_EQ(object->keys(), (std::vector<std::string> { "a", "a" }));
    // The key list and the member map differ in size here, 2 against 1, so keys().size() must not
    // be used as the number of distinct members.
    EXPECT_EQ(object->members().size(), 1u);
    EXPECT_EQ(object->getNumber("a"), 1.0);
}

TEST(JsonGrammar, InvalidUtf8IsDroppedFromValuesAndKeptInKeys)
{
    auto root = parsed("{\"k\xff\":\"a\xffz\xc3\xa9\"}");
    const auto object = rootObject(root);
    EXPECT_EQ(object->keys(), (std::vector<std::string> { "k\xff" }));
    // Keys are looked up by their raw bytes. Only the value loses its 0xff, while the complete
    // two-byte sequence C3 A9 after it stays.
    ASSERT_NE(object->getString("k\xff"), nullptr);
    EXPECT_EQ(*object->getString("k\xff"), "az\xc3\xa9");
}

TEST(JsonGrammar, PlainDocumentsLeaveNoRoot)
{
    for (const char* text : { "1", "\"x\"", "true", "null" }) {
        // Starting with a root in place shows that the parse resets it. Success therefore does not
        // promise a container, and callers have to test the pointer as well.
        std::unique_ptr<ObjectBase> root = std::make_unique<Object>();
        EXPECT_TRUE(JSON::parseText(root, text)) << text;
        EXPECT_EQ(root, nullptr) << text;
    }
}

TEST(JsonGrammar, NestingIsCappedAt512Levels)
{
    // Gives balanced brackets, for instance [[]] for 2 levels, so nothing but the depth can make
    // the parse fail.
    const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    std::unique_ptr<ObjectBase> root;
    EXPECT_TRUE(JSON::parseText(root, nested(JSON::kMaxNesting)));
    EXPECT_FALSE(JSON::parseText(root, nested(JSON::kMaxNesting + 1)));
    // Far deeper than any stack would carry without the cap.
    EXPECT_FALSE(JSON::parseText(root, std::string(1 << 20, '[')));
    // The loop runs kMaxNesting + 1 times, one level past the cap, to show that objects count
    // towards it just as arrays do.
    std::string objects;
    for (int i = 0; i <= JSON::kMaxNesting; ++i)
        objects += "{\"a\":";
    EXPECT_FALSE(JSON::parseText(root, objects + "1" + std::string(JSON::kMaxNesting + 1, '}')));
}

TEST(JsonTree, NestedContainersKnowTheirParentAndName)
{
    auto root = parsed(R"({"a":{"b":1},"files":[{"n":1},{"n":2}]})");
    ASSERT_NE(rootObject(root), nullptr);
    EXPECT_EQ(root->parent(), nullptr);
    EXPECT_EQ(root->name(), "");
    // Taken after the check above, which guards against a null view; the container checks below
    // rely on it.
    const auto object = rootObject(root);

    const auto a = object->getObject("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->parent(), root.get());
    EXPECT_EQ(a->name(), "a");
    EXPECT_EQ(a->getNumber("b"), 1.0);

    const auto files = object->getArray("files");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->name(), "files");
    EXPECT_EQ(files->parent(), root.get());
    ASSERT_EQ(files->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto element = files->getObject(i);
        ASSERT_NE(element, nullptr);
        // Array elements have no key of their own, so they carry the name of their array. Their
        // parent is that array and not the root object.
        EXPECT_EQ(element->name(), "files");
        EXPECT_EQ(element->parent(), files.get());
        EXPECT_EQ(element->getNumber("n"), double(i + 1));
    }
    // An index past the end answers null rather than failing, as a missing key does.
    EXPECT_EQ(files->getObject(2), nullptr);
    EXPECT_EQ(object->keys(), (std::vector<std::string> { "a", "files" }));
}

// Once the nested array closes, the root must become the current container again. Otherwise "m"
// would land in the inner object, which is why the keys of both objects are checked.
TEST(JsonTree, MemberAfterANestedArrayGoesToTheRoot)
{
    auto root = parsed(R"({"k":[{"x":1}],"m":2})");
    const auto object = rootObject(root);
    EXPECT_EQ(object->keys(), (std::vector<std::string> { "k", "m" }));
    EXPECT_EQ(object->getNumber("m"), 2.0);
    const auto k = object->getArray("k");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->size(), 1u);
    const auto inner = k->getObject(0);
    EXPECT_EQ(inner->keys(), (std::vector<std::string> { "x" }));
    EXPECT_EQ(inner->getNumber("x"), 1.0);
}

TEST(JsonTree, ArrayRootHoldsNestedArrays)
{
    auto root = parsed(R"([[1],[],"s",{"a":[true]}])");
    auto& array = dynamic_cast<Array&>(*root);
    ASSERT_EQ(array.size(), 4u);
    EXPECT_EQ(JSON::arrayOf(array.elements()[0])->size(), 1u);
    EXPECT_EQ(JSON::arrayOf(array.elements()[0])->parent(), root.get());
    // The empty array is still an element of its own and is neither skipped nor turned into null.
    EXPECT_EQ(JSON::arrayOf(array.elements()[1])->size(), 0u);
    EXPECT_EQ(*JSON::stringOf(array.elements()[2]), "s");
    const auto object = array.getObject(3);
    EXPECT_EQ(object->getArray("a")->name(), "a");
    EXPECT_EQ(object->getArray("a")->parent(), object.get());
}

TEST(JsonTree, ClearKeepsParentAndName)
{
    auto root = parsed(R"({"outer":{"a":1,"b":"x"}})");
    const auto inner = rootObject(root)->getObject("outer");
    // Clearing has to empty the key list and the member map together. A key left listed without
    // its value would break walks like canonical(), which dereferences find() for each listed key.
    inner->clear();
    EXPECT_TRUE(inner->keys().empty());
    EXPECT_TRUE(inner->members().empty());
    EXPECT_EQ(inner->parent(), root.get());
    EXPECT_EQ(inner->name(), "outer");
}

TEST(JsonTree, FailedParseReportsFalseAndKeepsWhatWasBuilt)
{
    std::unique_ptr<ObjectBase> root;
    // The text ends inside the array, after "a" has already been stored. A root that is present
    // thus says nothing about success, and callers must go by the returned bool.
    EXPECT_FALSE(JSON::parseText(root, R"({"a":1,"b":[2,)"));
    ASSERT_NE(rootObject(root), nullptr);
    EXPECT_EQ(rootObject(root)->getNumber("a"), 1.0);
    // The next parse starts from an empty slot.
    EXPECT_TRUE(JSON::parseText(root, "[]"));
    EXPECT_NE(dynamic_cast<Array*>(root.get()), nullptr);
}

// Builds a tree by hand, without the parser, and expects the same rules for duplicate keys and
// invalid UTF-8.
TEST(JsonTree, AddersListEveryKeyAndKeepTheFirstValue)
{
    Object object;
    object.addNumber("n", 7u);
    object.addNumber("n", -3);
    object.addString("s", "text");
    object.addText("t", "a\xffz");
    object.addBool("b", true);
    auto array = std::make_shared<Array>();
    array->append(1.5);
    object.addArray("a", array);
    // The child is told its parent through its constructor, and the last check reads the same
    // pointer back.
    object.addObject("o", std::make_shared<Object>(&object));
    EXPECT_EQ(object.keys(), (std::vector<std::string> { "n", "n", "s", "t", "b", "a", "o" }));
    EXPECT_EQ(object.getNumber("n"), 7.0);
    EXPECT_EQ(*object.getString("t"), "az");
    EXPECT_EQ(object.getBool("b"), true);
    EXPECT_EQ(object.getArray("a")->size(), 1u);
    EXPECT_EQ(object.getObject("o")->parent(), &object);
}

// A getter that cannot answer returns null or nullopt instead of converting, so a caller can tell
// "no usable value" from zero or false.
TEST(JsonTree, TypedGettersAnswerNothingForOtherKindsAndUnfitNumbers)
{
    auto root = parsed(R"({"s":"x","n":2.7,"neg":-1,"big":3e9,"huge":1e300,"nan":NaN,"inf":inf,
        "i64max":9223372036854775808,"i64min":-9223372036854775808,"z":null,"b":false})");
    const auto o = rootObject(root);
    EXPECT_EQ(o->getString("n"), nullptr);
    EXPECT_EQ(o->getNumber("s"), std::nullopt);
    EXPECT_EQ(o->getBool("z"), std::nullopt);
    EXPECT_EQ(o->getBool("b"), false);
    EXPECT_EQ(o->getObject("s"), nullptr);
    EXPECT_EQ(o->getArray("s"), nullptr);
    EXPECT_TRUE(o->isNull("z"));
    // A missing member is not null, which keeps {"z":null} distinct from {}.
    EXPECT_FALSE(o->isNull("missing"));
    EXPECT_EQ(o->getNumber("missing"), std::nullopt);

    // The fraction is cut off towards zero, so 2.7 becomes 2.
    EXPECT_EQ(o->getInteger<int32_t>("n"), 2);
    EXPECT_EQ(o->getInteger<uint64_t>("neg"), std::nullopt);
    EXPECT_EQ(o->getInteger<int32_t>("neg"), -1);
    // 3e9 lies above the int32_t maximum of 2147483647 but below the uint32_t maximum of
    // 4294967295, so the same member fits one type and not the other.
    EXPECT_EQ(o->getInteger<int32_t>("big"), std::nullopt);
    EXPECT_EQ(o->getInteger<uint32_t>("big"), 3000000000u);
    EXPECT_EQ(o->getInteger<uint64_t>("huge"), std::nullopt);
    EXPECT_EQ(o->getInteger<int64_t>("nan"), std::nullopt);
    EXPECT_EQ(o->getInteger<uint64_t>("inf"), std::nullopt);
    // This is 2^63, one more than int64_t can hold. The int64_t maximum itself has no exact double
    // and rounds up to 2^63, so a range test that allows equality with the rounded limit would let
    // this value through and overflow the cast.
    EXPECT_EQ(o->getInteger<int64_t>("i64max"), std::nullopt);
    EXPECT_EQ(o->getInteger<uint64_t>("i64max"), 9223372036854775808ull);
    // -2^63 is exact as a double and is the smallest int64_t, so the lower bound has to be
    // inclusive.
    EXPECT_EQ(o->getInteger<int64_t>("i64min"), std::numeric_limits<int64_t>::min());
}

// A member may hold its value directly or as an array of entries with "platform" and "Value". The
// readers take the first entry that passes the platform test and whose value has the wanted kind.
TEST(JsonTree, ReadersTakeDirectAndPerPlatformForms)
{
    auto root = parsed(R"({
        "name":"plain", "flag":true, "size":12.9, "neg":-4, "id":"{0123-4567-89ab-cdef-0123-4567-89ab-cdef}",
        "nil":"00000000-0000-0000-0000-000000000000", "bad":"xyz",
        "url":[{"platform":"Mac","Value":"mac"},{"platform":"PC","Value":7},{"platform":"PC","Value":"pc"}],
        "on":[{"platform":"PC","Value":false}], "count":[{"platform":"PC","Value":5}],
        "none":[{"platform":"Mac","Value":"mac"}], "mixed":[1,"x",{"platform":"PC","Value":"ok"}]
    })");
    const auto o = rootObject(root);
    const JsonPlatformTest pc = [](const Object& entry) {
        // Null when "platform" is missing or not a string, so it is tested before use and such an
        // entry simply does not match.
        const std::string* platform = entry.getString("platform");
        return platform && *platform == "PC";
    };

    std::string text = "unchanged";
    EXPECT_TRUE(readJsonText(*o, "name", text, pc));
    EXPECT_EQ(text, "plain");
    EXPECT_TRUE(readJsonText(*o, "url", text, pc));
    EXPECT_EQ(text, "pc"); // the PC entry whose value is a string
    // The elements 1 and "x" are not objects and are passed over without ending the search.
    EXPECT_TRUE(readJsonText(*o, "mixed", text, pc));
    EXPECT_EQ(text, "ok");
    // Reset to a known text, because a reader that fails must leave its output alone. Callers can
    // rely on that to preset a default.
    text = "unchanged";
    EXPECT_FALSE(readJsonText(*o, "none", text, pc));
    EXPECT_FALSE(readJsonText(*o, "flag", text, pc));
    EXPECT_FALSE(readJsonText(*o, "missing", text, pc));
    EXPECT_EQ(text, "unchanged");

    // Starts as true so that reading false is a visible change.
    bool flag = true;
    EXPECT_TRUE(readJsonBool(*o, "on", flag, pc));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(readJsonBool(*o, "flag", flag, pc));
    EXPECT_TRUE(flag);

    std::uint64_t number = 99;
    EXPECT_TRUE(readJsonUInt64(*o, "size", number, pc));
    EXPECT_EQ(number, 12u);
    EXPECT_TRUE(readJsonUInt64(*o, "count", number, pc));
    EXPECT_EQ(number, 5u);
    // A negative number does not fit the unsigned result, so the 5 read before it stays.
    EXPECT_FALSE(readJsonUInt64(*o, "neg", number, pc));
    EXPECT_EQ(number, 5u);

    qv::commons::UPID upid {};
    EXPECT_TRUE(readJsonUuid(*o, "id", upid, pc));
    EXPECT_EQ(QV::GP::uuidToString(upid), "01234567-89ab-cdef-0123-456789abcdef");
    // A nil id is well formed but still counts as no id, and like the malformed one it leaves the
    // earlier value in place.
    EXPECT_FALSE(readJsonUuid(*o, "nil", upid, pc));
    EXPECT_FALSE(readJsonUuid(*o, "bad", upid, pc));
    EXPECT_EQ(QV::GP::uuidToString(upid), "01234567-89ab-cdef-0123-456789abcdef");
}

TEST(JsonTree, ParsesStreamsAndFiles)
{
    zt::TempDir dir;
    zt::writeFile(dir / "doc.json", std::string(R"({"a":[1,2]})"));
    std::unique_ptr<ObjectBase> root;
    EXPECT_TRUE(JSON::parseFile(root, QV::GP::FileName((dir / "doc.json").string())));
    EXPECT_EQ(rootObject(root)->getArray("a")->size(), 2u);

    // The root still holds the document parsed before, so this also shows that a file that cannot
    // be opened empties the slot.
    EXPECT_FALSE(JSON::parseFile(root, QV::GP::FileName((dir / "missing.json").string())));
    EXPECT_EQ(root, nullptr);
    zt::writeFile(dir / "empty.json", std::string());
    EXPECT_FALSE(JSON::parseFile(root, QV::GP::FileName((dir / "empty.json").string())));

    // A file above the limit is refused before a byte of it is read.
    const auto big = dir / "big.json";
    zt::writeFile(big, std::string("[]"));
    // Growing the file on disk to one byte over the limit avoids building a text of that size in
    // memory.
    std::filesystem::resize_file(big, JSON::kMaxDocumentBytes + 1);
    EXPECT_FALSE(JSON::parseFile(root, QV::GP::FileName(big.string())));

    QV::GP::MemoryStream memory;
    std::string text = "  [true]  ";
    memory.memoryStorage().openExternal(QV::GP::kModeRead, text.data(), text.size());
    EXPECT_TRUE(JSON::parseStream(root, memory));
    EXPECT_EQ(dynamic_cast<Array&>(*root).size(), 1u);
}

// Documents inside the grammar both parsers share: container roots, unique
// keys, standard numbers, strings of printable and multi-byte characters with
// only the two escapes, blanks anywhere but inside empty containers.
class DocumentGenerator {
public:
    // A fixed seed repeats the documents only within one toolchain, since the distribution's
    // algorithm and the order in which operands are evaluated may differ. Take a failing document
    // from the failure message rather than from the seed.
    explicit DocumentGenerator(std::uint32_t seed) : random_(seed) {}

    // The root is always a container, because a plain document leaves no root to compare.
    std::string document() { return blanks() + (pick(2) ? object(0) : array(0)) + blanks(); }

private:
    // Gives 0 to n - 1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::string blanks()
    {
        // Three of the eight forms are empty, which keeps many tokens adjacent. The number passed
        // to pick must equal the number of forms.
        static const char* forms[] = { "", "", "", " ", "\t", "\n", "\r\n", "  \r" };
        return forms[pick(8)];
    }

    std::string string()
    {
        // Each piece is a complete escape or a complete UTF-8 sequence, so any order of them is a
        // valid string. Loose high bytes would be dropped by this parser and refused by Python.
        // The count of 11 below must follow the table.
        static const char* pieces[] = { "a", "Z", " ", "7", "\\\\", "\\\"", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb9", "~", "/" };
        std::string text = "\"";
        for (int n = pick(6); n > 0; --n)
            text += pieces[pick(11)];
        return text + "\"";
    }

    // Leading zeros are never made, as Python refuses them, and exponents stay below 30, far
    // inside the range of a double. A bare "0" gets no minus sign: Python would read -0 as the
    // integer 0 and lose the sign, whereas -0.5 or -0.0 are floats and agree.
    std::string number()
    {
        std::string text = pick(4) ? std::to_string(1 + pick(100000)) : "0";
        if (pick(2))
            text += "." + std::to_string(pick(1000));
        if (!pick(3))
            text += std::string(pick(2) ? "e" : "E") + (pick(2) ? "-" : "+") + std::to_string(pick(30));
        // Python's integers have no negative zero.
        return (pick(3) || text == "0" ? "" : "-") + text;
    }

    std::string value(int depth)
    {
        // From depth 4 on, the choice starts at 2 and leaves out both containers, which ends the
        // recursion. Trees are at most five containers deep, well under the nesting cap.
        switch (depth < 4 ? pick(8) : 2 + pick(6)) {
        case 0:
            return object(depth + 1);
        case 1:
            return array(depth + 1);
        case 2:
        case 3:
            return string();
        case 4:
        case 5:
            return number();
        case 6:
            return pick(2) ? "true" : "false";
        default:
            return "null";
        }
    }

    std::string array(int depth)
    {
        // Zero items return early, because the blanks added around items would make an empty
        // container that this parser refuses.
        const int count = pick(4);
        if (count == 0)
            return "[]";
        std::string text = "[";
        for (int i = 0; i < count; ++i)
            text += (i ? "," : "") + blanks() + value(depth) + blanks();
        return text + "]";
    }

    std::string object(int depth)
    {
        const int count = pick(4);
        if (count == 0)
            return "{}";
        std::string text = "{";
        // Numbered keys k0, k1 and k2 are unique. With a repeated key this parser would keep the
        // first value and Python the last.
        for (int i = 0; i < count; ++i)
            text += std::string(i ? "," : "") + blanks() + "\"k" + std::to_string(i) + "\"" + blanks() + ":" + blanks()
                + value(depth) + blanks();
        return text + "}";
    }

    std::mt19937 random_;
};

TEST(JsonGrammar, AgreesWithPythonOnGeneratedDocuments)
{
    DocumentGenerator generator(146);
    std::vector<std::string> documents;
    for (int i = 0; i < 200; ++i)
        documents.push_back(generator.document());
    // The Python body handles one document at a time as the bytes b. It tests bool before int,
    // since bool is a subclass of int and true would otherwise come out as a number. Integers are
    // turned into floats so that 1 packs the same eight bytes on both sides.
    const auto expected = zt::pythonMap(R"(
    import json, struct
    def c(v):
        if isinstance(v, bool): return 'T' if v else 'F'
        if v is None: return 'N'
        if isinstance(v, (int, float)): return 'n' + struct.pack('<d', float(v)).hex()
        if isinstance(v, str): return 's' + v.encode('utf-8').hex()
        if isinstance(v, list): return '[' + ','.join(c(x) for x in v) + ']'
        return '{' + ','.join(k.encode('utf-8').hex() + ':' + c(x) for k, x in v.items()) + '}'
    return c(json.loads(b)).encode())",
                                        documents);
    // Results are matched by index, so a different count has to stop the test here.
    ASSERT_EQ(expected.size(), documents.size());
    for (std::size_t i = 0; i < documents.size(); ++i) {
        std::unique_ptr<ObjectBase> root;
        ASSERT_TRUE(JSON::parseText(root, documents[i])) << documents[i];
        EXPECT_EQ(canonicalRoot(root), expected[i]) << documents[i];
    }
}

} // namespace
