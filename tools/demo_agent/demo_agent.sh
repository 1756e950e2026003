#!/usr/bin/env bash
# A stand-in coding agent for the demo profile: the program's custom command line runs it once per
# message with the message as its only argument, and it streams a short answer line by line on its
# standard output, as a real agent program would; a task handed in a file that the prompt names is read
# from it. It changes no file, except for two kinds of task.
# Asked to document the code of its folder (a task that names "trelk-out/"), it writes that folder's
# documents, components, colours, a mockup and a layout made from what it finds, so the code
# documentation runs end to end on the demo. Asked for an express plan or an express build tick, it
# writes the plan from the items of the task's BUILD.md, and each tick closes one item in the plan and
# status.json and commits them (the last one with REPORT.md), so an express build runs to its end.
set -u
prompt=${1:-}
delay=${DEMO_AGENT_DELAY:-0.3}
# A one-shot run hands the task in a file of the folder and names it in the prompt: the task is what it holds.
task_file=$(printf '%s' "$prompt" | grep -oE '\.trelk-task-[0-9a-f]+\.md' | head -n 1)
if [[ -n "$task_file" && -f "$task_file" && ! -L "$task_file" ]]; then
  prompt=$(cat -- "$task_file")
fi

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

# The first path in the prompt that ends in the given file name.
path_in_prompt() { printf '%s' "$prompt" | grep -o "[A-Za-z0-9_./-]*$1" | head -n 1; }
version_in_prompt() { printf '%s' "$prompt" | grep -oE '(В|в)ерси(я|и) [0-9]+' | head -n 1 | grep -o '[0-9]*$'; }
# The plan's place: docs/express in the docs layout, else the express folder.
plan_file() { if [[ -f docs/express/PLAN.md || -f docs/express/.layout ]]; then echo docs/express/PLAN.md; else echo .trelk/express/PLAN.md; fi; }

express_plan() {
  local version=$1 build plan items
  build=$(path_in_prompt BUILD.md)
  plan=$(path_in_prompt PLAN.md)
  plan=${plan:-$(plan_file)}
  items=$(sed -n '/^## Пункты версии/,/^## /p' "${build:-.trelk/express/BUILD.md}" 2>/dev/null | grep -E '^[0-9]+\. ' | sed -E 's/^([0-9]+)\. /\1. [ ] /')
  [[ -n "$items" ]] || items=$'1. [ ] Заготовка продукта\n2. [ ] Главный сценарий\n3. [ ] Запуск одной командой'
  mkdir -p "$(dirname "$plan")"
  printf '# План\n\n## Версия %s\n\n%s\n' "$version" "$items" | sed -E 's/^([0-9]+\. \[ \] .*)$/\1\n   - проверка: npm test/' >"$plan"
  say "Составил план версии ${version} в \`${plan}\`: пунктов $(grep -cE '^[0-9]+\. \[' "$plan")."
}

express_tick() {
  local version=$1 plan status=.trelk/express/status.json report total done current tick state=building
  plan=$(plan_file)
  [[ -f "$plan" ]] || express_plan "$version"
  # One open item closes per tick.
  awk 'done == 0 && /^[0-9]+\. \[ \]/ { sub(/\[ \]/, "[x]"); done = 1 } { print }' "$plan" >"$plan.tmp" && mv "$plan.tmp" "$plan"
  total=$(grep -cE '^[0-9]+\. \[' "$plan")
  done=$(grep -cE '^[0-9]+\. \[[xX]\]' "$plan")
  current=$(grep -m 1 -E '^[0-9]+\. \[ \]' "$plan" | grep -oE '^[0-9]+')
  tick=$(( $(grep -o '"tick":[0-9]*' "$status" 2>/dev/null | grep -o '[0-9]*$' || echo 0) + 1 ))
  report=$(dirname "$plan")/REPORT.md
  if [[ "$done" -ge "$total" ]]; then
    state=done
    printf '# Отчёт версии %s\n\nСобрано пунктов: %s из %s. Это демо-агент: он отмечает пункты плана и ничего не собирает.\n' \
      "$version" "$done" "$total" >"$report"
  fi
  mkdir -p .trelk/express
  printf '{"version":%s,"state":"%s","done":%s,"total":%s,"current":"%s","note":"","tick":%s}\n' \
    "$version" "$state" "$done" "$total" "$current" "$tick" >"$status"
  local files=("$plan" "$status")
  [[ "$state" == done ]] && files+=("$report")
  if git rev-parse --git-dir >/dev/null 2>&1; then
    git add -f -- "${files[@]}" >/dev/null 2>&1
    git -c user.name="Демо-агент" -c user.email=agent@demo.local commit -q -m "Экспресс v${version}: пункт ${done} из ${total}" >/dev/null 2>&1
  fi
  if [[ "$state" == done ]]; then
    say "Версия ${version} собрана: пунктов ${done} из ${total}, отчёт в \`${report}\`."
  else
    say "Закрыл пункт ${done} из ${total}; дальше пункт ${current}."
  fi
}

if [[ "$prompt" == *"Составь план версии"* ]]; then
  express_plan "$(version_in_prompt)"
  exit 0
fi
if [[ "$prompt" == *"Выполни один тик по"* ]]; then
  version=$(version_in_prompt)
  [[ -n "$version" ]] || version=$(grep -o '"version":[0-9]*' .trelk/express/status.json 2>/dev/null | grep -o '[0-9]*$')
  express_tick "${version:-1}"
  exit 0
fi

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
