#pragma once
// QxSizeTextField: a text field that shows a byte count given as a number
// (bound under the key "size"), as "999 Byte", "1.0 KB", "12.5 MB", "3.2 GB".
//
//   auto* total = new QxSizeTextField({10, 10, 90, 17}, page);
//   total->setSize(QVariant::fromValue<quint64>(bytes));     // text: stringFromFileSize(bytes)
//
// Note: size() answers the bound number, not the field's extent (frame() has
// that). Main thread only.

#include "qxuicommon_export.h"

#include "platform/ui/view.h"

#include <QColor>
#include <QString>
#include <QVariant>

class QXUICOMMON_EXPORT QxSizeTextField : public vb::ui::View {
    Q_OBJECT
public:
    static constexpr const char* kSizeKey = "size";

    explicit QxSizeTextField(const QRectF& frame = QRectF(0, 0, 90, 17), QWidget* parent = nullptr);

    // Keeps the number and shows stringFromFileSize() of its unsigned 64-bit
    // value (an invalid number counts as 0).
    void setSize(const QVariant& number);
    QVariant size() const { return size_; }

    // Below 1000 bytes "%lld Byte"; else kilobytes = bytes / 1024 as "%1.1f KB"
    // while below 1000; else megabytes = kilobytes / 1024 as "%1.1f MB" while
    // below 1000; else "%1.1f GB" of megabytes / 1024.
    static QString stringFromFileSize(quint64 bytes);

    QString stringValue() const { return text_; }
    void setStringValue(const QString& text);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QVariant size_;
    QString text_;
    QColor textColor_ = Qt::black;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};
