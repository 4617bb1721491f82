/*
 * Takes the members of the tree's second set and lets an item scope cut that list in place to the
 * values found on items with a fitting first-level value.
 */
#include "ui/browser/model/second_level_values.h"

#include "database/database.h"
#include "database/query.h"

namespace BRWS {

std::vector<std::string> secondLevelValues(const QV::DB::AttributeTreeDefinition& tree,
                                           const std::vector<std::string>& chosenFirstLevelValues,
                                           bool emptyWithoutChoice)
{
    if (chosenFirstLevelValues.empty() && emptyWithoutChoice)
        return {};
    // With nothing chosen the tree's own value list stands in; a tree without one keeps the empty
    // choice and ends at the next check.
    const std::vector<std::string>& firsts = !chosenFirstLevelValues.empty() ? chosenFirstLevelValues
        : tree.values                                                         ? *tree.values
                                                                              : chosenFirstLevelValues;
    if (firsts.empty())
        return {};
    QV::DB::Database& db = QV::DB::Database::instance();
    const int32_t set = db.findSet(tree.second);
    if (set < 0)
        return {};
    std::vector<std::string> values = db.setMembers(set);
    using Criterion = QV::DB::Query::Criterion;
    // kAny joins the first-level values with or, so for A and B an item carrying either one
    // counts.
    const Criterion carriesAFirst = Criterion::node(QV::DB::Query::kAny, Criterion::attributeCriteria(firsts));
    QV::DB::ItemScope scope;
    if (!scope.narrowAttributes(carriesAFirst, values))
        return {};
    return values;
}

} // namespace BRWS
