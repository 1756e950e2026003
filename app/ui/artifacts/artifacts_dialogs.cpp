/*
 * Connects the artifacts state to real dialogs by filling its table of callbacks. The state knows
 * only the callbacks, so it can ask its questions without knowing the navigator or a widget. The
 * callbacks are kept and called much later than this function runs, so they hold the navigator and
 * the state through QPointer and not as bare pointers.
 */
#include "ui/artifacts/artifacts_dialogs.h"

#include "ui/artifacts/artifact_kind_dialog.h"
#include "ui/artifacts/artifact_links_dialog.h"
#include "ui/artifacts/artifacts_confirm_dialog.h"
#include "ui/artifacts/date_pick_dialog.h"
#include "ui/artifacts/version_doc_reader.h"
#include "ui/artifacts/version_docs_dialog.h"
#include "ui/artifacts/version_path_dialog.h"
#include "core/detached.h"
#include "ui/common/navigator.h"
#include "ui/common/web_address.h"
#include "ui/repo_sync/repo_text_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

ArtifactsScreenState::Dialogs artifactsDialogs(ArtifactsScreenState *state, Navigator *navigator)
{
    const QPointer<Navigator> over = navigator;
    const QPointer<ArtifactsScreenState> guard = state;
    ArtifactsScreenState::Dialogs dialogs;
    dialogs.confirm = [over](QString title, QString text, QString yes) {
        // If the navigator is gone by now, `over` is null and askArtifactsQuestion() answers
        // false, so the action behind the question isn't carried out.
        return askArtifactsQuestion(over, {QStringLiteral("artifacts-confirm"), title, text, yes, QStringLiteral("artifacts-confirm.yes")});
    };
    dialogs.versionLabel = [over] {
        RepoTextQuestion question;
        question.name = QStringLiteral("version-new");
        question.title = QStringLiteral("Новая версия продукта");
        question.label = QStringLiteral("Метка версии");
        question.hint = QStringLiteral("v2 или 1.3.0");
        question.note = QStringLiteral("Латиница, цифры, точка и дефис: метка станет тегом в git. Версии экспресса и выпуски заводятся сами.");
        question.yes = QStringLiteral("Завести");
        question.action = QStringLiteral("version-new.create");
        question.width = 372;
        return askRepoText(over, question);
    };
    dialogs.confirmDelete = [over](QString title) {
        // The last value sets `danger`, which paints the yes button in the error colour; the
        // general confirm above leaves it at false.
        return askArtifactsQuestion(over, {QStringLiteral("artifact-delete"), QStringLiteral("Удалить файл?"),
                                           QStringLiteral("«") + title + QStringLiteral("» удалится из хранилища, ссылки на него перестанут работать."),
                                           QStringLiteral("Удалить"), QStringLiteral("artifact-delete.confirm"), true});
    };
    dialogs.fileKind = [over] { return askArtifactKind(over); };
    dialogs.restoreChoice = [over](Json comparison, QString label) { return askVersionDocs(over, std::move(comparison), label); };
    dialogs.pathName = [over](QString label) { return askVersionPath(over, label); };
    dialogs.links = [over, guard](Json artifact) {
        // The id is read when the dialog opens; with the state gone it is an empty string instead
        // of a read through a dead pointer.
        const QString project = guard ? guard->project().id : QString();
        ArtifactLinksState::Platform platform;
        // The clipboard pointer is checked before use, so copying does nothing where the
        // application has no clipboard.
        platform.copy = [](QString text) {
            if (QClipboard *clipboard = QGuiApplication::clipboard())
                clipboard->setText(text);
        };
        platform.pickDay = [over](QDate first, QDate last, QDate initial) {
            return askDay(over, QStringLiteral("Ссылка действует до"), first, last, initial);
        };
        // The links dialog can call this after the screen has closed; it then gets a task that is
        // already finished, so awaiting it is still valid.
        const auto reload = [guard]() -> QCoro::Task<void> { return guard ? guard->load() : doneTask(); };
        return showArtifactLinksDialog(over, project, std::move(artifact), reload, platform);
    };
    // The task of the reading is moved on to the reader, which becomes its sole owner.
    dialogs.readDoc = [over](QString title, QCoro::Task<Json> reading) { showVersionDocReader(over, title, std::move(reading)); };
    dialogs.open = [](QString url) { openWebAddress(url); };
    return dialogs;
}
