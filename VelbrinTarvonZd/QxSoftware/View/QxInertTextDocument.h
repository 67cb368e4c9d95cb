#pragma once
// QxInertTextDocument: a text document for descriptions that come from the
// web. It loads no resource the text names: pictures, style sheets and the
// like are neither fetched nor read from files (a text edit showing it keeps
// its links inert when its interaction flags leave them out).
//
//   auto* doc = new QxInertTextDocument(edit);
//   edit->setDocument(doc);
//   doc->setDescription(soft->info());
//
// Needs Qt Gui only.

#include <QTextDocument>

class QxInertTextDocument : public QTextDocument {
public:
    // Longer texts show their beginning as plain text: laying out longer
    // texts (a long unbroken word above all) takes seconds.
    static constexpr qsizetype kMaxDescription = 16 * 1024;

    using QTextDocument::QTextDocument;

    // Marked-up text as rich text, other text as it is; a text longer than
    // kMaxDescription its first kMaxDescription characters and an ellipsis,
    // as plain text.
    void setDescription(const QString& text);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};
