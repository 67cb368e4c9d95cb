#pragma once
// Whether an application carries a code signature.
//
// On the Mac a signed bundle has a signature directory (Contents/_CodeSignature/
// CodeResources, the sealed list of its resources) and its main executable
// carries the embedded signature, named by a code-signature load command
// (LC_CODE_SIGNATURE, 0x1d) of the Mach-O image. This check looks for both; it
// does not verify the signature's contents.

#include "qxcleaner_export.h"

#include <QString>

// True when the bundle at the Mac path has Contents/_CodeSignature/CodeResources
// (a file) and its main executable carries a code-signature load command.
QXCLEANER_EXPORT bool qxBundleIsSigned(const QString& bundleMacPath);

// True when the file at the host path is a Mach-O image with a code-signature
// load command, or a universal (fat) file any of whose slices is one. Every
// offset and size read from the file is checked against the file; anything
// malformed (truncated headers, load commands past their table, slices outside
// the file) answers false.
QXCLEANER_EXPORT bool qxMachOHasCodeSignature(const QString& hostPath);
