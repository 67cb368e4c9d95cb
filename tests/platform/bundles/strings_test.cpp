/*
 * Checks the parser of string tables against literal inputs: its text form, the way it refuses bad
 * input, the byte encodings it accepts and tables stored as property lists. The tests run rows of
 * input through parseStrings, whose result carries an ok() state, the entries, an error text and
 * an error line. Accepted input is compared by its entries, and malformed text by its line number
 * and the absence of entries.
 */
#include <gtest/gtest.h>

#include <QStringEncoder>

#include "platform/bundles/strings_file.h"
#include "platform/values/plist.h"

namespace {

using vb::parseStrings;

struct Case {
    const char* name;
    const char* text;
    QList<QPair<QString, QString>> expected;
};

TEST(StringsFile, ParsesTheMacTextForm) {
    const Case cases[] = {
        {"plain", R"("a" = "b";)", {{"a", "b"}}},
        {"spacing and lines", "\n  \"a\"\t=\n\"b\" ;\n\"c\"=\"d\";", {{"a", "b"}, {"c", "d"}}},
        {"block comment", "/* x = \"y\"; */ \"a\" = /* inside */ \"b\";", {{"a", "b"}}},
        {"line comment", "// \"x\" = \"y\";\n\"a\" = \"b\"; // end", {{"a", "b"}}},
        {"slashes inside a string", R"("url" = "http://x/*y*/";)", {{"url", "http://x/*y*/"}}},
        {"escapes", R"("k" = "q\"b\\n\nt\t";)", {{"k", "q\"b\\n\nt\t"}}},
        {"unicode escape", R"("k" = "\U20AC \u00e9";)", {{"k", QString::fromUtf8("€ é")}}},
        {"octal escape", R"("k" = "\101\102";)", {{"k", "AB"}}},
        {"unknown escape keeps the character", R"("k" = "\q\'";)", {{"k", "q'"}}},
        {"bare words", "Stats-2-11 = Memory;", {{"Stats-2-11", "Memory"}}},
        {"key alone maps to itself", R"("Done";)", {{"Done", "Done"}}},
        {"braces", R"({ "a" = "b"; })", {{"a", "b"}}},
        {"empty value", R"("a" = "";)", {{"a", ""}}},
        {"multi-line value", "\"a\" = \"one\ntwo\";", {{"a", "one\ntwo"}}},
        {"later entry wins", R"("a" = "1"; "a" = "2";)", {{"a", "2"}}},
        {"empty file", "", {}},
        {"only comments", "/* nothing */\n// here\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = parseStrings(QByteArray(c.text));
        // ASSERT leaves the whole test at the first refused row, so later rows are not tried; the
        // trace above names the row.
        ASSERT_TRUE(r.ok()) << r.error.toStdString() << " line " << r.errorLine;
        // The lookups below cannot notice surplus entries, so the count is compared too. A key
        // given twice counts once: "a" = "1" followed by "a" = "2" leaves one entry.
        EXPECT_EQ(r.entries.size(), c.expected.size());
        for (const auto& [k, v] : c.expected) EXPECT_EQ(r.entries.value(k), v) << k.toStdString();
    }
}

// Lines count from 1 and advance at a newline, so the two rows whose fault follows a "\n" expect 2
// and the others 1.
TEST(StringsFile, RejectsMalformedTablesWithTheLine) {
    const struct {
        const char* text;
        int line;
    } cases[] = {
        {"\"a\" = \"b\"", 1},                 // missing ';'
        {"\"a\" = \"b\";\n\"c\" \"d\";", 2},  // missing '='
        {"\"a\" = \"b", 1},                   // unterminated string
        {"\"a\" = \"b\";\n/* open", 2},       // unterminated comment
        {"\"a\" = (\"b\");", 1},              // arrays are not texts
        {"\"a\" = ;", 1},                     // value missing
        {"{ \"a\" = \"b\";", 1},              // brace not closed
        {"= \"b\";", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parseStrings(QByteArray(c.text));
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.entries.isEmpty());
        EXPECT_EQ(r.errorLine, c.line);
    }
}

TEST(StringsFile, ReadsUtf16AndUtf8WithOrWithoutMark) {
    const QString text = QString::fromUtf8("/* é */\n\"greeting\" = \"Grüße 你好\";\n");
    // Without the WriteBom flag these encoders emit no mark, so the same bytes serve for the rows
    // without a mark and, after a prefix, for those with one.
    QStringEncoder le(QStringConverter::Utf16LE), be(QStringConverter::Utf16BE);
    const QByteArray utf16le = le(text), utf16be = be(text);
    const QList<QPair<const char*, QByteArray>> forms = {
        {"utf-8", text.toUtf8()},
        {"utf-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"utf-16le with mark", QByteArray("\xFF\xFE") + utf16le},
        {"utf-16be with mark", QByteArray("\xFE\xFF") + utf16be},
        {"utf-16le without mark", utf16le},
        {"utf-16be without mark", utf16be},
    };
    for (const auto& [name, bytes] : forms) {
        SCOPED_TRACE(name);
        const auto r = parseStrings(bytes);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.entries.value("greeting"), QString::fromUtf8("Grüße 你好"));
    }
}

TEST(StringsFile, ReadsTablesKeptAsPropertyLists) {
    const QVariantMap table{{"a", "b"}, {"n", 3}};
    for (auto format : {vb::PlistFormat::Xml, vb::PlistFormat::Binary}) {
        const auto r = parseStrings(vb::writePlist(table, format, vb::kOwnPlistBound));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.entries.size(), 1);  // only texts are entries
        EXPECT_EQ(r.entries.value("a"), "b");
    }
    // A list at the top level has no keys to look up, so it is an error and not an empty table.
    EXPECT_FALSE(parseStrings(vb::writePlist(QVariantList{"a"}, vb::PlistFormat::Xml, vb::kOwnPlistBound)).ok());
}

}  // namespace
