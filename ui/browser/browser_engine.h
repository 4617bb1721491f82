#pragma once
// The engine page of the browser's "Expert" tab (`BrowserEngine`, form 123):
// the engine's memory, event-queue, latency, CPU and disk figures, refreshed
// on every seventh timer event while the "Expert" tab is the browser's
// current one, the "Restart Engine" and "CPU Profiling Mode" commands, and
// the hidden instance report that the monitor tab's Alt-clicks on "Engine"
// switch on (the report counter, shared by the two and outliving the page).
//
// Threads: GUI thread.

#include "app/module.h"

#include <array>
#include <cstdint>
#include <string>

class MultiLineTextEdit;
namespace QV::QGL {
class LabelControl;
class SwitchControl;
} // namespace QV::QGL

// The instance report counter: 0 the figures; 1 the report; above 1 the
// report whose next refresh also resets the peaks (and counts down).
int32_t engineReportCounter() noexcept;
void setEngineReportCounter(int32_t value) noexcept;

class BrowserEngine : public Module {
public:
    static constexpr const char* kClassName = "BrowserEngine";
    static constexpr int32_t kFormId = 123;
    // The browser position whose timer events refresh the page.
    static constexpr int32_t kMonitorPosition = 3;
    // Timer events between two refreshes, after the one that refreshes.
    static constexpr int32_t kRefreshReload = 6;
    // Control ids.
    static constexpr int32_t kReportText = 3;
    static constexpr int32_t kBackground = 10;
    static constexpr int32_t kSampleLabel = 18;
    static constexpr int32_t kCpuLabel = 38;
    static constexpr int32_t kObjectTotal = 26;
    static constexpr int32_t kObjectUsed = 27;
    static constexpr int32_t kSampleManagement = 28;
    static constexpr int32_t kSampleData = 29;
    static constexpr int32_t kVoiceTotal = 30;
    static constexpr int32_t kVoiceUsed = 31;
    static constexpr int32_t kStreamMemory = 32;
    static constexpr int32_t kTimeStretchMemory = 47;
    static constexpr int32_t kNoteEvents = 33;
    static constexpr int32_t kControllerEvents = 34;
    static constexpr int32_t kLatency = 37;
    static constexpr int32_t kCpu = 39;
    static constexpr int32_t kDfdLoad = 41;
    static constexpr int32_t kProcessBuffer = 45;
    static constexpr int32_t kRestartButton = 1001;
    static constexpr int32_t kBounceButton = 1002;
    static constexpr int32_t kProfilingButton = 1003;
    static constexpr int32_t kNoteEventCapacity = 8192;
    static constexpr int32_t kControllerEventCapacity = 4096;
    // The report's layers: in front of the figures, behind the background.
    static constexpr int32_t kReportFrontLayer = 6;
    static constexpr int32_t kReportBackLayer = 0;
    static constexpr int32_t kReportFont = 3;
    static constexpr int32_t kWaitCursor = 11;

    static QV::QGL::Form* create();

    void buildForm() override;
    // Timer events (code 2) count the refresh down; then the Module's.
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // One timer event: nothing while another browser tab is current; else
    // the countdown drops and at 0 the page refreshes and reloads it.
    void tick();
    // The figures, or the instance report while the counter is not 0.
    void refreshFigures();
    // The "Restart Engine" and "CPU Profiling Mode" commands.
    void restartEngine();
    void toggleProfiling();

    // The label that shows a figure (the value ids above), null when the
    // form lacks it.
    QV::QGL::LabelControl* valueLabel(int32_t id) const noexcept;
    QV::QGL::LabelControl* label(int32_t id) const noexcept;
    MultiLineTextEdit* reportText() const noexcept { return report_; }
    QV::QGL::SwitchControl* button(int32_t id) const noexcept;
    int32_t countdown() const noexcept { return countdown_; }
    int32_t refreshCount() const noexcept { return refreshes_; }

private:
    void setValue(int32_t id, const std::string& text);
    void showReport(bool reset);

    int32_t countdown_ = 0;
    int32_t refreshes_ = 0;
    bool built_ = false;
    MultiLineTextEdit* report_ = nullptr;
    QV::QGL::SwitchControl* restart_ = nullptr;
    QV::QGL::SwitchControl* bounce_ = nullptr;
    QV::QGL::SwitchControl* profiling_ = nullptr;
};
