#pragma once
// Shared helpers of the parameter-block tests: a small destination name
// table, payload and record writers over memory streams, and readers that
// report how far they got.

#include "engine/serialisation/context.h"
#include "engine/serialisation/engine_services.h"
#include "engine/serialisation/serializable.h"
#include "engine/serialisation/tests/ser_test_support.h"

#include "testsupport/python_oracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace blocktest {

using sertest::Buffer;
using sertest::Reader;
using sertest::serErrorCode;

// One python3 run for several struct expressions (see zt::pythonBytes).
inline std::vector<std::string> pythonBytesEach(const std::vector<std::string>& expressions)
{
    return zt::pythonBytes(expressions);
}

// Destinations 18 "Cutoff", 21 "Volume" and 23 "Pitch"; every other id has
// no name, and unknown names resolve to 0.
class TestNames : public SER::NameTables {
public:
    std::string parameterName(int32_t) const override { return ""; }
    int32_t lookupParameterTag(const std::string&) const override { return 0; }
    std::string modTargetName(int32_t id) const override
    {
        switch (id) {
        case 18: return "Cutoff";
        case 21: return "Volume";
        case 23: return "Pitch";
        default: return "";
        }
    }
    void lookupModDestination(const std::string& name, int32_t& id, int32_t& side) const override
    {
        id = name == "Cutoff" ? 18 : name == "Volume" ? 21 : name == "Pitch" ? 23 : 0;
        side = 0;
    }
};

// Registers the test names for the fixture's lifetime.
class BlockTest : public testing::Test {
protected:
    void SetUp() override { SER::setNameTables(&names); }
    void TearDown() override { SER::setNameTables(nullptr); }

    TestNames names;
};

// The payload the object's write produces.
inline std::string payloadOf(SER::BSerializable& object)
{
    Buffer out;
    SER::WriteContext context(nullptr, BPath(), 0, 0, 0);
    object.write(out, context);
    return out.bytes();
}

// The whole object record (flag, version, payload).
inline std::string recordOf(SER::BSerializable& object)
{
    Buffer out;
    SER::WriteContext context(nullptr, BPath(), 0, 0, 0);
    SER::writeObject(out, object, context);
    return out.bytes();
}

struct ReadOptions {
    int32_t fileProgramVersion = 0;
    bool merge = false;
};

// Reads a payload of the stored version into the object; answers the bytes
// left unread.
inline int64_t readPayload(const std::string& bytes, SER::BSerializable& object, uint16_t storedVersion,
                           ReadOptions options = {})
{
    Reader in(bytes);
    SER::ReadContext context(nullptr, BPath(), 0, 0, options.fileProgramVersion);
    context.mergeShaping = options.merge;
    object.read(in, storedVersion, context);
    EXPECT_FALSE(SER::streamFailed(in));
    return int64_t(bytes.size()) - in.position();
}

// Reads an object record into the object.
inline void readRecord(const std::string& bytes, SER::BSerializable& object, ReadOptions options = {})
{
    Reader in(bytes);
    SER::ReadContext context(nullptr, BPath(), 0, 0, options.fileProgramVersion);
    context.mergeShaping = options.merge;
    SER::readObject(in, object, context);
    EXPECT_EQ(in.position(), int64_t(bytes.size()));
}

} // namespace blocktest
