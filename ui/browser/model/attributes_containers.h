#pragma once
// The attribute containers of the database browser: in-memory snapshots of
// the content database's attribute sets, each with its identity, the
// definition it was made from and the values it offers. An attribute list
// or column shows one container; the registry (set_containers.h) makes,
// numbers and owns them, and stored search layouts name them by identity.
//
// Class tree:
//   AttributesContainerIdentifier   name, kind code, user and info flags
//   AttributesContainerBase         + change broadcaster, container id
//     DefaultAttributeSetContainer  + AttributeSetDefinition
//       StandardAttributesContainer<QV::DB::Attribute>   ' set': set values
//         AttributesTreeSubAttributesContainer           'tset': a tree level
//       StandardAttributesContainer<QV::DB::Property>
//         PropertyVariantContainer                       'prpv': a key's values
//       StandardAttributesContainer<PropertyVariantContainer*>  'sfld': "Info"
//     AttributesTreesContainer      'tree': two levels, AttributeTreeDefinition
// (AttributesTreeSubAttributesContainer derives from the Attribute instance
// of AttributesContainer directly, which is what the standard one adds
// nothing to.)
//
// Every container holds all values (as delivered, in delivery order) and
// the shown values (what the lists display). With the sort flag set,
// setValues sorts the shown values: attribute texts by their upper-case
// forms, then by the unchanged texts (byte-wise both); property value ids
// ascending. showAllValues puts the delivered order back.
//
// A container tells its listeners through its broadcaster when its values
// changed; when it is destroyed they are told null from inside its
// destructor, when they may unsubscribe but must not use it otherwise.
//
// Threads: a container is made and filled on one thread (the registry's
// load runs on the database's background-job thread) before it is
// published; from then on it is used on the GUI thread only.

#include "ui/browser/model/broadcast.h"

#include "database/attribute_definitions.h"
#include "database/property_value.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace BRWS {

// The kind codes: four characters read from the most significant byte down.
inline constexpr int32_t kSetContainerKind = 0x20736574;      // ' set'
inline constexpr int32_t kPropertyContainerKind = 0x70727076; // 'prpv'
inline constexpr int32_t kTreeContainerKind = 0x74726565;     // 'tree'
inline constexpr int32_t kTreeLevelContainerKind = 0x74736574; // 'tset'
inline constexpr int32_t kInfoContainerKind = 0x73666c64;     // 'sfld'
// Recognised by the column forms; no container of this kind is made.
inline constexpr int32_t kFolderKind = 0x64697274;            // 'dirt'

// Two attribute texts in the containers' sort order.
bool attributeTextBefore(const std::string& a, const std::string& b);

class AttributesContainerIdentifier {
public:
    AttributesContainerIdentifier() = default;
    AttributesContainerIdentifier(std::string name, int32_t kind, uint8_t user, uint8_t info)
        : name(std::move(name)), kind(kind), user(user), info(info)
    {
    }
    virtual ~AttributesContainerIdentifier() = default;
    AttributesContainerIdentifier(const AttributesContainerIdentifier&) = default;
    AttributesContainerIdentifier& operator=(const AttributesContainerIdentifier&) = default;

    // All four fields equal.
    bool operator==(const AttributesContainerIdentifier& other) const;
    // By name (byte-wise, a prefix first), then kind (signed), then the
    // user flag, then the info flag.
    bool operator<(const AttributesContainerIdentifier& other) const;

    std::string name; // the set's key: "Timbre", "Type", "Bank", "Info"
    int32_t kind = 0;
    uint8_t user = 0; // a set the user defined
    uint8_t info = 0; // one of the three properties of the "Info" set
};

class AttributesContainerBase : public AttributesContainerIdentifier {
public:
    AttributesContainerBase(int32_t id, std::string name, int32_t kind, uint8_t user, uint8_t info);
    AttributesContainerBase(const AttributesContainerBase&) = delete;
    AttributesContainerBase& operator=(const AttributesContainerBase&) = delete;

    // Number of all values.
    virtual int32_t size() const = 0;
    // How many value lists a column shows side by side for it.
    virtual int32_t listCount() const { return 1; }
    virtual int32_t levelCount() const { return 1; }
    // The list count a column starts with.
    virtual int32_t defaultListCount() const { return listCount(); }
    // Shown values := all values, in delivery order.
    virtual void showAllValues() = 0;
    // The set definition it was made from; none in the base and for trees.
    virtual const QV::DB::AttributeSetDefinition* definition() const { return nullptr; }
    // The tree definition of a tree; none for every other container.
    virtual const QV::DB::AttributeTreeDefinition* treeDefinition() const { return nullptr; }

    // The registry's id (0: none; 50 the "Info" set).
    int32_t id() const { return id_; }
    // The identity alone, as the registry's maps and the layouts key it.
    AttributesContainerIdentifier identity() const { return *this; }
    Broadcast& broadcaster() { return broadcaster_; }

private:
    Broadcast broadcaster_;
    int32_t id_;
};

class DefaultAttributeSetContainer : public AttributesContainerBase {
public:
    // A fresh definition (select mode single, editable, unsorted).
    DefaultAttributeSetContainer(int32_t id, std::string name, int32_t kind, uint8_t user, uint8_t info)
        : AttributesContainerBase(id, std::move(name), kind, user, info)
    {
    }

    const QV::DB::AttributeSetDefinition* definition() const override { return &definition_; }
    void setDefinition(const QV::DB::AttributeSetDefinition& definition) { definition_ = definition; }

protected:
    QV::DB::AttributeSetDefinition definition_;
};

class PropertyVariantContainer;
class AttributesTreeSubAttributesContainer;

namespace detail {
inline void sortShown(std::vector<QV::DB::Attribute>& values)
{
    std::sort(values.begin(), values.end(), [](const QV::DB::Attribute& a, const QV::DB::Attribute& b) {
        return attributeTextBefore(a.text, b.text);
    });
}
inline void sortShown(std::vector<QV::DB::Property>& values)
{
    std::sort(values.begin(), values.end(),
              [](const QV::DB::Property& a, const QV::DB::Property& b) { return a.entry < b.entry; });
}
// Containers of containers keep their order.
template <class T>
void sortShown(std::vector<T*>&)
{
}
} // namespace detail

// Base is DefaultAttributeSetContainer or AttributesContainerBase.
template <class Base, class Value>
class AttributesContainer : public Base {
public:
    using ValueType = Value;

    AttributesContainer(int32_t id, std::string name, int32_t kind, uint8_t user, bool sort, uint8_t info)
        : Base(id, std::move(name), kind, user, info), sort_(sort)
    {
    }

    int32_t size() const override { return static_cast<int32_t>(all_.size()); }
    void showAllValues() override { shown_ = all_; }
    // All values := the vector; shown values := all values, sorted when the
    // sort flag is set.
    virtual void setValues(std::vector<Value> values)
    {
        all_ = std::move(values);
        shown_ = all_;
        if (sort_)
            detail::sortShown(shown_);
    }
    // The same from the texts the content database returns.
    void setValuesFromList(const std::vector<std::string>& texts)
        requires std::is_same_v<Value, QV::DB::Attribute>
    {
        std::vector<QV::DB::Attribute> values;
        values.reserve(texts.size());
        for (const std::string& text : texts)
            values.push_back({text});
        setValues(std::move(values));
    }

    // The lists show nothing until the values are set or shown again.
    void clearShownValues() { shown_.clear(); }

    const std::vector<Value>& allValues() const { return all_; }
    const std::vector<Value>& shownValues() const { return shown_; }
    bool sortFlag() const { return sort_; }

protected:
    std::vector<Value> all_;
    std::vector<Value> shown_;
    bool sort_;
};

template <class Value>
class StandardAttributesContainer : public AttributesContainer<DefaultAttributeSetContainer, Value> {
public:
    using AttributesContainer<DefaultAttributeSetContainer, Value>::AttributesContainer;

    // The "Info" set shows each of its property containers in a list of
    // its own.
    int32_t listCount() const override
    {
        if constexpr (std::is_same_v<Value, PropertyVariantContainer*>)
            return this->size();
        else
            return 1;
    }
};

using AttributeSetContainer = StandardAttributesContainer<QV::DB::Attribute>;
using InfoSetContainer = StandardAttributesContainer<PropertyVariantContainer*>;

// The values (entries) of one property key.
class PropertyVariantContainer : public StandardAttributesContainer<QV::DB::Property> {
public:
    // Kind 'prpv', user flag 0.
    PropertyVariantContainer(int32_t id, std::string name, bool sort, uint8_t info);

    // Resolves the definition's property (a plain key, or a category path
    // that starts with a full stop) and takes that key's value ids as its
    // values.
    void loadValues();
    // The ids, ascending, as all and shown values (no further sort).
    void setValueSet(const std::set<int32_t>& ids);
    // The resolved key; -1 until loadValues.
    int32_t keyId() const { return keyId_; }

private:
    int32_t keyId_ = -1;
};

class AttributesTreesContainer;

// One level of a tree (depth 0 the first, 1 the second); its tree owns it.
class AttributesTreeSubAttributesContainer
    : public AttributesContainer<DefaultAttributeSetContainer, QV::DB::Attribute> {
public:
    // Empty name, kind 'tset', flags 0, unsorted, a fresh definition.
    AttributesTreeSubAttributesContainer(int32_t id, AttributesTreesContainer* tree, int32_t depth);

    // The tree's operation.
    void updateSecondLevel(const std::vector<std::string>& firstLevelValues, bool emptyWithoutChoice);

    AttributesTreesContainer* parentTree() const { return tree_; }
    int32_t depth() const { return depth_; }

private:
    AttributesTreesContainer* tree_;
    int32_t depth_;
};

class AttributesTreesContainer
    : public AttributesContainer<AttributesContainerBase, AttributesTreeSubAttributesContainer*> {
public:
    // Kind 'tree', flags 0, no levels, an empty tree definition.
    AttributesTreesContainer(int32_t id, std::string name);
    ~AttributesTreesContainer() override;

    int32_t listCount() const override { return 2; }
    int32_t levelCount() const override { return 2; }
    const QV::DB::AttributeTreeDefinition* treeDefinition() const override { return &definition_; }
    void setTreeDefinition(const QV::DB::AttributeTreeDefinition& definition) { definition_ = definition; }

    // Makes both levels with the given ids (fresh definitions, single
    // select, not editable): the first with the definition's first-level
    // values, then the second with those of no first-level choice.
    void buildLevels(int32_t firstId, int32_t secondId);
    // The second level's values := the second-level values that go with
    // the given first-level values (none: those of no choice, which are
    // empty with emptyWithoutChoice, else those of every first-level value);
    // then its listeners are told.
    void updateSecondLevel(const std::vector<std::string>& firstLevelValues, bool emptyWithoutChoice);

private:
    std::vector<std::unique_ptr<AttributesTreeSubAttributesContainer>> ownedLevels_;
    QV::DB::AttributeTreeDefinition definition_;
};

// The name a column header and a menu show for the container: the name
// of its set or tree definition, else its own name; empty for none.
std::string containerDisplayName(const AttributesContainerBase* container);

} // namespace BRWS
