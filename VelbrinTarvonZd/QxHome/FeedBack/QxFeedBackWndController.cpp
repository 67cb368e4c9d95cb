/*
 * Shows a modal welcome dialog in one of two layouts, chosen by a stored flag, and saves an e-mail
 * address if the user leaves one. The constructor builds the widgets for both layouts, and
 * checkShowButton hides those that don't apply. startFeedBack runs the dialog until agreeAndSend
 * or startUsingAction accepts it, or the user closes it.
 */
#include "VelbrinTarvonZd/QxHome/FeedBack/QxFeedBackWndController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "VelbrinTarvonZd/QxHome/TarvonHelp/QxSlideViewController.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/drawing.h"

#include "platform/defaults/keys.h"
namespace {
const QString kInstall = QStringLiteral("kQxFeedBackInstall");
const QString kInstallShowWnd = QStringLiteral("kQxFeedBackInstallShowWnd");
}  // namespace

QxFeedBackWndController::QxFeedBackWndController(vb::UserDefaults* defaults, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      defaults_(defaults ? defaults : &vb::UserDefaults::standard()),
      slides_(new QxSlideViewController(this)) {
    setWindowTitle(QXLOCALESTRING(QStringLiteral("welcome-1-0")));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    icon_ = new QLabel(this);
    // A missing icon leaves the label empty and the rest of the layout as it is.
    const QImage iconImage = vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("AppIcon"), 2.0);
    if (!iconImage.isNull())
        icon_->setPixmap(QPixmap::fromImage(iconImage).scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    top->addWidget(icon_);
    showText_ = new QLabel(this);
    showText_->setWordWrap(true);
    top->addWidget(showText_, 1);
    layout->addLayout(top);
    layout->addWidget(slides_->view());
    inputMail_ = new QLineEdit(this);
    inputMail_->setPlaceholderText(QXLOCALESTRING(QStringLiteral("welcome-1-4")));
    layout->addWidget(inputMail_);
    emailError_ = new QLabel(this);
    emailError_->setStyleSheet(QStringLiteral("color: #c0392b"));
    layout->addWidget(emailError_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    submit_ = new QPushButton(QXLOCALESTRING(QStringLiteral("welcome-1-5")), this);
    start2_ = new QPushButton(QXLOCALESTRING(QStringLiteral("welcome-1-2")), this);
    start_ = new QPushButton(QXLOCALESTRING(QStringLiteral("welcome-1-2")), this);
    buttons->addWidget(start2_);
    buttons->addWidget(submit_);
    buttons->addWidget(start_);
    layout->addLayout(buttons);
    connect(submit_, &QPushButton::clicked, this, [this] { agreeAndSend(); });
    connect(start_, &QPushButton::clicked, this, [this] { startUsingAction(); });
    connect(start2_, &QPushButton::clicked, this, [this] { startUsingAction(); });
    // Sets the layout once here, so the widgets are consistent even before startFeedBack is
    // called.
    checkShowButton();
}

QxFeedBackWndController::~QxFeedBackWndController() = default;

bool QxFeedBackWndController::isValidAddress(const QString& text) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}")));
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() && pattern.match(trimmed).hasMatch();
}

void QxFeedBackWndController::checkShowButton() {
    const bool installed = defaults_->boolForKey(kInstall);
    submit_->setHidden(installed);
    start2_->setHidden(installed);
    inputMail_->setHidden(installed);
    start_->setHidden(!installed);
    showText_->setText(QXLOCALESTRING(installed ? QStringLiteral("welcome-1-1") : QStringLiteral("welcome-1-3")));
}

// The flag is read again because it may have changed since construction. An error line from an
// earlier run is cleared, but an address typed then stays in the field.
void QxFeedBackWndController::startFeedBack() {
    checkShowButton();
    emailError_->clear();
    exec();
}

// Nothing is sent from here: the address goes into the defaults. An empty field counts as invalid,
// so leaving without an address takes the start button.
void QxFeedBackWndController::agreeAndSend() {
    const QString text = inputMail_->text();
    if (!isValidAddress(text)) {
        emailError_->setText(QXLOCALESTRING(QStringLiteral("Home-50-4")));
        return;
    }
    emailError_->clear();
    // Trimmed again, because isValidAddress checks a trimmed copy and the field's text may still
    // have spaces around it.
    defaults_->setObject(text.trimmed(), QxKey::kQxFeedBackInstallMail);
    defaults_->setBool(false, kInstallShowWnd);
    defaults_->synchronize();
    accept();
}

// Closes the window without storing the typed address or touching the flags.
void QxFeedBackWndController::startUsingAction() { accept(); }
