/*
 * Compares picture files with the PNG of the same name in a reference folder, or stores them there
 * when updating. matchReferences and compareWithReferences both end in compareWithReferenceFolder,
 * which takes each picture through differingPixels and, on a mismatch, saves what
 * differencePicture draws. Both pixel functions normalise their images first. Failures are
 * gathered as lines of text rather than ending the run, so one call reports every bad picture.
 */
#include "tests/support/reference_images.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSet>
#include <algorithm>
#include <cstdlib>

namespace vb::test {

namespace {

// One 32-bit format lets scan lines be read as QRgb. The ratio is reset because QPainter would
// draw an image of ratio 2 at half its pixel size.
QImage normalised(const QImage& image) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    out.setDevicePixelRatio(1);
    return out;
}

// The tolerance itself still passes: with 8, channel values 100 and 108 are equal, 100 and 109
// differ.
bool differs(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance ||
           std::abs(qBlue(a) - qBlue(b)) > tolerance || std::abs(qAlpha(a) - qAlpha(b)) > tolerance;
}

}  // namespace

QString referenceFolder() { return QStringLiteral(VELBRIN_REFERENCE_DIR); }

QString picturesFolder(const QString& subfolder) {
    QString dir = qEnvironmentVariable("VELBRIN_SHOTS_DIR");
    // A folder from the environment is used as it stands, without `subfolder`.
    if (dir.isEmpty()) {
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        if (!subfolder.isEmpty()) dir += u'/' + subfolder;
    }
    if (!QDir().mkpath(dir)) {
        ADD_FAILURE() << "cannot make the pictures' folder " << dir.toStdString();
        return QString();
    }
    return dir;
}

::testing::AssertionResult matchReferences(const QStringList& pictureFiles, const QString& set, int tolerance) {
    const QStringList wrong = compareWithReferences(pictureFiles, set, tolerance);
    if (wrong.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong.join(u'\n').toStdString();
}

bool updatingReferences() { return qEnvironmentVariable("VELBRIN_UPDATE_REFERENCES") == QLatin1String("1"); }

int differingPixels(const QImage& picture, const QImage& reference, int tolerance) {
    // -1 keeps "not comparable" apart from 0, which callers take as a match.
    if (picture.isNull() || reference.isNull() || picture.size() != reference.size()) return -1;
    const QImage a = normalised(picture), b = normalised(reference);
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (differs(ra[x], rb[x], tolerance)) ++count;
    }
    return count;
}

QImage differencePicture(const QImage& picture, const QImage& reference, int tolerance) {
    const QImage a = normalised(picture), b = normalised(reference);
    // Sized to the larger of each dimension, so pictures of different sizes fit. With w = 100 the
    // result is 308 wide, its panels starting at 0, 104 and 208.
    const int w = std::max(a.width(), b.width()), h = std::max(a.height(), b.height());
    const int gap = 4;
    QImage out(3 * w + 2 * gap, h, QImage::Format_ARGB32);
    out.fill(QColor(128, 128, 128));
    QImage marks(w, h, QImage::Format_ARGB32);
    marks.fill(Qt::white);
    {
        // The inner scope ends this painter before setPixel writes to `marks` directly.
        QPainter p(&marks);
        p.setOpacity(0.25);
        p.drawImage(0, 0, b);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inA = a.rect().contains(x, y), inB = b.rect().contains(x, y);
            // A pixel that only one image covers counts as differing. Where inA equals inB and inA
            // holds, the point lies in both, so pixel() is not asked outside an image.
            if (inA != inB || (inA && differs(a.pixel(x, y), b.pixel(x, y), tolerance)))
                marks.setPixel(x, y, qRgb(255, 0, 255));
        }
    QPainter p(&out);
    p.drawImage(0, 0, b);
    p.drawImage(w + gap, 0, a);
    p.drawImage(2 * (w + gap), 0, marks);
    return out;
}

QStringList compareWithReferences(const QStringList& pictureFiles, const QString& set, int tolerance) {
    return compareWithReferenceFolder(pictureFiles, QDir(referenceFolder()).filePath(set), tolerance);
}

QStringList compareWithReferenceFolder(const QStringList& pictureFiles, const QString& referenceFolderPath,
                                       int tolerance) {
    QStringList failures;
    const QDir folder(referenceFolderPath);
    const bool update = updatingReferences();
    if (update && !QDir().mkpath(folder.path())) return {QStringLiteral("cannot make %1").arg(folder.path())};

    QSet<QString> answered;
    for (const QString& file : pictureFiles) {
        const QString name = QFileInfo(file).fileName();
        // Recorded before the picture is read, so an unreadable one does not also count as missing
        // below, where updating would delete its reference.
        answered.insert(name);
        const QString referenceFile = folder.filePath(name);
        const QImage picture(file);
        if (picture.isNull()) {
            failures << QStringLiteral("%1: cannot read the picture").arg(file);
            continue;
        }
        if (update) {
            const QImage old(referenceFile);
            // A missing reference loads as a null image and gives -1, not 0, so it goes on to be
            // written.
            if (differingPixels(picture, old, tolerance) == 0) continue;  // keep the file: no noise in the history
            // QFile::copy does not overwrite, so the old file has to go first.
            QFile::remove(referenceFile);
            if (!QFile::copy(file, referenceFile)) failures << QStringLiteral("cannot write %1").arg(referenceFile);
            continue;
        }
        const QImage reference(referenceFile);
        if (reference.isNull()) {
            failures << QStringLiteral("%1: no reference picture %2 (tools/screenshot/update-references.sh makes it)")
                            .arg(name, referenceFile);
            continue;
        }
        const int count = differingPixels(picture, reference, tolerance);
        // completeBaseName drops only the last suffix: "disk.dark.png" gives "disk.dark-diff.png".
        const QString diffFile = QFileInfo(file).path() + u'/' + QFileInfo(file).completeBaseName() + "-diff.png";
        if (count == 0) {
            QFile::remove(diffFile);  // from an earlier failing run
            continue;
        }
        differencePicture(picture, reference, tolerance).save(diffFile);
        // Null images were turned away above, so a negative count here means the sizes differ.
        failures << (count < 0 ? QStringLiteral("%1: %2 x %3 where the reference is %4 x %5; see %6")
                                     .arg(name)
                                     .arg(picture.width())
                                     .arg(picture.height())
                                     .arg(reference.width())
                                     .arg(reference.height())
                                     .arg(diffFile)
                               : QStringLiteral("%1: %2 pixels differ from the reference; see %3")
                                     .arg(name)
                                     .arg(count)
                                     .arg(diffFile));
    }
    // References that no picture answers any more.
    for (const QString& name : folder.entryList({QStringLiteral("*.png")}, QDir::Files)) {
        // `pictureFiles` must therefore be the complete set: updating with only some of the
        // pictures deletes the references of the rest. Subfolders are not searched.
        if (answered.contains(name)) continue;
        if (update)
            QFile::remove(folder.filePath(name));
        else
            failures << QStringLiteral("%1: reference without a picture (%2)").arg(name, folder.filePath(name));
    }
    return failures;
}

}  // namespace vb::test
