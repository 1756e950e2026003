// The developer skills dialog: the global and the project view, the list with its scope marks and
// delete buttons, the editor's checks, the import's size limit, backup and restore with the question
// about differing files, an account switch during a backup, no telemetry, and the layout.
#include "core/app_settings.h"
#include "core/trelk_tokens.h"
#include "fake_platform.h"
#include "git_repos.h"
#include "layout_check.h"
#include "screenshots.h"
#include "services/admin/developer_skills.h"
#include "services/platform_client/telemetry.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "test_files.h"
#include "ui/admin/developer_skills_dialog.h"
#include "ui/admin/developer_skills_dialog_state.h"
#include "ui/common/app_style.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"
#include "ui/common/telemetry_routes.h"
#include "ui/shell/settings_screen.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// GET brings the stored copy and POST saves a new one.
const QString skillsCopyPath = QStringLiteral("/api/me/developer-skills");

// The smallest text the editor accepts. Both the name and the description take the slug, so a
// row's subtitle can be predicted: "team" gives "Когда нужен team".
QString dialogSkillMd(const QString &slug) { return QStringLiteral("---\nname: %1\ndescription: Когда нужен %1\n---\nШаги\n").arg(slug); }

// The form in which file contents travel in the copy's "files" object.
QString dialogB64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

// The file dialog answers with one path.
class SkillFilePicker final : public NativePicker::Backend {
public:
    explicit SkillFilePicker(QString path) : _path(std::move(path)) {}
    // Gives the one path whatever the flag says; the two other questions get an empty string.
    QCoro::Task<QStringList> openFiles(bool) override { co_return QStringList{_path}; }
    QCoro::Task<QString> chooseDirectory() override { co_return QString(); }
    QCoro::Task<QString> saveFile(QString, QString, QString, QStringList) override { co_return QString(); }

private:
    QString _path;
};

// findChildren also returns hidden rows, so these are filtered out; the result is what the user
// can see.
QList<QWidget *> skillRowsOf(QDialog *dialog)
{
    QList<QWidget *> rows;
    for (QWidget *row : dialog->findChildren<QWidget *>(QStringLiteral("skills.row")))
        if (row->isVisible())
            rows << row;
    return rows;
}

// Finds a row by its "slug" property. Null means no such row is visible, which the waits below use
// as their condition.
QWidget *skillRowOf(QDialog *dialog, const QString &slug)
{
    for (QWidget *row : skillRowsOf(dialog))
        if (row->property("slug").toString() == slug)
            return row;
    return nullptr;
}

// The state is a child object of the dialog and goes with it, so the pointer must not be kept past
// closing.
SkillsDialogState *skillsStateOf(QDialog *dialog) { return dialog->findChild<SkillsDialogState *>(); }

} // namespace

// Drives the real dialog by object names. opened() starts the dialog's task and returns once the
// first listing is done; a test clicks, waits for a condition, and compares labels, files on disk,
// settings and requests; closed() ends the dialog and awaits the task. Replies come from the fake
// platform, and the skills are real files under the test's home or in a temporary project folder.
class TestDeveloperSkillsDialog : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    // Widgets and navigator are new for each test; cleanup() takes them down in a fixed order.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    // Replaced by init(), which also removes the folder of the test before, with its files.
    std::unique_ptr<QTemporaryDir> _dir;
    // The running showDeveloperSkills() task. It ends when the dialog closes, so it has to be kept
    // somewhere while the test works with the dialog.
    std::optional<QCoro::Task<void>> _showing;
    // The folder of the global skills, built in initTestCase() from the isolated home.
    QString _skills;

    // The base decides the scope: the home folder makes a global skill, a project folder a local
    // one. Empty bytes mean the default SKILL.md text, so this helper cannot write an empty file.
    void writeSkill(const QString &base, const QString &slug, const QString &file = QStringLiteral("SKILL.md"), const QByteArray &bytes = {})
    {
        testfiles::writeFile(base + QStringLiteral("/.agents/skills/") + slug + QLatin1Char('/') + file,
                             bytes.isEmpty() ? dialogSkillMd(slug).toUtf8() : bytes);
    }

    // Opens the dialog and waits until its first listing ended.
    QDialog *opened(const QString &projectDir = {})
    {
        // Not awaited here: the task lasts as long as the dialog is open, and the test would hang.
        _showing.emplace(showDeveloperSkills(_window.get(), projectDir));
        // Null after ten seconds without a dialog, so callers check the result before they use it.
        if (!QTest::qWaitFor([] { return testui::shownDialog(QStringLiteral("skills")); }, 10000))
            return nullptr;
        QDialog *dialog = testui::shownDialog(QStringLiteral("skills"));
        return idle(dialog) ? dialog : nullptr;
    }

    // Waits until the state has stopped working, then lets queued events run, since widgets may
    // follow the state a turn later. False means it was still busy after 30 seconds.
    static bool idle(QDialog *dialog)
    {
        const bool done = QTest::qWaitFor([dialog] { return !skillsStateOf(dialog)->busy(); }, 30000);
        QCoreApplication::processEvents();
        return done;
    }

    // Moves the task out of _showing, so it can be called once for each opened().
    bool closed(QDialog *dialog)
    {
        dialog->findChild<QPushButton *>(QStringLiteral("skills.close"))->click();
        return testenv::awaitVoid(std::move(*_showing));
    }

    // A hidden label reads as an empty string, so tests compare with QString() to say that no
    // status is shown.
    static QString statusOf(QDialog *dialog)
    {
        auto *status = dialog->findChild<QLabel *>(QStringLiteral("skills.status"));
        return status->isVisible() ? status->text() : QString();
    }

    static bool shown(QDialog *dialog, const char *name) { return testui::shownChild<QWidget>(dialog, QString::fromLatin1(name)); }

    static QDialog *waitDialog(const QString &name)
    {
        (void)QTest::qWaitFor([name] { return testui::shownDialog(name); }, 10000);
        // Looked up again after the wait: a timeout gives null here, and the caller's QVERIFY
        // reports it.
        return testui::shownDialog(name);
    }

    // Rows show on the turn after the list changed.
    static QWidget *waitRow(QDialog *dialog, const QString &slug)
    {
        (void)QTest::qWaitFor([dialog, slug] { return skillRowOf(dialog, slug); }, 10000);
        return skillRowOf(dialog, slug);
    }

    // For push buttons that exist; the name is not checked. The delete button of a row is a
    // QToolButton and would not be found this way.
    static void click(QDialog *dialog, const QString &name) { dialog->findChild<QPushButton *>(name)->click(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before anything reads QDir::homePath(): _skills is built from it, and init()
        // removes the .agents folder under it.
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        // The account the tests start from. init() does not set it again, so a test that changes
        // it has to put u1 back.
        QVERIFY(testenv::awaitVoid(_settings->setUserId(QStringLiteral("u1"))));
        _skills = QDir::homePath() + QStringLiteral("/.agents/skills");
    }

    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        // Skills left by the test before would show up as extra rows in this one.
        QDir(QDir::homePath() + QStringLiteral("/.agents")).removeRecursively();
        // withoutATokenNoCopyButtons() clears the token in the shared settings.
        QVERIFY(testenv::awaitVoid(_settings->setToken(QStringLiteral("t"))));
        // Backup and restore write the revision, and the backup test sees the owner written too; a
        // value left over would change what the next backup sends.
        QVERIFY(testenv::awaitVoid(_settings->setDeveloperSkillsRevision(QString())));
        QVERIFY(testenv::awaitVoid(_settings->setDeveloperSkillsOwner(QString())));
        _dir = std::make_unique<QTemporaryDir>();
        _window = std::make_unique<QStackedWidget>();
        // A fixed window size keeps the layout checks and the screenshots comparable.
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
        // Sets a program-wide pointer to an object of this test, which is why cleanup() has to
        // clear it.
        setAppNavigator(_navigator.get());
    }

    // Runs after failed tests too. The program-wide pointers are cleared before their objects go,
    // the dialog's task is dropped while its window still exists, and the navigator goes before
    // the window it points to.
    void cleanup()
    {
        NativePicker::setBackend(nullptr);
        setAppNavigator(nullptr);
        _showing.reset();
        _navigator.reset();
        _window.reset();
    }

    void withoutAFolderOnlyTheGlobalView()
    {
        // The settings screen opens this dialog through a hook; this checks that the hook is
        // filled in.
        QVERIFY(SettingsScreen::hooks().showDeveloperSkills.installed());
        QDialog *dialog = opened();
        QVERIFY(dialog);
        // With no project folder there is nothing to switch between, so both view buttons are
        // hidden.
        QVERIFY(!shown(dialog, "skills.view-project") && !shown(dialog, "skills.view-global"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("skills.explanation"))->text(),
                 QStringLiteral("Codex видит эти навыки во всех ваших проектах на этом компьютере."));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("skills.folder"))->text(), QDir::toNativeSeparators(_skills));
        QVERIFY(shown(dialog, "skills.backup") && shown(dialog, "skills.restore"));
        QCOMPARE(testui::shownChild<QLabel>(dialog, QStringLiteral("skills.empty"))->text(),
                 QStringLiteral("Здесь появятся ваши локальные навыки. Создайте свой или импортируйте SKILL.md."));
        QVERIFY(closed(dialog));
    }

    void withoutATokenNoCopyButtons()
    {
        QVERIFY(testenv::awaitVoid(_settings->setToken(QString())));
        QDialog *dialog = opened();
        QVERIFY(dialog);
        QVERIFY(!shown(dialog, "skills.backup") && !shown(dialog, "skills.restore"));
        // Creating and importing work on local files and do not depend on the token.
        QVERIFY(shown(dialog, "skills.new") && shown(dialog, "skills.import"));
        QVERIFY(closed(dialog));
    }

    void aFolderThatIsNoRepository()
    {
        const QString project = _dir->filePath(QStringLiteral("project"));
        // A plain folder, without "git init".
        QDir().mkpath(project);
        // A global skill, to show that the project view does not list it.
        writeSkill(QDir::homePath(), QStringLiteral("mine"));
        QDialog *dialog = opened(project);
        QVERIFY(dialog);
        QVERIFY(shown(dialog, "skills.view-project") && shown(dialog, "skills.view-global"));
        // The copy covers the global skills, so its button is missing in the project view.
        QVERIFY(!shown(dialog, "skills.backup"));
        QCOMPARE(testui::shownChild<QLabel>(dialog, QStringLiteral("skills.empty"))->text(),
                 QStringLiteral("Навыков в проекте пока нет. Здесь появятся и навыки Trelk для прототипов и дизайна, если они установлены в этой папке."));
        // An empty project folder is no failure, even without a repository; the status stays
        // hidden.
        QCOMPARE(statusOf(dialog), QString());
        // Written while the dialog is open; it is found when the view is switched, because that
        // lists the folder again.
        writeSkill(project, QStringLiteral("local"));
        click(dialog, QStringLiteral("skills.view-global"));
        QVERIFY(idle(dialog));
        QVERIFY(waitRow(dialog, QStringLiteral("mine")));
        // The same dialog now shows the global view, so the backup button is there.
        QVERIFY(shown(dialog, "skills.backup"));
        click(dialog, QStringLiteral("skills.view-project"));
        QVERIFY(idle(dialog));
        // Now there is a skill whose scope has to come from Git, and the missing repository
        // becomes an error.
        QCOMPARE(statusOf(dialog), QStringLiteral("Папка проекта не является репозиторием Git"));
        auto *status = dialog->findChild<QLabel *>(QStringLiteral("skills.status"));
        // A style's colours reach a widget when it is polished, so this comes before the palette
        // is read.
        status->ensurePolished();
        QCOMPARE(status->palette().color(QPalette::WindowText).rgb(), TrelkTokens::of(dialog->palette()).dangerText().rgb());
        // The failed listing shows no rows, although the skill's file exists.
        QVERIFY(skillRowsOf(dialog).isEmpty());
        QVERIFY(closed(dialog));
    }

    void scopesAndDeleteButtonsInAProject()
    {
        const QString project = _dir->filePath(QStringLiteral("project"));
        QDir().mkpath(project);
        // The scope marks need a real repository, so one is made before the dialog opens.
        gitrepo::must(project, {QStringLiteral("init"), QStringLiteral("-q")});
        writeSkill(project, QStringLiteral("team"));
        gitrepo::commit(project, {{QStringLiteral("README.md"), QStringLiteral("x")}}, QStringLiteral("first"));
        QDialog *dialog = opened(project);
        QVERIFY(dialog);
        QWidget *team = waitRow(dialog, QStringLiteral("team"));
        QVERIFY(team);
        // A shared skill has no delete button, while the personal one below does.
        QVERIFY(!team->findChild<QToolButton *>(QStringLiteral("skills.delete")));
        QCOMPARE(team->findChild<QLabel *>(QStringLiteral("skills.row-subtitle"))->text(),
                 QStringLiteral("Общий · в репозитории или готов к коммиту\nКогда нужен team"));
        // A new skill from the project view: personal by default.
        click(dialog, QStringLiteral("skills.new"));
        QDialog *editor = waitDialog(QStringLiteral("skill-editor"));
        QVERIFY(editor);
        // The scope choice is offered for a new skill in a project; for the existing one further
        // down it is not.
        QVERIFY(testui::shownChild<QWidget>(editor, QStringLiteral("skill-editor.scope")));
        editor->findChild<QPlainTextEdit *>(QStringLiteral("skill-editor.text"))->setPlainText(dialogSkillMd(QStringLiteral("solo")));
        click(editor, QStringLiteral("skill-editor.save"));
        // First the row, then idle(): the row alone does not prove that the state has finished its
        // work.
        QTRY_VERIFY(skillRowOf(dialog, QStringLiteral("solo")));
        QVERIFY(idle(dialog));
        // Looked up again, as the list may have been rebuilt since the wait above.
        QWidget *solo = waitRow(dialog, QStringLiteral("solo"));
        // The scope was left untouched in the editor, so "personal" is the default.
        QCOMPARE(solo->findChild<QLabel *>(QStringLiteral("skills.row-subtitle"))->text(), QStringLiteral("Личный · не попадёт в Git\nКогда нужен solo"));
        auto *bin = solo->findChild<QToolButton *>(QStringLiteral("skills.delete"));
        QVERIFY(bin);
        QCOMPARE(bin->toolTip(), QStringLiteral("Удалить навык"));
        bin->click();
        QDialog *question = waitDialog(QStringLiteral("skill-remove"));
        QVERIFY(question);
        QCOMPARE(question->windowTitle(), QStringLiteral("Удалить solo?"));
        click(question, QStringLiteral("skill-remove.yes"));
        QTRY_VERIFY(!skillRowOf(dialog, QStringLiteral("solo")));
        QVERIFY(idle(dialog));
        // Checked on disk, since a row that has gone says nothing about the folder.
        QVERIFY(!QFileInfo::exists(project + QStringLiteral("/.agents/skills/solo")));
        // The shared skill opens and saves.
        QTest::mouseClick(waitRow(dialog, QStringLiteral("team")), Qt::LeftButton);
        editor = waitDialog(QStringLiteral("skill-editor"));
        QVERIFY(editor);
        // An existing skill keeps its scope, so the editor does not ask for one.
        QVERIFY(!testui::shownChild<QWidget>(editor, QStringLiteral("skill-editor.scope")));
        editor->findChild<QPlainTextEdit *>(QStringLiteral("skill-editor.text"))->setPlainText(dialogSkillMd(QStringLiteral("team")) + QStringLiteral("Ещё"));
        click(editor, QStringLiteral("skill-editor.save"));
        // Saving writes the shared skill's file in the project folder; the added word tells the
        // new text from the old.
        QTRY_COMPARE(testfiles::readAll(project + QStringLiteral("/.agents/skills/team/SKILL.md")), dialogSkillMd(QStringLiteral("team")) + QStringLiteral("Ещё"));
        QVERIFY(idle(dialog));
        QCOMPARE(statusOf(dialog), QString());
        QVERIFY(closed(dialog));
    }

    // One message covers the three refusals, so the rows differ in the text entered and in whether
    // a skill is being edited.
    void theEditorRefuses_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("text");
        // The draft is a starting point and does not pass the check itself.
        QTest::newRow("the template unchanged") << false << DeveloperSkills::draft();
        // The text is well formed; it is refused because the skill being edited is called "kept".
        QTest::newRow("a renamed skill") << true << dialogSkillMd(QStringLiteral("renamed"));
        QTest::newRow("no name") << false << QStringLiteral("---\ndescription: x\n---\n");
    }
    void theEditorRefuses()
    {
        QFETCH(bool, existing);
        QFETCH(QString, text);
        if (existing)
            writeSkill(QDir::homePath(), QStringLiteral("kept"));
        QDialog *dialog = opened();
        QVERIFY(dialog);
        if (existing)
            QTest::mouseClick(waitRow(dialog, QStringLiteral("kept")), Qt::LeftButton);
        else
            click(dialog, QStringLiteral("skills.new"));
        QDialog *editor = waitDialog(QStringLiteral("skill-editor"));
        QVERIFY(editor);
        auto *field = editor->findChild<QPlainTextEdit *>(QStringLiteral("skill-editor.text"));
        // An existing skill opens with the text of its file, a new one with the draft.
        QCOMPARE(field->toPlainText(), existing ? dialogSkillMd(QStringLiteral("kept")) : DeveloperSkills::draft());
        field->setPlainText(text);
        click(editor, QStringLiteral("skill-editor.save"));
        // Gives a close that is merely queued the chance to happen, so that the next check means
        // something.
        QCoreApplication::processEvents();
        QVERIFY(editor->isVisible());
        QCOMPARE(testui::shownChild<QLabel>(editor, QStringLiteral("skill-editor.error"))->text(),
                 QStringLiteral("Укажите name строчными буквами или цифрами через дефис и непустое description. Имя существующего навыка не меняется."));
        if (!existing)
            LAYOUT_CHECK(editor, editor->size(), QStringLiteral("skill editor"));
        click(editor, QStringLiteral("skill-editor.cancel"));
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("skill-editor")));
        // A refused rename must not create a folder under the new name.
        QVERIFY(!QFileInfo::exists(_skills + QStringLiteral("/renamed")));
        // The old file is untouched. In the rows without an existing skill there is no such file,
        // and the expected text is empty.
        QCOMPARE(testfiles::readAll(_skills + QStringLiteral("/kept/SKILL.md")), existing ? dialogSkillMd(QStringLiteral("kept")) : QString());
        QVERIFY(closed(dialog));
    }

    // One typed letter changes that letter only: the file's CRLF and no-break spaces stay.
    void aTypedLetterKeepsTheRestOfTheFile()
    {
        // QPlainTextEdit keeps neither CRLF nor no-break spaces in toPlainText(), so saving that
        // text as it is would change the whole file.
        const QByteArray file = QStringLiteral("---\r\nname: kept\r\ndescription: Когда\u00A0нужен kept\r\n---\r\nШаги\u00A0по\u00A0порядку\r\n").toUtf8();
        writeSkill(QDir::homePath(), QStringLiteral("kept"), QStringLiteral("SKILL.md"), file);
        QDialog *dialog = opened();
        QVERIFY(dialog);
        QTest::mouseClick(waitRow(dialog, QStringLiteral("kept")), Qt::LeftButton);
        QDialog *editor = waitDialog(QStringLiteral("skill-editor"));
        QVERIFY(editor);
        auto *field = editor->findChild<QPlainTextEdit *>(QStringLiteral("skill-editor.text"));
        field->setFocus();
        // The letter goes after the final line break, so the expected file is the old one with "z"
        // appended.
        field->moveCursor(QTextCursor::End);
        QTest::keyClicks(field, QStringLiteral("z"));
        click(editor, QStringLiteral("skill-editor.save"));
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("skill-editor")));
        QVERIFY(idle(dialog));
        QTRY_COMPARE(testfiles::readAll(_skills + QStringLiteral("/kept/SKILL.md")), QString::fromUtf8(file) + QStringLiteral("z"));
        QVERIFY(closed(dialog));
    }

    // The two sides of the limit: 200,000 bytes are still accepted, one more is refused.
    void theImportLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("200,000 bytes") << 200000;
        QTest::newRow("200,001 bytes") << 200001;
    }
    void theImportLimit()
    {
        QFETCH(int, size);
        const QByteArray head = dialogSkillMd(QStringLiteral("big")).toUtf8();
        const QString file = _dir->filePath(QStringLiteral("SKILL.md"));
        // Pads to the exact size: the head takes 66 bytes in UTF-8, so 199,934 letters follow for
        // the first row and 199,935 for the second.
        testfiles::writeFile(file, head + QByteArray(size - head.size(), 'a'));
        // Installed before the click on import; cleanup() takes it away again.
        NativePicker::setBackend(std::make_unique<SkillFilePicker>(file));
        QDialog *dialog = opened();
        QVERIFY(dialog);
        click(dialog, QStringLiteral("skills.import"));
        if (size > 200000) {
            QTRY_COMPARE(statusOf(dialog), QStringLiteral("Файл SKILL.md больше 200 КБ"));
            // The size is checked before an editor opens.
            QVERIFY(!testui::shownDialog(QStringLiteral("skill-editor")));
        } else {
            QDialog *editor = waitDialog(QStringLiteral("skill-editor"));
            QVERIFY(editor);
            // Counted in UTF-8 bytes, because the Cyrillic letters of the head take two bytes
            // each; a count of characters would come out smaller.
            QCOMPARE(editor->findChild<QPlainTextEdit *>(QStringLiteral("skill-editor.text"))->toPlainText().toUtf8().size(), size);
            // The import fills the editor and writes nothing; the skill exists only after saving.
            QVERIFY(!QFileInfo::exists(_skills + QStringLiteral("/big")));
            click(editor, QStringLiteral("skill-editor.save"));
            QTRY_VERIFY(QFileInfo::exists(_skills + QStringLiteral("/big/SKILL.md")));
            QVERIFY(idle(dialog));
            QVERIFY(waitRow(dialog, QStringLiteral("big")));
        }
        QVERIFY(closed(dialog));
    }

    // The copy holds 15 files: one equal to the local one, twelve that differ, and two that are
    // missing locally.
    void twelveDifferingFiles()
    {
        Json files = Json::object();
        // The same text is written locally on the next line, so this file must not be counted as
        // differing.
        files["one/SKILL.md"] = dialogB64(dialogSkillMd(QStringLiteral("one")).toUtf8()).toStdString();
        writeSkill(QDir::homePath(), QStringLiteral("one"));
        for (int i = 0; i < 12; ++i) {
            // Two digits, so that sorting by name gives the numeric order f00 to f11 that the
            // question lists.
            const QString name = QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
            writeSkill(QDir::homePath(), QStringLiteral("one"), name, "local");
            files[QString(QStringLiteral("one/") + name).toStdString()] = dialogB64("copy").toStdString();
        }
        // A file missing in a skill that has differences; it shows below whether the skill is
        // restored in part.
        files["one/new.txt"] = dialogB64("new").toStdString();
        // A skill missing as a whole, which needs no answer from the user.
        files["two/SKILL.md"] = dialogB64(dialogSkillMd(QStringLiteral("two")).toUtf8()).toStdString();
        _platform.replyJson("GET", skillsCopyPath, 200, Json{{"revision", "r3"}, {"files", files}});
        QDialog *dialog = opened();
        QVERIFY(dialog);
        // The same restore twice, first cancelled, then confirmed. The cancelled round must leave
        // the twelve differences in place, or the second would not ask the same question.
        for (bool yes : {false, true}) {
            click(dialog, QStringLiteral("skills.restore"));
            QDialog *question = waitDialog(QStringLiteral("skills-replace"));
            QVERIFY(question);
            QCOMPARE(question->windowTitle(), QStringLiteral("Заменить отличающиеся локальные файлы?"));
            // The text counts the twelve differing files but names the first eight, f00 to f07.
            QCOMPARE(question->findChild<QLabel *>(QStringLiteral("skills-replace.text"))->text(),
                     QStringLiteral("Копия из Gitea отличается в 12 файлах. Без замены они останутся в локальной редакции.\n\n"
                                    "one/f00.txt\none/f01.txt\none/f02.txt\none/f03.txt\none/f04.txt\none/f05.txt\none/f06.txt\none/f07.txt"));
            // The question is still open here: a skill that exists only in the copy is restored
            // before the user answers.
            QTRY_VERIFY(skillRowOf(dialog, QStringLiteral("two")));
            if (!yes) {
                LAYOUT_CHECK(question, question->size(), QStringLiteral("replace question"));
                click(question, QStringLiteral("skills-replace.cancel"));
                QTRY_VERIFY(!testui::shownDialog(QStringLiteral("skills-replace")));
                QCoreApplication::processEvents();
                QCOMPARE(testfiles::readAll(_skills + QStringLiteral("/one/f11.txt")), QStringLiteral("local"));
                // After a cancel the skill "one" stays entirely local, and even its missing file
                // is not added.
                QVERIFY(!QFileInfo::exists(_skills + QStringLiteral("/one/new.txt")));
                // The revision is not recorded, since the local skills do not match the copy yet.
                QCOMPARE(_settings->developerSkillsRevision(), QString());
                QCOMPARE(statusOf(dialog), QString());
                continue;
            }
            click(question, QStringLiteral("skills-replace.yes"));
            QTRY_COMPARE(statusOf(dialog), QStringLiteral("Глобальные навыки восстановлены из Gitea."));
            QVERIFY(idle(dialog));
            // Confirming replaces the last of the twelve too, not just the eight that were named.
            QCOMPARE(testfiles::readAll(_skills + QStringLiteral("/one/f11.txt")), QStringLiteral("copy"));
            QCOMPARE(testfiles::readAll(_skills + QStringLiteral("/one/new.txt")), QStringLiteral("new"));
            // Recorded once the whole copy is in place.
            QCOMPARE(_settings->developerSkillsRevision(), QStringLiteral("r3"));
        }
        QVERIFY(closed(dialog));
    }

    void aRestoreWithoutACopyAsksNothing()
    {
        // The reply's "detail" is the text that the status shows.
        _platform.replyJson("GET", skillsCopyPath, 404, Json{{"detail", "Копии нет"}});
        QDialog *dialog = opened();
        QVERIFY(dialog);
        click(dialog, QStringLiteral("skills.restore"));
        QTRY_COMPARE(statusOf(dialog), QStringLiteral("Копии нет"));
        // failed() marks the status as an error, which the text alone would not tell.
        QVERIFY(skillsStateOf(dialog)->failed());
        QVERIFY(!testui::shownDialog(QStringLiteral("skills-replace")));
        QVERIFY(closed(dialog));
    }

    void aBackupRecordsTheRevision()
    {
        writeSkill(QDir::homePath(), QStringLiteral("one"));
        // The last known revision; the upload has to carry it, and the reply then brings its
        // successor.
        QVERIFY(testenv::awaitVoid(_settings->setDeveloperSkillsRevision(QStringLiteral("r1"))));
        _platform.replyJson("POST", skillsCopyPath, 200, Json{{"revision", "r2"}, {"slug", "u1-skills"}});
        QDialog *dialog = opened();
        QVERIFY(dialog);
        click(dialog, QStringLiteral("skills.backup"));
        QDialog *question = waitDialog(QStringLiteral("skills-backup"));
        QVERIFY(question);
        // A backup asks first as well; the request goes out after the confirmation.
        QCOMPARE(question->windowTitle(), QStringLiteral("Сохранить глобальные навыки в Gitea?"));
        click(question, QStringLiteral("skills-backup.yes"));
        QTRY_COMPARE(statusOf(dialog), QStringLiteral("Копия сохранена · u1-skills"));
        QVERIFY(idle(dialog));
        // The whole body is compared, so an extra field or file would fail. The keys are paths
        // relative to the skills folder.
        QCOMPARE(json::dump(_platform.lastRequest("POST", skillsCopyPath).json()),
                 json::dump(Json{{"revision", "r1"}, {"files", Json{{"one/SKILL.md", dialogB64(dialogSkillMd(QStringLiteral("one")).toUtf8()).toStdString()}}}}));
        // r1 was sent and r2 came back, so r2 is what the next backup will send.
        QCOMPARE(_settings->developerSkillsRevision(), QStringLiteral("r2"));
        // The owner is stored with the revision and ties it to the account that made the copy.
        QCOMPARE(_settings->developerSkillsOwner(), _settings->developerSkillsAccount());
        QVERIFY(closed(dialog));
    }

    void anAccountSwitchDuringTheBackup()
    {
        writeSkill(QDir::homePath(), QStringLiteral("one"));
        // The delay leaves time to switch the account after the request and before its reply.
        _platform.reply("POST", skillsCopyPath, FakeReply::json(200, Json{{"revision", "r7"}, {"slug", "s"}})).withDelay(300);
        QDialog *dialog = opened();
        QVERIFY(dialog);
        click(dialog, QStringLiteral("skills.backup"));
        QDialog *question = waitDialog(QStringLiteral("skills-backup"));
        QVERIFY(question);
        click(question, QStringLiteral("skills-backup.yes"));
        // Without this wait the switch could come before the upload, and the test would check
        // something else.
        QVERIFY(_platform.waitForRequests("POST", skillsCopyPath, 1));
        QVERIFY(testenv::awaitVoid(_settings->setUserId(QStringLiteral("u2"))));
        QVERIFY(idle(dialog));
        // The late reply belongs to the former account, so not even a success message is shown.
        QCOMPARE(statusOf(dialog), QString());
        // Read as u2: the r7 of the reply was not stored for the new account.
        QCOMPARE(_settings->developerSkillsRevision(), QString());
        QCOMPARE(_settings->developerSkillsOwner(), QString());
        // Back to the first account, to see that r7 was not stored there either; it also restores
        // u1 for the tests that follow.
        QVERIFY(testenv::awaitVoid(_settings->setUserId(QStringLiteral("u1"))));
        QCOMPARE(_settings->developerSkillsRevision(), QString());
        QVERIFY(closed(dialog));
    }

    void noTelemetry()
    {
        // Empties the queue of what earlier tests reported.
        Telemetry::resetForTests();
        new TelemetryRoutes(_navigator.get());
        // One event that is expected; the filter below leaves it out by its name.
        Telemetry::screen(QStringLiteral("settings"));
        writeSkill(QDir::homePath(), QStringLiteral("one"));
        _platform.replyJson("POST", skillsCopyPath, 200, Json{{"revision", "r2"}, {"slug", "s"}});
        QDialog *dialog = opened();
        QVERIFY(dialog);
        QTest::mouseClick(waitRow(dialog, QStringLiteral("one")), Qt::LeftButton);
        QDialog *editor = waitDialog(QStringLiteral("skill-editor"));
        QVERIFY(editor);
        click(editor, QStringLiteral("skill-editor.save"));
        QVERIFY(idle(dialog));
        // The editor may still be open after the first idle(), so its closing is awaited, and then
        // the work that follows the save.
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("skill-editor")));
        QVERIFY(idle(dialog));
        click(dialog, QStringLiteral("skills.backup"));
        QDialog *question = waitDialog(QStringLiteral("skills-backup"));
        QVERIFY(question);
        click(question, QStringLiteral("skills-backup.yes"));
        QTRY_COMPARE(statusOf(dialog), QStringLiteral("Копия сохранена · s"));
        QVERIFY(idle(dialog));
        QVERIFY(closed(dialog));
        // Lets reports that are still queued in the event loop arrive before the queue is read.
        QCoreApplication::processEvents();
        QStringList reported;
        for (const Json &event : Telemetry::queued())
            if (json::string(event, "name") != QLatin1String("settings"))
                reported << QString::fromUtf8(json::dump(event));
        // Compares with an empty list rather than a count, so a failure prints the events that
        // were reported.
        QCOMPARE(reported, QStringList());
    }

    void layout_data()
    {
        QTest::addColumn<bool>("project");
        QTest::addColumn<int>("skills");
        QTest::newRow("global, empty") << false << 0;
        QTest::newRow("global, many skills") << false << 9;
        // The project folder is no repository, so its one skill makes the listing fail, and the
        // layout is checked with the error shown.
        QTest::newRow("project, a failure") << true << 1;
    }
    void layout()
    {
        QFETCH(bool, project);
        QFETCH(int, skills);
        // The folder is not created here; writing the skill into it does that.
        const QString folder = project ? _dir->filePath(QStringLiteral("project")) : QString();
        // Long names and a long description push against the width of the rows; nine of them make
        // a long list.
        for (int i = 0; i < skills; ++i)
            writeSkill(project ? folder : QDir::homePath(), QStringLiteral("skill-with-a-longer-name-%1").arg(i),
                       QStringLiteral("SKILL.md"),
                       QStringLiteral("---\nname: skill-with-a-longer-name-%1\ndescription: Когда нужно поправить вёрстку карточек, "
                                      "собрать прототип и проверить его на узком экране телефона перед показом заказчику\n---\n")
                           .arg(i)
                           .toUtf8());
        QDialog *dialog = opened(folder);
        QVERIFY(dialog);
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("developer skills"));
        // The row's name becomes part of the picture's name, with spaces turned into hyphens:
        // "global, empty" gives "developer-skills-global,-empty".
        testshots::shoot(dialog, QStringLiteral("developer-skills-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        QVERIFY(closed(dialog));
    }
};

TRELK_TEST_MAIN(TestDeveloperSkillsDialog)
#include "test_developer_skills_dialog.moc"
