/*
 * Shows the machine's hardware profile as an outline of groups and can save it as text or as a
 * picture of the window. Loading the view puts up placeholder groups with running marks and starts
 * a thread that reads the profile. When the thread is done it posts stopProgress to the main
 * thread, which swaps in the real groups and enables the save buttons. Page and thread communicate
 * through the flags in Shared, which both own, so either may end first. The outline pulls its rows
 * from profilerInfoArray_ and lines_, which are replaced together.
 */
#include "VelbrinTarvonZd/QxSystem/QxSystemViewController.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QIcon>
#include <QLabel>
#include <QSaveFile>

#include <cmath>
#include <thread>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxUICommon/QxBaseImageUtil/QxBaseImageUtil.h"
#include "VelbrinTarvonZd/QxPage/QxLayoutView.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/open_panel.h"
#include "platform/workspace/workspace.h"

namespace {

// Heights of the strips above and below the outline. On the initial 500 high page the outline gets
// 500 - 96 - 52 = 352.
constexpr qreal kTopHeight = 96;
constexpr qreal kBottomHeight = 52;
const QSizeF kSaveButtonSize(150, 30);

QImage groupIcon(const char* name) {
    QImage image = vb::ui::imageNamed(vb::mainBundleIdentifier(), QString::fromLatin1(name), 2.0);
    // A missing picture is handed back as it is, leaving the group without an icon.
    if (image.isNull()) return image;
    image = image.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // 32 pixels at ratio 2 are drawn 16 units wide and high, the cell height given to the outline.
    image.setDevicePixelRatio(2.0);
    return image;
}

int truncated(double width) { return int(std::trunc(width)); }

// The icon theme's "computer"; without a theme in use (no desktop session),
// Debian's own theme's picture of it.
QPixmap computerPicture(int side) {
    QPixmap picture = QIcon::fromTheme(QStringLiteral("computer")).pixmap(side, side);
    if (!picture.isNull()) return picture;
    QStringList bases = QIcon::themeSearchPaths();
    // Added last, so the theme search paths are tried first and the usual system directory still
    // counts when they lack it.
    bases << QStringLiteral("/usr/share/icons");
    for (const QString& base : std::as_const(bases))
        for (const char* size : {"64x64", "48x48", "256x256"}) {
            // The sizes are tried in the order listed, so a larger picture is used only when the
            // two near 64 are missing.
            const QString file = QStringLiteral("%1/Adwaita/%2/devices/computer.png").arg(base, QLatin1String(size));
            if (QFileInfo::exists(file)) return QIcon(file).pixmap(side, side);
        }
    // Still null here: the label then simply shows no picture.
    return picture;
}

}  // namespace

// What the profile thread shares with the page; it outlives a page closed early.
struct QxSystemViewController::Shared {
    // Owned here as well, so the thread never has to reach through the page for it.
    std::shared_ptr<QxFillSystemData> fill;
    // Set on the main thread near the end of awakeFromNib; the thread polls it before it announces
    // the result.
    std::atomic<bool> awaked{false};
    // Set by the thread just before it posts stopProgress, and read by loadInfoByEnum to choose
    // between the two progress states.
    std::atomic<bool> finished{false};
    std::atomic<bool> filled{false};  // the profile is read; the thread only waits from here on
    std::atomic<bool> gone{false};    // the page is gone: the thread ends at its next look
    // Has to be joined or detached before the last owner lets go, since destroying a joinable
    // std::thread ends the process. The page's destructor sees to that.
    std::thread thread;
};

QxSystemViewController::QxSystemViewController(const void*, vb::UserDefaults& defaults, QObject* parent)
    : QxPageController(QStringLiteral("Left-1-16"), parent), defaults_(defaults), shared_(std::make_shared<Shared>()) {
    // The font in which splitStringBySpace measures its padding.
    attributesFont_ = vb::ui::look::font(vb::ui::look::Label);
}

QxSystemViewController::~QxSystemViewController() {
    // The panel's parent is the window, not this object, so it would otherwise stay open after the
    // page is gone.
    if (savePanel_) delete savePanel_.data();
    // A thread still reading the profile is waited for: it reads the process's
    // resources, which go when the process ends. One that only waits for the
    // page's first show ends at its next look, holding nothing but its state.
    shared_->gone = true;
    // Not joinable when the view was never loaded, because only then has no thread been started.
    if (shared_->thread.joinable()) {
        // A finished thread joins at once, and one still reading is waited for. It then sees gone
        // right after the read and skips its sleep. Otherwise the thread is in its two-second
        // waits, and detaching avoids blocking the main thread for them.
        if (shared_->finished || !shared_->filled)
            shared_->thread.join();
        else
            shared_->thread.detach();
    }
}

void QxSystemViewController::setFillSystemData(std::shared_ptr<QxFillSystemData> fill) {
    // Ignored once the view is loaded: the placeholders and the thread already use the source
    // chosen then.
    if (!isViewLoaded()) fillSystemData_ = std::move(fill);
}

void QxSystemViewController::setSendUserAction(std::function<void()> send) { sendUserAction_ = std::move(send); }

QFileDialog* QxSystemViewController::savePanel() const { return savePanel_; }

bool QxSystemViewController::isAwaked() const { return shared_->awaked; }
bool QxSystemViewController::isProfileThreadFinished() const { return shared_->finished; }

void QxSystemViewController::loadView() {
    // A second call must not build the widgets again or start a second thread.
    if (page_) return;
    // Created before awakeFromNib, which asks it about the battery and hands it to the thread.
    if (!fillSystemData_) fillSystemData_ = std::make_shared<QxFillSystemData>();
    buildView();
    awakeFromNib();
}

void QxSystemViewController::buildView() {
    // The page view calls back into layoutView, which keeps all positions in one place; the frames
    // given below are only starting values.
    auto* page = QxLayoutView::pageView(QRectF(0, 0, 640, 500), [this] { layoutView(); });
    page_ = page;
    setView(page);
    modelImageView_ = new QLabel(page);
    modelImageView_->setAlignment(Qt::AlignCenter);
    userNameText_ = new QLabel(page);
    userNameText_->setFont(vb::ui::look::boldFont(vb::ui::look::Title));
    trackOutlineView_ = new QxTrackOutlineView(QRectF(0, kTopHeight, 640, 500 - kTopHeight - kBottomHeight), page);
    saveTextButton_ = new vb::cells::Button(QRectF(QPointF(0, 0), kSaveButtonSize), page);
    // Without a border, because awakeFromNib replaces the title with a drawn face.
    saveTextButton_->setBordered(false);
    saveTextButton_->setTitle(QXLOCALESTRING(QStringLiteral("Hardware-1-49")));
    saveTextButton_->setAction([this](QObject* sender) { saveTextToImage(sender); });
    saveImageButton_ = new vb::cells::Button(QRectF(QPointF(0, 0), kSaveButtonSize), page);
    saveImageButton_->setBordered(false);
    saveImageButton_->setTitle(QXLOCALESTRING(QStringLiteral("Hardware-1-50")));
    saveImageButton_->setAction([this](QObject* sender) { saveInfoToImage(sender); });
    layoutView();
}

void QxSystemViewController::layoutView() {
    // There is nothing to arrange until buildView has made the outline.
    if (!page_ || !trackOutlineView_) return;
    const QRectF b = page_->bounds();
    modelImageView_->setGeometry(24, 16, 64, 64);
    userNameText_->setGeometry(104, 36, int(b.width()) - 120, 24);
    // The height stops at 0 for pages lower than the two strips together, 148.
    trackOutlineView_->setFrame(
        QRectF(20, kTopHeight, b.width() - 40, std::max<qreal>(0, b.height() - kTopHeight - kBottomHeight)));
    // Centres the 30 high buttons in the 52 high strip: on a 500 high page, 448 + 11 = 459.
    const qreal y = b.height() - kBottomHeight + (kBottomHeight - kSaveButtonSize.height()) / 2;
    saveImageButton_->setFrame(QRectF(QPointF(b.width() - 20 - kSaveButtonSize.width(), y), kSaveButtonSize));
    // 32 is the right margin of 20 plus a gap of 12. On a 640 wide page this button spans 308 to
    // 458 and the other starts at 470.
    saveTextButton_->setFrame(QRectF(QPointF(b.width() - 32 - 2 * kSaveButtonSize.width(), y), kSaveButtonSize));
}

void QxSystemViewController::awakeFromNib() {
    // 1. The computer.
    modelImageView_->setPixmap(computerPicture(64));
    // 2. The save buttons: their titles drawn in their faces, disabled until the groups are in.
    for (vb::cells::Button* button : {saveTextButton_, saveImageButton_}) {
        // stopProgress enables them again, when there is a profile to save.
        button->setEnabled(false);
        // Read before it is cleared below, since the drawn face needs it. The face also takes the
        // button's frame size, which layoutView has already set.
        const QString title = button->title();
        button->setImage(QxBaseImageUtil::baseButtonImage(2, button->frame().size(), title));
        button->setImageScaling(vb::cells::ButtonCell::ScaleNone);
        button->setImagePosition(vb::cells::ButtonCell::ImageOnly);
        button->setTitle(QString());
    }
    // 3. The group icons.
    systemImage_ = groupIcon("system");
    processorImage_ = groupIcon("processor");
    memoeryImage_ = groupIcon("memoery");
    diskImage_ = groupIcon("disk_silver_apple");
    cdromImage_ = groupIcon("drive_cdrom");
    bluetoothImage_ = groupIcon("bluetooth");
    displayImage_ = groupIcon("display");
    batteryImage_ = groupIcon("battery");
    totalImage_ = groupIcon("overview");
    // 4. The placeholders.
    initHeadPreString();
    // 5. The outline.
    trackOutlineView_->setTrackViewDelegate(this);
    trackOutlineView_->setXOffset(20);
    trackOutlineView_->setCellHeight(16);
    trackOutlineView_->setCellOffset(10);
    trackOutlineView_->setFontSize(14);
    trackOutlineView_->setSubFontSize(12);
    trackOutlineView_->setExpandBySelected(true);
    // 6. The disclosure marks.
    expandImage_ = vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("sys_expand"), 2.0);
    expandImageHigh_ = vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("sys_expandhigh"), 2.0);
    // 7. Running marks on every placeholder.
    trackOutlineView_->reloadData();
    // These marks run on the placeholder objects themselves, so stopProgress has to stop them
    // before it replaces the list.
    for (const auto& entry : std::as_const(profilerInfoArray_)) trackOutlineView_->setItemAnimation(entry, true);
    // 8.
    shared_->awaked = true;
    // 9. The greeting.
    userNameText_->setText(
        QXLOCALESTRING(QStringLiteral("Hardware-1-2")).replace(QLatin1String("%@"), vb::root::loginName()));
    // 10.
    startProfilerThread();
}

// Tests only that the kernel's list of block devices is a readable directory; it does not look for
// a drive. The answer decides whether the optical drive placeholder gets a row.
bool QxSystemViewController::hasOpticalDriveQuery() {
    const QFileInfo list(QStringLiteral("/sys/class/block"));
    return list.isDir() && list.isReadable();
}

// Needs the group icons loaded, as they are passed on here. The order matches the keys in
// fillDataToSystemData, so groups keep their places when the real data arrives.
void QxSystemViewController::initHeadPreString() {
    struct Placeholder {
        const char* key;
        const QImage* icon;
        bool shown;
    };
    const Placeholder placeholders[] = {
        {"Hardware-1-3", &systemImage_, true},
        {"Hardware-1-9", &processorImage_, true},
        {"Hardware-1-14", &memoeryImage_, true},
        {"Hardware-1-19", &diskImage_, true},
        {"Hardware-1-44", &cdromImage_, hasOpticalDriveQuery()},
        {"Hardware-1-24", &bluetoothImage_, true},
        {"Hardware-1-29", &displayImage_, true},
        {"Hardware-1-35", &batteryImage_, fillSystemData_->checkBatteryExist()},
    };
    profilerInfoArray_.clear();
    for (const Placeholder& p : placeholders)
        if (p.shown)
            profilerInfoArray_ << std::make_shared<QxSystemData>(
                QXLOCALESTRING(QString::fromLatin1(p.key)) + QLatin1Char(':'), *p.icon);
}

// Called last in awakeFromNib, when everything stopProgress touches has been set up. The lambda
// holds Shared by value and the page only through a QPointer, so it does not keep the page alive.
void QxSystemViewController::startProfilerThread() {
    std::shared_ptr<Shared> shared = shared_;
    shared->fill = fillSystemData_;
    QPointer<QxSystemViewController> self(this);
    shared->thread = std::thread([shared, self] {
        // The slow part, off the main thread. The page fetches groups from the same object only in
        // stopProgress, after this call has returned.
        shared->fill->initSytemDataInfo();
        shared->filled = true;
        // The early look lets a destructor that is joining get through without the sleep below.
        if (shared->gone) return;
        // Keeps the running marks visible for at least two seconds, even when the profile is read
        // quickly.
        vb::sleepForSeconds(2);
        while (!shared->awaked && !shared->gone) vb::sleepForSeconds(2);
        if (shared->gone) return;
        // Set before the post, so a loadInfoByEnum call in between already finds the profile
        // complete.
        shared->finished = true;
        vb::dispatch::asyncMain([self] {
            // Checked on the main thread, where the page lives, because it may have gone between
            // the post and this call.
            if (self) self->stopProgress();
        });
    });
}

// Brings the page in line with the thread. Once the thread has finished, each call refills the
// outline, collapses it and reports a usage action again.
void QxSystemViewController::loadInfoByEnum() {
    if (shared_->finished)
        stopProgress();
    else
        startProgress();
}

// Only blocks saving; the running marks were already started in awakeFromNib.
void QxSystemViewController::startProgress() {
    if (!page_) return;
    saveTextButton_->setEnabled(false);
    saveImageButton_->setEnabled(false);
}

void QxSystemViewController::stopProgress() {
    if (!page_) return;
    saveTextButton_->setEnabled(true);
    saveImageButton_->setEnabled(true);
    // Has to run while the list still holds the placeholders, as the next step replaces it with
    // other objects.
    for (const auto& entry : std::as_const(profilerInfoArray_)) trackOutlineView_->setItemAnimation(entry, false);
    fillDataToSystemData();
    trackOutlineView_->reloadData();
    // Works on the new groups, so it follows the reload that presents them to the outline.
    for (const auto& entry : std::as_const(profilerInfoArray_)) trackOutlineView_->collapseItem(entry, false);
    if (sendUserAction_)
        sendUserAction_();
    else
        QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::userActionExperience());
}

void QxSystemViewController::fillDataToSystemData() {
    // Cleared together with lines_, whose raw group pointers are valid only as long as this list
    // keeps the groups alive.
    profilerInfoArray_.clear();
    lines_.clear();
    for (const QString* key :
         {&MACHINE_MODEL_INFO, &MACHINE_CPU_INFO, &MACHINE_MEMORY_INFO, &MACHINE_DISK_INFO, &MACHINE_CDROOM_INFO,
          &MACHINE_BLUETOOTH_INFO, &MACHINE_DISPLAY_INFO, &MACHINE_POWER_INFO}) {
        std::shared_ptr<QxSystemData> group = fillSystemData_->systemDataWithDict(*key);
        // A group the source does not supply is left out, even if its placeholder was on show.
        if (!group) continue;
        // Every line gets an object of its own that lives as long as its group is listed. The
        // outline can so be given the same pointer for the same line each time, and two lines with
        // equal text stay distinct.
        std::vector<std::shared_ptr<const QString>> lines;
        for (const QString& line : group->subItems()) lines.push_back(std::make_shared<const QString>(line));
        lines_.emplace_back(group.get(), std::move(lines));
        profilerInfoArray_ << group;
    }
}

// Pads str1 with spaces so that the str2 parts of successive lines start at about the same column,
// to within the width of one space.
QString QxSystemViewController::splitStringBySpace(const QString& str1, const QString& str2, int length) const {
    const QFontMetricsF metrics(attributesFont_);
    QString text = str1;
    if (truncated(metrics.horizontalAdvance(str1)) < length) {
        text += QStringLiteral(" : ");
        // The separator's width is added because text already contains it. With str1 40 wide,
        // length 100, separator 12 and space 4, the text starts at 52, the limit is 112, and 16
        // spaces bring it to 116.
        const double limit = length + metrics.horizontalAdvance(QStringLiteral(" : "));
        while (truncated(metrics.horizontalAdvance(text)) <= limit) text += QLatin1Char(' ');
    } else {
        // A label already as wide as the column is not cut; its value just starts further right.
        text += QStringLiteral(" :  ");
    }
    return text + str2;
}

// --- the outline's entries --------------------------------------------------------------------

bool QxSystemViewController::isGroup(const QxTrackEntry& entry) const {
    if (!entry) return false;
    // Compares identity, not content. This check is what permits the casts to QxSystemData
    // elsewhere, since an entry may also be a line's string.
    for (const auto& group : profilerInfoArray_)
        if (group.get() == entry.get()) return true;
    return false;
}

qint64 QxSystemViewController::numberOfTrackOutlineView(const QxTrackEntry& item) {
    // A null entry stands for the outline's root. Lines have no children and fall through to 0.
    if (!item) return profilerInfoArray_.size();
    if (isGroup(item)) return static_cast<const QxSystemData*>(item.get())->subItems().size();
    return 0;
}

QxTrackEntry QxSystemViewController::trackOutlineViewData(qint64 index, const QxTrackEntry& parent) {
    // An index outside the list gives a null entry.
    if (!parent) return profilerInfoArray_.value(index);
    // Returns the stored pointer rather than a new string, so a line keeps its identity between
    // calls. While the placeholders are on show lines_ is empty and the result is null.
    for (const auto& [group, lines] : lines_)
        if (group == parent.get() && index >= 0 && std::size_t(index) < lines.size()) return lines[std::size_t(index)];
    return nullptr;
}

QxTrackTitle QxSystemViewController::trackOutlineViewDisplay(qint64 index, const QxTrackEntry& parent) {
    // Lines are plain text; the two-coloured title below is for groups.
    if (parent && isGroup(parent)) return static_cast<const QxSystemData*>(parent.get())->subItems().value(index);
    const std::shared_ptr<QxSystemData> entry = profilerInfoArray_.value(index);
    // The empty alternative of the title type, for an index without a group.
    if (!entry) return std::monostate{};
    const QxSystemAttributedName name = entry->dipslayAttributeName();
    vb::ui::AttributedString title(name.text, vb::ui::TextAttributes(name.font, name.valueColor));
    // Applied over the value colour that covers the whole text, so the order matters. With
    // labelLength 7, characters 0 to 6 get the label colour and the rest keep the value colour.
    title.addAttributes(0, int(name.labelLength), vb::ui::TextAttributes(name.font, name.labelColor));
    return title;
}

QImage QxSystemViewController::trackOutlineViewImage(qint64 index, const QxTrackEntry& parent, bool) {
    // Only groups have icons; a line gets an empty image.
    if (parent) return {};
    const std::shared_ptr<QxSystemData> entry = profilerInfoArray_.value(index);
    return entry ? entry->iconImage() : QImage();
}

QImage QxSystemViewController::trackItemRectImage(qint64, const QxTrackEntry&, bool isHighlighted) {
    // The choice depends on the highlight alone, so all rows share the same two pictures.
    return isHighlighted ? expandImageHigh_ : expandImage_;
}

bool QxSystemViewController::trackItemRectAtEnd(qint64, const QxTrackEntry&) { return false; }

// --- saving -------------------------------------------------------------------------------------

bool QxSystemViewController::writeProfileText(const QString& hostPath) {
    QString text;
    for (const auto& entry : std::as_const(profilerInfoArray_)) text += entry->displayName() + QLatin1Char('\n');
    text += QXLOCALESTRING(QStringLiteral("Hardware-1-51"));
    // QSaveFile writes to a temporary file and puts it in place only on commit, so an existing
    // file survives a failed save.
    QSaveFile file(hostPath);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure too, for example on a full disk.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QImage QxSystemViewController::windowPicture() const {
    // The whole window is pictured, not only this page, and groups appear expanded or collapsed as
    // they are on screen.
    QWidget* window = page_ ? page_->window() : nullptr;
    return window ? window->grab().toImage() : QImage();
}

bool QxSystemViewController::writeProfileImage(const QString& hostPath) {
    const QImage picture = windowPicture();
    // Taken before the file is opened, so without a picture nothing is created.
    if (picture.isNull()) return false;
    QSaveFile file(hostPath);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // The format is named because a device, unlike a file name, gives no suffix to derive it from.
    if (!picture.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void QxSystemViewController::saveTextToImage(QObject*) {
    openSavePanel(
        QStringLiteral("txt"), [this](const QString& path) { return writeProfileText(path); }, "Hardware-1-53");
}

void QxSystemViewController::saveInfoToImage(QObject*) {
    openSavePanel(
        QStringLiteral("png"), [this](const QString& path) { return writeProfileImage(path); }, "Hardware-1-54");
}

// Shows the panel and returns at once; write runs later, from the finished handler, and only if a
// file was accepted.
void QxSystemViewController::openSavePanel(const QString& suffix, std::function<bool(const QString&)> write,
                                           const char* failureKey) {
    // One panel at a time: a second click while one is open does nothing.
    if (!page_ || savePanel_) return;
    auto* panel = new QFileDialog(page_->window());
    panel->setObjectName(QStringLiteral("savePanel"));
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilters({QStringLiteral("*.%1").arg(suffix), QStringLiteral("*")});
    // Added to a typed name that has no suffix of its own.
    panel->setDefaultSuffix(suffix);
    const QString desktop = vb::root::hostPath(vb::root::macHome() + QStringLiteral("/Desktop"));
    const QString home = vb::root::hostPath(vb::root::macHome());
    // The first directory that exists wins: the mapped desktop, then the mapped home, then the
    // process's own home.
    panel->setDirectory(QFileInfo(desktop).isDir() ? desktop : QFileInfo(home).isDir() ? home : QDir::homePath());
    panel->setWindowModality(Qt::WindowModal);
    // The panel deletes itself on closing, after which the next click can open a new one.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    savePanel_ = panel;
    QPointer<QxSystemViewController> self(this);
    // The raw panel pointer is valid here because the panel itself sends the signal. Using this as
    // context ends the connection with the page.
    QObject::connect(panel, &QDialog::finished, this, [self, panel, write = std::move(write), failureKey](int result) {
        if (!self || result != QDialog::Accepted || panel->selectedFiles().isEmpty()) return;
        const QString path = panel->selectedFiles().first();
        if (!write(path)) {
            vb::logText(QStringLiteral("system profile: cannot write %1").arg(path));
            // The failure is logged in any case; the message needs a header to appear in.
            if (self->header_)
                self->header_->showDialog(
                    QXLOCALESTRING(QString::fromLatin1(failureKey)).arg(QFileInfo(path).fileName()), 5);
            return;
        }
        // Empty when the file was saved outside the mapped root; it is then kept but not revealed.
        const QString mac = vb::ui::macPathInsideRoot(path);
        if (!mac.isEmpty()) vb::workspace::revealPath(mac);
    });
    panel->open();
}
