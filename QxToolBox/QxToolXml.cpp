/*
 * Parses XML bytes into a tree of elements in one pass. Elements that have started but not ended
 * wait on a stack; each end tag moves the finished one into its parent's children, or makes it the
 * root when the stack runs empty. A refusal or parse error gives nothing, not a partial tree.
 */
#include "QxToolBox/QxToolXml.h"

#include <QXmlStreamReader>

namespace qxtoolbox {

// A child that is present but has no text gives an empty, non-null string, so a null result means
// the child is missing.
QString XmlElement::childText(const QString& childName) const {
    for (const XmlElement& child : children)
        if (child.name == childName) return child.text.isNull() ? QStringLiteral("") : child.text;
    return {};
}

std::optional<XmlElement> readXmlDocument(const QByteArray& utf8) {
    if (utf8.isEmpty() || utf8.size() > kMaxDocumentBytes) return std::nullopt;
    QXmlStreamReader reader(utf8);
    QList<XmlElement> open;  // the elements being read, the root first
    std::optional<XmlElement> root;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference: return std::nullopt;
        case QXmlStreamReader::StartElement: {
            // With 32 elements open a 33rd level is refused, and so is an element after the root
            // has closed.
            if (root || open.size() >= kMaxDocumentDepth) return std::nullopt;
            XmlElement element;
            element.name = reader.name().toString();
            for (const QXmlStreamAttribute& a : reader.attributes())
                element.attributes.insert(a.name().toString(), a.value().toString());
            open.append(std::move(element));
            break;
        }
        case QXmlStreamReader::Characters:
            if (!open.isEmpty()) open.last().text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            XmlElement done = open.takeLast();
            done.text = done.text.trimmed();
            if (open.isEmpty())
                root = std::move(done);
            else
                open.last().children.append(std::move(done));
            break;
        }
        default: break;
        }
    }
    // The root can be set before the reader meets an error in what follows it, so both are
    // checked.
    if (reader.hasError() || !root) return std::nullopt;
    return root;
}

}  // namespace qxtoolbox
