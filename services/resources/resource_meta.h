#pragma once
// The meta file that names and versions one resource inside its folder: a
// root "resource" with the attribute "version" (four dotted parts when
// written), and the children "vendor" (left out when empty), "name" and
// "type". When read, each child may occur several times with the platform
// attributes of product descriptions; the last occurrence that applies to
// this system counts.

#include "services/databases/resource_entry.h"
#include "varave/qvxml/qvxml.h"

namespace QV::Pelvar {

// Reads the version into `entry` and checks that the document describes
// it: root named exactly "resource" with a "version" attribute; the vendor
// (empty when absent) and the name equal to the entry's, letter case
// ignored; the type equal to the entry's with its blanks at both ends
// dropped, letter case ignored. False at the first mismatch; the version
// may then already have been taken.
bool resourceEntryFromXml(const XML::XmlDocument& document, ResourceEntry& entry);

// Fills the empty document; false only when its root cannot be had.
bool resourceEntryToXml(const ResourceEntry& entry, XML::XmlDocument& document);

} // namespace QV::Pelvar
