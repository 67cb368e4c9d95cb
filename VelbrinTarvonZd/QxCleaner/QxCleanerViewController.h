#pragma once
// The cleaner page: junk cleaning by kind, the quick clean, the duplicate
// finder and the big/old-file finder, in one page whose views come to the
// front by the calls below. The main window creates it first of all pages and
// is its show delegate.

#include "VelbrinTarvonZd/QxHome/QxPageController.h"

namespace vb {
class UserDefaults;
}

// The cleaner page's own numbers for its views (show types), by which it asks
// the main window to select them.
enum QxCleanerShowType : int {
    QxCleanerShowMain = 0,
    QxCleanerShowDuplicate = 1,
    QxCleanerShowLogsCache = 2,
    QxCleanerShowLanguage = 3,
    QxCleanerShowBinaries = 4,
    QxCleanerShowBrowser = 5,
    QxCleanerShowLeftOver = 6,
    QxCleanerShowQuickCleaner = 7,
    QxCleanerShowCleanerFile = 8,
};

// The main window, as the cleaner page sees it.
class QxCleanerShowDelegate {
public:
    virtual ~QxCleanerShowDelegate() = default;
    // Selects the sidebar entry of the view of show type `type`.
    virtual void setCurrentSelectedItem(int type) = 0;
    // The running mark of that entry on or off.
    virtual void setAnimationItem(int type, bool run) = 0;
};

class QxCleanerViewController : public QxPageController {
    Q_OBJECT
public:
    // init:defaultSet: — the first argument is reserved and ignored.
    QxCleanerViewController(const void* reserved, vb::UserDefaults& defaults, QObject* parent = nullptr);

    // Not owned.
    void setCleanerShowDelegate(QxCleanerShowDelegate* delegate) { showDelegate_ = delegate; }
    QxCleanerShowDelegate* cleanerShowDelegate() const { return showDelegate_; }

    void showCleanerMainView();
    void showDuplicateView();
    void showLogsCacheView();
    void showLanguageView();
    void showBrowserView();
    void showBinariesView();
    void showLeftOverView();
    void showQuickCleanerView();
    void showCleanerFileView();

    // The show type of the view in front.
    QxCleanerShowType currentShowType() const { return shown_; }

private:
    void show(QxCleanerShowType type, const QString& partKey);

    vb::UserDefaults& defaults_;
    QxCleanerShowDelegate* showDelegate_ = nullptr;
    QxCleanerShowType shown_ = QxCleanerShowMain;
};
