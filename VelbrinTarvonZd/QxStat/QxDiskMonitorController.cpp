/*
 * Keeps a disk page in step with two notifications, one with the volumes and one with the transfer
 * speeds. updateDiskUsage sorts the volumes into internal and other ones; reloadVolumeInfo then
 * fills the summary from the first internal volume, reuses rows by path, removes rows whose volume
 * is gone and stacks the rest from the top. updateSpeed writes the speeds and lets pulseMark start
 * or stop the activity marks. The page owns the rows, while their views lie in the scrolled
 * document view.
 */
#include "VelbrinTarvonZd/QxStat/QxDiskMonitorController.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "QxController/QxProgressBar.h"
#include "VelbrinTarvonZd/QxStat/QxStatLabel.h"
#include "outside/QxUtility/QxMonitorFuction.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/bundles/bundle.h"
#include "platform/bundles/resources.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/values/archive.h"
#include "platform/workspace/workspace.h"

namespace {

QString text(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

QImage image(const QString& name) { return vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), name, 2.0); }

// Without the object the result is an invalid QVariant, which turns into an empty list in the
// handlers.
QVariant objectOf(const vb::Notification& n) { return n.userInfo.value(QString::fromLatin1(QxNotificationObjectKey)); }

// A volume's path with a link at its end resolved.
QString resolvedPath(const QString& path) {
    // A volume may be listed under a link that leads to "/"; resolving it lets updateDiskUsage
    // recognise the root volume.
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : path;
}

const QString kDiskUtility = QStringLiteral("/Applications/Utilities/Disk Utility.app");

}  // namespace

QxDiskMonitorController::QxDiskMonitorController(vb::NotificationCenter* center, QObject* parent)
    : QxStatMonitorViewController(QStringLiteral("Stats-0-1"), QStringLiteral("statMiniDisk"), parent),
      center_(center ? *center : vb::NotificationCenter::defaultCenter()) {}

QxDiskMonitorController::~QxDiskMonitorController() {
    // Goes first, because the handlers capture this and reach the rows cleared below.
    center_.removeObserver(this);
    // The rows' views lie in the document view; each row frees its own first.
    internalItems_.clear();
    otherItems_.clear();
}

QString QxDiskMonitorController::speedText(double speed) {
    // The speed is in KB/s and changes unit just above 1000, not at 1024: 1000 gives "1000.0
    // KB/s", 1001 gives "1.0 MB/s" and 1536 gives "1.5 MB/s".
    if (speed > 1000) return QString::asprintf("%.1f MB/s", speed / 1024);
    return QString::asprintf("%.1f KB/s", speed);
}

void QxDiskMonitorController::buildView(vb::ui::View* view) {
    const QColor dark(50, 50, 50), grey(120, 120, 120);
    diskNameText_ = statLabel(view, QRectF(20, 366, 200, 22), 15, dark, true);
    diskInfoText_ = statLabel(view, QRectF(220, 366, 220, 22), 11, grey);
    diskBar_ = new QxProgressBar(QRectF(20, 348, 538, 10), view);
    usageTextField_ = statLabel(view, QRectF(20, 326, 260, 18), 12, dark);
    freeTextField_ = statLabel(view, QRectF(298, 326, 260, 18), 12, dark, false, Qt::AlignRight | Qt::AlignVCenter);

    struct Speed {
        const char* key;
        double x;
        QColor mark;
    };
    // The order is read, write, peak, as the texts are assigned after the loop. The peak has an
    // invalid colour, which stands for no mark.
    const Speed speeds[] = {{"Stats-1-3", 20, QColor(60, 150, 220)},
                            {"Stats-1-4", 210, QColor(230, 140, 40)},
                            {"Stats-1-5", 400, QColor()}};
    QLabel* texts[3];
    for (int i = 0; i < 3; ++i) {
        statLabel(view, QRectF(speeds[i].x, 292, 48, 16), 11, grey)->setText(text(speeds[i].key));
        // The caption ends 48 points after x and the value starts at 62, which leaves the gap for
        // the 8 point mark at 50.
        texts[i] = statLabel(view, QRectF(speeds[i].x + 62, 292, 110, 16), 12, dark);
        if (!speeds[i].mark.isValid()) continue;
        auto* mark = new vb::ui::View(QRectF(speeds[i].x + 50, 296, 8, 8), view);
        mark->setBackgroundColor(speeds[i].mark);
        // Half the side length, so the square becomes a disc.
        mark->setCornerRadius(4);
        (i == 0 ? readImageView_ : writeImageView_) = mark;
    }
    readSpeedText_ = texts[0];
    writeSpeedText_ = texts[1];
    peakSpeedText_ = texts[2];

    scrollView_ = new QScrollArea(view);
    scrollView_->setGeometry(view->qtRect(QRectF(10, 10, 558, 270)).toRect());
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // reloadVolumeInfo sets the document view's size itself; a resizable widget would have that
    // size overridden by the scroll area.
    scrollView_->setWidgetResizable(false);
    QPalette white = scrollView_->viewport()->palette();
    white.setColor(QPalette::Window, Qt::white);
    scrollView_->viewport()->setPalette(white);
    scrollView_->viewport()->setAutoFillBackground(true);
    documentView_ = new QxDiskDocumentView(QRectF(0, 0, QxDiskItemController::kWidth, 0), nullptr);
    documentView_->setBackgroundColor(Qt::white);
    // The scroll area takes ownership of the document view here.
    scrollView_->setWidget(documentView_);

    // Has no parent until awakeFromNib puts it into the document view.
    diskToolView_ = new vb::ui::View(QRectF(0, 0, QxDiskItemController::kWidth, 40), nullptr);
    edjectAllButton_ = new vb::cells::Button(QRectF(300, -2, 110, 27), nullptr);
    diskToolView_->addSubview(edjectAllButton_);
    edjectAllButton_->setTitle(text("Stats-1-6"));
    edjectAllButton_->setAction([this](QObject*) { edjectAllAction(); });
    diskToolButton_ = new vb::cells::Button(QRectF(67, -2, 120, 27), nullptr);
    diskToolView_->addSubview(diskToolButton_);
    diskToolButton_->setBordered(false);
    diskToolButton_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    diskToolButton_->setAction([this](QObject*) { showDiskToolAction(); });
}

void QxDiskMonitorController::awakeFromNib() {
    QxStatMonitorViewController::awakeFromNib();
    for (QLabel* field : {usageTextField_.data(), freeTextField_.data(), peakSpeedText_.data(), readSpeedText_.data(),
                          writeSpeedText_.data(), diskNameText_.data(), diskInfoText_.data()})
        field->setText(QString());
    // The marks stay hidden until a speed reading shows activity.
    readImageView_->hide();
    writeImageView_->hide();
    diskBar_->setBgImage(image(QStringLiteral("prgoressBack")));
    diskBar_->setMiddleImage(image(QStringLiteral("prgoressFill")));
    documentView_->addSubview(diskToolView_);
    // Subscribed only now, when the widgets that the handlers write to exist.
    center_.addObserver(this, QStringLiteral("kDiskSpeedInfoNotifiaction"), nullptr,
                        [this](const vb::Notification& n) { updateSpeed(objectOf(n).toList()); });
    // The bus delivers on the main thread: the rebuild runs there at once, and
    // the delivering side never waits on another thread.
    center_.addObserver(this, QStringLiteral("kDiskUsageInfoNotifiaction"), nullptr,
                        [this](const vb::Notification& n) { updateDiskUsage(objectOf(n).toList()); });
}

void QxDiskMonitorController::updateDiskUsage(const QVariantList& volumes) {
    // A list that arrives while no refresh is needed is dropped, not stored, so the page then
    // waits for the next one.
    if (!isViewLoaded() || !checkNeedRefresh()) return;
    internalDiskArray_.clear();
    otherDiskArray_.clear();
    for (const QVariant& value : volumes) {
        const QxVolumeInfoRef volume = vb::archivableFrom<QxVolumeInfo>(value);
        // Entries that do not convert to a volume are skipped, and the rest of the list still
        // counts.
        if (!volume) continue;
        // Among the internal volumes the root volume goes to the front, because reloadVolumeInfo
        // takes the first entry for the summary at the top of the page.
        if (!volume->internalDevice)
            otherDiskArray_.append(volume);
        else if (resolvedPath(volume->volPath) == QLatin1String("/"))
            internalDiskArray_.prepend(volume);
        else
            internalDiskArray_.append(volume);
    }
    reloadVolumeInfo();
}

void QxDiskMonitorController::chekVolumeItem(const QxVolumeInfoRef& volume, Rows& rows) {
    // The first row with the same path takes the new data and is marked as updated. Reused rows
    // keep their place, and new ones are added at the end.
    for (const auto& row : rows)
        if (row->updateVolumeInfo(volume)) return;
    // A new row starts out marked as updated, so it survives the clean-up that follows in
    // reloadVolumeInfo.
    auto row = std::make_unique<QxDiskItemController>(volume);
    row->loadView();
    // Passes on to the page's handler at the time of the failure, so a handler set later also
    // serves rows made earlier. Without one the error is dropped.
    row->setShowAlert([this](const QString& error) {
        if (showAlert_) showAlert_(error);
    });
    rows.push_back(std::move(row));
}

void QxDiskMonitorController::reloadVolumeInfo() {
    // Without an internal volume there is nothing to summarise, and both the summary and the
    // existing rows stay as they were.
    if (!isViewLoaded() || internalDiskArray_.isEmpty()) return;
    const QxVolumeInfo& first = *internalDiskArray_.first();
    diskNameText_->setText(first.volName);
    QRect nameRect = diskNameText_->geometry();
    // The label is fitted to the name plus 10 points, so that the device name can follow it
    // directly.
    nameRect.setWidth(QFontMetrics(diskNameText_->font()).horizontalAdvance(first.volName) + 10);
    diskNameText_->setGeometry(nameRect);
    diskInfoText_->setText(first.devName);
    // QRect::right() is one less than the real edge: a label at x 20 with width 90 has its right
    // at 109, and the device name starts at 110.
    diskInfoText_->move(nameRect.right() + 1, diskInfoText_->y());
    // The sizes are unsigned, so a free size above the total would wrap to a huge number; it
    // counts as 0 used instead.
    const quint64 used = first.totalBytes > first.freeBytes ? first.totalBytes - first.freeBytes : 0;
    usageTextField_->setText(getDiskSizeTextInt(used));
    freeTextField_->setText(getDiskSizeTextInt(first.freeBytes));
    diskBar_->setPercentage(first.totalBytes ? float(1.0 - double(first.freeBytes) / double(first.totalBytes)) : 0.0f);

    // Clears every mark, lets the volumes set theirs again and then removes the unmarked rows.
    // With rows A and B and a new list of A and C, A is reused, C is added and B goes.
    for (Rows* rows : {&internalItems_, &otherItems_})
        for (const auto& row : *rows) row->setUpdated(false);
    for (const QxVolumeInfoRef& volume : internalDiskArray_) chekVolumeItem(volume, internalItems_);
    // Other volumes without a name get no row.
    for (const QxVolumeInfoRef& volume : otherDiskArray_)
        if (!volume->volName.isEmpty()) chekVolumeItem(volume, otherItems_);
    // Removing a row deletes its view too, which takes it out of the document view.
    for (Rows* rows : {&internalItems_, &otherItems_})
        std::erase_if(*rows, [](const std::unique_ptr<QxDiskItemController>& row) { return !row->updated(); });

    QxDiskDocumentView* d = documentView_;
    double y = 0;
    // Puts a row at the running y and moves y on by its height. showDiskTitle must run before it,
    // since that sets the height to 95 or 71.
    auto place = [&](QxDiskItemController& row, double width) {
        vb::ui::View* v = row.view();
        v->setFrame(QRectF(QPointF(0, y), QSizeF(width, v->frame().height())));
        // Views of reused rows are already in place and are only moved.
        if (v->superview() != d) d->addSubview(v);
        // A widget added to a parent that is already visible stays hidden until it is shown.
        v->show();
        y += v->frame().height();
    };
    for (size_t i = 0; i < internalItems_.size(); ++i) {
        // Decided anew on each refresh, so when the first row is removed the title passes to the
        // next one.
        internalItems_[i]->showDiskTitle(i == 0 ? text("Stats-1-1") : QString());
        place(*internalItems_[i], internalItems_[i]->view()->frame().width());
    }
    if (!otherItems_.empty()) {
        for (const auto& row : otherItems_) {
            row->showDiskTitle(QString());
            place(*row, d->frame().width());
        }
        // Ejecting all concerns only the other volumes, so the button appears only while there are
        // some.
        edjectAllButton_->show();
        toolImageName_ = QStringLiteral("openDiskTool1");
    } else {
        edjectAllButton_->hide();
        toolImageName_ = QStringLiteral("openDiskTool2");
    }
    const QImage tool = image(toolImageName_);
    // The image's width is in device pixels, and dividing by its ratio gives points: 240 pixels at
    // ratio 2 give 120. A missing image falls back to the width from buildView.
    const double toolWidth = tool.isNull() ? 120 : tool.width() / tool.devicePixelRatio();
    diskToolButton_->setImage(tool);
    diskToolButton_->setFrame(QRectF(otherItems_.empty() ? 67 : 63, -2, toolWidth, 27));
    // The tools follow the last row: in this top-down list a place between the
    // sections would lie under the external rows.
    diskToolView_->setFrameOrigin(QPointF(0, y));
    // Two internal rows and one other take 95 + 71 + 71 = 237 points, so with the tools' 40 and
    // the margin of 4 the list is 281 high and scrolls in the 270 point area.
    y += diskToolView_->frame().height() + 4;
    // At least the visible height, so the list stays white below its rows.
    d->setFrameSize(QSizeF(d->frame().width(), std::max(y, double(scrollView_->viewport()->height()))));
}

void QxDiskMonitorController::updateSpeed(const QVariantList& speeds) {
    // Entry 0 is the read speed and entry 1 the write speed; a shorter list is ignored.
    if (!isViewLoaded() || speeds.size() < 2) return;
    vb::ui::View* page = view();
    // A page that is its own window has not been placed in another widget, so it counts as not
    // shown. Readings from that time do not reach the peak either.
    if (page->window() == page || !page->isVisible()) {
        // A page that was left pulses no more: its marks rest until it shows again.
        pulseMark(readImageView_, readPulse_, false);
        pulseMark(writeImageView_, writePulse_, false);
        return;
    }
    // The division yields the KB/s that speedText expects: 2097152 gives 2048, shown as "2.0
    // MB/s".
    const double r = speeds[0].toDouble() / 1024, w = speeds[1].toDouble() / 1024;
    const float m = float(std::max(r, w));
    // The peak is the larger of the two directions, not their sum, and this method never lowers
    // it.
    if (m >= maxPeak_) maxPeak_ = m;
    readSpeedText_->setText(speedText(r));
    writeSpeedText_->setText(speedText(w));
    peakSpeedText_->setText(speedText(maxPeak_));
    pulseMark(readImageView_, readPulse_, r > 0);
    pulseMark(writeImageView_, writePulse_, w > 0);
}

// An activity mark pulses (its alpha running between a quarter and full) while
// its disks move data, and is hidden while they do not.
void QxDiskMonitorController::pulseMark(vb::ui::View* mark, std::shared_ptr<vb::ui::RepeatingAnimation>& pulse,
                                        bool active) {
    if (!active) {
        // Stopped before the reference is dropped, so that no further step changes the alpha after
        // it is set back to full below.
        if (pulse) pulse->stopAnimation();
        pulse.reset();
        mark->setAlphaValue(1.0);
        mark->hide();
        return;
    }
    mark->show();
    // Speed readings keep coming while data moves; a running pulse is left alone so that its phase
    // does not jump back to the start each time.
    if (pulse && pulse->isAnimating()) return;
    // The animation may still hold its callback after the mark is deleted, hence the weak pointer.
    QPointer<vb::ui::View> target(mark);
    pulse = vb::ui::RepeatingAnimation::create(
        0.6,
        [target](double phase) {
            // Phase 0 gives 1.0, phase 0.5 gives 0.625 and phase 1 gives 0.25.
            if (target) target->setAlphaValue(1.0 - 0.75 * phase);
        },
        0, true);
    pulse->setContext(mark);
    pulse->startAnimation();
}

void QxDiskMonitorController::edjectAllAction() {
    // Calls eject() directly and so skips the ejectable check of the rows' own buttons. Each call
    // returns at once, and the rows stay until a later usage list leaves their volumes out.
    for (const auto& row : otherItems_) row->eject();
}

// The returned process id is kept and handed back on the next click.
void QxDiskMonitorController::showDiskToolAction() { toolPid_ = openUtilityApplication(kDiskUtility, toolPid_); }
