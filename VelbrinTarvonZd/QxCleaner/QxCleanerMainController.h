#pragma once
// QxCleanerMainController: the junk-scan start page (cleaner sub-page 7). Five
// kind panels in a scroll view, each with an inclusion switch, a result text
// and a button to the kind's result list; below them start, stop and remove
// and a progress bar. The page keeps no scan state beyond its display state:
// it reads its switches into a kind set and asks its scan delegate (the
// cleaner section) to scan, stop or remove it; the section sets its display
// state and progress.
//
//   QxCleanerMainController page(defaults);
//   page.setScanDelegate(section); page.setMainControllerDelegate(section);
//   page.userScanAction();                     // scans the included kinds
//
// The switches are MondoSwitch controls, whose isOn() answers the negation of
// setOn(): a kind is included with setOn(false) and read with isOn().
// The progress bar runs from 0 to 1; a value above 1 shows full.

#include <QList>
#include <QString>

#include <functional>

#include "VelbrinTarvonZd/QxCleaner/QxCleanerScanDelegate.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "libcleaner/QxCleanerScanFlag.h"

class MondoSwitch;
class QLabel;
class QProgressBar;
class QScrollArea;

namespace vb {
class UserDefaults;
namespace cells {
class Button;
}
}  // namespace vb

// What the start page asks of the section besides scans.
class QxCleanerMainControllerDelegate {
public:
    virtual ~QxCleanerMainControllerDelegate() = default;
    // Shows the result list of a tab (2 to 6) and selects its navigation entry.
    virtual void showResultView(int tab) = 0;
    // The result text of a tab's kind.
    virtual QString stringWithResult(int tab) = 0;
};

class QxCleanerMainController : public QxPageController {
    Q_OBJECT
public:
    // Loads the page (its view and switches from "QuickScanFlags") at once.
    explicit QxCleanerMainController(vb::UserDefaults& defaults, QObject* parent = nullptr);
    ~QxCleanerMainController() override;

    void setMainControllerDelegate(QxCleanerMainControllerDelegate* delegate) { mainControllerDelegate_ = delegate; }
    QxCleanerMainControllerDelegate* mainControllerDelegate() const { return mainControllerDelegate_; }
    void setScanDelegate(QxCleanerScanDelegate* delegate) { scanDelegate_ = delegate; }
    QxCleanerScanDelegate* scanDelegate() const { return scanDelegate_; }
    // The generic user action's usage report (sendUserAction of the shared
    // user system client unless replaced).
    void setUserActionSender(std::function<void()> send) { sendUserAction_ = std::move(send); }

    // --- actions (buttons; the section sends the last three itself too) ---
    void userScanAction();
    void cancelScanAction();
    void removeAllAction();
    // The result buttons: the sender picks the tab (leftovers 6, browser data
    // 5, binaries 4, languages 3, any other 2).
    void viewResultAction(QObject* sender);

    // --- the section's calls ---
    int initCleanerType() const;  // the included kinds
    int currentScanFlags() const { return initCleanerType(); }
    void initQuickScanSwitchButton();
    void quickScan();
    void setCurrentDisplayStat(int stat);
    int currentDisplayStat() const { return currentStat_; }
    void refreshProgress(float value);
    void reloadResultTextField();
    void cleanerTextField();
    void disEnableButton(bool enable);  // the switches

    // --- the page's controls (outlets) ---
    // Kinds in the order logs 2, languages 4, binaries 8, browser data 0x10, leftovers 0x20.
    static constexpr int kKinds[5] = {QxCleanerScanLogsCaches, QxCleanerScanLanguages, QxCleanerScanBinaries,
                                      QxCleanerScanBrowsers, QxCleanerScanPreferences};
    MondoSwitch* switchOf(int kind) const;
    QLabel* resultTextOf(int kind) const;
    vb::cells::Button* resultButtonOf(int kind) const;
    vb::ui::View* panelOf(int kind) const;
    QScrollArea* scanScrollView() const { return scrollView_; }
    vb::ui::View* scanDocumentView() const { return documentView_; }
    vb::cells::Button* startAllScanButton() const { return startButton_; }
    vb::cells::Button* stopScanButton() const { return stopButton_; }
    vb::cells::Button* removeAllButton() const { return removeButton_; }
    vb::ui::View* buttonsView() const { return buttonsView_; }  // the three buttons' superview
    QProgressBar* mainProgressIndicator() const { return progress_; }
    // The progress bar's value, 0 to 1.
    float progressValue() const;

private:
    struct Panel {
        int kind = 0;
        vb::ui::View* view = nullptr;
        MondoSwitch* modoSwitch = nullptr;
        QLabel* text = nullptr;
        vb::cells::Button* button = nullptr;
    };
    void build();
    void awakeFromNib();
    const Panel* panel(int kind) const;
    void placeButtons(bool pair);

    vb::UserDefaults& defaults_;
    QxCleanerMainControllerDelegate* mainControllerDelegate_ = nullptr;
    QxCleanerScanDelegate* scanDelegate_ = nullptr;
    std::function<void()> sendUserAction_;
    int currentStat_ = 0;
    QList<Panel> panels_;
    QScrollArea* scrollView_ = nullptr;
    vb::ui::View* documentView_ = nullptr;
    vb::ui::View* buttonsView_ = nullptr;
    vb::cells::Button *startButton_ = nullptr, *stopButton_ = nullptr, *removeButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
};
