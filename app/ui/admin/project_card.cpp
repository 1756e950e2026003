/*
 * Builds the form for a project's name and description and ties it to the screen state. The fields
 * are filled from the state once; after that, typing writes back through setName() and
 * setDescription(), and the save button runs the state's _save() detached. refresh() takes back
 * just the saved mark and the busy flag, so calling it does not overwrite what is being typed. The
 * administrator check is read once, during construction, and decides whether the fields are
 * enabled and the button is visible.
 */
#include "ui/admin/project_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/admin/project_admin_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

ProjectCard::ProjectCard(ProjectAdminScreenState *state, QWidget *parent)
    : AdminCard(QStringLiteral("projectCard"), QStringLiteral("Проект"), parent), _state(state)
{
    const bool admin = state->_isAdmin();
    setSubtitle(admin ? QStringLiteral("Название и описание видны всем участникам и заказчику.")
                      : QStringLiteral("Название и описание правит администратор проекта."));
    QLabel *nameLabel = plainLabel(QStringLiteral("Название"), 12, this);
    setStyleRole(nameLabel, "role", QStringLiteral("muted"));
    content()->addWidget(nameLabel);
    _name = new QLineEdit(state->name(), this);
    _name->setObjectName(QStringLiteral("admin.name"));
    _name->setEnabled(admin);
    content()->addWidget(_name);
    QLabel *descriptionLabel = plainLabel(QStringLiteral("Описание"), 12, this);
    setStyleRole(descriptionLabel, "role", QStringLiteral("muted"));
    content()->addWidget(descriptionLabel);
    _description = new QPlainTextEdit(state->description(), this);
    _description->setObjectName(QStringLiteral("admin.description"));
    _description->setEnabled(admin);
    // Between two and four text lines high. With a line spacing of 16, a frame width of 1 and a
    // document margin of 4, `frame` is 2 * (1 + 4) + 4 = 14, so the height runs from 46 to 78
    // pixels.
    const int line = _description->fontMetrics().lineSpacing();
    const int frame = 2 * (_description->frameWidth() + int(_description->document()->documentMargin())) + 4;
    _description->setMinimumHeight(2 * line + frame);
    _description->setMaximumHeight(4 * line + frame);
    content()->addWidget(_description);
    connect(_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (_state)
            _state->setName(text);
    });
    // Unlike textEdited above, textChanged also fires when code sets the text. The description is
    // filled before this connection, so the first fill does not reach the state.
    connect(_description, &QPlainTextEdit::textChanged, this, [this] {
        if (_state)
            _state->setDescription(_description->toPlainText());
    });

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    QLabel *slug = plainLabel(QStringLiteral("Слаг: ") + state->project().slug + QStringLiteral(" · группа: ") + state->project().workgroup,
                              12, this);
    slug->setObjectName(QStringLiteral("admin.slug"));
    setStyleRole(slug, "role", QStringLiteral("muted"));
    footer->addWidget(slug, 1);
    _saved = plainLabel(QString(), 13, this, false);
    _saved->setObjectName(QStringLiteral("admin.saved"));
    footer->addWidget(_saved);
    _save = new QPushButton(QStringLiteral("Сохранить"), this);
    _save->setObjectName(QStringLiteral("admin.save"));
    setStyleRole(_save, "variant", QStringLiteral("filled"));
    _save->setAutoDefault(false);
    _save->setVisible(admin);
    connect(_save, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("admin.save"), [this] {
                if (_state)
                    runDetached(_state->_save(), "project save");
            }));
    footer->addWidget(_save);
    content()->addLayout(footer);
    // Must come last: it uses _saved and _save, which have no value before the lines above.
    refresh();
}

void ProjectCard::refresh()
{
    if (!_state)
        return;
    const QString saved = _state->saved();
    _saved->setVisible(!saved.isEmpty());
    _saved->setText(QStringLiteral("✓ ") + saved);
    // The colour is worked out again on each call from the card's present palette.
    QPalette colours = _saved->palette();
    colours.setColor(QPalette::WindowText, TrelkTokens::of(palette()).legible(TrelkTokens::success()));
    _saved->setPalette(colours);
    _save->setEnabled(!_state->busy());
}
