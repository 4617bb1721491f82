/*
 * Lays out a tab's stacked panes (tree, separators, list, navigator, preview) and describes the
 * selected file to the info bar and the preview. buildForm looks the controls up once and records
 * the top and the bottom reserve, which the pane area is later computed from. A resize computes
 * that area and then arranges the panes inside it. A separator drag or a navigator toggle only
 * changes a position or a preference and calls arrangePanes again, so the minimum heights are
 * enforced in one place. Controls missing from the form stay null, and the layout code works
 * around them.
 */
#include "ui/browser/browser_files_frame.h"

#include "ui/browser/browser_preview.h"
#include "ui/browser/browser_file_kinds.h"

#include "app/form_manager.h"
#include "app/main_panels.h"

#include "database/patch_inspection.h"
#include "engine/files/file_type_detection.h"
#include "engine/model/engine.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/sample_file_header.h"
#include "engine/settings/preferences.h"

#include "ui/controls/draggable_separator.h"
#include "ui/toolkit/switch_control.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

// Takes the height before the top changes, so the control moves without being resized.
void setTop(QV::QGL::Control& control, int32_t top)
{
    QV::GP::Rect r = control.rect();
    const int32_t height = r.height();
    r.top = top;
    r.bottom = top + height;
    control.setRect(r);
}

// Keeps the left edge and moves the right one. Null is accepted, so callers can pass optional
// controls unchecked.
void setWidth(QV::QGL::Control* control, int32_t width)
{
    if (!control)
        return;
    QV::GP::Rect r = control->rect();
    r.right = r.left + width;
    control->setRect(r);
}

void setRect(QV::QGL::Control* control, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (control)
        control->setRect({left, top, right, bottom});
}

} // namespace

void clampSeparatorTop(QV::QGL::Control& control, int32_t low, int32_t high)
{
    // With low 100 and high 80, a top of 50 is raised to 100 and then cut to 80.
    const int32_t top = std::min(std::max(control.rect().top, low), high);
    if (top != control.rect().top)
        setTop(control, top);
}

// --- BrowserViewFilesAndDB ----------------------------------------------------------------

QV::QGL::Control* BrowserViewFilesAndDB::upperSeparator() const { return upper_; }
QV::QGL::Control* BrowserViewFilesAndDB::lowerSeparator() const { return lower_; }

bool BrowserViewFilesAndDB::isNavigatorVisible() const { return navigatorHost_ && navigatorHost_->isVisible(); }

void BrowserViewFilesAndDB::buildForm()
{
    // A second pass would add this object as a listener again and overwrite the recorded pane top
    // with an arranged one.
    if (isOpen())
        return;
    BrowserView::buildForm();
    QV::QGL::Control* found = Form::findControl(kNavigatorHost);
    // A control with this id but another type name is not taken: navigatorHost_ stays null and
    // isNavigatorVisible answers false.
    if (found && found->typeName() == kNavigatorClass) {
        navigatorHost_ = dynamic_cast<QV::QGL::SubFormControl*>(found);
        if (navigatorHost_)
            navigatorHost_->addListener(this);
    }
    if (ZantrelFormManager* manager = formManager())
        if (InfoBarPanel* info = manager->infoBar())
            info->showFileDescription(QV::DB::PatchInfo{});
    // The control is stored whatever its type, so it still takes part in the layout; only a real
    // DraggableSeparator gets the listener and the picture.
    for (auto [id, field] : {std::pair{kUpperSeparator, &upper_}, std::pair{kLowerSeparator, &lower_}}) {
        *field = Form::findControl(id);
        if (auto* separator = dynamic_cast<DraggableSeparator*>(*field)) {
            separator->addListener(this);
            separator->setPicture(kSeparatorPicture);
        }
    }
    listFrame_ = Form::findControl(kListFrame);
    topFrame_ = Form::findControl(kTopFrame);
    QV::QGL::Control* preview = Form::findControl(kPreviewHost);
    previewHost_ = dynamic_cast<BrowserPreviewSubFormControl*>(preview);
    if (previewHost_)
        previewHost_->addListener(this);
    // Read here, while the top frame is still where the form put it; arranging later places that
    // frame by this value.
    paneTop_ = topFrame_ ? topFrame_->rect().top : 0;
    // A preview 90 high reserves 96. The panes then end at height - 96, the preview starts one
    // pixel lower, and 5 pixels stay free beneath it.
    previewReserve_ = 6 + (preview ? preview->height() : 0);
    if (previewHost_ && engine())
        if (BrowserPreviewSubForm* pane = previewHost_->preview())
            pane->showGain(engine()->previewGain);
    subscribeUpdates(4);
}

bool BrowserViewFilesAndDB::handleEvent(int32_t code, intptr_t data)
{
    // The decrement comes last in the condition, so ticks count only while the view and the
    // navigator are both visible; a hidden navigator keeps its remaining count.
    if (code == QV::QGL::kTimerTickEvent && isShown() && isNavigatorVisible() && --navigatorCountdown_ <= 0) {
        navigatorCountdown_ = kNavigatorTicks;
        if (auto* navigator = dynamic_cast<Module*>(navigatorHost_->embeddedForm()))
            navigator->refresh();
    }
    return BrowserView::handleEvent(code, data);
}

void BrowserViewFilesAndDB::setSize(int32_t newWidth, int32_t newHeight)
{
    // Sizes that arrive before the manager has opened are dropped whole, base class included.
    const ZantrelFormManager* manager = formManager();
    if (!manager || !manager->isOpened())
        return;
    // The base class goes first because the pane area is computed from the view's new width and
    // height, and the arrangement in turn reads that area.
    BrowserView::setSize(newWidth, newHeight);
    computePaneArea();
    arrangePanes();
}

bool BrowserViewFilesAndDB::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // Declined here without asking the base class.
    if (code == QV::QGL::kEditStartEvent || code == BrowserView::kFocusMovedEvent)
        return false;
    if (controlId == kUpperSeparator || controlId == kLowerSeparator) {
        const auto* separator = dynamic_cast<const DraggableSeparator*>(Form::findControl(controlId));
        const int32_t offset = separator ? separator->dragDeltaY() : 0;
        if (offset != 0) {
            if (controlId == kUpperSeparator)
                onUpperSeparatorMoved(offset);
            else
                onLowerSeparatorMoved(offset);
        }
        // Separator events end here even when nothing moved, so the base class does not see them.
        return true;
    }
    return BrowserView::onControlEvent(controlId, code, data);
}

// --- The selected file's information -------------------------------------------------------

void BrowserViewFilesAndDB::showFileInformation(const BPath* shown, int32_t kind, bool autoPreview)
{
    BrowserPreviewSubForm* pane = previewHost() ? previewHost()->preview() : nullptr;
    // Cleared before the kind is known, so every path that is not a sample leaves the preview
    // without a file.
    if (pane)
        pane->setPendingFile(nullptr);
    InfoBarPanel* info = formManager() ? formManager()->infoBar() : nullptr;
    if (!shown) {
        QV::DB::PatchInfo none;
        none.infoKind = 0;
        if (info)
            info->showFileDescription(none);
        return;
    }
    const BPath& path = *shown;
    QV::DB::PatchInfo record;
    const int32_t n = path.elementCount();
    record.title = n > 0 ? path.element(n - 1) : std::string();
    // A disk file whose kind lies outside 2 to 8 still counts as a sample when its type is
    // detected as one.
    if ((kind >= 2 && kind <= 8) || (!path.hasImplementation() && isSampleFile(path))) {
        if (pane) {
            pane->setPendingFile(shown);
            if (gPreferences.browserAutoPreviewEnabled && autoPreview)
                pane->setRequest(BrowserPreviewSubForm::kStartRequest);
        }
        std::error_code ec;
        // The error_code overload reports a missing or unreadable file through ec instead of
        // throwing. Paths with an implementation are not looked up on disk at all.
        const uint64_t size = path.hasImplementation()
            ? 0
            : std::filesystem::file_size(path.toText(false, BPath::kNativeStyle), ec);
        if (!path.hasImplementation() && !ec) {
            record.infoKind = 2;
            record.totalSampleSize = double(size);
            // The header alone: channels, frames, rate and depth.
            PlaybackState header(0, 0);
            // If the header cannot be read, the record still carries the title and the file size.
            if (readSampleFileHeader(header, path, nullptr) == SampleFileHeader::kOk) {
                record.channels = uint32_t(header.channelCount);
                record.frames = uint32_t(header.frameCount);
                // A recording cut short holds fewer frames than its header
                // claims: the sample plays those it holds, and so its
                // length reads.
                const int32_t fileKind = sampleFileKind(path);
                // 16-bit stereo gives 2 * 2 = 4 bytes a frame. A negative channel count is taken
                // as 0, which skips the division below.
                const uint64_t frameBytes =
                    uint64_t(sampleFormatBits(header.formatCode) / 8) * uint64_t(std::max(header.channelCount, 0));
                if ((fileKind == SampleFileHeader::kWav || fileKind == SampleFileHeader::kAiff) && frameBytes > 0) {
                    const uint64_t start = uint64_t(std::max(header.audioDataOffset, 0));
                    // With 4-byte frames, a 1044-byte file whose audio starts at 44 holds 250
                    // frames, so a header claiming 400 is cut to 250. A start beyond the end gives
                    // 0 instead of wrapping round.
                    const uint64_t held = size > start ? (size - start) / frameBytes : 0;
                    record.frames = uint32_t(std::min<uint64_t>(record.frames, held));
                }
                record.sampleRate = uint32_t(header.sampleRate);
                record.bits = uint32_t(sampleFormatBits(header.formatCode));
            }
        } else {
            // Reached for paths with an implementation and for files whose size could not be read.
            record.infoKind = kind == browserkinds::kForeignItem ? 4 : 1;
        }
    } else if (kind == 17 || kind == 44 || kind == 45 || kind == 51 || kind == 54) {
        uint8_t header[222];
        QV::DB::inspectPatchFile(path, record, header);
    } else {
        // Starts from a fresh record, which also drops the title set above.
        record = QV::DB::PatchInfo{};
        record.infoKind = 4;
    }
    if (info)
        info->showFileDescription(record);
}


// --- The files tab's panes ------------------------------------------------------------------

void BrowserViewFilesAndDB::computeFilesPaneArea()
{
    // For a 300 by 600 view with pane top 40 and reserve 96 this is {8, 40, 295, 504}.
    paneArea_ = {8, paneTop_, width() - 5, height() - previewReserve_};
}

void BrowserViewFilesAndDB::arrangeFilesPanes()
{
    auto* toggle = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kNavigatorToggle));
    if (!toggle)
        return;
    const bool show = gPreferences.browserViewFiles_InfoVisible;
    toggle->setValue(show ? 1 : 0);
    const QV::GP::Rect& pane = paneArea_;
    QV::QGL::Control* tree = Form::findControl(kTree);
    QV::QGL::Control* list = Form::findControl(kList);
    // Room is made only when the visibility changes; other arrangements start from the separators
    // where the user left them.
    if (navigatorHost_ && navigatorHost_->isVisible() != show) {
        if (show && upper_ && lower_) {
            const QV::GP::Rect s = lower_->rect();
            const int32_t listTop = list ? list->rect().top : (listFrame_ ? listFrame_->rect().top : s.top);
            // The separator's height plus the list's top plus the minimum: the lowest top the
            // lower separator may be given here. A list at 200 and a separator 6 high need 270.
            const int32_t needed = s.bottom + listTop - s.top + kPaneMinimum;
            if (pane.bottom - kPaneMinimum < needed) {
                // Too little room below the list, so both separators are placed from the bottom
                // up. With a pane bottom of 504 and a height of 6, the upper goes to 370 and the
                // lower to 434; the minimum check further down then moves the lower to 440.
                setTop(*upper_, pane.bottom + s.top - s.bottom - kNavigatorRoom);
                setTop(*lower_, upper_->rect().top + kPaneMinimum);
            } else if (s.top < needed) {
                setTop(*lower_, needed);
            }
        }
        if (lower_)
            lower_->setVisible(show);
        // Must precede the isNavigatorVisible call below, which decides where the list ends.
        navigatorHost_->setVisible(show);
    }
    const int32_t w = pane.right - pane.left;
    // Without a tree the top frame, 4 wider, tells the panes' width.
    const int32_t shown = tree ? tree->width() : topFrame_ ? topFrame_->width() - 4 : w;
    if (shown != w) {
        setWidth(tree, w);
        // The separators and the preview get their width only here, since the steps below move
        // them just vertically. Null entries are skipped by setWidth.
        for (QV::QGL::Control* c : {topFrame_, listFrame_, upper_, lower_,
                                    static_cast<QV::QGL::Control*>(navigatorHost_),
                                    static_cast<QV::QGL::Control*>(previewHost_)})
            setWidth(c, w + 4);
        setWidth(list, w);
    }
    if (upper_ && upper_->rect().top < pane.top + kPaneMinimum)
        setTop(*upper_, pane.top + kPaneMinimum);
    // Without an upper separator both edges fall on the pane's bottom, and the tree takes the
    // whole height.
    const int32_t upperTop = upper_ ? upper_->rect().top : pane.bottom;
    const int32_t upperBottom = upper_ ? upper_->rect().bottom : pane.bottom;
    setRect(topFrame_, pane.left - 2, pane.top, pane.right + 2, upperTop);
    setRect(tree, pane.left, pane.top + 2, pane.right, upperTop - 2);
    if (QV::QGL::Control* busy = Form::findControl(kBusyIndicator); busy && tree) {
        const QV::GP::Rect t = tree->rect();
        const int32_t bw = busy->width();
        const int32_t bh = busy->height();
        const int32_t x = t.left + (t.width() - bw) / 2;
        const int32_t y = t.top + (t.height() - bh) / 2;
        busy->setRect({x, y, x + bw, y + bh});
    }
    const bool navigator = isNavigatorVisible();
    // A view shorter than its separators were placed for (a stored share,
    // a window made smaller) leaves the navigator as tall as a drag may
    // make it, which shows its first row whole; the list's own minimum,
    // next, still wins.
    if (navigator && lower_ && pane.bottom - lower_->rect().bottom < kPaneMinimum)
        setTop(*lower_, pane.bottom - kPaneMinimum - lower_->height());
    // With a pane bottom of 300, a separator 6 high and the upper one ending at 200, the check
    // above gives 230 and this one 264, leaving the navigator 30 pixels.
    if (navigator && lower_ && lower_->rect().top < upperBottom + kPaneMinimum)
        setTop(*lower_, upperBottom + kPaneMinimum);
    const int32_t listBottom = navigator && lower_ ? lower_->rect().top : pane.bottom;
    setRect(listFrame_, pane.left - 2, upperBottom, pane.right + 2, listBottom);
    setRect(list, pane.left, upperBottom + 2, pane.right, listBottom - 2);
    // Placed even while hidden; only the list's bottom depends on the navigator being visible.
    if (lower_)
        setRect(navigatorHost_, pane.left - 2, lower_->rect().bottom, pane.right + 2, pane.bottom);
    if (previewHost_)
        setTop(*previewHost_, pane.bottom + 1);
}

void BrowserViewFilesAndDB::dragFilesUpperSeparator(int32_t offset)
{
    if (!upper_)
        return;
    const int32_t t = upper_->rect().top;
    int32_t top = 0;
    // Upwards, the tree keeps its minimum: from 200 with an offset of -150 and a tree top of 42,
    // the result is 106, not 50.
    if (offset < 1) {
        const QV::QGL::Control* tree = Form::findControl(kTree);
        const int32_t treeTop = tree ? tree->rect().top : paneArea_.top + 2;
        top = std::max(t + offset, treeTop + kPaneMinimum);
    } else {
        const int32_t below = isNavigatorVisible() && lower_ ? lower_->rect().top : paneArea_.bottom;
        // Downwards, the separator's bottom stops 64 above what lies below. From 200 to 206 with
        // the lower separator at 400, the top can reach 330.
        top = std::min(t + offset, t + below - upper_->rect().bottom - kPaneMinimum);
    }
    if (top != t)
        setTop(*upper_, top);
    // The separator alone has moved; this fits the neighbouring panes to it.
    arrangePanes();
}

void BrowserViewFilesAndDB::dragFilesLowerSeparator(int32_t offset)
{
    if (!lower_)
        return;
    const int32_t t = lower_->rect().top;
    int32_t top = 0;
    if (offset < 1) {
        const QV::QGL::Control* list = Form::findControl(kList);
        const int32_t listTop = list ? list->rect().top : (upper_ ? upper_->rect().bottom + 2 : paneArea_.top);
        top = std::max(t + offset, listTop + kPaneMinimum);
    } else {
        // The navigator keeps its minimum: with a pane bottom of 504 and a separator 6 high, the
        // top stops at 434.
        top = std::min(t + offset, t + paneArea_.bottom - lower_->rect().bottom - kPaneMinimum);
    }
    if (top != t)
        setTop(*lower_, top);
    arrangePanes();
}

void BrowserViewFilesAndDB::toggleFilesNavigator()
{
    // Flipped first, because the arrangement compares the preference with the navigator's present
    // visibility to see that it must change.
    gPreferences.browserViewFiles_InfoVisible = !gPreferences.browserViewFiles_InfoVisible;
    arrangePanes();
}
