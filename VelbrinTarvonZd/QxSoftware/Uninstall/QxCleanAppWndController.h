#pragma once
// The uninstall window: a sheet that searches a bundle's leftovers on a
// worker thread, lists them with a tick box, name, path and size, tells how
// many items were found and how large they are together, lets the user untick
// items and removes the ticked ones. The removal runs on a worker thread too,
// with the removal bar shown and the buttons disabled; its progress and its
// end reach the window on the main thread, and the sheet closes after the end
// unless the removal kept items: then it lists them, each with why, until it
// is closed.
//
//   QxCleanAppWndController sheet;
//   sheet.setSoft(QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath(path)));
//   sheet.startScan();
//   mainWindow->beginSheet(sheet.window());
//
// States: 1 loaded, 2 searching, 3 listed, 4 removing, 5 closed, 6 showing
// the kept items.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <thread>

#include "QxSoftware/QxSoftCenter/Model/Uninstall/QxUninstallSoft.h"
#include "platform/dispatch/dispatch.h"

class QAbstractTableModel;
class QMenu;
class QProgressBar;
class QxListOutlineView;
class QxSoftwareSpinner;
class QxKeptItemsView;
class QxStaticTextField;
class QxTileImageView;
namespace vb::cells {
class Button;
}
namespace vb::ui {
class Window;
class View;
}  // namespace vb::ui

class QxCleanAppWndController : public QObject, public QxSoftUninstallDelegate {
    Q_OBJECT
public:
    enum State { Loaded = 1, Searching, Listed, Removing, Closed, ShowingKept };

    explicit QxCleanAppWndController(QObject* parent = nullptr);
    ~QxCleanAppWndController() override;

    vb::ui::Window* window() const { return window_; }
    QxUninstallSoftRef soft() const { return soft_; }
    void setSoft(QxUninstallSoftRef soft);
    State state() const { return state_; }

    // Starts the leftover search of the record; an earlier search's result
    // is dropped when it arrives.
    void startScan();
    // Hides the controls, ends the sheet, orders the window out.
    void closeWnd();
    // Removes the ticked items (worker thread).
    void unInstall();
    // Reveals the clicked row's item, or the selected row's. The list's row
    // menu (a right click on a row) offers it for that row.
    void showInFinder();
    // Inverts the tick of the row's item once.
    void outlineViewButtonAction(int row);
    void setClickedRow(int row) { clickedRow_ = row; }

    // QxSoftUninstallDelegate, called on the removal's thread.
    void uninstall(QxUninstallSoft* soft, float progress) override;
    void uninstallFinish(QxUninstallSoft* soft) override;

    // What the search and the removal run on their workers: the record's own
    // leftover search and removal unless set (tests hold a state with them).
    using Search = std::function<QList<QxUnInstallItemRef>(const QxUninstallSoftRef&)>;
    using Removal = std::function<void(const QxUninstallSoftRef&)>;
    void setEngine(Search search, Removal removal);

    const QList<QxUnInstallItemRef>& unInstallPathArray() const { return items_; }
    QString searchResultText() const;
    QxListOutlineView* appOutlineView() const { return list_; }
    vb::cells::Button* closeButton() const { return closeButton_; }
    vb::cells::Button* unInstallButton() const { return unInstallButton_; }
    QProgressBar* cleanerIndicator() const { return cleanerIndicator_; }
    QxSoftwareSpinner* progressIndicator() const { return progressIndicator_; }
    QxStaticTextField* searchResultField() const { return searchResultText_; }
    QMenu* rowMenu() const { return rowMenu_; }
    QxKeptItemsView* keptItemsView() const { return keptView_; }

signals:
    // The removal's progress on the main thread (the bar's values).
    void progressShown(double fraction);
    // A removal has ended and the sheet closed, or shows what it kept.
    void removalEnded();

private:
    void hiddenAllController();
    void showAllController();
    void searchEnded(quint64 run, const QList<QxUnInstallItemRef>& items);
    void removalFinished();
    void joinRemoval();

    vb::ui::Window* window_ = nullptr;
    QxTileImageView* unInstallImageView_ = nullptr;
    QxListOutlineView* list_ = nullptr;
    QAbstractTableModel* model_ = nullptr;
    vb::cells::Button* closeButton_ = nullptr;
    vb::cells::Button* unInstallButton_ = nullptr;
    QxStaticTextField* searchResultText_ = nullptr;
    QxSoftwareSpinner* progressIndicator_ = nullptr;
    QProgressBar* cleanerIndicator_ = nullptr;
    QMenu* rowMenu_ = nullptr;
    QxKeptItemsView* keptView_ = nullptr;

    QxUninstallSoftRef soft_;
    QList<QxUnInstallItemRef> items_;
    State state_ = Loaded;
    quint64 run_ = 0;
    int clickedRow_ = -1;
    Search search_;
    Removal removalWork_;
    vb::dispatch::Thread removal_;
};
