#include "services/statistics/statistics_json.h"

#include "services/statistics/statistics_names.h"
#include "varave/gp/text_encoding.h"

namespace qv::tovk {

namespace {

utility::string_t jsonString(const std::string& text)
{
    return QV::GP::makeValidUTF8String(text.data(), text.size());
}

} // namespace

web::json::value toJson(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::signedInteger:
        return web::json::value::number(value.asSigned());
    case Value::Kind::unsignedInteger:
        return web::json::value::number(value.asUnsigned());
    case Value::Kind::floatingPoint:
        return web::json::value::number(value.asDouble());
    case Value::Kind::text:
        return web::json::value::string(jsonString(value.asText()));
    case Value::Kind::list: {
        web::json::value array = web::json::value::array(value.asList().size());
        size_t i = 0;
        for (const Value& element : value.asList())
            array[i++] = toJson(element);
        return array;
    }
    case Value::Kind::map: {
        web::json::value object = web::json::value::object();
        for (const auto& [name, member] : value.asMap())
            object[jsonString(name)] = toJson(member);
        return object;
    }
    }
    return web::json::value::null();
}

bool isValidJsonEvent(const web::json::value& event)
{
    if (!event.is_object())
        return false;
    const web::json::object& object = event.as_object();
    auto name = object.find(names::event);
    auto properties = object.find(names::properties);
    return name != object.end() && name->second.is_string() && !name->second.as_string().empty() &&
           properties != object.end() && properties->second.is_object();
}

void setJsonProperty(web::json::value& event, const std::string& name, const Value& value)
{
    if (!isValidJsonEvent(event))
        return;
    event[names::properties][jsonString(name)] = toJson(value);
}

void removeJsonProperty(web::json::value& event, const std::string& name)
{
    if (!isValidJsonEvent(event))
        return;
    event[names::properties].as_object().erase(jsonString(name));
}

int32_t intJsonProperty(const web::json::value& event, const std::string& name)
{
    if (!isValidJsonEvent(event))
        return 0;
    const web::json::object& properties = event.at(names::properties).as_object();
    auto member = properties.find(jsonString(name));
    if (member == properties.end() || !member->second.is_number())
        return 0;
    const web::json::number& number = member->second.as_number();
    if (!number.is_integral())
        return 0;
    const uint64_t bits = number.is_int64() ? static_cast<uint64_t>(number.to_int64()) : number.to_uint64();
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

std::string jsonText(const web::json::value& value)
{
    return value.serialize();
}

} // namespace qv::tovk
