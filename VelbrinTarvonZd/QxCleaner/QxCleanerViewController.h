#pragma once
// The cleaner page: junk cleaning by kind, the quick clean, the duplicate
// finder and the big/old-file finder, in one page whose views come to the
// front by the calls below. It asks the main window to select the entry of one
// of its views, or to mark it running, through its host (QxPageHost), by the
// show types below.

#include "VelbrinTarvonZd/QxCleaner/QxCleanerPageBook.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"

namespace vb {
class UserDefaults;
}

class QxCleanerViewController : public QxPageController {
    Q_OBJECT
public:
    // init:defaultSet: — the first argument is reserved and ignored.
    QxCleanerViewController(const void* reserved, vb::UserDefaults& defaults, QObject* parent = nullptr);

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
    QxCleanerShowType shown_ = QxCleanerShowMain;
};
