/*
 * Packs the resource folder beside an instrument into a container file, and finds single resources
 * again, on disk or inside such a container. Packing lists the source folders, builds a tree of
 * names and source paths in memory, counts into one report and only then lets the writer produce
 * the file. The picture folder is packed first, because its count correction relies on a fresh
 * report. The lookups share the mapping from resource kind to sub-folder and try the disk before
 * the inside of the instrument file.
 */
#include "resource_container.h"

#include "engine/text/bstring.h"
#include "engine/files/folder_scanner.h"
#include "engine/base/message_box.h"
#include "engine/files/monolith_writer.h"

#include "varave/gp/message_box.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace {

// One listed item, copied out of the scanner so that it outlives the scan and the list can be
// searched repeatedly.
struct FolderEntry {
    std::string name;
    BPath path;
    bool folder = false;
};

// The entries of a folder on disk or inside a monolith; empty when it
// cannot be listed.
std::vector<FolderEntry> listFolder(const BPath& folder)
{
    std::vector<FolderEntry> out;
    BFolderScanner scanner;
    // A folder that cannot be opened looks the same to callers as an empty one, so a missing
    // sub-folder packs nothing and raises no error.
    if (scanner.first(folder, false, 0, false, false, true) != BFolderScanner::kStarted)
        return out;
    while (scanner.next() == BFolderScanner::kEntry)
        out.push_back({scanner.currentName(), scanner.currentPath(), scanner.isFolder()});
    scanner.close();
    return out;
}

std::string upper(std::string text)
{
    // The cast keeps bytes above 127 from reaching toupper as negative numbers, for which its
    // behaviour is undefined.
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The extension of a file name in upper case ("" without one).
std::string upperExtension(const std::string& name)
{
    // Only the last dot counts: "a.b.txt" gives "TXT" here and "a.b" from baseName.
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : upper(name.substr(dot + 1));
}

std::string baseName(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Returns an empty path when the name cannot be appended, so callers test isEmpty instead of an
// error code.
BPath child(const BPath& folder, const std::string& name, bool isFolder)
{
    BPath out = folder;
    if (!out.append(BPath(name.c_str(), isFolder)))
        out.clear();
    return out;
}

// A file of `folder` by its name; resource names come from other machines,
// so a name that differs only in case is found too.
bool findFile(const BPath& folder, const std::string& name, BPath& out)
{
    // The direct test avoids listing the folder in the usual case. `out` is written only on
    // success.
    BPath exact = child(folder, name, false);
    if (!exact.isEmpty() && exact.exists()) {
        out = std::move(exact);
        return true;
    }
    // The extensions asked for are upper case, so on a case-sensitive file system "logo.png" is
    // found by this pass, and `out` receives the spelling on disk.
    for (const FolderEntry& entry : listFolder(folder)) {
        if (!entry.folder && textEqualsIgnoreCase(entry.name.c_str(), name.c_str())) {
            out = entry.path;
            return true;
        }
    }
    return false;
}

// Null marks an unknown kind; both lookups test for it before they build a path.
const char* subFolderOf(int32_t kind)
{
    switch (kind) {
    case ResourceKind::kPicture:
    case ResourceKind::kPictureText: return "pictures";
    case ResourceKind::kScript: return "scripts";
    case ResourceKind::kImpulseResponse: return "ir_samples";
    case ResourceKind::kScriptData: return "data";
    default: return nullptr;
    }
}

// The order is the search order: findInstrumentResourceFile stops at the first extension that
// matches.
std::vector<const char*> extensionsOf(int32_t kind)
{
    switch (kind) {
    case ResourceKind::kPicture: return {"PNG", "TGA"};
    case ResourceKind::kPictureText:
    case ResourceKind::kScript: return {"TXT"};
    case ResourceKind::kImpulseResponse: return {"WAV", "AIF", "AIFF", "QCW"};
    case ResourceKind::kScriptData: return {"ZQA"};
    default: return {};
    }
}

bool isHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Records only the name and where the data lies; no file content is read at this point.
MonolithWriter::FileNode fileNode(const FolderEntry& entry)
{
    MonolithWriter::FileNode node;
    node.name = entry.name;
    node.source = entry.path;
    return node;
}

// Pictures go in only with their property text: each text adds itself and
// the first picture of its name, PNG before TGA.
void packPictures(const BPath& folder, MonolithWriter::FolderNode& node, ResourcePackReport& report)
{
    // The list is kept because each text searches all of it for its picture, wherever the picture
    // stands in the listing.
    const std::vector<FolderEntry> entries = listFolder(folder);
    for (const FolderEntry& entry : entries) {
        if (isHiddenName(entry.name))
            continue;
        if (entry.folder) {
            ++report.subFolders;
            continue;
        }
        // Visible files are first counted as not packed, texts and pictures alike, and corrected
        // after the loop. Names beginning with a dot are not counted at all.
        ++report.notPacked;
        if (upperExtension(entry.name) != "TXT")
            continue;
        const std::string base = baseName(entry.name);
        for (const char* extension : {"PNG", "TGA"}) {
            const auto picture = std::find_if(entries.begin(), entries.end(), [&](const FolderEntry& other) {
                return !other.folder && upperExtension(other.name) == extension
                    && textEqualsIgnoreCase(baseName(other.name).c_str(), base.c_str());
            });
            if (picture == entries.end())
                continue;
            // The text goes in only once its picture is found, so a text without a picture stays
            // out and stays counted. The break keeps a TGA of the same name out when a PNG was
            // taken.
            node.files.push_back(fileNode(entry));
            node.files.push_back(fileNode(*picture));
            ++report.pictures;
            break;
        }
    }
    // Both files of a packed picture were counted as not packed when seen.
    report.notPacked -= 2 * report.pictures;
}

// `packed` refers to the counter inside `report` that belongs to this kind. The extensions must be
// given in upper case, since they are compared with an upper-cased one.
void packFiles(const BPath& folder, MonolithWriter::FolderNode& node, std::initializer_list<const char*> extensions,
               bool audio, int32_t& packed, ResourcePackReport& report)
{
    for (const FolderEntry& entry : listFolder(folder)) {
        if (isHiddenName(entry.name))
            continue;
        if (entry.folder) {
            ++report.subFolders;
            continue;
        }
        const std::string extension = upperExtension(entry.name);
        const bool wanted = std::any_of(extensions.begin(), extensions.end(),
                                        [&](const char* e) { return extension == e; });
        if (!wanted) {
            ++report.notPacked;
            continue;
        }
        MonolithWriter::FileNode file = fileNode(entry);
        // Audio entries also need a kind and a format taken from the extension; other files keep
        // the node's defaults.
        if (audio) {
            file.kind = 2;
            MonolithWriter::audioFormatFromExtension(file, extension);
        }
        node.files.push_back(std::move(file));
        ++packed;
    }
}

void showBox(const std::string& text, int icon)
{
    BMessageBox().show(BString(text.c_str()), icon, QV::GP::MessageBoxButtons::ok, 0);
}

} // namespace

std::string ResourcePackReport::text() const
{
    char line[512];
    std::snprintf(line, sizeof line,
                  "Packed picture files:\t\t%d\nPacked script files:\t\t%d\nPacked IR-sample files:\t%d\n"
                  "Packed .zqa Data files:\t%d\n",
                  int(pictures), int(scripts), int(impulseResponses), int(dataFiles));
    std::string out = std::string("Resource Container: \n\n") + line;
    // The two warnings appear only when their counts are above 0, so a complete packing shows just
    // the four totals.
    if (notPacked > 0) {
        std::snprintf(line, sizeof line, "\n\nCould not pack  %d  files!\n(Maybe missing picture property .txt files?)",
                      int(notPacked));
        out += line;
    }
    if (subFolders > 0) {
        std::snprintf(line, sizeof line,
                      "\n\nCaution: there were  %d  subfolders!\nthey can't be packed in the .zqr container.",
                      int(subFolders));
        out += line;
    }
    return out;
}

bool packResourceContainer(const BPath& containerPath, ResourcePackReport* reportOut)
{
    // The source folder is looked for beside the container to be written, not passed in by the
    // caller.
    const BPath root = child(containerPath.parent(), kResourceFolderName, true);
    if (root.isEmpty() || !root.exists())
        return false;

    MonolithWriter writer;
    writer.secondWord = MonolithFolderEntryList::kResourceContainerFlag;
    // The reference stays usable because nothing else is added to the root folder while the four
    // sub-folders are filled.
    MonolithWriter::FolderNode& resources = writer.root.folders.emplace_back();
    resources.name = kResourceFolderName;
    // The order fixes the indices used below: 0 pictures, 1 scripts, 2 data, 3 ir_samples.
    // Changing one side alone would put files into the wrong folder. All four are created even
    // when nothing goes into them.
    for (const char* name : {"pictures", "scripts", "data", "ir_samples"})
        resources.folders.emplace_back().name = name;

    ResourcePackReport report;
    packPictures(child(root, "pictures", true), resources.folders[0], report);
    packFiles(child(root, "scripts", true), resources.folders[1], {"TXT"}, false, report.scripts, report);
    packFiles(child(root, "data", true), resources.folders[2], {"ZQA"}, false, report.dataFiles, report);
    packFiles(child(root, "ir_samples", true), resources.folders[3], {"WAV", "AIF", "AIFF", "QCW"}, true,
              report.impulseResponses, report);
    // Handed over before writing, so the caller has the counts even when the write fails.
    if (reportOut)
        *reportOut = report;

    if (writer.write(containerPath) != MonolithWriter::Result::kOk) {
        showBox("Resource Container: \n\nThe container could not be written.", QV::GP::MessageBoxIcon::error);
        return false;
    }
    // A companion left from an earlier container would describe the old one.
    BPath companion = containerPath.withoutExtension();
    // For "Piano.zqr" this is "Piano.zqc" in the same folder. It is reached only after a
    // successful write; a failed one leaves the companion alone.
    if (!companion.isEmpty()) {
        companion.addToLeafName(".zqc", true);
        if (companion.exists())
            companion.deleteFile();
    }
    showBox(report.text(), QV::GP::MessageBoxIcon::information);
    return true;
}

bool findInstrumentResourceFile(BPath& result, const BPath& instrumentPath, const std::string& name, int32_t kind)
{
    // Cleared before the other arguments are used, so `result` must not be the same object as
    // `instrumentPath`.
    result.clear();
    const char* subFolder = subFolderOf(kind);
    if (!subFolder || !instrumentPath.isFile() || !instrumentPath.exists())
        return false;
    BPath inside;
    // The initialisers run in order, so `inside` is set before it is copied. A path that cannot be
    // formed becomes an empty base, which the loop skips.
    const BPath bases[] = {
        child(instrumentPath.parent(), kResourceFolderName, true),
        inside.setContainerPath(instrumentPath, BPath(kResourceFolderName, true)) ? inside : BPath(),
    };
    // The base is the outer loop, so the place outranks the extension: a TGA beside the instrument
    // wins over a PNG inside it.
    for (const BPath& base : bases) {
        if (base.isEmpty() || !base.exists())
            continue;
        const BPath folder = child(base, subFolder, true);
        for (const char* extension : extensionsOf(kind)) {
            if (findFile(folder, name + "." + extension, result))
                return true;
        }
    }
    result.clear();
    return false;
}

bool resolveResourcePath(BPath& resource, const BPath& base, int32_t kind)
{
    const char* subFolder = subFolderOf(kind);
    // The element count is tested here because the code below takes element count - 1 as an index.
    if (!subFolder || base.isEmpty() || !base.exists() || !resource.isFile() || resource.elementCount() < 1) {
        resource.clear();
        return false;
    }
    BPath relative(kResourceFolderName, true);
    // The folders `resource` came with are dropped; only its file name is looked up under the new
    // location.
    const std::string name = resource.element(resource.elementCount() - 1);
    if (!relative.append(BPath(subFolder, true)) || !relative.append(BPath(name.c_str(), false))) {
        resource.clear();
        return false;
    }
    BPath onDisk = base.parent();
    // Unlike findFile this does not scan the folder, so whether a name differing in case matches
    // is up to the file system.
    if (onDisk.append(relative) && onDisk.exists()) {
        resource = std::move(onDisk);
        return true;
    }
    BPath inside;
    if (inside.setContainerPath(base, relative) && inside.exists()) {
        resource = std::move(inside);
        return true;
    }
    resource.clear();
    return false;
}
