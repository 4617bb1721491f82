/*
 * Each text domain is served by one LocalizedText around a translation table, made on the first
 * call of its accessor and never deleted. Lookups go straight to that table, so the wrapper holds
 * no text itself. The registry and desktop helpers only forward their call, the first after
 * joining the maker's key and the sub-key.
 */
#include "app/shell_helpers.h"

#include "ui/window/key_names.h"
#include "ui/window/shell.h"

#include "varave/gp/library.h"
#include "varave/gp/localisation.h"
#include "varave/gp/registry_key.h"

namespace {

// The help texts' table: the "HELP_TAGS" catalogue of the start language.
QV::GP::TranslationTable& helpTagTable()
{
    static QV::GP::TranslationTable* table = [] {
        QV::GP::Catalogue catalogue;
        // Without a usable language code the catalogue stays empty, but the table is still made,
        // so helpTags() has one to wrap.
        if (const char* code = QV::GP::language(); code && *code && *code != '\x01')
            QV::GP::loadCatalogue(catalogue, "HELP_TAGS", code);
        return new QV::GP::TranslationTable("HELP_TAGS", std::move(catalogue));
    }();
    return *table;
}

} // namespace

LocalizedText& LocalizedText::application()
{
    static LocalizedText* texts = new LocalizedText(QV::GP::getLocalizationTable());
    return *texts;
}

LocalizedText& LocalizedText::keys()
{
    static LocalizedText* texts = new LocalizedText(QV::UIA::keyNameCatalogue());
    return *texts;
}

LocalizedText& LocalizedText::resources()
{
    static LocalizedText* texts = new LocalizedText(QV::GP::getResourceTexts());
    return *texts;
}

LocalizedText& LocalizedText::helpTags()
{
    static LocalizedText* texts = new LocalizedText(helpTagTable());
    return *texts;
}

const std::string& LocalizedText::get(const char* literal) { return table_.translate(literal); }

const std::string& LocalizedText::getByText(const std::string& text) { return table_.translate(text); }

const std::string& LocalizedText::domain() const { return table_.name(); }

const char* const kMakerRegistryKey = "Software\\Quorvane\\";

bool openMakerRegistryKey(QV::GP::RegistryKey& key, const std::string& subKey, uint32_t flags)
{
    // The constant ends in a backslash, so subKey starts without one: "Fonts" opens
    // "Software\Quorvane\Fonts".
    return key.open(std::string(kMakerRegistryKey) + subKey, flags);
}

bool openWithShell(const QV::GP::FileName& file) { return QV::UIA::openFile(file); }
