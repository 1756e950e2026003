#pragma once

#include <QComboBox>

// A drop-down that shows its chosen text whole: a text wider than the field wraps onto further lines
// and the drop-down asks its layout for the height they need.
class WrapComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit WrapComboBox(QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textField(QSize size) const;
};
