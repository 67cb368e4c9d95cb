/*
 * Backs the list pages with a row model, a spinner, button helpers and text formatting. The model
 * stores no rows: it asks a callback for the count, so a page's list and the model's notifications
 * must change together. The button helpers set the visual state of a group and return which member
 * was chosen, which the header's action templates pass to a manager as a filter or sort flag
 * before reloading the page. The spinner's timer advances a step counter that its painting turns
 * into fading spokes.
 */
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareControls.h"

#include <QScrollBar>

#include <QPainter>
#include <QRegularExpression>
#include <chrono>

#include "platform/bundles/resources.h"
#include "platform/dispatch/timer.h"
#include "platform/ui/cells.h"

QxSoftwareSpinner::QxSoftwareSpinner(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

// The timer's callback captures this object, so the timer has to end with it.
QxSoftwareSpinner::~QxSoftwareSpinner() { stopAnimation(); }

void QxSoftwareSpinner::startAnimation() {
    // A second start keeps the running timer; replacing it would lose the handle needed to
    // invalidate the first.
    if (timer_) return;
    timer_ = vb::Timer::repeating(
        std::chrono::milliseconds(80),
        [this] {
            step_ = (step_ + 1) % 12;
            setNeedsDisplay();
        },
        this);
}

// Harmless when nothing runs. The step is kept, so a later start resumes at the same spoke.
void QxSoftwareSpinner::stopAnimation() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void QxSoftwareSpinner::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    (void)dirtyRect;
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF b = bounds();
    const qreal radius = std::min(b.width(), b.height()) / 2;
    painter.translate(b.center());
    for (int i = 0; i < 12; ++i) {
        // Adding 12 keeps the remainder non-negative: at step 2, spoke 5 has age 9 and alpha 255 -
        // 162 = 93. The current spoke is opaque and the oldest, age 11, has alpha 57.
        const int age = (step_ - i + 12) % 12;
        painter.setPen(QPen(QColor(90, 90, 90, 255 - age * 18), radius / 5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.rotate(30);
    }
}

namespace qxsoftware {

QString stringFromFileSize(quint64 bytes) {
    if (bytes < 1000) return QString::asprintf("%d Byte", int(bytes));
    double value = double(bytes) / 1024;
    const char* const units[] = {"KB", "MB", "GB"};
    int unit = 0;
    // Stopping at unit 2 keeps the index inside the table, so huge sizes stay in GB. 1536000 bytes
    // become 1500, then about 1.46, giving "1.5 MB".
    while (value >= 1000 && unit < 2) {
        value /= 1024;
        ++unit;
    }
    return QString::asprintf("%1.1f %s", value, units[unit]);
}

QString formatText(const QString& format, const QStringList& arguments) {
    static const QRegularExpression placeholder(QStringLiteral("%(@|ld|lu|d|u)"));
    QString out;
    qsizetype last = 0, next = 0;
    auto it = placeholder.globalMatch(format);
    while (it.hasNext()) {
        const auto match = it.next();
        out += format.mid(last, match.capturedStart() - last);
        // Missing arguments become empty text and surplus ones are ignored. Inserted text is not
        // searched for placeholders, since matching runs over the format alone.
        out += next < arguments.size() ? arguments.at(next) : QString();
        ++next;
        last = match.capturedEnd();
    }
    out += format.mid(last);
    return out;
}

}  // namespace qxsoftware

QVariant QxSoftRowsModel::data(const QModelIndex& index, int role) const {
    // The count is read afresh, so an index left over from a longer list yields nothing.
    if (!index.isValid() || index.row() >= rows_()) return {};
    if (role == Qt::DisplayRole) return QString();
    if (role == Qt::ToolTipRole && toolTip_) return toolTip_(index.row(), index.column());
    return {};
}

Qt::ItemFlags QxSoftRowsModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void QxSoftRowsModel::reset() {
    beginResetModel();
    endResetModel();
}

void QxSoftRowsModel::insertWith(int first, int last, const std::function<void()>& apply) {
    beginInsertRows(QModelIndex(), first, last);
    // The change must run between the two notifications and add exactly last - first + 1 rows,
    // because the row count comes straight from the page's list.
    apply();
    endInsertRows();
}

void QxSoftRowsModel::removeWith(int first, int last, const std::function<void()>& apply) {
    beginRemoveRows(QModelIndex(), first, last);
    apply();
    endRemoveRows();
}

void QxSoftRowsModel::rowChanged(int row) { emit dataChanged(index(row, 0), index(row, columns_ - 1)); }

namespace qxsoftware {

vb::cells::Button* imageButton(const QRectF& frame, QWidget* parent) {
    auto* button = new vb::cells::Button(frame, parent);
    button->setBordered(false);
    button->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    button->setImageScaling(vb::cells::ButtonCell::ScaleNone);
    return button;
}

vb::cells::Button* toggleButton(const QRectF& frame, const QString& titleKey, QWidget* parent) {
    auto* button = new vb::cells::Button(frame, parent);
    button->setButtonType(vb::cells::ButtonCell::PushOnPushOff);
    button->setTitle(vb::localString(titleKey, QStringLiteral(VB_BUNDLE_ID)));
    return button;
}

int chooseOne(std::initializer_list<vb::cells::Button*> group, QObject* chosen, bool othersOff) {
    int place = 0;
    for (int i = 0; vb::cells::Button * b : group) {
        b->setEnabled(true);
        if (othersOff) b->setState(vb::cells::OffState);
        if (b == chosen) place = i;
        ++i;
    }
    // Runs after the loop, which enabled the whole group. Disabling the chosen button keeps a
    // second press from switching it off.
    if (auto* button = qobject_cast<vb::cells::Button*>(chosen)) {
        button->setState(vb::cells::OnState);
        button->setEnabled(false);
    }
    return place;
}

bool switchTo(vb::cells::Button* first, vb::cells::Button* second, QObject* chosen) {
    first->setState(vb::cells::OffState);
    second->setState(vb::cells::OffState);
    // Both were switched off first, so pressing the active button again leaves it on.
    if (auto* button = qobject_cast<vb::cells::Button*>(chosen)) button->setState(vb::cells::OnState);
    return chosen == second;
}

void scrollToStart(QAbstractItemView* list) {
    // The list needs a model by now, as a view without one has no selection model. Clearing also
    // drops the current index.
    list->selectionModel()->clear();
    list->scrollToTop();
    list->horizontalScrollBar()->setValue(0);
}

}  // namespace qxsoftware
