/*
 * Runs four option tabs: the Dock, the Finder, screen capture and Safari. Each keeps a dictionary
 * of its preferences, loaded through the manager, and sets its controls from it. A user's edit is
 * held as pending and postAlert asks for confirmation. alertWindowDidClose then either redraws the
 * controls from the untouched dictionary or updates it and hands the manager setting strings made
 * of a key, a type flag and a value. A reset restores the defaults through the manager and loads
 * again, without that question.
 */
#include "VelbrinTarvonZd/QxOptimizer/Option/QxOptionSites.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include "QxOptimizer/QxPrefence/QxPrefenceManager.h"
#include "platform/bundles/resources.h"
#include "platform/files/canonical_path.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/ui/open_panel.h"
#include "platform/ui/view.h"
#include "platform/values/typed_read.h"

namespace {

QString local(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

QLabel* label(const char* key, const QRect& frame, QWidget* parent) {
    auto* text = new QLabel(local(key), parent);
    text->setFont(vb::ui::look::font(vb::ui::look::Label));
    text->setGeometry(frame);
    return text;
}

QCheckBox* checkBox(const char* key, const QRect& frame, QWidget* parent) {
    auto* box = new QCheckBox(local(key), parent);
    box->setFont(vb::ui::look::font(vb::ui::look::Label));
    box->setGeometry(frame);
    return box;
}

// A pop-up whose items carry their tags.
QComboBox* makePopUp(const QList<std::pair<const char*, qint64>>& items, const QRect& frame, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setFont(vb::ui::look::font(vb::ui::look::Label));
    for (const auto& [key, tag] : items) box->addItem(local(key), QVariant(tag));
    box->setGeometry(frame);
    return box;
}

// An unknown tag falls back to the first item, as findData returns -1 and the index is raised to
// 0. Signals are held while the index changes.
void selectTag(QComboBox* box, qint64 tag) {
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(std::max(0, box->findData(QVariant(tag))));
}

// Reads the item's tag, not its index: in the Dock's alignment pop-up the tags start at -1, so
// index 0 carries tag -1.
qint64 selectedTag(const QComboBox* box) { return box->currentData().toLongLong(); }

void setChecked(QCheckBox* box, bool on) {
    const QSignalBlocker quiet(box);
    box->setChecked(on);
}

// The leading number of a text, as the Mac reads it ("2.5x" is 2.5, "abc" 0).
double numberOfText(const QString& text) {
    // Takes blanks, a sign, digits and an exponent if it is complete: "-.5e1z" gives -5, while
    // "1e" gives 1 because the exponent lacks digits.
    static const QRegularExpression lead(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch m = lead.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

// Goes by the stored type, so the string "1" is not a number here, and neither is a missing value.
// Callers treat strings separately.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}

QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

}  // namespace

// --- the base -------------------------------------------------------------------------------

QxBaseSite::QxBaseSite(QxPrefenceManager* manager, QObject* parent)
    : QObject(parent), prefenceManager_(manager ? manager : QxPrefenceManager::shareManger()) {}

// Derived sites call this first, because their file panels take their window from view_.
void QxBaseSite::buildControls(vb::ui::View* view) { view_ = view; }

void QxBaseSite::resetSite(QObject*) {}

// Does nothing by default, so a site that writes its edits at once need not override it.
void QxBaseSite::alertWindowDidClose(bool) {}

// Numbers are yes when not zero. Of strings, "Yes", "true", "007" and "-01" are yes, while "NO",
// "0" and "0.5" are no, since a digit from 1 to 9 must follow the zeros directly. A missing value
// or another type is no.
bool QxBaseSite::boolAnswer(const QVariant& value) {
    if (isNumber(value)) return value.toDouble() != 0.0;
    if (vb::read::isString(value)) {
        // Leading blanks, then a sign and zeros are skipped; Y, T or a digit
        // 1-9 is yes.
        static const QRegularExpression yes(QStringLiteral("^\\s*([yYtT]|[+-]?0*[1-9])"));
        return yes.match(value.toString()).hasMatch();
    }
    return false;
}

// Names the site as sender, so that an observer can tell which one asks. The edit stays pending
// until alertWindowDidClose brings the answer.
void QxBaseSite::postAlert() {
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kShowAlertWindowNotification),
                                                                 static_cast<const QxBaseSite*>(this));
}

// Without a message sink the text is dropped silently.
void QxBaseSite::showMessage(const QString& text) const {
    if (showMessage_) showMessage_(text);
}

// --- the Dock ---------------------------------------------------------------------------------

QxDockSite::QxDockSite(QxPrefenceManager* manager, QObject* parent)
    : QxBaseSite(manager, parent),
      parametersArray_{
          QStringLiteral("minimize-128"),   QStringLiteral("launchanim"),         QStringLiteral("no-bouncing"),
          QStringLiteral("static-only"),    QStringLiteral("showhidden"),         QStringLiteral("autohide"),
          QStringLiteral("size-immutable"), QStringLiteral("contents-immutable"), QStringLiteral("single-app")} {}

// The boxes are appended in the order of parametersArray_, and later code pairs the two by index.
// Moving a title means moving its key as well.
void QxDockSite::buildControls(vb::ui::View* view) {
    QxBaseSite::buildControls(view);
    const char* keys[] = {"Optimizer-8-10", "Optimizer-8-11", "Optimizer-8-12", "Optimizer-8-13", "Optimizer-8-14",
                          "Optimizer-8-15", "Optimizer-8-16", "Optimizer-8-17", "Optimizer-8-18"};
    for (int i = 0; i < 9; ++i) {
        QCheckBox* box = checkBox(keys[i], QRect(24, 20 + i * 26, 330, 22), view);
        connect(box, &QCheckBox::clicked, this, [this, box] { changeDockSiteAction(box); });
        buttonArray_ << box;
    }
    struct Spec {
        const char* title;
        QList<std::pair<const char*, qint64>> items;
    };
    // The rows follow the order of Pop, because a pop-up's place in popUps_ is cast to Pop and
    // also indexes the key tables. The tags are the ones tagForStored returns and popUpSetting
    // accepts.
    const Spec specs[] = {
        {"Optimizer-8-19", {{"Optimizer-8-20", 0}, {"Optimizer-8-21", 1}}},
        {"Optimizer-8-22", {{"Optimizer-8-23", 0}, {"Optimizer-8-24", 1}, {"Optimizer-8-25", 2}}},
        {"Optimizer-8-26", {{"Optimizer-8-27", 0}, {"Optimizer-8-28", 1}, {"Optimizer-8-29", 2}}},
        {"Optimizer-8-30", {{"Optimizer-8-31", -1}, {"Optimizer-8-32", 0}, {"Optimizer-8-33", 1}}},
    };
    for (int i = 0; i < 4; ++i) {
        label(specs[i].title, QRect(380, 22 + i * 40, 120, 22), view);
        QComboBox* box = makePopUp(specs[i].items, QRect(500, 20 + i * 40, 120, 26), view);
        // activated comes from the user's choice and also fires when the same item is chosen
        // again, which is why popUpButtonAction compares tags.
        connect(box, &QComboBox::activated, this, [this, box] { popUpButtonAction(box); });
        popUps_ << box;
    }
}

// Turns a stored value into a pop-up tag; an absent key gives 0, the default. A present but
// unknown text falls to the last choice, so a "mineffect" of "suck" or of an unlisted word gives
// 2, and a "pinning" other than "start" or "middle" gives 1.
qint64 QxDockSite::tagForStored(Pop which, const QVariantMap& plist) {
    static const char* keys[] = {"no-glass", "mineffect", "orientation", "pinning"};
    const QString key = QString::fromLatin1(keys[which]);
    const QVariant value = plist.value(key);
    const bool present = plist.contains(key);
    const QString text = vb::read::string(value);
    switch (which) {
    case Appear:
        if (!present) return 0;
        // The key may be held as a number or as text: 1.0 and "1.0" both give tag 1, and "abc"
        // reads as 0 and gives tag 0.
        if (isNumber(value)) return value.toDouble() != 0.0 ? 1 : 0;
        if (vb::read::isString(value)) return numberOfText(text) != 0.0 ? 1 : 0;
        return 1;  // no number to read: not zero
    case MiniKinds:
        if (!present || text == QLatin1String("genie")) return 0;
        return text == QLatin1String("scale") ? 1 : 2;
    case Position:
        if (!present || text == QLatin1String("bottom")) return 0;
        return text == QLatin1String("left") ? 1 : 2;
    case DockAlign:
        if (!present || text == QLatin1String("middle")) return 0;
        return text == QLatin1String("start") ? -1 : 1;
    }
    return 0;
}

// The reverse of tagForStored: Appear with tag 1 gives "no-glass -float 1.000000", MiniKinds with
// 2 gives "mineffect -string suck", and DockAlign with -1 gives "pinning -string start". An
// unlisted tag gives the default choice.
QString QxDockSite::popUpSetting(Pop which, qint64 tag) {
    switch (which) {
    case Appear: return QString::asprintf("no-glass -float %f", tag == 1 ? 1.0 : 0.0);
    case MiniKinds: return QStringLiteral("mineffect -string %1").arg(tag == 2 ? "suck" : tag == 1 ? "scale" : "genie");
    case Position:
        return QStringLiteral("orientation -string %1").arg(tag == 2 ? "right" : tag == 1 ? "left" : "bottom");
    case DockAlign: return QStringLiteral("pinning -string %1").arg(tag == 1 ? "end" : tag == -1 ? "start" : "middle");
    }
    return {};
}

// Builds strings such as "autohide -bool yes". The Finder site uses it too.
QString QxDockSite::boolSetting(const QString& key, bool value) {
    return QStringLiteral("%1 -bool %2").arg(key, yesNo(value));
}

void QxDockSite::loadCurrentSite() {
    dockPlist_ = prefenceManager_->loadSiteWithOptionType(QxOptionDock);
    setDefaultSiteValue();
}

// Redraws every control from dockPlist_, both after a load and after a refused change. Boxes 0 and
// 2 show the opposite of the stored value, so "no-bouncing" set to yes leaves its box unticked;
// alertWindowDidClose turns the value round again.
void QxDockSite::setDefaultSiteValue() {
    for (int i = 0; i < buttonArray_.size(); ++i) {
        const QString& key = parametersArray_.at(i);
        const bool value = boolAnswer(dockPlist_.value(key));
        bool on = value;
        if (i == 0 || i == 2) on = !dockPlist_.contains(key) || !value;  // ticked when NO or absent
        if (i == 1) on = !dockPlist_.contains(key) || value;             // ticked when YES or absent
        setChecked(buttonArray_[i], on);
    }
    for (int p = 0; p < popUps_.size(); ++p) {
        // Remembers the tag on show, so that choosing the same item again raises no question.
        tags_[p] = tagForStored(Pop(p), dockPlist_);
        selectTag(popUps_[p], tags_[p]);
    }
}

// The new tag is recorded before the answer is known; a refusal puts the old one back through
// setDefaultSiteValue. Clearing curCheckButton_ keeps one control pending at a time.
void QxDockSite::popUpButtonAction(QComboBox* sender) {
    const int which = int(popUps_.indexOf(sender));
    if (which < 0) return;
    const qint64 tag = selectedTag(sender);
    if (tag == tags_[which]) return;
    tags_[which] = tag;
    curCheckButton_ = nullptr;
    curPopUpButton_ = sender;
    postAlert();
}

void QxDockSite::changeDockSiteAction(QCheckBox* sender) {
    if (!buttonArray_.contains(sender)) return;
    curPopUpButton_ = nullptr;
    curCheckButton_ = sender;
    postAlert();
}

// The pending pointers are copied and cleared first, so this answer can't be applied twice. With
// nothing pending, a confirmed answer changes nothing.
void QxDockSite::alertWindowDidClose(bool confirmed) {
    QPointer<QComboBox> pop = curPopUpButton_;
    QPointer<QCheckBox> check = curCheckButton_;
    curPopUpButton_ = nullptr;
    curCheckButton_ = nullptr;
    if (!confirmed) {
        // dockPlist_ has not been touched yet, so redrawing from it undoes the visible change.
        setDefaultSiteValue();
        return;
    }
    if (pop) {
        const Pop which = Pop(popUps_.indexOf(pop.data()));
        const qint64 tag = selectedTag(pop);
        static const char* keys[] = {"no-glass", "mineffect", "orientation", "pinning"};
        const QString setting = popUpSetting(which, tag);
        // Keeps the dictionary in step with what is sent. For text settings the value is the part
        // after the second space: "mineffect -string scale" stores "scale". Appear stores a bool,
        // which tagForStored reads as a number.
        const QVariant value = which == Appear ? QVariant(tag == 1) : QVariant(setting.section(u' ', 2));
        dockPlist_.insert(QString::fromLatin1(keys[which]), value);
        prefenceManager_->modifyProcessWithOptionType(QxOptionDock, setting);
    } else if (check) {
        const int c = int(buttonArray_.indexOf(check.data()));
        if (c < 0) return;
        bool value = check->isChecked();
        // Ticking "minimize-128" therefore stores false and sends "minimize-128 -bool no".
        if (c == 0 || c == 2) value = !value;
        dockPlist_.insert(parametersArray_.at(c), value);
        prefenceManager_->modifyProcessWithOptionType(QxOptionDock, boolSetting(parametersArray_.at(c), value));
    }
}

// The defaults must be restored before the load, or the page would show the old values.
void QxDockSite::resetSite(QObject*) {
    prefenceManager_->restoreOptionDefaults(QxOptionDock);
    loadCurrentSite();
}

// --- the Finder -------------------------------------------------------------------------------

QxFinderSite::QxFinderSite(QxPrefenceManager* manager, QObject* parent)
    : QxBaseSite(manager, parent),
      parametersArray_{QStringLiteral("AppleShowAllFiles"), QStringLiteral("_FXShowPosixPathInTitle"),
                       QStringLiteral("ProhibitEmptyTrash"), QStringLiteral("QuitMenuItem")} {}

// The boxes pair with parametersArray_ by index, and the radio ids 0 to 2 are used directly as the
// path bar columns that columnForStored returns.
void QxFinderSite::buildControls(vb::ui::View* view) {
    QxBaseSite::buildControls(view);
    const char* keys[] = {"Optimizer-8-34", "Optimizer-8-35", "Optimizer-8-36", "Optimizer-8-37"};
    for (int i = 0; i < 4; ++i) {
        QCheckBox* box = checkBox(keys[i], QRect(24, 20 + i * 28, 360, 22), view);
        connect(box, &QCheckBox::clicked, this, [this, box] { changeFinderSiteAction(box); });
        buttonArray_ << box;
    }
    label("Optimizer-8-38", QRect(24, 144, 120, 22), view);
    pathMatrix_ = new QButtonGroup(this);
    const char* columns[] = {"Optimizer-8-39", "Optimizer-8-40", "Optimizer-8-41"};
    for (int c = 0; c < 3; ++c) {
        auto* radio = new QRadioButton(local(columns[c]), view);
        radio->setFont(vb::ui::look::font(vb::ui::look::Label));
        radio->setGeometry(QRect(24 + c * 170, 170, 166, 22));
        pathMatrix_->addButton(radio, c);
        columns_ << radio;
    }
    // idClicked answers the user's clicks, so checking a radio from code does not ask for
    // confirmation.
    connect(pathMatrix_, &QButtonGroup::idClicked, this, [this](int column) { pathMatrixActon(column); });
}

// "ShowPathbar" decides first: when it is off or absent the column is PathBarHidden, even if
// "PathBarRootAtHome" is yes.
int QxFinderSite::columnForStored(const QVariantMap& plist) {
    if (!boolAnswer(plist.value(QStringLiteral("ShowPathbar")))) return PathBarHidden;
    return boolAnswer(plist.value(QStringLiteral("PathBarRootAtHome"))) ? PathBarAtHome : PathBarFromDisk;
}

// Gives -1 before the controls are built or when no radio is checked.
int QxFinderSite::selectedColumn() const { return pathMatrix_ ? pathMatrix_->checkedId() : -1; }

void QxFinderSite::loadCurrentSite() {
    finderPlist_ = prefenceManager_->loadSiteWithOptionType(QxOptionFinder);
    setDefaultSiteValue();
}

// Sets the boxes and the path bar column from finderPlist_. pathMatrixTag_ is stored along with
// the radio, so a later click on the same column is ignored.
void QxFinderSite::setDefaultSiteValue() {
    for (int i = 0; i < buttonArray_.size(); ++i) {
        const QString& key = parametersArray_.at(i);
        const bool value = boolAnswer(finderPlist_.value(key));
        setChecked(buttonArray_[i], i == 2 ? !value : value);  // "ProhibitEmptyTrash" inverted
    }
    pathMatrixTag_ = columnForStored(finderPlist_);
    if (QRadioButton* radio = columns_.value(int(pathMatrixTag_))) {
        const QSignalBlocker quiet(pathMatrix_);
        radio->setChecked(true);
    }
}

void QxFinderSite::changeFinderSiteAction(QCheckBox* sender) {
    if (!buttonArray_.contains(sender)) return;
    curCheckButton_ = sender;
    postAlert();
}

// A null curCheckButton_ tells alertWindowDidClose that the path bar, not a box, awaits the
// answer. The tag is already the new one, and a refusal resets it from the dictionary.
void QxFinderSite::pathMatrixActon(int column) {
    if (column == pathMatrixTag_) return;
    pathMatrixTag_ = column;
    curCheckButton_ = nullptr;
    postAlert();
}

// A refused change redraws from finderPlist_. A confirmed one writes either the pending box or the
// path bar, and passes its settings to the manager in one call.
void QxFinderSite::alertWindowDidClose(bool confirmed) {
    QPointer<QCheckBox> check = curCheckButton_;
    curCheckButton_ = nullptr;
    if (!confirmed) {
        setDefaultSiteValue();
        return;
    }
    QStringList settings;
    if (check) {
        const int c = int(buttonArray_.indexOf(check.data()));
        if (c < 0) return;
        // The trash box is inverted as in setDefaultSiteValue: ticking it sends
        // "ProhibitEmptyTrash -bool no".
        const bool value = c == 2 ? !check->isChecked() : check->isChecked();
        finderPlist_.insert(parametersArray_.at(c), value);
        settings << QxDockSite::boolSetting(parametersArray_.at(c), value);
    } else {
        const int column = selectedColumn();
        const bool shown = column != PathBarHidden;
        finderPlist_.insert(QStringLiteral("ShowPathbar"), shown);
        settings << QxDockSite::boolSetting(QStringLiteral("ShowPathbar"), shown);
        // Hiding the bar leaves the stored root alone. Choosing the home column sends two
        // settings, "ShowPathbar -bool yes" and "PathBarRootAtHome -bool yes".
        if (shown) {
            const bool atHome = column == PathBarAtHome;
            finderPlist_.insert(QStringLiteral("PathBarRootAtHome"), atHome);
            settings << QxDockSite::boolSetting(QStringLiteral("PathBarRootAtHome"), atHome);
        }
    }
    prefenceManager_->modifyProcessWithOptionType(QxOptionFinder, settings);
}

void QxFinderSite::resetSite(QObject*) {
    prefenceManager_->restoreOptionDefaults(QxOptionFinder);
    loadCurrentSite();
}

// --- screen capture ---------------------------------------------------------------------------

QxGeneralSite::QxGeneralSite(QxPrefenceManager* manager, QObject* parent) : QxBaseSite(manager, parent) {}

// The list of types is filled before the pop-up, because each tag is an index into it.
// setDefaultSiteValue and alertWindowDidClose turn tags and types into each other through the same
// list.
void QxGeneralSite::buildControls(vb::ui::View* view) {
    QxBaseSite::buildControls(view);
    imageTypeArray_ = {QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("jpg"),
                       QStringLiteral("jp2"), QStringLiteral("pdf"), QStringLiteral("exr"),
                       QStringLiteral("png"), QStringLiteral("tga"), QStringLiteral("tiff")};
    label("Optimizer-8-42", QRect(24, 22, 180, 22), view);
    captureKindsButton_ = new QComboBox(view);
    captureKindsButton_->setFont(vb::ui::look::font(vb::ui::look::Label));
    for (int tag = 0; tag < imageTypeArray_.size(); ++tag)
        captureKindsButton_->addItem(imageTypeArray_.at(tag).toUpper(), QVariant(qint64(tag)));
    captureKindsButton_->setGeometry(QRect(210, 20, 110, 26));
    connect(captureKindsButton_, &QComboBox::activated, this, [this] { changeScreenCaputreKind(captureKindsButton_); });

    label("Optimizer-8-43", QRect(24, 60, 180, 22), view);
    screenSavePath_ = new QLineEdit(view);
    screenSavePath_->setGeometry(QRect(24, 86, 380, 24));
    folderButton_ = new QPushButton(local("Optimizer-8-44"), view);
    folderButton_->setGeometry(QRect(412, 85, 96, 26));
    connect(folderButton_, &QPushButton::clicked, this, [this] { selectedPath(); });
    applyButton_ = new QPushButton(local("Optimizer-8-45"), view);
    applyButton_->setGeometry(QRect(516, 85, 80, 26));
    connect(applyButton_, &QPushButton::clicked, this, [this] { applyScreenSet(); });
}

// A missing, empty or non-text location gives the Desktop folder of the Mac home. The stored path
// is returned as it is, without a check that it exists.
QString QxGeneralSite::storedLocation(const QVariantMap& plist) {
    const QVariant location = plist.value(QStringLiteral("location"));
    if (vb::read::isString(location) && !location.toString().isEmpty()) return location.toString();
    return vb::root::macHome() + QStringLiteral("/Desktop");
}

// Turns typed text into the Mac path of an existing folder, or an empty string when it is not one.
// "~/Pictures" becomes the home plus "/Pictures"; "Pictures" and "~name/x" are refused, as neither
// starts with a slash after this step.
QString QxGeneralSite::folderOfText(const QString& text) {
    QString path = text.trimmed();
    if (path == QLatin1String("~"))
        path = vb::root::macHome();
    else if (path.startsWith(QLatin1String("~/")))
        path = vb::root::macHome() + path.mid(1);
    if (!path.startsWith(u'/')) return {};
    const auto real = vb::root::canonicalPath(path);
    if (!real || !real->exists) return {};
    // Through every link, still under the root, and a folder.
    const QString inside = vb::ui::macPathInsideRoot(real->hostPath);
    if (inside.isEmpty() || !QFileInfo(vb::root::hostPath(inside)).isDir()) return {};
    // Returns the resolved path, so a folder typed by way of a link comes back under its real
    // name.
    return real->macPath;
}

void QxGeneralSite::loadCurrentSite() {
    screenCapturePlist_ = prefenceManager_->loadSiteWithOptionType(QxOptionScreenCapture);
    setDefaultSiteValue();
}

void QxGeneralSite::setDefaultSiteValue() {
    const QVariant type = screenCapturePlist_.value(QStringLiteral("type"));
    const qsizetype index = vb::read::isString(type) ? imageTypeArray_.indexOf(type.toString()) : -1;
    // An unknown or missing type falls back to index 6. This number has to follow "png" if the
    // list is reordered.
    caputureKindsTag_ = index < 0 ? 6 : index;  // "png"
    if (captureKindsButton_) selectTag(captureKindsButton_, caputureKindsTag_);
    if (screenSavePath_) screenSavePath_->setText(storedLocation(screenCapturePlist_));
}

// Choosing the format already on show does nothing. Otherwise the folder is settled before the
// question, since a confirmed answer writes format and folder together.
void QxGeneralSite::changeScreenCaputreKind(QComboBox* sender) {
    const qint64 tag = selectedTag(sender);
    if (tag == caputureKindsTag_) return;
    caputureKindsTag_ = tag;
    // The folder goes with the format: a typed one that is no folder of this
    // Mac gives way to the stored one.
    pendingLocation_ = folderOfText(screenSavePath_->text());
    if (pendingLocation_.isEmpty()) {
        pendingLocation_ = storedLocation(screenCapturePlist_);
        screenSavePath_->setText(pendingLocation_);
    }
    postAlert();
}

// A bad folder puts the stored one back in the field and shows a message. A folder equal to the
// stored one is only rewritten in its resolved form, with no question asked.
void QxGeneralSite::applyScreenSet() {
    const QString folder = folderOfText(screenSavePath_->text());
    if (folder.isEmpty()) {
        screenSavePath_->setText(storedLocation(screenCapturePlist_));
        showMessage(local("Optimizer-8-54"));
        return;
    }
    if (folder == storedLocation(screenCapturePlist_)) {
        screenSavePath_->setText(folder);
        return;
    }
    pendingLocation_ = folder;
    screenSavePath_->setText(folder);
    postAlert();
}

void QxGeneralSite::selectedPath() {
    if (!view_) return;
    if (!openPanel_) {
        openPanel_ = new QFileDialog(view_->window());
        openPanel_->setOption(QFileDialog::DontUseNativeDialog);
        openPanel_->setOption(QFileDialog::ShowDirsOnly);
        openPanel_->setFileMode(QFileDialog::Directory);
        openPanel_->setAcceptMode(QFileDialog::AcceptOpen);
        openPanel_->setWindowModality(Qt::WindowModal);
        // The panel closes after open() has returned, so its result is handled here. An empty
        // selection becomes an empty path and is ignored.
        connect(openPanel_, &QFileDialog::finished, this, [this](int result) {
            const QStringList files = openPanel_ ? openPanel_->selectedFiles() : QStringList();
            openPanelDidEnd(result == QDialog::Accepted, files.value(0));
        });
    }
    // Starts at the folder on show (the Mac home when that is none).
    QString start = folderOfText(screenSavePath_->text());
    if (start.isEmpty()) start = vb::root::macHome();
    // The text field holds Mac paths while the dialog browses the host's files, so the path is
    // converted here and back again in openPanelDidEnd.
    openPanel_->setDirectory(vb::root::hostPath(start));
    openPanel_->open();
}

// Fills the text field and writes nothing. The folder is stored later, when the user applies it or
// picks another format and confirms.
void QxGeneralSite::openPanelDidEnd(bool accepted, const QString& hostPath) {
    if (!accepted || hostPath.isEmpty()) return;
    const QString mac = vb::ui::macPathInsideRoot(hostPath);
    if (mac.isEmpty() || !QFileInfo(hostPath).isDir()) {
        showMessage(local("Optimizer-8-55"));
        return;
    }
    screenSavePath_->setText(mac);
}

// Writes format and folder together, so after a change of one the other goes out with the value it
// has. A refusal restores both controls from the dictionary.
void QxGeneralSite::alertWindowDidClose(bool confirmed) {
    if (!confirmed) {
        setDefaultSiteValue();
        return;
    }
    const QString type = imageTypeArray_.value(int(caputureKindsTag_), QStringLiteral("png"));
    // Taken before pendingLocation_ is cleared, so this folder can't leak into a later
    // confirmation. With none pending, the stored folder is sent again.
    QString location = pendingLocation_.isEmpty() ? storedLocation(screenCapturePlist_) : pendingLocation_;
    pendingLocation_.clear();
    screenCapturePlist_.insert(QStringLiteral("type"), type);
    screenCapturePlist_.insert(QStringLiteral("location"), location);
    screenSavePath_->setText(location);
    prefenceManager_->modifyProcessWithOptionType(
        QxOptionScreenCapture,
        QStringList{QStringLiteral("type -string %1").arg(type), QStringLiteral("location -string %1").arg(location)});
}

void QxGeneralSite::resetSite(QObject*) {
    prefenceManager_->restoreOptionDefaults(QxOptionScreenCapture);
    loadCurrentSite();
}

// --- Safari -----------------------------------------------------------------------------------

QxSafariSite::QxSafariSite(QxPrefenceManager* manager, QObject* parent) : QxBaseSite(manager, parent) {}

void QxSafariSite::buildControls(vb::ui::View* view) {
    QxBaseSite::buildControls(view);
    label("Optimizer-8-46", QRect(24, 150, 300, 22), view);
    label("Optimizer-8-47", QRect(24, 180, 220, 22), view);
    itemsCountTextField_ = new QLineEdit(view);
    itemsCountTextField_->setGeometry(QRect(250, 179, 70, 24));
    label("Optimizer-8-48", QRect(24, 212, 220, 22), view);
    daysCountTextField_ = new QLineEdit(view);
    daysCountTextField_->setGeometry(QRect(250, 211, 70, 24));
    applyButton_ = new QPushButton(local("Optimizer-8-45"), view);
    applyButton_->setGeometry(QRect(336, 210, 80, 26));
    connect(applyButton_, &QPushButton::clicked, this, [this] { applyHistory(); });
}

// Accepts one to four digits after trimming: " 15 " gives 15 and "0" gives 0. An empty text, "-3",
// "7.5" and "12345" give -1, which a real count can't be.
int QxSafariSite::countOfText(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^\\d{1,4}$"));
    const QString t = text.trimmed();
    return whole.match(t).hasMatch() ? t.toInt() : -1;
}

void QxSafariSite::loadCurrentSite() {
    safariPlist_ = prefenceManager_->loadSiteWithOptionType(QxOptionSafari);
    setDefaultSiteValue();
}

void QxSafariSite::setDefaultSiteValue() {
    // An absent key shows the given default, 15 items or 7 days. A number is shown whole, so a
    // stored 7.0 appears as "7", and other values appear as their text.
    const auto shown = [this](const char* key, const char* absent) {
        const QVariant value = safariPlist_.value(QString::fromLatin1(key));
        if (!value.isValid()) return QString::fromLatin1(absent);
        if (isNumber(value)) return QString::number(value.toLongLong());
        return value.toString();
    };
    if (itemsCountTextField_) itemsCountTextField_->setText(shown("RecentHistoryMenuItemsLimit", "15"));
    if (daysCountTextField_) daysCountTextField_->setText(shown("WebKitHistoryAgeInDaysLimit", "7"));
}

// Both counts must be good before either is held. With 20 items and "abc" days, both fields go
// back to the stored values and a message is shown.
void QxSafariSite::applyHistory() {
    const int items = countOfText(itemsCountTextField_->text());
    const int days = countOfText(daysCountTextField_->text());
    if (items < 0 || days < 0) {
        setDefaultSiteValue();
        showMessage(local("Optimizer-8-59"));
        return;
    }
    // Held apart from safariPlist_ until confirmed, so a refusal can redraw the fields from the
    // old values.
    pendingItems_ = items;
    pendingDays_ = days;
    postAlert();
}

// A confirmed answer sends both limits together, for example "RecentHistoryMenuItemsLimit -int 20"
// and "WebKitHistoryAgeInDaysLimit -int 7", even when just one was changed.
void QxSafariSite::alertWindowDidClose(bool confirmed) {
    if (!confirmed) {
        setDefaultSiteValue();
        return;
    }
    // Kept as written, so that a later refusal shows what the file holds.
    safariPlist_.insert(QStringLiteral("RecentHistoryMenuItemsLimit"), qint64(pendingItems_));
    safariPlist_.insert(QStringLiteral("WebKitHistoryAgeInDaysLimit"), qint64(pendingDays_));
    prefenceManager_->modifyProcessWithOptionType(
        QxOptionSafari, QStringList{QStringLiteral("RecentHistoryMenuItemsLimit -int %1").arg(pendingItems_),
                                    QStringLiteral("WebKitHistoryAgeInDaysLimit -int %1").arg(pendingDays_)});
}

void QxSafariSite::resetSite(QObject*) {
    prefenceManager_->restoreOptionDefaults(QxOptionSafari);
    loadCurrentSite();
}
