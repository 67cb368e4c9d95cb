/*
 * Loads and caches images at a device scale, builds paths and gradients, and lays out and paints
 * attributed text. An image request goes through a cache shared by all threads and falls to the
 * SVG or bitmap loader when nothing is stored. A text is first cut into runs of equal attributes,
 * then laid out or fetched from a cache that belongs to the application's thread, then painted,
 * with a blurred shadow beneath it if a run asks for one. Both the measuring and the drawing of
 * text use the same layout step, so their sizes agree.
 */
#include "platform/ui/drawing.h"

#include "platform/bundles/resources.h"
#include "platform/ui/look.h"

#include <QCache>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QMutex>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QThread>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace vb::ui {

// --- images -------------------------------------------------------------------------

namespace {
// Guards imageCache(): the reference that function hands out is used only while this is held.
// Files are read and rendered outside the lock, so a slow image does not hold up other threads.
QMutex cacheMutex;
QHash<QString, QImage>& imageCache() {
    static QHash<QString, QImage> cache;
    return cache;
}

// The view box gives the size in points, with the renderer's default size as fallback when it is
// empty. Pixels are rounded up and at least 1, so 10.5 points at scale 1 become 11 pixels and the
// drawing is stretched to fill them.
QImage renderSvg(const QString& path, qreal scale) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    const QSizeF points = renderer.viewBoxF().isEmpty() ? QSizeF(renderer.defaultSize()) : renderer.viewBoxF().size();
    const QSize pixels(qMax(1, qCeil(points.width() * scale)), qMax(1, qCeil(points.height() * scale)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    painter.end();
    // Set only after painting: the render rectangle above is in pixels, and a ratio set earlier
    // would make the painter scale those coordinates once more.
    image.setDevicePixelRatio(scale);
    return image;
}

// A file whose base name ends in "@2x" counts two pixels to the point. For example, a 40 x 20
// pixel "@2x" file is 20 x 10 points, and at scale 1.5 it is resampled to 30 x 15 pixels.
QImage loadBitmap(const QString& path, qreal scale) {
    QImage image(path);
    if (image.isNull()) return {};
    const bool retina = QFileInfo(path).completeBaseName().endsWith(QLatin1String("@2x"));
    const QSizeF points = QSizeF(image.size()) / (retina ? 2.0 : 1.0);
    const QSize pixels(qMax(1, qRound(points.width() * scale)), qMax(1, qRound(points.height() * scale)));
    if (image.size() != pixels) image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    return image;
}
}  // namespace

QImage imageFromPath(const QString& path, qreal scale) {
    if (path.isEmpty() || scale <= 0) return {};
    // The key is the path as asked for, not the "@2x" file that may be picked below, so a repeat
    // request is answered without looking at the disk.
    const QString key = path + u'|' + QString::number(scale);
    {
        QMutexLocker lock(&cacheMutex);
        auto it = imageCache().constFind(key);
        if (it != imageCache().constEnd()) return *it;
    }
    QString file = path;
    if (scale >= 1.5 && !path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        const int dot = path.lastIndexOf(u'.');
        const QString retina = dot > 0 ? path.left(dot) + "@2x" + path.mid(dot) : QString();
        if (!retina.isEmpty() && !path.contains(QLatin1String("@2x")) && QFileInfo(retina).isFile()) file = retina;
    }
    QImage image =
        file.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) ? renderSvg(file, scale) : loadBitmap(file, scale);
    // Failures are not stored, so a file that appears later is found on the next request. Two
    // threads may render the same image at once; the later insert just replaces an equal one.
    if (!image.isNull()) {
        QMutexLocker lock(&cacheMutex);
        imageCache().insert(key, image);
    }
    return image;
}

QImage imageNamed(const QString& bundleIdentifier, const QString& name, qreal scale) {
    return imageFromPath(imageResourcePath(bundleIdentifier, name), scale);
}

// A null image gives QSizeF's default, which is an invalid size and not 0 x 0.
QSizeF imagePointSize(const QImage& image) {
    if (image.isNull()) return {};
    return QSizeF(image.size()) / image.devicePixelRatio();
}

void drawImage(QPainter& painter, const QImage& image, const QRectF& target, qreal opacity, const QRectF& source) {
    if (image.isNull() || target.isEmpty() || opacity <= 0) return;
    const qreal dpr = image.devicePixelRatio();
    // QPainter takes the source rectangle in image pixels while callers give points, hence the
    // factor. At ratio 2 a source of (5, 0, 10, 10) reads the pixels (10, 0, 20, 20).
    const QRectF src = source.isNull() ? QRectF(QPointF(0, 0), QSizeF(image.size()))
                                       : QRectF(source.topLeft() * dpr, source.size() * dpr);
    painter.save();
    // Multiplies with the opacity already set, so an image drawn inside a half-faded painter fades
    // along with it.
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image, src);
    painter.restore();
}

QImage desaturatedCopy(const QImage& source) {
    if (source.isNull()) return {};
    // The colours must not be premultiplied here, or the weights would apply to values already
    // darkened by alpha. The weights add up to 1, so white stays 255 and pure red becomes 54.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int lum = qBound(0, qRound(0.2125 * qRed(p) + 0.7154 * qGreen(p) + 0.0721 * qBlue(p)), 255);
            line[x] = qRgba(lum, lum, lum, qAlpha(p));
        }
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(source.devicePixelRatio());
    return image;
}

QImage imageWithOpacity(const QImage& source, qreal opacity) {
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setOpacity(opacity);
    p.drawImage(0, 0, source);
    p.end();
    out.setDevicePixelRatio(source.devicePixelRatio());
    return out;
}

// --- shapes -------------------------------------------------------------------------------

QPainterPath roundedRectPath(const QRectF& r, CornerRadii c) {
    // No radius may pass half the shorter side, or neighbouring arcs would overlap: a radius of 15
    // on a 100 x 20 rectangle becomes 10.
    const qreal limit = std::min(r.width(), r.height()) / 2;
    auto clampR = [&](qreal v) { return std::clamp<qreal>(v, 0, limit); };
    const qreal tl = clampR(c.topLeft), tr = clampR(c.topRight), br = clampR(c.bottomRight), bl = clampR(c.bottomLeft);
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    // Qt's arc angles grow counter-clockwise, so the outline, which runs clockwise from the top
    // left, sweeps -90 at each corner. A zero radius skips its arc and leaves the square corner
    // that the lines already meet in.
    if (tr > 0) path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0) path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0) path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

QPainterPath roundedRectPath(const QRectF& rect, qreal radius) {
    return roundedRectPath(rect, CornerRadii{radius, radius, radius, radius});
}

QPainterPath ringSectorPath(QPointF c, qreal outer, qreal inner, qreal start, qreal end, bool clockwise) {
    // The sign of the sweep sets the direction, so one with the wrong sign is moved by a full
    // turn. Counter-clockwise from 350 to 10 gives -340, then 20; clockwise from 0 to 90 gives 90,
    // then -270. Equal angles stay at a sweep of 0.
    qreal sweep = end - start;
    if (clockwise && sweep > 0) sweep -= 360;
    if (!clockwise && sweep < 0) sweep += 360;
    const QRectF outerRect(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer);
    const QRectF innerRect(c.x() - inner, c.y() - inner, 2 * inner, 2 * inner);
    QPainterPath path;
    path.arcMoveTo(outerRect, start);
    path.arcTo(outerRect, start, sweep);
    if (inner > 0) {
        // The inner arc runs backwards from where the outer one ended; arcTo joins the two with a
        // straight edge and closeSubpath draws the other. Without an inner radius the shape is a
        // pie slice through the centre.
        path.arcTo(innerRect, start + sweep, -sweep);
    } else {
        path.lineTo(c);
    }
    path.closeSubpath();
    return path;
}

void fillGradient(QPainter& painter, const QPainterPath& path, const QGradientStops& stops, qreal angle, bool flipped) {
    const QRectF r = path.boundingRect();
    if (r.isEmpty()) return;
    // Direction on screen: y up unless flipped.
    const qreal rad = qDegreesToRadians(angle);
    const QPointF dir(std::cos(rad), flipped ? std::sin(rad) : -std::sin(rad));
    // Span the rectangle's extent along the direction.
    const QPointF c = r.center();
    // Half the length of the rectangle's projection on the direction, so the first and last stops
    // fall on its outermost corners. For 100 x 20 this is 50 at angle 0, 10 at 90 and about 42.4
    // at 45.
    const qreal half = (std::abs(dir.x()) * r.width() + std::abs(dir.y()) * r.height()) / 2;
    QLinearGradient gradient(c - dir * half, c + dir * half);
    gradient.setStops(stops);
    painter.fillPath(path, gradient);
}

void fillGradient(QPainter& painter, const QRectF& rect, const QGradientStops& stops, qreal angle, bool flipped) {
    QPainterPath path;
    path.addRect(rect);
    fillGradient(painter, path, stops, angle, flipped);
}

QGradientStops gradientStops(const QList<QColor>& colors) {
    QGradientStops stops;
    // A single colour would divide by zero below, so it is given at both ends. Three colours land
    // at 0, 0.5 and 1; an empty list gives no stops.
    if (colors.size() == 1) return {{0.0, colors[0]}, {1.0, colors[0]}};
    for (int i = 0; i < colors.size(); ++i) stops.append({qreal(i) / (colors.size() - 1), colors[i]});
    return stops;
}

ClipScope::ClipScope(QPainter& painter, const QPainterPath& path) : painter_(painter) {
    // Saving first lets the destructor bring back the earlier clip. It also undoes any other
    // painter state changed in the scope, so saves made inside must be restored before the scope
    // ends.
    painter_.save();
    painter_.setClipPath(path, Qt::IntersectClip);
}
ClipScope::~ClipScope() { painter_.restore(); }

// --- text ------------------------------------------------------------------------------------

AttributedString::AttributedString(QString text, TextAttributes attributes)
    : text_(std::move(text)), base_(std::move(attributes)) {}

void AttributedString::append(const QString& text, const TextAttributes& attributes) {
    // Taken before the text grows: the new range starts where the old text ended, and
    // addAttributes() clamps against the new length.
    const int start = length();
    text_ += text;
    addAttributes(start, int(text.size()), attributes);
}

void AttributedString::addAttributes(int start, int length, const TextAttributes& attributes) {
    // Ranges are kept within the text, so a range of 10 from index 3 in a text of 5 is cut to 2.
    // Ranges that come out empty are dropped; hence an empty text never has any.
    start = std::clamp(start, 0, this->length());
    length = std::clamp(length, 0, this->length() - start);
    if (length > 0) ranges_.append({start, length, attributes});
}

namespace {
// Fields that are not set in `from` leave those of `into` alone, which is what lets several ranges
// stack on the base attributes.
void merge(TextAttributes& into, const TextAttributes& from) {
    if (from.font) into.font = from.font;
    if (from.foregroundColor) into.foregroundColor = from.foregroundColor;
    if (from.backgroundColor) into.backgroundColor = from.backgroundColor;
    if (from.underline) into.underline = from.underline;
    if (from.shadow) into.shadow = from.shadow;
    if (from.link) {
        into.link = from.link;
        // A link shows in the link colour unless its own range names a colour.
        if (!from.foregroundColor) into.foregroundColor.reset();
    }
}

// What a run's attributes come to when laid out.
struct RunLook {
    QFont font;
    QColor foreground;
    std::optional<QColor> background;
    bool underline = false;
};

RunLook lookOf(const TextAttributes& a) {
    RunLook run;
    // The look's defaults are made only when asked for (value_or would make them for every run).
    run.font = a.font ? *a.font : look::font(look::Body);
    run.foreground = a.foregroundColor ? *a.foregroundColor : look::color(a.link ? look::Link : look::Text);
    run.background = a.backgroundColor;
    // An explicit underline value wins, even false on a link; without one, links are underlined
    // and other text is not.
    run.underline = a.underline.value_or(a.link.has_value());
    return run;
}

QTextCharFormat formatFor(const TextAttributes& a) {
    const RunLook run = lookOf(a);
    QTextCharFormat f;
    // Glyphs keep their own advances: a name reads the same wherever it is
    // cut into runs, and the pictures of the views stay as they were.
    QFont font = run.font;
    font.setKerning(false);
    f.setFont(font);
    f.setForeground(run.foreground);
    if (run.background) f.setBackground(*run.background);
    f.setFontUnderline(run.underline);
    return f;
}

// A plain text keeps its glyphs and no layout, any other keeps its layout and no glyphs. draw()
// chooses its path by whether `layout` is null.
struct Laid {
    std::unique_ptr<QTextLayout> layout;  // none for a plain text (below)
    QSizeF size;
    // A plain text's glyphs, placed: drawn straight in the pen's colour.
    QList<QGlyphRun> glyphs;
};

using Runs = QList<QPair<int, TextAttributes>>;

// A text of one run with neither underline nor background: laid out in its
// font alone, without text formats, and drawn in the painter's pen, so that
// its layout does not depend on its colour (a list measures a text in one
// colour and draws it in another) and draws by the shortest path.
bool isPlain(const Runs& runs) {
    if (runs.size() != 1) return false;
    const TextAttributes& a = runs.first().second;
    return !a.backgroundColor && !a.underline.value_or(a.link.has_value());
}

// Lays the text out as one paragraph; `adjust` changes each run's format.
Laid layOut(const QString& text, const Runs& runs, qreal width,
            const std::function<void(QTextCharFormat&, const TextAttributes&)>& adjust = {}) {
    Laid laid;
    laid.layout = std::make_unique<QTextLayout>(text);
    const bool plain = !adjust && isPlain(runs);
    if (plain) {
        QFont font = lookOf(runs.first().second).font;
        font.setKerning(false);
        laid.layout->setFont(font);
    } else {
        QList<QTextLayout::FormatRange> formats;
        for (int i = 0; i < runs.size(); ++i) {
            const int start = runs[i].first;
            const int end = i + 1 < runs.size() ? runs[i + 1].first : int(text.size());
            QTextLayout::FormatRange range;
            range.start = start;
            range.length = end - start;
            range.format = formatFor(runs[i].second);
            if (adjust) adjust(range.format, runs[i].second);
            formats.append(range);
        }
        if (!formats.isEmpty()) laid.layout->setFont(formats.first().format.font());
        laid.layout->setFormats(formats);
    }
    QTextOption option;
    option.setWrapMode(width > 0 ? QTextOption::WordWrap : QTextOption::NoWrap);
    laid.layout->setTextOption(option);
    laid.layout->beginLayout();
    qreal y = 0, maxWidth = 0;
    for (QTextLine line = laid.layout->createLine(); line.isValid(); line = laid.layout->createLine()) {
        // Each line must get its width before the next is created, as that one starts where this
        // one stopped. Unwrapped text gets a width far beyond any usual line.
        line.setLineWidth(width > 0 ? width : 1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
        maxWidth = std::max(maxWidth, line.naturalTextWidth());
    }
    laid.layout->endLayout();
    laid.size = QSizeF(std::ceil(maxWidth), std::ceil(y));
    if (plain) {
        laid.glyphs = laid.layout->glyphRuns();
        laid.layout.reset();  // drawn from its glyphs alone
    }
    return laid;
}

// Lists repaint the same names over and over: the laid-out lines are kept on
// the main thread by text, formats and width, so a repaint draws without
// shaping the text again. The cache goes with the application object, before
// the fonts it refers to.
// Keyed by what the layout depends on: the text, the width and each run's
// start and look (its font as given: kerning is off for every font). Looked
// up without making text formats, which cost more than drawing the line.
struct LaidKey {
    QString text;
    qreal width = 0;
    QList<QPair<int, RunLook>> runs;
    bool operator==(const LaidKey& other) const {
        if (width != other.width || text != other.text || runs.size() != other.runs.size()) return false;
        for (qsizetype i = 0; i < runs.size(); ++i) {
            const auto& [start, run] = runs.at(i);
            const auto& [otherStart, otherRun] = other.runs.at(i);
            if (start != otherStart || run.underline != otherRun.underline ||
                run.foreground.rgba() != otherRun.foreground.rgba() ||
                run.background.has_value() != otherRun.background.has_value() ||
                (run.background && run.background->rgba() != otherRun.background->rgba()) || run.font != otherRun.font)
                return false;
        }
        return true;
    }
};

// The background is left out: keys that differ only there share a hash and are told apart by
// operator==. Equal keys still hash alike, as a hash table requires.
size_t qHash(const LaidKey& key, size_t seed = 0) {
    size_t h = qHashMulti(seed, key.text, key.width);
    for (const auto& [start, run] : key.runs) h = qHashMulti(h, start, run.font, run.foreground.rgba(), run.underline);
    return h;
}

// Shares the layout, so a caller still drawing with it keeps it alive when the cache drops the
// entry.
struct LaidEntry {
    std::shared_ptr<const Laid> laid;
};
QCache<LaidKey, LaidEntry>* g_laidCache = nullptr;

QCache<LaidKey, LaidEntry>* laidCache() {
    const QCoreApplication* application = QCoreApplication::instance();
    // Other threads get no cache and lay out afresh, which is why it needs no lock. The same holds
    // when there is no application object.
    if (!application || QThread::currentThread() != application->thread()) return nullptr;
    if (!g_laidCache) {
        g_laidCache = new QCache<LaidKey, LaidEntry>(2000);
        qAddPostRoutine([] {
            delete g_laidCache;
            // Cleared so that an application object created later starts with a new cache and not
            // a dangling pointer.
            g_laidCache = nullptr;
        });
    }
    return g_laidCache;
}

std::shared_ptr<const Laid> laidOut(const QString& text, const Runs& runs, qreal width) {
    QCache<LaidKey, LaidEntry>* cache = laidCache();
    if (!cache) return std::make_shared<const Laid>(layOut(text, runs, width));
    LaidKey key{text, width, {}};
    key.runs.reserve(runs.size());
    for (const auto& [start, attributes] : runs) key.runs.append({start, lookOf(attributes)});
    // A name measured in black and drawn in white thus finds one entry. It cannot be confused with
    // a styled single run, whose key differs in underline or background.
    if (isPlain(runs)) key.runs.first().second.foreground = QColor();  // drawn in the pen: any colour
    if (const LaidEntry* found = cache->object(key)) return found->laid;
    auto laid = std::make_shared<const Laid>(layOut(text, runs, width));
    cache->insert(std::move(key), new LaidEntry{laid});
    return laid;
}

bool sameShadow(const std::optional<Shadow>& a, const std::optional<Shadow>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->offset == b->offset && a->blurRadius == b->blurRadius && a->color == b->color);
}

bool sameAttributes(const TextAttributes& a, const TextAttributes& b) {
    return a.font == b.font && a.foregroundColor == b.foregroundColor && a.backgroundColor == b.backgroundColor &&
           a.underline == b.underline && sameShadow(a.shadow, b.shadow) && a.link == b.link;
}
}  // namespace

// Goes through the ranges in the order they were added, so a later one overrides an earlier one
// field by field. For an empty text, index 0 gives the base attributes.
TextAttributes AttributedString::attributesAt(int index) const {
    TextAttributes a = base_;
    for (const Range& r : ranges_)
        if (index >= r.start && index < r.start + r.length) merge(a, r.attributes);
    return a;
}

namespace {
// Runs of equal attributes: (start, attributes) in order.
Runs runsOf(const AttributedString& s) {
    // Even an empty text yields one run; isPlain() users and draw() read the first run and depend
    // on that.
    if (!s.hasRangeAttributes()) return {{0, s.attributesAt(0)}};  // one run: the base attributes
    Runs runs;
    for (int i = 0; i < s.length(); ++i) {
        TextAttributes attributes = s.attributesAt(i);
        // Extends the current run while the attributes stay equal. In "abcdef" with a bold range
        // of 2 from index 2, runs start at 0, 2 and 4.
        if (!runs.isEmpty() && sameAttributes(runs.last().second, attributes)) continue;
        runs.append({i, std::move(attributes)});
    }
    if (runs.isEmpty()) runs.append({0, s.attributesAt(0)});
    return runs;
}
}  // namespace

QSizeF AttributedString::size(qreal width) const { return laidOut(text_, runsOf(*this), width)->size; }

QRectF AttributedString::draw(QPainter& painter, const QRectF& rect, Alignment alignment, bool wrap) const {
    const auto runs = runsOf(*this);
    // Measured on one line first, and laid out again only if that is too wide: 130 points in a
    // rectangle of 100 wrap at 100, while 80 points keep the first layout.
    std::shared_ptr<const Laid> laid = laidOut(text_, runs, 0);
    const qreal width = (wrap && laid->size.width() > rect.width()) ? rect.width() : 0;
    if (width > 0) laid = laidOut(text_, runs, width);
    qreal x = rect.x();
    if (alignment == Center)
        x += (rect.width() - laid->size.width()) / 2;
    else if (alignment == Right)
        x += rect.width() - laid->size.width();
    const QPointF origin(x, rect.y());

    // Shadows of the ranges that carry one, drawn under the text.
    std::optional<Shadow> shadow;
    // Offset and blur come from the first run with a shadow and serve the whole text; the colour
    // is taken per run below.
    for (const auto& run : runs)
        if (run.second.shadow) {
            shadow = run.second.shadow;
            break;
        }
    if (shadow) {
        // Passing an adjustment keeps layOut() off its plain path, so `shade.layout` is there to
        // draw from. Runs without a shadow are laid out in transparent colour, which keeps the
        // others in place.
        Laid shade = layOut(text_, runs, width, [&](QTextCharFormat& f, const TextAttributes& a) {
            f.setForeground(a.shadow ? a.shadow->color : QColor(Qt::transparent));
            f.clearBackground();
        });
        // Room on every side for the blur to spread: a blur radius of 3 gives 7 points.
        const qreal pad = std::ceil(shadow->blurRadius * 2) + 1;
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        QImage image((shade.size + QSizeF(2 * pad, 2 * pad)).toSize() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            // The inner scope ends this painter before blurImage() works on the same pixels.
            QPainter p(&image);
            p.setRenderHint(QPainter::TextAntialiasing);
            shade.layout->draw(&p, QPointF(pad, pad));
        }
        if (shadow->blurRadius > 0) blurImage(image, shadow->blurRadius * dpr);
        // Shadow offsets have y up and the painter has y down, hence the minus: (0, -1) lands one
        // point lower. Taking off the padding puts the shadow's glyphs back over the text's
        // origin.
        painter.drawImage(origin + QPointF(shadow->offset.x(), -shadow->offset.y()) - QPointF(pad, pad), image);
    }
    if (!laid->layout) {
        const QPen pen = painter.pen();
        // The colour comes from this call's runs and not from the cached layout, which may have
        // been made for another colour.
        painter.setPen(lookOf(runs.first().second).foreground);
        for (const QGlyphRun& glyphs : laid->glyphs) painter.drawGlyphRun(origin, glyphs);
        painter.setPen(pen);
    } else {
        laid->layout->draw(&painter, origin);
    }
    // The text's own box; the shadow's spread is not counted.
    return QRectF(origin, laid->size);
}

namespace {

struct ElisionKey {
    QString text;
    QFont font;
    qreal width;
    bool operator==(const ElisionKey& other) const {
        return width == other.width && text == other.text && font == other.font;
    }
};

size_t qHash(const ElisionKey& key, size_t seed = 0) { return qHashMulti(seed, key.text, key.font, key.width); }

}  // namespace

QString middleElided(const QString& text, const QFont& font, qreal width) {
    width = std::max<qreal>(0, width);
    // A list draws the same texts at the same widths paint after paint: on
    // the main thread each is measured once. Kept for the process's life, so
    // that no font outlives the application's end.
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, width);
    static auto* const cut = new QCache<ElisionKey, QString>(20000);
    ElisionKey key{text, font, width};
    // Returned by value, since the cache owns its strings and may delete this one on a later
    // insert.
    if (const QString* known = cut->object(key)) return *known;
    QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, width);
    cut->insert(std::move(key), new QString(shown));
    return shown;
}

QRectF drawText(QPainter& painter, const QString& text, const QRectF& rect, const TextAttributes& attributes,
                AttributedString::Alignment alignment) {
    return AttributedString(text, attributes).draw(painter, rect, alignment);
}

// The height is that of a single line, so drawing must not wrap either. A text 16 high in a
// rectangle 20 high starts 2 below its top; a taller one sticks out equally above and below.
QRectF drawTextCentredVertically(QPainter& painter, const AttributedString& text, const QRectF& rect,
                                 AttributedString::Alignment alignment) {
    const QSizeF size = text.size();
    QRectF r(rect.x(), rect.y() + rect.height() / 2 - size.height() / 2, rect.width(), size.height());
    return text.draw(painter, r, alignment, false);
}

// The radius is in pixels, not points, so callers scale it by the device pixel ratio. All four
// channels are blurred, and premultiplied colours keep transparent pixels from tinting the result.
void blurImage(QImage& image, qreal radius) {
    if (radius <= 0 || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int r = std::max(1, int(std::lround(radius / 2)));  // three passes of r ~ sigma radius/2..radius
    const int w = image.width(), h = image.height();
    auto pass = [&](bool horizontal) {
        const int lines = horizontal ? h : w, len = horizontal ? w : h;
        std::vector<QRgb> buffer(len);
        for (int l = 0; l < lines; ++l) {
            auto px = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                                  : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
            };
            for (int i = 0; i < len; ++i) buffer[i] = px(i);
            int sa = 0, sr = 0, sg = 0, sb = 0;
            auto add = [&](int i, int sign) {
                // Pixels beyond the edge count as transparent, because the divisor stays 2r + 1.
                // With r = 1, a lone 255 in a row becomes 85, 85, 85, and an opaque image fades at
                // its borders.
                if (i < 0 || i >= len) return;
                sa += sign * qAlpha(buffer[i]);
                sr += sign * qRed(buffer[i]);
                sg += sign * qGreen(buffer[i]);
                sb += sign * qBlue(buffer[i]);
            };
            // Fills the window around pixel 0. The loop below then drops one pixel and adds one
            // per step, so the cost does not grow with the radius. Sums read from `buffer`, as the
            // image row is being overwritten.
            for (int i = -r; i <= r; ++i) add(i, 1);
            const int n = 2 * r + 1;
            for (int i = 0; i < len; ++i) {
                px(i) = qRgba(sr / n, sg / n, sb / n, sa / n);
                add(i - r, -1);
                add(i + r + 1, 1);
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

}  // namespace vb::ui
