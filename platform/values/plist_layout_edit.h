#pragma once
// An edit of one top-level key of an XML property list made in its text, so
// that a list another program wrote keeps its layout: its declaration and
// document type, its indentation (tabs or blanks), its comments and inline
// dictionaries. Only the lines of the edited key change:
//
//   removed:  the key's and its value's lines go (the key and value alone
//             when they share a line with something else);
//   set:      the value's text is replaced, the key's line kept;
//   added:    a key and value line pair is put before the first key that
//             sorts after it when the keys are in order (as the Mac writes
//             them), otherwise before the dictionary's end, indented as the
//             other keys are.
//
// The edited text is read back and must give exactly the value edited; a
// text this cannot keep (not XML, another encoding, a document type with
// declarations of its own, a root that is no dictionary, a key written with
// markup inside) is refused, with the reason, and the caller writes the list
// anew instead.

#include "platform_values_export.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace vb {

struct PLATFORM_VALUES_EXPORT PlistLayoutEdit {
    QByteArray bytes;  // the edited list; empty when refused
    QString refusal;   // why the layout could not be kept
    bool ok() const { return refusal.isEmpty(); }
};

// Sets `key` to `value` or, with no value, removes it. Editing to what the
// list already holds gives its bytes unchanged. `maxBytes` bounds the edited
// list as every write is bounded (plistWriteBound of what was read, plus the
// value set).
PLATFORM_VALUES_EXPORT PlistLayoutEdit editPlistKeyKeepingLayout(const QByteArray& xml, const QString& key,
                                                                 const std::optional<QVariant>& value, qint64 maxBytes);

}  // namespace vb
