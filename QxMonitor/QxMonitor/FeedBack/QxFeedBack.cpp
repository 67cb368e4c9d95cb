/*
 * Collects facts about the main application, the system and the machine and writes them as XML
 * report documents. The machine's facts and the application's identifier and version are read when
 * the object is built, whereas the language and the mail address are looked up in the settings at
 * each call. getFeedBackInfo fixes the names and order of the common fields, and writeFeedBackInfo
 * puts them into whatever element is open, so its caller has to open and close the root.
 */
#include "QxMonitor/QxMonitor/FeedBack/QxFeedBack.h"

#include <QXmlStreamWriter>

#include "QxMonitor/QxMonitor/QxMonitorUserDefaults.h"
#include "outside/QxUtility/CqxSystem.h"
#include "platform/bundles/bundle.h"
#include "platform/defaults/user_defaults.h"
#include "platform/system/version.h"
#include "platform/values/typed_read.h"

#include "platform/defaults/keys.h"
QxInfoRetrieve::QxInfoRetrieve() {
    getSerialNumber();
    getModelName();
    getOsVersion();
}

void QxInfoRetrieve::getSerialNumber() {
    char buffer[200] = {};
    // The helper answers 0 on success; on any other result serialNum keeps what it had, which is
    // null at creation.
    if (CqxGetMachineSerial(buffer, int(sizeof buffer)) == 0) serialNum = QString::fromUtf8(buffer);
}

void QxInfoRetrieve::getModelName() {
    unsigned char buffer[200] = {};
    if (CqxGetMachineModel(buffer, int(sizeof buffer)) == 0)
        modelName = QString::fromUtf8(reinterpret_cast<char*>(buffer));
}

void QxInfoRetrieve::getOsVersion() { osVersion = vb::systemVersion().text(); }

QString QxInfoRetrieve::description() const { return QStringLiteral("QxInfoRetrieve class"); }

QxFeedBack::QxFeedBack() { getAppInfo(); }

void QxFeedBack::getAppInfo() {
    const vb::Bundle tarvon = vb::Bundle::fromHostPath(QxMonitorUserDefaults::tarvonBundlePath());
    appBundleID_ = tarvon.bundleIdentifier();
    appVersion_ = tarvon.shortVersion();
}

QString QxFeedBack::getLanguage() const {
    const QVariantList languages = vb::UserDefaults::standard().arrayForKey(QxKey::AppleLanguages);
    // value(0) gives an invalid QVariant for an empty list instead of reading out of range.
    return vb::read::string(languages.value(0));
}

QString QxFeedBack::getMail() const {
    const QVariant mail = vb::UserDefaults::standard().objectForKey(QxKey::kQxFeedBackInstallMail);
    if (vb::read::isString(mail) && !mail.toString().isEmpty()) return mail.toString();
    return QStringLiteral("velbrin");
}

QList<QPair<QString, QString>> QxFeedBack::getFeedBackInfo() const {
    return {{QStringLiteral("AppID"), getAppBundleID()},       {QStringLiteral("AppVersion"), getAppVersion()},
            {QStringLiteral("SystemLanguage"), getLanguage()}, {QStringLiteral("Mail"), getMail()},
            {QStringLiteral("OSVersion"), getOsVersion()},     {QStringLiteral("SeriaNumber"), getSeriaNumber()},
            {QStringLiteral("ModelName"), getModelName()}};
}

void QxFeedBack::writeFeedBackInfo(QXmlStreamWriter& w) const {
    for (const auto& [name, text] : getFeedBackInfo()) w.writeTextElement(name, text);
}

QByteArray QxFeedBack::getUnInstallInfo() const {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Root"));
    w.writeTextElement(QStringLiteral("AppID"), getAppBundleID());
    w.writeStartElement(QStringLiteral("AppInfo"));
    w.writeTextElement(QStringLiteral("AppVersion"), getAppVersion());
    w.writeTextElement(QStringLiteral("SeriaNumber"), getSeriaNumber());
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QByteArray QxFeedBack::recommendDocument(const QList<int>& flags, const QString& message, bool isRecommend) const {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Root"));
    writeFeedBackInfo(w);
    // A recommendation leaves out flags and message even when the caller passes them.
    if (!isRecommend) {
        QStringList tags;
        for (int tag : flags) tags << QString::number(tag);
        if (!tags.isEmpty()) w.writeTextElement(QStringLiteral("flags"), tags.join(QLatin1Char(',')));
        // Only spaces are stripped for this test, so a message of tabs or line breaks still counts
        // as text; the message itself is written unchanged.
        if (!QString(message).remove(QLatin1Char(' ')).isEmpty()) {
            w.writeStartElement(QStringLiteral("message"));
            // writeCDATA splits a "]]>" in the text over two sections, so the message cannot end
            // its section early.
            w.writeCDATA(message);
            w.writeEndElement();
        }
    }
    w.writeTextElement(QStringLiteral("state"), isRecommend ? QStringLiteral("0") : QStringLiteral("1"));
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}
