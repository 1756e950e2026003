#!/usr/bin/env bash
# The form check: each concern has one form in the module, and a second form fails the tests here,
# naming the one to use. Run by the test command as the CTest test "check_forms"; the folder to check
# is the first argument (the checkout by default).
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
exec perl -e '
use strict; use warnings;
# name | what is refused (a Perl pattern, matched outside comments) | where it is the form itself | the form to use
my @rules = (
  ["file", qr/\bQFile\b(?!::(?:encodeName|decodeName)\b)|\bQSaveFile\b|\bQTemporaryFile\b|\bQDirIterator\b|std::[io]?fstream\b|std::filesystem\b|\bremoveRecursively\b|\bentry(?:Info)?List\s*\(|\bmkpath\s*\(/,
   qr{^app/(core/files[^/]*\.(?:h|cpp)|platform/[^/]+\.(?:h|cpp))$},
   "the file layer, core/files.h (files::read, files::replace, files::list, files::removeTree ...), off the UI thread through onWorker"],
  ["worker", qr/\bQtConcurrent\b|\bQThreadPool\b|\bQFutureWatcher\b|\bQThread::create\b|\bnew QThread\b|public QThread\b/,
   qr{^app/(core/worker\.(?:h|cpp)|platform/folder_watch_win\.cpp|services/shell/formula_renderer\.cpp)$},
   "onWorker (core/worker.h), awaited or started with runDetached"],
);
my $failed = 0;
my @sources = grep { /\.(?:h|cpp)$/ } split /\n/, `git ls-files -co --exclude-standard app 2>/dev/null || find app -type f`;
for my $file (sort @sources) {
  open(my $in, "<", $file) or next;
  my $line = 0;
  my $block = 0;
  while (my $text = <$in>) {
    ++$line;
    # Comments say what the code does not: drop them before matching.
    if ($block) { next unless $text =~ s{^.*?\*/}{}; $block = 0; }
    $text =~ s{/\*.*?\*/}{}g;
    if ($text =~ s{/\*.*$}{}) { $block = 1; }
    $text =~ s{//.*$}{};
    $text =~ s{"(?:[^"\\]|\\.)*"}{""}g;
    for my $rule (@rules) {
      my ($name, $refused, $home, $form) = @$rule;
      next if $file =~ $home;
      if ($text =~ $refused) {
        print "$file:$line: $name: \"$&\" is not the form here; use $form\n";
        $failed = 1;
      }
    }
  }
}
print "check_forms: every concern keeps its one form\n" unless $failed;
exit $failed;
'
