// Query texts: what parses, and what matches.

#include "platform/files/metadata_predicate.h"

#include "platform/files/content_types.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using vb::md::Attr;

// Answers the predicate from plain fields. An empty optional stands for an attribute the item does
// not have, which is not the same as zero.
struct FakeItem : vb::md::Candidate {
    std::string path, name;
    bool folder = false;
    std::optional<std::int64_t> bytes, modified;

    // The view points into the item's own strings, so it holds only while the item lives and its
    // path and name stay unchanged.
    std::optional<std::string_view> text(Attr a) override {
        if (a == Attr::Path) return std::string_view(path);
        if (a == Attr::FSName || a == Attr::DisplayName) return std::string_view(name);
        return std::nullopt;
    }
    std::optional<std::int64_t> size() override { return bytes; }
    std::optional<std::int64_t> dateMs(Attr a) override {
        return a == Attr::FSContentChangeDate ? modified : std::nullopt;
    }
    // The type follows from the name and the folder flag, so a test picks a content type by
    // choosing a name: "Clip.MOV" gives com.apple.quicktime-movie.
    const vb::uti::TypeInfo* type() override { return vb::uti::typeOf(name, folder); }
};

// A fixed moment makes the results independent of the day the tests run. It is in the system's
// zone, and noon keeps it well away from a change of day.
const QDateTime kNow(QDate(2024, 6, 15), QTime(12, 0), QTimeZone::systemTimeZone());

// Runs the three steps in the order they need: parse, prepare, match. prepare() receives the
// moment that $time expressions count from, so it must come before matches(). A query that fails
// to parse is reported with its error and then returns false, which keeps the null result from
// being used.
bool matches(const char* query, FakeItem& item) {
    QString error;
    auto p = vb::md::Predicate::parse(QString::fromUtf8(query), &error);
    EXPECT_TRUE(p) << query << ": " << error.toStdString();
    if (!p) return false;
    p->prepare(kNow);
    return p->matches(item);
}

// Every text must give both no predicate and an error message. The two $time limits are tested one
// step outside: 315569520001 seconds for now and 3652426 days for today. They are the same span,
// as 3652425 days of 86400 seconds make 315569520000, and FileMatches accepts exactly those
// values.
TEST(MetadataPredicate, TextsThatDoNotParse) {
    for (const char* text : {"",
                             "   ",
                             "kMDItemFSSize",
                             "kMDItemFSSize >",
                             "kMDItemFSSize > '1' &&",
                             "&& kMDItemFSSize > 1",
                             "(kMDItemFSSize > '1'",
                             "kMDItemFSSize > '1')",
                             "kMDItemFSName == 'abc",
                             "kMDItemFSName == 'abc'x",
                             "kMDItemFSSize >> 1",
                             "kMDItemFSName == public.folder",
                             "kMDItemFSSize > '1' kMDItemFSSize < 5",
                             "InRange(kMDItemFSSize, 1)",
                             "InRange(kMDItemFSSize, 1, 2",
                             "kMDItemFSContentChangeDate > $time.tomorrow",
                             "kMDItemFSContentChangeDate > $time.today(abc)",
                             "kMDItemFSContentChangeDate > $time.iso(x)",
                             "kMDItemFSContentChangeDate < $time.now(9223371e9)",
                             "kMDItemFSContentChangeDate < $time.now(-315569520001)",
                             "kMDItemFSContentChangeDate > $time.today(1e19)",
                             "kMDItemFSContentChangeDate > $time.today(-3652426)",
                             "'abc' == kMDItemFSName",
                             "!",
                             "()"}) {
        QString error;
        EXPECT_FALSE(vb::md::Predicate::parse(QString::fromUtf8(text), &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

TEST(MetadataPredicate, FileMatches) {
    FakeItem clip;
    clip.path = "/Users/tester/Movies/Clip.MOV";
    clip.name = "Clip.MOV";
    clip.bytes = 5000;
    // Forty days before kNow is 6 May 2024. That lies in the range from 10000 to 30 days ago, but
    // is too recent for the range ending 50 days ago and too old for the one starting 39 days ago.
    clip.modified = kNow.addDays(-40).toMSecsSinceEpoch();

    // A few rules the table pins down: a quoted number compares as a number, and quoted text that
    // is no number makes the comparison false. A backslash makes a star literal, so 'Clip\*' does
    // not match Clip.MOV. For a type tree, == asks whether some entry matches and != whether none
    // does. An attribute the item lacks fails == and < but satisfies !=.
    struct Case {
        const char* query;
        bool expected;
    } cases[] = {
        // the forms the finders write
        {"kMDItemFSSize >= '4000' && kMDItemFSSize <= '209715200'", true},
        {"kMDItemFSSize >= '5001' && kMDItemFSSize <= '209715200'", false},
        {"kMDItemFSSize >= '1' && kMDItemFSSize <= '2' && (kMDItemContentType != 'com.apple.mail.emlx')", false},
        {"(kMDItemContentType != 'public.folder') && kMDItemFSSize > '4999'", true},
        {"(kMDItemContentType != 'public.folder') && kMDItemFSSize > '5000'", false},
        {"InRange(kMDItemFSContentChangeDate,$time.today(-10000),$time.today(-30))", true},
        {"InRange(kMDItemFSContentChangeDate,$time.today(-10000),$time.today(-50))", false},
        {"InRange(kMDItemFSContentChangeDate,$time.today(-39),$time.today(-30))", false},
        // numbers, bare or quoted
        {"kMDItemFSSize == 5000", true},
        {"kMDItemFSSize != '5000'", false},
        {"kMDItemFSSize < 5e3", false},
        {"kMDItemFSSize > 'many'", false},
        // texts, wildcards and modifiers
        {"kMDItemFSName == 'clip.mov'", false},
        {"kMDItemFSName == 'clip.mov'c", true},
        {"kMDItemFSName == \"*.MOV\"", true},
        {"kMDItemFSName == 'C*p.*'", true},
        {"kMDItemFSName == '*x*'", false},
        {"kMDItemFSName == 'Clip\\*'", false},
        {"kMDItemPath == '/Users/tester/*'", true},
        {"kMDItemFSName < 'D'", true},
        // types and their trees
        {"kMDItemContentType == 'com.apple.quicktime-movie'", true},
        {"kMDItemContentTypeTree == 'public.movie'", true},
        {"kMDItemContentTypeTree != 'public.movie'", false},
        {"kMDItemContentTypeTree == 'public.image'", false},
        {"kMDItemContentTypeTree != 'public.image'", true},
        {"kMDItemContentTypeTree == 'public.audio*'", true},  // public.audiovisual-content
        // dates
        {"kMDItemFSContentChangeDate < $time.now(-3000000)", true},  // 34.7 days
        {"kMDItemFSContentChangeDate > $time.yesterday", false},
        {"kMDItemFSContentChangeDate > $time.iso(2024-05-01T00:00:00Z)", true},
        {"kMDItemFSContentChangeDate > '2024-05-10T00:00:00Z'", false},
        {"kMDItemFSContentChangeDate < $time.now(315569520000)", true},
        {"kMDItemFSContentChangeDate > $time.today(-3652425)", true},
        {"kMDItemFSContentChangeDate < 1e16", true},  // beyond 64-bit milliseconds
        {"kMDItemFSContentChangeDate > 1e16", false},
        {"kMDItemFSContentChangeDate > -1e300", true},
        // absent attributes, logic
        {"kMDItemLastUsedDate < $time.now", false},
        {"kMDItemSomethingElse == 'x'", false},
        {"kMDItemSomethingElse != 'x'", true},
        {"!(kMDItemFSSize > 1)", false},
        {"kMDItemFSSize < 1 || kMDItemFSName == 'Clip.MOV'", true},
        {"kMDItemFSSize < 1 || kMDItemFSName == 'x' && kMDItemFSSize > 1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(matches(c.query, clip), c.expected) << c.query;
}

TEST(MetadataPredicate, FoldersAndForeignNames) {
    FakeItem folder;
    folder.path = "/Users/tester/Documents";
    folder.name = "Documents";
    folder.folder = true;
    EXPECT_FALSE(matches("kMDItemFSSize > '0'", folder));  // plain folders have no size
    // Without a size, > fails but != holds, as nothing there equals 3. A query that excludes a
    // size therefore also returns items that have none.
    EXPECT_TRUE(matches("kMDItemFSSize != 3", folder));
    EXPECT_FALSE(matches("kMDItemContentType != 'public.folder'", folder));
    EXPECT_TRUE(matches("kMDItemContentTypeTree == 'public.directory'", folder));

    FakeItem resume;
    resume.path = "/Users/tester/Résumé 2024 final.txt";
    resume.name = "Résumé 2024 final.txt";
    // The modifier c ignores case but not accents, so "resume" needs d as well to match "Résumé".
    // With w the text may stand anywhere in the name without wildcards, but only as a whole word:
    // "final" matches and "fin" does not.
    EXPECT_TRUE(matches("kMDItemFSName == 'résumé*'c", resume));
    EXPECT_FALSE(matches("kMDItemFSName == 'resume*'c", resume));
    EXPECT_TRUE(matches("kMDItemFSName == 'RESUME*'cd", resume));
    EXPECT_TRUE(matches("kMDItemFSName == 'final'w", resume));
    EXPECT_FALSE(matches("kMDItemFSName == 'fin'w", resume));
}

// `levels` of alternating "!" and "(" around a term that holds for Clip.MOV.
std::string nested(int levels) {
    // Even steps add "!" and odd ones "(", with the closing bracket collected in the tail. Both
    // kinds count as a level, so 100 levels hold 50 negations and leave the term's truth
    // unchanged.
    std::string head, tail;
    for (int i = 0; i < levels; ++i) {
        head += i % 2 ? "(" : "!";
        if (i % 2) tail += ")";
    }
    return head + "kMDItemFSSize > 1" + tail;
}

// `count` terms joined by `op`, the last one `last`.
std::string chain(int count, const char* term, const char* op, const char* last) {
    std::string text;
    // Starting at 1 adds count - 1 terms, each followed by the operator, which leaves the last
    // term to complete the count.
    for (int i = 1; i < count; ++i) text.append(term).append(op);
    return text + last;
}

TEST(MetadataPredicate, NestingIsBoundedAndChainsAreNot) {
    FakeItem clip;
    clip.name = "Clip.MOV";
    clip.bytes = 5000;

    // An odd number of negations turns the true term false. Together with the 100 levels that
    // still parse and the 101 refused below, this shows that allowed nesting is evaluated and not
    // merely accepted.
    EXPECT_FALSE(matches(nested(98).c_str(), clip));  // 49 negations
    EXPECT_TRUE(matches(nested(100).c_str(), clip));
    // (Built in place: GCC 12 misreads the temporaries of a chain of + on strings
    // this long as an out-of-bounds copy.)
    std::string negated(100000, '!');
    negated += "kMDItemFSSize > 1";
    std::string bracketed(100000, '(');
    bracketed.append("kMDItemFSSize > 1").append(100000, ')');
    // The first text is one level over the limit; the other two would need 100000 nested calls if
    // the parser recursed before checking the depth. The message is checked too, so that a refusal
    // for some other syntax error does not pass.
    for (const std::string& text : {nested(101), negated, bracketed}) {
        QString error;
        EXPECT_FALSE(vb::md::Predicate::parse(QString::fromStdString(text), &error)) << text.size();
        EXPECT_TRUE(error.startsWith("nested too deeply")) << error.toStdString();
    }

    // Long chains are prepared, tested and destroyed without a stack frame per term.
    constexpr int kTerms = 300000;
    // Each term is tested: only the last one decides.
    EXPECT_TRUE(matches(chain(kTerms, "kMDItemFSSize == 1", " || ", "kMDItemFSSize == 5000").c_str(), clip));
    // Every term but the last holds, so the result can be false only if the test reaches the end
    // of the chain. The operator also parses without spaces around it.
    EXPECT_FALSE(matches(chain(kTerms, "kMDItemFSSize > 1", "&&", "kMDItemFSName == 'x'").c_str(), clip));
}

TEST(MetadataPredicate, ReportsTheAttributesItReads) {
    auto p = vb::md::Predicate::parse("(kMDItemContentType != 'public.folder') && kMDItemFSSize > '10'");
    ASSERT_TRUE(p);
    // uses() works on the parsed query alone, before prepare() and without an item. An attribute
    // counts even when it is only compared with !=, as the content type is here.
    EXPECT_TRUE(p->uses(Attr::FSSize));
    EXPECT_TRUE(p->uses(Attr::ContentType));
    EXPECT_FALSE(p->uses(Attr::Path));
}

}  // namespace
