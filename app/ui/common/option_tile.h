#pragma once

#include <QFrame>

#include <functional>

class QLabel;

// A selectable row for one answer option: the label in bold, the detail below it, a marked border and
// a filled marker when selected (a check box when several may be chosen), a small badge at the end.
// Without a tap handler it cannot be tapped.
class OptionTile : public QFrame {
    Q_OBJECT
public:
    OptionTile(const QString &label, const QString &detail, bool selected, bool multiple, std::function<void()> onTap,
               const QString &badge = {}, QWidget *parent = nullptr);

    bool selected() const { return _selected; }
    QString label() const;
    QString badge() const;
    void setTappable(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _tap();
    void _styleBadge();

    QLabel *_label;
    QLabel *_badge = nullptr;
    bool _selected;
    bool _multiple;
    bool _tappable = true;
    std::function<void()> _onTap;
};
