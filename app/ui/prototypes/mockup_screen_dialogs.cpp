// The prototypes tab's dialogs: a note on an element, the start of a hand-made prototype, a
// reference screenshot, the links of a version and its history.
#include "ui/prototypes/mockup_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/prototypes/mockup_links_state.h"
#include "ui_kit/catalog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace prototypes {

namespace {

// Makes the buttons of these dialogs look and behave alike. `variant` is the style role that the
// application's style picks the look by; the icon buttons pass an empty text and get their icon
// and name afterwards.
QPushButton *dialogButton(const QString &text, const QString &name, const QString &variant, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // A QPushButton inside a QDialog is autoDefault unless told otherwise, and Enter in a line
    // edit would then press one. Here Enter in a field neither saves nor closes.
    button->setAutoDefault(false);
    button->setFont(sizedFont(button->font(), 13));
    setStyleRole(button, "variant", variant);
    return button;
}

// Colours a label or a button as an error. Labels draw with WindowText and buttons with
// ButtonText, so both roles are set. The colour is taken from the palette at the time of the call
// and does not follow a later theme change by itself.
void paintError(QWidget *widget)
{
    QPalette colours = widget->palette();
    const QColor error = TrelkTokens::of(colours).dangerText();
    colours.setColor(QPalette::WindowText, error);
    colours.setColor(QPalette::ButtonText, error);
    widget->setPalette(colours);
}

// A text field of two to `lines` lines.
QPlainTextEdit *linesField(int lines, QWidget *parent)
{
    auto *field = new QPlainTextEdit(parent);
    field->setFont(sizedFont(field->font(), 13));
    // Measured after the font is set, as the heights below depend on it. With a line spacing of 18
    // and `lines` at 5, the field is between 2 * 18 + 16 = 52 and 5 * 18 + 16 = 106 pixels high.
    const int line = field->fontMetrics().lineSpacing();
    field->setMinimumHeight(2 * line + 16);
    field->setMaximumHeight(lines * line + 16);
    // Tab moves on to the next control instead of putting a tab character into the text.
    field->setTabChangesFocus(true);
    return field;
}

// Handed to LinksDialogState as its way to copy, which keeps the clipboard out of that class.
void copyText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

// Only web addresses leave the program for the browser.
void openWebAddress(const QString &address)
{
    // QUrl puts the scheme in lower case, so the comparison also holds for an address typed in
    // capitals. An address with no scheme, or with another one such as file, is ignored without a
    // message.
    const QUrl url(address);
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

// Picks the icon for one entry of the history. Kinds with a similar meaning share an icon, such as
// a link created and a link moved. A kind not listed here, or an empty one, gets the chat icon, so
// new kinds still show up in the list.
TrelkIcon historyIcon(const QString &kind)
{
    if (kind == QLatin1String("created"))
        return TrelkIcon::Unarchive;
    if (kind == QLatin1String("edited"))
        return TrelkIcon::TextDocument;
    if (kind == QLatin1String("agent_edit") || kind == QLatin1String("rebuilt"))
        return TrelkIcon::Sparkle;
    if (kind == QLatin1String("shared"))
        return TrelkIcon::Send;
    if (kind == QLatin1String("approved"))
        return TrelkIcon::Verified;
    if (kind == QLatin1String("reopened"))
        return TrelkIcon::RequestChange;
    if (kind == QLatin1String("deleted"))
        return TrelkIcon::Delete;
    if (kind == QLatin1String("link_created") || kind == QLatin1String("link_moved"))
        return TrelkIcon::Link;
    if (kind == QLatin1String("link_revoked"))
        return TrelkIcon::RemoveCircle;
    if (kind == QLatin1String("note_accepted"))
        return TrelkIcon::Check;
    if (kind == QLatin1String("note_rejected"))
        return TrelkIcon::Close;
    return TrelkIcon::Chat;
}


// The links dialog's widgets that its refresh shows, hides and fills.
struct LinksParts {
    // The widgets belong to the dialog through Qt's parent chain; this struct merely points at
    // them and may be copied freely. The pointers are good as long as the dialog lives.
    QWidget *body = nullptr;
    QLabel *loading = nullptr;
    QLabel *explain = nullptr;
    QVBoxLayout *cards = nullptr;
    QLabel *none = nullptr;
    QCheckBox *allow = nullptr;
    QLabel *allowHint = nullptr;
    QLabel *revoked = nullptr;
    QLabel *error = nullptr;
    QPushButton *create = nullptr;
};

// Builds the dialog's middle part with all its rows in place and leaves it to refreshLinks() to
// decide which are visible. The `create` pointer is still null on return: showLinks() fills it
// from linksButtons().
LinksParts linksBody(QDialog *dialog, QVBoxLayout *column)
{
    LinksParts parts;
    auto *body = new QWidget(dialog);
    parts.body = body;
    body->setFixedWidth(560);
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    parts.loading = plainLabel(QStringLiteral("Загрузка…"), 13, body);
    parts.loading->setMinimumHeight(80);
    parts.loading->setAlignment(Qt::AlignCenter);
    rows->addWidget(parts.loading);
    parts.explain = plainLabel(QStringLiteral("Ссылка открывает прототип на сайте без входа — у кого она есть, тот и смотрит. Это промежуточный показ "
                                              "заказчику; ссылку можно отозвать в любой момент. Новая версия на основе этой забирает ссылку себе."),
                               12, body);
    rows->addWidget(parts.explain);
    // Holds one card for each open link. It stays between the explanation and the line for no
    // links, and refreshLinks() empties and refills it without touching the rows around it.
    parts.cards = new QVBoxLayout;
    parts.cards->setSpacing(6);
    rows->addLayout(parts.cards);
    parts.none = plainLabel(QStringLiteral("Открытых ссылок нет"), 13, body);
    parts.none->setObjectName(QStringLiteral("prototype-links.none"));
    rows->addWidget(parts.none);
    parts.allow = new QCheckBox(QStringLiteral("Разрешить заметки к элементам"), body);
    parts.allow->setObjectName(QStringLiteral("prototype-links.allow-notes"));
    // Ticked before showLinks() connects toggled, so this first tick does not reach
    // setAllowNotes().
    parts.allow->setChecked(true);
    parts.allow->setFont(sizedFont(parts.allow->font(), 13));
    rows->addWidget(parts.allow);
    parts.allowHint = plainLabel(QStringLiteral("Тот, у кого ссылка, сможет написать, что изменить, — заметка придёт сюда вместе с его именем"), 12, body);
    setStyleRole(parts.allowHint, "role", QStringLiteral("muted"));
    rows->addWidget(parts.allowHint);
    parts.revoked = plainLabel(QString(), 12, body);
    parts.revoked->setObjectName(QStringLiteral("prototype-links.revoked"));
    rows->addWidget(parts.revoked);
    parts.error = plainLabel(QString(), 12, body);
    parts.error->setObjectName(QStringLiteral("prototype-links.error"));
    // Lets the user select the message with the mouse and copy it.
    parts.error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    paintError(parts.error);
    rows->addWidget(parts.error);
    column->addWidget(body);
    return parts;
}

// The close and open-link buttons; gives the second, whose label and state the refresh keeps.
QPushButton *linksButtons(QDialog *dialog, QVBoxLayout *column)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *close = dialogButton(QStringLiteral("Закрыть"), QStringLiteral("prototype-links.close"), QStringLiteral("text"), dialog);
    // Closing counts as accepting, but showLinks() does not look at the result, so there is no
    // difference from dismissing the dialog.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    QPushButton *create = dialogButton(QStringLiteral("Открыть ссылку"), QStringLiteral("prototype-links.create"), QStringLiteral("filled"), dialog);
    // The icon uses the colour meant for content on the accent, to match the text of a filled
    // button.
    create->setIcon(trelkIcon(TrelkIcon::Link, TrelkTokens::of(dialog->palette()).onAccent()));
    buttons->addWidget(close);
    buttons->addWidget(create);
    column->addLayout(buttons);
    return create;
}

// One open link: its address and line, with copy, open and revoke.
QFrame *linkCard(const Json &link, LinksDialogState *state, QDialog *dialog, QWidget *body, const QColor &text)
{
    auto *card = new QFrame(body);
    card->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(card);
    auto *texts = new QVBoxLayout;
    // An empty Json stands in when the link has no such key. The text is kept in a variable
    // because the address label and the copy and open handlers use the same one.
    const QString url = json::textForm(link.value("url", Json()));
    QLabel *address = plainLabel(url, 13, card);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(address);
    QLabel *line = plainLabel(LinksDialogState::lineOf(link), 12, card);
    setStyleRole(line, "role", QStringLiteral("muted"));
    texts->addWidget(line);
    row->addLayout(texts, 1);
    auto *copy = dialogButton(QString(), QString(), QStringLiteral("text"), card);
    copy->setObjectName(QStringLiteral("prototype-links.copy"));
    copy->setIcon(trelkIcon(TrelkIcon::Copy, text));
    setPlainToolTip(copy, QStringLiteral("Скопировать"));
    auto *open = dialogButton(QString(), QString(), QStringLiteral("text"), card);
    open->setObjectName(QStringLiteral("prototype-links.open"));
    open->setIcon(trelkIcon(TrelkIcon::OpenLink, text));
    setPlainToolTip(open, QStringLiteral("Открыть в браузере"));
    auto *revoke = dialogButton(QString(), QString(), QStringLiteral("text"), card);
    revoke->setObjectName(QStringLiteral("prototype-links.revoke"));
    revoke->setIcon(trelkIcon(TrelkIcon::RemoveCircle, TrelkTokens::of(dialog->palette()).dangerText()));
    setPlainToolTip(revoke, QStringLiteral("Отозвать"));
    // Decided once, when the card is made. It stays correct because refreshLinks() puts the busy
    // flag in its signature and so remakes the cards whenever the flag flips.
    revoke->setEnabled(!state->busy());
    const QString id = json::textForm(link.value("id", Json()));
    // The card is the context of these connections, so they end with it. The captured state is a
    // child of the dialog, as the card's parent is, and the url and id are copies that do not
    // depend on the list the link came from.
    QObject::connect(copy, &QPushButton::clicked, card, Telemetry::on(QStringLiteral("prototype-links.copy"), [state, url] { state->_copy(url); }));
    QObject::connect(open, &QPushButton::clicked, card, Telemetry::on(QStringLiteral("prototype-links.open"), [url] { openWebAddress(url); }));
    QObject::connect(revoke, &QPushButton::clicked, card, Telemetry::on(QStringLiteral("prototype-links.revoke"), [state, id] {
                         runDetached(state->revoke(id), "revoking a prototype link");
                     }));
    for (QPushButton *button : {copy, open, revoke})
        row->addWidget(button, 0, Qt::AlignTop);
    return card;
}

// The cards are made again only when the open links or the busy flag change; `shown` keeps what they show.
void refreshLinks(const LinksParts &parts, LinksDialogState *state, QDialog *dialog, QString &shown)
{
    // Visibility, texts and the state of the create button are set on each call, as that is cheap.
    // The cards come after the signature check, so a change of the error or of the loading flag
    // alone does not replace them, and a selection made in an address survives.
    parts.loading->setVisible(state->loading());
    const bool ready = !state->loading();
    const QList<Json> active = state->activeLinks();
    parts.explain->setVisible(ready);
    // Waits for the load to finish: an empty list during loading does not yet mean that there are
    // no open links.
    parts.none->setVisible(ready && active.isEmpty());
    parts.allow->setVisible(ready && state->offersNotes());
    parts.allowHint->setVisible(ready && state->offersNotes());
    parts.revoked->setVisible(ready && state->revokedCount() > 0);
    parts.revoked->setText(QStringLiteral("Отозванные: ") + QString::number(state->revokedCount()));
    // Shown independently of loading, so an error is visible in either phase.
    parts.error->setVisible(!state->error().isEmpty());
    parts.error->setText(state->error());
    parts.create->setText(state->createLabel());
    parts.create->setEnabled(!state->busy() && !state->loading());
    // The flag followed by the text of each open link: two links while busy give "busy{...}{...}".
    // Any changed field of a link alters its text and so leads to new cards.
    QString signature = state->busy() ? QStringLiteral("busy") : QString();
    for (const Json &link : active)
        signature += QString::fromUtf8(json::dump(link));
    if (signature == shown)
        return;
    shown = signature;
    while (QLayoutItem *item = parts.cards->takeAt(0)) {
        if (QWidget *gone = item->widget()) {
            // The press on revoke that set off this refresh may come from the card being removed,
            // so the card is hidden now and deleted once control is back in the event loop.
            gone->hide();
            gone->deleteLater();
        }
        delete item;
    }
    const QColor text = TrelkTokens::of(dialog->palette()).mainText();
    // The cards take the order in which the state lists the links.
    for (const Json &link : active)
        parts.cards->addWidget(linkCard(link, state, dialog, parts.body, text));
}

} // namespace

// Asks for the text of a note, or shows someone else's. The result has three meanings: nothing
// when dismissed, deleteAnswer when the delete button was pressed, and otherwise the trimmed text.
// The caller must compare with deleteAnswer before using the text.
QCoro::Task<std::optional<QString>> askNote(Navigator *navigator, MockupScreenPins::NoteAsk ask)
{
    // The navigator comes from a guarded pointer and may be gone by now. Testing before the dialog
    // is created means there is nothing to clean up.
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("prototype-note"), ask.title, 8);
    QLabel *line = plainLabel(ask.line, 12, dialog);
    setStyleRole(line, "role", QStringLiteral("muted"));
    column->addWidget(line);
    QPlainTextEdit *field = linesField(5, dialog);
    field->setObjectName(QStringLiteral("prototype-note.text"));
    field->setFixedWidth(460);
    field->setPlainText(ask.text);
    // A note the user may not write stays readable and can be selected, but it has neither a save
    // nor a delete button, so the dialog can only be dismissed.
    field->setReadOnly(!ask.writable);
    field->setPlaceholderText(ask.writable ? QStringLiteral("Что здесь не так или чего не хватает") : QStringLiteral("Замечание другого участника"));
    column->addWidget(field);
    // Shared between the button handlers and this coroutine. The handlers fill it while the field
    // still exists, so the code after the wait needs no widget, and it does not matter whether the
    // dialog is still there by then.
    auto answer = std::make_shared<std::optional<QString>>();
    auto *buttons = new QHBoxLayout;
    // A note that does not exist yet has nothing to delete, and one that is not writable may not
    // be deleted.
    if (ask.existing && ask.writable) {
        QPushButton *remove = dialogButton(QStringLiteral("Удалить"), QStringLiteral("prototype-note.delete"), QStringLiteral("text"), dialog);
        paintError(remove);
        QObject::connect(remove, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("prototype-note.delete"), [dialog, answer] {
                             *answer = MockupScreenPins::deleteAnswer;
                             dialog->accept();
                         }));
        buttons->addWidget(remove);
    }
    buttons->addStretch(1);
    QPushButton *cancel = dialogButton(ask.writable ? QStringLiteral("Отмена") : QStringLiteral("Закрыть"), QStringLiteral("prototype-note.cancel"),
                                       QStringLiteral("text"), dialog);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    if (ask.writable) {
        QPushButton *save = dialogButton(ask.existing ? QStringLiteral("Сохранить") : QStringLiteral("Оставить"), QStringLiteral("prototype-note.save"),
                                         QStringLiteral("filled"), dialog);
        // The text is stored before accept() ends the dialog. Spaces around it are dropped, so "
        // wider  " becomes "wider". A field of nothing but spaces gives an empty string, which
        // still differs from the missing value of a dismissed dialog.
        QObject::connect(save, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("prototype-note.save"), [dialog, field, answer] {
                             *answer = field->toPlainText().trimmed();
                             dialog->accept();
                         }));
        buttons->addWidget(save);
        // Typing can begin at once; a note that is only read leaves the focus alone.
        field->setFocus();
    }
    column->addLayout(buttons);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("prototype-note")));
    const int result = co_await std::move(showing);
    // The dialog is accepted from the save and delete handlers, and both set the answer first.
    // Cancelling gives a different result, and then whatever the answer holds is ignored.
    co_return result == QDialog::Accepted ? *answer : std::nullopt;
}

// Offers one button for the blank screen and one for each template of the catalogue. Pressing a
// button is the whole answer, so there is no separate confirmation.
QCoro::Task<std::optional<int>> askStart(Navigator *navigator, UiCatalog *catalog)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("prototype-start"), QStringLiteral("С чего начать прототип"), 6);
    auto chosen = std::make_shared<std::optional<int>>();
    // Adds one choice to the column. It captures by reference, which is fine because it is called
    // only here, before the coroutine first suspends. The handler inside outlives these calls and
    // therefore copies the dialog, the shared result and the index.
    const auto option = [&](const QString &title, const QString &hint, const QString &action, int index) {
        // The hint goes on a second line of the same button, and a choice without a hint stays on
        // one line, with no empty line under the title.
        auto *button = dialogButton(hint.isEmpty() ? title : title + QLatin1Char('\n') + hint, action, QStringLiteral("tonal"), dialog);
        button->setMinimumWidth(420);
        QObject::connect(button, &QPushButton::clicked, dialog, Telemetry::on(action, [dialog, chosen, index] {
                             *chosen = index;
                             dialog->accept();
                         }));
        column->addWidget(button);
    };
    option(QStringLiteral("Пустой экран"), QStringLiteral("соберу сам из элементов"), QStringLiteral("prototype-start.blank"), -1);
    // Without a catalogue the blank screen is the only choice. With three templates the buttons
    // give 0, 1 and 2 in the catalogue's order, while the blank one gives -1, so no index can be
    // confused with it.
    if (catalog)
        for (int i = 0; i < catalog->templates().size(); ++i)
            option(catalog->templates().at(i).title, catalog->templates().at(i).hint, QStringLiteral("prototype-start.template"), i);
    QPushButton *cancel = dialogButton(QStringLiteral("Отмена"), QStringLiteral("prototype-start.cancel"), QStringLiteral("text"), dialog);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    column->addWidget(cancel, 0, Qt::AlignRight);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("prototype-start")));
    const int result = co_await std::move(showing);
    // A number is present only after one of the choices was pressed; cancelling returns nothing,
    // which the caller must not mistake for the blank screen.
    co_return result == QDialog::Accepted ? *chosen : std::nullopt;
}

// Asks for a title and an explanation to go with a reference screenshot. The path is only
// displayed so that the user can see which file is meant; the file is not opened here, and the
// path is not part of the answer.
QCoro::Task<std::optional<MockupScreenComponents::RefDraft>> askReference(Navigator *navigator, QString path)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("prototype-reference"), QStringLiteral("Эталон для агента"), 8);
    QLabel *file = plainLabel(path, 11, dialog);
    setStyleRole(file, "role", QStringLiteral("muted"));
    column->addWidget(file);
    column->addWidget(plainLabel(QStringLiteral("Что это за экран"), 12, dialog));
    auto *title = new QLineEdit(dialog);
    title->setFont(sizedFont(title->font(), 13));
    title->setObjectName(QStringLiteral("prototype-reference.title"));
    title->setMinimumWidth(460);
    column->addWidget(title);
    column->addWidget(plainLabel(QStringLiteral("Пояснение агенту"), 12, dialog));
    QPlainTextEdit *note = linesField(4, dialog);
    note->setObjectName(QStringLiteral("prototype-reference.note"));
    note->setPlaceholderText(QStringLiteral("Например: заказчик хочет такую же форму заказа, в две колонки"));
    column->addWidget(note);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = dialogButton(QStringLiteral("Отмена"), QStringLiteral("prototype-reference.cancel"), QStringLiteral("text"), dialog);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QPushButton *save = dialogButton(QStringLiteral("Сохранить"), QStringLiteral("prototype-reference.save"), QStringLiteral("filled"), dialog);
    // Filled by the save handler from the two fields, in the order title then note, which has to
    // match the order of the members of RefDraft. The texts are passed on as typed, and empty ones
    // are accepted as well.
    auto draft = std::make_shared<MockupScreenComponents::RefDraft>();
    QObject::connect(save, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("prototype-reference.save"), [dialog, draft, title, note] {
                         *draft = {title->text(), note->toPlainText()};
                         dialog->accept();
                     }));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    // Called once the fields are in place, so that the dialog opens with the cursor in the title
    // and not in the note.
    title->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("prototype-reference")));
    const int result = co_await std::move(showing);
    // The draft exists from the start, so the result code alone tells a saved one from a dismissed
    // one. A dismissal gives no value, rather than a draft with two empty texts.
    co_return result == QDialog::Accepted ? std::optional(*draft) : std::nullopt;
}

// Shows the links of one version and lets the user open, copy and revoke them. The dialog's state
// does the work and emits changed; the refresh then redraws from it. Nothing is returned, since
// each action takes effect while the dialog is open.
QCoro::Task<void> showLinks(Navigator *navigator, Project project, Mockup mockup)
{
    if (!navigator)
        co_return;
    auto *dialog = new QDialog;
    // A child of the dialog, so the handlers, which also belong to the dialog or to widgets inside
    // it, can hold the plain pointer.
    auto *state = new LinksDialogState(project, mockup, copyText, dialog);
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("prototype-links"), state->title(), 10);
    QObject::connect(state, &LinksDialogState::snackShown, dialog, [dialog](const QString &text) { showSnackBar(dialog, text); });
    LinksParts parts = linksBody(dialog, column);
    // Must be set before the refresh lambda below copies `parts`; a copy taken earlier would hold
    // a null button.
    parts.create = linksButtons(dialog, column);

    QObject::connect(parts.allow, &QCheckBox::toggled, dialog, Telemetry::onValue<bool>(QStringLiteral("prototype-links.allow-notes"), [state](bool on) {
                         state->setAllowNotes(on);
                     }));
    QObject::connect(parts.create, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("prototype-links.create"), [state] {
                         runDetached(state->create(), "a prototype link");
                     }));
    // A start value that differs from the signature of an idle dialog with no links, which is an
    // empty string. The first refresh therefore goes through the card step instead of returning
    // early. The text is shared, so it lasts between calls of the lambda.
    auto shownLinks = std::make_shared<QString>(QStringLiteral("-"));
    const auto refresh = [parts, state, dialog, shownLinks] { refreshLinks(parts, state, dialog, *shownLinks); };
    QObject::connect(state, &Notifier::changed, dialog, refresh);
    // Run once by hand before loading starts, so the dialog has its visibility settled when it
    // opens and does not flash all its rows.
    refresh();
    // Not awaited: the dialog opens straight away with its loading line, and the links appear when
    // the state reports the change.
    runDetached(state->_load(), "a prototype's links");
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("prototype-links")));
    co_await std::move(showing);
}

// Shows what has happened to a version as a read-only list. It follows the same course as
// showLinks(): connect, refresh once, start the load, then wait for the dialog to close.
QCoro::Task<void> showHistory(Navigator *navigator, Project project, Mockup mockup)
{
    if (!navigator)
        co_return;
    auto *dialog = new QDialog;
    auto *state = new HistoryDialogState(project, mockup, dialog);
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("prototype-history"), QStringLiteral("История прототипа"), 10);
    auto *list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("prototype-history.list"));
    list->setFixedSize(620, 480);
    // Entries consist of two lines and may be long; wrapping keeps them within the fixed width.
    list->setWordWrap(true);
    list->setFont(sizedFont(list->font(), 13));
    list->setIconSize(QSize(20, 20));
    column->addWidget(list);
    QPushButton *close = dialogButton(QStringLiteral("Закрыть"), QStringLiteral("prototype-history.close"), QStringLiteral("text"), dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    column->addWidget(close, 0, Qt::AlignRight);
    // Rebuilds the list from scratch. The cases are tested in order: an error comes first, then
    // items that are not there yet, then an empty history, and finally the entries. Testing the
    // error first matters, since a load that fails may leave no items and would otherwise keep
    // showing the loading line.
    const auto refresh = [dialog, state, list] {
        list->clear();
        if (!state->error().isEmpty()) {
            // An item constructed with the list as its parent adds itself to it and is owned by
            // it, so the pointer need not be kept; clear() deletes it on the next refresh.
            new QListWidgetItem(state->error(), list);
            return;
        }
        if (!state->items()) {
            new QListWidgetItem(QStringLiteral("Загрузка…"), list);
            return;
        }
        if (state->items()->isEmpty()) {
            auto *empty = new QListWidgetItem(QStringLiteral("Записей пока нет"), list);
            empty->setTextAlignment(Qt::AlignCenter);
            return;
        }
        // Read on each refresh, so the icons follow the palette the dialog has at that time.
        const QColor colour = TrelkTokens::of(dialog->palette()).muted();
        for (const Json &entry : *state->items()) {
            // The title and the detail line share one item, separated by a line break, so each
            // entry is a single row with one icon beside it.
            auto *item = new QListWidgetItem(HistoryDialogState::titleOf(entry) + QLatin1Char('\n') + HistoryDialogState::lineOf(entry), list);
            item->setIcon(trelkIcon(historyIcon(json::textForm(entry.value("kind", Json()))), colour));
        }
    };
    // Connected with the dialog as context, so a load that ends after the dialog is destroyed no
    // longer reaches the list.
    QObject::connect(state, &Notifier::changed, dialog, refresh);
    refresh();
    runDetached(state->load(), "a prototype's history");
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("prototype-history")));
    co_await std::move(showing);
}

} // namespace prototypes
