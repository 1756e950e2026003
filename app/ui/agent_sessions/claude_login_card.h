#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class ClaudeLogin;
class QLabel;
class QPushButton;
class QToolButton;

// Tells that the sign-in of Claude Code or Codex expired, lists the stopped works and offers the two
// recovery steps: "Войти заново" (the sign-in console) and "Продолжить" (resume the works). Given
// `onClose` it is a floating card with a close mark; without it an in-screen card, which keeps the
// floating card of its agent hidden while it is shown.
class ClaudeLoginCard : public QFrame {
    Q_OBJECT
public:
    explicit ClaudeLoginCard(const QString &agent, std::function<void()> onClose = {}, bool showAlways = false,
                             QWidget *parent = nullptr);
    ~ClaudeLoginCard() override;

    QString explanation() const;
    QPushButton *reloginButton() const { return _relogin; }
    QPushButton *continueButton() const { return _continue; }
    QToolButton *closeButton() const { return _close; }
    QLabel *contextsLabel() const { return _contexts; }
    QLabel *hintLabel() const { return _hint; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void paintIcon();
    void elideContexts();

    ClaudeLogin &_login;
    bool _floating;
    bool _showAlways;
    bool _attached = false;
    std::function<void()> _continueAction;
    QLabel *_icon;
    QLabel *_title;
    QToolButton *_close = nullptr;
    QLabel *_explanation;
    QLabel *_contexts;
    QString _contextsText;
    QLabel *_hint;
    QPushButton *_relogin;
    QPushButton *_continue;
};
