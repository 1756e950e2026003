#!/usr/bin/env bash
# A stand-in coding agent for the demo profile: the program's custom command line runs it once per
# message with the message as its only argument, and it streams a short answer line by line on its
# standard output, as a real agent program would. It changes no file, except when it is asked to
# document the code of its folder (a task that names "trelk-out/"): then it writes that folder's
# documents, components, colours, a mockup and a layout made from what it finds, so the code
# documentation runs end to end on the demo.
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

document_code() {
  local out=trelk-out title components="" dir kind
  title=$(sed -n 's/^# *//p' README.md 2>/dev/null | head -n 1)
  title=${title:-${folder##*/}}
  mkdir -p "$out/prototype" "$out/design-0/layout"
  for dir in */; do
    dir=${dir%/}
    [[ "$dir" == "$out" ]] && continue
    [[ -f "$dir/package.json" || -f "$dir/index.html" ]] || continue
    kind=other
    [[ -f "$dir/index.html" || "$dir" == web ]] && kind=web
    components+="${components:+,}{\"name\":\"$dir\",\"kind\":\"$kind\",\"path\":\"$dir\"}"
  done
  printf '# %s\n\nПродукт по коду из папки: %s.\n' "$title" "$(ls -d */ 2>/dev/null | tr -d '/' | grep -vx "$out" | tr '\n' ' ')" >"$out/idea.md"
  printf '# Бизнес-требования: %s\n\n## Что делает продукт\n\n%s\n' "$title" \
    "$(grep -rhs '^// ' --include='*.js' . | sed 's|^// |- |' | head -n 8)" >"$out/brd.md"
  printf '[%s]\n' "$components" >"$out/components.json"
  printf '{"color":{"primary":"#1B56CA","surface":"#FFFFFF"}}\n' >"$out/tokens.json"
  printf '{"screens":[{"id":"home","title":"%s","platform":"web","root":{"type":"page","children":[{"type":"header","text":"%s"}]}}]}\n' \
    "$title" "$title" >"$out/prototype/0.json"
  printf '<!doctype html>\n<title>%s</title>\n<h1>%s</h1>\n' "$title" "$title" >"$out/design-0/layout/index.html"
}

if [[ "$prompt" == *"trelk-out/"* ]]; then
  say "Читаю код в папке \`${folder##*/}\` — файлов на верхних уровнях: ${files}."
  document_code
  say "Записал в \`trelk-out/\`: идею, BRD, компоненты, цвета, мокап и макет."
  exit 0
fi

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
