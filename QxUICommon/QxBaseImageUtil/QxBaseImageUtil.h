#pragma once
// QxBaseImageUtil: the standard stretchable button image with a centred title,
// made from three pieces of this library's bundle, "buttonType<N>_l",
// "buttonType<N>_c" and "buttonType<N>_r", for types 1 (the pages' main
// actions: start, stop, remove, complete), 2 and 3.
//
//   QImage face = QxBaseImageUtil::baseButtonImage(2, QSizeF(96, 30), tr("Clean"));
//   button->setImage(face);
//
// Images are made at `scale` device pixels per point (the primary screen's
// when 0) and report their size in points through their devicePixelRatio.

#include "qxuicommon_export.h"

#include "platform/bundles/bundle.h"
#include "platform/ui/drawing.h"

#include <QImage>
#include <QSizeF>
#include <QString>

class QXUICOMMON_EXPORT QxBaseImageUtil {
public:
    QxBaseImageUtil() = delete;

    // The pieces stand at their own height on the image's bottom edge and the
    // title is centred on the whole height: the title sits in the middle of
    // the art on a button exactly as tall as the pieces. The type-1 pieces
    // are this many points high, and so are the buttons that wear them.
    static constexpr qreal kType1Height = 30;

    // The bundle's image resource of that name (null when missing).
    static QImage imageForBundle(const vb::Bundle& bundle, const QString& name, qreal scale = 0);

    // Null for a size without area (nothing is loaded then); otherwise the
    // title in white, centred, over the button of `type`.
    static QImage baseButtonImage(int type, QSizeF size, const QString& title, qreal scale = 0);
    // Null for a size without area; otherwise an image of that size: the left
    // piece at the left, the centre piece stretched between the caps, the right
    // piece after it, and the title centred vertically, placed horizontally by
    // `alignment`.
    static QImage baseButtonImage(int type, QSizeF size, const vb::ui::AttributedString& title,
                                  vb::ui::AttributedString::Alignment alignment = vb::ui::AttributedString::Left,
                                  qreal scale = 0);

    // This library's resource bundle.
    static vb::Bundle libraryBundle();
};
