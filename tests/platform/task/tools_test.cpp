// The tool stand-ins: unpacking that never writes outside its destination,
// ditto's zip round trip, rm and cp confined to the root (also while another
// program swaps a folder on the way for a link), killall.

#include "platform/files/host_names.h"
#include "platform/files/pinned_removal.h"
#include "platform/task/extract.h"
#include "platform/task/task.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <sys/stat.h>

#include "tests/support/byte_named_files.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"

namespace {

// One archive entry to write. The order of a member list is the order in the archive, which
// matters for cases where a link must precede the file that goes through it. Folders leave the
// content empty.
struct Member {
    enum Kind { File, Folder, Link } kind;
    QString name;
    QByteArray content;  // a file's bytes, or a link's target
};

// How to produce one archive type; the suffix also names the file. A null `set` selects the
// handwritten xar writer, and a null `filter` leaves the archive uncompressed.
struct Format {
    const char* suffix;
    int (*set)(archive*);
    int (*filter)(archive*);
};

// A xar archive written by hand: the library's writer cleans names, and these
// fixtures need them as they stand. Header, zlib'd table of contents, heap
// (the table's SHA-1, then the files' bytes uncompressed).
void writeXar(const QString& path, const QList<Member>& members) {
    // The first 20 bytes are held free for the SHA-1 digest, which can be computed only once the
    // table is complete. File offsets count from the heap's start, so the first file lies at 20.
    QByteArray heap(20, '\0');
    QByteArray files;
    int id = 1;
    for (const Member& m : members) {
        // Names and link targets go into the XML unescaped, so members given to this writer must
        // not contain characters such as & or <.
        files += "<file id=\"" + QByteArray::number(id++) + "\"><name>" + m.name.toUtf8() + "</name>";
        if (m.kind == Member::Folder) files += "<type>directory</type><mode>0755</mode>";
        if (m.kind == Member::Link) files += "<type>symlink</type><link type=\"file\">" + m.content + "</link>";
        if (m.kind == Member::File) {
            // The offset is the heap size before the bytes are appended: after "ok" with the 4
            // bytes "fine" at 20, the next file gets 24. Length and size agree because the data is
            // stored uncompressed.
            files += "<type>file</type><mode>04755</mode><data><length>" + QByteArray::number(m.content.size()) +
                     "</length><offset>" + QByteArray::number(heap.size()) + "</offset><size>" +
                     QByteArray::number(m.content.size()) +
                     "</size><encoding style=\"application/octet-stream\"/></data>";
            heap += m.content;
        }
        files += "</file>";
    }
    const QByteArray toc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xar><toc><checksum style=\"sha1\"><offset>0</offset>"
        "<size>20</size></checksum>" +
        files + "</toc></xar>";
    const QByteArray compressed = qCompress(toc).mid(4);  // a zlib stream without Qt's length prefix
    // The digest covers the compressed table, not its XML. It replaces exactly 20 bytes, so the
    // offsets already written into the table stay right.
    heap.replace(0, 20, QCryptographicHash::hash(compressed, QCryptographicHash::Sha1));
    QByteArray header("xar!");
    QDataStream out(&header, QIODevice::Append);
    // QDataStream writes big-endian by default, as the format demands. The first field is the
    // header's own size: 4 bytes of magic plus 2 + 2 + 8 + 8 + 4 make 28.
    out << quint16(28) << quint16(1) << quint64(compressed.size()) << quint64(toc.size()) << quint32(1);
    QFile file(path);
    // A fatal assertion leaves only this helper, not the test that called it, so callers have to
    // ask for HasFatalFailure themselves.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(header + compressed + heap);
}

// Writes the members as an archive of the given format, names as they stand.
void writeArchive(const QString& path, const Format& format, const QList<Member>& members) {
    if (!format.set) return writeXar(path, members);
    archive* a = archive_write_new();
    format.set(a);
    // Format and filter have to be chosen before the archive is opened, since opening starts the
    // output with them.
    if (format.filter) format.filter(a);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK)
        << archive_error_string(a);
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_copy_pathname(e, m.name.toUtf8().constData());
        // Files carry the set-user-id bit on purpose, so that the unpacking test can see it being
        // removed.
        archive_entry_set_perm(e, m.kind == Member::File ? 04755 : 0755);
        archive_entry_set_filetype(e, m.kind == Member::File     ? AE_IFREG
                                      : m.kind == Member::Folder ? AE_IFDIR
                                                                 : AE_IFLNK);
        if (m.kind == Member::Link) archive_entry_copy_symlink(e, m.content.constData());
        // The header is written ahead of the data, so the size must be known here; links and
        // folders carry no data and get 0.
        archive_entry_set_size(e, m.kind == Member::File ? m.content.size() : 0);
        // libarchive's codes fall with severity, so this lets warnings pass and reports anything
        // worse, without stopping the remaining members.
        EXPECT_GE(archive_write_header(a, e), ARCHIVE_WARN) << m.name.toStdString() << ": " << archive_error_string(a);
        if (m.kind == Member::File) archive_write_data(a, m.content.constData(), size_t(m.content.size()));
        archive_entry_free(e);
    }
    // Closing writes the end of the archive; the tests read the file as soon as this function
    // returns.
    archive_write_close(a);
    archive_write_free(a);
}

// Turns a result without an outcome into exit code -1 after reporting it. The tests compare with 0
// or 1, so they fail as well instead of dereferencing an empty result.
vb::task::Outcome run(const QStringList& argv) {
    const auto outcome = vb::task::run(argv);
    EXPECT_TRUE(outcome.ok());
    return outcome.ok() ? *outcome : vb::task::Outcome{-1, {}, {}};
}

// Lists direct children only. The System filter makes links with no target appear too. A folder
// that does not exist gives an empty list, so an "is empty" check also holds for an absent folder.
QStringList entriesBelow(const QString& folder) {
    QStringList out;
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        out << name;
    return out;
}

TEST(Unpacking, RefusesEntriesThatLeaveTheFolderAndKeepsLinksInside) {
    const Format formats[] = {
        {"zip", &archive_write_set_format_zip, nullptr},
        {"tar", &archive_write_set_format_pax_restricted, nullptr},
        {"tar.gz", &archive_write_set_format_pax_restricted, &archive_write_add_filter_gzip},
        {"tgz", &archive_write_set_format_ustar, &archive_write_add_filter_gzip},
        {"tbz", &archive_write_set_format_pax_restricted, &archive_write_add_filter_bzip2},
        {"xar", nullptr, nullptr},
    };
    // 4 << 20 is 4194304 zero bytes, which shrink to very little under compression but exceed the
    // 1048576 bytes allowed below once unpacked.
    const QByteArray bomb(4 << 20, '\0');
    struct Case {
        const char* what;
        QList<Member> members;
        bool accepted;
    };
    // Several refused cases begin with a harmless "ok" file, so a refusal must also leave nothing
    // of the members before the bad one. A file going through a link is refused even when the link
    // points inside the tree.
    const QList<Case> cases = {
        {"parent component", {{Member::File, "ok", "fine"}, {Member::File, "../x", "escaped"}}, false},
        {"absolute name", {{Member::File, "ok", "fine"}, {Member::File, "/abs", "escaped"}}, false},
        {"link out, then a file through it",
         {{Member::Link, "etc", "/etc"}, {Member::File, "etc/velbrin-through", "escaped"}},
         false},
        {"link climbing out", {{Member::Link, "up", "../../.."}}, false},
        {"link inside, then a file through it",
         {{Member::Folder, "sub", {}}, {Member::Link, "in", "sub"}, {Member::File, "in/f", "through"}},
         false},
        {"bomb", {{Member::File, "ok", "fine"}, {Member::File, "big", bomb}}, false},
        {"link inside the tree",
         {{Member::Folder, "sub", {}}, {Member::File, "sub/f", "data"}, {Member::Link, "in", "sub/f"}},
         true},
    };
    // The limits outlive this call, so the end of the test sets the defaults again. No case comes
    // near 100 entries; only the byte total is meant to be exceeded.
    vb::task::setExtractionLimits({.totalBytes = 1 << 20, .entries = 100});
    for (const Format& format : formats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format.suffix) + ": " + c.what);
            // Each pairing of format and case gets its own root, so nothing left by one run can
            // hide or cause a result in the next.
            vb::test::FixtureRoot root;
            const QString archive = root.host("/Downloads/a." + QString(format.suffix));
            QDir().mkpath(QFileInfo(archive).path());
            writeArchive(archive, format, c.members);
            // Passes on a fatal failure inside writeArchive, which by itself would end only that
            // helper and let the case run on a broken archive.
            if (::testing::Test::HasFatalFailure()) return;
            const bool zip = QString(format.suffix) == "zip";
            // bsdtar needs its destination to exist beforehand, while ditto makes the folder
            // itself. Zip cases therefore start without /dest.
            if (!zip) root.folder("/dest/inner");
            const auto out = zip ? run({"/usr/bin/ditto", "-x", "-k", "/Downloads/a.zip", "/dest/inner"})
                                 : run({"/usr/bin/bsdtar", "-x", "-z", "-f", "/Downloads/a." + QString(format.suffix),
                                        "-C", "/dest/inner"});
            // From /dest/inner, "../x" would land at /dest/x. The third check looks at the host's
            // real /etc, where the link out would lead.
            EXPECT_FALSE(QFileInfo::exists(root.host("/dest/x")));
            EXPECT_FALSE(QFileInfo::exists(root.host("/abs")));
            EXPECT_FALSE(QFileInfo::exists("/etc/velbrin-through"));
            // A refused zip must not even leave the destination that ditto would have made,
            // whereas the folder prepared for bsdtar stays and is checked for being empty.
            EXPECT_EQ(entriesBelow(root.host("/dest")), (zip && !c.accepted ? QStringList{} : QStringList{"inner"}));
            if (!c.accepted) {
                EXPECT_EQ(out.exitCode, 1);
                EXPECT_FALSE(out.errors.isEmpty());
                EXPECT_TRUE(entriesBelow(root.host("/dest/inner")).isEmpty());
                continue;
            }
            EXPECT_EQ(out.exitCode, 0) << out.errors.toStdString();
            const QFileInfo link(root.host("/dest/inner/in"));
            EXPECT_TRUE(link.isSymLink());
            // Qt returns the target as an absolute path, so the stored "sub/f" shows up resolved
            // against the link's own folder.
            EXPECT_EQ(QFile::symLinkTarget(link.filePath()), QFileInfo(root.host("/dest/inner/sub/f")).filePath());
            QFile file(root.host("/dest/inner/sub/f"));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), "data");
            // The set-id bit of the member is dropped.
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(file.fileName()).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0755u);
        }
    }
    vb::task::setExtractionLimits({});
}

TEST(Unpacking, DittoArchivesAFoldersContentsAndUnpacksThemAgain) {
    vb::test::FixtureRoot root;
    root.file("/Src/top.txt", QByteArray("top"));
    // 70000 bytes are more than one 64 KiB block, so the content has to survive being handled in
    // pieces.
    root.file("/Src/deep/er/leaf.bin", QByteArray(70000, 'z'));
    root.folder("/Src/empty");
    root.symlink("/Src/deep/link", "er/leaf.bin");
    // A name that is not valid UTF-8 comes back by its bytes.
    vb::test::ByteNamedFiles odd(vb::encodeHostName(root.host("/Src")));
    odd.write("caf\xe9", "bytes");
    vb::test::ByteNamedFiles unpacked(vb::encodeHostName(root.host("/Back")));
    // Nothing is written here: ditto makes this file later, and the helper is only told its path.
    unpacked.track(unpacked.path("caf\xe9"));
    const auto made = run({"/usr/bin/ditto", "-c", "-k", "-X", "--rsrc", "--noacl", "/Src", "/Out/a.zip"});
    EXPECT_EQ(made.exitCode, 1) << "the archive's folder is missing";
    // The same command failed just before; the archive's folder is the only thing that changes
    // between the two runs.
    root.folder("/Out");
    ASSERT_EQ(run({"/usr/bin/ditto", "-c", "-k", "-X", "--rsrc", "--noacl", "/Src", "/Out/a.zip"}).exitCode, 0);
    const auto back = run({"/usr/bin/ditto", "-x", "-k", "--rsrc", "/Out/a.zip", "/Back"});
    ASSERT_EQ(back.exitCode, 0) << back.errors.toStdString();
    // Asked with the raw bytes, because a lone \xe9 is not valid UTF-8 and would not survive an
    // ordinary conversion through QString.
    EXPECT_EQ(::access(unpacked.path("caf\xe9").constData(), F_OK), 0);
    EXPECT_TRUE(entriesBelow(root.host("/Back")).contains("top.txt"));
    EXPECT_TRUE(entriesBelow(root.host("/Back")).contains("empty"));
    QFile leaf(root.host("/Back/deep/er/leaf.bin"));
    ASSERT_TRUE(leaf.open(QIODevice::ReadOnly));
    EXPECT_EQ(leaf.readAll(), QByteArray(70000, 'z'));
    EXPECT_EQ(QFileInfo(root.host("/Back/deep/link")).symLinkTarget(), root.host("/Back/deep/er/leaf.bin"));

    // A damaged archive fails and leaves the destination as it was.
    root.file("/Out/bad.zip", QByteArray("PK\x03\x04 damaged"));
    EXPECT_EQ(run({"/usr/bin/ditto", "-x", "-k", "/Out/bad.zip", "/Bad"}).exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(root.host("/Bad")));
}

TEST(ToolStandIns, AcceptOnlyTheirArgumentForms) {
    vb::test::FixtureRoot root;
    root.folder("/Src");
    root.folder("/To");
    root.file("/Src/f", QByteArray("f"));
    ASSERT_EQ(run({"/usr/bin/ditto", "-c", "-k", "/Src", "/a.zip"}).exitCode, 0);
    // Order matters here: cp makes the /Copy that rm then removes. The repeated unpackings also
    // show that existing files in /To are no obstacle, and that -z is accepted for an archive that
    // is not gzip.
    const QList<QStringList> accepted = {
        {"/usr/bin/ditto", "-x", "-k", "--rsrc", "/a.zip", "/To"},
        {"/usr/bin/ditto", "-x", "-k", "/a.zip", "/To"},
        {"/usr/bin/ditto", "-c", "-k", "-X", "--rsrc", "--noacl", "/Src", "/b.zip"},
        {"/usr/bin/bsdtar", "-x", "-z", "-f", "/a.zip", "-C", "/To"},
        {"/usr/bin/bsdtar", "-x", "-f", "/a.zip", "-C", "/To"},
        {"/bin/cp", "-r", "-d", "-f", "/Src", "/Copy"},
        {"/bin/rm", "-r", "-d", "-f", "/Copy"},
    };
    for (const QStringList& argv : accepted) EXPECT_EQ(run(argv).exitCode, 0) << argv.join(' ').toStdString();
    // Beside wrong or missing options, these cover relative paths, a surplus path, flags joined as
    // -rf, a destination that does not exist, and killall given a signal or a path instead of a
    // plain name.
    const QList<QStringList> refused = {
        {"/usr/bin/ditto"},
        {"/usr/bin/ditto", "-x", "/a.zip", "/To"},
        {"/usr/bin/ditto", "-x", "-k", "-v", "/a.zip", "/To"},
        {"/usr/bin/ditto", "-x", "-k", "a.zip", "To"},
        {"/usr/bin/ditto", "-c", "-k", "--keepParent", "/Src", "/c.zip"},
        {"/usr/bin/ditto", "-x", "-k", "/a.zip", "/To", "/More"},
        {"/usr/bin/bsdtar", "-x", "-f", "/a.zip"},
        {"/usr/bin/bsdtar", "-x", "-f", "/a.zip", "-C", "/Missing"},
        {"/usr/bin/bsdtar", "-t", "-f", "/a.zip"},
        {"/bin/rm", "-rf", "/To"},
        {"/bin/rm", "-r", "-d", "-f", "/To", "/Src"},
        {"/bin/cp", "-R", "/Src", "/To2"},
        {"/usr/bin/killall", "-9", "Dock"},
        {"/usr/bin/killall", "/usr/bin/Dock"},
    };
    for (const QStringList& argv : refused) {
        const auto out = run(argv);
        EXPECT_EQ(out.exitCode, 1) << argv.join(' ').toStdString();
        // A refusal must also explain itself: the error text may not be empty and has to end its
        // line.
        EXPECT_TRUE(out.errors.endsWith('\n')) << argv.join(' ').toStdString();
    }
    // Two of the refused rm calls named /To, and the refused --keepParent call named /c.zip, so
    // these show that a refusal happens before any effect.
    EXPECT_TRUE(QFileInfo::exists(root.host("/To")));
    EXPECT_FALSE(QFileInfo::exists(root.host("/c.zip")));
}

TEST(ToolStandIns, RmAndCpStayInsideTheRoot) {
    QTemporaryDir outside;
    QFile::copy("/etc/hostname", outside.path() + "/keep");
    // Opening for append creates the file if the host has no /etc/hostname to copy, and leaves a
    // copied one unchanged. The temporary closes it at the end of the statement.
    QFile(outside.path() + "/keep").open(QIODevice::WriteOnly | QIODevice::Append);
    vb::test::FixtureRoot root;
    root.symlink("/Users/tester/out", outside.path());
    root.file("/Users/tester/in/f", QByteArray("in"));
    root.symlink("/Users/tester/in/l", "f");

    // The first two both name the root itself, since ".." cannot climb above it; the third reaches
    // a file outside through a link on its way.
    for (const QString& path : {QString("/"), QString("/.."), QString("/Users/tester/out/keep")}) {
        const auto out = run({"/bin/rm", "-r", "-d", "-f", path});
        EXPECT_EQ(out.exitCode, 1) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep"));
    EXPECT_TRUE(QFileInfo::exists(root.host("/Users/tester/in/f")));
    // The link out is removed as itself, never what it leads to.
    EXPECT_EQ(run({"/bin/rm", "-r", "-d", "-f", "/Users/tester/out"}).exitCode, 0);
    EXPECT_FALSE(QFileInfo(root.host("/Users/tester/out")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep"));
    // Removing something that does not exist counts as success, as with the real rm -f.
    EXPECT_EQ(run({"/bin/rm", "-r", "-d", "-f", "/Users/tester/gone"}).exitCode, 0);

    // The link was removed above and is needed again, this time as a folder on the way to a copy's
    // destination.
    root.symlink("/Users/tester/out", outside.path());
    EXPECT_EQ(run({"/bin/cp", "-r", "-d", "-f", "/Users/tester/in", "/Users/tester/out/copy"}).exitCode, 1);
    // A name that is not valid UTF-8 is copied by its bytes.
    vb::test::ByteNamedFiles odd(vb::encodeHostName(root.host("/Users/tester/in")));
    odd.write("caf\xe9", "bytes");
    vb::test::ByteNamedFiles copied(vb::encodeHostName(root.host("/in")));
    copied.track(copied.path("caf\xe9"));
    EXPECT_EQ(run({"/bin/cp", "-r", "-d", "-f", "/Users/tester/in", "/"}).exitCode, 0);  // into the root folder
    EXPECT_EQ(entriesBelow(outside.path()), QStringList{"keep"});
    // The link inside the tree is copied as a link, not as the file it leads to.
    EXPECT_TRUE(QFileInfo(root.host("/in/l")).isSymLink());
    EXPECT_EQ(::access(copied.path("caf\xe9").constData(), F_OK), 0);
    // Copied over a link that leads out: the link is replaced, nothing is written through it.
    EXPECT_EQ(run({"/bin/cp", "-r", "-d", "-f", "/Users/tester/in/f", "/Users/tester/out"}).exitCode, 0);
    EXPECT_EQ(entriesBelow(outside.path()), QStringList{"keep"});
    // Copying a folder into itself is refused; the tree would otherwise grow while it is being
    // read.
    EXPECT_EQ(run({"/bin/cp", "-r", "-d", "-f", "/Users/tester/in", "/Users/tester/in/deeper"}).exitCode, 1);
}

// Every file below `folder` (links as their targets, never followed) with its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    // Keys are paths relative to the folder with a leading slash, so the outside folder of
    // SwapFixture gives "/keep" with the value "outside". Comparing two snapshots finds added,
    // removed and changed entries alike.
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QByteArray what = "folder";
        // The link test has to come first, because isDir follows links and would record a link to
        // a folder as a plain folder.
        if (info.isSymLink()) {
            what = "-> " + QFile::encodeName(info.symLinkTarget());
        } else if (!info.isDir()) {
            QFile file(path);
            what = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        }
        out.insert(path.mid(folder.size()), what);
    }
    return out;
}

// A root with a source tree, an archive of a like tree and a folder
// outside the root holding a file; a link to that folder in place of a folder
// on the way would make the copies land outside.
struct SwapFixture {
    QTemporaryDir outside;
    vb::test::FixtureRoot root;
    QMap<QString, QByteArray> outsideBefore;

    // Prepares everything a run needs before any link is planted, and records the outside folder
    // last, as the state that each test expects to find again.
    SwapFixture() {
        QFile keep(outside.path() + "/keep");
        keep.open(QIODevice::WriteOnly);
        keep.write("outside");
        keep.close();
        root.file("/Users/tester/src/app/sub/f", QByteArray("copied"));
        root.folder("/Users/tester/dest/app/sub");
        root.folder("/Users/tester/Downloads");
        // Forty files, f0 to f39, give an unpacking many steps during which a folder can change.
        // Each has the same parent, the folder the tests exchange.
        QList<Member> members = {{Member::Folder, "app/sub", {}}};
        for (int i = 0; i < 40; ++i) members.append({Member::File, QString("app/sub/f%1").arg(i), "unpacked"});
        writeArchive(root.host("/Users/tester/Downloads/a.tar"),
                     {"tar", &archive_write_set_format_pax_restricted, nullptr}, members);
        outsideBefore = snapshot(outside.path());
    }
    QByteArray host(const QString& mac) const { return QFile::encodeName(root.host(mac)); }
    // Exchanges the folder at `mac` with a link to the outside folder (and back).
    bool plantLink(const QString& mac) const {
        return ::symlink(QFile::encodeName(outside.path()).constData(), (host(mac) + ".link").constData()) == 0;
    }
    // RENAME_EXCHANGE swaps both names in one step, so neither is ever absent in between. It fails
    // if either does not exist, and a second call undoes the first.
    bool exchange(const QString& mac) const {
        return ::renameat2(AT_FDCWD, host(mac).constData(), AT_FDCWD, (host(mac) + ".link").constData(),
                           RENAME_EXCHANGE) == 0;
    }
};

// /Users/tester/dest already exists, so the tree arrives as dest/app and merges with the app/sub
// folder that the fixture made there.
const QStringList kCopy = {"/bin/cp", "-r", "-d", "-f", "/Users/tester/src/app", "/Users/tester/dest"};
const QStringList kUnpack = {"/usr/bin/bsdtar",   "-x", "-f", "/Users/tester/Downloads/a.tar", "-C",
                             "/Users/tester/dest"};

// A folder on the way swapped for a link out of the root before each step of
// the copy (each folder of its paths, its final check, each entry it makes):
// nothing lands outside; a copy stopped says so, one that went on wrote into
// the folder it had opened.
TEST(ToolStandIns, CopyWithAFolderSwappedForALinkAtAnyStepWritesNothingOutside) {
    // Clears the hook even when an assertion leaves the test early; the hook refers to locals that
    // would be gone by then.
    struct HookReset {
        ~HookReset() { vb::removal::setStepHookForTests({}); }
    } reset;
    for (const QString& swapped :
         {QString("/Users/tester/dest"), QString("/Users/tester/src"), QString("/Users/tester/dest/app/sub")}) {
        bool reached = true;
        int step = 0;
        // Each round repeats the copy with a fresh fixture and swaps one step later. If a copy
        // makes 5 hook calls, rounds 0 to 4 swap, round 5 is never reached and ends the loop with
        // step at 5.
        for (; reached; ++step) {
            SCOPED_TRACE(testing::Message() << swapped.toStdString() << " swapped before step " << step);
            SwapFixture t;
            ASSERT_TRUE(t.plantLink(swapped));
            reached = false;
            bool exchanged = false;
            int calls = 0;
            vb::removal::setStepHookForTests([&](int) {
                // The counter goes up at every call but matches once, so the folder is exchanged a
                // single time and stays exchanged for the rest of the copy.
                if (calls++ != step) return;
                reached = true;
                exchanged = t.exchange(swapped);
            });
            const auto out = run(kCopy);
            // Removed before the checks, since the function refers to variables of this round.
            vb::removal::setStepHookForTests({});
            EXPECT_EQ(snapshot(t.outside.path()), t.outsideBefore);
            // The copy finished before this step came up, so nothing was swapped and it must
            // simply succeed.
            if (!reached) {
                EXPECT_EQ(out.exitCode, 0) << out.errors.toStdString();
                break;
            }
            ASSERT_TRUE(exchanged);
            if (out.exitCode != 0) {
                EXPECT_TRUE(out.errors.contains("could not be copied")) << out.errors.toStdString();
            }
            // Swapped back so that the path below leads into the root again. If the copy had put a
            // folder in place of the link, that folder now carries the ".link" name, hence the
            // second place to look.
            ASSERT_TRUE(t.exchange(swapped));
            // A copy that went on made its entry in a folder of the root: the
            // one it opened, or the one put in place of the link it replaced.
            const QString made = t.root.host("/Users/tester/dest/app/sub");
            // The equality works both ways: success requires the file to be there, and a copy that
            // reported failure must not have left it.
            EXPECT_EQ(out.exitCode == 0, QFileInfo::exists(made + "/f") || QFileInfo::exists(made + ".link/f"));
        }
        // The loop stops with step equal to the number of hook calls, so more than 1 means that at
        // least two steps were really tested.
        EXPECT_GT(step, 1) << "the copy went through no pinned step";
    }
}

// Links planted in the destination, and another program exchanging a folder
// on the way with a link out without pause during copies and unpackings:
// nothing outside the root is ever written, and every failure is reported with
// the entry it kept.
TEST(ToolStandIns, CopiesAndUnpackingNeverWriteThroughALinkOnTheirWay) {
    struct Case {
        const char* what;
        QStringList argv;
        QString checked;  // an entry a successful run makes
    };
    // The file f39 is the last member of the archive, so finding it shows that the unpacking went
    // through to the end.
    const Case cases[] = {
        {"cp", kCopy, "/Users/tester/dest/app/sub/f"},
        {"bsdtar", kUnpack, "/Users/tester/dest/app/sub/f39"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // A link planted where a folder of the tree goes is replaced, never entered.
            SwapFixture t;
            // The fixture's real folder has to go first, as the link takes its name.
            ASSERT_TRUE(QDir(t.root.host("/Users/tester/dest/app/sub")).removeRecursively());
            ASSERT_TRUE(QFile::link(t.outside.path(), t.root.host("/Users/tester/dest/app/sub")));
            const auto out = run(c.argv);
            EXPECT_EQ(out.exitCode, 0) << out.errors.toStdString();
            EXPECT_EQ(snapshot(t.outside.path()), t.outsideBefore);
            EXPECT_FALSE(QFileInfo(t.root.host("/Users/tester/dest/app/sub")).isSymLink());
            EXPECT_TRUE(QFileInfo(t.root.host(c.checked)).isFile());
        }
        SwapFixture t;
        const QString swapped = "/Users/tester/dest/app/sub";
        ASSERT_TRUE(t.plantLink(swapped));
        std::atomic<bool> stop{false};
        std::atomic<int> exchanges{0};
        // A run that replaced the link leaves two folders: the link is planted again.
        std::thread swapper([&] {
            const QString aside = t.root.host(swapped) + ".link";
            while (!stop) {
                if (t.exchange(swapped)) ++exchanges;
                // When both names are real folders, exchanging them no longer tests anything, so
                // the one aside is deleted and a link put there. isDir follows links; without the
                // isSymLink test the deletion could empty the outside folder.
                if (QFileInfo(aside).isDir() && !QFileInfo(aside).isSymLink() &&
                    !QFileInfo(t.root.host(swapped)).isSymLink() && QDir(aside).removeRecursively())
                    t.plantLink(swapped);
            }
        });
        int failures = 0;
        // Only EXPECT checks may stand between starting and joining the thread: an early return
        // would destroy a joinable std::thread, which ends the whole program.
        for (int round = 0; round < 150; ++round) {
            const auto out = run(c.argv);
            if (out.exitCode != 0) {
                ++failures;
                // Whether a run fails depends on timing and is no error here, but a failure has to
                // name an entry below app/sub or say that something changed.
                EXPECT_TRUE(out.errors.contains("app/sub") || out.errors.contains("changed"))
                    << out.errors.toStdString();
            }
        }
        // The thread uses the fixture by reference, so it is stopped and joined before the outside
        // folder is compared and the fixture goes away.
        stop = true;
        swapper.join();
        // Without a single successful exchange the 150 runs would have met no moving link and
        // proved nothing.
        EXPECT_GT(exchanges.load(), 0);
        EXPECT_EQ(snapshot(t.outside.path()), t.outsideBefore);
        // The counts differ from run to run, so they are printed for the reader and not checked.
        std::printf("[          ] %s: %d of 150 runs refused during %d exchanges\n", c.what, failures,
                    exchanges.load());
    }
}

TEST(ToolStandIns, KillallEndsOnlyProgramsOfThatName) {
    QTemporaryDir dir;
    // The process id in the name keeps other programs, including a second run of this suite at the
    // same time, from matching.
    const QString name = QString("vbsleep%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(QFile::copy("/bin/sleep", dir.path() + "/" + name));
    QFile(dir.path() + "/" + name).setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    QProcess sleeper;
    sleeper.start(dir.path() + "/" + name, {"30"});
    ASSERT_TRUE(sleeper.waitForStarted(5000));
    // The running program's name is only the beginning of the one asked for, so this must find
    // nothing. The next call succeeding shows that the sleeper was still there.
    EXPECT_EQ(run({"/usr/bin/killall", name + "x"}).exitCode, 1);
    EXPECT_EQ(run({"/usr/bin/killall", name}).exitCode, 0);
    // Waiting also collects the ended child, which could otherwise linger in the process table
    // under its name and disturb the last check. The 10 s limit is well below the 30 s after which
    // sleep would end by itself.
    const bool ended = sleeper.waitForFinished(10000);
    if (!ended) sleeper.kill();
    EXPECT_TRUE(ended) << "the process did not end within 10 s";
    EXPECT_EQ(run({"/usr/bin/killall", name}).exitCode, 1);

    // The suite's own programs are spared, whatever the name asked for.
    const QString own = QString("VelbrinSleeper%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(QFile::copy("/bin/sleep", dir.path() + "/" + own));
    QFile(dir.path() + "/" + own).setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    QProcess suite;
    suite.start(dir.path() + "/" + own, {"30"});
    ASSERT_TRUE(suite.waitForStarted(5000));
    // A running program of exactly this name exists, yet the call reports failure, just as if none
    // had been found.
    EXPECT_EQ(run({"/usr/bin/killall", own}).exitCode, 1);
    // The wait is expected to time out: after 300 ms the process must still be running. The test
    // then ends it itself.
    EXPECT_FALSE(suite.waitForFinished(300));
    suite.kill();
    suite.waitForFinished(5000);
}

}  // namespace
