#pragma once
// The discount page: the application offers of one category at a time from
// the discount manager, with six category buttons, an all/free switch, three
// sort buttons (name, number of ratings, rating), a search field and a refresh
// button above a list of name, rating, price and download columns. Opening a
// row (double click, a click on its icon or name, or the menu) shows the
// offer's web page in a QxWebView over the list area; the web view's back
// button or a two-finger swipe back returns to the list. A row's download
// button, the menu's store entry and a link of the offer's page that asks for
// a new window open the offer in the application store.
//
//   QxSoftwareDiscountViewController page;        // the shared discount manager
//   container->addSubview(page.view());
//
// The page follows the software home page's category requests
// ("kHomeClickDiscountNotification"). Main thread only: the discount
// manager's notices come on the main thread.

#include <QFont>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

#include "QxSoftware/QxSoftCenter/Model/QxDiscountManager.h"
#include "QxUICommon/QxTouchView/QxTouchView.h"
#include "VelbrinTarvonZd/QxSoftware/Discount/QxWebView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxListOutlineView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "platform/dispatch/dispatch.h"

class QAbstractTableModel;
class QLineEdit;
class QMenu;
class QxSoftwareSpinner;
class QxTileImageView;
namespace vb {
struct Notification;
}
namespace vb::cells {
class Button;
}

class QxSoftwareDiscountViewController : public QObject,
                                         public QxListOutlineVieDelegate,
                                         public QxDisplayImageTextCellDelegate,
                                         public QxWebViewDelegate,
                                         public QxTouchViewDataSource,
                                         public QxTouchViewDelegate {
    Q_OBJECT
public:
    enum Column { NameColumn, RankColumn, PriceColumn, ButtonColumn };

    // `manager` (not owned): the discount manager; the shared one when null.
    explicit QxSoftwareDiscountViewController(QxDiscountManager* manager = nullptr, QObject* parent = nullptr);
    ~QxSoftwareDiscountViewController() override;

    vb::ui::View* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // The pictures and fonts of the view are ready (drawn ahead on a thread
    // of the page's own; a view made earlier draws its own).
    bool picturesPrepared() const;

    // Actions of the controls.
    void buttonClicked(QObject* sender);
    void specialClicked(QObject* sender);
    void sortAction(QObject* sender);
    void searchAction();
    void refreshAction();
    void menuViewDetail();
    void menuViewAppStore();
    // The download button of `row` was clicked.
    void buttonCellClicked(int row);
    void outlineViewDoubleClick(int row);
    void mouseDownOfView(qint64 row) override;
    void displayStateCellClicked(QxDisplayImageTextCell*, qint64, const QRectF&, QPointF) override {}
    // The row a menu was opened on (-1: none).
    void setClickedRow(int row) { clickedRow_ = row; }
    int clickedRow() const { return clickedRow_; }

    // The web view's delegate.
    void backClick(QxWebView* webView) override;
    void downClick(QxWebView* webView, const QxSoftRef& soft) override;
    // The swipe view's data source and delegate.
    QxSnapshotPtr preItem(QxTouchView* view) override;
    QxSnapshotPtr nextItem(QxTouchView* view) override;
    void goBack(QxTouchView* view, const QVariant& info) override;
    void goForward(QxTouchView*, const QVariant&) override {}
    void wantsLayer(QxTouchView* view, bool flag) override;

    // Notices.
    void discountManagerChangedNotification(const vb::Notification& notice);
    void softChangedNotification(const void* soft);
    void homeClickNotification(const QVariantMap& userInfo);
    void webViewHomeClick();
    void webViewLoadEnd();

    // The category button's flag (2, 4, 8, 16, 32, 64; 0 for any other object).
    int revertButtonFlag(QObject* sender) const;
    vb::cells::Button* categoryButton(int flag) const;
    // The image name a category button shows.
    QString categoryButtonImageName(vb::cells::Button* button) const;
    void reloadViewData();
    void showList(const QxNetworkSoftList& list);
    void refreshLoadStatus();
    void hiddenControllers(bool hidden);
    // Opens the detail of `row` (nothing for a row that is not there).
    void openDetail(int row);

    int currentDiscountFlag() const { return currentDiscountFlag_; }
    const QxNetworkSoftList& listArray() const { return listArray_; }
    QxDiscountManager& discountManager() const { return *discountManager_; }
    bool isWebRefresh() const { return isWebRefresh_; }
    QxSnapshotPtr mainSnapShot() const { return mainSnapShot_; }
    QxSnapshotPtr subSnapShot() const { return subSnapShot_; }
    bool layerBacked() const { return wantsLayer_; }

    QxListOutlineView* listView() const { return listView_; }
    QAbstractTableModel* listModel() const { return model_; }
    // The offers' web view, made when first asked for (the first detail);
    // null before the page's view is made.
    QxWebView* webView();
    QxTouchView* touchView() const { return touchView_; }
    vb::cells::Button* selectedCategoryButton() const { return oldButton_Discount_; }
    vb::cells::Button* discountedButton() const { return discountedButton_; }
    vb::cells::Button* freeButton() const { return freeButton_; }
    vb::cells::Button* refreshButton() const { return refreshButton_; }
    vb::cells::Button* sortDefault() const { return sortDefault_; }
    vb::cells::Button* sortRatings() const { return sortRatings_; }
    vb::cells::Button* sortRank() const { return sortRank_; }
    QLineEdit* searchField() const { return searchField_; }
    QxSoftwareSpinner* searchLoadingView() const { return searchLoadingView_; }
    vb::ui::View* diplayView() const { return diplayView_; }
    vb::ui::View* filterControlView() const { return filterControlView_; }
    vb::ui::View* sortControlView() const { return sortControlView_; }
    QxTileImageView* shadowMageView() const { return shadowMageView_; }
    QMenu* appStoreMenu() const { return appStoreMenu_; }

    // The texts of a row as the list shows them.
    struct RowTexts {
        QString title, detail, size, ratings, price, oldPrice;
        double rankShare = 0;
    };
    RowTexts rowTexts(const QxSoft& soft) const;

private:
    void awakeFromNib();
    void initImage();
    void revertButtonImage(vb::cells::Button* button, bool selected);
    void openStoreLink(const QxSoftRef& soft);
    void updateMainSnapShot();
    void updateSubSnapShot(const QVariant& info);
    QImage pageSnapshot() const;
    QxSoftRef rowSoft(int row) const;
    // What the cells show of a row, made when the row is first drawn and again
    // after its record's change notice.
    struct ShownRow {
        RowTexts texts;
        QImage icon;
        bool ready = false;
    };
    const ShownRow* shownRow(int row);

    QxDiscountManager* discountManager_;
    static void preparePictures(const QList<QFont>& fonts);
    // The fonts the rows are written in.
    static QList<QFont> rowFonts();

    // Draws the view's pictures and loads the placeholder icon ahead.
    vb::dispatch::Thread picturesThread_;
    QPointer<vb::ui::View> view_;
    QxTouchView* touchView_ = nullptr;
    QxListOutlineView* listView_ = nullptr;
    QAbstractTableModel* model_ = nullptr;
    QxWebView* webView_ = nullptr;
    vb::cells::Button* categoryButtons_[6] = {};
    vb::cells::Button* discountedButton_ = nullptr;
    vb::cells::Button* freeButton_ = nullptr;
    vb::cells::Button* refreshButton_ = nullptr;
    vb::cells::Button* sortDefault_ = nullptr;
    vb::cells::Button* sortRatings_ = nullptr;
    vb::cells::Button* sortRank_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QxSoftwareSpinner* searchLoadingView_ = nullptr;
    vb::ui::View* diplayView_ = nullptr;
    vb::ui::View* filterControlView_ = nullptr;
    vb::ui::View* sortControlView_ = nullptr;
    QxTileImageView* shadowMageView_ = nullptr;
    QxTileImageView* middleBackImageView_ = nullptr;
    QxTileImageView* sortBackImageView_ = nullptr;
    QMenu* appStoreMenu_ = nullptr;

    QImage categoryImages_[6][2];
    QImage toDownLoadImage_;
    QColor captionColor_;
    QString ratings_, freeFlag_, coin_, versionLabel_;
    QxSnapshotPtr mainSnapShot_, subSnapShot_;
    QxNetworkSoftList listArray_;
    std::vector<ShownRow> shownRows_;    // by row, as listArray_
    QHash<const void*, int> rowOfSoft_;  // the record (as notices name it) -> its row
    int currentDiscountFlag_ = 0;
    vb::cells::Button* oldButton_Discount_ = nullptr;
    bool isWebRefresh_ = false;
    bool wantsLayer_ = false;
    int clickedRow_ = -1;
};
