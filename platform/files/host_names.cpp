#include "platform/files/host_names.h"

namespace vb {

namespace {

constexpr char16_t kFirstEscape = 0xdc80;
constexpr char16_t kLastEscape = 0xdcff;

// The length of the valid UTF-8 sequence at `p` (of `left` bytes), 0 when the
// byte there starts none: no overlong forms, no surrogates, nothing above
// U+10FFFF.
int sequenceLength(const unsigned char* p, qsizetype left) {
    const unsigned char c = p[0];
    int length = 0;
    if (c < 0x80)
        return 1;
    else if (c >= 0xc2 && c <= 0xdf)
        length = 2;
    else if (c >= 0xe0 && c <= 0xef)
        length = 3;
    else if (c >= 0xf0 && c <= 0xf4)
        length = 4;
    if (length == 0 || length > left) return 0;
    for (int k = 1; k < length; ++k)
        if ((p[k] & 0xc0) != 0x80) return 0;
    if (length >= 3) {
        const unsigned char second = p[1];
        if ((c == 0xe0 && second < 0xa0) || (c == 0xed && second > 0x9f) || (c == 0xf0 && second < 0x90) ||
            (c == 0xf4 && second > 0x8f))
            return 0;
    }
    return length;
}

// The escaped byte at `i`, or -1 where text is not an escape (a low surrogate
// that completes a pair is text).
int escapedByte(const QString& text, qsizetype i) {
    const char16_t c = text.at(i).unicode();
    if (c < kFirstEscape || c > kLastEscape) return -1;
    if (i > 0 && QChar::isHighSurrogate(text.at(i - 1).unicode())) return -1;
    return c - 0xdc00;
}

}  // namespace

// Decoded here rather than by QString::fromUtf8(), which drops a byte-order
// mark at the start of its input: a name's leading U+FEFF is part of the name.
QString decodeHostName(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString out;
    out.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        const int length = sequenceLength(p + i, size - i);
        if (length == 0) {
            out += QChar(char16_t(0xdc00 + p[i]));
            ++i;
            continue;
        }
        char32_t c = length == 1 ? p[i] : p[i] & (0x7f >> length);
        for (int k = 1; k < length; ++k) c = (c << 6) | (p[i + k] & 0x3f);
        if (c > 0xffff) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
        i += length;
    }
    return out;
}

bool hasRawBytes(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i)
        if (escapedByte(text, i) >= 0) return true;
    return false;
}

QByteArray encodeHostName(const QString& text) {
    if (!hasRawBytes(text)) return text.toUtf8();
    QByteArray out;
    out.reserve(text.size() + 8);
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int byte = escapedByte(text, i);
        if (byte < 0) continue;
        out += QStringView(text).mid(start, i - start).toUtf8();
        out += char(byte);
        start = i + 1;
    }
    out += QStringView(text).mid(start).toUtf8();
    return out;
}

QString markHostName(const QString& text) {
    if (!hasRawBytes(text)) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int byte = escapedByte(text, i);
        if (byte >= 0)
            out += QString::asprintf("\\x%02X", unsigned(byte));
        else
            out += text.at(i);
    }
    return out;
}

QString showHostName(const QString& text) {
    if (!hasRawBytes(text)) return text;
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i)
        if (escapedByte(text, i) >= 0) out[i] = QChar(QChar::ReplacementCharacter);
    return out;
}

QUrl hostFileUrl(const QString& hostPath) {
    if (hostPath.isEmpty()) return QUrl();
    if (!hasRawBytes(hostPath)) return QUrl::fromLocalFile(hostPath);
    return QUrl::fromEncoded("file://" + encodeHostName(hostPath).toPercentEncoding("/"), QUrl::StrictMode);
}

QString hostPathOfFileUrl(const QUrl& url) {
    if (!url.isLocalFile()) return QString();
    // A share's URL ("file://server/...") keeps Qt's reading; a path's bytes
    // are exact only in its encoded form.
    if (!url.host().isEmpty()) return url.toLocalFile();
    return decodeHostName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

}  // namespace vb
