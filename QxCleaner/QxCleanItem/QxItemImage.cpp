#include "QxCleaner/QxCleanItem/QxItemImage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QThread>

#include <mutex>

#include "platform/bundles/locale.h"
#include "platform/bundles/resources.h"
#include "platform/workspace/icons.h"

namespace {

constexpr int kIconSide = 16;

// `image` fitted into 16 x 16, keeping its proportions, centred on a clear square.
QImage fitted(const QImage& image) {
    if (image.isNull() || image.size() == QSize(kIconSide, kIconSide)) return image;
    const QImage scaled = image.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage square(kIconSide, kIconSide, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage((kIconSide - scaled.width()) / 2, (kIconSide - scaled.height()) / 2, scaled);
    painter.end();
    return square;
}

QImage loadBundleImage(const QString& name) {
    const QString path = vb::imageResourcePath(QLatin1String(kQxCleanerBundleIdentifier), name);
    if (path.isEmpty()) return {};
    QImageReader reader(path);
    const QSize natural = reader.size();
    if (natural.isValid() && !natural.isEmpty())  // vector images are drawn at the final size
        reader.setScaledSize(natural.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio));
    return fitted(reader.read());
}

}  // namespace

QImage qxLanguageFlag(const QString& language) {
    // Each flag is drawn once per process: the language scan shows the same few
    // flags on thousands of items.
    static std::mutex mutex;
    static QHash<QString, QImage> flags;
    const QString identifier = vb::canonicalLanguageIdentifier(language);
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto known = flags.constFind(identifier);
        if (known != flags.cend()) return *known;
    }
    QImage flag;
    if (!identifier.isEmpty()) flag = loadBundleImage(identifier);
    if (flag.isNull()) flag = loadBundleImage(QLatin1String(kQxLanguagesImageName));
    if (flag.isNull()) return flag;  // no image found (yet): asked again next time
    std::lock_guard<std::mutex> lock(mutex);
    flags.insert(identifier, flag);
    return flag;
}

QString qxLanguageName(const QString& language) {
    const QString identifier = vb::canonicalLanguageIdentifier(language);
    if (identifier.isEmpty()) return {};
    const QString name = vb::languageDisplayName(identifier);
    // The display-name lookup answers the identifier itself when no language matches.
    if (name == identifier) return {};
    return name;
}

namespace {

bool isGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

bool onGuiThread() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

QImage qxFileIcon(const QString& macPath) {
    if (!isGuiApplication()) return {};
    // Read and drawn from the icon files themselves: safe off the main thread.
    return fitted(vb::workspace::iconImageForFile(macPath, kIconSide));
}

QxLazyIcon::~QxLazyIcon() { delete image_.load(std::memory_order_acquire); }

QxLazyIcon::QxLazyIcon(QxLazyIcon&& other) noexcept
    : source_(std::move(other.source_)), image_(other.image_.exchange(nullptr, std::memory_order_acq_rel)) {}

QxLazyIcon& QxLazyIcon::operator=(QxLazyIcon&& other) noexcept {
    if (this != &other) {
        source_ = std::move(other.source_);
        delete image_.exchange(other.image_.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_acq_rel);
    }
    return *this;
}

const QImage* QxLazyIcon::publish(QImage image) const {
    auto* fresh = new QImage(std::move(image));
    QImage* expected = nullptr;
    if (image_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        return fresh;
    delete fresh;  // another thread drew it first: the same picture
    return expected;
}

QImage QxLazyIcon::image() const {
    if (const QImage* drawn = image_.load(std::memory_order_acquire)) return *drawn;
    // Off the GUI thread a read draws nothing: scan threads never pay for icons.
    if (source_.isEmpty() || !onGuiThread()) return {};
    return *publish(qxFileIcon(source_));
}

void QxLazyIcon::prepare(Drawn* drawn) const {
    if (source_.isEmpty() || image_.load(std::memory_order_acquire) || !isGuiApplication()) return;
    if (!drawn) {
        publish(qxFileIcon(source_));
        return;
    }
    auto known = drawn->constFind(source_);
    if (known == drawn->cend()) known = drawn->insert(source_, qxFileIcon(source_));
    publish(*known);
}

void QxLazyIcon::setImage(const QImage& image) { delete image_.exchange(new QImage(image), std::memory_order_acq_rel); }
