#pragma once
// Uniform type identifiers: the content type of a file or folder from its name,
// and the tree of types it conforms to, from a small built-in table.
//
//   vb::uti::typeForName("Mail.app", true)    -> "com.apple.application-bundle"
//   vb::uti::typeTree("public.jpeg")          -> {"public.jpeg", "public.image",
//                                                 "public.data", "public.content", "public.item"}
//
// Folders are "public.folder" unless their extension names a bundle or package
// (".app", ".bundle", ".framework", ".plugin", ".kext", ...). Files are typed by
// extension (case ignored); a file with an unknown extension is "public.data",
// and one without any extension is "public.unix-executable" when it can be
// executed, else "public.data". Symbolic links are "public.symlink".

#include "platform_files_export.h"

#include <QString>
#include <QStringList>

#include <string_view>

namespace vb::uti {

// One known type. Pointers to it stay valid for the life of the process.
struct TypeInfo;

// The type of an entry of the given kind and name (a plain name, no folder).
PLATFORM_FILES_EXPORT const TypeInfo* typeOf(std::string_view name, bool isFolder, bool isExecutable = false,
                                             bool isSymlink = false);

// Identifier and tree of a known type.
PLATFORM_FILES_EXPORT QString identifier(const TypeInfo* type);
PLATFORM_FILES_EXPORT const char* identifierUtf8(const TypeInfo* type);
PLATFORM_FILES_EXPORT QStringList typeTree(const TypeInfo* type);
// True when `type` is `other` or conforms to it.
PLATFORM_FILES_EXPORT bool conformsTo(const TypeInfo* type, std::string_view other);
// The tree one element at a time, without building strings (index 0 is the type itself).
PLATFORM_FILES_EXPORT int treeLength(const TypeInfo* type);
PLATFORM_FILES_EXPORT const char* treeElement(const TypeInfo* type, int index);
// True for bundles and packages (folders the suite treats as one item).
PLATFORM_FILES_EXPORT bool isBundleOrPackage(const TypeInfo* type);

// The same by identifier; unknown identifiers answer a tree of themselves
// alone and conform only to themselves.
PLATFORM_FILES_EXPORT QString typeForName(const QString& name, bool isFolder);
// The table's type of files with the extension (case ignored); empty when the
// table has none (typeForName() would answer "public.data").
PLATFORM_FILES_EXPORT QString typeForFileExtension(const QString& extension);
// The file extensions the table gives a type, in table order.
PLATFORM_FILES_EXPORT QStringList fileExtensionsOfType(const QString& identifier);
PLATFORM_FILES_EXPORT QStringList typeTree(const QString& identifier);
PLATFORM_FILES_EXPORT bool conformsTo(const QString& identifier, const QString& other);

}  // namespace vb::uti
