#pragma once
// The element tree of the toolbox's documents (catalogue, version, scores):
// read without a document type declaration or entities of its own, up to a
// size and a depth, so a document from outside can neither reach a file nor
// grow in the reading.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace qxtoolbox {

struct XmlElement {
    QString name;
    QHash<QString, QString> attributes;
    QString text;  // the element's own character data, trimmed
    QList<XmlElement> children;

    // The text of the first child element of that name; null when there is none.
    QString childText(const QString& childName) const;
};

inline constexpr qsizetype kMaxDocumentBytes = qsizetype(4) << 20;
inline constexpr int kMaxDocumentDepth = 32;

// The root element, or nothing for text that is not a whole well-formed
// document, one larger than kMaxDocumentBytes or deeper than
// kMaxDocumentDepth, or one with a document type declaration.
std::optional<XmlElement> readXmlDocument(const QByteArray& utf8);

}  // namespace qxtoolbox
