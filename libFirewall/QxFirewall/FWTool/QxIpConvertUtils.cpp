/*
 * Turns a condition's address text into the first and last address of its range, either as raw
 * bytes or as display text. Both forms take the same path: addressPart() splits off the prefix,
 * parse() reads the address and makeRange() works out the two ends. The numeric functions write
 * zeros when the address does not parse, while the text functions fall back to the part before
 * "/".
 */
#include "libFirewall/QxFirewall/FWTool/QxIpConvertUtils.h"

#include <arpa/inet.h>

#include <QStringList>
#include <cstring>

namespace {

// The leading integer of a text as a number reader of the Mac takes it:
// leading blanks, an optional sign, then digits; 0 when there are none.
// Saturates instead of overflowing.
long long leadingInteger(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) negative = text.at(i++) == u'-';
    long long value = 0;
    // Digits stop counting once the value reaches 1000000, so the result never exceeds 9999999.
    // That is still above both address widths, so makeRange() refuses it like any other prefix
    // that is too long.
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        if (value < 1000000) value = value * 10 + (text.at(i).unicode() - u'0');
    }
    return negative ? -value : value;
}

// Address part, and the prefix length when a second part exists (-1 when not).
QString addressPart(const QString& text, long long* prefix) {
    const QStringList parts = text.split(u'/');
    *prefix = parts.size() > 1 ? leadingInteger(parts.at(1)) : -1;
    return parts.value(0);
}

// Applies a prefix of p bits (1 <= p < bytes * 8) to an address of `bytes` bytes.
bool makeRange(const uint8_t* address, int bytes, long long prefix, uint8_t* start, uint8_t* end) {
    // Both ends are set before the prefix is checked, so a false return still leaves a valid range
    // holding just the one address. The numeric callers rely on this and ignore the result.
    std::memcpy(start, address, size_t(bytes));
    std::memcpy(end, address, size_t(bytes));
    if (prefix < 1 || prefix >= bytes * 8) return false;
    for (int i = 0; i < bytes; ++i) {
        const long long bitsHere = prefix - i * 8;
        uint8_t mask = 0;
        if (bitsHere >= 8)
            mask = 0xff;
        else if (bitsHere > 0)
            mask = uint8_t(0xff << (8 - bitsHere));
        start[i] = uint8_t(address[i] & mask);
        end[i] = uint8_t(address[i] | uint8_t(~mask));
    }
    return true;
}

bool parse(int family, const QString& address, uint8_t* out) {
    const QByteArray latin = address.toLatin1();
    return ::inet_pton(family, latin.constData(), out) == 1;
}

QString format(int family, const uint8_t* bytes) {
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(family, bytes, text, sizeof text)) return {};
    return QString::fromLatin1(text);
}

}  // namespace

void QxIpConvertUtils::initIpAddress(const QString& text, int32_t* ipDomains) {
    if (!ipDomains) return;
    *ipDomains = text.split(u'.').size() == 4 ? 2 : 30;
}

void QxIpConvertUtils::convertIPv4(const QString& text, uint32_t* startIp, uint32_t* endIp) {
    if (!startIp || !endIp) return;
    long long prefix = 0;
    uint8_t address[4] = {};
    uint8_t start[4] = {}, end[4] = {};
    // When parsing fails, makeRange() is not called and both ends keep their initial zeros.
    if (parse(AF_INET, addressPart(text, &prefix), address)) makeRange(address, 4, prefix, start, end);
    std::memcpy(startIp, start, 4);
    std::memcpy(endIp, end, 4);
}

void QxIpConvertUtils::convertIPv6(const QString& text, uint8_t* startIPv6, uint8_t* endIPv6) {
    if (!startIPv6 || !endIPv6) return;
    long long prefix = 0;
    uint8_t address[16] = {};
    uint8_t start[16] = {}, end[16] = {};
    if (parse(AF_INET6, addressPart(text, &prefix), address)) makeRange(address, 16, prefix, start, end);
    std::memcpy(startIPv6, start, 16);
    std::memcpy(endIPv6, end, 16);
}

QString QxIpConvertUtils::convertIPv4(const QString& text) {
    long long prefix = 0;
    const QString address = addressPart(text, &prefix);
    uint8_t bytes[4] = {}, start[4] = {}, end[4] = {};
    // An address without a usable prefix is returned as typed, not reformatted.
    if (!parse(AF_INET, address, bytes) || !makeRange(bytes, 4, prefix, start, end)) return address;
    return QStringLiteral("%1 - %2").arg(format(AF_INET, start), format(AF_INET, end));
}

QString QxIpConvertUtils::convertIPv6(const QString& text) {
    long long prefix = 0;
    const QString address = addressPart(text, &prefix);
    uint8_t bytes[16] = {}, start[16] = {}, end[16] = {};
    if (!parse(AF_INET6, address, bytes) || !makeRange(bytes, 16, prefix, start, end)) return address;
    return QStringLiteral("%1 -\n %2").arg(format(AF_INET6, start), format(AF_INET6, end));
}
