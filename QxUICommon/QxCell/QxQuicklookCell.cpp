/*
 * Turns the stored path into the file URL handed to a preview.
 */
#include "QxCell/QxQuicklookCell.h"

#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"

QUrl QxQuicklookCell::previewItemURL() const {
    if (filePath_.isEmpty()) return QUrl();
    return vb::hostFileUrl(vb::root::hostPath(filePath_));
}
