/*
 * Lists the documents recorded for a version, lets the user tick those to bring back, and returns
 * the ticked ids. Each row's checkbox edits one shared list, and that list drives the number on
 * the restore button and whether it can be pressed. The coroutine suspends while the dialog is
 * open and reads the same list once it closes. It restores nothing itself: the caller acts on the
 * ids.
 */
#include "ui/artifacts/version_docs_dialog.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

// Absence is tested before change, so a document that is gone is reported as gone whatever its
// `changed` flag says. For a changed one with version 3 and current_version 5 the text names
// edition 3 in the version and 5 now; an unchanged one names just edition 3.
QString docSubtitle(const Json &item)
{
    const QString version = json::asText(json::field(item, "version"));
    if (!json::boolean(item, "exists"))
        return QStringLiteral("в версии — редакция ") + version + QStringLiteral("; документа больше нет");
    if (json::boolean(item, "changed"))
        return QStringLiteral("в версии — редакция ") + version + QStringLiteral(", сейчас — ")
             + json::asText(json::field(item, "current_version"));
    return QStringLiteral("не менялся с версии (редакция ") + version + QLatin1Char(')');
}

} // namespace

QCoro::Task<std::optional<QStringList>> askVersionDocs(Navigator *navigator, Json comparison, QString label)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("version-docs"), QStringLiteral("Документы версии ") + label, 10);
    dialog->setFixedSize(620, 440);
    QList<Json> items;
    // Entries that are not objects are dropped here, so the row code below reads fields from
    // objects only. If nothing is left, the dialog still opens, with the text that there is no
    // snapshot and no tag mentioned.
    for (const Json &item : json::array(comparison, "items"))
        if (item.is_object())
            items << item;
    QString about = QStringLiteral("Снимка документов у версии нет.");
    if (!items.isEmpty()) {
        about = QStringLiteral("Какая редакция каждого документа была в версии. Отмеченные вернутся к ней новыми редакциями — история не "
                               "теряется, вернуться обратно можно так же.");
        const QString docsTag = json::string(comparison, "docs_tag");
        if (!docsTag.isEmpty())
            about += QStringLiteral(" В репозитории документов — метка ") + docsTag + QLatin1Char('.');
    }
    QLabel *aboutLabel = plainLabel(about, 13, dialog);
    aboutLabel->setObjectName(QStringLiteral("version-docs.about"));
    column->addWidget(aboutLabel);

    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    // Shared between the checkbox handlers and this coroutine, so the choice can still be read
    // after the dialog has closed, whatever has become of its widgets.
    auto chosen = std::make_shared<QStringList>();
    auto *restore = new QPushButton(dialog);
    // The button is created before the rows because this lambda needs it, and each row's handler
    // keeps its own copy of the lambda. The captures are therefore a pointer and a shared pointer,
    // not references to locals.
    const auto count = [restore, chosen] {
        restore->setText(QStringLiteral("Вернуть к версии (") + QString::number(chosen->size()) + QLatin1Char(')'));
        restore->setEnabled(!chosen->isEmpty());
    };
    const QColor muted = TrelkTokens::of(dialog->palette()).muted();
    for (const Json &item : items) {
        auto *row = new QWidget(list);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(8);
        auto *check = new QCheckBox(row);
        const QString id = json::asText(json::field(item, "id"));
        check->setObjectName(QStringLiteral("doc-") + id);
        // Only a document that still exists and differs from the version can be ticked; the other
        // rows are there for information.
        check->setEnabled(json::boolean(item, "changed") && json::boolean(item, "exists"));
        line->addWidget(check, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(plainLabel(json::string(item, "title"), 14, row));
        QLabel *sub = plainLabel(docSubtitle(item), 12, row);
        sub->setObjectName(QStringLiteral("docSubtitle"));
        sub->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));
        texts->addWidget(sub);
        line->addLayout(texts, 1);
        QObject::connect(check, &QCheckBox::toggled, dialog, [chosen, id, count](bool on) {
            // Removing first keeps an id in the list once at most, and a new tick goes to the end:
            // ticking A, then B, then clearing and ticking A again gives B, A.
            chosen->removeAll(id);
            if (on)
                chosen->append(id);
            count();
        });
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), dialog);
    setStyleRole(close, "variant", QStringLiteral("text"));
    restore->setObjectName(QStringLiteral("version-docs.restore"));
    setStyleRole(restore, "variant", QStringLiteral("filled"));
    close->setAutoDefault(false);
    restore->setAutoDefault(false);
    // No checkbox has fired yet, so this first call sets the text to (0) and disables the button.
    count();
    buttons->addWidget(close);
    buttons->addWidget(restore);
    column->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(restore, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("version-docs.restore"), [dialog] { dialog->accept(); }));
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("version-docs")));
    const int answer = co_await std::move(showing);
    // Closing and an empty choice give the same answer, so a returned list always holds at least
    // one id.
    if (answer != QDialog::Accepted || chosen->isEmpty())
        co_return std::nullopt;
    co_return *chosen;
}
