// The handlers file of Launch Services as anyone left it, and an application's
// information list with its declarations: the input becomes the handlers file
// in a scratch root and, when it reads as a dictionary, an application's
// information list. Defaults are read and set; a file that is missing or a
// dictionary whose "LSHandlers" is an array takes the new default and reads it
// back (or, refused as too large to write back, stays as it was); anything
// else must be left byte for byte.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/files/rootpath.h"
#include "platform/launchservices/handlers.h"
#include "platform/values/plist.h"

namespace {

struct Scratch {
    QTemporaryDir dir;
    vb::root::ScopedRoot root{dir.path(), QStringLiteral("fuzz")};
    Scratch() { QDir().mkpath(QFileInfo(vb::launchservices::handlersFile()).absolutePath()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    static Scratch scratch;
    namespace ls = vb::launchservices;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString file = ls::handlersFile();
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        out.write(input);
    }
    const vb::PlistResult read = vb::readPlist(input);
    const bool writable = read && read.value.typeId() == QMetaType::QVariantMap &&
                          (!read.value.toMap().contains("LSHandlers") ||
                           read.value.toMap().value("LSHandlers").typeId() == QMetaType::QVariantList);

    // The input as an application's information list.
    ls::Application application;
    application.path = QStringLiteral("/Applications/Fuzz.app");
    application.identifier = QStringLiteral("com.fuzz.app");
    application.info = read.value.toMap();
    const ls::Catalogue catalogue = ls::Catalogue::fromApplications({application});
    (void)catalogue.applicationsForURLScheme(QStringLiteral("http"));
    for (const char* extension : {"txt", "fuzz", "JPG"}) {
        const QString type = catalogue.preferredIdentifierForExtension(QString::fromLatin1(extension));
        if (type.isEmpty()) std::abort();
        (void)catalogue.declaration(type);
        (void)ls::applicationForExtension(QString::fromLatin1(extension), catalogue);
    }
    (void)ls::defaultApplicationForURLScheme(QStringLiteral("http"), catalogue);

    const bool set = ls::setDefaultHandlerForURLScheme(QStringLiteral("http"), QStringLiteral("com.fuzz.app"));
    if (set) {
        if (!writable || ls::defaultHandlerForURLScheme(QStringLiteral("HTTP")) != QLatin1String("com.fuzz.app"))
            std::abort();
    } else {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly) || in.readAll() != input) std::abort();
    }
    return 0;
}
