#pragma once
// Whether one occurrence of a member of a product description applies to
// this system, and the lookups built on it.
//
// A member may occur several times, each occurrence for other systems. An
// XML element (or a JSON object of a member's array, with members in place of
// attributes) applies unless:
// - its "platform" is present, not empty and neither "PC" nor "All" (exact
//   case);
// - the running OS version is below its "minOSVersion" or above its
//   "maxOSVersion";
// - the running OS version is below its "minOSVersionWin" or above its
//   "maxOSVersionWin".
//
// XML takes the last element that applies; JSON takes a plain value first,
// else the first applicable array object whose "Value" has the reader's kind
// (readJsonText and its kin of services/support/json_readers.h, given
// jsonApplicability()).
//
// Update offers use another test: a condition read from the object's
// "platform", "os_max" and "os_min" must pass its platform test
// (conditionHoldsHere).
//
// No locks; the running OS version is read when asked.

#include "services/support/json.h"
#include "services/support/json_readers.h"
#include "varave/qvxml/qvxml.h"

#include <string_view>

namespace QV::Pelvar {

bool appliesHere(const XML::XmlNode& element);
bool appliesHere(const JSON::Object& object);

// The applicability test in the form the JSON member readers take.
const JsonPlatformTest& jsonApplicability();

// PropertyCondition::readJson of the object, then its platform test.
bool conditionHoldsHere(const JSON::Object& object);

// The last child element of that name that applies; false, `found`
// unchanged, when none does.
bool lastApplicableChild(const XML::XmlNode& parent, std::string_view name, XML::XmlNode& found);

} // namespace QV::Pelvar
