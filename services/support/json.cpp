/*
 * Implements typed reading and building of the JSON tree, and loading a tree from a stream or
 * file. The object's getters go through find and then a kind check, so a missing member and one of
 * another kind give the same empty answer. The adders all end in add, which keeps the key list and
 * the map together. parseFile hands its open file to parseStream, which gathers the bytes and
 * passes them to parseBytes.
 */
#include "services/support/json.h"

#include "varave/gp/stream.h"
#include "varave/gp/text_encoding.h"

namespace QV::Pelvar::JSON {

// Points into the value itself, so the result is good only while that value lives unchanged.
const std::string* stringOf(const Value& value) { return std::get_if<std::string>(&value); }

std::optional<double> numberOf(const Value& value)
{
    const double* number = std::get_if<double>(&value);
    return number ? std::optional<double>(*number) : std::nullopt;
}

std::optional<bool> boolOf(const Value& value)
{
    const bool* flag = std::get_if<bool>(&value);
    return flag ? std::optional<bool>(*flag) : std::nullopt;
}

// Shares ownership: the result can outlive the tree, but its parent pointer does not keep the
// parent alive.
std::shared_ptr<Object> objectOf(const Value& value)
{
    const auto* object = std::get_if<std::shared_ptr<Object>>(&value);
    return object ? *object : nullptr;
}

std::shared_ptr<Array> arrayOf(const Value& value)
{
    const auto* array = std::get_if<std::shared_ptr<Array>>(&value);
    return array ? *array : nullptr;
}

ObjectBase::ObjectBase(ObjectBase* parent, std::string name) : parent_(parent), name_(std::move(name)) {}

ObjectBase::~ObjectBase() = default;

Object::Object(ObjectBase* parent) : ObjectBase(parent) {}

// Members first, then the key list, then (in the base) the name.
Object::~Object()
{
    members_.clear();
    keys_.clear();
}

void Object::add(std::string key, Value value)
{
    // The key is copied here because the next line moves it. Adding a as 1 and then as 2 leaves
    // the keys a, a and the member a with 1; the 2 is discarded.
    keys_.push_back(key);
    members_.try_emplace(std::move(key), std::move(value));
}

void Object::addString(std::string key, std::string text) { add(std::move(key), std::move(text)); }

void Object::addText(std::string key, std::string_view text)
{
    add(std::move(key), GP::makeValidUTF8String(text.data(), text.size()));
}

void Object::addBool(std::string key, bool value) { add(std::move(key), value); }

// The array's parent and name stay as its builder set them; the same holds for addObject.
void Object::addArray(std::string key, std::shared_ptr<Array> array) { add(std::move(key), std::move(array)); }

void Object::addObject(std::string key, std::shared_ptr<Object> object) { add(std::move(key), std::move(object)); }

void Object::clear()
{
    keys_.clear();
    members_.clear();
}

const Value* Object::find(std::string_view key) const
{
    const auto it = members_.find(key);
    // Stays valid until clear or destruction, since later adds neither move nor replace a stored
    // member.
    return it == members_.end() ? nullptr : &it->second;
}

const std::string* Object::getString(std::string_view key) const
{
    const Value* value = find(key);
    return value ? stringOf(*value) : nullptr;
}

std::optional<double> Object::getNumber(std::string_view key) const
{
    const Value* value = find(key);
    return value ? numberOf(*value) : std::nullopt;
}

std::optional<bool> Object::getBool(std::string_view key) const
{
    const Value* value = find(key);
    return value ? boolOf(*value) : std::nullopt;
}

std::shared_ptr<Object> Object::getObject(std::string_view key) const
{
    const Value* value = find(key);
    return value ? objectOf(*value) : nullptr;
}

std::shared_ptr<Array> Object::getArray(std::string_view key) const
{
    const Value* value = find(key);
    return value ? arrayOf(*value) : nullptr;
}

bool Object::isNull(std::string_view key) const
{
    const Value* value = find(key);
    // A missing member does not count as null: it answers false.
    return value && std::holds_alternative<Null>(*value);
}

Array::Array(ObjectBase* parent, std::string name) : ObjectBase(parent, std::move(name)) {}

Array::~Array() { elements_.clear(); }

void Array::append(Value value) { elements_.push_back(std::move(value)); }

std::shared_ptr<Object> Array::getObject(std::size_t index) const
{
    return index < elements_.size() ? objectOf(elements_[index]) : nullptr;
}

bool parseStream(std::unique_ptr<ObjectBase>& slot, GP::Stream& stream)
{
    // Emptied first, so that an early return leaves no stale tree behind.
    slot.reset();
    GP::IStorage* storage = stream.storage();
    if (storage == nullptr || !storage->canTransfer())
        return false;
    // The buffer grows only as bytes arrive, never by a size the storage
    // claims.
    std::vector<std::uint8_t> bytes;
    std::uint8_t piece[16384];
    while (storage->canTransfer()) {
        const std::uint64_t got = stream.readBytes(piece, sizeof piece);
        if (got == 0)
            break;
        // Tested before the bytes are kept: exactly 67,108,864 bytes pass, one more fails.
        if (bytes.size() + got > kMaxDocumentBytes)
            return false;
        bytes.insert(bytes.end(), piece, piece + got);
    }
    if (bytes.empty())
        return false;
    return parseBytes(slot, bytes);
}

bool parseFile(std::unique_ptr<ObjectBase>& slot, const GP::FileName& name)
{
    slot.reset();
    GP::FileStream file;
    if (!file.open(name, GP::kModeRead))
        return false;
    // Turns an oversized file away unread; parseStream still counts the bytes that really arrive.
    if (file.size() > kMaxDocumentBytes)
        return false;
    return parseStream(slot, file);
}

} // namespace QV::Pelvar::JSON
