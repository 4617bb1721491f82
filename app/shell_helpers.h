#pragma once
// Small services the shell and the other user-interface folders share: the
// translated texts of the four text domains, the registry key below the
// maker's key, and opening a file with the desktop.
//
// The closures handed to the GUI thread go through the engine base's queue
// (engine/base/gui_calls.h); there is no second one here.
//
// Threads: LocalizedText on the GUI thread (the tables themselves are safe
// from any thread); openMakerRegistryKey from any thread (one key object per
// thread); openWithShell on the GUI thread.

#include "varave/gp/file_name.h"

#include <string>

namespace QV::GP {
class RegistryKey;
class TranslationTable;
} // namespace QV::GP

// The texts of one domain of the localisation catalogues, translated into
// the language chosen at start ("ENG", or none, leaves every text as it is).
// Each domain's table is made on first use and lives until the process ends;
// the references handed out stay valid as long, and a later call never
// changes an earlier answer. Invalid UTF-8 in a translation is dropped.
class LocalizedText {
public:
    // "application": the texts written in the program, cached by the
    // literal's address (two literals of equal text get two entries).
    static LocalizedText& application();
    // "keys": the key names of the window layer, cached by address.
    static LocalizedText& keys();
    // "resources": texts read from form, menu and text resources, cached by
    // the text.
    static LocalizedText& resources();
    // "HELP_TAGS": the hint texts the form manager shows, cached by key.
    static LocalizedText& helpTags();

    // A text literal (static lifetime): its translation, or its own text.
    const std::string& get(const char* literal);
    // A text read at run time: its translation, or the text itself.
    const std::string& getByText(const std::string& text);

    const std::string& domain() const;

private:
    explicit LocalizedText(QV::GP::TranslationTable& table) : table_(table) {}
    QV::GP::TranslationTable& table_;
};

// The maker's key: "Software\Quorvane\".
extern const char* const kMakerRegistryKey;

// Opens "Software\Quorvane\" + subKey (empty: the maker's key itself) with
// the caller's RegistryKey mode flags (0x9 read the user's key, 0xF read and
// write it, created when missing; 0x81 read the user's key or else the
// machine's; 0x11 read the machine's; 0x20 added writes through the
// elevated registry). True when the key is open.
bool openMakerRegistryKey(QV::GP::RegistryKey& key, const std::string& subKey, uint32_t flags);

// Opens the file with the program the desktop associates with it; the
// desktop opener's result. The help menu binds it to its documents.
bool openWithShell(const QV::GP::FileName& file);
