#include "sampleimport/support/registry_settings.h"

#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_system.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvex {

namespace {

// Value types of the store that hold texts: REG_SZ, REG_EXPAND_SZ and
// REG_MULTI_SZ (of which the first text is read).
bool isTextType(int64_t type) { return type == 1 || type == 2 || type == 7; }

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string();
}

std::string homeFolder()
{
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()))
            home = entry->pw_dir ? entry->pw_dir : "";
    }
    return home;
}

// The hive files, where the program's settings store keeps them.
std::string hiveFile(int32_t hive)
{
    if (hive == kHiveCurrentUser) {
        std::string base = environment("XDG_CONFIG_HOME");
        if (base.empty())
            base = homeFolder() + "/.config";
        return base + "/Quorvane/registry-user.sqlite";
    }
    std::string base = environment("QV_MACHINE_DIR");
    if (base.empty())
        base = "/var/lib/Quorvane";
    return base + "/registry-machine.sqlite";
}

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinaliser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinaliser>;

Statement prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

// The names of the store compare by their ASCII-lower-case UTF-8 form.
std::string fold(const std::u16string& name) { return WideToUtf8(LCaseStr(name)); }

// The components of a key path between its backslashes; empty components
// (a doubled or trailing separator) name nothing and are skipped.
std::vector<std::u16string> keyComponents(const std::u16string& path)
{
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

struct StoredValue {
    int64_t type = 0;
    std::vector<unsigned char> data;
};

std::optional<StoredValue> readValue(int32_t hive, const std::u16string& keyPath, const std::u16string& name)
{
    const std::string file = hiveFile(hive);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    Database db(raw);
    if (opened != SQLITE_OK)
        return std::nullopt;
    sqlite3_busy_timeout(db.get(), 2000);

    int64_t key = 0; // the root
    const Statement child = prepare(db.get(), "SELECT id FROM keys WHERE parent=?1 AND fold=?2");
    if (!child)
        return std::nullopt;
    for (const std::u16string& part : keyComponents(keyPath)) {
        const std::string folded = fold(part);
        sqlite3_reset(child.get());
        sqlite3_bind_int64(child.get(), 1, key);
        sqlite3_bind_text(child.get(), 2, folded.c_str(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(child.get()) != SQLITE_ROW)
            return std::nullopt;
        key = sqlite3_column_int64(child.get(), 0);
    }

    const Statement entry = prepare(db.get(), "SELECT type, data FROM entries WHERE key=?1 AND fold=?2");
    if (!entry)
        return std::nullopt;
    const std::string folded = fold(name);
    sqlite3_bind_int64(entry.get(), 1, key);
    sqlite3_bind_text(entry.get(), 2, folded.c_str(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(entry.get()) != SQLITE_ROW)
        return std::nullopt;
    StoredValue value;
    value.type = sqlite3_column_int64(entry.get(), 0);
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(entry.get(), 1));
    const int size = sqlite3_column_bytes(entry.get(), 1);
    if (data && size > 0)
        value.data.assign(data, data + size);
    return value;
}

// UTF-16LE data up to its first zero unit; an odd last byte is ignored.
std::u16string textOfData(const std::vector<unsigned char>& data)
{
    std::u16string text;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

} // namespace

std::u16string GetRegistryString(const std::u16string& application, const std::u16string& section,
                                 const std::u16string& name, const std::u16string& defaultText,
                                 const int32_t& expectedType, const int32_t& hive)
{
    if (expectedType != kRegistryText || (hive != kHiveCurrentUser && hive != kHiveLocalMachine))
        return defaultText;
    std::u16string keyPath = AddPathSeparator(u"SOFTWARE") + TrimControlChars(application);
    keyPath = AddPathSeparator(keyPath) + TrimControlChars(section);
    const std::optional<StoredValue> value = readValue(hive, keyPath, name);
    if (!value || !isTextType(value->type))
        return defaultText;
    return textOfData(value->data);
}

std::u16string GetRegistryString(const std::u16string& application, const std::u16string& section,
                                 const std::u16string& name, const std::u16string& defaultText,
                                 const int32_t& expectedType)
{
    return GetRegistryString(application, section, name, defaultText, expectedType, kHiveCurrentUser);
}

int32_t GetRegistryInt(const std::u16string& application, const std::u16string& section, const std::u16string& name,
                       const int32_t& defaultValue, const int32_t& expectedType)
{
    return ValInt(GetRegistryString(application, section, name, IntToStr(defaultValue), expectedType));
}

std::u16string GetWindowsFolder()
{
    std::string folder = environment("XDG_DATA_HOME");
    if (folder.empty())
        folder = homeFolder() + "/.local/share";
    return FromNativePath(folder);
}

std::u16string GetTargetProgramFolder()
{
    const std::u16string folder = GetRegistryString(kTargetApplication, kTargetSection, kInstallDirValue,
                                                    kDefaultInstallDir, kRegistryText, kHiveLocalMachine);
    return IsFolder(folder) ? folder : GetWindowsFolder();
}

std::u16string GetTargetInstallDir(const super_private_interface_to_sample_import_lib::CImportOptions& options)
{
    std::u16string folder = WCharToStr(options.installFolder);
    if (folder.empty())
        folder = GetTargetProgramFolder();
    const std::u16string temporary = AddPathSeparator(AddPathSeparator(folder) + u"Morvex Temp");
    CreateFolder(temporary, true);
    return temporary;
}

} // namespace morvex
