// Decoding PNG (libpng), JPEG (libjpeg with Little CMS for embedded colour
// profiles) and Targa pictures from a stream into a picture's pixels.
//
// libpng and libjpeg report errors by jumping back to the loader (setjmp /
// longjmp). The functions that hold the jump buffer keep everything that
// needs freeing in a record owned by their caller, and no C++ object with a
// destructor is alive between the jump and its target.

#include "ui/window/jpeg_icc_profile.h"
#include "ui/window/picture.h"

#include "varave/gp/stream.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>

#include <algorithm>
#include <array>

namespace QV::UIA {

namespace {

// The Targa loader swaps its 16 and 32 bit values when this is false, so the code counts on
// running on a little-endian machine.
bool storedInMemoryOrder(const QV::GP::Stream& stream) { return stream.byteOrder() == QV::GP::Stream::kLittleEndian; }

// --- PNG -----------------------------------------------------------------------

struct PngState {
    // Both pointers start null so that the destructor works after a failure at any step of
    // decodePng: libpng ignores a null read structure, and the info pointer is handed over once it
    // exists.
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Row pointers into the picture's own pixels. The vector lives here because a longjmp out of
    // png_read_image would skip the destructor of a local one.
    std::vector<png_bytep> rows;
    ~PngState() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void pngError(png_structp png, png_const_charp)
{
    // libpng requires that its error handler does not return. The jump lands at the setjmp in
    // decodePng, which then sees 1 and reports failure.
    png_longjmp(png, 1);
}

// Warnings are dropped and decoding goes on; libpng's default handler would print them.
void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep data, png_size_t length)
{
    auto* stream = static_cast<QV::GP::Stream*>(png_get_io_ptr(png));
    // The callback has no return value, so a short read has to become an error. png_error leaves
    // through pngError and does not come back here.
    if (stream->readBytes(data, length) != length)
        png_error(png, "unexpected end of data");
}

// The header and transformations; false for a colour type we do not take.
// Runs under the caller's jump buffer.
bool setUpPng(PngState& state, png_uint_32& width, png_uint_32& height, int& colourType, bool& hasTrns)
{
    png_structp png = state.png;
    png_infop info = state.info;
    png_read_info(png, info);
    int bitDepth = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    // Noted before the transformations are set up, because loadPNG needs to know later that a grey
    // or RGB picture gained real alpha values from this chunk.
    hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (hasTrns)
        png_set_tRNS_to_alpha(png);
    // Samples of 16 bits would give eight bytes per pixel, twice what a picture pixel holds.
    if (bitDepth == 16)
        png_set_strip_16(png);
    // The aim is blue, green, red, alpha in memory, which a little-endian machine reads as the
    // word 0xAARRGGBB. The filler supplies an opaque fourth byte where the row has no alpha. Grey
    // needs no png_set_bgr since its three colour bytes are equal.
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_gray_to_rgb(png);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        break;
    case PNG_COLOR_TYPE_RGB:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_bgr(png);
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        png_set_bgr(png);
        break;
    case PNG_COLOR_TYPE_PALETTE:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_palette_to_rgb(png);
        png_set_bgr(png);
        break;
    default:
        return false;
    }
    // Has to come before png_read_update_info, which fixes the row layout. With it png_read_image
    // merges the passes of an interlaced picture into full rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Every transformation above ends in four bytes per pixel; anything
    // else would not fit the rows handed to libpng.
    return png_get_rowbytes(png, info) == png_size_t(width) * 4;
}

bool decodePng(Picture& picture, QV::GP::Stream& stream, PngState& state, int& colourType, bool& hasTrns)
{
    // The handlers are passed at creation so that they are in place before the first read. Failure
    // up to this point is a null result, not a jump, so the setjmp can follow once the structure
    // exists.
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!state.png)
        return false;
    state.info = png_create_info_struct(state.png);
    if (!state.info)
        return false;
    // Returns 0 when first passed. An error in a later libpng call arrives here a second time with
    // 1, and the caller's PngState then frees the structures and the rows.
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_set_read_fn(state.png, &stream, pngRead);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!setUpPng(state, width, height, colourType, hasTrns))
        return false;
    // Checked before the casts to int32_t and before memory is requested for a size that comes
    // from the file.
    if (width > png_uint_32(Picture::kMaxDecodedSide) || height > png_uint_32(Picture::kMaxDecodedSide))
        return false;
    if (!picture.resize(int32_t(width), int32_t(height), true))
        return false;
    // Must follow the resize, since the pointers aim into the pixel area. pixels() counts in 32
    // bit words, so row times width is the start of a row: in a picture 100 wide, row 2 starts at
    // word 200, byte 800.
    state.rows.resize(height);
    for (png_uint_32 row = 0; row < height; ++row)
        state.rows[row] = reinterpret_cast<png_bytep>(picture.pixels() + std::size_t(row) * width);
    png_read_image(state.png, state.rows.data());
    // Reads the chunks after the pixels up to the end of the picture. An error here still jumps
    // back and fails the load, although the rows are already filled.
    png_read_end(state.png, nullptr);
    return true;
}

bool anyTranslucent(const Picture& picture)
{
    // Alpha is the top byte of a pixel: 0x80123456 gives 128 and counts as translucent, 0xFF123456
    // gives 255 and does not. The search stops at the first hit.
    const uint32_t* p = picture.pixels();
    const std::size_t count = std::size_t(picture.width()) * std::size_t(picture.height());
    return std::any_of(p, p + count, [](uint32_t pixel) { return (pixel >> 24) < 255; });
}

// --- JPEG ----------------------------------------------------------------------

constexpr std::size_t kJpegBufferSize = 512;

struct JpegSource {
    // Must stay the first member. libjpeg hands back a pointer to the manager, and the callbacks
    // cast it to the whole JpegSource.
    jpeg_source_mgr manager;
    QV::GP::Stream* stream;
    JOCTET buffer[kJpegBufferSize];
};

void jpegInitSource(j_decompress_ptr decompressor)
{
    auto* source = reinterpret_cast<JpegSource*>(decompressor->src);
    // An empty buffer makes libjpeg call jpegFillInput before it takes its first byte.
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = 0;
}

boolean jpegFillInput(j_decompress_ptr decompressor)
{
    auto* source = reinterpret_cast<JpegSource*>(decompressor->src);
    // A short read is accepted and its real length passed on. On FALSE libjpeg suspends:
    // jpeg_read_header then does not return JPEG_HEADER_OK and jpeg_read_scanlines delivers no
    // line, which decodeJpegUnderJump treats as failure.
    const uint64_t count = source->stream->readBytes(source->buffer, kJpegBufferSize);
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = std::size_t(count);
    // No bytes: no data can come, and the decoder stops rather than being
    // handed an empty buffer as data.
    return count > 0 ? TRUE : FALSE;
}

void jpegSkipInput(j_decompress_ptr decompressor, long count)
{
    if (count < 1)
        return;
    auto* source = reinterpret_cast<JpegSource*>(decompressor->src);
    // Bytes already in the buffer are dropped first and the storage is moved by the remainder.
    // Skipping 1000 with 300 buffered empties the buffer and seeks 700 ahead; skipping 100 with
    // 300 buffered just advances the pointer and leaves 200.
    const std::size_t buffered = std::min<std::size_t>(source->manager.bytes_in_buffer, std::size_t(count));
    source->manager.next_input_byte += buffered;
    source->manager.bytes_in_buffer -= buffered;
    const long rest = count - long(buffered);
    if (rest > 0) {
        if (QV::GP::IStorage* storage = source->stream->storage())
            storage->seek(int64_t(rest), QV::GP::kSeekCurrent);
    }
}

// Nothing to release: the buffer is part of JpegSource and the stream belongs to the caller.
void jpegTermSource(j_decompress_ptr) {}

struct JpegError {
    // Must stay the first member, because jpegErrorExit casts the manager pointer in common->err
    // to the whole JpegError to reach the jump buffer.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr common)
{
    // libjpeg does not expect error_exit to return. The jump ends at the setjmp in decodeJpeg.
    std::longjmp(reinterpret_cast<JpegError*>(common->err)->jump, 1);
}

// Keeps libjpeg from printing its messages, which its standard handler would do.
void jpegMessage(j_common_ptr) {}

struct JpegState {
    jpeg_decompress_struct decompressor{};
    // Set once jpeg_create_decompress has returned, so the destructor does not destroy a
    // decompressor whose creation jumped out.
    bool created = false;
    // The decompressor points at this record and at the source below, so they have to live as long
    // as it does, including during jpeg_destroy_decompress.
    JpegError error{};
    JpegSource source{};
    // One decoded row. Like the profile bytes it is kept here, out of the functions that a longjmp
    // may leave.
    std::vector<JSAMPLE> line;
    std::vector<uint8_t> profileBytes;
    cmsHTRANSFORM transform = nullptr;
    cmsHPROFILE outputProfile = nullptr;
    cmsHPROFILE inputProfile = nullptr;

    ~JpegState()
    {
        // The colour management record goes transform first, then the
        // output and the input profile, then the profile bytes.
        if (transform)
            cmsDeleteTransform(transform);
        transform = nullptr;
        if (outputProfile)
            cmsCloseProfile(outputProfile);
        outputProfile = nullptr;
        if (inputProfile)
            cmsCloseProfile(inputProfile);
        inputProfile = nullptr;
        profileBytes.clear();
        if (created)
            jpeg_destroy_decompress(&decompressor);
    }
};

cmsColorSpaceSignature signatureOf(int colourModel)
{
    // Translates the Little CMS pixel type into the signature a profile carries, so that an
    // embedded profile made for another colour space can be recognised.
    switch (colourModel) {
    case PT_GRAY:
        return cmsSigGrayData;
    case PT_RGB:
        return cmsSigRgbData;
    default:
        return cmsSigCmykData;
    }
}

// Runs under the jump buffer of decodeJpeg: nothing here owns memory.
bool decodeJpegUnderJump(Picture& picture, JpegState& state)
{
    jpeg_decompress_struct& d = state.decompressor;
    // Must precede jpeg_read_header. libjpeg discards APP2 markers it was not told to save, and
    // readJpegIccProfile would find an empty list. The limit of 0xFFFF keeps a marker at its full
    // length.
    jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK)
        return false;
    // Tested before a profile is opened or a transform built; the output size is tested again
    // after the decompressor has started.
    if (d.image_width > JDIMENSION(Picture::kMaxDecodedSide) || d.image_height > JDIMENSION(Picture::kMaxDecodedSide))
        return false;

    int colourModel = PT_RGB;
    bool useProfile = false;
    bool inverted = false;
    // libjpeg turns YCbCr into RGB and YCCK into CMYK itself, so the transform sees grey, RGB or
    // CMYK. An embedded profile is looked up for stored RGB, CMYK and YCCK; with grey and YCbCr it
    // is left unread.
    switch (d.jpeg_color_space) {
    case JCS_GRAYSCALE:
        d.out_color_space = JCS_GRAYSCALE;
        colourModel = PT_GRAY;
        break;
    case JCS_RGB:
        d.out_color_space = JCS_RGB;
        useProfile = true;
        break;
    case JCS_YCbCr:
        d.out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        d.out_color_space = JCS_CMYK;
        colourModel = PT_CMYK;
        // Files with the Adobe marker hold CMYK inverted, 255 meaning no ink. The flavour bit in
        // the input format tells Little CMS to turn the values round.
        inverted = d.saw_Adobe_marker != 0;
        useProfile = true;
        break;
    default:
        return false;
    }
    // Describes one decoded pixel: an RGB picture gives three channels of one byte, CMYK four. The
    // channel count comes from the file header, as output_components is not settled before
    // jpeg_start_decompress.
    const cmsUInt32Number inputFormat = COLORSPACE_SH(colourModel) | CHANNELS_SH(d.num_components) | BYTES_SH(1) |
                                        FLAVOR_SH(inverted ? 1 : 0);
    // Without a complete profile the picture is decoded without colour management. A profile that
    // is complete but cannot be opened, or belongs to another colour space, fails the whole load.
    if (useProfile && readJpegIccProfile(&d, state.profileBytes)) {
        state.inputProfile = cmsOpenProfileFromMem(state.profileBytes.data(), cmsUInt32Number(state.profileBytes.size()));
        if (!state.inputProfile || cmsGetColorSpace(state.inputProfile) != signatureOf(colourModel))
            return false;
        state.outputProfile = cmsCreate_sRGBProfile();
        if (!state.outputProfile)
            return false;
    }
    const bool convert = state.inputProfile && state.outputProfile;
    // With no profiles the null transform merely repacks samples into the BGRA layout, so the row
    // loop is the same in both cases.
    state.transform = cmsCreateTransform(convert ? state.inputProfile : nullptr, inputFormat,
                                         convert ? state.outputProfile : nullptr, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                         convert ? 0 : cmsFLAGS_NULLTRANSFORM);
    if (!state.transform)
        return false;

    if (!jpeg_start_decompress(&d))
        return false;
    // The transform reads exactly as many channels as the input format
    // names; a decoder that delivers another count would be read past.
    if (d.output_components != d.num_components || d.output_width > JDIMENSION(Picture::kMaxDecodedSide) ||
        d.output_height > JDIMENSION(Picture::kMaxDecodedSide))
        return false;
    if (!picture.resize(int32_t(d.output_width), int32_t(d.output_height), true))
        return false;
    // Room for one row, for example 4 components times 100 pixels, 400 bytes. The data pointer
    // stays valid because the vector is not resized again.
    state.line.resize(std::size_t(d.output_components) * d.output_width);
    // Little CMS leaves the extra channel of TYPE_BGRA_8 unwritten by default. Presetting the
    // bytes to 0xFF is what makes the pixels opaque.
    std::memset(picture.pixels(), 0xFF, std::size_t(d.output_width) * d.output_height * 4);
    for (JDIMENSION row = 0; row < d.output_height; ++row) {
        JSAMPROW line = state.line.data();
        if (jpeg_read_scanlines(&d, &line, 1) != 1)
            return false;
        cmsDoTransform(state.transform, line, picture.pixels() + std::size_t(row) * d.output_width, d.output_width);
    }
    // Reads on to the end marker. If the data run out before it, the result is 0 and the load
    // fails even though the rows are complete.
    return jpeg_finish_decompress(&d) != 0;
}

bool decodeJpeg(Picture& picture, QV::GP::Stream& stream, JpegState& state)
{
    // The error manager has to be connected before jpeg_create_decompress, which already reports
    // errors through it. jpeg_std_error fills in the handlers, so the two replacements must come
    // after it.
    state.decompressor.err = jpeg_std_error(&state.error.manager);
    state.error.manager.error_exit = jpegErrorExit;
    state.error.manager.output_message = jpegMessage;
    if (setjmp(state.error.jump))
        return false;
    jpeg_create_decompress(&state.decompressor);
    state.created = true;
    // The source is attached after creation because jpeg_create_decompress clears the structure
    // apart from the error manager and client data.
    state.source.stream = &stream;
    state.source.manager.init_source = jpegInitSource;
    state.source.manager.fill_input_buffer = jpegFillInput;
    state.source.manager.skip_input_data = jpegSkipInput;
    state.source.manager.resync_to_restart = jpeg_resync_to_restart;
    state.source.manager.term_source = jpegTermSource;
    state.source.manager.bytes_in_buffer = 0;
    state.source.manager.next_input_byte = nullptr;
    state.decompressor.src = &state.source.manager;
    return decodeJpegUnderJump(picture, state);
}

// --- Targa ---------------------------------------------------------------------

struct TargaHeader {
    // Length of the identification field that follows the header; loadTGA skips it together with a
    // colour map.
    uint8_t idLength = 0;
    uint8_t colourMapType = 0;
    uint8_t imageType = 0;
    uint16_t colourMapFirst = 0;
    uint16_t colourMapLength = 0;
    uint8_t colourMapEntrySize = 0;
    uint16_t xOrigin = 0;
    uint16_t yOrigin = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelDepth = 0;
    // Bit 0x20 says that the rows are stored top to bottom; without it loadTGA flips the picture.
    uint8_t descriptor = 0;
};

bool readTargaHeader(QV::GP::Stream& stream, TargaHeader& h)
{
    // Read as bytes and taken apart by offset, since the compiler pads TargaHeader and its layout
    // is not that of the file.
    uint8_t bytes[18];
    if (stream.readBytes(bytes, sizeof bytes) != sizeof bytes)
        return false;
    const bool swap = !storedInMemoryOrder(stream);
    // Joins two bytes, low byte first: 0x40 0x01 gives 0x0140, 320. For a stream in the other byte
    // order the result is swapped.
    auto u16 = [&](int at) {
        uint16_t v = uint16_t(bytes[at] | (bytes[at + 1] << 8));
        return swap ? __builtin_bswap16(v) : v;
    };
    h.idLength = bytes[0];
    h.colourMapType = bytes[1];
    h.imageType = bytes[2];
    h.colourMapFirst = u16(3);
    h.colourMapLength = u16(5);
    h.colourMapEntrySize = bytes[7];
    h.xOrigin = u16(8);
    h.yOrigin = u16(10);
    h.width = u16(12);
    h.height = u16(14);
    h.pixelDepth = bytes[16];
    h.descriptor = bytes[17];
    return true;
}

// The bytes from the storage's position to its end, or -1 when it cannot
// tell. The position is kept.
int64_t bytesLeft(QV::GP::Stream& stream)
{
    QV::GP::IStorage* storage = stream.storage();
    if (!storage)
        return -1;
    const int64_t here = storage->position();
    if (here < 0)
        return -1;
    // The length is found by seeking to the end and back. If the storage does not return to where
    // it was, the answer is -1, since reading on would start at the wrong place.
    storage->seek(int64_t(0), QV::GP::kSeekEnd);
    const int64_t end = storage->position();
    storage->seek(here, QV::GP::kSeekStart);
    return end >= here && storage->position() == here ? end - here : -1;
}

bool skipBytes(QV::GP::Stream& stream, uint64_t count)
{
    // Nothing to skip succeeds even for a stream without a storage; otherwise a storage is needed,
    // as the skip is a seek.
    if (count == 0)
        return true;
    QV::GP::IStorage* storage = stream.storage();
    if (!storage)
        return false;
    storage->seek(int64_t(count), QV::GP::kSeekCurrent);
    return storage->state() != QV::GP::kStateError;
}

// Expands `count` packed pixels of `bytesPerPixel` at the start of the
// pixel area into words, last pixel first so that nothing is overwritten
// before it is read.
template <class Expand>
void expandInPlace(Picture& picture, std::size_t count, std::size_t bytesPerPixel, Expand expand)
{
    // Source and target are the same memory, so bytesPerPixel must not exceed 4. With 3 bytes,
    // pixel 3 is read from bytes 9 to 11 and written to 12 to 15, and pixel 1 is read from 3 to 5
    // before 4 to 7 are written. Going forward, writing pixel 0 would destroy the first byte of
    // pixel 1.
    const auto* raw = reinterpret_cast<const uint8_t*>(picture.pixels());
    uint32_t* out = picture.pixels();
    for (std::size_t i = count; i-- > 0;)
        out[i] = expand(raw + i * bytesPerPixel);
}

bool readRunLengthPixels(Picture& picture, QV::GP::Stream& stream, std::size_t count)
{
    uint32_t* out = picture.pixels();
    std::size_t done = 0;
    while (done < count) {
        uint8_t header = 0;
        if (stream.readBytes(&header, 1) != 1)
            return false;
        // The high bit marks a repeated pixel and the low seven bits hold the length less one: 128
        // means 1 copy, 255 means 128. Below 128 the same count of literal pixels follows, so 0
        // means 1 and 127 means 128.
        if (header >= 128) {
            uint32_t pixel = 0;
            if (stream.readBytes(&pixel, 4) != 4)
                return false;
            // The run is cut to the pixels still missing, so a last packet that is too long does
            // not write beyond the picture. Words stay in stream order here; loadTGA swaps them
            // afterwards.
            const std::size_t run = std::min<std::size_t>(header - 127u, count - done);
            std::fill_n(out + done, run, pixel);
            done += run;
        } else {
            const std::size_t run = std::min<std::size_t>(header + 1u, count - done);
            if (stream.readBytes(out + done, run * 4) != run * 4)
                return false;
            done += run;
        }
    }
    return true;
}

} // namespace

// --- Picture -------------------------------------------------------------------

bool Picture::load(QV::GP::Stream& stream, bool detectTransparency)
{
    QV::GP::IStorage* storage = stream.storage();
    // A failed decoder has consumed part of the stream, so the next one must start from this
    // position again. Without a storage, or with an unknown position, rewind does nothing.
    const int64_t start = storage ? storage->position() : -1;
    auto rewind = [&] {
        if (storage && start >= 0)
            storage->seek(start, QV::GP::kSeekStart);
    };
    if (loadPNG(stream, detectTransparency))
        return true;
    rewind();
    if (loadJPEG(stream, detectTransparency))
        return true;
    rewind();
    // Targa comes last because its header has no signature; it is accepted on the plausibility of
    // a few fields, whereas PNG and JPEG data identify themselves.
    return loadTGA(stream, detectTransparency);
}

bool Picture::loadPNG(QV::GP::Stream& stream, bool detectTransparency)
{
    int colourType = -1;
    bool hasTrns = false;
    bool ok = false;
    {
        // The inner scope frees the libpng structures and row pointers before the pixels are
        // scanned.
        PngState state;
        ok = decodePng(*this, stream, state, colourType, hasTrns);
    }
    if (!ok)
        return false;
    // Palette, grey + alpha and RGBA images can hold translucent pixels, and
    // so can every image whose tRNS chunk became an alpha channel.
    const bool scan = detectTransparency && width_ > 0 && height_ > 0 &&
                      (colourType == PNG_COLOR_TYPE_PALETTE || colourType == PNG_COLOR_TYPE_GRAY_ALPHA ||
                       colourType == PNG_COLOR_TYPE_RGB_ALPHA || hasTrns);
    // Set on every successful load: without detectTransparency the scan is skipped and the flag
    // becomes 0.
    setTransparent(scan && anyTranslucent(*this) ? 1 : 0);
    return true;
}

bool Picture::loadJPEG(QV::GP::Stream& stream, bool detectTransparency)
{
    bool ok = false;
    {
        auto state = std::make_unique<JpegState>();
        ok = decodeJpeg(*this, stream, *state);
    }
    // JPEG has no alpha channel and the decoder leaves the pixels opaque, so no scan is needed.
    if (ok && detectTransparency)
        setTransparent(0);
    return ok;
}

bool Picture::loadTGA(QV::GP::Stream& stream, bool detectTransparency)
{
    TargaHeader h;
    if (!readTargaHeader(stream, h))
        return false;
    // Type 2 is uncompressed true colour and type 10 its run-length form; colour-mapped and grey
    // pictures are refused.
    if (h.imageType != 2 && h.imageType != 10)
        return false;
    if (h.pixelDepth != 16 && h.pixelDepth != 24 && h.pixelDepth != 32)
        return false;
    // Entry sizes are rounded up to whole bytes: 256 entries of 24 bits take 768 bytes, and a 15
    // bit entry takes 2. The map is skipped, not used.
    const uint64_t mapBytes = h.colourMapType == 1 ? uint64_t(h.colourMapLength) * ((h.colourMapEntrySize + 7u) / 8u) : 0;
    if (!skipBytes(stream, uint64_t(h.idLength) + mapBytes))
        return false;

    // The pixel bytes the header announces must be there before the picture
    // is sized by it. Run-length packets give at most 128 pixels for 5 bytes.
    const std::size_t count = std::size_t(h.width) * std::size_t(h.height);
    const std::size_t bytesPerPixel = h.pixelDepth / 8u;
    const bool runLength = h.imageType == 10 && h.pixelDepth == 32;
    // For 100 by 100 run-length pixels the least possible size is 79 packets of 5 bytes, 395 in
    // all. Literal packets take more, so this is a lower bound and the reads still check for the
    // end.
    const uint64_t needed = runLength ? (uint64_t(count) + 127) / 128 * 5 : uint64_t(count) * bytesPerPixel;
    const int64_t left = bytesLeft(stream);
    if (left < 0 || uint64_t(left) < needed)
        return false;

    if (!resize(h.width, h.height, true))
        return false;
    if (detectTransparency)
        setTransparent(0);
    bool translucent = false;
    const bool swap = !storedInMemoryOrder(stream);
    switch (h.pixelDepth) {
    case 16: {
        // The packed pixels go to the front of the pixel area, which has four bytes per pixel, and
        // are then widened in place.
        if (stream.readBytes(pixels_, count * 2) != count * 2)
            return false;
        expandInPlace(*this, count, 2, [&](const uint8_t* p) {
            uint16_t v = uint16_t(p[0] | (p[1] << 8));
            if (swap)
                v = __builtin_bswap16(v);
            // The value 0 stands for a fully transparent pixel; other values become opaque,
            // whatever their top bit.
            if (v == 0) {
                translucent = true;
                return uint32_t(0);
            }
            // Five bits per colour move to the top of their byte: 0x7C00, full red, becomes
            // 0xFFF80000, so the brightest value is 248.
            return 0xFF000000u | (uint32_t((v >> 10) & 0x1F) << 19) | (uint32_t((v >> 5) & 0x1F) << 11) |
                   (uint32_t(v & 0x1F) << 3);
        });
        break;
    }
    case 24:
        if (stream.readBytes(pixels_, count * 3) != count * 3)
            return false;
        expandInPlace(*this, count, 3, [](const uint8_t* p) {
            return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        });
        break;
    default:
        if (runLength ? !readRunLengthPixels(*this, stream, count)
                      : stream.readBytes(pixels_, count * 4) != count * 4)
            return false;
        // Swapping must come before the alpha test, which looks for alpha in the top byte.
        if (swap)
            std::transform(pixels_, pixels_ + count, pixels_, [](uint32_t v) { return __builtin_bswap32(v); });
        translucent = std::any_of(pixels_, pixels_ + count, [](uint32_t v) { return (v >> 24) < 255; });
        break;
    }
    if (detectTransparency && translucent)
        setTransparent(1);
    if ((h.descriptor & 0x20) == 0)
        flipVertically();
    return true;
}

void Picture::flipVertically()
{
    if (!pixels_)
        return;
    const std::size_t w = std::size_t(width_);
    // Swaps rows from the outside in. With 5 rows, 0 and 4 then 1 and 3 change places, and the
    // middle one stays.
    for (int32_t row = 0; row < height_ / 2; ++row)
        std::swap_ranges(pixels_ + std::size_t(row) * w, pixels_ + std::size_t(row + 1) * w,
                         pixels_ + std::size_t(height_ - 1 - row) * w);
}

// --- ICC profile -----------------------------------------------------------------

bool readJpegIccProfile(jpeg_decompress_struct* decompressor, std::vector<uint8_t>& profile)
{
    profile.clear();
    static constexpr uint8_t kIdentifier[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    constexpr std::size_t kHeader = 14;
    // Indexed by the sequence number, one byte counting from 1, so slot 0 stays empty and 255
    // still fits. The entries point into libjpeg's marker list and own nothing.
    std::array<jpeg_saved_marker_ptr, 256> chunks{};
    int total = 0;
    for (jpeg_saved_marker_ptr m = decompressor ? decompressor->marker_list : nullptr; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 2 || m->data_length < kHeader ||
            std::memcmp(m->data, kIdentifier, sizeof kIdentifier) != 0)
            continue;
        const int sequence = m->data[12];
        const int count = m->data[13];
        // The chunks must agree on the total. A number of 0, one above the total or a repeated one
        // rejects the profile.
        if (total != 0 && count != total)
            return false;
        total = count;
        if (sequence == 0 || sequence > total || chunks[std::size_t(sequence)])
            return false;
        chunks[std::size_t(sequence)] = m;
    }
    if (total == 0)
        return false;
    // Chunks are joined by number, not by their order in the file, and a gap rejects the profile.
    // The 14 bytes dropped from each are the identifier, the number and the total.
    for (int sequence = 1; sequence <= total; ++sequence) {
        const jpeg_saved_marker_ptr m = chunks[std::size_t(sequence)];
        if (!m) {
            profile.clear();
            return false;
        }
        profile.insert(profile.end(), m->data + kHeader, m->data + m->data_length);
    }
    return !profile.empty();
}

} // namespace QV::UIA
