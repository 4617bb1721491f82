/*
 * RecordingConverters registers its recorder and installs the table; from then on a session that
 * calls a converter lands in one of the static doubles. The double copies its arguments into a
 * ConverterCall, may store the scripted location, and passes the record to finish(), which logs
 * it, reports the scripted files and returns the status. The doubles use the registered recorder
 * without a null check, so they may run only while a RecordingConverters is alive.
 */
#pragma once
// Recording stand-ins for the converters: each records the arguments it was
// given, enters the files it is scripted to have written, and returns the
// scripted status. Install them with a ConverterTable; the recorder is
// process-wide because converters are plain functions.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/support/host_callbacks.h"

#include <algorithm>
#include <string>
#include <vector>

namespace morvex::test {

// The doubles fill this by position in braces, so a new or moved field means revisiting each
// initialiser. Arguments a double does not receive are given as -1 or left at their defaults.
// `request` and `slots` are borrowed pointers and are not kept alive by the record.
struct ConverterCall {
    std::string converter;
    std::u16string source, instruments, samples, second;
    int32_t typeCode = -1, location = -1, target = -1;
    CSamplerObject* request = nullptr;
    CProgressInfo* slots = nullptr;
    int32_t slotCount = 0;
    int32_t textCapacity = 0;
};

struct ConverterRecorder {
    std::vector<ConverterCall> calls;
    int32_t status = kStatusConverted;
    // Files "written" by each call in turn (the last entry repeats).
    std::vector<std::vector<std::u16string>> writes;
    // A new location the converter stores, or -1.
    int32_t newLocation = -1;

    // Returns a reference to the pointer itself, so the installer can assign through it. It is
    // null until a recorder is registered.
    static ConverterRecorder*& current()
    {
        static ConverterRecorder* recorder = nullptr;
        return recorder;
    }

    // Shared tail of the doubles. It adds what they all receive, the slots and the two sizes from
    // the context, before storing the record.
    static int32_t finish(ConverterCall call, const CProgressContext& context, CProgressInfo* slots,
                          SamplerObjectList& results)
    {
        ConverterRecorder& r = *current();
        call.slots = slots;
        call.slotCount = context.slotCount;
        call.textCapacity = context.textCapacity;
        // Taken before the push, so it is the zero-based index of this call. With two entries in
        // `writes`, calls 0, 1 and 2 use entries 0, 1 and 1.
        const std::size_t n = r.calls.size();
        r.calls.push_back(std::move(call));
        // The check must come first: on an empty list size() - 1 wraps to the largest value, min()
        // would then give n, and the index would be out of range.
        if (!r.writes.empty())
            ReportWrittenFiles(results, r.writes[std::min(n, r.writes.size() - 1)]);
        // The files above are reported whatever this status is, so a test can script a failure
        // that has nevertheless written something.
        return r.status;
    }

    static int32_t single(void*, std::u16string& source, int32_t& location, const std::u16string& instruments,
                          const std::u16string& samples, int32_t& target, ScratchList&, void*,
                          CProgressContext& context, CProgressInfo*& slots, CImportOptions*,
                          SamplerObjectList& results, uint8_t&)
    {
        // Recorded before `location` is overwritten, so the call shows the value the converter was
        // given and not the one it stores.
        ConverterCall call { "single", source, instruments, samples, {}, -1, location, target };
        if (current()->newLocation >= 0)
            location = current()->newLocation;
        return finish(std::move(call), context, slots, results);
    }
    static int32_t soundFont(void*, std::u16string& source, int32_t& location, const std::u16string& instruments,
                             const std::u16string& samples, int32_t& target, void*, CProgressContext& context,
                             CProgressInfo*& slots, CImportOptions*, SamplerObjectList& results, uint8_t&)
    {
        // Same behaviour as single(); it is separate because this converter type takes no scratch
        // list.
        ConverterCall call { "soundFont", source, instruments, samples, {}, -1, location, target };
        if (current()->newLocation >= 0)
            location = current()->newLocation;
        return finish(std::move(call), context, slots, results);
    }
    static int32_t sampleFile(void*, std::u16string& source, std::u16string& second, int32_t& location,
                              const std::u16string& instruments, const std::u16string& samples, int32_t& target,
                              ScratchList&, void*, CProgressContext& context, CProgressInfo*& slots,
                              CImportOptions*, SamplerObjectList& results, uint8_t&)
    {
        // The one double that records the second path. It leaves `location` untouched, so
        // newLocation has no effect on it.
        return finish({ "sampleFile", source, instruments, samples, second, -1, location, target }, context, slots,
                      results);
    }
    static int32_t walker(void*, std::u16string& source, CSamplerObject* request, const std::u16string& instruments,
                          const std::u16string& samples, int32_t& target, CImportOptions*, void*,
                          CProgressContext& context, CProgressInfo*& slots, SamplerObjectList& results, uint8_t&)
    {
        // Walkers get the request object instead of a location, so location stays -1 in the
        // record.
        ConverterCall call { "walker", source, instruments, samples, {}, -1, -1, target, request };
        return finish(std::move(call), context, slots, results);
    }
    static int32_t recursiveWalker(void*, std::u16string& source, CSamplerObject* request,
                                   const std::u16string& instruments, const std::u16string& samples,
                                   int32_t& target, uint8_t&, CImportOptions*, void*, CProgressContext& context,
                                   CProgressInfo*& slots, SamplerObjectList& results, uint8_t&)
    {
        // Takes an extra byte reference before the options, which is not recorded. Two table rows
        // share this double, so the recorded name does not tell them apart.
        ConverterCall call { "recursiveWalker", source, instruments, samples, {}, -1, -1, target, request };
        return finish(std::move(call), context, slots, results);
    }
    static int32_t giga(void*, std::u16string& source, const std::u16string& instruments,
                        const std::u16string& samples, ByteArray&, int32_t&, int32_t& location, int32_t& target,
                        CImportOptions*, void*, CProgressContext& context, CProgressInfo*& slots,
                        SamplerObjectList& results)
    {
        // Of the neighbouring integer references only the second is the location; the byte array
        // and the integer before it are not recorded.
        ConverterCall call { "giga", source, instruments, samples, {}, -1, location, target };
        if (current()->newLocation >= 0)
            location = current()->newLocation;
        return finish(std::move(call), context, slots, results);
    }
};

// Installs a recorder and a table in which every converter row used by the
// tests is a recording double; both are restored when it goes.
class RecordingConverters {
public:
    RecordingConverters()
    {
        // Registered before the table goes in, so no double can be reached without a recorder. The
        // pointer refers to a member of this object.
        ConverterRecorder::current() = &recorder;
        ConverterTable table;
        table.exsToEXS = &ConverterRecorder::single;
        table.machFiveToEXS = &ConverterRecorder::single;
        table.soundFontToEXS = &ConverterRecorder::soundFont;
        table.wavToEXS = &ConverterRecorder::sampleFile;
        table.akaiReCur = &ConverterRecorder::walker;
        table.kurzweilReCur = &ConverterRecorder::recursiveWalker;
        table.sampleCellReCur = &ConverterRecorder::recursiveWalker;
        table.gigaToEXS = &ConverterRecorder::giga;
        // SetConverters hands back the table it replaces, which is kept for the destructor.
        previous_ = SetConverters(table);
    }
    ~RecordingConverters()
    {
        // The table goes back first, so the doubles are out of reach before the pointer is
        // cleared. Keep one instance alive at a time, since clearing does not bring back an
        // earlier recorder.
        SetConverters(previous_);
        ConverterRecorder::current() = nullptr;
    }
    // A copy would restore the table a second time, and the registered address would still be that
    // of the first object's recorder.
    RecordingConverters(const RecordingConverters&) = delete;
    RecordingConverters& operator=(const RecordingConverters&) = delete;

    ConverterRecorder recorder;

private:
    ConverterTable previous_;
};

} // namespace morvex::test
