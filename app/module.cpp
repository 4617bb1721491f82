#include "app/module.h"

#include "app/form_manager.h"

#include "engine/paths/program_folders.h"
#include "engine/model/engine.h"

#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/label_control.h"
#include "ui/window/drag_drop.h"
#include "platform/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <memory>
#include <mutex>
#include <utility>

namespace {

struct PresetFolderEntry {
    BPath folder;
    int32_t classId;
};

std::vector<PresetFolderEntry>& presetFolderTable()
{
    static std::vector<PresetFolderEntry> table;
    return table;
}

ModulePresetLoader& presetLoader()
{
    static ModulePresetLoader loader;
    return loader;
}

std::function<int32_t()>& outputCountProvider()
{
    static std::function<int32_t()> provider;
    return provider;
}

// The base folder with a relative folder appended; empty when the base is
// empty or not absolute. The panels name their folder by its words alone
// ("Effects/Reverb"): the last one is a folder all the same, or the scan of
// the preset menu and the check of a dropped preset would see a file there.
BPath presetBase(bool user, const BPath& relative)
{
    BPath base = user ? userPresetsFolder() : presetsFolder();
    if (base.isEmpty() || !base.isAbsolute())
        return BPath();
    if (!relative.isEmpty())
        base.append(relative);
    base.markAsFolder();
    return base;
}

// A relative folder of two elements.
BPath folderPath(const char* first, const char* second)
{
    BPath path(first, true);
    path.append(BPath(second, true));
    return path;
}

} // namespace

PresetDropData::PresetDropData(BPath path) : InternalPayload(typeId()), path(std::move(path)) {}

int32_t PresetDropData::typeId()
{
    static const int32_t id = QV::UIA::registerInternalType("dropFormatPreset");
    return id;
}

GroupDropData::GroupDropData(std::vector<BPath> paths) : InternalPayload(typeId()), paths(std::move(paths)) {}

int32_t GroupDropData::typeId()
{
    static const int32_t id = QV::UIA::registerInternalType("dropFormatGroup");
    return id;
}

Module::Module() = default;

Module::~Module()
{
    if (context_) {
        context_->removeFramed(*this);
        context_->removeSelectable(*this);
        if (subscribed_) {
            context_->unsubscribe(*this);
            subscribed_ = false;
        }
    }
}

void Module::buildForm()
{
    Form::open();
    if (!context_)
        context_ = EditContext::current();
}

bool Module::canRefreshNow()
{
    const bool visible = isVisible();
    refreshPending_ = !visible;
    return visible;
}

void Module::onChange(const ChangeRecord&, int32_t) {}

bool Module::onControlEvent(int32_t, int32_t, intptr_t) { return false; }

BEngine* Module::engine() const noexcept { return context_ ? context_->engine() : nullptr; }

BProgram* Module::program() const noexcept
{
    const BEngine* e = engine();
    return e ? e->rack().program(instrumentAddress()) : nullptr;
}

ZantrelFormManager* Module::formManager() const noexcept { return context_ ? context_->formManager() : nullptr; }

QV::UIA::Point Module::hintPoint(int32_t x, int32_t y) const
{
    toWindow(x, y);
    QV::QGL::Frame* own = container() ? container()->hostingFrame() : nullptr;
    ZantrelFormManager* manager = formManager();
    QV::QGL::Frame* main = manager ? manager->hostingFrame() : nullptr;
    QV::UIA::WindowBase* ownWindow = own ? own->window() : nullptr;
    QV::UIA::WindowBase* mainWindow = main ? main->window() : nullptr;
    if (!ownWindow || !mainWindow || ownWindow == mainWindow)
        return {x, y};
    const QV::UIA::Point screen = ownWindow->clientToScreen({x, y});
    const QV::UIA::Point origin = mainWindow->clientToScreen({0, 0});
    return {screen.x - origin.x, screen.y - origin.y};
}

QV::QGL::Control* Module::findControl(QV::QGL::Control*& out, int32_t id)
{
    out = Form::findControl(id);
    if (out)
        out->setTakesFocus(false);
    return out;
}

QV::QGL::Control* Module::bindControl(QV::QGL::Control*& out, int32_t id)
{
    if (findControl(out, id)) {
        out->addListener(this);
        out->setOwner(this);
    }
    return out;
}

void Module::subscribeUpdates(int32_t channel)
{
    if (!context_)
        return;
    subscribed_ = true;
    context_->subscribe(*this, channel);
}

void Module::unsubscribe()
{
    if (!context_ || !subscribed_)
        return;
    context_->unsubscribe(*this);
    subscribed_ = false;
}

void Module::broadcastChange(const ChangeRecord* record, bool includeSender)
{
    if (!context_)
        return;
    const ChangeRecord r = record ? *record : ChangeRecord{instrumentAddress(), 0};
    context_->setCurrentSender(includeSender ? nullptr : this);
    context_->broadcast(r);
}

void Module::queueChange(const ChangeRecord* record, bool includeSender)
{
    if (!context_)
        return;
    const ChangeRecord r = record ? *record : ChangeRecord{instrumentAddress(), 0};
    context_->queueChange(r, includeSender ? nullptr : this);
}

void Module::setVisible(bool visible)
{
    Form::setVisible(visible);
    if (visible && refreshPending_) {
        refreshPending_ = false;
        refresh();
    }
}

// --- Selection frame ------------------------------------------------------------------

void Module::showFrame(bool on)
{
    if (on) {
        if (hasFrame())
            return;
        const uint32_t colour = highlighted_ ? kHighlightedFrameColour : kFrameColour;
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            auto edge = std::make_unique<QV::QGL::LabelControl>();
            edge->setBackgroundMode(QV::QGL::LabelControl::kBackgroundColour);
            edge->setBackgroundColour(colour);
            edge->setCursorKind(5);
            edge->setId(kFrameEdgeIds[i]);
            edges_[i] = static_cast<QV::QGL::LabelControl*>(addControl(std::move(edge)));
        }
        layoutFrame(0, 0, 0, 0, 2);
        if (context_)
            context_->addFramed(*this);
        for (QV::QGL::LabelControl* edge : edges_)
            edge->setVisible(false);
        return;
    }
    if (!hasFrame())
        return;
    if (frameVisible())
        for (QV::QGL::LabelControl* edge : edges_)
            edge->setVisible(false);
    if (context_)
        context_->removeFramed(*this);
    for (std::size_t i = 0; i < edges_.size(); ++i) {
        edges_[i] = nullptr;
        removeControl(kFrameEdgeIds[i]);
    }
}

void Module::layoutFrame(int32_t a, int32_t b, int32_t c, int32_t d, int32_t t)
{
    if (!hasFrame())
        return;
    const int32_t l = a + 8;
    const int32_t top = b;
    const int32_t r = width() - 8 + c;
    const int32_t bottom = height() + d;
    edges_[0]->setRect({l, top + 1, l + t, bottom - t + 1});
    edges_[1]->setRect({l, top, r, top + t});
    edges_[2]->setRect({r - t, top + 1, r, bottom - t + 1});
    edges_[3]->setRect({l, bottom - t, r, bottom});
}

bool Module::frameVisible() const noexcept { return hasFrame() && edges_[0]->isVisible(); }

void Module::setFrameVisible(bool on)
{
    if (!hasFrame() || edges_[0]->isVisible() == on)
        return;
    if (on && context_)
        context_->hideAllFrames();
    for (QV::QGL::LabelControl* edge : edges_)
        edge->setVisible(on);
}

void Module::setEdgeColour(uint32_t colour)
{
    for (QV::QGL::LabelControl* edge : edges_)
        if (edge)
            edge->setBackgroundColour(colour);
}

void Module::setHighlighted(bool on)
{
    if (highlighted_ == on)
        return;
    highlighted_ = on;
    setEdgeColour(on ? kHighlightedFrameColour : kFrameColour);
}

bool Module::onClick(int32_t)
{
    if (!hasFrame()) {
        if (context_)
            context_->deselectAll();
        return false;
    }
    const bool show = !edges_[0]->isVisible();
    if (show && context_)
        context_->hideAllFrames();
    for (QV::QGL::LabelControl* edge : edges_)
        edge->setVisible(show);
    onFrameToggled();
    return false;
}

void Module::setSelected(bool on)
{
    if (selected_ == on || !context_ || !context_->isSelectable(*this))
        return;
    if (on)
        context_->deselectAll();
    selected_ = on;
}

// --- Events --------------------------------------------------------------------------------

bool Module::handleEvent(int32_t code, intptr_t data)
{
    const bool handled = Form::handleEvent(code, data);
    switch (code) {
    case QV::QGL::kTimerTickEvent:
        pollControls();
        return handled;
    case QV::UIA::kMouseButtonEvent: {
        if (handled || !data)
            return handled;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        const bool press = mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseDoubleClick;
        if (mouse.button == QV::UIA::MouseButton::Left)
            return press ? onClick(mouse.modifiers) : false;
        if (mouse.button == QV::UIA::MouseButton::Right)
            return press ? onRightPress() : onRightRelease();
        return handled;
    }
    case QV::UIA::kKeyDownEvent: {
        if (handled || !data || !frameVisible())
            return handled;
        const int32_t key = reinterpret_cast<const QV::UIA::KeyEventData*>(data)->key & QV::UIA::KeyCode::KeyMask;
        if (key == QV::UIA::KeyCode::Del || key == QV::UIA::KeyCode::BkSp) {
            removeModule();
            return true;
        }
        return handled;
    }
    case QV::UIA::kDragOverEvent:
        if (data && presetKind() >= 0) {
            auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
            if (acceptPresetDrop(drag, true)) {
                // Forms are no event targets: the drop comes back the way the
                // drag came, through the form manager.
                drag.acceptDrop(nullptr, platform::window::DROPEFFECT_COPY | platform::window::DROPEFFECT_MOVE);
                return true;
            }
        }
        return handled;
    case QV::UIA::kDropEvent:
        if (data && presetKind() >= 0 && acceptPresetDrop(*reinterpret_cast<QV::UIA::DragDropData*>(data), false))
            return true;
        return handled;
    default:
        return handled;
    }
}

// --- Presets ----------------------------------------------------------------------------------

BPath Module::presetFolder(bool user) const
{
    const BPath module = presetModulePath();
    if (module.isEmpty())
        return BPath();
    return presetBase(user, module);
}

bool Module::restoreLastState()
{
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    if (!e || !e->restoreLastState(address, -1))
        return false;
    const ChangeRecord record{address, 0};
    queueChange(&record, true);
    return true;
}

bool Module::acceptPresetDrop(QV::UIA::DragDropData& drag, bool probeOnly)
{
    if (!drag.hasInternalData(PresetDropData::typeId()))
        return false;
    const auto* payload = static_cast<const PresetDropData*>(drag.getInternalData(PresetDropData::typeId()));
    if (!payload)
        return false;
    const BPath user = presetFolder(true);
    const BPath factory = presetFolder(false);
    const bool inside = (!user.isEmpty() && payload->path.startsWith(user)) ||
                        (!factory.isEmpty() && payload->path.startsWith(factory));
    if (!inside)
        return false;
    if (probeOnly)
        return true;
    if (BEngine* e = engine(); e && presetLoader())
        presetLoader()(*e, payload->path, instrumentAddress(), groupIndex(), chainPosition(), chainId(),
                       presetKind());
    if (context_)
        context_->queueChange({instrumentAddress(), 0}, nullptr);
    return true;
}

std::string Module::outputRoutingText(int32_t strip) const
{
    BEngine* e = engine();
    if (!e || strip < 0 || strip >= BOutputConfiguration::kStrips)
        return {};
    const BOutputConfiguration& outputs = e->rack().outputs;
    int32_t first = 0;
    for (int32_t s = 0; s < strip; ++s)
        first += std::max<int32_t>(outputs.strips[s].numChannels, 0);
    const int32_t devices = hostOutputChannelCount();
    std::string text;
    for (int32_t i = 0; i < outputs.strips[strip].numChannels; ++i) {
        const int32_t at = first + i;
        const int32_t output = at < BOutputConfiguration::kChannels ? outputs.physOutMapping[at] : devices;
        if (i > 0)
            text += '|';
        text += output >= 0 && output < devices ? std::to_string(output + 1) : std::string("-");
    }
    return text;
}

// --- Text edits ---------------------------------------------------------------------------------

namespace {

void endEditsInForm(QV::QGL::Form& form, QV::QGL::Control* keep)
{
    for (const auto& child : form.controls()) {
        QV::QGL::Control* control = child.get();
        if (control != keep && (control->typeName() == "TextEdit" || control->typeName() == "ValueEdit")) {
            uint8_t record[32] = {};
            control->handleEvent(QV::QGL::kFocusChangedEvent, reinterpret_cast<intptr_t>(record));
        }
        if (QV::QGL::FormContainer* inner = control->embeddedContainer())
            for (int32_t i = 0; i < inner->formCount(); ++i)
                if (QV::QGL::Form* embedded = inner->formAt(i))
                    endEditsInForm(*embedded, keep);
    }
}

} // namespace

void endTextEditsIn(QV::QGL::FormManager& manager, QV::QGL::Control* keep, QV::QGL::Form* skip)
{
    for (int32_t i = 0; i < manager.formCount(); ++i)
        if (QV::QGL::Form* form = manager.formAt(i); form && form != skip)
            endEditsInForm(*form, keep);
}

void endTextEdits(ZantrelFormManager& manager, QV::QGL::Control* keep)
{
    if (manager.endingEdits)
        return;
    manager.endingEdits = true;
    endTextEditsIn(manager, keep, nullptr);
    manager.endingEdits = false;
}

// --- The module preset folder table ---------------------------------------------------------

void registerPresetFolder(const BPath& relativeFolder, int32_t classId)
{
    presetFolderTable().push_back({presetBase(true, relativeFolder), classId});
    presetFolderTable().push_back({presetBase(false, relativeFolder), classId});
}

void buildPresetFolderTable()
{
    struct Registration {
        const char* first;
        const char* second;
        int32_t classId;
    };
    static constexpr Registration kRegistrations[] = {
        {"Effects", "Lofi", 0x40900},           {"Effects", "Distortion", 0x40B00},
        {"Effects", "Zeduzuvi", 0x40D00},       {"Effects", "Rotator", 0x40E00},
        {"Effects", "Twang", 0x40F00},          {"Effects", "Jump", 0x41000},
        {"Effects", "Zaz51", 0x41100},          {"Effects", "ACBox", 0x41200},
        {"Effects", "HotSolo", 0x41300},        {"Effects", "Cabinet", 0x41400},
        {"Effects", "Send Levels", 0x40C00},    {"Effects", "Compressor", 0x40200},
        {"Effects", "Inverter", 0x40400},       {"Effects", "XMT", 0x40500},
        {"Effects", "Limiter", 0x40300},        {"Effects", "Stereo", 0x40A00},
        {"Effects", "Shaper", 0x40700},         {"Effects", "Surround Panner", 0x40600},
        {"Effects", "Chorus", 0x41E00},         {"Effects", "Flanger", 0x41D00},
        {"Effects", "Phaser", 0x41C00},         {"Effects", "Gainer", 0x42200},
        {"Effects", "Delay", 0x42000},          {"Effects", "Reverb", 0x41F00},
        {"Effects", "Convolution", 0x42100},    {"Filters", "LowPass", 0x40806},
        {"Filters", "HighPass", 0x40807},       {"Filters", "BandPass", 0x40804},
        {"Filters", "Peak-Notch", 0x4080B},     {"Filters", "Multi", 0x40813},
        {"Filters", "Effect", 0x4080D},         {"Filters", "EQ", 0x40856},
        {"Effects", "Tape Saturator", 0x41500}, {"Effects", "Holvik", 0x41600},
        {"Effects", "Feedback Compressor", 0x41700}, {"Filters", "Kalvo G-EQ", 0x41800},
        {"Effects", "Kalvo Bus Comp", 0x41900},
    };
    for (const Registration& r : kRegistrations)
        registerPresetFolder(folderPath(r.first, r.second), r.classId);
}

void clearPresetFolderTable() { presetFolderTable().clear(); }

int32_t presetFolderClassId(const BPath& path)
{
    for (const PresetFolderEntry& entry : presetFolderTable())
        if (!entry.folder.isEmpty() && path.startsWith(entry.folder))
            return entry.classId;
    return -1;
}

std::size_t presetFolderTableSize() { return presetFolderTable().size(); }

bool factoryPresetsFolderName(QV::GP::FileName& out)
{
    out = presetsFolder().toFileName();
    return true;
}

bool userPresetsFolderName(QV::GP::FileName& out)
{
    out = userPresetsFolder().toFileName();
    return true;
}

void setModulePresetLoader(ModulePresetLoader loader) { presetLoader() = std::move(loader); }
const ModulePresetLoader& modulePresetLoader() { return presetLoader(); }

void setHostOutputChannelCountProvider(std::function<int32_t()> provider)
{
    outputCountProvider() = std::move(provider);
}

int32_t hostOutputChannelCount() { return outputCountProvider() ? outputCountProvider()() : 0; }
