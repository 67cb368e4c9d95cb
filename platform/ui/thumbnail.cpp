#include "platform/ui/thumbnail.h"

#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/system/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace vb::ui {

namespace {

// A file that notes whether its reader asked for bytes past its end: a JPEG
// decoder that runs out of data makes up the rest of the picture and reports
// success, so running out is the only sign of a cut file.
class EndWatchingFile : public QFile {
public:
    using QFile::QFile;
    bool ranOut() const { return ranOut_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = QFile::readData(data, maxSize);
        if (n == 0 && maxSize > 0) ranOut_ = true;
        return n;
    }

private:
    bool ranOut_ = false;
};

// The picture of `hostPath` shrunk into `bound`; null when it is no image,
// too large by its header, or does not decode.
QImage decodeInto(const QString& hostPath, const QSize& bound) {
    if (bound.isEmpty()) return QImage();
    // By its bytes: a name that is not valid UTF-8 is escaped text.
    const QByteArray bytes = encodeHostName(hostPath);
    struct stat st;
    if (::stat(bytes.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return QImage();
    // Closed here, after the file and the reader (declared after it) are gone:
    // the one close of the descriptor is then our own call.
    const vb::UniqueFd fd(::open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return QImage();
    EndWatchingFile file;
    // Unbuffered: the reader's own requests reach the file as they are made.
    if (!file.open(fd.get(), QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return QImage();
    QImageReader reader(&file);
    const QByteArray format = reader.format();  // by the content; empty again after the read
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) return QImage();
    if (qint64(stored.width()) * qint64(stored.height()) > kThumbnailPixelLimit) return QImage();

    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize shown = turned ? stored.transposed() : stored;
    QSize target = shown;
    if (shown.width() > bound.width() || shown.height() > bound.height())
        target = shown.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    reader.setAutoTransform(true);
    if (target != shown) reader.setScaledSize(turned ? target.transposed() : target);
    QImage image = reader.read();
    if (image.isNull()) return QImage();
    if (format == "jpeg" && file.ranOut()) return QImage();
    return image;
}

// Blurs the alpha of `image` (premultiplied black) with three box passes each
// way, a cheap stand-in for a gaussian.
void blurAlpha(QImage& image, int radius) {
    if (radius < 1) return;
    const int w = image.width(), h = image.height();
    std::vector<int> line(std::size_t(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> QRgb& {
                return reinterpret_cast<QRgb*>(image.scanLine(horizontal ? o : i))[horizontal ? i : o];
            };
            for (int i = 0; i < inner; ++i) line[std::size_t(i)] = qAlpha(at(i));
            int sum = 0;
            for (int i = -radius; i <= radius; ++i) sum += line[std::size_t(std::clamp(i, 0, inner - 1))];
            for (int i = 0; i < inner; ++i) {
                const int a = sum / (2 * radius + 1);
                at(i) = qRgba(0, 0, 0, a);
                sum += line[std::size_t(std::min(i + radius + 1, inner - 1))];
                sum -= line[std::size_t(std::max(i - radius, 0))];
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

// The picture in a white frame with a soft shadow below it, inside `bound`.
QImage framed(const QString& hostPath, const QSize& bound) {
    const int side = std::min(bound.width(), bound.height());
    const int border = std::max(1, side / 32);
    const int margin = std::max(2, side / 24);  // room for the shadow on every side
    const int inset = border + margin;
    const QImage picture = decodeInto(hostPath, bound - QSize(2 * inset, 2 * inset));
    if (picture.isNull()) return QImage();

    const QRect frame(margin, margin, picture.width() + 2 * border, picture.height() + 2 * border);
    QImage out(frame.width() + 2 * margin, frame.height() + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QImage shadow(out.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.fillRect(frame.translated(0, std::max(1, margin / 3)), QColor(0, 0, 0, 110));
    }
    blurAlpha(shadow, std::max(1, margin / 2));
    QPainter p(&out);
    p.drawImage(0, 0, shadow);
    p.fillRect(frame, Qt::white);
    p.drawImage(frame.topLeft() + QPoint(border, border), picture);
    p.end();
    return out;
}

}  // namespace

QImage thumbnailForFile(const QString& macPath, const QSize& size, bool asIcon) {
    if (macPath.isEmpty() || size.isEmpty()) return QImage();
    const QString host = vb::root::hostPath(macPath);
    return asIcon ? framed(host, size) : decodeInto(host, size);
}

}  // namespace vb::ui
