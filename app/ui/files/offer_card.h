#pragma once

#include "ui/common/icons.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QPushButton;
class QVBoxLayout;
class FlowLayout;

// One button of an offer card; without `icon` it carries none.
struct OfferButton {
    QString text;
    QString action;
    std::function<void()> onClick;
    std::optional<TrelkIcon> icon;
};

// A tinted card that offers the user one way on: an icon, a text, a main (filled) button and an
// optional second (text) button. From `wideFrom` up the buttons stand on the right, one above the
// other; below it they follow the text side by side.
class OfferCard : public QWidget {
    Q_OBJECT
public:
    OfferCard(TrelkIcon icon, const QString &text, OfferButton main, std::optional<OfferButton> second, bool enabled,
              QWidget *parent = nullptr);

    static constexpr int wideFrom = 680;

    bool wide() const { return _wide; }
    QPushButton *mainButton() const { return _main; }
    QPushButton *secondButton() const { return _second; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _arrange(bool wide);

    QGridLayout *_grid;
    QWidget *_column;
    QVBoxLayout *_columnLayout;
    QWidget *_flow;
    FlowLayout *_flowLayout;
    QPushButton *_main = nullptr;
    QPushButton *_second = nullptr;
    bool _wide = true;
};
