#pragma once
// For which host applications, in which of their versions, a product's
// content is meant ("Relevance"), and the content-format switch
// "ZQSEnabled".
//
// Relevance maps a range of the product's own versions to the applications
// it speaks for, in reading order. Ranges equal part by part share one entry,
// so two elements with one range merge. The readers add to the map they are
// given, never clear it.
//
// XML: an element "Relevance" with the range attributes and one child
// "Application" per application: its own range attributes, "nativeContent"
// ("true" in any letter case sets the flag) and as text the application id,
// or, when the text is no number of at least 1, an application name looked
// up in the application table; an application that gives no id is dropped.
// JSON: one object per entry with the range members and "Application", an
// array of objects with the range members, "nativeContent" (a bool; always
// written) and "value" (an id of at least 1, or a name; the writer writes the
// name). A writer names an unknown id with an empty text, which is dropped
// when read back.
//
// Values only; no locks (the application table takes its own).

#include "services/registry/version_range.h"
#include "services/support/json.h"
#include "varave/qvxml/qvxml.h"

#include <cstdint>
#include <map>
#include <vector>

namespace QV::Pelvar {

struct ApplicationRef {
    std::int32_t applicationId = 0;
    VersionRange range;
    bool nativeContent = false;

    bool operator==(const ApplicationRef&) const = default;
};

// Other names of the same record, used by the product database's code.
using RelevanceApplication = ApplicationRef;
using RelevantApplication = ApplicationRef;

using ApplicationList = std::vector<ApplicationRef>;
using Relevance = std::map<VersionRange, ApplicationList, VersionRangeLess>;

// One "Relevance" element: false, adding nothing, when it has another name
// or an invalid range.
bool readRelevanceXml(const XML::XmlNode& element, Relevance& relevance);
// One element of the "Relevance" array: false when its range is invalid or
// its "Application" is no array.
bool readRelevanceJson(const JSON::Object& object, Relevance& relevance);
// One "Relevance" element per entry under the parent, in key order.
void writeRelevanceXml(const XML::XmlNode& parent, const Relevance& relevance);
// The member "Relevance" (an array), for a map that is not empty.
void writeRelevanceJson(JSON::Object& object, const Relevance& relevance);

bool readApplicationRefXml(const XML::XmlNode& element, ApplicationRef& application);
bool readApplicationRefJson(const JSON::Object& object, ApplicationRef& application);
// An "Application" child of the parent.
void writeApplicationRefXml(const XML::XmlNode& parent, const ApplicationRef& application);
void writeApplicationRefJson(JSON::Object& object, const ApplicationRef& application);

// The applications of the first entry whose range contains the version
// (every entry contains version zero), with that range; an open range and no
// applications when none does.
std::pair<VersionRange, ApplicationList> relevanceFor(const Relevance& relevance, const VersionNumber& version);

struct ZQSEnabled {
    VersionRange range;
    bool value = true;

    bool operator==(const ZQSEnabled&) const = default;
};

// An element "ZQSEnabled" whose text is exactly "true" or "false", with the
// range attributes. Other text fails and changes nothing; the value stays
// when the range then proves invalid (the read fails).
bool readZQSEnabledXml(const XML::XmlNode& element, ZQSEnabled& zqs);
// The member "ZQSEnabled" of the description's object: an object with a
// bool "value" and the range members.
bool readZQSEnabledJson(const JSON::Object& description, ZQSEnabled& zqs);
// A child "ZQSEnabled" of the parent: the range attributes and the text.
void writeZQSEnabledXml(const XML::XmlNode& parent, const ZQSEnabled& zqs);
// The member "ZQSEnabled"; always written.
void writeZQSEnabledJson(JSON::Object& description, const ZQSEnabled& zqs);

} // namespace QV::Pelvar
