#!/bin/sh
# Replaces the program folder by the staged version once the program has ended; restores it on failure.
# Arguments: process id, program folder, staged folder, executable name, log path (may be empty).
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
copy_tries=${TRK_MOVE_TRIES:-20}

copy_error=
copy_tree() {
    try=0
    while [ "$try" -lt "$copy_tries" ]; do
        try=$((try + 1))
        if output=$( { mkdir -p "$2" && cp -R -p -f "$1"/. "$2"/; } 2>&1 ); then
            return 0
        fi
        copy_error=$(printf '%s' "$output" | head -n 1)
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
[ -e "$backup" ] && rm -rf "$backup" 2>/dev/null

if ! copy_tree "$old" "$backup"; then
    fail "папка приложения занята, скопировать не удалось: $copy_error"
    launch || fail "не удалось запустить прежнюю версию: $launch_error"
    exit 2
fi

if copy_tree "$new" "$old"; then
    if launch; then
        rm -rf "$backup" 2>/dev/null
        note "готово"
        exit 0
    fi
    reason="не удалось запустить новую версию: $launch_error"
else
    reason="новая версия не встала на место: $copy_error"
fi

if ! copy_tree "$backup" "$old"; then
    fail "$reason. Не удалось восстановить файлы из $backup: $copy_error"
    exit 3
fi
fail "$reason"
launch || fail "$reason. Не удалось запустить прежнюю версию: $launch_error"
exit 4
