#include "varave/gp/registry_key.h"

#include "varave/gp/registry.h"
#include "varave/gp/text_encoding.h"

#include "platform/registry/elevated_registry.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace QV::GP {

namespace reg = platform::registry;

namespace {

bool startsWithSoftware(const std::string& path)
{
    static const char prefix[] = "software\\";
    if (path.size() < sizeof prefix - 1)
        return false;
    for (size_t i = 0; i + 1 < sizeof prefix; ++i) {
        char c = path[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

RegistryKey::~RegistryKey()
{
    close();
}

bool RegistryKey::open(const std::string& path, uint32_t mode)
{
    std::lock_guard lock(registryLock());
    close();
    if (reg::alreadyElevated())
        mode &= ~static_cast<uint32_t>(modeElevated);
    mode_ = mode;

    if (allViews()) {
        path_ = path;
        if (!(mode & skipUserRoot))
            reg::Key::open(reg::Hive::currentUser, reg::View::bits64, path, false, readKeys_[0]);
        reg::Key::open(reg::Hive::localMachine, reg::View::bits64, path, false, readKeys_[1]);
        reg::Key::open(reg::Hive::localMachine, reg::View::bits32, path, false, readKeys_[2]);
        for (uint32_t i = 0; i < 3; ++i) {
            if (readKeys_[i].isOpen()) {
                key_ = readKeys_[i];
                view_ = i;
                return true;
            }
        }
        close();
        return false;
    }

    const bool forWriting = (mode & (modeCreate | modeReadWrite)) != 0;
    if (mode & rootUser) {
        path_ = path;
        if (reg::Key::open(reg::Hive::currentUser, reg::View::bits64, path, forWriting, key_) == reg::Status::ok) {
            view_ = viewUser;
            return true;
        }
        if ((mode & modeCreate) &&
            reg::Key::create(reg::Hive::currentUser, reg::View::bits64, path, key_) == reg::Status::ok) {
            view_ = viewUser;
            return true;
        }
    } else if (mode & rootMachine) {
        view_ = viewMachine64;
        path_ = path;
        if (mode & modeElevated) {
            useElevated_ = true;
            if (mode & view32) {
                view_ = viewMachine32;
                if (startsWithSoftware(path))
                    path_ = "Software\\Wow6432Node\\" + path.substr(9);
            }
            const auto cut = path_.rfind('\\');
            parent_ = cut == std::string::npos ? std::string() : path_.substr(0, cut);
            leaf_ = cut == std::string::npos ? path_ : path_.substr(cut + 1);
            if (prepareElevated()) {
                releaseElevated();
                elevatedOpen_ = true;
                return true;
            }
            close();
            return false;
        }
        const reg::View v = (mode & view32) ? reg::View::bits32 : reg::View::bits64;
        if (mode & view32)
            view_ = viewMachine32;
        if (reg::Key::open(reg::Hive::localMachine, v, path, forWriting, key_) == reg::Status::ok)
            return true;
        if ((mode & modeCreate) && reg::Key::create(reg::Hive::localMachine, v, path, key_) == reg::Status::ok)
            return true;
    }
    close();
    return false;
}

void RegistryKey::close()
{
    std::lock_guard lock(registryLock());
    key_.flush();
    key_.close();
    for (auto& k : readKeys_)
        k.close();
    path_.clear();
    parent_.clear();
    leaf_.clear();
    useElevated_ = false;
    elevatedOpen_ = false;
    view_ = viewNone;
}

bool RegistryKey::isOpen() const
{
    std::lock_guard lock(registryLock());
    return key_.isOpen() || elevatedOpen_;
}

reg::IElevatedRegistry* RegistryKey::prepareElevated()
{
    elevated_ = acquireElevatedRegistryObject();
    if (!elevated_)
        return nullptr;
    if ((!parent_.empty() && elevated_->selectParent(toWideString(parent_)) != 0) ||
        elevated_->openKey(toWideString(leaf_)) != 0) {
        releaseElevated();
        return nullptr;
    }
    return elevated_;
}

void RegistryKey::releaseElevated()
{
    releaseElevatedRegistryObject(elevated_);
    elevated_ = nullptr;
}

bool RegistryKey::readValue(const std::string& name, reg::Value& out) const
{
    return key_.isOpen() && key_.queryValue(name, out) == reg::Status::ok;
}

bool RegistryKey::valueNames(std::vector<std::string>& out)
{
    std::lock_guard lock(registryLock());
    out.clear();
    if (!allViews())
        return key_.isOpen() && key_.valueNames(out) == reg::Status::ok;
    bool any = false;
    std::vector<std::string> names;
    for (const auto& k : readKeys_) {
        if (!k.isOpen() || k.valueNames(names) != reg::Status::ok)
            continue;
        any = true;
        for (auto& name : names) {
            const bool known = std::any_of(out.begin(), out.end(), [&](const std::string& other) {
                return other.size() == name.size()
                       && std::equal(other.begin(), other.end(), name.begin(), [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a))
                                     == std::tolower(static_cast<unsigned char>(b));
                          });
            });
            if (!known)
                out.push_back(std::move(name));
        }
    }
    return any;
}

bool RegistryKey::getString(const std::string& name, std::string& out)
{
    std::lock_guard lock(registryLock());
    reg::Value v;
    if (allViews()) {
        for (const auto& k : readKeys_) {
            if (k.isOpen() && k.queryValue(name, v) == reg::Status::ok && reg::isTextType(v.type)) {
                out = toUTF8String(reg::textFromValueData(v.data));
                return true;
            }
        }
        return false;
    }
    if (key_.isOpen()) {
        if (!readValue(name, v) || !reg::isTextType(v.type))
            return false;
        out = toUTF8String(reg::textFromValueData(v.data));
        return true;
    }
    if (!useElevated_ || !prepareElevated())
        return false;
    std::u16string text;
    const bool ok = elevated_->readString(toWideString(name), text) == 0;
    releaseElevated();
    if (ok)
        out = toUTF8String(text);
    return ok;
}

bool RegistryKey::getInt(const std::string& name, int32_t& out)
{
    std::lock_guard lock(registryLock());
    auto fromValue = [&](const reg::Value& v) {
        if (v.type != reg::ValueType::dword || v.data.size() != 4)
            return false;
        out = static_cast<int32_t>(v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) |
                                   (static_cast<uint32_t>(v.data[3]) << 24));
        return true;
    };
    reg::Value v;
    if (allViews()) {
        for (const auto& k : readKeys_) {
            if (k.isOpen() && k.queryValue(name, v) == reg::Status::ok && fromValue(v))
                return true;
        }
        return false;
    }
    if (key_.isOpen())
        return readValue(name, v) && fromValue(v);
    if (!useElevated_ || !prepareElevated())
        return false;
    uint32_t value = 0;
    const bool ok = elevated_->readDword(toWideString(name), value) == 0;
    releaseElevated();
    if (ok)
        out = static_cast<int32_t>(value);
    return ok;
}

bool RegistryKey::getBool(const std::string& name, bool& out)
{
    int32_t v = 0;
    if (!getInt(name, v))
        return false;
    out = v != 0;
    return true;
}

bool RegistryKey::valueExists(const std::string& name)
{
    std::lock_guard lock(registryLock());
    auto counts = [](const reg::Value& v) {
        return !v.data.empty() && (reg::isTextType(v.type) || v.type == reg::ValueType::dword);
    };
    reg::Value v;
    if (allViews()) {
        for (const auto& k : readKeys_) {
            if (k.isOpen() && k.queryValue(name, v) == reg::Status::ok && counts(v))
                return true;
        }
        return false;
    }
    if (key_.isOpen())
        return readValue(name, v) && counts(v);
    if (!useElevated_ || !prepareElevated())
        return false;
    const std::u16string wide = toWideString(name);
    uint32_t number = 0;
    std::u16string text = u"empty";
    const bool ok = elevated_->readDword(wide, number) == 0 || elevated_->readString(wide, text) == 0;
    releaseElevated();
    return ok;
}

bool RegistryKey::setString(const std::string& name, const std::string& text)
{
    std::lock_guard lock(registryLock());
    const std::u16string wide = toWideString(text);
    if (useElevated_ && prepareElevated()) {
        const bool ok = elevated_->writeString(toWideString(name), wide) == 0;
        releaseElevated();
        return ok;
    }
    return key_.isOpen() && key_.setValue(name, reg::ValueType::sz, reg::valueDataFromText(wide)) == reg::Status::ok;
}

bool RegistryKey::setInt(const std::string& name, int32_t value)
{
    std::lock_guard lock(registryLock());
    if (useElevated_ && prepareElevated()) {
        const bool ok = elevated_->writeDword(toWideString(name), static_cast<uint32_t>(value)) == 0;
        releaseElevated();
        return ok;
    }
    return key_.isOpen() &&
           key_.setValue(name, reg::ValueType::dword, reg::valueDataFromDword(static_cast<uint32_t>(value))) ==
               reg::Status::ok;
}

bool RegistryKey::deleteValue(const std::string& name)
{
    std::lock_guard lock(registryLock());
    if (!(mode_ & modeElevated)) {
        reg::Value v;
        // A missing value is reported without asking the store to delete it.
        return readValue(name, v) && key_.deleteValue(name) == reg::Status::ok;
    }
    if (!useElevated_ || !prepareElevated())
        return false;
    const bool ok = elevated_->deleteValue(toWideString(name)) == 0;
    releaseElevated();
    return ok;
}

} // namespace QV::GP
