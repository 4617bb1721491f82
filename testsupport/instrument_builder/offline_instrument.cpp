#include "offline_instrument.h"

#include "engine/dsp/interpolation_kernel.h"
#include "engine/files/monolith.h"
#include "engine/instrument/instrument.h"
#include "engine/instrument/tests/silent_host.h"
#include "engine/model/tests/fake_host.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/sound_items.h"
#include "engine/render/engine_block_services.h"
#include "engine/samples/sample_services.h"
#include "engine/script/builtin_constants.h"
#include "engine/serialisation/engine_helpers.h"
#include "engine/services/engine_service_startup.h"

#include "sound/qvsound/item_factory.h"
#include "sound/soundconverter/sound_converter.h"
#include "varave/abcore/audio_block.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_system.h"
#include "varave/gp/file_type.h"
#include "varave/qvxml/init_xml.h"

#include <algorithm>
#include <mutex>

namespace zt {

void startProgramServices()
{
    // The tables are built once; they are never taken down.
    static std::once_flag once;
    std::call_once(once, [] {
        // The script language's built-in constants and values, as the
        // program's engine tables build them.
        initBuiltInConstantTables();
        // The windowed-sinc kernels the program builds before any engine.
        buildInterpolationKernels();
    });
    // The services again on every call: a test before this one may have
    // taken some of them down at its end.
    installSampleServices();
    // The engine services the first engine starts and the last one
    // stops: the "Script", "Disk" and "BGLoading" threads and the import
    // library (absent here, which only leaves foreign formats out).
    installEngineServices();
    QV::GP::registerPredefinedFileTypes();
    QV::SOUND::setItemFactory(qvsItemFactory());
    if (!QV::XML::isXmlSubsystemStarted())
        QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
    if (!QV::SND::isSoundConverterStarted())
        QV::SND::initSoundConverter(QV::SND::kSoundConverterInterfaceVersion, 0xF0002);
    installMonolithServices();
    installSoundItemHeaderReader();
    QV::GP::setContainerAccess(&QV::GP::fileContainerAccess());
    // The content-library registry is not built yet; its start-up scan
    // always registers the application's own library, id 0, which every
    // instrument of no other library (a user's own) belongs to.
    SER::setContentLibraryLookup([](uint32_t id, std::string& name) {
        if (id != 0)
            return false;
        name = "Zantrel";
        return true;
    });
}

// The host stand-in with a clock that reports no transport: the engine
// renders, positions stay where they are.
class OfflineInstrument::Host {
public:
    Host() : host(2) { host.clock = &clock; }
    processtest::SilentHost host;
    enginetest::RecordingClock clock;
};

OfflineInstrument::OfflineInstrument(uint32_t rate, uint32_t maxFrames)
    : rate_(rate)
    , maxFrames_(std::max<uint32_t>(maxFrames, 1))
    , host_(std::make_unique<Host>())
    , render_(std::make_unique<BEngineRenderServices>())
{
    host_->clock.playing = false;
    instrument_ = std::make_unique<BInstrument>(&host_->host);
    instrument_->setBlockServices(render_.get());
    instrument_->setSampleRate(rate_);
    auto block = std::make_unique<QV::AB::AudioBlock>();
    block->allocate(2, maxFrames_);
    instrument_->outputs.blocks.push_back(std::move(block));
    instrument_->outputs.capacity = maxFrames_;
    instrument_->setRenderMode(1);
}

OfflineInstrument::~OfflineInstrument()
{
    host_->host.events.list().clear();
    instrument_.reset();
}

QV::AB::InterfaceBase& OfflineInstrument::host() noexcept { return host_->host; }

void OfflineInstrument::queueMidi(uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2)
{
    QV::AB::EventNode* node = host_->host.events.list().addMidiEvent(frame, 0);
    node->event.status = status;
    node->event.data1 = data1;
    node->event.data2 = data2;
}

void OfflineInstrument::process(uint32_t frames) noexcept
{
    frames = std::clamp<uint32_t>(frames, 1, maxFrames_);
    QV::AB::AudioBlock& block = *instrument_->outputs.blocks.front();
    for (uint32_t c = 0; c < block.channelCount; ++c)
        std::fill_n(block.channels[c], frames, 0.0f);
    block.frames = frames;
    instrument_->outputs.frames = frames;
    instrument_->process();
    // The host empties its event list after each block.
    host_->host.events.list().clear();
}

const float* OfflineInstrument::output(uint32_t channel) const noexcept
{
    const QV::AB::AudioBlock& block = *instrument_->outputs.blocks.front();
    return channel < block.channelCount ? block.channels[channel] : nullptr;
}

} // namespace zt
