// Events, their JSON form and the properties merged into them when tracked.

#include "services/statistics/event_store.h"
#include "services/statistics/statistics_json.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::tovk;

// Asks for up to 50 events so that a surplus one is noticed. It uses EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
web::json::value takeOne(EventStore& store)
{
    std::vector<QueuedEvent> batch = store.takeBatch(50);
    EXPECT_EQ(batch.size(), 1u);
    return batch.empty() ? web::json::value() : batch.front().json;
}

// A name has either a fixed value or a provider, and the later registration wins. The call counter
// shows that a replaced provider is not even run.
TEST(StatisticsValues, StaticPropertyAndProviderReplaceEachOther)
{
    EventStore store;
    int calls = 0;
    store.registerProvider("Host name", [&](void*) {
        ++calls;
        return Value("from provider");
    });
    store.setProperty("Host name", Value("fixed"));
    store.enqueue(Event("e", true), nullptr, {});
    EXPECT_EQ(takeOne(store).at("properties").at("Host name").as_string(), "fixed");
    EXPECT_EQ(calls, 0);

    store.registerProvider("Host name", [&](void*) {
        ++calls;
        return Value("from provider");
    });
    store.enqueue(Event("e", true), nullptr, {});
    EXPECT_EQ(takeOne(store).at("properties").at("Host name").as_string(), "from provider");
    EXPECT_EQ(calls, 1);
}

// The event's own value comes first, ahead of both a provider and a fixed property of the same
// name. The provider is not called for nothing: its counter stays at 0.
TEST(StatisticsValues, OwnPropertiesWinAndProvidersRunOnlyForMissingOnes)
{
    EventStore store;
    int timeCalls = 0;
    store.registerProvider("time", [&](void*) {
        ++timeCalls;
        return Value(int64_t{99});
    });
    store.setProperty("Session ID", Value(int64_t{5}));
    Event event("Application start", true);
    event.property("time") = Value(int64_t{1234});
    event.property("Session ID") = Value(int64_t{6});
    store.enqueue(event, nullptr, {});
    const web::json::value json = takeOne(store);
    EXPECT_EQ(json.at("event").as_string(), "Application start");
    EXPECT_EQ(json.at("properties").at("time").as_number().to_int64(), 1234);
    EXPECT_EQ(json.at("properties").at("Session ID").as_number().to_int64(), 6);
    EXPECT_EQ(timeCalls, 0);
    // Every tracked event is marked as not from the cache, unsigned.
    EXPECT_TRUE(json.at("properties").at("Was cached").as_number().is_uint64());
    EXPECT_EQ(json.at("properties").at("Was cached").as_number().to_uint64(), 0u);
}

// Checks the edges of the conversion: the largest uint64 keeps its sign and all its digits, the
// valid two-byte character survives while the stray byte 0xff is dropped, and the map comes out in
// key order although "b" was given first.
TEST(StatisticsValues, ValuesOfEveryKindConvertToJson)
{
    Value::Map map{{"b", Value(uint64_t{18446744073709551615ull})}, {"a", Value(-3.5)}};
    const Value value(Value::List{Value(int64_t{-7}), Value("t\xc3\xa9xt\xff"), Value(map)});
    EXPECT_EQ(jsonText(toJson(value)), "[-7,\"t\xc3\xa9xt\",{\"a\":-3.5,\"b\":18446744073709551615}]");
}

TEST(StatisticsValues, JsonPropertiesOfValidAndInvalidEvents)
{
    web::json::value event = web::json::value::parse(R"({"event":"e","properties":{"a":1,"b":2}})");
    // Setting an existing name replaces the value, here even with another type: 1 becomes "x".
    setJsonProperty(event, "a", Value("x"));
    removeJsonProperty(event, "b");
    EXPECT_EQ(jsonText(event.at("properties")), R"({"a":"x"})");

    // A "properties" member that is no object, an empty or missing name:
    // left as they are.
    for (const char* text : {R"({"event":"e","properties":[1]})", R"({"event":"","properties":{}})",
                             R"({"properties":{"a":1}})", R"([{"event":"e","properties":{}}])"}) {
        web::json::value invalid = web::json::value::parse(text);
        // The text before and after is compared, so any change to the invalid value shows,
        // wherever it is made. The last case is an array around an otherwise valid event.
        const std::string before = jsonText(invalid);
        setJsonProperty(invalid, "a", Value(int64_t{1}));
        removeJsonProperty(invalid, "a");
        EXPECT_EQ(jsonText(invalid), before) << text;
    }
}

// Anything that is not a whole number gives 0: 7.9 is not cut to 7 and the text "7" is not parsed.
// A missing property gives 0 as well, so callers cannot tell it from a stored 0.
TEST(StatisticsValues, IntJsonPropertyTakesIntegralNumbersOnly)
{
    const web::json::value event = web::json::value::parse(
        R"({"event":"e","properties":{"int":7,"float":7.9,"text":"7","neg":-2,"big":4294967301}})");
    // 4294967301 is 2^32 + 5, and only the low 32 bits are kept, hence 5.
    const std::pair<const char*, int32_t> cases[] = {{"int", 7},  {"float", 0}, {"text", 0},
                                                     {"neg", -2}, {"big", 5},   {"missing", 0}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(intJsonProperty(event, name), expected) << name;
}

} // namespace
