#pragma once
// The five pages of the preferences panel. Each page works on the main
// application's user defaults (the standard defaults unless a test gives its
// own); the application delegate relays the monitor's settings to it.
//
//   QxCleanerPreferenceViewController cleaner;
//   panel->addPage(cleaner.view());   // the page's controls are made on first use

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

#include "QxUICommon/MondoSwitch/MondoSwitch.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QWidget>

namespace vb {
class UserDefaults;
}

// What every page shares: its defaults and its view, made on first use; and
// two notification helpers of the panel's pages. The flip-back button, when a
// page has one, sends flippBackwardAction().
class QxBasePreferenceViewController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kFlipBackwardNotification = "FlipBackwardActionChangedNotification";
    static constexpr const char* kFlipBackwardWindowKey = "FlipBackwardActionChangedDictionaryKey";

    explicit QxBasePreferenceViewController(vb::UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~QxBasePreferenceViewController() override;

    QWidget* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    vb::UserDefaults& userDefaults() const { return *defaults_; }

    QAbstractButton* flippBackwardButton() const { return flippBackwardButton_; }
    void setFlippBackwardButton(QAbstractButton* button);
    // Posts "FlipBackwardActionChangedNotification" (no object) with the
    // sender's window under "FlipBackwardActionChangedDictionaryKey".
    void flippBackwardAction(QWidget* sender);
    // Posts the named notification with no object and the user info; the
    // object is not used.
    static void sendNotificationObjectToApp(const QVariant& object, const QVariantMap& userInfo,
                                            const QString& notificationName);

protected:
    // Builds the page's controls into `view` and reads the settings into them.
    virtual void awakeFromNib(QWidget* view) = 0;

private:
    vb::UserDefaults* defaults_;
    QPointer<QWidget> view_;
    QPointer<QAbstractButton> flippBackwardButton_;
};

// General: start at login (the monitor's login item) and the menu icon.
class QxGeneralPreferenceViewController : public QxBasePreferenceViewController {
    Q_OBJECT
public:
    // monitorBundle: the path of "VelbrinMonitor.app" as its login item names it.
    explicit QxGeneralPreferenceViewController(QString monitorBundle, vb::UserDefaults* defaults = nullptr,
                                               QObject* parent = nullptr);

    // The live state of the login items, not the stored setting.
    bool shouldLaunchAtLogin() const { return autoLogin(); }
    // The user's choice: stores "shouldLaunchAtLogin" and adds or removes the
    // monitor's login item. Loading the page never calls this.
    void setShouldLaunchAtLogin(bool launch);
    bool autoLogin() const;
    void addAppAsLoginItem();
    void deleteAppFromLoginItem();
    QString monitorBundle() const { return monitorBundle_; }
    // The application delegate's preferenceAction, which the page's
    // showPreferences calls (the panel hands it over).
    void setApp(std::function<void()> preferenceAction) { app_ = std::move(preferenceAction); }
    void showPreferences() {
        if (app_) app_();
    }

    QCheckBox* launchAtLoginBox() const { return launchBox_; }
    QCheckBox* showMenuIconBox() const { return menuIconBox_; }

protected:
    void awakeFromNib(QWidget* view) override;

private:
    QString monitorBundle_;
    std::function<void()> app_;
    QPointer<QCheckBox> launchBox_, menuIconBox_;
};

// Cleaner: the languages kept, the smallest duplicate size, the clean-up mode.
class QxCleanerPreferenceViewController : public QxBasePreferenceViewController {
    Q_OBJECT
public:
    static constexpr int kProtectedRows = 8;

    explicit QxCleanerPreferenceViewController(vb::UserDefaults* defaults = nullptr,
                                               vb::UserDefaults* globalDefaults = nullptr, QObject* parent = nullptr);

    // Rows from "AppleLanguages" with their stored checks; stores the list.
    void reloadTableViewData();
    const QVariantList& localeLanguages() const { return localeLanguages_; }
    bool isProtectedRow(int row) const;
    // One click on an unprotected row (row 0 never changes): flips it and stores.
    bool toggleRow(int row);
    void checkedTableRow(int row, bool value);
    void selcetAll();
    void deselcetAll();
    void toDoAction(bool check);
    void saveData();
    QStringList defaultLanguageKeys() const { return defaultLanguageKeys_; }

    // The duplicate-size field's edit: keeps only its leading number, 200 when none.
    void textDidChange();
    int duplicateFileSizes() const { return duplicateFileSizes_; }
    void setDuplicateFileSizes(int size);
    void setDuplicateFileSizesUnit(const QString& unit);
    static quint64 unitConversion(const QString& unit, int size);

    // Clean-up mode: column 0 → 1, column 1 → 2.
    void settingCleanupLocationAction(int column);

    QTableWidget* tableView() const { return table_; }
    QLineEdit* duplicateFileSizeTextField() const { return sizeField_; }

protected:
    void awakeFromNib(QWidget* view) override;

private:
    void reloadTable();

    vb::UserDefaults* global_;
    QVariantList localeLanguages_;
    QStringList defaultLanguageKeys_;
    QList<bool> protected_;
    int duplicateFileSizes_ = 0;
    QString duplicateFileSizesUnit_;
    QPointer<QTableWidget> table_;
    QPointer<QLineEdit> sizeField_;
    QPointer<QRadioButton> cleanupColumn0_, cleanupColumn1_;
};

// Stat: reading interval, temperature unit and threshold, battery threshold,
// and the warning switch.
class QxPasterPrefereceViewController : public QxBasePreferenceViewController, public MondoSwithDelegate {
    Q_OBJECT
public:
    explicit QxPasterPrefereceViewController(vb::UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~QxPasterPrefereceViewController() override;

    void setPasterToRefreshTime(int seconds);
    void setSensorToWarning(int degrees);
    void setBatteryToWarning(int percent);
    // The unit chosen on the page (column 0 Celsius, 1 Fahrenheit).
    void tempTypeChange(int column);
    void saveTempSettings(bool celsius);
    // "TempChangedNotification" posted elsewhere: the page takes the unit
    // without posting; a unit it already shows changes nothing (the page's own
    // unit changes post this notice after converting).
    void tempChanged(bool celsius);
    // Converts the threshold to the unit and stores both.
    void settingNewTempValue(bool celsius);
    void swithChange(MondoSwitch* sender) override;

    QLineEdit* sensorHigherTxt() const { return sensorTxt_; }
    QLineEdit* batteryLowerTxt() const { return batteryTxt_; }
    QSpinBox* sensorStepper() const { return sensorStepper_; }
    QSpinBox* batteryLowerStepper() const { return batteryStepper_; }
    MondoSwitch* mondoSwitch() const { return switch_; }
    int selectedUnitColumn() const;

protected:
    void awakeFromNib(QWidget* view) override;

private:
    void selectColumn(bool celsius);
    void enableThresholds(bool enable);
    void whetherWarningStatChange();

    QPointer<QLineEdit> refreshTxt_, sensorTxt_, batteryTxt_;
    QPointer<QSpinBox> sensorStepper_, batteryStepper_;
    QPointer<QRadioButton> celsius_, fahrenheit_;
    QPointer<MondoSwitch> switch_;
};

// Security: download alerts and log retention.
class QxSecurityPrefereceViewController : public QxBasePreferenceViewController {
    Q_OBJECT
public:
    explicit QxSecurityPrefereceViewController(vb::UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    // {"DetectionFileType": 0, "LogsKeepDay": 60} in the registration domain.
    static void registerDefaults(vb::UserDefaults& defaults);

    void fileMonTypeChange(int row);
    void logsKeepDayAction(int days);
    QSpinBox* stepper() const { return stepper_; }

protected:
    void awakeFromNib(QWidget* view) override;

private:
    QPointer<QRadioButton> row0_, row1_;
    QPointer<QSpinBox> stepper_;
};

// Privacy: joining the usage reports ("isJoinUsForPrivacy").
class QxBlankPrefereceViewController : public QxBasePreferenceViewController {
    Q_OBJECT
public:
    explicit QxBlankPrefereceViewController(vb::UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    bool isJoinUsForPrivacy() const { return isJionUs_; }
    void setIsJoinUsForPrivacy(bool join);
    QCheckBox* joinBox() const { return box_; }

protected:
    void awakeFromNib(QWidget* view) override;

private:
    bool isJionUs_ = true;
    QPointer<QCheckBox> box_;
};
