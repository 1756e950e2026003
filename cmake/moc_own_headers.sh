#!/bin/sh
# Runs moc with only the include folders of this project (inside its source or build tree): moc needs
# none of Qt's or the libraries' declarations to read the module's headers, and following their
# includes cost it about three seconds a header, most of a warm build.
# Arguments: the real moc, the source tree, the build tree, then moc's own arguments.
real=$1
source=$2
build=$3
shift 3
for argument do
  shift
  case $argument in
    -I"$source"/* | -I"$build"/* | -I"$source" | -I"$build") set -- "$@" "$argument" ;;
    -I*) ;;
    *) set -- "$@" "$argument" ;;
  esac
done
exec "$real" "$@"
