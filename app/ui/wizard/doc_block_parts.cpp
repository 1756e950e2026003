#include "ui/wizard/doc_block_parts.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/lines_label.h"
#include "ui/common/plain_label.h"
#include "ui/common/wrap_button.h"
#include "ui/wizard/wizard_cards.h"

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace docparts {

QString breakable(const QString &text)
{
    // A zero-width space after every 24 characters of a run without a blank.
    constexpr int run = 24;
    const QString capped = wizard::shown(text);
    QString out;
    out.reserve(capped.size() + capped.size() / run);
    int since = 0;
    for (const QChar c : capped) {
        out += c;
        since = c.isSpace() ? 0 : since + 1;
        if (since == run) {
            out += QChar(0x200B);
            since = 0;
        }
    }
    return out;
}

namespace {

// Keeps a widget's text colour legible on the theme in force, again after every theme change.
class Ink : public QObject {
public:
    Ink(QWidget *widget, QColor colour) : QObject(widget), _widget(widget), _colour(colour)
    {
        apply();
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A theme sets the palette, then the style sheet; a label with a sheet of its own may hear only the latter.
        if (watched == _widget && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
            apply();
        return false;
    }

private:
    void apply()
    {
        QWidget *surface = _widget->parentWidget() ? _widget->parentWidget() : _widget;
        const QString sheet = QStringLiteral("color: %1;").arg(TrelkTokens::of(surface->palette()).legible(_colour).name(QColor::HexRgb));
        // The sheet's own restyle comes back here: only a new colour is set.
        if (_widget->styleSheet() != sheet)
            _widget->setStyleSheet(sheet);
    }

    QWidget *_widget;
    QColor _colour;
};

} // namespace

void ink(QWidget *widget, const QColor &colour)
{
    // The app's style sheet sets every widget's colour, so a palette alone would not show.
    new Ink(widget, colour);
}

QLabel *line(const QString &text, QWidget *parent, int pixels, const QColor &colour, QFont::Weight weight)
{
    QLabel *label = plainLabel(breakable(text), pixels, parent);
    if (weight != QFont::Normal)
        label->setFont(sizedFont(label->font(), pixels, weight));
    if (colour.isValid())
        ink(label, colour);
    return label;
}

QLabel *muted(const QString &text, QWidget *parent, int pixels)
{
    QLabel *label = line(text, parent, pixels);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

QLabel *selectable(const QString &text, QWidget *parent, int pixels, const QColor &colour, QFont::Weight weight)
{
    QLabel *label = line(text, parent, pixels, colour, weight);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton *button(const QString &title, const QString &action, std::function<void()> onClick, bool enabled, QWidget *parent, const char *variant,
                    int pixels, const QString &clickLabel)
{
    auto *pushed = new WrapButton(title, parent);
    pushed->setObjectName(action);
    pushed->setFont(sizedFont(pushed->font(), pixels));
    if (variant)
        setStyleRole(pushed, "variant", QString::fromLatin1(variant));
    pushed->setEnabled(enabled && bool(onClick));
    if (onClick)
        QObject::connect(pushed, &QPushButton::clicked, pushed, Telemetry::on(action, std::move(onClick), clickLabel));
    return pushed;
}

QVBoxLayout *dialogColumn(QDialog *dialog, const QString &name, const QString &title, int spacing)
{
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(spacing);
    // A title from the platform may be long: two lines at most, the whole of it as the tool tip.
    auto *heading = new LinesLabel(2, dialog);
    heading->setFont(sizedFont(heading->font(), 18, QFont::DemiBold));
    heading->setFullText(breakable(title));
    heading->setObjectName(name + QStringLiteral(".title"));
    setStyleRole(heading, "role", QStringLiteral("title"));
    column->addWidget(heading);
    return column;
}

} // namespace docparts
