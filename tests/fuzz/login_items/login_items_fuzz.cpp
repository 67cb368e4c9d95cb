// The login-items file as the Mac (or anyone) left it: the input becomes the
// file in a scratch root; the list is read, an item inserted and removed. A
// file that reads must still read afterwards, and the inserted item must be
// the last one until it is removed again.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/files/rootpath.h"
#include "platform/launchservices/login_items.h"

namespace {

struct Scratch {
    QTemporaryDir dir;
    vb::root::ScopedRoot root{dir.path(), QStringLiteral("fuzz")};
    Scratch() { QDir().mkpath(QFileInfo(vb::loginitems::loginItemsFile()).absolutePath()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    static Scratch scratch;
    namespace li = vb::loginitems;
    {
        QFile file(li::loginItemsFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const auto before = li::snapshot();
    const QString path = QStringLiteral("/Applications/Fuzz.app");
    if (li::insertLast(path) != before.has_value()) std::abort();
    if (before) {
        const auto after = li::snapshot();
        if (!after || after->isEmpty() || after->last().path != path) std::abort();
        if (!li::remove(path)) std::abort();
        for (const li::LoginItem& item : li::snapshot().value_or(QList<li::LoginItem>{}))
            if (item.path == path) std::abort();
    }
    return 0;
}
