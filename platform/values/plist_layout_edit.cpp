/*
 * Sets or removes one key of an XML property list's root dictionary by splicing bytes into the
 * original text. editPlistKeyKeepingLayout() reads the list with readPlist(), has Scanner find the
 * byte spans of the root's keys and values, and requires both to agree on the keys. Text answers
 * questions about lines and indentation, and Fragment holds the new key and value as the suite's
 * own writer lays them out. A spliced text is returned only once it reads back as the intended
 * dictionary; a refusal returns empty text and a reason.
 */
#include "platform/values/plist_layout_edit.h"

#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

// The text is scanned, not parsed into a tree: only the spans of the root
// dictionary's keys and values are needed, and every byte outside the edited
// span is copied as it was. What the scan gets wrong the read-back catches.

namespace vb {
namespace {

// One key of the root dictionary and its value, as byte spans of the text.
struct Entry {
    QString key;
    // Spans are half-open byte offsets that include the tags. In `<key>A</key><true/>` at offset
    // 0, keyStart is 0, valueStart 12 and valueEnd 19.
    qsizetype keyStart = 0;
    qsizetype valueStart = -1;
    qsizetype valueEnd = -1;
};

struct Layout {
    QList<Entry> entries;
    qsizetype dictStart = -1;  // "<dict>" of the root
    qsizetype dictClose = -1;  // its "</dict>"
};

// A carriage return counts as blank, so a line ending in CRLF still passes for one with nothing
// after its last tag. The line feed is left out because callers test for it themselves.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Decodes a key's raw bytes, or gives nullopt for whatever it cannot decode with certainty, which
// makes the scan refuse the whole list. `A&amp;B` becomes A&B.
std::optional<QString> unescapeKey(const QByteArray& raw) {
    // A '<' here means a comment, a character section or a nested tag inside the key.
    if (raw.contains('<')) return std::nullopt;
    const QString text = QString::fromUtf8(raw);
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
            continue;
        }
        const qsizetype semi = text.indexOf(u';', i);
        if (semi < 0) return std::nullopt;
        const QStringView name = QStringView(text).mid(i + 1, semi - i - 1);
        static const std::pair<QStringView, QChar> kNamed[] = {
            {u"lt", u'<'}, {u"gt", u'>'}, {u"amp", u'&'}, {u"quot", u'"'}, {u"apos", u'\''}};
        const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                        [&](const auto& entity) { return entity.first == name; });
        if (named != std::end(kNamed))
            out += named->second;
        else if (name.startsWith(u'#')) {
            bool ok = false;
            // `&#x41;` has the name `#x41`, whose digits after `#x` are read in base 16 and give
            // 65, the letter A; `&#65;` takes the decimal branch to the same letter.
            const uint code = name.startsWith(u"#x") ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (!ok || code == 0 || code > 0x10FFFF) return std::nullopt;
            const char32_t c = code;
            // Goes through UCS-4 because a code above 0xFFFF needs two QChars; `&#x1F600;` appends
            // a surrogate pair.
            out += QString::fromUcs4(&c, 1);
        } else {
            return std::nullopt;
        }
        // Continues from the semicolon; the loop's increment then steps past it.
        i = semi;
    }
    return out;
}

// Good for one scan() only, since the stack and the layout are not reset between calls. It holds a
// reference, so the text must outlive it.
class Scanner {
public:
    explicit Scanner(const QByteArray& text) : s_(text) {}

    std::optional<Layout> scan() {
        // The scan compares single bytes with ASCII markup, which UTF-16 text would defeat. The
        // NUL test also catches such text without a byte order mark.
        if (s_.startsWith("\xFE\xFF") || s_.startsWith("\xFF\xFE") || s_.contains('\0')) return fail("not UTF-8 text");
        if (s_.startsWith("<?xml")) {
            const QByteArray declaration = s_.left(s_.indexOf("?>")).toLower();
            const qsizetype encoding = declaration.indexOf("encoding=");
            if (encoding >= 0) {
                // Skips the nine characters of `encoding=` and the opening quote, then takes five:
                // `encoding="UTF-8"`, lowercased above, yields `utf-8`. A declaration that names
                // no encoding passes, UTF-8 being XML's default.
                const QByteArray named = declaration.mid(encoding + 10, 5);
                if (named != "utf-8") return fail("an encoding other than UTF-8");
            }
        }
        qsizetype i = 0;
        // Which child of the root dictionary comes next. It changes only at depth two, so keys
        // inside nested dictionaries do not disturb the alternation.
        enum class Want { Key, Value } want = Want::Key;
        Entry entry;
        qsizetype keyText = -1;
        // Hops from one '<' to the next, each branch leaving i just past the construct it handled.
        // Comments and character sections are skipped whole, so tags written inside them do not
        // reach the stack.
        while (i < s_.size()) {
            const qsizetype lt = s_.indexOf('<', i);
            if (lt < 0) break;
            if (s_.mid(lt, 2) == "<?") {
                if (!skipTo(lt + 2, "?>", &i)) return fail("an unclosed instruction");
            } else if (s_.mid(lt, 4) == "<!--") {
                if (!skipTo(lt + 4, "-->", &i)) return fail("an unclosed comment");
            } else if (s_.mid(lt, 9) == "<![CDATA[") {
                if (!skipTo(lt + 9, "]]>", &i)) return fail("an unclosed character section");
            } else if (s_.mid(lt, 2) == "<!") {
                bool subset = false;
                if (!tagEnd(lt, &i, &subset)) return fail("an unclosed document type");
                // Such declarations can define entities, which unescapeKey() does not know.
                if (subset) return fail("a document type with declarations of its own");
            } else if (s_.mid(lt, 2) == "</") {
                if (!tagEnd(lt, &i)) return fail("an unclosed tag");
                const QByteArray name = s_.mid(lt + 2, i - 1 - (lt + 2)).trimmed();
                if (stack_.empty() || stack_.back() != name) return fail("tags that do not match");
                stack_.pop_back();
                // Depth after the pop tells what ended: one open element left means the root
                // dictionary closed, two mean one of its direct children did.
                if (stack_.size() == 1) {
                    layout_.dictClose = lt;
                } else if (stack_.size() == 2) {  // a key or a value of the root ends
                    if (want == Want::Key) {
                        const std::optional<QString> key = unescapeKey(s_.mid(keyText, lt - keyText));
                        if (!key) return fail("a key written with markup or unknown entities");
                        entry.key = *key;
                        want = Want::Value;
                    } else {
                        entry.valueEnd = i;
                        layout_.entries.append(entry);
                        want = Want::Key;
                    }
                }
            } else {
                const qsizetype nameEnd =
                    std::find_if(s_.begin() + lt + 1, s_.end(),
                                 [](char c) { return isBlank(c) || c == '\n' || c == '/' || c == '>'; }) -
                    s_.begin();
                const QByteArray name = s_.mid(lt + 1, nameEnd - lt - 1);
                if (!tagEnd(lt, &i)) return fail("an unclosed tag");
                // i is just past the '>', so i - 2 is the character before it, the slash of a tag
                // such as `<true/>`.
                const bool empty = s_.at(i - 2) == '/';
                if (stack_.empty() && name != "plist") return fail("a root other than <plist>");
                // Here the stack holds only the parents of the new tag: none for `<plist>`, one
                // for the root dictionary, two for its keys and values. Deeper tags are merely
                // pushed and popped.
                if (stack_.size() == 1) {
                    // A dictStart already set means a second element beside the root dictionary.
                    if (name != "dict" || layout_.dictStart >= 0) return fail("a root that is no dictionary");
                    if (empty) return fail("a dictionary written as one tag");
                    layout_.dictStart = lt;
                } else if (stack_.size() == 2) {
                    if (want == Want::Key) {
                        if (name != "key" || empty) return fail("a value where a key belongs");
                        entry = Entry{};
                        entry.keyStart = lt;
                        keyText = i;
                    } else {
                        entry.valueStart = lt;
                        if (empty) {
                            // A self-closing value has no end tag to complete the entry, so it is
                            // completed here.
                            entry.valueEnd = i;
                            layout_.entries.append(entry);
                            want = Want::Key;
                        }
                    }
                }
                if (!empty) stack_.push_back(name);
            }
        }
        // Catches text that stops early, and a last key left without its value.
        if (!stack_.empty() || layout_.dictClose < 0 || want != Want::Key) return fail("an incomplete list");
        return layout_;
    }

    const QString& why() const { return why_; }

private:
    std::optional<Layout> fail(const char* why) {
        why_ = QString::fromLatin1(why);
        return std::nullopt;
    }
    // Callers pass a position past the opening marker, so the opener's own characters cannot serve
    // as its end. *next is set only on success.
    bool skipTo(qsizetype from, const char* end, qsizetype* next) const {
        const qsizetype at = s_.indexOf(end, from);
        if (at < 0) return false;
        *next = at + qsizetype(std::strlen(end));
        return true;
    }
    // The end of the tag at `lt`, past quoted attribute values; *subset when
    // a '[' opens declarations inside it.
    bool tagEnd(qsizetype lt, qsizetype* next, bool* subset = nullptr) const {
        char quote = 0;
        for (qsizetype j = lt + 1; j < s_.size(); ++j) {
            const char c = s_.at(j);
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[' && subset) {
                *subset = true;
            } else if (c == '>') {
                *next = j + 1;
                return true;
            }
        }
        return false;
    }

    const QByteArray& s_;
    // Names of the elements open at the current position, outermost first.
    std::vector<QByteArray> stack_;
    Layout layout_;
    QString why_;
};

// The text of the lines a value is written in, for the file's layout.
class Text {
public:
    // A single CRLF anywhere in the text makes every inserted line end in CRLF.
    explicit Text(const QByteArray& s) : s_(s), newline_(s.contains("\r\n") ? "\r\n" : "\n") {}

    // Offset 0 is handled apart because lastIndexOf() takes a start of -1 as the last character
    // and would search the whole text backwards.
    qsizetype lineStart(qsizetype at) const { return at == 0 ? 0 : s_.lastIndexOf('\n', at - 1) + 1; }
    bool startsLine(qsizetype at) const {
        const qsizetype start = lineStart(at);
        return std::all_of(s_.begin() + start, s_.begin() + at, isBlank);
    }
    // Past the line's end when only blanks follow `at` on its line, else -1.
    qsizetype endsLine(qsizetype at) const {
        qsizetype j = at;
        while (j < s_.size() && isBlank(s_.at(j))) ++j;
        if (j == s_.size()) return j;
        return s_.at(j) == '\n' ? j + 1 : -1;
    }
    // Stops at anything but a space or tab, so the carriage return of an empty CRLF line does not
    // become part of an indentation.
    QByteArray indentOf(qsizetype at) const {
        const qsizetype start = lineStart(at);
        qsizetype j = start;
        while (j < s_.size() && (s_.at(j) == ' ' || s_.at(j) == '\t')) ++j;
        return s_.mid(start, j - start);
    }
    const QByteArray& newline() const { return newline_; }

private:
    const QByteArray& s_;
    QByteArray newline_;
};

// The key's and the value's lines as our writer gives them, each with its
// depth below the key.
struct Fragment {
    QByteArray keyLine;
    QList<QPair<int, QByteArray>> valueLines;

    // The value's text, its later lines indented by `indent` plus one `unit`
    // a level.
    QByteArray value(const QByteArray& indent, const QByteArray& unit, const QByteArray& newline) const {
        QByteArray out;
        for (qsizetype i = 0; i < valueLines.size(); ++i) {
            // The first line gets no indentation, since the caller has already placed it.
            if (i > 0) out += newline + indent + unit.repeated(valueLines[i].first);
            out += valueLines[i].second;
        }
        return out;
    }
};

// Writes a dictionary of just this key and cuts the result into lines, so the value's markup comes
// from the same writer as whole files do. Gives nullopt when the writer refuses the value or
// exceeds maxBytes.
std::optional<Fragment> fragmentOf(const QString& key, const QVariant& value, qint64 maxBytes) {
    const QByteArray written = writePlist(QVariantMap{{key, value}}, PlistFormat::Xml, maxBytes);
    if (written.isEmpty()) return std::nullopt;
    const QList<QByteArray> lines = written.split('\n');
    qsizetype open = -1, close = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].trimmed();
        // The first opening and the last closing line are the outer dictionary's, even when the
        // value holds dictionaries of its own.
        if (trimmed == "<dict>" && open < 0) open = i;
        if (trimmed == "</dict>") close = i;
    }
    // At least two lines must lie between the tags, one for the key and one for the value.
    if (open < 0 || close <= open + 2) return std::nullopt;
    const auto tabs = [](const QByteArray& line) {
        return int(std::find_if(line.begin(), line.end(), [](char c) { return c != '\t'; }) - line.begin());
    };
    Fragment fragment;
    const int base = tabs(lines[open + 1]);
    fragment.keyLine = lines[open + 1].mid(base);
    for (qsizetype i = open + 2; i < close; ++i) {
        const int depth = tabs(lines[i]);
        // Depth is relative to the key: with the key at one tab, a line at two tabs is stored as
        // depth 1 with its tabs removed.
        fragment.valueLines.append({std::max(0, depth - base), lines[i].mid(depth)});
    }
    return fragment;
}

// The value's bytes in the binary form, which equal values share, within
// `bound` (an empty answer past it, which equals no written value).
QByteArray canonical(const QVariant& value, qint64 bound) { return writePlist(value, PlistFormat::Binary, bound); }

}  // namespace

// An empty `value` removes the key; otherwise the key is replaced or inserted.
PlistLayoutEdit editPlistKeyKeepingLayout(const QByteArray& xml, const QString& key,
                                          const std::optional<QVariant>& value, qint64 maxBytes) {
    const auto refuse = [](const QString& why) { return PlistLayoutEdit{{}, why}; };
    const PlistResult read = readPlist(xml);
    if (!read || !vb::read::isDictionary(read.value) || xml.startsWith("bplist"))
        return refuse(QStringLiteral("not an XML dictionary"));
    Scanner scanner(xml);
    const std::optional<Layout> layout = scanner.scan();
    if (!layout) return refuse(scanner.why());
    const QList<Entry>& entries = layout->entries;
    // The scan must read every key as the reader does (a carriage return in a
    // key's text, for one, reads as a line feed): an edit found by another
    // reading could miss its key and still answer done.
    QStringList scanned;
    for (const Entry& e : entries) scanned << e.key;
    scanned.sort();
    // The reader's map holds a repeated key once and lists its keys in order, so the scanned names
    // are brought to that form. A repeated key other than the edited one therefore does not stop
    // the edit.
    scanned.removeDuplicates();
    if (scanned != read.value.toMap().keys()) return refuse(QStringLiteral("keys the scan reads otherwise"));
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; });
    if (std::count_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; }) > 1)
        return refuse(QStringLiteral("the key twice"));

    QVariantMap expected = read.value.toMap();
    if (value)
        expected.insert(key, *value);
    else
        expected.remove(key);
    // Removing an absent key succeeds with the text unchanged.
    if (!value && found == entries.end()) return {xml, {}};
    if (value && found != entries.end()) {
        const qint64 bound = plistWriteBound(xml.size());
        const QByteArray before = canonical(read.value.toMap().value(key), bound);
        // Setting an equal value keeps the text byte for byte. An empty `before` means no
        // comparison was possible, so the edit goes ahead.
        if (!before.isEmpty() && before == canonical(*value, bound)) return {xml, {}};
    }

    const Text text(xml);
    const QByteArray& newline = text.newline();
    QByteArray out;
    if (!value) {
        qsizetype from = found->keyStart, to = found->valueEnd;
        const qsizetype past = text.endsLine(to);
        // When the entry has its lines to itself, its indentation and final line break go too,
        // leaving no blank line. Otherwise only the bytes from key to value are cut, and
        // neighbours on the same line stay.
        if (text.startsLine(from) && past >= 0) {
            from = text.lineStart(from);
            to = past;
        }
        out = xml.left(from) + xml.mid(to);
    } else {
        const std::optional<Fragment> fragment = fragmentOf(key, *value, maxBytes);
        if (!fragment) return refuse(QStringLiteral("the value cannot be written"));
        const QByteArray keyIndent =
            entries.isEmpty() ? text.indentOf(layout->dictClose) + '\t' : text.indentOf(entries.front().keyStart);
        const QByteArray dictIndent = text.indentOf(layout->dictStart);
        // One level of indentation is what the keys have beyond the dictionary's tag: two spaces
        // against four give a unit of two spaces. Without such a difference a tab is used.
        const QByteArray unit = keyIndent.startsWith(dictIndent) && keyIndent.size() > dictIndent.size()
                                    ? keyIndent.mid(dictIndent.size())
                                    : QByteArray("\t");
        if (found != entries.end()) {
            const QByteArray indent = text.indentOf(found->valueStart);
            // The key and whatever stands between it and the old value remain untouched.
            out = xml.left(found->valueStart) + fragment->value(indent, unit, newline) + xml.mid(found->valueEnd);
        } else {
            // Before the first key that sorts after it when the keys are in
            // order, else at the dictionary's end.
            qsizetype at = layout->dictClose;
            const bool sorted = std::is_sorted(entries.begin(), entries.end(),
                                               [](const Entry& a, const Entry& b) { return a.key < b.key; });
            if (sorted)
                for (const Entry& e : entries)
                    if (key < e.key) {
                        // With keys A and C, a new B goes in at C's start.
                        at = e.keyStart;
                        break;
                    }
            QByteArray inserted;
            if (text.startsLine(at)) {
                inserted = keyIndent + fragment->keyLine + newline + keyIndent +
                           fragment->value(keyIndent, unit, newline) + newline;
                // Moves to the line's start, ahead of its indentation, because the inserted text
                // brings its own and ends with a line break.
                at = text.lineStart(at);
            } else {
                // The dictionary shares a line here, so the new entry is put in without line
                // breaks.
                inserted = fragment->keyLine + fragment->value({}, unit, {});
            }
            out = xml.left(at) + inserted + xml.mid(at);
        }
    }
    // Measures the whole edited text; fragmentOf() bounded only the new entry.
    if (maxBytes <= 0 || out.size() > maxBytes) return refuse(QStringLiteral("the edited list is over its bound"));
    const PlistResult back = readPlist(out);
    // The edit as the writer makes it, read back: what the kept text must equal.
    const qint64 bound = plistWriteBound(out.size());
    // The expected map takes the same trip through writer and reader as the edited text, so a
    // change that trip makes to a value does not count as a difference. An empty result is refused
    // below, as two failed writes would otherwise compare equal.
    const QByteArray wanted = canonical(readPlist(writePlist(expected, PlistFormat::Xml, bound)).value, bound);
    if (!back || wanted.isEmpty() || canonical(back.value, bound) != wanted)
        return refuse(QStringLiteral("the edited text does not read back as the edit"));
    return {out, {}};
}

}  // namespace vb
