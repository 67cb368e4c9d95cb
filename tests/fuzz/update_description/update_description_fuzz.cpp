// An update's description from the web, shown as the update panel shows it:
// whatever the text, no resource is loaded, a text longer than the limit
// shows only its beginning, and the document lays out; never a crash.
#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

#include "VelbrinTarvonZd/QxSoftware/View/QxInertTextDocument.h"

namespace {
// Traps when the document hands out a resource.
class Watched : public QxInertTextDocument {
protected:
    QVariant loadResource(int type, const QUrl& name) override {
        const QVariant loaded = QxInertTextDocument::loadResource(type, name);
        if (loaded.isValid()) __builtin_trap();
        return loaded;
    }
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    Watched document;
    document.setTextWidth(300);
    document.setDescription(text);
    if (text.size() > QxInertTextDocument::kMaxDescription &&
        document.toPlainText().size() > QxInertTextDocument::kMaxDescription + 1)
        __builtin_trap();
    (void)document.documentLayout()->documentSize();
    return 0;
}
