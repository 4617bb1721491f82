#pragma once
// Where a translation table's languages and entries come from.
//
// - LoaderXML reads XML catalogues from the folder "conf/i18n" beside the
//   client's catalogue location (each name matched without regard to case
//   when the exact one is missing). A catalogue is a root element of any name
//   with the attribute "language" (its code, such as "DEU"), holding
//   elements "domain" with the attribute "name" ("default" is the default
//   domain), each holding elements "s" whose attribute "o" is the key and
//   whose text is the translation; a backslash followed by "n" in either
//   stands for a line feed. Files are visited in the order of their names'
//   bytes, so of two files for one language and domain the later one wins.
//   Codes, domain names and keys with any byte outside 7-bit ASCII are
//   taken as empty. It needs the XML wrapper started and the platform
//   library's file types registered; without them no file is read.
// - LoaderGetText reads the gettext catalogues the program carries as
//   "LOCA" resources named "<DOMAIN>_<CODE>" ("HELP_TAGS_DEU" is the domain
//   "help_tags" of "DEU"; "application" is the default domain). Other names,
//   such as "LANGUAGENAMES", and numbered resources are no catalogues.
//   A resource that is no gettext catalogue (wrong magic, a revision other
//   than 0) adds nothing; a damaged one adds what was read before the damage.
//
// Both scan their sources again on every call; nothing is cached. A loader
// holds no state a call changes, so one may serve several threads.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class ResourceModule;
}

namespace QV::Pelvar {

class TranslationTable;

// Language code to its domains (LoaderXML) or resource prefixes
// (LoaderGetText), in the order found.
using LanguageScan = std::map<std::string, std::vector<std::string>>;

class LoaderBase {
public:
    explicit LoaderBase(std::string location) : location_(std::move(location)) {}
    virtual ~LoaderBase();
    LoaderBase(const LoaderBase&) = delete;
    LoaderBase& operator=(const LoaderBase&) = delete;

    const std::string& location() const { return location_; }

    // Empties the set, fills it with the codes this loader provides and
    // answers whether it found any.
    virtual bool getLanguages(std::set<std::string>& codes) const = 0;
    // Hands every entry of the language to table.addEntry. False when the
    // language is unknown here or a catalogue of it cannot be opened.
    virtual bool load(TranslationTable& table, const std::string& code) const = 0;

private:
    std::string location_;
};

// The gettext catalogues among one resource name: appends the prefix of a
// name "<PREFIX>_<CODE>" (more than four characters, "_" fourth from the
// end) to the code's list; the code keeps its case, the prefix is
// lower-cased. Other names are passed over.
void collectLocaResourceName(LanguageScan& scan, std::string_view resourceName);

class LoaderGetText : public LoaderBase {
public:
    // The location is not used; the catalogues are the resources of `module`
    // (null: this program's own).
    explicit LoaderGetText(std::string location, const platform::ResourceModule* module = nullptr);

    bool getLanguages(std::set<std::string>& codes) const override;
    bool load(TranslationTable& table, const std::string& code) const override;

    // Every catalogue resource of the module, by code.
    LanguageScan scanLanguages() const;

private:
    const platform::ResourceModule* module_;
};

class LoaderXML : public LoaderBase {
public:
    explicit LoaderXML(std::string location);

    bool getLanguages(std::set<std::string>& codes) const override;
    bool load(TranslationTable& table, const std::string& code) const override;

    // Every language with at least one named domain, added to `scan`; the
    // scan stays as it is when the folder does not exist.
    void scanLanguages(LanguageScan& scan) const;
    // The catalogue folder on disk, or empty when it does not exist.
    std::string catalogueFolder() const;
};

// A LoaderXML on the location when it finds a language there, else a
// LoaderGetText (whose languages are not checked here).
std::shared_ptr<LoaderBase> createTranslationLoader(const std::string& location);

} // namespace QV::Pelvar
