/*
 * Builds the cleaner's home page in code and keeps its quick-clean button, spinner and summary in
 * step with work done elsewhere. The constructor lays out the controls, then prepares the pictures
 * and shows the stored summary. A click on the button reads its tag, asks the delegate to scan,
 * stop or remove, and the delegate's reports move the tag and the face on. Tag and face are set
 * separately, so a change of state has to set both. quickCleaner_ records that a scan was started
 * here, which decides whether the button stays usable while work is reported.
 */
#include "VelbrinTarvonZd/QxCleaner/QxClearHomeViewController.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <QVariant>

#include <cmath>

#include "QxSecurity/QxSizeText.h"
#include "QxUICommon/QxBaseImageUtil/QxBaseImageUtil.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerPageBook.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/locale.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"

#include "platform/defaults/keys.h"
namespace {

QString local(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }
QImage image(const char* name) {
    return vb::ui::imageNamed(vb::mainBundleIdentifier(), QString::fromLatin1(name), 2.0);
}

constexpr qreal kPageWidth = 748, kPageHeight = 473;
// In seconds, as is the stored time that reloadDisplay() compares with the clock: 7 * 86400 =
// 604800.
constexpr double kWeek = 604800, kDay = 86400;
const QString kStart = QStringLiteral("start"), kStop = QStringLiteral("stop"), kRemove = QStringLiteral("remove");

// "%d", "%ld" or "%@" of a format filled with a number.
QString fillNumber(const QString& format, qint64 number) {
    QString out = format;
    // Placeholders are tried in this order, not in the order they stand in the text, and the first
    // hit returns. So one number is filled in: "%d days" with 9 gives "9 days".
    for (const char* placeholder : {"%ld", "%d", "%@", "%lu"}) {
        const qsizetype at = out.indexOf(QLatin1String(placeholder));
        if (at >= 0) return out.replace(at, qsizetype(std::strlen(placeholder)), QString::number(number));
    }
    // A format without a placeholder comes back unchanged.
    return out;
}

// The date as the suite's language writes it in full, without the time.
QString fullDate(const QDateTime& date) {
    // Taken from the bundle's localization rather than the system locale, so the date is in the
    // same language as the texts around it.
    const QString language = vb::canonicalLanguageIdentifier(vb::mainResourceBundle().preferredLocalization());
    const QLocale locale(language.isEmpty() ? QStringLiteral("en") : language);
    return locale.toString(date.date(), QLocale::LongFormat);
}

class QxHomePageView : public vb::ui::View {
public:
    using View::View;
    // With y counted from the top, the frames in build() and the figures in drawRect() read
    // downwards.
    bool isFlipped() const override { return true; }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override {
        View::drawRect(painter, dirtyRect);
        painter.setRenderHint(QPainter::Antialiasing);
        // The summary's box and the entries' band.
        painter.setPen(QColor(0xe2, 0xe6, 0xea));
        painter.setBrush(QColor(0xf8, 0xfa, 0xfb));
        // The half units put the one-unit outline on whole pixels: centred on 30.5 it covers 30 to
        // 31, where 30 would blur over two columns. The width of 748 - 61 = 687 ends the box at
        // 717.5, so both side margins are 30.5.
        painter.drawRoundedRect(QRectF(30.5, 196.5, bounds().width() - 61, 120), 8, 8);
        painter.drawLine(QPointF(30, 340.5), QPointF(bounds().width() - 30, 340.5));
    }
};

// Makes a label that its parent owns and deletes. The frame is rounded to whole pixels, and only
// the text colour of the palette is changed.
QLabel* label(const QRectF& frame, qreal size, bool bold, const QColor& colour, QWidget* parent) {
    auto* field = new QLabel(parent);
    field->setGeometry(frame.toRect());
    field->setFont(bold ? vb::ui::look::boldFont(size) : vb::ui::look::font(size));
    QPalette palette = field->palette();
    palette.setColor(QPalette::WindowText, colour);
    field->setPalette(palette);
    return field;
}

// An entry of the page's bottom band: a picture over its title.
vb::cells::Button* entryButton(const QRectF& frame, const char* icon, const QString& title, QWidget* parent) {
    auto* button = new vb::cells::Button(frame, parent);
    button->setBordered(false);
    button->setImage(image(icon));
    button->setImagePosition(vb::cells::ButtonCell::ImageAbove);
    button->setImageScaling(vb::cells::ButtonCell::ScaleProportionallyDown);
    button->setTitle(title);
    // The cursor area is in the button's own coordinates, hence bounds() and not the frame.
    button->addCursorRect(button->bounds(), Qt::PointingHandCursor);
    return button;
}

}  // namespace

// --- the spinner ---

QxCleanerSpinner::QxCleanerSpinner(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

// A timer_ of 0 means stopped. The test keeps a second call from starting another timer whose id
// would replace the first, which could then no longer be killed. Twelve steps of 80 ms make one
// turn in 960 ms.
void QxCleanerSpinner::startAnimation() {
    if (timer_ == 0) timer_ = startTimer(80);
}

// May be called when nothing runs. step_ is kept, so the next start goes on from the same spoke.
void QxCleanerSpinner::stopAnimation() {
    if (timer_ != 0) killTimer(timer_);
    timer_ = 0;
}

void QxCleanerSpinner::timerEvent(QTimerEvent* event) {
    // The view may have other timers; their events go on to the base class.
    if (event->timerId() != timer_) return View::timerEvent(event);
    step_ = (step_ + 1) % 12;
    setNeedsDisplay();
}

// Draws twelve spokes that fade with the time since step_ passed them, which makes the ring seem
// to turn as timerEvent() advances step_.
void QxCleanerSpinner::drawRect(QPainter& painter, const QRectF&) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = bounds();
    const QPointF centre = r.center();
    // For the 24-unit frame in build(), outer is 12 and the pen 2.4 wide. A spoke runs from 6 to
    // 10.8, and its round cap adds 1.2, so it just reaches the edge at 12.
    const qreal outer = std::min(r.width(), r.height()) / 2, inner = outer * 0.5;
    for (int i = 0; i < 12; ++i) {
        // The -90 degrees put spoke 0 at the top; as y grows downwards, higher numbers follow
        // clockwise.
        const double angle = (i * 30.0 - 90.0) * M_PI / 180.0;
        // Adding 12 keeps the remainder from going negative: with step_ 2 and spoke 5 the age is
        // 9, which gives an alpha of 255 - 162 = 93. The oldest spoke, at age 11, still has 57.
        const int age = (step_ - i + 12) % 12;
        QPen pen(QColor(0x55, 0x60, 0x6b, 255 - age * 18), std::max(1.5, outer / 5), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(centre + QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
                         centre + QPointF(std::cos(angle) * outer * 0.9, std::sin(angle) * outer * 0.9));
    }
}

// --- the page ---

QxClearHomeViewController::QxClearHomeViewController(vb::UserDefaults& defaults, QObject* parent)
    : QxPageController(QStringLiteral("Cleaner-1-1"), parent), defaults_(defaults) {
    // The order matters: awakeFromNib() uses the controls that build() creates.
    build();
    awakeFromNib();
}

QxClearHomeViewController::~QxClearHomeViewController() = default;

// Places the controls at fixed positions and wires the buttons to the action methods. The page
// starts without a parent, owns the controls made on it, and is handed to setView() once complete.
void QxClearHomeViewController::build() {
    auto* page = new QxHomePageView(QRectF(0, 0, kPageWidth, kPageHeight), nullptr);
    page->setBackgroundColor(Qt::white);
    const QColor dark(0x22, 0x2a, 0x33), grey(0x5a, 0x64, 0x70);

    auto* quickCleanImage = label(QRectF(60, 30, 128, 128), 12, false, dark, page);
    quickCleanImage->setPixmap(QPixmap::fromImage(image("QuickCleanIcon")));
    quickCleanImage->setScaledContents(true);
    auto* headline = label(QRectF(220, 40, 480, 26), 18, true, dark, page);
    headline->setText(local("Cleaner-9-5"));

    quickCleanButton_ = new vb::cells::Button(QRectF(220, 91, 160, QxBaseImageUtil::kType1Height), page);
    quickCleanButton_->setBordered(false);
    quickCleanButton_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    quickCleanButton_->setAction([this](QObject*) { quickCleanButtonAction(); });
    cleanIndicator_ = new QxCleanerSpinner(QRectF(392, 94, 24, 24), page);
    cleanResultTextField_ = label(QRectF(220, 138, 480, 22), 13, false, QColor(0x2f, 0x7f, 0xc1), page);

    waringImageVieww_ = label(QRectF(50, 222, 64, 64), 12, false, dark, page);
    waringImageVieww_->setScaledContents(true);
    waringTitleTextField_ = label(QRectF(130, 212, 560, 24), 15, true, dark, page);
    waringExplainTextField_ = label(QRectF(130, 238, 560, 20), 12, false, grey, page);
    auto* lastCleanedCaption = label(QRectF(130, 266, 150, 20), 12, false, grey, page);
    lastCleanedCaption->setText(local("CleanerHome-1"));
    lastCleaningTimeTextField_ = label(QRectF(280, 266, 400, 20), 12, true, dark, page);
    auto* removedCaption = label(QRectF(130, 288, 150, 20), 12, false, grey, page);
    removedCaption->setText(local("CleanerHome-2"));
    lastCleanedTextField_ = label(QRectF(280, 288, 400, 20), 12, true, dark, page);

    // The three entries share the leftover width evenly: (748 - 540) / 4 = 52, so they start at
    // 52, 284 and 516, and the last one ends 52 short of the right edge.
    const qreal entryWidth = 180, gap = (kPageWidth - 3 * entryWidth) / 4;
    duplicateButton_ = entryButton(QRectF(gap, 356, entryWidth, 90), "duplicateIcon", local("Cleaner-2-1"), page);
    duplicateButton_->setAction([this](QObject*) { duplicateDetailButtonAction(); });
    fileFinderButton_ =
        entryButton(QRectF(2 * gap + entryWidth, 356, entryWidth, 90), "FileFinderIcon", local("Cleaner-9-13"), page);
    fileFinderButton_->setAction([this](QObject*) { fileDetailButtonAction(); });
    excludeButton_ =
        entryButton(QRectF(3 * gap + 2 * entryWidth, 356, entryWidth, 90), "excludeIcon", local("CleanerHome-3"), page);
    excludeButton_->setAction([this](QObject*) { showExcludeAction(); });
    setView(page);
}

void QxClearHomeViewController::awakeFromNib() {
    // The faces are made in the button's real size, so a changed frame in build() carries over to
    // them.
    const QSizeF size = quickCleanButton_->bounds().size();
    startImage_ = QxBaseImageUtil::baseButtonImage(1, size, local("Cleaner-1-17"));
    stopImage_ = QxBaseImageUtil::baseButtonImage(1, size, local("Cleaner-1-19"));
    removeImage_ = QxBaseImageUtil::baseButtonImage(1, size, local("Cleaner-1-18"));
    setFace(kStart);
    // The wording went into the face pictures, so the button needs no title of its own.
    quickCleanButton_->setTitle(QString());
    // Both status pictures have to be loaded before reloadDisplay() below, which shows one of
    // them.
    safeImage_ = image("cleaner_Safe");
    waringImage_ = image("cleaner_warning");
    cleanResultTextField_->clear();
    cleanIndicator_->setVisible(false);
    reloadDisplay();
}

int QxClearHomeViewController::quickCleanTag() const { return int(quickCleanButton_->tag()); }

// Changes the picture but not the tag, which callers set themselves. A name other than stop or
// remove gets the start picture.
void QxClearHomeViewController::setFace(const QString& face) {
    face_ = face;
    quickCleanButton_->setImage(face == kStop ? stopImage_ : face == kRemove ? removeImage_ : startImage_);
}

void QxClearHomeViewController::sendUserAction() {
    if (sendUserAction_)
        sendUserAction_();
    else
        QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::userActionExperience());
}

// --- actions ---

void QxClearHomeViewController::quickCleanButtonAction() {
    // This guards all three states, and a click that ends here is not reported as a user action
    // either.
    if (!delegate_ || delegate_->currentScanTypeFlags() == 0) return;  // no kind chosen
    const int tag = quickCleanTag();
    if (tag == 0) {
        // Set before the scan is requested, so that progress reported during quickScan() leaves
        // the button enabled. The lines after that call overwrite tag and face, so scanEnd() has
        // to come after quickScan() returns.
        quickCleaner_ = true;
        delegate_->quickScan();
        quickCleanButton_->setTag(-1);
        cleanResultTextField_->setText(local("Cleaner-2-7"));
        cleanIndicator_->setVisible(true);
        cleanIndicator_->startAnimation();
        setFace(kStop);
    } else if (tag == -1) {
        // The button is back at start at once, but the spinner and quickCleaner_ stay as they are
        // until scanEnd() reports.
        delegate_->stopQuickCleaner();
        quickCleanButton_->setTag(0);
        setFace(kStart);
    } else if (tag == 1) {
        // The tag stays 1 during the removal; cleanerEnd() sets it back to 0.
        delegate_->quickCleaner();
    }
    sendUserAction();
}

void QxClearHomeViewController::duplicateDetailButtonAction() {
    if (delegate_) delegate_->duplicateDetailAction();
}

void QxClearHomeViewController::fileDetailButtonAction() {
    if (delegate_) delegate_->fileDetailAction();
}

void QxClearHomeViewController::showExcludeAction() {
    if (!excludeEditorView_) return;
    vb::ui::View* editor = excludeEditorView_();
    if (!editor) return;
    // The editor becomes a child of the page, so it gets the page's bounds and not its frame.
    editor->setFrame(view()->bounds());
    view()->addSubview(editor);
    editor->raise();
    // Qt leaves a child added to an already visible parent hidden until it is shown.
    editor->show();
}

void QxClearHomeViewController::excludeDidFinished(vb::ui::View* editorView) {
    // An editor view that is null or lies elsewhere is left alone. It is taken off the page but
    // not deleted.
    if (editorView && editorView->superview() == view()) editorView->removeFromSuperview();
}

// --- the section's calls ---

void QxClearHomeViewController::scanEnd(std::uint64_t bytes) {
    quickCleanButton_->setEnabled(true);
    cleanIndicator_->stopAnimation();
    cleanIndicator_->setVisible(false);
    // From here on, progress and status reports belong to other work and may disable the button
    // again.
    quickCleaner_ = false;
    // Any non-zero amount arms the button for removal. The amount itself is not shown here, and
    // the result text stays as it was.
    if (bytes != 0) {
        setFace(kRemove);
        quickCleanButton_->setTag(1);
    } else {
        cleanResultTextField_->setText(local("Cleaner-11-23"));
        setFace(kStart);
        quickCleanButton_->setTag(0);
    }
}

void QxClearHomeViewController::cleanerEnd(const QString* text) {
    quickCleanButton_->setEnabled(true);
    quickCleanButton_->setTag(0);
    // Reads the summary from the defaults, so the new size and time must be stored before
    // cleanerEnd() is called.
    reloadDisplay();
    cleanIndicator_->stopAnimation();
    cleanIndicator_->setVisible(false);
    if (text) cleanResultTextField_->setText(*text);
    setFace(kStart);
}

// While work goes on, the button is usable only if the scan was started here, since it then serves
// to stop it. During other work it is disabled; either end state enables it.
void QxClearHomeViewController::setCurrentDisplayStat(int stat) {
    if (stat == QxCleanerDisplayScanEnd || stat == QxCleanerDisplayCleanEnd)
        quickCleanButton_->setEnabled(true);
    else
        quickCleanButton_->setEnabled(quickCleaner_);
}

// Follows the same rule as setCurrentDisplayStat(); the progress value itself is not used.
void QxClearHomeViewController::refreshProgress(float) { quickCleanButton_->setEnabled(quickCleaner_); }

void QxClearHomeViewController::reloadDisplay() {
    // The double serves only to check the value: missing, negative or non-finite sizes count as 0.
    // The bytes are then read as an integer, because a double is not exact for every count above
    // 2^53.
    const std::optional<double> size = QxCleanerPageBook::storedNumber(defaults_.objectForKey(QxKey::LastCleanerSize1));
    const std::uint64_t bytes =
        size && std::isfinite(*size) && *size > 0 ? defaults_.objectForKey(QxKey::LastCleanerSize1).toULongLong() : 0;
    lastCleanedTextField_->setText(stringFromFileSize(bytes));

    // A time that is no number, not finite or 0 counts as never.
    const std::optional<double> stored =
        QxCleanerPageBook::storedNumber(defaults_.objectForKey(QxKey::LastCleanerTime));
    const double t = stored && std::isfinite(*stored) ? *stored : 0;
    const double nowSeconds = double(vb::now().toMSecsSinceEpoch()) / 1000.0;
    QString dateText = QStringLiteral("N/A");
    if (t != 0) dateText = fullDate(QDateTime::fromMSecsSinceEpoch(std::llround(t * 1000.0)));
    // Without a stored time the age is counted from 1970, far more than a week, so "never" ends in
    // the warning without a case of its own.
    const double d = t == 0 ? nowSeconds : nowSeconds - t;
    // An age of exactly 604800 seconds already warns. A stored time in the future gives a negative
    // age and does not.
    showsWarning_ = !(d < kWeek);
    if (!showsWarning_) {
        waringImageVieww_->setPixmap(QPixmap::fromImage(safeImage_));
        waringTitleTextField_->setText(local("Cleaner-9-3"));
        waringExplainTextField_->setText(local("Cleaner-9-4"));
    } else {
        waringImageVieww_->setPixmap(QPixmap::fromImage(waringImage_));
        waringTitleTextField_->setText(local("Cleaner-9-1"));
        // "Never" has its own text, as a day count from 1970 would mean nothing. Otherwise whole
        // days are shown, cut and not rounded: 682560 / 86400 = 7.9 shows 7.
        waringExplainTextField_->setText(t == 0 ? local("Cleaner-50-28")
                                                : fillNumber(local("Cleaner-9-2"), qint64(std::trunc(d / kDay))));
    }
    lastCleaningTimeTextField_->setText(dateText);
}
