#pragma once
// QxAboutWindowController: the About window. Shown, it checks for a newer
// version of the main application: a spinner while it looks, then the
// installed version, or the newer one with the update button, or an error
// when the check failed. The part of the sentence between its first "(" and
// ")" is coloured. A newer version found is also announced to the suite
// ("VelbrinTarvonUpdateNotify", across programs), which opens the update window.
//
//   about->displayText();                  // starts the check
//   about->window()->makeKeyAndOrderFront();
//
// Versions compare by numeric component ("2.9" is before "2.10"). Main thread.

#include "platform/notifications/notification_center.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
namespace vb::ui {
class Window;
}

class QxAboutWindowController {
public:
    static constexpr qreal kWidth = 360, kHeight = 200;
    static inline const QColor kVersionColor = QColor::fromRgbF(0, 132 / 255.0, 1.0);

    QxAboutWindowController();
    ~QxAboutWindowController();
    QxAboutWindowController(const QxAboutWindowController&) = delete;
    QxAboutWindowController& operator=(const QxAboutWindowController&) = delete;

    vb::ui::Window* window() const { return window_; }
    QLabel* displayVrsionText() const { return versionText_; }
    QLabel* displayErrorText() const { return errorText_; }
    QPushButton* updateButton() const { return updateButton_; }
    QProgressBar* progressIndicator() const { return spinner_; }
    // The sentence shown, without its colouring.
    QString versionSentence() const { return sentence_; }

    // The sentence as rich text: the part strictly between the first "(" and
    // the first ")" after it coloured; unchanged without both.
    static QString colouredSentence(const QString& sentence);

    void displayText();
    void updateControllerStat(const std::optional<QString>& newest);
    void updateButtonClicked();

    // Replaceable for tests: the installed version and the check.
    std::function<QString()> currentVersion;
    std::function<void()> checkNewVersion;
    // Announces a newer version (default: the notice across programs).
    std::function<void(const QString& newest)> updateOffered;

private:
    QPointer<vb::ui::Window> window_;
    QLabel *versionText_ = nullptr, *errorText_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QString sentence_;
    vb::ObserverToken observer_;
};
