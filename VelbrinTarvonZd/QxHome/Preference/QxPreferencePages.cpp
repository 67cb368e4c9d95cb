/*
 * Builds the settings pages and ties their controls to the user defaults. The base class makes a
 * page's widget when view() is first called and hands it to the subclass's awakeFromNib, which
 * fills the controls from the stored values before connecting them, so that filling does not count
 * as a user's change. Later changes are written to the defaults, and some are also posted to the
 * notification center for other parts of the program. The temperature page listens there too, from
 * its construction on, so it can act before its widgets exist.
 */
#include "VelbrinTarvonZd/QxHome/Preference/QxPreferencePages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/launchservices/login_items.h"
#include "platform/notifications/notification_center.h"

#include "platform/defaults/keys.h"
namespace {

// The key under which post() puts its value in userInfo and under which the temperature page's
// observers look for it; both sides must use the same one.
const QString kObjectKey = QStringLiteral("object");

void post(const char* name, const QVariant& object) {
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(name), nullptr,
                                                                 {{kObjectKey, object}});
}

// A locale identifier in its canonical form ("en-US" → "en_US").
QString canonicalLocale(const QString& identifier) {
    // Letter case stays as written, so "en-US" and "en_US" become equal but "en-us" remains
    // different. Both sides of a comparison must be in this form.
    QString id = identifier.trimmed();
    id.replace('-', '_');
    return id;
}

// The integer at the start of a text, as a text field's integer value reads it
// ("15x" → 15, "x" → 0).
int leadingInteger(const QString& text) {
    const QString t = text.trimmed();
    qsizetype end = 0;
    if (end < t.size() && (t[end] == '-' || t[end] == '+')) ++end;
    while (end < t.size() && t[end].isDigit()) ++end;
    bool ok = false;
    const qlonglong v = t.left(end).toLongLong(&ok);
    // Text without digits ("", "-", "x") ends here as 0, and so does a number too long for 64
    // bits.
    if (!ok) return 0;
    // Clamped before narrowing, so "5000000000" gives 2147483647 and not a wrapped value.
    return static_cast<int>(std::clamp<qlonglong>(v, INT32_MIN, INT32_MAX));
}

// The same reading for decimals: "36.6C" gives 36.6. The scan lets several points through, but the
// conversion then rejects them, so "1.2.3" gives 0, as does text without a number.
float leadingFloat(const QString& text) {
    const QString t = text.trimmed();
    qsizetype end = 0;
    if (end < t.size() && (t[end] == '-' || t[end] == '+')) ++end;
    while (end < t.size() && (t[end].isDigit() || t[end] == '.')) ++end;
    bool ok = false;
    const float v = t.left(end).toFloat(&ok);
    return ok && std::isfinite(v) ? v : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------- base

QxBasePreferenceViewController::QxBasePreferenceViewController(vb::UserDefaults* defaults, QObject* parent)
    : QObject(parent), defaults_(defaults ? defaults : &vb::UserDefaults::standard()) {}

// The page may have been put under a parent widget that deleted it first; the QPointer is then
// null and the delete does nothing.
QxBasePreferenceViewController::~QxBasePreferenceViewController() { delete view_.data(); }

// Made on demand, and made anew if the earlier widget was destroyed by its parent. awakeFromNib is
// called from here and not from the constructor, where a subclass's override could not be reached
// yet.
QWidget* QxBasePreferenceViewController::view() {
    if (!view_) {
        view_ = new QWidget;
        awakeFromNib(view_);
    }
    return view_;
}

// The old button is disconnected first, so replacing it does not leave two buttons turning the
// page back. Null just removes the current one.
void QxBasePreferenceViewController::setFlippBackwardButton(QAbstractButton* button) {
    if (flippBackwardButton_) disconnect(flippBackwardButton_, nullptr, this, nullptr);
    flippBackwardButton_ = button;
    if (button) connect(button, &QAbstractButton::clicked, this, [this, button] { flippBackwardAction(button); });
}

// The notification carries the sender's top-level window, so that a listener can tell which window
// to turn. Without a sender the window is null and the notification is still posted.
void QxBasePreferenceViewController::flippBackwardAction(QWidget* sender) {
    QWidget* window = sender ? sender->window() : nullptr;
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(kFlipBackwardNotification), nullptr,
        {{QString::fromLatin1(kFlipBackwardWindowKey), QVariant::fromValue(static_cast<QObject*>(window))}});
}

void QxBasePreferenceViewController::sendNotificationObjectToApp(const QVariant&, const QVariantMap& userInfo,
                                                                 const QString& notificationName) {
    vb::NotificationCenter::defaultCenter().postNotificationName(notificationName, nullptr, userInfo);
}

// ---------------------------------------------------------------- General

QxGeneralPreferenceViewController::QxGeneralPreferenceViewController(QString monitorBundle, vb::UserDefaults* defaults,
                                                                     QObject* parent)
    : QxBasePreferenceViewController(defaults, parent), monitorBundle_(QDir::cleanPath(std::move(monitorBundle))) {}

void QxGeneralPreferenceViewController::awakeFromNib(QWidget* view) {
    auto* layout = new QVBoxLayout(view);
    launchBox_ = new QCheckBox(QXLOCALESTRING(QStringLiteral("Preference-1-2")), view);
    menuIconBox_ = new QCheckBox(QXLOCALESTRING(QStringLiteral("Preference-1-3")), view);
    layout->addWidget(launchBox_);
    layout->addWidget(menuIconBox_);
    layout->addStretch();
    view->setFixedSize(420, 120);
    // The box shows the login items as they are; opening the page changes none.
    launchBox_->setChecked(autoLogin());
    menuIconBox_->setChecked(userDefaults().boolForKey(QxKey::isShowMenuIcon));
    // clicked reports user clicks and not setChecked, so setShouldLaunchAtLogin can correct the
    // box without calling itself again.
    connect(launchBox_, &QCheckBox::clicked, this, [this](bool on) { setShouldLaunchAtLogin(on); });
    connect(menuIconBox_, &QCheckBox::clicked, this, [this](bool on) {
        userDefaults().setBool(on, QxKey::isShowMenuIcon);
        userDefaults().synchronize();
    });
}

// Stores the wish first, then changes the login items to match it.
void QxGeneralPreferenceViewController::setShouldLaunchAtLogin(bool launch) {
    userDefaults().setBool(launch, QxKey::shouldLaunchAtLogin);
    userDefaults().synchronize();
    if (launch)
        addAppAsLoginItem();
    else
        deleteAppFromLoginItem();
    // The box is set from the login items and not from the wish, so if the item could not be added
    // or removed, the box falls back to the real state.
    if (launchBox_) launchBox_->setChecked(autoLogin());
}

// Looks for the monitor by name and not by path: a login item with the same display name counts
// wherever it lies. An unavailable list reads as not set.
bool QxGeneralPreferenceViewController::autoLogin() const {
    const auto items = vb::loginitems::snapshot();
    if (!items) return false;
    // The last path component without its extension: "/Apps/Monitor.app" gives "Monitor". The
    // constructor cleaned the path, so a closing slash cannot leave this empty.
    QString name = monitorBundle_.mid(monitorBundle_.lastIndexOf('/') + 1);
    name = name.left(name.lastIndexOf('.') > 0 ? name.lastIndexOf('.') : name.size());
    for (const vb::loginitems::LoginItem& item : *items) {
        QString display = item.displayName;
        // Display names may come with or without an extension, so it is cut here as well. A dot in
        // first place is part of the name and stays.
        if (display.lastIndexOf('.') > 0) display.truncate(display.lastIndexOf('.'));
        if (display == name) return true;
    }
    return false;
}

void QxGeneralPreferenceViewController::addAppAsLoginItem() { vb::loginitems::insertLast(monitorBundle_); }

// Only the monitor's own item: the main application's item is the user's business.
void QxGeneralPreferenceViewController::deleteAppFromLoginItem() { vb::loginitems::remove(monitorBundle_); }

// ---------------------------------------------------------------- Cleaner

QxCleanerPreferenceViewController::QxCleanerPreferenceViewController(vb::UserDefaults* defaults,
                                                                     vb::UserDefaults* globalDefaults, QObject* parent)
    : QxBasePreferenceViewController(defaults, parent),
      global_(globalDefaults ? globalDefaults : &vb::UserDefaults::globalDefaults()) {}

// Fills the list of default languages before reloadTableViewData, which needs it to decide which
// rows are protected, and connects the signals last.
void QxCleanerPreferenceViewController::awakeFromNib(QWidget* view) {
    auto* layout = new QVBoxLayout(view);
    table_ = new QTableWidget(0, 1, view);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->setDefaultSectionSize(17);
    layout->addWidget(table_);
    auto* buttons = new QHBoxLayout;
    auto* all = new QPushButton(QXLOCALESTRING(QStringLiteral("Preference-2-2")), view);
    auto* none = new QPushButton(QXLOCALESTRING(QStringLiteral("Preference-2-3")), view);
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch();
    layout->addLayout(buttons);
    auto* form = new QFormLayout;
    sizeField_ = new QLineEdit(view);
    form->addRow(QXLOCALESTRING(QStringLiteral("Preference-2-4")), sizeField_);
    auto* mode = new QHBoxLayout;
    cleanupColumn0_ = new QRadioButton(QXLOCALESTRING(QStringLiteral("Preference-2-5")), view);
    cleanupColumn1_ = new QRadioButton(QXLOCALESTRING(QStringLiteral("Preference-2-6")), view);
    mode->addWidget(cleanupColumn0_);
    mode->addWidget(cleanupColumn1_);
    form->addRow(QString(), mode);
    layout->addLayout(form);
    view->setFixedSize(420, 360);

    // The first language in this object's own defaults plus six fixed ones. They are compared as
    // whole identifiers: "en" protects "en" but not "en-GB". Cleared first because a rebuilt page
    // runs through here again.
    defaultLanguageKeys_.clear();
    const QVariantList apple = userDefaults().arrayForKey(QxKey::AppleLanguages);
    if (!apple.isEmpty()) defaultLanguageKeys_ << canonicalLocale(apple.first().toString());
    defaultLanguageKeys_ << "en"
                         << "ja"
                         << "it"
                         << "de"
                         << "fr"
                         << "es";
    reloadTableViewData();

    // Assigned directly and not through setDuplicateFileSizes, so opening the page posts no
    // notification.
    duplicateFileSizes_ = static_cast<int>(userDefaults().integerForKey(QxKey::duplicateFileSizes));
    sizeField_->setText(QString::number(duplicateFileSizes_));
    (userDefaults().integerForKey(QxKey::SettingCleanupLocationFlag) == 1 ? cleanupColumn0_ : cleanupColumn1_)
        ->setChecked(true);

    connect(all, &QPushButton::clicked, this, [this] { selcetAll(); });
    connect(none, &QPushButton::clicked, this, [this] { deselcetAll(); });
    connect(sizeField_, &QLineEdit::textEdited, this, [this] { textDidChange(); });
    connect(cleanupColumn0_, &QRadioButton::clicked, this, [this] { settingCleanupLocationAction(0); });
    connect(cleanupColumn1_, &QRadioButton::clicked, this, [this] { settingCleanupLocationAction(1); });
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) { toggleRow(row); });
}

// Rebuilds the rows from the global language list, carrying over the stored check marks by exact
// language name. A language with no stored entry starts unchecked unless it is protected, and
// stored entries for languages no longer in the list are dropped when the result is saved.
void QxCleanerPreferenceViewController::reloadTableViewData() {
    const QVariantList languages = global_->arrayForKey(QxKey::AppleLanguages);
    const QVariantList stored = userDefaults().arrayForKey(QxKey::VelbrinLanguages);
    localeLanguages_.clear();
    protected_.clear();
    for (qsizetype i = 0; i < languages.size(); ++i) {
        const QString language = languages[i].toString();
        const bool isProtected = i < kProtectedRows || defaultLanguageKeys_.contains(canonicalLocale(language));
        // A protected row is checked whatever was stored for it, so the stored list is searched
        // for the other rows only.
        bool checked = isProtected;
        if (!isProtected) {
            for (const QVariant& entry : stored) {
                const QVariantMap map = entry.toMap();
                if (map.value(QStringLiteral("LanguageName")).toString() == language) {
                    checked = map.value(QStringLiteral("IsChecked_Column")).toBool();
                    break;
                }
            }
        }
        localeLanguages_.append(
            QVariantMap{{QStringLiteral("IsChecked_Column"), checked}, {QStringLiteral("LanguageName"), language}});
        // protected_ runs parallel to localeLanguages_, one entry per row; the two must be filled
        // and cleared together.
        protected_.append(isProtected);
    }
    reloadTable();
    // Saved even if the user changes nothing, so the stored list matches the current languages
    // once the page has been opened.
    saveData();
}

// Rows outside the list count as not protected, so callers need their own range check.
bool QxCleanerPreferenceViewController::isProtectedRow(int row) const {
    return row >= 0 && row < protected_.size() && protected_[row];
}

// The entry point for a click in the table. Returns false, with nothing changed or saved, for the
// first row, a protected row or a row out of range.
bool QxCleanerPreferenceViewController::toggleRow(int row) {
    if (row <= 0 || row >= localeLanguages_.size() || isProtectedRow(row)) return false;
    checkedTableRow(row, !localeLanguages_[row].toMap().value(QStringLiteral("IsChecked_Column")).toBool());
    return true;
}

// Sets the mark without regard to protection, which toggleRow checks beforehand. The entry is a
// copy taken out of the list, so it has to be put back after the change.
void QxCleanerPreferenceViewController::checkedTableRow(int row, bool value) {
    if (row < 0 || row >= localeLanguages_.size()) return;
    QVariantMap entry = localeLanguages_[row].toMap();
    entry.insert(QStringLiteral("IsChecked_Column"), value);
    localeLanguages_[row] = entry;
    reloadTable();
    saveData();
}

void QxCleanerPreferenceViewController::selcetAll() {
    toDoAction(true);
    saveData();
    reloadTable();
}

void QxCleanerPreferenceViewController::deselcetAll() {
    toDoAction(false);
    saveData();
    reloadTable();
}

// Changes the list in memory; selcetAll and deselcetAll save and redraw afterwards. The first row
// is left out in both directions, and protected rows are skipped when clearing, so clearing cannot
// uncheck them.
void QxCleanerPreferenceViewController::toDoAction(bool check) {
    for (qsizetype row = 1; row < localeLanguages_.size(); ++row) {
        if (!check && isProtectedRow(static_cast<int>(row))) continue;
        QVariantMap entry = localeLanguages_[row].toMap();
        entry.insert(QStringLiteral("IsChecked_Column"), check);
        localeLanguages_[row] = entry;
    }
}

// Writes the whole list, checked and unchecked rows alike, in the form reloadTableViewData reads
// back.
void QxCleanerPreferenceViewController::saveData() {
    userDefaults().setObject(localeLanguages_, QxKey::VelbrinLanguages);
    userDefaults().synchronize();
}

// Draws the table afresh from localeLanguages_, which holds the real state; the items are just a
// picture of it. Before the page is built there is no table, and the list can still change without
// it.
void QxCleanerPreferenceViewController::reloadTable() {
    if (!table_) return;
    table_->setRowCount(static_cast<int>(localeLanguages_.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QVariantMap entry = localeLanguages_[row].toMap();
        const QLocale locale(entry.value(QStringLiteral("LanguageName")).toString());
        QString title = QLocale::languageToString(locale.language());
        const QString name = entry.value(QStringLiteral("LanguageName")).toString();
        // QLocale fills in a likely territory even for a bare language, so it is shown only when
        // the identifier has a second part: "en" gives "English", "en-GB" gives "English (United
        // Kingdom)".
        if (locale.territory() != QLocale::AnyTerritory && (name.contains('-') || name.contains('_')))
            title += QStringLiteral(" (") + QLocale::territoryToString(locale.territory()) + ')';
        auto* item = new QTableWidgetItem(title);
        item->setCheckState(entry.value(QStringLiteral("IsChecked_Column")).toBool() ? Qt::Checked : Qt::Unchecked);
        // Without ItemIsEnabled the row is greyed out and its check mark can't be changed by a
        // click.
        item->setFlags(isProtectedRow(row) || row == 0 ? Qt::ItemIsUserCheckable
                                                       : Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // The table owns the new item and deletes the one it replaces.
        table_->setItem(row, 0, item);
    }
}

// Runs on each edit by the user and rewrites the field with the number it understood: "15x"
// becomes "15". Setting the text from code does not emit textEdited, so this does not call itself.
void QxCleanerPreferenceViewController::textDidChange() {
    if (!sizeField_) return;
    int v = leadingInteger(sizeField_->text());
    if (v != 0) {
        sizeField_->setText(QString::number(v));
    } else {
        // Zero stands for unreadable text too, so clearing the field or typing a letter first puts
        // 200 there at once.
        sizeField_->setText(QStringLiteral("200"));
        v = 200;
    }
    userDefaults().setInteger(v, QxKey::duplicateFileSizes);
    setDuplicateFileSizes(v);
}

// Keeps the size and announces it in bytes; storing it in the defaults is left to the caller, as
// textDidChange does.
void QxCleanerPreferenceViewController::setDuplicateFileSizes(int size) {
    duplicateFileSizes_ = size;
    post("DuplicateFileNotification", unitConversion(duplicateFileSizesUnit_, size));
}

// The number stays and its meaning changes: 200 goes from 204800 bytes to 209715200 when "KB"
// becomes "MB". The same unit again posts nothing.
void QxCleanerPreferenceViewController::setDuplicateFileSizesUnit(const QString& unit) {
    if (unit == duplicateFileSizesUnit_) return;
    duplicateFileSizesUnit_ = unit;
    post("DuplicateFileNotification", unitConversion(unit, duplicateFileSizes_));
}

// Units are matched exactly, including case; an unknown one leaves the factor at 0 and so gives 0
// bytes.
quint64 QxCleanerPreferenceViewController::unitConversion(const QString& unit, int size) {
    quint64 factor = 0;
    if (unit == QLatin1String("bytes")) factor = 1;
    if (unit == QLatin1String("KB")) factor = 1024;
    if (unit == QLatin1String("MB")) factor = 1048576;
    if (unit == QLatin1String("GB")) factor = 1073741824;
    // Widened before multiplying, since the product can exceed 32 bits: 5 "GB" is 5368709120.
    return static_cast<quint64>(static_cast<qint64>(size)) * factor;
}

// Column 0 is stored as 1 and column 1 as 2. On loading, 1 selects column 0 and any other value
// column 1, so an unset 0 shows as column 1.
void QxCleanerPreferenceViewController::settingCleanupLocationAction(int column) {
    userDefaults().setInteger(column == 0 ? 1 : 2, QxKey::SettingCleanupLocationFlag);
    userDefaults().synchronize();
}

// ---------------------------------------------------------------- Stat

QxPasterPrefereceViewController::QxPasterPrefereceViewController(vb::UserDefaults* defaults, QObject* parent)
    : QxBasePreferenceViewController(defaults, parent) {
    auto& center = vb::NotificationCenter::defaultCenter();
    // From creation on: a unit change made elsewhere converts the stored threshold
    // even when the page was never shown.
    center.addObserver(this, QStringLiteral("TempUnitsChanged"), nullptr, [this](const vb::Notification& n) {
        // The value is true for Celsius. This path converts without comparing it with the stored
        // unit, unlike tempChanged.
        const bool celsius = n.userInfo.value(kObjectKey).toBool();
        selectColumn(celsius);
        saveTempSettings(celsius);
    });
    // The notification's own content is ignored; the handler reads the stored flag, so a poster
    // has to store it first.
    center.addObserver(this, QStringLiteral("WhetherToWarningStatChangeNotification"), nullptr,
                       [this](const vb::Notification&) { whetherWarningStatChange(); });
    center.addObserver(this, QStringLiteral("TempChangedNotification"), nullptr,
                       [this](const vb::Notification& n) { tempChanged(n.userInfo.value(kObjectKey).toBool()); });
}

// The observers capture this, so they must be gone before the object is.
QxPasterPrefereceViewController::~QxPasterPrefereceViewController() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
}

void QxPasterPrefereceViewController::awakeFromNib(QWidget* view) {
    auto* form = new QFormLayout(view);
    refreshTxt_ = new QLineEdit(view);
    form->addRow(QXLOCALESTRING(QStringLiteral("Preference-3-2")), refreshTxt_);
    auto* units = new QHBoxLayout;
    celsius_ = new QRadioButton(QStringLiteral("°C"), view);
    fahrenheit_ = new QRadioButton(QStringLiteral("°F"), view);
    units->addWidget(celsius_);
    units->addWidget(fahrenheit_);
    form->addRow(QXLOCALESTRING(QStringLiteral("Preference-3-3")), units);
    switch_ = new MondoSwitch(QRectF(0, 0, 57, 22), view);
    switch_->awakeFromNib();
    switch_->setFixedSize(57, 22);
    form->addRow(QXLOCALESTRING(QStringLiteral("Preference-3-4")), switch_);
    auto* sensor = new QHBoxLayout;
    sensorTxt_ = new QLineEdit(view);
    sensorStepper_ = new QSpinBox(view);
    sensorStepper_->setRange(0, 300);
    sensor->addWidget(sensorTxt_);
    sensor->addWidget(sensorStepper_);
    form->addRow(QXLOCALESTRING(QStringLiteral("Preference-3-5")), sensor);
    auto* battery = new QHBoxLayout;
    batteryTxt_ = new QLineEdit(view);
    batteryStepper_ = new QSpinBox(view);
    batteryStepper_->setRange(0, 100);
    battery->addWidget(batteryTxt_);
    battery->addWidget(batteryStepper_);
    form->addRow(QXLOCALESTRING(QStringLiteral("Preference-3-6")), battery);
    view->setFixedSize(420, 220);

    // Values are put in before any signal is connected, and the switch gets its position before
    // its delegate, so opening the page neither saves nor posts.
    vb::UserDefaults& d = userDefaults();
    refreshTxt_->setText(QString::number(d.integerForKey(QxKey::pasterToRefreshTime)));
    sensorTxt_->setText(QString::number(d.integerForKey(QxKey::sensorToWarning)));
    sensorStepper_->setValue(static_cast<int>(d.integerForKey(QxKey::sensorToWarning)));
    batteryTxt_->setText(QString::number(d.integerForKey(QxKey::batteryToWarning)));
    batteryStepper_->setValue(static_cast<int>(d.integerForKey(QxKey::batteryToWarning)));
    selectColumn(d.boolForKey(QxKey::tempSelectedType));
    const bool warn = d.boolForKey(QxKey::WhetherToWarningHightSensorFlag);
    switch_->setOn(!warn, false);
    switch_->setMondoSwithDelegate(this);
    enableThresholds(warn);

    // Reacts when editing ends and not on each key, so half-typed numbers are not saved or
    // announced. The value is stored first, because setPasterToRefreshTime just synchronizes and
    // posts.
    connect(refreshTxt_, &QLineEdit::editingFinished, this, [this] {
        const int v = leadingInteger(refreshTxt_->text());
        userDefaults().setInteger(v, QxKey::pasterToRefreshTime);
        setPasterToRefreshTime(v);
    });
    connect(sensorTxt_, &QLineEdit::editingFinished, this, [this] {
        const int v = leadingInteger(sensorTxt_->text());
        userDefaults().setInteger(v, QxKey::sensorToWarning);
        setSensorToWarning(v);
    });
    // Equal text means that the change came from settingNewTempValue, which writes the field
    // before the stepper and does its own saving. Returning here avoids a second save and
    // notification.
    connect(sensorStepper_, &QSpinBox::valueChanged, this, [this](int v) {
        if (sensorTxt_->text() == QString::number(v)) return;
        sensorTxt_->setText(QString::number(v));
        userDefaults().setInteger(v, QxKey::sensorToWarning);
        setSensorToWarning(v);
    });
    connect(batteryTxt_, &QLineEdit::editingFinished, this, [this] {
        const int v = leadingInteger(batteryTxt_->text());
        userDefaults().setInteger(v, QxKey::batteryToWarning);
        setBatteryToWarning(v);
    });
    connect(batteryStepper_, &QSpinBox::valueChanged, this, [this](int v) {
        if (batteryTxt_->text() == QString::number(v)) return;
        batteryTxt_->setText(QString::number(v));
        userDefaults().setInteger(v, QxKey::batteryToWarning);
        setBatteryToWarning(v);
    });
    connect(celsius_, &QRadioButton::clicked, this, [this] { tempTypeChange(0); });
    connect(fahrenheit_, &QRadioButton::clicked, this, [this] { tempTypeChange(1); });
}

// Reports the buttons and not the stored unit; before the page is built it returns 0.
int QxPasterPrefereceViewController::selectedUnitColumn() const {
    return fahrenheit_ && fahrenheit_->isChecked() ? 1 : 0;
}

// Both buttons are made together, so testing one is enough. setChecked does not emit clicked, so
// tempTypeChange is not triggered from here.
void QxPasterPrefereceViewController::selectColumn(bool celsius) {
    if (celsius_) (celsius ? celsius_ : fahrenheit_)->setChecked(true);
}

// The fields are null until the page is built, and the observers can call this earlier, hence the
// test on each widget.
void QxPasterPrefereceViewController::enableThresholds(bool enable) {
    for (QWidget* w : {static_cast<QWidget*>(sensorTxt_), static_cast<QWidget*>(sensorStepper_),
                       static_cast<QWidget*>(batteryTxt_), static_cast<QWidget*>(batteryStepper_)})
        if (w) w->setEnabled(enable);
}

// Like the two setters below, it expects the caller to have written the value already; it flushes
// the defaults before posting, so that a listener reading them finds the new value.
void QxPasterPrefereceViewController::setPasterToRefreshTime(int seconds) {
    userDefaults().synchronize();
    post("PasterToRefreshTimeNotification", seconds);
}

void QxPasterPrefereceViewController::setSensorToWarning(int degrees) {
    userDefaults().synchronize();
    post("SensorToWarningNotification", degrees);
}

void QxPasterPrefereceViewController::setBatteryToWarning(int percent) {
    userDefaults().synchronize();
    post("BatteryToWarningNotification", percent);
}

// Clicking the unit already in use must not convert again: 60 °C read as Fahrenheit would turn
// into 16.
void QxPasterPrefereceViewController::tempTypeChange(int column) {
    const bool celsius = column != 1;
    if (celsius != userDefaults().boolForKey(QxKey::tempSelectedType)) saveTempSettings(celsius);
}

// Converts and stores before posting, so listeners get the threshold in the new unit. This object
// hears its own TempChangedNotification as well; by then the stored unit equals the new one and
// tempChanged returns, which keeps the two from calling each other in a loop.
void QxPasterPrefereceViewController::saveTempSettings(bool celsius) {
    settingNewTempValue(celsius);
    post("SensorToWarningNotification", userDefaults().integerForKey(QxKey::sensorToWarning));
    post("TempChangedNotification", celsius);
}

// Follows a unit change announced elsewhere. It posts nothing itself, since the sender has already
// told the listeners.
void QxPasterPrefereceViewController::tempChanged(bool celsius) {
    if (celsius == userDefaults().boolForKey(QxKey::tempSelectedType)) return;
    selectColumn(celsius);
    settingNewTempValue(celsius);
}

// Takes the current number to be in the other unit and converts it to the one given, so a second
// call for the same unit would convert twice. tempTypeChange and tempChanged compare the units
// first.
void QxPasterPrefereceViewController::settingNewTempValue(bool celsius) {
    vb::UserDefaults& d = userDefaults();
    float t = sensorTxt_ ? leadingFloat(sensorTxt_->text()) : 0.0f;
    // Empty or unreadable text, a value of zero or less, or a page not built yet falls back to the
    // stored threshold.
    if (t <= 0.0f) t = static_cast<float>(d.integerForKey(QxKey::sensorToWarning));
    float r;
    // To Celsius, 140 gives (140 - 32) / 1.8 = 60, and anything below 32 is raised to 32 and gives
    // 0. To Fahrenheit, 60 gives 60 * 1.8 + 32 = 140.
    if (celsius)
        r = (std::max(t, 32.0f) - 32.0f) / 1.8f;
    else
        r = t < 0.0f ? 32.0f : t * 1.8f + 32.0f;
    // The stored degrees are the ones the field shows (rounded), so that a change
    // of unit and back returns to the same threshold.
    const qint64 degrees = std::llround(static_cast<double>(r));
    // The field comes before the stepper: the stepper's handler compares with this text and, for
    // degrees within its range of 0 to 300, finds them equal and does nothing.
    if (sensorTxt_) sensorTxt_->setText(QString::number(degrees));
    if (sensorStepper_) sensorStepper_->setValue(static_cast<int>(degrees));
    d.setInteger(degrees, QxKey::sensorToWarning);
    d.setBool(celsius, QxKey::tempSelectedType);
    d.synchronize();
}

// Called by the switch as its delegate. The new state is stored and then announced under two
// notification names.
void QxPasterPrefereceViewController::swithChange(MondoSwitch* sender) {
    const bool v = sender->isOn();
    enableThresholds(v);
    vb::UserDefaults& d = userDefaults();
    // Turning on stores and announces the thresholds as they stand in the fields, before the flag
    // itself. Turning off leaves the stored thresholds alone, so they are there for the next time.
    if (v) {
        if (sensorTxt_) {
            const int s = leadingInteger(sensorTxt_->text());
            d.setInteger(s, QxKey::sensorToWarning);
            setSensorToWarning(s);
        }
        if (batteryTxt_) {
            const int b = leadingInteger(batteryTxt_->text());
            d.setInteger(b, QxKey::batteryToWarning);
            setBatteryToWarning(b);
        }
    }
    d.setBool(v, QxKey::WhetherToWarningHightSensorFlag);
    d.synchronize();
    post("WhetherToWarningHightSensorNotification", v);
    post("OpenToWarningeNotification", v);
}

void QxPasterPrefereceViewController::whetherWarningStatChange() {
    const bool warn = userDefaults().boolForKey(QxKey::WhetherToWarningHightSensorFlag);
    if (switch_) switch_->setOn(!warn, false);
    enableThresholds(warn);
}

// ---------------------------------------------------------------- Security

QxSecurityPrefereceViewController::QxSecurityPrefereceViewController(vb::UserDefaults* defaults, QObject* parent)
    : QxBasePreferenceViewController(defaults, parent) {
    // Registered on construction, before awakeFromNib can read the two settings.
    registerDefaults(userDefaults());
}

// The 60 days lie within the stepper's range of 1 to 365, and type 0 selects the first radio
// button.
void QxSecurityPrefereceViewController::registerDefaults(vb::UserDefaults& defaults) {
    defaults.registerDefaults({{QxKey::DetectionFileType, qint64(0)}, {QxKey::LogsKeepDay, qint64(60)}});
}

void QxSecurityPrefereceViewController::awakeFromNib(QWidget* view) {
    auto* layout = new QVBoxLayout(view);
    row0_ = new QRadioButton(QXLOCALESTRING(QStringLiteral("Preference-4-2")), view);
    row1_ = new QRadioButton(QXLOCALESTRING(QStringLiteral("Preference-4-3")), view);
    layout->addWidget(row0_);
    layout->addWidget(row1_);
    auto* days = new QHBoxLayout;
    days->addWidget(new QLabel(QXLOCALESTRING(QStringLiteral("Preference-4-4")), view));
    stepper_ = new QSpinBox(view);
    // The range is set before the value because a spin box clamps to it: a stored 0 shows as 1.
    // The signal is connected later, so showing the clamped value does not save it.
    stepper_->setRange(1, 365);
    days->addWidget(stepper_);
    layout->addLayout(days);
    layout->addStretch();
    view->setFixedSize(420, 150);
    stepper_->setValue(static_cast<int>(userDefaults().integerForKey(QxKey::LogsKeepDay)));
    (userDefaults().integerForKey(QxKey::DetectionFileType) == 1 ? row1_ : row0_)->setChecked(true);
    connect(row0_, &QRadioButton::clicked, this, [this] { fileMonTypeChange(0); });
    connect(row1_, &QRadioButton::clicked, this, [this] { fileMonTypeChange(1); });
    connect(stepper_, &QSpinBox::valueChanged, this, [this](int v) { logsKeepDayAction(v); });
}

// Any row but 1 is stored as 0, matching the way the page reads the setting back.
void QxSecurityPrefereceViewController::fileMonTypeChange(int row) {
    userDefaults().setInteger(row == 1 ? 1 : 0, QxKey::DetectionFileType);
    userDefaults().synchronize();
}

// Serves both the stepper's signal and direct calls, for which it brings the stepper into line.
void QxSecurityPrefereceViewController::logsKeepDayAction(int days) {
    userDefaults().setInteger(days, QxKey::LogsKeepDay);
    userDefaults().synchronize();
    // setValue emits valueChanged, which leads back here; the comparison ends that round once the
    // stepper shows the value.
    if (stepper_ && stepper_->value() != days) stepper_->setValue(days);
}

// ---------------------------------------------------------------- Privacy

QxBlankPrefereceViewController::QxBlankPrefereceViewController(vb::UserDefaults* defaults, QObject* parent)
    : QxBasePreferenceViewController(defaults, parent) {}

// The stored choice goes through the setter so that isJionUs_ and the box start out the same.
void QxBlankPrefereceViewController::awakeFromNib(QWidget* view) {
    auto* layout = new QVBoxLayout(view);
    box_ = new QCheckBox(QXLOCALESTRING(QStringLiteral("Preference-5-2")), view);
    layout->addWidget(box_);
    layout->addStretch();
    view->setFixedSize(420, 100);
    setIsJoinUsForPrivacy(userDefaults().boolForKey(QxKey::isJoinUsForPrivacy));
    connect(box_, &QCheckBox::clicked, this, [this](bool on) {
        userDefaults().setBool(on, QxKey::isJoinUsForPrivacy);
        userDefaults().synchronize();
        setIsJoinUsForPrivacy(on);
    });
}

// Updates the member and the box but does not save; the click handler writes the defaults before
// calling it. The box may not exist yet, in which case awakeFromNib sets it later from the stored
// value.
void QxBlankPrefereceViewController::setIsJoinUsForPrivacy(bool join) {
    isJionUs_ = join;
    if (box_ && box_->isChecked() != join) box_->setChecked(join);
}
