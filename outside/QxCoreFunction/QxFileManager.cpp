/*
 * Passes size measurement and deep comparison on to the platform file functions, through one
 * shared object that holds no state of its own.
 */
#include "outside/QxCoreFunction/QxFileManager.h"

#include "platform/files/file_compare.h"
#include "platform/files/tree_size.h"

QxFileManager& QxFileManager::defaultManager() {
    static QxFileManager manager;
    return manager;
}

std::uint64_t QxFileManager::caluactionSize(const QString& path) const { return vb::treeSize(path); }

bool QxFileManager::contentsEqualAtPath(const QString& path, const QString& andPath) const {
    return vb::contentsEqualAtPath(path, andPath);
}
