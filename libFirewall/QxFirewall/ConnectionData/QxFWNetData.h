#pragma once
// QxFWNetData: one remote endpoint of an application's connections as it
// crosses from the monitor to the main application: a 256-byte record in the
// machine's byte order (both programs run on the same machine).
//
//   offset  size  content
//        0     8  index of the first log merged into the record
//        8     8  bytes received, summed over the merged logs
//       16     8  bytes sent, summed
//       24   200  host name (hostFlag 1) or address text (0): UTF-8, at most
//                 199 bytes, NUL-terminated, the rest zero
//      224     4  hostFlag
//      228     4  pidLayer
//      232     4  remote port
//      236     4  address family
//      240     4  protocol
//      244     4  upload speed, summed (f32, bytes per second)
//      248     4  download speed, summed (f32)
//      252     4  display flag: 1 when a merged log is shown as connected

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include "qxfirewall_export.h"

struct QXFIREWALL_EXPORT QxFWNetData {
    static constexpr int kSize = 256;
    static constexpr int kTextSize = 200;

    uint64_t index;
    uint64_t bytesIn;
    uint64_t bytesOut;
    char text[kTextSize];
    int32_t hostFlag;
    int32_t pidLayer;
    int32_t port;
    int32_t domain;
    int32_t protocol;
    float upSpeed;
    float downSpeed;
    uint32_t display;

    // The text field up to its terminator, within the field.
    QString textString() const;
    // Stores the text as UTF-8, cut to 199 bytes (not inside a character).
    void setText(const QString& value);

    // The 256 bytes.
    QByteArray toData() const;
    // Reads a record; false (and *out untouched) unless the data is exactly
    // 256 bytes.
    static bool fromData(const QByteArray& data, QxFWNetData* out);
};

static_assert(sizeof(QxFWNetData) == QxFWNetData::kSize);
static_assert(offsetof(QxFWNetData, index) == 0);
static_assert(offsetof(QxFWNetData, bytesIn) == 8);
static_assert(offsetof(QxFWNetData, bytesOut) == 16);
static_assert(offsetof(QxFWNetData, text) == 24);
static_assert(offsetof(QxFWNetData, hostFlag) == 224);
static_assert(offsetof(QxFWNetData, pidLayer) == 228);
static_assert(offsetof(QxFWNetData, port) == 232);
static_assert(offsetof(QxFWNetData, domain) == 236);
static_assert(offsetof(QxFWNetData, protocol) == 240);
static_assert(offsetof(QxFWNetData, upSpeed) == 244);
static_assert(offsetof(QxFWNetData, downSpeed) == 248);
static_assert(offsetof(QxFWNetData, display) == 252);
static_assert(sizeof(float) == 4);
