// The gettext catalogue reader, in both stream byte orders, then lookups of
// every source text read and a translation table over the catalogue.

#include "fuzz_support.h"

#include "varave/gp/localisation.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const int32_t order : { QV::GP::Stream::kLittleEndian, QV::GP::Stream::kBigEndian }) {
        fuzz::MemoryReader stream(data, size, order);
        QV::GP::Catalogue catalogue;
        QV::GP::parseCatalogue(catalogue, stream);
        for (const auto& [source, translation] : catalogue)
            QV::GP::lookupText(catalogue, source);
        QV::GP::TranslationTable table("fuzz", catalogue);
        for (const auto& [source, translation] : table.catalogue())
            table.translate(source);
        table.translate(std::string("missing"));
    }
    return 0;
}
