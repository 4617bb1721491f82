// The update service's answer: the input read into an update database as
// the engine does (structure checks, every offer read with the file filter,
// the feasibility filter against no installed products), then every object
// of the document read as one update offer, copied and turned into the
// getters' record; the offers' lists as the host asks for them.

#include "fuzz_support.h"

#include "services/engine/read_write_spin_lock.h"
#include "services/updates/update_db.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using namespace QV::Pelvar;

constexpr int kMaxDepth = 48;
constexpr int kMaxObjects = 4000;

void visit(const JSON::Value& value, int depth, int& visited, UpdateDB& db);

void visitObject(const JSON::Object& object, int depth, int& visited, UpdateDB& db)
{
    if (depth > kMaxDepth || ++visited > kMaxObjects)
        return;
    UpdateInfo2 info;
    if (info.read(object, acceptDownloadFile)) {
        const UpdateInfo2 copy(info);
        copy.toRecord();
        db.addUpdateInfo(copy);
    }
    for (const std::string& key : object.keys())
        if (const JSON::Value* member = object.find(key))
            visit(*member, depth + 1, visited, db);
}

void visit(const JSON::Value& value, int depth, int& visited, UpdateDB& db)
{
    if (const auto object = JSON::objectOf(value)) {
        visitObject(*object, depth, visited, db);
    } else if (const auto array = JSON::arrayOf(value)) {
        for (std::size_t i = 0; i < array->size() && visited <= kMaxObjects; ++i)
            visit(array->elements()[i], depth + 1, visited, db);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ReadWriteSpinLock lock;
    UpdateDB db;
    const InstalledProductsProvider none = [](const qv::commons::UPID&, const Product*&) { return false; };
    db.readAnswer(text, lock, none);

    std::unique_ptr<JSON::ObjectBase> root;
    if (JSON::parseBytes(root, data, size)) {
        int visited = 0;
        if (const auto* object = dynamic_cast<const JSON::Object*>(root.get()))
            visitObject(*object, 0, visited, db);
        else if (const auto* array = dynamic_cast<const JSON::Array*>(root.get()))
            for (const JSON::Value& element : array->elements())
                visit(element, 1, visited, db);
    }
    db.postProcessUpdateList(none);
    std::vector<qv::commons::DownloadID> out;
    db.getAvailableDownloads(0, out);
    db.getAvailableDownloads(2, out, none);
    for (const auto& [id, entry] : db.allUpdates().byId())
        db.getUpdateInfo(id);
    return 0;
}
