/*
 * Keeps one rule condition, derives its IP family and range from the address text, and can
 * compare, copy, describe and archive it. initIpAddress() reads the server type and the address
 * together, which is why it runs on setAddress() and again at the end of decoding. The archive is
 * positional, so encodeWithCoder() and initWithCoder() must agree value by value. Reading errors
 * collect in the decoder and discard the whole condition. Only the own path is guarded by a mutex.
 */
#include "libFirewall/QxFirewall/FWRuleData/QxConditionItem.h"

#include <QVariantList>
#include <cstring>
#include <limits>

#include "QxCommon/QxCrypt.h"
#include "libFirewall/QxFirewall/FWTool/QxIpConvertUtils.h"
#include "libFirewall/QxFirewall/FWTool/QxMacFormat.h"
#include "libFirewall/QxFirewall/FWTool/QxPathUtils.h"
#include "libFirewall/QxFirewall/FWTool/QxProcessName.h"
#include "platform/bundles/resources.h"
#include "platform/values/typed_read.h"

QxConditionItem::QxConditionItem() = default;

void QxConditionItem::setAddress(const QString& address) {
    address_ = address;
    initIpAddress();
}

QString QxConditionItem::selfPath() const {
    // Returns a copy made under the lock, so the caller's text is unaffected when another thread
    // sets a new path.
    std::lock_guard<std::mutex> lock(selfPathMutex_);
    return selfPath_;
}

void QxConditionItem::setSelfPath(const QString& path) {
    std::lock_guard<std::mutex> lock(selfPathMutex_);
    selfPath_ = path;
}

void QxConditionItem::initIpAddress() {
    // Cleared before the early return, so a null address or a type other than IP leaves the family
    // at 0. The range fields are not cleared and keep their earlier values.
    domains_ = 0;
    if (address_.isNull() || serverType_ != kServerIp) return;
    QxIpConvertUtils::initIpAddress(address_, &domains_);
    // Only one pair of range fields is written: family 2 fills the 32-bit pair, anything else the
    // 16-byte pair.
    if (domains_ == 2) {
        QxIpConvertUtils::convertIPv4(address_, &startIp_, &endIp_);
    } else {
        QxIpConvertUtils::convertIPv6(address_, startIPv6_, endIPv6_);
    }
}

QString QxConditionItem::realAddress() const {
    // Only an IP condition is cut, so a "/24" after the address is dropped; with other types a
    // slash stays in the text.
    if (serverType_ == kServerIp && address_.contains(u'/')) return address_.section(u'/', 0, 0);
    return address_;
}

namespace {

// Two texts are equal when both are missing or both hold the same characters.
bool sameText(const QString& a, const QString& b) {
    // QString's == treats null and empty as equal, so the null test has to come first to keep a
    // missing text apart from an empty one.
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    return a == b;
}

}  // namespace

// The first test decides whether both aim at the same target, the second whether they are in the
// same state. selfPath() releases its lock before returning, so comparing a condition with itself
// does not deadlock.
int QxConditionItem::compareCondition(const QxConditionItem* other) const {
    if (!other) return kDifferent;
    // Protocols compare by equality: a TCP-only condition and an any-protocol
    // one are different conditions whichever of the two is asked.
    if (serverType_ != other->serverType_ || !sameText(address_, other->address_) || port_ != other->port_ ||
        protocl_ != other->protocl_ || directions_ != other->directions_ || !sameText(selfPath(), other->selfPath()) ||
        untilQuit_ != other->untilQuit_)
        return kDifferent;
    // Index, end port, domain and pidLayer take part in neither test, so conditions that differ
    // only in those count as the same.
    if (important_ != other->important_ || isOn_ != other->isOn_ || connectType_ != other->connectType_ ||
        pid_ != other->pid_)
        return kSameTarget;
    return kSameCondition;
}

std::shared_ptr<QxConditionItem> QxConditionItem::copy() const {
    auto c = std::make_shared<QxConditionItem>();
    c->setIndex(index_);
    c->setServerType(serverType_);
    // The type must be set before the address: with the type still 0, setAddress() would derive no
    // range.
    c->setAddress(address_);
    c->setPort(port_);
    c->setProtocl(protocl_);
    c->setImportant(important_);
    c->setIsOn(isOn_);
    c->setConnectType(connectType_);
    c->setDirections(directions_);
    c->setEndPort(endPort_);
    c->setDomain(domain_);
    // This object's lock is released before the copy's is taken, so the two are never held
    // together.
    c->setSelfPath(selfPath());
    c->setUntilQuit(untilQuit_);
    return c;
}

QString QxConditionItem::description() const {
    // A hide condition is worded without verb or target, so it returns before either is built.
    if (connectType_ == kConnectHide) return QXLOCALESTRING(QStringLiteral("Don't show in Network monitor"));

    QString protocol;
    switch (protocl_) {
    case 6: protocol = QStringLiteral("TCP"); break;
    case 17: protocol = QStringLiteral("UDP"); break;
    case 1: protocol = QStringLiteral("IMCP"); break;
    default: protocol = QXLOCALESTRING(QStringLiteral("Any protocl"));
    }
    // The language is found through the translations themselves: the text for "Country" is a
    // language code, which decides word order and sentence form below.
    const QString language = QXLOCALESTRING(QStringLiteral("Country"));
    const bool chinese = language == QLatin1String("zh_CN");
    const bool english = language == QLatin1String("en");
    const bool hasProtocol = protocl_ != 0;

    QString target;
    if (serverType_ != kServerAny) {
        const QString where = serverType_ == kServerLocal ? QXLOCALESTRING(QStringLiteral("Local Network")) : address_;
        if (port_ != 0) {
            if (hasProtocol) {
                const QString f = QXLOCALESTRING(QStringLiteral("%@ connection to port %d of %@"));
                // The argument order has to match the markers in the translated text. Chinese gets
                // protocol, place, port; the others get protocol, port, place.
                target = chinese ? qxMacFormat(f, {protocol, where, port_}) : qxMacFormat(f, {protocol, port_, where});
            } else {
                const QString f = QXLOCALESTRING(QStringLiteral("any protocol connections to port %d of %@"));
                target = chinese ? qxMacFormat(f, {where, port_}) : qxMacFormat(f, {port_, where});
            }
        } else if (hasProtocol) {
            target = qxMacFormat(QXLOCALESTRING(QStringLiteral("%@ connection to %@")), {protocol, where});
        } else {
            target = qxMacFormat(QXLOCALESTRING(QStringLiteral("any connection to %@")), {where});
        }
    } else if (port_ != 0) {
        target = hasProtocol
                     ? qxMacFormat(QXLOCALESTRING(QStringLiteral("%@ connection to port %d")), {protocol, port_})
                     : qxMacFormat(QXLOCALESTRING(QStringLiteral("any protocol connections to port %d")), {port_});
    } else {
        target = hasProtocol ? qxMacFormat(QXLOCALESTRING(QStringLiteral("%@ connections")), {protocol})
                             : QXLOCALESTRING(QStringLiteral("any connections"));
    }

    // Hide has already returned, so every type other than deny is worded as Allow.
    const QString verb =
        connectType_ == kConnectDeny ? QXLOCALESTRING(QStringLiteral("Deny")) : QXLOCALESTRING(QStringLiteral("Allow"));
    const QString self = selfPath();
    if (chinese) {
        if (!self.isNull()) return verb + qxDisplayNameAtPath(self) + target;
        return verb + target;
    }
    if (english) {
        const QString sentence = verb + u' ' + target;
        if (self.isNull()) return sentence;
        return qxMacFormat(QXLOCALESTRING(QStringLiteral("%@ via %@")), {sentence, qxDisplayNameAtPath(self)});
    }
    // Languages other than these two get the target alone, without verb or program name.
    return target;
}

// --- archive -------------------------------------------------------------------

namespace {

// The number of values encodeWithCoder() appends. The decoder refuses fewer but ignores extra
// ones, so a new value belongs at the end, where it leaves the existing positions unchanged.
constexpr int kArchivedValues = 15;

// Enciphered form of a text; an empty text stands for none (the cipher gives
// no text for it, and every enciphered text is non-empty).
QString encipher(const QString& text) {
    const QString out = text.isEmpty() ? QString() : qxEncryptString(text);
    // A null result is written as an empty text, which ValueReader returns as a null one.
    return out.isNull() ? QStringLiteral("") : out;
}
QString encipherPath(const QString& path) {
    const QString out = QxPathUtils::encipherPath(path);
    return out.isNull() ? QStringLiteral("") : out;
}

// Reads archived values by position and checks their types. A mismatch is recorded in the decoder
// and yields 0, false or a null text, so the caller can read everything in a row and test failed()
// once. It keeps a reference, so the decoder must outlive it.
class ValueReader {
public:
    explicit ValueReader(vb::ArchiveDecoder& coder) : coder_(coder) {}

    int32_t int32(int i) {
        const QVariant v = coder_.valueAt(i);
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        // The range check refuses 2147483648, for example, which would otherwise narrow to
        // -2147483648.
        if (!isInteger(v) || !ok || n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
            return fail(i, "a 32-bit integer"), 0;
        return int32_t(n);
    }
    bool flag(int i) {
        const QVariant v = coder_.valueAt(i);
        // A flag may also be stored as an integer, the form encodeWithCoder() writes; any non-zero
        // number is true.
        if (vb::read::isFlag(v)) return v.toBool();
        if (!isInteger(v)) return fail(i, "a flag"), false;
        return v.toLongLong() != 0;
    }
    quint64 uint64(int i) {
        const QVariant v = coder_.valueAt(i);
        if (!isInteger(v)) return fail(i, "a 64-bit integer"), 0;
        // Converting a signed value keeps its bits, so a packed number stored as a negative
        // integer still yields the same two halves.
        return v.typeId() == QMetaType::ULongLong ? v.toULongLong() : quint64(v.toLongLong());
    }
    // A deciphered text; none for an empty one. A text that does not decipher
    // fails the archive: a condition must never lose its address and so widen.
    QString text(int i) {
        const QVariant v = coder_.valueAt(i);
        if (!vb::read::isString(v)) return fail(i, "a text"), QString();
        const QString stored = v.toString();
        if (stored.isEmpty()) return {};
        const QString plain = qxDecryptString(stored);
        // Null can only mean failure here, because an empty stored text has already returned.
        if (plain.isNull()) fail(i, "an enciphered text");
        return plain;
    }
    // A deciphered path (its bytes exact); none for an empty one.
    QString path(int i) {
        const QVariant v = coder_.valueAt(i);
        if (!vb::read::isString(v)) return fail(i, "a text"), QString();
        const QString stored = v.toString();
        if (stored.isEmpty()) return {};
        const QString plain = QxPathUtils::decipherPath(stored);
        if (plain.isNull()) fail(i, "an enciphered path");
        return plain;
    }

private:
    static bool isInteger(const QVariant& v) {
        const int t = v.typeId();
        return t == QMetaType::LongLong || t == QMetaType::ULongLong || t == QMetaType::Int || t == QMetaType::UInt;
    }
    void fail(int i, const char* what) {
        // The message counts from 1 and the code from 0, so position 11 is reported as value 12.
        coder_.fail(QStringLiteral("condition value %1 is not %2").arg(i + 1).arg(QLatin1String(what)));
    }
    vb::ArchiveDecoder& coder_;
};

}  // namespace

void QxConditionItem::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    coder.append(qint64(serverType_));
    coder.append(encipher(address_));
    coder.append(qint64(port_));
    coder.append(qint64(protocl_));
    coder.append(qint64(important_ ? 1 : 0));
    coder.append(qint64(isOn_ ? 1 : 0));
    coder.append(qint64(connectType_));
    coder.append(qint64(directions_));
    coder.append(qint64(endPort_));
    coder.append(qint64(domain_));
    coder.append(qint64(untilQuit_ ? 1 : 0));
    // Packs the index into the low 32 bits and pidLayer into the high 32. The casts through
    // uint32_t keep a negative index from spreading its sign into the upper half. Index 7 with
    // layer 2 gives 2 * 4294967296 + 7 = 8589934599.
    coder.append(quint64(uint32_t(index_)) | (quint64(uint32_t(pidLayer_)) << 32));
    coder.append(qint64(pid_));
    // Also written on its own, and this is the value the decoder uses for pidLayer.
    coder.append(qint64(pidLayer_));
    coder.append(encipherPath(selfPath()));
}

std::shared_ptr<QxConditionItem> QxConditionItem::initWithCoder(vb::ArchiveDecoder& coder) {
    if (coder.count() < kArchivedValues) {
        coder.fail(QStringLiteral("a condition holds %1 values, not %2").arg(coder.count()).arg(kArchivedValues));
        return nullptr;
    }
    ValueReader r(coder);
    auto c = std::make_shared<QxConditionItem>();
    c->serverType_ = r.int32(0);
    // Set directly and not through setAddress(), so that the range is derived once, after all
    // values have been read without error.
    c->address_ = r.text(1);
    c->port_ = r.int32(2);
    c->protocl_ = r.int32(3);
    c->important_ = r.flag(4);
    c->isOn_ = r.flag(5);
    c->connectType_ = r.int32(6);
    c->directions_ = r.int32(7);
    c->endPort_ = r.int32(8);
    c->domain_ = r.int32(9);
    c->untilQuit_ = r.flag(10);
    // Keeps the low half only: 8589934599 gives index 7. The cast to a signed type restores a
    // negative index, so 4294967295 becomes -1.
    c->index_ = int32_t(uint32_t(r.uint64(11) & 0xffffffffu));
    c->pid_ = r.int32(12);
    c->pidLayer_ = r.int32(13);
    // Written without the lock, since no other thread can know this new object yet.
    c->selfPath_ = r.path(14);
    if (coder.failed()) return nullptr;
    // Neither the family nor the range is archived, so both must be rebuilt from the type and
    // address just read.
    c->initIpAddress();
    return c;
}

void QxConditionItem::registerArchiveClass() {
    vb::registerArchiveClass<QxConditionItem>(QString::fromLatin1(kArchiveClassName));
}
