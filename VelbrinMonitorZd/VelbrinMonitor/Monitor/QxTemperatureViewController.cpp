/*
 * Shows fan readings as a stack of rows and passes the user's choices back to the sampler. A
 * notification is copied and queued to the main thread, where the layout is chosen by whether fan
 * control is on and the rows are reused, added or removed to match the reading. A row's place in
 * fanViews_ is also the fan index sent out with a new minimum, so that order has to follow
 * "fanArray".
 */
#include "QxTemperatureViewController.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "QxMonitor/QxMonitor/StatMonitor/QxStatMonitor.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/cells.h"

#include <QScrollArea>
#include <cmath>

namespace {

// A missing value, text that is no number, NaN and infinity all become 0, so the rows are given
// finite speeds.
float finite(const QVariant& value) {
    bool ok = false;
    const double v = value.toDouble(&ok);
    return ok && std::isfinite(v) ? float(v) : 0.0f;
}

}  // namespace

QRectF QxLinkButtonCell::drawTitle(QPainter& painter, const vb::ui::AttributedString& title, const QRectF& frame,
                                   vb::cells::CellHost* view) {
    const QRectF used = ButtonCell::drawTitle(painter, title, frame, view);
    if (used.isEmpty()) return used;
    const QFontMetricsF metrics(font());
    // The line is as wide as the text but no wider than the space used, and centred like the
    // title: 80 points of text in 200 used start 60 from the left.
    const qreal width = std::min(metrics.horizontalAdvance(this->title()), used.width());
    const qreal left = used.center().x() - width / 2;
    // The title is centred vertically in the rectangle it used.
    const qreal baseline = used.center().y() - metrics.height() / 2 + metrics.ascent();
    const qreal y = baseline + std::max<qreal>(1, metrics.underlinePos());
    painter.save();
    painter.setPen(QPen(QColor(85, 160, 200), std::max<qreal>(1, metrics.lineWidth())));
    painter.drawLine(QPointF(left, y), QPointF(left + width, y));
    painter.restore();
    return used;
}

QxTemperatureViewController::QxTemperatureViewController() {
    view_ = new vb::ui::View(QRectF(0, 0, kWidth, kHeight), nullptr);
    scrollView_ = new QScrollArea(view_);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setGeometry(view_->qtRect(QRectF(0, 33, kWidth, 160)).toRect());
    desktopView_ = new vb::ui::View(QRectF(0, 0, kWidth, 160), nullptr);
    scrollView_->setWidget(desktopView_);
    // The content view keeps the size set for it; resized to the viewport, it could not be taller
    // than the visible part and scroll.
    scrollView_->setWidgetResizable(false);

    switchButton_ = new vb::cells::Button(QRectF(0, 6, kWidth, 22), view_);
    switchButton_->setCell(std::make_unique<QxLinkButtonCell>(QXLOCALESTRING(QStringLiteral("Fan-1-2"))));
    switchButton_->setBordered(false);
    switchButton_->setAction([this](QObject*) { fanSwitchClick(); });

    setFanMinSpeed = [](float speed, int index) { QxStatMonitor::shareMonitor()->setFanMinSpeed(speed, index); };
    fanControlSwitch = [](bool on) { QxStatMonitor::shareMonitor()->fanControlSwitch(on); };

    readings_ = vb::NotificationCenter::defaultCenter().observe(
        QStringLiteral("kTempInfoNotifiaction"), nullptr, [this](const vb::Notification& n) { refreshTempData(n); });
}

QxTemperatureViewController::~QxTemperatureViewController() {
    // The order matters: the token is dropped first so that no further readings are taken, then
    // the flag is lowered for blocks already queued, and after that the rows and views go.
    readings_ = {};
    *alive_ = false;
    qDeleteAll(fanViews_);
    if (!view_->parent()) delete view_;
}

void QxTemperatureViewController::refreshTempData(const vb::Notification& notification) {
    const QVariantMap reading = notification.userInfo.value(QStringLiteral("object")).toMap();
    // The block holds the flag weakly and tests it before touching `this`, as the page may be gone
    // by the time it runs. The test is enough only if the page is destroyed on the main thread
    // too.
    std::weak_ptr<bool> alive = alive_;
    vb::dispatch::asyncMain([this, alive, reading] {
        if (alive.lock() && *alive.lock()) refreshTempDataOnMainThread(reading);
    });
}

void QxTemperatureViewController::refreshTempDataOnMainThread(const QVariantMap& reading) {
    const bool fanSwitch = reading.value(QStringLiteral("fanSwitch")).toBool();
    // With fan control on, the list takes the switch's place and is 192 points high; with it off,
    // it is 160 high and starts at 33, above the switch.
    const QRectF frame = fanSwitch ? QRectF(0, 0, kWidth, kHeight - 1) : QRectF(0, 33, kWidth, 160);
    scrollView_->setGeometry(view_->qtRect(frame).toRect());
    switchButton_->setHidden(fanSwitch);

    const QVariantList fans = reading.value(QStringLiteral("fanArray")).toList();
    // The rows stack from the top of a view tall enough for all of them.
    const qreal height = std::max<qreal>(frame.height(), fans.size() * QxFanViewController::kRowHeight);
    if (!fans.isEmpty()) desktopView_->setFrameSize(QSizeF(kWidth, height));
    // Vertical positions grow upwards, so the first row hangs from the top edge and each further
    // one is set lower by its own height.
    qreal y = desktopView_->frame().height();
    for (qsizetype i = 0; i < fans.size(); ++i) {
        const QVariantMap fan = fans[i].toMap();
        QxFanViewController* row;
        if (i < fanViews_.size()) {
            row = fanViews_[i];
        } else {
            row = new QxFanViewController;
            const QVariant id = fan.value(QStringLiteral("fanId"));
            row->setFanName(id.isValid() ? id.toString() : QString());
            row->setDelegate(this);
            desktopView_->addSubview(row->view());
            row->view()->show();
            fanViews_.append(row);
        }
        row->setSysMinSpeed(finite(fan.value(QStringLiteral("fanMinValidSpeed"))));
        row->setSysMaxSpeed(finite(fan.value(QStringLiteral("fanMaxValidSpeed"))));
        row->setMiniSpeed(finite(fan.value(QStringLiteral("fanMinSpeed"))));
        row->setRealSpeed(finite(fan.value(QStringLiteral("fanSpeed"))));
        row->setClosed(!fanSwitch);
        y -= row->view()->frame().height();
        row->view()->setFrameOrigin(QPointF(0, y));
        // Surplus rows are taken from the end, so the row at `i` is not among them and the
        // remaining indices still match the fans.
        while (fanViews_.size() > fans.size()) {
            QxFanViewController* gone = fanViews_.takeLast();
            gone->view()->removeFromSuperview();
            gone->view()->setParent(nullptr);
            delete gone;
        }
    }
}

// Both limits are accepted, and a value outside them is refused without a call. With a maximum of
// 6000, 6000 is sent as 5998 while 5999 goes out unchanged.
bool QxTemperatureViewController::minValueChanged(QxFanViewController* row, double v) {
    if (v > row->sysMaxSpeed() || v < row->sysMinSpeed()) return false;
    const int index = int(fanViews_.indexOf(row));
    if (setFanMinSpeed) setFanMinSpeed(float(v == row->sysMaxSpeed() ? v - 2 : v), index);
    return true;
}

void QxTemperatureViewController::fanSwitchClick() {
    // The button stays until a reading arrives with "fanSwitch" set, which hides it and opens the
    // rows.
    if (fanControlSwitch) fanControlSwitch(true);
}
