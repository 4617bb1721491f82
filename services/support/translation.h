#pragma once
// The service library's translation engine: the texts of the service library
// and of its host, looked up by client, language, domain and key. It is apart
// from the platform library's localisation tables (varave/gp/localisation.h),
// which translate the program's own menus and dialogs.
//
// A client registers under a name with a catalogue location; its table's
// loader (translation_loaders.h) tells which languages exist, fixed from then
// on. Loading a language reads its catalogues into the table and makes it
// current. A lookup never fails: a key without a translation answers itself
// (made valid UTF-8) and is stored so, and a client that never registered
// answers the key. With no language loaded, the language with the empty code
// is current and only learns keys.
//
// Thread safety: a table guards its own languages, so any thread may
// translate; the manager guards its client map. TranslationEngine::deInit
// must not run while another thread uses the manager.

#include "services/support/service_log.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace QV::Pelvar {

class LoaderBase;

// The entries of one domain of one language; the empty name is the default
// domain.
class TranslationDomain : public SupportsLogging {
public:
    explicit TranslationDomain(std::string name);
    ~TranslationDomain() override;

    const std::string& name() const { return name_; }
    const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }

    // Stores the entry, replacing the text of an existing key.
    void set(const std::string& key, const std::string& text);
    // The stored text; a missing key is stored with itself, made valid UTF-8.
    const std::string& translate(std::string_view key);

private:
    std::string name_;
    std::map<std::string, std::string, std::less<>> entries_;
};

class TranslationLanguage : public SupportsLogging {
public:
    explicit TranslationLanguage(std::string code);
    ~TranslationLanguage() override;

    // The code exactly as the loader reported it ("ENG").
    const std::string& code() const { return code_; }
    bool isLoaded() const { return loaded_; }
    void setLoaded(bool loaded) { loaded_ = loaded; }
    const std::map<std::string, std::shared_ptr<TranslationDomain>, std::less<>>& domains() const { return domains_; }

    // Into the named domain, made when missing.
    void addEntry(const std::string& key, const std::string& text, const std::string& domain);
    const std::string& translate(std::string_view domain, std::string_view key);
    // The domain, or null when this language has none of that name.
    std::shared_ptr<TranslationDomain> findDomain(std::string_view domain) const;

private:
    TranslationDomain& domain(std::string_view name);

    bool loaded_ = false;
    std::string code_;
    std::map<std::string, std::shared_ptr<TranslationDomain>, std::less<>> domains_;
};

// One client's languages and its loader.
class TranslationTable : public SupportsLogging {
public:
    // The loader of createTranslationLoader(location) (XML catalogues when
    // the location has any, else the program's built-in ones).
    TranslationTable(const std::string& location, std::string client);
    // A given loader (a test's, a fuzzer's).
    TranslationTable(std::shared_ptr<LoaderBase> loader, std::string client);
    ~TranslationTable() override;

    const std::string& client() const { return client_; }
    const LoaderBase& loader() const { return *loader_; }
    // The current language's code; empty when none, or the empty language,
    // is current.
    std::string currentLanguage() const;
    // The language of exactly that code, or null.
    std::shared_ptr<TranslationLanguage> findLanguage(std::string_view code) const;
    // The codes of the table's languages, ascending.
    std::vector<std::string> languageCodes() const;

    // False when the code is not one of the table's languages (case counts)
    // or its catalogues cannot be read; the current language then stays.
    // Otherwise the entries are read (replacing texts of keys already held),
    // and the language is loaded and current.
    bool loadLanguage(const std::string& code);
    // Called by the loader for every catalogue entry; false, nothing stored,
    // for a code that is not one of the table's languages.
    bool addEntry(const std::string& key, const std::string& text, const std::string& domain, const std::string& code);
    std::string translate(std::string_view key, std::string_view domain);

private:
    void addLanguages();

    mutable std::recursive_mutex lock_;
    std::string client_;
    std::map<std::string, std::shared_ptr<TranslationLanguage>, std::less<>> languages_;
    std::shared_ptr<TranslationLanguage> current_;
    std::shared_ptr<LoaderBase> loader_;
};

class TranslationManager : public SupportsLogging {
public:
    TranslationManager();
    ~TranslationManager() override;

    // A new table for an unknown client; a known client keeps its first
    // table and location (a warning is logged).
    void registerClient(const std::string& location, const std::string& client);
    // The client's table's loadLanguage; false, with a warning, also for an
    // unknown client.
    bool loadLanguage(const std::string& code, const std::string& client);
    // The client's translation; an unknown client answers the key made valid
    // UTF-8.
    std::string translate(std::string_view key, std::string_view domain, std::string_view client);

    // The client's table, or null.
    std::shared_ptr<TranslationTable> findClient(std::string_view client) const;

private:
    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<TranslationTable>, std::less<>> clients_;
};

// The process-wide manager.
namespace TranslationEngine {
// The manager, created (logging "TranslationEngine:: init") on first use.
TranslationManager& instance();
// Creates the manager when there is none.
void init();
// Deletes the manager with every table (logging "TranslationEngine::
// deInit") when there is one; a later use creates a new one, without clients.
void deInit();
} // namespace TranslationEngine

// The client of the service library's own texts.
inline constexpr const char* kServiceTextClient = "application_id";

// The service library's own message through the manager, in the domain
// (null or empty: the default one); a null or empty message gives "".
std::string translateServiceMessage(const char* message, const char* domain);

} // namespace QV::Pelvar
