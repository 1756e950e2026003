/*
 * Lets the user choose a personal calendar colour for one key and stores it through AuthApi.
 * pickMyColor is the whole flow: it fetches whatever palette or current colour the caller lacks,
 * shows the swatches in a dialog, saves the choice and returns the saved value. MyColorTile loads
 * its colour when built, shows it as a dot and runs that same flow from its button. The coroutines
 * hold a QPointer across their waits, because the widget they serve can be destroyed meanwhile.
 */
#include "ui/standups/my_color.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/platform_client/auth_api.h"
#include "services/platform_client/telemetry.h"
#include "services/standups/standup_calendar_model.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/flow_layout.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/standups/standup_rows.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace standups {

namespace {

// One round colour button. The mark is fixed at construction, so showing a different current
// colour means building new swatches.
class Swatch final : public QAbstractButton {
public:
    Swatch(QColor colour, bool marked, QWidget *parent) : QAbstractButton(parent), _colour(colour), _marked(marked)
    {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_colour);
        // The half-pixel inset keeps the antialiased edge inside the widget instead of cutting it
        // off.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        if (_marked) {
            // The check mark's points are fixed coordinates within the 28 px square, so they have
            // to change along with the size set in the constructor.
            painter.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(QPolygonF({QPointF(8.5, 14.5), QPointF(12.5, 18.5), QPointF(19.5, 10.5)}));
        }
    }

private:
    QColor _colour;
    bool _marked;
};

// Assigning `colour` does not repaint by itself; whoever sets it calls update() afterwards.
class ColorDot final : public QWidget {
public:
    using QWidget::QWidget;
    QColor colour = defaultItemColor();

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        // The circle's size is fixed and matches the 24 px that MyColorTile gives the widget.
        painter.drawEllipse(QRectF(0, 0, 24, 24));
    }
};

QStringList texts(const QList<Json> &palette)
{
    QStringList list;
    for (const Json &entry : palette)
        list << json::scalarText(entry);
    return list;
}

// Reads the reply's "colors" object, which is keyed by colour key. The temporary UTF-8 buffer
// lives until the call has returned, so the raw pointer stays valid for it.
QString colourOf(const Json &reply, const QString &key) { return json::scalarText(json::object(reply, "colors"), key.toUtf8().constData()); }

} // namespace

ColorSwatches::ColorSwatches(const QStringList &palette, const QString &current, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("color-picker.swatches"));
    auto *flow = new FlowLayout(this, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (qsizetype index = 0; index < palette.size(); ++index) {
        const QString entry = palette.at(index);
        // Letter case is ignored, so "#FF8800" and "#ff8800" are the same colour. An empty current
        // colour marks no swatch.
        const bool marked = !current.isEmpty() && entry.compare(current, Qt::CaseInsensitive) == 0;
        // If the palette repeats the current colour, each copy gets the check mark, but marked()
        // reports the first one's index.
        if (marked && _marked < 0)
            _marked = int(index);
        auto *swatch = new Swatch(colorFromHex(json::str(entry)), marked, this);
        swatch->setObjectName(QStringLiteral("color-picker.swatch"));
        setPlainToolTip(swatch, entry);
        // Sends the palette entry's own text, not a form rebuilt from the painted colour.
        connect(swatch, &QAbstractButton::clicked, this, Telemetry::on(QStringLiteral("color-picker.pick"), [this, entry] { Q_EMIT picked(entry); }));
        flow->addWidget(swatch);
    }
}

QCoro::Task<std::optional<QString>> pickMyColor(QWidget *context, QString colorKey, QString current, QList<Json> palette, QString dialogTitle)
{
    // The fetch, the dialog and the save each suspend this coroutine, and the context may vanish
    // during any of them.
    const QPointer<QWidget> host(context);
    QStringList choices = texts(palette);
    // Fetches only if something is missing, and fills only the missing part: a palette or current
    // colour the caller supplied is kept.
    if (choices.isEmpty() || current.isEmpty()) {
        try {
            auto fetching = AuthApi::myColors({colorKey});
            const Json reply = co_await std::move(fetching);
            if (choices.isEmpty()) {
                const Json offered = json::array(reply, "palette");
                choices = texts(QList<Json>(offered.begin(), offered.end()));
            }
            if (current.isEmpty())
                current = colourOf(reply, colorKey);
        } catch (const std::exception &) {
            // A failed fetch is logged and does not end the flow; the dialog opens with whatever
            // is known, possibly without a marked swatch or any swatches.
            logSwallowed("colour palette");
        }
    }
    Navigator *navigator = appNavigator();
    // Checked after the possible fetch and before the host is used as the dialog's parent.
    if (!host || !navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog(host->window());
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("color-picker"), dialogTitle.isEmpty() ? QStringLiteral("Мой цвет проекта в календаре") : dialogTitle, 10);
    auto *swatches = new ColorSwatches(choices, current, dialog);
    swatches->setFixedWidth(320);
    column->addWidget(swatches);
    column->addWidget(mutedLine(QStringLiteral("Только для вас — на всех ваших устройствах одинаковый."), dialog, 12));
    // Held by both the handler and the coroutine, so the picked text can be read once the dialog
    // has finished.
    auto chosen = std::make_shared<QString>();
    QObject::connect(swatches, &ColorSwatches::picked, dialog, [dialog, chosen](const QString &colour) {
        *chosen = colour;
        dialog->accept();
    });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), dialog);
    close->setObjectName(QStringLiteral("color-picker.close"));
    setStyleRole(close, "variant", QStringLiteral("text"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(close);
    column->addLayout(buttons);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("color-picker")));
    const int result = co_await std::move(showing);
    // Only a picked swatch accepts the dialog; the close button rejects it, and nothing is saved.
    if (result != QDialog::Accepted || chosen->isEmpty())
        co_return std::nullopt;
    try {
        auto saving = AuthApi::setMyColor(colorKey, *chosen);
        const QString saved = co_await std::move(saving);
        // Returns the colour from the platform's answer, which callers show in place of the one
        // that was clicked.
        co_return saved;
    } catch (const std::exception &error) {
        // The message needs a living widget to appear on; if the host is gone, the failure just
        // yields no colour.
        if (host)
            _snack(host, QStringLiteral("Цвет не сохранился: ") + failureText(error));
    }
    co_return std::nullopt;
}

MyColorTile::MyColorTile(QString colorKey, QString dialogTitle, QWidget *parent)
    : QWidget(parent), _colorKey(std::move(colorKey)), _dialogTitle(std::move(dialogTitle))
{
    setObjectName(QStringLiteral("my-color"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    auto *dot = new ColorDot(this);
    dot->setObjectName(QStringLiteral("my-color.dot"));
    dot->setFixedSize(24, 24);
    // _dot is declared as a plain QWidget, and the static_casts in _load and _change rely on it
    // being this ColorDot.
    _dot = dot;
    row->addWidget(dot, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(QStringLiteral("Мой цвет проекта в календаре"), 14, this));
    texts->addWidget(mutedLine(QStringLiteral("Встречи и задачи проекта в календаре «Планёрки» — этим цветом. Только для вас, на всех ваших устройствах."), this, 12));
    row->addLayout(texts, 1);
    auto *change = new QPushButton(QStringLiteral("Сменить"), this);
    change->setObjectName(QStringLiteral("color.open"));
    setStyleRole(change, "variant", QStringLiteral("outlined"));
    connect(change, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("color.open"), [this] { runDetached(_change(), "colour change"); }));
    row->addWidget(change, 0, Qt::AlignVCenter);
    // Started last because a QCoro task runs at once up to its first suspension, and _load needs
    // _dot to be set.
    runDetached(_load(), "colour load");
}

QCoro::Task<void> MyColorTile::_load()
{
    const QPointer<MyColorTile> self(this);
    // A local copy of the key, usable after the wait without reading the member.
    const QString key = _colorKey;
    try {
        auto fetching = AuthApi::myColors({key});
        const Json reply = co_await std::move(fetching);
        // Nothing of the tile may be touched once it is gone, and `loaded` is not emitted then.
        if (!self)
            co_return;
        _current = colourOf(reply, key);
        const Json palette = json::array(reply, "palette");
        _palette = QList<Json>(palette.begin(), palette.end());
        static_cast<ColorDot *>(_dot)->colour = colorFromHex(json::str(_current));
        _dot->update();
    } catch (const std::exception &) {
        logSwallowed("colour load");
    }
    // Emitted after a failed load too: it says that loading has ended, not that a colour arrived.
    if (self)
        Q_EMIT loaded();
}

QCoro::Task<void> MyColorTile::_change()
{
    const QPointer<MyColorTile> self(this);
    // If _load failed or is still running, the colour and palette passed here are empty and
    // pickMyColor fetches them itself.
    auto picking = pickMyColor(this, _colorKey, _current, _palette, _dialogTitle);
    const std::optional<QString> colour = co_await std::move(picking);
    // No colour means the dialog was closed or the save failed; the dot keeps what it showed.
    if (!self || !colour)
        co_return;
    _current = *colour;
    static_cast<ColorDot *>(_dot)->colour = colorFromHex(json::str(_current));
    _dot->update();
}

} // namespace standups
