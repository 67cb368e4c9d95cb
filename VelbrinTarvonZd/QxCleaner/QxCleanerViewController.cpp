/*
 * Ties the cleaner section together: the junk engine, the page book and the sub-pages meet here.
 * Requests from the pages go to the book, which reaches the engine through the Engine adapter and
 * answers through the sink methods near the end, and these update the start page, the home page,
 * the result list, the header and the broker. The engine's and the clean-up's callbacks are passed
 * into the same book. A sub-page is brought up by show(), which sets the tab, swaps the view and
 * then has the texts refreshed. The five junk tabs share one result list that works on the
 * engine's live arrays. When a kind's scan ends, icons for its rows are drawn ahead on a serial
 * queue.
 */
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>

#include <algorithm>
#include <memory>

#include "QxCleaner/QxCleanItem/QxBinaryItem.h"
#include "QxCleaner/QxCleanItem/QxLanguageItem.h"
#include "QxCleaner/QxCleanItem/QxLogCachesItem.h"
#include "QxCleaner/QxCleanItem/QxWebCachesItem.h"
#include "QxCleaner/QxExcludeManager.h"
#include "QxSecurity/QxSizeText.h"
#include "VelbrinTarvonZd/QxCleaner/DuplicateView/QxDuplicateController.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerExcludeViewController.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerResultController.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "VelbrinTarvonZd/QxPage/QxPageHost.h"
#include "libcleaner/QxCleanerScanFlag.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"

namespace {

constexpr qreal kHeaderHeight = 72;

// The text of `format` with its first "%@" replaced by `argument`.
QString fillFormat(const QString& format, const QString& argument) {
    QString out = format;
    const qsizetype at = out.indexOf(QLatin1String("%@"));
    // Only the first marker is filled. A format without a marker comes back unchanged and the
    // argument is dropped.
    if (at >= 0) out.replace(at, 2, argument);
    return out;
}

QString text(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

QImage headerImage(const QString& name) { return vb::ui::imageNamed(vb::mainBundleIdentifier(), name, 2.0); }

}  // namespace

// The section's view: the header over the content area.
class QxCleanerSectionView : public vb::ui::View {
public:
    explicit QxCleanerSectionView(const QRectF& frame) : View(frame, nullptr) {
        // The content takes what the header leaves: with the 600 by 440 frame of loadView it
        // starts at y 72 and is 368 high. As it is sizable both ways, the header keeps its height
        // when the section grows.
        content = new vb::ui::View(QRectF(0, kHeaderHeight, frame.width(), frame.height() - kHeaderHeight), nullptr);
        content->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
        content->setAutoresizesSubviews(true);
        addSubview(content);
    }
    // With y running downwards, the header can sit at 0 and the content at 72 whatever the height
    // of the section.
    bool isFlipped() const override { return true; }

    void setHeader(const QImage& image, const QString& titleText, const QString& descriptionText) {
        icon = image;
        title = titleText;
        description = descriptionText;
        // The header only: the sub-page under it need not be drawn again.
        setNeedsDisplayInRect(QRectF(0, 0, bounds().width(), kHeaderHeight));
    }
    // Puts one sub-page's view into the content area, at its size, in place of
    // the one shown before. The sub-pages keep their views; the empty pages
    // are made for each showing and go when they leave.
    void showContent(vb::ui::View* page) {
        for (vb::ui::View* v : content->subviews()) {
            // Showing the tab that is already in front must not detach and attach its view again.
            if (v == page) continue;
            v->removeFromSuperview();
            if (qobject_cast<QxEmptyPageView*>(v)) v->deleteLater();
        }
        // A page that was detached did not follow the content area's resizing, so its frame is set
        // at each showing and not just the first.
        page->setFrame(content->bounds());
        page->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
        if (page->superview() != content) content->addSubview(page);
        page->show();
    }

    vb::ui::View* content = nullptr;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override {
        View::drawRect(painter, dirtyRect);
        const QRectF r = bounds();
        painter.fillRect(QRectF(0, 0, r.width(), kHeaderHeight), QColor(0xf4, 0xf6, 0xf8));
        painter.setPen(QColor(0xd8, 0xdc, 0xe0));
        // A line one unit wide centred on 71.5 covers exactly the last row of the header. All
        // drawing here has to stay above 72, since setHeader asks for no more than that strip to
        // be redrawn.
        painter.drawLine(QPointF(0, kHeaderHeight - 0.5), QPointF(r.width(), kHeaderHeight - 0.5));
        if (!icon.isNull()) painter.drawImage(QRectF(20, 12, 48, 48), icon);
        painter.setPen(QColor(0x22, 0x2a, 0x33));
        painter.setFont(vb::ui::look::boldFont(vb::ui::look::Title));
        // The icon ends at 20 + 48 = 68 and the text starts 16 further on, at 84. The width less
        // 100 leaves another 16 at the right: at 600 wide the text runs from 84 to 584.
        painter.drawText(QRectF(84, 12, r.width() - 100, 24), Qt::AlignLeft | Qt::AlignVCenter, title);
        painter.setPen(QColor(0x5a, 0x64, 0x70));
        painter.setFont(vb::ui::look::font(12));
        painter.drawText(QRectF(84, 38, r.width() - 100, 20), Qt::AlignLeft | Qt::AlignVCenter, description);
    }

private:
    QImage icon;
    QString title, description;
};

// The removal confirmation: the two clean-up modes (tag 1 to the Trash, tag 2
// delete) with OK and Cancel, shown as a sheet of the main window.
class QxCleanerRemoveSheet : public vb::ui::Window {
public:
    QxCleanerRemoveSheet() : Window(QRectF(0, 0, 420, 170), vb::ui::TitledWindowMask) {
        auto* question = new QLabel(text("CleanerRemoveSheet-1"), this);
        question->setWordWrap(true);
        question->setGeometry(20, 16, 380, 40);
        trash = new QRadioButton(text("CleanerRemoveSheet-2"), this);
        trash->setGeometry(30, 60, 360, 22);
        erase = new QRadioButton(text("CleanerRemoveSheet-3"), this);
        erase->setGeometry(30, 86, 360, 22);
        // The ids given here are the clean-up modes themselves. selectedTag returns them and
        // sureRemove hands them to the book, so they cannot be renumbered on their own.
        group.addButton(trash, 1);
        group.addButton(erase, 2);
        cancel = new QPushButton(text("CleanerRemoveSheet-4"), this);
        cancel->setGeometry(210, 126, 90, 28);
        ok = new QPushButton(text("CleanerRemoveSheet-5"), this);
        ok->setGeometry(310, 126, 90, 28);
        ok->setDefault(true);
    }
    // checkedId is -1 while neither button is checked; askConfirmation selects one before the
    // sheet is shown, so OK finds 1 or 2.
    int selectedTag() const { return group.checkedId(); }
    // Tag 1 picks the Trash button and every other value the delete button.
    void selectTag(int tag) { (tag == 1 ? trash : erase)->setChecked(true); }

    QRadioButton *trash, *erase;
    QPushButton *ok, *cancel;
    QButtonGroup group;
};

// The engine as the book uses it, noting the bytes of each path handed over.
class QxCleanerViewController::Engine : public QxCleanerPageEngine {
public:
    Engine(QxCleanerManager& manager, QxCleanerViewController& page) : manager_(manager), page_(page) {}

    // The kinds are OR-ed bits and each is tested by itself, so 0x0A resets logs and caches as
    // well as universal binaries and leaves the other three results alone.
    void resetKinds(int kinds) override {
        if (kinds & QxCleanerScanLogsCaches) manager_.resetLogsCacheScan();
        if (kinds & QxCleanerScanLanguages) manager_.resetLanguageScan();
        if (kinds & QxCleanerScanBinaries) manager_.resetBinariesScan();
        if (kinds & QxCleanerScanBrowsers) manager_.resetBrowsersScan();
        if (kinds & QxCleanerScanPreferences) manager_.resetPreferencesScan();
    }
    void startScan(int kinds) override { manager_.startScan(kinds); }
    float rateWithFlagType(int kinds) const override { return manager_.rateWithFlagType(kinds); }
    std::uint64_t scanResultSizeWithType(int kinds) const override { return manager_.scanResultSizeWithType(kinds); }
    std::uint64_t kindSize(int kind) const override {
        // Expects exactly one kind. A combination such as 0x0A matches no case and gives 0, as
        // does the 0 of a tab without a kind.
        switch (kind) {
        case QxCleanerScanLogsCaches: return manager_.logCacheSize();
        case QxCleanerScanLanguages: return manager_.languageSize();
        case QxCleanerScanBinaries: return manager_.binarySize();
        case QxCleanerScanBrowsers: return manager_.browserSize();
        case QxCleanerScanPreferences: return manager_.preferencesSize();
        default: return 0;
        }
    }
    std::uint64_t takeChecked(int kind, bool languageByApp, QList<QxCleanerRemovalEntry>& paths,
                              QList<QxCleanerRemovalEntry>& executables) override {
        // The bytes of every path of the kind, before the engine prunes them.
        QHash<QString, std::uint64_t> bytes;
        // Goes through realSubItems and not through subItems, the list narrowed by the search
        // text, so files the search hides have their sizes noted too. A path met twice keeps the
        // size noted last.
        const auto noteGroups = [&bytes](const auto& groups) {
            for (const auto& group : groups)
                for (const QxCleanDataItemPtr& child : group->realSubItems())
                    bytes.insert(child->exactPath(), child->fileSize());
        };
        // The engine fills this with the paths it gives up for removal. The sizes have to be noted
        // before each remove call, because afterwards those items may be gone from its arrays.
        QStringList taken;
        std::uint64_t total = 0;
        switch (kind) {
        case QxCleanerScanLogsCaches:
            noteGroups(manager_.logsCacheArray());
            total = manager_.removeLogsCache(taken);
            break;
        case QxCleanerScanLanguages:
            // The same folders are held in two groupings. The flag must choose the array and the
            // removal call alike, so that sizes are noted from the grouping whose items are then
            // taken.
            noteGroups(languageByApp ? manager_.languageAppArray() : manager_.languageArray());
            total = languageByApp ? manager_.removeLanguageTypeApp(taken) : manager_.removeLanguage(taken);
            break;
        case QxCleanerScanBinaries:
            for (const QxBinaryItemPtr& item : manager_.binaresArray()) {
                const QStringList files = item->getMachPaths();
                const QList<std::uint64_t> cut = item->cutSizes();
                // Files and cut sizes are paired by position, and a file without a partner counts
                // as 0. Three files with the sizes 500 and 200 are noted as 500, 200 and 0. The
                // figure is what the cut takes off, not the size of the file.
                for (qsizetype i = 0; i < files.size(); ++i) bytes.insert(files[i], i < cut.size() ? cut[i] : 0);
            }
            total = manager_.removeBinariesFiles(taken);
            break;
        case QxCleanerScanBrowsers:
            // A browser has one level more than the other kinds: its data-kind groups hold the
            // files, so each browser's groups are gone through in turn.
            for (const QxWebCachesItemPtr& browser : manager_.browsersArray()) noteGroups(browser->realSubItems());
            total = manager_.removeWebCaches(taken);
            break;
        case QxCleanerScanPreferences:
            noteGroups(manager_.preferencesArray());
            total = manager_.removeAppLeftOver(taken);
            break;
        default: return 0;
        }
        // Binaries are cut and not removed, so they travel in a list of their own, as startClean
        // expects. Both lists are appended to and never cleared here, which lets a caller gather
        // several kinds into the same pair.
        QList<QxCleanerRemovalEntry>& into = kind == QxCleanerScanBinaries ? executables : paths;
        // A path the engine hands over without a noted size is kept with 0 bytes. The returned
        // total is the engine's own and is not added up from these entries.
        for (const QString& path : taken) into << QxCleanerRemovalEntry{path, bytes.value(path)};
        return total;
    }
    void startClean(const QStringList& paths, const QStringList& executables, int mode) override {
        // The page itself is passed as the clean-up's delegate, so progress and the final report
        // come back to cleanProgressRate and cleanEnd below, possibly on another thread.
        page_.services_.startClean(paths, executables, &page_, mode);
    }

private:
    QxCleanerManager& manager_;
    QxCleanerViewController& page_;
};

// The result list's view of the section and the engine.
class QxCleanerViewController::ResultDelegate : public QxCleanerResultControllerDelegate {
public:
    ResultDelegate(QxCleanerViewController& page) : page_(page) {}

    // The returned array wraps a reference to the engine's own list. Sorting it or removing from
    // it therefore changes what the engine holds, and a fresh wrapper is made at each call.
    std::shared_ptr<QxCleanerResultArray> scanResultData(int tab, const QString& searchStr) override {
        QxCleanerManager& m = *page_.services_.engine;
        switch (tab) {
        case QxCleanerShowLogsCache: return searched(m.logsCacheArray(), searchStr);
        case QxCleanerShowLanguage:
            // Zero is the grouping by language and any other value the grouping by application.
            // resultLanguageByApp makes the same test, so the removal takes from the grouping that
            // is on screen.
            return searched(page_.result_->languageDisplay() != 0 ? m.languageAppArray() : m.languageArray(),
                            searchStr);
        case QxCleanerShowBinaries: return std::make_shared<QxCleanerResultArrayOf<QxBinaryItem>>(m.binaresArray());
        case QxCleanerShowBrowser: return searched(m.browsersArray(), searchStr);
        case QxCleanerShowLeftOver: return searched(m.preferencesArray(), searchStr);
        default: return nullptr;
        }
    }
    void startScanByType(int kinds, bool single) override { page_.startScanByType(kinds, single); }
    void stopScanByType(int kinds, bool single) override { page_.stopScanByType(kinds, single); }
    void removeResultByType(int kinds, bool single) override { page_.removeResultByType(kinds, single); }
    void dropLanguageFolders(const QStringList& paths) override {
        page_.services_.engine->removeItemFromLanguage(paths);
    }

private:
    template <class Item>
    static std::shared_ptr<QxCleanerResultArray> searched(QList<std::shared_ptr<Item>>& list, const QString& text) {
        // The filter lives in the items, so it is set before the list is wrapped. The child counts
        // that the list then shows and sorts by already fit the search text.
        for (const auto& item : list) item->setSearchStr(text);
        return std::make_shared<QxCleanerResultArrayOf<Item>>(list);
    }
    QxCleanerViewController& page_;
};

// The editor tells the home page it is done.
class QxCleanerViewController::ExcludeDelegate : public QxCleanerExcludeViewControllerDelegate {
public:
    explicit ExcludeDelegate(QxClearHomeViewController& home) : home_(home) {}
    void excludeDidFinished(QxCleanerExcludeViewController* editor) override {
        home_.excludeDidFinished(editor->view());
    }

private:
    QxClearHomeViewController& home_;
};

QxCleanerViewController::QxCleanerViewController(const void*, vb::UserDefaults& defaults, QObject* parent)
    : QxCleanerViewController(defaults, QxCleanerServices{}, parent) {}

QxCleanerViewController::QxCleanerViewController(vb::UserDefaults& defaults, QxCleanerServices services,
                                                 QObject* parent)
    : QxPageController(QStringLiteral("Left-1-2"), parent), defaults_(defaults), services_(std::move(services)) {
    // Services that were left empty get the process-wide ones here. The rest of the class uses
    // engine, broker, center, startClean and sendExperience without testing them again.
    if (!services_.engine) services_.engine = QxCleanerManager::shareManager();
    if (!services_.broker) services_.broker = QxUserOperManager::sharedManager();
    if (!services_.center) services_.center = &vb::NotificationCenter::defaultCenter();
    if (!services_.startClean)
        services_.startClean = [](const QStringList& paths, const QStringList& cut, QxCleanDelegate* delegate,
                                  int mode) {
            QxCoreFunction::shareCoreFuction()->startCleanWithThread(paths, cut, delegate, mode);
        };
    if (!services_.sendExperience)
        services_.sendExperience = [](int type, qint64 count) {
            QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::experienceWithType(type, count));
        };
    findFilesController_ = std::make_unique<QxFindFilesViewController>(defaults_);
    findFilesController_->setDelegate(this);
    engine_ = std::make_unique<Engine>(*services_.engine, *this);
    // The result list keeps a plain pointer to this delegate, so the delegate is made before the
    // list and has to outlive it; the destructor sees to the second half.
    resultDelegate_ = std::make_unique<ResultDelegate>(*this);
    result_ = new QxCleanerResultController(resultDelegate_.get(), this);
    result_->setExcludeManager(services_.exclude);
    // The book receives this object as its sink while startPage_ and home_ do not exist yet. The
    // sink methods that use those two can be called only after the lines below have run.
    book_ = std::make_unique<QxCleanerPageBook>(*engine_, static_cast<QxCleanerPageSink&>(*this), defaults_);
    startPage_ = std::make_unique<QxCleanerMainController>(defaults_);
    startPage_->setMainControllerDelegate(this);
    startPage_->setScanDelegate(this);
    home_ = std::make_unique<QxClearHomeViewController>(defaults_);
    home_->setDelegate(this);
    excludeDelegate_ = std::make_unique<ExcludeDelegate>(*home_);
    // The editor is made when this function is first called, not along with the home page.
    home_->setExcludeEditor([this] { return excludeEditor()->view(); });
    // Set only once the book and the pages that scan results reach exist, because the engine's
    // callbacks go straight through to them.
    services_.engine->setDelegate(this);

    // The check-up: the coordinator names its participant as the notice's object.
    vb::NotificationCenter& center = *services_.center;
    // This notice and the next two are limited to those that carry this page as their object, so
    // orders meant for another participant of the check-up are not acted on here.
    center.addObserver(this, QString::fromLatin1(qxcheckup::StartScanNotify), this,
                       [this](const vb::Notification&) { book_->startScanAll(); });
    center.addObserver(this, QString::fromLatin1(qxcheckup::StopScanNotify), this,
                       [this](const vb::Notification&) { book_->stopAllScan(); });
    center.addObserver(this, QString::fromLatin1(qxcheckup::StartCleanNotify), this,
                       [this](const vb::Notification&) { book_->cleanerAll(); });
    // The end of the whole check-up concerns every participant and not one in particular, so no
    // object is asked for.
    center.addObserver(this, QString::fromLatin1(qxcheckup::AllScanEnd), nullptr,
                       [this](const vb::Notification&) { book_->allScanEnd(); });
    services_.broker->updateOperObjs(this);
    title_ = text("Cleaner-1-1");
    iconName_ = QStringLiteral("clearIcon");
    QxDuplicateServices duplicates;
    // The duplicate finder asks through the same confirmation, so its files follow the clean-up
    // mode chosen on the shared sheet.
    duplicates.showRemoveFilesWnd = [this](std::function<void(bool)> answer) { showRemoveFilesWnd(std::move(answer)); };
    duplicateController_ = new QxDuplicateController(defaults_, std::move(duplicates), this);
}

QxCleanerViewController::~QxCleanerViewController() {
    // The pages that point back at this object or at its delegates go first, while those still
    // exist. The result list is deleted by hand for that reason: left to its QObject parent it
    // would go after the members, when resultDelegate_ had already been destroyed.
    findFilesController_.reset();
    excludeEditor_.reset();
    delete result_;
    services_.center->removeObserver(this);
    // The engine is shared, so its delegate is cleared only if it is still this page; a delegate
    // that someone else has set since then stays.
    if (services_.engine->delegate() == this) services_.engine->setDelegate(nullptr);
    // The sheet is made without a parent, so nothing else deletes it. If it was never shown there
    // is nothing to delete.
    delete sheet_;
}

void QxCleanerViewController::loadView() {
    auto* view = new QxCleanerSectionView(QRectF(0, 0, 600, 440));
    view->setAutoresizesSubviews(true);
    sectionView_ = view;
    setView(view);
    // Comes after sectionView_ is set, since show() fills the content area only when it finds that
    // view.
    show(QxCleanerShowMain, "Cleaner-1-1", QStringLiteral("clearIcon"));
}

// --- showing sub-pages ---

void QxCleanerViewController::show(QxCleanerTab type, const char* titleKey, const QString& iconName) {
    // The tab is recorded here and in the book before anything is refreshed, because
    // resultSingleScan judges by shown_ when the book asks for it.
    shown_ = type;
    book_->setShownTab(type);
    title_ = text(titleKey);
    iconName_ = iconName;
    showPart(type == QxCleanerShowMain ? QString() : QString::fromLatin1(titleKey));
    // Before loadView there is no section view. The tab, title and description are still set then,
    // and just the drawing is left out.
    if (auto* section = static_cast<QxCleanerSectionView*>(sectionView_.data())) {
        vb::ui::View* page = subPageView(type);
        if (!page) {
            // A show type of no sub-page: an empty page with its title.
            auto* empty = new QxEmptyPageView();
            empty->setTitle(title_);
            page = empty;
        }
        section->showContent(page);
        // The junk tabs have one view between them, so the list must be told which kind it now
        // stands for and how far that kind's scan has come. Tabs without a kind give 0 and leave
        // the list as it was.
        const int kind = QxCleanerPageBook::kindOfTab(type);
        if (kind != 0) result_->showResultView(type, services_.engine->rateWithFlagType(kind));
    }
    // Two tabs have a fixed description. For the others the book is asked, since their text
    // depends on the state of the scan and its sizes.
    switch (type) {
    case QxCleanerShowDuplicate: description_ = text("Cleaner-11-18"); break;
    case QxCleanerShowCleanerFile: description_ = text("Cleaner-9-14"); break;
    case QxCleanerShowMain:
    case QxCleanerShowQuickCleaner: book_->refreshDataView(255); break;
    default: book_->refreshDataView(QxCleanerPageBook::kindOfTab(type)); break;
    }
    // Needed even though setDescription redraws the header too: the fixed descriptions do not pass
    // through it, and the title and icon have changed in each case.
    setHeader();
}

// Made on first use and kept from then on, so opening the editor again finds the same object.
QxCleanerExcludeViewController* QxCleanerViewController::excludeEditor() {
    if (!excludeEditor_) {
        excludeEditor_ = std::make_unique<QxCleanerExcludeViewController>(services_.exclude, services_.center);
        excludeEditor_->setDelegate(excludeDelegate_.get());
    }
    return excludeEditor_.get();
}

// Null means that the tab has no page, and show() then puts up an empty one with the title. The
// five junk tabs return the same view, so moving between them swaps no views.
vb::ui::View* QxCleanerViewController::subPageView(QxCleanerTab type) {
    switch (type) {
    case QxCleanerShowMain: return home_->view();
    case QxCleanerShowQuickCleaner: return startPage_->view();
    case QxCleanerShowDuplicate: return duplicateController_->view();
    case QxCleanerShowCleanerFile: return findFilesController_->view();
    case QxCleanerShowLogsCache:
    case QxCleanerShowLanguage:
    case QxCleanerShowBinaries:
    case QxCleanerShowBrowser:
    case QxCleanerShowLeftOver: return result_->view();
    default: return nullptr;
    }
}

// Moves the selection in the shell to the tab. Without a host, as before the page is placed in
// one, there is no selection to move.
void QxCleanerViewController::selectTab(int tab) {
    if (host()) host()->setCurrentSelectedItem(tab);
}

void QxCleanerViewController::setHeader() {
    if (auto* section = static_cast<QxCleanerSectionView*>(sectionView_.data()))
        section->setHeader(headerImage(iconName_), title_, description_);
}

// The key passed here and in the methods below serves twice in show(): it is looked up for the
// title, and it names the part given to showPart, except for the main page, whose part is empty.
void QxCleanerViewController::showCleanerMainView() {
    show(QxCleanerShowMain, "Cleaner-1-1", QStringLiteral("clearIcon"));
}
void QxCleanerViewController::showDuplicateView() {
    show(QxCleanerShowDuplicate, "Cleaner-2-1", QStringLiteral("duplicateIcon"));
}
void QxCleanerViewController::showLogsCacheView() {
    show(QxCleanerShowLogsCache, "Cleaner-3-1", QStringLiteral("logsCacheIcon"));
}
void QxCleanerViewController::showLanguageView() {
    show(QxCleanerShowLanguage, "Cleaner-4-1", QStringLiteral("languageIcone"));
}
void QxCleanerViewController::showBinariesView() {
    show(QxCleanerShowBinaries, "Cleaner-6-1", QStringLiteral("binariesIcon"));
}
void QxCleanerViewController::showBrowserView() {
    show(QxCleanerShowBrowser, "Cleaner-5-1", QStringLiteral("browserIcon"));
}
void QxCleanerViewController::showLeftOverView() {
    show(QxCleanerShowLeftOver, "Cleaner-7-1", QStringLiteral("leftOverIcon"));
}
void QxCleanerViewController::showQuickCleanerView() {
    show(QxCleanerShowQuickCleaner, "Cleaner-9-5", QStringLiteral("QuickCleanIcon"));
}
void QxCleanerViewController::showCleanerFileView() {
    show(QxCleanerShowCleanerFile, "Cleaner-9-13", QStringLiteral("FileFinderIcon"));
}

// Goes through show() and so puts back title, icon and description together after one of the two
// headers below has replaced them.
void QxCleanerViewController::findFilesViewControllerShowMainHeader() { showCleanerFileView(); }
// Changes the three header texts and nothing else. The finder stays in the content area and shown_
// still names its tab, so the next show() replaces this header.
void QxCleanerViewController::findFilesViewControllerShowSizeHeader() {
    title_ = text("Cleaner-11-1");
    description_ = text("Cleaner-11-2");
    iconName_ = QStringLiteral("bigfile");
    setHeader();
}
void QxCleanerViewController::findFilesViewControllerShowTimeHeader() {
    title_ = text("Cleaner-11-17");
    description_ = text("Cleaner-11-18");
    iconName_ = QStringLiteral("oldFile");
    setHeader();
}

// --- requests of the sub-pages ---

void QxCleanerViewController::startScanByType(int kinds, bool single) { book_->startScanByType(kinds, single); }
// The single flag does not matter for a stop: whatever started the kinds, the book is told only
// which ones to end.
void QxCleanerViewController::stopScanByType(int kinds, bool) { book_->stopScanByType(kinds); }
void QxCleanerViewController::removeResultByType(int kinds, bool single) { book_->removeResultByType(kinds, single); }
void QxCleanerViewController::showRemoveFilesWnd(std::function<void(bool)> answer) {
    book_->showRemoveFilesWnd(std::move(answer));
}

void QxCleanerViewController::showResultView(int tab) {
    switch (tab) {
    case QxCleanerShowDuplicate: showDuplicateView(); break;
    case QxCleanerShowLogsCache: showLogsCacheView(); break;
    case QxCleanerShowLanguage: showLanguageView(); break;
    case QxCleanerShowBinaries: showBinariesView(); break;
    case QxCleanerShowBrowser: showBrowserView(); break;
    case QxCleanerShowLeftOver: showLeftOverView(); break;
    default: break;
    }
    selectTab(tab);
}

// The tab becomes its kind, the kind its size in bytes, and the formatted size fills the marker of
// the text. A tab without a kind ends up with the text for 0 bytes.
QString QxCleanerViewController::stringWithResult(int tab) {
    return fillFormat(text("Cleaner-1-6"), stringFromFileSize(engine_->kindSize(QxCleanerPageBook::kindOfTab(tab))));
}

// The home page's quick scan and quick clean go through the start page's
// buttons, with the kinds its switches include.
int QxCleanerViewController::currentScanTypeFlags() { return startPage_->currentScanFlags(); }

void QxCleanerViewController::quickScan() {
    // The start page sends its request back through startScanByType into the same book, so the
    // mark for a quick clean has to be set before it. quickScanStarted follows once that request
    // has been made.
    book_->setQuickCleaner(true);
    startPage_->quickScan();
    book_->quickScanStarted();
}

void QxCleanerViewController::quickCleaner() {
    // Set first for the same reason as in quickScan: the removal that the start page asks for
    // comes back to the book, which must already know that it belongs to a quick clean.
    book_->setQuickCleaner(true);
    startPage_->removeAllAction();
}

void QxCleanerViewController::stopQuickCleaner() { startPage_->cancelScanAction(); }

void QxCleanerViewController::quickCleanAction() {
    // The page is shown before the selection moves, and the two detail actions below do it in the
    // same order.
    showQuickCleanerView();
    selectTab(QxCleanerShowQuickCleaner);
}
void QxCleanerViewController::duplicateDetailAction() {
    showDuplicateView();
    selectTab(QxCleanerShowDuplicate);
}
void QxCleanerViewController::fileDetailAction() {
    showCleanerFileView();
    selectTab(QxCleanerShowCleanerFile);
}

// --- engine and core library ---

void QxCleanerViewController::refreshDataView(int kind) {
    book_->refreshDataView(kind);
    setHeader();
}
// The rate passed in is not handed on; the book has rateWithFlagType of the engine adapter for the
// current figure. Its answer goes back to the engine as it is.
bool QxCleanerViewController::progressRate(int kind, float) { return book_->progressRate(kind); }
void QxCleanerViewController::scanEnd(int kind) { book_->scanEnd(kind); }

bool QxCleanerViewController::cleanProgressRate(float increment) {
    // The book and the views belong to this object's thread, so a call from another one is queued
    // over to it. That caller gets false at once and never the book's own answer. Queued calls
    // from one thread keep their order, so the last progress step is handled before the end
    // report, and calls still waiting when this object goes are dropped.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, increment] { book_->cleanProgressRate(increment); }, Qt::QueuedConnection);
        return false;
    }
    return book_->cleanProgressRate(increment);
}

void QxCleanerViewController::cleanEnd(const QxCleanReport& report) {
    // As for the progress, but the report is captured by value: the caller's reference may be gone
    // by the time the queued call runs.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, report] { book_->cleanEnd(report); }, Qt::QueuedConnection);
        return;
    }
    book_->cleanEnd(report);
}

// --- the confirmation sheet ---

void QxCleanerViewController::askConfirmation(std::function<void(bool)> answer) {
    // Kept until one of the two buttons is pressed, since this method returns while the sheet is
    // still open.
    completionHandler_ = std::move(answer);
    if (!sheet_) sheet_ = new QxCleanerRemoveSheet();
    QxCleanerRemoveSheet* sheet = sheet_;
    // The sheet is kept between showings, so the mode is set anew each time; otherwise a choice
    // that was cancelled would still be selected.
    sheet->selectTag(book_->sheetInitialTag());
    // The buttons are connected at each showing, so the earlier connections must go first. Without
    // this, one click on OK in the third showing would run sureRemove three times.
    QObject::disconnect(sheet->ok, nullptr, this, nullptr);
    QObject::disconnect(sheet->cancel, nullptr, this, nullptr);
    connect(sheet->ok, &QPushButton::clicked, this, [this] { sureRemove(); });
    connect(sheet->cancel, &QPushButton::clicked, this, [this] { cancelRemove(); });
    // Without a view, or when the view is in no window of this kind, there is nothing to attach a
    // sheet to and it opens as a window of its own. Both closing methods check sheetParent to tell
    // the two cases apart.
    auto* window = view() ? dynamic_cast<vb::ui::Window*>(view()->window()) : nullptr;
    if (window)
        window->beginSheet(sheet);
    else
        sheet->orderFront();
}

vb::ui::Window* QxCleanerViewController::removeFilesSureWnd() const { return sheet_; }
// Gives 0, which is neither of the two modes, until the sheet has been asked for once.
int QxCleanerViewController::sheetSelectedTag() const { return sheet_ ? sheet_->selectedTag() : 0; }
void QxCleanerViewController::selectSheetTag(int tag) {
    if (sheet_) sheet_->selectTag(tag);
}

void QxCleanerViewController::sureRemove() {
    if (!sheet_) return;
    // The mode is stored before the answer is given, because the removal that the answer sets off
    // depends on it.
    book_->settingCleanupLocation(sheet_->selectedTag());
    if (sheet_->sheetParent())
        sheet_->sheetParent()->endSheet(sheet_);
    else
        sheet_->orderOut();
    // The handler is taken out of the member before it runs. It is thus called once at most, and
    // if it asks for another confirmation, the handler stored by that question is not wiped
    // afterwards.
    if (auto answer = std::exchange(completionHandler_, {})) answer(true);
}

// Leaves the stored mode alone: a choice made on the sheet counts only when OK is pressed.
void QxCleanerViewController::cancelRemove() {
    if (!sheet_) return;
    if (sheet_->sheetParent())
        sheet_->sheetParent()->endSheet(sheet_);
    else
        sheet_->orderOut();
    if (auto answer = std::exchange(completionHandler_, {})) answer(false);
}

// --- the sink: sub-pages, header, shell, broker, usage ---

void QxCleanerViewController::startPageDisplayStat(int stat) { startPage_->setCurrentDisplayStat(stat); }
void QxCleanerViewController::startPageProgress(float rate) { startPage_->refreshProgress(rate); }
int QxCleanerViewController::startPageScanFlags() { return startPage_->currentScanFlags(); }
void QxCleanerViewController::homeDisplayStat(int stat) { home_->setCurrentDisplayStat(stat); }
void QxCleanerViewController::homeProgress(float rate) { home_->refreshProgress(rate); }
void QxCleanerViewController::homeScanEnd(std::uint64_t bytes) { home_->scanEnd(bytes); }
void QxCleanerViewController::homeCleanerEnd(std::uint64_t bytes) {
    home_->cleanerEnd(fillFormat(text("Cleaner-1-18-1"), stringFromFileSize(bytes)));
}
void QxCleanerViewController::homeCleanResultText(std::uint64_t bytes) {
    home_->cleanResultTextField()->setText(fillFormat(text("Cleaner-1-2"), stringFromFileSize(bytes)));
}
void QxCleanerViewController::resultReloadDataView() { result_->reloadDataView(); }
void QxCleanerViewController::resultDisplayStat(int tab, int stat, bool refresh) {
    result_->setCurrentDisplayStat(tab, stat, refresh);
    if (stat != QxCleanerDisplayScanEnd) return;
    // Kinds that have ended are collected here until no scan runs. If the languages end while the
    // browsers are still being scanned, the first language rows are drawn now; when the browsers
    // end last, both kinds are gone through in full.
    if (!iconTabs_.contains(tab)) iconTabs_ << tab;
    // While other kinds' scans run, only the rows in sight when this kind's
    // tab first shows: a few dozen icons take little processor from them.
    if (book_->runThread() != 0) {
        prepareIcons({tab}, false);
        return;
    }
    // Once no scan runs, all of them: the tab in front first, then the tabs
    // with applications, whose rows cost the most.
    QList<int> order;
    for (int next : {result_->cleanTabView(), int(QxCleanerShowLanguage), int(QxCleanerShowBinaries),
                     int(QxCleanerShowLogsCache), int(QxCleanerShowBrowser), int(QxCleanerShowLeftOver)})
        if (iconTabs_.contains(next) && !order.contains(next)) order << next;
    prepareIcons(order, true);
    iconTabs_.clear();
}

namespace {

// The rows that show first when a tab or a group opens: their icons are drawn first.
constexpr qsizetype kRowsInSight = 40;

// The icons are drawn on a queue of their own: one processor at most.
vb::dispatch::SerialQueue& iconQueue() {
    // Made at the first call and kept for the life of the process. Being serial, it finishes one
    // pass before the next begins.
    static vb::dispatch::SerialQueue queue(QStringLiteral("result-icons"));
    return queue;
}

// A top-level row with what the list sorts it by.
struct SortedRow {
    QxCleanerResultController::RowKey key;
    // Holds the item by shared pointer, so it is still there when its turn comes even if the
    // engine has dropped it by then.
    QxCleanBaseItemPtr item;
};

// The rows of one tab whose icons are drawn from their files.
struct TabIcons {
    QList<SortedRow> top;              // applications, in the engine's order
    QList<QxCleanDataItemPtr> leaves;  // the first rows of each group
};

template <class Item>
void addTop(TabIcons& icons, const QList<std::shared_ptr<Item>>& items) {
    for (const std::shared_ptr<Item>& item : items)
        icons.top << SortedRow{QxCleanerResultController::rowKey(*item), item};
}

template <class Group>
void addLeaves(TabIcons& icons, const QList<std::shared_ptr<Group>>& groups) {
    // Takes from the filtered children, as the list shows them. A group of 100 gives its first 40,
    // a group of 12 all of them and an empty one nothing.
    for (const std::shared_ptr<Group>& group : groups) icons.leaves << group->subItems().mid(0, kRowsInSight);
}

// Items of any other type are passed over. The same drawn object goes into each call of one pass,
// which is how an application met on both tabs is recognised.
void prepareTopIcon(const QxCleanBaseItem& item, QxLazyIcon::Drawn& drawn) {
    if (auto* app = dynamic_cast<const QxBinaryItem*>(&item))
        app->prepareItemImage(&drawn);
    else if (auto* language = dynamic_cast<const QxLanguageItem*>(&item))
        language->prepareItemImage(&drawn);
}

}  // namespace

// The icons of a kind's rows are drawn from their files (an application's
// bundle and icon file, a file's type): on the main thread, the first show of
// the kind's tab would wait for every row in view. They are drawn ahead on a
// queue of their own in the order they show: each tab's top rows in sight (in
// the list's present order) first; with `all`, then the first rows of each
// group and the other top rows. A row shown before its icon is drawn draws its
// own, the same picture. An application's icon is drawn once for its rows on
// the language and executables tabs.
void QxCleanerViewController::prepareIcons(const QList<int>& tabs, bool all) {
    // All reading of the engine's lists happens here, before the work is handed over. The queue
    // gets shared pointers and ready sort keys, so it never walks a list that a scan or a sort may
    // be changing.
    QxCleanerManager& m = *services_.engine;
    QList<TabIcons> work;
    for (int tab : tabs) {
        TabIcons icons;
        switch (tab) {
        case QxCleanerShowLogsCache: addLeaves(icons, m.logsCacheArray()); break;
        case QxCleanerShowLanguage:  // the groups by language and their folders show flags
            addTop(icons, m.languageAppArray());
            break;
        case QxCleanerShowBinaries: addTop(icons, m.binaresArray()); break;
        case QxCleanerShowBrowser:
            for (const QxWebCachesItemPtr& browser : m.browsersArray()) addLeaves(icons, browser->subItems());
            break;
        case QxCleanerShowLeftOver: addLeaves(icons, m.preferencesArray()); break;
        default: break;
        }
        // Without `all` just the top rows remain. Logs, browsers and leftovers have none of those
        // to draw, so they add no work until the full pass.
        if (!all) icons.leaves.clear();
        if (!icons.top.isEmpty() || !icons.leaves.isEmpty()) work << std::move(icons);
    }
    if (work.isEmpty()) return;
    // Column and direction are read now, with the keys. If the user sorts by something else while
    // the pass runs, the icons are drawn in the former order, which changes when they are ready
    // but not how they look.
    const int column = result_->currentOrderColumn();
    const bool asc = result_->isSortAsc();
    iconQueue().async([work = std::move(work), column, asc, all]() mutable {
        const QCollator collator;  // the default locale's, as the list's own sort
        const auto less = [column, asc, &collator](const SortedRow& a, const SortedRow& b) {
            const int r = QxCleanerResultController::compareRows(a.key, b.key, column, &collator);
            // The sign is turned for the descending order instead of negating the result, so equal
            // rows compare false both ways, as the sort requires. With r = -1 the first row comes
            // first when ascending, and with r = 1 when descending.
            return (asc ? r : -r) < 0;
        };
        QxLazyIcon::Drawn drawn;
        for (TabIcons& icons : work) {
            // Stops at the end of a short list: 12 rows give 12, 300 give 40. The partial sort
            // puts those 40 in their final order and leaves the other 260 behind them in no
            // particular order, which is cheaper than sorting them all.
            const auto inSight = icons.top.begin() + std::min(icons.top.size(), kRowsInSight);
            std::partial_sort(icons.top.begin(), inSight, icons.top.end(), less);
            for (auto row = icons.top.begin(); row != inSight; ++row) prepareTopIcon(*row->item, drawn);
        }
        if (!all) return;
        // The rows out of sight come after the first rows of every group on every tab, since
        // opening a group needs those sooner.
        for (const TabIcons& icons : work)
            for (const QxCleanDataItemPtr& leaf : icons.leaves) leaf->prepareFileIcon();
        // Starts where the first loop stopped. The partial sort has moved the rows in sight to the
        // front, so from position 40 on are exactly those not drawn yet, and shorter lists are
        // skipped.
        for (const TabIcons& icons : work)
            for (qsizetype i = kRowsInSight; i < icons.top.size(); ++i) prepareTopIcon(*icons.top.at(i).item, drawn);
    });
}
void QxCleanerViewController::resultAllDisplayStat(int stat) {
    // The states are set without a refresh, which then follows once at the end for all of them.
    // Only the start of a clean also needs the rows laid out again, as the items taken for removal
    // have left the arrays.
    result_->setAllSubItemDisplayStat(stat, false);
    if (stat == QxCleanerDisplayCleaning) result_->reloadDataView();
    result_->refreshDisplayStat();
}
void QxCleanerViewController::resultKeptItems(const QList<QxCleanPathResult>& kept) {
    QList<QxKeptItem> items;
    for (const QxCleanPathResult& item : kept) items.append({item.path, item.error});
    result_->showKeptItems(items);
}
void QxCleanerViewController::resultHomeScanStat(bool homeScanEnded) { result_->setHomeScanStat(homeScanEnded); }
int QxCleanerViewController::resultSingleScan() {
    // The list keeps its state while another tab is in front, so it is asked only when a junk tab
    // is shown. The range test relies on the five junk tabs being consecutive, from logs and
    // caches to leftovers.
    return shown_ >= QxCleanerShowLogsCache && shown_ <= QxCleanerShowLeftOver ? result_->getSingleScan() : 0;
}
void QxCleanerViewController::resultProgress(float rate) { result_->refreshProgress(rate); }
bool QxCleanerViewController::resultLanguageByApp() { return result_->languageDisplay() != 0; }
// A junk clean's progress goes to the start page, the duplicate finder and the
// result list, whichever is shown (each shows it only in its own state); the
// duplicate finder's own removal reaches its bar through its own delegate.
void QxCleanerViewController::cleanProgress(float progress) {
    startPage_->refreshProgress(progress);
    duplicateController_->refreshProgress(progress);
    result_->refreshProgress(progress);
}

void QxCleanerViewController::setDescription(const QString& key, std::optional<std::uint64_t> size) {
    const QString format = QXLOCALESTRING(key);
    // Tests whether a size was given and not whether it is above zero: a size of 0 is written into
    // the text, while no size at all leaves the text as it stands.
    description_ = size ? fillFormat(format, stringFromFileSize(*size)) : format;
    setHeader();
}

void QxCleanerViewController::setAnimationItem(int tab, bool run) {
    if (host()) host()->setAnimationItem(tab, run);
}
void QxCleanerViewController::startUserOper() { services_.broker->startUserOper(this); }
void QxCleanerViewController::userOperEnd() { services_.broker->userOperEnd(this); }
void QxCleanerViewController::postProgressInfo(float value) {
    services_.broker->postProgressInfo(value, QString(), this);
}
void QxCleanerViewController::scanEndInfo(std::uint64_t bytes) {
    // The type is spelled out because std::uint64_t is not the same type as quint64 on every
    // platform, and the variant would otherwise hold a different type from one to the next.
    services_.broker->scanEndInfo(QVariant::fromValue<quint64>(bytes), this);
}
void QxCleanerViewController::cleanEndInfo(std::uint64_t bytes) {
    services_.broker->cleanEndInfo(QVariant::fromValue<quint64>(bytes), this);
}
void QxCleanerViewController::countUsage(const QString& counter) {
    QxUserActionManager::shareManager()->count(counter);
}
void QxCleanerViewController::sendExperience(int type, std::int64_t count) { services_.sendExperience(type, count); }
void QxCleanerViewController::postRefreshLastCleanerInfo() {
    services_.center->postNotificationName(QStringLiteral("RefreshLastCleanerInfo"));
}
