// The scripts' services on an instrument's keyboard display, its
// program-global storage keys, touch strips and time-stretch voice limits.
// Values that come from scripts are checked before they index anything.

#include "engine/midi/engine_events.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/sourcemodes/tm3_resource_manager.h"

#include <algorithm>
#include <cstring>

namespace {

// Inclusive limit, so a script has 21 colours to choose from, 0 to 20; setKeyColor checks against
// it before the keyboard sees the value.
constexpr int32_t kHighestKeyColour = 20;

// The result points into the program itself, so it must not be kept beyond the program's life.
// Null means that the address has no program, and each caller turns that into a no-op or a neutral
// answer.
BKeyboardUI* scriptKeyboard(BEngine& engine, int32_t address) noexcept
{
    BProgram* program = engine.rack().program(address);
    return program ? &program->keyboardUI : nullptr;
}

// The keys of a script's address: its instrument's, or for the multi
// scripts (a negative address) the multi's own.
BPgsKeyStore* scriptPgsKeys(BEngine& engine, int32_t address) noexcept
{
    if (address < 0)
        return &engine.rack().pgsKeys;
    BProgram* program = engine.rack().program(address);
    // Unlike scriptKeyboard, a negative address has a store of its own, so null here means only
    // that a non-negative address has no program.
    return program ? &program->pgsKeys : nullptr;
}

bool scriptKeyInRange(int32_t key) noexcept
{
    return key >= 0 && key < BKeyboardUI::kKeys;
}

} // namespace

void BEngine::setKeyType(int32_t address, int32_t key, int32_t type) noexcept
{
    if (BKeyboardUI* keyboard = scriptKeyboard(*this, address))
        keyboard->setKeyType(key, type);
}

void BEngine::setKeyColor(int32_t address, int32_t key, int32_t colour) noexcept
{
    // A colour out of range leaves the key as it was instead of being clamped: 20 is set, 21 and
    // -1 are ignored.
    if (colour < 0 || colour > kHighestKeyColour)
        return;
    if (BKeyboardUI* keyboard = scriptKeyboard(*this, address))
        keyboard->setKeyColour(key, colour);
}

void BEngine::setKeyPressed(int32_t address, int32_t key, int32_t state) noexcept
{
    if (BKeyboardUI* keyboard = scriptKeyboard(*this, address))
        keyboard->setKeyPressed(key, state);
}

void BEngine::setKeyName(int32_t address, int32_t key, const char* text) noexcept
{
    if (BKeyboardUI* keyboard = scriptKeyboard(*this, address))
        keyboard->setKeyName(key, text);
}

// A result of 0 is ambiguous: colour 0 is a legal colour, but 0 also stands for a missing
// instrument, a key out of range and an unknown selector.
int32_t BEngine::keyInfo(int32_t address, int32_t key, int32_t what) noexcept
{
    BKeyboardUI* keyboard = scriptKeyboard(*this, address);
    if (!keyboard || !scriptKeyInRange(key))
        return 0;
    switch (what) {
    case 0:
        return keyboard->keyPressed(key);
    case 1:
        return keyboard->keyColour(key);
    case 2:
        return keyboard->keyType(key);
    default:
        return 0;
    }
}

void BEngine::keyName(int32_t address, int32_t key, char* out, int32_t length) noexcept
{
    if (!out || length <= 0)
        return;
    // Terminated before the lookup, so the caller reads an empty string when the instrument is
    // missing. The test above guarantees room for this one byte.
    out[0] = '\0';
    if (BKeyboardUI* keyboard = scriptKeyboard(*this, address))
        keyboard->keyName(key, out, length);
}

void BEngine::setKeyPressedSupport(int32_t address, int32_t mode) noexcept
{
    if (BKeyboardUI* keyboard = scriptKeyboard(*this, address))
        keyboard->setPressedSupport(mode);
}

bool BEngine::setKeyRange(int32_t address, int32_t low, int32_t high, const char* name) noexcept
{
    BKeyboardUI* keyboard = scriptKeyboard(*this, address);
    // False covers both a missing instrument and a range that the keyboard refuses.
    return keyboard && keyboard->setKeyRange(low, high, name);
}

void BEngine::removeKeyRange(int32_t address, int32_t key) noexcept
{
    if (BKeyboardUI* keyboard = scriptKeyboard(*this, address))
        keyboard->removeKeyRange(key);
}

int32_t BEngine::keyRangeBound(int32_t address, int32_t key, int32_t which) noexcept
{
    BKeyboardUI* keyboard = scriptKeyboard(*this, address);
    // A missing instrument gives -1, which cannot be mistaken for a key because keys start at 0.
    return keyboard ? keyboard->keyRangeBound(key, which) : -1;
}

const char* BEngine::keyRangeName(int32_t address, int32_t key) noexcept
{
    BKeyboardUI* keyboard = scriptKeyboard(*this, address);
    return keyboard ? keyboard->keyRangeName(key) : "";
}

void BEngine::setTouchstripParameter(int32_t address, int32_t strip, int32_t what, int32_t value) noexcept
{
    BKeyboardUI* keyboard = scriptKeyboard(*this, address);
    if (!keyboard)
        return;
    if (what == 0) {
        if (value < 5)
            keyboard->setTouchstripMode(strip, value);
        return;
    }
    // Every selector but 0 takes its value in millionths: 250000 becomes 0.25, 1500000 is held at
    // 1.0 and a negative value at 0.0.
    keyboard->setTouchstripValue(strip, what, std::clamp(float(double(value) * 1e-6), 0.0f, 1.0f));
}

bool BEngine::pgsCreateKey(int32_t address, const char* name, int32_t size)
{
    BPgsKeyStore* keys = scriptPgsKeys(*this, address);
    if (!keys || size < 1 || size > BPgsKeyStore::kMaxValues)
        return false;
    // Creating a key twice succeeds and keeps the first one: a key made with size 4 and filled
    // still has its 4 values after a second create with size 8. Scripts that share a key can
    // therefore each create it without wiping it.
    if (keys->findInteger(name))
        return true;
    BPgsKeyStore::IntegerKey key;
    key.name = BPgsKeyStore::keyName(name);
    // All values start at 0. Nothing here resizes a key later, so this size stays the bound that
    // pgsGetKeyVal and pgsSetKeyVal check against.
    key.values.assign(size_t(size), 0);
    keys->integers.push_back(std::move(key));
    return true;
}

bool BEngine::pgsCreateStrKey(int32_t address, const char* name)
{
    BPgsKeyStore* keys = scriptPgsKeys(*this, address);
    if (!keys)
        return false;
    // Text keys live in a list apart from the integer keys, so one name can exist as both, and
    // pgsKeyExists says nothing about a text key. An existing text key keeps its text.
    if (!keys->findText(name)) {
        BPgsKeyStore::TextKey key;
        key.name = BPgsKeyStore::keyName(name);
        keys->texts.push_back(key);
    }
    return true;
}

bool BEngine::pgsKeyExists(int32_t address, const char* name) noexcept
{
    BPgsKeyStore* keys = scriptPgsKeys(*this, address);
    return keys && keys->findInteger(name);
}

bool BEngine::pgsStrKeyExists(int32_t address, const char* name) noexcept
{
    BPgsKeyStore* keys = scriptPgsKeys(*this, address);
    return keys && keys->findText(name);
}

bool BEngine::pgsGetKeyVal(int32_t address, const char* name, int32_t index, int32_t& value) noexcept
{
    // Set before any test, so a failed read leaves 0 and no stale number; only the return value
    // tells a stored 0 from a failure.
    value = 0;
    BPgsKeyStore* keys = scriptPgsKeys(*this, address);
    BPgsKeyStore::IntegerKey* key = keys ? keys->findInteger(name) : nullptr;
    if (!key || index < 0 || size_t(index) >= key->values.size())
        return false;
    value = key->values[size_t(index)];
    return true;
}

// A write never creates the key, and it does not announce itself: telling the scripts is the
// separate call queuePgsChanged.
bool BEngine::pgsSetKeyVal(int32_t address, const char* name, int32_t index, int32_t value) noexcept
{
    BPgsKeyStore* keys = scriptPgsKeys(*this, address);
    BPgsKeyStore::IntegerKey* key = keys ? keys->findInteger(name) : nullptr;
    if (!key || index < 0 || size_t(index) >= key->values.size())
        return false;
    key->values[size_t(index)] = value;
    return true;
}

bool BEngine::pgsGetStrKeyVal(int32_t address, const char* name, char* out) noexcept
{
    if (!out)
        return false;
    out[0] = '\0';
    BPgsKeyStore* keys = scriptPgsKeys(*this, address);
    BPgsKeyStore::TextKey* key = keys ? keys->findText(name) : nullptr;
    if (!key)
        return false;
    // Copies the whole fixed-size value, padding included, so the caller's buffer must hold
    // value.size() bytes however short the text is.
    std::memcpy(out, key->value.data(), key->value.size());
    return true;
}

bool BEngine::pgsSetStrKeyVal(int32_t address, const char* name, const char* text) noexcept
{
    BPgsKeyStore* keys = scriptPgsKeys(*this, address);
    BPgsKeyStore::TextKey* key = keys ? keys->findText(name) : nullptr;
    if (!key)
        return false;
    // The copy below writes no terminator and stops one byte short of the end, so this fill is
    // what ends the text and wipes the rest of a longer old one. With a size of 4, "abcdef" would
    // be kept as "abc". Null text leaves the key empty.
    key->value.fill('\0');
    if (text)
        for (size_t i = 0; i + 1 < key->value.size() && text[i] != '\0'; ++i)
            key->value[i] = text[i];
    return true;
}

bool BEngine::queuePgsChanged(int32_t address, int32_t slot, int32_t channel) noexcept
{
    // The multi scripts have no pgs_changed callback: a change of their keys
    // has nobody to tell, which is no failure.
    if (address < 0)
        return true;
    BEngineEventQueue* queue = engineEvents.scriptRequests(8);
    if (!queue || !rack().program(address))
        return false;
    // One unfinished request per instrument is enough: further changes join it and report success,
    // and it keeps the slot and channel it was queued with. Finished requests still in the list do
    // not count, since they can no longer announce a new change.
    for (const BEngineEvent* e = queue->inUseHead(); e; e = e->tail.next)
        if (e->address == address && !e->finished)
            return true;
    BEngineEvent* request = NewEventNode(*this, *queue);
    if (!request)
        return false;
    request->address = address;
    request->scriptSlot = slot;
    request->channel = channel;
    return true;
}

int32_t BEngine::timeStretchVoiceLimit(int32_t address, int32_t type)
{
    BProgram* program = rack().program(address);
    TM3ResourceManager* pool = program ? program->resourceManager : nullptr;
    if (!pool || (type != 0 && type != 1))
        return 0;
    return pool->voiceMaximum(type);
}

bool BEngine::setTimeStretchVoiceLimit(int32_t address, int32_t type, int32_t count)
{
    BProgram* program = rack().program(address);
    TM3ResourceManager* pool = program ? program->resourceManager : nullptr;
    if (!pool)
        return false;
    // An unknown type counts as having no voices: asking for 0 succeeds and any other count fails,
    // which agrees with the 0 that timeStretchVoiceLimit reports for it.
    if (type != 0 && type != 1)
        return count == 0;
    // Stored while the pool is inactive (it takes the limit when it starts);
    // a running pool answers whether it now holds exactly that many voices.
    const bool applied = pool->setVoiceMaximum(type, count);
    return pool->isActive() ? applied : true;
}
