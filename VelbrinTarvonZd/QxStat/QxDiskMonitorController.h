#pragma once
// QxDiskMonitorController: the disks monitor page of the statistics page (page
// 0). It shows the boot volume's used and free space with a bar, the disks'
// read and write speeds with the highest seen, and a list with one row per
// mounted volume (QxDiskItemController): internal volumes first under a
// section title, the boot volume ahead of them, then the external ones.
// "Eject all" ejects the external volumes; the tool button opens the system's
// Disk Utility when the system has one.
//
// Readings come from the statistics client's notifications on the centre the
// page is given: "kDiskUsageInfoNotifiaction" (user information "object": the
// volume records) and "kDiskSpeedInfoNotifiaction" ("object": read and write
// speed in bytes per second). Rows are reused by volume path.
//
// Main thread only.

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "VelbrinTarvonZd/QxStat/QxDiskItemController.h"
#include "VelbrinTarvonZd/QxStat/QxStatMonitorViewController.h"

#include <QLabel>
#include <QScrollArea>

#include "QxController/QxProgressBar.h"
#include "platform/ui/animation.h"
#include "platform/ui/cells.h"

namespace vb {
class NotificationCenter;
}

// The list's document view: flipped, rows from the top.
class QxDiskDocumentView : public vb::ui::View {
    Q_OBJECT
public:
    using vb::ui::View::View;
    bool isFlipped() const override { return true; }
};

class QxDiskMonitorController : public QxStatMonitorViewController {
    Q_OBJECT
public:
    explicit QxDiskMonitorController(vb::NotificationCenter* center = nullptr, QObject* parent = nullptr);
    ~QxDiskMonitorController() override;

    void awakeFromNib() override;

    // Decimal sizes: above 10^9 bytes (in single precision) "%1.1fGB", else "%1.1fMB".
    static QString getDiskSizeTextInt(quint64 bytes) { return QxDiskItemController::getDiskSizeTextInt(bytes); }
    // Above 1000 KB/s "%.1f MB/s" of speed / 1024, else "%.1f KB/s".
    static QString speedText(double kilobytesPerSecond);

    void updateDiskUsage(const QVariantList& volumes);
    void updateSpeed(const QVariantList& speeds);
    void reloadVolumeInfo();

    void edjectAllAction();
    void showDiskToolAction();

    float maxPeak() const { return maxPeak_; }
    const QList<QxVolumeInfoRef>& internalDiskArray() const { return internalDiskArray_; }
    const QList<QxVolumeInfoRef>& otherDiskArray() const { return otherDiskArray_; }
    const std::vector<std::unique_ptr<QxDiskItemController>>& internalItemArray() const { return internalItems_; }
    const std::vector<std::unique_ptr<QxDiskItemController>>& otherItemArray() const { return otherItems_; }
    // How rows tell a failed eject (tests).
    void setShowAlert(std::function<void(const QString&)> show) { showAlert_ = std::move(show); }

    QLabel* usageTextField() const { return usageTextField_; }
    QLabel* freeTextField() const { return freeTextField_; }
    QLabel* diskNameText() const { return diskNameText_; }
    QLabel* diskInfoText() const { return diskInfoText_; }
    QxProgressBar* diskBar() const { return diskBar_; }
    QLabel* readSpeedText() const { return readSpeedText_; }
    QLabel* writeSpeedText() const { return writeSpeedText_; }
    QLabel* peakSpeedText() const { return peakSpeedText_; }
    vb::ui::View* readImageView() const { return readImageView_; }
    vb::ui::View* writeImageView() const { return writeImageView_; }
    // Whether the read (or write) mark pulses.
    bool markPulsing(bool write) const {
        const auto& pulse = write ? writePulse_ : readPulse_;
        return pulse && pulse->isAnimating();
    }
    QxDiskDocumentView* documentView() const { return documentView_; }
    vb::ui::View* diskToolView() const { return diskToolView_; }
    vb::cells::Button* edjectAllButton() const { return edjectAllButton_; }
    vb::cells::Button* diskToolButton() const { return diskToolButton_; }
    // The image name the tool button shows ("openDiskTool1" or "openDiskTool2").
    QString diskToolImageName() const { return toolImageName_; }

protected:
    void buildView(vb::ui::View* view) override;

private:
    static void pulseMark(vb::ui::View* mark, std::shared_ptr<vb::ui::RepeatingAnimation>& pulse, bool active);
    using Rows = std::vector<std::unique_ptr<QxDiskItemController>>;
    void chekVolumeItem(const QxVolumeInfoRef& volume, Rows& rows);

    vb::NotificationCenter& center_;
    float maxPeak_ = 0;
    QList<QxVolumeInfoRef> internalDiskArray_, otherDiskArray_;
    Rows internalItems_, otherItems_;
    std::function<void(const QString&)> showAlert_;
    QString toolImageName_;
    qint64 toolPid_ = 0;

    QPointer<QLabel> usageTextField_, freeTextField_, diskNameText_, diskInfoText_;
    QPointer<QxProgressBar> diskBar_;
    QPointer<QLabel> readSpeedText_, writeSpeedText_, peakSpeedText_;
    QPointer<vb::ui::View> readImageView_, writeImageView_;
    std::shared_ptr<vb::ui::RepeatingAnimation> readPulse_, writePulse_;
    QPointer<QScrollArea> scrollView_;
    QPointer<QxDiskDocumentView> documentView_;
    QPointer<vb::ui::View> diskToolView_;
    QPointer<vb::cells::Button> edjectAllButton_, diskToolButton_;
};
