/*
 * Writes a made-up Mac system under a chosen root: applications, preferences, caches, logs,
 * documents, startup items and software, plus leftovers and a profiler report when asked for.
 * generate() checks the options, switches the process to that root and runs the write functions in
 * a fixed order over one Writer and one Context. They share a single seeded random sequence, so a
 * draw added, removed or moved changes the names, sizes and dates of what follows. Later steps
 * also read the applications and makers that writeApplications() put in the Context. The Summary
 * gathers counts, the first write failure and lists of what a scan of the tree should find.
 */
#include "tools/samplemac/samplemac.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/macho.h"
#include "platform/files/rootpath.h"
#include "platform/task/system_profiler.h"
#include "platform/values/plist.h"
#include "tools/samplemac/artwork.h"

#include <sqlite3.h>

namespace vb::samplemac {

// The main program looks for a file of this name before --replace removes a tree, so with another
// name here it would refuse to remove the trees written earlier.
QString markerName() { return QStringLiteral(".velbrin-samplemac"); }

namespace {

// --- deterministic randomness ----------------------------------------------------

// xoshiro256** seeded through splitmix64: the same sequence on every machine.
class Random {
public:
    explicit Random(std::uint64_t seed) {
        for (auto& s : state_) {
            // The four state words come from splitmix64 and not straight from the seed, since
            // xoshiro would give nothing but zeros from a state of zeros. This way a seed of 0
            // works as well as any other.
            seed += 0x9e3779b97f4a7c15ULL;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            s = z ^ (z >> 31);
        }
    }
    std::uint64_t next() {
        // The result is taken from state_[1] before the state moves on. The order of the
        // exclusive-ors below is part of the algorithm; changing it gives another sequence, and
        // with it another tree for every seed.
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }
    // 0 <= n < bound (bound > 0).
    std::int64_t below(std::int64_t bound) { return bound <= 1 ? 0 : std::int64_t(next() % std::uint64_t(bound)); }
    // Both ends can come up. Where they are equal, below() gets a bound of 1 and returns 0 without
    // drawing, so between(2, 2) gives 2 and leaves the sequence where it was.
    std::int64_t between(std::int64_t low, std::int64_t high) { return low + below(high - low + 1); }
    // below(100) gives 0 to 99, so chance(30) holds for the thirty values 0 to 29. One number is
    // drawn whatever the outcome.
    bool chance(int percent) { return below(100) < percent; }
    // The list must not be empty: below(0) gives 0, and at(0) would then be out of range. The
    // reference points into the list and lives as long as that does.
    template <typename T>
    const T& pick(const QList<T>& list) {
        return list.at(below(list.size()));
    }
    QString hex(int digits) {
        static const char* kDigits = "0123456789ABCDEF";
        QString s;
        for (int i = 0; i < digits; ++i) s += QLatin1Char(kDigits[below(16)]);
        return s;
    }
    QString alnum(int length) {
        static const char* kChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        QString s;
        for (int i = 0; i < length; ++i) s += QLatin1Char(kChars[below(62)]);
        return s;
    }
    // Has the 8-4-4-4-12 shape in capitals, but all 32 digits are random; no version or variant
    // digit is set.
    QString uuid() { return hex(8) + u'-' + hex(4) + u'-' + hex(4) + u'-' + hex(4) + u'-' + hex(12); }
    // Takes one number for every 8 bytes and one more for a remainder, so 20 bytes cost three
    // draws. The count depends on the length alone, which keeps a compact tree in step with the
    // full one.
    void fill(char* data, std::size_t n) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const std::uint64_t v = next();
            std::memcpy(data + i, &v, 8);
        }
        if (i < n) {
            const std::uint64_t v = next();
            std::memcpy(data + i, &v, n - i);
        }
        // The sequence moves on as far either way, so that the names and
        // sizes that follow stay those of the full tree.
        if (n > kCompactHead && compact_) std::memset(data + kCompactHead, 0, n - kCompactHead);
    }
    // Options::compact: what fill() gives past its first bytes are zeros.
    void setCompact(bool compact) { compact_ = compact; }

private:
    // Bytes that stay random in a compact tree. They keep files of equal size from having equal
    // contents, which matters wherever copies are told from mere neighbours.
    static constexpr std::size_t kCompactHead = 64;
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::array<std::uint64_t, 4> state_{};
    bool compact_ = false;
};

// Invented words for makers, applications and documents.
const QStringList kSyllables = {"ka",  "lo",  "mi",  "ra",  "ven", "tor", "sil", "qua", "dex", "no",
                                "bri", "zu",  "fel", "mar", "pin", "gor", "tha", "lix", "mo",  "ser",
                                "val", "cor", "den", "ris", "oph", "nel", "tam", "vu",  "sar", "kel",
                                "bo",  "tri", "lum", "pax", "dri", "ent", "ora", "vin", "sto", "ly"};

// --- the writer --------------------------------------------------------------------

struct Scale {
    // kSmall and kLarge fill these fields by position, so a field added, removed or moved here
    // needs the same change in both lists. Otherwise the values after it land in the wrong fields
    // without any message.
    int apps;             // third-party applications in /Applications
    int resourcesPerApp;  // plain resources besides the language folders
    int maxLanguages;     // language folders of an application
    // Counts InfoPlist.strings as the first file, so the small system's 2 means that one and one
    // more.
    int filesPerLanguage;
    int cacheFiles;  // files in each application's user cache folder
    int chromeCache, firefoxCache, operaCache, safariCache, safariPreviews, safariHistory;
    int flashSites;
    int containerCacheFiles;
    int iPodCache;
    int userLogs, diagnosticReports, aslFiles;
    int documents, duplicateGroups, bigFiles;
    int absentApps, brokenPreferences;
    int supportFilesPerApp;
    int sliceKb;    // typical size of one executable slice
    // The lower end is an eighth of this plus one: 40 gives files of 6 to 40 MB, and 900 gives 113
    // to 900 MB.
    int bigFileMb;  // largest of the large, old files
};

// The small system's large files (sparse) reach past the big-file finder's
// default of 10 MB.
constexpr Scale kSmall{14, 6, 4, 2, 5, 20, 15, 10, 8, 5, 6, 4, 3, 10, 6, 4, 4, 30, 5, 3, 6, 3, 3, 8, 40};
// The file counts here are per application or per folder in several fields: 330 applications, of
// which about half get a cache of 450 files, already make some 74,000 files.
constexpr Scale kLarge{330,  70, 12,  8,   450,   12000, 10000, 4000, 3000, 1500, 2000, 300, 200,
                       4000, 60, 400, 300, 45000, 2500,  12,    120,  40,   40,   48,   900};

// Puts folders, files and links on disk under the current root, turning Mac paths into host paths
// with vb::root::hostPath(). It owns the random sequence the write functions draw from and counts
// what it makes in the Summary. That Summary is held by reference and has to outlive the writer.
// After the first error writeFile() does nothing more, so callers can go on without checking each
// result.
class Writer {
public:
    Writer(const Options& options, Summary& summary)
        : random_(options.seed),
          summary_(summary),
          scale_(options.size == Size::Large ? kLarge : kSmall),
          date_(options.date.toSecsSinceEpoch()) {
        // A negative number leaves the count of the chosen size. Zero is a real request and gives
        // a tree without generated applications, which is why later code checks for an empty list.
        // scale_ is a copy, so the constants stay as they are.
        if (options.applications >= 0) scale_.apps = options.applications;
        random_.setCompact(options.compact);
        compact_ = options.compact;
    }

    // Options::compact: the files and links asked for while on are not
    // written (their names and contents are still drawn, so that what
    // follows stays that of the full tree).
    void setSkipping(bool on) { skipping_ = on && compact_; }

    // Handed out by reference: a copy would repeat the same numbers and leave the writer's
    // sequence behind.
    Random& random() { return random_; }
    const Scale& scale() const { return scale_; }

    // A capitalised name of a few syllables.
    QString word(int minSyllables = 2, int maxSyllables = 3) {
        // At least one syllable is needed, as the first letter is changed without a check for an
        // empty word. With "ka" and "lo" drawn the result is "Kalo". The same word can come up
        // again; uniqueWord() is for names that must differ.
        QString w;
        const int n = int(random_.between(minSyllables, maxSyllables));
        for (int i = 0; i < n; ++i) w += random_.pick(kSyllables);
        w[0] = w[0].toUpper();
        return w;
    }
    // The same, never given twice in this tree (makers, applications).
    QString uniqueWord() {
        // After 20 attempts that gave known words the upper limit grows by one syllable, so the
        // search goes on in a larger set instead of circling in a used-up one. It begins with two
        // or three syllables, where 40 syllables give 1,600 and 64,000 combinations. The
        // comparison covers words given by this method and not those from word().
        for (int syllables = 3;; ++syllables) {
            for (int attempt = 0; attempt < 20; ++attempt) {
                const QString w = word(2, syllables);
                if (!words_.contains(w)) {
                    words_.insert(w);
                    return w;
                }
            }
        }
    }

    // A date `maxDays` or fewer days before the generation date (seconds).
    std::int64_t recent(int maxDays) { return date_ - random_.below(std::int64_t(maxDays) * 86400); }
    // Whole days between the two limits, then up to one more day less a second. So old(1, 2) lies
    // from one to just under three days back. The day count is 64 bits wide, so the product with
    // 86400 cannot overflow.
    std::int64_t old(int minDays, int maxDays) {
        return date_ - random_.between(minDays, maxDays) * 86400 - random_.below(86400);
    }
    // The same drawn from another sequence (the writer's own stays untouched).
    std::int64_t old(Random& from, int minDays, int maxDays) {
        return date_ - from.between(minDays, maxDays) * 86400 - from.below(86400);
    }

    // Makes a folder and the parents it lacks. Folders that exist already count as success but are
    // not added to the total, so the summary tells what this run made.
    bool folder(const QString& macPath) {
        if (macPath.isEmpty() || macPath == QLatin1String("/")) return true;
        const QString host = vb::root::hostPath(macPath);
        // Nearly every file asks for its folder, so the known ones are answered from made_ without
        // touching the disk. This holds as long as nothing removes folders during the run.
        if (made_.contains(host)) return true;
        if (QFileInfo(host).isDir()) {
            made_.insert(host);
            return true;
        }
        const int slash = int(macPath.lastIndexOf(u'/'));
        // Parents come first, since mkdir() makes one level at a time. For "/Users/demo/Library"
        // the calls go down to "/Users", whose slash is at 0, and there they stop: the root itself
        // has to exist beforehand.
        if (slash > 0 && !folder(macPath.left(slash))) return false;
        if (::mkdir(QFile::encodeName(host).constData(), 0755) != 0 && errno != EEXIST) return fail(host);
        made_.insert(host);
        ++summary_.folders;
        return true;
    }

    // A file with the given bytes; `when` = 0 takes a recent date.
    bool file(const QString& macPath, const QByteArray& content, std::int64_t when = 0, mode_t mode = 0644) {
        return writeFile(macPath, content.constData(), std::size_t(content.size()), std::size_t(content.size()), when,
                         mode);
    }
    // `size` bytes of random content.
    bool randomFile(const QString& macPath, std::size_t size, std::int64_t when = 0) {
        // The bytes are drawn before writeFile() is reached, so they are used up even when the
        // file is skipped or an earlier error stops the writing. The buffer is kept between calls
        // to spare an allocation per file.
        buffer_.resize(size);
        random_.fill(buffer_.data(), size);
        return writeFile(macPath, buffer_.constData(), size, size, when, 0644);
    }
    // A large file: one random block, the rest left as a hole (no disk space).
    bool sparseFile(const QString& macPath, std::size_t size, std::int64_t when) {
        // Only the first 4096 bytes are drawn and written; writeFile() then stretches the file to
        // its full size. The summary counts the full size, so its byte total is larger than the
        // disk space used.
        buffer_.resize(4096);
        random_.fill(buffer_.data(), 4096);
        return writeFile(macPath, buffer_.constData(), 4096, size, when, 0644);
    }
    // Text of `lines` lines made by `line`.
    bool textFile(const QString& macPath, int lines, const std::function<QString(int)>& line, std::int64_t when = 0) {
        // The lines are made in order from 0 and before any check for skipping or errors, because
        // line() often draws random numbers that have to be used up either way.
        QString text;
        for (int i = 0; i < lines; ++i) text += line(i) + u'\n';
        return file(macPath, text.toUtf8(), when);
    }
    // The bytes are made before a file is opened, so a value that cannot be written leaves no half
    // file behind. The error names the Mac path here, whereas fail() names the path on the host.
    bool plist(const QString& macPath, const QVariant& value, PlistFormat format, std::int64_t when = 0) {
        QString error;
        const QByteArray bytes = vb::writePlist(value, format, vb::kOwnPlistBound, &error);
        if (!error.isEmpty()) {
            summary_.error = macPath + QStringLiteral(": ") + error;
            return false;
        }
        return file(macPath, bytes, when);
    }
    // The target is stored as given and not turned into a host path. A relative target therefore
    // stays inside the sample tree, while an absolute one would point into the real system of the
    // machine.
    bool link(const QString& macPath, const QString& target) {
        // Comes before folder(), so a skipped link leaves no empty folders behind either. The
        // result still tells whether the run is free of errors.
        if (skipping_) return summary_.ok();
        const int slash = int(macPath.lastIndexOf(u'/'));
        if (!folder(macPath.left(slash))) return false;
        const QString host = vb::root::hostPath(macPath);
        if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(host).constData()) != 0)
            return fail(host);
        ++summary_.links;
        return true;
    }

    std::int64_t date() const { return date_; }

private:
    // The one place where files are made. `n` bytes come from `data`, and `size` is the length the
    // file ends up with, which may be larger. The mode is given to open(), so the process's umask
    // still applies to it.
    bool writeFile(const QString& macPath, const char* data, std::size_t n, std::size_t size, std::int64_t when,
                   mode_t mode) {
        // Keeps the first error as the reported one and spares pointless work after it, for
        // instance thousands of attempts on a full disk.
        if (!summary_.ok()) return false;
        if (skipping_) {
            if (!when) recent(60);  // drawn as a written file's date is
            return true;
        }
        const int slash = int(macPath.lastIndexOf(u'/'));
        if (!folder(macPath.left(slash))) return false;
        const QString host = vb::root::hostPath(macPath);
        const int fd = ::open(QFile::encodeName(host).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        if (fd < 0) return fail(host);
        // Whole blocks of zeros are left as holes: they read the same and
        // take no disk space.
        bool ok = true;
        // `done` is also the offset for pwrite(), so a skipped block just moves it on and leaves a
        // hole. A write that took fewer bytes than asked moves it by that many, and the next turn
        // goes on from there. A last piece shorter than a block is written even if it is all
        // zeros.
        std::size_t done = 0;
        while (ok && done < n) {
            const std::size_t block = std::min<std::size_t>(kBlock, n - done);
            if (block == kBlock && isZero(data + done, block)) {
                done += block;
                continue;
            }
            const ssize_t w = ::pwrite(fd, data + done, block, off_t(done));
            ok = w > 0;
            if (ok) done += std::size_t(w);
        }
        // Needed for holes at the end as well as for sparse files. Of 8192 compact bytes the first
        // block is written and the second, all zeros, is skipped; without this call the file would
        // end at 4096. With size 0 the file is already empty from O_TRUNC.
        if (ok && size > 0) ok = ::ftruncate(fd, off_t(std::max(size, n))) == 0;
        // The date is set after the contents, as each write would set the modification time to the
        // present. Where no date was given, one number is drawn for it, and the skipping branch
        // above draws the same one.
        const std::int64_t t = when ? when : recent(60);
        const timespec times[2] = {{time_t(t), 0}, {time_t(t), 0}};
        ok = ok && ::futimens(fd, times) == 0;
        // The close comes first in the expression so that it runs after a failure too; the other
        // way round the descriptor would stay open. Its own result counts as well, since a write
        // error may show up only here.
        ok = (::close(fd) == 0) && ok;
        if (!ok) return fail(host);
        ++summary_.files;
        summary_.bytes += std::int64_t(size);
        return true;
    }
    static constexpr std::size_t kBlock = 4096;
    static bool isZero(const char* data, std::size_t n) {
        // Compares the block with itself shifted by one byte: if the first byte is 0 and each byte
        // equals the next, all are 0. `n` must be at least 1, and callers pass whole blocks.
        return data[0] == 0 && std::memcmp(data, data + 1, n - 1) == 0;
    }
    // Reads errno, so it has to be called before anything else can change that. It returns false
    // in order that callers can end with `return fail(host)`, and it leaves an earlier error in
    // place.
    bool fail(const QString& host) {
        if (summary_.ok()) summary_.error = host + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

    Random random_;
    Summary& summary_;
    Scale scale_;
    std::int64_t date_;
    QSet<QString> words_;
    // Host paths of folders known to exist, whether made by this run or found there.
    QSet<QString> made_;
    // Working space of randomFile() and sparseFile(); its contents are valid only until the next
    // call of either.
    QByteArray buffer_;
    bool compact_ = false, skipping_ = false;
};

// --- Mach-O images ---------------------------------------------------------------

using Cpu = std::int32_t;
constexpr Cpu kX86 = vb::macho::kCpuTypeX86, kX86_64 = vb::macho::kCpuTypeX86_64, kPpc = vb::macho::kCpuTypePowerPC;
using FileType = std::uint32_t;
constexpr FileType kExecute = vb::macho::kFileExecute, kDylib = vb::macho::kFileDylib, kBundle = vb::macho::kFileBundle;

// One thin image: header, a UUID command, a code-signature command when signed,
// filler code, and the signature blob at the end.
QByteArray thinImage(Random& random, Cpu cpu, FileType type, std::size_t size, bool signedImage) {
    vb::macho::ImageOptions image;
    image.cpuType = cpu;
    image.codeSignature = signedImage;
    image.size = size;
    image.fileType = type;
    image.signatureSize = 512;
    // The filler comes from the caller's sequence by reference, so the image costs draws that
    // depend on its size. Another slice size thus also changes the names that come after it in the
    // tree.
    image.noise = [&random](char* into, std::size_t length) { random.fill(into, length); };
    return vb::macho::imageBytes(image);
}

// A universal file of the images (slices aligned to 4096 bytes), or the one
// image itself.
QByteArray machO(Random& random, const QList<Cpu>& cpus, FileType type, std::size_t sliceSize, bool signedImage) {
    // A single image gets exactly the size asked for and draws no number for it, while each slice
    // of a universal file draws one.
    if (cpus.size() == 1) return thinImage(random, cpus.first(), type, sliceSize, signedImage);
    QList<vb::macho::SliceBytes> slices;
    for (Cpu cpu : cpus) {
        // Slices differ in size by up to 7 KB: with 8192 asked for they lie between 8192 and 15360
        // bytes, in steps of 1024. A tool that removes one architecture therefore saves a
        // different amount for each.
        const std::size_t size = sliceSize + std::size_t(random.below(8)) * 1024;
        slices.append({cpu, thinImage(random, cpu, type, size, signedImage)});
    }
    return vb::macho::universalBytes(slices);
}

QList<Cpu> randomArchitectures(Random& random) {
    // One draw decides: 0 to 54 gives both Intel kinds, 55 to 69 adds PowerPC, 70 to 79 is PowerPC
    // with 32-bit Intel, and the remaining 20 in 100 have 64-bit Intel alone, with nothing to thin
    // out.
    const int r = int(random.below(100));
    if (r < 55) return {kX86_64, kX86};
    if (r < 70) return {kX86_64, kX86, kPpc};
    if (r < 80) return {kPpc, kX86};
    return {kX86_64};
}

// --- the parts of the tree --------------------------------------------------------

struct App {
    QString name;        // shown name
    QString identifier;  // bundle identifier
    QString path;        // Mac path of the bundle
    QString maker;       // "com.<maker>"
};

struct Context {
    Writer& w;
    QString home;                // "/Users/<login>"
    bool documentTypes = false;  // Options::documentTypes
    // The generated applications, including the one that lies four folders deep. The vendor
    // applications and the one a folder deeper are not in it. Preferences, logs, caches and
    // containers are made for its members.
    QList<App> apps;
    QStringList makers;  // makers with installed applications
    // Not the same as `apps`: it also has the office application, and it lacks the one four
    // folders deep.
    QList<App> listed;   // the applications the software centre lists
};

// Language folders as applications name them (old English names and codes).
const QStringList kLproj = {"English", "en", "French", "fr",    "German", "de",    "Japanese", "ja",  "Spanish", "es",
                            "Italian", "it", "Dutch",  "nl",    "pt",     "pt_BR", "sv",       "da",  "fi",      "nb",
                            "pl",      "ru", "ko",     "zh_CN", "zh_TW",  "tr",    "cs",       "Base"};

// The keys every sample bundle shares. Each call draws numbers for the region, the version, the
// build and the minimum system, so a call more or less shifts the rest of the tree. The executable
// is passed apart from the name because a name with a blank has an executable without one.
QVariantMap infoPlist(const QString& name, const QString& identifier, const QString& executable, const QString& type,
                      Random& random) {
    QVariantMap info;
    info["CFBundleName"] = name;
    info["CFBundleIdentifier"] = identifier;
    info["CFBundleExecutable"] = executable;
    info["CFBundlePackageType"] = type;
    info["CFBundleSignature"] = QStringLiteral("????");
    info["CFBundleDevelopmentRegion"] = random.chance(50) ? QStringLiteral("English") : QStringLiteral("en");
    info["CFBundleShortVersionString"] =
        QStringLiteral("%1.%2.%3").arg(random.between(1, 9)).arg(random.below(10)).arg(random.below(10));
    info["CFBundleVersion"] = QString::number(random.between(100, 9999));
    info["CFBundleInfoDictionaryVersion"] = QStringLiteral("6.0");
    info["LSMinimumSystemVersion"] = random.chance(50) ? QStringLiteral("10.6") : QStringLiteral("10.7");
    info["CFBundleIconFile"] = name;
    return info;
}

// Foo.framework with its Versions/A folder and the usual links.
void writeFramework(Context& c, const QString& folder, const QString& name, bool signedImage) {
    // The real files lie in Versions/A, and the links lead there in steps: Foo goes to
    // Versions/Current/Foo, and Current goes to A. All three targets are relative, so they hold
    // under any root. The binary is based on half the slice size of an application, 4096 bytes in
    // the small system.
    Writer& w = c.w;
    const QString fw = folder + u'/' + name + QStringLiteral(".framework");
    const QString version = fw + QStringLiteral("/Versions/A");
    const QString identifier = QStringLiteral("com.") + w.word(2, 2).toLower() + u'.' + name;
    w.file(
        version + u'/' + name,
        machO(w.random(), randomArchitectures(w.random()), kDylib, std::size_t(w.scale().sliceKb) * 512, signedImage),
        0, 0755);
    w.plist(version + QStringLiteral("/Resources/Info.plist"),
            infoPlist(name, identifier, name, QStringLiteral("FMWK"), w.random()), PlistFormat::Xml);
    w.randomFile(version + QStringLiteral("/Resources/English.lproj/InfoPlist.strings"), 92);
    // Links are written after the files. In a compact tree the writer skips them all while the
    // names and contents are still drawn.
    w.link(fw + QStringLiteral("/Versions/Current"), QStringLiteral("A"));
    w.link(fw + u'/' + name, QStringLiteral("Versions/Current/") + name);
    w.link(fw + QStringLiteral("/Resources"), QStringLiteral("Versions/Current/Resources"));
}

void writePlugIn(Context& c, const QString& folder, const QString& name) {
    // A plain bundle without versions or links, with an unsigned binary of a quarter of the usual
    // slice size and a binary property list. No date is given, so each of its files draws a recent
    // one instead of sharing the application's.
    Writer& w = c.w;
    const QString plugin = folder + u'/' + name + QStringLiteral(".plugin/Contents");
    w.file(plugin + QStringLiteral("/MacOS/") + name,
           machO(w.random(), randomArchitectures(w.random()), kBundle, std::size_t(w.scale().sliceKb) * 256, false), 0,
           0755);
    w.plist(plugin + QStringLiteral("/Info.plist"),
            infoPlist(name, QStringLiteral("com.") + w.word(2, 2).toLower() + u'.' + name, name, QStringLiteral("BNDL"),
                      w.random()),
            PlistFormat::Binary);
}

struct AppSpec {
    QString folder = QStringLiteral("/Applications");
    QString name;
    QString identifier;
    QStringList languages;  // lproj folder names
    // Does more than add a signature to the binary: the architectures are then fixed to the two
    // Intel kinds, and a CodeResources list is written.
    bool signedApp = false;
    bool helpers = true;    // frameworks and plug-ins
    QVariantMap extraInfo;  // further Info.plist keys (taken after the random ones)
};

// Writes one bundle in a fixed order: property list, binary, language folders, icon, plain
// resources, helpers, signature list. The application's own files share one installation date,
// while frameworks and plug-ins draw theirs. It does not enter the result in the Context; the
// caller decides in which lists the application belongs.
App writeApplication(Context& c, const AppSpec& spec) {
    Writer& w = c.w;
    Random& r = w.random();
    const QString path = spec.folder + u'/' + spec.name + QStringLiteral(".app");
    const QString contents = path + QStringLiteral("/Contents");
    // Works on a copy, because remove() changes the string it is called on and the shown name must
    // keep its blank: "Kalo Mira" gets the executable KaloMira.
    const QString exe = QString(spec.name).remove(u' ');
    const std::int64_t installed = w.old(30, 900);
    QVariantMap info = infoPlist(spec.name, spec.identifier, exe, "APPL", r);
    // insert() replaces a key that is already there, so a declaration of the caller wins over the
    // shared ones.
    for (auto it = spec.extraInfo.cbegin(); it != spec.extraInfo.cend(); ++it) info.insert(it.key(), it.value());
    w.plist(contents + QStringLiteral("/Info.plist"), info, r.chance(50) ? PlistFormat::Binary : PlistFormat::Xml,
            installed);
    w.file(contents + QStringLiteral("/PkgInfo"), "APPL????", installed);
    const QList<Cpu> cpus = spec.signedApp ? QList<Cpu>{kX86_64, kX86} : randomArchitectures(r);
    // From 8192 to 40448 bytes in the small system: 8 times 1024 plus up to 63 times 512. machO()
    // may still add to that for each slice of a universal file.
    w.file(contents + QStringLiteral("/MacOS/") + exe,
           machO(r, cpus, kExecute, std::size_t(w.scale().sliceKb) * 1024 + std::size_t(r.below(64)) * 512,
                 spec.signedApp),
           installed, 0755);
    const QString resources = contents + QStringLiteral("/Resources");
    for (const QString& lang : spec.languages) {
        const QString lproj = resources + u'/' + lang + QStringLiteral(".lproj");
        w.file(lproj + QStringLiteral("/InfoPlist.strings"),
               QStringLiteral("CFBundleName = \"%1\";\n").arg(spec.name).toUtf8(), installed);
        // Starts at 1 because InfoPlist.strings, written above, is the first of the files. With 8
        // files per language the first seven kinds are used; beyond eight further files the names
        // would repeat and overwrite each other.
        for (int i = 1; i < w.scale().filesPerLanguage; ++i) {
            static const QStringList kinds = {"Localizable.strings", "MainMenu.nib",   "Preferences.nib",
                                              "Document.nib",        "Help.strings",   "Errors.strings",
                                              "Alerts.nib",          "Toolbar.strings"};
            w.randomFile(lproj + u'/' + kinds.at((i - 1) % kinds.size()), std::size_t(r.between(200, 6000)), installed);
        }
    }
    w.randomFile(resources + u'/' + exe + QStringLiteral(".icns"), std::size_t(r.between(20000, 90000)), installed);
    // A compact tree leaves out the plain resources, frameworks and plug-ins.
    w.setSkipping(true);
    static const QStringList kResourceTypes = {"png", "tiff", "pdf", "caf", "plist", "js", "css", "html", "dat"};
    for (int i = 0; i < w.scale().resourcesPerApp; ++i)
        w.randomFile(resources + QStringLiteral("/res%1.").arg(i, 3, 10, QLatin1Char('0')) +
                         kResourceTypes.at(i % kResourceTypes.size()),
                     std::size_t(r.between(100, 12000)), installed);
    // Without helpers these counts are not drawn at all, so switching them off for an application
    // changes everything written after it.
    if (spec.helpers) {
        const int frameworks = int(r.below(4));
        // The index in the name keeps two frameworks of one application apart even when the same
        // word is drawn twice.
        for (int i = 0; i < frameworks; ++i)
            writeFramework(c, contents + QStringLiteral("/Frameworks"), w.word(2, 2) + QStringLiteral("Kit%1").arg(i),
                           spec.signedApp);
        const int plugins = int(r.below(3));
        for (int i = 0; i < plugins; ++i)
            writePlugIn(c, contents + QStringLiteral("/PlugIns"), w.word(2, 2) + QStringLiteral("Importer%1").arg(i));
    }
    // Has to be switched off before the signature list: left on, a compact tree would lack that
    // list and every file after it.
    w.setSkipping(false);
    if (spec.signedApp) {
        QVariantMap files, rules;
        // The hashes are 20 random bytes each and not digests of the files, so the list has the
        // right shape but would not pass a check against the contents.
        files["Resources/" + exe + ".icns"] = QByteArray::fromHex(r.hex(40).toLatin1());
        for (const QString& lang : spec.languages)
            files["Resources/" + lang + ".lproj/InfoPlist.strings"] = QByteArray::fromHex(r.hex(40).toLatin1());
        rules["^Resources/"] = true;
        rules["^version.plist$"] = true;
        w.plist(contents + QStringLiteral("/_CodeSignature/CodeResources"),
                QVariantMap{{"files", files}, {"rules", rules}}, PlistFormat::Xml, installed);
    }
    // The maker is the first two parts of the identifier: "com.kalo.Mira" gives "com.kalo".
    return App{spec.name, spec.identifier, path, spec.identifier.section(u'.', 0, 1)};
}

QStringList randomLanguages(Random& r, int max) {
    QStringList langs;
    const int n = int(r.between(1, max));
    QSet<QString> seen;
    // Draws until enough different names are found, so `max` must not exceed the 28 entries of
    // kLproj or the loop would not end. "English" and "en" count as different here, so one
    // language may appear under both names.
    while (langs.size() < n) {
        const QString l = kLproj.at(r.below(kLproj.size()));
        if (!seen.contains(l)) {
            seen.insert(l);
            langs << l;
        }
    }
    return langs;
}

// What the vendor applications declare to Launch Services: URL schemes,
// document types by extensions and by content types, and an exported type.
QVariantMap vendorDeclarations(const QString& identifier) {
    const auto schemes = [](const QStringList& list) {
        QVariantList names;
        for (const QString& s : list) names << s;
        return QVariantList{QVariantMap{{QStringLiteral("CFBundleURLName"), QStringLiteral("Links")},
                                        {QStringLiteral("CFBundleURLSchemes"), names}}};
    };
    const auto byExtensions = [](const QVariantList& extensions) {
        return QVariantMap{{QStringLiteral("CFBundleTypeRole"), QStringLiteral("Editor")},
                           {QStringLiteral("CFBundleTypeExtensions"), extensions}};
    };
    const auto byContentTypes = [](const QVariantList& types) {
        return QVariantMap{{QStringLiteral("CFBundleTypeRole"), QStringLiteral("Viewer")},
                           {QStringLiteral("LSItemContentTypes"), types}};
    };
    // Identifiers that match none of the branches, such as Terminal's, get an empty map and so
    // declare nothing.
    QVariantMap info;
    if (identifier == QLatin1String("com.apple.Safari")) {
        info[QStringLiteral("CFBundleURLTypes")] = schemes({"http", "https"});
        info[QStringLiteral("CFBundleDocumentTypes")] = QVariantList{byContentTypes({"public.html"})};
    } else if (identifier == QLatin1String("com.apple.mail")) {
        info[QStringLiteral("CFBundleURLTypes")] = schemes({"mailto"});
        info[QStringLiteral("CFBundleDocumentTypes")] = QVariantList{byExtensions({"eml", "EMLX"})};
    } else if (identifier == QLatin1String("com.apple.TextEdit")) {
        // "txt" and "TXT" are both declared, so a reader that ignores case meets the same
        // extension twice. Content type public.html is claimed by Safari as well, which gives that
        // type two candidates.
        info[QStringLiteral("CFBundleDocumentTypes")] =
            QVariantList{byExtensions({"txt", "TXT", "text"}), byContentTypes({"public.rtf", "public.html"})};
    } else if (identifier == QLatin1String("com.microsoft.Word")) {
        info[QStringLiteral("CFBundleURLTypes")] = schemes({"ms-word"});
        info[QStringLiteral("CFBundleDocumentTypes")] = QVariantList{byExtensions({"doc", "rtf"})};
        info[QStringLiteral("UTExportedTypeDeclarations")] = QVariantList{
            QVariantMap{{QStringLiteral("UTTypeIdentifier"), QStringLiteral("com.microsoft.word.template")},
                        {QStringLiteral("UTTypeConformsTo"), QVariantList{QStringLiteral("public.data")}},
                        {QStringLiteral("UTTypeTagSpecification"),
                         QVariantMap{{QStringLiteral("public.filename-extension"), QVariantList{"dotx", "dotm"}}}}}};
    }
    return info;
}

void writeApplications(Context& c) {
    Writer& w = c.w;
    Random& r = w.random();
    // Applications of the system's own maker and one of a big office maker,
    // which the scan leaves alone.
    const QList<std::pair<QString, QString>> vendor = {{"Safari", "com.apple.Safari"},
                                                       {"Mail", "com.apple.mail"},
                                                       {"TextEdit", "com.apple.TextEdit"},
                                                       {"Utilities/Terminal", "com.apple.Terminal"},
                                                       {"Microsoft Word", "com.microsoft.Word"}};
    // A name may carry a folder: "Utilities/Terminal" is split into /Applications/Utilities and
    // Terminal. For a name without a slash, section(u'/', -1) is the whole name.
    for (const auto& [name, identifier] : vendor) {
        AppSpec s;
        s.folder = name.contains(u'/') ? QStringLiteral("/Applications/") + name.section(u'/', 0, 0)
                                       : QStringLiteral("/Applications");
        s.name = name.section(u'/', -1);
        s.identifier = identifier;
        s.languages = {"English", "French", "German", "Japanese", "Spanish", "Italian"};
        s.helpers = false;
        s.extraInfo = vendorDeclarations(identifier);
        const App app = writeApplication(c, s);
        // Of these five the office application alone goes into the expected list. None of them
        // enters c.apps, so no random preferences or caches are made for them.
        if (!identifier.startsWith(QLatin1String("com.apple"))) c.listed << app;
    }

    const int count = w.scale().apps;
    QString maker;
    for (int i = 0; i < count; ++i) {
        // Makers usually ship one or two applications.
        if (maker.isEmpty() || r.chance(65)) {
            // The first application always starts a maker, and each later one does so in 65 of 100
            // cases, so a maker has about one and a half applications on average. uniqueWord()
            // keeps two makers from sharing an identifier prefix.
            maker = w.uniqueWord().toLower();
            c.makers << QStringLiteral("com.") + maker;
        }
        AppSpec s;
        // The first word is unique in the tree, which is enough to keep the whole name unique even
        // though the optional second word may repeat.
        s.name = w.uniqueWord();
        if (r.chance(20)) s.name += QStringLiteral(" ") + w.word(2, 2);
        QString compactName = s.name;
        s.identifier = QStringLiteral("com.") + maker + u'.' + compactName.remove(u' ');
        s.languages = randomLanguages(r, w.scale().maxLanguages);
        // Exactly one generated application is signed, the first, so a tree with no generated
        // applications has no signed one.
        s.signedApp = i == 0;
        // Of 100 draws, 0 to 11 put the application in a folder named after its maker, 12 to 15 in
        // a folder under Games, and the rest directly in /Applications. The Games folder's name
        // costs further draws.
        const int place = int(r.below(100));
        if (place < 12)
            s.folder = QStringLiteral("/Applications/") + maker.left(1).toUpper() + maker.mid(1);
        else if (place < 16)
            s.folder = QStringLiteral("/Applications/Games/") + w.word(2, 2);
        // Draws nothing, so the option changes the property lists but no name, size of random
        // contents or date elsewhere. With more than 200 applications the pool repeats: numbers 0
        // and 200 both declare pool000, while own0 and own200 stay apart.
        if (c.documentTypes)
            s.extraInfo = QVariantMap{
                {QStringLiteral("CFBundleDocumentTypes"),
                 QVariantList{QVariantMap{{QStringLiteral("CFBundleTypeRole"), QStringLiteral("Editor")},
                                          {QStringLiteral("CFBundleTypeExtensions"),
                                           QVariantList{QStringLiteral("pool%1").arg(i % 200, 3, 10, QLatin1Char('0')),
                                                        QStringLiteral("own%1").arg(i)}}}}}};
        // The languages are replaced after randomLanguages() has drawn its numbers, so the two
        // special cases do not shift the sequence.
        if (i == 1) s.languages = {"French", "fr", "German", "English"};  // one language twice
        if (i == 2) s.languages = {"English"};                            // nothing to offer
        c.apps << writeApplication(c, s);
        c.listed << c.apps.last();
    }

    // One application as deep as the scan looks (four folders below), one deeper.
    AppSpec deep;
    // Goes into c.apps but not into c.listed: a scan that looks four folders deep finds it, while
    // the software list is not expected to.
    deep.folder = QStringLiteral("/Applications/Games/Collection/Classics/Arcade");
    deep.name = w.uniqueWord();
    deep.identifier = QStringLiteral("com.") + w.uniqueWord().toLower() + u'.' + deep.name;
    deep.languages = {"English", "French", "German"};
    c.apps << writeApplication(c, deep);
    // The copy takes over the three languages; folder, name and identifier are replaced. Its
    // folder is five levels below /Applications, and the returned App is dropped, so no
    // preferences or caches are made for it.
    AppSpec deeper = deep;
    deeper.folder = QStringLiteral("/Applications/Archive/Old/Games/Collection/Arcade");
    deeper.name = w.uniqueWord();
    deeper.identifier = QStringLiteral("com.") + w.uniqueWord().toLower() + u'.' + deeper.name;
    writeApplication(c, deeper);
}

// Preferences of installed and absent applications, broken copies, lock files,
// and Application Support folders.
void writePreferences(Context& c) {
    // Needs c.apps and c.makers filled. It writes preferences that belong to something installed
    // and others that do not, so that a search for orphans has both kinds to tell apart.
    Writer& w = c.w;
    Random& r = w.random();
    const QString userPrefs = c.home + QStringLiteral("/Library/Preferences");
    const QString userSupport = c.home + QStringLiteral("/Library/Application Support");
    // A preference file named <identifier>.plist, or `fileName` when given.
    auto prefs = [&](const QString& folder, const QString& identifier, const QString& fileName = {}) {
        QVariantMap values{{"NSWindow Frame Main", QStringLiteral("{{%1, %2}, {%3, %4}}")
                                                       .arg(r.below(400))
                                                       .arg(r.below(300))
                                                       .arg(r.between(600, 1200))
                                                       .arg(r.between(400, 800))},
                           {"SUEnableAutomaticChecks", r.chance(50)},
                           {"LaunchCount", qint64(r.between(1, 400))},
                           {"LastUsed", QDateTime::fromSecsSinceEpoch(w.recent(300), Qt::UTC)}};
        // Seven in ten files are binary, the rest XML. A file name, when given, is used as it is,
        // which lets the broken copies carry an ending after ".plist".
        w.plist(folder + u'/' + (fileName.isEmpty() ? identifier + QStringLiteral(".plist") : fileName), values,
                r.chance(70) ? PlistFormat::Binary : PlistFormat::Xml);
    };

    // The system's own.
    w.plist(
        userPrefs + QStringLiteral("/.GlobalPreferences.plist"),
        QVariantMap{{"AppleLanguages", QVariantList{"en", "fr", "de", "ja"}}, {"AppleLocale", QStringLiteral("en_US")}},
        PlistFormat::Binary);
    for (const char* id : {"com.apple.finder", "com.apple.dock", "com.apple.Safari", "com.apple.systempreferences",
                           "com.apple.loginwindow"})
        prefs(userPrefs, QString::fromLatin1(id));
    for (const char* id : {"com.apple.loginwindow", "com.apple.TimeMachine", "com.apple.alf"})
        prefs(QStringLiteral("/Library/Preferences"), QString::fromLatin1(id));
    w.plist(QStringLiteral("/Library/Preferences/.GlobalPreferences.plist"),
            QVariantMap{{"AppleLanguages", QVariantList{"en"}}}, PlistFormat::Binary);
    // A file name without a maker's prefix, loginwindow.plist, beside the com.apple one written
    // above.
    prefs(userPrefs, QStringLiteral("loginwindow"));
    // Screen capture's settings, as its options site writes them.
    w.plist(
        userPrefs + QStringLiteral("/com.apple.screencapture.plist"),
        QVariantMap{{"type", QStringLiteral("jpg")}, {"location", c.home + QStringLiteral("/Pictures/Screen Shots")}},
        PlistFormat::Binary);

    // Installed applications: their files, a helper's, support folders.
    for (const App& app : c.apps) {
        // Most preferences go to the user's Library and the rest to the system's. The helper's
        // file and the lock file are always the user's, so they may lie in another folder than the
        // application's own.
        prefs(r.chance(85) ? userPrefs : QStringLiteral("/Library/Preferences"), app.identifier);
        if (r.chance(15)) prefs(userPrefs, app.identifier + QStringLiteral(".helper"));
        if (r.chance(8)) w.file(userPrefs + u'/' + app.identifier + QStringLiteral(".plist.lockfile"), {});
        // Half of the applications get a support folder, and one in five of those lies in the
        // system's Library. The folder bears the shown name, blank included, and not the
        // identifier.
        if (r.chance(50)) {
            const QString support =
                (r.chance(80) ? userSupport : QStringLiteral("/Library/Application Support")) + u'/' + app.name;
            for (int i = 0; i < w.scale().supportFilesPerApp; ++i)
                w.randomFile(support + QStringLiteral("/data%1.db").arg(i), std::size_t(r.between(500, 40000)));
        }
    }

    // Broken copies left by interrupted writes.
    for (int i = 0; i < w.scale().brokenPreferences && !c.apps.isEmpty(); ++i)
        prefs(userPrefs, {}, c.apps.at(r.below(c.apps.size())).identifier + QStringLiteral(".plist.") + r.alnum(7));

    // Applications that are gone: makers that have nothing installed any more,
    // and now and then a maker that still has another application.
    for (int i = 0; i < w.scale().absentApps; ++i) {
        // With a maker still present, the identifier's prefix matches an installed application
        // although this one is gone. A new maker costs a draw for its name, which the other branch
        // does not take.
        const bool sameMaker = !c.makers.isEmpty() && r.chance(20);
        const QString maker =
            sameMaker ? c.makers.at(r.below(c.makers.size())) : QStringLiteral("com.") + w.uniqueWord().toLower();
        const QString name = w.uniqueWord();
        const QString identifier = maker + u'.' + name;
        prefs(r.chance(80) ? userPrefs : QStringLiteral("/Library/Preferences"), identifier);
        if (r.chance(25)) prefs(userPrefs, identifier + QStringLiteral(".agent"));
        // Three in ten absent applications leave only preferences behind. The skip comes before
        // the folder variant is drawn.
        if (!r.chance(70)) continue;
        // Their Application Support folders, named as the application or with a
        // blank or an extension.
        QString folder = name;
        // Each variant has one chance in four. For "Kalomi" they give "Kalomi", "Kal omi",
        // "kalomi.data", and "Kalomi" in the system's Library. A name of four letters or fewer
        // keeps its form in the second case.
        const int variant = int(r.below(4));
        if (variant == 1 && name.size() > 4) folder = name.left(3) + u' ' + name.mid(3);
        if (variant == 2) folder = name.toLower() + QStringLiteral(".data");
        const QString base = variant == 3 ? QStringLiteral("/Library/Application Support") : userSupport;
        for (int f = 0; f < w.scale().supportFilesPerApp; ++f)
            w.randomFile(base + u'/' + folder + QStringLiteral("/store%1.sqlite").arg(f),
                         std::size_t(r.between(1000, 60000)), w.old(100, 700));
    }
}

void writeUserLibrary(Context& c) {
    Writer& w = c.w;
    Random& r = w.random();
    const Scale& s = w.scale();
    const QString lib = c.home + QStringLiteral("/Library");

    // Logs.
    for (int i = 0; i < s.userLogs; ++i) {
        // Logs take the name of a random installed application, or an invented word when there is
        // none. The index in the file name keeps two logs of the same application apart.
        const QString name = c.apps.isEmpty() ? w.word() : c.apps.at(r.below(c.apps.size())).name;
        w.textFile(lib + QStringLiteral("/Logs/") + name + QStringLiteral("%1.log").arg(i), int(r.between(5, 200)),
                   [&](int n) {
                       return QStringLiteral("12/%1/26 10:%2:%3 %4[%5] event %6")
                           .arg(n % 28 + 1)
                           .arg(n % 60, 2, 10, QLatin1Char('0'))
                           .arg(n * 7 % 60, 2, 10, QLatin1Char('0'))
                           .arg(name)
                           .arg(100 + n)
                           .arg(r.hex(8));
                   });
    }
    for (int i = 0; i < s.diagnosticReports; ++i)
        w.randomFile(
            lib + QStringLiteral("/Logs/DiagnosticReports/") + w.word() + QStringLiteral("_2026-%1_Mac.crash").arg(i),
            std::size_t(r.between(2000, 30000)), w.old(1, 400));

    // Application caches: one folder per application for about half of them.
    for (const App& app : c.apps) {
        if (!r.chance(50)) continue;
        const QString cache = lib + QStringLiteral("/Caches/") + app.identifier;
        w.randomFile(cache + QStringLiteral("/Cache.db"), std::size_t(r.between(8000, 200000)));
        // Starts at 1 because Cache.db is the first of the folder's files.
        for (int i = 1; i < s.cacheFiles; ++i)
            w.randomFile(cache + QStringLiteral("/fsCachedData/") + r.uuid(), std::size_t(r.between(100, 6000)));
    }
    w.randomFile(lib + QStringLiteral("/Caches/com.apple.helpd/Generated/index.db"), 40000);
    w.randomFile(lib + QStringLiteral("/Caches/Metadata/Safari/Bookmarks/ABC.webbookmark"), 400);

    // Sandboxed applications' containers.
    for (int i = 0; i < std::min<int>(int(c.apps.size()), 8 + s.apps / 10); ++i) {
        // The first applications in c.apps are taken, at most 8 plus a tenth of the count: 9 in
        // the small system and 41 in the large one. The smaller of this and the list's size is
        // used, so short lists are not overrun.
        const App& app = c.apps.at(i);
        const QString data = lib + QStringLiteral("/Containers/") + app.identifier + QStringLiteral("/Data");
        // Made on its own since no file is put in it; an empty folder in a container is intended
        // here.
        w.folder(data + QStringLiteral("/Documents"));
        w.plist(data + QStringLiteral("/Library/Preferences/") + app.identifier + QStringLiteral(".plist"),
                QVariantMap{{"Opened", qint64(i)}}, PlistFormat::Binary);
        // Applications 2, 5, 8 and so on have a container with preferences but without a cache
        // folder, so a cleaner has to cope with its absence.
        if (i % 3 == 2) continue;  // no cache folder
        for (int f = 0; f < s.containerCacheFiles; ++f)
            w.randomFile(
                data + QStringLiteral("/Library/Caches/") + app.identifier + QStringLiteral("/c%1.cache").arg(f),
                std::size_t(r.between(300, 20000)));
    }

    // iPod photo cache of the photo library.
    const QString photos = c.home + QStringLiteral("/Pictures/iPhoto Library");
    // The pictures are spread over forty folders, F00 to F39, by the remainder of the index; T41
    // therefore lies in F01.
    for (int i = 0; i < s.iPodCache; ++i)
        w.randomFile(
            photos + QStringLiteral("/iPod Photo Cache/F%1/T%2.ithmb").arg(i % 40, 2, 10, QLatin1Char('0')).arg(i),
            std::size_t(r.between(2000, 30000)), w.old(10, 900));
    w.plist(photos + QStringLiteral("/AlbumData.xml"), QVariantMap{{"Application Version", "9.4"}}, PlistFormat::Xml);
}

void writeBrowsers(Context& c) {
    Writer& w = c.w;
    Random& r = w.random();
    const Scale& s = w.scale();
    const QString lib = c.home + QStringLiteral("/Library");
    // Fills one cache folder with `n` files of 200 to 16000 bytes. The name comes from a function
    // of the index, which may itself draw random numbers; with 0 files the folder is not made.
    auto cacheEntries = [&](const QString& folder, int n, const std::function<QString(int)>& name) {
        for (int i = 0; i < n; ++i) w.randomFile(folder + u'/' + name(i), std::size_t(r.between(200, 16000)));
    };

    // Chrome.
    const QString chrome = lib + QStringLiteral("/Application Support/Google/Chrome/Default");
    for (const char* f : {"History", "History-journal", "Archived History", "Archived History-journal", "Last Session",
                          "Last Tabs", "Current Session", "Cookies", "Web Data", "Favicons", "Top Sites"})
        w.randomFile(chrome + u'/' + QString::fromLatin1(f), std::size_t(r.between(4000, 300000)));
    w.file(chrome + QStringLiteral("/Preferences"), R"({"homepage":"about:blank"})");
    w.file(chrome + QStringLiteral("/Bookmarks"), R"({"roots":{}})");
    const QString chromeCache = lib + QStringLiteral("/Caches/Google/Chrome/Default/Cache");
    for (const char* f : {"index", "data_0", "data_1", "data_2", "data_3"})
        w.randomFile(chromeCache + u'/' + QString::fromLatin1(f), std::size_t(r.between(8000, 80000)));
    // The names count from 1 in six hexadecimal digits: entry 254 is f_0000ff and entry 255 is
    // f_000100. They cannot clash with index and data_0 to data_3 in the same folder.
    cacheEntries(chromeCache, s.chromeCache,
                 [](int i) { return QStringLiteral("f_%1").arg(i + 1, 6, 16, QLatin1Char('0')); });

    // Safari.
    const QString safari = lib + QStringLiteral("/Safari");
    // The browser lists are valid but empty or nearly so. They have to be readable as property
    // lists, unlike the databases beside them, which are random bytes.
    w.plist(safari + QStringLiteral("/Downloads.plist"), QVariantMap{{"DownloadHistory", QVariantList{}}},
            PlistFormat::Binary);
    w.randomFile(safari + QStringLiteral("/Form Values"), 3000);
    w.plist(safari + QStringLiteral("/LastSession.plist"), QVariantMap{{"SessionVersion", qint64(1)}},
            PlistFormat::Binary);
    w.plist(safari + QStringLiteral("/History.plist"), QVariantMap{{"WebHistoryFileVersion", qint64(1)}},
            PlistFormat::Binary);
    w.plist(safari + QStringLiteral("/Bookmarks.plist"), QVariantMap{{"Children", QVariantList{}}},
            PlistFormat::Binary);
    w.plist(safari + QStringLiteral("/TopSites.plist"), QVariantMap{{"TopSites", QVariantList{}}}, PlistFormat::Binary);
    w.randomFile(safari + QStringLiteral("/WebpageIcons.db"), 120000);
    w.randomFile(lib + QStringLiteral("/ICons/WebpageIcons.db"), 50000);
    w.randomFile(lib + QStringLiteral("/Cookies/Cookies.binarycookies"), 24000);
    w.plist(lib + QStringLiteral("/Cookies/HSTS.plist"), QVariantMap{{"HSTS Store Schema Version", qint64(2)}},
            PlistFormat::Binary);
    const QString safariCache = lib + QStringLiteral("/Caches/com.apple.Safari");
    w.randomFile(safariCache + QStringLiteral("/Cache.db"), 400000);
    cacheEntries(safariCache + QStringLiteral("/fsCachedData"), s.safariCache, [&](int) { return r.uuid(); });
    cacheEntries(safariCache + QStringLiteral("/Webpage Previews"), s.safariPreviews,
                 [&](int) { return r.hex(32) + QStringLiteral(".png"); });
    // arg() replaces the lowest-numbered marker, here %1, and leaves the %2 of each "%2F" alone,
    // so entry 3 is http:%2F%2Fsite3.example%2F.webhistory. A second arg() on this string would
    // destroy the escapes.
    cacheEntries(lib + QStringLiteral("/Caches/Metadata/Safari/History"), s.safariHistory,
                 [&](int i) { return QStringLiteral("http:%2F%2Fsite%1.example%2F.webhistory").arg(i); });

    // Firefox.
    const QString profileName = r.alnum(8).toLower() + QStringLiteral(".default");
    const QString firefox = lib + QStringLiteral("/Application Support/FireFox");
    w.file(firefox + QStringLiteral("/profiles.ini"),
           QStringLiteral("[Profile0]\nName=default\nPath=Profiles/%1\n").arg(profileName).toUtf8());
    const QString profile = firefox + QStringLiteral("/Profiles/") + profileName;
    for (const char* f : {"cookies.sqlite", "cookies.sqlite-journal", "downloads.sqlite", "formhistory.sqlite",
                          "sessionstore.js", "sessionstore.bak", "places.sqlite", "permissions.sqlite"})
        w.randomFile(profile + u'/' + QString::fromLatin1(f), std::size_t(r.between(2000, 500000)));
    w.file(profile + QStringLiteral("/prefs.js"), "user_pref(\"browser.startup.page\", 1);\n");
    const QString firefoxCache =
        lib + QStringLiteral("/Caches/Firefox/Profiles/") + profileName + QStringLiteral("/Cache");
    for (const char* f : {"_CACHE_MAP_", "_CACHE_001_", "_CACHE_002_", "_CACHE_003_"})
        w.randomFile(firefoxCache + u'/' + QString::fromLatin1(f), std::size_t(r.between(4000, 100000)));
    // Two levels of folders and a file name that ends in the index, so no two entries clash
    // whatever is drawn. Entry 20 lies in folder 4, and its name ends in 00014.
    cacheEntries(firefoxCache, s.firefoxCache, [&](int i) {
        return QStringLiteral("%1/%2/%3%4")
            .arg(i % 16, 1, 16)
            .arg(r.hex(2))
            .arg(r.hex(3))
            .arg(i, 5, 16, QLatin1Char('0'));
    });

    // Opera.
    const QString opera = lib + QStringLiteral("/Opera");
    w.randomFile(opera + QStringLiteral("/cookies4.dat"), 9000);
    w.randomFile(opera + QStringLiteral("/download.dat"), 2000);
    w.randomFile(opera + QStringLiteral("/global_history.dat"), 30000);
    w.file(opera + QStringLiteral("/operaprefs.ini"), "[User Prefs]\n");
    w.randomFile(opera + QStringLiteral("/sessions/autosave.win"), 5000);
    w.randomFile(opera + QStringLiteral("/sessions/autosave.win.bak"), 5000);
    // Starts a new folder after every 200 files: entry 450 becomes cache/g_0002/opr001c2.tmp.
    cacheEntries(lib + QStringLiteral("/Caches/Opera"), s.operaCache, [](int i) {
        return QStringLiteral("cache/g_%1/opr%2.tmp")
            .arg(i / 200, 4, 10, QLatin1Char('0'))
            .arg(i, 5, 16, QLatin1Char('0'));
    });

    // Flash shared objects.
    const QString flash = lib + QStringLiteral("/Preferences/Macromedia/Flash Player");
    // The store has one random folder name, and all sites of this run lie below it. A cleaner has
    // to find that folder by looking, as its name changes with the seed.
    const QString store = flash + QStringLiteral("/#SharedObjects/") + r.alnum(8).toUpper();
    for (int i = 0; i < s.flashSites; ++i) {
        const QString site = store + QStringLiteral("/www.site%1.example").arg(i);
        const int objects = int(r.between(1, 3));
        for (int o = 0; o < objects; ++o)
            w.randomFile(site + QStringLiteral("/object%1.sol").arg(o), std::size_t(r.between(50, 4000)));
    }
    w.randomFile(flash + QStringLiteral("/macromedia.com/support/flashplayer/sys/settings.sol"), 300);
}

void writeSystem(Context& c) {
    Writer& w = c.w;
    Random& r = w.random();
    const Scale& s = w.scale();
    auto logLine = [&](const QString& process) {
        // The process name is captured by value because the outer function has returned, and its
        // parameter is gone, by the time the lines are made. The random source is captured by
        // reference so that the lines go on with the shared sequence.
        return [&r, process](int n) {
            return QStringLiteral("Dec %1 %2:%3:%4 mac %5[%6]: %7")
                .arg(n % 28 + 1, 2)
                .arg(n % 24, 2, 10, QLatin1Char('0'))
                .arg(n % 60, 2, 10, QLatin1Char('0'))
                .arg(n * 13 % 60, 2, 10, QLatin1Char('0'))
                .arg(process)
                .arg(100 + n % 900)
                .arg(r.hex(24));
        };
    };

    // /private/var/log with rotated, compressed copies.
    const QString log = QStringLiteral("/private/var/log");
    for (const char* name :
         {"system", "kernel", "install", "secure", "mail", "ipfw", "fsck_hfs", "windowserver", "appfirewall", "wifi"}) {
        const QString base = log + u'/' + QString::fromLatin1(name) + QStringLiteral(".log");
        w.textFile(base, int(r.between(20, 400)), logLine(QString::fromLatin1(name)));
        // Each log has one to seven rotated copies, the first of them numbered 0. The contents are
        // random bytes and not real bzip2 data, so they can be listed and removed but not
        // unpacked.
        const int rotated = int(r.between(1, 7));
        for (int i = 0; i < rotated; ++i)
            w.randomFile(base + QStringLiteral(".%1.bz2").arg(i), std::size_t(r.between(2000, 40000)),
                         w.old(i + 1, i + 2));
    }
    w.textFile(log + QStringLiteral("/windowserver_last.log"), 30, logLine(QStringLiteral("WindowServer")));
    w.textFile(log + QStringLiteral("/launchd-shutdown.log"), 40, logLine(QStringLiteral("launchd")));
    w.textFile(log + QStringLiteral("/launchd-shutdown.log.1"), 40, logLine(QStringLiteral("launchd")), w.old(3, 9));
    for (const char* name : {"daily.out", "weekly.out", "monthly.out"})
        w.textFile(log + u'/' + QString::fromLatin1(name), int(r.between(10, 80)), logLine(QStringLiteral("periodic")));
    w.textFile(log + QStringLiteral("/hdiejectd.log"), 10, logLine(QStringLiteral("hdiejectd")));
    for (const char* name : {"access_log", "access_log.O", "error_log", "error_log.O", "page_log"})
        w.textFile(log + QStringLiteral("/cups/") + QString::fromLatin1(name), int(r.between(5, 60)),
                   logLine(QStringLiteral("cupsd")));
    // The last number is a counter and not a day of the month: two digits are a minimum width, and
    // the large system goes on to 2026.11.300.
    for (int i = 0; i < s.aslFiles; ++i)
        w.randomFile(log + QStringLiteral("/DiagnosticMessages/2026.11.%1.asl").arg(i + 1, 2, 10, QLatin1Char('0')),
                     std::size_t(r.between(3000, 60000)), w.old(i, i + 1));
    for (int i = 0; i < s.aslFiles; ++i)
        w.randomFile(log + QStringLiteral("/asl/2026.11.%1.U0.asl").arg(i + 1, 2, 10, QLatin1Char('0')),
                     std::size_t(r.between(3000, 60000)), w.old(i, i + 1));

    // /Library logs and caches.
    for (int i = 0; i < s.diagnosticReports; ++i)
        w.randomFile(QStringLiteral("/Library/Logs/DiagnosticReports/%1_2026-11-%2_%3.diag")
                         .arg(w.word())
                         .arg(i % 28 + 1)
                         .arg(i),
                     std::size_t(r.between(1000, 20000)), w.old(1, 300));
    w.textFile(QStringLiteral("/Library/Logs/DirectoryService/DirectoryService.server.log"), 50,
               logLine(QStringLiteral("DirectoryService")));
    // The ranges follow each other without overlap: copy 1 is from 7 to just under 14 days old,
    // copy 2 from 14 to just under 21, so a higher number is always older.
    for (int i = 1; i <= 3; ++i)
        w.textFile(QStringLiteral("/Library/Logs/DirectoryService/DirectoryService.server.log.%1").arg(i), 50,
                   logLine(QStringLiteral("DirectoryService")), w.old(i * 7, i * 7 + 6));
    w.textFile(QStringLiteral("/Library/Logs/AppleFileService/AppleFileServiceError.log"), 12,
               logLine(QStringLiteral("AppleFileServer")));
    w.randomFile(QStringLiteral("/Library/Caches/com.apple.ATS/501/annex.db"), 60000);
    w.randomFile(QStringLiteral("/Library/Caches/com.apple.ATS/501/fonts.db"), 90000);
    w.randomFile(QStringLiteral("/Library/Caches/com.apple.iconservices.store"), 30000);
    // At most six makers get an installer cache, fewer when the tree has fewer makers and none
    // when it has no generated applications.
    for (int i = 0; i < std::min<int>(int(c.makers.size()), 6); ++i)
        w.randomFile(QStringLiteral("/Library/Caches/") + c.makers.at(i) + QStringLiteral(".installer/package.cache"),
                     std::size_t(r.between(4000, 90000)));

    // What identifies the system.
    w.plist(QStringLiteral("/System/Library/CoreServices/SystemVersion.plist"),
            QVariantMap{{"ProductName", "Mac OS X"},
                        {"ProductVersion", "10.8.5"},
                        {"ProductBuildVersion", "12F45"},
                        {"ProductCopyright", "1983-2013 Apple Inc."}},
            PlistFormat::Xml);
    // The interface pictures, the login window's background among them.
    w.file(QStringLiteral("/System/Library/PrivateFrameworks/CoreUI.framework/Versions/A/Resources/SArtFile.bin"),
           ::samplemac::sampleArtworkFile());
}

// The system profiler's report of an example machine: every data type the
// profile reads, with example values.
void writeProfileFixture(Context& c, const QString& login) {
    // Wraps the items of one data type the way the report holds them: a dictionary with the type's
    // name and a list. Every section goes through it, even those with a single item.
    auto type = [](const char* name, const QVariantList& items) {
        return QVariantMap{{"_dataType", QString::fromLatin1(name)}, {"_items", items}};
    };
    const QVariantMap hardware{{"_name", "hardware_overview"},
                               {"machine_name", "MacBook Pro"},
                               {"machine_model", "MacBookPro8,2"},
                               {"cpu_type", "Intel Core i7"},
                               {"current_processor_speed", "2.2 GHz"},
                               {"l2_cache_core", "256 KB"},
                               {"number_processors", 4},
                               {"packages", 1},
                               {"physical_memory", "8 GB"},
                               {"serial_number", "EXAMPLE00001"}};
    // Two modules of 4 GB, which add up to the 8 GB of physical memory stated in the hardware
    // section. The two places have to be changed together.
    QVariantList modules;
    for (int bank = 0; bank < 2; ++bank)
        modules.append(QVariantMap{{"_name", QStringLiteral("BANK %1/DIMM0").arg(bank)},
                                   {"dimm_size", "4 GB"},
                                   {"dimm_speed", "1333 MHz"},
                                   {"dimm_status", "ok"},
                                   {"dimm_type", "DDR3"}});
    const QVariantMap memory{{"_name", "global_ecc_state"}, {"_items", modules}};
    // The sizes need 64 bits. They also nest: the free space is smaller than the volume, and the
    // volume is smaller than the disk it lies on.
    const QVariantMap disk{{"_name", "EXAMPLE SSD AA256E"},
                           {"device_serial", "EXAMPLE-S0001"},
                           {"bsd_name", "disk0"},
                           {"spsata_rotational_rate", "Solid State"},
                           {"size_in_bytes", qint64(256060514304)},
                           {"volumes", QVariantList{QVariantMap{{"_name", "Macintosh HD"},
                                                                {"bsd_name", "disk0s2"},
                                                                {"file_system", "Journaled HFS+"},
                                                                {"mount_point", "/"},
                                                                {"size_in_bytes", qint64(255716540416)},
                                                                {"free_space_in_bytes", qint64(101330165760)}}}}};
    const QVariantMap sata{{"_name", "Example SATA Controller"}, {"_items", QVariantList{disk}}};
    const QVariantMap drive{{"_name", "EXAMPLE DVD-RW DRIVE"},
                            {"device_cache", "2048 KB"},
                            {"device_cdwrite", "-R, -RW"},
                            {"device_dvdwrite", "-R, -RAM, -RW, +R, +RW"},
                            {"device_strategies", "CD-TAO, CD-SAO, DVD-DAO"}};
    const QVariantMap bluetooth{{"local_device_title", QVariantMap{{"general_address", "00-1f-5b-00-00-01"},
                                                                   {"general_mfg", "Example Radio"},
                                                                   {"device_authentication", "attrib_No"},
                                                                   {"device_discoverable", "attrib_Yes"},
                                                                   {"device_power", "attrib_Yes"}}}};
    // The two displays carry different keys: the first has a colour depth and no year, the second
    // a year and no depth. A reader of the profile thus meets a missing value in either place.
    const QVariantMap graphics{
        {"_name", "Example Graphics 6750M"},
        {"sppci_model", "Example Graphics 6750M"},
        {"spdisplays_vendor", "Example"},
        {"spdisplays_vram", "512 MB"},
        {"spdisplays_ndrvs", QVariantList{QVariantMap{{"_name", "Color LCD"},
                                                      {"spdisplays_resolution", "1440 x 900"},
                                                      {"spdisplays_depth", "32-Bit Color (ARGB8888)"}},
                                          QVariantMap{{"_name", "Example Display"},
                                                      {"spdisplays_resolution", "1920 x 1080"},
                                                      {"_spdisplays_display-year", "2011"}}}}};
    // Version and build agree with the SystemVersion.plist that writeSystem() makes, so the
    // profile and the rest of the tree describe the same system.
    const QVariantMap software{{"_name", "os_overview"},
                               {"os_version", "Mac OS X 10.8.5 (12F45)"},
                               {"user_name", QStringLiteral("Demo User (%1)").arg(login)},
                               {"local_host_name", "Example-MacBook-Pro"},
                               {"boot_volume", "Macintosh HD"}};
    const QVariantMap battery{
        {"_name", "spbattery_information"},
        {"sppower_battery_installed", "TRUE"},
        {"sppower_battery_charge_info", QVariantMap{{"sppower_battery_max_capacity", 5770}}},
        {"sppower_battery_health_info",
         QVariantMap{{"sppower_battery_cycle_count", 312}, {"sppower_battery_health", "Good"}}},
        {"sppower_battery_model_info", QVariantMap{{"sppower_battery_serial_number", "EXAMPLE-B0001"},
                                                   {"sppower_battery_manufacturer", "Example Cells"},
                                                   {"sppower_battery_device_name", "example-pack"},
                                                   {"sppower_battery_firmware_version", "201"}}}};
    // One data type with four items of different shape, told apart by "_name". The battery comes
    // first, and the item for the uninterruptible supply says that none is installed.
    const QVariantList power{battery, QVariantMap{{"_name", "sppower_information"}},
                             QVariantMap{{"_name", "sppower_ups_information"}, {"sppower_ups_installed", "FALSE"}},
                             QVariantMap{{"_name", "sppower_ac_charger_information"},
                                         {"sppower_ac_charger_ID", "0x0100"},
                                         {"sppower_ac_charger_family", "0x0085"},
                                         {"sppower_ac_charger_revision", "0x0000"},
                                         {"sppower_ac_charger_serial_number", "EXAMPLE-C0001"},
                                         {"sppower_ac_charger_watts", "85"}}};
    // No date is passed, so the writer draws one number for it. That disturbs nothing, because
    // writeToolbox(), the only step that follows, draws none.
    c.w.plist(QString::fromLatin1(vb::task::kSystemProfilerReport),
              QVariantList{type("SPHardwareDataType", {hardware}), type("SPMemoryDataType", {memory}),
                           type("SPSerialATADataType", {sata}), type("SPDiscBurningDataType", {drive}),
                           type("SPBluetoothDataType", {bluetooth}), type("SPDisplaysDataType", {graphics}),
                           type("SPSoftwareDataType", {software}), type("SPPowerDataType", power)},
              PlistFormat::Xml);
}

// The user's own files: documents, downloads, pictures, music and films, with
// copies of the same files in several places and a few large, old ones.
void writeUserFiles(Context& c) {
    Writer& w = c.w;
    Random& r = w.random();
    const Scale& s = w.scale();
    static const QStringList kTypes = {"txt", "rtf", "pdf", "pages", "numbers", "key", "docx", "xlsx", "csv", "md"};
    QStringList projects;
    // At least three project folders, else one for every 400 documents: 3 in the small system and
    // 112 in the large one. Every fifth, starting with the first, has " Notes" after its name.
    for (int i = 0; i < std::max(3, s.documents / 400); ++i)
        projects << c.home + QStringLiteral("/Documents/") + w.word(2, 3) +
                        (i % 5 == 0 ? QStringLiteral(" Notes") : QString());
    QStringList written;
    for (int i = 0; i < s.documents; ++i) {
        const QString folder =
            projects.at(r.below(projects.size())) + (r.chance(30) ? QStringLiteral("/Drafts") : QString());
        // The index in the name keeps documents apart when the same word and folder are drawn
        // again.
        const QString path =
            folder + QStringLiteral("/%1 %2.").arg(w.word(2, 2)).arg(i) + kTypes.at(r.below(kTypes.size()));
        w.randomFile(path, std::size_t(r.between(300, 12000)), r.chance(30) ? w.old(400, 2500) : w.recent(365));
        if (written.size() < 4 * s.duplicateGroups) written << path;
    }
    // Copies: each group is one content in 2-4 places.
    for (int g = 0; g < s.duplicateGroups; ++g) {
        // The content is drawn once and then written to each place, so the copies are equal byte
        // for byte and differ in date alone. In a compact tree the random head still keeps one
        // group from matching another.
        QByteArray content(qsizetype(r.between(1000, 60000)), '\0');
        r.fill(content.data(), std::size_t(content.size()));
        const QString name = w.word(2, 2) + QStringLiteral(" %1.jpg").arg(g);
        const int copies = int(r.between(2, 4));
        static const QStringList kPlaces = {"/Pictures/Imported", "/Downloads", "/Desktop", "/Documents/Backup",
                                            "/Pictures/Trip"};
        // Consecutive places out of five, and at most four copies, so no copy overwrites another.
        // Group 3 with three copies goes to Desktop's two successors and then wraps round:
        // Documents/Backup, Pictures/Trip, Pictures/Imported.
        for (int k = 0; k < copies; ++k)
            w.file(c.home + kPlaces.at((g + k) % kPlaces.size()) + QStringLiteral("/%1/").arg(g % 50) + name, content,
                   w.old(30, 900));
    }
    // Copies large enough for the duplicate finder's default minimum (400 KiB):
    // a few pictures and recordings, each in two or three places. Drawn from a
    // random sequence of their own, so the rest of the tree stays as it was.
    Random big(0x6475706c ^ std::uint64_t(s.duplicateGroups));
    // Three groups in the small system and 100 in the large one, which has 2,500 groups of
    // ordinary copies.
    const int bigGroups = std::max(3, s.duplicateGroups / 25);
    for (int g = 0; g < bigGroups; ++g) {
        QByteArray content(qsizetype(big.between(420 * 1024, 1200 * 1024)), '\0');
        // This sequence is separate from the writer's and is not set to compact, so these copies
        // are written in full even in a compact tree.
        big.fill(content.data(), std::size_t(content.size()));
        static const QStringList kNames = {"Beach %1.jpg", "Interview %1.m4a", "Summer Party %1.mov", "Scan %1.tiff"};
        const QString name = kNames.at(g % kNames.size()).arg(g + 1);
        static const QStringList kPlaces = {"/Pictures/Trip", "/Downloads", "/Documents/Backup", "/Desktop"};
        // Two copies for even groups and three for odd ones. With four places to choose from, each
        // copy gets a folder of its own. The dates are drawn from `big` too, since old() without
        // it would move the writer's sequence.
        const int copies = 2 + g % 2;
        for (int k = 0; k < copies; ++k)
            w.file(c.home + kPlaces.at((g + k) % kPlaces.size()) + QLatin1Char('/') + name, content,
                   w.old(big, 30, 900));
    }
    // Large, old files.
    for (int i = 0; i < s.bigFiles; ++i) {
        static const QStringList kBig = {"/Movies/%1.mov", "/Downloads/%1.dmg", "/Downloads/%1.zip", "/Music/%1.aiff",
                                         "/Documents/%1 Archive.tar"};
        // The megabytes are widened to std::size_t before the multiplication, as larger settings
        // could overflow an int. The index in the name keeps two files of the same word and folder
        // apart.
        w.sparseFile(c.home + kBig.at(i % kBig.size()).arg(w.word(2, 3) + QString::number(i)),
                     std::size_t(r.between(s.bigFileMb / 8 + 1, s.bigFileMb)) * 1024 * 1024, w.old(200, 1500));
    }
    for (int i = 0; i < std::max(4, s.documents / 200); ++i)
        w.randomFile(c.home + QStringLiteral("/Music/%1/%2 %3.mp3").arg(w.word(2, 2)).arg(w.word(2, 2)).arg(i),
                     std::size_t(r.between(50000, 400000)), w.old(10, 2000));
}

// --- startup items ---------------------------------------------------------------------

// One launch property list of the sample: where it lies, what it starts, and
// whether the optimizer lists it.
struct LaunchPlant {
    QString plist;
    QString label;
    // A variant because KeepAlive may be a plain yes or no or a dictionary of conditions, and
    // because a missing key is a case of its own that false does not cover.
    QVariant keepAlive;  // invalid: no key
    QString program;
    bool programArguments = true;  // else an empty "ProgramArguments" and "Program"
    // When false, the property list names a program that is not on disk.
    bool makeProgram = true;
    bool binary = false;
    // What startupItems() expects: true puts the program in `agents`, false puts the property
    // list's path in `notListed`. It has no effect on what is written.
    bool listed = true;
};

// Both the writer of the files and startupItems(), which tells what should be found, read this
// table, so a row changed here changes both. It depends on the home folder alone.
QList<LaunchPlant> launchPlants(const QString& home) {
    const QString userAgents = home + QStringLiteral("/Library/LaunchAgents/");
    const QString userDaemons = home + QStringLiteral("/Library/LaunchDaemons/");
    const QString support = QStringLiteral("/Library/Application Support/");
    // As launchd reads it, this keeps a job running again after it ends with an error but not
    // after a normal exit. It is one of two rows whose KeepAlive is a dictionary, and both count
    // as listed.
    const QVariantMap exitConditions{{QStringLiteral("SuccessfulExit"), false}};
    const QVariantMap network{{QStringLiteral("NetworkState"), true}};
    // In the optimizer's order: the user's agents and daemons, the system
    // agents, the global agents and daemons; by name within a folder.
    return {
        {userAgents + "com.microsoft.update.agent.plist", "com.microsoft.update.agent", true,
         support + "Microsoft/MAU/update"},
        {userAgents + "com.velbrin.tarvon.helper.plist", "com.velbrin.tarvon.helper", true,
         support + "Velbrin/VelbrinHelper", true, true, false, false},
        {userDaemons + "com.kalotech.idle.plist", "com.kalotech.idle", false,
         home + "/Library/Application Support/Kalotech/idled", true, true, false, false},
        {userDaemons + "com.kalotech.sync.plist", "com.kalotech.sync", exitConditions,
         home + "/Library/Application Support/Kalotech/syncd"},
        {"/System/Library/LaunchAgents/com.apple.quiet.plist", "com.apple.quiet", QVariant(),
         "/System/Library/CoreServices/quietd", true, true, false, false},
        {"/System/Library/LaunchAgents/com.apple.sampled.plist", "com.apple.sampled", true,
         "/System/Library/CoreServices/sampled", true, true, true},
        {"/Library/LaunchAgents/com.velbrin.QxDaemon.plist", "com.velbrin.QxDaemon", true,
         support + "Velbrin/QxDaemon"},
        {"/Library/LaunchAgents/com.zumotor.updater.plist", "com.zumotor.updater", true, support + "Zumotor/updater",
         false},
        {"/Library/LaunchDaemons/com.velbrin.tarvon.fwhelper.plist", "com.velbrin.tarvon.fwhelper", true,
         support + "Velbrin/fwhelper", true, true, false, false},
        {"/Library/LaunchDaemons/com.zumotor.gone.plist", "com.zumotor.gone", true, support + "Zumotor/gone", true,
         false, false, false},
        {"/Library/LaunchDaemons/com.zumotor.helper.plist", "com.zumotor.helper", network, support + "Zumotor/helper",
         true, true, true},
    };
}

struct KextPlant {
    QString name;
    // Two of the four values, "Safe Boot" and "Root", mark a listed extension. "Local-Root" and a
    // missing key do not, so a reader has to compare whole values and not look for "Root" inside
    // them.
    QVariant required;  // "OSBundleRequired"; invalid: no key
    bool listed;
};

const QList<KextPlant> kKextPlants = {{"ZuAudio", QStringLiteral("Safe Boot"), true},
                                      {"ZuLocal", QStringLiteral("Local-Root"), false},
                                      {"ZuPlain", QVariant(), false},
                                      {"ZuStorage", QStringLiteral("Root"), true}};

// This and the two functions below give paths that are used both when the files are written and
// when startupItems() names them, so the two cannot drift apart.
QString kextPath(const QString& name) { return QStringLiteral("/System/Library/Extensions/") + name + ".kext"; }

QString ownMonitor() { return QStringLiteral("/Library/Application Support/Velbrin/VelbrinMonitor.app"); }
QString loginScript(const QString& home) { return home + QStringLiteral("/Library/Scripts/tidy.sh"); }

// Written with fixed names and dates, after everything else, so the rest of
// the tree stays as it was.
void writeStartupItems(Context& c) {
    Writer& w = c.w;
    // Every write in this function passes this date. A call without it would draw one from the
    // random sequence and so change what writeSoftware() makes afterwards.
    const std::int64_t when = w.date();
    const QByteArray script("#!/bin/sh\nexit 0\n");
    for (const LaunchPlant& p : launchPlants(c.home)) {
        // All the jobs have RunAtLoad, so it cannot serve to tell the listed ones from the others;
        // KeepAlive, the label and the program's presence differ.
        QVariantMap dict{{QStringLiteral("Label"), p.label}, {QStringLiteral("RunAtLoad"), true}};
        if (p.keepAlive.isValid()) dict.insert(QStringLiteral("KeepAlive"), p.keepAlive);
        if (p.programArguments) {
            dict.insert(QStringLiteral("ProgramArguments"), QVariantList{p.program, QStringLiteral("--background")});
        } else {
            // The empty list is written on purpose beside "Program": a reader that takes the first
            // argument without looking at the length would fail here, and one that falls back to
            // "Program" finds the path.
            dict.insert(QStringLiteral("ProgramArguments"), QVariantList{});
            dict.insert(QStringLiteral("Program"), p.program);
        }
        w.plist(p.plist, dict, p.binary ? PlistFormat::Binary : PlistFormat::Xml, when);
        // The program is a small shell script with the executable bit set. The row for
        // com.zumotor.gone skips this, so its property list points to nothing.
        if (p.makeProgram) w.file(p.program, script, when, 0755);
    }
    // A backup copy beside a list, which is not read.
    w.plist(QStringLiteral("/Library/LaunchDaemons/com.zumotor.helper.plist.bak"),
            QVariantMap{{QStringLiteral("Label"), QStringLiteral("com.zumotor.helper")},
                        {QStringLiteral("KeepAlive"), true},
                        {QStringLiteral("Program"), QStringLiteral("/Library/Application Support/Zumotor/helper")}},
            PlistFormat::Xml, when);

    for (const KextPlant& k : kKextPlants) {
        QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.zumotor.driver.") + k.name},
                         {QStringLiteral("CFBundleExecutable"), k.name},
                         {QStringLiteral("CFBundlePackageType"), QStringLiteral("KEXT")}};
        // Left out altogether when the row has no value, since an absent key is the case being
        // shown and an empty string would be another.
        if (k.required.isValid()) info.insert(QStringLiteral("OSBundleRequired"), k.required);
        w.plist(kextPath(k.name) + QStringLiteral("/Contents/Info.plist"), info, PlistFormat::Xml, when);
        w.file(kextPath(k.name) + QStringLiteral("/Contents/MacOS/") + k.name, QByteArray("kext"), when);
    }

    // The product's own monitor, which the optimizer leaves out of the login items.
    w.plist(ownMonitor() + QStringLiteral("/Contents/Info.plist"),
            QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.velbrin.tarvon.monitor")},
                        {QStringLiteral("CFBundleExecutable"), QStringLiteral("VelbrinMonitor")}},
            PlistFormat::Xml, when);
    w.file(ownMonitor() + QStringLiteral("/Contents/MacOS/VelbrinMonitor"), script, when, 0755);
    w.file(loginScript(c.home), script, when, 0755);
    // Four entries, of which startupItems() expects two: the monitor is the product's own, and
    // Gone.app is not on disk. TextEdit.app comes from writeApplications().
    QVariantList items;
    for (const QString& path : {QStringLiteral("/Applications/TextEdit.app"), loginScript(c.home), ownMonitor(),
                                QStringLiteral("/Applications/Gone.app")})
        items.append(QVariantMap{{QStringLiteral("Name"), path.section(u'/', -1)},
                                 {QStringLiteral("URL"), QStringLiteral("file://") + path}});
    // The defaults the user chose so far.
    const auto handler = [](const char* field, const char* value, const char* application) {
        // One entry ties a scheme or a content type to an application. The field's name says which
        // of the two it is, so both kinds can share one list.
        return QVariantMap{{QString::fromLatin1(field), QString::fromLatin1(value)},
                           {QStringLiteral("LSHandlerRoleAll"), QString::fromLatin1(application)}};
    };
    w.plist(c.home + QStringLiteral("/Library/Preferences/com.apple.LaunchServices.plist"),
            QVariantMap{
                {QStringLiteral("LSHandlers"),
                 QVariantList{handler("LSHandlerURLScheme", "http", "com.apple.Safari"),
                              handler("LSHandlerURLScheme", "mailto", "com.apple.mail"),
                              handler("LSHandlerContentType", "public.rtf", "com.microsoft.Word"),
                              handler("LSHandlerContentType", "com.microsoft.word.template", "com.microsoft.Word")}}},
            PlistFormat::Binary, when);
    // The same kind of list is found under "SessionItems" and then under the key
    // "CustomListItems", so the entries sit two levels down.
    w.plist(c.home + QStringLiteral("/Library/Preferences/com.apple.loginitems.plist"),
            QVariantMap{{QStringLiteral("SessionItems"),
                         QVariantMap{{QStringLiteral("CustomListItems"), items},
                                     {QStringLiteral("Controller"), QStringLiteral("CustomListItems")}}}},
            PlistFormat::Xml, when);
}

// The software centre's kinds besides the applications, the bundles its
// inventory leaves out, store receipts and the last-use service's store. Written
// last, so the rest of the tree stays as it was.
void writeSoftware(Context& c, Summary& summary) {
    Writer& w = c.w;
    Random& r = w.random();
    // The keys of summary.software are single bits: 2 for applications here, and 4, 8, 16 and 32
    // for the kinds in the table below. A reader can therefore combine kinds in one mask.
    for (const App& app : c.listed) summary.software[2] << app.path;

    // Store receipts in every fourth listed application.
    for (qsizetype i = 0; i < c.listed.size(); i += 4)
        w.randomFile(c.listed.at(i).path + QStringLiteral("/Contents/_MASReceipt/receipt"), 4096);

    // Left out: a link to an application, the suite's own, one three folders down.
    if (!c.listed.isEmpty())
        w.link(QStringLiteral("/Applications/Shortcut.app"),
               c.listed.first().path.mid(QStringLiteral("/Applications/").size()));
    // What writeApplication() returns is dropped for this application and for the next, so neither
    // gets into c.listed or the summary. No languages are set either, so they have no language
    // folders.
    AppSpec own;
    own.name = QStringLiteral("Velbrin Helper");
    own.identifier = QStringLiteral("com.velbrin.sample.helper");
    own.helpers = false;
    writeApplication(c, own);
    AppSpec three;
    three.folder = QStringLiteral("/Applications/Games/Collection/Classics");
    three.name = w.uniqueWord();
    three.identifier = QStringLiteral("com.") + w.uniqueWord().toLower() + u'.' + three.name;
    three.helpers = false;
    writeApplication(c, three);

    // Plug-ins, widgets, screen savers and preference panes in the system's and
    // the user's Library; one plug-in is in both (the system's is listed).
    struct Kind {
        int flag;
        const char* folder;
        const char* extension;
        const char* type;
    };
    const Kind kinds[] = {{4, "/Internet Plug-Ins", "plugin", "BNDL"},
                          {8, "/Widgets", "wdgt", "BNDL"},
                          {16, "/Screen Savers", "saver", "BNDL"},
                          {32, "/PreferencePanes", "prefPane", "BNDL"}};
    // Bundles per kind and Library: two in the small system and 16 in the large one. A tree
    // without generated applications still gets two.
    const int perFolder = std::max(2, w.scale().apps / 20);
    for (const Kind& kind : kinds) {
        // Starts empty for each kind, so each of the four has its own identifier that appears in
        // both Libraries, and not just the plug-ins.
        QString shared;
        // The system's Library has to come first: the first bundle met with the shared identifier
        // is the one that is listed, and the user's copy is left out.
        for (const QString& library : {QStringLiteral("/Library"), c.home + QStringLiteral("/Library")}) {
            for (int i = 0; i < perFolder; ++i) {
                const QString name = w.uniqueWord();
                const QString exe = QString(name).remove(u' ');
                // Drawn even for the bundle that takes over the shared identifier in the next
                // lines, so that case costs as many draws as the others.
                QString identifier = QStringLiteral("com.") + w.uniqueWord().toLower() + u'.' + exe;
                // True once for each kind, for the first bundle in the user's Library. In the
                // system's Library `shared` is still empty at index 0 and the index is past 0
                // afterwards.
                const bool again = !shared.isEmpty() && i == 0;
                if (again) identifier = shared;
                const QString path =
                    library + QLatin1String(kind.folder) + u'/' + name + u'.' + QLatin1String(kind.extension);
                const std::int64_t installed = w.old(30, 900);
                w.plist(path + QStringLiteral("/Contents/Info.plist"),
                        infoPlist(name, identifier, exe, QLatin1String(kind.type), r), PlistFormat::Xml, installed);
                w.file(path + QStringLiteral("/Contents/MacOS/") + exe,
                       machO(r, {kX86_64}, kBundle, std::size_t(w.scale().sliceKb) * 128, false), installed, 0755);
                if (shared.isEmpty()) shared = identifier;
                if (!again) summary.software[kind.flag] << path;
            }
        }
    }

    // The last-use service's store: most applications used in the last 400 days.
    QVariantMap store;
    for (const App& app : c.listed) {
        // About 15 in 100 applications have no entry in the store or in summary.lastUsed, so they
        // appear as not used at all.
        if (r.chance(15)) continue;
        const QDateTime used = QDateTime::fromSecsSinceEpoch(w.recent(400), Qt::UTC);
        // The same value goes into the file and the summary, in whole seconds and in UTC, so a
        // test can compare the two directly.
        store.insert(app.identifier, used);
        summary.lastUsed.insert(app.identifier, used);
    }
    w.plist(c.home + QStringLiteral("/Library/Application Support/Velbrin/QxDaemon/appUsage.plist"), store,
            PlistFormat::Xml);
}

// Applications with leftovers of every kind the uninstaller looks for, with
// decoys beside them that are not theirs, and the Dock's database. Fixed
// names and contents: the rest of the tree stays as it was.
struct LeftoverPlant {
    QString name;        // "Qyx Ledger"
    QString maker;       // "qyxsoft"
    QString tail;        // last component of the identifier
    bool systemSupport;  // its support folder and helper in /Library, else in the user's
};

void writeLeftovers(Context& c, Summary& summary) {
    Writer& w = c.w;
    // One fixed date, 20 days before the generation date, for the files written through the writer
    // here. As no number is drawn, the tree is otherwise the same with and without --leftovers.
    const std::int64_t when = w.date() - 20 * 86400;
    const QString home = c.home;
    auto bundle = [&](const QString& path, const QString& name, const QString& identifier, const char* type) {
        const QString exe = QString(name).remove(u' ');
        QVariantMap info{{"CFBundleName", name},
                         {"CFBundleIdentifier", identifier},
                         {"CFBundleExecutable", exe},
                         {"CFBundlePackageType", QLatin1String(type)},
                         {"CFBundleShortVersionString", QStringLiteral("2.4.1")},
                         {"CFBundleVersion", QStringLiteral("241")}};
        w.plist(path + QStringLiteral("/Contents/Info.plist"), info, PlistFormat::Xml, when);
        w.file(path + QStringLiteral("/Contents/MacOS/") + exe, QByteArray(2048, 'x'), when, 0755);
        w.file(path + QStringLiteral("/Contents/Resources/") + exe + QStringLiteral(".icns"), QByteArray(512, 'i'),
               when);
    };
    auto text = [&](const QString& path, const QString& what) { w.file(path, what.toUtf8() + '\n', when); };
    auto launchItem = [&](const QString& path, const QString& program) {
        w.plist(path,
                QVariantMap{{"Label", QFileInfo(path).completeBaseName()},
                            {"ProgramArguments", QStringList{program, QStringLiteral("--background")}},
                            {"RunAtLoad", true}},
                PlistFormat::Xml, when);
    };

    const QList<LeftoverPlant> plants = {
        {QStringLiteral("Qyx Ledger"), QStringLiteral("qyxsoft"), QStringLiteral("Qyxbook"), false},
        {QStringLiteral("Vorn Atlas"), QStringLiteral("vornlabs"), QStringLiteral("Vornmap"), true}};
    QStringList dockEntries;
    for (const LeftoverPlant& p : plants) {
        // The plants have a name, a name without its blank, and an identifier whose tail is
        // another word again: "Qyx Ledger", "QyxLedger" and "com.qyxsoft.Qyxbook". Which files use
        // which form is what makes a leftover certain, possible or a decoy.
        const QString compact = QString(p.name).remove(u' ');
        const QString identifier = QStringLiteral("com.") + p.maker + u'.' + p.tail;
        const QString app = QStringLiteral("/Applications/") + p.name + QStringLiteral(".app");
        Leftovers left;
        left.identifier = identifier;
        bundle(app, p.name, identifier, "APPL");
        left.sure << app;

        // Sure: named as the application or its identifier.
        const QString download = home + QStringLiteral("/Downloads/") + p.name + QStringLiteral(".dmg");
        w.file(download, QByteArray(8192, 'd'), when);
        // Named after the identifier's last part and not after the shown name. For the first plant
        // it lies in the user's Library, for the second in the system's.
        const QString support = (p.systemSupport ? QStringLiteral("/Library") : home + QStringLiteral("/Library")) +
                                QStringLiteral("/Application Support/") + p.tail;
        text(support + QStringLiteral("/settings.json"), QStringLiteral("{}"));
        text(support + QStringLiteral("/Data/library.db"), QStringLiteral("data"));
        const QString log = QStringLiteral("/Library/Logs/") + p.name + QStringLiteral(".log");
        text(log, QStringLiteral("started"));
        const QString crash =
            home + QStringLiteral("/Library/Logs/DiagnosticReports/") + compact + QStringLiteral(".crash");
        text(crash, QStringLiteral("crashed"));
        const QString prefs = home + QStringLiteral("/Library/Preferences/") + identifier + QStringLiteral(".plist");
        w.plist(prefs, QVariantMap{{"LastWindow", QStringLiteral("main")}}, PlistFormat::Xml, when);
        const QString caches = home + QStringLiteral("/Library/Caches/") + identifier;
        text(caches + QStringLiteral("/Cache.db"), QStringLiteral("cache"));
        const QString state =
            home + QStringLiteral("/Library/Saved Application State/") + identifier + QStringLiteral(".savedState");
        text(state + QStringLiteral("/windows.plist"), QStringLiteral("state"));
        const QString container = home + QStringLiteral("/Library/Containers/") + identifier;
        text(container + QStringLiteral("/Data/Library/Preferences/x.plist"), QStringLiteral("x"));
        // The helper lies in a folder named after the maker or outside the Library altogether, so
        // its own path does not lead to the application. The link is the launch item below, which
        // starts it and bears the identifier.
        const QString helper =
            p.systemSupport ? QStringLiteral("/Library/Application Support/") + p.maker + QStringLiteral("/helper")
                            : QStringLiteral("/usr/local/libexec/") + p.maker + QStringLiteral("-helper");
        w.file(helper, QByteArray(4096, 'h'), when, 0755);
        launchItem((p.systemSupport ? QStringLiteral("/Library/LaunchDaemons/")
                                    : home + QStringLiteral("/Library/LaunchAgents/")) +
                       identifier + QStringLiteral(".helper.plist"),
                   helper);
        // Folders are entered once as a whole, not file by file: `support` and `container` stand
        // for everything below them.
        left.sure << download << support << log << crash << prefs << caches << state << container << helper;

        // Possible: names containing the name or the identifier, the maker's plug-in.
        const QString installer = home + QStringLiteral("/Downloads/") + p.name + QStringLiteral(" Installer");
        text(installer + QStringLiteral("/Read Me.txt"), QStringLiteral("install"));
        const QString pro = home + QStringLiteral("/Library/Preferences/") + identifier + QStringLiteral("Pro.plist");
        w.plist(pro, QVariantMap{{"Registered", false}}, PlistFormat::Xml, when);
        const QString documents = home + QStringLiteral("/Documents/") + p.name;
        text(documents + QStringLiteral("/Project.txt"), QStringLiteral("work"));
        const QString plugin = QStringLiteral("/Library/Internet Plug-Ins/") + compact + QStringLiteral("Web.plugin");
        bundle(plugin, compact + QStringLiteral("Web"), QStringLiteral("com.") + p.maker + QStringLiteral(".webplugin"),
               "BNDL");
        // The plug-in is a real bundle in the place where plug-ins are looked for, so the software
        // inventory has to expect it too, besides its place among the possible leftovers.
        summary.software[4] << plugin;
        left.possible << installer << pro << documents << plugin;

        // Decoys: another application whose name differs by a blank, a document
        // carrying the name, a launch item whose program is the system's, a
        // container of a longer identifier.
        const QString twin = QStringLiteral("/Applications/") + compact + QStringLiteral(".app");
        // The twin is QyxLedger.app beside "Qyx Ledger.app", with the identifier
        // com.qyxsoft.QyxLedgerLite. It is installed software in its own right and therefore goes
        // into the application list, not into the leftovers.
        bundle(twin, compact, QStringLiteral("com.") + p.maker + u'.' + compact + QStringLiteral("Lite"), "APPL");
        summary.software[2] << twin;
        text(home + QStringLiteral("/Documents/Notes on ") + p.name + QStringLiteral(".txt"), QStringLiteral("notes"));
        text(home + QStringLiteral("/Documents/") + p.name + QStringLiteral(".txt"), QStringLiteral("notes"));
        w.file(QStringLiteral("/usr/libexec/") + p.maker + QStringLiteral("d"), QByteArray(1024, 's'), when, 0755);
        // This launch item bears the application's identifier, but its program is in /usr/libexec.
        // Neither the item nor the program is entered as a leftover.
        launchItem(home + QStringLiteral("/Library/LaunchAgents/") + identifier + QStringLiteral(".system.plist"),
                   QStringLiteral("/usr/libexec/") + p.maker + QStringLiteral("d"));
        text(home + QStringLiteral("/Library/Containers/") + identifier + QStringLiteral(".agent/Data/x"),
             QStringLiteral("agent"));
        // Named after the identifier's tail, whereas the log that counts as a leftover bears the
        // shown name and lies in the system's Library.
        text(home + QStringLiteral("/Library/Logs/") + p.tail + QStringLiteral(".log"), QStringLiteral("other"));

        summary.software[2] << app;
        // Keyed by the path of the bundle, which is also the first entry of its `sure` list.
        summary.leftovers.insert(app, left);
        dockEntries << identifier << QStringLiteral("com.") + p.maker + u'.' + compact + QStringLiteral("Lite");
    }

    // The Dock's database: its applications by identifier.
    const QString dock = home + QStringLiteral("/Library/Application Support/Dock/desktoppicture-0F1E.db");
    // SQLite makes the database file but not the folders above it. On failure the writer has
    // already put the error in the summary.
    if (!w.folder(QFileInfo(dock).path())) return;
    sqlite3* db = nullptr;
    // SQLite opens the file itself and knows nothing of the sample root, so it has to be given the
    // path on the host.
    const QByteArray file = QFile::encodeName(vb::root::hostPath(dock));
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        summary.error = dock + QStringLiteral(": cannot be written");
        // SQLite may hand out a connection even when opening fails, and it has to be closed then
        // as well. Closing a null pointer does nothing.
        sqlite3_close(db);
        return;
    }
    sqlite3_exec(db, "create table apps (item_id integer primary key, title text, bundleid text)", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* insert = nullptr;
    // The parameter ?1 stands in both columns, so one bind fills the title and the bundle
    // identifier with the same text.
    sqlite3_prepare_v2(db, "insert into apps (title, bundleid) values (?1, ?1)", -1, &insert, nullptr);
    for (const QString& identifier : dockEntries + QStringList{QStringLiteral("com.apple.Safari")}) {
        const QByteArray bytes = identifier.toUtf8();
        // SQLITE_TRANSIENT makes SQLite keep its own copy of the text, since `bytes` is gone at
        // the end of each turn.
        sqlite3_bind_text(insert, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A statement has to be reset before it can be bound and run again for the next
        // identifier.
        sqlite3_reset(insert);
    }
    // Comes before the close, because sqlite3_close() refuses to close a connection that still has
    // an open statement.
    sqlite3_finalize(insert);
    sqlite3_close(db);
    // Counted by hand, as the file did not go through the writer. For the same reason its size is
    // not in the byte total, and it keeps the real time of writing as its date.
    ++summary.files;
    summary.dockDatabase = dock;
}

// One tool the toolbox installed, a version behind the catalogue's, in the
// tools folder (written without the random stream: the rest of the tree stays
// as it was).
void writeToolbox(Context& c) {
    Writer& w = c.w;
    // Nothing is entered in the summary for this bundle, and both files take the generation date,
    // so no number is drawn.
    const QString app = QStringLiteral("/Applications/VelbrinTools/VelbrinRest.app/Contents");
    const QVariantMap info{{"CFBundleName", "VelbrinRest"},         {"CFBundleIdentifier", "com.velbrin.toolbox.rest"},
                           {"CFBundleExecutable", "VelbrinRest"},   {"CFBundlePackageType", "APPL"},
                           {"CFBundleShortVersionString", "1.0.0"}, {"CFBundleVersion", "1.0.0"},
                           {"CFBundleInfoDictionaryVersion", "6.0"}};
    w.plist(app + QStringLiteral("/Info.plist"), info, PlistFormat::Xml, w.date());
    w.file(app + QStringLiteral("/MacOS/VelbrinRest"), "#!/bin/sh\nexit 0\n", w.date(), 0755);
}

}  // namespace

// Tells what the startup scan of a generated tree should show, without reading the disk. It builds
// the home folder from the login itself, so it is right for trees whose home is /Users/<login>,
// the form the Context uses.
StartupItems startupItems(const QString& login) {
    const QString home = QStringLiteral("/Users/") + login;
    StartupItems items;
    items.loginItems = {QStringLiteral("/Applications/TextEdit.app"), loginScript(home)};
    // The lists keep the order of the table, so a test that compares them in order depends on the
    // order of its rows.
    for (const LaunchPlant& p : launchPlants(home)) {
        if (p.listed)
            items.agents << p.program;
        else
            items.notListed << p.plist;
    }
    items.notListed << QStringLiteral("/Library/LaunchDaemons/com.zumotor.helper.plist.bak") << ownMonitor();
    items.daemonAgent = QStringLiteral("/Library/Application Support/Velbrin/QxDaemon");
    // The condition picks one of the two lists, and the path is appended to that one.
    for (const KextPlant& k : kKextPlants) (k.listed ? items.extensions : items.notListed) << kextPath(k.name);
    return items;
}

// The root folder has to exist already; it is not made here. The steps' results are not checked
// one by one: the first error stays in the returned summary, and callers have to ask summary.ok()
// before they use the tree.
Summary generate(const Options& options) {
    Summary summary;
    if (options.root.isEmpty() || !QFileInfo(options.root).isDir()) {
        summary.error = QStringLiteral("the root folder %1 does not exist").arg(options.root);
        return summary;
    }
    // The login becomes one folder name under /Users. A slash would make it several levels, and a
    // leading dot would allow "." and ".." or give a hidden folder.
    if (options.login.isEmpty() || options.login.contains(u'/') || options.login.startsWith(u'.')) {
        summary.error = QStringLiteral("the login name %1 cannot name a folder").arg(options.login);
        return summary;
    }
    // The root and login of the process are given back when the generation ends.
    vb::root::ScopedRoot rootSwitch(QDir(options.root).absolutePath(), options.login);
    // Reads the name back after the switch, because the files would otherwise go to another user's
    // folder than the one the caller and the marker name.
    if (vb::root::loginName() != options.login) {
        summary.error = QStringLiteral("the login name %1 was refused").arg(options.login);
        return summary;
    }
    Writer w(options, summary);
    // Has to follow the switch of root and login, since macHome() answers for the login that is
    // current at that moment.
    Context c{w, vb::root::macHome(), options.documentTypes, {}, {}, {}};
    // Written before everything else, so a tree that is left unfinished by an error already
    // carries the marker and can be removed with --replace. Its date is given, so it draws no
    // number.
    w.file(QLatin1Char('/') + markerName(),
           QStringLiteral("seed=%1\nsize=%2\nlogin=%3\n")
               .arg(options.seed)
               .arg(options.size == Size::Large ? "large" : "small")
               .arg(options.login)
               .toUtf8(),
           w.date());
    // Comes first among the parts because it fills the lists of applications and makers that most
    // of the others draw from. The order of all these calls is part of the result: exchanging two
    // of them gives another tree for the same seed.
    writeApplications(c);
    writePreferences(c);
    writeUserLibrary(c);
    writeBrowsers(c);
    writeSystem(c);
    writeUserFiles(c);
    writeStartupItems(c);
    writeSoftware(c, summary);
    // The optional parts come after those that draw names and sizes, so a tree with them has the
    // same remaining contents as one without.
    if (options.leftovers) writeLeftovers(c, summary);
    if (options.profileFixture) writeProfileFixture(c, options.login);
    writeToolbox(c);
    return summary;
}

}  // namespace vb::samplemac
