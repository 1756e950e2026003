#pragma once

#include <QPushButton>

// A push button whose text wraps onto further lines when the button is narrower than the text, so a
// long action fits a narrow panel whole; it asks its layout for the height the lines need.
class WrapButton : public QPushButton {
    Q_OBJECT
public:
    explicit WrapButton(const QString &text, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The button's width beyond its text's.
    int padding() const;
    int textWidth(int width) const;
};
