/*
 * Checks small conversions and callbacks around the engine: times, text encodings, sound container
 * detection, parser support and progress reporting. Stand-alone stubs take the place of the real
 * header reader, lexer and progress sink and record what reaches them. The header reader is
 * global, so it is removed again once its test is done.
 */
#include "engine/serialisation/engine_helpers.h"
#include "engine/serialisation/progress.h"

#include "ser_test_support.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <gtest/gtest.h>

namespace {

using namespace sertest;
namespace pt = boost::posix_time;

TEST(EngineHelpers, TimesEffectTypesAndTexts)
{
    const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
    EXPECT_EQ(timeToUnixSeconds(epoch + pt::microseconds(1999999)), 1);
    EXPECT_EQ(timeToUnixSeconds(epoch - pt::microseconds(1500000)), -1); // toward zero
    // 6400 seconds is 01:46:40, which on this date is exactly 1000000000 seconds after 1970.
    EXPECT_EQ(timeToUnixSeconds(pt::ptime(boost::gregorian::date(2001, 9, 9), pt::seconds(6400))), 1000000000);
    EXPECT_EQ(timeToUnixSeconds(pt::ptime(pt::not_a_date_time)), 0);

    // Types 17, 18 and 19 are the exceptions; the loop runs well past them to show that higher
    // types count as slot effects again.
    for (int type = 0; type < 40; ++type)
        EXPECT_EQ(isSlotEffectType(type), type < 17 || type > 19) << type;

    // The literal is split so that b is not taken as another hex digit of \xFF. C3 A9 becomes one
    // character, while FF cannot occur in UTF-8 and is dropped.
    const ConvertedText wide(std::string("a\xC3\xA9\xFF" "b"));
    EXPECT_EQ(wide.utf16(), u"a\u00e9b");
    EXPECT_EQ(wide.flags[0], 1);
    EXPECT_EQ(wide.flags[1], 1);
    // 0xDC00 is the second half of a surrogate pair without its first half, so it has no UTF-8
    // form and is left out.
    const char16_t broken[] = {u'x', 0xDC00, u'y', 0};
    EXPECT_EQ(ConvertedText(broken).utf8(), "xy");
    EXPECT_EQ(ConvertedText("\xE2\x82\xAC").utf16(), u"\u20ac");
}

TEST(EngineHelpers, SoundContainerTestMovesBackAndNeedsAReader)
{
    zt::TempDir dir;
    zt::writeFile(dir / "item.zqp", std::string("QVSI-header-and-more"));
    QV::GP::FileName item;
    item.setPath((dir / "item.zqp").string());
    QV::GP::FileName missing;
    missing.setPath((dir / "none.zqp").string());

    // The file already has the right header, so the false result comes from the absent reader
    // alone.
    setSoundItemHeaderReader(nullptr);
    EXPECT_FALSE(fileIsSoundContainer(item));

    int calls = 0;
    setSoundItemHeaderReader([&](QV::GP::Stream& stream, uint64_t& bytesRead) {
        ++calls;
        char magic[4];
        bytesRead = stream.readBytes(magic, 4);
        return bytesRead == 4 && std::string(magic, 4) == "QVSI";
    });
    EXPECT_TRUE(fileIsSoundContainer(item));
    EXPECT_FALSE(fileIsSoundContainer(missing));
    // The missing file fails before the reader is called, so the count stays at 1.
    EXPECT_EQ(calls, 1);
    zt::writeFile(dir / "item.zqp", std::string("RIFF"));
    EXPECT_FALSE(fileIsSoundContainer(item));
    // The reader captures the local calls by reference and must not stay installed after this test
    // returns.
    setSoundItemHeaderReader(nullptr);
}

struct Parser : Z2PatchFlexLexer {
    void reportError(const char* message, int32_t token, const char* text) override
    {
        reported = std::string(message) + "/" + std::to_string(token) + "/" + text;
    }
    int32_t nextToken(void* value) override
    {
        *static_cast<int*>(value) = 42;
        return 7;
    }
    std::string reported;
};

TEST(EngineHelpers, ParserSupportAndStringStack)
{
    Parser parser;
    reportParseError(parser, "parse error", 3, "<V");
    EXPECT_EQ(parser.reported, "parse error/3/<V");
    int value = 0;
    EXPECT_EQ(nextParseToken(parser, &value), 7);
    EXPECT_EQ(value, 42);

    // A null list makes the function create one, and a null item adds nothing to it. Later calls
    // return the list they were given, and the caller deletes it.
    TextPatchPointerList* list = appendToList(parser, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->items.empty());
    int item = 0;
    EXPECT_EQ(appendToList(parser, list, &item), list);
    EXPECT_EQ(list->items.size(), 1u);
    delete list;

    static const char name[] = "volume";
    static const char text[] = "0.5";
    TextPatchAttributeList* attributes = appendAttribute(parser, nullptr, new TextPatchAttribute{name, text});
    ASSERT_EQ(attributes->entries.size(), 1u);
    EXPECT_EQ(attributes->entries[0].name, name); // the texts stay where they were
    delete attributes;

    BStringStack stack;
    stack.push("a");
    stack.push("b");
    EXPECT_STREQ(stack.top().text(), "b");
    stack.pop();
    EXPECT_STREQ(stack.top().text(), "a");
    stack.push("c");
    EXPECT_EQ(stack.size(), 2u);
    stack.pop();
    stack.pop();
    EXPECT_TRUE(stack.empty());
}

struct RecordingSink : LoadProgressSink {
    void update(const float* f, const char* const* l, int32_t extra) override
    {
        ++updates;
        last = {f[0], f[1], f[2], f[3]};
        // Keeps the pointer, not the text, so label1 is valid only while the reported label lives.
        label1 = l[1];
        lastExtra = extra;
    }
    bool isCancelled(int32_t which) override
    {
        askedWith = which;
        return cancel;
    }
    void setPhase(int32_t) override {}
    int updates = 0;
    std::vector<float> last;
    const char* label1 = nullptr;
    int32_t lastExtra = 0;
    int32_t askedWith = -1;
    bool cancel = false;
};

TEST(Progress, GlueCountsPhasesAndSubPhases)
{
    // Declared before the context so that it is destroyed after it.
    RecordingSink sink;
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    SER::attachProgress(rc, sink);
    ASSERT_NE(rc.progress(), nullptr);
    SER::ProgressObserver& p = *rc.progress();

    // Before a phase: forwarded, not counted.
    p.stepPhase();
    EXPECT_EQ(sink.updates, 1);
    EXPECT_EQ(sink.last, (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(sink.lastExtra, -1);

    p.beginPhase("programs", 2);
    p.beginSubPhase("Piano", 0);
    p.stepSubPhase(); // a total of 0 forwards unchanged fractions
    EXPECT_EQ(sink.last, (std::vector<float>{0, 0, 0, 0}));
    EXPECT_STREQ(sink.label1, "Piano");
    p.beginSubPhase("Strings", 4);
    p.stepSubPhase();
    EXPECT_EQ(sink.last, (std::vector<float>{0, 0.25f, 0, 0}));
    // One of two steps gives 0.5 for the phase; the sub-phase fraction stays at one of four, 0.25.
    p.stepPhase();
    EXPECT_EQ(sink.last, (std::vector<float>{0.5f, 0.25f, 0, 0}));

    sink.cancel = true;
    EXPECT_TRUE(rc.abortRequest()->isAbortRequested());
    EXPECT_EQ(sink.askedWith, 0);
}

} // namespace
