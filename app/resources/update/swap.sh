#!/bin/sh
# Replaces the program folder by the staged version once the program has ended; restores it on failure.
# Arguments: process id, program folder, staged folder, executable name, log path (may be empty).
# The program folder is only ever renamed, never written into: the new version is copied beside it
# first, then the two folders change places, so a failure at any point leaves one whole version.
pid=$1
old=$2
new=$3
exe=$4
log=${5:-}
cd "${TMPDIR:-/tmp}" 2>/dev/null || cd /

note() {
    if [ -n "$log" ] && [ -d "$(dirname "$log")" ]; then
        printf '%s %s\n' "$(date +%H:%M:%S)" "$1" >>"$log" 2>/dev/null
    fi
}

fail() {
    note "ОТКАЗ: $1"
    if [ -n "$log" ]; then
        printf '%s' "$1" >"$(dirname "$log")/swap-failed.txt" 2>/dev/null
    fi
}

launch_error=
launch() {
    if [ -n "${TRK_NO_LAUNCH:-}" ]; then
        return 0
    fi
    if [ ! -x "$old/$exe" ]; then
        launch_error="нет исполняемого файла $old/$exe"
        return 1
    fi
    (cd "$old" && nohup "./$exe" >/dev/null 2>&1 &)
    return 0
}

wait_polls=${TRK_SWAP_TRIES:-300}
move_tries=${TRK_MOVE_TRIES:-20}

# Each attempt starts from an empty target, so a broken attempt leaves nothing behind in it.
copy_error=
copy_tree() {
    try=0
    while [ "$try" -lt "$move_tries" ]; do
        try=$((try + 1))
        rm -rf "$2" 2>/dev/null
        if [ -e "$2" ]; then
            copy_error="не удалось очистить $2"
        elif output=$( { mkdir -p "$2" && cp -R -p -f "$1"/. "$2"/; } 2>&1 ); then
            return 0
        else
            copy_error=$(printf '%s' "$output" | head -n 1)
        fi
        sleep 0.5
    done
    rm -rf "$2" 2>/dev/null
    return 1
}

# A rename within one folder; the target must not exist, or mv would move the folder into it.
move_error=
move_tree() {
    try=0
    while [ "$try" -lt "$move_tries" ]; do
        try=$((try + 1))
        if [ -e "$2" ]; then
            move_error="$2 уже существует"
        elif output=$(mv "$1" "$2" 2>&1); then
            return 0
        else
            move_error=$(printf '%s' "$output" | head -n 1)
        fi
        sleep 0.5
    done
    return 1
}

note "подмена: $old <- $new"
echo TRELK_SWAP_READY

polls=0
while kill -0 "$pid" 2>/dev/null; do
    polls=$((polls + 1))
    if [ "$polls" -gt "$wait_polls" ]; then
        fail "приложение не закрылось за минуту"
        exit 1
    fi
    sleep 0.2
done

backup="$old.old"
incoming="$old.new"
[ -e "$backup" ] && rm -rf "$backup" 2>/dev/null

# The program folder is untouched until the copy beside it is complete.
if ! copy_tree "$new" "$incoming"; then
    fail "новая версия не встала на место: $copy_error"
    launch || fail "новая версия не встала на место: $copy_error. Не удалось запустить прежнюю версию: $launch_error"
    exit 4
fi

if ! move_tree "$old" "$backup"; then
    rm -rf "$incoming" 2>/dev/null
    fail "папка приложения занята, скопировать не удалось: $move_error"
    launch || fail "не удалось запустить прежнюю версию: $launch_error"
    exit 2
fi

if move_tree "$incoming" "$old"; then
    if launch; then
        rm -rf "$backup" 2>/dev/null
        note "готово"
        exit 0
    fi
    reason="не удалось запустить новую версию: $launch_error"
    # The new version moves out whole before the old one moves back.
    if ! move_tree "$old" "$incoming"; then
        fail "$reason. Не удалось восстановить файлы из $backup: $move_error"
        exit 3
    fi
else
    reason="новая версия не встала на место: $move_error"
fi

if ! move_tree "$backup" "$old"; then
    fail "$reason. Не удалось восстановить файлы из $backup: $move_error"
    exit 3
fi
rm -rf "$incoming" 2>/dev/null
fail "$reason"
launch || fail "$reason. Не удалось запустить прежнюю версию: $launch_error"
exit 4
