/*
 * Fills the document with text of bounded length, and answers every resource request with an
 * invalid QVariant, so Qt's own loading never runs.
 */
#include "VelbrinTarvonZd/QxSoftware/View/QxInertTextDocument.h"

void QxInertTextDocument::setDescription(const QString& text) {
    if (text.size() > kMaxDescription)
        setPlainText(text.left(kMaxDescription) + QChar(0x2026));
    else if (!Qt::mightBeRichText(text))
        setPlainText(text);
    else
        setHtml(text);
}

QVariant QxInertTextDocument::loadResource(int type, const QUrl& name) {
    (void)type, (void)name;
    return QVariant();
}
