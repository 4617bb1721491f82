/*
 * Registers the libraries of one chosen folder. The descriptor pass and the description pass both
 * take their names from folderFilesContaining, and the folder itself is the last resort. Two
 * counts run through the passes: what was registered, and what was found, which includes libraries
 * that were recognised but refused. The first unreadable file is remembered on the way and named
 * only after the last pass, when nothing was registered and the count of shown refusals has not
 * moved.
 */
#include "engine/settings/library_folder_search.h"

#include "engine/paths/path_file_operations.h"
#include "engine/settings/content_libraries.h"

#include "varave/gp/message_box.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string upper(std::string text)
{
    // The unsigned char parameter keeps bytes above 127 from reaching toupper as negative values,
    // for which its behaviour is undefined.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

std::string nativeFolderText(const BPath& folder)
{
    std::string text = folder.toFileName().fullPath();
    // Stopping at one character keeps the root folder "/" from becoming empty, which
    // addLibraryFromFolder would refuse.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

BPath fileIn(const std::string& folder, const std::string& name)
{
    return BPath::fromFileName(QV::GP::FileName(folder + "/" + name));
}

// Why the file cannot be opened for reading; empty when it can.
std::string unreadableFileReason(const std::string& file)
{
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in) {
        std::fclose(in);
        return std::string();
    }
    // errno still belongs to the failed fopen here; a call in between could overwrite it.
    return std::error_code(errno, std::generic_category()).message();
}

void showUnreadable(const char* kind, const std::string& name, const std::string& reason)
{
    const std::string text = cannotBeReadText(kind, name, reason);
    QV::GP::showMessageBox(text.c_str(), QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::noDefault,
                           QV::GP::MessageBoxIcon::none, nullptr);
}

} // namespace

std::vector<std::string> folderFilesContaining(const std::string& folder, const std::string& part)
{
    std::vector<std::string> names;
    const std::string wanted = upper(part);
    std::error_code error;
    // A failed open or step sets error and ends the loop; the names collected so far are still
    // returned.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // A separate code, so that one file whose type cannot be read is passed over without
        // ending the loop.
        std::error_code kind;
        if (name.empty() || name.front() == '.' || !it->is_regular_file(kind))
            continue;
        if (upper(name).find(wanted) != std::string::npos)
            names.push_back(name);
    }
    // Directory order is unspecified; sorting fixes the order of registration and which unreadable
    // file is named.
    std::sort(names.begin(), names.end());
    return names;
}

bool addLibraryFromFolder(const BPath& folder, const LibraryDescriptorReader& readDescriptor, int32_t* registered)
{
    if (registered)
        *registered = 0;
    const std::string native = nativeFolderText(folder);
    std::error_code error;
    if (native.empty() || fs::is_regular_file(native, error))
        return false;
    // A folder the user may not list would only say "No library found.",
    // though it may well hold one: the user is told why instead.
    if (const std::string reason = folderUnlistableReason(native); !reason.empty()) {
        showUnreadable("folder", fs::path(native).filename().string(), reason);
        return false;
    }
    BPath libraryFolder = BPath::fromFileName(QV::GP::FileName(native + "/"));
    libraryFolder.markAsFolder();
    // The first descriptor or description that cannot be read, told of when
    // nothing was added and no registration said why.
    std::string unreadableName;
    std::string unreadableReason;
    const auto noteUnreadable = [&](const std::string& name) {
        if (!unreadableName.empty())
            return;
        unreadableReason = unreadableFileReason(native + "/" + name);
        if (!unreadableReason.empty())
            unreadableName = name;
    };

    bool result = true;
    int32_t found = 0;
    int32_t registeredCount = 0;
    const uint32_t refusalsBefore = libraryRefusalsShown();
    for (const std::string& name : folderFilesContaining(native, ".qvcnt")) {
        noteUnreadable(name);
        std::vector<InstalledContentProduct> entries;
        // A descriptor without usable entries leaves result alone, so the description files still
        // get their turn.
        if (!readDescriptor || readDescriptor(fileIn(native, name), entries) != 0 || entries.empty())
            continue;
        for (const InstalledContentProduct& entry : entries) {
            bool recognised = false;
            // Called before result is combined, so one refusal does not keep later entries from
            // being tried.
            const bool registered = addLibraryFromProductInfo(entry, recognised);
            result = result && registered;
            registeredCount += registered ? 1 : 0;
            if (registered || recognised)
                ++found;
        }
    }
    // A recognised but refused library also ends the search: with one entry registered and one
    // refused, found is 2, registeredCount is 1 and the answer is false.
    if (found > 0) {
        if (registered)
            *registered = registeredCount;
        return result;
    }

    bool infoFailed = false;
    for (const std::string& name : folderFilesContaining(native, "_info.zqx")) {
        noteUnreadable(name);
        bool recognised = false;
        const bool registered = addLibraryFromInfoFile(libraryFolder, fileIn(native, name), recognised);
        result = result && registered;
        registeredCount += registered ? 1 : 0;
        infoFailed = infoFailed || !registered;
        if (registered || recognised)
            ++found;
    }
    if (found == 0 || infoFailed) {
        bool recognised = false;
        // Replaces result instead of combining with it: after a failed description, success with
        // the folder itself answers true.
        result = addLegacyLibraryFromFolder(libraryFolder, recognised);
        registeredCount += result ? 1 : 0;
        if (result || recognised)
            ++found;
    }
    if (registered)
        *registered = registeredCount;
    // A description without a library id, or a folder whose instruments name
    // no library, is refused without a word of its own: the user still
    // learns that nothing was added.
    if (registeredCount == 0 && libraryRefusalsShown() == refusalsBefore && !unreadableName.empty())
        showUnreadable("file", unreadableName, unreadableReason);
    else if (registeredCount == 0 && libraryRefusalsShown() == refusalsBefore)
        QV::GP::showMessageBox(kNoLibraryFoundMessage, QV::GP::MessageBoxButtons::ok,
                               QV::GP::MessageBoxResult::noDefault, QV::GP::MessageBoxIcon::none, nullptr);
    return result && found > 0;
}
