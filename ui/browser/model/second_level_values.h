#pragma once
// The second-level values of an attribute tree that go with a choice of its
// first-level values: the members of the tree's second set that some item
// carrying one of the chosen first-level values also carries, in the set's
// stored order. With no choice, the answer is empty when emptyWithoutChoice
// is set, else that of every first-level value of the tree. Items are
// matched by exact attribute text.
//
// Threads: any; each store access takes the database's lock for itself.

#include "database/attribute_definitions.h"

#include <string>
#include <vector>

namespace BRWS {

std::vector<std::string> secondLevelValues(const QV::DB::AttributeTreeDefinition& tree,
                                           const std::vector<std::string>& chosenFirstLevelValues,
                                           bool emptyWithoutChoice);

} // namespace BRWS
