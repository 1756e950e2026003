/*
 * Runs the ExpressEnvironment checks against temporary folders, shell scripts placed first on the
 * PATH and a loopback HTTP server, so no installed git or docker and no outside server is needed.
 * The outcome helpers wait for a check and turn its result or its exception into one line of text,
 * which a data row compares with the text it expects. The scripts log their calls to a shared
 * file, so a test can also compare which programs ran, in what order and with what arguments.
 * initTestCase has to set the PATH and the limits before the other slots run, cleanup empties the
 * shared folders between rows, and cleanupTestCase restores the process-wide settings.
 */
#include "services/express/express_environment.h"
#include "off_ui.h"
#include "services/agents/shell_env.h"
#include "services/express/express_paths.h"

#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// What a version's environment.json asks, read from a real express folder and compared with this machine.
class TestExpressEnvironment : public QObject {
    Q_OBJECT

    QTemporaryDir project;
    QTemporaryDir tools;
    // The PATH as it was before initTestCase replaced it, kept for cleanupTestCase.
    QByteArray savedPath;

    // A stand-in program on the PATH that notes "name|arguments" in "calls" and then runs `body`.
    void fakeTool(const QString &name, const QByteArray &body)
    {
        const QString path = tools.filePath(name);
        // With IFS set to "|", "$*" joins the arguments with that sign, so git run with --version
        // logs "git|--version". The parentheses open a subshell, which keeps the changed IFS away
        // from `body`, and ">>" lets several programs share one log in the order they were
        // started.
        testfiles::writeFile(path, "#!/bin/sh\n(IFS='|'; printf '%s\\n' \"" + name.toUtf8() + "|$*\") >> '"
                                       + tools.filePath(QStringLiteral("calls")).toUtf8() + "'\n" + body);
        // A script is started by name through the PATH, so it needs the execute bit; the shell
        // also has to be able to read it.
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }

    QStringList calls()
    {
        // Each call ends in a newline, so a plain split would leave an empty last element;
        // skipping empty parts drops it.
        return testfiles::readAll(tools.filePath(QStringLiteral("calls"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // What checkTools throws, as "code|tool|message"; the tools found when it passes.
    QString toolsOutcome(const QByteArray &environment, bool needsDocker)
    {
        try {
            // The parsed text is dereferenced unchecked, so a row must supply valid JSON.
            // Malformed files are covered by read(), which goes through a real file.
            const std::optional<Json> found = testenv::await(ExpressEnvironment::checkTools(*json::parse(environment), needsDocker));
            // An empty optional means the wait gave no result; "no end" makes that differ from
            // each expected outcome instead of dereferencing nothing.
            return found ? QString::fromUtf8(json::dump(*found)) : QStringLiteral("no end");
        } catch (const ExpressEnvironmentError &error) {
            return error.code() + QLatin1Char('|') + error.tool() + QLatin1Char('|') + error.text();
        } catch (const ExpressToolNameError &error) {
            // A refused tool name is a separate exception type without a code or tool here, so it
            // gets the prefix "name|" to stay distinct from a failed probe.
            return QStringLiteral("name|") + error.text();
        }
    }

    QString endpointsOutcome(const QString &environment, bool includeLocal)
    {
        try {
            const std::optional<QStringList> answered =
                testenv::await(ExpressEnvironment::checkEndpoints(*json::parse(environment.toUtf8()), includeLocal));
            return answered ? answered->join(QLatin1Char(',')) : QStringLiteral("no end");
        } catch (const ExpressEnvironmentError &error) {
            // Keeps what stands before the first ". ", so "Тестовый контур недоступен. ..." is
            // compared as "Тестовый контур недоступен" and the advice after it is left out of the
            // comparison.
            return error.code() + QLatin1Char('|') + error.text().section(QStringLiteral(". "), 0, 0);
        } catch (const ExpressEndpointError &error) {
            return QStringLiteral("endpoint|") + error.text();
        } catch (const ExpressAddressError &error) {
            return QStringLiteral("address|") + error.text();
        }
    }

    QString dockerOutcome()
    {
        try {
            if (!testenv::awaitVoid(ExpressEnvironment::checkDocker()))
                return QStringLiteral("no end");
            return QStringLiteral("ok");
        } catch (const DockerEngineUnavailable &error) {
            // The prefix "engine|" separates a docker that runs without a working engine from a
            // docker that could not be started, which comes out of the next handler without a
            // prefix. The suffix "|recovery" appears only when the error sets that flag.
            return QStringLiteral("engine|") + error.code() + QLatin1Char('|') + error.tool() + QLatin1Char('|') + error.text()
                   + (error.recovery() ? QStringLiteral("|recovery") : QString());
        } catch (const ExpressEnvironmentError &error) {
            return error.code() + QLatin1Char('|') + error.tool() + QLatin1Char('|') + error.text();
        }
    }

    void writeEnvironment(const QByteArray &text)
    {
        // The project starts as an empty temporary folder, so the express folder is made before
        // the file is written; mkpath also succeeds when the folder is already there.
        QDir().mkpath(ExpressPaths::dirIn(project.path()));
        testfiles::writeFile(QDir(ExpressPaths::dirIn(project.path())).filePath(QStringLiteral("environment.json")), text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        savedPath = qgetenv("PATH");
        qputenv("PATH", tools.path().toUtf8() + ":/usr/bin:/bin");
        // Refreshed after the PATH is replaced, and again in cleanupTestCase after it is restored,
        // so that ShellEnv is brought up to date with each change.
        testenv::await(ShellEnv::refresh());
        // The limits are shared state reached by reference. Half a second lets the rows that sleep
        // for 60 seconds end quickly, yet leaves a script time to start and answer.
        ExpressEnvironment::limits().tool = std::chrono::milliseconds(500);
        ExpressEnvironment::limits().docker = std::chrono::milliseconds(500);
        ExpressEnvironment::limits().endpointPhase = std::chrono::milliseconds(600);
    }

    void cleanupTestCase()
    {
        qputenv("PATH", savedPath);
        testenv::await(ShellEnv::refresh());
        // Assigning an empty value puts back the defaults of the limits type, which drops all
        // three shortened values at once.
        ExpressEnvironment::limits() = {};
    }

    // Qt Test calls this after each data row as well as after each plain test. Removing the
    // "calls" log with the scripts makes every row count its calls from zero, and a tool faked in
    // one row is absent in the next.
    void cleanup()
    {
        QFile::remove(QDir(ExpressPaths::dirIn(project.path())).filePath(QStringLiteral("environment.json")));
        for (const QString &file : QDir(tools.path()).entryList(QDir::Files))
            QFile::remove(tools.filePath(file));
    }

    void abiMatches_data()
    {
        QTest::addColumn<QString>("required");
        QTest::addColumn<bool>("matches");
        QTest::newRow("own name") << ExpressEnvironment::abi() << true;
        // The blanks and capitals are deliberate: a required name is matched after trimming and
        // without regard to case.
        QTest::newRow("AMD64 in capitals") << QStringLiteral(" AMD64 ") << true;
        QTest::newRow("x86_64") << QStringLiteral("x86_64") << true;
        QTest::newRow("windows_X64") << QStringLiteral("WINDOWS_X64") << true;
        QTest::newRow("arm64") << QStringLiteral("arm64") << false;
        QTest::newRow("32-bit") << QStringLiteral("i686") << false;
    }

    void abiMatches()
    {
        QFETCH(QString, required);
        QFETCH(bool, matches);
        // The literal rows are written for a windows_x64 machine, so this pins the name they rest
        // on. The "own name" row takes abi() itself and would match under a different name too.
        QCOMPARE(ExpressEnvironment::abi(), QStringLiteral("windows_x64"));
        QCOMPARE(ExpressEnvironment::abiMatches(ExpressEnvironment::abi(), required), matches);
    }

    // Here the first argument is an alias as well, so both sides have to be reduced to the same
    // family: aarch64 meets windows_ARM64 and ia32 meets i386. The last line keeps x86 and x64
    // apart, although the names look alike.
    void otherAbiNames()
    {
        QVERIFY(ExpressEnvironment::abiMatches(QStringLiteral("aarch64"), QStringLiteral("windows_ARM64")));
        QVERIFY(ExpressEnvironment::abiMatches(QStringLiteral("ia32"), QStringLiteral("i386")));
        QVERIFY(!ExpressEnvironment::abiMatches(QStringLiteral("x86"), QStringLiteral("x64")));
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        // This message is only a beginning, because the JSON parser's own words follow it; read()
        // therefore compares with startsWith and checks the closing full stop separately.
        QTest::newRow("not JSON") << QByteArray("{\"tools\": ") << QStringLiteral("Проверьте environment.json. Ошибка JSON: ");
        QTest::newRow("a list") << QByteArray("[1]")
                                << QStringLiteral("Проверьте environment.json. В файле нужен объект с параметрами среды.");
    }

    void read()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        writeEnvironment(text);
        try {
            // The file is read inside offUi, so the exception has to come back out of that call to
            // reach the handler below.
            testenv::offUi([&] { return ExpressEnvironment::read(project.path()); });
            // Reached only when read returns normally; without it a malformed file that was
            // accepted would pass the test unnoticed.
            QFAIL("a malformed file is refused");
        } catch (const ExpressEnvironmentError &error) {
            QVERIFY2(error.text().startsWith(message), qPrintable(error.text()));
            QVERIFY(error.text().endsWith(QLatin1Char('.')));
            QCOMPARE(error.code(), QStringLiteral("invalid_config"));
            QCOMPARE(error.tool(), QString());
        }
    }

    void readsTheFileOrNothing()
    {
        // No file has been written at this point, and cleanup removed those of earlier rows, so a
        // missing environment.json must read as an empty object and not as an error.
        QCOMPARE(json::dump(testenv::offUi([&] { return ExpressEnvironment::read(project.path()); })), QByteArray("{}"));
        writeEnvironment("{\"target\": \"web\", \"tools\": {\"node\": \"20\"}}");
        QCOMPARE(json::dump(testenv::offUi([&] { return ExpressEnvironment::read(project.path()); })), QByteArray("{\"target\":\"web\",\"tools\":{\"node\":\"20\"}}"));
    }

    void stringValues_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<bool>("refused");
        QTest::newRow("absent") << QByteArray("{}") << QStringList() << false;
        QTest::newRow("null") << QByteArray("{\"k\": null}") << QStringList() << false;
        QTest::newRow("a text, trimmed") << QByteArray("{\"k\": \" Windows \"}") << QStringList{"Windows"} << false;
        QTest::newRow("a list, trimmed") << QByteArray("{\"k\": [\"a\", \" b\"]}") << QStringList{"a", "b"} << false;
        // One bad element refuses the whole list: the valid "a" is not returned on its own.
        QTest::newRow("a blank element") << QByteArray("{\"k\": [\"a\", \"  \"]}") << QStringList() << true;
        QTest::newRow("a number element") << QByteArray("{\"k\": [\"a\", 1]}") << QStringList() << true;
        QTest::newRow("an object") << QByteArray("{\"k\": {}}") << QStringList() << true;
    }

    void stringValues()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, values);
        QFETCH(bool, refused);
        try {
            QCOMPARE(ExpressEnvironment::stringValues(*json::parse(text), "k"), values);
            // Refused rows carry an empty list as their values, so a call that quietly returned an
            // empty list would pass the comparison above. This line makes such a row fail.
            QVERIFY(!refused);
        } catch (const ExpressEnvironmentError &error) {
            QVERIFY(refused);
            QCOMPARE(error.text(), QStringLiteral("Проверьте environment.json. В поле «k» нужна строка или список непустых строк."));
            QCOMPARE(error.code(), QStringLiteral("invalid_config"));
        }
    }

    void checkHost_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("forLaunch");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing asked") << QByteArray("{}") << false << QString();
        QTest::newRow("windows in capitals, AMD64") << QByteArray("{\"development_os\": [\"Windows\", \"linux\"], \"development_abi\": \"AMD64\"}")
                                                   << false << QString();
        // The system matches and the architecture does not, which is enough to refuse. The message
        // still names both requirements and then what this machine is.
        QTest::newRow("arm64 for development")
            << QByteArray("{\"development_os\": \"windows\", \"development_abi\": [\"arm64\"]}") << false
            << QStringLiteral("Для разработки нужны ОС [windows] и архитектура [arm64]. Эта машина: windows, windows_x64.");
        // The target_os value would fit this machine, so the refusal shows that only the
        // development fields count here. Names are reported in lower case, and a requirement that
        // was not given is shown as empty brackets.
        QTest::newRow("macos for development, target ignored")
            << QByteArray("{\"development_os\": [\"MacOS\", \"linux\"], \"target_os\": \"windows\"}") << false
            << QStringLiteral("Для разработки нужны ОС [macos, linux] и архитектура []. Эта машина: windows, windows_x64.");
        // When the targets are all phone systems the launch is not tied to this machine, so
        // neither the system nor the arm64 requirement refuses it.
        QTest::newRow("phones for a launch, any ABI")
            << QByteArray("{\"target_os\": [\"android\", \"iOS\"], \"target_abi\": \"arm64\"}") << true << QString();
        // One target that is not a phone system brings the comparison with this machine back;
        // android in the same list does not excuse linux.
        QTest::newRow("phone and linux for a launch")
            << QByteArray("{\"target_os\": [\"android\", \"linux\"]}") << true
            << QStringLiteral("Для запуска нужны ОС [android, linux] и архитектура []. Эта машина: windows, windows_x64.");
        // The linux requirement would refuse this machine if it were read, so passing shows that a
        // launch ignores the development fields.
        QTest::newRow("launch reads the target, not development")
            << QByteArray("{\"development_os\": \"linux\", \"target_abi\": \"x86_64\"}") << true << QString();
    }

    void checkHost()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, forLaunch);
        QFETCH(QString, message);
        try {
            ExpressEnvironment::checkHost(*json::parse(text), forLaunch);
            // Reached when nothing was thrown, so the row must expect no message; a row that
            // expects a refusal fails here.
            QCOMPARE(QString(), message);
        } catch (const ExpressEnvironmentError &error) {
            QCOMPARE(error.text(), message);
            QCOMPARE(error.code(), QStringLiteral("unsupported_host"));
            QCOMPARE(error.tool(), QString());
        }
    }

    void checkTools_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("outcome");
        const QString retry = QStringLiteral(" Затем повторите проверку.");
        // The answer keeps just the first output line, so "extra" must not appear. An empty file
        // still has git probed.
        QTest::newRow("git answers, nothing asked") << QByteArray("echo 'git version 2.43.0'\necho extra\n") << QByteArray("{}")
                                                   << QStringLiteral("{\"git\":\"git version 2.43.0\"}");
        // The words go to the error stream and the number to standard output; the reported answer
        // is the output line "2.43.1". The request " 2.43 " is trimmed and is satisfied by a
        // longer version that begins with it.
        QTest::newRow("version found on the error stream")
            << QByteArray("echo 'git version' >&2\necho 2.43.1\n") << QByteArray("{\"tools\": {\"git\": \" 2.43 \"}}")
            << QStringLiteral("{\"git\":\"2.43.1\"}");
        // A request is not a minimum: 2.43.0 is newer than 2.40 and is still refused.
        QTest::newRow("git 2.40 asked")
            << QByteArray("echo 'git version 2.43.0'\n") << QByteArray("{\"tools\": {\"git\": \"2.40\"}}")
            << QStringLiteral("tool_version_mismatch|git|Нужна версия git с «2.40». Проверьте команду git --version. "
                              "Проверьте установку и PATH.") + retry;
        // The message quotes the first line of the error stream that is not blank, trimmed: the
        // empty line is passed over, "fatal: broken" is taken, and neither "more" nor the standard
        // output "out" appears.
        QTest::newRow("non-zero exit")
            << QByteArray("echo out\nprintf '\\n  fatal: broken\\nmore\\n' >&2\nexit 3\n") << QByteArray("{}")
            << QStringLiteral("tool_probe_failed|git|Команда git --version завершилась с кодом 3.\nfatal: broken\n"
                              "Проверьте установку и PATH.") + retry;
        // exec replaces the shell with sleep, so ending the started process ends the sleep itself
        // and leaves no child running behind the test.
        QTest::newRow("hangs past its limit") << QByteArray("exec sleep 60\n") << QByteArray("{}")
                                              << QStringLiteral("tool_timeout|git|Программа git не ответила на команду git --version. "
                                                                "Проверьте установку и PATH.") + retry;
        // A null version asks only that the program be there. The row needs a PATH without xcrun,
        // and expects that tool's own hint where other failures have the general advice.
        QTest::newRow("a missing program with a hint")
            << QByteArray("echo 'git version 2'\n") << QByteArray("{\"tools\": {\"xcrun\": null}}")
            << QStringLiteral("tool_missing|xcrun|Не удалось запустить xcrun. Xcode из App Store.") + retry;
        QTest::newRow("a name with a blank is never run")
            << QByteArray("echo 'git version 2'\n") << QByteArray("{\"tools\": {\"git; rm\": null}}")
            << QStringLiteral("name|Имя инструмента: git; rm");
        // The code is followed by two bars because a configuration error names no tool; the field
        // is named in the message instead.
        QTest::newRow("a version that is a number")
            << QByteArray("echo 'git version 2'\n") << QByteArray("{\"tools\": {\"node\": 20}}")
            << QStringLiteral("invalid_config||Проверьте environment.json. Версию в поле «tools.node» нужно указать строкой.");
        QTest::newRow("tools as a list")
            << QByteArray("echo 'git version 2'\n") << QByteArray("{\"tools\": [\"node\"]}")
            << QStringLiteral("invalid_config||Проверьте environment.json. В поле «tools» нужен объект с именами программ и их версиями.");
    }

    void checkTools()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, environment);
        QFETCH(QString, outcome);
        fakeTool(QStringLiteral("git"), body);
        QCOMPARE(toolsOutcome(environment, false), outcome);
    }

    // git first, docker next, then the file's order; each with its own version argument, and a file entry
    // of git's name sets git's version in its place.
    void probesInOrderWithTheirArguments()
    {
        for (const char *name : {"git", "docker", "node", "powershell", "xcodebuild"})
            fakeTool(QString::fromLatin1(name), "echo \"" + QByteArray(name) + " 1.2.3\"\n");
        // The file lists git third, yet git must be probed first and once. The null and the empty
        // version both accept whatever the program answers.
        const QString found = toolsOutcome("{\"tools\": {\"node\": \"1.2\", \"powershell\": null, \"git\": \"1.2.3\", "
                                           "\"xcodebuild\": \"\"}}",
                                           true);
        // The results are compared as text, so the order of the keys is checked along with the
        // values.
        QCOMPARE(found, QStringLiteral("{\"git\":\"git 1.2.3\",\"docker\":\"docker 1.2.3\",\"node\":\"node 1.2.3\","
                                       "\"powershell\":\"powershell 1.2.3\",\"xcodebuild\":\"xcodebuild 1.2.3\"}"));
        QCOMPARE(calls(), (QStringList{"git|--version", "docker|--version", "node|--version",
                                       "powershell|-NoProfile|-NonInteractive|-Command|$PSVersionTable.PSVersion.ToString()",
                                       "xcodebuild|-version"}));
    }

    void checkDocker_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        const QString advice = QStringLiteral(" Проверьте контекст командой docker context show и ответ движка командой docker info. "
                                              "Затем нажмите «Повторить запуск».");
        // The script succeeds for "info" alone; with a different first argument the test fails and
        // the script exits with a non-zero code.
        QTest::newRow("engine answers") << QByteArray("[ \"$1\" = info ] && echo linux\n") << QStringLiteral("ok");
        QTest::newRow("engine refuses")
            << QByteArray("echo 'Cannot connect' >&2\nexit 1\n")
            << QStringLiteral("engine|docker_unavailable|docker|Docker не подключился к движку.") + advice;
        // Here "context" succeeds and names the Desktop socket under the home folder, while "info"
        // fails. That address is what turns the general advice of the previous row into the
        // Desktop text with the recovery flag.
        QTest::newRow("Docker Desktop's engine refuses")
            << ("[ \"$1\" = context ] && echo 'unix://" + QDir::homePath().toUtf8() + "/.docker/desktop/docker.sock' && exit 0\nexit 1\n")
            << QStringLiteral("engine|docker_unavailable|docker|Docker не подключился к движку. Приложение Docker Desktop может быть открыто, "
                              "пока его движок не отвечает. Перезапустите Docker Desktop или проверьте docker info и повторите запуск.|recovery");
        // The expected text says 20 s although initTestCase sets the limit to 500 ms, so the
        // number in the message does not follow the shortened limit. The "context" call fails at
        // once, which leaves the general advice.
        QTest::newRow("engine hangs")
            << QByteArray("[ \"$1\" = info ] && exec sleep 60\nexit 1\n")
            << QStringLiteral("engine|docker_unavailable|docker|Docker не ответил за 20 с (docker info).") + advice;
        QTest::newRow("no docker") << QByteArray()
                                   << QStringLiteral("tool_missing|docker|Не удалось запустить Docker. Откройте Docker Desktop и "
                                                     "дождитесь готовности движка. Если Docker Desktop уже открыт и завис, "
                                                     "перезапустите его, когда это не прервёт другие запуски. Проверьте docker "
                                                     "info в терминале и нажмите «Повторить запуск».");
    }

    void checkDocker()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        // An empty body stands for a machine without docker: no script is written, and the PATH
        // must not offer another docker either.
        if (!body.isEmpty())
            fakeTool(QStringLiteral("docker"), body);
        QCOMPARE(dockerOutcome(), outcome);
        // Only the first call is compared, since a failed "info" may be followed by a question
        // about the context. value(0) gives an empty string when nothing was logged, so that case
        // fails the comparison without an out-of-range access.
        if (!body.isEmpty())
            QCOMPARE(calls().value(0), QStringLiteral("docker|info|--format|{{.OSType}}"));
    }

    // A loopback server that answers each path with its status ("/hang" never answers) and counts requests.
    void endpoints_data()
    {
        QTest::addColumn<QString>("addresses");
        QTest::addColumn<bool>("includeLocal");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("requests");
        // PORT is a placeholder that endpoints() replaces. A 204 counts as an answer just like a
        // 200, and the addresses come back in the order given.
        QTest::newRow("two answer") << QStringLiteral("[\"http://127.0.0.1:PORT/200\", \"http://localhost:PORT/204\"]") << true
                                    << QStringLiteral("http://127.0.0.1:PORT/200,http://localhost:PORT/204") << 2;
        // The address would fail with 500 if it were asked, so an empty result with 0 requests
        // proves that it was skipped.
        QTest::newRow("local skipped") << QStringLiteral("\"http://127.0.0.1:PORT/500\"") << false << QString() << 0;
        QTest::newRow("500 stops the check")
            << QStringLiteral("[\"http://127.0.0.1:PORT/500\", \"http://127.0.0.1:PORT/200\"]") << true
            << QStringLiteral("endpoint|Тестовый контур 127.0.0.1 вернул HTTP 500. Проверьте доступ.") << 1;
        // The server's Location header leads to /200, so following it would give a second request
        // and a success.
        QTest::newRow("a redirect is not followed") << QStringLiteral("\"http://127.0.0.1:PORT/302\"") << true
                                                    << QStringLiteral("endpoint|Тестовый контур 127.0.0.1 вернул HTTP 302. Проверьте доступ.") << 1;
        QTest::newRow("hangs") << QStringLiteral("\"http://127.0.0.1:PORT/hang\"") << true
                               << QStringLiteral("check_failed|Тестовый контур не ответил вовремя") << 1;
        // The row relies on nothing listening on port 1, so the connection is refused and the
        // loopback server sees no request.
        QTest::newRow("refused") << QStringLiteral("\"http://127.0.0.1:1/200\"") << true
                                 << QStringLiteral("check_failed|Тестовый контур недоступен") << 0;
        // Addresses are examined one at a time: the first has already been requested when the
        // second is refused, hence 1 and not 0.
        QTest::newRow("a query is never requested")
            << QStringLiteral("[\"http://127.0.0.1:PORT/200\", \"http://127.0.0.1:PORT/200?token=x\"]") << true
            << QStringLiteral("address|Для проверки тестового контура нужен HTTP-адрес готовности без секретов.") << 1;
        QTest::newRow("user information") << QStringLiteral("\"http://u:p@127.0.0.1:PORT/200\"") << true
                                          << QStringLiteral("address|Для проверки тестового контура нужен HTTP-адрес готовности без секретов.") << 0;
    }

    void endpoints()
    {
        QFETCH(QString, addresses);
        QFETCH(bool, includeLocal);
        QFETCH(QString, outcome);
        QFETCH(int, requests);
        QTcpServer server;
        // No port is given, so the system picks a free one; it is known only after this call,
        // which is why the replacements come later.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int seen = 0;
        std::vector<QTcpSocket *> held;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                held.push_back(socket);
                connect(socket, &QTcpSocket::readyRead, socket, [&seen, socket] {
                    const QByteArray head = socket->readAll();
                    if (!head.startsWith("GET "))
                        return;
                    // Counted before the path is looked at, so the "/hang" row also reports its
                    // one request.
                    ++seen;
                    // For "GET /204 HTTP/1.1" the next blank is at index 8, so 8 - 4 = 4
                    // characters are taken from index 4, giving "/204"; dropping the slash below
                    // leaves the status code.
                    const QByteArray path = head.mid(4, head.indexOf(' ', 4) - 4);
                    if (path == "/hang")
                        return;
                    const QByteArray code = path.mid(1);
                    // A zero Content-Length tells the client that the response is complete,
                    // although the server keeps the connection open.
                    socket->write("HTTP/1.1 " + code + " X\r\nContent-Length: 0\r\n"
                                  + (code == "302" ? QByteArray("Location: /200\r\n") : QByteArray()) + "\r\n");
                });
            }
        });
        const QString port = QString::number(server.serverPort());
        addresses.replace(QStringLiteral("PORT"), port);
        // Successful rows expect the addresses themselves, so the outcome needs the same port as
        // the request.
        outcome.replace(QStringLiteral("PORT"), port);
        QCOMPARE(endpointsOutcome(QStringLiteral("{\"test_endpoints\": ") + addresses + QLatin1Char('}'), includeLocal), outcome);
        QCOMPARE(seen, requests);
    }

    void outsideEnvironmentChecksLocalAddresses()
    {
        // Local addresses are switched off by the argument, yet the check fails on connecting and
        // does not skip: external_test_environment makes loopback addresses count as well. Compare
        // the "local skipped" row above.
        QCOMPARE(endpointsOutcome(QStringLiteral("{\"external_test_environment\": true, \"test_endpoints\": \"http://127.0.0.1:1/\"}"), false),
                 QStringLiteral("check_failed|Тестовый контур недоступен"));
    }

    // An empty file, without docker, probes git alone and reaches no endpoint.
    void wholeCheck()
    {
        fakeTool(QStringLiteral("git"), "echo 'git version 2.43.0'\n");
        writeEnvironment("{}");
        const std::optional<Json> result = testenv::await(ExpressEnvironment::check(project.path()));
        // Stops the test when the wait gave no result, before the optional is dereferenced below.
        QVERIFY(result);
        // The fields that the file leaves out, target and external_test_environment, are reported
        // as empty strings and not omitted. The text comparison also fixes the order of the keys.
        QCOMPARE(QString::fromUtf8(json::dump(*result)),
                 QStringLiteral("{\"test_endpoints\":[],\"os\":\"windows\",\"abi\":\"windows_x64\",\"tools\":{\"git\":\"git version "
                                "2.43.0\"},\"target\":\"\",\"external_test_environment\":\"\"}"));
        QCOMPARE(calls(), QStringList{QStringLiteral("git|--version")});
    }
};

TRELK_TEST_MAIN(TestExpressEnvironment)
#include "test_express_environment.moc"
