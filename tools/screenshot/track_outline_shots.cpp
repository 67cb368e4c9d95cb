// "QxTrackOutlineView": a sidebar of three levels with badges, a running mark
// and a selected third-level entry ("sidebar"); the open/close button under
// the pointer on a row with a badge ("button"); a branch half way through
// closing ("sliding"). "QxTrackOutlineView-triangles": the same tree with
// icon-less branches, one of them selected and badged.
#include "tools/screenshot/track_outline_shots.h"

#include "TrackOutlineView/QxTrackOutlineView.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"

#include <QApplication>
#include <QPainter>

namespace vb::tools {

namespace {

using namespace vb::ui;

// The bundle in which imageNamed() looks up the icon names of the entries.
const QString kBundle = QStringLiteral("com.velbrin.tools.screenshot");
// Pixels to a point. The bar is drawn and the icons are asked for at this one scale.
constexpr qreal kScale = 2;

// One node of the sample tree. Nodes are shared, so a named member of Sidebar and its parent's
// child list point to the same object, and a state can name a row by the pointer the tree was
// given.
struct Entry {
    QString title;
    QString icon;
    std::vector<std::shared_ptr<Entry>> children;
};
using EntryPtr = std::shared_ptr<Entry>;

// Leaving out `children` makes a leaf. The list is taken by value and moved into the node, but the
// nodes in it stay shared with the caller.
EntryPtr entry(const QString& title, const QString& icon, std::vector<EntryPtr> children = {}) {
    return std::make_shared<Entry>(Entry{title, icon, std::move(children)});
}

// The icon in white, for a row on the selection bar.
QImage whiteCopy(const QImage& image) {
    // Works on a converted copy, so the icon passed in keeps its colours. The format must have an
    // alpha channel, because SourceIn keeps the alpha already there and replaces the colour: a
    // half-clear edge pixel becomes half-clear white, and clear ground stays clear.
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), Qt::white);
    return out;
}

// The selection bar: a blue band with a lighter top line.
QImage selectionBar() {
    // The image is 400 x 52 pixels. With the pixel ratio set before the painter opens, the drawing
    // below can use points, 200 x 26.
    QImage bar(QSize(200, 26) * kScale, QImage::Format_ARGB32_Premultiplied);
    bar.setDevicePixelRatio(kScale);
    bar.fill(Qt::transparent);
    QPainter p(&bar);
    const QRectF r(0, 0, 200, 26);
    fillGradient(p, r, gradientStops({QColor(52, 106, 180), QColor(92, 147, 214)}), 90);
    p.fillRect(QRectF(0, 0, 200, 1), QColor(130, 176, 230));
    p.fillRect(QRectF(0, 25, 200, 1), QColor(40, 88, 156));
    return bar;
}

// Both the scene and the tree's data source: the tree sits inside it and asks it, through the
// delegate methods, for counts, entries, icons and titles. The named entries are there for the
// states, which select, badge or animate them.
class Sidebar : public View, public QxTrackOutlineViewDelegate {
public:
    // Without branch icons the rows that hold others show disclosure triangles.
    explicit Sidebar(bool withBranchIcons = true)
        : View(QRectF(0, 0, 200, 450), nullptr), branchIcons(withBranchIcons) {
        setBackgroundColor(QColor(226, 231, 237));
        // Inner entries come first, as a branch copies the pointers it is given. Building
        // `security` before `trojans` would put a null pointer in its child list.
        trojans = entry(
            "Trojan scan", "tree_guard",
            {entry("Quick scan", "tree_leaf"), entry("Full scan", "tree_leaf"), entry("Dragged files", "tree_leaf")});
        junk = entry("Junk files", "tree_clean");
        updates = entry("Updates", "tree_box");
        firewall = entry("Firewall", "tree_guard");
        cleaner =
            entry("Cleaner", "tree_clean", {junk, entry("Duplicates", "tree_clean"), entry("Big files", "tree_clean")});
        security = entry("Security", "tree_guard", {trojans, firewall});
        software = entry("Software", "tree_box", {updates, entry("Uninstall", "tree_box")});
        // The four top-level rows. This vector stands in for the children of a null parent.
        top = {entry("Home", "tree_home"), cleaner, security, software};

        // Made as a child of the sidebar, which therefore deletes it. It covers the whole 200 x
        // 450 area, so the sidebar's own colour shows only where the tree leaves its ground
        // undrawn.
        tree = new QxTrackOutlineView(QRectF(0, 0, 200, 450), this);
        tree->setXOffset(8);
        tree->setSubXOffset(16);
        tree->setFontColor(look::color(look::SidebarText));
        tree->setSubFontColor(look::color(look::SecondaryText));
        tree->setHighBackImage(selectionBar());
        // The reload comes last, when the entries, the look and the delegate are all in place.
        // Calls back into this object during the constructor are sound, since `branchIcons` and
        // `top` already have their values.
        tree->setTrackViewDelegate(this);
        tree->reloadData();
    }
    bool isFlipped() const override { return true; }

    // A null parent means the top level. The cast is unchecked and holds because the entries given
    // to the tree by trackOutlineViewData() are Entry objects; handing out any other type there
    // would break it.
    const std::vector<EntryPtr>& childrenOf(const QxTrackEntry& parent) const {
        return parent ? static_cast<const Entry*>(parent.get())->children : top;
    }
    // No range check: `index` must lie between 0 and numberOfTrackOutlineView(parent) - 1. The
    // result refers into the child list, so the list must not change while it is in use.
    const EntryPtr& at(qint64 index, const QxTrackEntry& parent) const {
        return childrenOf(parent)[std::size_t(index)];
    }

    // The null item gives 4, the top-level rows; `security` gives 2, and a leaf such as "Home"
    // gives 0.
    qint64 numberOfTrackOutlineView(const QxTrackEntry& item) override { return qint64(childrenOf(item).size()); }
    QxTrackEntry trackOutlineViewData(qint64 index, const QxTrackEntry& parent) override { return at(index, parent); }
    QImage trackOutlineViewImage(qint64 index, const QxTrackEntry& parent, bool highlighted) override {
        const EntryPtr& e = at(index, parent);
        // Only entries with children lose their icon. Leaves keep theirs in both shots, and the
        // null image returned here is what marks a row as having none.
        if (!branchIcons && !e->children.empty()) return {};
        const QImage icon = imageNamed(kBundle, e->icon, kScale);
        return highlighted ? whiteCopy(icon) : icon;
    }
    QxTrackTitle trackOutlineViewDisplay(qint64 index, const QxTrackEntry& parent) override {
        return at(index, parent)->title;
    }
    bool trackItemRectAtEnd(qint64, const QxTrackEntry&) override { return true; }

    // The constructor's argument takes the place of this default. It is declared ahead of the
    // entries and read only in trackOutlineViewImage().
    bool branchIcons = true;
    QxTrackOutlineView* tree = nullptr;
    std::vector<EntryPtr> top;
    EntryPtr cleaner, security, software, trojans, junk, updates, firewall;
};

// An unchecked cast, right only for shots whose scene is itself a Sidebar, as both shots below
// make it.
Sidebar* sidebarOf(QWidget* w) { return static_cast<Sidebar*>(w); }

}  // namespace

void registerTrackOutlineShots() {
    // Branch rows without icons: grey triangles with their light shadow, and a
    // selected branch with a badge (white triangle and title, badge in its
    // selected colours, no shadow on the band).
    registerShot({QStringLiteral("QxTrackOutlineView-triangles"),
                  [] { return new Sidebar(false); },
                  {{QStringLiteral("selected-branch"), [](QWidget* w, ManualClock& clock) {
                        Sidebar* s = sidebarOf(w);
                        if (QWidget* window = w->window()) QApplication::setActiveWindow(window);
                        // Opens the parent of `trojans` before selecting it. The flag is false
                        // here and true in the "sliding" state, where the movement itself is the
                        // subject.
                        s->tree->expandItem(s->security, false);
                        s->tree->setSelectedRowByItem(s->trojans);
                        s->tree->setItemBadgeCount(s->trojans, 7);
                        s->tree->setItemBadgeCount(s->updates, 2);
                        // Longer than the 0.2 s that a branch takes to slide, so no such movement
                        // is caught halfway.
                        clock.advanceSeconds(0.3);
                    }}}});

    registerShot({QStringLiteral("QxTrackOutlineView"),
                  [] { return new Sidebar; },
                  {
                      {QStringLiteral("sidebar"),
                       [](QWidget* w, ManualClock& clock) {
                           // The selected entry is children[1] of `trojans`, "Full scan", on the
                           // path Security, Trojan scan, Full scan. Reordering that child list
                           // changes which row is pictured.
                           Sidebar* s = sidebarOf(w);
                           if (QWidget* window = w->window()) QApplication::setActiveWindow(window);
                           // A third-level entry: its parent opens.
                           s->tree->setSelectedRowByItem(s->trojans->children[1]);
                           s->tree->setItemBadgeCount(s->updates, 12);
                           s->tree->setItemBadgeCount(s->firewall, 3);
                           // The running mark is started before the clock moves, so the picture
                           // shows it 0.3 s into its run.
                           s->tree->setItemAnimation(s->junk, true);
                           clock.advanceSeconds(0.3);
                       }},
                      {QStringLiteral("button"),
                       [](QWidget* w, ManualClock& clock) {
                           Sidebar* s = sidebarOf(w);
                           if (QWidget* window = w->window()) QApplication::setActiveWindow(window);
                           s->tree->setSelectedRowByItem(s->cleaner);
                           s->tree->setItemBadgeCount(s->software, 4);
                           s->tree->setItemAnimation(s->software, true);
                           // The row is used unchecked, so `software` must have one at this point.
                           // As a top-level entry it does not depend on some branch being open.
                           QxTrackItemView* row = s->tree->rowForItem(s->software);
                           // The handler is called directly with a made-up event, so the real
                           // pointer need not move. It comes before the clock step, which gives
                           // anything it starts 0.1 s to run.
                           row->mouseEntered(Event(MouseEntered, w->window(), QPointF()));
                           clock.advanceSeconds(0.1);
                       }},
                      {QStringLiteral("sliding"),
                       [](QWidget* w, ManualClock& clock) {
                           Sidebar* s = sidebarOf(w);
                           // The selection lies in Security, outside the branch that closes, so
                           // the closing does not take the selected row with it.
                           s->tree->setSelectedRowByItem(s->firewall);
                           s->tree->collapseItem(s->cleaner, true);
                           // The collapse must start first, or the time would pass with nothing
                           // moving. A step of 0.2 s or more would show the branch already closed.
                           clock.advanceSeconds(0.1);  // half of 0.2 s
                       }},
                  }});
}

}  // namespace vb::tools
