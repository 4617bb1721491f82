#pragma once
// Events in the JSON form in which they travel and are cached: an object
// with the string member "event" (not empty) and the object member
// "properties". Internal to the statistics client (it includes the REST
// library's JSON values).

#include "services/statistics/statistics.h"

#include <cpprest/json.h>

#include <cstdint>
#include <string>

namespace qv::tovk {

// Texts and member names keep only their valid UTF-8 sequences.
web::json::value toJson(const Value& value);

bool isValidJsonEvent(const web::json::value& event);

// Each is a no-op on an event that is not valid.
void setJsonProperty(web::json::value& event, const std::string& name, const Value& value);
void removeJsonProperty(web::json::value& event, const std::string& name);
// The member as a 32-bit signed integer (its low 32 bits) when it is an
// integral number; 0 when it is missing, a floating-point number or not a
// number.
int32_t intJsonProperty(const web::json::value& event, const std::string& name);

// Compact UTF-8 text.
std::string jsonText(const web::json::value& value);

} // namespace qv::tovk
