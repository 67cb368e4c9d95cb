/*
 * Builds one volume's row, refreshes it in place and ejects the volume without blocking the main
 * thread. loadView makes the widgets once and has to come before the row is shown; until then
 * reloadDisplay and showDiskTitle do nothing. Newer data comes in through updateVolumeInfo, which
 * accepts only a volume with the same path and then redraws. A title changes the row's height,
 * after which layout moves the parts down or up.
 */
#include "VelbrinTarvonZd/QxStat/QxDiskItemController.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

#include "QxController/QxProgressBar.h"
#include "QxController/QxStateButton.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queued.h"
#include "platform/files/rootpath.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/workspace/icons.h"
#include "platform/workspace/volumes.h"
#include "platform/workspace/workspace.h"

namespace {

QImage image(const char* name) {
    return vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), QString::fromLatin1(name), 2.0);
}

QLabel* label(QWidget* parent, qreal size, const QColor& color, bool bold = false) {
    auto* field = new QLabel(parent);
    QFont font = field->font();
    font.setPixelSize(int(size));
    font.setBold(bold);
    field->setFont(font);
    QPalette palette = field->palette();
    palette.setColor(QPalette::WindowText, color);
    field->setPalette(palette);
    return field;
}

// The icon file of a volume: read only as an image, at most 1 MiB.
QImage iconFile(const QString& path) {
    const QFileInfo info(path);
    // A missing or larger file gives a null image, which makes reloadDisplay fall back to the
    // workspace's icon.
    if (!info.isFile() || info.size() > (1 << 20)) return {};
    QImageReader reader(path);
    // A small file can unpack into a huge picture, so the decoded size is limited too, to 64 MB.
    // The setting is static in QImageReader and therefore applies to the whole process.
    reader.setAllocationLimit(64);
    return reader.read();
}

}  // namespace

// The volume must not be null: loadView, reloadDisplay and the actions dereference it unchecked.
QxDiskItemController::QxDiskItemController(QxVolumeInfoRef volume, QObject* parent)
    : QObject(parent), currentVolume_(std::move(volume)) {
    showAlert_ = [](const QString& error) { QMessageBox::warning(nullptr, QString(), error); };
}

// The view may sit in a parent that has already deleted it. The QPointer is null then, and the
// delete does nothing.
QxDiskItemController::~QxDiskItemController() { delete view_.data(); }

QString QxDiskItemController::getDiskSizeTextInt(quint64 bytes) {
    const float value = float(bytes);
    // Units are decimal and the limit itself still counts as MB: 1000000000 bytes give "1000.0MB",
    // 1500000000 give "1.5GB".
    if (value > 1000000000.0f) return QString::asprintf("%1.1fGB", double(value) / 1000000000.0);
    return QString::asprintf("%1.1fMB", double(value) / 1000000.0);
}

void QxDiskItemController::loadView() {
    // A second call keeps the existing widgets and whatever points to them.
    if (view_) return;
    view_ = new QxDiskItemView(QRectF(0, 0, kWidth, kPlainHeight), nullptr);
    headView_ = new vb::ui::View(view_);
    headView_->setBackgroundColor(QColor(244, 246, 248));
    diskTitle_ = label(headView_, 12, QColor(90, 90, 90), true);
    diskTitle_->setGeometry(14, 4, 400, 18);
    headView_->hide();

    diskImageButton_ = new vb::cells::Button(QRectF(0, 0, 40, 40));
    view_->addSubview(diskImageButton_);
    diskImageButton_->setBordered(false);
    diskImageButton_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    diskImageButton_->setImageScaling(vb::cells::ButtonCell::ScaleProportionallyUpOrDown);
    diskImageButton_->setAction([this](QObject*) { showDiskAction(); });
    diskNameField_ = label(view_, 13, QColor(50, 50, 50), true);
    usageTextField_ = label(view_, 11, QColor(120, 120, 120));
    progressBar_ = new QxProgressBar(QRectF(0, 0, 360, 10), view_);

    buttonView_ = new vb::ui::View(QRectF(0, 0, 30, 30), view_);
    // Two containers for the same place: the first stays empty, the second holds the eject button.
    buttonType1View_ = new vb::ui::View(QRectF(0, 0, 30, 30), nullptr);
    buttonType2View_ = new vb::ui::View(QRectF(0, 0, 30, 30), nullptr);
    edjectButton_ = new QxStateButton(QRectF(5, 5, 20, 20), buttonType2View_);
    edjectButton_->setImage(image("edject"));
    edjectButton_->setAction([this](QxButtonBase*) { edjectAction(); });

    // awakeFromNib.
    progressBar_->setLeftBgImage(image("disk_left"));
    progressBar_->setBgImage(image("disk_back"));
    progressBar_->setRightBgImage(image("disk_right"));
    progressBar_->setLeftImage(image("disk_progressleft"));
    progressBar_->setMiddleImage(image("disk_progress"));
    progressBar_->setRightImage(image("disk_progressright"));
    // The container that fits the volume goes into buttonView_. The other is hidden but still gets
    // view_ as its parent, so it is deleted along with the row's view.
    buttonView_->addSubview(currentVolume_->ejectable ? buttonType2View_.data() : buttonType1View_.data());
    (currentVolume_->ejectable ? buttonType1View_ : buttonType2View_)->setParent(view_);
    (currentVolume_->ejectable ? buttonType1View_ : buttonType2View_)->hide();
    edjectButton_->setImageEntered(image("edject_enter"));
    layout();
    reloadDisplay();
}

void QxDiskItemController::layout() {
    const double width = view_->frame().width();
    // The head's 24 points are the difference between the two row heights, 95 and 71. isHidden()
    // tells only whether the head itself was hidden, so the answer is right even while the row is
    // not on screen.
    const double top = headView_->isHidden() ? 0 : 24;
    headView_->setFrame(QRectF(0, 0, width, 24));
    diskImageButton_->setFrame(QRectF(14, top + 14, 40, 40));
    diskNameField_->setGeometry(QRectF(66, top + 8, width - 130, 18).toRect());
    progressBar_->setFrame(QRectF(66, top + 30, width - 130, 10));
    usageTextField_->setGeometry(QRectF(66, top + 44, width - 130, 16).toRect());
    buttonView_->setFrame(QRectF(width - 50, top + 20, 30, 30));
}

bool QxDiskItemController::updateVolumeInfo(const QxVolumeInfoRef& volume) {
    if (!volume || volume->volPath != currentVolume_->volPath) return false;
    // Marks the row as still backed by a volume; the disk page clears the mark before a refresh
    // and removes the rows that did not get it back.
    updated_ = true;
    currentVolume_ = volume;
    reloadDisplay();
    return true;
}

void QxDiskItemController::reloadDisplay() {
    if (!view_) return;
    const QxVolumeInfo& v = *currentVolume_;
    // Once an icon is set, later refreshes skip the file access. If no icon was obtained, the next
    // refresh tries again.
    if (diskImageButton_->image().isNull()) {
        ++iconReads_;
        QImage icon;
        if (!v.icnsPath.isEmpty()) icon = iconFile(v.icnsPath);
        if (icon.isNull())
            icon = vb::workspace::iconImage(vb::workspace::iconForFile(QStringLiteral("/Volumes/") + v.volName), 40);
        diskImageButton_->setImage(icon);
    }
    // A volume that tells no size shows an empty bar.
    progressBar_->setPercentage(v.totalBytes ? float(1.0 - double(v.freeBytes) / double(v.totalBytes)) : 0.0f);
    diskNameField_->setText(v.volName);
    // The four texts go in through one arg() call, so a percent sign in a translated text is not
    // taken for a placeholder.
    usageTextField_->setText(QStringLiteral("%1:%2 %3:%4")
                                 .arg(QXLOCALESTRING(QStringLiteral("Stats-1-2-1")), getDiskSizeTextInt(v.totalBytes),
                                      QXLOCALESTRING(QStringLiteral("Stats-1-2-2")), getDiskSizeTextInt(v.freeBytes)));
}

void QxDiskItemController::showDiskTitle(const QString& title) {
    if (!view_) return;
    // Null, not merely empty, means no title: QString() hides the head, while a non-null empty
    // string would show it blank.
    const bool titled = !title.isNull();
    headView_->setVisible(titled);
    if (titled) diskTitle_->setText(title);
    const QRectF f = view_->frame();
    // The origin stays and only the height changes; layout has to follow, because it reads the
    // head's new visibility.
    view_->setFrame(QRectF(f.topLeft(), QSizeF(f.width(), titled ? kTitledHeight : kPlainHeight)));
    layout();
}

void QxDiskItemController::edjectAction() {
    // The check belongs to the button alone, since eject() itself tries whatever volume it is
    // called on.
    if (currentVolume_->ejectable) eject();
}

void QxDiskItemController::eject() {
    // Each bus call may wait long (a slow unmount): they are made on a global
    // queue, and the answer comes back to the row on the main thread.
    const QPointer<QxDiskItemController> self(this);
    // The device name is copied here, on the main thread, because currentVolume_ may be replaced
    // or the row deleted while the unmount is running.
    vb::dispatch::asyncGlobal([self, device = currentVolume_->devName] {
        vb::Result<void> result = vb::volumes::unmountAndEject(device);
        vb::dispatch::asyncOn(self, [self, result = std::move(result)] {
            // The row may have gone in the meantime, hence the test of self. A success is not
            // reported.
            if (self && !result && self->showAlert_) self->showAlert_(result.error().message);
        });
    });
}

void QxDiskItemController::showDiskAction() { vb::workspace::openFile(vb::root::macPath(currentVolume_->volPath)); }
