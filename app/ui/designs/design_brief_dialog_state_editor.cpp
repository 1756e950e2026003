/*
 * Applies the user's edits and the AI's proposal to the brief's words, tokens and palettes, and
 * repaints through the owning state. Two kinds of memory decide whether new values may replace a
 * text: _written, which _fill compares against on a read, and the snapshots that _propose takes
 * before it waits. The editor is a member of the state, so a QPointer to the state also tells
 * whether the editor still exists after an await.
 */
#include "ui/designs/design_brief_dialog_state_editor.h"

#include "core/app_error.h"
#include "ui/designs/design_brief_dialog_state.h"

#include <QPointer>

namespace {

QString editorField(const Json &brief, const char *key) { return json::asText(json::field(brief, key)); }

} // namespace

QString BriefDialogEditor::summaryLine() const
{
    return QStringLiteral("Примеров: ") + QString::number(_state.references()._refs().size()) + QStringLiteral(". Тема: ")
        + (_tokens.theme == QLatin1String("dark") ? QStringLiteral("тёмная") : QStringLiteral("светлая")) + QStringLiteral(". ")
        + (_clientReview ? QStringLiteral("Бриф утверждает заказчик — после сохранения отправьте ему ссылку.") : QString());
}

void BriefDialogEditor::setColor(const QString &key, const QString &text)
{
    // The tokens hold what colourInput makes of the text, not the text as typed.
    _tokens.colors[key] = colourInput(text);
    _state.notify();
}

void BriefDialogEditor::setHeadingFont(const QString &stack)
{
    _tokens.headingFont = stack;
    _state.notify();
}

void BriefDialogEditor::setBodyFont(const QString &stack)
{
    _tokens.bodyFont = stack;
    _state.notify();
}

void BriefDialogEditor::setRadius(double radius)
{
    _tokens.radius = radius;
    _state.notify();
}

void BriefDialogEditor::setTheme(const QString &theme)
{
    _tokens.theme = theme;
    _state.notify();
}

void BriefDialogEditor::setSameAs(const QString &componentId)
{
    _sameAs = componentId;
    _state.notify();
}

void BriefDialogEditor::setClientReview(bool on)
{
    _clientReview = on;
    _state.notify();
}

void BriefDialogEditor::applyPalette(int index)
{
    if (index < 0 || index >= _palettes.size())
        return;
    // _written.tokens is left alone, so a palette that differs from it counts as the user's own
    // edit and a later read keeps it.
    _tokens._applyTokens(paletteChipOf(_palettes[index]).tokens);
    ++_textsVersion;
    _state.notify();
}

void BriefDialogEditor::_fill(QString &field, QString &written, const QString &value)
{
    // With both empty and value "A", both become "A". If the user then types "AB" and a read
    // brings "C", the field stays "AB" while written moves on to "C".
    if (field == written)
        field = value;
    written = value;
}

QCoro::Task<void> BriefDialogEditor::_propose()
{
    const QPointer<BriefDialogState> self(&_state);
    const QString words = _description.trimmed();
    // One source is enough: words, a reference or the project's material. Without any of them the
    // request is not sent.
    if (words.isEmpty() && _state.references()._refs().isEmpty() && editorField(_state._brief, "material").trimmed().isEmpty()) {
        _state._error = QStringLiteral("В проекте пока нет материалов, а описания и примеров нет — ИИ не из чего составить бриф");
        _state.notify();
        co_return;
    }
    // Snapshots to compare with after the wait: a shared brief or tokens set before the request
    // give way to the proposal, those changed during it are kept.
    const QString briefMdAsked = _briefMd;
    const Json tokensAsked = _tokens._tokens();
    _proposing = true;
    _state._error.clear();
    _proposeNote.clear();
    _state.notify();
    try {
        auto proposing = _state._services.propose(_state._project, _state._componentId, _state._brief, words);
        const Json answer = co_await std::move(proposing);
        if (!self)
            co_return;
        bool filled = false;
        const QString proposed = editorField(answer, "description").trimmed();
        // Looks at the description as it is now, not at the words sent, so text typed during the
        // wait wins over the proposed one.
        if (_description.trimmed().isEmpty() && !proposed.isEmpty()) {
            _description = proposed;
            _written.description = proposed;
            filled = true;
        }
        // What was typed while the proposal was being made stays.
        if (const QString text = editorField(answer, "brief_md"); !text.trimmed().isEmpty() && _briefMd == briefMdAsked) {
            _briefMd = text;
            _written.briefMd = text;
        }
        // Replaced even by an empty list, so the indexes given to applyPalette refer to the latest
        // answer.
        _palettes = json::objectList(answer, "palettes");
        if (!_palettes.isEmpty() && _tokens._tokens() == tokensAsked) {
            _tokens._applyTokens(json::object(_palettes.first(), "tokens"));
            _written.tokens = _tokens._tokens();
        }
        _proposeNote = (filled ? QStringLiteral("Описание составлено по материалам проекта — поправьте его. ") : QString())
            + QStringLiteral("Бриф и палитры (") + QString::number(_palettes.size()) + QStringLiteral(") — на шаге «Палитра и шрифты».");
        ++_textsVersion;
    } catch (...) {
        if (!self)
            co_return;
        _state._error = QStringLiteral("ИИ не предложил: ") + failureText();
    }
    // Reached after success and failure alike, so the flag does not stay raised while the state
    // lives.
    _proposing = false;
    _state.notify();
}
