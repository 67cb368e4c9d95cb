#pragma once
// Images of the result items: flags from the cleaner library's own bundle and
// workspace icons of files and applications, all at 16 x 16.

#include "qxcleaner_export.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <atomic>
#include <memory>

// The cleaner library's bundle identifier; its images are Qt resources under
// ":/com.velbrin.tarvon.cleaner/".
inline constexpr const char* kQxCleanerBundleIdentifier = "com.velbrin.tarvon.cleaner";
// The image shown for a language that has no flag of its own.
inline constexpr const char* kQxLanguagesImageName = "languages";

// The flag of a language identifier or lproj folder name ("fr", "French",
// "pt_BR"), found by its canonical identifier, else the image "languages";
// 16 x 16. Safe from any thread.
QXCLEANER_EXPORT QImage qxLanguageFlag(const QString& language);

// The name shown for a language: the system locale's display name of its
// canonical identifier; empty when the locale has no name for it.
QXCLEANER_EXPORT QString qxLanguageName(const QString& language);

// The workspace icon of the item at a Mac path, 16 x 16, from any thread; a
// null image when there is no GUI application.
QXCLEANER_EXPORT QImage qxFileIcon(const QString& macPath);

// An icon taken from a Mac path and drawn the first time it is read, so that
// items made on a scan thread (or by the thousand) cost no drawing until a page
// shows them. A page may have it drawn ahead on another thread (prepare()), so
// that showing it costs the main thread nothing; whichever draws first, the
// image is the same and is kept. setImage() replaces it, before the item is
// shared with other threads.
class QXCLEANER_EXPORT QxLazyIcon {
public:
    QxLazyIcon() = default;
    explicit QxLazyIcon(const QString& macPath) : source_(macPath) {}
    ~QxLazyIcon();
    QxLazyIcon(QxLazyIcon&& other) noexcept;
    QxLazyIcon& operator=(QxLazyIcon&& other) noexcept;

    // The icon; drawn here when not drawn yet and read on the GUI thread (off
    // it, a null image until drawn).
    QImage image() const;
    // Pictures drawn by one pass over many icons, by their source (one
    // thread's): an application's icon shown on several rows is drawn once.
    using Drawn = QHash<QString, QImage>;
    // Draws the icon unless it is drawn already; from any thread. With `drawn`,
    // the picture of the same source drawn earlier in the pass is taken.
    void prepare(Drawn* drawn = nullptr) const;
    void setImage(const QImage& image);

private:
    const QImage* publish(QImage image) const;

    QString source_;
    // Null until drawn or set; a pointer, as most icons of a long result list
    // are never drawn. Set once (by whichever thread draws first), then read.
    mutable std::atomic<QImage*> image_{nullptr};
};
