#pragma once
// Address texts of firewall conditions turned into numeric ranges.
//
// A text is an address, optionally followed by "/" and a prefix length:
// "10.0.0.5/24" is 10.0.0.0 to 10.0.0.255, "fe80::1/64" is fe80:: to
// fe80::ffff:ffff:ffff:ffff. A prefix below 1 or not below the address width
// (32, 128), or none at all, gives the address alone. An address that does not
// parse gives a range of zeros, which matches nothing useful.

#include <QString>
#include <cstdint>
#include "qxfirewall_export.h"

class QXFIREWALL_EXPORT QxIpConvertUtils {
public:
    // The family of an address text: 2 (IPv4) when it splits at "." into
    // exactly four parts, else 30 (IPv6). Nothing happens without an output.
    static void initIpAddress(const QString& text, int32_t* ipDomains);

    // The IPv4 range in network byte order; nothing when an output is missing.
    static void convertIPv4(const QString& text, uint32_t* startIp, uint32_t* endIp);
    // The IPv6 range (16 bytes each, network order); nothing when an output is missing.
    static void convertIPv6(const QString& text, uint8_t* startIPv6, uint8_t* endIPv6);

    // Display texts of a range: "start - end" (IPv6: "start -\n end") when the
    // text has a usable prefix, else the part before "/".
    static QString convertIPv4(const QString& text);
    static QString convertIPv6(const QString& text);
};
