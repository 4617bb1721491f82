// The sound container: the input as a container stream, read whole, to a
// depth of one level, and filtered by kind with the deferred items loaded
// afterwards; a tree that reads is walked and written back. Also the record
// probe and the location record at the stream's start.

#include "fuzz_support.h"

#include "sound/qvsound/contexts.h"
#include "sound/qvsound/item.h"
#include "sound/qvsound/item_factory.h"
#include "sound/qvsound/repository.h"

#include "varave/gp/file_type.h"

#include <cstdint>

using namespace QV::SOUND;

namespace {

void walk(const Item& item, int depth, int& budget)
{
    for (const Container::Entry& entry : item.children()) {
        if (--budget < 0 || depth > 64)
            return;
        if (entry.item) {
            entry.item->typeNumber();
            walk(*entry.item, depth + 1, budget);
        }
    }
}

void useTree(Repository& repository)
{
    int budget = 4096;
    walk(*repository.root(), 0, budget);
    repository.repositoryType();
    QV::GP::FileName referenced;
    repository.referencedRepository(referenced);
    QV::GP::MemoryStream out;
    out.memoryStorage().open(QV::GP::kModeReadWrite, 1024, 2.0f);
    repository.write(out);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::GP::registerPredefinedFileTypes();
    setItemFactory(defaultItemFactory());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        fuzz::MemoryReader stream(data, size);
        isItemRecordAt(stream);
        ItemLocation location;
        readItemLocation(stream, location);
    }
    {
        fuzz::MemoryReader stream(data, size);
        Repository repository;
        if (repository.read(stream).code() <= 1)
            useTree(repository);
    }
    {
        fuzz::MemoryReader stream(data, size);
        Repository repository;
        ReadContext context;
        context.maxDepth = 1;
        repository.read(stream, context);
    }
    {
        fuzz::MemoryReader stream(data, size);
        Repository repository;
        ReadContext context;
        context.setFilter(kTypeAppSpecific, kTagQVSD, ReadContext::kReadOnly);
        if (repository.read(stream, context).code() <= 1 && context.deferredItems()) {
            fuzz::MemoryReader again(data, size);
            if (repository.loadDeferred(repository.rootHandle(), again, *context.deferredItems(), 0xFFFFFFFF))
                useTree(repository);
        }
    }
    return 0;
}
