#pragma once
// QxStatMonitorViewController: the base of the statistics page's five monitor
// pages (0 disks, 1 activity, 2 temperatures and fans, 3 network, 4 battery).
// It gives each page a white background, a mini view for the statistics
// page's bottom row (the page's own icon and title), a delegate link through
// which the page asks to be shown, and a refresh gate.
//
//   class QxNetMonitorController : public QxStatMonitorViewController {
//   public:
//       QxNetMonitorController() : QxStatMonitorViewController("Stats-0-4", "statMiniNet") {}
//   protected:
//       void buildView(vb::ui::View* view) override;   // the page's own views
//   };
//
// loadView() makes the page's view (kPageSize: the pages are laid out for that
// size, and the statistics page shows them at it) and the mini view
// (kMiniViewSize), has the page build its own views, then calls awakeFromNib().

#include <QImage>
#include <QPointer>
#include <QString>

#include "QxStat/QxStatCustomView.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "platform/ui/view.h"

class QxStatMonitorViewController;
namespace vb {
class UserDefaults;
}

// Told when a monitor page asks to be shown. The default: does not respond.
class QxStatMonitorViewControllerDelegate {
public:
    virtual ~QxStatMonitorViewControllerDelegate() = default;
    virtual bool respondsToStatMonitorViewControllerDidSelected() const { return false; }
    virtual void statMonitorViewControllerDidSelected(QxStatMonitorViewController* page) { (void)page; }
};

// A monitor page's mini view: its icon over its title on a light panel with a
// separator line at its right edge.
class QxStatMiniView : public vb::ui::View {
    Q_OBJECT
public:
    QxStatMiniView(const QRectF& frame, QImage icon, QString title, QWidget* parent = nullptr);
    QImage icon() const { return icon_; }
    void setIcon(const QImage& icon) {
        icon_ = icon;
        update();
    }
    QString title() const { return title_; }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QImage icon_;
    QString title_;
};

class QxStatMonitorViewController : public QxPageController {
    Q_OBJECT
public:
    static constexpr QSizeF kPageSize{578, 400};
    static constexpr QSizeF kMiniViewSize{116, 62};

    // titleKey: the page's title (also its mini view's); miniIcon: the main
    // bundle's image of its mini view.
    QxStatMonitorViewController(QString titleKey, QString miniIcon, QObject* parent = nullptr);
    ~QxStatMonitorViewController() override;

    void loadView() override;
    // The white background below every other subview of the page's view.
    virtual void awakeFromNib();

    // The refresh gate: YES the first time it is asked, then YES only while
    // the page's view lies in a window and is not hidden.
    bool checkNeedRefresh();
    bool firstLoad() const { return firstLoad_; }
    // A page's control asks for the page to be shown: tells the delegate
    // when it responds.
    void selectedCurrentController();

    vb::ui::View* minView() const { return minView_; }
    void setMinView(vb::ui::View* view) { minView_ = view; }
    QxStatMonitorViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(QxStatMonitorViewControllerDelegate* delegate) { delegate_ = delegate; }
    // The alarm area's background, on the pages that have one.
    QxStatCustomView* alarmBackgroundView() const { return alarmBackgroundView_; }
    vb::ui::View* backgroundBox() const { return box_; }
    // The main application's standard defaults ("tempSelectedType",
    // "sensorToWarning", "batteryToWarning"), given by the statistics page.
    vb::UserDefaults* defaults() const { return defaults_; }
    void setDefaults(vb::UserDefaults* defaults) { defaults_ = defaults; }

protected:
    // The page's own views, added to `view` (the base's: the page's title).
    virtual void buildView(vb::ui::View* view);
    void setAlarmBackgroundView(QxStatCustomView* view) { alarmBackgroundView_ = view; }
    // Starts the utility application at `macPath` (under the system root)
    // unless it is missing or already running: running with its identifier, its
    // first instance is brought to the front instead; running as `startedPid`
    // (the process an earlier call started), it is left as it is. Answers the
    // pid of the process it started, else `startedPid`.
    static qint64 openUtilityApplication(const QString& macPath, qint64 startedPid);

private:
    QString miniIcon_;
    QPointer<vb::ui::View> minView_;
    QPointer<vb::ui::View> box_;
    QPointer<QxStatCustomView> alarmBackgroundView_;
    QxStatMonitorViewControllerDelegate* delegate_ = nullptr;
    vb::UserDefaults* defaults_ = nullptr;
    bool firstLoad_ = false;
};
