/*
 * Runs one library's banner: a collapsible form with a picture, mode buttons, an options menu and
 * a file list that folds out beneath. LibraryItem::open() binds the controls and hides what needs
 * content, then setLibrary() fills them once per opening, so the form has to be open first. After
 * that, control events arrive in onControlEvent(), which changes the list mode or the expanded_
 * flag, and updateLayout() turns that into a target height. Timer ticks walk the form towards that
 * height, resizing its host control and asking the owner to restack the items. LibraryItemSFC is
 * that host: it creates the form and hands itself over as host.
 */
#include "ui/browser/library_item.h"

#include "app/option_dialogs.h"
#include "app/picture_cache.h"
#include "app/shell_helpers.h"
#include "database/patch_inspection.h"
#include "engine/base/gui_calls.h"
#include "engine/settings/content_libraries.h"
#include "ui/controls/button_menu.h"
#include "ui/controls/library_list.h"
#include "ui/controls/menu_opening.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/drag_drop.h"

#include "varave/gp/file_system.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Sorted by key; a hit needs an equal key.
struct PictureRow {
    // Keys must stay in ascending order, because lookUp() searches by bisection and would miss
    // rows that are out of place.
    int32_t key;
    int32_t picture;
};
// Used when the sub id is 0. Different keys may share a picture, as 18 and 371 both give 52.
constexpr PictureRow kPicturesById[] = {
    {0, 44}, {17, 43}, {18, 52}, {371, 52},
};
// Used when the sub id is not 0, and then the library id plays no part.
constexpr PictureRow kPicturesBySubId[] = {
    {0x0101, 43}, {0x0102, 52},
};

// Returns -1 when no row has the key. Key 18 gives 52; key 20 stops at the row for 371, which is
// not equal, so it gives -1; key 400 runs to the end and gives -1 as well.
template <std::size_t N> int32_t lookUp(const PictureRow (&rows)[N], int32_t key)
{
    const PictureRow* end = rows + N;
    const PictureRow* at
        = std::lower_bound(rows, end, key, [](const PictureRow& row, int32_t k) { return row.key < k; });
    return at != end && at->key == key ? at->picture : -1;
}

// The banner picture names, in the order they are tried.
constexpr const char* kPictureNames[] = {"wallpaper.tga",  "wallpaper.png",  "wallpaper.jpg",
                                         "LibBrowser.tga", "LibBrowser.png", "LibBrowser.jpg"};

// Drops trailing slashes so that callers can append "/" and a name without doubling it:
// "/lib/Strings/" becomes "/lib/Strings". The size test keeps a bare "/" intact, and an empty path
// stays empty.
std::string nativeFolder(const BPath& folder)
{
    std::string text = folder.toFileName().fullPath();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Goes the other way from nativeFolder(): for a folder it puts back the trailing slash that
// function strips.
BPath pathOf(const std::string& native, bool folder)
{
    return BPath::fromFileName(QV::GP::FileName(folder ? native + "/" : native));
}

// True when `path` resolves (links followed) to somewhere inside `root`.
bool resolvesInside(const std::string& path, const std::string& root)
{
    std::error_code error;
    // canonical() needs an existing path, so a missing file or a dangling link counts as outside.
    const fs::path real = fs::canonical(path, error);
    if (error)
        return false;
    const fs::path base = fs::canonical(root, error);
    if (error)
        return false;
    // Compares whole path components rather than characters, so "/lib/ab" is not taken to lie
    // inside "/lib/a". A path equal to the root counts as inside.
    auto r = real.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++r)
        if (r == real.end() || *r != *b)
            return false;
    return true;
}

// Uses the overload with an error code, so a missing or unreadable path gives false instead of
// throwing. Links are followed, which is why callers pair it with insideLibrary().
bool isRegularFile(const std::string& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Matches "PDF" anywhere in the extension and in either case. The lambda takes unsigned char
// because toupper() is undefined for negative char values, which bytes of non-ASCII names can
// have.
bool containsPdf(const std::string& extension)
{
    std::string upper = extension;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return upper.find("PDF") != std::string::npos;
}

// Returns null while the form sits in no container or its container has no frame.
QV::UIA::WindowBase* hostWindow(const QV::QGL::Form& form)
{
    QV::QGL::Frame* frame = form.container() ? form.container()->hostingFrame() : nullptr;
    return frame ? frame->window() : nullptr;
}

} // namespace

// A sub id other than 0 decides alone, with no fall back to the library id: (17, 0) gives 43, (17,
// 0x0102) gives 52, and (17, 5) gives -1 although 17 has a row of its own.
int32_t builtInLibraryPicture(int32_t libraryId, uint32_t subId)
{
    return subId != 0 ? lookUp(kPicturesBySubId, int32_t(subId)) : lookUp(kPicturesById, libraryId);
}

// The extension is compared in upper case and without its dot, so "pad.zqi" and "pad.ZQI" are the
// same kind. Anything else, folders without such an extension included, gets 0.
uint16_t libraryFileKind(const BPath& path)
{
    const std::string extension = path.extensionUpper();
    if (extension == "ZQI")
        return BrowserDragPath::kInstrumentFile;
    if (extension == "ZQM")
        return BrowserDragPath::kMultiFile;
    if (extension == "ZQB")
        return BrowserDragPath::kBankFile;
    return 0;
}

// Fast at first, then flattening out. From 100 with a change of 200, half the duration gives 100 +
// 200 × (1 - 2^-5) = 293.75.
float easeOutExpo(float t, float start, float change, float duration)
{
    // The curve itself stops at 1 - 2^-10 of the change, a little short of the end, so the exact
    // end value is returned separately.
    if (t == duration)
        return start + change;
    return start + change * float(1.0 - std::pow(2.0, double(-10.0f * t / duration)));
}

// --- LibraryItem -------------------------------------------------------------------------------

QV::QGL::Form* LibraryItem::create() { return new (std::nothrow) LibraryItem; }

LibraryItem::LibraryItem() = default;

LibraryItem::~LibraryItem() = default;

// Gives null when the form has no control with this id or it is of another type; the rest of the
// class therefore tests its control pointers before use. Only the ids listed here report to
// onControlEvent(), so a new interactive control has to be added to the condition as well.
template <class T> T* LibraryItem::bind(int32_t id)
{
    T* control = dynamic_cast<T*>(findControl(id));
    if (control && (id == kInstrumentsButton || id == kMultisButton || id == kRemoveButton || id == kLocateButton
                    || id == kOptionsButton || id == kFileList || id == kContextMenu))
        control->addListener(this);
    return control;
}

void LibraryItem::open()
{
    if (isOpen())
        return;
    // Read before Form::open(), so that it tells about earlier openings and not this one. Controls
    // are bound, and the context menu gets its item, on the first opening only; a second pass
    // would add the listener and the item again.
    const bool first = !wasOpened();
    // The banner's list is made with the banner's row height; lists made
    // after it elsewhere keep the height they had before.
    const int32_t rowHeight = LibraryList::defaultRowHeight();
    LibraryList::setDefaultRowHeight(kListRowHeight);
    Form::open();
    LibraryList::setDefaultRowHeight(rowHeight);
    if (!first)
        return;
    setMinimumSize(true, kCollapsedHeight, kCollapsedHeight);
    picture_ = bind<QV::QGL::LabelControl>(kPictureLabel);
    defaultPicture_ = bind<QV::QGL::LabelControl>(kDefaultPictureLabel);
    overlay_ = bind<QV::QGL::LabelControl>(kNotFoundOverlay);
    name_ = bind<QV::QGL::LabelControl>(kNameLabel);
    notFoundText_ = findControl(kNotFoundText);
    warning_ = bind<QV::QGL::LabelControl>(kWarningIcon);
    instruments_ = bind<QV::QGL::SwitchControl>(kInstrumentsButton);
    multis_ = bind<QV::QGL::SwitchControl>(kMultisButton);
    remove_ = bind<QV::QGL::SwitchControl>(kRemoveButton);
    locate_ = bind<QV::QGL::SwitchControl>(kLocateButton);
    options_ = bind<ButtonMenuControlWrapper>(kOptionsButton);
    list_ = bind<LibraryList>(kFileList);
    // Its files are dragged to the rack, the navigator and the quick-load
    // panel: the list tells when a press on a row moves off.
    if (list_)
        list_->setRowsDraggable(true);
    listBackground_ = bind<QV::QGL::LabelControl>(kListBackground);
    contextMenu_ = bind<ButtonMenuControlWrapper>(kContextMenu);
    if (contextMenu_)
        contextMenu_->model().addItemString(LocalizedText::application().get("Open containing folder"), nullptr, 0);
    // Until a library is set nothing of a file list is offered.
    for (QV::QGL::Control* c : std::initializer_list<QV::QGL::Control*>{instruments_, multis_, remove_, locate_, list_,
                                                                          listBackground_})
        if (c) {
            c->setVisible(false);
            c->setEnabled(false);
        }
    // Stays disabled until buildOptionsMenu() has managed to read the library folder.
    if (options_)
        options_->setEnabled(false);
}

// The payload is emptied before dragged_, since its entries point into that vector. Clearing
// initialised_ lets setLibrary() run again after the next open().
void LibraryItem::close()
{
    payload_.clearPaths();
    dragged_.clear();
    initialised_ = false;
    Form::close();
}

// Does nothing on a closed form or on a second call within one opening. Library and owner are kept
// as plain pointers and not owned, so both must outlive their use here.
void LibraryItem::setLibrary(ContentLibrary* library, LibraryItemOwner* owner)
{
    if (!library || !owner || initialised_ || !isOpen())
        return;
    owner_ = owner;
    library_ = library;
    if (name_)
        name_->setTextString(library->name());
    // Decided first, because hasMultis(), loadBanner() and buildOptionsMenu() all read
    // contentFound_.
    contentFound_ = checkContent();
    if (contentFound_ && list_) {
        list_->setLibraryFolder(library->contentFolder(), library->id(), int32_t(library->subId()));
        list_->setMode(LibraryList::kInstrumentsMode);
        // Without an instruments folder the list falls back to browse mode. The instruments button
        // then carries the text "Browse" and simply folds and unfolds the list; see
        // onControlEvent().
        if (list_->folderOfMode(LibraryList::kInstrumentsMode).isEmpty()) {
            list_->setMode(LibraryList::kBrowseMode);
            if (instruments_)
                instruments_->setTextString(LocalizedText::application().get("Browse"));
        }
        // A remembered folder counts only inside the library folder.
        for (const auto& [mode, folder] : library->lastFolders())
            list_->setFolderOfMode(mode, folder);
    }
    // Asked after the list mode is settled, since hasMultis() answers false in browse mode.
    const bool multis = contentFound_ && hasMultis();
    const auto show = [](QV::QGL::Control* c, bool on) {
        if (c) {
            c->setVisible(on);
            c->setEnabled(on);
        }
    };
    // Found content offers the mode buttons, missing content offers locate and remove instead.
    // Visibility has to be set before layoutControls(), which reads it to share out the width.
    show(instruments_, contentFound_);
    show(multis_, multis);
    show(locate_, !contentFound_);
    show(remove_, !contentFound_);
    loadBanner();
    buildOptionsMenu();
    updateLayout();
    layoutControls(width());
    // Set last: until then setSize() lays out the controls on each call, even when the width has
    // not changed.
    initialised_ = true;
}

std::string LibraryItem::libraryFolderText() const
{
    return library_ ? nativeFolder(library_->contentFolder()) : std::string();
}

// False without a library. Links are resolved, so a link placed in the folder but leading
// elsewhere is outside.
bool LibraryItem::insideLibrary(const std::string& path) const
{
    return library_ && resolvesInside(path, libraryFolderText());
}

// A library with a sub id needs just its folder. Any other also needs a descriptor named after it:
// for one called "Strings" that is "Strings.qvcnt" when it comes from the product registry,
// otherwise "Strings_info.zqx".
bool LibraryItem::checkContent() const
{
    if (!library_ || library_->contentFolder().isEmpty())
        return false;
    const std::string folder = libraryFolderText();
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return false;
    if (library_->subId() != 0)
        return true;
    const std::string descriptor = folder + "/" + library_->name()
        + (library_->fromProductRegistry() ? ".qvcnt" : "_info.zqx");
    return fs::exists(descriptor, error);
}

bool LibraryItem::hasMultis() const
{
    if (!contentFound_ || !list_ || list_->mode() == LibraryList::kBrowseMode)
        return false;
    std::error_code error;
    for (fs::directory_iterator it(libraryFolderText(), error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename() != "Multis" || !it->is_directory(error))
            continue;
        fs::directory_iterator inside(it->path(), error);
        // An empty "Multis" folder counts as none, so the button does not appear for it.
        return !error && inside != fs::directory_iterator();
    }
    return false;
}

// Picks the picture in a fixed order: a picture file in the library folder, the built-in picture,
// one inside the library's container, then the default label. A library with id 17 and no sub id
// shows picture 43 unless its folder holds a usable file of its own.
void LibraryItem::loadBanner()
{
    if (!library_)
        return;
    if (contentFound_)
        for (QV::QGL::Control* c : std::initializer_list<QV::QGL::Control*>{notFoundText_, warning_, overlay_})
            if (c) {
                c->setVisible(false);
                c->setEnabled(false);
            }
    const std::string folder = libraryFolderText();
    // The library's own container pictures.
    BPath container;
    if (library_->fromProductRegistry()) {
        QV::GP::FileName entry(folder + "/" + library_->name() + ".qvcnt");
        entry.setSubPath("<.LibBrowser.png");
        if (QV::GP::exists(entry))
            container = BPath::fromFileName(entry);
    }
    const std::string infoFile = folder + "/" + library_->name() + "_info.zqx";
    // The info file is tried only when the registry container gave no picture.
    if (container.isEmpty() && isRegularFile(infoFile)) {
        for (const char* name : kPictureNames) {
            BPath inner;
            inner.addElement({"Info", BPathElement::kFolder, 0});
            inner.addElement({name, BPathElement::kFile, 0});
            BPath candidate;
            if (candidate.setContainerPath(pathOf(infoFile, false), inner) && candidate.exists()) {
                container = candidate;
                break;
            }
        }
    }
    // A picture file of the library folder, first in "Info", then beside it.
    std::string folderPicture;
    // The place outranks the name: "Info/LibBrowser.jpg" wins over a "wallpaper.tga" that lies
    // directly in the library folder.
    for (const std::string& place : {folder + "/Info/", folder + "/"}) {
        for (const char* name : kPictureNames)
            if (isRegularFile(place + name) && insideLibrary(place + name)) {
                folderPicture = place + name;
                break;
            }
        if (!folderPicture.empty())
            break;
    }
    const int32_t builtIn = builtInLibraryPicture(library_->id(), library_->subId());
    QV::QGL::PictureManager* pictures = pictureManager();
    PictureCache* cache = pictureCache();
    int32_t id = -1;
    if (!folderPicture.empty() && cache && pictures)
        id = cache->acquire(pathOf(folderPicture, false), *pictures, false);
    // Also reached when the cache could not supply the folder picture, so an unusable file falls
    // through to the next source.
    if (id < 0)
        id = builtIn;
    if (id < 0 && !container.isEmpty() && cache && pictures)
        id = cache->acquire(container, *pictures, false);
    if (id >= 0 && picture_) {
        picture_->setBackgroundMode(QV::QGL::LabelControl::kBackgroundPictureFitted);
        picture_->setPicture(id);
        picture_->setVisible(true);
        if (defaultPicture_)
            defaultPicture_->setVisible(false);
    } else if (defaultPicture_) {
        defaultPicture_->setBackgroundMode(QV::QGL::LabelControl::kBackgroundPicture);
        defaultPicture_->setPicture(kDefaultPicture);
        defaultPicture_->setVisible(true);
        if (picture_)
            picture_->setVisible(false);
    }
}

// Returns -1, leaving the menu as it was, when the content is missing or the folder can't be read;
// otherwise 0.
int32_t LibraryItem::buildOptionsMenu()
{
    if (!contentFound_ || !options_ || !library_ || library_->contentFolder().isEmpty())
        return -1;
    const std::string folder = libraryFolderText();
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return -1;
    QV::QGL::PopupMenu& menu = options_->model();
    menu.clear(true);
    // Emptied together with the menu, because the ids of document items are indexes into this
    // vector.
    documents_.clear();
    menu.addItemString(LocalizedText::application().get("Open containing folder"), nullptr, kOpenFolderItem);
    menu.addItemString(LocalizedText::application().get("Remove library"), nullptr, kRemoveItem);
    options_->setEnabled(true);
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        if (it->path().filename() != "Documentation")
            continue;
        const std::string documentation = it->path().string();
        if (!it->is_directory(error) || !insideLibrary(documentation))
            break;
        menu.addSeparator();
        // One budget covers the whole tree and all passes, so a huge documentation folder can't
        // stall the building of the menu. An entry is counted again in each pass that visits it.
        documentBudget_ = kMaxDocumentationEntries;
        // The pass number selects what is added: 1 the PDF files, 2 the subfolders, 0 the
        // remaining files. This call order is the order in the menu.
        addDocumentationEntries(documentation, menu, 1, 0);
        addDocumentationEntries(documentation, menu, 2, 0);
        addDocumentationEntries(documentation, menu, 0, 0);
        break;
    }
    return 0;
}

void LibraryItem::addDocumentationEntries(const std::string& folder, QV::QGL::PopupMenu& menu, int32_t pass,
                                          int32_t depth)
{
    // Bounds the recursion, as each level of folders opens a further level of submenus.
    if (depth >= kMaxDocumentationDepth)
        return;
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (documentBudget_ <= 0)
            break;
        --documentBudget_;
        const fs::path& entry = it->path();
        // Only what stays inside the library: a link out of it is passed over.
        if (!insideLibrary(entry.string()))
            continue;
        // A code of its own, since the loop stops as soon as `error` is set: one unreadable entry
        // must not end the listing.
        std::error_code kind;
        if (fs::is_directory(entry, kind))
            folders.push_back(entry);
        else if (fs::is_regular_file(entry, kind) && (pass == 1) == containsPdf(entry.extension().string()))
            files.push_back(entry);
    }
    if (pass == 2) {
        std::sort(folders.begin(), folders.end());
        for (const fs::path& sub : folders) {
            menu.addSeparator();
            auto subMenu = std::make_unique<QV::QGL::PopupMenu>();
            // The submenu is filled completely, in the same order of passes, before it is moved
            // into its parent item.
            addDocumentationEntries(sub.string(), *subMenu, 1, depth + 1);
            addDocumentationEntries(sub.string(), *subMenu, 2, depth + 1);
            addDocumentationEntries(sub.string(), *subMenu, 0, depth + 1);
            // The item that opens a submenu has id -1, outside the range of document indexes.
            const int32_t index = menu.addItemString(sub.filename().string(), nullptr, -1);
            menu.setSubMenu(index, std::move(subMenu));
        }
        if (!folders.empty())
            menu.addSeparator();
        return;
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    for (const fs::path& file : files) {
        // The id is the position the document is about to take, counted across all submenus: the
        // third document added gets id 2 in whichever menu it lands. An id alone is thus enough
        // for runOptionsPick().
        const int32_t id = int32_t(documents_.size());
        documents_.emplace_back(file.string());
        menu.addItemString(file.filename().string(), nullptr, id);
    }
}

// Brings list, buttons and target height into line with expanded_ and the list's mode. It doesn't
// change the form's height at once: a different height only starts the animation that
// stepAnimation() carries out.
void LibraryItem::updateLayout()
{
    if (!list_)
        return;
    for (QV::QGL::Control* c : std::initializer_list<QV::QGL::Control*>{list_, listBackground_})
        if (c) {
            c->setVisible(expanded_);
            c->setEnabled(expanded_);
        }
    const int32_t mode = list_->mode();
    if (instruments_)
        instruments_->setValue(expanded_ && (mode == LibraryList::kInstrumentsMode || mode == LibraryList::kBrowseMode));
    if (multis_)
        multis_->setValue(expanded_ && mode == LibraryList::kMultisMode);
    // A header of 20 and ten rows of 17 give 20 + 170 + 6 = 196. With the list's top at 100 it
    // ends at 296, and the unfolded banner is 7 more, 303.
    const int32_t contentHeight = list_->headerHeight() + list_->rowCount() * list_->rowHeight() + 6;
    const QV::GP::Rect at = list_->rect();
    list_->setRect({at.left, at.top, width() - at.left, at.top + contentHeight});
    if (listBackground_)
        listBackground_->setRect({0, listBackground_->rect().top, width(), at.top + contentHeight + 7});
    list_->invalidate();
    const int32_t newHeight = expanded_ ? list_->rect().bottom + 7 : kCollapsedHeight;
    if (newHeight != height()) {
        // A new target restarts the clock, so reversing a fold halfway sets off from the height
        // reached so far.
        targetHeight_ = newHeight;
        animationStart_ = std::chrono::steady_clock::now();
    } else {
        // Zero means that no animation is running, which is what stepAnimation() tests first.
        targetHeight_ = 0;
        setSize(width(), newHeight);
    }
    // While an animation is pending, height() is still the old height; the host grows along with
    // the later steps.
    if (host_)
        host_->setRect({host_->rect().left, host_->rect().top, host_->rect().left + width(), host_->rect().top + height()});
}

// Runs on each timer tick until the height equals the target, then clears the target.
void LibraryItem::stepAnimation()
{
    if (targetHeight_ == 0)
        return;
    const int32_t current = height();
    if (current == targetHeight_) {
        targetHeight_ = 0;
        return;
    }
    const float t = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - animationStart_).count();
    // Each step starts from the height reached, not the first one, so the move ends well before
    // 5000 ms. From 100 to 400, a tick at 500 ms covers half the way, to 250, and a next one at
    // 1000 ms covers three quarters of the rest, to 362.
    int32_t next = int32_t(easeOutExpo(t, float(current), float(targetHeight_ - current), 5000.0f));
    const bool growing = targetHeight_ > current;
    // Passing the target or coming within a pixel counts as arrival. The conversion to int cuts
    // off fractions, which could otherwise leave a growing banner just short for a long time.
    if ((growing && next >= targetHeight_) || (!growing && next <= targetHeight_) || std::abs(next - targetHeight_) <= 1)
        next = targetHeight_;
    setSize(width(), next);
    if (host_)
        host_->setRect({host_->rect().left, host_->rect().top, host_->rect().left + width(), host_->rect().top + next});
    // The owner restacks first, because scrollIntoView() reads the host's rectangle and restacking
    // may move it.
    if (owner_)
        owner_->layoutItems();
    scrollIntoView();
}

// Scrolls down just far enough to show the bottom edge, but never past the item's top. With offset
// 200 and 400 visible, an item from 300 to 900 overflows by 300; the offset would be 500 and is
// held at 300.
void LibraryItem::scrollIntoView()
{
    if (!owner_ || !host_)
        return;
    const int32_t top = host_->rect().top;
    const int32_t bottom = host_->rect().bottom;
    const int32_t offset = owner_->scrollOffset();
    const int32_t overflow = bottom - (offset + owner_->visibleHeight());
    if (overflow > 0)
        owner_->setScrollOffset(std::min(offset + overflow, top));
}

// Asking for the mode already shown folds the list; any other request unfolds it in that mode.
// Returns -1 when the list could not be filled and the earlier state was restored, otherwise 0,
// also for a refused request.
int32_t LibraryItem::showListMode(int32_t mode)
{
    if (!list_)
        return 0;
    // A mode whose button is missing or hidden is refused, as this library does not offer it.
    const bool wantsInstruments = mode == LibraryList::kInstrumentsMode || mode == LibraryList::kBrowseMode;
    if ((wantsInstruments && !(instruments_ && instruments_->isVisible()))
        || (mode == LibraryList::kMultisMode && !(multis_ && multis_->isVisible())) || mode < 0 || mode > 2)
        return 0;
    if (mode != list_->mode() || !expanded_) {
        // Both are saved before anything changes, since restoreList() needs the state from before
        // the attempt.
        const bool wasExpanded = expanded_;
        const int32_t wasMode = list_->mode();
        expanded_ = true;
        list_->setMode(mode);
        if (list_->refill() != 0) {
            restoreList(wasExpanded, wasMode);
            return -1;
        }
    } else {
        expanded_ = false;
    }
    updateLayout();
    if (owner_)
        owner_->layoutItems();
    return 0;
}

// Recomputes this item first, then lets the owner place its items by the result.
void LibraryItem::relayout()
{
    updateLayout();
    if (owner_)
        owner_->layoutItems();
}

void LibraryItem::restoreList(bool wasExpanded, int32_t wasMode)
{
    // Left expanded, a banner whose folder is still empty would take the
    // next press for a collapse, and the one after a file arrived would do
    // nothing.
    expanded_ = wasExpanded;
    // The mode is set back before refilling, so the rows belong to the restored mode. A list that
    // was folded needs no rows and is not read again.
    list_->setMode(wasMode);
    if (wasExpanded)
        list_->refill();
    relayout();
}

void LibraryItem::setSize(int32_t width, int32_t height)
{
    const int32_t oldWidth = this->width();
    Form::setSize(width, height);
    // Animation steps alter just the height, so they skip the control layout, which depends on the
    // width.
    if (this->width() != oldWidth || !initialised_)
        layoutControls(this->width());
}

void LibraryItem::layoutControls(int32_t w)
{
    if (warning_ && notFoundText_) {
        const int32_t textWidth = notFoundText_->width();
        const int32_t iconWidth = warning_->width();
        // Centres icon and text as a pair, or starts at 20 when less than 20 pixels would be left
        // over. At width 300 with a text of 150 and an icon of 20, the icon stands at 75 - 20 =
        // 55.
        const int32_t left = w - textWidth - 2 * iconWidth > 19 ? (w - textWidth) / 2 - iconWidth : 20;
        const QV::GP::Rect icon = warning_->rect();
        warning_->setRect({left, icon.top, left + iconWidth, icon.bottom});
        const QV::GP::Rect text = notFoundText_->rect();
        notFoundText_->setRect({left + iconWidth, text.top, left + iconWidth + textWidth, text.bottom});
    }
    for (QV::QGL::Control* c : std::initializer_list<QV::QGL::Control*>{picture_, defaultPicture_, overlay_})
        if (c)
            c->setRect({0, 0, w, c == overlay_ ? c->rect().bottom : 98});
    // The name has the banner's width, keeping the form's margin at the
    // right: a long name is cut only where the banner ends.
    if (name_) {
        const QV::GP::Rect at = name_->rect();
        name_->setRect({at.left, at.top, std::max(at.left, w - 2), at.bottom});
    }
    // Shares the row out between the buttons. At width 300 with a visible options button of 30, r
    // is 31 and e is 262: the left button spans 7 to 138, the right one 139 to 269, and the
    // options button 270 to 300.
    const int32_t r = options_ && options_->isVisible() ? options_->width() + 1 : 0;
    const int32_t e = w - r - 7;
    const auto place = [](QV::QGL::Control* c, int32_t left, int32_t width) {
        if (c)
            c->setRect({left, c->rect().top, left + width, c->rect().bottom});
    };
    place(locate_, 7, e / 2);
    place(remove_, 7 + e / 2 + 1, e - e / 2 - 1);
    const bool multis = multis_ && multis_->isVisible();
    // Without multis, the instruments button takes the whole width that the two would share.
    place(instruments_, 7, multis ? e / 2 : e);
    place(multis_, 7 + e / 2 + 1, e - e / 2 - 1);
    if (options_) {
        const int32_t after = multis ? multis_->rect().right : instruments_ ? instruments_->rect().right : 7 + e;
        place(options_, after + 1, options_->width());
    }
    if (list_)
        place(list_, list_->rect().left, w - 2 * list_->rect().left);
    if (listBackground_)
        place(listBackground_, 0, w);
}

bool LibraryItem::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent) {
        stepAnimation();
        // A file saved into the unfolded folder (or removed from it) shows
        // without folding the banner and unfolding it again.
        if (expanded_ && list_ && ++folderCheckTicks_ >= kFolderCheckTicks) {
            // The count moves on only while the list is unfolded, so a folded banner does not
            // check its folder at all.
            folderCheckTicks_ = 0;
            if (list_->refillIfChanged())
                relayout();
        }
    }
    return Form::handleEvent(code, data);
}

bool LibraryItem::startFileDrag()
{
    // Cleared before dragged_, whose elements the payload's entries point to.
    payload_.clearPaths();
    dragged_.clear();
    std::vector<BPath> paths;
    if (!list_ || !list_->selectedPaths(paths) || paths.empty())
        return false;
    dragged_.reserve(paths.size());
    std::vector<const BrowserDragPath*> entries;
    for (const BPath& path : paths)
        dragged_.push_back({path, libraryFileKind(path)});
    // A separate loop on purpose: pointers are taken once dragged_ is complete, as growing the
    // vector could move its elements. dragged_ is a member so that the entries outlive this call.
    for (const BrowserDragPath& entry : dragged_)
        entries.push_back(&entry);
    payload_.setKind(BrowserListDropData::kFromFiles);
    payload_.setPaths(std::move(entries));
    QV::UIA::startInternalDrag(&payload_, platform::window::DROPEFFECT_COPY, hostWindow(*this));
    return true;
}

void LibraryItem::showFileInfo(const BPath& path)
{
    if (!owner_ || !list_)
        return;
    QV::DB::PatchInfo info;
    uint8_t header[kPatchHeader3Size]; // the inspection fills the whole header, whatever the caller needs
    QV::DB::inspectPatchFile(path, info, header);
    // Set after the inspection, so the title shown is the file's name.
    info.title = path.leaf().toFileName().composePathString(true);
    const int32_t mode = list_->mode();
    info.kind = mode == LibraryList::kInstrumentsMode ? "Instrument" : mode == LibraryList::kMultisMode ? "Multi" : "???";
    owner_->showFileDescription(info);
}

void LibraryItem::openContextFolder()
{
    std::vector<BPath> paths;
    if (!list_ || !list_->selectedPaths(paths) || paths.empty())
        return;
    // A file's folder, or a folder's parent.
    openContainingFolder(paths.front());
}

// Document indexes are tested first, so the fixed item ids must stay outside the range from 0 to
// the number of documents less one.
void LibraryItem::runOptionsPick(int64_t id)
{
    if (id >= 0 && id < int64_t(documents_.size())) {
        const QV::GP::FileName& document = documents_[std::size_t(id)];
        // Checked again: the folder may have changed since the menu was built.
        if (isRegularFile(document.fullPath()) && insideLibrary(document.fullPath()))
            openWithShell(document);
        return;
    }
    if (id == kOpenFolderItem) {
        // Opens the folder only when the id pair still finds this very library object.
        if (library_ && findContentLibrary(library_->id(), library_->subId()) == library_)
            openWithShell(library_->contentFolder().toFileName());
        return;
    }
    if (id == kRemoveItem && library_ && owner_) {
        LibraryItemOwner* owner = owner_;
        const int32_t libraryId = library_->id();
        const uint32_t subId = library_->subId();
        // The call carries the owner and the ids by value and not `this`, so it does not depend on
        // the item still existing when it runs.
        invokeInGuiThread([owner, libraryId, subId] { owner->removeLibrary(libraryId, subId); });
    }
}

bool LibraryItem::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // These codes are turned away before the switch, so they don't reach resetDrag() at the end
    // either.
    if (code == 100004 || code == 100005)
        return false;
    // While the owner is moving an item, events from the controls are ignored, so the press that
    // drags a banner does not also fold it.
    if (!owner_ || owner_->isMovingItem())
        return false;
    bool handled = true;
    switch (controlId) {
    case kInstrumentsButton:
    case kMultisButton:
        if (code != QV::QGL::kValueChangedEvent || !contentFound_ || !list_) {
            handled = false;
            break;
        }
        // In browse mode there is a single view, so the press toggles expanded_ here instead of
        // going through showListMode().
        if (list_->mode() != LibraryList::kBrowseMode) {
            showListMode(controlId == kInstrumentsButton ? LibraryList::kInstrumentsMode : LibraryList::kMultisMode);
        } else if (instruments_ && instruments_->isVisible()) {
            expanded_ = !expanded_;
            if (expanded_) {
                list_->setMode(LibraryList::kBrowseMode);
                if (list_->refill() != 0) {
                    // Goes back to folded, the state before this press.
                    restoreList(false, LibraryList::kBrowseMode);
                    break;
                }
            }
            relayout();
        }
        break;
    case kFileList:
        switch (code) {
        case 100102:
            startFileDrag();
            break;
        case QV::QGL::kRowSelectedEvent:
        case QV::QGL::kRowDeselectedEvent: {
            // The list reports its selection as the toolkit's lists do: the
            // row index travels as the event's data.
            const bool selected = code == QV::QGL::kRowSelectedEvent;
            list_->markRowSelected(int32_t(data), selected);
            std::vector<BPath> paths;
            // With several rows selected, the first that is not a folder is described; folders are
            // passed over.
            if (selected && list_->selectedPaths(paths))
                for (const BPath& path : paths) {
                    std::error_code error;
                    if (!fs::is_directory(path.toFileName().fullPath(), error)) {
                        showFileInfo(path);
                        break;
                    }
                }
            break;
        }
        case LibraryList::kFolderChangedEvent:
            relayout();
            break;
        case LibraryList::kFileActivatedEvent:
            if (const auto* notice = reinterpret_cast<const LibraryListNotice*>(data))
                owner_->openFile(notice->path);
            break;
        case LibraryList::kContextEvent:
            if (contextMenu_) {
                // The notice may be absent; the menu then opens at 0, 0 of this form.
                const auto* mouse = reinterpret_cast<const QV::UIA::MouseButtonEventData*>(
                    data ? reinterpret_cast<const LibraryListNotice*>(data)->event : 0);
                // At the pointer, in a window of its own over the banner's.
                openMenuAt(contextMenu_->menuForPopup(), *this, mouse ? mouse->x : 0, mouse ? mouse->y : 0);
            }
            break;
        case LibraryList::kPathChangedEvent:
            // Remembers one folder per mode in the library itself, from where setLibrary()
            // restores it for the list.
            if (const auto* notice = reinterpret_cast<const LibraryListNotice*>(data); notice && library_)
                library_->lastFolders()[notice->mode] = notice->path;
            break;
        default:
            handled = false;
        }
        break;
    case kContextMenu:
        if (code == QV::QGL::kValueChangedEvent)
            openContextFolder();
        break;
    case kRemoveButton:
    case kLocateButton:
        if (code == QV::QGL::kValueChangedEvent && library_) {
            LibraryItemOwner* owner = owner_;
            const int32_t libraryId = library_->id();
            const uint32_t subId = library_->subId();
            const bool removing = controlId == kRemoveButton;
            // As in runOptionsPick(), the values are copied, so the item may go away while its
            // library is removed or located.
            invokeInGuiThread([owner, libraryId, subId, removing] {
                if (removing)
                    owner->removeLibrary(libraryId, subId);
                else
                    owner->locateLibrary(libraryId, subId);
            });
        }
        break;
    case kOptionsButton:
        if (code == QV::QGL::kValueChangedEvent && options_) {
            const auto* notice = reinterpret_cast<const ButtonMenuNotice*>(data);
            const auto* pick = notice ? reinterpret_cast<const ButtonMenuPick*>(notice->data) : nullptr;
            // A pick made in a submenu names that menu, and its selected id has to be read there;
            // without one the top menu is asked.
            QV::QGL::PopupMenu* menu = pick && pick->menu ? pick->menu : &options_->model();
            runOptionsPick(menu->selectedId());
        }
        break;
    default:
        handled = false;
    }
    if (owner_)
        owner_->resetDrag();
    return handled;
}

// --- LibraryItemSFC ----------------------------------------------------------------------------

QV::QGL::Control* LibraryItemSFC::create() { return new (std::nothrow) LibraryItemSFC; }

// The base class needs the class name and form id before createForm() can make the form.
LibraryItemSFC::LibraryItemSFC()
{
    setFormClassName(LibraryItem::kClassName);
    setFormId(LibraryItem::kFormId);
}

// The caller owns the form; item_ is merely a typed view of it and is null when the form is of
// another class. Setting the host lets the item resize this control as it folds and unfolds.
std::unique_ptr<QV::QGL::Form> LibraryItemSFC::createForm()
{
    std::unique_ptr<QV::QGL::Form> form = SubFormControl::createForm();
    item_ = dynamic_cast<LibraryItem*>(form.get());
    if (item_)
        item_->setHost(this);
    return form;
}
