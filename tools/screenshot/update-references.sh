#!/usr/bin/env bash
# Rewrites the reference pictures under tests/references from the pictures the
# picture tests write now, after an intended drawing change. Look at the
# "-diff.png" pictures of the failing run first; afterwards `git status
# tests/references` lists the references that changed.
#   tools/screenshot/update-references.sh [preset]
set -euo pipefail
cd "$(dirname "$0")/../.."
preset=${1:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
export QT_QPA_PLATFORM=offscreen VELBRIN_UPDATE_REFERENCES=1
dbus-run-session -- ctest --preset "$preset" -R 'ToolPictures|ControlShots|PictureOfASwipe|MainWindowPicture' --output-on-failure
git status --short tests/references
