#include "platform/values/plist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <plist/plist.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// XML is parsed and written here with Qt's stream reader and writer, which keep
// every integer's sign and width. Binary property lists go through libplist,
// converted to and from XML, so there is exactly one mapping of the value model.

namespace vb {
namespace {

constexpr int kMaxDepth = 512;  // nesting deeper than this is treated as malformed

struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

QDateTime parseDate(const QString& text) {
    QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!dt.isValid()) dt = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (dt.isValid()) dt = dt.toUTC();
    return dt;
}

class XmlReader {
public:
    explicit XmlReader(const QByteArray& bytes) : xml_(bytes) {}

    PlistResult read() {
        // Skip to the root element; it is normally <plist>, but a bare value is accepted.
        while (!xml_.atEnd() && !xml_.isStartElement()) xml_.readNext();
        if (xml_.hasError() || xml_.atEnd()) return fail(QStringLiteral("no root element"));
        QVariant value;
        if (xml_.name() == QLatin1String("plist")) {
            if (!nextElement()) return fail(error_.isEmpty() ? QStringLiteral("empty plist") : error_);
        }
        if (!readValue(value, 0)) return fail(error_);
        while (!xml_.atEnd()) {
            xml_.readNext();
            if (xml_.isStartElement()) return fail(QStringLiteral("more than one root value"));
        }
        if (xml_.hasError()) return fail(xml_.errorString());
        return {value, {}};
    }

private:
    PlistResult fail(const QString& why) {
        const QString where = QStringLiteral(" (line %1)").arg(xml_.lineNumber());
        return {QVariant(), why.isEmpty() ? QStringLiteral("malformed property list") + where : why + where};
    }

    // Moves to the next start element at this level; false at an end element.
    bool nextElement() {
        while (!xml_.atEnd()) {
            xml_.readNext();
            if (xml_.isStartElement()) return true;
            if (xml_.isEndElement()) return false;
            if (xml_.isCharacters() && !xml_.isWhitespace()) {
                error_ = QStringLiteral("unexpected text");
                return false;
            }
        }
        error_ = xml_.hasError() ? xml_.errorString() : QStringLiteral("unexpected end of document");
        return false;
    }

    bool setError(const QString& why) {
        if (error_.isEmpty()) error_ = why;
        return false;
    }

    bool readText(QString& out) {
        out = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        return !xml_.hasError() || setError(xml_.errorString());
    }

    bool readValue(QVariant& out, int depth) {
        if (depth > kMaxDepth) return setError(QStringLiteral("nesting too deep"));
        const auto tag = xml_.name();
        if (tag == QLatin1String("dict")) {
            QVariantMap map;
            while (nextElement()) {
                if (xml_.name() != QLatin1String("key")) return setError(QStringLiteral("dict entry without key"));
                QString key;
                if (!readText(key)) return false;
                if (!nextElement()) return setError(QStringLiteral("key without value: ") + key);
                QVariant v;
                if (!readValue(v, depth + 1)) return false;
                map.insert(key, v);
            }
            if (!error_.isEmpty()) return false;
            out = map;
        } else if (tag == QLatin1String("array")) {
            QVariantList list;
            while (nextElement()) {
                QVariant v;
                if (!readValue(v, depth + 1)) return false;
                list.append(v);
            }
            if (!error_.isEmpty()) return false;
            out = list;
        } else if (tag == QLatin1String("string")) {
            QString s;
            if (!readText(s)) return false;
            out = s;
        } else if (tag == QLatin1String("integer")) {
            QString s;
            if (!readText(s)) return false;
            s = s.trimmed();
            // Decimal (a leading zero is no octal mark), or hexadecimal after "0x".
            const bool hex = s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ||
                             s.startsWith(QLatin1String("-0x"), Qt::CaseInsensitive);
            const int base = hex ? 16 : 10;
            if (hex) s.remove(s.indexOf(QLatin1Char('x'), 0, Qt::CaseInsensitive) - 1, 2);
            bool ok = false;
            const qint64 i = s.toLongLong(&ok, base);
            if (ok) {
                out = i;
            } else {
                const quint64 u = s.toULongLong(&ok, base);
                if (!ok) return setError(QStringLiteral("bad integer: ") + s);
                out = u;
            }
        } else if (tag == QLatin1String("real")) {
            QString s;
            if (!readText(s)) return false;
            bool ok = false;
            const QString t = s.trimmed();
            double d = t.toDouble(&ok);
            if (!ok) {
                if (t.compare(QLatin1String("nan"), Qt::CaseInsensitive) == 0)
                    d = std::numeric_limits<double>::quiet_NaN(), ok = true;
                else if (t.compare(QLatin1String("+infinity"), Qt::CaseInsensitive) == 0 ||
                         t.compare(QLatin1String("inf"), Qt::CaseInsensitive) == 0)
                    d = std::numeric_limits<double>::infinity(), ok = true;
                else if (t.compare(QLatin1String("-infinity"), Qt::CaseInsensitive) == 0 ||
                         t.compare(QLatin1String("-inf"), Qt::CaseInsensitive) == 0)
                    d = -std::numeric_limits<double>::infinity(), ok = true;
            }
            if (!ok) return setError(QStringLiteral("bad real: ") + s);
            out = d;
        } else if (tag == QLatin1String("true") || tag == QLatin1String("false")) {
            const bool b = tag == QLatin1String("true");
            QString ignored;
            if (!readText(ignored)) return false;
            out = b;
        } else if (tag == QLatin1String("data")) {
            QString s;
            if (!readText(s)) return false;
            auto decoded = QByteArray::fromBase64Encoding(s.toLatin1().simplified().replace(' ', QByteArray()),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) return setError(QStringLiteral("bad base64 data"));
            out = decoded.decoded;
        } else if (tag == QLatin1String("date")) {
            QString s;
            if (!readText(s)) return false;
            const QDateTime dt = parseDate(s);
            if (!dt.isValid()) return setError(QStringLiteral("bad date: ") + s);
            out = dt;
        } else {
            return setError(QStringLiteral("unknown element <%1>").arg(tag.toString()));
        }
        return true;
    }

    QXmlStreamReader xml_;
    QString error_;
};

bool writeValue(QXmlStreamWriter& w, const QVariant& v, QString* error, int depth) {
    if (depth > kMaxDepth) {
        if (error) *error = QStringLiteral("nesting too deep");
        return false;
    }
    switch (v.typeId()) {
    case QMetaType::QVariantMap: {
        w.writeStartElement(QStringLiteral("dict"));
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            w.writeTextElement(QStringLiteral("key"), it.key());
            if (!writeValue(w, it.value(), error, depth + 1)) return false;
        }
        w.writeEndElement();
        return true;
    }
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = v.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) map.insert(it.key(), it.value());
        return writeValue(w, map, error, depth);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        w.writeStartElement(QStringLiteral("array"));
        for (const QVariant& item : v.toList())
            if (!writeValue(w, item, error, depth + 1)) return false;
        w.writeEndElement();
        return true;
    }
    case QMetaType::QString: w.writeTextElement(QStringLiteral("string"), v.toString()); return true;
    case QMetaType::Bool:
        w.writeEmptyElement(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        return true;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar: w.writeTextElement(QStringLiteral("integer"), QString::number(v.toLongLong())); return true;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: w.writeTextElement(QStringLiteral("integer"), QString::number(v.toULongLong())); return true;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        QString text;
        if (std::isnan(d))
            text = QStringLiteral("nan");
        else if (std::isinf(d))
            text = d > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
        else
            text = QString::number(d, 'g', 17);
        w.writeTextElement(QStringLiteral("real"), text);
        return true;
    }
    case QMetaType::QByteArray:
        w.writeTextElement(QStringLiteral("data"), QString::fromLatin1(v.toByteArray().toBase64()));
        return true;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime().toUTC();
        if (!dt.isValid()) break;
        w.writeTextElement(QStringLiteral("date"), dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        return true;
    }
    default: break;
    }
    if (error)
        *error = QStringLiteral("not a property-list value: %1")
                     .arg(QString::fromLatin1(v.typeName() ? v.typeName() : "invalid"));
    return false;
}

QByteArray writeXml(const QVariant& value, QString* error) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(-1);  // one tab, as the Mac writes it
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeDTD(QStringLiteral(
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    w.writeStartElement(QStringLiteral("plist"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    if (!writeValue(w, value, error, 0)) return {};
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// libplist reads a binary list recursively and unfolds every reference into a
// copy of its object, so a small file can nest deep enough to overflow the stack
// or share arrays until it unfolds into billions of values. This walks the
// object graph first, without recursion, and answers why it must not be read
// (empty when it may). Structure that it cannot follow is left to libplist.
constexpr quint64 kMaxBinaryValues = quint64(1) << 23;

QString binaryShapeProblem(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const quint64 size = quint64(bytes.size());
    auto readBE = [&](quint64 at, unsigned width) {
        quint64 v = 0;
        for (unsigned i = 0; i < width; ++i) v = (v << 8) | data[at + i];
        return v;
    };
    if (size < 8 + 32) return {};
    const quint64 trailer = size - 32;
    const unsigned offsetWidth = data[trailer + 6];
    const unsigned refWidth = data[trailer + 7];
    const quint64 count = readBE(trailer + 8, 8);
    const quint64 top = readBE(trailer + 16, 8);
    const quint64 table = readBE(trailer + 24, 8);
    if (offsetWidth < 1 || offsetWidth > 8 || refWidth < 1 || refWidth > 8 || count == 0 || top >= count || table < 8 ||
        table > trailer || count > (trailer - table) / offsetWidth)
        return {};

    // The references of a container object, as (first byte, number); {0, 0} for other objects.
    auto refsOf = [&](quint64 object, quint64& first, quint64& number) {
        first = number = 0;
        const quint64 at = readBE(table + object * offsetWidth, offsetWidth);
        if (at < 8 || at >= table) return true;
        const unsigned marker = data[at];
        const unsigned type = marker >> 4;
        if (type < 0xa || type > 0xd) return true;
        quint64 n = marker & 0xf;
        quint64 pos = at + 1;
        if (n == 0xf) {
            if (pos >= table || (data[pos] & 0xf0) != 0x10 || (data[pos] & 0x0f) > 3) return false;
            const unsigned width = 1u << (data[pos] & 0x0f);
            if (pos + 1 + width > table) return false;
            n = readBE(pos + 1, width);
            pos += 1 + width;
        }
        if (type == 0xd) {
            if (n > (table - pos) / 2) return false;
            n *= 2;
        }
        if (n > (table - pos) / refWidth) return false;
        first = pos;
        number = n;
        return true;
    };

    enum : char { Unseen, Open, Done };
    std::vector<char> state(count, Unseen);
    std::vector<quint64> values(count, 0);  // values the object unfolds into, itself included
    struct Frame {
        quint64 object, first, number, next;
    };
    std::vector<Frame> stack;
    auto enter = [&](quint64 object) -> QString {
        if (stack.size() > size_t(kMaxDepth)) return QStringLiteral("nesting too deep");
        Frame f{object, 0, 0, 0};
        if (!refsOf(object, f.first, f.number)) return QStringLiteral("malformed binary property list");
        state[object] = Open;
        values[object] = 1;
        stack.push_back(f);
        return {};
    };
    if (QString why = enter(top); !why.isEmpty()) return why;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.number) {
            const quint64 done = f.object;
            state[done] = Done;
            stack.pop_back();
            if (!stack.empty()) {
                quint64& parent = values[stack.back().object];
                parent += values[done];
                if (parent > kMaxBinaryValues) return QStringLiteral("binary property list unfolds too large");
            }
            continue;
        }
        const quint64 child = readBE(f.first + f.next * refWidth, refWidth);
        ++f.next;
        if (child >= count) return QStringLiteral("malformed binary property list");
        if (state[child] == Open) return QStringLiteral("binary property list contains itself");
        if (state[child] == Done) {
            quint64& parent = values[f.object];
            parent += values[child];
            if (parent > kMaxBinaryValues) return QStringLiteral("binary property list unfolds too large");
            continue;
        }
        if (QString why = enter(child); !why.isEmpty()) return why;
    }
    return {};
}

}  // namespace

PlistResult readPlist(const QByteArray& bytes) {
    if (bytes.startsWith("bplist")) {
        if (bytes.size() > std::numeric_limits<uint32_t>::max()) return {{}, QStringLiteral("file too large")};
        if (const QString why = binaryShapeProblem(bytes); !why.isEmpty()) return {{}, why};
        plist_t root = nullptr;
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
        PlistPtr guard(root);
        if (!root) return {{}, QStringLiteral("malformed binary property list")};
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &xml, &length);
        if (!xml) return {{}, QStringLiteral("malformed binary property list")};
        const QByteArray text(xml, int(length));
        plist_to_xml_free(xml);
        return XmlReader(text).read();
    }
    if (bytes.trimmed().isEmpty()) return {{}, QStringLiteral("empty property list")};
    return XmlReader(bytes).read();
}

PlistResult readPlistFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    PlistResult result = readPlist(file.readAll());
    if (!result.ok()) result.error = path + QStringLiteral(": ") + result.error;
    return result;
}

Dict readPlistDict(const QString& path) {
    const PlistResult r = readPlistFile(path);
    return r.ok() ? r.value.toMap() : Dict();
}

QByteArray writePlist(const QVariant& value, PlistFormat format, QString* error) {
    QString why;
    QByteArray xml = writeXml(value, &why);
    if (xml.isEmpty()) {
        if (error) *error = why;
        return {};
    }
    if (format == PlistFormat::Xml) return xml;

    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    PlistPtr guard(root);
    if (!root) {
        if (error) *error = QStringLiteral("cannot encode binary property list");
        return {};
    }
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    if (!bin) {
        if (error) *error = QStringLiteral("cannot encode binary property list");
        return {};
    }
    QByteArray out(bin, int(length));
    plist_to_bin_free(bin);
    return out;
}

bool writePlistFile(const QString& path, const QVariant& value, PlistFormat format, QString* error) {
    const QByteArray bytes = writePlist(value, format, error);
    if (bytes.isEmpty()) return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool isPlistValue(const QVariant& value) {
    QString error;
    QByteArray sink;
    QXmlStreamWriter w(&sink);
    return writeValue(w, value, &error, 0);
}

}  // namespace vb
