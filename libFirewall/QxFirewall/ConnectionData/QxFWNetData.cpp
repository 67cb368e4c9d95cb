/*
 * Turns the connection record into raw bytes and back by copying the struct's memory, so the
 * layout asserted in the header is the format itself.
 */
#include "libFirewall/QxFirewall/ConnectionData/QxFWNetData.h"

#include <cstring>

#include "drvcommon/qx_fw_records.h"

QString QxFWNetData::textString() const {
    return QString::fromUtf8(text, qsizetype(qx_field_text_length(text, kTextSize)));
}

void QxFWNetData::setText(const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    qx_field_text_copy(text, kTextSize, utf8.constData());
}

// Copies the bytes, so the array does not depend on the record's lifetime.
QByteArray QxFWNetData::toData() const { return QByteArray(reinterpret_cast<const char*>(this), kSize); }

bool QxFWNetData::fromData(const QByteArray& data, QxFWNetData* out) {
    if (!out || data.size() != kSize) return false;
    std::memcpy(static_cast<void*>(out), data.constData(), kSize);
    return true;
}
