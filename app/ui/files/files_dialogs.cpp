/*
 * Holds the files view's dialogs as coroutines: each builds its widgets, hands the dialog to the
 * navigator, waits for it to close and returns the user's choice. Nothing is uploaded, generated
 * or repaired here; the caller acts on the returned paths, type key or fix id. Without a navigator
 * a dialog function finishes at once with its empty answer. Arguments are taken by value because
 * they must live on in the coroutine while the dialog is open. Small helpers at the top give the
 * dialogs the same buttons, scroll areas and type boxes.
 */
#include "ui/files/files_dialogs.h"

#include "services/files/doc_vocabulary.h"
#include "services/files/upload_choice.h"
#include "services/platform_client/telemetry.h"
#include "services/repo_sync/git_sync.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/elided_label.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

// Push buttons inside a QDialog are auto-default unless told otherwise, so Enter could press one
// of them. Switching that off keeps a stray Enter from uploading files or choosing a fix.
QPushButton *dialogButton(const QString &text, const QString &variant, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    setStyleRole(button, "variant", variant);
    button->setAutoDefault(false);
    return button;
}

// The fixed width keeps a long text from stretching the dialog.
QLabel *wrapped(const QString &text, QWidget *parent, int width, int pixels = 14)
{
    QLabel *label = plainLabel(text, pixels, parent);
    label->setFixedWidth(width);
    return label;
}

// Accepts both separators, even mixed in one path: for "C:\a/b.txt" the last backslash is at 2 and
// the last slash at 4, so the cut gives "b.txt". With no separator both searches return -1 and the
// whole string comes back; a path that ends in a separator gives an empty string.
QString lastPart(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

QFont monoFont(int pixels)
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(pixels);
    return mono;
}

// The inner widget must already have its layout when it comes here, as QScrollArea requires; the
// area then owns it. It is resized to the viewport's width and there is no horizontal scroll bar,
// so content with a larger minimum width would be cut off at the side.
QScrollArea *scrollOf(QWidget *inner, QSize size)
{
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(inner);
    area->setFixedSize(size);
    return area;
}

// The pairs are key first, label second. The label is shown and the key is stored as item data, so
// callers read the choice with currentData() and never depend on the visible wording.
QComboBox *typeBox(const QString &name, const QList<QPair<QString, QString>> &types, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    for (const auto &[key, label] : types)
        box->addItem(label, key);
    return box;
}

} // namespace


// An empty result means there is nothing to say, which happens for a single file of a type not
// named here; the upload dialog then hides its hint label. The first two hints do not depend on
// the number of files.
QString uploadTypeHint(const QString &type, bool many)
{
    if (type == QLatin1String("example"))
        return QStringLiteral("Настоящий отчёт или выгрузка заказчика (Excel и др.). Утверждать не нужно: файл сразу ляжет в docs/examples/ "
                              "репозитория, а агент разработки сверит с ним результат.");
    if (type == QLatin1String("upload") || type == QLatin1String("other"))
        return QStringLiteral("Материалы проекта: встречи, отчёты, переписка, старые версии требований. После загрузки их можно разобрать — "
                              "выжимка, правки BRD и ФТ пунктами, исходники в архив.");
    return many ? QStringLiteral("Каждый файл покажется текстом перед тем, как стать документом.") : QString();
}

// Returns the ticked paths after "Загрузить выбранные". Refusing, closing the dialog and a missing
// navigator all give an empty list, so the caller cannot tell them apart.
QCoro::Task<QStringList> showNewFilesDialog(Navigator *navigator, QString folder, QStringList paths)
{
    if (!navigator)
        co_return QStringList();
    // The ticks live in this shared object, not in the check boxes. The button handlers and the
    // coroutine hold it together, so the answer can still be read after the dialog has closed.
    auto choice = std::make_shared<UploadChoice>(folder, paths);
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("new-files"),
                                       QStringLiteral("Новые файлы в папке — ") + QString::number(paths.size()), 10);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    // Runs parallel to choice->entries(): check box i belongs to entry i. The code below pairs
    // them by index, so a row must not be skipped or reordered, and the entries must keep their
    // order while the dialog is open.
    QList<QCheckBox *> checks;
    for (const auto &[path, ticked] : choice->entries()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *check = new QCheckBox(list);
        check->setObjectName(QStringLiteral("new-files.pick"));
        // The row's texts are separate labels, so the box itself has no caption; the accessible
        // name tells screen readers which file it stands for.
        check->setAccessibleName(path);
        check->setChecked(ticked);
        row->addWidget(check, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        QLabel *name = plainLabel(lastPart(path), 13, list, false);
        name->setMinimumWidth(0);
        // With the Ignored policy and no minimum width, the label's size hint no longer counts, so
        // a long file name cannot force the list wider than its scroll area.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(name);
        auto *where = new ElidedLabel(list);
        where->setFont(sizedFont(where->font(), 11));
        setStyleRole(where, "role", QStringLiteral("muted"));
        // A shared document is shown relative to the folder. With folder "C:\work" (7 characters)
        // and path "C:\work\docs\a.md", mid(8) leaves "docs\a.md"; the extra 1 drops the
        // separator, so the folder is expected without a trailing one. Other files show their full
        // path.
        const bool shared = GitSync::isSharedDoc(folder, path);
        where->setFullText(shared ? QDir::toNativeSeparators(path).mid(QDir::toNativeSeparators(folder).size() + 1) +
                                        QStringLiteral(" — в docs/ всей команды")
                                  : path);
        texts->addWidget(where);
        row->addLayout(texts, 1);
        rows->addLayout(row);
        checks << check;
    }
    rows->addStretch(1);
    column->addWidget(scrollOf(list, QSize(480, 280)));
    auto *buttons = new QHBoxLayout;
    // This button and the upload button start without text, because their captions depend on the
    // ticks; refresh() fills them in before the dialog is shown.
    QPushButton *all = dialogButton(QString(), QStringLiteral("text"), dialog);
    all->setObjectName(QStringLiteral("new-files.pick-all"));
    QPushButton *skip = dialogButton(QStringLiteral("Не загружать"), QStringLiteral("text"), dialog);
    QPushButton *upload = dialogButton(QString(), QStringLiteral("filled"), dialog);
    upload->setObjectName(QStringLiteral("new-files.upload"));
    buttons->addWidget(all);
    buttons->addStretch(1);
    buttons->addWidget(skip);
    buttons->addWidget(upload);
    column->addLayout(buttons);
    // Copies the state of choice into the widgets, never the other way round. Every handler that
    // changes a tick must call it afterwards, or the captions and the count go stale.
    const auto refresh = [choice, checks, all, upload] {
        for (int i = 0; i < checks.size(); ++i) {
            // setChecked() would emit toggled, whose handler writes to choice and calls refresh()
            // again. Blocking the signal avoids that recursion, and also a separate pick event for
            // every box changed by "Отметить все".
            const QSignalBlocker quiet(checks[i]);
            checks[i]->setChecked(choice->entries()[i].second);
        }
        all->setText(choice->allTicked() ? QStringLiteral("Снять все") : QStringLiteral("Отметить все"));
        upload->setText(QStringLiteral("Загрузить выбранные (") + QString::number(choice->tickedCount()) + QLatin1Char(')'));
        // With nothing ticked there is nothing to upload, so this button cannot confirm an empty
        // choice.
        upload->setEnabled(choice->tickedCount() > 0);
    };
    for (int i = 0; i < checks.size(); ++i) {
        // Copied, because the handler needs the path on later clicks, when this loop is long over.
        const QString path = choice->entries()[i].first;
        QObject::connect(checks[i], &QCheckBox::toggled, dialog,
                         Telemetry::onArg<bool>(QStringLiteral("new-files.pick"), [choice, path, refresh](bool on) {
                             choice->set(path, on);
                             refresh();
                         }));
    }
    // The label set by refresh() follows allTicked(): it offers to clear when everything is ticked
    // and to tick everything otherwise.
    QObject::connect(all, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("new-files.pick-all"), [choice, refresh] {
                         choice->toggleAll();
                         refresh();
                     }));
    QObject::connect(skip, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(upload, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("new-files.upload"), [dialog] { dialog->accept(); }));
    refresh();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("new-files")));
    const int answer = co_await std::move(showing);
    co_return answer == QDialog::Accepted ? choice->ticked() : QStringList();
}

// Returns the id of the chosen fix, or an empty string when the user keeps things as they are,
// closes the dialog, or there is no navigator. The fix's command is only displayed; carrying it
// out is up to the caller.
QCoro::Task<QString> showSyncConflictDialog(Navigator *navigator, GitSyncException conflict)
{
    if (!navigator)
        co_return QString();
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("sync-conflict"), QStringLiteral("Правки разошлись"), 10);
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 8, 0);
    rows->setSpacing(8);
    rows->addWidget(plainLabel(conflict.message(), 14, content));
    const QStringList &files = conflict.files();
    if (!files.isEmpty()) {
        QLabel *heading = plainLabel(QStringLiteral("Спорные файлы:"), 14, content);
        heading->setFont(sizedFont(heading->font(), 14, QFont::Bold));
        rows->addWidget(heading);
        // At most 12 names are listed, and the rest are counted in one line: 15 files give 12
        // lines and "…и ещё 3", while exactly 12 give no such line.
        for (const QString &file : files.mid(0, 12)) {
            QLabel *line = plainLabel(QStringLiteral("• ") + file, 13, content);
            line->setObjectName(QStringLiteral("sync-conflict.file"));
            line->setFont(monoFont(13));
            rows->addWidget(line);
        }
        if (files.size() > 12) {
            QLabel *more = plainLabel(QStringLiteral("…и ещё ") + QString::number(files.size() - 12), 13, content);
            more->setObjectName(QStringLiteral("sync-conflict.more"));
            rows->addWidget(more);
        }
    }
    // Shared by the fix buttons and the coroutine. It stays empty until a fix is pressed, and that
    // emptiness is what later stands for "no choice".
    auto chosen = std::make_shared<QString>();
    for (const GitFix &fix : conflict.fixes()) {
        QPushButton *button = dialogButton(fix.label, QStringLiteral("tonal"), content);
        button->setObjectName(QStringLiteral("sync-conflict.fix.") + fix.id);
        const QString id = fix.id;
        // The id has to be stored before accept(), because accepting ends the wait and the
        // coroutine then returns the stored value.
        QObject::connect(button, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("sync-conflict.fix"), [dialog, chosen, id] {
                             *chosen = id;
                             dialog->accept();
                         }));
        rows->addWidget(button, 0, Qt::AlignLeft);
        rows->addWidget(plainLabel(fix.explanation, 12, content));
        QLabel *command = plainLabel(fix.command, 11, content);
        command->setFont(monoFont(11));
        setStyleRole(command, "role", QStringLiteral("muted"));
        // Lets the user select the command and copy it, for example to run it by hand.
        command->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows->addWidget(command);
    }
    rows->addStretch(1);
    // 8 pixels narrower than the scroll area below. Keep it below the area's width: there is no
    // horizontal scroll bar to reach anything wider.
    content->setFixedWidth(552);
    column->addWidget(scrollOf(content, QSize(560, 420)));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *keep = dialogButton(QStringLiteral("Ничего не менять"), QStringLiteral("text"), dialog);
    keep->setObjectName(QStringLiteral("sync-conflict.keep"));
    QObject::connect(keep, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("sync-conflict.keep"), [dialog] { dialog->reject(); }));
    buttons->addWidget(keep);
    column->addLayout(buttons);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("sync-conflict")));
    // The dialog's result is not looked at, since the stored id already tells a chosen fix from a
    // refusal.
    co_await std::move(showing);
    co_return *chosen;
}

// The name is used three times: for the dialog, as the prefix of the text view's object name, and
// for telemetry. The text goes in as plain text, so markup in it appears literally, and a long
// text scrolls inside the fixed view.
QCoro::Task<void> showFilesTextDialog(Navigator *navigator, QString name, QString title, QString text, QString button, bool small)
{
    if (!navigator)
        co_return;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, name, title, 12);
    auto *view = new QPlainTextEdit(dialog);
    view->setObjectName(name + QStringLiteral(".text"));
    view->setReadOnly(true);
    // Must follow setReadOnly(), which sets interaction flags of its own and would replace these.
    // Keyboard selection is added so that the text can be copied without a mouse.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFrameShape(QFrame::NoFrame);
    view->setFont(sizedFont(view->font(), small ? 12 : 14));
    view->setPlainText(text);
    view->setFixedSize(520, 220);
    column->addWidget(view);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *close = dialogButton(button, QStringLiteral("text"), dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(close);
    column->addLayout(buttons);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(name));
    co_await std::move(showing);
}

// Returns the key of the chosen type, or no value when the user cancels or there is no navigator.
// One type is chosen for all the paths together.
QCoro::Task<std::optional<QString>> showUploadTypeDialog(Navigator *navigator, QStringList paths)
{
    if (!navigator)
        co_return std::nullopt;
    const bool many = paths.size() > 1;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("upload-type"),
                                       many ? QStringLiteral("Загрузка файлов: ") + QString::number(paths.size()) : QStringLiteral("Загрузка файла"), 8);
    // A long file name is cut to the dialog's width, whole in its tool tip, and never widens the dialog.
    for (const QString &path : paths.mid(0, 6)) {
        auto *name = new ElidedLabel(dialog);
        name->setObjectName(QStringLiteral("upload-type.file"));
        name->setFont(sizedFont(name->font(), 12));
        name->setFixedWidth(440);
        name->setFullText(lastPart(path));
        column->addWidget(name);
    }
    if (paths.size() > 6) {
        QLabel *more = plainLabel(QStringLiteral("… и ещё ") + QString::number(paths.size() - 6), 12, dialog, false);
        more->setObjectName(QStringLiteral("upload-type.file"));
        column->addWidget(more);
    }
    column->addSpacing(6);
    column->addWidget(plainLabel(many ? QStringLiteral("Что это за документы") : QStringLiteral("Что это за документ"), 13, dialog));
    QList<QPair<QString, QString>> types;
    for (const QString &type : uploadDocTypes())
        types.append({type, docTypeLabel(type)});
    QComboBox *box = typeBox(QStringLiteral("upload-type.type"), types, dialog);
    column->addWidget(box);
    QLabel *hint = wrapped(uploadTypeHint(QStringLiteral("upload"), many), dialog, 440, 12);
    hint->setObjectName(QStringLiteral("upload-type.hint"));
    setStyleRole(hint, "role", QStringLiteral("muted"));
    column->addWidget(hint);
    // Falls back to "upload" when the box has no key to give, so a confirmed dialog never returns
    // an empty type. The hint handler below uses the same fallback, and the two should stay in
    // step.
    const auto chosenType = [box] {
        const QString key = box->currentData().toString();
        return key.isEmpty() ? QStringLiteral("upload") : key;
    };
    const auto pickType = Telemetry::onValue<QString>(QStringLiteral("upload-type.type"), [hint, many](QString type) {
        hint->setText(uploadTypeHint(type.isEmpty() ? QStringLiteral("upload") : type, many));
        // The hint can be empty for a single file; hiding the label then leaves no blank gap, and
        // a later pick that has a hint brings it back.
        hint->setVisible(!hint->text().isEmpty());
    });
    // activated is emitted for the user's own picks, not when code changes the current item, so
    // only real choices reach the telemetry wrapper.
    QObject::connect(box, &QComboBox::activated, dialog, [box, pickType](int) { pickType(box->currentData().toString()); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = dialogButton(QStringLiteral("Отмена"), QStringLiteral("text"), dialog);
    QPushButton *confirm = dialogButton(many ? QStringLiteral("Загрузить (") + QString::number(paths.size()) + QLatin1Char(')')
                                             : QStringLiteral("Загрузить"),
                                        QStringLiteral("filled"), dialog);
    confirm->setObjectName(QStringLiteral("upload-type.confirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("upload-type.confirm"), [dialog] { dialog->accept(); }));
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("upload-type")));
    const int answer = co_await std::move(showing);
    // Anything but an explicit confirmation, including closing the window, counts as cancelling.
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    co_return chosenType();
}

// Returns the key of the document to generate, or no value on cancel. It only asks; starting the
// generation is left to the caller.
QCoro::Task<std::optional<QString>> showGenerateDialog(Navigator *navigator)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("doc-generate"), QStringLiteral("Собрать документ с помощью ИИ"), 10);
    column->addWidget(wrapped(QStringLiteral("Агент платформы соберёт документ из материалов проекта: ответов интервью, переписки, "
                                             "транскриптов и утверждённых документов. Спецификация и план работ собираются только из "
                                             "утверждённого."),
                              dialog, 440));
    column->addWidget(plainLabel(QStringLiteral("Что собрать"), 13, dialog));
    QComboBox *box = typeBox(QStringLiteral("doc-generate.type"), generatedDocTypes(), dialog);
    column->addWidget(box);
    // The handler is empty on purpose: no other widget depends on the type, and the key is read
    // from the box after confirmation. The wrapper is there for the telemetry of the pick.
    const auto pickType = Telemetry::onValue<QString>(QStringLiteral("doc-generate.type"), [](QString) {});
    QObject::connect(box, &QComboBox::activated, dialog, [box, pickType](int) { pickType(box->currentData().toString()); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = dialogButton(QStringLiteral("Отмена"), QStringLiteral("text"), dialog);
    QPushButton *confirm = dialogButton(QStringLiteral("Собрать"), QStringLiteral("filled"), dialog);
    confirm->setObjectName(QStringLiteral("doc-generate.confirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("doc-generate.confirm"), [dialog] { dialog->accept(); }));
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("doc-generate")));
    const int answer = co_await std::move(showing);
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    const QString key = box->currentData().toString();
    // An empty key, as from a box without items, becomes "requirements", so a confirmed answer
    // always names a type.
    co_return key.isEmpty() ? QStringLiteral("requirements") : key;
}

// Body and footer are each left out when empty, together with their spacing, so the dialog may
// come down to its title and the close button. There is no answer to return: the coroutine just
// completes once the dialog closes.
QCoro::Task<void> showDocChangesDialog(Navigator *navigator, QString title, QString body, QString footer)
{
    if (!navigator)
        co_return;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("doc-changes"), title, 10);
    if (!body.isEmpty()) {
        QLabel *text = wrapped(body, dialog, 520);
        text->setObjectName(QStringLiteral("doc-changes.body"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
    }
    if (!footer.isEmpty()) {
        column->addSpacing(6);
        QLabel *note = wrapped(footer, dialog, 520, 12);
        note->setObjectName(QStringLiteral("doc-changes.footer"));
        column->addWidget(note);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *close = dialogButton(QStringLiteral("Закрыть"), QStringLiteral("text"), dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(close);
    column->addLayout(buttons);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("doc-changes")));
    co_await std::move(showing);
}
