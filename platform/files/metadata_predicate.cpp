/*
 * Parses the text of a metadata query into a tree of nodes and tests that tree against candidate
 * items. Predicate::parse runs a recursive-descent Parser over the UTF-8 text, which fills the
 * nodes and the mask of attributes they read, then gives relative times a date through prepare().
 * matches() walks the tree and asks the candidate for an attribute when a comparison reaches it,
 * so terms skipped by short-circuiting cost nothing. Evaluation changes nothing in the tree,
 * whereas prepare() rewrites dates in it and must not run at the same time as matches().
 */
#include "platform/files/metadata_predicate.h"

#include "platform/dispatch/clock.h"
#include "platform/files/content_types.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace vb::md {
namespace {

struct AttrName {
    const char* name;
    Attr attr;
};

// Two Attr values have two names each. attributeName() returns the first entry that fits, so the
// name to be reported has to stand before its alias.
const AttrName kAttributes[] = {
    {"kMDItemPath", Attr::Path},
    {"kMDItemFSName", Attr::FSName},
    {"kMDItemDisplayName", Attr::DisplayName},
    {"kMDItemFSSize", Attr::FSSize},
    {"kMDItemContentType", Attr::ContentType},
    {"kMDItemContentTypeTree", Attr::ContentTypeTree},
    {"kMDItemFSContentChangeDate", Attr::FSContentChangeDate},
    {"kMDItemContentModificationDate", Attr::FSContentChangeDate},
    {"kMDItemFSCreationDate", Attr::FSCreationDate},
    {"kMDItemContentCreationDate", Attr::FSCreationDate},
    {"kMDItemLastUsedDate", Attr::LastUsedDate},
};

// Seconds between the Unix epoch and the Mac's reference date 2001-01-01 UTC.
constexpr std::int64_t kReferenceDateSeconds = 978307200;

// $time.today(n) and $time.now(s) reach at most 10,000 years either way, so
// that the date they stand for always fits in 64-bit milliseconds.
constexpr double kMaxTimeDays = 3652425;
constexpr double kMaxTimeSeconds = kMaxTimeDays * 86400;

// A bare number compared with a date: seconds since the reference date, as
// milliseconds since the epoch. Beyond what 64 bits hold the value is held at
// +-2^62 ms, still later (or earlier) than any date an item has.
std::int64_t referenceSecondsToMs(double seconds) {
    // The value is clamped as a double, before rounding, because llround() has no defined result
    // outside its range. A product that overflowed to infinity is held at the limit too. 0 seconds
    // gives 978307200000.
    constexpr double kLimit = 4611686018427387904.0;  // 2^62
    const double ms = (seconds + double(kReferenceDateSeconds)) * 1000.0;
    return std::int64_t(std::llround(std::clamp(ms, -kLimit, kLimit)));
}

enum class Op { Eq, Ne, Lt, Le, Gt, Ge };

// A text value split at its wildcards: "a*b*c" -> {"a", "b", "c"}.
template <class S>
struct Pattern {
    std::vector<S> parts;  // always at least one
    bool wildcard() const { return parts.size() > 1; }
};

// Matches the whole text in one pass, without backtracking. The first and last parts are pinned to
// the two ends; a part between them is taken at its leftmost place, which is enough because an
// earlier hit leaves the most room for what follows. For "a*b*c" on "axbyc", pos starts at 1 and
// end is 4; "b" is found at 2, pos becomes 3 and the match holds.
template <class V, class S>
bool globMatch(V text, const Pattern<S>& p) {
    if (!p.wildcard()) return text == V(p.parts[0]);
    const V first(p.parts.front()), last(p.parts.back());
    // Keeps the two ends from overlapping: "ab*ba" must not accept "aba", though that text starts
    // and ends as required.
    if (text.size() < first.size() + last.size()) return false;
    if (text.substr(0, first.size()) != first || text.substr(text.size() - last.size()) != last) return false;
    size_t pos = first.size();
    const size_t end = text.size() - last.size();
    for (size_t i = 1; i + 1 < p.parts.size(); ++i) {
        const V part(p.parts[i]);
        const size_t at = text.substr(0, end).find(part, pos);
        if (at == V::npos) return false;
        pos = at + part.size();
    }
    return true;
}

QString foldText(const QString& s, bool caseless, bool diacritless) {
    QString out = s;
    if (diacritless) {
        // Decomposing has to come first: "é" as one character holds no separate mark to remove,
        // but split into "e" and an accent it is reduced to "e".
        out = out.normalized(QString::NormalizationForm_D);
        out.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    }
    if (caseless) out = out.toCaseFolded();
    return out;
}

// One literal of the query, kept in the several forms a comparison may need. The attribute decides
// which form is read; where a number or date is needed and could not be derived, the comparison
// treats the attribute as absent.
struct Value {
    enum class Time { None, Now, Today, Absolute };

    bool quoted = false;
    std::string text;              // unescaped, for texts
    Pattern<std::string> pattern;  // text split at unescaped '*'
    bool caseless = false, diacritless = false, word = false;
    Pattern<std::u16string> folded;  // pattern folded, when a modifier asks for it
    std::optional<double> number;
    Time time = Time::None;
    double timeArgument = 0;
    std::optional<std::int64_t> dateMs;

    bool slowText() const { return caseless || diacritless || word; }

    void finish() {
        if (slowText()) {
            // Parts are folded one by one instead of folding the text and splitting it again, so
            // an escaped "*" inside a part stays an ordinary character.
            for (const std::string& part : pattern.parts) {
                const QString f = foldText(QString::fromStdString(part), caseless, diacritless);
                folded.parts.emplace_back(reinterpret_cast<const char16_t*>(f.utf16()), size_t(f.size()));
            }
        }
        // An empty text is kept out because strtod() would stop at its terminator and look like a
        // complete parse of 0. Quoted digits such as '409600' give a number but, lacking ISO form,
        // no date.
        if (quoted && !text.empty()) {
            char* end = nullptr;
            const double n = std::strtod(text.c_str(), &end);
            if (end && *end == 0 && std::isfinite(n)) number = n;
            const QDateTime iso = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
            if (iso.isValid()) dateMs = iso.toMSecsSinceEpoch();
        } else if (!quoted && time == Time::None && number) {
            dateMs = referenceSecondsToMs(*number);
        }
    }

    // Starts from timeArgument, not from an earlier dateMs, so a query can be prepared again for a
    // later moment. Values without a relative time keep the date found while parsing.
    void prepare(const QDateTime& now) {
        switch (time) {
        case Time::Now: dateMs = now.toMSecsSinceEpoch() + std::int64_t(std::llround(timeArgument * 1000.0)); break;
        case Time::Today: {
            // Counting calendar days rather than steps of 86400 seconds keeps the result at local
            // midnight across a daylight-saving change. A fraction is cut off toward zero, so
            // $time.today(1.9) means tomorrow.
            const QDate day = now.toLocalTime().date().addDays(std::int64_t(timeArgument));
            dateMs = QDateTime(day, QTime(0, 0), QTimeZone::systemTimeZone()).toMSecsSinceEpoch();
            break;
        }
        case Time::None:
        case Time::Absolute: break;
        }
    }
};

template <class T>
bool ordered(const T& a, Op op, const T& b) {
    switch (op) {
    case Op::Eq: return a == b;
    case Op::Ne: return !(a == b);
    case Op::Lt: return a < b;
    case Op::Le: return a <= b;
    case Op::Gt: return a > b;
    case Op::Ge: return a >= b;
    }
    return false;
}

// Tries the whole text, then its runs of letters and digits one at a time. "my report.txt" has the
// runs "my", "report" and "txt", so "report" and "rep*" match but "rep" does not. A pattern with a
// literal space or dot can succeed on the whole text alone.
bool wordMatch(const std::u16string_view text, const Pattern<std::u16string>& p) {
    if (globMatch(text, p)) return true;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !QChar(text[i]).isLetterOrNumber()) ++i;
        size_t j = i;
        while (j < text.size() && QChar(text[j]).isLetterOrNumber()) ++j;
        if (j > i && globMatch(text.substr(i, j - i), p)) return true;
        i = j;
    }
    return false;
}

// Without modifiers the raw UTF-8 bytes are matched, which spares a conversion per candidate.
// Otherwise the candidate is folded here and meets the pattern that finish() folded beforehand
// with the same flags.
bool textMatches(std::string_view text, const Value& v) {
    if (!v.slowText()) return globMatch(text, v.pattern);
    const QString f = foldText(QString::fromUtf8(text.data(), qsizetype(text.size())), v.caseless, v.diacritless);
    const std::u16string_view view(reinterpret_cast<const char16_t*>(f.utf16()), size_t(f.size()));
    return v.word ? wordMatch(view, v.folded) : globMatch(view, v.folded);
}

// Equality goes through the pattern, while the ordering operators use the plain text, in which "*"
// is an ordinary character.
bool compareText(std::string_view text, Op op, const Value& v) {
    if (op == Op::Eq) return textMatches(text, v);
    if (op == Op::Ne) return !textMatches(text, v);
    if (!v.slowText()) return ordered(text, op, std::string_view(v.text));
    const QString a = foldText(QString::fromUtf8(text.data(), qsizetype(text.size())), v.caseless, v.diacritless);
    const QString b = foldText(QString::fromStdString(v.text), v.caseless, v.diacritless);
    return ordered(a.compare(b), op, 0);
}

}  // namespace

// kind decides which fields count: And, Or and Not use terms; Compare uses attr, op and value;
// Range uses attr, value and high.
struct Predicate::Node {
    enum class Kind { And, Or, Not, Compare, Range };
    Kind kind = Kind::Compare;
    // And, Or: every term of one chain ("a && b && c" is one node with three
    // terms), so that prepare, eval and destruction recurse only as deep as
    // "!" and "(" nest, never once per term. Not: the one term it negates.
    std::vector<std::unique_ptr<Node>> terms;
    Attr attr = Attr::Unknown;
    Op op = Op::Eq;
    Value value, high;  // high: InRange's upper bound

    void prepare(const QDateTime& now) {
        for (const auto& term : terms) term->prepare(now);
        value.prepare(now);
        high.prepare(now);
    }

    // Terms are tried from left to right until one settles the answer, so a cheap test written
    // first can spare the candidate a costly one, such as measuring a package.
    bool eval(Candidate& c) const {
        const auto holds = [&c](const std::unique_ptr<Node>& term) { return term->eval(c); };
        switch (kind) {
        case Kind::And: return std::all_of(terms.begin(), terms.end(), holds);
        case Kind::Or: return std::any_of(terms.begin(), terms.end(), holds);
        // Negation turns a test that failed on a missing attribute into a success:
        // "!(kMDItemFSSize > 5)" holds for an item without a size.
        case Kind::Not: return !terms.front()->eval(c);
        case Kind::Compare: return compare(c, op, value);
        case Kind::Range: return compare(c, Op::Ge, value) && compare(c, Op::Le, high);
        }
        return false;
    }

    // Fetches the attribute and compares it in its own form. A value without that form, as in
    // kMDItemFSSize == 'big', counts like a missing attribute, so "!=" alone holds.
    bool compare(Candidate& c, Op o, const Value& v) const {
        const bool absent = o == Op::Ne;  // the answer when the item lacks the attribute
        switch (attr) {
        case Attr::Path:
        case Attr::FSName:
        case Attr::DisplayName: {
            const auto t = c.text(attr);
            return t ? compareText(*t, o, v) : absent;
        }
        case Attr::FSSize: {
            const auto s = c.size();
            if (!s || !v.number) return absent;
            return ordered(double(*s), o, *v.number);
        }
        case Attr::FSContentChangeDate:
        case Attr::FSCreationDate:
        case Attr::LastUsedDate: {
            const auto d = c.dateMs(attr);
            if (!d || !v.dateMs) return absent;
            return ordered(*d, o, *v.dateMs);
        }
        case Attr::ContentType: {
            const uti::TypeInfo* t = c.type();
            return t ? compareText(uti::identifierUtf8(t), o, v) : absent;
        }
        case Attr::ContentTypeTree: {
            const uti::TypeInfo* t = c.type();
            if (!t) return absent;
            // "!=" is answered by looking for an equal element and negating the outcome. Testing
            // Ne on the elements would succeed as soon as one differed: a tree of public.jpeg and
            // public.image would pass != 'public.image'.
            const Op test = o == Op::Ne ? Op::Eq : o;
            bool any = false;
            for (int i = 0, n = uti::treeLength(t); i < n && !any; ++i)
                any = compareText(uti::treeElement(t, i), test, v);
            return o == Op::Ne ? !any : any;
        }
        case Attr::Unknown: return absent;
        }
        return false;
    }
};

namespace {

// Recursive-descent parser over the UTF-8 text.
class Parser {
public:
    explicit Parser(std::string text) : s_(std::move(text)) {}

    std::unique_ptr<Predicate::Node> parse(unsigned& used) {
        used_ = &used;
        auto node = parseOr();
        if (node && (skipSpace(), pos_ != s_.size())) return fail("unexpected text");
        return node;
    }

    QString error() const { return QStringLiteral("%1 at offset %2").arg(QString::fromLatin1(error_)).arg(errorPos_); }

private:
    using NodePtr = std::unique_ptr<Predicate::Node>;

    // Keeps the first error, because callers further out report again in broader words: after
    // "unterminated text", parseUnary() still calls fail("expected a value"). The nullptr result
    // lets a parse step fail in one statement.
    NodePtr fail(const char* what) {
        if (!error_) {
            error_ = what;
            errorPos_ = pos_;
        }
        return nullptr;
    }

    void skipSpace() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }

    bool eat(std::string_view token) {
        skipSpace();
        if (s_.compare(pos_, token.size(), token) != 0) return false;
        pos_ += token.size();
        return true;
    }

    // "a || b || c" (or "&&") as one node holding every term; a single term as itself.
    template <class ParseTerm>
    NodePtr parseChain(Predicate::Node::Kind kind, std::string_view token, ParseTerm parseTerm) {
        NodePtr first = (this->*parseTerm)();
        // A lone term is handed back without a wrapping node, so a precedence level that joins
        // nothing adds no depth to the tree.
        if (!first || !eat(token)) return first;
        auto chain = std::make_unique<Predicate::Node>();
        chain->kind = kind;
        chain->terms.push_back(std::move(first));
        do {
            NodePtr next = (this->*parseTerm)();
            if (!next) return nullptr;
            chain->terms.push_back(std::move(next));
        } while (eat(token));
        return chain;
    }

    // The terms of an Or are And chains, which makes "&&" bind tighter: "a || b && c" becomes
    // Or{a, And{b, c}}.
    NodePtr parseOr() { return parseChain(Predicate::Node::Kind::Or, "||", &Parser::parseAnd); }

    NodePtr parseAnd() { return parseChain(Predicate::Node::Kind::And, "&&", &Parser::parseUnary); }

    NodePtr parseUnary() {
        skipSpace();
        const bool negation = pos_ < s_.size() && s_[pos_] == '!' && (pos_ + 1 >= s_.size() || s_[pos_ + 1] != '=');
        const bool group = pos_ < s_.size() && s_[pos_] == '(';
        if (negation || group) {
            // depth_ falls again once the inner part is read, so groups side by side do not add
            // up: "(a) && (b)" reaches 1, "!(a)" reaches 2.
            if (depth_ == kMaxDepth) return fail("nested too deeply");
            ++pos_;
            ++depth_;
            NodePtr inner = negation ? parseUnary() : parseOr();
            --depth_;
            if (!inner) return nullptr;
            if (group) return eat(")") ? std::move(inner) : fail("missing ')'");
            auto n = std::make_unique<Predicate::Node>();
            n->kind = Predicate::Node::Kind::Not;
            n->terms.push_back(std::move(inner));
            return n;
        }
        const size_t start = pos_;
        const std::string name = identifier();
        if (name.empty()) return fail(pos_ >= s_.size() ? "unexpected end" : "expected an attribute");
        auto n = std::make_unique<Predicate::Node>();
        // Without a following "(", InRange is taken as an ordinary attribute name: pos_ goes back
        // to the start and the name is read afresh.
        if (name == "InRange" && eat("(")) {
            n->kind = Predicate::Node::Kind::Range;
            n->attr = attribute();
            // An unknown name is legal and also yields Attr::Unknown, so error_ is what tells it
            // from a missing name.
            if (n->attr == Attr::Unknown && error_) return nullptr;
            if (!eat(",") || !value(n->value) || !eat(",") || !value(n->high) || !eat(")"))
                return fail("malformed InRange");
            return n;
        }
        pos_ = start;
        n->attr = attribute();
        if (error_) return nullptr;
        if (!op(n->op)) return fail("expected a comparison");
        if (!value(n->value)) return fail("expected a value");
        return n;
    }

    std::string identifier() {
        skipSpace();
        const size_t start = pos_;
        if (pos_ < s_.size() && (std::isalpha(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) {
            ++pos_;
            while (pos_ < s_.size()) {
                const unsigned char c = static_cast<unsigned char>(s_[pos_]);
                if (!std::isalnum(c) && c != '_' && c != ':' && c != '.') break;
                ++pos_;
            }
        }
        return s_.substr(start, pos_ - start);
    }

    Attr attribute() {
        const std::string name = identifier();
        if (name.empty()) {
            fail("expected an attribute");
            return Attr::Unknown;
        }
        const Attr a = attributeNamed(name);
        // The mask has one bit per known attribute, by its position in the enum: FSSize is 3 and
        // sets 8. uses() relies on the same layout.
        if (a != Attr::Unknown) *used_ |= 1u << unsigned(a);
        return a;
    }

    bool op(Op& out) {
        skipSpace();
        // Longer operators stand before their own beginnings. With "<" ahead of "<=", the text "<=
        // 5" would be read as "<" and then fail on "= 5".
        static const std::pair<const char*, Op> kOps[] = {{"==", Op::Eq}, {"!=", Op::Ne}, {"<=", Op::Le},
                                                          {">=", Op::Ge}, {"<", Op::Lt},  {">", Op::Gt},
                                                          {"=", Op::Eq}};
        for (const auto& [text, o] : kOps)
            if (eat(text)) {
                out = o;
                return true;
            }
        return false;
    }

    bool value(Value& v) {
        skipSpace();
        if (pos_ >= s_.size()) return false;
        const char c = s_[pos_];
        if (c == '\'' || c == '"') return quoted(v);
        if (c == '$') return timeValue(v);
        return number(v);
    }

    // Builds two copies side by side: the text without escapes, and the pattern's parts, cut at
    // unescaped stars. 'a\*b*c' gives the text "a*b*c" and the parts {"a*b", "c"}.
    bool quoted(Value& v) {
        const char q = s_[pos_++];
        v.quoted = true;
        std::string part;
        for (;;) {
            if (pos_ >= s_.size()) {
                fail("unterminated text");
                return false;
            }
            char c = s_[pos_++];
            if (c == q) break;
            if (c == '\\' && pos_ < s_.size()) {
                c = s_[pos_++];
            } else if (c == '*') {
                v.pattern.parts.push_back(std::move(part));
                part.clear();
                v.text.push_back(c);
                continue;
            }
            part.push_back(c);
            v.text.push_back(c);
        }
        // The last part is stored even when empty, which keeps the rule that a pattern has at
        // least one part.
        v.pattern.parts.push_back(std::move(part));
        while (pos_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[pos_]))) {
            switch (s_[pos_++]) {
            case 'c': v.caseless = true; break;
            case 'd': v.diacritless = true; break;
            case 'w': v.word = true; break;
            default: fail("unknown text modifier"); return false;
            }
        }
        v.finish();
        return true;
    }

    bool number(Value& v) {
        const char* begin = s_.c_str() + pos_;
        char* end = nullptr;
        const double n = std::strtod(begin, &end);
        if (end == begin || !std::isfinite(n)) return false;
        pos_ += size_t(end - begin);
        v.number = n;
        // The spelling is kept as text, so kMDItemFSName == 2024 finds an item named "2024".
        v.text.assign(begin, size_t(end - begin));
        v.pattern.parts = {v.text};
        v.finish();
        return true;
    }

    // The relative forms get just their kind and argument here, since their date depends on the
    // moment given to prepare(). $time.iso gets its date at once, because prepare() passes over
    // Absolute.
    bool timeValue(Value& v) {
        static const std::pair<const char*, Value::Time> kForms[] = {{"$time.now", Value::Time::Now},
                                                                     {"$time.today", Value::Time::Today},
                                                                     {"$time.yesterday", Value::Time::Today},
                                                                     {"$time.iso", Value::Time::Absolute}};
        const std::string name = [&] {
            const size_t start = pos_++;
            while (pos_ < s_.size() &&
                   (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.' || s_[pos_] == '_'))
                ++pos_;
            return s_.substr(start, pos_ - start);
        }();
        bool known = false;
        for (const auto& [text, kind] : kForms)
            if (name == text) {
                v.time = kind;
                known = true;
            }
        if (!known) {
            fail("unknown $time form");
            return false;
        }
        std::string argument;
        const bool hasArgument = pos_ < s_.size() && s_[pos_] == '(';
        if (hasArgument) {
            const size_t close = s_.find(')', pos_);
            if (close == std::string::npos) {
                fail("missing ')'");
                return false;
            }
            argument = s_.substr(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
        }
        if (name == "$time.yesterday") {
            if (hasArgument) return false;
            v.timeArgument = -1;
        } else if (v.time == Value::Time::Absolute) {
            const QDateTime iso = QDateTime::fromString(QString::fromStdString(argument).trimmed(), Qt::ISODateWithMs);
            if (!iso.isValid()) {
                fail("bad $time.iso date");
                return false;
            }
            v.dateMs = iso.toMSecsSinceEpoch();
        } else if (hasArgument) {
            char* end = nullptr;
            const std::string trimmed = QString::fromStdString(argument).trimmed().toStdString();
            v.timeArgument = std::strtod(trimmed.c_str(), &end);
            const double limit = v.time == Value::Time::Now ? kMaxTimeSeconds : kMaxTimeDays;
            // Written as a negated "<=" so that NaN, which fails that comparison, is refused too.
            // The empty check is needed because strtod() would end at the terminator as if
            // everything had been read.
            if (trimmed.empty() || *end != 0 || !(std::fabs(v.timeArgument) <= limit)) {
                fail("bad $time argument");
                return false;
            }
        }
        // Compared with a text attribute, a time value stands for its bare name, without the
        // argument.
        v.text = name;
        v.pattern.parts = {v.text};
        return true;
    }

    // Each "!" and "(" is one level of recursion here and in the tree.
    static constexpr int kMaxDepth = 100;

    std::string s_;
    size_t pos_ = 0;
    int depth_ = 0;
    unsigned* used_ = nullptr;
    const char* error_ = nullptr;
    size_t errorPos_ = 0;
};

}  // namespace

Attr attributeNamed(std::string_view name) {
    for (const AttrName& a : kAttributes)
        if (name == a.name) return a.attr;
    return Attr::Unknown;
}

const char* attributeName(Attr attr) {
    for (const AttrName& a : kAttributes)
        if (a.attr == attr) return a.name;
    return "";
}

Predicate::Predicate() = default;
// Defaulted here because Node is complete at this point but merely declared in the header, and
// unique_ptr needs the full type to delete it.
Predicate::~Predicate() = default;

// A Predicate is handed out only with a root, which is why prepare() and matches() use root_
// unchecked.
std::unique_ptr<Predicate> Predicate::parse(const QString& text, QString* error) {
    Parser parser(text.toStdString());
    std::unique_ptr<Predicate> p(new Predicate);
    p->root_ = parser.parse(p->usedMask_);
    if (!p->root_) {
        if (error) *error = parser.error();
        return nullptr;
    }
    p->prepare(vb::now());
    return p;
}

void Predicate::prepare(const QDateTime& now) { root_->prepare(now); }

bool Predicate::matches(Candidate& candidate) const { return root_->eval(candidate); }

bool Predicate::uses(Attr attr) const { return usedMask_ & (1u << unsigned(attr)); }

}  // namespace vb::md
