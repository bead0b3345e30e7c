#!/usr/bin/env bash
# Installs what the build, the tests and the demo need and this machine lacks.
set -euo pipefail

PYTHON=${PYTHON:-python3}
SUDO=""
if [ "$(id -u)" != 0 ] && command -v sudo >/dev/null; then SUDO=sudo; fi

apt_packages=(g++ cmake make ccache libfmt-dev libeigen3-dev libgtest-dev libgmock-dev libbenchmark-dev)
missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# cmake may come from pip instead of Debian.
if command -v cmake >/dev/null; then
  missing=("${missing[@]/cmake}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

py_missing=()
"$PYTHON" -c "import scikit_build_core" 2>/dev/null || py_missing+=(scikit-build-core)
"$PYTHON" -c "import pytest" 2>/dev/null || py_missing+=(pytest)
"$PYTHON" -c "import pandas" 2>/dev/null || py_missing+=(pandas)
if [ ${#py_missing[@]} -gt 0 ]; then
  echo "installing: ${py_missing[*]}"
  "$PYTHON" -m pip install -q "${py_missing[@]}"
fi
