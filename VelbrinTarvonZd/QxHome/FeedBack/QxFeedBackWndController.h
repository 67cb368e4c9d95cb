#pragma once
// The welcome window: shown at the first start (and whenever the application
// delegate asks), with the help slides, and, for a new installation, a field
// for an e-mail address that the user may leave for news. The address field
// starts empty: nothing is read from other applications' files.
//
//   QxFeedBackWndController welcome;
//   welcome.startFeedBack();   // returns when the window closes

#include <QDialog>
#include <QPointer>
#include <QString>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
class QxSlideViewController;

namespace vb {
class UserDefaults;
}

class QxFeedBackWndController : public QDialog {
    Q_OBJECT
public:
    explicit QxFeedBackWndController(vb::UserDefaults* defaults = nullptr, QWidget* parent = nullptr);
    ~QxFeedBackWndController() override;

    // local@domain.tld with a top-level domain of two or more letters, after
    // trimming spaces and line ends.
    static bool isValidAddress(const QString& text);

    // "kQxFeedBackInstall" YES: one start button; otherwise the address field,
    // the agree button and the second start button.
    void checkShowButton();
    // Runs the window modally; returns when it closes.
    void startFeedBack();
    // Takes a valid address, or shows the error line and keeps the window open.
    void agreeAndSend();
    void startUsingAction();

    QLineEdit* inputMailTextField() const { return inputMail_; }
    QLabel* emailErrorTextField() const { return emailError_; }
    QLabel* showTextField() const { return showText_; }
    QPushButton* submitButton() const { return submit_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* startButton2() const { return start2_; }
    QxSlideViewController* slideViewController() const { return slides_; }

private:
    vb::UserDefaults* defaults_;
    QxSlideViewController* slides_;
    QPointer<QLineEdit> inputMail_;
    QPointer<QLabel> emailError_, showText_, icon_;
    QPointer<QPushButton> submit_, start_, start2_;
};
