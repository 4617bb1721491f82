#pragma once
// Localisation catalogues: the translated texts of menus, dialogs and messages.
//
// Catalogues are GNU gettext machine-object files compiled into the program as
// resources of type "LOCA", named "<CATALOGUE>_<LANG>" ("APPLICATION_DEU") or
// by the catalogue alone ("LanguageNames"). Three translation tables are built
// on first use from the language chosen at start: "application" (texts of the
// program code), "lib" (texts of the layered libraries) and "resources" (texts
// of GUI form resources). A text without a translation is shown as written.
//
// Thread safety: every function here may be called from any thread. Tables are
// built once and never reloaded; a language change takes effect at the next
// start.

#include "platform/resources/resources.h"

#include <boost/format/format_fwd.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace QV::GP {

// Source text to translated text, both UTF-8, ordered by bytes.
using Catalogue = std::map<std::string, std::string, std::less<>>;

// Where catalogues come from: the module whose resources hold them and the
// three-letter language code (null for no language). The library start-up
// installs functions answering its module handle and language; until then
// catalogues come from this binary's own table and no language is set, so
// every table stays empty. Set before the first translation.
struct CatalogueSource {
    std::function<const platform::ResourceModule*()> module;
    std::function<const char*()> language;
};
void setCatalogueSource(CatalogueSource source);

// Fills the catalogue from the "LOCA" resource named by `name` and, when
// `languageCode` is given, "_" and the code. An unknown resource leaves the
// catalogue as it is.
void loadCatalogue(Catalogue& catalogue, std::string_view name, const char* languageCode);

// Reads a gettext machine-object file in either byte order. Entries go into the
// catalogue as they are read; a wrong magic, a revision other than 0 or damage
// (any offset or length outside the bytes) stops the reading, keeping what was
// read so far, and answers false. The header entry (empty source) is skipped;
// a plural entry is stored under its singular text with its first form.
bool parseCatalogue(Catalogue& catalogue, std::span<const std::byte> bytes);

// The translation of `text`, or `text` itself when the catalogue has none. The
// view points into the catalogue or into `text`.
std::string_view lookupText(const Catalogue& catalogue, std::string_view text);

// A catalogue with a cache of finished translations. Results are valid UTF-8
// (invalid sequences of a translation are dropped) and live as long as the
// table, so callers may keep references to them.
class TranslationTable {
public:
    explicit TranslationTable(std::string name, Catalogue catalogue = {});
    TranslationTable(const TranslationTable&) = delete;
    TranslationTable& operator=(const TranslationTable&) = delete;

    const std::string& name() const { return name_; }
    const Catalogue& catalogue() const { return catalogue_; }

    // By address: for texts with static lifetime (literals). The cache is keyed
    // by the pointer, so a repeated call costs one map search. Null gives "".
    const std::string& translate(const char* staticText);
    // By content: for texts read at run time (form resources, help tags).
    const std::string& translate(const std::string& text);

private:
    std::string name_;
    Catalogue catalogue_;
    std::mutex cacheLock_;
    std::map<const char*, std::string> byAddress_;
    std::map<std::string, std::string, std::less<>> byContent_;
};

// The "application", "lib" and "resources" tables, built on first use from the
// catalogue source and kept until the process ends.
TranslationTable& getLocalizationTable();
TranslationTable& getLibraryTexts();
TranslationTable& getResourceTexts();

// Every language with a catalogue in the module: code to display name (from
// the "LanguageNames" catalogue; the code itself when it has no name there).
void getLanguageNames(std::map<std::string, std::string>& out);

// A Boost.Format object over the "application" translation of a format text
// with static lifetime. The parsed format is built once per text and copied
// for each call, so the result may be fed arguments freely. Include
// <boost/format.hpp> to use it.
boost::format translatedFormat(const char* staticFormatText);

// For callers whose translated format threw on its arguments: reports the
// broken translation once per process in a message box and answers the format
// text's translation in the "lib" table, which the caller shows instead.
const std::string& formatErrorFallback(const std::exception& error, const char* formatText);

} // namespace QV::GP
