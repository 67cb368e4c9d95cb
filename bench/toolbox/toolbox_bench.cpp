// A tool's whole installation against the command-line tools, in the same run:
// QxTool::startDownload (download from the loopback test server, MD5 and size
// check, unpacking through the ditto stand-in, the move into the tools folder)
// against `curl -o`, `md5sum` and `bsdtar -xf` of the same archive one after
// the other.
//
//   bench_toolbox [google benchmark flags]
//
// The archive (one application bundle holding 10,000 files of 20,000 bytes,
// stored, 200 MB) is written to /tmp/velbrin-bench-toolbox on the first run
// and reused. The goal: the toolbox no slower than the three tools together.

#include "QxToolBox/QxTool.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/values/plist.h"
#include "tests/support/http_test_server.h"
#include "tests/support/qt_app.h"

#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// Defined before kZip on purpose: namespace-scope objects of one source file are initialised in
// order, and kZip is built from this value.
const QString kDir = QStringLiteral("/tmp/velbrin-bench-toolbox");
const QString kZip = kDir + QStringLiteral("/BenchTool.zip");
constexpr int kFiles = 10000, kFileSize = 20000;

// Adds one regular file to the open archive. The size has to be set before the header is written.
// The result is true only if the header was accepted and all the bytes were taken; the entry is
// freed either way.
bool writeEntry(archive* a, const std::string& name, const std::string& content) {
    archive_entry* e = archive_entry_new();
    archive_entry_copy_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, la_int64_t(content.size()));
    const bool ok = archive_write_header(a, e) == ARCHIVE_OK &&
                    archive_write_data(a, content.data(), content.size()) == la_ssize_t(content.size());
    archive_entry_free(e);
    return ok;
}

// Writes the zip unless the marker .complete exists. The marker comes last, so a run that broke
// off leaves none and the next call starts the zip again. After a change to kFiles, kFileSize or
// the contents, kDir has to be deleted, because the marker alone decides about reuse.
bool makeArchive() {
    if (QFile::exists(kDir + QStringLiteral("/.complete"))) return true;
    QDir().mkpath(kDir);
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_format_option(a, "zip", "compression", "store");
    if (archive_write_open_filename(a, QFile::encodeName(kZip).constData()) != ARCHIVE_OK) return false;
    const QVariantMap info{{"CFBundleIdentifier", "com.example.bench"},
                           {"CFBundleShortVersionString", "1.0"},
                           {"CFBundleExecutable", "BenchTool"}};
    // The identifier and the version are the ones BM_ToolboxInstall sets on its tool; change them
    // together.
    bool ok = writeEntry(a, "BenchTool.app/Contents/Info.plist",
                         vb::writePlist(info, vb::PlistFormat::Xml, vb::kOwnPlistBound).toStdString());
    // The fixed seed gives the same file contents whenever the archive is generated again.
    std::mt19937_64 random(11);
    std::string content(kFileSize, '\0');
    for (int i = 0; ok && i < kFiles; ++i) {
        for (auto& c : content) c = char(random());
        // A hundred files go into each folder: i = 1234 becomes r12/f1234.bin, and the last, 9999,
        // lands in r99.
        ok = writeEntry(
            a, "BenchTool.app/Contents/Resources/r" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin",
            content);
    }
    // The close stands first in the condition so that it runs even after a failed entry. It also
    // writes the zip's central directory, so its result counts towards success.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    if (ok) QFile(kDir + QStringLiteral("/.complete")).open(QIODevice::WriteOnly);
    return ok;
}

// Reads the zip once, on the first call, and keeps it for the whole process. makeArchive() has to
// succeed before that call, or an empty array would be kept for good; both benchmarks test the two
// in this order.
QByteArray& archiveBytes() {
    static QByteArray bytes = [] {
        QFile file(kZip);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return bytes;
}

// One server for both benchmarks, made on first use and never deleted, so no destructor runs at
// exit. Both sides thus download the same bytes from the same source.
vb::test::HttpTestServer& server() {
    static vb::test::HttpTestServer* const s = [] {
        auto* made = new vb::test::HttpTestServer;
        made->route("/BenchTool.zip", [](const vb::services::HttpRequest&) {
            return vb::services::HttpResponse::data("application/zip", archiveBytes());
        });
        return made;
    }();
    return *s;
}

void BM_ToolboxInstall(benchmark::State& state) {
    if (!makeArchive() || archiveBytes().isEmpty()) return state.SkipWithError("cannot write the archive");
    const QString root = kDir + QStringLiteral("/root");
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    vb::root::ScopedRoot scope(root, QStringLiteral("bench"));
    // Hashed once, outside the timed loop, so only the tool's own check of the download is
    // measured.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(archiveBytes(), QCryptographicHash::Md5).toHex());
    for (auto _ : state) {
        state.PauseTiming();
        // Removes what the previous iteration installed, with the timer stopped, so that each
        // iteration starts without the tool.
        QDir(vb::root::hostPath(QxTool::toolsFolder())).removeRecursively();
        auto tool = std::make_shared<QxTool>();
        tool->setName("BenchTool");
        tool->setBundleID("com.example.bench");
        tool->setLatestVersion("1.0");
        tool->setDownLink(server().url("/BenchTool.zip").toString());
        // Receives the MD5 in hex, whatever the setter is called.
        tool->setSha1(md5);
        tool->setFileSize(archiveBytes().size());
        state.ResumeTiming();
        tool->startDownload();
        // The end of downloading() does not tell how it ended, and the wait itself may run out
        // after ten minutes, so installed() decides whether the iteration counts.
        vb::dispatch::waitUntil([&] { return !tool->downloading(); }, std::chrono::minutes(10));
        if (!tool->installed()) state.SkipWithError("the installation failed");
    }
    QDir(root).removeRecursively();
    state.SetBytesProcessed(state.iterations() * archiveBytes().size());
}

// Runs the three tools as one shell line. Joined by &&, each starts only if the one before
// succeeded, so a single exit code covers them all. The digest is thrown away; only the cost of
// hashing matters here.
void BM_CurlMd5sumBsdtar(benchmark::State& state) {
    if (!makeArchive() || archiveBytes().isEmpty()) return state.SkipWithError("cannot write the archive");
    const std::string out = (kDir + QStringLiteral("/tools")).toStdString();
    const std::string zip = out + "/BenchTool.zip";
    const std::string command = "curl -s -o " + zip + " " + server().url("/BenchTool.zip").toString().toStdString() +
                                " && md5sum " + zip + " >/dev/null && bsdtar -xf " + zip + " -C " + out + "/x";
    for (auto _ : state) {
        state.PauseTiming();
        QDir(QString::fromStdString(out)).removeRecursively();
        // Creates the download folder and x in one call; bsdtar's -C needs x to exist.
        QDir().mkpath(QString::fromStdString(out + "/x"));
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl, md5sum or bsdtar failed");
    }
    QDir(QString::fromStdString(out)).removeRecursively();
    state.SetBytesProcessed(state.iterations() * archiveBytes().size());
}

}  // namespace

// Real time is needed for a fair comparison: the tools on the other side work in child processes,
// whose CPU time would not show up in this process's own.
BENCHMARK(BM_ToolboxInstall)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlMd5sumBsdtar)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    vb::test::ensureGuiApp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
