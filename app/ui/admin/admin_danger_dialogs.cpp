/*
 * Asks for confirmation before the gates are switched off, documents are reset or a project is
 * destroyed, and tells the user what came of the last two. Each dialog is a coroutine: it builds
 * its widgets, hands the dialog to the navigator and suspends until it is closed. The questions
 * turn the answer into a bool or an optional slug, and acting on it is left to the caller. The two
 * destructive questions keep their yes button disabled until the project's slug is typed.
 * addSettingsDialogs binds the dialogs to one navigator for the screen's state.
 */
#include "ui/admin/admin_danger_dialogs.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

namespace {

// Clearing the minimum width leaves the width to the layout or to a setFixedWidth of the caller,
// here 460 or 520 pixels.
QLabel *dangerText(const QString &text, QWidget *parent, int pixels = 13)
{
    QLabel *label = plainLabel(text, pixels, parent);
    label->setMinimumWidth(0);
    return label;
}

QPushButton *dangerButton(const QString &text, const QString &name, const QString &variant, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    setStyleRole(button, "variant", variant);
    // A push button in a QDialog is auto-default unless told otherwise, and Enter in the slug
    // field could then press one. With this off, a button has to be clicked or focused itself.
    button->setAutoDefault(false);
    return button;
}

// "Отмена" and, when `yes` is given, the yes button at the right; the yes button is returned.
QPushButton *dangerButtons(QDialog *dialog, QVBoxLayout *column, const QString &cancelText, const QString &yes, const QString &action,
                           const QString &variant)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The name is derived from the dialog's, so the dialog must have its object name by now:
    // "docs-reset" gives "docs-reset.cancel".
    QPushButton *cancel = dangerButton(cancelText, dialog->objectName() + QStringLiteral(".cancel"), QStringLiteral("text"), dialog);
    buttons->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Stays null when there is no yes text. Such a row only rejects the dialog, and the caller
    // must not connect the result.
    QPushButton *confirm = nullptr;
    if (!yes.isEmpty()) {
        confirm = dangerButton(yes, action, variant, dialog);
        buttons->addWidget(confirm);
    }
    column->addLayout(buttons);
    return confirm;
}

// The typed slug matches without regard to case and surrounding blanks.
bool slugMatches(const QString &typed, const QString &slug) { return typed.trimmed().toLower() == slug.trimmed().toLower(); }

// The prompt and the slug field.
QLineEdit *slugField(QWidget *content, QVBoxLayout *texts, const QString &slug, const QString &name)
{
    texts->addWidget(dangerText(QStringLiteral("Наберите слаг проекта — «") + slug + QStringLiteral("»:"), content));
    // The field starts empty and checks nothing itself; the caller connects textChanged to
    // slugMatches and gives it the focus.
    auto *field = new QLineEdit(content);
    field->setObjectName(name);
    field->setPlaceholderText(QStringLiteral("слаг проекта"));
    texts->addWidget(field);
    return field;
}

QString joinedNames(const QStringList &names) { return names.join(QStringLiteral(", ")); }

} // namespace

// True only for an accepted dialog. Cancelling, closing it otherwise or having no navigator to
// show it over all read as "no".
QCoro::Task<bool> askGatesOff(Navigator *navigator)
{
    if (!navigator)
        co_return false;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("gates-off"), QStringLiteral("Отключить ворота этапов?"), 12);
    // The warning colour is adjusted to the dialog's palette once and shared by the icon and the
    // yes button, so the two match.
    const QColor amber = TrelkTokens::of(dialog->palette()).legible(TrelkTokens::warning());
    auto *icon = new QLabel(dialog);
    icon->setTextFormat(Qt::PlainText);
    icon->setObjectName(QStringLiteral("gates-off.icon"));
    icon->setPixmap(trelkPixmap(TrelkIcon::Warning, 28, amber));
    // Position 0 puts the icon above whatever dialogColumn has already placed in the column.
    column->insertWidget(0, icon);
    QLabel *text = dangerText(
        QStringLiteral("Проект сможет перейти на любой следующий этап — например, сразу к разработке — без обязательных документов прежних "
                       "этапов: ТЗ, спецификации, сметы, подписей и оплаты.\n\nЧем это грозит:\n• документация останется неполной — агентам "
                       "разработки и ревью не на что опереться, и они могут ошибаться или додумывать;\n• сверка «сделано против "
                       "запланированного» будет сверять с тем, что есть;\n• договорённости с заказчиком, которые обычно закрепляют подписи, "
                       "не будут закреплены.\n\nИИ-мастер останется и будет показывать, чего не хватает, — по желанию. Переход без документов "
                       "попадёт в журнал проекта. Ворота можно включить обратно в любой момент."),
        dialog);
    text->setObjectName(QStringLiteral("gates-off.text"));
    text->setFixedWidth(520);
    column->addWidget(text);
    QPushButton *confirm = dangerButtons(dialog, column, QStringLiteral("Отмена"), QStringLiteral("Отключить ворота"),
                                         QStringLiteral("gates-off.confirm"), QStringLiteral("outlined"));
    // One arg() is enough for both marks, as it replaces every occurrence of %1.
    confirm->setStyleSheet(QStringLiteral("QPushButton { color: %1; border-color: %1; }").arg(amber.name()));
    QObject::connect(confirm, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("gates-off.confirm"), [dialog] { dialog->accept(); }));
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("gates-off")));
    // The coroutine rests here until the dialog is closed. What is used afterwards must live in
    // the coroutine's frame, not in the dialog's widgets.
    const int answer = co_await std::move(showing);
    co_return answer == QDialog::Accepted;
}

// Returns the slug without surrounding blanks but in the case it was typed, or nullopt when the
// dialog was not accepted. With the slug "shop", typing " Shop " enables the button and returns
// "Shop". The preview and the slug come by value, so the coroutine keeps its own copies however
// long the question stays open.
QCoro::Task<std::optional<QString>> askDocsReset(Navigator *navigator, ProjectAdminScreenState::ResetPreview preview, QString slug)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("docs-reset"), QStringLiteral("Сбросить документы?"), 12);
    auto *scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("docs-reset.scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    content->setFixedWidth(520);
    auto *texts = new QVBoxLayout(content);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(8);
    // Shared by the confirm handler and the coroutine: the handler stores the text before
    // accept(), and the coroutine reads it after the wait without touching the field.
    std::shared_ptr<QString> typed = std::make_shared<QString>();
    // Stays null in the refusing branch, which has no slug field, so setting the focus further
    // down has to check it.
    QLineEdit *field = nullptr;
    // One entry in signedBy is enough to refuse the whole reset. The dialog then names what is
    // signed and gets no yes button, so cancelling it returns nullopt.
    if (!preview.signedBy.isEmpty()) {
        QLabel *refusal = dangerText(QStringLiteral("Сбросить нельзя: подписано заказчиком — ") + joinedNames(preview.signedBy)
                                         + QStringLiteral(". Подписанное меняют только через заказчика."),
                                     content);
        refusal->setObjectName(QStringLiteral("docs-reset.signed"));
        setStyleRole(refusal, "role", QStringLiteral("danger"));
        texts->addWidget(refusal);
        // The content has its layout and rows by now: QScrollArea needs the layout in place when
        // it is given the widget, which it owns from here on.
        scroll->setWidget(content);
        column->addWidget(scroll);
        dangerButtons(dialog, column, QStringLiteral("Отмена"), {}, {}, {});
    } else {
        QLabel *heading = dangerText(QStringLiteral("Уйдёт из проекта:"), content);
        heading->setFont(sizedFont(heading->font(), 13, QFont::DemiBold));
        texts->addWidget(heading);
        QStringList lines;
        // The documents line appears even for an empty list, the others only when they have
        // something to tell. With the documents "ТЗ" and "Смета", 2 mockups and 0 in the other
        // counts, the lines are "• документы: ТЗ, Смета" and "• прототипов (версий): 2".
        lines << (preview.documents.isEmpty() ? QStringLiteral("• документов для сброса нет")
                                              : QStringLiteral("• документы: ") + joinedNames(preview.documents));
        if (!preview.components.isEmpty())
            lines << QStringLiteral("• состав компонентов из кода: ") + joinedNames(preview.components);
        // The labels are narrow UTF-8 literals, which is why the loop decodes them with fromUtf8.
        // The order here is the order on screen.
        const std::pair<const char *, qint64> counts[] = {{"• прототипов (версий): ", preview.mockups},
                                                          {"• макетов: ", preview.designs},
                                                          {"• брифов дизайна: ", preview.briefs},
                                                          {"• вопросов интервью от разбора кода: ", preview.questions}};
        for (const auto &[label, count] : counts)
            if (count > 0)
                lines << QString::fromUtf8(label) + QString::number(count);
        for (const QString &line : lines) {
            QLabel *item = dangerText(line, content);
            item->setObjectName(QStringLiteral("docs-reset.line"));
            texts->addWidget(item);
        }
        // What stays is told apart from what goes, so these components are not among the bulleted
        // lines.
        if (!preview.componentsKept.isEmpty()) {
            QLabel *kept = dangerText(QStringLiteral("Останутся — уже выложены в инфраструктуру: ") + joinedNames(preview.componentsKept)
                                          + QStringLiteral("."),
                                      content);
            kept->setObjectName(QStringLiteral("docs-reset.kept"));
            setStyleRole(kept, "role", QStringLiteral("muted"));
            texts->addWidget(kept);
        }
        QLabel *stays = dangerText(QStringLiteral("Идея, свои материалы, переписка, код и репозиторий не трогаются. Тексты сброшенных документов "
                                                  "сохранятся одним архивным документом «Документы до сброса» (папка «Архив»). Потом документы "
                                                  "можно собрать заново — «Документы из кода»."),
                                   content);
        setStyleRole(stays, "role", QStringLiteral("muted"));
        texts->addWidget(stays);
        field = slugField(content, texts, slug, QStringLiteral("docs-reset.slug"));
        scroll->setWidget(content);
        column->addWidget(scroll);
        QPushButton *confirm = dangerButtons(dialog, column, QStringLiteral("Отмена"), QStringLiteral("Сбросить"),
                                             QStringLiteral("docs-reset.confirm"), QStringLiteral("dangerOutlined"));
        // The field is still empty and textChanged has not fired, so the starting state has to be
        // set by hand.
        confirm->setEnabled(false);
        // Each edit decides anew, so spoiling a matching slug disables the button again. The
        // button is the context object, which ends the connection together with it.
        QObject::connect(field, &QLineEdit::textChanged, confirm, [confirm, slug](const QString &text) { confirm->setEnabled(slugMatches(text, slug)); });
        QObject::connect(confirm, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("docs-reset.confirm"), [dialog, field, typed] {
                             *typed = field->text().trimmed();
                             dialog->accept();
                         }));
    }
    content->adjustSize();
    // Both height limits get the same value, so the area is as high as its content up to 480
    // pixels: 300 gives 300 without scrolling, 900 gives 480 with a vertical bar. The bar's width
    // is added to the content's 520, because horizontal scrolling is off and the bar would
    // otherwise cover the text's edge.
    const int wanted = content->sizeHint().height();
    scroll->setFixedWidth(520 + scroll->verticalScrollBar()->sizeHint().width());
    scroll->setMinimumHeight(std::min(wanted, 480));
    scroll->setMaximumHeight(std::min(wanted, 480));
    if (field)
        field->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("docs-reset")));
    const int answer = co_await std::move(showing);
    // Only the confirm click fills the text, so any other ending returns nullopt rather than an
    // empty slug.
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    co_return *typed;
}

// True means the user wants the documents built from the code next, which takes a chosen folder.
// With an empty folder the dialog only informs and offers "Позже".
QCoro::Task<bool> showDocsResetDone(Navigator *navigator, Json result, QString folder)
{
    if (!navigator)
        co_return false;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("docs-reset-done"), QStringLiteral("Документы сброшены"), 12);
    QString text;
    // When there was nothing to reset, the counts and the hint about the folder are left out. A
    // known folder still brings the button for building documents from code.
    if (json::boolean(result, "nothing")) {
        text = QStringLiteral("Сбрасывать было нечего — документов разбора в проекте нет.");
    } else {
        const auto count = [&result](const char *key) { return json::asText(json::field(result, key)); };
        text = QStringLiteral("Сброшено документов: ") + count("documents") + QStringLiteral(", компонентов: ") + count("components")
             + QStringLiteral(", прототипов: ") + count("mockups") + QStringLiteral(", макетов: ") + count("designs")
             + QStringLiteral(". Тексты — в архивном документе «Документы до сброса» (папка «Архив»).");
        if (folder.isEmpty())
            text += QStringLiteral("\n\nЧтобы собрать документы заново по коду, выберите папку проекта во «Файлах».");
    }
    QLabel *body = dangerText(text, dialog);
    body->setObjectName(QStringLiteral("docs-reset-done.text"));
    body->setFixedWidth(460);
    column->addWidget(body);
    // Stays null without a folder, so the connection below is made only when the button exists.
    QPushButton *fromCode = nullptr;
    if (!folder.isEmpty())
        fromCode = dangerButtons(dialog, column, QStringLiteral("Позже"), QStringLiteral("Документы из кода"), QStringLiteral("docs-reset.code-docs"),
                                 QStringLiteral("filled"));
    else
        dangerButtons(dialog, column, QStringLiteral("Позже"), {}, {}, {});
    if (fromCode)
        QObject::connect(fromCode, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("docs-reset.code-docs"), [dialog] { dialog->accept(); }));
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("docs-reset-done")));
    const int answer = co_await std::move(showing);
    // The folder is checked once more, so the caller never gets true without a folder to read the
    // code from.
    co_return answer == QDialog::Accepted && !folder.isEmpty();
}

// Asks with the same slug check as askDocsReset, but with no preview and no refusing branch. The
// returned slug again keeps the typed case, since slugMatches lowers only its own copies.
QCoro::Task<std::optional<QString>> askProjectDestroy(Navigator *navigator, QString name, QString slug)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("project-destroy"), QStringLiteral("Уничтожить проект?"), 12);
    auto *content = new QWidget(dialog);
    content->setFixedWidth(460);
    auto *texts = new QVBoxLayout(content);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(8);
    QLabel *warning = dangerText(QStringLiteral("Из платформы исчезнут документы, макеты, чат, конференции, записи интервью и журнал проекта «") + name
                                     + QStringLiteral("». Платформа уберёт окружения в кластере, репозиторий и проект в CI. Возврата нет — резервная "
                                                      "копия остаётся только в ночном дампе базы."),
                                 content);
    warning->setObjectName(QStringLiteral("project-destroy.warning"));
    setStyleRole(warning, "role", QStringLiteral("danger"));
    texts->addWidget(warning);
    QLineEdit *field = slugField(content, texts, slug, QStringLiteral("project-destroy.slug"));
    column->addWidget(content);
    QPushButton *confirm = dangerButtons(dialog, column, QStringLiteral("Отмена"), QStringLiteral("Уничтожить"),
                                         QStringLiteral("project-destroy.confirm"), QStringLiteral("dangerOutlined"));
    confirm->setEnabled(false);
    QObject::connect(field, &QLineEdit::textChanged, confirm, [confirm, slug](const QString &text) { confirm->setEnabled(slugMatches(text, slug)); });
    // The same handover as in askDocsReset: filled just before accept(), read after the wait.
    auto typed = std::make_shared<QString>();
    QObject::connect(confirm, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("project-destroy.confirm"), [dialog, field, typed] {
                         *typed = field->text().trimmed();
                         dialog->accept();
                     }));
    // With the focus already in the field, the slug can be typed without a click first.
    field->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("project-destroy")));
    const int answer = co_await std::move(showing);
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    co_return *typed;
}

// Only informs, so the dialog's result is dropped and the task ends once it is closed. The caller
// should have at least one warning, as an empty list would show the title and the button alone.
QCoro::Task<void> showDestroyWarnings(Navigator *navigator, QStringList warnings)
{
    if (!navigator)
        co_return;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("project-destroy-warnings"), QStringLiteral("Проект удалён, но не всё убралось"), 8);
    for (const QString &warning : warnings) {
        QLabel *line = dangerText(QStringLiteral("• ") + warning, dialog);
        line->setObjectName(QStringLiteral("project-destroy-warnings.line"));
        line->setFixedWidth(460);
        column->addWidget(line);
    }
    // The row is built by hand because dangerButtons puts in a rejecting cancel button every time,
    // and here there is nothing left to cancel.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *done = dangerButton(QStringLiteral("Понятно"), QStringLiteral("project-destroy-warnings.done"), QStringLiteral("filled"), dialog);
    buttons->addWidget(done);
    column->addLayout(buttons);
    QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("project-destroy-warnings")));
    co_await std::move(showing);
}

// Sets five callbacks, replacing what they held; each call of one builds a new dialog.
void addSettingsDialogs(ProjectAdminScreenState::Dialogs &dialogs, Navigator *navigator)
{
    // The callbacks may outlive the navigator. The QPointer turns null with it, and a dialog asked
    // for after that ends at once with false, nullopt or no result instead of opening.
    const QPointer<Navigator> over = navigator;
    dialogs.gatesOff = [over] { return askGatesOff(over); };
    // The lambda is not a coroutine itself: it moves its arguments into the frame of the task it
    // returns, so an open dialog does not depend on the lambda or its parameters.
    dialogs.docsReset = [over](ProjectAdminScreenState::ResetPreview preview, QString slug) {
        return askDocsReset(over, std::move(preview), std::move(slug));
    };
    dialogs.docsResetDone = [over](Json result, QString folder) { return showDocsResetDone(over, std::move(result), std::move(folder)); };
    dialogs.destroy = [over](QString name, QString slug) { return askProjectDestroy(over, std::move(name), std::move(slug)); };
    dialogs.destroyWarnings = [over](QStringList warnings) { return showDestroyWarnings(over, std::move(warnings)); };
}
