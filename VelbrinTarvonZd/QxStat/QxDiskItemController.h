#pragma once
// QxDiskItemController: one volume's row on the disk page: its icon (a button
// that opens the volume), name, usage bar, total and free space, and an eject
// button for an ejectable volume. The row above the first internal volume
// carries the section's title (95 points high; the others 71).
//
//   auto row = std::make_unique<QxDiskItemController>(volume);
//   row->loadView();
//   row->showDiskTitle(QXLOCALESTRING("Stats-1-1"));
//   row->updateVolumeInfo(sameVolumeLater);   // true: same path, shown anew
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <functional>

#include "outside/QxUtility/QxMonitorFuction.h"
#include "platform/ui/view.h"

#include <QLabel>

#include "QxController/QxProgressBar.h"
#include "QxController/QxStateButton.h"
#include "platform/ui/cells.h"

// The row's view: flipped, so its parts sit from the top whatever its height.
class QxDiskItemView : public vb::ui::View {
    Q_OBJECT
public:
    using vb::ui::View::View;
    bool isFlipped() const override { return true; }
};

class QxDiskItemController : public QObject {
    Q_OBJECT
public:
    static constexpr double kTitledHeight = 95;
    static constexpr double kPlainHeight = 71;
    static constexpr double kWidth = 540;

    explicit QxDiskItemController(QxVolumeInfoRef volume, QObject* parent = nullptr);
    ~QxDiskItemController() override;

    void loadView();
    QxDiskItemView* view() const { return view_; }

    // Same path: takes the volume, shows it and answers true.
    bool updateVolumeInfo(const QxVolumeInfoRef& volume);
    void reloadDisplay();
    // A title shows the head (height 95); an empty one hides it (height 71).
    void showDiskTitle(const QString& title);

    // The eject button: ejects an ejectable volume.
    void edjectAction();
    // Unmounts and ejects the volume (eject-all asks every external row) on a
    // global queue and returns at once; a failure goes to the alert, on the
    // main thread.
    void eject();
    // Opens the volume in the file manager.
    void showDiskAction();

    static QString getDiskSizeTextInt(quint64 bytes);

    QxVolumeInfoRef currentVolume() const { return currentVolume_; }
    bool updated() const { return updated_; }
    void setUpdated(bool updated) { updated_ = updated; }
    // How a failed eject is told (a modal alert unless set).
    void setShowAlert(std::function<void(const QString&)> show) { showAlert_ = std::move(show); }

    vb::cells::Button* diskImageButton() const { return diskImageButton_; }
    QLabel* diskNameField() const { return diskNameField_; }
    QLabel* usageTextField() const { return usageTextField_; }
    QxProgressBar* progressBar() const { return progressBar_; }
    QxStateButton* edjectButton() const { return edjectButton_; }
    vb::ui::View* headView() const { return headView_; }
    QLabel* diskTitle() const { return diskTitle_; }
    // How many times the icon was read (once per row).
    int iconReads() const { return iconReads_; }

private:
    void layout();

    QxVolumeInfoRef currentVolume_;
    bool updated_ = true;
    int iconReads_ = 0;
    std::function<void(const QString&)> showAlert_;
    QPointer<QxDiskItemView> view_;
    QPointer<vb::cells::Button> diskImageButton_;
    QPointer<QLabel> diskNameField_, usageTextField_, diskTitle_;
    QPointer<QxProgressBar> progressBar_;
    QPointer<QxStateButton> edjectButton_;
    QPointer<vb::ui::View> headView_, buttonView_, buttonType1View_, buttonType2View_;
};
