/*
 * Carries out one translation request from start to end. VAZEngineTranslate checks the arguments,
 * works out and creates the destination folders, provides progress slots when the caller has none,
 * and then runs GigaFileToEXS for Giga types or dispatch for the others. Dispatch compares the
 * request's type code with a series of groups and calls the matching converter or disk walker from
 * the Converters() table, with the import driver as last resort. Converters add to a shared result
 * list, which is emptied on failure and passed to the caller's callback at the end.
 */
#include "sampleimport/session/dispatcher.h"

#include "sampleimport/session/import_driver.h"
#include "sampleimport/session/result_handover.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace morvex {

namespace {

constexpr const char* kDispatcherSource = "sampleimport/VAZEngine";

// The two Giga types bypass dispatch: VAZEngineTranslate sends them to GigaFileToEXS and gives
// them three progress slots instead of one.
constexpr int32_t kGigaFileType = 202;
constexpr int32_t kGigaInstrumentType = 242;
constexpr int32_t kSliceType = 226; // a slice; a path ending in a separator asks for a folder bulk
constexpr std::size_t kGigaSlotUnits = 512; // 1,024 bytes
constexpr std::size_t kSlotUnits = 256;     // 512 bytes

// A marker, not a destination: when DestProgramPath equals this text exactly, destinations opens
// the folder chooser and uses its answer.
constexpr const char16_t* kAskForFolder = u"C:\\TEMP\\Morvex";
constexpr const char16_t* kFolderPrompt =
    u"Please select the folder you want your new Zantrel files (and samples if applicable) to be written in...";

// Endings cut from the base name (compared lower-cased).
constexpr std::array<const char16_t*, 35> kCutEndings = {
    u".pgm", u".krz", u".k25", u".k26", u".gig", u".sf2", u".exs", u".fxp", u".sxt", u".akp", u".tqk1", u".m5m",
    u".m5p", u".p",   u".prg", u".s3p", u".sp",  u".uds", u".uty", u".txt", u".dr8", u".wav", u".aif", u".aiff",
    u".zgr", u".rex", u".rcy", u".rx2", u".out", u".map", u".zqi", u".scg", u".scm", u".sfz", u".xml",
};

template <std::size_t N>
bool isOneOf(int32_t code, const int32_t (&codes)[N])
{
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

std::u16string safeName(const std::u16string& name)
{
    return TrimControlChars(SanitizeFileName(name));
}

bool isFolderRequest(const CSamplerObject& request, const std::u16string& path)
{
    return request.typeCode == kSliceType && GetFileNamePart(path).empty();
}

// The name the output is filed under: a sub-folder of both destinations, so
// it is always a file-safe name (never "." or "..").
std::u16string baseName(const CSamplerObject& request, const std::u16string& path)
{
    // A path ending in a separator has no file name part, so for a folder request the separator is
    // removed first and the last folder's name is used. Otherwise the request's own name wins over
    // the file name.
    std::u16string base;
    if (isFolderRequest(request, path))
        base = safeName(GetFileNamePart(RemovePathSeparator(path)));
    else if (request.name == nullptr)
        base = safeName(GetFileNamePart(path));
    else
        base = safeName(WCharToStr(request.name));
    // Only a known ending is cut, and only one: "Piano.GIG" becomes "Piano", "Strings.v2" stays
    // whole, and "Kit.wav.sf2" becomes "Kit.wav". The result may be empty, in which case
    // withSubFolder adds no level.
    const std::u16string ending = GetExtension(base, true);
    if (!ending.empty() && std::find_if(kCutEndings.begin(), kCutEndings.end(), [&](const char16_t* cut) {
            return ending == cut;
        }) != kCutEndings.end())
        base = TrimControlChars(LeftStr(base, StrLen(base) - StrLen(ending)));
    return base;
}

// The slots of one conversion and their text buffers, freed together.
class OwnedSlots {
public:
    OwnedSlots(int32_t count, std::size_t units) : slots_(static_cast<std::size_t>(count))
    {
        // Each text buffer is its own allocation, so the pointer stored in a slot stays valid
        // while texts_ grows. make_unique zeroes the array, so each slot starts with an empty
        // text. slots_ is sized once and never resized, which keeps data() stable as well.
        for (CProgressInfo& slot : slots_) {
            texts_.push_back(std::make_unique<char16_t[]>(units));
            slot.percent = 0.0f;
            slot.text = texts_.back().get();
            slot.active = 1;
            slot.cancel = 0;
        }
    }
    CProgressInfo* data() { return slots_.data(); }
    int32_t count() const { return static_cast<int32_t>(slots_.size()); }

private:
    std::vector<CProgressInfo> slots_;
    std::vector<std::unique_ptr<char16_t[]>> texts_;
};

// The title record and slots this call made; the slot pointer it filled is
// set back to null when they go.
class OwnedProgress {
public:
    // Holds a reference to the caller's slot pointer, so that pointer must outlive this object.
    explicit OwnedProgress(CProgressInfo*& slots) : slotPointer_(slots) {}
    ~OwnedProgress()
    {
        // Acts only when begin made the slots. Slots supplied by the caller stay in place, while a
        // pointer to slots of this object would dangle once the members are destroyed.
        if (slots_)
            slotPointer_ = nullptr;
    }
    OwnedProgress(const OwnedProgress&) = delete;
    OwnedProgress& operator=(const OwnedProgress&) = delete;

    // Makes the slots, announces the title and the slots once, and links
    // the context to them.
    void begin(PrepareInfo info, int32_t count, std::size_t units, TitleCallback title, ProgressCallback progress,
               CProgressContext& context, void* userData)
    {
        // The move has to come before record(), which collects pointers into the strings of info_.
        // Pointers taken from the argument could refer to storage that the move leaves behind.
        // Keeping info_ as a member keeps the announced record alive for the whole conversion.
        info_ = std::move(info);
        slots_ = std::make_unique<OwnedSlots>(count, units);
        // The caller's pointer is set before the callbacks run, so code they call already finds
        // the slots.
        slotPointer_ = slots_->data();
        if (title != nullptr)
            title(info_.record(), userData);
        if (progress != nullptr)
            progress(slots_->data(), count, 0, userData);
        context.slotCount = count;
        context.progressCallback = progress;
        context.userData = userData;
        // Counted in char16_t units, the same number the buffers were allocated with, not in
        // bytes.
        context.textCapacity = static_cast<int32_t>(units);
    }

private:
    CProgressInfo*& slotPointer_;
    PrepareInfo info_;
    std::unique_ptr<OwnedSlots> slots_;
};

// Calls a converter of the table; an entry this build lacks is reported
// and fails the conversion.
template <typename Converter, typename... Args>
int32_t run(Converter converter, const char* name, Args&&... args)
{
    // The name serves the report only. The caller sees the same kStatusFailed as for a conversion
    // that was tried and failed.
    if (converter == nullptr) {
        AssertFailed(kDispatcherSource, name, __LINE__);
        return kStatusFailed;
    }
    // Variables are forwarded as references, so a converter with reference parameters writes
    // straight into the locals of the caller.
    return converter(std::forward<Args>(args)...);
}

// The destination folders of a conversion, before they are created.
struct Destinations {
    std::u16string instruments;
    std::u16string samples;
    bool cancelled = false;
};

Destinations destinations(void* owner, const CSamplerObject& request, const std::u16string& path)
{
    Destinations out;
    const std::u16string samplePath = WCharToStr(request.DestSamplePath);
    // A null DestProgramPath means that none was given and the fallbacks below apply. One that is
    // present but empty is different: it cancels the conversion.
    if (request.DestProgramPath != nullptr) {
        out.instruments = WCharToStr(request.DestProgramPath);
        if (out.instruments == kAskForFolder)
            out.instruments = ChooseFolder(owner, kFolderPrompt);
        // Covers an empty answer from the chooser and an empty path in the request alike.
        // VAZEngineTranslate then stops before it creates any folder.
        if (out.instruments.empty()) {
            out.cancelled = true;
            return out;
        }
    } else if (!samplePath.empty()) {
        // With only a sample folder given, instruments and samples share it.
        out.instruments = samplePath;
    } else if (!IsVirtualPath(path) && GetFileNamePart(path).size() < path.size()) {
        // A drive or image path names no folder here: its output goes to
        // the current folder instead.
        out.instruments = RemovePathSeparator(GetFolderPart(path));
    } else {
        // Reached for virtual paths and for a bare file name: "Piano.gig" is as long as its own
        // file name part, so it holds no folder to write beside.
        out.instruments = GetCurrentFolder();
    }
    out.instruments = RTrimStr(out.instruments);
    // Without a sample folder, samples go beside the instruments; this uses the instrument folder
    // after trimming, so the two stay identical.
    out.samples = samplePath.empty() ? out.instruments : RTrimStr(samplePath);
    return out;
}

// DLS files share their form with GigaStudio files, but no converter
// translates them: true, with a log line saying so, for a ".dls" source.
bool refusedDls(const std::u16string& path)
{
    if (GetExtension(path, true) != u".dls")
        return false;
    WriteLog(QuoteStr(path) + u" is a DLS file: DLS files are not converted.");
    return true;
}

std::u16string withSubFolder(const std::u16string& folder, const std::u16string& base)
{
    // An empty base means no level. Joining it would only leave a trailing separator on the
    // folder.
    if (base.empty())
        return RemovePathSeparator(folder);
    return AddPathSeparator(folder) + base;
}

// Picks and runs the converter of the request's type (the dispatch table).
int32_t dispatch(void* owner, CSamplerObject* request, std::u16string& source, const std::u16string& instruments,
                 const std::u16string& samples, CImportOptions** options, TitleCallback title,
                 ProgressCallback progress, CProgressContext& context, CProgressInfo*& slots, void* userData,
                 SamplerObjectList& results)
{
    const ConverterTable& table = Converters();
    CImportOptions* opts = *options;
    int32_t typeCode = request->typeCode;
    // Copied so that the converters which receive `location` work on a local. Some branches below
    // pass request->offset or request->part directly instead.
    int32_t location = request->offset;
    int32_t target = kTargetInstrument;
    int32_t zero = 0;
    uint8_t session = 1;
    uint8_t bulk = 0;
    // Starts at 0 so that the recursive walkers recognise their first call, the request itself;
    // they set it to 1 before they recurse.
    uint8_t started = 0;
    void* spare = nullptr;
    ScratchList scratch;
    const int32_t code = typeCode;

    static constexpr int32_t akai[] = { 33, 34, 35, 207, 208, 200, 223, 224 };
    static constexpr int32_t eos[] = { 44, 45, 210, 222 };
    static constexpr int32_t esi[] = { 40, 41, 209, 276, 277, 47, 48, 306 };
    static constexpr int32_t roland[] = { 61, 62, 211, 264, 265 };
    static constexpr int32_t ensoniq[] = { 30, 192, 193 };
    static constexpr int32_t kurzweil[] = { 212, 213, 214 };
    static constexpr int32_t s5000[] = { 232, 233, 259 };
    static constexpr int32_t recycle[] = { 228, 234, 364 };
    static constexpr int32_t akaiSample[] = { 36, 37, 201 };

    if (isOneOf(code, akai))
        return run(table.akaiToEXS, "AkaiToEXS", owner, source, typeCode, request->volume, instruments, samples,
                   target, spare, context, slots, opts, results);
    if (isOneOf(code, eos))
        return run(table.eosToEXS, "EOSToEXS", owner, source, typeCode, request->offset, request->part,
                   instruments, samples, target, bulk, request, spare, context, slots, opts, results, session);
    if (isOneOf(code, esi))
        return run(table.esiToEXS, "ESiToEXS", owner, source, typeCode, request->offset, request->part,
                   instruments, samples, target, bulk, request, spare, context, slots, opts, results, session);
    if (isOneOf(code, roland))
        return run(table.rolandToEXS, "RolandToEXS", owner, source, typeCode, location, instruments, samples,
                   target, bulk, request, spare, context, slots, opts, results, session);
    // This code takes the same converter as the group above, but its position comes from
    // request->part instead of request->offset.
    if (code == 517)
        return run(table.rolandToEXS, "RolandToEXS", owner, source, typeCode, request->part, instruments,
                   samples, target, bulk, request, spare, context, slots, opts, results, session);
    if (isOneOf(code, ensoniq))
        return run(table.ensoniqToEXS, "EnsoniqToEXS", owner, source, typeCode, location, instruments, samples,
                   target, bulk, request, spare, context, slots, opts, results, session);
    if (code == 241) {
        // An object of type 241 is presented as its file type 212, and its offset fills the
        // argument where the other Kurzweil codes pass zero.
        int32_t kurzweilFile = 212;
        return run(table.kurzweilToEXS, "KurzweilToEXS", owner, source, kurzweilFile, request->part,
                   request->offset, instruments, samples, target, bulk, request, spare, context, slots, opts,
                   results, session);
    }
    if (isOneOf(code, kurzweil))
        return run(table.kurzweilToEXS, "KurzweilToEXS", owner, source, typeCode, request->part, zero,
                   instruments, samples, target, bulk, request, spare, context, slots, opts, results, session);
    if (code == 239)
        return run(table.mpcToEXS, "MPCToEXS", owner, source, request->part, request->volume, location,
                   instruments, samples, target, scratch, spare, context, slots, opts, results, session);

    // Built on each call because the function pointers are read from the installed table; the code
    // lists above are constants and can be static.
    const std::pair<int32_t, std::pair<SingleInstrumentConverter, const char*>> singles[] = {
        { 225, { table.exsToEXS, "EXSToEXS" } },       { 251, { table.halionToEXS, "HALionToEXS" } },
        { 292, { table.machFiveToEXS, "MachFiveToEXS" } }, { 281, { table.lm4ToEXS, "LM4ToEXS" } },
        { 221, { table.drovaneToEXS, "DrovaneToEXS" } }, { 263, { table.zorazidToEXS, "ZorazidToEXS" } },
        { 278, { table.reasonToEXS, "ReasonToEXS" } },
    };
    // The rows' codes are disjoint, so the single-instrument rows are tried
    // together.
    for (const auto& [singleCode, converter] : singles)
        if (code == singleCode)
            return run(converter.first, converter.second, owner, source, location, instruments, samples, target,
                       scratch, spare, context, slots, opts, results, session);
    if (code == 206 || code == 243)
        return run(table.soundFontToEXS, "SoundFontToEXS", owner, source, location, instruments, samples, target,
                   spare, context, slots, opts, results, session);
    if (isOneOf(code, s5000))
        return run(table.s5000ToEXS, "S5000ToEXS", owner, source, location, instruments, samples, target,
                   scratch, spare, context, slots, opts, results, session);
    if (code == 227)
        return run(table.sampleCellToEXS, "SampleCellToEXS", owner, source, typeCode, location, instruments,
                   samples, target, spare, context, slots, opts, results);
    if (isOneOf(code, recycle)) {
        // WAVToEXS takes a text after the source path. These types supply the request's name
        // there, whereas the sample file branch further down supplies its reference.
        std::u16string name = WCharToStr(request->name);
        return run(table.wavToEXS, "WAVToEXS", owner, source, name, location, instruments, samples, target,
                   scratch, spare, context, slots, opts, results, session);
    }
    // Each row holds three codes, and a row with fewer repeats one, as in 26, 26, 26. A filler
    // such as 0 would match a request of that type.
    const struct {
        int32_t codes[3];
        Walker walker;
        const char* name;
        const char16_t* logText;
    } walkers[] = {
        { { 10, 32, 10 }, table.akaiReCur, "AkaiReCur", u"Converting Akai Bulk" },
        { { 14, 66, 67 }, table.rolandReCur, "RolandReCur", u"Converting Roland Bulk" },
        { { 26, 26, 26 }, table.s550ReCur, "S550ReCur", u"Converting Roland S-550 Bulk" },
        { { 11, 43, 11 }, table.emuReCur, "EmuReCur", u"Converting Emu Bulk" },
    };
    for (const auto& row : walkers)
        if (isOneOf(code, row.codes)) {
            WriteLog(row.logText);
            return run(row.walker, row.name, owner, source, request, instruments, samples, target, opts, spare,
                       context, slots, results, session);
        }
    if (code == 12 || code == 31) {
        WriteLog(u"Converting Ensoniq Bulk");
        return run(table.ensoniqReCur, "EnsoniqReCur", owner, source, request, instruments, samples, target,
                   started, opts, spare, context, slots, results, session);
    }
    if (code == 13 || code == 15 || code == 29) {
        // Code 29 is a folder on both Kurzweil and SampleCell disks, so the type alone cannot
        // choose the walker; the device at the root of the source does. The CD codes 13 and 15
        // name their device themselves.
        const int32_t device = code == 29 ? RootDeviceType(source) : code;
        if (device == 13) {
            WriteLog(u"Converting Kurzweil Bulk");
            return run(table.kurzweilReCur, "KurzweilReCur", owner, source, request, instruments, samples, target,
                       started, opts, spare, context, slots, results, session);
        }
        if (device == 15) {
            WriteLog(u"Converting SampleCell Bulk");
            return run(table.sampleCellReCur, "SampleCellReCur", owner, source, request, instruments, samples,
                       target, started, opts, spare, context, slots, results, session);
        }
        // A folder on any other kind of device has no walker here, so the request fails.
        return kStatusFailed;
    }
    if (code == 8 || code == 326) {
        WriteLog(u"Converting MPC Bulk");
        return run(table.mpcReCur, "MPCReCur", owner, source, request, instruments, samples, target, opts, spare,
                   context, slots, results, session);
    }
    // The folder conversion also receives the title and progress callbacks, because
    // VAZEngineTranslate makes no slots for this type. It gets the instrument folder but no
    // separate sample folder.
    if (code == kFolderType) {
        WriteLog(u"Converting DOS Bulk");
        return run(table.folderBulkToEXS, "FolderBulkToEXS", owner, source, request, instruments, target, opts,
                   spare, title, progress, context, slots, userData, results, session);
    }
    if (isOneOf(code, akaiSample))
        return run(table.akaiWAVToEXS, "AkaiWAVToEXS", owner, source, typeCode, request->part, request->volume,
                   instruments, samples, target, spare, context, slots, opts, results, session);

    // These converters receive the request itself and no destination folders. A slice (kSliceType)
    // gets here only for a path that names a file, as folder requests are turned away before
    // dispatch is called.
    const std::pair<int32_t, std::pair<SampleItemConverter, const char*>> sampleItems[] = {
        { 64, { table.rolandWAVToEXS, "RolandWAVToEXS" } },
        { 42, { table.emuWAVToEXS, "EmuWAVToEXS" } },
        { 46, { table.emuWAVToEXS, "EmuWAVToEXS" } },
        { 81, { table.ensoniqWAVToEXS, "EnsoniqWAVToEXS" } },
        { 245, { table.kurzweilWAVToEXS, "KurzweilWAVToEXS" } },
        { 371, { table.gigaWAVToEXS, "GigaWAVToEXS" } },
        { 247, { table.soundFontWAVToEXS, "SoundFontWAVToEXS" } },
        { 439, { table.drovaneWAVToEXS, "DrovaneWAVToEXS" } },
        { 412, { table.blankWAVToEXS, "BlankWAVToEXS" } },
        { 414, { table.floatWAVToEXS, "FloatWAVToEXS" } },
        { kSliceType, { table.zeroXSliceWAVToEXS, "ZeroXSliceWAVToEXS" } },
    };
    // The path matters as well as the code: with an ordinary file path, type 240 falls through to
    // the tests below.
    if (code == 240 && IsVirtualPath(source))
        return run(table.mpcWAVToEXS, "MPCWAVToEXS", owner, source, request, target, opts, spare, context, slots,
                   results, session);
    for (const auto& [itemCode, converter] : sampleItems)
        if (code == itemCode)
            return run(converter.first, converter.second, owner, source, request, target, opts, spare, context,
                       slots, results, session);
    // Asked this late so that a code with a row of its own above is not caught by the general
    // sample file test.
    if (IsSampleFileType(code)) {
        std::u16string reference = WCharToStr(request->reference);
        return run(table.wavToEXS, "WAVToEXS", owner, source, reference, location, instruments, samples, target,
                   scratch, spare, context, slots, opts, results, session);
    }

    // Whatever no branch has claimed goes to the import driver. It is given the caller's pointer
    // to the options pointer, not the `opts` copy used for the table's converters.
    const int32_t status = SendToImportDriver(owner, request, source, typeCode, location, instruments, samples,
                                              target, spare, context, slots, options, results, session);
    // Here kStatusNotHandled means that the driver did not take the type either. It is reported
    // and turned into an ordinary failure.
    if (status == kStatusNotHandled) {
        AssertFailed(kDispatcherSource, "SendToImportDriver", __LINE__);
        return kStatusFailed;
    }
    return status;
}

} // namespace

CPrepareInfo* PrepareInfo::record()
{
    // Rebuilt on each call, so calling twice does not double the names. The returned pointers
    // refer to strings in this object and hold only until the names or title change or the object
    // is moved.
    pointers_.clear();
    for (std::u16string& name : names)
        pointers_.push_back(name.data());
    // With no names the record carries a null pointer and a count of 0.
    record_.names = pointers_.empty() ? nullptr : pointers_.data();
    record_.count = static_cast<int32_t>(pointers_.size());
    record_.title = title.data();
    return &record_;
}

int32_t RootDeviceType(const std::u16string& path)
{
    const std::u16string root = GetRootPart(path);
    // A root that starts with a digit is a number with the device type in the six bits above the
    // lowest six. For 833, shifting right by 6 gives 13, a Kurzweil CD; any value from 832 to 895
    // gives the same.
    if (StartsWithDigit(root))
        return (ValInt(root) >> 6) & 63;
    return ValInt(GetDeviceType(root));
}

void BuildPrepareInfo(PrepareInfo& info, const std::vector<std::u16string>& sources, const int32_t* typeCode,
                      const std::u16string& source)
{
    // Filled from scratch with exactly one name per source, in the same order, so an index into
    // `sources` also fits info.names.
    info.names.clear();
    for (const std::u16string& text : sources) {
        if (!IsVirtualPath(text)) {
            // A slash in an ordinary path is shown as an underscore; this affects the announced
            // name only, not the source that is converted.
            info.names.push_back(ReplaceStr(text, u"/", u"_", true));
            continue;
        }
        std::u16string name;
        switch (RootDeviceType(text)) {
        case 8: name = u"Akai MPC CD"; break;
        case 10: name = u"Akai CD"; break;
        case 11: name = u"Emu CD"; break;
        case 12: name = u"Ensoniq CD"; break;
        case 13: name = u"Kurzweil CD"; break;
        case 14: name = u"Roland CD"; break;
        case 15: name = u"Mac HFS CD"; break;
        case 26: name = u"Roland S-550 CD"; break;
        default: break;
        }
        // An unknown device pushes an empty name instead of nothing, which keeps the following
        // names in their places.
        info.names.push_back(name);
    }
    GetFormatConversionText(info.title, typeCode, source);
}

int32_t GigaFileToEXS(void* owner, const char16_t* source, const std::u16string& instrumentFolder,
                      const std::u16string& sampleFolder, CImportOptions* options, int32_t* location, void* spare,
                      CProgressContext& context, CProgressInfo*& slots, SamplerObjectList& results)
{
    if (source == nullptr || location == nullptr)
        return kStatusFailed;
    std::u16string path = source;
    if (GetExtension(path, true) != u".gig") {
        // Called for its log line only; a ".dls" source gets the same kStatusNotGiga as any other
        // ending that is not ".gig".
        refusedDls(path);
        return kStatusNotGiga;
    }
    // Only the instrument folder falls back to the source's own folder. An empty sample folder is
    // passed to the converter as it is.
    const std::u16string instruments =
        instrumentFolder.empty() ? RemovePathSeparator(GetFolderPart(path)) : instrumentFolder;
    ByteArray bytes;
    int32_t counter = 0;
    int32_t target = kTargetInstrument;
    return run(Converters().gigaToEXS, "GigaToEXS", owner, path, instruments, sampleFolder, bytes, counter,
               *location, target, options, spare, context, slots, results);
}

int32_t VAZEngineTranslate(void* owner, CSamplerObject* request, CImportOptions** options, TitleCallback title,
                           ProgressCallback progress, ResultCallback result, CProgressContext* context,
                           CProgressInfo** slots, void* userData)
{
    // `slots` must point to something, but *slots may be null: that is how a caller asks for slots
    // to be made here.
    if (request == nullptr || options == nullptr || *options == nullptr || context == nullptr || slots == nullptr) {
        AssertFailed(kDispatcherSource, "VAZEngineTranslate", __LINE__);
        return kStatusFailed;
    }
    SamplerObjectList results;
    // Unlike the argument check above, this failure still goes through HandOverResults, with an
    // empty list.
    if (request->path == nullptr) {
        AssertFailed(kDispatcherSource, "VAZEngineTranslate", __LINE__);
        HandOverResults(results, result, userData);
        return kStatusFailed;
    }
    std::u16string source = request->path;
    // Worked out from the unchanged path, because `source` is later passed by reference to code
    // that may extend it in place.
    const std::u16string base = baseName(*request, source);
    Destinations folders = destinations(owner, *request, source);
    if (folders.cancelled)
        return kStatusFailed;
    // A virtual path names something on a drive or in an image, so the file test applies to
    // ordinary paths only. It comes before CreateFolder, so a missing file leaves no empty folders
    // behind.
    if (!IsVirtualPath(source) && !FileExists(source))
        return kStatusFailed;
    // With the option at 0, "Grand.gig" sent to folder Out is written into Out plus "Grand", and a
    // separate sample folder gains the same sub-folder. Any other value writes straight into the
    // given folders.
    if ((*options)->noFolderForSource == 0) {
        folders.instruments = withSubFolder(folders.instruments, base);
        folders.samples = withSubFolder(folders.samples, base);
    }
    CreateFolder(RemovePathSeparator(folders.instruments), true);
    CreateFolder(RemovePathSeparator(folders.samples), true);
    WriteLog(u"Ready to translate");

    const int32_t typeCode = request->typeCode;
    const bool giga = typeCode == kGigaFileType || typeCode == kGigaInstrumentType;
    // Declared outside the block below so that the slots last until the function returns, through
    // the conversion and the handover of the results.
    OwnedProgress owned(*slots);
    // Slots brought by the caller are used as they are, with no title or progress announcement
    // from here.
    if (*slots == nullptr && typeCode != kFolderType) {
        PrepareInfo info;
        if (giga) {
            info.names.push_back(GetFileNamePart(source));
            GetFormatConversionText(info.title, &typeCode, source);
            owned.begin(std::move(info), 3, kGigaSlotUnits, title, progress, *context, userData);
        } else {
            // A path that ends in a separator has no file name part; the whole path without the
            // separator is then shown, so the announced name is not blank.
            const std::u16string name = GetFileNamePart(source).empty() ? RemovePathSeparator(source)
                                                                         : GetFileNamePart(source);
            BuildPrepareInfo(info, { name }, &typeCode, source);
            owned.begin(std::move(info), 1, kSlotUnits, title, progress, *context, userData);
        }
    }

    // Starts as failed, so the branches that only log or show a message need not set it.
    int32_t status = kStatusFailed;
    // Tested before the type, so a ".dls" source never reaches GigaFileToEXS and its log line is
    // written once.
    if (refusedDls(source)) {
        // Not converted, whatever type the request gives it.
    } else if (giga) {
        int32_t zero = 0;
        // A whole Giga file passes a local zero as its location; a single instrument passes the
        // address of its own offset in the request.
        status = GigaFileToEXS(owner, source.c_str(), folders.instruments, folders.samples, *options,
                               typeCode == kGigaFileType ? &zero : &request->offset, nullptr, *context, *slots,
                               results);
    } else {
        WriteLog(u"Ready to Translate " + IntToStr(typeCode));
        if (isFolderRequest(*request, source)) {
            ShowSessionMessage(owner, u"Bulk conversion of Folders are not supported for translation at this time.",
                               u"Bulk Conversions not supported", MessageButtons::ok, MessageIcon::none);
        } else {
            status = dispatch(owner, request, source, folders.instruments, folders.samples, options, title, progress,
                              *context, *slots, userData, results);
        }
    }

    // Callers see only kStatusConverted or kStatusFailed; codes such as kStatusNotGiga end here.
    // Results gathered before a failure are discarded, so a partial list is not handed over. The
    // Akai, Emu, MPC and S-550 walks answer kStatusConverted even when cut short, so what they
    // gathered is kept.
    if (status != kStatusConverted) {
        results.clear();
        status = kStatusFailed;
    }
    // Runs for failures too, with the list emptied above, and while the progress slots still
    // exist.
    HandOverResults(results, result, userData);
    return status;
}

} // namespace morvex
