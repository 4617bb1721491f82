#pragma once
// BFormatBParser: the reader of the oldest patch files (36-byte header of
// generation 1, the text behind it zlib-packed) and of the drum product's
// version-1 kits (".tqk1", the same text without header), in the patch
// language of gen/b_patch.y. The load entry checks the header, runs the
// grammar once over the text and answers a result code; the grammar hands
// every element's header to the element handlers and every object to the
// builder (b_object_builder.cpp), which finds its target and calls the
// reader of its kind (b_readers.h; the module kinds through
// b_module_readers.h).
//
// Header attribute values travel on an attribute stack of texts: the
// grammar pushes them, the handlers and the builder pop them (versions as
// "%hx.%hx", indices as atoi, words as they are).
//
// Everything a load creates goes through the engine access it was made
// with (for the loader, the staging of the load).
//
// Threads: the loading thread, one load at a time per object.

#include "engine/patchio/text_patch_parsers.h"
#include "engine/patchio/textpatch/b_patch_scanner.h"

#include "engine/text/bstring.h"
#include "engine/paths/path.h"
#include "engine/serialisation/engine_helpers.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BBank;
class BFile;
class LoadProgressSink;

namespace SER {
class EngineAccess;
class UnresolvedFileSet;
} // namespace SER

class BFormatBParser final : public BPatchParser, public BPatchScanner {
public:
    // Result codes of the entries.
    enum : int32_t {
        kLoaded = 0,
        kParseError = 1,
        kCannotOpen = 2,
        kWrongKind = 4,
        kTooNew = 5,
        kAborted = 11,
        kRackFull = 13
    };
    // The elements of the grammar.
    enum : int32_t { kElementRack, kElementInstrument, kElementGroup, kElementZone, kElementPreset };
    // Object classes (the builder's first code).
    enum : int32_t {
        kClassNone = -1,
        kClassGroup = 0,
        kClassZone = 1,
        kClassInstrument = 2,
        kClassRack = 3,
        kClassPreset = 4,
        kClassAutomation = 5
    };
    // The newest header versions read: instruments and multis, module
    // presets.
    static constexpr uint16_t kNewestVersion = 0x80;
    static constexpr uint16_t kNewestPresetVersion = 0x50;
    // The attribute stack's limit: a damaged file whose values nobody pops
    // ends with a parse error instead of growing it without bound.
    static constexpr std::size_t kMaxAttributes = 4096;
    // Addresses from here on name output channel strips.
    static constexpr int32_t kFirstOutputAddress = 8192;

    explicit BFormatBParser(SER::EngineAccess& engine);
    ~BFormatBParser() override;

    // --- Entries ----------------------------------------------------------------
    // Loads the file: a multi (`multi`) or an instrument at `targetAddress`
    // (-1: the file's own numbers), into the existing group `targetGroup`
    // (-1: none), merged behind the rack's last used slot (`merge`).
    // `showErrors` shows the parse-error message.
    int32_t load(const BPath& path, bool multi, int32_t targetAddress, int32_t targetGroup, bool merge,
                 LoadProgressSink* progress, bool showErrors = true);
    // A module preset into the instrument or output strip `address`, its
    // group `group` (-1: instrument level) and slot `slot` (-1: not given).
    int32_t loadPreset(const BPath& path, int32_t address, int32_t group, int32_t slot, bool sendToInsert);
    // The same header checks and grammar with nothing built: the sample
    // files the text names go to `missing` (missing ones with
    // `reportMissing`, else existing ones).
    int32_t scan(const BPath& path, SER::UnresolvedFileSet& missing, bool reportMissing);

    int32_t parseFile(const BPath& path, bool scanOnly, const BTextPatchTarget& target, LoadProgressSink* progress,
                      bool isMulti) override;

    // --- The grammar's side (gen/b_patch.y) ---------------------------------------
    int32_t nextToken(const char*& text, int32_t& code);
    // Pushes the header (last first), runs the element's handler; takes the
    // list. False stops the parse (the attribute stack is full).
    bool openElement(int32_t element, TextPatchAttributeList* header);
    void closeElement();
    // Pushes the header and hands the object to buildObject; takes both
    // lists. False stops the parse.
    bool parsedObject(int32_t objectClass, int32_t kind, TextPatchAttributeList* header,
                      TextPatchAttributeList* entries);
    // The class of the objects of the innermost open element.
    int32_t objectClass() const noexcept;
    static int32_t kindOfWord(const char* word) noexcept;
    // A syntax error: the error flag, the message (when asked for), and what
    // this load created is finished so that it stays usable.
    void reportParseError(const char* message);

    // --- The attribute stack -------------------------------------------------------
    // Appends a copy, only while the load is not aborted; false when the
    // stack is full.
    bool pushToken(const char* text);
    // Each removes the top value; an empty stack gives "" (0). While aborted
    // they give 0 or "" and leave the stack alone.
    uint16_t popVersion();
    int32_t popIndex();
    BString popWord();
    std::size_t attributeCount() const noexcept { return attributes_.size(); }
    // "%hx.%hx" as major x 256 + minor; a part that does not read counts 0.
    static uint16_t versionOfText(const char* text) noexcept;

    // --- Element handlers and the builder ----------------------------------------------
    void onRackElement();
    void onInstrumentElement();
    void onGroupElement();
    void onZoneElement();
    void onPresetElement();
    void onZoneEnd();
    void onInstrumentEnd();
    void onRackEnd();
    // Places one object; owns `list` (b_object_builder.cpp).
    void buildObject(int32_t objectClass, int32_t kind, TextPatchAttributeList* list);

    const std::string& lastErrorMessage() const noexcept { return lastError_; }

    // --- Loader state ----------------------------------------------------------------
    SER::EngineAccess& engine;
    BBank* rack = nullptr;
    bool scanOnly = false;
    bool reportMissing = false;
    SER::UnresolvedFileSet* missingFiles = nullptr;
    bool aborted = false;
    bool errorSeen = false;
    bool cancelled = false;
    bool rackFull = false;
    bool showErrors = true;
    BPath patchFolder;
    // 1 when the header matched only byte-swapped, else 2.
    int32_t byteOrder = 2;
    bool streamingMagic = false;
    bool multiLoad = false;
    int32_t targetAddress = -1;
    int32_t targetGroup = -1;
    bool merge = false;
    int32_t firstFreeSlot = 0;
    bool rackElementSeen = false;
    int32_t currentAddress = -1;
    int32_t currentGroup = -1;
    int32_t currentZone = -1;
    uint16_t rackVersion = 0;
    uint16_t instrumentVersion = 0;
    uint16_t groupVersion = 0;
    uint16_t zoneVersion = 0;
    int32_t presetAddress = -1;
    int32_t presetGroup = -1;
    int32_t presetSlot = -1;
    bool sendToInsert = false;
    // The step table no external modulator has taken yet, and its version.
    std::unique_ptr<TextPatchAttributeList> pendingStepTable;
    uint16_t pendingStepTableVersion = 0;
    // The addresses this load created instruments at.
    std::vector<int32_t> createdAddresses;
    LoadProgressSink* progress = nullptr;
    uint32_t totalLines = 0;
    // Zones whose sample could not be had were removed.
    bool zonesRemoved = false;

protected:
    void onLine() override;

private:
    void reset();
    int32_t guardedRun(const BPath& path);
    int32_t readFile(const BPath& path);
    int32_t parseStream(BFile& stream);
    // Finishes the instrument at `address`: a default group when it has
    // none (with the message when `tell`), then its objects synchronised.
    void finishInstrument(int32_t address, bool tell);
    void pollCancel();

    std::vector<BString> attributes_;
    std::vector<int32_t> elements_;
    std::string lastError_;
    bool presetLoad_ = false;
};
