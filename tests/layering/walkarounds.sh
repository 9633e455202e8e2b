#!/usr/bin/env bash
# The layering check must see an include however it is spelled: each case below puts
# one include into a small tree of three folder libraries (office links platform;
# presenters links office and platform) and expects the check to fail naming it; the
# same tree without the case must pass, so a check that fails on everything fails here.
set -euo pipefail
check="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"/{platform,office,presenters,gui/qt,platform/win32}
  printf 'platform: \noffice: platform\npresenters: office platform\n' >"$work/tree/links.txt"
  echo '#pragma once' >"$work/tree/platform/seam.h"
  echo '#pragma once' >"$work/tree/presenters/main_presenter.h"
  printf '#include "platform/seam.h"\n#include <vector>\n#include "plan.h"\n' >"$work/tree/office/plan.cpp"
  echo '#pragma once' >"$work/tree/office/plan.h"
  printf '#include "office/plan.h"\n#include "presenters/main_presenter.h"\n#include <QWidget>\n' >"$work/tree/gui/qt/view.cpp"
  printf '#include <windows.h>\n' >"$work/tree/platform/win32/port.cpp"
}

run_check() {
  cmake -DSOURCE_DIR="$work/tree" -DLINKS="$work/tree/links.txt" -P "$check" 2>&1
}

make_tree
if ! out=$(run_check); then
  echo "the clean tree was refused:"; echo "$out"; exit 1
fi

failures=0
expect_refused() { # file, line, words the fault must contain
  make_tree
  printf '%s\n' "$2" >>"$work/tree/$1"
  if out=$(run_check); then
    echo "not refused: $1: $2"; failures=$((failures + 1)); return
  fi
  if ! grep -qF -- "$3" <<<"$out"; then
    echo "refused without naming it ($3): $1: $2"; echo "$out"; failures=$((failures + 1))
  fi
}

expect_refused office/plan.cpp '#include "presenters/main_presenter.h"' 'presenters, which office does not link'
expect_refused office/plan.cpp '#include "../presenters/main_presenter.h"' 'presenters, which office does not link'
expect_refused office/plan.cpp '#include "./../presenters/main_presenter.h"' 'presenters, which office does not link'
expect_refused office/plan.cpp '#include <presenters/main_presenter.h>' 'presenters, which office does not link'
expect_refused office/plan.cpp '#  include   <presenters/main_presenter.h>' 'presenters, which office does not link'
touch "$work/outside.h" # the compiler would find it
expect_refused office/plan.cpp '#include "../../outside.h"' 'outside the tree'
expect_refused office/plan.cpp '#include <qstring.h>' 'a Qt or Windows header'
expect_refused office/plan.cpp '#include <QtCore/QString>' 'a Qt or Windows header'
expect_refused office/plan.cpp '#include <QString>' 'a Qt or Windows header'
expect_refused office/plan.cpp '#include "windows.h"' 'a Qt or Windows header'
expect_refused office/plan.cpp '#include <Windows.h>' 'a Qt or Windows header'
expect_refused office/plan.cpp '#include "WinSock2.h"' 'a Qt or Windows header'
expect_refused office/plan.cpp '#include <mosquitto.h>' 'libmosquitto outside'
expect_refused platform/seam.h '#include "office/plan.h"' 'office, which platform does not link'
[ "$failures" -eq 0 ] || exit 1
echo "layering walk-arounds: every one refused"
