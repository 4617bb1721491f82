#pragma once
// Seeds of the EXS24 parameter block and reference chunk targets, written
// by the library's own writers of them: the block's exported default chunk
// in both byte orders and a new-layout chunk with routings added, and small
// documents holding reference chunks built by `CREFEChunk::Build`.

#include "sampleimport/formats/nnxt/refe_chunk.h"
#include "sampleimport/writer/exs_params.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// save(target, name, bytes) writes one seed.
template <typename Save>
void translationSeeds(Save save)
{
    using Bytes = std::vector<uint8_t>;
    const auto bytesOf = [](const morvex::ByteArray& a) { return Bytes(a.data(), a.data() + a.size()); };

    morvex::CEXSParams params;
    morvex::ByteArray chunk;
    params.ExportChunk(chunk);
    save("import_exs_params", "default", bytesOf(chunk));
    chunk[0] = 1;
    params.WriteChunk(chunk);
    params.ExportChunk(chunk);
    save("import_exs_params", "little-endian", bytesOf(chunk));
    // The new layout: ids from 173 on hold two matrix slots.
    chunk.ZeroMem(88, 300);
    for (int k = 0; k < 10; ++k)
        chunk[88 + k] = static_cast<uint8_t>(173 + k);
    params.WriteChunk(chunk);
    for (int k = 0; k < 10; ++k)
        params.SetValueAt(88 + k, -1);
    params.AddMod(-3, 8, 50);
    params.AddMod(-12, 6, 70);
    params.SetParam(28, 5);
    save("import_exs_params", "matrix", bytesOf(params.Chunk()));

    // A document: its length, the value at 16, the chunk at 24, a tail.
    const auto document = [&](const std::u16string& location, const std::u16string& documentPath,
                              const std::u16string& relative) {
        morvex::ByteArray doc;
        doc.Allocate(24);
        doc.ZeroMem(0, 24);
        for (int i = 0; i < 4; ++i)
            doc[i] = static_cast<uint8_t>("RDOC"[i]);
        doc[18] = 3;
        morvex::CREFEChunk reference;
        reference.SetLocation(location);
        if (!relative.empty())
            reference.SetRelativePath(relative);
        reference.SetDatabasePath(u"Factory\\Drums");
        reference.Build(doc, 24, false);
        morvex::CREFEChunk withDocument;
        withDocument.Parse(doc, 24, documentPath);
        if (location.empty())
            withDocument.SetRelativePath(relative);
        else
            withDocument.SetLocation(location);
        withDocument.Build(doc, 24, true);
        return bytesOf(doc);
    };
    save("import_refe", "posix", document(u"/lib/kits/kick.wav", u"/lib/patches/p.sxt", u""));
    save("import_refe", "drive", document(u"D:\\Samples\\snare.wav", u"D:\\Patches\\p.sxt", u""));
    save("import_refe", "relative", document(u"", u"/lib/patches/p.sxt", u"..\\kits\\hat.wav"));
}

} // namespace fuzz
