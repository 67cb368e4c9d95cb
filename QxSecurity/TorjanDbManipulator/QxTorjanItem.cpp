/*
 * Moves signature records between stored and usable form: texts are enciphered or deciphered in
 * place, and a clean-up list is packed into nested lists or read back with its types checked. A
 * record does not note which form its texts are in, so the caller has to keep track.
 */
#include "QxSecurity/TorjanDbManipulator/QxTorjanItem.h"

#include <QVariant>

#include "QxCommon/QxCrypt.h"
#include "platform/values/archive.h"
#include "platform/values/mac_keyed_archive.h"

QString QxTorjanItem::deCodeString(const QString& text) {
    if (text.isNull()) return {};
    const QString plain = qxDecryptString(text);
    return plain.isNull() ? text : plain;
}

QString QxTorjanItem::enCodeString(const QString& text) {
    if (text.isNull()) return {};
    const QString cipher = qxEncryptString(text);
    return cipher.isNull() ? text : cipher;
}

void QxTorjanItem::deCodeTrojanInfo() {
    for (QString* field : {&torjanCode_, &name_, &version_, &detail_, &headeCode_}) *field = deCodeString(*field);
}

void QxTorjanItem::enCodeTrojanInfo() {
    for (QString* field : {&torjanCode_, &name_, &version_, &detail_, &headeCode_}) *field = enCodeString(*field);
}

QByteArray QxTorjanItem::killArrayData(const QxKillList& list) {
    QVariantList root;
    root.reserve(list.size());
    // The outer QVariant keeps the entry nested. Appending a bare QVariantList would join its
    // elements to the root, turning one entry of three strings into three root elements.
    for (const QStringList& entry : list) root.append(QVariant(QVariantList(entry.cbegin(), entry.cend())));
    return vb::archivedData(QVariant(root));
}

std::optional<QxKillList> QxTorjanItem::killArrayFromData(const QByteArray& data) {
    // No class is allowed: the archive may hold plain values only. Lists
    // written on the Mac come in its own keyed-archive form.
    QVariant root = vb::unarchiveValue(data, {});
    if (!root.isValid()) root = vb::unarchiveMacKeyedValue(data);
    if (root.metaType().id() != QMetaType::QVariantList) return std::nullopt;
    QxKillList list;
    for (const QVariant& entry : root.toList()) {
        if (entry.metaType().id() != QMetaType::QVariantList) return std::nullopt;
        QStringList strings;
        for (const QVariant& element : entry.toList()) {
            // The type is tested first because toString() would also convert a number. One wrong
            // element rejects the whole list, so no shortened entry gets out.
            if (element.metaType().id() != QMetaType::QString) return std::nullopt;
            strings.append(element.toString());
        }
        list.append(strings);
    }
    return list;
}
