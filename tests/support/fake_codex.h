#pragma once

#include "test_files.h"

#include <QDir>
#include <QString>

// A stand-in for the Codex command line, for what needs Codex's model (which cannot be reached here).
// It lives in `folder`, which it also reads and writes, since it runs with the review's environment alone:
// - "exec --help" prints "help.out" when there is one, else the options the review passes;
// - "exec …" keeps its arguments, one a line, in "exec.args", its environment in "exec.env", its standard
//   input in "prompt" and the schema in "schema.json"; sleeps "exec.sleep" seconds when given, copies
//   "answer.json" (when there is one) to the answer file, and exits with "exec.code" (0 when absent);
// - "sandbox … -C <dir> … -- <command>" runs the command in that folder, as the real sandbox does, and
//   appends the folder to "sandbox.dirs".
inline QString installFakeCodex(const QString &folder)
{
    const QString codex = QDir(folder).filePath(QStringLiteral("codex"));
    const QByteArray script = "#!/bin/sh\n"
                              "d='" + folder.toUtf8() + "'\n"
                              "if [ \"$1\" = exec ] && [ \"$2\" = --help ]; then\n"
                              "  if [ -f \"$d/help.out\" ]; then cat \"$d/help.out\"; else\n"
                              "    printf '%s\\n' '  --skip-git-repo-check' '  -s, --sandbox <SANDBOX_MODE>' '  --ignore-user-config' "
                              "'  --ignore-rules' '  --ephemeral' '  --disable <FEATURE>' '  --output-schema <FILE>' "
                              "'  -o, --output-last-message <FILE>' '  -m, --model <MODEL>'\n"
                              "  fi\n"
                              "  exit 0\n"
                              "fi\n"
                              "if [ \"$1\" = exec ]; then\n"
                              "  printf '%s\\n' \"$@\" > \"$d/exec.args\"\n"
                              "  env > \"$d/exec.env\"\n"
                              "  schema=; answer=\n"
                              "  while [ $# -gt 0 ]; do\n"
                              "    case \"$1\" in --output-schema) schema=$2; shift;; --output-last-message) answer=$2; shift;; esac\n"
                              "    shift\n"
                              "  done\n"
                              "  cat > \"$d/prompt\"\n"
                              "  [ -n \"$schema\" ] && cp \"$schema\" \"$d/schema.json\"\n"
                              "  [ -f \"$d/exec.sleep\" ] && sleep \"$(cat \"$d/exec.sleep\")\"\n"
                              "  [ -f \"$d/answer.json\" ] && [ -n \"$answer\" ] && cp \"$d/answer.json\" \"$answer\"\n"
                              "  exit \"$(cat \"$d/exec.code\" 2>/dev/null || echo 0)\"\n"
                              "fi\n"
                              "if [ \"$1\" = sandbox ]; then\n"
                              "  dir=.\n"
                              "  while [ $# -gt 0 ] && [ \"$1\" != -- ]; do\n"
                              "    [ \"$1\" = -C ] && { dir=$2; shift; }\n"
                              "    shift\n"
                              "  done\n"
                              "  shift\n"
                              "  printf '%s\\n' \"$dir\" >> \"$d/sandbox.dirs\"\n"
                              "  cd \"$dir\" && exec \"$@\"\n"
                              "fi\n"
                              "exit 2\n";
    testfiles::writeFile(codex, script, true);
    return codex;
}
