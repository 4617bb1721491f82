/*
 * Orders and compares containers, fills property containers from the database and keeps the two
 * levels of a tree in step. Values pass through setValues, which replaces both the full and the
 * shown list, except in setValueSet, which writes the two directly. A tree owns its levels and
 * exposes them as its values, so buildLevels has to run before updateSecondLevel can have an
 * effect.
 */
#include "ui/browser/model/attributes_containers.h"

#include "ui/browser/model/second_level_values.h"

#include "database/database.h"
#include "database/text_case.h"

namespace BRWS {

bool attributeTextBefore(const std::string& a, const std::string& b)
{
    // The unchanged texts break ties, so only identical texts compare as equal: "Bass" and "bass"
    // share one upper-case form, and "Bass" comes first because 'B' is the smaller byte.
    const int upper = QV::DB::upperCaseText(a).compare(QV::DB::upperCaseText(b));
    return upper != 0 ? upper < 0 : a < b;
}

bool AttributesContainerIdentifier::operator==(const AttributesContainerIdentifier& other) const
{
    return name == other.name && kind == other.kind && user == other.user && info == other.info;
}

bool AttributesContainerIdentifier::operator<(const AttributesContainerIdentifier& other) const
{
    // Compares the same four fields as operator==, so two identities are equivalent in a sorted
    // map exactly when they are equal.
    if (const int byName = name.compare(other.name); byName != 0)
        return byName < 0;
    if (kind != other.kind)
        return kind < other.kind;
    if (user != other.user)
        return user < other.user;
    return info < other.info;
}

AttributesContainerBase::AttributesContainerBase(int32_t id, std::string name, int32_t kind, uint8_t user,
                                                 uint8_t info)
    : AttributesContainerIdentifier(std::move(name), kind, user, info), id_(id)
{
}

// --------------------------------------------------------------- properties

PropertyVariantContainer::PropertyVariantContainer(int32_t id, std::string name, bool sort, uint8_t info)
    : StandardAttributesContainer<QV::DB::Property>(id, std::move(name), kPropertyContainerKind, 0, sort, info)
{
}

void PropertyVariantContainer::loadValues()
{
    QV::DB::Database& db = QV::DB::Database::instance();
    // An empty property path skips the lookup. With a negative key the container still goes
    // through setValues, so it ends up empty instead of keeping earlier values.
    keyId_ = definition_.property.empty() ? -1 : db.keyForPath(definition_.property);
    std::vector<QV::DB::Property> values;
    if (keyId_ >= 0)
        for (const int32_t entry : db.entriesForKey(keyId_))
            values.push_back({entry});
    setValues(std::move(values));
}

void PropertyVariantContainer::setValueSet(const std::set<int32_t>& ids)
{
    // Bypasses setValues, so the sort flag plays no part; the set already iterates in ascending
    // order.
    all_.clear();
    for (const int32_t id : ids)
        all_.push_back({id});
    shown_ = all_;
}

// -------------------------------------------------------------------- trees

AttributesTreeSubAttributesContainer::AttributesTreeSubAttributesContainer(int32_t id, AttributesTreesContainer* tree,
                                                                           int32_t depth)
    : AttributesContainer(id, std::string(), kTreeLevelContainerKind, 0, false, 0), tree_(tree), depth_(depth)
{
}

void AttributesTreeSubAttributesContainer::updateSecondLevel(const std::vector<std::string>& firstLevelValues,
                                                             bool emptyWithoutChoice)
{
    if (tree_)
        tree_->updateSecondLevel(firstLevelValues, emptyWithoutChoice);
}

AttributesTreesContainer::AttributesTreesContainer(int32_t id, std::string name)
    : AttributesContainer(id, std::move(name), kTreeContainerKind, 0, false, 0)
{
}

AttributesTreesContainer::~AttributesTreesContainer()
{
    // The levels' listeners hear of their going while the tree still exists.
    all_.clear();
    // Both lists hold plain pointers to the levels, so they are emptied before the levels are
    // destroyed. A listener that calls updateSecondLevel meanwhile finds no shown level and
    // changes nothing.
    shown_.clear();
    ownedLevels_.clear();
}

void AttributesTreesContainer::buildLevels(int32_t firstId, int32_t secondId)
{
    // Levels are built once; a later call leaves them and their ids as they are.
    if (!ownedLevels_.empty())
        return;
    std::vector<AttributesTreeSubAttributesContainer*> levels;
    // The order matters: updateSecondLevel takes the last shown level as the second one.
    for (const auto& [id, depth] : {std::pair{firstId, 0}, std::pair{secondId, 1}}) {
        auto level = std::make_unique<AttributesTreeSubAttributesContainer>(id, this, depth);
        QV::DB::AttributeSetDefinition fresh;
        fresh.selection = QV::DB::kSelectSingle;
        fresh.allowEdit = false;
        level->setDefinition(fresh);
        levels.push_back(level.get());
        ownedLevels_.push_back(std::move(level));
    }
    levels.front()->setValuesFromList(definition_.values ? *definition_.values : std::vector<std::string>());
    // Must come before updateSecondLevel, which finds the level through shown_.
    setValues(levels);
    updateSecondLevel({}, false);
}

void AttributesTreesContainer::updateSecondLevel(const std::vector<std::string>& firstLevelValues,
                                                 bool emptyWithoutChoice)
{
    // True before buildLevels and after clearShownValues.
    if (shown_.empty())
        return;
    AttributesTreeSubAttributesContainer* second = shown_.back();
    second->setValuesFromList(secondLevelValues(definition_, firstLevelValues, emptyWithoutChoice));
    // setValuesFromList tells nobody, so the broadcast follows it, when listeners can already read
    // the new values.
    second->broadcaster().broadcast();
}

std::string containerDisplayName(const AttributesContainerBase* container)
{
    if (!container)
        return std::string();
    if (const QV::DB::AttributeSetDefinition* set = container->definition(); set && !set->name.empty())
        return set->name;
    if (const QV::DB::AttributeTreeDefinition* tree = container->treeDefinition(); tree && !tree->name.empty())
        return tree->name;
    return container->name;
}

} // namespace BRWS
