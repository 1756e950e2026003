/*
 * Shows a path row for Python and one for Docker, with a button that searches for both, over a
 * ToolPathsState that holds the data. User input goes to the state, and the state's changed signal
 * leads to refresh(), which copies texts, statuses and the busy look back into the widgets.
 * Searching and picking run as detached coroutines, so the handlers return without waiting for
 * them.
 */
#include "ui/shell/tool_paths_settings.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const char *const pythonDownloads = "https://www.python.org/downloads/";
const char *const dockerDownloads = "https://www.docker.com/products/docker-desktop/";

QPushButton *textButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    setStyleRole(button, "variant", QStringLiteral("text"));
    return button;
}

} // namespace

// The new state gets no parent here because the constructor it delegates to adopts it.
ToolPathsSettings::ToolPathsSettings(QWidget *parent)
    : ToolPathsSettings(new ToolPathsState(AppSettings::instance()), parent)
{
}

// Takes ownership of the state, which must not be null: it becomes a child of this widget and is
// deleted with it.
ToolPathsSettings::ToolPathsSettings(ToolPathsState *state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
{
    _state->setParent(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *heading = new QLabel(QStringLiteral("Python и Docker"), this);
    heading->setFont(sectionHeadingFont(heading->font()));
    layout->addWidget(heading);

    auto *intro = new QLabel(QStringLiteral("Если программы установлены, но Helper их не видит, нажмите «Найти и проверить». "
                                            "Не нашлись — выберите python.exe и docker.exe вручную. Docker Desktop должен быть запущен."),
                             this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    setStyleRole(intro, "role", QStringLiteral("muted"));
    layout->addWidget(intro);

    _python = addRow(layout, ToolPathsState::Tool::Python, QStringLiteral("Путь к Python"),
                     QStringLiteral("C:\\Users\\<имя>\\AppData\\Local\\Programs\\Python\\Python312\\python.exe"));
    _docker = addRow(layout, ToolPathsState::Tool::Docker, QStringLiteral("Путь к Docker"),
                     QStringLiteral("C:\\Program Files\\Docker\\Docker\\resources\\bin\\docker.exe"));

    // Created without a parent; addLayout() below attaches it to the column.
    auto *buttons = new FlowLayout(nullptr, 8);
    _ring = new QProgressBar(this);
    // An equal minimum and maximum of 0 makes Qt draw a busy indicator instead of a percentage, as
    // the length of a search is not known.
    _ring->setRange(0, 0);
    _ring->setTextVisible(false);
    _ring->setFixedSize(15, 15);
    _find = new QPushButton(QStringLiteral("Найти и проверить"), this);
    setStyleRole(_find, "variant", QStringLiteral("filled"));
    connect(_find, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("settings.tools.find"),
                          [this] { runDetached(_state->_findAndCheck(), "finding tools"); }));
    auto *downloadPython = textButton(QStringLiteral("Скачать Python"), this);
    connect(downloadPython, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(pythonDownloads))); });
    auto *downloadDocker = textButton(QStringLiteral("Скачать Docker Desktop"), this);
    connect(downloadDocker, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(dockerDownloads))); });
    // The ring and the button share one widget, so the flow layout wraps them as a single item and
    // never puts them on different lines.
    auto *find = new QWidget(this);
    auto *findRow = new QHBoxLayout(find);
    findRow->setContentsMargins(0, 0, 0, 0);
    findRow->setSpacing(6);
    findRow->addWidget(_ring);
    findRow->addWidget(_find);
    buttons->addWidget(find);
    buttons->addWidget(downloadPython);
    buttons->addWidget(downloadDocker);
    layout->addLayout(buttons);

    // The connection brings later changes only, so the first fill is an explicit call. It has to
    // come last, because refresh() uses both rows, the button and the ring.
    connect(_state, &Notifier::changed, this, &ToolPathsSettings::refresh);
    refresh();
}

// The widgets belong to this object; the returned Row just carries pointers to them for refresh().
// The tool is captured by value because the handlers outlive this call.
ToolPathsSettings::Row ToolPathsSettings::addRow(QVBoxLayout *layout, ToolPathsState::Tool tool, const QString &label,
                                                 const QString &hint)
{
    Row row;
    auto *caption = new QLabel(label, this);
    caption->setTextFormat(Qt::PlainText);
    row.field = new QLineEdit(this);
    row.field->setPlaceholderText(hint);
    row.field->setAccessibleName(label);
    caption->setBuddy(row.field);
    row.choose = textButton(QStringLiteral("Выбрать"), this);
    row.status = new QLabel(this);
    // QLabel would otherwise guess the format and could render a status containing tag-like text
    // as markup.
    row.status->setTextFormat(Qt::PlainText);
    row.status->setWordWrap(true);
    row.status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setStyleRole(row.status, "role", QStringLiteral("muted"));

    auto *line = new QHBoxLayout;
    line->addWidget(row.field, 1);
    line->addWidget(row.choose);
    layout->addWidget(caption);
    layout->addLayout(line);
    layout->addWidget(row.status);

    // textEdited fires for the user's typing but not for setText(), so refresh() writing into the
    // field does not come back as an edit.
    connect(row.field, &QLineEdit::textEdited, this, [this, tool](const QString &text) { _state->edit(tool, text); });
    connect(row.choose, &QPushButton::clicked, this, [this, tool] { runDetached(_state->_pick(tool), "picking a tool"); });
    return row;
}

void ToolPathsSettings::refresh()
{
    // Picking also counts as busy, though the ring appears for a search alone.
    const bool busy = _state->searching() || _state->picking();
    const auto show = [&](const Row &row, ToolPathsState::Tool tool) {
        // setText() moves the cursor to the end and drops the selection and undo history. While
        // the user types in the middle of a path the state already holds the same text, so the
        // field is left untouched.
        if (row.field->text() != _state->text(tool))
            row.field->setText(_state->text(tool));
        row.field->setEnabled(!busy);
        const QString status = _state->status(tool);
        row.status->setText(status);
        // An empty status is hidden so that it leaves no blank line under the field.
        row.status->setVisible(!status.isEmpty());
    };
    show(_python, ToolPathsState::Tool::Python);
    show(_docker, ToolPathsState::Tool::Docker);
    _find->setEnabled(!busy);
    _ring->setVisible(_state->searching());
    // The ring stands in for the search icon while a search runs; afterwards the icon is made
    // again in the colour of the current palette.
    _find->setIcon(_state->searching() ? QIcon() : trelkIcon(TrelkIcon::Search, TrelkTokens::of(palette()).onAccent()));
}
