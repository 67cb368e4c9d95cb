#pragma once
// The software centre's summary page: two rings (the share of installed
// applications with an update, and of those rarely used), the number of
// installed applications and of current offers, and six category tiles with
// the offers and free offers of each. A ring leads to the updates or the
// installed-software page, a tile to the discount page with that category,
// all offers or free ones; each click also posts the notification that the
// target page follows. The counts come from the analysis manager and are
// redrawn at each of its change notices.
//
//   QxSoftwareHomeViewController home;          // the shared counts
//   home.setHost(mainWindow);                   // where the clicks switch pages
//   container->addSubview(home.view());
//
// Posted on the default centre: "kHomeClickDiscountNotification" (object: the
// page; "kHomeClickDiscountFlag", "kHomeClickIsFree") before the switch to the
// discount page; "kHomeClickUpdateNotification" and
// "kHomeClickSleepyNotification" (no object) after the switch to the updates
// and the installed-software page. Main thread only.

#include <QObject>
#include <QPointer>

#include "VelbrinTarvonZd/QxSoftware/Home/QxRingChartView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxContainerView.h"

class QxAnalysisManager;
class QxPageHost;

class QxSoftwareHomeViewController : public QObject, public QxContainerViewDelegate, public QxRingChartViewDelegate {
    Q_OBJECT
public:
    // `analysis` (not owned): the counts; the shared ones when null.
    explicit QxSoftwareHomeViewController(QxAnalysisManager* analysis = nullptr, QObject* parent = nullptr);
    ~QxSoftwareHomeViewController() override;

    vb::ui::View* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // The main window (not owned), as it gives itself to its pages.
    QxPageHost* host() const { return host_; }
    void setHost(QxPageHost* host) { host_ = host; }

    void reloadData();
    void setDiscountWithType(int flag);
    void analysisChangedNotification() { reloadData(); }
    void clicked(QxContainerView* tile, qint64 type) override;
    void actionOfRingChartView(const QString& identifier) override;

    QxRingChartView* upgradesView() const { return upgradesView_; }
    QxRingChartView* usedView() const { return usedView_; }
    QxStaticTextField* totalTitleField() const { return totalTitleField_; }
    QxStaticTextField* recommendationTitleField() const { return recommendationTitleField_; }
    QxStaticTextField* totalSoftware() const { return totalSoftware_; }
    QxStaticTextField* scalableSoftware() const { return scalableSoftware_; }
    // The tile of a category flag (null for another).
    QxContainerView* tile(int flag) const;
    vb::ui::View* appCountView() const { return appCountView_; }

private:
    void awakeFromNib();

    QxAnalysisManager* analysis_;
    QxPageHost* host_ = nullptr;
    QPointer<vb::ui::View> view_;
    QxRingChartView* upgradesView_ = nullptr;
    QxRingChartView* usedView_ = nullptr;
    QxStaticTextField* totalTitleField_ = nullptr;
    QxStaticTextField* recommendationTitleField_ = nullptr;
    QxStaticTextField* totalSoftware_ = nullptr;
    QxStaticTextField* scalableSoftware_ = nullptr;
    QxContainerView* tiles_[6] = {};  // game, science, utilities, lifestyle, audio and video, news
    vb::ui::View* appCountView_ = nullptr;
};
