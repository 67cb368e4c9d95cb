#include "QxCell/QxQuicklookCell.h"

#include "platform/files/rootpath.h"

QUrl QxQuicklookCell::previewItemURL() const {
    if (filePath_.isEmpty()) return QUrl();
    return QUrl::fromLocalFile(vb::root::hostPath(filePath_));
}
