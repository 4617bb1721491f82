/*
 * Saves the whole rack, one slot, one program or one group as a patch. Each entry goes through
 * runSave, which holds the save scope, picks a saver class by mode, sets it up, calls its save()
 * and turns an abort into a result code. save() puts the new name and folders into the rack first,
 * since the written objects carry them, then builds the container in a repository and writes it to
 * the target. RackRecords puts the former values back after a failure, a stop or a copy. Recent
 * files, the database queue and changed marks are left to the entries and are touched after a
 * successful save.
 */
#include "engine/patchio/patch_saving.h"

#include "engine/files/file_utilities.h"
#include "engine/base/message_box.h"
#include "engine/files/patch_header.h"
#include "engine/settings/preferences.h"
#include "engine/paths/program_folders.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/instrument_restore.h"
#include "engine/patchio/patch_data_writers.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/records/small_records_copies.h"
#include "engine/patchio/save_files.h"
#include "engine/patchio/sound_items.h"
#include "engine/samples/replacing_file.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/ser_errors.h"
#include "patch_saver.h"

#include "engine/files/file.h"
#include "sound/qvsound/chunk_items.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_system.h"
#include "varave/gp/memory_storage.h"
#include "varave/gp/message_box.h"

#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>

namespace {

namespace Box = QV::GP;

// Saves run strictly one after another; a save may start another (the
// default multi from inside a batch) on the same thread.
std::recursive_mutex& saveSection()
{
    // A function-local static is built on first use, and the language guarantees that threads
    // racing to that first use get one finished mutex.
    static std::recursive_mutex section;
    return section;
}

// The save section and the background loader's pause for one save; the
// loader is woken when the last pause ends.
class SaveScope {
public:
    // The lock is taken in the initialiser list, before the body raises the busy count, and as a
    // member it is released after the destructor's body. So the count goes up and down while the
    // section is held, and a waiting save cannot slip in between.
    SaveScope()
        : lock_(saveSection())
    {
        acquireGlobalBusyCount();
    }
    ~SaveScope() { releaseGlobalBusyCount(); }
    SaveScope(const SaveScope&) = delete;
    SaveScope& operator=(const SaveScope&) = delete;

private:
    std::lock_guard<std::recursive_mutex> lock_;
};

int ask(const char* text, int icon, int buttons, int defaultButton)
{
    return BMessageBox().show(BString(text), icon, buttons, defaultButton);
}

// The file's name without its extension, as UTF-8: the same text a load of
// that file names the object with, so the panels show it and the next save
// proposes the file again.
std::string nameOf(const BPath& target)
{
    // An empty target gives an empty name, which save() takes to mean that the present names stay
    // as they are.
    if (target.isEmpty())
        return std::string();
    // For a target whose leaf is "zantrel_def.zqm" the result is "zantrel_def". The count is
    // checked first because a leaf without elements would otherwise be indexed at -1.
    const BPath leaf = target.leaf().withoutExtension();
    return leaf.elementCount() > 0 ? leaf.element(leaf.elementCount() - 1) : std::string();
}


// The parent is marked as a folder because the result serves as a directory, both in the save
// settings and as the base for relative sample paths.
BPath folderOf(const BPath& target)
{
    BPath folder = target.parent();
    folder.markAsFolder();
    return folder;
}

// The attributes of a sound: its categories, modes and module marks.
bool hasAttributes(const QV::SOUND::SoundInfoData& info)
{
    return !info.modules.empty() || !info.categories.empty() || !info.modes.empty();
}

// Takes the mark out of modules and modes; a category of the same name stays. Erasing a mark that
// is not there does nothing, so callers need not test for it.
void removeAttribute(QV::SOUND::SoundInfoData& info, const std::string& attribute)
{
    info.modules.erase(attribute);
    info.modes.erase(attribute);
}

// Whether a multi's sound information carries anything worth copying.
bool isBlankInfo(const QV::SOUND::SoundInfoData& info)
{
    // The name counts as content. save() has already put the file's name into the rack's
    // information when it asks this, so a multi can be found blank only when the target gave no
    // name.
    return info.name.empty() && info.author.empty() && info.vendor.empty() && info.comment.empty()
        && info.bankPath.empty() && !hasAttributes(info) && info.properties.empty();
}

// The rack's records a save changes, taken before and put back when the
// file could not be put in place: a failed save leaves the rack as it was.
class RackRecords {
public:
    // Nothing is copied here. Each keep method has to run before the save changes the records it
    // covers, and restore() touches just the parts that were kept.
    explicit RackRecords(BEngine& engine)
        : rack_(engine.rack())
    {
    }

    void keepMulti()
    {
        multi_ = true;
        multiName_ = rack_.soundInfo.name;
        rackName_ = rack_.name;
        multiSettings_ = rack_.saveSettings;
    }
    // Holds on to the slot by pointer, so the slot must outlive this object. save() calls it ahead
    // of recordSettings, which overwrites the settings copied here.
    void keepSlot(BProgramContainer& slot)
    {
        slot_ = &slot;
        slotSettings_ = slot.saveSettings;
        bankName_ = slot.name;
        slotFolder_ = slot.instrumentFolder;
        slotFolderText_ = slot.text;
    }
    void keepProgram(BProgram& program)
    {
        program_ = &program;
        programName_ = program.name;
        infoName_ = program.soundInfo.name;
        programPath_ = program.path;
    }
    // Does nothing when no keep method ran, as in a group save, so save() can call it on any
    // unsuccessful path without asking what was changed.
    void restore()
    {
        if (multi_) {
            rack_.soundInfo.name = multiName_;
            rack_.name = rackName_;
            rack_.saveSettings = multiSettings_;
        }
        if (slot_) {
            slot_->saveSettings = slotSettings_;
            slot_->name = bankName_;
            slot_->instrumentFolder = slotFolder_;
            slot_->text = slotFolderText_;
        }
        if (program_) {
            program_->name = programName_;
            program_->soundInfo.name = infoName_;
            program_->path = programPath_;
        }
    }

private:
    BBank& rack_;
    bool multi_ = false;
    std::string multiName_;
    BString rackName_;
    SaveSettings multiSettings_;
    // Null until keepSlot runs; restore() uses it as the sign that slot records were kept.
    // program_ works the same way.
    BProgramContainer* slot_ = nullptr;
    SaveSettings slotSettings_;
    BString bankName_;
    BPath slotFolder_;
    BString slotFolderText_;
    BProgram* program_ = nullptr;
    BString programName_;
    std::string infoName_;
    BPath programPath_;
};

// With markSaved false the hasBeenSaved mark keeps its value rather than being cleared.
void recordSettings(SaveSettings& settings, const BEngine::PatchSaver& saver, bool markSaved)
{
    settings.path = folderOf(saver.targetPath);
    // Has to be read here: save() later replaces sampleFolder with "Samples" or the target's
    // folder for its write context, and the rack should remember the folder chosen for this save.
    settings.origSubDir = saver.sampleFolder;
    settings.origSaveMode = saver.kind;
    settings.origAbsolutePaths = saver.absolutePaths;
    settings.origCompressedSamples = saver.compressSamples;
    if (markSaved)
        settings.hasBeenSaved = true;
}

// Each distinct sample counted once per program, its size taken as the
// signed 32-bit value the sample keeps.
int64_t programSampleBytes(const BProgram& program, int32_t group)
{
    // By file: zones that play one file count it once even where each
    // holds a sample object of its own.
    std::set<std::string> counted;
    // 64 bits wide, because the sum over many samples can pass what the 32-bit sizes hold. A
    // negative group takes in the zones of all groups.
    int64_t sum = 0;
    for (int32_t z = 0; z < program.zoneCount(); ++z) {
        const BZone* zone = program.zone(z);
        if (!zone || !zone->sample || (group >= 0 && zone->groupIndex != group))
            continue;
        // insert() reports true just for the first zone with a given path: three zones playing one
        // 4,000-byte file add 4,000, not 12,000.
        if (counted.insert(zone->sample->path.toText(false, BPath::kNativeStyle)).second)
            sum += int32_t(zone->sample->playback.dataSize);
    }
    return sum;
}

// The counts the header carries.
struct HeaderCounts {
    // Starts at zero and adds up over programs; a group save fills the fields directly instead of
    // calling addProgram.
    uint32_t instruments = 0;
    uint32_t zones = 0;
    uint32_t groups = 0;
    int64_t sampleBytes = 0;

    void addProgram(const BProgram& program)
    {
        ++instruments;
        zones += uint32_t(program.zoneCount());
        groups += uint32_t(program.groupCount());
        // The set of counted paths lasts for one call, so a file played by two programs of a multi
        // adds its size twice.
        sampleBytes += programSampleBytes(program, -1);
    }
    void store(BPatchHeader& header) const
    {
        header.setU16(PatchHeaderField::kZoneCount, uint16_t(zones));
        header.setU16(PatchHeaderField::kGroupCount, uint16_t(groups));
        header.setU16(PatchHeaderField::kInstrumentCount, uint16_t(instruments));
        // The size is split over two 32-bit fields: 5,000,000,000 bytes are stored as low
        // 705,032,704 and high 1, since 1 × 4,294,967,296 + 705,032,704 gives the sum back.
        const auto total = uint64_t(sampleBytes);
        header.setU32(PatchHeaderField::kSampleSizeLow, uint32_t(total));
        header.setU32(PatchHeaderField::kSampleSizeHigh, uint32_t(total >> 32));
    }
};

// The instrument's own header fields: library, info page, icon.
void fillInstrumentFields(BPatchHeader& header, const BProgram& program)
{
    // A library instrument of a user library stores its second id there.
    const uint16_t secondId = program.secondLibraryId();
    // The one library field holds either id. The flag is added just in this branch, so the header
    // tells which of the two it carries; changing one line without the other would make the id
    // ambiguous.
    if (secondId != 0) {
        header.setU16(PatchHeaderField::kLibraryId, secondId);
        header.setU32(PatchHeaderField::kFlags, program.loadingFlags | kPatchFlagUserLibrarySubId);
    } else {
        header.setU16(PatchHeaderField::kLibraryId, uint16_t(program.libraryID));
        header.setU32(PatchHeaderField::kFlags, program.loadingFlags);
    }
    header.setU32(PatchHeaderField::kIcon, uint32_t(program.catIconIdx));
    // text() can be null for a string that was never set; the header then gets an empty text.
    header.setAuthor(program.instrumentAuthor.text() ? program.instrumentAuthor.text() : "");
    header.setInfoText(program.instrumentURL.text() ? program.instrumentURL.text() : "");
    header.setInfoChoice(0, uint8_t(program.instrumentCat1));
    header.setInfoChoice(1, uint8_t(program.instrumentCat2));
    header.setInfoChoice(2, uint8_t(program.instrumentCat3));
}

// Goes by the order of programList and skips numbers that have no program behind them. Null means
// the slot holds no instrument at all.
BProgram* firstProgram(const BProgramContainer& slot)
{
    for (int16_t number : slot.programList)
        if (BProgram* program = slot.program(number))
            return program;
    return nullptr;
}

// An instrument of the rack that this save leaves out and that uses the
// target file itself or a file inside it (a sample, an impulse response or
// a wallpaper of a monolith it was loaded from), or null. Replacing that
// file would take them from under it.
const BProgram* otherInstrumentPlayingFrom(BBank& rack, const BPath& target, int32_t slot, int32_t program)
{
    // A multi save (slot below 0) leaves no instrument out, and a target that does not exist yet
    // cannot be in use, so neither needs the search.
    if (target.isEmpty() || slot < 0 || !target.exists())
        return nullptr;
    // Matches the target itself and, for a path inside a container, the container file that holds
    // it.
    const auto fromTarget = [&target](const BPath& path) {
        return path == target || (path.kind() == BPath::kInFileContainer && path.containerFile() == target);
    };
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        BProgramContainer* container = rack.slot(s);
        if (!container)
            continue;
        // With program below 0 the whole saved slot is skipped. Otherwise just the one program is:
        // saving program 3 of the bank in slot 2 still checks that bank's other programs, because
        // they stay behind and may read from the target.
        for (int16_t number : container->programList) {
            BProgram* other = container->program(number);
            // The saved instrument (or the bank) is written whole into the
            // new file and moves over to it.
            if (!other || (s == slot && (program < 0 || number == program)))
                continue;
            if (programUsesFile(*other, fromTarget))
                return other;
        }
    }
    return nullptr;
}

} // namespace

std::string fileInUseMessage(const std::string& fileName, const std::string& instrument)
{
    return "\"" + fileName + "\" was not replaced: the instrument \"" + instrument
         + "\" in the rack uses files from it.\n\nSave under another name, or remove that instrument "
           "from the rack first.";
}

// ---------------------------------------------------------------------------
// The saver operations

bool BEngine::PatchSaver::confirmOverwrite()
{
    // The answer true means the save must stop. False means go on, whether no question was needed
    // or the user agreed to lose the samples. Targets inside a container are not asked about here.
    if (targetPath.isEmpty() || targetPath.kind() != BPath::kOrdinary || !targetPath.exists())
        return false;
    const bool container = QV::GP::isFileContainer(targetPath.toFileName());
    // The second form of monolith is known by its header: the size must match before word 42 is
    // looked at, and a file already found to be a container skips both tests.
    const bool oldMonolith = !container && patchHeaderSizeOf(targetPath) == kPatchHeader2Size
                          && headerWord42IsOne(targetPath);
    if (!container && !oldMonolith)
        return false;
    // "No" is the default button, so a hasty key press keeps the samples.
    if (ask(kOverwriteMonolithQuestion, Box::MessageBoxIcon::question, Box::MessageBoxButtons::yesNo,
            Box::MessageBoxResult::no)
        == Box::MessageBoxResult::yes)
        return false;
    // save() returns 0 for a declined overwrite, the same number as for a saved file. This flag is
    // what lets runSave tell the two apart.
    aborted = true;
    return true;
}

// A plain patch has no samples to write, and 0 stands for success. save() calls this just for the
// other two kinds, for which runSave builds derived savers.
int32_t BEngine::PatchSaver::writeSamples()
{
    return 0;
}

// Called after the patch has been written, and just for the monolith kind. A result other than 0
// makes save() delete the written file.
int32_t BEngine::PatchSaver::packMonolith(const BPath&, const BPatchHeader&)
{
    return 0;
}

// The question warns of a monolith being replaced by a patch without samples. Here the new file is
// a monolith too, so there is nothing to ask.
bool BEngine::PatchSaverMonolith::confirmOverwrite()
{
    return false;
}

// Needs setup() first. The refusals come before any change to the rack; then the records are kept
// and changed, the file is written, and the records are put back unless the save succeeded. A
// result of 0 means saved only when aborted is false.
int32_t BEngine::PatchSaver::save()
{
    BBank& rack = engine->rack();
    if (const BProgram* other = otherInstrumentPlayingFrom(rack, targetPath, slot, program)) {
        const BPath leaf = targetPath.leaf();
        const std::string text = fileInUseMessage(leaf.element(leaf.elementCount() - 1),
                                                  other->name.text() ? other->name.text() : "");
        BMessageBox().show(BString(text.c_str()), Box::MessageBoxIcon::error, Box::MessageBoxButtons::ok,
                           Box::MessageBoxResult::ok);
        // The message has just been shown, so this code keeps callers from adding a second one.
        return PatchSaveResult::kFailedReported;
    }
    // Refused before anything is written or recorded: the caller says the
    // file could not be saved there, and the work stays unsaved.
    if (isReadOnlyFile(targetPath))
        return PatchSaveResult::kFailed;
    if (confirmOverwrite())
        return 0;
    const std::string name = nameOf(targetPath);
    RackRecords records(*engine);
    // Null here stands for a multi save as well as for a slot that is not there. The branches
    // below test slot < 0 first, so the later null test means a missing slot.
    BProgramContainer* slotObject = slot >= 0 ? rack.slot(slot) : nullptr;
    BProgram* saved = nullptr;

    // What the save records in the rack goes into the saved objects too; it
    // is taken back below when the file does not get into place.
    if (slot < 0) {
        wholeMulti = true;
        firstSlot = 0;
        endSlot = BBank::kSlotCount;
        records.keepMulti();
        // The multi takes the file's name, as a loaded multi does: the rack
        // shows it and the next save proposes it.
        if (!name.empty()) {
            rack.soundInfo.name = name;
            rack.name = name.c_str();
        }
        // The multi's own hasBeenSaved mark is not set here, unlike a slot's below.
        recordSettings(rack.saveSettings, *this, false);
    } else if (!slotObject) {
        return -1;
    } else if (group < 0) {
        // Has to come before recordSettings, or the copy would already hold the new settings.
        records.keepSlot(*slotObject);
        recordSettings(slotObject->saveSettings, *this, true);
        // The slot's instrument now lives in the folder it was saved to: the
        // next quick save writes there, and the header's arrows step through
        // that folder, not the one it was loaded from.
        if (!targetPath.isEmpty()) {
            slotObject->instrumentFolder = slotObject->saveSettings.path;
            // The text shows the folder only if it is really on disk; otherwise it is cleared, so
            // it does not keep naming the former folder.
            slotObject->text = slotObject->instrumentFolder.isFolderOnDisk()
                                   ? BString(slotObject->instrumentFolder.toText(false, BPath::kNativeStyle).c_str())
                                   : BString("");
        }
        // A bank counts as whole only when no program was chosen. With one chosen, the save takes
        // the else branch and writes that program as an instrument.
        if (program < 0 && slotObject->kind() == BProgramContainer::kBank) {
            wholeBank = true;
            if (!name.empty())
                slotObject->name = name.c_str();
        } else {
            // No chosen program means program 0, or the first one listed if 0 is vacant. A program
            // asked for by number gets no such substitute: if it is missing, the save fails.
            saved = slotObject->program(program < 0 ? 0 : program);
            if (!saved)
                saved = program < 0 ? firstProgram(*slotObject) : nullptr;
            if (!saved) {
                // The slot's settings and folder were changed above, and this return does not
                // reach the common restore at the end.
                records.restore();
                return -1;
            }
            records.keepProgram(*saved);
            if (!name.empty()) {
                saved->name = name.c_str();
                saved->soundInfo.name = name;
                saved->path = targetPath;
            }
        }
    } else {
        // A group has to belong to one instrument, so a bank needs a chosen program here. This
        // branch records nothing in the rack, which leaves restore() with nothing to undo.
        if (program < 0 && slotObject->kind() == BProgramContainer::kBank)
            return -1;
        saved = slotObject->program(program < 0 ? 0 : program);
        if (!saved)
            saved = program < 0 ? firstProgram(*slotObject) : nullptr;
        if (!saved || group >= saved->groupCount())
            return -1;
    }

    // The writing sits in a lambda so that each early return inside it still reaches the restore
    // below. A step moved out of it would need its own restore.
    const int32_t result = [&]() -> int32_t {
        // Samples go first, so when they cannot be written no patch file is made that refers to
        // them. A stop by the user returns 0 here and is told apart by aborted.
        if (kind == kKindWithSamples || kind == kKindMonolith) {
            if (writeSamples() != 0)
                return aborted ? 0 : PatchSaveResult::kFailedReported;
        }

        if (wholeMulti)
            fileKindCode = PatchKind::kMulti;
        else if (wholeBank)
            fileKindCode = PatchKind::kBank;
        else if (group >= 0)
            fileKindCode = PatchKind::kGroupData;
        else
            fileKindCode = PatchKind::kInstrument;

        BPath writePath = targetPath;
        // The prefix changes just the name of the file written; the name and path recorded in the
        // rack come from targetPath without it.
        if (!folderPrefix.isNull() && *folderPrefix.text())
            writePath.addToLeafName(folderPrefix.text(), false);

        // Held until the lambda returns, through serialising, writing and packing. The save
        // section is already held at this point, so code that needs both locks must take them in
        // this order or risk a deadlock. The repository is declared after the lock and is
        // therefore destroyed before it is released.
        std::lock_guard<std::recursive_mutex> repositoryHeld(SER::repositoryLock());
        BQVSRepository repository;
        if (!repository.root())
            return -1;
        QV::SOUND::Item* parent = repository.root();
        // An instrument's item sits directly under the root; multis, banks and groups get an
        // application item in between.
        if (fileKindCode != PatchKind::kInstrument)
            parent = parent->addChild(QV::SOUND::kTypeAppSpecific, QV::SOUND::kTagQVSD);
        // The cast gives null both when no child was made and when the child has another type, so
        // the one test below covers both.
        auto* item = parent ? dynamic_cast<BQVSoundPreset*>(parent->addChild(kTypeSoundPreset, kTagQVZ4)) : nullptr;
        if (!item || !item->soundHeader() || !item->presetChunk())
            return -1;
        QV::SOUND::SoundInfoData document;

        BPatchHeader header;
        header.init();
        header.setU16(PatchHeaderField::kPatchKind, uint16_t(fileKindCode));
        HeaderCounts counts;
        if (wholeMulti) {
            uint16_t libraryId = 0;
            uint32_t flags = 0;
            SER::instrumentLibraryIds(*engine, -1, libraryId, flags);
            header.setU16(PatchHeaderField::kLibraryId, libraryId);
            header.setU32(PatchHeaderField::kFlags, flags);
            if (!isBlankInfo(rack.soundInfo))
                document = rack.soundInfo;
            const BProgram* only = nullptr;
            for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
                const BProgramContainer* container = rack.slot(s);
                if (!container)
                    continue;
                for (int16_t number : container->programList)
                    if (const BProgram* p = container->program(number)) {
                        counts.addProgram(*p);
                        // Holds the last program seen. It is used only when the count is 1, where
                        // last and sole are the same.
                        only = p;
                    }
            }
            // A multi of one instrument describes itself as that instrument.
            if (counts.instruments == 1 && only && !hasAttributes(document)) {
                document.modules = only->soundInfo.modules;
                document.categories = only->soundInfo.categories;
                document.modes = only->soundInfo.modes;
                std::string bank;
                // Keeps just the first element of the instrument's bank path: {"Strings", "Solo"}
                // becomes {"Strings"}, and an empty path stays empty.
                document.setBankPath(only->soundInfo.bankPathItem(0, bank) ? std::vector<std::string>{bank}
                                                                           : std::vector<std::string>{});
                // The mark may have come along with the copied modules or modes, and would declare
                // this multi to be an instrument.
                removeAttribute(document, "ZantrelInstrument");
            }
        } else if (wholeBank) {
            uint16_t libraryId = 0;
            uint32_t flags = 0;
            SER::instrumentLibraryIds(*engine, slot, libraryId, flags);
            header.setU16(PatchHeaderField::kLibraryId, libraryId);
            header.setU32(PatchHeaderField::kFlags, flags);
            for (int16_t number : slotObject->programList)
                if (const BProgram* p = slotObject->program(number))
                    counts.addProgram(*p);
        } else {
            fillInstrumentFields(header, *saved);
            // A copy, so the marks changed below for a group go into the file and not into the
            // instrument in the rack. For an instrument it already holds the new name set above.
            document = saved->soundInfo;
            if (group < 0) {
                counts.addProgram(*saved);
            } else {
                // The instrument count stays 0 for a group file; zones and sample bytes cover this
                // group alone.
                counts.groups = 1;
                for (int32_t z = 0; z < saved->zoneCount(); ++z)
                    if (saved->zone(z) && saved->zone(z)->groupIndex == group)
                        ++counts.zones;
                counts.sampleBytes = programSampleBytes(*saved, group);
                document.addModule("ZantrelGroup");
                removeAttribute(document, "ZantrelInstrument");
            }
            // The file's item takes over the identifier the instrument already carries, if it has
            // one, so saving again does not give it a new identity.
            if (!saved->containerIdentifier.isNil())
                item->setUuid(saved->containerIdentifier);
        }
        counts.store(header);

        BPath baseFolder;
        // absolutePaths matters only for a plain patch. With samples copied beside it (kind 1)
        // paths are relative to the target's folder even when the flag is set; a monolith uses its
        // inner "Samples" folder and an empty base folder.
        if (kind == kKindPlain && absolutePaths) {
            samplePathMode = 0;
        } else if (kind == kKindMonolith) {
            samplePathMode = 2;
            sampleFolder = BPath("Samples", true);
        } else {
            samplePathMode = 1;
            sampleFolder = folderOf(targetPath);
            baseFolder = sampleFolder;
        }

        // The context's file version and library id are read from the header, so the header has to
        // be filled in before this line.
        const SER::PatchContextNumbers numbers = SER::patchContextNumbers(header);
        SER::WriteContext context(engine, baseFolder, numbers.fileVersion, numbers.libraryId, samplePathMode);
        context.supportFolder = commonProgramFilesFolder();
        QV::SOUND::PresetChunk& chunk = *item->presetChunk();
        try {
            QV::GP::Stream& stream = chunk.openWriteStream(false);
            if (wholeMulti) {
                SER::writeObjectChunk(stream, rack, context);
            } else if (wholeBank) {
                SER::writeObjectChunk(stream, *slotObject, context);
            } else if (group < 0) {
                SER::writeObjectChunk(stream, *saved, context);
                // An instrument is followed by its slot's settings as a second chunk. They were
                // updated above, so the file describes this save and not the one before.
                SER::writeObjectChunk(stream, slotObject->saveSettings, context);
            } else {
                BGroupCompleteSer groupRecord(saved->address, group);
                SER::writeObjectChunk(stream, groupRecord, context);
            }
            // The table is written from the context the objects were written with, so it has to
            // follow them and closes the stream.
            SER::writeFileTableChunk(context, stream);
        } catch (const SER::BSerError&) {
            return -1;
        } catch (const std::bad_alloc&) {
            return -1;
        }
        if (!chunk.endWriteStream())
            return -1;
        if (!SER::finishPatchItem(engine, *item, header, &document))
            return -1;
        if (memoryTarget) {
            // The container is built in a buffer and handed over in one write; the position after
            // writing is its size, and a short write counts as a failure. Returning here skips
            // both the file and the packing.
            QV::GP::MemoryStream buffer;
            if (!buffer.memoryStorage().open(QV::GP::kModeReadWrite, 4096, 2.0f)
                || !repository.write(buffer).isOk())
                return -1;
            const auto size = uint32_t(buffer.memoryStorage().position());
            return memoryTarget->write(buffer.memoryStorage().data(), size) == size ? 0 : -1;
        }
        if (!repository.write(writePath.toFileName()).isOk())
            return -1;
        if (kind == kKindMonolith && packMonolith(writePath, header) != 0) {
            // A monolith that could not be packed would be a patch without its samples, so the
            // file is removed again.
            writePath.deleteFile();
            return -1;
        }
        return 0;
    }();
    // A copy is restored even on success: the file carries the new name and folder, while the rack
    // goes on belonging to its former file. This has to wait until the writing is done, because
    // the rack's objects are what gets written.
    if (result != 0 || aborted || asCopy)
        records.restore();
    return result;
}

// ---------------------------------------------------------------------------
// Entries

namespace {

int32_t runSave(BEngine& engine, int32_t slot, int32_t group, const BPath& targetPath, const BPath& samplesFolder,
                int32_t mode, bool absolutePaths, bool directSampleWrite, int32_t program, bool compressSamples,
                bool batchMode, const BSamplePathMap* sampleTargets, bool asCopy)
{
    // Declared before the saver, so that on any way out the saver is destroyed while the section
    // is still held.
    SaveScope scope;
    std::unique_ptr<BEngine::PatchSaver> saver;
    switch (mode) {
    case BEngine::PatchSaver::kKindPlain:
        saver = std::make_unique<BEngine::PatchSaver>(&engine);
        break;
    case BEngine::PatchSaver::kKindWithSamples:
        saver = std::make_unique<BEngine::PatchSaverWithSamples>(&engine);
        break;
    case BEngine::PatchSaver::kKindMonolith:
        saver = std::make_unique<BEngine::PatchSaverMonolith>(&engine);
        break;
    default:
        return PatchSaveResult::kFailed;
    }
    // Addresses count 128 programs to a slot: slot 3 starts at 3 × 128 = 384. A multi save (slot
    // -1) skips this step.
    if (slot >= 0 && engine.rack().program(slot * 128) != nullptr) {
        // Assignments to script controls that are gone are not saved.
        for (int32_t scriptSlot = 0; scriptSlot < 8; ++scriptSlot)
            engine.removeScriptAutomation(slot * 128, scriptSlot, true);
    }
    saver->setup(slot, group, targetPath, samplesFolder, mode, absolutePaths, directSampleWrite, program,
                 compressSamples, batchMode, sampleTargets);
    saver->asCopy = asCopy;
    int32_t result = saver->save();
    // The flag overrides whatever save() returned, since a stopped save comes back as 0 and would
    // pass for a saved one.
    if (saver->aborted)
        result = batchMode ? PatchSaveResult::kBatchCancelled : PatchSaveResult::kNotSaved;
    // The saver's destructor undoes an aborted sample writing and resumes
    // the engine before the next save may start.
    saver.reset();
    return result;
}

} // namespace

int32_t SavePatch(BEngine& engine, int32_t slot, int32_t group, const BPath& targetPath, const BPath& samplesFolder,
                  int32_t mode, bool absolutePaths, bool directSampleWrite, int32_t program, bool compressSamples,
                  bool batchMode, const BSamplePathMap* sampleTargets)
{
    // The final false makes this a real save: the rack keeps the new name, path and settings. No
    // recent-file entry or changed mark is handled here; that is up to the caller.
    return runSave(engine, slot, group, targetPath, samplesFolder, mode, absolutePaths, directSampleWrite, program,
                   compressSamples, batchMode, sampleTargets, false);
}

int32_t BEngine::savePatchFile(int32_t slot, const BPath& targetPath, const BPath& samplesFolder, int32_t mode,
                               bool absolutePaths, int32_t program, bool compressSamples, bool batchMode,
                               const BSamplePathMap* sampleTargets)
{
    const int32_t result = SavePatch(*this, slot, -1, targetPath, samplesFolder, mode, absolutePaths, false,
                                     program, compressSamples, batchMode, sampleTargets);
    // Leaving here keeps the changed marks, so work that did not reach the file still shows as
    // unsaved.
    if (result != PatchSaveResult::kSaved)
        return result;
    // A file inside a container belongs to the container's own entry.
    if (gPreferences.addFilesToDB && targetPath.kind() == BPath::kOrdinary)
        targetPath.scheduleDatabaseUpdate(false);
    addRecentFile(targetPath);
    // One program of a bank went into a file of its own: the other
    // programs' edits are still only in the rack.
    const BProgramContainer* container = slot >= 0 ? rack().slot(slot) : nullptr;
    // The two calls address different things: the first clears the mark of one program by its full
    // address, the second that of the whole slot, or of the multi for slot -1.
    if (program >= 0 && container && container->kind() == BProgramContainer::kBank)
        setInstrumentChanged(slot * BProgramContainer::kPrograms + program, true, false, false);
    else
        setInstrumentChanged(slot, false, false);
    return result;
}

int32_t BEngine::savePatchCopy(int32_t slot, const BPath& targetPath, const BPath& samplesFolder, int32_t mode,
                               bool absolutePaths, int32_t program, bool compressSamples)
{
    // The final true has the rack's records put back after the write. The recent files and the
    // changed marks are left alone as well, because the work in the rack has not been saved to its
    // own file.
    const int32_t result = runSave(*this, slot, -1, targetPath, samplesFolder, mode, absolutePaths, false, program,
                                   compressSamples, false, nullptr, true);
    if (result == PatchSaveResult::kSaved && gPreferences.addFilesToDB && targetPath.kind() == BPath::kOrdinary)
        targetPath.scheduleDatabaseUpdate(false);
    return result;
}

int32_t saveProgram(BEngine& engine, int32_t address, int32_t group, const BPath& targetPath,
                    const BPath& samplesFolder, int32_t mode, bool absolutePaths, bool compressSamples)
{
    const BProgramContainer* slot = engine.rack().slot(address / 128);
    // The sign has to be tested on its own: division rounds toward zero, so address -1 gives slot
    // 0 and could find a real bank there.
    if (address < 0 || !slot || slot->kind() != BProgramContainer::kBank)
        return PatchSaveResult::kFailed;
    // Address 261 splits into slot 2 and program 5, as 2 × 128 + 5.
    const int32_t result = SavePatch(engine, address / 128, group, targetPath, samplesFolder, mode, absolutePaths,
                                     false, address % 128, compressSamples, false, nullptr);
    if (result == PatchSaveResult::kSaved && gPreferences.addFilesToDB)
        targetPath.scheduleDatabaseUpdate(false);
    return result;
}

bool saveDefaultMulti(BEngine& engine, bool patchOnly)
{
    const BPath path = defaultMultiPath();
    if (path.kind() != BPath::kOrdinary)
        return false;
    // Goes through SavePatch rather than savePatchFile, so the default multi does not enter the
    // recent files and clears no changed marks. Declined and stopped saves count as false too.
    return SavePatch(engine, -1, -1, path, BPath(), patchOnly ? 0 : 1, false, true, -1, false, false, nullptr)
        == PatchSaveResult::kSaved;
}

