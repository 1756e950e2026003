#include "ui/wizard/zero_idea_card.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/trelk_api.h"
#include "ui/common/app_style.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QCoro::Task<void> saveZeroIdea(QPointer<ZeroIdeaCard> card, QString projectId, QString text, std::function<void(std::optional<QString>)> done)
{
    std::optional<QString> failure;
    try {
        auto saving = TrelkApi::saveZeroDocument(projectId, text);
        co_await std::move(saving);
    } catch (...) {
        failure = failureText();
    }
    if (card)
        done(failure);
}

} // namespace

ZeroIdeaCard::Limits &ZeroIdeaCard::limits()
{
    static Limits all;
    return all;
}

ZeroIdeaCard::ZeroIdeaCard(QString projectId, QString initial, std::function<void()> onSaved, QWidget *parent)
    : QWidget(parent), _projectId(std::move(projectId)), _onSaved(std::move(onSaved))
{
    setObjectName(QStringLiteral("zeroIdeaCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _text = new QPlainTextEdit(initial, this);
    _text->setObjectName(QStringLiteral("zeroIdea.text"));
    _text->setPlaceholderText(QStringLiteral("Идея проекта"));
    _text->setTabChangesFocus(true);
    _text->setFixedHeight(_text->fontMetrics().lineSpacing() * 4 + 16);
    _save = new QPushButton(QStringLiteral("Сохранить"), this);
    _save->setObjectName(QStringLiteral("zeroIdea.save"));
    setStyleRole(_save, "variant", QStringLiteral("filled"));
    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("zeroIdea.status"));
    _status->setTextFormat(Qt::PlainText);
    _status->setWordWrap(true);
    _status->hide();
    column->addWidget(_text);
    column->addWidget(_save, 0, Qt::AlignLeft);
    column->addWidget(_status);
    const auto typed = [this] { _save->setEnabled(!_saving && !_text->toPlainText().trimmed().isEmpty()); };
    typed();
    connect(_text, &QPlainTextEdit::textChanged, this, typed);
    connect(_text, &QPlainTextEdit::textChanged, this, [this] { Q_EMIT edited(_text->toPlainText()); });
    connect(_save, &QPushButton::clicked, this, &ZeroIdeaCard::save);
}

void ZeroIdeaCard::save()
{
    const QString text = _text->toPlainText().trimmed();
    if (text.isEmpty() || _saving)
        return;
    _saving = true;
    _save->setEnabled(false);
    _status->hide();
    const QPointer<ZeroIdeaCard> self(this);
    runDetached(saveZeroIdea(self, _projectId, text,
                             [self](std::optional<QString> failure) {
                                 ZeroIdeaCard *card = self.data();
                                 card->_saving = false;
                                 const TrelkTokens tokens = TrelkTokens::of(card->palette());
                                 card->_status->setStyleSheet(QStringLiteral("color: %1;")
                                                                  .arg((failure ? tokens.dangerText() : tokens.legible(TrelkTokens::success())).name()));
                                 card->_status->setText(failure ? *failure
                                                                : QStringLiteral("Идея записана — агент разбирает её и готовит первые вопросы"));
                                 card->_status->show();
                                 if (failure) {
                                     card->_save->setEnabled(true);
                                     return;
                                 }
                                 QTimer::singleShot(limits().noticeTime, card, [self] {
                                     if (self && self->_onSaved)
                                         self->_onSaved();
                                 });
                             }),
                "zero idea save");
}
