/*
 * Holds the table of file dialog kinds and their filters, and the dialog object that hands a
 * request to a replaceable back end. A caller installs a back end factory first, then constructs a
 * dialog, narrows its save options if need be, and calls run, which cleans the proposed path and
 * passes it on. The save mode and the absolute path choice are read from gPreferences on
 * construction and written back on destruction, unless a restriction was placed on the dialog. The
 * free functions turn filters into pattern text and back, and find an existing folder to start in.
 */
#include "app/file_dialog.h"

#include "engine/settings/preferences.h"

#include <algorithm>

namespace {

// The function-local static is constructed on first use, so a factory can be installed even while
// other globals are still being initialised. Until then it is empty, and callers test it before
// calling it.
FileDialogBackEndFactory& backEndFactory()
{
    static FileDialogBackEndFactory factory;
    return factory;
}

FileDialogFilter filterOf(const char* name, std::vector<std::string> extensions)
{
    FileDialogFilter filter;
    filter.name = name;
    filter.extensions = std::move(extensions);
    return filter;
}

std::map<int32_t, FileDialogKindEntry> buildKindTable()
{
    std::map<int32_t, FileDialogKindEntry> table;
    // The one extension serves twice: as the kind's own extension and as the single entry of its
    // filter. The whole entry is assigned, so anything extra for a kind has to be set after this
    // call, as for kind 16 below.
    const auto save = [&](int32_t kind, const char* title, const char* filter, const char* extension) {
        table[kind] = {extension, title, {filterOf(filter, {extension})}};
    };
    save(2, "Save Instrument", "Zantrel Instruments (*.zqi)", "zqi");
    save(3, "Save Instrument Bank", "Zantrel Instrument Banks (*.zqb)", "zqb");
    save(4, "Save Multi-Instrument", "Zantrel Multi-Instruments (*.zqm)", "zqm");
    save(5, "Save Preset", "Zantrel Module Presets (*.zqp)", "zqp");
    save(6, "Save Output Section Preset", "Zantrel Output Section Presets (*.cfg)", "cfg");
    save(7, "Save Group", "Zantrel Groups (*.zqg)", "zqg");
    save(9, "Save Sample (WAV)", "WAV Samples (*.wav)", "wav");
    save(10, "Save Instrument", "Zantrel Instruments (*.zqi)", "zqi");
    save(11, "Save Multi-Instrument", "Zantrel Multi-Instruments (*.zqm)", "zqm");
    save(12, "Save MIDI file", "MIDI files (*.mid)", "mid");
    save(13, "Save Text file", "Text files (*.txt)", "txt");
    save(14, "Save Script Array", "Zantrel Script Array files (*.zqa)", "zqa");
    save(15, "Save VESK sound", "VESK sound (*.vsd)", "vsd");
    save(16, "Create Resource Container", "Zantrel Resource Container (*.zqr)", "zqr");
    table[16].replacesKnownExtension = true;

    // Open kinds leave their own extension empty, and one kind may offer several filters, the
    // combined one listed first.
    const auto open = [&](int32_t kind, const char* title, std::vector<FileDialogFilter> filters) {
        table[kind] = {std::string(), title, std::move(filters)};
    };
    open(27, "Locate Sample",
         {filterOf("All Sample Types", {"wav", "aif", "aiff", "snd", "zqs", "qcw"}),
          filterOf("WAV Samples (*.wav)", {"wav"}), filterOf("AIFF Samples (*.aif / *.aiff)", {"aif", "aiff"}),
          filterOf("MPC Samples (*.snd)", {"snd"}), filterOf("Compressed Samples (*.qcw)", {"qcw"})});
    // Programs here carry no extension: the filter lists every file the
    // system may run, and says so.
    FileDialogFilter programs = filterOf("Programs (runnable files and *.exe)", {"exe"});
    // Set before the filter goes into the list below, because the initializer list takes a copy.
    programs.programs = true;
    open(28, "Locate Executable File", {programs});
    open(29, "Locate Picture File", {filterOf("Picture files (*.tga / *.png)", {"tga", "png"})});
    open(30, "Locate Resource File", {filterOf("Resource files (*.zqr)", {"zqr"})});
    open(31, "Locate Text File", {filterOf("Text files (*.txt)", {"txt"})});
    open(32, "Locate Container File",
         {filterOf("Container files (*.zqs / *.zqx / *.zqi / *.zqm / *.zqb / *.qcw / *.zqr)",
                   {"zqs", "zqx", "zqi", "zqm", "zqb", "qcw", "zqr"})});
    // The folder kind has no filters at all, so code that reads a kind's filters must cope with an
    // empty list.
    open(33, "Locate Folder", {});

    open(19, "Load Zantrel Instrument", {filterOf("Zantrel Instruments (*.zqi)", {"zqi"})});
    open(20, "Load Zantrel Bank", {filterOf("Zantrel Instrument Banks (*.zqb)", {"zqb"})});
    open(21, "Load Zantrel Multi-Instrument", {filterOf("Zantrel Multi-Instruments (*.zqm)", {"zqm"})});
    open(22, "Load Patch",
         {filterOf("All Zantrel Patch Types (*.zqi / *.zqb / *.zqm)", {"zqi", "zqb", "zqm"}),
          filterOf("Zantrel Instruments (*.zqi)", {"zqi"}), filterOf("Zantrel Banks (*.zqb)", {"zqb"}),
          filterOf("Zantrel Multis (*.zqm)", {"zqm"})});
    open(23, "Load Group",
         {filterOf("All Group Types (*.zqg / *.tqc3 / *.tqcl)", {"zqg", "tqc3", "tqcl"}),
          filterOf("Zantrel Groups (*.zqg)", {"zqg"}), filterOf("Zorazid Cells (*.tqc3 / *.tqcl)", {"tqc3", "tqcl"})});
    open(24, "Load Kit",
         {filterOf("Zorazid Kits (*.tqk1 / *.tqk2 / *.tqk3 / *.tqkt)", {"tqk1", "tqk2", "tqk3", "tqkt"}),
          filterOf("Zorazid 1 Kits (*.tqk1)", {"tqk1"}), filterOf("Zorazid 2 Kits (*.tqk2)", {"tqk2"}),
          filterOf("Zorazid 3 Kits (*.tqk3)", {"tqk3"}), filterOf("Zorazid 4 Kits (*.tqkt)", {"tqkt"})});
    open(25, "Load Cell",
         {filterOf("Zorazid Cell Files (*.tqc2 / *.tqc3 / *.tqcl / *.wav / *.aif / *.aiff)",
                   {"tqc2", "tqc3", "tqcl", "wav", "aif", "aiff"}),
          filterOf("Zorazid 2 Cells (*.tqc2)", {"tqc2"}), filterOf("Zorazid 3 Cells (*.tqc3)", {"tqc3"}),
          filterOf("Zorazid 4 Cells (*.tqcl)", {"tqcl"}), filterOf("WAV Samples (*.wav)", {"wav"}),
          filterOf("AIFF Samples (*.aif / *.aiff)", {"aif", "aiff"})});
    open(26, "Load Zantrel Script Array", {filterOf("Zantrel Script Array files (*.zqa)", {"zqa"})});
    return table;
}

// The proposed file keeps every character a file name here can hold, so a
// save proposes the very file an instrument named "Strings: Legato?" came
// from. Only "/" inside a name, which would part folders, and "<", which
// opens a path inside a container file, become "_".
BPath withSafeNames(const BPath& proposed)
{
    // A path of this kind is passed through whole; its elements are not rewritten.
    if (proposed.kind() == BPath::kImplementation)
        return proposed;
    BPath safe;
    for (BPathElement element : proposed.elements()) {
        // Only folder and file names are rewritten, so a file "Pad/Soft<2" becomes "Pad_Soft_2",
        // while elements of other kinds are copied as they are.
        if (element.kind == BPathElement::kFolder || element.kind == BPathElement::kFile) {
            std::replace(element.text.begin(), element.text.end(), '/', '_');
            std::replace(element.text.begin(), element.text.end(), '<', '_');
        }
        safe.addElement(element);
    }
    return safe;
}

} // namespace

const std::map<int32_t, FileDialogKindEntry>& fileDialogKinds()
{
    // Built once, on the first call, and constant afterwards, so the returned reference stays
    // valid for callers that keep it.
    static const std::map<int32_t, FileDialogKindEntry> table = buildKindTable();
    return table;
}

// Returns a copy; an unknown kind gives a default entry instead of failing.
FileDialogKindEntry fileDialogKind(int32_t kind)
{
    const auto& table = fileDialogKinds();
    const auto found = table.find(kind);
    return found == table.end() ? FileDialogKindEntry{} : found->second;
}

// Climbs from the parent of the path, one element at a time, until a folder exists. The result is
// empty when nothing on the way exists, so callers must handle an empty path.
BPath existingFolderOf(const BPath& path)
{
    BPath folder = path.parent();
    while (!folder.isEmpty() && !folder.exists())
        if (!folder.dropTrailing(1))
            return BPath();
    return folder;
}

// Joins the extensions only: {"aif", "aiff"} gives "*.aif;*.aiff". A filter that holds just names
// or everyFile gives an empty string.
std::string filterPattern(const FileDialogFilter& filter)
{
    std::string pattern;
    for (const std::string& extension : filter.extensions) {
        if (!pattern.empty())
            pattern += ';';
        pattern += "*." + extension;
    }
    return pattern;
}

// Reads name and pattern parts in turn, each closed by a bar: "Text|*.txt;*.md|" gives one filter
// named "Text" with the extensions "txt" and "md". Text after the last bar is not taken, nor is a
// name without a pattern part.
std::vector<FileDialogFilter> filtersFromPairs(const std::string& pairs)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t bar = pairs.find('|'); bar != std::string::npos; bar = pairs.find('|', start)) {
        parts.push_back(pairs.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<FileDialogFilter> filters;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        FileDialogFilter filter;
        filter.name = parts[i];
        std::size_t from = 0;
        const std::string& patterns = parts[i + 1];
        while (from <= patterns.size()) {
            // find answers npos when no semicolon is left; the minimum turns that into the end of
            // the text, so the last pattern is taken and the next start lies past the end, which
            // stops the loop.
            const std::size_t end = std::min(patterns.find(';', from), patterns.size());
            const std::string pattern = patterns.substr(from, end - from);
            if (pattern == "*.*" || pattern == "*")
                filter.everyFile = true;
            else if (pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0)
                filter.extensions.push_back(pattern.substr(2));
            else if (!pattern.empty())
                filter.names.push_back(pattern);
            from = end + 1;
        }
        // A pair whose patterns were all empty would match nothing, so it is dropped.
        if (filter.everyFile || !filter.extensions.empty() || !filter.names.empty())
            filters.push_back(std::move(filter));
    }
    return filters;
}

// A mode that is disabled or unknown is ignored and the former choice stays.
void FileDialogOptions::chooseMode(int32_t mode)
{
    const bool enabled = (mode == 0 && patchOnlyEnabled()) || (mode == 1 && patchWithSamplesEnabled()) ||
                         (mode == 2 && monolithEnabled());
    if (enabled)
        saveMode = mode;
}

// The default entry answers an empty path. Otherwise the typed text is placed below the current
// folder: "Samples" in "/Music/Vol. 1" gives "/Music/Vol. 1/Samples", while "/tmp" is not appended
// and gives the current folder itself.
BPath FileDialogOptions::subFolderFromBox(const std::string& text, const BPath& currentFolder)
{
    if (text == kDefaultSubFolder)
        return BPath();
    BPath folder = currentFolder;
    BPath relative;
    relative.setText(text, BPath::kNativeStyle);
    // A text that names a root of its own cannot follow the folder. Only
    // the typed names are made valid: the folder the user is in stays the
    // folder it is, full stops and all, so the samples land inside it.
    if (!relative.isEmpty() && !relative.isAbsolute() && text.front() != '/' && text.front() != '\\') {
        relative.makeValidNames(true);
        folder.append(relative);
    }
    folder.normalise();
    folder.markAsFolder();
    return folder;
}

void setFileDialogBackEndFactory(FileDialogBackEndFactory factory) { backEndFactory() = std::move(factory); }

CustomFileDialog::CustomFileDialog(QV::UIA::WindowBase* parent)
{
    options_.saveMode = gPreferences.saveDlgMode;
    options_.absolutePath = gPreferences.saveDlgAbsolutePaths;
    // Without a factory, or when it returns nothing, impl_ stays null and run answers false.
    if (backEndFactory())
        impl_ = backEndFactory()();
    if (impl_)
        impl_->setParentWindow(parent);
}

CustomFileDialog::~CustomFileDialog()
{
    // A restriction may have forced the save mode, so a restricted dialog leaves the stored
    // preferences alone; otherwise that forced mode would become the user's default.
    if (restricted_)
        return;
    gPreferences.saveDlgMode = options_.saveMode;
    gPreferences.saveDlgAbsolutePaths = options_.absolutePath;
}

void CustomFileDialog::setStartFolder(const BPath& folder)
{
    if (&folder != &startFolder_)
        startFolder_ = folder;
}

void CustomFileDialog::disableMonolith(bool on)
{
    options_.monolithDisabled = on;
    restricted_ = true;
    // Mode 2 is the monolith, so a choice of it falls back to mode 1, the patch with samples.
    if (options_.saveMode == 2)
        options_.saveMode = 1;
}

void CustomFileDialog::disableSampleSaving(bool on)
{
    options_.samplesDisabled = on;
    restricted_ = true;
    // Mode 0, the patch alone, is the one mode that writes no samples.
    options_.saveMode = 0;
}

void CustomFileDialog::disablePatchOnly(bool on)
{
    options_.patchOnlyDisabled = on;
    restricted_ = true;
    if (options_.saveMode == 0)
        options_.saveMode = 1;
}

bool CustomFileDialog::run(const BPath& startPath)
{
    // Cleared before anything can fail, so a run that ends without a choice doesn't leave the
    // previous run's selection behind.
    selected_.clear();
    if (!impl_)
        return false;
    // The folder chooser gets its start path unchanged, since replacing a "<" in a real folder's
    // name would point at a different folder.
    const BPath proposed = kind_ != kLocateFolderDialog ? withSafeNames(startPath) : startPath;
    return impl_->run(*this, proposed);
}
