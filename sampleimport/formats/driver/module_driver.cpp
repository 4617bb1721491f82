/*
 * Routes listing and conversion requests to the format modules by source type code. Listing goes
 * through listingFor; convert has its own chain of tests and adapts its arguments to the form each
 * entry expects. Both read the installed module table on each call, and both use the first test
 * that accepts the code. A writer that a module creates during a conversion belongs to a local
 * slot and is destroyed when convert ends.
 */
#include "sampleimport/formats/driver/module_driver.h"

#include "sampleimport/formats/driver/conversion_titles.h"
#include "sampleimport/formats/driver/import_modules.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/file_types.h"

namespace morvex {

namespace {

constexpr const char* kModuleDriverSource = "sampleimport/ImportDriver";

bool isOneOf(int32_t code, std::initializer_list<int32_t> codes)
{
    for (const int32_t listed : codes)
        if (listed == code)
            return true;
    return false;
}

// Both ends belong to the range.
bool inRange(int32_t code, int32_t first, int32_t last) { return code >= first && code <= last; }

// The listing entry of a code, in the routing order; null when no module
// lists it.
ImportListing listingFor(const ImportModules& m, int32_t code)
{
    // The tests run from top to bottom, so where a family function and a later test accept the
    // same code, the earlier one wins. Returning a null slot looks the same to the caller as no
    // route at all.
    if (code == 345)
        return m.subDirsSFZ;
    if (code == 220)
        return m.subDirsASRX;
    if (code == 285)
        return m.subDirsDR008;
    if (code == 236)
        return m.subDirsYamaha;
    if (IsUnityType(code))
        return m.subDirsUnity;
    if (code == 267)
        return m.subDirsVSampler;
    if (code == 467 || code == 468)
        return m.subDirsMPC5000;
    if (code == 473)
        return m.subDirsDrumagog;
    if (IsMotifType(code))
        return m.subDirsMotif;
    // These codes are spelled out instead of using IsFantomType, which convert uses; a change to
    // that family does not reach the listing.
    if (code == 305 || inRange(code, 318, 325) || inRange(code, 457, 462))
        return m.subDirsFantom;
    if (IsTritonType(code))
        return m.subDirsTriton;
    if (isOneOf(code, { 372, 373, 381, 386, 387 }))
        return m.subDirsFusion;
    return nullptr;
}

// Destroys the writer a module left in the slot, whatever it returned.
class WriterSlot {
public:
    WriterSlot() = default;
    // Copying is barred because two slots holding the same pointer would both delete it.
    WriterSlot(const WriterSlot&) = delete;
    WriterSlot& operator=(const WriterSlot&) = delete;
    ~WriterSlot() { release(); }
    CSampler** address() { return &writer_; }
    // Deleting null does nothing, and clearing the pointer makes a second call harmless, including
    // the one from the destructor.
    void release()
    {
        delete writer_;
        writer_ = nullptr;
    }

private:
    CSampler* writer_ = nullptr;
};

} // namespace

// This answer is independent of the chains in listingFor and convert: adding a code to one of them
// does not add it here.
bool ModuleImportDriver::isDirectConversionType(int32_t code)
{
    return isOneOf(code, { 192, 193, 215, 216, 220, 221, 225, 227, 232, 233, 236, 239, 251, 263, 267, 278, 281,
                           285, 292, 297, 303, 329, 345, 372, 373, 382, 467, 468, 473, 496 }) ||
           IsKurzweilType(code) || IsCreamwareType(code) || IsMesaType(code);
}

SamplerObjectList ModuleImportDriver::listImportItems(const CSamplerObject& request, const uint8_t* stopFlag)
{
    // The table is fetched anew for each request, so a table installed between two requests takes
    // effect at the next one.
    const ImportListing listing = listingFor(InstalledImportModules(), request.typeCode);
    return listing != nullptr ? listing(request, stopFlag) : SamplerObjectList {};
}

int32_t ModuleImportDriver::convert(void* owner, CSamplerObject* request, std::u16string& source, int32_t& code,
                                    int32_t& location, const std::u16string& instrumentFolder,
                                    const std::u16string& sampleFolder, int32_t& target, void* spare,
                                    CProgressContext& context, CProgressInfo*& slots, CImportOptions** optionsSlot,
                                    SamplerObjectList& results, uint8_t& session)
{
    const ImportModules& m = InstalledImportModules();
    // Modules receive the options pointer itself, and it is null when either the slot or its
    // content is null.
    CImportOptions* options = optionsSlot != nullptr ? *optionsSlot : nullptr;
    // Starts empty for each conversion and outlives the module's call, since its destructor runs
    // on every way out of convert, an exception included. The standard and sample forms are not
    // given its address.
    WriterSlot writer;

    // The lambdas capture by reference, so a module that changes source, code, location, target or
    // session changes the caller's own variables.
    const auto standard = [&](StandardImportConverter entry) {
        return entry(owner, source, code, location, instrumentFolder, sampleFolder, target, spare, context, slots,
                     options, results, session);
    };
    const auto withWriter = [&](WriterSlotImportConverter entry) {
        return entry(owner, source, code, location, instrumentFolder, sampleFolder, target, writer.address(),
                     spare, context, slots, options, results, session);
    };
    // This form hands over the request in place of code and location; code then serves only to
    // choose the entry.
    const auto withItem = [&](ItemImportConverter entry) {
        return entry(owner, source, request, instrumentFolder, sampleFolder, target, writer.address(), spare,
                     context, slots, options, results, session);
    };
    // The failure is reported before the status is returned. Zero codes, unrouted codes and empty
    // table slots all end here.
    const auto notHandled = [] {
        AssertFailed(kModuleDriverSource, "SendToImportDriver", __LINE__);
        return kStatusNotHandled;
    };
    // An entry this build lacks is a type no module takes.
    const auto call = [&](auto entry, auto form) { return entry != nullptr ? form(entry) : notHandled(); };

    if (code == 0)
        return notHandled();
    if (code == 345)
        return call(m.sfzToEXS, standard);
    if (code == 285)
        return call(m.dr008ToEXS, standard);
    if (code == 220)
        return call(m.asrxToEXS, standard);
    if (code == 236)
        return call(m.yamahaToEXS, standard);
    // Both codes convert through the same entry, though listingFor names only 267 for this module.
    if (code == 267 || code == 268)
        return call(m.vsamplerToEXS, standard);
    if (IsUnityType(code))
        return call(m.unityToEXS, standard);
    if (code == 370) {
        // The sample form has its own argument order and takes no folders, so it gets a lambda of
        // its own here.
        return call(m.unityWAVToEXS, [&](SampleItemConverter entry) {
            return entry(owner, source, request, target, options, spare, context, slots, results, session);
        });
    }
    if (code == 473)
        return call(m.drumagogToEXS, withWriter);
    if (code == 467 || code == 468)
        return call(m.mpc5000ToEXS, withWriter);
    if (IsMotifType(code) || code == 470 || code == 450 || code == 505)
        return call(m.motifToEXS, withItem);
    // Live sets (495) convert like the other Fantom sets.
    if (IsFantomType(code) || code == 495)
        return call(m.fantomToEXS, withItem);
    if (IsTritonType(code))
        return call(m.tritonToEXS, withItem);
    if (code == 372 || code == 373)
        return call(m.fusionToEXS, withItem);
    // A new format needs its test above this line as well as one in listingFor; a table slot alone
    // routes nothing.
    return notHandled();
}

std::u16string ModuleImportDriver::formatConversionText(int32_t typeCode, const std::u16string& source)
{
    return ConversionTitle(typeCode, source);
}

ImportDriver& BuiltInImportDriver()
{
    // Built on the first call and shared by all callers, who receive a reference and must not
    // delete it.
    static ModuleImportDriver driver;
    return driver;
}

} // namespace morvex
