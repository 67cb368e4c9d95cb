/*
 * Turns property-list bytes into QVariant trees and back, in the XML and the binary form. Reading
 * looks at the leading bytes and hands the input to one of two single-use readers, which return a
 * value or an error text. Writing first counts the least size a value can take, then encodes it
 * under the same byte bound, and the file functions save the result through a temporary file. The
 * readers and writers share one depth limit and one date rule. In the writing functions an empty
 * byte array means refusal, since even the smallest list has a header.
 */
#include "platform/values/plist.h"

#include "platform/log/log.h"
#include "platform/values/typed_read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <vector>

// XML is parsed and written here with Qt's stream reader and writer, which keep
// every integer's sign and width; the binary form is read and written below.

namespace vb {
namespace {

// The root counts as depth 0, so 513 nested levels pass and the next is refused. Both readers and
// both writers use this limit, so nesting accepted by a writer is accepted again on reading. It
// also bounds their recursion.
constexpr int kMaxDepth = 512;  // nesting deeper than this is treated as malformed

// Dates are whole seconds in the years 1 to 9999, the range both forms carry.
bool dateInRange(const QDateTime& dt) { return dt.isValid() && dt.date().year() >= 1 && dt.date().year() <= 9999; }

// Gives a UTC time, or an invalid one when neither ISO pattern fits; the callers test validity. A
// text with an offset is shifted: 12:00:00+02:00 becomes 10:00:00 UTC.
QDateTime parseDate(const QString& text) {
    QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!dt.isValid()) dt = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    // Relabels the clock reading without moving it, so 03:04:05 stays 03:04:05. This has to come
    // before toUTC, which would shift a local time by the machine's own zone and make the result
    // depend on where it is read.
    if (dt.isValid() && dt.timeSpec() == Qt::LocalTime) dt.setTimeSpec(Qt::UTC);  // no zone given: UTC
    if (dt.isValid()) dt = dt.toUTC();
    return dt;
}

// A recursive pull parser over one document. The rule its methods share is the stream position:
// readValue starts on a value's start tag and leaves on the matching end tag, and nextElement goes
// on from there. A branch that returned earlier would make the enclosing loop misread the rest.
class XmlReader {
public:
    explicit XmlReader(const QByteArray& bytes) : xml_(bytes) {}

    // Finds the root, reads one value, then drains the rest of the document so that trailing
    // content or a late syntax error still fails the whole read.
    PlistResult read() {
        // Skip to the root element; it is normally <plist>, but a bare value is accepted.
        // An external entity is never fetched and would read as nothing
        // wherever it is named: a document declaring one is refused.
        while (!xml_.atEnd() && !xml_.isStartElement()) {
            // The DTD token comes before the root's start tag, so entity declarations are seen
            // here, ahead of any text that could name them. A DOCTYPE with a public identifier but
            // no entity declarations passes.
            xml_.readNext();
            if (xml_.isDTD())
                for (const QXmlStreamEntityDeclaration& entity : xml_.entityDeclarations())
                    if (!entity.systemId().isEmpty() || !entity.publicId().isEmpty())
                        return fail(QStringLiteral("external entity %1").arg(entity.name().toString()));
        }
        if (xml_.hasError() || xml_.atEnd()) return fail(QStringLiteral("no root element"));
        QVariant value;
        // Inside <plist> the value is the first child, so the reader moves one element further.
        // For a bare root the current element is already the value.
        if (xml_.name() == QLatin1String("plist")) {
            // nextElement also answers false at a plain end tag, without setting error_. An empty
            // error_ therefore means <plist/>, and a filled one names the real fault.
            if (!nextElement()) return fail(error_.isEmpty() ? QStringLiteral("empty plist") : error_);
        }
        if (!readValue(value, 0)) return fail(error_);
        // End tags, comments and blank text pass here, which lets the closing </plist> through.
        while (!xml_.atEnd()) {
            xml_.readNext();
            if (xml_.isStartElement()) return fail(QStringLiteral("more than one root value"));
            if (xml_.isCharacters() && !xml_.isWhitespace()) return fail(QStringLiteral("text after the root value"));
            if (xml_.isEntityReference()) return fail(QStringLiteral("entity after the root value"));
        }
        // An unclosed or broken tail ends the loop too, so the stream's own error is checked
        // before the value is given out.
        if (xml_.hasError()) return fail(xml_.errorString());
        return {value, {}};
    }

private:
    // The line is where the stream stands now, which for an unclosed element can be well past its
    // start.
    PlistResult fail(const QString& why) {
        const QString where = QStringLiteral(" (line %1)").arg(xml_.lineNumber());
        return {QVariant(), why.isEmpty() ? QStringLiteral("malformed property list") + where : why + where};
    }

    // Moves to the next start element at this level; false at an end element.
    bool nextElement() {
        // Comments, processing instructions and blank text match none of the tests and are
        // skipped. False has two meanings, end of the container or an error, so callers look at
        // error_ after their loop.
        while (!xml_.atEnd()) {
            xml_.readNext();
            if (xml_.isStartElement()) return true;
            if (xml_.isEndElement()) return false;
            if ((xml_.isCharacters() && !xml_.isWhitespace()) || xml_.isEntityReference()) {
                error_ = QStringLiteral("unexpected text");
                return false;
            }
        }
        error_ = xml_.hasError() ? xml_.errorString() : QStringLiteral("unexpected end of document");
        return false;
    }

    // The first error wins, so a general message from an outer level does not hide the precise one
    // from an inner level. It returns false so that callers can fail in one statement.
    bool setError(const QString& why) {
        if (error_.isEmpty()) error_ = why;
        return false;
    }

    // The text of the current element. An entity the reader cannot resolve
    // (an external one, or one only an external DTD could declare) is refused
    // rather than read as nothing.
    bool readText(QString& out) {
        // Text can arrive in several pieces, so it is collected up to the end tag: a<!-- x -->b
        // reads as "ab". Success leaves the reader on that end tag.
        out.clear();
        while (!xml_.atEnd()) {
            switch (xml_.readNext()) {
            case QXmlStreamReader::Characters: out += xml_.text(); break;
            case QXmlStreamReader::EntityReference:
                if (xml_.text().isEmpty())
                    return setError(QStringLiteral("unresolved entity &%1;").arg(xml_.name().toString()));
                out += xml_.text();
                break;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction: break;
            case QXmlStreamReader::EndElement: return true;
            case QXmlStreamReader::StartElement: return setError(QStringLiteral("element inside a text"));
            default: return setError(xml_.hasError() ? xml_.errorString() : QStringLiteral("malformed text"));
            }
        }
        return setError(xml_.hasError() ? xml_.errorString() : QStringLiteral("unexpected end of document"));
    }

    // Reads the element the stream stands on, and on failure leaves the reason in error_.
    // Containers call it again with depth + 1, and out is assigned only once the whole value has
    // been read.
    bool readValue(QVariant& out, int depth) {
        if (depth > kMaxDepth) return setError(QStringLiteral("nesting too deep"));
        const auto tag = xml_.name();
        if (tag == QLatin1String("dict")) {
            QVariantMap map;
            // Each turn consumes one key and its value, so the next element has to be a key again;
            // two values in a row are refused.
            while (nextElement()) {
                if (xml_.name() != QLatin1String("key")) return setError(QStringLiteral("dict entry without key"));
                QString key;
                if (!readText(key)) return false;
                // If nextElement failed on stray text, its message is already in error_ and
                // setError keeps it. The message given here remains only for a dictionary that
                // ends after a key.
                if (!nextElement()) return setError(QStringLiteral("key without value: ") + key);
                QVariant v;
                if (!readValue(v, depth + 1)) return false;
                // A repeated key replaces the earlier entry, so the last one in the document
                // counts.
                map.insert(key, v);
            }
            // The loop also ends on an error; without this test a damaged dictionary would be
            // returned cut short as if complete. The array branch needs the same test.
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
            if (hex && (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))))
                return setError(QStringLiteral("bad integer: ") + s);
            bool ok = false;
            // The signed reading is tried first, so a quint64 results only for values above
            // 9223372036854775807. 5 gives a qint64 and 18446744073709551615 a quint64, while a
            // number that fits neither is refused.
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
            QString content;
            // Read even though no text is expected: it brings the stream to the end tag, which the
            // enclosing loop relies on. <true></true> and blank content are accepted.
            if (!readText(content)) return false;
            if (!content.trimmed().isEmpty()) return setError(QStringLiteral("<%1> with content").arg(tag.toString()));
            out = b;
        } else if (tag == QLatin1String("data")) {
            QString s;
            if (!readText(s)) return false;
            // Base64 in these files is often wrapped and indented, and the strict decoder would
            // stop at a line break, so blanks are removed first. A character outside Latin-1
            // becomes a question mark in toLatin1 and then fails the decoding.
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
    // The first error met, empty while there is none. The container loops rely on it being empty
    // to tell a normal end from a failure.
    QString error_;
};

// XML 1.0 carries tab, LF, CR and the characters from U+0020 on, but for
// U+FFFE, U+FFFF and unpaired surrogates. CR is written as a character
// reference, since a reader turns a literal one into LF.
bool writeXmlText(QXmlStreamWriter& w, const QString& tag, const QString& text, QString* error) {
    // The whole text is checked before the start tag is written, so a refused text adds nothing to
    // the output.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        bool ok = c >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r';
        if (c == 0xfffe || c == 0xffff) ok = false;
        // A pair is taken as one step: for D83D DE00 the test succeeds and i moves past the second
        // half, which would otherwise be seen as a lone low surrogate and refused.
        if (QChar::isHighSurrogate(c)) {
            ok = i + 1 < text.size() && text[i + 1].isLowSurrogate();
            i += ok ? 1 : 0;
        } else if (QChar::isLowSurrogate(c)) {
            ok = false;
        }
        if (!ok) {
            if (error)
                *error = QStringLiteral("character U+%1 cannot be written in XML").arg(int(c), 4, 16, QLatin1Char('0'));
            return false;
        }
    }
    w.writeStartElement(tag);
    // Splitting at CR leaves the gaps where the references belong: "a\rb" gives two parts and is
    // written as a&#13;b. A lone CR gives two empty parts and so exactly one reference.
    const QStringList parts = text.split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) w.writeEntityReference(QStringLiteral("#13"));
        if (!parts[i].isEmpty()) w.writeCharacters(parts[i]);
    }
    w.writeEndElement();
    return true;
}

// The wording doubles as a signal: fileBytes compares an error with this text to tell a value over
// the bound from one that XML cannot carry. Size refusals therefore have to take their message
// from here.
QString tooLarge(qint64 maxBytes) {
    return QStringLiteral("the property list would be larger than %1 bytes").arg(maxBytes);
}

// The output written so far and the most it may hold (0: no bound).
struct XmlBound {
    // Points at the array the stream writer is filling. writeXml owns both, so the pointer holds
    // for the whole recursion.
    const QByteArray* out;
    qint64 maxBytes;
};

// Writes one value and what it contains. On failure, elements may be left open in the output, so
// the caller has to discard what was written.
bool writeValue(QXmlStreamWriter& w, const QVariant& v, QString* error, int depth, const XmlBound& bound) {
    if (depth > kMaxDepth) {
        if (error) *error = QStringLiteral("nesting too deep");
        return false;
    }
    // Tested on entering each value, so the output can overshoot by what was written since the
    // last test. This stops a widely shared value early, and writeXml checks the final size again.
    if (bound.maxBytes > 0 && bound.out->size() > bound.maxBytes) {
        if (error) *error = tooLarge(bound.maxBytes);
        return false;
    }
    switch (v.typeId()) {
    case QMetaType::QVariantMap: {
        w.writeStartElement(QStringLiteral("dict"));
        // A QVariantMap runs in key order, so equal dictionaries give the same text.
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!writeXmlText(w, QStringLiteral("key"), it.key(), error)) return false;
            if (!writeValue(w, it.value(), error, depth + 1, bound)) return false;
        }
        w.writeEndElement();
        return true;
    }
    // A hash has no dependable order, so it is sorted into a map first. The depth stays the same
    // because this is still the same value, not a child.
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = v.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) map.insert(it.key(), it.value());
        return writeValue(w, map, error, depth, bound);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        w.writeStartElement(QStringLiteral("array"));
        for (const QVariant& item : v.toList())
            if (!writeValue(w, item, error, depth + 1, bound)) return false;
        w.writeEndElement();
        return true;
    }
    case QMetaType::QString: return writeXmlText(w, QStringLiteral("string"), v.toString(), error);
    case QMetaType::Bool:
        w.writeEmptyElement(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        return true;
    // Signed and unsigned types take separate conversions; through the signed one,
    // 18446744073709551615 would come out as -1.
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
        // The words for values that are not finite are ones XmlReader accepts. For the others, 17
        // significant digits are enough to get the identical double back, at the price of 0.1
        // appearing as 0.10000000000000001.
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
        // The pattern ends in a literal Z, so the time has to be in UTC before it is formatted.
        // Milliseconds are dropped, which rounds towards the past as the binary writer does.
        const QDateTime dt = v.toDateTime().toUTC();
        if (!dateInRange(dt)) {
            if (error) *error = QStringLiteral("date out of range");
            return false;
        }
        w.writeTextElement(QStringLiteral("date"), dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        return true;
    }
    default: break;
    }
    // An invalid QVariant also ends here, so a null inside a list or dictionary refuses the whole
    // value instead of being skipped.
    if (error)
        *error = QStringLiteral("not a property-list value: %1")
                     .arg(QString::fromLatin1(v.typeName() ? v.typeName() : "invalid"));
    return false;
}

QByteArray writeXml(const QVariant& value, QString* error, qint64 maxBytes) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(-1);  // one tab, as the Mac writes it
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeDTD(QStringLiteral(
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    w.writeStartElement(QStringLiteral("plist"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    // A failure can leave half a document in out, so nothing of it is returned.
    if (!writeValue(w, value, error, 0, XmlBound{&out, maxBytes})) return {};
    w.writeEndElement();
    w.writeEndDocument();
    // Covers the last value and the closing tags, which no test inside writeValue has seen.
    if (maxBytes > 0 && out.size() > maxBytes) {
        if (error) *error = tooLarge(maxBytes);
        return {};
    }
    return out;
}

// ---------------------------------------------------------------- binary form
//
// "bplist00": objects, an offset table and a 32-byte trailer (offset width,
// reference width, object count, top object, table position). Containers hold
// references (object numbers), so one object may be reached many times and a
// small file can describe a huge value. The reader first walks the graph
// without recursion and counts what it would unfold into, with repetition; only
// a file within kMaxUnfoldedValues (or one value per byte of the file, for
// large files that share nothing) is converted. Each object is converted once
// and shared afterwards (Qt's implicit sharing), so converting costs time in
// proportion to the file.
//
// The form is read and written here rather than through libplist: its node
// interface keeps strings only up to their first NUL, the low half of 16-byte
// integers and dates as 32-bit seconds, and its writer uniques data objects by
// node address, so equal values could give different bytes.

constexpr quint64 kMaxUnfoldedValues = quint64(1) << 20;
// The days from 1970 to 2001 are 31 * 365 plus 8 leap days, 11323 in all, and 11323 * 86400 gives
// this number.
constexpr qint64 kSecondsFrom1970To2001 = 978307200;

QDateTime referenceDate() { return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC); }

// Works in three passes that must keep their order: parseObject checks each object's extent,
// checkShape checks the references and the nesting, and convert then reads without testing either
// again. The input bytes are not copied, so they have to outlive the reader.
class BinaryReader {
public:
    explicit BinaryReader(const QByteArray& bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.constData())), size_(quint64(bytes.size())) {}

    PlistResult read() {
        // The shortest input considered is the 8-byte header plus the 32-byte trailer; a smaller
        // size would wrap the subtraction below.
        if (size_ < 8 + 32 || std::memcmp(data_, "bplist00", 8) != 0)
            return fail(QStringLiteral("not a binary property list"));
        const quint64 trailer = size_ - 32;
        offsetWidth_ = data_[trailer + 6];
        refWidth_ = data_[trailer + 7];
        count_ = be(trailer + 8, 8);
        const quint64 top = be(trailer + 16, 8);
        table_ = be(trailer + 24, 8);
        // The order matters: the width is known to be non-zero before it divides, and the table to
        // lie before the trailer before the two are subtracted. With the table at 60, the trailer
        // at 68 and one-byte offsets, at most 8 objects pass. The count is thus bounded by the
        // file's size before any vector is sized from it.
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8 || count_ == 0 || top >= count_ ||
            table_ < 8 || table_ > trailer || count_ > (trailer - table_) / offsetWidth_)
            return fail({});
        // One-byte references can name 256 objects, so a larger count contradicts the width. Width
        // 8 is left out because shifting a 64-bit value by 64 is undefined.
        if (refWidth_ < 8 && count_ > (quint64(1) << (8 * refWidth_))) return fail({});
        objects_.resize(count_);
        // Every object in the table is checked, even one the top object does not reach, so a
        // single bad entry refuses the file.
        for (quint64 i = 0; i < count_; ++i)
            if (!parseObject(i)) return fail({});
        if (QString why = checkShape(top); !why.isEmpty()) return fail(why);
        // An invalid QVariant in a slot means that object has not been converted yet.
        converted_.resize(count_);
        QVariant value;
        if (!convert(top, value)) return fail(error_);
        return {value, {}};
    }

private:
    enum class Kind : char { Bool, Int, Real, Date, Data, Ascii, Utf16, Uid, Array, Dict };
    struct Object {
        Kind kind = Kind::Bool;
        quint64 at = 0;      // first byte of the payload (or of the references)
        quint64 length = 0;  // payload bytes, UTF-16 units or references (a dictionary: its entries)
        // The whole marker byte is kept because a Bool has no payload: its value lies in the low
        // four bits.
        unsigned marker = 0;
    };

    PlistResult fail(const QString& why) {
        return {QVariant(), why.isEmpty() ? QStringLiteral("malformed binary property list") : why};
    }

    // Reads a big-endian number, so 01 02 gives 258. It checks no bounds; the caller must have
    // shown that the bytes lie in the input and that width is at most 8.
    quint64 be(quint64 at, unsigned width) const {
        quint64 v = 0;
        for (unsigned i = 0; i < width; ++i) v = (v << 8) | data_[at + i];
        return v;
    }

    // Decodes an object's marker and length and checks that it lies before the offset table.
    bool parseObject(quint64 index) {
        // The offset must fall after the 8-byte header and before the table. That leaves pos, one
        // past the marker, no greater than table_, which the subtraction in room depends on.
        const quint64 at = be(table_ + index * offsetWidth_, offsetWidth_);
        if (at < 8 || at >= table_) return false;
        Object& o = objects_[index];
        o.marker = data_[at];
        const unsigned low = o.marker & 0xf;
        quint64 pos = at + 1;
        // Compares with what is left instead of adding to pos, so a huge length cannot wrap round
        // and pass.
        auto room = [&](quint64 bytes) { return bytes <= table_ - pos; };
        // Lengths up to 14 sit in the marker. A low half of 15 means that an integer follows: 5F
        // 10 14 is a text of 20 characters, and pos moves on by two bytes to its first one.
        auto length = [&](quint64& n) {
            n = low;
            if (low != 0xf) return true;
            if (!room(1) || (data_[pos] & 0xf0) != 0x10 || (data_[pos] & 0x0f) > 3) return false;
            const unsigned width = 1u << (data_[pos] & 0x0f);
            if (!room(1 + width)) return false;
            n = be(pos + 1, width);
            pos += 1 + width;
            return true;
        };
        quint64 bytes = 0;
        switch (o.marker >> 4) {
        case 0x0:
            if (low != 0x8 && low != 0x9) return false;
            o.kind = Kind::Bool;
            break;
        case 0x1:
            if (low > 4) return false;
            o.kind = Kind::Int;
            bytes = o.length = quint64(1) << low;
            break;
        case 0x2:
            if (low != 2 && low != 3) return false;
            o.kind = Kind::Real;
            bytes = o.length = quint64(1) << low;
            break;
        case 0x3:
            if (low != 3) return false;
            o.kind = Kind::Date;
            bytes = o.length = 8;
            break;
        case 0x4:
        case 0x5:
        case 0x6:
            if (!length(o.length)) return false;
            o.kind = (o.marker >> 4) == 0x4 ? Kind::Data : (o.marker >> 4) == 0x5 ? Kind::Ascii : Kind::Utf16;
            // Without this, doubling the unit count could wrap to a small number and pass the room
            // test.
            if (o.kind == Kind::Utf16 && o.length > std::numeric_limits<quint64>::max() / 2) return false;
            bytes = o.kind == Kind::Utf16 ? o.length * 2 : o.length;
            break;
        case 0x8:
            // The low half holds the width less one, so 0x80 has one byte and 0x87 eight. Wider
            // ones are refused because be reads at most eight.
            o.kind = Kind::Uid;
            bytes = o.length = low + 1;
            if (o.length > 8) return false;
            break;
        case 0xa:
        case 0xd:
            if (!length(o.length)) return false;
            o.kind = (o.marker >> 4) == 0xa ? Kind::Array : Kind::Dict;
            // Divides rather than multiplies, since the product could overflow. With 100 bytes
            // left and two-byte references, a dictionary may have 25 entries, each taking a key
            // and a value reference.
            if (o.length > (table_ - pos) / refWidth_ / (o.kind == Kind::Dict ? 2 : 1)) return false;
            bytes = o.length * refWidth_ * (o.kind == Kind::Dict ? 2 : 1);
            break;
        default: return false;  // null, sets and unknown markers are no value of ours
        }
        if (!room(bytes)) return false;
        if ((o.kind == Kind::Data || o.kind == Kind::Ascii || o.kind == Kind::Utf16) && bytes > quint64(kMaxString))
            return false;
        // Set only after the checks, so at and length always describe bytes that lie before the
        // offset table.
        o.at = pos;
        return true;
    }

    // A dictionary stores all key references first and then all value references, so entry i has
    // its key at i and its value at length + i.
    quint64 refAt(const Object& o, quint64 i) const { return be(o.at + i * refWidth_, refWidth_); }
    quint64 refCount(const Object& o) const {
        return o.kind == Kind::Array ? o.length : o.kind == Kind::Dict ? o.length * 2 : 0;
    }

    // Walks the graph from the top without recursion: references in range, no
    // object inside itself, nesting within kMaxDepth, and the unfolded size.
    QString checkShape(quint64 top) {
        // Open marks an object still on the stack, which makes it an ancestor of the one being
        // looked at. Done marks one whose unfolded size is final.
        enum : char { Unseen, Open, Done };
        std::vector<char> state(count_, Unseen);
        std::vector<quint64> unfolded(count_, 0);  // values the object unfolds into, itself included
        const quint64 limit = std::max(kMaxUnfoldedValues, size_);
        struct Frame {
            quint64 object, next;
        };
        std::vector<Frame> stack;
        auto enter = [&](quint64 object) {
            state[object] = Open;
            unfolded[object] = 1;
            stack.push_back({object, 0});
        };
        // Both sizes are within the limit before the addition, so the sum cannot overflow. Sharing
        // is what makes it grow: an array naming one scalar twice counts 3, an array naming that
        // one twice 7. After 19 such levels it is 1048575, and the 20th passes the limit for a
        // small file.
        auto add = [&](quint64 parent, quint64 child) {
            unfolded[parent] += unfolded[child];
            return unfolded[parent] <= limit;
        };
        enter(top);
        while (!stack.empty()) {
            Frame& f = stack.back();
            const Object& o = objects_[f.object];
            // Scalars have no references and close at once with size 1. A container closes after
            // its last child and then adds its size to its parent.
            if (f.next == refCount(o)) {
                const quint64 done = f.object;
                state[done] = Done;
                stack.pop_back();
                if (!stack.empty() && !add(stack.back().object, done))
                    return QStringLiteral("binary property list unfolds too large");
                continue;
            }
            const quint64 child = refAt(o, f.next);
            if (child >= count_) return QStringLiteral("malformed binary property list");
            // Positions below length are the key half of a dictionary. Checking here lets convert
            // call toString on a key without asking its kind.
            if (o.kind == Kind::Dict && f.next < o.length && objects_[child].kind != Kind::Ascii &&
                objects_[child].kind != Kind::Utf16)
                return QStringLiteral("dictionary key that is not a string");
            // Advanced before enter is called, because the push may move the stack's storage and
            // leave f dangling.
            ++f.next;
            if (state[child] == Open) return QStringLiteral("binary property list contains itself");
            // A finished object is not walked again; its known size is added once more. This keeps
            // the walk proportional to the number of references while still counting repetition.
            if (state[child] == Done) {
                if (!add(f.object, child)) return QStringLiteral("binary property list unfolds too large");
                continue;
            }
            if (stack.size() > size_t(kMaxDepth)) return QStringLiteral("nesting too deep");
            enter(child);
        }
        return {};
    }

    bool setError(const QString& why) {
        if (error_.isEmpty()) error_ = why;
        return false;
    }

    // Recursion is bounded by checkShape's depth limit; each object is converted once.
    bool convert(quint64 index, QVariant& out) {
        // Every kind converts to a valid QVariant, so validity is enough to show that the work has
        // been done.
        if (converted_[index].isValid()) {
            out = converted_[index];
            return true;
        }
        const Object& o = objects_[index];
        const char* p = reinterpret_cast<const char*>(data_ + o.at);
        switch (o.kind) {
        case Kind::Bool: out = (o.marker & 0xf) == 0x9; break;
        case Kind::Int: {
            // For sixteen bytes this is the lower half, which starts eight bytes in.
            const quint64 low = be(o.at + (o.length == 16 ? 8 : 0), o.length == 16 ? 8 : unsigned(o.length));
            if (o.length < 8) {
                // One, two and four bytes are unsigned in this form, so FF means 255. A negative
                // number takes eight bytes or more.
                out = qint64(low);
            } else if (o.length == 8) {
                out = qint64(low);  // eight bytes are signed
            } else {
                // Sixteen bytes are a signed 128-bit number; this model holds those that fit 64 bits.
                const quint64 high = be(o.at, 8);
                // A zero upper half leaves a plain unsigned number, kept as qint64 where it fits.
                // An upper half of all ones with the top bit of the lower half set is a negative
                // number that fits 64 bits, as with -1.
                if (high == 0)
                    out = low > quint64(std::numeric_limits<qint64>::max()) ? QVariant(low) : QVariant(qint64(low));
                else if (high == ~quint64(0) && (low >> 63))
                    out = qint64(low);
                else
                    return setError(QStringLiteral("integer outside 64 bits"));
            }
            break;
        }
        case Kind::Real:
        case Kind::Date: {
            double d;
            if (o.length == 4) {
                // The bits are put together as an integer first and then copied into the float, so
                // the result does not depend on the machine's byte order.
                const quint32 bits = quint32(be(o.at, 4));
                float f;
                std::memcpy(&f, &bits, 4);
                d = f;
            } else {
                const quint64 bits = be(o.at, 8);
                std::memcpy(&d, &bits, 8);
            }
            if (o.kind == Kind::Real) {
                out = d;
                break;
            }
            // Seconds since 2001-01-01 UTC, kept whole as the XML form keeps them.
            if (!std::isfinite(d) || std::fabs(d) > 4e11) return setError(QStringLiteral("bad date"));
            // The test above keeps the cast defined, since NaN or a huge double has no qint64.
            // Flooring goes towards the past: -0.5 becomes -1, which is 2000-12-31 23:59:59.
            const QDateTime dt = referenceDate().addSecs(qint64(std::floor(d)));
            if (!dateInRange(dt)) return setError(QStringLiteral("bad date"));
            out = dt;
            break;
        }
        case Kind::Data: out = QByteArray(p, qsizetype(o.length)); break;
        // Latin-1 maps each byte to one character, so a byte above 7F becomes U+0080 to U+00FF
        // instead of failing.
        case Kind::Ascii: out = QString::fromLatin1(p, qsizetype(o.length)); break;
        case Kind::Utf16: {
            QString s(qsizetype(o.length), Qt::Uninitialized);
            // The units are stored big-endian and are put together one by one. Surrogates are not
            // checked, so an unpaired one survives reading.
            for (quint64 i = 0; i < o.length; ++i) s[qsizetype(i)] = QChar(char16_t(be(o.at + 2 * i, 2)));
            out = s;
            break;
        }
        // A UID has no QVariant type of its own, so it becomes a dictionary with one entry.
        // BinaryWriter would write that back as an ordinary dictionary, not as a UID.
        case Kind::Uid: out = QVariantMap{{QStringLiteral("CF$UID"), qint64(be(o.at, unsigned(o.length)))}}; break;
        case Kind::Array: {
            QVariantList list;
            list.reserve(qsizetype(o.length));
            for (quint64 i = 0; i < o.length; ++i) {
                QVariant v;
                if (!convert(refAt(o, i), v)) return false;
                list.append(v);
            }
            out = list;
            break;
        }
        case Kind::Dict: {
            QVariantMap map;
            for (quint64 i = 0; i < o.length; ++i) {
                QVariant key, v;
                // checkShape has shown both references to be in range and the key to be text. If
                // two entries have the same key, the later one replaces the earlier.
                if (!convert(refAt(o, i), key) || !convert(refAt(o, o.length + i), v)) return false;
                map.insert(key.toString(), v);
            }
            out = map;
            break;
        }
        }
        converted_[index] = out;
        return true;
    }

    // Keeps byte counts far enough below the largest qsizetype that the casts in convert cannot
    // turn negative.
    static constexpr quint64 kMaxString = quint64(std::numeric_limits<qsizetype>::max()) / 4;

    // Borrowed from the caller's QByteArray, not owned.
    const unsigned char* data_;
    quint64 size_;
    unsigned offsetWidth_ = 0, refWidth_ = 0;
    quint64 count_ = 0, table_ = 0;
    std::vector<Object> objects_;
    std::vector<QVariant> converted_;
    QString error_;
};

// Writes the binary form. Dictionaries are written in key order and scalars
// are uniqued by their encoded bytes, in the order they are first met, so the
// bytes depend on the value alone. Containers are never shared.
class BinaryWriter {
public:
    // maxBytes bounds the objects' bytes counted as if none were shared (the
    // writer's work); 0: no bound.
    explicit BinaryWriter(qint64 maxBytes = 0) : maxBytes_(maxBytes) {}

    // Lays out the file once the objects are known, because the width of a reference depends on
    // their final count: 256 objects need one byte, since the highest number is 255, and 257 need
    // two. Hence references are kept as numbers until here. One writer serves one value.
    QByteArray write(const QVariant& value, QString* error) {
        if (!add(value, 0)) {
            if (error) *error = error_;
            return {};
        }
        const quint64 count = quint64(objects_.size());
        const unsigned refWidth = widthFor(count - 1);
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        offsets.reserve(objects_.size());
        for (const Object& o : objects_) {
            offsets.push_back(quint64(out.size()));
            out.append(o.bytes);
            for (quint64 ref : o.refs) appendBE(out, ref, refWidth);
        }
        const quint64 table = quint64(out.size());
        // Each offset is smaller than the table's position, so a width that holds the position
        // holds them all.
        const unsigned offsetWidth = widthFor(table);
        for (quint64 offset : offsets) appendBE(out, offset, offsetWidth);
        // Six zero bytes and the two widths make 8, and the three eight-byte numbers after them
        // complete the 32-byte trailer.
        out.append(QByteArray(6, '\0'));
        out.append(char(offsetWidth));
        out.append(char(refWidth));
        appendBE(out, count, 8);
        // The top object is number 0, because add gives the root its number before it handles any
        // child.
        appendBE(out, 0, 8);
        appendBE(out, table, 8);
        return out;
    }

private:
    struct Object {
        QByteArray bytes;           // marker, length and payload (a container: up to its references)
        std::vector<quint64> refs;  // a container's references
    };

    // Restricted to 1, 2, 4 and 8 because integer objects have no other widths in this range.
    // Offsets and references follow the same steps.
    static unsigned widthFor(quint64 v) { return v <= 0xff ? 1 : v <= 0xffff ? 2 : v <= 0xffffffffu ? 4 : 8; }
    static void appendBE(QByteArray& out, quint64 v, unsigned width) {
        for (unsigned i = width; i-- > 0;) out.append(char((v >> (8 * i)) & 0xff));
    }
    // The marker's low half is the power of two of the width, so 300 becomes 11 01 2C. The value
    // is taken as unsigned, which suits lengths and the small non-negative numbers that add passes
    // in.
    static void appendInt(QByteArray& out, quint64 v) {
        const unsigned width = widthFor(v);
        out.append(char(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3)));
        appendBE(out, v, width);
    }
    // 14 still fits the marker, while 15 is the sign that an integer follows: a text of 15
    // characters starts with 5F 10 0F.
    static QByteArray header(unsigned type, quint64 length) {
        QByteArray out;
        if (length < 15) {
            out.append(char((type << 4) | unsigned(length)));
        } else {
            out.append(char((type << 4) | 0xf));
            appendInt(out, length);
        }
        return out;
    }
    static QByteArray encodeDouble(unsigned marker, double d) {
        QByteArray out(1, char(marker));
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        appendBE(out, bits, 8);
        return out;
    }
    // The length counts UTF-16 units, not bytes: U+00E9 alone is written as 61 00 E9. One
    // character outside ASCII puts the whole text in this form.
    static QByteArray encodeString(const QString& s) {
        bool ascii = true;
        for (QChar c : s) ascii = ascii && c.unicode() < 0x80;
        if (ascii) return header(0x5, quint64(s.size())) + s.toLatin1();
        QByteArray out = header(0x6, quint64(s.size()));
        for (QChar c : s) appendBE(out, c.unicode(), 2);
        return out;
    }

    bool setError(const QString& why) {
        if (error_.isEmpty()) error_ = why;
        return false;
    }

    // The encoded bytes include the marker, so the integer 1 (10 01) and true (09) stay apart,
    // while a key and a string value with the same text share one object. The number offered is
    // the next free one and is used only if the bytes are new.
    quint64 scalar(const QByteArray& bytes) {
        const auto [it, added] = uniqued_.try_emplace(bytes, quint64(objects_.size()));
        if (added) objects_.push_back({bytes, {}});
        return it->second;
    }

    // Counts an object of about `bytes` bytes (each time it is reached, shared
    // or not) against the bound.
    bool spend(qint64 bytes) {
        // The total only grows and is tested after each step, so a value that shares heavily is
        // stopped although few new objects are added.
        unfolded_ += bytes;
        return maxBytes_ <= 0 || unfolded_ <= maxBytes_ || setError(tooLarge(maxBytes_));
    }

    // Appends the value's objects and answers its object number through `index`.
    bool add(const QVariant& v, int depth, quint64* index = nullptr) {
        if (depth > kMaxDepth) return setError(QStringLiteral("nesting too deep"));
        // Charged before anything is encoded, so an oversized text or data block is refused
        // without being copied.
        if (!spend(1 + unfoldedSize(v))) return false;
        quint64 self = 0;
        switch (v.typeId()) {
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            const QVariantMap map = vb::read::isDictionary(v) ? v.toMap() : toMap(v.toHash());
            // The container takes its number and slot before its children and gets its references
            // afterwards. The slot is addressed by number because adding children can move
            // objects_ and would break a reference to it.
            self = quint64(objects_.size());
            objects_.push_back({header(0xd, quint64(map.size())), {}});
            std::vector<quint64> keys, values;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                keys.push_back(scalar(encodeString(it.key())));
                quint64 child = 0;
                if (!add(it.value(), depth + 1, &child)) return false;
                values.push_back(child);
            }
            // Puts the values behind the keys, the layout in which BinaryReader looks for value i
            // at length + i.
            keys.insert(keys.end(), values.begin(), values.end());
            objects_[self].refs = std::move(keys);
            break;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = v.toList();
            self = quint64(objects_.size());
            objects_.push_back({header(0xa, quint64(list.size())), {}});
            std::vector<quint64> refs;
            for (const QVariant& item : list) {
                quint64 child = 0;
                if (!add(item, depth + 1, &child)) return false;
                refs.push_back(child);
            }
            objects_[self].refs = std::move(refs);
            break;
        }
        case QMetaType::QString: self = scalar(encodeString(v.toString())); break;
        case QMetaType::Bool: self = scalar(QByteArray(1, v.toBool() ? '\x09' : '\x08')); break;
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar: {
            const bool isUnsigned = v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong ||
                                    v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::UShort ||
                                    v.typeId() == QMetaType::UChar;
            QByteArray bytes;
            // Eight bytes are read back as signed, so a number above 9223372036854775807 needs the
            // sixteen-byte form to stay positive.
            if (isUnsigned && v.toULongLong() > quint64(std::numeric_limits<qint64>::max())) {
                bytes.append('\x14');  // sixteen bytes, the high half zero
                appendBE(bytes, 0, 8);
                appendBE(bytes, v.toULongLong(), 8);
            } else {
                const qint64 i = isUnsigned ? qint64(v.toULongLong()) : v.toLongLong();
                // Shorter integers are read back as unsigned, so a negative number has to take all
                // eight bytes: -1 is 13 followed by eight FF. Signed and unsigned 5 both become 10
                // 05 and share an object.
                if (i < 0 || i > qint64(0xffffffffu)) {
                    bytes.append('\x13');
                    appendBE(bytes, quint64(i), 8);
                } else {
                    appendInt(bytes, quint64(i));
                }
            }
            self = scalar(bytes);
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float: self = scalar(encodeDouble(0x23, v.toDouble())); break;
        case QMetaType::QByteArray: {
            const QByteArray data = v.toByteArray();
            self = scalar(header(0x4, quint64(data.size())) + data);
            break;
        }
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            if (!dateInRange(dt)) return setError(QStringLiteral("date out of range"));
            const qint64 ms = dt.toMSecsSinceEpoch();
            // Division truncates towards zero, so times before 1970 need one second less when a
            // remainder is left: -1500 ms gives -1 - 1 = -2, while -2000 gives -2.
            const qint64 seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
            self = scalar(encodeDouble(0x33, double(seconds - kSecondsFrom1970To2001)));
            break;
        }
        default:
            return setError(QStringLiteral("not a property-list value: %1")
                                .arg(QString::fromLatin1(v.typeName() ? v.typeName() : "invalid")));
        }
        // The root call passes no index, since its number is known to be 0.
        if (index) *index = self;
        return true;
    }

    // The payload bytes a value brings itself (a container: one reference an
    // entry), found without encoding it.
    static qint64 unfoldedSize(const QVariant& v) {
        // The type test makes each cast valid, and reading in place avoids copying or converting
        // the value. Children are not included here; add charges them when it reaches them.
        switch (v.typeId()) {
        case QMetaType::QString: return static_cast<const QString*>(v.constData())->size();
        case QMetaType::QByteArray: return static_cast<const QByteArray*>(v.constData())->size();
        case QMetaType::QVariantList: return static_cast<const QVariantList*>(v.constData())->size();
        case QMetaType::QVariantMap: return 2 * static_cast<const QVariantMap*>(v.constData())->size();
        default: return 8;
        }
    }

    // QMap sorts the keys, so equal hashes give equal bytes whatever order they iterate in.
    static QVariantMap toMap(const QVariantHash& hash) {
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) map.insert(it.key(), it.value());
        return map;
    }

    // An object's position here is its number in the file, so entries are appended and never moved
    // or removed.
    std::vector<Object> objects_;
    std::map<QByteArray, quint64> uniqued_;
    QString error_;
    qint64 maxBytes_ = 0;
    qint64 unfolded_ = 0;
};
}  // namespace

// Tests only "bplist", so a binary list with another version number reaches BinaryReader and is
// refused there instead of being parsed as XML. Blank input gets its own message, and bytesRead is
// set on failure as well.
PlistResult readPlist(const QByteArray& bytes) {
    PlistResult result;
    if (bytes.startsWith("bplist"))
        result = BinaryReader(bytes).read();
    else if (bytes.trimmed().isEmpty())
        result = {{}, QStringLiteral("empty property list")};
    else
        result = XmlReader(bytes).read();
    result.bytesRead = bytes.size();
    return result;
}

PlistResult readPlistFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    PlistResult result = readPlist(file.readAll());
    // The path is put in front here because readPlist knows only the bytes.
    if (!result.ok()) result.error = path + QStringLiteral(": ") + result.error;
    return result;
}

// An unreadable file, a malformed list and a root that is not a dictionary all give an empty
// dictionary. A caller that has to tell them apart needs readPlistFile.
Dict readPlistDict(const QString& path) {
    const PlistResult r = readPlistFile(path);
    return r.ok() ? r.value.toMap() : Dict();
}

// One MiB plus 64 bytes for each input byte: 1000 bytes allow 1112576. A negative size counts as
// zero, so the result is at least 1048576.
qint64 plistWriteBound(qint64 inputBytes) { return (qint64(1) << 20) + 64 * std::max<qint64>(inputBytes, 0); }

namespace {

// The least number of bytes `v` takes in either form, or more than `limit`
// once that is certain: each value is counted every time it is reached (shared
// or not; a key every time its dictionary is), and the count stops as soon as
// it passes the limit, so it costs no more than the bound allows, whatever the
// value's unfolded size.
qint64 leastBytes(const QVariant& v, qint64 limit, int depth = 0) {
    if (depth > kMaxDepth) return 0;  // the writer refuses it by its depth
    switch (v.typeId()) {
    // A character takes at least one byte in either form, so its count is a lower limit whatever
    // the text holds.
    case QMetaType::QString: return 1 + static_cast<const QString*>(v.constData())->size();
    case QMetaType::QByteArray: return 1 + static_cast<const QByteArray*>(v.constData())->size();
    case QMetaType::QVariantList: {
        // A reference (binary) or an element's tags (XML) each, at least a byte.
        const QVariantList& list = *static_cast<const QVariantList*>(v.constData());
        qint64 total = 1 + list.size();
        for (const QVariant& item : list) {
            // The child gets only what is left, so it stops early as well. With a limit of 10, a
            // list of four texts "abcd" starts at 5, reaches 10, then 15, and returns after the
            // second text.
            total += leastBytes(item, limit - total, depth + 1);
            if (total > limit) return total;
        }
        return total;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap& map = *static_cast<const QVariantMap*>(v.constData());
        // Two references for each entry, one for the key and one for its value; the texts of the
        // keys are added in the loop.
        qint64 total = 1 + 2 * map.size();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            total += it.key().size() + leastBytes(it.value(), limit - total, depth + 1);
            if (total > limit) return total;
        }
        return total;
    }
    case QMetaType::QStringList: {
        const QStringList& list = *static_cast<const QStringList*>(v.constData());
        qint64 total = 1 + list.size();
        for (const QString& item : list) {
            total += 1 + item.size();
            if (total > limit) return total;
        }
        return total;
    }
    // Types without a branch of their own, QVariantHash among them, count as 1. Too low a count
    // does no harm, since the encoders apply the bound themselves, but too high a one would refuse
    // a value that fits.
    default: return 1;
    }
}

}  // namespace

// Returns the encoded bytes, or an empty array with the reason in error. A bound of zero is
// refused here, although the writers underneath take it to mean no bound.
QByteArray writePlist(const QVariant& value, PlistFormat format, qint64 maxBytes, QString* error) {
    if (maxBytes <= 0) {
        if (error) *error = QStringLiteral("no bound for the property list");
        return {};
    }
    // Comes before any encoding, because a value small in memory can share its parts so often that
    // writing it out would take very long.
    if (leastBytes(value, maxBytes) > maxBytes) {
        if (error) *error = tooLarge(maxBytes);
        return {};
    }
    if (format == PlistFormat::Binary) {
        QByteArray bytes = BinaryWriter(maxBytes).write(value, error);
        // The writer's bound covers its estimate of the objects, not the offset table and the
        // trailer, so the finished size is checked too.
        if (maxBytes > 0 && bytes.size() > maxBytes) {
            if (error) *error = tooLarge(maxBytes);
            return {};
        }
        return bytes;
    }
    QString why;
    QByteArray xml = writeXml(value, &why, maxBytes);
    // A successful result contains at least the XML header, so empty means failure. On success the
    // caller's error is left untouched.
    if (xml.isEmpty() && error) *error = why;
    return xml;
}

namespace {

bool writeBytesFile(const QString& path, const QByteArray& bytes, QString* error) {
    // The result is not checked: if the folder could not be made, opening the file fails and gives
    // the message.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target on commit. The tests run in
    // order, so a short write never reaches commit and an existing file keeps its contents.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Used when the value could not be encoded, so the target file has not been touched. It returns
// false so that the caller can pass the result straight on.
bool refused(const QString& path, const QString& why, QString* error) {
    vb::logAt(vb::LogLevel::Warning, "values", "not writing %s: %s", qPrintable(path), qPrintable(why));
    if (error) *error = why;
    return false;
}

// The bytes of a file written in `format`, or (keepingText) in XML unless a
// text needs the binary form; empty, with *error, when refused.
QByteArray fileBytes(const QVariant& value, std::optional<PlistFormat> format, qint64 maxBytes, QString* error) {
    if (format) return writePlist(value, *format, maxBytes, error);
    // A text containing U+0001 is refused in XML but passes in binary. If both fail, the error
    // left is the one from the binary try. Without an error pointer the reason for the first
    // refusal cannot be seen, so binary is tried in any case.
    QByteArray bytes = writePlist(value, PlistFormat::Xml, maxBytes, error);
    // Both forms take the same values but for the characters of a text; a
    // value over the bound in XML is not tried again.
    if (bytes.isEmpty() && maxBytes > 0 && (!error || *error != tooLarge(maxBytes)))
        bytes = writePlist(value, PlistFormat::Binary, maxBytes, error);
    return bytes;
}

// Writes the file; its size through *written.
bool writeFile(const QString& path, const QVariant& value, std::optional<PlistFormat> format, qint64 maxBytes,
               QString* error, qint64* written = nullptr) {
    // A local text is always passed down, because fileBytes needs the message to recognise a value
    // over the bound even when the caller wants no error.
    QString why;
    const QByteArray bytes = fileBytes(value, format, maxBytes, &why);
    if (bytes.isEmpty()) return refused(path, why, error);
    if (!writeBytesFile(path, bytes, error)) return false;
    // Set only after the file has been saved, so a failed call leaves the caller's number as it
    // was.
    if (written) *written = bytes.size();
    return true;
}

}  // namespace

bool writePlistFile(const QString& path, const QVariant& value, PlistFormat format, qint64 maxBytes, QString* error) {
    return writeFile(path, value, format, maxBytes, error);
}

// Without a fixed format, XML is tried first. Either result can be read by readPlistFile, which
// goes by the leading bytes and not by the file's name.
bool writePlistFileKeepingText(const QString& path, const QVariant& value, qint64 maxBytes, QString* error) {
    return writeFile(path, value, std::nullopt, maxBytes, error);
}

// Gives the same bytes as the file version under the same bound, but a refusal is not logged here.
QByteArray writePlistKeepingText(const QVariant& value, qint64 maxBytes, QString* error) {
    return fileBytes(value, std::nullopt, maxBytes, error);
}

// Adds the value's least size without encoding it. The count breaks off once it passes
// kOwnPlistBound, so a huge value costs no more than that.
void PlistWriteBack::add(const QVariant& value) { addBytes(leastBytes(value, kOwnPlistBound)); }

// Writes under the bound gathered so far and, once the file is saved, starts again from its actual
// size. A failed write returns before reset, so what add has gathered still holds for another try.
bool PlistWriteBack::write(const QString& path, const QVariant& value, PlistFormat format, QString* error) {
    qint64 written = 0;
    if (!writeFile(path, value, format, bound(), error, &written)) return false;
    reset(written);
    return true;
}

// Keeps the same account as write, but may fall back to the binary form for texts that XML cannot
// carry.
bool PlistWriteBack::writeKeepingText(const QString& path, const QVariant& value, QString* error) {
    qint64 written = 0;
    if (!writeFile(path, value, std::nullopt, bound(), error, &written)) return false;
    reset(written);
    return true;
}

// Encodes the value in full with no byte bound, so the cost grows with its unfolded size. The
// binary form is used because it takes any text; true therefore does not mean that the XML form
// would accept it.
bool isPlistValue(const QVariant& value) { return !BinaryWriter().write(value, nullptr).isEmpty(); }

// Covers the types the two readers give for numbers (LongLong, ULongLong, Double) and the plain
// int, unsigned and float of values built in code. Bool is not a number here, although QVariant
// would convert it to one.
bool isPlistNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}

}  // namespace vb
