// The rule model: address ranges, the condition comparison, copies, the
// sentences shown for conditions, rule keys and bundles, and the archive form
// that the rule store keeps and the two programs exchange.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QVariantList>
#include <cstring>

#include "QxCommon/QxCrypt.h"
#include "libFirewall/QxFirewall/ConnectionData/QxFWConnectionItem.h"
#include "libFirewall/QxFirewall/ConnectionData/QxFWTcpLog.h"
#include "libFirewall/QxFirewall/FWRuleData/QxConditionItem.h"
#include "libFirewall/QxFirewall/FWRuleData/QxFilterItem.h"
#include "libFirewall/QxFirewall/FWTool/QxIpConvertUtils.h"
#include "libFirewall/QxFirewall/FWTool/QxPathUtils.h"
#include "platform/bundles/locale.h"
#include "platform/bundles/resources.h"
#include "platform/values/archive.h"
#include "tests/support/fixture_root.h"

namespace {

QString ipv4(uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &networkOrder, text, sizeof text);
    return QString::fromLatin1(text);
}

// Reads 16 bytes from the pointer, so the caller must pass a whole IPv6 address. inet_ntop
// shortens a run of zero groups to "::", and the expected texts in the tests are written in that
// form.
QString ipv6(const uint8_t* bytes) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, bytes, text, sizeof text);
    return QString::fromLatin1(text);
}

vb::test::AppBundleSpec app(const char* executable) {
    vb::test::AppBundleSpec spec;
    spec.executable = QString::fromLatin1(executable);
    return spec;
}

// The kind has to be set before the address, because setAddress derives the family and the range
// only when the condition is already of the IP kind. Port and protocol stay 0 unless given, which
// the sentences further down show as any port and any protocol.
QxConditionItemRef condition(int32_t kind, const QString& address, int32_t port = 0, int32_t protocol = 0) {
    auto c = std::make_shared<QxConditionItem>();
    c->setServerType(kind);
    c->setAddress(address);
    c->setPort(port);
    c->setProtocl(protocol);
    return c;
}

TEST(QxIpConvertUtils, RangesOfAddressTexts) {
    const struct {
        const char* text;
        int32_t family;
        const char* start;
        const char* end;
    } cases[] = {
        {"10.0.0.5/24", 2, "10.0.0.0", "10.0.0.255"},
        {"10.0.0.5/32", 2, "10.0.0.5", "10.0.0.5"},  // a prefix of the whole width: the address alone
        {"10.0.0.5/0", 2, "10.0.0.5", "10.0.0.5"},   // and so is a prefix of none
        {"10.0.0.5", 2, "10.0.0.5", "10.0.0.5"},
        {"172.16.40.1/12", 2, "172.16.0.0", "172.31.255.255"},
        {"192.168.1.7/x", 2, "192.168.1.7", "192.168.1.7"},
        {"fe80::1/64", 30, "fe80::", "fe80::ffff:ffff:ffff:ffff"},
        {"2001:db8::7/128", 30, "2001:db8::7", "2001:db8::7"},
        {"2001:db8::7/127", 30, "2001:db8::6", "2001:db8::7"},
        {"not.an.add.ress/8", 2, "0.0.0.0", "0.0.0.0"},  // does not parse: zeros
        {"nonsense/8", 30, "::", "::"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto item = condition(QxConditionItem::kServerIp, QString::fromLatin1(c.text));
        // The family is 2 for IPv4 texts and 30 for IPv6 texts, and it is set even when the text
        // does not parse and the range is zeros. 30 is AF_INET6 on macOS but not on Linux, so the
        // constant of the system the test is built on cannot stand in for it.
        EXPECT_EQ(item->domains(), c.family);
        if (c.family == 2) {
            EXPECT_EQ(ipv4(item->startIp()), QLatin1String(c.start));
            EXPECT_EQ(ipv4(item->endIp()), QLatin1String(c.end));
        } else {
            EXPECT_EQ(ipv6(item->startIpv6()), QLatin1String(c.start));
            EXPECT_EQ(ipv6(item->endIpv6()), QLatin1String(c.end));
        }
    }
    // The display text shows both ends when they differ and a single address when they are equal,
    // so /32 gives no dash. For IPv6 the second address goes on a line of its own.
    EXPECT_EQ(QxIpConvertUtils::convertIPv4(QStringLiteral("10.0.0.5/24")), QStringLiteral("10.0.0.0 - 10.0.0.255"));
    EXPECT_EQ(QxIpConvertUtils::convertIPv4(QStringLiteral("10.0.0.5/32")), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(QxIpConvertUtils::convertIPv6(QStringLiteral("fe80::1/64")),
              QStringLiteral("fe80:: -\n fe80::ffff:ffff:ffff:ffff"));
}

TEST(QxConditionItem, OnlyIpKindsDeriveARangeAndTheKindComesFirst) {
    // The text looks like a range, but a host condition does not parse it: family and start stay 0
    // and realAddress gives the text back whole, prefix included.
    auto host = condition(QxConditionItem::kServerHost, QStringLiteral("10.0.0.5/24"));
    EXPECT_EQ(host->domains(), 0);
    EXPECT_EQ(host->startIp(), 0u);
    EXPECT_EQ(host->realAddress(), QStringLiteral("10.0.0.5/24"));

    // Setting the kind after the address derives nothing until the address is set again.
    auto late = std::make_shared<QxConditionItem>();
    late->setAddress(QStringLiteral("10.0.0.5/24"));
    late->setServerType(QxConditionItem::kServerIp);
    EXPECT_EQ(late->domains(), 0);
    // Sets the very same text again. setAddress must therefore not return early when the address
    // is unchanged, or a condition whose kind came late could not be repaired this way.
    late->setAddress(late->address());
    EXPECT_EQ(late->domains(), 2);
    EXPECT_EQ(late->realAddress(), QStringLiteral("10.0.0.5"));

    // Changing the address of another kind resets the family a creator set.
    host->setDomains(30);
    host->setAddress(QStringLiteral("example.com"));
    EXPECT_EQ(host->domains(), 0);
}

TEST(QxConditionItem, CompareTable) {
    // A function rather than one shared object: conditions are handled through shared pointers, so
    // a and b must be built separately or a change to one would show in both. It is switched on
    // here so that switching off counts as a change.
    const auto base = [] {
        auto c = condition(QxConditionItem::kServerHost, QStringLiteral("example.com"), 443, 6);
        c->setSelfPath(QStringLiteral("/usr/bin/curl"));
        c->setIsOn(true);
        return c;
    };
    // The answers have three grades: 0 for equal, 1 for the same target with another state (on,
    // deny, important, pid), 2 for another target. Index and process layer do not count at all. A
    // field added to the condition needs a row here that fixes its grade.
    const struct {
        const char* what;
        void (*change)(QxConditionItem&);
        int expected;
    } cases[] = {
        {"identical", [](QxConditionItem&) {}, 0},
        {"index differs", [](QxConditionItem& c) { c.setIndex(9); }, 0},
        {"pidLayer differs", [](QxConditionItem& c) { c.setPidLayer(2); }, 0},
        {"important", [](QxConditionItem& c) { c.setImportant(true); }, 1},
        {"switched off", [](QxConditionItem& c) { c.setIsOn(false); }, 1},
        {"deny", [](QxConditionItem& c) { c.setConnectType(1); }, 1},
        {"pid", [](QxConditionItem& c) { c.setPid(4711); }, 1},
        {"kind", [](QxConditionItem& c) { c.setServerType(1); }, 2},
        {"address", [](QxConditionItem& c) { c.setAddress(QStringLiteral("example.org")); }, 2},
        {"no address", [](QxConditionItem& c) { c.setAddress(QString()); }, 2},
        {"port", [](QxConditionItem& c) { c.setPort(80); }, 2},
        {"protocol any", [](QxConditionItem& c) { c.setProtocl(0); }, 2},
        {"protocol udp", [](QxConditionItem& c) { c.setProtocl(17); }, 2},
        {"directions", [](QxConditionItem& c) { c.setDirections(1); }, 2},
        {"no own path", [](QxConditionItem& c) { c.setSelfPath(QString()); }, 2},
        {"until quit", [](QxConditionItem& c) { c.setUntilQuit(true); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = base();
        auto b = base();
        // One condition alone is changed, so the result comes from that single difference.
        c.change(*b);
        // Both ways: the answer does not depend on which condition is asked.
        EXPECT_EQ(a->compareCondition(b), c.expected);
        EXPECT_EQ(b->compareCondition(a), c.expected);
    }
    // A null condition is answered like another target instead of being dereferenced.
    EXPECT_EQ(base()->compareCondition(nullptr), 2);
    // Two conditions without address or own path are the same target.
    EXPECT_EQ(condition(0, QString())->compareCondition(condition(0, QString())), 0);
}

TEST(QxConditionItem, CopyKeepsTheTargetAndIndexButNotTheProcess) {
    // Each field gets a value other than its default, so a field the copy forgot would show in the
    // comparison below. Without the prefix /24 the start of the range would equal the address
    // itself.
    auto c = condition(QxConditionItem::kServerIp, QStringLiteral("192.168.1.7/24"), 22, 6);
    c->setIndex(31);
    c->setImportant(true);
    c->setIsOn(true);
    c->setConnectType(1);
    c->setEndPort(25);
    c->setSelfPath(QStringLiteral("/usr/bin/ssh"));
    c->setUntilQuit(true);
    c->setPid(812);
    c->setPidLayer(2);
    auto copy = c->copy();
    EXPECT_EQ(copy->index(), 31);
    EXPECT_EQ(copy->pid(), 0);
    EXPECT_EQ(copy->pidLayer(), 0);
    EXPECT_EQ(copy->endPort(), 25);
    EXPECT_EQ(copy->domains(), 2);
    // The range has to come along with the address; a copy with the right text but a zero range
    // would differ here.
    EXPECT_EQ(copy->startIp(), c->startIp());
    EXPECT_EQ(copy->compareCondition(c), 1);  // only the pid tells them apart
    // The layer differs as well, 0 against 2, but the comparison ignores it. Giving the pid back
    // is therefore enough to get from 1 to 0.
    copy->setPid(812);
    EXPECT_EQ(copy->compareCondition(c), 0);
}

// --- sentences in three languages ---------------------------------------------

class ConditionDescription : public ::testing::Test {
protected:
    // The order matters: the preferences file must be written before the languages are reloaded
    // from it, and the string tables are cleared last so that no sentence is looked up in a table
    // loaded for the previous language.
    void useLanguage(const char* language) {
        root.plist("~/Library/Preferences/.GlobalPreferences.plist",
                   QVariantMap{{"AppleLanguages", QVariantList{QString::fromLatin1(language)}}});
        vb::reloadPreferredLanguages();
        vb::clearStringTableCache();
    }
    void TearDown() override {
        vb::reloadPreferredLanguages();
        vb::clearStringTableCache();
    }
    vb::test::FixtureRoot root;
};

// One condition with its expected sentence in each language. The literals hold UTF-8, so the tests
// must compare through fromUtf8; fromLatin1 would garble the Chinese and the accented French.
struct Sentence {
    QxConditionItemRef condition;
    const char* english;
    const char* chinese;
    const char* french;
};

// The conditions cover the choices that shape a sentence: port given or 0, protocol given or 0,
// target given or none. With port 80 and protocol 0 the text says "any protocol connections to
// port 80"; with both 0 and no target it shrinks to "Allow any connections". Each call builds new
// conditions, so the language tests share none.
std::vector<Sentence> sentences() {
    auto range = condition(QxConditionItem::kServerIp, QStringLiteral("10.0.0.0/8"), 443, 6);
    auto local = condition(QxConditionItem::kServerLocal, QString());
    local->setConnectType(1);
    // The own path adds "via curl" in English: the file name of the path is shown, not the
    // directory.
    local->setSelfPath(QStringLiteral("/usr/bin/curl"));
    auto anyProtocolPort = condition(QxConditionItem::kServerHost, QStringLiteral("example.com"), 80);
    auto hostTcp = condition(QxConditionItem::kServerDomain, QStringLiteral("example.com"), 0, 6);
    auto port = condition(QxConditionItem::kServerAny, QString(), 53, 17);
    auto anyPort = condition(QxConditionItem::kServerAny, QString(), 5353);
    // Connect type 1 turns "Allow" into "Deny".
    anyPort->setConnectType(1);
    auto icmp = condition(QxConditionItem::kServerAny, QString(), 0, 1);
    auto everything = condition(QxConditionItem::kServerAny, QString());
    auto hidden = condition(QxConditionItem::kServerHost, QStringLiteral("example.com"), 80, 6);
    // Connect type 2 replaces the whole sentence. Host, port and protocol are set here to show
    // that none of them appears.
    hidden->setConnectType(2);
    return {
        {range, "Allow TCP connection to port 443 of 10.0.0.0/8", "允许TCP协议访问10.0.0.0/8的443端口",
         "connexion TCP vers le port 443 de 10.0.0.0/8"},
        {local, "Deny any connection to Local Network via curl", "禁止curl任意访问本地网络",
         "toute connexion vers Réseau local"},
        {anyProtocolPort, "Allow any protocol connections to port 80 of example.com",
         "允许任意协议访问example.com的80端口", "connexions de tout protocole vers le port 80 de example.com"},
        {hostTcp, "Allow TCP connection to example.com", "允许TCP协议访问example.com",
         "connexion TCP vers example.com"},
        {port, "Allow UDP connection to port 53", "允许UDP协议访问53端口", "connexion UDP vers le port 53"},
        {anyPort, "Deny any protocol connections to port 5353", "禁止任意协议访问5353端口",
         "connexions de tout protocole vers le port 5353"},
        {icmp, "Allow IMCP connections", "允许所有IMCP连接", "connexions IMCP"},
        {everything, "Allow any connections", "允许所有连接", "toutes les connexions"},
        {hidden, "Don't show in Network monitor", "不在网络监控中显示", "Ne pas afficher dans le moniteur réseau"},
    };
}

TEST_F(ConditionDescription, English) {
    useLanguage("en");
    for (const auto& s : sentences()) EXPECT_EQ(s.condition->description(), QString::fromUtf8(s.english));
}

// English names the port first and Chinese the address first, so the two values cannot be filled
// in by one fixed order for all languages.
TEST_F(ConditionDescription, SimplifiedChineseTakesTheAddressBeforeThePort) {
    useLanguage("zh-Hans");
    for (const auto& s : sentences()) EXPECT_EQ(s.condition->description(), QString::fromUtf8(s.chinese));
}

// The French texts carry neither allow or deny nor the program. The local network condition is a
// denial for curl, yet its sentence names just the connection and its target.
TEST_F(ConditionDescription, OtherLanguagesShowTheTargetAlone) {
    useLanguage("fr");
    for (const auto& s : sentences()) EXPECT_EQ(s.condition->description(), QString::fromUtf8(s.french));
}

TEST_F(ConditionDescription, AnAddressIsNeverReadAsAFormat) {
    useLanguage("en");
    // Were the address made part of a format string, "%@" and "%d" would be taken as placeholders
    // and "%%" would shrink to "%". It must come out character for character.
    auto c = condition(QxConditionItem::kServerHost, QStringLiteral("%@%d%%.example.com"), 80, 6);
    EXPECT_EQ(c->description(), QStringLiteral("Allow TCP connection to port 80 of %@%d%%.example.com"));
}

// --- rules ----------------------------------------------------------------------

TEST(QxFilterItem, KeysAndStates) {
    auto rule = QxFilterItem::initWithPath(QStringLiteral("/A.app/Contents/MacOS/A"), QStringLiteral("/usr/bin/b"));
    // The key is the path of the application, then a comma and the child path if there is one.
    // Without a child there is no trailing comma, and without any path the display name serves as
    // the key.
    EXPECT_EQ(rule->key(), QStringLiteral("/A.app/Contents/MacOS/A,/usr/bin/b"));
    EXPECT_EQ(QxFilterItem::initWithPath(QStringLiteral("/A.app/Contents/MacOS/A"), {})->key(),
              QStringLiteral("/A.app/Contents/MacOS/A"));
    auto nameless = std::make_shared<QxFilterItem>();
    nameless->setDisplayName(QStringLiteral("All Applications"));
    EXPECT_EQ(nameless->key(), QStringLiteral("All Applications"));

    EXPECT_EQ(rule->ruleStatType(), QxFilterItem::kRuleAllOff);  // no conditions
    auto on = condition(0, {});
    on->setIsOn(true);
    rule->addCondition(on);
    // This second condition keeps its default, switched off. One on and one off gives the mixed
    // state, so the state follows the conditions as they are added.
    rule->addCondition(condition(0, {}));
    EXPECT_EQ(rule->ruleStatType(), QxFilterItem::kRuleSomeOn);
    rule->setRuleStatType(QxFilterItem::kRuleAllOn);
    EXPECT_EQ(rule->ruleStatType(), QxFilterItem::kRuleAllOn);
    // 5 is none of the known states and ends as all off, so an unknown value cannot leave
    // conditions switched on.
    rule->setRuleStatType(5);
    EXPECT_EQ(rule->ruleStatType(), QxFilterItem::kRuleAllOff);
}

TEST(QxPathUtils, ApplicationBundlesOfExecutables) {
    vb::test::FixtureRoot root;
    root.appBundle("/Applications/A.app", app("A"));
    root.file("/Applications/A.app/Contents/Resources/tool", 8);
    // A bundle inside a bundle: its executable belongs to the inner one, so the search must stop
    // at the nearest bundle and not go on to A.app.
    root.appBundle("/Applications/A.app/Contents/Helpers/H.app", app("H"));
    root.appBundle("/Applications/Other.app", app("Main"));
    // Second lies beside the executable in Contents/MacOS but is not the one the bundle declares.
    // Location alone does not make a file the application, so its own path is returned.
    root.file("/Applications/Other.app/Contents/MacOS/Second", 8);
    // The bundle is the answer only for its declared executable. Everything else gets its own path
    // back: a tool in Resources, a path whose bundle does not exist on disk, a plain binary, and
    // the empty text.
    const struct {
        const char* path;
        const char* app;
    } cases[] = {
        {"/Applications/A.app/Contents/MacOS/A", "/Applications/A.app"},
        {"/Applications/A.app/Contents/Resources/tool", "/Applications/A.app/Contents/Resources/tool"},
        {"/Applications/A.app/Contents/Helpers/H.app/Contents/MacOS/H", "/Applications/A.app/Contents/Helpers/H.app"},
        {"/Applications/Other.app/Contents/MacOS/Second", "/Applications/Other.app/Contents/MacOS/Second"},
        {"/Applications/Gone.app/Contents/MacOS/Gone", "/Applications/Gone.app/Contents/MacOS/Gone"},
        {"/usr/bin/curl", "/usr/bin/curl"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(QxPathUtils::getAppPath(QString::fromLatin1(c.path)), QLatin1String(c.app));
    }
    auto rule = QxFilterItem::initWithPath(QStringLiteral("/Applications/A.app/Contents/MacOS/A"), {});
    EXPECT_EQ(rule->displayPath(), QStringLiteral("/Applications/A.app"));
    EXPECT_EQ(rule->displayName(), QStringLiteral("A"));
    // The child path adds its file name in brackets after the application's name, "A (curl)",
    // which tells the rule apart from the one for A itself.
    auto child = QxFilterItem::initWithPath(QStringLiteral("/Applications/A.app/Contents/MacOS/A"),
                                            QStringLiteral("/usr/bin/curl"));
    EXPECT_EQ(child->displayName(), QStringLiteral("A (curl)"));
}

TEST(QxPathUtils, ExecutableOfARunningProcess) {
    const QString self = QxPathUtils::convertPathByPid(getpid());
    // Compares just the end, because the directory depends on where the tests are built. The test
    // binary must keep this name, which is expected again for the process group further down.
    EXPECT_TRUE(self.endsWith(QStringLiteral("/test_libFirewall_model"))) << self.toStdString();
    // 0 and negative numbers name no single process. The result must be a null string, which is
    // stricter than an empty one.
    EXPECT_TRUE(QxPathUtils::convertPathByPid(0).isNull());
    EXPECT_TRUE(QxPathUtils::convertPathByPid(-4).isNull());
}

TEST(QxPathUtils, OwningApplicationIsTheFarthestAncestorInABundle) {
    constexpr int32_t kNoProcess = 99999999;  // above any pid Linux gives
    vb::test::FixtureRoot root;
    root.appBundle("/Applications/Term.app", app("Term"));
    // root.host turns a path of the fixture into the real path on disk, which QFile and QProcess
    // need. The functions under test go on using the fixture path.
    const QString exe = root.host("/Applications/Term.app/Contents/MacOS/Term");
    // QFile::copy does not overwrite an existing file, so the bundle's executable has to go before
    // sleep can take its place.
    QFile::remove(exe);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), exe));
    QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner);
    QProcess term;
    // sleep keeps a real process alive whose executable lies inside the bundle. It must outlast
    // the checks below, which look it up by pid.
    term.start(exe, {QStringLiteral("30")});
    ASSERT_TRUE(term.waitForStarted());
    const int32_t termPid = int32_t(term.processId());
    EXPECT_EQ(QxPathUtils::convertPathByPid(termPid), QStringLiteral("/Applications/Term.app/Contents/MacOS/Term"));

    // A tool started from a shell inside the terminal: the terminal, two levels up.
    QxFWTcpLog log;
    // The log's own pid belongs to no process, so an owner can only come from the list of
    // ancestors.
    log.pid = kNoProcess;
    // The ancestors run from the nearest to the farthest. The test process is first and lies in no
    // bundle; the terminal is second, which makes the layer 2. Layer 0 stands for the process
    // itself.
    log.ppidArray = {getpid(), termPid, 1, 0};
    int32_t owner = 0, layer = -1;
    QxPathUtils::getParentAppPID(&log, &owner, &layer);
    EXPECT_EQ(owner, termPid);
    EXPECT_EQ(layer, 2);
    // The walk ends at the first pid below 2; no application: the log's own pid.
    log.ppidArray = {getpid(), 1, termPid};
    QxPathUtils::getParentAppPID(&log, &owner, &layer);
    EXPECT_EQ(owner, kNoProcess);
    EXPECT_EQ(layer, 0);
    // The layer is optional: a caller who wants only the owner may pass null.
    QxPathUtils::getParentAppPID(&log, &owner, nullptr);
    EXPECT_EQ(owner, kNoProcess);

    // The group of a process outside any bundle is named after its executable.
    auto group = QxFWConnectionItem::initWithPid(getpid(), getpid(), QxPathUtils::convertPathByPid(getpid()));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->processName(), QStringLiteral("test_libFirewall_model"));
    EXPECT_EQ(group->pid(), getpid());
    // The pid resolves to no process but the owner does, so the group is built from the terminal's
    // bundle and the given ssh path appears in neither the path nor the name.
    auto inTerm = QxFWConnectionItem::initWithPid(kNoProcess, termPid, QStringLiteral("/usr/bin/ssh"));
    ASSERT_TRUE(inTerm);
    EXPECT_EQ(inTerm->processPath(), QStringLiteral("/Applications/Term.app"));
    EXPECT_EQ(inTerm->processName(), QStringLiteral("Term"));  // the child is gone: the application alone
    // A running process is not enough: without a path no group is made.
    EXPECT_FALSE(QxFWConnectionItem::initWithPid(getpid(), getpid(), QString()));
    term.kill();
    // Waits until the process has ended and been collected. kill alone only sends the signal, and
    // the pid could still be found when the next line looks it up.
    term.waitForFinished();
    // The same arguments made a group while the terminal ran. With both pids gone the result is
    // null, even though a path is given.
    EXPECT_FALSE(QxFWConnectionItem::initWithPid(kNoProcess, termPid, QStringLiteral("/usr/bin/ssh")));
}

// --- archives -------------------------------------------------------------------

class RuleArchive : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, as the archive classes have to be registered
    // before any archive is read by name.
    static void SetUpTestSuite() { QxFilterItem::registerArchiveClass(); }

    static QxConditionItemRef roundTrip(const QxConditionItemRef& c) {
        return vb::unarchiveObject<QxConditionItem>(vb::archivedData(c), QxFilterItem::archiveClasses());
    }
    // Gives the values as they lie in the archive, by position, before any reading code has
    // interpreted them. This lets a test check the stored form and not just that writing and
    // reading agree.
    static QVariantList storedValues(const QxConditionItemRef& c) {
        const QVariantMap archive = vb::archiveDictionary(vb::archivableValue(c));
        return archive.value("$top").toMap().value("$values").toList();
    }
    // An archive of a condition whose stored values were changed.
    static QxConditionItemRef readChanged(const QxConditionItemRef& c, void (*change)(QVariantList&)) {
        // The maps and the list are copies. Each changed part has to be put back into its parent,
        // values into top and top into the archive, or the archive would be read unchanged.
        QVariantMap archive = vb::archiveDictionary(vb::archivableValue(c));
        QVariantMap top = archive.value("$top").toMap();
        QVariantList values = top.value("$values").toList();
        change(values);
        top.insert("$values", values);
        archive.insert("$top", top);
        return vb::archivableFrom<QxConditionItem>(vb::unarchiveDictionary(archive, QxFilterItem::archiveClasses()));
    }
};

TEST_F(RuleArchive, ConditionValuesInTheirOrderWithIndexAndLayerPacked) {
    auto c = condition(QxConditionItem::kServerIp, QStringLiteral("192.168.1.7/24"), 8080, 6);
    c->setIndex(7);
    c->setPidLayer(3);
    c->setPid(99);
    c->setIsOn(true);
    c->setUntilQuit(true);
    c->setConnectType(1);
    c->setSelfPath(QStringLiteral("/usr/bin/python3"));
    const QVariantList values = storedValues(c);
    // Values are found by position alone, so the count and the order are the format. Inserting or
    // moving one would make archives already stored unreadable or wrong.
    ASSERT_EQ(values.size(), 15);
    EXPECT_EQ(values[0].toLongLong(), 3);
    EXPECT_NE(values[1].toString(), c->address());  // stored enciphered
    EXPECT_EQ(qxDecryptString(values[1].toString()), c->address());
    EXPECT_EQ(values[2].toLongLong(), 8080);
    EXPECT_EQ(values[3].toLongLong(), 6);
    EXPECT_EQ(values[5].toLongLong(), 1);
    EXPECT_EQ(values[6].toLongLong(), 1);
    EXPECT_EQ(values[10].toLongLong(), 1);
    // The layer sits in the upper 32 bits and the index in the lower: 3 * 4294967296 + 7 =
    // 12884901895. The layer is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    EXPECT_EQ(values[11].toULongLong(), (quint64(3) << 32) | 7u);
    EXPECT_EQ(values[12].toLongLong(), 99);
    EXPECT_EQ(values[13].toLongLong(), 3);
    EXPECT_EQ(qxDecryptString(values[14].toString()), QStringLiteral("/usr/bin/python3"));

    auto back = roundTrip(c);
    ASSERT_TRUE(back);
    // 0 here also covers the state and the pid, unlike a copy, which drops the pid.
    EXPECT_EQ(back->compareCondition(c), 0);
    EXPECT_EQ(back->index(), 7);
    EXPECT_EQ(back->pidLayer(), 3);
    EXPECT_EQ(back->pid(), 99);
    EXPECT_TRUE(back->isOn() && back->untilQuit());
    EXPECT_EQ(back->domains(), 2);
    EXPECT_EQ(ipv4(back->startIp()), QStringLiteral("192.168.1.0"));
    EXPECT_EQ(ipv4(back->endIp()), QStringLiteral("192.168.1.255"));

    // A layer with the top bit set survives too, and the index stays its own.
    c->setPidLayer(-1);
    c->setIndex(-2);
    back = roundTrip(c);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->index(), -2);
    EXPECT_EQ(back->pidLayer(), -1);
}

TEST_F(RuleArchive, FamilyAndRangeAreDerivedNeverStored) {
    auto name = condition(QxConditionItem::kServerDomain, QStringLiteral("example.com"));
    name->setDomains(2);  // as the security engine sets it from a connection
    auto back = roundTrip(name);
    ASSERT_TRUE(back);
    // The family set by hand is gone: reading sets the address again, and for a domain condition
    // that leaves the family at 0.
    EXPECT_EQ(back->domains(), 0);
    EXPECT_EQ(back->address(), QStringLiteral("example.com"));

    auto v6 = condition(QxConditionItem::kServerIp, QStringLiteral("fe80::1/64"));
    back = roundTrip(v6);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->domains(), 30);
    EXPECT_EQ(ipv6(back->endIpv6()), QStringLiteral("fe80::ffff:ffff:ffff:ffff"));

    // No address and no own path stay none.
    back = roundTrip(condition(QxConditionItem::kServerAny, QString()));
    ASSERT_TRUE(back);
    // Null, not merely empty. The comparison and the sentences work with conditions that have no
    // address, so reading must not turn none into some other text.
    EXPECT_TRUE(back->address().isNull());
    EXPECT_TRUE(back->selfPath().isNull());
}

TEST_F(RuleArchive, MalformedConditionsAreRefused) {
    auto c = condition(QxConditionItem::kServerIp, QStringLiteral("10.1.2.3"), 443, 6);
    // Each row damages one value and the whole condition is refused, not loaded with a default in
    // that place. 1 << 40 has all its low 32 bits zero, so cutting it down would silently give
    // kind 0. The port "443" would convert to a number, yet the type is checked first.
    const struct {
        const char* what;
        void (*change)(QVariantList&);
    } cases[] = {
        {"a value short", [](QVariantList& v) { v.removeLast(); }},
        {"address not enciphered", [](QVariantList& v) { v[1] = QStringLiteral("10.1.2.3"); }},
        {"address of another type", [](QVariantList& v) { v[1] = qint64(5); }},
        {"kind beyond 32 bits", [](QVariantList& v) { v[0] = qint64(1) << 40; }},
        {"port as text", [](QVariantList& v) { v[2] = QStringLiteral("443"); }},
        {"packed index as data", [](QVariantList& v) { v[11] = QByteArray("x"); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_FALSE(readChanged(c, k.change));
    }
    // The unchanged archive goes through the same taking apart and rebuilding and is accepted, so
    // the refusals above come from the changes and not from the helper.
    EXPECT_TRUE(readChanged(c, [](QVariantList&) {}));
}

TEST_F(RuleArchive, RulesKeepPathsAndConditionsButNotNameOrSpec) {
    vb::test::FixtureRoot root;
    root.appBundle("/Applications/A.app", app("A"));
    // Created with a spec other than the one expected after reading, so that the loss of the spec
    // can be seen.
    auto rule = QxFilterItem::initWithInfo(QStringLiteral("/Applications/A.app/Contents/MacOS/A"),
                                           QxFilterItem::kSpecAllApplications);
    rule->addCondition(condition(QxConditionItem::kServerHost, QStringLiteral("example.com"), 443, 6));
    rule->addCondition(condition(QxConditionItem::kServerIp, QStringLiteral("10.0.0.0/8")));
    rule->setDisplayName(QStringLiteral("Shown"));

    auto back = vb::unarchiveObject<QxFilterItem>(vb::archivedData(rule), QxFilterItem::archiveClasses());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->realPath(), rule->realPath());
    EXPECT_TRUE(back->childPath().isNull());
    EXPECT_EQ(back->key(), rule->key());
    // The archive keeps the path of the executable; the bundle is found from it again, which needs
    // A.app to exist in the fixture.
    EXPECT_EQ(back->displayPath(), QStringLiteral("/Applications/A.app"));
    EXPECT_EQ(back->spec(), QxFilterItem::kSpecApplication);
    EXPECT_TRUE(back->displayName().isEmpty());
    const auto conditions = back->filterCondition();
    ASSERT_EQ(conditions.size(), 2);
    EXPECT_EQ(conditions[0]->compareCondition(rule->filterCondition()[0]), 0);
    // The range of a condition inside a rule is derived on reading too, just as for one archived
    // alone.
    EXPECT_EQ(conditions[1]->domains(), 2);
    // The name is missing after reading until this call takes it from the bundle. It becomes "A",
    // and the "Shown" set before archiving does not return.
    back->initImage();
    EXPECT_EQ(back->displayName(), QStringLiteral("A"));

    auto child = QxFilterItem::initWithPath(QStringLiteral("/Applications/A.app/Contents/MacOS/A"),
                                            QStringLiteral("/usr/bin/b"));
    back = vb::unarchiveObject<QxFilterItem>(vb::archivedData(child), QxFilterItem::archiveClasses());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->key(), QStringLiteral("/Applications/A.app/Contents/MacOS/A,/usr/bin/b"));
    EXPECT_TRUE(back->filterCondition().isEmpty());

    // A rule archive may hold rules and conditions only.
    EXPECT_FALSE(vb::unarchiveObject<QxFilterItem>(vb::archivedData(rule), {QStringLiteral("QxFilterItem")}));
}

}  // namespace
