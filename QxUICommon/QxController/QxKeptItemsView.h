#pragma once
// QxKeptItemsView: the items a removal left in place, each with why, under a
// heading that counts them. The junk list and the uninstall window show it
// after a removal that kept something, so a kept item is seen, not only
// logged.
//
//   auto* kept = new QxKeptItemsView(QRectF(20, 76, 480, 256), content);
//   kept->setKeptItems({{"/Users/me/Library/Caches/x", "Permission denied"}});
//   kept->show();
//
// Main thread only.

#include "qxuicommon_export.h"

#include <QList>
#include <QString>

#include "platform/ui/view.h"

class QLabel;
class QTreeWidget;

// One item a removal kept: its Mac path and the removal's reason.
struct QxKeptItem {
    QString path;
    QString why;
    bool operator==(const QxKeptItem&) const = default;
};

class QXUICOMMON_EXPORT QxKeptItemsView : public vb::ui::View {
public:
    QxKeptItemsView(const QRectF& frame, QWidget* parent);

    // Shows these items in their order; the heading counts them.
    void setKeptItems(const QList<QxKeptItem>& items);
    const QList<QxKeptItem>& keptItems() const { return items_; }

    QString headingText() const;
    QTreeWidget* list() const { return list_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QxKeptItem> items_;
    QLabel* heading_ = nullptr;
    QTreeWidget* list_ = nullptr;
};
