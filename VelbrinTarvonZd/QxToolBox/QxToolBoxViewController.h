#pragma once
// The toolbox page: the maker's small tools as a grid of tiles (QxToolBoxItem),
// one per tool of the catalogue (QxToolManager), which download, update,
// install, start and remove them; the tool panel laid over the tiles
// (QxToolBoxPopoverViewController); and a sheet that tells a failed download
// or installation.
//
//   QxToolBoxViewController page;      // the main window makes it at start
//   page.loadView();                   // observes the catalogue, then starts it
//
// The tiles lie 15 points apart, left to right, in rows from the top of the
// scrolling tile area, a new row when a tile would pass its width. A panel
// opens centred over the page and keeps its tool until it is closed; while
// it is open every tile is inactive.
//
// Failures: one sheet at a time. A failure arriving while the sheet is up is
// shown after its OK, each failure once. Without a window the message is set
// and no sheet begins.
//
// Main thread only: the catalogue posts its notifications and changes its
// tools on the main thread.

#include <QList>
#include <QPointer>
#include <QStringList>

#include <memory>

#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "VelbrinTarvonZd/QxToolBox/QxToolBoxItem.h"
#include "VelbrinTarvonZd/QxToolBox/QxToolBoxPopoverViewController.h"

#include <QLabel>
#include <QPushButton>

#include "platform/ui/window.h"

class QScrollArea;
class QScrollBar;
class QxTool;
class QxToolManager;
namespace vb {
struct Notification;
}

// What the page works with; a null member means the process's own.
struct QxToolBoxServices {
    QxToolManager* manager = nullptr;  // QxToolManager::sharedManager(), touched once the page observes
    QxToolBoxPanelServices panel;      // what the tool panel works with
};

class QxToolBoxViewController : public QxPageController, public QxToolBoxItemDelegate {
    Q_OBJECT
public:
    static constexpr double kTileSpacing = 15;

    explicit QxToolBoxViewController(QxToolBoxServices services = {}, QObject* parent = nullptr);
    ~QxToolBoxViewController() override;

    void loadView() override;

    // The notification handlers.
    void toolArrayChanged();
    void toolStateChanged();
    void receiveDesktopFrameChanged();
    void actionFailNotification(const vb::Notification& notification);
    // The sheet's OK.
    void warningOKClick();

    // Tile delegate.
    void toolIconClick(QxToolBoxItem* item) override;
    void toolInfoClick(QxToolBoxItem* item) override;
    void toolActionClick(QxToolBoxItem* item) override;

    // Opens the panel of `tool` over the page.
    void popoverWith(const std::shared_ptr<QxTool>& tool);

    vb::ui::View* desktopView() const { return desktopView_; }
    vb::ui::View* helpView() const { return helpView_; }
    // The tiles made so far: those in sight come with the list, the rest in
    // slices of a few milliseconds each on the main queue.
    const QList<QxToolBoxItem*>& items() const { return items_; }
    // Tiles made ahead for a list to come, not yet showing a tool.
    qsizetype spareTiles() const { return spare_.size(); }
    // The tiles in sight are made (shown or ahead for a list to come) and
    // drawn once ahead.
    bool isReadyForList() const {
        return items_.size() + spare_.size() >= tilesInSight() && drawnAhead_ == kDrawAheadParts;
    }
    // Every tool of the last list has its tile.
    bool isListShown() const { return shownTools_ == nullptr; }
    // The tile of a tool (null for none).
    QxToolBoxItem* itemOf(const QxTool* tool) const;
    // The open panel (null when none is open).
    QxToolBoxPopoverViewController* popover() const { return popover_; }
    vb::ui::Window* warningWindow() const { return warningWindow_; }
    QLabel* infoTextField() const { return infoTextField_; }
    QPushButton* okButton() const { return okButton_; }
    // Messages waiting for the sheet, oldest first.
    QStringList pendingFailures() const { return pending_; }

private:
    void awakeFromNib();
    QxToolManager* manager();
    void showFailure(const QString& message);
    // The tile of the list's tool `index`: the one there shows it, or a new one.
    void placeTile(const QList<std::shared_ptr<QxTool>>& tools, qsizetype index);
    // The pictures of the faded tiles before `end` (the tiles of `list` in
    // sight), a slice on each turn of the main queue; then the list's tiles
    // from `end` on, while it is the list being shown.
    void drawFadedTilesLater(const std::shared_ptr<const QList<std::shared_ptr<QxTool>>>& list, qsizetype end);
    // The tiles from `from` on, a slice on each turn of the main queue.
    void placeTilesLater(qsizetype from);
    // Hidden tiles without a tool, made ahead in slices until the tiles in
    // sight have theirs: a list then fills them instead of making tiles.
    void makeSpareTilesLater();
    // Draws, off screen and one part a turn, what the tiles' first showing
    // would otherwise draw for the first time: the scroll bar and a tile in
    // each look.
    void drawAheadLater(int part);
    qsizetype tilesInSight() const;
    // Where the grid's tile `index` lies at `width`.
    static QPointF tileOrigin(qsizetype index, double width);

    QxToolBoxServices services_;
    QxToolManager* manager_ = nullptr;
    QScrollArea* scrollView_ = nullptr;
    QPointer<vb::ui::View> desktopView_;
    QPointer<vb::ui::View> helpView_;
    QList<QxToolBoxItem*> items_;
    QList<QxToolBoxItem*> spare_;
    static constexpr int kDrawAheadParts = 5;
    int drawnAhead_ = 0;
    std::unique_ptr<QScrollBar> standInBar_;
    QPointer<QxToolBoxPopoverViewController> popover_;
    QPointer<vb::ui::Window> warningWindow_;
    QPointer<QLabel> infoTextField_;
    QPointer<QPushButton> okButton_;
    QStringList pending_;
    bool layingOut_ = false;
    // The list whose tiles are still being placed (null when all are).
    std::shared_ptr<const QList<std::shared_ptr<QxTool>>> shownTools_;
};
