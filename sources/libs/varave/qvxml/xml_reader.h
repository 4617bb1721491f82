#pragma once
// A checking reader over an XML document: it looks up the child elements a
// reader expects by name and records a path for every one it did not find,
// so that a caller can report all missing elements of a document at once.
//
// A reader lives no longer than the document it points into; one thread.

#include "varave/qvxml/qvxml.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QV::XML {

class XmlReader {
public:
    // errors empty; current and matched on the node; recording on.
    explicit XmlReader(const XmlNode& node);

    // The first element child of matched with the name: matched and current
    // move there, true. Otherwise recordMissing(name), current = matched, false.
    bool findChild(std::string_view name);
    // The first following sibling element of node with the name: node and
    // matched move there, true. Otherwise recordMissing(name), false and node
    // unchanged. current follows the search.
    bool findNextSibling(std::string_view name, XmlNode& node);
    // matched moves to its parent (when it has one) and current to matched;
    // with matched empty, current becomes empty.
    void toParent();

    // xmlGetElementText of current.
    bool text(std::string& value) const;
    // current's text (empty when it has none) as a decimal number by stream
    // extraction (0 when no number can be read), or as text.
    void textAsInt(int32_t& value) const;
    void textAsUnsigned(uint32_t& value) const;
    void textAsString(std::string& value) const;

    // When recordErrors is set, appends "#document:...:<matched's name>:name":
    // the names of matched and its ancestors, outermost first, each followed
    // by ":", then the name.
    void recordMissing(std::string_view name);

    std::vector<std::string> errors;
    XmlNode current;
    XmlNode matched;
    bool recordErrors = true;
};

} // namespace QV::XML
