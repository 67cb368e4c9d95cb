/*
 * Works out a connection log's speeds and whether it is shown, and converts the log to and from
 * two forms: the fixed binary record and a keyed archive. The speeds come from calculateNetSpeed()
 * and must be current before convertToNetData(), which copies them and lets them decide the
 * display flag. The record carries only part of a log. The archive in turn leaves out the speeds,
 * retPid and pidLayer, which are 0 in a decoded log.
 */
#include "libFirewall/QxFirewall/ConnectionData/QxFWTcpLog.h"

#include <cstring>
#include <limits>

namespace {

constexpr int kTcp = 6;
constexpr int kUdp = 17;
constexpr int kIcmp = 1;
// The macOS value of AF_INET6. Other systems number it differently, so the local platform's
// constant cannot replace it.
constexpr int kIPv6 = 30;

// Tells whether a 64-bit integer can be narrowed to int32_t without changing its value.
bool fits32(qint64 v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

}  // namespace

QString QxFWTcpLog::protocolStr() const {
    switch (protocol) {
    case kTcp: return QStringLiteral("TCP");
    case kUdp: return QStringLiteral("UDP");
    case kIcmp: return QStringLiteral("ICMP");
    default: return QStringLiteral("unknown");
    }
}

QString QxFWTcpLog::description() const {
    // Each arg() fills the lowest-numbered marker left, so the calls must follow the numbering;
    // the call with two arguments fills %5 and %6 together.
    return QStringLiteral("IDX[%1] PID[%2] visit %3:%4 on %5(%6) in: %7 B out: %8 B connected: %9")
        .arg(qint64(index))
        .arg(pid)
        .arg(remoteHost.isEmpty() ? remoteIp : remoteHost)
        .arg(remotePort)
        .arg(protocolStr(), domain == kIPv6 ? QStringLiteral("IPv6") : QStringLiteral("IPv4"))
        .arg(qint64(bytes_in))
        .arg(qint64(bytes_out))
        .arg(connected ? 1 : 0);
}

bool QxFWTcpLog::isConnectActive() const { return protocol == kTcp ? connected : active; }

bool QxFWTcpLog::isConnectForDisplay() const {
    // UDP has no connection that ends, so an idle socket would otherwise stay on display as long
    // as it is active.
    if (protocol == kUdp && upSpeed == 0 && downSpeed == 0) return false;
    return isConnectActive();
}

void QxFWTcpLog::calculateNetSpeed(uint64_t previousIn, uint64_t previousOut) {
    // The comparison guards the unsigned subtraction, which would wrap to a huge number if the
    // count had dropped. Going from 3000 to 5000 bytes gives 2000 * 0.5 = 1000 bytes per second.
    upSpeed = bytes_out >= previousOut ? float(double(bytes_out - previousOut) * 0.5) : 0.0f;
    downSpeed = bytes_in >= previousIn ? float(double(bytes_in - previousIn) * 0.5) : 0.0f;
}

void QxFWTcpLog::resetNetSpeed() {
    upSpeed = 0;
    downSpeed = 0;
}

QxFWNetData QxFWTcpLog::convertToNetData() const {
    QxFWNetData data;
    // The struct has no default initialisers and toData() copies out its whole memory, so clearing
    // it first gives every byte a defined value.
    std::memset(static_cast<void*>(&data), 0, sizeof data);
    data.index = index;
    data.bytesIn = bytes_in;
    data.bytesOut = bytes_out;
    data.upSpeed = upSpeed;
    data.downSpeed = downSpeed;
    data.domain = domain;
    data.port = remotePort;
    data.protocol = protocol;
    data.display = isConnectForDisplay() ? 1 : 0;
    // The record has one text field, so a host name takes the place of the address, which is then
    // not sent. hostFlag tells the reader which of the two it got.
    if (!remoteHost.isEmpty()) {
        data.hostFlag = 1;
        data.setText(remoteHost);
    } else {
        data.hostFlag = 0;
        data.setText(remoteIp);
    }
    data.pidLayer = pidLayer;
    return data;
}

std::shared_ptr<QxFWTcpLog> QxFWTcpLog::initWithNetData(const QxFWNetData& data) {
    auto log = std::make_shared<QxFWTcpLog>();
    log->index = data.index;
    log->bytes_in = data.bytesIn;
    log->bytes_out = data.bytesOut;
    log->downSpeed = data.downSpeed;
    log->upSpeed = data.upSpeed;
    log->domain = data.domain;
    log->remotePort = data.port;
    log->protocol = data.protocol;
    log->pidLayer = data.pidLayer;
    // Takes the sender's display flag for every protocol. active is not in the record and keeps
    // its default, false.
    log->connected = data.display != 0;
    if (data.hostFlag == 1)
        log->remoteHost = data.textString();
    else
        log->remoteIp = data.textString();
    return log;
}

std::shared_ptr<QxFWTcpLog> QxFWTcpLog::initWithNetData(const QByteArray& data) {
    QxFWNetData record;
    if (!QxFWNetData::fromData(data, &record)) return nullptr;
    return initWithNetData(record);
}

void QxFWTcpLog::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    coder.encode(QStringLiteral("active"), active);
    coder.encode(QStringLiteral("connected"), connected);
    coder.encode(QStringLiteral("displayed"), displayed);
    coder.encode(QStringLiteral("state"), qint64(state));
    coder.encode(QStringLiteral("pid"), qint64(pid));
    coder.encode(QStringLiteral("uid"), qint64(uid));
    coder.encode(QStringLiteral("domain"), qint64(domain));
    coder.encode(QStringLiteral("type"), qint64(type));
    coder.encode(QStringLiteral("protocol"), qint64(protocol));
    coder.encode(QStringLiteral("remotePort"), qint64(remotePort));
    coder.encode(QStringLiteral("index"), quint64(index));
    coder.encode(QStringLiteral("socket"), quint64(socket));
    coder.encode(QStringLiteral("bytes_in"), quint64(bytes_in));
    coder.encode(QStringLiteral("bytes_out"), quint64(bytes_out));
    // Invalid dates and null texts are left out instead of being written as empty, so a missing
    // host name stays distinct from an empty one.
    if (startDate.isValid()) coder.encode(QStringLiteral("startDate"), startDate);
    if (stopDate.isValid()) coder.encode(QStringLiteral("stopDate"), stopDate);
    if (!remoteIp.isNull()) coder.encode(QStringLiteral("remoteIp"), remoteIp);
    if (!remoteHost.isNull()) coder.encode(QStringLiteral("remoteHost"), remoteHost);
    QVariantList ppids;
    for (int32_t p : ppidArray) ppids.append(qint64(p));
    coder.encode(QStringLiteral("ppidArray"), ppids);
}

std::shared_ptr<QxFWTcpLog> QxFWTcpLog::initWithCoder(vb::ArchiveDecoder& coder) {
    auto log = std::make_shared<QxFWTcpLog>();
    log->active = coder.boolean(QStringLiteral("active"));
    log->connected = coder.boolean(QStringLiteral("connected"));
    log->displayed = coder.boolean(QStringLiteral("displayed"));
    // Names and assignments are matched by position, so both lists must change together. The range
    // is checked before narrowing: 4294967739 would otherwise turn into port 443.
    qint64 ints[7] = {};
    const char* names[7] = {"state", "pid", "uid", "domain", "type", "protocol", "remotePort"};
    for (int i = 0; i < 7; ++i) {
        ints[i] = coder.integer(QLatin1String(names[i]));
        if (!fits32(ints[i])) coder.fail(QStringLiteral("\"%1\" does not fit 32 bits").arg(QLatin1String(names[i])));
    }
    log->state = int32_t(ints[0]);
    log->pid = int32_t(ints[1]);
    log->uid = int32_t(ints[2]);
    log->domain = int32_t(ints[3]);
    log->type = int32_t(ints[4]);
    log->protocol = int32_t(ints[5]);
    log->remotePort = int32_t(ints[6]);
    log->index = coder.uinteger(QStringLiteral("index"));
    log->socket = coder.uinteger(QStringLiteral("socket"));
    log->bytes_in = coder.uinteger(QStringLiteral("bytes_in"));
    log->bytes_out = coder.uinteger(QStringLiteral("bytes_out"));
    log->startDate = coder.date(QStringLiteral("startDate"));
    log->stopDate = coder.date(QStringLiteral("stopDate"));
    // The encoder skips a null text, so its absence is normal and leaves the field null.
    if (coder.contains(QStringLiteral("remoteIp"))) log->remoteIp = coder.string(QStringLiteral("remoteIp"));
    if (coder.contains(QStringLiteral("remoteHost"))) log->remoteHost = coder.string(QStringLiteral("remoteHost"));
    for (const QVariant& v : coder.array(QStringLiteral("ppidArray"))) {
        bool ok = false;
        const qint64 p = v.toLongLong(&ok);
        // toLongLong() also converts a text such as "12", so the stored type is checked as well as
        // the value.
        if (!ok || !fits32(p) || (v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Int)) {
            coder.fail(QStringLiteral("\"ppidArray\" holds something else than process ids"));
            break;
        }
        log->ppidArray.append(int32_t(p));
    }
    // One check covers all the reads above: a failure in any of them discards the partly filled
    // log.
    if (coder.failed()) return nullptr;
    return log;
}

void QxFWTcpLog::registerArchiveClass() {
    vb::registerArchiveClass<QxFWTcpLog>(QString::fromLatin1(kArchiveClassName));
}
