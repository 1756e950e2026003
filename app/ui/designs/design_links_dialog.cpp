/*
 * Shows the dialog in which a design's public links are listed, created, copied, opened and
 * revoked. showDesignLinks creates the dialog, its state and a LinksView, starts the state's
 * loading and waits for the dialog to be closed. The view builds the fixed widgets once; after
 * that each change notice from the state runs refresh, which updates texts and visibility,
 * rebuilds the link cards if needed and fits the dialog's height. Button clicks go to the state,
 * and the view learns of their outcome through the same notice. State and view are children of the
 * dialog and are destroyed with it.
 */
#include "ui/designs/design_links_dialog.h"

#include "core/detached.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/designs/design_links_dialog_state.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QLabel *linksText(const QString &text, QWidget *parent, int pixels, const QString &role = {})
{
    QLabel *label = plainLabel(text, pixels, parent);
    // Without a role the label keeps the look plainLabel gave it.
    if (!role.isEmpty())
        setStyleRole(label, "role", role);
    return label;
}

QPushButton *iconButton(TrelkIcon icon, const QString &tip, const QString &name, const QColor &colour, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setIcon(trelkIcon(icon, colour, 18));
    setPlainToolTip(button, tip);
    // The button has no text, so the tooltip also serves as its name for screen readers.
    button->setAccessibleName(tip);
    setStyleRole(button, "variant", QStringLiteral("text"));
    return button;
}

// The dialog's view over its state: the list is rebuilt only when the links changed.
class LinksView : public QObject {
public:
    LinksView(QDialog *dialog, DesignLinksDialogState *state) : QObject(dialog), _dialog(dialog), _state(state)
    {
        auto *column = new QVBoxLayout(dialog);
        column->setContentsMargins(24, 22, 24, 18);
        column->setSpacing(12);
        column->addWidget(linksText(QStringLiteral("Дизайн по ссылке"), dialog, 18, QStringLiteral("title")));
        _spinner = new QProgressBar(dialog);
        _spinner->setObjectName(QStringLiteral("design-links.loading"));
        // An equal minimum and maximum make Qt show a running bar without a percentage, as the
        // loading time is unknown.
        _spinner->setRange(0, 0);
        _spinner->setFixedHeight(8);
        // The box holds a fixed height for the bar, so the dialog does not shrink to a thin strip
        // while _body is hidden.
        _spinnerBox = new QWidget(dialog);
        _spinnerBox->setFixedHeight(80);
        auto *spinnerColumn = new QVBoxLayout(_spinnerBox);
        spinnerColumn->addWidget(_spinner, 0, Qt::AlignVCenter);
        _spinner->setParent(_spinnerBox);
        column->addWidget(_spinnerBox);
        _body = new QWidget(dialog);
        auto *body = new QVBoxLayout(_body);
        body->setContentsMargins(0, 0, 0, 0);
        body->setSpacing(10);
        body->addWidget(linksText(QStringLiteral("Заказчик откроет все варианты сборки на сайте без входа, переключит их вкладками, оставит заметки к "
                                                 "элементам и отметит, какой нравится. Новые круги правок появятся по той же ссылке."),
                                  _body, 12));
        _list = new QWidget(_body);
        _listColumn = new QVBoxLayout(_list);
        _listColumn->setContentsMargins(0, 0, 0, 0);
        body->addWidget(_list);
        _none = linksText(QStringLiteral("Открытых ссылок нет"), _body, 13, QStringLiteral("muted"));
        _none->setObjectName(QStringLiteral("design-links.none"));
        body->addWidget(_none);
        _notes = new QCheckBox(QStringLiteral("Разрешить заметки к элементам"), _body);
        _notes->setObjectName(QStringLiteral("design-links.allow-notes"));
        body->addWidget(_notes);
        const std::function<void(bool)> allow = [state](bool on) { state->setAllowNotes(on); };
        const auto allowed = Telemetry::onValue(QStringLiteral("design-links.allow-notes"), allow);
        // Listens to clicked and not toggled: refresh calls setChecked, which emits no clicked, so
        // a value coming from the state is not sent back to it or reported as a user action.
        QObject::connect(_notes, &QCheckBox::clicked, _notes, [allowed](bool on) { allowed(on); });
        _error = linksText(QString(), _body, 13, QStringLiteral("danger"));
        _error->setObjectName(QStringLiteral("design-links.error"));
        _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body->addWidget(_error);
        column->addWidget(_body);
        column->addStretch(1);
        auto *actions = new QHBoxLayout;
        actions->addStretch(1);
        auto *close = new QPushButton(QStringLiteral("Закрыть"), dialog);
        setStyleRole(close, "variant", QStringLiteral("text"));
        _create = new QPushButton(dialog);
        _create->setObjectName(QStringLiteral("design-links.create"));
        setStyleRole(_create, "variant", QStringLiteral("filled"));
        _create->setIcon(trelkIcon(TrelkIcon::OpenLink, QColor(Qt::white), 18));
        actions->addWidget(close);
        actions->addWidget(_create);
        column->addLayout(actions);
        // Closing only rejects the dialog; nothing is left to confirm, because each action takes
        // effect when its button is pressed.
        QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
        QObject::connect(_create, &QPushButton::clicked, dialog,
                         Telemetry::on(QStringLiteral("design-links.create"), [state] { runDetached(state->create(), "a design link"); }));
        // The view is the connection's context, so no notice reaches the lambda after the view is
        // destroyed.
        QObject::connect(state, &Notifier::changed, this, [this] { refresh(); });
        // Sets the first look from the state's initial values, before any notice has come.
        refresh();
    }

private:
    void refresh()
    {
        _spinnerBox->setVisible(_state->loading());
        _body->setVisible(!_state->loading());
        const QList<Json> &links = _state->links();
        // The label sits inside _body, so it does not show while the links are still loading,
        // although the list is empty then.
        _none->setVisible(links.isEmpty());
        _create->setText(links.isEmpty() ? QStringLiteral("Открыть ссылку") : QStringLiteral("Ещё одна ссылка"));
        _notes->setChecked(_state->allowNotes());
        _error->setText(_state->error());
        _error->setVisible(!_state->error().isEmpty());
        // The joined JSON of all links acts as a fingerprint: a changed field, a new link or
        // another order gives a different string. When it is the same the cards stay, and with
        // them the focus and any selected address. An empty list matches the initial empty _seen,
        // so nothing is built for it.
        QString seen;
        for (const Json &link : links)
            seen += QString::fromUtf8(json::dump(link));
        if (seen != _seen)
            rebuild(seen);
        // The wrapped texts take their height at the dialog's fixed width.
        QLayout *layout = _dialog->layout();
        // Must come after the texts, visibility and cards are settled, or the height would be
        // measured for the previous content.
        layout->activate();
        const int width = _dialog->width();
        const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
        // The minimum is set afresh on each refresh, so the dialog can shrink as well as grow. If
        // the content needs 420 and then 340 after a link is revoked, the minimum drops to 340 and
        // the resize follows it; a larger layout minimum would win.
        _dialog->setMinimumHeight(std::max(layout->totalMinimumSize().height(), height));
        _dialog->resize(width, _dialog->minimumHeight());
    }

    void rebuild(const QString &seen)
    {
        const QList<Json> &links = _state->links();
        // Remembered before building, so the next refresh with the same links leaves these cards
        // alone.
        _seen = seen;
        // takeAt hands the layout item over to the caller, so it is deleted here; the widget it
        // pointed to is a separate object and needs its own removal.
        while (QLayoutItem *item = _listColumn->takeAt(0)) {
            if (QWidget *widget = item->widget())
                widget->deleteLater();
            delete item;
        }
        // The button handlers capture this pointer instead of the view; the state and the cards
        // both belong to the dialog.
        DesignLinksDialogState *state = _state;
        // One grey that reads on the light and the dark theme: the buttons outlive a theme switch.
        const QColor text(0x8A, 0x90, 0x9C);
        for (const Json &link : links) {
            // The address and id are copied into the handlers, which therefore do not depend on
            // the state's list after it is replaced.
            const QString url = json::asText(json::field(link, "url"));
            const QString id = json::asText(json::field(link, "id"));
            auto *card = new QFrame(_list);
            card->setObjectName(QStringLiteral("design-links.link"));
            card->setFrameShape(QFrame::StyledPanel);
            auto *row = new QHBoxLayout(card);
            row->setContentsMargins(12, 8, 8, 8);
            auto *texts = new QVBoxLayout;
            auto *address = linksText(url, card, 13);
            address->setObjectName(QStringLiteral("design-links.url"));
            // Lets the user select the address by mouse as well as copy it with the button.
            address->setTextInteractionFlags(Qt::TextSelectableByMouse);
            texts->addWidget(address);
            auto *mode = linksText(DesignLinksDialogState::modeLine(link), card, 12, QStringLiteral("muted"));
            mode->setObjectName(QStringLiteral("design-links.mode"));
            texts->addWidget(mode);
            row->addLayout(texts, 1);
            auto *copy = iconButton(TrelkIcon::Copy, QStringLiteral("Скопировать"), QStringLiteral("design-links.copy"), text, card);
            auto *open = iconButton(TrelkIcon::OpenLink, QStringLiteral("Открыть"), QStringLiteral("design-links.open"), text, card);
            auto *revoke = iconButton(TrelkIcon::RemoveCircle, QStringLiteral("Отозвать"), QStringLiteral("design-links.revoke"),
                                      QColor(0xD3, 0x2F, 0x2F), card);
            // Only web addresses go to the browser.
            open->setEnabled(DesignLinksDialogState::openable(url));
            row->addWidget(copy, 0, Qt::AlignTop);
            row->addWidget(open, 0, Qt::AlignTop);
            row->addWidget(revoke, 0, Qt::AlignTop);
            QObject::connect(copy, &QPushButton::clicked, card, Telemetry::on(QStringLiteral("design-links.copy"), [state, url] { state->_copy(url); }));
            QObject::connect(open, &QPushButton::clicked, card, Telemetry::on(QStringLiteral("design-links.open"), [url] {
                                 // The same test as the one that enables the button, repeated
                                 // right before the address leaves for the browser.
                                 if (DesignLinksDialogState::openable(url))
                                     QDesktopServices::openUrl(QUrl(url));
                             }));
            // The card is the context of its handlers, so their connections end when a rebuild
            // deletes it.
            QObject::connect(revoke, &QPushButton::clicked, card,
                             Telemetry::on(QStringLiteral("design-links.revoke"), [state, id] { runDetached(state->revoke(id), "a design link's revocation"); }));
            _listColumn->addWidget(card);
            card->show(); // at once, so that the height below counts it
        }
    }

    QDialog *_dialog;
    DesignLinksDialogState *_state;
    QWidget *_spinnerBox;
    QProgressBar *_spinner;
    QWidget *_body;
    QWidget *_list;
    QVBoxLayout *_listColumn;
    QLabel *_none;
    QCheckBox *_notes;
    QLabel *_error;
    QPushButton *_create;
    // Fingerprint of the links the present cards were built from; see refresh.
    QString _seen;
};

} // namespace

// The parameters are taken by value because the coroutine uses them after it may have been
// suspended; the navigator stays a plain pointer and is last used to show the dialog.
QCoro::Task<void> showDesignLinks(Navigator *navigator, QString projectId, Json design)
{
    if (!navigator)
        co_return;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("design-links"));
    dialog->setWindowTitle(QStringLiteral("Дизайн по ссылке"));
    dialog->setFixedWidth(560);
    const QPointer<QDialog> guard(dialog);
    DesignLinksDialogState::Services services = DesignLinksDialogState::Services::global();
    // Taken out before services.copy is replaced, so the wrapper calls the earlier function and
    // not itself.
    const auto copy = services.copy;
    // The page is noted before the dialog opens, so the message can appear on the page beneath it.
    // If that page is gone, the message goes to the dialog.
    const QPointer<QWidget> below(navigator->currentPage());
    services.copy = [copy, guard, below](const QString &url) {
        copy(url);
        // The copying itself has been done by now; only the message is skipped when the dialog no
        // longer exists.
        if (guard)
            showSnackBar(below ? below.data() : guard.data(), QStringLiteral("Ссылка скопирована"), 4000);
    };
    auto *state = new DesignLinksDialogState(projectId, design, services, dialog);
    // Created before _load starts, so the view is already connected when the first notice comes.
    // The dialog owns it as parent, hence no pointer is kept.
    new LinksView(dialog, state);
    runDetached(state->_load(), "the design's links");
    // The links load while the dialog is on screen with its progress bar. The dialog's result is
    // dropped, as closing it carries no answer.
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("design-links")));
    (void)co_await std::move(showing);
}
