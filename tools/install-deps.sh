#!/usr/bin/env bash
# Installs what the build, the tests and the demo need and this machine lacks:
# Debian packages system-wide, and the Python packages in a project virtual
# environment made from $PYTHON, so that an interpreter the distribution
# manages (pip refuses to install into it) works as well as any other.
set -euo pipefail

PYTHON=${PYTHON:-python3}
VENV=${VENV:-.venv}
SUDO=""
if [ "$(id -u)" != 0 ] && command -v sudo >/dev/null; then SUDO=sudo; fi

if ! command -v "$PYTHON" >/dev/null; then
  echo "install-deps: no Python interpreter '$PYTHON' (give another with PYTHON=...)" >&2
  exit 1
fi

apt_install() {
  echo "installing: $*"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@"
}

apt_packages=(g++ cmake make ccache libfmt-dev libeigen3-dev libgtest-dev libgmock-dev libbenchmark-dev)
missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's cmake is installed even when another comes first on the PATH:
# it is the oldest the project supports, and .ci/run configures with it.
# The extension module compiles against the interpreter's headers, which
# Debian ships apart from the interpreter.
if ! "$PYTHON" -c 'import os, sysconfig, sys; sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))'; then
  missing+=(python3-dev)
fi
# Debian ships venv's pip bootstrap apart from the interpreter too.
if ! "$PYTHON" -c 'import venv, ensurepip' 2>/dev/null; then
  missing+=(python3-venv)
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))
if [ ${#missing[@]} -gt 0 ]; then
  apt_install "${missing[@]}"
fi

# The environment is remade when it was made from another interpreter.
base=$("$PYTHON" -c 'import os, sys; print(os.path.realpath(sys.executable))')
stamp="$VENV/.base-interpreter"
if [ ! -x "$VENV/bin/python" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$base" ]; then
  echo "making the virtual environment $VENV from $base"
  "$PYTHON" -m venv --clear "$VENV"
  echo "$base" >"$stamp"
fi

venv_python="$VENV/bin/python"
py_missing=()
"$venv_python" -c "import scikit_build_core" 2>/dev/null || py_missing+=(scikit-build-core)
"$venv_python" -c "import pytest" 2>/dev/null || py_missing+=(pytest)
"$venv_python" -c "import pandas" 2>/dev/null || py_missing+=(pandas)
if [ ${#py_missing[@]} -gt 0 ]; then
  echo "installing in $VENV: ${py_missing[*]}"
  "$venv_python" -m pip install -q "${py_missing[@]}"
fi
