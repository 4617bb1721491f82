// The import library's Akai S1000/S3000 readers. The first input byte picks
// the reader, the rest is its input:
//   0 a disk image, read by ReadAkaiAll as a volume, as one program and as
//     one sample of the first volume the partition header lists;
//   1 a MESA file, 2 a ".p" and 3 a ".sts" program file, turned into volume
//     images beside the sample files this target provides (A.wav, B.s,
//     C.aif, D without an extension, E.wav in stereo), then narrowed to the
//     program;
//   4 an STS program converted to an S5000 program, whose keygroups and
//     zones then go through the overlap readers;
//   5 an S1000/S3000 program, through the overlap readers and the directory
//     entry test;
//   6 an S5000 program and multi, listed as ".akp" and ".akm" files beside
//     the target's samples;
//   7 a volume file, listed whole and each program inside it.
// The disk image (0) and the program files (2, 3 and the MESA file 1) are
// listed too, every level of the disk from the locations the input gives.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/akai/akai_directory.h"
#include "sampleimport/formats/akai/akai_disk.h"
#include "sampleimport/formats/akai/akai_files.h"
#include "sampleimport/formats/akai/akai_listing.h"
#include "sampleimport/formats/akai/akai_overlaps.h"
#include "sampleimport/formats/akai/akai_values.h"
#include "sampleimport/formats/akai/sts_program.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/device_access.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace morvex;

namespace {

using Bytes = std::vector<uint8_t>;

void put(Bytes& out, uint64_t value, int n, bool bigEndian = false)
{
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * (bigEndian ? n - 1 - i : i))));
}

void text(Bytes& out, const char* s)
{
    for (; *s; ++s)
        out.push_back(static_cast<uint8_t>(*s));
}

Bytes wav(int channels)
{
    const uint32_t data = 64 * 2 * static_cast<uint32_t>(channels);
    Bytes out;
    text(out, "RIFF");
    put(out, 36 + data, 4);
    text(out, "WAVEfmt ");
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, static_cast<uint32_t>(channels), 2);
    put(out, 44100, 4);
    put(out, 44100 * 2 * static_cast<uint32_t>(channels), 4);
    put(out, 2 * static_cast<uint32_t>(channels), 2);
    put(out, 16, 2);
    text(out, "data");
    put(out, data, 4);
    for (uint32_t i = 0; i < data; ++i)
        out.push_back(static_cast<uint8_t>(i * 37));
    return out;
}

Bytes aiff()
{
    Bytes comm;
    put(comm, 1, 2, true);
    put(comm, 64, 4, true);
    put(comm, 16, 2, true);
    for (uint8_t b : { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 })
        comm.push_back(b);
    Bytes out;
    text(out, "FORM");
    put(out, 4 + 8 + 18 + 8 + 8 + 128, 4, true);
    text(out, "AIFFCOMM");
    put(out, 18, 4, true);
    out.insert(out.end(), comm.begin(), comm.end());
    text(out, "SSND");
    put(out, 8 + 128, 4, true);
    put(out, 0, 8);
    for (int i = 0; i < 128; ++i)
        out.push_back(static_cast<uint8_t>(i * 11));
    return out;
}

Bytes samplerSample()
{
    Bytes out(192, 0);
    out[0] = 3;
    out[2] = 60;
    out[3] = 11; // "B"
    for (int i = 4; i < 15; ++i)
        out[static_cast<size_t>(i)] = 10;
    out[26] = 64;
    for (int i = 0; i < 128; ++i)
        out.push_back(static_cast<uint8_t>(i * 5));
    return out;
}

void writeFile(const std::string& leaf, const Bytes& bytes)
{
    fuzz::writeScratchFile(leaf, bytes.data(), bytes.size());
}

void narrow(ByteArray& image)
{
    std::u16string name;
    ReduceAkaiDirToProgram(image, kAkaiImageDirectoryBytes, name);
    for (int64_t at = 0; at < kAkaiS3000DirSize; at += kAkaiEntryBytes)
        IsAkaiDirEntry(image, at);
}

// The listing of `path` as a request of `type` at the given location.
SamplerObjectList listAkai(const std::u16string& path, int32_t type, int32_t part = 0, int32_t volume = 0,
    int32_t offset = 0, int32_t size = 0)
{
    CSamplerObject request {};
    request.path = const_cast<char16_t*>(path.c_str());
    request.typeCode = type;
    request.part = part;
    request.volume = volume;
    request.offset = offset;
    request.size = size;
    return ListAkai(ListingCall { request, {}, type, false, false });
}

// Every level of the disk the listing reaches from its first partition and
// first volume.
void listDisk(const std::u16string& image)
{
    const std::u16string disk = u"{" + image + u"}";
    const SamplerObjectList partitions = listAkai(disk, 0);
    const int32_t partition = partitions.empty() ? 0 : partitions.front()->offset;
    const SamplerObjectList volumes = listAkai(disk + u"\\P", 32, 0, 0, partition);
    for (const SamplerObjectPtr& volume : volumes) {
        const SamplerObjectList objects = listAkai(disk + u"\\P\\V", 33, partition, 0, volume->offset);
        for (const SamplerObjectPtr& object : objects)
            listAkai(disk + u"\\P\\V\\O", object->typeCode, partition, volume->offset, object->offset);
        break;
    }
}

void readDisk(const uint8_t* data, size_t size)
{
    ResetOffsetImagesForTests();
    const std::u16string image = Utf8ToWide(fuzz::writeScratchFile("disk.img", data, size));
    const ByteArray bytes = fuzz::importBytes(data, size);
    const int32_t location = GetIntelBytes(bytes, 202 + 14, 2) * kAkaiSectorsPerBlock;
    const std::u16string volume = u"{" + image + u"}\\Partition A\\VOLUME 1";
    struct Request {
        std::u16string path;
        int32_t mode;
    };
    for (const Request& r :
        { Request { volume, 0 }, Request { volume + u"\\A", 0 }, Request { volume + u"\\A", kAkaiSampleMode },
            Request { u"{" + image + u"}\\Partition B\\V", 0 } }) {
        ByteArray out;
        SamplerObjectList results;
        ReadAkaiAll(r.path, out, r.path, location, r.mode, results, nullptr, nullptr);
        narrow(out);
    }
    listDisk(image);
}

void overlaps(const ByteArray& bytes, int64_t program, int64_t first, int64_t stride, int64_t count)
{
    for (int64_t k = 0; k < count; ++k) {
        const int64_t keygroup = first + stride * k;
        int32_t low = 0;
        int32_t high = 0;
        GetKeygroupKeyOverlap(bytes, program, keygroup, low, high);
        for (int32_t z = 0; z < 4; ++z) {
            const int64_t zone = stride == 344 ? keygroup + 128 + 54 * z : keygroup + 34 + 24 * z;
            GetZoneVelocityOverlap(bytes, keygroup, zone, z, low, high);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    writeFile("A.wav", wav(1));
    writeFile("B.s", samplerSample());
    writeFile("C.aif", aiff());
    writeFile("D", wav(1));
    writeFile("E.wav", wav(2));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 8) {
    case 0:
        readDisk(body, length);
        break;
    case 1:
    case 2:
    case 3: {
        static const char* const kNames[] = { "program.prg", "program.p", "program.sts" };
        const std::u16string path = Utf8ToWide(fuzz::writeScratchFile(kNames[data[0] % 8 - 1], body, length));
        ByteArray image;
        SamplerObjectList results;
        if (data[0] % 8 == 1)
            MESAToAkai(path, image, results);
        else
            LoadAkaiProgramFile(path, image, results);
        narrow(image);
        static const int32_t kTypes[] = { 224, 200, 259 };
        listAkai(path, kTypes[data[0] % 8 - 1]);
        break;
    }
    case 4: {
        ByteArray program = fuzz::importBytes(body, length);
        int64_t table = 0;
        uint8_t channel = 0;
        for (int32_t k = 0; k < 3; ++k)
            STSFileNameChange(u"", program, kStsFormat, k, k, table, channel);
        ConvertSTSToAkp(program);
        const int64_t first = FindTag(program, u"kgrp", 12);
        if (first > 0)
            overlaps(program, 12, first, 344, program[22]);
        break;
    }
    case 6:
        listAkai(Utf8ToWide(fuzz::writeScratchFile("program.akp", body, length)), 232);
        listAkai(Utf8ToWide(fuzz::writeScratchFile("program.akm", body, length)), 233);
        break;
    case 7: {
        const std::u16string path = Utf8ToWide(fuzz::writeScratchFile("volume.ak1", body, length));
        for (const SamplerObjectPtr& object : listAkai(path, 208))
            if (object->typeCode == 34 || object->typeCode == 35)
                listAkai(path, object->typeCode, 0, 0, object->offset, object->size);
        break;
    }
    case 5: {
        const ByteArray program = fuzz::importBytes(body, length);
        const int64_t stride = AkaiProgramStride(program, 0);
        overlaps(program, 0, stride, stride, AkaiKeygroupCount(program, 0, stride));
        GetAkaiVolumeDirSize(program);
        break;
    }
    }
    return 0;
}
