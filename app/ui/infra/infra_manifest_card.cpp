// The deployment manifest card and its editor.
#include "ui/infra/infra_manifest_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/infra/infra_form_fields.h"
#include "ui/infra/infra_glyphs.h"
#include "ui/common/navigator.h"
#include "ui/infra/infra_screen.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace runparts;

// The number of manifest lines the card shows before it cuts the rest; the ellipsis line comes on
// top of it.
constexpr int shownLines = 14;

} // namespace

// Shows the start of the manifest as it stands when the card is built. The full text is reached
// through the edit button, which appears only if the user may edit and a manifest exists.
InfraManifestCard::InfraManifestCard(InfraScreenState *state, QWidget *parent)
    : InfraCardFrame(parent), _state(state)
{
    QPushButton *edit = nullptr;
    if (_state->canEdit() && _state->deploy().hasManifest()) {
        edit = button(QStringLiteral("Править"), QStringLiteral("infra.manifest.edit"),
                      [this] { runDetached(_state->deploy().editManifest(), "manifest edit"); }, this, "text");
        edit->setObjectName(QStringLiteral("infraManifestEdit"));
        edit->setIcon(infraGlyph(InfraGlyph::pencil, TrelkTokens::of(palette()).legible(blue)));
    }
    setHead(QStringLiteral("Манифест выкладки"),
            QStringLiteral("Всё вышеперечисленное — его поля. Правка руками нужна редко: например, чтобы включить том данных (`data_gb`)."),
            edit);
    // The head is already set at this point, so a project without a manifest still gets a titled
    // card with this one line in it.
    if (!_state->deploy().hasManifest()) {
        body()->addWidget(label(QStringLiteral("Манифеста ещё нет"), this));
        return;
    }
    QStringList lines = _state->deploy().manifestText().split(QLatin1Char('\n'));
    // A manifest of 20 lines becomes its first 14 and the ellipsis, 15 rows in all; one of exactly
    // 14 is shown whole. A closing line break counts as one more, empty line, so 14 lines ending
    // in a break also get the ellipsis.
    if (lines.size() > shownLines) {
        lines = lines.mid(0, shownLines);
        lines << QStringLiteral("…");
    }
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QLabel *text = label(lines.join(QLatin1Char('\n')), this, 12);
    text->setObjectName(QStringLiteral("infraManifest"));
    text->setFont(infraMonoFont(text->font(), 12));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The selector names this one label, so the background and padding do not spread to other
    // labels. name() gives the colour as "#rrggbb", the form a style sheet reads.
    text->setStyleSheet(QStringLiteral("QLabel#infraManifest { background: %1; border-radius: 8px; padding: 10px; }")
                            .arg(QColor(tokens.isDark ? 0xFF1A2430 : 0xFFEBEFF4).name()));
    body()->addWidget(text);
}

// Lets the user edit a copy of the manifest and returns the new text. Empty optional means "change
// nothing": no navigator, a dialog not accepted, or an editor already destroyed. A manifest
// cleared and saved is different: it comes back as an optional that holds an empty string.
QCoro::Task<std::optional<QString>> InfraScreen::editManifest(QPointer<Navigator> navigator, QString manifest)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("manifest"));
    dialog->setWindowTitle(QStringLiteral("Манифест выкладки"));
    dialog->resize(640, 560);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    QLabel *heading = label(QStringLiteral("Манифест выкладки"), dialog, 16);
    setStyleRole(heading, "role", QStringLiteral("title"));
    layout->addWidget(heading);
    auto *editor = new QPlainTextEdit(dialog);
    editor->setObjectName(QStringLiteral("manifestEditor"));
    editor->setFont(infraMonoFont(editor->font(), 13));
    editor->setPlainText(manifest);
    layout->addWidget(editor, 1);
    layout->addLayout(infraform::dialogButtons(dialog, QStringLiteral("Сохранить"), QStringLiteral("manifest.save")));
    // Guards against the dialog being deleted, and the editor with it, while the coroutine waits;
    // the raw pointers must not be used after the wait.
    const QPointer<QPlainTextEdit> field = editor;
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("manifest")));
    const int result = co_await std::move(showing);
    if (result != QDialog::Accepted || !field)
        co_return std::nullopt;
    // The text is returned as typed; nothing here checks that it is a valid manifest.
    co_return field->toPlainText();
}
