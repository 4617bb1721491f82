#pragma once
// A test double of the script language's control records: plain lists that
// a test fills, behind the interface the property reader reads.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_processor.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The script language's records, as plainly as a test can hold them.
struct FakeControl {
    ScriptControlHead head;
    std::map<int32_t, int32_t> ints;                        // property -> value
    std::map<std::pair<int32_t, int32_t>, int32_t> elementInts; // (property, element)
    std::map<std::pair<int32_t, int32_t>, std::string> texts;   // (property, element)
    std::vector<float> axisValues;
    std::vector<bool> automationFlags; // per axis; [0] for the other kinds
    int32_t elements = 0;
};

class FakeControlLists final : public ScriptControlLists {
public:
    // Deques: a control added later leaves the references to earlier ones valid.
    std::deque<FakeControl> lists[kKinds];

    FakeControl& add(int32_t kind, const char* name)
    {
        FakeControl& c = lists[kind].emplace_back();
        c.head.name = name;
        return c;
    }

    int32_t count(int32_t kind) const noexcept override
    {
        return kind >= 0 && kind < kKinds ? int32_t(lists[kind].size()) : 0;
    }
    const ScriptControlHead& head(int32_t kind, int32_t row) const noexcept override
    {
        return lists[kind][size_t(row)].head;
    }
    int32_t intField(int32_t kind, int32_t row, int32_t property, int32_t element) const noexcept override
    {
        const FakeControl& c = lists[kind][size_t(row)];
        const auto e = c.elementInts.find({property, element});
        if (e != c.elementInts.end())
            return e->second;
        const auto i = c.ints.find(property);
        return i != c.ints.end() ? i->second : 0;
    }
    const char* textField(int32_t kind, int32_t row, int32_t property, int32_t element) const noexcept override
    {
        const FakeControl& c = lists[kind][size_t(row)];
        auto t = c.texts.find({property, element});
        if (t == c.texts.end())
            t = c.texts.find({property, -1});
        return t != c.texts.end() ? t->second.c_str() : nullptr;
    }
    bool automationNameFlag(int32_t kind, int32_t row, int32_t element) const noexcept override
    {
        const FakeControl& c = lists[kind][size_t(row)];
        const size_t i = kind == kScriptControlXY ? size_t(element) : 0;
        return i < c.automationFlags.size() && c.automationFlags[i];
    }
    int32_t elementCount(int32_t kind, int32_t row) const noexcept override
    {
        return lists[kind][size_t(row)].elements;
    }
    float xyAxisValue(int32_t row, int32_t axis) const noexcept override
    {
        return lists[kScriptControlXY][size_t(row)].axisValues[size_t(axis)];
    }
    const void* xyAxisObject(int32_t row, int32_t axis) const noexcept override
    {
        return &lists[kScriptControlXY][size_t(row)].axisValues[size_t(axis)];
    }
};


// The suite's one engine, with the fake lists on the rack's multi-script
// processor of script slot kSlot.
class ScriptControlEngineTest : public enginetest::SuiteEngineTest {
protected:
    void SetUp() override
    {
        SuiteEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        multi = engine->rack().multiScripts[kSlot].get();
        ASSERT_NE(multi, nullptr);
        ownLists = multi->controls;
        multi->controls = &lists;
    }
    void TearDown() override
    {
        if (multi)
            multi->controls = ownLists;
    }

    static constexpr int32_t kSlot = 2;
    ScriptProcessor* multi = nullptr;
    FakeControlLists lists;
    const ScriptControlLists* ownLists = nullptr;
};
