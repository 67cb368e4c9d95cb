/*
 * Generates the large sample system once, points this process at it through environment variables,
 * and runs cleaner scans over it. The calls build on each other: the sample is made first, then
 * the root is set, and only then is a JunkScan constructed and run.
 */
#include "bench/sample/junk_scan.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

#include "platform/files/rootpath.h"
#include "tools/samplemac/samplemac.h"

namespace vb::bench {

bool ensureLargeSample(const std::string& rootDir) {
    const QString root = QString::fromStdString(rootDir);
    if (QFileInfo(QDir(root).filePath(vb::samplemac::markerName())).isFile()) return true;
    std::fprintf(stderr, "generating the large sample system under %s ...\n", rootDir.c_str());
    if (!QDir().mkpath(root)) return false;
    vb::samplemac::Options options;
    options.root = root;
    options.login = kSampleLogin;
    options.size = vb::samplemac::Size::Large;
    const vb::samplemac::Summary summary = vb::samplemac::generate(options);
    if (!summary.ok()) std::fprintf(stderr, "%s\n", qPrintable(summary.error));
    return summary.ok();
}

void useSample(const std::string& root) {
    qputenv("VELBRIN_ROOT", QByteArray::fromStdString(root));
    qputenv("VELBRIN_USER", kSampleLogin.toUtf8());
    vb::root::reload();
}

JunkScan::JunkScan() {
    QVariantList languages;
    for (const char* l : {"nl", "pt", "pt-BR", "sv", "da", "fi", "nb", "pl", "ru", "zh-Hant", "tr", "cs"})
        languages << QVariantMap{{"LanguageName", l}, {"IsChecked_Column", false}};
    appDefaults.setObject(languages, "VelbrinLanguages");
    // The cleaner gets a pointer to appDefaults, a member declared before manager and therefore
    // destroyed after it.
    manager.libCleaner().setLanguageDefaults(&appDefaults, nullptr);
    manager.libCleaner().cacheFiles().setRunningApplicationsSource([] { return QList<vb::RunningApplication>{}; });
}

void JunkScan::run(int kinds) {
    manager.startScan(kinds);
    // Waits for the same kinds that were started; a scan that has not ended after ten minutes
    // aborts the process, so it yields no figure.
    if (!manager.waitUntilScanEnd(kinds, std::chrono::minutes(10))) std::abort();
}

}  // namespace vb::bench
