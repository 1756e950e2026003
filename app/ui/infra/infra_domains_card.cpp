// The domains card, platform and own, and the dialog that adds an own domain.
#include "ui/infra/infra_domains_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/infra/infra_form_fields.h"
#include "ui/infra/infra_glyphs.h"
#include "ui/common/navigator.h"
#include "ui/infra/infra_screen.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace runparts;
using DomainDraft = InfraDomains::DomainDraft;

} // namespace

// Lists the platform's domains and then the project's own, and holds the dialog that asks for a
// new own domain. The constructor reads both lists from the screen state once and makes the rows
// through _domainRow. Adding, checking and removing are started on the state's domains part
// through runDetached, and are offered to admins alone. InfraScreen::addDomain only collects
// input: it is a coroutine that shows the dialog, waits for it and returns the filled draft, or
// nullopt; storing the domain is left to its caller.
InfraDomainsCard::InfraDomainsCard(InfraScreenState *state, QWidget *parent)
    : InfraCardFrame(parent), _state(state)
{
    QPushButton *add = nullptr;
    if (_state->isAdmin()) {
        add = button(QStringLiteral("Свой домен"), QStringLiteral("infra.domain.add"), [this] { runDetached(_state->domains().addDomain(), "domain add"); },
                     this, "text");
        add->setObjectName(QStringLiteral("infraDomainAdd"));
        add->setIcon(infraGlyph(InfraGlyph::plus, TrelkTokens::of(palette()).legible(blue)));
    }
    setHead(QStringLiteral("Домены"),
            QStringLiteral("Платформенные назначаются автоматически. Свой домен получает ingress и сертификат: от владельца нужна только "
                           "запись DNS на ")
                + _state->domains().dnsTarget() + QStringLiteral("."),
            add);
    const QList<Json> platform = _state->domains().platformDomains();
    const QList<Json> own = _state->domains().customDomains();
    for (const Json &domain : platform)
        body()->addWidget(_domainRow(domain, false, this));
    // Own domains get a heading to set them apart from the platform's; without any, the heading is
    // left out too.
    if (!own.isEmpty()) {
        body()->addWidget(note(QStringLiteral("Свои домены"), this));
        for (const Json &domain : own)
            body()->addWidget(_domainRow(domain, true, this));
    }
    // Needs both lists empty: a project with just platform domains shows no such line.
    if (platform.isEmpty() && own.isEmpty())
        body()->addWidget(label(QStringLiteral("Доменов пока нет — они появятся вместе с инфраструктурой"), this));
}

// The own flag picks the icon and, together with admin rights, decides whether the row gets its
// check and remove buttons. Platform rows never have them.
QWidget *InfraDomainsCard::_domainRow(const Json &domain, bool own, QWidget *parent)
{
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    const QString host = json::scalarText(domain, "host");
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("infraDomain"));
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    layout->addWidget(own ? infraGlyphLabel(InfraGlyph::globe, tokens.muted(), line, 16) : iconLabel(TrelkIcon::Dns, tokens.muted(), line, 16));
    QLabel *link = label(host, line, 14, &blue);
    link->setObjectName(QStringLiteral("infraDomainHost"));
    // A host is one word: wrapped at its hyphens it reads as two names.
    link->setWordWrap(false);
    // The host becomes a link only if a valid URL can be made from it; otherwise it stays plain
    // text.
    const QUrl url = InfraDomains::hostUrl(host);
    if (url.isValid()) {
        // The label is rich text here, so the host is escaped: "a<b" goes in as "a&lt;b". Both
        // values are passed in one arg call, which keeps a "%1" inside the host from being taken
        // for a placeholder. The href is a mere "#", there to make the label emit linkActivated.
        link->setText(QStringLiteral("<a href=\"#\" style=\"color:%1; text-decoration:none\">%2</a>")
                          .arg(tokens.legible(blue).name(), host.toHtmlEscaped()));
        link->setTextFormat(Qt::RichText);
        link->setCursor(Qt::PointingHandCursor);
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        // Opens the URL captured above, not the "#" of the anchor. The label is the receiver as
        // well as the sender, so the connection ends with the row.
        connect(link, &QLabel::linkActivated, link, Telemetry::on(QStringLiteral("infra.domain.open"), [url] { QDesktopServices::openUrl(url); }));
    } else {
        // With the plain format set, QLabel does not try to detect markup in the host.
        link->setTextFormat(Qt::PlainText);
    }
    layout->addWidget(link);
    layout->addWidget(note(json::scalarText(domain, "env") + QStringLiteral(" · ") + json::scalarText(domain, "component"), line), 1);
    if (own && _state->isAdmin()) {
        // These handlers keep a copy of the host rather than a position, so they still name the
        // same domain if the list's order changes.
        layout->addWidget(iconButton(TrelkIcon::NetworkCheck, QStringLiteral("Проверить DNS и сертификат"), QStringLiteral("infra.domain.check"),
                                     [this, host] { runDetached(_state->domains().checkDomain(host), "domain check"); }, line));
        layout->addWidget(iconButton(TrelkIcon::Delete, QStringLiteral("Убрать домен"), QStringLiteral("infra.domain.remove"),
                                     [this, host] { runDetached(_state->domains().removeDomain(host), "domain removal"); }, line));
    }
    return line;
}

// Both parameters are taken by value because the coroutine is suspended while the dialog is open,
// and references to the caller's objects could dangle by then. The draft supplies the initial
// field values and comes back with the user's choices.
QCoro::Task<std::optional<DomainDraft>> InfraScreen::addDomain(QPointer<Navigator> navigator, DomainDraft draft)
{
    // Tested before the dialog is created, so this exit leaves nothing to free.
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("domain-add"));
    dialog->setWindowTitle(QStringLiteral("Свой домен проекта"));
    dialog->setFixedWidth(480);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(10);
    QLabel *heading = label(QStringLiteral("Свой домен проекта"), dialog, 16);
    setStyleRole(heading, "role", QStringLiteral("title"));
    layout->addWidget(heading);
    layout->addWidget(label(QStringLiteral("Домен"), dialog, 13));
    auto *host = new QLineEdit(dialog);
    host->setObjectName(QStringLiteral("domainHost"));
    host->setPlaceholderText(QStringLiteral("app.example.com"));
    host->setText(draft.host);
    layout->addWidget(host);
    layout->addWidget(label(QStringLiteral("Окружение"), dialog, 13));
    auto *env = new QComboBox(dialog);
    env->setObjectName(QStringLiteral("domainEnv"));
    env->addItems({QStringLiteral("prod"), QStringLiteral("dev")});
    // The box is not editable, so a text that matches no item changes nothing and the first item,
    // "prod", stays selected.
    env->setCurrentText(draft.env);
    layout->addWidget(env);
    layout->addWidget(label(QStringLiteral("Компонент"), dialog, 13));
    auto *component = new QComboBox(dialog);
    component->setObjectName(QStringLiteral("domainComponent"));
    component->addItems(draft.components);
    // With components "web" and "api" and a draft for "api" the index is 1. A component missing
    // from the list gives -1, which leaves the box with nothing selected.
    component->setCurrentIndex(int(draft.components.indexOf(draft.component)));
    layout->addWidget(component);
    // The activated signal comes from the user's choice, not from setting the index in code, so
    // presets are not counted as taps. The environment's name goes into the event; the component's
    // does not.
    QObject::connect(env, &QComboBox::activated, env, [env](int) { Telemetry::tap(QStringLiteral("domain-add.env.") + env->currentText()); });
    QObject::connect(component, &QComboBox::activated, component, [](int) { Telemetry::tap(QStringLiteral("domain-add.component")); });
    layout->addLayout(infraform::dialogButtons(dialog, QStringLiteral("Добавить"), QStringLiteral("domain-add.confirm")));
    host->setFocus();
    // The dialog may be destroyed while the coroutine is suspended; this pointer then turns null,
    // where the raw one would dangle.
    const QPointer<QDialog> kept = dialog;
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("domain-add")));
    const int result = co_await std::move(showing);
    // This test has to come before the fields are read: host, env and component are children of
    // the dialog and die with it.
    if (result != QDialog::Accepted || !kept)
        co_return std::nullopt;
    draft.host = host->text();
    draft.env = env->currentText();
    draft.component = component->currentText();
    co_return draft;
}
