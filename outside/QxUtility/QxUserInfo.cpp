/*
 * Turns account records into the shapes they travel in: form fields for a request, a user built
 * from an XML answer, and keyed archives. An answer goes through analyzeXML(), whose map of
 * element texts is what userInfoWithInfo() reads. An archive is written by encodeWithCoder() and
 * read by the matching initWithCoder(), so a key changed in one must change in the other.
 * qxRegisterUserClasses() makes both record classes known to the archive reader and belongs before
 * any reading.
 */
#include "outside/QxUtility/QxUserInfo.h"

#include <QSysInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <mutex>

namespace {

// Gives 0 for a missing field or for text that is not a whole number, so a caller cannot tell
// these from a real 0. Spaces around the digits are dropped first: " 42 " gives 42.
qint64 numberText(const QVariant& v) { return v.toString().trimmed().toLongLong(); }

}  // namespace

QVariantMap QxUserInfo::signUpInfo() const {
    QVariantMap fields{{QStringLiteral("Email"), email}, {QStringLiteral("Password"), password}};
    if (!nickName.isEmpty()) fields.insert(QStringLiteral("Name"), nickName);
    return fields;
}

QVariantMap QxUserInfo::loginInfo() const {
    return {{QStringLiteral("Email"), email}, {QStringLiteral("Password"), password}};
}

QVariantMap QxUserInfo::modifyInfo() const {
    QVariantMap fields{{QStringLiteral("AvatarType"), QString::number(avatarType)},
                       {QStringLiteral("AvatarName"), avatarName}};
    // Picture and nickname go only when set, while the avatar type and name are sent even at 0 or
    // empty.
    if (!avatarImg.isEmpty()) fields.insert(QStringLiteral("AvatarValue"), avatarImg);
    if (!nickName.isEmpty()) fields.insert(QStringLiteral("Name"), nickName);
    return fields;
}

// Fills only what an account answer carries: password, certificate, autoLogin, avatarImg,
// upgradePer, badgeList and experienceInfoList keep their defaults.
std::shared_ptr<QxUserInfo> QxUserInfo::userInfoWithInfo(const QVariantMap& answer) {
    auto user = std::make_shared<QxUserInfo>();
    user->email = answer.value(QStringLiteral("Email")).toString();
    user->nickName = answer.value(QStringLiteral("Name")).toString();
    user->avatarType = numberText(answer.value(QStringLiteral("AvatarType")));
    user->avatarName = answer.value(QStringLiteral("AvatarName")).toString();
    user->level = numberText(answer.value(QStringLiteral("Level")));
    user->experience = numberText(answer.value(QStringLiteral("Experience")));
    user->upgradeEx = numberText(answer.value(QStringLiteral("UpgradeEx")));
    user->ranking = numberText(answer.value(QStringLiteral("Ranking")));
    // Empty parts are skipped and the others trimmed, so "1, 3,,7" gives 1, 3 and 7. A part that
    // is not a number is still added, as 0.
    for (const QString& type :
         answer.value(QStringLiteral("ExperienceList")).toString().split(u',', Qt::SkipEmptyParts))
        user->experienceList.append(type.trimmed().toLongLong());
    return user;
}

std::shared_ptr<QxUserInfo> QxUserInfo::forClient() const {
    // The copy is shallow for experienceInfoList: both users point to the same entries, so a
    // change to an entry through one shows in the other.
    auto copy = std::make_shared<QxUserInfo>(*this);
    copy->certificate.clear();
    copy->password.clear();
    return copy;
}

// Writes the password and certificate too; to keep them out, archive the result of forClient()
// instead.
void QxUserInfo::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    coder.encode(QStringLiteral("email"), email);
    coder.encode(QStringLiteral("password"), password);
    coder.encode(QStringLiteral("nickName"), nickName);
    coder.encode(QStringLiteral("certificate"), certificate);
    coder.encode(QStringLiteral("autoLogin"), autoLogin);
    coder.encode(QStringLiteral("avatarType"), avatarType);
    coder.encode(QStringLiteral("avatarName"), avatarName);
    coder.encode(QStringLiteral("avatarImg"), avatarImg);
    coder.encode(QStringLiteral("level"), level);
    coder.encode(QStringLiteral("experience"), experience);
    coder.encode(QStringLiteral("upgradeEx"), upgradeEx);
    coder.encode(QStringLiteral("ranking"), ranking);
    QVariantList types;
    for (qint64 t : experienceList) types.append(t);
    coder.encode(QStringLiteral("experienceList"), types);
    coder.encode(QStringLiteral("upgradePer"), upgradePer);
    coder.encode(QStringLiteral("badgeList"), badgeList);
    // Plain dictionaries: a user record is read with no other class allowed.
    QVariantList entries;
    // Null entries are dropped, so the list may come back shorter than it was.
    for (const auto& entry : experienceInfoList)
        if (entry)
            entries.append(QVariantMap{{QStringLiteral("type"), entry->type},
                                       {QStringLiteral("count"), entry->count},
                                       {QStringLiteral("experience"), entry->experience}});
    coder.encode(QStringLiteral("experienceInfoList"), entries);
}

std::shared_ptr<QxUserInfo> QxUserInfo::initWithCoder(vb::ArchiveDecoder& coder) {
    auto user = std::make_shared<QxUserInfo>();
    user->email = coder.string(QStringLiteral("email"));
    user->password = coder.string(QStringLiteral("password"));
    user->nickName = coder.string(QStringLiteral("nickName"));
    user->certificate = coder.string(QStringLiteral("certificate"));
    user->autoLogin = coder.boolean(QStringLiteral("autoLogin"));
    user->avatarType = coder.integer(QStringLiteral("avatarType"));
    user->avatarName = coder.string(QStringLiteral("avatarName"));
    user->avatarImg = coder.data(QStringLiteral("avatarImg"));
    user->level = coder.integer(QStringLiteral("level"));
    user->experience = coder.integer(QStringLiteral("experience"));
    user->upgradeEx = coder.integer(QStringLiteral("upgradeEx"));
    user->ranking = coder.integer(QStringLiteral("ranking"));
    for (const QVariant& t : coder.array(QStringLiteral("experienceList"))) user->experienceList.append(t.toLongLong());
    user->upgradePer = coder.real(QStringLiteral("upgradePer"));
    for (const QVariant& badge : coder.array(QStringLiteral("badgeList"))) user->badgeList.append(badge.toString());
    for (const QVariant& item : coder.array(QStringLiteral("experienceInfoList"))) {
        const QVariantMap entry = item.toMap();
        // Counts and points below zero become 0 instead of failing the whole user. Without the
        // clamp, -5 points cast to quint64 would read as 18446744073709551611. An entry without a
        // count also gets 0 here, unlike the default of 1 in QxExperienceInfo::initWithCoder().
        const qint64 count = entry.value(QStringLiteral("count")).toLongLong();
        const qint64 points = entry.value(QStringLiteral("experience")).toLongLong();
        user->experienceInfoList.append(
            QxExperienceInfo::experienceWithType(entry.value(QStringLiteral("type")).toLongLong(),
                                                 std::max<qint64>(0, count), quint64(std::max<qint64>(0, points))));
    }
    return user;
}

std::shared_ptr<QxExperienceInfo> QxExperienceInfo::experienceWithType(qint64 type, qint64 count, quint64 experience) {
    auto info = std::make_shared<QxExperienceInfo>();
    info->type = type;
    info->count = count;
    info->experience = experience;
    return info;
}

void QxExperienceInfo::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    coder.encode(QStringLiteral("type"), type);
    coder.encode(QStringLiteral("count"), count);
    coder.encode(QStringLiteral("experience"), experience);
}

std::shared_ptr<QxExperienceInfo> QxExperienceInfo::initWithCoder(vb::ArchiveDecoder& coder) {
    auto info = std::make_shared<QxExperienceInfo>();
    info->type = coder.integer(QStringLiteral("type"));
    // A missing count means one action, but a negative one fails the archive below; negative
    // points are only raised to 0.
    info->count = coder.integer(QStringLiteral("count"), 1);
    info->experience = quint64(std::max<qint64>(0, coder.integer(QStringLiteral("experience"))));
    if (info->count < 0) {
        coder.fail(QStringLiteral("a negative count"));
        return nullptr;
    }
    return info;
}

QVariantMap QxUserSystemHepler::analyzeXML(const QByteArray& xml) {
    QVariantMap fields;
    // Checked before parsing, so an oversized answer yields the same empty map as a malformed one.
    if (xml.size() > 64 * 1024) return fields;
    QXmlStreamReader reader(xml);
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // Only elements directly under the root, at depth 2, become fields. readElementText()
            // reads through the element's end tag, so the loop does not see that tag and depth
            // must be lowered here. With a root holding A and then B, A takes depth to 2 and back
            // to 1; without the decrement B would sit at depth 3 and be missed.
            if (++depth == 2) {
                const QString name = reader.name().toString();
                // Text inside nested elements is left out, and a repeated name keeps the last
                // text.
                fields.insert(name, reader.readElementText(QXmlStreamReader::SkipChildElements));
                --depth;
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // An error can show up after some fields were collected, as in a cut-off answer; the partial
    // map is then thrown away.
    if (reader.hasError()) return {};
    return fields;
}

vb::Error QxUserSystemHepler::errorWithCode(int code) {
    return vb::Error{QString::fromLatin1(ErrorDomain), code,
                     code == 500 ? QStringLiteral("the account service gave no usable answer")
                                 : QStringLiteral("the account service refused the request")};
}

QString QxUserSystemHepler::serialNumber() { return QString::fromLatin1(QSysInfo::machineUniqueId()); }

void qxRegisterUserClasses() {
    static std::once_flag once;
    // Repeated calls from several threads are fine: the registration runs once, and callers
    // arriving meanwhile wait until it is done.
    std::call_once(once, [] {
        vb::registerArchiveClass<QxUserInfo>(QString::fromLatin1(QxUserInfo::ClassName));
        vb::registerArchiveClass<QxExperienceInfo>(QString::fromLatin1(QxExperienceInfo::ClassName));
    });
}
