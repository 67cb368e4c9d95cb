// The quarantine's "info.list", a file the user can alter: whatever it holds
// loads only records whose files lie directly in the quarantine folder, and
// they save and load again unchanged, whatever characters their names hold;
// never a crash.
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
    QVariantList loaded;
    for (const QxQuarantineFileItemRef& item : QxQuarantineFileManager::itemsFromPlist(bytes, kFolder)) {
        const qsizetype slash = item->filePath.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || !item->filePath.startsWith(QStringLiteral("/"))) std::abort();
        loaded.append(item->convertToDict());
    }
    // The list as the manager finds it in its folder: what it loads saves, and
    // a manager started afterwards loads the same records.
    const QString list = vb::root::hostPath(kFolder + QStringLiteral("/info.list"));
    {
        QFile file(list);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) std::abort();
    }
    const auto records = [](QxQuarantineFileManager& manager) {
        QVariantList dicts;
        for (const QxQuarantineFileItemRef& item : manager.allQuarantineItems()) dicts.append(item->convertToDict());
        return dicts;
    };
    QxQuarantineFileManager manager(kFolder);
    if (records(manager) != loaded || !manager.saveQuarantineInfoList()) std::abort();
    QxQuarantineFileManager restarted(kFolder);
    if (records(restarted) != loaded) std::abort();
    return 0;
}
