/*
 * Tests how the Python and Docker paths are searched for, checked, typed, picked and saved, with
 * shell scripts as the programs and a fake file dialog. Before each case a new empty folder
 * becomes the whole PATH, the shell environment is read again and both stored paths are emptied;
 * afterwards PATH is put back. A path reaches the state's text first and the settings after that,
 * so cases compare both. The fake dialog suspends on a gate shared by all cases until one closes
 * it, which lets a case look at the state while the dialog is open.
 */
#include "core/app_settings.h"
#include "core/preferences_store.h"
#include "services/agents/shell_env.h"
#include "ui/common/app_style.h"
#include "ui/common/native_picker.h"
#include "ui/shell/tool_paths_settings.h"
#include "ui/shell/tool_paths_state.h"

#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <qcoro/qcorosignal.h>

#include <memory>

using Tool = ToolPathsState::Tool;
using namespace std::chrono_literals;

namespace {

// Holds the fake file dialog open until the test answers it.
class DialogGate : public QObject {
    Q_OBJECT
public:
    // Counts openings since init(), so a pick that was blocked shows as a number that did not
    // grow.
    int opened = 0;
    QStringList answer;
    bool fail = false;

    // The answer is stored before the signal because the waiting coroutine may resume inside the
    // emit and read it at once. A close with nobody waiting is lost, so the pick must have been
    // started before.
    void close(QStringList chosen, bool failing = false)
    {
        answer = chosen;
        fail = failing;
        Q_EMIT closed();
    }

Q_SIGNALS:
    void closed();
};

class GatedPicker final : public NativePicker::Backend {
public:
    // The gate is borrowed: it belongs to the test object, and cleanupTestCase() takes this
    // backend out before that object goes away.
    explicit GatedPicker(DialogGate *gate) : _gate(gate) {}

    QCoro::Task<QStringList> openFiles(bool) override
    {
        // Counted before the wait, so a test sees the opening while the dialog is still up.
        ++_gate->opened;
        auto waiting = qCoro(_gate, &DialogGate::closed);
        co_await std::move(waiting);
        // The exception travels through the coroutine to whoever awaits it, as a failing system
        // dialog would.
        if (_gate->fail)
            throw std::runtime_error("dialog failed");
        const QStringList chosen = _gate->answer;
        co_return chosen;
    }
    // Directory and save requests end at once with an empty string; they neither wait on the gate
    // nor count as opened.
    QCoro::Task<QString> chooseDirectory() override { co_return QString(); }
    QCoro::Task<QString> saveFile(QString, QString, QString, QStringList) override { co_return QString(); }

private:
    DialogGate *_gate;
};

const QString notFoundPython = QStringLiteral("Python не найден — выберите python.exe вручную.");
const QString notFoundDocker = QStringLiteral("Docker не найден — выберите docker.exe вручную.");
const QString notSaved = QStringLiteral("Путь не сохранился. Измените его или выберите файл ещё раз.");

} // namespace

class TestToolPaths : public QObject {
    Q_OBJECT

    AppSettings *settings = nullptr;
    std::unique_ptr<QTemporaryDir> bin;
    QByteArray savedPath;
    DialogGate gate;

    // A fake program on the temporary PATH; `body` is shell text.
    QString fakeProgram(const QString &name, const QString &body)
    {
        // The name may contain a subfolder, which must already exist; otherwise the open fails and
        // an empty path comes back.
        const QString file = bin->filePath(name);
        QFile script(file);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        script.write(QStringLiteral("#!/bin/sh\n").toUtf8() + body.toUtf8() + "\n");
        // Closing flushes the text and must come before the first run, as Linux refuses to execute
        // a file that is still open for writing.
        script.close();
        // A newly written file is not executable, so without this it could not be started as a
        // program.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return file;
    }

    // Call this before building a ToolPathsState, which takes its texts from the settings when it
    // is constructed.
    void set(Tool tool, const QString &path)
    {
        QVERIFY(testenv::awaitVoid(tool == Tool::Python ? settings->setPythonPath(path) : settings->setDockerPath(path)));
    }

    void find(ToolPathsState &state)
    {
        // Half a second replaces the normal waits so that hanging scripts end quickly. The
        // messages still speak of 10 and 15 seconds: that wording does not follow the limits set
        // here.
        state.limits() = {500ms, 500ms};
        QVERIFY(testenv::awaitVoid(state._findAndCheck(), 20000));
        QVERIFY(!state.searching());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must be read before the first init() overwrites PATH, or cleanup() would restore a
        // temporary folder.
        savedPath = qgetenv("PATH");
        applyTrelkTheme(false);
        settings = *testenv::await(AppSettings::init());
        NativePicker::setBackend(std::make_unique<GatedPicker>(&gate));
    }

    void init()
    {
        // The new folder is created before the assignment deletes the old one with its scripts, so
        // two neighbouring cases never share a path.
        bin = std::make_unique<QTemporaryDir>();
        // Programs installed on the machine drop out of PATH, which makes "not found" repeatable.
        // Scripts can therefore use only shell built-ins or full paths.
        qputenv("PATH", bin->path().toUtf8());
        // Has to follow the change of PATH, or the search could still work with the environment
        // read earlier.
        testenv::await(ShellEnv::refresh());
        set(Tool::Python, QString());
        set(Tool::Docker, QString());
        gate.opened = 0;
    }

    void cleanup()
    {
        qputenv("PATH", savedPath);
        testenv::await(ShellEnv::refresh());
    }

    void cleanupTestCase() { NativePicker::setBackend(nullptr); }

    void nothingFound()
    {
        ToolPathsState state(settings);
        find(state);
        QCOMPARE(state.text(Tool::Python), QString());
        QCOMPARE(state.text(Tool::Docker), QString());
        QCOMPARE(state.status(Tool::Python), notFoundPython);
        QCOMPARE(state.status(Tool::Docker), notFoundDocker);
        // A search without a result writes nothing; the message lives in the status alone.
        QCOMPARE(settings->pythonPath(), QString());
        QCOMPARE(settings->dockerPath(), QString());
    }

    void foundAndChecked_data()
    {
        QTest::addColumn<QString>("python");
        QTest::addColumn<QString>("docker");
        QTest::addColumn<QString>("pythonStatus");
        QTest::addColumn<QString>("dockerStatus");
        // The docker script exits with 9 unless its first three arguments are exactly these, so
        // the row also fixes the command line. The version is printed as " 27.3.1 " and must lose
        // its blanks.
        QTest::newRow("both answer") << "echo 'Python 3.12.1'"
                                     << "[ \"$1 $2 $3\" = 'info --format {{.ServerVersion}}' ] || exit 9; echo ' 27.3.1 '"
                                     << "Python 3.12.1"
                                     << "Docker работает · 27.3.1";
        // Python 2 prints its version to stderr, so that stream must be read too. Of the three
        // docker lines the blank one is skipped, the second is shown and the closing one is
        // dropped.
        QTest::newRow("old python on stderr, engine stopped")
            << "echo 'Python 2.7.18' >&2"
            << "echo '' >&2; echo 'Cannot connect to the Docker daemon. Is the docker daemon running?' >&2; "
               "echo 'errors pretty printing info' >&2; exit 1"
            << "Python 2.7.18"
            << "Программа найдена, но Docker Desktop не запущен: Cannot connect to the Docker daemon. Is the docker daemon running?";
        // On a non-zero exit the stderr text comes first and stdout after it. In the hanging
        // script exec replaces the shell, so stopping the process stops the sleep itself and
        // leaves no child holding the output open.
        QTest::newRow("python fails, engine hangs")
            << "echo 'partial'; echo 'broken install' >&2; exit 3"
            << "exec sleep 30"
            << "python не ответил: broken install\npartial"
            << "Программа найдена, но Docker Desktop не запущен: docker не ответил за 15 секунд — движок ещё запускается?";
        // A failure without any output gives the bare sentence, with no colon and no empty detail
        // after it.
        QTest::newRow("python hangs, docker ends quietly") << "exec sleep 30"
                                                           << "exit 1"
                                                           << "python не ответил за 10 секунд"
                                                           << "Программа найдена, но Docker Desktop не запущен";
    }

    void foundAndChecked()
    {
        QFETCH(QString, python);
        QFETCH(QString, docker);
        // sleep lives outside the temporary PATH.
        python.replace(QStringLiteral("exec sleep"), QStringLiteral("exec /bin/sleep"));
        docker.replace(QStringLiteral("exec sleep"), QStringLiteral("exec /bin/sleep"));
        const QString pythonFile = fakeProgram(QStringLiteral("python"), python);
        const QString dockerFile = fakeProgram(QStringLiteral("docker"), docker);
        ToolPathsState state(settings);
        QSignalSpy changes(&state, &Notifier::changed);
        find(state);
        QFETCH(QString, pythonStatus);
        QFETCH(QString, dockerStatus);
        QCOMPARE(state.status(Tool::Python), pythonStatus);
        QCOMPARE(state.status(Tool::Docker), dockerStatus);
        // The path is kept and stored even when the check failed, as with the script that exits
        // with 3: finding a program and getting an answer from it are separate results.
        QCOMPARE(state.text(Tool::Python), pythonFile);
        QCOMPARE(state.text(Tool::Docker), dockerFile);
        QCOMPARE(settings->pythonPath(), pythonFile);
        QCOMPARE(settings->dockerPath(), dockerFile);
        QVERIFY(changes.count() >= 2);
    }

    // The search finds nothing better, so the stored paths are what gets run.
    void storedPathsStillRun()
    {
        // A subfolder of the PATH folder is not itself on PATH, so only the stored path can lead
        // to the script in it.
        const QString elsewhere = bin->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        const QString docker = fakeProgram(QStringLiteral("elsewhere/docker-stopped"),
                                           QStringLiteral("echo 'daemon is not running' >&2; exit 1"));
        set(Tool::Python, QStringLiteral("/nonexistent/python"));
        set(Tool::Docker, docker);
        ToolPathsState state(settings);
        QCOMPARE(state.text(Tool::Python), QStringLiteral("/nonexistent/python"));
        find(state);
        // A stored path that cannot be started gets its own message, not the "not found" one, and
        // stays in the field and the settings.
        QCOMPARE(state.status(Tool::Python), QStringLiteral("Не удалось запустить /nonexistent/python"));
        QCOMPARE(state.status(Tool::Docker),
                 QStringLiteral("Программа найдена, но Docker Desktop не запущен: daemon is not running"));
        QCOMPARE(state.text(Tool::Python), QStringLiteral("/nonexistent/python"));
        QCOMPARE(settings->pythonPath(), QStringLiteral("/nonexistent/python"));
        QCOMPARE(settings->dockerPath(), docker);
    }

    void typingClearsStatusAndSaves()
    {
        ToolPathsState state(settings);
        find(state);
        // The field keeps the blanks as typed while the stored value is trimmed. The status clears
        // at once, but the save finishes later, hence the retrying comparison.
        state.edit(Tool::Python, QStringLiteral("  /opt/python3 "));
        QCOMPARE(state.status(Tool::Python), QString());
        QCOMPARE(state.status(Tool::Docker), notFoundDocker);
        QTRY_COMPARE(settings->pythonPath(), QStringLiteral("/opt/python3"));
        QCOMPARE(state.text(Tool::Python), QStringLiteral("  /opt/python3 "));
    }

    // Last of the store tests: it breaks the store's file for a while.
    void refusedWrite()
    {
        ToolPathsState state(settings);
        const QString file = PreferencesStore().fileName();
        // The file has to go first, since a folder cannot be created under a name that a file
        // already has.
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file)); // a folder where the file should be: nothing can be saved
        state.edit(Tool::Docker, QStringLiteral("/opt/docker"));
        QTRY_COMPARE(state.status(Tool::Docker), notSaved);
        QCOMPARE(state.status(Tool::Python), QString());
        // A refused write must not show up as the current value either: the settings still give
        // the old empty path.
        QCOMPARE(settings->dockerPath(), QString());
        // The field has moved on: the failed write of an older text says nothing.
        QVERIFY(testenv::awaitVoid(state._savePath(Tool::Docker, QStringLiteral("/opt/older"))));
        QCOMPARE(state.status(Tool::Docker), QString());
        // Without this the writes below and the set() calls in the init() of later cases would
        // fail too.
        QVERIFY(QDir(file).removeRecursively());
        state.edit(Tool::Docker, QStringLiteral("/opt/docker2"));
        QTRY_COMPARE(settings->dockerPath(), QStringLiteral("/opt/docker2"));
        QCOMPARE(state.status(Tool::Docker), QString());
    }

    void pickAndCancel()
    {
        set(Tool::Python, QStringLiteral("/usr/bin/python3"));
        ToolPathsState state(settings);
        // The task runs up to the open dialog before anyone awaits it. Awaiting it right here
        // would wait for a gate that nobody closes.
        auto cancelled = state._pick(Tool::Python);
        QVERIFY(state.picking());
        // An empty list is how the dialog reports a cancel; the text and the stored path must both
        // survive it.
        gate.close({});
        QVERIFY(testenv::awaitVoid(std::move(cancelled)));
        QVERIFY(!state.picking());
        QCOMPARE(state.text(Tool::Python), QStringLiteral("/usr/bin/python3"));
        QCOMPARE(settings->pythonPath(), QStringLiteral("/usr/bin/python3"));

        auto picked = state._pick(Tool::Docker);
        gate.close({QStringLiteral("/opt/docker/bin/docker")});
        QVERIFY(testenv::awaitVoid(std::move(picked)));
        QVERIFY(!state.picking());
        QCOMPARE(state.text(Tool::Docker), QStringLiteral("/opt/docker/bin/docker"));
        QCOMPARE(settings->dockerPath(), QStringLiteral("/opt/docker/bin/docker"));
        QCOMPARE(state.text(Tool::Python), QStringLiteral("/usr/bin/python3"));
        QCOMPARE(gate.opened, 2);
    }

    void failingDialogReachesCaller()
    {
        ToolPathsState state(settings);
        auto picking = state._pick(Tool::Python);
        gate.close({}, true);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testenv::awaitVoid(std::move(picking)));
        // The flag must also drop when the dialog throws, or the state would stay locked for good.
        QVERIFY(!state.picking());
        QCOMPARE(state.text(Tool::Python), QString());
    }

    // While the dialog is open the view is locked and nothing else starts; the same while searching.
    void busyBlocksTheOther()
    {
        auto *state = new ToolPathsState(settings);
        ToolPathsSettings view(state);
        auto fields = view.findChildren<QLineEdit *>();
        QCOMPARE(fields.size(), 2);
        QPushButton *findButton = nullptr;
        for (auto *button : view.findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Найти и проверить"))
                findButton = button;
        QVERIFY(findButton);

        auto picking = state->_pick(Tool::Python);
        QVERIFY(!findButton->isEnabled());
        QVERIFY(!fields[0]->isEnabled() && !fields[1]->isEnabled());
        // A blocked call finishes at once without doing anything. Had it opened a dialog, this
        // await would hang, as the gate is still closed for the first pick.
        QVERIFY(testenv::awaitVoid(state->_pick(Tool::Docker)));
        QVERIFY(testenv::awaitVoid(state->_findAndCheck()));
        QVERIFY(!state->searching());
        QCOMPARE(state->status(Tool::Python), QString());
        QCOMPARE(gate.opened, 1);
        gate.close({});
        QVERIFY(testenv::awaitVoid(std::move(picking)));
        QVERIFY(findButton->isEnabled() && fields[0]->isEnabled());

        fakeProgram(QStringLiteral("python"), QStringLiteral("exec /bin/sleep 30"));
        // The script sleeps far longer than the limit, so the search is certain to be busy during
        // the checks below and then ends by timeout.
        state->limits() = {2000ms, 500ms};
        auto searching = state->_findAndCheck();
        QVERIFY(state->searching());
        QVERIFY(!findButton->isEnabled());
        QVERIFY(testenv::awaitVoid(state->_pick(Tool::Python)));
        QCOMPARE(gate.opened, 1);
        QVERIFY(!state->picking());
        QVERIFY(testenv::awaitVoid(std::move(searching), 20000));
        QCOMPARE(state->status(Tool::Python), QStringLiteral("python не ответил за 10 секунд"));
        QVERIFY(findButton->isEnabled());
    }

    void viewTypingAndStatus()
    {
        auto *state = new ToolPathsState(settings);
        ToolPathsSettings view(state);
        // isVisible() is true only when the parents are shown as well, so the label checks need a
        // shown view.
        view.show();
        QPushButton *findButton = nullptr;
        for (auto *button : view.findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Найти и проверить"))
                findButton = button;
        QVERIFY(findButton);
        findButton->click();
        // searching() is also false before a search starts, so a filled status is needed as proof
        // that one has finished. The limits stay at their defaults, as there is no program to run.
        QTRY_VERIFY_WITH_TIMEOUT(!state->searching() && !state->status(Tool::Docker).isEmpty(), 20000);
        // A label that has the text but is hidden counts as not showing, so the view may either
        // hide a label or empty it.
        const auto labelShowing = [&](const QString &text) {
            for (auto *label : view.findChildren<QLabel *>())
                if (label->text() == text)
                    return label->isVisible();
            return false;
        };
        QVERIFY(labelShowing(notFoundPython));
        QVERIFY(labelShowing(notFoundDocker));
        // The block's column in the 420 px settings panel.
        LAYOUT_CHECK(&view, QSize(370, 420), QStringLiteral("tool paths"));
        testshots::shoot(&view, QStringLiteral("tool_paths"));
        // Relies on the Python field coming first in the widget tree; the check of the stored
        // Python path below fails if that order changes.
        auto *python = view.findChildren<QLineEdit *>().at(0);
        // The keys arrive one by one, so the field passes through "/" before "/p", and the last
        // text is the one that must end up stored.
        QTest::keyClicks(python, QStringLiteral("/p"));
        QVERIFY(!labelShowing(notFoundPython));
        QVERIFY(labelShowing(notFoundDocker));
        QTRY_COMPARE(settings->pythonPath(), QStringLiteral("/p"));
        QCOMPARE(state->text(Tool::Python), QStringLiteral("/p"));
    }
};

TRELK_TEST_MAIN(TestToolPaths)
#include "test_tool_paths.moc"
