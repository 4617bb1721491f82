/*
 * Moves the cells of one script array between a script processor and a .zqa file.
 * transferScriptArray drives it: instrumentPlace or multiPlace first turns the mode into a Place,
 * then the processor and the array's size are looked up, and loadArray or saveArray passes the
 * cells through a temporary vector. A Place leads to a direct file, an item packed in the
 * container or a dialog. Each exit of transferScriptArray goes through finish, so a waiting script
 * request gets its result on failure too. The dialog pointer is the state shared between calls.
 */
#include "engine/patchio/script_array_transfer.h"

#include "engine/settings/content_libraries.h"
#include "engine/files/file.h"
#include "engine/files/monolith.h"
#include "engine/files/patch_header.h"
#include "engine/base/message_box.h"
#include "engine/paths/program_folders.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/resource_container.h"
#include "engine/script/script_array_files.h"
#include "engine/script/script_processor.h"
#include "engine/services/script_request_worker.h"
#include "varave/gp/message_box.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Atomic because the installing thread and the threads that transfer arrays may differ. Null
// counts as a cancelled dialog.
std::atomic<ScriptArrayDialogs*> gArrayDialogs{nullptr};

constexpr const char* kNoContainer = "No resource container path defined!";
constexpr const char* kWrongFormat = "The file has a wrong format!";

// An empty BPath gives an empty string, which the helpers below treat as a path that does not
// exist.
std::string arrayNativeText(const BPath& path)
{
    std::string text;
    if (!path.isEmpty())
        path.toStdString(text, BPath::kNativeStyle);
    return text;
}

// The error_code overload keeps a file system error from throwing; such an error reads as "does
// not exist".
bool arrayPathExists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::exists(path, error);
}

bool arrayFolderExists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

// Changes ASCII letters only, so the extension test does not depend on the locale: ".zqa" and
// ".Zqa" both become ".ZQA".
std::string arrayUpper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// An array name becomes a file name in a folder of the program's choice: it
// must stay a plain name there.
bool plainFileName(const std::string& name)
{
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos
           && name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}

// The slot is checked first because it indexes both script tables. Null means a bad slot, no
// program at the address or no processor in the slot; the caller treats them alike.
ScriptProcessor* slotProcessor(BEngine& engine, int32_t address, int32_t slot)
{
    if (slot < 0 || slot >= ScriptProcessor::kSlots)
        return nullptr;
    if (address < 0)
        return engine.rack().multiScripts[slot].get();
    BProgram* program = engine.rack().program(address);
    return program ? program->scriptProcessors[slot] : nullptr;
}

// The folder of the instrument's content library below `base`; none when
// the instrument belongs to no known library. An instrument of a user
// library is found by its second id.
std::optional<std::string> libraryFolderBelow(const BProgram& program, const BPath& base)
{
    // A nonzero second id wins over libraryID: with libraryID 5 and second id 9 the lookup is
    // (kLegacyContentLibraryId, 9), with second id 0 it is (5, 0).
    const uint16_t second = program.secondLibraryId();
    if (program.libraryID == 0 && second == 0)
        return std::nullopt;
    const std::optional<ContentLibraryInfo> library = second != 0
                                                          ? lookUpContentLibrary(kLegacyContentLibraryId, second)
                                                          : lookUpContentLibrary(int32_t(program.libraryID), 0);
    // A library without a name counts as unknown, since joining an empty name would yield the base
    // folder itself.
    if (!library || library->name.empty() || base.isEmpty())
        return std::nullopt;
    return (fs::path(arrayNativeText(base)) / library->name).string();
}

// The outcome of working out a location, read in this order: failed ends the transfer, a non-empty
// path is used directly, packed applies to loading, and anything else opens a dialog at
// startFolder.
struct Place {
    // The file to read or write directly; empty for a dialog.
    std::string path;
    // Where a dialog starts.
    std::string startFolder;
    // Mode 2: the file is the item "Resources/data/<name>.ZQA" packed inside
    // the resource container.
    bool packed = false;
    bool failed = false;
};

std::string zqaLeaf(const std::string& fileName) { return fileName + ".zqa"; }

// Mode 3: the script's path with the extension .zqa forced.
std::string forcedZqa(BEngine& engine, const std::string& given)
{
    fs::path path(given);
    if (arrayUpper(path.extension().string()) == ".ZQA")
        return given;
    BString message;
    message.format("%s was saved as %s.zqa (correct extension added)", path.filename().string().c_str(),
                   path.stem().string().c_str());
    engine.setStatusMessage(message.text());
    path.replace_extension("zqa");
    return path.string();
}

// Chooses the Place for an instrument's script. Modes 1 and 3 give a direct path and mode 0 a
// dialog; mode 2 gives a dialog when saving and a file or packed item when loading. Any other mode
// fails.
Place instrumentPlace(BEngine& engine, const BProgram& program, const std::string& fileName, bool save, int32_t mode,
                      const char* pathText)
{
    Place place;
    const std::string container = arrayNativeText(program.resourceContainerPath);
    const std::string containerFolder = container.empty() ? std::string() : fs::path(container).parent_path().string();
    switch (mode) {
    case 1: {
        std::string folder;
        // The library's folder is preferred even when a container exists; the container is needed
        // only for an instrument without a known library.
        if (std::optional<std::string> library = libraryFolderBelow(program, localAppDataFolder())) {
            folder = *library;
        } else if (!arrayPathExists(container)) {
            engine.setStatusMessage(kNoContainer);
            place.failed = true;
            return place;
        } else {
            folder = containerFolder;
        }
        folder = (fs::path(folder) / "Data").string();
        // Only saving creates the folder. When loading, a missing one is left alone and the parent
        // folder check in transferScriptArray ends the transfer.
        if (save && !arrayFolderExists(folder)) {
            std::error_code error;
            fs::create_directories(folder, error);
            // Success is judged by whether the folder is there now, not by the return value of
            // create_directories, which is also false when another thread or process created it
            // first.
            if (!arrayFolderExists(folder)) {
                place.failed = true;
                return place;
            }
        }
        place.path = (fs::path(folder) / zqaLeaf(fileName)).string();
        return place;
    }
    case 0: {
        const std::string documents = arrayNativeText(documentsFolder());
        std::string start = documents;
        std::string fallback = documents;
        if (std::optional<std::string> library = libraryFolderBelow(program, documentsFolder())) {
            start = (fs::path(*library) / "Data").string();
        } else if (arrayPathExists(container)) {
            start = (fs::path(containerFolder) / "Data").string();
            fallback = containerFolder;
        }
        // The dialog starts in the fallback when Data is missing and is not to be created
        // (loading) or cannot be. For example, loading for a library without a Data folder starts
        // in the documents folder, while an instrument with only a container starts beside the
        // container.
        if (!arrayFolderExists(start)) {
            std::error_code error;
            if (!save || !fs::create_directories(start, error))
                start = fallback;
        }
        place.startFolder = start;
        return place;
    }
    case 3:
        place.path = forcedZqa(engine, pathText ? pathText : "");
        return place;
    case 2:
        if (!arrayPathExists(container)) {
            engine.setStatusMessage(kNoContainer);
            place.failed = true;
            return place;
        }
        // Saving never writes into the container: with path left empty, the transfer goes on to
        // the save dialog, which starts beside it.
        if (save) {
            place.startFolder = containerFolder;
            return place;
        }
        // The Resources folder beside the container file, else the one
        // packed inside it.
        if (fs::path resources = fs::path(containerFolder) / kResourceFolderName;
            arrayFolderExists(resources.string())) {
            // Once a Resources folder exists it alone decides: if the file is missing there, the
            // load fails and the packed item is not tried.
            const std::string candidate = (resources / "data" / (fileName + ".ZQA")).string();
            if (arrayPathExists(candidate))
                place.path = candidate;
            else
                place.failed = true;
        } else {
            place.packed = true;
        }
        return place;
    default:
        place.failed = true;
        return place;
    }
}

// Chooses the Place for a multi script, which has no library or container. Mode 3 takes the
// script's path, mode 0 opens a dialog in the documents folder, and other modes use a file
// directly in that folder, such as "<documents>/notes.zqa" for the array "!notes".
Place multiPlace(BEngine& engine, const std::string& fileName, int32_t mode, const char* pathText)
{
    Place place;
    if (mode == 3) {
        place.path = forcedZqa(engine, pathText ? pathText : "");
        return place;
    }
    const std::string documents = arrayNativeText(documentsFolder());
    place.startFolder = documents;
    if (mode != 0 && !documents.empty())
        place.path = (fs::path(documents) / zqaLeaf(fileName)).string();
    // Without this, the empty path would be taken as a request for a dialog.
    if (mode != 0 && documents.empty())
        place.failed = true;
    return place;
}

void showReaderMessage(const char* message)
{
    if (message)
        BMessageBox().show(BString(message), QV::GP::MessageBoxIcon::warning, QV::GP::MessageBoxButtons::ok,
                           QV::GP::MessageBoxResult::ok);
}

// Reads the array from the file at `path`, or (null path) from `bytes`.
bool loadArray(ScriptProcessor& processor, const std::string& name, int32_t size, const std::string* path,
               const std::string& bytes, bool showMessages)
{
    // A missing file fails here without a message, even when messages are wanted.
    if (path && !arrayPathExists(*path))
        return false;
    // Stays null unless a reader or the processor sets it, and showReaderMessage ignores null.
    const char* message = nullptr;
    const bool text = name[0] == '!';
    bool ok = false;
    if (text) {
        // The buffer has the array's own size, which the caller has checked to be at least 1. The
        // && below replaces the script's cells only after the whole read succeeded, so a failed
        // read leaves the array as it was.
        std::vector<std::string> cells(static_cast<size_t>(size));
        ok = (path ? ScriptArrayFiles::readTextArrayFile(name.c_str(), path->c_str(), cells, &message)
                   : ScriptArrayFiles::parseTextArray(name.c_str(), bytes.data(), bytes.size(), cells, &message))
             && processor.replaceTextArray(name.c_str(), cells, &message);
    } else {
        std::vector<int32_t> cells(static_cast<size_t>(size));
        ok = (path ? ScriptArrayFiles::readIntArrayFile(name.c_str(), path->c_str(), cells, &message)
                   : ScriptArrayFiles::parseIntArray(name.c_str(), bytes.data(), bytes.size(), cells, &message))
             && processor.replaceIntArray(name.c_str(), cells, &message);
    }
    if (showMessages)
        showReaderMessage(message);
    return ok;
}

// The bytes of "Resources/data/<fileName>.ZQA" packed in the container, of
// 1 .. `most` bytes; the item's place is checked against the file.
bool readPackedArray(const BPath& container, const std::string& fileName, int64_t most, std::string& bytes)
{
    BFile file;
    if (container.isEmpty() || file.open(container, false, false) != 0)
        return false;
    BPath inner;
    inner.addElement({kResourceFolderName, BPathElement::kFolder, 0});
    inner.addElement({"data", BPathElement::kFolder, 0});
    inner.addElement({fileName + ".ZQA", BPathElement::kFile, 0});
    BMonolith::ItemInfo item;
    // An empty item is refused, and so is one above the limit, before memory is set aside for it.
    // A negative limit means none.
    if (!BMonolith::locateItem(file, patchHeaderSize(file), inner, item) || item.size == 0
        || (most >= 0 && int64_t(item.size) > most))
        return false;
    bytes.assign(size_t(item.size), '\0');
    return file.seekTo(item.offset) == 0 && file.read(bytes.data(), item.size) == item.size;
}

// Returns the writer's result, or 0 when the cells could not be copied; callers take anything
// above 0 as success. The copy comes first, so when it fails the writer is not called and an
// existing file stays untouched.
int32_t saveArray(ScriptProcessor& processor, const std::string& name, int32_t size, const std::string& path)
{
    const char* message = nullptr;
    int32_t written = 0;
    if (name[0] == '!') {
        std::vector<std::string> cells(static_cast<size_t>(size));
        if (processor.copyTextArray(name.c_str(), cells, &message))
            written = ScriptArrayFiles::writeTextArrayFile(name.c_str(), cells, path.c_str());
    } else {
        std::vector<int32_t> cells(static_cast<size_t>(size));
        if (processor.copyIntArray(name.c_str(), cells, &message))
            written = ScriptArrayFiles::writeIntArrayFile(name.c_str(), cells, path.c_str());
    }
    showReaderMessage(message);
    return written;
}

// Completes the script's waiting operation, if there is one, and passes the result through so
// callers can return it directly. Request id 0 is valid; only negative ids mean none.
bool finish(BEngine& engine, int32_t requestId, bool result)
{
    if (requestId >= 0)
        ScriptRequestServices().completeCallback(engine, requestId, result ? 1 : 0);
    return result;
}

} // namespace

void setScriptArrayDialogs(ScriptArrayDialogs* dialogs) noexcept { gArrayDialogs.store(dialogs); }
ScriptArrayDialogs* scriptArrayDialogs() noexcept { return gArrayDialogs.load(); }

bool transferScriptArray(BEngine& engine, int32_t address, int32_t scriptSlot, const char* arrayName, bool save,
                         int32_t requestId, int32_t mode, const char* pathText)
{
    // The full name, mark included, is what the processor and the readers get; only the file name
    // drops the mark. "%steps" is looked up as "%steps" and stored as "steps.zqa".
    const std::string name = arrayName ? arrayName : "";
    // The file is named after the array without its type mark.
    const std::string fileName = !name.empty() && (name[0] == '!' || name[0] == '%') ? name.substr(1) : name;
    if (name.empty())
        return finish(engine, requestId, false);
    // After this check a null program can only mean the multi script, which the choice between
    // instrumentPlace and multiPlace relies on.
    BProgram* program = address >= 0 ? engine.rack().program(address) : nullptr;
    if (address >= 0 && !program)
        return finish(engine, requestId, false);
    // In these modes the name may be joined to a folder without the user seeing it. Mode 3 does
    // not use it for the path, and mode 0 only suggests it in the save dialog.
    if (mode != 3 && mode != 0 && !plainFileName(fileName)) {
        engine.setStatusMessage(kWrongFormat);
        return finish(engine, requestId, false);
    }
    Place place = program ? instrumentPlace(engine, *program, fileName, save, mode, pathText)
                          : multiPlace(engine, fileName, mode, pathText);
    if (place.failed)
        return finish(engine, requestId, false);
    ScriptProcessor* processor = slotProcessor(engine, address, scriptSlot);
    if (!processor)
        return finish(engine, requestId, false);
    const bool direct = !place.path.empty();
    // The target folder must already exist, for loading as well as saving. A bare "steps.zqa" in
    // mode 3 has an empty parent path and is refused here.
    if (direct && !arrayFolderExists(fs::path(place.path).parent_path().string())) {
        if (save && mode == 3) {
            BString message;
            message.format("%s could not be written because the requested write location does not exist.",
                           place.path.c_str());
            engine.setStatusMessage(message.text());
        }
        return finish(engine, requestId, false);
    }
    // Also guards the buffers: a negative size cast to size_t would ask for an enormous vector.
    const int32_t size = processor->arraySize(name.c_str(), name[0] == '!');
    if (size < 1)
        return finish(engine, requestId, false);
    // Read once, so the null test and the call below use the same pointer even if another thread
    // installs a different one.
    ScriptArrayDialogs* dialogs = gArrayDialogs.load();
    if (!save) {
        if (direct)
            return finish(engine, requestId, loadArray(*processor, name, size, &place.path, {}, false));
        if (place.packed) {
            std::string bytes;
            // Text arrays have no size limit, as their cells vary in length; integer arrays are
            // held to the reader's own maximum.
            const int64_t most = name[0] == '!' ? -1 : ScriptArrayFiles::kMostIntFileBytes;
            return finish(engine, requestId,
                          readPackedArray(program->resourceContainerPath, fileName, most, bytes)
                              && loadArray(*processor, name, size, nullptr, bytes, false));
        }
        const std::string chosen = dialogs ? dialogs->chooseArrayFileToLoad(place.startFolder) : std::string();
        return finish(engine, requestId,
                      !chosen.empty() && loadArray(*processor, name, size, &chosen, {}, true));
    }
    if (direct) {
        const bool written = saveArray(*processor, name, size, place.path) > 0;
        if (!written && mode == 3) {
            BString message;
            message.format("%s could not be written. This might be caused because of Zantrel not having permission "
                           "to write to the requested location.",
                           place.path.c_str());
            engine.setStatusMessage(message.text());
        }
        return finish(engine, requestId, written);
    }
    // With no dialogs installed the result is empty, just as after a cancel, and the request
    // completes with 0.
    std::string chosen =
        dialogs ? dialogs->chooseArrayFileToSave(place.startFolder, zqaLeaf(fileName)) : std::string();
    if (chosen.empty())
        return finish(engine, requestId, false);
    // The extension is appended here, not swapped as in mode 3: choosing "steps.txt" writes
    // "steps.txt.zqa", where mode 3 would give "steps.zqa".
    if (arrayUpper(fs::path(chosen).extension().string()) != ".ZQA")
        chosen += ".zqa";
    return finish(engine, requestId, saveArray(*processor, name, size, chosen) > 0);
}
