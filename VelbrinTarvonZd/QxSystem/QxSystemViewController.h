#pragma once
// QxSystemViewController: the system profile page. When its view is first
// made it shows the group headers (model, processor, memory, disk, optical
// drive when the machine has a block-device list, Bluetooth, graphics,
// battery when there is one) with running marks, builds the real groups on a
// thread of its own (the profiler takes seconds), then shows them collapsed
// in the outline. The user can save the profile's header lines as text, or a
// picture of the window as PNG; each save is written atomically, and a saved
// file that lies under the system root is revealed in the file manager.
//
//   auto page = std::make_unique<QxSystemViewController>(nullptr, defaults);
//   container->addSubview(page->view());   // placeholders now, groups later
//
// The groups are built once per page. Main thread only; the profile thread
// touches nothing but the groups' builder and the dispatch clock.

#include <QImage>
#include <QList>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "QxSystem/QxFillSystemData.h"
#include "TrackOutlineView/QxTrackOutlineView.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"

class QFileDialog;
class QLabel;
class QxHeaderViewController;
namespace vb {
class UserDefaults;
}
namespace vb::cells {
class Button;
}

class QxSystemViewController : public QxPageController, public QxTrackOutlineViewDelegate {
    Q_OBJECT
public:
    // init:defaultSet: — the first argument is reserved and ignored.
    QxSystemViewController(const void* reserved, vb::UserDefaults& defaults, QObject* parent = nullptr);
    ~QxSystemViewController() override;

    // The groups' builder (set before the view is made; tests give one with
    // a measurer of their own).
    void setFillSystemData(std::shared_ptr<QxFillSystemData> fill);
    // The header bar that reports a save that failed.
    void setHeader(QxHeaderViewController* header) { header_ = header; }
    // The usage report when the groups are in (tests record it).
    void setSendUserAction(std::function<void()> send);

    void loadView() override;
    void awakeFromNib();

    // --- actions ---
    void saveTextToImage(QObject* sender);
    void saveInfoToImage(QObject* sender);
    void startProgress();
    void stopProgress();
    void loadInfoByEnum();
    void fillDataToSystemData();
    // The text file: every header line with a line break, then the closing
    // text. Written atomically; false (and the file as it was) on failure.
    bool writeProfileText(const QString& hostPath);
    // The window as Qt draws it, as PNG, written the same way.
    bool writeProfileImage(const QString& hostPath);
    QImage windowPicture() const;
    // The aligned line of the groups, measured in the page's 12-point face.
    QString splitStringBySpace(const QString& str1, const QString& str2, int length) const;

    // --- QxTrackOutlineViewDelegate ---
    qint64 numberOfTrackOutlineView(const QxTrackEntry& item) override;
    QxTrackEntry trackOutlineViewData(qint64 index, const QxTrackEntry& parent) override;
    QImage trackOutlineViewImage(qint64 index, const QxTrackEntry& parent, bool isHighlighted) override;
    QxTrackTitle trackOutlineViewDisplay(qint64 index, const QxTrackEntry& parent) override;
    QImage trackItemRectImage(qint64 index, const QxTrackEntry& parent, bool isHighlighted) override;
    bool trackItemRectAtEnd(qint64 index, const QxTrackEntry& parent) override;

    // Whether the machine answers a block-device list (the optical-drive
    // placeholder shows then, whether or not a disc is in).
    static bool hasOpticalDriveQuery();

    // --- what the page shows (tests, pictures) ---
    const QList<std::shared_ptr<QxSystemData>>& profilerInfoArray() const { return profilerInfoArray_; }
    QxTrackOutlineView* trackOutlineView() const { return trackOutlineView_; }
    vb::cells::Button* saveTextButton() const { return saveTextButton_; }
    vb::cells::Button* saveImageButton() const { return saveImageButton_; }
    QLabel* userNameText() const { return userNameText_; }
    QLabel* modelImageView() const { return modelImageView_; }
    // The save panel while it is open.
    QFileDialog* savePanel() const;
    bool isAwaked() const;
    bool isProfileThreadFinished() const;
    std::shared_ptr<QxFillSystemData> fillSystemData() const { return fillSystemData_; }

private:
    struct Shared;
    void buildView();
    void layoutView();
    void initHeadPreString();
    void startProfilerThread();
    void openSavePanel(const QString& suffix, std::function<bool(const QString&)> write, const char* failureKey);
    bool isGroup(const QxTrackEntry& entry) const;

    vb::UserDefaults& defaults_;
    std::shared_ptr<QxFillSystemData> fillSystemData_;
    std::shared_ptr<Shared> shared_;
    QList<std::shared_ptr<QxSystemData>> profilerInfoArray_;
    // Each group's detail lines as outline entries (the outline compares entries by identity).
    std::vector<std::pair<const QxSystemData*, std::vector<std::shared_ptr<const QString>>>> lines_;
    QPointer<vb::ui::View> page_;
    QxTrackOutlineView* trackOutlineView_ = nullptr;
    QLabel* modelImageView_ = nullptr;
    QLabel* userNameText_ = nullptr;
    vb::cells::Button* saveTextButton_ = nullptr;
    vb::cells::Button* saveImageButton_ = nullptr;
    QPointer<QFileDialog> savePanel_;
    QxHeaderViewController* header_ = nullptr;
    QImage systemImage_, processorImage_, memoeryImage_, diskImage_, cdromImage_, bluetoothImage_, displayImage_,
        batteryImage_, totalImage_, expandImage_, expandImageHigh_;
    QFont attributesFont_;
    std::function<void()> sendUserAction_;
};
