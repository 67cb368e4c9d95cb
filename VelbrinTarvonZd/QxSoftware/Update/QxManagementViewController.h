#pragma once
// The downloads view of the updates page: the update files the software
// centre downloaded (newest first), each row with icon and name, version,
// size, the date of the download, an install button and the buttons that
// show the file in the file manager and delete it; above the list the
// download folder, a button that opens it and one that chooses another.
//
//   QxManagementViewController downloads;        // the shared list of downloads
//   host->addSubview(downloads.view());
//   downloads.refreshListData();
//
// The folder is chosen with a folder chooser, window-modal on the view's
// window, starting at the download folder. A folder must lie on the Mac's
// disk (under the system root): one chosen elsewhere is refused with a
// message in the header bar and nothing moves. Choosing the folder in use
// changes nothing; another one becomes the download folder and the files
// move there (QxDownFileManger::setDownPath). A move or a deletion that fails
// shows its reason in the same place.
//
// Main thread only; the list's change notices may come from any thread.

#include <QFileDialog>
#include <QObject>
#include <QPointer>

#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxUpdateCells.h"

class QxSoftRowsModel;
class QxHandButton;
class QxHandListOutView;
class QxStaticTextField;
namespace vb::ui {
class View;
}

class QxManagementViewController : public QObject, public QxDownloadOperateCellDelegate {
    Q_OBJECT
public:
    enum Column { AppNameColumn, VersionColumn, SizeColumn, TimeColumn, InstallColumn, OperatingColumn };

    // `manager` (not owned): the list of downloads; the shared one when null.
    explicit QxManagementViewController(QxDownFileManger* manager = nullptr, QObject* parent = nullptr);
    ~QxManagementViewController() override;

    vb::ui::View* view();
    bool isViewLoaded() const { return view_ != nullptr; }

    // Shows the manager's folder and list again, unselected, scrolled to the top.
    void refreshListData();
    void downFileMangerChangedNotification();

    // Actions.
    void installButtonClieckd(int row);
    void openDownFilePathLocationAction();
    void changeAction();
    // The chooser's end: `accepted` with the host path chosen.
    void changePanelDidEnd(bool accepted, const QString& hostPath);

    // QxDownloadOperateCellDelegate
    bool respondsTo(Call call) const override;
    void openFilePathButtonClicked(QxDownloadOperateCell* cell, QPointF point) override;
    void deleteFileClicked(QxDownloadOperateCell* cell, QPointF point) override;

    // "%d Byte" below 1000 bytes, else "%1.1f KB", "%1.1f MB" or "%1.1f GB".
    static QString stringFromFileSize(quint64 bytes);

    QxDownFileManger& downFileManger() const { return *downFileManger_; }
    const QxInstallSoftList& listArray() const { return listArray_; }
    QxHandListOutView* listView() const { return listView_; }
    QxStaticTextField* downTextField() const { return downTextField_; }
    QxStaticTextField* messageField() const { return messageField_; }
    QxHandButton* changeButton() const { return changeButton_; }
    QxHandButton* openButton() const { return openButton_; }
    QFileDialog* openPanel() const { return openPanel_; }

private:
    void awakeFromNib();
    int rowAt(QPointF point) const;
    QxInstallSoftRef record(int row) const;
    void showFailure(const vb::Error& error);

    QxDownFileManger* downFileManger_;
    QxInstallSoftList listArray_;
    QPointer<vb::ui::View> view_;
    QxHandListOutView* listView_ = nullptr;
    QxSoftRowsModel* model_ = nullptr;
    QxStaticTextField* downTextField_ = nullptr;
    QxStaticTextField* messageField_ = nullptr;
    QxHandButton* changeButton_ = nullptr;
    QxHandButton* openButton_ = nullptr;
    QPointer<QFileDialog> openPanel_;
};
