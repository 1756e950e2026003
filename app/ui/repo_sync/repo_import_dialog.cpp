/*
 * Asks for a clone address, a login and a token, has the platform import that repository, and
 * turns the reply into a sentence for the user. showRepoImportDialog() shows the dialog and waits,
 * while runImport() sends the request, keeps the reply in _state and accepts the dialog, after
 * which the caller can read it. redraw() copies _state onto the widgets, so a state change comes
 * first and redraw() after it. isImportableCloneUrl() gates both the button and the request.
 * repoImportResult() works on the reply alone and needs no dialog.
 */
#include "ui/repo_sync/repo_import_dialog.h"
#include "ui/common/plain_label.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The platform's built-in git server, named in the note so the user knows where the code goes.
const QString platformGitHost = QStringLiteral("git.trelk.ru");

// Elements that are not strings are kept as their JSON text, so an array of "dev" and 7 gives dev
// and 7, and the size still matches the reply.
QStringList textItems(const Json &result, const char *key)
{
    QStringList items;
    for (const Json &item : json::array(result, key))
        items << (item.is_string() ? json::toQString(item) : QString::fromUtf8(json::dump(item)));
    return items;
}

QLabel *paragraph(const QString &text, QWidget *parent, int pixels) { return plainLabel(text, pixels, parent); }

// Adds the caption above the field in the given layout and returns the field for the caller to
// read later. Both widgets belong to parent; the layout only arranges them.
QLineEdit *labelledField(const QString &caption, const QString &name, QWidget *parent, QVBoxLayout *into)
{
    auto *label = new QLabel(caption, parent);
    // Otherwise Qt would guess the format and could render a caption that looks like markup as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    setStyleRole(label, "role", QStringLiteral("muted"));
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    into->addWidget(label);
    into->addWidget(field);
    return field;
}

// What the dialog holds while it is shown; the fields go away with the dialog.
struct RepoImportDialogState {
    QString projectId;
    bool busy = false;
    QString error;
    // Stays empty until an import succeeds, which tells a cancelled dialog from a reply without
    // content.
    std::optional<Json> result;
};

// Holds the form and runs the import. It connects to lambdas and an inherited slot and declares no
// signals of its own, so it does without Q_OBJECT.
class RepoImportDialog : public QDialog {
public:
    RepoImportDialog(QString projectId)
    {
        _state.projectId = std::move(projectId);
        setObjectName(QStringLiteral("repo-import"));
        setWindowTitle(QStringLiteral("Код из своего репозитория"));
        setFixedWidth(520);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 22, 24, 18);
        column->setSpacing(10);
        auto *title = new QLabel(windowTitle(), this);
        title->setTextFormat(Qt::PlainText);
        setStyleRole(title, "role", QStringLiteral("title"));
        column->addWidget(title);
        column->addWidget(paragraph(QStringLiteral("Код со всей историей ляжет в репозиторий проекта на площадке Trelk (") + platformGitHost
                                        + QStringLiteral(") — дальше работа идёт там. Ваш репозиторий не меняется, токен нигде не сохраняется. "
                                                         "Если в проекте уже есть код, ничего не перезапишем: ветки лягут рядом под import/…."),
                                    this, 13));
        auto *addressColumn = new QVBoxLayout;
        addressColumn->setSpacing(4);
        _address = labelledField(QStringLiteral("Адрес клонирования (https://…/repo.git)"), QStringLiteral("repo-import.url"), this, addressColumn);
        column->addLayout(addressColumn);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *loginColumn = new QVBoxLayout;
        loginColumn->setSpacing(4);
        _login = labelledField(QStringLiteral("Логин (для закрытого)"), QStringLiteral("repo-import.login"), this, loginColumn);
        auto *tokenColumn = new QVBoxLayout;
        tokenColumn->setSpacing(4);
        _token = labelledField(QStringLiteral("Токен на чтение"), QStringLiteral("repo-import.token"), this, tokenColumn);
        // The echo mode masks the typed characters. The hints below ask on-screen keyboards not to
        // predict or capitalise, which could alter the value.
        _token->setEchoMode(QLineEdit::Password);
        _token->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        row->addLayout(loginColumn, 1);
        row->addLayout(tokenColumn, 1);
        column->addLayout(row);
        // Starts empty, and redraw() keeps it hidden until there is an error. Mouse selection lets
        // the user copy the message.
        _error = paragraph(QString(), this, 12);
        _error->setObjectName(QStringLiteral("repo-import.error"));
        setStyleRole(_error, "role", QStringLiteral("danger"));
        _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(_error);
        column->addStretch(1);

        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
        setStyleRole(cancel, "variant", QStringLiteral("text"));
        _run = new BusyButton(QStringLiteral("Забрать код"), this);
        _run->setObjectName(QStringLiteral("repo-import.run"));
        setStyleRole(_run, "variant", QStringLiteral("filled"));
        buttons->addWidget(cancel);
        buttons->addWidget(_run);
        column->addLayout(buttons);

        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        // Connected once _error and _run exist, because redraw() uses both.
        connect(_address, &QLineEdit::textChanged, this, [this] { redraw(); });
        connect(_run, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("repo-import.run"), [this] {
                    runDetached(runImport(), "repo import");
                }));
        // The first pass hides the empty error line and leaves the button disabled, as no address
        // has been typed yet.
        redraw();
        _address->setFocus();
    }

    std::optional<Json> result() const { return _state.result; }

private:
    void redraw()
    {
        _error->setText(_state.error);
        _error->setVisible(!_state.error.isEmpty());
        _run->setBusy(_state.busy);
        _run->setIcon(_state.busy ? QIcon() : trelkIcon(TrelkIcon::Download, palette().color(QPalette::Window), 18));
        // Typing comes back here through textChanged: an address that ends in ".gi" keeps the
        // button off, and the final "t" turns it on, provided no import is running.
        _run->setEnabled(!_state.busy && isImportableCloneUrl(_address->text()));
    }

    QCoro::Task<void> runImport()
    {
        // Checked here as well, so the rule does not depend on the button's state. Since busy is
        // set before the first wait, a second start during an import returns at once.
        if (_state.busy || !isImportableCloneUrl(_address->text()))
            co_return;
        const QPointer<RepoImportDialog> self(this);
        _state.busy = true;
        _state.error.clear();
        redraw();
        try {
            auto importing = TrelkApi::importRepo(_state.projectId, _address->text().trimmed(), _login->text().trimmed(), _token->text().trimmed());
            Json result = co_await std::move(importing);
            // The dialog may be destroyed during the wait, and _state goes with it, so this test
            // must come before any member is used.
            if (!self)
                co_return;
            _state.busy = false;
            // Cancelling hides the dialog but does not stop the request. A reply that arrives
            // afterwards is dropped instead of being accepted.
            if (isVisible()) {
                // Stored before accept(), because the waiting caller reads it once the dialog is
                // accepted. A reply that is not an object becomes an empty one, so a finished
                // import still yields a value.
                _state.result = result.is_object() ? std::move(result) : Json::object();
                accept();
                co_return;
            }
        } catch (const ApiError &failure) {
            if (!self)
                co_return;
            // An ApiError brings its own text, while other standard exceptions get the general one
            // below. In both cases the code after the handlers ends the busy state and shows the
            // message, with the typed fields kept for another try.
            _state.error = failure.toString();
        } catch (const std::exception &) {
            if (!self)
                co_return;
            _state.error = failureText();
        }
        _state.busy = false;
        if (isVisible())
            redraw();
    }

    RepoImportDialogState _state;
    QLineEdit *_address;
    QLineEdit *_login;
    QLineEdit *_token;
    QLabel *_error;
    BusyButton *_run;
};

} // namespace

// Spaces around the address are ignored, and runImport() trims it the same way before sending.
// Both ends are compared with case: an https address ending in "repo.git" passes, but "repo.git/",
// "repo.GIT" or an ssh address does not.
bool isImportableCloneUrl(const QString &address)
{
    const QString trimmed = address.trimmed();
    return trimmed.startsWith(QStringLiteral("https://")) && trimmed.endsWith(QStringLiteral(".git"));
}

QString repoImportResult(const Json &result)
{
    const QString mode = json::string(result, "mode");
    const QStringList branches = textItems(result, "branches");
    const QStringList skipped = textItems(result, "skipped");
    QString sentence;
    // "side" names the branches, "replace" and "new" share a sentence, and any other mode falls
    // back to the count, so three branches end in "веток 3". The shared sentence mentions other
    // branches only when there are at least two, since one of them is the work branch.
    if (mode == QStringLiteral("side"))
        sentence = QStringLiteral("В проекте уже был код — ничего не перезаписали: ветки легли рядом (") + branches.join(QStringLiteral(", "))
                   + QStringLiteral("). Сведите нужное в local слиянием.");
    else if (mode == QStringLiteral("replace") || mode == QStringLiteral("new"))
        sentence = QStringLiteral("Код со всей историей — в репозитории проекта: рабочая ветка стала local")
                   + (branches.size() > 1 ? QStringLiteral(", остальные ветки — рядом") : QString()) + QStringLiteral(".");
    else
        sentence = QStringLiteral("Код импортирован: веток ") + QString::number(branches.size()) + QStringLiteral(".");
    // Appended to whichever sentence was chosen; with nothing skipped the text ends as it is.
    if (!skipped.isEmpty())
        sentence += QStringLiteral(" Уже были и не тронуты: ") + skipped.join(QStringLiteral(", ")) + QStringLiteral(".");
    return sentence;
}

// Gives the import's reply, or nullopt when there is no navigator, the dialog was not accepted, or
// it no longer exists after the wait.
QCoro::Task<std::optional<Json>> showRepoImportDialog(Navigator *navigator, QString projectId)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new RepoImportDialog(std::move(projectId));
    // This function does not delete the dialog and cannot assume it outlives the wait, so the
    // result is read through a guarded pointer.
    const QPointer<RepoImportDialog> guard(dialog);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("repo-import")));
    const int answer = co_await std::move(showing);
    if (answer != QDialog::Accepted || !guard)
        co_return std::nullopt;
    co_return guard->result();
}
