/*
 * Builds the home page with its two sheets and runs the user's side of the check-up. A press of
 * the check-up button reads the stored category bits, moves the page between its start, scanning,
 * found and nothing-found states, and hands the work to the coordinator, which answers through the
 * delegate methods. Their reports go to the text field, the animation and the header window; the
 * junk size and trojan count they bring choose the state after a scan and the text after a clean.
 * The state methods use views that loadView creates, so it has to run before them. The switches
 * mirror settings in the user defaults, and notifications bring outside changes back to them.
 */
#include "VelbrinTarvonZd/QxHome/QxHomeViewController.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <algorithm>

#include "External/QxHeaderView/QxDialogHeaderView.h"
#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "External/QxHeaderView/QxProgressHeaderView.h"
#include "QxCell/QxSwitchButtonCell.h"
#include "QxSecurity/QxSecurity.h"
#include "QxSecurity/TorjanDbManipulator/QxSqliteManager.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxCleanAnimationView.h"
#include "VelbrinTarvonZd/QxPage/QxLinkCell.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxPage/QxPageHost.h"
#include "libcleaner/QxCleanerScanFlag.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxSizeText.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"

#include "platform/defaults/keys.h"
namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }
QString local(const char* key) { return QXLOCALESTRING(text(key)); }
QImage image(const QString& name) { return vb::ui::imageNamed(vb::mainBundleIdentifier(), name, 2.0); }

// The page's size as laid out; the main window's content area resizes it.
constexpr qreal kPageWidth = 748, kPageHeight = 545;
// The guide's flag of the home page's switches.
constexpr int kGuideFlag = 6;

// Marks the size and the date in the line about the last clean; the figures of a finished scan or
// clean use kResultHighlight instead.
const QColor kLastCleanHighlight(138, 190, 223);
const QColor kResultHighlight(60, 160, 218);
const QColor kBodyGrey = QColor::fromRgbF(0.2f, 0.2f, 0.2f);

// The check-up categories, in bit order.
struct Category {
    // The category's bit in QuickScanFlags, tested by setCategoryButtons and flipped by
    // changeQuickSet.
    qint64 bit;
    const char* image;
    const char* titleKey;
};
// The position in this table links a category to its button: buildQuickSetSheet's outlets and
// categoryButtons() must list the buttons in this same order, or a click would change another
// category's bit.
constexpr Category kCategories[] = {
    {QxCleanerScanLogsCaches, "scanLogsCache", "Home-quick-5"},
    {QxCleanerScanLanguages, "scanLanguage", "Home-quick-6"},
    {QxCleanerScanBinaries, "scanBiniary", "Home-quick-7"},
    {QxCleanerScanBrowsers, "scanWebCache", "Home-quick-8"},
    {QxCleanerScanPreferences, "scanleftOver", "Home-quick-9"},
    {QxQuickScanTrojans, "scanTrojan", "Home-quick-10"},
};

// Replaces the format's placeholders ("%@", "%ld", "%d", "%lu") in order.
QString formatArguments(const QString& format, const QStringList& arguments) {
    // Static, so the pattern is compiled on the first call and reused afterwards.
    static const QRegularExpression placeholder(QStringLiteral("%(?:@|l?[du]|lu)"));
    QString out;
    qsizetype from = 0;
    int next = 0;
    QRegularExpressionMatchIterator it = placeholder.globalMatch(format);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += format.mid(from, m.capturedStart() - from);
        // With too few arguments the remaining placeholders stay in the text as written; surplus
        // arguments are ignored. For example "%@ and %@" with the single argument "5 MB" gives "5
        // MB and %@". Inserted text is not searched again, so a percent sign in an argument does
        // no harm.
        out += next < arguments.size() ? arguments[next++] : m.captured();
        from = m.capturedEnd();
    }
    // The text behind the last placeholder, or the whole format when it has none.
    out += format.mid(from);
    return out;
}

// A text in one style with some ranges in another; measured and drawn alike.
struct StyledText {
    QString string;
    // Applies wherever a span sets nothing of its own; a span that carries just a colour keeps
    // this font.
    vb::ui::TextAttributes base;
    // A range counted in characters of `string`. It is not adjusted afterwards, so `string` has to
    // be final before highlight() is called.
    struct Span {
        qsizetype start, length;
        vb::ui::TextAttributes attributes;
    };
    QList<Span> spans;

    // Drops a negative start, so callers can pass the -1 of a failed search straight in and simply
    // get no highlight.
    void highlight(qsizetype start, qsizetype length, const vb::ui::TextAttributes& attributes) {
        if (start >= 0 && length > 0) spans.append({start, length, attributes});
    }
    // The first `count` characters with their styles.
    vb::ui::AttributedString attributed(qsizetype count = -1) const {
        // A negative count, the default, takes the whole string.
        const QString shown = count < 0 ? string : string.left(count);
        vb::ui::AttributedString out(shown, base);
        for (const Span& s : spans) {
            // Cuts a span at the shown end: one that starts at 3 with length 5 covers 3 to 5 when
            // six characters are shown, and is left out when only three are.
            const qsizetype end = std::min(s.start + s.length, shown.size());
            if (s.start < end) out.addAttributes(int(s.start), int(end - s.start), s.attributes);
        }
        return out;
    }
    // Width of the first `count` characters, run by run in their own fonts.
    qreal widthOf(qsizetype count) const {
        // Walks from one style boundary to the next. With a span over characters 4 to 6 and a
        // count of 10 it measures 0 to 3, 4 to 6 and 7 to 9, and adds the three widths. A count
        // beyond the end of the string is cut to its length.
        qreal width = 0;
        for (qsizetype at = 0; at < std::min(count, string.size());) {
            QFont font = base.font.value_or(vb::ui::look::font(13));
            qsizetype end = std::min(count, string.size());
            for (const Span& s : spans) {
                // Inside a span the run takes the span's font, if it has one, and stops at the
                // span's end. Where spans overlap, the later one in the list decides the font.
                if (at >= s.start && at < s.start + s.length) {
                    if (s.attributes.font) font = *s.attributes.font;
                    end = std::min(end, s.start + s.length);
                } else if (s.start > at) {
                    // A span that begins further on ends the current run at its start. Since that
                    // start lies beyond `at`, the run keeps at least one character and the loop
                    // moves forward.
                    end = std::min(end, s.start);
                }
            }
            width += QFontMetricsF(font).horizontalAdvance(string.mid(at, end - at));
            at = end;
        }
        return width;
    }
};

// The last occurrence of `digits` as a whole number in `text`.
qsizetype lastNumberAt(const QString& text, const QString& digits) {
    // Searches backwards and skips hits that are part of a longer number. In "2 items in 12" the
    // digits "2" are first found inside "12", where the character before is a digit, so the search
    // goes on and returns 0.
    qsizetype at = text.lastIndexOf(digits);
    while (at >= 0) {
        const bool before = at > 0 && text[at - 1].isDigit();
        const bool after = at + digits.size() < text.size() && text[at + digits.size()].isDigit();
        if (!before && !after) return at;
        // A hit at 0 has to end the search here: QString::lastIndexOf takes a start of -1 as the
        // last character, so the loop would begin again from the end.
        at = at > 0 ? text.lastIndexOf(digits, at - 1) : -1;
    }
    // With no standalone number, falls back to the last plain occurrence, or -1 when the digits
    // are absent.
    return text.lastIndexOf(digits);
}

// Makes a borderless text button that belongs to `parent`. The button takes over the cell, so
// title and font are set on the cell before it is moved in.
vb::cells::Button* linkButton(const QRectF& frame, const QString& title, qreal size, QWidget* parent) {
    auto* button = new vb::cells::Button(frame, parent);
    auto cell = std::make_unique<QxLinkCell>(title);
    cell->setBordered(false);
    cell->setFont(vb::ui::look::font(size));
    button->setCell(std::move(cell));
    button->addCursorRect(button->bounds(), Qt::PointingHandCursor);
    return button;
}

// Makes a button that shows just its picture, scaled to the frame in proportion; the caller sets
// the picture, as it may change with the page's state.
vb::cells::Button* imageButton(const QRectF& frame, QWidget* parent) {
    auto* button = new vb::cells::Button(frame, parent);
    button->setBordered(false);
    button->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    button->setImageScaling(vb::cells::ButtonCell::ScaleProportionallyUpOrDown);
    return button;
}

// Makes a text field in the page's grey that belongs to `parent`; the frame is fixed here, so
// longer texts don't widen it.
QxHeaderTextField* label(const QRectF& frame, qreal size, QWidget* parent) {
    auto* field = new QxHeaderTextField(frame, parent);
    field->setFont(vb::ui::look::font(size));
    field->setTextColor(kBodyGrey);
    return field;
}

}  // namespace

// A null header or center selects the shared one. No view exists yet after construction; loadView
// builds them.
QxHomeViewController::QxHomeViewController(const QString& nibName, vb::UserDefaults& defaults,
                                           QxHeaderViewController* header, vb::NotificationCenter* center,
                                           QObject* parent)
    : QxPageController(QString::fromLatin1(kQxProductName), parent),
      nibName_(nibName),
      defaults_(defaults),
      header_(header ? header : QxHeaderViewController::sharedController()),
      center_(center ? *center : vb::NotificationCenter::defaultCenter()),
      fireWallServer_(&QxSecurity::askMonitorServer) {
    // Held as a callable so that it can be exchanged; startScanAction checks it for being empty
    // before the call.
    reportUserAction_ = [] {
        QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::userActionExperience());
    };
    initializeClass(defaults_);
    // The coordinator gets the same defaults and center as the page, so both read the same
    // QuickScanFlags and the pages' notifications arrive where it listens.
    homeScanNotify_ = std::make_unique<QxHomeScanNotify>(defaults_, center_);
    homeScanNotify_->setHomeScanDelegate(this);
}

QxHomeViewController::~QxHomeViewController() {
    // The handlers added in observeNotifications capture `this`, so they have to go before the
    // page does.
    center_.removeObserver(this);
    // The coordinator outlives this body, as members are destroyed after it. Without a delegate it
    // can no longer call into a page that is being taken down.
    homeScanNotify_->setHomeScanDelegate(nullptr);
    dismissHeaderProgress();
    // Both sheets are created without a parent, so the page deletes them itself; deleting a null
    // pointer, when loadView never ran, does nothing.
    delete quickSetWindow_.data();
    delete removeFilesSureWnd_.data();
}

// Gives the detail hint's flag a fallback of false, so the hint shows until a detail link is used.
// QuickScanFlags gets no fallback here, because its absence is how startScanAction recognises a
// check-up that was never set up.
void QxHomeViewController::initializeClass(vb::UserDefaults& defaults) {
    defaults.registerDefaults({{QxKey::ClickDetail, false}});
}

// --- loading ------------------------------------------------------------------------------------

void QxHomeViewController::loadView() {
    // A second call would build another set of views and add the observers twice.
    if (isViewLoaded()) return;
    buildView();
    buildQuickSetSheet();
    buildRemoveSheet();

    // The kit's fonts are sized in pixels, one per point.
    const QFont detailFont = progressTextField_->font();
    // Qt reports a pixel size of -1 for a font that was set in points, and then the point size is
    // taken. The value is the base for the result texts, whose highlighted figures are one larger.
    detailFontSize_ = detailFont.pixelSize() > 0 ? qreal(detailFont.pixelSize()) : detailFont.pointSizeF();
    contetnView_->addSubview(scanView_);
    // Comes after the three builders and the font size above, because it touches the views and
    // refreshLastCleanInfo writes its line in detailFontSize_.
    setStartState();

    if (QxNoviceIntroduct* guide = guide_ ? guide_ : QxNoviceIntroduct::shareInstance())
        guide->addViewWithFlags(kGuideFlag, bottomView_);

    const QImage on = image(QStringLiteral("home_switch_on")), off = image(QStringLiteral("home_switch_off"));
    for (vb::cells::Button* button :
         {downloadButton_.data(), monitorButton_.data(), weatherButton_.data(), fireWallButton_.data()}) {
        // The cast is unchecked, so the cell that buildView installs in these four buttons has to
        // be a QxSwitchButtonCell.
        auto* cell = static_cast<QxSwitchButtonCell*>(button->cell());
        cell->setBezelOnImage(on);
        cell->setBezelOffImage(off);
    }
    // Three switches show a stored setting; the fourth asks QxSecurity for its state.
    downloadButton_->setState(defaults_.boolForKey(QxKey::FileMonStart) ? 1 : 0);
    monitorButton_->setState(defaults_.boolForKey(QxKey::WhetherToWarningHightSensorFlag) ? 1 : 0);
    weatherButton_->setState(defaults_.boolForKey(QxKey::IsOpenWhetherFlag) ? 1 : 0);
    setFireWallSwitchFromState();

    // Stays in the layout but fully transparent, so that startScanAction can fade it in through
    // its alpha value alone.
    quickScanHelpView_->setHidden(false);
    quickScanHelpView_->setAlphaValue(0);

    // The handlers set switches and texts, so they are registered after the views exist.
    observeNotifications();
    // Read as an object because an integer read could not tell a missing key from a stored 0, and
    // the two are treated differently.
    const QVariant stored = defaults_.objectForKey(QxKey::QuickScanFlags);
    if (!stored.isValid())
        setCategoryButtons(kDefaultQuickScanFlags);
    else if (stored.toLongLong() != 0)
        setCategoryButtons(stored.toLongLong());
}

void QxHomeViewController::buildView() {
    auto* page = new vb::ui::View(QRectF(0, 0, kPageWidth, kPageHeight), nullptr);
    page->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    setView(page);

    // The page's frame: a white box.
    homeView_ = new vb::ui::View(page->bounds(), page);
    homeView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    homeView_->setBackgroundColor(Qt::white);
    vb::ui::View* home = homeView_;
    auto* centre = new vb::ui::View(QRectF(0, 0, kPageWidth, kPageHeight), home);
    // Flexible margins on the four sides keep this fixed-size area in the middle when the page
    // grows, while the box behind it and the switch bar stretch.
    centre->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMaxXMargin | vb::ui::ViewMinYMargin |
                                vb::ui::ViewMaxYMargin);

    headerText_ = label(QRectF(40, 500, 520, 22), 14, centre);
    openAllButton_ = linkButton(QRectF(300, 500, 90, 22), local("Home-1-1-7"), 14, centre);
    // The width follows the measured title plus 8, since its length depends on the language;
    // refreshHeaderText relies on this width to place the link.
    openAllButton_->setFrameSize(
        QSizeF(static_cast<vb::cells::ButtonCell*>(openAllButton_->cell())->attributedTitle().size().width() + 8, 22));
    connect(openAllButton_, &vb::cells::Button::clicked, this, [this] { openAllSecurity(nullptr); });

    animationView_ = new QxCleanAnimationView(QRectF((kPageWidth - 300) / 2, 190, 300, 300), centre);
    junckAlertView_ = new QxHeaderImageView(QRectF((kPageWidth - 300) / 2 + 236, 420, 56, 56), centre);
    junckAlertView_->setHidden(true);
    // Hands the badge to the animation view as its state view. The page itself controls when it
    // shows: setStartState and setCleaningState hide it, and progressAllEnd reveals it.
    animationView_->setStateView(junckAlertView_);

    progressTextField_ = label(QRectF(120, 154, 520, 24), 13, centre);
    viewCleanDetail_ = linkButton(QRectF(120, 130, 60, 20), local("Home-details"), 12, centre);
    // viewDetailAction tells the two links apart by this tag: 0 opens the cleaner, 1 the security
    // page.
    viewCleanDetail_->setTag(0);
    viewSecurityDetail_ = linkButton(QRectF(260, 130, 60, 20), local("Home-details"), 12, centre);
    viewSecurityDetail_->setTag(1);
    for (vb::cells::Button* link : {viewCleanDetail_.data(), viewSecurityDetail_.data()})
        connect(link, &vb::cells::Button::clicked, this, [this](vb::cells::Button* b) { viewDetailAction(b); });
    updateSignaturesButton_ = linkButton(QRectF(120, 130, 120, 20), local("Home-update-signatures"), 12, centre);
    // Sized to its title like the link that opens the protection; progressAllEnd later moves it
    // beside the last visible link.
    updateSignaturesButton_->setFrameSize(QSizeF(
        static_cast<vb::cells::ButtonCell*>(updateSignaturesButton_->cell())->attributedTitle().size().width() + 8,
        20));
    updateSignaturesButton_->setHidden(true);
    connect(updateSignaturesButton_, &vb::cells::Button::clicked, this, [this] {
        // The page may have no host, in which case the click does nothing.
        if (host()) host()->updateTrojanSignatures();
    });
    clickDetailView_ = new QxHeaderImageView(QRectF(560, 116, 120, 40), centre);
    clickDetailView_->setImage(image(QStringLiteral("clickDetail")));

    // The check-up button's view or the clean view, one at a time.
    contetnView_ = new vb::ui::View(QRectF((kPageWidth - 240) / 2, 70, 240, 56), centre);
    // Created without a parent; loadView and setStartState put it into contetnView_, and
    // progressAllEnd exchanges it for cleanView_ when something was found.
    scanView_ = new vb::ui::View(contetnView_->bounds(), nullptr);
    scanAllButton_ = imageButton(QRectF(20, 0, 200, 56), scanView_);
    connect(scanAllButton_, &vb::cells::Button::clicked, this, [this] { startScanAction(nullptr); });
    // Also starts detached and holds the clean and back buttons, which are of use only after a
    // scan has found something.
    cleanView_ = new vb::ui::View(contetnView_->bounds(), nullptr);
    cleanButton_ = imageButton(QRectF(0, 0, 150, 56), cleanView_);
    cleanButton_->setImage(image(QStringLiteral("cleanButton")));
    connect(cleanButton_, &vb::cells::Button::clicked, this, [this] { showRemoveWnd(nullptr); });
    backButton_ = imageButton(QRectF(160, 4, 80, 48), cleanView_);
    backButton_->setImage(image(QStringLiteral("backButton")));
    connect(backButton_, &vb::cells::Button::clicked, this, [this] { backToStarScan(nullptr); });
    quickSetButton_ = imageButton(QRectF((kPageWidth + 240) / 2 + 12, 84, 28, 28), centre);
    quickSetButton_->setImage(image(QStringLiteral("quickSet")));
    connect(quickSetButton_, &vb::cells::Button::clicked, this, [this] { showQuickSetAction(nullptr); });

    // The protection switches.
    bottomView_ = new vb::ui::View(QRectF(0, 0, kPageWidth, 56), home);
    bottomView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewMaxYMargin);
    bottomView_->setBackgroundColor(QColor(244, 246, 248));
    // The three arrays are read with one index, so a title, its icon and its outlet must stand at
    // the same position.
    const char* titles[] = {"Home-switch-1", "Home-switch-2", "Home-switch-3", "Home-switch-4"};
    const char* icons[] = {"switchDownload", "switchTemperature", "switchWeather", "switchFirewall"};
    QPointer<vb::cells::Button>* outlets[] = {&downloadButton_, &monitorButton_, &weatherButton_, &fireWallButton_};
    for (int i = 0; i < 4; ++i) {
        // The buttons start at 64, 224, 384 and 544; the last one ends at 684, within the page
        // width of 748.
        auto* button = new vb::cells::Button(QRectF(64 + i * 160, 6, 140, 44), bottomView_);
        auto cell = std::make_unique<QxHomeSwitchButtonCell>(local(titles[i]));
        // A toggle changes its state on a click before the handler runs, so swithChange reads the
        // new state rather than the old one.
        cell->setButtonType(vb::cells::ButtonCell::Toggle);
        cell->setImage(image(text(icons[i])));
        cell->setImagePosition(vb::cells::ButtonCell::ImageLeft);
        button->setCell(std::move(cell));
        connect(button, &vb::cells::Button::clicked, this, [this](vb::cells::Button* b) { swithChange(b); });
        *outlets[i] = button;
    }
}

void QxHomeViewController::buildQuickSetSheet() {
    auto* sheet = new vb::ui::Window(QRectF(0, 0, 460, 250), vb::ui::TitledWindowMask);
    quickSetWindow_ = sheet;
    vb::ui::View* content = sheet->contentView();
    content->setBackgroundColor(Qt::white);
    auto* title = label(QRectF(20, 212, 420, 22), 14, content);
    title->setStringValue(local("Home-quick-1"));
    // Same order as kCategories. Inside the loop the outlet is filled before setCategory is
    // called, because setCategory finds the button's picture by looking it up in
    // categoryButtons().
    QPointer<vb::cells::Button>* outlets[] = {&scanLogsCacheButton_, &scanLanguageButton_, &scanBiniaryButton_,
                                              &scanWebCacheButton_,  &scanleftOverButton_, &scanTrojanButton_};
    for (int i = 0; i < 6; ++i) {
        // Six buttons with a step of 72: the last starts at 380 and ends at 444, inside the
        // sheet's 460.
        auto* button = new vb::cells::Button(QRectF(20 + i * 72, 100, 64, 92), content);
        button->setBordered(false);
        button->setImagePosition(vb::cells::ButtonCell::ImageAbove);
        button->setTitle(local(kCategories[i].titleKey));
        button->setToolTip(local(kCategories[i].titleKey));
        connect(button, &vb::cells::Button::clicked, this, [this](vb::cells::Button* b) { changeQuickSet(b); });
        *outlets[i] = button;
        // As the layout leaves them until a choice is stored: included.
        setCategory(button, true);
    }
    quickSetHelpText_ = label(QRectF(20, 64, 420, 22), 12, content);
    quickSetHelpText_->setStringValue(local("Home-quick-2"));
    // Shown by startScanAction on the first use and hidden again by closeQuickSet.
    quickSetHelpText_->setHidden(true);
    auto* ok = new vb::cells::Button(QRectF(350, 16, 90, 28), content);
    ok->setTitle(local("Home-quick-3"));
    connect(ok, &vb::cells::Button::clicked, this, [this] { sureQuickSetWnd(nullptr); });
    auto* cancel = new vb::cells::Button(QRectF(250, 16, 90, 28), content);
    cancel->setTitle(local("Home-quick-4"));
    connect(cancel, &vb::cells::Button::clicked, this, [this] { cancelQuickSetWnd(nullptr); });

    // The first-use help picture, beside the sheet.
    quickScanHelpView_ = new QxHeaderImageView(QRectF(kPageWidth - 200, 200, 180, 120), homeView_);
    quickScanHelpView_->setImage(image(QStringLiteral("quickScanHelp")));
}

void QxHomeViewController::buildRemoveSheet() {
    auto* sheet = new vb::ui::Window(QRectF(0, 0, 360, 170), vb::ui::TitledWindowMask);
    removeFilesSureWnd_ = sheet;
    vb::ui::View* content = sheet->contentView();
    content->setBackgroundColor(Qt::white);
    auto* title = label(QRectF(20, 132, 320, 22), 14, content);
    title->setStringValue(local("Home-remove-1"));
    // The matrix: two radio cells, tags 1 and 2.
    location1_ = new vb::cells::Button(QRectF(30, 98, 300, 22), content);
    location2_ = new vb::cells::Button(QRectF(30, 70, 300, 22), content);
    location1_->setTitle(local("Home-remove-2"));
    location2_->setTitle(local("Home-remove-3"));
    // The tags equal the values that sureRemove stores for the two places, and locationCell finds
    // a cell by them.
    location1_->setTag(1);
    location2_->setTag(2);
    for (vb::cells::Button* cell : {location1_.data(), location2_.data()}) {
        cell->setButtonType(vb::cells::ButtonCell::Radio);
        connect(cell, &vb::cells::Button::clicked, this, [this](vb::cells::Button* b) {
            // The two radio cells are separate buttons, so the handler keeps them exclusive: the
            // clicked one is switched on and the other off. A click on the chosen one leaves it
            // chosen.
            location1_->setState(b == location1_ ? 1 : 0);
            location2_->setState(b == location2_ ? 1 : 0);
        });
    }
    auto* ok = new vb::cells::Button(QRectF(250, 16, 90, 28), content);
    ok->setTitle(local("Home-remove-4"));
    connect(ok, &vb::cells::Button::clicked, this, [this] { sureRemove(nullptr); });
    auto* cancel = new vb::cells::Button(QRectF(150, 16, 90, 28), content);
    cancel->setTitle(local("Home-quick-4"));
    connect(cancel, &vb::cells::Button::clicked, this, [this] { cancelRemove(nullptr); });
}

void QxHomeViewController::observeNotifications() {
    center_.addObserver(this, QStringLiteral("RefreshLastCleanerInfo"), nullptr,
                        [this](const vb::Notification&) { refreshLastCleanInfo(); });
    // The handler takes the state from the defaults and not from the notification, so a poster has
    // to store the new value before it posts.
    center_.addObserver(this, QStringLiteral("OnlineDownScanChangeNotify"), nullptr, [this](const vb::Notification&) {
        downloadButton_->setState(defaults_.boolForKey(QxKey::FileMonStart) ? 1 : 0);
        refreshHeaderText();
    });
    // swithChange posts this same notification after storing the value, so a click on the page and
    // a change made elsewhere end in the same update.
    center_.addObserver(
        this, QStringLiteral("WhetherToWarningHightSensorNotification"), nullptr, [this](const vb::Notification&) {
            monitorButton_->setState(defaults_.boolForKey(QxKey::WhetherToWarningHightSensorFlag) ? 1 : 0);
            refreshHeaderText();
        });
    center_.addObserver(this, text(kSecurityFileMonKextLoadNotify), nullptr,
                        [this](const vb::Notification&) { setFireWallSwitchFromState(); });
}

// --- states ---------------------------------------------------------------------------------------

void QxHomeViewController::setStartState() {
    // Resets the page whatever state it was in: after a stop, after a clean, and on the way back
    // from a result.
    dismissHeaderProgress();
    quickSetButton_->setEnabled(true);
    backButton_->setEnabled(true);
    cleanButton_->setEnabled(true);
    setScanImage("startScan");
    // Must precede refreshHeaderText at the end, which returns early while the state is still
    // scanning or found and would leave the old header in place.
    cleanerStatEnum_ = StartState;
    animationView_->setState(QxCleanAnimationView::None);
    animationView_->stopAnimation();
    viewCleanDetail_->setHidden(true);
    viewSecurityDetail_->setHidden(true);
    updateSignaturesButton_->setHidden(true);
    clickDetailView_->setHidden(true);
    // Replaces the progress text with the line about the last clean. A caller that wants another
    // text there, such as allCleanEnd, has to set it after this method returns.
    refreshLastCleanInfo();
    // The superview checks let this run repeatedly: a view that is already in place is neither
    // removed nor added again.
    if (cleanView_->superview()) cleanView_->removeFromSuperview();
    if (scanView_->superview() != contetnView_) contetnView_->addSubview(scanView_);
    junckAlertView_->setHidden(true);
    refreshHeaderText();
}

void QxHomeViewController::setScanningState() {
    openAllButton_->setHidden(true);
    quickSetButton_->setEnabled(false);
    // From here on a press of the same button means stop, and refreshHeaderText leaves the header
    // alone.
    cleanerStatEnum_ = ScanningState;
    setScanImage("cancelScan");
    viewCleanDetail_->setHidden(true);
    viewSecurityDetail_->setHidden(true);
    updateSignaturesButton_->setHidden(true);
    // Cleared because progressEnd sets it only when a page other than a cleaner reports; a
    // check-up without the trojan scan must not show an earlier one's notice.
    trojanWithoutSignatures_ = false;
    setHeader("Home-1-1-2");
    progressTextField_->setStringValue(QString());
    animationView_->startScanAnimation();
}

// Leaves cleanerStatEnum_ at FoundState. That keeps refreshHeaderText from replacing the cleaning
// header when a protection setting changes during the clean.
void QxHomeViewController::setCleaningState() {
    openAllButton_->setHidden(true);
    // Back and clean stay disabled until setStartState enables them, so a second clean can't be
    // started over the running one.
    backButton_->setEnabled(false);
    cleanButton_->setEnabled(false);
    progressTextField_->setStringValue(QString());
    progressTextField_->setHidden(false);
    viewCleanDetail_->setHidden(true);
    viewSecurityDetail_->setHidden(true);
    updateSignaturesButton_->setHidden(true);
    junckAlertView_->setHidden(true);
    clickDetailView_->setHidden(true);
    animationView_->setProgress(0);
    setHeader("Home-50-15");
    progressTextField_->setStringValue(local("Home-1-1-4"));
}

// The picture tells the user what a press will do: start, cancel or return. It is set together
// with the state that startScanAction switches on, so the two must change together.
void QxHomeViewController::setScanImage(const char* name) {
    scanImageName_ = text(name);
    scanAllButton_->setImage(image(scanImageName_));
}

// Takes the key of a text, not the text itself, and looks it up.
void QxHomeViewController::setHeader(const QString& key) { headerText_->setStringValue(QXLOCALESTRING(key)); }

void QxHomeViewController::refreshLastCleanInfo() {
    // Seconds since the epoch; 0 stands for no clean so far and selects the other text.
    const double time = defaults_.doubleForKey(QxKey::LastCleanerTime);
    StyledText line;
    line.base = vb::ui::TextAttributes(vb::ui::look::font(detailFontSize_), kBodyGrey);
    if (time != 0) {
        const QString size = convertSizeByB(defaults_.objectForKey(QxKey::LastCleanerSize).toULongLong());
        const QString date =
            QDateTime::fromMSecsSinceEpoch(qint64(time * 1000)).toLocalTime().toString(QStringLiteral("MM.dd"));
        // The time is turned into milliseconds first, so 1.5 becomes 1500, and then shown in local
        // time as month and day: 7 March gives "03.07".
        line.string = formatArguments(local("Home-1-2-1"), {size, date});
        // Sets a colour and no font, so the figures keep the size of the line around them.
        vb::ui::TextAttributes highlight;
        highlight.foregroundColor = kLastCleanHighlight;
        line.highlight(line.string.indexOf(size), size.size(), highlight);
        line.highlight(line.string.indexOf(date), date.size(), highlight);
    } else {
        line.string = local("Home-1-2-2");
    }
    progressTextField_->setAttributedStringValue(line.attributed());
}

void QxHomeViewController::refreshHeaderText() {
    // During a scan and while results are shown the header belongs to the check-up, and a changed
    // setting must not overwrite it.
    if (cleanerStatEnum_ == ScanningState || cleanerStatEnum_ == FoundState) return;
    if (defaults_.boolForKey(QxKey::FileMonStart)) {
        openAllButton_->setHidden(true);
        setHeader("Home-1-1-1");
    } else {
        openAllButton_->setHidden(false);
        setHeader("Home-1-1-5");
    }
    // Puts the link right behind the header text but not past the edge of its parent. With a
    // parent 748 wide and a link of 90 the limit is 658: a text ending at 340 puts the link at
    // 340, one ending at 680 puts it at 658.
    const qreal room = openAllButton_->superview()->bounds().width() - openAllButton_->frame().width();
    const qreal after = headerText_->frame().x() + headerText_->attributedStringValue().size().width();
    openAllButton_->setFrameOrigin(QPointF(std::min(room, after), openAllButton_->frame().y()));
}

void QxHomeViewController::setScanHeaderProgress(float value) {
    // The header's progress display is opened on the first call and reused until
    // dismissHeaderProgress lets go of it.
    if (!progressHeaderView_) {
        vb::ui::AttributedString title(QString(), {vb::ui::look::font(12), Qt::black});
        progressHeaderView_ = header_->showProgress(title);
    }
    animationView_->setProgress(double(value));
    // Checked again because showProgress may not have given a view; the page's own animation moves
    // on either way.
    if (progressHeaderView_) {
        progressHeaderView_->setProgress(double(value));
        // Copies the text currently in the progress field, so callers set that text before they
        // call this.
        progressHeaderView_->setTitle(progressTextField_->stringValue());
    }
}

void QxHomeViewController::dismissHeaderProgress() {
    if (progressHeaderView_) progressHeaderView_->dismiss();
    // Forgetting the view makes the next scan or clean open a fresh one instead of writing to the
    // dismissed one.
    progressHeaderView_ = nullptr;
}

// Locks the check-up's buttons while a page runs an operation of its own. The null checks matter
// because the coordinator exists from construction and may report before loadView has made the
// buttons.
void QxHomeViewController::enableOperButtons(bool enabled) {
    for (vb::cells::Button* button :
         {scanAllButton_.data(), cleanButton_.data(), backButton_.data(), quickSetButton_.data()})
        if (button) button->setEnabled(enabled);
}

bool QxHomeViewController::clickDetail() const { return defaults_.boolForKey(QxKey::ClickDetail); }

void QxHomeViewController::setFireWallSwitchFromState() {
    // Also used to undo a shown state that doesn't match: the switch is set from what QxSecurity
    // reports, not from the last click.
    fireWallButton_->setState(QxSecurity::fileMonKextLoad(defaults_) ? 1 : 0);
}

// --- the coordinator ------------------------------------------------------------------------------

void QxHomeViewController::userStartScan() { enableOperButtons(false); }

// The coordinator counts the pages' operations and calls this at the last end, so the page needs
// no count of its own.
void QxHomeViewController::userScanEnd() { enableOperButtons(true); }

void QxHomeViewController::progress(float value, const QString& item) {
    // During a clean the fixed cleaning text stays and the item is ignored. The text is set first
    // because setScanHeaderProgress copies it into the header; a null item leaves it empty.
    progressTextField_->setStringValue(userClean_ ? local("Home-1-1-4") : item);
    setScanHeaderProgress(value);
}

// Keeps a finished scan's result until progressAllEnd and allCleanEnd read it: the number of junk
// bytes from a cleaner page, the number of trojans from another one. inherits() compares class
// names along the QObject chain, so subclasses count as cleaner pages too.
void QxHomeViewController::progressEnd(const QVariant& info, QObject* participant) {
    // A cleaner page as the coordinator tells it (QxHomeScanNotify::isCleanerPage).
    if (participant && participant->inherits("QxCleanerViewController")) {
        cleanEndItem_ = info;
    } else {
        trojanEndItem_ = info;
        // signaturesInstalled_ replaces the look at the signature database when it is set;
        // otherwise at least one database path has to exist.
        const bool installed =
            signaturesInstalled_ ? signaturesInstalled_() : !QxSqliteManager::dataBasePaths().isEmpty();
        trojanWithoutSignatures_ = !installed;
    }
}

// Turns the stored results into the page's final state. A stopped check-up shows no result and
// goes back to the start.
void QxHomeViewController::progressAllEnd(bool stopped) {
    if (stopped) {
        setStartState();
        return;
    }
    setScanHeaderProgress(1.0f);
    // Kept as text because allCleanEnd names the same size again and searches for exactly this
    // string to highlight it.
    totalSizeStr_ = convertSizeByB(cleanEndItem_.toULongLong());
    const quint64 trojans = trojanEndItem_.toULongLong();
    vb::logAt(vb::LogLevel::Info, "checkup", "check-up ended: %llu bytes of junk, %llu trojans",
              cleanEndItem_.toULongLong(), trojans);
    animationView_->stopAnimation();
    junckAlertView_->setHidden(false);

    // One non-zero figure is enough for the found state; the other is then shown as zero, except
    // when the trojan scan ran without signatures and found nothing.
    if (trojans != 0 || cleanEndItem_.toULongLong() != 0) {
        // Exchanges the check-up button for the clean and back buttons. scanView_ is detached but
        // kept, and setStartState puts it back.
        if (cleanView_->superview() != contetnView_) {
            scanView_->removeFromSuperview();
            contetnView_->addSubview(cleanView_);
        }
        cleanerStatEnum_ = FoundState;
        animationView_->setState(QxCleanAnimationView::SomethingFound);
        viewCleanDetail_->setHidden(false);
        viewSecurityDetail_->setHidden(false);
        setScanImage("cleanScan");
        const QString count = QString::number(trojans);
        // Without signatures, no threats found is no clean bill, and threats
        // found are those of the built-in checks alone: either way the result
        // says so and offers the update.
        const bool unchecked = trojans == 0 && trojanWithoutSignatures_;
        // That text carries no trojan count, so the link that would belong to the count is hidden
        // with it.
        viewSecurityDetail_->setHidden(unchecked);
        StyledText result;
        result.string =
            unchecked ? formatArguments(local("Home-1-2-6-no-signatures"), {totalSizeStr_})
                      : formatArguments(local(trojanWithoutSignatures_ ? "Home-1-2-6-built-in-only" : "Home-1-2-6"),
                                        {totalSizeStr_, count});
        result.base = vb::ui::TextAttributes(vb::ui::look::font(detailFontSize_), kBodyGrey);
        vb::ui::TextAttributes highlight(vb::ui::look::font(detailFontSize_ + 1), kResultHighlight);
        highlight.underline = true;
        // The size is searched from the front and the count from the back as a whole number. In a
        // text such as "2.5 GB of junk, 2 threats" a plain search for "2" would hit the size;
        // lastNumberAt finds the one before "threats".
        const qsizetype sizeAt = result.string.indexOf(totalSizeStr_);
        const qsizetype countAt = unchecked ? -1 : lastNumberAt(result.string, count);
        result.highlight(sizeAt, totalSizeStr_.size(), highlight);
        // A count position of -1 is dropped by highlight(), so the text without signatures needs
        // no branch here.
        result.highlight(countAt, count.size(), highlight);
        clickDetailView_->setHidden(clickDetail());
        progressTextField_->setAttributedStringValue(result.attributed());
        setHeader("Home-1-1-3");
        // The links go under the figures they open, wherever the text put them.
        const qreal x = progressTextField_->frame().x();
        const qreal y = viewCleanDetail_->frame().y();
        if (sizeAt >= 0) {
            // The middle of the figure: the width before it plus half its own width. With x at
            // 120, 100 in front of the figure and 160 up to its end, the middle is 120 + 100 + 30
            // = 250, and a link 60 wide starts at 220.
            const qreal centre = x + result.widthOf(sizeAt) +
                                 (result.widthOf(sizeAt + totalSizeStr_.size()) - result.widthOf(sizeAt)) / 2;
            viewCleanDetail_->setFrameOrigin(QPointF(centre - viewCleanDetail_->frame().width() / 2, y));
        }
        if (countAt >= 0) {
            const qreal centre =
                x + result.widthOf(countAt) + (result.widthOf(countAt + count.size()) - result.widthOf(countAt)) / 2;
            // Keeps the second link at least 4 to the right of the first. If the first ends at 280
            // and centring would give 270, the second goes to 284; without this limit short
            // figures would make the links overlap.
            const qreal clear = viewCleanDetail_->frame().right() + 4;
            viewSecurityDetail_->setFrameOrigin(
                QPointF(std::max(centre - viewSecurityDetail_->frame().width() / 2, clear), y));
        }
        if (trojanWithoutSignatures_) {
            // The update link follows the last visible link, which is the clean one when the
            // security link is hidden.
            const vb::cells::Button* before = unchecked ? viewCleanDetail_ : viewSecurityDetail_;
            updateSignaturesButton_->setFrameOrigin(QPointF(before->frame().right() + 12, y));
            updateSignaturesButton_->setHidden(false);
        }
        // The hint points at the links from their right.
        const vb::cells::Button* last = trojanWithoutSignatures_ ? updateSignaturesButton_ : viewSecurityDetail_;
        // Centres the taller hint on the links' height: with a link of 20 and a hint of 40 it sits
        // 10 from y, so the middles line up.
        clickDetailView_->setFrameOrigin(
            QPointF(last->frame().right() + 8,
                    y + (viewCleanDetail_->frame().height() - clickDetailView_->frame().height()) / 2));
        // The header dialog gets the same words in one plain style, without the highlighted
        // figures.
        vb::ui::AttributedString message(result.string, {vb::ui::look::font(11), Qt::black});
        dialogHeaderView_ = header_->showDialog(message, 5);
    } else {
        cleanerStatEnum_ = NothingFoundState;
        animationView_->setState(QxCleanAnimationView::NothingFound);
        const QString nothing = local(trojanWithoutSignatures_ ? "Home-1-2-3-no-signatures" : "Home-1-2-3");
        progressTextField_->setStringValue(nothing);
        if (trojanWithoutSignatures_) {
            // Takes the place of the detail links, which setScanningState has hidden and which
            // have nothing to open here.
            updateSignaturesButton_->setFrameOrigin(viewCleanDetail_->frame().topLeft());
            updateSignaturesButton_->setHidden(false);
        }
        // The button now leads back: in this state startScanAction returns to the start page
        // instead of scanning.
        setScanImage("returnScan");
        setHeader("Home-1-1-6");
        dialogHeaderView_ = header_->showDialog(nothing, 5);
    }
}

void QxHomeViewController::allCleanEnd() {
    vb::logAt(vb::LogLevel::Info, "checkup", "check-up clean ended");
    // Fills the bar before setStartState dismisses it; called afterwards it would open a new
    // progress display.
    setScanHeaderProgress(1.0f);
    animationView_->stopAnimation();
    setStartState();

    // These are the figures that progressEnd kept from the scan, since the end of a clean brings
    // none of its own.
    const quint64 junk = cleanEndItem_.toULongLong();
    const quint64 trojans = trojanEndItem_.toULongLong();
    const QString count = QString::number(trojans);
    const QString part1 = junk != 0 ? formatArguments(local("Home-1-2-4"), {totalSizeStr_}) : QString();
    // The trojan part has two wordings: one that continues the junk part and one that stands
    // alone. With 0 bytes and 3 trojans part1 is empty and the result is just the second wording.
    const QString part2 =
        trojans != 0 ? formatArguments(local(junk != 0 ? "Home-1-2-5" : "Home-50-18"), {count}) : QString();
    StyledText result;
    result.string = part1 + part2;
    result.base = vb::ui::TextAttributes(vb::ui::look::font(detailFontSize_), kBodyGrey);
    const vb::ui::TextAttributes highlight(vb::ui::look::font(detailFontSize_ + 1), kResultHighlight);
    if (!part1.isEmpty() && !totalSizeStr_.isEmpty())
        result.highlight(result.string.indexOf(totalSizeStr_), totalSizeStr_.size(), highlight);
    // The count is searched in part2 alone and then shifted by part1's length, so digits in the
    // size can't match. With 20 characters in part1 and the count at 3 in part2, the highlight
    // starts at 23.
    if (!part2.isEmpty()) result.highlight(part1.size() + lastNumberAt(part2, count), count.size(), highlight);
    // Replaces the line that setStartState has just written, so this order has to stay.
    progressTextField_->setAttributedStringValue(result.attributed());
    dialogHeaderView_ = header_->showDialog(result.string, 5);
    refreshHeaderText();
    center_.postNotificationName(text(qxcheckup::ReloadIntrodutNotify));
}

// Takes the same way as the back button, so a reset asked for by the coordinator also drops a
// shown result.
void QxHomeViewController::resetHomeViewDisplay() { setStartState(); }

// --- actions --------------------------------------------------------------------------------------

void QxHomeViewController::startScanAction(QObject* sender) {
    (void)sender;
    // One button serves several actions, chosen by the state below. First the categories must be
    // settled: a missing key opens the sheet with the first-use help, a stored 0 opens it without,
    // and neither starts a scan.
    const QVariant stored = defaults_.objectForKey(QxKey::QuickScanFlags);
    if (!stored.isValid()) {
        // Remembers that the sheet was opened by a press of the check-up button; closeQuickSet
        // then repeats the press, so the user needs no second click.
        scanButtonClick_ = true;
        showQuickSetAction(nullptr);
        quickSetHelpText_->setHidden(false);
        vb::ui::animateAlpha(quickScanHelpView_, 1.0, 0.6);
        return;
    }
    if (stored.toLongLong() == 0) {
        scanButtonClick_ = true;
        showQuickSetAction(nullptr);
        return;
    }
    // Every press that gets past the categories earns the account its experience.
    if (reportUserAction_) reportUserAction_();
    headerText_->setHidden(false);
    progressTextField_->setHidden(false);
    // Lets progress() show the scanned items again after an earlier clean had fixed the text.
    userClean_ = false;
    switch (cleanerStatEnum_) {
    case StartState:
        vb::logAt(vb::LogLevel::Info, "checkup", "check-up started (categories 0x%llx)",
                  static_cast<unsigned long long>(stored.toLongLong()));
        // The page is fully in the scanning state before the coordinator starts, because with no
        // page chosen startScanNotify reports the end at once, from within the call. Set
        // afterwards, the scanning state would cover that result.
        setScanningState();
        setScanHeaderProgress(0);
        homeScanNotify_->startScanNotify();
        break;
    case ScanningState:
        vb::logAt(vb::LogLevel::Info, "checkup", "check-up stopped");
        homeScanNotify_->stopScanNotify();
        dismissHeaderProgress();
        setStartState();
        break;
    // The result has been seen; the next press will start a new scan.
    case NothingFoundState: setStartState(); break;
    // With results found, cleanView_ has taken the place of this button, so there is nothing to
    // do.
    default: break;
    }
}

void QxHomeViewController::showRemoveWnd(QObject* sender) {
    (void)sender;
    // Only a stored 1 selects the first place; 2, or a key that was never set, selects the second.
    const bool first = defaults_.integerForKey(QxKey::SettingCleanupLocationFlag) == 1;
    location1_->setState(first ? 1 : 0);
    location2_->setState(first ? 0 : 1);
    removeOpen_ = true;
    beginSheet(removeFilesSureWnd_);
}

void QxHomeViewController::backToStarScan(QObject* sender) {
    (void)sender;
    setStartState();
}

void QxHomeViewController::sureRemove(QObject* sender) {
    (void)sender;
    // The sheet closes before the clean begins, so the page's progress is not covered by it.
    endSheet(removeFilesSureWnd_);
    removeOpen_ = false;
    // Stored before startCleanNotify, so that code which reads the setting during the clean finds
    // the new choice. The values 1 and 2 match the tags of the radio cells.
    defaults_.setInteger(location1_->state() != 0 ? 1 : 2, QxKey::SettingCleanupLocationFlag);
    defaults_.synchronize();
    setCleaningState();
    // Set before the clean starts, since progress() checks it as soon as the first report arrives.
    userClean_ = true;
    animationView_->startCleanAnimation();
    vb::logAt(vb::LogLevel::Info, "checkup", "check-up clean started");
    homeScanNotify_->startCleanNotify();
}

void QxHomeViewController::cancelRemove(QObject* sender) {
    (void)sender;
    endSheet(removeFilesSureWnd_);
    // Nothing is stored and the state stays found, so the results remain and the clean can still
    // be started.
    removeOpen_ = false;
}

void QxHomeViewController::viewDetailAction(vb::cells::Button* sender) {
    clickDetailView_->setHidden(true);
    // Using a detail link once turns the hint off for later results as well; progressAllEnd reads
    // the flag through clickDetail().
    defaults_.setBool(true, QxKey::ClickDetail);
    if (!sender || !host()) return;
    if (sender->tag() == 0)
        host()->changeToCleaner();
    else if (sender->tag() == 1)
        host()->changeToSecurity();
}

void QxHomeViewController::swithChange(vb::cells::Button* sender) {
    // The button has already changed, so this is the state the user wants and each branch carries
    // it out.
    const bool on = sender->state() != 0;
    if (sender == downloadButton_) {
        // The security page's switch reads the negation of what it is given.
        if (host()) host()->setFileMonStat(!on);
    } else if (sender == monitorButton_) {
        // Written before the posts, because this page's own observer reads the switch back from
        // the defaults.
        defaults_.setBool(on, QxKey::WhetherToWarningHightSensorFlag);
        center_.postNotificationName(QStringLiteral("WhetherToWarningHightSensorNotification"), nullptr,
                                     {{QString::fromLatin1(QxNotificationObjectKey), on}});
        center_.postNotificationName(QStringLiteral("WhetherToWarningStatChangeNotification"));
    } else if (sender == weatherButton_) {
        defaults_.setBool(on, QxKey::IsOpenWhetherFlag);
        defaults_.synchronize();
    } else if (sender == fireWallButton_) {
        // When the change fails the switch goes back to its former position, so it doesn't show a
        // state that was not reached.
        if (!QxSecurity::startFileMonKext(on, defaults_, center_, fireWallServer_)) sender->setState(on ? 0 : 1);
    }
}

void QxHomeViewController::openAllSecurity(QObject* sender) {
    (void)sender;
    // Passes false to switch the protection on, by the same negation as in swithChange. If the
    // switch is already on, nothing is sent.
    if (downloadButton_->state() == 0 && host()) host()->setFileMonStat(false);
}

// --- the quick-set sheet ------------------------------------------------------------------------------

QList<vb::cells::Button*> QxHomeViewController::categoryButtons() const {
    // Same order as kCategories, since setCategory and changeQuickSet use a button's index here as
    // the index there.
    return {scanLogsCacheButton_, scanLanguageButton_, scanBiniaryButton_,
            scanWebCacheButton_,  scanleftOverButton_, scanTrojanButton_};
}

vb::cells::Button* QxHomeViewController::locationCell(int tag) const {
    // Tags other than 1 and 2 give null, so callers have to check the result.
    return tag == 1 ? location1_.data() : tag == 2 ? location2_.data() : nullptr;
}

void QxHomeViewController::setCategory(vb::cells::Button* button, bool included) {
    // A button that is not a category gives -1 and is left alone; otherwise the index would read
    // before the table.
    const int index = int(categoryButtons().indexOf(button));
    if (index < 0) return;
    // The tag holds the choice, 0 for included and -1 for left out, and changeQuickSet reads it
    // back. The "_alt" picture shows the latter.
    button->setTag(included ? 0 : -1);
    const QString name = text(kCategories[index].image);
    button->setImage(image(included ? name : name + QStringLiteral("_alt")));
}

// Sets the six buttons from a set of bits: 0x42 includes the first (0x02) and the last (0x40) and
// leaves the four between them out. Changes just the display, neither curQuickSetFlags_ nor the
// stored value.
void QxHomeViewController::setCategoryButtons(qint64 flags) {
    const QList<vb::cells::Button*> buttons = categoryButtons();
    for (int i = 0; i < buttons.size(); ++i) setCategory(buttons[i], (flags & kCategories[i].bit) != 0);
}

void QxHomeViewController::showQuickSetAction(QObject* sender) {
    (void)sender;
    // Qt shows tool tips after its own delay; there is no system-wide one to shorten.
    if (quickSetOpen_) return;
    const QVariant stored = defaults_.objectForKey(QxKey::QuickScanFlags);
    // A working copy that the clicks change; the stored choice stays as it is until
    // sureQuickSetWnd writes the copy.
    curQuickSetFlags_ = stored.isValid() ? stored.toLongLong() : kDefaultQuickScanFlags;
    quickSetOpen_ = true;
    beginSheet(quickSetWindow_);
}

void QxHomeViewController::changeQuickSet(vb::cells::Button* sender) {
    const int index = int(categoryButtons().indexOf(sender));
    if (index < 0) return;
    // Read before the change: an included category is taken out, another one put in. With 0x42, a
    // click on the first button clears 0x02 and leaves 0x40; a second click gives 0x42 again.
    const bool included = sender->tag() == 0;
    setCategory(sender, !included);
    if (included)
        curQuickSetFlags_ &= ~kCategories[index].bit;
    else
        curQuickSetFlags_ |= kCategories[index].bit;
}

void QxHomeViewController::sureQuickSetWnd(QObject* sender) {
    (void)sender;
    // Written before closeQuickSet, which may start the check-up at once and then reads this
    // value.
    defaults_.setInteger(curQuickSetFlags_, QxKey::QuickScanFlags);
    closeQuickSet();
}

void QxHomeViewController::cancelQuickSetWnd(QObject* sender) {
    (void)sender;
    // The clicks have already changed the pictures, so cancelling has to set them back to the
    // stored choice; the working copy is simply read anew when the sheet next opens.
    const QVariant stored = defaults_.objectForKey(QxKey::QuickScanFlags);
    if (!stored.isValid())
        setCategoryButtons(kDefaultQuickScanFlags);
    else if (stored.toLongLong() != curQuickSetFlags_ && stored.toLongLong() != 0)
        setCategoryButtons(stored.toLongLong());
    closeQuickSet();
}

void QxHomeViewController::closeQuickSet() {
    // Covers a cancel on first use: the default choice is stored, so the repeated press below
    // finds a key and the check-up can go ahead.
    if (!defaults_.objectForKey(QxKey::QuickScanFlags).isValid())
        defaults_.setInteger(kDefaultQuickScanFlags, QxKey::QuickScanFlags);
    quickScanHelpView_->setAlphaValue(0);
    quickSetHelpText_->setHidden(true);
    // The sheet goes on the next turn of the main queue; until then it is
    // still open, so pressing the check-up button again below cannot reopen it.
    QPointer<QxHomeViewController> self(this);
    vb::dispatch::asyncMain([self] {
        if (!self) return;
        self->endSheet(self->quickSetWindow_);
        self->quickSetOpen_ = false;
    });
    if (scanButtonClick_) {
        startScanAction(nullptr);
        // Cleared after the press and not before, because startScanAction sets it again when the
        // stored choice is 0. Left set, it would make the next ordinary close of the sheet start a
        // check-up.
        scanButtonClick_ = false;
    }
}

// --- sheets -------------------------------------------------------------------------------------------

void QxHomeViewController::beginSheet(vb::ui::Window* sheet) {
    if (!sheet) return;
    // The window is found through the view, so before loadView, or with the page in no such
    // window, there is nothing to attach the sheet to.
    auto* window = isViewLoaded() ? qobject_cast<vb::ui::Window*>(view()->window()) : nullptr;
    // Attaches the sheet only to a visible window that has none yet; otherwise the call does
    // nothing.
    if (window && window->isVisible() && !window->attachedSheet()) window->beginSheet(sheet);
}

void QxHomeViewController::endSheet(vb::ui::Window* sheet) {
    if (!sheet) return;
    // A sheet that was never attached has no parent and is just taken off the screen, so this may
    // be called whether or not beginSheet showed it.
    if (vb::ui::Window* parent = sheet->sheetParent())
        parent->endSheet(sheet);
    else
        sheet->orderOut();
}
