#include "services/support/json_readers.h"

#include <stdexcept>

namespace QV::Pelvar {

namespace {

// The member's value in either form, converted by `kindOf` (which answers
// nothing for a value of another kind).
template <class Kind>
auto readEitherForm(const JSON::Object& object, std::string_view key, const JsonPlatformTest& applies, Kind kindOf)
    -> decltype(kindOf(std::declval<const JSON::Value&>()))
{
    const JSON::Value* value = object.find(key);
    if (value == nullptr)
        return {};
    if (auto direct = kindOf(*value))
        return direct;
    const std::shared_ptr<JSON::Array> entries = JSON::arrayOf(*value);
    if (!entries)
        return {};
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const std::shared_ptr<JSON::Object> entry = entries->getObject(i);
        if (!entry || !applies || !applies(*entry))
            continue;
        if (const JSON::Value* inner = entry->find("Value"))
            if (auto found = kindOf(*inner))
                return found;
    }
    return {};
}

std::optional<std::string> textOf(const JSON::Value& value)
{
    const std::string* text = JSON::stringOf(value);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<std::uint64_t> unsignedOf(const JSON::Value& value)
{
    const std::optional<double> number = JSON::numberOf(value);
    return number ? JSON::integerOf<std::uint64_t>(*number) : std::nullopt;
}

} // namespace

bool readJsonText(const JSON::Object& object, std::string_view key, std::string& out, const JsonPlatformTest& applies)
{
    std::optional<std::string> text = readEitherForm(object, key, applies, textOf);
    if (!text)
        return false;
    out = std::move(*text);
    return true;
}

bool readJsonBool(const JSON::Object& object, std::string_view key, bool& out, const JsonPlatformTest& applies)
{
    const std::optional<bool> flag = readEitherForm(object, key, applies, JSON::boolOf);
    if (!flag)
        return false;
    out = *flag;
    return true;
}

bool readJsonUInt64(const JSON::Object& object, std::string_view key, std::uint64_t& out,
                    const JsonPlatformTest& applies)
{
    const std::optional<std::uint64_t> number = readEitherForm(object, key, applies, unsignedOf);
    if (!number)
        return false;
    out = *number;
    return true;
}

bool readJsonUuid(const JSON::Object& object, std::string_view key, qv::commons::UPID& out,
                  const JsonPlatformTest& applies)
{
    std::string text;
    if (!readJsonText(object, key, text, applies))
        return false;
    qv::commons::UPID upid {};
    try {
        upid = GP::parseUUID(text);
    } catch (const std::invalid_argument&) {
        return false;
    }
    if (qv::commons::isNil(upid))
        return false;
    out = upid;
    return true;
}

} // namespace QV::Pelvar
