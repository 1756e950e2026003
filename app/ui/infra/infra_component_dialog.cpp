// The component editor: the fields of one component and its environment variables, on a copy that only
// "Сохранить" hands back.
#include "ui/infra/infra_screen.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/infra/infra_glyphs.h"
#include "ui/common/navigator.h"
#include "ui/infra/infra_form_fields.h"
#include "ui/local_run/run_panel_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

using namespace runparts;
using namespace infraform;
using Draft = InfraComponents::ComponentDraft;
using EnvRow = InfraComponents::EnvRow;

// Each option pairs the shown text with a value kept as item data. The editor reads the data, so
// the wording can change without touching what is saved.
QComboBox *choice(const QList<std::pair<QString, QString>> &options, const QString &chosen, const QString &name)
{
    auto *combo = new QComboBox;
    combo->setObjectName(name);
    for (const auto &[text, value] : options)
        combo->addItem(text, value);
    // findData gives -1 for a value that is not among the options, and the first option is then
    // chosen. A kind other than "web" or "worker" would thus show as "web" and be handed back as
    // "web".
    combo->setCurrentIndex(std::max(0, combo->findData(chosen)));
    return combo;
}

// Only a row that is marked secret and has a digest gets the hint about the saved value; both are
// needed, so a newly added secret reads like a plain variable.
QString valueHint(const EnvRow &row)
{
    return row.secret && !row.digest.isEmpty() ? QStringLiteral("сохранено (") + row.digest + QStringLiteral(") — пусто оставит как есть")
                                               : QStringLiteral("значение");
}

// The value field grows with its text from one line to four.
void fitLines(QPlainTextEdit *edit)
{
    // Empty text still counts as one line, and a longer one stops at four. With a line spacing of
    // 16 that gives heights from 30 to 78, and six lines get 78 as well.
    const int lines = std::clamp(int(edit->document()->lineCount()), 1, 4);
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + 14);
}

// The constructor fills the fields from the draft, and result builds a new draft from them. The
// plain fields are read from their widgets at that moment, while the variables are kept up to date
// in _env as the user types.
class ComponentEditor : public QDialog {
public:
    ComponentEditor(const Draft &draft, bool isNew) : _draft(draft)
    {
        setObjectName(QStringLiteral("component-edit"));
        const QString title = isNew ? QStringLiteral("Новый компонент") : QStringLiteral("Компонент");
        setWindowTitle(title);
        resize(560, 640);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(24, 22, 24, 18);
        outer->setSpacing(12);
        QLabel *heading = label(title, this, 16);
        setStyleRole(heading, "role", QStringLiteral("title"));
        outer->addWidget(heading);
        auto *scroll = new QScrollArea(this);
        // The content takes the width of the view, so only the height scrolls. The heading and the
        // buttons are in the outer layout and stay in sight.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget(scroll);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 8, 0);
        column->setSpacing(10);
        scroll->setWidget(content);
        outer->addWidget(scroll, 1);

        _name = line(draft.name, QStringLiteral("componentName"));
        column->addWidget(field(QStringLiteral("Имя"), _name,
                                QStringLiteral("строчные латинские, цифры и дефис — имя попадает в домен и в объекты кластера"), content));
        _kind = choice({{QStringLiteral("web — принимает запросы"), QStringLiteral("web")},
                        {QStringLiteral("worker — фоновая работа"), QStringLiteral("worker")}},
                       draft.kind, QStringLiteral("componentKind"));
        column->addWidget(field(QStringLiteral("Тип"), _kind, {}, content));
        _source = choice({{QStringLiteral("сборка из репозитория"), QStringLiteral("build")}, {QStringLiteral("готовый образ"), QStringLiteral("image")}},
                         draft.sourceType, QStringLiteral("componentSource"));
        column->addWidget(field(QStringLiteral("Откуда берётся"), _source, {}, content));
        _path = line(draft.path, QStringLiteral("componentPath"), QStringLiteral("."));
        // The row is kept along with its field so that _showFields can hide the caption and the
        // field together; the image and the port do the same.
        _pathRow = field(QStringLiteral("Путь в репозитории"), _path, {}, content);
        column->addWidget(_pathRow);
        _image = line(draft.image, QStringLiteral("componentImage"), QStringLiteral("registry.example.com/team/app:1.0"));
        _imageRow = field(QStringLiteral("Образ"), _image, {}, content);
        column->addWidget(_imageRow);
        _port = line(draft.port, QStringLiteral("componentPort"));
        // The hint is meant for on-screen keyboards. The port, like the CPU and memory sizes, is
        // handed back as the text of its field, not as a number.
        _port->setInputMethodHints(Qt::ImhDigitsOnly);
        _portRow = field(QStringLiteral("Порт"), _port, {}, content);
        column->addWidget(_portRow);
        _command = line(draft.command, QStringLiteral("componentCommand"));
        column->addWidget(field(QStringLiteral("Команда запуска"), _command, QStringLiteral("пусто — команда из образа"), content));
        auto *sizes = new QHBoxLayout;
        sizes->setSpacing(12);
        _cpu = line(draft.cpu, QStringLiteral("componentCpu"));
        _cpu->setInputMethodHints(Qt::ImhDigitsOnly);
        _ram = line(draft.ram, QStringLiteral("componentRam"));
        _ram->setInputMethodHints(Qt::ImhDigitsOnly);
        sizes->addWidget(field(QStringLiteral("CPU, миллиядра"), _cpu, {}, content), 1);
        sizes->addWidget(field(QStringLiteral("Память, МБ"), _ram, {}, content), 1);
        column->addLayout(sizes);

        auto *envHead = new QHBoxLayout;
        envHead->addWidget(label(QStringLiteral("Переменные окружения"), content, 14, nullptr, true), 1);
        QPushButton *add = button(QStringLiteral("Добавить"), QStringLiteral("component-edit.env.add"), [this] { _addRow(EnvRow{}); }, content, "text");
        add->setIcon(infraGlyph(InfraGlyph::plus, TrelkTokens::of(palette()).legible(blue)));
        envHead->addWidget(add);
        column->addLayout(envHead);
        // Rows get a layout of their own, so one added later still lands above the stretch at the
        // end of the column. It must exist before the loop below, since _addRow puts its box
        // there.
        _rows = new QVBoxLayout;
        _rows->setSpacing(6);
        column->addLayout(_rows);
        for (const EnvRow &row : draft.env)
            _addRow(row);
        column->addStretch(1);

        outer->addLayout(infraform::dialogButtons(this, QStringLiteral("Сохранить"), QStringLiteral("component-edit.save")));

        // activated comes only from the user's choice, not from an index set in code, so filling
        // the form records no tap.
        connect(_kind, &QComboBox::activated, this, [this](int) {
            Telemetry::tap(QStringLiteral("component-edit.kind.") + _kind->currentData().toString());
            _showFields();
        });
        connect(_source, &QComboBox::activated, this, [this](int) {
            Telemetry::tap(QStringLiteral("component-edit.source.") + _source->currentData().toString());
            _showFields();
        });
        // Needed once by hand, because setting the first choice in the boxes did not send
        // activated.
        _showFields();
    }

    // What the fields hold now.
    Draft result() const
    {
        Draft out;
        out.name = _name->text();
        out.kind = _kind->currentData().toString();
        out.sourceType = _source->currentData().toString();
        out.path = _path->text();
        out.image = _image->text();
        out.port = _port->text();
        out.command = _command->text();
        out.cpu = _cpu->text();
        out.ram = _ram->text();
        // Copies each row, so the draft handed back no longer depends on the editor. Rows go out
        // in the order they were added, those with an empty name included.
        for (const auto &row : _env)
            out.env << *row;
        return out;
    }

private:
    // Hidden fields keep their text: a worker's port goes out as typed.
    void _showFields()
    {
        // The source decides between path and image, and the kind alone decides on the port. A
        // worker from a ready image therefore shows the image and neither of the other two.
        const bool image = _source->currentData().toString() == QLatin1String("image");
        _pathRow->setVisible(!image);
        _imageRow->setVisible(image);
        _portRow->setVisible(_kind->currentData().toString() == QLatin1String("web"));
    }

    // Adds one variable as a shared EnvRow and a box of widgets that write into it. Both _env and
    // the lambdas hold the row, so result needs no widget to read it.
    void _addRow(const EnvRow &initial)
    {
        // A copy of the whole row, so that what has no field here, such as the digest, goes back
        // out with it.
        auto row = std::make_shared<EnvRow>(initial);
        _env.push_back(row);
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("envRow"));
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto *name = line(row->name, QStringLiteral("envName"), QStringLiteral("ИМЯ"));
        name->setParent(box);
        name->setFixedWidth(150);
        layout->addWidget(name, 0, Qt::AlignTop);
        auto *value = new QPlainTextEdit(box);
        value->setObjectName(QStringLiteral("envValue"));
        value->setPlainText(row->value);
        value->setPlaceholderText(valueHint(*row));
        value->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        fitLines(value);
        layout->addWidget(value, 1);
        auto *secret = new QCheckBox(QStringLiteral("secret"), box);
        secret->setObjectName(QStringLiteral("envSecret"));
        setPlainToolTip(secret, QStringLiteral("Секрет: значение не показывается обратно"));
        secret->setChecked(row->secret);
        layout->addWidget(secret, 0, Qt::AlignTop);
        QPushButton *remove = iconButton(TrelkIcon::Close, QStringLiteral("Убрать"), QStringLiteral("component-edit.env.remove"), {}, box);
        layout->addWidget(remove, 0, Qt::AlignTop);
        // The box was made without a parent; adding it to the layout gives it one.
        _rows->addWidget(box);

        // Connected after the fields were filled, so the first values write nothing back and
        // record no tap. The box is the context of all these connections, which therefore end when
        // it is deleted.
        connect(name, &QLineEdit::textChanged, box, [row](const QString &text) { row->name = text; });
        connect(value, &QPlainTextEdit::textChanged, box, [row, value] {
            row->value = value->toPlainText();
            fitLines(value);
        });
        // Only the mark and the hint change. What was typed in the value field stays, and stays
        // readable.
        connect(secret, &QCheckBox::toggled, box, [row, value](bool on) {
            Telemetry::tap(QStringLiteral("component-edit.env.secret.") + (on ? QStringLiteral("on") : QStringLiteral("off")));
            row->secret = on;
            value->setPlaceholderText(valueHint(*row));
        });
        connect(remove, &QPushButton::clicked, box, [this, row, box] {
            // Compares the pointers and not the contents, so of two empty rows only the one whose
            // button was pressed goes.
            _env.removeIf([&](const std::shared_ptr<EnvRow> &kept) { return kept == row; });
            // Hidden at once so that the gap closes. Deletion waits for the event loop, because
            // the signal comes from a button inside this box and deleting it here would destroy
            // the sender during its own click.
            box->hide();
            box->deleteLater();
        });
    }

    Draft _draft;
    QLineEdit *_name;
    QComboBox *_kind;
    QComboBox *_source;
    QLineEdit *_path;
    QWidget *_pathRow;
    QLineEdit *_image;
    QWidget *_imageRow;
    QLineEdit *_port;
    QWidget *_portRow;
    QLineEdit *_command;
    QLineEdit *_cpu;
    QLineEdit *_ram;
    QVBoxLayout *_rows;
    QList<std::shared_ptr<EnvRow>> _env;
};

} // namespace

// Shows the editor and gives back the edited draft, or nothing when the user did not accept. The
// arguments are taken by value because the coroutine goes on after its caller's own variables may
// be gone.
QCoro::Task<std::optional<Draft>> InfraScreen::editComponent(QPointer<Navigator> navigator, Draft draft, bool isNew)
{
    // With no navigator left to show the dialog, the outcome is the same as a cancel.
    if (!navigator)
        co_return std::nullopt;
    auto *editor = new ComponentEditor(draft, isNew);
    // Turns null if the editor is destroyed while the coroutine waits, which the plain pointer
    // would not reveal.
    const QPointer<ComponentEditor> kept = editor;
    auto showing = navigator->showDialog(editor, Telemetry::dialog(QStringLiteral("component-edit")));
    const int result = co_await std::move(showing);
    // Accepting is not enough: result reads the widgets, so the editor must still exist after the
    // wait.
    if (result != QDialog::Accepted || !kept)
        co_return std::nullopt;
    co_return kept->result();
}
