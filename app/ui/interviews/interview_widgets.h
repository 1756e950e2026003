#pragma once

#include "ui/common/icons.h"

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QVBoxLayout;

// A rounded card of the interview tab, tinted by its kind and following the theme.
class InterviewCard : public QFrame {
    Q_OBJECT
public:
    enum class Tint { plain, soft, accent, danger, tertiary };
    explicit InterviewCard(Tint tint, QWidget *parent = nullptr);

    QVBoxLayout *column() const { return _column; }
    void setTint(Tint tint);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tint _tint;
    QVBoxLayout *_column;
};

// An icon at `pixels` in `colour` (the muted text colour when none is given).
QLabel *interviewIcon(TrelkIcon icon, int pixels, QWidget *parent, QColor colour = {});
// "Нужно задать (3)" and the like: the icon and the text in the title style.
QWidget *interviewSectionTitle(const QString &text, TrelkIcon icon, QWidget *parent);
