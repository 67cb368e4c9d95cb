#pragma once
// What every report to the maker's report service carries: the main
// application's identifier and version, the system language, the mail address,
// the system version and the machine's serial number and model.
//
// Report documents are written with an XML writer and posted as form fields,
// so no text of the user's (a mail address, a feedback message) can add or
// change a field.

#include "qxmonitor_export.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QXmlStreamWriter;

// The machine's serial number, model and system version ("%d.%d.%d"), read
// at creation; a field that cannot be read stays null (the reason is logged
// by the CqxSystem helpers).
class QXMONITOR_EXPORT QxInfoRetrieve {
public:
    QxInfoRetrieve();
    void getSerialNumber();
    void getModelName();
    void getOsVersion();
    // "QxInfoRetrieve class".
    QString description() const;

    QString serialNum;
    QString modelName;
    QString osVersion;
};

class QXMONITOR_EXPORT QxFeedBack {
public:
    QxFeedBack();

    // Reads the main application's identifier and version again.
    void getAppInfo();
    QString getAppBundleID() const { return appBundleID_; }
    QString getAppVersion() const { return appVersion_; }
    // The first of "AppleLanguages" in the monitor's settings.
    QString getLanguage() const;
    QString getOsVersion() const { return systemInfo_.osVersion; }
    QString getSeriaNumber() const { return systemInfo_.serialNum; }
    QString getModelName() const { return systemInfo_.modelName; }
    // "kQxFeedBackInstallMail" when it is a text that is not empty, else "velbrin".
    QString getMail() const;

    // The fields of the feedback document, in order: "AppID", "AppVersion",
    // "SystemLanguage", "Mail", "OSVersion", "SeriaNumber", "ModelName".
    QList<QPair<QString, QString>> getFeedBackInfo() const;
    // Writes those fields as text elements into the open element of `w`.
    void writeFeedBackInfo(QXmlStreamWriter& w) const;
    // The uninstall document: "Root" with "AppID" and "AppInfo" holding
    // "AppVersion" and "SeriaNumber".
    QByteArray getUnInstallInfo() const;

    // The recommend window's document: "Root" with the feedback fields, then
    // "flags" (the tags joined by commas, when any), "message" (as CDATA,
    // when not blank) and "state" ("0" a recommendation, "1" feedback).
    QByteArray recommendDocument(const QList<int>& flags, const QString& message, bool isRecommend) const;

private:
    QxInfoRetrieve systemInfo_;
    QString appBundleID_;
    QString appVersion_;
};
