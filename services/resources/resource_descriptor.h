#pragma once
// The small XML document that describes one resource of a product: its
// version (four dotted parts), vendor (left out when empty), name and type.

#include "services/databases/resource_entry.h"
#include "varave/qvxml/qvxml.h"

namespace QV::Pelvar {

// Fills the empty document; false only when its root cannot be had.
bool writeResourceDescriptor(const ResourceEntry& entry, XML::XmlDocument& document);

} // namespace QV::Pelvar
