#pragma once
// QxAlertFileWndController: the small corner window shown after the file
// monitor checked a download. It names the file and the program that made it,
// says whether the file is safe, and offers to open a safe file or delete a
// dangerous one, or to show it in the file manager. It closes itself 5 s after
// showing, never while the pointer is on it, 5 s after the pointer leaves.
//
//   auto alert = std::make_unique<QxAlertFileWndController>();
//   alert->showWindowWithMonItem(item, /*isSafe=*/true);
//
// Opening, showing and deleting act only on the download's own path as the
// file monitor reported it, reached through no link; a file that has gone
// closes the window with nothing done. Main thread only.

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorWindowKit.h"

#include "QxController/QxAlertWindow.h"
#include "QxMonitor/QxMonitor/FileMon/QxFileMonItem.h"

#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
namespace vb {
class Timer;
}

class QxAlertFileWndController : public QxAlertContentWndDelegate {
public:
    static constexpr qreal kWidth = 300, kHeight = 100;
    static constexpr double kCloseSeconds = 5.0;

    QxAlertFileWndController();
    ~QxAlertFileWndController() override;
    QxAlertFileWndController(const QxAlertFileWndController&) = delete;
    QxAlertFileWndController& operator=(const QxAlertFileWndController&) = delete;

    QxAlertWindow* window() const { return window_; }
    QLabel* alertImageView() const { return alertImageView_; }
    QLabel* fileLiteIconView() const { return fileIcon_; }
    QLabel* appLiteIconView() const { return appIcon_; }
    QLabel* fileNameText() const { return fileNameText_; }
    QLabel* appNameText() const { return appNameText_; }
    QLabel* headTextField() const { return headText_; }
    QPushButton* processButton() const { return processButton_; }
    QPushButton* revealButton() const { return revealButton_; }
    // 0 open, 1 delete.
    int processTag() const { return processTag_; }
    const QxFileMonItemRef& fileMonItem() const { return item_; }
    bool hasCloseTimer() const;
    bool isClosing() const { return closing_; }

    void showWindowWithMonItem(const QxFileMonItemRef& item, bool isSafe);
    void close();
    void openOrDelFileAction();
    void realInFinderAlertWnd();
    void closeWindowAction() { close(); }

    void mouseEnterWnd() override;
    void mouseExitedWnd() override;

    // Replaceable for tests: the removal through the file monitor.
    std::function<void(const QString& path)> removeFile;

private:
    // The download's path when it is still there and reached through no link.
    std::optional<QString> ownPath() const;
    void armCloseTimer();

    QPointer<QxAlertWindow> window_;
    QLabel *alertImageView_ = nullptr, *fileIcon_ = nullptr, *appIcon_ = nullptr;
    QLabel *fileNameText_ = nullptr, *appNameText_ = nullptr, *headText_ = nullptr;
    QPushButton *processButton_ = nullptr, *revealButton_ = nullptr, *closeButton_ = nullptr;
    int processTag_ = 0;
    QxFileMonItemRef item_;
    std::shared_ptr<vb::Timer> closeTimer_;
    std::shared_ptr<vb::Timer> finalClose_;
    std::shared_ptr<vb::ui::Animation> fade_;
    bool closing_ = false;
};
