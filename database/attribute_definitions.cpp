/*
 * Reads attribute set and tree definitions from XML files into one process-wide table, stores the
 * sets' values in the database, and answers which sets, trees and values apply to a context.
 * startDefinitions records the folders, registers the file types and opens the database, which
 * loadAttributeDefinitions relies on; closeDefinitions empties the table again. The table holds a
 * set's name, flags and scopes while its values live in the database under the same key, so
 * queries pick keys here and fetch values there. Edits to user sets change the shared state first
 * and then rewrite the user's definition file.
 */
#include "database/attribute_definitions.h"

#include "database/database.h"
#include "database/sound_database.h"

#include "varave/gp/critical_section.h"
#include "varave/qvxml/qvxml.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace QV::DB {

namespace {

using XML::XmlNode;

// A derive-from attribute that names one of these binds the set to that property; with another
// text the set is marked as derived.
const std::vector<std::string> kPropertyNames = { "Name", "URL", "Vendor", "Author", "Bank", "Color",
    "Date Modified", "Rating", "Comment", "Inputs", "Outputs", "Use Count", "Flag", "Components", "Attributised" };

// Opaque colours as 0xAARRGGBB: Orange, 0xFFF49309, is alpha FF, red F4, green 93 and blue 09.
const std::map<std::string, uint32_t> kColours = {
    { "White", 0xFFFFFFFF },
    { "Grey", 0xFFC0BDB2 },
    { "Turquois", 0xFF3CD4A5 },
    { "Blue", 0xFF60AFF9 },
    { "Purple", 0xFFBE93FD },
    { "Pink", 0xFFFB58A4 },
    { "Red", 0xFFFC311C },
    { "Orange", 0xFFF49309 },
    { "Yellow", 0xFFE4DE2D },
    { "Green", 0xFF96D92F },
};

// The kinds of item the browser tells apart; the last six are the file kinds
// of the groove product.
const std::vector<std::string> kItemTypeTexts = { "Sound", ".MID", "Performance", "Component", "TypeSample",
    "GrooveKit", "GroovePattern", "GrooveSong", "GrooveLoop", "GrooveStyle", "GrooveSet" };
// Reserved on top of the item kinds. isReservedTypeText refers to both lists, whereas
// addUserSetValue turns away only the item kinds.
const std::vector<std::string> kFurtherReservedTexts = { "VST", "AudioUnit", "Internal", "Invalid File" };

// Both ends are accepted. saveUserDefinitions writes the highest version, so raising or lowering
// the range must keep that number readable.
constexpr int32_t kLowestVersion = 101;
constexpr int32_t kHighestVersion = 110;
constexpr const char* kRootName = "vesk2-attribute-definition";

// Everything the start and the definition files fill in, kept in one struct so that
// closeDefinitions can reset it with a single assignment.
struct Tables {
    bool started = false;
    std::string productName;
    std::string databaseLocation;
    GP::FileName factoryFolder;
    GP::FileName userFolder;
    std::string warning;
    DatabaseFileTypes types;
    GP::FileTypeBatchToken typeBatch;
    bool typesRegistered = false;
    std::vector<std::string> propertyNames;
    std::map<std::string, uint32_t> colours;

    // Keyed by set key, not by display name. The ordered map gives the key order of the queries,
    // and pointers to its entries stay valid while other keys are added.
    std::map<std::string, AttributeSetDefinition> definitions;
    std::set<std::string> topLevel;
    // Leaves out hidden sets, while scopesBySet includes them. A hidden set is thus not offered
    // for its scope but can still be asked for its scopes.
    std::map<std::string, std::set<std::string>> setsByScope;
    std::map<std::string, std::set<std::string>> scopesBySet;
    std::set<std::string> userSets;
    std::vector<AttributeTreeDefinition> trees;
    // Scopes open at the current point of the file being read. Only the innermost counts: a set
    // with apply-to "B" inside sets with apply-to "A" is filed under "B" alone.
    std::vector<std::string> scopeStack;
};

// Built at the first call, so it does not depend on the order in which other static objects are
// set up. Access to the table itself takes no lock here.
Tables& tables()
{
    static Tables t;
    return t;
}

bool contains(const std::vector<std::string>& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

// A present flag attribute is true only for the exact texts "true" and "yes".
void readFlag(const XmlNode& element, const char* name, bool& flag)
{
    // An absent attribute leaves the caller's value alone, which keeps the definition's default.
    std::string text;
    if (XML::xmlGetAttribute(element, name, text))
        flag = text == "true" || text == "yes";
}

// Exact lower-case words only. A missing or unknown word leaves the caller's value, so the
// defaults of the definition stand.
void readModes(const XmlNode& element, int32_t& selection, int32_t& query)
{
    const std::string q = XML::xmlAttributeValue(element, "query");
    if (q == "and")
        query = kQueryAnd;
    else if (q == "or")
        query = kQueryOr;
    const std::string s = XML::xmlAttributeValue(element, "select");
    if (s == "exclusive")
        selection = kSelectExclusive;
    else if (s == "single")
        selection = kSelectSingle;
    else if (s == "multi")
        selection = kSelectMulti;
}

// Pushes a non-empty scope for the life of the guard.
class ScopeGuard {
public:
    // Remembers whether it pushed, because an empty apply-to must not pop the scope of an
    // enclosing element. The destructor also covers the early returns of the readers.
    ScopeGuard(Tables& t, const std::string& scope) : t_(t), pushed_(!scope.empty())
    {
        if (pushed_)
            t_.scopeStack.push_back(scope);
    }
    ~ScopeGuard()
    {
        if (pushed_)
            t_.scopeStack.pop_back();
    }
    // A copy would pop the same scope a second time.
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    Tables& t_;
    bool pushed_;
};

// Reads one set element into the tables and, when it lists values itself, into the database.
void readSet(Tables& t, const XmlNode& element, bool isUser)
{
    // Pushed before the rest is read, so that the set's own apply-to takes precedence over that of
    // the surrounding sets element when it is filed below.
    const std::string applyTo = XML::xmlAttributeValue(element, "apply-to");
    ScopeGuard scope(t, applyTo);

    AttributeSetDefinition def;
    std::string name = XML::xmlAttributeValue(element, "name");
    std::string deriveFrom;
    const bool hasDeriveFrom = XML::xmlGetAttribute(element, "derive-from", deriveFrom);
    if (hasDeriveFrom) {
        // A derive-from of "Rating" gives the property "Rating" as source, "Components" has a
        // source kind of its own, and a text outside the property list marks the set as derived.
        if (contains(t.propertyNames, deriveFrom)) {
            def.property = deriveFrom;
            def.source = deriveFrom == "Components" ? kSourceComponents : kSourceProperty;
        } else {
            def.derived = true;
        }
    }
    std::string property;
    // Read after derive-from, so an explicit property replaces the one found there.
    if (XML::xmlGetAttribute(element, "property", property)) {
        def.property = property;
        def.source = kSourceProperty;
    }
    // derive-from wins over name, and name over apply-to. A set named "Stars" that derives from
    // "Rating" is stored under "Rating" and shown as "Stars"; one with only apply-to "Effect" gets
    // "Effect" as both.
    std::string key = !deriveFrom.empty() ? deriveFrom : !name.empty() ? name : applyTo;
    if (key.empty())
        return;
    def.key = key;
    def.name = name.empty() ? key : name;
    bool hidden = false;
    readFlag(element, "hide", hidden);
    readFlag(element, "allow-edit", def.allowEdit);
    readFlag(element, "sort", def.sort);
    readModes(element, def.selection, def.query);

    XmlNode child = element;
    // A set with derive-from never writes values, even if it has children. Without child elements
    // the database is left untouched, so values already stored under the key remain.
    if (!hasDeriveFrom && XML::xmlFirstChildElement(child)) {
        Database& db = Database::instance();
        const int32_t set = db.addSet(key);
        std::vector<std::string> values;
        do {
            // continue in a do-while loop goes to the condition, so a skipped child still moves on
            // to its next sibling.
            if (!XML::xmlNodeIsNamed(child, "attribute"))
                continue;
            const std::string value = XML::xmlAttributeValue(child, "name");
            if (value.empty())
                continue;
            std::string platform;
            // The factory files are the same on every system and name the
            // platform they were written for.
            if (XML::xmlGetAttribute(child, "platform", platform) && platform != "Windows")
                continue;
            values.push_back(value);
        } while (XML::xmlNextSiblingElement(child));
        // Replaces the whole list instead of adding to it: when two files define the same key with
        // values, the values read last stay.
        db.replaceSetMembers(set, values);
    }

    // A set is filed either under the innermost scope or as top-level, never both in one reading.
    // hide has an effect only inside a scope.
    if (!t.scopeStack.empty()) {
        const std::string& current = t.scopeStack.back();
        if (!hidden)
            t.setsByScope[current].insert(key);
        t.scopesBySet[key].insert(current);
    } else {
        t.topLevel.insert(key);
    }
    if (isUser)
        def.user = true;
    // emplace keeps an existing entry, so the first definition of a key decides its name, flags
    // and modes, unlike the values, where the last one read wins. The order in which files are
    // loaded therefore matters.
    t.definitions.emplace(key, def);
    if (isUser)
        t.userSets.insert(key);
}

// The apply-to of the group holds for each set in it that has none of its own; children with other
// names are skipped.
void readSets(Tables& t, const XmlNode& element, bool isUser)
{
    ScopeGuard scope(t, XML::xmlAttributeValue(element, "apply-to"));
    XmlNode child = element;
    if (!XML::xmlFirstChildElement(child))
        return;
    do {
        if (XML::xmlNodeIsNamed(child, "set"))
            readSet(t, child, isUser);
    } while (XML::xmlNextSiblingElement(child));
}

// Stores a tree only when it has a name and its pairs are well formed: a pair without children, or
// with a child other than first or second, drops the whole tree. A tree without pairs is kept.
void readTree(Tables& t, const XmlNode& element)
{
    AttributeTreeDefinition tree;
    tree.name = XML::xmlAttributeValue(element, "name");
    if (tree.name.empty())
        return;
    readFlag(element, "allow-edit", tree.allowEdit);
    XmlNode pair = element;
    if (XML::xmlFirstChildElement(pair, "pair")) {
        do {
            // All pairs write to the same fields, so the scope is that of the last pair, and so
            // are first and second where that pair gives them.
            tree.scope = XML::xmlAttributeValue(pair, "apply-to");
            XmlNode part = pair;
            if (!XML::xmlFirstChildElement(part))
                return;
            do {
                if (XML::xmlNodeIsNamed(part, "first"))
                    tree.first = XML::xmlAttributeValue(part, "name");
                else if (XML::xmlNodeIsNamed(part, "second"))
                    tree.second = XML::xmlAttributeValue(part, "name");
                else
                    return;
            } while (XML::xmlNextSiblingElement(part));
        } while (XML::xmlNextSiblingElement(pair, "pair"));
    }
    t.trees.push_back(tree);
}

// Looks the set up without creating it; an unknown key gives an empty list, just like a set
// without values.
std::vector<std::string> setValues(const std::string& key)
{
    Database& db = Database::instance();
    const int32_t set = db.findSet(key);
    return set >= 0 ? db.setMembers(set) : std::vector<std::string>();
}

// The definitions of the sets that apply to the context, in key order: the
// top-level sets, those of the mode's scope and, for "Sound", those of each
// kind's scope. False when no key applies at all.
bool applicableDefinitions(const AttributeContext& context, bool onlyEditable,
                           std::vector<const AttributeSetDefinition*>& out)
{
    const Tables& t = tables();
    // A copy, since the scopes' keys are merged into it. The set also removes duplicates: a key
    // that is top-level and in a scope comes out once.
    std::set<std::string> keys = t.topLevel;
    const auto addScope = [&](const std::string& scope) {
        const auto found = t.setsByScope.find(scope);
        if (found != t.setsByScope.end())
            keys.insert(found->second.begin(), found->second.end());
    };
    addScope(context.mode);
    if (context.mode == "Sound")
        for (const std::string& kind : context.kinds)
            addScope(kind);
    if (keys.empty())
        return false;
    // The pointers refer to entries of the shared table and must not outlive a change that erases
    // them. With onlyEditable the result can be true and still add nothing.
    for (const std::string& key : keys) {
        const auto found = t.definitions.find(key);
        if (found != t.definitions.end() && (!onlyEditable || found->second.allowEdit))
            out.push_back(&found->second);
    }
    return true;
}

// The definition of a set made at run time: key and name are the same text, and everything else
// keeps its default.
AttributeSetDefinition userDefinition(const std::string& key)
{
    AttributeSetDefinition def;
    def.name = key;
    def.key = key;
    def.user = true;
    return def;
}

bool isUserSet(const std::string& key)
{
    return tables().userSets.count(key) != 0;
}

GP::FileName fileIn(const GP::FileName& folder, const char* leaf)
{
    return GP::FileName((std::filesystem::path(folder.fullPath()) / leaf).string());
}

// Registers the types as one batch, whose token closeDefinitions needs to take them back. Without
// a valid token no type ids are set, and the next start tries again.
bool registerFileTypes(Tables& t)
{
    GP::registerPredefinedFileTypes();
    t.typeBatch = GP::beginFileTypeRegistration();
    if (!t.typeBatch.isValid())
        return false;
    t.types.definitions
        = GP::registerFileType("QV Attribute Definitions File", "QV Attribute Definitions Files", "vad");
    t.types.dump = GP::registerFileType("QV Database Dump File", "QV Database Dump Files", "vdb");
    t.types.cache = GP::registerFileType("QV Database Cache File", "QV Database Cache Files", "cache");
    t.types.soundPack = GP::registerFileType("VeskSound Pack", "VeskSound Packs", "vsp");
    GP::endFileTypeRegistration(t.typeBatch);
    return true;
}

} // namespace

bool AttributeContext::hasKind(const std::string& kind) const
{
    return contains(kinds, kind);
}

// Can be called again without closing: the file types are then not registered twice, and the
// definitions already read stay in the table.
DefinitionsStart startDefinitions(const std::string& productName, const std::string& databaseLocation,
                                  const std::string& factoryFolder, const std::string& userFolder, bool checkName,
                                  bool readOnly)
{
    Tables& t = tables();
    t.started = true;
    t.productName = productName;
    t.databaseLocation = databaseLocation;
    t.factoryFolder.setPath(factoryFolder);
    t.userFolder.setPath(userFolder);
    if (!t.typesRegistered)
        t.typesRegistered = registerFileTypes(t);
    t.propertyNames = kPropertyNames;
    t.colours = kColours;

    DefinitionsStart result;
    std::error_code error;
    // Asked before the database is opened, so that the answer describes the location as it was
    // found. A failing check counts as not existing and thus as new.
    result.databaseIsNew = !std::filesystem::exists(databaseLocation, error);
    openSoundDatabase(productName, databaseLocation, checkName, readOnly);
    t.warning = databaseWarningText();
    result.hasWarning = !t.warning.empty();
    return result;
}

void closeDefinitions()
{
    Tables& t = tables();
    if (!t.started)
        return;
    closeSoundDatabase();
    // Has to come before the reset, which discards the batch token.
    if (t.typesRegistered)
        GP::unregisterFileTypes(t.typeBatch);
    // Also empties what the accessors returned by reference, so callers must not keep pointers to
    // entries across this call.
    t = Tables();
}

// The order is part of the result: the default file first, so its definitions win for shared keys,
// then the other factory files, the user's file and the debug file. The results of the single
// reads are ignored, so an unreadable file does not stop the rest.
void loadAttributeDefinitions()
{
    const Tables& t = tables();
    const GP::FileName factory = t.factoryFolder;
    const GP::FileName user = t.userFolder;

    readAttributeDefinitionFile(fileIn(factory, kDefaultDefinitionsFile), false);
    std::vector<std::string> others;
    std::error_code error;
    for (std::filesystem::directory_iterator it(factory.fullPath(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string leaf = it->path().filename().string();
        if (leaf.empty() || leaf[0] == '.' || leaf == kDefaultDefinitionsFile || !it->is_regular_file(error))
            continue;
        GP::FileName name(it->path().string());
        // The second condition matters when the types were not registered: an unknown extension
        // could then compare equal to the unset id.
        if (GP::findFileTypeByExtension(name.extensionWithoutDot()) == t.types.definitions && t.types.definitions)
            others.push_back(it->path().string());
    }
    // Directory order is not defined; sorting makes the outcome for keys found in several files
    // the same on each run.
    std::sort(others.begin(), others.end());
    for (const std::string& path : others)
        readAttributeDefinitionFile(GP::FileName(path), false);

    const GP::FileName userFile = fileIn(user, kUserDefinitionsFile);
    if (std::filesystem::exists(userFile.fullPath(), error))
        readAttributeDefinitionFile(userFile, true);
    const GP::FileName debugFile = fileIn(user, kDebugDefinitionsFile);
    if (std::filesystem::exists(debugFile.fullPath(), error))
        readAttributeDefinitionFile(debugFile, false);
}

// False when the file cannot be loaded, has another root name or a version outside 101 to 110;
// nothing has been changed by then. A valid file without an attributes element is a success.
bool readAttributeDefinitionFile(const GP::FileName& file, bool isUser)
{
    XML::XmlDocument document;
    if (!XML::loadXmlDocumentFromFile(document, file))
        return false;
    XmlNode root;
    if (!XML::xmlDocumentElement(document, root) || !XML::xmlNodeIsNamed(root, kRootName))
        return false;
    const int32_t version = XML::xmlTextToInt(XML::xmlAttributeValue(root, "version"));
    if (version < kLowestVersion || version > kHighestVersion)
        return false;

    Tables& t = tables();
    // Each file starts outside any scope.
    t.scopeStack.clear();
    XmlNode attributes = root;
    if (!XML::xmlFirstChildElement(attributes, "attributes"))
        return true;
    do {
        XmlNode child = attributes;
        if (!XML::xmlFirstChildElement(child))
            continue;
        do {
            if (XML::xmlNodeIsNamed(child, "sets"))
                readSets(t, child, isUser);
            else if (XML::xmlNodeIsNamed(child, "set"))
                readSet(t, child, isUser);
            else if (XML::xmlNodeIsNamed(child, "tree"))
                readTree(t, child);
        } while (XML::xmlNextSiblingElement(child));
    } while (XML::xmlNextSiblingElement(attributes, "attributes"));
    return true;
}

// Refuses an empty key and one that is already defined. The set starts without values and gets its
// database entry only when addUserSetValue stores the first one.
bool createUserSet(const std::string& key)
{
    Tables& t = tables();
    if (key.empty() || t.definitions.count(key) != 0 || isUserSet(key))
        return false;
    t.definitions.emplace(key, userDefinition(key));
    t.topLevel.insert(key);
    t.userSets.insert(key);
    // The result is not passed on: true means that the set exists in the table, not that the file
    // was written. The other edit functions do the same.
    saveUserDefinitions();
    return true;
}

// Only user sets take values here. Empty texts, item kind names such as "Sound" and values already
// in the set are refused.
bool addUserSetValue(const std::string& key, const std::string& value)
{
    if (value.empty() || isItemTypeText(value) || !isUserSet(key))
        return false;
    Database& db = Database::instance();
    {
        // Held from the lookup to the change, so that the duplicate check and the insertion are
        // one step for others who take this lock. The block ends before the file is written.
        GP::ScopedCriticalSection hold(databaseLock());
        const int32_t set = db.addSet(key);
        if (set < 0)
            return false;
        if (contains(db.setMembers(set), value))
            return false;
        db.addSetMember(set, value);
    }
    saveUserDefinitions();
    return true;
}

bool removeUserSetValue(const std::string& key, const std::string& value)
{
    if (!isUserSet(key))
        return false;
    Database& db = Database::instance();
    {
        GP::ScopedCriticalSection hold(databaseLock());
        const int32_t set = db.findSet(key);
        if (set < 0)
            return false;
        // Works on a copy and stores the shortened list as a whole. An unknown value returns
        // before anything is replaced.
        std::vector<std::string> members = db.setMembers(set);
        const auto found = std::find(members.begin(), members.end(), value);
        if (found == members.end())
            return false;
        members.erase(found);
        db.replaceSetMembers(set, members);
    }
    saveUserDefinitions();
    return true;
}

// Fails when the new key is empty, is a user set or exists in the database, which includes
// renaming a set to itself. The old set needs a database entry as well, so one that has never been
// given a value is refused.
bool renameUserSet(const std::string& oldKey, const std::string& newKey)
{
    Tables& t = tables();
    Database& db = Database::instance();
    {
        GP::ScopedCriticalSection hold(databaseLock());
        if (newKey.empty() || isUserSet(newKey) || db.findSet(newKey) >= 0 || !isUserSet(oldKey))
            return false;
        const int32_t set = db.findSet(oldKey);
        if (set < 0)
            return false;
        // All checks are done by now. The three tables and the database change under one lock, and
        // renaming the database set in place keeps its values.
        t.userSets.erase(oldKey);
        t.definitions.erase(oldKey);
        t.topLevel.erase(oldKey);
        t.definitions.emplace(newKey, userDefinition(newKey));
        t.topLevel.insert(newKey);
        t.userSets.insert(newKey);
        db.renameSet(set, newKey);
    }
    saveUserDefinitions();
    return true;
}

// Rewrites the whole file from the user sets and their current values, in the nesting that
// readAttributeDefinitionFile expects. Just names and values are written; flags and modes are not.
bool saveUserDefinitions()
{
    const Tables& t = tables();
    XML::XmlDocument document;
    XML::createXmlDocument(document, kRootName);
    XmlNode root;
    XML::xmlDocumentElement(document, root);
    XML::setXmlAttribute(root, "version", std::to_string(kHighestVersion));
    XmlNode sets = root;
    XML::addXmlTextElement(sets, "attributes");
    XML::addXmlTextElement(sets, "sets");
    for (const std::string& key : t.userSets) {
        // A fresh copy of the parent node for each set, so that adding children does not move the
        // position where the next set goes.
        XmlNode set = sets;
        XML::addXmlTextElement(set, "set");
        XML::setXmlAttribute(set, "name", key);
        for (const std::string& value : setValues(key)) {
            XmlNode attribute = set;
            XML::addXmlTextElement(attribute, "attribute");
            XML::setXmlAttribute(attribute, "name", value);
        }
    }
    GP::FileName file = fileIn(t.userFolder, kUserDefinitionsFile);
    file.setFileType(t.types.definitions);
    return XML::saveXmlDocumentToFile(document, file);
}

// Replaces the contents of out, unlike the collecting functions below, which add to theirs. Trees
// that do not fit the context are left out.
void buildAttributeTrees(const AttributeContext& context, bool onlyEditable,
                         std::vector<AttributeTreeDefinition>& out)
{
    out.clear();
    for (const AttributeTreeDefinition& tree : tables().trees) {
        if (onlyEditable && !tree.allowEdit)
            continue;
        AttributeTreeDefinition copy = tree;
        // A new list per result, so filling it does not touch the stored tree. The reference stays
        // good when copy is moved into out, because the list itself does not move.
        copy.values = std::make_shared<std::vector<std::string>>();
        std::vector<std::string>& values = *copy.values;
        // Trees other than "Type" take the values of their first set and need the context to have
        // their scope as a kind, if they name one.
        if (copy.name != "Type") {
            if (!copy.scope.empty() && !context.hasKind(copy.scope))
                continue;
            values = setValues(copy.first);
        } else if (context.mode != "Sound") {
            if (context.mode != ".MID")
                continue;
            copy.first = copy.second = ".MID";
            values = setValues(".MID");
        } else {
            // The type tree is built from the context's kinds alone.
            copy.first.clear();
            copy.second.clear();
            if (context.hasKind("Instrument")) {
                copy.first = copy.second = "Instrument";
                values = setValues("Instrument");
            }
            // Kinds add up in this order. With Effect and MIDI, first is "Effect", second is
            // "EffectMIDI", and the values are those of Effect followed by those of MIDI. With
            // Instrument and Effect, second is "InstrumentEffect".
            for (const char* kind : { "Effect", "MIDI" }) {
                if (!context.hasKind(kind))
                    continue;
                if (copy.first.empty())
                    copy.first = kind;
                copy.second += kind;
                const std::vector<std::string> more = setValues(kind);
                values.insert(values.end(), more.begin(), more.end());
            }
            // Also reached when the kinds are known but their sets hold no values; the names
            // collected so far are then overwritten.
            if (values.empty()) {
                copy.first = copy.second = "Instrument";
                values = setValues("Instrument");
            }
        }
        out.push_back(std::move(copy));
    }
}

// Compares by display name, so two keys shown under the same name are listed once. Entries already
// in out count too.
bool collectSetsForContext(const AttributeContext& context, bool onlyEditable, std::vector<std::string>& out)
{
    std::vector<const AttributeSetDefinition*> found;
    if (!applicableDefinitions(context, onlyEditable, found))
        return false;
    for (const AttributeSetDefinition* def : found)
        if (!contains(out, def->name))
            out.push_back(def->name);
    return true;
}

// Compares by key instead, so sets that share a display name each keep an entry. The definitions
// are copied and stay usable after the table changes.
bool collectSetsForContext(const AttributeContext& context, bool onlyEditable,
                           std::vector<AttributeSetDefinition>& out)
{
    std::vector<const AttributeSetDefinition*> found;
    if (!applicableDefinitions(context, onlyEditable, found))
        return false;
    for (const AttributeSetDefinition* def : found) {
        const bool listed = std::any_of(out.begin(), out.end(),
                                        [&](const AttributeSetDefinition& other) { return other.key == def->key; });
        if (!listed)
            out.push_back(*def);
    }
    return true;
}

// Appends the values of each named set, without removing duplicates. With no names it uses the
// context's set names, unless emptyWithoutNames asks for nothing.
void expandSetNames(const AttributeContext& context, const std::vector<std::string>& names,
                    std::vector<std::string>& out, bool emptyWithoutNames)
{
    if (names.empty() && emptyWithoutNames)
        return;
    const Tables& t = tables();
    for (const std::string& name : names.empty() ? context.setNames : names) {
        const auto scope = t.setsByScope.find(name);
        // A name that is a scope stands for the alphabetically first set in it: a scope holding
        // "Bank" and "Type" gives the values of "Bank". Other names are taken as set keys.
        const std::string& key
            = scope != t.setsByScope.end() && !scope->second.empty() ? *scope->second.begin() : name;
        const std::vector<std::string> values = setValues(key);
        out.insert(out.end(), values.begin(), values.end());
    }
}

bool isItemTypeText(const std::string& text)
{
    return contains(kItemTypeTexts, text);
}

bool isReservedTypeText(const std::string& text)
{
    return isItemTypeText(text) || contains(kFurtherReservedTexts, text);
}

// A reference to the live table, which later reads and edits change. The list-building functions
// below return copies instead.
const std::map<std::string, AttributeSetDefinition>& setDefinitions()
{
    return tables().definitions;
}

const std::vector<AttributeTreeDefinition>& attributeTrees()
{
    return tables().trees;
}

std::vector<std::string> topLevelSets()
{
    const std::set<std::string>& keys = tables().topLevel;
    return { keys.begin(), keys.end() };
}

std::vector<std::string> setsOfScope(const std::string& scope)
{
    // find instead of the index operator, which would add an empty entry for an unknown scope.
    const auto found = tables().setsByScope.find(scope);
    if (found == tables().setsByScope.end())
        return {};
    return { found->second.begin(), found->second.end() };
}

std::vector<std::string> scopesOfSet(const std::string& key)
{
    const auto found = tables().scopesBySet.find(key);
    if (found == tables().scopesBySet.end())
        return {};
    return { found->second.begin(), found->second.end() };
}

std::vector<std::string> userSets()
{
    return { tables().userSets.begin(), tables().userSets.end() };
}

const std::vector<std::string>& propertyNames()
{
    return tables().propertyNames;
}

const std::map<std::string, uint32_t>& colourTable()
{
    return tables().colours;
}

const std::string& databaseWarning()
{
    return tables().warning;
}

const DatabaseFileTypes& databaseFileTypes()
{
    return tables().types;
}

const std::string& definitionsProductName()
{
    return tables().productName;
}

const GP::FileName& factoryDefinitionFolder()
{
    return tables().factoryFolder;
}

const GP::FileName& userDefinitionFolder()
{
    return tables().userFolder;
}

} // namespace QV::DB
