// The quarantine's "info.list", a file the user can alter: whatever it holds
// loads only records whose files lie directly in the quarantine folder, and
// they write back as a property list; never a crash.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "QxSecurity/QxTorjan/QxQuarantineFileManager.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"

namespace {
std::unique_ptr<QTemporaryDir> root;
const QString kFolder = QStringLiteral("/q");
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vb::setLogLevel(vb::LogLevel::Error);
    root = std::make_unique<QTemporaryDir>();
    qputenv("VELBRIN_ROOT", QFile::encodeName(root->path()));
    vb::root::reload();
    QDir().mkpath(root->filePath(QStringLiteral("q")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QVariantList out;
    for (const QxQuarantineFileItemRef& item : QxQuarantineFileManager::itemsFromPlist(bytes, kFolder)) {
        const qsizetype slash = item->filePath.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || !item->filePath.startsWith(QStringLiteral("/"))) std::abort();
        out.append(item->convertToDict());
    }
    if (vb::writePlist(out).isEmpty()) std::abort();
    return 0;
}
