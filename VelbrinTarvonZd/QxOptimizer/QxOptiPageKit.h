#pragma once
// What the optimizer pages share beyond their lists' cells: the main bundle's
// pictures, the link titles of the lists, the row of tab buttons at a page's
// top, the waiting strip under a list, and the list's slide when the strip
// comes and goes.
//
//   tabs_ = qxOptiTabButtons(page, {"Optimizer-3-1", "Optimizer-3-2"}, 124,
//                            [this](vb::cells::Button* tab) { displayContentChange(tab); });
//   const QxOptiWaitingStrip strip = qxOptiWaitingStrip(holder, QXLOCALESTRING("Optimizer-3-10"));

#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>

#include "platform/ui/animation.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/view.h"

class QLabel;
class QProgressBar;
class QWidget;

// A picture of the main bundle by name, at twice the point size.
QImage qxOptiPageImage(const char* name);
// A picture of the main bundle squeezed to a 1 x 6 point cap of an open row.
QImage qxOptiCapImage(const char* name);
// A list's link: the label font, underlined, in the links' blue.
vb::ui::AttributedString qxOptiLinkTitle(const QString& text);

// Readies the text of a list drawn in `fonts` on the main thread, each font
// in a main-queue turn of its own: its engine, its shaping and the glyphs of
// the letters, digits and marks that names and paths are made of, drawn once
// into a small picture at each quarter-pixel offset the text may start at.
// A page calls it when it loads, so that its list's first drawing (at a
// query's end) does not do all of that in one step.
void qxOptiReadyListFonts(const QList<QFont>& fonts);

// The tab buttons of a page, left to right from x 12 at y 9, `width` points
// wide with 4 between: push on / push off, tagged 0.. in order, titled with
// the texts of `keys`; a click calls `action` with the button.
QList<vb::cells::Button*> qxOptiTabButtons(vb::ui::View* page, std::initializer_list<const char*> keys, qreal width,
                                           std::function<void(vb::cells::Button*)> action);

// The waiting strip under a list: a grey band with a progress bar (no text,
// not turning) and a text, hidden until a query starts.
struct QxOptiWaitingStrip {
    vb::ui::View* view = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* text = nullptr;
};
QxOptiWaitingStrip qxOptiWaitingStrip(vb::ui::View* holder, const QString& text, qreal height);
// Lays the strip out at the bottom of `holder` (its bounds), `height` points high.
void qxOptiLayoutWaitingStrip(const QxOptiWaitingStrip& strip, const QRectF& holder, qreal height);

// Moves `list` to `to`: at once when not `animated` or when the page is not
// in a window of its own, else in a quarter second (the slide kept in
// `slide`). A slide under way stops first.
void qxOptiSlideList(std::shared_ptr<vb::ui::ViewAnimation>& slide, QWidget* list, const QRectF& to, bool animated,
                     const vb::ui::View* page);
