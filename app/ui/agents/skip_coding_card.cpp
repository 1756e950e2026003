/*
 * Offers to skip the coding stage of a project whose server check allows it. The card starts
 * hidden, _load fetches the check, and _rebuild derives all that is shown from _check, _busy and
 * _error. The button runs _skip, which asks for confirmation, sends the request and reports the
 * outcome. Both coroutines hold a QPointer to the card and test it after each wait, because the
 * card may be destroyed meanwhile.
 */
#include "ui/agents/skip_coding_card.h"

#include "core/detached.h"
#include "core/json.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/error_info.h"
#include "ui/agents/agent_card_parts.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/navigator.h"
#include "ui/common/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

SkipCodingCard::SkipCodingCard(QString project, std::function<void()> done, QWidget *parent)
    : QWidget(parent)
    , _project(std::move(project))
    , _done(std::move(done))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new AgentCardFrame(AgentCardFrame::Tone::accent, this);
    outer->addWidget(card);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(new CardIcon(TrelkIcon::Rocket, CardIcon::Colour::accent, 22, card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    _text = new QLabel(card);
    _text->setObjectName(QStringLiteral("skipCodingText"));
    _text->setWordWrap(true);
    _text->setTextFormat(Qt::PlainText);
    _errorLabel = new QLabel(card);
    _errorLabel->setObjectName(QStringLiteral("skipCodingError"));
    _errorLabel->setWordWrap(true);
    _errorLabel->setTextFormat(Qt::PlainText);
    setStyleRole(_errorLabel, "role", QStringLiteral("danger"));
    texts->addWidget(_text);
    texts->addWidget(_errorLabel);
    row->addLayout(texts, 1);
    _open = new BusyButton(QStringLiteral("К выкладке"), card);
    _open->setObjectName(QStringLiteral("skip-coding.open"));
    setStyleRole(_open, "variant", QStringLiteral("filled"));
    connect(_open, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("skip-coding.open"), [this] { runDetached(_skip(), "skip coding"); }));
    row->addWidget(_open, 0, Qt::AlignVCenter);
    // No check result exists yet, so this call hides the card; it stays hidden until _load brings
    // a result that makes it available.
    _rebuild();
    runDetached(_load(), "skip-coding check");
}

QCoro::Task<void> SkipCodingCard::_load()
{
    QPointer<SkipCodingCard> self(this);
    auto checking = bestEffort(TrelkApi::skipCodingCheck(_project), "skip-coding check");
    std::optional<Json> reply = co_await std::move(checking);
    // Without a reply _check stays empty and the card remains hidden, with no error shown.
    if (!self || !reply)
        co_return;
    // A reply of another JSON type becomes an empty object, so later lookups by key always have an
    // object to work on.
    _check = reply->is_object() ? *reply : Json::object();
    _rebuild();
}

QString SkipCodingCard::confirmText() const
{
    // The stage name comes from the check's "target"; the fixed name below steps in when there is
    // no check or the name is empty.
    QString target = _check ? json::text(json::object(*_check, "target"), "name") : QString();
    if (target.isEmpty())
        target = QStringLiteral("Проверка");
    return QStringLiteral("Код уже в репозитории проекта, документы собраны. Проект перейдёт на этап «") + target
        + QStringLiteral("» — подготовка, смета и «Кодинг» пропускаются; заведутся команда и окружения dev и prod, дальше — "
                         "сборка и выкладка на «Инфраструктуре». Первая версия выпускается из принесённого кода как есть. "
                         "Решение запишется в журнал проекта.");
}

QCoro::Task<void> SkipCodingCard::_skip()
{
    QPointer<SkipCodingCard> self(this);
    auto asking = showConfirmDialog(appNavigator(), QStringLiteral("skip-coding"), QStringLiteral("Пропустить «Кодинг»?"),
                                    confirmText(), QStringLiteral("К выкладке"));
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    // The busy state is shown before the request is sent, and the error of an earlier attempt
    // disappears at the same time.
    _busy = true;
    _error.clear();
    _rebuild();
    try {
        auto skipping = TrelkApi::skipCoding(_project);
        const Json reply = co_await std::move(skipping);
        if (!self)
            co_return;
        showSnackBar(this, QStringLiteral("Проект на этапе «") + json::text(reply, "name") + QStringLiteral("»")
                               + (json::boolean(reply, "infra") ? QStringLiteral(" — окружения заводятся") : QString()));
        // Marking the stored check as unavailable makes the final _rebuild hide the card without
        // asking the server again.
        if (_check)
            (*_check)["available"] = false;
        // The callback runs code from outside that may destroy the card, which is why the pointer
        // is tested once more after the try block.
        if (_done)
            _done();
    } catch (...) {
        if (!self)
            co_return;
        // The text is only stored here; the shared ending below clears the busy state and displays
        // it, leaving the button ready for another attempt.
        _error = ErrorSubject::fromException(std::current_exception()).text;
    }
    if (!self)
        co_return;
    _busy = false;
    _rebuild();
}

void SkipCodingCard::_rebuild()
{
    // Testing _check first guards the dereference, and the early return below protects the later
    // one in the same way.
    const bool available = _check && json::boolean(*_check, "available");
    setVisible(available);
    if (!available)
        return;
    // "available" decides whether the card appears, "can" whether this user may act. With the
    // first true and the second false, the card explains that an administrator decides and shows
    // no button.
    const bool can = json::boolean(*_check, "can");
    _text->setText(can ? QStringLiteral("Код уже в проекте, документы собраны — «Кодинг» можно пропустить и сразу перейти к "
                                        "выкладке в инфраструктуре.")
                       : QStringLiteral("Код уже в проекте, документы собраны — «Кодинг» можно пропустить. Это решает "
                                        "администратор проекта."));
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    _open->setVisible(can);
    _open->setBusy(_busy);
}
