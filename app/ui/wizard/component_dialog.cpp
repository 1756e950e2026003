/*
 * Shows a form for a new or existing component and completes with its fields as Json, or with
 * nothing if it is not saved. A single coroutine fills the widgets, wires them, and waits for the
 * dialog to close. Whatever must outlive the widgets, or differ from what they show, is held in
 * shared pointers captured by the handlers.
 */
#include "ui/wizard/component_dialog.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

QLineEdit *componentLine(const QString &text, const char *name, QDialog *dialog)
{
    auto *field = new QLineEdit(text, dialog);
    field->setObjectName(QString::fromLatin1(name));
    return field;
}

} // namespace

QCoro::Task<std::optional<Json>> showComponentDialog(Navigator *navigator, std::optional<Json> component, QList<ComponentKind> kinds,
                                                     QString name)
{
    if (!navigator)
        co_return std::nullopt;
    // Anything but an object starts an empty form, while the title depends only on whether a
    // component was passed.
    const Json start = component && component->is_object() ? *component : Json::object();
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("componentDialog"), component ? QStringLiteral("Компонент") : QStringLiteral("Новый компонент"), 12);
    auto *form = new QFormLayout;
    form->setSpacing(10);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Labels above the fields: beside them, the longest label leaves the fields too narrow for their hints.
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setVerticalSpacing(6);
    QLineEdit *nameField = componentLine(json::string(start, "name"), "component.name", dialog);
    auto *kind = new QComboBox(dialog);
    kind->setObjectName(QStringLiteral("component.kind"));
    // The second half of the pair is what the user reads, the first is stored as item data and is
    // what findData looks up and saving writes.
    for (const ComponentKind &one : kinds)
        kind->addItem(one.second, one.first);
    // The default applies only when the key is absent.
    const QString startKind = start.contains("kind") ? json::asText(json::field(start, "kind")) : QStringLiteral("backend");
    // A kind outside the table shows as "other" but stays as it is unless the user picks another.
    auto chosenKind = std::make_shared<QString>(startKind);
    // The selection is made before the signals are connected, so it cannot overwrite chosenKind.
    // With a kind "worker" missing from the table, the box shows "other" but saving still writes
    // "worker".
    if (const int at = kind->findData(startKind); at >= 0)
        kind->setCurrentIndex(at);
    else if (const int other = kind->findData(QStringLiteral("other")); other >= 0)
        kind->setCurrentIndex(other);
    // Two signals are needed. This one reports any change of the index, by mouse, keyboard or
    // wheel, but stays silent when the shown entry is picked again; activated, below, covers that
    // case, and there "worker" does become "other".
    QObject::connect(kind, &QComboBox::currentIndexChanged, dialog, [kind, chosenKind](int index) {
        if (index >= 0)
            *chosenKind = kind->itemData(index).toString();
    });
    QObject::connect(kind, &QComboBox::activated, dialog, Telemetry::onArg<int>(QStringLiteral("component.kind"), [kind, chosenKind](int index) {
        // Picking the shown entry again is a choice too.
        if (index >= 0)
            *chosenKind = kind->itemData(index).toString();
    }));
    QLineEdit *path = componentLine(json::asText(json::field(start, "path")), "component.path", dialog);
    path->setPlaceholderText(QStringLiteral("mobile/"));
    QLineEdit *stack = componentLine(json::asText(json::field(start, "stack")), "component.stack", dialog);
    stack->setPlaceholderText(QStringLiteral("Python, FastAPI, PostgreSQL"));
    QStringList platformNames;
    for (const Json &platform : json::array(start, "platforms"))
        platformNames << json::textForm(platform);
    // Joined with commas for editing; saving splits the text the same way.
    QLineEdit *platforms = componentLine(platformNames.join(QStringLiteral(", ")), "component.platforms", dialog);
    platforms->setPlaceholderText(QStringLiteral("Android, iOS"));
    auto *purpose = new QPlainTextEdit(json::string(start, "purpose"), dialog);
    purpose->setObjectName(QStringLiteral("component.purpose"));
    // Tab then moves to the next field instead of inserting a tab character.
    purpose->setTabChangesFocus(true);
    const int line = purpose->fontMetrics().lineSpacing();
    // Room for two to four lines plus 16 pixels: with a line spacing of 17 the height stays
    // between 50 and 84.
    purpose->setMinimumHeight(line * 2 + 16);
    purpose->setMaximumHeight(line * 4 + 16);
    form->addRow(QStringLiteral("Название"), nameField);
    form->addRow(QStringLiteral("Тип"), kind);
    form->addRow(QStringLiteral("Путь в репозитории"), path);
    form->addRow(QStringLiteral("Стек"), stack);
    form->addRow(QStringLiteral("Платформы через запятую"), platforms);
    form->addRow(QStringLiteral("Что делает"), purpose);
    column->addLayout(form);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *save = new QPushButton(QStringLiteral("Сохранить"), dialog);
    save->setObjectName(QStringLiteral("component.save"));
    setStyleRole(save, "variant", QStringLiteral("filled"));
    row->addWidget(cancel);
    row->addWidget(save);
    column->addSpacing(6);
    column->addLayout(row);
    dialog->setFixedWidth(480);
    // A component needs its name.
    const auto named = [save, nameField] { save->setEnabled(!nameField->text().trimmed().isEmpty()); };
    // Called once by hand, because the initial text was set before the connection and sends no
    // signal; a new component therefore opens with saving disabled.
    named();
    QObject::connect(nameField, &QLineEdit::textChanged, save, named);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The fields are read on the press: the dialog may be gone by the time the result is awaited.
    auto fields = std::make_shared<std::optional<Json>>();
    // Builds a new object of these six keys; other keys of the component passed in are not carried
    // over. The fields are stored before accept(), so they are ready when the wait ends.
    QObject::connect(save, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("component.save"), [=] {
        Json list = Json::array();
        // Empty parts are skipped by the split and blank ones by the trim: "Android, , iOS," gives
        // "Android" and "iOS".
        for (const QString &platform : platforms->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (!platform.trimmed().isEmpty())
                list.push_back(json::str(platform.trimmed()));
        *fields = Json{{"name", json::str(nameField->text().trimmed())},
                       {"kind", json::str(*chosenKind)},
                       {"path", json::str(path->text().trimmed())},
                       {"stack", json::str(stack->text().trimmed())},
                       {"platforms", list},
                       {"purpose", json::str(purpose->toPlainText().trimmed())}};
        dialog->accept();
    }));
    nameField->setFocus();

    auto showing = navigator->showDialog(dialog, Telemetry::dialog(name));
    const int result = co_await std::move(showing);
    // Cancelling, or closing the dialog in any other way than accepting it, gives no value. Past
    // this point only the shared fields are read, never the widgets.
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *fields;
}
