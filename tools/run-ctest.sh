#!/usr/bin/env bash
# Runs ctest in the current build tree with the given options. Failures print
# in full with their output; passes only as progress: one rewritten line on a
# terminal, and in a pipe (CI logs) not at all, so that the log shows what broke.
set -euo pipefail
if [ -t 1 ]; then
  exec ctest --output-on-failure --progress "$@"
fi
ctest --output-on-failure "$@" | sed -E -e '/^ +Start +[0-9]+: /d' -e '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$/d'
