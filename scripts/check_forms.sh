#!/usr/bin/env bash
# The form check: each concern has one form in the module, and a second form fails the tests here,
# naming the one to use. Run by the test command as the CTest test "check_forms"; the folder to check
# is the first argument (the checkout by default); files after it (app/...) are checked alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${1:-$(cd "$here/.." && pwd)}
cd "$root"
exec perl "$here/check_forms.pl" "${@:2}"
