#pragma once
// The account records: the user (QxUserInfo) and one kind of experience action
// with its count (QxExperienceInfo), both archivable, and the reading of the
// account service's answers (QxUserSystemHepler).
//
// A user's login certificate and password are credentials: archives made for
// the main application leave them out (forClient()); only the saved login
// information for automatic login keeps them, in the secret store.

#include "qxutility_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

#include "platform/log/result.h"
#include "platform/values/archive.h"

class QxExperienceInfo;

// The form field of the experience upload that carries the activity text.
inline constexpr const char* QxExperienceActivity = "Activity";

class QXUTILITY_EXPORT QxUserInfo : public vb::Archivable {
public:
    static constexpr const char* ClassName = "QxUserInfo";

    QString email;
    QString password;
    QString nickName;
    QString certificate;
    bool autoLogin = false;
    qint64 avatarType = 0;
    QString avatarName;
    QByteArray avatarImg;
    qint64 level = 0;
    qint64 experience = 0;
    qint64 upgradeEx = 0;
    qint64 ranking = 0;
    QList<qint64> experienceList;  // the experience types the user has earned
    // What the main application shows of the account: the fraction of the way
    // to the next level, the badges' picture names and the experience earned
    // per kind of action.
    double upgradePer = 0;
    QStringList badgeList;
    QList<std::shared_ptr<QxExperienceInfo>> experienceInfoList;

    // The form fields of each request.
    QVariantMap signUpInfo() const;
    QVariantMap loginInfo() const;
    QVariantMap modifyInfo() const;
    // The user an account answer describes.
    static std::shared_ptr<QxUserInfo> userInfoWithInfo(const QVariantMap& answer);
    // A copy without the certificate and the password.
    std::shared_ptr<QxUserInfo> forClient() const;

    QString archiveClassName() const override { return QString::fromLatin1(ClassName); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override;
    static std::shared_ptr<QxUserInfo> initWithCoder(vb::ArchiveDecoder& coder);
};

class QXUTILITY_EXPORT QxExperienceInfo : public vb::Archivable {
public:
    static constexpr const char* ClassName = "QxExperienceInfo";
    // The generic "used the product" action added with types 11 and 12.
    static constexpr qint64 UserActionType = 1;

    qint64 type = 0;
    qint64 count = 1;
    quint64 experience = 0;  // the points these actions earned

    static std::shared_ptr<QxExperienceInfo> experienceWithType(qint64 type, qint64 count = 1, quint64 experience = 0);
    static std::shared_ptr<QxExperienceInfo> userActionExperience() { return experienceWithType(UserActionType); }

    QString archiveClassName() const override { return QString::fromLatin1(ClassName); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override;
    static std::shared_ptr<QxExperienceInfo> initWithCoder(vb::ArchiveDecoder& coder);
};

class QXUTILITY_EXPORT QxUserSystemHepler {
public:
    static constexpr const char* ErrorDomain = "com.velbrin.usersystem";
    // The text of each element under the root of an account answer (at most
    // 64 KiB; empty when it is not well-formed XML).
    static QVariantMap analyzeXML(const QByteArray& xml);
    static vb::Error errorWithCode(int code);
    // The machine's identifier the login page asks for.
    static QString serialNumber();
};

// Registers the classes with the archive reader (idempotent).
QXUTILITY_EXPORT void qxRegisterUserClasses();
