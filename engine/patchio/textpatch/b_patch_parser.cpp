/*
 * Loads, scans and applies presets from format-B text patches. The entries load, loadPreset and
 * scan reset the state, set their options and go through guardedRun to readFile, which checks the
 * binary header, and parseStream, which runs the grammar. The grammar calls back with tokens,
 * elements and objects. Header values travel over the attribute stack, and the element handlers
 * pop them and keep the current address, group and zone, which buildObject uses as its target.
 * Once `aborted` is set, the handlers and pops do nothing more, and the result is taken from the
 * flags at the end.
 */
#include "engine/patchio/textpatch/b_patch_parser.h"

#include "engine/files/file_compressed.h"
#include "engine/base/message_box.h"
#include "engine/files/patch_header.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/textpatch/b_patch_grammar.hh"
#include "engine/patchio/loaded_group_conversions.h"
#include "engine/patchio/textpatch/text_program_finish.h"
#include "engine/patchio/textpatch/z2_readers.h"
#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/serialisation/engine_access.h"
#include "engine/serialisation/engine_services.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

int bpatchparse(BFormatBParser* parser);

namespace {

// The file type code the patch files are opened with.
constexpr uint32_t kFormatBFileType = 0x58585858;
// Lines between two progress reports.
constexpr uint32_t kLinesPerReport = 16;

// One text-patch load at a time in the process, as the loader expects.
std::atomic<bool> gFormatBLoadRunning{false};

// Put together byte by byte, low byte first, so neither the host's byte order nor alignment
// matters: 78 56 34 12 gives 0x12345678.
uint32_t headerWord32(const uint8_t* bytes) noexcept
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint16_t headerWord16(const uint8_t* bytes) noexcept { return uint16_t(bytes[0] | bytes[1] << 8); }

// Judges by the extension alone, without regard to case, so "tqk1" matches too.
bool isKitFile(const BPath& path)
{
    const BString extension = path.extensionAnsi();
    if (extension.isNull())
        return false;
    std::string upper(extension.text());
    // The cast matters: toupper is undefined for negative values, which a plain char above 127 may
    // have.
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper == "TQK1";
}


} // namespace

BFormatBParser::BFormatBParser(SER::EngineAccess& engineAccess) : engine(engineAccess) { reset(); }

BFormatBParser::~BFormatBParser() = default;

// Runs first in load, loadPreset and scan, so one parser can be used again. The options of a run
// must be set after it, or they are lost; results such as cancelled, zonesRemoved and
// createdAddresses stay readable until the next run.
void BFormatBParser::reset()
{
    rack = engine.targetRack();
    scanOnly = false;
    reportMissing = false;
    missingFiles = nullptr;
    aborted = false;
    errorSeen = false;
    cancelled = false;
    rackFull = false;
    showErrors = true;
    patchFolder = BPath();
    byteOrder = 2;
    streamingMagic = false;
    multiLoad = false;
    targetAddress = -1;
    targetGroup = -1;
    merge = false;
    firstFreeSlot = 0;
    rackElementSeen = false;
    currentAddress = -1;
    currentGroup = -1;
    currentZone = -1;
    rackVersion = instrumentVersion = groupVersion = zoneVersion = 0;
    presetAddress = presetGroup = presetSlot = -1;
    sendToInsert = false;
    pendingStepTable.reset();
    pendingStepTableVersion = 0;
    createdAddresses.clear();
    progress = nullptr;
    totalLines = 0;
    zonesRemoved = false;
    attributes_.clear();
    elements_.clear();
    lastError_.clear();
    presetLoad_ = false;
    setScannerInput(nullptr);
}

// --- Entries ---------------------------------------------------------------------------

int32_t BFormatBParser::load(const BPath& path, bool multi, int32_t address, int32_t group, bool mergeIntoRack,
                             LoadProgressSink* progressSink, bool showErrorMessages)
{
    reset();
    multiLoad = multi;
    targetAddress = address;
    targetGroup = group;
    // Merging counts for a multi only; a single instrument goes to its target address instead.
    merge = mergeIntoRack && multi;
    progress = progressSink;
    showErrors = showErrorMessages;
    if (merge) {
        // The slots of the text are moved up by this number: with 3 as the first free slot, slot 2
        // of the text lands in slot 5. A full rack is answered before the file is opened.
        firstFreeSlot = textPatchMergeSlot(rack);
        if (firstFreeSlot >= BBank::kSlotCount)
            return kRackFull;
    }
    return guardedRun(path);
}

int32_t BFormatBParser::loadPreset(const BPath& path, int32_t address, int32_t group, int32_t slot,
                                   bool presetSendToInsert)
{
    reset();
    presetLoad_ = true;
    presetAddress = address;
    presetGroup = group;
    presetSlot = slot;
    sendToInsert = presetSendToInsert;
    const int32_t result = guardedRun(path);
    // Only a complete load rebuilds the runtime objects. After a failure the blocks may be partly
    // written, and nothing is synchronised here.
    if (result == kLoaded && rack) {
        // The preset's blocks were written in place: the target's objects
        // follow them.
        if (address >= kFirstOutputAddress) {
            rack->syncOutputEffectObjects(false, true, false, -1, -1, true);
        } else if (BProgram* program = rack->program(address)) {
            // A group that exists gets its modulators rebuilt, a negative group number means the
            // instrument's own chains, and a number that names no group changes nothing.
            if (BGroup* target = program->group(group)) {
                target->syncModulatorObjects(true, false, false, true);
            } else if (group < 0) {
                program->syncInsertEffectObjects(true, true, false, -1, true);
                program->syncFxSlotObjects(true, true, false, -1);
            }
        }
    }
    presetAddress = presetGroup = presetSlot = -1;
    sendToInsert = false;
    return result;
}

int32_t BFormatBParser::scan(const BPath& path, SER::UnresolvedFileSet& missing, bool reportMissingFiles)
{
    reset();
    scanOnly = true;
    // True collects the files that are missing, false those that were found.
    reportMissing = reportMissingFiles;
    missingFiles = &missing;
    return guardedRun(path);
}

int32_t BFormatBParser::parseFile(const BPath& path, bool scanOnlyRequested, const BTextPatchTarget& target,
                                  LoadProgressSink* progressSink, bool isMulti)
{
    // A scan places nothing, so the target and the progress sink play no part in it.
    if (scanOnlyRequested)
        return scan(path, engine.unresolvedFiles(), true);
    return load(path, isMulti, target.address, target.groupIndex, target.merge, progressSink, true);
}

int32_t BFormatBParser::guardedRun(const BPath& path)
{
    // Sets and tests the flag in one step, so of two callers only one goes on. The other gets
    // kParseError at once and does not wait.
    if (gFormatBLoadRunning.exchange(true))
        return kParseError;
    int32_t result = kAborted;
    // Nothing may escape from here: an exception that passed the store below would leave the flag
    // set, and later loads would be refused for as long as the process runs.
    try {
        result = readFile(path);
    } catch (...) {
        // Out of memory or a scanner failure: the load is abandoned.
        result = kAborted;
    }
    // parseStream clears this too, but not when an exception leaves it. The file is a local of
    // readFile and is gone by now, so the scanner must not keep its pointer.
    setScannerInput(nullptr);
    // Whatever no external modulator took is dropped with the load.
    pendingStepTable.reset();
    attributes_.clear();
    elements_.clear();
    // Released last, once the scanner and the stacks are cleared.
    gFormatBLoadRunning.store(false);
    return result;
}

int32_t BFormatBParser::readFile(const BPath& path)
{
    // Sample names in the text are resolved against this folder.
    patchFolder = path.parent();
    BFileCompressed file;
    if (file.open(path, false, false, kFormatBFileType, nullptr) != BFile::kOk)
        return kCannotOpen;

    // A kind of file has two magic words. The second one sets streamingMagic, on which the builder
    // turns a group's sampler mode into streaming.
    uint32_t first = kPatchMagicInstrument, second = kPatchMagicInstrument2;
    uint16_t newest = kNewestVersion;
    if (presetLoad_) {
        first = kPatchMagicModulePreset;
        second = kPatchMagicModulePreset2;
        newest = kNewestPresetVersion;
    } else if (multiLoad) {
        first = kPatchMagicMulti;
        second = kPatchMagicMulti2;
    }
    uint8_t header[kPatchHeader1Size] = {};
    // A file shorter than the header skips the comparison and is treated like one without a known
    // magic word.
    const bool full = file.readRaw(header, sizeof header) == sizeof header;
    bool matched = false;
    // The first pass takes the header as stored, the second with its bytes swapped. The header
    // stays swapped after a match in the second pass, so the version below is read in the right
    // order as well.
    for (int pass = 0; full && pass < 2 && !matched; ++pass) {
        if (pass == 1)
            swapPatchHeader36(header);
        const uint32_t magic = headerWord32(header);
        if (magic == first || magic == second) {
            matched = true;
            byteOrder = pass == 1 ? 1 : 2;
            streamingMagic = magic == second;
        }
    }
    if (!matched) {
        // A kit of the drum product holds the text without any header.
        if (multiLoad || presetLoad_ || !isKitFile(path))
            return kWrongKind;
        // The bytes already read are part of the text here, so the file is opened afresh as a
        // plain one and read from its start.
        file.close();
        BFile plain;
        if (plain.openFile(path, false, false) != BFile::kOk)
            return kCannotOpen;
        totalLines = plain.countLines(0);
        return parseStream(plain);
    }
    if (headerWord16(header + PatchHeaderField::kVersion) > newest)
        return kTooNew;
    // Counted from behind the header; the total serves only the progress display.
    totalLines = file.countLines(uint32_t(kPatchHeader1Size));
    return parseStream(file);
}

int32_t BFormatBParser::parseStream(BFile& stream)
{
    setScannerInput(&stream);
    // The return value is not used: the flags set during the parse give the result.
    bpatchparse(this);
    setScannerInput(nullptr);
    // Must be tested before `aborted`, because a full rack sets both and would otherwise be
    // reported as a plain abort. An abort in turn hides a syntax error seen earlier.
    if (rackFull)
        return kRackFull;
    if (aborted)
        return kAborted;
    if (errorSeen)
        return kParseError;
    return kLoaded;
}

// --- Grammar side ------------------------------------------------------------------------

int32_t BFormatBParser::nextToken(const char*& text, int32_t& code) { return BPatchScanner::scan(text, code); }

// Takes ownership of the header list and frees it on every way out. Returns false only when the
// attribute stack is full.
bool BFormatBParser::openElement(int32_t element, TextPatchAttributeList* header)
{
    std::unique_ptr<TextPatchAttributeList> owned(header);
    if (header)
        for (auto it = header->entries.rbegin(); it != header->entries.rend(); ++it)
            if (!pushToken(it->value))
                return false;
    // Unknown elements are pushed as well, so that closeElement takes off the matching one.
    elements_.push_back(element);
    // A preset file may hold nothing but preset elements. After an abort the handler below still
    // runs, but touches no rack object.
    if (presetLoad_ && element != kElementPreset)
        aborted = true;
    switch (element) {
    case kElementRack: onRackElement(); break;
    case kElementInstrument: onInstrumentElement(); break;
    case kElementGroup: onGroupElement(); break;
    case kElementZone: onZoneElement(); break;
    case kElementPreset: onPresetElement(); break;
    default: break;
    }
    return true;
}

// Does nothing when no element is open. A group only stops being current here; its finishing waits
// for the end of the instrument.
void BFormatBParser::closeElement()
{
    if (elements_.empty())
        return;
    const int32_t element = elements_.back();
    elements_.pop_back();
    switch (element) {
    case kElementZone: onZoneEnd(); break;
    case kElementGroup: currentGroup = -1; break;
    case kElementInstrument: onInstrumentEnd(); break;
    case kElementRack: onRackEnd(); break;
    default: break;
    }
}

// Owns both lists. The header is freed here, while the entries pass to buildObject, which may keep
// a step table beyond the call. True does not mean that the object was used, as the builder may
// have dropped it.
bool BFormatBParser::parsedObject(int32_t objectClass, int32_t kind, TextPatchAttributeList* header,
                                  TextPatchAttributeList* entries)
{
    std::unique_ptr<TextPatchAttributeList> ownedHeader(header);
    std::unique_ptr<TextPatchAttributeList> ownedEntries(entries);
    if (header)
        for (auto it = header->entries.rbegin(); it != header->entries.rend(); ++it)
            if (!pushToken(it->value))
                return false;
    buildObject(objectClass, kind, ownedEntries.release());
    return true;
}

// The innermost open element decides the class, so the same kind number can mean different objects
// in a group and in a zone.
int32_t BFormatBParser::objectClass() const noexcept
{
    if (elements_.empty())
        return kClassNone;
    switch (elements_.back()) {
    case kElementRack: return kClassRack;
    case kElementInstrument: return kClassInstrument;
    case kElementGroup: return kClassGroup;
    case kElementZone: return kClassZone;
    case kElementPreset: return kClassPreset;
    default: return kClassNone;
    }
}

int32_t BFormatBParser::kindOfWord(const char* word) noexcept
{
    // Kinds are small numbers; anything else names no kind the builder
    // knows.
    const int32_t kind = SER::parseTextInt(word);
    // "300" becomes -1, for example, and is then passed over.
    return kind >= 0 && kind <= 255 ? kind : -1;
}

void BFormatBParser::reportParseError(const char* message)
{
    // Makes parseStream answer kParseError even if the grammar recovers and reads on.
    errorSeen = true;
    char text[512];
    // The quoted text is cut at 300 characters so that the closing sentence still fits into the
    // buffer.
    std::snprintf(text, sizeof text, "ERROR parsing input file at line %u:\n<%.300s>.\nThe loaded patch might be corrupt.",
                  unsigned(line()), lastText());
    lastError_ = text;
    (void)message;
    if (showErrors)
        BMessageBox().show(BString(text), 1, 0, 0);
    if (aborted || scanOnly)
        return;
    // What was built stays usable: the instruments this load created (never
    // the others of the rack) are finished as at their end.
    for (int32_t address : createdAddresses)
        finishInstrument(address, false);
    // Objects that follow find no target, and closing the open instrument does not finish it a
    // second time.
    currentAddress = currentGroup = currentZone = -1;
}

// --- The attribute stack ---------------------------------------------------------------------

bool BFormatBParser::pushToken(const char* text)
{
    // After an abort tokens are dropped without an error, so the user gets no second message.
    if (aborted)
        return true;
    // Values that a dropped object leaves behind count towards this limit. They lie below the next
    // header's values and so do not disturb its pops.
    if (attributes_.size() >= kMaxAttributes) {
        reportParseError("attribute stack overflow");
        return false;
    }
    attributes_.emplace_back(text ? text : "");
    return true;
}

// Both parts are hexadecimal: "0.60" gives 0x0060 and "1.2a" gives 0x012A. A missing minor part
// counts as 0, as does a null or empty text as a whole.
uint16_t BFormatBParser::versionOfText(const char* text) noexcept
{
    unsigned short major = 0, minor = 0;
    if (text && *text)
        std::sscanf(text, "%hx.%hx", &major, &minor);
    return uint16_t((major << 8) + minor);
}

// An empty stack gives an empty word, not an error, so a missing version reads as 0.
BString BFormatBParser::popWord()
{
    if (aborted || attributes_.empty())
        return BString("");
    BString word = std::move(attributes_.back());
    attributes_.pop_back();
    return word;
}

uint16_t BFormatBParser::popVersion()
{
    if (aborted)
        return 0;
    const BString word = popWord();
    return versionOfText(word.text());
}

int32_t BFormatBParser::popIndex()
{
    // This 0 is also a valid index, so the handlers test `aborted` after their pops and before
    // they use one.
    if (aborted)
        return 0;
    const BString word = popWord();
    return word.isNull() ? 0 : SER::parseTextInt(word.text());
}

// --- Element handlers -------------------------------------------------------------------------

void BFormatBParser::onRackElement()
{
    if (targetGroup < 0)
        rackElementSeen = true;
    // The pops come before the checks so that the stack stays in step when a scan, a merge or a
    // group load ignores the values.
    const uint16_t version = popVersion();
    const BString name = popWord();
    if (aborted || scanOnly || targetGroup >= 0 || merge || !rack)
        return;
    rack->name = name;
    rackVersion = version;
}

void BFormatBParser::onInstrumentElement()
{
    // Cleared first, so every early return below leaves no instrument current and its objects are
    // dropped.
    currentAddress = -1;
    const uint16_t version = popVersion();
    const BString name = popWord();
    int32_t index = popIndex();
    if (aborted || scanOnly || !rack)
        return;
    instrumentVersion = version;
    // A group load creates no instrument: the groups go into the one already at the target
    // address. The version is stored before this, as the readers still need it.
    if (targetGroup >= 0) {
        currentAddress = targetAddress;
        return;
    }
    if (merge)
        index += firstFreeSlot;
    if (merge && index >= BBank::kSlotCount) {
        rackFull = true;
        aborted = true;
        return;
    }
    // A slot number outside the rack names no instrument: its objects are
    // passed over.
    int32_t address = index >= 0 && index < BBank::kSlotCount ? index * BProgramContainer::kPrograms : -1;
    // Without a rack element around it, the instrument goes to the address the caller asked for,
    // whatever slot the text names. Inside a rack the text's slot stands.
    if (targetAddress >= 0 && !rackElementSeen)
        address = targetAddress;
    if (address < 0)
        return;
    BProgram* program = engine.createInstrument(address);
    if (!program)
        return;
    program->name = name;
    currentAddress = address;
    // Two instruments in the text may name the same slot. The address is listed once, so that
    // reportParseError finishes it once.
    if (std::find(createdAddresses.begin(), createdAddresses.end(), address) == createdAddresses.end())
        createdAddresses.push_back(address);
}

void BFormatBParser::onGroupElement()
{
    currentGroup = -1;
    const uint16_t version = popVersion();
    const BString name = popWord();
    // The group's number is popped only to clear the stack: groups are appended in the order of
    // the text.
    popIndex();
    if (aborted || scanOnly || !rack)
        return;
    groupVersion = version;
    BProgram* program = rack->program(currentAddress);
    if (!program)
        return;
    // A group load fills the given group in place instead of adding one.
    const int32_t index = targetGroup >= 0 ? targetGroup : program->addGroup(-1, nullptr, false);
    BGroup* group = program->group(index);
    if (!group)
        return;
    currentGroup = index;
    group->name = name.isNull() ? "" : name.text();
    group->text = name;
    // Held until the instrument ends, as for the other readers.
    group->holdOutputRouting = true;
}

void BFormatBParser::onZoneElement()
{
    currentZone = -1;
    const uint16_t version = popVersion();
    const int32_t groupIndex = popIndex();
    popIndex();
    if (aborted || scanOnly || !rack)
        return;
    zoneVersion = version;
    BProgram* program = rack->program(currentAddress);
    if (!program)
        return;
    // In a group load the group numbers of the text count for nothing, and the zones go to the
    // target group.
    const int32_t group = targetGroup >= 0 ? targetGroup : groupIndex;
    // With two groups present, for example, a zone that names group 2 is dropped, and its objects
    // with it.
    if (group < 0 || group >= program->groupCount())
        return;
    const int32_t index = program->addZone(group, nullptr);
    if (program->zone(index))
        currentZone = index;
}

void BFormatBParser::onPresetElement()
{
    if (scanOnly || aborted)
        return;
    // A preset has no instrument or group element, so the target and the versions which those
    // would set are set here. The version in the preset's own header is popped and not used.
    currentAddress = presetAddress;
    currentGroup = presetGroup;
    instrumentVersion = 0x00AB;
    groupVersion = 0x0095;
    popVersion();
}

void BFormatBParser::onZoneEnd()
{
    // currentZone is cleared before the checks so that no later object reaches the closed zone.
    // The index is already -1 if the builder removed the zone because its sample failed.
    const int32_t index = currentZone;
    currentZone = -1;
    if (aborted || scanOnly || index < 0 || !rack)
        return;
    BProgram* program = rack->program(currentAddress);
    BZone* zone = program ? program->zone(index) : nullptr;
    if (!zone)
        return;
    if (!zone->sample) {
        // A zone that names no sample plays nothing: it is not kept.
        SER::treeServices().removeZone(*program, index);
        zonesRemoved = true;
        return;
    }
    SER::finishTextZone(*zone);
}

void BFormatBParser::onInstrumentEnd()
{
    const int32_t address = currentAddress;
    currentAddress = -1;
    currentGroup = -1;
    currentZone = -1;
    if (aborted || scanOnly || address < 0)
        return;
    // The three current numbers are cleared by now, so the address is passed as an argument.
    finishInstrument(address, true);
}

// `tell` is false after a parse error, where the user has already had a message. The default group
// is added either way.
void BFormatBParser::finishInstrument(int32_t address, bool tell)
{
    BProgram* program = rack ? rack->program(address) : nullptr;
    if (!program)
        return;
    if (targetGroup < 0 && program->groupCount() == 0) {
        if (tell && showErrors)
            BMessageBox().show(BString("ERROR: the loaded instrument contains no groups!\ncreating default group"), 1,
                               0, 0);
        program->addGroup(-1, nullptr, false);
    }
    // Older conventions of the text form, before the runtime modulators are
    // built from the blocks.
    const float rate = rack->owner().sampleRate;
    for (int32_t g = 0; g < program->groupCount(); ++g) {
        // In a group load the other groups were there before and must not be converted again; the
        // same holds for the instrument below.
        if (targetGroup < 0 || g == targetGroup)
            convertTextFormGroup(*program->group(g), rate);
    }
    if (targetGroup < 0)
        convertTextFormInstrument(*program, rate);
    finishTextProgram(*rack, *program, address, targetGroup >= 0, targetGroup);
}

void BFormatBParser::onRackEnd()
{
    if (aborted || scanOnly || !rack || targetGroup >= 0)
        return;
    // Each used slot takes its first instrument's channel, solo and mute.
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer* slot = rack->slot(s);
        if (!slot || slot->kind() == BProgramContainer::kEmpty || slot->programList.empty())
            continue;
        const BProgram* program = slot->program(slot->programList.front());
        if (!program)
            continue;
        // A negative channel means none of its own, so the slot's number is taken: slot 3 with -1
        // gets channel 3.
        rack->midiChannel[s] = program->midiChannel < 0 ? s : program->midiChannel;
        rack->solo[s] = program->solo;
        rack->mute[s] = program->mute;
    }
    // A merge leaves out the rack's own settings, so the outputs keep their objects.
    if (!merge)
        rack->syncOutputEffectObjects(false, true, false, -1, -1, true);
    // Comes after the loop, which fills in the solo and mute flags of the slots.
    rack->updateSlotMuteStates();
}

// --- Progress ------------------------------------------------------------------------------------

void BFormatBParser::onLine()
{
    if (!progress || aborted || line() % kLinesPerReport != 0)
        return;
    float fractions[4] = {};
    const char* labels[4] = {};
    fractions[0] = totalLines == 0 ? 0.0f : std::min(1.0f, float(line()) / float(totalLines));
    const BProgram* program = rack ? rack->program(currentAddress) : nullptr;
    labels[0] = program && !program->name.isNull() ? program->name.text() : "Loading ...";
    progress->update(fractions, labels, -1);
    pollCancel();
}

void BFormatBParser::pollCancel()
{
    if (!progress || aborted || !progress->isCancelled(0))
        return;
    // Yes/No, question icon: Yes (2) confirms.
    if (BMessageBox().show(BString("Do you really want to cancel?"), 3, 2, 0) == 2) {
        // The load answers kAborted as for other aborts; this flag tells that the user wanted it.
        cancelled = true;
        aborted = true;
    }
}
