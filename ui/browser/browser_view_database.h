#pragma once
// The browser's database tab (form resource 122, "BrowserViewDatabase"):
// the attribute stack (sub-form 12) on top, the search field (10) with the
// count label (24) under the upper separator, the results stack (sub-form
// 3) below, then the instrument navigator and, at the bottom, the Edit and
// Cancel switches beside the sample preview (samples only) or the
// database's state label (33).
//
// The tab is the query result of its own search: the attribute lists'
// ticks, the search text (words and double-quoted phrases, each a text
// criterion evaluated by the database, never SQL text) and the tab's type
// filter (the or-query of the switched-on type switches) are its terms.
// Six type switches pick one of four search kinds:
//   kind 0 Multi, Bank, Instr (kind filter "Sound"/"Instrument")
//   kind 1 Sample ("Sound"/"TypeSample")
//   kind 2 Preset ("ZantrelPreset"/"ZantrelPreset")
//   kind 3 Group ("Sound"/"ZantrelGroup")
// The kind and the switches are kept in the user's value "dbtypesel"
// (version 1: "1 <kind> <six switches> ", each number followed by a
// blank), applied the first time the tab is shown.
//
// Typing searches after the text has stayed the same for two ticks.
//
// The tab follows the database's background jobs: while one runs its
// results are put aside, the list is empty and "loading" shows; when the
// last one ends the put-aside results come back unless a new result
// arrived meanwhile. A kind change reloads the kind's attribute sets on
// the job thread; the one-shot database requests (update, reset and full
// scan, library cache import, corrupt notice) are carried out on the timer
// tick. Request jobs wait on the job thread for their part on the GUI
// thread; destroying the tab releases them and waits until every job of
// the tab has ended.
//
// Registered as "BrowserViewDatabase".
//
// Threads: GUI thread, except the job bodies.

#include "ui/browser/browser_container.h"
#include "ui/browser/browser_files_frame.h"
#include "ui/browser/browser_results_actions.h"
#include "ui/browser/model/browser_db_query_result.h"
#include "ui/browser/model/item_selection_manager.h"
#include "ui/quickload/browser_list_drop_data.h"
#include "varave/gp/async_events.h"

#include "database/bg_jobs.h"
#include "database/query.h"
#include "engine/paths/path.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class GroupDropData;
class MultiStateSwitch;
class PresetDropData;
namespace QV::QGL {
class LabelControl;
class SwitchControl;
class TextEditControl;
} // namespace QV::QGL

namespace BRWS {
class BrowserAttributesStackForm;
class BrowserResultsList;
class BrowserResultsListStackForm;

} // namespace BRWS

class BrowserViewDatabase : public BrowserViewFilesAndDB,
                            public BRWS::BrowserDBQueryResult,
                            public BRWS::ItemSelectionManager::Listener,
                            public BRWS::BrowserResultsActions,
                            public QV::DB::DbBGJobCallback,
                            public BrowserQueryResults {
public:
    using Worker = QV::DB::Query::Vector::Worker;

    // Controls of form 122.
    static constexpr int32_t kResultsHost = 3;
    static constexpr int32_t kSearchEdit = 10;
    static constexpr int32_t kAttributesHost = 12;
    static constexpr int32_t kMultiSwitch = 13;
    static constexpr int32_t kBankSwitch = 14;
    static constexpr int32_t kEditSwitch = 15;
    static constexpr int32_t kInstrSwitch = 16;
    static constexpr int32_t kSampleSwitch = 17;
    static constexpr int32_t kOptionsSwitch = 18;
    static constexpr int32_t kCancelSwitch = 22;
    static constexpr int32_t kClearSwitch = 23;
    static constexpr int32_t kCountLabel = 24;
    static constexpr int32_t kPresetSwitch = 25;
    static constexpr int32_t kGroupSwitch = 26;
    static constexpr int32_t kAttributesBackground = 27;
    static constexpr int32_t kSingleFrame = 32;
    static constexpr int32_t kStateLabel = 33;
    static constexpr int32_t kResultsFrame = 35;
    static constexpr int32_t kSwitchCount = 6;
    // The switch array's order: Multi, Bank, Instr, Group, Sample, Preset.
    static constexpr std::array<int32_t, kSwitchCount> kSwitchIds = {kMultiSwitch, kBankSwitch, kInstrSwitch,
                                                                     kGroupSwitch, kSampleSwitch, kPresetSwitch};
    static constexpr int32_t kTypeSettingVersion = 1;
    static constexpr int32_t kKindCount = 4;
    static constexpr int32_t kDatabaseOptionsPane = 4;
    static constexpr const char* kReadOnlyMessage = "The database is read-only and cannot be changed";

    struct KindFilter {
        const char* name;
        const char* value;
    };
    static constexpr std::array<KindFilter, kKindCount> kKinds = {
        KindFilter{"Sound", "Instrument"}, KindFilter{"Sound", "TypeSample"},
        KindFilter{"ZantrelPreset", "ZantrelPreset"}, KindFilter{"Sound", "ZantrelGroup"}};
    struct TypeSwitch {
        int32_t kind;
        const char* type;
    };

    static const char* className() noexcept { return "BrowserViewDatabase"; }
    static QV::QGL::Form* create();

    BrowserViewDatabase();
    // Releases the tab's request jobs and waits for every job of the tab.
    ~BrowserViewDatabase() override;

    // --- Form -------------------------------------------------------------------------------
    void buildForm() override;
    // The form's close and the query result's: stores the kind's layouts
    // (not while editing attributes), drops the sub-forms and the text term.
    void close() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void computePaneArea() override { computeContentRect(); }
    void arrangePanes() override { arrange(); }
    void onUpperSeparatorMoved(int32_t offset) override { moveUpperSeparator(offset); }
    void onLowerSeparatorMoved(int32_t offset) override { moveLowerSeparator(offset); }

    // --- Query result -----------------------------------------------------------------------
    void queryFinished(std::shared_ptr<Worker> result) override;
    bool canQuery() override { return open_ && queryOpen_; }
    void rerunQuery() override { runQuery(true); }

    // --- Selection, actions ---------------------------------------------------------------
    void selectionChanged(BRWS::ItemSelectionManager& selection) override;
    bool load(const ItemList& items) override;
    bool saveFiles(const ItemList& items) override;
    // Drags the items by the current kind: a preset's file (kind 2), the
    // groups' files (kind 3), else the items' files and file kinds from
    // the database tab (origin 1). Returns when the drag has ended.
    void drag(const ItemList& items) override;
    // The end of the tab's drag (1304, the final effect): a copy after
    // changes of the selection saves the files; after a tagging drag the
    // attribute lists cascade again and show the kind's sets anew.
    void dragFinished(int32_t effect);
    // What the last drags carried (null: none of that kind yet).
    const BrowserListDropData& listDragData() const noexcept { return listDrag_; }
    const PresetDropData* presetDragData() const noexcept { return presetDrag_.get(); }
    const GroupDropData* groupDragData() const noexcept { return groupDrag_.get(); }
    void edit() override;
    bool beginTagging() override;

    // --- Database jobs ---------------------------------------------------------------------
    void jobQueued() override;
    void jobFinished() override;

    // --- Layout ---------------------------------------------------------------------------
    void arrange();
    void moveUpperSeparator(int32_t offset);
    void moveLowerSeparator(int32_t offset);
    int32_t computeContentRect();

    // --- Search -----------------------------------------------------------------------------
    void setSearchText(BRWS::SearchTextHolder& holder, const std::string& text);
    static void parseSearchText(BRWS::SearchTextHolder& holder, const std::string& text);
    // The next token from `start` and the position after it, or -1 when
    // the text ends with it.
    static int32_t nextSearchToken(const std::string& text, std::string& token, int32_t start);
    // The phrase between a double quote at `start` and the next one, and
    // the position after the closing quote; -1 when there is none.
    static int32_t quotedSearchToken(const std::string& text, std::string& token, int32_t start);
    static std::vector<std::string> searchTokens(const std::string& text);

    void typeSwitchClicked(int32_t controlId);
    void selectKind(int32_t kind);
    void applyTypeFilter();
    void restoreTypeSetting();
    void saveTypeSetting();
    void clearSearch();

    // A result item's file and its file-kind code.
    struct PathRecord {
        BPath path;
        int16_t kind = 60;
    };
    // The item's "URL" text; false for item -1 or an item without one (a
    // value that is no text gives an empty name).
    static bool itemLocation(int32_t item, std::string& name);
    static PathRecord itemFilePath(int32_t item);
    // Into the first free slot of the current rack page.
    bool loadFileList(const std::vector<std::string>& names);
    const PathRecord& previewRecord() const noexcept { return preview_; }
    bool tagging() const noexcept { return tagging_; }

    // Attribute editing of the selected items: the attribute stack's save
    // page, Edit reading "Save", the search row hidden; left with Save
    // (the pending changes written, then the files saved) or Cancel.
    void enterEditMode();
    void leaveEditMode(bool save);

    // The hidden export (switch 22 outside editing, with "enableZDBExport"):
    // the shown results go into a dump file the user names.
    void exportResults();

    // --- Writes ---------------------------------------------------------------------------
    // False, with the read-only message, when the database may not change.
    // A reset is also taken for a corrupt store: it builds the store anew.
    bool checkWritable(bool forReset = false);

    // --- State --------------------------------------------------------------------------------
    int32_t currentKind() const noexcept { return kind_; }
    bool isBuilt() const noexcept { return open_; }
    bool firstShown() const noexcept { return firstShown_; }
    int32_t busyCount() const noexcept { return busy_; }
    int32_t pendingJobs() const noexcept { return jobs_ ? jobs_->pending.load() : 0; }
    const QV::DB::Query::Criterion& typeFilter() const noexcept { return typeFilter_; }
    bool typeFilterActive() { return terms().count(&typeFilter_) != 0; }
    // What the results list shows (an empty result before the first).
    const std::shared_ptr<Worker>& shownResult() const noexcept { return shown_; }
    MultiStateSwitch* typeSwitch(int32_t index) const { return switches_.at(std::size_t(index)); }
    QV::QGL::TextEditControl* searchEdit() const noexcept { return searchEdit_; }
    QV::QGL::LabelControl* countLabel() const noexcept { return countLabel_; }
    QV::QGL::LabelControl* stateLabel() const noexcept { return stateLabel_; }
    BRWS::BrowserAttributesStackForm* attributesStack() const noexcept { return attributesStack_; }
    BRWS::BrowserResultsList* resultsList() const noexcept { return resultsList_; }
    BRWS::BrowserResultsListStackForm* resultsStack() const noexcept { return resultsStack_; }
    const QV::GP::Rect& contentRect() const noexcept { return paneArea_; }

    // What the tab's jobs share with it; outlives the tab while a job
    // holds it.
    struct JobState {
        std::atomic<int32_t> pending{0};
        std::atomic<bool> kindChangePending{false};
        std::mutex lock;
        std::condition_variable wake;
        // The auto-reset job event: each set releases one waiting job.
        int32_t released = 0;
        bool cancelled = false;
        void set();
        // Waits for a set (or the cancel); false when cancelled.
        bool wait();
    };
    // One queued job of the tab's in the pending count: counted from its
    // queuing until the job says it is done, or until the job is freed
    // without that, as when a stopping job thread drops it unrun.
    class PendingJob {
    public:
        explicit PendingJob(std::shared_ptr<JobState> state);
        ~PendingJob() { done(); }
        PendingJob(const PendingJob&) = delete;
        PendingJob& operator=(const PendingJob&) = delete;
        void done();

    private:
        std::shared_ptr<JobState> jobs_;
        std::atomic<bool> done_{false};
    };

private:
    void tick();
    // Label 33 from the database's state; the state is kept to show it again
    // when the database comes up after the tab opened.
    void showDatabaseState();
    void takeRequests();
    // What was asked for while the query result was held.
    void runRequested();
    // Queues a job that hands `work` to the GUI thread and waits for it.
    void queueRequest(std::function<void()> work);
    void runUpdateJob(bool reset);
    void runImportCacheJob();
    void showResult(std::shared_ptr<Worker> result);
    // Selects again the rows selected when the tab became busy.
    void restoreHeldSelection();
    void setCountText(int32_t rows);
    bool attributeEditing() const;
    void storeKindLayouts();
    void restoreKindLayouts();

    std::array<MultiStateSwitch*, kSwitchCount> switches_{};
    std::map<int32_t, TypeSwitch> typeSwitches_;
    QV::QGL::TextEditControl* searchEdit_ = nullptr;
    QV::QGL::SwitchControl* clearSwitch_ = nullptr;
    MultiStateSwitch* optionsSwitch_ = nullptr;
    QV::QGL::SwitchControl* navigatorToggle_ = nullptr;
    MultiStateSwitch* editSwitch_ = nullptr;
    QV::QGL::SwitchControl* cancelSwitch_ = nullptr;
    QV::QGL::LabelControl* countLabel_ = nullptr;
    QV::QGL::LabelControl* stateLabel_ = nullptr;
    QV::QGL::Control* attributesBackground_ = nullptr;
    QV::QGL::Control* resultsFrame_ = nullptr;
    QV::QGL::Control* singleFrame_ = nullptr;
    BRWS::BrowserAttributesStackForm* attributesStack_ = nullptr;
    BRWS::BrowserResultsList* resultsList_ = nullptr;
    BRWS::BrowserResultsListStackForm* resultsStack_ = nullptr;

    std::string lastSeen_;
    std::string toApply_;
    int32_t debounce_ = 0;
    bool open_ = false;
    bool queryOpen_ = false;
    bool firstShown_ = false;
    bool stateShownEnabled_ = false;
    int32_t kind_ = -1;
    QV::DB::Query::Criterion typeFilter_;
    bool tagging_ = false;
    // Held from the start of a tagging drag to its end: the lists stay on
    // screen to be dropped on, instead of the busy page of a query job
    // whose end the drag's modal loop would not hand back before the drop.
    std::optional<Hold> taggingHold_;
    PathRecord preview_;

    // The tab's drags' origin: hears their end (1304) for the tab.
    struct DragOrigin : QV::UIA::EventTarget {
        BrowserViewDatabase* tab = nullptr;
        bool handleEvent(int32_t code, intptr_t data) override;
    };
    DragOrigin origin_;
    std::vector<BrowserDragPath> dragRecords_;
    BrowserListDropData listDrag_{BrowserListDropData::kFromDatabase};
    std::unique_ptr<PresetDropData> presetDrag_;
    std::unique_ptr<GroupDropData> groupDrag_;

    std::shared_ptr<JobState> jobs_;
    int32_t busy_ = 0;
    int32_t deliveries_ = 0;
    int32_t busySnapshot_ = 0;
    std::shared_ptr<Worker> shown_;
    std::shared_ptr<Worker> saved_;
    std::vector<int32_t> heldSelection_;
};
