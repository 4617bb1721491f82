#pragma once
// Product-hint documents: the XML files (and the documents inside monolith
// files) that carry product records. The root "ProductHints" has an
// optional "version" (the document's own) and "spec" (the version of the
// hint format it is written in), both informational, and one or more "Product"
// children, each a record in the XML form of ProductInfo; other children
// are passed over. A "Product" element may be limited to a range of service
// engine versions by its attributes "minTorvVersion" and "maxTorvVersion"
// (dotted versions, compared in four parts, both bounds included).
//
// The documents the service writes have the root with the single attribute
// "spec" 1.0.16 and one "Product" per record; no "version", no engine
// bounds.
//
// Reading whole folders of hint files and saving them is the product-info
// database's; these are the document-level checks and the builder it uses.
//
// Messages go to the logger given (the database's); no locks.

#include "services/registry/product_info.h"
#include "services/support/engine_version.h"
#include "services/support/service_log.h"
#include "varave/qvxml/qvxml.h"

#include <functional>
#include <vector>

namespace QV::Pelvar {

inline constexpr const char* kProductHintsRoot = "ProductHints";
// The "spec" of the documents the service writes, in three parts.
inline constexpr const char* kProductHintSpec = "1.0.16";

// True for a document whose root is "ProductHints" with at least one
// "Product" child. Logs "not a valid xml file!" (no root) or "invalid
// product hints file!" (another root, no "Product") as errors, and the
// document's version and spec ("not set" when absent) at level 8.
bool checkHintHeader(const XML::XmlDocument& document, const SupportsLogging& log);

// Whether the "Product" element applies to the engine version: not below a
// "minTorvVersion" and not above a "maxTorvVersion". An element that does
// not apply is logged at level 6.
bool checkEngineRange(const XML::XmlNode& product, const SupportsLogging& log,
                      const VersionNumber& engineVersion = serviceEngineVersion());

// After the header check, `read` for every "Product" element that applies
// to the engine version, in document order. False when the header check
// fails (nothing is read).
bool forEachHintProduct(const XML::XmlDocument& document, const SupportsLogging& log,
                        const std::function<void(const XML::XmlNode&)>& read,
                        const VersionNumber& engineVersion = serviceEngineVersion());

// Replaces the holder's document with a new hint document holding one
// "Product" element per record, in the given order.
void buildProductHintDocument(XML::XmlDocument& document, const std::vector<const ProductInfo*>& records);

} // namespace QV::Pelvar
