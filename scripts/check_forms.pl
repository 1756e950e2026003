#!/usr/bin/env perl
# The rules of scripts/check_forms.sh; run from the checkout's root.
use strict; use warnings;
# name | what is refused (a Perl pattern, matched outside comments) | where it is the form itself | the form to use
my @rules = (
  ["file", qr/\bQFile\b(?!::(?:encodeName|decodeName)\b)|\bQSaveFile\b|\bQTemporaryFile\b|\bQDirIterator\b|std::[io]?fstream\b|std::filesystem\b|\bremoveRecursively\b|\bentry(?:Info)?List\s*\(|\bmk(?:path|dir)\s*\(/,
   qr{^app/(core/files[^/]*\.(?:h|cpp)|platform/[^/]+\.(?:h|cpp))$},
   "the file layer, core/files.h (files::read, files::replace, files::list, files::removeTree ...), off the UI thread through onWorker"],
  ["worker", qr/\bQtConcurrent\b|\bQThreadPool\b|\bQFutureWatcher\b|\bQThread::create\b|\bnew QThread\b|public QThread\b/,
   # The lazily loaded libraries link none of the module: they keep a worker of their own.
   qr{^app/(core/worker\.(?:h|cpp)|platform/folder_watch_win\.cpp|services/shell/formula_renderer\.cpp|ui/meetings/web_room_client\.cpp)$},
   "onWorker (core/worker.h), awaited or started with runDetached"],
  ["json", qr/\bget(?:_ref)?\s*<\s*(?:const\s+)?std::string\b/,
   qr{^app/core/json\.(?:h|cpp)$},
   "the readers of core/json.h (json::toQString, json::string, json::text, json::scalarText ...)"],
  ["failure", qr/(?:\.|->)\s*what\s*\(\s*\)/,
   qr{^app/core/app_error\.(?:h|cpp)$},
   "failureText (core/app_error.h), of the caught failure or of an exception object"],
  ["limit", qr/\bQDeadlineTimer\b|\bhasExpired\s*\(/,
   qr{^app/(core/time_limit\.(?:h|cpp)|platform/[^/]+\.(?:h|cpp))$},
   "withinTimeLimit or a LimitTimer held by the waiting code (core/time_limit.h)"],
  ["poll", qr/\b\w*(?:[Pp]oll|[Ww]atch)\w*\s*(?:=\s*new\s+|\(\s*new\s+)QTimer\b|\bQTimer\s*\*?\s*_?\w*(?:[Pp]oll|[Ww]atch)\w*\s*[;{=(]/,
   qr{^app/core/poller\.(?:h|cpp)$},
   "Poller (core/poller.h), with its start, stop and test clock"],
  ["trees", qr/\bChildTrees::(?:add|remove)\b/,
   qr{^app/services/agents/child_(?:process|trees)\.(?:h|cpp)$},
   "a child started through ChildProcess (services/agents/child_process.h), which keeps its tree for the exit guard itself"],
  ["start", qr/\bbool\s+_(?:starting|beginning|joining)\b/,
   qr{^app/core/start_gate\.(?:h|cpp)$},
   "StartGate (core/start_gate.h): a Start that is checked after each wait and that the stop ends"],
  ["network", qr/\b\w*(?:[Rr]eply|[Ss]tream)\w*\s*(?:\.|->)\s*readAll\s*\(\s*\)/,
   qr{^app/services/platform_client/http_(?:client\.cpp|stream\.cpp|exchange\.h)$},
   "a read under a cap of core/net_caps.h: HttpClient::send, HttpStream::readAll(cap), CappedReply for a reply of one's own"],
  ["date", qr/\bQt::(?:ISODate|ISODateWithMs|RFC2822Date|TextDate)\b/,
   qr{^app/core/dates\.(?:h|cpp)$},
   "the formats and readers of core/dates.h (dates::clock, dates::isoUtc, dates::parseIso ...)"],
  # A list emptied to be built again: a loop taking a layout's first item, or the run panel's clear.
  ["refresh", qr/\bwhile\s*\(.*\btakeAt\s*\(\s*0\s*\)|\brunparts::clear\s*\(/,
   qr{^app/ui/(common/keyed_rows\.(?:h|cpp)|common/flow_layout\.cpp|local_run/run_panel_parts\.(?:h|cpp))$},
   "KeyedRows (ui/common/keyed_rows.h): rows by key, updated in place; a model and a delegate for long lists"],
  # A screen state's own flag of an action under way.
  ["busy", qr/\bbool\s+_\w*[Bb]usy\b/,
   qr{^app/(core/action_once\.(?:h|cpp)|ui/common/busy_button\.h|(?!ui/).*)$},
   "ActionOnce (core/action_once.h): a run per key, cleared on every way out, its outcome kept for the caller"],
  # A tool tip reads any text that looks like HTML as HTML (an <img> is fetched on hover): every tip is set through the helper.
  ["tooltip", qr/\bset(?:Tab|Item)?ToolTip\s*\(|\bQToolTip::showText\b|\bset(?:Item)?Data\s*\((?![^;]*\bplainToolTip\s*\()[^;]*\bQt::ToolTipRole\b/,
   qr{^app/ui/common/plain_text\.(?:h|cpp)$},
   "setPlainToolTip, showPlainToolTip or plainToolTip (ui/common/plain_text.h)"],
  # A label is rich only where each outside part of its text is escaped, in these files; never guessed.
  ["markup", qr/\bsetTextFormat\s*\(\s*Qt::(?:RichText|AutoText)\b/,
   qr{^app/ui/(?:common/link_text|admin/stage_info_dialog|admin/task_dialog|agent_setup/ai_connections_tab|demo_tunnel/demo_share_controls|designs/design_screen|files/file_preview|files/files_banners|infra/infra_domains_card|intake/materials_wizard|local_run/local_env_panel|meetings/sfu_room_view|projects/projects_screen|standups/standup_rows)\.cpp$},
   "Qt::PlainText (plainLabel, setPlainText in ui/common/plain_text.h); a rich label escapes its outside parts and joins the list in scripts/check_forms.pl"],
);
# Files written before the forms of a refresh in place and of an action, refused no more for those two
# rules until they move onto the form; a file leaves the list when it does, and none joins it.
my %waiting = (
  refresh => { map { ("app/ui/$_" => 1) } qw(
    admin/developer_skills_dialog.cpp admin/stage_info_dialog.cpp
    agent_setup/ai_settings_parts.cpp agents/agent_questions_panel.cpp artifacts/artifact_links_dialog.cpp
    code_docs/code_docs_run_pages.cpp code_docs/code_docs_wizard.cpp coding_chats/coding_flow_bar.cpp
    coding_chats/team_chat_lists.cpp coding_chats/workplace_dialog.cpp
    demo_tunnel/demo_share_controls.cpp
    designs/design_brief_dialog.cpp designs/design_links_dialog.cpp designs/design_screen.cpp
    express/express_actions_panel.cpp express/express_change_dialog.cpp express/express_screen.cpp
    express/express_start_dialog.cpp express/express_status_cards.cpp files/document_viewer.cpp
    infra/infra_screen.cpp interviews/interview_questions_panel.cpp
    interviews/interview_side_panel.cpp interviews/questions_dialog.cpp
    local_run_wizard/local_run_wizard.cpp meetings/conference_screen.cpp meetings/local_recordings.cpp
    projects/project_screen.cpp prototypes/mockup_editor_palette.cpp prototypes/mockup_screen.cpp
    prototypes/mockup_screen_dialogs.cpp repo_sync/merge_request_dialog.cpp
    standups/standup_calendar.cpp standups/team_standup_screen.cpp
    wizard/contradictions_dialog.cpp wizard/estimate_view.cpp wizard/wizard_cards.cpp
    wizard/wizard_documents_block.cpp wizard/wizard_prep_block.cpp
    wizard/wizard_review_block.cpp) },
  busy => { map { ("app/ui/$_" => 1) } qw(
    admin/developer_skills_dialog_state.h agents/skip_coding_card.h
    artifacts/artifact_links_state.h coding_chats/workplace_dialog.h critic/independent_review_state.h
    designs/design_brief_dialog_state.h files/document_viewer_state.h files/files_screen_state.h
    intake/materials_wizard_state.h interviews/yulvi_ask_state.h local_run_wizard/local_run_wizard_state.h
    meetings/conference_screen_state.h meetings/sfu_room_view_state.h prototypes/mockup_links_state.h
    prototypes/mockup_screen_state.h repo_sync/merge_request_dialog.h shell/login_state.h
    standups/standup_meeting_state.h wizard/estimate_doc_state.h wizard/estimate_view_state.h) },
);
my %waited;
# Rules matched on the line with its texts kept (comments still dropped): the form is in the words.
my @textRules = (
  ["plural", qr/(?:QString::number\([^()]*(?:\([^()]*\)[^()]*)*\)\s*\+\s*(?:QStringLiteral|QLatin1String|u)\("\s|%\d\s)(?:файл|задач|пункт|строк|символ|минут|секунд|час|дн[еяи]|раз[а"\s]|помощник|напоминани|сообщени|коммит|эпик|вопрос|компонент|документ|ошиб|изменени)|\(ов\)|(?<!позвал)(?<!включил)\(а\)/,
   qr{^app/core/plural\.(?:h|cpp)$},
   "plural::counted or plural::form (core/plural.h) for a noun after a number"],
  # A raw join: a path put together by hand ("/" added, or QDir(...).filePath) inside the call of a write, a
  # rename or a removal by absolute path. What goes below a folder goes through the form "under this root"
  # (files::replaceUnder, makeFolderUnder, removeTreeUnder ...), which walks every level from the folder.
  ["join", qr/\bfiles::(?:makeFolder|replace(?:If|OrThrow|OwnerOnlyOrThrow)?|writeNew|append|remove|removeTree|rename|copy)\s*\((?:[^;]*?)(?:\+\s*(?:QLatin1Char\(\s*'\/'\s*\)|u'\/'|QStringLiteral\(\s*"\/|QLatin1String\(\s*"\/|"\/)|\bfilePath\s*\()/,
   qr{^app/(core/files[^/]*\.(?:h|cpp)|platform/[^/]+\.(?:h|cpp))$},
   "the form under a root of core/files_under.h (files::replaceUnder, makeFolderUnder, removeTreeUnder, renameUnder ...), given the folder and the path below it"],
  ["date", qr/\b(?:toString|fromString)\s*\([^"]*"[^"]*(?:yyyy|HH|hh:mm|dd\.MM|mm:ss)[^"]*"/,
   qr{^app/core/dates\.(?:h|cpp)$},
   "the formats and readers of core/dates.h (dates::clock, dates::isoUtc, dates::parseIso ...)"],
);
my $failed = 0;
my @sources = grep { /\.(?:h|cpp)$/ } split /\n/, `git ls-files -co --exclude-standard app 2>/dev/null || find app -type f`;
# Files named as arguments (app/...) are checked alone, so the check's own test plants one form at a time quickly.
@sources = grep { m{^app/} } @ARGV if @ARGV;
for my $file (sort @sources) {
  open(my $in, "<", $file) or next;
  my $line = 0;
  my $block = 0;
  while (my $text = <$in>) {
    ++$line;
    # Texts and comments say what the code does not: drop them before matching, texts first, so that
    # a "/*" or "//" inside a text starts no comment.
    if ($block) { next unless $text =~ s{^.*?\*/}{}; $block = 0; }
    (my $worded = $text) =~ s{^\s*//.*$}{};
    $worded =~ s{\s//\s.*$}{};
    for my $rule (@textRules) {
      my ($name, $refused, $home, $form) = @$rule;
      next if $file =~ $home;
      if ($worded =~ $refused) {
        print "$file:$line: $name: \"$&\" is not the form here; use $form\n";
        $failed = 1;
      }
    }
    $text =~ s{'(?:[^'\\]|\\.)'}{''}g;
    $text =~ s{"(?:[^"\\]|\\.)*"}{""}g;
    $text =~ s{/\*.*?\*/}{}g;
    if ($text =~ s{/\*.*$}{}) { $block = 1; }
    $text =~ s{//.*$}{};
    for my $rule (@rules) {
      my ($name, $refused, $home, $form) = @$rule;
      next if $file =~ $home;
      if ($waiting{$name} && $waiting{$name}{$file}) {
        $waited{$name}{$file} = 1 if $text =~ $refused;
        next;
      }
      if ($text =~ $refused) {
        print "$file:$line: $name: \"$&\" is not the form here; use $form\n";
        $failed = 1;
      }
    }
  }
}
# A file on the waiting list that no longer holds the old form leaves the list, so that it cannot take the old form up again.
for my $name (sort keys %waiting) {
  for my $file (sort keys %{$waiting{$name}}) {
    next if $waited{$name}{$file} || !grep { $_ eq $file } @sources;
    print "$file:1: $name: the file is on the form now; take it off the waiting list of \"$name\" in scripts/check_forms.pl\n";
    $failed = 1;
  }
}
# Layers: a subsystem includes only its own files and those of earlier subsystems, in the order of
# docs/architecture.md; a later one is reached through a hook that the caller owns (core/hook.h).
my @order = qw(platform_client shell projects epic_file agents agent_sessions agent_setup repo_sync
  demo_tunnel local_run coding_chats meetings wizard intake express interviews standups code_docs files critic artifacts prototypes designs admin infra);
# Folders that belong to a subsystem of another name; ui/common's shared widgets stand with the shell.
my %partOf = (common => "shell", local_run_card => "local_run", local_run_wizard => "local_run",
  version_launch => "local_run", product_run => "local_run");
# A later subsystem's first pieces that earlier ones may use: the header, and the first subsystem
# allowed. A piece's header includes only what that first subsystem may, and other such pieces; the
# process layer of the agents is held to it whole (its sources too): it stands below the shell's code.
my @processLayer = map { "services/agents/$_.h" } qw(child_process agent_launch agent_processes kill_tree child_trees process_state shell_env program_search);
my %earlyPart = ("services/express/express_paths.h" => "platform_client", "services/express/express_ports.h" => "local_run",
  "services/express/express_run.h" => "local_run",
  # The run's parts and its component come with the run's header.
  map({ ("services/express/$_.h" => "local_run") } qw(express_component express_run_status express_run_launches express_run_ports
    express_run_devices express_run_acceptance)),
  "services/critic/full_review.h" => "coding_chats",
  "services/designs/design_server.h" => "prototypes",
  "services/critic/critic_summary.h" => "wizard", "services/critic/critic_overview.h" => "wizard", "ui/critic/critic_card.h" => "express",
  "services/code_docs/skipped_folders.h" => "intake", "services/designs/image_gen.h" => "agents", "services/designs/design_service.h" => "code_docs",
  map { ($_ => "shell") } @processLayer);
my %whole = map { ($_ => 1) } @processLayer;
# The wizard uses the critic's card and the files' upload review and document rules.
$earlyPart{$_} = "wizard" for qw(ui/critic/critic_card.h services/files/upload_review.h services/files/doc_rules.h);
my %rank; @rank{@order} = (0 .. $#order);
sub subsystem { my ($path) = @_; return $path =~ m{^(?:app/)?(?:services|ui)/([^/]+)/} ? ($partOf{$1} // $1) : undef; }
sub earlyRank {
  (my $header = $_[0]) =~ s{^app/}{};
  return undef if $header =~ s{\.cpp$}{.h} && !$whole{$header};
  return exists $earlyPart{$header} ? $rank{$earlyPart{$header}} : undef;
}
for my $file (sort @sources) {
  my $from = subsystem($file) // next;
  unless (exists $rank{$from}) { print "$file:1: layers: \"$from\" has no place in the subsystem order of docs/architecture.md; add it there and to scripts/check_forms.pl\n"; $failed = 1; next; }
  my $piece = earlyRank($file);
  my $fromRank = $piece // $rank{$from};
  # A header piece may use its first user's own subsystem; other files, and the process layer, only earlier ones.
  (my $header = $file) =~ s{^app/(.*?)(?:\.cpp)?$}{$1};
  $header =~ s{\.h$}{}; $header .= ".h";
  my $strict = !defined $piece || $whole{$header};
  open(my $in, "<", $file) or next;
  my $line = 0;
  while (my $text = <$in>) {
    ++$line;
    next unless $text =~ m{^\s*#\s*include\s+"([^"]+)"};
    my $included = $1;
    my $to = subsystem($included) // next;
    next if $to eq $from && !defined $piece;
    my $toPiece = earlyRank($included);
    next if defined $toPiece ? $toPiece <= $fromRank : exists $rank{$to} && ($strict ? $rank{$to} < $fromRank : $rank{$to} <= $fromRank);
    print "$file:$line: layers: #include \"$included\" reaches $to, a later subsystem than " . (defined $piece ? "$order[$piece] (this file's first user)" : $from) . "; call it through a hook that $from owns (core/hook.h) or move the code down\n";
    $failed = 1;
  }
}
# A file past 600 lines holds more than one concern: it is split along what each part builds or decides.
# The files still over wait on this list, named so that it only shrinks: a file leaves it once it is
# split, and none joins it.
my $lineCap = 600;
my %longWaiting = map { ($_ => 1) } qw(
  app/services/prototypes/mockup_service.cpp app/ui/designs/design_brief_dialog.cpp app/ui/designs/design_screen.cpp
  app/ui/intake/materials_wizard.cpp app/ui/meetings/conference_screen.cpp app/ui/standups/standup_meeting_screen.cpp
  app/ui_kit/renderer.cpp);
my @sized = grep { m{^(?:app|runner|channel)/.*\.(?:h|cpp|js|ps1|sh)$} }
  (@ARGV ? @ARGV : split /\n/, `git ls-files -co --exclude-standard app runner channel 2>/dev/null || find app runner channel -type f 2>/dev/null`);
for my $file (sort @sized) {
  open(my $in, "<", $file) or next;
  my $lines = 0;
  ++$lines while <$in>;
  if ($lines > $lineCap && !$longWaiting{$file}) {
    print "$file:1: lines: $lines lines, over $lineCap; split the file along what each part builds or decides\n";
    $failed = 1;
  } elsif ($lines <= $lineCap && $longWaiting{$file}) {
    print "$file:1: lines: $lines lines now; take it off the list of long files in scripts/check_forms.pl\n";
    $failed = 1;
  }
}
for my $file (sort keys %longWaiting) {
  next if @ARGV || -e $file;
  print "$file:1: lines: the file is gone; take it off the list of long files in scripts/check_forms.pl\n";
  $failed = 1;
}
# A test waits for its work, never for a fixed time: for a condition (QTRY_*, testenv::waitFor), for what is
# queued (testenv::queuedRun), or for a request of its own to come back (testenv::roundTrip).
my @tests = grep { m{^tests/.*\.(?:h|cpp)$} } (@ARGV ? @ARGV : split /\n/, `git ls-files -co --exclude-standard tests 2>/dev/null`);
for my $file (sort @tests) {
  next if $file =~ m{/node_modules/};
  open(my $in, "<", $file) or next;
  my $line = 0;
  while (my $text = <$in>) {
    ++$line;
    $text =~ s{"(?:[^"\\]|\\.)*"}{""}g;
    $text =~ s{//.*$}{};
    if ($text =~ /\bqWait\s*\(/) {
      print "$file:$line: wait: \"$&\" is a fixed wait; wait for the condition (QTRY_*, testenv::waitFor), for what is queued (testenv::queuedRun) or for a round trip (testenv::roundTrip)\n";
      $failed = 1;
    }
  }
}
print "check_forms: every concern keeps its one form\n" unless $failed;
exit $failed;
