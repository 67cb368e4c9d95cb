#pragma once
// QxDonateWindowController: a small window with the main application's icon,
// a line of thanks and a button that opens the donation page and closes the
// window. Made once by the status-item menu, which raises it to the status
// window level each time it shows it.

#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;
namespace vb::ui {
class Window;
}

class QxDonateWindowController {
public:
    static constexpr qreal kWidth = 380, kHeight = 150;

    QxDonateWindowController();
    ~QxDonateWindowController();
    QxDonateWindowController(const QxDonateWindowController&) = delete;
    QxDonateWindowController& operator=(const QxDonateWindowController&) = delete;

    vb::ui::Window* window() const { return window_; }
    QLabel* iconImageView() const { return iconImageView_; }
    QPushButton* donateButton() const { return donateButton_; }

    // The icon of the main application's bundle at `bundlePath`, or the
    // product's mark when there is none.
    void windowDidLoad(const QString& bundlePath);
    void showWindow();
    void donateToVelbrin();

private:
    QPointer<vb::ui::Window> window_;
    QLabel* iconImageView_ = nullptr;
    QPushButton* donateButton_ = nullptr;
};
