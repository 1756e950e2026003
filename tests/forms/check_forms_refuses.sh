#!/usr/bin/env bash
# The form check fails on a copy of the module with a second form planted in it, and names the place.
# Each plant is checked in its file alone (the whole check takes seconds, and there are many plants); the
# last case runs the whole check over the copy.
set -euo pipefail
root=$1
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -r "$root/app" "$root/scripts" "$copy/"
plant() { # file, line to add, what the check must name
  cp "$root/app/$1" "$copy/app/$1"
  printf '%s\n' "$2" >>"$copy/app/$1"
  if out=$(bash "$copy/scripts/check_forms.sh" "$copy" "app/$1" 2>&1); then
    echo "FAIL: the check passed with $2 in $1"
    exit 1
  fi
  grep -q "^app/$1:[0-9]*: $3:" <<<"$out" || { echo "FAIL: no $3 finding for $1 in: $out"; exit 1; }
  # Each plant is checked alone: the file goes back as it was.
  cp "$root/app/$1" "$copy/app/$1"
}
plant ui/files/files_screen.cpp 'static bool planted() { QFile f(QStringLiteral("x")); return f.open(QIODevice::ReadOnly); }' file
plant ui/files/files_screen.cpp 'static void planted() { (void)QtConcurrent::run([] {}); }' worker
plant services/express/express_run.cpp 'static void planted() { std::ifstream in("x"); }' file
plant services/express/express_run.cpp 'static QString planted(const std::exception &e) { return QString::fromUtf8(e.what()); }' failure
plant services/local_run/docker_desktop_recovery.cpp 'static bool planted() { return QDeadlineTimer(5).hasExpired(); }' limit
plant services/express/lane_agent.cpp 'static QString planted(const Json &v) { return QString::fromStdString(v.get<std::string>()); }' json
plant ui/coding_chats/coding_flow_bar.cpp 'static QString planted(int n) { return QString::number(n) + QStringLiteral(" задач"); }' plural
plant ui/coding_chats/coding_flow_bar.cpp 'static QString planted(int n) { return QStringLiteral("%1 файл(ов)").arg(n); }' plural
plant ui/repo_sync/repo_when.cpp 'static QString planted(const QDateTime &t) { return t.toString(QStringLiteral("dd.MM.yy")); }' date
plant ui/repo_sync/repo_when.cpp 'static QString planted(const QDateTime &t) { return t.toString(Qt::ISODate); }' date
plant ui/local_run/local_env_panel_state.cpp 'static void planted(QObject *o) { auto *poll = new QTimer(o); poll->start(1000); }' poll
plant services/meetings/whisper.cpp 'static void planted() { ChildTrees::add(1, QString()); }' trees
plant services/meetings/voice_note.cpp 'struct Planted { bool _starting = false; };' start
# A list emptied and built again, and a state's own busy flag, outside their forms.
plant ui/admin/journal_screen.cpp 'static void planted(QLayout *l) { while (QLayoutItem *item = l->takeAt(0)) delete item; }' refresh
plant ui/admin/journal_screen.cpp 'static void planted(QLayout *l) { runparts::clear(l); }' refresh
plant ui/admin/tasks_screen_state.h 'class Planted { bool _busy = false; };' busy
# A file that waits for the form and no longer holds the old one must leave the waiting list.
cp "$root/app/ui/admin/stage_info_dialog.cpp" "$copy/app/ui/admin/stage_info_dialog.cpp"
printf '%s\n' '// emptied' >"$copy/app/ui/admin/stage_info_dialog.cpp"
if out=$(bash "$copy/scripts/check_forms.sh" "$copy" app/ui/admin/stage_info_dialog.cpp 2>&1) || ! grep -q '^app/ui/admin/stage_info_dialog.cpp:1: refresh:' <<<"$out"; then
  echo "FAIL: a file that left the old form stayed on the waiting list: $out"
  exit 1
fi
cp "$root/app/ui/admin/stage_info_dialog.cpp" "$copy/app/ui/admin/stage_info_dialog.cpp"
# Outside text reaches a tip raw (as a widget's, a shown one or an item's), or a label guesses markup.
plant ui/infra/infra_errors_card.cpp 'static void planted(QWidget *where, const QString &platformText) { where->setToolTip(platformText); }' tooltip
plant ui/standups/standup_calendar.cpp 'static void planted(QWidget *w, const QString &title) { QToolTip::showText(QCursor::pos(), title, w); }' tooltip
plant ui/admin/member_dialogs.cpp 'static void planted(QComboBox *pick, const QString &name) { pick->setItemData(0, name, Qt::ToolTipRole); }' tooltip
plant ui/infra/infra_jobs_card.cpp 'static void planted(QLabel *title) { title->setTextFormat(Qt::RichText); }' markup
plant ui/infra/infra_jobs_card.cpp 'static void planted(QLabel *title) { title->setTextFormat(Qt::AutoText); }' markup
plant services/shell/update_site.cpp 'static QByteArray planted(QNetworkReply *reply) { return reply->readAll(); }' network
# An earlier subsystem reaches a later one by an include (also from a shared widget), and a folder
# without a place in the order; a later one's first pieces stay open to it.
plant services/shell/notices.cpp '#include "services/express/express_build.h"' layers
plant ui/common/snack_bar.cpp '#include "ui/projects/projects_screen.h"' layers
plant services/platform_client/api_transport.cpp '#include "services/meetings/wav_tools.h"' layers
mkdir -p "$copy/app/services/unplaced"
printf '%s\n' '#pragma once' >"$copy/app/services/unplaced/thing.h"
if out=$(bash "$copy/scripts/check_forms.sh" "$copy" app/services/unplaced/thing.h 2>&1) || ! grep -q '^app/services/unplaced/thing.h:1: layers:' <<<"$out"; then
  echo "FAIL: a folder outside the subsystem order passed: $out"
  exit 1
fi
rm -r "$copy/app/services/unplaced"
printf '%s\n' '#include "services/express/express_run.h"' >>"$copy/app/ui/version_launch/version_launch_panel.cpp"
bash "$copy/scripts/check_forms.sh" "$copy" app/ui/version_launch/version_launch_panel.cpp >/dev/null || { echo "FAIL: a later subsystem's first piece was refused"; exit 1; }
cp "$root/app/ui/version_launch/version_launch_panel.cpp" "$copy/app/ui/version_launch/version_launch_panel.cpp"
plant services/repo_sync/express_git.cpp '#include "services/express/express_run.h"' layers
# The process layer is open to the shell, the rest of the agents is not, and the layer reaches nothing above it.
plant services/shell/self_update.cpp '#include "services/agents/ai_log.h"' layers
plant services/agents/agent_processes.cpp '#include "services/shell/start_up.h"' layers
# A comment's opening inside a text starts no comment.
plant services/repo_sync/express_git.cpp $'static const char *opener = "/** hook";\nstatic bool planted() { return QDir().mkpath(QStringLiteral("x")); }' file
# A folder made or a path joined by hand for a write or a removal: the form under a root walks each level.
plant services/projects/local_store.cpp 'static bool planted() { return QDir().mkdir(QStringLiteral("x")); }' file
plant services/projects/local_store.cpp 'static bool planted(const QString &d) { return files::replace(d + QStringLiteral("/x.json"), "x"); }' join
plant services/projects/local_store.cpp 'static bool planted(const QString &d) { return files::removeTree(QDir(d).filePath(QStringLiteral("x"))); }' join
plant services/projects/local_store.cpp $'static bool planted(const QString &d, const QString &n) {\n  return files::rename(d + QLatin1Char(\'/\') + n, d); }' join
printf '%s\n' 'static bool planted(const QString &d, const QString &n) { return files::replaceUnder(d, n + QStringLiteral("/x.json"), "x"); }' >>"$copy/app/services/projects/local_store.cpp"
bash "$copy/scripts/check_forms.sh" "$copy" app/services/projects/local_store.cpp >/dev/null || { echo "FAIL: a path below a root in the form under a root was refused"; exit 1; }
cp "$root/app/services/projects/local_store.cpp" "$copy/app/services/projects/local_store.cpp"
# A file grown past 600 lines, in the module and in the runner, and a long file on the list that was split.
grow() { # file below the copy, what the check must say
  cp "$root/$1" "$copy/$1"
  for _ in $(seq 601); do printf '%s\n' '// grown' >>"$copy/$1"; done
  if out=$(bash "$copy/scripts/check_forms.sh" "$copy" "$1" 2>&1) || ! grep -q "^$1:1: lines: .*over 600" <<<"$out"; then
    echo "FAIL: $1 past 600 lines passed: $out"
    exit 1
  fi
  cp "$root/$1" "$copy/$1"
}
mkdir -p "$copy/runner"
cp -r "$root/runner/." "$copy/runner/"
grow app/ui/files/files_screen.cpp
grow runner/main.cpp
head -n 600 "$root/app/ui_kit/renderer.cpp" >"$copy/app/ui_kit/renderer.cpp"
if out=$(bash "$copy/scripts/check_forms.sh" "$copy" app/ui_kit/renderer.cpp 2>&1) || ! grep -q '^app/ui_kit/renderer.cpp:1: lines: .*take it off' <<<"$out"; then
  echo "FAIL: a long file cut to 600 lines stayed on the list: $out"
  exit 1
fi
cp "$root/app/ui_kit/renderer.cpp" "$copy/app/ui_kit/renderer.cpp"
# A test that waits a fixed time.
mkdir -p "$copy/tests/ui/infra"
cp "$root/tests/ui/infra/test_infra_jobs.cpp" "$copy/tests/ui/infra/"
printf '%s\n' 'static void planted() { QTest::qWait(100); }' >>"$copy/tests/ui/infra/test_infra_jobs.cpp"
if out=$(bash "$copy/scripts/check_forms.sh" "$copy" tests/ui/infra/test_infra_jobs.cpp 2>&1) || ! grep -q '^tests/ui/infra/test_infra_jobs.cpp:[0-9]*: wait:' <<<"$out"; then
  echo "FAIL: a fixed wait in a test passed: $out"
  exit 1
fi
rm -r "$copy/tests"
# A comment or a text that names a class is not a use.
cp -r "$root/app/." "$copy/app/"
printf '%s\n' '// QFile is not used here' 'static const char *planted = "QSaveFile";' >>"$copy/app/ui/files/files_screen.cpp"
bash "$copy/scripts/check_forms.sh" "$copy" >/dev/null || { echo "FAIL: a comment or a text failed the check"; bash "$copy/scripts/check_forms.sh" "$copy" | grep files_screen.cpp; exit 1; }
echo "check_forms_refuses: every planted form refused"
