// Key edits made in a property list's text: only the edited key's lines
// change, whatever layout the list was written in; a text whose layout cannot
// be kept is refused with its reason.

#include "platform/values/plist_layout_edit.h"

#include "platform/values/plist.h"

#include <gtest/gtest.h>

#include "tests/support/mac_layout_plist.h"

#include <optional>

namespace {

using vb::editPlistKeyKeepingLayout;

// The size limit handed to the edits in both tables, 1048576 bytes; the check of the limit itself
// passes 1024 instead.
constexpr qint64 kBound = 1 << 20;

const QByteArray& kMacAgent = vb::test::kMacLayoutAgent;
const QByteArray& kKeepAliveLines = vb::test::kMacLayoutKeepAliveLines;

// Takes the text by value, so the shared constants stay unchanged, and replaces all occurrences of
// the pattern. The check comes first because a pattern that is missing would leave the text as it
// was, and a row would then expect no edit at all.
QByteArray replaced(QByteArray text, const QByteArray& from, const QByteArray& to) {
    EXPECT_TRUE(text.contains(from)) << from.toStdString();
    return text.replace(from, to);
}

// One edit and the complete text it must produce. The key is given as plain text, not as it is
// escaped in the file: "a&b" finds the key written as a&amp;b.
struct EditCase {
    const char* name;
    QByteArray original;
    QString key;
    // nullopt removes the key; a value sets it, whether or not the key is there yet.
    std::optional<QVariant> value;
    QByteArray expected;
};

TEST(PlistLayoutEdit, OnlyTheEditedKeysLinesChange) {
    // Used twice: as the expected text when the key is removed, and as the starting text when it
    // is set again.
    const QByteArray withoutKeepAlive = replaced(kMacAgent, kKeepAliveLines, "");
    // replace works in place, so a copy is changed here and in the next line. These two variants
    // check that an edit takes its indentation and line ends from the text it is given.
    const QByteArray blanks = QByteArray(kMacAgent).replace('\t', "    ");
    const QByteArray crlf = QByteArray(kMacAgent).replace("\n", "\r\n");
    // The place of a new key depends on the keys already there. Among sorted keys it goes to its
    // sorted position, so LimitLoadToSessionType lands before ProgramArguments; where b stands
    // before a there is no order to follow, and c goes last. An edit that changes nothing must
    // give back the original bytes.
    const EditCase cases[] = {
        {"a key of several lines removed", kMacAgent, "KeepAlive", std::nullopt, withoutKeepAlive},
        // Switched on again, the value comes back where it was, as it was.
        {"the removed key set again", withoutKeepAlive, "KeepAlive", QVariantMap{{"SuccessfulExit", false}}, kMacAgent},
        {"a value replaced", kMacAgent, "RunAtLoad", false,
         replaced(kMacAgent, "\t<key>RunAtLoad</key>\n\t<true/>\n", "\t<key>RunAtLoad</key>\n\t<false/>\n")},
        {"an inline dictionary removed", kMacAgent, "Sockets", std::nullopt,
         replaced(kMacAgent,
                  "\t<key>Sockets</key>\n\t<dict><key>Listeners</key><dict><key>SockServiceName</key>"
                  "<string>8080</string></dict></dict>\n",
                  "")},
        {"a new key among keys in order", kMacAgent, "LimitLoadToSessionType", QString("Aqua"),
         replaced(kMacAgent, "\t<key>ProgramArguments</key>\n",
                  "\t<key>LimitLoadToSessionType</key>\n\t<string>Aqua</string>\n\t<key>ProgramArguments</key>\n")},
        {"a value that is already there", kMacAgent, "Label", QString("com.maker.agent"), kMacAgent},
        {"a key that is not there removed", kMacAgent, "Disabled", std::nullopt, kMacAgent},
        {"blanks for tabs", replaced(blanks, "    <key>RunAtLoad</key>\n    <true/>\n", ""), "RunAtLoad", true, blanks},
        {"line ends of two characters", crlf, "KeepAlive", std::nullopt,
         replaced(crlf, QByteArray(kKeepAliveLines).replace("\n", "\r\n"), "")},
        {"keys out of order get the new one last",
         "<plist version=\"1.0\">\n<dict>\n\t<key>b</key>\n\t<true/>\n"
         "\t<key>a</key>\n\t<true/>\n</dict>\n</plist>\n",
         "c", QVariantList{1, "x"},
         "<plist version=\"1.0\">\n<dict>\n\t<key>b</key>\n\t<true/>\n\t<key>a</key>\n\t<true/>\n"
         "\t<key>c</key>\n\t<array>\n\t\t<integer>1</integer>\n\t\t<string>x</string>\n\t</array>\n</dict>\n"
         "</plist>\n"},
        {"an escaped key",
         "<plist version=\"1.0\">\n<dict>\n\t<key>a&amp;b</key>\n\t<true/>\n\t<key>z</key>\n"
         "\t<true/>\n</dict>\n</plist>\n",
         "a&b", std::nullopt, "<plist version=\"1.0\">\n<dict>\n\t<key>z</key>\n\t<true/>\n</dict>\n</plist>\n"},
        {"a first key in an empty dictionary", "<plist version=\"1.0\">\n<dict>\n</dict>\n</plist>\n", "a", true,
         "<plist version=\"1.0\">\n<dict>\n\t<key>a</key>\n\t<true/>\n</dict>\n</plist>\n"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        const vb::PlistLayoutEdit edit = editPlistKeyKeepingLayout(c.original, c.key, c.value, kBound);
        ASSERT_TRUE(edit.ok()) << edit.refusal.toStdString();
        // Comparing the whole text, not the parsed value, is what reveals a change of whitespace,
        // order or spelling outside the edited lines.
        EXPECT_EQ(edit.bytes, c.expected);
    }
}

TEST(PlistLayoutEdit, ATextWhoseLayoutCannotBeKeptIsRefused) {
    const QByteArray binary = vb::writePlist(QVariantMap{{"a", true}}, vb::PlistFormat::Binary, kBound);
    // The reason is a fragment that the refusal must contain, so a row cannot pass by being
    // refused on other grounds.
    const struct {
        const char* name;
        QByteArray text;
        const char* reason;
    } cases[] = {
        {"binary", binary, "not an XML dictionary"},
        {"an array", "<plist version=\"1.0\"><array><true/></array></plist>", "not an XML dictionary"},
        {"declarations of its own",
         "<!DOCTYPE plist [<!ENTITY x \"y\">]>\n<plist version=\"1.0\">\n<dict>\n\t<key>a</key>\n\t<string>&x;"
         "</string>\n</dict>\n</plist>\n",
         "declarations"},
        {"another encoding",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<plist version=\"1.0\">\n<dict>\n</dict>\n</plist>\n",
         "encoding"},
        {"a key with a comment in it",
         "<plist version=\"1.0\">\n<dict>\n\t<key>a<!-- x --></key>\n\t<true/>\n</dict>\n</plist>\n", "markup"},
        {"a key twice",
         "<plist version=\"1.0\">\n<dict>\n\t<key>a</key>\n\t<true/>\n\t<key>a</key>\n\t<false/>\n"
         "</dict>\n</plist>\n",
         "twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same edit, setting "a" to 1, runs on all rows, since the fault lies in the text and
        // not in the edit. With "a" present twice, for instance, there is no telling which one is
        // meant.
        const vb::PlistLayoutEdit edit = editPlistKeyKeepingLayout(c.text, "a", QVariant(1), kBound);
        EXPECT_FALSE(edit.ok());
        // A refusal must come with no bytes, so that a caller has no half-edited text to write.
        EXPECT_TRUE(edit.bytes.isEmpty());
        EXPECT_TRUE(edit.refusal.contains(c.reason)) << edit.refusal.toStdString();
    }
    // An edit past the bound is refused like every other write.
    EXPECT_FALSE(editPlistKeyKeepingLayout(kMacAgent, "Big", QString(4096, 'x'), 1024).ok());
}

}  // namespace
