// The services card: PostgreSQL and Redis of the chosen environment, their connection strings masked
// until asked, and the new-service form.
#include "ui/infra/infra_services_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/status_words.h"
#include "ui/infra/infra_glyphs.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace runparts;

// Builds the whole card in the constructor from what the state holds at that moment: a row for
// each service, then either the form or the buttons that open it. Nothing here updates the widgets
// later, so changed data needs a newly built card. Clicks and edits go to the services part of the
// state, and its coroutines are started detached because a click handler cannot wait for them. The
// form's values live in the draft there, not in the widgets, which is why a rebuilt form can show
// them again.
const QString postgres = QStringLiteral("postgres");

QFrame *box(const QString &name, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    // The selector names this one object, as in "QFrame#infraService". QLabel derives from QFrame,
    // so a bare "QFrame" rule would put a border round each label inside as well. Changing the
    // object name later would lose the border.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 8px; }")
                             .arg(name, TrelkTokens::of(parent->palette()).border().name()));
    return frame;
}

} // namespace

InfraServicesCard::InfraServicesCard(InfraScreenState *state, QWidget *parent)
    : InfraCardFrame(parent), _state(state)
{
    setHead(QStringLiteral("Базы и хранилища · ") + _state->env(),
            QStringLiteral("PostgreSQL и Redis поднимаются в окружении проекта: свои у dev и prod, соседние проекты до них не достучатся."));
    const QList<Json> list = _state->services().list();
    // An open form also counts as content, so the empty-list note appears only when there is
    // neither a service nor a draft.
    if (list.isEmpty() && !_state->services().newService())
        body()->addWidget(note(QStringLiteral("Баз пока нет"), this));
    for (const Json &service : list)
        body()->addWidget(_serviceRow(service, this));
    if (_state->services().newService())
        body()->addWidget(_newServiceForm(this));
    // The add buttons and the form exclude each other: askService replaces the draft, so a click
    // here during editing would discard what was typed.
    if (_state->canEdit() && !_state->services().newService()) {
        auto *adds = new QHBoxLayout;
        for (const auto &[kind, text] : {std::pair{QStringLiteral("postgres"), QStringLiteral("PostgreSQL")}, std::pair{QStringLiteral("redis"), QStringLiteral("Redis")}}) {
            // Each handler captures its own copy of the kind, since the loop variable is gone by
            // the time of the click.
            const QString chosen = kind;
            QPushButton *add = button(text, QStringLiteral("infra.service.") + kind, [this, chosen] { _state->services().askService(chosen); }, this);
            add->setIcon(infraGlyph(InfraGlyph::plus, TrelkTokens::of(palette()).legible(blue)));
            adds->addWidget(add);
        }
        adds->addStretch(1);
        body()->addLayout(adds);
    }
    body()->addWidget(note(QStringLiteral("Код проекта получает адрес и пароль сам: DATABASE_URL и REDIS_URL уже в окружении компонентов."), this));
}

// Builds one row from a service record. Any kind other than "postgres" is presented as Redis, with
// its size read from "memory_mb" and counted in megabytes.
QWidget *InfraServicesCard::_serviceRow(const Json &service, QWidget *parent)
{
    const QString name = json::scalarText(service, "name");
    const bool isPostgres = json::string(service, "kind") == postgres;
    QFrame *row = box(QStringLiteral("infraService"), parent);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    QLabel *title = label(name, row, 14, nullptr, true);
    title->setWordWrap(false);
    top->addWidget(title);
    QLabel *kind = note(isPostgres ? QStringLiteral("PostgreSQL") : QStringLiteral("Redis"), row);
    kind->setWordWrap(false);
    top->addWidget(kind);
    const bool ready = json::boolean(service, "ready");
    const QString phase = json::scalarText(service, "phase");
    // "ready" outranks the phase: a ready service is green whatever its phase says. Otherwise the
    // row is amber and shows the phase's status word, or "создаётся" while the phase is empty.
    QLabel *state = label(ready ? QStringLiteral("работает") : (phase.isEmpty() ? QStringLiteral("создаётся") : statusWord(phase)), row, 12, ready ? &green : &amber);
    state->setWordWrap(false);
    top->addWidget(state);
    top->addStretch(1);
    const QString size = json::scalarText(service, isPostgres ? "size_gb" : "memory_mb");
    // A record without a size still gets its unit, as in "? ГБ".
    QLabel *sized = note((size.isEmpty() ? QStringLiteral("?") : size) + (isPostgres ? QStringLiteral(" ГБ") : QStringLiteral(" МБ")), row);
    sized->setWordWrap(false);
    top->addWidget(sized);
    column->addLayout(top);
    // Tested on the raw value, and used for both the string and its two buttons, so a service
    // without an address yet offers nothing to show or copy.
    const bool hasUrl = !json::scalarText(service, "url").isEmpty();
    if (hasUrl) {
        QWidget *url = mono(_state->services().shownUrl(service), row, 12);
        url->setObjectName(QStringLiteral("infraServiceUrl"));
        column->addWidget(url);
    }
    auto *actions = new QWidget(row);
    auto *flow = new FlowLayout(actions, 4);
    if (hasUrl) {
        // This has to be the same condition as in shownUrl, including the empty name; otherwise
        // the button would offer to hide a string that is masked.
        const bool shown = _state->services().shownService() == name && !name.isEmpty();
        flow->addWidget(button(shown ? QStringLiteral("Скрыть") : QStringLiteral("Показать пароль"), QStringLiteral("infra.service.url.toggle"),
                               [this, name] { _state->services().toggleShownService(name); }, actions, "text"));
        // The handler holds a guarded pointer to the state instead of the card, and does nothing
        // once the state is gone.
        const QPointer<InfraScreenState> owner = _state;
        flow->addWidget(button(QStringLiteral("Скопировать"), QStringLiteral("infra.service.url.copy"), [owner, name] {
            if (!owner)
                return;
            // The string is looked up by name at the moment of the click, so after a rotation the
            // current password is copied rather than the one the row was built with. It is the
            // full string, even while the row shows it masked.
            for (const Json &current : owner->services().list())
                if (json::scalarText(current, "name") == name)
                    QGuiApplication::clipboard()->setText(json::scalarText(current, "url"));
            owner->services().noteCopied();
        }, actions, "text"));
    }
    // Showing and copying the string remain available to users who may not edit; the actions below
    // change the service or start work on the platform.
    if (_state->canEdit()) {
        // The record is captured by value because `service` is a reference that does not outlive
        // the building of the row.
        flow->addWidget(button(QStringLiteral("Сменить пароль"), QStringLiteral("infra.service.rotate"),
                               [this, service] { runDetached(_state->services().rotateService(service), "service password"); }, actions, "text"));
        if (isPostgres)
            flow->addWidget(button(QStringLiteral("Снять дамп"), QStringLiteral("infra.service.dump"),
                                   [this, service] { runDetached(_state->services().dumpService(service), "service dump"); }, actions, "text"));
        flow->addWidget(button(QStringLiteral("Убрать"), QStringLiteral("infra.service.remove"),
                               [this, service] { runDetached(_state->services().removeService(service), "service removal"); }, actions, "danger"));
    }
    column->addWidget(actions);
    return row;
}

QWidget *InfraServicesCard::_newServiceForm(QWidget *parent)
{
    // Dereferences the draft without a check, so call this only while newService() holds a value,
    // as the constructor does. The copy keeps the fields below consistent with each other.
    const Json record = *_state->services().newService();
    const bool isPostgres = json::string(record, "kind") == postgres;
    QFrame *form = box(QStringLiteral("infraServiceForm"), parent);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    column->addWidget(label(isPostgres ? QStringLiteral("Завести PostgreSQL для проекта") : QStringLiteral("Завести Redis для проекта"), form, 14, nullptr, true));
    column->addWidget(note(QStringLiteral("База поднимется в обоих окружениях проекта — своя в dev и своя в prod. Адрес и пароль код получит сам."), form));
    column->addWidget(label(QStringLiteral("Имя"), form, 13));
    auto *name = new QLineEdit(json::scalarText(record, "name"), form);
    name->setObjectName(QStringLiteral("serviceName"));
    // The initial text is set before this connection is made, so filling the field does not write
    // to the draft. The state is the context object, which ends the connection with it.
    connect(name, &QLineEdit::textChanged, _state, [this](const QString &text) { _state->services().setNewServiceName(text); });
    column->addWidget(name);
    column->addWidget(label(isPostgres ? QStringLiteral("Размер, ГБ") : QStringLiteral("Память, МБ"), form, 13));
    auto *size = new QLineEdit(json::scalarText(record, isPostgres ? "size_gb" : "memory_mb"), form);
    size->setObjectName(QStringLiteral("serviceSize"));
    // This is only a hint for on-screen keyboards and does not stop other characters;
    // setNewServiceSize ignores text that is not a number.
    size->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(size, &QLineEdit::textChanged, _state, [this](const QString &text) { _state->services().setNewServiceSize(text); });
    column->addWidget(size);
    auto *flag = new QCheckBox(isPostgres ? QStringLiteral("Ночные копии (на проде)") : QStringLiteral("Хранить на диске"), form);
    flag->setObjectName(QStringLiteral("serviceFlag"));
    // Set before the connection below, so restoring the box from the draft neither writes to it
    // nor reports a tap.
    flag->setChecked(json::boolean(record, isPostgres ? "backup" : "persist"));
    connect(flag, &QCheckBox::toggled, _state, [this, isPostgres](bool on) {
        // Only the Redis flag is reported from here; a change of the PostgreSQL backup flag goes
        // straight to the draft.
        if (!isPostgres)
            Telemetry::tap(QStringLiteral("infra.service.persist.") + (on ? QStringLiteral("on") : QStringLiteral("off")));
        _state->services().setNewServiceFlag(on);
    });
    column->addWidget(flag);
    column->addWidget(label(QStringLiteral("Это постоянный под и том в кластере: они занимают ресурсы проекта, пока база существует. Удаление уносит данные без копий."),
                            form, 12, &amber));
    // Filled by createService after a failed save. The draft survives that failure, so the message
    // stands beside the values that were sent.
    if (!_state->services().newServiceError().isEmpty()) {
        QLabel *failed = label(_state->services().newServiceError(), form, 13, &red);
        failed->setObjectName(QStringLiteral("serviceFormError"));
        column->addWidget(failed);
    }
    auto *buttons = new QHBoxLayout;
    // Enabled by the same "services" key that saveServices runs under and createService checks, so
    // a form built during a running action offers no second start. The value is read once, when
    // the form is built.
    buttons->addWidget(button(QStringLiteral("Создать"), QStringLiteral("infra.service.create"), [this] { runDetached(_state->services().createService(), "service create"); },
                              !_state->busy(QStringLiteral("services")), form, "filled"));
    buttons->addWidget(button(QStringLiteral("Отмена"), QStringLiteral("infra.service.cancel"), [this] { _state->services().cancelNewService(); }, form, "text"));
    buttons->addStretch(1);
    column->addLayout(buttons);
    return form;
}
