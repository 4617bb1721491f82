/*
 * Shows one zone's sample as a scrollable, zoomable wave with a time scale, loop bar, slice
 * markers, start and end handles and a zoom band placed over it. The owner supplies the engine,
 * the program and the current zone. refreshFromZone reads the zone's state into the controls,
 * while the zoom methods change the scale kept in the zone's editor state; both lead to
 * layoutView, which sizes the content, restores the scroll and places the controls. Mouse input
 * enters through handleEvent, and the controls' notices return through onControlEvent. Scroll
 * offsets run from zero downwards, so the negated offset is the content pixel at the view's left
 * or top edge.
 */
#include "app/panels/wave_form_form.h"

#include "app/panels/sample_editor_module.h"
#include "app/panels/wave_zoom.h"

#include "ui/controls/sample_boundary.h"
#include "ui/controls/sample_loops.h"
#include "ui/controls/sample_slice_transport.h"
#include "ui/controls/sample_time_scale.h"
#include "ui/controls/sample_view.h"
#include "ui/controls/slice_grid.h"
#include "ui/controls/wave_form_display.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/mouse_record.h"
#include "ui/window/window_events.h"

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/settings/preferences.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The content's rows: the time scale, the loop bar below it, the slice
// markers' strip, then the wave down to the content's bottom.
constexpr int32_t kLoopsTop = WaveFormForm::kTimeScaleHeight;
constexpr int32_t kLoopsHeight = WaveFormForm::kLoopsHeight;
constexpr int32_t kGridTop = kLoopsTop + kLoopsHeight;
constexpr int32_t kWaveTop = WaveFormForm::kWaveTop;
constexpr int32_t kHandleWidth = 11;

// The child controls hold the form as an untyped pointer and reach it through these two functions,
// so the pointer stored in a SampleViewBinding has to be a WaveFormForm.
BEngine* engineOf(void* form) { return static_cast<WaveFormForm*>(form)->engine(); }
int32_t addressOf(void* form) { return static_cast<WaveFormForm*>(form)->address(); }

// Takes a null control and skips a rectangle that is already set, so a layout pass that moves
// nothing makes no setRect calls.
void place(QV::QGL::Control* c, const QV::GP::Rect& r)
{
    if (c && !(c->rect() == r))
        c->setRect(r);
}

} // namespace

// Gives null when memory runs out instead of throwing.
QV::QGL::Form* WaveFormForm::create() { return new (std::nothrow) WaveFormForm; }

WaveFormForm::~WaveFormForm() = default;

// --- Owner --------------------------------------------------------------------------------------------

void WaveFormForm::setOwner(SampleEditorModule* owner)
{
    // Passes the owner on to the embedded forms and handles found so far. buildForm calls this
    // again at its end, because an owner set before the controls were looked up has reached none
    // of them.
    owner_ = owner;
    if (loops_)
        if (SampleLoops* form = loops_->loopsForm())
            form->setOwner(owner);
    for (SampleBoundary* handle : handles_)
        if (handle)
            handle->setOwner(owner);
    if (sliceTransport_)
        if (auto* transport = dynamic_cast<SampleSliceTransport*>(sliceTransport_->embeddedForm()))
            transport->owner = owner;
}

BEngine* WaveFormForm::engine() const { return owner_ ? owner_->engine() : nullptr; }

int32_t WaveFormForm::address() const { return owner_ ? owner_->instrumentAddress() : -1; }

BProgram* WaveFormForm::program() const { return owner_ ? owner_->program() : nullptr; }

BZone* WaveFormForm::currentZone() const { return owner_ ? owner_->currentZone() : nullptr; }

// --- Build --------------------------------------------------------------------------------------------

void WaveFormForm::buildForm()
{
    ScrollableForm::open();
    // The base form opens on each call, but the lookups and listener registrations below run once.
    // setSize and layout test the same flag before they touch the controls.
    if (built_)
        return;
    built_ = true;
    setVerticalThumbMode(3);
    setVerticalTrackMode(3);
    setHorizontalThumbMode(3);
    setHorizontalTrackMode(3);
    setVerticalThumbPicture(471);
    setHorizontalThumbPicture(473);
    setVerticalTrackPicture(470);
    setHorizontalTrackPicture(472);
    setArrowButtonPictures(2, 1052, 1053, 1054, 1055);
    setScrollbarButtonStyle(kArrowButtons);
    setVerticalScrollbarPolicy(kAlways);
    setHorizontalScrollbarPolicy(kAlways);
    setScrollbarTrackInsets(0, 0, 0, 0);
    // Each cast yields null when the control is absent or of another type, which is why the rest
    // of the code tests these pointers before using them.
    message_ = dynamic_cast<QV::QGL::LabelControl*>(findControl(kMessageLabel));
    display_ = dynamic_cast<WaveFormDisplay*>(findControl(kWaveDisplay));
    timeScale_ = dynamic_cast<SampleTimeScale*>(findControl(kTimeScale));
    sliceGrid_ = dynamic_cast<SliceGrid*>(findControl(kSliceGrid));
    band_ = dynamic_cast<RubberBandZoom*>(findControl(kRubberBand));
    loops_ = dynamic_cast<SampleLoopsControl*>(findControl(kLoops));
    handles_[0] = dynamic_cast<SampleBoundary*>(findControl(kStartHandle));
    handles_[1] = dynamic_cast<SampleBoundary*>(findControl(kEndHandle));
    sliceTransport_ = dynamic_cast<SampleSliceTransportSFC*>(findControl(kSliceTransport));
    const SampleViewBinding binding{this, &engineOf, &addressOf};
    if (display_)
        display_->binding = binding;
    if (timeScale_) {
        timeScale_->binding = binding;
        timeScale_->setFontId(kTimeScaleFont);
    }
    if (sliceGrid_)
        sliceGrid_->binding = binding;
    if (loops_)
        loops_->binding = binding;
    if (handles_[0])
        handles_[0]->which = SampleBoundary::kStart;
    if (handles_[1])
        handles_[1]->which = SampleBoundary::kEnd;
    if (band_)
        band_->setZoomMode(false);
    // The casts give the braced list a single element type, which the loop needs. Registering as
    // listener is what brings the controls' notices to onControlEvent.
    for (QV::QGL::Control* c :
         {static_cast<QV::QGL::Control*>(message_), static_cast<QV::QGL::Control*>(display_),
          static_cast<QV::QGL::Control*>(timeScale_), static_cast<QV::QGL::Control*>(sliceGrid_),
          static_cast<QV::QGL::Control*>(band_), static_cast<QV::QGL::Control*>(loops_),
          static_cast<QV::QGL::Control*>(handles_[0]), static_cast<QV::QGL::Control*>(handles_[1]),
          static_cast<QV::QGL::Control*>(sliceTransport_)})
        if (c)
            c->addListener(this);
    QV::QGL::showControl(sliceTransport_, false);
    showMessage(std::string());
    setOwner(owner_);
    placeOverlays();
}

void WaveFormForm::close()
{
    // With the path emptied, the first refresh after reopening sees a sample's path as new and
    // treats the view as changed.
    shownPath_ = BPath();
    ScrollableForm::close();
}

void WaveFormForm::setSize(int32_t width, int32_t height)
{
    ScrollableForm::setSize(width, height);
    if (built_)
        layoutView(false);
}

int32_t WaveFormForm::viewWidth() const { return std::max(clientRect().width(), 0); }

int32_t WaveFormForm::viewHeight() const { return std::max(clientRect().height(), 0); }

// --- What the form shows ----------------------------------------------------------------------------

void WaveFormForm::setBackgroundColour(uint32_t colour)
{
    // The colour given here becomes the display's wave colour, and the wave is repainted only when
    // it differs.
    if (display_ && display_->waveColour != colour) {
        display_->waveColour = colour;
        display_->invalidate();
    }
}

uint32_t WaveFormForm::backgroundColour() const noexcept
{
    return display_ ? display_->waveColour : WaveFormDisplay::kWaveColour;
}

void WaveFormForm::setMarkerTool(int32_t tool)
{
    // The clamped tool is the index into kModes below, so that table has to keep the order of the
    // tool constants from kNoTool to kLockTool. A larger value acts as kLockTool.
    markerTool_ = std::clamp(tool, kNoTool, kLockTool);
    if (sliceGrid_) {
        static constexpr int32_t kModes[] = {SliceGrid::kNormal, SliceGrid::kRemove, SliceGrid::kAdd,
                                             SliceGrid::kToggleEdited};
        sliceGrid_->setMode(kModes[markerTool_]);
    }
}

void WaveFormForm::redraw()
{
    invalidate();
    for (QV::QGL::Control* c : {static_cast<QV::QGL::Control*>(display_), static_cast<QV::QGL::Control*>(timeScale_),
                                static_cast<QV::QGL::Control*>(sliceGrid_)})
        if (c)
            c->invalidate();
    if (loops_)
        loops_->refresh();
}

void WaveFormForm::showMessage(const std::string& text)
{
    if (!message_)
        return;
    // An empty text is the request to hide the label.
    if (text.empty()) {
        message_->setTextString(std::string());
        QV::QGL::showControl(message_, false);
        return;
    }
    message_->setTextString(text);
    // The text's width plus 40 pixels, centred in the view.
    const int32_t textWidth = int32_t(text.size()) * 7;
    // A character counts as 7 pixels: a text of 20 gives 140, and a box 180 wide.
    const int32_t w = textWidth + 40;
    // The label lives in content coordinates, so the offset is taken off to centre it in the
    // visible part. With a view 600 wide, a box of 180 and an offset of -1000, left is 1000 + 210
    // = 1210.
    const QV::QGL::PanePoint offset = scrollOffset();
    const int32_t left = -offset.x + (viewWidth() - w) / 2;
    const int32_t h = std::max(message_->rect().height(), 16);
    const int32_t top = -offset.y + (viewHeight() - h) / 2;
    message_->setRect({left, top, left + w, top + h});
    QV::QGL::showControl(message_, true);
}

bool WaveFormForm::showsNotice() const
{
    // rfind with position 0 is a test for a prefix. The missing file text is excluded because it
    // describes a lasting state, while other messages are dismissed by a mouse button in
    // handleEvent.
    return message_ && message_->isVisible() && message_->text().rfind(kMissingFileText, 0) != 0;
}

void WaveFormForm::clearMessage()
{
    showMessage(std::string());
    invalidate();
}

void WaveFormForm::showPlayPosition(int32_t frame)
{
    const BZone* z = currentZone();
    // A negative frame means that nothing plays. Going from negative to a frame saves the
    // horizontal scroll, before centreOnFrame moves it, and going back restores it: the frames -1,
    // 0, 512, -1 save at 0 and restore at the final -1.
    if (gPreferences.playbackAutoScroll && z) {
        if (lastPlayFrame_ < 0 && frame >= 0) {
            savedScroll_ = scrollOffset().x;
            savedScrollValid_ = true;
        } else if (frame < 0 && lastPlayFrame_ >= 0 && savedScrollValid_) {
            scrollTo({savedScroll_, scrollOffset().y});
            savedScrollValid_ = false;
        }
        if (frame >= 0)
            centreOnFrame(frame);
    }
    // Updated after the tests above, which need the previous frame to notice a start or a stop,
    // and also while auto scroll is off.
    lastPlayFrame_ = frame;
    if (display_ && display_->playPosition() != frame)
        display_->setPlayPosition(frame);
}

// --- Refresh ------------------------------------------------------------------------------------------

void WaveFormForm::refreshFromZone()
{
    const int32_t zoneIndex = owner_ ? owner_->currentZoneIndex() : -1;
    BZone* z = currentZone();
    if (!z) {
        // Without a zone the remembered values are reset, so the next zone counts as changed even
        // if it is the one shown before.
        shownZone_ = -1;
        shownPath_ = BPath();
        shownFrames_ = -1;
        QV::QGL::showControl(loops_, false);
        QV::QGL::showControl(handles_[0], false);
        QV::QGL::showControl(handles_[1], false);
        // Only the missing file text belongs to the zone that went away; another message stays up.
        if (message_ && message_->text().rfind(kMissingFileText, 0) == 0)
            showMessage(std::string());
        if (display_)
            display_->invalidate();
        return;
    }
    const int32_t frames = z->sample ? std::max(z->sample->playback.frameCount, 0) : 0;
    // The zone's flag, its index and the frame count each mark a change, and the path is compared
    // below. Two files of 44100 frames loaded in turn into the same zone are still told apart by
    // path.
    bool changed = z->editorState.sampleChanged || zoneIndex != shownZone_ || frames != shownFrames_;
    // The flag is consumed here, after it was read, so the next refresh does not count the same
    // change again.
    z->editorState.sampleChanged = false;
    const BPath path = z->sample ? z->sample->path : BPath();
    if (!(path == shownPath_)) {
        shownPath_ = path;
        changed = true;
    }
    shownZone_ = zoneIndex;
    shownFrames_ = frames;
    if (changed) {
        // A preview still running belongs to the sample shown before, so it is stopped. A non-null
        // engine implies a non-null owner, since engine() gets it from there.
        if (BEngine* e = engine(); e && !e->isPreviewFree())
            owner_->startPrelisten(SampleEditorModule::kStopRequest, -1);
        hoveredSlice_ = -1;
        if (message_ && message_->isVisible())
            showMessage(std::string());
        if (display_)
            display_->invalidate();
    }
    // Refitting only for a zone not yet fitted, or for a view width other than that of the last
    // fit, lets ordinary refreshes keep the user's zoom. A failed fit records nothing, so the next
    // refresh tries again.
    if (!z->editorState.zoomFitted || viewWidth() != fitWidth_)
        fitZoom(false);
    layoutView(changed);
    if (loops_)
        loops_->refresh();
    const BProgram* p = program();
    // False only while the program shows the loop seam; having no program counts as normal.
    const bool normal = !(p && p->editor.loopSeamView);
    const bool rubberBand = owner_ && owner_->switchOn(SampleEditorModule::kRubberBandSwitch);
    const int32_t tab = z->editorState.curEditorTab;
    // Read by onControlEvent, where a double click on the wave opens the mapping editor only if
    // this is set.
    mappingSwitchAllowed_ =
        !(tab == SampleEditorModule::kSyncSlicePage && owner_ && owner_->switchOn(SampleEditorModule::kAutoPrelistenSwitch));
    for (SampleBoundary* handle : handles_)
        if (handle) {
            QV::QGL::showControl(handle, normal);
            // The comparison relies on the order of the page constants: the handles can be dragged
            // on the pages up to kSyncSlicePage, and not while the rubber band is switched on.
            handle->setEnabled(normal && !rubberBand && tab <= SampleEditorModule::kSyncSlicePage);
        }
    // The band lies over the bar, the handles and the wave; the form hands
    // the mouse to the topmost control alone, so outside zoom mode the band
    // stays off and an Alt press turns it on for one band (handleEvent).
    bandAllowed_ = normal;
    if (band_) {
        // An open band keeps the control enabled, so a refresh in the middle of an Alt drag does
        // not cut the drag off.
        band_->setEnabled((normal && rubberBand) || band_->bandOpen());
        band_->setZoomMode(normal && rubberBand);
    }
    if (timeScale_) {
        timeScale_->setEnabled(normal);
        // Bars and beats need both a grid mode on the zone and the normal view; otherwise the
        // scale shows time.
        timeScale_->mode = z->gridMode != BZone::kGridModeNone && normal ? SampleTimeScale::kBarsBeatsMode
                                                                         : SampleTimeScale::kTimeMode;
    }
    if (sliceGrid_) {
        QV::QGL::showControl(sliceGrid_, normal);
        sliceGrid_->showSelection = tab == SampleEditorModule::kSyncSlicePage;
    }
    if (loops_) {
        const bool shown = normal && tab != SampleEditorModule::kZoneEnvelopePage &&
                           tab != SampleEditorModule::kSampleEditPage;
        QV::QGL::showControl(loops_, shown);
        // The loop bar is visible on more pages than it can be edited on: only the loop page
        // enables it.
        const bool readOnly = tab != SampleEditorModule::kSampleLoopPage;
        loops_->setEnabled(!readOnly && !rubberBand);
    }
    showMissingFile(*z);
    redraw();
}

void WaveFormForm::showMissingFile(const BZone& zone)
{
    // A sample whose file was skipped as missing when its instrument loaded
    // has no audio: its flat line alone would read as a silent sample.
    const BSamplePoolItem* s = zone.sample;
    // Both conditions are needed: a sample whose file is unavailable but whose audio is in memory
    // has a wave to show and gets no message.
    const bool missing = s && s->fileUnavailable && !s->audioInMemory();
    const std::string shown = message_ ? message_->text() : std::string();
    const bool showing = shown.rfind(kMissingFileText, 0) == 0;
    if (missing) {
        // Only the last element of the path, the file's name, is shown.
        const int32_t count = s->path.elementCount();
        const std::string text = kMissingFileText + (count > 0 ? s->path.element(count - 1) : std::string());
        // Skips the label when the same text is already up. refreshFromZone hides the message on a
        // change, and this later step puts it back if the sample is still missing.
        if (shown != text || !message_->isVisible())
            showMessage(text);
    } else if (showing) {
        showMessage(std::string());
    }
}

// --- Zoom ----------------------------------------------------------------------------------------------

bool WaveFormForm::fitZoom(bool keep)
{
    // Changes only the stored scale and not the content size, so the callers run layoutView
    // afterwards.
    BZone* z = currentZone();
    const int32_t width = viewWidth();
    if (!z || !z->sample)
        return false;
    BZoneEditorState& state = z->editorState;
    const WaveZoom::Fit fit =
        WaveZoom::fit(z->sample->playback.frameCount, width, state.zoomScaleX, state.zoomReference, keep);
    if (!fit.fitted)
        return false;
    state.zoomScaleX = fit.framesPerPixel;
    // This maximum is the upper limit for later zooms: zoomOutHorizontally passes it on, and
    // zoomToBand and zoomOnto clamp to it.
    state.zoomReference = fit.maximum;
    state.zoomFitted = true;
    fitWidth_ = width;
    if (timeScale_)
        timeScale_->invalidate();
    return true;
}

bool WaveFormForm::zoomOutHorizontally()
{
    BZone* z = currentZone();
    const BProgram* p = program();
    if (!z || (p && p->editor.loopSeamView))
        return false;
    // Read before the scale changes, while the scroll offset and the content size still belong to
    // the old zoom.
    const float fraction = WaveZoom::relativeScroll(scrollOffset().x, contentSize().x, viewWidth());
    int32_t& spp = z->editorState.zoomScaleX;
    if (!WaveZoom::zoomOut(spp, z->editorState.zoomReference, pendingFactor_))
        return false;
    // The pending factor has been used up by this step; left in place it would count again in the
    // next one.
    pendingFactor_ = 0.0f;
    // Stored for layoutView, which scrolls back to this fraction once the content has its new
    // width.
    z->editorState.scrollFractionX = fraction;
    layoutView(true);
    return true;
}

bool WaveFormForm::zoomInHorizontally()
{
    BZone* z = currentZone();
    const BProgram* p = program();
    if (!z || (p && p->editor.loopSeamView))
        return false;
    // Has to come before zoomIn for the same reason as in zoomOutHorizontally.
    const float fraction = WaveZoom::relativeScroll(scrollOffset().x, contentSize().x, viewWidth());
    if (!WaveZoom::zoomIn(z->editorState.zoomScaleX, pendingFactor_))
        return false;
    pendingFactor_ = 0.0f;
    z->editorState.scrollFractionX = fraction;
    layoutView(true);
    return true;
}

bool WaveFormForm::zoomOutVertically()
{
    BZone* z = currentZone();
    const BProgram* p = program();
    if (!z || (p && p->editor.loopSeamView))
        return false;
    if (!WaveZoom::verticalOut(z->editorState.zoomScaleY, pendingFactor_))
        return false;
    pendingFactor_ = 0.0f;
    // Vertical zoom does not keep the current scroll: the fraction is set to 0.5 each time, in
    // both directions.
    z->editorState.scrollFractionY = 0.5f;
    layoutView(true);
    return true;
}

bool WaveFormForm::zoomInVertically()
{
    BZone* z = currentZone();
    const BProgram* p = program();
    if (!z || (p && p->editor.loopSeamView))
        return false;
    if (!WaveZoom::verticalIn(z->editorState.zoomScaleY, pendingFactor_))
        return false;
    pendingFactor_ = 0.0f;
    z->editorState.scrollFractionY = 0.5f;
    layoutView(true);
    return true;
}

void WaveFormForm::zoomToBand()
{
    BZone* z = currentZone();
    if (!z || !band_)
        return;
    const QV::GP::Rect b = band_->band();
    const int32_t width = viewWidth();
    // More than 4 pixels in either direction makes a band to zoom into; anything smaller counts as
    // a click and steps back to the previous zoom.
    if (b.width() > 4 || b.height() > 4) {
        // The state before: the zoom as the rectangle's width, the scroll
        // position in its left and top.
        const QV::QGL::PanePoint offset = scrollOffset();
        // With an offset of -300 and 64 frames per pixel, left is -300 and right -236; stepping
        // back recovers 64 as right minus left.
        band_->pushZoom({offset.x, offset.y, offset.x + z->editorState.zoomScaleX, offset.y + 1});
        // The band control starts at content pixel 0, so its pixels convert directly to frames. At
        // 64 frames per pixel a band from 100 to 300 begins at frame 6400 and spans 12800 frames.
        // The products are formed in 64 bits and capped before they are narrowed.
        const int64_t first = int64_t(b.left) * z->editorState.zoomScaleX;
        const int64_t frames = int64_t(std::max(b.width(), 1)) * z->editorState.zoomScaleX;
        zoomOnto(int32_t(std::min<int64_t>(first, INT32_MAX)), int32_t(std::min<int64_t>(frames, INT32_MAX)));
        (void)width;
        return;
    }
    QV::GP::Rect saved;
    // Zero means a saved zoom was returned; for any other result the whole sample is fitted again.
    if (band_->popZoom(saved) == 0) {
        z->editorState.zoomScaleX = std::clamp(saved.right - saved.left, 1, std::max(z->editorState.zoomReference, 1));
        layoutView(true);
        // The scroll comes after layoutView, because the saved offset belongs to the content width
        // of the restored zoom.
        scrollTo({saved.left, scrollOffset().y});
    } else {
        fitZoom(false);
        layoutView(true);
    }
}

void WaveFormForm::zoomOnto(int32_t first, int32_t frames)
{
    BZone* z = currentZone();
    const int32_t width = viewWidth();
    if (!z || width <= 0)
        return;
    // 12800 frames in a view of 800 pixels give 16 frames per pixel. The width was tested above,
    // so the division is defined, and the inner max keeps the upper bound from falling below 1, as
    // std::clamp requires.
    z->editorState.zoomScaleX = std::clamp(frames / width, 1, std::max(z->editorState.zoomReference, 1));
    layoutView(true);
    scrollTo({-pixelOfFrame(first, z->editorState.zoomScaleX), scrollOffset().y});
    storeScrollPosition();
}

void WaveFormForm::centreOnFrame(int64_t frame)
{
    const BZone* z = currentZone();
    if (!z)
        return;
    const int32_t x = WaveZoom::centredScroll(frame, z->editorState.zoomScaleX, viewWidth());
    scrollTo({x, scrollOffset().y});
    // Storing the new position makes a later change of content size return here and not to an
    // older place.
    storeScrollPosition();
}

void WaveFormForm::scrollXIntoView(int32_t x)
{
    const QV::QGL::PanePoint offset = scrollOffset();
    // Here x is a content pixel, and the view moves just far enough to include it. With an offset
    // of -200 and a width of 600 the view covers 200 to 799; x = 850 gives the offset -251, which
    // makes 850 the last visible pixel.
    const int32_t left = -offset.x;
    const int32_t right = left + viewWidth();
    if (x < left)
        scrollTo({-x, offset.y});
    else if (x >= right)
        scrollTo({offset.x - (x - right + 1), offset.y});
    else
        return;
    storeScrollPosition();
    invalidate();
}

void WaveFormForm::dragStep(int32_t x)
{
    // A negative anchor means that no middle button drag is running.
    if (dragAnchor_ < 0)
        return;
    scrollBy(x - dragAnchor_, 0);
    // The anchor follows the pointer, so each move scrolls only by the distance since the last
    // one.
    dragAnchor_ = x;
    storeScrollPosition();
}

// --- Layout -------------------------------------------------------------------------------------------

void WaveFormForm::layoutView(bool changed)
{
    (void)changed;
    const BZone* z = currentZone();
    const BProgram* p = program();
    const int32_t w = viewWidth(), h = viewHeight();
    // Without a sample, or in the loop seam view, the content is as wide as the view and there is
    // nothing to scroll sideways.
    int32_t contentWidth = w, contentHeight = h;
    if (z && z->sample && !(p && p->editor.loopSeamView)) {
        const int32_t spp = std::max(z->editorState.zoomScaleX, 1);
        // Rounds up so that a last, partly filled pixel is kept: 1001 frames at 100 per pixel give
        // 11. The 64-bit sum cannot overflow near the largest frame count.
        contentWidth = std::max(int32_t((int64_t(std::max(z->sample->playback.frameCount, 0)) + spp - 1) / spp), 1);
    }
    if (z)
        contentHeight = std::max(int32_t(float(h) * std::max(z->editorState.zoomScaleY, 1.0f)), h);
    const QV::QGL::PanePoint size = contentSize();
    // Only a new size restores the stored fractions, and it does so after setContentSize, since
    // the offset is worked out from the new size. The controls are placed last because the fixed
    // rows depend on the final offset.
    if (size.x != contentWidth || size.y != contentHeight) {
        setContentSize(contentWidth, contentHeight);
        restoreScrollPosition();
    }
    placeOverlays();
    placeHandles();
    redraw();
}

void WaveFormForm::placeOverlays()
{
    const QV::QGL::PanePoint size = contentSize();
    const QV::QGL::PanePoint offset = scrollOffset();
    const int32_t contentWidth = std::max(size.x, viewWidth());
    const int32_t contentHeight = std::max(size.y, viewHeight());
    // The rows at the top of the view stay there whatever the vertical
    // scroll; the wave takes the content below them.
    const int32_t top = -offset.y;
    // Scrolled down by 120 pixels, the offset is -120 and top is 120, so the row appears unmoved
    // in the view.
    place(timeScale_, {0, top, contentWidth, top + kTimeScaleHeight});
    if (timeScale_)
        timeScale_->visibleWidth = viewWidth();
    place(loops_, {0, top + kLoopsTop, contentWidth, top + kLoopsTop + kLoopsHeight});
    // The slice grid's flags fill the markers' strip; its marker lines and
    // the selected slices' regions run on down over the wave, short of the
    // bottom rows where the start and end handles are dragged.
    place(sliceGrid_, {0, top + kGridTop, contentWidth, top + std::max(viewHeight(), kWaveTop)});
    if (display_) {
        // Unlike the rows above, the wave has a fixed place in the content and moves with the
        // vertical scroll.
        place(display_, {0, kWaveTop, contentWidth, std::max(contentHeight, kWaveTop + 1)});
        display_->setDataWidth(viewWidth());
        display_->waveAreaHeight = std::max(display_->height(), 1);
        display_->waveAreaOffset = 0;
    }
    place(band_, {0, top + kTimeScaleHeight, contentWidth, std::max(contentHeight, top + kTimeScaleHeight + 1)});
    if (owner_)
        owner_->layoutEditor();
}

void WaveFormForm::placeHandles()
{
    const BZone* z = currentZone();
    if (!z || !z->sample)
        return;
    const int32_t spp = std::max(z->editorState.zoomScaleX, 1);
    const int32_t frames = std::max(z->sample->playback.frameCount, 0);
    const int32_t top = kWaveTop, bottom = std::max(std::max(contentSize().y, viewHeight()), top + 1);
    const int32_t startX = pixelOfFrame(z->sampleStartWork, spp);
    // sampleEndWork counts from the sample's end: with 1000 frames, 0 stands for frame 999 and
    // -200 for frame 799.
    const int32_t endX = pixelOfFrame(int64_t(frames) + z->sampleEndWork - 1, spp);
    // A handle being dragged is left where its drag has put it; placing it from the zone's values
    // would pull it away from the pointer.
    if (handles_[0] && !handles_[0]->isDragging())
        place(handles_[0], {startX, top, startX + kHandleWidth, bottom});
    if (handles_[1] && !handles_[1]->isDragging()) {
        // The end handle's right edge marks the end, whereas the start handle's left edge marks
        // the start. Near the left border it is held at 0: an endX of 5 gives a handle from 0 to
        // 11.
        const int32_t left = std::max(endX - kHandleWidth, 0);
        place(handles_[1], {left, top, left + kHandleWidth, bottom});
    }
    followHandleDrag();
}

void WaveFormForm::followHandleDrag()
{
    for (SampleBoundary* handle : handles_)
        if (handle && handle->isDragging())
            scrollXIntoView(handle->rect().left);
}

void WaveFormForm::storeScrollPosition()
{
    BZone* z = currentZone();
    if (!z)
        return;
    const QV::QGL::PanePoint offset = scrollOffset();
    const QV::QGL::PanePoint size = contentSize();
    // Fractions survive a change of zoom or view size where pixel offsets would not;
    // restoreScrollPosition turns them back into offsets.
    z->editorState.scrollFractionX = WaveZoom::relativeScroll(offset.x, size.x, viewWidth());
    z->editorState.scrollFractionY = WaveZoom::relativeScroll(offset.y, size.y, viewHeight());
    // The first visible pixel times the scale: an offset of -50 at 100 frames per pixel gives
    // frame 5000.
    z->editorState.firstVisibleFrame = int32_t(std::min<int64_t>(int64_t(-offset.x) * std::max(z->editorState.zoomScaleX, 1), INT32_MAX));
    // The content row at the middle of the view: an offset of -120 and a height of 400 give 320.
    z->editorState.verticalCentreOffset = -offset.y + viewHeight() / 2;
}

void WaveFormForm::restoreScrollPosition()
{
    const BZone* z = currentZone();
    if (!z)
        return;
    const QV::QGL::PanePoint size = contentSize();
    scrollTo({WaveZoom::scrollAt(z->editorState.scrollFractionX, size.x, viewWidth()),
              WaveZoom::scrollAt(z->editorState.scrollFractionY, size.y, viewHeight())});
}

void WaveFormForm::layout()
{
    ScrollableForm::layout();
    if (!built_)
        return;
    // The position is read after the base layout, so it is the one now in force, and the fixed
    // rows are then moved to match it.
    storeScrollPosition();
    placeOverlays();
}

// --- Events ---------------------------------------------------------------------------------------------

void WaveFormForm::tempoDrag(int32_t pixels, bool final)
{
    if (owner_)
        owner_->dragTempo(pixels, final);
}

bool WaveFormForm::handleEvent(int32_t code, intptr_t data)
{
    switch (code) {
    case QV::UIA::kMouseButtonEvent: {
        if (!data)
            break;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // While a notice is up, a mouse button event only dismisses it and goes no further.
        if (showsNotice()) {
            showMessage(std::string());
            if (display_)
                display_->invalidate();
            return true;
        }
        if (mouse.button == QV::UIA::MouseButton::Left && mouse.action == QV::UIA::kMouseRelease &&
            isDragTracking())
            endDragTracking();
        if (band_ && mouse.button == QV::UIA::MouseButton::Left) {
            const QV::QGL::PanePoint offset = scrollOffset();
            // Converts to content coordinates, in which the band's rectangle is given: 40 in the
            // view with an offset of -200 is 240.
            const int32_t x = mouse.x - offset.x, y = mouse.y - offset.y;
            const QV::GP::Rect r = band_->rect();
            // The band is enabled before the press reaches the base form below, so this same press
            // can already open a band.
            if (mouse.action == QV::UIA::kMousePress && bandAllowed_ && !band_->isEnabled() &&
                (mouse.modifiers & QV::UIA::KeyCode::ModAlt) != 0 && x >= r.left && x < r.right && y >= r.top &&
                y < r.bottom)
                band_->setEnabled(true);
            if (mouse.action == QV::UIA::kMouseRelease && band_->isEnabled() && !band_->zoomMode()) {
                // The band takes the release; outside zoom mode it goes off
                // again once its band is closed.
                const bool handled = ScrollableForm::handleEvent(code, data);
                // Returning from here keeps the release from being dispatched twice. The state is
                // tested again because handling the release may have changed it.
                if (band_->isEnabled() && !band_->zoomMode() && !band_->bandOpen())
                    band_->setEnabled(false);
                return handled;
            }
        }
        if (mouse.button == QV::UIA::MouseButton::Middle) {
            if (mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseDoubleClick) {
                // The middle button pans the view: the press sets the anchor, moves go to
                // dragStep, and the release clears the anchor.
                beginDragTracking();
                dragAnchor_ = mouse.x;
                return true;
            }
            if (mouse.action == QV::UIA::kMouseRelease) {
                if (isDragTracking())
                    endDragTracking();
                dragAnchor_ = -1;
                return true;
            }
        }
        break;
    }
    case QV::UIA::kMouseMoveEvent:
        if (data && dragAnchor_ >= 0) {
            dragStep(reinterpret_cast<const QV::UIA::MouseEventData*>(data)->x);
            return true;
        }
        break;
    case QV::UIA::kMouseLeaveEvent:
        // The time scale is told directly that the pointer has left; the base form still gets the
        // event afterwards.
        if (timeScale_)
            timeScale_->handleEvent(code, data);
        break;
    case QV::QGL::kValueChangedEvent:
        if (isDragTracking())
            endDragTracking();
        return true;
    default:
        break;
    }
    if (ScrollableForm::handleEvent(code, data))
        return true;
    // Only a press or move that the base form and its controls left unhandled is offered to the
    // wave, and only with a record to read.
    return (code == QV::UIA::kMouseButtonEvent || code == QV::UIA::kMouseMoveEvent) && data && passToWave(code, data);
}

bool WaveFormForm::passToWave(int32_t code, intptr_t data)
{
    // The slice grid lies over the wave to draw its markers and regions
    // there; a button or a move it leaves goes on to the wave beneath it
    // (which shows its own pointer).
    const auto& at = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
    const QV::GP::Rect view = clientRect();
    // A control that has captured the mouse keeps it, and a position outside the client area is
    // not the wave's.
    if (!display_ || !sliceGrid_ || !display_->isVisible() || !display_->isEnabled() || capturingControl() ||
        at.x < view.left || at.x >= view.right || at.y < view.top || at.y >= view.bottom)
        return false;
    int32_t originX = 0;
    int32_t originY = 0;
    controlOrigin(originX, originY);
    QV::QGL::DETAIL::LocalMouseRecord local(code, data, originX, originY);
    const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(local.data());
    const auto inside = [&mouse](const QV::GP::Rect& r) {
        return mouse.x >= r.left && mouse.x < r.right && mouse.y >= r.top && mouse.y < r.bottom;
    };
    // Forwards only where the grid covers the wave.
    if (!sliceGrid_->isVisible() || !inside(sliceGrid_->rect()) || !inside(display_->rect()))
        return false;
    return display_->handleEvent(code, local.data());
}

bool WaveFormForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // From here on the owner is known to be set, so the cases use it without a test.
    if (code != QV::QGL::kValueChangedEvent || !owner_)
        return false;
    // The type of the record depends on the control that sent it: the loop bar's case reads the
    // same data as a LoopBarNotice.
    const auto* notice = data ? reinterpret_cast<const WaveNotice*>(data) : nullptr;
    switch (controlId) {
    case kRubberBand:
        zoomToBand();
        return true;
    case kStartHandle:
    case kEndHandle:
        owner_->refresh();
        return true;
    case kTimeScale:
        if (notice) {
            if (notice->kind == SampleTimeScale::kPressNotice) {
                tempoAnchor_ = notice->x;
            } else if (tempoAnchor_ >= 0) {
                // Each notice sends the distance since the last one: a press at 100, a move to 110
                // and a release at 115 send 10, then 5 as the final step. The release resets the
                // anchor to -1, so notices without a press are ignored.
                tempoDrag(notice->x - tempoAnchor_, notice->kind == SampleTimeScale::kReleaseNotice);
                tempoAnchor_ = notice->kind == SampleTimeScale::kReleaseNotice ? -1 : notice->x;
            }
        }
        return true;
    case kLoops: {
        const auto* bar = data ? reinterpret_cast<const LoopBarNotice*>(data) : nullptr;
        const int32_t action = bar ? bar->action : 0;
        // Only the actions 1 to 6 refresh the owner, but autoPrelisten hears of each one, with 0
        // standing for a notice without data.
        if (action >= 1 && action <= 6)
            owner_->refresh();
        owner_->autoPrelisten(action);
        return true;
    }
    case kSliceGrid: {
        const int32_t kind = notice ? notice->kind : 0;
        // A range test, so it depends on the order of the notice constants. These kinds only
        // repaint and do not reach autoPrelisten, while a region notice does.
        if (kind >= SliceGrid::kMovedNotice && kind <= SliceGrid::kAddedOrRemovedNotice) {
            invalidate();
            return true;
        }
        if (kind == SliceGrid::kRegionNotice) {
            hoveredSlice_ = notice->value;
            // The region lies over the wave: its press selects the editor as
            // a press on the wave does.
            if (!owner_->isSelected())
                owner_->setSelected(true);
        }
        owner_->autoPrelisten(kind);
        return true;
    }
    case kWaveDisplay: {
        const int32_t kind = notice ? notice->kind : 0;
        if (kind == WaveFormDisplay::kPressNotice && !owner_->isSelected())
            owner_->setSelected(true);
        else if (kind == WaveFormDisplay::kDoubleClickNotice && mappingSwitchAllowed_)
            owner_->showMappingEditor();
        return true;
    }
    default:
        break;
    }
    return false;
}

// --- WaveFormSubFormCtrl ------------------------------------------------------------------------------

QV::QGL::Control* WaveFormSubFormCtrl::create()
{
    auto* control = new (std::nothrow) WaveFormSubFormCtrl;
    if (control) {
        // The class name and id tell the control which form to embed.
        control->setFormClassName(WaveFormForm::className());
        control->setFormId(WaveFormForm::kFormId);
    }
    return control;
}

void WaveFormSubFormCtrl::setRect(const QV::GP::Rect& rect)
{
    SubFormControl::setRect(rect);
    // The embedded form follows the control's size, which leads to a new layout once that form is
    // built.
    if (QV::QGL::Form* form = embeddedForm())
        form->setSize(rect.width(), rect.height());
}
