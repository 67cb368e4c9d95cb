// Pictures of the cells in lists, the firewall list and the colour ring.
#include "tools/screenshot/cell_shots.h"

#include "QxCell/QxCenterTextFieldCell.h"
#include "QxCell/QxImageTextCell.h"
#include "QxCell/QxSwitchButtonCell.h"
#include "QxCell/QxTextCell.h"
#include "QxController/QxColorAnimationView.h"
#include "QxController/QxFirewall/QxFWControlButtonCell.h"
#include "QxController/QxFirewall/QxFWOutlineView.h"
#include "QxController/QxFirewall/QxFWTableHeaderCell.h"
#include "platform/bundles/resources.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/view.h"
#include "platform/workspace/icons.h"

#include <QCursor>
#include <QHeaderView>
#include <QPainterPath>
#include <QStandardItemModel>
#include <QTreeView>

namespace vb::tools {

namespace {

using vb::ui::ShotState;
// The switches' bezel images are looked up under this identifier, and registerCellShots makes it
// the main bundle's.
const QString kTool = QStringLiteral("com.velbrin.tools.screenshot");

// Callers pass uniform type identifiers, MIME types and bare extensions alike, such as
// "public.folder", "inode/blockdevice" and "pdf".
QImage icon(const QString& type, int size = 32) {
    return vb::workspace::iconImage(vb::workspace::iconForFileType(type), size);
}

// Without an image the decoration role stays unset. The item has no owner until it is added to a
// model.
QStandardItem* item(const QString& title, const QImage& image = {}) {
    auto* i = new QStandardItem(title);
    if (!image.isNull()) i->setData(image, Qt::DecorationRole);
    return i;
}

// Finds the first T at any depth below the ground, but not the ground itself. The result is null
// if there is none, and the states use it unchecked, so a maker has to put a T under its ground.
template <class T>
T* subject(QWidget* ground) {
    return ground->findChild<T*>();
}

// --- a list of cells --------------------------------------------------------------------------

QWidget* makeCellList() {
    // The ground has no parent and passes to the caller. The list is its child and the model the
    // list's, so deleting the ground frees them as well.
    auto* ground = new vb::ui::View(QRectF(0, 0, 360, 230), nullptr);
    ground->setBackgroundColor(Qt::white);
    auto* list = new QTreeView(ground);
    list->setGeometry(10, 10, 340, 210);
    list->setRootIsDecorated(false);
    list->setHeaderHidden(true);
    list->setIconSize(QSize(32, 32));
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The row order matters: the display callback below picks rows 0, 1 and 4 by number, and the
    // "selected" and "renaming" states use row 2.
    auto* model = new QStandardItemModel(list);
    model->appendRow(item(QStringLiteral("Applications"), icon(QStringLiteral("public.folder"))));
    model->appendRow(item(QStringLiteral("Backup Disk"), icon(QStringLiteral("inode/blockdevice"))));
    model->appendRow(item(QStringLiteral("Quarterly report.final.pdf"), icon(QStringLiteral("pdf"))));
    model->appendRow(item(QStringLiteral("notes.txt"), icon(QStringLiteral("txt"))));
    model->appendRow(item(QStringLiteral("Old archives"), icon(QStringLiteral("zip"))));
    // The "renaming" state opens an editor on a row, which Qt refuses for an item that is not
    // editable.
    for (int r = 0; r < model->rowCount(); ++r) model->item(r)->setEditable(true);
    list->setModel(model);

    auto prototype = std::make_unique<QxImageTextCell>();
    // No nib loads this cell, so the call is made by hand before the delegate takes the cell over.
    prototype->awakeFromNib();
    auto* cells = new vb::cells::CellDelegate(std::move(prototype), list);
    cells->setRowHeight(40);
    // The cast holds because the delegate was given a QxImageTextCell. Font, shadow and offset are
    // set for every row, and the switch then adds what single rows show.
    cells->setWillDisplayCell([](vb::cells::Cell& cell, const QModelIndex& index) {
        auto& c = static_cast<QxImageTextCell&>(cell);
        c.setFont(vb::ui::look::font(vb::ui::look::Body));
        c.setNeedShadow(true);
        c.setIsOffsetX(true);
        // Row 0 gets a second line of text in grey, row 1 an eject button, and row 4 another text
        // colour with a half-transparent icon. Rows 2 and 3 stay plain for comparison.
        switch (index.row()) {
        case 0:
            c.setTitleDetail(QStringLiteral("42 items, 3.1 GB"));
            c.setTitleDetailColor(QColor(116, 121, 129));
            break;
        case 1: c.setHasEjectBtn(true); break;
        case 4:
            c.setTextColorEnum(1);
            c.setIconAlpha(0.5);
            break;
        default: break;
        }
    });
    list->setItemDelegate(cells);
    return ground;
}

// --- the firewall list ---------------------------------------------------------------------------

// The blocking state of a row as the page shows it: a small pill image.
QImage pill(const QString& text, const QColor& top, const QColor& bottom, const QColor& ink) {
    // The size is in points. The image has twice as many pixels each way, 104 by 36, and its pixel
    // ratio is set before painting starts, so all drawing below is in points too.
    const QSizeF size(52, 18);
    QImage image((size * 2).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-point inset keeps the outline whole: the rectangle runs from 0.5 to 51.5 across and
    // 0.5 to 17.5 down, and a line one point wide centred on it just reaches the image's edges.
    const QRectF r(QPointF(0.5, 0.5), size - QSizeF(1, 1));
    const QPainterPath path = vb::ui::roundedRectPath(r, 9);
    vb::ui::fillGradient(p, path, vb::ui::gradientStops({bottom, top}), 90, true);
    p.setPen(bottom.darker(130));
    p.drawPath(path);
    p.setPen(ink);
    p.setFont(vb::ui::look::font(vb::ui::look::Small));
    p.drawText(r, Qt::AlignCenter, text);
    return image;
}

QWidget* makeFirewallList() {
    auto* ground = new vb::ui::View(QRectF(0, 0, 420, 200), nullptr);
    ground->setBackgroundColor(Qt::white);
    auto* list = new QxFWOutlineView(ground);
    list->setGeometry(10, 10, 400, 180);
    list->setRootIsDecorated(false);
    list->setIconSize(QSize(16, 16));
    // Three columns: the name with its icon, the connection count, and the control. The header
    // cells made further down take their titles from these labels, so the labels have to be set
    // first.
    auto* model = new QStandardItemModel(0, 3, list);
    model->setHorizontalHeaderLabels(
        {QStringLiteral("Application"), QStringLiteral("Connections"), QStringLiteral("Allowed")});
    const QImage app = icon(QStringLiteral("com.apple.application-bundle"), 16);
    // Updater is the one row not allowed, so the picture shows both states of the control.
    const struct {
        const char* name;
        int connections;
        bool allowed;
    } rows[] = {{"Safari", 12, true}, {"Mail", 3, true}, {"Updater", 0, false}, {"Terminal", 1, true}};
    for (const auto& r : rows) {
        // This item has no text; its check state carries whether the application is allowed. The
        // control column's callback reads it through Qt::CheckStateRole and turns it into a pill.
        auto* allowed = item(QString());
        allowed->setCheckable(true);
        allowed->setCheckState(r.allowed ? Qt::Checked : Qt::Unchecked);
        model->appendRow({item(QString::fromLatin1(r.name), app), item(QString::number(r.connections)), allowed});
    }
    // The header has sections to resize only once the model is set, so the widths follow this
    // call.
    list->setModel(model);
    // The columns end before the row's right end, where the information
    // button shows: it never covers a row's control.
    list->header()->setStretchLastSection(false);
    // The widths add up to 346 of the list's 400 points, which leaves about 50 at the right end.
    list->header()->resizeSection(0, 170);
    list->header()->resizeSection(1, 100);
    list->header()->resizeSection(2, 76);

    // The name column indents icon and title (isOffsetX), as the page sets it.
    auto cell = std::make_unique<QxImageTextCell>();
    cell->awakeFromNib();
    cell->setFont(vb::ui::look::font(vb::ui::look::Label));
    // Delegates are set for columns 0 and 2 alone; the connections column keeps the one the list
    // already has.
    auto* names = new vb::cells::CellDelegate(std::move(cell), list);
    names->setRowHeight(28);
    names->setWillDisplayCell(
        [](vb::cells::Cell& c, const QModelIndex&) { static_cast<QxImageTextCell&>(c).setIsOffsetX(true); });
    list->setItemDelegateForColumn(0, names);
    // The control column: the firewall's control button cell, 4 points short
    // of the row at top and bottom, showing the row's state image.
    auto control = std::make_unique<QxFWControlButtonCell>();
    control->setBordered(false);
    control->setButtonType(vb::cells::ButtonCell::MomentaryPushIn);
    control->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    control->setImageScaling(vb::cells::ButtonCell::ScaleProportionallyDown);
    auto* controls = new vb::cells::CellDelegate(std::move(control), list);
    // The same height as in the name column. Less 4 points at top and bottom, a row of 28 leaves
    // 20 for the button, enough for the 18-point pill.
    controls->setRowHeight(28);
    controls->setWillDisplayCell([](vb::cells::Cell& c, const QModelIndex& index) {
        const bool open = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
        // Both pills are painted once, when the first row is shown, and reused for later rows. As
        // static locals they are built with the application already running, which drawing text
        // needs; globals would be built too early.
        static const QImage on = pill(QStringLiteral("On"), QColor(120, 200, 110), QColor(60, 160, 70), Qt::white);
        static const QImage off =
            pill(QStringLiteral("Off"), QColor(245, 245, 245), QColor(210, 210, 210), QColor(110, 110, 110));
        c.setImage(open ? on : off);
    });
    list->setItemDelegateForColumn(2, controls);

    // Every column gets a header cell of its own, the name aligned left like its rows and the
    // other two centred. The sort indicator below relies on this loop having run.
    for (int c = 0; c < 3; ++c) {
        auto header = std::make_unique<QxFWTableHeaderCell>(model->headerData(c, Qt::Horizontal).toString());
        header->setAlignment(c == 0 ? vb::cells::TextAlignmentLeft : vb::cells::TextAlignmentCenter);
        list->cellHeader()->setHeaderCell(c, std::move(header));
    }
    // A sort indicator on the connections column.
    QImage arrow(QSize(16, 16), QImage::Format_ARGB32_Premultiplied);
    // 16 pixels at ratio 2 make 8 points, the space the triangle is drawn in: 6 points wide at the
    // top, with its tip pointing down.
    arrow.setDevicePixelRatio(2);
    arrow.fill(Qt::transparent);
    {
        // The block ends the painter before the image is handed to the header cell.
        QPainter p(&arrow);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(110, 110, 110));
        p.drawPolygon(QPolygonF({QPointF(1, 2.5), QPointF(7, 2.5), QPointF(4, 6.5)}));
    }
    list->cellHeader()->headerCell(1)->setStringValue(QStringLiteral("Connections"));
    // The cast holds because the loop above put a QxFWTableHeaderCell in every column.
    static_cast<QxFWTableHeaderCell*>(list->cellHeader()->headerCell(1))->setIndicator(arrow);
    return ground;
}

// --- single cells ------------------------------------------------------------------------------

// A control holding `cell` on a white ground.
QWidget* cellOnGround(QSizeF ground, QRectF frame, std::unique_ptr<vb::cells::Cell> cell) {
    // The frame is in the ground's coordinates. The control is the ground's child and takes the
    // cell over; the ground itself has no parent and passes to the caller.
    auto* g = new vb::ui::View(QRectF(QPointF(0, 0), ground), nullptr);
    g->setBackgroundColor(Qt::white);
    auto* control = new vb::cells::CellView(frame, g);
    control->setCell(std::move(cell));
    return g;
}

// Builds a state that sets the given value on every cell view below the ground and asks each for a
// repaint. The value is captured by copy because the action runs after this function has returned.
// The clock is not used, as nothing here moves.
ShotState cellState(const QString& name, int state) {
    return {name, [state](QWidget* w, ManualClock&) {
                for (auto* control : w->findChildren<vb::cells::CellView*>()) {
                    control->cell()->setState(state);
                    control->update();
                }
            }};
}

// A small coloured square with a white mark, for the buttons' images.
QImage mark(const QColor& colour) {
    // 32 pixels at ratio 2 make 16 points, so the coloured square fills the image and the white
    // dot, 7 points across, sits at its centre.
    QImage image(QSize(32, 32), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
    return image;
}

// A text cell drawn over a tinted frame, so the picture shows where the text
// sits in it.
template <class C>
QWidget* textCellOnGround(const QString& text) {
    // The control leaves a margin of 10 points on all sides: 10 + 160 + 10 gives 180 and 10 + 44 +
    // 10 gives 64. C has to be a cell that can be built from a string.
    auto* g = new vb::ui::View(QRectF(0, 0, 180, 64), nullptr);
    g->setBackgroundColor(Qt::white);
    auto* control = new vb::cells::CellView(QRectF(10, 10, 160, 44), g);
    control->setBackgroundColor(QColor(232, 240, 250));
    auto cell = std::make_unique<C>(text);
    cell->setFont(vb::ui::look::font(vb::ui::look::Body));
    control->setCell(std::move(cell));
    return g;
}

// --- the colour ring ---------------------------------------------------------------------------------

ShotState ringAt(const QString& name, double progress) {
    // The progress is set directly and the clock left alone, so the picture does not depend on how
    // far an animation has run.
    return {name, [progress](QWidget* w, ManualClock&) { subject<QxColorAnimationView>(w)->setProgress(progress); }};
}

}  // namespace

// Each subject is registered with a name, a maker that builds its ground, and a list of named
// states whose actions change that ground. An empty action, {}, shows the view as the maker left
// it.
void registerCellShots() {
    // The ring's colours are the program's images: here the tool's.
    vb::setMainBundleIdentifier(kTool);

    vb::ui::registerShot({QStringLiteral("QxImageTextCell"),
                          makeCellList,
                          {
                              {QStringLiteral("list"), {}},
                              {QStringLiteral("selected"),
                               [](QWidget* w, ManualClock&) {
                                   // Selects row 2, the quarterly report. The Rows flag extends
                                   // the selection to the whole row, and select() leaves the
                                   // current index as it was.
                                   auto* list = subject<QTreeView>(w);
                                   list->selectionModel()->select(
                                       list->model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
                               }},
                              {QStringLiteral("renaming"),
                               [](QWidget* w, ManualClock&) {
                                   // Opens the in-place editor on the same row 2. It works because
                                   // makeCellList left the items editable.
                                   auto* list = subject<QTreeView>(w);
                                   list->edit(list->model()->index(2, 0));
                               }},
                          }});

    vb::ui::registerShot({QStringLiteral("QxFWOutlineView"),
                          makeFirewallList,
                          {
                              {QStringLiteral("list"), {}},
                              {QStringLiteral("pointer-over-row"),
                               [](QWidget* w, ManualClock&) {
                                   // Row 1 is Mail. Only the row's vertical centre is taken from
                                   // its rectangle; 60 points from the left lies within the name
                                   // column, 170 wide. The rectangle is in viewport coordinates,
                                   // so the viewport does the mapping to the screen.
                                   auto* list = subject<QxFWOutlineView>(w);
                                   const QRect row = list->visualRect(list->model()->index(1, 0));
                                   QCursor::setPos(list->viewport()->mapToGlobal(QPoint(60, row.center().y())));
                                   // Called directly, so the picture does not have to wait for a
                                   // mouse event to arrive.
                                   list->placeInfoButton();
                               }},
                          }});

    vb::ui::registerShot(
        {QStringLiteral("QxSwitchButtonCell"),
         [] {
             // The bezels for on and off are separate images from the tool's own bundle. This
             // switch is also pictured in the mixed state, for which no image is set here.
             auto sw = std::make_unique<QxSwitchButtonCell>(QStringLiteral("Active"));
             sw->setBezelOnImage(vb::ui::imageNamed(kTool, QStringLiteral("bezel_on"), 2));
             sw->setBezelOffImage(vb::ui::imageNamed(kTool, QStringLiteral("bezel_off"), 2));
             sw->setButtonType(vb::cells::ButtonCell::Toggle);
             sw->setFont(vb::ui::look::font(vb::ui::look::Small));
             return cellOnGround({120, 44}, {10, 10, 100, 24}, std::move(sw));
         },
         {cellState(QStringLiteral("on"), vb::cells::OnState), cellState(QStringLiteral("off"), vb::cells::OffState),
          cellState(QStringLiteral("mixed"), vb::cells::MixedState)}});

    vb::ui::registerShot(
        {QStringLiteral("QxHomeSwitchButtonCell"),
         [] {
             // Unlike the plain switch above, this one carries an image to the left of its title,
             // in a frame 40 points high instead of 24. Its states are on and off only.
             auto sw = std::make_unique<QxHomeSwitchButtonCell>(QStringLiteral("Firewall"));
             sw->setBezelOnImage(vb::ui::imageNamed(kTool, QStringLiteral("bezel_on"), 2));
             sw->setBezelOffImage(vb::ui::imageNamed(kTool, QStringLiteral("bezel_off"), 2));
             sw->setButtonType(vb::cells::ButtonCell::Toggle);
             sw->setImage(mark(QColor(51, 153, 230)));
             sw->setImagePosition(vb::cells::ButtonCell::ImageLeft);
             sw->setFont(vb::ui::look::font(vb::ui::look::Small));
             return cellOnGround({130, 60}, {10, 10, 110, 40}, std::move(sw));
         },
         {cellState(QStringLiteral("on"), vb::cells::OnState), cellState(QStringLiteral("off"), vb::cells::OffState)}});

    vb::ui::registerShot({QStringLiteral("QxCenterTextFieldCell"),
                          [] { return textCellOnGround<QxCenterTextFieldCell>(QStringLiteral("3 threats found")); },
                          {}});

    vb::ui::registerShot({QStringLiteral("QxTextCell"),
                          [] { return textCellOnGround<QxTextCell>(QStringLiteral("Last scan: today")); },
                          {}});

    vb::ui::registerShot({QStringLiteral("QxFWControlButtonCell"),
                          [] {
                              // In the firewall list this cell is borderless and shows only an
                              // image. Here it has a title, and apart from the font it keeps the
                              // settings it was built with.
                              auto control = std::make_unique<QxFWControlButtonCell>(QStringLiteral("Block"));
                              control->setFont(vb::ui::look::font(vb::ui::look::Small));
                              // The frame is the row's height: the button leaves 4 points above and below.
                              return cellOnGround({100, 48}, {10, 10, 80, 28}, std::move(control));
                          },
                          {cellState(QStringLiteral("normal"), vb::cells::OffState),
                           {QStringLiteral("pressed"), [](QWidget* w, ManualClock&) {
                                // The pressed look comes from the highlight flag, not from the
                                // cell's state, so no mouse press has to be simulated.
                                auto* control = w->findChild<vb::cells::CellView*>();
                                control->cell()->setHighlighted(true);
                                control->update();
                            }}}});

    vb::ui::registerShot({QStringLiteral("QxColorAnimationView"),
                          [] {
                              // The ring is created as a child of the ground, which owns it. No
                              // pointer is kept, because the states find it again by its type
                              // through subject().
                              auto* ground = new vb::ui::View(QRectF(0, 0, 80, 80), nullptr);
                              ground->setBackgroundColor(Qt::white);
                              new QxColorAnimationView(QRectF(10, 10, 60, 60), ground);
                              // The cast makes the lambda return QWidget*, as the other makers do.
                              return static_cast<QWidget*>(ground);
                          },
                          {ringAt(QStringLiteral("0.30"), 0.30), ringAt(QStringLiteral("0.45"), 0.45),
                           ringAt(QStringLiteral("0.95"), 0.95), ringAt(QStringLiteral("1.00"), 1.0)}});
}

}  // namespace vb::tools
