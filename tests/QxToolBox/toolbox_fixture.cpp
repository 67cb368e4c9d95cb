/*
 * Builds the surroundings in which the tool tests run and the archives they serve. ToolboxTest
 * points the service addresses at its own loopback server, gathers the toolbox notifications and
 * experience types into lists, and takes its observer and sender away again at the end. The
 * addresses travel through a settings file named in the environment, which the global manager
 * reads on reload. The archive helpers return plain bytes, which a test hands to serve(), and
 * usageCounts() reads back what a run has recorded in the user defaults.
 */
#include "tests/QxToolBox/toolbox_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include "QxToolBox/QxBoxStoreManager.h"
#include "QxToolBox/QxTool.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/qt_app.h"

namespace vb::test {

ScopedAddresses::ScopedAddresses(const QVariantMap& addresses) {
    const QString path = dir_.filePath(QStringLiteral("addresses.plist"));
    vb::writePlistFile(path, addresses, vb::PlistFormat::Xml, vb::kOwnPlistBound);
    // The file has to be written and the variable set before the reload, which would otherwise
    // still find the old addresses.
    qputenv(QxGlobalManager::SettingsEnvironment, path.toLocal8Bit());
    QxGlobalManager::sharedManager()->reload();
}

ScopedAddresses::~ScopedAddresses() {
    // This body runs before dir_ is destroyed, so the manager has already let go of the settings
    // file when the folder is removed.
    qunsetenv(QxGlobalManager::SettingsEnvironment);
    QxGlobalManager::sharedManager()->reload();
}

QByteArray applicationZip(FixtureRoot& root, const QString& name, const QString& identifier, const QString& version) {
    // The identifier is not part of this path, so two archives of the same name and version share
    // it. That works because the folder and the archive are removed again below.
    const QString source = QStringLiteral("/tmp/zip-%1-%2").arg(name, version);
    AppBundleSpec spec;
    spec.identifier = identifier;
    spec.shortVersion = version;
    spec.version = version;
    root.appBundle(source + QLatin1Char('/') + name + QStringLiteral(".app"), spec);
    root.file(source + QLatin1Char('/') + name + QStringLiteral(".app/Contents/MacOS/") + name, "#!/bin/sh\nexit 0\n");
    // The execute bits are set before packing, so that they are there for the archive to record.
    QFile(root.host(source + QLatin1Char('/') + name + QStringLiteral(".app/Contents/MacOS/") + name))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString archive = source + QStringLiteral(".zip");
    // A failure shows up as an empty array, not as a failed check, so a test notices it only when
    // the archive does not install.
    if (!compressToZipFile(QString::fromLatin1(QxTool::kDittoPath), source, archive)) return {};
    QFile file(root.host(archive));
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    QDir(root.host(source)).removeRecursively();
    QFile::remove(root.host(archive));
    return bytes;
}

QByteArray rawZip(const QList<QPair<QByteArray, QByteArray>>& entries) {
    // The archive is written straight into this buffer of 1 MiB, which is therefore the limit for
    // all entries together. The array must not be resized until the writer is closed.
    QByteArray out(1 << 20, '\0');
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_memory(a, out.data(), size_t(out.size()), &used);
    for (const auto& [name, content] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // The zip header needs the size, so it is set before the header is written.
        archive_entry_set_size(e, content.size());
        archive_write_header(a, e);
        archive_write_data(a, content.constData(), size_t(content.size()));
        archive_entry_free(e);
    }
    // Closing writes the zip's directory at the end, so only after this does the used count cover
    // the whole archive and the cut below fit.
    archive_write_close(a);
    archive_write_free(a);
    out.truncate(qsizetype(used));
    return out;
}

QString md5Hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// The first entry that matches both keys is returned without them, so tests compare bare counts:
// identifier, version and install 1 become just install 1. No match gives an empty map.
QVariantMap usageCounts(const QString& identifier, const QString& version) {
    const QVariantList record = vb::UserDefaults::standard().arrayForKey(QxUserActionManager::todayString());
    for (const QVariant& entry : record) {
        QVariantMap counts = entry.toMap();
        if (counts.value(kUserActionAppKey) != identifier || counts.value(kUserActionAppVersionKey) != version)
            continue;
        counts.remove(kUserActionAppKey);
        counts.remove(kUserActionAppVersionKey);
        return counts;
    }
    return {};
}

GuiAppFirst::GuiAppFirst() { ensureGuiApp(); }

ToolboxTest::ToolboxTest() : clock(std::make_shared<vb::ManualClock>()), useClock(clock) {
    QVariantMap urls;
    urls["urlToolBoxVersion"] = server.url("/tools/version").toString();
    urls["urlToolBoxList"] = server.url("/tools/list.xml").toString();
    urls["urlToolBoxScore"] = server.url("/tools/scores").toString();
    addresses = std::make_unique<ScopedAddresses>(urls);
    // The null object in the calls below leaves the sender open, so notifications of whichever
    // tool a test makes are recorded.
    auto& center = vb::NotificationCenter::defaultCenter();
    for (const char* name : {kToolArrayChangedNotification, kToolStateChangedNotification,
                             kDownloadToolFailNotification, kInstallToolFailNotification})
        center.addObserver(this, QString::fromLatin1(name), nullptr,
                           [this](const vb::Notification& n) { notes.append(n); });
    QxTool::setExperienceSender([this](int type) { experiences.append(type); });
}

// The observer blocks and the sender hold this object, and the sender is shared by all tools. Both
// have to go before the lists they write to are destroyed.
ToolboxTest::~ToolboxTest() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    QxTool::setExperienceSender(nullptr);
}

bool ToolboxTest::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return vb::dispatch::waitUntil(done, timeout);
}

QStringList ToolboxTest::noteNames() const {
    QStringList names;
    for (const auto& n : notes) names << n.name;
    return names;
}

int ToolboxTest::count(const char* name) const { return int(noteNames().count(QString::fromLatin1(name))); }

void ToolboxTest::serve(const QString& path, const QByteArray& body, std::chrono::milliseconds delay) {
    // Body and delay are captured by value because the handler answers requests long after serve()
    // has returned.
    server.route(path, [body, delay](const services::HttpRequest&) {
        auto r = services::HttpResponse::data("application/octet-stream", body);
        r.delay = delay;
        return r;
    });
}

}  // namespace vb::test
