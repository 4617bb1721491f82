#include "services/support/translation.h"

#include "services/support/translation_loaders.h"

#include "varave/gp/text_encoding.h"

namespace QV::Pelvar {

namespace {

std::string validUtf8(std::string_view text) { return GP::makeValidUTF8String(text.data(), text.size()); }

std::string bracketed(const char* before, std::string_view name, const char* after = "]")
{
    std::string text(before);
    text += name;
    text += after;
    return text;
}

} // namespace

// --- Domain ----------------------------------------------------------------

TranslationDomain::TranslationDomain(std::string name) : name_(std::move(name))
{
    log(bracketed("TranslationDomain:: c'tor [", name_), 8);
}

TranslationDomain::~TranslationDomain() { log(bracketed("TranslationDomain:: d'tor [", name_), 8); }

void TranslationDomain::set(const std::string& key, const std::string& text) { entries_.insert_or_assign(key, text); }

const std::string& TranslationDomain::translate(std::string_view key)
{
    auto it = entries_.find(key);
    if (it == entries_.end())
        it = entries_.emplace(std::string(key), validUtf8(key)).first;
    return it->second;
}

// --- Language --------------------------------------------------------------

TranslationLanguage::TranslationLanguage(std::string code) : code_(std::move(code))
{
    log(bracketed("TranslationLanguage:: c'tor for language [", code_), 7);
}

TranslationLanguage::~TranslationLanguage()
{
    log(bracketed("TranslationLanguage:: d'tor language [", code_), 7);
    domains_.clear();
}

TranslationDomain& TranslationLanguage::domain(std::string_view name)
{
    auto it = domains_.find(name);
    if (it == domains_.end())
        it = domains_.emplace(std::string(name), std::make_shared<TranslationDomain>(std::string(name))).first;
    return *it->second;
}

void TranslationLanguage::addEntry(const std::string& key, const std::string& text, const std::string& domainName)
{
    domain(domainName).set(key, text);
}

const std::string& TranslationLanguage::translate(std::string_view domainName, std::string_view key)
{
    return domain(domainName).translate(key);
}

std::shared_ptr<TranslationDomain> TranslationLanguage::findDomain(std::string_view name) const
{
    const auto it = domains_.find(name);
    return it == domains_.end() ? nullptr : it->second;
}

// --- Table -----------------------------------------------------------------

TranslationTable::TranslationTable(const std::string& location, std::string client) : client_(std::move(client))
{
    loader_ = createTranslationLoader(location);
    addLanguages();
}

TranslationTable::TranslationTable(std::shared_ptr<LoaderBase> loader, std::string client)
    : client_(std::move(client)), loader_(std::move(loader))
{
    addLanguages();
}

void TranslationTable::addLanguages()
{
    std::set<std::string> codes;
    if (loader_)
        loader_->getLanguages(codes);
    for (const std::string& code : codes)
        languages_.emplace(code, std::make_shared<TranslationLanguage>(code));
    log(bracketed("TranslationTable:: c'tor for client [", client_), 6);
}

TranslationTable::~TranslationTable()
{
    log(bracketed("TranslationTable:: d'tor for client [", client_), 6);
    loader_.reset();
    current_.reset();
    languages_.clear();
}

std::string TranslationTable::currentLanguage() const
{
    std::lock_guard guard(lock_);
    return current_ ? current_->code() : std::string();
}

std::shared_ptr<TranslationLanguage> TranslationTable::findLanguage(std::string_view code) const
{
    std::lock_guard guard(lock_);
    const auto it = languages_.find(code);
    return it == languages_.end() ? nullptr : it->second;
}

std::vector<std::string> TranslationTable::languageCodes() const
{
    std::lock_guard guard(lock_);
    std::vector<std::string> codes;
    for (const auto& [code, language] : languages_)
        codes.push_back(code);
    return codes;
}

bool TranslationTable::loadLanguage(const std::string& code)
{
    std::lock_guard guard(lock_);
    const auto it = languages_.find(code);
    if (it == languages_.end() || !loader_)
        return false;
    if (!loader_->load(*this, code))
        return false;
    current_ = it->second;
    current_->setLoaded(true);
    return true;
}

bool TranslationTable::addEntry(const std::string& key, const std::string& text, const std::string& domain,
                                const std::string& code)
{
    std::lock_guard guard(lock_);
    const auto it = languages_.find(code);
    if (it == languages_.end())
        return false;
    it->second->addEntry(key, text, domain);
    return true;
}

std::string TranslationTable::translate(std::string_view key, std::string_view domain)
{
    std::lock_guard guard(lock_);
    if (!current_) {
        auto it = languages_.find(std::string_view());
        if (it == languages_.end())
            it = languages_.emplace(std::string(), std::make_shared<TranslationLanguage>(std::string())).first;
        current_ = it->second;
        current_->setLoaded(true);
    }
    if (!current_->isLoaded() && loader_ && loader_->load(*this, current_->code()))
        current_->setLoaded(true);
    return current_->translate(domain, key);
}

// --- Manager ---------------------------------------------------------------

TranslationManager::TranslationManager() = default;

TranslationManager::~TranslationManager() { clients_.clear(); }

void TranslationManager::registerClient(const std::string& location, const std::string& client)
{
    {
        std::lock_guard guard(lock_);
        if (clients_.find(client) == clients_.end()) {
            clients_.emplace(client, std::make_shared<TranslationTable>(location, client));
            log(bracketed("TranslationEngine:: registered client [", client), 4);
            return;
        }
    }
    log(bracketed("TranslationEngine:: client [", client, "] is already registered"), 2);
}

std::shared_ptr<TranslationTable> TranslationManager::findClient(std::string_view client) const
{
    std::lock_guard guard(lock_);
    const auto it = clients_.find(client);
    return it == clients_.end() ? nullptr : it->second;
}

bool TranslationManager::loadLanguage(const std::string& code, const std::string& client)
{
    const std::shared_ptr<TranslationTable> table = findClient(client);
    if (table && table->loadLanguage(code)) {
        log(bracketed("TranslationEngine:: client [", client, "] successfully loaded language [") + code + "]", 4);
        return true;
    }
    log(bracketed("TranslationEngine:: client [", client, "] language [") + code + "] not found", 2);
    return false;
}

std::string TranslationManager::translate(std::string_view key, std::string_view domain, std::string_view client)
{
    const std::shared_ptr<TranslationTable> table = findClient(client);
    return table ? table->translate(key, domain) : validUtf8(key);
}

// --- The process-wide manager ----------------------------------------------

namespace {

std::mutex& engineLock()
{
    static std::mutex lock;
    return lock;
}

// Never destroyed by the process's exit: only deInit frees it, so that no
// static destructor order can leave a dangling manager behind.
TranslationManager*& engine()
{
    static TranslationManager* manager = nullptr;
    return manager;
}

} // namespace

TranslationManager& TranslationEngine::instance()
{
    std::lock_guard guard(engineLock());
    if (engine() == nullptr) {
        engine() = new TranslationManager();
        engine()->log("TranslationEngine:: init", 4);
    }
    return *engine();
}

void TranslationEngine::init() { instance(); }

void TranslationEngine::deInit()
{
    std::lock_guard guard(engineLock());
    if (engine() == nullptr)
        return;
    engine()->log("TranslationEngine:: deInit", 4);
    delete engine();
    engine() = nullptr;
}

std::string translateServiceMessage(const char* message, const char* domain)
{
    if (message == nullptr || *message == '\0')
        return {};
    return TranslationEngine::instance().translate(message, domain != nullptr ? domain : "", kServiceTextClient);
}

} // namespace QV::Pelvar
