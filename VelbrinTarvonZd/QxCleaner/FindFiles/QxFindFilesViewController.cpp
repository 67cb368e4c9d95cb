#include "VelbrinTarvonZd/QxCleaner/FindFiles/QxFindFilesViewController.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

#include "QxUICommon/QxBaseImageUtil/QxBaseImageUtil.h"
#include "VelbrinTarvonZd/QxCleaner/FindFiles/QxFindFilesCriteria.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/open_panel.h"
#include "platform/ui/window.h"

#include "platform/defaults/keys.h"
namespace {

QString text(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

QString fill(const QString& format, const char* spec, const QString& value) {
    QString out = format;
    const qsizetype at = out.indexOf(QLatin1String(spec));
    if (at >= 0) out.replace(at, qsizetype(std::strlen(spec)), value);
    return out;
}

class FlippedView : public vb::ui::View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

constexpr qreal kPageWidth = 600, kPageHeight = 368;

}  // namespace

QxFindFilesViewController::QxFindFilesViewController(vb::UserDefaults& defaults, QObject* parent)
    : QxFindFilesViewController(defaults, Services{}, parent) {}

QxFindFilesViewController::QxFindFilesViewController(vb::UserDefaults& defaults, Services services, QObject* parent)
    : QObject(parent), defaults_(defaults), services_(std::move(services)) {
    if (!services_.removeFiles)
        services_.removeFiles = [](const QList<QByteArray>& paths, const QList<vb::removal::Identity>& found, int mode,
                                   std::function<void(QxCleanReport)> done) {
            vb::dispatch::asyncGlobal([paths, found, mode, done = std::move(done)] {
                QxCleanReport report =
                    QxCoreFunction::shareCoreFuction()->startCleanHostPaths(paths, nullptr, mode, found);
                vb::dispatch::asyncMain([done, report] { done(report); });
            });
        };
    if (!services_.sendUserAction)
        services_.sendUserAction = [] {
            QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::userActionExperience());
        };
    findType_ = 0;
    findHelper_ = std::make_unique<QxFindFilesHelper>();
    findHelper_->setDelegate(this);
    findFilePath_ = vb::root::macHome();
}

QxFindFilesViewController::~QxFindFilesViewController() {
    findHelper_.reset();
    if (slide_) slide_->stopAnimation();
    delete oversize_;
    delete view_.data();
}

vb::ui::View* QxFindFilesViewController::view() {
    if (!view_) buildView();
    return view_;
}

void QxFindFilesViewController::buildView() {
    const qreal W = kPageWidth, H = kPageHeight;
    auto* page = new FlippedView(QRectF(0, 0, W, H), nullptr);
    page->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    view_ = page;

    workView_ = new FlippedView(QRectF(0, 0, W, H), nullptr);
    workView_->setBackgroundColor(Qt::white);
    workView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    page->addSubview(workView_);

    switchoverView_ = new QxSwitchoverView(QRectF(100, 8, W - 200, 184), nullptr);
    switchoverView_->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMaxXMargin);
    switchoverView_->setDelegate(this);
    workView_->addSubview(switchoverView_);
    switchoverView_->awakeFromNib();

    settingView_ = new FlippedView(QRectF(0, 196, W, 104), nullptr);
    settingView_->setAutoresizingMask(vb::ui::ViewWidthSizable);
    workView_->addSubview(settingView_);

    const auto makePanel = [&](QLabel*& title, QLabel*& subTitle, QComboBox*& combo, QComboBox*& popup) {
        auto* panel = new FlippedView(QRectF(0, 0, W, 104), nullptr);
        panel->setAutoresizingMask(vb::ui::ViewWidthSizable);
        title = new QLabel(panel);
        title->setAlignment(Qt::AlignCenter);
        title->setFont(vb::ui::look::boldFont(vb::ui::look::Title));
        title->setGeometry(0, 0, int(W), 26);
        subTitle = new QLabel(panel);
        subTitle->setAlignment(Qt::AlignCenter);
        subTitle->setFont(vb::ui::look::font(12));
        subTitle->setStyleSheet(QStringLiteral("color: #5a6470;"));
        subTitle->setGeometry(0, 28, int(W), 20);
        combo = new QComboBox(panel);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setGeometry(int(W / 2) - 110, 58, 120, 26);
        popup = new QComboBox(panel);
        popup->setGeometry(int(W / 2) + 16, 58, 96, 26);
        connect(combo, &QComboBox::currentTextChanged, this, [this] { valueChanged(); });
        connect(popup, &QComboBox::activated, this, [this] { unitChanged(); });
        return panel;
    };
    settingViewSize_ = makePanel(titleSize_, subTitleSize_, comboxSize_, popupSize_);
    settingViewTime_ = makePanel(titleTime_, subTitleTime_, comboxTime_, popupTime_);
    popupSize_->addItems({text("Cleaner-10-1"), text("Cleaner-10-2")});

    bottomView_ = new FlippedView(QRectF(0, H - 56, W, 56), nullptr);
    bottomView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewMinYMargin);
    bottomView_->setBackgroundColor(QColor(0xf4, 0xf6, 0xf8));
    workView_->addSubview(bottomView_);
    bottomViewNomal_ = new FlippedView(QRectF(1, 1, W - 2, 54), nullptr);
    pathField_ = new QLineEdit(bottomViewNomal_);
    pathField_->setReadOnly(true);
    pathField_->setGeometry(16, 14, int(W) - 290, 26);
    pathButton_ = new QPushButton(text("Cleaner-10-25"), bottomViewNomal_);
    pathButton_->setGeometry(int(W) - 266, 13, 110, 28);
    connect(pathButton_, &QPushButton::clicked, this, [this] { pathSettingClick(); });
    findFileButton_ = new QPushButton(bottomViewNomal_);
    findFileButton_->setGeometry(int(W) - 142, 12, 124, int(QxBaseImageUtil::kType1Height));
    findFileButton_->setFlat(true);
    connect(findFileButton_, &QPushButton::clicked, this, [this] { findClick(); });
    bottomViewLoading_ = new FlippedView(QRectF(1, 1, W - 2, 54), nullptr);
    findLoadingView_ = new QxSpinnerView(QRectF(W / 2 - 80, 15, 24, 24), bottomViewLoading_);
    auto* searching = new QLabel(text("Cleaner-10-26"), bottomViewLoading_);
    searching->setGeometry(int(W / 2) - 48, 15, 200, 24);

    // awakeFromNib
    settingView_->addSubview(settingViewSize_);
    pathField_->setText(findFilePath_);
    showBottomView(false);
    popupTime_->addItems({text("Cleaner-10-6"), text("Cleaner-10-7")});
    setupCombox();
    setupTitles();
    const QImage face = QxBaseImageUtil::baseButtonImage(1, findFileButton_->size(), text("Cleaner-10-9"));
    findFileButton_->setIcon(QPixmap::fromImage(face));
    findFileButton_->setIconSize(findFileButton_->size());
    findFileButton_->setText(QString());
}

bool QxFindFilesViewController::sizePanelShown() const {
    return settingViewSize_ && settingViewSize_->superview() == settingView_;
}

void QxFindFilesViewController::setFindFilePath(const QString& path) {
    findFilePath_ = path;
    if (pathField_) pathField_->setText(path);
}

void QxFindFilesViewController::setupCombox() {
    const auto refill = [](QComboBox* combo, const QList<int>& items) {
        const QSignalBlocker quiet(combo);
        const QString typed = combo->currentText();
        combo->clear();
        for (int v : items) combo->addItem(QString::number(v));
        combo->setCurrentIndex(-1);
        combo->setEditText(qxComboTextAfterUnitChange(typed, items));
    };
    refill(comboxSize_, qxSizeComboItems(popupSize_->currentIndex()));
    refill(comboxTime_, qxAgeComboItems(popupTime_->currentIndex()));
}

void QxFindFilesViewController::setupTitles() {
    titleSize_->setText(text("Cleaner-10-10"));
    titleTime_->setText(text("Cleaner-10-3"));
    const QString size = qxFormatG(qxCriterionValue(comboxSize_->currentText())) + popupSize_->currentText();
    subTitleSize_->setText(fill(text("Cleaner-10-11"), "%@", size));
    const char* timeKey = popupTime_->currentIndex() == QxAgeDays ? "Cleaner-10-5" : "Cleaner-10-4";
    subTitleTime_->setText(fill(text(timeKey), "%g", qxFormatG(qxCriterionValue(comboxTime_->currentText()))));
}

void QxFindFilesViewController::valueChanged() { setupTitles(); }

void QxFindFilesViewController::unitChanged() {
    setupCombox();
    setupTitles();
}

void QxFindFilesViewController::showFindFaild() {
    // The title of the panel in view.
    (findType_ == 1 ? titleTime_ : titleSize_)->setText(text("Cleaner-10-12"));
}

void QxFindFilesViewController::showBottomView(bool loading) {
    for (vb::ui::View* bar : {bottomViewNomal_, bottomViewLoading_})
        if (bar->superview()) bar->removeFromSuperview();
    vb::ui::View* bar = loading ? bottomViewLoading_ : bottomViewNomal_;
    bar->setFrame(bottomView_->bounds().adjusted(1, 1, -1, -1));
    bottomView_->addSubview(bar);
    bar->show();
    loading_ = loading;
    if (delegate_) delegate_->setAnimationItem(8, loading);
    if (loading)
        findLoadingView_->startAnimation();
    else
        findLoadingView_->stopAnimation();
    switchoverView_->setEnabled(!loading);
    for (QComboBox* c : {comboxSize_, comboxTime_, popupSize_, popupTime_}) c->setEnabled(!loading);
}

void QxFindFilesViewController::pathSettingClick() {
    auto* panel = vb::ui::OpenPanel::openPanel();
    panel->setCanChooseDirectories(true);
    panel->setCanChooseFiles(false);
    panel->setAllowsMultipleSelection(false);
    panel->setMinSize(panel->frame().size());
    panel->setMaxSize(panel->frame().size());
    auto* window = view_ ? dynamic_cast<vb::ui::Window*>(view_->window()) : nullptr;
    QPointer<QxFindFilesViewController> self(this);
    panel->beginSheetModalForWindow(window, [self, panel](int result) {
        if (!self || result != vb::ui::ModalResponseOK || panel->paths().isEmpty()) return;
        self->setFindFilePath(panel->paths().last());
    });
}

void QxFindFilesViewController::findClick() {
    if (loading_ || sliding_) return;
    view();
    setupTitles();
    showBottomView(true);
    const QxFindFilesSettings settings =
        qxFindFilesSettings(findType_, comboxSize_->currentText(), popupSize_->currentIndex(),
                            comboxTime_->currentText(), popupTime_->currentIndex());
    findHelper_->setMinSize(0);
    findHelper_->setLatestTime(0);
    findHelper_->setFilePaths({findFilePath_});
    if (findType_ == 1)
        findHelper_->setLatestTime(settings.latestTime);
    else
        findHelper_->setMinSize(settings.minSize);
    findHelper_->findStart();
    services_.sendUserAction();
}

// --- the switch ---

QImage QxFindFilesViewController::switchoverImage(QxSwitchoverView*, std::uint64_t index) {
    if (index > 1) return {};
    return vb::ui::imageNamed(vb::mainBundleIdentifier(),
                              index == 0 ? QStringLiteral("findFiles_big") : QStringLiteral("findFiles_old"), 2.0);
}

void QxFindFilesViewController::switchoverSeletedDidChanged(QxSwitchoverView*, std::uint64_t index) {
    settingViewSize_->removeFromSuperview();
    settingViewTime_->removeFromSuperview();
    if (index == 0) {
        settingView_->addSubview(settingViewSize_);
        findType_ = 0;
    } else if (index == 1) {
        settingView_->addSubview(settingViewTime_);
        findType_ = 1;
    }
    for (vb::ui::View* panel : {settingViewSize_, settingViewTime_})
        if (panel->superview()) panel->show();
}

// --- the finder ---

QxOversizeFileViewController* QxFindFilesViewController::ensureOversize() {
    if (!oversize_) {
        oversize_ = new QxOversizeFileViewController(services_.list, this);
        oversize_->setDelegate(this);
    }
    return oversize_;
}

void QxFindFilesViewController::findFilesDidStart(QxFindFilesHelper*) {
    foundCount_ = 0;
    // The list makes its rows as the batches come, so that the end only sorts.
    ensureOversize()->list().clearPreparedRows(findType_ == 0);
}

// The records go straight to the list's queue, which makes their rows and keeps
// them in order: nothing here grows with the batch or with what came before.
void QxFindFilesViewController::findFilesProgress(QxFindFilesHelper*, const QList<QxFindItemPtr>& items, float) {
    if (items.isEmpty()) return;
    foundCount_ += items.size();
    ensureOversize()->list().prepareRows(items);
}

void QxFindFilesViewController::findFilesDidEnd(QxFindFilesHelper*) {
    if (foundCount_ == 0) {
        showFindFaild();
    } else {
        if (ensureOversize()->view()->superview() != view_) view_->addSubview(oversize_->view());
        animationViewWithAction(true);
        oversize_->reloadPreparedData(findType_ == 0, popupTime_->currentIndex() == QxAgeMonths ? 1 : 0);
        if (delegate_) {
            if (findType_ == 0)
                delegate_->findFilesViewControllerShowSizeHeader();
            else
                delegate_->findFilesViewControllerShowTimeHeader();
        }
    }
    showBottomView(false);
    emit searchEnded();
}

void QxFindFilesViewController::findFilesDidFail(QxFindFilesHelper*) {
    showBottomView(false);
    showFindFaild();
    emit searchEnded();
}

// --- slide ---

void QxFindFilesViewController::animationViewWithAction(bool results) {
    vb::ui::View* list = oversize_->view();
    const QRectF f = view_->bounds();
    const qreal w = f.width();
    if (workView_->superview() != view_) view_->addSubview(workView_);
    if (list->superview() != view_) view_->addSubview(list);
    workView_->show();
    list->show();
    if (slide_) slide_->stopAnimation();
    const QRectF left = f.translated(-w, 0), right = f.translated(w, 0);
    std::vector<vb::ui::ViewAnimationTarget> targets;
    if (results) {
        workView_->setFrame(f);
        list->setFrame(right);
        targets = {{list, std::nullopt, f}, {workView_, std::nullopt, left}};
    } else {
        workView_->setFrame(left);
        list->setFrame(f);
        targets = {{list, std::nullopt, right}, {workView_, std::nullopt, f}};
    }
    auto slide = vb::ui::ViewAnimation::create(std::move(targets), 0.4);
    slide->setContext(view_);
    QPointer<QxFindFilesViewController> self(this);
    slide->setDidEnd([self, results] {
        if (self) self->animationCompletion(results);
    });
    sliding_ = true;
    resultsShown_ = results;
    slide_ = slide;
    slide->startAnimation();
}

void QxFindFilesViewController::animationCompletion(bool results) {
    sliding_ = false;
    if (results)
        workView_->removeFromSuperview();
    else
        oversize_->view()->removeFromSuperview();
    emit slideEnded();
}

// --- removal ---

void QxFindFilesViewController::deleteBigOrOldFileAction() {
    if (!delegate_ || removing_) return;
    QPointer<QxFindFilesViewController> self(this);
    delegate_->showRemoveFilesWnd([self](bool sure) {
        if (!self || !sure || self->removing_) return;
        const qint64 setting = self->defaults_.integerForKey(QxKey::SettingCleanupLocationFlag);
        const int mode = setting == 1 ? 0 : 2;
        const QList<QxOversizeRowPtr> rows = self->oversize_->removeOversizeFiles();
        if (rows.isEmpty()) return;
        QList<QByteArray> paths;
        QList<vb::removal::Identity> found;
        for (const QxOversizeRowPtr& row : rows) {
            paths << row->item->hostPathBytes();
            found << row->item->file().found;
        }
        self->removing_ = true;
        self->oversize_->setRemoving(true);
        self->services_.removeFiles(paths, found, mode, [self, rows](const QxCleanReport& report) {
            if (!self) return;
            QList<QxOversizeFileList::Outcome> outcomes;
            for (const QxCleanPathResult& r : report.results)
                outcomes << (r.state == QxCleanPathResult::State::Removed   ? QxOversizeFileList::Outcome::Removed
                             : r.state == QxCleanPathResult::State::Missing ? QxOversizeFileList::Outcome::Missing
                                                                            : QxOversizeFileList::Outcome::Failed);
            self->removing_ = false;
            self->oversize_->removalEnded(rows, outcomes);
            emit self->removalEnded();
        });
    });
}

bool QxFindFilesViewController::returnOriginalView() {
    if (removing_) return false;
    animationViewWithAction(false);
    if (delegate_) delegate_->findFilesViewControllerShowMainHeader();
    return true;
}
