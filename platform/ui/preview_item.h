#pragma once
// PreviewItem: what the preview panel asks of an item it shows, a file by its
// URL and the title the panel puts over it.
//
//   class Shot : public vb::ui::PreviewItem {
//       QUrl previewItemURL() const override { return QUrl::fromLocalFile(path_); }
//   };

#include "platform_ui_export.h"

#include <QString>
#include <QUrl>

namespace vb::ui {

class PLATFORM_UI_EXPORT PreviewItem {
public:
    virtual ~PreviewItem() = default;
    virtual QUrl previewItemURL() const = 0;
    // Empty: the panel titles the item itself.
    virtual QString previewItemTitle() const { return QString(); }
};

}  // namespace vb::ui
