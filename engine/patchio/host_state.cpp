// The engine's start-up defaults and the host's state: the default multi
// and output configuration, the GUI listener with a state the host handed
// over before the GUI existed, and the whole multi written as a
// sound-container document into the host's stream.

#include "engine/files/patch_header.h"
#include "engine/paths/program_folders.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/patchio/host_state_loading.h"
#include "engine/patchio/instrument_restore.h"
#include "engine/patchio/output_configuration_files.h"
#include "engine/patchio/patch_data_writers.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saving.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/sound_items.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/services/script_requests.h"
#include "varave/gp/critical_section.h"
#include "varave/gp/stream.h"

#include <mutex>
#include <new>
#include <utility>

namespace {

// The programs of the 64 slots: the instrument count of the multi's header.
uint16_t programsOfRack(const BBank& rack)
{
    uint32_t count = 0;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s)
        if (const BProgramContainer* container = rack.slot(s))
            for (int16_t number : container->programList)
                if (container->program(number))
                    ++count;
    return uint16_t(count > 0xFFFF ? 0xFFFF : count);
}

// Fills the repository with the multi's items; false when a part of it
// could not be made or written.
bool buildStateRepository(BEngine& engine, BQVSRepository& repository)
{
    BBank& rack = engine.rack();
    QV::SOUND::Item* parent =
        repository.root() ? repository.root()->addChild(QV::SOUND::kTypeAppSpecific, QV::SOUND::kTagQVSD) : nullptr;
    auto* item = parent ? dynamic_cast<BQVSoundPreset*>(parent->addChild(kTypeSoundPreset, kTagQVZ4)) : nullptr;
    if (!item || !item->soundHeader() || !item->presetChunk())
        return false;

    BPatchHeader header;
    header.init();
    header.setU16(PatchHeaderField::kPatchKind, PatchKind::kMulti);
    uint16_t libraryId = 0;
    uint32_t flags = 0;
    SER::instrumentLibraryIds(engine, -1, libraryId, flags);
    header.setU16(PatchHeaderField::kLibraryId, libraryId);
    header.setU32(PatchHeaderField::kFlags, flags);
    header.setU16(PatchHeaderField::kInstrumentCount, programsOfRack(rack));

    // The library value and id the readers derive from the header again;
    // sample paths relative to the library folder when there is one.
    const SER::PatchContextNumbers numbers = SER::patchContextNumbers(header);
    SER::WriteContext context(&engine, BPath(), numbers.fileVersion, numbers.libraryId, 3);
    context.supportFolder = commonProgramFilesFolder();
    QV::SOUND::PresetChunk& chunk = *item->presetChunk();
    QV::GP::Stream& out = chunk.openWriteStream(false);
    SER::writeObjectChunk(out, rack, context);
    SER::writeFileTableChunk(context, out);
    if (!chunk.endWriteStream())
        return false;

    QV::SOUND::SoundInfoData document = rack.soundInfo;
    document.name = rack.name.text() ? rack.name.text() : "";
    return SER::finishPatchItem(&engine, *item, header, &document);
}

// Holds the request lock for one scope.
class RequestLockHeld {
public:
    RequestLockHeld() noexcept : lock_(engineRequestLock()) { lock_.enter(); }
    ~RequestLockHeld() { lock_.leave(); }
    RequestLockHeld(const RequestLockHeld&) = delete;
    RequestLockHeld& operator=(const RequestLockHeld&) = delete;

private:
    QV::GP::CriticalSection& lock_;
};

} // namespace

void BEngine::initialiseDefaults(const char* configurationName)
{
    if (defaultsInitialised)
        return;
    outputConfigFile.setText(configurationName ? configurationName : "", BPath::kNativeStyle);
    loadDefaultMultiAtStart(*this);
    // The default outputs replace those the default multi came with: its
    // instruments are attached again, or some would play into an aux return
    // or a strip that is gone.
    resetOutputConfiguration(*this, true);
    outputConfigurationLoaded = true;
    rack().name = kDefaultOutputSectionName;
    rack().outputs.name = kDefaultOutputSectionName;
    defaultsInitialised = true;
}

int32_t BEngine::attachGuiListener(BEngineGuiListener* listener)
{
    if (listener) {
        listener->attachTo(*this);
        guiListener_ = listener;
        listener->ready();
    }
    if (pendingHostState_.empty())
        return -1;
    const std::vector<uint8_t> state = std::move(pendingHostState_);
    pendingHostState_.clear();
    const int32_t result = loadHostStateBytes(*this, state.data(), state.size());
    if (result == 0 && guiListener_)
        guiListener_->hostStateNotRestored();
    return result;
}

bool BEngine::writeStateSnapshot(int32_t address, QV::GP::Stream& stream)
{
    if (address >= 0)
        return false;
    RequestLockHeld requests;
    // Samples that live only in temporary files are offered for saving
    // first, so that the state does not point at files that go away.
    resaveVolatileSamples(*this, -1);
    try {
        std::lock_guard<std::recursive_mutex> repositoryHeld(SER::repositoryLock());
        BQVSRepository repository;
        if (!buildStateRepository(*this, repository))
            return false;
        return repository.write(stream).isOk();
    } catch (const SER::BSerError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
