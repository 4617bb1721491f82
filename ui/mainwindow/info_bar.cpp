/*
 * Shows a description of a file or a group in a box, with the help text beside it. A description
 * is built as seven texts, a title and six lines, and handed to the box, which spreads the lines
 * over three columns and scrolls sideways when they do not fit. The bar passes its timer ticks to
 * the box, since scrolling advances on ticks. On the same ticks it follows a described group
 * through moves, deletion and value changes. Layout depends on the texts, so they are set before
 * the columns are laid out.
 */
#include "ui/mainwindow/info_bar.h"

#include "app/dialog_controls.h"

#include "database/patch_inspection.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/text/bstring.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

constexpr int32_t kListenerValueChanged = 100001;
constexpr int32_t kMarkerMargin = 6;
// The lines in the order the description's texts a to f fill them.
constexpr int32_t kLineOrder[6] = {26, 29, 27, 30, 28, 31};

// Null when the id is missing or names a control of another type, so callers test the result.
template <class T> T* typed(QV::QGL::Form& form, int32_t id) { return dynamic_cast<T*>(form.findControl(id)); }

// The record keeps a count it did not read as all bits set.
constexpr uint32_t kUnread = 0xFFFFFFFFu;
// The group parameters the group description shows.
constexpr int32_t kGroupVolumeTag = 294;
constexpr int32_t kGroupPanTag = 295;
constexpr int32_t kGroupTuneTag = 296;
constexpr int32_t kGroupIconType = 1;

bool known(uint32_t n) { return n != 0 && n != kUnread && int32_t(n) > 0; }

std::string countText(uint32_t n) { return known(n) ? std::to_string(n) : std::string("???"); }

std::string sizeText(double bytes)
{
    // A negative size stands for an unknown one; zero is formatted normally.
    if (bytes < 0.0)
        return "???";
    BString text;
    text.formatByteSize(bytes, false);
    return text.text() ? text.text() : "";
}

// A group parameter's display text with its unit; " NA" without a value.
std::string groupValueText(BEngine& engine, int32_t address, int32_t group, int32_t tag)
{
    // Availability is asked before the text, so a parameter that does not apply shows " NA" and
    // not a stale or empty value.
    if (!GetEngineParameter(engine, address, tag, BParValueRequest::kAvailability, -1, group, -1).asBool())
        return " NA";
    const char* value = GetEngineParameter(engine, address, tag, BParValueRequest::kText, -1, group, -1).asText();
    if (!value || !*value)
        return " NA";
    const BParDescriptor* descriptor = describedParameter(BParTag(tag));
    const char* unit = descriptor && descriptor->unit ? descriptor->unit : "";
    return std::string(value) + " " + unit;
}

// The format must hold exactly one %s. A result longer than 511 characters is cut.
std::string withValue(const char* format, const std::string& value)
{
    char line[512];
    std::snprintf(line, sizeof line, format, value.c_str());
    return line;
}

} // namespace

// --- InfoBarFileInfo -----------------------------------------------------------------------------

QV::QGL::Form* InfoBarFileInfo::create() { return new (std::nothrow) InfoBarFileInfo; }

void InfoBarFileInfo::open()
{
    QV::QGL::Form::open();
    title_ = typed<QV::QGL::LabelControl>(*this, kTitle);
    background_ = typed<QV::QGL::LabelControl>(*this, kBackground);
    scrollOn_ = typed<QV::QGL::SwitchControl>(*this, kScrollOn);
    scrollBack_ = typed<QV::QGL::SwitchControl>(*this, kScrollBack);
    // The box listens to both markers so that their clicks reach onControlEvent.
    for (QV::QGL::SwitchControl* marker : {scrollOn_, scrollBack_})
        if (marker)
            marker->addListener(this);
    for (int32_t i = 0; i < 6; ++i)
        if ((lines_[std::size_t(i)] = typed<QV::QGL::TextEditControl>(*this, kFirstUpperLine + i))) {
            QV::QGL::TextEditControl& line = *lines_[std::size_t(i)];
            // The lines are for display: disabled and read-only, yet kept visible.
            line.setEnabled(false);
            line.setVisible(true);
            line.setReadOnly(true);
            // A value longer than its column ("Created By: 3rd Party
            // Conversion Tool (supported)") shows that it goes on.
            line.setElisionMode(QV::QGL::DETAIL::TextItem::kElideEnd);
            line.setAlternateText("...");
            // A lower line may hold two lines of text (a zone's volume and
            // its panning): they start at its top, level with the
            // neighbours' one line, and fill the room down to the bottom.
            if (kFirstUpperLine + i >= kFirstLowerLine)
                line.setVerticalPosition(QV::QGL::DETAIL::TextItem::kStart);
        }
    if (title_)
        title_->setEnabled(false);
    // Comes last because it needs the markers and lines bound above.
    layoutColumns();
}

QV::QGL::TextEditControl* InfoBarFileInfo::line(int32_t index) const noexcept
{
    return index >= 0 && index < 6 ? lines_[std::size_t(index)] : nullptr;
}

QV::QGL::SwitchControl* InfoBarFileInfo::marker(int32_t id) const noexcept
{
    return id == kScrollOn ? scrollOn_ : id == kScrollBack ? scrollBack_ : nullptr;
}

// A resize lays the columns out afresh, which also ends a running scroll and returns to the first
// column.
void InfoBarFileInfo::setSize(int32_t width, int32_t height)
{
    QV::QGL::Form::setSize(width, height);
    layoutColumns();
}

// Places the markers at the right edge and the lines in three columns, whatever number of them
// fits. With a 400 px form and a 14 px marker, markerX is 400 - 14 - 6 = 380; if two columns fit,
// each is 190 wide and the third spans 380 to 570, past the edge, to be reached by scrolling.
void InfoBarFileInfo::layoutColumns()
{
    if (!scrollOn_ || !scrollBack_ || !lines_[0])
        return;
    const int32_t w = width();
    const int32_t markerX = std::max(w - scrollOn_->rect().width() - kMarkerMargin, 0);
    for (QV::QGL::SwitchControl* marker : {scrollOn_, scrollBack_}) {
        const QV::GP::Rect r = marker->rect();
        marker->setRect({markerX, r.top, markerX + r.width(), r.bottom});
    }
    if (background_) {
        const QV::GP::Rect r = background_->rect();
        background_->setRect({markerX - 1, r.top, r.right, r.bottom});
    }
    if (title_) {
        const QV::GP::Rect r = title_->rect();
        // The right edge never falls left of the left one, so a narrow form gives an empty title
        // and not a negative width.
        title_->setRect({r.left, r.top, std::max(markerX, r.left), r.bottom});
    }
    // This sets the line width alone; the loop below still places all three columns.
    columns_ = std::clamp(w / kColumnWidth, 1, 3);
    const int32_t lineWidth = markerX / columns_;
    for (int32_t i = 0; i < 6; ++i)
        if (QV::QGL::TextEditControl* line = lines_[std::size_t(i)]) {
            // Lines three indices apart share a column, so texts a and b (ids 26 and 29) belong
            // together, as do c and d, and e and f.
            const int32_t column = i % 3;
            const int32_t left = column * lineWidth;
            const QV::GP::Rect r = line->rect();
            line->setRect({left, r.top, left + lineWidth, r.bottom});
        }
    // The lines are back at their starting places, so any scroll in progress is dropped before the
    // markers are worked out.
    offset_ = 0;
    direction_ = 0;
    refreshMarkers();
}

// Enables a marker when a line with text lies beyond that side. Empty lines do not count, so a
// blank column cannot be scrolled to. In the 190 px example, one scroll moves the columns to -190,
// 0 and 190: the back marker lights and the other goes out.
void InfoBarFileInfo::refreshMarkers()
{
    if (!scrollOn_ || !scrollBack_)
        return;
    scrollOn_->setEnabled(false);
    scrollBack_->setEnabled(false);
    for (QV::QGL::TextEditControl* line : lines_) {
        if (!line || line->text().empty())
            continue;
        if (line->rect().left < 0) {
            scrollBack_->setValue(0);
            scrollBack_->setEnabled(true);
        } else if (line->rect().right > width()) {
            scrollOn_->setValue(0);
            scrollOn_->setEnabled(true);
        }
    }
}

void InfoBarFileInfo::setTexts(const DescriptionTexts& texts)
{
    if (title_)
        title_->setTextString(texts[0]);
    for (int32_t i = 0; i < 6; ++i)
        if (QV::QGL::TextEditControl* target = lines_[std::size_t(kLineOrder[i] - kFirstUpperLine)])
            target->setTextString(texts[std::size_t(i + 1)]);
    // Must follow the texts, because refreshMarkers looks at which lines are empty.
    layoutColumns();
}

bool InfoBarFileInfo::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent && direction_ != 0 && lines_[0]) {
        const int32_t span = lines_[0]->rect().width();
        // The last step is cut to what remains, so a scroll ends exactly one column along and the
        // lines stay aligned.
        const int32_t step = std::min(kScrollStep, span - offset_);
        for (QV::QGL::TextEditControl* line : lines_)
            if (line) {
                const QV::GP::Rect r = line->rect();
                line->setRect({r.left + step * direction_, r.top, r.right + step * direction_, r.bottom});
            }
        offset_ += step;
        if (offset_ >= span) {
            direction_ = 0;
            // The markers are judged once the lines rest, not while they move.
            refreshMarkers();
        }
    }
    return QV::QGL::Form::handleEvent(code, data);
}

bool InfoBarFileInfo::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    // Clicks during a scroll are ignored; restarting the offset midway would leave the columns
    // between two positions.
    if (code != kListenerValueChanged || direction_ != 0)
        return false;
    if (controlId == kScrollBack)
        direction_ = 1;
    else if (controlId == kScrollOn)
        direction_ = -1;
    else
        return false;
    offset_ = 0;
    invalidate();
    return true;
}

// --- InfoBar -------------------------------------------------------------------------------------

void InfoBar::buildForm()
{
    InfoBarPanel::buildForm();
    QV::QGL::Control* found = nullptr;
    box_ = dynamic_cast<QV::QGL::SubFormControl*>(findControl(found, kFileInfo));
    help_ = dynamic_cast<QV::QGL::TextEditControl*>(findControl(found, kHelpText));
    icon_ = dynamic_cast<QV::QGL::LabelControl*>(findControl(found, kTypeIcon));
    if (help_)
        help_->setReadOnly(true);
    // Lays out the children at the current size now that they are bound.
    setSize(width(), height());
}

// Null without the box or its embedded form; the description methods test for that.
InfoBarFileInfo* InfoBar::fileInfo() const noexcept
{
    return box_ ? dynamic_cast<InfoBarFileInfo*>(box_->embeddedForm()) : nullptr;
}

void InfoBar::setSize(int32_t width, int32_t height)
{
    InfoBarPanel::setSize(width, height);
    if (!box_ || !help_)
        return;
    const QV::GP::Rect b = box_->rect();
    const int32_t boxWidth = std::max(width - b.left, 0);
    const QV::GP::Rect h = help_->rect();
    // The help field keeps its width, the box takes the rest of the bar.
    const int32_t helpWidth = h.width();
    // For a bar of 1000 px with the box at 60 and a help field of 300, the box gets 940 - 300 =
    // 640 px and ends at 700, where the help field starts.
    const int32_t boxRight = b.left + std::max(boxWidth - helpWidth, 0);
    box_->setRect({b.left, 0, boxRight, height});
    if (QV::QGL::Form* form = box_->embeddedForm())
        form->setSize(boxRight - b.left, height);
    box_->setVisible(boxVisible_);
    if (icon_)
        icon_->setVisible(boxVisible_);
    // With the box hidden the help field moves to the left edge but keeps its width.
    const int32_t helpLeft = boxVisible_ ? boxRight : 0;
    help_->setRect({helpLeft, h.top, helpLeft + helpWidth, h.bottom});
    showWrappedHelp();
}

bool InfoBar::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent) {
        // Runs before the box's tick: if the group's texts changed, the scroll is already reset
        // when the box would step it.
        followDescribedGroup();
        if (InfoBarFileInfo* box = fileInfo())
            box->handleEvent(code, data);
    }
    return InfoBarPanel::handleEvent(code, data);
}

void InfoBar::showHelpText(const std::string& text)
{
    // An empty hint leaves the previous one standing; removing it takes clearHelpText.
    if (text.empty())
        return;
    InfoBarPanel::showHelpText(text);
    showWrappedHelp();
}

void InfoBar::showWrappedHelp()
{
    if (!help_ || helpText().empty())
        return;
    // A hint is one long line: it is broken between words to the field's
    // width, which has room for three lines.
    const std::array<int32_t, 4>& insets = help_->panel().item().insets;
    const int32_t room = help_->rect().width() - insets[0] - insets[1];
    help_->setTextString(dialogcontrols::wrapText(helpText(), help_->font(), room));
}

void InfoBar::clearHelpText()
{
    InfoBarPanel::clearHelpText();
    if (help_ && isOpen())
        help_->setTextString("");
}

// --- Descriptions --------------------------------------------------------------------------------

int32_t typeIconPicture(int32_t type)
{
    // Picture numbers run parallel to the types within two ranges: 1001 to 1027 give 672 to 698,
    // and 1029 to 1057 give 992 to 1020. Type 1028 sits between them with its own picture. Types
    // with no picture, such as 3 to 999, give -1.
    switch (type) {
    case 0:
        return 147;
    case 1:
        return 127;
    case 2:
        return 146;
    case 1028:
        return 762;
    default:
        break;
    }
    if (type >= 1001 && type <= 1027)
        return type - 329;
    if (type >= 1029 && type <= 1057)
        return type - 37;
    if (type == 1000 || type > 1057)
        return 670;
    return -1;
}

DescriptionTexts fileDescriptionTexts(const QV::DB::PatchInfo& file)
{
    DescriptionTexts t;
    // Index 0 is the title and 1 to 6 are the lines a to f; texts a case does not set stay empty.
    switch (file.infoKind) {
    case 1:
        t[0] = "file access error";
        break;
    case 2: {
        t[0] = file.title;
        t[1] = "Channels: " + countText(file.channels);
        t[2] = "Sample Rate: " + countText(file.sampleRate);
        t[3] = "Bit Resolution: " + countText(file.bits);
        std::string length = "???";
        // A known rate is above zero, so the division is sound: 441000 frames at 44100 give 10
        // seconds. The frame count is not put through known(), which would reject counts from 2^31
        // up.
        if (known(file.sampleRate) && file.frames != 0 && file.frames != kUnread) {
            BString seconds;
            seconds.formatSeconds(float(double(file.frames) / double(file.sampleRate)));
            length = seconds.text() ? seconds.text() : "";
        }
        t[4] = "Length: " + length;
        t[5] = withValue("File Size: %s", sizeText(file.totalSampleSize));
        break;
    }
    case 3:
        t[0] = file.title;
        t[1] = withValue("Format: %s", file.kind);
        t[2] = withValue("Total Sample Size: %s", sizeText(file.totalSampleSize));
        t[3] = withValue("Library: %s", file.library);
        t[4] = withValue("Created By: %s", file.creator);
        t[5] = "Num Groups: " + countText(file.groupCount);
        t[6] = "Num Zones: " + countText(file.zoneCount);
        break;
    case 4:
        t[0] = "no info available";
        break;
    default:
        t[0] = "nothing selected";
        break;
    }
    return t;
}

void InfoBar::showDescriptionTexts(const DescriptionTexts& texts)
{
    // Any new description ends the following of a group; showGroupDescription sets the flag again
    // afterwards.
    groupShown_ = false;
    if (InfoBarFileInfo* box = fileInfo())
        box->setTexts(texts);
}

void InfoBar::dropGroupDescription()
{
    if (!groupShown_)
        return;
    QV::DB::PatchInfo nothing;
    // Kind 0 takes the default case, "nothing selected".
    nothing.infoKind = 0;
    showFileDescription(nothing);
}

void InfoBar::showTypeIcon(int32_t type)
{
    const int32_t picture = typeIconPicture(type);
    // Without a picture for the type the icon keeps its last one.
    if (fileInfo() && icon_ && picture >= 0)
        icon_->setPicture(picture);
}

void InfoBar::showFileDescription(const QV::DB::PatchInfo& file)
{
    if (!fileInfo())
        return;
    showDescriptionTexts(fileDescriptionTexts(file));
    // A sample file takes type 2 and a patch its own kind code; the rest fall back to type 0.
    showTypeIcon(file.infoKind == 2 ? 2 : file.infoKind == 3 ? int32_t(file.kindCode) : 0);
}

namespace {

DescriptionTexts groupDescriptionTexts(BEngine& engine, int32_t address, int32_t group, const BGroup& described)
{
    DescriptionTexts t;
    t[0] = described.name;
    t[1] = "This Group includes: ";
    char zones[64];
    std::snprintf(zones, sizeof zones, "%d Zones in Total", described.zoneCount);
    t[2] = zones;
    t[3] = withValue("Volume: %s", groupValueText(engine, address, group, kGroupVolumeTag));
    t[4] = withValue("Panning: %s", groupValueText(engine, address, group, kGroupPanTag));
    t[5] = withValue("Tune: %s", groupValueText(engine, address, group, kGroupTuneTag));
    return t;
}

} // namespace

// A negative index or a group that is not there leaves the present description untouched.
void InfoBar::showGroupDescription(BEngine& engine, int32_t address, int32_t group)
{
    if (!fileInfo() || address < 0 || group < 0)
        return;
    const BProgram* program = engine.rack().program(address);
    const BGroup* described = program ? program->group(group) : nullptr;
    if (!described)
        return;
    const DescriptionTexts t = groupDescriptionTexts(engine, address, group, *described);
    showDescriptionTexts(t);
    showTypeIcon(kGroupIconType);
    // Set after showDescriptionTexts, which clears it. The address, program, index and group
    // recorded next let followDescribedGroup find the group again.
    groupShown_ = true;
    describedAddress_ = address;
    describedProgram_ = program;
    describedIndex_ = group;
    describedGroup_ = described;
    groupTexts_ = t;
}

void InfoBar::followDescribedGroup()
{
    BEngine* engine = this->engine();
    if (!groupShown_ || !engine)
        return;
    const BProgram* program = engine->rack().program(describedAddress_);
    int32_t index = -1;
    // The group is sought by identity, so it is found after a move: if group 1 is deleted, a group
    // described at 4 turns up at 3. The stored pointer is merely compared here and is not read
    // until it has been matched or replaced.
    for (int32_t g = 0; program && g < program->groupCount() && index < 0; ++g)
        if (program->group(g) == describedGroup_)
            index = g;
    // An undo or a redo reads the instrument back into a new one at the
    // same address: the group keeps its place in it.
    if (index < 0 && program && program != describedProgram_ && describedIndex_ < program->groupCount()) {
        index = describedIndex_;
        describedProgram_ = program;
        describedGroup_ = program->group(index);
    }
    if (index < 0 || !describedGroup_) {
        dropGroupDescription();
        return;
    }
    describedIndex_ = index;
    // The group's values change under the description (its knobs, the
    // Expert tab, an undo): the box follows them. Unchanged texts leave the
    // box alone, so that a scroll through its columns runs on.
    const DescriptionTexts t = groupDescriptionTexts(*engine, describedAddress_, index, *describedGroup_);
    if (t == groupTexts_)
        return;
    groupTexts_ = t;
    // Goes to the box directly, as showDescriptionTexts would clear groupShown_ and stop the
    // following.
    if (InfoBarFileInfo* box = fileInfo())
        box->setTexts(t);
}
