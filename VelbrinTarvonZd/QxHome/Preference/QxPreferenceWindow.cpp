/*
 * Builds the panel once, then swaps page views inside it. A toolbar click goes through
 * actionToolBarFunction, while opening a page from code goes through setChoosedToolbarIdentifier;
 * both end in identifierToOpenView, which finds the controller, and updateView, which changes the
 * panel's height by the difference between the two pages. current_ is the view on show and
 * preChoosed_ its identifier, and closePanel writes the latter to the defaults for
 * initPreferenceView to read back. The height sums hold only if the panel is at bare toolbar
 * height whenever current_ is null.
 */
#include "VelbrinTarvonZd/QxHome/Preference/QxPreferenceWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"

namespace {

struct PageRow {
    const char* identifier;
    const char* labelKey;
    QColor colour;
};

// The row order is the toolbar order, and the row index also picks the mark in pageIcon. A new row
// needs a higher loop count in the constructor and a branch in pageFor. The identifiers are stored
// in the defaults, so after renaming one, a stored old name is no longer recognised and the panel
// opens on General.
const PageRow kPages[] = {
    {"General", "Preference-1-1", QColor(120, 120, 128)}, {"Cleaner", "Preference-2-1", QColor(64, 160, 90)},
    {"Stat", "Preference-3-1", QColor(220, 120, 40)},     {"Security", "Preference-4-1", QColor(50, 110, 200)},
    {"Privacy", "Preference-5-1", QColor(150, 90, 180)},
};

// The toolbar pictures: a rounded tile in the page's colour with a simple mark.
QIcon pageIcon(int index) {
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined contents, so the corners outside the tile must be cleared.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(kPages[index].colour);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 7, 7);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
    // Without a brush the ring and the shield stay outlines; the marks that need a filled part set
    // white themselves.
    p.setBrush(Qt::NoBrush);
    switch (index) {
    case 0:  // a gear: a ring with spokes
        p.drawEllipse(QPointF(16, 16), 5, 5);
        for (int i = 0; i < 8; ++i) {
            // Saving and restoring keeps the turns from adding up: spoke 3 is drawn at 135 degrees
            // from the upright, outside the ring of radius 5.
            p.save();
            p.translate(16, 16);
            p.rotate(45.0 * i);
            p.drawLine(QPointF(0, 7.5), QPointF(0, 10));
            p.restore();
        }
        break;
    case 1:  // a broom
        p.drawLine(QPointF(20, 7), QPointF(14, 18));
        p.drawLine(QPointF(9, 18), QPointF(21, 24));
        p.drawLine(QPointF(10, 21), QPointF(18, 25));
        break;
    case 2:  // a thermometer
        p.drawLine(QPointF(16, 7), QPointF(16, 19));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 22), 3.5, 3.5);
        break;
    case 3: {  // a shield
        QPainterPath shield;
        shield.moveTo(16, 7);
        shield.lineTo(24, 10);
        shield.cubicTo(24, 18, 20, 23, 16, 25);
        shield.cubicTo(12, 23, 8, 18, 8, 10);
        shield.closeSubpath();
        p.drawPath(shield);
        break;
    }
    default:  // a padlock
        // Arc angles are in sixteenths of a degree, so 180 * 16 is the half turn that forms the
        // shackle.
        p.drawArc(QRectF(11, 7, 10, 10), 0, 180 * 16);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(9, 14, 14, 11), 2, 2);
        break;
    }
    return QIcon(pixmap);
}

}  // namespace

QStringList QxPreferenceWindow::toolbarIdentifiers() {
    QStringList ids;
    for (const PageRow& row : kPages) ids << QString::fromLatin1(row.identifier);
    return ids;
}

QString QxPreferenceWindow::labelFor(const QString& identifier) {
    for (const PageRow& row : kPages)
        if (identifier == QLatin1String(row.identifier)) return QXLOCALESTRING(QString::fromLatin1(row.labelKey));
    return {};
}

QxPreferenceWindow::QxPreferenceWindow(QString monitorBundle, vb::UserDefaults* defaults,
                                       vb::UserDefaults* globalDefaults, QWidget* parent)
    : QWidget(parent, Qt::Tool),
      monitorBundle_(std::move(monitorBundle)),
      defaults_(defaults ? defaults : &vb::UserDefaults::standard()),
      global_(globalDefaults ? globalDefaults : &vb::UserDefaults::globalDefaults()) {
    // The toolbar and content_ must exist before initPreferenceView, which checks an action and
    // puts a page into content_. Centring comes last because opening the page changes the panel's
    // height.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QString::fromLatin1(kToolbarIdentifier));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(32, 32));
    auto* group = new QActionGroup(toolbar_);
    group->setExclusive(true);
    for (int i = 0; i < 5; ++i) {
        const QString id = QString::fromLatin1(kPages[i].identifier);
        QAction* action = toolbar_->addAction(pageIcon(i), labelFor(id));
        action->setObjectName(id);
        action->setCheckable(true);
        group->addAction(action);
        // The id is captured by value because it ends with this loop pass. Clicking the item
        // already checked still sends triggered, which actionToolBarFunction then ignores.
        connect(action, &QAction::triggered, this, [this, id] { actionToolBarFunction(id); });
    }
    layout->addWidget(toolbar_);
    content_ = new QWidget(this);
    new QVBoxLayout(content_);
    content_->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    layout->addStretch();
    resize(420, toolbar_->sizeHint().height());
    initPreferenceView();
    center();
}

void QxPreferenceWindow::center() {
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown) return;
    // move() places the outer frame, so the centring uses frameGeometry() and not geometry().
    QRect frame = frameGeometry();
    frame.moveCenter(shown->availableGeometry().center());
    move(frame.topLeft());
}

void QxPreferenceWindow::setPreferenceAction(std::function<void()> action) {
    // Kept as well as passed on, because initPreferenceView makes a new General page that needs it
    // again.
    preferenceAction_ = std::move(action);
    if (general_) general_->setApp(preferenceAction_);
}

QxPreferenceWindow::~QxPreferenceWindow() = default;

void QxPreferenceWindow::initPreferenceView() {
    // Cleared before the old controllers go, so that updateView neither hides an old page nor
    // takes its height off the panel.
    current_ = nullptr;
    general_ = std::make_unique<QxGeneralPreferenceViewController>(monitorBundle_, defaults_);
    general_->setApp(preferenceAction_);
    cleaner_ = std::make_unique<QxCleanerPreferenceViewController>(defaults_, global_);
    paster_ = std::make_unique<QxPasterPrefereceViewController>(defaults_);
    security_ = std::make_unique<QxSecurityPrefereceViewController>(defaults_);
    blank_ = std::make_unique<QxBlankPrefereceViewController>(defaults_);
    preChoosed_.clear();
    // Back to the height without a page: with a toolbar of 60 and a first page of 200, updateView
    // then makes the panel 260 high.
    resize(width(), toolbar_->sizeHint().height());
    const QString stored = defaults_->stringForKey(QString::fromLatin1(kLastChooseToolbarIdentifier));
    setChoosedToolbarIdentifier(toolbarIdentifiers().contains(stored) ? stored : QStringLiteral("General"));
}

void QxPreferenceWindow::setChoosedToolbarIdentifier(const QString& identifier) {
    // setChecked does not send triggered, so this loop does not run actionToolBarFunction; the
    // page is opened by the call below. An unknown identifier unchecks every item, leaves the
    // panel without a page and empties the title.
    for (QAction* action : toolbar_->actions()) action->setChecked(action->objectName() == identifier);
    identifierToOpenView(identifier);
    preChoosed_ = identifier;
    setWindowTitle(labelFor(identifier));
}

void QxPreferenceWindow::actionToolBarFunction(const QString& identifier) {
    if (identifier == preChoosed_) return;
    identifierToOpenView(identifier);
    preChoosed_ = identifier;
    setWindowTitle(labelFor(identifier));
}

// The controllers stay owned by the window, so the returned pointer is good until the next
// initPreferenceView replaces them.
QxBasePreferenceViewController* QxPreferenceWindow::pageFor(const QString& identifier) const {
    if (identifier == QLatin1String("General")) return general_.get();
    if (identifier == QLatin1String("Cleaner")) return cleaner_.get();
    if (identifier == QLatin1String("Stat")) return paster_.get();
    if (identifier == QLatin1String("Security")) return security_.get();
    if (identifier == QLatin1String("Privacy")) return blank_.get();
    return nullptr;
}

void QxPreferenceWindow::identifierToOpenView(const QString& identifier) {
    QxBasePreferenceViewController* page = pageFor(identifier);
    displayRedrawView(page ? page->view() : nullptr);
}

void QxPreferenceWindow::displayRedrawView(QWidget* view) {
    updateView(view);
    // A view joins the layout on its first visit; later visits just hide and show it.
    if (view && view->parentWidget() != content_) {
        view->setParent(content_);
        content_->layout()->addWidget(view);
    }
}

void QxPreferenceWindow::updateView(QWidget* view) {
    if (view == current_) return;
    // Grow or shrink by the difference of the page heights; the top edge stays.
    const int change = (view ? view->height() : 0) - (current_ ? current_->height() : 0);
    // For example, going from a page of 200 to one of 150 gives a change of -50, so a panel of 260
    // becomes 210.
    if (current_) current_->hide();
    QRect frame = geometry();
    frame.setHeight(frame.height() + change);
    // A minimum height left from a taller page would stop setGeometry from shrinking the panel.
    setMinimumSize(0, 0);
    setGeometry(frame);
    ++animations_;
    current_ = view;
    if (view) view->show();
}

void QxPreferenceWindow::closePanel() {
    hide();
    if (!preChoosed_.isEmpty()) {
        defaults_->setObject(preChoosed_, QString::fromLatin1(kLastChooseToolbarIdentifier));
        defaults_->synchronize();
    }
}

void QxPreferenceWindow::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Close)) {
        event->accept();
        // close() leads to closeEvent, so the shortcut stores the page just as the close button
        // does.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QxPreferenceWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event stops Qt from closing the widget itself; closePanel does the hiding and
    // the panel can be shown again.
    event->ignore();
    closePanel();
}
