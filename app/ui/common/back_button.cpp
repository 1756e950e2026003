/*
 * Builds the arrow button that leads back from a page and holds the rule for closing one: a page
 * is popped just when it is on top of the navigator. The button redraws its icon when style or
 * palette changes, since a pixmap does not follow the theme by itself.
 */
#include "ui/common/back_button.h"

#include "core/trelk_tokens.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"

#include <QEvent>
#include <QPointer>
#include <QTransform>

namespace {

// A text-styled arrow whose colour follows the theme.
class BackButton final : public QPushButton {
public:
    explicit BackButton(QWidget *parent) : QPushButton(parent)
    {
        setStyleRole(this, "variant", QStringLiteral("text"));
        setFixedSize(32, 32);
        setIconSize(QSize(20, 20));
        recolour();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QPushButton::changeEvent(event);
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
            recolour();
    }

private:
    // The right chevron turned round.
    void recolour()
    {
        const QPixmap right = trelkPixmap(TrelkIcon::ChevronRight, 20, TrelkTokens::current().accent());
        QPixmap left = right.transformed(QTransform().scale(-1, 1));
        // Keeps the logical size: 40 pixels at ratio 2 still count as 20.
        left.setDevicePixelRatio(right.devicePixelRatio());
        setIcon(QIcon(left));
    }
};

} // namespace

void closePage(QWidget *page)
{
    Navigator *navigator = appNavigator();
    if (navigator && page && navigator->currentPage() == page)
        navigator->pop();
}

QPushButton *backButton(QWidget *page, QWidget *parent, std::function<void()> back)
{
    auto *button = new BackButton(parent);
    button->setObjectName(QStringLiteral("page.back"));
    setPlainToolTip(button, QStringLiteral("Назад"));
    if (!back)
        back = [page = QPointer<QWidget>(page)] { closePage(page); };
    // With `page` as context, the handler is disconnected when the page is destroyed, so `back`
    // may use the page; `page` must not be null.
    QObject::connect(button, &QPushButton::clicked, page, std::move(back));
    return button;
}
