/*
 * Turns the network readings posted on a notification centre into the page's speeds, averages,
 * peaks, totals and graph. Each reading reaches netWorkInfo() on the page's own thread; a history
 * that arrives before the view exists is kept and replayed by awakeFromNib(). The public address
 * comes separately, by a repeated web request, and is only stored in internetIP_, from where the
 * next reading puts it into the info line. The zoom slider and the graph drive each other through
 * scaleForSlider() and its inverse.
 */
#include "VelbrinTarvonZd/QxStat/QxNetMonitorController.h"

#include <QThread>
#include <QXmlStreamReader>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include "QxBaseImageUtil/QxFillImageView.h"
#include "VelbrinTarvonZd/QxStat/QxStatLabel.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxWebService.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/timer.h"
#include "platform/http/http_client.h"
#include "platform/notifications/notification_center.h"
#include "platform/readings/readings.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/workspace/icons.h"

#include "platform/defaults/keys.h"
namespace {

QString text(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

QImage image(const QString& name) { return vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), name, 2.0); }

QVariant objectOf(const vb::Notification& n) { return n.userInfo.value(QString::fromLatin1(QxNotificationObjectKey)); }

const QString kNetworkUtility = QStringLiteral("/Applications/Utilities/Network Utility.app");

// One NaN added to the running totals would spoil the averages for the rest of the page's life, so
// such speeds count as 0.
float finite(float value) { return std::isfinite(value) ? value : 0.0f; }

}  // namespace

QxNetMonitorController::QxNetMonitorController(QObject* parent, bool fetchAddress, vb::NotificationCenter* center)
    : QxStatMonitorViewController(QStringLiteral("Stats-0-4"), QStringLiteral("statMiniNet"), parent),
      center_(center ? *center : vb::NotificationCenter::defaultCenter()),
      fetchAddress_(fetchAddress) {
    // Observed from creation: the monitor sends its history once, with the
    // first reading after the statistics client registers, which may come
    // before this page's view is loaded.
    center_.addObserver(this, QStringLiteral("kNetWorkInfoNotifiaction"), nullptr, [this](const vb::Notification& n) {
        // The map is taken out here by value, so the queued call below owns its data after the
        // notification has ended.
        const QVariantMap reading = objectOf(n).toMap();
        if (QThread::currentThread() == thread())
            netWorkInfo(reading);
        else
            QMetaObject::invokeMethod(this, [this, reading] { netWorkInfo(reading); });
    });
}

QxNetMonitorController::~QxNetMonitorController() {
    *alive_ = false;
    if (addressTimer_) addressTimer_->invalidate();
    center_.removeObserver(this);
}

// Clears the stored traffic counts when the computer has started since they were last dated. Both
// times are seconds since the epoch: a start at 2000 with a last date of 1500 clears them, while a
// last date of 2000 or later keeps them.
void QxNetMonitorController::resetFlowAfterRestart(vb::UserDefaults& defaults, qint64 bootTime) {
    const double last = defaults.doubleForKey(QxKey::LastFlowDate);
    if (double(bootTime) <= last) return;
    defaults.setObject(QVariant::fromValue<qulonglong>(0), QxKey::OldRecivedFlow);
    defaults.setObject(QVariant::fromValue<qulonglong>(0), QxKey::OldSendedFlow);
}

// Takes KB/s. The unit changes above 1000 but the divisor is 1024, so 1001 shows as "1.0 MB/s".
QString QxNetMonitorController::speedText(float v) {
    QString unit = QStringLiteral("KB/s");
    if (v > 1000) {
        v /= 1024;
        unit = QStringLiteral("MB/s");
    }
    // Tested after the unit is chosen, so it holds for both units: above 100 the decimals are cut
    // off, not rounded, and 150.7 gives "150 KB/s".
    if (v > 100) return QStringLiteral("%1 %2").arg(int(v)).arg(unit);
    return QString::asprintf("%.1f ", double(v)) + unit;
}

// Units are powers of 1024. KB and MB give way at 1000 of their own unit, so 1000 MB still shows
// as "1000.0MB" and a little more as "1.0GB", whereas GB and TB run on to a full 1024. Zero gives
// "0.0KB". Single precision is enough for one decimal.
QString QxNetMonitorController::getBytesSizeText(quint64 bytes) {
    const float b = float(bytes);
    if (b > std::ldexp(1.0f, 50)) return QString::asprintf("%1.1fPB", double(b / std::ldexp(1.0f, 50)));
    if (b > std::ldexp(1.0f, 40)) return QString::asprintf("%1.1fTB", double(b / std::ldexp(1.0f, 40)));
    // 1000 times 2^20, the most that is shown in MB; the next limit is likewise 1000 times 2^10.
    if (b > 1048576000.0f) return QString::asprintf("%1.1fGB", double(b / 1073741824.0f));
    if (b > 1024000.0f) return QString::asprintf("%1.1fMB", double(b / 1048576.0f));
    return QString::asprintf("%1.1fKB", double(b / 1024.0f));
}

// Maps the slider to the graph's zoom in three straight pieces, gentle at first and steep at the
// end. With the maximum m at 60, slider 10 gives 1, 30 gives 3, 45 gives 15 and 60 gives 60. The
// offsets 21 and 120 make the pieces meet at 30 and 45 for that maximum only; with another slider
// range they must be worked out again, or the zoom jumps at the joints.
float QxNetMonitorController::scaleForSlider(float v, float m) {
    if (v < m * 0.5f) return v * 0.1f;
    if (v < m * 0.75f) return v * 4 / 5 - 21;
    return v * 3 - 120;
}

float QxNetMonitorController::sliderForScale(float scale, float m) {
    // The inverse of the three pieces, each over the scales it gives.
    if (scale < scaleForSlider(m * 0.5f, m)) return scale * 10;
    // For m = 60 this piece covers scales from 3 up to 15: scale 3 gives 24 * 5 / 4 = 30, where
    // the first piece ends.
    if (scale < scaleForSlider(m * 0.75f, m)) return (scale + 21) * 5 / 4;
    return (scale + 120) / 3;
}

void QxNetMonitorController::buildView(vb::ui::View* view) {
    const QColor dark(50, 50, 50), grey(120, 120, 120);
    const QColor downColor(85, 133, 176), upColor(130, 37, 37);
    fillImageView_ = new QxFillImageView(QRectF(10, 232, 558, 158), view);

    netTypeImageView_ = new QLabel(view);
    netTypeImageView_->setGeometry(view->qtRect(QRectF(24, 330, 48, 48)).toRect());
    netTypeImageView_->setAlignment(Qt::AlignCenter);
    netWorkInfoText_ = statLabel(view, QRectF(84, 352, 470, 20), 12, grey);

    // Download on the left, upload on the right: current speed big, then the rest.
    struct Side {
        // The label members are held by address, so that the loop below can create a label and
        // store it in the page's own field for either side.
        double x;
        QColor color;
        const char* name;
        QPointer<QLabel>*speed, *info, *peak, *avg, *total, *flow;
    };
    const Side sides[] = {
        {24, downColor, "Stats-4-1", &downSpeedText_, &downInfoText_, &peakDownSpeedText_, &avgDownSpeedText_,
         &downTotalText_, &downFlowText_},
        {300, upColor, "Stats-4-2", &upSpeedText_, &upInfoText_, &peakUpSpeedText_, &avgUpSpeedText_, &upTotalText_,
         &upFlowText_},
    };
    const char* rows[] = {"Stats-4-4", "Stats-4-5", "Stats-4-6", "Stats-4-7"};
    for (const Side& side : sides) {
        statLabel(view, QRectF(side.x, 318, 120, 18), 12, side.color, true)->setText(text(side.name));
        *side.speed = statLabel(view, QRectF(side.x + 120, 314, 130, 24), 20, side.color, true);
        QPointer<QLabel>* values[] = {side.peak, side.avg, side.total, side.flow};
        for (int i = 0; i < 4; ++i) {
            // y grows upwards, so the four rows go down from 292 in steps of 18 to 238.
            const double y = 292 - i * 18;
            statLabel(view, QRectF(side.x, y, 120, 16), 11, grey)->setText(text(rows[i]));
            *values[i] = statLabel(view, QRectF(side.x + 120, y, 130, 16), 12, dark);
        }
        // The second place of the current speed: beside the zoom, under the graph.
        *side.info = statLabel(view, QRectF(side.x < 100 ? 50 : 160, 12, 100, 20), 11, side.color);
    }

    graphWindow_ = new vb::ui::View(QRectF(10, 40, 558, 150), view);
    graphWindow_->setBackgroundColor(QColor(240, 242, 245));
    // The graph, and the strip above it, get the same centre as the page, so a page made with its
    // own centre does not mix with the default one.
    netDataView_ = new QxNetDataView(QRectF(0, 0, 558, 150), graphWindow_, &center_);
    containtView_ = new QxNetDataContaintView(QRectF(10, 190, 558, 38), view, &center_);
    containtView_->setNetDataView(netDataView_);

    scaleSlider_ = new QSlider(Qt::Horizontal, view);
    scaleSlider_->setGeometry(view->qtRect(QRectF(408, 10, 160, 24)).toRect());
    // Range and value are set before the signal is connected, so building the view does not call
    // sliderChange(). Slider 10 stands for scale 1.
    scaleSlider_->setRange(10, 60);
    scaleSlider_->setValue(10);
    connect(scaleSlider_, &QSlider::valueChanged, this, [this] { sliderChange(); });
    statLabel(view, QRectF(300, 12, 100, 20), 11, grey, false, Qt::AlignRight | Qt::AlignVCenter)
        ->setText(text("Stats-4-8"));

    openNetButton_ = new vb::cells::Button(QRectF(10, 6, 32, 32), view);
    openNetButton_->setBordered(false);
    openNetButton_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    openNetButton_->setAction([this](QObject*) { openNetUtilityAction(); });
}

void QxNetMonitorController::awakeFromNib() {
    QxStatMonitorViewController::awakeFromNib();
    if (vb::UserDefaults* settings = defaults()) {
        const vb::Result<qint64> boot = vb::readings::shared().bootTime();
        // If the start time can't be read, the present time stands in for it; that is later than a
        // date saved earlier, so the counts are cleared as after a restart.
        resetFlowAfterRestart(*settings, boot ? *boot : vb::now().toSecsSinceEpoch());
    }
    for (QLabel* field : {downFlowText_.data(), upFlowText_.data(), peakDownSpeedText_.data(), peakUpSpeedText_.data(),
                          downInfoText_.data(), upInfoText_.data(), netWorkInfoText_.data(), downSpeedText_.data(),
                          upSpeedText_.data(), avgUpSpeedText_.data(), avgDownSpeedText_.data()})
        field->clear();
    // The graph reports zoom changes of its own through this delegate, and scaleValueChange() then
    // moves the slider.
    netDataView_->setNetDateViewDelegate(this);
    fillImageView_->setBackImage(image(QStringLiteral("backBox")));
    const QIcon utility = vb::workspace::iconForFile(kNetworkUtility);
    openNetButton_->setImage(utility.pixmap(QSize(32, 32), 2.0).toImage());
    internetIP_.clear();
    // A history that came before the view: the graph takes it now.
    if (!earlyHistory_.isEmpty()) netWorkInfo(std::exchange(earlyHistory_, {}));
    if (fetchAddress_) {
        // The first request goes out at once, because the timer fires only after a full interval.
        getInternetIPaddress();
        addressTimer_ = vb::Timer::repeating(
            std::chrono::seconds(kAddressInterval), [this] { getInternetIPaddress(); }, this);
    }
}

// Three results matter to addressArrived(): no value means the service reported a status other
// than 0, and the address shown before stays; an empty string means the answer was unusable or had
// no address, and the old one is dropped; otherwise the text is the new address. If several "ip"
// elements follow one another, the last counts.
std::optional<QString> QxNetMonitorController::addressFromAnswer(const QByteArray& xml) {
    if (xml.size() > kAddressAnswerLimit) return QString();
    QXmlStreamReader reader(xml);
    QString address;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            // No declarations or entities in an address answer.
            return QString();
        case QXmlStreamReader::StartElement:
            // Only direct children of the root are looked at: the root makes the depth 1, its
            // children 2.
            if (++depth == 2) {
                const QString name = reader.name().toString();
                const QString value = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                // readElementText() has already read past the child's end tag, so the EndElement
                // case below won't see it and the depth is lowered here. Without this the next
                // child would count as depth 3 and be skipped.
                --depth;
                if (reader.hasError()) return QString();
                if (name == QLatin1String("status") && value != QLatin1String("0")) return std::nullopt;
                if (name == QLatin1String("ip")) address = value;
            }
            break;
        case QXmlStreamReader::EndElement: --depth; break;
        default: break;
        }
    }
    // An answer that is cut short ends the loop with an error, so an address read before the break
    // is not used.
    if (reader.hasError()) return QString();
    return address;
}

void QxNetMonitorController::getInternetIPaddress() {
    const QUrl url(QxGlobalManager::sharedManager()->urlGetIP());
    // An address that may not be asked counts as an empty answer, so an older result disappears
    // from the info line.
    if (!QxWebService::isAllowedUrl(url)) return addressArrived(QString());
    vb::http::Request request = vb::http::Request::get(url);
    request.maxBodySize = kAddressAnswerLimit;
    // The rule for the first URL also holds for each redirect; otherwise a permitted server could
    // send the request on to one that is not.
    request.allowRedirect = [](const QUrl& target) { return QxWebService::isAllowedUrl(target); };
    std::weak_ptr<bool> alive = alive_;
    vb::http::Client::shared().start(request, [this, alive](const vb::Result<vb::http::Response>& answer) {
        // The page may have gone while the request ran, so the flag is checked before any member
        // is used.
        if (alive.expired() || !*alive.lock()) return;
        if (!answer || !answer->ok()) return addressArrived(QString());
        addressArrived(addressFromAnswer(answer->body));
    });
}

void QxNetMonitorController::addressArrived(const std::optional<QString>& address) {
    // Returning here keeps the last known address after a refusal by the service. A change made
    // below becomes visible only when the next reading rebuilds the info line.
    if (!address) return;
    internetIP_ = address->isEmpty() ? QString() : QStringLiteral("%1:%2").arg(text("Stats-4-3-3"), *address);
}

void QxNetMonitorController::setSpeedText(QLabel* field, float speed) { field->setText(speedText(speed)); }

void QxNetMonitorController::netWorkInfo(const QVariantMap& d) {
    if (!isViewLoaded()) {
        // Ordinary readings before the view are dropped, as the next one replaces them, but the
        // history is sent only once and must be kept.
        if (d.contains(QStringLiteral("NetSpeedArray"))) earlyHistory_ = d;
        return;
    }
    // Counted only for readings that are shown and raised before the divisions below, so the
    // divisor is at least 1. Speeds of 100 and then 300 give an average of 200.
    ++loopCount_;
    const float down = finite(d.value(QStringLiteral("DownSpeed")).toFloat());
    const float up = finite(d.value(QStringLiteral("UpSpeed")).toFloat());

    const QString type = d.value(QStringLiteral("interfaceType")).toString();
    const QString name = type == QLatin1String("Ethernet")    ? QStringLiteral("ethernetIcon")
                         : type == QLatin1String("IEEE80211") ? QStringLiteral("wifiIcon")
                         : type == QLatin1String("Modem")     ? QStringLiteral("3GIcon")
                                                              : QStringLiteral("statNet");
    // Images are loaded again only when the connection type changes, not with every reading.
    if (name != currentImageName_) {
        currentImageName_ = name;
        netTypeImageView_->setPixmap(QPixmap::fromImage(image(name)));
        // The lit version stands in the statistics page's row.
        if (auto* mini = qobject_cast<QxStatMiniView*>(minView())) mini->setIcon(image(name + QStringLiteral("_lit")));
    }

    totalDownSpeed_ += double(down);
    totalUpSpeed_ += double(up);
    const float avgDown = float(totalDownSpeed_ / double(loopCount_));
    const float avgUp = float(totalUpSpeed_ / double(loopCount_));

    // A reading with a history feeds the graph from that list alone; its own two speeds still
    // count towards averages and peaks, whereas the history's samples do not.
    const QVariant history = d.value(QStringLiteral("NetSpeedArray"));
    if (history.isValid()) {
        for (const QVariant& entry : history.toList()) {
            const QByteArray bytes = entry.toByteArray();
            // Each entry is the raw bytes of one sample. Another size would make the copy read too
            // far or leave fields unset, so such an entry is skipped; memcpy also avoids relying
            // on the buffer's alignment.
            if (bytes.size() != qsizetype(sizeof(QxNetSpeedSample))) continue;
            QxNetSpeedSample sample;
            std::memcpy(&sample, bytes.constData(), sizeof sample);
            netDataView_->addNetData(sample);
        }
        // One repaint after the whole list instead of one per sample.
        netDataView_->update();
    } else {
        netDataView_->addNetData({down, up});
        netDataView_->refreshNetData();
    }

    maxDownSpeed_ = std::max(maxDownSpeed_, down);
    maxUpSpeed_ = std::max(maxUpSpeed_, up);
    setSpeedText(peakDownSpeedText_, maxDownSpeed_);
    setSpeedText(peakUpSpeedText_, maxUpSpeed_);
    setSpeedText(downInfoText_, down);
    setSpeedText(downSpeedText_, down);
    setSpeedText(upInfoText_, up);
    setSpeedText(upSpeedText_, up);
    setSpeedText(avgDownSpeedText_, avgDown);
    setSpeedText(avgUpSpeedText_, avgUp);

    // A key absent from the reading converts to 0 and shows as "0.0KB".
    upTotalText_->setText(getBytesSizeText(d.value(QStringLiteral("bytesSend")).toULongLong()));
    downTotalText_->setText(getBytesSizeText(d.value(QStringLiteral("bytesRecv")).toULongLong()));
    upFlowText_->setText(getBytesSizeText(d.value(QStringLiteral("UpFlowKey")).toULongLong()));
    downFlowText_->setText(getBytesSizeText(d.value(QStringLiteral("DownFlowKey")).toULongLong()));

    // All four texts go into one arg() call, which fills the places in a single pass, so a
    // location name that contains "%1" is left as it is.
    QString info = QStringLiteral("%1:%2 %3:%4")
                       .arg(text("Stats-4-3-1"), d.value(QStringLiteral("netLocation")).toString(), text("Stats-4-3-2"),
                            d.value(QStringLiteral("ipAddr")).toString());
    if (!internetIP_.isEmpty()) info = QStringLiteral("%1 %2").arg(info, internetIP_);
    netWorkInfoText_->setText(info);
}

void QxNetMonitorController::sliderChange() {
    netDataView_->setScaleSize(scaleForSlider(float(scaleSlider_->value()), float(scaleSlider_->maximum())));
}

void QxNetMonitorController::scaleValueChange(float scale) {
    // Without the blocker the slider would send its rounded value back as a new zoom: scale 9
    // belongs at 37.5, the slider takes 38, and 38 would set the graph to 9.4.
    const QSignalBlocker quiet(scaleSlider_.data());
    scaleSlider_->setValue(int(std::lround(sliderForScale(scale, float(scaleSlider_->maximum())))));
}

void QxNetMonitorController::openNetUtilityAction() {
    // The returned process id is kept and handed over again at the next click.
    utilityPid_ = openUtilityApplication(kNetworkUtility, utilityPid_);
}
