#include "VelbrinTarvonZd/QxCleaner/DuplicateView/QxSystemFilePathView.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>

#include "platform/bundles/resources.h"
#include "platform/files/rootpath.h"
#include "platform/ui/drawing.h"
#include "platform/ui/event.h"
#include "platform/ui/look.h"
#include "platform/workspace/icons.h"

namespace {

constexpr qreal kGapAfterImage = 5;
constexpr qreal kGapBetween = 10;

QFont labelFont() { return vb::ui::look::font(13); }

// Drawn from the theme's files, which any thread may do: the pictures are
// drawn once per process, ahead of the view (preparePictures).
QImage folderIcon(const QString& macPath) {
    QImage image = vb::workspace::iconImageForFile(macPath, 32);
    image.setDevicePixelRatio(2.0);
    return image;
}

QList<QxSystemFilePathView::Entry> entriesOf(const QString& home) {
    QList<QxSystemFilePathView::Entry> entries;
    // The home folder's name is the login name; the others are their folders' names.
    QImage homeImage =
        vb::workspace::iconImageForThemeNames({QStringLiteral("user-home"), QStringLiteral("folder")}, 32);
    homeImage.setDevicePixelRatio(2.0);
    entries.append({home, homeImage, vb::root::loginName()});
    for (const char* folder : {"Desktop", "Movies", "Music", "Pictures", "Documents", "Downloads"}) {
        const QString path = home + QLatin1Char('/') + QLatin1String(folder);
        entries.append({path, folderIcon(path), QLatin1String(folder)});
    }
    entries.append({QString(), vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("addFolder"), 2.0),
                    QXLOCALESTRING(QStringLiteral("Cleaner-2-4"))});
    return entries;
}

}  // namespace

QxSystemFilePathView::QxSystemFilePathView(const QRectF& frame, QWidget* parent)
    : View(frame, parent), entries_(entriesOf(vb::root::macHome())) {}

void QxSystemFilePathView::preparePictures() {
    entriesOf(vb::root::macHome());
    QFontMetricsF(labelFont()).height();
}

qreal QxSystemFilePathView::labelWidth(int index) const {
    return QFontMetricsF(labelFont()).horizontalAdvance(entries_[index].name);
}

qreal QxSystemFilePathView::labelHeight() const { return QFontMetricsF(labelFont()).height(); }

qreal QxSystemFilePathView::length(int first, int count) const {
    qreal total = 0;
    for (int i = first; i < first + count; ++i) total += labelWidth(i);
    return total + count * (kImageSize + kGapAfterImage) + (count - 1) * kGapBetween;
}

QList<QRectF> QxSystemFilePathView::entryRects() const {
    const QRectF b = bounds();
    const bool oneRow = isOneRow();
    QPointF at = oneRow ? QPointF((b.width() - fullLength()) / 2, (b.height() - kImageSize) / 2)
                        : QPointF((b.width() - length(0, 4)) / 2, b.height() / 2);
    QList<QRectF> rects;
    for (int i = 0; i < entries_.size(); ++i) {
        if (i == 4 && !oneRow) at = QPointF((b.width() - length(4, 4)) / 2, at.y() - (kImageSize + kGapAfterImage));
        const bool add = i == 7;
        const QSizeF image = add ? vb::ui::imagePointSize(entries_[i].image) : QSizeF(kImageSize, kImageSize);
        const QRectF r(at, QSizeF(labelWidth(i) + image.width() + kGapAfterImage, qMax(labelHeight(), image.height())));
        rects << r;
        at.setX(r.right() + kGapBetween);
    }
    return rects;
}

void QxSystemFilePathView::drawRect(QPainter& painter, const QRectF&) {
    const QList<QRectF> rects = entryRects();
    painter.setFont(labelFont());
    painter.setPen(QColor(0x33, 0x33, 0x33));
    for (int i = 0; i < entries_.size(); ++i) {
        const QRectF& r = rects[i];
        const QSizeF image = i == 7 ? vb::ui::imagePointSize(entries_[i].image) : QSizeF(kImageSize, kImageSize);
        vb::ui::drawImage(painter, entries_[i].image, qtRect(QRectF(r.topLeft(), image)));
        const QRectF label(r.x() + image.width() + kGapAfterImage, r.y(), labelWidth(i), labelHeight());
        painter.drawText(qtRect(label), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, entries_[i].name);
    }
}

void QxSystemFilePathView::mouseDown(vb::ui::Event& event) {
    const QPointF point = convertPoint(event.locationInWindow(), nullptr);
    const QList<QRectF> rects = entryRects();
    if (mouse(point, rects[7])) {
        if (delegate_) delegate_->addFolderAction();
        return;
    }
    for (int i = 0; i < 7; ++i)
        if (mouse(point, rects[i])) {
            if (delegate_) delegate_->getDefaultFilePath(entries_[i].path);
            return;
        }
}

void QxSystemFilePathView::resetCursorRects() {
    for (const QRectF& r : entryRects()) addCursorRect(r, QCursor(Qt::PointingHandCursor));
}

void QxSystemFilePathView::resizeEvent(QResizeEvent* event) {
    View::resizeEvent(event);
    setNeedsDisplay();
}
