/*
 * Asks which copy to keep of each file that lies both in docs and in a folder beside it, and
 * returns the answers. showDocsFoldDialog builds the state and the dialog over it, waits for the
 * dialog to close and hands back the picks if it was accepted. Every duplicate gets a radio group
 * whose button ids are DocsKeep values, so an id converts straight to a pick and back. A click
 * goes to the state's pick, and the state's changed signal comes back to all the groups, because
 * one pick may alter that of another file.
 */
#include "ui/intake/docs_fold_dialog.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/divider.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/intake/docs_fold_dialog_state.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int foldWidth = 600;

// One choice: the radio with its title, the muted line under it.
QWidget *foldOption(const QString &objectName, const QString &title, const QString &subtitle, QButtonGroup *group, int id, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(0);
    auto *radio = new QRadioButton(title, row);
    radio->setObjectName(objectName);
    radio->setFont(sizedFont(radio->font(), 13));
    // The id is the DocsKeep value itself. Left out, the group would hand out negative ids of its
    // own, and neither the lookup by pick nor the conversion of a clicked id would work.
    group->addButton(radio, id);
    column->addWidget(radio);
    auto *under = plainLabel(subtitle, 12, row);
    setStyleRole(under, "role", QStringLiteral("muted"));
    under->setContentsMargins(20, 0, 0, 0);
    column->addWidget(under);
    return row;
}

} // namespace

QCoro::Task<std::optional<QMap<QString, DocsKeep>>> showDocsFoldDialog(Navigator *navigator, QList<DocsDuplicate> duplicates)
{
    // An empty list opens no dialog and gives the same answer as a cancel, so the caller can't
    // tell the two apart.
    if (!navigator || duplicates.isEmpty())
        co_return std::nullopt;
    // The state comes first because the dialog's constructor reads it. It is then made the
    // dialog's child, so that both go together.
    auto *state = new DocsFoldDialogState(std::move(duplicates));
    auto *dialog = new DocsFoldDialog(state);
    state->setParent(dialog);
    // Shared between this coroutine and the handler below, so the answer can be read after the
    // wait whether or not the dialog still exists.
    auto picks = std::make_shared<std::optional<QMap<QString, DocsKeep>>>();
    // The picks are copied at the moment of acceptance. A cancel never gets here, so the optional
    // stays empty.
    QObject::connect(dialog, &QDialog::accepted, dialog, [state, picks] { *picks = state->picks(); });
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("docs-fold")));
    co_await std::move(showing);
    co_return *picks;
}

DocsFoldDialog::DocsFoldDialog(DocsFoldDialogState *state, QWidget *parent) : QDialog(parent), _state(state)
{
    setModal(true);
    const QString variant = _state->variant();
    QVBoxLayout *outer = dialogColumn(this, QStringLiteral("docsFoldDialog"), QStringLiteral("Папка ") + variant + QStringLiteral(" → docs: какие версии оставить?"), 12);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("docsFoldScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    // The width is fixed because horizontal scrolling is off: the long texts wrap within it
    // instead of running out of view.
    content->setFixedWidth(foldWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(plainLabel(QStringLiteral("Служебная папка документов проекта — docs. В репозитории рядом с ней лежит ") + variant +
                                     QStringLiteral(": на маке и Windows это одна и та же папка, и синхронизация не проходит. Helper перенесёт всё из ") +
                                     variant +
                                     QStringLiteral(" в docs и добавит к тому, что там уже есть. Файлы ниже есть в обеих папках, но различаются — "
                                                    "выберите, какой оставить."),
                                 13, content));
    // Collected for the changed handler below, which takes a copy of the list. The groups
    // themselves belong to content and live as long as it does.
    QList<std::pair<QString, QButtonGroup *>> groups;
    for (const DocsDuplicate &duplicate : _state->duplicates()) {
        const QString key = duplicate.key();
        auto *name = plainLabel(duplicate.name, 13, content);
        setStyleRole(name, "role", QStringLiteral("title"));
        column->addWidget(name);
        // The group is what makes the three choices exclude one another. Radio buttons do so by
        // themselves only under a common parent, and foldOption puts each into a row of its own.
        auto *group = new QButtonGroup(content);
        // Only the last part of the path is shown: "docs/notes/plan-2.md" would read "plan-2.md".
        const QString both = duplicate.bothName.section(QLatin1Char('/'), -1);
        column->addWidget(foldOption(QStringLiteral("docsFold.docs"), QStringLiteral("из ") + DocsFoldDialogState::folderOf(duplicate.docsEntry.path),
                                     DocsFoldDialogState::sizeText(duplicate.docsEntry.size) + QStringLiteral(" · изменён ") +
                                         DocsFoldDialogState::dateText(duplicate.docsChanged),
                                     group, int(DocsKeep::docs), content));
        column->addWidget(foldOption(QStringLiteral("docsFold.other"), QStringLiteral("из ") + DocsFoldDialogState::folderOf(duplicate.otherEntry.path),
                                     DocsFoldDialogState::sizeText(duplicate.otherEntry.size) + QStringLiteral(" · изменён ") +
                                         DocsFoldDialogState::dateText(duplicate.otherChanged),
                                     group, int(DocsKeep::other), content));
        column->addWidget(foldOption(QStringLiteral("docsFold.both"), QStringLiteral("оставить оба"), QStringLiteral("вторая версия ляжет рядом: ") + both,
                                     group, int(DocsKeep::both), content));
        // Shows the choice the state's constructor made. The picks hold an entry for every
        // duplicate's key, so the value found here is a real choice and not a default.
        group->button(int(_state->picks().value(key)))->setChecked(true);
        // idClicked comes from the user's clicks and not from setChecked, so neither the first
        // choice above nor the update below calls pick again. The key is captured by value, as the
        // loop's variable is gone by then.
        connect(group, &QButtonGroup::idClicked, this, [this, key](int id) { _state->pick(key, DocsKeep(id)); });
        groups.append({key, group});
        column->addWidget(new Divider(Qt::Horizontal, content));
    }
    // A choice may move another copy of the same place aside.
    connect(_state, &Notifier::changed, this, [this, groups] {
        // Goes through all the groups, since the signal does not say which pick changed. Example:
        // two copies compete for one name and the first is set to other; choosing other for the
        // second turns the first to both, and its radio moves here.
        for (const auto &[key, group] : groups)
            if (QAbstractButton *button = group->button(int(_state->picks().value(key))); button && !button->isChecked())
                button->setChecked(true);
    });
    // Takes up the spare height, so a short list stays at the top.
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("docsFold.cancel"));
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *confirm = new QPushButton(QStringLiteral("Перенести в docs"), this);
    confirm->setObjectName(QStringLiteral("docsFold.confirm"));
    setStyleRole(confirm, "variant", QStringLiteral("filled"));
    connect(confirm, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("docs-fold.confirm"), [this] { accept(); }));
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    outer->addLayout(actions);
    // 600 + 24 + 24 + 12 makes 660, and the dialog opens at 660 by 560. It has to follow
    // foldWidth: a window narrower than the content would cut it off, with no bar to scroll
    // sideways.
    setMinimumWidth(foldWidth + 24 + 24 + 12);
    resize(minimumWidth(), 560);
}
