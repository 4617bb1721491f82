/*
 * Supplies clients with the product's name and number and refreshes an instrument's path text; the
 * product registry is shared through one atomic pointer.
 */
#include "engine_texts.h"

#include "engine/paths/path.h"
#include "engine/paths/program_folders.h"
#include "engine/model/program.h"

#include <atomic>

namespace {

std::atomic<const BProductRegistry*> gProductRegistry{nullptr};

} // namespace

const char* productNameText() noexcept { return kProductFolderName; }

void setProductRegistry(const BProductRegistry* registry) noexcept
{
    // Pairs with the acquire load in productRegistry: a thread that sees the new pointer also sees
    // the registry object as it was built before this store.
    gProductRegistry.store(registry, std::memory_order_release);
}

const BProductRegistry* productRegistry() noexcept { return gProductRegistry.load(std::memory_order_acquire); }

std::string productIdText()
{
    uint32_t number = 0;
    const BProductRegistry* registry = productRegistry();
    if (!registry || !registry->ownProductNumber(number))
        return {};
    return std::to_string(number);
}

void refreshInstrumentPathText(BProgram& instrument)
{
    BPath path = instrument.path;
    path.normalise();
    std::string text;
    if (path.exists())
        path.toStdString(text, BPath::kNativeStyle);
    instrument.pathText = std::move(text);
}
