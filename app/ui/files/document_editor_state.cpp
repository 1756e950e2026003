/*
 * Keeps the markdown under edit and drives two coroutines that end in a signal: save() in saved,
 * close() in closeRequested. The setters change a field and notify, so a listener can redraw from
 * the getters. Both coroutines may wait on _ask or the platform, and the object can be destroyed
 * meanwhile, so each checks a QPointer to itself before touching a member again.
 */
#include "ui/files/document_editor_state.h"

#include "core/app_error.h"
#include "services/files/doc_rules.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

DocumentEditorState::DocumentEditorState(QString projectId, Json document, Ask ask, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _document(std::move(document)), _ask(std::move(ask))
{
    _text = json::string(_document, "content_md");
    _original = _text;
}

void DocumentEditorState::setText(const QString &text)
{
    if (text == _text)
        return;
    _text = text;
    // Compared with the opening text rather than set to true, so typing a letter and deleting it
    // again leaves nothing to confirm in close().
    _dirty = _text != _original;
    notifyChanged();
}

void DocumentEditorState::setPreview(bool on)
{
    if (_preview == on)
        return;
    _preview = on;
    notifyChanged();
}

QCoro::Task<void> DocumentEditorState::close()
{
    QPointer<DocumentEditorState> self = this;
    if (_dirty) {
        auto asking = _ask(QStringLiteral("Закрыть без сохранения?"), QStringLiteral("Правки в тексте пропадут."), QStringLiteral("Закрыть"));
        const bool confirmed = co_await std::move(asking);
        if (!self || !confirmed)
            co_return;
    }
    Q_EMIT closeRequested();
}

QCoro::Task<void> DocumentEditorState::save()
{
    // The flag is held from the fresh read through the question to the reply, so a second call
    // during any of them returns at once.
    if (_saving)
        co_return;
    QPointer<DocumentEditorState> self = this;
    _saving = true;
    _error.clear();
    notifyChanged();
    const QString id = json::string(_document, "id");
    try {
        auto reading = TrelkApi::document(_projectId, id);
        const Json current = co_await std::move(reading);
        if (!self)
            co_return;
        const QString status = json::string(current, "status");
        bool proceed = true;
        if (!isEditableStatus(status)) {
            _error = QStringLiteral("Документ уже ")
                     + (status == QLatin1String("signed") ? QStringLiteral("подписан") : QStringLiteral("утверждён"))
                     + QStringLiteral(" — править его здесь нельзя. Скопируйте правку и внесите запросом на изменение.");
            proceed = false;
        } else if (const QString now = docVersionText(current), edited = docVersionText(_document); now != edited) {
            // Opened at version 3 with the platform now at 4, this asks; a refusal skips the
            // sending and ends below with no error and the edited text kept.
            auto asking = _ask(QStringLiteral("Документ изменился, пока вы правили"),
                               QStringLiteral("Сейчас на платформе версия ") + now + QStringLiteral(", вы правили v") + edited
                                   + QStringLiteral(". Сохранить вашу правку поверх?"),
                               QStringLiteral("Сохранить поверх"));
            proceed = co_await std::move(asking);
            if (!self)
                co_return;
        }
        if (proceed) {
            auto sending = TrelkApi::updateDocumentText(_projectId, id, _text);
            const Json reply = co_await std::move(sending);
            if (!self)
                co_return;
            // Lowered before saved goes out, and no member is touched after the signal, since a
            // receiver may destroy this object.
            _saving = false;
            notifyChanged();
            Q_EMIT saved(reply);
            co_return;
        }
    } catch (...) {
        if (!self)
            co_return;
        _error = failureText();
    }
    _saving = false;
    notifyChanged();
}
