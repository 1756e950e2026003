/*
 * Builds a card with a text field, a dictation button and a save button, and sends the trimmed
 * text to the platform as the project's zero document. What the card shows follows from three
 * things: the text, the saving flag and the last error. Code that changes one of them calls
 * _refresh(), which sets every visible part anew. Saving runs as a detached coroutine that holds
 * the card by a guarded pointer, since the card may be destroyed before the reply.
 */
#include "ui/wizard/zero_idea_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/common/snack_bar.h"
#include "ui/meetings/dictation_button.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor missingStep(0xD7, 0x96, 0x28);

} // namespace

ZeroIdeaCard::ZeroIdeaCard(QString projectId, QString initialIdea, std::function<void()> onSaved, QWidget *parent)
    : QWidget(parent), _projectId(std::move(projectId)), _onSaved(std::move(onSaved))
{
    // The style sheet in _refresh() selects the card by this name, so the two must stay equal or
    // the border disappears.
    setObjectName(QStringLiteral("zeroIdeaCard"));
    // Without this attribute a QWidget subclass does not paint the border given by a style sheet.
    setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    _bulb = new QLabel(this);
    _bulb->setTextFormat(Qt::PlainText);
    _bulb->setFixedSize(20, 20);
    title->addWidget(_bulb);
    QLabel *heading = plainLabel(QStringLiteral("Опишите идею проекта"), 15, this);
    heading->setFont(sizedFont(heading->font(), 15, QFont::DemiBold));
    title->addWidget(heading, 1);
    column->addLayout(title);
    QLabel *explanation = plainLabel(
        initialIdea.isEmpty()
            ? QStringLiteral("Проект создан без идеи — интервью не с чего начать. Расскажите своими словами, что делаем, для кого и "
                             "зачем, — текстом или голосом. С этого агент начнёт задавать вопросы.")
            : QStringLiteral("Идеи проекта ещё нет. Ниже — набросок по перенесённым документам: он не записан. Поправьте его — текстом "
                             "или голосом — и запишите: с идеи агент начнёт интервью."),
        13, this);
    setStyleRole(explanation, "role", QStringLiteral("muted"));
    column->addWidget(explanation);

    _text = new QPlainTextEdit(initialIdea, this);
    _text->setObjectName(QStringLiteral("zeroIdea.text"));
    _text->setPlaceholderText(QStringLiteral("Например: сервис для кофеен — гость заказывает напиток в телефоне и забирает без очереди; "
                                             "сейчас заказы принимают голосом на кассе…"));
    _text->setTabChangesFocus(true);
    const int line = _text->fontMetrics().lineSpacing();
    // Room for four to twelve lines plus 16 pixels: a line spacing of 18 gives heights from 88 to
    // 232.
    _text->setMinimumHeight(line * 4 + 16);
    _text->setMaximumHeight(line * 12 + 16);
    column->addWidget(_text);

    // Created without a parent because addLayout() below gives it to the column.
    auto *row = new FlowLayout(nullptr, 10);
    const QPointer<ZeroIdeaCard> self(this);
    auto *dictation = new DictationButton(
        [self](QString text) {
            if (self)
                self->addDictated(text);
        },
        QStringLiteral("Надиктовать"), {}, {}, this);
    dictation->setObjectName(QStringLiteral("zeroIdea.dictate"));
    row->addWidget(dictation);
    _saveButton = new QPushButton(QStringLiteral("Записать идею и начать интервью"), this);
    _saveButton->setObjectName(QStringLiteral("zeroIdea.save"));
    setStyleRole(_saveButton, "variant", QStringLiteral("filled"));
    connect(_saveButton, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("zero-idea.save"), [this] { _save(); }));
    row->addWidget(_saveButton);
    _spinner = new SmallSpinner(this, 18);
    row->addWidget(_spinner);
    _hint = plainLabel(QStringLiteral("Ещё пару слов — хотя бы 20 знаков"), 12, this, false);
    _hint->setObjectName(QStringLiteral("zeroIdea.hint"));
    setStyleRole(_hint, "role", QStringLiteral("muted"));
    row->addWidget(_hint);
    column->addLayout(row);

    _errorNotice = new ErrorNotice(this);
    _errorNotice->setObjectName(QStringLiteral("zeroIdea.error"));
    column->addWidget(_errorNotice);

    // Connected after the field got its initial text, so the sketch itself does not emit edited().
    // Dictated text does, as it also changes the field.
    connect(_text, &QPlainTextEdit::textChanged, this, [this] {
        _refresh();
        Q_EMIT edited(_text->toPlainText());
    });
    // Runs last because it touches all the child widgets created above.
    _refresh();
}

void ZeroIdeaCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons are pixmaps drawn in the theme's colours, so a new palette needs them drawn again.
    if (event->type() == QEvent::PaletteChange)
        _refresh();
}

void ZeroIdeaCard::addDictated(const QString &text)
{
    const QString typed = _text->toPlainText().trimmed();
    // A field holding " Coffee app " and the speech "with pickup" give two lines, "Coffee app" and
    // "with pickup". Replacing the whole text also clears the undo history and fires textChanged,
    // which refreshes the button and the hint.
    _text->setPlainText(typed.isEmpty() ? text : typed + QLatin1Char('\n') + text);
}

void ZeroIdeaCard::_refresh()
{
    const QString sheet = QStringLiteral("QWidget#zeroIdeaCard { border: 1px solid %1; border-radius: 12px; }").arg(missingStep.name());
    // Setting a style sheet restyles the card and its children and can bring another palette event
    // back here, so an equal sheet is not set again.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    _bulb->setPixmap(trelkPixmap(TrelkIcon::Psychology, 20, TrelkTokens::current().legible(missingStep), devicePixelRatioF()));
    // Surrounding blanks do not count. At 19 characters the hint shows and the button is disabled,
    // at 20 the reverse; an empty field shows no hint.
    const qsizetype length = _text->toPlainText().trimmed().size();
    _saveButton->setVisible(!_saving);
    _saveButton->setEnabled(!_saving && length >= leastLength);
    // The icon's colour depends on isEnabled(), so this must come after setEnabled().
    _saveButton->setIcon(trelkIcon(TrelkIcon::PlayCircle, _saveButton->isEnabled() ? TrelkTokens::current().surface()
                                                                                    : palette().color(QPalette::Disabled, QPalette::ButtonText),
                                   18));
    _spinner->setVisible(_saving);
    _hint->setVisible(length > 0 && length < leastLength);
    if (!_error.isEmpty())
        _errorNotice->setError(_error);
    _errorNotice->setVisible(!_error.isEmpty());
}

void ZeroIdeaCard::_save()
{
    const QString text = _text->toPlainText().trimmed();
    // Repeats the button's own condition, so a second call during a save, or one with too short a
    // text, sends nothing.
    if (_saving || text.size() < leastLength)
        return;
    // Set before the refresh, which then hides the button and shows the spinner; the old error
    // goes at the same time.
    _saving = true;
    _error = {};
    _refresh();
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine frame. Captures would be lost with the temporary lambda at the first suspension.
    runDetached(
        [](QPointer<ZeroIdeaCard> card, QString projectId, QString idea) -> QCoro::Task<void> {
            ErrorSubject failure;
            try {
                auto saving = TrelkApi::saveZeroDocument(projectId, idea);
                co_await std::move(saving);
            } catch (...) {
                failure = ErrorSubject::fromException(std::current_exception());
            }
            // The card may have been destroyed during the wait; from here on it is used directly.
            if (!card)
                co_return;
            card->_saving = false;
            card->_error = failure;
            card->_refresh();
            // After a failure the text stays in the field and the button is back, so the user can
            // try again.
            if (!failure.isEmpty())
                co_return;
            showSnackBar(card, QStringLiteral("Идея записана — агент разбирает её и готовит первые вопросы"));
            if (card->_onSaved)
                card->_onSaved();
        }(QPointer<ZeroIdeaCard>(this), _projectId, text),
        "zero idea save");
}
