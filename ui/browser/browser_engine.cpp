/*
 * Shows engine figures on a page driven by timer events: handleEvent passes them to tick, which
 * thins them out and calls refreshFigures. That writes either the single figures or, while the
 * file-wide report counter is not 0, one text over all instances through showReport. buildForm
 * binds the controls first, and the later code skips those the form lacks. The restart and
 * profiling commands act on the engine directly, and the next refresh reads the switch states back
 * from it.
 */
#include "ui/browser/browser_engine.h"

#include "app/browser_list_style.h"
#include "app/cursor_kinds.h"

#include "engine/edit/runtime_services.h"
#include "engine/memory/pool_mem.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/services/instance_overview.h"
#include "engine/settings/preferences.h"
#include "engine/streaming/stream_request_execute.h"
#include "engine/text/bstring.h"

#include "ui/controls/multi_line_text_edit.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <vector>

namespace {

int32_t gEngineReportCounter = 0;

// The result is cut to 95 characters plus the terminator. As with printf, each argument must have
// the type its format names, so wider integers are cast to int32_t before they are passed for %d.
std::string engineText(const char* format, auto... values)
{
    char text[96];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string engineBytes(uint64_t count) { return formatByteCount(count, false); }

} // namespace

int32_t engineReportCounter() noexcept { return gEngineReportCounter; }
void setEngineReportCounter(int32_t value) noexcept { gEngineReportCounter = value; }

QV::QGL::Form* BrowserEngine::create() { return new (std::nothrow) BrowserEngine; }

QV::QGL::LabelControl* BrowserEngine::label(int32_t id) const noexcept
{
    return dynamic_cast<QV::QGL::LabelControl*>(Form::findControl(id));
}

QV::QGL::LabelControl* BrowserEngine::valueLabel(int32_t id) const noexcept { return label(id); }

QV::QGL::SwitchControl* BrowserEngine::button(int32_t id) const noexcept
{
    return dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(id));
}

void BrowserEngine::buildForm()
{
    if (isOpen())
        return;
    Module::buildForm();
    restart_ = button(kRestartButton);
    bounce_ = button(kBounceButton);
    profiling_ = button(kProfilingButton);
    report_ = dynamic_cast<MultiLineTextEdit*>(Form::findControl(kReportText));
    for (QV::QGL::SwitchControl* s : {restart_, bounce_, profiling_})
        if (s)
            s->addListener(this);
    // The switch stays bound while hidden, and refreshFigures goes on setting its value.
    if (bounce_) {
        bounce_->setVisible(false);
        bounce_->setEnabled(false);
    }
    if (report_) {
        report_->addListener(this);
        report_->setEditable(false);
        report_->setTextFont(kReportFont);
        styleInfoListControl(*report_);
        // In front of the figures the report needs a ground of its own, the
        // page's, or the figures show through its lines.
        uint32_t ground = kBrowserListColour;
        // The list colour stays in use when the label is missing or its background is not a plain
        // colour.
        if (QV::QGL::LabelControl* l = label(kBackground);
            l && l->backgroundMode() == QV::QGL::LabelControl::kBackgroundColour)
            ground = l->backgroundColour();
        report_->setPaneBackgroundColour(ground);
    }
    // The bindings above are renewed on each build, but the captions below are written only on the
    // first.
    if (built_)
        return;
    built_ = true;
    if (QV::QGL::LabelControl* l = label(kSampleLabel))
        l->setText("sample managm. mem.:");
    if (QV::QGL::LabelControl* l = label(kCpuLabel)) {
        // Without an engine the caption falls back to one core.
        const BEngine* e = engine();
        const int32_t cores = e ? e->processingThreads() : 1;
        l->setTextString(cores == 1 ? std::string("CPU load (1 core used):")
                                    : engineText("CPU load (%d cores used):", cores));
    }
}

bool BrowserEngine::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent)
        tick();
    return Module::handleEvent(code, data);
}

void BrowserEngine::tick()
{
    // BrowserContainerForm::selectTab stores this value. The countdown stands still while another
    // tab is current and goes on from there afterwards.
    if (gPreferences.lastBrowserView != kMonitorPosition)
        return;
    // The test uses the value before the decrement. From 0 the first event refreshes at once and
    // reloads 6; the next six events count 6 down to 0 and return, and the seventh refreshes
    // again.
    if (countdown_-- > 0)
        return;
    countdown_ = kRefreshReload;
    refreshFigures();
}

void BrowserEngine::setValue(int32_t id, const std::string& text)
{
    // Writes only a changed text, so a steady figure does not touch its label at every refresh.
    if (QV::QGL::LabelControl* l = valueLabel(id); l && l->text() != text)
        l->setTextString(text);
}

void BrowserEngine::refreshFigures()
{
    ++refreshes_;
    const int32_t counter = gEngineReportCounter;
    if (report_) {
        const int32_t layer = counter != 0 ? kReportFrontLayer : kReportBackLayer;
        // The layer differs only when the counter has moved between zero and non-zero, so the
        // whole form is redrawn just at that switch.
        if (report_->layer() != layer) {
            report_->setLayer(layer);
            invalidate();
        }
    }
    if (counter != 0) {
        // A counter of 3 gives two resetting refreshes, 3 to 2 and 2 to 1. It then stays at 1, and
        // the report goes on without resetting until the counter is set to 0 from outside.
        const bool reset = counter > 1;
        if (reset)
            gEngineReportCounter = counter - 1;
        showReport(reset);
        return;
    }
    // Tested after the report branch, because the report can be shown without an engine of this
    // page.
    BEngine* e = engine();
    if (!e)
        return;
    if (BPoolMem* pool = globalObjectPool()) {
        setValue(kObjectTotal, engineBytes(pool->pageBytes()));
        setValue(kObjectUsed, engineBytes(pool->bytesInUse()));
    }
    if (BPoolMem* pool = secondGlobalPool())
        setValue(kSampleManagement, engineBytes(pool->bytesInUse()));
    // Held to 0 before the cast: a negative count turned unsigned would show as an enormous size.
    setValue(kSampleData, engineBytes(uint64_t(std::max<int64_t>(BEngine::totalSampleMemory(), 0))));
    BPoolMem* voices = e->voiceMemoryPool;
    // A missing voice pool shows as 0, whereas the pools above leave their labels as they were.
    setValue(kVoiceTotal, engineBytes(voices ? voices->pageBytes() : 0));
    setValue(kVoiceUsed, engineBytes(voices ? voices->bytesInUse() : 0));
    // The streaming keeps no memory error state: a buffer it cannot get
    // fails that read, which is reported as a missing sample.
    const double streamed = streamingStatistics().bytesHeld.load(std::memory_order_relaxed);
    // Converting a negative double to an unsigned integer is undefined, so the value is held to 0
    // first.
    setValue(kStreamMemory, engineBytes(uint64_t(std::max(streamed, 0.0))));
    setValue(kTimeStretchMemory, engineBytes(uint64_t(std::max<int64_t>(e->timeStretchVoiceMemory(), 0))));
    setValue(kNoteEvents, engineText("%d / %d", e->eventQueueCount(4), kNoteEventCapacity));
    setValue(kControllerEvents, engineText("%d / %d", e->eventQueueCount(5), kControllerEventCapacity));
    const double rate = double(e->dspSampleRate);
    // What the output strips' effects and the instruments' own effects
    // delay the sound by, on top of the audio device's buffer.
    const int32_t frames = e->rack().largestLatency + e->largestInstrumentLatency;
    // 441 frames at a rate of 44100 give 10.000 ms. A rate of 0 shows 0 instead of dividing by it.
    const double latency = rate > 0.0 ? double(frames) / rate * 1000.0 : 0.0;
    setValue(kLatency, engineText("%.3f ms", latency));
    setValue(kCpu, engineText("%d %%", int32_t(e->processingLoad())));
    // The load is a fraction, turned into a percentage and cut, not rounded: 0.375 shows as 37 %.
    setValue(kDfdLoad, engineText("%d %%", int32_t(e->streamingLoad() * 100.0f)));
    setValue(kProcessBuffer, engineText("%d samples", e->statistics.processBufferFrames));
    if (bounce_)
        bounce_->setValue(e->isOfflineRender() ? 1 : 0);
    if (profiling_)
        profiling_->setValue(e->cpuProfiling() ? 1 : 0);
}

// Adds up voices and killed voices over the rows of all instances, while the load line comes from
// this page's engine alone. The reset flag goes to the statistics, the peak total and the request
// count alike, so all three restart in the same refresh.
void BrowserEngine::showReport(bool reset)
{
    std::vector<BEngineStatistics> rows;
    BEngine::collectInstanceStatistics(rows, reset);
    std::string text = "Instance Overview:\n\n" + formatInstanceOverview(rows);
    int32_t voices = 0, killedCpu = 0, killedDisk = 0;
    for (const BEngineStatistics& row : rows) {
        voices += row.voices;
        killedCpu += row.voicesKilledCpu;
        killedDisk += row.voicesKilledDisk;
    }
    text += engineText("Voices: %d\n", voices);
    text += engineText("Voices killed (CPU / DFD overload): %d / %d\n", killedCpu, killedDisk);
    const BEngine* e = engine();
    text += engineText("DFD load: %d %%\n", e ? int32_t(e->streamingLoad() * 100.0f) : 0);
    constexpr double kMegabyte = 1048576.0;
    const double streamed = streamingStatistics().bytesHeld.load(std::memory_order_relaxed);
    text += engineText("DFD memory: %.02f MB (%.02f MB)\n", streamed / kMegabyte, takePeakTotal(reset) / kMegabyte);
    text += engineText("DFD requests: %d\n", int32_t(BEngine::streamRequestCount(reset)));
    if (report_ && report_->text() != text)
        report_->setText(text);
}

bool BrowserEngine::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // These two codes go straight to the Module, so such a notice from a command button does not
    // start its command.
    if (code == 100004 || code == 100005)
        return Module::onControlEvent(controlId, code, data);
    if (controlId == kRestartButton)
        restartEngine();
    else if (controlId == kProfilingButton)
        toggleProfiling();
    // Command notices are passed on as well, so the Module decides whether they count as consumed.
    return Module::onControlEvent(controlId, code, data);
}

void BrowserEngine::restartEngine()
{
    BEngine* e = engine();
    if (!e)
        return;
    // The wait cursor lasts until the function returns and so covers the whole restart.
    ScopedCursor wait(kWaitCursor, this);
    e->restart();
}

void BrowserEngine::toggleProfiling()
{
    BEngine* e = engine();
    if (!e)
        return;
    e->setCpuProfiling(!e->cpuProfiling());
    // Once the mode has changed, one change is queued for each slot that holds an instrument. Slot
    // addresses lie 128 apart, so slot 2 has address 256.
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot) {
        const int32_t address = slot * 128;
        if (!e->hasInstrument(address))
            continue;
        const ChangeRecord record{address, 0};
        queueChange(&record, false);
    }
    // Read back from the engine, not flipped here, so the switch shows the mode actually in force.
    if (profiling_)
        profiling_->setValue(e->cpuProfiling() ? 1 : 0);
}
