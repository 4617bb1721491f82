// The service library's JSON parser over the input as bytes and as a
// stream, then every member of the tree through the typed getters and the
// member readers, as the product-info and update readers use them.

#include "fuzz_support.h"

#include "services/support/json.h"
#include "services/support/json_readers.h"

#include <cstdint>
#include <string>

namespace {

using namespace QV::Pelvar;

// Declared ahead because visitObject and visit call each other, one step for each level of
// nesting.
void visit(const JSON::Value& value);

void visitObject(const JSON::Object& object)
{
    // An entry passes only if its platform text is exactly "PC"; a null from getString fails
    // before it can be dereferenced.
    const JsonPlatformTest pc = [](const JSON::Object& entry) {
        const std::string* platform = entry.getString("platform");
        return platform != nullptr && *platform == "PC";
    };
    // Each key is read as each type below whatever it holds, so mismatched kinds are tried too: a
    // text member is also asked for as a number and a UUID.
    for (const std::string& key : object.keys()) {
        object.getString(key);
        object.getBool(key);
        // The two widths cover different ranges: -1 fits only the first, 5000000000 only the
        // second.
        object.getInteger<int32_t>(key);
        object.getInteger<uint64_t>(key);
        object.isNull(key);
        std::string text;
        readJsonText(object, key, text, pc);
        bool flag = false;
        readJsonBool(object, key, flag, pc);
        uint64_t number = 0;
        readJsonUInt64(object, key, number, pc);
        qv::commons::UPID upid {};
        readJsonUuid(object, key, upid, pc);
        if (const JSON::Value* member = object.find(key))
            visit(*member);
    }
}

void visit(const JSON::Value& value)
{
    if (const auto object = JSON::objectOf(value)) {
        visitObject(*object);
    } else if (const auto array = JSON::arrayOf(value)) {
        for (std::size_t i = 0; i < array->size(); ++i) {
            array->getObject(i);
            visit(array->elements()[i]);
        }
    }
}

// dynamic_cast of a null pointer gives null, so an empty root matches neither branch and nothing
// is visited.
void visitRoot(const std::unique_ptr<JSON::ObjectBase>& root)
{
    if (const auto* object = dynamic_cast<const JSON::Object*>(root.get()))
        visitObject(*object);
    else if (const auto* array = dynamic_cast<const JSON::Array*>(root.get()))
        for (const JSON::Value& element : array->elements())
            visit(element);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<JSON::ObjectBase> root;
    if (JSON::parseBytes(root, data, size))
        visitRoot(root);
    // This pass covers only the reading from a stream: its result is dropped and the tree is not
    // walked again.
    fuzz::MemoryReader stream(data, size);
    JSON::parseStream(root, stream);
    return 0;
}
