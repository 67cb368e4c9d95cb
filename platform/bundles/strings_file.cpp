/*
 * Turns the bytes of a string table into a hash of keys and texts. parseStrings() sends property
 * lists to their own reader and decodes other input to text for Parser, which makes one forward
 * pass with a cursor and a line counter. loadStringsFile() puts a mutex-guarded cache in front,
 * keyed by path and checked against the file's time and size. It hands out shared tables, which
 * stay alive for their holders when the cache is cleared.
 */
#include "platform/bundles/strings_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringDecoder>

#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace vb {

// Byte-order marks are tested first and cut off, so that they do not end up in front of the first
// key.
QString decodeStringsText(const QByteArray& bytes) {
    auto decode = [](QStringConverter::Encoding e, QByteArrayView data) {
        QStringDecoder decoder(e, QStringConverter::Flag::Stateless);
        return QString(decoder(data));
    };
    // at() needs a valid index, so each test below checks the size before it calls this.
    const auto b = [&](int i) { return static_cast<unsigned char>(bytes.at(i)); };
    const QByteArrayView view(bytes);
    if (bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE) return decode(QStringConverter::Utf16LE, view.sliced(2));
    if (bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF) return decode(QStringConverter::Utf16BE, view.sliced(2));
    if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF)
        return decode(QStringConverter::Utf8, view.sliced(3));
    // Without a mark, UTF-16 shows as a zero byte beside the first ASCII character.
    if (bytes.size() >= 2 && bytes.size() % 2 == 0) {
        // A table that starts with a quote begins 00 22 in big-endian UTF-16 and 22 00 in
        // little-endian. An odd length cannot be whole UTF-16 units and skips this test.
        if (b(0) == 0 && b(1) != 0) return decode(QStringConverter::Utf16BE, view);
        if (b(0) != 0 && b(1) == 0) return decode(QStringConverter::Utf16LE, view);
    }
    return decode(QStringConverter::Utf8, view);
}

namespace {

// A slash is a bare character, so skipSpace() must run before readString(); otherwise a comment
// ahead of an entry would be read as a word.
bool isBareChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
           u == '+' || u == '/' || u == ':' || u == '.' || u == '-';
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Keeps a reference to the text, not a copy, so the text must outlive the parser. A step that
// returns false has set `error` first, and `line` then tells failed() where it happened.
class Parser {
public:
    explicit Parser(const QString& text) : s(text) {}

    StringsParseResult run() {
        StringsParseResult result;
        bool braced = false;
        if (!skipSpace()) return failed();
        if (more() && peek() == u'{') {
            braced = true;
            ++i;
        }
        // One entry per turn. Without an opening brace the end of the text closes the table, so an
        // empty text is a valid empty table. With one, '}' must close it, and only blanks and
        // comments may follow.
        while (true) {
            if (!skipSpace()) return failed();
            if (!more()) {
                if (braced) return fail("missing '}'");
                break;
            }
            if (braced && peek() == u'}') {
                ++i;
                if (!skipSpace()) return failed();
                if (more()) return fail("text after '}'");
                break;
            }
            QString key, value;
            if (!readString(key)) return failed();
            if (!skipSpace()) return failed();
            // Both accepted branches leave the cursor on ';', which the shared step below
            // consumes.
            if (more() && peek() == u';') {
                value = key;
            } else if (more() && peek() == u'=') {
                ++i;
                if (!skipSpace()) return failed();
                if (more() && (peek() == u'{' || peek() == u'(')) return fail("a value must be a string");
                if (!readString(value)) return failed();
                if (!skipSpace()) return failed();
                if (!more() || peek() != u';') return fail("missing ';'");
            } else {
                return fail("expected '=' or ';'");
            }
            ++i;  // ';'
            // A repeated key keeps its last value.
            result.entries.insert(key, value);
        }
        return result;
    }

private:
    bool more() const { return i < s.size(); }
    QChar peek() const { return s.at(i); }

    StringsParseResult fail(const char* message) {
        error = QLatin1String(message);
        return failed();
    }
    // Builds a fresh result, which drops the entries read so far.
    StringsParseResult failed() {
        StringsParseResult r;
        r.error = error;
        r.errorLine = line;
        return r;
    }

    // Skips blanks and comments; false on an unterminated comment.
    bool skipSpace() {
        while (more()) {
            const QChar c = peek();
            if (c == u'\n') {
                ++line;
                ++i;
            } else if (c.isSpace()) {
                ++i;
            } else if (c == u'/' && i + 1 < s.size() && s.at(i + 1) == u'*') {
                const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
                if (end < 0) {
                    error = QStringLiteral("unterminated comment");
                    return false;
                }
                line += int(QStringView(s).mid(i, end - i).count(u'\n'));
                i = end + 2;
            } else if (c == u'/' && i + 1 < s.size() && s.at(i + 1) == u'/') {
                while (more() && peek() != u'\n') ++i;
            } else {
                break;
            }
        }
        return true;
    }

    // A quoted string is appended to `out`, so the caller passes an empty one. A bare word needs
    // at least one character, while a quoted string may be empty.
    bool readString(QString& out) {
        if (!more()) {
            error = QStringLiteral("expected a string");
            return false;
        }
        if (peek() != u'"') {
            const qsizetype start = i;
            while (more() && isBareChar(peek())) ++i;
            if (i == start) {
                error = QStringLiteral("expected a string");
                return false;
            }
            out = s.mid(start, i - start);
            return true;
        }
        ++i;
        while (true) {
            if (!more()) {
                error = QStringLiteral("unterminated string");
                return false;
            }
            const QChar c = s.at(i++);
            if (c == u'"') return true;
            // A quoted string may run over several lines; counting them keeps later errors on the
            // right line.
            if (c == u'\n') ++line;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (!more()) {
                error = QStringLiteral("unterminated string");
                return false;
            }
            out += escape();
        }
    }

    // The character after a backslash (already consumed).
    QChar escape() {
        // Reads without a check, because readString() has made sure a character is left.
        const QChar c = s.at(i++);
        switch (c.unicode()) {
        case 'n': return u'\n';
        case 't': return u'\t';
        case 'r': return u'\r';
        case 'a': return QChar(7);
        case 'b': return QChar(8);
        case 'f': return QChar(12);
        case 'v': return QChar(11);
        case 'U':
        case 'u': {
            // "\U20AC" runs 2, 32, 522, 8364, which is U+20AC. A fifth digit stays ordinary text,
            // and without any digit the letter stands for itself. One escape makes one UTF-16
            // unit, so a character above U+FFFF takes two.
            int value = 0, digits = 0;
            while (digits < 4 && more() && hexValue(peek()) >= 0) {
                value = value * 16 + hexValue(peek());
                ++i;
                ++digits;
            }
            return digits ? QChar(char16_t(value)) : c;
        }
        default:
            if (c >= u'0' && c <= u'7') {
                // "\351" runs 3, 29, 233, which is U+00E9. Three digits can reach 511, so the mask
                // keeps the low byte.
                int value = c.unicode() - '0', digits = 1;
                while (digits < 3 && more() && peek() >= u'0' && peek() <= u'7') {
                    value = value * 8 + (peek().unicode() - '0');
                    ++i;
                    ++digits;
                }
                return QChar(char16_t(value & 0xFF));
            }
            if (c == u'\n') ++line;
            return c;  // \" \\ \' and any other character stand for themselves
        }
    }

    const QString& s;
    qsizetype i = 0;
    int line = 1;
    QString error;
};

// A text table cannot begin with '<', which starts neither a comment, a string nor a braced table,
// so this test takes no valid input away from Parser.
bool looksLikePlist(const QString& text) {
    const QString head = text.trimmed().left(16);
    return head.startsWith(QLatin1String("<?xml")) || head.startsWith(QLatin1String("<!DOCTYPE")) ||
           head.startsWith(QLatin1String("<plist"));
}

}  // namespace

namespace {

// A table kept as a property list: a dictionary whose string values are the texts.
StringsParseResult fromPlist(const QByteArray& bytes) {
    // Errors from here keep errorLine at 0, since no line is known.
    StringsParseResult r;
    const PlistResult plist = readPlist(bytes);
    if (!plist.ok() || !vb::read::isDictionary(plist.value)) {
        r.error = plist.ok() ? QStringLiteral("not a dictionary") : plist.error;
        return r;
    }
    const QVariantMap map = plist.value.toMap();
    // Values that are not strings are left out without an error.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (vb::read::isString(*it)) r.entries.insert(it.key(), it->toString());
    return r;
}

}  // namespace

StringsParseResult parseStrings(const QByteArray& bytes) {
    // Tested on the raw bytes, since decoding binary data as text would damage it.
    if (bytes.startsWith("bplist")) return fromPlist(bytes);
    const QString text = decodeStringsText(bytes);
    // An XML table goes to the property-list reader as UTF-8, whatever it was stored in.
    if (looksLikePlist(text)) return fromPlist(text.toUtf8());
    return Parser(text).run();
}

// --- file cache ------------------------------------------------------------

namespace {

// The time and size are those seen when the table was read; a difference in either makes the entry
// stale.
struct CachedTable {
    QDateTime modified;
    qint64 size = -1;
    std::shared_ptr<const StringsTable> table;
};

QMutex cacheMutex;
QHash<QString, CachedTable>& cache() {
    static QHash<QString, CachedTable> tables;
    return tables;
}

}  // namespace

std::shared_ptr<const StringsTable> loadStringsFile(const QString& path) {
    const QFileInfo info(path);
    // Held through reading and parsing, so threads that ask for the same new file parse it once.
    // Requests for other files wait meanwhile.
    QMutexLocker lock(&cacheMutex);
    if (!info.isFile()) {
        cache().remove(path);
        return nullptr;
    }
    // Taken before the file is opened: if the file changes during the read, the older time is
    // stored and the next call reads it again.
    const QDateTime modified = info.lastModified();
    auto it = cache().find(path);
    if (it != cache().end() && it->modified == modified && it->size == info.size()) return it->table;

    QFile file(path);
    StringsParseResult parsed;
    if (!file.open(QIODevice::ReadOnly)) {
        parsed.error = file.errorString();
    } else {
        parsed = parseStrings(file.readAll());
    }
    if (!parsed.ok())
        log("strings table %s unusable (line %d): %s", qPrintable(path), parsed.errorLine, qPrintable(parsed.error));
    // After a failure the entries are empty. That empty table is cached as well, which keeps the
    // message from repeating until the file changes.
    auto table = std::make_shared<const StringsTable>(std::move(parsed.entries));
    cache().insert(path, CachedTable{modified, info.size(), table});
    return table;
}

void clearStringsFileCache() {
    QMutexLocker lock(&cacheMutex);
    cache().clear();
}

}  // namespace vb
