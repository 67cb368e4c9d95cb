// The other process of the distributed-objects tests and benchmark.
//
//   distobj_test_peer serve <name>    vends a TestServer root under <name>,
//                                     prints "ready" (or exits 2 when the name is taken)
//   distobj_test_peer client <name>   registers a delegate with the root vended
//                                     under <name>, prints "registered <unique name>"
//                                     or "failed <error>", then keeps serving

#include <unistd.h>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <stdexcept>

#include "platform/distobj/distobj.h"
#include "tests/support/distobj_test_item.h"

namespace {

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    // The tests read this output through a pipe, where stdout is fully buffered. Without the
    // flush, "ready" would stay in the buffer while the event loop runs and the reader would time
    // out.
    std::fflush(stdout);
}

// Each selector is bound to a handler in the constructor. An exception thrown by a handler reaches
// the caller as a RemoteException error carrying its text, and the server goes on serving.
class TestServer : public vb::Vendable {
public:
    TestServer() {
        addProtocol("TestServerProto");
        addMethod("add:to:", this, &TestServer::add);
        addMethod("echo:", [](const QVariantList& a) { return a[0]; });
        addMethod("fail:", [](const QVariantList& a) -> QVariant {
            throw std::runtime_error(a[0].toString().toStdString());
        });
        // Ends the process without unwinding or answering, so the caller sees its peer vanish in
        // the middle of a call.
        addMethod("crash", [](const QVariantList&) -> QVariant { _exit(3); });
        addMethod("callerInfo", [](const QVariantList&) {
            const vb::CallerInfo* c = currentCaller();
            if (!c) return QVariant();
            return QVariant(QVariantMap{{"uniqueName", c->uniqueName}, {"pid", c->pid}, {"uid", c->uid}});
        });
        // Calls the given object back before answering.
        addMethod("callBack:with:", [](const QVariantList& a) -> QVariant {
            auto target = vb::distantObjectFrom(a[0]);
            if (!target) throw std::runtime_error("no object");
            // The caller is still waiting for this answer, so it must serve compute: meanwhile.
            // With 4 and a Recorder that holds this server, compute: calls add:to: here with 4 and
            // 1, gets 5 and answers 50.
            vb::CallResult r = target->call("compute:", {a[1]});
            if (!r) throw std::runtime_error(("callback failed: " + r.message).toStdString());
            return r.value;
        });
        addMethod("registerDelegate:", [this](const QVariantList& a) {
            delegate_ = vb::distantObjectFrom(a[0]);
            return QVariant(bool(delegate_));
        });
        addMethod("isRegisteredDelegate:", [this](const QVariantList& a) {
            // Compares identity, not content. The check of delegate_ comes first so that two empty
            // references do not count as a match.
            return QVariant(delegate_ && vb::distantObjectFrom(a[0]) == delegate_);
        });
        addMethod("dropDelegate", [this](const QVariantList&) {
            delegate_.reset();
            return QVariant();
        });
        addMethod("notifyDelegate:", this, &TestServer::notifyDelegate);
        addMethod("delegate", [this](const QVariantList&) { return vb::objectValue(delegate_); });
        // Decodes an archive of TestItem objects and archives it again.
        addMethod("rearchive:", [](const QVariantList& a) {
            QString error;
            // Only TestItem is accepted as the decoded class; an archive of a plain list yields no
            // item and ends in the throw below.
            auto item = vb::unarchiveObject<vb::test::TestItem>(a[0].toByteArray(), {"TestItem"}, &error);
            if (!item) throw std::runtime_error(error.toStdString());
            return QVariant(vb::archivedData(item));
        });
    }

    qint64 add(qint64 a, qint64 b) { return a + b; }

    QVariant notifyDelegate(const QString& text) {
        if (!delegate_) throw std::runtime_error("no delegate");
        vb::CallResult r = delegate_->call("didNotify:", {text});
        if (!r) throw std::runtime_error(("delegate failed: " + r.message).toStdString());
        return r.value;
    }

private:
    // Empty until registerDelegate: is called. While held, it keeps the lent object alive in its
    // owner's process; dropDelegate lets it go.
    vb::DistantObjectRef delegate_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: %s serve|client <name>\n", argv[0]);
        return 64;
    }
    // Registered before the name is vended, so rearchive: cannot arrive while the class is still
    // unknown.
    vb::registerArchiveClass<vb::test::TestItem>("TestItem");
    const QString name = args[2];
    // Declared outside the branches to last as long as the event loop: destroying the connection
    // would release the name.
    std::unique_ptr<vb::DistantConnection> connection;
    vb::DistantObjectRef root;
    auto delegate = std::make_shared<vb::Vendable>();
    if (args[1] == "serve") {
        QString error;
        connection = vb::DistantConnection::vend(name, std::make_shared<TestServer>(), &error);
        if (!connection) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
        // Printed only once the name is held, since the reader looks up the root as soon as it
        // sees this line.
        say("ready");
    } else if (args[1] == "client") {
        QString error;
        root = vb::rootProxyForName(name, &error);
        if (!root) {
            say("failed " + error);
            return 1;
        }
        delegate->addMethod("ping", [](const QVariantList&) { return QVariant("pong"); });
        vb::CallResult r = root->call("registerDelegate:", {vb::objectValue(delegate)});
        // The unique name lets the vending side match this process with the peer name of the
        // delegate it was lent. A refused registration prints "failed" but does not end the
        // process.
        say(r ? "registered " + vb::DistantObjectCenter::instance().uniqueName() : "failed " + r.message);
    } else {
        return 64;
    }
    return app.exec();
}
