#pragma once
// The software centre page behind the sidebar's four software entries: a
// header (icon, title, info line) over one sub-page at a time: 0 the
// recommendations, 1 the updates, 2 the installed software, 3 the discounts.
// The first switch loads all four sub-pages; a hidden sub-page keeps its
// state.
//
//   auto page = std::make_unique<QxSoftwareViewController>(nullptr, &defaults);
//   page->view();                 // loads, shows sub-page 0
//   page->setWorkStatus(2);       // the installed software
//   page->showUninstallWnd("/Applications/Editor.app");
//
// The first container made in the process sets g_defaultSet() (the defaults
// object given, or the standard defaults); nothing changes it afterwards.

#include <QPointer>
#include <QVariant>
#include <array>
#include <memory>

#include "VelbrinTarvonZd/QxPage/QxMonitorViewPage.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"

namespace vb {
class UserDefaults;
}
class QxDiscountManager;
class QxDownFileManger;
class QxLocalManager;
class QxRecommendViewController;
class QxSoftwareDiscountViewController;
class QxSoftwareUninstallViewController;
class QxSoftwareUpdateViewController;
class QxUpdateManager;
class QxTileImageView;
class QxStaticTextField;

// What the software home page posts to the sub-pages (each value is its own
// name), and the keys of the discount notice's user information.
inline constexpr const char* kHomeClickDiscountNotification = "kHomeClickDiscountNotification";
inline constexpr const char* kHomeClickUpdateNotification = "kHomeClickUpdateNotification";
inline constexpr const char* kHomeClickSleepyNotification = "kHomeClickSleepyNotification";
inline constexpr const char* kHomeClickDiscountFlag = "kHomeClickDiscountFlag";  // a QxDiscountCategory
inline constexpr const char* kHomeClickIsFree = "kHomeClickIsFree";

// The main application's defaults as the first software centre set them; null
// before, and again once that centre has gone.
vb::UserDefaults* g_defaultSet();

// A view whose y runs downwards, laid out by a function at each size change.
class QxSoftwareLayoutView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxSoftwareLayoutView(const QRectF& frame = QRectF(), QWidget* parent = nullptr) : View(frame, parent) {}
    bool isFlipped() const override { return true; }
    std::function<void(QSizeF)> layout;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class QxSoftwareViewController : public QxPageController, public QxMonitorViewPage {
    Q_OBJECT
public:
    // init:defaultSet: — the first argument is reserved and ignored; null
    // defaults stand for the standard defaults. The engine's managers (not
    // owned): `inventory` the installed-software page's, `discounts` the
    // discount page's, `updates` and `downloads` the updates page's; the
    // shared ones when null.
    QxSoftwareViewController(const void* reserved, vb::UserDefaults* defaults, QObject* parent = nullptr,
                             QxLocalManager* inventory = nullptr, QxDiscountManager* discounts = nullptr,
                             QxUpdateManager* updates = nullptr, QxDownFileManger* downloads = nullptr);
    QxSoftwareViewController(const void* reserved, vb::UserDefaults& defaults, QObject* parent = nullptr)
        : QxSoftwareViewController(reserved, &defaults, parent) {}
    ~QxSoftwareViewController() override;

    void loadView() override;

    // Shows sub-page 0 to 3 with its header; any other number clears the
    // header and the content area.
    void setWorkStatus(qint64 status);
    qint64 workStatus() const { return workStatus_; }
    // Hands the bundle path to the installed-software page's uninstall window.
    void showUninstallWnd(const QString& bundlePath);
    // The monitor's type 2: the uninstall window for `object` (a bundle path).
    void showMonitorView(int type, const QVariant& object) override;

    QxRecommendViewController* homeVC() const { return homeVC_.get(); }
    QxSoftwareUninstallViewController* uninstallVC() const { return uninstallVC_.get(); }
    QxSoftwareDiscountViewController* discountVC() const { return discountVC_.get(); }
    QxSoftwareUpdateViewController* updateVC() const { return updateVC_.get(); }
    // The sub-page views (recommendation, updates, installed software,
    // discounts), loaded by the first switch.
    vb::ui::View* subPageView(int status);
    vb::ui::View* desktopView() const { return desktopView_; }
    QxTileImageView* iconImageView() const { return iconImageView_; }
    QxStaticTextField* titleFieldView() const { return titleFieldView_; }
    QxStaticTextField* infoFieldView() const { return infoFieldView_; }
    // The resource name of the header icon on show ("" for none).
    QString headerIconName() const { return iconName_; }

private:
    void awakeFromNib();

    qint64 workStatus_ = 0;
    std::array<QPointer<vb::ui::View>, 4> subViews_;
    std::unique_ptr<QxRecommendViewController> homeVC_;
    std::unique_ptr<QxSoftwareUninstallViewController> uninstallVC_;
    std::unique_ptr<QxSoftwareDiscountViewController> discountVC_;
    std::unique_ptr<QxSoftwareUpdateViewController> updateVC_;
    QxLocalManager* inventory_;
    // The defaults this container set as g_defaultSet(), cleared when it goes.
    vb::UserDefaults* setDefaults_ = nullptr;
    QPointer<vb::ui::View> desktopView_;
    QxTileImageView* iconImageView_ = nullptr;
    QxStaticTextField* titleFieldView_ = nullptr;
    QxStaticTextField* infoFieldView_ = nullptr;
    QString iconName_;
};
