/*
 * Works out which library and instrument a snapshot belongs to and turns that into folders and
 * file paths. Names run from the program through UTF-8 conversion, then through a clean-up that
 * makes each a single folder name, and are then appended to a root. Library names come from the
 * installed services, or from built-in defaults while none is installed. The folder functions
 * report failure by an empty path or by false, so callers must check before using a result.
 */
#include "snapshot_identity.h"

#include "engine/text/bstring.h"
#include "engine/model/program.h"
#include "engine/model/snapshot.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/records/snapshot_records.h"

#include "varave/gp/file_name.h"
#include "varave/gp/special_folders.h"
#include "varave/gp/text_encoding.h"

#include <atomic>
#include <cctype>

namespace {

// Null selects the defaults in snapshotFileServices. The object is not owned here.
std::atomic<SnapshotFileServices*> gSnapshotServices{nullptr};

// Names taken from instrument files and the library registry become single
// folder names: a separator or a bare "." or ".." would reach outside the
// snapshot folders.
std::string folderName(std::string name)
{
    // "Bass/Lead" becomes "Bass_Lead" and ".." becomes "_". The mapping is not unique: "Bass/Lead"
    // and "Bass_Lead" end in the same folder.
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == '\0')
            c = '_';
    }
    if (name.empty() || name == "." || name == "..")
        name = "_";
    return name;
}

bool appendFolder(BPath& path, const std::string& name)
{
    return path.append(BPath(folderName(name).c_str(), true));
}

// Names typed in the program or taken from a file's name are UTF-8 already;
// only a name in the system code page (as older files hold it) is
// converted, or an accented name would name its folder twice encoded.
std::string utf8Of(const BString& text)
{
    const std::string bytes = text.text() ? text.text() : "";
    if (QV::GP::isValidUTF8(bytes))
        return bytes;
    std::string out;
    ansiToUtf8(out, bytes.c_str());
    return out;
}

// The registry key of the instrument's library.
void libraryKey(const BProgram& program, uint16_t& libraryId, int32_t& subId)
{
    // The second id takes precedence. A second id of 12 gives (0x7FFF, 12), while a plain library
    // id of 12 gives (12, 0).
    if (const uint16_t second = program.secondLibraryId(); second != 0) {
        libraryId = kExtendedLibraryId;
        subId = second;
    } else {
        libraryId = uint16_t(program.libraryID);
        subId = 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Services

bool SnapshotFileServices::contentLibraryName(uint32_t libraryId, int32_t subId, std::string& name)
{
    // A sub-id other than 0 fails before the registry is asked, and `name` stays as it was.
    return subId == 0 && SER::findContentLibrary(libraryId, name);
}

bool SnapshotFileServices::readSnapshotFile(BEngine&, const BPath&, BSnapshotMetaData&) { return false; }

int32_t SnapshotFileServices::loadSnapshotFile(BEngine&, const BPath&, int32_t) { return -1; }

bool SnapshotFileServices::searchMissingFile(BEngine&, BPath&) { return false; }

SnapshotFileServices& snapshotFileServices()
{
    // Built on the first call and kept until the program exits, so a reference to the defaults
    // stays valid even after other services are installed.
    static SnapshotFileServices defaults;
    SnapshotFileServices* services = gSnapshotServices.load(std::memory_order_acquire);
    return services ? *services : defaults;
}

void setSnapshotFileServices(SnapshotFileServices* services) { gSnapshotServices.store(services, std::memory_order_release); }

// ---------------------------------------------------------------------------
// Folders and files

BPath userContentRoot()
{
    // The lambda runs once, on the first call. A failure is kept as well: if the documents folder
    // cannot be found then, the path stays empty for the rest of the run.
    static const BPath root = [] {
        QV::GP::FileName documents;
        if (!QV::GP::getDocumentsFolder(documents, true, {}))
            return BPath();
        BPath folder;
        folder.assignFileName(documents);
        if (folder.isEmpty() || !folder.append(BPath("User Content", true)))
            return BPath();
        return folder;
    }();
    return root;
}

BPath instrumentLibraryFolder(const BProgram& program)
{
    if (program.libraryID == 0)
        return BPath();
    uint16_t libraryId = 0;
    int32_t subId = 0;
    libraryKey(program, libraryId, subId);
    // A path of the library root alone, resolved through the library
    // registry's folder hook: unresolved, it keeps its root element.
    BPath root;
    BPathElement element;
    element.kind = BPathElement::kLibrary;
    element.libraryId = libraryId;
    root.addElement(element);
    BPath folder = root.rebaseOnLibrary(libraryId, subId);
    // The empty test must come first, because front() needs at least one element. A library root
    // still in front means that the library was not resolved, and such a path names no folder on
    // disk.
    if (folder.isEmpty() || BPathElement::isLibraryRoot(folder.elements().front().kind))
        return BPath();
    folder.markAsFolder();
    return folder;
}

bool locateInstrumentFile(const BProgram& program, BPath& out)
{
    // A path whose file has since been moved or deleted is not an error; the search goes on in the
    // library's folder.
    if (!program.path.isEmpty() && program.path.exists()) {
        out = program.path;
        return true;
    }
    BPath candidate = instrumentLibraryFolder(program);
    // An instrument "Cello" is looked for as Instruments/Cello.zqi. The candidate grows with each
    // append, so it reaches `out` only when all of them worked and the file exists.
    if (!candidate.isEmpty() && candidate.append(BPath("Instruments", true))
        && candidate.append(BPath((folderName(utf8Of(program.name)) + ".zqi").c_str(), false))
        && candidate.exists()) {
        out = std::move(candidate);
        return true;
    }
    out.clear();
    return false;
}

bool isSnapshotFilePath(const BPath& path)
{
    // Exactly these four letters: ".zqs" (an instrument container) is not one.
    return path.extension(true) == "ZQSN";
}

// ---------------------------------------------------------------------------
// BSnapshot

std::string BSnapshot::libraryName() const
{
    if (!program)
        return {};
    if (program->libraryID == 0)
        return kProductLibraryName;
    uint16_t libraryId = 0;
    int32_t subId = 0;
    libraryKey(*program, libraryId, subId);
    std::string name;
    // Order of choice: the registry's name, the name stored in the program, the product's name. An
    // empty text moves on to the next, so the result is empty only when there is no program at
    // all.
    if (snapshotFileServices().contentLibraryName(libraryId, subId, name) && !name.empty())
        return name;
    name = utf8Of(program->libraryName);
    return name.empty() ? std::string(kProductLibraryName) : name;
}

std::string BSnapshot::instrumentName() const { return program ? utf8Of(program->name) : std::string(); }

bool BSnapshot::appendLibraryAndInstrument(BPath& path) const
{
    // Stops at the first append that fails, which can leave `path` half extended. Callers must
    // discard it then, as userSnapshotFolder does by clearing.
    return program && appendFolder(path, libraryName()) && appendFolder(path, instrumentName());
}

bool BSnapshot::userSnapshotFolder(BPath& out) const
{
    // Only the name is composed; whether the folder exists on disk is not asked here.
    out = userContentRoot();
    if (out.isEmpty() || !appendLibraryAndInstrument(out)) {
        out.clear();
        return false;
    }
    return true;
}

bool BSnapshot::factorySnapshotFolder(BPath& out) const
{
    // Cleared first and set only at the very end, so every false return leaves it empty.
    out.clear();
    if (!program || program->libraryID == 0)
        return false;
    BPath snapshots = instrumentLibraryFolder(*program);
    if (snapshots.isEmpty() || !snapshots.append(BPath("Snapshots", true)))
        return false;
    BPath folder = snapshots;
    if (program->factorySnapshotSubPathSet) {
        BPath sub;
        sub.setStoredText(program->factorySnapshotSubPath, false);
        sub.markAsFolder();
        // The sub-path comes from the instrument file: it must stay inside
        // the library's snapshot folder.
        if (sub.isEmpty() || !folder.append(sub))
            return false;
        // Must come before the prefix test: Snapshots/Cello/../../Other begins with Snapshots
        // until its ".." elements are resolved. The element count has to grow as well, so a
        // sub-path that leads back to the snapshot folder itself is refused.
        folder.normalise();
        if (!folder.startsWith(snapshots) || folder.elementCount() <= snapshots.elementCount())
            return false;
    } else if (!appendFolder(folder, instrumentName()) || !folder.isFolderOnDisk()) {
        return false;
    }
    out = std::move(folder);
    return true;
}

void BSnapshot::setCurrentName(const char* name)
{
    // Null is stored as an empty name. The program's copy is set along with it, so the two stay
    // equal.
    text = name ? name : "";
    if (program)
        program->snapshotName = text;
}

// ---------------------------------------------------------------------------
// BSnapshotMetaData

void BSnapshotMetaData::setNames(const char* library, const char* instrument)
{
    libraryName = library ? library : "";
    instrumentName = instrument ? instrument : "";
}

bool BSnapshotMetaData::matches(const char* library, const char* instrument) const
{
    // Treats null as setNames does, so null matches a stored empty name. Both names have to agree.
    return libraryName == (library ? library : "") && instrumentName == (instrument ? instrument : "");
}
