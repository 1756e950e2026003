/*
 * Declares a sign-in widget that keeps what it works on in a separate LoginState and holds plain
 * pointers to that object and to its controls. The pointers without an initialiser have no defined
 * value until the constructor sets them, so no handler, the event overrides included, may read
 * them before that.
 */
#pragma once

#include <QWidget>

class BusyButton;
class ErrorNotice;
class LoginState;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The sign-in screen: server choice (when revealed), e-mail and password, and the site's pages.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget *parent = nullptr);

    // Dereferences _state unchecked, so it must be set by then; the reference must not outlive
    // that object.
    LoginState &state() const { return *_state; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void refreshColours();
    QVBoxLayout *_buildCard();
    void _addBrand(QVBoxLayout *column);
    void _addServerChoice(QVBoxLayout *column);
    void _addCredentials(QVBoxLayout *column);
    void _addButtons(QVBoxLayout *column);
    void _bindControls();
    void submit();

    LoginState *_state;
    QWidget *_card;
    QLabel *_logo;
    QLabel *_subtitle;
    QLabel *_prodLine;
    QWidget *_segments;
    QPushButton *_benchSegment;
    QPushButton *_prodSegment;
    QWidget *_benchBlock;
    QLineEdit *_benchField;
    QLineEdit *_emailField;
    QLineEdit *_passwordField;
    ErrorNotice *_error = nullptr;
    QVBoxLayout *_column = nullptr;
    int _errorAt = 0;
    QPushButton *_resendButton;
    QLabel *_resendNote;
    BusyButton *_submitButton;
    QPushButton *_forgotButton;
    QPushButton *_registerButton;
    QVBoxLayout *_pageLayout;
    bool _focusPlaced = false;
};
