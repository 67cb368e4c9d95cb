#!/usr/bin/env bash
# Rewrites the reference pictures under tests/references from the pictures the
# picture tests write now, after an intended drawing change. Look at the
# "-diff.png" pictures of the failing run first; afterwards `git status
# tests/references` lists the references that changed.
#   tools/screenshot/update-references.sh [preset]
#
# The picture tests are the tests whose name holds "Pictures" (name new ones
# so), and the older ones listed by name below.
set -euo pipefail
cd "$(dirname "$0")/../.."
preset=${1:-default}
older='ControlShots|PictureOfASwipe|MainWindowPicture|IntroductPanelTest\.PictureMatchesItsReference'
older+='|GamePageWebTest\.ShowsTheHomePageThenItsOfflineCopyThenTheFailurePanel'
older+='|AccountAreaLoginTest\.SigningInOnTheStandInsPageShowsTheLoggedInFace'
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
export QT_QPA_PLATFORM=offscreen VELBRIN_UPDATE_REFERENCES=1
dbus-run-session -- ctest --preset "$preset" -R "Pictures|$older" --output-on-failure
git status --short tests/references
