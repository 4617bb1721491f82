#pragma once
// Member readers of the service library's JSON documents (product-info
// records, update information). A member gives its value in one of two forms:
// - directly, as a value of the reader's kind;
// - as an array of objects, each with platform members and a "Value": the
//   first object that applies to the running system and whose "Value" has the
//   reader's kind gives the value.
// Whether an object applies is the caller's test (the platform condition of
// the product registry), passed in as `applies`.
//
// Every reader leaves `out` untouched when it answers false.

#include "services/support/json.h"
#include "services/support/upid.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace QV::Pelvar {

// Whether one element object of a per-platform member applies here.
using JsonPlatformTest = std::function<bool(const JSON::Object&)>;

// A string.
bool readJsonText(const JSON::Object& object, std::string_view key, std::string& out, const JsonPlatformTest& applies);
bool readJsonBool(const JSON::Object& object, std::string_view key, bool& out, const JsonPlatformTest& applies);
// A number whose integer part fits 64 unsigned bits (the fraction dropped);
// a negative, too large or not finite number counts as missing.
bool readJsonUInt64(const JSON::Object& object, std::string_view key, std::uint64_t& out,
                    const JsonPlatformTest& applies);
// A text that reads as a UUID (hexadecimal digits, any separators) and is not
// the nil UUID.
bool readJsonUuid(const JSON::Object& object, std::string_view key, qv::commons::UPID& out,
                  const JsonPlatformTest& applies);

} // namespace QV::Pelvar
