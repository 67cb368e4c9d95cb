#pragma once
// The preview panel: one floating tool window per process that shows the
// items of a data source one at a time, titled by the item's
// previewItemTitle (its file name when that is empty).
//
//   auto* panel = vb::ui::sharedPreviewPanel();
//   panel->updateController();
//   panel->setDataSource(this);          // this: a PreviewPanelDataSource
//   if (panel->isVisible()) panel->orderOut(); else panel->makeKeyAndOrderFront();
//
// Everything is shown read-only: no file is ever run or handed to another
// program. Image files are decoded at the panel's size on a global queue
// (pictures above 64 megapixels by their header, or that do not decode, show
// as their icon); property lists, XML or binary, show as indented XML text
// (one that does not parse shows its name with "not readable"); other text
// files show their first 1 MiB as plain text; anything else (folders,
// applications, other files) shows its large workspace icon with its name,
// kind and size, and a missing file its name with "not found". Left and right
// arrow keys step through the items; space and escape close the panel. Main
// thread only. A file URL's percent-encoded bytes name the file exactly (a name
// that is not valid UTF-8 too, see vb::hostFileUrl); the panel reads it by them.

#include "platform_ui_export.h"

#include "platform/ui/preview_item.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class QPlainTextEdit;

namespace vb::ui {

class PreviewPanel;

// What the panel asks of the one who fills it. A data source that goes away
// while it fills the shared panel leaves it empty.
class PLATFORM_UI_EXPORT PreviewPanelDataSource {
public:
    virtual ~PreviewPanelDataSource();
    // numberOfPreviewItemsInPreviewPanel:
    virtual int numberOfPreviewItemsInPreviewPanel(PreviewPanel* panel) = 0;
    // previewPanel:previewItemAtIndex: the item is read at once and not kept.
    virtual const PreviewItem* previewItemAtIndex(PreviewPanel* panel, int index) = 0;
};

// Largest part of a text file the panel reads, and the largest property list
// it shows as text.
inline constexpr qint64 kPreviewTextLimit = 1024 * 1024;
// Largest picture the panel decodes, by the pixels its header names.
inline constexpr qint64 kPreviewImagePixelLimit = 64LL * 1000 * 1000;
// The kind line of a file that is not there, and of a property list or file
// that cannot be read.
inline constexpr const char* kPreviewNotFound = "not found";
inline constexpr const char* kPreviewNotReadable = "not readable";

class PLATFORM_UI_EXPORT PreviewPanel : public QWidget {
    Q_OBJECT
public:
    enum class Content { None, Loading, Image, Text, Icon };

    explicit PreviewPanel(QWidget* parent = nullptr);
    ~PreviewPanel() override;

    // Not retained; setting one reads its items again from the first.
    void setDataSource(PreviewPanelDataSource* source);
    PreviewPanelDataSource* dataSource() const { return source_; }
    // Reads the data source again, keeping the current index where it can.
    void updateController();
    void reloadData() { updateController(); }

    int numberOfItems() const { return count_; }
    int currentPreviewItemIndex() const { return index_; }
    void setCurrentPreviewItemIndex(int index);

    void makeKeyAndOrderFront();
    void orderOut();

    // What is shown now.
    Content content() const { return content_; }
    bool isLoading() const { return content_ == Content::Loading || sizePending_; }
    QUrl shownURL() const { return url_; }
    QString shownTitle() const { return windowTitle(); }
    QImage shownImage() const { return image_; }
    QString shownText() const;
    QString nameText() const { return name_; }
    QString kindText() const { return kind_; }
    QString sizeText() const { return size_; }

signals:
    void currentItemChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadCurrent();
    void showIcon();
    void showText(const QString& text);
    // True when the file is a property list (by its name or its first bytes);
    // it is then shown as text, or as not readable.
    bool showPropertyList();
    QRect contentRect() const;

    PreviewPanelDataSource* source_ = nullptr;
    int count_ = 0;
    int index_ = 0;
    quint64 generation_ = 0;
    QSize decodedFor_;
    Content content_ = Content::None;
    bool sizePending_ = false;
    QUrl url_;
    QString hostPath_;
    QString macPath_;
    QImage image_;
    QImage icon_;
    QString name_, kind_, size_;
    QPlainTextEdit* text_ = nullptr;
};

// The process's panel, made on first use (main thread).
PLATFORM_UI_EXPORT PreviewPanel* sharedPreviewPanel();
PLATFORM_UI_EXPORT bool sharedPreviewPanelExists();

}  // namespace vb::ui
