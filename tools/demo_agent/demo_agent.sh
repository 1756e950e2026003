#!/usr/bin/env bash
# A stand-in coding agent for the demo profile: the program's custom command line runs it once per
# message with the message as its only argument, and it streams a short answer line by line on its
# standard output, as a real agent program would. It reads nothing else and changes no file.
set -u
prompt=${1:-}
delay=${DEMO_AGENT_DELAY:-0.3}

say() {
  printf '%s\n' "$1"
  sleep "$delay"
}

first=$(printf '%s' "$prompt" | head -n 1 | cut -c1-80)
folder=$(pwd)
files=$(find . -maxdepth 2 -type f -not -path './.git/*' -not -path './.trelk/*' 2>/dev/null | wc -l | tr -d ' ')

say "Принял задачу: **${first:-без текста}**"
say ""
say "Смотрю проект в папке \`${folder##*/}\` — файлов на верхних уровнях: ${files}."
say ""
say "План:"
say "1. Прочитать AGENTS.md и документы в \`docs/\`."
say "2. Найти место в коде, которого касается задача."
say "3. Внести правку и прогнать \`scripts/verify.sh\`."
say ""
say "Набросок правки:"
say ""
say '```ts'
say 'export function codeExpired(issuedAt: Date, now = new Date()): boolean {'
say '  const lifetimeMs = 10 * 60 * 1000; // код из письма живёт 10 минут'
say '  return now.getTime() - issuedAt.getTime() > lifetimeMs;'
say '}'
say '```'
say ""
say "Готово: это демо-агент, он показывает, как ответ приходит по строкам, и ничего в папке не меняет."
