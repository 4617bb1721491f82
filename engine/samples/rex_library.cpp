/*
 * Binds an outside REX library through function pointers and uses it to read the header of a REX
 * file. load or install fills the pointers and then raises loaded_, which RexHandle and
 * readRexHeader test before they call through them. readRexHeader creates a handle from the rest
 * of the stream, asks for the file information, sets the output rate and adds up the slice lengths
 * to describe the sample. The handle is a local object there, so every return gives it back.
 */
#include "rex_library.h"

#include "engine/files/file.h"
#include "engine/model/loop.h"
#include "platform/module/module.h"
#include "playback_state.h"
#include "sample_file_header.h"

#include <climits>
#include <memory>
#include <new>

struct RexLibrary::Module {
    platform::module::Module object;
};

RexLibrary& RexLibrary::instance()
{
    static RexLibrary library;
    return library;
}

// The wrapper lives as long as the binding; unload() closes the object inside it and keeps the
// wrapper for the next load.
RexLibrary::RexLibrary() : module_(new Module) {}

RexLibrary::~RexLibrary()
{
    unload();
    delete module_;
}

bool RexLibrary::load(const std::string& pathOrName)
{
    unload();
    if (!module_->object.open(pathOrName))
        return false;
    const auto& object = module_->object;
    create = reinterpret_cast<RexCreateFunction>(object.symbol("REXCreate"));
    release = reinterpret_cast<RexDeleteFunction>(object.symbol("REXDelete"));
    getInfo = reinterpret_cast<RexGetInfoFunction>(object.symbol("REXGetInfo"));
    setOutputSampleRate = reinterpret_cast<RexSetOutputSampleRateFunction>(object.symbol("REXSetOutputSampleRate"));
    getSliceInfo = reinterpret_cast<RexGetSliceInfoFunction>(object.symbol("REXGetSliceInfo"));
    renderSlice = reinterpret_cast<RexRenderSliceFunction>(object.symbol("REXRenderSlice"));
    // release is not tested, because ~RexHandle does without it. When another export is missing,
    // unload() also clears the pointers that were found.
    if (!create || !getInfo || !setOutputSampleRate || !getSliceInfo || !renderSlice) {
        unload();
        return false;
    }
    // Stored last with release order, so a reader that sees true through isLoaded() also sees the
    // pointers set above.
    loaded_.store(true, std::memory_order_release);
    return true;
}

bool RexLibrary::install(const Functions& functions) noexcept
{
    // The earlier library goes even if the new set is then refused.
    unload();
    if (!functions.create || !functions.getInfo || !functions.setOutputSampleRate || !functions.getSliceInfo
        || !functions.renderSlice)
        return false;
    create = functions.create;
    release = functions.release;
    getInfo = functions.getInfo;
    setOutputSampleRate = functions.setOutputSampleRate;
    getSliceInfo = functions.getSliceInfo;
    renderSlice = functions.renderSlice;
    loaded_.store(true, std::memory_order_release);
    return true;
}

void RexLibrary::unload() noexcept
{
    // The flag drops before the pointers are cleared, and the object closes last because the
    // pointers lead into its code.
    loaded_.store(false, std::memory_order_release);
    create = nullptr;
    release = nullptr;
    getInfo = nullptr;
    setOutputSampleRate = nullptr;
    getSliceInfo = nullptr;
    renderSlice = nullptr;
    module_->object.close();
}

RexHandle::~RexHandle()
{
    const RexLibrary& library = RexLibrary::instance();
    if (handle_ && library.isLoaded() && library.release)
        library.release(handle_);
}

bool RexHandle::open(BFileBase& file)
{
    const RexLibrary& library = RexLibrary::instance();
    // A second open on the same object is refused, since overwriting handle_ would lose the first
    // handle.
    if (!library.isLoaded() || handle_)
        return false;
    const uint32_t position = file.tell();
    const uint32_t end = file.size();
    // The library takes the byte count as int32_t, so a longer remainder cannot be passed on.
    if (position == UINT32_MAX || end < position || end - position > uint32_t(INT32_MAX))
        return false;
    const uint32_t count = end - position;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[count == 0 ? 1 : count]);
    if (!bytes || !sample_file_detail::readExactly(file, bytes.get(), count))
        return false;
    void* handle = nullptr;
    if (library.create(&handle, bytes.get(), static_cast<int32_t>(count)) != RexLibrary::kSuccess || !handle)
        return false;
    handle_ = handle;
    return true;
}

// On failure `lengths` keeps the slices before the refused one, so its content counts only when
// the result is true.
bool RexHandle::sliceLengths(int32_t sliceCount, std::vector<int32_t>& lengths) const
{
    const RexLibrary& library = RexLibrary::instance();
    lengths.clear();
    if (!library.isLoaded() || !handle_ || sliceCount < 0)
        return false;
    for (int32_t slice = 0; slice < sliceCount; ++slice) {
        RexSliceInfo info;
        if (library.getSliceInfo(handle_, slice, sizeof info, &info) != RexLibrary::kSuccess || info.frameCount < 0)
            return false;
        lengths.push_back(info.frameCount);
    }
    return true;
}

int32_t readRexHeader(PlaybackState& info, BFileBase& file, BLoop* loops)
{
    const RexLibrary& library = RexLibrary::instance();
    if (!library.isLoaded())
        return SampleFileHeader::kUnsupported;
    // The library is handed the file from here on: its data starts here.
    const uint32_t fileStart = file.tell();
    RexHandle handle;
    if (fileStart > uint32_t(INT32_MAX) || !handle.open(file))
        return SampleFileHeader::kCannotOpen;
    RexInfo rex;
    if (library.getInfo(handle.get(), sizeof rex, &rex) != RexLibrary::kSuccess)
        return SampleFileHeader::kCannotOpen;
    if (rex.channels != 1 && rex.channels != 2)
        return SampleFileHeader::kReadFailed;
    if (!sample_file_detail::playableFormat(rex.sampleRate, rex.channels))
        return SampleFileHeader::kUnsupported;
    // The output rate is the file's own, the same rate describe receives below, and it is set
    // before the slice lengths are asked for.
    if (library.setOutputSampleRate(handle.get(), rex.sampleRate) != RexLibrary::kSuccess)
        return SampleFileHeader::kCannotOpen;
    std::vector<int32_t> lengths;
    if (!handle.sliceLengths(rex.sliceCount, lengths))
        return SampleFileHeader::kReadFailed;
    // Summed in 64 bits so that the limit below sees the real total: in stereo 268,435,455 frames
    // take 2,147,483,640 bytes and pass, while one frame more is refused.
    int64_t frames = 0;
    for (int32_t length : lengths)
        frames += length;
    // The rendered floats must fit the record's 32-bit sizes.
    if (frames * rex.channels * 4 > INT32_MAX)
        return SampleFileHeader::kReadFailed;

    // Nothing below can fail, so a refused file leaves both `loops` and `info` untouched.
    sample_file_detail::resetFileLoops(loops);
    info.describe(0, rex.sampleRate, rex.channels, int32_t(frames), int32_t(fileStart), int32_t(fileStart), 60,
                  1.0f, 0, int32_t(frames * rex.channels * 4));
    return SampleFileHeader::kOk;
}
