/*
 * Shows one item of a data source at a time, as a picture, as text, or as an icon with name, kind
 * and size. A new source, count or index leads to loadCurrent(), which clears the old state and
 * picks the form by looking at the file. Pictures are decoded and folders measured on a global
 * queue; the results come back to the main thread and are dropped if generation_ has moved on.
 * paintEvent() draws pictures and icons, while text is left to a child editor. The item count is
 * cached, so updateController() has to run after the source's items change.
 */
#include "platform/ui/preview_panel.h"

#include "platform/dispatch/dispatch.h"
#include "platform/files/content_types.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/files/tree_size.h"
#include "platform/log/log.h"
#include "platform/ui/look.h"
#include "platform/ui/thumbnail.h"
#include "platform/values/plist.h"
#include "platform/workspace/icons.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vb::ui {

namespace {

constexpr int kMargin = 20;
constexpr int kIconSize = 128;
const QColor kBackground(38, 38, 38);
const QColor kSecondary(170, 170, 170);

// A guarded pointer: it turns null if the panel is deleted, and sharedPreviewPanel() then makes a
// new one.
QPointer<PreviewPanel>& shared() {
    static QPointer<PreviewPanel> panel;
    return panel;
}

// 1234567 gives 1.2 MB (1,234,567 bytes). Below 1000 the short form already states the exact
// count, so nothing is added. The locale is fixed, so the user's settings do not alter the text.
QString byteText(quint64 bytes) {
    const QLocale c(QLocale::English, QLocale::UnitedStates);
    QString text = c.formattedDataSize(qint64(bytes), 1, QLocale::DataSizeSIFormat);
    if (bytes >= 1000) text += QStringLiteral(" (%1 bytes)").arg(c.toString(bytes));
    return text;
}

// The item's file as the panel reads it: by the bytes of its host path (a
// name that is not valid UTF-8 is escaped text, which QFile and QFileInfo
// would take for another file).
struct HostFile {
    // The members are initialised in the order they are declared, so name has to stay declared
    // before shownName, which is made from it.
    explicit HostFile(const QString& hostPath)
        : bytes(encodeHostName(hostPath)), name(hostPath.section(u'/', -1)), shownName(markHostName(name)) {
        struct stat st;
        // lstat() looks at the link itself and stat() at its target, so a dangling link has isLink
        // true and exists false.
        isLink = ::lstat(bytes.constData(), &st) == 0 && S_ISLNK(st.st_mode);
        exists = ::stat(bytes.constData(), &st) == 0;
        isFile = exists && S_ISREG(st.st_mode);
        isDir = exists && S_ISDIR(st.st_mode);
        size = isFile ? qint64(st.st_size) : 0;
    }
    // Opens `file` on it to read; false when it cannot be read.
    bool open(QFile& file) const {
        // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer; O_CLOEXEC
        // keeps the descriptor out of programs started later.
        const int fd = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        // On success the QFile owns the descriptor and closes it; on failure it is still ours to
        // close.
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
        ::close(fd);
        return false;
    }
    // Its content type, by its name and its first bytes.
    QMimeType mimeType() const {
        QFile file;
        if (isFile && open(file)) return QMimeDatabase().mimeTypeForFileNameAndData(showHostName(name), &file);
        // Folders, missing files and files that cannot be opened are judged by the name alone.
        return QMimeDatabase().mimeTypeForFile(showHostName(name), QMimeDatabase::MatchExtension);
    }
    // The part after the last dot: a.tar.gz gives gz, and a name without a dot gives nothing.
    QString suffix() const { return name.contains(u'.') ? name.section(u'.', -1) : QString(); }

    QByteArray bytes;
    QString name;       // escaped
    QString shownName;  // its stray bytes written out
    bool isLink = false, exists = false, isFile = false, isDir = false;
    qint64 size = 0;
};

// Up to the limit, decoded as UTF-8; a character cut at the limit is left out.
QString readText(const HostFile& host) {
    QFile file;
    if (!host.open(file)) return QString();
    const QByteArray bytes = file.read(kPreviewTextLimit);
    // Stateless makes an incomplete sequence at the end come out as a replacement character at
    // once, which is what the trim below looks for.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    // Only a read that filled the limit can have been cut, so a shorter file keeps its ending as
    // decoded.
    if (bytes.size() == kPreviewTextLimit && text.endsWith(QChar::ReplacementCharacter)) text.chop(1);
    return text;
}

}  // namespace

// Keeps the shared panel from holding a dead pointer. Clearing the source reloads with a count of
// 0, so nothing is asked of the object being destroyed. Any other panel needs its source cleared
// by whoever set it.
PreviewPanelDataSource::~PreviewPanelDataSource() {
    if (PreviewPanel* panel = shared(); panel && panel->dataSource() == this) panel->setDataSource(nullptr);
}

PreviewPanel::PreviewPanel(QWidget* parent) : QWidget(parent, Qt::Tool) {
    // Qt no longer erases the background, so paintEvent() has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(560, 460);
    setFocusPolicy(Qt::StrongFocus);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setFont(look::font(look::Label));
    text_->setFrameShape(QFrame::NoFrame);
    text_->setFocusPolicy(Qt::NoFocus);  // the keys stay with the panel
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    text_->setPalette(palette);
    text_->hide();
}

PreviewPanel::~PreviewPanel() = default;

// The source is not owned. The panel starts over at its first item.
void PreviewPanel::setDataSource(PreviewPanelDataSource* source) {
    source_ = source;
    index_ = 0;
    updateController();
}

// Asks for the count again and keeps the index where it can: 5 with three items left becomes 2,
// and an empty source gives 0. currentItemChanged is not emitted here, even if the index moved.
void PreviewPanel::updateController() {
    count_ = source_ ? std::max(0, source_->numberOfPreviewItemsInPreviewPanel(this)) : 0;
    index_ = std::clamp(index_, 0, std::max(0, count_ - 1));
    loadCurrent();
}

// An index out of range goes to the nearest end. On the first item, Left asks for -1, gets 0 and
// returns without reloading or emitting.
void PreviewPanel::setCurrentPreviewItemIndex(int index) {
    if (count_ == 0) return;
    index = std::clamp(index, 0, count_ - 1);
    if (index == index_) return;
    index_ = index;
    loadCurrent();
    // Emitted after the load, so a receiver already sees the new item's state.
    emit currentItemChanged(index_);
}

void PreviewPanel::makeKeyAndOrderFront() {
    show();
    raise();
    activateWindow();
    setFocus();
}

void PreviewPanel::orderOut() { hide(); }

QString PreviewPanel::shownText() const { return content_ == Content::Text ? text_->toPlainText() : QString(); }

QRect PreviewPanel::contentRect() const { return rect().adjusted(kMargin, kMargin, -kMargin, -kMargin); }

void PreviewPanel::loadCurrent() {
    // Raised before anything else, so work still running for the previous item is dropped even
    // when there is no new item.
    ++generation_;
    image_ = QImage();
    icon_ = QImage();
    name_.clear();
    kind_.clear();
    size_.clear();
    sizePending_ = false;
    text_->hide();
    text_->clear();
    url_ = QUrl();
    hostPath_.clear();
    macPath_.clear();

    // The item is used only during this call; what is needed later is copied into members.
    const PreviewItem* item = (source_ && count_ > 0) ? source_->previewItemAtIndex(this, index_) : nullptr;
    if (!item) {
        content_ = Content::None;
        setWindowTitle(QString());
        update();
        return;
    }
    url_ = item->previewItemURL();
    // Exact to the bytes of the name (escaped text, see host_names.h).
    hostPath_ = vb::hostPathOfFileUrl(url_);
    // A relative path is taken from the working directory, as the root mapping needs a full one.
    if (!hostPath_.isEmpty() && !hostPath_.startsWith(u'/')) hostPath_ = QFileInfo(hostPath_).absoluteFilePath();
    macPath_ = hostPath_.isEmpty() ? QString() : vb::root::macPath(hostPath_);
    const HostFile host(hostPath_);
    const QString title = item->previewItemTitle();
    setWindowTitle(title.isEmpty() ? host.shownName : title);

    // Items outside the root, folders and missing files get the icon form.
    if (macPath_.isEmpty() || !host.isFile) {
        showIcon();
        return;
    }
    // Tried before the general type check, where an XML property list could pass for plain text.
    if (showPropertyList()) return;
    const QMimeType mime = host.mimeType();
    QFile file;
    // Reads the dimensions without decoding the picture; the size is invalid when the format does
    // not tell.
    const QSize header = host.open(file) ? QImageReader(&file).size() : QSize();
    // Multiplied in 64 bits, as 70000 x 70000 would overflow an int. A picture over the limit goes
    // on to the text check and then the icon; one of unknown size is still handed to the decoder.
    const bool tooLarge = header.isValid() && qint64(header.width()) * header.height() > kPreviewImagePixelLimit;
    if (mime.name().startsWith(QLatin1String("image/")) && !tooLarge) {
        content_ = Content::Loading;
        const quint64 generation = generation_;
        const QString mac = macPath_;
        const QSize size = contentRect().size();
        decodedFor_ = size;
        QPointer<PreviewPanel> self(this);
        // The worker gets copies only and does not touch the panel. self is looked at back on the
        // main thread.
        vb::dispatch::asyncGlobal([self, generation, mac, size] {
            QImage image = thumbnailForFile(mac, size, false);
            vb::dispatch::asyncMain([self, generation, image = std::move(image)] {
                // The panel may be gone, or may have moved to another item or size since the
                // decode began.
                if (!self || self->generation_ != generation) return;
                if (image.isNull()) {
                    self->showIcon();
                    return;
                }
                self->image_ = image;
                self->content_ = Content::Image;
                self->update();
            });
        });
        update();
        return;
    }
    // Also takes types derived from plain text, not just text/plain itself.
    if (mime.inherits(QStringLiteral("text/plain"))) {
        showText(readText(host));
        return;
    }
    showIcon();
}

void PreviewPanel::showText(const QString& text) {
    content_ = Content::Text;
    text_->setPlainText(text);
    text_->setGeometry(contentRect());
    text_->show();
    update();
}

// False means the file is not a property list and loadCurrent() should try other forms. True means
// the display is settled, also when the list could not be read and the icon stands in.
bool PreviewPanel::showPropertyList() {
    const HostFile info(hostPath_);
    QFile file;
    QByteArray head;
    // peek() leaves the position at the start, so readAll() below still gets the whole file.
    if (info.open(file)) head = file.peek(64);
    const bool named = info.suffix().compare(QLatin1String("plist"), Qt::CaseInsensitive) == 0;
    const bool binary = head.startsWith("bplist");
    const bool xml = head.trimmed().startsWith("<?xml") && file.peek(1024).contains("<plist");
    // Any one sign is enough: the suffix, the binary header or the XML opening.
    if (!named && !binary && !xml) return false;
    QString text;
    // A file over the limit is not parsed; its text stays empty and it ends in the icon form.
    if (file.isOpen() && info.size <= kPreviewTextLimit) {
        const PlistResult read = readPlist(file.readAll());
        // Within a bound of the file's size: a few kilobytes of shared
        // objects would otherwise unfold into gigabytes of text.
        QString error;
        if (read.ok())
            text = QString::fromUtf8(writePlist(read.value, PlistFormat::Xml, plistWriteBound(info.size), &error));
        if (!error.isEmpty())
            logAt(LogLevel::Warning, "preview", "%s not shown: %s", qPrintable(showHostName(hostPath_)),
                  qPrintable(error));
    }
    if (text.isEmpty()) {
        showIcon();
        // Set after showIcon(), which fills in a kind of its own. The repaint it asked for comes
        // later and shows this one.
        kind_ = QString::fromLatin1(kPreviewNotReadable);
        return true;
    }
    showText(text);
    return true;
}

void PreviewPanel::showIcon() {
    content_ = Content::Icon;
    const HostFile info(hostPath_);
    name_ = info.shownName;
    if (!macPath_.isEmpty()) icon_ = vb::workspace::iconImage(vb::workspace::iconForFile(macPath_), kIconSize);
    const QString type = vb::uti::typeForName(showHostName(info.name), info.isDir);
    // The narrower cases come first, since an application or package is a folder too. A dangling
    // link is not reported as not found but is described by its name.
    if (!info.exists && !info.isLink)
        kind_ = QString::fromLatin1(kPreviewNotFound);
    else if (vb::uti::conformsTo(type, QStringLiteral("com.apple.application-bundle")))
        kind_ = QStringLiteral("Application");
    else if (info.isDir && type != QLatin1String("public.folder"))
        kind_ = QStringLiteral("Package");
    else if (info.isDir)
        kind_ = QStringLiteral("Folder");
    else if (const QMimeType mime = info.mimeType(); mime.isDefault())
        kind_ = QStringLiteral("Document");
    else
        kind_ = mime.comment();

    if (info.isFile) {
        size_ = byteText(quint64(info.size));
    } else if (info.isDir) {
        // A folder's size takes a walk: made on a global queue.
        sizePending_ = true;
        const quint64 generation = generation_;
        const QString host = hostPath_;
        QPointer<PreviewPanel> self(this);
        vb::dispatch::asyncGlobal([self, generation, host] {
            const quint64 bytes = vb::treeSize(host);
            vb::dispatch::asyncMain([self, generation, bytes] {
                // The same test as for pictures: a size that arrives after a change of item is
                // dropped.
                if (!self || self->generation_ != generation) return;
                self->size_ = byteText(bytes);
                self->sizePending_ = false;
                self->update();
            });
        });
    }
    update();
}

void PreviewPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Kept in step even while hidden, as the editor is in no layout.
    text_->setGeometry(contentRect());
    // A hidden widget gets its resize when first drawn: decode again only
    // for another size.
    if ((content_ == Content::Image || content_ == Content::Loading) && contentRect().size() != decodedFor_)
        loadCurrent();
}

// Only the keys handled here are accepted; others go to the base class.
void PreviewPanel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left: setCurrentPreviewItemIndex(index_ - 1); break;
    case Qt::Key_Right: setCurrentPreviewItemIndex(index_ + 1); break;
    case Qt::Key_Space:
    case Qt::Key_Escape: orderOut(); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void PreviewPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    const QRect area = contentRect();
    if (content_ == Content::Image) {
        // Fitted to the area but not enlarged: in an area of 520 x 420, a picture of 1000 x 500 is
        // drawn at 520 x 260 and one of 100 x 50 keeps its size.
        const QSize shown = image_.size().scaled(area.size(), Qt::KeepAspectRatio).boundedTo(image_.size());
        const QRect target(area.x() + (area.width() - shown.width()) / 2,
                           area.y() + (area.height() - shown.height()) / 2, shown.width(), shown.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image_);
        return;
    }
    // Text is drawn by the child editor; an empty panel and one still loading show just the
    // background.
    if (content_ != Content::Icon) return;
    // Centres the block in the area, and in a short panel keeps the icon at the top margin: a
    // height of 420 leaves 104 above it.
    int y = area.y() + std::max(0, (area.height() - kIconSize - 84) / 2);
    if (!icon_.isNull()) p.drawImage(QRect(area.x() + (area.width() - kIconSize) / 2, y, kIconSize, kIconSize), icon_);
    y += kIconSize + 16;
    // Each call moves y down, so the calls run from top to bottom. An empty text still takes up
    // its height, so a size that arrives later shifts nothing.
    auto line = [&](const QString& text, const QFont& font, const QColor& colour, int height) {
        p.setFont(font);
        p.setPen(colour);
        const QRect box(area.x(), y, area.width(), height);
        p.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter,
                   QFontMetrics(font).elidedText(text, Qt::ElideMiddle, area.width()));
        y += height;
    };
    line(name_, look::boldFont(look::Title), Qt::white, 24);
    line(kind_, look::font(look::Label), kSecondary, 20);
    line(size_, look::font(look::Label), kSecondary, 20);
}

// Made without a parent on first use; closing it only hides it, so the same panel comes back.
PreviewPanel* sharedPreviewPanel() {
    QPointer<PreviewPanel>& panel = shared();
    if (!panel) panel = new PreviewPanel();
    return panel;
}

// Lets a caller ask without creating the panel.
bool sharedPreviewPanelExists() { return !shared().isNull(); }

}  // namespace vb::ui
