#pragma once
// File-type proxies: the per-file-kind handlers of the content database. A
// proxy says where files of its kind are searched for, how a file is entered
// into the database, how its sound info is read and written back, and how an
// item or a file is exported as a "soundinfo" XML element. Every proxy has a
// kind name ("ZantrelInstrument", ...) that is stored as an attribute on the
// items of its kind.
//
// The registry is a process-wide list of proxies in registration order; it
// owns them. BuildFileKindTable (file_kind_table.h) fills it.
//
// Folder numbering (openProxyFolderFinder and the folder scan): index 0 is
// factoryFolder, 1 to userFolderCount are userFolder(index - 1), and
// kFactoryFolder64Index ("Wx64") is factoryFolder64.
//
// Threads: the registry is changed on the GUI thread while no scan or job
// runs (at start, after a reset, when "dbSearchSamples" changes) and read on
// the GUI and "bg jobs" threads. The proxies hold no state beyond their
// construction arguments; the store's lock serialises their database work.

#include "varave/gp/file_name.h"
#include "varave/gp/file_type.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QV::SND {
class SoundInfo;
}
namespace QV::XML {
struct XmlNode;
}
namespace QV::GP {
class FileFinder;
}

namespace QV::DB {

// The kind names stored as attributes. The first five mark patch items.
inline constexpr const char* kKindInstrument = "ZantrelInstrument";
inline constexpr const char* kKindMulti = "ZantrelMulti";
inline constexpr const char* kKindBank = "ZantrelBank";
inline constexpr const char* kKindGroup = "ZantrelGroup";
inline constexpr const char* kKindPreset = "ZantrelPreset";
inline constexpr const char* kKindMonolith = "ZantrelMonolith";
inline constexpr const char* kKindSample = "TypeSample";
// True for the five patch kind names.
bool isPatchKindName(const std::string& text);

// The folder index of factoryFolder64: the characters "Wx64".
inline constexpr uint32_t kFactoryFolder64Index = 0x57783634u;

class FileTypeProxy {
public:
    // `group` may be null (the proxy then serves the type set with
    // setFileType); `name` is the kind's display name.
    FileTypeProxy(GP::FileTypeGroupHandle group, std::string name);
    virtual ~FileTypeProxy();
    FileTypeProxy(const FileTypeProxy&) = delete;
    FileTypeProxy& operator=(const FileTypeProxy&) = delete;

    virtual bool factoryFolder(GP::FileName& out) = 0;
    virtual uint32_t userFolderCount() = 0;
    virtual bool userFolder(uint32_t index, GP::FileName& out) = 0;
    // The 64-bit factory folder; none by default.
    virtual bool factoryFolder64(GP::FileName& out);
    // Reads the file's sound info and, on success, writes it onto the item.
    // Answers whether the read succeeded.
    virtual bool enterFile(const GP::FileName& file, int32_t item);
    virtual bool readSoundInfo(const GP::FileName& file, SND::SoundInfo& info) = 0;
    // Writes the item's attributes back into the file.
    virtual bool writeFileSoundInfo(const GP::FileName& file, int32_t item) = 0;
    // Appends a "soundinfo" child describing the item or the file.
    virtual bool exportItem(int32_t item, const XML::XmlNode& parent) = 0;
    virtual bool exportFile(const GP::FileName& file, const XML::XmlNode& parent) = 0;
    virtual std::string kindName() const = 0;

    // The folder of a folder index (see the numbering above); false for an
    // index that names none.
    bool folderForIndex(uint32_t index, GP::FileName& out);
    // True when the proxy serves the type: a member of its group, or its own
    // type when it has no group.
    bool serves(GP::FileTypeHandle type) const;

    void setFileType(GP::FileTypeHandle type) { fileType_ = type; }
    GP::FileTypeHandle fileType() const { return fileType_; }
    GP::FileTypeGroupHandle fileTypeGroup() const { return group_; }
    const std::string& name() const { return name_; }

private:
    GP::FileTypeHandle fileType_;
    GP::FileTypeGroupHandle group_;
    std::string name_;
};

// The program's patch files; their sound info is the block after the patch
// data (patch_inspection.h).
class Z2PatchFileTypeProxy : public FileTypeProxy {
public:
    using FileTypeProxy::FileTypeProxy;
    bool enterFile(const GP::FileName& file, int32_t item) override;
    bool readSoundInfo(const GP::FileName& file, SND::SoundInfo& info) override;
    bool writeFileSoundInfo(const GP::FileName& file, int32_t item) override;
    bool exportItem(int32_t item, const XML::XmlNode& parent) override;
    bool exportFile(const GP::FileName& file, const XML::XmlNode& parent) override;
};

class ZQIFileTypeProxy : public Z2PatchFileTypeProxy {
public:
    using Z2PatchFileTypeProxy::Z2PatchFileTypeProxy;
    std::string kindName() const override { return kKindInstrument; }
};
class ZQMFileTypeProxy : public Z2PatchFileTypeProxy {
public:
    using Z2PatchFileTypeProxy::Z2PatchFileTypeProxy;
    std::string kindName() const override { return kKindMulti; }
};
class ZQBFileTypeProxy : public Z2PatchFileTypeProxy {
public:
    using Z2PatchFileTypeProxy::Z2PatchFileTypeProxy;
    std::string kindName() const override { return kKindBank; }
};
class ZQGFileTypeProxy : public Z2PatchFileTypeProxy {
public:
    using Z2PatchFileTypeProxy::Z2PatchFileTypeProxy;
    std::string kindName() const override { return kKindGroup; }
};
class ZQPFileTypeProxy : public Z2PatchFileTypeProxy {
public:
    using Z2PatchFileTypeProxy::Z2PatchFileTypeProxy;
    std::string kindName() const override { return kKindPreset; }
};

// Files that carry no stored sound info: their name and size are all the
// database learns from them, and nothing is written back.
class UntaggedFileTypeProxy : public FileTypeProxy {
public:
    using FileTypeProxy::FileTypeProxy;
    bool enterFile(const GP::FileName& file, int32_t item) override;
    bool readSoundInfo(const GP::FileName& file, SND::SoundInfo& info) override;
    bool writeFileSoundInfo(const GP::FileName& file, int32_t item) override;
    bool exportItem(int32_t item, const XML::XmlNode& parent) override;
    bool exportFile(const GP::FileName& file, const XML::XmlNode& parent) override;
};

class MonolithFileTypeProxy : public UntaggedFileTypeProxy {
public:
    using UntaggedFileTypeProxy::UntaggedFileTypeProxy;
    std::string kindName() const override { return kKindMonolith; }
};
class AudioFileTypeProxy : public UntaggedFileTypeProxy {
public:
    using UntaggedFileTypeProxy::UntaggedFileTypeProxy;
    std::string kindName() const override { return kKindSample; }
};
// Loops: also stores the tempo the file states as "Tempo" (beats per minute
// times 1,000).
class RexFileTypeProxy : public AudioFileTypeProxy {
public:
    using AudioFileTypeProxy::AudioFileTypeProxy;
    bool enterFile(const GP::FileName& file, int32_t item) override;
};

// What the sample-marker reader tells a loop proxy.
struct SampleMarkerFacts {
    bool slicesValid = false;
    bool tempoValid = false;
    double tempo = 0.0;          // computed, beats per minute
    double explicitTempo = -1.0; // stated by the file; -1 when none
};
// Reads the facts of a sample file; false when it cannot be read. The
// default reads the file's slice markers.
using SampleMarkerReader = std::function<bool(const GP::FileName& file, SampleMarkerFacts& facts)>;
// Replaces the reader; an empty function restores the default.
void setSampleMarkerReader(SampleMarkerReader reader);

// A proxy class T with its folders given as three functions: the factory
// folder, the user-folder count and the user folder by index. An empty
// function answers false or 0.
template <class T> class FileTypeProxyWithFunctions : public T {
public:
    using FolderFunction = std::function<bool(GP::FileName&)>;
    using CountFunction = std::function<uint32_t()>;
    using IndexedFolderFunction = std::function<bool(uint32_t, GP::FileName&)>;

    FileTypeProxyWithFunctions(GP::FileTypeGroupHandle group, std::string name, FolderFunction extraFolder,
                               CountFunction folderCount, IndexedFolderFunction folderAt)
        : T(group, std::move(name)), extraFolder_(std::move(extraFolder)), folderCount_(std::move(folderCount)),
          folderAt_(std::move(folderAt))
    {
    }

    bool factoryFolder(GP::FileName& out) override { return extraFolder_ ? extraFolder_(out) : false; }
    uint32_t userFolderCount() override { return folderCount_ ? folderCount_() : 0; }
    bool userFolder(uint32_t index, GP::FileName& out) override { return folderAt_ ? folderAt_(index, out) : false; }

private:
    FolderFunction extraFolder_;
    CountFunction folderCount_;
    IndexedFolderFunction folderAt_;
};

// --- the registry -------------------------------------------------------------
// Appends the proxy (the registry takes it); null is ignored.
void registerFileTypeProxy(std::unique_ptr<FileTypeProxy> proxy);
// Deletes every registered proxy and empties the registry.
void destroyFileTypeProxies();
// The registered proxies in registration order (owned by the registry).
std::vector<FileTypeProxy*> fileTypeProxies();
// The first registered proxy that serves the type, or null.
FileTypeProxy* proxyForFileType(GP::FileTypeHandle type);
// A finder over the folder of that index (the proxy's answer is not looked
// at; the folder must exist): by the proxy's group, else its type, mode 1.
// Null when the folder is missing or not a folder.
std::unique_ptr<GP::FileFinder> openProxyFolderFinder(FileTypeProxy& proxy, uint32_t folderIndex);

} // namespace QV::DB
