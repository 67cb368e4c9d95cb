#pragma once
// QxNetMonitorController: the network monitor page of the statistics page
// (page 3). For every network reading ("kNetWorkInfoNotifiaction", user
// information "object": the reading, once a second) it shows the current,
// peak and average download and upload speeds, the interface's byte counters
// and this month's totals, the kind of connection as an icon, the location
// with the local and public address, and the last hour as a graph
// (QxNetDataView) with a zoom slider. The first reading that carries
// "NetSpeedArray" fills the graph with the hour before; it is observed from
// the page's creation and, when it comes before the view, kept until then.
//
// The public address is asked of the address service (QxGlobalManager's
// urlGetIP: https, or http on the loopback) at set-up and every 600 s; the
// answer is an XML document whose root's "ip" child is the address and whose
// "status" child, when not "0", leaves everything as it is. A failed fetch or
// an answer without "ip" takes the address off the text. Answers are read
// without DTDs or entities and at most 64 KiB.
//
// At creation, after a restart of the machine (boot time later than
// "LastFlowDate"), "OldRecivedFlow" and "OldSendedFlow" of the main
// application's defaults become 0 for the monitor's month totals.
//
// Main thread only; readings from another thread are handed over without
// waiting.

#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <functional>
#include <memory>
#include <optional>

#include "QxStat/QxNetDataView.h"
#include "VelbrinTarvonZd/QxStat/QxStatMonitorViewController.h"

class QxFillImageView;
namespace vb {
class NotificationCenter;
class Timer;
class UserDefaults;
namespace cells {
class Button;
}
}  // namespace vb

class QxNetMonitorController : public QxStatMonitorViewController, public QxNetDataViewDelegate {
    Q_OBJECT
public:
    static constexpr int kAddressInterval = 600;  // seconds
    static constexpr qint64 kAddressAnswerLimit = 64 * 1024;

    // `fetchAddress`: whether set-up starts the public-address loop;
    // `center`: the default centre unless given.
    explicit QxNetMonitorController(QObject* parent = nullptr, bool fetchAddress = true,
                                    vb::NotificationCenter* center = nullptr);
    ~QxNetMonitorController() override;

    void awakeFromNib() override;

    // The boot-time rule: zeroes the two flow settings when `bootTime`
    // (seconds since 1970) is later than "LastFlowDate".
    static void resetFlowAfterRestart(vb::UserDefaults& defaults, qint64 bootTime);

    // One reading, on the main thread.
    void netWorkInfo(const QVariantMap& reading);

    // "%d %@" above 100, else "%.1f %@", in KB/s or (above 1000) MB/s.
    static QString speedText(float kilobytesPerSecond);
    static QString getBytesSizeText(quint64 bytes);

    // The slider's value to the graph's scale, and back.
    static float scaleForSlider(float value, float maximum);
    static float sliderForScale(float scale, float maximum);
    void sliderChange();
    void scaleValueChange(float scale) override;

    // The address service's answer: the address, an empty text for none
    // (taken off the text), nothing for "leave it as it is".
    static std::optional<QString> addressFromAnswer(const QByteArray& xml);
    // One fetch of the public address (asynchronous; the answer lands on the
    // main thread).
    void getInternetIPaddress();
    QString internetIP() const { return internetIP_; }

    void openNetUtilityAction();

    float maxDownSpeed() const { return maxDownSpeed_; }
    float maxUpSpeed() const { return maxUpSpeed_; }
    quint64 loopCount() const { return loopCount_; }

    QxNetDataView* netDataView() const { return netDataView_; }
    QxNetDataContaintView* containtView() const { return containtView_; }
    QSlider* scaleSlider() const { return scaleSlider_; }
    QLabel* downSpeedText() const { return downSpeedText_; }
    QLabel* upSpeedText() const { return upSpeedText_; }
    QLabel* peakDownSpeedText() const { return peakDownSpeedText_; }
    QLabel* peakUpSpeedText() const { return peakUpSpeedText_; }
    QLabel* avgDownSpeedText() const { return avgDownSpeedText_; }
    QLabel* avgUpSpeedText() const { return avgUpSpeedText_; }
    QLabel* downTotalText() const { return downTotalText_; }
    QLabel* upTotalText() const { return upTotalText_; }
    QLabel* downFlowText() const { return downFlowText_; }
    QLabel* upFlowText() const { return upFlowText_; }
    QLabel* netWorkInfoText() const { return netWorkInfoText_; }
    QString currentImageName() const { return currentImageName_; }

protected:
    void buildView(vb::ui::View* view) override;

private:
    void setSpeedText(QLabel* field, float speed);
    void addressArrived(const std::optional<QString>& address);

    vb::NotificationCenter& center_;
    bool fetchAddress_;
    float maxDownSpeed_ = 0, maxUpSpeed_ = 0;
    double totalDownSpeed_ = 0, totalUpSpeed_ = 0;
    quint64 loopCount_ = 0;
    QString internetIP_;
    QString currentImageName_;
    QVariantMap earlyHistory_;  // the reading with the history, when it came before the view
    qint64 utilityPid_ = 0;
    std::shared_ptr<vb::Timer> addressTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QPointer<vb::ui::View> graphWindow_;
    QPointer<QxNetDataView> netDataView_;
    QPointer<QxNetDataContaintView> containtView_;
    QPointer<QSlider> scaleSlider_;
    QPointer<QLabel> downSpeedText_, upSpeedText_, downInfoText_, upInfoText_, peakDownSpeedText_, peakUpSpeedText_;
    QPointer<QLabel> avgDownSpeedText_, avgUpSpeedText_, downTotalText_, upTotalText_, downFlowText_, upFlowText_;
    QPointer<QLabel> netWorkInfoText_, netTypeImageView_;
    QPointer<vb::cells::Button> openNetButton_;
    QPointer<QxFillImageView> fillImageView_;
};
