#pragma once
// The attribute definitions of the content database: which attribute sets
// exist, how the browser offers their values, and how two sets pair up into
// an attribute tree. They are read from ".vad" XML files (the factory ones,
// then the user's "User.vad", then "Debug.vad"); the user's own sets are
// written back to "User.vad" after every change.
//
// The tables are process-wide, like the one database: filled by
// startDefinitions and loadAttributeDefinitions at database start, changed
// only by the user-set operations, emptied by closeDefinitions. The values
// of a set are not kept here: they are the members of the store set titled
// with the set's key (Database::setMembers).
//
// Threads: the tables have no lock of their own. They are written at start
// (on the "bg jobs" thread or the starting thread) and by the user-set
// operations on the GUI thread, and read on the GUI thread. Each store
// access takes the store's lock for its own duration.

#include "varave/gp/file_name.h"
#include "varave/gp/file_type.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV::DB {

// Selection modes of a set or tree.
enum AttributeSelection : int32_t { kSelectExclusive = 0, kSelectSingle = 1, kSelectMulti = 2 };
// How the chosen values combine in a query.
enum AttributeQueryMode : int32_t { kQueryOr = 0, kQueryAnd = 1 };
// Where a set's values come from.
enum AttributeSource : int32_t { kSourceOwnValues = 0, kSourceProperty = 1, kSourceComponents = 2 };

// One attribute-set definition (field order as the browser reads it).
struct AttributeSetDefinition {
    std::string name;                   // display name; the key when none is given
    int32_t selection = kSelectSingle;  // AttributeSelection
    int32_t query = kQueryOr;           // AttributeQueryMode
    bool derived = false;               // "derive-from" named a set, not a property
    bool allowEdit = true;
    bool sort = false;
    std::string key;
    std::string property;               // the property the set stands for, or empty
    int32_t source = kSourceOwnValues;  // AttributeSource
    bool user = false;                  // declared in "User.vad" or made by the user

    bool operator==(const AttributeSetDefinition&) const = default;
};

// One attribute tree: the values of set `first`, paired with set `second`.
struct AttributeTreeDefinition {
    std::string name;
    int32_t selection = kSelectSingle;
    int32_t query = kQueryOr;
    bool derived = false;
    bool allowEdit = true;
    bool sort = false;
    std::string first;
    std::string second;
    std::string scope; // the pair's "apply-to"
    // The values of `first`; empty until the tree is instantiated for a
    // browser context. Shared between copies.
    std::shared_ptr<std::vector<std::string>> values = std::make_shared<std::vector<std::string>>();
};

// The browser context the sets and trees are chosen for.
struct AttributeContext {
    std::string mode;                  // "Sound", ".MID", ...
    std::vector<std::string> kinds;    // drawn from "Instrument", "Effect", "MIDI"
    std::vector<std::string> setNames; // the context's own list of set names
    bool hasKind(const std::string& kind) const;
};

// What startDefinitions found.
struct DefinitionsStart {
    bool databaseIsNew = false; // the database location did not exist yet
    bool hasWarning = false;    // the store left a warning text
};

// The four file types of the database, registered by startDefinitions.
struct DatabaseFileTypes {
    GP::FileTypeHandle definitions; // ".vad"
    GP::FileTypeHandle dump;        // ".vdb"
    GP::FileTypeHandle cache;       // ".cache"
    GP::FileTypeHandle soundPack;   // ".vsp"
};

inline constexpr const char* kUserDefinitionsFile = "User.vad";
inline constexpr const char* kDebugDefinitionsFile = "Debug.vad";
inline constexpr const char* kDefaultDefinitionsFile = "Default.vad";

// Keeps the start parameters, registers the four file types, fills the
// property names and the colour table, and opens the store
// (openSoundDatabase). Paths are native; the folders are folder paths.
DefinitionsStart startDefinitions(const std::string& productName, const std::string& databaseLocation,
                                  const std::string& factoryFolder, const std::string& userFolder, bool checkName,
                                  bool readOnly);
// Closes the store, takes the four file types back and empties every table.
// Nothing when not started.
void closeDefinitions();

// Reads "Default.vad" and then every other ".vad" of the factory folder (in
// name order), then "User.vad" (as the user's) and "Debug.vad" from the user
// folder. Missing files are passed over.
void loadAttributeDefinitions();
// Reads one file; true when its root and version (101..110) were accepted.
bool readAttributeDefinitionFile(const GP::FileName& file, bool isUser);

// --- user sets (each successful change rewrites "User.vad") ---------------
// False for an empty key, a key with a definition or a user set of that key.
bool createUserSet(const std::string& key);
// False for an empty value, an item-type text, a key that is no user set or
// a value the set holds already.
bool addUserSetValue(const std::string& key, const std::string& value);
// False when the key is no user set or the set does not hold the value.
bool removeUserSetValue(const std::string& key, const std::string& value);
// False unless the old key is a user set with a store set and the new key is
// neither a user set nor the title of a store set; then nothing changes.
bool renameUserSet(const std::string& oldKey, const std::string& newKey);
// Writes "User.vad" (a temporary beside it, renamed over it). False when it
// could not be written (the old file then stays as it was).
bool saveUserDefinitions();

// --- for the browser ----------------------------------------------------------
// Fills `out` with instantiated copies of the trees for the context.
void buildAttributeTrees(const AttributeContext& context, bool onlyEditable,
                         std::vector<AttributeTreeDefinition>& out);
// Appends the display names (each once) of the sets that apply to the
// context, in key order; false, nothing appended, when no set applies.
bool collectSetsForContext(const AttributeContext& context, bool onlyEditable, std::vector<std::string>& out);
// The same, appending the definitions (each key once) instead of names.
bool collectSetsForContext(const AttributeContext& context, bool onlyEditable,
                           std::vector<AttributeSetDefinition>& out);
// Appends the values of each name: for a scope with sets, those of its first
// set in key order; otherwise those of the set with that key. Without names
// the context's setNames are used, unless emptyWithoutNames is set.
void expandSetNames(const AttributeContext& context, const std::vector<std::string>& names,
                    std::vector<std::string>& out, bool emptyWithoutNames = false);

// Exact, case-sensitive membership of the two fixed lists.
bool isItemTypeText(const std::string& text);
bool isReservedTypeText(const std::string& text);

// --- tables (read-only views; valid until closeDefinitions) ------------------
const std::map<std::string, AttributeSetDefinition>& setDefinitions();
const std::vector<AttributeTreeDefinition>& attributeTrees();
std::vector<std::string> topLevelSets(); // in key order
std::vector<std::string> setsOfScope(const std::string& scope);
std::vector<std::string> scopesOfSet(const std::string& key);
std::vector<std::string> userSets();
// The 15 property names, fixed order.
const std::vector<std::string>& propertyNames();
// Colour name to ARGB, in name order.
const std::map<std::string, uint32_t>& colourTable();
// The warning text the store left at open; empty when none.
const std::string& databaseWarning();
const DatabaseFileTypes& databaseFileTypes();
// The start parameters.
const std::string& definitionsProductName();
const GP::FileName& factoryDefinitionFolder();
const GP::FileName& userDefinitionFolder();

} // namespace QV::DB
