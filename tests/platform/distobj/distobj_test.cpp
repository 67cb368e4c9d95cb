// Distributed objects between this test and a real peer process on the
// (private) session bus.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <QDateTime>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "platform/dispatch/dispatch.h"
#include "platform/distobj/direct_line.h"
#include "platform/distobj/distobj.h"
#include "tests/support/distobj_test_item.h"
#include "tests/support/qt_app.h"

namespace vb {
namespace {

QString freshName() {
    static int n = 0;
    return QStringLiteral("com.velbrin.test.distobj.p%1.n%2").arg(getpid()).arg(++n);
}

// A peer program run for one test; killed when the test ends.
class Peer {
public:
    explicit Peer(const QStringList& args) {
        process_.start(QStringLiteral(DISTOBJ_PEER), args);
        process_.waitForStarted();
    }
    ~Peer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    // The next line the peer prints; the event loop keeps turning meanwhile,
    // so the peer may call this process before it answers.
    QString line() {
        dispatch::waitUntil([&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
                            std::chrono::seconds(10));
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    bool finished(int* exitCode) {
        if (!dispatch::waitUntil([&] { return process_.state() == QProcess::NotRunning; }, std::chrono::seconds(10)))
            return false;
        *exitCode = process_.exitCode();
        return true;
    }
    void kill() {
        process_.kill();
        process_.waitForFinished();
    }
    qint64 pid() const { return process_.processId(); }
    QProcess& process() { return process_; }

private:
    QProcess process_;
};

// Records what the server sends to this process.
class Recorder : public Vendable {
public:
    explicit Recorder(DistantObjectRef server = nullptr) : server_(std::move(server)) {
        addProtocol("RecorderProto");
        addMethod("didNotify:", [this](const QVariantList& a) {
            texts.append(a[0].toString());
            const CallerInfo* c = currentCaller();
            callerPid = c ? c->pid : -1;
            onMainThread = dispatch::isMainThread();
            return QVariant(QStringLiteral("seen ") + a[0].toString());
        });
        // Calls the server again while the server waits for this answer.
        addMethod("compute:", [this](const QVariantList& a) -> QVariant {
            if (!server_) return a[0].toLongLong() * 10;
            CallResult r = server_->call("add:to:", {a[0], 1});
            if (!r) throw std::runtime_error(r.message.toStdString());
            return r.value.toLongLong() * 10;
        });
    }
    QStringList texts;
    qint64 callerPid = -1;
    bool onMainThread = false;

private:
    DistantObjectRef server_;
};

class DistObjTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::ensureApp();
        registerArchiveClass<test::TestItem>("TestItem");
    }
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
        name = freshName();
        server = std::make_unique<Peer>(QStringList{"serve", name});
        ASSERT_EQ(server->line(), "ready");
        QString error;
        root = rootProxyForName(name, &error);
        ASSERT_TRUE(root) << qPrintable(error);
    }

    QString name;
    std::unique_ptr<Peer> server;
    DistantObjectRef root;
};

// Marshals the bus's messages by hand, in either byte order, for the line's reader.
class Marshal {
public:
    explicit Marshal(bool bigEndian) : big_(bigEndian) {}
    QByteArray out;
    Marshal& align(int n) {
        while (out.size() % n) out.append('\0');
        return *this;
    }
    Marshal& u8(quint8 v) {
        out.append(char(v));
        return *this;
    }
    Marshal& u32(quint32 v) {
        align(4);
        for (int i = 0; i < 4; ++i) out.append(char(v >> (big_ ? 24 - 8 * i : 8 * i)));
        return *this;
    }
    Marshal& u64(quint64 v) {
        align(8);
        for (int i = 0; i < 8; ++i) out.append(char(v >> (big_ ? 56 - 8 * i : 8 * i)));
        return *this;
    }
    Marshal& text(const QByteArray& t) {
        u32(quint32(t.size()));
        out.append(t).append('\0');
        return *this;
    }
    Marshal& signature(const QByteArray& t) {
        u8(quint8(t.size()));
        out.append(t).append('\0');
        return *this;
    }
    // The length of the array whose elements start at `start` goes at `at`.
    void patch(qsizetype at, qsizetype start) {
        Marshal length(big_);
        length.u32(quint32(out.size() - start));
        out.replace(at, 4, length.out);
    }

private:
    bool big_;
};

// An answer (2) or error (3) to call 7 with `body` of `signature`.
// A header field the protocol does not know (`unknownField`) is read past.
QByteArray answerMessage(bool big, quint8 type, const QByteArray& signature, const QByteArray& body,
                         const QByteArray& errorName = {}, bool unknownField = false) {
    Marshal m(big);
    m.u8(big ? 'B' : 'l').u8(type).u8(0).u8(1).u32(quint32(body.size())).u32(9).u32(0);
    const qsizetype start = m.align(8).out.size();
    if (unknownField) m.align(8).u8(200).signature("t").u64(1);
    m.align(8).u8(5).signature("u").u32(7);
    if (!signature.isEmpty()) m.align(8).u8(8).signature("g").signature(signature);
    if (!errorName.isEmpty()) m.align(8).u8(4).signature("s").text(errorName);
    m.patch(12, start);
    return m.align(8).out + body;
}

// ["hi" as a variant, 5 as a 64-bit variant, a map {"k": true}] as "av".
QByteArray listBody(bool big) {
    Marshal b(big);
    b.u32(0);
    const qsizetype start = b.out.size();
    b.signature("s").text("hi");
    b.signature("x").u64(5);
    b.signature("a{sv}").u32(0);
    const qsizetype mapAt = b.out.size() - 4, mapStart = b.align(8).out.size();
    b.align(8).text("k").signature("b").u32(1);
    b.patch(mapAt, mapStart);
    b.patch(0, start);
    return b.out;
}

TEST(DirectLineTest, AnswersAreReadInEitherByteOrderAndWhatIsNoMessageIsRefused) {
    const QVariantList expected{QStringLiteral("hi"), qint64(5), QVariantMap{{QStringLiteral("k"), true}}};
    for (bool big : {false, true}) {
        for (bool unknownField : {false, true}) {
            const auto answer = direct::answerFromMessage(answerMessage(big, 2, "av", listBody(big), {}, unknownField));
            ASSERT_TRUE(answer) << big << unknownField;
            EXPECT_TRUE(answer->ok) << qPrintable(answer->errorText);
            EXPECT_EQ(answer->values, expected) << big << unknownField;
        }

        Marshal text(big);
        text.text("no such object");
        const auto error =
            direct::answerFromMessage(answerMessage(big, 3, "s", text.out, "org.freedesktop.DBus.Error.UnknownObject"));
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->ok);
        EXPECT_EQ(error->errorName, "org.freedesktop.DBus.Error.UnknownObject");
        EXPECT_EQ(error->errorText, "no such object");
    }
    // An answer of another form is an error answer.
    Marshal plain(false);
    plain.text("hi");
    const auto other = direct::answerFromMessage(answerMessage(false, 2, "s", plain.out));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->ok);
    // Cut short, padded with other than zeros, or with a length past its end: no message.
    const QByteArray whole = answerMessage(false, 2, "av", listBody(false));
    QByteArray dirtyPadding = whole;
    dirtyPadding[whole.size() - listBody(false).size() + 20] = 'x';  // the padding before the 64-bit number
    QByteArray overlong = whole;
    overlong[whole.size() - listBody(false).size()] = char(0x7f);  // the list's length
    for (const QByteArray& bad : {whole.left(whole.size() - 1), whole.left(10), dirtyPadding, overlong}) {
        const auto read = direct::answerFromMessage(bad);
        EXPECT_TRUE(!read || !read->ok);
    }
    EXPECT_FALSE(direct::answerFromMessage(whole.left(whole.size() - 1)));
    EXPECT_FALSE(direct::answerFromMessage(QByteArray("not a message at all, but long enough")));
}

// A bus of this test's own (a dbus-daemon), stopped while a worker thread is
// greeted on its line; SIGUSR1 meanwhile cuts that thread's waits short.
class PrivateBus {
public:
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {"--session", "--nofork", "--print-address=1", "--address=unix:path=" + dir_.filePath("bus")});
        if (daemon_.waitForStarted(10000) && daemon_.waitForReadyRead(10000))
            address = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        ::kill(pid_t(daemon_.processId()), SIGCONT);
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
    void pause(bool stopped) { ::kill(pid_t(daemon_.processId()), stopped ? SIGSTOP : SIGCONT); }
    QString address;

private:
    QTemporaryDir dir_;
    QProcess daemon_;
};

std::atomic<int> g_signals{0};

TEST(DirectLineTest, ALineInterruptedBySignalsWhileGreetedStillComesUp) {
    test::ensureApp();
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    struct sigaction handler {
    }, before{};
    handler.sa_handler = [](int) { ++g_signals; };  // no SA_RESTART: a wait under way ends with EINTR
    sigemptyset(&handler.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &handler, &before), 0);
    const QByteArray sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
    bus.pause(true);

    std::atomic<bool> made{false};
    std::optional<direct::Answer> answer;
    std::thread worker([&] {
        const std::shared_ptr<direct::Line> line = direct::Line::forThisThread();
        made = true;
        if (!line) return;
        // The bus itself answers: it has no such method.
        const auto call = line->send("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "NoSuchMethod", "x", {});
        if (call) answer = call->answer();
    });
    for (int i = 0; i < 10 && !made; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::pthread_kill(worker.native_handle(), SIGUSR1);
    }
    bus.pause(false);
    worker.join();
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus);
    ::sigaction(SIGUSR1, &before, nullptr);

    EXPECT_GT(g_signals.load(), 0);
    ASSERT_TRUE(answer) << "no line, or no answer on it";
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->errorName, "org.freedesktop.DBus.Error.UnknownMethod") << qPrintable(answer->errorText);
}

// 7 inside `lists` lists inside `maps` maps: as an argument, the bus nests it
// 2 + 3 * maps + 2 * lists deep (the arguments' list and its variants, then
// per map its array, dict entry and variant, per list its array and variant).
QVariant nestedValue(int maps, int lists) {
    QVariant v = qint64(7);
    for (int i = 0; i < lists; ++i) v = QVariantList{v};
    for (int i = 0; i < maps; ++i) v = QVariantMap{{QStringLiteral("k"), v}};
    return v;
}

TEST_F(DistObjTest, ValuesAsDeepAsTheBusTakesCrossAndDeeperOnesAreRefusedUnsent) {
    struct Case {
        int maps, lists;
        bool fits;
    } cases[] = {{0, 31, true}, {20, 1, true}, {1, 30, false}, {21, 0, false}};  // 64, 64, 65, 65
    for (const Case& c : cases) {
        const QVariant v = nestedValue(c.maps, c.lists);
        CallResult fromWorker;
        std::thread worker([&] { fromWorker = root->callLater("echo:", {v})->result(); });
        worker.join();
        for (const CallResult& r : {root->call("echo:", {v}), fromWorker}) {
            if (c.fits) {
                EXPECT_TRUE(r) << c.maps << " " << c.lists << ": " << qPrintable(r.message);
                EXPECT_EQ(r.value, v) << c.maps << " " << c.lists;
            } else {
                EXPECT_EQ(r.error, CallError::BadArguments) << c.maps << " " << c.lists;
                EXPECT_TRUE(r.message.contains("65 levels")) << qPrintable(r.message);
            }
        }
    }
    // Nothing deeper was sent: the connections are still up.
    EXPECT_EQ(root->call("add:to:", {1, 2}).value, QVariant(qint64(3)));
    CallResult still;
    std::thread worker([&] {
        root->callLater("echo:", {nestedValue(21, 0)});
        still = root->callLater("add:to:", {2, 2})->result();
    });
    worker.join();
    EXPECT_EQ(still.value, QVariant(qint64(4))) << qPrintable(still.message);
}

TEST_F(DistObjTest, CallsAnswerWithValuesThatCrossIntact) {
    CallResult sum = root->call("add:to:", {2, 3});
    ASSERT_TRUE(sum) << qPrintable(sum.message);
    EXPECT_EQ(sum.value, QVariant(qint64(5)));

    const QDateTime when = QDateTime::fromSecsSinceEpoch(1367452800, Qt::UTC);
    const QVariantList values = {
        QVariant(),
        true,
        qint64(-7),
        QVariant(Q_UINT64_C(18446744073709551615)),
        2.5,
        QStringLiteral("text é"),
        QByteArray("\0\1\2", 3),
        when,
        QVariantList{1, QVariant(), "two"},
        QVariantMap{{"$class", "not an object"}, {"$$x", 1}, {"$ref", "plain"}, {"n", QVariantMap{{"$null", true}}}},
    };
    // Sent and answered through the bus's thread, and from a worker thread on
    // this process's own line to the bus: the same values come back.
    auto fromWorker = [&](const QVariantList& args, const char* selector = "echo:") {
        PendingCallRef sent;
        std::thread worker([&] { sent = root->callLater(selector, args); });
        worker.join();
        return sent->result();
    };
    for (const QVariant& v : values) {
        QVariant expected = v;
        if (v.metaType().id() == QMetaType::QVariantList) expected = QVariantList{qint64(1), QVariant(), "two"};
        if (v.metaType().id() == QMetaType::QVariantMap) {
            QVariantMap m = v.toMap();
            m["$$x"] = qint64(1);
            expected = m;
        }
        for (const CallResult& r : {root->call("echo:", {v}), fromWorker({v})}) {
            ASSERT_TRUE(r) << qPrintable(r.message);
            EXPECT_EQ(r.value, expected) << qPrintable(v.toString());
        }
    }
    // An object of this process lent and handed back is the object itself.
    auto lent = std::make_shared<Recorder>();
    const CallResult back = fromWorker({objectValue(lent)});
    ASSERT_TRUE(back) << qPrintable(back.message);
    EXPECT_EQ(distantObjectFrom(back.value), lent);

    CallResult info = root->call("callerInfo");
    ASSERT_TRUE(info);
    EXPECT_EQ(info.value.toMap()["pid"].toLongLong(), getpid());
    EXPECT_EQ(info.value.toMap()["uid"].toLongLong(), getuid());
    EXPECT_EQ(info.value.toMap()["uniqueName"].toString(), DistantObjectCenter::instance().uniqueName());
    // The worker's line is a connection of its own, of this same process.
    const CallResult line = fromWorker({}, "callerInfo");
    ASSERT_TRUE(line) << qPrintable(line.message);
    EXPECT_EQ(line.value.toMap()["pid"].toLongLong(), getpid());
    EXPECT_NE(line.value.toMap()["uniqueName"].toString(), DistantObjectCenter::instance().uniqueName());
    // Each thread has its line and keeps it: a thread's calls come in the
    // order sent, and two threads that send at once do not share one.
    QString names[2][2];
    auto askTwice = [&](QString* into) {
        for (int i = 0; i < 2; ++i)
            into[i] = root->callLater("callerInfo")->result().value.toMap()["uniqueName"].toString();
    };
    std::thread first(askTwice, names[0]);
    std::thread second(askTwice, names[1]);
    first.join();
    second.join();
    EXPECT_FALSE(names[0][0].isEmpty());
    EXPECT_EQ(names[0][0], names[0][1]);
    EXPECT_EQ(names[1][0], names[1][1]);
    EXPECT_NE(names[0][0], names[1][0]);
    EXPECT_NE(names[0][0], line.value.toMap()["uniqueName"].toString());

    // A batch holds its calls back until it ends, or until one is waited for
    // (which sends those before it too); a call still in flight when the batch
    // and its thread have ended is answered.
    bool heldBack = false;
    CallResult firstAnswer, secondAnswer;
    PendingCallRef last;
    std::thread batched([&] {
        CallBatch batch;
        const PendingCallRef one = root->callLater("echo:", {1});
        const PendingCallRef two = root->callLater("echo:", {2});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        heldBack = !one->isFinished() && !two->isFinished();
        secondAnswer = two->result();
        firstAnswer = one->result();
        last = root->callLater("echo:", {3});
    });
    batched.join();
    EXPECT_TRUE(heldBack);
    EXPECT_EQ(firstAnswer.value, QVariant(qint64(1))) << qPrintable(firstAnswer.message);
    EXPECT_EQ(secondAnswer.value, QVariant(qint64(2))) << qPrintable(secondAnswer.message);
    const CallResult lastAnswer = last->result();
    EXPECT_EQ(lastAnswer.value, QVariant(qint64(3))) << qPrintable(lastAnswer.message);
}

TEST_F(DistObjTest, FailuresComeBackAsErrors) {
    struct Case {
        const char* selector;
        QVariantList args;
        CallError error;
        const char* fragment;
    };
    const Case cases[] = {
        {"noSuchMethod:", {1}, CallError::NoSuchMethod, "noSuchMethod:"},
        {"add:to:", {1}, CallError::BadArguments, "2 arguments"},
        {"fail:", {"disk full"}, CallError::RemoteException, "disk full"},
        {"echo:", {QPoint(1, 2)}, CallError::BadArguments, "QPoint"},
        {"callBack:with:", {QVariant(), 1}, CallError::RemoteException, "no object"},
    };
    for (const Case& c : cases) {
        CallResult r = root->call(c.selector, c.args);
        EXPECT_EQ(r.error, c.error) << c.selector;
        EXPECT_TRUE(r.message.contains(c.fragment)) << c.selector << ": " << qPrintable(r.message);
    }
    EXPECT_TRUE(root->respondsTo("add:to:"));
    EXPECT_FALSE(root->respondsTo("add:"));
    EXPECT_TRUE(root->conformsTo("TestServerProto"));
    EXPECT_FALSE(root->conformsTo("RecorderProto"));
    // The server keeps serving after all this.
    EXPECT_TRUE(root->call("add:to:", {1, 1}));
}

TEST_F(DistObjTest, DelegateByReferenceIsCalledBackAndComesHomeAsItself) {
    auto delegate = std::make_shared<Recorder>();
    ASSERT_EQ(root->call("registerDelegate:", {objectValue(delegate)}).value, true);

    CallResult r = root->call("notifyDelegate:", {"scan ended"});
    ASSERT_TRUE(r) << qPrintable(r.message);
    EXPECT_EQ(r.value, "seen scan ended");
    EXPECT_EQ(delegate->texts, QStringList{"scan ended"});
    EXPECT_EQ(delegate->callerPid, server->pid());
    EXPECT_TRUE(delegate->onMainThread);

    // The server's proxy is one object however often the delegate is sent,
    // and the reference returned to its owner is the delegate itself.
    EXPECT_EQ(root->call("isRegisteredDelegate:", {objectValue(delegate)}).value, true);
    EXPECT_EQ(root->call("isRegisteredDelegate:", {objectValue(std::make_shared<Recorder>())}).value, false);
    EXPECT_EQ(distantObjectFrom(root->call("delegate").value), delegate);
    // In-process calls have no remote caller.
    delegate->call("didNotify:", {"local"});
    EXPECT_EQ(delegate->callerPid, -1);
}

TEST_F(DistObjTest, NestedCallsDuringACallAreServed) {
    // This process asks the server to call compute: here; compute: calls the
    // server's add:to: while the server still waits for compute:'s answer.
    auto delegate = std::make_shared<Recorder>(root);
    CallResult r = root->call("callBack:with:", {objectValue(delegate), 4});
    ASSERT_TRUE(r) << qPrintable(r.message);
    EXPECT_EQ(r.value.toLongLong(), 50);
}

TEST_F(DistObjTest, OneWayCallsDoNotWait) {
    auto delegate = std::make_shared<Recorder>();
    ASSERT_TRUE(root->call("registerDelegate:", {objectValue(delegate)}));
    // notifyDelegate: calls back here synchronously: had the one-way call
    // waited, the delegate would already have been called when it returns.
    ASSERT_TRUE(root->callOneWay("notifyDelegate:", {"later"}));
    EXPECT_TRUE(delegate->texts.isEmpty());
    EXPECT_TRUE(dispatch::waitUntil([&] { return !delegate->texts.isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(delegate->texts, QStringList{"later"});
    EXPECT_FALSE(root->callOneWay("add:to:", {1}));  // wrong argument count is caught here
}

TEST_F(DistObjTest, CallsSentForLaterAnswerWhenAskedFromAnyThread) {
    // From a worker thread, which asks only once the answers have come.
    PendingCallRef sum, failed;
    std::thread worker([&] {
        sum = root->callLater("add:to:", {2, 3});
        failed = root->callLater("fail:", {"disk full"});
    });
    worker.join();
    EXPECT_TRUE(
        dispatch::waitUntil([&] { return sum->isFinished() && failed->isFinished(); }, std::chrono::seconds(10)));
    EXPECT_EQ(sum->result().value, QVariant(qint64(5)));
    EXPECT_TRUE(sum->outcome());
    EXPECT_EQ(failed->outcome().error, CallError::RemoteException);
    EXPECT_TRUE(failed->outcome().message.contains("disk full")) << qPrintable(failed->outcome().message);

    // On the main thread, asking before the answer has come waits for it.
    EXPECT_EQ(root->callLater("add:to:", {4, 5})->result().value, QVariant(qint64(9)));
    // What cannot be sent is finished at once; so is a call to a local object.
    const PendingCallRef unsent = root->callLater("add:to:", {1});
    EXPECT_TRUE(unsent->isFinished());
    EXPECT_EQ(unsent->outcome().error, CallError::BadArguments);
    auto local = std::make_shared<Recorder>();
    const PendingCallRef here = local->callLater("didNotify:", {"now"});
    EXPECT_TRUE(here->isFinished());
    EXPECT_EQ(here->result().value, QVariant("seen now"));
}

TEST_F(DistObjTest, CallsFromAWorkerThreadAreServedHereOnMain) {
    auto delegate = std::make_shared<Recorder>();
    ASSERT_TRUE(root->call("registerDelegate:", {objectValue(delegate)}));
    std::atomic<bool> done{false};
    CallResult r;
    std::thread worker([&] {
        r = root->call("notifyDelegate:", {"from a worker"});
        done = true;
    });
    EXPECT_TRUE(dispatch::waitUntil([&] { return done.load(); }, std::chrono::seconds(10)));
    worker.join();
    ASSERT_TRUE(r) << qPrintable(r.message);
    EXPECT_EQ(delegate->texts, QStringList{"from a worker"});
    EXPECT_TRUE(delegate->onMainThread);
}

TEST_F(DistObjTest, ObjectLentToAPeerLivesUntilThePeerDropsIt) {
    std::weak_ptr<Recorder> weak;
    {
        auto delegate = std::make_shared<Recorder>();
        weak = delegate;
        ASSERT_TRUE(root->call("registerDelegate:", {objectValue(delegate)}));
    }
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(root->call("notifyDelegate:", {"still here"}).value, "seen still here");
    ASSERT_TRUE(root->call("dropDelegate"));
    EXPECT_TRUE(dispatch::waitUntil([&] { return weak.expired(); }, std::chrono::seconds(10)));
}

TEST_F(DistObjTest, ServerDeathFailsCallsWithPeerGone) {
    QStringList died;
    QObject::connect(&DistantObjectCenter::instance(), &DistantObjectCenter::connectionDidDie, &server->process(),
                     [&](const QString& n) { died.append(n); });
    const QString serverName = root->peerName();
    ASSERT_TRUE(root->call("add:to:", {1, 2}));

    // Dies in the middle of a call.
    CallResult r = root->call("crash");
    EXPECT_EQ(r.error, CallError::PeerGone) << qPrintable(r.message);
    EXPECT_TRUE(dispatch::waitUntil([&] { return !root->isValid(); }, std::chrono::seconds(10)));
    EXPECT_EQ(root->call("add:to:", {1, 2}).error, CallError::PeerGone);
    EXPECT_FALSE(root->respondsTo("add:to:"));
    EXPECT_TRUE(died.contains(serverName));

    // Killed between calls; a new server under the same name is a new peer.
    Peer second({"serve", name});
    ASSERT_EQ(second.line(), "ready");
    DistantObjectRef again = rootProxyForName(name);
    ASSERT_TRUE(again);
    EXPECT_NE(again->peerName(), serverName);
    ASSERT_TRUE(again->call("add:to:", {1, 2}));
    second.kill();
    EXPECT_EQ(again->call("add:to:", {1, 2}).error, CallError::PeerGone);
    EXPECT_FALSE(again->isValid()) << "a call that found the peer gone tells the proxy, for one-way calls too";
    EXPECT_FALSE(again->callOneWay("add:to:", {1, 2}));
    EXPECT_EQ(rootProxyForName(name), nullptr);

    // Ends during a call sent from a worker thread on this process's own line.
    Peer third({"serve", name});
    ASSERT_EQ(third.line(), "ready");
    DistantObjectRef last = rootProxyForName(name);
    ASSERT_TRUE(last);
    PendingCallRef crashed;
    std::thread worker([&] { crashed = last->callLater("crash"); });
    worker.join();
    EXPECT_TRUE(dispatch::waitUntil([&] { return crashed->isFinished(); }, std::chrono::seconds(10)));
    EXPECT_EQ(crashed->outcome().error, CallError::PeerGone) << qPrintable(crashed->outcome().message);
}

TEST_F(DistObjTest, VendingSideSeesCallersAndTheirDeath) {
    auto local = std::make_shared<Vendable>();
    DistantObjectRef lent;
    local->addMethod("registerDelegate:", [&](const QVariantList& a) {
        lent = distantObjectFrom(a[0]);
        return QVariant(true);
    });
    const QString localName = freshName();
    QString error;
    auto connection = DistantConnection::vend(localName, local, &error);
    ASSERT_TRUE(connection) << qPrintable(error);
    QStringList peerDied;
    QObject::connect(connection.get(), &DistantConnection::peerDied, [&](const QString& n) { peerDied.append(n); });

    Peer client({"client", localName});
    const QString registered = client.line();
    ASSERT_TRUE(registered.startsWith("registered ")) << qPrintable(registered);
    const QString clientName = registered.section(' ', 1);
    ASSERT_TRUE(lent);
    EXPECT_EQ(lent->peerName(), clientName);
    EXPECT_EQ(lent->call("ping").value, "pong");
    EXPECT_EQ(connection->callers(), QSet<QString>{clientName});

    client.kill();
    ASSERT_TRUE(dispatch::waitUntil([&] { return !peerDied.isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(peerDied, QStringList{clientName});
    EXPECT_FALSE(lent->isValid());
    EXPECT_EQ(lent->call("ping").error, CallError::PeerGone);

    // A caller the vending side does not accept.
    connection->setAcceptCaller([&](const CallerInfo& c) { return c.pid != -1 && c.pid == getpid(); });
    Peer refused({"client", localName});
    const QString answer = refused.line();
    EXPECT_TRUE(answer.startsWith("failed ")) << qPrintable(answer);
}

TEST_F(DistObjTest, ANameIsVendedOnce) {
    const QString local = freshName();
    auto first = DistantConnection::vend(local, std::make_shared<Vendable>());
    ASSERT_TRUE(first);
    QString error;
    EXPECT_EQ(DistantConnection::vend(local, std::make_shared<Vendable>(), &error), nullptr);
    EXPECT_TRUE(error.contains(local)) << qPrintable(error);
    EXPECT_EQ(DistantConnection::vend(name, std::make_shared<Vendable>(), &error), nullptr);  // the server's
    EXPECT_TRUE(error.contains("taken")) << qPrintable(error);

    Peer other({"serve", local});
    int code = -1;
    ASSERT_TRUE(other.finished(&code));
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(other.process().readAllStandardError().contains("taken"));

    first.reset();  // releases the name
    Peer now({"serve", local});
    EXPECT_EQ(now.line(), "ready");
}

TEST_F(DistObjTest, ArchivesCrossAsData) {
    auto tree = std::make_shared<test::TestItem>();
    tree->name = "Library";
    tree->size = 3;
    auto child = std::make_shared<test::TestItem>();
    child->name = "Caches";
    child->size = 2;
    tree->children = {child, child};
    const QByteArray bytes = archivedData(tree);
    CallResult r = root->call("rearchive:", {bytes});
    ASSERT_TRUE(r) << qPrintable(r.message);
    EXPECT_EQ(r.value.toByteArray(), bytes);  // the same bytes from the other process

    CallResult refused = root->call("rearchive:", {archivedData(QVariantList{1, 2})});
    EXPECT_EQ(refused.error, CallError::RemoteException);
}

}  // namespace
}  // namespace vb
