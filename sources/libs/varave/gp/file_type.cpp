#include "varave/gp/file_type.h"

#include "varave/gp/file_name.h"
#include "varave/gp/string_utils.h"

#include <algorithm>
#include <stdexcept>

namespace QV::GP {

namespace {

// Extensions compare without regard to case. Upper-casing fails on text that
// is not UTF-8 (a Linux file name can hold any bytes); such an extension is
// compared byte for byte rather than failing the lookup.
std::string extensionKey(const std::string& extension)
{
    std::string key = extension;
    try {
        toUpperCase(key);
    } catch (const std::out_of_range&) {
        return extension;
    }
    return key;
}

} // namespace

struct FileTypeRecord {
    FileTypeRegistry* owner = nullptr;
    std::string name;
    std::string pluralName;
    std::vector<std::string> extensions;
    std::vector<std::string> extensionKeys; // upper-cased, parallel to extensions
    FileTypeGroupRecord* ownGroup = nullptr;
};

struct FileTypeGroupRecord {
    FileTypeRegistry* owner = nullptr;
    std::string name;
    std::string pluralName;
    std::vector<FileTypeRecord*> members;
};

// ---------------------------------------------------------------- handles

std::string FileTypeGroupHandle::name() const
{
    return record_ ? record_->name : std::string();
}

std::string FileTypeGroupHandle::pluralName() const
{
    return record_ ? record_->pluralName : std::string();
}

std::vector<FileTypeHandle> FileTypeGroupHandle::members() const
{
    if (!record_)
        return {};
    return record_->owner->groupMembers(*this);
}

std::string FileTypeHandle::name() const
{
    return record_ ? record_->name : std::string();
}

std::string FileTypeHandle::pluralName() const
{
    return record_ ? record_->pluralName : std::string();
}

std::vector<std::string> FileTypeHandle::extensions() const
{
    return record_ ? record_->owner->typeExtensions(*this) : std::vector<std::string>();
}

FileTypeGroupHandle FileTypeHandle::ownGroup() const
{
    return FileTypeGroupHandle(record_ ? record_->ownGroup : nullptr);
}

// --------------------------------------------------------------- registry

FileTypeRegistry::FileTypeRegistry() = default;

FileTypeRegistry::~FileTypeRegistry()
{
    for (FileTypeRecord* type : types_)
        delete type;
    for (FileTypeGroupRecord* group : groups_)
        delete group;
}

FileTypeRegistry& FileTypeRegistry::global()
{
    static FileTypeRegistry registry;
    return registry;
}

bool FileTypeRegistry::isInitialised() const
{
    std::lock_guard lock(mutex_);
    return initialised_;
}

bool FileTypeRegistry::registerPredefined()
{
    struct TypeRow {
        const char* name;
        const char* plural;
        std::vector<const char*> extensions;
    };
    static const TypeRow kTypes[kPredefinedFileTypeCount] = {
        {"Unknown", "All Files", {"*"}},
        {"Directory", "Directories", {"*"}},
        {"Volume", "Volumes", {"*"}},
        {"WAV File", "WAV Files", {"wav"}},
        {"AIFF File", "AIFF Files", {"aif", "aiff"}},
        {"SD2 File", "SD2 Files", {"sd2"}},
        {"MIDI File", "MIDI Files", {"mid"}},
        {"Executable File", "Executable Files", {"exe", "com"}},
        {"Dynamic Link Library", "Dynamic Link Libraries", {"dll"}},
        {"GIF File", "GIF Files", {"gif"}},
        {"Bitmap File", "Bitmap Files", {"bmp"}},
        {"Picture File", "Picture Files", {"pic"}},
        {"JPEG File", "JPEG Files", {"jpeg", "jpg", "jpe", "jfif", "jif"}},
        {"PNG File", "PNG Files", {"png"}},
        {"True Type Font", "True Type Fonts", {"ttf"}},
        {"XML File", "XML Files", {"xml"}},
    };
    struct GroupRow {
        const char* name;
        const char* plural;
        std::vector<int> members;
    };
    // Group 0 is type 0's own group and is not registered separately.
    static const GroupRow kGroups[kPredefinedFileTypeGroupCount - 1] = {
        {"Audio File", "Audio Files", {kFileTypeWav, kFileTypeAiff}},
        {"Sample File", "Sample Files", {}},
        {"Bitmap File", "Bitmap Files", {}},
        {"Midi Sequence", "Midi Sequences", {kFileTypeMidi}},
    };

    std::lock_guard lock(mutex_);
    if (initialised_)
        return true;
    if (openTypeCount_ >= 0)
        return false;

    const FileTypeBatchToken token = beginLocked();
    for (int i = 0; i < kPredefinedFileTypeCount; ++i) {
        const TypeRow& row = kTypes[i];
        FileTypeHandle type = registerTypeLocked(row.name, row.plural, row.extensions.front());
        for (std::size_t e = 1; e < row.extensions.size(); ++e)
            addExtensionLocked(type, row.extensions[e]);
        predefinedTypes_[i] = type;
    }
    predefinedGroups_[0] = predefinedTypes_[kFileTypeUnknown].ownGroup();
    for (int i = 1; i < kPredefinedFileTypeGroupCount; ++i) {
        const GroupRow& row = kGroups[i - 1];
        predefinedGroups_[i] = registerGroupLocked(row.name, row.plural);
        for (int member : row.members)
            predefinedGroups_[i].record_->members.push_back(predefinedTypes_[member].record_);
    }
    endLocked(token);
    predefinedToken_ = token;
    initialised_ = true;
    return true;
}

void FileTypeRegistry::clear()
{
    std::lock_guard lock(mutex_);
    unregisterLocked(predefinedToken_);
    for (FileTypeRecord* type : types_)
        delete type;
    for (FileTypeGroupRecord* group : groups_)
        delete group;
    types_.clear();
    groups_.clear();
    std::fill(std::begin(predefinedTypes_), std::end(predefinedTypes_), FileTypeHandle());
    std::fill(std::begin(predefinedGroups_), std::end(predefinedGroups_), FileTypeGroupHandle());
    predefinedToken_ = FileTypeBatchToken();
    openTypeCount_ = -1;
    openGroupCount_ = -1;
    batchCounter_ = 0;
    initialised_ = false;
}

FileTypeHandle FileTypeRegistry::fileType(int index) const
{
    if (index < 0 || index >= kPredefinedFileTypeCount)
        return FileTypeHandle();
    return predefinedTypes_[index];
}

FileTypeGroupHandle FileTypeRegistry::fileTypeGroup(int index) const
{
    if (index < 0 || index >= kPredefinedFileTypeGroupCount)
        return FileTypeGroupHandle();
    return predefinedGroups_[index];
}

FileTypeBatchToken FileTypeRegistry::beginRegistration()
{
    std::lock_guard lock(mutex_);
    return beginLocked();
}

FileTypeBatchToken FileTypeRegistry::beginLocked()
{
    if (openTypeCount_ >= 0)
        return FileTypeBatchToken();
    openTypeCount_ = static_cast<int32_t>(types_.size());
    openGroupCount_ = static_cast<int32_t>(groups_.size());
    FileTypeBatchToken token{batchCounter_, openTypeCount_, openGroupCount_};
    ++batchCounter_;
    return token;
}

void FileTypeRegistry::endRegistration(const FileTypeBatchToken& token)
{
    std::lock_guard lock(mutex_);
    endLocked(token);
}

void FileTypeRegistry::endLocked(const FileTypeBatchToken& token)
{
    if (!token.isValid() || openTypeCount_ < 0)
        return;
    if (token.typeCount != openTypeCount_ || token.groupCount != openGroupCount_
        || token.batch + 1 != batchCounter_)
        return;
    openTypeCount_ = -1;
    openGroupCount_ = -1;
}

bool FileTypeRegistry::unregister(const FileTypeBatchToken& token)
{
    std::lock_guard lock(mutex_);
    return unregisterLocked(token);
}

bool FileTypeRegistry::unregisterLocked(const FileTypeBatchToken& token)
{
    if (!token.isValid() || openTypeCount_ >= 0 || batchCounter_ != token.batch + 1)
        return false;
    const auto groupKeep = static_cast<std::size_t>(token.groupCount);
    const auto typeKeep = static_cast<std::size_t>(token.typeCount);
    if (groupKeep > groups_.size() || typeKeep > types_.size())
        return false;

    // A kept group may list a type of the batch (an engine type appended to a
    // predefined group): drop those members before the type is freed.
    auto fromBatch = [&](FileTypeRecord* type) {
        return std::find(types_.begin() + static_cast<std::ptrdiff_t>(typeKeep), types_.end(), type)
            != types_.end();
    };
    for (std::size_t g = 0; g < groupKeep; ++g)
        std::erase_if(groups_[g]->members, fromBatch);

    for (std::size_t g = groupKeep; g < groups_.size(); ++g)
        delete groups_[g];
    groups_.resize(groupKeep);
    for (std::size_t t = typeKeep; t < types_.size(); ++t)
        delete types_[t];
    types_.resize(typeKeep);
    --batchCounter_;
    return true;
}

bool FileTypeRegistry::canCreateLocked() const
{
    return openTypeCount_ >= 0 && initialised_;
}

FileTypeGroupHandle FileTypeRegistry::registerGroupLocked(const std::string& name,
                                                          const std::string& pluralName)
{
    auto* group = new FileTypeGroupRecord{this, name, pluralName, {}};
    groups_.push_back(group);
    return FileTypeGroupHandle(group);
}

FileTypeHandle FileTypeRegistry::registerTypeLocked(const std::string& name,
                                                    const std::string& pluralName,
                                                    const std::string& extension)
{
    FileTypeGroupHandle own = registerGroupLocked(name, pluralName);
    auto* type = new FileTypeRecord{this, name, pluralName, {extension}, {extensionKey(extension)},
                                    own.record_};
    types_.push_back(type);
    own.record_->members.push_back(type);
    return FileTypeHandle(type);
}

FileTypeGroupHandle FileTypeRegistry::registerGroup(const std::string& name,
                                                    const std::string& pluralName)
{
    std::lock_guard lock(mutex_);
    if (!canCreateLocked())
        return FileTypeGroupHandle();
    return registerGroupLocked(name, pluralName);
}

FileTypeHandle FileTypeRegistry::registerType(const std::string& name, const std::string& pluralName,
                                              const std::string& extension)
{
    std::lock_guard lock(mutex_);
    if (!canCreateLocked())
        return FileTypeHandle();
    return registerTypeLocked(name, pluralName, extension);
}

FileTypeHandle FileTypeRegistry::registerTypeInGroup(const std::string& name,
                                                     const std::string& pluralName,
                                                     const std::string& extension,
                                                     FileTypeGroupHandle group)
{
    std::lock_guard lock(mutex_);
    if (!canCreateLocked())
        return FileTypeHandle();
    FileTypeHandle type = registerTypeLocked(name, pluralName, extension);
    if (group.record_)
        group.record_->members.push_back(type.record_);
    return type;
}

void FileTypeRegistry::addExtension(FileTypeHandle type, const std::string& extension)
{
    if (!type.record_)
        return;
    std::lock_guard lock(mutex_);
    addExtensionLocked(type, extension);
}

void FileTypeRegistry::addExtensionLocked(FileTypeHandle type, const std::string& extension)
{
    type.record_->extensions.push_back(extension);
    type.record_->extensionKeys.push_back(extensionKey(extension));
}

void FileTypeRegistry::addTypeToGroup(FileTypeHandle type, FileTypeGroupHandle group)
{
    if (!type.record_ || !group.record_)
        return;
    std::lock_guard lock(mutex_);
    group.record_->members.push_back(type.record_);
}

FileTypeHandle FileTypeRegistry::findByExtension(const std::string& extension) const
{
    const std::string key = extensionKey(extension);
    std::lock_guard lock(mutex_);
    FileTypeRecord* found = nullptr;
    for (FileTypeRecord* type : types_) {
        for (const std::string& candidate : type->extensionKeys) {
            if (candidate != key)
                continue;
            if (found)
                return FileTypeHandle();
            found = type;
        }
    }
    return found ? FileTypeHandle(found) : predefinedTypes_[kFileTypeUnknown];
}

std::string FileTypeRegistry::primaryExtension(FileTypeHandle type) const
{
    if (!type.record_)
        type = predefinedTypes_[kFileTypeUnknown];
    if (!type.record_)
        return std::string();
    std::lock_guard lock(mutex_);
    return type.record_->extensions.empty() ? std::string() : type.record_->extensions.front();
}

bool FileTypeRegistry::groupContains(FileTypeGroupHandle group, FileTypeHandle type) const
{
    if (!group.record_ || !type.record_)
        return false;
    std::lock_guard lock(mutex_);
    const auto& members = group.record_->members;
    return std::find(members.begin(), members.end(), type.record_) != members.end();
}

std::vector<FileTypeHandle> FileTypeRegistry::groupMembers(FileTypeGroupHandle group) const
{
    std::vector<FileTypeHandle> out;
    if (!group.record_)
        return out;
    std::lock_guard lock(mutex_);
    for (FileTypeRecord* type : group.record_->members)
        out.push_back(FileTypeHandle(type));
    return out;
}

std::vector<std::string> FileTypeRegistry::typeExtensions(FileTypeHandle type) const
{
    if (!type.record_)
        return {};
    std::lock_guard lock(mutex_);
    return type.record_->extensions;
}

std::size_t FileTypeRegistry::typeCount() const
{
    std::lock_guard lock(mutex_);
    return types_.size();
}

std::size_t FileTypeRegistry::groupCount() const
{
    std::lock_guard lock(mutex_);
    return groups_.size();
}

// ------------------------------------------------- process-wide services

FileTypeHandle getFileType(int index)
{
    return FileTypeRegistry::global().fileType(index);
}

FileTypeGroupHandle getFileTypeGroup(int index)
{
    return FileTypeRegistry::global().fileTypeGroup(index);
}

FileTypeBatchToken beginFileTypeRegistration()
{
    return FileTypeRegistry::global().beginRegistration();
}

void endFileTypeRegistration(const FileTypeBatchToken& token)
{
    FileTypeRegistry::global().endRegistration(token);
}

bool unregisterFileTypes(const FileTypeBatchToken& token)
{
    return FileTypeRegistry::global().unregister(token);
}

FileTypeGroupHandle registerFileTypeGroup(const std::string& name, const std::string& pluralName)
{
    return FileTypeRegistry::global().registerGroup(name, pluralName);
}

FileTypeHandle registerFileType(const std::string& name, const std::string& pluralName,
                                const std::string& extension)
{
    return FileTypeRegistry::global().registerType(name, pluralName, extension);
}

FileTypeHandle registerFileTypeInGroup(const std::string& name, const std::string& pluralName,
                                       const std::string& extension, FileTypeGroupHandle group)
{
    return FileTypeRegistry::global().registerTypeInGroup(name, pluralName, extension, group);
}

void addFileTypeExtension(FileTypeHandle type, const std::string& extension)
{
    FileTypeRegistry::global().addExtension(type, extension);
}

void addFileTypeToGroup(FileTypeHandle type, FileTypeGroupHandle group)
{
    FileTypeRegistry::global().addTypeToGroup(type, group);
}

FileTypeHandle findFileTypeByExtension(const std::string& extension)
{
    return FileTypeRegistry::global().findByExtension(extension);
}

std::string primaryExtension(FileTypeHandle type)
{
    return FileTypeRegistry::global().primaryExtension(type);
}

bool FileTypeGroup::contains(FileTypeHandle type, FileTypeGroupHandle group)
{
    return FileTypeRegistry::global().groupContains(group, type);
}

bool registerPredefinedFileTypes()
{
    return FileTypeRegistry::global().registerPredefined();
}

void clearFileTypes()
{
    FileTypeRegistry::global().clear();
}

// ------------------------------------------------ type detection on names

bool FileName::detectFileType()
{
    if (kind() != kFile || getExtension(true).empty())
        return false;
    const FileTypeHandle found = findFileTypeByExtension(extensionWithoutDot());
    // Only a real type is stored: an unknown extension (type 0) or an ambiguous
    // one (null) leaves the name's type as it was.
    if (found.isNull() || found == getFileType(kFileTypeUnknown))
        return false;
    return setFileType(found);
}

bool FileNameColl::findNext(const FileNameColl& collection, FileTypeGroupHandle group,
                            std::size_t& cursor, FileName& out)
{
    if (group.isNull())
        group = getFileTypeGroup(kFileTypeGroupAll);
    const FileTypeHandle unknown = getFileType(kFileTypeUnknown);
    while (cursor < collection.size()) {
        const FileName& element = collection[cursor];
        ++cursor;
        const FileTypeHandle type = element.fileType();
        if (type.isNull())
            continue;
        bool picked = FileTypeGroup::contains(type, group);
        if (!picked && type == unknown) {
            FileName probe(element);
            probe.detectFileType();
            picked = FileTypeGroup::contains(probe.fileType(), group);
        }
        if (picked) {
            out = element;
            return true;
        }
    }
    return false;
}

} // namespace QV::GP
